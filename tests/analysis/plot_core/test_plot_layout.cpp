// Rectangles of the three graph types, the time and value scales, the tick
// list and the Y label formats.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "analysis/plot_core/plot_layout.h"
#include "analysis/plot_core/plot_scale.h"
#include "tests/analysis/plot_core/plot_fixture.h"

using namespace pelmora::plot;
using pelmora::plot::testing::kOuter;

namespace {

struct OverlappedCase {
    int axes;
    PlotRect plot;
    int used[4];
};

}  // namespace

TEST(PlotLayout, OverlappedPlotAreaFollowsTheAxisColumns)
{
    const OverlappedCase cases[] = {
        {0, {6, 18, 1594, 864}, {0, 0, 0, 0}},
        {1, {100, 18, 1594, 864}, {1, 0, 0, 0}},
        {2, {100, 18, 1500, 864}, {1, 1, 0, 0}},
        {3, {194, 18, 1500, 864}, {1, 1, 1, 0}},
        {4, {194, 18, 1406, 864}, {1, 1, 1, 1}},
        {5, {6, 18, 1594, 864}, {0, 0, 0, 0}},  // more than 4 is not a valid count
    };
    for (const OverlappedCase& c : cases) {
        CTimeGraphLayout l(kOuter);
        l.LayoutOverlapped(c.axes);
        SCOPED_TRACE(c.axes);
        EXPECT_EQ(l.plot, c.plot);
        EXPECT_EQ(l.band, c.plot);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(l.axisUsed[k], c.used[k]);
        EXPECT_EQ(l.leftAxis, (PlotRect{0, 0, c.plot.left - 1, 899}));
        EXPECT_EQ(l.timeAxis, (PlotRect{c.plot.left, 865, c.plot.right, 899}));
        EXPECT_EQ(l.rightAxis.left, c.plot.right + 1);
    }
}

TEST(PlotLayout, MixedGroupsStackTopToBottomWithInsets)
{
    CTimeGraphLayout l(kOuter);
    l.LayoutMixed(2, 0, 1, 1);
    EXPECT_EQ(l.band, (PlotRect{100, 20, 1594, 439}));
    l.LayoutMixed(2, 1, 1, 0);
    EXPECT_EQ(l.plot, (PlotRect{100, 18, 1594, 864}));
    EXPECT_EQ(l.band, (PlotRect{100, 443, 1594, 862}));
    EXPECT_EQ(l.leftAxis, (PlotRect{0, 443, 99, 862}));
    EXPECT_EQ(l.timeAxis, (PlotRect{100, 865, 1594, 899}));
    EXPECT_EQ(l.rightAxis.left, 1595);
    EXPECT_EQ(l.rightAxis.top, 443);
    EXPECT_EQ(l.axisPositionFlags[0][0], 1);
    EXPECT_EQ(l.axisPositionFlags[0][1], 0);
}

TEST(PlotLayout, TiledAlwaysHasOneLeftColumnAndSplitsTheHeight)
{
    CTimeGraphLayout l(kOuter);
    l.LayoutTiled(3, 1);
    EXPECT_EQ(l.plot, (PlotRect{100, 18, 1594, 864}));
    EXPECT_EQ(l.band, (PlotRect{100, 302, 1594, 580}));
    l.LayoutTiled(0, 0);  // nothing to stack: one band over the plot
    EXPECT_EQ(l.band, (PlotRect{100, 20, 1594, 862}));
}

// The strip under the plot holds the cursor read-out (3 below its top) and,
// under it, a line of time labels (1 above its bottom) on short windows too;
// tall ones keep the strip of H/25.
TEST(PlotLayout, TimeAxisStripHoldsTheReadOutAboveTheLabels)
{
    for (const int H : {300, 480, 648, 770, 900, 2400}) {
        SCOPED_TRACE(H);
        const PlotRect outer{0, 0, 1200, H};
        CTimeGraphLayout overlapped(outer), mixed(outer), tiled(outer);
        overlapped.LayoutOverlapped(1);
        mixed.LayoutMixed(2, 1, 1, 0);
        tiled.LayoutTiled(3, 2);
        for (const CTimeGraphLayout* l : {&overlapped, &mixed, &tiled}) {
            const PlotRect& T = l->timeAxis;
            EXPECT_GE(T.bottom - 1 - H / 55, T.top + 3 + kReadOutFontHeight);
            EXPECT_EQ(T.bottom, H - H / 800);
        }
        if (H >= 900) {
            EXPECT_EQ(overlapped.plot.bottom, H - H / 25);
        }
    }
}

TEST(PlotLayout, AxisColumnsTable)
{
    const int expected[6][2] = {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {0, 0}};
    for (int n = 0; n <= 5; ++n) {
        int l = -1, r = -1;
        AxisColumns(n, &l, &r);
        EXPECT_EQ(l, expected[n][0]) << n;
        EXPECT_EQ(r, expected[n][1]) << n;
    }
}

namespace {

std::vector<std::string> Labels(const std::vector<TimeTick>& ticks)
{
    std::vector<std::string> out;
    for (const TimeTick& t : ticks)
        out.push_back(t.label);
    return out;
}

}  // namespace

TEST(TimeTicks, WindowHalfASecondBeforeTheMarkStartsWithZero)
{
    const auto ticks = TimeTicks(3000, 2500, 10000);
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks.front().t, 3000);
    EXPECT_EQ(ticks.front().label, "0");
    EXPECT_EQ(Labels(ticks), (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    // 500 ms from the left edge of a 1588-pixel axis over 10 s.
    EXPECT_EQ(TimeAxisScale(6, 1588, 2500, 10000).X(3000), 6 + 79);
}

TEST(TimeTicks, WindowTwoAndAHalfSecondsBeforeShowsNegativeSeconds)
{
    EXPECT_EQ(Labels(TimeTicks(3000, 500, 10000)),
              (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "-1", "-2"}));
}

