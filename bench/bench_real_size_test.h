#pragma once
// A test file of a real size: 1 MB of samples logged at 100 Hz (4 channels
// of 131,072 samples, 22 minutes; 10 runs of 2 laps). Each number gives
// another download: another date (to the second) and other samples.
#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/_common_code/gestione_drk/drk_file_builder.h"

namespace bench {

inline constexpr std::uint32_t kRealSizeSamples = 131072;  // per channel: 4 x 2 bytes x 131,072 = 1 MB

inline drktest::Test600 RealSizeTest(int number = 0)
{
    drktest::Test600 t;
    const char* names[4] = {"RPM", "EGT", "SHAFT", "CHT"};
    for (int c = 0; c < 4; ++c) {
        drktest::Channel channel;
        channel.name = names[c];
        channel.type = c == 2 ? 77 : 0;
        channel.rateCode = 5;  // 100 Hz
        channel.count = kRealSizeSamples;
        channel.raw = drktest::RampSamples(kRealSizeSamples, static_cast<std::uint16_t>(1000 * c + number),
                                           static_cast<std::uint16_t>(c + 1));
        t.channels.push_back(channel);
    }
    const std::uint32_t lapMs = kRealSizeSamples * 10 / 20;  // 20 laps over the whole log
    for (std::uint16_t run = 1; run <= 10; ++run) {
        t.laps.push_back({lapMs, 1, run, 1, 0});
        t.laps.push_back({lapMs, 2, run, 1, 0});
        t.runs.push_back({run, 1234, 12340});
    }
    t.testName = "Bench session";
    char date[32];
    std::snprintf(date, sizeof date, "05-03-07 %02d:%02d:%02d", 10 + number / 3600 % 10, number / 60 % 60, number % 60);
    t.date = date;
    return t;
}

}  // namespace bench
