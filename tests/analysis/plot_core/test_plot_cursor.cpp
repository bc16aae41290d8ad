// The cursor line, marks and read-out, and what a click asks of the document.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analysis/plot_core/plot_cursor.h"
#include "analysis/plot_core/plot_layout.h"
#include "tests/analysis/plot_core/plot_fixture.h"

using namespace pelmora::plot;
using namespace pelmora::plot::testing;

namespace {

std::unique_ptr<CQELGestioneDRKdragster> CursorTest()
{
    // Distance = time / 10 feet from the fixture (channel 1 is the reference).
    return MakeTest({{"RPM", 0, 10000, [](std::int64_t t) { return static_cast<float>(t) / 2.0f; }},
                     {"Speed", 0, 200, [](std::int64_t t) { return static_cast<float>(t) / 100.0f; }},
                     {"Oil", 0, 100, [](std::int64_t) { return 42.0f; }, false}},
                    {{20000, 1}, {15000, 2}}, {MakeRun(1, 3000), MakeRun(2, 1000)}, 1);
}

std::vector<const PlotItem*> Lines(const PlotScene& s)
{
    std::vector<const PlotItem*> out;
    for (const PlotItem& i : s.items)
        if (i.kind == ItemKind::Line)
            out.push_back(&i);
    return out;
}

PlotFrame CompareFrame(const CQELGestioneDRKdragster* t)
{
    PlotFrame f = SingleRunFrame(t, 1, 2500, 10000, kGraphOverlapped);
    f.currentSlot = -1;
    f.compare[0] = PlotRunRef{0, 0, kWhichCompare1, 2500, 4000};
    f.compare[1] = PlotRunRef{0, 1, kWhichCompare2, 500, 1500};
    return f;
}

}  // namespace

TEST(PlotCursor, ReadOutOfASingleRun)
{
    auto t = CursorTest();
    PlotFrame f = SingleRunFrame(t.get(), 1, 2500, 10000, kGraphOverlapped);
    f.current.cursor = 4000;
    FixedMeasure m;
    const CursorReadout r = ComputeCursor(f, m, kOuter, 0.6f);
    ASSERT_TRUE(r.drawn);
    EXPECT_EQ(r.text, "1.0006 [400.0]");
    EXPECT_FLOAT_EQ(r.cursorSeconds, 1.0f);
    EXPECT_FLOAT_EQ(r.distance1, 400.0f);
    // Every channel's value, hidden ones too.
    EXPECT_EQ(r.slotA, 0);
    EXPECT_EQ(r.valuesA, (std::vector<float>{2000.0f, 40.0f, 42.0f}));
    EXPECT_EQ(r.slotB, -1);
    // Line plus one mark per displayed channel.
    EXPECT_EQ(Lines(r.overlay).size(), 3u);
    EXPECT_EQ(r.x, r.overlay.plotRect.left + r.overlay.plotRect.Width() * 1500 / 10000);
}

TEST(PlotCursor, CompareShowsTwoDistancesAndMarksAtRunOnesColumn)
{
    auto t = CursorTest();
    PlotFrame f = CompareFrame(t.get());
    FixedMeasure m;
    CursorReadout r = ComputeCursor(f, m, kOuter, 0.0f);
    ASSERT_TRUE(r.drawn);
    // Run 2 starts 20000 ms into the test: its distance at 1500 ms counts from there.
    EXPECT_EQ(r.text, "1.0000 [400.0] [2150.0]");
    EXPECT_EQ(r.valuesB.size(), 3u);
    // Run 2's cursor stands 1000 ms into its window, run 1's 1500 ms: the
    // marks of both stand on run 1's line, and a thin dashed line shows run 2's.
    const PlotRect& P = r.overlay.plotRect;
    const int run2Column = P.left + P.Width() * 1000 / 10000;
    std::vector<const PlotItem*> run2Lines;
    for (const PlotItem* l : Lines(r.overlay)) {
        if (l->pen.style == PenStyle::Dash)
            run2Lines.push_back(l);
        else
            EXPECT_TRUE(l->points[0].x <= r.x && l->points[1].x >= r.x);
    }
    ASSERT_EQ(run2Lines.size(), 1u);
    EXPECT_EQ(run2Lines[0]->points[0].x, run2Column);
    EXPECT_EQ(run2Lines[0]->points[1].x, run2Column);
    // Both cursors at the same place in their windows: one line.
    f.compare[1].cursor = 2000;
    r = ComputeCursor(f, m, kOuter, 0.0f);
    for (const PlotItem* l : Lines(r.overlay))
        EXPECT_NE(l->pen.style, PenStyle::Dash);
}

