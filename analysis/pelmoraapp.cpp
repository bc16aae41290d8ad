#include "analysis/pelmoraapp.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QScreen>

#include <filesystem>
#include <system_error>
#include <vector>

#include "_common_code/database_prove/deleteddatabase.h"
#include "_common_code/database_prove/garvexexport.h"
#include "_common_code/database_recsetbase/rsnewrecset.h"
#include "_common_code/xwinapp/crashreport.h"
#include "_common_code/xwinapp/single_instance.h"
#include "analysis/core/testfilecommands.h"
#include "_common_code/gestione_drk/downloadedtests.h"
#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "_common_code/gestione_sensorinew/qelgestionesensorinew.h"
#include "_common_code/gestione_utilita/qelgestioneutility.h"
#include "analysis/core/pelmoraappcontext.h"
#include "analysis/core/qelutilityruninfo.h"
#include "_common_code/database_prove/savecheck.h"
#include "analysis/core/testfilemessage.h"
#include "analysis/mainframe.h"
#include "platform/notifier.h"
#include "platform/program_folder.h"
#include "platform/settings_writes.h"
#include "platform/text_codec.h"

namespace fs = std::filesystem;

namespace {

CPelmoraApp* g_app = nullptr;

constexpr const char* kClosesText = "\n\nDragPelmora cannot run without it and closes now.";

// Why a listed test file was not registered when its write permission
// cannot be given back (a file of another user, a disk mounted read-only).
constexpr const char* kNotMadeWritableText =
    "it cannot be made writable (it is another user's file, or its disk takes no changes)";
// What to do about listed entries that named no test file the start could register.
constexpr const char* kListedNotRegisteredAdvice =
    "\nWhat to do: put each test file you want in the DATA folder (or bring its folder back), then register it "
    "with \"Import test file\".";

CPelmoraApp::PageSetupDialog& PageSetupOverride()
{
    static CPelmoraApp::PageSetupDialog dialog;
    return dialog;
}

// Qt's page setup serves a PDF printer (the one a desktop without printers
// gives) as fully as a printer of the system: paper, orientation and margins.
// Yet each time it opens on one it warns that it cannot be used on such
// printers. While it is open, that one note is kept off the program's
// output; every other message goes on as before.
QtMessageHandler g_outerHandler = nullptr;

void DropPageSetupPrinterNote(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtWarningMsg && text == QLatin1String("QPageSetupDialog: Cannot be used on non-native printers"))
        return;
    if (g_outerHandler)
        g_outerHandler(type, context, text);
}

class PageSetupPrinterNoteDropped {
public:
    PageSetupPrinterNoteDropped() { g_outerHandler = qInstallMessageHandler(DropPageSetupPrinterNote); }
    ~PageSetupPrinterNoteDropped() { qInstallMessageHandler(g_outerHandler); }
    PageSetupPrinterNoteDropped(const PageSetupPrinterNoteDropped&) = delete;
    PageSetupPrinterNoteDropped& operator=(const PageSetupPrinterNoteDropped&) = delete;
};

}  // namespace

// The icons live in this library: make them known to whoever links it.
static void InitAnalysisResources() { Q_INIT_RESOURCE(analysis); }

CPelmoraApp* PelmoraApp() { return g_app; }

CPelmoraApp::CPelmoraApp()
    : CXWinApp(kAppName, kReleaseText, kBuildText, CPelmoraSettings::kMainIniName, "_Error.loe", "_Error.dmp", true,
               kMutexBase)
{
    InitAnalysisResources();
    m_pSensorManager = std::make_unique<CQELGestioneSensori>(&m_dbConf);
    if (!g_app)
        g_app = this;
}

CPelmoraApp::~CPelmoraApp()
{
    m_mainFrame.reset();
    if (g_app == this) {
        SetPelmoraAppContext({});
        g_app = nullptr;
        // Said at start for the whole run: the windows' last writes above are
        // not told again.
        pelmora::SetChangesNotSavedReason({});
    }
    m_pSensorManager.reset();
}

