// Drag-race processing of a loaded test: the default drag channels, drag speed
// and acceleration, run starts, the distance calibrated to the time slip with
// the ET prediction, and the run values.
//
// Every sample range here comes from lap times and time-slip values that the
// user types or that a file carries, so each one is clamped to the samples a
// buffer really holds before it is walked.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "_common_code/gestione_drk/canali_matematici/qelgestionemath.h"
#include "_common_code/gestione_drk/drk_counts.h"
#include "_common_code/gestione_drk/qelfilters.h"
#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "_common_code/gestione_drk/sample_interpolation.h"
#include "_common_code/gestione_utilita/qelpolyfit.h"
#include "platform/notifier.h"
#include "platform/number_text.h"
#include "platform/text_codec.h"

namespace {

// A reference that cannot be used is told once per program run and fault:
// every run of every test loaded meanwhile meets the same one.
void TellReferenceFaultOnce(const std::string& fault)
{
    static std::set<std::string> told;
    if (fault.empty() || !told.insert(fault).second)
        return;
    pelmora::ShowMessage(fault, pelmora::MessageIcon::Warning);
}

constexpr std::int16_t kDriveshaftType = 77;
constexpr double kMphPerMetreSecond = 2.2369363;
constexpr double kKmhPerMetreSecond = 3.6;
constexpr double kGPerMetreSecond2 = 0.101973176;
constexpr double kFeetPerSecondPerMph = 1.466667;
constexpr double kFeetPerSecondPerKmh = 1000.0 / 3600.0 / 0.3048;
// A calibration pass corrects the factor by the miss over ten times the
// segment's length in feet: a tenth of the way per pass.
constexpr float kDivisorPerFoot = 10.0f;

struct Gearing {
    int g1;
    int g2;
    int circumference;  // whole millimetres
};

Gearing GearingOf(const RUNINFO* run)
{
    Gearing g{18, 80, 1524};
    if (run == nullptr)
        return g;
    const std::int32_t drive = run->DRIVE_NUMBER;
    const std::int32_t driven = run->DRIVEN_NUMBER;
    g.g1 = std::min(drive, driven);
    g.g2 = std::max(drive, driven);
    if (g.g1 == 0)
        g.g1 = 18;
    if (g.g2 == 0)
        g.g2 = 80;
    const float circ = run->WHEEL_CIRC;
    // A damaged record may hold anything here; only a usable length counts.
    const bool usable = std::isfinite(circ) && std::fabs(circ) < 1.0e7f;
    g.circumference = usable ? static_cast<int>(circ) : 0;
    if (g.circumference == 0)
        g.circumference = 1524;
    return g;
}

// The laps of a run: first lap index, its start and the total length.
struct RunLaps {
    int firstLap = -1;
    std::uint32_t start = 0;
    std::uint64_t length = 0;
};

}  // namespace

// ------------------------------------------------------------------ helpers

namespace {

using drkcounts::ChannelTotal;
using drkcounts::LoggedTotal;
using drkcounts::LapTotal;
using drkcounts::Imperial;

int RunTotal(const CQELGestioneTestDRK& t)
{
    return static_cast<int>(std::min<std::size_t>(t.m_descProva2.runCount, t.m_runInfo.size()));
}

RunLaps FindRunLaps(const CQELGestioneTestDRK& t, const RUNINFO& run)
{
    RunLaps r;
    const int laps = LapTotal(t);
    for (int i = 0; i < laps; ++i) {
        const DATIGIRO& lap = t.m_datiGiro[static_cast<std::size_t>(i)];
        if (lap.runNumber != run.NUMERO_RUN)
            continue;
        if (r.firstLap < 0) {
            r.firstLap = i;
            r.start = lap.startMs;
        }
        r.length += lap.lapTimeMs;
    }
    return r;
}

// Packed record fields are copied, never bound to references.
std::int32_t NonNegative(std::int32_t value)
{
    return value > 0 ? value : 0;
}

// The samples a channel's buffer really holds.
std::size_t SamplesOf(const CQELGestioneTestDRK& t, int channel)
{
    if (channel < 0 || static_cast<std::size_t>(channel) >= t.m_floatSamples.size())
        return 0;
    return t.ChannelSampleCount(channel);
}

float* BufferOf(CQELGestioneTestDRK& t, int channel)
{
    if (SamplesOf(t, channel) == 0)
        return nullptr;
    return t.m_floatSamples[static_cast<std::size_t>(channel)].data();
}

int FirstChannelOfType(const CQELGestioneTestDRK& t, std::int16_t type, int limit)
{
    for (int i = 0; i < limit; ++i)
        if (t.m_descMisure[static_cast<std::size_t>(i)].sensorType == type)
            return i;
    return -1;
}

// A logged channel by its exact name; the last of several with that name.
int LoggedChannelNamed(const CQELGestioneTestDRK& t, const char* name)
{
    int found = -1;
    const int logged = LoggedTotal(t);
    for (int i = 0; i < logged; ++i)
        if (pelmora::FieldToString(t.m_descMisure[static_cast<std::size_t>(i)].name) == name)
            found = i;
    return found;
}

// Why default channel `type` (1 Speed, 2 CVT, 3 Drive, 4 Linear) cannot be
// made for this test: what it misses and what is then not computed; null when
// it can be made.
const char* MissingSourceOf(const CQELGestioneTestDRK& t, int type)
{
    const int channels = ChannelTotal(t);
    if (type < 1 || type > 4)
        return "an unknown default channel";
    if (FirstChannelOfType(t, kDriveshaftType, channels) < 0)
        return "no driveshaft channel: speed and distance, acceleration, CVT ratio and drive are not computed";
    if ((type == 2 || type == 3) && FirstChannelOfType(t, 0, channels) < 0)
        return "no engine RPM channel: CVT ratio and drive are not computed";
    return nullptr;
}

// Sample index range [first, last) of a window [from, to) of ms from the
// run's first lap, limited to the samples the buffer holds.
struct SampleRange {
    std::size_t first = 0;
    std::size_t last = 0;
};

SampleRange WindowSamples(std::uint32_t from, std::uint32_t to, std::uint32_t lapStart,
                          std::uint32_t period, std::size_t available)
{
    SampleRange r;
    if (period == 0 || from >= to)
        return r;
    r.first = static_cast<std::size_t>((static_cast<std::uint64_t>(from) + lapStart) / period);
    r.last = static_cast<std::size_t>((static_cast<std::uint64_t>(to) + lapStart) / period);
    r.last = std::min(r.last, available);
    r.first = std::min(r.first, r.last);
    return r;
}

// The samples of the logged channel `name` inside a window of a run: its
// buffer (null when the test has no such channel) and the index range.
struct ChannelWindow {
    const float* samples = nullptr;
    SampleRange range;
};

ChannelWindow LoggedWindow(CQELGestioneTestDRK& t, const char* name, std::uint32_t from, std::uint32_t to,
                           std::uint32_t lapStart)
{
    ChannelWindow w;
    const int c = LoggedChannelNamed(t, name);
    w.samples = BufferOf(t, c);
    if (w.samples != nullptr)
        w.range = WindowSamples(from, to, lapStart, static_cast<std::uint32_t>(std::max(0, t.ChannelPeriodMs(c))),
                                SamplesOf(t, c));
    return w;
}

// The run values are computed in a window [from, to) of ms, not empty, of a
// run the test has, from a lap it has.
bool RunWindowValid(const CQELGestioneTestDRK& t, std::uint16_t run, std::uint32_t from, std::uint32_t to,
                    int firstLap)
{
    return from < to && run < RunTotal(t) && firstLap >= 0 && firstLap < LapTotal(t);
}

// A run field taken from the samples of the logged channel `name` in a run
// window by reduce(samples, range); a field that already holds a value, or a
// channel the test does not log, leaves it as it is.
template <class Reduce>
float FillFromWindow(CQELGestioneTestDRK& t, const char* name, float current, std::uint32_t from, std::uint32_t to,
                     std::uint32_t lapStart, Reduce reduce)
{
    const ChannelWindow w = LoggedWindow(t, name, from, to, lapStart);
    if (current != 0.0f || w.samples == nullptr)
        return current;
    return reduce(w.samples, w.range);
}

// Whether the run's samples of the logged channel `name` hold the whole
// window [from, to) of ms from the run's first lap, one sample at least. The
// run's samples end with its laps (runLength ms from lapStart, as the
// distance calibration counts them) or with the channel's buffer, whichever
// comes first. A channel the test does not log, or logs without samples,
// holds every window: nothing is read from it.
bool RunHoldsWindow(const CQELGestioneTestDRK& t, const char* name, std::uint32_t from, std::uint32_t to,
                    std::uint32_t lapStart, std::uint64_t runLength)
{
    const int c = LoggedChannelNamed(t, name);
    const std::uint64_t available = SamplesOf(t, c);
    const auto p = static_cast<std::uint64_t>(std::max(0, t.ChannelPeriodMs(c)));
    if (available == 0 || p == 0)
        return true;
    const std::uint64_t first = (std::uint64_t{from} + lapStart) / p;
    const std::uint64_t last = (std::uint64_t{to} + lapStart) / p;
    const std::uint64_t end = std::min(available, lapStart / p + runLength / p);
    return first < last && last <= end;
}

}  // namespace

