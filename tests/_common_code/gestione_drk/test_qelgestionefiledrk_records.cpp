// Message table, test date, direct record readers and file lengths.
#include <gtest/gtest.h>

#include <ctime>
#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "drk_file_builder.h"
#include "platform/notifier.h"
#include "platform/program_folder.h"
#include "platform/text_codec.h"

namespace fs = std::filesystem;
using namespace drktest;

namespace {

// Checks the test object piece by piece, without opening a whole test through it. The plain tests
// fill its public header fields and tables by hand, call one method and compare the result, so
// they depend on which fields that method reads. The fixture tests go through disk instead: they
// write a small file into a temporary folder, point the object at it by folder and name, and let
// each direct reader fetch one record and return its byte position, or -1 when there is none.
TEST(DrkMessages, EveryCodeHasItsTextAndKey)
{
    struct Row { int code; const char* key; const char* text; };
    const Row rows[] = {
        {0, "MSG_ALL_OK", "All OK."},
        {1, "MSGAPP_ERROR_OPENING_FILE", "Error opening file."},
        {2, "MSGAPP_UNKNOWN_VERSION", "File has an unknown version."},
        {3, "MSG_CHECKSUM_ERROR", "Checksum error while reading the drk file. Impossible to open it."},
        {4, "MSGAPP_UNKNOWN_SIGNATURE", "File has an unknown signature."},
        {5, "MSGAPP_WRONG_LENGTH", "File has a wrong length stored."},
        {6, "MSGAPP_READONLY", "File has 'Read Only' attribute checked. Remove such attribute to be able to open it."},
        {7, "MSGAPP_NAMETOOLONG", "File name exceeds maximum length (39 characters). Please rename such a file to open it."},
        {8, "MSGAPP_NOLAPSINCLUDED", "It's impossible to open test as it doesn't include any lap."},
        {9, "MSGAPP_NOMEASUREINCLUDED", "It's impossible to open test as it doesn't include any measure."},
        {10, "MSGAPP_NORUNINCLUDED", "It's impossible to open test as it doesn't include any run."},
        {11, "MSGAPP_ERRORWRITING", "Error writing file."},
        {12, "MSGAPP_MODIFYING_LAPS", "Error modifying laps."},
        {13, "MSG_IMPOSSIBLE", "Test data make impossible to move beacon."},
        {14, "MSG_ZERO_SHIFT", "Zero distance shift requested."},
        {15, "MSG_TOO_FEW_LAPS", "Too few laps to be able to move beacon."},
        {16, "MSG_WRONG_DISTCODE", "Reference speed is not selected."},
        {17, "MSG_GENERIC_ERROR", "Generic error in DRK operation."},
        {18, "MSG_BAD_PARAM", "Error opening file: missing param."},
        {19, "MSG_IMPORT_GENERIC", "Generic error."},
        {20, "MSGAPP_ERROR_OPENING_FILE", "Error opening file."},
        {21, "MSG_IMPORT_VUOTO", "File is empty."},
        {22, "MSG_IMPORT_POCHEMIS", "Measure number is lower than 2."},
        {23, "MSG_IMPORT_POCHICAM", "Samples number is lower than 2."},
        {24, "MSG_IMPORT_NO_TD", "Time or distance reference are missing."},
        {25, "MSG_IMPORT_FREQ_NC", "Uncompatible sampling frequency."},
        {26, "MSG_IMPORT_FORMAT", "The import does not read this file's format."},
        // Codes outside the table fall back to the entry of code 25.
        {27, "MSG_IMPORT_FREQ_NC", "Uncompatible sampling frequency."},
        {1000, "MSG_IMPORT_FREQ_NC", "Uncompatible sampling frequency."},
        {-1, "MSG_IMPORT_FREQ_NC", "Uncompatible sampling frequency."},
    };
    CQELGestioneTestDRK test;
    for (const Row& row : rows) {
        std::string text, key, table;
        test.GetMessageText(row.code, text, key, table);
        EXPECT_EQ(text, row.text) << row.code;
        EXPECT_EQ(key, row.key) << row.code;
        EXPECT_EQ(table, "MSG_TABLE") << row.code;
    }
    // Each entry must sit at the index equal to its code. A new message inserted out of order
    // would shift the codes behind it and fail here.
    for (int code = 0; code < CQELGestioneTestDRK::MSG_COUNT; ++code) EXPECT_EQ(test.MSG_TABLE[code].code, code);
}

TEST(DrkMessages, DecoderCodesComeFromTheDecoderTable)
{
    CQELGestioneTestDRK test;
    std::string text, key, table;
    // Codes such as 1001 and 1500 lie far outside the main table, yet must not end in its fallback
    // to code 25 as 1000 does.
    test.GetMessageText(1001, text, key, table);
    EXPECT_EQ(text, "The file has no channels stored.");
    EXPECT_EQ(key, "MSGAPP_FILENOCHAN");
    test.GetMessageText(1500, text, key, table);
    EXPECT_EQ(text, "Generic error in ZYN3 files management.");
}

// Builds the expected times through the C library in the machine's own time zone, so the date
// tests hold wherever they run.
std::time_t Local(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm{};
    // The C library counts years from 1900 and months from 0, so March 2007 is stored as 107 and
    // 2.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving applies on that date; a fixed
    // 0 or 1 could shift the result by an hour.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

TEST(DrkTestDate, DateTextGivesLocalTime)
{
    struct Case { const char* text; std::time_t expected; };
    // Two-digit years split between centuries: 07 gives 2007 and 95 gives 1995. Fields beyond
    // their range are clamped one by one, so month 13 becomes 12, hour 25 becomes 23 and 61
    // becomes 59. Day 30 is within the range of days, so it is not clamped in February: with 28
    // days in February 2007 it rolls over to 2 March.
    const Case cases[] = {
        {"05-03-07 14:30:00", Local(2007, 3, 5, 14, 30, 0)},
        {"05-03-95 14:30:00", Local(1995, 3, 5, 14, 30, 0)},
        {"31-13-07 25:61:61", Local(2007, 12, 31, 23, 59, 59)},
        {"", Local(2000, 1, 1, 0, 0, 0)},
        {"05-03-2007 14:30:00", Local(2007, 3, 5, 14, 30, 0)},   // four-digit years stay
        {"05-03-1995 08:00:00", Local(1995, 3, 5, 8, 0, 0)},
        {"30-02-07 00:00:00", Local(2007, 3, 2, 0, 0, 0)},       // rolls into March
    };
    for (const Case& c : cases) {
        // A new object for each case keeps one date text from leaving characters behind for the
        // next.
        CQELGestioneTestDRK test;
        pelmora::CopyToField(test.m_descProva.dateText, c.text);
        EXPECT_EQ(test.GetTestDate(), c.expected) << c.text;
    }
}

TEST(DrkCaption, CutToThirtyNineCharacters)
{
    CQELGestioneTestDRK test;
    pelmora::CopyToField(test.m_parGar.testName, std::string(45, 'x'));
    EXPECT_EQ(test.GetTestCaption(), std::string(39, 'x'));
    // The shorter name goes over the longer one, so leftover characters of the first would show up
    // in the caption.
    pelmora::CopyToField(test.m_parGar.testName, "Short");
    EXPECT_EQ(test.GetTestCaption(), "Short");
}

TEST(DrkExpectedSize, LengthRuleOfEachVersion)
{
    CQELGestioneTestDRK test;
    test.m_descProva.channelCount = 3;
    test.m_descProva.lapCount = 5;
    test.m_descProva.rawBytes = 6000;
    test.m_descProva.version = 400;
    // Versions of this layout are packed without gaps: 510 header bytes + 3 channels of 668 + 5
    // laps of 134 + 6000 raw bytes = 9184.
    EXPECT_EQ(test.GetExpectedFileSize(), 9184);

    test.m_descProva.channelCount = 2;
    // 2048 + 2 channels of 1024 + 240 laps of 256 = 65536. Even an exact fit moves the logger
    // image on to the next 64 KB boundary, so it starts at 131072 and its 1000 bytes follow.
    test.m_descProva.lapCount = 240;   // the header ends exactly at 65536
    test.m_descProva.version = 500;
    test.m_rawTailLength = 1000;
    EXPECT_EQ(test.GetExpectedFileSize(), 131072 + 1000);

    test.m_descProva.version = 550;
    test.m_descProva.lapCount = 10;
    // With 10 laps the records end at 6656, so the samples start at 65536. The channel table is
    // still empty here, and each of the two channels counts as one 64 KB part, which puts the
    // image at 196608.
    EXPECT_EQ(test.GetExpectedFileSize(), 65536 + 131072 + 1000);
    // A sample part of more than 64 KB pushes the following boundaries on.
    test.m_descMisure.assign(2, DESCMISURE{});
    // 80000 bytes need two 64 KB parts, while the 200 bytes of the second channel still take a
    // whole one: three parts instead of two, so the image moves on by 65536.
    test.m_descMisure[0].sampleCount = 40000;   // 80000 bytes
    test.m_descMisure[1].sampleCount = 100;
    EXPECT_EQ(test.GetExpectedFileSize(), 65536 + 131072 + 65536 + 1000);

    test.m_descProva.version = 600;
    test.m_descProva.channelCount = 4;
    test.m_descProva.lapCount = 10;
    test.m_descProva.rawBytes = 1000;
    test.m_descProva2.runCount = 2;
    // Version 600 is packed again, with block headers counted in: 2272 + 4 channels of 1056 + 10
    // laps of 288 + 2 runs of 4128 + 1000 raw bytes = 18632.
    EXPECT_EQ(test.GetExpectedFileSize(), 18632);
    test.m_descProva2.mathConstCount = 3;
    // Three constants add 96 bytes each.
    EXPECT_EQ(test.GetExpectedFileSize(), 18632 + 288);
}

TEST(DrkTables, AllocationFollowsTheVersion)
{
    CQELGestioneTestDRK test;
    test.m_descProva.channelCount = 3;
    test.m_descProva.loggedCount = 2;
    test.m_descProva.lapCount = 4;
    test.m_descProva.rawBytes = 100;
    test.m_descProva.floatBytes = 200;
    test.m_descProva2.runCount = 2;
    test.m_descProva.version = 450;
    ASSERT_EQ(test.AllocateTables(1, 1), 1);
    EXPECT_EQ(test.m_descMisure.size(), 3u);
    EXPECT_EQ(test.m_datiGiro.size(), 4u);
    // The run count is already 2, but a version-450 test gets no run table: the version decides,
    // not the count alone.
    EXPECT_TRUE(test.m_runInfo.empty());
    EXPECT_TRUE(test.m_mathConst.empty());
    test.m_descProva.version = 600;
    // Allocated again without freeing first, so the call itself has to replace the tables of the
    // earlier version.
    ASSERT_EQ(test.AllocateTables(1, 1), 1);
    EXPECT_EQ(test.m_runInfo.size(), 2u);
    // No best lap is marked by -1, because 0 is the index of a real lap.
    EXPECT_EQ(test.m_runState[1].bestLap, -1);
    EXPECT_TRUE(test.m_mathConst.empty());
    // Having tables is not the same as holding a test: allocation alone must not mark the object
    // as loaded.
    EXPECT_EQ(test.IsLoaded(), 0);
    test.FreeAll();
    // Freeing twice must do no harm, as the second call finds the tables already empty.
    test.FreeAll();
    EXPECT_TRUE(test.m_descMisure.empty());
}

// The tables of a version-451 header of the given counts, without samples.
int AllocateTables451(CQELGestioneTestDRK& test, std::int16_t channels, std::int16_t laps)
{
    test.m_descProva.version = 451;
    test.m_descProva.channelCount = channels;
    test.m_descProva.lapCount = laps;
    return test.AllocateTables(0, 0);
}

// The three per-lap words come with the lap tables, one each per lap and
// zeroed whatever an earlier test left in them, and go with the tables.
TEST(DrkTables, PerLapWordsComeZeroedWithTheLapsAndGoWithThem)
{
    CQELGestioneTestDRK test;
    ASSERT_EQ(AllocateTables451(test, 1, 4), 1);
    // Copies the three tables at each call, so every use sees their present content rather than
    // that of the first call.
    const auto words = [&test] {
        return std::vector<std::vector<std::uint32_t>>{test.m_lapWords[0], test.m_lapWords[1], test.m_thirdLapWord};
    };
    // The length has to be asserted before the writes below, which index up to lap 3.
    for (const auto& table : words()) ASSERT_EQ(table, std::vector<std::uint32_t>(4, 0));
    test.m_lapWords[0][1] = 7;
    test.m_lapWords[1][3] = 8;
    test.m_thirdLapWord[0] = 9;
    // One lap fewer and no freeing in between: a table that was merely resized would keep the 7 at
    // lap 1 and the 9 at lap 0.
    ASSERT_EQ(AllocateTables451(test, 1, 3), 1);
    for (const auto& table : words()) EXPECT_EQ(table, std::vector<std::uint32_t>(3, 0));
    test.FreeAll();
    for (const auto& table : words()) EXPECT_TRUE(table.empty());
}

// One processing record per channel, constructed with the channel table and
// gone with it; a new table constructs its records anew.
TEST(DrkTables, ProcessingRecordsComeConstructedWithTheChannels)
{
    CQELGestioneTestDRK test;
    ASSERT_EQ(AllocateTables451(test, 3, 1), 1);
    ASSERT_EQ(test.m_measureProc.size(), 3u);
    // Several of these starting values are not zero, so filling the records with zero bytes would
    // not replace their construction.
    for (const auto& rec : test.m_measureProc) {
        EXPECT_EQ(rec.parameterWord, 0);
        EXPECT_FLOAT_EQ(rec.parameterValue, 100.0f);
        EXPECT_FLOAT_EQ(rec.histogramLow, -100.0f);
        EXPECT_FLOAT_EQ(rec.histogramHigh, 100.0f);
        EXPECT_FLOAT_EQ(rec.ranges[5], 1000.0f);
        EXPECT_FLOAT_EQ(rec.parameterValues[1], 20.0f);
        EXPECT_EQ(rec.HasArrays(), 0);
    }
    test.m_measureProc[1].parameterWord = 5;
    // Record 1 exists both before and after the change from 3 to 2 channels, so a plain resize
    // would keep its 5.
    ASSERT_EQ(AllocateTables451(test, 2, 1), 1);
    ASSERT_EQ(test.m_measureProc.size(), 2u);
    EXPECT_EQ(test.m_measureProc[1].parameterWord, 0);
    test.FreeAll();
    EXPECT_TRUE(test.m_measureProc.empty());
}

// The work areas as a new test object holds them: the sample-kind area with
// its two empty texts and two sets of eight zeroed records, areas 2 to 4 with
// their channel indices at -1 and their values.
TEST(DrkWorkAreas, ConstructedWithTheirValues)
{
    const CQELGestioneTestDRK test;
    const auto& power = test.m_powerArea;
    ASSERT_EQ(std::size(power.texts), 2u);
    for (const std::string& text : power.texts) EXPECT_TRUE(text.empty());
    ASSERT_EQ(std::size(power.records), 2u);
    for (const auto& set : power.records) {
        ASSERT_EQ(std::size(set), 8u);
        for (const auto& record : set) {
            // The size is fixed at 248 bytes; a change of the record's layout or padding shows
            // here.
            EXPECT_EQ(sizeof record, 248u);
            EXPECT_TRUE(std::all_of(std::begin(record.bytes), std::end(record.bytes), [](auto b) { return b == 0; }));
        }
    }
    const auto& two = test.m_pairArea2;
    // Channel 0 is a real channel, so an index that is not set has to be -1 rather than 0.
    EXPECT_EQ(two.channelA, -1);
    EXPECT_EQ(two.channelB, -1);
    ASSERT_EQ(std::size(two.indices), 4u);   // six indices with the two channels
    for (const std::int32_t index : two.indices) EXPECT_EQ(index, -1);
    ASSERT_EQ(std::size(two.values), 12u);
    for (const float value : two.values) EXPECT_EQ(value, 0.0f);
    const auto& three = test.m_pairArea3;
    EXPECT_EQ(three.channelA, -1);
    EXPECT_EQ(three.channelB, -1);
    ASSERT_EQ(std::size(three.values), 4u);
    for (const float value : three.values) EXPECT_EQ(value, 0.0f);
    const auto& four = test.m_pairArea4;
    EXPECT_EQ(four.channelA, -1);
    EXPECT_EQ(four.channelB, -1);
    ASSERT_EQ(std::size(four.values), 4u);
    for (const float value : four.values) EXPECT_EQ(value, 0.0f);
    ASSERT_EQ(std::size(four.factors), 2u);
    for (const float value : four.factors) EXPECT_EQ(value, 1.0f);
}

TEST(DrkRunRecord, ConstructorZeroesAllButTheDate)
{
    // Taken before the construction, so the record's own time stamp can only be equal or later.
    const std::time_t before = std::time(nullptr);
    RUNINFO run;
    // The unary plus makes a copy of the value. The check macros bind their arguments to
    // references, which a field of a packed record does not allow.
    EXPECT_GE(+run.DATE_TIME, before);
    // With the date cleared, a byte sum of 0 proves that every other byte is zero, since unsigned
    // bytes cannot cancel each other out.
    run.DATE_TIME = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&run);
    EXPECT_EQ(DrkByteSum(bytes, sizeof run), 0u);
    // 97 + 98 + 99 = 294, which shows that the sum does count bytes and does not simply return 0.
    EXPECT_EQ(DrkByteSum("abc", 3), 294u);
}

// Gives each test its own temporary folder and an object that knows only the folder and the name
// test.drk. Nothing is opened or loaded: the direct readers find the file from these two fields,
// so a test has to write test.drk before it calls them.
class DrkDirect : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device rd;
        // Random numbers in the name keep test runs at the same time out of each other's folders.
        folder_ = fs::temp_directory_path() / ("drk_direct_" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(folder_);
        // The folder is kept with its closing slash, because the file name is appended to it.
        test_.m_folder = folder_.string() + "/";
        pelmora::CopyToField(test_.m_descProva.fileName, "test.drk");
    }
    void TearDown() override
    {
        std::error_code ec;
        // The form with an error code does not throw, so a failed removal cannot break the
        // teardown.
        fs::remove_all(folder_, ec);
    }
    fs::path folder_;
    CQELGestioneTestDRK test_;
};

