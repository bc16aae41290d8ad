/*
 * Turns a channel's samples into the strokes of a trace, one stroke of two points per pixel
 * column, and also reads single values by time. SampleSpan first settles which sample indices
 * belong to the run or lap. SampleSeries then keeps the data pointer, the lap's start and that
 * span, and ValueAt and Extremes take times counted from the lap's start. TracePoints combines
 * both for each column, and RunDistanceAt uses the same reading for the distance array. A series
 * does not own its samples, so the test must outlive it unchanged.
 */
#include "analysis/plot_core/trace_columns.h"

#include <algorithm>
#include <cmath>

namespace pelmora::plot {

namespace {

// A lap must lie both within the stored lap data and below the lap count; any other lap, a
// negative one included, counts from the start of the recording.
Ms LapStart(const CQELGestioneTestDRK& test, int lap)
{
    if (lap >= 0 && static_cast<std::size_t>(lap) < test.m_datiGiro.size() && lap < test.m_descProva.lapCount)
        return test.m_datiGiro[static_cast<std::size_t>(lap)].startMs;
    return 0;
}

}  // namespace

SampleSpan::SampleSpan(Ms start, Ms length, Ms samplePeriod, Ms count) : period(samplePeriod)
{
    // Returning here leaves first at 0 and last at -1, which Empty() reports as no samples.
    if (count <= 0 || period <= 0 || length <= 0 || start < 0)
        return;
    // Rounded up, so no sample before the start is taken: start 1005 with period 10 gives index
    // 101, at 1010 ms.
    first = (start + period - 1) / period;
    // The end itself is excluded: start 1010, length 100 and period 10 give 1109 / 10 = 110,
    // leaving out sample 111 at 1110 ms. A recording that stops earlier lowers last, possibly
    // below first, which makes the span empty.
    last = std::min(count - 1, (start + length - 1) / period);
}

SampleSeries::SampleSeries(const CQELGestioneTestDRK& test, int channel, int lap, Ms span)
{
    // The series then keeps its null data pointer and reads as empty.
    if (channel < 0 || channel >= ChannelCount(test) || static_cast<std::size_t>(channel) >= test.m_floatSamples.size())
        return;
    const std::vector<float>& samples = test.m_floatSamples[static_cast<std::size_t>(channel)];
    *this = SampleSeries(samples.data(), static_cast<Ms>(std::min(test.ChannelSampleCount(channel), samples.size())),
                         std::max(0, test.ChannelPeriodMs(channel)), LapStart(test, lap), span);
}

SampleSeries::SampleSeries(const float* data, Ms count, Ms period, Ms base, Ms span)
    : base_(base), span_(base, span, period, count)
{
    // The pointer is stored only for a span with samples, so Empty() needs to test nothing else
    // before data_ is indexed.
    if (!span_.Empty())
        data_ = data;
}

double SampleSeries::ValueAt(Ms t) const
{
    if (Empty())
        return 0.0;
    // Hold needs a span with samples, hence the test above.
    const Ms abs = span_.Hold(base_ + t);
    const Ms p = span_.period;
    const Ms k = abs / p;
    // Stopping at the last sample keeps the k + 1 below inside the span.
    if (k >= span_.last)
        return data_[span_.last];
    const double a0 = data_[k], a1 = data_[k + 1];
    // Linear between two samples: with period 10, time 1013 lies 3/10 of the way from sample 101
    // to sample 102.
    return a0 + (a1 - a0) * static_cast<double>(abs - k * p) / static_cast<double>(p);
}

void SampleSeries::Extremes(Ms a, Ms b, double* lo, double* hi) const
{
    if (Empty() || b <= a)
        return;
    // Samples whose time lies strictly between the two, within the span.
    const Ms absA = base_ + a, absB = base_ + b, p = span_.period;
    // The first index strictly after absA: with period 10, both 1010 and 1013 give 102.
    const Ms from = std::max(span_.first, absA < 0 ? 0 : absA / p + 1);
    // One past the last index strictly before absB: 1040 gives 104, so the loop ends with sample
    // 103.
    const Ms end = std::min(span_.last + 1, absB <= 0 ? 0 : (absB - 1) / p + 1);
    for (Ms k = from; k < end; ++k) {
        const double v = data_[k];
        *lo = std::min(*lo, v);
        *hi = std::max(*hi, v);
    }
}

float RunDistanceAt(const CQELGestioneDRKdragster& test, int lap, Ms span, Ms t)
{
    const int reference = test.m_descProva.distanceChannel;
    if (reference < 0 || reference >= ChannelCount(test))
        return 0.0f;
    // The smaller of the declared count and the array's size, so no read passes the array's end.
    const Ms count = static_cast<Ms>(std::min<std::size_t>(test.m_distanceCount, test.m_distance.size()));
    const SampleSeries distance(test.m_distance.data(), count, std::max(0, test.ChannelPeriodMs(reference)),
                                LapStart(test, lap), span);
    return static_cast<float>(distance.ValueAt(t));
}

std::vector<PlotPoint> TracePoints(const SampleSeries& series, const ValueScale& scale, const TraceGeometry& g)
{
    std::vector<PlotPoint> points;
    if (series.Empty() || g.runLength <= 0 || g.windowStart > g.runLength || g.plotWidth == 0)
        return points;
    const int columns = g.band.right - g.band.left + 1;
    // A band whose right edge lies far left of its left edge gives a negative count, which would
    // become a huge size if it were cast unclamped.
    points.reserve(static_cast<std::size_t>(std::max(columns, 0)) * 2);
    double previous = 0.0;
    for (int x = g.band.left; x <= g.band.right; ++x) {
        const Ms t = ColumnTime(x, g.plotLeft, g.plotWidth, g.windowStart, g.windowLength);
        if (t < 0 || t > g.runLength)
            continue;
        // The column reaches from its own time to the next column's, whose
        // first value it shares, so neighbouring strokes always meet.
        const Ms next = x == g.band.right ? t
                                          : std::min(g.runLength, ColumnTime(x + 1, g.plotLeft, g.plotWidth,
                                                                             g.windowStart, g.windowLength));
        const double first = series.ValueAt(t);
        const double last = series.ValueAt(next);
        double lo = std::min(first, last), hi = std::max(first, last);
        // ValueAt has covered both ends of the column; this adds the samples between them. In the
        // band's last column both times are equal and nothing is added.
        series.Extremes(t, next, &lo, &hi);
        const double yLo = scale.Y(lo), yHi = scale.Y(hi);
        const double px = x;
        // Start the stroke at the end nearer to where the last one ended.
        const bool loFirst = points.empty() || std::abs(yLo - previous) <= std::abs(yHi - previous);
        points.push_back(PlotPoint{px, loFirst ? yLo : yHi});
        points.push_back(PlotPoint{px, loFirst ? yHi : yLo});
        // With previous at 40, yLo at 90 and yHi at 30, the stroke runs from 30 to 90, and the
        // next column compares against 90.
        previous = points.back().y;
    }
    return points;
}

}  // namespace pelmora::plot
