// The raw logger decoder on memory images built byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <vector>
#include <random>
#include <string>

#include "_common_code/gestione_drk/gestione_zyn3analisi/qelgestionezyn3.h"
#include "../drk_old_file_builder.h"
#include "platform/program_folder.h"

namespace fs = std::filesystem;
using namespace drktest;
using Decoder = CQELGestioneTestDRK::CQELGestioneZYN3;

namespace {

class Zyn3 : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device rd;
        folder_ = fs::temp_directory_path() / ("zyn3_" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(folder_);
        pelmora::SetProgramFolderOverride(folder_);
    }
    void TearDown() override
    {
        pelmora::SetProgramFolderOverride("");
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    // Converts the image; the decoder's code, and the output in *out.
    int Convert(const ZynImage& image, Bytes* out, int loggerType = 5)
    {
        WriteFile(folder_ / "ANALYSIS.DAA", image.Build());
        Decoder decoder;
        int code = -1;
        const int result = decoder.ConvertRawFile(nullptr, loggerType, &code);
        EXPECT_EQ(result == 1, code == 0);
        if (out && fs::exists(folder_ / "ANALYSIS.DRA")) *out = ReadFile(folder_ / "ANALYSIS.DRA");
        return code;
    }
    fs::path folder_;
};

// Offsets in ANALYSIS.DRA of a test with c channels.
std::size_t LapAt(std::size_t c, std::size_t lap) { return 2048 + 1024 * c + 256 * lap; }

// The two channels of TwoChannelImage with `pairs` samples each (channel 0
// from 1000 on, channel 1 from 2000 on), a checksum after every 50 pairs and a
// lap record of type 1 at the end. The samples of channel 0 and of channel 1
// named in erased0 and erased1 are written as erased words; `before` may add
// words ahead of a pair.
ZynImage PairsImage(std::uint32_t pairs, std::uint32_t lapTimeMs, const std::set<std::uint32_t>& erased0,
                    const std::set<std::uint32_t>& erased1,
                    const std::function<void(ZynImage&, std::uint32_t)>& before = {})
{
    ZynImage z = TwoChannelImage(1, 0);
    z.words.clear();
    z.running = 0;
    for (std::uint32_t k = 0; k < pairs; ++k) {
        if (before) before(z, k);
        z.Sample(erased0.count(k) != 0 ? 0xFFFF : static_cast<std::uint16_t>(1000 + k));
        z.Sample(erased1.count(k) != 0 ? 0xFFFF : static_cast<std::uint16_t>(2000 + k));
        if ((k + 1) % 50 == 0) z.Checksum();
    }
    z.LapRecord(1, 1, lapTimeMs, 2);
    return z;
}

TEST_F(Zyn3, TwoChannelsDecodeIntoAVersion500File)
{
    const ZynImage image = TwoChannelImage(100, 2000);
    Bytes out;
    ASSERT_EQ(Convert(image, &out), 0);
    ASSERT_GE(out.size(), 4096u);
    EXPECT_EQ(Get16(out, 0), 0x4452);
    EXPECT_EQ(Get16(out, 2), 500);
    EXPECT_EQ(Get16(out, 96), 2);
    EXPECT_EQ(Get16(out, 98), 1);
    EXPECT_EQ(Get16(out, 100), 2);
    EXPECT_EQ(out[120], 5);
    EXPECT_EQ(Get32(out, 121), 400u);
    EXPECT_EQ(out[134], 0x80);              // header byte 72 set
    EXPECT_EQ(Get16(out, 136), 312);        // logger information bytes 24 and 25
    EXPECT_EQ(Get32(out, 138), 0x215050u);
    EXPECT_EQ(Get16(out, 150 + 18), 1);     // one run
    EXPECT_EQ(Get32(out, 84), out.size());
    // Channel descriptors.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&out[2048])), "Engine");
    EXPECT_EQ(Get16(out, 2048 + 1024 + 64), 77);
    EXPECT_EQ(Get32(out, 2048 + 72), 100u);
    EXPECT_EQ(Get16(out, 2048 + 1024 + 68), 7);
    EXPECT_EQ(Get16(out, 2048 + 70), 7);
    EXPECT_EQ(out[2048 + 1024 + 660], 1);
    // The lap.
    const std::size_t g = LapAt(2, 0);
    EXPECT_EQ(Get32(out, g + 4), 2000u);    // 200 samples estimate 1985 ms: kept
    EXPECT_EQ(Get16(out, g + 16), 1);
    EXPECT_EQ(Get32(out, g + 34), 200u);
    EXPECT_EQ(out[g + 38], 1);
    EXPECT_EQ(Get16(out, g + 39) & 0x8000, 0);
    EXPECT_EQ(Get16(out, g + 83), 2);
    EXPECT_EQ(Get16(out, g + 112), 1);
    // Samples channel after channel, then the image from the next boundary.
    const std::size_t area = LapAt(2, 1);
    EXPECT_EQ(Get16(out, area), 1000);
    EXPECT_EQ(Get16(out, area + 2 * 99), 1099);
    EXPECT_EQ(Get16(out, area + 200 + 2 * 7), 2007);
    const std::size_t boundary = NextBoundary(area + 400);
    EXPECT_EQ(Get32(out, 150), boundary);
    const Bytes raw = image.Build();
    ASSERT_EQ(out.size(), boundary + raw.size());
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), out.begin() + static_cast<std::ptrdiff_t>(boundary)));
}

