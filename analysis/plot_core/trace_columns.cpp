#include "analysis/plot_core/trace_columns.h"

#include <algorithm>
#include <cmath>

namespace pelmora::plot {

SampleSeries::SampleSeries(const CQELGestioneTestDRK& test, int channel, int lap)
{
    if (channel < 0 || channel >= ChannelCount(test) || static_cast<std::size_t>(channel) >= test.m_floatSamples.size())
        return;
    if (lap >= 0 && static_cast<std::size_t>(lap) < test.m_datiGiro.size() && lap < test.m_descProva.lapCount)
        base_ = test.m_datiGiro[static_cast<std::size_t>(lap)].startMs;
    data_ = test.m_floatSamples[static_cast<std::size_t>(channel)].data();
    count_ = test.ChannelSampleCount(channel);
    period_ = std::max(0, test.ChannelPeriodMs(channel));
}

double SampleSeries::ValueAt(Ms t) const
{
    if (Empty())
        return 0.0;
    const Ms abs = std::max<Ms>(0, base_ + t);
    const std::size_t k = static_cast<std::size_t>(abs / period_);
    if (k + 1 >= count_)
        return data_[count_ - 1];
    const double a0 = data_[k], a1 = data_[k + 1];
    return a0 + (a1 - a0) * static_cast<double>(abs - static_cast<Ms>(k) * period_) / static_cast<double>(period_);
}

void SampleSeries::Extremes(Ms a, Ms b, double* lo, double* hi) const
{
    if (Empty() || b <= a)
        return;
    const Ms absA = std::max<Ms>(0, base_ + a), absB = base_ + b;
    std::size_t k = static_cast<std::size_t>(absA / period_ + 1);
    const Ms lastTime = absB - 1;  // strictly before b
    if (lastTime < 0)
        return;
    const std::size_t end = std::min(count_, static_cast<std::size_t>(lastTime / period_ + 1));
    for (; k < end; ++k) {
        const double v = data_[k];
        *lo = std::min(*lo, v);
        *hi = std::max(*hi, v);
    }
}

std::vector<PlotPoint> TracePoints(const SampleSeries& series, const ValueScale& scale, const TraceGeometry& g)
{
    std::vector<PlotPoint> points;
    if (g.runLength <= 0 || g.windowStart > g.runLength || g.plotWidth == 0)
        return points;
    const int columns = g.band.right - g.band.left + 1;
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
        series.Extremes(t, next, &lo, &hi);
        const double yLo = scale.Y(lo), yHi = scale.Y(hi);
        const double px = x;
        // Start the stroke at the end nearer to where the last one ended.
        const bool loFirst = points.empty() || std::abs(yLo - previous) <= std::abs(yHi - previous);
        points.push_back(PlotPoint{px, loFirst ? yLo : yHi});
        points.push_back(PlotPoint{px, loFirst ? yHi : yLo});
        previous = points.back().y;
    }
    return points;
}

}  // namespace pelmora::plot
