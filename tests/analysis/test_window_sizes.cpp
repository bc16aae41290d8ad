// The main frame on a small screen: the run manager, the time plot and the
// run report each fill the workspace and show their controls whole.
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

#include "_common_code/controlbar_view/controlbar_view.h"
#include "analysis/mainframe.h"
#include "analysis/pelmoraapp.h"
#include "analysis/pelmoraviews.h"
#include "analysis/plot/wndtimegraphrundragster.h"
#include "analysis/time_plot/staticrunhistory.h"
#include "analysis/time_plot/view_time.h"
#include "analysis/time_plot/viewforminfo.h"
#include "analysis/wndmdichild.h"
#include "tests/analysis/app_fixture.h"
#include "tests/support/event_turns.h"
#include "tests/support/window_fit.h"

namespace {

class MainFrameSizes : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        RegisterPelmoraViews();
        app_ = std::make_unique<CPelmoraApp>();
        ASSERT_EQ(app_->InitInstance(QStringList()), 1);
        frame_ = app_->GetMainFrame();
    }
    void TearDown() override
    {
        app_->ExitInstance();
        app_.reset();
        ForgetPelmoraViews();
        AppFixture::TearDown();
    }

    // Loads a test whose channels are of the engine-speed, speed and
    // driveshaft kinds, the ones with the longest parameter texts, and shows
    // both panels docked.
    void LoadAndShowPanels()
    {
        drktest::Test600 test = drktest::GoodTest();
        drktest::Channel speed = test.channels[1];
        speed.name = "speed";
        test.channels[0].type = 0;
        speed.type = 1;
        test.channels.push_back(speed);
        const std::filesystem::path path = MakeTest("Event/kinds.drk", test);
        ASSERT_EQ(frame_->GetDocument()->LoadRun(path.string(), -1, 1), 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->FindFrame(0) && frame_->FindFrame(3); }, eventturns::kBoundMs));
        frame_->ShowMeasureInfoBar(true);
        if (!frame_->IsPlotSettingsBarVisible())
            frame_->TogglePlotSettingsBar();
        for (CControlBar_View* bar : {frame_->MeasureInfoBar(), frame_->PlotSettingsBar()}) {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(bar, eventturns::kBoundMs));
            ASSERT_FALSE(bar->isFloating());
        }
        ASSERT_TRUE(eventturns::PostedEventsAndLayoutsDone());  // the panels' sizes, posted when they are shown
    }

    // Waits until the panel's fields show without problems: a change of
    // width turns the panel's layout (tree beside or above the fields), which
    // takes the event loop a few turns.
    static bool FieldsSettle(CControlBar_View& bar)
    {
        return QTest::qWaitFor([&bar] { return FieldProblems(bar).empty(); }, eventturns::kBoundMs);
    }

    // What keeps the user from reading a panel's fields: the part that
    // scrolls must not need scrolling sideways, and every control in it lies
    // within its width and shows its text whole.
    static std::vector<std::string> FieldProblems(CControlBar_View& bar)
    {
        std::vector<std::string> out;
        auto* body = bar.View()->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
        if (!body || !body->widget())
            return {"no scrolling part"};
        if (body->horizontalScrollBar()->maximum() > 0)
            out.push_back("the fields scroll sideways by " + std::to_string(body->horizontalScrollBar()->maximum()));
        const int width = body->viewport()->width();
        for (QWidget* w : body->widget()->findChildren<QWidget*>()) {
            if (!windowfit::IsControl(w) || !windowfit::Visible(w, body->widget()) ||
                qobject_cast<QComboBox*>(w->parentWidget()))
                continue;
            const QRect r(w->mapTo(body->viewport(), QPoint(0, 0)), w->size());
            if (r.left() < 0 || r.right() >= width)
                out.push_back(windowfit::Name(w) + " lies beyond the panel's width " + std::to_string(width));
            if (std::string small = windowfit::TooSmall(w); !small.empty())
                out.push_back(std::move(small));
        }
        return out;
    }

    std::unique_ptr<CPelmoraApp> app_;
    CMainFrame* frame_ = nullptr;
};

TEST_F(MainFrameSizes, EachViewFillsTheWorkspaceOnASmallScreen)
{
    frame_->showNormal();
    frame_->resize(windowfit::kSmallScreenWidth, windowfit::kSmallScreenHeight);
    QApplication::processEvents();
    const std::filesystem::path path = MakeTest("Event/run.drk");
    ASSERT_EQ(frame_->GetDocument()->LoadRun(path.string(), -1, 1), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->FindFrame(0) && frame_->FindFrame(3); }, eventturns::kBoundMs));
    for (const QSize size : {QSize(windowfit::kSmallScreenWidth, windowfit::kSmallScreenHeight), QSize(1280, 1024)}) {
        frame_->resize(size);
        for (const auto& [kind, name] :
             {std::pair{-1, "run_manager"}, std::pair{0, "time_plot"}, std::pair{3, "run_report"}}) {
            frame_->ActivateView(kind);
            CWndMDIChild* child = frame_->FindFrame(kind);
            ASSERT_NE(child, nullptr) << name;
            // The workspace settles activation and window states through its
            // event queue, which a loaded machine may need more than one pass for.
            EXPECT_TRUE(QTest::qWaitFor([child] { return child->isMaximized(); }, eventturns::kBoundMs)) << name;
            windowfit::Save(*frame_, "main_" + std::to_string(size.width()) + "_" + name);
        }
    }
}