namespace {

// The two copies a record keeps of a split's time.
struct SplitCopies {
    std::int32_t ms;
    std::int32_t tenths;
};

SplitCopies CopiesOf(const RUNINFO& run, int feet)
{
    switch (feet) {
    case 60: return {run.TIME_0060, run.TIMENEW_0060};
    case 330: return {run.TIME_0330, run.TIMENEW_0330};
    case 500:
    case 660: return {run.TIME_0660, run.TIMENEW_0660};
    case 1000: return {run.TIME_1000, run.TIMENEW_1000};
    case 1320: return {run.TIME_1320, run.TIMENEW_1320};
    default: return {0, 0};
    }
}

}  // namespace

std::int32_t CQELGestioneDRKdragster::SplitTime(const RUNINFO& run, int feet)
{
    // Every writer keeps the milliseconds as the shown time cut to the
    // millisecond, so a slip whose copies agree calibrates as it always did;
    // one whose copies disagree is calibrated to the time it shows, the one
    // the contradiction rule judged.
    const std::int32_t shown = SplitTenThousandths(run, feet);
    if (shown <= 0)
        return 0;
    const std::int32_t ms = CopiesOf(run, feet).ms;
    const std::int64_t apart = std::int64_t{ms} * 10 - shown;
    return apart > -10 && apart < 10 ? ms : shown / 10;
}

std::int32_t CQELGestioneDRKdragster::SplitTenThousandths(const RUNINFO& run, int feet)
{
    const SplitCopies c = CopiesOf(run, feet);
    return c.tenths != 0 ? c.tenths : static_cast<std::int32_t>(static_cast<std::int64_t>(c.ms) * 10);
}

namespace {

// Place of a split in the slip's order (kSlipFeet); the 500-ft time has the
// 660-ft place. -1 for any other distance.
int SlipPlace(int feet)
{
    if (feet == 500)
        feet = 660;
    const auto* const slip = CQELGestioneDRKdragster::kSlipFeet;
    for (int k = 0; k < 5; ++k)
        if (slip[k] == feet)
            return k;
    return -1;
}

CQELGestioneDRKdragster::SlipTimes SlipTimesOf(const RUNINFO& run)
{
    CQELGestioneDRKdragster::SlipTimes t{};
    for (std::size_t k = 0; k < t.size(); ++k)
        t[k] = CQELGestioneDRKdragster::SplitTenThousandths(run, CQELGestioneDRKdragster::kSlipFeet[k]);
    return t;
}

// The distance of each place of the slip, at its nearest: the 660-ft field
// holds the 500-ft time at that race length.
constexpr int kNearestFeet[5] = {60, 330, 500, 1000, 1320};

// Places whose time no car reaches from the standstill.
unsigned ImpossiblePlaces(const CQELGestioneDRKdragster::SlipTimes& t)
{
    unsigned out = 0;
    for (int k = 0; k < 5; ++k)
        if (t[static_cast<std::size_t>(k)] > 0 &&
            CQELGestioneDRKdragster::NoCarReaches(kNearestFeet[k], t[static_cast<std::size_t>(k)]))
            out |= 1u << k;
    return out;
}

// The slip's times that the rising rule judges: those a car can make from
// the standstill, the others as missing.
CQELGestioneDRKdragster::SlipTimes PossibleTimes(CQELGestioneDRKdragster::SlipTimes t)
{
    const unsigned impossible = ImpossiblePlaces(t);
    for (int k = 0; k < 5; ++k)
        if ((impossible & (1u << k)) != 0)
            t[static_cast<std::size_t>(k)] = 0;
    return t;
}

// The farthest distance of each place of the slip.
constexpr int kFarthestFeet[5] = {60, 330, 660, 1000, 1320};

// Whether no car runs from place i to the farther place j (i < j) between
// times ti and tj that rise: the shortest distance the places may lie apart
// is run at a mean speed above kMaxSpeed.
bool TooFast(int i, int j, std::int32_t ti, std::int32_t tj)
{
    const std::int64_t feet = kNearestFeet[j] - kFarthestFeet[i];
    return tj > ti && feet * 10000 > CQELGestioneDRKdragster::kMaxSpeed * (std::int64_t{tj} - ti);
}

// Whether the slip has the times at places i and j and they do not rise in
// the slip's order, or rise faster than any car runs.
bool Contradict(const CQELGestioneDRKdragster::SlipTimes& t, int i, int j)
{
    if (i > j)
        std::swap(i, j);
    const std::int32_t ti = t[static_cast<std::size_t>(i)], tj = t[static_cast<std::size_t>(j)];
    return ti > 0 && tj > 0 && (tj <= ti || TooFast(i, j, ti, tj));
}

// Bit k set when the slip leaves t[k] out: no car reaches its distance in
// it, or some longest strictly rising run of the times left (kSlipFeet
// order) leaves it out.
unsigned ContradictedPlaces(const CQELGestioneDRKdragster::SlipTimes& slip)
{
    const unsigned impossible = ImpossiblePlaces(slip);
    const CQELGestioneDRKdragster::SlipTimes t = impossible == 0 ? slip : PossibleTimes(slip);
    unsigned present = 0;
    for (int k = 0; k < 5; ++k)
        if (t[static_cast<std::size_t>(k)] > 0)
            present |= 1u << k;
    // A run fits when each of its times rises from the one before at a
    // speed some car runs; the stretches between them then do too.
    const auto fit = [&t](unsigned places) {
        int last = -1;
        for (int k = 0; k < 5; ++k) {
            if ((places & (1u << k)) == 0)
                continue;
            if (last >= 0 && Contradict(t, last, k))
                return false;
            last = k;
        }
        return true;
    };
    if (fit(present))
        return impossible;  // every slip that rises, at no more cost than that
    // Five places make at most 32 runs to try: the times every longest one
    // keeps are the ones the slip keeps.
    int longest = -1;
    unsigned kept = 0;
    for (unsigned places = present;; places = (places - 1) & present) {
        if (fit(places)) {
            const int n = std::popcount(places);
            if (n > longest) {
                longest = n;
                kept = places;
            } else if (n == longest) {
                kept &= places;
            }
        }
        if (places == 0)
            break;
    }
    return impossible | (present & ~kept);
}

unsigned ContradictedPlaces(const RUNINFO& run) { return ContradictedPlaces(SlipTimesOf(run)); }

bool Contradicted(unsigned places, int feet)
{
    const int k = SlipPlace(feet);
    return k >= 0 && (places & (1u << k)) != 0;
}

}  // namespace

bool CQELGestioneDRKdragster::SplitContradicted(const RUNINFO& run, int feet)
{
    return Contradicted(ContradictedPlaces(run), feet);
}

bool CQELGestioneDRKdragster::SplitContradicted(const SlipTimes& times, int feet)
{
    return Contradicted(ContradictedPlaces(times), feet);
}

bool CQELGestioneDRKdragster::SplitUsable(const RUNINFO& run, int feet)
{
    return SplitTime(run, feet) > 0 && !SplitContradicted(run, feet);
}

bool CQELGestioneDRKdragster::NoCarReaches(int feet, std::int32_t tenThousandths)
{
    // From the standstill, feet = a s^2 / 2: a time under sqrt(2 feet / a)
    // needs more. A time of 100 s or more is one some car makes.
    const std::int64_t t = tenThousandths;
    return t > 0 && t < 1000000 && t * t * kMaxMeanAcceleration < std::int64_t{feet} * 200000000;
}

bool CQELGestioneDRKdragster::NoCarRuns(const RUNINFO& run, int nearer, int farther)
{
    const int i = SlipPlace(nearer), j = SlipPlace(farther);
    return i >= 0 && j > i && TooFast(i, j, SplitTenThousandths(run, nearer), SplitTenThousandths(run, farther));
}

std::string CQELGestioneDRKdragster::NoCarText(const RUNINFO& run, int nearer, int farther, bool at500)
{
    const auto feetOf = [at500](int feet) { return std::to_string(feet == 660 && at500 ? 500 : feet); };
    const auto seconds = [](std::int32_t tenThousandths) {
        return pelmora::FormatC("%.4f s", tenThousandths / 10000.0);
    };
    const std::int32_t to = SplitTenThousandths(run, farther);
    if (nearer == 0)
        return "no car reaches " + feetOf(farther) + " ft in " + seconds(to);
    return "no car runs from " + feetOf(nearer) + " ft to " + feetOf(farther) + " ft in " +
           seconds(to - SplitTenThousandths(run, nearer));
}

