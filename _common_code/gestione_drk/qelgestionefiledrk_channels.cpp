// Channel loading and management of the loaded test: filling each channel's
// float buffer from its raw samples or its formula, gain/offset/smoothing, the
// distance array, and the changes of the channel table.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "_common_code/gestione_drk/canali_matematici/qelgestionemath.h"
#include "_common_code/gestione_drk/drk_counts.h"
#include "_common_code/gestione_drk/qelfilters.h"
#include "_common_code/gestione_drk/qelgestionefiledrk.h"
#include "_common_code/gestione_drk/qelgestionefiledrk_io.h"
#include "_common_code/gestione_sensorinew/qelgestionesensorinew.h"
#include "_common_code/gestione_sensorinew/qelgestionesensorinew_types.h"
#include "platform/text_codec.h"

namespace {

// Sensor type codes with a meaning in channel loading.
constexpr std::int16_t kTypeMath = 71;

// The range is inclusive: types 3, 4, 5 and 6. AddColdJunction relies on this test to leave the
// other channels untouched.
bool IsThermocouple(std::int16_t type) { return type >= 3 && type <= 6; }
// The thermocouple that the sensor types convert themselves.
constexpr std::int16_t kThermocoupleByTable = 5;
bool IsAmbientTemperature(std::int16_t type) { return type == 45 || type == 75; }

// Whether a channel's own unit text (what stands before its unit code)
// names degrees Fahrenheit: "F" with or without the degree sign, in either
// case, blanks around it aside.
bool NamesFahrenheit(const std::string& unitText)
{
    // Without a tab find gives npos and substr takes the whole text. For example " °F " followed
    // by a tab and a code is cut at the tab, trimmed to "°F", loses its sign and ends as "F".
    std::string name = unitText.substr(0, unitText.find('\t'));
    const std::size_t first = name.find_first_not_of(' ');
    name = first == std::string::npos ? std::string() : name.substr(first, name.find_last_not_of(' ') + 1 - first);
    // The cast matters because plain char may be signed, in which case the byte would be negative
    // and never equal 0xB0.
    if (!name.empty() && static_cast<unsigned char>(name[0]) == 0xB0)  // Windows-1252 degree sign
        name.erase(0, 1);
    return name == "F" || name == "f";
}

// Either the sensor type or kind 3 qualifies a channel, so a math channel whose category is 3 can
// serve as the distance reference just as a logged sensor can.
bool IsSpeedChannel(const DESCMISURE& d)
{
    const std::int16_t type = d.sensorType;
    return type == 1 || type == 2 || type == 93 || type == 38 || d.kind == 3;
}

using drkcounts::ChannelTotal;
using drkcounts::LoggedTotal;
using drkcounts::ValidChannel;

// Flag 0 selects the speed unit, 1 the temperature unit and 2 the pressure unit. A test without a
// flag table reads as all zeros, and IntegrateDistance then works in metric units.
unsigned char UnitFlag(const CQELGestioneTestDRK& t, int i) { return t.m_unitFlags ? t.m_unitFlags[i] : 0; }

// The descriptor keeps the calibration as plain bytes, so it is copied out rather than reached
// through a cast pointer. The result is a copy: a changed calibration has to be written back to
// sensorData, as ConvertAllToRaw does.
tagCALIBRAZIONE_SENSORE Calibration(const DESCMISURE& d)
{
    tagCALIBRAZIONE_SENSORE c{};
    std::memcpy(&c, d.sensorData, sizeof(c));
    return c;
}

// First logged channel of speed type, -1 when there is none.
std::int16_t FirstLoggedSpeedChannel(const CQELGestioneTestDRK& t)
{
    // Math channels are left out on purpose: the callers use this after math channels have been
    // removed or a channel deleted, and want a reference that comes from the logger.
    const int logged = LoggedTotal(t);
    for (int i = 0; i < logged; ++i)
        if (IsSpeedChannel(t.m_descMisure[static_cast<std::size_t>(i)]))
            return static_cast<std::int16_t>(i);
    return -1;
}

// Derives the cached period and rate from the descriptor's rate code. ChannelPeriodMs and
// ChannelRateHz prefer these cached values, so this has to run again whenever a rate code changes.
void SetStateFromRateCode(CQELGestioneTestDRK& t, int channel)
{
    const auto c = static_cast<std::size_t>(channel);
    if (c >= t.m_measureState.size() || c >= t.m_descMisure.size())
        return;
    const std::int16_t code = t.m_descMisure[c].rateCode;
    t.m_measureState[c].periodMs = static_cast<std::int16_t>(DrkPeriodMs(code));
    t.m_measureState[c].rateHz = static_cast<std::int16_t>(DrkRateHz(code));
}

// Per-channel tables that follow the channel table entry by entry.
void ResizeChannelTables(CQELGestioneTestDRK& t, std::size_t count)
{
    // Descriptors, states and processing records take exactly the requested size, with new entries
    // zeroed or default constructed. The sample buffers and processing arrays below are only cut,
    // never grown, because they may not have been assigned yet.
    t.m_descMisure.resize(count, DESCMISURE{});
    t.m_descMisure2.resize(count, DESCMISURE2{});
    t.m_measureState.resize(count, tagMEASURE_STATE{});
    if (t.m_floatSamples.size() > count)
        t.m_floatSamples.resize(count);
    for (auto& arrays : t.m_procArrays)
        if (arrays.size() > count)
            arrays.resize(count);
    t.m_measureProc.resize(count);
}

}  // namespace

// ---------------------------------------------------------------- smoothing

void CQELGestioneTestDRK::SmoothSamples(float* samples, unsigned count, int mode, const tagSMOOTH_PARAM* param)
{
    pelmora::filters::Smooth(samples, count, mode, param);
}

void CQELGestioneTestDRK::SavitzkyGolayFilter(const float* in, unsigned count, std::int16_t window,
                                              std::int16_t order, float* out)
{
    pelmora::filters::SavitzkyGolay(in, count, window, order, out);
}

// Builds tables for count values over the laps of the test. It is all or nothing: if one
// allocation throws, the tables already made are released and 0 is returned. A lap count of zero
// or less gives empty per-lap tables and still returns 1.
int CQELGestioneTestDRK::AllocateLapValueTables(unsigned count)
{
    FreeLapValueTables();
    const std::size_t laps = static_cast<std::size_t>(std::max<int>(m_descProva.lapCount, 0));
    try {
        m_lapValues1.assign(static_cast<std::size_t>(count) * laps, 0.0f);
        m_lapValues2.assign(static_cast<std::size_t>(count) * laps, 0.0f);
        m_lapValueBest.assign(count, tagBEST_VALUE{});
        m_lapValueShorts.assign(laps, 0);
    } catch (const std::exception&) {
        FreeLapValueTables();
        return 0;
    }
    return 1;
}

