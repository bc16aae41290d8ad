// The time-plot view on the offscreen platform: run tabs and compare mode,
// keys moving the document's cursor and window, commands and their states,
// the channel list, the time slip, the run-history strip; screenshots of
// single and compare mode land in PELMORA_SCREENSHOT_DIR when it is set.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QPageLayout>
#include <QMenu>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "_common_code/xlistctrl/xlistgeometry.h"
#include "_common_code/xtabctrl/xtabctrl.h"
#include "analysis/core/pelmoraappcontext.h"
#include "analysis/core/pelmoradoc.h"
#include "analysis/core/pelmorasettings.h"
#include "analysis/plot/plot_painter.h"
#include "analysis/plot/wndtimegraphrundragster.h"
#include "analysis/plot_core/plot_drawer.h"
#include "analysis/plot_core/plot_frame.h"
#include "analysis/time_plot/staticrunhistory.h"
#include "analysis/time_plot/view_time.h"
#include "analysis/time_plot/viewforminfo.h"
#include "platform/text_codec.h"
#include "analysis/time_plot/wndtimeslip.h"
#include "analysis/time_plot/xlistctrlmisure.h"
#include "analysis/time_plot/xlistctrltimeslip.h"
#include "platform/notifier.h"
#include "platform/number_text.h"
#include "platform/program_folder.h"
#include "tests/analysis/plot/drawn_text.h"
#include "tests/analysis/plot/plot_run_fixture.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/pdf_tool.h"
#include "tests/analysis/time_plot/printed_bands.h"
#include "tests/support/event_turns.h"

#include <QTemporaryDir>

using namespace pelmora::plot::testing;

namespace {

constexpr std::int32_t kStart = 3000;

RUNINFO SlipRun(std::uint16_t number)
{
    RUNINFO r = MakeRun(number, kStart);
    r.TIME_0060 = 1000;
    r.TIME_0330 = 3500;
    r.TIME_0660 = 5500;
    r.TIME_1000 = 7000;
    r.TIME_1320 = 8500;
    r.TIMENEW_0060 = 10000;
    r.TIMENEW_0330 = 35000;
    r.TIMENEW_0660 = 55000;
    r.TIMENEW_1000 = 70000;
    r.TIMENEW_1320 = 85000;
    r.SPEED_0330 = 98.5f;
    r.SPEED_0660 = 121.25f;
    r.SPEED_1320 = 140.0f;
    r.ET_PREDICTION_FLAG = 1;
    r.ET_PREDICTED = 8600;
    r.ET_REFERENCE_SPEED = 139.5f;
    r.WIND_DIRECTION = 90;
    r.WIND_SPEED = 4.5f;
    r.TEMP_AIR = 71.3f;
    r.HUMIDITY = 45;
    r.PRESSURE = 1013;
    r.CORRECTED_ALTITUDE = 812.5f;
    r.WEATHER_CONDITION = 1;
    return r;
}

// Test of slot `slot`: channel 0 "RPM" sampled every 2 ms, channels 1..4
// every 10 ms; runs 1 and 2 of 20 s each.
void FillSlot(CPelmoraDoc& doc, int slot, const char* caption)
{
    std::vector<ChannelSpec> channels = {
        {"RPM", 0, 8000, [](std::int64_t ms) { return static_cast<float>(3000 + (ms % 5000)); }, true, 2},
        {"Speed", 0, 200, [](std::int64_t ms) { return static_cast<float>((ms % 20000) / 120.0); }, true, 10},
        {"EGT", 0, 1000, [](std::int64_t ms) { return static_cast<float>(400 + (ms % 20000) / 50); }, true, 10},
        {"Oil", 0, 100, [](std::int64_t) { return 55.0f; }, true, 10},
        {"Water", 0, 100, [](std::int64_t) { return 80.0f; }, true, 10},
    };
    CQELGestioneDRKdragster* t = doc.GetTest(slot);
    FillTest(t, channels, {{20000, 1}, {20000, 2}}, {SlipRun(1), SlipRun(2)}, 1);
    std::strncpy(t->m_parGar.testName, caption, sizeof t->m_parGar.testName - 1);
}

struct ViewUnderTest {
    pelmora::testing::TempFolder folder;
    CPelmoraSettings settings;
    std::unique_ptr<CPelmoraDoc> doc;
    std::unique_ptr<CView_Time> view;

    explicit ViewUnderTest(int graphType = 0, int tests = 1, const char* firstCaption = "Morning session")
    {
        pelmora::SetProgramFolderOverride(folder.Path());
        SetPelmoraAppContext({nullptr, nullptr, &settings, nullptr});
        PlotSettingsForTests(settings);
        settings.SetRunLength(1);
        g_GraphType = graphType;
        doc = std::make_unique<CPelmoraDoc>();
        const char* captions[] = {firstCaption, "Afternoon", "Evening", "Night"};
        for (int s = 0; s < tests; ++s)
            FillSlot(*doc, s, captions[s]);
        view = std::make_unique<CView_Time>(doc.get(), &settings);
        view->resize(1200, 800);
        view->show();
        view->OnInitialUpdate();
    }
    ~ViewUnderTest()
    {
        view.reset();
        doc.reset();
        SetPelmoraAppContext({});
        pelmora::SetProgramFolderOverride({});
    }
    CQELGestioneDRKdragster& Test(int slot = 0) { return *doc->GetTest(slot); }
    void SelectTab(int index) { QTest::mouseClick(view->RunTab(), Qt::LeftButton, {}, view->RunTab()->tabRect(index).center()); }
    void Key(int key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(view->PlotWindow(), static_cast<Qt::Key>(key), modifiers); }
    // A left click at `part` of the plot area's width, halfway down it.
    void ClickPlotAt(double part)
    {
        CWndTimeGraphRun* plot = view->PlotWindow();
        const auto& P = plot->GetPlotRect();
        QTest::mouseClick(plot, Qt::LeftButton, {},
                          QPoint(P.left + static_cast<int>(P.Width() * part), (P.top + P.bottom) / 2));
        QApplication::processEvents();
    }
    // Run `shortRun` of slot 0 ends at 12 s, and runs `first` and `second`
    // are compared in a 20 s window: a click at 0.8 of the plot (2.5 s +
    // 16 s) lies past the short run's end and within the other one.
    void CompareWithAShortRun(int shortRun, int first = 0, int second = 1)
    {
        Test().m_datiGiro[shortRun].lapTimeMs = 12000;
        doc->SetCompareRuns(0, first, 0, second);
        view->OnCommand(CView_Time::kCmdWindow20Seconds);
    }
    void Grab(const char* name)
    {
        if (const char* dir = std::getenv("PELMORA_SCREENSHOT_DIR"))
            view->grab().save(QString(dir) + "/" + name);
    }
};

}  // namespace

TEST(ViewTime, TwoShownRunsOpenInRunCompareWithTheCombos)
{
    ViewUnderTest v;
    CXTabCtrl* tabs = v.view->RunTab();
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->ItemLabel(0), "Run compare");
    EXPECT_EQ(tabs->ItemLabel(1), "1-1 - Morning session");
    EXPECT_EQ(tabs->ItemLabel(2), "1-2 - Morning session");
    EXPECT_EQ(v.view->RunCompareTabOffset(), 1);
    EXPECT_FALSE(tabs->IsTabClosable(0));
    EXPECT_TRUE(tabs->IsTabClosable(1));
    EXPECT_EQ(v.doc->GetCurrentSlot(), -1);
    EXPECT_TRUE(v.view->CompareCombo(0)->isVisible());
    EXPECT_TRUE(v.view->CompareCombo(1)->isVisible());
    EXPECT_FALSE(v.view->TimeSlipList()->isVisible());
    EXPECT_FALSE(v.view->TimeSlipCard()->isVisible());
    EXPECT_EQ(v.view->CompareCombo(0)->currentIndex(), 0);
    EXPECT_EQ(v.view->CompareCombo(1)->currentIndex(), 1);
    int slotA = -9, runA = -9, slotB = -9, runB = -9;
    v.doc->GetCompareRuns(slotA, runA, slotB, runB);
    EXPECT_EQ(slotA, 0);
    EXPECT_EQ(runA, 0);
    EXPECT_EQ(slotB, 0);
    EXPECT_EQ(runB, 1);
    EXPECT_EQ(v.view->ChannelList()->height(), 344);
    v.Grab("view_time_compare.png");

    // Picking in combo 2 the run combo 1 shows restores combo 2's choice.
    QComboBox* combo2 = v.view->CompareCombo(1);
    combo2->setCurrentIndex(0);
    emit combo2->activated(0);
    EXPECT_EQ(combo2->currentIndex(), 1);

    v.SelectTab(2);
    EXPECT_EQ(v.doc->GetCurrentSlot(), 0);
    EXPECT_EQ(v.doc->GetCurrentRunNumber(), 2);
    EXPECT_EQ(v.doc->GetCurrentRunIndex(), 1);
    EXPECT_FALSE(v.view->CompareCombo(0)->isVisible());
    EXPECT_TRUE(v.view->TimeSlipList()->isVisible());
    EXPECT_TRUE(v.view->TimeSlipCard()->isVisible());
    EXPECT_EQ(v.view->ChannelList()->height(), 173);
    v.Grab("view_time_single.png");
}

