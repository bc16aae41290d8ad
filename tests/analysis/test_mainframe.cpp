#include <QApplication>
#include <QMdiArea>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QSignalSpy>
#include <QTabBar>
#include <QTimer>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <fstream>
#include <stdexcept>
#include <vector>

#include "_common_code/controlbar_view/controlbar_view.h"
#include "_common_code/gestione_drk/qelgestionefiledrk_io.h"
#include "_common_code/xwinapp/xapplication.h"
#include "_common_code/database_prove/qelgestionedbprovepelmora.h"
#include "analysis/core/pelmoraappcontext.h"
#include "analysis/core/qelutilityruninfo.h"
#include "analysis/mainframe.h"
#include "analysis/pelmoraapp.h"
#include "analysis/wndmdichild.h"
#include "_common_code/gestione_utilita/desktop_launcher.h"
#include "platform/atomic_file.h"
#include "platform/profile.h"
#include "platform/program_folder.h"
#include "platform/text_codec.h"
#include "tests/analysis/app_fixture.h"
#include "tests/support/event_turns.h"

namespace fs = std::filesystem;

namespace {

// A started program on an empty program folder.
class MainFrame : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        app_ = std::make_unique<CPelmoraApp>();
        ASSERT_EQ(app_->InitInstance(QStringList()), 1);
        frame_ = app_->GetMainFrame();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame_, eventturns::kBoundMs));
    }
    void TearDown() override
    {
        CMainFrame::SetPreferencesDialog({});
        app_->ExitInstance();
        app_.reset();
        AppFixture::TearDown();
    }

    std::unique_ptr<CPelmoraApp> app_;
    CMainFrame* frame_ = nullptr;
};

TEST_F(MainFrame, ClosingDuringPrintPreviewIsRefused)
{
    frame_->GetDocument()->m_printPreviewCount = 1;
    EXPECT_FALSE(frame_->close());
    ASSERT_EQ(messages_.Messages().size(), 1u);
    EXPECT_EQ(messages_.Messages()[0].text,
              "It's impossible to close the application while a view is print previewing.\n"
              "Please close the print preview and then close the application.");
    EXPECT_TRUE(frame_->isVisible());
    EXPECT_NE(frame_->GetDocument(), nullptr);

    frame_->GetDocument()->m_printPreviewCount = 0;
    EXPECT_TRUE(frame_->close());
    EXPECT_EQ(frame_->GetDocument(), nullptr);
    EXPECT_EQ(messages_.Messages().size(), 1u);
}

TEST_F(MainFrame, MissingDownloadProgramIsReported)
{
    frame_->SetDownloadProgram(Folder() / "nowhere" / "QelDownload");
    frame_->OnDownload();
    ASSERT_EQ(messages_.Messages().size(), 1u);
    EXPECT_EQ(messages_.Messages()[0].text, "Cannot find file QelDownload");
}

TEST_F(MainFrame, DownloadProgramGetsTheReleaseAsOneArgumentInTheProgramFolder)
{
    const fs::path program = Folder() / "fake_download";
    const fs::path out = Folder() / "arguments.txt";
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" \"$PWD\" > '" << out.string() << ".tmp'\nmv '"
                           << out.string() << ".tmp' '" << out.string() << "'\n";
    fs::permissions(program, fs::perms::owner_all);
    frame_->SetDownloadProgram(program);
    frame_->OnDownload();
    EXPECT_TRUE(messages_.Messages().empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(out); }, eventturns::kBoundMs));
    std::ifstream in(out);
    std::string count, argument, folder;
    std::getline(in, count);
    std::getline(in, argument);
    std::getline(in, folder);
    EXPECT_EQ(count, "1");
    EXPECT_EQ(argument, "-ver  -  Release 1.05.07 of Sep 09, 2010");
    EXPECT_EQ(fs::canonical(folder), fs::canonical(Folder()));
}

