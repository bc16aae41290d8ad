#include "download/qelgestionedbprovedragster.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>

#include "_common_code/database_prove/testdatabasemanager.h"
#include "_common_code/database_recsetbase/rsnewrecset.h"

namespace qeldownload {

namespace {

enum class Kind { Counter, Long, Single, Text, Date };
struct RunColumn {
    const char* name;
    Kind kind;
};

// The bound columns of the runs table in their order; the three binary blocks
// of a run are never read or written by this program and are not bound.
constexpr RunColumn kRunColumns[] = {
    {"COUNTER_TAB_RUN", Kind::Counter}, {"CODICE_RUN", Kind::Long}, {"CODICE_PROVA", Kind::Long},
    {"NUMERO_RUN", Kind::Long}, {"NOME_RUN", Kind::Text}, {"NOTE_RUN", Kind::Text}, {"LUNGHEZZA_GARA", Kind::Long},
    {"NMISURE", Kind::Long}, {"NMISHW", Kind::Long}, {"NGIRI", Kind::Long}, {"NCONST", Kind::Long},
    {"SIZERAW", Kind::Long}, {"SIZEMIS", Kind::Long}, {"CODICE_TIPO_RUN", Kind::Long},
    {"DRIVE_NUMBER", Kind::Long}, {"DRIVEN_NUMBER", Kind::Long}, {"WHEEL_CIRC", Kind::Single},
    {"WHEEL_PULSE_NUMBER", Kind::Long}, {"TIME_DIAL_IN", Kind::Long}, {"TIME_REACTION", Kind::Long},
    {"TIME_0060", Kind::Long}, {"TIME_0330", Kind::Long}, {"TIME_0660", Kind::Long}, {"TIME_1000", Kind::Long},
    {"TIME_1320", Kind::Long}, {"SPEED_0330", Kind::Single}, {"SPEED_0660", Kind::Single},
    {"SPEED_1320", Kind::Single}, {"TIME_COMPETITOR_DIAL_IN", Kind::Long}, {"LANE", Kind::Long},
    {"VICTORY", Kind::Long}, {"MARGIN_OF_VICTORY", Kind::Long}, {"DATE_TIME", Kind::Date},
    {"MAX_RPM", Kind::Single}, {"MAX_SPD", Kind::Single}, {"MAX_TEMP1", Kind::Single}, {"MAX_TEMP2", Kind::Single},
    {"LAUNCH_RPM", Kind::Single}, {"LAUNCH_TEMP1", Kind::Single}, {"LAUNCH_TEMP2", Kind::Single},
    {"VEHICLE_WEIGHT", Kind::Single}, {"PRESS_FRONT_TIRE", Kind::Single}, {"PRESS_REAR_TIRE", Kind::Single},
    {"LIGHT_CONDITION", Kind::Long}, {"WEATHER_CONDITION", Kind::Long}, {"WIND_DIRECTION", Kind::Long},
    {"WIND_SPEED", Kind::Single}, {"BALLAST", Kind::Single}, {"TEMP_ASPHALT", Kind::Single},
    {"TEMP_AIR", Kind::Single}, {"HUMIDITY", Kind::Single}, {"PRESSURE", Kind::Single},
    {"CORRECTED_AIR", Kind::Single}, {"CORRECTED_ALTITUDE", Kind::Single}, {"RATIO_AIR_DENSITY", Kind::Single},
    {"DEW_POINT", Kind::Single},
    // version 2
    {"NOTE_TIMESLIP", Kind::Text}, {"NOTE_WEATHER", Kind::Text}, {"NOTE_READINGS", Kind::Text},
    {"NOTE_SETTINGS", Kind::Text},
};
constexpr std::size_t kRunColumnCount = sizeof(kRunColumns) / sizeof(kRunColumns[0]);
constexpr std::size_t kVersion2Columns = 4;
constexpr const char* kNoteColumns[kVersion2Columns] = {"NOTE_TIMESLIP", "NOTE_WEATHER", "NOTE_READINGS",
                                                        "NOTE_SETTINGS"};

int Opened(int result) { return result == kRsNotOpened ? -1 : result; }

int InsertName(int open, CRSDbNameTable* rs, const NameTableRow& record) {
    if (record.name.empty()) return -1;
    if (!open || !rs) return 0;
    return rs->Add(record) == kRsDone ? 1 : 0;
}

int ModifyName(int open, CRSDbNameTable* rs, const NameTableRow& record) {
    if (!open || !rs) return 0;
    return rs->UpdateByCode(record, 1) == kRsDone ? 1 : 0;
}

int DeleteName(int open, CRSDbNameTable* rs, const NameTableRow& record) {
    if (!open || !rs) return 0;
    return rs->DeleteByCode(record) == kRsDone ? 1 : 0;
}

int OpenName(int open, CRSDbNameTable* rs, std::int32_t code, const pelmora::RecordFilter& filter) {
    if (!open || !rs) return 0;
    rs->CloseIfOpen();
    rs->SetFilter(code >= 0 ? CRSDbRecordset::CodeFilter(rs->CodeColumn().c_str(), code) : filter);
    rs->m_strSort.clear();
    return rs->Apri(1);
}

int FindName(int open, CRSDbNameTable* rs, NameTableRow* out, int mode, std::int32_t code, const std::string& name) {
    if (!out) return -1;
    if (mode == kFindCurrent) return 0;
    if (!open || !rs) return mode == kFindNext || mode == kFindLast ? 0 : -1;
    NameTableRow work = *out;
    int result = 0;
    const pelmora::RecordFilter byCode = CRSDbRecordset::CodeFilter(rs->CodeColumn().c_str(), code);
    switch (mode) {
    case kFindNext:
    case kFindLast: result = rs->Find(&work, mode); break;
    case CRSDbNameTable::kFindByName:
        if (code >= 0) {
            result = rs->Find(&work, kFindFilter, &byCode);
        } else {
            work.name = name;
            result = rs->Find(&work, CRSDbNameTable::kFindByName);
        }
        break;
    case kFindFirst: result = code >= 0 ? rs->Find(&work, kFindFilter, &byCode) : rs->Find(&work, kFindFirst); break;
    default: {
        const pelmora::RecordFilter all;
        result = rs->Find(&work, kFindFilter, code >= 0 ? &byCode : &all);
        if (result != kRsNotOpened) {
            if (result == kRsDone) *out = work;
            return 1;
        }
        break;
    }
    }
    if (result == kRsDone) *out = work;
    return Opened(result);
}

int NextCode(int open, CRSDbRecordset* rs, const char* codeColumn) {
    if (!open || !rs) return -1;
    std::int32_t next = 0;
    const int found = rs->NextFreeCode(codeColumn, next);
    rs->CloseIfOpen();
    return found == kRsDone ? next : -1;
}

}  // namespace

// --- runs recordset ------------------------------------------------------

CRSDbRun::CRSDbRun(pelmora::SqliteDatabase* database) : CRSDbRecordset(database) {
    for (const RunColumn& column : kRunColumns) {
        if (column.kind == Kind::Long || column.kind == Kind::Counter) m_longs.push_back(0);
        if (column.kind == Kind::Single) m_singles.push_back(0.0f);
        if (column.kind == Kind::Text) m_texts.emplace_back();
    }
    DetectVersion();
}

void CRSDbRun::DetectVersion() {
    bool found[kVersion2Columns] = {};
    CRSetColumn catalogue(Database());
    catalogue.m_strTableNameParam = "TAB_RUN";
    catalogue.Open();
    if (!(catalogue.IsBOF() && catalogue.IsEOF())) {
        catalogue.MoveFirst();
        while (!catalogue.IsEOF()) {
            for (std::size_t i = 0; i < kVersion2Columns; ++i)
                if (catalogue.m_strColumnName == kNoteColumns[i]) found[i] = true;
            catalogue.MoveNext();
        }
    }
    catalogue.Close();
    m_version = std::all_of(std::begin(found), std::end(found), [](bool f) { return f; }) ? 2 : 1;
}

void CRSDbRun::DoFieldExchange(pelmora::FieldExchange& fx) {
    const std::size_t count = m_version == 2 ? kRunColumnCount : kRunColumnCount - kVersion2Columns;
    std::size_t l = 0, s = 0, t = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string column = std::string("[") + kRunColumns[i].name + "]";
        switch (kRunColumns[i].kind) {
        case Kind::Counter: fx.Counter(column, m_longs[l++]); break;
        case Kind::Long: fx.Long(column, m_longs[l++]); break;
        case Kind::Single: fx.Single(column, m_singles[s++]); break;
        case Kind::Text: fx.Text(column, m_texts[t++]); break;
        case Kind::Date: fx.Date(column, m_dateTime); break;
        }
    }
}

