/*
 * Treats a run row as a list of values that can be compared, copied and named one by one. One
 * table pairs each value's column with a comparison and a copy, and a value's position there is
 * its bit in a RunValueSet. The sets made here, such as the values in which two rows differ, can
 * be combined by the caller and given to CopyRunValues, which moves just those values. A second
 * table, joined to the first by column name, gives the racer's values a readable name and a shown
 * text through the CQELUtilityRunInfo formatters. Nothing here reads or writes the database; the
 * functions work on the rows they are handed.
 */
#include "analysis/core/runrowvalues.h"

#include <algorithm>
#include <climits>
#include <ctime>
#include <iterator>

#include "analysis/core/qelutilityruninfo.h"
#include "platform/number_text.h"

namespace {

using Row = CRSDbRunDragster::tagRUN_DB;

// One comparable value of the row. The two function pointers come from lambdas without captures,
// which is what lets the whole table be constexpr.
struct RunValue {
    std::string_view column;
    std::string_view twin;  // the ten-thousandths column of a time; empty for other values
    bool racerChanges;
    bool (*same)(const Row&, const Row&);
    void (*copy)(const Row&, Row&);
};

// The column text is made from the member's own name, so the two cannot drift apart; a member that
// is renamed changes the column that lookups match.
#define PELMORA_VALUE(field, racer)                                                       \
    RunValue{#field, {}, racer, [](const Row& a, const Row& b) { return a.field == b.field; }, \
             [](const Row& from, Row& to) { to.field = from.field; }}
// A time and its twin count as one value: a difference in either makes the value differ, and a
// copy carries both. Copying only one would leave the row with two times that disagree.
#define PELMORA_TIME(field, twin, racer)                                                  \
    RunValue{#field, #twin, racer,                                                        \
             [](const Row& a, const Row& b) { return a.field == b.field && a.twin == b.twin; }, \
             [](const Row& from, Row& to) {                                               \
                 to.field = from.field;                                                   \
                 to.twin = from.twin;                                                     \
             }}

// The racer changes what the run dialogs apply to the run. No dialog edits
// the wheel sensor's pulses per turn, the race result and margin, the
// competitor's dial-in, the top speed, the weight, the front tyre, the light,
// the ballast, the track's temperature, nor the points computed from the
// recording (shift, 1:1 and the car's reaction).
constexpr RunValue kRunValues[] = {
    PELMORA_VALUE(NOME_RUN, true),
    PELMORA_VALUE(NOTE_RUN, true),
    PELMORA_VALUE(CODICE_TIPO_RUN, true),
    PELMORA_VALUE(DRIVE_NUMBER, true),
    PELMORA_VALUE(DRIVEN_NUMBER, true),
    PELMORA_VALUE(WHEEL_CIRC, true),
    PELMORA_VALUE(WHEEL_PULSE_NUMBER, false),
    PELMORA_TIME(TIME_DIAL_IN, TIMENEW_DIAL_IN, true),
    PELMORA_TIME(TIME_REACTION, TIMENEW_REACTION, true),
    PELMORA_TIME(TIME_0060, TIMENEW_0060, true),
    PELMORA_TIME(TIME_0330, TIMENEW_0330, true),
    PELMORA_TIME(TIME_0660, TIMENEW_0660, true),
    PELMORA_TIME(TIME_1000, TIMENEW_1000, true),
    PELMORA_TIME(TIME_1320, TIMENEW_1320, true),
    PELMORA_VALUE(SPEED_0330, true),
    PELMORA_VALUE(SPEED_0660, true),
    PELMORA_VALUE(SPEED_1320, true),
    PELMORA_TIME(TIME_COMPETITOR_DIAL_IN, TIMENEW_COMPETITOR_DIAL_IN, false),
    PELMORA_VALUE(LANE, true),
    PELMORA_VALUE(VICTORY, false),
    PELMORA_TIME(MARGIN_OF_VICTORY, TIMENEW_MARGIN_OF_VICTORY, false),
    PELMORA_VALUE(DATE_TIME, true),
    PELMORA_VALUE(MAX_RPM, true),
    PELMORA_VALUE(MAX_SPD, false),
    PELMORA_VALUE(MAX_TEMP1, true),
    PELMORA_VALUE(MAX_TEMP2, true),
    PELMORA_VALUE(LAUNCH_RPM, true),
    PELMORA_VALUE(LAUNCH_TEMP1, true),
    PELMORA_VALUE(LAUNCH_TEMP2, true),
    PELMORA_VALUE(VEHICLE_WEIGHT, false),
    PELMORA_VALUE(PRESS_FRONT_TIRE, false),
    PELMORA_VALUE(PRESS_REAR_TIRE, true),
    PELMORA_VALUE(LIGHT_CONDITION, false),
    PELMORA_VALUE(WEATHER_CONDITION, true),
    PELMORA_VALUE(WIND_SPEED, true),
    PELMORA_VALUE(WIND_DIRECTION, true),
    PELMORA_VALUE(BALLAST, false),
    PELMORA_VALUE(TEMP_ASPHALT, false),
    PELMORA_VALUE(TEMP_AIR, true),
    PELMORA_VALUE(HUMIDITY, true),
    PELMORA_VALUE(PRESSURE, true),
    PELMORA_VALUE(CORRECTED_AIR, true),
    PELMORA_VALUE(CORRECTED_ALTITUDE, true),
    PELMORA_VALUE(RATIO_AIR_DENSITY, true),
    PELMORA_VALUE(DEW_POINT, true),
    PELMORA_VALUE(NOTE_TIMESLIP, true),
    PELMORA_VALUE(NOTE_WEATHER, true),
    PELMORA_VALUE(NOTE_READINGS, true),
    PELMORA_VALUE(NOTE_SETTINGS, true),
    PELMORA_VALUE(SHIFT_RPM_VALUE, false),
    PELMORA_VALUE(SHIFT_RPM_DISTANCE, false),
    PELMORA_TIME(SHIFT_RPM_TIME, TIMENEW_SHIFT_RPM_TIME, false),
    PELMORA_VALUE(RPM_121_VALUE, false),
    PELMORA_VALUE(RPM_121_DISTANCE, false),
    PELMORA_TIME(RPM_121_TIME, TIMENEW_RPM_121_TIME, false),
    PELMORA_TIME(TIME_CAR_REACTION, TIMENEW_CAR_REACTION, false),
};

#undef PELMORA_VALUE
#undef PELMORA_TIME

// The index in kRunValues is the bit number, so inserting or moving an entry changes what the bits
// of a set mean. Sets are good only within one build and should not be stored.
constexpr std::size_t kCount = std::size(kRunValues);
static_assert(kCount <= 64, "one bit of a RunValueSet per run value");

// The one is widened to RunValueSet before the shift; a plain int would overflow for the later
// entries of the table.
constexpr RunValueSet Bit(std::size_t i) { return RunValueSet{1} << i; }

}  // namespace