TEST(TimeTicks, MarkAfterTheWindowKeepsWholeSeconds)
{
    const auto ticks = TimeTicks(20000, 2000, 10000);
    ASSERT_EQ(ticks.size(), 11u);
    EXPECT_EQ(ticks.front().t, 12000);
    EXPECT_EQ(ticks.front().label, "-8");
    EXPECT_EQ(ticks.back().t, 2000);
    EXPECT_EQ(ticks.back().label, "-18");
    for (const TimeTick& t : ticks)
        EXPECT_EQ((20000 - t.t) % 1000, 0);
}

// A window from the run's 0 s: ticks before the mark only for a mark past
// one second, each at a whole second from it.
TEST(TimeTicks, BackwardTicksOnlyForAMarkPastOneSecond)
{
    struct Case {
        Ms mark;
        std::size_t forward;                            // ticks at and after the mark
        std::vector<std::pair<Ms, std::string>> before;  // the ticks before it, in drawing order
    };
    const Case cases[] = {
        {0, 11, {}},
        {500, 10, {}},
        {999, 10, {}},
        {1000, 10, {}},
        {1001, 9, {{1, "-1"}}},
        {2000, 9, {{1000, "-1"}, {0, "-2"}}},
        {2500, 8, {{1500, "-1"}, {500, "-2"}}},
    };
    for (const Case& c : cases) {
        const std::vector<TimeTick> ticks = TimeTicks(c.mark, 0, 10000);
        ASSERT_EQ(ticks.size(), c.forward + c.before.size())
            << "mark " << c.mark << ": " << ::testing::PrintToString(Labels(ticks));
        EXPECT_EQ(ticks.front().t, c.mark) << "mark " << c.mark;
        EXPECT_EQ(ticks.front().label, "0") << "mark " << c.mark;
        for (std::size_t i = 0; i < c.before.size(); ++i) {
            EXPECT_EQ(ticks[c.forward + i].t, c.before[i].first) << "mark " << c.mark;
            EXPECT_EQ(ticks[c.forward + i].label, c.before[i].second) << "mark " << c.mark;
        }
    }
}

TEST(TimeTicks, WindowFarAfterTheMark)
{
    const auto ticks = TimeTicks(1000, 60000, 2000);
    EXPECT_EQ(Labels(ticks), (std::vector<std::string>{"59", "60", "61"}));
}

TEST(ScaleLabels, FormatByRange)
{
    struct Case {
        double range;
        const char* format;
    };
    const Case cases[] = {
        {150, "%.0f"}, {100, "%.0f"}, {99.9, "%.1f"}, {10, "%.1f"}, {9.99, "%.2f"}, {1, "%.2f"},
        {0.5, "%.3f"}, {0, "%.3f"}, {-0.5, "%.3f"}, {-1, "%.2f"}, {-9.99, "%.2f"}, {-10, "%.1f"},
        {-99.9, "%.1f"}, {-100, "%.0f"}, {-150, "%.0f"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(ScaleLabelFormat(c.range), c.format) << c.range;
}

TEST(ScaleLabels, DivisionValues)
{
    EXPECT_EQ(ScaleLabel(0, 150, 10, 10), "150");
    EXPECT_EQ(ScaleLabel(0, 150, 3, 10), "45");
    EXPECT_EQ(ScaleLabel(0, 0.5, 1, 10), "0.050");
    // A flat range labels every line with the minimum.
    EXPECT_EQ(ScaleLabel(7, 7, 0, 4), "7.000");
    EXPECT_EQ(ScaleLabel(7, 7, 4, 4), "7.000");
    // A minimum above the maximum counts down towards the top line.
    EXPECT_EQ(ScaleLabel(100, 0, 0, 10), "100");
    EXPECT_EQ(ScaleLabel(100, 0, 10, 10), "0");
    EXPECT_EQ(ScaleLabel(5, 0, 5, 10), "2.50");
}

TEST(PlotScales, ValueRowsStayInsideTheBand)
{
    const PlotRect band{0, 100, 500, 300};
    const ValueScale s(band, 0, 100);
    EXPECT_EQ(s.Y(0), 300);
    EXPECT_EQ(s.Y(100), 100);
    EXPECT_EQ(s.Y(50), 200);
    EXPECT_EQ(s.Y(1000), 100);
    EXPECT_EQ(s.Y(-1000), 300);
    const ValueScale flat(band, 5, 5);
    EXPECT_EQ(flat.Y(7), 300);
    EXPECT_EQ(CursorMarkY(band, 0, 100, 50), 201);  // trunc(-100 + 0.5) rounds towards the bottom
    EXPECT_EQ(CursorMarkY(band, 0, 100, 500), 100);
}

TEST(PlotScales, ColumnsAndTimes)
{
    // Column time: S + trunc((x - P.left) x (E - S) / P.width).
    EXPECT_EQ(ColumnTime(100, 100, 1000, 2500, 10000), 2500);
    EXPECT_EQ(ColumnTime(101, 100, 1000, 2500, 10000), 2510);
    EXPECT_EQ(ColumnTime(1100, 100, 1000, 2500, 10000), 12500);
    EXPECT_EQ(TimeColumn(3000, 100, 1000, 2500, 10000), 150);
    EXPECT_EQ(TimeColumn(2000, 100, 1000, 2500, 10000), 50);  // before the window: left of the band
    EXPECT_EQ(TimeAxisScale(0, 1000, 0, 0).X(5000), 0);     // empty window
}
