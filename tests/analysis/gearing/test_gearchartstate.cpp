#include "analysis/gearing/gearchartstate.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "tests/platform/temp_folder.h"

namespace {

using Mark = CGearChartState::Mark;

// The default settings: wheels 55, 56, 56.5, 58, 60; drive 11, 13, 16, 18;
// driven 70, 80, 85, 90; the run used 13/80 on 55 inches.
class GearChartStateTest : public ::testing::Test {
protected:
    GearChartStateTest() : store(folder.Path() / "INIGearSettings.ini")
    {
        state.SetUsedRatio(Lists(), 55.0f, 13, 80, 1, 1);
    }
    GearChartLists Lists() const { return {store.tires, store.driveTeeth, store.drivenTeeth, store.ratioTable}; }

    pelmora::testing::TempFolder folder;
    CINIGearSettings store;
    CGearChartState state;
};

TEST_F(GearChartStateTest, StartsAtTheUsedRatio)
{
    EXPECT_EQ(state.usedWheel, 0);
    EXPECT_EQ(state.CellMark(1, 1), Mark::Used);
    EXPECT_EQ(state.CellMark(1, 2), Mark::Plain);
    EXPECT_EQ(state.TabMark(0), Mark::Used);
    EXPECT_EQ(state.TabMark(4), Mark::Plain);
    EXPECT_EQ(state.StepText(), "You selected used ratio");
    EXPECT_FLOAT_EQ(store.ratioTable[static_cast<std::size_t>(state.stepPos)].value, 8.9375f);
}

TEST_F(GearChartStateTest, PickingAFasterRatioExplainsIt)
{
    const std::string text = state.ExplainRatio(Lists(), -1, 2, 1);
    EXPECT_EQ(text,
              " Used ratio: wheel 55.00 - drive 13 - driven 80\n"
              " Selected ratio: wheel 55.00 - drive 16 - driven 80\n"
              "\t- 23.08 % faster than used ratio\n"
              "\t- keeping wheel the ratio closest to used is: drive 11 - driven 70\n"
              "\t- keeping drive gear the ratio closest to used is: wheel 56.00 - driven 90\n"
              "\t- keeping driven gear the ratio closest to used is: wheel 56.00 - drive 13");
    EXPECT_EQ(state.CellMark(1, 2), Mark::Selected);
    EXPECT_EQ(state.CellMark(1, 1), Mark::Used);

    const std::string back = state.ExplainRatio(Lists(), -1, 1, 1);
    EXPECT_NE(back.find("\t- the ratios are equally fast\n"), std::string::npos);
    EXPECT_EQ(state.CellMark(1, 2), Mark::Plain);
    EXPECT_EQ(state.CellMark(1, 1), Mark::Used);
}

TEST_F(GearChartStateTest, AnotherWheelTabMarksTheSameCellSelected)
{
    bool changed = false;
    const std::string text = state.ExplainRatio(Lists(), 4, -1, -1, &changed);
    EXPECT_TRUE(changed);
    EXPECT_NE(text.find("\t- 9.09 % faster than used ratio\n"), std::string::npos);
    EXPECT_EQ(state.CellMark(1, 1), Mark::Selected);
    EXPECT_EQ(state.TabMark(4), Mark::Selected);
    EXPECT_EQ(state.TabMark(0), Mark::Used);
    const std::string slower = state.ExplainRatio(Lists(), 0, 0, 3);
    EXPECT_NE(slower.find("slower than used ratio"), std::string::npos);
}

TEST_F(GearChartStateTest, SteppingWalksTheSortedTable)
{
    const std::size_t size = store.ratioTable.size();
    ASSERT_TRUE(state.Faster(Lists()));
    const CINIGearSettings::tagRAPPORTO next = store.ratioTable[static_cast<std::size_t>(state.stepPos)];
    EXPECT_GT(next.value, 8.9375f - 1e-6f);
    EXPECT_EQ(state.StepText().rfind("faster [1] wheel ", 0), 0u) << state.StepText();
    EXPECT_EQ(state.CellMark(state.stepDriven, state.stepDrive), Mark::Stepped);
    ASSERT_TRUE(state.Slower(Lists()));
    EXPECT_EQ(state.StepText(), "You selected used ratio");
    ASSERT_TRUE(state.Slower(Lists()));
    EXPECT_EQ(state.StepText().rfind("slower [-1] wheel ", 0), 0u) << state.StepText();

    state.stepPos = static_cast<int>(size) - 1;
    EXPECT_FALSE(state.Faster(Lists()));
    state.stepPos = 0;
    EXPECT_FALSE(state.Slower(Lists()));
}

// A wheel stored in millimetres (1320 mm) is listed rounded to 51.97 inches:
// stepping starts at the used ratio's own place in the table all the same.
TEST_F(GearChartStateTest, SteppingStartsAtTheUsedRatioOfARoundedWheel)
{
    store.tires.insert(store.tires.begin(), 51.97f);
    store.driveTeeth = {11, 13, 15, 16, 18};
    store.drivenTeeth = {60, 70, 80, 85, 90};
    store.BuildRatioTables();
    CGearChartState used;
    used.SetUsedRatio(Lists(), 1320.0f * 0.03937008f, 15, 60, 2, 0);
    ASSERT_EQ(used.usedWheel, 0);

    ASSERT_TRUE(used.Faster(Lists()));
    EXPECT_EQ(used.StepText(), "faster [1] wheel 60.00 - drive 13 - driven 60");
    EXPECT_EQ(used.CellMark(0, 1), Mark::Stepped);
    EXPECT_EQ(used.TabMark(5), Mark::Stepped);
    ASSERT_TRUE(used.Slower(Lists()));
    EXPECT_EQ(used.StepText(), "You selected used ratio");
    EXPECT_EQ(used.CellMark(0, 2), Mark::Used);
    ASSERT_TRUE(used.Slower(Lists()));
    EXPECT_EQ(used.StepText(), "slower [-1] wheel 56.50 - drive 16 - driven 70");
}

// When the table lacks the used ratio (a driven count of 0 has none, a full
// wheel list cannot take the run's wheel), stepping passes through its place:
// Faster then Slower comes back to it.
TEST_F(GearChartStateTest, AUsedRatioMissingFromTheTableIsStillTheStartOfStepping)
{
    // 57 inches is no listed wheel: 57 x 13 / 80 = 9.2625 lies between
    // 56.5 x 13 / 80 = 9.18125 and 58 x 13 / 80 = 9.425.
    CGearChartState missing;
    missing.SetUsedRatio(Lists(), 57.0f, 13, 80, 1, 1);
    ASSERT_EQ(missing.usedWheel, -1);
    ASSERT_TRUE(missing.Faster(Lists()));
    EXPECT_EQ(missing.StepText(), "faster [1] wheel 58.00 - drive 13 - driven 80");
    ASSERT_TRUE(missing.Slower(Lists()));
    EXPECT_EQ(missing.StepText(), "You selected used ratio");
    ASSERT_TRUE(missing.Slower(Lists()));
    EXPECT_EQ(missing.StepText(), "slower [-1] wheel 56.50 - drive 13 - driven 80");
    ASSERT_TRUE(missing.Faster(Lists()));
    EXPECT_EQ(missing.StepText(), "You selected used ratio");
}

// 16/80 and 18/90 on one wheel are equally fast, and the table keeps them
// side by side in an order of its own. Whichever of the two the run used,
// stepping from it visits every other ratio once, the equally fast one
// included, and never offers the used ratio itself as a step.
TEST_F(GearChartStateTest, TwoEquallyFastCombinationsAreEachSteppedToOnce)
{
    store.tires = {50.0f};
    store.driveTeeth = {16, 18};
    store.drivenTeeth = {80, 90};
    store.BuildRatioTables();
    ASSERT_EQ(store.ratioTable.size(), 4u);
    using Combination = std::tuple<int, int>;  // drive, driven
    const struct {
        std::uint16_t drive, driven;
        int driveIndex, drivenIndex;
    } useds[] = {{16, 80, 0, 0}, {18, 90, 1, 1}};
    for (const auto& used : useds) {
        SCOPED_TRACE(testing::Message() << "used " << used.drive << "/" << used.driven);
        CGearChartState chart;
        chart.SetUsedRatio(Lists(), 50.0f, used.drive, used.driven, used.driveIndex, used.drivenIndex);
        // Up to the fastest, then back down past the used ratio to the slowest:
        // each step counts one on from the last.
        std::vector<Combination> reached;
        int count = 0, usedPassed = 0;
        while (chart.Faster(Lists())) {
            EXPECT_EQ(chart.stepCount, ++count);
            reached.emplace_back(chart.stepRatio.drive, chart.stepRatio.driven);
        }
        while (chart.Slower(Lists())) {
            EXPECT_EQ(chart.stepCount, --count);
            if (chart.stepCount == 0) {
                ++usedPassed;
                EXPECT_EQ(chart.StepText(), "You selected used ratio");
            } else if (chart.stepCount < 0) {
                reached.emplace_back(chart.stepRatio.drive, chart.stepRatio.driven);
            }
        }
        EXPECT_EQ(usedPassed, 1);
        std::sort(reached.begin(), reached.end());
        // Every combination but the used one, each once: 16/90 (8.89),
        // 11.25 (18/80) and the equally fast one.
        std::vector<Combination> others = {{16, 80}, {16, 90}, {18, 80}, {18, 90}};
        std::erase(others, Combination{used.drive, used.driven});
        EXPECT_EQ(reached, others);
    }
}

TEST_F(GearChartStateTest, OneDriveGearDropsTwoClosestLines)
{
    const std::vector<std::uint16_t> oneDrive = {13};
    const GearChartLists lists{store.tires, oneDrive, store.drivenTeeth, store.ratioTable};
    CGearChartState single;
    single.SetUsedRatio(lists, 55.0f, 13, 80, 0, 1);
    const std::string text = single.ExplainRatio(lists, 4, -1, -1);
    EXPECT_EQ(text.find("keeping wheel"), std::string::npos);
    EXPECT_EQ(text.find("keeping driven gear"), std::string::npos);
    EXPECT_NE(text.find("keeping drive gear the ratio closest to used is: wheel 58.00"), std::string::npos);
}

TEST_F(GearChartStateTest, GearsOutsideTheListsShowNoUsedCellAndDivideByNothing)
{
    CGearChartState outside;
    outside.SetUsedRatio(Lists(), 55.0f, 13, 0, 1, -1);
    EXPECT_FALSE(outside.HasUsedCell());
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(outside.CellMark(r, c), Mark::Plain);
    const std::string text = outside.ExplainRatio(Lists(), 0, 2, 1);
    EXPECT_EQ(text,
              " Used ratio: wheel 55.00 - drive 13 - driven 0\n"
              " Selected ratio: wheel 55.00 - drive 16 - driven 80\n");
    EXPECT_EQ(outside.CellMark(1, 2), Mark::Selected);
    // No ratio of the table equals the refused one: stepping starts before the first.
    EXPECT_EQ(outside.stepPos, -1);
    EXPECT_TRUE(outside.Faster(Lists()));
    EXPECT_EQ(outside.stepPos, 0);
}

}  // namespace