void CQELGestioneTestDRK::FreeLapValueTables()
{
    // Swapping with an empty temporary returns the memory at once, whereas clear() would keep the
    // capacity.
    std::vector<float>().swap(m_lapValues1);
    std::vector<float>().swap(m_lapValues2);
    std::vector<tagBEST_VALUE>().swap(m_lapValueBest);
    std::vector<std::int16_t>().swap(m_lapValueShorts);
}

// Works like AllocateLapValueTables, but with a fixed six values per lap. For 10 laps each float
// table holds 60 entries and the shorts table 10.
int CQELGestioneTestDRK::AllocateLapSixTables()
{
    FreeLapSixTables();
    const std::size_t laps = static_cast<std::size_t>(std::max<int>(m_descProva.lapCount, 0));
    try {
        // The first table starts at -1 and the second at 0, so an entry of the first that was
        // never written can be told from a stored zero.
        m_lapSix1.assign(laps * 6, -1.0f);
        m_lapSix2.assign(laps * 6, 0.0f);
        m_lapSixBest.assign(6, tagBEST_VALUE{});
        m_lapSixShorts.assign(laps, 0);
    } catch (const std::exception&) {
        FreeLapSixTables();
        return 0;
    }
    return 1;
}

void CQELGestioneTestDRK::FreeLapSixTables()
{
    std::vector<float>().swap(m_lapSix1);
    std::vector<float>().swap(m_lapSix2);
    std::vector<tagBEST_VALUE>().swap(m_lapSixBest);
    std::vector<std::int16_t>().swap(m_lapSixShorts);
}

// ---------------------------------------------------------------- helpers

int CQELGestioneTestDRK::ChannelPeriodMs(int channel) const
{
    if (!ValidChannel(*this, channel))
        return 0;
    const auto c = static_cast<std::size_t>(channel);
    // The cached period wins when it is positive. A state still at zero falls through to the rate
    // code, so callers get a period before the channel has been loaded.
    if (c < m_measureState.size() && m_measureState[c].periodMs > 0)
        return m_measureState[c].periodMs;
    // A channel whose state was never filled still has its rate code.
    return DrkPeriodMs(m_descMisure[c].rateCode);
}

int CQELGestioneTestDRK::ChannelRateHz(int channel) const
{
    if (!ValidChannel(*this, channel))
        return 0;
    const auto c = static_cast<std::size_t>(channel);
    if (c < m_measureState.size() && m_measureState[c].rateHz > 0)
        return m_measureState[c].rateHz;
    return DrkRateHz(m_descMisure[c].rateCode);
}

// Gives the number of samples that may be touched in the float buffer: the smaller of the
// descriptor's count and the real buffer size. Loops bounded by it stay inside the buffer even if
// the two disagree. A GPS channel gives 0 after AssignSampleBuffers, since its float buffer is
// empty.
std::size_t CQELGestioneTestDRK::ChannelSampleCount(int channel) const
{
    if (!ValidChannel(*this, channel) || static_cast<std::size_t>(channel) >= m_floatSamples.size())
        return 0;
    const auto c = static_cast<std::size_t>(channel);
    return std::min<std::size_t>(m_descMisure[c].sampleCount, m_floatSamples[c].size());
}

// ---------------------------------------------------------------- buffers

std::int16_t CQELGestioneTestDRK::AssignSampleBuffers(int withRaw, int withFloat)
{
    // Logged channels come first in the channel table and math channels after them. The raw table
    // therefore has one entry per logged channel, and the float table one per channel of either
    // sort, both under the same index.
    const int channels = ChannelTotal(*this);
    const int logged = LoggedTotal(*this);
    try {
        if (withRaw != 0) {
            m_rawSamples.resize(static_cast<std::size_t>(logged));
            for (int i = 0; i < logged; ++i) {
                const DESCMISURE& d = m_descMisure[static_cast<std::size_t>(i)];
                // A GPS sample takes 16 words and other samples take one, so 100 GPS samples need
                // 1600 words. DeleteChannel uses the same factor when it lowers the raw byte
                // total.
                const std::size_t words =
                    static_cast<std::size_t>(d.sampleCount) * (d.sensorType == DRK_SENSOR_GPS ? 16u : 1u);
                // resize keeps the samples already present and zeroes only what is added, so
                // calling this again with unchanged counts loses no data.
                m_rawSamples[static_cast<std::size_t>(i)].resize(words, 0);
            }
        }
        if (withFloat != 0) {
            // Every channel has a buffer of its own; the GPS channel's stays
            // empty, so nothing meant for it can land in a neighbour's values.
            m_floatSamples.resize(static_cast<std::size_t>(channels));
            for (int i = 0; i < channels; ++i) {
                const DESCMISURE& d = m_descMisure[static_cast<std::size_t>(i)];
                const std::size_t n = d.sensorType == DRK_SENSOR_GPS ? 0 : d.sampleCount;
                m_floatSamples[static_cast<std::size_t>(i)].resize(n, 0.0f);
            }
        }
    } catch (const std::exception&) {
        // Buffers sized before the failure stay allocated. A return of 0 is also what a test
        // without channels gives.
        return 0;
    }
    return static_cast<std::int16_t>(channels);
}

// ---------------------------------------------------------------- loading

int CQELGestioneTestDRK::LoadChannelSamples(int channel, const void* rawOnly, int perRun)
{
    // Fills one channel in a fixed order: conversion or formula first, then the smoothing out of
    // repeated speed values, then gain, offset and smoothing passes. The index alone decides the
    // source, because everything from LoggedTotal upwards is a math channel.
    if (!ValidChannel(*this, channel))
        return 0;
    const auto c = static_cast<std::size_t>(channel);
    int result = 0;
    if (channel < LoggedTotal(*this)) {
        if (m_descMisure[c].sensorType == DRK_SENSOR_GPS) {
            // The GPS channel's samples are decoded into the GPS record tables
            // (which also sets its period and rate); it has no floats to finish here.
            return DecodeGpsFixes(channel);
        }
        result = ConvertLoggedChannel(channel, rawOnly, perRun);
    } else {
        result = ComputeMathChannelSamples(channel, 0);
        // When the formula gives 0 the buffer is cleared, so that no values from an earlier load
        // remain. The steps below still run, so such a channel ends up showing its offset.
        if (result == 0 && c < m_floatSamples.size())
            std::fill(m_floatSamples[c].begin(), m_floatSamples[c].end(), 0.0f);
    }
    // Only kind 3 gets this treatment, and it has to come before the smoothing passes, which would
    // blur the exact equality that marks a repeated value.
    if (m_descMisure[c].kind == 3 && c < m_floatSamples.size())
        FillRepeatedValues(m_floatSamples[c].data(), static_cast<unsigned>(ChannelSampleCount(channel)),
                           static_cast<std::int16_t>(ChannelPeriodMs(channel)));
    // Runs whatever the result was, because ConvertLoggedChannel also fills the buffer on a path
    // that returns 0.
    ApplyGainOffset(channel);
    return result;
}

