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
#include <QApplication>

#include <benchmark/benchmark.h>

#include <exception>
#include <memory>
#include <string>

#include "bench/bench_qt_app.h"
#include "bench/bench_test_database.h"
#include "analysis/core/dbselection.h"
#include "analysis/core/pelmoraappcontext.h"
#include "analysis/core/pelmoradoc.h"
#include "analysis/core/pelmorasettings.h"
#include "analysis/core/testrunlisting.h"
#include "analysis/run_manager/xsupergridctrlproverun.h"

namespace {

constexpr int kTests = 10000;
constexpr int kRunsPerTest = 5;

QApplication& App()
{
    return bench::QtApplication<QApplication>("bench_run_manager");
}

// A program folder with a test database of kTests tests, made once.
struct Database {
    Database() : home("pelmora-bench-")
    {
        home.Fill([](pelmora::SqliteDatabase& db) {
            for (int t = 1; t <= kTests; ++t) {
                db.ExecuteSQL("INSERT INTO TAB_PROVE (CODICE_PROVA, NOME_PROVA, NOME_FILE, PATH_FILE, CODICE_CAMPIONATO,"
                              " CODICE_PISTA, DATAORA_PROVA) VALUES (?, ?, ?, '/home/user/DragPelmora/DATA/', 1, 1, 0)",
                              {static_cast<long long>(t), "Test " + std::to_string(t),
                               "test" + std::to_string(t) + ".drk"});
                for (int r = 1; r <= kRunsPerTest; ++r)
                    db.ExecuteSQL("INSERT INTO TAB_RUN (CODICE_RUN, CODICE_PROVA, NUMERO_RUN, NOME_RUN, NOTE_RUN, DATE_TIME,"
                                  " TIMENEW_REACTION, TIMENEW_0660) VALUES (?, ?, ?, ?, 'Insert here your run comments.',"
                                  " 1779000000, 4123, 61234)",
                                  {static_cast<long long>(t * kRunsPerTest + r), static_cast<long long>(t),
                                   static_cast<long long>(r), "Run " + std::to_string(r)});
            }
        });
        SetPelmoraAppContext({&home.db, nullptr, &settings, nullptr});
        CDBSelection::SetStyle(0);
        CDBSelection::SetChampionship(-2);
        CDBSelection::SetTrack(-2);
    }
    ~Database()
    {
        CDBSelection::Release();
        SetPelmoraAppContext({});
    }
    bench::TestDatabaseFolder home;
    CPelmoraSettings settings;
};

// The database, made once; null, with the benchmark skipped saying why, when
// it could not be made.
Database* Shared(benchmark::State& state)
{
    static std::string failure;
    static const std::unique_ptr<Database> database = []() -> std::unique_ptr<Database> {
        try {
            return std::make_unique<Database>();
        } catch (const std::exception& e) {
            failure = e.what();
            return nullptr;
        }
    }();
    if (!database)
        state.SkipWithError(failure.c_str());
    return database.get();
}

void BM_ListTestsAndRuns(benchmark::State& state)
{
    Database* d = Shared(state);
    if (!d)
        return;
    CPelmoraDoc document;
    for (auto _ : state) {
        auto tests = CTestRunListing::Build(d->home.db, &document, nullptr, 0);
        benchmark::DoNotOptimize(tests.size());
    }
}

void BM_FillRunManagerGrid(benchmark::State& state)
{
    App();
    Database* d = Shared(state);
    if (!d)
        return;
    CPelmoraDoc document;
    CXSuperGridCtrlProveRun grid;
    grid.OnCreate();
    for (auto _ : state) {
        grid.Fill(&d->home.db, &document);
        benchmark::DoNotOptimize(grid.GetItemCount());
    }
    state.counters["rows"] = grid.GetItemCount();
}

}  // namespace

BENCHMARK(BM_ListTestsAndRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillRunManagerGrid)->Unit(benchmark::kMillisecond);
