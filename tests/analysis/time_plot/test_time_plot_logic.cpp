// The time-plot view's arithmetic: zoom steps, cursor keys and split marks,
// layout, the ET-prediction command, the strip mapping, value texts, the
// time-slip rows and the wind arrow.
#include <gtest/gtest.h>

#include <array>

#include "analysis/time_plot/time_plot_logic.h"
#include "tests/_common_code/gestione_drk/known_run.h"

using namespace pelmora::timeplot;

TEST(ZoomSteps, StepThroughTheListAndStopAtItsEnds)
{
    struct Case { Ms current, out, in; };
    const Case cases[] = {{2000, 4000, 2000}, {10000, 14000, 8000}, {14000, 20000, 10000},
                          {20000, 20000, 14000}, {5000, 5000, 5000}};
    for (const Case& c : cases) {
        EXPECT_EQ(ZoomOutLength(c.current), c.out) << c.current;
        EXPECT_EQ(ZoomInLength(c.current), c.in) << c.current;
    }
    EXPECT_FALSE(CanZoomIn(2000));
    EXPECT_TRUE(CanZoomOut(2000));
    EXPECT_FALSE(CanZoomOut(20000));
    EXPECT_TRUE(CanZoomIn(20000));
}

TEST(KeyStep, SmallestSelectedPeriodSkippingZeroAndAtMost1000)
{
    EXPECT_EQ(KeyStepOf({}), 1000);
    EXPECT_EQ(KeyStepOf({2, 10}), 2);
    EXPECT_EQ(KeyStepOf({0, 5}), 5);     // a period of 0 is no step
    EXPECT_EQ(KeyStepOf({-3, 0}), 1000);
    EXPECT_EQ(KeyStepOf({2000}), 1000);
}

TEST(CursorKeys, MoveFromTheSnappedCursorAndNeverBelowZero)
{
    struct Case { CursorKey key; Ms cursor, step, out; };
    const Case cases[] = {
        {CursorKey::Left, 5001, 2, 4998},     {CursorKey::Right, 5001, 2, 5002},
        {CursorKey::Left, 5001, 1000, 4000},  {CursorKey::PageUp, 5001, 2, 4980},
        {CursorKey::PageDown, 5001, 2, 5020}, {CursorKey::Home, 5001, 2, 3000},
        {CursorKey::End, 5001, 2, 13000},     {CursorKey::Left, 0, 1000, 0},
        {CursorKey::PageUp, 300, 100, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CursorKeyTarget(c.key, c.cursor, c.step, 3000, 10000), c.out)
            << static_cast<int>(c.key) << " " << c.cursor;
}

namespace {
RUNINFO RunWithSplits()
{
    RUNINFO r;
    r.RUN_START = 3000;
    r.TIME_0060 = 1000;
    r.TIME_0330 = 3500;
    r.TIME_0660 = 5500;
    r.TIME_1000 = 7000;
    r.TIME_1320 = 8500;
    return r;
}
}  // namespace

TEST(SplitMarks, FollowTheRunLengthAndSkipUnrecordedSplits)
{
    const RUNINFO r = RunWithSplits();
    EXPECT_EQ(SplitMarks(r, 2), (std::vector<Ms>{3000, 4000, 6500}));
    EXPECT_EQ(SplitMarks(r, 0), (std::vector<Ms>{3000, 4000, 6500, 8500}));
    EXPECT_EQ(SplitMarks(r, 3), (std::vector<Ms>{3000, 4000, 8500}));
    EXPECT_EQ(SplitMarks(r, 1), (std::vector<Ms>{3000, 4000, 6500, 8500, 10000, 11500}));
    RUNINFO partial = r;
    partial.TIME_1000 = 0;
    partial.TIME_1320 = 0;
    EXPECT_EQ(SplitMarks(partial, 1), (std::vector<Ms>{3000, 4000, 6500, 8500}));
}

// A time another time of its slip contradicts is no mark, as the plot draws
// no flag there: Tab never stops at the 330 ft time of a slip whose 330 and
// 660 ft times are swapped. Both of a pair go, whichever of them is wrong.
TEST(SplitMarks, TimesTheSlipContradictsAreNoMarks)
{
    struct Case {
        const char* name;
        std::array<std::int32_t, 5> slip;  // ms at 60, 330, 660 (500), 1000, 1320 ft
        int code;
        std::vector<Ms> marks;
    };
    // The start mark is at 3000 ms.
    const Case cases[] = {
        {"330 and 660 ft times swapped", {1000, 5500, 3500, 7000, 8500}, 1, {3000, 4000, 10000, 11500}},
        {"330 and 660 ft times swapped, 1/8th mile", {1000, 5500, 3500, 0, 0}, 0, {3000, 4000}},
        {"660 ft time equal to the 330 ft time", {1000, 3500, 3500, 7000, 8500}, 1, {3000, 4000, 10000, 11500}},
        {"1320 ft time before the 1000 ft time", {1000, 3500, 5500, 7000, 6900}, 1, {3000, 4000, 6500, 8500}},
        {"60 ft time after the 330 ft time, 330 ft race", {4000, 3500, 0, 0, 0}, 2, {3000}},
        {"500 ft time before the 60 ft time", {1500, 0, 1400, 0, 0}, 3, {3000}},
    };
    for (const Case& c : cases) {
        RUNINFO r = RunWithSplits();
        knownrun::SetSlip(r, c.slip);
        EXPECT_EQ(SplitMarks(r, c.code), c.marks) << c.name;
    }
}

TEST(SplitMarks, TabAndShiftTabWalkTheMarks)
{
    const std::vector<Ms> m = {3000, 4000, 6500};
    struct Case { Ms cursor, next, previous; };
    const Case cases[] = {
        {0, 3000, 6500},    {3000, 4000, 6500}, {3500, 4000, 3000}, {4000, 6500, 3000},
        {6400, 6500, 4000}, {6500, 3000, 4000}, {9000, 3000, 6500},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NextMark(m, c.cursor), c.next) << c.cursor;
        EXPECT_EQ(PreviousMark(m, c.cursor), c.previous) << c.cursor;
    }
}