std::vector<std::pair<int, int>> CQELGestioneDRKdragster::ContradictingSplits(const RUNINFO& run)
{
    const SlipTimes slip = SlipTimesOf(run);
    const unsigned out = ContradictedPlaces(slip);
    const unsigned impossible = ImpossiblePlaces(slip);
    // The times left after those no car reaches are told apart as the rule
    // judges them.
    const SlipTimes t = PossibleTimes(slip);
    std::vector<std::pair<int, int>> pairs;
    for (int i = 0; i < 5; ++i) {
        if ((impossible & (1u << i)) != 0) {
            pairs.emplace_back(0, kSlipFeet[i]);
            continue;
        }
        if ((out & (1u << i)) == 0)
            continue;
        // A time the slip keeps tells best why; the nearer split first of
        // two as near. Every time left out contradicts some other time, or
        // a longest rising run could take it in.
        int with = -1;
        for (const bool keptOnly : {true, false})
            for (int d = 1; d < 5 && with < 0; ++d)
                for (const int j : {i - d, i + d})
                    if (with < 0 && j >= 0 && j < 5 && (!keptOnly || (out & (1u << j)) == 0) && Contradict(t, i, j))
                        with = j;
        if (with < 0)
            continue;
        const std::pair<int, int> pair{kSlipFeet[std::min(i, with)], kSlipFeet[std::max(i, with)]};
        if (std::find(pairs.begin(), pairs.end(), pair) == pairs.end())
            pairs.push_back(pair);
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

namespace {

// Whether a display shows the slip's time at `feet` at the race length: the
// time slip, the Run Summary and the run report show 60 and 330 ft at 330,
// 60 and 500 ft at 500, 60 to 660 ft at 660 and every split at 1320.
bool ShownAtRaceLength(int feet, int raceLength)
{
    switch (raceLength) {
    case 330: return feet == 60 || feet == 330;
    case 500: return feet == 60 || feet == 660 || feet == 500;
    case 1320: return true;
    default: return feet == 60 || feet == 330 || feet == 660;
    }
}

}  // namespace

namespace {

// The test as a message about its runs names it: by its caption, with its
// file, or by its file alone.
std::string TestNamed(const CQELGestioneTestDRK& test)
{
    const std::string caption = pelmora::Cp1252ToUtf8(test.GetTestCaption());
    return caption.empty() ? "The test file '" + test.GetFilePath() + "'"
                           : "The test '" + caption + "' (test file '" + test.GetFilePath() + "')";
}

// The run as the run report and the time slip name it; a run without a name
// is given one ("Run" and its number) when it is loaded.
std::string RunNamed(const RUNINFO& run)
{
    const std::string name = pelmora::Cp1252ToUtf8(pelmora::FieldToString(run.NOME_RUN));
    return name.empty() ? "Run " + std::to_string(run.NUMERO_RUN) : name;
}

}  // namespace

void CQELGestioneDRKdragster::TellContradictingSlips(int raceLength) const
{
    // The 660-ft field holds the 500-ft time at that race length.
    const auto name = [raceLength](int feet) {
        return "the " + std::to_string(feet == 660 && raceLength == 500 ? 500 : feet) + " ft time";
    };
    bool anyShown = false, anyHidden = false, anyImpossible = false;
    std::string runs;
    for (int run = 0; run < RunTotal(*this); ++run) {
        const RUNINFO& r = m_runInfo[static_cast<std::size_t>(run)];
        const std::vector<std::pair<int, int>> pairs = ContradictingSplits(r);
        if (pairs.empty())
            continue;
        const auto named = [&](int feet) {
            const bool shown = ShownAtRaceLength(feet, raceLength);
            if (SplitContradicted(r, feet))
                (shown ? anyShown : anyHidden) = true;
            return name(feet) + " (" + pelmora::FormatC("%.4f s", SplitTenThousandths(r, feet) / 10000.0) +
                   (shown ? ")" : ", not shown at this race length)");
        };
        runs += "\n- " + RunNamed(r) + ": ";
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const auto [nearer, farther] = pairs[i];
            const bool nearerOut = SplitContradicted(r, nearer), fartherOut = SplitContradicted(r, farther);
            std::string clause;
            if (nearer == 0) {
                anyImpossible = true;
                clause = named(farther) + " is left out: " + NoCarText(r, 0, farther, raceLength == 500);
            } else if (NoCarRuns(r, nearer, farther)) {
                anyImpossible = true;
                const std::string why = NoCarText(r, nearer, farther, raceLength == 500);
                clause = nearerOut && fartherOut
                             ? named(nearer) + " and " + named(farther) + " are left out: " + why +
                                   ", and the slip cannot tell which is wrong"
                             : named(fartherOut ? farther : nearer) + " is left out: " + why;
            } else if (nearerOut && fartherOut)
                clause = named(nearer) + " and " + named(farther) + " are left out: " + name(farther) +
                         " is not after " + name(nearer) + ", and the slip cannot tell which is wrong";
            else if (fartherOut)
                clause = named(farther) + " is left out: it is not after " + named(nearer);
            else
                clause = named(nearer) + " is left out: it is not before " + named(farther);
            runs += (i == 0 ? "" : "; ") + clause;
        }
    }
    if (runs.empty())
        return;
    // Only the times the displays show at this race length are marked there.
    const char* const marked = !anyShown    ? "."
                               : anyHidden ? ", and the time slip, the Run Summary and the run report mark those they "
                                              "show \"(!)\"."
                                            : ", and the time slip, the Run Summary and the run report mark them "
                                              "\"(!)\".";
    const std::string test = TestNamed(*this);
    // A slip whose every time a car can make keeps the words it always had.
    const char* const why = anyImpossible
                                ? " has time slips with times no car can make, or whose times do not all rise with "
                                  "the distance. Each slip leaves out a time no car reaches from the standstill, "
                                  "then keeps the most times that rise no faster than a car runs:"
                                : " has time slips whose times do not all rise with the distance (the car would "
                                  "pass a farther split no later than a nearer one). Each slip keeps the most times "
                                  "that rise:";
    pelmora::ShowMessage(test + why + runs + "\n\nThe distance, the ET prediction and the values at the splits use none of the "
                             "times left out" + marked +
                             "\n\nWhat to do: correct the times in the run's Run Performance (Edit... beside the "
                             "time slip).",
                         pelmora::MessageIcon::Warning);
}

void CQELGestioneDRKdragster::NoteClearedReadings(int run, bool launch, const std::array<float, 3>& values,
                                                  const std::array<bool, 3>& cleared)
{
    if (cleared[0] || cleared[1] || cleared[2])
        m_clearedReadings.push_back({run, launch, values, cleared});
}

void CQELGestioneDRKdragster::TellClearedReadings(int raceLength) const
{
    if (m_clearedReadings.empty())
        return;
    // The readings as the Settings and Tach Readings dialog names and shows them.
    static constexpr const char* kMaxima[3] = {"the max rpm", "the max exhaust temperature",
                                               "the max cylinder head temperature"};
    static constexpr const char* kLaunch[3] = {"the launch rpm", "the launch exhaust temperature",
                                               "the launch cylinder head temperature"};
    static constexpr const char* kFormats[3] = {"%.0f", "%.2f", "%.2f"};
    const int feet = raceLength == 330 || raceLength == 500 || raceLength == 1320 ? raceLength : 660;
    std::string runs;
    for (const ClearedReadings& c : m_clearedReadings) {
        const RUNINFO& r = m_runInfo[static_cast<std::size_t>(c.run)];
        std::vector<std::string> named;
        for (std::size_t k = 0; k < 3; ++k)
            if (c.cleared[k])
                named.push_back(std::string(c.launch ? kLaunch[k] : kMaxima[k]) + " (" +
                                pelmora::FormatC(kFormats[k], static_cast<double>(c.values[k])) + ")");
        runs += "\n- " + RunNamed(r) + ": " + pelmora::AndList(named) +
                (c.launch ? ": the log does not hold the samples from 1000 to 300 ms before the run start"
                          : ": the log ends before the slip's " + std::to_string(feet) + " ft time");
    }
    const std::string test = TestNamed(*this);
    pelmora::ShowMessage(test +
                             " held readings that an earlier version took from the part of a run that the log "
                             "holds, as if they were the run's. They are cleared, and show \"----\":" +
                             runs +
                             "\n\nA run that holds any other reading (one you typed) keeps all of its readings."
                             "\n\nWhat to do: if you know a run's readings, enter them in its Settings and Tach "
                             "Readings.",
                         pelmora::MessageIcon::Warning);
}

// ------------------------------------------------------------------ sequence

int CQELGestioneDRKdragster::RunDragProcessing(int raceLength, float* total)
{
    if (total != nullptr)
        *total = 0.0f;
    // Only channels that the test has are renamed or read.
    const int logged = LoggedTotal(*this);
    if (logged > 1)
        pelmora::CopyToField(m_descMisure[1].name, "EGT");
    if (logged > 3)
        pelmora::CopyToField(m_descMisure[3].name, "CHT");
    RemoveMathChannels();
    // A new load: what the open compiled of the channels just removed, and
    // what was told of an earlier load, no longer counts.
    m_refusedFormulas.clear();
    m_toldFormulas.clear();

    int speedIndex = -1;
    // One message for the test, with the first thing it misses: the
    // channels that depend on it would each say the same.
    const char* missing = nullptr;
    for (int type = 1; type <= 4; ++type) {
        int index = -1;
        if (AddDefaultMathChannel(type, 1, &index) == -1 && missing == nullptr)
            missing = MissingSourceOf(*this, type);
        if (type == 1)
            speedIndex = index;
    }
    if (missing != nullptr)
        pelmora::ShowMessage("The test file '" + GetFilePath() + "' has " + missing + ".",
                             pelmora::MessageIcon::Warning);
    TellRefusedFormulas();

    // The start is searched on channel 2 only when the test logs it. In a test
    // that does not, channel 2 is a math channel (or none) that never rises
    // above the threshold: every run starts at 0, whatever the file held.
    for (int run = 0; run < RunTotal(*this); ++run) {
        if (LoggedTotal(*this) > 2)
            FindRunStart(2, 4000.0f, run);
        else
            m_runInfo[static_cast<std::size_t>(run)].RUN_START = 0;
    }

    const std::int16_t previous = m_descProva.distanceChannel;
    if (speedIndex >= 0)
        SetDistanceReference(speedIndex);
    float sum = 0.0f;
    int built = ComputeDistance(&sum, raceLength);
    if (sum == 0.0f && m_descProva.distanceChannel != previous && previous >= 0) {
        // What the first computation cleared is gone from the records: the
        // second finds nothing more to clear.
        std::vector<ClearedReadings> cleared = std::move(m_clearedReadings);
        SetDistanceReference(previous);
        built = ComputeDistance(&sum, raceLength);
        m_clearedReadings.insert(m_clearedReadings.begin(), cleared.begin(), cleared.end());
    }
    TellContradictingSlips(raceLength);
    TellClearedReadings(raceLength);
    if (total != nullptr)
        *total = sum;
    return built;
}

// ------------------------------------------------------------------ channels

int CQELGestioneDRKdragster::RecomputeMathChannel(int row, int flag)
{
    if (row < LoggedTotal(*this) || row >= ChannelTotal(*this))
        return 0;
    const std::int16_t kind = m_descMisure[static_cast<std::size_t>(row)].dragComputation;
    if (flag != 0 && kind == 1) {
        ComputeDragSpeed(row);
        return 0;
    }
    if (flag != 0 && kind == 4) {
        ComputeDragAcceleration(row);
        return 0;
    }
    // The engine straight away: the channel-loading path would also rebuild
    // the distance in 100 ms steps over the calibrated one.
    return RunMathEngine(row);
}

void CQELGestioneDRKdragster::TellRefusedFormulas()
{
    std::string refused;
    for (const RefusedFormula& r : m_refusedFormulas) {
        const std::string key = r.channel + '\n' + r.formula + '\n' + std::to_string(r.code);
        if (!m_toldFormulas.insert(key).second)
            continue;
        std::string reason, messageKey, tableName;
        CQELGestioneMath::GetMathMessage(r.code, reason, messageKey, tableName);
        const std::string where =
            r.atFault.empty() ? std::string("at its end")
                              : "at position " + std::to_string(r.offset + 1) + " (\"" +
                                    pelmora::Cp1252ToUtf8(r.atFault) + "\")";
        refused += "\n- '" + pelmora::Cp1252ToUtf8(r.channel) + "' = \"" + pelmora::Cp1252ToUtf8(r.formula) +
                   "\": code " + std::to_string(r.code) + " " + where + ": " + reason;
    }
    m_refusedFormulas.clear();
    if (refused.empty())
        return;
    pelmora::ShowMessage(
        "In the test file '" + GetFilePath() + "' the formula of these math channels was refused, so they read 0:" +
            refused +
            "\n\nA channel name in a formula may hold only letters, digits, blanks, dots, '_' and '#', and begins "
            "with a letter, '_' or '#'; the formulas name the channels as they were called when the test was loaded. "
            "Rename such a channel in the measure information, then unload the test and load it again.",
        pelmora::MessageIcon::Warning);
}

namespace {

// The speed and acceleration channels are computed run by run from the
// driveshaft channel: calls fn(gearing, first, end, out, shaft, period) with
// the sample range [first, end) of each run. 0 when the test has no
// driveshaft channel or no such row, 1 when there is nothing to compute
// (no period or no buffers), 2 when the runs were walked.
template <typename Fn>
int ForEachRunFromDriveshaft(CQELGestioneDRKdragster& t, int row, Fn fn)
{
    const int source = FirstChannelOfType(t, kDriveshaftType, LoggedTotal(t));
    if (source < 0 || row < 0 || row >= ChannelTotal(t))
        return 0;
    const std::uint32_t p = static_cast<std::uint32_t>(std::max(0, t.ChannelPeriodMs(row)));
    float* out = BufferOf(t, row);
    const float* shaft = BufferOf(t, source);
    if (p == 0 || out == nullptr || shaft == nullptr)
        return 1;
    const std::size_t limit = std::min(SamplesOf(t, row), SamplesOf(t, source));
    for (int run = 0; run < RunTotal(t); ++run) {
        const RUNINFO& r = t.m_runInfo[static_cast<std::size_t>(run)];
        const RunLaps laps = FindRunLaps(t, r);
        if (laps.firstLap < 0)
            continue;
        const std::size_t s = laps.start / p;
        if (s >= limit)
            continue;
        const std::size_t end = std::min<std::size_t>(s + static_cast<std::size_t>(laps.length / p), limit);
        fn(GearingOf(&r), s, end, out, shaft, p);
    }
    return 2;
}

}  // namespace

int CQELGestioneDRKdragster::ComputeDragSpeed(int row)
{
    const double k = Imperial(*this) ? kMphPerMetreSecond : kKmhPerMetreSecond;
    const int walked = ForEachRunFromDriveshaft(*this, row, [k](const Gearing& g, std::size_t s, std::size_t end,
                                                                 float* out, const float* rpm, std::uint32_t) {
        for (std::size_t j = s; j < end; ++j) {
            const long double v = static_cast<long double>(rpm[j]) / 60000.0L * g.g1 * g.circumference * k / g.g2;
            out[j] = static_cast<float>(v);
        }
    });
    return walked != 0 ? 1 : 0;
}

int CQELGestioneDRKdragster::ComputeDragAcceleration(int row)
{
    const int walked = ForEachRunFromDriveshaft(*this, row, [](const Gearing& g, std::size_t s, std::size_t end,
                                                               float* out, const float* rpm, std::uint32_t p) {
        out[s] = 0.0f;
        for (std::size_t j = s + 1; j < end; ++j) {
            const double a = (static_cast<double>(rpm[j]) / 60.0 - static_cast<double>(rpm[j - 1]) / 60.0) *
                             g.g1 * g.circumference / g.g2 / p;
            out[j] = static_cast<float>(static_cast<float>(a) * kGPerMetreSecond2);
        }
    });
    if (walked != 2)
        return walked;
    tagSMOOTH_PARAM param;
    param.width = 3;
    const std::size_t stored = SamplesOf(*this, row);
    float* out = BufferOf(*this, row);
    pelmora::filters::Smooth(out, stored, 1, &param);
    pelmora::filters::Smooth(out, stored, 1, &param);
    return 1;
}

int CQELGestioneDRKdragster::AddDefaultMathChannel(int type, int compute, int* index)
{
    if (index != nullptr)
        *index = -1;
    // The caller tells the user what could not be made (MissingSourceOf).
    if (MissingSourceOf(*this, type) != nullptr)
        return -1;
    const int channels = ChannelTotal(*this);
    const int shaft = FirstChannelOfType(*this, kDriveshaftType, channels);
    const int typeZero = FirstChannelOfType(*this, 0, channels);

    tagMATH_CHANNEL def;  // zeroed whole by its constructor
    const bool imperial = Imperial(*this);
    const Gearing g = GearingOf(RunTotal(*this) > 0 ? &m_runInfo[0] : nullptr);
    const std::string shaftName = pelmora::FieldToString(m_descMisure[static_cast<std::size_t>(shaft)].name);
    const std::string zeroName =
        typeZero >= 0 ? pelmora::FieldToString(m_descMisure[static_cast<std::size_t>(typeZero)].name) : std::string();
    const char* name = "";
    const char* unit = "";
    std::string formula;
    switch (type) {
    case 1:
        name = "Speed";
        unit = imperial ? "mph" : "km/h";
        def.category = 3;
        def.zero = 0.0f;
        def.span = 100.0f;
        formula = pelmora::FormatC("(%s / 60000) * %d * %d * %.4f / %d", shaftName.c_str(), g.g1,
                                   g.circumference, imperial ? kMphPerMetreSecond : kKmhPerMetreSecond, g.g2);
        break;
    case 2:
        name = "CVT";
        def.category = 1;
        def.zero = 0.0f;
        def.span = 6.0f;
        formula = pelmora::FormatC("%s / %s", zeroName.c_str(), shaftName.c_str());
        break;
    case 3:
        name = "Drive";
        unit = "%";
        def.category = 1;
        def.zero = 0.0f;
        def.span = 130.0f;
        formula = pelmora::FormatC("(1 - ((%s - %s) / %s)) * 100", zeroName.c_str(), shaftName.c_str(),
                                   zeroName.c_str());
        break;
    default:
        name = "Linear";
        unit = "g";
        def.category = 1;
        def.zero = -1.0f;
        def.span = 3.0f;
        formula = pelmora::FormatC("(deriv((((%s / 60000) * %d) * %d) / %d) * %.4f)", shaftName.c_str(), g.g1,
                                   g.circumference, g.g2, kGPerMetreSecond2);
        break;
    }
    pelmora::CopyToField(def.name, name);
    pelmora::CopyToField(def.unit, unit);
    pelmora::CopyToField(def.formula, formula);
    def.filter = 0;
    def.frequency = m_descMisure[static_cast<std::size_t>(shaft)].rateCode;
    def.insert = 1;
    def.correct = 0;
    def.speedRef = 1;
    def.qel = 1;

    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return s;
    };
    int row = -1;
    const std::string wanted = lower(name);
    for (int i = LoggedTotal(*this); i < channels; ++i)
        if (lower(pelmora::FieldToString(m_descMisure[static_cast<std::size_t>(i)].name)) == wanted) {
            row = i;
            break;
        }
    if (row >= 0) {
        pelmora::CopyToField(m_descMisure[static_cast<std::size_t>(row)].formula, formula);
    } else {
        if (AddMathChannel(def, 1, static_cast<std::int16_t>(type)) == 0)
            return -1;  // no room for the channel: the test is left as it was
        row = ChannelTotal(*this) - 1;
    }
    if (def.speedRef == 1 && def.category == 3 && index != nullptr)
        *index = row;
    if (compute == 1) {
        RecomputeMathChannel(row, 1);
        ApplyGainOffset(row);
    }
    return 1;
}