// Works in place on the values, so it may run only once per fill. A second call without refilling
// the buffer would apply gain and offset twice.
void CQELGestioneTestDRK::ApplyGainOffset(int channel)
{
    if (!ValidChannel(*this, channel) || static_cast<std::size_t>(channel) >= m_floatSamples.size())
        return;
    const DESCMISURE& d = m_descMisure[static_cast<std::size_t>(channel)];
    std::vector<float>& v = m_floatSamples[static_cast<std::size_t>(channel)];
    const std::size_t n = ChannelSampleCount(channel);
    const float gain = d.gain;
    const float offset = d.offset;
    for (std::size_t i = 0; i < n; ++i)
        v[i] = v[i] * gain + offset;
    const int passes = d.smoothing;
    // The smoothing field is a number of passes: 3 runs the same width 5 filter three times, each
    // pass on the output of the one before. Zero, negative values and values above 10 mean no
    // smoothing.
    if (passes >= 1 && passes <= 10) {
        tagSMOOTH_PARAM param;
        param.width = 5;
        for (int p = 0; p < passes; ++p)
            SmoothSamples(v.data(), static_cast<unsigned>(n), 1, &param);
    }
}

// Turns the raw counts of a logged channel into physical values before gain and offset. With
// rawOnly set the counts are copied as they are. With perRun set only the stretches covered by the
// runs are converted, otherwise the whole channel is. The result is 1 for a raw copy or when the
// last sensor manager conversion returned 1.
int CQELGestioneTestDRK::ConvertLoggedChannel(int channel, const void* rawOnly, int perRun)
{
    if (channel < 0 || channel >= LoggedTotal(*this))
        return 0;
    const auto c = static_cast<std::size_t>(channel);
    if (c >= m_rawSamples.size() || c >= m_floatSamples.size())
        return 0;
    const DESCMISURE& d = m_descMisure[c];
    const std::vector<std::uint16_t>& raw = m_rawSamples[c];
    std::vector<float>& out = m_floatSamples[c];
    // The count is limited by the descriptor, the float buffer and the raw buffer together, so
    // neither the reads nor the writes below can pass the end of the shorter one.
    const std::size_t count = std::min<std::size_t>(ChannelSampleCount(channel), raw.size());

    // Without a sensor manager the shared conversion routine fills the values directly. This path
    // returns 0 even though the buffer is filled, and it includes neither the cold junction nor
    // the distance step.
    if (!m_sensorManager) {
        // Gain and offset are applied once, by ApplyGainOffset after the fill.
        const tagCALIBRAZIONE_SENSORE calibration = Calibration(d);
        unsigned char unknown = 0;
        ConvertRawToPhysical(d.sensorType, raw.data(), out.data(), &calibration, static_cast<unsigned>(count),
                             UnitFlag(*this, 0), UnitFlag(*this, 1), UnitFlag(*this, 2), &unknown, 1.0f, 0.0f);
        return 0;
    }

    // Must come before the period is used below and in AddColdJunction, since ChannelPeriodMs
    // reads the cached state first.
    SetStateFromRateCode(*this, channel);
    // The pointer serves as a plain yes or no and is never read through. The copy returns before
    // the cold junction step, because an ambient temperature has no meaning when added to counts.
    if (rawOnly) {
        for (std::size_t i = 0; i < count; ++i)
            out[i] = static_cast<float>(raw[i]);
        return 1;
    }

    int result = 0;
    if (perRun != 0) {
        const std::uint32_t period = static_cast<std::uint32_t>(ChannelPeriodMs(channel));
        // Each run becomes a start and a length taken from its laps. With a 10 ms period, a first
        // lap starting at 5000 ms and laps of 60000 and 62000 ms, the run covers 12200 samples
        // from sample 500. The start comes from the first lap in table order that carries the run
        // number.
        for (const RUNINFO& run : m_runInfo) {
            const std::uint16_t number = run.NUMERO_RUN;
            bool found = false;
            std::uint32_t start = 0;
            std::uint64_t length = 0;
            const std::size_t laps = std::min<std::size_t>(m_datiGiro.size(),
                                                           static_cast<std::size_t>(std::max<int>(m_descProva.lapCount, 0)));
            for (std::size_t l = 0; l < laps; ++l) {
                if (m_datiGiro[l].runNumber != number)
                    continue;
                if (!found)
                    start = m_datiGiro[l].startMs;
                found = true;
                length += m_datiGiro[l].lapTimeMs;
            }
            // A run without laps has no known position, and a zero period would divide by zero
            // just below.
            if (!found || period == 0)
                continue;
            const std::size_t first = start / period;
            if (first >= count)
                continue;
            // The check on first guarantees that count - first does not wrap. A run whose laps
            // reach past the recorded data is cut at the last sample.
            const std::size_t span = std::min<std::size_t>(static_cast<std::size_t>(length / period), count - first);
            result = ConvertWithSensorManager(channel, static_cast<unsigned>(first), static_cast<unsigned>(span));
        }
    } else {
        result = ConvertWithSensorManager(channel, 0, static_cast<unsigned>(count));
    }

    // Has to follow the conversion, because it adds to values that must already be in physical
    // units, and has to precede the distance, which reads the finished buffer.
    AddColdJunction(channel);
    if (channel == m_descProva.distanceChannel)
        IntegrateDistance();
    return result == 1 ? 1 : 0;
}

int CQELGestioneTestDRK::ComputeMathChannelSamples(int channel, int /*unused*/)
{
    // Accepts only indices in the math part of the table. Logged channels are refused, so their
    // converted samples cannot be overwritten by a formula.
    if (channel < LoggedTotal(*this) || channel >= ChannelTotal(*this))
        return 0;
    SetStateFromRateCode(*this, channel);
    const int result = RunMathEngine(channel);
    if (channel == m_descProva.distanceChannel)
        IntegrateDistance();
    return result;
}