TEST_F(Zyn3, LapTimeFarFromTheSampleEstimateIsReplaced)
{
    struct Case {
        std::uint32_t time;
        std::uint32_t expected;
        bool flagged;
    };
    // 200 samples at 100 per second: (200 - 1.5) / 100 s = 1985 ms.
    for (const Case c : {Case{2385, 2385, false}, Case{2585, 1985, true}}) {
        Bytes out;
        ASSERT_EQ(Convert(TwoChannelImage(100, c.time), &out), 0);
        const std::size_t g = LapAt(2, 0);
        EXPECT_EQ(Get32(out, g + 4), c.expected);
        EXPECT_EQ((Get16(out, g + 39) & 0x8000) != 0, c.flagged);
    }
}

TEST_F(Zyn3, DataEndingAfterSamplesAddsAFinalLap)
{
    ZynImage image = TwoChannelImage(100, 2000);
    image.Sample(1100);
    image.Sample(2100);
    Bytes out;
    ASSERT_EQ(Convert(image, &out), 0);
    EXPECT_EQ(Get16(out, 98), 2);
    const std::size_t g = LapAt(2, 1);
    EXPECT_EQ(out[g + 38], 10);
    EXPECT_EQ(Get16(out, g + 16), 2);
    EXPECT_EQ(Get32(out, g + 34), 2u);
    EXPECT_EQ(Get32(out, g + 0), 2000u);
    EXPECT_EQ(Get32(out, g + 4), 5u);        // (2 - 1.5) / 100 s
    EXPECT_EQ(Get32(out, 2048 + 72), 101u);
    EXPECT_EQ(Get16(out, LapAt(2, 2) + 202 + 2 * 100), 2100);
}

TEST_F(Zyn3, LoneErasedWordIsASampleOfZero)
{
    // Far from the end of the data (more than 4096 words before it).
    ZynImage z = TwoChannelImage(1, 0);
    z.words.clear();
    z.running = 0;
    z.Sample(0xFFFF);
    z.Sample(2000);
    for (int k = 1; k < 3000; ++k) {
        z.Sample(static_cast<std::uint16_t>(1000 + k));
        z.Sample(2000);
    }
    Bytes out;
    ASSERT_EQ(Convert(z, &out), 0);
    EXPECT_EQ(Get32(out, 2048 + 72), 3000u);
    const std::size_t area = LapAt(2, 1);
    EXPECT_EQ(Get16(out, area), 0);
    EXPECT_EQ(Get16(out, area + 2), 1001);
    // No lap record at all: one final lap with the estimated time.
    EXPECT_EQ(Get16(out, 98), 1);
    EXPECT_EQ(out[LapAt(2, 0) + 38], 10);
    EXPECT_EQ(Get32(out, LapAt(2, 0) + 4), 59985u);
}

