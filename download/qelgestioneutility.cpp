#include "download/qelgestioneutility.h"

#include "_common_code/gestione_utilita/qelgestioneutility.h"
#include "download/qelwinapp.h"
#include "platform/program_folder.h"

namespace qeldownload {

namespace {

// The analysis program's helpers, where the two programs do the same.
using Shared = ::CQELGestioneUtility;

std::string Sub(std::string_view folder, std::string_view name) {
    std::string path = CQELGestioneUtility::GetProgramFolder() + std::string(folder);
    if (!name.empty()) path += "/" + std::string(name);
    return path;
}

}  // namespace

std::string CQELGestioneUtility::GetProgramFolder() {
    return XWinApp_KZV::RemoveTrailingBackslash(pelmora::ProgramFolder().generic_string());
}
std::string CQELGestioneUtility::GetProgramFilePath(std::string_view name) {
    return GetProgramFolder() + "/" + std::string(name);
}
std::string CQELGestioneUtility::GetProgramSubPath(std::string_view name) { return Sub("", name); }
std::string CQELGestioneUtility::GetReaderPath(std::string_view name) { return Sub("/ACROBATREADER", name); }
std::string CQELGestioneUtility::GetHelpPath(std::string_view name) { return Sub("/HELP", name); }
std::string CQELGestioneUtility::GetProductsPath(std::string_view name) { return Sub("/QEL_PRODUCTS", name); }
std::string CQELGestioneUtility::GetDataFolder() { return Sub("/DATA", {}); }
std::string CQELGestioneUtility::GetDataPath(std::string_view name) { return Sub("/DATA", name); }
std::string CQELGestioneUtility::GetDataSubPath(std::string_view first, std::string_view second) {
    return GetDataFolder() + "/" + std::string(first) + "/" + std::string(second);
}
std::string CQELGestioneUtility::GetContactUsPath(std::string_view name) { return Sub("/CONTACT_US", name); }
std::string CQELGestioneUtility::GetTracksPath(std::string_view name) { return Sub("/TRACKS", name); }
std::string CQELGestioneUtility::GetWindowsStatusPath(std::string_view name) { return Sub("/WINDOWSSTATUS", name); }
std::string CQELGestioneUtility::GetEngineAnalysisPath(std::string_view name) { return Sub("/ENGINEANALYSIS", name); }
std::string CQELGestioneUtility::GetDashboardPath(std::string_view name) { return Sub("/DASHBOARD", name); }
std::string CQELGestioneUtility::GetCarSetupPath(std::string_view name) { return Sub("/CARSETUP", name); }
std::string CQELGestioneUtility::GetTimeComparePath(std::string_view name) { return Sub("/TIMECOMPARE", name); }
std::string CQELGestioneUtility::GetColorsPath(std::string_view name) { return Sub("/COLORS", name); }
std::string CQELGestioneUtility::GetSplitReportPath(std::string_view name) { return Sub("/SPLITREPORT", name); }
std::string CQELGestioneUtility::GetXYPath(std::string_view name) { return Sub("/XY", name); }
std::string CQELGestioneUtility::GetChanReportPath(std::string_view name) { return Sub("/CHANREPORT", name); }
std::string CQELGestioneUtility::GetLanguagesFolder() { return Sub("/LANGUAGES", {}) + "/"; }
std::string CQELGestioneUtility::GetDatabaseFolder() { return Sub("/DATABASE", {}); }
std::string CQELGestioneUtility::GetDatabaseFolderSlash() { return GetDatabaseFolder() + "/"; }

std::string CQELGestioneUtility::GetProgramName() { return Shared::GetProgramNameAndFolder(); }

int CQELGestioneUtility::SplitPath(std::string_view path, std::string& drive, std::string& folder, std::string& name,
                                   std::string& extension) {
    XWinApp_KZV::SplitPath(path, drive, folder, name, extension);
    return 1;
}

bool CQELGestioneUtility::FileExists(std::string_view path) { return Shared::FileExists(path); }
bool CQELGestioneUtility::FolderExists(std::string_view path) { return Shared::FolderExists(path); }

bool CQELGestioneUtility::IsValidFileName(std::string_view name) { return Shared::IsValidFileName(name); }
bool CQELGestioneUtility::HasNoApostrophe(std::string_view text) { return Shared::HasNoApostrophe(text); }
bool CQELGestioneUtility::HasSpecialChars(std::string& text) { return Shared::HasSpecialChars(text); }
bool CQELGestioneUtility::HasNoSpecialChars(std::string& text) { return !Shared::HasSpecialChars(text); }

std::size_t CQELGestioneUtility::ReplaceControlChars(char* buffer, std::size_t length, char replacement) {
    return Shared::ReplaceControlChars(buffer, length, replacement);
}

float CQELGestioneUtility::RoundToDecimals(double value, unsigned int decimals) {
    return Shared::RoundToDecimals(&value, decimals);
}

void CQELGestioneUtility::SommaByte(const void* buffer, std::uint32_t length, std::uint32_t& sum) {
    Shared::SommaByte(buffer, length, sum);
}

}  // namespace qeldownload
