// Lap, run and sample queries on tests built directly in memory.
#include <gtest/gtest.h>

#include <vector>

#include "_common_code/gestione_drk/qelgestionefiledrk.h"

namespace {

// Lap times in milliseconds on the same clock as the samples: a sample's index is its time divided
// by the channel period, so a lap may start or end beyond the samples.
struct LapSetup {
    std::uint32_t start;
    std::uint32_t length;
    std::uint32_t second = 0;
};

// One channel with the given samples and period, and the given laps.
void Build(CQELGestioneTestDRK& t, const std::vector<float>& samples, std::int16_t rateCode,
           const std::vector<LapSetup>& laps)
{
    t.m_descProva.version = 600;
    t.m_descProva.channelCount = 1;
    // No logged channel and one math channel, so channel 0 takes its values from m_floatSamples.
    t.m_descProva.loggedCount = 0;
    t.m_descProva.mathCount = 1;
    // Tests that need distances fill m_distance and m_distanceCount themselves, and must keep the
    // two in step.
    t.m_descProva.distanceChannel = -1;
    t.m_descProva.lapCount = static_cast<std::int16_t>(laps.size());
    t.m_descMisure.assign(1, DESCMISURE{});
    t.m_descMisure[0].rateCode = rateCode;
    t.m_descMisure[0].sampleCount = static_cast<std::uint32_t>(samples.size());
    t.m_measureState.assign(1, tagMEASURE_STATE{});
    // Period and rate are derived from the same code as the descriptor's, so time-to-index
    // conversions agree; code 2 gives 100 ms.
    t.m_measureState[0].periodMs = static_cast<std::int16_t>(DrkPeriodMs(rateCode));
    t.m_measureState[0].rateHz = static_cast<std::int16_t>(DrkRateHz(rateCode));
    t.m_floatSamples.assign(1, samples);
    t.m_datiGiro.assign(laps.size(), DATIGIRO{});
    t.m_datiGiro2.assign(laps.size(), DATIGIRO2{});
    for (std::size_t i = 0; i < laps.size(); ++i) {
        t.m_datiGiro[i].startMs = laps[i].start;
        t.m_datiGiro[i].lapTimeMs = laps[i].length;
        t.m_datiGiro[i].secondTimeMs = laps[i].second;
        t.m_datiGiro[i].enabled = 1;
    }
    // Without this flag FindRun returns -1 whatever the run table holds.
    t.m_loaded = 1;
}

// Sample i is step * i, so a value read back shows where it came from: with step 10 at 100 ms,
// 112.5 can only be time 1125 ms.
std::vector<float> Ramp(std::size_t n, float step)
{
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = step * static_cast<float>(i);
    return v;
}

// Samples 0, 10, 20, ... every 100 ms; one lap from 1000 ms for 500 ms.
TEST(GetValueAt, InterpolatesInsideALapReadsItsEndAndNothingPastIt)
{
    CQELGestioneTestDRK t;
    Build(t, Ramp(20, 10.0f), 2, {{1000, 500}});
    struct Case {
        std::uint32_t offset;
        float expected;
    };
    // Offsets count from the lap start: 125 is time 1125 ms, a quarter of the way from 110 to 120.
    // The lap end itself (500) is still read, but 501 gives 0 although samples go on to 1900 ms.
    for (const Case c : {Case{0, 100.0f}, Case{50, 105.0f}, Case{125, 112.5f}, Case{500, 150.0f}, Case{501, 0.0f}})
        EXPECT_FLOAT_EQ(t.GetValueAt(0, 0, c.offset, 0), c.expected) << "offset " << c.offset;
}

TEST(GetValueAt, AtOrPastTheLastSampleGivesTheLastSample)
{
    // 5 samples: 0 10 20 30 40 at 0..400 ms; the lap runs on to 1000 ms.
    CQELGestioneTestDRK t;
    Build(t, Ramp(5, 10.0f), 2, {{0, 1000}});
    EXPECT_FLOAT_EQ(t.GetValueAt(0, 0, 350, 0), 35.0f);  // inside the last segment
    for (std::uint32_t offset : {400u, 450u, 500u, 550u, 1000u})
        EXPECT_FLOAT_EQ(t.GetValueAt(0, 0, offset, 0), 40.0f) << "offset " << offset;
}

TEST(GetValueAt, ChannelsOfFewerThanTwoSamplesDoNotWrap)
{
    CQELGestioneTestDRK t;
    // The sample count is unsigned, so an index worked out as count minus 2 would wrap for one or
    // no sample; a single sample is returned at any offset inside the lap.
    Build(t, {7.0f}, 2, {{0, 1000}});
    EXPECT_FLOAT_EQ(t.GetValueAt(0, 0, 0, 0), 7.0f);
    EXPECT_FLOAT_EQ(t.GetValueAt(0, 0, 900, 0), 7.0f);
    // The vector and the descriptor's count are emptied together, as the two must agree.
    t.m_floatSamples[0].clear();
    t.m_descMisure[0].sampleCount = 0;
    EXPECT_FLOAT_EQ(t.GetValueAt(0, 0, 100, 0), 0.0f);
}

TEST(GetValueAt, DistanceKindReadsTheDistanceArrayEvery100ms)
{
    CQELGestioneTestDRK t;
    Build(t, Ramp(50, 1.0f), 5, {{200, 1000}});
    t.m_distance = Ramp(30, 2.0f);
    t.m_distanceCount = 30;
    EXPECT_FLOAT_EQ(t.GetValueAt(0, 0, 150, 11), 7.0f);  // 350 ms: between 6 and 8
}

TEST(GetSamplePointer, SumsTheTruncatedQuotientsAndStaysInsideTheData)
{
    CQELGestioneTestDRK t;
    Build(t, Ramp(10, 1.0f), 2, {{150, 5000}});
    const float* p = t.GetSamplePointer(0, 0, 150, 0);
    ASSERT_NE(p, nullptr);
    // 150/100 + 150/100 = 1 + 1 = 2, whereas dividing the summed 300 ms would give index 3.
    EXPECT_EQ(p, t.m_floatSamples[0].data() + 2);
    // Index 1 + 20 = 21 is past the ten samples, though the offset is well inside the 5000 ms lap;
    // an unknown channel or lap gives null as well.
    EXPECT_EQ(t.GetSamplePointer(0, 0, 2000, 0), nullptr);
    EXPECT_EQ(t.GetSamplePointer(1, 0, 0, 0), nullptr);
    EXPECT_EQ(t.GetSamplePointer(0, 1, 0, 0), nullptr);
}

TEST(ResampleChannel, CopiesAtItsOwnPeriodAndZeroFillsBeyondTheResampledLength)
{
    CQELGestioneTestDRK t;
    Build(t, Ramp(5, 10.0f), 2, {{0, 500}});  // 0 10 20 30 40 at 100 ms

    // Filled with -1 so that a zero in the result proves the element was written.
    std::vector<float> same(8, -1.0f);
    t.ResampleChannel(0, 100, same.data(), static_cast<unsigned>(same.size()));
    EXPECT_EQ(same, (std::vector<float>{0, 10, 20, 30, 40, 0, 0, 0}));

    // 50 ms: m = 5 * 100 / 50 = 10 values, the rest of the 14 stay 0; the
    // last two run on along the last segment.
    std::vector<float> fine(14, -1.0f);
    t.ResampleChannel(0, 50, fine.data(), static_cast<unsigned>(fine.size()));
    // The value at 450 ms is 40 + 10/2 = 45: resampling extends the last segment, while GetValueAt
    // holds the last sample.
    const std::vector<float> expected = {0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 0, 0, 0, 0};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_FLOAT_EQ(fine[i], expected[i]) << i;

    std::vector<float> none(4, -1.0f);
    // Channel 3 does not exist, yet the buffer is still zeroed in full.
    t.ResampleChannel(3, 50, none.data(), 4);
    EXPECT_EQ(none, std::vector<float>(4, 0.0f));
}

TEST(FormatLapTime, MinutesAndHoursForms)
{
    CQELGestioneTestDRK t;
    // 83456 ms is 1 min 23 s 456 ms, and 3723004 ms is 1 h 2 min 3 s 4 ms. The hours group appears
    // only in the second, while minutes are kept even at 00.
    Build(t, Ramp(5, 1.0f), 2, {{0, 83456, 83456}, {0, 3723004, 3723004}, {0, 999, 999}});
    EXPECT_EQ(t.FormatLapTime(0), "01.23.456");
    EXPECT_EQ(t.FormatLapTime(1), "01.02.03.004");
    EXPECT_EQ(t.FormatLapTime(2), "00.00.999");
}

TEST(FindRun, MatchesUnsignedRunNumbersOnlyWhenLoaded)
{
    CQELGestioneTestDRK t;
    Build(t, Ramp(5, 1.0f), 2, {{0, 500}});
    t.m_runInfo.resize(2);
    t.m_runInfo[0].NUMERO_RUN = 3;
    // 40000 does not fit a signed 16-bit integer (it would become -25536), so the comparison must
    // not pass through one.
    t.m_runInfo[1].NUMERO_RUN = 40000;
    t.m_descProva2.runCount = 2;
    int index = -5;
    EXPECT_EQ(t.FindRun(40000, &index), 1);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(t.FindRun(7, &index), -1);
    t.m_loaded = 0;
    // Reset to a marker value, to show that the early return leaves the caller's index untouched.
    index = -5;
    EXPECT_EQ(t.FindRun(3, &index), -1);
    EXPECT_EQ(index, -5);
}

// Distance array rising 1 per 100 ms (one unit per 100 ms from the start).
class DistanceQueries : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Lap 0 covers 1000 to 3000 ms and lap 1 3000 to 5000 ms, so their absolute distances
        // start at 10 and 30.
        Build(t, Ramp(100, 1.0f), 2, {{1000, 2000, 4000}, {3000, 2000, 2000}});
        t.m_distance = Ramp(60, 1.0f);
        t.m_distanceCount = 60;
    }
    CQELGestioneTestDRK t;
};