int CQELGestioneDRKdragster::FindRunStart(int channel, float threshold, int run)
{
    if (run < 0 || run >= RunTotal(*this) || channel < 0 || channel >= ChannelTotal(*this))
        return -1;
    RUNINFO& r = m_runInfo[static_cast<std::size_t>(run)];
    // Every run that gets no start from here has the start 0, a run without
    // laps (no samples to find one in) included.
    r.RUN_START = 0;
    const RunLaps laps = FindRunLaps(*this, r);
    if (laps.firstLap < 0)
        return -1;
    const std::uint32_t p = static_cast<std::uint32_t>(std::max(0, ChannelPeriodMs(channel)));
    const float* samples = BufferOf(*this, channel);
    if (p == 0 || samples == nullptr)
        return -1;
    const std::size_t available = SamplesOf(*this, channel);
    const std::size_t first = laps.start / p;
    const std::uint64_t count = laps.length / p;
    bool rising = false;
    std::int32_t start = 0;
    for (std::uint64_t i = 1; i < count; ++i) {
        const std::size_t k = first + static_cast<std::size_t>(i);
        if (k >= available)
            break;
        const float v = samples[k];
        const auto t = static_cast<std::int32_t>((i - 1) * p);
        if (v > 0.0f && !rising) {
            start = t;
            rising = true;
        }
        if (v == 0.0f) {
            start = t;
            rising = false;
        }
        if (v > threshold) {
            r.RUN_START = start;
            return 1;
        }
    }
    r.RUN_START = 0;
    return -1;
}

