#pragma once
// A run record whose time slip holds given times, each stored as the pair
// setters store a typed time: in ten-thousandths and in milliseconds.
#include <array>
#include <cstdint>

#include "_common_code/gestione_drk/qelgestionefiledrk.h"

namespace sliptimes {

// The times of 60, 330, 660 (or 500), 1000 and 1320 ft in ten-thousandths
// of a second; 0 leaves a time missing.
inline RUNINFO RunWithSlip(const std::array<std::int32_t, 5>& tenths)
{
    RUNINFO run;
    run.SetTime0060(tenths[0] / 10, tenths[0]);
    run.SetTime0330(tenths[1] / 10, tenths[1]);
    run.SetTime0660(tenths[2] / 10, tenths[2]);
    run.SetTime1000(tenths[3] / 10, tenths[3]);
    run.SetTime1320(tenths[4] / 10, tenths[4]);
    return run;
}

}  // namespace sliptimes
