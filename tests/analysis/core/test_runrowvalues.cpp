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

namespace {

// The racer's values are named and shown as the displays do; a column of
// no value the racer changes has no name.
TEST(RunRowValues, TheRacersValuesAreNamedAndShownAsTheDisplaysDo)
{
    Row row;
    row.SetTime0330(4859, 48590);
    row.SetTime0660(0, 75000);
    row.SetTime1000(9000, 0);   // an older row: milliseconds alone
    row.SPEED_0660 = 95.25f;
    row.MAX_RPM = 0.0f;
    row.MAX_TEMP2 = 206.6f;
    row.WIND_SPEED = 6.5f;
    row.NOTE_WEATHER = "gusty";
    const struct {
        const char* column;
        int raceFeet;
        const char* name;
        const char* shown;
    } cases[] = {
        {"TIME_0330", 1320, "the 330 ft time", "4.8590 s"},
        {"TIMENEW_0330", 1320, "the 330 ft time", "4.8590 s"},
        {"TIME_0660", 1320, "the 660 ft time", "7.5000 s"},
        {"TIMENEW_0660", 500, "the 500 ft time", "7.5000 s"},
        {"TIME_1000", 1320, "the 1000 ft time", "9.0000 s"},
        {"TIME_1320", 1320, "the 1320 ft time", "----"},
        {"SPEED_0660", 500, "the 500 ft speed", "95.25"},
        {"MAX_RPM", 1320, "the max rpm", "----"},
        {"MAX_TEMP2", 1320, "the max cylinder head temperature", "206.60"},
        {"WIND_SPEED", 1320, "the wind speed", "6.50"},
        {"NOTE_WEATHER", 1320, "the weather comments", ""},
        {"WHEEL_PULSE_NUMBER", 1320, "", ""},
        {"SHIFT_RPM_VALUE", 1320, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        EXPECT_EQ(RacerRunValueName(c.column, c.raceFeet), c.name);
        EXPECT_EQ(RacerRunValueShown(c.column, row), c.shown);
    }
}

// A slip's time in milliseconds is the time it shows cut to the
// millisecond: milliseconds that are that already stay, others (1 ms or
// more away) give way to it; without a shown time of its own they stay.
TEST(RunRowValues, TheMillisecondsOfASlipTimeAreTheTimeItShows)
{
    const struct {
        std::int32_t ms, tenThousandths, kept;
    } cases[] = {
        {4859, 48590, 4859}, {4858, 48589, 4858}, {7728, 48590, 4859},
        {4860, 48590, 4859}, {4858, 48590, 4859}, {1234, 0, 1234},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MillisecondsAsShown(c.ms, c.tenThousandths), c.kept) << c.ms << " " << c.tenThousandths;
}

}  // namespace
