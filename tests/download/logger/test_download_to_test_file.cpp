// From the logger to the analysis program: a simulated logger holds a known
// session (memory built here from the logger's record layout), the download
// reads it into an image, the converter makes a test file of it, and the
// analysis core opens it and runs the drag processing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "_common_code/gestione_drk/testfingerprint.h"
#include "download/logger/gestioneimd.h"
#include "download/logger/imd_download.h"
#include "download/logger/simulated_logger.h"
#include "download/logger/usb_link.h"
#include "imd_fixture.h"
#include "logger_fixture.h"
#include "platform/notifier.h"
#include "platform/text_codec.h"
#include "tests/_common_code/database_prove/config_program_folder.h"

namespace qeldownload {
namespace {

using testing::LoggedTest;
using testing::LoggerMemory;

const unsigned char kMetric[3] = {0, 0, 0};

class DownloadToTestFile : public ConfiguredProgramFolder {
protected:
    void SetUp() override {
        setenv("TZ", "Europe/Rome", 1);
        tzset();
        ConfiguredProgramFolder::SetUp();
    }
    void TearDown() override {
        ConfiguredProgramFolder::TearDown();
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

// A session of three logger tests: run 7 (tests 1 and 2) and run 8 (test 1).
std::vector<LoggedTest> Session() {
    std::vector<LoggedTest> tests(3);
    const std::size_t counts[3] = {240, 300, 200};  // 12 s, 15 s, 10 s at 20 Hz
    const std::uint8_t runs[3] = {7, 7, 8}, numbers[3] = {1, 2, 1}, ends[3] = {0x82, 0x81, 0x81};
    for (std::size_t t = 0; t < 3; ++t) {
        tests[t].run = runs[t];
        tests[t].test = numbers[t];
        tests[t].endType = ends[t];
        tests[t].date = {2025, 5, 14 + static_cast<int>(t), 10, 5};
        for (std::size_t i = 0; i < counts[t]; ++i) {
            const auto k = static_cast<std::uint16_t>(i);
            const bool moving = i > 40;
            tests[t].samples.push_back({static_cast<std::uint16_t>(moving ? 4000 + 8 * (k % 100) : 1200),
                                        static_cast<std::uint16_t>(500 + t * 10 + k % 50),
                                        static_cast<std::uint16_t>(moving ? 8 * (k - 40) : 0),
                                        static_cast<std::uint16_t>(90 + t)});
        }
    }
    return tests;
}

// The session downloaded from a simulated logger (family 5, sub-model 8,
// 192 KB, model 48) and converted into the test file drk.
void DownloadSession(const std::vector<LoggedTest>& session, const std::filesystem::path& folder,
                     const std::string& drk) {
    ManualLoggerClock clock;
    SimulatedLogger logger(&clock);
    testing::LoggerSetup setup;
    setup.subModel = 8;
    setup.modelNumber = 48;
    setup.memorySize = 0x30000;
    testing::SetUpLogger(logger, setup);
    LoggerMemory memory;
    memory.header[2] = 0x40;  // RPM plot maximum 8000
    memory.header[3] = 0x1F;
    testing::WriteTests(memory.area, memory.directory, session);
    logger.memory = memory.Bytes(0x30000);
    logger.usedEnd = 0x2000 + memory.area.position;

    CUsbLink link(logger, clock);
    tagDOWNLOAD_STATE state;
    tagLOGGER_INFO info{};
    const std::string imd = (folder / "qelDownloadTmp.IMD").string();
    ASSERT_EQ(DownloadToImd(link, SaveFileChooser{}, imd, state, info), kDownloadDone);

    tagTEST_INFO testInfo{};
    std::strcpy(testInfo.parGar.testName, "session");
    CGestioneIMD converter;
    ASSERT_EQ(converter.CreateDRK(imd, drk, testInfo), 1);
    int laps = 0;
    converter.GetLapCount(laps);
    EXPECT_EQ(laps, 3);
}

TEST_F(DownloadToTestFile, SessionArrivesInTheAnalysisProgramAsLogged) {
    const std::vector<LoggedTest> session = Session();
    std::filesystem::create_directories(folder_ / "DATA");
    const std::string drk = (folder_ / "DATA" / "session.drk").string();
    DownloadSession(session, folder_, drk);
    ASSERT_FALSE(HasFatalFailure());

    CQELGestioneDRKdragster test;
    test.CreateSensorManager(&db_);
    int err = -1;
    ASSERT_EQ(test.OpenDRKFile(drk.c_str(), 1, &err, kMetric), 1) << "err " << err;
    EXPECT_EQ(err, 0);
    // Nothing needed repairing: the stored length and run table stand as written.
    EXPECT_EQ(+test.m_descProva.fileLength, std::filesystem::file_size(drk));
    EXPECT_EQ(+test.m_descProva2.runCount, 2);

    // Laps as logged: one per test, back to back.
    ASSERT_EQ(test.m_datiGiro.size(), 3u);
    const std::uint32_t starts[3] = {0, 12000, 27000}, lengths[3] = {12000, 15000, 10000};
    for (std::size_t l = 0; l < 3; ++l) {
        std::uint32_t start = 0;
        ASSERT_EQ(test.GetLapStart(static_cast<int>(l), &start), 1);
        EXPECT_EQ(start, starts[l]) << "lap " << l;
        EXPECT_EQ(+test.m_datiGiro[l].lapTimeMs, lengths[l]) << "lap " << l;
        EXPECT_EQ(+test.m_datiGiro[l].runNumber, session[l].run) << "lap " << l;
    }
    ASSERT_EQ(test.m_runInfo.size(), 2u);
    EXPECT_EQ(+test.m_runInfo[0].NUMERO_RUN, 7);
    EXPECT_EQ(+test.m_runInfo[1].NUMERO_RUN, 8);
    // Start of each run's first test, local summer time: 10:05 in Rome is 08:05 UTC.
    EXPECT_EQ(+test.m_runInfo[0].DATE_TIME, 1747209900);
    EXPECT_EQ(+test.m_runInfo[1].DATE_TIME, 1747382700);

    // Channel values as logged.
    ASSERT_GE(test.m_floatSamples.size(), 4u);
    for (std::size_t c = 0; c < 4; ++c) {
        const std::vector<float>& values = test.m_floatSamples[c];
        ASSERT_EQ(values.size(), 740u) << "channel " << c;
        std::size_t i = 0;
        for (const LoggedTest& t : session)
            for (const auto& s : t.samples) {
                ASSERT_FLOAT_EQ(values[i], static_cast<float>(s[c])) << "channel " << c << " sample " << i;
                ++i;
            }
    }

    pelmora::MessageCapture messages;
    float total = 0.0f;
    test.RunDragProcessing(660, &total);
    EXPECT_TRUE(messages.Messages().empty());
    EXPECT_EQ(pelmora::FieldToString(test.m_descMisure[1].name), "EGT");
    EXPECT_EQ(pelmora::FieldToString(test.m_descMisure[3].name), "CHT");
    ASSERT_GE(test.m_floatSamples.size(), 5u);
    for (std::size_t c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(test.m_floatSamples[c][300], static_cast<float>(session[1].samples[60][c]));
    for (std::size_t l = 0; l < 3; ++l) EXPECT_EQ(+test.m_datiGiro[l].lapTimeMs, lengths[l]);
}


std::vector<std::uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Checks every block header of a version-600 file of the session (4
// channels, 3 laps, 2 runs, no constants): its magic, version 600, the byte
// sum of its payload and 24 zero bytes; then clears the sum, so that two files
// compare by their payloads.
void CheckAndClearBlockHeaders(std::vector<std::uint8_t>& file, const char* which) {
    struct Group {
        std::uint16_t magic;
        std::size_t payload, count;
    };
    const Group groups[] = {{0x4452, 1024, 1}, {0x5050, 1024, 1}, {0x4949, 128, 1},
                            {0x4D4D, 1024, 4}, {0x4747, 256, 3},  {0x5252, 4096, 2}};
    std::size_t at = 0;
    for (const Group& g : groups) {
        for (std::size_t n = 0; n < g.count; ++n, at += 32 + g.payload) {
            ASSERT_LE(at + 32 + g.payload, file.size()) << which;
            const std::uint8_t* h = file.data() + at;
            EXPECT_EQ(h[0] | h[1] << 8, g.magic) << which << " block at " << at;
            EXPECT_EQ(h[2] | h[3] << 8, 600) << which << " block at " << at;
            const std::uint32_t stored = h[4] | h[5] << 8 | h[6] << 16 | static_cast<std::uint32_t>(h[7]) << 24;
            const std::uint32_t sum = std::accumulate(h + 32, h + 32 + g.payload, 0u);
            EXPECT_EQ(stored, sum) << which << " block at " << at;
            EXPECT_TRUE(std::all_of(h + 8, h + 32, [](std::uint8_t b) { return b == 0; }))
                << which << " block at " << at << ": reserved bytes";
            std::fill(file.begin() + static_cast<std::ptrdiff_t>(at) + 4, file.begin() + static_cast<std::ptrdiff_t>(at) + 8, 0);
        }
    }
    EXPECT_EQ(at, 2272u + 4 * 1056 + 3 * 288 + 2 * 4128) << which;
}

// The analysis program writes a downloaded test back byte for byte as the
// download program wrote it: the same block headers, sums, reserved bytes and
// samples. Only what the analysis derives on its own differs: the fastest lap
// by second time (second header part, 26 to 33), which the download leaves
// 0, and the lap that the open selects for comparison (lap field 114).
TEST_F(DownloadToTestFile, BothWritersWriteTheSameTestFile) {
    std::filesystem::create_directories(folder_ / "DATA" / "again");
    const std::string drk = (folder_ / "DATA" / "session.drk").string();
    DownloadSession(Session(), folder_, drk);
    ASSERT_FALSE(HasFatalFailure());
    CQELGestioneDRKdragster test;
    test.CreateSensorManager(&db_);
    int err = -1;
    ASSERT_EQ(test.OpenDRKFile(drk.c_str(), 1, &err, kMetric), 1) << "err " << err;
    const std::string again = (folder_ / "DATA" / "again" / "session.drk").string();
    ASSERT_EQ(test.WriteDRK600(again, &err), 1);

    std::vector<std::uint8_t> download = FileBytes(drk), analysis = FileBytes(again);
    ASSERT_EQ(download.size(), analysis.size());
    CheckAndClearBlockHeaders(download, "download");
    CheckAndClearBlockHeaders(analysis, "analysis");
    const auto clear = [](std::vector<std::uint8_t>& file, std::size_t at, std::size_t bytes) {
        std::fill(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at + bytes), 0);
    };
    constexpr std::size_t kSecondPart = 32 + 150, kLaps = 2272 + 4 * 1056;
    for (std::vector<std::uint8_t>* file : {&download, &analysis}) {
        clear(*file, kSecondPart + 26, 8);
        for (std::size_t lap = 0; lap < 3; ++lap) clear(*file, kLaps + lap * 288 + 32 + 114, 4);
    }
    for (std::size_t i = 0; i < download.size(); ++i)
        ASSERT_EQ(+download[i], +analysis[i]) << "offset " << i;
}

// The file the download program writes and the same test after the analysis
// program loaded, edited and saved it are one test; a second heat downloaded
// under the same name, to the same path, is another.
TEST_F(DownloadToTestFile, ADownloadKeepsItsFingerprintThroughTheAnalysisProgramAndTheNextHeatHasAnother) {
    std::filesystem::create_directories(folder_ / "DATA");
    const std::string drk = (folder_ / "DATA" / "session.drk").string();
    DownloadSession(Session(), folder_, drk);
    ASSERT_FALSE(HasFatalFailure());
    const std::optional<pelmora::TestFingerprint> downloaded = pelmora::FingerprintOfFile(drk);
    ASSERT_TRUE(downloaded.has_value());
    const std::vector<std::uint8_t> written = FileBytes(drk);
    {
        const unsigned char units[3] = {1, 1, 1};
        CQELGestioneDRKdragster test;
        int err = -1;
        ASSERT_EQ(test.OpenDRKFile(drk.c_str(), 1, &err, units), 1) << "err " << err;
        EXPECT_EQ(pelmora::FingerprintOfTest(test), downloaded);
        pelmora::MessageCapture quiet;
        float total = 0.0f;
        test.RunDragProcessing(660, &total);
        pelmora::CopyToField(test.m_runInfo.at(0).NOME_RUN, "Qualifying");
        pelmora::CopyToField(test.m_parGar.testName, "Saturday");
        ASSERT_EQ(test.SaveDRKFile(&err, -1), 1) << "err " << err;
        EXPECT_EQ(pelmora::FingerprintOfTest(test), downloaded);
    }
    EXPECT_NE(FileBytes(drk), written);
    EXPECT_EQ(pelmora::FingerprintOfFile(drk), downloaded);

    std::vector<LoggedTest> heat = Session();
    heat[1].samples[100][2] += 8;
    DownloadSession(heat, folder_, drk);
    ASSERT_FALSE(HasFatalFailure());
    const std::optional<pelmora::TestFingerprint> next = pelmora::FingerprintOfFile(drk);
    ASSERT_TRUE(next.has_value());
    EXPECT_NE(next, downloaded);
}

}  // namespace
}  // namespace qeldownload