TEST_F(DistanceQueries, TimeAtDistanceAndBack)
{
    // Distances are relative to the lap start: 2.5 means 12.5 absolute, reached at 1250 ms, which
    // is 250 ms into the lap.
    EXPECT_EQ(t.GetLapTimeAtDistance(2.5f, 0), 250u);
    EXPECT_EQ(t.GetLapTimeAtDistance(0.0f, 0), 0u);
    EXPECT_FLOAT_EQ(t.GetLapDistanceAtTime(250, 0), 2.5f);
    // The lap comes first here, but last in GetLapDistanceAtTime; both parameters are numbers, so
    // a swap would still compile.
    EXPECT_FLOAT_EQ(t.GetDistanceInLap(1, 500), 5.0f);
    EXPECT_FLOAT_EQ(t.GetDistanceAtLapStart(1), 30.0f);
    EXPECT_FLOAT_EQ(t.GetLapDistance(0), 20.0f);
    EXPECT_EQ(t.GetLapDistanceCount(0), 20u);
    EXPECT_FLOAT_EQ(t.GetSecondTimeAtDistance(2.5f, 0, 100.0f), 500.0f);  // second time twice the lap time
}

TEST_F(DistanceQueries, DistanceBeforeTheLapStartDoesNotWrap)
{
    // -5 is absolute distance 5, reached at 500 ms, before the lap's 1000 ms; the unsigned
    // difference would wrap, so 0 is expected.
    EXPECT_EQ(t.GetLapTimeAtDistance(-5.0f, 0), 0u);
}

