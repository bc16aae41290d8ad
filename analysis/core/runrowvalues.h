#pragma once
// The run values of a run row one by one, as a load compares a test's rows
// with its file and an unload writes the loaded test into them: names,
// notes and every measured value, a time with its ten-thousandths twin
// counting as one value. The codes (CODICE_RUN, CODICE_PROVA, NUMERO_RUN) and
// the race length are no run values.
#include <cstdint>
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

// The values in which two rows differ.
RunValueSet DifferingRunValues(const CRSDbRunDragster::tagRUN_DB& a, const CRSDbRunDragster::tagRUN_DB& b);
// Copies the values of the set from one row into the other.
void CopyRunValues(const CRSDbRunDragster::tagRUN_DB& from, CRSDbRunDragster::tagRUN_DB& to, RunValueSet values);
