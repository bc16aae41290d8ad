/*
 * Builds the scene of one plot pass from fills, lines, texts and curves. Draw resolves the runs
 * and picks the graph type. Each type lays out the plot, draws the distance bands and the time
 * axis once, then adds Y axes and traces; the mixed and tiled types set a new layout for each
 * group or channel before doing so. The parts share the layout, the scene and the resolved runs,
 * so these must be set before a part is called. Later items lie on top of earlier ones, which
 * makes the order of the calls matter.
 */
#include "analysis/plot_core/plot_drawer.h"

#include <algorithm>
#include <cmath>

#include "analysis/core/qelutilityruninfo.h"
#include "analysis/plot_core/trace_columns.h"
#include "platform/number_text.h"

namespace pelmora::plot {

namespace {

constexpr PlotColor kWhite = Rgb(255, 255, 255);
constexpr PlotColor kPaperGrey = Rgb(128, 128, 128);
constexpr PlotColor kFlagRed = Rgb(190, 0, 0);
constexpr PlotColor kPredictionRed = Rgb(255, 0, 0);
constexpr PlotColor kBlack = Rgb(0, 0, 0);

// Bit n of codes turns a row on for race-length code n. Code 1 takes the splits 60, 330, 660, 1000
// and 1320; code 0 stops at 660, code 2 at 330, and code 3 has the 60' and 500' rows. The two rows
// for 660 read the same split, so their masks must not share a bit.
struct BandRow {
    int toFeet;          // the split the band ends at
    unsigned codes;      // bit per race-length code
    const char* label;
    const char* label1320;  // label when the race is a quarter mile, or null
    PlotColor color;
};

// Distance bands in drawing order, which is the order of the splits along
// the strip for every race length. A band starts where the one before it
// ends: at the start mark, 60, 330, 660 and 1000 ft with a whole slip. A
// 500 ft race keeps its 500 ft time in the 660 ft field, so its band runs
// from 60 ft to that time.
constexpr BandRow kBands[] = {
    {60, 0xF, "60'", nullptr, Rgb(241, 245, 244)},
    {330, 0x7, "330'", nullptr, Rgb(235, 234, 234)},
    {660, 0x3, "1/8th", "660'", Rgb(227, 226, 224)},
    {660, 0x8, "500'", nullptr, Rgb(227, 226, 224)},
    {1000, 0x2, "1000'", nullptr, Rgb(221, 217, 214)},
    {1320, 0x2, "1/4th", nullptr, Rgb(216, 208, 204)},
};

}  // namespace

// The drawing parts measure and write text with the fonts stored here, so this runs before them.
// The read-out height is fixed; the other heights follow H and the printing flag.
void SetPassFonts(PlotScene& scene, int H, bool printing)
{
    scene.fonts[static_cast<int>(FontKind::Label)] = PlotFont{LabelFontHeight(H, printing), 400, false};
    scene.fonts[static_cast<int>(FontKind::AxisName)] = PlotFont{LabelFontHeight(H, printing), 100, true};
    scene.fonts[static_cast<int>(FontKind::MarkerLabel)] = PlotFont{MarkerFontHeight(H, printing), 400, false};
    scene.fonts[static_cast<int>(FontKind::ReadOut)] = PlotFont{kReadOutFontHeight, 400, false};
}

std::vector<int> DisplayedChannels(const CQELGestioneTestDRK& test)
{
    std::vector<int> out;
    const int n = ChannelCount(test);
    for (int c = 0; c < n; ++c)
        if (IsDisplayed(test, c))
            out.push_back(c);
    return out;
}

// groupCount is the highest group with a displayed channel plus one, so an empty group below it
// still takes a band: channels shown in groups 0 and 2 give 3. Axis flags count whether or not
// their channel is displayed. All loaded tests count, not just the current one.
MixedCounts CountMixed(const PlotFrame& frame)
{
    MixedCounts m;
    int highest = -1;
    for (int s = 0; s < kSlots; ++s) {
        const CQELGestioneDRKdragster* t = frame.Test(s);
        if (t == nullptr)
            continue;
        const int n = ChannelCount(*t);
        for (int c = 0; c < n; ++c) {
            const int g = MixedGroup(*t, c);
            if (g < 0 || g >= kMaxGroups)
                continue;  // a group outside 0..3 has no band
            if (MixedAxisFlag(*t, c) != 0 && m.flagged[g] < 4)
                ++m.flagged[g];
            if (IsDisplayed(*t, c))
                highest = std::max(highest, g);
        }
    }
    // With nothing displayed, highest stays -1 and the count is still 1.
    m.groupCount = highest + 1 > 0 ? highest + 1 : 1;
    for (int g = 0; g < kMaxGroups; ++g)
        m.axesPerGroup = std::max(m.axesPerGroup, m.flagged[g]);
    return m;
}

// Channels are taken slot by slot in channel order and the first four win, so a low slot with four
// flagged channels leaves no axis for a later one.
int OverlappedAxisChannels(const PlotFrame& frame, AxisChannel out[4])
{
    int taken = 0;
    for (int s = 0; s < kSlots && taken < 4; ++s) {
        const CQELGestioneDRKdragster* t = frame.Test(s);
        if (t == nullptr || (frame.currentSlot != -1 && s != frame.currentSlot))
            continue;
        const int n = ChannelCount(*t);
        for (int c = 0; c < n && taken < 4; ++c)
            if (OverlappedAxisFlag(*t, c) != 0)
                out[taken++] = AxisChannel{s, c};
    }
    return taken;
}

std::string TagText(TagKind kind, const RUNINFO& run)
{
    switch (kind) {
    case TagKind::Shift: return FormatC("Shift [%.3f]", static_cast<double>(run.SHIFT_RPM_DISTANCE));
    case TagKind::OverRev: return FormatC("Over [%.3f]", static_cast<double>(run.RPM_121_DISTANCE));
    case TagKind::CarReaction:
        return "CRT [" + CQELUtilityRunInfo::FormatTimeCarReaction(run.TIMENEW_CAR_REACTION) + "]";
    }
    return {};
}

Ms TagTime(TagKind kind, const RUNINFO& run)
{
    switch (kind) {
    case TagKind::Shift: return run.SHIFT_RPM_TIME;
    case TagKind::OverRev: return run.RPM_121_TIME;
    // The cast makes RUN_START an Ms before the subtraction. A start of 5000 with a reaction of
    // 400 puts the tag at 4600.
    case TagKind::CarReaction: return static_cast<Ms>(run.RUN_START) - run.TIME_CAR_REACTION;
    }
    return 0;
}

bool HasTagPoint(TagKind kind, const RUNINFO& run)
{
    switch (kind) {
    case TagKind::Shift: return CQELUtilityRunInfo::HasShiftPoint(run);
    case TagKind::OverRev: return CQELUtilityRunInfo::HasRpm121Point(run);
    case TagKind::CarReaction: return run.TIMENEW_CAR_REACTION != 0;
    }
    return false;
}

// The text measure is held by reference too, so it must also outlive the drawer.
CTimeGraphDrawer::CTimeGraphDrawer(const PlotFrame& frame, const ITextMeasure& measure, bool printing)
    : frame_(frame), measure_(measure), printing_(printing)
{
}

PlotPen CTimeGraphDrawer::GridPen() const
{
    return PlotPen{printing_ ? kPaperGrey : frame_.settings.grid, 0, PenStyle::Solid, false};
}

// Paper gets twice the width: a setting of 2 draws traces at 4. The prediction curve and the tag
// lines take the setting undoubled.
int CTimeGraphDrawer::TraceWidth() const
{
    return printing_ ? 2 * frame_.settings.lineWidth : frame_.settings.lineWidth;
}

// Scene, layout and runs_ are replaced before any graph part runs, so nothing of a former pass
// shows. The scene is moved out at the end, so use the returned one and do not rely on the member
// after the call.
PlotScene CTimeGraphDrawer::Draw(const PlotRect& outer)
{
    scene = PlotScene{};
    layout = CTimeGraphLayout(outer, printing_);
    SetPassFonts(scene, outer.Height(), printing_);
    scene.background = printing_ ? kWhite : frame_.settings.background;
    scene.FillRect(outer, scene.background);
    runs_ = ResolveRuns(frame_);
    // A graph type that is neither overlapped nor mixed is drawn tiled.
    if (frame_.graphType == kGraphOverlapped)
        DrawOverlapped();
    else if (frame_.graphType == kGraphMixed)
        DrawMixed();
    else
        DrawTiled();
    return std::move(scene);
}

// Fills entry k of the parallel arrays that DrawYAxes reads by axis position. The channel is used
// as an index unchecked and must lie below ChannelCount; the callers get it from loops with that
// bound.
void CTimeGraphDrawer::AxisFromChannel(int k, const CQELGestioneTestDRK& test, int slot, int channel, int runNumber,
                                       PlotColor colors[4], std::string names[4], float minima[4],
                                       float maxima[4]) const
{
    const DESCMISURE& d = test.m_descMisure[static_cast<std::size_t>(channel)];
    colors[k] = frame_.TraceColor(slot, channel, runNumber);
    names[k] = ChannelName(test, channel);
    minima[k] = d.plotMin;
    maxima[k] = d.plotMax;
}

void CTimeGraphDrawer::DrawOverlapped()
{
    AxisChannel axes[4];
    const int n = OverlappedAxisChannels(frame_, axes);
    layout.LayoutOverlapped(n);
    scene.plotRect = layout.plot;
    // This stands before the run check because it also fills the band: a plot without a run still
    // gets its background.
    DrawDistanceMarkers(frame_.settings.background);
    const ResolvedRun* ref = runs_.Reference();
    if (ref == nullptr)
        return;
    DrawTimeAxis();

    int used[4] = {};
    PlotColor colors[4];
    std::string names[4];
    float minima[4] = {}, maxima[4] = {};
    for (int k = 0; k < n; ++k) {
        // The layout decides which of the n positions are drawn. Axis colours follow the reference
        // run's number, also for a channel of another slot.
        used[k] = layout.axisUsed[k];
        AxisFromChannel(k, *frame_.Test(axes[k].slot), axes[k].slot, axes[k].channel, ref->runNumber, colors, names,
                        minima, maxima);
    }
    DrawYAxes(used, colors, names, minima, maxima, 10);

    for (int i = 0; i < runs_.count; ++i)
        for (int c : DisplayedChannels(*runs_.run[i].test))
            DrawTrace(runs_.run[i], c);
    if (!runs_.comparing) {
        if (frame_.switches.showEtPrediction != 0)
            DrawEtPrediction(*ref);
        DrawTags(*ref);
    }
}

void CTimeGraphDrawer::DrawMixed()
{
    const MixedCounts counts = CountMixed(frame_);
    // Laid out as a single group first, so that the distance bands, flags and time lines are drawn
    // once across the whole plot. plotRect comes from this layout, not from that of a group.
    layout.LayoutMixed(1, 0, counts.axesPerGroup, counts.flagged[0]);
    scene.plotRect = layout.plot;
    DrawDistanceMarkers(frame_.settings.background);
    const ResolvedRun* ref = runs_.Reference();
    if (ref == nullptr)
        return;
    DrawTimeAxis();

    for (int g = 0; g < counts.groupCount && g < kMaxGroups; ++g) {
        layout.LayoutMixed(counts.groupCount, g, counts.axesPerGroup, counts.flagged[g]);
        int used[4] = {};
        PlotColor colors[4];
        std::string names[4];
        float minima[4] = {}, maxima[4] = {};
        int taken = 0;
        for (int s = 0; s < kSlots && taken < 4; ++s) {
            const CQELGestioneDRKdragster* t = frame_.Test(s);
            if (t == nullptr)
                continue;
            const int n = ChannelCount(*t);
            for (int c = 0; c < n && taken < 4; ++c) {
                if (MixedAxisFlag(*t, c) == 0 || MixedGroup(*t, c) != g)
                    continue;
                // A flagged channel without a place in the layout is still counted in taken, so
                // the index stays the channel's rank within its group: the third one is position 2
                // whether or not the first two are drawn.
                if (layout.axisPositionFlags[taken][g] != 0) {
                    used[taken] = 1;
                    AxisFromChannel(taken, *t, s, c, ref->runNumber, colors, names, minima, maxima);
                }
                ++taken;
            }
        }
        DrawYAxes(used, colors, names, minima, maxima, 10);

        for (int i = 0; i < runs_.count; ++i)
            for (int c : DisplayedChannels(*runs_.run[i].test))
                if (MixedGroup(*runs_.run[i].test, c) == g)
                    DrawTrace(runs_.run[i], c);
        if (!runs_.comparing) {
            if (frame_.switches.showEtPrediction != 0)
                DrawEtPrediction(*ref);
            // DrawTags colours its tags as channel 0, so they go into the band of that channel's
            // group. The count is tested first so that channel 0 exists when its group is asked
            // for.
            if (ChannelCount(*ref->test) > 0 && MixedGroup(*ref->test, 0) == g)
                DrawTags(*ref);
        }
    }
}

void CTimeGraphDrawer::DrawTiled()
{
    layout.LayoutTiled(1, 0);
    scene.plotRect = layout.plot;
    DrawDistanceMarkers(frame_.settings.background);
    const ResolvedRun* ref = runs_.Reference();
    if (ref == nullptr)
        return;
    DrawTimeAxis();

    // The layout needs the total before it can place the first band. Two runs showing 3 and 2
    // channels make 5 bands, with k going from 0 to 4 and the first run's bands coming first.
    int bands = 0;
    for (int i = 0; i < runs_.count; ++i)
        bands += static_cast<int>(DisplayedChannels(*runs_.run[i].test).size());
    int k = 0;
    for (int i = 0; i < runs_.count; ++i) {
        const ResolvedRun& run = runs_.run[i];
        for (int c : DisplayedChannels(*run.test)) {
            layout.LayoutTiled(bands, k);
            int used[4] = {1, 0, 0, 0};
            PlotColor colors[4];
            std::string names[4];
            float minima[4] = {}, maxima[4] = {};
            AxisFromChannel(0, *run.test, run.slot, c, run.runNumber, colors, names, minima, maxima);
            DrawYAxes(used, colors, names, minima, maxima, 4);
            DrawTrace(run, c);
            if (!runs_.comparing && c == 0)
                DrawTags(run);
            ++k;
        }
    }
    // The layout still holds the last band of the loop here, and the curve is drawn on that one.
    // Moving this call would change its place.
    if (!runs_.comparing && frame_.switches.showEtPrediction != 0)
        DrawEtPrediction(*ref);
}

void CTimeGraphDrawer::DrawTimeAxis()
{
    const ResolvedRun* ref = runs_.Reference();
    if (ref == nullptr)
        return;
    const PlotRect& T = layout.timeAxis;
    const PlotRect& B = layout.band;
    const PlotPen pen = GridPen();
    const int tick = T.Height() / 6;
    const TimeAxisScale xs(T.left, B.Width(), ref->windowStart, frame_.windowLength);
    const PlotFont& font = scene.Font(FontKind::Label);
    for (const TimeTick& tk : TimeTicks(ref->startMark, ref->windowStart, frame_.windowLength)) {
        const int x = xs.X(tk.t);
        const PlotSize size = measure_.Measure(font, tk.label);
        // The label is centred on its tick, then pushed inside the strip: with T.left at 50, a
        // tick at 55 and a label 30 wide, 40 becomes 50. The line itself stays at the tick.
        int left = x - size.cx / 2;
        if (left < T.left)
            left = T.left;
        else if (left + size.cx > T.right)
            left = T.right - size.cx;
        scene.Text(left, T.bottom - size.cy - 1, tk.label, FontKind::Label, frame_.settings.grid);
        // One line serves as tick and grid line: it starts a sixth of the strip's height below
        // T.top and runs up to the top of the band.
        scene.Line(x, T.top + tick, x, B.top, pen);
    }
    scene.Line(T.right, T.top, T.right, B.top, pen);
    scene.Line(T.left, T.top, T.left, B.top, pen);
}

void CTimeGraphDrawer::DrawYAxes(const int used[4], const PlotColor colors[4], const std::string names[4],
                                 const float minima[4], const float maxima[4], int N)
{
    const PlotRect& B = layout.band;
    const PlotRect& L = layout.leftAxis;
    const PlotRect& R = layout.rightAxis;
    const int W = layout.outer.Width();
    const PlotPen grid = GridPen();
    if (N <= 0)
        return;
    // d is negative because y grows downward, so m = 0 is the bottom edge. For a band from 100 to
    // 500 and N = 10, d is -40 and m = 3 gives trunc(-119.5) = -119, row 381. The rows are kept so
    // that the ticks of every axis meet the grid lines.
    const double d = static_cast<double>(B.top - B.bottom) / N;
    std::vector<int> ys(static_cast<std::size_t>(N) + 1);
    for (int m = 0; m <= N; ++m) {
        ys[static_cast<std::size_t>(m)] = B.bottom + static_cast<int>(std::trunc(m * d + 0.5));
        scene.Line(B.left, ys[static_cast<std::size_t>(m)], B.right, ys[static_cast<std::size_t>(m)], grid);
    }
    // With two axes in the left strip the ticks take 5 percent of its width instead of 10: 4
    // instead of 8 for a strip of 80. The right axes use the same length.
    const int u = (used[0] != 0 && used[2] != 0) ? (L.Width() * 5) / 100 : (L.Width() * 10) / 100;
    const PlotFont& labelFont = scene.Font(FontKind::Label);
    const PlotFont& nameFont = scene.Font(FontKind::AxisName);
    for (int k = 0; k < kAxisPositions; ++k) {
        if (used[k] == 0)
            continue;
        const bool left = k == 0 || k == 2;
        // Positions 0 and 1 stand at the inner edges of the left and right strips, 2 and 3 in the
        // middle of them.
        const int x = k == 0 ? L.right : k == 1 ? R.left : k == 2 ? L.left + L.Width() / 2 : R.right - R.Width() / 2;
        const PlotPen pen{colors[k], 0, PenStyle::Solid, false};
        const std::string name = names[k].substr(0, 20);
        const PlotSize nameSize = measure_.Measure(nameFont, name);
        const int column = AxisArea(W, 1, printing_);
        const int nameX = left ? x - column + W / 640 : x + column - nameSize.cy;
        scene.Text(nameX, L.bottom - 2, name, FontKind::AxisName, colors[k]);
        if (left)
            scene.Line(x - u, B.bottom, x, B.bottom, pen);
        else
            scene.Line(x, B.bottom, x + u, B.bottom, pen);
        for (int m = 0; m <= N; ++m) {
            const int y = ys[static_cast<std::size_t>(m)];
            const std::string label = ScaleLabel(minima[k], maxima[k], m, N);
            const PlotSize size = measure_.Measure(labelFont, label);
            const int lx = left ? x - u - size.cx - W / 256 : x + u + W / 128;
            // The top label hangs below its line so that it does not reach above the band. The
            // others are centred: a label 12 high starts 6 above its line.
            const int ly = m == N ? y : y - size.cy / 2;
            scene.Text(lx, ly, label, FontKind::Label, colors[k]);
            if (left)
                scene.Line(x - u, y, x, y, pen);
            else
                scene.Line(x, y, x + u, y, pen);
        }
    }
}

// Time is mapped through the plot rectangle and the window, the value through the current band and
// the channel's plotMin and plotMax. The same call therefore serves every graph type once the
// layout is set. A run without data or a channel out of range adds nothing.
void CTimeGraphDrawer::DrawTrace(const ResolvedRun& run, int channel)
{
    if (!run.HasData() || channel < 0 || channel >= ChannelCount(*run.test))
        return;
    const DESCMISURE& d = run.test->m_descMisure[static_cast<std::size_t>(channel)];
    const PlotPen pen{frame_.TraceColor(run.slot, channel, run.runNumber), TraceWidth(), PenStyle::Solid, false};
    const ValueScale scale(layout.band, d.plotMin, d.plotMax);
    const SampleSeries series(*run.test, channel, run.lap, run.runLength);
    const TraceGeometry g{layout.band, layout.plot.left, layout.plot.Width(), run.windowStart, frame_.windowLength,
                          run.runLength};
    scene.Polyline(TracePoints(series, scale, g), pen, true);
}

// Past the fill, distance bands need segment bolding set to 1, a single run with a record, and a
// race-length code from 0 to 3. The last check also keeps the shift by code in range.
void CTimeGraphDrawer::DrawDistanceMarkers(PlotColor background)
{
    const PlotRect& B = layout.band;
    scene.FillRect(B, printing_ ? kWhite : background);
    if (frame_.settings.segmentBolding != 1 || runs_.comparing || runs_.count == 0)
        return;
    const ResolvedRun& run = runs_.run[0];
    if (run.record == nullptr)
        return;
    const RUNINFO& r = *run.record;
    const int code = frame_.settings.raceLengthCode;
    if (code < 0 || code > 3)
        return;
    const Ms M = run.startMark, S = run.windowStart, E = S + frame_.windowLength;
    const TimeAxisScale xs(layout.timeAxis.left, B.Width(), S, frame_.windowLength);

    struct Flag {
        int x;
        const char* label;
    };
    std::vector<Flag> flags;
    auto hasFlagAt = [&](int x) {
        return std::any_of(flags.begin(), flags.end(), [x](const Flag& f) { return f.x == x; });
    };
    // A split the slip lacks, or whose time another time of the slip
    // contradicts, ends no band: the next band starts at the last split
    // before it that the plot places (the start mark when there is none), so
    // that every other split keeps its band and flag.
    Ms from = 0;
    bool fromStartMark = true;
    // Split times count from the start mark. With M = 1000, code 0, 60 ft at 1100, no 330 ft time
    // and 660 ft at 5000, the 60' band covers 1000 to 2100 and the 1/8th band 2100 to 6000.
    for (const BandRow& row : kBands) {
        if ((row.codes & (1u << code)) == 0)
            continue;
        const Ms to = PlacedSplitTime(r, row.toFeet);
        if (to == 0)
            continue;
        const Ms bandFrom = from;
        const bool atStartMark = fromStartMark;
        // The start moves on before the window test, so a band outside the window still sets where
        // the next one begins.
        from = to;
        fromStartMark = false;
        if (!(M + bandFrom < E && M + to > S))
            continue;
        // An edge pulled in to B.left is no longer where the start mark stands, so the 0' flag is
        // left out then.
        int left = xs.X(M + bandFrom);
        if (left < B.left)
            left = B.left;
        else if (atStartMark)
            flags.push_back(Flag{left, "0'"});
        int right = xs.X(M + to);
        // A band cut off at the right edge ends at no split and gets no flag there. When two
        // splits fall on one column the earlier flag stays, so that labels do not cover each
        // other.
        if (right > B.right) {
            right = B.right;
        } else if (!hasFlagAt(right)) {
            flags.push_back(Flag{right, (code == 1 && row.label1320 != nullptr) ? row.label1320 : row.label});
        }
        if (right > left)
            scene.FillRect(PlotRect{left, B.top, right, B.bottom}, row.color);
    }
    // Flags wait until all bands are filled; otherwise the fill of the next band would cover the
    // dashed line at its left edge.
    for (const Flag& f : flags)
        DrawMarkerFlag(f.x, layout.plot.top, f.label);
    // Reached only when the checks for the distance bands have passed. The predicted time counts
    // from the start mark, like the splits.
    if (frame_.switches.showEtPrediction != 0) {
        const int x = xs.X(M + r.ET_PREDICTED);
        scene.Line(x, layout.plot.top, x, layout.plot.bottom, PlotPen{kPredictionRed, 0, PenStyle::Dash, false});
    }
}

void CTimeGraphDrawer::DrawMarkerFlag(int x, int y, const std::string& label)
{
    const int W = layout.outer.Width(), H = layout.outer.Height();
    // The flag has its tip at (x, y), widens upward to a on either side and ends b above the tip.
    // H = 840 gives a = 3 and b = 7.
    const int a = H / 280, b = H / 120;
    const auto px = [](int v) { return static_cast<double>(v); };
    scene.Polygon({PlotPoint{px(x), px(y)}, PlotPoint{px(x - a), px(y - a)}, PlotPoint{px(x - a), px(y - b)},
                   PlotPoint{px(x + a), px(y - b)}, PlotPoint{px(x + a), px(y - a)}},
                  kFlagRed);
    const PlotSize size = measure_.Measure(scene.Font(FontKind::MarkerLabel), label);
    const int gap = printing_ ? W / 250 : 5;
    // The label stands right of the line unless it would pass the band: with the right edge at
    // 600, x = 580, a gap of 5 and a width of 30 it would end at 615, so it starts at 545 instead.
    const int lx = x + gap + size.cx > layout.band.right ? x - size.cx - gap : x + gap;
    scene.Text(lx, y - size.cy, label, FontKind::MarkerLabel, kBlack);
    const PlotPen marker{printing_ ? kPaperGrey : Rgb(150, 150, 150), 0, PenStyle::Dash, false};
    scene.Line(x, y, x, layout.plot.bottom, marker);
}

// The curve uses the plot range of the test's distance channel, not that of the band's own axes.
// Without a valid distance channel there is no curve.
void CTimeGraphDrawer::DrawEtPrediction(const ResolvedRun& run)
{
    if (runs_.comparing || !run.HasData())
        return;
    const CQELGestioneDRKdragster& t = *run.test;
    const int reference = t.m_descProva.distanceChannel;
    if (reference < 0 || reference >= ChannelCount(t))
        return;
    const DESCMISURE& d = t.m_descMisure[static_cast<std::size_t>(reference)];
    const ValueScale scale(layout.band, d.plotMin, d.plotMax);
    const PlotRect& B = layout.band;
    std::vector<PlotPoint> points;
    // The max keeps a negative count from turning into a huge size.
    points.reserve(static_cast<std::size_t>(std::max(0, B.Width() + 1)));
    for (int x = B.left; x <= B.right; ++x) {
        const Ms tm = ColumnTime(x, layout.plot.left, layout.plot.Width(), run.windowStart, frame_.windowLength);
        // Columns outside the run give no point. The test for negative times must stay ahead of
        // the cast below, which would turn -1 into 4294967295.
        if (tm < 0 || tm > run.runLength)
            continue;
        const double v = t.GetPredictionAt(run.lap, static_cast<std::uint32_t>(tm));
        points.push_back(PlotPoint{static_cast<double>(x), scale.Y(v)});
    }
    scene.Polyline(std::move(points),
                   PlotPen{kPredictionRed, frame_.settings.lineWidth, PenStyle::DashDot, true});
}

// Clearing the boxes lets tags stack only against those of the same call. The order of the calls
// decides which tag keeps the lowest place when they meet.
void CTimeGraphDrawer::DrawTags(const ResolvedRun& run)
{
    tagBoxes_.clear();
    if (frame_.switches.showShiftTag != 0)
        DrawTag(TagKind::Shift, run, 0);
    if (frame_.switches.showOverRevTag != 0)
        DrawTag(TagKind::OverRev, run, 0);
    if (frame_.switches.showCarReactionTag != 0)
        DrawTag(TagKind::CarReaction, run, 0);
}

void CTimeGraphDrawer::DrawTag(TagKind kind, const ResolvedRun& run, int channel)
{
    const RUNINFO* r = FindRunRecord(*run.test, run.runNumber);
    if (r == nullptr || runs_.comparing || !run.HasData() || frame_.windowLength == 0 || !HasTagPoint(kind, *r))
        return;
    const PlotRect& B = layout.band;
    const PlotRect& P = layout.plot;
    const int x = TimeColumn(TagTime(kind, *r), B.left, P.Width(), run.windowStart, frame_.windowLength);
    if (x < P.left || x > P.right)
        return;
    const PlotColor color = frame_.TraceColor(run.slot, channel, run.runNumber);
    scene.Line(x, B.bottom, x, B.top, PlotPen{color, frame_.settings.lineWidth, PenStyle::DashDot, true});
    const std::string text = TagText(kind, *r);
    const PlotSize size = measure_.Measure(scene.Font(FontKind::MarkerLabel), text);
    // The box leaves a small margin around the text and is shifted left when it passes the band: x
    // = 580, a width of 60 and a right edge of 600 turn 576..640 into 536..600. The line stays at
    // the tag's time.
    PlotRect box{x - 4, B.bottom - size.cy - 4, x + size.cx, B.bottom};
    if (box.right > B.right) {
        box.left -= box.right - B.right;
        box.right = B.right;
    }
    // Tags close in time would cover each other's text: a later one stands
    // on top of the box it meets, as long as the band has room.
    const auto meets = [&box](const PlotRect& o) {
        // Strict comparisons let boxes touch: with a height of 16 and the band ending at 500, one
        // tag takes 484 to 500 and the next 468 to 484. The capture by reference makes each search
        // see the moved box.
        return box.left < o.right && o.left < box.right && box.top < o.bottom && o.top < box.bottom;
    };
    // The search is repeated after a move because the new place may meet another box. A move
    // raises the bottom edge, so the loop ends. When the next step would pass B.top the tag stays
    // where it is and overlaps.
    for (auto it = std::find_if(tagBoxes_.begin(), tagBoxes_.end(), meets);
         it != tagBoxes_.end() && it->top - box.Height() >= B.top;
         it = std::find_if(tagBoxes_.begin(), tagBoxes_.end(), meets)) {
        const int h = box.Height();
        box.bottom = it->top;
        box.top = box.bottom - h;
    }
    tagBoxes_.push_back(box);
    // The fill hides the traces behind the tag, so it has to come before the text.
    scene.FillRect(box, frame_.settings.background);
    scene.Text(box.left + 2, box.top + 2, text, FontKind::MarkerLabel, color);
}

}  // namespace pelmora::plot