// --- connection ----------------------------------------------------------

CQELGestioneDBProveDragster::CQELGestioneDBProveDragster() = default;

CQELGestioneDBProveDragster::~CQELGestioneDBProveDragster() { CloseDatabase(); }

std::string CQELGestioneDBProveDragster::DatabaseFile(const std::string& folder) {
    return (std::filesystem::path(folder) / (GetDatabaseName() + pelmora::kDatabaseExtension)).generic_string();
}

int CQELGestioneDBProveDragster::OpenDatabase(const std::string& folder, std::string& errorText) {
    const auto open = [&](const std::string& head) {
        m_database.OpenFile(DatabaseFile(folder), false);
        m_bOpen = 1;
        std::string text;
        if (!CreateRecordsets(text)) {
            errorText = head + "\n" + text;
            return 0;
        }
        if (m_pRsRun->GetVersion() == 1) UpgradeTabRun();
        test_database::AddMissingIndexes(m_database);
        return 1;
    };
    const auto undo = [&] {
        CloseRecordsets();
        DeleteRecordsets();
        m_database.CloseConnection();
        m_bOpen = 0;
    };
    return test_database::GuardedOpen(GetDatabaseName(), folder, errorText, open, undo);
}

int CQELGestioneDBProveDragster::CloseDatabase() {
    if (m_database.IsConnectionOpen()) {
        CloseRecordsets();
        DeleteRecordsets();
        m_database.CloseConnection();
    }
    m_bOpen = 0;
    return 1;
}

