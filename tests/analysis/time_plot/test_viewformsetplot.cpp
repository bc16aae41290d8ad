#include "analysis/time_plot/viewformsetplot.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "_common_code/xlistctrl/xcombolist.h"
#include "_common_code/xlistctrl/xlistctrl.h"
#include "analysis/core/pelmoradoc.h"
#include "analysis/core/pelmorasettings.h"
#include "platform/program_folder.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/event_turns.h"

namespace {

class SetPlotPanel : public ::testing::Test {
protected:
    void SetUp() override {
        pelmora::SetProgramFolderOverride(folder.Path());
        listener = document.AddHintListener(&otherView, [this](int hint, const void*) { hints.push_back(hint); });
    }
    void TearDown() override {
        document.RemoveHintListener(listener);
        pelmora::SetProgramFolderOverride({});
    }
    std::unique_ptr<CViewFormSetPlot> MakePanel() {
        auto panel = std::make_unique<CViewFormSetPlot>(&settings, &document);
        panel->SetColourChooser([this](QColor& colour, QWidget*) {
            ++dialogs;
            colour = answer;
            return answerOk;
        });
        return panel;
    }
    template <typename T>
    static T* Control(QWidget& panel, int id) {
        return panel.findChild<T*>(QString::number(id));
    }
    std::string MainIni() const {
        std::ifstream in(folder.Path() / CPelmoraSettings::kMainIniName);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    pelmora::testing::TempFolder folder;
    CPelmoraSettings settings;
    CPelmoraDoc document;
    int otherView = 0;
    int listener = 0;
    std::vector<int> hints;
    int dialogs = 0;
    QColor answer{10, 20, 30};
    bool answerOk = true;
};

}  // namespace

TEST_F(SetPlotPanel, LineWidthListMapsStoredWidths) {
    struct Case {
        int stored;
        QString shown;
    } cases[] = {{1, "1"}, {2, "2"}, {4, "3"}, {5, "5"}, {9, "9"}, {0, "3"}};
    for (const Case& c : cases) {
        settings.SetLineWidth(c.stored);
        auto panel = MakePanel();
        EXPECT_EQ(Control<QComboBox>(*panel, CViewFormSetPlot::IDC_LINE_WIDTH)->currentText(), c.shown) << c.stored;
    }
    settings.SetLineWidth(4);
    auto panel = MakePanel();
    auto* list = Control<QComboBox>(*panel, CViewFormSetPlot::IDC_LINE_WIDTH);
    list->setCurrentIndex(2);
    emit list->activated(2);
    EXPECT_EQ(settings.GetLineWidth(), 3);
    emit list->activated(4);
    EXPECT_EQ(settings.GetLineWidth(), 7);
    EXPECT_EQ(hints, (std::vector<int>{HINT_LINE_WIDTH_CHANGED, HINT_LINE_WIDTH_CHANGED}));
}

TEST_F(SetPlotPanel, CursorTagsOutsideTheListShowNone) {
    settings.SetCursorType(7);
    auto panel = MakePanel();
    auto* list = Control<QComboBox>(*panel, CViewFormSetPlot::IDC_CURSOR_TAGS);
    EXPECT_EQ(list->currentText(), "None");
    emit list->activated(3);
    EXPECT_EQ(settings.GetCursorType(), 3);
    EXPECT_EQ(hints, std::vector<int>{HINT_CURSOR_TYPE_CHANGED});
}

TEST_F(SetPlotPanel, CheckBoxesStoreTheirStateAndSendTheirHint) {
    auto panel = MakePanel();
    struct Case {
        int id;
        int (CPelmoraSettings::*get)() const;
        int hint;
    } cases[] = {
        {CViewFormSetPlot::IDC_SEGMENT_BOLDING, &CPelmoraSettings::GetSegmentBolding, HINT_SEGMENT_BOLDING_CHANGED},
        {CViewFormSetPlot::IDC_SHOW_SHIFT_RPM, &CPelmoraSettings::GetShowShiftRpm, HINT_SHIFT_RPM_CHANGED},
        {CViewFormSetPlot::IDC_SHOW_RPM_SHAFT, &CPelmoraSettings::GetShowRpmShaft, HINT_RPM_SHAFT_CHANGED},
        {CViewFormSetPlot::IDC_SHOW_CAR_REACTION, &CPelmoraSettings::GetShowCarReaction, HINT_CAR_REACTION_CHANGED},
    };
    for (const Case& c : cases) {
        auto* box = Control<QCheckBox>(*panel, c.id);
        const int before = (settings.*c.get)();
        hints.clear();
        box->click();
        EXPECT_EQ((settings.*c.get)(), before ? 0 : 1) << c.id;
        EXPECT_EQ(hints, std::vector<int>{c.hint}) << c.id;
    }
}

TEST_F(SetPlotPanel, OneClickOnAColourCellOpensOneDialog) {
    auto panel = MakePanel();
    auto* list = Control<CXListCtrl>(*panel, CViewFormSetPlot::IDC_COLOUR_LIST);
    // One click brings the press, the button's second press and the click.
    emit list->btnLButtonDown(0, 1);
    emit list->btnLButtonDown(0, 1);
    emit list->clickSelected(0, 1);
    // The name column does nothing.
    emit list->clickSelected(1, 0);
    EXPECT_EQ(dialogs, 0);
    (void)QTest::qWaitFor([&] { return dialogs >= 1; }, eventturns::kBoundMs);
    EXPECT_EQ(dialogs, 1);
    const PelmoraColor expected = 10 | (20 << 8) | (30 << 16);
    EXPECT_EQ(settings.GetPlotBackgroundColor(), expected);
    EXPECT_EQ(settings.GetPlotBackgroundColor2(), expected);
    EXPECT_TRUE(std::filesystem::exists(CPelmoraSettings::ColorFilePath()));
    EXPECT_EQ(hints, std::vector<int>{HINT_COLORS_CHANGED});
}

TEST_F(SetPlotPanel, CancelledColourDialogChangesNothing) {
    const PelmoraColor grid = settings.GetPlotGridColor();
    answerOk = false;
    auto panel = MakePanel();
    panel->PickColour(1);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(settings.GetPlotGridColor(), grid);
    EXPECT_FALSE(std::filesystem::exists(CPelmoraSettings::ColorFilePath()));
    EXPECT_TRUE(hints.empty());
}

TEST_F(SetPlotPanel, LineWidthReachesTheIniFileWhenThePanelGoes) {
    auto panel = MakePanel();
    emit Control<QComboBox>(*panel, CViewFormSetPlot::IDC_LINE_WIDTH)->activated(5);
    EXPECT_EQ(MainIni().find("=9"), std::string::npos);
    panel.reset();
    EXPECT_NE(MainIni().find("[General]"), std::string::npos);
    EXPECT_NE(MainIni().find("=9"), std::string::npos) << MainIni();
}

// A grab of the panel for looking at: written when PELMORA_SLIP_SHOTS names a folder.
TEST_F(SetPlotPanel, GrabForLooking) {
    const char* shots = std::getenv("PELMORA_SLIP_SHOTS");
    if (shots == nullptr) GTEST_SKIP() << "PELMORA_SLIP_SHOTS not set";
    auto panel = MakePanel();
    panel->resize(640, 220);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get(), eventturns::kBoundMs));
    EXPECT_TRUE(panel->grab().save(QString::fromLocal8Bit(shots) + "/setplot.png"));
}

