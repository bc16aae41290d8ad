// Default answers of the evaluator's input interface.
#include "_common_code/gestione_drk/canali_matematici/qelgestionemath_input.h"

#include <algorithm>
#include <cmath>

#include "_common_code/gestione_drk/qelfilters.h"

std::size_t MathInputSource::FirstLapSampleIndex(int channel) const {
    if (LapCount() <= 0) return 0;
    const float period = SamplePeriodMs(channel);
    if (!(period > 0.0f)) return 0;
    const double index = static_cast<double>(Lap(0).startMs) / period;
    // Past the channel's end is as good as far past it; the caller bounds it.
    if (!(index < 1e15)) return static_cast<std::size_t>(1e15);
    return static_cast<std::size_t>(index);
}

void MathInputSource::ResampleChannel(int channel, float periodMs, float* out, std::size_t count) const {
    const float* samples = channel >= 0 && channel < ChannelCount() ? Samples(channel) : nullptr;
    const std::size_t available = samples ? SampleCount(channel) : 0;
    if (available == 0) {
        std::fill(out, out + count, 0.0f);
        return;
    }
    const double sourcePeriod = SamplePeriodMs(channel);
    if (!(sourcePeriod > 0.0) || sourcePeriod == periodMs) {
        std::copy(samples, samples + std::min(available, count), out);
        std::fill(out + std::min(available, count), out + count, samples[available - 1]);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        // A small tolerance keeps instants that fall on a source sample from
        // rounding down to the one before.
        const double position = static_cast<double>(i) * periodMs / sourcePeriod + 1e-9;
        std::size_t index = 0;
        if (position >= static_cast<double>(available - 1))
            index = available - 1;
        else if (position > 0.0)
            index = static_cast<std::size_t>(position);
        out[i] = samples[index];
    }
}

void MathInputSource::SmoothSamples(float* data, std::size_t count, int width) const {
    tagSMOOTH_PARAM param;
    param.width = width;
    pelmora::filters::Smooth(data, count, 1, &param);
}
