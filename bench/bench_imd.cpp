// The conversion of a full logger image into a test file: a 192 KB memory
// whose record area is filled by ten tests of 3000 samples (four channels
// each), as a logger hands it over when its memory is full.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "download/logger/gestioneimd.h"
#include "platform/notifier.h"
#include "tests/download/logger/imd_fixture.h"

namespace fs = std::filesystem;
using namespace qeldownload;

namespace {

constexpr int kTests = 10;
constexpr std::size_t kSamplesPerTest = 3000;

void BM_ImageToTestFile(benchmark::State& state)
{
    pelmora::SetMessageHandler([](const pelmora::Message&) { return 1; });
    const fs::path folder = fs::temp_directory_path() / ("pelmora_bench_imd_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path imd = folder / "full.imd";
    const fs::path drk = folder / "full.drk";

    testing::LoggerMemory memory;
    std::vector<testing::LoggedTest> tests;
    for (int i = 0; i < kTests; ++i) {
        testing::LoggedTest t;
        t.run = static_cast<std::uint8_t>(i + 1);
        t.test = 1;
        t.samples = testing::RampSamples(kSamplesPerTest, static_cast<std::uint16_t>(i * 100));
        tests.push_back(std::move(t));
    }
    testing::WriteTests(memory.area, memory.directory, tests);
    testing::WriteBytes(imd, testing::ImdFile(memory, 33));

    tagTEST_INFO info{};
    std::strcpy(info.parGar.testName, "Full memory");
    CGestioneIMD converter;
    for (auto _ : state) {
        if (converter.CreateDRK(imd.string(), drk.string(), info) != 1) {
            state.SkipWithError(("conversion failed, step " + std::to_string(converter.LastStepCode())).c_str());
            break;
        }
    }
    state.SetLabel(std::to_string(fs::exists(drk) ? fs::file_size(drk) / 1024 : 0) + " KB test file");
    std::error_code ec;
    fs::remove_all(folder, ec);
}
BENCHMARK(BM_ImageToTestFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
