/*
 * Keeps channels and laps in plain vectors and serves them through the engine's input interface,
 * where a channel's number is its position in the vector. A test fills it with Add and AddMath and
 * sets laps directly. The engine stores results through the pointer from Samples, so the test
 * reads the output back from the same channels vector.
 */
#pragma once
// An in-memory test for the formula engine: named channels with their own
// periods and samples, and laps.
#include <limits>
#include <string>
#include <vector>

#include "_common_code/gestione_drk/canali_matematici/qelgestionemath.h"

class FakeMathSource : public MathInputSource {
public:
    struct Channel {
        std::string name;
        std::string formula;
        float periodMs = 10.0f;
        std::vector<float> samples;
    };

    // Returns the number of the new channel: the first call gives 0, the second 1. Names are not
    // checked for duplicates.
    int Add(std::string name, std::vector<float> samples, float periodMs = 10.0f, std::string formula = {}) {
        channels.push_back({std::move(name), std::move(formula), periodMs, std::move(samples)});
        return static_cast<int>(channels.size()) - 1;
    }
    // A math channel of n samples, filled with a marker that no formula
    // produces by accident.
    int AddMath(std::string formula, std::size_t n, float periodMs = 10.0f, std::string name = "Out") {
        return Add(std::move(name), std::vector<float>(n, kUntouched), periodMs, std::move(formula));
    }

    int ChannelCount() const override { return static_cast<int>(channels.size()); }
    std::string ChannelName(int c) const override { return channels[static_cast<std::size_t>(c)].name; }
    std::string ChannelFormula(int c) const override { return channels[static_cast<std::size_t>(c)].formula; }
    std::size_t SampleCount(int c) const override { return channels[static_cast<std::size_t>(c)].samples.size(); }
    float SamplePeriodMs(int c) const override { return channels[static_cast<std::size_t>(c)].periodMs; }
    // The method is const but the caller gets writable samples, hence the cast. A channel without
    // samples gives a null pointer.
    float* Samples(int c) const override {
        auto& s = const_cast<Channel&>(channels[static_cast<std::size_t>(c)]).samples;
        return s.empty() ? nullptr : s.data();
    }
    int LapCount() const override { return static_cast<int>(laps.size()); }
    MathLap Lap(int lap) const override { return laps[static_cast<std::size_t>(lap)]; }

    // A whole number this small is exact in a float, so tests can compare with EXPECT_EQ.
    static constexpr float kUntouched = -12345.0f;
    std::vector<Channel> channels;
    std::vector<MathLap> laps;
};
