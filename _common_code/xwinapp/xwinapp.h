#pragma once
// Application base shared by the programs of the family: one running instance
// per user (a later start hands over to the first and ends), the main INI file
// in the program folder, the first-run flag, the window title, the About box
// and the numbered crash counter.
//
// The object is plain: the program creates its QApplication first and then
// calls InitInstance; the base needs the event loop only for the hand-over.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>



class CXExceptionHandler;

namespace pelmora {
class SingleInstance;
}

class CXWinApp {
public:
    CXWinApp(std::string appName, std::string releaseText, std::string buildText, std::string iniFileName,
             std::string reportSuffix, std::string dumpSuffix, bool singleInstance, std::string mutexBaseName);
    virtual ~CXWinApp();
    CXWinApp(const CXWinApp&) = delete;
    CXWinApp& operator=(const CXWinApp&) = delete;

    // TRUE when the program may go on starting; FALSE ends it (another
    // instance of this user runs and was asked to come forward).
    virtual int InitInstance();
    virtual int ExitInstance();

    // Application name directly followed by the release text.
    virtual std::string GetAppTitle() const { return m_appName + m_releaseText; }
    void OnAppAbout(QWidget* parent = nullptr);

    // Name of the single-instance object; kinds 0..3 as pelmora::InstanceName,
    // which the download program uses too.
    static std::string BuildInstanceName(const std::string& base, int kind);

    // The main window that a later start brings forward.
    void SetMainWindow(QWidget* window) { m_mainWindow = window; }
    QWidget* GetMainWindow() const { return m_mainWindow; }
    // Brings the main window to the front, restoring it when minimised.
    void ActivateMainWindow();
    // Asks the running download program, or the third program of the
    // family, of this user to come forward; true when one answered.
    static bool ActivateDownloadInstance();
    static bool ActivateThirdInstance();
    // How long a running program has to answer.
    static constexpr int kInstanceAnswerMs = 200;

    // 0 the browser was started, 1 none is known, 2 it failed to start.
    int OpenUrlInBrowser(const std::string& address);
    // Opens the address in the browser; a failure is told in a message that
    // names the address to visit by hand. True when the browser was started.
    bool OpenWebSite(const std::string& address);

    // How many pages the print preview shows side by side: 2, or else 1.
    // Read at the start from "Settings" / "PreviewPages" of the main INI
    // file; a count the user changed is written back there at the end.
    int GetPreviewPages() const { return m_previewPages == 2 ? 2 : 1; }
    void SetPreviewPages(int pages);

    // Crash counter ("Bug_Trace" / "ErrorNumber" of the main INI file).
    int ReadErrorNumber(int& number) const;
    int WriteErrorNumber(int number) const;
    // Whether the main INI file holds the counter at all: without it there
    // is no telling which reports came after the last offer.
    bool IsErrorNumberStored() const;
    // Writes the report and the dump of `e` at the counter's number, moves
    // the counter on and deletes `e`. A fault that cannot be continued from
    // is told in a message box and ends the program there.
    void WriteCrashReport(CXExceptionHandler* e);

    const std::string& GetAppName() const { return m_appName; }
    const std::string& GetReleaseText() const { return m_releaseText; }
    const std::string& GetBuildText() const { return m_buildText; }
    const std::string& GetIniFileName() const { return m_iniFileName; }
    // Program folder, "/" and the INI file name; empty until InitInstance.
    const std::string& GetIniFilePath() const { return m_iniFilePath; }
    int IsFirstRun() const { return m_firstRun; }
    pelmora::SingleInstance* GetSingleInstance() const { return m_instance.get(); }

    // The application object of the running program (the first one alive), or
    // null; other modules reach the profile and the main window through it.
    static CXWinApp* Current();
    // The profile file: the main INI file path once started, else the program
    // folder and the INI file name.
    std::string GetProfilePath() const;

    // The web-site host name (no scheme) used by the logo and the About box.
    static const char* WebSiteAddress();
    // The About box's credit text.
    static const char* CreditText();

    // Where URLs go; tests install their own. Returns true when opened.
    using UrlOpener = std::function<bool(const std::string& url)>;
    static void SetUrlOpener(UrlOpener opener);

protected:
    std::string m_appName;
    std::string m_releaseText;
    std::string m_buildText;
    std::string m_iniFileName;
    std::string m_reportSuffix;
    std::string m_dumpSuffix;
    bool m_singleInstance;
    std::string m_mutexBaseName;
    std::string m_iniFilePath;
    int m_firstRun = 1;

private:
    int m_previewPages = 0;
    bool m_previewPagesChanged = false;
    std::unique_ptr<pelmora::SingleInstance> m_instance;
    QPointer<QWidget> m_mainWindow;
};