int CQELGestioneDBProveDragster::CreateRecordsets(std::string& errorText) {
    DeleteRecordsets();
    return test_database::MakeRecordsets(&m_database, errorText, m_pRsCampionati, m_pRsPiloti, m_pRsPiste,
                                         m_pRsProve, m_pRsVeicoli, m_pRsRun);
}

void CQELGestioneDBProveDragster::DeleteRecordsets() {
    test_database::DeleteRecordsets(m_pRsCampionati, m_pRsPiloti, m_pRsPiste, m_pRsProve, m_pRsVeicoli, m_pRsRun);
}

void CQELGestioneDBProveDragster::CloseRecordsets() {
    test_database::CloseRecordsets(m_pRsCampionati, m_pRsPiloti, m_pRsPiste, m_pRsProve, m_pRsVeicoli, m_pRsRun);
}

void CQELGestioneDBProveDragster::UpgradeTabRun() {
    // A table upgraded half way (by an older program, or an upgrade cut
    // short) gets only the columns it still lacks.
    std::vector<std::string> present;
    for (const pelmora::SqlRow& row : m_database.Query("SELECT name FROM pragma_table_info('TAB_RUN')"))
        present.push_back(pelmora::SqlValueToText(row.at(0)));
    {
        pelmora::WriteTransaction tx(m_database);
        for (const char* column : kNoteColumns)
            if (std::find(present.begin(), present.end(), column) == present.end())
                m_database.ExecuteSQL(std::string("ALTER TABLE TAB_RUN ADD COLUMN ") + column + " TEXT(255);");
        tx.Commit();
    }
    test_database::RemakeRecordset(&m_database, m_pRsRun);
}

// --- name tables ---------------------------------------------------------