// Replaces a value held over several samples by a straight line to the next different one. The
// values 10, 10, 10, 16 give i = 3 and a step of 6, and become 10, 12, 14, 16. The first value of
// a stretch and the one that ends it stay as measured.
void CQELGestioneTestDRK::FillRepeatedValues(float* values, unsigned count, std::int16_t period)
{
    if (!values || period <= 0)
        return;
    // The window is two seconds long, in samples: 20 at a period of 100 ms. Repeats that fill it
    // count as a truly constant value rather than a slow sensor.
    const unsigned n = 2000u / static_cast<unsigned>(period);
    // The second test also protects the loop bound, since count - n is unsigned and would wrap to
    // a huge number for a short channel.
    if (n < 2 || count < n)
        return;
    unsigned a = 0;
    while (a < count - n) {
        const float base = values[a];
        // Zeros are never the start of a ramp, so a standstill stays at exactly zero until the
        // first nonzero sample.
        if (base == 0.0f) {
            ++a;
            continue;
        }
        unsigned i = 1;
        while (i < n && values[a + i] == base)
            ++i;
        // The start moves on by one sample and looks again, so a long plateau keeps its value
        // until fewer than n equal samples are left, and the ramp covers only that rest.
        if (i >= n) {
            ++a;
            continue;
        }
        if (i > 1) {
            const float step = values[a + i] - base;
            for (unsigned j = a + 1; j < a + i; ++j)
                values[j] = base + static_cast<float>(j - a) * step / static_cast<float>(i);
        }
        // Continues at the sample that ended the stretch. That one is still a measured value, so
        // an interpolated value is never taken as the start of another ramp.
        a += i;
    }
}

// Returns the first logged channel of an ambient temperature type, or -1. Math channels are not
// considered, because AddColdJunction needs the raw samples of the reference.
std::int16_t CQELGestioneTestDRK::FindColdJunctionChannel() const
{
    const int logged = LoggedTotal(*this);
    for (int i = 0; i < logged; ++i)
        if (IsAmbientTemperature(m_descMisure[static_cast<std::size_t>(i)].sensorType))
            return static_cast<std::int16_t>(i);
    return -1;
}

// A thermocouple measures against the temperature of its own connection, so the ambient reading is
// added to each of its values. Channels that are not thermocouples, and tests without an ambient
// channel or without its raw samples, are left as they are.
void CQELGestioneTestDRK::AddColdJunction(int channel)
{
    if (!ValidChannel(*this, channel) || !IsThermocouple(m_descMisure[static_cast<std::size_t>(channel)].sensorType))
        return;
    const int reference = FindColdJunctionChannel();
    if (reference < 0 || reference >= LoggedTotal(*this) || static_cast<std::size_t>(reference) >= m_rawSamples.size())
        return;
    const DESCMISURE& r = m_descMisure[static_cast<std::size_t>(reference)];
    const std::vector<std::uint16_t>& refRaw = m_rawSamples[static_cast<std::size_t>(reference)];
    const std::size_t refCount = std::min<std::size_t>(r.sampleCount, refRaw.size());
    if (refCount == 0 || static_cast<std::size_t>(channel) >= m_floatSamples.size())
        return;

    // A thermocouple's values are in the scale the unit flags ask for when
    // something converts them to it: a type-5 thermocouple its own table,
    // the others the configuration (a unit code and a row of their type).
    // In degrees Fahrenheit both its value and the ambient one then carry
    // the 32 of the scale, which the sum holds once. Converted by nothing,
    // its values are the logged counts in either scale, shown with its own
    // unit text: the ambient is then added in the unit that text names
    // (degrees Fahrenheit, else Celsius) whatever the scale, so that the
    // channel reads the same in both scales, as it does without an ambient
    // channel, and its value stays in the unit shown beside it.
    const DESCMISURE& thermocouple = m_descMisure[static_cast<std::size_t>(channel)];
    const bool inScale = thermocouple.sensorType == kThermocoupleByTable || ConvertsThroughConfiguration(channel) != 0;
    const bool ownFahrenheit = NamesFahrenheit(pelmora::FieldToString(thermocouple.unit));
    const unsigned char fahrenheit = inScale ? UnitFlag(*this, 1) : (ownFahrenheit ? 1 : 0);

    // The ambient values are converted afresh into a scratch buffer, so the
    // ambient channel's own (finished) values do not depend on which
    // thermocouple happened to be loaded after it.
    std::vector<float> ambient(refCount, 0.0f);
    const tagCALIBRAZIONE_SENSORE calibration = Calibration(r);
    unsigned char unknown = 0;
    // Gain and offset are passed here, unlike in ConvertLoggedChannel, because the scratch buffer
    // never goes through ApplyGainOffset. The speed and pressure flags play no part in a
    // temperature and are given as 0.
    ConvertRawToPhysical(r.sensorType, refRaw.data(), ambient.data(), &calibration, static_cast<unsigned>(refCount),
                         0, fahrenheit, 0, &unknown, r.gain, r.offset);
    // With the thermocouple at 212 °F and the ambient at 77 °F the sum is 212 + 77 - 32 = 257 °F,
    // which matches 100 °C + 25 °C = 125 °C. Without the correction the 32 would be counted twice.
    const float correction = inScale && fahrenheit == 1 ? 32.0f : 0.0f;
    const std::uint32_t p = static_cast<std::uint32_t>(ChannelPeriodMs(channel));
    const std::uint32_t q = static_cast<std::uint32_t>(ChannelPeriodMs(reference));
    // Both periods are divisors below, and a zero p would also keep the time loop from advancing.
    if (p == 0 || q == 0)
        return;
    std::vector<float>& values = m_floatSamples[static_cast<std::size_t>(channel)];
    const std::size_t count = ChannelSampleCount(channel);
    const std::uint32_t duration = m_descProva.durationMs;
    // The two channels are matched by time, not by index, since their rates may differ. With p =
    // 10 and q = 100, sample 57 lies at 570 ms and takes ambient value 5. The 64-bit time cannot
    // wrap when the duration is close to the 32-bit limit.
    for (std::uint64_t t = 0; t < duration; t += p) {
        const std::size_t i = static_cast<std::size_t>(t / p);
        if (i >= count)
            break;
        // An ambient channel shorter than the test holds its last value.
        const std::size_t j = std::min<std::size_t>(static_cast<std::size_t>(t / q), refCount - 1);
        values[i] += ambient[j] - correction;
    }
}

