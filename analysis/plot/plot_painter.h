#pragma once
// Replays a plot scene with a QPainter: the same code draws into the window's
// cached pixmap, the cursor overlay, an image or a printer page.
#include <QFont>
#include <QFontMetricsF>

#include <vector>

#include "analysis/plot_core/plot_scene.h"

class QPainter;

namespace pelmora::plot {

// "Arial" whose line height is the font's height in the painter's logical units.
QFont MakeQFont(const PlotFont& font);

// Extents as QFontMetrics gives them for MakeQFont; for vertical text cx runs
// along the text and cy across it.
class QtTextMeasure : public ITextMeasure {
public:
    PlotSize Measure(const PlotFont& font, std::string_view text) const override;

private:
    // The metrics of the last fonts asked for: a pass uses four.
    struct Entry {
        PlotFont font;
        QFontMetricsF metrics;
    };
    mutable std::vector<Entry> cache_;
};

void PaintScene(QPainter& painter, const PlotScene& scene);

}  // namespace pelmora::plot
