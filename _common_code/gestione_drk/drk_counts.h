#pragma once
// How many channels, logged channels and laps a test holds, as far as the
// arrays behind them reach: a damaged count never leads past their end.
#include <algorithm>

#include "_common_code/gestione_drk/qelgestionefiledrk.h"

namespace drkcounts {

inline int ChannelTotal(const CQELGestioneTestDRK& t)
{
    return std::clamp<int>(t.m_descProva.channelCount, 0, static_cast<int>(t.m_descMisure.size()));
}

inline int LoggedTotal(const CQELGestioneTestDRK& t)
{
    return std::clamp<int>(t.m_descProva.loggedCount, 0, ChannelTotal(t));
}

inline int LapTotal(const CQELGestioneTestDRK& t)
{
    return std::clamp<int>(t.m_descProva.lapCount, 0, static_cast<int>(t.m_datiGiro.size()));
}

inline bool ValidChannel(const CQELGestioneTestDRK& t, int channel) { return channel >= 0 && channel < ChannelTotal(t); }
inline bool ValidLap(const CQELGestioneTestDRK& t, int lap) { return lap >= 0 && lap < LapTotal(t); }

// The test is shown in mph, degrees Fahrenheit and psi.
inline bool Imperial(const CQELGestioneTestDRK& t) { return t.m_unitFlags != nullptr && t.m_unitFlags[0] == 1; }

}  // namespace drkcounts
