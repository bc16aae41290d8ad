#pragma once
// The download program's connection to the shared test database: it opens the
// database the analysis program keeps, owns its own six recordsets, adds the
// runs table's four note columns where they are missing, and offers what the
// download program needs on the four name tables and the tests table.
//
// New codes come from the shared recordsets' add, which takes the write lock
// before it reads the highest code, so the two programs never hand out one
// code twice. Names and texts of the records are Windows-1252, as the
// recordsets keep them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "_common_code/database_prove/rsdbnametables.h"
#include "_common_code/database_prove/rsdbprove.h"
#include "_common_code/database_prove/rsdbrundragster.h"
#include "_common_code/database_recsetbase/sqlitedatabase.h"
#include "_common_code/gestione_drk/downloadedtests.h"

namespace qeldownload {

struct tagCAMPIONATO_DB : NameTableRow {};
struct tagPILOTA_DB : NameTableRow {};
struct tagVEICOLO_DB : NameTableRow {};
struct tagPISTA_DB : NameTableRow {};
using tagPROVA_DB = ::CRSDbProve::tagPROVA_DB;

class CRSDbCampionati : public ::CRSDbCampionati {
public:
    using ::CRSDbCampionati::CRSDbCampionati;
};
class CRSDbPiloti : public ::CRSDbPiloti {
public:
    using ::CRSDbPiloti::CRSDbPiloti;
};
class CRSDbPiste : public ::CRSDbPiste {
public:
    using ::CRSDbPiste::CRSDbPiste;
};
class CRSDbVeicoli : public ::CRSDbVeicoli {
public:
    using ::CRSDbVeicoli::CRSDbVeicoli;
};
class CRSDbProve : public ::CRSDbProve {
public:
    using ::CRSDbProve::CRSDbProve;
};

// One row of the runs table as this program binds it, with the three binary
// blocks of a run, and the files those blocks are exchanged with: a run
// written (InsertRun, UpdateRun) takes each block whole from its file when a
// name is given, and a run found (FindRun) writes each block whole to its
// file. Texts are Windows-1252; file names are paths on disk.
struct tagRUN_DB {
    std::int32_t COUNTER_TAB_RUN = 0;  // the table's own number: read, never written
    std::int32_t CODICE_RUN = 0;
    std::int32_t CODICE_PROVA = 0;
    std::int32_t NUMERO_RUN = 0;
    std::string NOME_RUN;
    std::string NOTE_RUN;
    std::int32_t LUNGHEZZA_GARA = 0;
    std::int32_t NMISURE = 0;
    std::int32_t NMISHW = 0;
    std::int32_t NGIRI = 0;
    std::int32_t NCONST = 0;
    std::int32_t SIZERAW = 0;
    std::int32_t SIZEMIS = 0;
    std::vector<std::uint8_t> MISURE_RUN;
    std::vector<std::uint8_t> DATI_RUN;
    std::vector<std::uint8_t> MATHCONST_RUN;
    std::int32_t CODICE_TIPO_RUN = 0;
    std::int32_t DRIVE_NUMBER = 0;
    std::int32_t DRIVEN_NUMBER = 0;
    float WHEEL_CIRC = 0.0f;
    std::int32_t WHEEL_PULSE_NUMBER = 0;
    std::int32_t TIME_DIAL_IN = 0;
    std::int32_t TIME_REACTION = 0;
    std::int32_t TIME_0060 = 0;
    std::int32_t TIME_0330 = 0;
    std::int32_t TIME_0660 = 0;
    std::int32_t TIME_1000 = 0;
    std::int32_t TIME_1320 = 0;
    float SPEED_0330 = 0.0f;
    float SPEED_0660 = 0.0f;
    float SPEED_1320 = 0.0f;
    std::int32_t TIME_COMPETITOR_DIAL_IN = 0;
    std::int32_t LANE = 0;
    std::int32_t VICTORY = 0;
    std::int32_t MARGIN_OF_VICTORY = 0;
    std::int64_t DATE_TIME = 0;  // calendar time; 0 is no value
    float MAX_RPM = 0.0f;
    float MAX_SPD = 0.0f;
    float MAX_TEMP1 = 0.0f;
    float MAX_TEMP2 = 0.0f;
    float LAUNCH_RPM = 0.0f;
    float LAUNCH_TEMP1 = 0.0f;
    float LAUNCH_TEMP2 = 0.0f;
    float VEHICLE_WEIGHT = 0.0f;
    float PRESS_FRONT_TIRE = 0.0f;
    float PRESS_REAR_TIRE = 0.0f;
    std::int32_t LIGHT_CONDITION = 0;
    std::int32_t WEATHER_CONDITION = 0;
    std::int32_t WIND_DIRECTION = 0;
    float WIND_SPEED = 0.0f;
    float BALLAST = 0.0f;
    float TEMP_ASPHALT = 0.0f;
    float TEMP_AIR = 0.0f;
    float HUMIDITY = 0.0f;
    float PRESSURE = 0.0f;
    float CORRECTED_AIR = 0.0f;
    float CORRECTED_ALTITUDE = 0.0f;
    float RATIO_AIR_DENSITY = 0.0f;
    float DEW_POINT = 0.0f;
    // version 2
    std::string NOTE_TIMESLIP;
    std::string NOTE_WEATHER;
    std::string NOTE_READINGS;
    std::string NOTE_SETTINGS;

