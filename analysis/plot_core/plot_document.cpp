/*
 * Turns document and settings into the frame a pass draws from, and carries a cursor read-out back
 * into the document. The current slot decides which runs go into the frame: at 0 or above the
 * current run is read, below 0 the two compared runs. On the way back the values are stored first
 * and the views are told last, so that a view reading them on the notice finds the new ones.
 */
#include "analysis/plot_core/plot_document.h"

#include <cstddef>

namespace pelmora::plot {

PlotFrame FrameFromDocument(const CPelmoraDoc& doc, const CPelmoraSettings& settings, int graphType,
                            const PlotSwitches& switches)
{
    PlotFrame f;
    for (int s = 0; s < kSlots; ++s)
        f.tests[static_cast<std::size_t>(s)] = doc.GetTest(s);
    f.currentSlot = doc.GetCurrentSlot();
    f.currentRunIndex = doc.GetCurrentRunIndex();
    f.currentRunNumber = doc.GetCurrentRunNumber();
    f.windowLength = doc.GetTimeWindow();
    if (f.currentSlot >= 0) {
        f.current.windowStart = doc.GetWindowStart(kWhichCurrent);
        f.current.cursor = doc.GetCursor(kWhichCurrent);
    } else {
        doc.GetCompareRuns(f.compare[0].slot, f.compare[0].runIndex, f.compare[1].slot, f.compare[1].runIndex);
        for (int i = 0; i < 2; ++i) {
            const int which = i == 0 ? kWhichCompare1 : kWhichCompare2;
            f.compare[i].which = which;
            f.compare[i].windowStart = doc.GetWindowStart(which);
            f.compare[i].cursor = doc.GetCursor(which);
        }
    }
    f.graphType = graphType;
    f.switches = switches;
    PlotSettings& p = f.settings;
    p.background = FromColorRef(settings.GetPlotBackgroundColor());
    p.grid = FromColorRef(settings.GetPlotGridColor());
    p.cursor = FromColorRef(settings.GetPlotCursorColor());
    p.lineWidth = settings.GetLineWidth();
    p.cursorType = settings.GetCursorType();
    p.segmentBolding = settings.GetSegmentBolding();
    int code = 0;
    // A result of 0 discards whatever the call left in code, and the race-length code becomes 0.
    p.raceLengthCode = settings.GetRunLength(code) != 0 ? code : 0;
    // The frame keeps a pointer to the settings and looks trace colours up when asked, so the
    // settings must outlive the frame.
    const CPelmoraSettings* source = &settings;
    p.traceColor = [source](int slot, int channel, int run) {
        return FromColorRef(source->GetTraceColor(slot, channel, run));
    };
    return f;
}

void StoreCursorValues(CPelmoraDoc& doc, const CursorReadout& r, const void* sender)
{
    if (!r.drawn) {
        // The values of the last place drawn are no longer at any cursor.
        if (!doc.m_noCursor) {
            doc.m_noCursor = true;
            doc.NotifyViews(sender, HINT_CURSOR_VALUES);
        }
        return;
    }
    doc.m_noCursor = false;
    doc.m_cursorReadout[0] = r.cursorSeconds;
    doc.m_cursorReadout[1] = r.distance1;
    // Without a second run this entry keeps its former value.
    if (r.slotB >= 0)
        doc.m_cursorReadout[2] = r.distance2;
    // Exactly one of the two pointers is set in a call: the first for run 1, the second for run 2.
    auto store = [&doc](int slot, const std::vector<float>& values, bool first) {
        CQELGestioneDRKdragster* t = doc.GetTest(slot);
        if (t == nullptr || t->IsLoaded() == 0)
            return;
        for (std::size_t c = 0; c < values.size(); ++c)
            SetCursorValues(*t, static_cast<int>(c), first ? &values[c] : nullptr, first ? nullptr : &values[c]);
    };
    store(r.slotA, r.valuesA, true);
    if (r.slotB >= 0)
        store(r.slotB, r.valuesB, false);
    doc.NotifyViews(sender, HINT_CURSOR_VALUES);
}

}  // namespace pelmora::plot
