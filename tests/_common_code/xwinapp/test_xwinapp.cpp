#include "_common_code/xwinapp/xwinapp.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "_common_code/gestione_utilita/desktop_launcher.h"
#include "_common_code/xwinapp/dlg_aboutrt.h"
#include "_common_code/xwinapp/instance_keys.h"
#include "_common_code/xwinapp/single_instance.h"
#include "_common_code/xwinapp/crashreport.h"
#include "_common_code/xwinapp/xapplication.h"
#include "_common_code/xwinapp/xexceptionhandler.h"
#include "platform/notifier.h"
#include "platform/profile.h"
#include "platform/program_folder.h"
#include "tests/_common_code/xwinapp/built_fault.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/child_process.h"
#include "tests/support/event_turns.h"

using childprocess::StatusOfChild;
using pelmora::testing::ReadText;
using xwinapptest::BuiltFault;
using xwinapptest::MakeFault;

namespace {

// A program folder and a runtime folder of the test's own.
class XWinAppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pelmora::SetProgramFolderOverride(folder_.Path());
        oldRuntime_ = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
    }
    void TearDown() override
    {
        pelmora::SetProgramFolderOverride("");
        qputenv("XDG_RUNTIME_DIR", oldRuntime_);
        CXWinApp::SetUrlOpener({});
    }
    static CXWinApp MakeApp(const char* mutex = "Probe-{0000}")
    {
        return CXWinApp("DragPelmora", "  -  Release 1.05.07 of Sep 09, 2010", "  -  Release 1.05.07 build 100908",
                        "DragPelmoraMain.ini", "_Error.loe", "_Error.dmp", true, mutex);
    }
    std::filesystem::path Ini() const { return folder_.Path() / "DragPelmoraMain.ini"; }

    pelmora::testing::TempFolder folder_;
    QTemporaryDir runtime_;
    QByteArray oldRuntime_;
};

TEST_F(XWinAppTest, TitleIsTheNameDirectlyFollowedByTheRelease)
{
    CXWinApp app("DragPelmora", "  -  Release 1.05.07 of Sep 09, 2010", "b", "x.ini", "r", "d", false, "m");
    EXPECT_EQ(app.GetAppTitle(), "DragPelmora  -  Release 1.05.07 of Sep 09, 2010");
}

TEST_F(XWinAppTest, InstanceNameOfKindThreeCarriesDomainAndUser)
{
    const QByteArray old = qgetenv("USERDOMAIN");
    qunsetenv("USERDOMAIN");
    const std::string withoutDomain = CXWinApp::BuildInstanceName("Base", 3);
    EXPECT_EQ(withoutDomain.rfind("Base-%USERDOMAIN%-", 0), 0u) << withoutDomain;
    EXPECT_GT(withoutDomain.size(), std::string("Base-%USERDOMAIN%-").size());
    qputenv("USERDOMAIN", "WORKGROUP");
    EXPECT_EQ(CXWinApp::BuildInstanceName("Base", 3).rfind("Base-WORKGROUP-", 0), 0u);
    EXPECT_EQ(CXWinApp::BuildInstanceName("Base", 0), "Base");
    EXPECT_EQ(CXWinApp::BuildInstanceName("Base", 7), "Base");
    if (old.isNull())
        qunsetenv("USERDOMAIN");
    else
        qputenv("USERDOMAIN", old);
}

TEST_F(XWinAppTest, FirstRunFlagFollowsTheIniFile)
{
    {
        CXWinApp app = MakeApp();
        ASSERT_EQ(app.InitInstance(), 1);
        EXPECT_EQ(app.IsFirstRun(), 1);
        EXPECT_EQ(app.GetIniFilePath(), Ini().string());
    }
    std::ofstream(Ini()) << "[General]\r\n";
    CXWinApp again = MakeApp();
    ASSERT_EQ(again.InitInstance(), 1);
    EXPECT_EQ(again.IsFirstRun(), 0);
}

TEST_F(XWinAppTest, SecondStartEndsAndBringsTheFirstWindowForward)
{
    CXWinApp first = MakeApp();
    ASSERT_EQ(first.InitInstance(), 1);
    QWidget window;
    window.showMinimized();
    first.SetMainWindow(&window);
    QSignalSpy spy(first.GetSingleInstance(), &pelmora::SingleInstance::activationRequested);

    CXWinApp second = MakeApp();
    EXPECT_EQ(second.InitInstance(), 0);
    EXPECT_TRUE(second.GetIniFilePath().empty());  // stopped before anything else
    ASSERT_TRUE(spy.count() == 1 || spy.wait(eventturns::kBoundMs));
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());
}

