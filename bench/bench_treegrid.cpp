// Filling the test and run grid: 10,000 tests of 5 runs each, as the grid
// fills itself (each test inserted, its runs added under it, then opened at
// its row), and opening and closing every test at once.
#include "bench/bench_qt_app.h"
#include "_common_code/xsuperlistctrl/treegridmodel.h"
#include "_common_code/xsuperlistctrl/xsupergridctrl.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

constexpr int kTests = 10000;
constexpr int kRunsPerTest = 5;

// A test row carries its text and seven further cells, five empty ones and then the folder and the
// file name, so it fills the eight columns BM_FillGridWidget makes.
std::unique_ptr<CItemInfo> TestInfo(int t)
{
    auto info = std::make_unique<CItemInfo>();
    info->SetText("Test " + std::to_string(t));
    info->SetKind(21);
    info->SetId(t);
    for (int c = 0; c < 5; ++c)
        info->AddCellText("");
    info->AddCellText("/home/user/DragPelmora/DATA/");
    info->AddCellText("test" + std::to_string(t) + ".drk");
    return info;
}

// Here r counts from 0 while the name and the id count from 1. The second id stays unique over the
// whole grid because r is below kRunsPerTest: test 2 with r = 3 gives 2 * 5 + 3 = 13, and test 3
// starts at 15.
std::unique_ptr<CItemInfo> RunInfo(int t, int r)
{
    auto info = std::make_unique<CItemInfo>();
    info->SetText("Run " + std::to_string(r + 1));
    info->SetKind(23);
    info->SetId(r + 1);
    info->SetSecondId(t * kRunsPerTest + r);
    info->AddCellText("Sat 05 16 26 - 02:10 PM");
    info->AddCellText("0.4123");
    info->AddCellText("6.1234");
    info->AddCellText("Eliminator");
    info->AddCellText("Insert here your run comments.");
    return info;
}

// Adds 10,000 tests with 50,000 runs under them and leaves the tests open. The widget benchmarks
// pass their grid through this same parameter, so model and widget go through the same steps.
void FillGrid(CXSuperGridModel& grid)
{
    for (int t = kTests - 1; t >= 0; --t) {
        CTreeItem* test = grid.InsertRootItem(TestInfo(t));
        for (int r = 0; r < kRunsPerTest; ++r)
            grid.InsertItem(test, RunInfo(t, r), false);
        // The row is asked for after the test's runs are in and just before opening, since Expand
        // takes the item together with its current row.
        grid.Expand(test, grid.GetRowIndex(test));
    }
}

QApplication& App()
{
    return bench::QtApplication<QApplication>("bench_treegrid");
}

void BM_FillModel(benchmark::State& state)
{
    for (auto _ : state) {
        auto grid = std::make_unique<CXSuperGridModel>();
        FillGrid(*grid);
        benchmark::DoNotOptimize(grid->GetItemCount());
        state.PauseTiming();
        // Destroyed here, while the clock stands; left to the end of the loop body, freeing the
        // nodes would count as filling.
        grid.reset();
        state.ResumeTiming();
    }
}

void BM_FillGridWidget(benchmark::State& state)
{
    // Qt needs the application object before a widget is made.
    App();
    for (auto _ : state) {
        state.PauseTiming();
        auto grid = std::make_unique<CXSuperGridCtrl>();
        // The columns are set up before the clock starts, so the figure holds the fill of a ready
        // widget.
        for (int c = 0; c < 8; ++c)
            grid->InsertColumn(c, QStringLiteral("Column %1").arg(c));
        state.ResumeTiming();
        FillGrid(*grid);
        benchmark::DoNotOptimize(grid->GetItemCount());
        state.PauseTiming();
        grid.reset();
        state.ResumeTiming();
    }
}

void BM_ExpandAll(benchmark::State& state)
{
    CXSuperGridModel grid;
    FillGrid(grid);
    for (auto _ : state) {
        state.PauseTiming();
        // FillGrid leaves the tests open, and so does the previous iteration; without this untimed
        // collapse ExpandAll would find nothing to open.
        grid.CollapseAll();
        state.ResumeTiming();
        grid.ExpandAll();
        benchmark::DoNotOptimize(grid.GetItemCount());
    }
}

void BM_CollapseAll(benchmark::State& state)
{
    CXSuperGridModel grid;
    FillGrid(grid);
    for (auto _ : state) {
        state.PauseTiming();
        // The reverse of BM_ExpandAll: from the second iteration on the tests are closed by the
        // previous one and have to be opened again untimed.
        grid.ExpandAll();
        state.ResumeTiming();
        grid.CollapseAll();
        benchmark::DoNotOptimize(grid.GetItemCount());
    }
}

void BM_ExpandAllGridWidget(benchmark::State& state)
{
    App();
    CXSuperGridCtrl grid;
    // One column is enough here, as the timed part opens rows and adds no cells.
    grid.InsertColumn(0, QStringLiteral("Run name"));
    FillGrid(grid);
    for (auto _ : state) {
        state.PauseTiming();
        grid.CollapseAll();
        state.ResumeTiming();
        grid.ExpandAll();
        benchmark::DoNotOptimize(grid.GetItemCount());
    }
}

}  // namespace

BENCHMARK(BM_FillModel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillGridWidget)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollapseAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandAllGridWidget)->Unit(benchmark::kMillisecond);
