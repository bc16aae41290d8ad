#include "_common_code/gestione_drk/qelgestionedrkdragster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/notifier.h"
#include "platform/number_text.h"
#include "platform/program_folder.h"
#include "platform/text_codec.h"
#include "tests/_common_code/gestione_drk/known_run.h"
#include "tests/_common_code/gestione_drk/unit_flags.h"
#include "tests/platform/temp_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int16_t kRate10ms = 5;  // sample-rate code of 100 Hz

struct ChannelDef {
    const char* name;
    std::int16_t type;
    std::function<float(double)> value;  // of the time in ms from the test start
};

struct LapDef {
    std::uint32_t start;
    std::uint32_t length;
    std::uint16_t run;
};

// Fills a drag test in memory the way an open leaves it: logged channels
// at 10 ms with their samples, laps and run records.
void BuildTest(CQELGestioneDRKdragster& t, const std::vector<ChannelDef>& channels, std::uint32_t durationMs,
               const std::vector<LapDef>& laps, const std::vector<RUNINFO>& runs)
{
    const std::uint32_t samples = durationMs / 10;
    t.m_descProva.channelCount = static_cast<std::int16_t>(channels.size());
    t.m_descProva.loggedCount = static_cast<std::int16_t>(channels.size());
    t.m_descProva.mathCount = 0;
    t.m_descProva.lapCount = static_cast<std::int16_t>(laps.size());
    t.m_descProva.durationMs = durationMs;
    t.m_descProva.rawBytes = static_cast<std::uint32_t>(2 * samples * channels.size());
    t.m_descProva.floatBytes = 2 * t.m_descProva.rawBytes;
    t.m_descProva.distanceChannel = -1;
    t.m_descProva2.runCount = static_cast<std::uint16_t>(runs.size());
    t.m_unitFlags = kImperial;
    t.m_descMisure.assign(channels.size(), DESCMISURE{});
    t.m_measureState.assign(channels.size(), tagMEASURE_STATE{});
    t.m_floatSamples.assign(channels.size(), {});
    for (std::size_t c = 0; c < channels.size(); ++c) {
        DESCMISURE& d = t.m_descMisure[c];
        pelmora::CopyToField(d.name, channels[c].name);
        d.sensorType = channels[c].type;
        d.rateCode = kRate10ms;
        d.sampleCount = samples;
        d.gain = 1.0f;
        t.m_measureState[c].periodMs = 10;
        t.m_measureState[c].rateHz = 100;
        t.m_floatSamples[c].resize(samples);
        for (std::uint32_t i = 0; i < samples; ++i)
            t.m_floatSamples[c][i] = channels[c].value ? channels[c].value(10.0 * i) : 0.0f;
    }
    t.m_datiGiro.assign(laps.size(), DATIGIRO{});
    for (std::size_t l = 0; l < laps.size(); ++l) {
        t.m_datiGiro[l].startMs = laps[l].start;
        t.m_datiGiro[l].lapTimeMs = laps[l].length;
        t.m_datiGiro[l].runNumber = laps[l].run;
        t.m_datiGiro[l].lapType = 1;
        t.m_datiGiro[l].enabled = 1;
    }
    t.m_runInfo = runs;
}

RUNINFO MakeRun(std::uint16_t number, std::int32_t drive = 18, std::int32_t driven = 80, float circ = 1524.0f)
{
    RUNINFO r;
    r.NUMERO_RUN = number;
    r.DRIVE_NUMBER = drive;
    r.DRIVEN_NUMBER = driven;
    r.WHEEL_CIRC = circ;
    return r;
}

std::string Name(const CQELGestioneDRKdragster& t, int c)
{
    return pelmora::FieldToString(t.m_descMisure[static_cast<std::size_t>(c)].name);
}

class DragFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = fs::temp_directory_path() /
                 (std::string("pelmora_drag_") + info->name() + "_" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        pelmora::SetProgramFolderOverride(folder);
    }
    void TearDown() override
    {
        pelmora::SetProgramFolderOverride("");
        fs::remove_all(folder);
    }
    fs::path folder;
};

}  // namespace

// ------------------------------------------------------------------ speed

TEST_F(DragFixture, DragSpeedFromDriveshaftRevolutions)
{
    struct Case {
        std::int32_t drive, driven;
        float circ;
        double expectedMph;
    };
    const double mph6000 = 6000.0 / 60000.0 * 18 * 1524 * 2.2369363 / 80;  // about 76.70
    const Case cases[] = {
        {18, 80, 1524.0f, mph6000},
        {80, 18, 1524.0f, mph6000},  // the smaller count always multiplies
        {18, 80, 1524.9f, mph6000},  // whole millimetres only
        {0, 0, 0.0f, mph6000},       // zero gears and circumference: 18/80/1524
        {0, 80, 1524.0f, mph6000},
        {20, 80, 1600.0f, 6000.0 / 60000.0 * 20 * 1600 * 2.2369363 / 80},
    };
    EXPECT_NEAR(mph6000, 76.70, 0.005);
    for (const Case& c : cases) {
        CQELGestioneDRKdragster t;
        BuildTest(t, {{"SHAFT", 77, [](double) { return 6000.0f; }}, {"OUT", 71, nullptr}}, 2000,
                  {{100, 1500, 1}}, {MakeRun(1, c.drive, c.driven, c.circ)});
        ASSERT_EQ(t.ComputeDragSpeed(1), 1);
        const std::vector<float>& out = t.m_floatSamples[1];
        EXPECT_NEAR(out[10], c.expectedMph, 1e-4) << c.drive << "/" << c.driven << " " << c.circ;
        EXPECT_NEAR(out[159], c.expectedMph, 1e-4);
        EXPECT_EQ(out[9], 0.0f);    // before the run
        EXPECT_EQ(out[160], 0.0f);  // after the run
    }
}

TEST_F(DragFixture, DragSpeedInKilometresPerHourAndWithoutDriveshaft)
{
    static const unsigned char metric[3] = {0, 0, 0};
    CQELGestioneDRKdragster t;
    BuildTest(t, {{"SHAFT", 77, [](double) { return 6000.0f; }}, {"OUT", 71, nullptr}}, 1000,
              {{0, 1000, 1}}, {MakeRun(1)});
    t.m_unitFlags = metric;
    ASSERT_EQ(t.ComputeDragSpeed(1), 1);
    EXPECT_NEAR(t.m_floatSamples[1][5], 6000.0 / 60000.0 * 18 * 1524 * 3.6 / 80, 1e-4);

    CQELGestioneDRKdragster none;
    BuildTest(none, {{"RPM", 10, [](double) { return 6000.0f; }}, {"OUT", 71, nullptr}}, 1000,
              {{0, 1000, 1}}, {MakeRun(1)});
    EXPECT_EQ(none.ComputeDragSpeed(1), 0);
    EXPECT_EQ(none.ComputeDragAcceleration(1), 0);
    EXPECT_EQ(none.m_floatSamples[1][5], 0.0f);
}

TEST_F(DragFixture, LapsBeyondTheSamplesAreClamped)
{
    // Lap times typed by the user may run past the recording; nothing outside
    // the buffers is touched (the sanitizer build checks the reads).
    CQELGestioneDRKdragster t;
    BuildTest(t, {{"SHAFT", 77, [](double) { return 3000.0f; }}, {"OUT", 71, nullptr}, {"TRIG", 21, nullptr}},
              1000, {{500, 400000, 1}, {900000, 1000, 2}}, {MakeRun(1), MakeRun(2)});
    EXPECT_EQ(t.ComputeDragSpeed(1), 1);
    EXPECT_GT(t.m_floatSamples[1][99], 0.0f);
    EXPECT_EQ(t.m_floatSamples[1][49], 0.0f);
    EXPECT_EQ(t.ComputeDragAcceleration(1), 1);
    EXPECT_EQ(t.FindRunStart(2, 4000.0f, 0), -1);
    EXPECT_EQ(t.FindRunStart(2, 4000.0f, 1), -1);
    t.m_runInfo[0].TIME_0060 = 3'000'000;
    t.m_runInfo[0].TIME_0330 = 3'100'000;
    t.m_runInfo[0].RUN_START = 2'000'000'000;
    t.m_descMisure[1].kind = 3;
    t.m_descProva.distanceChannel = 1;
    float total = -1.0f;
    EXPECT_EQ(t.ComputeDistance(&total, 660), 1);
    EXPECT_EQ(total, 0.0f);
    EXPECT_EQ(t.GetDistanceAt(0, 4'000'000), 0.0f);
}

// A lap may start between two samples of the distance reference: a time in
// the lap reads the two samples around it, never past them.
TEST_F(DragFixture, DistanceAndPredictionOfALapStartingBetweenSamples)
{
    CQELGestioneDRKdragster t;
    RUNINFO run = MakeRun(1);
    run.ET_PREDICTED = 100000;
    BuildTest(t, {{"SHAFT", 77, nullptr}}, 2000, {{1005, 900, 1}}, {run});
    t.m_descProva.distanceChannel = 0;
    // Alternating values: reading past the right pair shows at once.
    std::vector<float> alternating(200);
    for (std::size_t i = 0; i < alternating.size(); ++i)
        alternating[i] = i % 2 == 1 ? 100.0f : 0.0f;
    t.m_distance = alternating;
    t.m_distanceCount = static_cast<std::uint32_t>(alternating.size());
    t.m_etOutput = alternating;
    const struct {
        std::uint32_t offset;  // ms from the lap's start at 1005 ms
        float expected;        // between samples 100 (0), 101 (100), 102 (0)
    } cases[] = {{3, 80.0f}, {5, 100.0f}, {7, 80.0f}, {15, 0.0f}};
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(t.GetDistanceAt(0, c.offset), c.expected) << c.offset;
        EXPECT_FLOAT_EQ(t.GetPredictionAt(0, c.offset), c.expected) << c.offset;
    }
}

TEST_F(DragFixture, DragAccelerationIsSmoothedAndInG)
{
    // Driveshaft rising by 60 rpm per 10 ms sample: constant acceleration of
    // 1 rev/s per sample x 18 x 1524 / 80 / 10 = 34.29 m/s^2 = 3.497 g.
    CQELGestioneDRKdragster t;
    BuildTest(t, {{"SHAFT", 77, [](double ms) { return static_cast<float>(6.0 * ms); }}, {"OUT", 71, nullptr}},
              2000, {{0, 2000, 1}}, {MakeRun(1)});
    ASSERT_EQ(t.ComputeDragAcceleration(1), 1);
    const double g = 18.0 * 1524.0 / 80.0 / 10.0 * 0.101973176;
    EXPECT_NEAR(t.m_floatSamples[1][100], g, 1e-3);
    EXPECT_EQ(t.m_floatSamples[1][0], 0.0f);  // run's first sample and the smoothing edge
}

// ------------------------------------------------------------------ run start

TEST_F(DragFixture, RunStartIsTheLastZeroBeforeTheRise)
{
    struct Case {
        std::vector<float> values;
        int result;
        std::int32_t start;
    };
    const Case cases[] = {
        {{0, 0, 0, 1200, 3500, 4200, 4500}, 1, 20},
        {{0, 0, 0, 1200, 3500, 3900, 3900}, -1, 0},  // peaks below the threshold
        {{0, 0, 0, 0, 0, 0, 0}, -1, 0},
        {{9000, 0, -5, 0, 100, 5000, 0}, 1, 30},      // sample 0 is never read; negatives change nothing
    };
    for (const Case& c : cases) {
        CQELGestioneDRKdragster t;
        const std::vector<float> v = c.values;
        BuildTest(t, {{"A", 10, nullptr}, {"B", 10, nullptr}, {"TRIG", 21, [v](double ms) {
                           const auto i = static_cast<std::size_t>(ms / 10.0);
                           return i < v.size() ? v[i] : 0.0f;
                       }}},
                  100, {{0, 70, 1}}, {MakeRun(1)});
        t.m_runInfo[0].RUN_START = 777;
        EXPECT_EQ(t.FindRunStart(2, 4000.0f, 0), c.result);
        EXPECT_EQ(+t.m_runInfo[0].RUN_START, c.start);
    }
}