// The download program and the third program of the family are asked to come
// forward through the channel each holds while it runs; none running: false.
TEST_F(XWinAppTest, OtherProgramsOfTheFamilyAreAskedToComeForward)
{
    struct Case {
        const char* key;
        bool (*activate)();
    };
    const Case cases[] = {{pelmora::kDownloadInstanceKey, &CXWinApp::ActivateDownloadInstance},
                          {pelmora::kThirdInstanceKey, &CXWinApp::ActivateThirdInstance}};
    for (const Case& c : cases) {
        EXPECT_FALSE(c.activate()) << c.key;
        {
            pelmora::SingleInstance running(QString::fromLatin1(c.key));
            ASSERT_TRUE(running.Acquire());
            QSignalSpy spy(&running, &pelmora::SingleInstance::activationRequested);
            EXPECT_TRUE(c.activate()) << c.key;
            ASSERT_TRUE(spy.count() == 1 || spy.wait(eventturns::kBoundMs)) << c.key;
            EXPECT_EQ(spy.at(0).at(0).toByteArray(), QByteArray("activate"));
        }
        EXPECT_FALSE(c.activate()) << c.key;  // it has ended
    }
    // Our own instance does not answer for the download program.
    CXWinApp own = MakeApp();
    ASSERT_EQ(own.InitInstance(), 1);
    EXPECT_FALSE(CXWinApp::ActivateDownloadInstance());
}

TEST_F(XWinAppTest, CrashCounterIsClampedAndWrapsWhenWritten)
{
    CXWinApp app = MakeApp();
    struct Case {
        const char* stored;
        int expected;
    } cases[] = {{"12000", 10000}, {"-5", 0}, {"12", 12}, {"abc", 0}};
    for (const Case& c : cases) {
        pelmora::profile::WriteString(Ini(), "Bug_Trace", "ErrorNumber", c.stored);
        int number = -1;
        EXPECT_EQ(app.ReadErrorNumber(number), 1);
        EXPECT_EQ(number, c.expected) << c.stored;
    }
    std::filesystem::remove(Ini());
    int missing = -1;
    app.ReadErrorNumber(missing);
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(app.WriteErrorNumber(10001), 1);
    EXPECT_EQ(pelmora::profile::GetString(Ini(), "Bug_Trace", "ErrorNumber", ""), "0");
    app.WriteErrorNumber(10000);
    EXPECT_EQ(pelmora::profile::GetString(Ini(), "Bug_Trace", "ErrorNumber", ""), "10000");
}

TEST_F(XWinAppTest, BrowserResultsOfTheWebSite)
{
    CXWinApp app = MakeApp();
    std::string opened;
    CXWinApp::SetUrlOpener([&](const std::string& url) {
        opened = url;
        return true;
    });
    EXPECT_EQ(app.OpenUrlInBrowser("www.example.org"), 0);
    EXPECT_EQ(opened, "http://www.example.org");
    CXWinApp::SetUrlOpener([](const std::string&) { return false; });
    EXPECT_EQ(app.OpenUrlInBrowser("www.example.org"), 2);
}

TEST_F(XWinAppTest, AboutBoxLinkWithoutABrowserSaysWhereToGo)
{
    CXWinApp app = MakeApp();
    std::vector<std::string> opened;
    bool browserWorks = true;
    CXWinApp::SetUrlOpener([&](const std::string& url) {
        opened.push_back(url);
        return browserWorks;
    });
    CDlg_AboutRT box("DragPelmora", "DragPelmora", "credit", "www.example.org");
    auto* link = box.findChild<QLabel*>(QString::number(CDlg_AboutRT::kLinkId));
    ASSERT_NE(link, nullptr);
    pelmora::MessageCapture messages;
    emit link->linkActivated(QStringLiteral("http://www.example.org"));
    EXPECT_EQ(opened, std::vector<std::string>{"http://www.example.org"});
    EXPECT_TRUE(messages.Messages().empty());
    browserWorks = false;
    emit link->linkActivated(QStringLiteral("http://www.example.org"));
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].text, "Your default internet browser is unable to open the QEL website.\n"
                                           "Please visit website 'www.example.org'");

    // The desktop itself: no browser set for web pages.
    CXWinApp::SetUrlOpener({});
    std::vector<std::vector<std::string>> launched;
    pelmora::SetProgramLauncher([&](const std::vector<std::string>& argv, bool) {
        launched.push_back(argv);
        pelmora::LaunchResult r;
        r.started = true;
        r.exitCode = 0;  // xdg-mime answers, with nothing
        return r;
    });
    emit link->linkActivated(QStringLiteral("http://www.example.org"));
    pelmora::SetProgramLauncher({});
    ASSERT_EQ(messages.Messages().size(), 2u);
    EXPECT_EQ(messages.Messages()[1].text,
              "The desktop is unable to locate your default internet browser.\nPlease visit website 'www.example.org'");
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0][0], "xdg-mime");
}

const char* const kTitle = "DragPelmora  -  Release 1.05.07 of Sep 09, 2010";