void CPelmoraApp::PublishContext()
{
    CPelmoraAppContext context;
    context.testDatabase = &m_dbProve;
    context.configDatabase = &m_dbConf;
    context.settings = &m_settings;
    context.drkOpenOptions = m_drkOpenOptions;
    SetPelmoraAppContext(context);
}

int CPelmoraApp::InitInstance()
{
    QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst();
    return InitInstance(arguments);
}

bool CPelmoraApp::ParsePlacement(const QStringList& arguments, int& width, int& height)
{
    static const QRegularExpression form(QStringLiteral("%1_(-?\\d+)_(-?\\d+)").arg(QLatin1String(kPlacementKeyword)));
    const QRegularExpressionMatch match = form.match(arguments.join(u' '));
    if (!match.hasMatch())
        return false;
    bool okWidth = false, okHeight = false;
    width = match.captured(1).toInt(&okWidth);
    height = match.captured(2).toInt(&okHeight);
    return okWidth && okHeight && width > 0 && height > 0;
}

int CPelmoraApp::InitInstance(const QStringList& arguments)
{
    if (!CXWinApp::InitInstance())
        return 0;
    // What the start writes of its own accord and cannot is told when it ends,
    // and only when the check of the folder below had nothing to say.
    const pelmora::SettingsSaveAction startWrites(pelmora::SettingsSaveAction::kProgramOwn);
    // Before anything else: a fault at any moment of the start, also while it
    // asks about the last crash, leaves its report.
    if (m_crashReport)
        StartCrashReport();
    // A later start asks this one to come forward: what it may have handed
    // over meanwhile is opened then, even when this program was already active.
    // Opened after the request has been read, not inside it: a long reading
    // runs the event loop, which would end the request's connection under it.
    if (pelmora::SingleInstance* instance = GetSingleInstance())
        QObject::connect(
            instance, &pelmora::SingleInstance::activationRequested, instance,
            [this] {
                if (m_mainFrame)
                    m_mainFrame->OpenHandedOverTests();
            },
            Qt::QueuedConnection);
    CheckFoldersAndDefaults();
    if (m_crashReport)
        OfferLastCrashReport();
    m_settings.ReadVehicleType();

    // A test database that a start opened before and that is gone now: the
    // open below makes a new, empty one, and the start says so.
    const std::string databaseFolder = CQELGestioneUtility::GetDatabaseFolder();
    const fs::path databaseFile = CQELGestioneDBProvePelmora::DatabaseFile(databaseFolder);
    const bool databaseGone = deleted_database::IsGone(pelmora::ProgramFolder(), databaseFile);
    // Looked at before the new one is made there.
    const deleted_database::GonePlace gonePlace =
        databaseGone ? deleted_database::LookWhereItLay(databaseFile) : deleted_database::GonePlace{};
    // One that cannot be looked at may still be there: it is neither told as
    // gone nor replaced by a new one.
    if (const int unreachable = deleted_database::UnreachableError(databaseFile); unreachable != 0) {
        pelmora::ShowMessage(deleted_database::UnreachableText(databaseFile, unreachable, true) + kClosesText,
                             pelmora::MessageIcon::Error);
        m_startFailed = true;
        return 0;
    }

    // Without its databases the program cannot run: the box says so before it closes.
    std::string error;
    if (!m_dbProve.OpenTestDB(databaseFolder, error)) {
        pelmora::ShowMessage(error + kClosesText, pelmora::MessageIcon::Error);
        m_startFailed = true;
        return 0;
    }
    if (!m_dbConf.OpenConfigDB(CQELGestioneUtility::GetDatabaseFolderSlash(), &error)) {
        pelmora::ShowMessage(error + kClosesText, pelmora::MessageIcon::Error);
        m_startFailed = true;
        return 0;
    }
    m_displayUnits[0] = m_displayUnits[1] = m_displayUnits[2] = 1;

    m_settings.ReadGeneralSettings();
    m_settings.LoadDefaultColorsNew();
    m_settings.ReadAutoscaleIni();
    m_settings.ReadRunLength();
    PublishContext();
    // Said once here; every failed save later repeats the reason.
    pelmora::ForgetDatabaseCausesTold();
    const tagSAVE_CHECK saving = CheckChangesCanBeSaved(pelmora::ProgramFolder(), m_dbProve);
    pelmora::SetChangesNotSavedReason(saving.reason);
    if (!saving.reason.empty()) {
        // Said by this message: a window that cannot read a missing table
        // does not say it again.
        for (const std::string& table : saving.missingTables)
            pelmora::NoteDatabaseCauseTold("no such table: " + table);
        pelmora::ShowMessage(ChangesNotSavedMessage(saving), pelmora::MessageIcon::Warning);
    }
    if (databaseGone)
        pelmora::ShowMessage(
            deleted_database::GoneText(databaseFile, CQELGestioneUtility::GetDataFolder(), true, gonePlace),
            pelmora::MessageIcon::Warning);
    deleted_database::RememberOpened(pelmora::ProgramFolder());

    m_mainFrame = std::make_unique<CMainFrame>(this);
    if (!m_mainFrame->OnCreate()) {
        m_mainFrame.reset();
        m_startFailed = true;
        return 0;
    }
    SetMainWindow(m_mainFrame.get());
    m_mainFrame->setAcceptDrops(false);
    int width = 0, height = 0;
    if (arguments.join(u' ').contains(QLatin1String(kPlacementKeyword)) && ParsePlacement(arguments, width, height)) {
        // A placement the numbers cannot give leaves the window maximised.
        m_mainFrame->move(0, 0);
        m_mainFrame->resize(width, height);
        m_mainFrame->show();
    } else {
        // Without a window manager "maximised" means nothing: fill the screen.
        if (const QScreen* screen = m_mainFrame->screen())
            m_mainFrame->setGeometry(screen->availableGeometry());
        m_mainFrame->showMaximized();
    }
    m_mainFrame->update();

    // What a killed save of either program left behind is finished or cleared.
    const pelmora::TestTables tables = CTestFileCommands::Tables(m_dbProve);
    pelmora::FinishInterruptedSaves(&tables);

    // A first start killed in the middle of its list left the list taken
    // over: a later start finishes it, and only then drops a new list unread.
    if (IsFirstRun() || m_handOverList.AddListCutOff())
        RegisterListedTests();
    if (!IsFirstRun())
        m_handOverList.DeleteAddList();
    ImportSlipExports();

    m_mainFrame->OpenDocument();
    // The activation may have come while a box of the start was up, before
    // the document existed: the hand-over is read now, whatever came between.
    // A save of the download program still under way then is opened once it
    // has ended, without waiting for the next activation (which may have come
    // already, during the start).
    const bool downloadSaving = pelmora::SaveRunningElsewhere();
    m_mainFrame->OpenHandedOverTests();
    if (downloadSaving || pelmora::SaveRunningElsewhere())
        m_mainFrame->OpenHandedOverTestsAfterSave();
    return 1;
}

