// The analysis program's reading of a hand-over list of 100,000 entries, as a
// download program left running for a season might leave it: count, every
// entry, and the list deleted afterwards; and the run manager's whole pass
// over such a list when none of its files is there any more (moved or
// deleted since), each entry looked up where it leads and named in the one
// message, with entries naming their folder in full or relative to DATA.
// RelWithDebInfo, this machine (8 cores, shared, load ≈11-13), three rounds
// side by side: ≈1.6-1.9 s with full folders and ≈0.8-1.1 s relative to DATA
// (was ≈5.4-7.1 s and ≈6.5-9.5 s while every entry's whole path was followed
// link by link, and ≈2.0-2.7 s and ≈2.4-2.9 s before entries went by where
// their files lie).
// OpenHandedOverFiles of real size hands over 20 new test files of a real
// size (1 MB logged at 100 Hz, each another download) into a database of 100
// tests: each registered, the first four loaded. RelWithDebInfo, this
// machine (load ≈16-20), three rounds beside the build before fingerprints:
// ≈27-31 ms a test against ≈25-28 ms.
#include <benchmark/benchmark.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "_common_code/database_prove/filehandoverlist.h"
#include "analysis/core/pelmoradoc.h"
#include "analysis/core/testfilecommands.h"
#include "bench/bench_real_size_test.h"
#include "bench/bench_test_database.h"
#include "platform/notifier.h"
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

// No command of the pass asks the user anything.
class NoUser : public ITestFileUi {
public:
    std::vector<std::string> ChooseImportFiles(const std::string&) override { return {}; }
    std::optional<std::string> ChooseExportPath(const std::string&) override { return std::nullopt; }
    bool RunProperties(const PARGAR&, const PARGAR2&, const TestValueCodes*, TestPropertiesResult&) override { return false; }
};

// Entries naming test files that are not in DATA: by their full folder
// (range 0) or by a folder relative to DATA (range 1).
void WriteMissingFilesList(const fs::path& file, const std::string& folder)
{
    std::ofstream out(file, std::ios::binary);
    out << "[GENERAL]\r\nNFILES=" << kEntries << "\r\n";
    for (int n = 1; n <= kEntries; ++n) {
        const std::string key = CFileHandOverList::EntryKey("", n);
        out << "PATH" << key << "=" << folder << "\r\nNAME" << key << "=gone" << n << ".drk\r\n";
    }
}

void BM_OpenHandedOverMissingFiles(benchmark::State& state)
{
    const bool relative = state.range(0) == 1;
    std::unique_ptr<bench::TestDatabaseFolder> home;
    try {
        home = std::make_unique<bench::TestDatabaseFolder>("pelmora-bench-handover-open-");
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    fs::create_directories(home->Path() / "DATA" / "Season");
    const std::string folder = relative ? "Season/" : (home->Path() / "DATA" / "Season").string() + "/";
    NoUser user;
    CPelmoraDoc document;
    bool named = true;
    for (auto _ : state) {
        state.PauseTiming();
        WriteMissingFilesList(home->Path() / CFileHandOverList::kOpenListName, folder);
        pelmora::MessageCapture told;
        state.ResumeTiming();
        CTestFileCommands(home->db, user, nullptr, &document).OpenHandedOverFiles(document);
        state.PauseTiming();
        // One message naming the entries.
        named = named && told.Messages().size() == 1 &&
                told.Messages().front().text.find("... and " + std::to_string(kEntries - 10) + " more") != std::string::npos;
        state.ResumeTiming();
    }
    if (!named)
        state.SkipWithError("the entries were not named in one message");
    state.SetItemsProcessed(state.iterations() * kEntries);
    state.SetLabel(relative ? "folder relative to DATA" : "full folder");
}
BENCHMARK(BM_OpenHandedOverMissingFiles)->ArgName("relative")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kRealSizeEntries = 20;
constexpr int kExistingTests = 100;

void BM_OpenHandedOverRealSizeFiles(benchmark::State& state)
{
    std::unique_ptr<bench::TestDatabaseFolder> home;
    try {
        home = std::make_unique<bench::TestDatabaseFolder>("pelmora-bench-handover-real-");
        home->Fill([&](pelmora::SqliteDatabase& db) {
            for (int t = 1; t <= kExistingTests; ++t)
                db.ExecuteSQL("INSERT INTO TAB_PROVE (CODICE_PROVA, NOME_PROVA, NOME_FILE, PATH_FILE, CODICE_CAMPIONATO,"
                              " CODICE_PISTA, CODICE_PILOTA, CODICE_VEICOLO) VALUES (?, ?, ?,"
                              " '/home/racer/DragPelmora/DATA/', 0, 0, 0, 0)",
                              {static_cast<long long>(t), "Test " + std::to_string(t),
                               "test" + std::to_string(t) + ".drk"});
        });
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    const fs::path season = home->Path() / "DATA" / "Season";
    fs::create_directories(season);
    for (int n = 0; n < kRealSizeEntries; ++n)
        drktest::WriteFile(season / ("heat" + std::to_string(n) + ".drk"), bench::RealSizeTest(n).Build());
    NoUser user;
    long long rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            std::ofstream out(home->Path() / CFileHandOverList::kOpenListName, std::ios::binary);
            out << "[GENERAL]\r\nNFILES=" << kRealSizeEntries << "\r\n";
            for (int n = 1; n <= kRealSizeEntries; ++n) {
                const std::string key = CFileHandOverList::EntryKey("", n);
                out << "PATH" << key << "=" << season.string() << "/\r\nNAME" << key << "=heat" << (n - 1)
                    << ".drk\r\n";
            }
        }
        home->db.ExecuteSQL("DELETE FROM TAB_PROVE WHERE CODICE_PROVA > ?", {static_cast<long long>(kExistingTests)});
        auto document = std::make_unique<CPelmoraDoc>();
        pelmora::MessageCapture told;
        state.ResumeTiming();
        CTestFileCommands(home->db, user, nullptr, document.get()).OpenHandedOverFiles(*document);
        state.PauseTiming();
        rows += pelmora::SqlValueToInteger(
            home->db.Query("SELECT COUNT(*) FROM TAB_PROVE WHERE CODICE_PROVA > ?",
                           {static_cast<long long>(kExistingTests)}).front().at(0));
        document.reset();
        state.ResumeTiming();
    }
    if (rows != kRealSizeEntries * static_cast<long long>(state.iterations()))
        state.SkipWithError("not every handed-over test was registered");
    state.SetItemsProcessed(state.iterations() * kRealSizeEntries);
    state.counters["per_test"] = benchmark::Counter(static_cast<double>(state.iterations()) * kRealSizeEntries,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OpenHandedOverRealSizeFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
