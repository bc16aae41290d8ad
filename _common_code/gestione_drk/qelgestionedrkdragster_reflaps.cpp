// Reference laps of a loaded test: for every run and for the whole test its
// fastest lap and its fastest lap by second time.
#include <algorithm>
#include <cstdint>

#include "_common_code/gestione_drk/qelgestionedrkdragster.h"

namespace {

// Starting minimum for the searches below: they compare with a strict less-than, so a time that
// equals it is not taken, and a best time still holding it means no lap was found.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Limits the header's lap count to the records really held and turns a negative count into 0, so
// indices below the result stay inside m_datiGiro.
int LapCount(const CQELGestioneTestDRK& t)
{
    return std::max(0, std::min<int>(t.m_descProva.lapCount, static_cast<int>(t.m_datiGiro.size())));
}

// Bounds the index into m_runInfo only; code that also indexes m_runState has to check that size
// separately.
int RunCount(const CQELGestioneTestDRK& t)
{
    return static_cast<int>(std::min<std::size_t>(t.m_descProva2.runCount, t.m_runInfo.size()));
}

bool ValidType(const DATIGIRO& lap)
{
    const std::uint8_t type = lap.lapType;
    return type == 1 || type == 129 || type == 130;
}

}  // namespace

// Finds the first lap carrying the run's number, then extends while the next lap carries it too.
// With laps numbered 1, 1, 2, 2, 1, key 1 gives first 0 and last 1: the later lap 4 is not part of
// the range. Both outputs are lap indices, both ends are included, and either pointer may be null.
int CQELGestioneTestDRK::GetRunLapRange(std::uint16_t key, int byIndex, std::uint16_t* first,
                                        std::uint16_t* last) const
{
    const CQELGestioneTestDRK& t = *this;
    if (first != nullptr)
        *first = 0;
    if (last != nullptr)
        *last = 0;
    const int runs = RunCount(t);
    if (runs == 0)
        return 0;
    std::uint16_t number = key;
    // An index is translated to the run number stored in that run's record, because laps refer to
    // their run by number. A key that is already a number is not checked against the records; it
    // fails only when no lap carries it.
    if (byIndex != 0) {
        if (key >= runs)
            return 0;
        number = t.m_runInfo[key].NUMERO_RUN;
    }
    const int laps = LapCount(t);
    int found = -1;
    for (int i = 0; i < laps && found < 0; ++i)
        if (t.m_datiGiro[static_cast<std::size_t>(i)].runNumber == number)
            found = i;
    if (found < 0)
        return 0;
    int end = found;
    while (end + 1 < laps && t.m_datiGiro[static_cast<std::size_t>(end) + 1].runNumber == number)
        ++end;
    if (first != nullptr)
        *first = static_cast<std::uint16_t>(found);
    if (last != nullptr)
        *last = static_cast<std::uint16_t>(end);
    return 1;
}

int CQELGestioneTestDRK::GetRunLapCount(std::uint16_t key, int byIndex) const
{
    std::uint16_t first = 0, last = 0;
    if (GetRunLapRange(key, byIndex, &first, &last) == 0)
        return 0;
    // Both ends belong to the range, so laps 3 to 5 count as 3.
    return last - first + 1;
}

std::uint32_t CQELGestioneTestDRK::GetRunMaxLapTime(std::uint16_t key, int byIndex) const
{
    const CQELGestioneTestDRK& t = *this;
    std::uint16_t first = 0, last = 0;
    if (GetRunLapRange(key, byIndex, &first, &last) == 0)
        return 0;
    std::uint32_t longest = 0;
    for (int i = first; i <= last; ++i) {
        const DATIGIRO& lap = t.m_datiGiro[static_cast<std::size_t>(i)];
        // Disabled laps are passed over, so a run whose laps are all disabled gives 0, the same as
        // a run without laps.
        if (lap.enabled != 0)
            longest = std::max<std::uint32_t>(longest, lap.lapTimeMs);
    }
    return longest;
}

