// The raw logger decoder on memory images built byte by byte.
#include <gtest/gtest.h>

#include <filesystem>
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