// Goes the opposite way to the load: it derives raw samples from the float values of each logged
// channel. GPS channels are skipped, because their raw samples are not held as floats.
void CQELGestioneTestDRK::ConvertAllToRaw()
{
    const int logged = LoggedTotal(*this);
    if (m_rawSamples.size() < static_cast<std::size_t>(logged))
        m_rawSamples.resize(static_cast<std::size_t>(logged));
    for (int ch = 0; ch < logged; ++ch) {
        const auto c = static_cast<std::size_t>(ch);
        DESCMISURE& d = m_descMisure[c];
        if (d.sensorType == DRK_SENSOR_GPS || c >= m_floatSamples.size())
            continue;
        const std::size_t count = ChannelSampleCount(ch);
        // The raw buffer may grow to the number of values but is never cut, so raw samples beyond
        // the last float value stay in place.
        m_rawSamples[c].resize(std::max<std::size_t>(m_rawSamples[c].size(), count), 0);
        // The conversion gets the addresses of type, kind and calibration and may change them, so
        // it works on copies that are stored in the descriptor afterwards.
        std::int16_t type = d.sensorType;
        std::int16_t kind = d.kind;
        tagCALIBRAZIONE_SENSORE calibration = Calibration(d);
        // The raw samples must give the values back through the conversion the
        // open will use: the sensor manager's when there is one.
        const unsigned char speed = UnitFlag(*this, 0), temperature = UnitFlag(*this, 1), pressure = UnitFlag(*this, 2);
        const std::string unit = pelmora::FieldToString(d.unit);
        const RawToPhysical forward = [&](std::int16_t t, const tagCALIBRAZIONE_SENSORE& cal, const std::uint16_t* r,
                                          unsigned n, float* out) {
            if (m_sensorManager)
                m_sensorManager->ConvertChannel(t, &cal, unit, speed, temperature, pressure, r, n, out);
            else
                ConvertRawToPhysical(t, r, out, &cal, n, speed, temperature, pressure, nullptr, 1.0f, 0.0f);
        };
        // The decimals the channel is shown with, as the time plot shows it.
        const DecimalsOfType decimals = [&](std::int16_t t) {
            // Two decimals is the starting value, and holds if the format lookup leaves places
            // unset.
            int places = 2;
            std::string format;
            if (m_sensorManager)
                m_sensorManager->GetChannelFormat(unit, t, speed, temperature, pressure, &places, format);
            else
                GetFormatByType(t, format, &places, speed, temperature, pressure);
            return places;
        };
        // The open gives this logger's channel 1 its temperature type whatever the file says.
        const bool typeForced = m_descProva.loggerType == 4 && ch == 1 && (type == 91 || type == 95);
        ConvertPhysicalToRaw(&type, &kind, m_floatSamples[c].data(), m_rawSamples[c].data(), &calibration,
                             static_cast<int>(count), forward, decimals, typeForced);
        // The three belong to the new raw samples and have to be stored with them. Raw samples
        // kept beside the former type or calibration would convert to different values on the next
        // load.
        d.sensorType = type;
        d.kind = kind;
        std::memcpy(d.sensorData, &calibration, sizeof(calibration));
    }
}

// ---------------------------------------------------------------- distance

std::int16_t CQELGestioneTestDRK::GetDistanceReference() const { return m_descProva.distanceChannel; }

// The count is set only after the allocation succeeded, so m_distanceCount matches the size of
// m_distance on success and is zero on failure.
int CQELGestioneTestDRK::AllocateDistance(unsigned count)
{
    FreeDistance();
    try {
        m_distance.assign(count, 0.0f);
    } catch (const std::exception&) {
        FreeDistance();
        return 0;
    }
    m_distanceCount = count;
    return 1;
}

void CQELGestioneTestDRK::FreeDistance()
{
    std::vector<float>().swap(m_distance);
    m_distanceCount = 0;
}

// Sums the speed of the reference channel into a distance array with one entry per 100 ms,
// whatever the channel's own rate. An invalid reference or a zero period returns before the
// existing array is touched; a failed allocation leaves it empty.
int CQELGestioneTestDRK::IntegrateDistance()
{
    const int reference = m_descProva.distanceChannel;
    if (!ValidChannel(*this, reference))
        return 0;
    const std::uint32_t p = static_cast<std::uint32_t>(ChannelPeriodMs(reference));
    if (p == 0)
        return 0;
    // The array must reach the end of the last lap even when that lies past the recorded duration.
    // With 60000 ms recorded and a last lap that starts at 50000 ms and takes 15000 ms, total is
    // 65000 and the array gets 652 entries.
    std::uint64_t total = m_descProva.durationMs;
    const int laps = std::min<int>(std::max<int>(m_descProva.lapCount, 0), static_cast<int>(m_datiGiro.size()));
    if (laps > 0) {
        const DATIGIRO& last = m_datiGiro[static_cast<std::size_t>(laps - 1)];
        total = std::max<std::uint64_t>(total, static_cast<std::uint64_t>(last.startMs) + last.lapTimeMs);
    }
    const std::uint64_t n = total / p;
    // The two extra entries make the size at least 2, so writing the first entry is valid even for
    // a test of zero length.
    if (AllocateDistance(static_cast<unsigned>(total / 100 + 2)) == 0)
        return 0;

    const bool imperial = UnitFlag(*this, 0) == 1;
    // k turns the channel's speed into metres per second, from miles per hour or kilometres per
    // hour, and u turns the summed metres into feet or leaves them. At 36 km/h the speed is 10
    // m/s, so each 100 ms entry grows by 1 m.
    const double k = imperial ? 0.44704f : 0.2777778f;
    const double u = imperial ? 3.28084f : 1.0f;
    const std::vector<float>* samples =
        static_cast<std::size_t>(reference) < m_floatSamples.size() ? &m_floatSamples[static_cast<std::size_t>(reference)] : nullptr;
    const std::size_t available = ChannelSampleCount(reference);
    // Speed in metres per second at a sample index; an index past the data
    // holds the last sample, and a missing channel counts as standing still.
    auto speedAt = [&](std::uint64_t i) {
        double s = 0.0;
        if (samples && available > 0)
            s = static_cast<double>((*samples)[static_cast<std::size_t>(std::min<std::uint64_t>(i, available - 1))]) * k;
        // Speeds below the small floor, negative ones included, count as 0.001 m/s, so the running
        // sum always grows a little and never goes backwards.
        return s > 0.001 ? s : 0.001;
    };

    std::vector<float>& d = m_distance;
    const std::size_t size = d.size();
    d[0] = 0.0f;
    std::size_t written = 1;
    double s = 0.0;
    const int rate = ChannelRateHz(reference);

    // At 10 Hz or more each sample is summed at the channel's own rate and an entry is stored
    // after every rate / 10 samples. At 100 Hz that is every tenth sample, with 0.01 s of travel
    // added per sample.
    if (rate >= 10) {
        const std::uint64_t every = static_cast<std::uint64_t>(rate / 10);
        std::uint64_t counted = 0;
        for (std::uint64_t i = 1; i < n; ++i) {
            s += speedAt(i) / rate;
            if (++counted == every) {
                counted = 0;
                if (written < size)
                    d[written++] = static_cast<float>(s * u);
            }
        }
        // Applies when the array has more entries than the channel has periods, as at 10 Hz, where
        // size is n + 2. The missing entries repeat the last step: after 100 and 103 come 106 and
        // 109.
        if (size > n) {
            std::uint64_t further = size - n;
            while (further-- > 0 && written < size) {
                const float last = d[written - 1];
                const float before = written >= 2 ? d[written - 2] : last;
                d[written] = last + (last - before);
                ++written;
            }
        }
    } else {
        // Below 10 Hz the loop walks the 100 ms grid instead and holds each speed sample for
        // several entries. With a period of 1000 ms and a first lap starting at 3000 ms, step 25
        // reads sample 3 + 2 = 5 and adds a tenth of a second of travel.
        const std::uint32_t start = laps > 0 ? m_datiGiro[0].startMs : 0;
        for (std::uint64_t i = 0; i < total / 100 && written < size; ++i) {
            const std::uint64_t index = start / p + (i * 100) / p;
            s += speedAt(index) / 10.0;
            d[static_cast<std::size_t>(i + 1)] = static_cast<float>(s * u);
            written = static_cast<std::size_t>(i + 2);
        }
    }
    // Whatever is still unwritten continues from the final sum in steps of 0.001, so no entry
    // falls back to zero. At 100 Hz over 60000 ms, 600 of the 602 entries are written above and
    // the last two are filled here.
    const std::size_t base = written;
    for (std::size_t i = base; i < size; ++i)
        d[i] = static_cast<float>(s * u + static_cast<double>(i - base) * 0.001);
    return 1;
}

