// The program's windows reached through the main frame: the frames' views,
// the panels, the run dialogs, the manual and the crash report at start.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QDialog>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QLocalSocket>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <string>
#include <utility>
#include <vector>

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "_common_code/controlbar_view/controlbar_view.h"
#include "_common_code/database_prove/filehandoverlist.h"
#include "_common_code/gestione_drk/downloadedtests.h"
#include "_common_code/gestione_utilita/desktop_launcher.h"
#include "_common_code/xwinapp/crashreport.h"
#include "_common_code/xwinapp/single_instance.h"
#include "_common_code/xwinapp/xapplication.h"
#include "analysis/app_dialogs/dlg_preferences.h"
#include "analysis/app_dialogs/file_choosers.h"
#include "_common_code/database_prove/qelgestionedbprovepelmora.h"
#include "analysis/core/dbselection.h"
#include "analysis/core/pelmoraappcontext.h"
#include "analysis/core/pelmorasettings.h"
#include "analysis/core/unopenedtests.h"
#include "analysis/mainframe.h"
#include "analysis/pelmoraapp.h"
#include "analysis/pelmoraviews.h"
#include "analysis/run_manager/viewformprincipale.h"
#include "analysis/run_manager/xsupergridctrlcampcirc.h"
#include "analysis/run_report/dlg_custom_db_select.h"
#include "analysis/run_report/viewformprincipaleprove.h"
#include "_common_code/xtabctrl/xtabctrl.h"
#include "analysis/run_manager/xsupergridctrlproverun.h"
#include "analysis/time_plot/view_time.h"
#include "analysis/time_plot/xlistctrlmisure.h"
#include "analysis/time_plot/viewforminfo.h"
#include "analysis/time_plot/viewformsetplot.h"
#include "analysis/wndmdichild.h"
#include "platform/atomic_file.h"
#include "platform/number_text.h"
#include "platform/profile.h"
#include "platform/settings_writes.h"
#include "tests/_common_code/database_prove/refusing_database.h"
#include "tests/analysis/app_fixture.h"
#include "tests/analysis/core/run_manager_fixture.h"
#include "tests/support/bad_calls.h"
#include "tests/support/child_process.h"
#include "tests/support/event_turns.h"
#include "tests/support/pdf_tool.h"
#include "tests/support/print_dialog_answer.h"

namespace fs = std::filesystem;
using namespace pelmora_cmd;

namespace {

// Rejects the next modal dialog as soon as it is shown; tells its class.
void RejectNextDialog(QString* className)
{
    QTimer::singleShot(0, [className] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            *className = QString::fromLatin1(dialog->metaObject()->className());
            dialog->reject();
        } else {
            RejectNextDialog(className);
        }
    });
}

class ProgramViews : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        RegisterPelmoraViews();
        app_ = std::make_unique<CPelmoraApp>();
        ASSERT_EQ(app_->InitInstance(QStringList()), 1);
        frame_ = app_->GetMainFrame();
        ASSERT_NE(frame_->GetDocument(), nullptr);
    }
    void TearDown() override
    {
        SetPrintRunner({});
        CPelmoraApp::SetPageSetupDialog({});
        CMainFrame::SetManualFinder({});
        pelmora::SetProgramLauncher({});
        app_->ExitInstance();
        app_.reset();
        ForgetPelmoraViews();
        AppFixture::TearDown();
    }

    template <class View>
    View* ViewOf(int kind) const
    {
        CWndMDIChild* frame = frame_->FindFrame(kind);
        return frame ? dynamic_cast<View*>(frame->widget()) : nullptr;
    }

    void LoadTest()
    {
        const fs::path path = MakeTest("Event/run.drk");
        ASSERT_EQ(frame_->GetDocument()->LoadRun(path.string(), -1, 1), 1);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return frame_->FindFrame(0) && frame_->FindFrame(3); }, eventturns::kBoundMs));
    }

    // The program started again on a main INI file that keeps `pages` as the
    // preview's page count (nullptr: no such key), with a test loaded and the
    // time plot in front.
    void RestartWithPreviewPages(const char* pages)
    {
        app_->ExitInstance();
        app_.reset();
        const fs::path ini = CPelmoraSettings::MainIniPath();
        ASSERT_TRUE(pelmora::profile::WriteString(ini, "Settings", "PreviewPages", pages ? pages : "1"));
        if (!pages) {
            ASSERT_TRUE(pelmora::profile::DeleteKey(ini, "Settings", "PreviewPages"));
        }
        app_ = std::make_unique<CPelmoraApp>();
        ASSERT_EQ(app_->InitInstance(QStringList()), 1);
        frame_ = app_->GetMainFrame();
        LoadTest();
        frame_->ActivateView(kFrameTimePlot);
        frame_->UpdateCommandStates();
    }

    // Tests Event/<name> handed over at the start, every test listed; waits
    // for the time plot and the run report.
    void HandOverEventTests(const std::vector<std::string>& names)
    {
        std::string list = "[GENERAL]\r\nNFILES=" + std::to_string(names.size()) + "\r\n";
        for (std::size_t i = 0; i < names.size(); ++i) {
            MakeTest("Event/" + names[i]);
            const std::string n = pelmora::FormatC("%04d", static_cast<int>(i + 1));
            list += "PATH_" + n + "=Event/\r\nNAME_" + n + "=" + names[i] + "\r\n";
        }
        WriteText(Folder() / "FileToOpen.kjs", list);
        CDBSelection::SetChampionship(-2);
        CDBSelection::SetTrack(-2);
        CPelmoraDoc* doc = frame_->GetDocument();
        doc->NotifyViews(nullptr, HINT_APP_ACTIVATED);
        ASSERT_EQ(doc->GetLoadedTestCount(), static_cast<int>(names.size()));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return frame_->FindFrame(0) && frame_->FindFrame(3); }, eventturns::kBoundMs));
    }
    // The slot of the loaded test Event/<name>; -1 when it is not loaded.
    int SlotOfEventTest(const char* name) const
    {
        int slot = -1;
        frame_->GetDocument()->FindLoadedTestFile((Folder() / "DATA" / "Event" / name).string(), slot);
        return slot;
    }

    // A test loaded in the active program, the run manager brought forward
    // with its grid focused at once when asked, and then the time for the
    // new time plot's focus gone by (a coarse timer may be a little late).
    // Gives the run manager's grid.
    CXSuperGridCtrlProveRun* LoadAndWaitForThePlotsTurn(bool bringRunManagerForward)
    {
        frame_->show();
        frame_->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(frame_, eventturns::kBoundMs));
        LoadTest();
        QElapsedTimer sinceMade;
        sinceMade.start();
        auto* grid = frame_->findChild<CXSuperGridCtrlProveRun*>();
        if (grid != nullptr && bringRunManagerForward) {
            frame_->GetDocument()->NotifyViews(nullptr, HINT_SHOW_RUN_MANAGER);
            grid->setFocus(Qt::OtherFocusReason);
            EXPECT_TRUE(QTest::qWaitFor([&] { return grid->hasFocus(); }, eventturns::kBoundMs));
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return sinceMade.elapsed() > 2 * CView_Time::kFocusDelayMs; },
                                    eventturns::kBoundMs));
        EXPECT_TRUE(eventturns::PostedEventsDelivered());
        return grid;
    }

    std::unique_ptr<CPelmoraApp> app_;
    CMainFrame* frame_ = nullptr;
};

