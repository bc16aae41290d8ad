#pragma once
// A document holding one generated drag run, and the settings the plot reads.
// The run: 20 s logged at 1 kHz, launch 3 s in, a shift at 6 s with a
// one-sample over-rev spike, a time slip calibrated to the same speed curve.
#include <cmath>
#include <cstdint>
#include <memory>

#include "analysis/core/pelmoradoc.h"
#include "analysis/core/pelmorasettings.h"
#include "tests/analysis/plot_core/plot_fixture.h"

namespace pelmora::plot::testing {

constexpr std::int32_t kLaunchMs = 3000;
constexpr std::int64_t kSpikeMs = 6337;

inline double RunSpeedMph(std::int64_t ms)
{
    const double t = static_cast<double>(ms - kLaunchMs) / 1000.0;
    return t <= 0.0 ? 0.0 : 150.0 * (1.0 - std::exp(-t / 3.0));
}

inline double RunFeet(double seconds)
{
    return 150.0 * 1.466667 * (seconds - 3.0 * (1.0 - std::exp(-seconds / 3.0)));
}

inline std::int32_t RunSplitMs(double feet)
{
    double lo = 0.0, hi = 30.0;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2.0;
        (RunFeet(mid) < feet ? lo : hi) = mid;
    }
    return static_cast<std::int32_t>(std::lround(lo * 1000.0));
}

inline float RunRpm(std::int64_t ms)
{
    if (ms == kSpikeMs)
        return 7900.0f;  // the over-rev spike: one sample
    if (ms < kLaunchMs)
        return 3500.0f + 200.0f * static_cast<float>(std::sin(static_cast<double>(ms) / 300.0));
    const double gear = ms < 6000 ? 1.0 : 0.72;
    return static_cast<float>(std::min(7200.0, 4000.0 + RunSpeedMph(ms) * 38.0 * gear));
}

inline RUNINFO GeneratedRun(std::uint16_t number)
{
    RUNINFO r = MakeRun(number, kLaunchMs);
    r.TIME_0060 = RunSplitMs(60);
    r.TIME_0330 = RunSplitMs(330);
    r.TIME_0660 = RunSplitMs(660);
    r.TIME_1000 = RunSplitMs(1000);
    r.TIME_1320 = RunSplitMs(1320);
    r.ET_PREDICTED = r.TIME_0660 + 150;
    // Points found, as the drag processing writes them: engine speed,
    // distance and the time in both units.
    r.SHIFT_RPM_VALUE = RunRpm(6000);
    r.SHIFT_RPM_TIME = 6000;
    r.TIMENEW_SHIFT_RPM_TIME = 60000;
    r.SHIFT_RPM_DISTANCE = static_cast<float>(RunFeet(3.0));
    r.RPM_121_VALUE = RunRpm(7400);
    r.RPM_121_TIME = 7400;
    r.TIMENEW_RPM_121_TIME = 74000;
    r.RPM_121_DISTANCE = static_cast<float>(RunFeet(4.4));
    r.TIME_CAR_REACTION = 180;
    r.TIMENEW_CAR_REACTION = 1800;
    return r;
}

// Channels: 0 RPM, 1 Speed (distance reference), 2 EGT, 3 Throttle.
inline void FillGeneratedRun(CPelmoraDoc& doc, int slot)
{
    FillTest(doc.GetTest(slot),
             {{"RPM", 0, 8000, RunRpm},
              {"Speed", 0, 200, [](std::int64_t ms) { return static_cast<float>(RunSpeedMph(ms)); }},
              {"EGT", 0, 1000,
               [](std::int64_t ms) { return static_cast<float>(400.0 + 0.02 * static_cast<double>(ms)); }},
              {"Throttle", 0, 100, [](std::int64_t ms) { return ms < kLaunchMs - 200 ? 0.0f : 100.0f; }}},
             {{20000, 1}, {20000, 2}}, {GeneratedRun(1), GeneratedRun(2)}, 1);
    // Distance of the generated run: feet from the launch of each lap.
    CQELGestioneDRKdragster& t = *doc.GetTest(slot);
    for (std::size_t i = 0; i < t.m_distance.size(); ++i) {
        const double s = static_cast<double>(static_cast<std::int64_t>(i % 20000) - kLaunchMs) / 1000.0;
        t.m_distance[i] = s <= 0.0 ? 0.0f : static_cast<float>(RunFeet(s));
        t.m_etOutput[i] = static_cast<float>(RunSpeedMph(static_cast<std::int64_t>(i % 20000)) * 1.02);
    }
}

inline void PlotSettingsForTests(CPelmoraSettings& s)
{
    s.SetPlotBackgroundColor(0x00FFFFFF);
    s.SetPlotGridColor(0x00404040);
    s.SetPlotCursorColor(0x00000000);
    s.SetLineWidth(1);
    s.SetTraceColor(0, 0, 1, 0x000000FF);  // RPM red
    s.SetTraceColor(0, 1, 1, 0x00C00000);  // Speed blue
    s.SetTraceColor(0, 2, 1, 0x00008000);  // EGT green
    s.SetTraceColor(0, 3, 1, 0x00008080);  // Throttle olive
    s.SetTraceColor(0, 0, 2, 0x00FF00FF);
    s.SetTraceColor(0, 1, 2, 0x00808000);
}

}  // namespace pelmora::plot::testing
