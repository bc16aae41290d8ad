// Channel loading and management on tests built directly in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "_common_code/gestione_drk/canali_matematici/qelgestionemath.h"
#include "_common_code/gestione_drk/qelfilters.h"
#include "_common_code/gestione_drk/qelgestionefiledrk.h"
#include "_common_code/gestione_sensorinew/qelgestionesensorinew_types.h"
#include "tests/_common_code/gestione_drk/unit_flags.h"

namespace {

// Sensor type without a converter of its own: physical = raw.
constexpr std::int16_t kPlainType = 9;

// Describes one channel for Build. When raw is filled it decides the sample count and floats is
// ignored; otherwise floats supplies both the count and the initial samples.
struct ChannelSetup {
    std::string name;
    std::int16_t type = kPlainType;
    std::int16_t kind = 0;
    std::int16_t rateCode = 2;  // 10 Hz, 100 ms
    std::vector<std::uint16_t> raw;  // logged channels
    std::vector<float> floats;       // used when no raw is given
};

// A loaded test of one lap covering the duration, built from its tables.
void Build(CQELGestioneTestDRK& t, const std::vector<ChannelSetup>& channels, int logged, std::uint32_t durationMs,
           const unsigned char* unitFlags)
{
    t.m_descProva.signature = DRK_SIGNATURE;
    t.m_descProva.version = 600;
    t.m_descProva.durationMs = durationMs;
    // Logged channels come first in the tables and math channels follow, so an index below logged
    // is a logged channel and the remainder gives the math count.
    t.m_descProva.channelCount = static_cast<std::int16_t>(channels.size());
    t.m_descProva.loggedCount = static_cast<std::int16_t>(logged);
    t.m_descProva.mathCount = static_cast<std::int16_t>(channels.size() - static_cast<std::size_t>(logged));
    t.m_descProva.lapCount = 1;
    // -1 means that no channel is the distance reference; tests that integrate distance set an
    // index themselves.
    t.m_descProva.distanceChannel = -1;
    t.m_descMisure.assign(channels.size(), DESCMISURE{});
    t.m_descMisure2.assign(channels.size(), DESCMISURE2{});
    t.m_measureState.assign(channels.size(), tagMEASURE_STATE{});
    t.m_measureProc.assign(channels.size(), CQELGestioneTestDRK::tagMEASURE_PROC{});
    t.m_floatSamples.assign(channels.size(), {});
    // Only logged channels have raw samples, so this table can be shorter than the per-channel
    // tables above.
    t.m_rawSamples.assign(static_cast<std::size_t>(logged), {});
    std::uint32_t rawBytes = 0, floatBytes = 0;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const ChannelSetup& s = channels[i];
        DESCMISURE& d = t.m_descMisure[i];
        // Copying one byte less than the field keeps the terminating zero that the
        // value-initialised descriptor already holds.
        std::strncpy(d.name, s.name.c_str(), sizeof(d.name) - 1);
        d.sensorType = s.type;
        d.kind = s.kind;
        d.rateCode = s.rateCode;
        d.gain = 1.0f;
        d.offset = 0.0f;
        t.m_measureState[i].periodMs = static_cast<std::int16_t>(DrkPeriodMs(s.rateCode));
        t.m_measureState[i].rateHz = static_cast<std::int16_t>(DrkRateHz(s.rateCode));
        // A GPS fix takes 16 raw words, so 160 words make 10 samples. The channel gets no float
        // samples and adds nothing to the float byte count, hence the early continue.
        if (i < static_cast<std::size_t>(logged) && s.type == DRK_SENSOR_GPS) {
            d.sampleCount = static_cast<std::uint32_t>(s.raw.size() / 16);
            t.m_rawSamples[i] = s.raw;
            rawBytes += static_cast<std::uint32_t>(2 * s.raw.size());
            continue;
        }
        d.sampleCount = static_cast<std::uint32_t>(s.raw.empty() ? s.floats.size() : s.raw.size());
        if (i < static_cast<std::size_t>(logged)) {
            t.m_rawSamples[i] = s.raw;
            rawBytes += 2 * d.sampleCount;
        }
        // A channel with raw samples starts with a zeroed float buffer of the same length, so
        // nonzero values there show that loading filled it. A raw sample counts 2 bytes and a
        // float sample 4.
        t.m_floatSamples[i] = s.raw.empty() ? s.floats : std::vector<float>(s.raw.size(), 0.0f);
        floatBytes += 4 * d.sampleCount;
    }
    t.m_descProva.rawBytes = rawBytes;
    t.m_descProva.floatBytes = floatBytes;
    t.m_datiGiro.assign(1, DATIGIRO{});
    t.m_datiGiro2.assign(1, DATIGIRO2{});
    t.m_datiGiro[0].lapTimeMs = durationMs;
    t.m_datiGiro[0].enabled = 1;
    t.m_unitFlags = unitFlags;
    t.m_loaded = 1;
}