// A close that reaches the window while a long task runs is not lost: the
// document stays for the task, and the window closes once the task has ended.
TEST_F(MainFrame, ACloseDuringALongTaskClosesTheWindowWhenTheTaskEnds)
{
    {
        const pelmora::ProgressTask task("Registering the test files", 10);
        EXPECT_FALSE(frame_->close());
        // The window's timer runs during the task and must not close it.
        eventturns::TimerTurns turns(frame_, CMainFrame::kTimerMs);
        EXPECT_TRUE(turns.WaitFor(3));
        EXPECT_TRUE(frame_->isVisible());
        EXPECT_NE(frame_->GetDocument(), nullptr);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !frame_->isVisible(); }, eventturns::kBoundMs));
    EXPECT_EQ(frame_->GetDocument(), nullptr);
    // Closed for good: the timer brings no document back. The time is the
    // point: the closed window's timer has stopped, so there is no turn of it
    // to wait for, and a timer still running would have turned three times.
    QTest::qWait(3 * CMainFrame::kTimerMs);
    EXPECT_EQ(frame_->GetDocument(), nullptr);
}

// A changed test whose file cannot be written when the window (or the run
// manager's, which closes the document) closes: the user who keeps the
// changes keeps the program open with them; Yes closes and lets them go.
TEST_F(MainFrame, AClosingThatCannotSaveATestStaysOpenUnlessTheUserLetsTheChangesGo)
{
    const fs::path test = MakeTest("meet.drk");
    ASSERT_EQ(frame_->GetDocument()->LoadRun(test.string(), -1, 0), 1);
    // The racer's change: a run note.
    pelmora::CopyToField(frame_->GetDocument()->GetTest(0)->m_runInfo[0].NOTE_READINGS, "read after the run");
    QSignalSpy ending(frame_, &CMainFrame::programEnding);
    DrkOutputFile::SetWriteFailureHook([](std::uint64_t, std::size_t) { return true; });
    {
        pelmora::MessageCapture keep(pelmora::ResultNo);
        EXPECT_FALSE(frame_->close());
        EXPECT_TRUE(frame_->isVisible());
        CWndMDIChild* manager = frame_->FindFrame(-1);
        ASSERT_NE(manager, nullptr);
        EXPECT_FALSE(manager->close());
        ASSERT_EQ(keep.Messages().size(), 2u);
        EXPECT_NE(keep.Messages()[0].text.find(CPelmoraDoc::KeepChangesQuestion(true)), std::string::npos);
        EXPECT_NE(keep.Messages()[1].text.find(CPelmoraDoc::KeepChangesQuestion(false)), std::string::npos);
    }
    ASSERT_NE(frame_->GetDocument(), nullptr);
    EXPECT_EQ(frame_->GetDocument()->GetLoadedTestCount(), 1);
    EXPECT_EQ(frame_->GetDocument()->GetTest(0)->IsModified(), 1);
    EXPECT_EQ(ending.count(), 0);
    {
        pelmora::MessageCapture letGo(pelmora::ResultYes);
        EXPECT_TRUE(frame_->close());
        EXPECT_EQ(letGo.Messages().size(), 1u);  // asked once; nothing more is said of the test
    }
    DrkOutputFile::SetWriteFailureHook({});
    EXPECT_EQ(frame_->GetDocument(), nullptr);
    EXPECT_EQ(ending.count(), 1);
}

// Registers a test file of DATA with its runs 1 and 2 in the program's test
// database, as Import would; its rows do not hold its values yet.
void RegisterWithTwoRuns(const fs::path& file, int code)
{
    CQELGestioneDBProvePelmora& db = *PelmoraAppContext().testDatabase;
    db.ExecuteSQL("INSERT INTO TAB_PROVE (CODICE_PROVA, NOME_PROVA, NOME_FILE, PATH_FILE) VALUES (?, ?, ?, ?)",
                  {pelmora::SqlValue(static_cast<long long>(code)), pelmora::SqlValue(file.stem().string()),
                   pelmora::SqlValue(file.filename().string()),
                   pelmora::SqlValue(file.parent_path().generic_string() + "/")});
    for (long long run : {1, 2})
        db.ExecuteSQL("INSERT INTO TAB_RUN (CODICE_RUN, CODICE_PROVA, NUMERO_RUN, NOME_RUN, TIME_DIAL_IN) "
                      "VALUES (?, ?, ?, 'row', 0)",
                      {pelmora::SqlValue(code * 10 + run), pelmora::SqlValue(static_cast<long long>(code)),
                       pelmora::SqlValue(run)});
}

