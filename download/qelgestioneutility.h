#pragma once
// The download program's static helpers: the program folder and its
// sub-folders (paths only; unlike the analysis program's helpers nothing here
// creates a folder), file and name checks, the byte sum of test-file blocks,
// rounding, and handing a mail, a page or a file to the desktop.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qeldownload {

class CQELGestioneUtility {
public:
    virtual ~CQELGestioneUtility() = default;

    // The program folder without its final '/'.
    static std::string GetProgramFolder();
    // Program folder, "/" and the name (appended even when empty).
    static std::string GetProgramFilePath(std::string_view name);
    // Program folder [+ "/" name] for each sub-folder.
    static std::string GetProgramSubPath(std::string_view name = {});
    static std::string GetReaderPath(std::string_view name = {});
    static std::string GetHelpPath(std::string_view name = {});
    static std::string GetProductsPath(std::string_view name = {});
    static std::string GetDataFolder();
    static std::string GetDataPath(std::string_view name = {});
    static std::string GetDataSubPath(std::string_view first, std::string_view second);
    static std::string GetContactUsPath(std::string_view name = {});
    static std::string GetTracksPath(std::string_view name = {});
    static std::string GetWindowsStatusPath(std::string_view name = {});
    static std::string GetEngineAnalysisPath(std::string_view name = {});
    static std::string GetDashboardPath(std::string_view name = {});
    static std::string GetCarSetupPath(std::string_view name = {});
    static std::string GetTimeComparePath(std::string_view name = {});
    static std::string GetColorsPath(std::string_view name = {});
    static std::string GetSplitReportPath(std::string_view name = {});
    static std::string GetXYPath(std::string_view name = {});
    static std::string GetChanReportPath(std::string_view name = {});
    static std::string GetLanguagesFolder();
    static std::string GetDatabaseFolder();
    static std::string GetDatabaseFolderSlash();

    // The program file's name without folder and extension.
    static std::string GetProgramName();
    static int SplitPath(std::string_view path, std::string& drive, std::string& folder, std::string& name,
                         std::string& extension);
    // True when the path exists and is not a folder.
    static bool FileExists(std::string_view path);
    // True when the path, one final '/' removed, is an existing folder.
    static bool FolderExists(std::string_view path);

    // False when the name holds any of \ / : * ? " < > | or '.'.
    static bool IsValidFileName(std::string_view name);
    static bool HasNoApostrophe(std::string_view text);
    // Both remove every \ * / , ; ' : ? ! ^ " > < + - % & | from the text and
    // answer whether any was there.
    static bool HasSpecialChars(std::string& text);
    static bool HasNoSpecialChars(std::string& text);
    // Replaces each byte 1..31 with `replacement`; the count replaced.
    static std::size_t ReplaceControlChars(char* buffer, std::size_t length, char replacement);

    // A "mailto:" link for the desktop's mail program (see SendMailTo).
    static std::string BuildMailToLink(const std::vector<std::string>* to, const std::vector<std::string>* cc,
                                       const std::vector<std::string>* bcc, const std::string& subject,
                                       const std::string& body, const std::vector<std::string>* attachments);
    // Opens that link; true when the desktop accepted it.
    static bool SendMailTo(const std::vector<std::string>* to, const std::vector<std::string>* cc,
                           const std::vector<std::string>* bcc, const std::string& subject, const std::string& body,
                           const std::vector<std::string>* attachments);
    // Composes the message in the user's mail program: the To, CC and BCC
    // addresses (separated by ',' or ';'), the subject and the body when not
    // empty, each file attached under its own name. True when the mail
    // program took it; else, when errorText is given, it becomes "Couldn't
    // send message!\nError:" and the number the mail program's start gave (the
    // system's error when it could not be started, its exit status when it
    // failed). Nothing is shown.
    static bool SendMailMapi(const std::string& to, const std::string& cc, const std::string& bcc,
                             const std::string& subject, const std::string& body,
                             const std::vector<std::string>* attachments, std::string* errorText);
    // The newest manual of a kind (1..6) for a language: the file
    // <prefix><number>_<language>.pdf with the highest number in the kind's
    // folder. 0 opened, 1 no program opens PDF files, 2 it failed to start,
    // 3 no manual found, -1 kind out of range.
    static int OpenManual(int kind, const std::string& language);
    // The manual OpenManual would open; empty when there is none (or -1 kind).
    static std::string FindManual(int kind, const std::string& language);
    // 0 opened, 1 no browser found, 2 the browser failed.
    static int OpenInBrowser(const std::string& target);
    // Opens CONTACT_US/contact_us.htm; a failure is told in a message box. 1 opened, else 0.
    static int OpenContactUs();
    static int OpenFolderOrFile(const std::string& folder);
    static int OpenExistingFile(const std::string& file);

    static float RoundToDecimals(double value, unsigned int decimals);
    static void SommaByte(const void* buffer, std::uint32_t length, std::uint32_t& sum);
};

}  // namespace qeldownload