TEST_F(DistanceQueries, FlatDistanceDoesNotDivideByZero)
{
    // Never reached: the walk ends at the lap's last 100 ms step, whose two
    // distances are equal; the time is that step's start.
    t.m_distance.assign(60, 4.0f);
    EXPECT_EQ(t.GetLapTimeAtDistance(3.0f, 0), 1900u);
}

// A lap that runs past the samples and past the distance array: every read is
// held inside the data (the sanitizer build catches any read beyond it).
TEST(LapPastTheData, ReadsStayInsideTheArrays)
{
    CQELGestioneTestDRK t;
    Build(t, Ramp(20, 1.0f), 2, {{0, 1000}, {5000, 3000}});  // samples up to 1900 ms
    t.m_distance = Ramp(30, 1.0f);                            // distance up to 2900 ms
    t.m_distanceCount = 30;
    // Value reads hold the last element, 19 or 29, when the lap starts past the data.
    EXPECT_FLOAT_EQ(t.GetValueAt(0, 1, 0, 0), 19.0f);
    EXPECT_FLOAT_EQ(t.GetValueAt(0, 1, 3000, 11), 29.0f);
    // Start and end are both held at 29, so their difference is 0.
    EXPECT_FLOAT_EQ(t.GetLapDistance(1), 0.0f);
    EXPECT_FLOAT_EQ(t.GetDistanceInLap(1, 2500), 0.0f);
    EXPECT_FLOAT_EQ(t.GetDistanceAtLapStart(1), 29.0f);
    EXPECT_FLOAT_EQ(t.GetLapDistanceAtTime(2500, 1), 0.0f);
    EXPECT_LE(t.GetLapTimeAtDistance(5.0f, 1), 4000u);
    // Unlike GetValueAt, this gives 0 rather than the last sample, and the pointer queries give
    // null.
    EXPECT_FLOAT_EQ(t.GetScaledSample(0, 1, 0, 0), 0.0f);
    EXPECT_EQ(t.GetSamplePointer(0, 1, 0, 0), nullptr);
    EXPECT_EQ(t.GetDistancePointer(1, 0), nullptr);
    // The count comes from the lap time, 3000/100, not from the stored samples, so it is no bound
    // for reading them.
    EXPECT_EQ(t.GetLapSampleCount(0, 1), 30u);
}