// A run's title names its test as the test is called, however much the
// name looks like a placeholder: on its tab and in the compare boxes, and
// the tab still opens its run.
TEST(ViewTime, RunTitlesNameATestThatLooksLikeAPlaceholderAsItIsCalled)
{
    for (const char* sign : {"%1", "%2", "%L1", "%%"}) {
        SCOPED_TRACE(sign);
        const std::string caption = std::string("Heat ") + sign + " final";
        ViewUnderTest v(0, 1, caption.c_str());
        CXTabCtrl* tabs = v.view->RunTab();
        ASSERT_EQ(tabs->count(), 3);
        for (int run = 1; run <= 2; ++run) {
            const std::string title = "1-" + std::to_string(run) + " - " + caption;
            EXPECT_EQ(tabs->ItemLabel(run).toStdString(), title);
            EXPECT_TRUE(tabs->tabText(run).startsWith(QString::fromStdString(title))) << tabs->tabText(run).toStdString();
            EXPECT_EQ(v.view->CompareCombo(0)->itemText(run - 1).toStdString(), title);
        }
        v.SelectTab(2);
        EXPECT_EQ(v.doc->GetCurrentRunNumber(), 2);
    }
}

// A test named with "&": the run tabs of the time plot and of the measure
// information panel show its runs' titles as the test is called, every "&"
// drawn, each tab wide enough for the whole title, and a tab read back gives
// the title as it is. No "&" is a shortcut mark: Alt and the letter after it
// choose no run.
TEST(ViewTime, RunTabsShowATestNamedWithAmpersandsAsItIsCalled)
{
    const std::string caption = "A&B && C";
    ViewUnderTest v(0, 1, caption.c_str());
    CViewFormInfo panel(&v.settings, v.doc.get());
    panel.resize(700, 420);
    panel.show();
    const struct {
        const char* name;
        CXTabCtrl* tabs;
        int firstRun;  // the index of run 1's tab
    } places[] = {
        {"time plot", v.view->RunTab(), 1},
        {"measure information", panel.findChild<CXTabCtrl*>(QString::number(CViewFormInfo::IDC_RUN_TAB)), 0},
    };
    for (const auto& p : places) {
        SCOPED_TRACE(p.name);
        ASSERT_NE(p.tabs, nullptr);
        ASSERT_EQ(p.tabs->count(), p.firstRun + 2);
        DrawnText drawn;
        p.tabs->render(&drawn);
        for (int run = 1; run <= 2; ++run) {
            const QString title = QString::fromStdString("1-" + std::to_string(run) + " - " + caption);
            const int tab = p.firstRun + run - 1;
            EXPECT_EQ(p.tabs->ItemLabel(tab), title);
            EXPECT_TRUE(drawn.Texts().contains(title)) << drawn.Texts().join(QLatin1Char('|')).toStdString();
            EXPECT_GE(p.tabs->tabRect(tab).width(), QFontMetrics(p.tabs->font()).horizontalAdvance(title));
        }
        QWidget* window = p.tabs->window();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, eventturns::kBoundMs));
        const int shown = p.tabs->currentIndex();
        QTest::keyClick(p.tabs, Qt::Key_B, Qt::AltModifier);
        EXPECT_EQ(p.tabs->currentIndex(), shown);
    }
    EXPECT_EQ(v.doc->GetCurrentSlot(), -1);  // still the two runs compared
}

TEST(ViewTime, KeysMoveTheCursorByTheSmallestSelectedPeriod)
{
    ViewUnderTest v;
    v.SelectTab(1);
    ASSERT_EQ(v.doc->GetCurrentSlot(), 0);
    v.doc->SetCursor(5001, -1, 0);
    v.Key(Qt::Key_Left);
    EXPECT_EQ(v.doc->GetCursor(-1), 4998);  // the 2 ms channel
    v.Key(Qt::Key_Right);
    EXPECT_EQ(v.doc->GetCursor(-1), 5000);
    v.Key(Qt::Key_PageDown);
    EXPECT_EQ(v.doc->GetCursor(-1), 5020);
    v.Key(Qt::Key_Home);
    EXPECT_EQ(v.doc->GetCursor(-1), v.doc->GetWindowStart(-1));

    for (DESCMISURE& d : v.Test().m_descMisure)
        d.selected = 0;
    v.doc->SetCursor(5001, -1, 0);
    v.Key(Qt::Key_Left);
    EXPECT_EQ(v.doc->GetCursor(-1), 4000);
    v.doc->SetCursor(300, -1, 0);
    v.Key(Qt::Key_PageUp);
    EXPECT_EQ(v.doc->GetCursor(-1), 0);
}

// While comparing, every cursor key moves both runs: the second run's cursor
// keeps the first one's place in its own window, and its values in the list,
// its marks and its distance in the read-out follow.
TEST(ViewTime, KeysMoveBothComparedRuns)
{
    ViewUnderTest v;
    ASSERT_EQ(v.doc->GetCurrentSlot(), -1);
    v.Test().m_runInfo[1].RUN_START = kStart + 2000;
    v.doc->SetCompareRuns(0, 0, 0, 1);
    CXListCtrlMisure* list = v.view->ChannelList();
    std::vector<int> rpmRows;
    for (int row = 0; row < list->GetItemCount(); ++row)
        if (list->GetItemText(row, 3) == "RPM")
            rpmRows.push_back(row);
    ASSERT_EQ(rpmRows.size(), 2u);
    auto values = [&] {
        return std::pair{list->GetItemText(rpmRows[0], CXListCtrlMisure::kColValue),
                         list->GetItemText(rpmRows[1], CXListCtrlMisure::kColValue)};
    };
    auto samePlace = [&] {
        return v.doc->GetCursor(0) - v.doc->GetWindowStart(0) == v.doc->GetCursor(1) - v.doc->GetWindowStart(1);
    };
    const CWndTimeGraphRun* plot = v.view->PlotWindow();
    QTest::mouseClick(v.view->PlotWindow(), Qt::LeftButton, {}, QPoint(plot->width() / 3, plot->height() / 2));
    ASSERT_TRUE(samePlace());
    // A window that is no multiple of the RPM's 5 s period, so End and Home
    // read different values.
    v.view->OnCommand(CView_Time::kCmdWindow4Seconds);
    const std::int64_t second = v.doc->GetCursor(1);
    for (int key : {Qt::Key_Right, Qt::Key_PageDown, Qt::Key_End, Qt::Key_Home, Qt::Key_Left}) {
        const auto before = values();
        const std::string readout = plot->Cursor().text;
        for (int i = 0; i < 20; ++i)
            v.Key(key);
        QApplication::processEvents();  // a scrolled window repaints
        EXPECT_TRUE(samePlace()) << key;
        EXPECT_NE(v.doc->GetCursor(1), second) << key;
        EXPECT_EQ(plot->Cursor().cursor2, v.doc->GetCursor(1)) << key;
        EXPECT_NE(values().first, before.first) << key;
        EXPECT_NE(values().second, before.second) << key;
        EXPECT_NE(plot->Cursor().text, readout) << key;
    }
}

// Comparing runs of different lengths, a click past the shorter run's end
// moves the longer run's cursor alone, and the plot, its read-out and the
// channel list show the longer run's values there (run 2 ends at 12 s).
TEST(ViewTime, ACompareClickPastTheShorterRunReadsTheLongerOne)
{
    ViewUnderTest v;
    ASSERT_EQ(v.doc->GetCurrentSlot(), -1);
    for (const auto& [first, second] : {std::pair{0, 1}, std::pair{1, 0}}) {
        v.CompareWithAShortRun(1, first, second);
        const int longer = first == 0 ? 0 : 1;  // the document's pair of run 1
        CXListCtrlMisure* list = v.view->ChannelList();
        std::vector<int> rpmRows;
        for (int row = 0; row < list->GetItemCount(); ++row)
            if (list->GetItemText(row, 3) == "RPM")
                rpmRows.push_back(row);
        ASSERT_EQ(rpmRows.size(), 2u);
        const CWndTimeGraphRun* plot = v.view->PlotWindow();
        v.ClickPlotAt(0.2);
        const std::int64_t shorterBefore = v.doc->GetCursor(1 - longer);
        const std::int64_t longerBefore = v.doc->GetCursor(longer);
        const QString longerValue = list->GetItemText(rpmRows[static_cast<std::size_t>(longer)], CXListCtrlMisure::kColValue);
        const QString shorterValue = list->GetItemText(rpmRows[static_cast<std::size_t>(1 - longer)], CXListCtrlMisure::kColValue);
        const std::string readout = plot->Cursor().text;

        v.ClickPlotAt(0.8);  // 2.5 s + 16 s: past 12 s, within 20 s
        EXPECT_EQ(v.doc->GetCursor(1 - longer), shorterBefore) << first;
        EXPECT_GT(v.doc->GetCursor(longer), longerBefore) << first;
        EXPECT_GT(v.doc->GetCursor(longer), 12000) << first;
        ASSERT_TRUE(plot->Cursor().drawn) << first;
        EXPECT_EQ(longer == 0 ? plot->Cursor().cursor1 : plot->Cursor().cursor2, v.doc->GetCursor(longer)) << first;
        EXPECT_NE(plot->Cursor().text, readout) << first;
        EXPECT_NE(list->GetItemText(rpmRows[static_cast<std::size_t>(longer)], CXListCtrlMisure::kColValue), longerValue)
            << first;
        EXPECT_EQ(list->GetItemText(rpmRows[static_cast<std::size_t>(1 - longer)], CXListCtrlMisure::kColValue),
                  shorterValue)
            << first;
    }
}