// The logger sums the bytes it wrote, 0xFF 0xFF of an erased word too: a lone
// one keeps its segment good. Three of them: one that starts a look for the
// end of the data, one inside that look (both in the first segments), and
// one far beyond it.
TEST_F(Zyn3, LoneErasedWordsStayInTheChecksumAndTheirSegmentsAreKept)
{
    const std::uint32_t count = 5200;
    Bytes out;
    ASSERT_EQ(Convert(PairsImage(count, 52000, {10, 3000}, {60}), &out), 0);
    EXPECT_EQ(Get32(out, 2048 + 72), count);
    EXPECT_EQ(Get16(out, LapAt(2, 0) + 41), 0);   // no bad segment
    const std::size_t ch0 = LapAt(2, 1);
    const std::size_t ch1 = ch0 + 2 * count;
    const auto sample = [&](std::size_t channel, std::uint32_t k) { return Get16(out, channel + 2 * k); };
    EXPECT_EQ(sample(ch0, 0), 1000);
    EXPECT_EQ(sample(ch0, 9), 1009);
    EXPECT_EQ(sample(ch0, 10), 0);
    EXPECT_EQ(sample(ch0, 11), 1011);
    EXPECT_EQ(sample(ch1, 10), 2010);
    EXPECT_EQ(sample(ch1, 59), 2059);
    EXPECT_EQ(sample(ch1, 60), 0);
    EXPECT_EQ(sample(ch1, 61), 2061);
    EXPECT_EQ(sample(ch0, 2999), 3999);
    EXPECT_EQ(sample(ch0, 3000), 0);
    EXPECT_EQ(sample(ch1, 3000), 5000);
    EXPECT_EQ(sample(ch1, count - 1), 2000 + count - 1);
}

// A lone erased word a few words before the erased end: the data ends where
// the erased run begins, so the samples and the lap record the logger wrote
// after the lone word are all kept.
TEST_F(Zyn3, LoneErasedWordNearTheEndKeepsWhatFollowsIt)
{
    Bytes out;
    ASSERT_EQ(Convert(PairsImage(100, 2000, {10}, {}), &out), 0);
    EXPECT_EQ(Get32(out, 2048 + 72), 100u);
    EXPECT_EQ(Get32(out, 2048 + 1024 + 72), 100u);
    ASSERT_EQ(Get16(out, 98), 1);                  // the lap record, no final lap
    const std::size_t g = LapAt(2, 0);
    EXPECT_EQ(out[g + 38], 1);
    EXPECT_EQ(Get32(out, g + 4), 2000u);
    EXPECT_EQ(Get32(out, g + 34), 200u);
    EXPECT_EQ(Get16(out, g + 41), 0);
    const std::size_t ch0 = LapAt(2, 1);
    EXPECT_EQ(Get16(out, ch0 + 2 * 9), 1009);
    EXPECT_EQ(Get16(out, ch0 + 2 * 10), 0);
    EXPECT_EQ(Get16(out, ch0 + 2 * 99), 1099);
    EXPECT_EQ(Get16(out, ch0 + 200 + 2 * 99), 2099);
}

// A skip record's three words are read and ignored: the checksum after them
// counts them as it counts every word since the check before.
TEST_F(Zyn3, SkipRecordWordsCountInTheChecksumAfterThem)
{
    const auto skipRecord = [](ZynImage& z, std::uint32_t k) {
        if (k != 20) return;
        z.Word(0, 0xD1);
        z.Word(0x34, 0x12);
        z.Word(0xFF, 0x7F);
        z.Word(0x02, 0x00);
    };
    Bytes out;
    ASSERT_EQ(Convert(PairsImage(100, 2000, {}, {}, skipRecord), &out), 0);
    EXPECT_EQ(Get32(out, 2048 + 72), 100u);
    EXPECT_EQ(Get16(out, LapAt(2, 0) + 41), 0);   // no bad segment
    const std::size_t ch0 = LapAt(2, 1);
    EXPECT_EQ(Get16(out, ch0), 1000);
    EXPECT_EQ(Get16(out, ch0 + 2 * 20), 1020);
    EXPECT_EQ(Get16(out, ch0 + 2 * 49), 1049);
    EXPECT_EQ(Get16(out, ch0 + 200 + 2 * 49), 2049);
}

TEST_F(Zyn3, SplitRecordStoresSplitTimeWithoutClosingTheLap)
{
    // Samples, a split record (type 14, w1 0x3000: split 2), samples, the lap.
    ZynImage z = TwoChannelImage(1, 0);
    z.words.clear();
    z.running = 0;
    for (int k = 0; k < 50; ++k) { z.Sample(static_cast<std::uint16_t>(1000 + k)); z.Sample(2000); }
    z.LapRecord(14, 0x3000, 1234, 2);
    for (int k = 0; k < 50; ++k) { z.Sample(static_cast<std::uint16_t>(1050 + k)); z.Sample(2000); }
    z.LapRecord(1, 1, 2000, 2);
    Bytes out;
    ASSERT_EQ(Convert(z, &out), 0);
    EXPECT_EQ(Get16(out, 98), 1);
    const std::size_t g = LapAt(2, 0);
    EXPECT_EQ(Get32(out, g + 51), 1234u);
    EXPECT_EQ(out[g + 87], 14);
    EXPECT_EQ(Get16(out, LapAt(2, 1) + 2 * 99), 1099);
}

