#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "download/logger/parserimd.h"
#include "imd_fixture.h"

namespace qeldownload {
namespace {

using testing::Directory;
using testing::LoggedTest;
using testing::RampSamples;
using testing::RecordArea;
using testing::WriteTests;

class PinnedTimeZone : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};
const auto* const kTimeZone = ::testing::AddGlobalTestEnvironment(new PinnedTimeZone);

struct Walk {
    RecordArea area;
    Directory directory;
    CParserIMD parser;
    tagIMD_WALK_RESULT result{};
    tagIMD_BEST_LAP best{};
    std::uint32_t count = 0;

    int Run() {
        parser.Init();
        EXPECT_EQ(parser.SetDirectory(directory.bytes.data()), 1);
        EXPECT_EQ(parser.SetRecordArea(area.bytes.data()), 1);
        const int walked = parser.WalkRecords();
        parser.GetWalkResult(result);
        parser.GetBestLap(best);
        parser.GetTestCount(count);
        return walked;
    }
    std::vector<std::uint16_t> Samples() {
        std::vector<std::uint16_t> values(4 * 31402);
        std::uint32_t n = 0;
        EXPECT_EQ(parser.CopySamples(values.data(), values.size(), n), 1);
        values.resize(n);
        return values;
    }
    ~Walk() { parser.FreeSampleBuffers(); }
};

LoggedTest LoggedOfTest(std::uint8_t run, std::uint8_t test, std::size_t samples, std::uint8_t endType = 0x81) {
    LoggedTest t;
    t.run = run;
    t.test = test;
    t.samples = RampSamples(samples, static_cast<std::uint16_t>(test * 100));
    t.endType = endType;
    return t;
}

TEST(CParserIMD, NullBuffersAreRefused) {
    CParserIMD parser;
    parser.Init();
    EXPECT_EQ(parser.SetDirectory(nullptr), 0);
    EXPECT_EQ(parser.SetRecordArea(nullptr), 0);
    EXPECT_EQ(parser.WalkRecords(), 0);
}

TEST(CParserIMD, TestRangeFromTheDirectory) {
    struct Case {
        const char* what;
        bool allBut;            // `entries` lists the unused ones, else the used ones
        std::vector<int> entries;
        int result, oldest, newest;
        std::uint32_t count;
    } cases[] = {
        {"entries 0 and 1 unused", false, {2, 3, 50, 99}, -4, 0, 0, 0},
        {"0 unused, 1 used, 99 unused", false, {1, 2, 3}, -5, 0, 0, 0},
        {"0 unused, 1 to 99 used", true, {0}, 1, 1, 99, 99},
        {"all used", true, {}, 1, 0, 99, 100},
        {"0 to 9 used, 10 unused, 11 to 99 used", true, {10}, 1, 11, 9, 99},
        {"0 to 4 used", false, {0, 1, 2, 3, 4}, 1, 0, 4, 5},
    };
    for (const Case& c : cases) {
        Walk w;
        for (int i = 0; i < 100; ++i) {
            const bool listed = std::find(c.entries.begin(), c.entries.end(), i) != c.entries.end();
            if (listed != c.allBut) w.directory.Set(i, 1, static_cast<std::uint8_t>(i), 0, 0);
        }
        w.parser.Init();
        w.parser.SetDirectory(w.directory.bytes.data());
        w.parser.SetRecordArea(w.area.bytes.data());
        ASSERT_EQ(w.parser.FindTestRange(), c.result) << c.what;
        if (c.result != 1) {
            EXPECT_EQ(w.Run(), c.result) << c.what;  // the walk reports the same
            continue;
        }
        EXPECT_EQ(w.parser.OldestTest(), c.oldest) << c.what;
        EXPECT_EQ(w.parser.NewestTest(), c.newest) << c.what;
        std::uint32_t count = 0;
        w.parser.GetTestCount(count);
        EXPECT_EQ(count, c.count) << c.what;
    }
}

TEST(CParserIMD, WalkReadsTestsRunsAndSamples) {
    Walk w;
    const std::vector<LoggedTest> tests = {LoggedOfTest(5, 1, 200), LoggedOfTest(5, 2, 600, 0x82), LoggedOfTest(6, 1, 200, 0x83)};
    WriteTests(w.area, w.directory, tests);
    ASSERT_EQ(w.Run(), 1);
    EXPECT_EQ(w.result.firstTest, 0);
    EXPECT_EQ(w.result.lastTest, 2);
    EXPECT_EQ(w.count, 3u);
    EXPECT_EQ(w.result.runCount, 2);
    EXPECT_EQ(w.result.valueCount, 4000u);
    for (std::uint32_t n : w.result.sampleCount) EXPECT_EQ(n, 1000u);
    const std::uint32_t samples[3] = {200, 600, 200};
    const std::uint8_t ends[3] = {0x81, 0x82, 0x83};
    const std::uint16_t runs[3] = {5, 5, 6};
    const std::uint16_t numbers[3] = {1, 2, 1};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(w.result.testSamples[i], samples[i]);
        EXPECT_EQ(w.result.testDurationMs[i], samples[i] * 50);
        EXPECT_EQ(w.result.testRecordedMs[i], samples[i] * 50);
        EXPECT_EQ(w.result.testEndType[i], ends[i]);
        EXPECT_EQ(w.result.testRun[i], runs[i]);
        EXPECT_EQ(w.result.testNumber[i], numbers[i]);
        EXPECT_EQ(w.result.testTime[i], 1718461800);  // 15 Jun 2024 14:30 UTC
    }
    EXPECT_EQ(w.result.testStart[1], 200u * 6 + 2 * (200 / 21) + 6);  // after 200 samples and the end record
    EXPECT_EQ(w.result.totalTimeMs, 50000u);
    EXPECT_EQ(w.best.testNumber, 1);
    EXPECT_EQ(w.best.runNumber, 5);
    EXPECT_EQ(w.best.timeMs, 10000u);

