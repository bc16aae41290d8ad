// Opening test files of the versions before 600, built byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "_common_code/database_prove/qelfwgestionedbconf.h"
#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "_common_code/gestione_drk/qelgestionefiledrk_io.h"
#include "_common_code/gestione_sensorinew/qelgestionesensorinew.h"
#include "drk_old_file_builder.h"
#include "platform/notifier.h"
#include "platform/program_folder.h"
#include "platform/text_codec.h"
#include "tests/_common_code/database_prove/config_program_folder.h"
#include "tests/_common_code/gestione_drk/unit_flags.h"

namespace fs = std::filesystem;
using namespace drktest;

namespace {

Channel Logged(const std::string& name, std::uint32_t count, std::uint16_t first, std::int16_t rateCode = 2)
{
    Channel c;
    c.name = name;
    c.type = 0;      // samples open as their raw values
    c.kind = 4;
    c.rateCode = rateCode;
    c.count = count;
    c.raw = RampSamples(count, first, 1);
    return c;
}

Test400 Good400(std::uint16_t version)
{
    Test400 t;
    t.version = version;
    t.channels = {Logged("rpm", 40, 1000), Logged("shaft", 40, 300)};
    // Every lap carries run 7: the open makes it the test's one run, numbered 1.
    t.laps = {{1500, 1, 7, 1, 0}, {1000, 2, 7, 1, 0}, {1500, 3, 7, 1, 0}};
    return t;
}

Test100 Good100(std::uint16_t version)
{
    Test100 t;
    t.version = version;
    t.durationMs = 1000;
    OldChannel100 rpm;
    rpm.name = "rpm";
    rpm.oldRateCode = 1;           // code 2: 10 Hz, 10 samples
    OldChannel100 shaft = rpm;
    shaft.name = "shaft";
    OldChannel100 extra = rpm;
    extra.name = "dropped";
    for (int k = 0; k < 10; ++k) {
        rpm.samples.push_back(100.0f + static_cast<float>(k));
        shaft.samples.push_back(200.0f + static_cast<float>(k));
        extra.samples.push_back(7.0f);
    }
    t.channels = {rpm, shaft, extra};
    t.logged = 2;
    t.laps = {{600, 0, 3, 1, 0}, {400, 0, 3, 1, 0}};
    return t;
}

// A version-500 test whose raw image holds two channels of 100 samples each.
Test500 Good500(const ZynImage& image)
{
    Test500 t;
    t.channels = {Logged("Engine", 100, 0, 7), Logged("Shaft", 100, 0, 7)};
    t.channels[0].raw.clear();
    t.channels[1].raw.clear();
    t.laps = {{200, 1, 2, 1, 0}};
    t.lapSamples = {200};
    t.image = image.Build();
    return t;
}

class OldVersions : public ConfiguredProgramFolder {
protected:
    void TearDown() override
    {
        DrkOutputFile::SetWriteFailureHook({});
        ConfiguredProgramFolder::TearDown();
    }
    fs::path Write(const Bytes& bytes, const std::string& name = "test.drk")
    {
        const fs::path path = folder_ / name;
        WriteFile(path, bytes);
        return path;
    }
    // 0 on success, else the open's code.
    int Open(const fs::path& path, CQELGestioneDRKdragster& test)
    {
        int err = -1;
        const int result = test.OpenDRKFile(path.string().c_str(), 1, &err, kImperial);
        EXPECT_EQ(result == 1, err == 0) << "err " << err;
        return result == 1 ? 0 : err;
    }
    bool DecoderFilesLeft() const
    {
        return fs::exists(folder_ / "ANALYSIS.DAA") || fs::exists(folder_ / "ANALYSIS.DRA");
    }
    // Files in the folder besides the test file and the backups.
    std::vector<std::string> StrayFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            if (!entry.is_regular_file()) continue;
            const std::string name = entry.path().filename().string();
            if (name != "test.drk" && name != "test.bak" && name != "QEL_AnalysisDrk.bak")
                names.push_back(name);
        }
        return names;
    }
};

// ---------------------------------------------------------------- 400 family

TEST_F(OldVersions, Version400FamilyOpensWithRecordsAndSamples)
{
    for (const std::uint16_t version : {400, 450, 451}) {
        SCOPED_TRACE(version);
        const Test400 t = Good400(version);
        const Bytes bytes = t.Build();
        const fs::path path = Write(bytes);
        CQELGestioneDRKdragster test;
        ASSERT_EQ(Open(path, test), 0);
        EXPECT_EQ(test.IsLoaded(), 1);
        EXPECT_EQ(+test.m_descProva.version, version);
        EXPECT_EQ(test.GetTestCaption(), "Old session");
        EXPECT_EQ(std::string(test.m_descProva.fileName), "test.drk");
        ASSERT_EQ(test.m_descMisure.size(), 2u);
        EXPECT_EQ(std::string(test.m_descMisure[1].name), "shaft");
        EXPECT_EQ(+test.m_descProva.rawBytes, 160u);
        EXPECT_EQ(test.GetRawSamples(0)[39], 1039);
        EXPECT_EQ(test.GetRawSamples(1)[0], 300);
        ASSERT_EQ(test.m_floatSamples[1].size(), 40u);
        EXPECT_FLOAT_EQ(test.m_floatSamples[1][5], 305.0f);
        ASSERT_EQ(test.m_datiGiro.size(), 3u);
        EXPECT_EQ(+test.m_datiGiro[2].startMs, 2500u);
        EXPECT_EQ(+test.m_datiGiro[2].runNumber, 1);
        ASSERT_EQ(test.m_runInfo.size(), 1u);
        EXPECT_EQ(+test.m_runInfo[0].NUMERO_RUN, 1);
        EXPECT_EQ(+test.m_descProva2.runCount, 1);
        EXPECT_EQ(ReadFile(path), bytes);   // nothing to convert: the file stays as it was
    }
}