// A table the start names as missing is not named again by the windows that
// cannot read it: one box for the one cause.
TEST_F(ProgramViews, AMissingTableIsToldOnceAtTheStart)
{
    app_->ExitInstance();
    app_.reset();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((Folder() / "DATABASE" / "DrkTest_DB_200run.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE TAB_PISTE", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    const std::size_t before = messages_.Messages().size();
    app_ = std::make_unique<CPelmoraApp>();
    ASSERT_EQ(app_->InitInstance(QStringList()), 1);
    frame_ = app_->GetMainFrame();
    ASSERT_EQ(messages_.Messages().size(), before + 1) << messages_.Messages().back().text;
    const std::string& told = messages_.Messages().back().text;
    EXPECT_EQ(told.rfind("Changes cannot be saved: ", 0), 0u) << told;
    EXPECT_NE(told.find("has no table TAB_PISTE"), std::string::npos) << told;
    EXPECT_NE(ViewOf<CViewFormPrincipale>(-1), nullptr);
}

TEST_F(ProgramViews, EachKindOfFrameCarriesItsView)
{
    EXPECT_NE(ViewOf<CViewFormPrincipale>(-1), nullptr);
    EXPECT_EQ(app_->m_pRunManagerView, frame_->FindFrame(-1)->widget());
    LoadTest();
    auto* plot = ViewOf<CTimePlotFrameView>(0);
    auto* report = ViewOf<CRunReportFrameView>(3);
    ASSERT_NE(plot, nullptr);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(plot->View()->GetDocument(), frame_->GetDocument());
}

TEST_F(ProgramViews, CommandsOfTheActiveFrameGoToItsView)
{
    LoadTest();
    frame_->ActivateView(0);
    ASSERT_EQ(frame_->ActiveChildKind(), 0);
    frame_->UpdateCommandStates();
    CView_Time* view = ViewOf<CTimePlotFrameView>(0)->View();
    for (int id : {kUnload, kZoomIn, kWindow4, kOverlapped, kTiled, kChannels})
        EXPECT_EQ(frame_->Action(id)->isEnabled(), view->GetCommandState(id).enabled) << id;
    // Load belongs to the run manager: with the time plot active nobody answers it.
    EXPECT_FALSE(frame_->Action(kLoad)->isEnabled());

    // A command the view answers runs there: the graph type changes.
    frame_->Action(kTiled)->trigger();
    EXPECT_TRUE(view->GetCommandState(kTiled).checked);
    EXPECT_TRUE(frame_->Action(kTiled)->isChecked());
    frame_->Action(kOverlapped)->trigger();
    EXPECT_TRUE(view->GetCommandState(kOverlapped).checked);
}

// The window lengths show one style: a mark on the length in use and no box
// on the others, also on a length picked earlier.
TEST_F(ProgramViews, WindowLengthsMarkOnlyTheOneInUse)
{
    LoadTest();
    frame_->ActivateView(kFrameTimePlot);
    const int lengths[] = {kWindow2, kWindow4, kWindow6, kWindow8, kWindow10, kWindow14, kWindow20};
    for (const int picked : {kWindow4, kWindow14, kWindow2, kWindow4}) {
        frame_->Action(picked)->trigger();
        frame_->UpdateCommandStates();
        for (const int id : lengths) {
            const QAction* action = frame_->Action(id);
            EXPECT_EQ(action->isChecked(), id == picked) << picked << " " << id;
            EXPECT_EQ(action->isCheckable(), action->isChecked()) << picked << " " << id;
        }
    }
}

TEST_F(ProgramViews, RunReportPrintsAndHoldsTheCloseWhilePreviewing)
{
    LoadTest();
    frame_->ActivateView(3);
    frame_->UpdateCommandStates();
    ASSERT_TRUE(frame_->Action(kFilePrintPreview)->isEnabled());

    const QString pdf = QString::fromStdString((Folder() / "report.pdf").string());
    int previewCountWhilePainting = -1;
    bool previewAsked = false;
    SetPrintRunner([&](QWidget*, bool preview, QPrinter&, const std::function<void(QPrinter&)>& paint) {
        previewAsked = preview;
        previewCountWhilePainting = frame_->GetDocument()->m_printPreviewCount;
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        paint(printer);
    });
    frame_->Action(kFilePrintPreview)->trigger();
    EXPECT_TRUE(previewAsked);
    EXPECT_EQ(previewCountWhilePainting, 1);
    EXPECT_EQ(frame_->GetDocument()->m_printPreviewCount, 0);
    EXPECT_GT(fs::file_size(pdf.toStdString()), 0u);

    frame_->Action(kFilePrint)->trigger();
    EXPECT_FALSE(previewAsked);
    EXPECT_EQ(previewCountWhilePainting, 0);
}

// The Run Summary of the active time plot prints and previews from the File
// menu, its toolbar buttons and Ctrl+P, like the run report.
TEST_F(ProgramViews, TimePlotPrintsAndPreviewsFromTheFileCommands)
{
    LoadTest();
    frame_->ActivateView(0);
    ASSERT_EQ(frame_->ActiveChildKind(), 0);
    frame_->UpdateCommandStates();
    ASSERT_TRUE(frame_->Action(kFilePrint)->isEnabled());
    ASSERT_TRUE(frame_->Action(kFilePrintPreview)->isEnabled());

    const QString pdf = QString::fromStdString((Folder() / "summary.pdf").string());
    int runs = 0, previewCountWhilePainting = -1;
    bool previewAsked = false;
    SetPrintRunner([&](QWidget*, bool preview, QPrinter& printer, const std::function<void(QPrinter&)>& paint) {
        ++runs;
        previewAsked = preview;
        previewCountWhilePainting = frame_->GetDocument()->m_printPreviewCount;
        EXPECT_EQ(printer.toPage(), 1);
        QPrinter file;
        file.setOutputFormat(QPrinter::PdfFormat);
        file.setOutputFileName(pdf);
        paint(file);
    });
    frame_->Action(kFilePrintPreview)->trigger();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(previewAsked);
    EXPECT_EQ(previewCountWhilePainting, 1);
    EXPECT_EQ(frame_->GetDocument()->m_printPreviewCount, 0);
    ASSERT_TRUE(fs::exists(pdf.toStdString()));
    EXPECT_GT(fs::file_size(pdf.toStdString()), 0u);

    frame_->Action(kFilePrint)->trigger();
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(previewAsked);
    EXPECT_EQ(frame_->Action(kFilePrint)->shortcut(), QKeySequence(QKeySequence::Print));
}

// While the preview of either page is open, a click on another window's tab
// leaves the previewed window active and its tab chosen; afterwards the same
// click switches.
TEST_F(ProgramViews, APreviewKeepsTheWindowTabsWhereTheyAre)
{
    LoadTest();
    QTabBar* tabs = frame_->WorkspaceTabs();
    ASSERT_NE(tabs, nullptr);
    const auto clickTabOf = [&](int kind) {
        const int tab = static_cast<int>(frame_->OpenFrames().indexOf(frame_->FindFrame(kind)));
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(tab).center());
        return tab;
    };
    for (const int kind : {kFrameTimePlot, kFrameRunReport}) {
        frame_->ActivateView(kind);
        frame_->UpdateCommandStates();
        const int previewedTab = tabs->currentIndex();
        int kindWhilePreviewing = -1, tabWhilePreviewing = -1;
        SetPrintRunner([&](QWidget*, bool preview, QPrinter&, const std::function<void(QPrinter&)>&) {
            ASSERT_TRUE(preview);
            clickTabOf(kFrameRunManager);
            kindWhilePreviewing = frame_->ActiveChildKind();
            tabWhilePreviewing = tabs->currentIndex();
        });
        frame_->Action(kFilePrintPreview)->trigger();
        EXPECT_EQ(kindWhilePreviewing, kind);
        EXPECT_EQ(tabWhilePreviewing, previewedTab);

        const int managerTab = clickTabOf(kFrameRunManager);
        EXPECT_EQ(frame_->ActiveChildKind(), kFrameRunManager) << kind;
        EXPECT_EQ(tabs->currentIndex(), managerTab);
    }
}

// The preview opens with as many pages side by side as the main INI file
// keeps ("Settings" / "PreviewPages"), and the count the user leaves it at
// is kept there at the end.
TEST_F(ProgramViews, ThePreviewOpensWithThePagesSideBySideItWasLeftWith)
{
    RestartWithPreviewPages("2");
    const fs::path ini = CPelmoraSettings::MainIniPath();

    bool twoPages = false;
    const auto watch = printdialog::OnNextModal<QPrintPreviewDialog>([&twoPages](QPrintPreviewDialog* preview) {
        auto* view = preview->findChild<QPrintPreviewWidget*>();
        twoPages = view && view->viewMode() == QPrintPreviewWidget::FacingPagesView;
        if (auto* onePage = preview->findChild<QAction*>(QStringLiteral("singleModeAction")))
            onePage->trigger();
        preview->reject();
    });
    frame_->Action(kFilePrintPreview)->trigger();
    EXPECT_TRUE(twoPages);
    EXPECT_EQ(pelmora::profile::GetString(ini, "Settings", "PreviewPages", ""), "2");
    app_->ExitInstance();
    EXPECT_EQ(pelmora::profile::GetString(ini, "Settings", "PreviewPages", ""), "1");
}

// The print dialog of the run report offers its pages 1 to N, as many as the
// printer's page holds, and the paper gets only those chosen: pages 2 to 2
// print the second page alone. The Run Summary offers its one page.
TEST_F(ProgramViews, PrintDialogsOfferThePagesAndPrintOnlyTheChosenOnes)
{
    LoadTest();
    QPrinter& printer = app_->Printer();
    printer.setOutputFormat(QPrinter::PdfFormat);
    // Fewer lines to a landscape page: the report of one run takes pages.
    printer.setPageOrientation(QPageLayout::Landscape);
    auto* report = ViewOf<CRunReportFrameView>(kFrameRunReport);
    ASSERT_NE(report, nullptr);
    const QString all = QString::fromStdString((Folder() / "all.pdf").string());
    printer.setOutputFileName(all);
    ASSERT_TRUE(report->View()->Print(printer));
    const int pages = pdftool::Pages(all);
    ASSERT_GE(pages, 2);

    frame_->ActivateView(kFrameRunReport);
    frame_->UpdateCommandStates();
    const QString chosen = QString::fromStdString((Folder() / "chosen.pdf").string());
    printer.setOutputFileName(chosen);
    printdialog::Answer answer;
    auto watch = printdialog::AnswerNext(&answer, 2, 2);
    frame_->Action(kFilePrint)->trigger();
    ASSERT_TRUE(answer.shown);
    EXPECT_TRUE(answer.rangeOffered);
    EXPECT_EQ(answer.minPage, 1);
    EXPECT_EQ(answer.maxPage, pages);
    EXPECT_EQ(pdftool::Pages(chosen), 1);
    EXPECT_EQ(pdftool::PageText(chosen, 1).toStdString(), pdftool::PageText(all, 2).toStdString());

    frame_->ActivateView(kFrameTimePlot);
    frame_->UpdateCommandStates();
    const QString summary = QString::fromStdString((Folder() / "summary.pdf").string());
    printer.setOutputFileName(summary);
    answer = {};
    watch = printdialog::AnswerNext(&answer, 0, 0);
    frame_->Action(kFilePrint)->trigger();
    ASSERT_TRUE(answer.shown);
    EXPECT_EQ(answer.minPage, 1);
    EXPECT_EQ(answer.maxPage, 1);
    EXPECT_EQ(pdftool::Pages(summary), 1);
}

// The main frame's logo heads the printed page and its preview, on the Run
// Summary as on the Run Report.
TEST_F(ProgramViews, TheFrameLogoHeadsEveryPrintedPage)
{
    QImage logo(41, 29, QImage::Format_RGB32);
    logo.fill(Qt::darkBlue);
    ASSERT_TRUE(logo.save(QString::fromStdString((Folder() / frame_->GetLogoFileName()).string()), "BMP"));
    LoadTest();
    for (const int kind : {kFrameTimePlot, kFrameRunReport}) {
        for (const bool preview : {true, false}) {
            frame_->ActivateView(kind);
            frame_->UpdateCommandStates();
            const QString pdf = QString::fromStdString((Folder() / "logo.pdf").string());
            QFile::remove(pdf);
            SetPrintRunner([&](QWidget*, bool, QPrinter&, const std::function<void(QPrinter&)>& paint) {
                QPrinter file;
                file.setOutputFormat(QPrinter::PdfFormat);
                file.setOutputFileName(pdf);
                paint(file);
            });
            frame_->Action(preview ? kFilePrintPreview : kFilePrint)->trigger();
            const QString images = pdftool::Images(pdf);
            EXPECT_TRUE(images.contains(QRegularExpression(QStringLiteral("\\s41\\s+29\\s"))))
                << kind << (preview ? " preview\n" : " print\n") << images.toStdString();
        }
    }
}

// "Printer setup" opens the page setup on the program's printer, a PDF
// printer on a desktop without printers, each time without a word on the
// program's output.
TEST_F(ProgramViews, PrinterSetupWritesNoWarning)
{
    frame_->UpdateCommandStates();
    static QStringList notes;
    notes.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext&, const QString& text) {
            // The test's offscreen platform notes what it leaves undone with
            // every dialog; a desktop's platform does it all.
            if (type != QtDebugMsg && type != QtInfoMsg && !text.startsWith("This plugin does not support"))
                notes << text;
        });
    int shown = 0;
    for (int time = 0; time < 2; ++time) {
        const auto watch = printdialog::OnNextModal<QPageSetupDialog>([&shown](QPageSetupDialog* dialog) {
            ++shown;
            dialog->accept();
        });
        frame_->Action(kFilePrintSetup)->trigger();
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(notes.isEmpty()) << notes.join('\n').toStdString();
}

// "Printer setup" is always there; the page it sets is the one later prints
// of either frame start from.
TEST_F(ProgramViews, PrinterSetupChoosesThePageLaterPrintsUse)
{
    frame_->UpdateCommandStates();
    ASSERT_TRUE(frame_->Action(kFilePrintSetup)->isEnabled());
    int setups = 0;
    CPelmoraApp::SetPageSetupDialog([&](QWidget* parent, QPrinter& printer) {
        ++setups;
        EXPECT_EQ(parent, frame_);
        printer.setPageOrientation(QPageLayout::Landscape);
        printer.setPageSize(QPageSize(QPageSize::A5));
    });
    frame_->Action(kFilePrintSetup)->trigger();
    EXPECT_EQ(setups, 1);

    LoadTest();
    std::vector<std::pair<QPageLayout::Orientation, QPageSize::PageSizeId>> used;
    SetPrintRunner([&](QWidget*, bool, QPrinter& printer, const std::function<void(QPrinter&)>&) {
        used.emplace_back(printer.pageLayout().orientation(), printer.pageLayout().pageSize().id());
    });
    for (int kind : {0, 3}) {
        frame_->ActivateView(kind);
        frame_->UpdateCommandStates();
        ASSERT_TRUE(frame_->Action(kFilePrint)->isEnabled()) << kind;
        frame_->Action(kFilePrint)->trigger();
    }
    ASSERT_EQ(used.size(), 2u);
    for (const auto& [orientation, size] : used) {
        EXPECT_EQ(orientation, QPageLayout::Landscape);
        EXPECT_EQ(size, QPageSize::A5);
    }
}

