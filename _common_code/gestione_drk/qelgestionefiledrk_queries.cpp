// Lap, run and sample queries of the loaded test: interpolated reads by lap
// and time offset, sample pointers, resampling, run lookup, distances and
// times along a lap, and the analysis window. Reads that run once per pixel
// column are constant time and allocate nothing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "_common_code/gestione_drk/drk_counts.h"
#include "_common_code/gestione_drk/qelgestionefiledrk.h"
#include "_common_code/gestione_drk/sample_interpolation.h"
#include "platform/number_text.h"

namespace {

using drkcounts::ChannelTotal;
using drkcounts::LapTotal;
using drkcounts::ValidChannel;
using drkcounts::ValidLap;

using drksamples::ArrayView;
using drksamples::Interpolate;
using drksamples::View;

// Answers reads of the loaded test by lap and time offset, by distance or by run, and keeps the
// analysis window. An offset in milliseconds is added to the lap's start to find a place in arrays
// that run through the whole test, the distance array among them at 100 ms steps. Reads by
// distance first go through GetLapTimeAtDistance and then follow the path of reads by time. A
// positive m_windowEndLimit puts laps of different length on one distance scale, so it affects
// both conversions and the window. The window setters convert on the lap in comparison slot 0.
// Unusable arguments give zero, null, an empty string or -1.
ArrayView DistanceView(const CQELGestioneTestDRK& t)
{
    return View(t.m_distance, t.m_distanceCount, 100);
}

// The smaller of the declared count and the values held, so an index below it is valid for the
// vector even when the two differ.
std::size_t DistanceCount(const CQELGestioneTestDRK& t)
{
    return std::min<std::size_t>(t.m_distanceCount, t.m_distance.size());
}

// Distance at absolute time t (ms), interpolated over the 100 ms array.
double DistanceAt(const CQELGestioneTestDRK& t, std::uint64_t time)
{
    return Interpolate(DistanceView(t), time, true);
}

// The array that a sample kind reads for a channel.
ArrayView KindView(const CQELGestioneTestDRK& t, int channel, unsigned kind)
{
    const auto c = static_cast<std::size_t>(channel);
    // Kind 0 and any kind above 11 mean the channel's own samples. Kinds 1 to 4 are the channel's
    // processed arrays, 5 to 10 the power area and 11 the distances; the last two groups do not
    // depend on the channel.
    if (kind == 0 || kind > 11)
        return c < t.m_floatSamples.size() ? View(t.m_floatSamples[c], t.ChannelSampleCount(channel), t.ChannelPeriodMs(channel))
                                           : ArrayView{};
    if (kind <= 4) {
        const auto& arrays = t.m_procArrays[kind - 1];
        return c < arrays.size() ? View(arrays[c], arrays[c].size(), t.ChannelPeriodMs(channel)) : ArrayView{};
    }
    if (kind <= 10) {
        // Kinds 5 to 10 map to arrays 0 to 5 of the power area, so kind 9 reads power and kind 10
        // torque. The period is the array's own, since these were resampled to the engine channel.
        const auto& a = t.m_sampleKindArrays[kind - 5];
        return View(a.values, a.values.size(), a.periodMs);
    }
    return DistanceView(t);
}

float SpeedFactorOf(const CQELGestioneTestDRK& t)
{
    // With unit flags present they decide; the test's stored factor is used only without them.
    if (t.m_unitFlags)
        return t.m_unitFlags[0] == 1 ? 0.44704f : 0.2777778f;
    return t.m_speedFactor;
}

// Reads one array of a work area at an offset within a lap.
float ReadWorkArea(const CQELGestioneTestDRK& t, int lap, std::uint32_t offset,
                   const CQELGestioneTestDRK::tagQUERY_ARRAY& array, bool clamp)
{
    if (!ValidLap(t, lap))
        return 0.0f;
    const DATIGIRO& g = t.m_datiGiro[static_cast<std::size_t>(lap)];
    // An offset equal to the lap time is still inside the lap; anything later reads as 0 and does
    // not run on into the next lap.
    if (offset > g.lapTimeMs)
        return 0.0f;
    // Widened to 64 bits before adding, so a late lap start plus the offset cannot wrap.
    return Interpolate(View(array.values, array.values.size(), array.periodMs),
                       static_cast<std::uint64_t>(g.startMs) + offset, clamp);
}

// Laps that take part in the window minimums: compared and enabled, at most 8.
template <typename F>
void ForComparedLaps(const CQELGestioneTestDRK& t, F f)
{
    int taken = 0;
    const int laps = LapTotal(t);
    for (int i = 0; i < laps && taken < 8; ++i) {
        const DATIGIRO& g = t.m_datiGiro[static_cast<std::size_t>(i)];
        if (g.compared != 0 && g.enabled != 0) {
            f(i);
            ++taken;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------- sample reads

float CQELGestioneTestDRK::GetValueAt(int channel, int lap, std::uint32_t offset, unsigned kind) const
{
    // Only the distance kind can do without a valid channel. Kinds 5 to 10 ignore the channel when
    // reading but still need a valid one to get past this test.
    if (!ValidLap(*this, lap) || (kind != 11 && !ValidChannel(*this, channel)))
        return 0.0f;
    const DATIGIRO& g = m_datiGiro[static_cast<std::size_t>(lap)];
    if (offset > g.lapTimeMs)
        return 0.0f;
    // Plain samples and distances are read with clamping, the processed and power arrays without
    // it.
    const bool clamp = kind == 0 || kind >= 11;
    return Interpolate(KindView(*this, channel, kind), static_cast<std::uint64_t>(g.startMs) + offset, clamp);
}

// Returns the address of the sample at a lap offset, for callers that walk on from there. Nothing
// tells them where the array ends, so they must bound the walk themselves, as the spectra do with
// Available. The pointer is good only until that array is allocated again.
float* CQELGestioneTestDRK::GetSamplePointer(int channel, int lap, std::uint32_t offset, unsigned kind)
{
    if (!ValidChannel(*this, channel) || !ValidLap(*this, lap))
        return nullptr;
    const ArrayView a = KindView(*this, channel, kind);
    if (!a.data || a.period == 0)
        return nullptr;
    // Start and offset are each cut to whole samples before adding. At 10 ms, a start of 1005 and
    // an offset of 1005 give 100 + 100 = 200, where the sum taken first would give 201.
    const std::size_t index = m_datiGiro[static_cast<std::size_t>(lap)].startMs / a.period + offset / a.period;
    if (index >= a.count)
        return nullptr;
    return const_cast<float*>(a.data) + index;
}

// Brings a channel to another period by linear interpolation, starting at the beginning of the
// test. All count outputs are written: positions past the channel's duration, or all of them when
// the channel is unusable, become 0.
int CQELGestioneTestDRK::ResampleChannel(int channel, std::int16_t period, float* out, unsigned count) const
{
    if (!out)
        return 0;
    // Zeroed before the channel is checked, which is why callers can ignore the return value and
    // still have defined data.
    std::fill(out, out + count, 0.0f);
    if (!ValidChannel(*this, channel) || period <= 0)
        return 0;
    const std::size_t n = ChannelSampleCount(channel);
    const std::uint64_t c = static_cast<std::uint64_t>(ChannelPeriodMs(channel));
    if (n == 0 || c == 0)
        return 0;
    const float* s = m_floatSamples[static_cast<std::size_t>(channel)].data();
    const std::uint64_t b = static_cast<std::uint64_t>(period);
    if (b == c) {
        std::copy_n(s, std::min<std::size_t>(count, n), out);
        return 1;
    }
    // Number of outputs the channel's duration covers: 50 samples at 100 ms resampled to 10 ms
    // give 500.
    const std::uint64_t m = std::min<std::uint64_t>(count, n * c / b);
    for (std::uint64_t i = 0; i < m; ++i) {
        // A single sample has no segment, and n - 2 below would wrap.
        if (n == 1) {
            out[i] = s[0];
            continue;
        }
        const std::uint64_t t = b * i;
        // f is the start of the source segment, held at the last full one. From 100 ms to 10 ms, i
        // = 13 gives t = 130 and f = 100, so the result lies 0.3 of the way from sample 1 to
        // sample 2. Times past the last sample extend the final segment's line.
        const std::uint64_t f = std::min<std::uint64_t>((t / c) * c, c * (n - 2));
        const std::uint64_t i0 = std::min<std::uint64_t>(f / c, n - 2);
        const std::uint64_t i1 = std::min<std::uint64_t>((f + c) / c, n - 1);
        const double v0 = s[i0];
        const double v1 = s[i1];
        out[i] = static_cast<float>(v0 + (v1 - v0) * static_cast<double>(t - f) / static_cast<double>(c));
    }
    return 1;
}

// Finds the index of the first run with this number. The key is cut to 16 bits, like the stored
// number. On -1, also returned when no test is loaded, *index is left as it was.
int CQELGestioneTestDRK::FindRun(unsigned key, int* index) const
{
    if (IsLoaded() == 0)
        return -1;
    const std::size_t runs = std::min<std::size_t>(m_descProva2.runCount, m_runInfo.size());
    for (std::size_t i = 0; i < runs; ++i) {
        if (m_runInfo[i].NUMERO_RUN == static_cast<std::uint16_t>(key)) {
            if (index)
                *index = static_cast<int>(i);
            return 1;
        }
    }
    return -1;
}

// ---------------------------------------------------------------- distances and times

std::uint32_t CQELGestioneTestDRK::GetLapTimeAtDistance(float distance, int lap) const
{
    // Offset in milliseconds at which the lap reaches a distance: walk the 100 ms samples to the
    // first one at or past the target, then interpolate inside the segment before it. Without
    // distances or with an invalid lap the answer is 0.
    const std::size_t n = DistanceCount(*this);
    if (n == 0 || !ValidLap(*this, lap))
        return 0;
    const DATIGIRO& g = m_datiGiro[static_cast<std::size_t>(lap)];
    const std::uint64_t start = g.startMs;
    const std::uint64_t length = g.lapTimeMs;
    const double d0 = DistanceAt(*this, start);
    double x = distance;
    // With a limit set, the distance is on the common scale and is stretched to this lap's own
    // length. If the limit is 5000 and the lap covers 5050, then 2500 becomes 2525.
    if (m_windowEndLimit > 0.0f)
        x = x * (DistanceAt(*this, start + length) - d0) / m_windowEndLimit;
    const double target = d0 + x;

    // The search starts at 100 because b below steps back one sample. If nothing reaches the
    // target, the lap's final segment is used and its line extended, so the result can exceed the
    // lap time.
    std::uint64_t j = 100;
    for (; j < length; j += 100) {
        const std::size_t idx = std::min<std::size_t>(static_cast<std::size_t>(start / 100 + j / 100), n - 1);
        if (m_distance[idx] >= target)
            break;
    }
    // Samples lie on whole 100 ms of the test, not of the lap. With a start of 12340 and a hit at
    // j = 300, b is 12500. If the distance goes from 50 to 54 there and the target is 51, the
    // result is 12500 + 25 - 12340 = 185 ms.
    const std::uint64_t b = (start / 100) * 100 + j - 100;
    const std::size_t seg = static_cast<std::size_t>(b / 100);
    // Both indices are held inside the array, leaving room for a following sample; with a single
    // sample both ends are the same and the segment has no length.
    const double h0 = m_distance[n >= 2 ? std::min(seg, n - 2) : 0];
    const double h1 = m_distance[n >= 2 ? std::min(seg + 1, n - 1) : 0];
    double within = 0.0;  // equal distances: the segment's start
    if (h1 != h0)
        within = std::trunc((target - h0) * 100.0 / (h1 - h0) + 0.5);
    const double result = within + static_cast<double>(b) - static_cast<double>(start);
    // A target before the lap's start is the lap's start, not a wrapped time.
    if (!(result > 0.0))
        return 0;
    return result >= 4294967295.0 ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(result);
}

// The reverse of GetLapTimeAtDistance. With a limit set, the distance covered is scaled so that a
// full lap equals the limit, and capped there: 2525 of 5050 under a limit of 5000 gives 2500. A
// lap that covers no distance gives 0. Without a limit the covered distance comes back unscaled.
float CQELGestioneTestDRK::GetLapDistanceAtTime(std::uint32_t offset, int lap) const
{
    if (DistanceCount(*this) == 0 || !ValidLap(*this, lap))
        return 0.0f;
    const DATIGIRO& g = m_datiGiro[static_cast<std::size_t>(lap)];
    const std::uint64_t start = g.startMs;
    const double d0 = DistanceAt(*this, start);
    const double m = DistanceAt(*this, start + offset) - d0;
    const double limit = m_windowEndLimit;
    if (limit > 0.0) {
        const double full = DistanceAt(*this, start + g.lapTimeMs) - d0;
        if (full <= 0.0)
            return 0.0f;
        return static_cast<float>(std::min(m * limit / full, limit));
    }
    return static_cast<float>(m);
}

// Distance covered since the lap's start in the array's own units. Unlike GetLapDistanceAtTime it
// ignores the limit.
float CQELGestioneTestDRK::GetDistanceInLap(int lap, std::uint32_t offset) const
{
    if (DistanceCount(*this) == 0 || !ValidLap(*this, lap))
        return 0.0f;
    const std::uint64_t start = m_datiGiro[static_cast<std::size_t>(lap)].startMs;
    return static_cast<float>(DistanceAt(*this, start + offset) - DistanceAt(*this, start));
}

// Measured along the whole test, not from the lap.
float CQELGestioneTestDRK::GetDistanceAtLapStart(int lap) const
{
    if (DistanceCount(*this) == 0 || !ValidLap(*this, lap))
        return 0.0f;
    return static_cast<float>(DistanceAt(*this, m_datiGiro[static_cast<std::size_t>(lap)].startMs));
}

// Takes the difference of two whole samples, without interpolation: a start of 12340 and a lap
// time of 65430 use samples 123 and 777. Only this distance query converts feet to metres when the
// first unit flag is 1.
float CQELGestioneTestDRK::GetLapDistance(int lap) const
{
    const std::size_t n = DistanceCount(*this);
    if (n == 0 || !ValidLap(*this, lap))
        return 0.0f;
    const DATIGIRO& g = m_datiGiro[static_cast<std::size_t>(lap)];
    const std::size_t first = std::min<std::size_t>(g.startMs / 100, n - 1);
    const std::size_t last = std::min<std::size_t>(g.startMs / 100 + g.lapTimeMs / 100, n - 1);
    float d = m_distance[last] - m_distance[first];
    if (m_unitFlags && m_unitFlags[0] == 1)
        d *= 0.3048f;
    return d;
}

// Converts the offset at a distance to the lap's second time by proportion: 30000 of a 60000 ms
// lap whose second time is 61000 gives 30500. Distances are held between 0 and the limit, so a
// limit of 0 reduces each positive distance to 0.
float CQELGestioneTestDRK::GetSecondTimeAtDistance(float distance, int lap, float limit) const
{
    if (!ValidLap(*this, lap) || DistanceCount(*this) == 0)
        return 0.0f;
    if (distance < 0.0f)
        distance = 0.0f;
    if (distance > limit)
        distance = limit;
    const DATIGIRO& g = m_datiGiro[static_cast<std::size_t>(lap)];
    if (g.lapTimeMs == 0)
        return 0.0f;
    const std::uint32_t offset = GetLapTimeAtDistance(distance, lap);
    return static_cast<float>(offset) * (static_cast<float>(g.secondTimeMs) / static_cast<float>(g.lapTimeMs));
}

// Negative when b lies before a. Both ends use m_windowEndLimit, so until a limit is set they fall
// on the same point and the difference is 0.
float CQELGestioneTestDRK::GetSecondTimeBetween(float a, float b, int lap) const
{
    return GetSecondTimeAtDistance(b, lap, m_windowEndLimit) - GetSecondTimeAtDistance(a, lap, m_windowEndLimit);
}

// Uses the nearest earlier 100 ms sample for start and offset separately. The pointer leads into
// the shared array and ends with it, so readers need their own bound.
const float* CQELGestioneTestDRK::GetDistancePointer(int lap, std::uint32_t offset) const
{
    if (!ValidLap(*this, lap))
        return nullptr;
    const std::size_t index = m_datiGiro[static_cast<std::size_t>(lap)].startMs / 100 + offset / 100;
    return index < DistanceCount(*this) ? m_distance.data() + index : nullptr;
}

// Whole 100 ms steps in the lap time. It does not look at how many distances are held.
std::uint32_t CQELGestioneTestDRK::GetLapDistanceCount(int lap) const
{
    if (!ValidLap(*this, lap))
        return 0;
    return m_datiGiro[static_cast<std::size_t>(lap)].lapTimeMs / 100;
}

std::string CQELGestioneTestDRK::FormatLapTime(std::uint16_t lap) const
{
    if (!ValidLap(*this, lap))
        return std::string();
    // Formats the second time and not lapTimeMs. 83456 ms gives 01.23.456; the hours appear only
    // when there are any, so 3723004 ms gives 01.02.03.004.
    const long t = static_cast<long>(m_datiGiro[lap].secondTimeMs);
    const long ms = t % 1000;
    const long s = (t / 1000) % 60;
    const long min = (t / 60000) % 60;
    const long h = t / 3600000;
    if (h != 0)
        return pelmora::FormatC("%02ld.%02ld.%02ld.%03ld", h, min, s, ms);
    return pelmora::FormatC("%02ld.%02ld.%03ld", min, s, ms);
}

// ---------------------------------------------------------------- analysis window

std::uint32_t CQELGestioneTestDRK::SetWindowStartDistance(float distance)
{
    // Only the lower side is bounded here; the start is not compared with the end limit or with
    // the window's end.
    if (distance < 0.0f)
        distance = 0.0f;
    m_windowStartDistance = distance;
    m_windowStartMs = GetLapTimeAtDistance(distance, m_lapCompare[0].lap);
    return m_windowStartMs;
}

// The time is stored in any case. A result of 0 means that the distance could not be updated and
// still belongs to the earlier start.
int CQELGestioneTestDRK::SetWindowStartTime(std::uint32_t time)
{
    m_windowStartMs = time;
    if (DistanceCount(*this) == 0)
        return 0;
    m_windowStartDistance = GetLapDistanceAtTime(time, m_lapCompare[0].lap);
    return 1;
}

// Sets the end and converts it on the lap in slot 0. It does not force the end to follow the
// start; the spectra and histograms treat such a window as empty.
std::uint32_t CQELGestioneTestDRK::SetWindowEndDistance(float distance)
{
    // The limit bounds the end only once it has been given (it starts at 0).
    if (m_windowEndLimit > 0.0f && distance > m_windowEndLimit)
        distance = m_windowEndLimit;
    m_windowEndDistance = distance;
    m_windowEndMs = GetLapTimeAtDistance(distance, m_lapCompare[0].lap);
    return m_windowEndMs;
}

// Works as SetWindowStartTime does, for the other end: the time is always taken, the distance only
// when there are distances.
int CQELGestioneTestDRK::SetWindowEndTime(std::uint32_t time)
{
    m_windowEndMs = time;
    if (DistanceCount(*this) == 0)
        return 0;
    m_windowEndDistance = GetLapDistanceAtTime(time, m_lapCompare[0].lap);
    return 1;
}

// Smallest distance that a compared lap has reached at the window's start time. The search begins
// with the stored distance, so the result is never above it, even when no lap is compared.
float CQELGestioneTestDRK::GetMinWindowStartDistance() const
{
    float best = m_windowStartDistance;
    if (DistanceCount(*this) == 0)
        return best;
    ForComparedLaps(*this, [&](int lap) { best = std::min(best, GetLapDistanceAtTime(m_windowStartMs, lap)); });
    return best;
}

float CQELGestioneTestDRK::GetMinWindowEndDistance() const
{
    float best = m_windowEndDistance;
    if (DistanceCount(*this) == 0)
        return best;
    ForComparedLaps(*this, [&](int lap) { best = std::min(best, GetLapDistanceAtTime(m_windowEndMs, lap)); });
    return best;
}

// Earliest offset at which a compared lap reaches the window's start distance, and never later
// than the stored start. Each lap makes its own conversion, since equal distances are reached at
// different times.
std::uint32_t CQELGestioneTestDRK::GetMinWindowStartTime() const
{
    std::uint32_t best = m_windowStartMs;
    ForComparedLaps(*this, [&](int lap) { best = std::min(best, GetLapTimeAtDistance(m_windowStartDistance, lap)); });
    return best;
}

std::uint32_t CQELGestioneTestDRK::GetMinWindowEndTime() const
{
    std::uint32_t best = m_windowEndMs;
    ForComparedLaps(*this, [&](int lap) { best = std::min(best, GetLapTimeAtDistance(m_windowEndDistance, lap)); });
    return best;
}

// ---------------------------------------------------------------- per-lap value family

float CQELGestioneTestDRK::GetValueAtDistance(int channel, int lap, float distance, unsigned kind) const
{
    // The distance is turned into this lap's own offset first, so laps read at one distance are
    // compared at the same place on the track and not at the same time.
    if (DistanceCount(*this) == 0 || !ValidLap(*this, lap) || !ValidChannel(*this, channel))
        return 0.0f;
    return GetValueAt(channel, lap, GetLapTimeAtDistance(distance, lap), kind);
}

// Kind selects one of the six arrays of work area 2; anything outside 1 to 5 reads the first
// channel. Only that first array is read with clamping.
float CQELGestioneTestDRK::GetPairValue(int lap, std::uint32_t offset, unsigned kind) const
{
    const unsigned index = (kind >= 1 && kind <= 5) ? kind : 0;
    return ReadWorkArea(*this, lap, offset, m_workArea2[index], index == 0);
}

float CQELGestioneTestDRK::GetPairValueAtDistance(int lap, float distance, unsigned kind) const
{
    if (DistanceCount(*this) == 0 || !ValidLap(*this, lap))
        return 0.0f;
    return GetPairValue(lap, GetLapTimeAtDistance(distance, lap), kind);
}

// Kind 1 reads the resampled second channel of work area 3, any other kind the first channel.
float CQELGestioneTestDRK::GetSecondPairValue(int lap, std::uint32_t offset, unsigned kind) const
{
    const unsigned index = kind == 1 ? 1 : 0;
    return ReadWorkArea(*this, lap, offset, m_workArea3[index], index == 0);
}

float CQELGestioneTestDRK::GetSecondPairValueAtDistance(int lap, float distance, unsigned kind) const
{
    if (DistanceCount(*this) == 0 || !ValidLap(*this, lap))
        return 0.0f;
    return GetSecondPairValue(lap, GetLapTimeAtDistance(distance, lap), kind);
}

// Same selection as GetSecondPairValue, on work area 4.
float CQELGestioneTestDRK::GetThirdPairValue(int lap, std::uint32_t offset, unsigned kind) const
{
    const unsigned index = kind == 1 ? 1 : 0;
    return ReadWorkArea(*this, lap, offset, m_workArea4[index], index == 0);
}

float CQELGestioneTestDRK::GetThirdPairValueAtDistance(int lap, float distance, unsigned kind) const
{
    if (DistanceCount(*this) == 0 || !ValidLap(*this, lap))
        return 0.0f;
    return GetThirdPairValue(lap, GetLapTimeAtDistance(distance, lap), kind);
}

// Kinds 1, 2 and 3 are lateral acceleration, steering and the understeer result; any other kind
// reads speed.
float CQELGestioneTestDRK::GetUndersteerValue(int lap, std::uint32_t offset, unsigned kind) const
{
    const unsigned index = (kind >= 1 && kind <= 3) ? kind : 0;
    return ReadWorkArea(*this, lap, offset, m_workArea5[index], index == 0);
}

float CQELGestioneTestDRK::GetUndersteerValueAtDistance(int lap, float distance, unsigned kind) const
{
    if (DistanceCount(*this) == 0 || !ValidLap(*this, lap))
        return 0.0f;
    return GetUndersteerValue(lap, GetLapTimeAtDistance(distance, lap), kind);
}

double CQELGestioneTestDRK::GetGpsValueAt(int lap, std::uint32_t offset, unsigned kind) const
{
    if (!ValidLap(*this, lap) || m_gpsFix.empty())
        return 0.0;
    const std::uint64_t p = static_cast<std::uint64_t>(ChannelPeriodMs(m_gpsChannel));
    if (p == 0)
        return 0.0;
    // Eight components can be asked for, 0 to 7; a higher kind falls back to component 0.
    const unsigned component = kind <= 7 ? kind : 0;
    const std::uint64_t start = m_datiGiro[static_cast<std::size_t>(lap)].startMs;
    const std::uint64_t i = start / p + offset / p;
    const std::size_t last = m_gpsFix.size() - 1;
    // Indices past the last fix are held there. Both ends are then equal and the last value is
    // returned. Unlike GetValueAt, the offset is not tested against the lap time.
    const double v0 = m_gpsFix[static_cast<std::size_t>(std::min<std::uint64_t>(i, last))].v[component];
    const double v1 = m_gpsFix[static_cast<std::size_t>(std::min<std::uint64_t>(i + 1, last))].v[component];
    // At a 200 ms period, a start of 1000 and an offset of 300 give index 6, at 1200 ms, and a
    // weight of 100 / 200 = 0.5.
    return v0 + (v1 - v0) * (static_cast<double>(start + offset) - static_cast<double>(p * i)) / static_cast<double>(p);
}

// ---------------------------------------------------------------- small queries

float CQELGestioneTestDRK::GetScaledSample(int channel, int lap, std::uint32_t offset, int step) const
{
    if (!ValidChannel(*this, channel) || !ValidLap(*this, lap))
        return 0.0f;
    const std::int64_t p = ChannelPeriodMs(channel);
    if (p <= 0)
        return 0.0f;
    // Signed, because step may be negative and move before the first sample; the range test below
    // then returns 0. The value is a single sample times the speed factor, without interpolation.
    const std::int64_t index = static_cast<std::int64_t>(m_datiGiro[static_cast<std::size_t>(lap)].startMs) / p +
                               static_cast<std::int64_t>(offset) / p + step;
    if (index < 0 || static_cast<std::size_t>(index) >= ChannelSampleCount(channel))
        return 0.0f;
    return m_floatSamples[static_cast<std::size_t>(channel)][static_cast<std::size_t>(index)] * SpeedFactorOf(*this);
}

const std::uint16_t* CQELGestioneTestDRK::GetRawSamplePointer(int channel, int lap, std::uint32_t offset) const
{
    // Raw values exist only for the logged channels, which come first in the table. The clamp
    // keeps a count that is negative or larger than the table from widening the range.
    const int logged = std::clamp<int>(m_descProva.loggedCount, 0, ChannelTotal(*this));
    if (channel < 0 || channel >= logged || !ValidLap(*this, lap) ||
        static_cast<std::size_t>(channel) >= m_rawSamples.size())
        return nullptr;
    const std::uint32_t p = static_cast<std::uint32_t>(ChannelPeriodMs(channel));
    if (p == 0)
        return nullptr;
    const std::size_t index = m_datiGiro[static_cast<std::size_t>(lap)].startMs / p + offset / p;
    const std::vector<std::uint16_t>& raw = m_rawSamples[static_cast<std::size_t>(channel)];
    return index < raw.size() ? raw.data() + index : nullptr;
}

// Whole samples that fit in the lap time: 65430 ms at 20 ms gives 3271. It follows from the times
// alone, so the channel may hold fewer.
std::uint32_t CQELGestioneTestDRK::GetLapSampleCount(int channel, int lap) const
{
    if (!ValidChannel(*this, channel) || !ValidLap(*this, lap))
        return 0;
    const std::uint32_t p = static_cast<std::uint32_t>(ChannelPeriodMs(channel));
    return p == 0 ? 0 : m_datiGiro[static_cast<std::size_t>(lap)].lapTimeMs / p;
}

// The count is written even when the result is -1, and is then 0. Run numbers are compared in 16
// bits.
int CQELGestioneTestDRK::CountLapsOfRun(unsigned runNumber, int* count) const
{
    int n = 0;
    const int laps = LapTotal(*this);
    for (int i = 0; i < laps; ++i)
        if (m_datiGiro[static_cast<std::size_t>(i)].runNumber == static_cast<std::uint16_t>(runNumber))
            ++n;
    if (count)
        *count = n;
    return n >= 1 ? 1 : -1;
}

// Position of a lap among the laps of its run, counted in index order.
int CQELGestioneTestDRK::GetLapPositionInRun(unsigned runNumber, int lap, int* position) const
{
    const auto run = static_cast<std::uint16_t>(runNumber);
    int n = 0;
    if (ValidLap(*this, lap) && m_datiGiro[static_cast<std::size_t>(lap)].runNumber == run) {
        // Counts up to and including the lap itself, so the position is one less. If a run owns
        // laps 2, 3 and 5, lap 5 has position 2.
        for (int i = 0; i <= lap; ++i)
            if (m_datiGiro[static_cast<std::size_t>(i)].runNumber == run)
                ++n;
    }
    // Position 0 is also written on failure; only the return value tells that apart from the first
    // lap of a run.
    if (position)
        *position = n > 0 ? n - 1 : 0;
    return n > 0 ? 1 : -1;
}

int CQELGestioneTestDRK::IsLapTypeCounted(unsigned lap) const
{
    const int laps = LapTotal(*this);
    if (laps == 0)
        return 0;  // no lap to count
    // A lap number past the end wraps around instead of failing: with 10 laps, lap 12 reads the
    // type of lap 2. The empty test above also keeps this remainder from dividing by zero.
    const std::size_t index = static_cast<std::uint16_t>(lap) % static_cast<unsigned>(laps);
    switch (m_datiGiro[index].lapType) {
    // The types listed are left out; a type not named here counts as a normal lap.
    case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11:
    case 128: case 131: case 133: case 134: case 135: case 137: case 138:
        return 0;
    default:
        return 1;
    }
}

namespace {
// Shared by the two functions below, so the check for a pair and the swap agree on which channels
// belong to it.
bool IsPairedSensor(std::int16_t type) { return type == 10 || type == 78 || type == 79; }
}  // namespace

// More than two matching channels also count as yes, although the swap touches only the first two.
int CQELGestioneTestDRK::HasTwoPairedSensors() const
{
    int n = 0;
    for (int i = 0; i < ChannelTotal(*this); ++i)
        if (IsPairedSensor(m_descMisure[static_cast<std::size_t>(i)].sensorType))
            ++n;
    return n >= 2 ? 1 : 0;
}

// Exchanges the sensor types of the first two matching channels in table order and stops. Samples
// and other settings stay with their channels. With fewer than two matches nothing changes, and a
// second call restores the first state.
void CQELGestioneTestDRK::SwapPairedSensorTypes()
{
    int first = -1;
    for (int i = 0; i < ChannelTotal(*this); ++i) {
        DESCMISURE& d = m_descMisure[static_cast<std::size_t>(i)];
        if (!IsPairedSensor(d.sensorType))
            continue;
        if (first < 0) {
            first = i;
            continue;
        }
        DESCMISURE& f = m_descMisure[static_cast<std::size_t>(first)];
        const std::int16_t type = f.sensorType;
        f.sensorType = d.sensorType;
        d.sensorType = type;
        return;
    }
}
