// The open of a long test of every file version, with the configuration
// database: 8 channels at 100 Hz for ten minutes (versions 600, 451/450/400
// and the float versions 320/200/100), two channels at 500 Hz for five minutes
// (550 and 500, whose layout holds two; 500 decodes its raw logger image).
// Versions before 451 are converted on disk at their first open, so every
// iteration opens a fresh copy of the built file (the copy is not timed).
// A second case opens float versions whose eight channels are sensors shown
// to their decimals (speeds, temperatures, pressures, a voltage and a rotation
// rate) instead of engine speeds, each holding the values of its raw samples
// as the program that wrote it converted them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

#include "_common_code/database_prove/qelfwgestionedbconf.h"
#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "_common_code/gestione_sensorinew/qelgestionesensorinew_types.h"
#include "platform/notifier.h"
#include "platform/program_folder.h"
#include "tests/_common_code/gestione_drk/drk_file_builder.h"
#include "tests/_common_code/gestione_drk/drk_old_file_builder.h"

namespace fs = std::filesystem;
using namespace drktest;

namespace {

const unsigned char kImperial[3] = {1, 1, 1};
constexpr std::uint32_t kLongMs = 600000;          // ten minutes
constexpr std::int16_t kRate100Hz = 5;
constexpr std::uint32_t kSamples100Hz = kLongMs / 10;
constexpr std::uint32_t kSamples500Hz = 150000;    // five minutes at 500 Hz
const char* const kNames[8] = {"rpm", "shaft", "T1", "T2", "TPS", "OIL", "VOLT", "LAMBDA"};

std::vector<Channel> EightChannels()
{
    std::vector<Channel> channels;
    for (int c = 0; c < 8; ++c) {
        Channel ch;
        ch.name = kNames[c];
        ch.rateCode = kRate100Hz;
        ch.count = kSamples100Hz;
        ch.raw = RampSamples(kSamples100Hz, static_cast<std::uint16_t>(1000 * c), 1);
        channels.push_back(std::move(ch));
    }
    return channels;
}

// Ten laps of one minute.
std::vector<Lap> Laps()
{
    std::vector<Lap> laps;
    for (int i = 0; i < 10; ++i)
        laps.push_back({kLongMs / 10, static_cast<std::int16_t>(i + 1), static_cast<std::uint16_t>(i + 1), 1, 0});
    return laps;
}

Bytes Build(int version)
{
    if (version == 600) {
        Test600 t;
        t.channels = EightChannels();
        t.laps = Laps();
        for (std::uint16_t r = 1; r <= 10; ++r) t.runs.push_back({r, 1100, 11000});
        return t.Build();
    }
    if (version == 400 || version == 450 || version == 451) {
        Test400 t;
        t.version = static_cast<std::uint16_t>(version);
        t.channels = EightChannels();
        t.laps = Laps();
        return t.Build();
    }
    if (version == 100 || version == 200 || version == 320) {
        Test100 t;
        t.version = static_cast<std::uint16_t>(version);
        t.durationMs = kLongMs;
        for (int c = 0; c < 8; ++c) {
            OldChannel100 ch;
            ch.name = kNames[c];
            ch.oldRateCode = kRate100Hz - 1;
            ch.samples.resize(kSamples100Hz);
            for (std::uint32_t i = 0; i < kSamples100Hz; ++i) ch.samples[i] = static_cast<float>(c * 1000 + i % 4000);
            t.channels.push_back(std::move(ch));
        }
        t.laps = Laps();
        return t.Build();
    }
    // 500 and 550: two channels at 500 Hz.
    Test500 t;
    t.version = static_cast<std::uint16_t>(version);
    const std::uint32_t lapMs = 2 * kSamples500Hz;
    Channel engine, shaft;
    engine.name = "Engine";
    shaft.name = "Shaft";
    for (Channel* c : {&engine, &shaft}) {
        c->rateCode = 7;
        c->count = kSamples500Hz;
    }
    t.laps = {{lapMs, 1, 2, 1, 0}};
    t.lapSamples = {kSamples500Hz};
    if (version == 500) {
        t.image = TwoChannelImage(kSamples500Hz, lapMs).Build();
    } else {
        engine.raw = RampSamples(kSamples500Hz, 5000, 1);
        shaft.raw = RampSamples(kSamples500Hz, 7000, 1);
        t.image = Bytes(3000, 0x33);
    }
    t.channels = {engine, shaft};
    return t.Build();
}

// A float version whose channels are sensors shown to their decimals, their
// values converted from ramps of raw samples in the units the bench opens with.
constexpr int kSensorsCase = 1000;
Bytes BuildSensors(int version)
{
    static const std::int16_t kTypes[8] = {1, 45, 75, 68, 89, 84, 42, 93};
    Test100 t;
    t.version = static_cast<std::uint16_t>(version);
    t.durationMs = kLongMs;
    for (int c = 0; c < 8; ++c) {
        OldChannel100 ch;
        ch.name = kNames[c];
        ch.type = kTypes[c];
        ch.unit = "";
        ch.oldRateCode = kRate100Hz - 1;
        std::vector<std::uint16_t> raw(kSamples100Hz);
        for (std::uint32_t i = 0; i < kSamples100Hz; ++i) raw[i] = static_cast<std::uint16_t>(500 + i % 3000);
        ch.samples.resize(kSamples100Hz);
        const tagCALIBRAZIONE_SENSORE none{};
        ConvertRawToPhysical(ch.type, raw.data(), ch.samples.data(), &none, kSamples100Hz, kImperial[0], kImperial[1],
                             kImperial[2], nullptr, 1.0f, 0.0f);
        t.channels.push_back(std::move(ch));
    }
    t.laps = Laps();
    return t.Build();
}

// One program folder per process with the configuration database; the built
// files are kept there and copied before each open.
class Fixture {
public:
    Fixture()
    {
        folder_ = fs::temp_directory_path() / ("pelmora_bench_open_" + std::to_string(::getpid()));
        fs::create_directories(folder_ / "DATABASE");
        fs::create_directories(folder_ / "DATA");
        pelmora::SetProgramFolderOverride(folder_);
        pelmora::SetMessageHandler([](const pelmora::Message&) { return 1; });
        std::string error;
        ok_ = db_.OpenConfigDB((folder_ / "DATABASE").generic_string() + "/", &error) == 1;
    }
    ~Fixture()
    {
        db_.CloseConfigDB();
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    bool Ok() const { return ok_; }
    CQELFWGestioneDBConf& Db() { return db_; }
    const fs::path& Source(int version)
    {
        auto it = sources_.find(version);
        if (it != sources_.end()) return it->second;
        const fs::path path = folder_ / ("source_" + std::to_string(version) + ".drk");
        const Bytes bytes = version > kSensorsCase ? BuildSensors(version - kSensorsCase) : Build(version);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return sources_.emplace(version, path).first->second;
    }
    fs::path Work() const { return folder_ / "DATA" / "open.drk"; }

private:
    fs::path folder_;
    CQELFWGestioneDBConf db_;
    bool ok_ = false;
    std::map<int, fs::path> sources_;
};

Fixture& Shared()
{
    static Fixture f;
    return f;
}

// Opens a fresh copy of the file built for the key: a version, or the
// sensors case plus a version.
void OpenBuiltFile(benchmark::State& state, int key)
{
    Fixture& f = Shared();
    if (!f.Ok()) {
        state.SkipWithError("configuration database");
        return;
    }
    const fs::path& source = f.Source(key);
    state.SetLabel(std::to_string(fs::file_size(source) / 1024) + " KB");
    for (auto _ : state) {
        state.PauseTiming();
        fs::copy_file(source, f.Work(), fs::copy_options::overwrite_existing);
        CQELGestioneDRKdragster test;
        test.CreateSensorManager(&f.Db());
        state.ResumeTiming();
        int err = -1;
        const int opened = test.OpenDRKFile(f.Work().string().c_str(), 1, &err, kImperial);
        state.PauseTiming();
        if (opened != 1) {
            state.SkipWithError(("open failed, error " + std::to_string(err)).c_str());
            state.ResumeTiming();
            break;
        }
        std::size_t samples = 0;
        for (const auto& channel : test.m_floatSamples) samples += channel.size();
        state.counters["samples"] = static_cast<double>(samples);
        // Channels the open could not keep in their sensor's type.
        int linear = 0;
        for (const DESCMISURE& d : test.m_descMisure) linear += d.sensorType == 70 ? 1 : 0;
        state.counters["linear"] = linear;
        state.ResumeTiming();
    }
}
void BM_OpenTestFile(benchmark::State& state) { OpenBuiltFile(state, static_cast<int>(state.range(0))); }
void BM_OpenOldTestOfSensors(benchmark::State& state)
{
    OpenBuiltFile(state, kSensorsCase + static_cast<int>(state.range(0)));
}

BENCHMARK(BM_OpenTestFile)
    ->ArgName("version")
    ->Arg(600)->Arg(550)->Arg(500)->Arg(451)->Arg(450)->Arg(400)->Arg(320)->Arg(200)->Arg(100)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenOldTestOfSensors)
    ->ArgName("version")
    ->Arg(320)->Arg(200)->Arg(100)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