    // All RPM values, then EGT, SHAFT and CHT, in the order logged.
    const std::vector<std::uint16_t> values = w.Samples();
    ASSERT_EQ(values.size(), 4000u);
    std::size_t k = 0;
    for (int channel = 0; channel < 4; ++channel)
        for (const LoggedTest& t : tests)
            for (const auto& s : t.samples) ASSERT_EQ(values[k++], s[static_cast<std::size_t>(channel)]) << k;
}

TEST(CParserIMD, BestLapRules) {
    struct Case {
        const char* what;
        std::vector<LoggedTest> tests;
        std::uint16_t test, run;
        std::uint32_t ms;
    } cases[] = {
        {"tie keeps the earlier", {LoggedOfTest(1, 1, 20), LoggedOfTest(1, 2, 20, 0x82), LoggedOfTest(1, 3, 30)}, 1, 1, 1000},
        {"0x83 never counts", {LoggedOfTest(1, 1, 10, 0x83), LoggedOfTest(2, 2, 30)}, 2, 2, 1500},
        {"duration 0 never counts", {LoggedOfTest(1, 1, 0), LoggedOfTest(1, 2, 30, 0x82)}, 2, 1, 1500},
        {"no 0x81 or 0x82", {LoggedOfTest(1, 1, 10, 0x85), LoggedOfTest(1, 2, 10, 0x86), LoggedOfTest(1, 3, 10, 0x87)}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Walk w;
        WriteTests(w.area, w.directory, c.tests);
        ASSERT_EQ(w.Run(), 1) << c.what;
        EXPECT_EQ(w.best.testNumber, c.test) << c.what;
        EXPECT_EQ(w.best.runNumber, c.run) << c.what;
        EXPECT_EQ(w.best.timeMs, c.ms) << c.what;
    }
}

TEST(CParserIMD, MarkersInsideATest) {
    Walk w;
    const std::uint32_t start = testing::kAreaBase;
    for (const auto& s : RampSamples(10, 0)) w.area.PutSample(s[0], s[1], s[2], s[3]);
    w.area.PutMarker(0x89);  // noted, does not end the test
    w.area.PutMarker(0x80, 0x34, 0x12);
    for (const auto& s : RampSamples(5, 10)) w.area.PutSample(s[0], s[1], s[2], s[3]);
    // The directory points at a 0x80 record right before the end record.
    const std::uint32_t before = w.area.PutMarker(0x80);
    w.area.PutMarker(0x81, 3, 7);
    w.area.SealPages();
    w.directory.Set(0, 3, 7, start, before, 75);
    ASSERT_EQ(w.Run(), 1);
    EXPECT_EQ(w.result.testSamples[0], 15u);
    EXPECT_EQ(w.result.testEndType[0], 0x81);
}

TEST(CParserIMD, OverwrittenOldestTestIsSkipped) {
    // Entries 0..4 used: the search runs 0..4 and takes the first intact one.
    Walk w;
    std::vector<LoggedTest> tests;
    for (std::uint8_t i = 0; i < 5; ++i) tests.push_back(LoggedOfTest(1, static_cast<std::uint8_t>(i + 1), 10));
    WriteTests(w.area, w.directory, tests);
    // Newer data over test 0's end record: its test number no longer matches.
    std::uint32_t end0 = 0;
    std::memcpy(&end0, w.directory.bytes.data() + 34, 4);
    w.area.bytes[end0 - testing::kAreaBase + 1] = 9;
    w.area.SealPages();
    ASSERT_EQ(w.Run(), 1);
    EXPECT_EQ(w.result.firstTest, 1);
    EXPECT_EQ(w.count, 4u);
    EXPECT_EQ(w.result.testSamples[0], 0u);
}

TEST(CParserIMD, OldestTestOverlappedByTheNewestIsDropped) {
    Walk w;
    WriteTests(w.area, w.directory, {LoggedOfTest(1, 1, 30), LoggedOfTest(1, 2, 10), LoggedOfTest(1, 3, 10)});
    std::uint32_t start0 = 0;
    std::memcpy(&start0, w.directory.bytes.data() + 30, 4);
    const std::uint32_t inside = start0 + 60;  // the newest ends inside test 0
    std::memcpy(w.directory.bytes.data() + 2 * 38 + 34, &inside, 4);
    w.parser.Init();
    w.parser.SetDirectory(w.directory.bytes.data());
    w.parser.SetRecordArea(w.area.bytes.data());
    ASSERT_EQ(w.parser.FindTestRange(), 1);
    EXPECT_EQ(w.parser.OldestTest(), 1);
    std::uint32_t count = 0;
    w.parser.GetTestCount(count);
    EXPECT_EQ(count, 2u);
}

TEST(CParserIMD, InvalidRecords) {
    for (int invalid : {5, 6}) {
        Walk w;
        const std::uint32_t start = testing::kAreaBase;
        w.area.PutSample(8, 1, 8, 1);
        for (int i = 0; i < invalid; ++i) w.area.PutMarker(static_cast<std::uint8_t>(i % 2 ? 0x84 : 0x8B));
        w.area.PutSample(16, 2, 16, 2);
        const std::uint32_t end = w.area.PutMarker(0x81, 1, 1);
        w.area.SealPages();
        w.directory.Set(0, 1, 1, start, end, 10);
        EXPECT_EQ(w.Run(), invalid == 6 ? -2 : 1) << invalid;
        if (invalid == 5) {
            EXPECT_EQ(w.result.testSamples[0], 2u);
        }
    }
}

TEST(CParserIMD, PageCheckZeroesDamagedPagesUnlessShielded) {
    struct Case {
        bool shield;
        std::uint8_t shieldByte0;
        bool zeroed;
    } cases[] = {{false, 0, true}, {true, 5, false}, {true, 0, true}};
    for (const Case& c : cases) {
        Walk w;
        for (int i = 0; i < 20; ++i) w.area.PutSample(800, 100, 800, 50);
        if (c.shield) w.area.Put({c.shieldByte0, 0, 0x87, 0xBB, 0xBB, 0xBB});
        w.area.SealPages();
        w.area.bytes[0] ^= 0x40;  // damage the first page
        const std::vector<std::uint8_t> before = w.area.bytes;
        w.parser.Init();
        w.parser.SetRecordArea(w.area.bytes.data());
        w.parser.VerifyPages();
        for (int r = 0; r < 20; ++r)
            for (int b = 0; b < 6; ++b)
                ASSERT_EQ(w.area.bytes[r * 6 + b], c.zeroed ? 0 : before[r * 6 + b]) << r;
        if (c.shield) {
            EXPECT_EQ(w.area.bytes[20 * 6 + 2], 0x87);  // the shield record itself stays
        }
        EXPECT_EQ(w.area.bytes[126], before[126]);                // checksum bytes untouched
        EXPECT_EQ(std::vector<std::uint8_t>(w.area.bytes.begin() + 128, w.area.bytes.end()),
                  std::vector<std::uint8_t>(before.begin() + 128, before.end()));
    }
}

TEST(CParserIMD, WalkEndsAtTheAreaEndOrAfterTwoPasses) {
    {
        // An area of 0x80 records only, walked from entry 1: it would go round for ever.
        Walk w;
        while (true) {
            const std::uint32_t at = w.area.position;
            w.area.PutMarker(0x80);
            if (w.area.position < at) break;
        }
        w.area.SealPages();
        for (int i = 1; i < 100; ++i) w.directory.Set(i, 1, static_cast<std::uint8_t>(i), 0x3000, 0x3006);
        EXPECT_EQ(w.Run(), 0);
    }
    // Start addresses outside the area, or too close to its end for a record,
    // are its end: with the oldest test at index 0 the walk fails.
    for (std::uint32_t start : {0x100u, 0x2000u + 0x2E000u - 4u, 0x40000u}) {
        Walk w;
        WriteTests(w.area, w.directory, {LoggedOfTest(1, 1, 10)});
        std::memcpy(w.directory.bytes.data() + 30, &start, 4);
        EXPECT_EQ(w.Run(), 0) << std::hex << start;
    }
}

TEST(CParserIMD, WalkGoesRoundTheAreaEnd) {
    // The oldest test (index 1, entries 1..99 used) starts near the end of the
    // area and ends after it; the walk continues at offset 0.
    Walk w;
    w.area.position = 0x2E000 - 128 * 2;  // two pages before the end
    const std::uint32_t start = testing::kAreaBase + w.area.position;
    const auto samples = RampSamples(60, 0);
    for (const auto& s : samples) w.area.PutSample(s[0], s[1], s[2], s[3]);
    const std::uint32_t end = w.area.PutMarker(0x81, 2, 1);
    std::uint32_t previous = end;
    for (int i = 2; i < 100; ++i) {
        const std::uint32_t s = testing::kAreaBase + w.area.position;
        w.area.PutSample(8, 1, 8, 1);
        previous = w.area.PutMarker(0x82, 2, static_cast<std::uint8_t>(i));
        w.directory.Set(i, 2, static_cast<std::uint8_t>(i), s, previous, 5);
    }
    w.area.SealPages();
    w.directory.Set(1, 2, 1, start, end, 300);
    ASSERT_EQ(w.Run(), 1);
    EXPECT_EQ(w.result.firstTest, 1);
    EXPECT_EQ(w.result.lastTest, 99);
    EXPECT_EQ(w.count, 99u);
    EXPECT_EQ(w.result.testSamples[1], 60u);
    EXPECT_EQ(w.result.runCount, 1);
    EXPECT_EQ(w.result.sampleCount[0], 60u + 98u);
}

TEST(CParserIMD, EntryTime) {
    struct Case {
        int minute, hour, day, month, year;  // raw BCD bytes
        std::int64_t expected;
    } cases[] = {
        {0x30, 0x14, 0x15, 0x06, 0x24, 1718461800},  // 15 Jun 2024 14:30
        {0x30, 0x14, 0x15, 0x13, 0x24, 946688460},   // month 13: 1 Jan 2000 01:01
        {0x60, 0x14, 0x15, 0x06, 0x24, 946688460},   // minute 60
        {0x30, 0x24, 0x15, 0x06, 0x24, 946688460},   // hour 24
        {0x30, 0x14, 0x00, 0x06, 0x24, 946688460},   // day 0
        {0x30, 0x14, 0x15, 0x06, 0x81, 946688460},   // 2081
        {0x30, 0x14, 0x15, 0x06, 0x80, 3485687400},  // 2080 is still valid
        {0xB0, 0x54, 0x55, 0xE6, 0x24, 1718461800},  // masks: 0x7F, 0x3F, 0x3F, 0x1F
    };
    for (const Case& c : cases) {
        tagIMD_TEST_ENTRY entry{};
        entry.minute = static_cast<std::uint8_t>(c.minute);
        entry.hour = static_cast<std::uint8_t>(c.hour);
        entry.day = static_cast<std::uint8_t>(c.day);
        entry.month = static_cast<std::uint8_t>(c.month);
        entry.year = static_cast<std::uint8_t>(c.year);
        EXPECT_EQ(CParserIMD::GetEntryTime(entry), c.expected) << std::hex << c.minute << " " << c.month;
    }
    EXPECT_EQ(CParserIMD::SamplesToMs(31401, 20), 1570050u);
    EXPECT_EQ(CParserIMD::SamplesToMs(0, 20), 0u);
}

}  // namespace
}  // namespace qeldownload