// ------------------------------------------------------------------ distance

int CQELGestioneDRKdragster::ResetDistanceArray()
{
    FreeDistance();
    const int reference = m_descProva.distanceChannel;
    if (reference < 0 || reference >= ChannelTotal(*this))
        return 0;
    return AllocateDistance(static_cast<unsigned>(SamplesOf(*this, reference)));
}

int CQELGestioneDRKdragster::AllocatePrediction(std::uint32_t count)
{
    FreePrediction();
    try {
        m_etOutput.assign(count, 0.0f);
    } catch (const std::exception&) {
        FreePrediction();
        return 0;
    }
    return 1;
}

void CQELGestioneDRKdragster::FreePrediction()
{
    std::vector<float>().swap(m_etOutput);
}

float CQELGestioneDRKdragster::CalibrateSegment(const tagDRAG_SEGMENT& segment, int run, std::uint16_t period,
                                                float* total, const float* speed, std::uint32_t count,
                                                std::uint32_t start, std::uint32_t b, std::uint32_t* end)
{
    return CalibrateSegmentWithPrediction(segment, run, period, 0, total, speed, count, start, b, end);
}

float CQELGestioneDRKdragster::CalibrateSegmentWithPrediction(const tagDRAG_SEGMENT& segment, int run,
                                                              std::uint16_t period, int predict, float* total,
                                                              const float* speed, std::uint32_t count,
                                                              std::uint32_t start, std::uint32_t b,
                                                              std::uint32_t* end)
{
    RUNINFO& r = m_runInfo[static_cast<std::size_t>(run)];
    float* d = m_distance.data();
    const double p = period;
    const double target = segment.distance;
    const std::int32_t split = SplitTime(r, segment.distance);
    const std::int64_t runStart = NonNegative(r.RUN_START);
    const std::uint32_t e = start + count;
    // The distance is in feet whatever unit the speed is shown in.
    const double feetPerSecond = Imperial(*this) ? kFeetPerSecondPerMph : kFeetPerSecondPerKmh;

    float factor = 1.0f;
    float highest = speed[b + start];
    if (predict != 0)
        r.ET_PREDICTION_FLAG = 0;
    for (int pass = 0;; ++pass) {
        for (std::uint32_t j = start; j < e; ++j) {
            const float before = d[b + j - 1];
            d[b + j] = static_cast<float>(static_cast<double>(speed[b + j - 1]) * factor * feetPerSecond * p / 1000.0 +
                                          before);
            *total += d[b + j] - before;
            if (predict != 0 && speed[b + j] > highest)
                highest = speed[b + j];
        }
        const double t1 = p * (static_cast<double>(e) - 2.0) - static_cast<double>(runStart);
        const double t2 = p * (static_cast<double>(e) - 1.0) - static_cast<double>(runStart);
        const double x = d[b + e - 2] + (static_cast<double>(d[b + e - 1]) - d[b + e - 2]) * (split - t1) / (t2 - t1);
        if (x - target >= 0.0 && x - target <= 0.01)
            break;
        factor = static_cast<float>(factor - (x - (target + 0.005)) / segment.divisor);
        if (pass > 200)
            break;
    }
    if (end != nullptr)
        *end = e;

    if (predict != 0) {
        // The engine writes only when it can make a sound prediction.
        constexpr int kNone = std::numeric_limits<int>::min();
        int predicted = kNone;
        float* output = m_etOutput.size() >= static_cast<std::size_t>(b) + e ? m_etOutput.data() + b : nullptr;
        m_etPrediction.PredictET(d + b, speed + b, e, segment.distance, period, output, &predicted);
        // The engine predicts the time from the 60-ft (for the quarter mile
        // the 660-ft) mark on: without that time on the slip, or with one the
        // slip contradicts, the run's ET cannot be told from it.
        const int fromFeet = segment.distance == 1320 ? 660 : 60;
        const std::int32_t from = SplitTime(r, fromFeet);
        if (predicted != kNone && !SplitUsable(r, fromFeet)) {
            r.ET_PREDICTED = 0;
        } else if (predicted != kNone) {
            r.ET_PREDICTED = static_cast<std::int32_t>(
                std::clamp<std::int64_t>(static_cast<std::int64_t>(predicted) + from, INT32_MIN, INT32_MAX));
            r.ET_PREDICTION_FLAG = r.ET_PREDICTED < split ? 1 : 0;
        } else {
            r.ET_PREDICTED = 0;
            TellReferenceFaultOnce(m_etPrediction.ReferenceFault());
        }
        r.ET_REFERENCE_SPEED = highest;
    }
    return factor;
}