// A fault object that escapes a step of the program reaches the crash report:
// the report and the dump at the counter, the counter moved on, and a fault
// that can be continued from ends nothing and says nothing.
TEST_F(XWinAppTest, AContinuableFaultThatEscapesLeavesAReportAndTheProgramGoesOn)
{
    pelmora::profile::WriteString(Ini(), "Bug_Trace", "ErrorNumber", "12");
    CXWinApp app = MakeApp();
    const BuiltFault fault = MakeFault(SIGTRAP, TRAP_BRKPT);
    const CXExceptionHandler::FaultContext pair = fault.Pair();
    pelmora::MessageCapture messages;
    EXPECT_FALSE(CXApplication::RunOutsideLoop([&] { CXExceptionHandler::TranslateSE(SIGTRAP, &pair); }));
    EXPECT_TRUE(messages.Messages().empty()) << messages.Messages()[0].text;

    const std::filesystem::path report = folder_.Path() / "000012_Error.loe";
    const std::string text = ReadText(report);
    EXPECT_EQ(text.rfind(std::string(kTitle) + "\r\n\r\nSignal SIGTRAP (5) at address 0x00401000: the program reached "
                                               "a breakpoint.\r\n\r\nError occurred at ",
                         0),
              0u)
        << text.substr(0, 300);
    EXPECT_NE(text.find(".\r\n\r\nModule 1\r\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
    // A report like the ones a crash leaves: a later start can offer it.
    EXPECT_EQ(pelmora::ExaminePendingCrashReport(report.string(), "DragPelmora").state,
              pelmora::PendingCrashReport::State::Offerable);
    const std::string dump = ReadText(folder_.Path() / "000012_Error.dmp");
    EXPECT_EQ(dump.rfind(std::string(kTitle) + "\r\n\r\nSignal         : SIGTRAP (5)\r\n", 0), 0u) << dump.substr(0, 200);
    EXPECT_EQ(pelmora::profile::GetString(Ini(), "Bug_Trace", "ErrorNumber", ""), "13");
}

// A fault the processor raised: the report is written, the user is told and
// the program ends.
TEST_F(XWinAppTest, AFaultThatCannotContinueIsToldAndEndsTheProgram)
{
    pelmora::profile::WriteString(Ini(), "Bug_Trace", "ErrorNumber", "12");
    const std::filesystem::path told = folder_.Path() / "told.txt";
    const int status = StatusOfChild([&] {
        pelmora::SetMessageHandler([&](const pelmora::Message& m) {
            std::ofstream(told, std::ios::app) << m.text << "|" << static_cast<int>(m.buttons) << "\n";
            return int(pelmora::ResultOk);
        });
        CXWinApp app = MakeApp();
        const BuiltFault fault = MakeFault(SIGSEGV, SEGV_MAPERR);
        const CXExceptionHandler::FaultContext pair = fault.Pair();
        CXApplication::RunOutsideLoop([&] { CXExceptionHandler::TranslateSE(SIGSEGV, &pair); });
        ::_exit(7);  // the program went on
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), EXIT_FAILURE);
    EXPECT_EQ(ReadText(told), "An internal error occurred:\nDragPelmora will be terminated!|0\n");
    EXPECT_EQ(ReadText(folder_.Path() / "000012_Error.loe").rfind(std::string(kTitle) + "\r\n\r\nSignal SIGSEGV (11)", 0),
              0u);
    EXPECT_TRUE(std::filesystem::exists(folder_.Path() / "000012_Error.dmp"));
    EXPECT_EQ(pelmora::profile::GetString(Ini(), "Bug_Trace", "ErrorNumber", ""), "13");
}

// After a report of a fault the program went on from, a crash of the same run
// writes a report of its own at the next number.
TEST_F(XWinAppTest, ACrashAfterAReportedFaultDoesNotWriteOverItsReport)
{
    pelmora::profile::WriteString(Ini(), "Bug_Trace", "ErrorNumber", "12");
    const std::string folder = folder_.Path().string();
    const int status = StatusOfChild([&] {
        pelmora::MessageCapture messages;
        CXWinApp app = MakeApp();
        if (!pelmora::InstallCrashReport(folder, 12, "DragPelmora", kTitle))
            ::_exit(3);
        const BuiltFault fault = MakeFault(SIGTRAP, TRAP_BRKPT);
        const CXExceptionHandler::FaultContext pair = fault.Pair();
        try {
            CXExceptionHandler::TranslateSE(SIGTRAP, &pair);
        } catch (CXExceptionHandler* e) {
            app.WriteCrashReport(e);
        }
        ::kill(::getpid(), SIGABRT);
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    EXPECT_EQ(ReadText(folder_.Path() / "000012_Error.loe").rfind(std::string(kTitle) + "\r\n\r\nSignal SIGTRAP (5)", 0),
              0u);
    EXPECT_EQ(ReadText(folder_.Path() / "000013_Error.loe").rfind(std::string(kTitle) + "\r\n\r\nSignal SIGABRT (6)", 0),
              0u);
    EXPECT_EQ(pelmora::profile::GetString(Ini(), "Bug_Trace", "ErrorNumber", ""), "13");
}

}  // namespace
