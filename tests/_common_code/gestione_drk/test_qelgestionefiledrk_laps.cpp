// Lap selection and editing on tests built directly in memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "_common_code/gestione_drk/qelgestionefiledrk.h"
#include "platform/text_codec.h"
#include "tests/_common_code/gestione_drk/unit_flags.h"
#include "tests/platform/temp_folder.h"

namespace {

// A loaded version-600 test of `laps` laps of 1000 ms each (numbered 1..n in
// run 1), with one speed channel at 10 Hz holding a constant speed.
void Build(CQELGestioneTestDRK& t, int laps, float speed = 36.0f)
{
    // Every size below follows from this duration, so the header, channel and lap tables agree.
    // Four laps give 4000 ms, 40 samples at one per 100 ms and 160 bytes of floats.
    const std::uint32_t duration = static_cast<std::uint32_t>(laps) * 1000;
    t.m_descProva.signature = DRK_SIGNATURE;
    t.m_descProva.version = 600;
    t.m_descProva.durationMs = duration;
    t.m_descProva.channelCount = 1;
    t.m_descProva.loggedCount = 0;
    t.m_descProva.mathCount = 1;
    t.m_descProva.lapCount = static_cast<std::int16_t>(laps);
    t.m_descProva.distanceChannel = 0;
    t.m_descMisure.assign(1, DESCMISURE{});
    t.m_descMisure[0].sensorType = 1;
    t.m_descMisure[0].kind = 3;
    // Rate code 2 has to go with the 100 ms period and 10 Hz set in the measure state below, since
    // the sample counts assume that rate.
    t.m_descMisure[0].rateCode = 2;
    t.m_descMisure[0].sampleCount = duration / 100;
    t.m_descMisure2.assign(1, DESCMISURE2{});
    t.m_measureState.assign(1, tagMEASURE_STATE{});
    t.m_measureState[0].periodMs = 100;
    t.m_measureState[0].rateHz = 10;
    // At the default 36 km/h, or 10 m/s, each 100 ms sample stands for one metre, which keeps the
    // distance tests easy to work out by hand.
    t.m_floatSamples.assign(1, std::vector<float>(duration / 100, speed));
    t.m_descProva.floatBytes = 4 * (duration / 100);
    t.m_datiGiro.assign(static_cast<std::size_t>(laps), DATIGIRO{});
    t.m_datiGiro2.assign(static_cast<std::size_t>(laps), DATIGIRO2{});
    for (int i = 0; i < laps; ++i) {
        DATIGIRO& g = t.m_datiGiro[static_cast<std::size_t>(i)];
        // Laps lie end to end: lap i starts where lap i - 1 stops, and the last one ends with the
        // test.
        g.startMs = static_cast<std::uint32_t>(i) * 1000;
        g.lapTimeMs = 1000;
        g.secondTimeMs = 1000;
        g.lapNumber = static_cast<std::int16_t>(i + 1);
        g.runNumber = 1;
        g.enabled = 1;
        g.lapType = 1;
    }
    t.m_unitFlags = kMetric;
    // Marks the test as loaded without any file being opened, so the tests can call the lap
    // methods directly.
    t.m_loaded = 1;
}

// ---------------------------------------------------------------- compare and enable

TEST(SetLapCompared, RefusedOnceEightLapsAreFlaggedEvenForAFlaggedLap)
{
    CQELGestioneTestDRK t;
    Build(t, 10);
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(t.SetLapCompared(i, 1), 1) << i;
    EXPECT_EQ(t.SetLapCompared(8, 1), 0);
    // The limit looks at how many laps are flagged, not at whether the call would change anything:
    // lap 3 is already among the eight and is still refused.
    EXPECT_EQ(t.SetLapCompared(3, 1), 0);
    // Clearing a flag is allowed at the limit and brings the count from eight to seven, which is
    // why lap 8 gets in on the next call.
    EXPECT_EQ(t.SetLapCompared(3, 0), 1);
    EXPECT_EQ(t.SetLapCompared(8, 1), 1);
    t.m_datiGiro[9].enabled = 0;
    // Clearing succeeds on a disabled lap too, while an index outside the ten laps returns 0 even
    // for clearing.
    EXPECT_EQ(t.SetLapCompared(9, 0), 1);
    EXPECT_EQ(t.SetLapCompared(20, 0), 0);
}

TEST(SetLapEnabled, DisablingTheOnlyEnabledLapIsRefused)
{
    CQELGestioneTestDRK t;
    Build(t, 3);
    EXPECT_EQ(t.SetLapEnabled(0, 0), 1);
    EXPECT_EQ(t.SetLapEnabled(1, 0), 1);
    EXPECT_EQ(t.SetLapEnabled(2, 0), 0);
    // Starts at a value the getter is not expected to give, so the 1 below shows that the call
    // wrote it and that the refused disabling left lap 2 enabled.
    int flag = -1;
    EXPECT_EQ(t.GetLapEnabled(2, &flag), 1);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(t.GetComparedLap(0), 2);  // the rebuild ran all the same
}

// Only enabled laps compete for the replacement: lap 2 has the shortest time, 700 ms, but is being
// disabled, so lap 1 with 800 ms wins over lap 0 with 1000 ms.
TEST(SetLapEnabled, DisablingTheOnlyComparedLapComparesTheFastestRemainingLap)
{
    CQELGestioneTestDRK t;
    Build(t, 3);
    t.m_datiGiro[1].lapTimeMs = 800;  // fastest lap
    t.m_datiGiro[2].lapTimeMs = 700;  // faster still, but about to be disabled
    t.m_datiGiro[2].compared = 1;
    t.m_descProva.bestLap = 0;        // no lap carries the best lap number
    EXPECT_EQ(t.SetLapEnabled(2, 0), 1);
    // The unary plus passes gtest a promoted copy instead of a reference to the record's field,
    // and makes byte-sized values print as numbers.
    EXPECT_EQ(+t.m_datiGiro[1].compared, 1u);
    EXPECT_EQ(+t.m_datiGiro[2].compared, 1u);  // the disabled lap keeps its flag
    // Two lap records carry the compare flag here, yet the count is 1, so a raised flag alone does
    // not make a lap compared.
    EXPECT_EQ(t.CountComparedLaps(), 1);
    EXPECT_EQ(t.GetComparedLap(0), 1);
}

TEST(RebuildComparedLaps, WithNothingFlaggedComparesOnlyTheLastEnabledLap)
{
    CQELGestioneTestDRK t;
    Build(t, 12);
    t.m_datiGiro[11].enabled = 0;
    // Cleared first so that the last check proves the rebuild itself marks the test as modified
    // when it has to flag a lap.
    t.SetModified(0);
    t.RebuildComparedLaps();
    EXPECT_EQ(t.CountComparedLaps(), 1);
    EXPECT_EQ(t.GetComparedLap(0), 10);
    // Counts the flags in the lap records as well, because the slot list and the flags must agree
    // after the rebuild.
    int flagged = 0;
    for (const DATIGIRO& g : t.m_datiGiro)
        flagged += g.compared != 0 ? 1 : 0;
    EXPECT_EQ(flagged, 1);
    EXPECT_EQ(+t.m_datiGiro[10].compared, 1u);
    EXPECT_EQ(t.IsModified(), 1);
}

TEST(RemoveComparedLap, RemovingSlotTwoOfFiveKeepsTheOrder)
{
    CQELGestioneTestDRK t;
    Build(t, 6);
    // Laps are added out of numerical order, so the checks below can tell the order of adding from
    // a sorted one.
    for (int lap : {4, 0, 2, 5, 1})
        ASSERT_EQ(t.AddComparedLap(lap), 1);
    EXPECT_EQ(t.RemoveComparedLap(0, 2), 1);
    EXPECT_EQ(t.CountComparedLaps(), 4);
    // The laps behind the removed slot move up by one, and free slots read as -1.
    const int expected[] = {4, 0, 5, 1, -1, -1, -1, -1};
    for (int s = 0; s < 8; ++s)
        EXPECT_EQ(t.GetComparedLap(s), expected[s]) << "slot " << s;
    EXPECT_EQ(+t.m_datiGiro[2].compared, 0u);
    EXPECT_EQ(+t.m_datiGiro[5].compared, 1u);

    // The first argument chooses how the second is read: 0 for a slot, 1 for a lap index. Lap 5
    // now sits in slot 2 and slot 5 is empty, so this works only by lap index; lap 1 then moves up
    // into slot 2.
    EXPECT_EQ(t.RemoveComparedLap(1, 5), 1);  // by lap index
    EXPECT_EQ(t.GetComparedLap(2), 1);
    // Three refusals: a lap that is not compared, an unknown first argument, and slot 8, one past
    // the last slot.
    EXPECT_EQ(t.RemoveComparedLap(1, 3), 0);
    EXPECT_EQ(t.RemoveComparedLap(2, 0), 0);
    EXPECT_EQ(t.RemoveComparedLap(0, 8), 0);
}

TEST(AddComparedLap, EightSlotsAtMostAndEnabledLapsOnly)
{
    CQELGestioneTestDRK t;
    Build(t, 10);
    t.m_datiGiro[9].enabled = 0;
    // Tried while all slots are free, so the refusal can only come from the lap being disabled.
    EXPECT_EQ(t.AddComparedLap(9), 0);
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(t.AddComparedLap(i), 1);
    EXPECT_EQ(t.AddComparedLap(8), 0);
    EXPECT_EQ(t.SetComparedLap(0, 7), 0);  // already held by slot 7
    EXPECT_EQ(t.SetComparedLap(9, 7), 0);
}

// ---------------------------------------------------------------- split and merge

class LapFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        Build(t, 4);
        t.m_samplesRead = 1;
        t.m_folder = folder.string() + "/";
        pelmora::CopyToField(t.m_descProva.fileName, sizeof(t.m_descProva.fileName), "laps.drk");
        // The last lap becomes lap 1 of a second run, so that renumbering run 1 after a split can
        // be seen to stop at the run's end.
        t.m_datiGiro[3].runNumber = 2;
        t.m_datiGiro[3].lapNumber = 1;
    }
    // A folder of its own per run, so that parallel runs of the suite never
    // write the same file.
    pelmora::testing::TempFolder temp;
    // Refers into temp, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    const std::filesystem::path& folder = temp.Path();
    CQELGestioneTestDRK t;
};

