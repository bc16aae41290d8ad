// A downloaded test from the file on disk to the calibrated distance and back:
// a version-600 file built byte by byte, opened with the configuration
// database, processed for drag racing, saved and opened again.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "_common_code/database_prove/qelfwgestionedbconf.h"
#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "drk_file_builder.h"
#include "platform/notifier.h"
#include "platform/program_folder.h"
#include "platform/text_codec.h"
#include "tests/_common_code/database_prove/config_program_folder.h"

namespace fs = std::filesystem;
using namespace drktest;

namespace {

const unsigned char kAllImperial[3] = {1, 1, 1};
constexpr std::int16_t kRate100Hz = 5;
constexpr std::uint32_t kLapMs = 12000;
constexpr std::uint32_t kSamplesPerLap = kLapMs / 10;
constexpr float kNoRatio = -666.0f;   // calibration marker: the ratio fields are in use
constexpr std::int32_t kDrive = 18, kDriven = 80;
constexpr float kWheelMm = 1524.0f;
const double kMphPerShaftRpm = kDrive * static_cast<double>(kWheelMm) * 2.2369363 / (60000.0 * kDriven);

// One run: the car leaves `launchMs` after its lap starts and follows
// v(t) = top (1 - exp(-t / tau)) mph, whose distance is known in closed form.
struct RunShape {
    std::uint32_t launchMs;
    double top;
    double tau;