// Comparing a longer run 1 with a shorter run 2 (12 s): after a click past run
// 2's end, a key moves run 1 and leaves run 2 where it stands, as a click at
// the new place does, so the cursor, its read-out and both runs' values stay
// on the screen; once run 1 is back within run 2's length, run 2 follows again.
TEST(ViewTime, AKeyPastTheShorterSecondRunsEndMovesTheFirstRunAsAClickThere)
{
    ViewUnderTest v;
    ASSERT_EQ(v.doc->GetCurrentSlot(), -1);
    v.CompareWithAShortRun(1);
    const CWndTimeGraphRun* plot = v.view->PlotWindow();
    CXListCtrlMisure* list = v.view->ChannelList();
    const auto shownValues = [&] {
        int shown = 0;
        for (int row = 0; row < list->GetItemCount(); ++row)
            shown += !list->RowKey(row).IsCaption() && !list->GetItemText(row, CXListCtrlMisure::kColValue).isEmpty();
        return shown;
    };
    v.ClickPlotAt(0.2);
    const int allValues = shownValues();
    ASSERT_GT(allValues, 0);
    v.ClickPlotAt(0.8);  // 2.5 s + 16 s: past run 2's 12 s
    const std::int64_t run2 = v.doc->GetCursor(1);
    ASSERT_LT(run2, 12000);
    ASSERT_GT(v.doc->GetCursor(0), 12000);
    for (int key : {Qt::Key_Right, Qt::Key_Left, Qt::Key_PageDown}) {
        const std::int64_t run1 = v.doc->GetCursor(0);
        v.Key(key);
        QApplication::processEvents();
        EXPECT_NE(v.doc->GetCursor(0), run1) << key;
        EXPECT_EQ(v.doc->GetCursor(1), run2) << key;
        EXPECT_TRUE(plot->Cursor().drawn) << key;
        EXPECT_EQ(plot->Cursor().cursor1, v.doc->GetCursor(0)) << key;
        EXPECT_EQ(shownValues(), allValues) << key;
    }
    v.Key(Qt::Key_Home);  // run 1 at its window's start, 2.5 s
    QApplication::processEvents();
    EXPECT_EQ(v.doc->GetCursor(0) - v.doc->GetWindowStart(0), v.doc->GetCursor(1) - v.doc->GetWindowStart(1));
    EXPECT_NE(v.doc->GetCursor(1), run2);
    EXPECT_TRUE(plot->Cursor().drawn);
}

// The read-out's time is run 1's own: a click past the shorter run 1's end
// moves run 2 alone and leaves run 1's time as it was, and after a key the
// time is that of run 1's cursor, as the channel values are (run 1 ends at
// 12 s; the same with a single run).
TEST(ViewTime, TheReadOutTimeIsRunOnesOwnCursor)
{
    ViewUnderTest v;
    ASSERT_EQ(v.doc->GetCurrentSlot(), -1);
    v.CompareWithAShortRun(0);
    CWndTimeGraphRun* plot = v.view->PlotWindow();
    const auto time = [&] { return plot->Cursor().text.substr(0, plot->Cursor().text.find(' ')); };
    const auto ownTime = [&](int which) {
        return pelmora::FormatC("%.4f", static_cast<double>(v.doc->GetCursor(which) - kStart) / 1000.0);
    };
    // A column whose time has a fraction of a millisecond.
    const auto& P = plot->GetPlotRect();
    const auto columnWithFraction = [&](double part) {
        int x = P.left + static_cast<int>(P.Width() * part);
        while ((static_cast<std::int64_t>(x - P.left) * 20000) % P.Width() < P.Width() / 4)
            ++x;
        return QPoint(x, (P.top + P.bottom) / 2);
    };
    QTest::mouseClick(plot, Qt::LeftButton, {}, columnWithFraction(0.2));
    QApplication::processEvents();
    ASSERT_TRUE(plot->Cursor().drawn);
    const std::string clicked = time();
    ASSERT_NE(clicked, ownTime(0));  // the click's fraction is read out
    const std::int64_t run1 = v.doc->GetCursor(0);

    QTest::mouseClick(plot, Qt::LeftButton, {}, columnWithFraction(0.8));  // 2.5 s + 16 s
    QApplication::processEvents();
    ASSERT_EQ(v.doc->GetCursor(0), run1);
    ASSERT_GT(v.doc->GetCursor(1), 12000);
    EXPECT_EQ(time(), clicked);

    v.Key(Qt::Key_Left);
    QApplication::processEvents();
    EXPECT_EQ(time(), ownTime(0));

    v.SelectTab(1);
    ASSERT_EQ(v.doc->GetCurrentSlot(), 0);
    QTest::mouseClick(plot, Qt::LeftButton, {}, columnWithFraction(0.3));
    QApplication::processEvents();
    ASSERT_NE(time(), ownTime(-1));
    v.Key(Qt::Key_Right);
    QApplication::processEvents();
    EXPECT_EQ(time(), ownTime(-1));
}

// A cursor moved beyond its run's end is not drawn, nor is its read-out: the
// channel list then shows no values either, single or comparing, until a
// cursor is drawn again.
TEST(ViewTime, TheListShowsNoValuesWhileNoCursorIsDrawn)
{
    struct Case {
        const char* what;
        bool compare;
        int key;
        int presses;
        std::int64_t from;  // the cursor before the keys, -1: where the click left it
    };
    // The runs are 20 s long; the RPM's 2 ms are the key step.
    for (const Case& c : {Case{"End", false, Qt::Key_End, 1, -1},
                          Case{"Right past the end", false, Qt::Key_Right, 6, 19990},
                          Case{"End comparing", true, Qt::Key_End, 1, -1}}) {
        ViewUnderTest v;
        if (!c.compare)
            v.SelectTab(1);
        ASSERT_EQ(v.doc->GetCurrentSlot() == -1, c.compare) << c.what;
        v.view->OnCommand(CView_Time::kCmdWindow20Seconds);
        CXListCtrlMisure* list = v.view->ChannelList();
        const CWndTimeGraphRun* plot = v.view->PlotWindow();
        auto values = [&] {
            std::vector<std::string> shown;
            for (int row = 0; row < list->GetItemCount(); ++row)
                if (!list->RowKey(row).IsCaption())
                    shown.push_back(list->GetItemText(row, CXListCtrlMisure::kColValue).toStdString());
            return shown;
        };
        QTest::mouseClick(v.view->PlotWindow(), Qt::LeftButton, {}, QPoint(plot->width() / 2, plot->height() / 2));
        QApplication::processEvents();
        ASSERT_TRUE(plot->Cursor().drawn) << c.what;
        ASSERT_FALSE(values().empty()) << c.what;
        for (const std::string& value : values())
            ASSERT_NE(value, "") << c.what;

        if (c.from >= 0) {
            v.doc->SetCursor(c.from, -1, 1);
            QApplication::processEvents();
            ASSERT_TRUE(plot->Cursor().drawn) << c.what;
        }
        for (int i = 0; i < c.presses; ++i)
            v.Key(c.key);
        QApplication::processEvents();
        EXPECT_FALSE(plot->Cursor().drawn) << c.what;
        for (const std::string& value : values())
            EXPECT_EQ(value, "") << c.what;

        v.Key(Qt::Key_Home);
        QApplication::processEvents();
        EXPECT_TRUE(plot->Cursor().drawn) << c.what;
        for (const std::string& value : values())
            EXPECT_NE(value, "") << c.what;
    }
}

TEST(ViewTime, TabAndShiftTabJumpOverTheSplitMarks)
{
    ViewUnderTest v;
    v.SelectTab(1);
    v.doc->SetCursor(kStart, -1, 0);
    v.Key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(v.doc->GetCursor(-1), kStart + 8500);  // last split of the 1/4 mile
    v.Key(Qt::Key_Tab);
    EXPECT_EQ(v.doc->GetCursor(-1), kStart);
    v.Key(Qt::Key_Tab);
    EXPECT_EQ(v.doc->GetCursor(-1), kStart + 1000);
    v.Key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(v.doc->GetCursor(-1), kStart);
}

TEST(ViewTime, ZoomKeysAndCommandsStopAtTheEnds)
{
    ViewUnderTest v;
    v.SelectTab(1);
    v.view->OnCommand(CView_Time::kCmdWindow2Seconds);
    EXPECT_EQ(v.doc->GetTimeWindow(), 2000);
    EXPECT_FALSE(v.view->GetCommandState(CView_Time::kCmdZoomIn).enabled);
    EXPECT_TRUE(v.view->GetCommandState(CView_Time::kCmdWindow2Seconds).checked);
    v.Key(Qt::Key_Down);
    EXPECT_EQ(v.doc->GetTimeWindow(), 2000);
    v.Key(Qt::Key_Up);
    EXPECT_EQ(v.doc->GetTimeWindow(), 4000);
    v.view->OnCommand(CView_Time::kCmdWindow20Seconds);
    EXPECT_FALSE(v.view->GetCommandState(CView_Time::kCmdZoomOut).enabled);
    EXPECT_TRUE(v.view->GetCommandState(CView_Time::kCmdZoomIn).enabled);
    v.view->OnCommand(CView_Time::kCmdZoomIn);
    EXPECT_EQ(v.doc->GetTimeWindow(), 14000);
}

TEST(ViewTime, ShiftButtonsMoveTheSingleRunTwiceAndEachComparedRunOnce)
{
    ViewUnderTest v;
    v.view->OnCommand(CView_Time::kCmdWindow2Seconds);
    const auto a = v.doc->GetWindowStart(0), b = v.doc->GetWindowStart(1);
    QTest::mouseClick(v.view->ShiftForwardButton(), Qt::LeftButton);
    EXPECT_EQ(v.doc->GetWindowStart(0), a + 1000);
    EXPECT_EQ(v.doc->GetWindowStart(1), b + 1000);
    v.SelectTab(1);
    const auto s = v.doc->GetWindowStart(-1);
    QTest::mouseClick(v.view->ShiftForwardButton(), Qt::LeftButton);
    EXPECT_EQ(v.doc->GetWindowStart(-1), s + 2000);
}

