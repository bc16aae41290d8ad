#include "_common_code/database_prove/qelgestionedbprovepelmora.h"

#include "_common_code/database_prove/testdatabasemanager.h"
#include "platform/program_folder.h"

CQELGestioneDBProvePelmora::CQELGestioneDBProvePelmora() : m_strDBName(GetDefaultDBName()) {}

CQELGestioneDBProvePelmora::~CQELGestioneDBProvePelmora() {
    CloseTestDB();
    DeleteRecordsets();
}

std::string CQELGestioneDBProvePelmora::DefaultFolder() {
    return (pelmora::ProgramFolder() / "DATABASE").generic_string();
}

std::filesystem::path CQELGestioneDBProvePelmora::DatabaseFile(const std::string& folder) {
    return std::filesystem::path(folder) / (GetDefaultDBName() + pelmora::kDatabaseExtension);
}

int CQELGestioneDBProvePelmora::OpenTestDB(const std::string& folder, std::string& errorText) {
    const auto open = [&](const std::string& head) {
        const std::filesystem::path file = DatabaseFile(folder);
        pelmora::CreateDatabaseFromScriptOrRaise(file, pelmora::ShippedDataFolder() / kScriptName);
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
        test_database::AddMissingIndexes(*this);
        test_database::AddFingerprintTable(*this);
        return 1;
    };
    const auto undo = [&] {
        CloseRecordsets();
        DeleteRecordsets();
        CloseConnection();
        m_bIsOpen = 0;
    };
    return test_database::GuardedOpen(GetDefaultDBName(), folder, errorText, open, undo);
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
    return test_database::MakeRecordsets(this, errorText, m_pRsCampionati, m_pRsPiloti, m_pRsPiste, m_pRsProve,
                                         m_pRsVeicoli, m_pRsRun);
}

void CQELGestioneDBProvePelmora::DeleteRecordsets() {
    test_database::DeleteRecordsets(m_pRsCampionati, m_pRsPiloti, m_pRsPiste, m_pRsProve, m_pRsVeicoli, m_pRsRun);
}

void CQELGestioneDBProvePelmora::CloseRecordsets() {
    test_database::CloseRecordsets(m_pRsCampionati, m_pRsPiloti, m_pRsPiste, m_pRsProve, m_pRsVeicoli, m_pRsRun);
}

void CQELGestioneDBProvePelmora::RebuildRunRecordset() { test_database::RemakeRecordset(this, m_pRsRun); }

void CQELGestioneDBProvePelmora::UpgradeRunTableV2() {
    test_database::AddMissingRunColumns(*this, kRunColumnsV2, kRunColumnTypesV2, 4);
    RebuildRunRecordset();
}

void CQELGestioneDBProvePelmora::UpgradeRunTableV3() {
    static const char* const kTypes[7] = {"SINGLE", "SINGLE", "LONG", "SINGLE", "SINGLE", "LONG", "LONG"};
    test_database::AddMissingRunColumns(*this, kRunColumnsV3, kTypes, 7);
    RebuildRunRecordset();
}

void CQELGestioneDBProvePelmora::UpgradeRunTableV4() {
    static const char* const kTypes[12] = {"LONG", "LONG", "LONG", "LONG", "LONG", "LONG",
                                           "LONG", "LONG", "LONG", "LONG", "LONG", "LONG"};
    test_database::AddMissingRunColumns(*this, kRunColumnsV4, kTypes, 12);
    RebuildRunRecordset();
}