TEST_F(DragFixture, RunStartOfARunWithoutLapsOrChannel)
{
    CQELGestioneDRKdragster t;
    BuildTest(t, {{"A", 10, nullptr}}, 100, {{0, 70, 1}}, {MakeRun(2)});
    t.m_runInfo[0].RUN_START = 777;
    EXPECT_EQ(t.FindRunStart(0, 4000.0f, 0), -1);  // run 2 has no lap
    EXPECT_EQ(+t.m_runInfo[0].RUN_START, 0);       // and so no start
    EXPECT_EQ(t.FindRunStart(5, 4000.0f, 0), -1);  // no channel 5
}

// ------------------------------------------------------------------ default channels

TEST_F(DragFixture, DefaultChannelsCarryTheirFormulas)
{
    CQELGestioneDRKdragster t;
    BuildTest(t, {{"RPM", 10, nullptr}, {"TPS", 0, nullptr}, {"SHAFT", 77, [](double) { return 6000.0f; }}},
              1000, {{0, 1000, 1}}, {MakeRun(1, 80, 18, 1524.9f)});
    int speed = -5;
    ASSERT_EQ(t.AddDefaultMathChannel(1, 1, &speed), 1);
    ASSERT_EQ(speed, 3);
    EXPECT_EQ(Name(t, 3), "Speed");
    EXPECT_EQ(pelmora::FieldToString(t.m_descMisure[3].formula), "(SHAFT / 60000) * 18 * 1524 * 2.2369 / 80");
    EXPECT_EQ(pelmora::FieldToString(t.m_descMisure[3].unit), "mph");
    EXPECT_EQ(+t.m_descMisure[3].dragComputation, 1);
    EXPECT_NEAR(t.m_floatSamples[3][50], 76.70, 0.005);  // computed directly, with compute = 1

    int other = -5;
    EXPECT_EQ(t.AddDefaultMathChannel(2, 0, &other), 1);
    EXPECT_EQ(other, -1);  // only "Speed" reports its index
    EXPECT_EQ(pelmora::FieldToString(t.m_descMisure[4].formula), "TPS / SHAFT");
    EXPECT_EQ(t.AddDefaultMathChannel(3, 0, &other), 1);
    EXPECT_EQ(pelmora::FieldToString(t.m_descMisure[5].formula), "(1 - ((TPS - SHAFT) / TPS)) * 100");
    EXPECT_EQ(t.AddDefaultMathChannel(4, 0, &other), 1);
    EXPECT_EQ(pelmora::FieldToString(t.m_descMisure[6].formula),
              "(deriv((((SHAFT / 60000) * 18) * 1524) / 80) * 0.1020)");
    EXPECT_EQ(+t.m_descProva.channelCount, 7);

    // Again, under a name that differs in case: only the formula changes.
    pelmora::CopyToField(t.m_descMisure[3].name, "SPEED");
    pelmora::CopyToField(t.m_descMisure[3].formula, "old");
    t.m_runInfo[0].DRIVE_NUMBER = 20;
    int again = -5;
    ASSERT_EQ(t.AddDefaultMathChannel(1, 0, &again), 1);
    EXPECT_EQ(again, 3);
    EXPECT_EQ(+t.m_descProva.channelCount, 7);
    EXPECT_EQ(pelmora::FieldToString(t.m_descMisure[3].formula), "(SHAFT / 60000) * 18 * 1524 * 2.2369 / 20");

    EXPECT_EQ(t.RecomputeMathChannel(0, 1), 0);  // a logged channel is never recomputed
    EXPECT_EQ(t.RecomputeMathChannel(7, 1), 0);
}

TEST_F(DragFixture, NoDriveshaftNoDefaultChannels)
{
    CQELGestioneDRKdragster t;
    BuildTest(t, {{"RPM", 10, nullptr}, {"TPS", 0, nullptr}, {"TRIG", 21, nullptr}}, 1000, {{0, 1000, 1}},
              {MakeRun(1)});
    t.m_folder = "/data/Finals/";
    pelmora::CopyToField(t.m_descProva.fileName, "run7.drk");
    pelmora::MessageCapture capture;
    float total = -1.0f;
    t.RunDragProcessing(660, &total);
    EXPECT_EQ(+t.m_descProva.channelCount, 3);
    // One box for the test, not one per channel that cannot be made.
    ASSERT_EQ(capture.Messages().size(), 1u);
    EXPECT_EQ(capture.Messages()[0].text, "The test file '/data/Finals/run7.drk' has no driveshaft channel: speed "
                                          "and distance, acceleration, CVT ratio and drive are not computed.");
    int index = 0;
    EXPECT_EQ(t.AddDefaultMathChannel(7, 1, &index), -1);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(capture.Messages().size(), 1u);  // the caller tells
}

TEST_F(DragFixture, ProcessingOfATestWithFewChannels)
{
    // Channels 1, 2 and 3 do not exist: nothing is renamed or read.
    CQELGestioneDRKdragster t;
    BuildTest(t, {{"SHAFT", 77, [](double) { return 5000.0f; }}}, 1000, {{0, 1000, 1}}, {MakeRun(1)});
    pelmora::MessageCapture capture;  // CVT and Drive need a type-0 channel
    float total = 0.0f;
    EXPECT_EQ(t.RunDragProcessing(660, &total), 1);
    EXPECT_EQ(Name(t, 0), "SHAFT");
    EXPECT_EQ(Name(t, 1), "Speed");
    EXPECT_EQ(Name(t, 2), "Linear");
    ASSERT_EQ(capture.Messages().size(), 1u);
    EXPECT_NE(capture.Messages()[0].text.find("' has no engine RPM channel: CVT ratio and drive are not computed."),
              std::string::npos)
        << capture.Messages()[0].text;
    EXPECT_GT(total, 0.0f);  // plain integral of the speed from the run start
}

// Without a logged channel 2 no run start is found: each run starts at 0, and
// the distance and the run values count from there, not from a start the
// file held.
TEST_F(DragFixture, RunOfATestWithoutChannelTwoStartsAtZero)
{
    CQELGestioneDRKdragster t;
    RUNINFO run = MakeRun(1);
    run.RUN_START = 600;
    BuildTest(t, {{"SHAFT", 77, [](double) { return 5000.0f; }}, {"RPM", 0, [](double) { return 900.0f; }}}, 1000,
              {{0, 1000, 1}}, {run});
    pelmora::MessageCapture capture;
    float total = 0.0f;
    ASSERT_EQ(t.RunDragProcessing(660, &total), 1);
    EXPECT_EQ(+t.m_runInfo[0].RUN_START, 0);
    EXPECT_GT(t.GetDistanceAt(0, 300), 0.0f);
    // The launch window ends 300 ms before the start: none before 0.
    EXPECT_FLOAT_EQ(t.m_runInfo[0].LAUNCH_TEMP1, 0.0f);
}

// A default channel built from a name that the formula language cannot read
// is refused: one message for the test names each refused channel with the
// engine's code, the place and the text, and the formula stays as built.
TEST_F(DragFixture, RefusedDefaultFormulaIsToldOncePerTestWithTheEnginesReason)
{
    CQELGestioneDRKdragster t;
    BuildTest(t, {{"TPS (eng)", 0, [](double) { return 4000.0f; }}, {"A", 10, nullptr},
                  {"SHAFT", 77, [](double) { return 2000.0f; }}},
              1000, {{0, 1000, 1}}, {MakeRun(1)});
    t.m_folder = "/data/Finals/";
    pelmora::CopyToField(t.m_descProva.fileName, "run7.drk");
    pelmora::MessageCapture capture;
    float total = 0.0f;
    t.RunDragProcessing(660, &total);
    ASSERT_EQ(Name(t, 4), "CVT");
    ASSERT_EQ(Name(t, 5), "Drive");
    EXPECT_EQ(pelmora::FieldToString(t.m_descMisure[4].formula), "TPS (eng) / SHAFT");
    EXPECT_GT(t.m_floatSamples[3][50], 0.0f);  // the speed is computed all the same
    ASSERT_EQ(capture.Messages().size(), 1u);
    EXPECT_EQ(capture.Messages()[0].icon, pelmora::MessageIcon::Warning);
    const std::string& text = capture.Messages()[0].text;
    EXPECT_EQ(text.rfind("In the test file '/data/Finals/run7.drk' the formula of these math channels was refused", 0),
              0u)
        << text;
    for (const char* line :
         {"\n- 'CVT' = \"TPS (eng) / SHAFT\": code 102 at position 1 (\"TPS\"): Error: an identifier, a constant or a "
          "symbol is unknown\n",
          "\n- 'Drive' = \"(1 - ((TPS (eng) - SHAFT) / TPS (eng))) * 100\": code 102 at position 8 (\"TPS\"): "})
        EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_NE(text.find("Rename such a channel in the measure information"), std::string::npos) << text;

    // Computed again with the same formula: not told again for this load.
    t.RecomputeMathChannel(4, 0);
    t.TellRefusedFormulas();
    EXPECT_EQ(capture.Messages().size(), 1u);
}

// A formula names its source channel as it was called at the load: once the
// channel is renamed, the next computation is refused and told, once.
TEST_F(DragFixture, RenamedSourceChannelIsToldWhenTheFormulaIsComputedAgain)
{
    CQELGestioneDRKdragster t;
    BuildTest(t, {{"TPS", 0, [](double) { return 4000.0f; }}, {"A", 10, nullptr},
                  {"SHAFT", 77, [](double) { return 2000.0f; }}},
              1000, {{0, 1000, 1}}, {MakeRun(1)});
    pelmora::MessageCapture capture;
    float total = 0.0f;
    t.RunDragProcessing(660, &total);
    ASSERT_EQ(Name(t, 4), "CVT");
    EXPECT_TRUE(capture.Messages().empty());
    EXPECT_FLOAT_EQ(t.m_floatSamples[4][50], 2.0f);

    pelmora::CopyToField(t.m_descMisure[0].name, "Throttle");
    for (int round = 0; round < 2; ++round) {
        t.RecomputeMathChannel(4, 0);
        t.TellRefusedFormulas();
    }
    ASSERT_EQ(capture.Messages().size(), 1u);
    EXPECT_NE(capture.Messages()[0].text.find("\n- 'CVT' = \"TPS / SHAFT\": code 102 at position 1 (\"TPS\")"),
              std::string::npos)
        << capture.Messages()[0].text;
    EXPECT_EQ(pelmora::FieldToString(t.m_descMisure[4].formula), "TPS / SHAFT");
}

// ------------------------------------------------------------------ end to end

namespace {

// A run with known physics. Times in ms from the test start; the lap starts
// at 1000 ms, the launch channel rises at 3000 ms (so the run start found is
// 1990 ms from the lap start) and the car moves from there with
// v(t) = 150 (1 - exp(-t / 3 s)) mph, whose integral is known.
constexpr double kLapStart = 1000.0;
constexpr double kRunStart = 1990.0;  // from the lap start
constexpr double kLaunchMs = kLapStart + kRunStart;
constexpr double kTop = 150.0, kTau = 3.0;
const double kShaftMphPerRpm = 18.0 * 1524.0 * 2.2369363 / (60000.0 * 80.0);

double SpeedMph(double ms)
{
    const double t = (ms - kLaunchMs) / 1000.0;
    return t <= 0.0 ? 0.0 : kTop * (1.0 - std::exp(-t / kTau));
}

double DistanceFeet(double secondsFromLaunch)
{
    const double t = secondsFromLaunch;
    return kTop * 1.466667 * (t - kTau * (1.0 - std::exp(-t / kTau)));
}

// Time (ms from the run start) at which the car reaches `feet`, rounded to ms.
std::int32_t SplitMs(double feet)
{
    double lo = 0.0, hi = 30.0;
    for (int i = 0; i < 100; ++i) {
        const double mid = (lo + hi) / 2.0;
        (DistanceFeet(mid) < feet ? lo : hi) = mid;
    }
    return static_cast<std::int32_t>(std::lround(lo * 1000.0));
}

// Engine: flat 3900 rpm, then a dip with its lowest point 200 ms before the
// run start, up to 7500 rpm 1 s after it, down to 6000 at 1.5 s, then slowly up.
double EngineRpm(double ms)
{
    const double t = ms - kLapStart;  // from the lap start
    if (t < kRunStart - 500.0)
        return 3900.0;
    if (t <= kRunStart) {
        const double u = t - (kRunStart - 200.0);
        return 3000.0 + 0.01 * u * u;
    }
    const double a = t - kRunStart;
    const double atStart = 3000.0 + 0.01 * 200.0 * 200.0;
    if (a <= 1000.0)
        return atStart + (7500.0 - atStart) * a / 1000.0;
    if (a <= 1500.0)
        return 7500.0 - 1500.0 * (a - 1000.0) / 500.0;
    return 6000.0 + 1000.0 * (a - 1500.0) / 8500.0;
}

std::vector<ChannelDef> RunChannels()
{
    return {
        {"RPM", 10, [](double ms) { return static_cast<float>(EngineRpm(ms)); }},
        {"T1", 20, [](double ms) { return ms == kLaunchMs + 2000.0 ? 1300.0f : 800.0f; }},
        {"TRIG", 21, [](double ms) { return ms >= kLaunchMs + 10.0 ? 5000.0f : 0.0f; }},
        {"T2", 22, [](double) { return 250.0f; }},
        {"SHAFT", 77, [](double ms) { return static_cast<float>(SpeedMph(ms) / kShaftMphPerRpm); }},
        {"TPS", 0, [](double) { return 100.0f; }},
    };
}

RUNINFO SlipRun()
{
    RUNINFO r = MakeRun(1);
    r.TIME_0060 = SplitMs(60);
    r.TIME_0330 = SplitMs(330);
    r.TIME_0660 = SplitMs(660);
    r.TIME_1000 = SplitMs(1000);
    r.TIME_1320 = SplitMs(1320);
    pelmora::CopyToField(r.NOME_RUN, "Run 1");
    return r;
}

}  // namespace

