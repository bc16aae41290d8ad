#pragma once
// The plot's link to the document and the settings: the frame a pass reads,
// taken afresh before every paint, and the cursor values a cursor drawing
// stores for the other views.
#include "analysis/core/pelmoradoc.h"
#include "analysis/core/pelmorasettings.h"
#include "analysis/plot_core/plot_cursor.h"
#include "analysis/plot_core/plot_frame.h"

namespace pelmora::plot {

PlotFrame FrameFromDocument(const CPelmoraDoc& doc, const CPelmoraSettings& settings, int graphType,
                            const PlotSwitches& switches);

// Writes the read-out into the document and the values at the cursor into the
// channels' display states, then tells the views (HINT_CURSOR_VALUES) as
// `sender`. When no cursor was drawn nothing is written but the document's
// no-cursor mark, and the views are told once it is set.
void StoreCursorValues(CPelmoraDoc& doc, const CursorReadout& readout, const void* sender);

}  // namespace pelmora::plot
