#include "_common_code/database_prove/qelgestionedbprovepelmora.h"

#include <sqlite3.h>
#include <strings.h>

#include <new>

#include "platform/program_folder.h"

CQELGestioneDBProvePelmora::CQELGestioneDBProvePelmora() : m_strDBName(GetDefaultDBName()) {}

CQELGestioneDBProvePelmora::~CQELGestioneDBProvePelmora() {
    CloseTestDB();
    DeleteRecordsets();
}

std::string CQELGestioneDBProvePelmora::DefaultFolder() {
    return (pelmora::ProgramFolder() / "DATABASE").generic_string();
}

int CQELGestioneDBProvePelmora::OpenTestDB(const std::string& folder, std::string& errorText) {
    const std::string name = GetDefaultDBName();
    const std::string head = "ERROR opening QEL Test Database '" + name + pelmora::kDatabaseExtension + "' \nin folder '" +
                             folder + "'.\n";
    try {
        const std::filesystem::path file = std::filesystem::path(folder) / (name + pelmora::kDatabaseExtension);
        std::string reason;
        if (!pelmora::CreateDatabaseFromScript(file, pelmora::ShippedDataFolder() / kScriptName, reason))
            throw pelmora::SqlError(SQLITE_CANTOPEN, reason, sqlite3_errstr(SQLITE_CANTOPEN));
        OpenFile(file, false);
        m_bIsOpen = 1;
        std::string text;
        if (!CreateRecordsets(text)) {
            errorText = head + "\n" + text;
            return 0;
        }
        if (m_pRsRun->GetVersion() < 2) UpgradeRunTableV2();
        if (m_pRsRun->GetVersion() < 3) UpgradeRunTableV3();
        if (m_pRsRun->GetVersion() < 4) UpgradeRunTableV4();
        return 1;
    } catch (const pelmora::SqlError& e) {
        errorText = "ERROR opening QEL Test Database '" + name + pelmora::kDatabaseExtension + "'\nin folder '" + folder +
                    "'.\n\nReturn code: " + std::to_string(e.Code()) + "\n" + e.DriverText() + "\n" + e.StateText();
    } catch (const std::bad_alloc& e) {
        std::string what = e.what();
        if (what.size() > 255) what.resize(255);
        errorText = head + "\n" + what;
    } catch (...) {
        errorText = head;
    }
    CloseRecordsets();
    DeleteRecordsets();
    CloseConnection();
    m_bIsOpen = 0;
    return 0;
}

int CQELGestioneDBProvePelmora::CloseTestDB() {
    if (IsConnectionOpen()) {
        CloseRecordsets();
        DeleteRecordsets();
        CloseConnection();
    }
    m_bIsOpen = 0;
    return 1;
}

int CQELGestioneDBProvePelmora::CreateRecordsets(std::string& errorText) {
    DeleteRecordsets();
    try {
        m_pRsCampionati = std::make_unique<CRSDbCampionati>(this);
        m_pRsPiloti = std::make_unique<CRSDbPiloti>(this);
        m_pRsPiste = std::make_unique<CRSDbPiste>(this);
        m_pRsProve = std::make_unique<CRSDbProve>(this);
        m_pRsVeicoli = std::make_unique<CRSDbVeicoli>(this);
        m_pRsRun = std::make_unique<CRSDbRunDragster>(this);
        return 1;
    } catch (const std::bad_alloc&) {
        DeleteRecordsets();
        errorText = "Insufficient memory.";
    } catch (...) {
        errorText = "Generic memory error.";
    }
    return 0;
}

void CQELGestioneDBProvePelmora::DeleteRecordsets() {
    m_pRsCampionati.reset();
    m_pRsPiloti.reset();
    m_pRsPiste.reset();
    m_pRsProve.reset();
    m_pRsVeicoli.reset();
    m_pRsRun.reset();
}

void CQELGestioneDBProvePelmora::CloseRecordsets() {
    if (m_pRsCampionati) m_pRsCampionati->CloseIfOpen();
    if (m_pRsPiloti) m_pRsPiloti->CloseIfOpen();
    if (m_pRsPiste) m_pRsPiste->CloseIfOpen();
    if (m_pRsProve) m_pRsProve->CloseIfOpen();
    if (m_pRsVeicoli) m_pRsVeicoli->CloseIfOpen();
    if (m_pRsRun) m_pRsRun->CloseIfOpen();
}

void CQELGestioneDBProvePelmora::AddMissingColumns(const char* const* names, const char* const* types,
                                                   std::size_t count) {
    // An upgrade stopped half way leaves part of a group: add only what is
    // missing, and the whole group or nothing.
    std::vector<std::string> present;
    for (const pelmora::SqlRow& row : Query("SELECT name FROM pragma_table_info('TAB_RUN')"))
        present.push_back(pelmora::SqlValueToText(row.at(0)));
    pelmora::WriteTransaction tx(*this);
    for (std::size_t i = 0; i < count; ++i) {
        bool found = false;
        for (const std::string& p : present) found = found || strcasecmp(p.c_str(), names[i]) == 0;
        if (!found) ExecuteSQL(std::string("ALTER TABLE TAB_RUN ADD COLUMN ") + names[i] + " " + types[i] + ";");
    }
    tx.Commit();
}

void CQELGestioneDBProvePelmora::RebuildRunRecordset() {
    if (m_pRsRun) m_pRsRun->CloseIfOpen();
    m_pRsRun.reset();
    m_pRsRun = std::make_unique<CRSDbRunDragster>(this);
}

void CQELGestioneDBProvePelmora::UpgradeRunTableV2() {
    static const char* const kTypes[4] = {"TEXT(255)", "TEXT(255)", "TEXT(255)", "TEXT(255)"};
    AddMissingColumns(kRunColumnsV2, kTypes, 4);
    RebuildRunRecordset();
}

void CQELGestioneDBProvePelmora::UpgradeRunTableV3() {
    static const char* const kTypes[7] = {"SINGLE", "SINGLE", "LONG", "SINGLE", "SINGLE", "LONG", "LONG"};
    AddMissingColumns(kRunColumnsV3, kTypes, 7);
    RebuildRunRecordset();
}

void CQELGestioneDBProvePelmora::UpgradeRunTableV4() {
    static const char* const kTypes[12] = {"LONG", "LONG", "LONG", "LONG", "LONG", "LONG",
                                           "LONG", "LONG", "LONG", "LONG", "LONG", "LONG"};
    AddMissingColumns(kRunColumnsV4, kTypes, 12);
    RebuildRunRecordset();
}