std::string FileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A preview left with as many pages side by side as the main INI file
// already keeps changes nothing: at the end the file is neither rewritten
// nor given a key it did not have.
TEST_F(ProgramViews, APreviewLeftAtTheKeptPageCountLeavesTheSettingsFileAlone)
{
    const struct {
        const char* kept;  // nullptr: the file has no such key
        const char* leftAt;
    } cases[] = {{"2", "facingModeAction"}, {nullptr, "singleModeAction"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kept ? c.kept : "no key");
        RestartWithPreviewPages(c.kept);
        const fs::path ini = CPelmoraSettings::MainIniPath();
        const std::string before = FileBytes(ini);
        const auto written = fs::last_write_time(ini);
        struct stat status {};
        ASSERT_EQ(::stat(ini.c_str(), &status), 0);
        const ino_t inode = status.st_ino;

        const std::string leftAt = c.leftAt;
        bool previewed = false;
        const auto watch = printdialog::OnNextModal<QPrintPreviewDialog>([&](QPrintPreviewDialog* preview) {
            previewed = true;
            if (auto* mode = preview->findChild<QAction*>(QString::fromStdString(leftAt)))
                mode->trigger();
            preview->reject();
        });
        frame_->Action(kFilePrintPreview)->trigger();
        ASSERT_TRUE(previewed);
        app_->ExitInstance();
        EXPECT_EQ(FileBytes(ini), before);
        EXPECT_EQ(fs::last_write_time(ini), written);
        ASSERT_EQ(::stat(ini.c_str(), &status), 0);
        EXPECT_EQ(status.st_ino, inode) << "the file was replaced";
    }
}

TEST_F(ProgramViews, TeamTextsKeepTheirLettersThroughPreferencesTheIniFileAndThePrintedPage)
{
    const fs::path ini = CPelmoraSettings::MainIniPath();
    // A name already in the settings file, kept as its other texts are.
    pelmora::profile::WriteString(ini, "TeamName", "Name", "M\xFC" "ller Racing");
    const fs::path logo = Folder() / "Logos" / "\xC3\x89quipe.png";  // "Équipe.png" on disk
    fs::create_directories(logo.parent_path());
    QImage picture(37, 23, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(QString::fromStdString(logo.string())));
    pelmora::SetOpenFilesChooser(
        [&](QWidget*, const QString&, const QString&, bool) { return QStringList{QString::fromStdString(logo.string())}; });

    QString nameShown;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CDlg_Preferences*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        nameShown = dialog->findChild<QLineEdit*>(QStringLiteral("1616"))->text();
        dialog->findChild<QPlainTextEdit*>(QStringLiteral("1615"))->setPlainText(QString::fromUtf8("\xC3\x9C" "ber 1/4 mile \xE2\x80\x93 fast"));
        dialog->findChild<QPushButton*>(QStringLiteral("1613"))->click();
        dialog->findChild<QPushButton*>(QStringLiteral("1"))->click();
    });
    frame_->Action(kPreferences)->trigger();
    pelmora::SetOpenFilesChooser({});
    EXPECT_EQ(nameShown, QString::fromUtf8("M\xC3\xBCller Racing"));

    // The file keeps one encoding, Windows-1252, for all three texts.
    const std::string bytes = FileBytes(ini);
    EXPECT_NE(bytes.find("Name=M\xFC" "ller Racing"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("Info=\xDC" "ber 1/4 mile \x96 fast"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("File=" + (Folder() / "Logos").string() + "/\xC9quipe.png"), std::string::npos) << bytes;
    EXPECT_EQ(bytes.find("\xEF\xBF\xBD"), std::string::npos);
    EXPECT_EQ(bytes.find("\xC3"), std::string::npos);

    // The printed page shows the letters and finds the logo.
    LoadTest();
    frame_->ActivateView(3);
    frame_->UpdateCommandStates();
    const QString pdf = QString::fromStdString((Folder() / "team.pdf").string());
    SetPrintRunner([&](QWidget*, bool, QPrinter&, const std::function<void(QPrinter&)>& paint) {
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        paint(printer);
    });
    frame_->Action(kFilePrint)->trigger();
    const QString page = pdftool::Text(pdf);
    EXPECT_TRUE(page.contains(QString::fromUtf8("M\xC3\xBCller Racing"))) << page.toStdString();
    EXPECT_TRUE(page.contains(QString::fromUtf8("\xC3\x9C" "ber 1/4 mile \xE2\x80\x93 fast"))) << page.toStdString();
    EXPECT_FALSE(page.contains(QString::fromUtf8("\xC3\x83"))) << page.toStdString();
    const QString list = pdftool::Images(pdf);
    EXPECT_TRUE(list.contains(QRegularExpression(QStringLiteral("\\s37\\s+23\\s")))) << list.toStdString();
}

// The run manager's "Elapsed time" is the time of the race length in force:
// when Preferences changes it, the grid shows the new one at once, its mark
// of a time the slip contradicts included, and keeps the row chosen.
TEST_F(ProgramViews, TheGridShowsTheElapsedTimeOfANewRaceLengthAtOnce)
{
    const fs::path path = MakeTest("Event/run.drk");
    CQELGestioneDBProvePelmora& db = *PelmoraAppContext().testDatabase;
    db.ExecuteSQL("INSERT INTO TAB_PROVE (CODICE_PROVA, NOME_PROVA, NOME_FILE, PATH_FILE) VALUES (1, 'Heat', ?, ?)",
                  {pelmora::SqlValue(path.filename().string()),
                   pelmora::SqlValue(path.parent_path().generic_string() + "/")});
    // Run 1 rises; run 2's quarter-mile time is before its eighth-mile time.
    db.ExecuteSQL("INSERT INTO TAB_RUN (CODICE_RUN, CODICE_PROVA, NUMERO_RUN, NOME_RUN, TIME_0660, TIMENEW_0660, "
                  "TIME_1320, TIMENEW_1320) VALUES (11, 1, 1, 'Q1', 6515, 65150, 10295, 102950), "
                  "(12, 1, 2, 'Q2', 4277, 42770, 4000, 40000)");
    CDBSelection::SetChampionship(-2);
    CDBSelection::SetTrack(-2);
    CPelmoraDoc* doc = frame_->GetDocument();
    doc->NotifyViews(nullptr, HINT_RUN_PERFORMANCE_CHANGED);  // the grid lists the rows
    CXSuperGridCtrlProveRun& grid = ViewOf<CViewFormPrincipale>(-1)->Grid();
    const auto elapsed = [&grid] {
        std::vector<std::string> times;
        for (const auto& test : grid.GetRoots())
            for (const auto& run : test->Children())
                times.push_back(run->GetItemInfo()->GetText() + " " + run->GetItemInfo()->GetCellText(2));
        return times;
    };
    ASSERT_EQ(elapsed(), (std::vector<std::string>{"Q1 6.5150", "Q2 4.2770 (!)"}));
    grid.SelectRow(2);
    const std::vector<CXSuperGridCtrlProveRun::RowKey> chosen = grid.SelectedRowKeys();

    int length = CPelmoraSettings::kRunLength1320;
    CMainFrame::SetPreferencesDialog([&length](QWidget*, tagPREFERENCES& values) {
        values.runLength = length;
        return true;
    });
    frame_->OnPreferences();
    EXPECT_EQ(elapsed(), (std::vector<std::string>{"Q1 10.2950", "Q2 4.0000 (!)"}));
    EXPECT_EQ(grid.SelectedRowKeys(), chosen);
    length = CPelmoraSettings::kRunLength660;
    frame_->OnPreferences();
    CMainFrame::SetPreferencesDialog({});
    EXPECT_EQ(elapsed(), (std::vector<std::string>{"Q1 6.5150", "Q2 4.2770 (!)"}));
}

TEST_F(ProgramViews, PlotSettingsPanelFollowsTheDocument)
{
    auto* panel = qobject_cast<CViewFormSetPlot*>(frame_->PlotSettingsBar()->View());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetDocument(), frame_->GetDocument());

    emit panel->toggleBarRequested();
    EXPECT_TRUE(frame_->IsPlotSettingsBarVisible());
    emit panel->toggleBarRequested();
    EXPECT_FALSE(frame_->IsPlotSettingsBarVisible());

    auto* info = qobject_cast<CViewFormInfo*>(frame_->MeasureInfoBar()->View());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetDocument(), frame_->GetDocument());

    ASSERT_TRUE(frame_->CloseDocument());
    EXPECT_EQ(panel->GetDocument(), nullptr);
    EXPECT_EQ(info->GetDocument(), nullptr);
}

TEST_F(ProgramViews, RunDialogsOfTheDocumentOpenAndCancel)
{
    LoadTest();
    CPelmoraDoc& doc = *frame_->GetDocument();
    // Cancel of the gear chart ends with 0, which the document reads as 2.
    QString shown;
    RejectNextDialog(&shown);
    EXPECT_EQ(doc.ShowGearChart(0, 0), 2);
    EXPECT_EQ(shown, QStringLiteral("CDlg_GearChartJunior"));

    shown.clear();
    RejectNextDialog(&shown);
    EXPECT_EQ(frame_->EtPredictionDialog(doc), kDialogCancel);
    EXPECT_EQ(shown, QStringLiteral("CDlgETprediction"));

    shown.clear();
    RejectNextDialog(&shown);
    tagGENERAL_INFO_INPUT input;
    ASSERT_NE(doc.GetTest(0), nullptr);
    EXPECT_EQ(frame_->GeneralInfoDialog(doc.GetTest(0)->m_runInfo[0], -1, input), kDialogCancel);
    EXPECT_FALSE(shown.isEmpty());
}

TEST_F(ProgramViews, MissingManualOffersTheFinderOnlyOnYes)
{
    // No manual installed and no PDF viewer: the third question.
    pelmora::SetProgramLauncher([](const std::vector<std::string>&, bool) { return pelmora::LaunchResult{}; });
    int finderRuns = 0;
    CMainFrame::SetManualFinder([&](QWidget*) { ++finderRuns; });
    {
        pelmora::MessageCapture no(pelmora::ResultNo);
        frame_->Action(kManual)->trigger();
        ASSERT_EQ(no.Messages().size(), 1u);
        EXPECT_EQ(no.Messages()[0].text, "No QEL help files are installed, would you like to install manuals now?");
        EXPECT_EQ(no.Messages()[0].buttons, pelmora::ButtonsYesNo);
    }
    EXPECT_EQ(finderRuns, 0);
    pelmora::MessageCapture yes(pelmora::ResultYes);
    frame_->Action(kManual)->trigger();
    EXPECT_EQ(finderRuns, 1);
}

