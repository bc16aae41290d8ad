#pragma once
// The application base of the download program: the command line split into
// tokens at a separator, the switches that the main dialog reads, where the
// program lies, and the path helpers the start needs. Plain C++: the one
// instance per user is taken by the Qt application on top (qeldownloadapp.h).
#include <array>
#include <string>
#include <string_view>

#include "_common_code/xwinapp/instance_keys.h"

class QWidget;

namespace qeldownload {

class XWinApp_KZV {
public:
    static constexpr int kMaxTokens = 256;
    using TokenArray = std::array<std::string, kMaxTokens>;

    XWinApp_KZV();
    virtual ~XWinApp_KZV();
    XWinApp_KZV(const XWinApp_KZV&) = delete;
    XWinApp_KZV& operator=(const XWinApp_KZV&) = delete;

    // The text after the program's own name, as the shell passes it; set
    // before InitAppBase runs (QelDownload joins its arguments with blanks).
    void SetCommandLine(std::string text) { m_commandLine = std::move(text); }

    // Splits the command line at the separator, records the program's folder
    // and names. 1 (there is no framework start that could fail here).
    virtual int InitAppBase(const std::string& separator);

    // Fills up to `maximum` entries with the non-empty pieces of text between
    // separators (an empty separator is a blank); the rest stay empty.
    static void SplitCmdLine(std::string_view text, TokenArray& tokens, int maximum, std::string_view separator);
    void SetCmdLineSeparator(std::string_view text);
    void GetCmdLineSeparator(std::string& out) const { out = m_separator; }
    std::string GetCmdLineToken(int index) const;

    // The program folder with and without its final '/'.
    std::string GetProgramFolder() const { return m_programFolder; }
    std::string GetProgramDir() const { return m_programDir; }
    std::string GetAppName() const { return m_appName; }
    void SetAppName(std::string name) { m_appName = std::move(name); }
    // The version text and number together.
    void GetVersion(std::string& text, int& number) const {
        text = m_versionText;
        number = m_versionNumber;
    }
    void SetVersion(std::string text, int number) {
        m_versionText = std::move(text);
        m_versionNumber = number;
    }
    std::string GetVersionText() const { return m_versionText; }
    void SetVersionText(std::string text) { m_versionText = std::move(text); }
    int GetVersionNumber() const { return m_versionNumber; }
    void SetVersionNumber(int number) { m_versionNumber = number; }
    std::string GetExeName() const { return m_exeName; }
    std::string GetModulePath() const { return m_modulePath; }

    // Drive (always empty here), folder with its leading and final '/', name
    // without extension, extension with its dot.
    static void SplitPath(std::string_view path, std::string& drive, std::string& folder, std::string& name,
                          std::string& extension);
    // The path without one final '/'.
    static std::string RemoveTrailingBackslash(std::string_view path);
    // 1 when the running system is a 64-bit x86 one; computed once.
    static int IsNative64BitWindows();

    // The file boxes (file_dialogs.cpp): every file shown, the proposed name
    // filled in, over the parent window. The chosen path, or empty when the
    // user cancels. The save box asks before it names a file that exists;
    // the open box takes only a file that exists.
    static std::string BrowseSaveFile(const std::string& proposedName, QWidget* parent);
    static std::string BrowseOpenFile(const std::string& proposedName, QWidget* parent);

protected:
    std::string m_commandLine;

private:
    std::string m_appName = "KZV Application Name";
    std::string m_versionText = "vers. 00.00.00";
    int m_versionNumber = 0;
    std::string m_programFolder;
    std::string m_programDir;
    std::string m_exeName;
    std::string m_modulePath;
    TokenArray m_tokens;
    std::string m_separator;
};

class XQELWinApp_KZV : public XWinApp_KZV {
public:
    XQELWinApp_KZV();

    // The switch walk over the tokens; the one-instance guard is the caller's
    // (it needs the event loop). 1 when the start may go on.
    virtual int InitInstance();

    int IsDownloadEnabledFlag() const { return m_downloadEnabled; }
    int IsDoNotEraseFlag() const { return m_doNotErase; }
    int IsControlFlag() const { return m_control; }
    const std::string& VersionSwitchText() const { return m_versionSwitch; }
    int IsNewDriverFlag() const { return m_newDriver; }
    int WindowSizeValue() const { return m_windowSize; }
    int SingleInstanceCheck() const { return m_singleInstanceCheck; }

    static constexpr const char* kInstanceBaseName = pelmora::kDownloadInstanceKey;
    static constexpr const char* kAnotherInstanceText = "Sorry, another QEL-application is running.";
    // The name of a one-instance object: the base name and a suffix by scope,
    // as pelmora::InstanceName gives it to both programs.
    static std::string BuildInstanceName(std::string_view base, int scope);

private:
    std::string m_separatorText = "[#]";
    int m_downloadEnabled = 1;
    int m_control = 0;
    std::string m_versionSwitch;
    int m_doNotErase = 0;
    int m_singleInstanceCheck = 1;
    int m_newDriver = 0;
    int m_windowSize = 0;
};

}  // namespace qeldownload
