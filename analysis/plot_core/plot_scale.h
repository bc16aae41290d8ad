#pragma once
// Time and value scales of the plot: where a time or a value lies, which
// seconds get a tick, and how Y scale labels are written.
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/plot_core/plot_scene.h"

namespace pelmora::plot {

using Ms = std::int64_t;  // milliseconds, signed: tags and labels go before the start mark

// Time axis and distance bands: x = left + trunc((t - S + 0.5) x k) with
// k = width / (E - S) (0 for an empty window).
class TimeAxisScale {
public:
    TimeAxisScale(int left, int width, Ms start, Ms length);
    int X(Ms t) const;

private:
    int left_;
    double k_;
    Ms start_;
};

// Time of pixel column x of a trace: S + trunc((x - P.left) x (E - S) / P.width).
Ms ColumnTime(int x, int plotLeft, int plotWidth, Ms start, Ms length);
// Column of a tag or the cursor: bandLeft + trunc(P.width x (t - S) / (E - S)).
int TimeColumn(Ms t, int bandLeft, int plotWidth, Ms start, Ms length);

// Trace rows: y = B.bottom - trunc((v - min) x B.height / (max - min) + 0.5),
// held inside the band; a flat range puts every value on the bottom edge.
class ValueScale {
public:
    ValueScale(const PlotRect& band, double minimum, double maximum);
    double Y(double v) const;

private:
    int top_, bottom_;
    double min_, f_;
};

// Cursor marks: y = B.bottom + trunc((v - min) x (B.top - B.bottom) / (max - min) + 0.5).
int CursorMarkY(const PlotRect& band, double minimum, double maximum, double v);

struct TimeTick {
    Ms t;
    std::string label;
};

// Whole seconds from the start mark M inside [S, S + length], forward ticks
// from M first, then, when M is past 1000 ms, backward ticks from M - 1000
// down; labels "%d" of the seconds from the mark (negative before it).
std::vector<TimeTick> TimeTicks(Ms mark, Ms start, Ms length);

// printf format of Y scale labels by the range max - min.
const char* ScaleLabelFormat(double range);
// Label of division m of n.
std::string ScaleLabel(double minimum, double maximum, int m, int n);

}  // namespace pelmora::plot