int CQELGestioneTestDRK::SetDistanceReference(int channel)
{
    const auto c = static_cast<std::int16_t>(channel & 0xFFFF);
    if (c < 0 || c >= ChannelTotal(*this))
        return 0;
    // Choosing the current reference again succeeds at once, without integrating a second time.
    if (c == m_descProva.distanceChannel)
        return 1;
    if (!IsSpeedChannel(m_descMisure[static_cast<std::size_t>(c)]))
        return 0;
    // The old index is kept because IntegrateDistance reads the reference from the header, so the
    // new one must be stored before it can be tried. If that fails, the old reference returns and
    // is integrated again, since the failed attempt may have emptied the array.
    const std::int16_t old = m_descProva.distanceChannel;
    m_descProva.distanceChannel = c;
    if (IntegrateDistance() != 0)
        return 1;
    m_descProva.distanceChannel = old;
    return IntegrateDistance();
}

// Chooses the reference without computing the distance, which remains the caller's task. A nonzero
// keep retains the current channel if it is still a speed channel. Otherwise the first speed
// channel in table order wins, so logged channels come before math ones, and -1 is stored when
// there is none.
int CQELGestioneTestDRK::FindDistanceReference(int keep)
{
    const int current = m_descProva.distanceChannel;
    if (keep != 0 && ValidChannel(*this, current) && IsSpeedChannel(m_descMisure[static_cast<std::size_t>(current)]))
        return 1;
    m_descProva.distanceChannel = -1;
    const int channels = ChannelTotal(*this);
    for (int i = 0; i < channels; ++i) {
        if (IsSpeedChannel(m_descMisure[static_cast<std::size_t>(i)])) {
            m_descProva.distanceChannel = static_cast<std::int16_t>(i);
            return 1;
        }
    }
    return 0;
}

// ---------------------------------------------------------------- channel table

int CQELGestioneTestDRK::RemoveMathChannels()
{
    const int logged = std::max<int>(m_descProva.loggedCount, 0);
    m_descProva.channelCount = static_cast<std::int16_t>(logged);
    m_descProva.mathCount = 0;
    // Only logged data remains, and a sample takes two bytes raw and four as a float: 1000 samples
    // make 2000 raw bytes and 4000 float bytes.
    m_descProva.floatBytes = 2 * m_descProva.rawBytes;
    // The tables shrink with the count, so that nothing beyond it is written back.
    if (m_descMisure.size() > static_cast<std::size_t>(logged))
        ResizeChannelTables(*this, static_cast<std::size_t>(logged));
    // A reference at or beyond the new count was one of the removed math channels. A logged
    // reference keeps its index, as the logged channels do not move.
    if (m_descProva.distanceChannel >= m_descProva.channelCount) {
        m_descProva.distanceChannel = -1;
        m_descProva.distanceChannel = FirstLoggedSpeedChannel(*this);
    }
    // Comes after the counts and byte totals have their new values, the order kept by the other
    // methods that change the table.
    m_descProva.fileLength = static_cast<std::uint32_t>(GetExpectedFileSize());
    m_modified = 1;
    return 0;
}

// Appends a math channel at the end of the table, with a buffer of zeros. The formula is not
// evaluated here: the values appear when LoadChannelSamples runs for the new index. Returns 0 when
// the test has no sample data or an allocation fails.
int CQELGestioneTestDRK::AddMathChannel(tagMATH_CHANNEL definition, int speedFlag, std::int16_t dragKind)
{
    if (m_descProva.floatBytes == 0 || m_descProva.rawBytes == 0)
        return 0;
    const std::size_t oldCount = static_cast<std::size_t>(ChannelTotal(*this));
    const std::int16_t code = definition.frequency;
    const std::uint16_t period = DrkPeriodMs(code);
    // The rate code must give a nonzero period, as it is the divisor. A 60000 ms test at 10 ms
    // gets 6000 samples, which adds 24000 to floatBytes further down.
    const std::uint32_t samples = m_descProva.durationMs / period;

    DESCMISURE d{};
    std::memcpy(d.name, definition.name, sizeof(d.name));
    std::memcpy(d.unit, definition.unit, sizeof(d.unit));
    d.flag30 = 1;
    d.flag34 = 1;
    d.origin = speedFlag != 0 ? 2 : 0;
    d.value42 = 0.0f;
    d.smoothing = definition.filter;
    d.sensorType = kTypeMath;
    d.kind = definition.category;
    d.rateCode = code;
    d.sampleCount = samples;
    d.plotMin = definition.zero;
    d.plotMax = definition.span;
    d.value84 = 0.0f;
    d.value88 = 0.0f;
    // A neutral gain and offset let the results of the formula pass through ApplyGainOffset
    // unchanged.
    d.gain = 1.0f;
    d.offset = 0.0f;
    std::memcpy(d.formula, definition.formula, sizeof(d.formula));
    std::memcpy(d.text2, definition.secondText, sizeof(d.text2));
    d.value652 = static_cast<std::uint32_t>(definition.secondValue);
    // DropOldMathChannels looks for this marker in the file. Math channels whose first descriptor
    // lacks it are dropped on reading.
    d.mathMarker = 1;
    d.loggerChannelId = 0;
    d.byte661 = 255;
    d.dragComputation = dragKind;
    d.selected = 0;

    tagMEASURE_STATE state{};
    state.periodMs = static_cast<std::int16_t>(period);
    state.rateHz = static_cast<std::int16_t>(DrkRateHz(code));

    // Build the enlarged tables aside, so that a failed allocation leaves the
    // test as it was: every allocation comes before the existing sample
    // buffers are moved over.
    try {
        std::vector<DESCMISURE> descs;
        // The room for the extra descriptor is reserved first, so the push_back after the copy
        // does not reallocate.
        descs.reserve(oldCount + 1);
        descs.assign(m_descMisure.begin(), m_descMisure.begin() + static_cast<std::ptrdiff_t>(oldCount));
        descs.push_back(d);
        std::vector<DESCMISURE2> descs2(oldCount + 1, DESCMISURE2{});
        std::copy_n(m_descMisure2.begin(), std::min(oldCount, m_descMisure2.size()), descs2.begin());
        std::vector<tagMEASURE_STATE> states(oldCount + 1, tagMEASURE_STATE{});
        std::copy_n(m_measureState.begin(), std::min(oldCount, m_measureState.size()), states.begin());
        states[oldCount] = state;
        std::vector<tagMEASURE_PROC> procs(oldCount + 1);
        std::vector<std::vector<float>> floats(oldCount + 1);
        floats[oldCount].assign(samples, 0.0f);
        for (auto& arrays : m_procArrays)
            arrays.resize(oldCount + 1);
        // Moving a sample buffer hands over its memory without copying, so large channels cost
        // nothing here and pointers to their samples stay valid.
        for (std::size_t i = 0; i < std::min(oldCount, m_floatSamples.size()); ++i)
            floats[i] = std::move(m_floatSamples[i]);
        // The new channel's processing record is constructed; the others keep theirs.
        for (std::size_t i = 0; i < std::min(oldCount, m_measureProc.size()); ++i)
            procs[i] = std::move(m_measureProc[i]);
        m_descMisure.swap(descs);
        m_descMisure2.swap(descs2);
        m_measureState.swap(states);
        m_measureProc.swap(procs);
        m_floatSamples.swap(floats);
    } catch (const std::exception&) {
        return 0;
    }
    // The header changes only after the tables have been exchanged, so a failed allocation leaves
    // counts and byte totals as they were.
    m_descProva.floatBytes += 4 * samples;
    m_descProva.channelCount = static_cast<std::int16_t>(oldCount + 1);
    m_descProva.mathCount = static_cast<std::int16_t>(m_descProva.mathCount + 1);
    m_descProva.fileLength = static_cast<std::uint32_t>(GetExpectedFileSize());
    m_modified = 1;
    return 1;
}

