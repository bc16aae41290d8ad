#pragma once
// The analysis program's application object: it owns both database
// connections, the sensor manager of the views' unit texts, the hand-over
// lists, the settings and the main window, and runs the start-up (folders and
// default files, databases, settings, main window, first-start registration of
// listed tests, pending slip exports, the document) and the shut-down.
#include <QStringList>

#include <functional>
#include <memory>
#include <string>

#include "_common_code/database_prove/filehandoverlist.h"
#include "_common_code/database_prove/qelfwgestionedbconf.h"
#include "_common_code/database_prove/qelgestionedbprovepelmora.h"
#include "_common_code/xwinapp/xwinapp.h"
#include "analysis/core/pelmorasettings.h"

class CMainFrame;
class CQELGestioneSensori;
class QPrinter;
class QWidget;

class CPelmoraApp : public CXWinApp {
public:
    static constexpr const char* kAppName = "DragPelmora";
    static constexpr const char* kReleaseText = "  -  Release 1.05.07 of Sep 09, 2010";
    static constexpr const char* kBuildText = "  -  Release 1.05.07 build 100908";
    static constexpr const char* kMutexBase = "CPelmoraApp-{C48361DB-7447-4817-9752-E001E05FCC96}";
    // Keyword of the command line that places the main window.
    static constexpr const char* kPlacementKeyword = "DAZidaravo";

    CPelmoraApp();
    ~CPelmoraApp() override;

    // The start-up with the program's arguments (without the program name).
    int InitInstance() override;
    int InitInstance(const QStringList& arguments);
    // Closes the test database, then the configuration database.
    int ExitInstance() override;
    // Whether the start ended on a failure (a database that cannot be opened,
    // a main window that cannot be made), not on a handing over to the
    // instance already running.
    bool StartFailed() const { return m_startFailed; }

    int CheckFoldersAndDefaults();
    // First start: registers the tests listed in "FileToAdd.kjs" and deletes
    // the list (also at a later start, when a first start was cut off in the
    // middle of it), shown as a progress task.
    void RegisterListedTests();
    static constexpr const char* kListedTestsProgressText = "Registering the tests listed for the first start";
    // Applies the pending slip export files; the number applied.
    int ImportSlipExports();

    // The three test unit flags handed to every open of a test file.
    const unsigned char* GetDrkOpenOptions() const { return m_drkOpenOptions; }
    CPelmoraSettings& Settings() { return m_settings; }
    const CPelmoraSettings& Settings() const { return m_settings; }
    CMainFrame* GetMainFrame() const { return m_mainFrame.get(); }

    // The printer every print and preview starts from: "Printer setup" sets
    // its printer and page, the later prints use them.
    QPrinter& Printer();
    // "Printer setup": the page set-up dialog on that printer.
    void OnFilePrintSetup(QWidget* parent);
    // Tests put a dialog of their own in place (none: the page set-up dialog).
    using PageSetupDialog = std::function<void(QWidget* parent, QPrinter& printer)>;
    static void SetPageSetupDialog(PageSetupDialog dialog);

    // A fault of the running program leaves a numbered report in the program
    // folder, offered for sending at the next start. The program turns it on
    // before InitInstance; tests leave their own process alone. Once started,
    // it lasts until the process ends (pelmora::UninstallCrashReport).
    void EnableCrashReport() { m_crashReport = true; }
    // Installs the report for this run at the first number from the counter
    // whose files are free, and keeps that number as the counter.
    void StartCrashReport();
    // Offers the report of the last crash (at the counter the start found).
    void OfferLastCrashReport();

    // "DAZidaravo_<width>_<height>" anywhere in the arguments: true with the size.
    static bool ParsePlacement(const QStringList& arguments, int& width, int& height);

    CQELGestioneDBProvePelmora m_dbProve;
    CQELFWGestioneDBConf m_dbConf;
    std::unique_ptr<CQELGestioneSensori> m_pSensorManager;
    CFileHandOverList m_handOverList;
    // The run manager's view while it exists.
    QWidget* m_pRunManagerView = nullptr;
    // 1: mph and inches, degrees Fahrenheit, PSI; set at start-up.
    unsigned char m_displayUnits[3] = {0, 0, 0};

private:
    void PublishContext();

    void KeepCrashReportNumber();

    bool m_crashReport = false;
    int m_crashReportNumber = 0;  // where a crash of this run writes its report
    int m_lastCrashReport = -1;   // the report the start offers; -1: none
    bool m_startFailed = false;
    unsigned char m_drkOpenOptions[3] = {1, 1, 1};
    CPelmoraSettings m_settings;
    std::unique_ptr<CMainFrame> m_mainFrame;
    std::unique_ptr<QPrinter> m_printer;
};

// The running application object, or null.
CPelmoraApp* PelmoraApp();