TEST_F(DragFixture, SyntheticRunEndToEnd)
{
    CQELGestioneDRKdragster t;
    BuildTest(t, RunChannels(), 14000, {{1000, 12000, 1}}, {SlipRun()});
    float total = 0.0f;
    ASSERT_EQ(t.RunDragProcessing(660, &total), 1);

    EXPECT_EQ(Name(t, 1), "EGT");
    EXPECT_EQ(Name(t, 3), "CHT");
    ASSERT_EQ(+t.m_descProva.channelCount, 10);
    EXPECT_EQ(Name(t, 6), "Speed");
    EXPECT_EQ(+t.m_descProva.distanceChannel, 6);
    const RUNINFO& r = t.m_runInfo[0];
    EXPECT_EQ(+r.RUN_START, 1990);

    // The calibrated distance at every split time of the slip.
    for (int feet : {60, 330, 660, 1000, 1320}) {
        const std::int32_t split = CQELGestioneDRKdragster::SplitTime(r, feet);
        const float d = t.GetDistanceAt(0, static_cast<std::uint32_t>(r.RUN_START + split));
        EXPECT_GE(d, static_cast<float>(feet)) << feet;
        EXPECT_LE(d, static_cast<float>(feet) + 0.01f) << feet;
    }
    EXPECT_EQ(t.GetDistanceAt(0, 1000), 0.0f);  // before the run start
    EXPECT_GT(t.GetDistanceAt(0, 11990), 1320.0f);
    // The total counts the increments of every calibration pass.
    EXPECT_GT(total, t.GetDistanceAt(0, 11990));

    // Launch values: 700 ms before to 300 ms before the start.
    double rpmSum = 0.0;
    int rpmCount = 0;
    for (int i = 199; i < 269; ++i, ++rpmCount)
        rpmSum += static_cast<float>(EngineRpm(10.0 * i));
    EXPECT_NEAR(+r.LAUNCH_RPM, rpmSum / rpmCount, 0.05);
    EXPECT_FLOAT_EQ(+r.LAUNCH_TEMP1, 800.0f);
    EXPECT_FLOAT_EQ(+r.LAUNCH_TEMP2, 250.0f);
    // Maxima from the start to the 660-ft time.
    EXPECT_FLOAT_EQ(+r.MAX_RPM, 7500.0f);
    EXPECT_FLOAT_EQ(+r.MAX_TEMP1, 1300.0f);
    EXPECT_FLOAT_EQ(+r.MAX_TEMP2, 250.0f);
    // Shift point: the engine peak, reached 1 s after the start, before 100 ft.
    EXPECT_FLOAT_EQ(+r.SHIFT_RPM_VALUE, 7500.0f);
    EXPECT_EQ(+r.SHIFT_RPM_TIME, 2990);
    EXPECT_EQ(+r.TIMENEW_SHIFT_RPM_TIME, 29900);
    EXPECT_NEAR(+r.SHIFT_RPM_DISTANCE, DistanceFeet(1.0), 0.3);
    // 1:1 point: the first sample where the engine turns slower than the driveshaft.
    int crossing = -1;
    for (int i = 100; i < 1300 && crossing < 0; ++i)
        if (static_cast<float>(EngineRpm(10.0 * i)) < static_cast<float>(SpeedMph(10.0 * i) / kShaftMphPerRpm) &&
            10.0 * i >= kLaunchMs)
            crossing = i;
    ASSERT_GT(crossing, 0);
    EXPECT_EQ(+r.RPM_121_TIME, 10 * crossing - 1000);
    EXPECT_EQ(+r.TIMENEW_RPM_121_TIME, 10 * +r.RPM_121_TIME);
    EXPECT_NEAR(+r.RPM_121_VALUE, EngineRpm(10.0 * crossing), 0.5);
    EXPECT_NEAR(+r.RPM_121_DISTANCE, DistanceFeet((10.0 * crossing - kLaunchMs) / 1000.0), 0.5);
    // Car reaction: the lowest point of the engine dip, 200 ms before the start.
    EXPECT_NEAR(+r.TIME_CAR_REACTION, 200, 1);
    EXPECT_EQ(+r.TIMENEW_CAR_REACTION, 10 * +r.TIME_CAR_REACTION);

    // ET prediction against the built-in reference.
    EXPECT_GT(+r.ET_PREDICTED, +r.TIME_0060);
    EXPECT_EQ(+r.ET_PREDICTION_FLAG, +r.ET_PREDICTED < +r.TIME_0660 ? 1 : 0);
    EXPECT_NEAR(+r.ET_REFERENCE_SPEED, SpeedMph(kLaunchMs + +r.TIME_0660), 1.0);
    EXPECT_GT(t.GetPredictionAt(0, 4000), 0.0f);
    EXPECT_EQ(t.GetPredictionAt(0, static_cast<std::uint32_t>(+r.RUN_START + +r.ET_PREDICTED + 10)), 0.0f);

    // The run saved as reference predicts itself.
    ASSERT_EQ(t.SaveETReference(0, 660), 1);
    float again = 0.0f;
    ASSERT_EQ(t.ComputeDistance(&again, 660), 1);
    const std::int32_t selfPredicted = t.m_runInfo[0].ET_PREDICTED;
    EXPECT_NEAR(selfPredicted, +r.TIME_0660, +r.TIME_0660 * 0.002);
    EXPECT_EQ(+t.m_runInfo[0].ET_PREDICTION_FLAG, selfPredicted < +r.TIME_0660 ? 1 : 0);

    // A reference that gains most of its speed late predicts a quicker run
    // and sets the flag; one that gains it early predicts less of a gain.
    auto useReference = [&](const char* name, double (*speedAt)(double)) {
        std::ofstream out(folder / "ETpred" / (std::string(name) + ".etp"), std::ios::binary);
        for (int i = 0; i < 40; ++i)
            out << i << '\t' << 20.0 * i << '\t' << speedAt(20.0 * i) << "\t0\n";
        out.close();
        ASSERT_EQ(t.m_etPrediction.SetReferenceName(name), 1);
        ASSERT_EQ(t.ComputeDistance(&again, 660), 1);
    };
    useReference("Late", [](double x) { return 20.0 + 100.0 * (x / 780.0) * (x / 780.0); });
    const std::int32_t late = t.m_runInfo[0].ET_PREDICTED;
    EXPECT_LT(late, selfPredicted - 100);
    EXPECT_EQ(+t.m_runInfo[0].ET_PREDICTION_FLAG, 1);
    useReference("Early", [](double x) { return 20.0 + 100.0 * std::sqrt(x / 780.0); });
    EXPECT_GT(+t.m_runInfo[0].ET_PREDICTED, late + 100);
    EXPECT_EQ(+t.m_runInfo[0].ET_PREDICTION_FLAG, +t.m_runInfo[0].ET_PREDICTED < +r.TIME_0660 ? 1 : 0);
    // A reference that gains no speed predicts nothing: no stale value, no flag.
    useReference("Flat", [](double) { return 30.0; });
    EXPECT_EQ(+t.m_runInfo[0].ET_PREDICTED, 0);
    EXPECT_EQ(+t.m_runInfo[0].ET_PREDICTION_FLAG, 0);
}

TEST_F(DragFixture, UnusableReferenceIsToldOnceAndLeftAsItIs)
{
    CQELGestioneDRKdragster t;
    BuildTest(t, RunChannels(), 14000, {{1000, 12000, 1}}, {SlipRun()});
    std::string damaged;
    for (int i = 0; i < 30; ++i)
        damaged += std::to_string(i) + '\t' + (i == 11 ? std::string("x") : std::to_string(20 * i)) + "\t40\t0\n";
    const fs::path file = folder / "ETpred" / "Broken.etp";
    std::ofstream(file, std::ios::binary) << damaged;
    ASSERT_EQ(t.m_etPrediction.SetReferenceName("Broken"), 1);

    pelmora::MessageCapture capture;
    float total = 0.0f;
    ASSERT_EQ(t.RunDragProcessing(660, &total), 1);
    EXPECT_EQ(+t.m_runInfo[0].ET_PREDICTED, 0);
    ASSERT_EQ(capture.Messages().size(), 1u);
    const std::string& text = capture.Messages()[0].text;
    EXPECT_NE(text.find("'Broken' ('" + file.generic_string() + "') is damaged: line 12"), std::string::npos) << text;
    EXPECT_EQ(capture.Messages()[0].icon, pelmora::MessageIcon::Warning);

    // The next runs and tests meet the same reference: told once.
    ASSERT_EQ(t.ComputeDistance(&total, 660), 1);
    CQELGestioneDRKdragster other;
    BuildTest(other, RunChannels(), 14000, {{1000, 12000, 1}}, {SlipRun()});
    ASSERT_EQ(other.RunDragProcessing(660, &total), 1);
    EXPECT_EQ(capture.Messages().size(), 1u);

    EXPECT_EQ(pelmora::testing::ReadText(file), damaged);
    std::string current;
    t.m_etPrediction.GetReferenceName(current);
    EXPECT_EQ(current, "Broken");
}

TEST_F(DragFixture, ShiftPointIsThePeakBefore100Feet)
{
    // An engine that keeps rising past 100 ft: its peak before 100 ft is the
    // last sample short of it, never the first one beyond.
    std::vector<ChannelDef> channels = RunChannels();
    channels[0].value = [](double ms) { return static_cast<float>(3000.0 + ms); };
    CQELGestioneDRKdragster t;
    BuildTest(t, channels, 14000, {{1000, 12000, 1}}, {SlipRun()});
    float total = 0.0f;
    ASSERT_EQ(t.RunDragProcessing(660, &total), 1);
    const RUNINFO& r = t.m_runInfo[0];
    EXPECT_LE(+r.SHIFT_RPM_DISTANCE, 100.0f);
    EXPECT_GT(+r.SHIFT_RPM_DISTANCE, 98.0f);  // one 10 ms step short of 100 ft at most
    EXPECT_FLOAT_EQ(+r.SHIFT_RPM_VALUE, static_cast<float>(3000.0 + kLapStart + r.SHIFT_RPM_TIME));
}

TEST_F(DragFixture, RunValueWindowsBeyondTheSamplesAreClamped)
{
    // Windows reaching far past the recording (a typed split time, a damaged
    // run start) read only the samples there are; the sanitizer build checks.
    CQELGestioneDRKdragster t;
    BuildTest(t, {{"RPM", 10, [](double) { return 5000.0f; }}, {"SHAFT", 77, [](double) { return 1000.0f; }}},
              1000, {{500, 400000, 1}}, {MakeRun(1)});
    const RUNINFO& r = t.m_runInfo[0];
    t.ComputeLaunchValues(0, 0, 4'000'000, 0);
    EXPECT_FLOAT_EQ(+r.LAUNCH_RPM, 5000.0f);
    t.ComputeMaxima(0, 0, 4'000'000, 0);
    EXPECT_FLOAT_EQ(+r.MAX_RPM, 5000.0f);
    t.ComputeShiftRpm(0, 100, 4'000'000, 0);
    EXPECT_FLOAT_EQ(+r.SHIFT_RPM_VALUE, 5000.0f);
    EXPECT_EQ(+r.SHIFT_RPM_TIME, 100);
    t.ComputeRpm121(0, 0, 4'000'000, 0);  // the engine never drops below the driveshaft
    EXPECT_EQ(+r.RPM_121_TIME, 0);
    EXPECT_EQ(+r.RPM_121_VALUE, 0.0f);
    t.ComputeCarReaction(0, 3'000'000, 0);
    EXPECT_EQ(+r.TIME_CAR_REACTION, 0);
}

