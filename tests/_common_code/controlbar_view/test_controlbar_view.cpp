#include "_common_code/controlbar_view/controlbar_view.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QMainWindow>
#include <QScreen>
#include <QVBoxLayout>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/profile.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/event_turns.h"

namespace {

QWidget* LabelView(QWidget* parent) { return new QLabel(QStringLiteral("view"), parent); }

// The left button pressed at `from` on the frame itself, moved by `by` with
// the button held, and released there, as a hand drags the separator before
// the docked `panel`.
void DragOnFrame(QMainWindow& frame, QWidget& panel, QPoint from, QPoint by)
{
    const auto send = [&frame](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(at), QPointF(frame.mapToGlobal(at)), button, held, Qt::NoModifier);
        QApplication::sendEvent(&frame, &event);
    };
    const QPoint start = panel.geometry().topLeft();
    send(QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int step = 1; step <= 4; ++step) {
        send(QEvent::MouseMove, from + by * step / 4, Qt::NoButton, Qt::LeftButton);
        // The frame moves the separator on a later turn, and forgets a move
        // it has not made by the release: the panel's edge follows the hand.
        const QPoint edge = start + by * step / 4;
        (void)QTest::qWaitFor([&] { return panel.geometry().topLeft() == edge; }, eventturns::kBoundMs);
    }
    send(QEvent::MouseButtonRelease, from + by, Qt::LeftButton, Qt::NoButton);
}

class PanelSizes : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bar_->CreateViewBar(&frame_, LabelView, QStringLiteral("Plot settings"), 59428)); }
    std::filesystem::path Ini() const { return folder_.Path() / "DragPelmoraMain.ini"; }
    void Write(const char* key, const char* value)
    {
        pelmora::profile::WriteString(Ini(), "DragPelmora.BarState_QELbar_59428", key, value);
    }

    pelmora::testing::TempFolder folder_;
    QMainWindow frame_;
    CControlBar_View* bar_ = new CControlBar_View(&frame_);
};

TEST_F(PanelSizes, SectionNameFromPrefixAndId)
{
    EXPECT_EQ(bar_->SectionName("DragPelmora.BarState"), "DragPelmora.BarState_QELbar_59428");
}

TEST_F(PanelSizes, SavedSizesAreRaisedToTheMinimumAndKeptOnTheScreen)
{
    Write("dimHorzCX", "10");       // below the minimum of 32
    Write("dimHorzCY", "150");
    Write("dimVertCX", "99999");    // beyond any screen: a third of this one
    Write("dimVertCY", "400");
    Write("dimFloatCX", "-20");
    Write("dimFloatCY", "abc");     // no number: 0, then the minimum
    bar_->LoadSizes("DragPelmora.BarState", Ini());
    const CControlBar_View::Sizes s = bar_->ShownSizes(QSize(1024, 768));
    EXPECT_EQ(s.horz, QSize(32, 150));
    EXPECT_EQ(s.vert, QSize(341, 400));
    EXPECT_EQ(s.floating, QSize(32, 32));
}

TEST_F(PanelSizes, NoSectionKeepsTheCurrentSizesButNotBelowTheMinimums)
{
    CControlBar_View::Sizes sizes;
    sizes.horz = QSize(10, 500);
    sizes.vert = QSize(220, 300);
    bar_->SetSizes(sizes);
    bar_->LoadSizes("DragPelmora.BarState", Ini());
    EXPECT_EQ(bar_->GetSizes().horz, QSize(32, 500));
    EXPECT_EQ(bar_->GetSizes().vert, QSize(220, 300));
}