TEST_F(DrkDirect, ReadsRecordsOfVersion600)
{
    Test600 t = GoodTest();
    t.constants = 1;
    const Bytes bytes = t.Build();
    WriteFile(folder_ / "test.drk", bytes);
    RUNINFO run;
    // The position is that of the record itself, behind its 32-byte block header: 2304 is the
    // first block's payload after the 2272 header bytes, then come 2 channel blocks, 3 lap blocks
    // and 1 run block, giving 9408.
    EXPECT_EQ(test_.GetRUNINFOFile(&run, 1), static_cast<std::int32_t>(2304 + 1056 * 2 + 288 * 3 + 4128));
    EXPECT_EQ(+run.NUMERO_RUN, 2);
    DATIGIRO2 lap2{};
    // A lap block holds both lap records, the second one 134 bytes after the first: 2304 + 134 =
    // 2438, plus 2 channel blocks and 2 laps gives 5126.
    EXPECT_EQ(test_.GetDATIGIRO2File(&lap2, 2), static_cast<std::int32_t>(2438 + 1056 * 2 + 288 * 2));
    EXPECT_EQ(lap2.bytes[3], 0xA2);
    DESCMISURE channel{};
    EXPECT_EQ(test_.GetDESCMISUREFile(&channel, 1), 2304 + 1056);
    EXPECT_EQ(std::string(channel.name), "shaft");
    MATHCONST constant{};
    EXPECT_EQ(test_.GetMATHCONSTFile(&constant, 0), static_cast<std::int32_t>(t.ConstantsAt() + 32));
    EXPECT_EQ(constant.bytes[2], 6);
    DESCPROVA header{};
    DESCPROVA2 second{};
    std::int32_t position = 0, secondPosition = 0;
    // Both header records share the first block: the first starts behind the block header at 32,
    // the second 150 bytes later at 182.
    EXPECT_EQ(test_.GetDESCPROVAFile(&header, &second, &position, &secondPosition), 32);
    EXPECT_EQ(secondPosition, 182);
    EXPECT_EQ(+second.runCount, 2);
    PARGAR2 race2{};
    EXPECT_EQ(test_.GetPARGAR2File(&race2), 1448);
    EXPECT_EQ(std::string(race2.championship), "Grass 2007");
    // Indices outside the file's counts hold nothing.
    for (int index : {-1, 2}) {
        // A new record carries the current time, so the zero date below shows that the reader
        // clears the record even when it finds nothing. With 2 runs the valid indices are 0 and 1;
        // -1 and 2 test both edges.
        RUNINFO none;
        EXPECT_EQ(test_.GetRUNINFOFile(&none, index), -1);
        EXPECT_EQ(+none.NUMERO_RUN, 0);
        EXPECT_EQ(+none.DATE_TIME, 0);
    }
    EXPECT_EQ(test_.GetDESCMISUREFile(&channel, 2), -1);
    DATIGIRO lap{};
    EXPECT_EQ(test_.GetDATIGIROFile(&lap, 3), -1);
}