void CPelmoraApp::StartCrashReport()
{
    const std::string folder = pelmora::ProgramFolder().string();
    int counter = 0;
    ReadErrorNumber(counter);
    // Every run starts with the counter naming free files (below), so a report
    // found at it was written since the last offer. Without the counter's line
    // nothing tells an old report from a new one: none is offered again.
    m_lastCrashReport = IsErrorNumberStored() ? counter : -1;
    // A crash of this run never writes over what an earlier one left, nor
    // over the report the start is about to offer.
    m_crashReportNumber = pelmora::FreeCrashReportNumber(folder, counter, m_reportSuffix, m_dumpSuffix);
    if (!pelmora::InstallCrashReport(folder, m_crashReportNumber, m_appName, GetAppTitle(), m_reportSuffix,
                                     m_dumpSuffix))
        pelmora::Trace("StartCrashReport: handlers not installed\n");
    // The counter names this run's report before anything is asked, so that
    // the next start offers what a crash meanwhile wrote. A first start writes
    // its defaults into a new main INI file before the counter goes there.
    std::error_code ec;
    if (fs::is_regular_file(GetProfilePath(), ec))
        KeepCrashReportNumber();
}

void CPelmoraApp::KeepCrashReportNumber()
{
    int kept = 0;
    ReadErrorNumber(kept);
    if (kept != m_crashReportNumber || !IsErrorNumberStored())
        WriteErrorNumber(m_crashReportNumber);
}