// The crash report of the program, run on a folder of the test's own.
class CrashReportAtStart : public AppFixture {
protected:
    // A report as a crash of the program lays it out.
    static std::string ReportText()
    {
        return "DragPelmora  -  Release 1.05.07 of Sep 09, 2010\r\n\r\nSignal SIGABRT (6) at address 0x00401000: "
               "another process sent the signal; the program itself did not fault.\r\n\r\nRegisters      : Rax    = "
               "0x0000000000000000\r\n";
    }
    // Starts the program, answers every question No and ends it; the
    // messages of the start and the counter it left.
    std::vector<std::string> Start(int& counter)
    {
        RegisterPelmoraViews();
        std::vector<std::string> said;
        {
            CPelmoraApp app;
            app.EnableCrashReport();
            pelmora::MessageCapture answer(pelmora::ResultNo);
            EXPECT_EQ(app.InitInstance(QStringList()), 1);
            for (const auto& m : answer.Messages())
                said.push_back(m.text);
            app.ReadErrorNumber(counter);
            app.ExitInstance();
        }
        ForgetPelmoraViews();
        return said;
    }
    static bool Offers(const std::vector<std::string>& said, const std::string& report)
    {
        return std::any_of(said.begin(), said.end(), [&](const std::string& text) {
            return text.find("Do you want to send it by e-mail now?") != std::string::npos &&
                   text.find(report) != std::string::npos;
        });
    }
};

TEST_F(CrashReportAtStart, PendingReportIsOfferedAndTheCounterMovesOn)
{
    WriteText(Folder() / "DragPelmoraMain.ini", "[Bug_Trace]\r\nErrorNumber=4\r\n");
    WriteText(Folder() / "000004_Error.loe", ReportText());
    int counter = 0;
    const std::vector<std::string> said = Start(counter);
    ASSERT_GE(said.size(), 1u);
    EXPECT_NE(said[0].find("000004_Error.loe"), std::string::npos);
    // The question says what happened, as the report does.
    EXPECT_NE(said[0].find("\nSignal SIGABRT (6) at address 0x00401000: another process sent the signal"),
              std::string::npos);
    EXPECT_EQ(counter, 5);
}

// Without the counter's line nothing tells an old report from a new one:
// none of those there is offered again, and a crash of this run takes a
// number of its own.
TEST_F(CrashReportAtStart, WithoutTheCounterLineNoOldReportIsOfferedAgain)
{
    WriteText(Folder() / "DragPelmoraMain.ini", "[Bug_Trace]\r\n");
    for (const char* name : {"000000_Error.loe", "000001_Error.loe", "000002_Error.loe"})
        WriteText(Folder() / name, ReportText());
    WriteText(Folder() / "000003_Error.dmp", "old dump");
    int counter = -1;
    std::vector<std::string> said = Start(counter);
    for (const char* name : {"000000_Error.loe", "000001_Error.loe", "000002_Error.loe"})
        EXPECT_FALSE(Offers(said, name)) << name;
    EXPECT_EQ(counter, 4);
    // The next start finds the line and nothing new at its number.
    said = Start(counter);
    EXPECT_TRUE(said.empty()) << said.front();
    EXPECT_EQ(counter, 4);
    EXPECT_EQ(pelmora::profile::GetString(Folder() / "DragPelmoraMain.ini", "Bug_Trace", "ErrorNumber", ""), "4");
}

// A report offered moves the counter past the old reports after it, so
// a crash of this run writes over none of them; the next start offers only
// what came since.
TEST_F(CrashReportAtStart, AfterTheOfferTheCounterSkipsOldReports)
{
    WriteText(Folder() / "DragPelmoraMain.ini", "[Bug_Trace]\r\nErrorNumber=4\r\n");
    WriteText(Folder() / "000004_Error.loe", ReportText());
    WriteText(Folder() / "000005_Error.loe", ReportText());
    WriteText(Folder() / "000006_Error.dmp", "old dump");
    int counter = 0;
    std::vector<std::string> said = Start(counter);
    EXPECT_TRUE(Offers(said, "000004_Error.loe"));
    EXPECT_FALSE(Offers(said, "000005_Error.loe"));
    EXPECT_EQ(counter, 7);
    said = Start(counter);
    EXPECT_FALSE(Offers(said, "000005_Error.loe"));
    EXPECT_EQ(counter, 7);
}

// A kill while the start asks about the last report: this run's report is
// there, the one asked about is left as it was, and the next start offers
// the new one.
TEST_F(CrashReportAtStart, AKillWhileTheStartAsksAboutTheLastReportLeavesAReportOfferedNextTime)
{
    WriteText(Folder() / "DragPelmoraMain.ini", "[Bug_Trace]\r\nErrorNumber=4\r\n");
    WriteText(Folder() / "000004_Error.loe", ReportText());
    const int status = childprocess::StatusOfChild([] {
        pelmora::SetMessageHandler([](const pelmora::Message& m) {
            if (m.text.find("Do you want to send it by e-mail now?") != std::string::npos)
                ::kill(::getpid(), SIGABRT);
            ::_exit(3);
            return 0;
        });
        CPelmoraApp app;
        app.EnableCrashReport();
        app.InitInstance(QStringList());
        ::_exit(4);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    EXPECT_EQ(FileBytes(Folder() / "000004_Error.loe"), ReportText());
    EXPECT_EQ(FileBytes(Folder() / "000005_Error.loe")
                  .rfind("DragPelmora  -  Release 1.05.07 of Sep 09, 2010\r\n\r\nSignal SIGABRT (6) at address 0x", 0),
              0u);
    EXPECT_TRUE(fs::exists(Folder() / "000005_Error.dmp"));
    int counter = 0;
    const std::vector<std::string> said = Start(counter);
    EXPECT_TRUE(Offers(said, "000005_Error.loe"));
    EXPECT_FALSE(Offers(said, "000004_Error.loe"));
    EXPECT_EQ(counter, 6);
}

// A call to a bad code address, on a thread of the program or on its main
// thread, leaves a report that the next start offers, saying what happened.
TEST_F(CrashReportAtStart, ACallToABadCodeAddressLeavesAReportTheNextStartOffers)
{
    // What each report says happened begins so; the rest, the meaning,
    // depends on whether the memory at the address was mapped at all.
    struct Case {
        const char* name;
        void (*crash)();
        const char* what;
    } const cases[] = {
        {"0xdeadbeef on a thread", badcalls::CallStalePointerOnAThread,
         "Signal SIGSEGV (11) at address 0xdeadbeef trying to execute address 0xdeadbeef: the program tried to "
         "access "},
        {"0 on the main thread", badcalls::CallNullPointer,
         "Signal SIGSEGV (11) at address 0x00000000 trying to execute address 0x00000000: the program tried to "
         "access "},
    };
    WriteText(Folder() / "DragPelmoraMain.ini", "[Bug_Trace]\r\nErrorNumber=4\r\n");
    int number = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int status = childprocess::StatusOfChild([&] {
            pelmora::MessageCapture answer(pelmora::ResultNo);
            CPelmoraApp app;
            app.EnableCrashReport();
            if (app.InitInstance(QStringList()) != 1)
                ::_exit(3);
            c.crash();
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        EXPECT_EQ(WTERMSIG(status), SIGSEGV);
        const std::string report = pelmora::CrashReportPath(Folder().string(), number);
        EXPECT_TRUE(fs::exists(pelmora::CrashReportPath(Folder().string(), number, "_Error.dmp")));
        const std::string text = FileBytes(report);
        const std::size_t head = text.find("\r\n\r\n") + 4;
        const std::string what = text.substr(head, text.find("\r\n", head) - head);
        EXPECT_EQ(what.rfind(c.what, 0), 0u) << what;
        int counter = 0;
        const std::vector<std::string> said = Start(counter);
        ASSERT_TRUE(Offers(said, report)) << (said.empty() ? "nothing said" : said.front());
        EXPECT_NE(said.front().find("\n" + what + "\n"), std::string::npos) << said.front();
        EXPECT_EQ(counter, number + 1);
        number = counter;
    }
}

// Ends the program as its main does once the main window is closed: what
// the end writes is told once it is over, and an exception that escapes is
// told with the internal-failure text.
void EndAsTheProgramDoes(std::unique_ptr<CPelmoraApp>& app)
{
    const pelmora::SettingsSaveAction end(pelmora::SettingsSaveAction::kProgramEnd);
    app->GetMainFrame()->close();
    CXApplication::RunOutsideLoop([&] {
        app->ExitInstance();
        CDBSelection::Release();
        app.reset();
    });
}

// File > Exit while the main settings file's write throws (a failure of the
// system that comes as an exception, a file system error, no memory left):
// the windows' writes at the end, their destructors' too, are told as writes
// that fail, in one box naming the file and why, and the program ends in
// order, without a report.
TEST_F(CrashReportAtStart, ASettingsWriteThatThrowsAtExitEndsTheProgramInOrderWithItsBox)
{
    WriteText(Folder() / "DragPelmoraMain.ini", "[Bug_Trace]\r\nErrorNumber=4\r\n");
    const fs::path ini = Folder() / "DragPelmoraMain.ini";
    struct Case {
        const char* name;
        void (*thrower)(const fs::path&);
        std::string reason, remedy;
    } const cases[] = {
        {"an exception of the C library's rename",
         [](const fs::path&) { throw std::runtime_error("rename refused by the test"); },
         "the file could not be written: rename refused by the test", "Check the disk and the folder"},
        {"a file system error",
         [](const fs::path& target) {
             throw fs::filesystem_error("rename", target, std::make_error_code(std::errc::no_space_on_device));
         },
         "there is no space left on the disk", "Free some space on that disk"},
        {"no memory left", [](const fs::path&) { throw std::bad_alloc(); }, "there was not enough memory to write it",
         "Close other programs to free some memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const int status = childprocess::StatusOfChild([&] {
            ::close(fds[0]);
            RegisterPelmoraViews();
            pelmora::MessageCapture answer(pelmora::ResultNo);
            auto app = std::make_unique<CPelmoraApp>();
            app->EnableCrashReport();
            if (app->InitInstance(QStringList()) != 1)
                ::_exit(3);
            const std::size_t before = answer.Messages().size();
            pelmora::AtomicFile::SetFailureHook([&](const fs::path& target) {
                if (target == ini)
                    c.thrower(target);
                return false;
            });
            try {
                EndAsTheProgramDoes(app);
            } catch (...) {
                ::_exit(4);  // nothing of the end may escape it
            }
            std::string said;
            for (std::size_t i = before; i < answer.Messages().size(); ++i)
                said += answer.Messages()[i].text + "|";
            (void)!::write(fds[1], said.data(), said.size());
            ::close(fds[1]);
        });
        ::close(fds[1]);
        std::string said = childprocess::ReadToEnd(fds[0]);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status)) : "exit " + std::to_string(WEXITSTATUS(status)));
        EXPECT_EQ(said, "The settings file '" + ini.string() + "' cannot be saved: " + c.reason + ".\n" + c.remedy +
                            " before the next start.\nThe program ends now without these settings; the next start "
                            "reads what the file held before.|");
        EXPECT_FALSE(fs::exists(Folder() / "000004_Error.loe"));
    }
}

[[noreturn]] void ThrowAtTheEnd() { throw std::runtime_error("a write at the end failed"); }
// A destructor lets no exception out: the one that tries ends the program.
struct ThrowsInItsDestructor {
    ~ThrowsInItsDestructor() { ThrowAtTheEnd(); }
};