// Two registered tests are loaded when the test database's file is deleted;
// a run of one is changed after that. Exit tells the cause once, in one box
// for both tests, and says only of the changed one that the database keeps
// old values of its run.
TEST_F(MainFrame, AnExitWithTheTestDatabaseDeletedTellsTheCauseOnceForAllTests)
{
    const fs::path meet = MakeTest("meet.drk");
    const fs::path cup = MakeTest("cup.drk");
    RegisterWithTwoRuns(meet, 1);
    RegisterWithTwoRuns(cup, 2);
    CPelmoraDoc* doc = frame_->GetDocument();
    ASSERT_EQ(doc->LoadRun(meet.string(), -1, 0), 1);
    ASSERT_EQ(doc->LoadRun(cup.string(), -1, 0), 1);
    ASSERT_TRUE(fs::remove(Folder() / "DATABASE" / "DrkTest_DB_200run.db"));
    CQELUtilityRunInfo helper;
    helper.SetDocument(doc);
    EXPECT_EQ(helper.SetTimeDialIn(1, 0, 25000), CQELUtilityRunInfo::kSetRowFailed);

    pelmora::MessageCapture messages;
    EXPECT_TRUE(frame_->close());
    ASSERT_EQ(messages.Messages().size(), 1u);
    const std::string& told = messages.Messages()[0].text;
    EXPECT_EQ(told.rfind("The test files are saved, but the test database did not take the values of their runs:\n"
                         "- '" + meet.string() + "'\n"
                         "- '" + cup.string() + "': the database keeps old values of run 1\n\n",
                         0),
              0u)
        << told;
    const std::size_t gone = told.find("' is gone: it was deleted or moved");
    EXPECT_NE(gone, std::string::npos) << told;
    EXPECT_EQ(told.find("' is gone", gone + 1), std::string::npos) << told;
    EXPECT_EQ(frame_->GetDocument(), nullptr);
}

// Yes at Exit with a folder where a changed test's file was: the one box
// says which values the test database keeps, and they stay there.
TEST_F(MainFrame, AnExitThatLosesATestWhoseFileIsAFolderSaysWhichValuesTheDatabaseKeeps)
{
    const fs::path meet = MakeTest("meet.drk");
    RegisterWithTwoRuns(meet, 1);
    CPelmoraDoc* doc = frame_->GetDocument();
    ASSERT_EQ(doc->LoadRun(meet.string(), -1, 0), 1);
    CQELUtilityRunInfo helper;
    helper.SetDocument(doc);
    ASSERT_EQ(helper.SetTimeDialIn(0, 1, 25000), CQELUtilityRunInfo::kSetDone);
    fs::remove(meet);
    fs::create_directory(meet);

    pelmora::MessageCapture messages(pelmora::ResultYes);
    EXPECT_TRUE(frame_->close());
    ASSERT_EQ(messages.Messages().size(), 1u);
    const std::string& told = messages.Messages()[0].text;
    EXPECT_NE(told.find("Yes: DragPelmora closes now, and the test is lost; the test database keeps the values you "
                        "changed in run 2.\n"),
              std::string::npos)
        << told;
    const auto rows = PelmoraAppContext().testDatabase->Query(
        "SELECT TIME_DIAL_IN FROM TAB_RUN WHERE CODICE_PROVA = 1 ORDER BY NUMERO_RUN");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].at(0), pelmora::SqlValue(2500LL));
    fs::remove_all(meet);
}