int CQELGestioneDBProveDragster::InsertCampionato(const tagCAMPIONATO_DB& r, CRSDbCampionati* rs) {
    return InsertName(m_bOpen, rs ? rs : m_pRsCampionati.get(), r);
}
int CQELGestioneDBProveDragster::InsertPilota(const tagPILOTA_DB& r, CRSDbPiloti* rs) {
    return InsertName(m_bOpen, rs ? rs : m_pRsPiloti.get(), r);
}
int CQELGestioneDBProveDragster::InsertVeicolo(const tagVEICOLO_DB& r, CRSDbVeicoli* rs) {
    return InsertName(m_bOpen, rs ? rs : m_pRsVeicoli.get(), r);
}
int CQELGestioneDBProveDragster::InsertPista(const tagPISTA_DB& r, CRSDbPiste* rs) {
    return InsertName(m_bOpen, rs ? rs : m_pRsPiste.get(), r);
}
int CQELGestioneDBProveDragster::ModifyCampionato(const tagCAMPIONATO_DB& r, CRSDbCampionati* rs) {
    return ModifyName(m_bOpen, rs ? rs : m_pRsCampionati.get(), r);
}
int CQELGestioneDBProveDragster::ModifyPilota(const tagPILOTA_DB& r, CRSDbPiloti* rs) {
    return ModifyName(m_bOpen, rs ? rs : m_pRsPiloti.get(), r);
}
int CQELGestioneDBProveDragster::ModifyVeicolo(const tagVEICOLO_DB& r, CRSDbVeicoli* rs) {
    return ModifyName(m_bOpen, rs ? rs : m_pRsVeicoli.get(), r);
}
int CQELGestioneDBProveDragster::ModifyPista(const tagPISTA_DB& r, CRSDbPiste* rs) {
    return ModifyName(m_bOpen, rs ? rs : m_pRsPiste.get(), r);
}
int CQELGestioneDBProveDragster::DeleteCampionato(const tagCAMPIONATO_DB& r, CRSDbCampionati* rs) {
    return DeleteName(m_bOpen, rs ? rs : m_pRsCampionati.get(), r);
}
int CQELGestioneDBProveDragster::DeletePilota(const tagPILOTA_DB& r, CRSDbPiloti* rs) {
    return DeleteName(m_bOpen, rs ? rs : m_pRsPiloti.get(), r);
}
int CQELGestioneDBProveDragster::DeleteVeicolo(const tagVEICOLO_DB& r, CRSDbVeicoli* rs) {
    return DeleteName(m_bOpen, rs ? rs : m_pRsVeicoli.get(), r);
}
int CQELGestioneDBProveDragster::DeletePista(const tagPISTA_DB& r, CRSDbPiste* rs) {
    return DeleteName(m_bOpen, rs ? rs : m_pRsPiste.get(), r);
}
int CQELGestioneDBProveDragster::FindCampionato(tagCAMPIONATO_DB* out, int mode, std::int32_t code,
                                                const std::string& name, CRSDbCampionati* rs) {
    return FindName(m_bOpen, rs ? rs : m_pRsCampionati.get(), out, mode, code, name);
}
int CQELGestioneDBProveDragster::FindPilota(tagPILOTA_DB* out, int mode, std::int32_t code, const std::string& name,
                                            CRSDbPiloti* rs) {
    return FindName(m_bOpen, rs ? rs : m_pRsPiloti.get(), out, mode, code, name);
}
int CQELGestioneDBProveDragster::FindVeicolo(tagVEICOLO_DB* out, int mode, std::int32_t code, const std::string& name,
                                             CRSDbVeicoli* rs) {
    return FindName(m_bOpen, rs ? rs : m_pRsVeicoli.get(), out, mode, code, name);
}
int CQELGestioneDBProveDragster::FindPista(tagPISTA_DB* out, int mode, const std::string& name, CRSDbPiste* rs) {
    return FindName(m_bOpen, rs ? rs : m_pRsPiste.get(), out, mode, mode, name);
}
int CQELGestioneDBProveDragster::OpenCampionati(CRSDbCampionati* rs, std::int32_t code,
                                                const pelmora::RecordFilter& filter) {
    return OpenName(m_bOpen, rs ? rs : m_pRsCampionati.get(), code, filter);
}
int CQELGestioneDBProveDragster::OpenPiloti(CRSDbPiloti* rs, std::int32_t code, const pelmora::RecordFilter& filter) {
    return OpenName(m_bOpen, rs ? rs : m_pRsPiloti.get(), code, filter);
}
int CQELGestioneDBProveDragster::OpenVeicoli(CRSDbVeicoli* rs, std::int32_t code, const pelmora::RecordFilter& filter) {
    return OpenName(m_bOpen, rs ? rs : m_pRsVeicoli.get(), code, filter);
}
int CQELGestioneDBProveDragster::OpenPiste(CRSDbPiste* rs, std::int32_t code, const pelmora::RecordFilter& filter) {
    return OpenName(m_bOpen, rs ? rs : m_pRsPiste.get(), code, filter);
}
int CQELGestioneDBProveDragster::NextCampionatoCode(CRSDbCampionati* rs) {
    return NextCode(m_bOpen, rs ? rs : m_pRsCampionati.get(), "CODICE_CAMPIONATO");
}
int CQELGestioneDBProveDragster::NextPilotaCode(CRSDbPiloti* rs) {
    return NextCode(m_bOpen, rs ? rs : m_pRsPiloti.get(), "CODICE_PILOTA");
}
int CQELGestioneDBProveDragster::NextVeicoloCode(CRSDbVeicoli* rs) {
    return NextCode(m_bOpen, rs ? rs : m_pRsVeicoli.get(), "CODICE_VEICOLO");
}
int CQELGestioneDBProveDragster::NextPistaCode(CRSDbPiste* rs) {
    return NextCode(m_bOpen, rs ? rs : m_pRsPiste.get(), "CODICE_PISTA");
}
int CQELGestioneDBProveDragster::NextProvaCode(CRSDbProve* rs) {
    return NextCode(m_bOpen, rs ? rs : m_pRsProve.get(), "CODICE_PROVA");
}