TEST(Layout, ColumnsAndBandsFollowModeGraphTypeAndRunLength)
{
    const Box client{0, 0, 1200, 800};
    const ViewLayout single = ComputeLayout(client, 0, false, 1, false);
    EXPECT_EQ(single.plot, (Box{230, 22, 1198, 670}));
    EXPECT_EQ(single.strip, (Box{262, 672, 1166, 799}));
    EXPECT_EQ(single.shiftBack, (Box{230, 672, 260, 799}));
    EXPECT_EQ(single.shiftForward, (Box{1168, 672, 1198, 799}));
    EXPECT_EQ(single.channelList, (Box{2, 22, 228, 195}));
    EXPECT_EQ(single.slipList, (Box{2, 197, 228, 464}));
    EXPECT_EQ(single.slipCard, (Box{2, 465, 228, 595}));
    const ViewLayout compare = ComputeLayout(client, 2, true, 1, false);
    EXPECT_EQ(compare.channelList, (Box{2, 22, 258, 366}));
    EXPECT_EQ(compare.combo1, (Box{2, 368, 258, 493}));
    EXPECT_EQ(compare.combo2, (Box{2, 393, 258, 518}));
    EXPECT_EQ(LeftColumnWidth(1), 241);

    struct Case { int code; bool et; int height; };
    const Case cases[] = {{2, false, 173}, {3, false, 173}, {0, false, 210}, {1, false, 267}, {1, true, 285},
                          {7, false, 267}};
    for (const Case& c : cases)
        EXPECT_EQ(SlipListHeight(c.code, c.et), c.height) << c.code;
}

// In a low view the plot keeps two thirds of the height it shares with the
// strip: the strip and its buttons give way, down to a height that still
// shows the run; a view of the usual height keeps the strip whole.
TEST(Layout, InALowViewTheStripGivesWayToThePlot)
{
    const struct {
        int height;
        int strip;  // the strip's height
    } cases[] = {{800, 127}, {406, 127}, {320, 98}, {270, 81}, {150, 48}};
    for (const auto& c : cases) {
        const ViewLayout l = ComputeLayout(Box{0, 0, 600, c.height}, 0, false, 1, false);
        EXPECT_EQ(l.strip.Height(), c.strip) << c.height;
        EXPECT_EQ(l.strip.bottom, c.height - 1) << c.height;
        EXPECT_EQ(l.plot.bottom + 2, l.strip.top) << c.height;
        EXPECT_EQ(l.shiftBack.top, l.strip.top) << c.height;
        EXPECT_EQ(l.shiftForward.top, l.strip.top) << c.height;
        if (c.strip > 48 && c.strip < 127) {
            EXPECT_GE(l.plot.Height(), 2 * l.strip.Height()) << c.height;
        }
    }
}

