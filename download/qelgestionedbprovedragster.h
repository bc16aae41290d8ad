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

// The runs table as this program sees it: the columns up to the weather ones
// (version 1), plus the four note columns (version 2). Later column groups are
// the analysis program's and are never bound here.
class CRSDbRun : public CRSDbRecordset {
public:
    explicit CRSDbRun(pelmora::SqliteDatabase* database);

    std::string GetDefaultSQL() const override { return "[TAB_RUN]"; }
    void DoFieldExchange(pelmora::FieldExchange& fx) override;

    // Reads the table's columns: 2 when all four note columns are there
    // (exact names), else 1.
    void DetectVersion();
    int GetVersion() const { return m_version; }
    int BoundColumnCount() const { return m_version == 2 ? 63 : 59; }

private:
    int m_version = 1;
    std::vector<std::int32_t> m_longs;
    std::vector<float> m_singles;
    std::vector<std::string> m_texts;
    std::int64_t m_dateTime = 0;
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
    int UpdateProva(const tagPROVA_DB& record, int reopen, CRSDbProve* rs = nullptr);
    int DeleteProva(const tagPROVA_DB& record, CRSDbProve* rs = nullptr);
    // Modes -13 .. -2 as the tests table defines them; key lookups (-10 .. -7)
    // take the key, -5 the file name (text1) and folder (text2), -6 the map
    // name (text1).
    int FindProve(tagPROVA_DB* out, int mode, std::int32_t code, const std::string& text1, const std::string& text2,
                  std::int32_t key, CRSDbProve* rs = nullptr);
    int OpenProve(CRSDbProve* rs, std::int32_t code, const pelmora::RecordFilter& filter = {});
    static std::string GetTipiProva(int type);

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
