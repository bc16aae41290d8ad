// The fingerprint of a test file of a real size, beside the registration of
// such a file: 1 MB of samples logged at 100 Hz (4 channels of 131,072
// samples, 22 minutes; 10 runs of 2 laps). FingerprintOfFile reads the
// header blocks, the records and the logged channels' samples of the file
// and hashes the samples; FingerprintOfTest hashes a loaded test's samples;
// RegisterRealSizeTest is a registration as the programs make it today (the
// file's header read, its names looked up, its row added and committed), 100
// new tests into a database of 100. A registration that also takes the
// fingerprint costs about the sum of the first and the last figures. The
// "cold" cases first drop the file from the page cache (as after a restart),
// so that its bytes come from the disk.
// Release, this machine (8 cores, shared and busy): a fingerprint ≈0.3 ms
// from the page cache and ≈1.7 ms from the disk, of which hashing the 1 MB is
// ≈0.12 ms (FingerprintOfTest); a registration ≈21-23 ms, warm or cold
// (≈2.5 ms of processor time), most of it the commit's sync to the disk.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "bench/bench_real_size_test.h"
#include "bench/bench_test_database.h"
#include "_common_code/gestione_drk/downloadedtests.h"
#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "_common_code/gestione_drk/testfingerprint.h"
#include "analysis/core/testfilecommands.h"
#include "platform/notifier.h"
#include "tests/_common_code/gestione_drk/drk_file_builder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kNewTests = 100;

// A program folder with a test database of 100 tests and kNewTests hard links
// of one real-size test file in DATA that the database does not know yet.
struct Folder {
    Folder() : home("pelmora-bench-fingerprint-")
    {
        fs::create_directories(home.Path() / "DATA");
        home.AddExistingTests(kExisting);
        first = (home.Path() / "DATA" / "new0.drk").string();
        drktest::WriteFile(first, bench::RealSizeTest().Build());
        for (int n = 1; n < kNewTests; ++n)
            fs::create_hard_link(first, home.Path() / "DATA" / ("new" + std::to_string(n) + ".drk"));
        dataFolder = (home.Path() / "DATA").string() + "/";
    }
    void RemoveAdded()
    {
        home.db.ExecuteSQL("DELETE FROM TAB_PROVE WHERE CODICE_PROVA > ?", {static_cast<long long>(kExisting)});
    }

    static constexpr int kExisting = 100;
    bench::TestDatabaseFolder home;
    std::string first;
    std::string dataFolder;
};

// Drops the file's pages from the page cache: the next read comes from the disk.
void DropFromCache(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

std::unique_ptr<Folder> MakeFolder(benchmark::State& state)
{
    try {
        return std::make_unique<Folder>();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return nullptr;
    }
}

void BM_FingerprintOfFile(benchmark::State& state)
{
    const std::unique_ptr<Folder> folder = MakeFolder(state);
    if (!folder) return;
    const bool cold = state.range(0) != 0;
    int read = 0;
    for (auto _ : state) {
        for (int n = 0; n < kNewTests; ++n) {
            const std::string path = folder->dataFolder + "new" + std::to_string(n) + ".drk";
            if (cold) {
                state.PauseTiming();
                DropFromCache(path);
                state.ResumeTiming();
            }
            const std::optional<pelmora::TestFingerprint> f = pelmora::FingerprintOfFile(path);
            read += f.has_value();
            benchmark::DoNotOptimize(f);
        }
    }
    if (read != kNewTests * static_cast<int>(state.iterations()))
        state.SkipWithError("a file had no fingerprint");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kNewTests *
                            static_cast<std::int64_t>(fs::file_size(folder->first)));
    state.counters["per_test"] = benchmark::Counter(static_cast<double>(state.iterations()) * kNewTests,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FingerprintOfFile)->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FingerprintOfTest(benchmark::State& state)
{
    const std::unique_ptr<Folder> folder = MakeFolder(state);
    if (!folder) return;
    static const unsigned char units[3] = {1, 1, 1};
    CQELGestioneDRKdragster test;
    int err = 0;
    if (test.OpenDRKFile(folder->first.c_str(), 1, &err, units) != 1) {
        state.SkipWithError("the test does not open");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(pelmora::FingerprintOfTest(test));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 4 * 2 * bench::kRealSizeSamples);
}
BENCHMARK(BM_FingerprintOfTest)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RegisterRealSizeTest(benchmark::State& state)
{
    const std::unique_ptr<Folder> folder = MakeFolder(state);
    if (!folder) return;
    const pelmora::TestTables tables = CTestFileCommands::Tables(folder->home.db);
    pelmora::MessageCapture quiet;
    const bool cold = state.range(0) != 0;
    int added = 0;
    for (auto _ : state) {
        for (int n = 0; n < kNewTests; ++n) {
            const std::string name = "new" + std::to_string(n) + ".drk";
            if (cold) {
                state.PauseTiming();
                DropFromCache(folder->dataFolder + name);
                state.ResumeTiming();
            }
            added += pelmora::RegisterTestFile(folder->dataFolder, name, tables, 0) == pelmora::Registration::Added;
        }
        state.PauseTiming();
        folder->RemoveAdded();
        state.ResumeTiming();
    }
    if (added != kNewTests * static_cast<int>(state.iterations()))
        state.SkipWithError("not every test was registered");
    state.counters["per_test"] = benchmark::Counter(static_cast<double>(state.iterations()) * kNewTests,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RegisterRealSizeTest)->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