    // The files of MISURE_RUN, DATI_RUN and MATHCONST_RUN; empty: none.
    std::string measuresFile;
    std::string dataFile;
    std::string mathConstFile;
};

// The runs table as this program sees it: the columns up to the weather ones,
// the three binary blocks among them (version 1), plus the four note columns
// (version 2). Later column groups are the analysis program's and are never
// bound here.
class CRSDbRun : public CRSDbRecordset {
public:
    // Find modes of the runs table beyond the shared ones.
    static constexpr int kFindByTest = CRSDbRunDragster::kFindByTest;
    static constexpr int kFindByCode = CRSDbRunDragster::kFindByCode;
    static constexpr int kFindByTestAndNumber = CRSDbRunDragster::kFindByTestAndNumber;

    explicit CRSDbRun(pelmora::SqliteDatabase* database);

    std::string GetDefaultSQL() const override { return "[TAB_RUN]"; }
    void DoFieldExchange(pelmora::FieldExchange& fx) override;

    // Reads the table's columns: 2 when all four note columns are there
    // (exact names), else 1.
    void DetectVersion();
    int GetVersion() const { return m_version; }
    int BoundColumnCount() const { return m_version == 2 ? 63 : 59; }

    tagRUN_DB m_row;  // the bound columns of the current row

    // 1 added under the next free code (given back in code); 0 not written or
    // no positive code left; -1 empty run name; -2 not opened. The record's
    // own code is ignored.
    int Add(const tagRUN_DB& row, std::int32_t& code);
    // 1 written; 0 the write failed; -1 no row has the code; -2 not opened.
    int UpdateByCode(const tagRUN_DB& row);
    // 1 deleted; -1 no row has the code; -2 not opened.
    int DeleteByCode(std::int32_t code);
    // The shared modes and -5, -6, -7: 1 on a row (copied into row), 0 none,
    // -1 unknown mode, -2 not opened.
    int Find(tagRUN_DB* row, int mode);

private:
    int m_version = 1;
};

class CQELGestioneDBProveDragster {
public:
    CQELGestioneDBProveDragster();
    virtual ~CQELGestioneDBProveDragster();
    CQELGestioneDBProveDragster(const CQELGestioneDBProveDragster&) = delete;
    CQELGestioneDBProveDragster& operator=(const CQELGestioneDBProveDragster&) = delete;