TEST_F(DragFixture, ValuesAlreadyThereAreKept)
{
    CQELGestioneDRKdragster t;
    RUNINFO slip = SlipRun();
    slip.MAX_RPM = 7200.0f;
    slip.TIME_CAR_REACTION = 123;
    BuildTest(t, RunChannels(), 14000, {{1000, 12000, 1}}, {slip});
    float total = 0.0f;
    ASSERT_EQ(t.RunDragProcessing(660, &total), 1);
    EXPECT_FLOAT_EQ(+t.m_runInfo[0].MAX_RPM, 7200.0f);
    EXPECT_EQ(+t.m_runInfo[0].TIME_CAR_REACTION, 123);
}

TEST_F(DragFixture, MissingSplitsAreSkipped)
{
    // Without a 60-ft time the 330-ft segment has no previous split; the
    // 660 and 1000-ft segments still run, the 1320-ft one is skipped (no time)
    // and the rest is extrapolated.
    CQELGestioneDRKdragster t;
    RUNINFO slip = SlipRun();
    slip.TIME_1320 = 0;
    BuildTest(t, RunChannels(), 14000, {{1000, 12000, 1}}, {slip});
    float total = 0.0f;
    ASSERT_EQ(t.RunDragProcessing(1320, &total), 1);
    const RUNINFO& r = t.m_runInfo[0];
    const float at1000 = t.GetDistanceAt(0, static_cast<std::uint32_t>(r.RUN_START + r.TIME_1000));
    EXPECT_GE(at1000, 1000.0f);
    EXPECT_LE(at1000, 1000.01f);
    // No 1320-ft time: no prediction for the quarter mile.
    EXPECT_EQ(+r.ET_PREDICTED, 0);
    EXPECT_EQ(+r.ET_PREDICTION_FLAG, 0);

    // Without any split the distance is the plain integral from the start.
    CQELGestioneDRKdragster plain;
    RUNINFO bare = MakeRun(1);
    BuildTest(plain, RunChannels(), 14000, {{1000, 12000, 1}}, {bare});
    ASSERT_EQ(plain.RunDragProcessing(660, &total), 1);
    EXPECT_NEAR(plain.GetDistanceAt(0, 1990 + 5000), DistanceFeet(5.0), 2.0);
}

TEST_F(DragFixture, SplitValuesAtTheSlipTimes)
{
    CQELGestioneDRKdragster t;
    BuildTest(t, RunChannels(), 14000, {{1000, 12000, 1}}, {SlipRun()});
    float total = 0.0f;
    ASSERT_EQ(t.RunDragProcessing(660, &total), 1);
    const RUNINFO& r = t.m_runInfo[0];
    float reserved = -1, start = -1, at60 = -1, at330 = -1, at1320 = -1;
    ASSERT_EQ(t.GetSplitValues(6, 0, &reserved, &start, &at60, &at330, nullptr, nullptr, &at1320), 1);
    EXPECT_EQ(reserved, 0.0f);
    EXPECT_NEAR(start, 0.0f, 0.01f);
    EXPECT_NEAR(at60, SpeedMph(kLaunchMs + +r.TIME_0060), 0.05);
    EXPECT_NEAR(at330, SpeedMph(kLaunchMs + +r.TIME_0330), 0.05);
    EXPECT_NEAR(at1320, SpeedMph(kLaunchMs + +r.TIME_1320), 0.05);

    t.m_runInfo[0].TIME_1320 = 0;
    EXPECT_EQ(t.GetSplitValues(6, 0, &reserved, &start, &at60, &at330, nullptr, nullptr, &at1320), 0);
    EXPECT_EQ(at60, 0.0f);
    EXPECT_EQ(at1320, 0.0f);
}

TEST_F(DragFixture, CarReactionWithTooFewPointsIsZero)
{
    // Run start 30 ms after the lap start: four samples in the window, so
    // the cubic cannot be fitted.
    CQELGestioneDRKdragster t;
    BuildTest(t, RunChannels(), 14000, {{1000, 12000, 1}}, {MakeRun(1)});
    t.ComputeCarReaction(0, 30, 0);
    EXPECT_EQ(+t.m_runInfo[0].TIME_CAR_REACTION, 0);
    EXPECT_EQ(+t.m_runInfo[0].TIMENEW_CAR_REACTION, 0);
}

// ------------------------------------------------------------------ known run

namespace {

// Distance (ft) the calibrated channel reads at the slip's time of `feet`.
float DistanceAtSplit(const CQELGestioneDRKdragster& t, int feet)
{
    const RUNINFO& r = t.m_runInfo[0];
    return t.GetDistanceAt(0, static_cast<std::uint32_t>(r.RUN_START + CQELGestioneDRKdragster::SplitTime(r, feet)));
}

}  // namespace

// Whichever times a slip lacks, each time it has reads its own distance,
// from 0 to 0.01 ft above it, as with a whole slip.
TEST_F(DragFixture, EveryTimeOnASlipReadsItsOwnDistanceWhicheverAreMissing)
{
    const std::vector<int> slips[] = {
        {60, 330, 660, 1000, 1320},  // whole
        {60, 660, 1000, 1320},       // no 330 ft time
        {330, 660, 1000, 1320},      // no 60 ft time
        {60, 330, 1000, 1320},       // no 660 ft time
        {60, 330, 660, 1320},        // no 1000 ft time
        {60, 1320},
        {330, 1000},
        {660},
    };
    for (const std::vector<int>& slip : slips) {
        for (int raceLength : {660, 1320}) {
            CQELGestioneDRKdragster t;
            knownrun::Fill(t, 16000, slip, kImperial);
            float total = 0.0f;
            ASSERT_EQ(t.RunDragProcessing(raceLength, &total), 1);
            ASSERT_EQ(+t.m_runInfo[0].RUN_START, static_cast<std::int32_t>(knownrun::kLaunchMs));
            for (int feet : slip) {
                const float d = DistanceAtSplit(t, feet);
                EXPECT_GE(d, static_cast<float>(feet)) << feet << " ft of a slip of " << slip.size() << " times";
                EXPECT_LE(d, static_cast<float>(feet) + 0.01f) << feet << " ft of a slip of " << slip.size()
                                                               << " times";
            }
        }
    }
}

// A slip with the 60-ft time alone calibrates that time and carries its
// factor on to the end of the run: the car's true distances to within the
// per cent that factor is off 1.
TEST_F(DragFixture, ASlipWithThe60FootTimeAloneExtrapolatesFromIt)
{
    CQELGestioneDRKdragster t;
    knownrun::Fill(t, 16000, {60}, kImperial);
    float total = 0.0f;
    ASSERT_EQ(t.RunDragProcessing(1320, &total), 1);
    const float at60 = DistanceAtSplit(t, 60);
    EXPECT_GE(at60, 60.0f);
    EXPECT_LE(at60, 60.01f);
    for (int feet : {330, 660, 1000, 1320})
        EXPECT_NEAR(t.GetDistanceAt(0, knownrun::kLaunchMs + knownrun::SplitMs(feet)) / feet, 1.0, 0.01) << feet;
}

// Without a slip the distance is the integral of the speed in feet, whatever
// unit the speed is shown in: mph and km/h read the car's distance at its
// true quarter-mile time alike.
TEST_F(DragFixture, DistanceWithoutASlipIsInFeetInMphAndInKmh)
{
    const std::uint32_t quarterMile = knownrun::kLaunchMs + knownrun::SplitMs(1320);
    float read[2] = {};
    const unsigned char* const flags[2] = {kImperial, kMetric};
    for (int u = 0; u < 2; ++u) {
        CQELGestioneDRKdragster t;
        knownrun::Fill(t, 16000, {}, flags[u]);
        float total = 0.0f;
        ASSERT_EQ(t.RunDragProcessing(1320, &total), 1);
        ASSERT_EQ(pelmora::FieldToString(t.m_descMisure[4].unit), u == 0 ? "mph" : "km/h");
        read[u] = t.GetDistanceAt(0, quarterMile);
        EXPECT_NEAR(read[u], 1320.0, 1.0) << (u == 0 ? "mph" : "km/h");
    }
    EXPECT_NEAR(read[1], read[0], 0.01);

    // With a slip the km/h run calibrates to the slip as the mph run does.
    CQELGestioneDRKdragster metric;
    knownrun::Fill(metric, 16000, {60, 330, 660, 1000, 1320}, kMetric);
    float total = 0.0f;
    ASSERT_EQ(metric.RunDragProcessing(1320, &total), 1);
    for (int feet : {60, 330, 660, 1000, 1320}) {
        EXPECT_GE(DistanceAtSplit(metric, feet), static_cast<float>(feet)) << feet;
        EXPECT_LE(DistanceAtSplit(metric, feet), static_cast<float>(feet) + 0.01f) << feet;
    }
}

// The prediction counts from the 60-ft mark (the 660-ft mark for the quarter
// mile) and adds the slip's time there: a slip without that time gives no
// prediction, not one short by the missing time.
TEST_F(DragFixture, NoPredictionWithoutTheSlipTimeItCountsFrom)
{
    struct Case {
        std::vector<int> slip;
        int raceLength;
    } cases[] = {
        {{330, 660}, 660},
        {{330}, 330},
        {{60, 330, 1000, 1320}, 1320},
    };
    for (const Case& c : cases) {
        CQELGestioneDRKdragster t;
        knownrun::Fill(t, 16000, c.slip, kImperial);
        float total = 0.0f;
        ASSERT_EQ(t.RunDragProcessing(c.raceLength, &total), 1);
        EXPECT_EQ(+t.m_runInfo[0].ET_PREDICTED, 0) << c.raceLength;
        EXPECT_EQ(+t.m_runInfo[0].ET_PREDICTION_FLAG, 0) << c.raceLength;
    }
    // With the time the prediction is there.
    CQELGestioneDRKdragster t;
    knownrun::Fill(t, 16000, {60, 330, 660}, kImperial);
    float total = 0.0f;
    ASSERT_EQ(t.RunDragProcessing(660, &total), 1);
    EXPECT_GT(+t.m_runInfo[0].ET_PREDICTED, +t.m_runInfo[0].TIME_0060);
}


// A log sampled too coarsely to keep the run's shape through the smoothing
// predicts nothing; one that keeps it predicts close to the slip's time. A
// 1 Hz log of a 10.3 s quarter mile predicted 7.2 s.
TEST_F(DragFixture, APredictionIsCloseToTheSlipOrNotMade)
{
    struct Case {
        int raceLength;
        std::uint32_t periodMs;
        bool made;
    } cases[] = {
        {1320, 10, true}, {1320, 100, true}, {1320, 200, true}, {1320, 1000, false},
        {660, 10, true},  {660, 100, true},  {660, 500, true},  {660, 1000, false},
        {500, 100, true}, {500, 500, false}, {330, 100, true},  {330, 1000, false},
    };
    for (const Case& c : cases) {
        CQELGestioneDRKdragster t;
        const std::vector<int> slip =
            c.raceLength == 500 ? std::vector<int>{60, 500} : std::vector<int>{60, 330, 660, 1000, 1320};
        knownrun::Fill(t, 16000, slip, kImperial, c.periodMs);
        float total = 0.0f;
        ASSERT_EQ(t.RunDragProcessing(c.raceLength, &total), 1);
        const RUNINFO& r = t.m_runInfo[0];
        const int slipMs = knownrun::SplitMs(c.raceLength);
        const std::string where = std::to_string(c.raceLength) + " ft at " + std::to_string(c.periodMs) + " ms";
        if (c.made) {
            EXPECT_NEAR(+r.ET_PREDICTED, slipMs, slipMs * 0.015) << where;
        } else {
            EXPECT_EQ(+r.ET_PREDICTED, 0) << where;
            EXPECT_EQ(+r.ET_PREDICTION_FLAG, 0) << where;
        }
    }
}

