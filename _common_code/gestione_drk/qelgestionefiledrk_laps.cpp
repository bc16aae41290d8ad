// Lap selection and editing of the loaded test: enable and compare flags, the
// eight comparison slots, the split and merge of laps and the shift of all lap
// boundaries by a distance.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <vector>

#include "_common_code/gestione_drk/drk_counts.h"
#include "_common_code/gestione_drk/qelgestionefiledrk.h"

namespace {

// Used both as the index limit for m_lapCompare and as the cap on flagged laps, so that every
// flagged lap can be given a slot.
constexpr int kSlots = 8;

using drkcounts::LapTotal;
using drkcounts::ValidLap;

// Does no range check of its own: callers first test the index with ValidLap or loop below
// LapTotal.
DATIGIRO& Lap(CQELGestioneTestDRK& t, int lap) { return t.m_datiGiro[static_cast<std::size_t>(lap)]; }

// Counts the flags in the lap table, while CountComparedLaps counts slots. The two can differ
// after SetLapCompared, until RebuildComparedLaps runs.
int CountFlagged(const CQELGestioneTestDRK& t)
{
    int n = 0;
    for (int i = 0; i < LapTotal(t); ++i)
        n += t.m_datiGiro[static_cast<std::size_t>(i)].compared != 0 ? 1 : 0;
    return n;
}

int CountEnabled(const CQELGestioneTestDRK& t)
{
    int n = 0;
    for (int i = 0; i < LapTotal(t); ++i)
        n += t.m_datiGiro[static_cast<std::size_t>(i)].enabled != 0 ? 1 : 0;
    return n;
}

// Second lap tables hold a record per lap in every version, zero below 500.
void ParallelSecondTable(CQELGestioneTestDRK& t)
{
    if (t.m_datiGiro2.size() != t.m_datiGiro.size())
        t.m_datiGiro2.resize(t.m_datiGiro.size(), DATIGIRO2{});
}

}  // namespace

// ---------------------------------------------------------------- compare and enable

int CQELGestioneTestDRK::CountComparedLaps() const
{
    // Used slots are kept packed from index 0, so this count is also the index of the first free
    // slot. AddComparedLap relies on that.
    int n = 0;
    for (const tagLAP_COMPARE& slot : m_lapCompare)
        n += slot.inUse != 0 ? 1 : 0;
    return n;
}

// Changes only the flag in the lap table. The slots follow when RebuildComparedLaps is called.
int CQELGestioneTestDRK::SetLapCompared(int lap, int on)
{
    if (!ValidLap(*this, lap))
        return 0;
    // Clearing is possible for any valid lap, but setting needs an enabled lap and fewer than
    // eight flags already set.
    if (on != 0 && (Lap(*this, lap).enabled == 0 || CountFlagged(*this) >= kSlots))
        return 0;
    Lap(*this, lap).compared = on != 0 ? 1 : 0;
    m_modified = 1;
    return 1;
}

int CQELGestioneTestDRK::GetLapCompared(int lap, int* flag) const
{
    if (!ValidLap(*this, lap))
        return 0;
    // A null pointer is accepted, which turns the call into a plain test of the lap index.
    if (flag)
        *flag = static_cast<int>(m_datiGiro[static_cast<std::size_t>(lap)].compared);
    return 1;
}

