// The frame taken from the document and the settings, and the cursor values
// stored back for the channel list and the panels.
#include <gtest/gtest.h>

#include <vector>

#include "analysis/plot_core/plot_document.h"
#include "tests/analysis/plot_core/plot_fixture.h"

using namespace pelmora::plot;
using namespace pelmora::plot::testing;

namespace {

// RPM equals the test time in ms and Speed a hundredth of it, so a channel value shows directly
// which sample was read. Two 20000 ms laps put run 2's lap at 20000 ms of the test.
void FillSlot(CPelmoraDoc& doc, int slot)
{
    FillTest(doc.GetTest(slot),
             {{"RPM", 0, 10000, [](std::int64_t t) { return static_cast<float>(t); }},
              {"Speed", 0, 200, [](std::int64_t t) { return static_cast<float>(t) / 100.0f; }, false}},
             {{20000, 1}, {20000, 2}}, {MakeRun(1, 3000), MakeRun(2, 2000)}, 1);
}

}  // namespace

TEST(PlotDocument, FrameOfTheCurrentRun)
{
    CPelmoraDoc doc;
    FillSlot(doc, 0);
    doc.SetCurrentRun(0, 1, 2);
    CPelmoraSettings settings;
    settings.SetLineWidth(4);
    // The setting holds red in the low byte: 0x00332211 must come out as red 0x11, green 0x22,
    // blue 0x33.
    settings.SetPlotGridColor(0x00332211);
    const PlotFrame f = FrameFromDocument(doc, settings, kGraphMixed, PlotSwitches{1, 0, 1, 0});
    EXPECT_EQ(f.tests[0], doc.GetTest(0));
    EXPECT_EQ(f.currentSlot, 0);
    EXPECT_EQ(f.currentRunNumber, 2);
    EXPECT_EQ(f.current.windowStart, 1500);  // start mark less 500 ms
    EXPECT_EQ(f.current.cursor, 2000);
    EXPECT_EQ(f.graphType, kGraphMixed);
    EXPECT_EQ(f.switches.showEtPrediction, 1);
    EXPECT_EQ(f.settings.lineWidth, 4);
    EXPECT_EQ(f.settings.grid, Rgb(0x11, 0x22, 0x33));
    EXPECT_EQ(f.TraceColor(0, 1, 2), FromColorRef(settings.GetTraceColor(0, 1, 2)));
    const PlotRuns runs = ResolveRuns(f);
    ASSERT_EQ(runs.count, 1);
    // Laps count from 0, so run number 2 resolves to lap 1.
    EXPECT_EQ(runs.run[0].lap, 1);
    EXPECT_EQ(runs.run[0].startMark, 2000);
}

TEST(PlotDocument, CursorValuesReachTheDocumentAndTheChannels)
{
    CPelmoraDoc doc;
    FillSlot(doc, 0);
    FillSlot(doc, 1);
    doc.SetCompareRuns(0, 0, 1, 1);
    // With no current run, the frame resolves to the compare pair: slot 0's first lap and slot 1's
    // second.
    doc.SetCurrentRun(-1, -1, -1);
    doc.SetCursor(4000, 0, 0);
    doc.SetCursor(2500, 1, 0);
    CPelmoraSettings settings;
    const PlotFrame f = FrameFromDocument(doc, settings, kGraphOverlapped, PlotSwitches{});
    ASSERT_EQ(ResolveRuns(f).count, 2);

    std::vector<int> hints;
    const int self = 0;
    // Listening starts only after the runs and cursors are set, so hints from that setup cannot
    // enter the list.
    doc.AddHintListener(nullptr, [&](int hint, const void*) { hints.push_back(hint); });
    FixedMeasure m;
    const CursorReadout r = ComputeCursor(f, m, PlotRect{0, 0, 800, 600}, 0.0f);
    ASSERT_TRUE(r.drawn);
    StoreCursorValues(doc, r, &self);
    // Seconds count from run 1's start mark: (4000 - 3000) / 1000 = 1.
    EXPECT_FLOAT_EQ(doc.m_cursorReadout[0], 1.0f);
    EXPECT_FLOAT_EQ(doc.m_cursorReadout[1], 400.0f);
    EXPECT_FLOAT_EQ(doc.m_cursorReadout[2], 2250.0f);  // the second lap, 22500 ms into the test
    EXPECT_FLOAT_EQ(CursorValueA(*doc.GetTest(0), 0), 4000.0f);
    EXPECT_FLOAT_EQ(CursorValueA(*doc.GetTest(0), 1), 40.0f);  // hidden channels too
    // Run 2's values go to its own slot's test, read at 20000 + 2500 ms.
    EXPECT_FLOAT_EQ(CursorValueB(*doc.GetTest(1), 0), 22500.0f);
    // Comparing the whole list also proves that storing both runs' values notifies just once.
    EXPECT_EQ(hints, (std::vector<int>{HINT_CURSOR_VALUES}));
}