// One below the next free bit sets every bit under it: with 3 values, 8 - 1 = 7, binary 111. A
// full table of 64 needs its own case, because shifting a 64-bit value by 64 is undefined.
RunValueSet AllRunValues() { return kCount == 64 ? ~RunValueSet{0} : Bit(kCount) - 1; }

RunValueSet RacerChangedRunValues()
{
    RunValueSet set = 0;
    for (std::size_t i = 0; i < kCount; ++i)
        if (kRunValues[i].racerChanges)
            set |= Bit(i);
    return set;
}

// Takes either column of a time: TIMENEW_0660 gives the answer of TIME_0660. The match is exact,
// including case.
bool RacerChangesRunColumn(std::string_view column)
{
    // The test for an empty twin keeps an empty column name from matching the first entry that has
    // no twin, which would answer true.
    for (const RunValue& v : kRunValues)
        if (v.column == column || (!v.twin.empty() && v.twin == column))
            return v.racerChanges;
    // An unknown column, such as one of the run's codes, reads the same as a value the racer does
    // not change.
    return false;
}

// The order of the two rows does not matter. Columns without an entry in kRunValues are not
// compared, so an empty set does not mean that the rows are equal in full.
RunValueSet DifferingRunValues(const Row& a, const Row& b)
{
    RunValueSet set = 0;
    for (std::size_t i = 0; i < kCount; ++i)
        if (!kRunValues[i].same(a, b))
            set |= Bit(i);
    return set;
}

// Values whose bit is clear keep what the target row holds, as do columns outside the table, so
// the target's own codes survive even with AllRunValues.
void CopyRunValues(const Row& from, Row& to, RunValueSet values)
{
    for (std::size_t i = 0; i < kCount; ++i)
        if ((values & Bit(i)) != 0)
            kRunValues[i].copy(from, to);
}

namespace {

using U = CQELUtilityRunInfo;

// A time as shown: its ten-thousandths, or its milliseconds where it has none.
std::int32_t ShownTenThousandths(std::int32_t ms, std::int32_t tenThousandths)
{
    // A twin of 0 counts as not filled in. Then 12345 ms becomes 123450, which is 12.345 s. The
    // product is made in 64 bits and clamped: 300000000 ms would give 3000000000, beyond 32 bits,
    // and is held at 2147483647.
    return tenThousandths != 0 ? tenThousandths
                               : static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{ms} * 10, INT32_MIN,
                                                                                     INT32_MAX));
}