// Derives the slots from the flags, the opposite direction to SyncCompareFlags. Slots are filled
// in lap order: with laps 1, 4 and 6 flagged and lap 4 disabled, slot 0 gets lap 1 and slot 1 gets
// lap 6.
void CQELGestioneTestDRK::RebuildComparedLaps()
{
    for (tagLAP_COMPARE& slot : m_lapCompare)
        slot.inUse = 0;
    int filled = 0;
    const int laps = LapTotal(*this);
    for (int i = 0; i < laps && filled < kSlots; ++i) {
        const DATIGIRO& g = m_datiGiro[static_cast<std::size_t>(i)];
        if (g.compared != 0 && g.enabled != 0) {
            m_lapCompare[filled].inUse = 1;
            m_lapCompare[filled].lap = static_cast<std::int16_t>(i);
            ++filled;
        }
    }
    // Filling starts at slot 0, so a free slot 0 means that no lap was both flagged and enabled.
    // If no lap is enabled at all, the loop below finds nothing either and every slot stays free.
    if (m_lapCompare[0].inUse != 0)
        return;
    // Nothing selected: compare the last enabled lap, and flag only that one,
    // so that flags and slots agree and the eight-lap limit holds.
    for (int i = laps - 1; i >= 0; --i) {
        DATIGIRO& g = Lap(*this, i);
        if (g.enabled == 0)
            continue;
        m_lapCompare[0].inUse = 1;
        m_lapCompare[0].lap = static_cast<std::int16_t>(i);
        if (g.compared != 1) {
            g.compared = 1;
            m_modified = 1;  // the flag is stored with the lap table
        }
        break;
    }
}

int CQELGestioneTestDRK::AddComparedLap(int lap)
{
    const int n = CountComparedLaps();
    if (n >= kSlots || !ValidLap(*this, lap) || Lap(*this, lap).enabled == 0)
        return 0;
    // With three slots in use, n is 3 and the lap goes to slot 3, which keeps the used slots
    // packed.
    m_lapCompare[n].inUse = 1;
    m_lapCompare[n].lap = static_cast<std::int16_t>(lap);
    SyncCompareFlags();
    m_modified = 1;
    return 1;
}

// In mode 0 the value is a slot index, in mode 1 it is a lap index that is looked up in the slots.
// Other modes are refused.
int CQELGestioneTestDRK::RemoveComparedLap(int mode, int value)
{
    int k = -1;
    if (mode == 0) {
        if (value < 0 || value >= kSlots)
            return 0;
        k = value;
    } else if (mode == 1) {
        if (!ValidLap(*this, value))
            return 0;
        for (int i = 0; i < kSlots; ++i) {
            if (m_lapCompare[i].lap == value) {
                k = i;
                break;
            }
        }
        if (k < 0)
            return 0;
    } else {
        return 0;
    }
    m_lapCompare[k].inUse = 0;
    // Closes the gap so that used slots stay packed: removing slot 0 from laps 2, 5, 7 leaves 5,
    // 7. The last slot has no successor to copy from and is freed after the loop.
    for (int i = k; i < kSlots - 1; ++i) {
        m_lapCompare[i].inUse = m_lapCompare[i + 1].inUse;
        if (m_lapCompare[i + 1].inUse != 0)
            m_lapCompare[i].lap = m_lapCompare[i + 1].lap;
    }
    m_lapCompare[kSlots - 1].inUse = 0;
    m_modified = 1;
    SyncCompareFlags();
    return 1;
}

// Writes the slots back into the lap flags and must follow every direct change of a slot.
// Otherwise the next RebuildComparedLaps, which reads only the flags, would undo that change.
void CQELGestioneTestDRK::SyncCompareFlags()
{
    if (IsLoaded() == 0)
        return;
    // All flags are cleared first, so that a lap which has just lost its slot does not stay
    // flagged.
    const int laps = LapTotal(*this);
    for (int i = 0; i < laps; ++i)
        Lap(*this, i).compared = 0;
    for (const tagLAP_COMPARE& slot : m_lapCompare)
        if (slot.inUse != 0 && ValidLap(*this, slot.lap))
            Lap(*this, slot.lap).compared = 1;
}

int CQELGestioneTestDRK::SetComparedLap(int slot, int lap)
{
    if (slot < 0 || slot >= kSlots || m_lapCompare[slot].inUse == 0 || !ValidLap(*this, lap) ||
        Lap(*this, lap).enabled == 0)
        return 0;
    // A lap may hold only one slot, so a lap that is already compared is refused, even when it is
    // the one in this very slot.
    for (const tagLAP_COMPARE& s : m_lapCompare)
        if (s.inUse != 0 && s.lap == lap)
            return 0;
    m_lapCompare[slot].lap = static_cast<std::int16_t>(lap);
    SyncCompareFlags();
    m_modified = 1;
    return 1;
}