namespace {

// A window [from, to) of ms from a run's first lap.
struct RunWindow {
    std::uint32_t from = 0;
    std::uint32_t to = 0;
};

// The launch values' window of a run that starts `runStart` ms into its
// first lap: from 1000 to 300 ms before the start, cut at the lap's start.
RunWindow LaunchWindow(std::uint32_t runStart)
{
    return {runStart > 1000 ? runStart - 1000 : 0, runStart > 300 ? runStart - 300 : 0};
}

// The run values' window (maxima, shift and 1:1 points): from the run start
// to the slip's time of the race length, empty when the slip lacks that
// time or leaves it out.
RunWindow RaceWindow(const RUNINFO& r, std::uint32_t runStart, int raceLength)
{
    if (!CQELGestioneDRKdragster::SplitUsable(r, raceLength))
        return {runStart, runStart};
    const auto split = static_cast<std::uint32_t>(CQELGestioneDRKdragster::SplitTime(r, raceLength));
    return {runStart,
            static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{runStart} + split, UINT32_MAX))};
}

// The three readings of one window of a run, the maxima or the launch
// values, in the order of their channels "RPM", "EGT" and "CHT".
enum class Readings { kLaunch, kMaxima };
constexpr const char* kReadingChannels[3] = {"RPM", "EGT", "CHT"};
using ReadingValues = std::array<float, 3>;

ReadingValues ValuesOf(const RUNINFO& r, Readings which)
{
    if (which == Readings::kLaunch)
        return {r.LAUNCH_RPM, r.LAUNCH_TEMP1, r.LAUNCH_TEMP2};
    return {r.MAX_RPM, r.MAX_TEMP1, r.MAX_TEMP2};
}

void SetValues(RUNINFO& r, Readings which, const ReadingValues& v)
{
    if (which == Readings::kLaunch) {
        r.LAUNCH_RPM = v[0];
        r.LAUNCH_TEMP1 = v[1];
        r.LAUNCH_TEMP2 = v[2];
    } else {
        r.MAX_RPM = v[0];
        r.MAX_TEMP1 = v[1];
        r.MAX_TEMP2 = v[2];
    }
}

// The readings of run `run` over [from, to), taken only when the run's log
// holds that window (`held`, CQELGestioneDRKdragster::LoggedReadingWindows):
// the part of a window that is logged is not the run. An earlier version
// took them from that part all the same, all three at once, and a file it
// saved holds them as the run's. Only a run whose every reading of the
// channels the test logs is just what that part gives, to the last bit, is
// taken for one of those: its readings are cleared, and the places cleared
// are returned. A run with any other reading (typed over the "----" of
// such a window, or brought by a slip) keeps them all, also one that reads
// the part's highest sample, as the racer may read it off the plot; so does
// the reading of a channel the test does not log, which only the racer gives.
std::array<bool, 3> TakeReadings(CQELGestioneDRKdragster& t, Readings which, bool held, std::uint16_t run,
                                 std::uint32_t from, std::uint32_t to, int firstLap)
{
    const auto compute = [&] {
        if (which == Readings::kLaunch)
            t.ComputeLaunchValues(run, from, to, firstLap);
        else
            t.ComputeMaxima(run, from, to, firstLap);
    };
    if (held) {
        compute();
        return {};
    }
    RUNINFO& r = t.m_runInfo[run];
    const ReadingValues stored = ValuesOf(r, which);
    SetValues(r, which, {});
    compute();
    const ReadingValues part = ValuesOf(r, which);
    bool loggedChannel[3] = {};
    bool every = true;
    bool any = false;
    for (std::size_t k = 0; k < 3; ++k) {
        loggedChannel[k] = BufferOf(t, LoggedChannelNamed(t, kReadingChannels[k])) != nullptr;
        if (!loggedChannel[k])
            continue;
        every = every && stored[k] == part[k];
        any = any || stored[k] != 0.0f;
    }
    std::array<bool, 3> cleared{};
    ReadingValues kept = stored;
    for (std::size_t k = 0; k < 3; ++k)
        if (every && any && loggedChannel[k] && stored[k] != 0.0f) {
            kept[k] = 0.0f;
            cleared[k] = true;
        }
    SetValues(r, which, kept);
    return cleared;
}

}  // namespace

int CQELGestioneDRKdragster::ComputeDistance(float* total, int raceLength)
{
    m_clearedReadings.clear();
    if (total != nullptr)
        *total = 0.0f;
    if (raceLength != 330 && raceLength != 500 && raceLength != 660 && raceLength != 1320)
        raceLength = 660;
    const int reference = m_descProva.distanceChannel;
    if (ResetDistanceArray() == 0)
        return 0;
    const std::uint32_t p = static_cast<std::uint32_t>(std::max(0, ChannelPeriodMs(reference)));
    const std::size_t available = std::min<std::size_t>(SamplesOf(*this, reference), m_distance.size());
    if (AllocatePrediction(static_cast<std::uint32_t>(SamplesOf(*this, reference))) == 0 || p == 0 ||
        p > 0xFFFF) {
        FreeDistance();
        return 0;
    }
    const float* speed = BufferOf(*this, reference);
    float* d = m_distance.data();
    float sum = 0.0f;

    // The splits of the slip in the order they are calibrated.
    static const int kFullSlip[] = {60, 330, 660, 1000, 1320};
    static const int kSlip500[] = {60, 500};
    const double feetPerSecond = Imperial(*this) ? kFeetPerSecondPerMph : kFeetPerSecondPerKmh;

    for (int run = 0; run < RunTotal(*this) && speed != nullptr; ++run) {
        RUNINFO& r = m_runInfo[static_cast<std::size_t>(run)];
        const RunLaps laps = FindRunLaps(*this, r);
        if (laps.firstLap < 0)
            continue;
        const std::size_t bFull = laps.start / p;
        if (bFull >= available)
            continue;  // the run lies beyond the recorded samples
        const auto b = static_cast<std::uint32_t>(bFull);
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(laps.length / p, available - bFull));
        const std::uint32_t runStart = static_cast<std::uint32_t>(NonNegative(r.RUN_START));

        float factor = 1.0f;
        std::uint32_t k = runStart / p;
        if (k < n)
            k += 1;
        k = std::min(k, n);
        std::fill(d + b, d + b + k, 0.0f);
        std::uint32_t cursor = k;

        const ReadingWindows held = LoggedReadingWindows(static_cast<std::uint16_t>(run), raceLength);
        const RunWindow launch = LaunchWindow(runStart);
        {
            const ReadingValues before = ValuesOf(r, Readings::kLaunch);
            NoteClearedReadings(run, true, before,
                                TakeReadings(*this, Readings::kLaunch, held.launch, static_cast<std::uint16_t>(run),
                                             launch.from, launch.to, laps.firstLap));
        }

        // Each split time of the slip is calibrated from the last split
        // calibrated before it (the run start for the first one), so that a
        // time missing from the slip leaves every other time reading its own
        // distance. A time the slip leaves out (SplitContradicted) counts
        // as missing: the times left rise with the distance. A segment runs
        // only when it starts after the first sample of the run and ends
        // inside the run's samples.
        const unsigned contradicted = ContradictedPlaces(r);
        int lastFeet = 0;
        std::int32_t lastTime = 0;
        bool predicted = false;
        const auto calibrate = [&](int feet) {
            const std::int32_t t = SplitTime(r, feet);
            if (t <= 0 || Contradicted(contradicted, feet))
                return;
            const std::int64_t count = lastFeet == 0 ? static_cast<std::int64_t>(t / p) + 1
                                                     : static_cast<std::int64_t>(t / p) - lastTime / p;
            if (count <= 0 || cursor < 1 || static_cast<std::int64_t>(cursor) + count > n)
                return;
            const tagDRAG_SEGMENT seg{feet, lastFeet, kDivisorPerFoot * static_cast<float>(feet - lastFeet)};
            std::uint32_t end = cursor;
            factor = CalibrateSegmentWithPrediction(seg, run, static_cast<std::uint16_t>(p), feet == raceLength ? 1 : 0,
                                                    &sum, speed, static_cast<std::uint32_t>(count), cursor, b, &end);
            cursor = end;
            lastFeet = feet;
            lastTime = t;
            predicted = predicted || feet == raceLength;
        };
        if (raceLength == 500)
            std::for_each(std::begin(kSlip500), std::end(kSlip500), calibrate);
        else
            std::for_each(std::begin(kFullSlip), std::end(kFullSlip), calibrate);
        // Only the segment of the race length predicts: without it the run
        // has no prediction, not one the file kept from other times.
        if (!predicted) {
            r.ET_PREDICTED = 0;
            r.ET_PREDICTION_FLAG = 0;
        }

        const std::uint32_t windowEnd = RaceWindow(r, runStart, raceLength).to;
        const auto runIndex = static_cast<std::uint16_t>(run);
        {
            const ReadingValues before = ValuesOf(r, Readings::kMaxima);
            NoteClearedReadings(run, false, before,
                                TakeReadings(*this, Readings::kMaxima, held.maxima, runIndex, runStart, windowEnd,
                                             laps.firstLap));
        }
        if (raceLength == 330 || raceLength == 660) {
            ComputeShiftRpm(runIndex, runStart, windowEnd, laps.firstLap);
            ComputeRpm121(runIndex, runStart, windowEnd, laps.firstLap);
        }
        ComputeCarReaction(runIndex, r.RUN_START, laps.firstLap);

        for (std::uint32_t i = std::max<std::uint32_t>(cursor, 1); i < n; ++i) {
            d[b + i] = static_cast<float>(static_cast<double>(d[b + i - 1]) +
                                          static_cast<double>(speed[b + i - 1]) * factor * feetPerSecond * p / 1000.0);
            sum += d[b + i] - d[b + i - 1];
        }
    }
    if (total != nullptr)
        *total = sum;
    return 1;
}