TEST_F(LapFile, SplitRenumbersTheRunAndMergeUndoesTheBoundary)
{
    t.m_datiGiro[1].lapType = 1;
    t.m_datiGiro[1].compared = 1;
    // The split shares the samples out by time: 400 of 1000 ms takes 40 of the 100, and the new
    // lap gets the other 60.
    t.m_datiGiro[1].sampleCount = 100;
    int code = -1;
    ASSERT_EQ(t.SplitLap(1, 400, &code), 1);
    EXPECT_EQ(code, 0);
    ASSERT_EQ(+t.m_descProva.lapCount, 5);
    ASSERT_EQ(+t.m_datiGiro.size(), 5u);
    // The second half becomes lap 3 and the old lap 3 becomes 4, while the lap of run 2 keeps
    // number 1.
    const std::int16_t numbers[] = {1, 2, 3, 4, 1};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(+t.m_datiGiro[i].lapNumber, numbers[i]) << i;
    EXPECT_EQ(+t.m_datiGiro[1].startMs, 1000u);
    EXPECT_EQ(+t.m_datiGiro[1].lapTimeMs, 400u);
    // The first half changes to type 12 and keeps the compare flag; the second half keeps the
    // original type, starts unflagged and holds the 12 in its first split type.
    EXPECT_EQ(+t.m_datiGiro[1].lapType, 12);
    EXPECT_EQ(+t.m_datiGiro[1].sampleCount, 40u);
    EXPECT_EQ(+t.m_datiGiro[1].compared, 1u);
    EXPECT_EQ(+t.m_datiGiro[2].startMs, 1400u);
    EXPECT_EQ(+t.m_datiGiro[2].lapTimeMs, 600u);
    EXPECT_EQ(+t.m_datiGiro[2].secondTimeMs, 600u);
    EXPECT_EQ(+t.m_datiGiro[2].lapType, 1);
    EXPECT_EQ(+t.m_datiGiro[2].sampleCount, 60u);
    EXPECT_EQ(+t.m_datiGiro[2].compared, 0u);
    EXPECT_EQ(+t.m_datiGiro[2].splitTypes[0], 12);
    EXPECT_TRUE(std::filesystem::exists(folder / "laps.drk"));
    EXPECT_EQ(t.GetComparedLap(0), 1);

    ASSERT_EQ(t.MergeLaps(1, &code), 1);
    EXPECT_EQ(code, 0);
    ASSERT_EQ(+t.m_descProva.lapCount, 4);
    EXPECT_EQ(+t.m_datiGiro[1].startMs, 1000u);
    EXPECT_EQ(+t.m_datiGiro[1].lapTimeMs, 1000u);
    EXPECT_EQ(+t.m_datiGiro[1].secondTimeMs, 1000u);
    EXPECT_EQ(+t.m_datiGiro[1].sampleCount, 100u);
    // Times and samples add up again to 1000 ms and 100, but the type becomes 13 and does not
    // return to the 1 it had before the split.
    EXPECT_EQ(+t.m_datiGiro[1].lapType, 13);
    EXPECT_EQ(+t.m_datiGiro[1].compared, 1u);
    EXPECT_EQ(+t.m_datiGiro[2].startMs, 2000u);
    EXPECT_EQ(+t.m_datiGiro[2].lapNumber, 4);  // numbers are not given back by a merge
}

