#pragma once
// The points of a channel trace across a band. Each pixel column covers the
// values from its time to the next column's time; the trace draws, in every
// column, a vertical stroke from their minimum to their maximum, so a peak
// between two columns (an over-rev spike) is never stepped over, and
// neighbouring strokes meet at the value the two columns share.
#include <cstddef>
#include <vector>

#include "analysis/plot_core/plot_frame.h"

namespace pelmora::plot {

// One channel's physical samples seen from the start of a run's first lap.
// Laps of a run follow each other, so times past the first lap read on into
// the next ones; at or past the last sample the value is the last sample.
class SampleSeries {
public:
    SampleSeries(const CQELGestioneTestDRK& test, int channel, int lap);
    double ValueAt(Ms t) const;
    // Lowers lo and raises hi with the samples strictly inside (a, b) of run time.
    void Extremes(Ms a, Ms b, double* lo, double* hi) const;
    bool Empty() const { return count_ == 0 || period_ == 0; }

private:
    const float* data_ = nullptr;
    std::size_t count_ = 0;
    Ms period_ = 0;
    Ms base_ = 0;  // lap start, absolute ms
};

struct TraceGeometry {
    PlotRect band;
    int plotLeft = 0;
    int plotWidth = 0;
    Ms windowStart = 0;
    Ms windowLength = 0;
    Ms runLength = 0;   // columns whose time is past it are left out
};

// Two points per column, the ends of its stroke, the first nearer to the end
// of the previous stroke; in order they also make the trace's polyline.
// Empty when the window shows none of the run.
std::vector<PlotPoint> TracePoints(const SampleSeries& series, const ValueScale& scale, const TraceGeometry& g);

}  // namespace pelmora::plot