TEST_F(OldVersions, Version400MathChannelsWithoutMarkerAreDroppedAndFileRewritten)
{
    Test400 t = Good400(450);
    AddUnmarkedMathChannel(t);
    const fs::path path = Write(t.Build());
    CQELGestioneDRKdragster test;
    ASSERT_EQ(Open(path, test), 0);
    std::int16_t channels = 0;
    test.GetChannelCount(&channels);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(test.GetRawSamples(1)[39], 339);

    // The file now holds the logged channels only, with every sample.
    const Bytes disk = ReadFile(path);
    ASSERT_EQ(disk.size(), 510u + 2 * 668 + 3 * 134 + 160);
    EXPECT_EQ(Get32(disk, 84), disk.size());
    EXPECT_EQ(Get16(disk, 96), 2);
    EXPECT_EQ(Get16(disk, 2), 450);
    EXPECT_EQ(Get16(disk, disk.size() - 2), 339);
    EXPECT_EQ(Get32(disk, 121), 160u);
    EXPECT_EQ(Get32(disk, 92), 320u);

    // The rewritten file opens as it is, with the same samples.
    CQELGestioneDRKdragster again;
    ASSERT_EQ(Open(path, again), 0);
    EXPECT_EQ(again.m_floatSamples[1], test.m_floatSamples[1]);
    EXPECT_EQ(ReadFile(path), disk);

    // With the marker the math channel stays and the file is not touched.
    t.mathMarker = 1;
    const Bytes kept = t.Build();
    const fs::path keptPath = Write(kept, "kept.drk");
    CQELGestioneDRKdragster other;
    ASSERT_EQ(Open(keptPath, other), 0);
    other.GetChannelCount(&channels);
    EXPECT_EQ(channels, 3);
    EXPECT_EQ(ReadFile(keptPath), kept);
}

// A distance reference on a dropped math channel moves to the first logged
// speed channel of the file, in memory and in the rewritten file.
TEST_F(OldVersions, Version400DroppedMathReferenceMovesToFirstLoggedSpeedChannel)
{
    struct Case {
        std::int16_t secondType;
        std::int16_t expected;
    };
    for (const Case c : {Case{1, 1}, Case{0, -1}}) {
        SCOPED_TRACE(c.secondType);
        Test400 t = Good400(451);
        t.channels[1].type = c.secondType;   // 1: a speed sensor
        AddUnmarkedMathChannel(t);
        Bytes bytes = t.Build();
        Put16(bytes, 118, 2);                // the math channel
        const fs::path path = Write(bytes);
        CQELGestioneDRKdragster test;
        ASSERT_EQ(Open(path, test), 0);
        EXPECT_EQ(+test.m_descProva.distanceChannel, c.expected);
        EXPECT_EQ(static_cast<std::int16_t>(Get16(ReadFile(path), 118)), c.expected);
    }
}

// ---------------------------------------------------------------- 550

TEST_F(OldVersions, Version550HeaderEndingOnBoundaryHasItsSamplesOneBlockLater)
{
    Test500 t;
    t.version = 550;
    t.channels = {Logged("rpm", 100, 5000), Logged("shaft", 100, 7000)};
    for (int i = 0; i < 240; ++i) t.laps.push_back({40, static_cast<std::int16_t>(i + 1), 1, 1, 0});
    t.image = Bytes(3000, 0x33);
    ASSERT_EQ(t.HeaderEnd(), 65536u);
    const Bytes bytes = t.Build();
    ASSERT_EQ(Get16(bytes, 131072), 5000);   // the layout as documented
    const fs::path path = Write(bytes);
    CQELGestioneDRKdragster test;
    ASSERT_EQ(Open(path, test), 0);
    EXPECT_EQ(test.GetRawSamples(0)[0], 5000);
    EXPECT_EQ(test.GetRawSamples(0)[99], 5099);
    EXPECT_EQ(test.GetRawSamples(1)[99], 7099);
    EXPECT_EQ(test.m_rawTailLength, 3000u);
    EXPECT_EQ(test.m_datiGiro.size(), 240u);
    EXPECT_EQ(std::string(test.m_parGar2.championship), "Grass 2008");
    EXPECT_EQ(test.m_descMisure2[1].bytes[7], 0x5A);
    EXPECT_EQ(test.m_datiGiro2[3].bytes[1], 0x6B);
    EXPECT_EQ(test.GetExpectedFileSize(), static_cast<int>(bytes.size()));
    EXPECT_EQ(ReadFile(path), bytes);
}

// The raw image of a version-550 file lies behind the two sample parts; a
// save copies it from there even when the header's image offset is wrong.
TEST_F(OldVersions, Version550SaveKeepsTheImageWhateverItsStoredOffset)
{
    Test500 t;
    t.version = 550;
    t.channels = {Logged("rpm", 100, 5000), Logged("shaft", 100, 7000)};
    t.laps = {{1000, 1, 1, 1, 0}};
    t.image = Bytes(3000, 0x33);
    const Bytes good = t.Build();
    for (const std::uint32_t stored : {0u, 0x7FFFFFF0u, 65536u}) {
        SCOPED_TRACE(stored);
        Bytes bytes = good;
        Put32(bytes, 150, stored);
        const fs::path path = Write(bytes);
        CQELGestioneDRKdragster test;
        ASSERT_EQ(Open(path, test), 0);
        int err = -1;
        ASSERT_EQ(test.SaveDRKFile(&err, -1), 1);
        const Bytes disk = ReadFile(path);
        ASSERT_EQ(disk.size(), good.size());
        EXPECT_EQ(Get32(disk, 150), Get32(good, 150));
        EXPECT_TRUE(std::equal(good.end() - 3000, good.end(), disk.end() - 3000));
        EXPECT_EQ(Get16(disk, 131072), 7000);
    }
}