void CPelmoraApp::OfferLastCrashReport()
{
    KeepCrashReportNumber();
    if (m_lastCrashReport >= 0)
        pelmora::OfferPendingCrashReport(pelmora::ProgramFolder().string(), m_lastCrashReport, m_appName,
                                         CTestFileCommands::kSupportMailbox, m_reportSuffix);
}

int CPelmoraApp::ExitInstance()
{
    // The crash report stays until the process ends: an exception that
    // escapes a destructor of the end (std::terminate) leaves its report too.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    m_dbProve.CloseTestDB();
    m_dbConf.CloseConfigDB();
    pelmora::ForgetDatabaseCausesTold();
    QGuiApplication::restoreOverrideCursor();
    return CXWinApp::ExitInstance();
}

int CPelmoraApp::CheckFoldersAndDefaults()
{
    const fs::path folder = pelmora::ProgramFolder();
    std::error_code ec;
    if (!fs::exists(folder / CPelmoraSettings::kMainIniName, ec)) {
        m_settings.WriteDefaultUnits();
        m_settings.WriteGeneralSettings();
        m_settings.WriteDefaultColorsNew();
    }
    CQELGestioneUtility::GetColorsPath();
    if (!fs::exists(CPelmoraSettings::ColorFilePath(), ec))
        m_settings.WriteDefaultColorsNew();
    if (!fs::exists(folder / CPelmoraSettings::kUnitsIniName, ec))
        m_settings.WriteDefaultUnits();
    if (!fs::exists(folder / CPelmoraSettings::kAutoscaleIniName, ec)) {
        const float minimum = 0.0f;
        const float maxima[4] = {10000.0f, 1500.0f, 10000.0f, 500.0f};
        for (int i = 0; i < 4; ++i)
            m_settings.SetAutoscale(i, &minimum, &maxima[i]);
        m_settings.WriteAutoscaleIni();
    }
    return 1;
}