// Docked sizes saved without the screen the user gave them on (sizes of an
// earlier start, or never the user's) are shown on any screen as a first
// start shows them: at most a quarter of the height at the top or bottom, a
// third of the width at a side. A floating size is only kept on the screen.
// The sizes kept, and written back, stay those saved.
TEST_F(PanelSizes, DockedSizesNotGivenOnAKnownScreenAreShownWithinTheFirstStartCaps)
{
    Write("dimHorzCX", "1600");
    Write("dimHorzCY", "289");
    Write("dimVertCX", "595");
    Write("dimVertCY", "1000");
    Write("dimFloatCX", "640");
    Write("dimFloatCY", "610");
    struct Case {
        QSize screen;
        int horzHeight, vertWidth;
        QSize floating;
    };
    bar_->LoadSizes("DragPelmora.BarState", Ini());
    for (const Case& c : {Case{QSize(1600, 1000), 250, 533, QSize(640, 610)},
                          Case{QSize(800, 600), 150, 266, QSize(640, 600)},
                          Case{QSize(1024, 768), 192, 341, QSize(640, 610)}}) {
        const CControlBar_View::Sizes shown = bar_->ShownSizes(c.screen);
        EXPECT_EQ(shown.horz.height(), c.horzHeight) << c.screen.width();
        EXPECT_EQ(shown.vert.width(), c.vertWidth) << c.screen.width();
        EXPECT_EQ(shown.floating, c.floating) << c.screen.width();
    }
    EXPECT_EQ(bar_->GetSizes().horz.height(), 289);
    EXPECT_EQ(bar_->GetSizes().vert.width(), 595);

    // A view larger than any screen starts at the caps, wanting all it asks
    // for; its saved sizes are shown at the caps too.
    const auto huge = [](QWidget* parent) {
        auto* view = new QWidget(parent);
        (new QVBoxLayout(view))->addSpacerItem(new QSpacerItem(20000, 20000));
        return view;
    };
    QMainWindow frame;
    auto* big = new CControlBar_View(&frame);
    ASSERT_TRUE(big->CreateViewBar(&frame, huge, QStringLiteral("Plot settings"), 59428));
    const QSize screen = frame.screen()->availableGeometry().size();
    EXPECT_EQ(big->ShownSizes(screen).horz.height(), screen.height() / 4);
    EXPECT_EQ(big->ShownSizes(screen).vert.width(), screen.width() / 3);
    EXPECT_GE(big->GetSizes().horz.height(), 20000);
    EXPECT_GE(big->GetSizes().vert.width(), 20000);
    Write("dimHorzCY", "20000");
    Write("dimVertCX", "20000");
    big->LoadSizes("DragPelmora.BarState", Ini());
    EXPECT_EQ(big->ShownSizes(screen).horz.height(), screen.height() / 4);
    EXPECT_EQ(big->ShownSizes(screen).vert.width(), screen.width() / 3);
}

// A docked size the user gives by dragging the frame's separator comes back
// as given on that screen and on a larger one, even beyond the first start's
// caps; on a smaller screen it is shown within the caps while the size kept,
// and written back, stays the user's. Sizes the frame's layout gives (the
// frame made smaller) are not the user's.
TEST_F(PanelSizes, TheUsersDockedSizeComesBackOnItsScreenAndIsKeptOnASmallerOne)
{
    struct Case {
        Qt::DockWidgetArea area;
        QPoint drag;
    };
    for (const Case& c : {Case{Qt::RightDockWidgetArea, QPoint(-330, 0)}, Case{Qt::BottomDockWidgetArea, QPoint(0, -330)}}) {
        const bool side = c.area == Qt::RightDockWidgetArea;
        QMainWindow frame;
        frame.setCentralWidget(new QLabel(QStringLiteral("plot"), &frame));
        auto* bar = new CControlBar_View(&frame);
        ASSERT_TRUE(bar->CreateViewBar(&frame, LabelView, QStringLiteral("Measure information"), 59429));
        frame.addDockWidget(c.area, bar);
        const QSize screen = frame.screen()->availableGeometry().size();
        frame.resize(screen);
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame, eventturns::kBoundMs));
        ASSERT_TRUE(eventturns::PostedEventsAndLayoutsDone());  // the panel's size, posted when it is shown
        const QRect before = bar->geometry();
        const QRect centre = frame.centralWidget()->geometry();
        const QPoint separator = side ? QPoint((centre.right() + before.left()) / 2, before.center().y())
                                      : QPoint(before.center().x(), (centre.bottom() + before.top()) / 2);
        DragOnFrame(frame, *bar, separator, c.drag);
        QCoreApplication::processEvents();
        const int given = side ? bar->width() : bar->height();
        const int cap = side ? screen.width() / 3 : screen.height() / 4;
        ASSERT_GT(given, cap) << side;
        const CControlBar_View::Sizes kept = bar->GetSizes();
        EXPECT_EQ(side ? kept.vert.width() : kept.horz.height(), given) << side;

        frame.resize(screen / 2);  // the layout fits the panel: not the user's size
        QCoreApplication::processEvents();
        EXPECT_EQ(side ? bar->GetSizes().vert.width() : bar->GetSizes().horz.height(), given) << side;

        ASSERT_TRUE(bar->SaveSizes("DragPelmora.BarState", Ini()));
        QMainWindow next;
        auto* again = new CControlBar_View(&next);
        ASSERT_TRUE(again->CreateViewBar(&next, LabelView, QStringLiteral("Measure information"), 59429));
        again->LoadSizes("DragPelmora.BarState", Ini());
        const auto shownOn = [&](QSize on) {
            const CControlBar_View::Sizes shown = again->ShownSizes(on);
            return side ? shown.vert.width() : shown.horz.height();
        };
        EXPECT_EQ(shownOn(screen), given) << side;
        EXPECT_EQ(shownOn(screen * 2), given) << side;
        const QSize smaller = screen * 3 / 4;
        EXPECT_EQ(shownOn(smaller), side ? smaller.width() / 3 : smaller.height() / 4) << side;
        ASSERT_TRUE(again->SaveSizes("DragPelmora.BarState", Ini()));
        EXPECT_EQ(pelmora::profile::GetString(Ini(), "DragPelmora.BarState_QELbar_59429", side ? "dimVertCX" : "dimHorzCY",
                                              ""),
                  std::to_string(given))
            << side;
    }
}

