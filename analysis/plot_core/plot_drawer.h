#pragma once
// One full pass of the drag-race plot: distance bands and marker flags, time
// axis, Y axes, channel traces, the ET-prediction curve and the shift,
// over-rev and car-reaction tags, for the overlapped, mixed and tiled graph
// types. The pass reads only the frame and writes only its scene.
#include <string>
#include <vector>

#include "analysis/plot_core/plot_frame.h"
#include "analysis/plot_core/plot_layout.h"
#include "analysis/plot_core/plot_scene.h"

namespace pelmora::plot {

// Fonts of a pass for an outer rectangle of height H.
void SetPassFonts(PlotScene& scene, int outerHeight, bool printing);

// Channels of the mixed graph: groupCount (1..4) and axes per group (0..4).
struct MixedCounts {
    int groupCount = 1;
    int axesPerGroup = 0;
    int flagged[4] = {};  // per group, capped at 4
};
MixedCounts CountMixed(const PlotFrame& frame);
// Axis channels that the overlapped pass takes (at most 4): of the current
// test, or of every loaded test while comparing.
struct AxisChannel {
    int slot = -1;
    int channel = -1;
};
int OverlappedAxisChannels(const PlotFrame& frame, AxisChannel out[4]);
// Displayed channels of a test, in channel order.
std::vector<int> DisplayedChannels(const CQELGestioneTestDRK& test);

// Tag kinds.
enum class TagKind { Shift, OverRev, CarReaction };
// Text of a tag of a run record.
std::string TagText(TagKind kind, const RUNINFO& run);
// Time of a tag from the start of the run's first lap (signed).
Ms TagTime(TagKind kind, const RUNINFO& run);
// Whether the run has the point a tag marks. A shift or 1:1 point that was
// not found (the slip and the run report show "----" for it), or a car
// reaction that was not found (0), has no time of its own: its tag would
// stand at the lap start or the start mark as if the car had done it there,
// so none is drawn. A car reaction of 2 s and more is a time the run has, and
// its tag reads "----".
bool HasTagPoint(TagKind kind, const RUNINFO& run);

class CTimeGraphDrawer {
public:
    // The drawer keeps the frame it is given, which must outlive it: a
    // frame made for the call would be gone before the first pass.
    CTimeGraphDrawer(const PlotFrame& frame, const ITextMeasure& measure, bool printing);
    CTimeGraphDrawer(PlotFrame&& frame, const ITextMeasure& measure, bool printing) = delete;

    // The paint pass into outer (logical units, y down).
    PlotScene Draw(const PlotRect& outer);

    // The parts of a pass, on the current layout.
    void DrawOverlapped();
    void DrawMixed();
    void DrawTiled();
    void DrawTimeAxis();
    void DrawYAxes(const int used[4], const PlotColor colors[4], const std::string names[4], const float minima[4],
                   const float maxima[4], int divisions);
    void DrawTrace(const ResolvedRun& run, int channel);
    void DrawDistanceMarkers(PlotColor background);
    void DrawMarkerFlag(int x, int y, const std::string& label);
    void DrawEtPrediction(const ResolvedRun& run);
    void DrawTag(TagKind kind, const ResolvedRun& run, int channel);
    void DrawTags(const ResolvedRun& run);

    CTimeGraphLayout layout;
    PlotScene scene;

private:
    PlotPen GridPen() const;
    int TraceWidth() const;
    void AxisFromChannel(int position, const CQELGestioneTestDRK& test, int slot, int channel, int runNumber,
                         PlotColor colors[4], std::string names[4], float minima[4], float maxima[4]) const;

    const PlotFrame& frame_;
    const ITextMeasure& measure_;
    bool printing_;
    PlotRuns runs_;
    std::vector<PlotRect> tagBoxes_;  // tags of the band being drawn
};

}  // namespace pelmora::plot