// A load that tells the user something in a box (here: a test without a
// driveshaft channel) ends with the loaded run's time plot in front, as a load
// without a box does, whether the user answers at once or takes his time
// (the main window's timer runs meanwhile).
TEST_F(MainFrame, ALoadThatShowsABoxEndsWithTheTimePlotInFront)
{
    drktest::Test600 noShaft = drktest::GoodTest();
    for (drktest::Channel& channel : noShaft.channels)
        channel.type = 0;
    const fs::path path = MakeTest("no_shaft.drk", noShaft);

    for (const int answerAfterMs : {20, 700}) {
        SCOPED_TRACE(answerAfterMs);
        CWndMDIChild* manager = frame_->FindFrame(-1);
        ASSERT_NE(manager, nullptr);
        frame_->ActivateView(-1);
        manager->widget()->setFocus();
        int boxes = 0;
        pelmora::InstallMessageBoxHandler();
        QTimer answer;
        answer.setInterval(answerAfterMs);
        QObject::connect(&answer, &QTimer::timeout, [&boxes] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                ++boxes;
                box->accept();
            }
        });
        answer.start();
        ASSERT_EQ(frame_->GetDocument()->LoadRun(path.string(), -1, 0), 1);
        // The plot comes to the front once the box is answered; the
        // activation the box hands back arrives later still, so the
        // window's timer turns twice before the front is looked at.
        (void)QTest::qWaitFor([&] { return boxes == 1 && frame_->ActiveChildKind() == kFrameTimePlot; },
                              eventturns::kBoundMs);
        EXPECT_TRUE(eventturns::TimerTurns(frame_, CMainFrame::kTimerMs).WaitFor(2));
        answer.stop();
        pelmora::SetMessageHandler({});
        EXPECT_EQ(boxes, 1);
        EXPECT_EQ(frame_->ActiveChildKind(), kFrameTimePlot);
        EXPECT_EQ(frame_->FrameCount(kFrameTimePlot), 1);
        frame_->GetDocument()->UnloadRun(0, -1);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return frame_->FindFrame(kFrameTimePlot) == nullptr; }, eventturns::kBoundMs));
    }
}

TEST_F(MainFrame, ClosedRunManagerComesBackWithinTheTimer)
{
    CWndMDIChild* manager = frame_->FindFrame(-1);
    ASSERT_NE(manager, nullptr);
    manager->close();
    EXPECT_EQ(frame_->GetDocument(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame_->GetDocument() && frame_->FindFrame(-1); }, eventturns::kBoundMs));
    EXPECT_EQ(frame_->FrameCount(-1), 1);
}

TEST_F(MainFrame, WorkspaceTabsFollowTheFramesAndToolbarsTheActiveKind)
{
    bool existed = true;
    ASSERT_TRUE(frame_->OpenView(3, &existed));
    EXPECT_FALSE(existed);
    EXPECT_EQ(frame_->ActiveChildKind(), 3);
    EXPECT_TRUE(frame_->RunLoadedToolBar()->isVisible());
    EXPECT_FALSE(frame_->RunManagerToolBar()->isVisible());
    ASSERT_TRUE(frame_->OpenView(0, &existed));
    EXPECT_TRUE(frame_->TimePlotToolBar()->isVisible());
    EXPECT_FALSE(frame_->RunLoadedToolBar()->isVisible());
    EXPECT_TRUE(frame_->FileToolBar()->isVisible());
    ASSERT_EQ(frame_->WorkspaceTabs()->count(), 3);
    EXPECT_EQ(frame_->WorkspaceTabs()->tabText(2), QStringLiteral("Time plot"));
    EXPECT_EQ(frame_->WorkspaceTabs()->currentIndex(), 2);

    frame_->WorkspaceTabs()->setCurrentIndex(0);
    EXPECT_EQ(frame_->ActiveChildKind(), -1);
    EXPECT_TRUE(frame_->RunManagerToolBar()->isVisible());
    EXPECT_FALSE(frame_->TimePlotToolBar()->isVisible());

    frame_->CloseView(3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame_->WorkspaceTabs()->count() == 2; }, eventturns::kBoundMs));
    EXPECT_TRUE(frame_->OpenView(0, &existed));
    EXPECT_TRUE(existed);
}

