#pragma once
// A drag run whose every number is known in closed form, apart from the
// program's own arithmetic: the car stands still until its launch 2 s into
// the log and then accelerates as v = 200 (1 - e^(-t/4)) ft/s, so that t
// seconds after the launch it has covered x = 200 (t - 4 (1 - e^(-t/4))) ft.
// The logger records it at 100 Hz on four channels: RPM, EGT, SHAFT (the
// driveshaft revolutions through gears 18/80 on a 1524 mm wheel) and CHT.
// The test is filled in memory as an open leaves it, one lap over the whole
// log and one run whose time slip holds the split times asked for.
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "platform/text_codec.h"

namespace knownrun {

constexpr std::uint32_t kLaunchMs = 2000;  // from the start of the log and of its lap
constexpr std::uint32_t kPeriodMs = 10;
constexpr std::int16_t kRate100Hz = 5;     // sample-rate code
constexpr double kTopFeetPerSecond = 200.0;
constexpr double kTimeConstantSeconds = 4.0;
constexpr std::int32_t kDrive = 18, kDriven = 80;
constexpr double kWheelMm = 1524.0;
constexpr double kMetresPerFoot = 0.3048;

// Channels in the order the logger writes them.
enum Channel { kRpm = 0, kEgt = 1, kShaft = 2, kCht = 3 };

// Speed and distance `ms` after the start of the log.
inline double FeetPerSecond(double ms)
{
    const double t = (ms - kLaunchMs) / 1000.0;
    return t <= 0.0 ? 0.0 : kTopFeetPerSecond * (1.0 - std::exp(-t / kTimeConstantSeconds));
}

inline double Feet(double ms)
{
    const double t = (ms - kLaunchMs) / 1000.0;
    return t <= 0.0 ? 0.0
                    : kTopFeetPerSecond * (t - kTimeConstantSeconds * (1.0 - std::exp(-t / kTimeConstantSeconds)));
}

// The driveshaft turns the wheel through the gears: wheel turns per minute
// times driven over drive teeth.
inline double ShaftRpm(double ms)
{
    const double wheelRpm = FeetPerSecond(ms) * kMetresPerFoot / (kWheelMm / 1000.0) * 60.0;
    return wheelRpm * kDriven / kDrive;
}

// An engine idling at 3500 rpm until the launch and turning faster than the
// driveshaft after it; the temperatures climb slowly all through the log.
inline double EngineRpm(double ms) { return ms < kLaunchMs ? 3500.0 : 4000.0 + 0.6 * ShaftRpm(ms); }
inline double Egt(double ms) { return 500.0 + ms / 100.0; }
inline double Cht(double ms) { return 90.0 + ms / 1000.0; }

inline double ChannelValue(int channel, double ms)
{
    switch (channel) {
    case kRpm: return EngineRpm(ms);
    case kEgt: return Egt(ms);
    case kShaft: return ShaftRpm(ms);
    default: return Cht(ms);
    }
}

// Time of the slip (ms after the launch, as the timing system gives it: to
// the millisecond) at which the car passes `feet`.
inline std::int32_t SplitMs(double feet)
{
    double lo = 0.0, hi = 60.0;
    for (int i = 0; i < 100; ++i) {
        const double mid = (lo + hi) / 2.0;
        (Feet(kLaunchMs + mid * 1000.0) < feet ? lo : hi) = mid;
    }
    return static_cast<std::int32_t>(std::lround(lo * 1000.0));
}

inline void SetSplit(RUNINFO& run, int feet, std::int32_t ms)
{
    switch (feet) {
    case 60: run.TIME_0060 = ms; run.TIMENEW_0060 = 10 * ms; break;
    case 330: run.TIME_0330 = ms; run.TIMENEW_0330 = 10 * ms; break;
    case 500:
    case 660: run.TIME_0660 = ms; run.TIMENEW_0660 = 10 * ms; break;
    case 1000: run.TIME_1000 = ms; run.TIMENEW_1000 = 10 * ms; break;
    case 1320: run.TIME_1320 = ms; run.TIMENEW_1320 = 10 * ms; break;
    default: break;
    }
}

// Every time of a slip at once, in ms, in the order the car passes the splits
// (60, 330, 660 or 500, 1000, 1320 ft); 0 leaves a time out.
inline void SetSlip(RUNINFO& run, const std::array<std::int32_t, 5>& ms)
{
    for (std::size_t k = 0; k < ms.size(); ++k)
        SetSplit(run, CQELGestioneDRKdragster::kSlipFeet[k], ms[k]);
}

// The sample-rate code of a logger period (ms) the known run is recorded at.
inline std::int16_t RateCodeOf(std::uint32_t periodMs)
{
    switch (periodMs) {
    case 1000: return 0;
    case 500: return 1;
    case 200: return 9;
    case 125: return 12;
    case 100: return 2;
    case 50: return 3;
    case 20: return 4;
    default: return kRate100Hz;
    }
}

// Fills `t` with `logMs` of the run: the four logged channels, one lap over
// the whole log and run 1 with the slip times of `splits` (feet; the others
// stay 0), shown in the units of `unitFlags`. The logger records a sample
// every `periodMs` (10, 20, 50, 100, 125, 200, 500 or 1000 ms).
inline void Fill(CQELGestioneDRKdragster& t, std::uint32_t logMs, const std::vector<int>& splits,
                 const unsigned char* unitFlags, std::uint32_t periodMs = kPeriodMs)
{
    static const char* const kNames[4] = {"RPM", "EGT", "SHAFT", "CHT"};
    static const std::int16_t kTypes[4] = {0, 91, 77, 91};
    const std::uint32_t samples = logMs / periodMs;
    t.m_descProva.channelCount = 4;
    t.m_descProva.loggedCount = 4;
    t.m_descProva.mathCount = 0;
    t.m_descProva.lapCount = 1;
    t.m_descProva.durationMs = logMs;
    t.m_descProva.rawBytes = 2 * samples * 4;
    t.m_descProva.floatBytes = 4 * samples * 4;
    t.m_descProva.distanceChannel = -1;
    t.m_descProva2.runCount = 1;
    t.m_unitFlags = unitFlags;
    t.m_descMisure.assign(4, DESCMISURE{});
    t.m_measureState.assign(4, tagMEASURE_STATE{});
    t.m_floatSamples.assign(4, {});
    for (int c = 0; c < 4; ++c) {
        const auto i = static_cast<std::size_t>(c);
        DESCMISURE& d = t.m_descMisure[i];
        pelmora::CopyToField(d.name, kNames[c]);
        d.sensorType = kTypes[c];
        d.rateCode = RateCodeOf(periodMs);
        d.sampleCount = samples;
        d.gain = 1.0f;
        t.m_measureState[i].periodMs = static_cast<std::int16_t>(periodMs);
        t.m_measureState[i].rateHz = static_cast<std::int16_t>(1000 / periodMs);
        t.m_floatSamples[i].resize(samples);
        for (std::uint32_t k = 0; k < samples; ++k)
            t.m_floatSamples[i][k] = static_cast<float>(ChannelValue(c, static_cast<double>(k * periodMs)));
    }
    t.m_datiGiro.assign(1, DATIGIRO{});
    t.m_datiGiro[0].startMs = 0;
    t.m_datiGiro[0].lapTimeMs = logMs;
    t.m_datiGiro[0].runNumber = 1;
    t.m_datiGiro[0].lapType = 1;
    t.m_datiGiro[0].enabled = 1;
    RUNINFO run;
    run.NUMERO_RUN = 1;
    run.DRIVE_NUMBER = kDrive;
    run.DRIVEN_NUMBER = kDriven;
    run.WHEEL_CIRC = static_cast<float>(kWheelMm);
    pelmora::CopyToField(run.NOME_RUN, "Known run");
    for (int feet : splits)
        SetSplit(run, feet, SplitMs(feet));
    t.m_runInfo.assign(1, run);
}

}  // namespace knownrun