void CPelmoraApp::RegisterListedTests()
{
    const std::string dataFolder = CQELGestioneUtility::GetDataFolder();
    std::vector<std::string> refused;
    // Entries that name no test file the start can register, each with why:
    // the list goes once read, so each is said here or never.
    std::vector<std::string> skipped;
    pelmora::RegistrationReport registration;
    // The list goes only once every entry is done: a start killed meanwhile
    // leaves it for the next start, which skips the tests already registered.
    // At the first start a list written beside a cut-off one is read too.
    using ListedEntry = CFileHandOverList::ListedEntry;
    m_handOverList.ReadAddList(kListedTestsProgressText, IsFirstRun(), [&](const ListedEntry& listed) {
        std::string why;
        const std::string path =
            CTestFileCommands::DataFolderFile(dataFolder, listed.path, "RegisterListedTests", &why);
        if (path.empty()) {
            // Named as the list names it, from the DATA folder when relative.
            const std::string given =
                listed.path.front() == '/'
                    ? listed.path
                    : CQELGestioneUtility::NormalPath((fs::path(dataFolder) / listed.path).string());
            skipped.push_back("'" + given + "': " + (listed.flaw.empty() ? why : listed.flaw));
            return true;
        }
        if (!CQELGestioneUtility::ClearFileAttributes(path)) {
            // The file stays as it is; it is not registered, so nothing
            // relies on being able to write it later.
            pelmora::Trace("RegisterListedTests: attributes not reset, skipped: " + path + "\n");
            skipped.push_back("'" + path + "': " + kNotMadeWritableText);
            return true;
        }
        if (!m_dbProve.m_pRsProve)
            return false;

        std::string failed;
        const bool known = CTestFileCommands::FindByFile(*m_dbProve.m_pRsProve, path, failed);
        if (!failed.empty()) {
            registration.Add(path, std::move(failed), {});
            return true;
        }
        if (known)
            return true;

        // A fresh working test for every entry: nothing of the previous one stays.
        auto test = std::make_unique<CQELGestioneDRKdragster>();
        test->CreateSensorManager(&m_dbConf);
        int err = 0;
        // The version first: the full open converts an older file and writes
        // it back, which a file that is refused must never see.
        const int version = CTestFileCommands::HeaderVersion(path, m_drkOpenOptions, err);
        if (version != 0 && version != CTestFileCommands::kRegisteredVersion) {
            refused.push_back(CTestFileCommands::VersionRefusedText(path, version));
            return true;
        }
        if (version == 0 || !test->OpenDRKFile(path.c_str(), 1, &err, m_drkOpenOptions)) {
            ShowTestFileMessage(*test, err, path, "opened", pelmora::MessageIcon::Warning);
            return true;
        }

        CRSDbProve::tagPROVA_DB added;
        std::string failure;
        failed = pelmora::UpdateFailure(
            &m_dbProve,
            [&] {
                // Looked up again under the write lock, with the add: a
                // registration of the other program at this moment finds this
                // row, or this one finds its.
                pelmora::WriteTransaction transaction(m_dbProve);
                if (!pelmora::IsRegistered(*m_dbProve.m_pRsProve, path)) {
                    failure = pelmora::FillRowFromTest(*test, CTestFileCommands::Tables(m_dbProve), added);
                    added.SetFile(path);  // as the lookup above names the file: as it lies on disk
                    added.IS_IMPORTATO = 1;
                    if (pelmora::AddTestRow(*m_dbProve.m_pRsProve, added) != kRsDone)
                        return false;
                }
                transaction.Commit();
                return true;
            },
            pelmora::kRowNotTakenText);
        registration.Add(path, std::move(failed), std::move(failure));
        return true;
    });
    registration.Tell("test files");
    if (m_dbProve.m_pRsProve)
        m_dbProve.m_pRsProve->TellRowsLeftAside();
    // One box for every entry not registered, whatever the cause.
    if (!skipped.empty())
        refused.insert(refused.end(), skipped.begin(), skipped.end());
    if (!refused.empty())
        pelmora::ShowMessage("These test files were not registered:" + pelmora::NamedList(refused) +
                                 (skipped.empty() ? "" : kListedNotRegisteredAdvice),
                             pelmora::MessageIcon::Warning);
}

int CPelmoraApp::ImportSlipExports()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    auto test = std::make_unique<CQELGestioneDRKdragster>();
    test->CreateSensorManager(&m_dbConf);
    const int applied = ApplySlipExportFiles<CQELUtilityRunInfo>(
        m_dbProve, pelmora::ProgramFolder(), *test, m_drkOpenOptions,
        [](const std::string& text) { pelmora::ShowMessage(pelmora::Cp1252ToUtf8(text), pelmora::MessageIcon::Warning); });
    QGuiApplication::restoreOverrideCursor();
    return applied;
}

QPrinter& CPelmoraApp::Printer()
{
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *m_printer;
}

void CPelmoraApp::SetPageSetupDialog(PageSetupDialog dialog) { PageSetupOverride() = std::move(dialog); }

void CPelmoraApp::OnFilePrintSetup(QWidget* parent)
{
    if (PageSetupOverride()) {
        PageSetupOverride()(parent, Printer());
        return;
    }
    const PageSetupPrinterNoteDropped quiet;
    QPageSetupDialog dialog(&Printer(), parent);
    dialog.exec();
}