TEST_F(MainFrame, PreferencesRestartMessageOnlyForANewVehicle)
{
    int vehicle = 1;
    std::string name = "Team Blue";
    CMainFrame::SetPreferencesDialog([&](QWidget*, tagPREFERENCES& values) {
        values.vehicleType = vehicle;
        values.teamName = name;
        return true;
    });
    frame_->UpdateCommandStates();
    EXPECT_TRUE(frame_->Action(32815)->isEnabled());
    frame_->OnPreferences();
    ASSERT_EQ(messages_.Messages().size(), 1u);
    EXPECT_EQ(messages_.Messages()[0].text,
              "New vehicle settings will not be available until the software is restarted.");
    int stored = -1;
    app_->Settings().GetVehicleType(stored);
    EXPECT_EQ(stored, 0);  // in use from the next start

    // Same vehicle as stored in the file, only the team's name changes.
    CMainFrame::SetPreferencesDialog([&](QWidget*, tagPREFERENCES& values) {
        values.teamName = "Team Red";
        return true;
    });
    frame_->OnPreferences();
    EXPECT_EQ(messages_.Messages().size(), 1u);
    std::string team;
    app_->Settings().GetTeamName(team);
    EXPECT_EQ(team, "Team Red");
}

// The program folder's disk is full for the main settings file: the OK of the
// preferences says once why nothing was kept on disk, the program keeps the
// values until it ends, and no restart is promised for a vehicle not stored.
TEST_F(MainFrame, PreferencesOnAFullDiskSayWhyTheNameWasNotKeptAndKeepItForTheRun)
{
    const fs::path ini = Folder() / "DragPelmoraMain.ini";
    pelmora::AtomicFile::SetFailureHook([&](const fs::path& target) { return target == ini; });
    const std::size_t before = messages_.Messages().size();
    std::vector<tagPREFERENCES> shown;
    CMainFrame::SetPreferencesDialog([&](QWidget*, tagPREFERENCES& values) {
        shown.push_back(values);
        if (shown.size() > 1)
            return false;
        values.vehicleType = 2;
        values.runLength = 1;
        values.teamName = "Full Disk Racing";
        values.teamInfo = "Pit 4";
        return true;
    });
    frame_->OnPreferences();
    ASSERT_EQ(messages_.Messages().size(), before + 1);
    EXPECT_EQ(messages_.Messages().back().text,
              "Preferences: the settings file '" + ini.string() +
                  "' cannot be saved: there is no space left on the disk.\nFree some space on that disk, then open "
                  "Preferences and press OK again.\nThe program keeps these settings only until it ends.");
    EXPECT_EQ(messages_.Messages().back().icon, pelmora::MessageIcon::Warning);
    {
        std::ifstream in(ini, std::ios::binary);
        const std::string onDisk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(onDisk.find("Full Disk Racing"), std::string::npos);
    }

    // Opened again, the preferences show what the user typed.
    frame_->OnPreferences();
    pelmora::AtomicFile::SetFailureHook({});
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].teamName, "Full Disk Racing");
    EXPECT_EQ(shown[1].teamInfo, "Pit 4");
    EXPECT_EQ(shown[1].runLength, 1);
    EXPECT_EQ(messages_.Messages().size(), before + 1);  // cancelled: nothing more to say
}

// The main settings file's write throws at the preferences' OK (a failure of
// the system that comes as an exception): the box names the command, the
// file, the reason and what to do, as for a full disk, and the values are
// kept for the run.
TEST_F(MainFrame, PreferencesWhoseWriteThrowsNameTheCommandTheFileTheReasonAndWhatToDo)
{
    const fs::path ini = Folder() / "DragPelmoraMain.ini";
    pelmora::AtomicFile::SetFailureHook([&](const fs::path& target) -> bool {
        if (target == ini)
            throw std::runtime_error("rename refused by the test");
        return false;
    });
    std::vector<tagPREFERENCES> shown;
    CMainFrame::SetPreferencesDialog([&](QWidget*, tagPREFERENCES& values) {
        shown.push_back(values);
        values.teamName = "Thrown Racing";
        return shown.size() == 1;
    });
    const std::size_t before = messages_.Messages().size();
    frame_->OnPreferences();
    ASSERT_EQ(messages_.Messages().size(), before + 1);
    EXPECT_EQ(messages_.Messages().back().text,
              "Preferences: the settings file '" + ini.string() +
                  "' cannot be saved: the file could not be written: rename refused by the test.\nCheck the disk and "
                  "the folder, then open Preferences and press OK again.\nThe program keeps these settings only until "
                  "it ends.");
    frame_->OnPreferences();
    pelmora::AtomicFile::SetFailureHook({});
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].teamName, "Thrown Racing");
}