// Rewrites the definition of an existing channel, or appends a new math channel when the index
// lies past the end of the table. A changed rate also resizes the buffer and reloads the whole
// test.
int CQELGestioneTestDRK::ModifyChannel(tagMATH_CHANNEL* definition, int channel)
{
    if (!definition || channel < 0)
        return 0;
    if (channel >= ChannelTotal(*this))
        return AddMathChannel(*definition, 0, 0);
    const auto c = static_cast<std::size_t>(channel);
    DESCMISURE& d = m_descMisure[c];
    std::memcpy(d.name, definition->name, sizeof(d.name));
    std::memcpy(d.unit, definition->unit, sizeof(d.unit));
    d.smoothing = definition->filter;
    d.kind = definition->category;
    d.plotMin = definition->zero;
    d.plotMax = definition->span;
    std::memset(d.sensorData, 0, sizeof(d.sensorData));
    std::memset(d.data112, 0, sizeof(d.data112));
    std::memcpy(d.formula, definition->formula, sizeof(d.formula));
    std::memcpy(d.text2, definition->secondText, sizeof(d.text2));
    d.value652 = static_cast<std::uint32_t>(definition->secondValue);
    d.dragComputation = 0;
    // With the same rate the buffer already has the right size. Its values are not recomputed here
    // and stay as they are until the channel is loaded again.
    if (d.rateCode == definition->frequency)
        return 1;

    // Taken before the descriptor is overwritten, because the change in floatBytes is worked out
    // from the difference between old and new counts.
    const std::uint32_t oldSamples = d.sampleCount;
    const std::uint32_t samples = m_descProva.durationMs / DrkPeriodMs(definition->frequency);
    // The buffer is resized before the rate code and sample count change, so after a failed
    // allocation those two fields still describe the former rate.
    try {
        if (c < m_floatSamples.size())
            m_floatSamples[c].assign(d.sensorType == DRK_SENSOR_GPS ? 0 : samples, 0.0f);
    } catch (const std::exception&) {
        return 0;
    }
    d.rateCode = definition->frequency;
    SetStateFromRateCode(*this, channel);
    d.sampleCount = samples;
    // The difference is taken in signed 64-bit arithmetic because a lower rate makes it negative:
    // going from 6000 to 600 samples changes the total by 4 * (600 - 6000) = -21600.
    m_descProva.floatBytes = static_cast<std::uint32_t>(static_cast<std::int64_t>(m_descProva.floatBytes) +
                                                        4 * (static_cast<std::int64_t>(samples) - oldSamples));
    m_descProva.fileLength = static_cast<std::uint32_t>(GetExpectedFileSize());
    m_modified = 1;
    // All channels are loaded again in table order, so the logged ones are filled before the
    // formulas of the math channels run.
    const int channels = ChannelTotal(*this);
    for (int i = 0; i < channels; ++i)
        LoadChannelSamples(i, nullptr, 0);
    return 1;
}

// Adds a math channel by name, replacing one of the same name if the definition allows it. A
// definition not marked for insertion gives -1 and leaves both outputs untouched. Otherwise the
// result is 0, and done tells whether the add step was reached.
int CQELGestioneTestDRK::ReplaceMathChannel(tagMATH_CHANNEL definition, std::int16_t* index, int* done)
{
    if (definition.insert != 1)
        return -1;
    if (done)
        *done = 0;
    if (index)
        *index = -1;
    const std::string wanted = pelmora::FieldToString(definition.name, sizeof(definition.name));
    // Compares names without regard to case for the letters A to Z only, so "Speed" matches
    // "SPEED" while accented letters must be identical.
    auto sameName = [&](const DESCMISURE& d) {
        const std::string name = pelmora::FieldToString(d.name, sizeof(d.name));
        return name.size() == wanted.size() &&
               std::equal(name.begin(), name.end(), wanted.begin(), [](char a, char b) {
                   auto lower = [](char x) { return (x >= 'A' && x <= 'Z') ? static_cast<char>(x - 'A' + 'a') : x; };
                   return lower(a) == lower(b);
               });
    };
    int found = -1;
    // The search starts after the logged channels, so a logged channel of the same name is neither
    // found nor deleted.
    for (int i = LoggedTotal(*this); i < ChannelTotal(*this); ++i) {
        if (sameName(m_descMisure[static_cast<std::size_t>(i)])) {
            found = i;
            break;
        }
    }
    if (found >= 0) {
        // An existing channel is kept when replacement is not requested. The caller then sees 0
        // with done at 0 and index at -1.
        if (definition.correct != 1)
            return 0;
        // The replacement goes to the end of the table rather than into the old place, so channels
        // behind the deleted one move down by one index.
        DeleteChannel(found);
    }
    AddMathChannel(definition, 0, 0);
    if (index)
        *index = static_cast<std::int16_t>(m_descProva.channelCount - 1);
    if (done)
        *done = 1;
    return 0;
}