int CQELGestioneTestDRK::GetComparedLap(int slot) const
{
    if (slot < 0 || slot >= kSlots || m_lapCompare[slot].inUse == 0)
        return -1;
    return m_lapCompare[slot].lap;
}

// Keeps at least one lap enabled: a request to disable is refused with 0 when fewer than two laps
// are enabled.
int CQELGestioneTestDRK::SetLapEnabled(int lap, int enable)
{
    if (!ValidLap(*this, lap))
        return 0;
    int result = 0;
    if (enable != 0) {
        Lap(*this, lap).enabled = 1;
        m_modified = 1;
        result = 1;
    } else if (CountEnabled(*this) >= 2) {
        // Cleared before FindReferenceLaps and SetLapCompared are called, so both work on the new
        // state. The compared flag is left set, so enabling the lap again can bring it back into
        // the comparison.
        Lap(*this, lap).enabled = 0;
        m_modified = 1;
        result = 1;
        int reference = -1;
        bool searched = false;
        if (static_cast<std::uint16_t>(Lap(*this, lap).lapNumber) == m_descProva.bestLap) {
            reference = FindReferenceLaps();
            searched = true;
        }
        // The count still includes this lap, so less than two means it was the only one flagged.
        // The reference lap then takes over, and the searched flag avoids looking for it twice.
        if (Lap(*this, lap).compared != 0 && CountFlagged(*this) < 2) {
            if (!searched)
                reference = FindReferenceLaps();
            SetLapCompared(reference, 1);
        }
    }
    // Runs on the refused path too, so slots and flags agree whatever the result.
    RebuildComparedLaps();
    return result;
}

int CQELGestioneTestDRK::GetLapEnabled(int lap, int* flag) const
{
    if (!ValidLap(*this, lap))
        return 0;
    if (flag)
        *flag = static_cast<std::uint16_t>(m_datiGiro[static_cast<std::size_t>(lap)].enabled);
    return 1;
}

// ---------------------------------------------------------------- split and merge

namespace {

// Writes the changed lap table to the file at once. A failed save is
// reported (code 11): memory then holds laps that the file does not, and the
// test stays marked modified so that the next save tries again.
int SaveAfterLapEdit(CQELGestioneTestDRK& t, int* code)
{
    // Computed here because the callers have already changed the tables and lapCount, and the
    // header to be saved must carry the new length.
    t.m_descProva.fileLength = static_cast<std::uint32_t>(t.GetExpectedFileSize());
    int err = 0;
    int saved = 0;
    try {
        saved = t.SaveDRKFile(&err, -1);
    } catch (const std::exception&) {
        saved = 0;
    }
    if (saved == 0) {
        t.m_modified = 1;
        if (code)
            *code = DRK_ERR_WRITING;
    }
    return saved;
}

void ReloadMathChannels(CQELGestioneTestDRK& t)
{
    const int logged = std::max<int>(t.m_descProva.loggedCount, 0);
    const int channels = t.m_descProva.channelCount;
    // Starts after the logged channels; a negative loggedCount is taken as 0.
    for (int i = logged; i < channels; ++i)
        t.LoadChannelSamples(i, nullptr, 0);
}

}  // namespace