TEST_F(MainFrame, PanelSizesAreWrittenWhenTheDocumentCloses)
{
    ASSERT_TRUE(frame_->CloseDocument());
    const fs::path ini = Folder() / "DragPelmoraMain.ini";
    for (const char* section : {"DragPelmora.BarState_QELbar_59428", "DragPelmora.BarState_QELbar_59429"})
        EXPECT_EQ(pelmora::profile::GetKeys(ini, section).size(), 6u) << section;
    EXPECT_FALSE(frame_->PlotSettingsBar()->isVisible());
    EXPECT_FALSE(frame_->MeasureInfoBar()->isVisible());
}

// A fresh settings folder: plot settings docked under the workspace, measure
// information on its right. Where the user puts them is kept across a close
// and the next open of the document.
TEST_F(MainFrame, PanelsDockAtFirstAndKeepTheUsersPlacement)
{
    CControlBar_View* plot = frame_->PlotSettingsBar();
    CControlBar_View* info = frame_->MeasureInfoBar();
    frame_->TogglePlotSettingsBar();
    frame_->ShowMeasureInfoBar(true);
    QApplication::processEvents();
    EXPECT_FALSE(plot->isFloating());
    EXPECT_FALSE(info->isFloating());
    EXPECT_EQ(frame_->dockWidgetArea(plot), Qt::BottomDockWidgetArea);
    EXPECT_EQ(frame_->dockWidgetArea(info), Qt::RightDockWidgetArea);
    const QRect workspace(frame_->Workspace()->mapTo(frame_, QPoint(0, 0)), frame_->Workspace()->size());
    EXPECT_GE(plot->geometry().top(), workspace.bottom());
    EXPECT_GE(info->geometry().left(), workspace.right());

    // The user floats one and moves the other to the top.
    info->setFloating(true);
    info->move(frame_->geometry().topLeft() + QPoint(40, 60));
    const QPoint floatedAt = info->pos();
    frame_->addDockWidget(Qt::TopDockWidgetArea, plot);
    ASSERT_TRUE(frame_->CloseDocument());
    EXPECT_TRUE(frame_->VerifyDockState(CMainFrame::kBarStatePrefix));
    frame_->OpenDocument();
    ASSERT_NE(frame_->GetDocument(), nullptr);
    EXPECT_TRUE(info->isFloating());
    EXPECT_EQ(info->pos(), floatedAt);
    EXPECT_FALSE(plot->isFloating());
    EXPECT_EQ(frame_->dockWidgetArea(plot), Qt::TopDockWidgetArea);
}

TEST_F(MainFrame, DockStateNamingAnUnknownPanelIsRefused)
{
    const fs::path ini = Folder() / "DragPelmoraMain.ini";
    EXPECT_FALSE(frame_->VerifyDockState("Layout"));  // nothing saved under it
    pelmora::profile::WriteString(ini, "Layout", "Bar59428", "bottom");
    EXPECT_TRUE(frame_->VerifyDockState("Layout"));
    pelmora::profile::WriteString(ini, "Layout", "Bar60000", "right");
    EXPECT_FALSE(frame_->VerifyDockState("Layout"));
}

TEST_F(MainFrame, MenuBarRefreshSetsTheTitleAgain)
{
    const QString title = frame_->windowTitle();
    frame_->setWindowTitle(QStringLiteral("something else"));
    frame_->RefreshMenuBar();
    EXPECT_EQ(frame_->windowTitle(), title);
    // The maximised frame's name follows the application's title.
    EXPECT_TRUE(title.startsWith(QString::fromStdString(app_->GetAppTitle())));
}