TEST(PlotCursor, SingleComparePairDrawsAlone)
{
    auto t = CursorTest();
    PlotFrame f = CompareFrame(t.get());
    f.compare[1].slot = -1;
    FixedMeasure m;
    const CursorReadout r = ComputeCursor(f, m, kOuter, 0.0f);
    ASSERT_TRUE(r.drawn);
    EXPECT_EQ(r.text, "1.0000 [400.0]");
    EXPECT_EQ(r.slotB, -1);
}

TEST(PlotCursor, PositionsOutsideTheWindowAndBeyondTheRun)
{
    auto t = CursorTest();
    FixedMeasure m;
    PlotFrame f = SingleRunFrame(t.get(), 1, 2500, 10000, kGraphOverlapped);
    f.current.cursor = 1000;
    CursorReadout r = ComputeCursor(f, m, kOuter, 0.0f);
    EXPECT_EQ(r.x, r.overlay.plotRect.left);
    f.current.cursor = 19000;
    r = ComputeCursor(f, m, kOuter, 0.0f);
    EXPECT_EQ(r.x, r.overlay.plotRect.right);
    f.current.cursor = 20001;
    EXPECT_FALSE(ComputeCursor(f, m, kOuter, 0.0f).drawn);
    f = SingleRunFrame(t.get(), 5, 0, 10000, kGraphOverlapped);  // a run with no lap
    EXPECT_FALSE(ComputeCursor(f, m, kOuter, 0.0f).drawn);
}

TEST(PlotCursor, MarksByCursorType)
{
    auto t = CursorTest();
    FixedMeasure m;
    PlotFrame f = SingleRunFrame(t.get(), 1, 2500, 10000, kGraphTiled);
    f.current.cursor = 7500;
    f.settings.cursorType = 0;
    EXPECT_EQ(Lines(ComputeCursor(f, m, kOuter, 0.0f).overlay).size(), 1u);

    f.settings.cursorType = 3;
    const CursorReadout r = ComputeCursor(f, m, kOuter, 0.0f);
    const auto lines = Lines(r.overlay);
    ASSERT_EQ(lines.size(), 3u);
    for (int band = 0; band < 2; ++band) {
        CTimeGraphLayout l(kOuter);
        l.LayoutTiled(2, band);
        const PlotItem& mark = *lines[static_cast<std::size_t>(band) + 1];
        EXPECT_EQ(mark.points[0].x, l.band.left);
        EXPECT_EQ(mark.points[1].x, l.band.right);
        EXPECT_GE(mark.points[0].y, l.band.top);
        EXPECT_LE(mark.points[0].y, l.band.bottom);
    }

    f.settings.cursorType = 1;
    const CursorReadout smallMarks = ComputeCursor(f, m, kOuter, 0.0f);
    const auto small = Lines(smallMarks.overlay);
    ASSERT_EQ(small.size(), 3u);
    const int h = (1494 * 3) / 200;  // tiled band width 1494
    EXPECT_EQ(small[1]->points[1].x - small[1]->points[0].x, 2 * h);
}

TEST(PlotCursor, ReadOutStaysInsideTheTimeAxis)
{
    auto t = CursorTest();
    FixedMeasure m;
    PlotFrame f = SingleRunFrame(t.get(), 1, 2500, 10000, kGraphOverlapped);
    f.current.cursor = 2500;
    CursorReadout r = ComputeCursor(f, m, kOuter, 0.0f);
    const auto text = std::find_if(r.overlay.items.begin(), r.overlay.items.end(),
                                   [](const PlotItem& i) { return i.kind == ItemKind::Text; });
    ASSERT_NE(text, r.overlay.items.end());
    EXPECT_EQ(text->x, r.overlay.plotRect.left);
    f.current.cursor = 12500;
    r = ComputeCursor(f, m, kOuter, 0.0f);
    for (const PlotItem& i : r.overlay.items) {
        if (i.kind == ItemKind::Text) {
            EXPECT_EQ(i.x + static_cast<int>(i.text.size()) * 7, r.overlay.plotRect.right);
        }
    }
}

TEST(PlotClick, WhatAClickAsks)
{
    auto t = CursorTest();
    PlotFrame f = SingleRunFrame(t.get(), 1, 2500, 10000, kGraphOverlapped);
    const PlotRect P{100, 20, 1100, 800};
    struct Case {
        int x, y;
        int result;
        std::vector<CursorRequest> requests;
    };
    const Case cases[] = {
        {100, 400, 1, {{kWhichCurrent, 2500, 1}}},
        {350, 400, 1, {{kWhichCurrent, 5000, 1}}},
        {99, 400, 0, {}},    // on the left axis
        {1100, 400, 0, {}},  // right edge is outside
        {500, 810, 0, {}},   // on the time labels
    };
    for (const Case& c : cases) {
        const CursorHit hit = CursorFromPoint(f, P, c.x, c.y);
        EXPECT_EQ(hit.result, c.result) << c.x;
        EXPECT_EQ(hit.requests, c.requests) << c.x;
    }
    // Fraction of a millisecond: 1000-pixel plot over a 3 s window.
    f.windowLength = 3000;
    const CursorHit hit = CursorFromPoint(f, P, 101, 400);
    EXPECT_TRUE(hit.fractionSet);
    EXPECT_FLOAT_EQ(hit.fraction.fraction, 0.0f);
    f.windowLength = 2999;
    EXPECT_NEAR(CursorFromPoint(f, P, 101, 400).fraction.fraction, 0.999, 1e-4);
}