// An exception that escapes a destructor after the program's end (after
// ExitInstance) ends it through std::terminate: that leaves a report the next
// start offers, as a fault does.
TEST_F(CrashReportAtStart, AnExceptionThatEndsTheProgramAfterItsEndLeavesAReportTheNextStartOffers)
{
    WriteText(Folder() / "DragPelmoraMain.ini", "[Bug_Trace]\r\nErrorNumber=4\r\n");
    const int status = childprocess::StatusOfChild([] {
        pelmora::MessageCapture answer(pelmora::ResultNo);
        auto app = std::make_unique<CPelmoraApp>();
        app->EnableCrashReport();
        if (app->InitInstance(QStringList()) != 1)
            ::_exit(3);
        app->ExitInstance();
        app.reset();
        { ThrowsInItsDestructor end; }
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    const std::string report = (Folder() / "000004_Error.loe").string();
    EXPECT_EQ(FileBytes(report).rfind("DragPelmora  -  Release 1.05.07 of Sep 09, 2010\r\n\r\nException "
                                      "std::runtime_error (\"a write at the end failed\") was not caught: ",
                                      0),
              0u)
        << FileBytes(report).substr(0, 300);
    int counter = 0;
    const std::vector<std::string> said = Start(counter);
    EXPECT_TRUE(Offers(said, report)) << (said.empty() ? "nothing said" : said.front());
    EXPECT_EQ(counter, 5);
}

// An empty report is named once and left as it is.
TEST_F(CrashReportAtStart, ADamagedReportIsNamedOnceAndLeftAlone)
{
    WriteText(Folder() / "DragPelmoraMain.ini", "[Bug_Trace]\r\nErrorNumber=9\r\n");
    WriteText(Folder() / "000009_Error.loe", "");
    int counter = 0;
    std::vector<std::string> said = Start(counter);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], "The error report '" + (Folder() / "000009_Error.loe").string() +
                           "' cannot be offered for sending: it is empty.\nThe file is left as it is; remove it when "
                           "you no longer need it.");
    EXPECT_TRUE(fs::exists(Folder() / "000009_Error.loe"));
    EXPECT_EQ(counter, 10);
    said = Start(counter);
    EXPECT_TRUE(said.empty());
}

// What the download program handed over is opened at the start once the
// document exists, also when the start first asked a question (which took
// the program's activation), and when a later start asks it to come forward.
class HandOverAtStart : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        RegisterPelmoraViews();
    }
    void TearDown() override
    {
        ForgetPelmoraViews();
        AppFixture::TearDown();
    }
    void HandOver(const std::string& folder, const std::string& name) { doctest::HandOver(Folder(), folder, name); }
};

TEST_F(HandOverAtStart, TheTestOpensAtAStartThatFirstAsksAQuestion)
{
    WriteText(Folder() / "DragPelmoraMain.ini", "[Bug_Trace]\r\nErrorNumber=7\r\n");
    WriteText(Folder() / "000007_Error.loe",
              "DragPelmora  -  Release 1.05.07 of Sep 09, 2010\r\n\r\nSignal SIGSEGV (11) at address 0x00401000: "
              "another process sent the signal; the program itself did not fault.\r\n");
    MakeTest("Event/handed.drk");
    HandOver((Folder() / "DATA" / "Event").string() + "/", "handed.drk");
    CPelmoraApp app;
    app.EnableCrashReport();
    pelmora::MessageCapture answer(pelmora::ResultNo);
    ASSERT_EQ(app.InitInstance(QStringList()), 1);
    ASSERT_GE(answer.Messages().size(), 1u);
    EXPECT_NE(answer.Messages()[0].text.find("000007_Error.loe"), std::string::npos);
    EXPECT_EQ(app.GetMainFrame()->GetDocument()->GetLoadedTestCount(), 1);
    EXPECT_FALSE(fs::exists(Folder() / "FileToOpen.kjs"));
    app.ExitInstance();
}

TEST_F(HandOverAtStart, ALaterStartMakesTheRunningProgramOpenWhatWasHandedOverMeanwhile)
{
    CPelmoraApp first;
    ASSERT_EQ(first.InitInstance(QStringList()), 1);
    CPelmoraDoc* doc = first.GetMainFrame()->GetDocument();
    ASSERT_EQ(doc->GetLoadedTestCount(), 0);
    // Already the active program: coming forward activates nothing anew.
    first.GetMainFrame()->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; },
                                eventturns::kBoundMs));
    MakeTest("Event/later.drk");
    HandOver("Event/", "later.drk");  // the folder relative to DATA
    QSignalSpy spy(first.GetSingleInstance(), &pelmora::SingleInstance::activationRequested);
    {
        CPelmoraApp second;
        EXPECT_EQ(second.InitInstance(QStringList()), 0);
    }
    ASSERT_TRUE(spy.count() == 1 || spy.wait(eventturns::kBoundMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return doc->GetLoadedTestCount() == 1; }, eventturns::kBoundMs));
    EXPECT_FALSE(fs::exists(Folder() / "FileToOpen.kjs"));
    first.ExitInstance();
}

// The program comes back to the front while the run manager had the focus,
// and the hand-over names a test it holds: the time plot comes forward and
// stays in front once the window has its focus back, with one copy of the
// test. The platform tells the new state before it gives the focus back.
TEST_F(HandOverAtStart, ATestHandedOverAgainComesForwardWhenTheProgramIsActivated)
{
    const fs::path test = MakeTest("Event/again.drk");
    const std::string folder = test.parent_path().string() + "/";
    HandOver(folder, "again.drk");
    CPelmoraApp app;
    ASSERT_EQ(app.InitInstance(QStringList()), 1);
    CMainFrame* frame = app.GetMainFrame();
    CPelmoraDoc* doc = frame->GetDocument();
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; },
                                eventturns::kBoundMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return doc->GetLoadedTestCount() == 1; }, eventturns::kBoundMs));
    // The window gets its focus after the new state, and the frame that had
    // it comes forward again then: the run manager is shown after that.
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame, eventturns::kBoundMs));
    ASSERT_TRUE(eventturns::PostedEventsDelivered());

    doc->NotifyViews(nullptr, HINT_SHOW_RUN_MANAGER);
    auto* grid = frame->findChild<CXSuperGridCtrlProveRun*>();
    ASSERT_NE(grid, nullptr);
    grid->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    ASSERT_EQ(frame->ActiveChildKind(), kFrameRunManager);

    HandOver(folder, "again.drk");
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    grid->setFocus(Qt::ActiveWindowFocusReason);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !fs::exists(Folder() / "FileToOpen.kjs"); }, eventturns::kBoundMs));
    QApplication::processEvents();
    EXPECT_EQ(doc->GetLoadedTestCount(), 1);
    EXPECT_EQ(frame->ActiveChildKind(), kFrameTimePlot);
    app.ExitInstance();
}

// A later start asks this program to come forward while it reads a long
// hand-over: the reading, which keeps the windows answering, runs after the
// request has been read, not inside it, and the program stays up.
TEST_F(HandOverAtStart, ALaterStartDuringALongReadingIsAnsweredAfterIt)
{
    pelmora::InstallProgressBoxHandler(0, 0);
    CPelmoraApp first;
    ASSERT_EQ(first.InitInstance(QStringList()), 1);
    CPelmoraDoc* doc = first.GetMainFrame()->GetDocument();
    const fs::path test = MakeTest("Event/long.drk");
    QSignalSpy spy(first.GetSingleInstance(), &pelmora::SingleInstance::activationRequested);
    // Whether the request's end arrives inside the reading depends on the
    // moment: a few rounds.
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string list = "[GENERAL]\r\nNFILES=40\r\n";
        for (int n = 1; n <= 40; ++n) {
            const std::string name = pelmora::FormatC("long%d_%d.drk", round, n);
            fs::copy_file(test, test.parent_path() / name);
            list += pelmora::FormatC("PATH_%04d=Event/\r\nNAME_%04d=%s\r\n", n, n, name.c_str());
        }
        WriteText(Folder() / "FileToOpen.kjs", list);
        {
            CPelmoraApp second;
            EXPECT_EQ(second.InitInstance(QStringList()), 0);
        }
        ASSERT_TRUE(spy.count() == round || spy.wait(eventturns::kBoundMs));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !fs::exists(Folder() / "FileToOpen.kjs") && !fs::exists(Folder() / "FileToOpen.kjs.reading"); },
            eventturns::kBoundMs));
        // The request's connection is over before the next start.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return first.GetSingleInstance()->findChildren<QLocalSocket*>().isEmpty(); }, eventturns::kBoundMs));
    }
    EXPECT_EQ(doc->GetLoadedTestCount(), CPelmoraDoc::kSlotCount);
    pelmora::SetProgressHandler({});
    first.ExitInstance();
}

// The download program is saving a test while this program starts and ends
// the save after the start has read the hand-over and the program has become
// active: the test opens once the save ends, with no activation between.
TEST_F(HandOverAtStart, ASaveEndingAfterTheStartIsOpenedWhenItEnds)
{
    const fs::path test = MakeTest("Event/saved.drk");
    const std::string folder = test.parent_path().string() + "/";
    pelmora::CPendingSave save;
    ASSERT_TRUE(save.Begin(folder, "saved.drk", "saved.imd"));
    CPelmoraApp app;
    ASSERT_EQ(app.InitInstance(QStringList()), 1);
    CPelmoraDoc* doc = app.GetMainFrame()->GetDocument();
    app.GetMainFrame()->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; },
                                eventturns::kBoundMs));
    // The window's timer, which opens what a save hands over, runs during the save.
    ASSERT_TRUE(eventturns::TimerTurns(app.GetMainFrame(), CMainFrame::kTimerMs).WaitFor(2));
    ASSERT_EQ(doc->GetLoadedTestCount(), 0);

    CFileHandOverList().AddToOpenList(folder, "saved.drk");
    save.Finish();
    EXPECT_TRUE(QTest::qWaitFor([&] { return doc->GetLoadedTestCount() == 1; }, eventturns::kBoundMs));
    EXPECT_FALSE(fs::exists(Folder() / "FileToOpen.kjs"));
    app.ExitInstance();
}

}  // namespace

namespace {

// Tests loaded while the "Measure information" bar is hidden: once shown, its
// run tab strip is as high as its tabs, its channels carry their pictures.
TEST_F(ProgramViews, MeasureInformationBarShowsItsRunTabsAndChannelPictures)
{
    LoadTest();
    frame_->ShowMeasureInfoBar(true);
    auto* info = qobject_cast<CViewFormInfo*>(frame_->MeasureInfoBar()->View());
    ASSERT_NE(info, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame_->MeasureInfoBar(), eventturns::kBoundMs));
    QApplication::processEvents();
    auto* tabs = info->findChild<QTabBar*>(QString::number(CViewFormInfo::IDC_RUN_TAB));
    ASSERT_NE(tabs, nullptr);
    ASSERT_GE(tabs->count(), 1);
    EXPECT_TRUE(tabs->isVisible());
    EXPECT_GE(tabs->height(), tabs->tabRect(0).height());
    EXPECT_GT(tabs->height(), 10);
    auto* tree = info->findChild<QTreeWidget*>(QString::number(CViewFormInfo::IDC_CHANNEL_TREE));
    ASSERT_NE(tree, nullptr);
    ASSERT_GT(tree->topLevelItemCount(), 0);
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        EXPECT_FALSE(tree->topLevelItem(i)->icon(0).isNull()) << i;
}

