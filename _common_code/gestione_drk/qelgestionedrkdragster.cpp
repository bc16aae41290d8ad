#include "_common_code/gestione_drk/qelgestionedrkdragster.h"

#include <algorithm>

CQELGestioneDRKdragster::CQELGestioneDRKdragster() = default;

CQELGestioneDRKdragster::~CQELGestioneDRKdragster() = default;

void CQELGestioneDRKdragster::FillTimeNewDefaults()
{
    const std::size_t runs = std::min<std::size_t>(m_descProva2.runCount, m_runInfo.size());
    // A TIMENEW_ value of 0 means only the ms value was known: ten times it.
    // (Packed fields cannot be bound to references, hence the macro.)
#define fill(tenths, ms) \
    if ((tenths) == 0) (tenths) = static_cast<std::int32_t>(static_cast<std::int64_t>(ms) * 10)
    for (std::size_t i = 0; i < runs; ++i) {
        RUNINFO& r = m_runInfo[i];
        fill(r.TIMENEW_DIAL_IN, r.TIME_DIAL_IN);
        fill(r.TIMENEW_REACTION, r.TIME_REACTION);
        fill(r.TIMENEW_0060, r.TIME_0060);
        fill(r.TIMENEW_0330, r.TIME_0330);
        fill(r.TIMENEW_0660, r.TIME_0660);
        fill(r.TIMENEW_1000, r.TIME_1000);
        fill(r.TIMENEW_1320, r.TIME_1320);
        fill(r.TIMENEW_COMPETITOR_DIAL_IN, r.TIME_COMPETITOR_DIAL_IN);
        fill(r.TIMENEW_CAR_REACTION, r.TIME_CAR_REACTION);
        fill(r.TIMENEW_MARGIN_OF_VICTORY, r.MARGIN_OF_VICTORY);
        fill(r.TIMENEW_SHIFT_RPM_TIME, r.SHIFT_RPM_TIME);
        fill(r.TIMENEW_RPM_121_TIME, r.RPM_121_TIME);
    }
#undef fill
}