// --- tests table ---------------------------------------------------------

int CQELGestioneDBProveDragster::InsertProva(const tagPROVA_DB& record, CRSDbProve* rs) {
    rs = rs ? rs : m_pRsProve.get();
    if (!m_bOpen || !rs) return 0;
    return rs->Add(record) == kRsDone ? 1 : 0;
}

int CQELGestioneDBProveDragster::UpdateProva(const tagPROVA_DB& record, int reopen, CRSDbProve* rs) {
    rs = rs ? rs : m_pRsProve.get();
    if (!m_bOpen || !rs) return 0;
    return rs->UpdateByCode(record, reopen) == kRsDone ? 1 : 0;
}

int CQELGestioneDBProveDragster::DeleteProva(const tagPROVA_DB& record, CRSDbProve* rs) {
    rs = rs ? rs : m_pRsProve.get();
    if (!m_bOpen || !rs) return 0;
    return rs->DeleteByCode(record) == kRsDone ? 1 : 0;
}

int CQELGestioneDBProveDragster::OpenProve(CRSDbProve* rs, std::int32_t code, const pelmora::RecordFilter& filter) {
    rs = rs ? rs : m_pRsProve.get();
    if (!m_bOpen || !rs) return 0;
    rs->CloseIfOpen();
    rs->SetFilter(code >= 0 ? CRSDbRecordset::CodeFilter("CODICE_PROVA", code) : filter);
    rs->m_strSort.clear();
    return rs->Apri(1);
}

