#pragma once
// What the formula evaluator needs to know of a loaded test: the channels by
// number and name, their samples and periods, the laps, and the test's own
// resampling and smoothing. The engine only ever talks to this interface, so
// it can be driven by the real test (see qelgestionemath_testdrk.cpp) or by a
// small in-memory stand-in in the tests.
#include <cstddef>
#include <cstdint>
#include <string>

struct MathLap {
    std::uint32_t startMs = 0;
    std::uint32_t lengthMs = 0;
};

class MathInputSource {
public:
    virtual ~MathInputSource() = default;

    virtual int ChannelCount() const = 0;
    // The channel's name as stored in its descriptor (Windows-1252 bytes).
    virtual std::string ChannelName(int channel) const = 0;
    // The formula text of a math channel (empty for a logged channel).
    virtual std::string ChannelFormula(int channel) const = 0;
    virtual std::size_t SampleCount(int channel) const = 0;
    // Sample period of the channel in milliseconds.
    virtual float SamplePeriodMs(int channel) const = 0;
    // The channel's float samples, SampleCount(channel) of them; null when
    // the channel has no buffer.
    virtual float* Samples(int channel) const = 0;

    virtual int LapCount() const = 0;
    virtual MathLap Lap(int lap) const = 0;

    // Index of the channel's sample at the start of the first lap. The
    // default derives it from the lap start and the channel's period.
    virtual std::size_t FirstLapSampleIndex(int channel) const;

    // Fills out[0..count-1] with the channel's values at every periodMs from
    // the start of the recording. The default holds the latest sample at or
    // before each instant (the last one past the channel's end) and writes
    // zeros for a channel that does not exist or has no samples.
    virtual void ResampleChannel(int channel, float periodMs, float* out, std::size_t count) const;

    // Smooths data[0..count-1] in place with a moving average of `width`
    // samples; the default uses the shared filters of the loaded test.
    virtual void SmoothSamples(float* data, std::size_t count, int width) const;
};
