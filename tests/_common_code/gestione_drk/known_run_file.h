#pragma once
// The known run (known_run.h) written as a test file, as the logger's
// converted download writes it.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/_common_code/gestione_drk/drk_file_builder.h"
#include "tests/_common_code/gestione_drk/known_run.h"

namespace knownrun {

// RPM, EGT, SHAFT and CHT sampled every `periodMs` (10, 100 or 1000 ms) for
// `logMs`, one lap and one run whose slip holds the times of `splits`.
inline drktest::Test600 File(const std::string& fileName, const std::vector<int>& splits, std::uint32_t logMs,
                             std::uint32_t periodMs = kPeriodMs)
{
    drktest::Test600 t;
    t.fileName = fileName;
    const std::uint32_t samples = logMs / periodMs;
    struct Spec {
        const char* name;
        std::int16_t type, kind;
        const char* unit;
    } const specs[4] = {{"RPM", 0, 4, "rpm"}, {"EGT", 91, 1, "\xB0" "C"}, {"SHAFT", 77, 7, "rpm"},
                        {"CHT", 91, 1, "\xB0" "C"}};
    for (int c = 0; c < 4; ++c) {
        drktest::Channel channel;
        channel.name = specs[c].name;
        channel.type = specs[c].type;
        channel.kind = specs[c].kind;
        channel.unit = specs[c].unit;
        channel.rateCode = RateCodeOf(periodMs);
        channel.count = samples;
        channel.raw.resize(2u * samples);
        for (std::uint32_t i = 0; i < samples; ++i) {
            const auto v =
                static_cast<std::uint16_t>(std::lround(ChannelValue(c, static_cast<double>(i * periodMs))));
            channel.raw[2 * i] = static_cast<std::uint8_t>(v);
            channel.raw[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
        }
        t.channels.push_back(channel);
    }
    t.laps = {{logMs, 1, 1, 1, 0}};
    drktest::Run run;
    run.number = 1;
    run.drive = kDrive;
    run.driven = kDriven;
    run.wheelCirc = static_cast<float>(kWheelMm);
    for (int feet : splits) {
        const std::int32_t ms = SplitMs(feet);
        switch (feet) {
        case 60: run.time0060 = ms; run.timeNew0060 = 10 * ms; break;
        case 330: run.time0330 = ms; break;
        case 660: run.time0660 = ms; break;
        case 1000: run.time1000 = ms; break;
        default: run.time1320 = ms; break;
        }
    }
    t.runs = {run};
    return t;
}

}  // namespace knownrun
