#pragma once
// The points of a channel trace across a band. Each pixel column covers the
// values from its time to the next column's time; the trace draws, in every
// column, a vertical stroke from their minimum to their maximum, so a peak
// between two columns (an over-rev spike) is never stepped over, and
// neighbouring strokes meet at the value the two columns share.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "analysis/plot_core/plot_frame.h"

namespace pelmora::plot {

// Which samples of an array the span of a run (the run, or one of its laps)
// holds. Sample k is taken k x period ms after the start of the recording and
// the span covers [start, start + length) of it: the sample at the span's end
// is the first of the next lap, which may be the next run's idle. Every read
// of a run by time (traces, the cursor's values and distance, the history
// strip) holds its time inside these samples.
struct SampleSpan {
    SampleSpan(Ms start, Ms length, Ms period, Ms count);
    bool Empty() const { return last < first; }
    // A time of the recording held between the span's first and last samples
    // (only for a span that holds some).
    Ms Hold(Ms time) const { return std::clamp(time, first * period, last * period); }

    Ms period = 0;
    Ms first = 0;  // indices of the span's first and last samples
    Ms last = -1;
};

// One channel's physical samples over a span of a run, seen from the start of
// the span's first lap. Laps of a run follow each other, so a span longer
// than its first lap reads on into the next ones; a time after the span's
// last sample reads that sample, one before its first sample the first.
class SampleSeries {
public:
    SampleSeries(const CQELGestioneTestDRK& test, int channel, int lap, Ms span);
    // Over `count` samples taken every `period` ms, seen from `base` (the
    // lap start, absolute ms), the span `span` ms long from there.
    SampleSeries(const float* data, Ms count, Ms period, Ms base, Ms span);
    double ValueAt(Ms t) const;
    // Lowers lo and raises hi with the span's samples strictly inside (a, b) of run time.
    void Extremes(Ms a, Ms b, double* lo, double* hi) const;
    // No sample lies inside the span (or the channel has none).
    bool Empty() const { return data_ == nullptr; }

private:
    const float* data_ = nullptr;
    Ms base_ = 0;  // lap start, absolute ms
    SampleSpan span_{0, 0, 0, 0};
};

// The distance covered t ms after the start of lap `lap`, read from the
// distance array at the sample held inside the run of `span` ms from that lap.
float RunDistanceAt(const CQELGestioneDRKdragster& test, int lap, Ms span, Ms t);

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
// Empty when the window shows none of the run or the run holds no sample.
std::vector<PlotPoint> TracePoints(const SampleSeries& series, const ValueScale& scale, const TraceGeometry& g);

}  // namespace pelmora::plot