void CQELGestioneTestDRK::FindRunReferenceLaps(const tagREFLAP_REQUEST& request)
{
    CQELGestioneTestDRK& t = *this;
    if (request.run >= RunCount(t) || request.run >= t.m_runState.size())
        return;
    tagRUN_STATE& state = t.m_runState[request.run];
    // Cleared before the early returns below, so a run without usable laps shows -1 and not the
    // result of an earlier search.
    state.bestLap = -1;
    state.bestLapTime = -1;
    state.bestLap2 = -1;
    state.bestLap2Time = -1;

    std::uint16_t first = request.firstLap, last = request.lastLap;
    // One open bound is enough to replace both with the run's own range; a single given bound is
    // not kept. Bounds given by the caller are indices into the whole lap table, not positions
    // within the run.
    if (first == 0xFFFF || last == 0xFFFF) {
        if (GetRunLapRange(request.run, 1, &first, &last) == 0)
            return;
    }
    const int laps = LapCount(t);
    if (laps == 0)
        return;
    // With 10 laps, a requested last lap of 20 becomes 9. A first lap beyond that leaves the range
    // empty, and the state stays at -1.
    last = static_cast<std::uint16_t>(std::min<int>(last, laps - 1));
    if (first > last)
        return;

    const bool anyType = request.anyType != 0;
    std::uint32_t best = kNone, best2 = kNone;
    int bestIndex = -1, best2Index = -1;
    for (int i = first; i <= last; ++i) {
        const DATIGIRO& lap = t.m_datiGiro[static_cast<std::size_t>(i)];
        if (lap.enabled == 0 || (!anyType && !ValidType(lap)))
            continue;
        const std::uint32_t time = lap.lapTimeMs;
        // A lap time of 0 does not count as a time, and the strict comparison keeps the earliest
        // of equal laps. The second time below is searched on its own, so the two results may be
        // different laps.
        if (time != 0 && time < best) {
            best = time;
            bestIndex = i;
        }
        const std::uint32_t second = lap.secondTimeMs;
        if (second < best2) {
            best2 = second;
            best2Index = i;
        }
    }
    // When any type is allowed, the first lap of the range stands in if nothing was found, even if
    // it is disabled or its time is 0. Such a search over a non-empty range therefore always fills
    // both results.
    if (anyType && bestIndex < 0) {
        bestIndex = first;
        best = t.m_datiGiro[first].lapTimeMs;
    }
    if (anyType && best2Index < 0) {
        best2Index = first;
        best2 = t.m_datiGiro[first].secondTimeMs;
    }
    if (bestIndex >= 0) {
        state.bestLap = static_cast<std::int16_t>(bestIndex);
        state.bestLapTime = static_cast<std::int32_t>(best);
    }
    if (best2Index >= 0) {
        state.bestLap2 = static_cast<std::int16_t>(best2Index);
        state.bestLap2Time = static_cast<std::int32_t>(best2);
    }
}