// What each window shows of the loaded test's name.
struct NamesShown {
    std::string gridRow;                       // the test's row in the run manager
    std::vector<std::string> runTabs;          // the time plot's run tabs
    std::vector<std::string> compareItems;     // both compare combos
    std::vector<std::string> channelCaptions;  // the channel list's caption rows
    std::vector<std::string> reportHeadings;   // the run report's run columns
    std::vector<std::string> infoTabs;         // the measure information's run tabs
};

// A test handed over, registered and loaded, with every window open; renamed
// in its properties as the user does it.
class RenamedTest : public ProgramViews {
protected:
    void SetUp() override
    {
        ProgramViews::SetUp();
        MakeTest("Event/spring.drk");
        WriteText(Folder() / "FileToOpen.kjs",
                  "[GENERAL]\r\nNFILES=1\r\nPATH_0001=Event/\r\nNAME_0001=spring.drk\r\n");
        CDBSelection::SetChampionship(-2);  // every test listed
        CDBSelection::SetTrack(-2);
        doc_ = frame_->GetDocument();
        doc_->NotifyViews(nullptr, HINT_APP_ACTIVATED);
        ASSERT_EQ(doc_->GetLoadedTestCount(), 1);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return frame_->FindFrame(0) && frame_->FindFrame(3); }, eventturns::kBoundMs));
        frame_->ShowMeasureInfoBar(true);
        manager_ = ViewOf<CViewFormPrincipale>(-1);
        plot_ = ViewOf<CTimePlotFrameView>(0)->View();
        report_ = ViewOf<CRunReportFrameView>(3)->View();
        info_ = qobject_cast<CViewFormInfo*>(frame_->MeasureInfoBar()->View());
        ASSERT_TRUE(manager_ && plot_ && report_ && info_);
    }

    NamesShown Shown() const
    {
        NamesShown n;
        CXSuperGridCtrlProveRun& grid = manager_->Grid();
        for (int row = 0; row < grid.GetItemCount(); ++row)
            if (grid.GetTreeItem(row)->GetParent() == nullptr)
                n.gridRow = grid.GetTreeItem(row)->GetItemInfo()->GetText();
        auto* tabs = plot_->findChild<CXTabCtrl*>("1002");
        for (int i = 0; i < tabs->count(); ++i)
            n.runTabs.push_back(tabs->ItemLabel(i).toStdString());
        for (const char* id : {"1602", "1603"}) {
            auto* combo = plot_->findChild<QComboBox*>(id);
            for (int i = 0; i < combo->count(); ++i)
                n.compareItems.push_back(combo->itemText(i).toStdString());
        }
        auto* channels = plot_->findChild<CXListCtrlMisure*>();
        for (int row = 0; row < channels->GetItemCount(); ++row)
            if (channels->RowKey(row).IsCaption())
                n.channelCaptions.push_back(channels->GetItemText(row, 0).toStdString());
        for (int c = 1; c < report_->Grid().GetColumnCount(); ++c)
            n.reportHeadings.push_back(
                report_->Grid().model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
        auto* infoTabs = info_->findChild<CXTabCtrl*>(QString::number(CViewFormInfo::IDC_RUN_TAB));
        for (int i = 0; i < infoTabs->count(); ++i)
            n.infoTabs.push_back(infoTabs->ItemLabel(i).toStdString());
        return n;
    }

    // Properties of the test's row: the name typed over, OK.
    void Rename(const std::string& newName)
    {
        CXSuperGridCtrlProveRun& grid = manager_->Grid();
        for (int row = 0; row < grid.GetItemCount(); ++row)
            if (grid.GetTreeItem(row)->GetParent() == nullptr)
                grid.SelectRow(row);
        ASSERT_TRUE(manager_->CanEditProperties());
        bool typed = false;
        std::function<void()> type = [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) {
                QTimer::singleShot(20, type);
                return;
            }
            auto* name = dialog->findChild<QLineEdit*>("1003");
            name->selectAll();
            QTest::keyClicks(name, QString::fromStdString(newName));
            QTest::mouseClick(dialog->findChild<QPushButton*>("1"), Qt::LeftButton);
            typed = true;
        };
        QTimer::singleShot(0, type);
        manager_->OnTestProperties();
        ASSERT_TRUE(typed);
    }

    CPelmoraDoc* doc_ = nullptr;
    CViewFormPrincipale* manager_ = nullptr;
    CView_Time* plot_ = nullptr;
    CViewFormPrincipaleProve* report_ = nullptr;
    CViewFormInfo* info_ = nullptr;
};

// Every window names the test anew at once, and the run shown stays.
TEST_F(RenamedTest, EveryWindowNamesTheTestAnewAtOnce)
{
    const std::string oldName = doc_->GetTest(0)->GetTestCaption();
    const std::string newName = oldName + " Z";
    const NamesShown before = Shown();
    ASSERT_EQ(before.gridRow, oldName);
    ASSERT_EQ(before.runTabs, (std::vector<std::string>{"Run compare", "1-1 - " + oldName, "1-2 - " + oldName}));
    auto* plotTabs = plot_->findChild<CXTabCtrl*>("1002");
    QTest::mouseClick(plotTabs, Qt::LeftButton, {}, plotTabs->tabRect(2).center());  // the second run alone
    ASSERT_EQ(doc_->GetCurrentSlot(), 0);
    const int currentRun = doc_->GetCurrentRunIndex();

    Rename(newName);

    const NamesShown after = Shown();
    EXPECT_EQ(after.gridRow, newName);
    EXPECT_EQ(after.runTabs, (std::vector<std::string>{"Run compare", "1-1 - " + newName, "1-2 - " + newName}));
    EXPECT_EQ(after.compareItems, (std::vector<std::string>{"1-1 - " + newName, "1-2 - " + newName,
                                                            "1-1 - " + newName, "1-2 - " + newName}));
    EXPECT_EQ(after.channelCaptions, std::vector<std::string>{newName});
    EXPECT_EQ(after.reportHeadings, (std::vector<std::string>{"1-1 - " + newName, "1-2 - " + newName}));
    EXPECT_EQ(after.infoTabs, (std::vector<std::string>{"1-1 - " + newName, "1-2 - " + newName}));
    EXPECT_EQ(plotTabs->currentIndex(), 2);
    EXPECT_EQ(doc_->GetCurrentSlot(), 0);
    EXPECT_EQ(doc_->GetCurrentRunIndex(), currentRun);
}

// A channel edit typed in the measure information before the rename is
// applied to the same channel of the renamed test.
TEST_F(RenamedTest, TheMeasureInformationAppliesToTheRenamedTest)
{
    auto* maximum = info_->findChild<QLineEdit*>(QString::number(CViewFormInfo::IDC_SCALE_MAX));
    ASSERT_NE(maximum, nullptr);
    ASSERT_TRUE(maximum->isEnabled());
    maximum->selectAll();
    QTest::keyClicks(maximum, "9000");
    Rename(doc_->GetTest(0)->GetTestCaption() + " Z");
    QTest::mouseClick(info_->findChild<QPushButton*>(QString::number(CViewFormInfo::IDC_APPLY)), Qt::LeftButton);
    EXPECT_EQ(doc_->GetTest(0)->m_descMisure[0].plotMax, 9000.0f);
}

// OK in either panel hides that panel and nothing else: the time plot the
// user worked in stays the active window, as when the panel is closed with
// its toolbar button.
TEST_F(ProgramViews, OkInAPanelHidesItAndKeepsTheTimePlot)
{
    LoadTest();
    frame_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame_, eventturns::kBoundMs));
    frame_->ActivateView(kFrameTimePlot);
    ASSERT_EQ(frame_->ActiveChildKind(), kFrameTimePlot);
    struct Panel {
        CControlBar_View* bar;
        int ok;
    };
    for (const Panel panel : {Panel{frame_->MeasureInfoBar(), CViewFormInfo::IDC_OK},
                              Panel{frame_->PlotSettingsBar(), CViewFormSetPlot::IDC_OK}}) {
        const std::string what = panel.bar->windowTitle().toStdString();
        if (panel.bar == frame_->MeasureInfoBar())
            frame_->ShowMeasureInfoBar(true);
        else if (!frame_->IsPlotSettingsBarVisible())
            frame_->TogglePlotSettingsBar();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.bar, eventturns::kBoundMs)) << what;
        ViewOf<QWidget>(kFrameTimePlot)->setFocus();
        auto* ok = panel.bar->View()->findChild<QPushButton*>(QString::number(panel.ok));
        ASSERT_NE(ok, nullptr) << what;
        // A click gives the button the focus, as a real one does.
        ok->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(ok->hasFocus()) << what;
        QTest::mouseClick(ok, Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_FALSE(panel.bar->isVisible()) << what;
        EXPECT_EQ(frame_->ActiveChildKind(), kFrameTimePlot) << what;
    }
}

// Unloading the last test closes the time plot and hides both panels: none
// stays under the run manager with nothing to show.
TEST_F(ProgramViews, UnloadingTheLastTestHidesBothPanels)
{
    LoadTest();
    frame_->ShowMeasureInfoBar(true);
    if (!frame_->IsPlotSettingsBarVisible())
        frame_->TogglePlotSettingsBar();
    ASSERT_TRUE(frame_->IsMeasureInfoBarVisible());
    ASSERT_TRUE(frame_->IsPlotSettingsBarVisible());
    frame_->GetDocument()->UnloadRun(0, -1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->FindFrame(kFrameTimePlot) == nullptr; }, eventturns::kBoundMs));
    EXPECT_FALSE(frame_->IsMeasureInfoBarVisible());
    EXPECT_FALSE(frame_->IsPlotSettingsBarVisible());
}

// Floating a docked panel gives it the docked size; left so, it comes back at
// that size and at the place where the user put it, not at the size it had
// when it last floated.
TEST_F(ProgramViews, AFloatedPanelComesBackAtTheSizeAndPlaceItHadAtExit)
{
    LoadTest();
    CControlBar_View* info = frame_->MeasureInfoBar();
    frame_->ShowMeasureInfoBar(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(info, eventturns::kBoundMs));
    QApplication::processEvents();
    ASSERT_FALSE(info->isFloating());
    info->setFloating(true);  // the panel's float button
    ASSERT_TRUE(QTest::qWaitForWindowExposed(info, eventturns::kBoundMs));
    info->move(frame_->geometry().topLeft() + QPoint(30, 40));
    QApplication::processEvents();
    const QRect atExit(info->pos(), info->size());
    ASSERT_NE(atExit.size(), info->GetSizes().floating);  // not the size it last floated at
    ASSERT_TRUE(frame_->CloseDocument());

    frame_->OpenDocument();
    ASSERT_NE(frame_->GetDocument(), nullptr);
    LoadTest();
    frame_->ShowMeasureInfoBar(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(info, eventturns::kBoundMs));
    QApplication::processEvents();
    EXPECT_TRUE(info->isFloating());
    EXPECT_EQ(info->size(), atExit.size());
    EXPECT_EQ(info->pos(), atExit.topLeft());
}

