
/*
 * Checks how reference laps are chosen and how a run maps to a range of lap indexes, using small
 * lap tables held in memory. Fill loads the rows and sets the matching counts, then the tests call
 * the lap functions and compare return values and stored results. The test descriptor names a lap
 * by run and lap number, while a run's state holds an index into the lap table.
 */
#include <gtest/gtest.h>

#include <vector>

#include "_common_code/gestione_drk/qelgestionefiledrk.h"

namespace {

struct LapRow {
    std::uint16_t run;
    std::int16_t number;
    std::uint32_t time;
    std::uint32_t second;
    std::uint8_t type;
    std::int16_t enabled;
};

// Counts and table sizes are set together, and the run states start zeroed, so their results come
// from the call under test.
void Fill(CQELGestioneTestDRK& t, const std::vector<LapRow>& laps, const std::vector<std::uint16_t>& runs)
{
    t.m_descProva.lapCount = static_cast<std::int16_t>(laps.size());
    t.m_datiGiro.assign(laps.size(), DATIGIRO{});
    for (std::size_t i = 0; i < laps.size(); ++i) {
        DATIGIRO& g = t.m_datiGiro[i];
        g.runNumber = laps[i].run;
        g.lapNumber = laps[i].number;
        g.lapTimeMs = laps[i].time;
        g.secondTimeMs = laps[i].second;
        g.lapType = laps[i].type;
        g.enabled = laps[i].enabled;
    }
    t.m_descProva2.runCount = static_cast<std::uint16_t>(runs.size());
    t.m_runInfo.assign(runs.size(), RUNINFO{});
    t.m_runState.assign(runs.size(), tagRUN_STATE{});
    for (std::size_t i = 0; i < runs.size(); ++i)
        t.m_runInfo[i].NUMERO_RUN = runs[i];
}

}  // namespace

TEST(ReferenceLaps, FastestValidLapOfTheTestAndOfEachRun)
{
    CQELGestioneTestDRK t;
    Fill(t,
         {
             {1, 1, 9000, 8000, 1, 1},
             {1, 2, 7000, 7500, 129, 1},
             {1, 3, 6000, 6000, 1, 0},    // disabled
             {2, 1, 0, 5000, 1, 1},       // a time of 0 never counts
             {2, 2, 6500, 7200, 130, 1},  // fastest of the test
             {2, 3, 6500, 7100, 1, 1},    // equal time: the first wins
         },
         {1, 2});
    // The return value is table index 4, which is run 2, lap 2. The second time is judged on its
    // own: index 3 wins it with 5000 although its first time of 0 is ignored.
    EXPECT_EQ(t.FindReferenceLaps(), 4);
    EXPECT_EQ(+t.m_descProva.bestLap, 2);
    EXPECT_EQ(+t.m_descProva.bestLapRun, 2);
    EXPECT_EQ(+t.m_descProva.bestLapTime, 6500u);
    EXPECT_EQ(+t.m_descProva2.bestLap2Time, 5000u);
    EXPECT_EQ(+t.m_descProva2.bestLap2Run, 2);
    EXPECT_EQ(+t.m_runState[0].bestLap, 1);
    EXPECT_EQ(+t.m_runState[0].bestLapTime, 7000);
    EXPECT_EQ(+t.m_runState[0].bestLap2, 1);
    EXPECT_EQ(+t.m_runState[1].bestLap, 4);
    EXPECT_EQ(+t.m_runState[1].bestLap2, 3);
}

TEST(ReferenceLaps, LapsOfNoValidTypeStillGetReferenceLaps)
{
    CQELGestioneTestDRK t;
    // With type 0 throughout, the fastest enabled lap is still chosen: 8000 at index 1, which is
    // lap 2.
    Fill(t, {{1, 1, 9000, 9000, 0, 1}, {1, 2, 8000, 8000, 0, 1}, {1, 3, 8500, 8500, 0, 1}}, {1});
    t.FindReferenceLaps();
    EXPECT_EQ(+t.m_runState[0].bestLap, 1);
    EXPECT_EQ(+t.m_runState[0].bestLapTime, 8000);
    EXPECT_EQ(+t.m_descProva.bestLapTime, 8000u);
    EXPECT_EQ(+t.m_descProva.bestLap, 2);

    CQELGestioneTestDRK none;
    Fill(none, {}, {1});
    EXPECT_EQ(none.FindReferenceLaps(), 0xFFFF);
}

TEST(ReferenceLaps, RunLapRange)
{
    CQELGestioneTestDRK t;
    Fill(t, {{1, 1, 100, 100, 1, 1}, {1, 2, 300, 300, 1, 0}, {2, 1, 200, 200, 1, 1}, {3, 1, 50, 50, 1, 1}},
         {1, 2, 3});
    // Starting at 9 shows that an unknown run writes 0 to both outputs.
    std::uint16_t first = 9, last = 9;
    EXPECT_EQ(t.GetRunLapRange(7, 0, &first, &last), 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0);
    EXPECT_EQ(t.GetRunLapRange(1, 0, &first, &last), 1);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 1);
    EXPECT_EQ(t.GetRunLapRange(2, 1, &first, nullptr), 1);  // run index 2: run 3
    EXPECT_EQ(first, 3);
    // The count takes in the disabled lap, unlike the maximum time below.
    EXPECT_EQ(t.GetRunLapCount(1, 0), 2);
    EXPECT_EQ(t.GetRunMaxLapTime(1, 0), 100u);  // the longer lap is disabled
    EXPECT_EQ(t.GetRunMaxLapTime(9, 0), 0u);
}