TEST_F(MainFrame, ToolbarsAndMenusCarryTheirTexts)
{
    QStringList texts;
    for (QAction* action : frame_->FileToolBar()->actions())
        if (QWidget* w = frame_->FileToolBar()->widgetForAction(action))
            if (auto* button = qobject_cast<QToolButton*>(w))
                texts << button->text();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Print preview"), QStringLiteral("Print"),
                                  QStringLiteral("Preferences"), QStringLiteral("Download")}));
    EXPECT_EQ(frame_->Action(32842)->text(), QStringLiteral("Test file properties"));
    EXPECT_EQ(frame_->Action(32842)->iconText(), QStringLiteral("Properties"));
    frame_->UpdateCommandStates();
    EXPECT_FALSE(frame_->Action(32774)->isEnabled());  // nobody answers it
    EXPECT_TRUE(frame_->Action(32778)->isEnabled());
    EXPECT_TRUE(frame_->Action(32841)->isChecked());   // document open, nothing loaded
}

}  // namespace

namespace {

TEST_F(MainFrame, ActivationTellsTheViewsOnlyWhenBecomingActive)
{
    std::vector<int> hints;
    int marker = 0;
    const int id = frame_->GetDocument()->AddHintListener(&marker, [&](int hint, const void*) { hints.push_back(hint); });
    frame_->OnActivateApp(false);
    frame_->OnActivateApp(true);
    ASSERT_EQ(hints, std::vector<int>{50});

    // A view that fails on the hint does not bring the program down.
    frame_->GetDocument()->RemoveHintListener(id);
    frame_->GetDocument()->AddHintListener(&marker, [](int, const void*) { throw std::runtime_error("view failed"); });
    pelmora::TraceCapture traces;
    frame_->OnActivateApp(true);
    ASSERT_FALSE(traces.Lines().empty());
    EXPECT_EQ(traces.Lines().back(), "OnActivateApp\n");
}

// A load may show a box, and the program may be activated again while it is
// up: that reading follows the running one instead of nesting in it, so no
// entry is read twice.
TEST_F(MainFrame, AReadingAskedForWhileOneRunsFollowsIt)
{
    std::vector<std::string> events;
    int depth = 0, marker = 0;
    frame_->GetDocument()->AddHintListener(&marker, [&](int hint, const void*) {
        if (hint != 50)
            return;
        events.push_back("begin " + std::to_string(++depth));
        if (events.size() == 1) {
            frame_->OnActivateApp(true);
            frame_->OpenHandedOverTests();
        }
        events.push_back("end " + std::to_string(depth--));
    });
    frame_->OpenHandedOverTests();
    EXPECT_EQ(events, (std::vector<std::string>{"begin 1", "end 1", "begin 1", "end 1"}));
}

}  // namespace

namespace {

// The manual's item names its key once: the menu adds the shortcut itself.
TEST_F(MainFrame, ManualItemShowsItsKeyOnce)
{
    QAction* manual = frame_->Action(32789);
    ASSERT_NE(manual, nullptr);
    EXPECT_EQ(manual->shortcut(), QKeySequence(Qt::Key_F1));
    const QString shown = manual->text() + QLatin1Char('\t') + manual->shortcut().toString(QKeySequence::NativeText);
    EXPECT_EQ(shown.count(QStringLiteral("F1")), 1) << shown.toStdString();
    EXPECT_TRUE(manual->text().startsWith(QStringLiteral("Jx-660 Manual")));
}

}  // namespace

