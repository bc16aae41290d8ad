#include "_common_code/controlbar_view/controlbar_view.h"

#include <QLabel>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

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
    Write("dimVertCX", "99999");    // beyond any screen
    Write("dimVertCY", "400");
    Write("dimFloatCX", "-20");
    Write("dimFloatCY", "abc");     // no number: 0, then the minimum
    bar_->LoadSizes("DragPelmora.BarState", Ini(), QSize(1024, 768));
    const CControlBar_View::Sizes& s = bar_->GetSizes();
    EXPECT_EQ(s.horz, QSize(32, 150));
    EXPECT_EQ(s.vert, QSize(1024, 400));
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
