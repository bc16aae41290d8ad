/*
 * Turns the state of one paint into the runs to draw, and answers lookups on a single loaded test.
 * ResolveRuns chooses between the current run and the compare pairs and hands each candidate to
 * ResolveOne, which checks the slot through PlotFrame::Test and gathers laps and record with the
 * run helpers. A resolved run points into its test, so that test and its run records must stay in
 * place while the result is used.
 */
#include "analysis/plot_core/plot_frame.h"

#include <algorithm>
#include <cstring>

namespace pelmora::plot {

namespace {

// Byte offsets of the plot's fields inside the channel's display state.
constexpr std::size_t kOverlappedAxis = 0;
constexpr std::size_t kMixedAxis = 4;
constexpr std::size_t kMixedGroup = 8;
constexpr std::size_t kCursorA = 12;
constexpr std::size_t kCursorB = 16;

// Copying bytes instead of casting the pointer keeps alignment and aliasing rules at any offset. A
// channel outside the state array reads as zero. The offset is not checked: offset plus sizeof(T)
// must fit in display.
template <typename T>
T ReadState(const CQELGestioneTestDRK& test, int channel, std::size_t offset)
{
    T v{};
    if (channel >= 0 && static_cast<std::size_t>(channel) < test.m_measureState.size())
        std::memcpy(&v, test.m_measureState[static_cast<std::size_t>(channel)].display + offset, sizeof v);
    return v;
}

// A channel outside the state array is ignored without a report. T must match what the getter of
// that offset reads: float at 12 and 16, std::int32_t at 0, 4 and 8.
template <typename T>
void WriteState(CQELGestioneTestDRK& test, int channel, std::size_t offset, T v)
{
    if (channel >= 0 && static_cast<std::size_t>(channel) < test.m_measureState.size())
        std::memcpy(test.m_measureState[static_cast<std::size_t>(channel)].display + offset, &v, sizeof v);
}

// Holds the stored count to the array's size, so loops up to it can index directly: a count of 12
// over 10 elements gives 10, a negative one 0.
int LapTotal(const CQELGestioneTestDRK& t)
{
    return std::clamp<int>(t.m_descProva.lapCount, 0, static_cast<int>(t.m_datiGiro.size()));
}

int RunTotal(const CQELGestioneTestDRK& t)
{
    return static_cast<int>(std::min<std::size_t>(t.m_descProva2.runCount, t.m_runInfo.size()));
}

}  // namespace

const CQELGestioneDRKdragster* PlotFrame::Test(int slot) const
{
    if (slot < 0 || slot >= kSlots)
        return nullptr;
    const CQELGestioneDRKdragster* t = tests[static_cast<std::size_t>(slot)];
    return (t != nullptr && t->IsLoaded() != 0) ? t : nullptr;
}

PlotColor PlotFrame::TraceColor(int slot, int channel, int runNumber) const
{
    return settings.traceColor ? settings.traceColor(slot, channel, runNumber) : Rgb(0, 0, 255);
}

int FirstLapOfRun(const CQELGestioneTestDRK& test, int runNumber)
{
    const int laps = LapTotal(test);
    for (int i = 0; i < laps; ++i)
        if (test.m_datiGiro[static_cast<std::size_t>(i)].runNumber == runNumber)
            return i;
    return -1;
}

// Adds laps from the first match up to the first lap of another run, so only adjacent laps count.
// For run numbers 3, 3, 4, 3 with times 1000, 2000, 500, 700, run 3 gets 3000, without the last
// lap.
Ms RunLength(const CQELGestioneTestDRK& test, int runNumber)
{
    const int first = FirstLapOfRun(test, runNumber);
    if (first < 0)
        return 0;
    Ms length = 0;
    const int laps = LapTotal(test);
    for (int i = first; i < laps && test.m_datiGiro[static_cast<std::size_t>(i)].runNumber == runNumber; ++i)
        length += test.m_datiGiro[static_cast<std::size_t>(i)].lapTimeMs;
    return length;
}

const RUNINFO* FindRunRecord(const CQELGestioneTestDRK& test, int runNumber)
{
    const int runs = RunTotal(test);
    for (int i = 0; i < runs; ++i)
        if (test.m_runInfo[static_cast<std::size_t>(i)].NUMERO_RUN == runNumber)
            return &test.m_runInfo[static_cast<std::size_t>(i)];
    return nullptr;
}

Ms PlacedSplitTime(const RUNINFO& run, int feet)
{
    return CQELGestioneDRKdragster::SplitUsable(run, feet) ? CQELGestioneDRKdragster::SplitTime(run, feet) : 0;
}

int ChannelCount(const CQELGestioneTestDRK& test)
{
    return std::clamp<int>(test.m_descProva.channelCount, 0, static_cast<int>(test.m_descMisure.size()));
}

bool IsDisplayed(const CQELGestioneTestDRK& test, int channel)
{
    return channel >= 0 && channel < ChannelCount(test) &&
           test.m_descMisure[static_cast<std::size_t>(channel)].selected != 0;
}

std::string ChannelName(const CQELGestioneTestDRK& test, int channel)
{
    if (channel < 0 || channel >= ChannelCount(test))
        return {};
    const char* name = test.m_descMisure[static_cast<std::size_t>(channel)].name;
    // The length is bounded by the field's size, so a name that fills it without a terminator is
    // not read past its end.
    return std::string(name, strnlen(name, sizeof test.m_descMisure[0].name));
}

int OverlappedAxisFlag(const CQELGestioneTestDRK& test, int channel)
{
    return ReadState<std::int32_t>(test, channel, kOverlappedAxis);
}

int MixedAxisFlag(const CQELGestioneTestDRK& test, int channel)
{
    return ReadState<std::int32_t>(test, channel, kMixedAxis);
}

int MixedGroup(const CQELGestioneTestDRK& test, int channel)
{
    return ReadState<std::int32_t>(test, channel, kMixedGroup);
}

float CursorValueA(const CQELGestioneTestDRK& test, int channel)
{
    return ReadState<float>(test, channel, kCursorA);
}

float CursorValueB(const CQELGestioneTestDRK& test, int channel)
{
    return ReadState<float>(test, channel, kCursorB);
}

// A null pointer leaves that cursor's stored value as it was, so one value can be updated alone.
void SetCursorValues(CQELGestioneTestDRK& test, int channel, const float* a, const float* b)
{
    if (a != nullptr)
        WriteState<float>(test, channel, kCursorA, *a);
    if (b != nullptr)
        WriteState<float>(test, channel, kCursorB, *b);
}

void SetAxisFlags(CQELGestioneTestDRK& test, int channel, int overlapped, int mixed, int group)
{
    WriteState<std::int32_t>(test, channel, kOverlappedAxis, overlapped);
    WriteState<std::int32_t>(test, channel, kMixedAxis, mixed);
    WriteState<std::int32_t>(test, channel, kMixedGroup, group);
}

namespace {

// By index, the run number comes from the record. Otherwise the given number is looked up, and a
// missing record still resolves, with a null record and start mark 0. The checks precede the first
// write, so on false *out is unchanged.
bool ResolveOne(const PlotFrame& frame, const PlotRunRef& ref, int runNumber, bool byIndex, bool needShown,
                ResolvedRun* out)
{
    const CQELGestioneDRKdragster* test = frame.Test(ref.slot);
    if (test == nullptr)
        return false;
    const RUNINFO* record = nullptr;
    if (byIndex) {
        if (ref.runIndex < 0 || ref.runIndex >= RunTotal(*test))
            return false;
        // The size of the state array is tested separately from the record count; a run with no
        // state entry counts as not shown.
        if (needShown && (static_cast<std::size_t>(ref.runIndex) >= test->m_runState.size() ||
                          test->m_runState[static_cast<std::size_t>(ref.runIndex)].flag == 0))
            return false;
        record = &test->m_runInfo[static_cast<std::size_t>(ref.runIndex)];
        runNumber = record->NUMERO_RUN;
    } else {
        record = FindRunRecord(*test, runNumber);
    }
    out->test = test;
    out->slot = ref.slot;
    out->runIndex = ref.runIndex;
    out->runNumber = runNumber;
    out->which = ref.which;
    out->lap = std::max(0, FirstLapOfRun(*test, runNumber));
    out->runLength = RunLength(*test, runNumber);
    out->record = record;
    out->startMark = record != nullptr ? record->RUN_START : 0;
    out->windowStart = ref.windowStart;
    out->cursor = ref.cursor;
    return true;
}

}  // namespace

PlotRuns ResolveRuns(const PlotFrame& frame)
{
    PlotRuns runs;
    if (frame.currentSlot >= 0 && frame.currentSlot < kSlots) {
        // Only the window start and cursor are kept from frame.current; slot, index and number
        // come from the frame's own fields.
        PlotRunRef ref = frame.current;
        ref.slot = frame.currentSlot;
        ref.runIndex = frame.currentRunIndex;
        ref.which = kWhichCurrent;
        if (ResolveOne(frame, ref, frame.currentRunNumber, false, false, &runs.run[0]))
            runs.count = 1;
        return runs;
    }
    // A slot other than 0..3 or -1 gives an empty result with comparing still false.
    if (frame.currentSlot != -1)
        return runs;
    runs.comparing = true;
    for (int i = 0; i < 2; ++i) {
        PlotRunRef ref = frame.compare[i];
        ref.which = i == 0 ? kWhichCompare1 : kWhichCompare2;
        // Storing at count closes gaps: if the first pair fails, the second lands in run[0] and
        // becomes the reference, still marked kWhichCompare2.
        if (ResolveOne(frame, ref, 0, true, true, &runs.run[runs.count]))
            ++runs.count;
    }
    return runs;
}

}  // namespace pelmora::plot