TEST_F(PanelSizes, SaveWritesTheSixKeysAndLoadBringsThemBack)
{
    CControlBar_View::Sizes sizes;
    sizes.horz = QSize(640, 180);
    sizes.vert = QSize(260, 500);
    sizes.floating = QSize(300, 350);
    bar_->SetSizes(sizes);
    ASSERT_TRUE(bar_->SaveSizes("DragPelmora.BarState", Ini()));
    const char* keys[] = {"dimHorzCX", "dimHorzCY", "dimVertCX", "dimVertCY", "dimFloatCX", "dimFloatCY"};
    const char* values[] = {"640", "180", "260", "500", "300", "350"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(pelmora::profile::GetString(Ini(), "DragPelmora.BarState_QELbar_59428", keys[i], ""), values[i]);

    bar_->SetSizes({});
    bar_->LoadSizes("DragPelmora.BarState", Ini());
    EXPECT_EQ(bar_->GetSizes().horz, sizes.horz);
    EXPECT_EQ(bar_->GetSizes().vert, sizes.vert);
    EXPECT_EQ(bar_->GetSizes().floating, sizes.floating);
}

TEST_F(PanelSizes, FrameWritesEveryPanel)
{
    auto* second = new CControlBar_View(&frame_);
    ASSERT_TRUE(second->CreateViewBar(&frame_, LabelView, QStringLiteral("Measure information"), 59429));
    ASSERT_TRUE(CControlBar_View::SaveFrameBarSizes(frame_, "DragPelmora.BarState", Ini()));
    const auto sections = pelmora::profile::GetSections(Ini());
    EXPECT_EQ(sections.size(), 2u);
    EXPECT_EQ(pelmora::profile::GetKeys(Ini(), "DragPelmora.BarState_QELbar_59429").size(), 6u);
}

TEST_F(PanelSizes, ViewFillsThePanelAfterEveryResize)
{
    frame_.addDockWidget(Qt::RightDockWidgetArea, bar_);
    frame_.resize(800, 600);
    frame_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame_, eventturns::kBoundMs));
    for (const QSize size : {QSize(250, 300), QSize(180, 420)}) {
        bar_->setFloating(true);
        bar_->resize(size);
        QCoreApplication::processEvents();
        EXPECT_EQ(bar_->View()->size(), bar_->InnerFrame()->size());
        EXPECT_EQ(bar_->InnerFrame()->geometry(), bar_->widget()->geometry());
    }
    EXPECT_EQ(bar_->GetSizes().floating, bar_->size());
}

TEST(PanelCreation, NoViewNoPanel)
{
    QMainWindow frame;
    CControlBar_View bar;
    EXPECT_FALSE(bar.CreateViewBar(&frame, [](QWidget*) -> QWidget* { return nullptr; }, QStringLiteral("x"), 1));
    EXPECT_FALSE(bar.CreateViewBar(&frame, {}, QStringLiteral("x"), 1));
}

}  // namespace