TEST(ViewTime, ClosingTheSecondRunTabUnloadsThatRun)
{
    ViewUnderTest v;
    v.SelectTab(1);  // run 1 is current
    emit v.view->RunTab()->closeTabRequested(2);
    EXPECT_TRUE(v.doc->IsRunShown(0, 0));
    EXPECT_FALSE(v.doc->IsRunShown(0, 1));
    ASSERT_EQ(v.view->RunTab()->count(), 1);
    EXPECT_EQ(v.view->RunTab()->ItemLabel(0), "1-1 - Morning session");
    EXPECT_EQ(v.view->RunCompareTabOffset(), 0);
    EXPECT_EQ(v.doc->GetCurrentRunNumber(), 1);
    EXPECT_EQ(v.view->CompareCombo(1)->currentIndex(), -1);  // no item 1 left
}

TEST(ViewTime, EtPredictionFollowsVehicleRunLengthAndMode)
{
    ViewUnderTest v;
    v.SelectTab(1);
    auto state = [&] { return v.view->GetCommandState(CView_Time::kCmdShowEtPrediction); };
    EXPECT_TRUE(state().enabled);
    const int listHeight = v.view->TimeSlipList()->height();
    v.view->OnCommand(CView_Time::kCmdShowEtPrediction);
    EXPECT_EQ(v.view->EtPredictionSwitch(), 1);
    EXPECT_TRUE(state().checked);
    EXPECT_EQ(v.view->TimeSlipList()->height(), listHeight + 18);
    EXPECT_EQ(v.view->PlotWindow()->Switches().showEtPrediction, 1);

    // 500 ft: the next refresh turns the prediction off.
    v.settings.SetRunLength(3);
    v.doc->NotifyViews(nullptr, HINT_GENERAL_INFO_CHANGED);
    EXPECT_EQ(v.view->EtPredictionSwitch(), 0);
    EXPECT_FALSE(state().enabled);
    EXPECT_FALSE(state().checked);
    EXPECT_EQ(v.view->PlotWindow()->Switches().showEtPrediction, 0);

    v.settings.SetRunLength(1);
    v.settings.SetVehicleType(2);
    v.settings.ReadVehicleType();
    v.doc->NotifyViews(nullptr, HINT_GENERAL_INFO_CHANGED);
    EXPECT_FALSE(state().enabled);
}

TEST(ChannelList, FifthOverlappedAxisIsRefusedWithTheEnabledChannels)
{
    ViewUnderTest v(1);
    v.SelectTab(1);
    CQELGestioneDRKdragster& t = v.Test();
    CXListCtrlMisure* list = v.view->ChannelList();
    for (int c = 0; c < 4; ++c)
        pelmora::plot::SetAxisFlags(t, c, 1, 0, 0);
    pelmora::plot::SetAxisFlags(t, 4, 0, 0, 0);
    list->SyncShowChecks();
    ASSERT_EQ(list->GetItemCount(), 6);
    EXPECT_EQ(list->RowKey(5), (pelmora::timeplot::ChannelRowKey{0, 1, 4}));
    QRect cell;
    ASSERT_TRUE(list->GetSubItemRect(5, CXListCtrlMisure::kColAxis, cell));
    pelmora::MessageCapture messages;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].text,
              "No more than 4 Y axes can be handled on a single plot, following are enabled:\n"
              "\nRPM - Morning session\nSpeed - Morning session\nEGT - Morning session\nOil - Morning session"
              "\n\nplease disable one of them before enabling this one again.");
    EXPECT_EQ(list->GetCheckbox(5, CXListCtrlMisure::kColAxis), 0);
    EXPECT_EQ(pelmora::plot::OverlappedAxisFlag(t, 4), 0);
}

TEST(ChannelList, HidingAChannelClearsItsAxesAndMarksTheTestModified)
{
    ViewUnderTest v(2);
    v.SelectTab(1);
    CQELGestioneDRKdragster& t = v.Test();
    pelmora::plot::SetAxisFlags(t, 2, 1, 1, 1);
    CXListCtrlMisure* list = v.view->ChannelList();
    list->Refill();
    QSignalSpy shown(list, &CXListCtrlMisure::channelShownChanged);
    QRect cell;
    ASSERT_TRUE(list->GetSubItemRect(3, CXListCtrlMisure::kColName, cell));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 8, cell.center().y()));
    ASSERT_EQ(shown.count(), 1);
    EXPECT_EQ(t.m_descMisure[2].selected, 0u);
    EXPECT_EQ(pelmora::plot::OverlappedAxisFlag(t, 2), 0);
    EXPECT_EQ(pelmora::plot::MixedAxisFlag(t, 2), 0);
    EXPECT_EQ(t.IsModified(), 1);
    EXPECT_EQ(list->GetCheckbox(3, CXListCtrlMisure::kColAxis), 2);
}

// A channel hidden in the list is told to the other views: the measure
// information's tree draws it as not displayed.
TEST(ChannelList, HidingAChannelRedrawsItsPictureInTheMeasureInformation)
{
    ViewUnderTest v(2);
    v.SelectTab(1);
    CViewFormInfo info(&v.settings, v.doc.get());
    auto* tree = info.findChild<QTreeWidget*>(QString::number(CViewFormInfo::IDC_CHANNEL_TREE));
    ASSERT_NE(tree, nullptr);
    ASSERT_GT(tree->topLevelItemCount(), 2);
    ASSERT_NE(v.Test().m_descMisure[2].selected, 0u);
    const QImage displayed = tree->topLevelItem(2)->icon(0).pixmap(16, 16).toImage();
    CXListCtrlMisure* list = v.view->ChannelList();
    QRect cell;
    ASSERT_TRUE(list->GetSubItemRect(3, CXListCtrlMisure::kColName, cell));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 8, cell.center().y()));
    ASSERT_EQ(v.Test().m_descMisure[2].selected, 0u);
    EXPECT_NE(tree->topLevelItem(2)->icon(0).pixmap(16, 16).toImage(), displayed);
}

namespace {

// How long a redraw the test waits for may take on a loaded machine under
// the sanitizers: one that never comes fails the test after it.
constexpr int kRedrawBoundMs = 60000;

// The plot as its window draws it from the document now, and the texts of
// that drawing.
QImage PlotDrawnNow(const CWndTimeGraphRun& plot, std::vector<std::string>* texts = nullptr)
{
    const pelmora::plot::QtTextMeasure measure;
    const pelmora::plot::PlotFrame frame = plot.MakeFrame();
    pelmora::plot::CTimeGraphDrawer drawer(frame, measure, false);
    const pelmora::plot::PlotScene scene = drawer.Draw({0, 0, plot.width(), plot.height()});
    QImage image(plot.CachedPlot().size(), QImage::Format_RGB32);
    image.setDevicePixelRatio(plot.CachedPlot().devicePixelRatio());
    QPainter painter(&image);
    pelmora::plot::PaintScene(painter, scene);
    painter.end();
    if (texts)
        *texts = scene.Texts();
    return image;
}

}  // namespace

// A name applied in the measure information shows on the channel's axis at
// once, not at the plot's next redraw for another reason: the picture the
// plot shows becomes its drawing with the new name.
TEST(ChannelList, ANewNameShowsOnTheAxisAtOnce)
{
    ViewUnderTest v(1);
    v.SelectTab(1);
    CQELGestioneDRKdragster& t = v.Test();
    pelmora::plot::SetAxisFlags(t, 2, 1, 1, 1);
    v.doc->NotifyViews(nullptr, HINT_CHANNEL_LIST_CHANGED);
    CWndTimeGraphRun* plot = v.view->PlotWindow();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !plot->CachedPlot().isNull() && plot->CachedPlot() == PlotDrawnNow(*plot); }, kRedrawBoundMs));
    const QImage before = plot->CachedPlot().copy();
    pelmora::CopyToField(t.m_descMisure[2].name, "WXYZ");
    std::vector<std::string> texts;
    ASSERT_NE(PlotDrawnNow(*plot, &texts), before);
    ASSERT_NE(std::find(texts.begin(), texts.end(), "WXYZ"), texts.end());
    v.doc->NotifyViews(nullptr, HINT_CHANNEL_NAME_CHANGED);
    EXPECT_TRUE(QTest::qWaitFor([&] { return plot->CachedPlot() == PlotDrawnNow(*plot); }, kRedrawBoundMs))
        << "the plot does not show the new name";
}

TEST(ChannelList, CursorValuesOfHint60AreRoundedToFit)
{
    ViewUnderTest v;
    v.SelectTab(1);
    CQELGestioneDRKdragster& t = v.Test();
    const float a = 123456.7f, b = 0.0f;
    pelmora::plot::SetCursorValues(t, 0, &a, &b);
    v.doc->NotifyViews(nullptr, HINT_CURSOR_VALUES);
    const QString text = v.view->ChannelList()->GetItemText(1, CXListCtrlMisure::kColValue);
    EXPECT_TRUE(text.startsWith("12345")) << text.toStdString();
    EXPECT_NE(text, "12345");
}

