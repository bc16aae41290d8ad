#pragma once
// Reference-lap queries of a loaded test, used by CQELGestioneTestDRK::FindReferenceLaps.
// Run keys are run numbers, or run-record indices when byIndex is set.
#include <cstdint>

class CQELGestioneTestDRK;

// Run index, lap types (0 valid types only, 1 any), and the lap range; a
// first or last lap of 0xFFFF means the run's whole range.
struct tagREFLAP_REQUEST {
    std::uint16_t run;
    std::uint16_t anyType;
    std::uint16_t firstLap;
    std::uint16_t lastLap;
};

namespace drag_reference_laps {

// First lap of the run and (when asked) its last contiguous lap; 1 or 0
// (no run records, or no lap of that run: first and last 0).
int GetRunLapRange(const CQELGestioneTestDRK& test, std::uint16_t key, int byIndex, std::uint16_t* first,
                   std::uint16_t* last);
// Laps in that range, or 0.
int GetRunLapCount(const CQELGestioneTestDRK& test, std::uint16_t key, int byIndex);
// Longest time among the run's enabled laps, 0 without laps.
std::uint32_t GetRunMaxLapTime(const CQELGestioneTestDRK& test, std::uint16_t key, int byIndex);
// Writes the run's fastest lap and fastest second time into its run state.
void FindRunReferenceLaps(CQELGestioneTestDRK& test, const tagREFLAP_REQUEST& request);

}  // namespace drag_reference_laps