TEST_F(Zyn3, ZeroHertzChannelIsLeftOut)
{
    ZynImage image = TwoChannelImage(100, 2000);
    image.rateCode[0] = 10;
    Bytes out;
    ASSERT_EQ(Convert(image, &out), 0);
    EXPECT_EQ(Get16(out, 96), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&out[2048])), "Shaft");
    EXPECT_EQ(Get32(out, 121), 200u);
    EXPECT_EQ(Get16(out, LapAt(1, 1)), 2000);
}

TEST_F(Zyn3, FailuresGiveTheirCodes)
{
    ZynImage empty = TwoChannelImage(10, 40);
    empty.classByte[0] = 0;
    empty.classByte[1] = 0;
    Bytes out;
    EXPECT_EQ(Convert(empty, &out), 1001);
    EXPECT_FALSE(fs::exists(folder_ / "ANALYSIS.DRA"));

    // An image that ends before its data area.
    const Bytes whole = TwoChannelImage(10, 40).Build();
    WriteFile(folder_ / "ANALYSIS.DAA", Bytes(whole.begin(), whole.begin() + 0x10000));
    Decoder decoder;
    int code = -1;
    EXPECT_EQ(decoder.ConvertRawFile(nullptr, 5, &code), 0);
    EXPECT_EQ(code, 1003);
    EXPECT_FALSE(fs::exists(folder_ / "ANALYSIS.DRA"));

    fs::remove(folder_ / "ANALYSIS.DAA");
    EXPECT_EQ(decoder.ConvertRawFile(nullptr, 5, &code), 0);
    EXPECT_EQ(code, 1003);

    // The same object converts again once the image is there.
    WriteFile(folder_ / "ANALYSIS.DAA", TwoChannelImage(10, 40).Build());
    EXPECT_EQ(decoder.ConvertRawFile(nullptr, 5, &code), 1);
    EXPECT_EQ(code, 0);
}

// Samples of one channel (id 0) whose second byte is never a record's.
std::uint16_t PlainSample(std::uint32_t k) { return static_cast<std::uint16_t>(0x0100 + k % 0x7000); }

// One channel (id 0) in every one of the 500 slots of the round: 500 samples a second.
ZynImage OneChannelImage()
{
    ZynImage z;
    z.classByte[0] = 4;
    z.rateCode[0] = 7;
    z.names[0] = "Engine";
    z.sequence.assign(500, 0);
    return z;
}

TEST_F(Zyn3, BadSegmentCountsOncePerFailedCheck)
{
    struct Case {
        const char* what;
        bool wrongChecksum;
        bool shortRound;
        std::uint16_t badSegments;
    };
    const Case cases[] = {
        {"wrong checksum", true, false, 1},
        {"round cut short", false, true, 1},
        // Both checks fail on the one segment: it counts twice.
        {"wrong checksum on a round cut short", true, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZynImage z = TwoChannelImage(1, 0);
        z.words.clear();
        z.running = 0;
        // Round of 100 slots: 50 pairs, or 49 pairs and one sample.
        for (int k = 0; k < 50; ++k) {
            z.Sample(static_cast<std::uint16_t>(1000 + k));
            if (!(c.shortRound && k == 49)) z.Sample(2000);
        }
        z.Checksum(c.wrongChecksum);
        for (int k = 0; k < 50; ++k) {
            z.Sample(static_cast<std::uint16_t>(1050 + k));
            z.Sample(2000);
        }
        z.LapRecord(1, 1, 1000, 1);
        Bytes out;
        ASSERT_EQ(Convert(z, &out), 0);
        EXPECT_EQ(Get16(out, LapAt(2, 0) + 41), c.badSegments);
        // The bad segment's samples are written as zeros, the next ones as read.
        EXPECT_EQ(Get16(out, LapAt(2, 1)), 0);
        EXPECT_EQ(Get16(out, LapAt(2, 1) + 2 * 50), 1050);
    }
}

TEST_F(Zyn3, ModelCodeChoosesTheLayoutOfTheExtendedChannels)
{
    struct Case {
        std::int32_t modelCode;
        const char* extendedName;   // from the extended records, when the layout has them
    };
    // 37: the layout with extended records; 21: a group without a row, the first row.
    for (const Case c : {Case{37, "Boost"}, Case{21, ""}, Case{1, ""}}) {
        SCOPED_TRACE(c.modelCode);
        ZynImage z;
        z.modelCode = c.modelCode;
        z.classByte[0] = 4;
        z.rateCode[0] = 7;
        z.names[0] = "Engine";
        z.extClass[0] = 5;    // channel id 32
        z.extRate[0] = 6;
        z.extNames[0] = "Boost";
        z.sequence.assign(1000, 0xFF);
        z.sequence[0] = 0;
        z.sequence[1] = 32;
        for (int k = 0; k < 20; ++k) {
            z.Sample(static_cast<std::uint16_t>(1000 + k));
            z.Sample(static_cast<std::uint16_t>(3000 + k));
        }
        z.LapRecord(1, 1, 9250, 1);   // (20 - 1.5) / 2 s
        Bytes out;
        ASSERT_EQ(Convert(z, &out, 7), 0);
        ASSERT_EQ(Get16(out, 96), 2);
        const std::size_t d = 2048 + 1024;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&out[d])), c.extendedName);
        EXPECT_EQ(out[d + 660], 32);
        EXPECT_EQ(Get16(out, d + 68), 5);
        EXPECT_EQ(Get16(out, d + 70), 6);
        EXPECT_EQ(Get32(out, d + 72), 20u);
        EXPECT_EQ(Get16(out, LapAt(2, 1) + 40 + 2 * 3), 3003);
    }
}

