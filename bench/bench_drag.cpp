// The drag-race processing that follows every open, on a long test: 8 logged
// channels at 1000 Hz, 20 runs of 15 s with full time slips.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "platform/program_folder.h"
#include "platform/text_codec.h"

namespace {

const unsigned char kImperial[3] = {1, 1, 1};
constexpr std::int16_t kRate1ms = 8;  // sample-rate code of 1000 Hz
constexpr int kRuns = 20;
constexpr std::uint32_t kRunMs = 15000;
constexpr std::uint32_t kLaunchMs = 3000;  // from the start of each run
// Shaft turns x 18/80 are wheel turns, x 1524 mm of circumference over 60000 are metres per
// second, then mph: about 0.01278, so 100 mph is some 7822 rpm. The gearing and circumference must
// match those BuildLongTest writes into each RUNINFO.
constexpr double kMphPerShaftRpm = 18.0 * 1524.0 * 2.2369363 / (60000.0 * 80.0);

// Speed climbs towards 150 mph with a time constant of 3 s, about 94.8 mph 3 s after the launch,
// and is zero before it.
double SpeedMph(double msFromLaunch)
{
    const double t = msFromLaunch / 1000.0;
    return t <= 0.0 ? 0.0 : 150.0 * (1.0 - std::exp(-t / 3.0));
}

// The integral of SpeedMph, with 1.466667 turning mph into feet per second; the argument is in
// seconds here, not milliseconds. At 3 s it gives about 243 ft.
double DistanceFeet(double secondsFromLaunch)
{
    const double t = secondsFromLaunch;
    return 150.0 * 1.466667 * (t - 3.0 * (1.0 - std::exp(-t / 3.0)));
}

// Inverts DistanceFeet by bisection, which works because distance only grows with time. The answer
// must lie within 30 s; 660 ft comes out near 5.52 s and 1320 ft near 8.84 s, inside the 12 s a 15
// s run has left after its launch.
std::int32_t SplitMs(double feet)
{
    double lo = 0.0, hi = 30.0;
    for (int i = 0; i < 100; ++i) {
        const double mid = (lo + hi) / 2.0;
        (DistanceFeet(mid) < feet ? lo : hi) = mid;
    }
    return static_cast<std::int32_t>(std::lround(lo * 1000.0));
}

// runs runs of runMs each; quarterMile false leaves the 1000 and 1320-ft
// times out, so that runs of any length calibrate the same segments.
void BuildLongTest(CQELGestioneDRKdragster& t, int runs = kRuns, std::uint32_t runMs = kRunMs,
                   bool quarterMile = true)
{
    // Names and sensor types pair up by index, and the sample loop below fills the channels by the
    // same index.
    const char* names[8] = {"RPM", "T1", "TRIG", "T2", "SHAFT", "TPS", "OIL", "VOLT"};
    const std::int16_t types[8] = {10, 20, 21, 22, 77, 0, 23, 24};
    const std::uint32_t duration = static_cast<std::uint32_t>(runs) * runMs;
    // At 1000 Hz one millisecond is one sample, so a time in ms also serves as a sample index.
    const std::uint32_t samples = duration;
    t.m_descProva.channelCount = 8;
    t.m_descProva.loggedCount = 8;
    t.m_descProva.mathCount = 0;
    t.m_descProva.lapCount = static_cast<std::int16_t>(runs);
    t.m_descProva.durationMs = duration;
    // Two bytes per raw sample on 8 channels: 300,000 samples make 4,800,000 bytes, and twice that
    // as floats.
    t.m_descProva.rawBytes = 2 * samples * 8;
    t.m_descProva.floatBytes = 2 * t.m_descProva.rawBytes;
    t.m_descProva.distanceChannel = -1;
    t.m_descProva2.runCount = static_cast<std::uint16_t>(runs);
    t.m_unitFlags = kImperial;
    t.m_descMisure.assign(8, DESCMISURE{});
    t.m_measureState.assign(8, tagMEASURE_STATE{});
    t.m_floatSamples.assign(8, {});
    for (int c = 0; c < 8; ++c) {
        DESCMISURE& d = t.m_descMisure[static_cast<std::size_t>(c)];
        pelmora::CopyToField(d.name, names[c]);
        d.sensorType = types[c];
        d.rateCode = kRate1ms;
        d.sampleCount = samples;
        d.gain = 1.0f;
        t.m_measureState[static_cast<std::size_t>(c)].periodMs = 1;
        t.m_measureState[static_cast<std::size_t>(c)].rateHz = 1000;
        t.m_floatSamples[static_cast<std::size_t>(c)].assign(samples, 0.0f);
    }
    for (std::uint32_t i = 0; i < samples; ++i) {
        // Cast before subtracting, as the time before the launch is negative: the first sample of
        // a run is at -3000 ms, which unsigned arithmetic would wrap.
        const double fromLaunch = static_cast<double>(i % runMs) - kLaunchMs;
        const double shaft = SpeedMph(fromLaunch) / kMphPerShaftRpm;
        // Engine speed eases from 3680 to 3500 rpm before the launch, then starts at 4000 and
        // follows the shaft.
        t.m_floatSamples[0][i] = static_cast<float>(fromLaunch < 0 ? 3500.0 + 0.002 * fromLaunch * fromLaunch / 100.0
                                                                   : 4000.0 + shaft * 0.6);
        t.m_floatSamples[1][i] = 800.0f;
        // Steps up on the first sample after the launch, 3001 ms into the run.
        t.m_floatSamples[2][i] = fromLaunch > 0 ? 5000.0f : 0.0f;
        t.m_floatSamples[3][i] = 250.0f;
        t.m_floatSamples[4][i] = static_cast<float>(shaft);
        t.m_floatSamples[5][i] = 90.0f;
        t.m_floatSamples[6][i] = 60.0f;
        t.m_floatSamples[7][i] = 13.5f;
    }
    t.m_datiGiro.assign(static_cast<std::size_t>(runs), DATIGIRO{});
    t.m_runInfo.assign(static_cast<std::size_t>(runs), RUNINFO{});
    for (int r = 0; r < runs; ++r) {
        DATIGIRO& lap = t.m_datiGiro[static_cast<std::size_t>(r)];
        // Runs lie end to end, in step with the modulo in the sample loop: the third starts at
        // 30,000 ms and launches at 33,000.
        lap.startMs = static_cast<std::uint32_t>(r) * runMs;
        lap.lapTimeMs = runMs;
        lap.runNumber = static_cast<std::uint16_t>(r + 1);
        lap.lapType = 1;
        lap.enabled = 1;
        RUNINFO& run = t.m_runInfo[static_cast<std::size_t>(r)];
        run.NUMERO_RUN = static_cast<std::uint16_t>(r + 1);
        run.DRIVE_NUMBER = 18;
        run.DRIVEN_NUMBER = 80;
        run.WHEEL_CIRC = 1524.0f;
        // The splits come from the same speed curve as the SHAFT channel, so slip and samples
        // agree on the distance covered.
        run.TIME_0060 = SplitMs(60);
        run.TIME_0330 = SplitMs(330);
        run.TIME_0660 = SplitMs(660);
        // A 10 s run has only 7 s after its launch, too short for 1000 ft at about 7.28 s.
        run.TIME_1000 = quarterMile ? SplitMs(1000) : 0;
        run.TIME_1320 = quarterMile ? SplitMs(1320) : 0;
    }
}

void BM_DragProcessing(benchmark::State& state)
{
    // The process id in the name keeps two benchmarks running at once out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("pelmora_bench_drag_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    pelmora::SetProgramFolderOverride(folder);
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration gets a new test, so none starts from one already processed; building and
        // freeing it stay outside the timing.
        auto test = std::make_unique<CQELGestioneDRKdragster>();
        BuildLongTest(*test);
        state.ResumeTiming();
        float total = 0.0f;
        benchmark::DoNotOptimize(test->RunDragProcessing(1320, &total));
        benchmark::DoNotOptimize(total);
        state.PauseTiming();
        test.reset();
        // The timer has to be running again when the loop condition is checked.
        state.ResumeTiming();
    }
    pelmora::SetProgramFolderOverride("");
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_DragProcessing)->Unit(benchmark::kMillisecond);

// The distance calibration alone (with its ET prediction and run values) on
// 20 runs of the given length in seconds, with splits up to 660 ft: the time
// per sample must not grow with the run length.
void BM_DistanceCalibration(benchmark::State& state)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("pelmora_bench_dist_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    pelmora::SetProgramFolderOverride(folder);
    const auto runMs = static_cast<std::uint32_t>(state.range(0) * 1000);
    auto test = std::make_unique<CQELGestioneDRKdragster>();
    BuildLongTest(*test, kRuns, runMs, false);
    float total = 0.0f;
    // One full pass before the loop, so that the timed calls all work on a test already processed.
    test->RunDragProcessing(660, &total);
    for (auto _ : state) {
        benchmark::DoNotOptimize(test->ComputeDistance(&total, 660));
        benchmark::DoNotOptimize(total);
    }
    // Items are samples of one channel: 200,000 per iteration for 10 s runs and 800,000 for 40 s,
    // so the items per second of the two cases compare directly.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRuns) * runMs);
    test.reset();
    pelmora::SetProgramFolderOverride("");
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_DistanceCalibration)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond);

}  // namespace
