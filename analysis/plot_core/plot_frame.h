#pragma once
// Everything one plot pass reads, taken afresh from the document, the loaded
// tests and the settings before every paint: the plot keeps no run data.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "analysis/plot_core/plot_scale.h"
#include "analysis/plot_core/plot_scene.h"

namespace pelmora::plot {

constexpr int kSlots = 4;

// Graph types, as the global graph type keeps them.
constexpr int kGraphTiled = 0;
constexpr int kGraphOverlapped = 1;
constexpr int kGraphMixed = 2;

// Which run of the document: the current one, or compare run 1 or 2.
constexpr int kWhichCurrent = -1;
constexpr int kWhichCompare1 = 0;
constexpr int kWhichCompare2 = 1;

struct PlotSettings {
    PlotColor background = Rgb(255, 255, 255);
    PlotColor grid = Rgb(0, 0, 0);
    PlotColor cursor = Rgb(255, 0, 0);
    int lineWidth = 1;            // 1..10
    int cursorType = 1;           // 0 none, 1 small, 2 large, 3 full
    int segmentBolding = 1;       // distance bands
    int raceLengthCode = 0;       // 0 660 ft, 1 1320 ft, 2 330 ft, 3 500 ft
    // Trace colour of (slot, channel, run number).
    std::function<PlotColor(int, int, int)> traceColor;
};

// The four display switches of the drag-race plot.
struct PlotSwitches {
    int showEtPrediction = 0;
    int showShiftTag = 1;
    int showOverRevTag = 1;
    int showCarReactionTag = 1;
};

// A run as the document names it, with its window and cursor.
struct PlotRunRef {
    int slot = -1;
    int runIndex = -1;
    int which = kWhichCurrent;
    Ms windowStart = 0;
    Ms cursor = 0;
};

struct PlotFrame {
    std::array<const CQELGestioneDRKdragster*, kSlots> tests{};  // null or not loaded: free slot
    int currentSlot = -1;      // -1 while two runs are compared
    int currentRunIndex = -1;
    int currentRunNumber = -1;
    PlotRunRef current;        // the current run (slot 0..3)
    PlotRunRef compare[2];     // the compare pairs (slot -1 when unset)
    Ms windowLength = 10000;
    int graphType = kGraphOverlapped;
    PlotSwitches switches;
    PlotSettings settings;

    const CQELGestioneDRKdragster* Test(int slot) const;  // loaded test of a slot or null
    PlotColor TraceColor(int slot, int channel, int runNumber) const;
};

// A run that a pass draws, resolved from the frame.
struct ResolvedRun {
    const CQELGestioneDRKdragster* test = nullptr;
    int slot = -1;
    int runIndex = -1;
    int runNumber = 0;
    int which = kWhichCurrent;
    int lap = 0;              // first lap carrying the run number (0 when none)
    Ms runLength = 0;         // 0 when no lap carries the run number
    Ms startMark = 0;
    Ms windowStart = 0;
    Ms cursor = 0;
    const RUNINFO* record = nullptr;
    // Whether the window shows any of the run: a run without laps, or whose
    // window starts beyond its end, draws no trace, curve, tag or cursor.
    bool HasData() const { return runLength > 0 && windowStart <= runLength; }
};

// The runs of a pass: the current run alone, or the compare runs. While
// comparing, a pair that is unset, whose test is not loaded or whose run is
// not shown is left out, so a single compare pair draws alone; the first run
// is the reference of the time axis and the cursor read-out.
struct PlotRuns {
    bool comparing = false;
    int count = 0;
    ResolvedRun run[2];
    const ResolvedRun* Reference() const { return count > 0 ? &run[0] : nullptr; }
};

PlotRuns ResolveRuns(const PlotFrame& frame);

// Run helpers on one loaded test.
int FirstLapOfRun(const CQELGestioneTestDRK& test, int runNumber);          // -1 when none
Ms RunLength(const CQELGestioneTestDRK& test, int runNumber);               // 0 when no lap
const RUNINFO* FindRunRecord(const CQELGestioneTestDRK& test, int runNumber);
// The time of the split at `feet` (60, 330, 660, 1000 or 1320; 500 is the
// time the 660-ft field keeps) where the plot marks it, in ms from the run
// start: 0 when the slip lacks it or another of the slip's times contradicts
// it, so that no band, flag or cursor mark stands at a time the slip cannot
// vouch for.
Ms PlacedSplitTime(const RUNINFO& run, int feet);
int ChannelCount(const CQELGestioneTestDRK& test);
bool IsDisplayed(const CQELGestioneTestDRK& test, int channel);
std::string ChannelName(const CQELGestioneTestDRK& test, int channel);       // at most 20 characters

// The channel display state kept for the plot in the test's channel states:
// overlapped-axis flag, mixed-axis flag, mixed group, cursor values A and B.
int OverlappedAxisFlag(const CQELGestioneTestDRK& test, int channel);
int MixedAxisFlag(const CQELGestioneTestDRK& test, int channel);
int MixedGroup(const CQELGestioneTestDRK& test, int channel);
void SetCursorValues(CQELGestioneTestDRK& test, int channel, const float* a, const float* b);
float CursorValueA(const CQELGestioneTestDRK& test, int channel);
float CursorValueB(const CQELGestioneTestDRK& test, int channel);
// Writers of the display state (tests and the channel list fixtures).
void SetAxisFlags(CQELGestioneTestDRK& test, int channel, int overlapped, int mixed, int group);

}  // namespace pelmora::plot
