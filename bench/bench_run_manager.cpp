// Filling the run manager's test and run grid from the test database:
// 10,000 tests of 5 runs each, every test passing the selection ("Show
// all"), the runs already registered so no test file is opened. Measured:
// the rows as read from the database, and the whole fill of the grid
// widget (rows, nodes, expansion, column widths).
// Release, this machine (8 cores, shared): whole fill ≈ 130 ms, listing
// ≈ 55-80 ms (was ≈ 950 ms while the column widths shaped every one of the
// 60,000 cells, then ≈ 190-250 ms and ≈ 90-125 ms while the runs were read into
// full run records, sorted as such and copied, and every cell text was copied
// twice on its way into the grid). The figures swing with glibc's heap
// trimming: an iteration that frees tens of MB at the top of the heap has
// them returned to the system and faulted in again by the next one, and
// which iterations do so depends on what ran before in the process. Run one
// benchmark at a time (--benchmark_filter) or fix the thresholds
// (GLIBC_TUNABLES=glibc.malloc.trim_threshold=268435456:glibc.malloc.mmap_threshold=33554432)
// to compare two builds.
#include <sqlite3.h>

#include <QApplication>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "bench/bench_qt_app.h"
#include "_common_code/database_prove/qelgestionedbprovepelmora.h"
#include "analysis/core/dbselection.h"
#include "analysis/core/pelmoraappcontext.h"
#include "analysis/core/pelmoradoc.h"
#include "analysis/core/pelmorasettings.h"
#include "analysis/core/testrunlisting.h"
#include "analysis/run_manager/xsupergridctrlproverun.h"
#include "platform/program_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTests = 10000;
constexpr int kRunsPerTest = 5;

QApplication& App()
{
    return bench::QtApplication<QApplication>("bench_run_manager");
}

// A program folder with a test database of kTests tests, made once.
struct Database {
    Database()
    {
        std::random_device rd;
        folder = fs::temp_directory_path() / ("pelmora-bench-" + std::to_string(rd()));
        fs::create_directories(folder / "DATABASE");
        pelmora::SetProgramFolderOverride(folder);
        std::string error;
        db.OpenTestDB((folder / "DATABASE").string(), error);
        sqlite3* raw = nullptr;
        sqlite3_open((folder / "DATABASE" / "DrkTest_DB_200run.db").c_str(), &raw);
        sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* test = nullptr;
        sqlite3_prepare_v2(raw,
                           "INSERT INTO TAB_PROVE (CODICE_PROVA, NOME_PROVA, NOME_FILE, PATH_FILE, CODICE_CAMPIONATO,"
                           " CODICE_PISTA, DATAORA_PROVA) VALUES (?, ?, ?, '/home/user/DragPelmora/DATA/', 1, 1, 0)",
                           -1, &test, nullptr);
        sqlite3_stmt* run = nullptr;
        sqlite3_prepare_v2(raw,
                           "INSERT INTO TAB_RUN (CODICE_RUN, CODICE_PROVA, NUMERO_RUN, NOME_RUN, NOTE_RUN, DATE_TIME,"
                           " TIMENEW_REACTION, TIMENEW_0660) VALUES (?, ?, ?, ?, 'Insert here your run comments.',"
                           " 1779000000, 4123, 61234)",
                           -1, &run, nullptr);
        for (int t = 1; t <= kTests; ++t) {
            const std::string name = "Test " + std::to_string(t);
            const std::string file = "test" + std::to_string(t) + ".drk";
            sqlite3_bind_int(test, 1, t);
            sqlite3_bind_text(test, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(test, 3, file.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(test);
            sqlite3_reset(test);
            for (int r = 1; r <= kRunsPerTest; ++r) {
                const std::string runName = "Run " + std::to_string(r);
                sqlite3_bind_int(run, 1, t * kRunsPerTest + r);
                sqlite3_bind_int(run, 2, t);
                sqlite3_bind_int(run, 3, r);
                sqlite3_bind_text(run, 4, runName.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_step(run);
                sqlite3_reset(run);
            }
        }
        sqlite3_finalize(test);
        sqlite3_finalize(run);
        sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(raw);
        SetPelmoraAppContext({&db, nullptr, &settings, nullptr});
        CDBSelection::SetStyle(0);
        CDBSelection::SetChampionship(-2);
        CDBSelection::SetTrack(-2);
    }
    ~Database()
    {
        CDBSelection::Release();
        SetPelmoraAppContext({});
        db.CloseTestDB();
        pelmora::SetProgramFolderOverride({});
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    fs::path folder;
    CQELGestioneDBProvePelmora db;
    CPelmoraSettings settings;
};

Database& Shared()
{
    static Database database;
    return database;
}

void BM_ListTestsAndRuns(benchmark::State& state)
{
    Database& d = Shared();
    CPelmoraDoc document;
    for (auto _ : state) {
        auto tests = CTestRunListing::Build(d.db, &document, nullptr, 0);
        benchmark::DoNotOptimize(tests.size());
    }
}

void BM_FillRunManagerGrid(benchmark::State& state)
{
    App();
    Database& d = Shared();
    CPelmoraDoc document;
    CXSuperGridCtrlProveRun grid;
    grid.OnCreate();
    for (auto _ : state) {
        grid.Fill(&d.db, &document);
        benchmark::DoNotOptimize(grid.GetItemCount());
    }
    state.counters["rows"] = grid.GetItemCount();
}

}  // namespace

BENCHMARK(BM_ListTestsAndRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillRunManagerGrid)->Unit(benchmark::kMillisecond);
