#include "analysis/core/runrowvalues.h"

#include <iterator>

namespace {

using Row = CRSDbRunDragster::tagRUN_DB;

struct RunValue {
    std::string_view column;
    std::string_view twin;  // the ten-thousandths column of a time; empty for other values
    bool racerChanges;
    bool (*same)(const Row&, const Row&);
    void (*copy)(const Row&, Row&);
};

#define PELMORA_VALUE(field, racer)                                                       \
    RunValue{#field, {}, racer, [](const Row& a, const Row& b) { return a.field == b.field; }, \
             [](const Row& from, Row& to) { to.field = from.field; }}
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

constexpr std::size_t kCount = std::size(kRunValues);
static_assert(kCount <= 64, "one bit of a RunValueSet per run value");

constexpr RunValueSet Bit(std::size_t i) { return RunValueSet{1} << i; }

}  // namespace

RunValueSet AllRunValues() { return kCount == 64 ? ~RunValueSet{0} : Bit(kCount) - 1; }

RunValueSet RacerChangedRunValues()
{
    RunValueSet set = 0;
    for (std::size_t i = 0; i < kCount; ++i)
        if (kRunValues[i].racerChanges)
            set |= Bit(i);
    return set;
}

bool RacerChangesRunColumn(std::string_view column)
{
    for (const RunValue& v : kRunValues)
        if (v.column == column || (!v.twin.empty() && v.twin == column))
            return v.racerChanges;
    return false;
}

RunValueSet DifferingRunValues(const Row& a, const Row& b)
{
    RunValueSet set = 0;
    for (std::size_t i = 0; i < kCount; ++i)
        if (!kRunValues[i].same(a, b))
            set |= Bit(i);
    return set;
}

void CopyRunValues(const Row& from, Row& to, RunValueSet values)
{
    for (std::size_t i = 0; i < kCount; ++i)
        if ((values & Bit(i)) != 0)
            kRunValues[i].copy(from, to);
}