// Cuts a lap in two at offset milliseconds after its start, which must lie strictly inside the
// lap. The new tables are built aside and swapped in when complete, so failing to allocate them
// leaves the laps as they were. A result of 0 with the writing error means that the split is in
// memory but not in the file.
int CQELGestioneTestDRK::SplitLap(int lap, std::uint32_t offset, int* code)
{
    if (code)
        *code = DRK_OK;
    if (!ValidLap(*this, lap) || offset == 0 || offset >= Lap(*this, lap).lapTimeMs)
        return 0;
    // The copies below index both tables with the same lap number, so they must have equal length.
    ParallelSecondTable(*this);
    const std::size_t count = static_cast<std::size_t>(LapTotal(*this));
    const auto a = static_cast<std::size_t>(lap);
    const bool secondParts = m_descProva.version >= 500;
    std::vector<DATIGIRO> laps;
    std::vector<DATIGIRO2> laps2;
    try {
        laps.assign(count + 1, DATIGIRO{});
        laps2.assign(count + 1, DATIGIRO2{});
    } catch (const std::exception&) {
        if (code)
            *code = DRK_ERR_MODIFYING_LAPS;
        return 0;
    }
    for (std::size_t i = 0; i < a; ++i) {
        laps[i] = m_datiGiro[i];
        laps2[i] = m_datiGiro2[i];
    }
    const DATIGIRO& old = m_datiGiro[a];
    // Samples are shared out in proportion to time: 600 samples in 60000 ms cut at 15000 ms give
    // 150 here. The fraction is dropped and the second part takes the remainder, so the total is
    // kept.
    const std::uint32_t firstSamples =
        static_cast<std::uint32_t>(static_cast<double>(old.sampleCount) * (static_cast<double>(offset) / old.lapTimeMs));

    DATIGIRO& first = laps[a];
    first.startMs = old.startMs;
    first.lapTimeMs = offset;
    first.secondTimeMs = offset;
    first.enabled = 1;
    first.lapNumber = old.lapNumber;
    first.value1 = old.value1;
    first.value2 = old.value2;
    // Peaks, value1 and value2 are copied from the whole lap into both parts, not worked out again
    // from the samples.
    std::memcpy(first.peaks, old.peaks, sizeof(first.peaks));
    first.flags = old.flags;
    first.badSegments = old.badSegments;
    first.runNumber = old.runNumber;
    first.compared = old.compared;
    // DistanceToTime does not accept type 12, so this part no longer contributes to the mean in
    // ShiftLapBoundaries. The second part keeps the old type.
    first.lapType = 12;
    first.sampleCount = firstSamples;
    std::memset(first.splitTypes, 12, sizeof(first.splitTypes));

    DATIGIRO& second = laps[a + 1];
    second.startMs = old.startMs + offset;
    second.lapTimeMs = old.lapTimeMs - offset;
    // The times are unsigned, so a plain subtraction would wrap to a huge value when secondTimeMs
    // is shorter than the offset.
    second.secondTimeMs = old.secondTimeMs > offset ? old.secondTimeMs - offset : 0;
    second.enabled = 1;
    second.lapNumber = static_cast<std::int16_t>(old.lapNumber + 1);
    second.value1 = old.value1;
    second.value2 = old.value2;
    std::memcpy(second.peaks, old.peaks, sizeof(second.peaks));
    second.runNumber = old.runNumber;
    second.lapType = old.lapType;
    second.sampleCount = old.sampleCount >= firstSamples ? old.sampleCount - firstSamples : 0;
    // Flags and bad segments stay with the first part only, so merging the two parts again does
    // not count them twice.
    second.flags = 0;
    second.badSegments = 0;
    std::memset(second.splitTypes, 12, sizeof(second.splitTypes));
    second.compared = 0;
    if (secondParts) {
        laps2[a] = m_datiGiro2[a];
        laps2[a + 1] = m_datiGiro2[a];
    }

    for (std::size_t i = a + 1; i < count; ++i) {
        const DATIGIRO& src = m_datiGiro[i];
        DATIGIRO& dst = laps[i + 1];
        dst.startMs = src.startMs;
        dst.lapTimeMs = src.lapTimeMs;
        dst.secondTimeMs = src.secondTimeMs;
        dst.enabled = src.enabled;
        dst.value1 = src.value1;
        dst.value2 = src.value2;
        dst.lapType = src.lapType;
        dst.sampleCount = src.sampleCount;
        dst.flags = src.flags;
        dst.badSegments = src.badSegments;
        std::memcpy(dst.peaks, src.peaks, sizeof(dst.peaks));
        dst.runNumber = src.runNumber;
        std::memcpy(dst.splits, src.splits, sizeof(dst.splits));
        std::memcpy(dst.splitTypes, src.splitTypes, sizeof(dst.splitTypes));
        dst.compared = src.compared;
        // Numbers move up only within the run of the split lap. Splitting the first lap of run 1
        // with laps 1, 2, 3 gives 1, 2, 3, 4, while lap 1 of run 2 remains lap 1.
        dst.lapNumber = src.runNumber == old.runNumber ? static_cast<std::int16_t>(src.lapNumber + 1) : src.lapNumber;
        laps2[i + 1] = m_datiGiro2[i];
    }

    // After the swap the reference old points into the table that is about to be discarded, so
    // everything needed from it must be read before this line.
    m_datiGiro.swap(laps);
    m_datiGiro2.swap(laps2);
    m_descProva.lapCount = static_cast<std::int16_t>(count + 1);
    const int saved = SaveAfterLapEdit(*this, code);
    // Laps after the cut have moved up by one index. The flags moved with their records, so the
    // slots are derived from them again.
    RebuildComparedLaps();
    ReloadMathChannels(*this);
    return saved != 0 ? 1 : 0;
}