// ---------------------------------------------------------------- loading

TEST(LoadChannelSamples, GainAndOffsetAreAppliedOnceWithAndWithoutSensorManager)
{
    // Raw 10 with gain 2 and offset 1 must give 21 on both paths. Applying the pair twice would
    // give 2 x 21 + 1 = 43.
    for (bool withManager : {false, true}) {
        CQELGestioneTestDRK t;
        Build(t, {{"ch", kPlainType, 0, 2, std::vector<std::uint16_t>(20, 10), {}}}, 1, 2000, kMetric);
        t.m_descMisure[0].gain = 2.0f;
        t.m_descMisure[0].offset = 1.0f;
        if (withManager)
            t.CreateSensorManager(nullptr);
        t.LoadChannelSamples(0, nullptr, 0);
        for (float v : t.m_floatSamples[0])
            ASSERT_FLOAT_EQ(v, 21.0f) << (withManager ? "with" : "without") << " sensor manager";
    }
}

TEST(LoadChannelSamples, SmoothingPassesAboveTenSmoothNothingAndTenSmoothTenTimes)
{
    std::vector<std::uint16_t> raw(30, 0);
    // A single spike in a flat signal makes any smoothing visible, since its neighbours would no
    // longer be 0.
    raw[15] = 50;
    for (int passes : {0, 10, 11}) {
        CQELGestioneTestDRK t;
        Build(t, {{"ch", kPlainType, 0, 2, raw, {}}}, 1, 3000, kMetric);
        t.m_descMisure[0].smoothing = static_cast<std::int16_t>(passes);
        t.LoadChannelSamples(0, nullptr, 0);
        std::vector<float> expected(raw.begin(), raw.end());
        // Passes 0 and 11 leave the expected values equal to the raw ones. For 10, the filter runs
        // ten times one after the other, each pass working on the output of the one before.
        if (passes >= 1 && passes <= 10) {
            tagSMOOTH_PARAM param;
            param.width = 5;
            for (int p = 0; p < passes; ++p)
                pelmora::filters::Smooth(expected.data(), expected.size(), 1, &param);
        }
        ASSERT_EQ(t.m_floatSamples[0].size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_FLOAT_EQ(t.m_floatSamples[0][i], expected[i]) << "passes " << passes << " sample " << i;
    }
}

TEST(LoadChannelSamples, GpsChannelNeverTouchesItsNeighbour)
{
    CQELGestioneTestDRK t;
    std::vector<std::uint16_t> gps(16 * 10, 7);
    Build(t,
          {{"gps", DRK_SENSOR_GPS, 0, 2, gps, {}}, {"next", kPlainType, 0, 2, std::vector<std::uint16_t>(10, 4), {}}},
          2, 1000, kMetric);
    // The neighbour is loaded first, so its samples are already 4 when the GPS channel is
    // processed and stray writes would show.
    t.LoadChannelSamples(1, nullptr, 0);
    // These settings would visibly change an ordinary channel: 4 would become 405 even before
    // smoothing. On the GPS channel, which has no float samples, they must have no effect at all.
    t.m_descMisure[0].gain = 100.0f;
    t.m_descMisure[0].offset = 5.0f;
    t.m_descMisure[0].smoothing = 3;
    t.LoadChannelSamples(0, nullptr, 0);
    t.ApplyGainOffset(0);
    EXPECT_TRUE(t.m_floatSamples[0].empty());
    for (float v : t.m_floatSamples[1])
        EXPECT_FLOAT_EQ(v, 4.0f);
}

TEST(LoadChannelSamples, MathChannelWithoutResultIsAllZero)
{
    CQELGestioneTestDRK t;
    Build(t, {{"a", kPlainType, 0, 2, std::vector<std::uint16_t>(10, 3), {}}, {"m", 71, 0, 2, {}, std::vector<float>(10, 9.0f)}},
          1, 1000, kMetric);
    // The null argument means there is no computed result, so the 9s already in the buffer must be
    // replaced by zeros rather than kept as stale data.
    t.LoadChannelSamples(1, nullptr, 0);
    for (float v : t.m_floatSamples[1])
        EXPECT_FLOAT_EQ(v, 0.0f);
}

// ---------------------------------------------------------------- repeated values

TEST(FillRepeatedValues, RepeatedSpeedSamplesBecomeAStraightLine)
{
    std::vector<float> v(400);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = 100.0f + static_cast<float>(i);
    // Three samples of 5 followed by 8 are read as one value held until the next change. The line
    // climbs from index 0 to index 3 in steps of (8 - 5) / 3 = 1, giving 5, 6, 7, 8.
    v[0] = v[1] = v[2] = 5.0f;
    v[3] = 8.0f;
    CQELGestioneTestDRK::FillRepeatedValues(v.data(), static_cast<unsigned>(v.size()), 10);
    EXPECT_FLOAT_EQ(v[0], 5.0f);
    EXPECT_FLOAT_EQ(v[1], 6.0f);
    EXPECT_FLOAT_EQ(v[2], 7.0f);
    EXPECT_FLOAT_EQ(v[3], 8.0f);
    EXPECT_FLOAT_EQ(v[4], 104.0f);
}

TEST(FillRepeatedValues, LongPlateauIsFilledOnlyOverItsLastTwoSeconds)
{
    // The plateau covers indexes 0 to 299, which is three seconds at 10 ms a sample, longer than
    // the two seconds that may be filled.
    std::vector<float> v(450, 50.0f);
    for (std::size_t i = 300; i < v.size(); ++i)
        v[i] = 250.0f + static_cast<float>(i);  // 550 at index 300
    CQELGestioneTestDRK::FillRepeatedValues(v.data(), static_cast<unsigned>(v.size()), 10);
    for (std::size_t i = 0; i <= 101; ++i)
        ASSERT_FLOAT_EQ(v[i], 50.0f) << i;
    // The line starts at index 101 with 50 and reaches 550 at index 300, so it has 199 steps of
    // 500 / 199. Index 102 gets the first step, about 52.51.
    for (std::size_t i = 102; i < 300; ++i)
        ASSERT_NEAR(v[i], 50.0f + static_cast<float>(i - 101) * 500.0f / 199.0f, 1e-3) << i;
}

TEST(FillRepeatedValues, ZeroPlateausAndZeroPeriodAreLeftAlone)
{
    std::vector<float> v(400, 0.0f);
    // The run of zeros before the 9 would become a ramp if it were treated like other plateaus; a
    // speed of 0 is kept as a real value.
    v[5] = 9.0f;
    std::vector<float> before = v;
    CQELGestioneTestDRK::FillRepeatedValues(v.data(), static_cast<unsigned>(v.size()), 10);
    EXPECT_EQ(v, before);
    v.assign(400, 3.0f);
    v[4] = 7.0f;
    before = v;
    // The same kind of plateau, now nonzero, also stays as it is when the period is 0, because
    // samples without a duration cannot be measured against the two-second span.
    CQELGestioneTestDRK::FillRepeatedValues(v.data(), static_cast<unsigned>(v.size()), 0);
    EXPECT_EQ(v, before);
}

TEST(LoadChannelSamples, SpeedKindFillsRepeatedValues)
{
    std::vector<std::uint16_t> raw(300);
    for (std::size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<std::uint16_t>(100 + i);
    raw[0] = raw[1] = raw[2] = 5;
    raw[3] = 8;
    CQELGestioneTestDRK t;
    // Kind 3 marks a speed channel and rate code 5 is 100 Hz, so 300 samples last 3000 ms. Loading
    // must run the repeated-value step by itself, turning 5, 5, 5, 8 into 5, 6, 7, 8.
    Build(t, {{"speed", kPlainType, 3, 5, raw, {}}}, 1, 3000, kMetric);
    t.LoadChannelSamples(0, nullptr, 0);
    EXPECT_FLOAT_EQ(t.m_floatSamples[0][1], 6.0f);
    EXPECT_FLOAT_EQ(t.m_floatSamples[0][2], 7.0f);
}

// ---------------------------------------------------------------- cold junction

TEST(AddColdJunction, AddsTheAmbientSampleAtTheSameTimeFromAScratchConversion)
{
    // Thermocouple at 10 Hz, ambient (type 75) at 1 Hz but holding only two
    // seconds of samples for a three-second test.
    std::vector<std::uint16_t> ambientRaw = {10, 200};
    CQELGestioneTestDRK t;
    Build(t, {{"amb", 75, 1, 0, ambientRaw, {}}, {"tc", 3, 1, 2, std::vector<std::uint16_t>(30, 100), {}}}, 2, 3000,
          kMetric);
    t.LoadChannelSamples(0, nullptr, 0);
    // This copy is taken before the thermocouple is loaded, to prove later that the ambient
    // samples shown to the user were not altered by the conversion made for the cold junction.
    const std::vector<float> ambientShown = t.m_floatSamples[0];
    t.CreateSensorManager(nullptr);
    t.LoadChannelSamples(1, nullptr, 0);

    float ambient[2] = {};
    tagCALIBRAZIONE_SENSORE calibration{};
    unsigned char unknown = 0;
    // The expected ambient values come from the same converter the channel type uses, in Celsius
    // with unit gain and no offset.
    ConvertRawToPhysical(75, ambientRaw.data(), ambient, &calibration, 2, 0, 0, 0, &unknown, 1.0f, 0.0f);
    // If both ambient values were equal, the check below could not tell which sample had been
    // picked.
    ASSERT_NE(ambient[0], ambient[1]);
    ASSERT_EQ(t.m_floatSamples[1].size(), 30u);
    // Ten thermocouple samples share one ambient sample. Indexes 0 to 9 use the first and 10 to 19
    // the second; 20 to 29 fall past the end of the ambient channel and keep using the second.
    for (std::size_t i = 0; i < 30; ++i)
        EXPECT_FLOAT_EQ(t.m_floatSamples[1][i], 100.0f + ambient[i < 10 ? 0 : 1]) << i;
    EXPECT_EQ(t.m_floatSamples[0], ambientShown);  // the ambient channel itself is untouched
}

// A unit code alone converts nothing: without the configuration's row (here
// without any configuration) the thermocouple keeps its logged counts, shown
// in degrees Fahrenheit as its unit text says, and its cold junction is
// added in degrees Fahrenheit, 32 and all.
TEST(AddColdJunction, FahrenheitUnitWithoutAConverterAddsTheAmbientInFahrenheit)
{
    CQELGestioneTestDRK t;
    Build(t, {{"amb", 75, 1, 0, {10, 10}, {}}, {"tc", 3, 1, 2, std::vector<std::uint16_t>(20, 0), {}}}, 2, 2000,
          kImperial);
    std::strcpy(t.m_descMisure[1].unit, "F\t1020");
    std::vector<float> before(20, 0.0f);
    // Starting from zeros leaves the added ambient as the whole result, so the comparison needs no
    // thermocouple conversion.
    t.m_floatSamples[1] = before;
    t.AddColdJunction(1);
    float ambient = 0.0f;
    const std::uint16_t raw = 10;
    tagCALIBRAZIONE_SENSORE calibration{};
    unsigned char unknown = 0;
    // The seventh argument is 1 here, where the Celsius test above passes 0, and it selects
    // Fahrenheit output.
    ConvertRawToPhysical(75, &raw, &ambient, &calibration, 1, 0, 1, 0, &unknown, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(t.m_floatSamples[1][0], ambient);
}

// One temperature shows as the same in degrees Celsius and Fahrenheit: for
// every temperature type the sensor types convert, loaded without and with
// an ambient channel (types 45 and 75, which a thermocouple adds as its cold
// junction), with a unit text that names no unit code and one that does,
// each sample's Fahrenheit value is its Celsius value x 9 / 5 + 32.
TEST(LoadChannelSamples, EveryTemperatureReadsTheSameInCelsiusAndFahrenheit)
{
    const std::int16_t temperatureTypes[] = {5, 45, 55, 59, 60, 61, 75, 81, 82, 83, 85, 88, 91, 92, 95, 96};
    const std::int16_t ambientTypes[] = {0, 45, 75};  // 0: no ambient channel
    // The literal is split after the degree sign because a hexadecimal escape takes in all
    // following hex digits, and C is one.
    const char* const unitTexts[] = {"", "\xB0" "C\t1000"};
    std::vector<std::uint16_t> raw;
    for (std::uint16_t r = 300; r <= 2300; r += 100)
        raw.push_back(r);
    raw.push_back(800);  // a thermocouple (type 5) at 239.99 degrees Celsius
    // The ambient channel has as many samples as the measured one and a constant value, so
    // differences between samples come from the measured channel alone.
    const std::vector<std::uint16_t> ambientRaw(raw.size(), 1000);

    for (std::int16_t type : temperatureTypes)
        for (std::int16_t ambient : ambientTypes)
            for (const char* unit : unitTexts) {
                std::vector<float> shown[2];
                const unsigned char* const flags[2] = {kMetric, kImperial};
                // The same channel is built and loaded afresh for each unit, so nothing carries
                // over from the Celsius load to the Fahrenheit one.
                for (int f = 0; f < 2; ++f) {
                    CQELGestioneTestDRK t;
                    std::vector<ChannelSetup> channels;
                    if (ambient != 0)
                        channels.push_back({"amb", ambient, 1, 2, ambientRaw, {}});
                    channels.push_back({"temp", type, 1, 2, raw, {}});
                    Build(t, channels, static_cast<int>(channels.size()), 100 * static_cast<std::uint32_t>(raw.size()),
                          flags[f]);
                    // The measured channel is last, at index 0 or 1 depending on whether an
                    // ambient channel precedes it.
                    const int channel = static_cast<int>(channels.size()) - 1;
                    std::strcpy(t.m_descMisure[static_cast<std::size_t>(channel)].unit, unit);
                    t.CreateSensorManager(nullptr);
                    t.LoadChannelSamples(channel, nullptr, 0);
                    shown[f] = t.m_floatSamples[static_cast<std::size_t>(channel)];
                }
                ASSERT_EQ(shown[0].size(), raw.size());
                ASSERT_EQ(shown[1].size(), raw.size());
                for (std::size_t i = 0; i < raw.size(); ++i) {
                    // The 32 must enter a sum only once. For 100 and 20 degrees Celsius the total
                    // of 120 is 248 Fahrenheit, whereas adding 212 and 68 would give 280.
                    const double fahrenheit = shown[0][i] * 9.0 / 5.0 + 32.0;
                    // The tolerance grows with the value because float precision is relative, and
                    // it does not drop below 1e-5 near zero.
                    EXPECT_NEAR(shown[1][i], fahrenheit, 1e-5 * std::max(1.0, std::fabs(fahrenheit)))
                        << "type " << type << ", ambient " << ambient << ", unit code " << (*unit != 0) << ", raw "
                        << raw[i];
                }
                if (type == 5 && ambient == 0) {
                    // The last sample is the raw 800 appended above; 239.99 x 9 / 5 + 32 = 463.98.
                    EXPECT_NEAR(shown[0].back(), 239.99, 0.005);
                    EXPECT_NEAR(shown[1].back(), 463.98, 0.01);
                }
            }
}

// ---------------------------------------------------------------- distance

TEST(IntegrateDistance, ConstantSpeedGivesEvenSteps)
{
    struct Case {
        const unsigned char* flags;
        float speed;
        float step;
    };
    // Both cases are 10 m/s: 36 km/h gives 1 m per 100 ms, and 22.369 mph gives 3.2808 ft. The
    // distance unit therefore follows the unit flags.
    for (const Case c : {Case{kMetric, 36.0f, 1.0f}, Case{kImperial, 22.369f, 3.2808f}}) {
        CQELGestioneTestDRK t;
        Build(t, {{"speed", 1, 3, 5, {}, std::vector<float>(1000, c.speed)}}, 0, 10000, c.flags);
        t.m_descProva.distanceChannel = 0;
        ASSERT_EQ(t.IntegrateDistance(), 1);
        // The table holds one value per 100 ms plus two: 10000 / 100 + 2 = 102.
        ASSERT_EQ(t.m_distanceCount, 102u);
        ASSERT_EQ(t.m_distance.size(), 102u);
        EXPECT_FLOAT_EQ(t.m_distance[0], 0.0f);
        // The tolerance widens with the index because rounding errors add up over the sum. The
        // final values are left to the next loop, which only asks that they keep rising.
        for (std::size_t i = 1; i < 100; ++i)
            ASSERT_NEAR(t.m_distance[i], c.step * static_cast<float>(i), 2e-3f * static_cast<float>(i)) << i;
        for (std::size_t i = 1; i < t.m_distance.size(); ++i)
            ASSERT_GT(t.m_distance[i], t.m_distance[i - 1]) << i;
    }
}

TEST(IntegrateDistance, StandingStillStillRises)
{
    CQELGestioneTestDRK t;
    Build(t, {{"speed", 1, 3, 2, {}, std::vector<float>(50, 0.0f)}}, 0, 5000, kMetric);
    t.m_descProva.distanceChannel = 0;
    ASSERT_EQ(t.IntegrateDistance(), 1);
    // At speed 0 each step still adds 0.0001, so the table stays strictly increasing and no two
    // times share a distance.
    for (std::size_t i = 1; i < 50; ++i)
        ASSERT_NEAR(t.m_distance[i] - t.m_distance[i - 1], 0.0001f, 1e-6f) << i;
}

TEST(IntegrateDistance, ReferenceShorterThanTheTestHoldsItsLastSample)
{
    // 100 Hz channel with one second of samples in a ten-second test: the
    // integration must not read past the samples.
    CQELGestioneTestDRK t;
    Build(t, {{"speed", 1, 3, 5, {}, std::vector<float>(100, 36.0f)}}, 0, 10000, kMetric);
    t.m_descProva.distanceChannel = 0;
    ASSERT_EQ(t.IntegrateDistance(), 1);
    // Index 50 is 5 s into the test, well past the one second of samples. Holding the last 36 km/h
    // gives 50 steps of 1 m.
    EXPECT_NEAR(t.m_distance[50], 50.0f, 0.1f);
}

// Below 10 Hz the reference is read every 100 ms from the start of lap 0;
// a 2 Hz channel of 36 then 72 km/h adds 1 m, then 2 m per 100 ms, and one
// that ends before the test holds its last sample.
TEST(IntegrateDistance, SlowReferenceIsReadEvery100msFromTheFirstLap)
{
    struct Case {
        std::uint32_t lapStart;
        float firstSteps;  // metres per 100 ms while sample 0 is read
    };
    // At 2 Hz a sample lasts 500 ms. A lap starting at 0 reads sample 0 for five steps, while one
    // starting at 500 begins on sample 1 and moves 2 m from the first step.
    for (const Case c : {Case{0, 1.0f}, Case{500, 2.0f}}) {
        CQELGestioneTestDRK t;
        Build(t, {{"speed", 1, 3, 1, {}, {36.0f, 72.0f}}}, 0, 2000, kMetric);
        t.m_datiGiro[0].startMs = c.lapStart;
        // The lap is shortened by its start so that it still ends with the test at 2000 ms.
        t.m_datiGiro[0].lapTimeMs = 2000 - c.lapStart;
        t.m_descProva.distanceChannel = 0;
        ASSERT_EQ(t.IntegrateDistance(), 1);
        ASSERT_EQ(t.m_distance.size(), 22u);
        float expected = 0.0f;
        for (std::size_t i = 1; i <= 20; ++i) {
            // After 20 steps the sum is 5 x 1 + 15 x 2 = 35 m for the lap starting at 0 and 20 x 2
            // = 40 m for the other.
            expected += (i <= 5) ? c.firstSteps : 2.0f;
            ASSERT_NEAR(t.m_distance[i], expected, 1e-3f) << "lap start " << c.lapStart << " value " << i;
        }
        EXPECT_NEAR(t.m_distance[21], expected, 1e-4f);  // the tail rises from here by 0.001 a value
    }
}

TEST(SetDistanceReference, KeepsCurrentAndRefusesNonSpeedChannels)
{
    CQELGestioneTestDRK t;
    Build(t, {{"temp", 45, 1, 2, {}, std::vector<float>(10, 1.0f)}, {"speed", 1, 3, 2, {}, std::vector<float>(10, 36.0f)}},
          0, 1000, kMetric);
    // Channel 0 is of kind 1, not the speed kind 3, so it is refused and the reference stays
    // unset.
    EXPECT_EQ(t.SetDistanceReference(0), 0);
    EXPECT_EQ(+t.m_descProva.distanceChannel, -1);
    EXPECT_EQ(t.SetDistanceReference(1), 1);
    EXPECT_EQ(+t.m_descProva.distanceChannel, 1);
    EXPECT_GT(t.m_distanceCount, 0u);
    // Emptying the table makes a rebuild detectable: choosing the current reference again reports
    // success but must leave the count at 0.
    t.FreeDistance();
    EXPECT_EQ(t.SetDistanceReference(1), 1);  // the current one: no rebuild
    EXPECT_EQ(t.m_distanceCount, 0u);
    // 0x10001 reduces to 1, the current reference, so it is accepted as well.
    EXPECT_EQ(t.SetDistanceReference(0x10000 + 1), 1);  // only the low 16 bits count
    EXPECT_EQ(t.SetDistanceReference(5), 0);
}

// ---------------------------------------------------------------- channel table

tagMATH_CHANNEL Definition(const char* name, std::int16_t frequency)
{
    // The definition's frequency is a rate code rather than a value in hertz: 5 stands for 100 Hz,
    // or one sample every 10 ms.
    tagMATH_CHANNEL def;
    std::strcpy(def.name, name);
    std::strcpy(def.unit, "u");
    def.insert = 1;
    def.frequency = frequency;
    def.filter = 2;
    def.category = 3;
    std::strcpy(def.formula, "[a]*2");
    return def;
}

TEST(AddMathChannel, GrowsEveryTableAndKeepsCountsAndLengthConsistent)
{
    CQELGestioneTestDRK t;
    Build(t, {{"a", kPlainType, 0, 2, std::vector<std::uint16_t>(20, 3), {}}}, 1, 2000, kMetric);
    // Recognisable samples and a marked processing word in channel 0 let the test see whether
    // growing the tables preserves the existing entries.
    t.m_floatSamples[0].assign(20, 3.0f);
    t.m_measureProc[0].parameterWord = 42;
    const std::uint32_t floatBytes = t.m_descProva.floatBytes;
    ASSERT_EQ(t.AddMathChannel(Definition("m", 5), 1, 4), 1);
    EXPECT_EQ(+t.m_descProva.channelCount, 2);
    EXPECT_EQ(+t.m_descProva.mathCount, 1);
    ASSERT_EQ(+t.m_descMisure.size(), 2u);
    ASSERT_EQ(t.m_measureState.size(), 2u);
    // The new channel's processing record is constructed, the others kept.
    ASSERT_EQ(t.m_measureProc.size(), 2u);
    EXPECT_EQ(t.m_measureProc[0].parameterWord, 42);
    EXPECT_EQ(t.m_measureProc[1].parameterWord, 0);
    EXPECT_FLOAT_EQ(t.m_measureProc[1].parameterValue, 100.0f);
    EXPECT_FLOAT_EQ(t.m_measureProc[1].parameterValues[0], 20.0f);
    ASSERT_EQ(t.m_floatSamples.size(), 2u);
    const DESCMISURE& d = t.m_descMisure[1];
    EXPECT_EQ(+d.sampleCount, 200u);  // 2000 ms at 10 ms
    EXPECT_EQ(+d.sensorType, 71);
    EXPECT_EQ(+d.kind, 3);
    EXPECT_EQ(+d.origin, 2u);
    EXPECT_EQ(+d.dragComputation, 4);
    EXPECT_EQ(+d.mathMarker, 1u);
    EXPECT_EQ(+d.byte661, 255);
    EXPECT_EQ(t.m_measureState[1].periodMs, 10);
    // The new samples start at zero; adding the channel does not evaluate its formula.
    EXPECT_EQ(t.m_floatSamples[1], std::vector<float>(200, 0.0f));
    EXPECT_EQ(t.m_floatSamples[0], std::vector<float>(20, 3.0f));
    // 200 new samples of 4 bytes each add 800.
    EXPECT_EQ(+t.m_descProva.floatBytes, floatBytes + 800);
    // The stored file length has to be updated together with the channel table, or it would
    // disagree with the size computed from the counts.
    EXPECT_EQ(static_cast<int>(t.m_descProva.fileLength), t.GetExpectedFileSize());
    EXPECT_EQ(t.IsModified(), 1);
}

TEST(AddMathChannel, RefusedWithoutRawSamples)
{
    CQELGestioneTestDRK t;
    Build(t, {{"a", kPlainType, 0, 2, {}, std::vector<float>(20, 3.0f)}}, 0, 2000, kMetric);
    // Without raw bytes the call returns 0 and must leave both the count and the descriptor table
    // as they were.
    t.m_descProva.rawBytes = 0;
    EXPECT_EQ(t.AddMathChannel(Definition("m", 2), 0, 0), 0);
    EXPECT_EQ(+t.m_descProva.channelCount, 1);
    EXPECT_EQ(+t.m_descMisure.size(), 1u);
}

TEST(DeleteChannel, FollowingChannelsKeepTheirSamplesAndTheReferenceFollows)
{
    CQELGestioneTestDRK t;
    Build(t,
          {{"a", kPlainType, 0, 2, std::vector<std::uint16_t>(10, 1), {}},
           {"m1", 71, 0, 2, {}, std::vector<float>(10, 2.0f)},
           {"m2", 71, 3, 2, {}, std::vector<float>(10, 3.0f)}},
          1, 1000, kMetric);
    // The reference is m2, behind the channel to be deleted. Removing index 1 shifts m2 from 2 to
    // 1, and the stored reference must shift with it to keep naming the same channel.
    t.m_descProva.distanceChannel = 2;
    // Index 3 is one past the end and gives -1. Here 0 means success, unlike AddMathChannel, which
    // returns 1.
    EXPECT_EQ(t.DeleteChannel(3), -1);
    EXPECT_EQ(t.DeleteChannel(1), 0);
    EXPECT_EQ(+t.m_descProva.channelCount, 2);
    EXPECT_EQ(+t.m_descProva.mathCount, 1);
    EXPECT_STREQ(t.m_descMisure[1].name, "m2");
    EXPECT_EQ(t.m_floatSamples[1], std::vector<float>(10, 3.0f));
    EXPECT_EQ(+t.m_descProva.distanceChannel, 1);
    EXPECT_EQ(static_cast<int>(t.m_descProva.fileLength), t.GetExpectedFileSize());
}

TEST(ReplaceMathChannel, MatchesNamesIgnoringCaseAndObeysCorrect)
{
    CQELGestioneTestDRK t;
    Build(t, {{"a", kPlainType, 0, 2, std::vector<std::uint16_t>(10, 1), {}}, {"Power", 71, 0, 2, {}, std::vector<float>(10, 2.0f)}},
          1, 1000, kMetric);
    tagMATH_CHANNEL def = Definition("POWER", 2);
    // Both outputs start with values the refused call must overwrite: index becomes -1 and done
    // becomes 0.
    std::int16_t index = 0;
    int done = 5;
    // With correct at 0 an existing name is left alone. The call still returns 0, so a caller has
    // to look at done to learn whether anything was replaced.
    def.correct = 0;
    EXPECT_EQ(t.ReplaceMathChannel(def, &index, &done), 0);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(+t.m_descProva.channelCount, 2);
    EXPECT_STREQ(t.m_descMisure[1].name, "Power");

    // Now the entry is replaced in place: the count stays 2 and the name takes the spelling of the
    // new definition.
    def.correct = 1;
    EXPECT_EQ(t.ReplaceMathChannel(def, &index, &done), 0);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(+t.m_descProva.channelCount, 2);
    EXPECT_STREQ(t.m_descMisure[1].name, "POWER");

    // A definition not marked for insertion is rejected with -1.
    def.insert = 0;
    EXPECT_EQ(t.ReplaceMathChannel(def, &index, &done), -1);
}

TEST(RemoveMathChannels, ReferenceMovesToFirstLoggedSpeedChannel)
{
    struct Case {
        std::int16_t loggedKind;
        std::int16_t expected;
    };
    for (const Case c : {Case{3, 1}, Case{0, -1}}) {
        CQELGestioneTestDRK t;
        Build(t,
              {{"t", 45, 1, 2, std::vector<std::uint16_t>(10, 1), {}},
               {"s", kPlainType, c.loggedKind, 2, std::vector<std::uint16_t>(10, 1), {}},
               {"m", 71, 3, 2, {}, std::vector<float>(10, 2.0f)}},
              2, 1000, kMetric);
        // The reference points at the math channel about to go, so it must move to the logged
        // channel of kind 3 at index 1, or to -1 when there is none.
        t.m_descProva.distanceChannel = 2;
        EXPECT_EQ(t.RemoveMathChannels(), 0);
        EXPECT_EQ(+t.m_descProva.channelCount, 2);
        EXPECT_EQ(+t.m_descProva.mathCount, 0);
        // With only logged channels left, each sample takes 4 bytes as a float against 2 as raw:
        // 80 against 40 here.
        EXPECT_EQ(+t.m_descProva.floatBytes, 2 * t.m_descProva.rawBytes);
        EXPECT_EQ(+t.m_descProva.distanceChannel, c.expected);
        EXPECT_EQ(static_cast<int>(t.m_descProva.fileLength), t.GetExpectedFileSize());
        EXPECT_EQ(t.IsModified(), 1);
    }
}

TEST(ModifyChannel, NewRateResizesTheChannelAndKeepsTheByteCount)
{
    CQELGestioneTestDRK t;
    Build(t, {{"a", kPlainType, 0, 2, std::vector<std::uint16_t>(10, 1), {}}, {"m", 71, 0, 2, {}, std::vector<float>(10, 2.0f)}},
          1, 1000, kMetric);
    const std::uint32_t floatBytes = t.m_descProva.floatBytes;
    // Going from rate code 2 to 5 raises the channel from 10 to 100 samples over 1000 ms, so the
    // byte count grows by 4 x 90 = 360.
    tagMATH_CHANNEL def = Definition("m", 5);
    EXPECT_EQ(t.ModifyChannel(&def, 1), 1);
    EXPECT_EQ(+t.m_descMisure[1].sampleCount, 100u);
    EXPECT_EQ(t.m_floatSamples[1].size(), 100u);
    EXPECT_EQ(+t.m_descProva.floatBytes, floatBytes + 4 * 90);
    EXPECT_EQ(t.m_floatSamples[0], std::vector<float>(10, 1.0f));  // refilled from its raw samples
}

}  // namespace