TEST_F(DrkDirect, OlderVersionsAndMissingFiles)
{
    // A version-451 file: 2 channels, 3 laps, 20 raw bytes.
    Bytes v451(510 + 668 * 2 + 134 * 3 + 20, 0);
    Put16(v451, 0, 0x4452);
    Put16(v451, 2, 451);
    Put32(v451, 84, static_cast<std::uint32_t>(v451.size()));
    Put16(v451, 96, 2);
    Put16(v451, 98, 3);
    // Lap 1 starts at 510 + 1336 + 134 = 1980 and its time lies 4 bytes in, at 1984.
    Put32(v451, 510 + 668 * 2 + 134 * 1 + 4, 777);
    WriteFile(folder_ / "test.drk", v451);
    pelmora::TraceCapture traces;
    RUNINFO run;
    // Version 451 has no run records, so the answer is -1 and a cleared record, not bytes taken
    // from another part of the file.
    EXPECT_EQ(test_.GetRUNINFOFile(&run, 0), -1);
    EXPECT_EQ(+run.DATE_TIME, 0);
    DATIGIRO lap{};
    EXPECT_EQ(test_.GetDATIGIROFile(&lap, 1), 510 + 668 * 2 + 134);
    EXPECT_EQ(+lap.lapTimeMs, 777u);
    // A record that the version does not have is an ordinary answer and leaves no trace; only the
    // file that cannot be opened, further down, does.
    EXPECT_TRUE(traces.Lines().empty());

    // Versions 100 to 320 hold 98-byte channel records, no descriptors.
    Put16(v451, 2, 320);
    // The same bytes are now read by the older layout: with 98-byte channel records lap 0 starts
    // at 510 + 196 = 706, and its time lies at 710.
    Put32(v451, 510 + 98 * 2 + 4, 555);
    WriteFile(folder_ / "test.drk", v451);
    DESCMISURE channel{};
    EXPECT_EQ(test_.GetDESCMISUREFile(&channel, 0), -1);
    EXPECT_EQ(test_.GetDATIGIROFile(&lap, 0), 510 + 98 * 2);
    EXPECT_EQ(+lap.lapTimeMs, 555u);

    fs::remove(folder_ / "test.drk");
    EXPECT_EQ(test_.GetRUNINFOFile(&run, 0), -1);
    ASSERT_FALSE(traces.Lines().empty());
    EXPECT_EQ(traces.Lines().back(), "GetRUNINFOFile\n");
}