TEST(PlotClick, BeyondTheRunLeavesTheCursor)
{
    auto t = CursorTest();
    PlotFrame f = SingleRunFrame(t.get(), 1, 15000, 10000, kGraphOverlapped);
    const PlotRect P{100, 20, 1100, 800};
    const CursorHit hit = CursorFromPoint(f, P, 1000, 400);  // 24000 ms, run ends at 20000
    EXPECT_EQ(hit.result, 1);
    EXPECT_TRUE(hit.requests.empty());
    f.current.windowStart = 20001;
    EXPECT_EQ(CursorFromPoint(f, P, 300, 400).result, 0);
}

TEST(PlotClick, CompareMovesBothRunsAndNotifiesOnce)
{
    auto t = CursorTest();
    const PlotFrame f = CompareFrame(t.get());
    const PlotRect P{100, 20, 1100, 800};
    const CursorHit hit = CursorFromPoint(f, P, 200, 400);
    EXPECT_EQ(hit.result, 1);
    EXPECT_EQ(hit.requests,
              (std::vector<CursorRequest>{{kWhichCompare1, 3500, 0}, {kWhichCompare2, 1500, 1}}));
}

// A click moves each compared run whose time under the point lies within its
// own length, so the tail of the longer run can be read; the last run that
// moves tells the views (run 1 ends at 20000 ms, run 2 at 15000 ms).
TEST(PlotClick, CompareClickMovesEachRunWithinItsOwnLength)
{
    auto t = CursorTest();
    const PlotRect P{100, 20, 1100, 800};
    struct Case {
        Ms start1, start2;
        int x;
        std::vector<CursorRequest> requests;
    } cases[] = {
        {2500, 8000, 1000, {{kWhichCompare1, 11500, 1}}},                   // run 2 at 17000 stays
        {15000, 500, 1000, {{kWhichCompare2, 9500, 1}}},                    // run 1 at 24000 stays
        {15000, 8000, 1000, {}},                                            // both beyond their ends
        {2500, 8000, 200, {{kWhichCompare1, 3500, 0}, {kWhichCompare2, 9000, 1}}},
    };
    for (const Case& c : cases) {
        PlotFrame f = CompareFrame(t.get());
        f.compare[0].windowStart = c.start1;
        f.compare[1].windowStart = c.start2;
        const CursorHit hit = CursorFromPoint(f, P, c.x, 400);
        EXPECT_EQ(hit.result, 1) << c.start1 << " " << c.x;
        EXPECT_EQ(hit.requests, c.requests) << c.start1 << " " << c.x;
    }
}

// The fraction of a millisecond a click leaves over belongs to run 1's
// cursor: a click that leaves run 1 where it was (beyond its end) keeps the
// fraction it had (run 1 ends at 20000 ms, run 2 at 15000 ms; 1000-pixel
// plot over a 2999 ms window, so every column but the first has a fraction).
TEST(PlotClick, OnlyAClickThatMovesRunOneTakesItsFraction)
{
    auto t = CursorTest();
    const PlotRect P{100, 20, 1100, 800};
    struct Case {
        bool comparing;
        Ms start1, start2;
        int x;
        bool fractionSet;
        Ms cursor;  // run 1's new cursor when it moves
    } cases[] = {
        {false, 2500, 0, 200, true, 2799},
        {false, 19000, 0, 1000, false, 0},  // 21699 ms, beyond the run
        {true, 2500, 8000, 200, true, 2799},
        {true, 2500, 14000, 1000, true, 5199},    // run 2 at 16699 stays
        {true, 19000, 500, 1000, false, 0},       // run 1 at 21699 stays
    };
    for (const Case& c : cases) {
        PlotFrame f = c.comparing ? CompareFrame(t.get()) : SingleRunFrame(t.get(), 1, c.start1, 2999, kGraphOverlapped);
        f.windowLength = 2999;
        f.compare[0].windowStart = c.start1;
        f.compare[1].windowStart = c.start2;
        const CursorHit hit = CursorFromPoint(f, P, c.x, 400);
        EXPECT_EQ(hit.result, 1) << c.comparing << " " << c.x;
        ASSERT_EQ(hit.fractionSet, c.fractionSet) << c.comparing << " " << c.x;
        if (!c.fractionSet)
            continue;
        EXPECT_EQ(hit.fraction.cursor, c.cursor) << c.comparing << " " << c.x;
        EXPECT_EQ(hit.fraction.which, c.comparing ? kWhichCompare1 : kWhichCurrent);
        EXPECT_GT(hit.fraction.fraction, 0.0f);
    }
}