// ---------------------------------------------------------------- 100 to 320

TEST_F(OldVersions, Versions100To320AreConvertedTo451OnDisk)
{
    for (const std::uint16_t version : {100, 200, 320}) {
        SCOPED_TRACE(version);
        const Bytes original = Good100(version).Build();
        const fs::path path = Write(original);
        fs::remove(folder_ / "test.bak");
        CQELGestioneDRKdragster test;
        ASSERT_EQ(Open(path, test), 0);
        EXPECT_EQ(+test.m_descProva.version, 451);
        std::int16_t channels = 0;
        test.GetChannelCount(&channels);
        EXPECT_EQ(channels, 2);   // the channel beyond the logged ones is dropped
        EXPECT_EQ(+test.m_descMisure[0].rateCode, 2);
        EXPECT_EQ(+test.m_descMisure[0].sampleCount, 10u);
        EXPECT_EQ(std::string(test.m_descMisure[1].name), "shaft");
        EXPECT_FLOAT_EQ(test.m_descMisure[0].value84, 3.5f);
        EXPECT_EQ(+test.m_descProva.distanceChannel, -1);
        ASSERT_EQ(test.m_floatSamples[1].size(), 10u);
        EXPECT_FLOAT_EQ(test.m_floatSamples[0][3], 103.0f);
        EXPECT_FLOAT_EQ(test.m_floatSamples[1][9], 209.0f);
        ASSERT_EQ(test.m_datiGiro.size(), 2u);
        EXPECT_EQ(+test.m_datiGiro[1].lapNumber, 2);   // laps numbered from 1
        EXPECT_EQ(+test.m_datiGiro[1].secondTimeMs, 400u);
        EXPECT_EQ(+test.m_datiGiro[1].startMs, 600u);
        EXPECT_EQ(+test.m_datiGiro[1].runNumber, 1);
        ASSERT_EQ(test.m_runInfo.size(), 1u);

        // On disk: version 451 with the raw samples, the original kept as backup.
        const Bytes disk = ReadFile(path);
        ASSERT_EQ(disk.size(), 510u + 2 * 668 + 2 * 134 + 40);
        EXPECT_EQ(Get16(disk, 2), 451);
        EXPECT_EQ(Get32(disk, 84), disk.size());
        EXPECT_EQ(Get16(disk, 96), 2);
        EXPECT_EQ(Get32(disk, 121), 40u);
        EXPECT_EQ(Get16(disk, 510 + 70), 2);
        const std::size_t samples = 510 + 2 * 668 + 2 * 134;
        EXPECT_EQ(Get16(disk, samples + 2 * 4), 104);
        EXPECT_EQ(Get16(disk, samples + 20 + 2 * 9), 209);
        EXPECT_EQ(ReadFile(folder_ / "test.bak"), original);

        // And it opens again as a version-451 file with the same samples.
        CQELGestioneDRKdragster again;
        ASSERT_EQ(Open(path, again), 0);
        EXPECT_FLOAT_EQ(again.m_floatSamples[1][9], 209.0f);
        EXPECT_EQ(ReadFile(path), disk);
    }
}

// A converted file shows on its first open what every later open of it shows:
// the channels are normalised (a speed sensor is a speed channel) before the
// samples are stored, not only when the written file is read again.
TEST_F(OldVersions, ConvertedVersion100OpensLikeItsRewrittenFile)
{
    Test100 t = Good100(320);
    t.durationMs = 3000;           // 30 samples at 10 Hz
    t.logged = 0;
    OldChannel100 speed;
    speed.name = "speed";
    speed.type = 1;                // a speed sensor
    speed.oldRateCode = 1;
    OldChannel100 rpm = speed;
    rpm.name = "rpm";
    rpm.type = 0;
    for (int k = 0; k < 30; ++k) {
        // Values held for three samples: the speed filter smooths such steps.
        speed.samples.push_back(10.0f + 10.0f * static_cast<float>(k / 3));
        rpm.samples.push_back(1000.0f + static_cast<float>(k));
    }
    t.channels = {speed, rpm};
    t.laps = {{2000, 1, 1, 1, 1}, {1000, 2, 1, 1, 0}};
    Bytes bytes = t.Build();
    Put8(bytes, 120, 4);           // this logger's channel 1 is always of type 91
    const fs::path path = Write(bytes);
    CQELGestioneDRKdragster first;
    ASSERT_EQ(Open(path, first), 0);
    EXPECT_EQ(+first.m_descMisure[0].kind, 3);
    EXPECT_EQ(+first.m_descMisure[1].sensorType, 91);

    CQELGestioneDRKdragster again;
    ASSERT_EQ(Open(path, again), 0);
    EXPECT_EQ(+again.m_descProva.version, 451);
    for (std::size_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(+again.m_descMisure[c].kind, +first.m_descMisure[c].kind);
        EXPECT_EQ(+again.m_descMisure[c].sensorType, +first.m_descMisure[c].sensorType);
        EXPECT_EQ(again.m_floatSamples[c], first.m_floatSamples[c]);
    }
}