float CQELGestioneDRKdragster::GetDistanceAt(int lap, std::uint32_t offset) const
{
    const int reference = m_descProva.distanceChannel;
    if (m_distanceCount == 0 || m_distance.empty() || lap < 0 || lap >= LapTotal(*this) || reference < 0 ||
        reference >= ChannelTotal(*this))
        return 0.0f;
    const std::uint64_t at = std::uint64_t{m_datiGiro[static_cast<std::size_t>(lap)].startMs} + offset;
    return drksamples::Interpolate(drksamples::View(m_distance, m_distanceCount, ChannelPeriodMs(reference)), at, true);
}

float CQELGestioneDRKdragster::GetPredictionAt(int lap, std::uint32_t offset) const
{
    const int reference = m_descProva.distanceChannel;
    if (m_etOutput.empty() || lap < 0 || lap >= LapTotal(*this) || reference < 0 ||
        reference >= ChannelTotal(*this))
        return 0.0f;
    const DATIGIRO& l = m_datiGiro[static_cast<std::size_t>(lap)];
    for (int run = 0; run < RunTotal(*this); ++run) {
        const RUNINFO& r = m_runInfo[static_cast<std::size_t>(run)];
        if (r.NUMERO_RUN != l.runNumber)
            continue;
        if (static_cast<std::int64_t>(r.RUN_START) + r.ET_PREDICTED < static_cast<std::int64_t>(offset))
            return 0.0f;
        break;
    }
    const std::uint64_t at = std::uint64_t{l.startMs} + offset;
    return drksamples::Interpolate(drksamples::View(m_etOutput, m_etOutput.size(), ChannelPeriodMs(reference)), at, false);
}

int CQELGestioneDRKdragster::SaveETReference(std::uint16_t run, int raceLength)
{
    if (run >= RunTotal(*this))
        return 0;
    const RUNINFO& r = m_runInfo[run];
    const RunLaps laps = FindRunLaps(*this, r);
    const int reference = m_descProva.distanceChannel;
    if (laps.firstLap < 0 || m_distanceCount == 0 || reference < 0 || reference >= ChannelTotal(*this))
        return 0;
    const std::uint32_t p = static_cast<std::uint32_t>(std::max(0, ChannelPeriodMs(reference)));
    const std::size_t available = std::min<std::size_t>(SamplesOf(*this, reference), m_distance.size());
    if (p == 0 || laps.start / p >= available)
        return 0;
    const std::size_t b = laps.start / p;
    tagETP_PARAM param;
    param.distance = m_distance.data() + b;
    param.speed = m_floatSamples[static_cast<std::size_t>(reference)].data() + b;
    param.count = static_cast<std::uint32_t>(std::min<std::uint64_t>(laps.length / p, available - b));
    param.raceLength = raceLength;
    param.period = static_cast<std::int32_t>(p);
    param.output = nullptr;
    return m_etPrediction.SaveReferenceFromRun(param, GetTestCaption(), pelmora::FieldToString(r.NOME_RUN));
}

// ------------------------------------------------------------------ run values

void CQELGestioneDRKdragster::ComputeLaunchValues(std::uint16_t run, std::uint32_t from, std::uint32_t to,
                                                  int firstLap)
{
    if (!RunWindowValid(*this, run, from, to, firstLap))
        return;
    RUNINFO& r = m_runInfo[run];
    const std::uint32_t lapStart = m_datiGiro[static_cast<std::size_t>(firstLap)].startMs;
    const auto average = [](const float* samples, SampleRange range) {
        float sum = 0.0f;
        for (std::size_t i = range.first; i < range.last; ++i)
            sum += samples[i];
        const std::size_t count = range.last - range.first;
        return count != 0 ? sum / static_cast<float>(count) : sum;
    };
    r.LAUNCH_RPM = FillFromWindow(*this, "RPM", r.LAUNCH_RPM, from, to, lapStart, average);
    r.LAUNCH_TEMP1 = FillFromWindow(*this, "EGT", r.LAUNCH_TEMP1, from, to, lapStart, average);
    r.LAUNCH_TEMP2 = FillFromWindow(*this, "CHT", r.LAUNCH_TEMP2, from, to, lapStart, average);
}

void CQELGestioneDRKdragster::ComputeMaxima(std::uint16_t run, std::uint32_t from, std::uint32_t to, int firstLap)
{
    if (!RunWindowValid(*this, run, from, to, firstLap))
        return;
    RUNINFO& r = m_runInfo[run];
    const std::uint32_t lapStart = m_datiGiro[static_cast<std::size_t>(firstLap)].startMs;
    const auto maximum = [](const float* samples, SampleRange range) {
        float best = 0.0f;
        for (std::size_t i = range.first; i < range.last; ++i)
            if (samples[i] > best)
                best = samples[i];
        return best;
    };
    r.MAX_RPM = FillFromWindow(*this, "RPM", r.MAX_RPM, from, to, lapStart, maximum);
    r.MAX_TEMP1 = FillFromWindow(*this, "EGT", r.MAX_TEMP1, from, to, lapStart, maximum);
    r.MAX_TEMP2 = FillFromWindow(*this, "CHT", r.MAX_TEMP2, from, to, lapStart, maximum);
}

void CQELGestioneDRKdragster::ComputeShiftRpm(std::uint16_t run, std::uint32_t from, std::uint32_t to, int firstLap)
{
    if (!RunWindowValid(*this, run, from, to, firstLap))
        return;
    RUNINFO& r = m_runInfo[run];
    if (r.SHIFT_RPM_VALUE != 0.0f && r.SHIFT_RPM_DISTANCE != 0.0f)
        return;
    const int c = LoggedChannelNamed(*this, "RPM");
    const float* rpm = BufferOf(*this, c);
    const std::uint32_t p = static_cast<std::uint32_t>(std::max(0, ChannelPeriodMs(c)));
    if (rpm == nullptr || p == 0)
        return;
    const std::uint32_t lapStart = m_datiGiro[static_cast<std::size_t>(firstLap)].startMs;
    const SampleRange range = WindowSamples(from, to, lapStart, p, SamplesOf(*this, c));
    if (range.first >= range.last)
        return;
    // Offset of a sample from the lap start; a sample before it counts as 0.
    auto offsetOf = [&](std::size_t i) {
        const std::int64_t t = static_cast<std::int64_t>(p) * static_cast<std::int64_t>(i) - lapStart;
        return static_cast<std::uint32_t>(std::clamp<std::int64_t>(t, 0, UINT32_MAX));
    };
    // The shift point is the engine's peak before 100 ft: a sample beyond
    // 100 ft ends the search without taking part in it.
    float best = 0.0f;
    std::size_t at = range.first;
    for (std::size_t i = range.first; i < range.last; ++i) {
        if (GetDistanceAt(firstLap, offsetOf(i)) > 100.0f)
            break;
        if (rpm[i] > best) {
            best = rpm[i];
            at = i;
        }
    }
    const std::uint32_t t = offsetOf(at);
    r.SHIFT_RPM_VALUE = best;
    r.SHIFT_RPM_DISTANCE = GetDistanceAt(firstLap, t);
    r.SetShiftRpmTime(static_cast<std::int32_t>(t), static_cast<std::int32_t>(std::min<std::uint64_t>(10ull * t, INT32_MAX)));
}