    double Mph(double msFromLapStart) const
    {
        const double t = (msFromLapStart - launchMs) / 1000.0;
        return t <= 0.0 ? 0.0 : top * (1.0 - std::exp(-t / tau));
    }
    double Feet(double seconds) const { return top * 1.4666667 * (seconds - tau * (1.0 - std::exp(-seconds / tau))); }
    // Time slip: ms from the launch at which the car passes `feet`.
    std::int32_t SplitMs(double feet) const
    {
        double lo = 0.0, hi = 30.0;
        for (int i = 0; i < 100; ++i) {
            const double mid = (lo + hi) / 2.0;
            (Feet(mid) < feet ? lo : hi) = mid;
        }
        return static_cast<std::int32_t>(std::lround(lo * 1000.0));
    }
};

const RunShape kRuns[2] = {{2000, 150.0, 3.0}, {1500, 145.0, 3.2}};

void PutSample(Bytes& raw, std::uint32_t i, std::int32_t value)
{
    const auto v = static_cast<std::uint16_t>(value);
    raw[2 * i] = static_cast<std::uint8_t>(v);
    raw[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
}

// The channels as the download program writes them: engine speed, exhaust
// temperature, driveshaft revolutions and cylinder-head temperature, 100 Hz.
Test600 DownloadedTest()
{
    Test600 t;
    t.fileName = "downloaded.drk";
    const std::uint32_t samples = 2 * kSamplesPerLap;
    Channel rpm, egt, shaft, cht;
    rpm.name = "RPM";
    rpm.type = 0;
    rpm.kind = 4;
    rpm.calibration = {1.0f, 0.0f, kNoRatio, 0.0f, 0.0f};   // two pulses per turn: raw x 2
    egt.name = "TEMP1";
    egt.type = 91;
    egt.kind = 1;
    egt.unit = "\xB0" "C\t1000";
    shaft.name = "SHAFT";
    shaft.type = 77;
    shaft.kind = 7;
    shaft.calibration = {0.0f, 2.0f, kNoRatio, 0.0f, 1.0f};  // raw x 2 / 1
    cht = egt;
    cht.name = "TEMP2";
    for (Channel* c : {&rpm, &egt, &shaft, &cht}) {
        c->rateCode = kRate100Hz;
        c->count = samples;
        c->raw.assign(2 * samples, 0);
    }
    for (std::uint32_t i = 0; i < samples; ++i) {
        const RunShape& run = kRuns[i / kSamplesPerLap];
        const double ms = 10.0 * (i % kSamplesPerLap);
        const bool moving = ms > run.launchMs;
        PutSample(rpm.raw, i, moving ? 3500 : 1500);
        PutSample(egt.raw, i, 350 + static_cast<std::int32_t>(i % 200));
        PutSample(shaft.raw, i, static_cast<std::int32_t>(std::lround(run.Mph(ms) / kMphPerShaftRpm / 2.0)));
        PutSample(cht.raw, i, 110);
    }
    t.channels = {rpm, egt, shaft, cht};
    t.laps = {{kLapMs, 1, 1, 1, 1}, {kLapMs, 1, 2, 1, 0}};
    for (std::uint16_t r = 0; r < 2; ++r) {
        Run run;
        run.number = static_cast<std::uint16_t>(r + 1);
        run.drive = kDrive;
        run.driven = kDriven;
        run.wheelCirc = kWheelMm;
        run.time0060 = kRuns[r].SplitMs(60);
        run.time0330 = kRuns[r].SplitMs(330);
        run.time0660 = kRuns[r].SplitMs(660);
        run.time1000 = kRuns[r].SplitMs(1000);
        run.time1320 = kRuns[r].SplitMs(1320);
        t.runs.push_back(run);
    }
    return t;
}

// Physical value of a raw sample of each channel with the unit flags all 1.
float Expected(int channel, std::uint16_t raw)
{
    const auto s = static_cast<std::int16_t>(raw);
    switch (channel) {
    case 0: return static_cast<float>(raw) * 2.0f;           // rpm
    case 2: return static_cast<float>(s) * 2.0f;             // rpm of the driveshaft
    default: return static_cast<float>(s) * 1.8f + 32.0f;    // degrees Fahrenheit
    }
}

std::string Name(const CQELGestioneTestDRK& test, int channel)
{
    return pelmora::FieldToString(test.m_descMisure[static_cast<std::size_t>(channel)].name);
}

class DrkEndToEnd : public ConfiguredProgramFolder {
protected:
    void SetUp() override
    {
        ConfiguredProgramFolder::SetUp();
        fs::create_directories(folder_ / "DATA");
        path_ = folder_ / "DATA" / "downloaded.drk";
    }
    void Open(CQELGestioneDRKdragster& test)
    {
        test.CreateSensorManager(&db_);
        int err = -1;
        ASSERT_EQ(test.OpenDRKFile(path_.string().c_str(), 1, &err, kAllImperial), 1) << "err " << err;
        ASSERT_EQ(err, 0);
    }
    // The distance at each split time of each run's time slip.
    void ExpectCalibratedDistance(const CQELGestioneDRKdragster& test)
    {
        for (int run = 0; run < 2; ++run) {
            const RUNINFO& r = test.m_runInfo[static_cast<std::size_t>(run)];
            EXPECT_EQ(+r.RUN_START, static_cast<std::int32_t>(kRuns[run].launchMs)) << "run " << run;
            for (int feet : {60, 330, 660, 1000, 1320}) {
                const std::int32_t split = CQELGestioneDRKdragster::SplitTime(r, feet);
                ASSERT_GT(split, 0);
                const float d = test.GetDistanceAt(run, static_cast<std::uint32_t>(r.RUN_START + split));
                EXPECT_GE(d, static_cast<float>(feet)) << "run " << run << " at " << feet << " ft";
                EXPECT_LE(d, static_cast<float>(feet) + 0.01f) << "run " << run << " at " << feet << " ft";
            }
        }
    }
    fs::path path_;
};

TEST_F(DrkEndToEnd, DownloadedTestIsOpenedProcessedSavedAndReopened)
{
    const Test600 file = DownloadedTest();
    WriteFile(path_, file.Build());

    CQELGestioneDRKdragster test;
    Open(test);
    ASSERT_EQ(test.IsLoaded(), 1);
    ASSERT_EQ(+test.m_descProva.channelCount, 4);
    ASSERT_EQ(test.m_runInfo.size(), 2u);

    // Every logged channel holds physical values, converted once.
    for (int c = 0; c < 4; ++c) {
        const std::vector<float>& values = test.m_floatSamples[static_cast<std::size_t>(c)];
        ASSERT_EQ(values.size(), 2u * kSamplesPerLap) << "channel " << c;
        for (std::uint32_t i = 0; i < values.size(); i += 37)
            ASSERT_FLOAT_EQ(values[i], Expected(c, Get16(file.channels[static_cast<std::size_t>(c)].raw, 2 * i)))
                << "channel " << c << " sample " << i;
    }
    EXPECT_FLOAT_EQ(test.m_floatSamples[0][kSamplesPerLap - 1], 7000.0f);
    EXPECT_FLOAT_EQ(test.m_floatSamples[3][5], 230.0f);

    // The drag processing the document runs after the open.
    pelmora::MessageCapture messages;
    float total = 0.0f;
    ASSERT_EQ(test.RunDragProcessing(1320, &total), 1);
    EXPECT_TRUE(messages.Messages().empty());
    EXPECT_GT(total, 1320.0f);
    EXPECT_EQ(Name(test, 1), "EGT");
    EXPECT_EQ(Name(test, 3), "CHT");
    ASSERT_EQ(+test.m_descProva.channelCount, 8);
    EXPECT_EQ(Name(test, 4), "Speed");
    EXPECT_EQ(Name(test, 5), "CVT");
    EXPECT_EQ(Name(test, 6), "Drive");
    EXPECT_EQ(Name(test, 7), "Linear");
    EXPECT_EQ(+test.m_descProva.distanceChannel, 4);
    // The speed channel follows the driveshaft: mph at 100 Hz.
    const std::vector<float> speed = test.m_floatSamples[4];
    ASSERT_EQ(speed.size(), 2u * kSamplesPerLap);
    EXPECT_NEAR(speed[700], kRuns[0].Mph(7000.0), 0.05);
    EXPECT_NEAR(speed[kSamplesPerLap + 900], kRuns[1].Mph(9000.0), 0.05);
    ExpectCalibratedDistance(test);

    // Save and open again: records, samples and run values survive.
    const std::vector<std::vector<float>> logged(test.m_floatSamples.begin(), test.m_floatSamples.begin() + 4);
    const std::vector<RUNINFO> runs = test.m_runInfo;
    int err = -1;
    ASSERT_EQ(test.SaveDRKFile(&err, -1), 1) << "err " << err;
    EXPECT_EQ(test.IsModified(), 0);
    EXPECT_EQ(fs::file_size(path_), static_cast<std::uintmax_t>(test.GetExpectedFileSize()));

    CQELGestioneDRKdragster again;
    Open(again);
    ASSERT_EQ(+again.m_descProva.channelCount, 8);
    ASSERT_EQ(+again.m_descProva.loggedCount, 4);
    EXPECT_EQ(Name(again, 1), "EGT");
    EXPECT_EQ(Name(again, 3), "CHT");
    EXPECT_EQ(Name(again, 4), "Speed");
    EXPECT_EQ(Name(again, 7), "Linear");
    for (std::size_t c = 0; c < 4; ++c) EXPECT_EQ(again.m_floatSamples[c], logged[c]) << "channel " << c;
    ASSERT_EQ(again.m_runInfo.size(), 2u);
    for (std::size_t r = 0; r < 2; ++r) {
        EXPECT_EQ(std::memcmp(&again.m_runInfo[r], &runs[r], sizeof(RUNINFO)), 0) << "run " << r;
        EXPECT_EQ(+again.m_runInfo[r].TIMENEW_0660, 10 * +runs[r].TIME_0660);
    }
    ASSERT_EQ(again.RunDragProcessing(1320, &total), 1);
    EXPECT_EQ(again.m_floatSamples[4], speed);
    ExpectCalibratedDistance(again);
}

}  // namespace