// The values of a sensor the database does not know are converted by its type
// under the unit choices (1, 1, 1: mph and degrees Fahrenheit here): its unit
// cell names the unit of those values, not the one stored in the file.
TEST(ChannelList, UnitOfASensorUnknownToTheDatabaseFollowsTheUnitChoices)
{
    ViewUnderTest v;
    v.SelectTab(1);
    CQELGestioneDRKdragster& t = v.Test();
    struct Case {
        int channel;
        const char* stored;
        std::int16_t sensorType;
        QString shown;
    };
    const Case cases[] = {
        {1, "km/h", 1, "mph"},
        {2, "C", 45, QString::fromUtf8("\u00B0F")},
        {3, "l/h", 200, "l/h"},  // a type without a unit of its own keeps the stored text
        {4, "C\t1000", 45, QString::fromUtf8("\u00B0F")},
    };
    for (const Case& c : cases) {
        DESCMISURE& d = t.m_descMisure[static_cast<std::size_t>(c.channel)];
        std::memset(d.unit, 0, sizeof d.unit);
        std::strncpy(d.unit, c.stored, sizeof d.unit - 1);
        d.sensorType = c.sensorType;
    }
    CXListCtrlMisure* list = v.view->ChannelList();
    list->Refill();
    for (const Case& c : cases) {
        const int row = c.channel + 1;
        ASSERT_EQ(list->RowKey(row).channel, c.channel);
        EXPECT_EQ(list->GetItemText(row, CXListCtrlMisure::kColUnit), c.shown) << c.stored;
    }
    list->SetCurSel(3);
    v.view->activateWindow();
    list->setFocus();
    if (QTest::qWaitForWindowActive(v.view.get()))
        v.Grab("view_time_units.png");
}

TEST(TimeSlip, RowsAndEditButtonsOfTheCurrentRun)
{
    ViewUnderTest v;
    v.settings.SetRunLength(2);
    v.SelectTab(1);
    CXListCtrlTimeSlip* list = v.view->TimeSlipList();
    ASSERT_EQ(list->GetItemCount(), 9);
    EXPECT_EQ(list->GetItemText(6, 1), "330'");
    EXPECT_EQ(list->GetItemText(6, 2), "3.5000 [2.5000]");
    EXPECT_EQ(list->GetItemText(7, 2), "98.50");
    EXPECT_EQ(list->GetItemText(8, 1), "Weather");
}

// A time or speed the slip lacks shows "----" in the time slip, never
// 0.0000 or 0.00, and so does a dial-in of 0, for every race length; a
// reaction of 0 is a perfect light and shows as the time it is. The times
// and speeds the slip has keep their values.
TEST(TimeSlip, ATimeOrSpeedTheSlipLacksShowsAsMissing)
{
    ViewUnderTest v;
    for (RUNINFO& r : v.Test().m_runInfo) {
        r.TIMENEW_DIAL_IN = 0;
        r.TIMENEW_REACTION = 0;
        r.TIMENEW_0330 = r.TIMENEW_0660 = r.TIMENEW_1000 = r.TIMENEW_1320 = 0;
        r.TIME_0330 = r.TIME_0660 = r.TIME_1000 = r.TIME_1320 = 0;
        r.SPEED_0330 = r.SPEED_0660 = r.SPEED_1320 = 0.0f;
    }
    v.SelectTab(1);
    CXListCtrlTimeSlip* list = v.view->TimeSlipList();
    using Rows = std::vector<std::pair<QString, QString>>;
    const Rows common = {{"Dial-In", "----"}, {"Reaction", "0.0000"}, {"60'", "1.0000"}};
    const struct {
        int length;
        Rows rows;
    } cases[] = {
        {2, {{"330'", "---- [----]"}, {"330' speed", "----"}}},
        {0, {{"330'", "---- [----]"}, {"1/8th", "---- [----]"}, {"330' speed", "----"}, {"660' speed", "----"}}},
        {3, {{"500'", "---- [----]"}, {"500' speed", "----"}}},
        {1,
         {{"330'", "---- [----]"},
          {"660'", "---- [----]"},
          {"1000'", "---- [----]"},
          {"1/4th", "---- [----]"},
          {"330' speed", "----"},
          {"660' speed", "----"},
          {"1320' speed", "----"}}},
    };
    for (const auto& c : cases) {
        v.settings.SetRunLength(c.length);
        list->Rebuild();
        Rows shown;
        for (int row = 0; row < list->GetItemCount(); ++row)
            if (list->ItemNumber(row) >= 102 && list->ItemNumber(row) != 112)
                shown.emplace_back(list->GetItemText(row, 1), list->GetItemText(row, 2));
        Rows expected = common;
        expected.insert(expected.end(), c.rows.begin(), c.rows.end());
        EXPECT_EQ(shown, expected) << "race length " << c.length;
    }
}

// A time its slip leaves out is marked "(!)" and gives no interval; so does
// the interval from it to the next split. The whole slip of the other run
// reads as ever.
TEST(TimeSlip, TimesTheSlipContradictsAreMarkedAndGiveNoInterval)
{
    ViewUnderTest v;
    RUNINFO& r = v.Test().m_runInfo[0];
    r.SetTime0330(5500, 55000);   // the 660 ft time
    r.SetTime0660(3500, 35000);   // the 330 ft time
    r.SetTime0060(3500, 35000);   // not before the 660 ft time either
    v.SelectTab(1);
    CXListCtrlTimeSlip* list = v.view->TimeSlipList();
    // 60, 330, 1000 and 1320 ft rise: the 660 ft time goes alone.
    const std::pair<const char*, const char*> rows[] = {{"60'", "3.5000"},
                                                        {"330'", "5.5000 [2.0000]"},
                                                        {"660'", "3.5000 (!) [----]"},
                                                        {"1000'", "7.0000 [----]"},
                                                        {"1/4th", "8.5000 [1.5000]"}};
    for (const auto& [label, value] : rows) {
        int row = 0;
        while (row < list->GetItemCount() && list->GetItemText(row, 1) != label)
            ++row;
        ASSERT_LT(row, list->GetItemCount()) << label;
        EXPECT_EQ(list->GetItemText(row, 2), value) << label;
    }
    v.SelectTab(2);
    EXPECT_EQ(list->GetItemText(6, 2), "3.5000 [2.5000]");
    EXPECT_EQ(list->GetItemText(7, 2), "5.5000 [2.0000]");
}

// The predicted time of the slip's "ET prediction" row is the one the run
// report shows, also for a damaged record whose milliseconds do not fit as
// ten-thousandths in 32 bits; the reference speed says the unit the test's
// speeds are in.
TEST(TimeSlip, APredictedTimeTooLargeForItsTenThousandthsIsHeldAsTheReportHoldsIt)
{
    static const unsigned char kMph[3] = {1, 1, 1}, kKmh[3] = {0, 0, 0};
    ViewUnderTest v;
    v.SelectTab(1);
    v.view->OnCommand(CView_Time::kCmdShowEtPrediction);
    CXListCtrlTimeSlip* list = v.view->TimeSlipList();
    const struct {
        const unsigned char* units;
        std::int32_t ms;
        const char* shown;
    } cases[] = {{kMph, 8600, "8.6000 [139.50 mph]"},
                 {kMph, 300000000, "214748.3647 [139.50 mph]"},
                 {kMph, -300000000, "-214748.3648 [139.50 mph]"},
                 {kKmh, 8600, "8.6000 [139.50 km/h]"}};
    for (const auto& c : cases) {
        v.Test().m_unitFlags = c.units;  // as the open gives them
        v.Test().m_runInfo[0].ET_PREDICTED = c.ms;
        list->Rebuild();
        ASSERT_EQ(list->GetItemText(list->GetItemCount() - 2, 1), "ET prediction");
        EXPECT_EQ(list->GetItemText(list->GetItemCount() - 2, 2), c.shown) << c.ms;
    }
}

// Every label and value of the time slip is whole, in every graph type, in
// the view of a small and of a large screen, with the longest list (1/4 mile
// and the ET prediction); nothing lies beyond the list's edge, so neither a
// click on "Edit..." nor a key scrolls it sideways.
TEST(TimeSlip, LabelsAndValuesAreWholeInEveryGraphTypeAndSize)
{
    ViewUnderTest v;
    v.SelectTab(1);
    v.Test().m_runInfo[0].ET_PREDICTED = 7689;
    v.Test().m_runInfo[0].ET_REFERENCE_SPEED = 182.5f;
    v.view->OnCommand(CView_Time::kCmdShowEtPrediction);
    CXListCtrlTimeSlip* list = v.view->TimeSlipList();
    ASSERT_EQ(list->GetItemText(list->GetItemCount() - 2, 1), "ET prediction");
    QFont bold = list->font();
    bold.setWeight(QFont::Bold);
    for (QSize size : {QSize(800, 430), QSize(1600, 840)}) {
        v.view->resize(size);
        for (int command : {CView_Time::kCmdTiledGraphs, CView_Time::kCmdOverlappedGraphs,
                            CView_Time::kCmdMixedGraphs}) {
            v.view->OnCommand(command);
            QApplication::processEvents();
            const int width = list->GetColumnWidth(0) + list->GetColumnWidth(1) + list->GetColumnWidth(2);
            EXPECT_LE(width, list->viewport()->width()) << size.width() << " " << command;
            EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0) << size.width() << " " << command;
            for (int row = 0; row < list->GetItemCount(); ++row)
                for (int column : {1, 2}) {
                    const QFontMetrics metrics(list->ItemNumber(row) < 0 ? bold : list->font());
                    const QString text = list->GetItemText(row, column).trimmed();
                    // The cells draw their text two pixels in from each edge.
                    EXPECT_LE(metrics.horizontalAdvance(text) + 4, list->GetColumnWidth(column))
                        << text.toStdString() << " " << size.width() << " " << command;
                }
        }
    }
    QRect edit;
    ASSERT_TRUE(list->GetSubItemRect(0, 2, edit));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, edit.center());
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Right);
    QTest::keyClick(list, Qt::Key_End);
    EXPECT_EQ(list->horizontalScrollBar()->value(), 0);
    g_GraphType = 0;
}