void CQELGestioneDRKdragster::ComputeRpm121(std::uint16_t run, std::uint32_t from, std::uint32_t to, int firstLap)
{
    if (!RunWindowValid(*this, run, from, to, firstLap))
        return;
    RUNINFO& r = m_runInfo[run];
    if (r.RPM_121_VALUE != 0.0f && r.RPM_121_DISTANCE != 0.0f)
        return;
    const int cr = LoggedChannelNamed(*this, "RPM");
    const int cs = LoggedChannelNamed(*this, "SHAFT");
    const float* rpm = BufferOf(*this, cr);
    const float* shaft = BufferOf(*this, cs);
    const std::uint32_t pr = static_cast<std::uint32_t>(std::max(0, ChannelPeriodMs(cr)));
    const std::uint32_t ps = static_cast<std::uint32_t>(std::max(0, ChannelPeriodMs(cs)));
    if (rpm == nullptr || shaft == nullptr || pr == 0 || ps == 0)
        return;
    const std::uint64_t lapStart = m_datiGiro[static_cast<std::size_t>(firstLap)].startMs;
    const std::size_t nr = SamplesOf(*this, cr);
    const std::size_t ns = SamplesOf(*this, cs);
    for (std::uint32_t t = from; t < to; ++t) {
        const std::size_t ir = static_cast<std::size_t>((lapStart + t) / pr);
        const std::size_t is = static_cast<std::size_t>((lapStart + t) / ps);
        if (ir >= nr || is >= ns)
            break;  // past the recorded samples
        if (rpm[ir] < shaft[is]) {
            r.RPM_121_VALUE = GetValueAt(cr, firstLap, t, 0);
            r.RPM_121_DISTANCE = GetDistanceAt(firstLap, t);
            r.SetRpm121Time(static_cast<std::int32_t>(t), static_cast<std::int32_t>(std::min<std::uint64_t>(10ull * t, INT32_MAX)));
            return;
        }
    }
    r.RPM_121_VALUE = 0.0f;
    r.RPM_121_DISTANCE = 0.0f;
    r.SetRpm121Time(0, 0);
}

void CQELGestioneDRKdragster::ComputeCarReaction(std::uint16_t run, std::int32_t runStart, int firstLap)
{
    if (runStart <= 0 || run >= RunTotal(*this) || firstLap < 0 || firstLap >= LapTotal(*this))
        return;
    RUNINFO& r = m_runInfo[run];
    if (r.TIME_CAR_REACTION != 0)
        return;
    const int c = LoggedChannelNamed(*this, "RPM");
    const float* rpm = BufferOf(*this, c);
    const std::uint32_t p = static_cast<std::uint32_t>(std::max(0, ChannelPeriodMs(c)));
    if (rpm == nullptr || p == 0)
        return;
    const std::int64_t lapStart = m_datiGiro[static_cast<std::size_t>(firstLap)].startMs;
    const std::int64_t s = runStart;
    const std::int64_t windowStart = lapStart + std::max<std::int64_t>(0, s - 500);
    const std::int64_t i0 = windowStart / p;
    std::int64_t i1 = (lapStart + s) / p;
    const auto available = static_cast<std::int64_t>(SamplesOf(*this, c));
    i1 = std::min(i1, available - 1);
    if (i1 < i0)
        return;
    const auto m = static_cast<std::size_t>(i1 - i0 + 1);
    std::vector<double> x(m), y(m), fitted(m), residuals(m), percent(m);
    for (std::size_t k = 0; k < m; ++k) {
        const std::int64_t i = i0 + static_cast<std::int64_t>(k);
        x[k] = static_cast<double>(static_cast<std::int64_t>(p) * i - lapStart);
        y[k] = rpm[i];
    }
    double coefficients[4] = {};
    unsigned char error = 0;
    CQELPolyFit fit;
    fit.Fit(x.data(), y.data(), static_cast<int>(m), 3, coefficients, fitted.data(), residuals.data(), nullptr,
            percent.data(), nullptr, nullptr, &error);
    // A failed fit says nothing about the launch: no reaction time.
    if (error != 0) {
        r.TIME_CAR_REACTION = 0;
        r.TIMENEW_CAR_REACTION = 0;
        return;
    }
    auto cubic = [&](double t) {
        return coefficients[0] + coefficients[1] * t + coefficients[2] * t * t + coefficients[3] * t * t * t;
    };
    const std::int64_t t0 = static_cast<std::int64_t>(p) * i0 - lapStart;
    const std::int64_t t1 = static_cast<std::int64_t>(p) * i1 - lapStart;
    double lowest = cubic(static_cast<double>(t0));
    std::int64_t tmin = t0;
    for (std::int64_t t = t0 + 1; t <= t1; ++t) {
        const double v = cubic(static_cast<double>(t));
        if (v < lowest) {
            lowest = v;
            tmin = t;
        }
    }
    if (tmin < s) {
        r.TIME_CAR_REACTION = static_cast<std::int32_t>(s - tmin);
        r.TIMENEW_CAR_REACTION = static_cast<std::int32_t>(10 * (s - tmin));
    } else {
        r.TIME_CAR_REACTION = 0;
        r.TIMENEW_CAR_REACTION = 0;
    }
}

CQELGestioneDRKdragster::ReadingWindows CQELGestioneDRKdragster::LoggedReadingWindows(std::uint16_t run,
                                                                                       int raceLength) const
{
    ReadingWindows w;
    if (run >= RunTotal(*this))
        return w;
    const RUNINFO& r = m_runInfo[run];
    const RunLaps laps = FindRunLaps(*this, r);
    if (laps.firstLap < 0)
        return w;
    if (raceLength != 330 && raceLength != 500 && raceLength != 660 && raceLength != 1320)
        raceLength = 660;
    // The windows ComputeDistance reads the readings over.
    const auto held = [&](RunWindow window) {
        if (window.from >= window.to)
            return false;
        for (const char* name : kReadingChannels)
            if (!RunHoldsWindow(*this, name, window.from, window.to, laps.start, laps.length))
                return false;
        return true;
    };
    const auto s = static_cast<std::uint32_t>(NonNegative(r.RUN_START));
    w.launch = held(LaunchWindow(s));
    w.maxima = held(RaceWindow(r, s, raceLength));
    return w;
}

int CQELGestioneDRKdragster::GetSplitValues(int row, std::uint16_t run, float* reserved, float* atStart,
                                            float* at60, float* at330, float* at660, float* at1000,
                                            float* at1320) const
{
    float* const outputs[] = {reserved, atStart, at60, at330, at660, at1000, at1320};
    for (float* o : outputs)
        if (o != nullptr)
            *o = 0.0f;
    if (reserved == nullptr || atStart == nullptr || at60 == nullptr)
        return 0;
    if (m_distanceCount == 0 || run >= RunTotal(*this) || row < 0 || row >= ChannelTotal(*this))
        return 0;
    const RUNINFO& r = m_runInfo[run];
    const unsigned contradicted = ContradictedPlaces(r);
    const auto lacks = [&](const float* output, int feet) {
        return output != nullptr && (SplitTime(r, feet) <= 0 || Contradicted(contradicted, feet));
    };
    if (lacks(at60, 60) || lacks(at330, 330) || lacks(at660, 660) || lacks(at1000, 1000) || lacks(at1320, 1320))
        return 0;
    const RunLaps laps = FindRunLaps(*this, r);
    if (laps.firstLap < 0)
        return 0;
    const std::int64_t start = r.RUN_START;
    auto valueAt = [&](std::int64_t t) {
        return GetValueAt(row, laps.firstLap, static_cast<std::uint32_t>(std::clamp<std::int64_t>(t, 0, UINT32_MAX)), 0);
    };
    *atStart = valueAt(start);
    *at60 = valueAt(start + SplitTime(r, 60));
    if (at330)
        *at330 = valueAt(start + SplitTime(r, 330));
    if (at660)
        *at660 = valueAt(start + SplitTime(r, 660));
    if (at1000)
        *at1000 = valueAt(start + SplitTime(r, 1000));
    if (at1320)
        *at1320 = valueAt(start + SplitTime(r, 1320));
    return 1;
}

int CQELGestioneDRKdragster::GetValueAtSplit(int row, std::uint16_t run, int feet, float* value) const
{
    if (value == nullptr)
        return 0;
    *value = 0.0f;
    if (m_distanceCount == 0 || run >= RunTotal(*this) || row < 0 || row >= ChannelTotal(*this))
        return 0;
    const RUNINFO& r = m_runInfo[run];
    const std::int32_t split = SplitTime(r, feet);
    if (feet != 0 && !SplitUsable(r, feet))
        return 0;
    const RunLaps laps = FindRunLaps(*this, r);
    const int period = ChannelPeriodMs(row);
    if (laps.firstLap < 0 || period <= 0)
        return 0;
    // The values are read in the run's first lap (GetValueAt): a time past
    // its end, or past the channel's last sample, has no value in the log.
    const DATIGIRO& lap = m_datiGiro[static_cast<std::size_t>(laps.firstLap)];
    const std::int64_t at = std::max<std::int64_t>(0, std::int64_t{r.RUN_START} + split);
    if (at > static_cast<std::int64_t>(lap.lapTimeMs) ||
        (lap.startMs + static_cast<std::uint64_t>(at)) / static_cast<std::uint64_t>(period) >= SamplesOf(*this, row))
        return 0;
    *value = GetValueAt(row, laps.firstLap, static_cast<std::uint32_t>(at), 0);
    return 1;
}