// The conversion is written before the open flags a lap for comparison: a
// flag set then exists only in memory, so the test is modified (and written
// again at unload); when the file already had a compared lap nothing remains
// to be written.
TEST_F(OldVersions, ConvertedOpenIsModifiedOnlyWhenItFlaggedALap)
{
    struct Case {
        const char* what;
        Bytes bytes;
        std::size_t lapsAt;
        std::size_t lapsAtAfter;   // in the written file
        int modified;
    };
    Test100 flagged100 = Good100(200);
    flagged100.laps[1].compared = 1;
    Test400 plain400 = Good400(450);
    AddUnmarkedMathChannel(plain400);
    Test400 flagged400 = plain400;
    flagged400.laps[0].compared = 1;
    const Case cases[] = {
        {"100, no lap compared", Good100(200).Build(), Good100(200).LapsAt(), 510 + 2 * 668, 1},
        {"100, a lap compared", flagged100.Build(), flagged100.LapsAt(), 510 + 2 * 668, 0},
        {"400, no lap compared", plain400.Build(), plain400.LapsAt(), 510 + 2 * 668, 1},
        {"400, a lap compared", flagged400.Build(), flagged400.LapsAt(), 510 + 2 * 668, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = Write(c.bytes);
        CQELGestioneDRKdragster test;
        ASSERT_EQ(Open(path, test), 0);
        EXPECT_EQ(test.IsModified(), c.modified);
        int compared = 0;
        for (const DATIGIRO& lap : test.m_datiGiro) compared += lap.compared != 0 ? 1 : 0;
        EXPECT_GE(compared, 1);
        // On disk: the compare flags as the file had them.
        const Bytes disk = ReadFile(path);
        for (std::size_t i = 0; i < test.m_datiGiro.size(); ++i)
            EXPECT_EQ(Get32(disk, c.lapsAtAfter + 134 * i + 114), Get32(c.bytes, c.lapsAt + 134 * i + 114)) << i;
    }
}

// Engine and driveshaft values that are not whole keep their channels' types
// (each sample the nearest raw value), so the drag processing builds the same
// channels as from whole values.
TEST_F(OldVersions, FractionalEngineAndDriveshaftValuesKeepTheirTypes)
{
    struct Outcome {
        std::vector<std::string> channels;
        std::vector<std::string> messages;
    };
    const auto open = [&](float fraction) {
        Test100 t;
        t.version = 320;
        t.durationMs = 2000;       // 20 samples at 10 Hz
        OldChannel100 rpm;
        rpm.name = "RPM";
        rpm.type = 0;
        rpm.oldRateCode = 1;
        OldChannel100 shaft = rpm;
        shaft.name = "SHAFT";
        shaft.type = 77;
        shaft.unit = "rpm";
        for (int k = 0; k < 20; ++k) {
            rpm.samples.push_back(3000.0f + 100.0f * static_cast<float>(k) + 2.0f * fraction);
            shaft.samples.push_back(1000.0f + 50.0f * static_cast<float>(k) + fraction);
        }
        t.channels = {rpm, shaft};
        t.laps = {{2000, 1, 1, 1, 0}};
        const fs::path path = Write(t.Build());
        CQELGestioneDRKdragster test;
        EXPECT_EQ(Open(path, test), 0);
        EXPECT_EQ(+test.m_descMisure.at(0).sensorType, 0);
        EXPECT_EQ(+test.m_descMisure.at(1).sensorType, 77);
        EXPECT_EQ(+test.m_descMisure.at(0).kind, 4);
        EXPECT_EQ(+test.m_descMisure.at(1).kind, 7);
        // The nearest raw value: 3000.5 shows as 3001, 1000.25 as 1000.
        EXPECT_FLOAT_EQ(test.m_floatSamples.at(0).at(2), 3200.0f + std::round(2.0f * fraction));
        EXPECT_FLOAT_EQ(test.m_floatSamples.at(1).at(2), 1100.0f + std::round(fraction));
        const Bytes disk = ReadFile(path);
        EXPECT_EQ(Get16(disk, 2), 451);
        EXPECT_EQ(Get16(disk, 510 + 64), 0);
        EXPECT_EQ(Get16(disk, 510 + 668 + 64), 77);

        pelmora::MessageCapture capture;
        float total = 0.0f;
        test.RunDragProcessing(660, &total);
        Outcome o;
        for (const DESCMISURE& d : test.m_descMisure) o.channels.push_back(pelmora::FieldToString(d.name));
        for (const auto& m : capture.Messages()) o.messages.push_back(m.text);
        return o;
    };
    const Outcome whole = open(0.0f);
    const Outcome fractional = open(0.25f);
    const auto hasSpeed = [](const Outcome& o) {
        return std::find(o.channels.begin(), o.channels.end(), "Speed") != o.channels.end();
    };
    EXPECT_TRUE(hasSpeed(whole));
    EXPECT_TRUE(hasSpeed(fractional));
    EXPECT_EQ(fractional.channels, whole.channels);
    EXPECT_EQ(fractional.messages, whole.messages);
}

// A gear channel whose ten gear values are all 0 shows gears 0 and 10 only:
// its stored 3.0 is no value of the type, so the channel becomes linear and
// shows 3.0, on the first open, after a save in its own version or as 600,
// and at every open after them.
TEST_F(OldVersions, GearChannelThatCannotShowItsValuesBecomesLinear)
{
    Test100 t;
    t.version = 100;
    t.durationMs = 1000;           // 10 samples at 10 Hz
    OldChannel100 gear;
    gear.name = "gear";
    gear.type = 90;
    gear.unit = "#";
    gear.oldRateCode = 1;
    gear.samples.assign(10, 3.0f);
    t.channels = {gear};
    t.laps = {{1000, 1, 1, 1, 0}};
    const fs::path path = Write(t.Build());
    const auto expectThree = [&](CQELGestioneDRKdragster& test, const char* when) {
        SCOPED_TRACE(when);
        ASSERT_EQ(test.m_floatSamples.size(), 1u);
        EXPECT_EQ(+test.m_descMisure[0].sensorType, 70);
        EXPECT_EQ(test.m_floatSamples[0], std::vector<float>(10, 3.0f));
    };
    for (const int target : {-1, 600}) {
        SCOPED_TRACE(target);
        Write(t.Build());
        CQELGestioneDRKdragster first;
        first.CreateSensorManager(&db_);
        ASSERT_EQ(Open(path, first), 0);
        expectThree(first, "opened");
        int err = -1;
        ASSERT_EQ(first.SaveDRKFile(&err, target), 1) << err;
        CQELGestioneDRKdragster again;
        again.CreateSensorManager(&db_);
        ASSERT_EQ(Open(path, again), 0);
        EXPECT_EQ(+again.m_descProva.version, target == 600 ? 600 : 451);
        expectThree(again, "saved and opened again");
    }
}

// A speed and a temperature stored between two raw values of their types keep
// their types when a raw value shows them as the racer saw them: 55.55 km/h
// shows 55.5 and 21.49 degrees shows 21, on the first open, after a save in
// its own version or as 600 and at every open after them; the channels still
// follow the choice of km/h or mph and of degrees Celsius or Fahrenheit.
TEST_F(OldVersions, SpeedAndTemperatureBetweenTwoRawValuesKeepTheirTypes)
{
    Test100 t;
    t.version = 100;
    t.durationMs = 1000;           // 10 samples at 10 Hz
    OldChannel100 speed;
    speed.name = "speed";
    speed.type = 1;
    speed.unit = "km/h";
    speed.oldRateCode = 1;
    speed.samples.assign(10, 55.55f);
    OldChannel100 air = speed;
    air.name = "air";
    air.type = 45;
    air.unit = "\xB0" "C";
    air.samples.assign(10, 21.49f);
    t.channels = {speed, air};
    t.laps = {{1000, 1, 1, 1, 0}};
    const fs::path path = folder_ / "test.drk";
    const unsigned char metric[3] = {0, 0, 0};

    // Each channel's type, unit and first value as the time plot shows it.
    const auto shown = [&](const unsigned char* units) {
        CQELGestioneDRKdragster test;
        test.CreateSensorManager(&db_);
        int err = -1;
        EXPECT_EQ(test.OpenDRKFile(path.string().c_str(), 1, &err, units), 1) << err;
        std::vector<std::string> channels;
        for (int c = 0; c < 2 && static_cast<std::size_t>(c) < test.m_floatSamples.size(); ++c) {
            const DESCMISURE& d = test.m_descMisure[static_cast<std::size_t>(c)];
            std::string unit, format;
            test.GetChannelUnitText(unit, c, nullptr, nullptr);
            int decimals = -1;
            test.m_sensorManager->GetChannelFormat(pelmora::FieldToString(d.unit), d.sensorType, units[0], units[1],
                                                   units[2], &decimals, format);
            char value[64];
            std::snprintf(value, sizeof value, format.c_str(), static_cast<double>(test.m_floatSamples[c].at(9)));
            channels.push_back(std::to_string(d.sensorType) + " " + value + " " + unit);
        }
        return channels;
    };
    const std::vector<std::string> inKmh = {"1 55.5 km/h", "45 21 \xB0" "C"};
    // 55.5 km/h and 21.375 degrees Celsius.
    const std::vector<std::string> inMph = {"1 34.5 mph", "45 70 \xB0" "F"};
    for (const int target : {-1, 600}) {
        SCOPED_TRACE(target);
        Write(t.Build());
        EXPECT_EQ(shown(metric), inKmh) << "opened";
        ASSERT_EQ(Get16(ReadFile(path), 2), 451);
        {
            CQELGestioneDRKdragster test;
            test.CreateSensorManager(&db_);
            int err = -1;
            ASSERT_EQ(test.OpenDRKFile(path.string().c_str(), 1, &err, metric), 1) << err;
            ASSERT_EQ(test.SaveDRKFile(&err, target), 1) << err;
        }
        EXPECT_EQ(Get16(ReadFile(path), 2), target == 600 ? 600 : 451);
        EXPECT_EQ(shown(metric), inKmh) << "saved and opened again";
        EXPECT_EQ(shown(kImperial), inMph) << "opened in mph";
    }
}

TEST_F(OldVersions, FailedConversionLeavesVersion100FileUntouched)
{
    const Bytes original = Good100(200).Build();
    const fs::path path = Write(original);
    DrkOutputFile::SetWriteFailureHook([](std::uint64_t offset, std::size_t) { return offset > 600; });
    CQELGestioneDRKdragster test;
    EXPECT_EQ(Open(path, test), 11);
    EXPECT_EQ(ReadFile(path), original);
    EXPECT_TRUE(StrayFiles().empty()) << StrayFiles().front();
}

// ---------------------------------------------------------------- damaged files

TEST_F(OldVersions, DamagedOldFilesAreRefusedAndStayUnchanged)
{
    struct Case {
        const char* what;
        Bytes bytes;
        int code;
    };
    auto with = [](Bytes b, std::size_t at, std::uint32_t value, int width) {
        if (width == 2) Put16(b, at, static_cast<std::uint16_t>(value)); else Put32(b, at, value);
        return b;
    };
    const Bytes good400 = Good400(451).Build();
    const Bytes good100 = Good100(100).Build();
    const Test500 t550 = [] {
        Test500 t;
        t.version = 550;
        t.channels = {Logged("rpm", 100, 5000), Logged("shaft", 100, 7000)};
        t.laps = {{1000, 1, 1, 1, 0}};
        return t;
    }();
    const Bytes good550 = t550.Build();
    const Bytes good500 = Good500(TwoChannelImage(100, 2000)).Build();
    Bytes short400(good400.begin(), good400.begin() + 700);
    Put32(short400, 84, 700);

    const Case cases[] = {
        {"400: more channels than the file holds", with(good400, 96, 60, 2), 5},
        {"400: cut inside the channel records", short400, 5},
        {"400: a channel beyond the sample area", with(good400, 510 + 72, 4000, 4), 5},
        {"400: no laps", with(good400, 98, 0, 2), 8},
        {"100: float area beyond the file", with(good100, 92, 100000, 4), 5},
        {"100: samples beyond the float area", with(good100, 88, 5000, 4), 5},
        {"100: no logged channel", with(good100, 100, 0, 2), 9},
        {"550: samples of channel 1 beyond the file", with(good550, 2048 + 1024 + 72, 900000, 4), 5},
        {"550: more laps than the file holds", with(good550, 98, 3000, 2), 5},
        {"500: raw image offset beyond the file", with(good500, 150, 0x7FFFFFF0, 4), 5},
        {"500: raw image offset inside the header", with(good500, 150, 100, 4), 5},
        {"500: channel longer than the decoded samples", with(good500, 2048 + 72, 5000, 4), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = Write(c.bytes);
        CQELGestioneDRKdragster test;
        EXPECT_EQ(Open(path, test), c.code);
        EXPECT_EQ(ReadFile(path), c.bytes);
        EXPECT_FALSE(DecoderFilesLeft());
    }
}

// ---------------------------------------------------------------- 500

TEST_F(OldVersions, Version500DecodesTheRawImageIntoItsChannels)
{
    const Test500 t = Good500(TwoChannelImage(100, 2000));
    const Bytes bytes = t.Build();
    const fs::path path = Write(bytes);
    CQELGestioneDRKdragster test;
    test.CreateSensorManager(&db_);
    ASSERT_EQ(Open(path, test), 0);
    EXPECT_EQ(test.GetRawSamples(0)[0], 1000);
    EXPECT_EQ(test.GetRawSamples(0)[99], 1099);
    EXPECT_EQ(test.GetRawSamples(1)[42], 2042);
    ASSERT_EQ(test.m_floatSamples[1].size(), 100u);
    EXPECT_FLOAT_EQ(test.m_floatSamples[0][99], 1099.0f);
    EXPECT_EQ(test.m_rawTailLength, t.image.size());
    EXPECT_EQ(std::string(test.m_descProva.fileName), "test.drk");
    EXPECT_FALSE(DecoderFilesLeft());
    EXPECT_EQ(ReadFile(path), bytes);
}

TEST_F(OldVersions, Version500SegmentWithWrongChecksumDecodesAsZeros)
{
    const fs::path path = Write(Good500(TwoChannelImage(100, 2000, true)).Build());
    CQELGestioneDRKdragster test;
    ASSERT_EQ(Open(path, test), 0);
    EXPECT_EQ(test.GetRawSamples(0)[0], 0);
    EXPECT_EQ(test.GetRawSamples(1)[49], 0);
    EXPECT_EQ(test.GetRawSamples(0)[50], 1050);
    EXPECT_EQ(test.GetRawSamples(1)[99], 2099);
}

TEST_F(OldVersions, Version500ImageWithoutChannelsGivesDecoderCode)
{
    ZynImage image = TwoChannelImage(100, 2000);
    image.classByte[0] = 0;
    image.classByte[1] = 0;
    const Bytes bytes = Good500(image).Build();
    const fs::path path = Write(bytes);
    CQELGestioneDRKdragster test;
    EXPECT_EQ(Open(path, test), 1001);
    std::string text, key, table;
    test.GetMessageText(1001, text, key, table);
    EXPECT_EQ(text, "The file has no channels stored.");
    EXPECT_FALSE(DecoderFilesLeft());
    EXPECT_EQ(ReadFile(path), bytes);
}

TEST_F(OldVersions, HeaderReloadReadsEveryOldVersionWithoutSamples)
{
    struct Case {
        Bytes bytes;
        int result;
    };
    const Case cases[] = {
        {Good400(400).Build(), 1},
        {Good100(320).Build(), 1},
        {Good500(TwoChannelImage(10, 40)).Build(), 0},   // the version-500 reader always reads samples
    };
    for (const Case& c : cases) {
        const fs::path path = Write(c.bytes);
        CQELGestioneDRKdragster test;
        int err = -1;
        ASSERT_EQ(test.OpenDRKFile(path.string().c_str(), 0, &err, kImperial), 1);
        EXPECT_EQ(test.ReloadHeaderByVersion(path.string(), &err), c.result);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(ReadFile(path), c.bytes);   // a header reload never writes
        EXPECT_FALSE(DecoderFilesLeft());
    }
}

// ---------------------------------------------------------------- values of the oldest versions

// One old channel of a sensor type with its calibration (five floats, or ten
// gear values for the gear types) and two values it stores.
struct StoredChannel {
    std::int16_t type;
    std::string unit;
    std::array<float, 5> calibration;
    float first;
    float second;
    bool gears = false;
};

// A value as the racer sees it with the given decimals; a zero shows without a
// sign whichever side it was rounded from.
std::string Shown(float value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(value));
    std::string shown = text;
    if (shown[0] == '-' && shown.find_first_not_of("0.", 1) == std::string::npos) shown.erase(0, 1);
    return shown;
}

std::array<std::uint8_t, 20> SensorBytes(const StoredChannel& c)
{
    Bytes b(20, 0);
    if (c.gears) {
        const std::uint16_t gears[10] = {500, 1000, 1500, 2000, 2500, 9000, 9000, 9000, 9000, 9000};
        for (std::size_t i = 0; i < 10; ++i) Put16(b, 2 * i, gears[i]);
    } else {
        for (std::size_t i = 0; i < 5; ++i) PutF(b, 4 * i, c.calibration[i]);
    }
    std::array<std::uint8_t, 20> out{};
    std::copy(b.begin(), b.end(), out.begin());
    return out;
}

// Every type the sensor conversion knows, a few it does not, and the sensors
// of the configuration database named by their unit codes (so that the
// database decides their conversion, as for any channel that names one).
std::vector<StoredChannel> EveryStoredType()
{
    const std::array<float, 5> none{};
    const std::array<float, 5> twoPoints{0.5f, 0.0f, 4.5f, 10.0f, 0.0f};
    const std::array<float, 5> zero100{100.0f, 0, 0, 0, 0};
    const std::array<float, 5> half{0.5f, 0, 0, 0, 0};
    std::vector<StoredChannel> all = {
        {999, "", {-10.0f, 10.0f, 0, 0, 0}, 3.3f, -7.5f},
        {0, "", none, 6000.0f, 7250.0f},
        {77, "", none, 1500.0f, 2000.0f},
        {1, "", none, 100.5f, 61.2f},
        {93, "", none, 100.5f, 61.2f},
        {7, "", {0.0f, 1.0f, 10.0f, 0, 0}, 12.5f, -3.4f},
        {30, "", {0.0f, 1.0f, 2.0f, 0, 0}, 2.5f, 7.75f},
        {8, "", {1000.0f, 0.0f, -10.0f, 2000.0f, 10.0f}, 5.0f, -5.0f},
        {38, "", {0.0f, 1.0f, 100.0f, 1.0f, 0}, 120.0f, 45.0f},
        {45, "", none, 20.0f, 85.0f},
        {75, "", none, 50.0f, 90.0f},
        {10, "", zero100, 1.0f, -0.5f},
        {78, "", zero100, 1.0f, -0.5f},
        {198, "", zero100, 1.0f, -0.5f},
        {11, "", zero100, 1.0f, 0.25f},
        {79, "", zero100, 1.0f, 0.25f},
        {42, "", none, 30.0f, -12.5f},
        {67, "", none, 150.0f, 3.0f},
        {68, "", none, 12.5f, 13.8f},
        {76, "", none, 12.0f, 14.2f},
        {90, "", none, 3.0f, 1.0f, true},
        {99, "", none, 2.0f, 4.0f, true},
        {104, "", none, 2.0f, 4.0f, true},
        {12, "", none, 1.1f, 0.95f},
        {58, "", none, 20.0f, 35.0f},
        {89, "", none, 3.0f, 1.5f},
        {52, "", none, 3.0f, 4.5f},
        {53, "", none, 3.0f, 4.5f},
        {59, "", none, 90.0f, 105.0f},
        {60, "", none, 90.0f, 105.0f},
        {61, "", none, 90.0f, 105.0f},
        {55, "", none, 90.0f, 105.0f},
        {17, "", twoPoints, 5.0f, 7.5f},
        {72, "", twoPoints, 5.0f, 7.5f},
        {46, "", twoPoints, 5.0f, 2.0f},
        {74, "", twoPoints, 5.0f, 2.0f},
        {18, "", twoPoints, 5.0f, 8.0f},
        {73, "", twoPoints, 5.0f, 8.0f},
        {19, "", half, 25.0f, 12.5f},
        {20, "", half, 25.0f, 12.5f},
        {70, "", half, 25.0f, 12.5f},
        {5, "", none, 650.0f, 300.0f},
        {81, "", none, 60.0f, 75.0f},
        {82, "", none, 60.0f, 75.0f},
        {88, "", none, 60.0f, 75.0f},
        {83, "", none, 60.0f, 75.0f},
        {85, "", none, 60.0f, 75.0f},
        {84, "", none, 2.0f, 5.5f},
        {87, "", none, 0.75f, 0.9f},
        {94, "", none, 12.0f, -30.0f},
        {97, "", none, 12.0f, -30.0f},
        {86, "", {-5.0f, 0.1f, 0.0001f, 0, 0}, 300.0f, 120.0f},
        {1000, "", {-5.0f, 0.1f, 0.0001f, 0, 0}, 300.0f, 120.0f},
        {91, "", none, 80.0f, 650.0f},
        {92, "", none, 80.0f, 95.5f},
        {95, "", none, 80.0f, 95.5f},
        {96, "", none, 80.0f, 95.5f},
        {-1, "", none, 42.0f, 7.0f},
        {3, "", none, 420.0f, 380.0f},
        {200, "", none, 1234.5f, -17.0f},
        {9, "", {0.0f, 1.0f, 1.0f, 0, 0}, 2.0f, 3.5f},
        {14, "", none, 1.5f, 2.5f},
        {57, "", none, 1.5f, 2.5f},
        {54, "", none, 60.0f, 75.0f},
        {56, "", none, 2.0f, 5.5f},
        // The configuration database's sensors.
        {0, "rpm\t5000", none, 6000.0f, 4000.0f},
        {1, "km/h\t2011", none, 100.5f, 61.2f},
        {52, "bar\t3011", none, 3.0f, 4.5f},
        {77, "rpm\t5000", none, 1500.0f, 2000.0f},
        {83, "\xB0" "C\t1000", none, 60.0f, 75.0f},
        {91, "\xB0" "C\t1000", none, 80.0f, 650.0f},
    };
    return all;
}

// Versions 100 to 320 store physical values; an open shows them as stored,
// to the step of the channel's type, for every sensor type and with either
// unit choice: each sample shows the value of its raw sample, as the stored
// value shows to the decimals of the channel, and no raw sample next to it
// that shows so has a value nearer to the stored one (engine and driveshaft
// speeds, the full-range type and a channel made linear take the nearest raw
// sample, and a channel made linear shows the stored values exactly). The file written back as version
// 451 holds raw samples that show the same values when opened again.
TEST_F(OldVersions, OldestVersionsOpenWithTheValuesStoredInThem)
{
    const std::vector<StoredChannel> types = EveryStoredType();
    const unsigned char metric[3] = {0, 0, 0};
    for (const std::uint16_t version : {100, 200, 320}) {
        for (const unsigned char* units : {kImperial, metric}) {
            SCOPED_TRACE(testing::Message() << "version " << version << ", unit flags " << int{units[0]});
            Test100 t;
            t.version = version;
            t.durationMs = 1000;        // 10 samples at 10 Hz
            for (std::size_t i = 0; i < types.size(); ++i) {
                OldChannel100 c;
                c.name = "ch" + std::to_string(i);
                c.type = types[i].type;
                c.oldRateCode = 1;
                c.unit = types[i].unit;
                c.sensorData = SensorBytes(types[i]);
                for (int k = 0; k < 10; ++k) c.samples.push_back(k % 2 == 0 ? types[i].first : types[i].second);
                t.channels.push_back(c);
            }
            t.laps = {{600, 1, 1, 1, 1}, {400, 2, 1, 1, 0}};
            const fs::path path = Write(t.Build());

            // The values of a raw sample and of its two neighbours, by the
            // conversion the open gives the channel.
            auto valuesAround = [&](CQELGestioneDRKdragster& test, std::size_t i, std::uint16_t word) {
                const DESCMISURE& d = test.m_descMisure[i];
                tagCALIBRAZIONE_SENSORE cal{};
                std::memcpy(&cal, d.sensorData, sizeof cal);
                const std::array<std::uint16_t, 3> words{static_cast<std::uint16_t>(word - 1), word,
                                                         static_cast<std::uint16_t>(word + 1)};
                std::array<float, 3> values{};
                test.m_sensorManager->ConvertChannel(d.sensorType, &cal, pelmora::FieldToString(d.unit), units[0],
                                                     units[1], units[2], words.data(), 3, values.data());
                return values;
            };
            auto expectStored = [&](CQELGestioneDRKdragster& test, const char* when) {
                ASSERT_EQ(test.m_floatSamples.size(), types.size()) << when;
                for (std::size_t i = 0; i < types.size(); ++i) {
                    const std::vector<float>& shown = test.m_floatSamples[i];
                    ASSERT_GE(shown.size(), 10u);
                    for (std::size_t k = 0; k < 2; ++k) {
                        SCOPED_TRACE(testing::Message() << when << ": type " << types[i].type << " unit '"
                                                        << types[i].unit << "' sample " << k);
                        const float stored = k == 0 ? types[i].first : types[i].second;
                        const std::uint16_t word = test.m_rawSamples.at(i).at(k);
                        const std::array<float, 3> values = valuesAround(test, i, word);
                        EXPECT_FLOAT_EQ(shown[k], values[1]);
                        const DESCMISURE& d = test.m_descMisure[i];
                        const bool takesNearest = d.sensorType == 70 || d.sensorType == 0 || d.sensorType == 77 ||
                                                  d.sensorType == 999;
                        int decimals = -1;
                        std::string format;
                        test.m_sensorManager->GetChannelFormat(pelmora::FieldToString(d.unit), d.sensorType,
                                                               units[0], units[1], units[2], &decimals, format);
                        if (!takesNearest) {
                            EXPECT_EQ(Shown(values[1], decimals), Shown(stored, decimals));
                        }
                        // A neighbour nearer to the stored value must show it otherwise.
                        const float off = std::fabs(values[1] - stored);
                        const auto nearerAndShown = [&](float neighbour) {
                            return std::fabs(neighbour - stored) + 1e-6f * std::fabs(stored) < off &&
                                   (takesNearest || Shown(neighbour, decimals) == Shown(stored, decimals));
                        };
                        if (word != 0) {
                            EXPECT_FALSE(nearerAndShown(values[0])) << values[0] << " " << values[1];
                        }
                        if (word != 0xFFFF) {
                            EXPECT_FALSE(nearerAndShown(values[2])) << values[2] << " " << values[1];
                        }
                        if (test.m_descMisure[i].sensorType == 70) {
                            EXPECT_FLOAT_EQ(shown[k], stored);
                        }
                    }
                }
            };
            CQELGestioneDRKdragster test;
            test.CreateSensorManager(&db_);
            int err = -1;
            ASSERT_EQ(test.OpenDRKFile(path.string().c_str(), 1, &err, units), 1) << err;
            expectStored(test, "converted");

            const Bytes disk = ReadFile(path);
            EXPECT_EQ(Get16(disk, 2), 451);
            CQELGestioneDRKdragster again;
            again.CreateSensorManager(&db_);
            ASSERT_EQ(again.OpenDRKFile(path.string().c_str(), 1, &err, units), 1) << err;
            expectStored(again, "opened again");
            EXPECT_EQ(ReadFile(path), disk) << "a version-451 file is not written again";
        }
    }
}

}  // namespace