namespace {

// Counts the run dialogs the slip's buttons open and cancels them, as Escape does.
class CancellingHost : public IPelmoraDocHost {
public:
    bool OpenView(int, bool* existed) override
    {
        if (existed != nullptr)
            *existed = true;
        return true;
    }
    void ActivateView(int) override {}
    int ActiveChildKind() const override { return 0; }
    void CloseView(int) override {}
    int RunPerformanceDialog(const RUNINFO&, int, tagRUN_PERFORMANCE_INPUT&) override { return ++performance, kDialogCancel; }
    int WeatherConditionDialog(const RUNINFO&, int, tagWEATHER_INPUT&) override { return ++weather, kDialogCancel; }
    int SettingsTachReadingsDialog(const RUNINFO&, CQELGestioneDRKdragster::ReadingWindows, int,
                                   tagREADINGS_INPUT&) override
    {
        return kDialogCancel;
    }
    int GeneralInfoDialog(const RUNINFO&, int, tagGENERAL_INFO_INPUT&) override { return kDialogCancel; }
    int GearChartDialog(RUNINFO&) override { return kDialogCancel; }
    int EtPredictionDialog(CPelmoraDoc&) override { return kDialogCancel; }
    int PlotSettingsDialog() override { return kDialogCancel; }
    int performance = 0;
    int weather = 0;
};

}  // namespace

// Each "Edit..." of the slip opens its dialog and leaves the list where it
// was, for every run length with and without the ET prediction row: both
// headings and every row in between stay in view.
TEST(TimeSlip, EditButtonsOpenTheirDialogWithoutScrollingTheList)
{
    struct Case {
        int runLength;
        bool etPrediction;
    };
    // A short double-click time keeps the waits below short.
    const int doubleClick = QApplication::doubleClickInterval();
    QApplication::setDoubleClickInterval(100);
    for (const Case c : {Case{2, false}, Case{3, false}, Case{0, false}, Case{1, false}, Case{0, true},
                         Case{1, true}}) {
        const std::string what = "run length " + std::to_string(c.runLength) + (c.etPrediction ? " with ET" : "");
        ViewUnderTest v;
        CancellingHost host;
        v.doc->SetHost(&host);
        v.settings.SetRunLength(c.runLength);
        v.SelectTab(1);
        if (c.etPrediction)
            v.view->OnCommand(CView_Time::kCmdShowEtPrediction);
        QApplication::processEvents();
        CXListCtrlTimeSlip* list = v.view->TimeSlipList();
        const int last = list->GetItemCount() - 1;
        ASSERT_EQ(list->ItemNumber(last), -2) << what;
        int opened = 0;
        for (int row : {last, 0, last}) {
            QRect edit;
            ASSERT_TRUE(list->GetSubItemRect(row, 2, edit)) << what;
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, edit.center());
            // The time is the point: a list scrolls to a pressed row once no
            // double click can follow (the double-click time and 100 ms more),
            // and this one must not.
            QTest::qWait(QApplication::doubleClickInterval() + 150);
            EXPECT_EQ(host.weather + host.performance, ++opened) << what << " row " << row;
            EXPECT_EQ(list->verticalScrollBar()->value(), 0) << what << " row " << row;
            QRect first, end;
            ASSERT_TRUE(list->GetSubItemRect(0, 1, first));
            ASSERT_TRUE(list->GetSubItemRect(last, 1, end));
            EXPECT_TRUE(list->viewport()->rect().contains(first)) << what << " row " << row;
            EXPECT_TRUE(list->viewport()->rect().contains(end)) << what << " row " << row;
        }
        EXPECT_EQ(host.weather, 2) << what;
        EXPECT_EQ(host.performance, 1) << what;
        v.doc->SetHost(nullptr);
    }
    QApplication::setDoubleClickInterval(doubleClick);
}

TEST(RunHistory, DoubleClickMovesTheWindowBack)
{
    ViewUnderTest v;
    // Compare mode: each window to its start mark less 500 ms.
    v.doc->SetWindowStart(9000, nullptr, 0);
    v.doc->SetWindowStart(9000, nullptr, 1);
    QTest::mouseDClick(v.view->RunHistory(), Qt::LeftButton, {}, QPoint(50, 20));
    EXPECT_EQ(v.doc->GetWindowStart(0), kStart - 500);
    EXPECT_EQ(v.doc->GetWindowStart(1), kStart - 500);
    // Single run: to 0 ms.
    v.SelectTab(1);
    v.doc->SetWindowStart(9000, nullptr, -1);
    QTest::mouseDClick(v.view->RunHistory(), Qt::LeftButton, {}, QPoint(50, 20));
    EXPECT_EQ(v.doc->GetWindowStart(-1), 0);
}

// A run whose laps lie apart in the test (another run's lap between them)
// shows both laps side by side: the strip spans their sum, and a window of
// one lap's length frames half of it.
TEST(RunHistory, ARunsLapsApartShareTheStrip)
{
    ViewUnderTest v(0, 1);
    FillTest(v.doc->GetTest(0),
             {{"RPM", 0, 8000, [](std::int64_t ms) { return static_cast<float>(3000 + ms % 5000); }, true, 10}},
             {{10000, 1}, {10000, 2}, {10000, 1}}, {SlipRun(1), SlipRun(2)}, 0);
    v.doc->NotifyViews(nullptr, HINT_RUN_LOADED);
    v.SelectTab(1);
    ASSERT_EQ(v.doc->GetCurrentRunNumber(), 1);
    v.view->OnCommand(CView_Time::kCmdWindow10Seconds);
    v.doc->SetWindowStart(0, nullptr, -1);
    CStaticRunHistory* strip = v.view->RunHistory();
    strip->grab();
    const auto frame = strip->WindowFrame1();
    const int middle = (5 + strip->width() - 5) / 2;
    EXPECT_NEAR(frame.right, middle, 1);
}

TEST(RunHistory, DraggingTheFrameScrollsWithoutDrift)
{
    ViewUnderTest v;
    v.SelectTab(1);
    CStaticRunHistory* strip = v.view->RunHistory();
    strip->grab();
    const auto frame = strip->WindowFrame1();
    const QPoint grab((frame.left + frame.right) / 2, 40);
    QTest::mousePress(strip, Qt::LeftButton, {}, grab);
    QTest::mouseMove(strip, grab + QPoint(100, 0));
    QTest::mouseMove(strip, grab + QPoint(250, 0));
    QTest::mouseRelease(strip, Qt::LeftButton, {}, grab + QPoint(250, 0));
    EXPECT_GT(v.doc->GetWindowStart(-1), 2500);
    // Painted from the document again, the frame sits where it was dragged to.
    strip->grab();
    EXPECT_EQ(strip->WindowFrame1().left, frame.left + 250);
    EXPECT_EQ(strip->WindowFrame1().right - strip->WindowFrame1().left, frame.right - frame.left);
}

TEST(RunHistory, EachRunEndsOnItsLastSample)
{
    ViewUnderTest v;
    // Run 1 of 10 s sampled every 500 ms holds 100; the sample at 10 s is
    // run 2's first, its idle at 0.
    FillTest(v.doc->GetTest(0),
             {{"Held", 0, 200, [](std::int64_t ms) { return ms == 10000 ? 0.0f : 100.0f; }, true, 500}},
             {{10000, 1}, {10000, 2}}, {SlipRun(1), SlipRun(2)});
    v.SelectTab(1);
    CStaticRunHistory* strip = v.view->RunHistory();
    const QImage image = strip->grab().toImage();
    // The trace in the run's colour is one flat line over the whole run.
    const QColor trace(255, 0, 0);
    int rows = 0, right = -1;
    for (int y = 0; y < image.height(); ++y) {
        bool inRow = false;
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == trace) {
                inRow = true;
                right = std::max(right, x);
            }
        rows += inRow ? 1 : 0;
    }
    EXPECT_EQ(rows, 1);
    EXPECT_GE(right, image.width() - 8);
}

TEST(RunHistory, MenuOffersOnlyUnloadWithFourTests)
{
    ViewUnderTest v(0, 4);
    v.SelectTab(1);
    std::unique_ptr<QMenu> menu(v.view->RunHistory()->BuildContextMenu());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "Unload");

    ViewUnderTest one;
    one.SelectTab(1);
    std::unique_ptr<QMenu> two(one.view->RunHistory()->BuildContextMenu());
    ASSERT_EQ(two->actions().size(), 2);
    EXPECT_EQ(two->actions()[0]->text(), "Open drk file");
}

