// The run values of a run row, one by one.
#include <gtest/gtest.h>

#include <cstring>

#include "_common_code/gestione_drk/qelgestionefiledrk.h"
#include "analysis/core/qelutilityruninfo.h"
#include "analysis/core/runrowvalues.h"

namespace {

using Row = CRSDbRunDragster::tagRUN_DB;

// A row of a run record whose every byte is set: every value the record
// gives its row is filled.
Row FilledRow()
{
    RUNINFO record;
    std::memset(static_cast<void*>(&record), 0x21, sizeof record);
    Row row;
    CopyRunRecordToRow(record, row);
    return row;
}

// Every value the run record gives a row is one of the row's run values:
// none is left out of what a load compares and an unload keeps.
TEST(RunRowValues, EveryValueOfTheRunRecordIsARunValue)
{
    const Row filled = FilledRow();
    const Row blank;
    EXPECT_EQ(DifferingRunValues(filled, blank), AllRunValues());
    EXPECT_EQ(DifferingRunValues(filled, filled), RunValueSet{0});

    Row copy;
    CopyRunValues(filled, copy, AllRunValues());
    EXPECT_TRUE(copy == filled);
    // The codes are no run values.
    Row coded = filled;
    coded.CODICE_RUN = 5;
    coded.CODICE_PROVA = 6;
    coded.NUMERO_RUN = 7;
    coded.LUNGHEZZA_GARA = 8;
    EXPECT_EQ(DifferingRunValues(coded, filled), RunValueSet{0});
}

// A time and its ten-thousandths twin are one value: a difference in either
// is a difference of the value, and copying it copies both.
TEST(RunRowValues, ATimeAndItsTwinAreOneValue)
{
    const Row blank;
    Row twin;
    twin.TIMENEW_CAR_REACTION = 1234;
    const RunValueSet carReaction = DifferingRunValues(twin, blank);
    Row ms;
    ms.TIME_CAR_REACTION = 123;
    EXPECT_EQ(DifferingRunValues(ms, blank), carReaction);
    Row both;
    both.SetTimeCarReaction(123, 1234);
    Row copy;
    CopyRunValues(both, copy, carReaction);
    EXPECT_EQ(copy.TIME_CAR_REACTION, 123);
    EXPECT_EQ(copy.TIMENEW_CAR_REACTION, 1234);
    EXPECT_EQ(DifferingRunValues(copy, both), RunValueSet{0});
}

}  // namespace