TEST(DrkLapStatistics, ExtremesAndMeanOverTheLapSamples)
{
    CQELGestioneTestDRK test;
    // Set by hand, as no file is loaded here; the last checks clear it again to see the lap
    // functions refuse.
    test.m_loaded = 1;
    test.m_descProva.lapCount = 2;
    test.m_datiGiro.assign(2, DATIGIRO{});
    test.m_datiGiro[0].startMs = 0;
    test.m_datiGiro[0].lapTimeMs = 500;
    test.m_datiGiro[1].startMs = 500;
    test.m_datiGiro[1].lapTimeMs = 1000;   // longer than the samples left
    test.m_measureState.assign(1, tagMEASURE_STATE{});
    test.m_measureState[0].periodMs = 100;
    // At 100 ms per sample, lap 0 covers the first five values, 1 to 3. Lap 1 starts at sample 5
    // and asks for ten, but only 4, 9 and 0 are left, so it has to stop at the end of the samples.
    test.m_floatSamples = {{1, 5, 2, 5, 3, 4, 9, 0}};
    float value = 0, time = 0, distance = 0;
    EXPECT_EQ(test.GetLapMaximum(0, 0, &value, &time, &distance), 1);
    EXPECT_FLOAT_EQ(value, 5.0f);
    // The maximum 5 occurs at samples 1 and 3; the first one counts, which gives 0.1 s.
    EXPECT_FLOAT_EQ(time, 0.1f);
    // This test sets up no distance data, and the distance comes back as -1.
    EXPECT_FLOAT_EQ(distance, -1.0f);
    EXPECT_EQ(test.GetLapMinimum(1, 0, &value, &time, &distance), 1);
    EXPECT_FLOAT_EQ(value, 0.0f);
    // Time counts from the start of the lap, not of the test: the 0 is the lap's third sample, so
    // 0.2 s and not 0.7 s.
    EXPECT_FLOAT_EQ(time, 0.2f);
    EXPECT_EQ(test.GetLapMean(1, 0, &value), 1);
    // The mean divides by the 3 samples present, not by the 10 that the lap time would give.
    EXPECT_FLOAT_EQ(value, (4.0f + 9.0f + 0.0f) / 3.0f);
    test.m_loaded = 0;
    EXPECT_EQ(test.GetLapMean(1, 0, &value), 0);
    // A refused call also sets the result to 0, so the mean of the call before does not remain in
    // it.
    EXPECT_FLOAT_EQ(value, 0.0f);
}

}  // namespace