TEST(ChannelList, MovingIntoAFullMixedGroupClearsTheAxis)
{
    struct Case { int alreadyInGroup; int axisAfter; };
    const Case cases[] = {{3, 1}, {4, 0}};
    for (const Case& c : cases) {
        ViewUnderTest v(2);
        v.SelectTab(1);
        CQELGestioneDRKdragster& t = v.Test();
        CXListCtrlMisure* list = v.view->ChannelList();
        for (int ch = 0; ch < 4; ++ch)
            pelmora::plot::SetAxisFlags(t, ch, 0, ch < c.alreadyInGroup ? 1 : 0, 1);
        pelmora::plot::SetAxisFlags(t, 4, 0, 1, 0);
        list->SyncShowChecks();
        list->SetItemText(5, CXListCtrlMisure::kColGroup, "1");
        QSignalSpy group(list, &CXListCtrlMisure::mixedGroupChanged);
        QRect cell;
        ASSERT_TRUE(list->GetSubItemRect(5, CXListCtrlMisure::kColGroup, cell));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
        EXPECT_EQ(group.count(), 1) << c.alreadyInGroup;
        EXPECT_EQ(pelmora::plot::MixedGroup(t, 4), 1) << c.alreadyInGroup;
        EXPECT_EQ(list->GetItemText(5, CXListCtrlMisure::kColGroup), "2");
        EXPECT_EQ(pelmora::plot::MixedAxisFlag(t, 4), c.axisAfter) << c.alreadyInGroup;
    }
}

// The axes ticked in one graph type stay ticked in the next that has axes,
// through tiled graphs too; a change made there goes back the same way.
TEST(ChannelList, GraphTypeChangesKeepTheTickedAxes)
{
    ViewUnderTest v(1);
    v.SelectTab(1);
    CXListCtrlMisure* list = v.view->ChannelList();
    auto clickAxis = [&](int row) {
        QRect cell;
        ASSERT_TRUE(list->GetSubItemRect(row, CXListCtrlMisure::kColAxis, cell));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    };
    auto ticked = [&] {
        std::vector<int> rows;
        for (int row = 1; row < list->GetItemCount(); ++row)
            if (list->GetCheckbox(row, CXListCtrlMisure::kColAxis) == 1)
                rows.push_back(row);
        return rows;
    };
    clickAxis(2);
    clickAxis(4);
    ASSERT_EQ(ticked(), (std::vector<int>{2, 4}));
    struct Step {
        int command;
        int untick;  // a row whose axis is then unticked, or 0
        std::vector<int> rows;
    } steps[] = {
        {CView_Time::kCmdMixedGraphs, 0, {2, 4}},
        {CView_Time::kCmdTiledGraphs, 0, {}},  // no axis column
        {CView_Time::kCmdOverlappedGraphs, 0, {2, 4}},
        {CView_Time::kCmdMixedGraphs, 4, {2}},
        {CView_Time::kCmdOverlappedGraphs, 0, {2}},
    };
    for (const Step& s : steps) {
        v.view->OnCommand(s.command);
        if (s.untick != 0)
            clickAxis(s.untick);
        if (s.command != CView_Time::kCmdTiledGraphs) {
            EXPECT_EQ(ticked(), s.rows) << s.command;
        }
    }
    EXPECT_EQ(pelmora::plot::OverlappedAxisFlag(v.Test(), 1), 1);
    EXPECT_EQ(pelmora::plot::OverlappedAxisFlag(v.Test(), 3), 0);
    g_GraphType = 0;
}

TEST(ViewTime, HintsOutsideTheTableChangeNothing)
{
    ViewUnderTest v;
    v.SelectTab(1);
    QSignalSpy states(v.view.get(), &CView_Time::commandStatesChanged);
    const auto start = v.doc->GetWindowStart(-1);
    for (int hint : {0, 30, 39, 43, 52, 55, 56, 59, 61, 68, 71})
        v.doc->NotifyViews(nullptr, hint);
    EXPECT_EQ(states.count(), 0);
    EXPECT_EQ(v.doc->GetWindowStart(-1), start);
    EXPECT_EQ(v.doc->GetCurrentRunNumber(), 1);
}

TEST(ViewTime, PrintWritesTheOneRunSummaryPageOfBothComparedRuns)
{
    ViewUnderTest v;
    v.settings.SetTeamName("Night Riders");
    // The team information prints every line of it.
    v.settings.SetTeamInfo("Pit 12\nGarage 7");
    ASSERT_EQ(v.doc->GetCurrentSlot(), -1);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("summary.pdf");
    std::vector<bool> previews;
    v.view->SetPrintRunner([&](QWidget*, bool preview, const std::function<void(QPrinter&)>& paint) {
        previews.push_back(preview);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        paint(printer);
    });
    // The plot window's own menu asks for the same print.
    emit v.view->PlotWindow()->commandRequested(CView_Time::kCmdFilePrint);
    ASSERT_EQ(previews, std::vector<bool>{false});
    EXPECT_EQ(v.doc->m_printPreviewCount, 0);
    EXPECT_TRUE(v.view->GetCommandState(CView_Time::kCmdFilePrint).enabled);

    if (const char* shots = std::getenv("PELMORA_SCREENSHOT_DIR"))
        QFile::copy(path, QString(shots) + "/run_summary.pdf");
    const QString text = pdftool::Text(path);
    EXPECT_EQ(text.count(QLatin1Char('\f')), 1) << text.toStdString();
    EXPECT_EQ(text.count("Morning session"), 2) << text.toStdString();
    for (const char* expected : {"Run Summary", "RPM", "Water", "Night Riders", "Pit 12", "Garage 7"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(expected))) << expected << "\n" << text.toStdString();
}

// On a landscape page the slip band is low: the run titles of the Run
// Summary, single run and compared runs, printed and previewed, stand clear
// of the logo at the band's top left, as they do on a portrait page.
TEST(ViewTime, TheSummarysRunTitlesStandClearOfTheLogoOnEitherPageOrientation)
{
    ViewUnderTest v;
    std::strcpy(v.Test().m_parGar.testName, "Season finals");
    for (RUNINFO& run : v.Test().m_runInfo)
        std::strcpy(run.NOME_RUN, "Qualifying");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage logo(40, 20, QImage::Format_RGB32);
    logo.fill(Qt::red);
    ASSERT_TRUE(logo.save(dir.filePath("logo.png")));
    v.view->SetLogoFileName(dir.filePath("logo.png"));
    const QString path = dir.filePath("summary.pdf");
    QPageLayout::Orientation orientation = QPageLayout::Landscape;
    v.view->SetPrintRunner([&](QWidget*, bool, const std::function<void(QPrinter&)>& paint) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        printer.setPageOrientation(orientation);
        paint(printer);
    });
    const auto isLogo = [](QRgb p) { return qRed(p) > 200 && qGreen(p) < 90 && qBlue(p) < 90; };
    for (const QPageLayout::Orientation o : {QPageLayout::Landscape, QPageLayout::Portrait}) {
        orientation = o;
        for (const int tab : {0, 1}) {  // "Run compare", then run 1 alone
            v.SelectTab(tab);
            for (const int command : {CView_Time::kCmdFilePrint, CView_Time::kCmdFilePrintPreview}) {
                SCOPED_TRACE(testing::Message() << (o == QPageLayout::Landscape ? "landscape" : "portrait")
                                                << (tab == 0 ? ", compared runs" : ", one run")
                                                << (command == CView_Time::kCmdFilePrint ? ", print" : ", preview"));
                QFile::remove(path);
                ASSERT_TRUE(v.view->OnCommand(command));
                const auto pages = pdftool::Words(path);
                const QImage page = pdftool::PageImage(path, 1);
                ASSERT_FALSE(page.isNull());
                ASSERT_EQ(pages.size(), 1u);
                // The logo is printed, in the slip band at the page's top (the
                // plot further down has red curves of its own).
                QRect logoBox;
                for (int y = 0; y < page.height() / 4; ++y)
                    for (int x = 0; x < page.width(); ++x)
                        if (isLogo(page.pixel(x, y)))
                            logoBox |= QRect(x, y, 1, 1);
                ASSERT_FALSE(logoBox.isEmpty());
                // The title line of the runs: every one of its words whole, none over the logo.
                QString titles;
                int shown = 0;
                for (const pdftool::Word& anchor : pages[0]) {
                    if (anchor.text != "Qualifying")
                        continue;
                    ++shown;
                    for (const pdftool::Word& w : pages[0]) {
                        if (std::abs(w.box.center().y() - anchor.box.center().y()) > 1.0)
                            continue;
                        titles += w.text + " ";
                        const QRect box = w.box.toAlignedRect().intersected(page.rect());
                        EXPECT_FALSE(box.intersects(logoBox)) << w.text.toStdString() << " lies on the logo";
                    }
                }
                EXPECT_EQ(shown, tab == 0 ? 2 : 1);
                EXPECT_TRUE(titles.startsWith("Run 1 - Qualifying (Season finals) ")) << titles.toStdString();
            }
        }
    }
}