TEST_F(Zyn3, EndAddressChoosesWhereTheDataStarts)
{
    struct Case {
        std::uint32_t endAddress;
        std::uint16_t firstLapNumber;   // laps closed by markers keep the preset numbers
    };
    for (const Case c : {Case{0x0102FF, 1}, Case{0x010300, 0}}) {
        SCOPED_TRACE(c.endAddress);
        ZynImage z = TwoChannelImage(1, 0);
        z.endAddress = c.endAddress;
        z.words.clear();
        z.running = 0;
        for (int lap = 0; lap < 2; ++lap) {
            for (int k = 0; k < 10; ++k) {
                z.Sample(static_cast<std::uint16_t>(1000 + 10 * lap + k));
                z.Sample(2000);
            }
            z.Word(1, 0x90);   // lap marker, lap type 1
        }
        Bytes out;
        ASSERT_EQ(Convert(z, &out), 0);
        ASSERT_EQ(Get16(out, 98), 2);
        EXPECT_EQ(Get16(out, LapAt(2, 0) + 16), c.firstLapNumber);
        EXPECT_EQ(Get16(out, LapAt(2, 1) + 16), c.firstLapNumber == 0 ? 0 : 2);
        EXPECT_EQ(Get32(out, 2048 + 72), 20u);
        EXPECT_EQ(Get16(out, LapAt(2, 2)), 1000);
        EXPECT_EQ(Get16(out, LapAt(2, 2) + 2 * 19), 1019);
    }
}

TEST_F(Zyn3, RecordsCutByTheChunkEdgeAreFinishedInTheNextChunk)
{
    constexpr std::uint32_t kChunkWords = 0x100000 / 2;
    struct Case {
        bool lap;            // a lap record, else a skip record
        std::uint32_t before; // its words before the chunk edge
    };
    std::vector<Case> cases;
    for (std::uint32_t before = 1; before <= 6; ++before) cases.push_back({true, before});
    for (std::uint32_t before = 1; before <= 3; ++before) cases.push_back({false, before});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lap ? "lap" : "skip") + " record, words before the edge " + std::to_string(c.before));
        ZynImage z = OneChannelImage();
        const std::uint32_t n = kChunkWords - c.before;
        for (std::uint32_t k = 0; k < n; ++k) z.Sample(PlainSample(k));
        // (n - 1.5) / 500 s, to the ms
        const std::uint32_t timeMs = 2 * n - 3;
        if (c.lap) {
            z.LapRecord(1, 7, timeMs, 3);
        } else {
            z.Word(0, 0xD1);
            // Words that would be records if they were read.
            for (std::uint16_t w : {0x01D2, 0x0190, 0x00D0}) z.words.push_back(w);
        }
        for (std::uint32_t k = n; k < n + 10; ++k) z.Sample(PlainSample(k));
        Bytes out;
        ASSERT_EQ(Convert(z, &out), 0);
        EXPECT_EQ(Get32(out, 2048 + 72), n + 10);
        ASSERT_EQ(Get16(out, 98), c.lap ? 2 : 1);
        const std::size_t area = LapAt(1, c.lap ? 2 : 1);
        EXPECT_EQ(Get16(out, area + 2 * (n - 1)), PlainSample(n - 1));
        EXPECT_EQ(Get16(out, area + 2 * n), PlainSample(n));
        EXPECT_EQ(Get16(out, area + 2 * (n + 9)), PlainSample(n + 9));
        if (c.lap) {
            const std::size_t g = LapAt(1, 0);
            EXPECT_EQ(Get16(out, g + 16), 7);
            EXPECT_EQ(Get32(out, g + 4), timeMs);
            EXPECT_EQ(Get16(out, g + 83), 3);
            EXPECT_EQ(Get16(out, g + 41), 0);
            EXPECT_EQ(Get32(out, g + 34), n);
            EXPECT_EQ(out[LapAt(1, 1) + 38], 10);   // the samples after it: a final lap
        }
    }
}

