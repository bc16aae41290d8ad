// The analysis program's reading of a hand-over list of 100,000 entries, as a
// download program left running for a season might leave it: count, every
// entry, and the list deleted afterwards.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "_common_code/database_prove/filehandoverlist.h"
#include "platform/program_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr int kEntries = 100000;

void WriteList(const fs::path& file)
{
    std::ofstream out(file, std::ios::binary);
    out << "[GENERAL]\r\nNFILES=" << kEntries << "\r\n";
    for (int n = 1; n <= kEntries; ++n) {
        const std::string key = CFileHandOverList::EntryKey("", n);  // "_0001"
        out << "PATH" << key << "=/home/racer/DragPelmora/DATA/\r\nNAME" << key << "=test" << n << ".drk\r\n";
    }
}

void BM_ReadHandOverList(benchmark::State& state)
{
    const fs::path folder = fs::temp_directory_path() / ("pelmora_bench_handover_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    pelmora::SetProgramFolderOverride(folder);
    std::size_t characters = 0;
    for (auto _ : state) {
        state.PauseTiming();
        WriteList(folder / CFileHandOverList::kOpenListName);
        state.ResumeTiming();
        CFileHandOverList list;
        const int count = list.GetOpenCount();
        for (int n = 1; n <= count; ++n) {
            std::string path;
            if (list.GetOpenEntry(n, path)) characters += path.size();
        }
        list.DeleteOpenList();
        if (count != kEntries) state.SkipWithError("the list was not read whole");
    }
    benchmark::DoNotOptimize(characters);
    state.SetItemsProcessed(state.iterations() * kEntries);
    pelmora::SetProgramFolderOverride({});
    std::error_code ec;
    fs::remove_all(folder, ec);
}
BENCHMARK(BM_ReadHandOverList)->Unit(benchmark::kMillisecond);

}  // namespace