// The read-out adds the click's fraction only while run 1's cursor stands
// where that click put it: a key, a document move or another run as run 1
// reads the cursor's own time.
TEST(PlotCursor, ReadOutAddsTheClicksFractionOnlyAtTheClickedCursor)
{
    auto t = CursorTest();
    FixedMeasure m;
    const ClickFraction clicked{0.6f, kWhichCurrent, 0, 0, 4000};
    struct Case {
        const char* what;
        int runNumber;
        Ms cursor;
        bool comparing;
        const char* time;
    } cases[] = {
        {"where the click put it", 1, 4000, false, "1.0006"},
        {"moved by a key", 1, 3950, false, "0.9500"},
        {"another run current", 2, 4000, false, "3.0000"},
        {"the same run as compare run 1", 1, 4000, true, "1.0000"},
    };
    for (const Case& c : cases) {
        PlotFrame f = SingleRunFrame(t.get(), c.runNumber, 2500, 10000, kGraphOverlapped);
        f.current.cursor = c.cursor;
        if (c.comparing) {
            f = CompareFrame(t.get());
            f.compare[0].cursor = c.cursor;
        }
        const CursorReadout r = ComputeCursor(f, m, kOuter, ReadOutFraction(f, clicked));
        ASSERT_TRUE(r.drawn) << c.what;
        EXPECT_EQ(r.text.substr(0, r.text.find(' ')), c.time) << c.what;
    }
}

TEST(PlotCursor, ReadOutAtTheRunsEndReadsItsLastSample)
{
    // Run 1 ends at 10.2 s; the sample there is run 2's first (its idle, 0),
    // and run 2's distance starts again from 0.
    auto held = [](std::int64_t ms) { return ms >= 10200 ? 0.0f : 3000.0f; };
    auto t = MakeTest({{"SHAFT", 0, 8000, held, true, 50}}, {{10200, 1}, {10200, 2}},
                      {MakeRun(1, 2000), MakeRun(2, 2000)}, 0);
    for (std::size_t i = 204; i < t->m_distance.size(); ++i)
        t->m_distance[i] = static_cast<float>((i - 204) * 5);
    FixedMeasure m;
    for (const Ms cursor : {10150, 10180, 10200}) {
        PlotFrame f = SingleRunFrame(t.get(), 1, 0, 20000, kGraphTiled);
        f.current.cursor = cursor;
        const CursorReadout r = ComputeCursor(f, m, kOuter, 0.0f);
        ASSERT_TRUE(r.drawn) << cursor;
        EXPECT_EQ(r.valuesA, (std::vector<float>{3000.0f})) << cursor;
        EXPECT_FLOAT_EQ(r.distance1, 1015.0f) << cursor;
    }
}

TEST(PlotCursor, DistanceOfALapStartingBetweenTwoSamplesReadsTheSamplesAroundTheCursor)
{
    // Samples every 50 ms; run 2's lap starts at 10230 ms, 30 ms after a
    // sample. Its distance bends upward from sample 204 (10200 ms): 0, 5, 20, 45 ft.
    auto t = MakeTest({{"Speed", 0, 200, [](std::int64_t) { return 50.0f; }, true, 50}}, {{10230, 1}, {5000, 2}},
                      {MakeRun(1, 0), MakeRun(2, 0)}, 0);
    for (std::size_t i = 0; i < t->m_distance.size(); ++i)
        t->m_distance[i] = i < 204 ? 0.0f : static_cast<float>((i - 204) * (i - 204) * 5);
    struct Case {
        Ms cursor;
        float feet;
    };
    const Case cases[] = {
        {30, 8.0f},   // 10260 ms: a fifth of the way from sample 205 to 206
        {45, 12.5f},  // 10275 ms: half way
        {70, 20.0f},  // 10300 ms: on sample 206
    };
    FixedMeasure m;
    for (const Case& c : cases) {
        PlotFrame f = SingleRunFrame(t.get(), 2, 0, 5000, kGraphTiled);
        f.current.cursor = c.cursor;
        const CursorReadout r = ComputeCursor(f, m, kOuter, 0.0f);
        ASSERT_TRUE(r.drawn) << c.cursor;
        EXPECT_FLOAT_EQ(r.distance1, c.feet) << c.cursor;
    }
}