TEST_F(LapFile, RefusedSplitsAndMerges)
{
    int code = -1;
    // A split time must fall strictly inside the lap: 0 and the full 1000 ms would each leave an
    // empty half. These refusals give code 0, so the return value alone tells them from success.
    EXPECT_EQ(t.SplitLap(1, 0, &code), 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(t.SplitLap(1, 1000, &code), 0);
    EXPECT_EQ(t.SplitLap(7, 10, &code), 0);
    EXPECT_EQ(code, 0);
    // Lap 3 is the last one and has no following lap to merge with; a negative index gives the
    // same code 12.
    EXPECT_EQ(t.MergeLaps(3, &code), 0);
    EXPECT_EQ(code, 12);
    EXPECT_EQ(t.MergeLaps(-1, &code), 0);
    EXPECT_EQ(code, 12);
    EXPECT_EQ(+t.m_descProva.lapCount, 4);
}

TEST_F(LapFile, FailedSaveIsReportedWithCode11)
{
    // The folder does not exist, so the edit works in memory and only the save fails. A return of
    // 0 with code 11 therefore does not mean that the laps are unchanged.
    t.m_folder = (folder / "missing" / "deeper").string() + "/";
    int code = -1;
    EXPECT_EQ(t.SplitLap(0, 500, &code), 0);
    EXPECT_EQ(code, 11);
    EXPECT_EQ(+t.m_descProva.lapCount, 5);  // memory holds the new laps ...
    EXPECT_EQ(t.IsModified(), 1);           // ... and the test is still to be written
    code = -1;
    EXPECT_EQ(t.MergeLaps(0, &code), 0);
    EXPECT_EQ(code, 11);
}

// ---------------------------------------------------------------- boundary shift

TEST(DistanceToTime, TravelTimeFromTheLapEndForwardAndBackward)
{
    // 36 km/h is 10 m/s at 10 Hz: one metre a sample. Forward from the end of
    // the lap, backward from the sample before it; a distance the recorded
    // samples do not cover gives the time to the end (or start) of the data.
    struct Case {
        const char* what;
        std::int16_t lap;
        float distance;
        int ms;
    };
    // Lap 1 ends at 2000 ms, so 2.5 m forward is two and a half samples, 250 ms, and going back
    // past the data gives -2000. Lap 2 ends at 3000 ms, with 1000 ms of data left; after lap 3
    // there is none.
    const Case cases[] = {
        {"2 m forward", 0, 2.0f, 200},
        {"2.5 m forward", 1, 2.5f, 250},
        {"2 m backward", 1, -2.0f, -200},
        {"past the data forward", 2, 50.0f, 1000},
        {"from the last lap forward", 3, 5.0f, 0},
        {"past the data backward", 1, -50.0f, -2000},
        {"lap outside the test", 4, 2.0f, 0},
    };
    for (const Case& c : cases) {
        CQELGestioneTestDRK t;
        Build(t, 4);
        EXPECT_NEAR(t.DistanceToTime(c.lap, c.distance), c.ms, 1.0) << c.what;
    }
    CQELGestioneTestDRK t;
    Build(t, 4);
    t.m_datiGiro[1].lapType = 12;   // a lap of a kind that is not measured
    EXPECT_EQ(t.DistanceToTime(1, 2.0f), 0);
}

TEST(ShiftLapBoundaries, ArgumentCodes)
{
    struct Case {
        const char* what;
        int laps;
        float distance;
        std::int16_t reference;
        std::uint8_t lapType;
        int code;
    };
    // Each case breaks a single condition and keeps the others valid, so a code cannot come from a
    // different check.
    const Case cases[] = {
        {"zero distance", 4, 0.0f, 0, 1, 14},
        {"one lap", 1, 5.0f, 0, 1, 15},
        {"no reference", 4, 5.0f, -1, 1, 16},
        {"no lap measurable", 4, 5.0f, 0, 12, 13},
    };
    for (const Case& c : cases) {
        CQELGestioneTestDRK t;
        Build(t, c.laps);
        t.m_descProva.distanceChannel = c.reference;
        for (DATIGIRO& g : t.m_datiGiro)
            g.lapType = c.lapType;
        // A refused shift must leave every start and lap time as it was, so the laps are copied
        // before the call.
        const std::vector<DATIGIRO> before = t.m_datiGiro;
        int err = -1;
        EXPECT_EQ(t.ShiftLapBoundaries(c.distance, &err), 0) << c.what;
        EXPECT_EQ(err, c.code) << c.what;
        for (std::size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(+t.m_datiGiro[i].startMs, +before[i].startMs) << c.what;
            EXPECT_EQ(+t.m_datiGiro[i].lapTimeMs, +before[i].lapTimeMs) << c.what;
        }
    }
}

TEST(ShiftLapBoundaries, ConstantSpeedMovesInnerBoundariesByTheTravelTime)
{
    // 36 km/h is 10 m/s: 2 m take 200 ms.
    struct Case {
        float distance;
        std::uint32_t starts[4];
    };
    // The first start stays at 0 and the inner ones all move by 200 ms, later for a positive
    // distance and earlier for a negative one.
    for (const Case c : {Case{2.0f, {0, 1200, 2200, 3200}}, Case{-2.0f, {0, 800, 1800, 2800}}}) {
        CQELGestioneTestDRK t;
        Build(t, 4);
        t.m_speedFactor = 0.0f;  // as a drag-test open leaves it: the shift must not depend on it
        int err = -1;
        ASSERT_EQ(t.ShiftLapBoundaries(c.distance, &err), 1) << c.distance;
        EXPECT_EQ(err, 0);
        // The speed factor is a 32-bit float, so 2 m may come out 1 ms short.
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(t.m_datiGiro[i].startMs, c.starts[i], 1.0) << c.distance << " lap " << i;
        // Compared exactly with the starts as they came out, so rounding may move a boundary but
        // never opens a gap or overlap. For 2 m the times are about 1200, 1000, 1000 and 800 ms,
        // still 4000 in all.
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(+t.m_datiGiro[i].lapTimeMs, t.m_datiGiro[i + 1].startMs - t.m_datiGiro[i].startMs);
        EXPECT_EQ(+t.m_datiGiro[3].lapTimeMs, 4000u - t.m_datiGiro[3].startMs);
        EXPECT_EQ(t.IsModified(), 1);
        EXPECT_EQ(static_cast<int>(t.m_descProva.fileLength), t.GetExpectedFileSize());
    }
}

}  // namespace
