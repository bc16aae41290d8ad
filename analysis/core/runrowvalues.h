#pragma once
// The run values of a run row one by one, as a load compares a test's rows
// with its file and an unload writes the loaded test into them: names,
// notes and every measured value, a time with its ten-thousandths twin
// counting as one value. The codes (CODICE_RUN, CODICE_PROVA, NUMERO_RUN) and
// the race length are no run values.
#include <cstdint>
#include <string>
#include <string_view>

#include "_common_code/database_prove/rsdbrundragster.h"

// A set of run values, one bit each.
using RunValueSet = std::uint64_t;

// Every run value.
RunValueSet AllRunValues();
// The values the racer changes in the run dialogs (the date and time, the run
// name, type and gearing, the time slip, the weather, the readings and the
// notes). The others come from the logger, the logbook or the program's own
// computations.
RunValueSet RacerChangedRunValues();
// Whether the racer changes the value that fills the column, named as the
// runs table names it ("WIND_SPEED", "TIMENEW_0060").
bool RacerChangesRunColumn(std::string_view column);

// How the displays name the run value the racer changes that fills the
// column (or its ten-thousandths twin), at the race length in feet: "the 330
// ft time"; at 500 ft the 660 ft columns hold the 500 ft time and speed.
// Empty for any other column.
std::string RacerRunValueName(std::string_view column, int raceFeet);
// That value of a row as the displays show it ("4.8590 s", "----" for a
// time or reading the row lacks); empty for a text (a name or comments),
// which is shown as it is stored, and for any other column. A time shows
// its ten-thousandths, or its milliseconds where a row lacks them.
std::string RacerRunValueShown(std::string_view column, const CRSDbRunDragster::tagRUN_DB& row);
// The time of a slip's split to keep in milliseconds beside the time it
// shows in ten-thousandths: the shown time cut to the millisecond, unless
// the milliseconds are that already (or there is no shown time of its own).
std::int32_t MillisecondsAsShown(std::int32_t ms, std::int32_t tenThousandths);

// The values in which two rows differ.
RunValueSet DifferingRunValues(const CRSDbRunDragster::tagRUN_DB& a, const CRSDbRunDragster::tagRUN_DB& b);
// Copies the values of the set from one row into the other.
void CopyRunValues(const CRSDbRunDragster::tagRUN_DB& from, CRSDbRunDragster::tagRUN_DB& to, RunValueSet values);