int CQELGestioneDBProveDragster::FindProve(tagPROVA_DB* out, int mode, std::int32_t code, const std::string& text1,
                                           const std::string& text2, std::int32_t key, CRSDbProve* rs) {
    if (!out) return -1;
    if (mode == kFindCurrent) return 0;
    rs = rs ? rs : m_pRsProve.get();
    if (!m_bOpen || !rs) return mode == kFindNext || mode == kFindLast || mode == kFindPrevious ? 0 : -1;
    tagPROVA_DB work = *out;
    int result = 0;
    switch (mode) {
    case kFindNext:
    case kFindLast:
    case kFindPrevious:
    case CRSDbProve::kFindByCode:
    case CRSDbProve::kFindByTrackAndChampionship: result = rs->Find(&work, mode); break;
    case CRSDbProve::kFindByChampionship:
    case CRSDbProve::kFindByDriver:
    case CRSDbProve::kFindByVehicle:
    case CRSDbProve::kFindByTrack:
        if (key < 0) return -1;
        if (mode == CRSDbProve::kFindByChampionship) work.CODICE_CAMPIONATO = key;
        if (mode == CRSDbProve::kFindByDriver) work.CODICE_PILOTA = key;
        if (mode == CRSDbProve::kFindByVehicle) work.CODICE_VEICOLO = key;
        if (mode == CRSDbProve::kFindByTrack) work.CODICE_PISTA = key;
        result = rs->Find(&work, mode);
        break;
    case CRSDbProve::kFindByMap:
        if (text1.empty()) return -1;
        work.NOME_MAPPA = text1;
        result = rs->Find(&work, mode);
        break;
    case CRSDbProve::kFindByFile:
        if (text1.empty() && text2.empty()) return -1;
        work.NOME_FILE = text1;
        work.PATH_FILE = text2;
        result = rs->Find(&work, mode);
        break;
    case kFindFirst: {
        const pelmora::RecordFilter byCode = CRSDbRecordset::CodeFilter("CODICE_PROVA", code);
        result = code >= 0 ? rs->Find(&work, kFindFilter, &byCode) : rs->Find(&work, kFindFirst);
        break;
    }
    default: {
        const pelmora::RecordFilter filter =
            code >= 0 ? CRSDbRecordset::CodeFilter("CODICE_PROVA", code) : pelmora::RecordFilter{};
        result = rs->Find(&work, kFindFilter, &filter);
        if (result == kRsNotOpened) return -1;
        if (result == kRsDone) *out = work;
        return 1;
    }
    }
    if (result == kRsDone) *out = work;
    return Opened(result);
}

std::string CQELGestioneDBProveDragster::GetTipiProva(int type) {
    static const char* const kNames[] = {"Generic testing", "Warmup",       "Test session",
                                         "Qualifications",  "Eliminations", "Shoot-out"};
    return type >= 0 && type < 6 ? kNames[type] : "";
}

CRSDbNameTable* CQELGestioneDBProveDragster::NameTable(ValueTable table) {
    switch (table) {
    case ValueTable::Championships: return m_pRsCampionati.get();
    case ValueTable::Drivers: return m_pRsPiloti.get();
    case ValueTable::Tracks: return m_pRsPiste.get();
    case ValueTable::Vehicles: return m_pRsVeicoli.get();
    }
    return nullptr;
}

int CQELGestioneDBProveDragster::DeleteValueResettingTests(ValueTable table, std::int32_t code) {
    CRSDbNameTable* values = NameTable(table);
    if (!m_bOpen || !values || !m_pRsProve || code <= 0) return 0;
    int mode = CRSDbProve::kFindByTrack;
    if (table == ValueTable::Championships) mode = CRSDbProve::kFindByChampionship;
    if (table == ValueTable::Drivers) mode = CRSDbProve::kFindByDriver;
    if (table == ValueTable::Vehicles) mode = CRSDbProve::kFindByVehicle;
    try {
        pelmora::WriteTransaction tx(m_database);
        std::vector<tagPROVA_DB> tests;
        tagPROVA_DB found;
        for (int r = FindProve(&found, mode, -1, {}, {}, code); r > 0; r = FindProve(&found, kFindNext, -1, {}, {}, 0))
            tests.push_back(found);
        for (tagPROVA_DB& test : tests) {
            if (table == ValueTable::Championships) test.CODICE_CAMPIONATO = 0;
            if (table == ValueTable::Drivers) test.CODICE_PILOTA = 0;
            if (table == ValueTable::Tracks) test.CODICE_PISTA = 0;
            if (table == ValueTable::Vehicles) test.CODICE_VEICOLO = 0;
            if (m_pRsProve->UpdateByCode(test, 1) != kRsDone) return 0;
        }
        NameTableRow row;
        row.code = code;
        if (values->DeleteByCode(row) != kRsDone) return 0;
        tx.Commit();
        return 1;
    } catch (const std::exception& e) {
        pelmora::ReportRecordsetError("deleting", "CancellaRs", &m_database, e, true);
    }
    return 0;
}

}  // namespace qeldownload
