// Registering handed-over tests in the test database: 1,000 new tests into a
// database that already holds 100 tests and into one that holds 100,000, as
// the analysis program registers a test the download program saved (the
// file's header read, its names looked up, its row added). The cost of one
// registration must not grow with the table: compare the two "per_test"
// figures. The 1,000 files are hard links of one small test file; the rows an
// iteration adds are removed again outside the timing, so every iteration
// starts from the same table.
// Release, this machine (8 cores, shared): ≈1.3 ms a test into 100 tests and
// ≈1.4 ms into 100,000 (was ≈3.5 ms and ≈150 ms while every new code came
// from reading the whole table); most of what is left is the commit's sync
// to the disk.
// RegisterRealSizeTests registers 100 test files of a real size (1 MB logged
// at 100 Hz, each another download) into a database of 100 tests, as above.
// RelWithDebInfo, this machine (8 cores, shared, load ≈16-20), three rounds
// beside the build before fingerprints: ≈17-21 ms a test (≈2.4-2.9 ms of
// processor time) against ≈19-21 ms (≈2.0-2.3 ms), the commit's sync most of
// it. The 1,000 hard links above are 1,000 copies of one recording now: each
// registration reads the rows of that recording, ≈26-34 ms a test against
// ≈22-25 ms (≈7.5 ms of processor time against ≈2 ms).
// Measured again on a quieter disk (two cores of eight, the commit's sync
// ≈1 ms): ≈3.9-4.2 ms a real-size test against ≈2.9-3.6 ms, and ≈8.3-9.7 ms
// a copy against ≈2.1-3.0 ms: reading the 1 MB file for its fingerprint and
// writing the fingerprint's row and index in the same commit.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_real_size_test.h"
#include "bench/bench_test_database.h"
#include "_common_code/gestione_drk/downloadedtests.h"
#include "analysis/core/testfilecommands.h"
#include "platform/notifier.h"
#include "tests/_common_code/gestione_drk/drk_file_builder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kNewTests = 1000;

// A program folder with a test database of `existing` tests and kNewTests
// test files in DATA that the database does not know yet.
struct Folder {
    explicit Folder(int existing) : existing(existing), home("pelmora-bench-register-")
    {
        fs::create_directories(home.Path() / "DATA");
        home.AddExistingTests(existing);
        drktest::Test600 test = drktest::GoodTest();
        test.testName = "Bench session";
        const fs::path first = home.Path() / "DATA" / "new0.drk";
        drktest::WriteFile(first, test.Build());
        for (int n = 1; n < kNewTests; ++n)
            fs::create_hard_link(first, home.Path() / "DATA" / ("new" + std::to_string(n) + ".drk"));
        dataFolder = (home.Path() / "DATA").string() + "/";
    }

    // Takes back the rows an iteration added.
    void RemoveAdded()
    {
        home.db.ExecuteSQL("DELETE FROM TAB_PROVE WHERE CODICE_PROVA > ?", {static_cast<long long>(existing)});
    }

    int existing;
    bench::TestDatabaseFolder home;
    std::string dataFolder;
};

// Registers the folder's files <stem>0.drk to <stem><count - 1>.drk in each
// iteration, and takes their rows back outside the timing.
template <typename AnyFolder>
void RegisterEach(benchmark::State& state, AnyFolder& folder, const std::string& stem, int count)
{
    const pelmora::TestTables tables = CTestFileCommands::Tables(folder.home.db);
    pelmora::MessageCapture quiet;
    int added = 0;
    for (auto _ : state) {
        for (int n = 0; n < count; ++n)
            added += pelmora::RegisterTestFile(folder.dataFolder, stem + std::to_string(n) + ".drk", tables, 0) ==
                     pelmora::Registration::Added;
        state.PauseTiming();
        folder.RemoveAdded();
        state.ResumeTiming();
    }
    if (added != count * static_cast<int>(state.iterations()))
        state.SkipWithError("not every test was registered");
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["per_test"] = benchmark::Counter(static_cast<double>(state.iterations()) * count,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RegisterTests(benchmark::State& state)
{
    const int existing = static_cast<int>(state.range(0));
    std::unique_ptr<Folder> folder;
    try {
        folder = std::make_unique<Folder>(existing);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    RegisterEach(state, *folder, "new", kNewTests);
}
BENCHMARK(BM_RegisterTests)->ArgName("existing")->Arg(100)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kRealSizeTests = 100;

// A program folder with a test database of 100 tests and kRealSizeTests test
// files of a real size in DATA, each another download, that the database
// does not know yet.
struct RealSizeFolder {
    RealSizeFolder() : home("pelmora-bench-register-real-")
    {
        fs::create_directories(home.Path() / "DATA");
        home.AddExistingTests(kExisting);
        for (int n = 0; n < kRealSizeTests; ++n)
            drktest::WriteFile(home.Path() / "DATA" / ("heat" + std::to_string(n) + ".drk"),
                               bench::RealSizeTest(n).Build());
        dataFolder = (home.Path() / "DATA").string() + "/";
    }
    void RemoveAdded()
    {
        home.db.ExecuteSQL("DELETE FROM TAB_PROVE WHERE CODICE_PROVA > ?", {static_cast<long long>(kExisting)});
    }

    static constexpr int kExisting = 100;
    bench::TestDatabaseFolder home;
    std::string dataFolder;
};

void BM_RegisterRealSizeTests(benchmark::State& state)
{
    std::unique_ptr<RealSizeFolder> folder;
    try {
        folder = std::make_unique<RealSizeFolder>();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    RegisterEach(state, *folder, "heat", kRealSizeTests);
}
BENCHMARK(BM_RegisterRealSizeTests)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