TEST(GetValueAt, KindSixReadsTheSameBufferAsItsSamplePointer)
{
    CQELGestioneTestDRK t;
    Build(t, Ramp(20, 1.0f), 2, {{100, 1000}});
    t.m_sampleKindArrays[1].values = Ramp(20, 5.0f);
    t.m_sampleKindArrays[1].periodMs = 100;
    // Opposite sign to array 1, so reading the wrong buffer for kind 6 would show at once.
    t.m_sampleKindArrays[0].values = Ramp(20, -1.0f);
    t.m_sampleKindArrays[0].periodMs = 100;
    const float* p = t.GetSamplePointer(0, 0, 200, 6);
    ASSERT_EQ(p, t.m_sampleKindArrays[1].values.data() + 3);
    EXPECT_FLOAT_EQ(t.GetValueAt(0, 0, 200, 6), *p);
    EXPECT_FLOAT_EQ(t.GetValueAt(0, 0, 250, 6), 17.5f);
}

TEST_F(DistanceQueries, WindowFollowsTheFirstComparedLap)
{
    t.m_lapCompare[0].inUse = 1;
    t.m_lapCompare[0].lap = 1;
    // A negative distance is held at 0, in both the returned time and the stored field.
    EXPECT_EQ(t.SetWindowStartDistance(-3.0f), 0u);
    EXPECT_FLOAT_EQ(t.m_windowStartDistance, 0.0f);
    EXPECT_EQ(t.SetWindowEndDistance(7.0f), 700u);
    EXPECT_EQ(t.SetWindowStartTime(300), 1);
    EXPECT_FLOAT_EQ(t.m_windowStartDistance, 3.0f);
    t.m_datiGiro[0].compared = 1;
    t.m_datiGiro[1].compared = 1;
    // The window end at distance 7 is reached after 700 ms in either compared lap, so the minimum
    // is 700.
    EXPECT_EQ(t.GetMinWindowEndTime(), 700u);
    t.FreeDistance();
    // Without distances the call returns 0, but the end time is still stored.
    EXPECT_EQ(t.SetWindowEndTime(100), 0);
    EXPECT_EQ(t.m_windowEndMs, 100u);
}

TEST(IsLapTypeCounted, ListedTypesAreNotCountedAndNoLapsIsSafe)
{
    CQELGestioneTestDRK t;
    Build(t, Ramp(5, 1.0f), 2, {{0, 100}, {100, 100}});
    t.m_datiGiro[0].lapType = 1;
    t.m_datiGiro[1].lapType = 131;
    EXPECT_EQ(t.IsLapTypeCounted(0), 1);
    EXPECT_EQ(t.IsLapTypeCounted(1), 0);
    EXPECT_EQ(t.IsLapTypeCounted(2), 1);  // reduced modulo the lap count
    // With no laps the modulo would divide by zero, so 0 must be returned before it.
    t.m_descProva.lapCount = 0;
    t.m_datiGiro.clear();
    EXPECT_EQ(t.IsLapTypeCounted(0), 0);
}

TEST(RunLaps, CountAndPosition)
{
    CQELGestioneTestDRK t;
    Build(t, Ramp(5, 1.0f), 2, {{0, 100}, {100, 100}, {200, 100}, {300, 100}});
    const std::uint16_t runs[] = {1, 1, 2, 2};
    for (std::size_t i = 0; i < 4; ++i)
        t.m_datiGiro[i].runNumber = runs[i];
    int count = 0, position = -1;
    EXPECT_EQ(t.CountLapsOfRun(2, &count), 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(t.CountLapsOfRun(9, &count), -1);
    EXPECT_EQ(t.GetLapPositionInRun(2, 3, &position), 1);
    // Positions count from 0 within the run: lap 3 is the second lap of run 2. Asking for it in
    // run 1 fails.
    EXPECT_EQ(position, 1);
    EXPECT_EQ(t.GetLapPositionInRun(1, 3, &position), -1);
}

}  // namespace