// The unit is added only to a real time, so a missing one reads "----" and not "---- s". The
// comparison is by text, since one side is a std::string.
std::string Seconds(std::int32_t ms, std::int32_t tenThousandths)
{
    const std::string shown = U::FormatSlipTime(ShownTenThousandths(ms, tenThousandths));
    return shown == U::kMissing ? shown : shown + " s";
}

// A reading of 0 is one the run lacks.
std::string Reading(float value, std::string (*format)(float))
{
    // Only exactly 0 is taken as missing; a negative reading, such as a temperature below zero,
    // still goes to its formatter.
    return value == 0.0f ? std::string(U::kMissing) : format(value);
}

// Describes one racer value for display; its column must be spelled as in kRunValues, since that
// text joins the two tables.
struct RacerValue {
    std::string_view column;
    const char* name;                     // "%d" takes the feet of a 660 ft column
    std::string (*shown)(const Row&);     // null for a text
};

#define PELMORA_TIME_SHOWN_PAIR(ms, tenths) [](const Row& r) { return Seconds(r.ms, r.tenths); }

// Entries are found by column, so their order is free. Each value marked true in kRunValues has
// its entry here, and a new one needs one too, or it will have neither name nor shown text. A time
// is listed under its first column alone.
const RacerValue kRacerValues[] = {
    {"NOME_RUN", "the run name", nullptr},
    {"NOTE_RUN", "the run's comments", nullptr},
    {"CODICE_TIPO_RUN", "the run type",
     [](const Row& r) { return U::FormatRunType(static_cast<std::uint8_t>(r.CODICE_TIPO_RUN)); }},
    {"DRIVE_NUMBER", "the drive gear teeth", [](const Row& r) { return U::FormatDriveNumber(r.DRIVE_NUMBER); }},
    {"DRIVEN_NUMBER", "the driven gear teeth", [](const Row& r) { return U::FormatDrivenNumber(r.DRIVEN_NUMBER); }},
    {"WHEEL_CIRC", "the wheel circumference", [](const Row& r) { return U::FormatWheelCirc(r.WHEEL_CIRC, 1) + " in"; }},
    {"TIME_DIAL_IN", "the dial-in time", PELMORA_TIME_SHOWN_PAIR(TIME_DIAL_IN, TIMENEW_DIAL_IN)},
    {"TIME_REACTION", "the reaction time",
     [](const Row& r) {
         // Does not go through Seconds, which shows "----" for 0 and below: here 0 is a perfect
         // light and a negative time a red light, and both must be shown.
         return U::FormatTimeReaction(ShownTenThousandths(r.TIME_REACTION, r.TIMENEW_REACTION)) + " s";
     }},
    {"TIME_0060", "the 60 ft time", PELMORA_TIME_SHOWN_PAIR(TIME_0060, TIMENEW_0060)},
    {"TIME_0330", "the 330 ft time", PELMORA_TIME_SHOWN_PAIR(TIME_0330, TIMENEW_0330)},
    {"TIME_0660", "the %d ft time", PELMORA_TIME_SHOWN_PAIR(TIME_0660, TIMENEW_0660)},
    {"TIME_1000", "the 1000 ft time", PELMORA_TIME_SHOWN_PAIR(TIME_1000, TIMENEW_1000)},
    {"TIME_1320", "the 1320 ft time", PELMORA_TIME_SHOWN_PAIR(TIME_1320, TIMENEW_1320)},
    {"SPEED_0330", "the 330 ft speed", [](const Row& r) { return U::FormatSlipSpeed(r.SPEED_0330); }},
    {"SPEED_0660", "the %d ft speed", [](const Row& r) { return U::FormatSlipSpeed(r.SPEED_0660); }},
    {"SPEED_1320", "the 1320 ft speed", [](const Row& r) { return U::FormatSlipSpeed(r.SPEED_1320); }},
    {"LANE", "the lane", [](const Row& r) { return U::FormatLane(static_cast<std::uint8_t>(r.LANE)); }},
    {"DATE_TIME", "the date and time of the run",
     [](const Row& r) {
         // The one stored value holds both the day and the time of day, so it is formatted twice.
         const auto when = static_cast<std::time_t>(r.DATE_TIME);
         return U::FormatDate(when) + " " + U::FormatTimeOfDay(when);
     }},
    {"MAX_RPM", "the max rpm", [](const Row& r) { return Reading(r.MAX_RPM, U::FormatMaxRpm); }},
    {"MAX_TEMP1", "the max exhaust temperature", [](const Row& r) { return Reading(r.MAX_TEMP1, U::FormatMaxTemp1); }},
    {"MAX_TEMP2", "the max cylinder head temperature",
     [](const Row& r) { return Reading(r.MAX_TEMP2, U::FormatMaxTemp2); }},
    {"LAUNCH_RPM", "the launch rpm", [](const Row& r) { return Reading(r.LAUNCH_RPM, U::FormatLaunchRpm); }},
    {"LAUNCH_TEMP1", "the launch exhaust temperature",
     [](const Row& r) { return Reading(r.LAUNCH_TEMP1, U::FormatLaunchTemp1); }},
    {"LAUNCH_TEMP2", "the launch cylinder head temperature",
     [](const Row& r) { return Reading(r.LAUNCH_TEMP2, U::FormatLaunchTemp2); }},
    {"PRESS_REAR_TIRE", "the tire pressure", [](const Row& r) { return U::FormatPressRearTire(r.PRESS_REAR_TIRE); }},
    {"WEATHER_CONDITION", "the weather",
     [](const Row& r) { return U::FormatWeatherCondition(static_cast<std::uint8_t>(r.WEATHER_CONDITION)); }},
    {"WIND_SPEED", "the wind speed", [](const Row& r) { return U::FormatWindSpeed(r.WIND_SPEED); }},
    {"WIND_DIRECTION", "the wind direction",
     [](const Row& r) { return U::FormatWindDirection(static_cast<std::int16_t>(r.WIND_DIRECTION)); }},
    {"TEMP_AIR", "the temperature", [](const Row& r) { return U::FormatTempAir(r.TEMP_AIR); }},
    {"HUMIDITY", "the humidity", [](const Row& r) { return U::FormatHumidity(r.HUMIDITY); }},
    {"PRESSURE", "the barometer", [](const Row& r) { return U::FormatPressure(r.PRESSURE); }},
    {"CORRECTED_AIR", "the corrected air factor", [](const Row& r) { return U::FormatCorrectedAir(r.CORRECTED_AIR); }},
    {"CORRECTED_ALTITUDE", "the density altitude",
     [](const Row& r) { return U::FormatCorrectedAltitude(r.CORRECTED_ALTITUDE); }},
    {"RATIO_AIR_DENSITY", "the air density ratio",
     [](const Row& r) { return U::FormatRatioAirDensity(r.RATIO_AIR_DENSITY); }},
    {"DEW_POINT", "the dew point", [](const Row& r) { return U::FormatDewPoint(r.DEW_POINT); }},
    {"NOTE_TIMESLIP", "the time slip's comments", nullptr},
    {"NOTE_WEATHER", "the weather comments", nullptr},
    {"NOTE_READINGS", "the readings comments", nullptr},
    {"NOTE_SETTINGS", "the launch comments", nullptr},
};