// Joins the following lap into this one, so the last lap is refused. As in SplitLap, a failed save
// returns 0 while the change stays in memory.
int CQELGestioneTestDRK::MergeLaps(int lap, int* code)
{
    if (code)
        *code = DRK_OK;
    const int laps = LapTotal(*this);
    if (laps <= 1 || lap < 0 || lap >= laps - 1) {
        if (code)
            *code = DRK_ERR_MODIFYING_LAPS;
        return 0;
    }
    ParallelSecondTable(*this);
    const auto a = static_cast<std::size_t>(lap);
    DATIGIRO& g = m_datiGiro[a];
    const DATIGIRO& n = m_datiGiro[a + 1];
    g.lapTimeMs += n.lapTimeMs;
    g.secondTimeMs += n.secondTimeMs;
    g.enabled = 1;
    // Record fields are packed: compare copies, never references into them.
    const float a1 = g.value1, b1 = n.value1, a2 = g.value2, b2 = n.value2;
    // The merged lap keeps the smaller value1, the larger value2 and the larger of each pair of
    // peaks: value1 of 40 and 35 becomes 35.
    g.value1 = b1 < a1 ? b1 : a1;
    g.value2 = b2 > a2 ? b2 : a2;
    for (int i = 0; i < 4; ++i) {
        const float mine = g.peaks[i], next = n.peaks[i];
        g.peaks[i] = next > mine ? next : mine;
    }
    g.sampleCount += n.sampleCount;
    g.badSegments = static_cast<std::uint16_t>(g.badSegments + n.badSegments);
    g.flags = static_cast<std::uint16_t>(g.flags | n.flags);
    // Like the type 12 set by SplitLap, type 13 is one that DistanceToTime does not accept.
    g.lapType = 13;
    g.compared = (g.compared != 0 || n.compared != 0) ? 1 : 0;
    if (m_descProva.version >= 500)
        m_datiGiro2[a] = m_datiGiro2[a + 1];
    // The references g and n point into this table, so the erase has to come after their last use.
    m_datiGiro.erase(m_datiGiro.begin() + static_cast<std::ptrdiff_t>(a + 1));
    m_datiGiro2.erase(m_datiGiro2.begin() + static_cast<std::ptrdiff_t>(a + 1));
    m_descProva.lapCount = static_cast<std::int16_t>(laps - 1);
    const int saved = SaveAfterLapEdit(*this, code);
    RebuildComparedLaps();
    ReloadMathChannels(*this);
    return saved != 0 ? 1 : 0;
}

