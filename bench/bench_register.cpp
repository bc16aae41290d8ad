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
#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "_common_code/database_prove/qelgestionedbprovepelmora.h"
#include "_common_code/gestione_drk/downloadedtests.h"
#include "analysis/core/testfilecommands.h"
#include "platform/notifier.h"
#include "platform/program_folder.h"
#include "tests/_common_code/gestione_drk/drk_file_builder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kNewTests = 1000;

// A program folder with a test database of `existing` tests and kNewTests
// test files in DATA that the database does not know yet.
struct Folder {
    explicit Folder(int existing) : existing(existing)
    {
        std::random_device rd;
        folder = fs::temp_directory_path() / ("pelmora-bench-register-" + std::to_string(rd()));
        fs::create_directories(folder / "DATABASE");
        fs::create_directories(folder / "DATA");
        pelmora::SetProgramFolderOverride(folder);
        std::string error;
        if (!db.OpenTestDB((folder / "DATABASE").string(), error))
            throw std::runtime_error(error);
        Fill();
        drktest::Test600 test = drktest::GoodTest();
        test.testName = "Bench session";
        const fs::path first = folder / "DATA" / "new0.drk";
        drktest::WriteFile(first, test.Build());
        for (int n = 1; n < kNewTests; ++n)
            fs::create_hard_link(first, folder / "DATA" / ("new" + std::to_string(n) + ".drk"));
        dataFolder = (folder / "DATA").string() + "/";
    }
    ~Folder()
    {
        db.CloseTestDB();
        pelmora::SetProgramFolderOverride({});
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    // The existing tests, written straight into the table in one transaction.
    void Fill()
    {
        sqlite3* raw = nullptr;
        sqlite3_open((folder / "DATABASE" / "DrkTest_DB_200run.db").c_str(), &raw);
        sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(raw,
                           "INSERT INTO TAB_PROVE (CODICE_PROVA, NOME_PROVA, NOME_FILE, PATH_FILE, CODICE_CAMPIONATO,"
                           " CODICE_PISTA, CODICE_PILOTA, CODICE_VEICOLO) VALUES (?, ?, ?,"
                           " '/home/racer/DragPelmora/DATA/', 0, 0, 0, 0)",
                           -1, &insert, nullptr);
        for (int t = 1; t <= existing; ++t) {
            const std::string name = "Test " + std::to_string(t);
            const std::string file = "test" + std::to_string(t) + ".drk";
            sqlite3_bind_int(insert, 1, t);
            sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, file.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(raw);
    }

    // Takes back the rows an iteration added.
    void RemoveAdded()
    {
        db.ExecuteSQL("DELETE FROM TAB_PROVE WHERE CODICE_PROVA > ?", {static_cast<long long>(existing)});
    }

    int existing;
    fs::path folder;
    std::string dataFolder;
    CQELGestioneDBProvePelmora db;
};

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
    const pelmora::TestTables tables = CTestFileCommands::Tables(folder->db);
    pelmora::MessageCapture quiet;
    int added = 0;
    for (auto _ : state) {
        for (int n = 0; n < kNewTests; ++n)
            added += pelmora::RegisterTestFile(folder->dataFolder, "new" + std::to_string(n) + ".drk", tables, 0) ==
                     pelmora::Registration::Added;
        state.PauseTiming();
        folder->RemoveAdded();
        state.ResumeTiming();
    }
    if (added != kNewTests * static_cast<int>(state.iterations()))
        state.SkipWithError("not every test was registered");
    state.SetItemsProcessed(state.iterations() * kNewTests);
    state.counters["per_test"] = benchmark::Counter(static_cast<double>(state.iterations()) * kNewTests,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RegisterTests)->ArgName("existing")->Arg(100)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