// Docked sizes saved on a 1600 x 1000 screen are fitted to this smaller screen
// as a first start fits them: the plot settings at most a quarter of its
// height, the measure information at most a third of its width. The sizes
// written back are those saved, not the fitted ones.
TEST_F(ProgramViews, DockedSizesSavedOnALargerScreenLeaveThePlotItsRoom)
{
    ASSERT_TRUE(frame_->CloseDocument());
    const fs::path ini = Folder() / "DragPelmoraMain.ini";
    const std::pair<const char*, const char*> saved[] = {{"dimHorzCX", "1600"}, {"dimHorzCY", "289"},
                                                        {"dimVertCX", "595"},  {"dimVertCY", "1000"},
                                                        {"dimFloatCX", "684"}, {"dimFloatCY", "469"}};
    for (const char* section : {"DragPelmora.BarState_QELbar_59428", "DragPelmora.BarState_QELbar_59429"})
        for (const auto& [key, value] : saved)
            pelmora::profile::WriteString(ini, section, key, value);
    pelmora::profile::WriteString(ini, CMainFrame::kBarStatePrefix, "Bar59428", "bottom");
    pelmora::profile::WriteString(ini, CMainFrame::kBarStatePrefix, "Bar59429", "right");
    const QSize screen = frame_->screen()->availableGeometry().size();
    ASSERT_LT(screen.height() / 4, 289);
    ASSERT_LT(screen.width() / 3, 595);

    frame_->OpenDocument();
    ASSERT_NE(frame_->GetDocument(), nullptr);
    LoadTest();
    CControlBar_View* plot = frame_->PlotSettingsBar();
    CControlBar_View* info = frame_->MeasureInfoBar();
    if (!frame_->IsPlotSettingsBarVisible())
        frame_->TogglePlotSettingsBar();
    frame_->ShowMeasureInfoBar(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(info, eventturns::kBoundMs));
    // The docked panels get their sizes once the frame has laid them out.
    (void)QTest::qWaitFor(
        [&] { return plot->height() <= screen.height() / 4 && info->width() <= screen.width() / 3; },
        eventturns::kBoundMs);
    ASSERT_FALSE(plot->isFloating());
    ASSERT_FALSE(info->isFloating());
    EXPECT_EQ(plot->ShownSizes().horz.height(), screen.height() / 4);
    EXPECT_EQ(info->ShownSizes().vert.width(), screen.width() / 3);
    EXPECT_LE(plot->height(), screen.height() / 4);
    EXPECT_LE(info->width(), screen.width() / 3);

    ASSERT_TRUE(frame_->CloseDocument());
    for (const char* section : {"DragPelmora.BarState_QELbar_59428", "DragPelmora.BarState_QELbar_59429"}) {
        EXPECT_EQ(pelmora::profile::GetString(ini, section, "dimHorzCY", ""), "289") << section;
        EXPECT_EQ(pelmora::profile::GetString(ini, section, "dimVertCX", ""), "595") << section;
    }
}

// A panel smaller than its content keeps its buttons whole in view, docked at
// the first start's size on this small screen and floating smaller still:
// the fields scroll, the buttons do not, and nothing is scrolled sideways.
TEST_F(ProgramViews, PanelButtonsStayInViewInASmallPanel)
{
    LoadTest();
    struct Panel {
        CControlBar_View* bar;
        std::vector<QString> buttons;
    };
    const QString apply = QString::number(CViewFormInfo::IDC_APPLY);
    const Panel panels[] = {
        {frame_->MeasureInfoBar(), {apply, QString::number(CViewFormInfo::IDC_OK)}},
        {frame_->PlotSettingsBar(), {QString::number(CViewFormSetPlot::IDC_OK)}},
    };
    if (!frame_->IsPlotSettingsBarVisible())
        frame_->TogglePlotSettingsBar();
    frame_->ShowMeasureInfoBar(true);
    for (const QSize floating : {QSize(), QSize(300, 240), QSize(260, 200)}) {
        for (const Panel& panel : panels) {
            const std::string what = panel.bar->windowTitle().toStdString() + " " +
                                     (floating.isValid() ? std::to_string(floating.width()) + "x" +
                                                               std::to_string(floating.height())
                                                         : std::string("docked"));
            if (floating.isValid()) {
                panel.bar->setFloating(true);
                panel.bar->resize(floating);
            }
            ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.bar, eventturns::kBoundMs)) << what;
            // The panel lays out its new size over a few turns of the event loop.
            (void)QTest::qWaitFor(
                [&] {
                    const auto* host = qobject_cast<QScrollArea*>(panel.bar->InnerFrame());
                    if (!host || host->horizontalScrollBar()->maximum() != 0)
                        return false;
                    for (const QString& name : panel.buttons) {
                        const auto* button = panel.bar->View()->findChild<QPushButton*>(name);
                        if (!button || !button->isVisible() || button->visibleRegion().boundingRect() != button->rect())
                            return false;
                    }
                    return true;
                },
                eventturns::kBoundMs);
            // The content does not fit: it would need more room than the panel has.
            const QSize content = panel.bar->View()->sizeHint();
            EXPECT_TRUE(content.width() > panel.bar->InnerFrame()->width() ||
                        content.height() > panel.bar->InnerFrame()->height())
                << what;
            auto* host = qobject_cast<QScrollArea*>(panel.bar->InnerFrame());
            ASSERT_NE(host, nullptr) << what;
            EXPECT_EQ(host->horizontalScrollBar()->maximum(), 0) << what;
            for (const QString& name : panel.buttons) {
                auto* button = panel.bar->View()->findChild<QPushButton*>(name);
                ASSERT_NE(button, nullptr) << what << " " << name.toStdString();
                EXPECT_TRUE(button->isVisible()) << what << " " << name.toStdString();
                EXPECT_EQ(button->visibleRegion().boundingRect(), button->rect()) << what << " " << name.toStdString();
            }
        }
    }
}

// On a small screen the floating panels open where the user can reach all of them.
TEST_F(ProgramViews, FloatingPanelsOpenInsideTheScreen)
{
    LoadTest();
    const QRect screenArea = frame_->screen()->availableGeometry();
    frame_->ShowMeasureInfoBar(true);
    if (!frame_->IsPlotSettingsBarVisible())
        frame_->TogglePlotSettingsBar();
    for (CControlBar_View* bar : {frame_->MeasureInfoBar(), frame_->PlotSettingsBar()}) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(bar, eventturns::kBoundMs));
        if (!bar->isFloating())
            continue;
        EXPECT_TRUE(screenArea.contains(bar->geometry())) << bar->objectName().toStdString() << " at "
                                                           << bar->geometry().x() << "," << bar->geometry().y() << " "
                                                           << bar->geometry().width() << "x" << bar->geometry().height();
    }
}

// A test database that refuses every write: the start runs, says once why the
// test of a recorded save is not registered, shows the test and keeps the
// record; the next start with a database that takes writes registers it once.
TEST_F(HandOverAtStart, RefusingDatabaseKeepsTheRecordedSaveForALaterStart)
{
    {
        CPelmoraApp first;
        ASSERT_EQ(first.InitInstance(QStringList()), 1);
        first.ExitInstance();
    }
    const fs::path test = MakeTest("saved.drk");
    const fs::path record = Folder() / pelmora::CPendingSave::kFileName;
    const std::string data = (Folder() / "DATA").string() + "/";
    WriteText(record, "[GENERAL]\r\nPATH=" + data + "\r\nNAME=saved.drk\r\nIMAGE=saved.imd\r\nROW_DONE=0\r\n");
    const fs::path database = Folder() / "DATABASE" / "DrkTest_DB_200run.db";
    ASSERT_TRUE(testdb::RefuseEveryWrite(database, true));
    const auto rowsOfTest = [&] {
        sqlite3* db = nullptr;
        int rows = -1;
        if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM TAB_PROVE WHERE NOME_FILE = 'saved.drk'", -1, &stmt, nullptr);
            if (sqlite3_step(stmt) == SQLITE_ROW)
                rows = sqlite3_column_int(stmt, 0);
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
        return rows;
    };
    {
        CPelmoraApp app;
        ASSERT_EQ(app.InitInstance(QStringList()), 1);
        ASSERT_NE(app.GetMainFrame(), nullptr);
        // One word of the database; the loaded test may add its own about its channels.
        std::vector<pelmora::Message> aboutDatabase;
        for (const pelmora::Message& m : messages_.Messages())
            if (m.text.find("database") != std::string::npos)
                aboutDatabase.push_back(m);
        ASSERT_EQ(aboutDatabase.size(), 1u) << messages_.Messages().size();
        const pelmora::Message& told = aboutDatabase[0];
        EXPECT_EQ(told.text.rfind("The test '" + test.string() + "' is not registered in the test database", 0), 0u)
            << told.text;
        EXPECT_NE(told.text.find(testdb::kRefusedText), std::string::npos) << told.text;
        EXPECT_EQ(told.icon, pelmora::MessageIcon::Warning);
        EXPECT_TRUE(fs::exists(record));
        EXPECT_EQ(app.GetMainFrame()->GetDocument()->GetLoadedTestCount(), 1);
        int slot = -1;
        EXPECT_TRUE(app.GetMainFrame()->GetDocument()->FindLoadedTest(data, "saved.drk", slot, -1));
        app.ExitInstance();
    }
    EXPECT_EQ(rowsOfTest(), 0);

    ASSERT_TRUE(testdb::RefuseEveryWrite(database, false));
    const std::size_t shown = messages_.Messages().size();
    {
        CPelmoraApp again;
        ASSERT_EQ(again.InitInstance(QStringList()), 1);
        again.ExitInstance();
    }
    for (std::size_t m = shown; m < messages_.Messages().size(); ++m)
        EXPECT_EQ(messages_.Messages()[m].text.find("database"), std::string::npos) << messages_.Messages()[m].text;
    EXPECT_FALSE(fs::exists(record));
    EXPECT_EQ(rowsOfTest(), 1);
}