#undef PELMORA_TIME_SHOWN_PAIR

// The racer's value held in the column or its twin; null for any other.
const RacerValue* RacerValueOf(std::string_view column)
{
    // The first table turns a twin into its main column and filters out what the racer does not
    // change; the second is then searched by that main column. So TIMENEW_0330 leads to TIME_0330
    // and to "the 330 ft time".
    for (const RunValue& v : kRunValues) {
        if (!v.racerChanges || (v.column != column && (v.twin.empty() || v.twin != column)))
            continue;
        for (const RacerValue& r : kRacerValues)
            if (r.column == v.column)
                return &r;
    }
    return nullptr;
}

}  // namespace

// Gives an empty text for a column that is not a racer's value, so the result also tells whether
// it is one.
std::string RacerRunValueName(std::string_view column, int raceFeet)
{
    const RacerValue* v = RacerValueOf(column);
    if (v == nullptr)
        return {};
    // The 660 ft columns hold the 500 ft split in a 500 ft race, so 500 gives "the 500 ft time"
    // and every other length, 1320 included, "the 660 ft time". Names without "%d" are returned as
    // they stand.
    return std::string_view(v->name).find("%d") != std::string_view::npos
               ? pelmora::FormatC(v->name, raceFeet == 500 ? 500 : 660)
               : std::string(v->name);
}

// Empty has two meanings: the column is no racer's value, or it is a text such as a note, which
// the caller can read from the row itself. RacerRunValueName tells them apart.
std::string RacerRunValueShown(std::string_view column, const Row& row)
{
    const RacerValue* v = RacerValueOf(column);
    return v == nullptr || v->shown == nullptr ? std::string() : v->shown(row);
}

// Settles on one millisecond value for a time kept twice, letting the twin decide when the two
// really disagree.
std::int32_t MillisecondsAsShown(std::int32_t ms, std::int32_t tenThousandths)
{
    if (tenThousandths == 0)
        return ms;
    // Less than one millisecond apart is only rounding, so ms stays: 6515 and 6516 both agree with
    // 65154, being 4 below and 6 above. With 6500 the gap is 154, and the result is 65154 / 10 =
    // 6515, cut toward zero. The 64-bit product keeps large values from overflowing.
    const std::int64_t apart = std::int64_t{ms} * 10 - tenThousandths;
    return apart > -10 && apart < 10 ? ms : tenThousandths / 10;
}