TEST(EtPredictionCommand, EnabledOnlyForACapableSingleRunThatCanBePredicted)
{
    struct Case { bool single, capable; int vehicle, code; bool on; EtCommandState out; };
    const Case cases[] = {
        {true, true, 0, 1, true, {true, true, false}},
        {true, true, 0, 1, false, {true, false, false}},
        {true, true, 2, 1, true, {false, false, true}},   // snowmobile
        {true, true, 0, 3, true, {false, false, true}},   // 500 ft
        {true, false, 0, 1, true, {false, false, true}},  // run not capable
        {false, true, 0, 1, true, {false, false, true}},  // run compare
        {false, true, 0, 1, false, {false, false, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EtPredictionCommand(c.single, c.capable, c.vehicle, c.code, c.on), c.out)
            << c.single << c.capable << c.vehicle << c.code << c.on;
}

TEST(StripMapping, DragMapsBackThroughThePaintedArea)
{
    const Box area = StripDrawingArea({262, 672, 1166, 799});
    EXPECT_EQ(area, (Box{267, 675, 1161, 796}));
    const Ms runLength = 20000;
    const FrameEdges f = StripFrame(area, 3000, 13000, runLength);
    EXPECT_EQ(f.left, 267 + 134);
    EXPECT_EQ(f.right, 267 + 581);
    // Every frame position the paint can produce maps back to itself.
    for (int left = area.left; left < area.right - 100; left += 7) {
        const Ms start = StripStartFromFrameLeft(area, left, runLength);
        EXPECT_EQ(StripX(area, start, runLength), left) << left;
    }
    EXPECT_EQ(StripStartFromFrameLeft(area, area.left - 3, runLength), 0);
    // A window end past the run ends one pixel inside the area.
    EXPECT_EQ(StripFrame(area, 15000, 25000, runLength).right, area.right - 1);
}

TEST(ValueText, RoundsToFitInsteadOfCutting)
{
    struct Case { double value; int decimals; const char* out; };
    const Case cases[] = {
        {1234.5678, 4, "1235"},  {123456.7, 1, "123457"}, {-12.345, 3, "-12.35"}, {0.5, 2, "0.50"},
        {12.5, 2, "12.50"},      {-1.0, 2, "-1.00"},      {99999.9, 0, "100000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitValueText(c.value, c.decimals, ValueTextWidth(c.value)), c.out) << c.value;
}

TEST(TimeSlipRows, RowsOfEachRunLength)
{
    auto labels = [](int code, bool et) {
        std::vector<std::string> out;
        for (const SlipRow& r : TimeSlipRows(code, et))
            out.push_back(r.label);
        return out;
    };
    EXPECT_EQ(labels(2, false), (std::vector<std::string>{"Time Slip", "Time of day", "Lane", "Dial-In", "Reaction",
                                                          "60'", "330'", "330' speed", "Weather"}));
    EXPECT_EQ(labels(3, false)[6], "500'");
    EXPECT_EQ(labels(0, false)[7], "1/8th");
    EXPECT_EQ(TimeSlipRows(1, false).size(), 14u);  // 12 value rows and two headings
    EXPECT_EQ(labels(1, true)[13], "ET prediction");
}

TEST(WindArrow, PointsUpAtZeroAndRightAtNinety)
{
    EXPECT_EQ(WindArrow(40, 40, 40, 0)[0], (Point{40, 7}));
    EXPECT_EQ(WindArrow(40, 40, 40, 90)[0], (Point{73, 40}));
    EXPECT_EQ(WindArrow(40, 40, 40, 180)[0], (Point{40, 73}));
    EXPECT_EQ(TemperatureUnitText(1), "\xC2\xB0" "F");
    EXPECT_EQ(TemperatureUnitText(0), "\xC2\xB0" "C");
}

namespace {

// A barometer reads to the hundredth: 29.80 inHg is not "30".
TEST(WeatherCard, PressureKeepsItsTwoDecimals)
{
    EXPECT_EQ(pelmora::timeplot::WeatherCardReadings(45.0f, 29.8f), "Humidity\t45\nPressure\t29.80");
    EXPECT_EQ(pelmora::timeplot::WeatherCardReadings(62.4f, 1013.25f), "Humidity\t62\nPressure\t1013.25");
}

}  // namespace

namespace {

// In the view of an 800 x 600 main window the weather card stays whole: the
// time-slip list above it gives up height and scrolls.
TEST(Layout, LowWindowKeepsTheWeatherCardWhole)
{
    const Box client{0, 0, 780, 420};
    const ViewLayout l = ComputeLayout(client, 0, false, 1, true);
    EXPECT_EQ(l.slipCard.Height(), 130);
    EXPECT_LE(l.slipCard.bottom, client.bottom);
    EXPECT_EQ(l.slipList.top, 197);
    EXPECT_EQ(l.slipList.bottom + 1, l.slipCard.top);
    // Never below a few rows, even in a window lower than that.
    const ViewLayout tiny = ComputeLayout(Box{0, 0, 780, 250}, 0, false, 1, true);
    EXPECT_EQ(tiny.slipList.Height(), 40);
}

}  // namespace