namespace {

// The known run with its launch `delayMs` after a sample of the log rather
// than on one, timed from the sample before it as the logger's start is: the
// samples of every channel come `delayMs` later, and so does every time of
// the slip.
void FillLaunchedBetweenSamples(CQELGestioneDRKdragster& t, std::uint32_t periodMs, std::uint32_t delayMs)
{
    knownrun::Fill(t, 16000, {}, kImperial, periodMs);
    for (int c = 0; c < 4; ++c) {
        std::vector<float>& samples = t.m_floatSamples[static_cast<std::size_t>(c)];
        for (std::size_t k = 0; k < samples.size(); ++k)
            samples[k] = static_cast<float>(
                knownrun::ChannelValue(c, static_cast<double>(k * periodMs) - static_cast<double>(delayMs)));
    }
    for (int feet : {60, 330, 660, 1000, 1320})
        knownrun::SetSplit(t.m_runInfo[0], feet, knownrun::SplitMs(feet) + static_cast<std::int32_t>(delayMs));
}

}  // namespace

// The quarter mile's prediction lays the reference's shape over the run from
// its 660 ft landmark on. A coarse log's last sample before 660 ft can lie
// farther back than the reference's last point before it: that sample takes
// the shape's start, not a share interpolated towards the reference point
// before the landmark, which belongs to no part of the shape. Over 25 launches
// spread across a sample, the built-in reference's prediction is off the
// slip by 5.24 ms on average at 8 Hz and 4.64 ms at 10 Hz, where the share
// before the landmark made it 10.52 and 7.16 ms; at 50 Hz the last sample
// before 660 ft lies past the reference's, and the prediction is the same.
TEST_F(DragFixture, AQuarterMilePredictionTakesTheShapesStartBeforeTheReferencesLandmark)
{
    struct Rate {
        std::uint32_t periodMs;
        double meanErrorMs;
    } const rates[] = {{125, 5.5}, {100, 5.0}, {20, 2.0}};
    for (const Rate& rate : rates) {
        SCOPED_TRACE(std::to_string(rate.periodMs) + " ms");
        double errors = 0.0;
        int launches = 0;
        for (std::uint32_t delay = 0; delay < 125; delay += 5, ++launches) {
            CQELGestioneDRKdragster t;
            FillLaunchedBetweenSamples(t, rate.periodMs, delay);
            float total = 0.0f;
            ASSERT_EQ(t.RunDragProcessing(1320, &total), 1);
            const RUNINFO& r = t.m_runInfo[0];
            ASSERT_GT(+r.ET_PREDICTED, 0) << delay << " ms late";
            errors += std::abs(r.ET_PREDICTED - r.TIME_1320);
        }
        EXPECT_LE(errors / launches, rate.meanErrorMs);
    }
    // Each to the millisecond, the 8 and 10 Hz ones 8 and 4 ms nearer the
    // slip than before.
    struct Case {
        std::uint32_t periodMs, delayMs;
        std::int32_t predicted;
    } const cases[] = {{125, 50, 10341}, {100, 30, 10321}, {20, 50, 10343}};
    for (const Case& c : cases) {
        CQELGestioneDRKdragster t;
        FillLaunchedBetweenSamples(t, c.periodMs, c.delayMs);
        float total = 0.0f;
        ASSERT_EQ(t.RunDragProcessing(1320, &total), 1);
        EXPECT_EQ(+t.m_runInfo[0].ET_PREDICTED, c.predicted) << c.periodMs << " ms, " << c.delayMs << " ms late";
    }
}

// A whole slip gives the same numbers whatever changes around it: the
// calibrated distance at each split time and along the run, the total of
// every increment written and the prediction, each to the last bit. They were
// taken once from the program and agree with the car's closed form: the
// distances to within 0.1 ft or 0.1 %, the predicted ET to within 0.25 % of
// the car's true time at the race length.
namespace {

// The same float to the last bit, told with all its digits.
::testing::AssertionResult SameFloat(float actual, float expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    char text[80];
    std::snprintf(text, sizeof text, "reads %.9g, not %.9g", static_cast<double>(actual),
                  static_cast<double>(expected));
    return ::testing::AssertionFailure() << text;
}

// Two processed tests give the same numbers to the last bit: the distance
// and its total, the prediction and the run values of their first run.
void ExpectSameProcessing(const CQELGestioneDRKdragster& a, float aTotal, const CQELGestioneDRKdragster& b,
                          float bTotal)
{
    EXPECT_TRUE(SameFloat(aTotal, bTotal)) << "total";
    ASSERT_EQ(a.m_distance.size(), b.m_distance.size());
    EXPECT_EQ(std::memcmp(a.m_distance.data(), b.m_distance.data(), a.m_distance.size() * sizeof(float)), 0);
    const RUNINFO& x = a.m_runInfo[0];
    const RUNINFO& y = b.m_runInfo[0];
    EXPECT_EQ(+x.ET_PREDICTED, +y.ET_PREDICTED);
    EXPECT_EQ(+x.ET_PREDICTION_FLAG, +y.ET_PREDICTION_FLAG);
    EXPECT_TRUE(SameFloat(x.MAX_RPM, y.MAX_RPM)) << "maximum rpm";
    EXPECT_TRUE(SameFloat(x.SHIFT_RPM_VALUE, y.SHIFT_RPM_VALUE)) << "shift rpm";
    EXPECT_EQ(+x.RPM_121_TIME, +y.RPM_121_TIME);
}

}  // namespace