// On a small screen the docked panels are narrow: the measure information
// and the plot settings show every field whole within the panel's width,
// whichever channel is shown; the fields scroll up and down only.
TEST_F(MainFrameSizes, DockedPanelsShowTheirFieldsWholeOnASmallScreen)
{
    frame_->showNormal();
    frame_->resize(windowfit::kSmallScreenWidth, windowfit::kSmallScreenHeight);
    QApplication::processEvents();
    LoadAndShowPanels();
    CControlBar_View* info = frame_->MeasureInfoBar();
    // The docked panel gets its size once the frame has laid it out.
    (void)QTest::qWaitFor([info] { return info->width() <= windowfit::kSmallScreenWidth / 2; }, eventturns::kBoundMs);
    ASSERT_LE(info->width(), windowfit::kSmallScreenWidth / 2);
    auto* tree = info->View()->findChild<QTreeWidget*>(QString::number(CViewFormInfo::IDC_CHANNEL_TREE));
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->topLevelItemCount(), 3 + 4);  // with the drag channels made at the load
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        tree->setCurrentItem(tree->topLevelItem(i));
        FieldsSettle(*info);
        EXPECT_EQ(windowfit::Join(FieldProblems(*info)), "") << "channel " << tree->topLevelItem(i)->text(0).toStdString();
    }
    tree->setCurrentItem(tree->topLevelItem(0));
    windowfit::Save(*frame_, "panels_800_measure_information");
    FieldsSettle(*frame_->PlotSettingsBar());
    EXPECT_EQ(windowfit::Join(FieldProblems(*frame_->PlotSettingsBar())), "");
}

// The plot is what the time plot is for: on a small screen with both panels
// docked it keeps the larger share. The strip under it and the panels give
// way first, each smaller than the plot across the way it docks.
using SmallScreenFrameSizes = MainFrameSizes;

TEST_F(SmallScreenFrameSizes, ThePlotKeepsTheLargerShareOnASmallScreenWithBothPanels)
{
    // The panels' room is measured on the screen: this case needs one of
    // 800 x 600, which its own CTest gives it.
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    if (screen != QSize(windowfit::kSmallScreenWidth, windowfit::kSmallScreenHeight))
        GTEST_SKIP() << "runs on a screen of 800 x 600, not " << screen.width() << " x " << screen.height();
    frame_->showNormal();
    frame_->resize(windowfit::kSmallScreenWidth, windowfit::kSmallScreenHeight);
    QApplication::processEvents();
    LoadAndShowPanels();
    frame_->ActivateView(0);
    CWndMDIChild* child = frame_->FindFrame(0);
    ASSERT_NE(child, nullptr);
    auto* view = child->findChild<CView_Time*>();
    ASSERT_NE(view, nullptr);
    QWidget* plot = view->PlotWindow();
    QWidget* strip = view->findChild<CStaticRunHistory*>();
    ASSERT_NE(strip, nullptr);
    CControlBar_View* info = frame_->MeasureInfoBar();
    CControlBar_View* settings = frame_->PlotSettingsBar();
    // The panels get their sizes once the frame has laid them out.
    const auto laidOut = [&] {
        return settings->height() <= plot->height() && info->width() <= plot->width() &&
               plot->height() >= 2 * strip->height();
    };
    (void)QTest::qWaitFor(laidOut, eventturns::kBoundMs);
    const auto size = [](const QWidget* w) { return std::to_string(w->width()) + "x" + std::to_string(w->height()); };
    SCOPED_TRACE("plot " + size(plot) + ", strip " + size(strip) + ", plot settings " + size(settings) +
                 ", measure information " + size(info));
    EXPECT_GE(plot->height(), 2 * strip->height());
    EXPECT_GE(strip->height(), 48);  // the strip still shows the run
    EXPECT_LE(settings->height(), plot->height());
    EXPECT_LE(info->width(), plot->width());
    windowfit::Save(*frame_, "time_plot_800_both_panels");
}

// With the room a larger screen gives it, the measure information shows the
// channel tree beside the fields, as it always did.
TEST_F(MainFrameSizes, MeasureInformationShowsTheTreeBesideTheFieldsWhenItHasTheRoom)
{
    frame_->showNormal();
    frame_->resize(1280, 1024);
    QApplication::processEvents();
    LoadAndShowPanels();
    CControlBar_View* info = frame_->MeasureInfoBar();
    frame_->resizeDocks({info}, {1280 * 2 / 5}, Qt::Horizontal);
    auto* tree = info->View()->findChild<QTreeWidget*>(QString::number(CViewFormInfo::IDC_CHANNEL_TREE));
    auto* name = info->View()->findChild<QWidget*>(QString::number(CViewFormInfo::IDC_CHANNEL_NAME));
    ASSERT_TRUE(tree && name);
    // The wider panel turns its layout over a few turns of the event loop.
    (void)QTest::qWaitFor(
        [&] {
            return name->mapTo(info, QPoint(0, 0)).x() >= tree->mapTo(info, QPoint(0, 0)).x() + tree->width() &&
                   FieldProblems(*info).empty();
        },
        eventturns::kBoundMs);
    const QPoint treeAt = tree->mapTo(info, QPoint(0, 0));
    const QPoint nameAt = name->mapTo(info, QPoint(0, 0));
    EXPECT_GE(nameAt.x(), treeAt.x() + tree->width());
    EXPECT_LT(nameAt.y(), treeAt.y() + tree->height());
    EXPECT_EQ(windowfit::Join(FieldProblems(*info)), "");
    windowfit::Save(*frame_, "panels_1280_measure_information");
}

}  // namespace
