#include "_common_code/database_prove/qelfwgestionedbconf.h"

#include <new>

#include "_common_code/database_recsetbase/rsnewrecset.h"
#include "platform/notifier.h"
#include "platform/program_folder.h"

CQELFWGestioneDBConf::CQELFWGestioneDBConf() = default;

CQELFWGestioneDBConf::~CQELFWGestioneDBConf() { CloseConfigDB(); }

std::string CQELFWGestioneDBConf::DefaultFolder() {
    return (pelmora::ProgramFolder() / "DATABASE").generic_string() + "/";
}

int CQELFWGestioneDBConf::OpenConfigDB(const std::string& folder, std::string* errorText) {
    if (folder.empty()) return 0;
    if (m_bIsOpen) return 1;
    std::string text;
    try {
        const std::filesystem::path file = std::filesystem::path(folder) / kFileName;
        pelmora::CreateDatabaseFromScriptOrRaise(file, pelmora::ShippedDataFolder() / kScriptName);
        OpenFile(file, true);
        m_bIsOpen = 1;
        return 1;
    } catch (const pelmora::DatabaseNotCreatedError& e) {
        text = "ERROR opening QEL Configuration Database '" + std::string(kFileName) + "'\nin folder '" + folder +
               "'.\n\n" + e.what() + "\n\nWhat to do: " + e.Advice();
    } catch (const pelmora::SqlError& e) {
        text = "ERROR opening QEL Configuration Database '" + std::string(kFileName) + "'\nin folder '" + folder +
               "'.\n\n" + pelmora::SqlErrorLines(e) + "\n\n" + pelmora::SqlErrorAdvice(e.Code(), e.DriverText());
    } catch (const std::bad_alloc& e) {
        std::string what = e.what();
        if (what.size() > 255) what.resize(255);
        text = "ERROR opening QEL Configuration Database '" + std::string(kFileName) + "' \nin folder '" + folder +
               "'.\n\n" + what;
    } catch (...) {
        text = "ERROR opening QEL Configuration Database '" + std::string(kFileName) + "' \nin folder '" + folder + "'.\n";
    }
    CloseConnection();
    m_bIsOpen = 0;
    if (errorText) {
        *errorText = text;
    } else {
        pelmora::ShowMessage(text, pelmora::MessageIcon::Error, pelmora::ButtonsOk);
    }
    return 0;
}

void CQELFWGestioneDBConf::CloseConfigDB() {
    CloseConnection();
    m_bIsOpen = 0;
}