namespace {

QStringList MenuTexts(const QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            texts << action->text();
    return texts;
}

// The arrows of the "Time Plot" toolbar show their menu under the button: the
// seven window lengths for both zoom buttons, the three graph types for
// "Graph type"; buttons without an arrow have no menu.
TEST_F(MainFrame, ToolbarArrowsShowTheirMenuUnderTheButton)
{
    frame_->resize(1600, 1000);
    frame_->ShowTimePlotToolBar(true);
    QToolBar* bar = frame_->findChild<QToolBar*>(QStringLiteral("TimePlotToolBar"));
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bar, eventturns::kBoundMs));
    QApplication::processEvents();
    const QStringList windows{"2 seconds window", "4 seconds window",  "6 seconds window", "8 seconds window",
                              "10 seconds window", "14 seconds window", "20 seconds window"};
    struct Case {
        int id;
        QStringList menu;
    } cases[] = {{32839, windows}, {32840, windows}, {32866, {"Overlapped", "Mixed", "Tiled"}}, {32874, {}},
                 {32773, {}}};
    for (const Case& c : cases) {
        auto* button = bar->findChild<QToolButton*>(QStringLiteral("button%1").arg(c.id));
        ASSERT_NE(button, nullptr) << c.id;
        frame_->OnToolbarDropDown(c.id);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (c.menu.isEmpty()) {
            EXPECT_EQ(menu, nullptr) << c.id;
            EXPECT_EQ(button->popupMode(), QToolButton::DelayedPopup) << c.id;  // no arrow
            continue;
        }
        ASSERT_NE(menu, nullptr) << c.id;
        EXPECT_EQ(MenuTexts(menu), c.menu) << c.id;
        // Left-aligned with the button, unless the screen ends first.
        const int screenRight = button->screen()->availableGeometry().right() + 1;
        EXPECT_EQ(menu->geometry().left(), std::min(button->mapToGlobal(QPoint(0, 0)).x(), screenRight - menu->width()))
            << c.id;
        EXPECT_GT(menu->geometry().top(), button->mapToGlobal(QPoint(0, button->height() - 1)).y()) << c.id;
        menu->close();

        // A real press on the arrow of the button (enabled, as with a time
        // plot active) does the same.
        frame_->Action(c.id)->setEnabled(true);
        QTest::mousePress(button, Qt::LeftButton, {}, QPoint(button->width() - 3, button->height() / 2));
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr) << c.id;
        EXPECT_EQ(MenuTexts(menu), c.menu) << c.id;
        menu->close();
        // A press on the button itself runs its command.
        frame_->Action(c.id)->setEnabled(true);
        QSignalSpy ran(frame_->Action(c.id), &QAction::triggered);
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() / 3, button->height() / 2));
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << c.id;
        EXPECT_EQ(ran.count(), 1) << c.id;
    }
}

}  // namespace

namespace {

// "Contact us" opens the contact page in the browser, or says which file to
// open by hand: one text when there is no browser, another when the browser
// cannot open the page.
TEST_F(MainFrame, ContactUsTellsWhichFileToOpenWhenTheBrowserCannot)
{
    const std::string page = (pelmora::ProgramFolder() / "CONTACT_US" / "contact_us.htm").string();
    struct Case {
        const char* what;
        std::string browser;
        int openExit;
        std::string message;
    } cases[] = {
        {"opened", "browser.desktop", 0, ""},
        {"no browser", "", 0,
         "The desktop is unable to locate your default internet browser.\nPlease open file '" + page + "'"},
        {"browser fails", "browser.desktop", 4,
         "Your default internet browser is unable to open the 'contact us' file provided.\nPlease open file '" + page +
             "'"},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<std::string>> opened;
        pelmora::SetProgramLauncher([&](const std::vector<std::string>& argv, bool capture) {
            pelmora::LaunchResult r;
            r.started = true;
            r.exitCode = 0;
            if (argv[0] == "xdg-mime") {
                if (capture)
                    r.output = c.browser + "\n";
            } else {
                opened.push_back(argv);
                r.exitCode = c.openExit;
            }
            return r;
        });
        pelmora::MessageCapture messages;
        frame_->Action(32790)->trigger();
        pelmora::SetProgramLauncher({});
        if (c.message.empty()) {
            EXPECT_TRUE(messages.Messages().empty()) << c.what;
        } else {
            ASSERT_EQ(messages.Messages().size(), 1u) << c.what;
            EXPECT_EQ(messages.Messages()[0].text, c.message) << c.what;
            // A failure, told as one.
            EXPECT_EQ(messages.Messages()[0].icon, pelmora::MessageIcon::Warning) << c.what;
        }
        EXPECT_EQ(opened.size(), c.browser.empty() ? 0u : 1u) << c.what;
        // The page is there to open by hand.
        std::ifstream in(page);
        EXPECT_NE(std::string(std::istreambuf_iterator<char>(in), {}).find("<title>Contact us</title>"),
                  std::string::npos)
            << c.what;
    }
}

}  // namespace