    // folder: the DATABASE folder (a final '/' allowed). 1 opened; 0 with the
    // error text filled. The database file must exist: it belongs to the
    // analysis program, which creates it.
    int OpenDatabase(const std::string& folder, std::string& errorText);
    int CloseDatabase();
    int IsOpen() const { return m_bOpen; }
    static std::string GetDatabaseName() { return "DrkTest_DB_200run"; }
    void SetDatabaseName(const std::string& name) { m_strDatabaseName = name; }
    // The database file in a DATABASE folder.
    static std::string DatabaseFile(const std::string& folder);

    int CreateRecordsets(std::string& errorText);
    void DeleteRecordsets();
    void CloseRecordsets();
    // Adds the note columns that are missing, in one transaction, and makes
    // the runs recordset again.
    void UpgradeTabRun();

    // 1 inserted; 0 failed; -1 empty name.
    int InsertCampionato(const tagCAMPIONATO_DB& record, CRSDbCampionati* rs = nullptr);
    int InsertPilota(const tagPILOTA_DB& record, CRSDbPiloti* rs = nullptr);
    int InsertVeicolo(const tagVEICOLO_DB& record, CRSDbVeicoli* rs = nullptr);
    int InsertPista(const tagPISTA_DB& record, CRSDbPiste* rs = nullptr);
    // 1 written; 0 not found or failed.
    int ModifyCampionato(const tagCAMPIONATO_DB& record, CRSDbCampionati* rs = nullptr);
    int ModifyPilota(const tagPILOTA_DB& record, CRSDbPiloti* rs = nullptr);
    int ModifyVeicolo(const tagVEICOLO_DB& record, CRSDbVeicoli* rs = nullptr);
    int ModifyPista(const tagPISTA_DB& record, CRSDbPiste* rs = nullptr);
    // 1 deleted; 0 not found or failed.
    int DeleteCampionato(const tagCAMPIONATO_DB& record, CRSDbCampionati* rs = nullptr);
    int DeletePilota(const tagPILOTA_DB& record, CRSDbPiloti* rs = nullptr);
    int DeleteVeicolo(const tagVEICOLO_DB& record, CRSDbVeicoli* rs = nullptr);
    int DeletePista(const tagPISTA_DB& record, CRSDbPiste* rs = nullptr);
    // Modes: -5 by name (a code of 0 or more finds by code), -4 next, -3 last,
    // -2 first (of all rows, or of the code), -1 nothing, any other opens.
    int FindCampionato(tagCAMPIONATO_DB* out, int mode, std::int32_t code, const std::string& name,
                       CRSDbCampionati* rs = nullptr);
    int FindPilota(tagPILOTA_DB* out, int mode, std::int32_t code, const std::string& name, CRSDbPiloti* rs = nullptr);
    int FindVeicolo(tagVEICOLO_DB* out, int mode, std::int32_t code, const std::string& name,
                    CRSDbVeicoli* rs = nullptr);
    // The mode also serves as the code (a mode of 0 or more finds that code).
    int FindPista(tagPISTA_DB* out, int mode, const std::string& name, CRSDbPiste* rs = nullptr);
    // Open on the code (0 or more) or on the filter: 1 open, 0 not.
    int OpenCampionati(CRSDbCampionati* rs, std::int32_t code, const pelmora::RecordFilter& filter = {});
    int OpenPiloti(CRSDbPiloti* rs, std::int32_t code, const pelmora::RecordFilter& filter = {});
    int OpenVeicoli(CRSDbVeicoli* rs, std::int32_t code, const pelmora::RecordFilter& filter = {});
    int OpenPiste(CRSDbPiste* rs, std::int32_t code, const pelmora::RecordFilter& filter = {});
    // The highest code plus 1; -1 when the table cannot be opened.
    int NextCampionatoCode(CRSDbCampionati* rs = nullptr);
    int NextPilotaCode(CRSDbPiloti* rs = nullptr);
    int NextVeicoloCode(CRSDbVeicoli* rs = nullptr);
    int NextPistaCode(CRSDbPiste* rs = nullptr);
    int NextProvaCode(CRSDbProve* rs = nullptr);

