// Registering handed-over tests in the test database: 1,000 new tests into a
// database that already holds 100 tests and into one that holds 100,000, as
// the analysis program registers a test the download program saved (the
// file's fingerprint and header read, its names looked up, its row and
// fingerprint added). The cost of one registration must not grow with the
// table: compare the two "per_test" figures. Each of the 1,000 small files is
// another download; the rows an iteration adds are removed again outside the
// timing, so every iteration starts from the same table.
// RegisterCopiesOfOneTest registers 10 and 1,000 copies (hard links) of one
// download: each registration also sees that the file of every earlier copy
// is still there, one look at the disk a copy.
// RegisterRealSizeTests registers 100 test files of a real size (1 MB logged
// at 100 Hz, each another download) into a database of 100 tests.
// RelWithDebInfo, this machine (two cores of eight, shared), three rounds of
// three beside the build before fingerprints, means of the medians: ≈2.2 ms a
// small test into 100 tests against ≈1.9 ms, ≈2.2 ms into 100,000 against
// ≈2.1 ms, ≈2.1 ms a copy of 10 against ≈1.9 ms, ≈6.2 ms a copy of 1,000
// against ≈1.9 ms, and ≈2.3 ms a real-size test against ≈2.0 ms. Reading and
// hashing the 1 MB file costs ≈0.2 ms; compiling each statement once a
// connection, not once a use, gives back most of the rest: under callgrind a
// real-size registration runs 2.23 million instructions against 2.14 million
// (4.25 million while every use compiled its statement).
#include <benchmark/benchmark.h>

#include <cstdio>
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

// The date of the small test numbered `n`: each number another download.
std::string DateOf(int n)
{
    char date[32];
    std::snprintf(date, sizeof date, "05-03-07 %02d:%02d:%02d", 10 + n / 3600 % 10, n / 60 % 60, n % 60);
    return date;
}

// A program folder with a test database of `existing` tests and `count`
// small test files in DATA that the database does not know yet: each another
// download, or, with `copies`, hard links of one.
struct Folder {
    Folder(int existing, int count, bool copies) : existing(existing), home("pelmora-bench-register-")
    {
        fs::create_directories(home.Path() / "DATA");
        home.AddExistingTests(existing);
        drktest::Test600 test = drktest::GoodTest();
        test.testName = "Bench session";
        const fs::path first = home.Path() / "DATA" / "new0.drk";
        for (int n = 0; n < count; ++n) {
            const fs::path file = home.Path() / "DATA" / ("new" + std::to_string(n) + ".drk");
            if (copies && n > 0) {
                fs::create_hard_link(first, file);
                continue;
            }
            test.date = DateOf(n);
            drktest::WriteFile(file, test.Build());
        }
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

void RegisterFolder(benchmark::State& state, int existing, int count, bool copies)
{
    std::unique_ptr<Folder> folder;
    try {
        folder = std::make_unique<Folder>(existing, count, copies);
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    RegisterEach(state, *folder, "new", count);
}

void BM_RegisterTests(benchmark::State& state)
{
    RegisterFolder(state, static_cast<int>(state.range(0)), kNewTests, false);
}
BENCHMARK(BM_RegisterTests)->ArgName("existing")->Arg(100)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Copies of one download: each registration finds the rows of that
// recording and sees that the file of each is still there.
void BM_RegisterCopiesOfOneTest(benchmark::State& state)
{
    RegisterFolder(state, 100, static_cast<int>(state.range(0)), true);
}
BENCHMARK(BM_RegisterCopiesOfOneTest)->ArgName("copies")->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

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
