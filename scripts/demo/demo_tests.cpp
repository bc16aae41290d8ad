/*
 * Makes demonstration drag tests from a formula for a car's motion, writes them as test files and
 * registers them in a list. The same speed and distance curves feed both the sampled channels and
 * the time slip, so the two agree at the splits. For a test, the samples of its runs are laid end
 * to end first, because the header's sizes and durations are computed from them; the channel, lap
 * and run records follow, and the file is written last. The folder writer makes the directory,
 * then writes each test and lists it.
 */
#include "scripts/demo/demo_tests.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <system_error>

#include "_common_code/gestione_drk/logger_channels.h"
#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "platform/number_text.h"
#include "platform/profile.h"
#include "platform/text_codec.h"

namespace fs = std::filesystem;

namespace pelmora::demo {

// The integral of Speed over time, so the two must change together. Times up to zero give 0, which
// keeps the car still during staging.
double Distance(const DemoCar& car, double t)
{
    return t <= 0 ? 0 : car.topSpeed * (t - car.tau * (1 - std::exp(-t / car.tau)));
}

double Speed(const DemoCar& car, double t)
{
    return t <= 0 ? 0 : car.topSpeed * (1 - std::exp(-t / car.tau));
}

// Bisection over 0 to 60 s, which works because Distance never falls as t grows. The answer is hi,
// the end that has reached the distance; a distance not covered within 60 s gives 60.
double TimeAt(const DemoCar& car, double metres)
{
    double lo = 0, hi = 60;
    // 80 halvings take the interval below what a double can tell apart at these times.
    for (int i = 0; i < 80; ++i) {
        const double mid = (lo + hi) / 2;
        (Distance(car, mid) < metres ? lo : hi) = mid;
    }
    return hi;
}

// The time at 660 ft comes from the same TimeAt call that AppendRun uses as the finish, so slip
// and samples share one elapsed time.
DemoSlip SlipOf(const DemoCar& car)
{
    DemoSlip s;
    s.time60 = TimeAt(car, 60 * kMetresPerFoot);
    s.time330 = TimeAt(car, 330 * kMetresPerFoot);
    s.time660 = TimeAt(car, 660 * kMetresPerFoot);
    s.speed330 = Speed(car, s.time330) * kMphPerMetreSecond;
    s.speed660 = Speed(car, s.time660) * kMphPerMetreSecond;
    return s;
}

const std::vector<DemoTest>& DemoFolderTests()
{
    // A car's numbers are top speed, tau, reaction and throttle lead, in the order of DemoCar's
    // fields. The order of the tests sets their numbers in the list that WriteDemoFolder writes.
    static const std::vector<DemoTest> tests = {
        {"spring_meet.drk", "Spring meet", "12-04-10 10:15:00", "Valley strip",
         {{"Qualifying", {37.5, 3.1, 0.512, 0.22}, kQualifying},
          {"Elimination 1", {38.2, 3.0, 0.498, 0.18}, kElimination}}},
        {"summer_cup.drk", "Summer cup", "03-07-10 16:40:00", "Lakeside raceway",
         {{"Qualifying", {36.8, 3.3, 0.545, 0.25}, kQualifying},
          {"Elimination 1", {38.9, 2.9, 0.507, 0.20}, kElimination}}},
        {"finals.drk", "Season finals", "28-08-10 13:05:00", "Valley strip",
         {{"Qualifying", {39.4, 2.8, 0.489, 0.16}, kQualifying},
          {"Elimination 1", {39.1, 2.85, 0.521, 0.21}, kElimination}}},
    };
    return tests;
}

namespace {

// These indices are also the channel numbers: WriteDemoTest stores samples[c] beside the
// descriptor filled for channel c, so the orders must match.
constexpr int kRpm = 0, kEgt = 1, kShaft = 2, kCht = 3;

// Clamps before rounding, so that a negative or very large value cannot wrap in 16 bits.
std::uint16_t Raw(double value)
{
    return static_cast<std::uint16_t>(std::lround(std::clamp(value, 0.0, 32000.0)));
}

// Samples of one run, t seconds from its first sample; the launch is at the
// end of the staging period, exactly on a sample.
void AppendRun(const DemoCar& car, std::vector<std::uint16_t> (&samples)[4], std::uint32_t& lapMs)
{
    const double et = TimeAt(car, 660 * kMetresPerFoot);
    const double stop = et + kCoastSeconds;
    // Rounded up to whole samples. The first qualifying run finishes at about 8.25 s: (2 + 8.248 +
    // 2.5) * 20 = 254.96 gives 255 samples.
    const int count = static_cast<int>(std::ceil((kStagingSeconds + stop) * kRateHz));
    // Exact, as a sample lasts 50 ms: 255 samples make 12750 ms.
    lapMs = static_cast<std::uint32_t>(count) * 1000u / kRateHz;
    const double wheelsPerShaft = static_cast<double>(kDriveTeeth) / kDrivenTeeth;
    for (int i = 0; i < count; ++i) {
        // Sample 40 falls on t = 0, the launch.
        const double t = static_cast<double>(i) / kRateHz - kStagingSeconds;
        double v = Speed(car, t);
        if (t > et)
            v = std::max(0.0, Speed(car, et) - 6.0 * (t - et));  // off the throttle, braking
        // Wheel turns per minute divided by 15/60, so the shaft turns four times as fast as the
        // wheel: 33 m/s is 1500 wheel rpm and 6000 shaft rpm.
        const double shaft = v / kWheelCircMetres * 60.0 / wheelsPerShaft;
        // Idle, the driver's throttle a little before the car moves, then the
        // clutch locks the engine to the driveshaft.
        const double sinceThrottle = t + car.throttleLead;
        double engine = 1800 + 35 * std::sin(i * 1.3);
        // The curve starts at 1800, the idle speed, so the engine picks up without a jump and
        // levels off towards 4200.
        if (sinceThrottle > 0)
            engine = std::max(engine, 4200.0 - 2400.0 * std::exp(-sinceThrottle / 0.12));
        // The shaft takes over once it passes 4000 rpm, where 5% above it exceeds the throttle
        // curve's 4200.
        if (t > 0)
            engine = std::max(engine, shaft * 1.05);
        // Capped before the fall of 1500 rpm per second is taken off, so the drop starts from the
        // 6400 limit and ends no lower than idle.
        if (t > et)
            engine = std::max(1800.0, std::min(engine, 6400.0) - 1500 * (t - et));
        engine = std::min(engine, 6400.0);
        // Rises from 0 to 1 in the first 3 s and stays there, also while coasting; both
        // temperatures follow it.
        const double load = t < 0 ? 0 : std::min(1.0, t / 3);
        samples[kRpm].push_back(Raw(engine));
        samples[kEgt].push_back(Raw(420 + 230 * load + 5 * std::sin(i * 0.25)));
        samples[kShaft].push_back(Raw(shaft));
        samples[kCht].push_back(Raw(140 + 45 * load));
    }
}

// Gives ten-thousandths of a second, despite the name: 0.512 s becomes 5120. Callers divide by 10
// for thousandths, which cuts the last digit and does not round it.
std::int32_t Tenths(double seconds) { return static_cast<std::int32_t>(std::lround(seconds * 10000)); }

}  // namespace

bool WriteDemoTest(const fs::path& path, const DemoTest& spec, std::string* error)
{
    std::vector<std::uint16_t> samples[4];
    std::vector<std::uint32_t> lapTimes;
    for (const DemoRun& run : spec.runs) {
        std::uint32_t ms = 0;
        AppendRun(run.car, samples, ms);
        lapTimes.push_back(ms);
    }
    const auto runs = static_cast<std::uint16_t>(spec.runs.size());
    // One channel's length stands for all four, since AppendRun adds one sample to each at every
    // step.
    const auto perChannel = static_cast<std::uint32_t>(samples[0].size());
    std::uint32_t total = 0;
    for (std::uint32_t ms : lapTimes)
        total += ms;

    CQELGestioneDRKdragster test;
    DESCPROVA& h = test.m_descProva;
    h.signature = DRK_SIGNATURE;
    h.version = 600;
    // CopyToField cuts a text longer than its field and keeps room for the closing zero.
    pelmora::CopyToField(h.fileName, spec.fileName);
    pelmora::CopyToField(h.dateText, spec.date);
    h.channelCount = 4;
    h.loggedCount = 4;
    h.mathCount = 0;
    h.lapCount = static_cast<std::int16_t>(runs);
    h.distanceChannel = -1;
    h.loggerType = 8;
    h.loggerFlags = 0x80;  // degrees Celsius
    // Two bytes a raw sample over four channels; floatBytes below counts four bytes for the same
    // samples.
    h.rawBytes = perChannel * 2 * 4;
    h.durationMs = total;
    h.durationCopy1 = total;
    h.durationCopy2 = total;
    h.floatBytes = perChannel * 4 * 4;
    h.memoryFormatLevel = 0x10601;
    test.m_descProva2.runCount = runs;
    pelmora::CopyToField(test.m_parGar.vehicle, "Junior 7");
    pelmora::CopyToField(test.m_parGar.track, spec.track);
    pelmora::CopyToField(test.m_parGar.driver, "Demo Driver");
    pelmora::CopyToField(test.m_parGar.testName, spec.caption);
    pelmora::CopyToField(test.m_parGar.comments, "Demonstration test made by the program's own generator.");
    pelmora::CopyToField(test.m_parGar2.championship, "Demo Series");

    test.m_descMisure.resize(4);
    test.m_descMisure2.resize(4);
    test.m_rawSamples.resize(4);
    for (int c = 0; c < 4; ++c) {
        DESCMISURE& d = test.m_descMisure[static_cast<std::size_t>(c)];
        d = DESCMISURE{};
        FillLoggerChannel(d, c, perChannel, false, 8000.0f);
        test.m_descMisure2[static_cast<std::size_t>(c)] = DESCMISURE2{};
        test.m_rawSamples[static_cast<std::size_t>(c)] = samples[c];
    }
    test.m_hasRawData = true;

    test.m_datiGiro.resize(runs);
    test.m_datiGiro2.resize(runs);
    test.m_runInfo.resize(runs);
    // Each run is dated where it starts in the test's log.
    const std::time_t testStart = test.GetTestDate();
    std::uint32_t start = 0;
    for (std::uint16_t r = 0; r < runs; ++r) {
        DATIGIRO& g = test.m_datiGiro[r];
        g = DATIGIRO{};
        g.startMs = start;
        g.lapTimeMs = lapTimes[r];
        g.lapNumber = static_cast<std::int16_t>(r + 1);
        // Counts all four channels: 12750 ms gives 255 samples each, 1020 in total.
        g.sampleCount = 4 * (lapTimes[r] * kRateHz / 1000);
        g.lapType = 1;
        g.runNumber = static_cast<std::uint16_t>(r + 1);
        g.enabled = 1;
        g.secondTimeMs = lapTimes[r];
        test.m_datiGiro2[r] = DATIGIRO2{};
        // Kept before start moves on to the next run; the date below would otherwise be that of
        // the run's end.
        const std::uint32_t runStartMs = start;
        start += lapTimes[r];

        const DemoCar& car = spec.runs[r].car;
        const DemoSlip slip = SlipOf(car);
        RUNINFO& run = test.m_runInfo[r];
        run = RUNINFO{};
        run.NUMERO_RUN = static_cast<std::uint16_t>(r + 1);
        run.DRIVE_NUMBER = kDriveTeeth;
        run.DRIVEN_NUMBER = kDrivenTeeth;
        run.WHEEL_CIRC = static_cast<float>(kWheelCircMetres * 1000);
        run.WHEEL_PULSE_NUMBER = 1;
        pelmora::CopyToField(run.NOME_RUN, spec.runs[r].name);
        run.CODICE_TIPO_RUN = static_cast<std::uint8_t>(spec.runs[r].type);
        run.SetTimeReaction(Tenths(car.reaction) / 10, Tenths(car.reaction));
        run.SetTime0060(Tenths(slip.time60) / 10, Tenths(slip.time60));
        run.SetTime0330(Tenths(slip.time330) / 10, Tenths(slip.time330));
        run.SetTime0660(Tenths(slip.time660) / 10, Tenths(slip.time660));
        // The dial-in is set 0.05 s slower than the run's own elapsed time.
        run.SetTimeDialIn(Tenths(slip.time660 + 0.05) / 10, Tenths(slip.time660 + 0.05));
        run.SPEED_0330 = static_cast<float>(slip.speed330);
        run.SPEED_0660 = static_cast<float>(slip.speed660);
        run.LANE = static_cast<std::uint8_t>(r % 2);
        run.TEMP_AIR = 72.0f;
        run.HUMIDITY = 48.0f;
        run.PRESSURE = 29.8f;
        // Whole seconds only: a run starting at 12750 ms is dated 12 s after the test.
        run.DATE_TIME = static_cast<std::int64_t>(testStart) + runStartMs / 1000;
    }
    int err = 0;
    if (!test.WriteDRK600(path.string(), &err)) {
        if (error != nullptr)
            *error = pelmora::FormatC("cannot write %s (code %d)", path.c_str(), err);
        return false;
    }
    return true;
}

// Stops at the first failure and returns -1; tests already written and their list entries stay,
// but NFILES is not written in that call.
int WriteDemoFolder(const fs::path& folder, std::string* error)
{
    std::error_code ec;
    fs::create_directories(folder / "DATA" / "Demo", ec);
    if (ec) {
        if (error != nullptr)
            *error = ec.message();
        return -1;
    }
    const fs::path list = folder / "FileToAdd.kjs";
    int n = 0;
    for (const DemoTest& test : DemoFolderTests()) {
        if (!WriteDemoTest(folder / "DATA" / "Demo" / test.fileName, test, error))
            return -1;
        // Raised before the keys are made, so entries count from PATH_0001 and NAME_0001, and n
        // ends as the number of tests.
        ++n;
        pelmora::profile::WriteString(list, "GENERAL", pelmora::FormatC("PATH_%04d", n), "Demo/");
        pelmora::profile::WriteString(list, "GENERAL", pelmora::FormatC("NAME_%04d", n), test.fileName);
    }
    pelmora::profile::WriteString(list, "GENERAL", "NFILES", pelmora::FormatC("%d", n));
    return n;
}

}  // namespace pelmora::demo
