#pragma once
// The plot cursor: the vertical line at the cursor time, a mark on every
// displayed channel at its value there, the read-out of seconds from the
// start mark and distance, and the values the other views show. Also the
// cursor time that a click in the plot asks for.
#include <string>
#include <vector>

#include "analysis/plot_core/plot_frame.h"
#include "analysis/plot_core/plot_scene.h"

namespace pelmora::plot {

struct CursorReadout {
    bool drawn = false;        // false: no cursor (no run, or the cursor lies beyond the run)
    PlotScene overlay;         // line, marks, read-out strip and text
    int x = 0;                 // column of the cursor line
    Ms cursor1 = 0, cursor2 = 0;
    float cursorSeconds = 0.0f;              // (cursor - start mark) / 1000 of run 1
    float distance1 = 0.0f, distance2 = 0.0f;  // 0 unless above 0
    std::string text;
    // Values at the cursor of every channel of run 1's test (slot A) and,
    // while comparing, of run 2's test (slot B); -1 when there is none.
    int slotA = -1, slotB = -1;
    std::vector<float> valuesA, valuesB;
};

// cursorFraction: the part of a millisecond the read-out adds to run 1's
// cursor (ReadOutFraction).
CursorReadout ComputeCursor(const PlotFrame& frame, const ITextMeasure& measure, const PlotRect& outer,
                            float cursorFraction);

// The part of a millisecond a click leaves over, with the run it moved and
// the cursor time it put that run at.
struct ClickFraction {
    float fraction = 0.0f;
    int which = kWhichCurrent;
    int slot = -1;
    int runIndex = -1;
    Ms cursor = -1;
    friend bool operator==(const ClickFraction&, const ClickFraction&) = default;
};

// What the read-out adds to the time of run 1 (the current run, or the first
// compared run): the click's fraction while that run's cursor still stands
// where the click put it, else 0. A key, a click that moved only the other
// compared run, or a new current run leaves run 1 read at its own cursor.
float ReadOutFraction(const PlotFrame& frame, const ClickFraction& kept);

// What a click at (x, y) does: the document cursor moves to each request in
// order, one for every run whose time under the point lies within its length
// (only the last tells the views); result 1 when the point lies inside the
// plot rectangle and every run concerned has its window start within the
// run, else 0.
struct CursorRequest {
    int which = kWhichCurrent;
    Ms time = 0;
    int notify = 1;
    friend bool operator==(const CursorRequest&, const CursorRequest&) = default;
};
struct CursorHit {
    int result = 0;
    // Set when the click moves run 1: its fraction replaces the kept one.
    bool fractionSet = false;
    ClickFraction fraction;
    std::vector<CursorRequest> requests;
};
CursorHit CursorFromPoint(const PlotFrame& frame, const PlotRect& plotRect, int x, int y);

}  // namespace pelmora::plot