// ---------------------------------------------------------------- boundary shift

float CQELGestioneTestDRK::UpdateSpeedFactor()
{
    // Factors from mph (flag 1) or km/h to metres per second: 100 km/h becomes about 27.78 m/s.
    // Without unit flags the previous factor stays in force.
    if (m_unitFlags)
        m_speedFactor = m_unitFlags[0] == 1 ? 0.44704f : 0.2777778f;
    return m_speedFactor;
}

// Finds how many milliseconds it takes to cover the distance from the end of the lap, by adding up
// speed samples, forwards for a positive distance and backwards for a negative one. The result has
// the sign of the direction, and 0 also stands for a lap or channel that cannot be used.
int CQELGestioneTestDRK::DistanceToTime(std::int16_t lap, float distance)
{
    if (!ValidLap(*this, lap))
        return 0;
    const std::uint8_t type = Lap(*this, lap).lapType;
    if (type != 0 && type != 1 && type != 129 && type != 130)
        return 0;
    const int reference = m_descProva.distanceChannel;
    if (reference < 0 || reference >= std::min<int>(m_descProva.channelCount, static_cast<int>(m_descMisure.size())))
        return 0;
    const std::uint64_t p = static_cast<std::uint64_t>(ChannelPeriodMs(reference));
    const std::size_t available = ChannelSampleCount(reference);
    const int rate = ChannelRateHz(reference);
    // A zero period or rate would be a divisor below, so it is refused here.
    if (p == 0 || rate <= 0 || available == 0)
        return 0;
    const float factor = UpdateSpeedFactor();
    const std::vector<float>& v = m_floatSamples[static_cast<std::size_t>(reference)];
    const DATIGIRO& g = Lap(*this, lap);
    // Index of the sample at the lap end: start 60000 ms plus 30000 ms at a 10 ms period gives
    // 9000. The sum is made in 64 bits so that it cannot wrap.
    const std::uint64_t end = (static_cast<std::uint64_t>(g.startMs) + g.lapTimeMs) / p;
    const double d = distance > 0.0f ? distance : -static_cast<double>(distance);
    double h = 0.0;
    std::int64_t t = 0;

    // Interpolates within the sample that reaches the distance. For 5 m at 20 m/s and 10 Hz, two
    // samples give 4 m and 200 ms, and the last metre adds 50 ms, so the result is 250 ms.
    auto finish = [&](double s) -> std::int64_t {
        if (s <= 0.0)
            return t;
        const double ms = std::trunc((d - h) / s * 1000.0);
        return t + static_cast<std::int64_t>(std::min(ms, 1e9));
    };
    std::int64_t result = 0;
    // One sample further: true when it reaches the distance (result is then
    // the time to it).
    const auto reaches = [&](std::uint64_t i) {
        const double s = static_cast<double>(v[static_cast<std::size_t>(i)]) * factor;
        if (h + s / rate >= d) {
            result = finish(s);
            return true;
        }
        h += s / rate;
        t += static_cast<std::int64_t>(p);
        return false;
    };
    bool reached = false;
    const bool forward = distance > 0.0f;
    if (forward) {
        // Stops at the test duration or the end of the samples, whichever comes first. A lap that
        // ends at the duration has nothing ahead of it and yields 0, so ShiftLapBoundaries leaves
        // it out of its mean.
        const std::uint64_t stop = std::min<std::uint64_t>(m_descProva.durationMs / p, available);
        for (std::uint64_t i = end; !reached && i < stop; ++i)
            reached = reaches(i);
    } else {
        // Backwards from the sample before the lap end, within the data.
        for (std::uint64_t i = std::min<std::uint64_t>(end, available); !reached && i-- > 0;)
            reached = reaches(i);
    }
    // The data ended before the distance was covered, so the time walked so far is used.
    if (!reached)
        result = t;
    if (!forward)
        result = -result;
    // The lower bound is one above the minimum, so the result can be negated without overflow.
    return static_cast<int>(std::clamp<std::int64_t>(result, std::numeric_limits<int>::min() + 1,
                                                     std::numeric_limits<int>::max()));
}