    // 1 inserted under a new code; 0 failed.
    int InsertProva(const tagPROVA_DB& record, CRSDbProve* rs = nullptr);
    // The row of a test file a save has just written (PATH_FILE + NOME_FILE),
    // unless a row names that file as the analysis program finds it
    // (pelmora::IsRegistered: by its spelling, through a linked folder, or an
    // earlier version's row of its test). The look-up and the insert run in
    // one write transaction, so that a registration of the other program at
    // this moment finds this row, or this save finds its. 1 inserted; 2 the
    // file has its row; 0 not written. A database error is raised.
    int InsertSavedProva(const tagPROVA_DB& record);
    int UpdateProva(const tagPROVA_DB& record, int reopen, CRSDbProve* rs = nullptr);
    int DeleteProva(const tagPROVA_DB& record, CRSDbProve* rs = nullptr);
    // Modes -13 .. -2 as the tests table defines them; key lookups (-10 .. -7)
    // take the key, -5 the file name (text1) and folder (text2), -6 the map
    // name (text1); a code of 0 or more opens that test instead.
    int FindProve(tagPROVA_DB* out, int mode, std::int32_t code, const std::string& text1, const std::string& text2,
                  std::int32_t key, CRSDbProve* rs = nullptr);
    int OpenProve(CRSDbProve* rs, std::int32_t code, const pelmora::RecordFilter& filter = {});
    static std::string GetTipiProva(int type);

    // Run rows, with each binary block taken from (insert, update) or given
    // to (find) the file the record names. A file that cannot be read or
    // written is told once, naming it and why, and the row is not written.
    // 1 inserted under the next free code; 0 not written; -1 empty run name.
    int InsertRun(const tagRUN_DB& record, CRSDbRun* rs = nullptr);
    // 1 the row with the record's CODICE_RUN rewritten; 0 not found or not written.
    int UpdateRun(const tagRUN_DB& record, CRSDbRun* rs = nullptr);
    // 1 the row with the record's CODICE_RUN deleted; 0 none.
    int DeleteRun(const tagRUN_DB& record, CRSDbRun* rs = nullptr);
    // Modes -7 (the record's CODICE_PROVA and NUMERO_RUN), -6 (CODICE_RUN),
    // -5 (CODICE_PROVA), -4 next, -3 last, -2 first, -1 the current row.
    // 1 the row copied into the record and its blocks into the named files;
    // 0 no row, or a named file could not be written; -1 other mode, missing
    // record or table not opened.
    int FindRun(tagRUN_DB* record, int mode, CRSDbRun* rs = nullptr);

    // The value table of a test column, for resetting tests to "None".
    enum class ValueTable { Championships, Drivers, Tracks, Vehicles };
    // Sets every test that uses the value back to code 0 and deletes the
    // value, all in one transaction: 1 done, 0 nothing changed.
    int DeleteValueResettingTests(ValueTable table, std::int32_t code);

    pelmora::SqliteDatabase& Connection() { return m_database; }
    CRSDbRun* RunRecordset() { return m_pRsRun.get(); }
    // The tables a registration writes; none while the database is closed.
    pelmora::TestTables Tables() {
        if (!m_bOpen) return {};
        return {m_pRsProve.get(), m_pRsVeicoli.get(), m_pRsPiloti.get(), m_pRsCampionati.get(), m_pRsPiste.get()};
    }

private:
    CRSDbNameTable* NameTable(ValueTable table);

    int m_bOpen = 0;
    pelmora::SqliteDatabase m_database;
    std::unique_ptr<CRSDbRun> m_pRsRun;
    std::unique_ptr<CRSDbProve> m_pRsProve;
    std::unique_ptr<CRSDbVeicoli> m_pRsVeicoli;
    std::unique_ptr<CRSDbPiloti> m_pRsPiloti;
    std::unique_ptr<CRSDbCampionati> m_pRsCampionati;
    std::unique_ptr<CRSDbPiste> m_pRsPiste;
    std::string m_strDatabaseName = "DrkTest_DB_200run";
};

}  // namespace qeldownload