// Removes one channel from every table that is indexed by channel, then corrects the header. The
// descriptor goes last, because its sample count and sensor type are needed to work out the byte
// totals.
int CQELGestioneTestDRK::DeleteChannel(int channel)
{
    if (!ValidChannel(*this, channel))
        return -1;
    const auto c = static_cast<std::size_t>(channel);
    const auto at = static_cast<std::ptrdiff_t>(channel);
    const std::uint32_t samples = m_descMisure[c].sampleCount;
    // The totals are unsigned, so a total smaller than the channel's share is set to 0 instead of
    // wrapping to a huge number.
    m_descProva.floatBytes = m_descProva.floatBytes >= 4 * samples ? m_descProva.floatBytes - 4 * samples : 0;
    // Decided before loggedCount is lowered, since afterwards the same index could fall on the
    // other side of the limit.
    const bool logged = channel < LoggedTotal(*this);
    // The channel's own buffers leave with its descriptor, so the channels
    // after it keep their samples under their new indices.
    if (c < m_descMisure2.size())
        m_descMisure2.erase(m_descMisure2.begin() + at);
    if (c < m_measureState.size())
        m_measureState.erase(m_measureState.begin() + at);
    if (c < m_floatSamples.size())
        m_floatSamples.erase(m_floatSamples.begin() + at);
    for (auto& arrays : m_procArrays)
        if (c < arrays.size())
            arrays.erase(arrays.begin() + at);
    if (c < m_measureProc.size())
        m_measureProc.erase(m_measureProc.begin() + at);
    if (logged) {
        // A GPS channel of 100 samples takes 1600 words, so 3200 bytes leave the raw total. Math
        // channels have no raw buffer and skip this block.
        const std::uint32_t words = samples * (m_descMisure[c].sensorType == DRK_SENSOR_GPS ? 16u : 1u);
        m_descProva.rawBytes = m_descProva.rawBytes >= 2 * words ? m_descProva.rawBytes - 2 * words : 0;
        if (c < m_rawSamples.size())
            m_rawSamples.erase(m_rawSamples.begin() + at);
    }
    m_descMisure.erase(m_descMisure.begin() + at);
    m_descProva.channelCount = static_cast<std::int16_t>(m_descProva.channelCount - 1);
    if (logged)
        m_descProva.loggedCount = static_cast<std::int16_t>(m_descProva.loggedCount - 1);
    else
        m_descProva.mathCount = static_cast<std::int16_t>(m_descProva.mathCount - 1);
    const int reference = m_descProva.distanceChannel;
    // The replacement is looked up after the descriptor has been erased and the counts lowered, so
    // the index found is valid in the new table. The distance array itself is not recomputed here.
    if (reference == channel) {
        m_descProva.distanceChannel = -1;
        m_descProva.distanceChannel = FirstLoggedSpeedChannel(*this);
    } else if (reference > channel) {
        // For example, with the reference at 5, deleting channel 2 makes it 4.
        m_descProva.distanceChannel = static_cast<std::int16_t>(reference - 1);  // same channel, new index
    }
    m_descProva.fileLength = static_cast<std::uint32_t>(GetExpectedFileSize());
    m_modified = 1;
    return 0;
}

// Reads the descriptor table from the file's current position and examines the first math
// descriptor. If it lacks the marker, all math channels are removed from the header. Returns how
// many were dropped, and leaves the file position alone when the header lists no math channels.
std::int16_t CQELGestioneTestDRK::DropOldMathChannels(DrkInputFile& file)
{
    const int maths = m_descProva.mathCount;
    const int channels = m_descProva.channelCount;
    const int logged = m_descProva.loggedCount;
    if (maths == 0)
        return 0;
    std::int16_t dropped = 0;
    // Requires at least one descriptor beyond the logged ones, so that index logged is inside the
    // table read below.
    if (channels > 0 && logged >= 0 && logged < channels) {
        std::vector<DESCMISURE> descs;
        try {
            descs.resize(static_cast<std::size_t>(channels));
        } catch (const std::exception&) {
            return 0;
        }
        if (file.Read(descs.data(), descs.size() * sizeof(DESCMISURE)) &&
            descs[static_cast<std::size_t>(logged)].mathMarker != 1) {
            dropped = static_cast<std::int16_t>(maths);
            // A distance reference among the dropped channels moves to the
            // first logged speed channel, found among the descriptors just
            // read: they stand as the channel table while the channels go.
            m_descMisure.swap(descs);
            RemoveMathChannels();
            // The second swap puts the former channel table back and leaves the descriptors just
            // read to be released. Only the header changes and the resized companion tables remain
            // from the removal.
            m_descMisure.swap(descs);
        }
    }
    // Reached whether or not anything was dropped, so the caller goes on reading from the same
    // place in both cases.
    file.Seek(510);
    return dropped;
}

// Sizes the work buffers from fields inside oldHeader, which must therefore be filled before the
// call. Releasing the former buffers first does not touch that header. If an allocation fails,
// everything is released again and 0 is returned.
int CQELGestioneTestDRK::AllocateOldFormatBuffers(tagOLD_FORMAT_WORK* work)
{
    if (!work)
        return 0;
    FreeOldFormatBuffers(work);
    std::int16_t channels = 0, laps = 0;
    std::uint32_t floatBytes = 0;
    // The fields are copied out byte by byte because the header is a plain buffer and need not be
    // aligned for them.
    std::memcpy(&floatBytes, work->oldHeader + 92, 4);
    std::memcpy(&channels, work->oldHeader + 96, 2);
    std::memcpy(&laps, work->oldHeader + 98, 2);
    try {
        // Each channel takes a 98-byte record here. Negative counts are treated as zero, as they
        // would otherwise turn into enormous sizes.
        work->channels.assign(static_cast<std::size_t>(std::max<int>(channels, 0)) * 98, 0);
        work->laps.assign(static_cast<std::size_t>(std::max<int>(laps, 0)), DATIGIRO{});
        // The size is rounded down to whole floats and then gets 50000 bytes of extra room: 10003
        // gives 10000 + 50000 = 60000.
        work->data.assign(static_cast<std::size_t>(floatBytes / 4) * 4 + 50000, 0);
        work->pointers.assign(static_cast<std::size_t>(std::max<int>(channels, 0)), nullptr);
    } catch (const std::exception&) {
        FreeOldFormatBuffers(work);
        return 0;
    }
    return 1;
}

// Gives the memory back at once by swapping with empty vectors. It accepts null and may be called
// repeatedly, which AllocateOldFormatBuffers relies on.
void CQELGestioneTestDRK::FreeOldFormatBuffers(tagOLD_FORMAT_WORK* work)
{
    if (!work)
        return;
    std::vector<std::uint8_t>().swap(work->data);
    std::vector<DATIGIRO>().swap(work->laps);
    std::vector<std::uint8_t>().swap(work->channels);
    std::vector<float*>().swap(work->pointers);
}