TEST_F(DragFixture, AWholeSlipGivesItsNumbersToTheLastBit)
{
    // The distance (ft) read at each split time of the slip and at these
    // times (ms from the start of the log).
    static constexpr std::uint32_t kAlongMs[] = {2500, 3000, 4000, 5000, 6000, 8000, 10000, 12000, 15990};
    struct Slip {
        std::vector<int> splits;
        std::vector<float> atSplits;
        std::vector<float> along;
        float total;
    };
    const Slip whole{{60, 330, 660, 1000, 1320},
                     {60.0003319f, 330.000458f, 660.000244f, 1000.00012f, 1320.00635f},
                     {5.91331291f, 22.9487343f, 85.1989059f, 177.838058f, 294.275421f, 578.537292f, 908.315979f,
                      1265.68091f, 2022.17896f},
                     36016.3281f};
    const Slip of500{{60, 500},
                     {60.0003319f, 500.000549f},
                     {5.91331291f, 22.9487343f, 85.1919861f, 177.805588f, 294.210815f, 578.509399f, 908.467163f,
                      1266.11938f, 2023.26489f},
                     22987.5508f};
    struct Case {
        int raceLength;
        const Slip& slip;
        std::int32_t predicted;
        std::int32_t flag;
        float referenceSpeed;
    } cases[] = {
        {330, whole, 4276, 1, 89.5897446f},
        {500, of500, 5486, 0, 101.799202f},
        {660, whole, 6503, 1, 109.645966f},
        {1320, whole, 10293, 1, 125.979027f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("race length " + std::to_string(c.raceLength));
        CQELGestioneDRKdragster t;
        knownrun::Fill(t, 16000, c.slip.splits, kImperial);
        float total = 0.0f;
        ASSERT_EQ(t.RunDragProcessing(c.raceLength, &total), 1);
        const RUNINFO& r = t.m_runInfo[0];
        for (std::size_t i = 0; i < c.slip.splits.size(); ++i) {
            const int feet = c.slip.splits[i];
            const float d = DistanceAtSplit(t, feet);
            EXPECT_TRUE(SameFloat(d, c.slip.atSplits[i])) << feet << " ft";
            EXPECT_GE(d, static_cast<float>(feet)) << feet << " ft";
            EXPECT_LE(d, static_cast<float>(feet) + 0.01f) << feet << " ft";
        }
        for (std::size_t i = 0; i < std::size(kAlongMs); ++i) {
            const float d = t.GetDistanceAt(0, kAlongMs[i]);
            EXPECT_TRUE(SameFloat(d, c.slip.along[i])) << kAlongMs[i] << " ms";
            const double car = knownrun::Feet(kAlongMs[i]);
            EXPECT_NEAR(d, car, std::max(0.1, 0.001 * car)) << kAlongMs[i] << " ms";
        }
        EXPECT_TRUE(SameFloat(total, c.slip.total)) << "total";
        EXPECT_EQ(+r.ET_PREDICTED, c.predicted);
        EXPECT_EQ(+r.ET_PREDICTION_FLAG, c.flag);
        EXPECT_TRUE(SameFloat(r.ET_REFERENCE_SPEED, c.referenceSpeed)) << "reference speed";
        const double trueTime = knownrun::SplitMs(c.raceLength);
        EXPECT_NEAR(+r.ET_PREDICTED, trueTime, 0.0025 * trueTime);
    }
}

// A split inside the log has the channels' values, up to its last
// millisecond; one a millisecond later has none. The values are read in the
// run's first lap, whose end counts as the value queries count it.
TEST_F(DragFixture, ASplitAtTheLogsLastMillisecondHasItsValuesAndOneLaterHasNone)
{
    struct Case {
        const char* name;
        std::uint32_t lapMs;    // length of the run's lap; the log holds 16000 ms
        std::uint32_t atMs;     // the 1320 ft time's place from the lap start
        bool hasValues;
    } cases[] = {
        {"the log's last millisecond", 16000, 15999, true},
        {"the end of the log", 16000, 16000, false},
        {"the lap's end, with the log going on", 15000, 15000, true},
        {"a millisecond past the lap", 15000, 15001, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CQELGestioneDRKdragster t;
        knownrun::Fill(t, 16000, {60, 330, 660, 1000}, kImperial);
        t.m_datiGiro[0].lapTimeMs = c.lapMs;
        float total = 0.0f;
        ASSERT_EQ(t.RunDragProcessing(1320, &total), 1);
        RUNINFO& r = t.m_runInfo[0];
        ASSERT_EQ(+r.RUN_START, static_cast<std::int32_t>(knownrun::kLaunchMs));
        knownrun::SetSplit(r, 1320, static_cast<std::int32_t>(c.atMs - knownrun::kLaunchMs));
        for (int channel : {knownrun::kRpm, knownrun::kShaft}) {
            float value = -1.0f;
            EXPECT_EQ(t.GetValueAtSplit(channel, 0, 1320, &value), c.hasValues ? 1 : 0) << channel;
            // The last sample of the log or of the lap (held flat past it).
            const std::size_t sample = std::min<std::size_t>(c.atMs / knownrun::kPeriodMs, 1599);
            EXPECT_EQ(value, c.hasValues ? t.m_floatSamples[static_cast<std::size_t>(channel)][sample] : 0.0f)
                << channel;
        }
    }
}

// ------------------------------------------------------------------ readings of a window the log cannot fill

namespace {

// The highest sample of a channel of the known run from the launch to the
// end of its log, as a reading from the part logged takes it (from 0 up).
float HighestLoggedAfterLaunch(const CQELGestioneDRKdragster& t, int channel)
{
    const std::vector<float>& samples = t.m_floatSamples[static_cast<std::size_t>(channel)];
    float best = 0.0f;
    for (std::size_t i = knownrun::kLaunchMs / knownrun::kPeriodMs; i < samples.size(); ++i)
        best = std::max(best, samples[i]);
    return best;
}

}  // namespace

// The maxima are the run's from its start to the slip's time of the race
// length, the launch values from 1000 to 300 ms before the start. A log that
// ends before that time cannot give the run's maxima (the part logged 5 s
// after the launch reaches 8562 rpm of the car's 9910), and a log at 1 Hz
// holds no sample in the launch window: such a window gives no value, and
// the run counts as lacking it. A log that holds the last sample the window
// reads gives every value of the whole log, to the last bit.
TEST_F(DragFixture, AWindowTheLogCannotFillGivesNoReading)
{
    const std::uint32_t finish = knownrun::kLaunchMs + knownrun::SplitMs(1320);
    const std::uint32_t holdsLastRead = finish / knownrun::kPeriodMs * knownrun::kPeriodMs;
    const std::uint32_t eighth = knownrun::kLaunchMs + knownrun::SplitMs(660);
    struct Case {
        const char* name;
        std::uint32_t logMs, periodMs;
        int raceLength;
        bool maxima, launch;   // the windows the log holds
        std::uint32_t lapMs = 0;   // the run's lap, when it ends before the log
    } const cases[] = {
        {"whole log", 16000, 10, 1320, true, true},
        {"ends 5 s after the launch", knownrun::kLaunchMs + 5000, 10, 1320, false, true},
        {"ends 0.8 s before the finish", finish - 800, 10, 1320, false, true},
        {"holds the last sample the window reads", holdsLastRead, 10, 1320, true, true},
        {"ends a sample before it", holdsLastRead - 10, 10, 1320, false, true},
        {"ends before the 1/8 mile finish", eighth - 500, 10, 660, false, true},
        {"at 1 Hz", 16000, 1000, 1320, true, false},
        {"the run's lap ends 0.8 s before the finish, the log goes on", 16000, 10, 1320, false, true, finish - 800},
    };
    const auto expectValues = [](const char* what, const float (&got)[3], const float (&whole)[3], bool held) {
        for (int k = 0; k < 3; ++k)
            EXPECT_TRUE(SameFloat(got[k], held ? whole[k] : 0.0f)) << what << " " << k;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CQELGestioneDRKdragster whole, t;
        knownrun::Fill(whole, 16000, {60, 330, 660, 1000, 1320}, kImperial, c.periodMs);
        knownrun::Fill(t, c.logMs, {60, 330, 660, 1000, 1320}, kImperial, c.periodMs);
        if (c.lapMs != 0)
            t.m_datiGiro[0].lapTimeMs = c.lapMs;
        float total = 0.0f;
        ASSERT_EQ(whole.RunDragProcessing(c.raceLength, &total), 1);
        ASSERT_EQ(t.RunDragProcessing(c.raceLength, &total), 1);
        const RUNINFO& w = whole.m_runInfo[0];
        const RUNINFO& r = t.m_runInfo[0];
        ASSERT_EQ(+r.RUN_START, static_cast<std::int32_t>(knownrun::kLaunchMs));
        const CQELGestioneDRKdragster::ReadingWindows held = t.LoggedReadingWindows(0, c.raceLength);
        EXPECT_EQ(held.maxima, c.maxima);
        EXPECT_EQ(held.launch, c.launch);
        expectValues("maximum", {r.MAX_RPM, r.MAX_TEMP1, r.MAX_TEMP2}, {w.MAX_RPM, w.MAX_TEMP1, w.MAX_TEMP2},
                     c.maxima);
        expectValues("launch value", {r.LAUNCH_RPM, r.LAUNCH_TEMP1, r.LAUNCH_TEMP2},
                     {w.LAUNCH_RPM, w.LAUNCH_TEMP1, w.LAUNCH_TEMP2}, c.launch);
        // The whole log reads the car: its top speed of engine at the finish.
        if (c.maxima && c.periodMs == 10) {
            EXPECT_GT(+r.MAX_RPM, static_cast<float>(knownrun::EngineRpm(finish - 100)));
        }
    }
}

// Each launch value averages its own channel's samples over the launch
// window, 1000 to 300 ms before the start, at whatever rate that channel is
// logged: here the engine at 100 Hz, the exhaust at 10 Hz and the cylinder
// head at 8 Hz, whose temperatures climb through the window.
TEST_F(DragFixture, LaunchValuesOfChannelsLoggedAtDifferentRates)
{
    CQELGestioneDRKdragster t;
    knownrun::Fill(t, 16000, {60, 330, 660, 1000, 1320}, kImperial);
    const struct {
        int channel;
        std::uint32_t periodMs;
        std::int16_t rateCode;
    } rates[] = {{knownrun::kEgt, 100, 2}, {knownrun::kCht, 125, 12}};
    for (const auto& rate : rates) {
        const auto c = static_cast<std::size_t>(rate.channel);
        const std::uint32_t samples = t.m_descProva.durationMs / rate.periodMs;
        t.m_descMisure[c].rateCode = rate.rateCode;
        t.m_descMisure[c].sampleCount = samples;
        t.m_measureState[c].periodMs = static_cast<std::int16_t>(rate.periodMs);
        t.m_measureState[c].rateHz = static_cast<std::int16_t>(1000 / rate.periodMs);
        t.m_floatSamples[c].resize(samples);
        for (std::uint32_t k = 0; k < samples; ++k)
            t.m_floatSamples[c][k] = static_cast<float>(knownrun::ChannelValue(rate.channel, k * rate.periodMs));
    }
    float total = 0.0f;
    ASSERT_EQ(t.RunDragProcessing(1320, &total), 1);
    const RUNINFO& r = t.m_runInfo[0];
    ASSERT_EQ(+r.RUN_START, static_cast<std::int32_t>(knownrun::kLaunchMs));
    // The samples from 1000 ms to 1700 ms: the engine idles at 3500 rpm, the
    // exhaust's read at 1000 .. 1600 ms average 500 + 1300 / 100, the
    // cylinder head's at 1000 .. 1500 ms 90 + 1250 / 1000.
    EXPECT_FLOAT_EQ(+r.LAUNCH_RPM, 3500.0f);
    EXPECT_NEAR(+r.LAUNCH_TEMP1, 513.0, 0.001);
    EXPECT_NEAR(+r.LAUNCH_TEMP2, 91.25, 0.0001);
}

// A file an earlier version saved holds, as the run's, the maxima it took
// from the part logged, all three at once. Read again, a run whose every
// maximum is just what that part gives is cleared, and the load says so
// once, naming the values; a run with any other value (typed, or 0 where the
// part gives one) keeps them all, also a value that reads the part's
// highest sample (typed over "----", as the racer read it off the plot).
// A launch value typed for a window with no sample stays too.
TEST_F(DragFixture, ReadingsAnEarlierVersionTookFromThePartLoggedAreClearedAndTypedOnesStay)
{
    constexpr float kPart = -1.0f;   // the record holds the part's reading
    struct Case {
        const char* name;
        std::array<float, 3> stored;   // rpm, EGT, CHT
        bool cleared;
    } const cases[] = {
        {"all three from the part logged", {kPart, kPart, kPart}, true},
        {"two from it, one typed", {13232.0f, kPart, kPart}, false},
        {"the rpm and the head temperature typed as the part's, no exhaust", {kPart, 0.0f, kPart}, false},
        {"the rpm typed alone", {13232.0f, 0.0f, 0.0f}, false},
        {"the part's highest rpm typed alone", {kPart, 0.0f, 0.0f}, false},
        {"the part's highest rpm beside a typed temperature", {kPart, 650.0f, 0.0f}, false},
    };
    const std::uint32_t logMs = knownrun::kLaunchMs + 5000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CQELGestioneDRKdragster t;
        knownrun::Fill(t, logMs, {60, 330, 660, 1000, 1320}, kImperial);
        RUNINFO& r = t.m_runInfo[0];
        const int channels[3] = {knownrun::kRpm, knownrun::kEgt, knownrun::kCht};
        std::array<float, 3> stored = c.stored;
        for (std::size_t k = 0; k < 3; ++k)
            if (stored[k] == kPart)
                stored[k] = HighestLoggedAfterLaunch(t, channels[k]);
        r.MAX_RPM = stored[0];
        r.MAX_TEMP1 = stored[1];
        r.MAX_TEMP2 = stored[2];
        float total = 0.0f;
        pelmora::MessageCapture told;
        ASSERT_EQ(t.RunDragProcessing(1320, &total), 1);
        ASSERT_EQ(+r.RUN_START, static_cast<std::int32_t>(knownrun::kLaunchMs));
        const float after[3] = {r.MAX_RPM, r.MAX_TEMP1, r.MAX_TEMP2};
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_TRUE(SameFloat(after[k], c.cleared ? 0.0f : stored[k])) << k;
        std::vector<std::string> texts;
        for (const pelmora::Message& m : told.Messages())
            texts.push_back(m.text);
        if (!c.cleared) {
            EXPECT_EQ(texts, std::vector<std::string>{});
            continue;
        }
        ASSERT_EQ(texts.size(), 1u);
        const std::string run = "\n- " + pelmora::FieldToString(r.NOME_RUN) + ": the max rpm (" +
                                pelmora::FormatC("%.0f", static_cast<double>(stored[0])) +
                                "), the max exhaust temperature (" +
                                pelmora::FormatC("%.2f", static_cast<double>(stored[1])) +
                                ") and the max cylinder head temperature (" +
                                pelmora::FormatC("%.2f", static_cast<double>(stored[2])) +
                                "): the log ends before the slip's 1320 ft time\n";
        EXPECT_NE(texts[0].find(run), std::string::npos) << texts[0];
        EXPECT_NE(texts[0].find("an earlier version took from the part of a run that the log holds"),
                  std::string::npos)
            << texts[0];
        // Computed again (after an edit), the cleared run says nothing more.
        pelmora::MessageCapture again;
        ASSERT_EQ(t.ComputeDistance(&total, 1320), 1);
        EXPECT_TRUE(again.Messages().empty());
    }
    // A test that logs the engine alone of the three: its one maximum from
    // the part logged is cleared.
    CQELGestioneDRKdragster alone;
    knownrun::Fill(alone, logMs, {60, 330, 660, 1000, 1320}, kImperial);
    float computed = 0.0f;
    ASSERT_EQ(alone.RunDragProcessing(1320, &computed), 1);
    pelmora::CopyToField(alone.m_descMisure[knownrun::kEgt].name, "T1");
    pelmora::CopyToField(alone.m_descMisure[knownrun::kCht].name, "T2");
    alone.m_runInfo[0].MAX_RPM = HighestLoggedAfterLaunch(alone, knownrun::kRpm);
    ASSERT_GT(+alone.m_runInfo[0].MAX_RPM, 8000.0f);
    ASSERT_EQ(alone.ComputeDistance(&computed, 1320), 1);
    EXPECT_TRUE(SameFloat(alone.m_runInfo[0].MAX_RPM, 0.0f));

    // A log at 1 Hz: the launch window holds no sample, a typed value stays.
    CQELGestioneDRKdragster slow;
    knownrun::Fill(slow, 16000, {60, 330, 660, 1000, 1320}, kImperial, 1000);
    slow.m_runInfo[0].LAUNCH_RPM = 2200.0f;
    float total = 0.0f;
    ASSERT_EQ(slow.RunDragProcessing(1320, &total), 1);
    EXPECT_TRUE(SameFloat(slow.m_runInfo[0].LAUNCH_RPM, 2200.0f));
    EXPECT_TRUE(SameFloat(slow.m_runInfo[0].LAUNCH_TEMP1, 0.0f));
}

// ------------------------------------------------------------------ contradicting slips

namespace {

// The known run's slip with some of its times put where the car was
// elsewhere, and which times the slip then leaves out.
struct ContradictingSlip {
    const char* name;
    std::vector<std::pair<int, std::int32_t>> times;  // feet, ms from the launch (500: the 660-ft field)
    std::vector<int> contradicted;
};

std::vector<ContradictingSlip> ContradictingSlips()
{
    const auto at = [](int feet) { return knownrun::SplitMs(feet); };
    return {
        {"330 and 660 ft times swapped",
         {{60, at(60)}, {330, at(660)}, {660, at(330)}, {1000, at(1000)}, {1320, at(1320)}},
         {330, 660}},
        {"660 ft time equal to the 330 ft time",
         {{60, at(60)}, {330, at(330)}, {660, at(330)}, {1000, at(1000)}, {1320, at(1320)}},
         {330, 660}},
        // Either of the two could be the wrong one: both rise with the rest.
        {"60 ft time after the 330 ft time",
         {{60, at(330) + 100}, {330, at(330)}, {660, at(660)}, {1000, at(1000)}, {1320, at(1320)}},
         {60, 330}},
        {"1000 ft time before the 330 and 660 ft times",
         {{60, at(60)}, {330, at(330)}, {660, at(660)}, {1000, at(330) - 1}, {1320, at(1320)}},
         {1000}},
        {"1320 ft time equal to the 1000 ft time, 660 ft missing",
         {{60, at(60)}, {330, at(330)}, {1000, at(1000)}, {1320, at(1000)}},
         {1000, 1320}},
        {"500 ft time before the 60 ft time", {{60, at(60)}, {500, at(60) - 1}}, {60, 500}},
        // One time typed wrong among four that rise is left out alone.
        {"1000 ft time typed 1.2000 s",
         {{60, at(60)}, {330, at(330)}, {660, at(660)}, {1000, 1200}, {1320, at(1320)}},
         {1000}},
        {"60 ft time typed 16.5600 s",
         {{60, 16560}, {330, at(330)}, {660, at(660)}, {1000, at(1000)}, {1320, at(1320)}},
         {60}},
        {"660 ft time typed past the 1000 ft time, 330 ft missing",
         {{60, at(60)}, {660, at(1000) + 50}, {1000, at(1000)}, {1320, at(1320)}},
         {660, 1000}},
        {"330 ft time typed after every other",
         {{60, at(60)}, {330, 20000}, {660, at(660)}, {1000, at(1000)}, {1320, at(1320)}},
         {330}},
        // Times no car makes are left out alone before the rest must rise:
        // two that rise together outvote no good one.
        {"330 and 660 ft times with the decimal point slipped",
         {{60, at(60)}, {330, 428}, {660, 652}, {1000, at(1000)}, {1320, at(1320)}},
         {330, 660}},
        {"60 ft time typed 0.1000 s", {{60, 100}, {330, at(330)}, {660, at(660)}, {1000, at(1000)}, {1320, at(1320)}},
         {60}},
        {"500 ft time no car makes", {{60, at(60)}, {500, 1200}}, {500}},
        // A stretch no car runs (320 ft in 50 ms): either time may be the
        // wrong one, as with two swapped times.
        {"1320 ft time typed just after the 1000 ft time",
         {{60, at(60)}, {330, at(330)}, {660, at(660)}, {1000, at(1000)}, {1320, at(1000) + 50}},
         {1000, 1320}},
    };
}

void FillSlip(CQELGestioneDRKdragster& t, const std::vector<std::pair<int, std::int32_t>>& times,
              const std::vector<int>& leftOut)
{
    knownrun::Fill(t, 16000, {}, kImperial);
    for (const auto& [feet, ms] : times)
        if (std::find(leftOut.begin(), leftOut.end(), feet) == leftOut.end())
            knownrun::SetSplit(t.m_runInfo[0], feet, ms);
}

}  // namespace

// Which times the slip leaves out: the fewest that let the others rise. A
// time is left out when some longest rising run of the present times goes
// without it, so one wrong time among rising ones goes alone, and both of
// two that nothing else tells apart go; missing times count for nothing.
TEST_F(DragFixture, ASlipLeavesOutTheFewestTimesThatLetTheOthersRise)
{
    for (const ContradictingSlip& c : ContradictingSlips()) {
        CQELGestioneDRKdragster t;
        FillSlip(t, c.times, {});
        const RUNINFO& r = t.m_runInfo[0];
        for (int feet : {60, 330, 660, 1000, 1320}) {
            const int field = feet == 660 && c.times.size() == 2 ? 500 : feet;
            const bool expected = std::find(c.contradicted.begin(), c.contradicted.end(), field) != c.contradicted.end();
            EXPECT_EQ(CQELGestioneDRKdragster::SplitContradicted(r, field), expected) << c.name << ", " << field;
            // The same times kept elsewhere (a row of the runs table) give the same answer.
            const CQELGestioneDRKdragster::SlipTimes times{r.TIMENEW_0060, r.TIMENEW_0330, r.TIMENEW_0660,
                                                           r.TIMENEW_1000, r.TIMENEW_1320};
            EXPECT_EQ(CQELGestioneDRKdragster::SplitContradicted(times, field), expected) << c.name << ", " << field;
        }
    }
    // Why each is left out: a pair with a time the slip keeps, where there is
    // one, else with the other time left out; each pair once.
    const std::pair<const char*, std::vector<std::pair<int, int>>> why[] = {
        {"330 and 660 ft times swapped", {{330, 660}}},
        {"60 ft time after the 330 ft time", {{60, 330}}},
        {"660 ft time equal to the 330 ft time", {{330, 660}}},
        {"1000 ft time before the 330 and 660 ft times", {{660, 1000}}},
        {"1000 ft time typed 1.2000 s", {{0, 1000}}},
        {"60 ft time typed 16.5600 s", {{60, 330}}},
        {"660 ft time typed past the 1000 ft time, 330 ft missing", {{660, 1000}}},
        {"330 ft time typed after every other", {{330, 660}}},
        {"330 and 660 ft times with the decimal point slipped", {{0, 330}, {0, 660}}},
        {"60 ft time typed 0.1000 s", {{0, 60}}},
    };
    for (const auto& [name, pairs] : why)
        for (const ContradictingSlip& c : ContradictingSlips())
            if (std::string(c.name) == name) {
                CQELGestioneDRKdragster t;
                FillSlip(t, c.times, {});
                EXPECT_EQ(CQELGestioneDRKdragster::ContradictingSplits(t.m_runInfo[0]), pairs) << name;
            }
    // Two times wrong among five: the three that rise are kept. Two that
    // rise with each other but that no car makes (a 660 ft time of 0.5 s, a
    // 1000 ft time of 0.6 s) are left out alone, as those that do not rise
    // are: they outvote no good time.
    const CQELGestioneDRKdragster::SlipTimes twoWrong{10000, 42770, 6000, 5000, 105000};
    const CQELGestioneDRKdragster::SlipTimes twoRising{10000, 42770, 5000, 6000, 105000};
    for (int feet : {60, 330, 660, 1000, 1320}) {
        EXPECT_EQ(CQELGestioneDRKdragster::SplitContradicted(twoWrong, feet), feet == 660 || feet == 1000) << feet;
        EXPECT_EQ(CQELGestioneDRKdragster::SplitContradicted(twoRising, feet), feet == 660 || feet == 1000) << feet;
    }
    CQELGestioneDRKdragster t;
    knownrun::Fill(t, 16000, {60, 330, 660, 1000, 1320}, kImperial);
    EXPECT_TRUE(CQELGestioneDRKdragster::ContradictingSplits(t.m_runInfo[0]).empty());
}

// A slip's contradicting times are used for nothing: the distance, its
// total, the prediction and the run values come out exactly as from the same
// slip without them, and no value is read at their splits. The prediction a
// file held before is not kept.
TEST_F(DragFixture, ContradictingTimesAreUsedForNothing)
{
    for (const ContradictingSlip& c : ContradictingSlips()) {
        const bool of500 = c.times.size() == 2;
        for (int raceLength : of500 ? std::vector<int>{500} : std::vector<int>{330, 660, 1320}) {
            SCOPED_TRACE(std::string(c.name) + ", race length " + std::to_string(raceLength));
            pelmora::MessageCapture messages;  // the load's message has its own test
            CQELGestioneDRKdragster told, without;
            FillSlip(told, c.times, {});
            FillSlip(without, c.times, c.contradicted);
            for (CQELGestioneDRKdragster* t : {&told, &without}) {
                // What an earlier computation left in the file.
                t->m_runInfo[0].ET_PREDICTED = 7042;
                t->m_runInfo[0].ET_PREDICTION_FLAG = 1;
            }
            float toldTotal = 0.0f, withoutTotal = 0.0f;
            ASSERT_EQ(told.RunDragProcessing(raceLength, &toldTotal), 1);
            ASSERT_EQ(without.RunDragProcessing(raceLength, &withoutTotal), 1);
            ASSERT_NO_FATAL_FAILURE(ExpectSameProcessing(told, toldTotal, without, withoutTotal));
            const RUNINFO& a = told.m_runInfo[0];
            const int from = raceLength == 1320 ? 660 : 60;
            const auto kept = [&c](int feet) {
                const auto has = [feet](const auto& time) { return time.first == feet; };
                return std::find_if(c.times.begin(), c.times.end(), has) != c.times.end() &&
                       std::find(c.contradicted.begin(), c.contradicted.end(), feet) == c.contradicted.end();
            };
            if (!kept(raceLength) || !kept(from)) {
                EXPECT_EQ(+a.ET_PREDICTED, 0);
                EXPECT_EQ(+a.ET_PREDICTION_FLAG, 0);
            } else {
                // The times kept predict as they would alone.
                EXPECT_GT(+a.ET_PREDICTED, 0);
            }
            for (int feet : c.contradicted) {
                float value = -1.0f;
                EXPECT_EQ(told.GetValueAtSplit(knownrun::kShaft, 0, feet, &value), 0) << feet;
                EXPECT_EQ(value, 0.0f) << feet;
            }
            float reserved = 0, start = 0, at60 = 0, at330 = 0, at660 = 0, at1000 = 0, at1320 = 0;
            EXPECT_EQ(told.GetSplitValues(knownrun::kShaft, 0, &reserved, &start, &at60, &at330, &at660, &at1000,
                                          &at1320),
                      0);
            // Every time left reads its own distance.
            for (const auto& [feet, ms] : c.times) {
                if (std::find(c.contradicted.begin(), c.contradicted.end(), feet) != c.contradicted.end())
                    continue;
                const float d = told.GetDistanceAt(0, knownrun::kLaunchMs + static_cast<std::uint32_t>(ms));
                EXPECT_GE(d, static_cast<float>(feet)) << feet;
                EXPECT_LE(d, static_cast<float>(feet) + 0.01f) << feet;
            }
        }
    }
}

// A slip with the 330 and 660 ft times swapped: the quarter mile predicts
// nothing (not a time counted from the 330 ft mark), and the distance at the
// true 660 ft time reads about 660 ft, not 330.
TEST_F(DragFixture, ASwappedSlipPredictsNothingAndReadsTheCarsDistance)
{
    pelmora::MessageCapture told;
    CQELGestioneDRKdragster t;
    FillSlip(t, ContradictingSlips()[0].times, {});
    float total = 0.0f;
    ASSERT_EQ(t.RunDragProcessing(1320, &total), 1);
    EXPECT_EQ(+t.m_runInfo[0].ET_PREDICTED, 0);
    EXPECT_EQ(+t.m_runInfo[0].ET_PREDICTION_FLAG, 0);
    const std::uint32_t true660 = knownrun::kLaunchMs + static_cast<std::uint32_t>(knownrun::SplitMs(660));
    EXPECT_NEAR(t.GetDistanceAt(0, true660), 660.0, 1.0);
}

// The load says once which times the runs' slips leave out and why, naming
// each run as the run report does; a test whose slips all rise says
// nothing, and computing the distance again (after an edit) says nothing.
TEST_F(DragFixture, TheLoadTellsOnceWhichTimesTheSlipsLeaveOut)
{
    CQELGestioneDRKdragster t;
    FillSlip(t, ContradictingSlips()[0].times, {});
    pelmora::CopyToField(t.m_parGar.testName, "Finals");
    pelmora::CopyToField(t.m_runInfo[0].NOME_RUN, "");
    RUNINFO second = t.m_runInfo[0];
    second.NUMERO_RUN = 2;
    pelmora::CopyToField(second.NOME_RUN, "Lane B");
    knownrun::SetSplit(second, 330, knownrun::SplitMs(330));
    knownrun::SetSplit(second, 660, knownrun::SplitMs(660));
    knownrun::SetSplit(second, 1320, knownrun::SplitMs(1000));
    RUNINFO whole = second;
    whole.NUMERO_RUN = 3;
    knownrun::SetSplit(whole, 1320, knownrun::SplitMs(1320));
    RUNINFO oneWrong = whole;
    oneWrong.NUMERO_RUN = 4;
    pelmora::CopyToField(oneWrong.NOME_RUN, "Run 4 - 8.5250");
    knownrun::SetSplit(oneWrong, 60, 16560);
    t.m_runInfo = {t.m_runInfo[0], whole, second, oneWrong};
    t.m_descProva2.runCount = 4;
    {
        pelmora::MessageCapture capture;
        float total = 0.0f;
        ASSERT_EQ(t.RunDragProcessing(1320, &total), 1);
        ASSERT_EQ(capture.Messages().size(), 1u);
        const std::string& text = capture.Messages()[0].text;
        EXPECT_NE(text.find("The test 'Finals' (test file '"), std::string::npos) << text;
        for (const char* line :
             {"\n- Run 1: the 330 ft time (6.5150 s) and the 660 ft time (4.2770 s) are left out: the 660 ft time is "
              "not after the 330 ft time, and the slip cannot tell which is wrong\n",
              "\n- Lane B: the 1000 ft time (8.5250 s) and the 1320 ft time (8.5250 s) are left out: the 1320 ft time "
              "is not after the 1000 ft time, and the slip cannot tell which is wrong\n",
              "\n- Run 4 - 8.5250: the 60 ft time (16.5600 s) is left out: it is not before the 330 ft time "
              "(4.2770 s)\n",
              "use none of the times left out, and the time slip, the Run Summary and the run report mark them "
              "\"(!)\"."})
            EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
        EXPECT_EQ(text.find("Run 3"), std::string::npos) << text;
        EXPECT_NE(text.find("What to do: "), std::string::npos) << text;
    }
    pelmora::MessageCapture again;
    float total = 0.0f;
    ASSERT_EQ(t.ComputeDistance(&total, 1320), 1);
    EXPECT_TRUE(again.Messages().empty());

    CQELGestioneDRKdragster rising;
    knownrun::Fill(rising, 16000, {60, 330, 660, 1000, 1320}, kImperial);
    ASSERT_EQ(rising.RunDragProcessing(1320, &total), 1);
    EXPECT_TRUE(again.Messages().empty());
}

// The message names each time as the race length names it (the 660-ft
// field's time is the 500 ft time at 500 ft), says which of the times left
// out no display shows at that race length, and claims a mark only for the
// times a display shows.
TEST_F(DragFixture, TheLoadsMessageNamesTheTimesAsTheRaceLengthShowsThem)
{
    const auto at = [](int feet) { return knownrun::SplitMs(feet); };
    const char* const kMarkThem = "the run report mark them \"(!)\".";
    const char* const kMarkThoseShown = "the run report mark those they show \"(!)\".";
    struct Case {
        const char* name;
        int raceLength;
        std::vector<std::vector<std::pair<int, std::int32_t>>> slips;  // one run each
        std::vector<std::string> told;
        std::vector<std::string> untold;
    } cases[] = {
        {"500 ft time before the 60 ft time", 500, {{{60, at(60)}, {500, at(60) - 1}}},
         {": the 60 ft time (1.6560 s) and the 500 ft time (1.6550 s) are left out: the 500 ft time is not after "
          "the 60 ft time",
          kMarkThem},
         {"660 ft"}},
        {"1000 ft time before the 330 and 660 ft times at 1/8 mile", 660, {ContradictingSlips()[3].times},
         {": the 1000 ft time (4.2760 s, not shown at this race length) is left out: it is not after the 660 ft "
          "time (6.5150 s)\n",
          "use none of the times left out.\n"},
         {"(!)", "no car"}},
        {"the same at 1/4 mile", 1320, {ContradictingSlips()[3].times},
         {": the 1000 ft time (4.2760 s) is left out: it is not after the 660 ft time (6.5150 s)\n", kMarkThem},
         {"not shown"}},
        {"one time shown and one hidden at 330 ft", 330,
         {ContradictingSlips()[3].times, ContradictingSlips()[7].times},
         {": the 1000 ft time (4.2760 s, not shown at this race length) is left out: it is not after the 660 ft "
          "time (6.5150 s, not shown at this race length)\n",
          ": the 60 ft time (16.5600 s) is left out: it is not before the 330 ft time (4.2770 s)\n",
          kMarkThoseShown},
         {}},
        // A time no car makes is told as such, and takes no good time with it.
        {"1000 ft time typed 1.2000 s at 1/8 mile", 660, {ContradictingSlips()[6].times},
         {": the 1000 ft time (1.2000 s, not shown at this race length) is left out: no car reaches 1000 ft in "
          "1.2000 s\n",
          " has time slips with times no car can make, or whose times do not all rise with the distance. Each slip "
          "leaves out a time no car reaches from the standstill, then keeps the most times that rise no faster than a "
          "car runs:\n",
          "use none of the times left out.\n"},
         {"(!)", "not after"}},
        {"330 and 660 ft times with the decimal point slipped", 1320, {ContradictingSlips()[10].times},
         {": the 330 ft time (0.4280 s) is left out: no car reaches 330 ft in 0.4280 s; the 660 ft time (0.6520 s) "
          "is left out: no car reaches 660 ft in 0.6520 s\n",
          kMarkThem},
         {"the 60 ft", "not before"}},
        {"60 ft time typed 0.1000 s", 660, {ContradictingSlips()[11].times},
         {": the 60 ft time (0.1000 s) is left out: no car reaches 60 ft in 0.1000 s\n", kMarkThem},
         {"330 ft"}},
        {"500 ft time no car makes", 500, {ContradictingSlips()[12].times},
         {": the 500 ft time (1.2000 s) is left out: no car reaches 500 ft in 1.2000 s\n", kMarkThem},
         {"660 ft", "60 ft time"}},
        {"1320 ft time typed just after the 1000 ft time", 1320, {ContradictingSlips()[13].times},
         {": the 1000 ft time (8.5250 s) and the 1320 ft time (8.5750 s) are left out: no car runs from 1000 ft to "
          "1320 ft in 0.0500 s, and the slip cannot tell which is wrong\n",
          " has time slips with times no car can make, or whose times do not all rise with the distance.",
          kMarkThem},
         {"not after", "not before"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CQELGestioneDRKdragster t;
        FillSlip(t, c.slips[0], {});
        std::vector<RUNINFO> runs;
        for (std::size_t i = 0; i < c.slips.size(); ++i) {
            RUNINFO r = t.m_runInfo[0];
            r.NUMERO_RUN = static_cast<std::uint16_t>(i + 1);
            knownrun::SetSlip(r, {0, 0, 0, 0, 0});
            for (const auto& [feet, ms] : c.slips[i])
                knownrun::SetSplit(r, feet, ms);
            runs.push_back(r);
        }
        t.m_runInfo = runs;
        t.m_descProva2.runCount = static_cast<std::uint16_t>(runs.size());
        pelmora::MessageCapture capture;
        float total = 0.0f;
        ASSERT_EQ(t.RunDragProcessing(c.raceLength, &total), 1);
        ASSERT_EQ(capture.Messages().size(), 1u);
        const std::string& text = capture.Messages()[0].text;
        for (const std::string& line : c.told)
            EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
        for (const std::string& line : c.untold)
            EXPECT_EQ(text.find(line), std::string::npos) << line << "\nin\n" << text;
    }
}

// Two slips with one time typed wrong: it takes nothing else with it.
// At 1/8 mile a 1000 ft time typed 1.2000 s leaves the ET prediction, the
// maximum rpm and the shift point exactly as the whole slip gives them; a
// 60 ft time typed 16.5600 s leaves every other time its own distance.
TEST_F(DragFixture, OneTimeTypedWrongLeavesTheOthersTheirNumbers)
{
    pelmora::MessageCapture told;
    CQELGestioneDRKdragster typo, whole;
    FillSlip(typo, ContradictingSlips()[6].times, {});
    knownrun::Fill(whole, 16000, {60, 330, 660, 1000, 1320}, kImperial);
    float total = 0.0f;
    ASSERT_EQ(typo.RunDragProcessing(660, &total), 1);
    ASSERT_EQ(whole.RunDragProcessing(660, &total), 1);
    const RUNINFO& a = typo.m_runInfo[0];
    const RUNINFO& b = whole.m_runInfo[0];
    EXPECT_EQ(+a.ET_PREDICTED, 6503);
    EXPECT_EQ(+a.ET_PREDICTION_FLAG, 1);
    EXPECT_TRUE(SameFloat(a.MAX_RPM, b.MAX_RPM)) << "maximum rpm";
    EXPECT_GT(+a.MAX_RPM, 0.0f);
    EXPECT_TRUE(SameFloat(a.SHIFT_RPM_VALUE, b.SHIFT_RPM_VALUE)) << "shift rpm";
    EXPECT_GT(+a.SHIFT_RPM_VALUE, 0.0f);

    CQELGestioneDRKdragster late;
    FillSlip(late, ContradictingSlips()[7].times, {});
    ASSERT_EQ(late.RunDragProcessing(1320, &total), 1);
    for (int feet : {330, 660, 1000, 1320}) {
        EXPECT_TRUE(CQELGestioneDRKdragster::SplitUsable(late.m_runInfo[0], feet)) << feet;
        const float d = late.GetDistanceAt(0, knownrun::kLaunchMs + static_cast<std::uint32_t>(knownrun::SplitMs(feet)));
        EXPECT_GE(d, static_cast<float>(feet)) << feet;
        EXPECT_LE(d, static_cast<float>(feet) + 0.01f) << feet;
    }
    EXPECT_FALSE(CQELGestioneDRKdragster::SplitUsable(late.m_runInfo[0], 60));
    EXPECT_GT(+late.m_runInfo[0].ET_PREDICTED, 0);
}

// A slip is judged and calibrated by the times it shows (the ten-thousandths):
// a file whose millisecond copy disagrees gives the numbers of the slip it
// shows, and its message names the times shown. Copies that agree to the
// millisecond keep calibrating on the milliseconds, and a record whose
// ten-thousandths were never written reads as the open fills them.
TEST_F(DragFixture, ASlipIsJudgedAndCalibratedByTheTimesItShows)
{
    const auto at = [](int feet) { return knownrun::SplitMs(feet); };
    struct Case {
        const char* name;
        std::function<void(RUNINFO&)> change;  // on the known run's whole slip
        std::vector<int> shown;                // the slip it shows and calibrates as
        const char* told;                      // nullptr: no message
    } cases[] = {
        {"milliseconds of 330 and 660 ft swapped",
         [&](RUNINFO& r) {
             r.TIME_0330 = at(660);
             r.TIME_0660 = at(330);
         },
         {60, 330, 660, 1000, 1320}, nullptr},
        {"ten-thousandths of 330 and 660 ft swapped",
         [&](RUNINFO& r) {
             r.TIMENEW_0330 = 10 * at(660);
             r.TIMENEW_0660 = 10 * at(330);
         },
         {60, 1000, 1320},
         ": the 330 ft time (6.5150 s) and the 660 ft time (4.2770 s) are left out"},
        {"milliseconds rounded up from the ten-thousandths",
         [&](RUNINFO& r) {
             for (int feet : {60, 330, 660, 1000, 1320})
                 knownrun::SetSplit(r, feet, at(feet));
             r.TIMENEW_0060 -= 4;
             r.TIMENEW_0330 -= 3;
             r.TIMENEW_1320 -= 1;
         },
         {60, 330, 660, 1000, 1320}, nullptr},
        {"ten-thousandths never written",
         [](RUNINFO& r) { r.TIMENEW_0060 = r.TIMENEW_0330 = r.TIMENEW_0660 = r.TIMENEW_1000 = r.TIMENEW_1320 = 0; },
         {60, 330, 660, 1000, 1320}, nullptr},
        // A copy exactly a millisecond off is not the shown time to the
        // millisecond: the slip calibrates to the time it shows.
        {"milliseconds exactly 1 ms above and below the ten-thousandths",
         [&](RUNINFO& r) {
             r.TIME_0330 = at(330) + 1;
             r.TIME_1000 = at(1000) - 1;
         },
         {60, 330, 660, 1000, 1320}, nullptr},
    };
    for (const Case& c : cases)
        for (int raceLength : {660, 1320}) {
            SCOPED_TRACE(std::string(c.name) + ", race length " + std::to_string(raceLength));
            CQELGestioneDRKdragster file, shown;
            knownrun::Fill(file, 16000, {60, 330, 660, 1000, 1320}, kImperial);
            c.change(file.m_runInfo[0]);
            knownrun::Fill(shown, 16000, c.shown, kImperial);
            float fileTotal = 0.0f, shownTotal = 0.0f;
            {
                pelmora::MessageCapture messages;
                ASSERT_EQ(file.RunDragProcessing(raceLength, &fileTotal), 1);
                if (c.told == nullptr) {
                    EXPECT_TRUE(messages.Messages().empty());
                } else {
                    ASSERT_EQ(messages.Messages().size(), 1u);
                    EXPECT_NE(messages.Messages()[0].text.find(c.told), std::string::npos)
                        << messages.Messages()[0].text;
                }
            }
            ASSERT_EQ(shown.RunDragProcessing(raceLength, &shownTotal), 1);
            ASSERT_NO_FATAL_FAILURE(ExpectSameProcessing(file, fileTotal, shown, shownTotal));
            const RUNINFO& a = file.m_runInfo[0];
            for (int feet : {60, 330, 660, 1000, 1320}) {
                const bool usable = std::find(c.shown.begin(), c.shown.end(), feet) != c.shown.end();
                EXPECT_EQ(CQELGestioneDRKdragster::SplitUsable(a, feet), usable) << feet;
                float x = -1.0f, y = -1.0f;
                EXPECT_EQ(file.GetValueAtSplit(knownrun::kShaft, 0, feet, &x),
                          shown.GetValueAtSplit(knownrun::kShaft, 0, feet, &y))
                    << feet;
                EXPECT_EQ(x, y) << feet;
            }
        }
}