// Searches every run first, keeps the smallest of their times in the header fields, and goes over
// all laps only when one of the two times is still missing. The result is an index into
// m_datiGiro, not a lap number; 0xFFFF is returned when there are no laps.
std::uint16_t CQELGestioneTestDRK::FindReferenceLaps()
{
    const int laps = LapCount(*this);
    if (laps == 0)
        return 0xFFFF;
    const DATIGIRO& lap0 = m_datiGiro[0];
    // The first lap's number and run serve as defaults, so the header names an existing lap even
    // if nothing is found, while the times start at kNone so that real times come in below them.
    m_descProva.bestLap = static_cast<std::uint16_t>(lap0.lapNumber);
    m_descProva.bestLapRun = static_cast<std::int16_t>(lap0.runNumber);
    m_descProva.bestLapTime = kNone;
    m_descProva2.bestLap2 = static_cast<std::uint16_t>(lap0.lapNumber);
    m_descProva2.bestLap2Run = lap0.runNumber;
    m_descProva2.bestLap2Time = kNone;

    const int runs = std::min<int>(RunCount(*this), static_cast<int>(m_runState.size()));
    if (runs > 0) {
        for (int i = 0; i < runs; ++i) {
            const auto run = static_cast<std::uint16_t>(i);
            FindRunReferenceLaps({run, 0, 0xFFFF, 0xFFFF});
            const tagRUN_STATE& state = m_runState[run];
            const auto time = static_cast<std::uint32_t>(state.bestLapTime);
            const auto time2 = static_cast<std::uint32_t>(state.bestLap2Time);
            // Comparing happens before the any-type search below, so only laps of a valid type
            // reach the whole-test result from here.
            if (state.bestLap >= 0 && time < m_descProva.bestLapTime) {
                m_descProva.bestLap = static_cast<std::uint16_t>(m_datiGiro[static_cast<std::size_t>(state.bestLap)].lapNumber);
                m_descProva.bestLapRun = static_cast<std::int16_t>(m_runInfo[run].NUMERO_RUN);
                m_descProva.bestLapTime = time;
            }
            if (state.bestLap2 >= 0 && time2 < m_descProva2.bestLap2Time) {
                m_descProva2.bestLap2 = static_cast<std::uint16_t>(m_datiGiro[static_cast<std::size_t>(state.bestLap2)].lapNumber);
                m_descProva2.bestLap2Run = m_runInfo[run].NUMERO_RUN;
                m_descProva2.bestLap2Time = time2;
            }
            // This call resets the run's state and searches both times again with any type, so a
            // value found by the first call can change as well.
            if (state.bestLap < 0 || state.bestLap2 < 0)
                FindRunReferenceLaps({run, 1, 0xFFFF, 0xFFFF});
        }
        if (m_descProva.bestLapTime != kNone && m_descProva2.bestLap2Time != kNone) {
            // The header keeps the lap number and run, not the index, so the lap is looked up
            // again. Both must match, since the number alone would also fit an equally numbered
            // lap of another run.
            for (int i = 0; i < laps; ++i) {
                const DATIGIRO& lap = m_datiGiro[static_cast<std::size_t>(i)];
                if (static_cast<std::uint16_t>(lap.lapNumber) == m_descProva.bestLap &&
                    static_cast<std::int16_t>(lap.runNumber) == m_descProva.bestLapRun)
                    return static_cast<std::uint16_t>(i);
            }
            return 0xFFFF;
        }
    }

    // Over all laps of the test: valid types first, then any type.
    auto fastest = [&](bool validOnly) {
        int index = -1;
        // Starts from the time the runs already gave, so a lap is taken only when it is strictly
        // faster than that.
        std::uint32_t best = m_descProva.bestLapTime;
        for (int i = 0; i < laps; ++i) {
            const DATIGIRO& lap = m_datiGiro[static_cast<std::size_t>(i)];
            const std::uint32_t time = lap.lapTimeMs;
            if (lap.enabled != 0 && (!validOnly || ValidType(lap)) && time != 0 && time < best) {
                best = time;
                index = i;
            }
        }
        return index;
    };
    int index = fastest(true);
    if (index < 0)
        index = fastest(false);
    std::uint16_t result = 0xFFFF;
    if (index >= 0) {
        const DATIGIRO& lap = m_datiGiro[static_cast<std::size_t>(index)];
        m_descProva.bestLap = static_cast<std::uint16_t>(lap.lapNumber);
        m_descProva.bestLapRun = static_cast<std::int16_t>(lap.runNumber);
        m_descProva.bestLapTime = lap.lapTimeMs;
        result = static_cast<std::uint16_t>(index);
    }
    auto fastestSecond = [&](bool validOnly) {
        int found = -1;
        std::uint32_t best = m_descProva2.bestLap2Time;
        for (int i = 0; i < laps; ++i) {
            const DATIGIRO& lap = m_datiGiro[static_cast<std::size_t>(i)];
            const std::uint32_t second = lap.secondTimeMs;
            if (lap.enabled != 0 && (!validOnly || ValidType(lap)) && second < best) {
                best = second;
                found = i;
            }
        }
        return found;
    };
    int second = fastestSecond(true);
    if (second < 0)
        second = fastestSecond(false);
    if (second >= 0) {
        const DATIGIRO& lap = m_datiGiro[static_cast<std::size_t>(second)];
        m_descProva2.bestLap2 = static_cast<std::uint16_t>(lap.lapNumber);
        m_descProva2.bestLap2Run = lap.runNumber;
        m_descProva2.bestLap2Time = lap.secondTimeMs;
        return result;
    }
    m_descProva2.bestLap2 = static_cast<std::uint16_t>(lap0.lapNumber);
    m_descProva2.bestLap2Run = lap0.runNumber;
    m_descProva2.bestLap2Time = lap0.secondTimeMs;
    return 0;
}
