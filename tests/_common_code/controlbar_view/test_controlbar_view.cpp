#include "_common_code/controlbar_view/controlbar_view.h"

#include <QLabel>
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

namespace {

QWidget* LabelView(QWidget* parent) { return new QLabel(QStringLiteral("view"), parent); }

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
    Write("dimVertCX", "99999");    // beyond any screen: two fifths of this one
    Write("dimVertCY", "400");
    Write("dimFloatCX", "-20");
    Write("dimFloatCY", "abc");     // no number: 0, then the minimum
    bar_->LoadSizes("DragPelmora.BarState", Ini(), QSize(1024, 768));
    const CControlBar_View::Sizes& s = bar_->GetSizes();
    EXPECT_EQ(s.horz, QSize(32, 150));
    EXPECT_EQ(s.vert, QSize(409, 400));
    EXPECT_EQ(s.floating, QSize(32, 32));
}

TEST_F(PanelSizes, NoSectionKeepsTheCurrentSizesButNotBelowTheMinimums)
{
    CControlBar_View::Sizes sizes;
    sizes.horz = QSize(10, 500);
    sizes.vert = QSize(220, 300);
    bar_->SetSizes(sizes);
    bar_->LoadSizes("DragPelmora.BarState", Ini(), QSize(1024, 768));
    EXPECT_EQ(bar_->GetSizes().horz, QSize(32, 500));
    EXPECT_EQ(bar_->GetSizes().vert, QSize(220, 300));
}

// Docked sizes saved on a large screen come back as saved there and are held
// on a small one to what a first start gives: a third of the height at the
// top or bottom, two fifths of the width at a side. A floating size is only
// kept on the screen.
TEST_F(PanelSizes, SavedDockedSizesAreHeldToTheFirstStartCaps)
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
    for (const Case& c : {Case{QSize(1600, 1000), 289, 595, QSize(640, 610)},
                          Case{QSize(800, 600), 200, 320, QSize(640, 600)},
                          Case{QSize(1024, 768), 256, 409, QSize(640, 610)}}) {
        bar_->LoadSizes("DragPelmora.BarState", Ini(), c.screen);
        EXPECT_EQ(bar_->GetSizes().horz.height(), c.horzHeight) << c.screen.width();
        EXPECT_EQ(bar_->GetSizes().vert.width(), c.vertWidth) << c.screen.width();
        EXPECT_EQ(bar_->GetSizes().floating, c.floating) << c.screen.width();
    }

    // The caps are those of a first start on the same screen: a view larger
    // than any screen starts at them, and its saved sizes come back at them.
    const auto huge = [](QWidget* parent) {
        auto* view = new QWidget(parent);
        (new QVBoxLayout(view))->addSpacerItem(new QSpacerItem(20000, 20000));
        return view;
    };
    QMainWindow frame;
    auto* big = new CControlBar_View(&frame);
    ASSERT_TRUE(big->CreateViewBar(&frame, huge, QStringLiteral("Plot settings"), 59428));
    const CControlBar_View::Sizes first = big->GetSizes();
    const QSize screen = frame.screen()->availableGeometry().size();
    Write("dimHorzCY", "20000");
    Write("dimVertCX", "20000");
    big->LoadSizes("DragPelmora.BarState", Ini(), screen);
    EXPECT_EQ(big->GetSizes().horz.height(), first.horz.height());
    EXPECT_EQ(big->GetSizes().vert.width(), first.vert.width());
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
    bar_->LoadSizes("DragPelmora.BarState", Ini(), QSize(1920, 1080));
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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame_));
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