// Turns the distance into one mean time shift and moves the boundaries by it. All checks come
// before the first change, so a refused call leaves the test untouched. Unlike SplitLap and
// MergeLaps it does not write the file but only marks the test modified.
int CQELGestioneTestDRK::ShiftLapBoundaries(float distance, int* err)
{
    if (err)
        *err = DRK_OK;
    auto fail = [&](int code) {
        if (err)
            *err = code;
        return 0;
    };
    if (distance == 0.0f)
        return fail(14);
    const int laps = LapTotal(*this);
    if (laps < 2)
        return fail(15);
    const int reference = m_descProva.distanceChannel;
    if (reference < 0 || reference >= std::min<int>(m_descProva.channelCount, static_cast<int>(m_descMisure.size())))
        return fail(16);

    std::int64_t sum = 0;
    std::int64_t moved = 0;
    for (int i = 0; i < laps; ++i) {
        const int ms = DistanceToTime(static_cast<std::int16_t>(i), distance);
        sum += ms;
        // Laps without a usable time do not weigh on the mean: 300, 340 and 0 ms give 640 / 2 =
        // 320 ms.
        moved += ms != 0 ? 1 : 0;
    }
    const std::int64_t duration = m_descProva.durationMs;
    // Also keeps the division below from having a zero divisor.
    if (moved == 0 || (sum < 0 ? -sum : sum) >= duration)
        return fail(13);
    const std::int64_t shift = sum / moved;

    std::vector<std::int64_t> start(static_cast<std::size_t>(laps));
    for (int i = 0; i < laps; ++i)
        start[static_cast<std::size_t>(i)] = Lap(*this, i).startMs;
    // The tests for equal neighbours need the original starts, because the loops overwrite start
    // as they go.
    const std::vector<std::int64_t> before = start;
    if (shift > 0) {
        // The first lap stays anchored at the start of the test and grows by the shift.
        start[0] = 0;
        for (int i = 1; i <= laps - 2; ++i) {
            const auto k = static_cast<std::size_t>(i);
            if (before[k] != before[k + 1])
                start[k] = std::min(before[k] + shift, duration);
        }
        const auto last = static_cast<std::size_t>(laps - 1);
        start[last] = std::min(before[last] + shift, duration);
    } else {
        // From here on the shift is a positive amount to subtract, and starts are held at 0 or
        // above.
        const std::int64_t s = -shift;
        for (int i = laps - 1; i >= 1; --i) {
            const auto k = static_cast<std::size_t>(i);
            if (before[k] != before[k - 1])
                start[k] = std::max<std::int64_t>(before[k] - s, 0);
        }
        start[0] = std::max<std::int64_t>(before[0] - s, 0);
    }
    for (int i = 0; i < laps; ++i) {
        const auto k = static_cast<std::size_t>(i);
        // Each lap ends where the next begins and the last at the test duration. Starts 0, 60000,
        // 120000 in a test of 180000 ms, shifted by 500, become 0, 60500, 120500, with lap times
        // 60500, 60000 and 59500.
        const std::int64_t next = i + 1 < laps ? start[k + 1] : duration;
        DATIGIRO& g = Lap(*this, i);
        g.startMs = static_cast<std::uint32_t>(start[k]);
        // Held at 0 because a negative difference would turn into a huge unsigned time.
        g.lapTimeMs = static_cast<std::uint32_t>(std::max<std::int64_t>(next - start[k], 0));
    }
    m_descProva.fileLength = static_cast<std::uint32_t>(GetExpectedFileSize());
    m_modified = 1;
    return 1;
}