// The racer's texts print whole and inside their frames on every page size
// and orientation, single run and compared runs: a team information line
// longer than the page and a word of 200 letters wrap within the team band,
// and the run titles print the names as typed, placeholders and all.
TEST(ViewTime, TheSummaryPrintsTheRacersTextsWholeInsideTheirFrames)
{
    ViewUnderTest v;
    const std::string runName = "  [x] a=b;x %1 \"q\"  ";
    const std::string caption = "[x] a=b ;x x    y bbb %1 q \xE9";  // as the test file holds it
    std::strcpy(v.Test().m_parGar.testName, caption.c_str());
    for (RUNINFO& run : v.Test().m_runInfo)
        std::strcpy(run.NOME_RUN, runName.c_str());
    const QString line = QStringLiteral(
        "Team Rossi Racing, 12 rue des Lilas, 75011 Paris, France - sponsor Garage Martin, tel. 01 23 45 67 89, "
        "contact at rossi-racing dot fr, see you at the track");
    QString word;
    for (int i = 0; word.size() < 200; ++i)
        word += QString::fromLatin1("Rossi") + QString::number(i % 10);
    word.truncate(200);
    v.settings.SetTeamName("Rossi Racing");
    v.settings.SetTeamInfo((line + QLatin1Char('\n') + word).toStdString());
    const QString name = QString::fromStdString(runName);
    const QString shownCaption = QString::fromStdString(pelmora::Cp1252ToUtf8(caption));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("summary.pdf");
    QPageLayout layout;
    v.view->SetPrintRunner([&](QWidget*, bool, const std::function<void(QPrinter&)>& paint) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        printer.setPageSize(layout.pageSize());
        printer.setPageOrientation(layout.orientation());
        layout = printer.pageLayout();
        paint(printer);
    });
    for (const auto size : {QPageSize::A4, QPageSize::Letter})
        for (const auto orientation : {QPageLayout::Portrait, QPageLayout::Landscape})
            for (const int tab : {0, 1}) {  // "Run compare", then run 1 alone
                const std::string what = QPageSize(size).name().toStdString() +
                                         (orientation == QPageLayout::Landscape ? " landscape" : " portrait") +
                                         (tab == 0 ? ", compared runs" : ", one run");
                SCOPED_TRACE(what);
                layout = QPageLayout(QPageSize(size), orientation, QMarginsF());
                v.SelectTab(tab);
                QFile::remove(path);
                ASSERT_TRUE(v.view->OnCommand(CView_Time::kCmdFilePrint));
                if (const char* shots = std::getenv("PELMORA_SCREENSHOT_DIR")) {
                    QString file = QString::fromStdString(what);
                    file.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
                    QFile::copy(path, QString(shots) + "/run_summary_long_texts_" + file + ".pdf");
                }
                const auto pages = pdftool::Words(path);
                ASSERT_EQ(pages.size(), 1u);
                const printedbands::Bands bands = printedbands::Of(layout, 0);
                for (const pdftool::Word& w : pages[0])
                    EXPECT_TRUE(printedbands::Inside(bands.SlipAndBody(), w.box) || printedbands::Inside(bands.team, w.box))
                        << "\"" << w.text.toStdString() << "\" lies outside the frames";
                EXPECT_TRUE(printedbands::JoinedIn(pages[0], bands.team)
                                .contains(printedbands::WithoutBlanks("Rossi Racing" + line + word)))
                    << printedbands::JoinedIn(pages[0], bands.team).toStdString();
                const QRectF& slip = bands.slip;
                const QRectF halves[] = {QRectF(slip.left(), slip.top(), slip.width() / 2, slip.height()),
                                         QRectF(slip.center().x(), slip.top(), slip.width() / 2, slip.height())};
                for (int run = 0; run < (tab == 0 ? 2 : 1); ++run) {
                    const QString title = QStringLiteral("Run ") + QString::number(run + 1) + " - " + name + " (" +
                                          shownCaption + ")";
                    const QString printed = printedbands::JoinedIn(pages[0], halves[run]);
                    EXPECT_TRUE(printed.contains(printedbands::WithoutBlanks(title))) << printed.toStdString();
                }
            }
}

TEST(ViewTime, PreviewCountsInTheDocumentAndLocksTheTabsUntilItEnds)
{
    ViewUnderTest v;
    QSignalSpy lock(v.view.get(), &CView_Time::workspaceTabsLockRequested);
    int countDuring = -1;
    int lockedDuring = -1;
    int pagesPainted = 0;
    v.view->SetPrintRunner([&](QWidget*, bool preview, const std::function<void(QPrinter&)>& paint) {
        EXPECT_TRUE(preview);
        countDuring = v.doc->m_printPreviewCount;
        lockedDuring = lock.count() == 1 && lock.at(0).at(0).toBool() ? 1 : 0;
        QTemporaryDir dir;
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath("preview.pdf"));
        paint(printer);
        ++pagesPainted;
    });
    ASSERT_TRUE(v.view->OnCommand(CView_Time::kCmdFilePrintPreview));
    EXPECT_EQ(countDuring, 1);
    EXPECT_EQ(lockedDuring, 1);
    EXPECT_EQ(pagesPainted, 1);
    EXPECT_EQ(v.doc->m_printPreviewCount, 0);
    ASSERT_EQ(lock.count(), 2);
    EXPECT_FALSE(lock.at(1).at(0).toBool());
}

// Every channel row's unit shows whole: the unit cell is wide enough for its
// text in the list's font (a wide unit takes room from the value column) and
// the unit and info cells end inside the list, for each graph type.
TEST(ChannelList, UnitsShowWholeInTheNarrowColumn)
{
    for (int graphType : {0, 1, 2}) {
        ViewUnderTest v(graphType);
        v.SelectTab(1);
        CQELGestioneDRKdragster& t = v.Test();
        const char* units[] = {"rpm", "mph", "kg/cm2", "l/h", "rpm"};
        for (int c = 0; c < 5; ++c) {
            DESCMISURE& d = t.m_descMisure[static_cast<std::size_t>(c)];
            std::memset(d.unit, 0, sizeof d.unit);
            std::strncpy(d.unit, units[c], sizeof d.unit - 1);
            d.sensorType = 200;  // a type without a unit of its own keeps the stored text
        }
        CXListCtrlMisure* list = v.view->ChannelList();
        list->Refill();
        const QFontMetrics metrics(list->font());
        ASSERT_EQ(list->GetItemCount(), 6);
        for (int row = 1; row < 6; ++row) {
            const QString unit = list->GetItemText(row, CXListCtrlMisure::kColUnit);
            QRect cell;
            ASSERT_TRUE(list->GetSubItemRect(row, CXListCtrlMisure::kColUnit, cell));
            EXPECT_GE(cell.width(), metrics.horizontalAdvance(unit) + 4) << graphType << " " << unit.toStdString();
            EXPECT_LE(cell.right(), list->viewport()->width() - 1) << graphType << " " << unit.toStdString();
        }
        QRect info;
        ASSERT_TRUE(list->GetSubItemRect(1, CXListCtrlMisure::kColInfo, info));
        EXPECT_LE(info.right(), list->viewport()->width() - 1) << graphType;
        // The axis check box fits its narrow column.
        QRect axis;
        ASSERT_TRUE(list->GetSubItemRect(1, CXListCtrlMisure::kColAxis, axis));
        if (graphType != 0) {
            const xlist::Rect r{axis.left(), axis.top(), axis.left() + axis.width(), axis.top() + axis.height()};
            const xlist::Rect box = xlist::CheckboxRect(r, true);
            EXPECT_GE(box.left, r.left) << graphType;
            EXPECT_LE(box.right, r.right) << graphType;
        }
    }
}

namespace {

QAction* MenuItem(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

}  // namespace

// A right click in the plot opens its menu with the main menus' rules: what
// nobody answers is disabled, the graph type and the shown panel are checked.
TEST(ViewTime, PlotMenuFollowsTheCommandStates)
{
    ViewUnderTest v(2);
    v.SelectTab(1);
    bool barShown = true;
    v.view->SetPlotSettingsBarQuery([&] { return barShown; });
    CWndTimeGraphRunDragster* plot = v.view->PlotWindow();
    QMenu* menu = plot->ContextMenu();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(v.view.get(), eventturns::kBoundMs));
    const auto& r = plot->GetPlotRect();
    QTest::mouseClick(plot, Qt::RightButton, {}, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, eventturns::kBoundMs));
    menu->hide();

    const struct {
        const char* text;
        bool enabled;
        bool checked;
    } cases[] = {
        {"Measures bar", false, false},     {"Dynamic Info Bar", false, false}, {"Run Bar", false, false},
        {"Load", false, false},             {"Modify test channels", true, false}, {"&Print", true, false},
        {"Overlapped graphs", true, false}, {"Mixed graphs", true, true},      {"Tiled graphs", true, false},
        {"Plot settings", true, true},
    };
    for (const auto& c : cases) {
        QAction* action = MenuItem(menu, QString::fromLatin1(c.text));
        ASSERT_NE(action, nullptr) << c.text;
        EXPECT_EQ(action->isEnabled(), c.enabled) << c.text;
        EXPECT_EQ(action->isChecked(), c.checked) << c.text;
    }

    // Choosing a graph type moves the mark at the next showing.
    MenuItem(menu, QStringLiteral("Tiled graphs"))->trigger();
    barShown = false;
    plot->UpdateMenuStates();
    EXPECT_TRUE(MenuItem(menu, QStringLiteral("Tiled graphs"))->isChecked());
    EXPECT_FALSE(MenuItem(menu, QStringLiteral("Mixed graphs"))->isChecked());
    EXPECT_FALSE(MenuItem(menu, QStringLiteral("Plot settings"))->isChecked());
    // One style for every item: no empty box where a mark stood before.
    for (QAction* action : menu->actions())
        EXPECT_EQ(action->isCheckable(), action->isChecked()) << action->text().toStdString();
}

// Tab jumps to the next split mark and keeps the keyboard focus where it is:
// it never lands in the time-slip list, whose arrows would scroll it sideways.
TEST(ViewTime, TabKeepsTheFocusOutOfTheTimeSlipList)
{
    ViewUnderTest v;
    v.SelectTab(1);
    v.view->activateWindow();
    v.view->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() != nullptr; }, eventturns::kBoundMs));
    QWidget* focus = QApplication::focusWidget();
    v.doc->SetCursor(kStart, -1, 0);
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), focus) << i;
    }
    EXPECT_EQ(v.doc->GetCursor(-1), kStart + 5500);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(v.view->TimeSlipList()->horizontalScrollBar()->value(), 0);
    EXPECT_FALSE(v.view->TimeSlipList()->hasFocus());
}