// The colour cells are reached as a user reaches them: visible at once in a
// panel of the bottom bar's size, and opened by a right click, by Enter and by
// a double click on a name, like a left click.
TEST_F(SetPlotPanel, ColourCellsAreVisibleAndOpenFromRightClickEnterAndDoubleClick) {
    auto panel = MakePanel();
    // As narrow as a floating or side-docked bar lets it become.
    panel->resize(panel->minimumSizeHint().width(), 160);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get(), eventturns::kBoundMs));
    auto* list = Control<CXListCtrl>(*panel, CViewFormSetPlot::IDC_COLOUR_LIST);
    QRect cell;
    ASSERT_TRUE(list->GetSubItemRect(0, 1, cell));
    EXPECT_LE(cell.right(), list->viewport()->width());
    EXPECT_GT(cell.width(), 20);

    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, cell.center());
    (void)QTest::qWaitFor([&] { return dialogs >= 1; }, eventturns::kBoundMs);
    ASSERT_EQ(dialogs, 1);
    EXPECT_EQ(hints, std::vector<int>{HINT_COLORS_CHANGED});

    QRect name;
    ASSERT_TRUE(list->GetSubItemRect(1, 0, name));
    // A hand's double click: the first click, then the second press that the
    // window system turns into the double click (a widget given only the
    // double click takes it for a press).
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, name.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, name.center());
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, name.center());
    (void)QTest::qWaitFor([&] { return dialogs >= 2; }, eventturns::kBoundMs);
    ASSERT_EQ(dialogs, 2);
    const PelmoraColor expected = 10 | (20 << 8) | (30 << 16);
    EXPECT_EQ(settings.GetPlotGridColor(), expected);

    list->setFocus();
    list->setCurrentIndex(list->model()->index(2, 0));
    QTest::keyClick(list, Qt::Key_Return);
    (void)QTest::qWaitFor([&] { return dialogs >= 3; }, eventturns::kBoundMs);
    ASSERT_EQ(dialogs, 3);
    EXPECT_EQ(settings.GetPlotCursorColor(), expected);
    // The time is the point: a second pick from the same key would open its
    // dialog within the panel's pick delay (100 ms); none may.
    QTest::qWait(300);
    EXPECT_EQ(dialogs, 3);
}

// Every graphic object's name is read whole, at the panel's least width too.
TEST_F(SetPlotPanel, GraphicObjectNamesAreWhole) {
    auto panel = MakePanel();
    panel->resize(panel->minimumSizeHint().width(), 160);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get(), eventturns::kBoundMs));
    auto* list = Control<CXListCtrl>(*panel, CViewFormSetPlot::IDC_COLOUR_LIST);
    const QFontMetrics metrics(list->font());
    for (int row = 0; row < 3; ++row) {
        const QString text = list->model()->index(row, 0).data().toString();
        SCOPED_TRACE(text.toStdString());
        QRect cell;
        ASSERT_TRUE(list->GetSubItemRect(row, 0, cell));
        // The item view keeps a few pixels of margin on each side of a text.
        EXPECT_GE(cell.width(), metrics.horizontalAdvance(text) + 8);
    }
}