// Two recorded saves await their rows while the test database refuses
// writes: each start says so once for both, the tests open at the first start
// only, and the start after the database takes writes registers both.
TEST_F(HandOverAtStart, SavesAwaitingTheirRowsOpenOnceAndAreRegisteredTogether)
{
    {
        CPelmoraApp first;
        ASSERT_EQ(first.InitInstance(QStringList()), 1);
        first.ExitInstance();
    }
    MakeTest("one.drk");
    MakeTest("two.drk");
    const fs::path record = Folder() / pelmora::CPendingSave::kFileName;
    const std::string data = (Folder() / "DATA").string() + "/";
    WriteText(record, "[GENERAL]\r\nSAVES=2\r\nPATH=" + data + "\r\nNAME=one.drk\r\nIMAGE=one.imd\r\nROW_DONE=0\r\n"
                      "PATH_0002=" + data + "\r\nNAME_0002=two.drk\r\nIMAGE_0002=two.imd\r\nROW_DONE_0002=0\r\n");
    const fs::path database = Folder() / "DATABASE" / "DrkTest_DB_200run.db";
    ASSERT_TRUE(testdb::RefuseEveryWrite(database, true));
    const auto rows = [&] {
        sqlite3* db = nullptr;
        int count = -1;
        if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM TAB_PROVE WHERE NOME_FILE IN ('one.drk', 'two.drk')", -1,
                               &stmt, nullptr);
            if (sqlite3_step(stmt) == SQLITE_ROW)
                count = sqlite3_column_int(stmt, 0);
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
        return count;
    };
    const auto start = [&](std::size_t loaded) {
        const std::size_t before = messages_.Messages().size();
        CPelmoraApp app;
        ASSERT_EQ(app.InitInstance(QStringList()), 1);
        std::vector<std::string> aboutDatabase;
        for (std::size_t m = before; m < messages_.Messages().size(); ++m)
            if (messages_.Messages()[m].text.find("database") != std::string::npos)
                aboutDatabase.push_back(messages_.Messages()[m].text);
        EXPECT_EQ(app.GetMainFrame()->GetDocument()->GetLoadedTestCount(), static_cast<int>(loaded));
        app.ExitInstance();
        ASSERT_EQ(aboutDatabase.size(), 1u);
        EXPECT_EQ(aboutDatabase[0].rfind("These tests are not registered in the test database", 0), 0u)
            << aboutDatabase[0];
        for (const char* name : {"one.drk", "two.drk"})
            EXPECT_NE(aboutDatabase[0].find(data + name), std::string::npos) << aboutDatabase[0];
    };
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        start(run == 1 ? 2 : 0);
        EXPECT_TRUE(fs::exists(record));
    }
    EXPECT_EQ(rows(), 0);

    ASSERT_TRUE(testdb::RefuseEveryWrite(database, false));
    const std::size_t shown = messages_.Messages().size();
    {
        CPelmoraApp again;
        ASSERT_EQ(again.InitInstance(QStringList()), 1);
        EXPECT_EQ(again.GetMainFrame()->GetDocument()->GetLoadedTestCount(), 0);
        again.ExitInstance();
    }
    for (std::size_t m = shown; m < messages_.Messages().size(); ++m)
        EXPECT_EQ(messages_.Messages()[m].text.find("database"), std::string::npos) << messages_.Messages()[m].text;
    EXPECT_FALSE(fs::exists(record));
    EXPECT_EQ(rows(), 2);
}

// A box of the run manager's refill at an unload (a listed test whose runs
// must be read from a file that cannot be opened) runs the event loop, and
// every window paints then: it comes once every window has heard of the
// unload, never while the time plot still shows the freed test.
TEST_F(ProgramViews, ABoxOfTheRefillAtAnUnloadComesOnceEveryWindowTookIt)
{
    HandOverEventTests({"a.drk", "b.drk", "c.drk"});
    CPelmoraDoc* doc = frame_->GetDocument();
    frame_->ShowMeasureInfoBar(true);
    // c leaves its runs to its file, which can no longer be opened.
    doc->UnloadRun(SlotOfEventTest("c.drk"), -1);
    PelmoraAppContext().testDatabase->ExecuteSQL(
        "DELETE FROM TAB_RUN WHERE CODICE_PROVA = (SELECT CODICE_PROVA FROM TAB_PROVE WHERE NOME_FILE = 'c.drk')");
    drktest::WriteFile(Folder() / "DATA" / "Event" / "c.drk", drktest::Bytes(100, 0));
    const std::string unreadable = "The test file '" + (Folder() / "DATA" / "Event" / "c.drk").string() +
                                   "' cannot be opened.\n";
    int boxes = 0;
    pelmora::SetMessageHandler([&](const pelmora::Message& message) {
        EXPECT_EQ(message.text.rfind(unreadable, 0), 0u) << message.text;
        ++boxes;
        // What a box's own event loop lets happen.
        for (QWidget* w : QApplication::allWidgets())
            if (w->isVisible())
                w->repaint();
        QApplication::processEvents();
        return pelmora::ResultOk;
    });
    for (const char* name : {"a.drk", "b.drk"}) {
        SCOPED_TRACE(name);
        const int before = boxes;
        // A file that cannot be opened is said once per cause: forgotten, so
        // that this unload's refill says it again.
        unopened_tests::Forget((Folder() / "DATA" / "Event" / "c.drk").string());
        // Run by run, then the whole test.
        const int slot = SlotOfEventTest(name);
        doc->UnloadRun(slot, 1);
        doc->UnloadRun(slot, -1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return boxes > before; }, eventturns::kBoundMs));
    }
    pelmora::SetMessageHandler({});
    EXPECT_EQ(doc->GetLoadedTestCount(), 0);
}

}  // namespace

// A box at an unload from the time plot (the test's row is gone from the
// database) leaves the time plot in front once it is answered, as an unload
// without a box does: the hidden measure information, which fills its
// channel tree at the unload, takes no keyboard focus that the main window
// would hand to the run manager when it is active again.
// A second after it is made, the time plot takes the keyboard focus while
// it is in front; a window the racer brought forward meanwhile keeps the
// front and the focus.
TEST_F(ProgramViews, TheNewTimePlotTakesTheFocusLaterWhileItIsInFront)
{
    LoadAndWaitForThePlotsTurn(false);
    auto* view = frame_->FindFrame(kFrameTimePlot)->findChild<CView_Time*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(frame_->ActiveChildKind(), kFrameTimePlot);
    EXPECT_TRUE(view->hasFocus());
}

TEST_F(ProgramViews, TheNewTimePlotLeavesTheFocusToAWindowBroughtForwardMeanwhile)
{
    CXSuperGridCtrlProveRun* grid = LoadAndWaitForThePlotsTurn(true);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(frame_->ActiveChildKind(), kFrameRunManager);
    EXPECT_TRUE(grid->hasFocus());
}

TEST_F(ProgramViews, ABoxAtAnUnloadFromTheTimePlotLeavesTheTimePlotInFront)
{
    HandOverEventTests({"a.drk", "b.drk"});
    CPelmoraDoc* doc = frame_->GetDocument();
    ASSERT_FALSE(frame_->IsMeasureInfoBarVisible());
    frame_->show();
    frame_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame_, eventturns::kBoundMs));
    frame_->ActivateView(kFrameTimePlot);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->ActiveChildKind() == kFrameTimePlot; }, eventturns::kBoundMs));

    // The user picks the run of a.drk on the time plot's run tab.
    auto* view = frame_->FindFrame(kFrameTimePlot)->findChild<CView_Time*>();
    ASSERT_NE(view, nullptr);
    CXTabCtrl* runs = view->RunTab();
    const int slot = SlotOfEventTest("a.drk");
    ASSERT_GE(slot, 0);
    const auto pickRunOfA = [&] {
        for (int i = 0; i < runs->count(); ++i) {
            QTest::mouseClick(runs, Qt::LeftButton, {}, runs->tabRect(i).center());
            if (doc->GetCurrentSlot() == slot)
                return;
        }
    };
    // a.drk keeps one run loaded, as a test loaded run by run does.
    pickRunOfA();
    ASSERT_EQ(doc->GetCurrentSlot(), slot);
    const int kept = doc->GetCurrentRunNumber();
    for (int i = runs->count() - 1; i >= 0; --i) {
        QTest::mouseClick(runs, Qt::LeftButton, {}, runs->tabRect(i).center());
        if (doc->GetCurrentSlot() == slot && doc->GetCurrentRunNumber() != kept) {
            frame_->UpdateCommandStates();
            frame_->Action(kUnload)->trigger();
        }
    }
    pickRunOfA();
    ASSERT_EQ(doc->GetCurrentSlot(), slot);
    ASSERT_EQ(doc->GetCurrentRunNumber(), kept);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    ASSERT_TRUE(frame_->FindFrame(kFrameTimePlot)->isAncestorOf(QApplication::focusWidget()));

    // Another program removes the test's row.
    PelmoraAppContext().testDatabase->ExecuteSQL(
        "DELETE FROM TAB_RUN WHERE CODICE_PROVA = (SELECT CODICE_PROVA FROM TAB_PROVE WHERE NOME_FILE = 'a.drk')");
    PelmoraAppContext().testDatabase->ExecuteSQL("DELETE FROM TAB_PROVE WHERE NOME_FILE = 'a.drk'");
    // Real boxes, answered as a user does once they show.
    pelmora::InstallMessageBoxHandler();
    int boxes = 0;
    const auto watch = printdialog::OnNextModal<QMessageBox>([&](QMessageBox* box) {
        ++boxes;
        box->accept();
    });
    frame_->UpdateCommandStates();
    frame_->Action(kUnload)->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return boxes == 1 && !QApplication::activeModalWidget(); }, eventturns::kBoundMs));
    pelmora::SetMessageHandler({});
    ASSERT_EQ(doc->GetLoadedTestCount(), 1);
    // What the main window gives the keys to when it is active again lies in
    // the time plot. (The window system makes it active once the box has
    // gone; the test's platform leaves that to the test.)
    QWidget* keys = frame_->focusWidget();
    ASSERT_NE(keys, nullptr);
    EXPECT_TRUE(keys->isVisible()) << keys->metaObject()->className();
    frame_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame_, eventturns::kBoundMs));
    (void)QTest::qWaitFor([&] { return frame_->ActiveChildKind() != kFrameTimePlot; }, 500);
    EXPECT_EQ(frame_->ActiveChildKind(), kFrameTimePlot);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(focus->isVisible()) << focus->metaObject()->className();
    EXPECT_TRUE(frame_->FindFrame(kFrameTimePlot)->isAncestorOf(focus)) << focus->metaObject()->className();
}

// The criteria editor's OK on a new sub-criterion, with every branch of the
// selection tree closed: the tree opens down to the sub-criterion and shows
// it selected, as the grid lists what it selects.
TEST_F(ProgramViews, TheTreeOpensToASubCriterionTheEditorHandsBack)
{
    CustomSelectParam top;
    top.name = "Top";
    top.item_id = 1;
    CustomSelectParam mid = top;
    mid.name = "Mid";
    mid.item_id = 2;
    mid.child_of = 1;
    top.children = {mid};
    CDBSelection::SetCriteria({top}, CDBSelection::kByCriteria);
    CDBSelection::SetStyle(CDBSelection::kStyleCustom);
    CDBSelection::SetCustomSelection(2);
    frame_->ActivateView(kFrameRunManager);
    auto* manager = ViewOf<CViewFormPrincipale>(-1);
    ASSERT_NE(manager, nullptr);
    CXSuperGridCtrlCampCirc& tree = manager->Tree();
    manager->OnCustomListChanged();
    // Every branch closed, the root too.
    tree.Collapse(tree.GetTreeItem(0));
    ASSERT_EQ(tree.GetItemCount(), 1);

    bool edited = false;
    const auto watch = printdialog::OnNextModal<CDlg_Custom_DB_Select>([&edited](CDlg_Custom_DB_Select* dialog) {
        edited = dialog->CriteriaTree()->currentItem() &&
                 dialog->CriteriaTree()->currentItem()->text(0) == QStringLiteral("Mid.0");
        dialog->findChild<QPushButton*>(QStringLiteral("1"))->click();
    });
    emit manager->editCriteriaRequested(CDlg_Custom_DB_Select::kAddSub);
    ASSERT_TRUE(edited);
    ASSERT_NE(tree.GetClickedItem(), nullptr);
    EXPECT_EQ(tree.GetClickedItem()->GetItemInfo()->GetText(), "Mid.0");
    const int row = tree.GetRowIndex(tree.GetClickedItem());
    ASSERT_GE(row, 0) << "the sub-criterion has no row";
    const std::vector<int> selected = tree.GetSelectedRows();
    EXPECT_EQ(selected, std::vector<int>{row});
    EXPECT_TRUE(tree.viewport()->rect().intersects(tree.visualRect(tree.model()->index(row, 0))));
}
