/*
 * Converts between cursor times and places in the plot. ComputeCursor repeats the layout of the
 * plot, then builds an overlay with the cursor line, a mark per displayed channel and the
 * read-out, and collects the channel values on the way. CursorFromPoint goes the other way and
 * returns requests for the caller to apply, so the document is not changed here. The part of a
 * millisecond lost in that step travels separately, and ReadOutFraction decides whether it still
 * belongs to the cursor.
 */
#include "analysis/plot_core/plot_cursor.h"

#include <algorithm>
#include <cmath>

#include "analysis/plot_core/plot_drawer.h"
#include "analysis/plot_core/plot_layout.h"
#include "analysis/plot_core/trace_columns.h"
#include "platform/number_text.h"

namespace pelmora::plot {

namespace {

float PositiveOrZero(float v)
{
    return v > 0.0f ? v : 0.0f;  // also 0 for not-a-number
}

float DistanceAt(const ResolvedRun& run, Ms t)
{
    // A time before the start of the run counts as no distance.
    if (t < 0)
        return 0.0f;
    return PositiveOrZero(RunDistanceAt(*run.test, run.lap, run.runLength, t));
}

}  // namespace

CursorReadout ComputeCursor(const PlotFrame& frame, const ITextMeasure& measure, const PlotRect& outer,
                            float cursorFraction)
{
    CursorReadout out;
    const PlotRuns runs = ResolveRuns(frame);
    if (runs.count == 0)
        return out;
    const ResolvedRun& r1 = runs.run[0];
    const ResolvedRun* r2 = runs.count > 1 ? &runs.run[1] : nullptr;
    // A cursor exactly at the end of the run is still drawn; one past it gives an empty result
    // with drawn left false.
    if (!r1.HasData() || r1.cursor > r1.runLength)
        return out;
    // A second run that cannot be shown drops the whole cursor, run 1's line included.
    if (r2 != nullptr && (!r2->HasData() || r2->cursor > r2->runLength))
        return out;

    // The rectangles as the pass of this graph type lays them out.
    CTimeGraphLayout layout(outer);
    MixedCounts mixed;
    if (frame.graphType == kGraphOverlapped) {
        AxisChannel axes[4];
        layout.LayoutOverlapped(OverlappedAxisChannels(frame, axes));
    } else if (frame.graphType == kGraphMixed) {
        mixed = CountMixed(frame);
        layout.LayoutMixed(1, 0, mixed.axesPerGroup, mixed.flagged[0]);
    } else {
        layout.LayoutTiled(1, 0);
    }
    // Copies, because marks() lays the same layout object out again for each channel's band.
    const PlotRect P = layout.plot;
    const PlotRect T = layout.timeAxis;
    PlotScene& scene = out.overlay;
    SetPassFonts(scene, outer.Height(), false);
    scene.plotRect = P;

    // The column of a run's cursor in its own window.
    const auto columnOf = [&](const ResolvedRun& run) {
        // A cursor outside the visible window is held at the nearer edge: with a window from 1000
        // to 6000, time 500 gives the left edge and 7000 the right.
        const Ms S = run.windowStart, E = S + frame.windowLength;
        if (run.cursor < S)
            return P.left;
        if (run.cursor > E)
            return P.right;
        return TimeColumn(run.cursor, P.left, P.Width(), S, frame.windowLength);
    };
    const Ms c = r1.cursor;
    const int x = columnOf(r1);
    const PlotPen pen{frame.settings.cursor, 3, PenStyle::Solid, false};
    scene.Line(x, P.top, x, P.bottom, pen);
    // Compare run 2's marks stand on run 1's line; when its own cursor stands
    // elsewhere in its window (a click in the tail of the longer run moves
    // that run alone) a thin dashed line shows where it is.
    const int xRun2 = r2 != nullptr ? columnOf(*r2) : x;
    if (xRun2 != x)
        scene.Line(xRun2, P.top, xRun2, P.bottom, PlotPen{frame.settings.cursor, 1, PenStyle::Dash, false});
    out.drawn = true;
    out.x = x;
    out.cursor1 = c;
    out.cursor2 = r2 != nullptr ? r2->cursor : 0;

    int bandCount = 0;
    // Tiled bands are counted over both runs, since each displayed channel of each run has its
    // own.
    if (frame.graphType != kGraphOverlapped && frame.graphType != kGraphMixed)
        for (int i = 0; i < runs.count; ++i)
            bandCount += static_cast<int>(DisplayedChannels(*runs.run[i].test).size());
    // Runs on from run 1 to run 2: with 3 and 2 displayed channels there are 5 bands, and run 2
    // starts at band 3. So marks() must be called for run 1 first.
    int band = 0;

    auto marks = [&](const ResolvedRun& run, Ms t, std::vector<float>& values) {
        const int n = ChannelCount(*run.test);
        // Values are stored for hidden channels too, so the index stays the channel number; only
        // displayed ones get a mark.
        values.assign(static_cast<std::size_t>(n), 0.0f);
        for (int ch = 0; ch < n; ++ch) {
            const float v = static_cast<float>(SampleSeries(*run.test, ch, run.lap, run.runLength).ValueAt(t));
            values[static_cast<std::size_t>(ch)] = v;
            if (!IsDisplayed(*run.test, ch))
                continue;
            bool laid = true;
            if (frame.graphType == kGraphMixed) {
                const int g = MixedGroup(*run.test, ch);
                // Checked before mixed.flagged is indexed with the group; a channel outside the
                // groups keeps its value but gets no mark.
                laid = g >= 0 && g < kMaxGroups;
                if (laid)
                    layout.LayoutMixed(mixed.groupCount, g, mixed.axesPerGroup, mixed.flagged[g]);
            } else if (frame.graphType != kGraphOverlapped) {
                layout.LayoutTiled(bandCount, band);
            }
            ++band;
            const PlotRect& B = layout.band;
            // Any other cursor type leaves just the vertical line and the values.
            if (!laid || frame.settings.cursorType < 1 || frame.settings.cursorType > 3)
                continue;
            const DESCMISURE& d = run.test->m_descMisure[static_cast<std::size_t>(ch)];
            const int y = CursorMarkY(B, d.plotMin, d.plotMax, v);
            int x1 = B.left, x2 = B.right;
            if (frame.settings.cursorType != 3) {
                // Half the length of the mark: in a band 1000 wide, type 1 gives 15 to each side
                // and type 2 gives 30. Type 3 crosses the whole band.
                const int h = frame.settings.cursorType == 1 ? (B.Width() * 3) / 200 : (B.Width() * 3) / 100;
                x1 = std::max(B.left, x - h);
                x2 = std::min(B.right, x + h);
            }
            scene.Line(x1, y, x2, y, pen);
        }
    };

    out.slotA = r1.slot;
    out.distance1 = DistanceAt(r1, c);
    marks(r1, c, out.valuesA);
    if (r2 != nullptr) {
        out.slotB = r2->slot;
        out.distance2 = DistanceAt(*r2, r2->cursor);
        marks(*r2, r2->cursor, out.valuesB);
    }

    const Ms M = r1.startMark;
    out.cursorSeconds = static_cast<float>(static_cast<double>(c - M) / 1000.0);
    // Time counts from run 1's start mark and is negative before it. With the cursor at 12345, the
    // mark at 2000 and a fraction of 0.4, the text shows 10.3454, while cursorSeconds leaves the
    // fraction out and holds 10.345.
    out.text = FormatC("%.4f", (static_cast<double>(c - M) + cursorFraction) / 1000.0) +
               FormatC(" [%.1f]", static_cast<double>(out.distance1));
    if (r2 != nullptr)
        out.text += FormatC(" [%.1f]", static_cast<double>(out.distance2));

    const PlotSize size = measure.Measure(scene.Font(FontKind::ReadOut), out.text);
    // Filled across the full axis width, so axis labels already drawn there do not show through
    // the read-out.
    scene.FillRect(PlotRect{T.left, T.top + 3, T.right, T.top + 3 + size.cy}, frame.settings.background);
    // Centred on the cursor, then pushed back inside the axis: for an axis from 50 to 850 and a
    // text 100 wide, a cursor at 840 would start the text at 790, and it is moved to 750.
    int left = x - size.cx / 2;
    if (left < T.left)
        left = T.left;
    else if (left + size.cx > T.right)
        left = T.right - size.cx;
    scene.Text(left, T.top + 3, out.text, FontKind::ReadOut, frame.settings.cursor);
    return out;
}

float ReadOutFraction(const PlotFrame& frame, const ClickFraction& kept)
{
    const PlotRuns runs = ResolveRuns(frame);
    if (runs.count == 0)
        return 0.0f;
    const ResolvedRun& r1 = runs.run[0];
    // Any other move of the cursor, or another run taking the first place, makes the kept fraction
    // meaningless, and the read-out falls back to whole milliseconds.
    const bool same = r1.which == kept.which && r1.slot == kept.slot && r1.runIndex == kept.runIndex &&
                      r1.cursor == kept.cursor;
    return same ? kept.fraction : 0.0f;
}

CursorHit CursorFromPoint(const PlotFrame& frame, const PlotRect& P, int x, int y)
{
    CursorHit hit;
    // The width is a divisor below.
    if (!P.Contains(x, y) || P.Width() == 0)
        return hit;
    const PlotRuns runs = ResolveRuns(frame);
    if (runs.count == 0)
        return hit;
    // Each run moves when the time under the point lies within its own
    // length, so the tail of the longer of two compared runs can be read;
    // the last run that moves tells the views, so they redraw once.
    const auto notifyLast = [&hit] {
        if (!hit.requests.empty())
            hit.requests.back().notify = 1;
    };
    for (int i = 0; i < runs.count; ++i) {
        const ResolvedRun& run = runs.run[i];
        // Stops with result 0, but requests already made for an earlier run stay valid, so the
        // last of them must still notify.
        if (!run.HasData()) {
            notifyLast();
            return hit;
        }
        // Example: 101 pixels into a plot 800 wide with a window of 5000 gives 631.25. With the
        // window starting at 1000, the cursor goes to 1631 and 0.25 is kept as the fraction.
        const double f = static_cast<double>(x - P.left) * static_cast<double>(frame.windowLength) / P.Width();
        const double whole = std::trunc(f);
        const Ms t = run.windowStart + static_cast<Ms>(whole);
        // With runs of 6000 and 9000, a click at 7000 moves only the second.
        if (t > run.runLength)
            continue;
        hit.requests.push_back(CursorRequest{run.which, t, 0});
        // Only run 1's time is read out: a click that leaves it where it
        // was leaves its fraction too.
        if (i == 0) {
            hit.fractionSet = true;
            hit.fraction = ClickFraction{static_cast<float>(f - whole), run.which, run.slot, run.runIndex, t};
        }
    }
    notifyLast();
    // Also reached when the time lies past the end of every run and nothing was requested.
    hit.result = 1;
    return hit;
}

}  // namespace pelmora::plot