TEST_F(Zyn3, LapsBeyond1024OverwriteTheLast)
{
    ZynImage z = TwoChannelImage(1, 0);
    z.words.clear();
    z.running = 0;
    for (std::uint16_t lap = 1; lap <= 1100; ++lap) {
        z.Sample(lap);
        z.Sample(2000);
        z.LapRecord(1, lap, 5, 1);   // (2 - 1.5) / 100 s
    }
    Bytes out;
    ASSERT_EQ(Convert(z, &out), 0);
    ASSERT_EQ(Get16(out, 98), 1024);
    EXPECT_EQ(Get16(out, LapAt(2, 1022) + 16), 1023);
    EXPECT_EQ(Get16(out, LapAt(2, 1023) + 16), 1100);
    EXPECT_EQ(Get32(out, LapAt(2, 1023) + 0), 1099u * 5);
    EXPECT_EQ(Get32(out, 2048 + 72), 1100u);
    EXPECT_EQ(Get16(out, LapAt(2, 1024) + 2 * 1099), 1100);
}

TEST_F(Zyn3, ImageWithoutEndMarkIsReadTo32MB)
{
    constexpr std::uint32_t kReadWords = 512u * 0x10000 / 2;
    ZynImage z = OneChannelImage();
    z.endMark = false;
    for (std::uint32_t k = 0; k < kReadWords + 40000; ++k) z.Sample(PlainSample(k));
    Bytes out;
    ASSERT_EQ(Convert(z, &out), 0);
    EXPECT_EQ(Get32(out, 2048 + 72), kReadWords);
    EXPECT_EQ(Get32(out, 121), 2u * kReadWords);
    // One final lap with the estimated time: (n - 1.5) / 500 s.
    ASSERT_EQ(Get16(out, 98), 1);
    EXPECT_EQ(out[LapAt(1, 0) + 38], 10);
    EXPECT_NEAR(static_cast<double>(Get32(out, LapAt(1, 0) + 4)), (kReadWords - 1.5) * 2.0, 8.0);
    const std::size_t area = LapAt(1, 1);
    EXPECT_EQ(Get16(out, area + 2 * (kReadWords - 1)), PlainSample(kReadWords - 1));
    // The whole image follows the samples.
    const std::size_t boundary = NextBoundary(area + 2 * kReadWords);
    const Bytes raw = z.Build();
    ASSERT_GE(out.size(), boundary + raw.size());
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), out.begin() + static_cast<std::ptrdiff_t>(boundary)));
}

TEST(Zyn3Messages, DecoderCodesThroughTheTestsMessageLookup)
{
    struct Case {
        int code;
        const char* key;
        const char* text;
    };
    const Case cases[] = {
        {1001, "MSGAPP_FILENOCHAN", "The file has no channels stored."},
        {1002, "MSGAPP_INSUFF_TRY", "Insufficient memory to perform the operation. Try to close other applications."},
        {1003, "MSG_ERR_OPENING", "Error opening the file."},
        {1004, "MSG_ENDTABLE", "Generic error in ZYN3 files management."},
        {1500, "MSG_ENDTABLE", "Generic error in ZYN3 files management."},
    };
    CQELGestioneTestDRK test;
    for (const Case& c : cases) {
        std::string text, key, table;
        test.GetMessageText(c.code, text, key, table);
        EXPECT_EQ(text, c.text) << c.code;
        EXPECT_EQ(key, c.key) << c.code;
        EXPECT_EQ(table, "MSG_TABLE");
    }
    const Decoder decoder;
    std::string text, key, table;
    decoder.GetMessageText(0, text, key, table);
    EXPECT_EQ(text, "All OK.");
}

}  // namespace