namespace {

// Two panels docked as the program docks them, and the layout section.
class PanelPlacement : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(plot_->CreateViewBar(&frame_, LabelView, QStringLiteral("Plot settings"), 59428));
        ASSERT_TRUE(info_->CreateViewBar(&frame_, LabelView, QStringLiteral("Measure information"), 59429));
        frame_.setCentralWidget(new QLabel(QStringLiteral("centre"), &frame_));
        frame_.addDockWidget(Qt::BottomDockWidgetArea, plot_);
        frame_.addDockWidget(Qt::RightDockWidgetArea, info_);
        std::ofstream(Ini()) << "";
    }
    std::filesystem::path Ini() const { return folder_.Path() / "DragPelmoraMain.ini"; }
    std::string Place(int id) const
    {
        return pelmora::profile::GetString(Ini(), "DragPelmora.BarState", "Bar" + std::to_string(id), "");
    }

    pelmora::testing::TempFolder folder_;
    QMainWindow frame_;
    CControlBar_View* plot_ = new CControlBar_View(&frame_);
    CControlBar_View* info_ = new CControlBar_View(&frame_);
};

TEST_F(PanelPlacement, SavedPlacesComeBackOnTheNextStart)
{
    frame_.addDockWidget(Qt::LeftDockWidgetArea, plot_);
    info_->setFloating(true);
    info_->move(120, 90);
    ASSERT_TRUE(CControlBar_View::SaveFramePlacement(frame_, "DragPelmora.BarState", Ini()));
    EXPECT_EQ(Place(59428), "left");
    EXPECT_EQ(Place(59429), "float,120,90");

    // The next start: a frame with the panels where the program docks them.
    QMainWindow next;
    auto* plot = new CControlBar_View(&next);
    auto* info = new CControlBar_View(&next);
    ASSERT_TRUE(plot->CreateViewBar(&next, LabelView, QStringLiteral("Plot settings"), 59428));
    ASSERT_TRUE(info->CreateViewBar(&next, LabelView, QStringLiteral("Measure information"), 59429));
    next.addDockWidget(Qt::BottomDockWidgetArea, plot);
    next.addDockWidget(Qt::RightDockWidgetArea, info);
    ASSERT_TRUE(CControlBar_View::LoadFramePlacement(next, "DragPelmora.BarState", Ini()));
    EXPECT_FALSE(plot->isFloating());
    EXPECT_EQ(next.dockWidgetArea(plot), Qt::LeftDockWidgetArea);
    EXPECT_TRUE(info->isFloating());
    EXPECT_EQ(info->pos(), QPoint(120, 90));
}

// A layout is used only when every panel it names exists and every place is
// one the frame knows; otherwise the panels stay where they are.
TEST_F(PanelPlacement, OnlyAWholeLayoutOfKnownPanelsIsUsed)
{
    struct Case {
        std::vector<std::pair<const char*, const char*>> entries;
        bool valid;
    };
    const Case cases[] = {
        {{{"Bar59428", "top"}, {"Bar59429", "left"}}, true},
        {{{"Bar59429", "float,-40,2000"}}, true},
        {{}, false},                                          // nothing saved yet
        {{{"Bar59428", "top"}, {"Bar59999", "left"}}, false},  // a panel this frame lacks
        {{{"Bar59428", "middle"}}, false},
        {{{"Bar59428", "float,12"}}, false},
        {{{"Bar59428", "float,a,b"}}, false},
        {{{"Panel59428", "top"}}, false},
    };
    for (const Case& c : cases) {
        pelmora::profile::DeleteSection(Ini(), "DragPelmora.BarState");
        for (const auto& [key, value] : c.entries)
            pelmora::profile::WriteString(Ini(), "DragPelmora.BarState", key, value);
        const std::string what = c.entries.empty() ? "empty" : std::string(c.entries.back().second);
        EXPECT_EQ(CControlBar_View::VerifyFramePlacement(frame_, "DragPelmora.BarState", Ini()), c.valid) << what;
        frame_.addDockWidget(Qt::BottomDockWidgetArea, plot_);
        plot_->setFloating(false);
        EXPECT_EQ(CControlBar_View::LoadFramePlacement(frame_, "DragPelmora.BarState", Ini()), c.valid) << what;
        if (!c.valid) {
            EXPECT_EQ(frame_.dockWidgetArea(plot_), Qt::BottomDockWidgetArea) << what;
        }
    }
}

}  // namespace
