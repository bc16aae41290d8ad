/*
 * Builds small logger images, converts them with CGestioneIMD and checks the resulting test file
 * at fixed offsets, or the reason given when there is none. Logged makes the tests,
 * Conversion::Write places them in a LoggerMemory and saves that as an image, and Run converts it;
 * the checks then read the file with ReadBytes and pick values out of it with At. Changes to the
 * memory take effect when the image is written after them. The write failure hook of DrkOutputFile
 * outlives a conversion and has to be taken off again after use.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "_common_code/gestione_drk/qelgestionefiledrk_io.h"
#include "download/logger/gestioneimd.h"
#include "imd_fixture.h"
#include "tests/platform/temp_folder.h"

namespace qeldownload {
namespace {

using testing::LoggedTest;
using testing::LoggerMemory;
using testing::RampSamples;

using pelmora::testing::ReadBytes;

// Copies the value out instead of casting a pointer, because some fields lie at odd offsets, such
// as 32 + 121. Bytes are taken in the machine's order, and the offset is not compared with the
// size, so the caller must know that the file is long enough.
template <typename T>
T At(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// The sum is kept in 32 bits, as the block headers store it. from + length must not go past the
// end of bytes.
std::uint32_t ByteSum(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t length) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < length; ++i) sum += bytes[from + i];
    return sum;
}

// The number given to RampSamples depends on test and run, 15 for test 1 of run 5 and 25 for test
// 2, so samples stored under the wrong test show up. The default end type 0x81 lets a test be the
// best lap; 0x83 and 0x86 do not.
LoggedTest Logged(std::uint8_t run, std::uint8_t test, std::size_t samples, std::uint8_t endType = 0x81) {
    LoggedTest t;
    t.run = run;
    t.test = test;
    t.samples = RampSamples(samples, static_cast<std::uint16_t>(test * 10 + run));
    t.endType = endType;
    return t;
}

// The structure starts zeroed, so a name shorter than its field is terminated. The 0x5A in the
// header makes visible which bytes the converter writes: the layout test expects it back from byte
// 8 on.
tagTEST_INFO TestInfo(const char* name) {
    tagTEST_INFO info{};
    std::memset(&info.header, 0x5A, sizeof info.header);  // whatever the dialog left there
    // The field may be filled to its last byte without a terminator.
    std::memcpy(info.parGar.testName, name, std::min(std::strlen(name), sizeof info.parGar.testName));
    std::strcpy(info.parGar.driver, "Driver");
    std::strcpy(info.parGar2.championship, "Cup");
    return info;
}

// folder must stay ahead of imd and drk, which are built from its path, since members are
// initialised in the order they are declared. Neither file exists until Write or Run makes it.
struct Conversion {
    pelmora::testing::TempFolder folder;
    std::filesystem::path imd = folder.Path() / "image.imd";
    std::filesystem::path drk = folder.Path() / "test.drk";
    LoggerMemory memory;
    CGestioneIMD converter;

    // Header bytes have to be set before this call, which saves the memory as it stands. Memory
    // changed afterwards reaches the disk through a new ImdFile.
    void Write(const std::vector<LoggedTest>& tests, std::uint32_t model = 33, std::uint32_t memorySize = 0x30000,
               std::uint32_t version = 600) {
        testing::WriteTests(memory.area, memory.directory, tests);
        testing::WriteBytes(imd, testing::ImdFile(memory, model, memorySize, version));
    }
    int Run(const char* name = "Qualifying") {
        return converter.CreateDRK(imd.string(), drk.string(), TestInfo(name));
    }
};

class TimeZoneUtc : public ::testing::Test {
protected:
    // tzset makes the C library take up the new TZ. The layout test compares a stored run time
    // with a fixed number, which must not depend on the zone of the machine.
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

using CGestioneIMDTest = TimeZoneUtc;

TEST_F(CGestioneIMDTest, WritesTheVersion600Layout) {
    Conversion c;
    // Two-byte values lie low byte first: 0x70, 0x17 is 0x1770 = 6000. The numbers can be
    // recognised where they arrive: 6000 as the maximum of RPM, and 500, 4, 18 and 80 in the run
    // blocks.
    c.memory.header[2] = 0x70;  // RPM plot maximum 6000
    c.memory.header[3] = 0x17;
    c.memory.header[4] = 0xF4;  // wheel 500
    c.memory.header[5] = 0x01;
    c.memory.header[6] = 4;
    c.memory.header[12] = 0x20;  // 800
    c.memory.header[13] = 0x03;
    c.memory.header[16] = 18;
    c.memory.header[18] = 80;
    // 1000 samples, 50 ms apart, last 50000 ms. Test 1 of run 5 and test 1 of run 6 are equally
    // long, 200 samples or 10 s, so the best lap is a tie that the earlier one must win.
    const std::vector<LoggedTest> tests = {Logged(5, 1, 200), Logged(5, 2, 600), Logged(6, 1, 200)};
    c.Write(tests);
    ASSERT_EQ(c.Run(), 1);
    const std::vector<std::uint8_t> f = ReadBytes(c.drk);

    // 2272 + 4 channels + 3 laps + 2 runs + 4000 values.
    ASSERT_EQ(f.size(), 23616u);
    // The header repeats the file length: 2272 + 4 * 1056 + 3 * 288 + 2 * 4128 + 4000 * 2 = 23616.
    EXPECT_EQ(At<std::uint32_t>(f, 32 + 84), 23616u);
    // Block headers: magic, version, byte sum of the payload.
    struct Block {
        // The size includes the 32-byte header. Of the repeated blocks the first and the last are
        // listed: MM at 2272 and 2272 + 3 * 1056 = 5440, GG at 6496 and 6496 + 2 * 288 = 7072.
        std::size_t offset, size;
        const char* magic;
    } blocks[] = {{0, 1056, "RD"},    {1056, 1056, "PP"},  {2112, 160, "II"},   {2272, 1056, "MM"},
                  {5440, 1056, "MM"}, {6496, 288, "GG"},   {7072, 288, "GG"},   {7360, 4128, "RR"},
                  {11488, 4128, "RR"}};
    for (const Block& b : blocks) {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.data() + b.offset), 2), b.magic) << b.offset;
        EXPECT_EQ(At<std::uint16_t>(f, b.offset + 2), 600) << b.offset;
        EXPECT_EQ(At<std::uint32_t>(f, b.offset + 4), ByteSum(f, b.offset + 32, b.size - 32)) << b.offset;
        // The rest of a header is zero; the race-parameter block keeps what the dialog gave.
        const std::uint8_t rest = b.offset == 1056 ? 0x5A : 0;
        for (std::size_t i = 8; i < 32; ++i) ASSERT_EQ(f[b.offset + i], rest) << b.offset;
    }
    // Test header.
    const std::size_t h = 32;
    EXPECT_EQ(At<std::uint16_t>(f, h + 0), 0x4452);
    EXPECT_EQ(At<std::uint16_t>(f, h + 2), 600);
    EXPECT_STREQ(reinterpret_cast<const char*>(f.data() + h + 4), "Qualifying.drk");
    EXPECT_EQ(f[h + 44 + 2], '-');
    EXPECT_EQ(At<std::uint32_t>(f, h + 88), 50000u);
    EXPECT_EQ(At<std::uint32_t>(f, h + 92), 16000u);
    EXPECT_EQ(At<std::uint16_t>(f, h + 96), 4);
    EXPECT_EQ(At<std::uint16_t>(f, h + 98), 3);
    EXPECT_EQ(At<std::uint16_t>(f, h + 100), 4);
    EXPECT_EQ(At<std::uint32_t>(f, h + 104), 50000u);
    EXPECT_EQ(At<std::uint32_t>(f, h + 108), 50000u);
    EXPECT_EQ(At<std::uint16_t>(f, h + 118), 0xFFFF);
    EXPECT_EQ(f[h + 120], 8);
    EXPECT_EQ(At<std::uint32_t>(f, h + 121), 8000u);
    EXPECT_EQ(At<std::uint16_t>(f, h + 125), 1);  // best lap: test 1 of run 5, 10 s
    EXPECT_EQ(At<std::uint32_t>(f, h + 127), 10000u);
    EXPECT_EQ(f[h + 134], 0x80);
    EXPECT_EQ(At<std::uint32_t>(f, h + 138), 0x10601u);
    EXPECT_EQ(At<std::uint32_t>(f, h + 143), 777u);
    EXPECT_EQ(At<std::uint16_t>(f, h + 147), 5);
    EXPECT_EQ(At<std::uint32_t>(f, h + 150 + 12), 33u);
    EXPECT_EQ(At<std::uint16_t>(f, h + 150 + 18), 2);
    // Race parameters as the dialog gave them; the logger information block.
    EXPECT_STREQ(reinterpret_cast<const char*>(f.data() + 1056 + 32 + 80), "Driver");
    EXPECT_STREQ(reinterpret_cast<const char*>(f.data() + 1056 + 32 + 360), "Cup");
    EXPECT_EQ(At<std::uint32_t>(f, 2112 + 32 + 4), 33u);
    // Channels.
    const char* names[4] = {"RPM", "EGT", "SHAFT", "CHT"};
    // The literal is split because in one piece the C would be read as a further digit of the
    // hexadecimal escape.
    const char* units[4] = {"rpm", "\xB0" "C", "rpm", "\xB0" "C"};
    const std::int16_t types[4] = {0, 91, 77, 91};
    const float maxima[4] = {6000.0f, 1500.0f, 10000.0f, 500.0f};
    const std::uint8_t ids[4] = {0, 3, 1, 4};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t d = 2272 + 1056 * i + 32;
        EXPECT_STREQ(reinterpret_cast<const char*>(f.data() + d), names[i]);
        EXPECT_STREQ(reinterpret_cast<const char*>(f.data() + d + 20), units[i]);
        EXPECT_EQ(At<std::int16_t>(f, d + 64), types[i]);
        EXPECT_EQ(At<std::int16_t>(f, d + 70), 3);
        EXPECT_EQ(At<std::uint32_t>(f, d + 72), 1000u);
        EXPECT_EQ(At<float>(f, d + 80), maxima[i]);
        EXPECT_EQ(At<float>(f, d + 84), i == 0 ? 0.0f : 800.0f);
        EXPECT_EQ(At<float>(f, d + 132), 1.0f);
        EXPECT_EQ(f[d + 660], ids[i]);
        EXPECT_EQ(f[d + 661], i == 0 ? 1 : 0);
    }
    // Laps: one per logger test.
    const std::uint32_t starts[3] = {0, 10000, 40000}, lengths[3] = {10000, 30000, 10000};
    const std::uint16_t lapRuns[3] = {5, 5, 6}, lapTests[3] = {1, 2, 1};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t l = 6496 + 288 * i + 32;
        EXPECT_EQ(At<std::uint32_t>(f, l + 0), starts[i]);
        EXPECT_EQ(At<std::uint32_t>(f, l + 4), lengths[i]);
        EXPECT_EQ(At<std::uint16_t>(f, l + 16), lapTests[i]);
        // Values of the lap over the 4 channels: 10000 / 50 = 200 samples give 800, and the long
        // lap gives 2400.
        EXPECT_EQ(At<std::uint32_t>(f, l + 34), 4 * lengths[i] / 50);
        EXPECT_EQ(f[l + 38], 0x81);
        EXPECT_EQ(At<std::uint16_t>(f, l + 83), lapRuns[i]);
        EXPECT_EQ(At<std::uint16_t>(f, l + 112), 1);
        EXPECT_EQ(At<std::uint32_t>(f, l + 118), lengths[i]);
    }
    // Runs: run 5 and run 6, each described by its first lap.
    for (std::size_t r = 0; r < 2; ++r) {
        const std::size_t b = 7360 + 4128 * r + 32;
        EXPECT_EQ(At<std::uint16_t>(f, b + 0), r == 0 ? 5 : 6);
        EXPECT_EQ(At<std::uint32_t>(f, b + 2), 18u);
        EXPECT_EQ(At<std::uint32_t>(f, b + 6), 80u);
        EXPECT_EQ(At<float>(f, b + 10), 500.0f);
        EXPECT_EQ(f[b + 14], 4);
        EXPECT_EQ(At<std::int64_t>(f, b + 557), 1718461800);
    }
    // Samples: RPM of every test, then EGT, SHAFT, CHT.
    std::size_t at = 15616;
    for (std::size_t channel = 0; channel < 4; ++channel)
        for (const LoggedTest& t : tests)
            for (const auto& s : t.samples) {
                ASSERT_EQ(At<std::uint16_t>(f, at), s[channel]) << at;
                at += 2;
            }
    EXPECT_EQ(at, f.size());

    int laps = 0, run = 0, test = 0, ms = 0;
    c.converter.GetLapCount(laps);
    // The summary hands out the best lap, the same one that the header names.
    c.converter.GetLapSummary(run, test, ms);
    EXPECT_EQ(laps, 3);
    EXPECT_EQ(run, 5);
    EXPECT_EQ(test, 1);
    EXPECT_EQ(ms, 10000);
}

TEST_F(CGestioneIMDTest, LapStartsFollowTheLapLengths) {
    Conversion c;
    // 20, 40 and 10 samples last 1000, 2000 and 500 ms, so the laps start at 0, 1000 and 3000 and
    // the total is 3500. The differing end types play no part in the times.
    c.Write({Logged(1, 1, 20), Logged(1, 2, 40, 0x83), Logged(2, 1, 10, 0x85)});
    ASSERT_EQ(c.Run(), 1);
    const std::vector<std::uint8_t> f = ReadBytes(c.drk);
    const std::uint32_t starts[3] = {0, 1000, 3000};
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(At<std::uint32_t>(f, 2272 + 4224 + 288 * i + 32), starts[i]);
    for (std::size_t offset : {88u, 104u, 108u}) EXPECT_EQ(At<std::uint32_t>(f, 32 + offset), 3500u);
}

TEST_F(CGestioneIMDTest, TemperatureUnitFromTheMemoryHeader) {
    struct Case {
        // The unit byte appears in the low bits of the flags beside 0x80, even when it is 2, for
        // which the text is still degrees C. The text is checked on channels 1 and 3, the
        // temperatures EGT and CHT.
        std::uint8_t unit;
        const char* text;
        std::uint8_t flags;
    } cases[] = {{1, "\xB0" "F", 0x81}, {0, "\xB0" "C", 0x80}, {2, "\xB0" "C", 0x82}};
    for (const Case& k : cases) {
        Conversion c;
        c.memory.header[0] = k.unit;
        c.Write({Logged(1, 1, 5)});
        ASSERT_EQ(c.Run(), 1);
        const std::vector<std::uint8_t> f = ReadBytes(c.drk);
        EXPECT_EQ(f[32 + 134], k.flags);
        for (std::size_t channel : {1u, 3u})
            EXPECT_STREQ(reinterpret_cast<const char*>(f.data() + 2272 + 1056 * channel + 32 + 20), k.text);
    }
}

TEST_F(CGestioneIMDTest, OnlyModelClasses4And8AreConverted) {
    struct Case {
        std::uint32_t model;
        int result;
    } cases[] = {{21, 1}, {33, 1}, {48, 1}, {56, 1}, {22, 0}, {3, 0}, {27, 0}, {0, 0}, {200, 0}};
    for (const Case& k : cases) {
        // A new Conversion, and with it a new folder, per row keeps the file of an accepted model
        // from being found in the row of a refused one.
        Conversion c;
        c.Write({Logged(1, 1, 5)}, k.model);
        EXPECT_EQ(c.Run(), k.result) << k.model;
        EXPECT_EQ(std::filesystem::exists(c.drk), k.result == 1) << k.model;
    }
    int modelClass = 0;
    // The class is filled in even where the answer is 0, as for 45.
    EXPECT_EQ(CGestioneIMD::GetModelClass(45, modelClass), 0);
    EXPECT_EQ(modelClass, 3);
    EXPECT_EQ(CGestioneIMD::GetModelClass(43, modelClass), 1);
    EXPECT_EQ(modelClass, 10);
}

TEST_F(CGestioneIMDTest, RefusesWhatIsNotAnImage) {
    struct Case {
        const char* what;
        std::uint32_t version;
        const char* head;
        int code;
    } cases[] = {{"version 601", 601, "IMD", kImdBadHead}, {"other signature", 600, "IMX", kImdBadHead}};
    for (const Case& k : cases) {
        Conversion c;
        c.Write({Logged(1, 1, 5)}, 33, 0x30000, k.version);
        // The first three bytes of a finished image are overwritten. In the version row they are
        // the same letters as before, so the version is what gets that image refused.
        std::vector<std::uint8_t> bytes = ReadBytes(c.imd);
        std::memcpy(bytes.data(), k.head, 3);
        testing::WriteBytes(c.imd, bytes);
        EXPECT_EQ(c.Run(), 0) << k.what;
        EXPECT_EQ(c.converter.LastStepCode(), k.code) << k.what;
        EXPECT_TRUE(std::filesystem::exists(c.imd));
        EXPECT_FALSE(std::filesystem::exists(c.drk)) << k.what;
    }
    Conversion c;
    // One converter takes these calls in turn, and LastStepCode speaks of the latest. An empty
    // path, for the image or later for the output, is told apart from a file that is not there; a
    // folder in place of the image counts as not there.
    EXPECT_EQ(c.converter.CreateDRK("", c.drk.string(), TestInfo("x")), 0);
    EXPECT_EQ(c.converter.LastStepCode(), kImdNoPath);
    EXPECT_EQ(c.converter.CreateDRK(c.imd.string(), c.drk.string(), TestInfo("x")), 0);
    EXPECT_EQ(c.converter.LastStepCode(), kImdNotFound);
    EXPECT_EQ(c.converter.CreateDRK(c.folder.Path().string(), c.drk.string(), TestInfo("x")), 0);
    EXPECT_EQ(c.converter.LastStepCode(), kImdNotFound);
    testing::WriteBytes(c.imd, {'I', 'M'});
    EXPECT_EQ(c.converter.CreateDRK(c.imd.string(), c.drk.string(), TestInfo("x")), 0);
    EXPECT_EQ(c.converter.LastStepCode(), kImdBadHead);
    c.Write({Logged(1, 1, 5)});
    EXPECT_EQ(c.converter.CreateDRK(c.imd.string(), "", TestInfo("x")), 0);
    EXPECT_EQ(c.converter.LastStepCode(), kImdNoPath);
    EXPECT_FALSE(std::filesystem::exists(c.drk));
}

TEST_F(CGestioneIMDTest, AFailedConversionSaysWhatWasWrong) {
    using Failure = CGestioneIMD::Failure;
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas below capture nothing and reach what they
        // change through the Conversion. It runs after a good image was written, and rows that
        // change the memory must write the image again.
        void (*arrange)(Conversion&);
        Failure failure;
        int error;
    } cases[] = {
        {"empty image", [](Conversion& c) { testing::WriteBytes(c.imd, {}); }, Failure::kImageEmpty, 0},
        {"image cut in the directory",
         [](Conversion& c) {
             std::vector<std::uint8_t> bytes = ReadBytes(c.imd);
             bytes.resize(65536 + 0x90 + 100);
             testing::WriteBytes(c.imd, bytes);
         },
         Failure::kImageCut, 0},
        {"not an image",
         [](Conversion& c) {
             std::vector<std::uint8_t> bytes = ReadBytes(c.imd);
             std::memcpy(bytes.data(), "PNG", 3);
             testing::WriteBytes(c.imd, bytes);
         },
         Failure::kNotAnImage, 0},
        // A short file is no image when it does not begin as one: neither a
        // text file of 27 bytes nor a file shorter than the mark.
        {"short text file",
         [](Conversion& c) {
             const std::string text = "Run notes of the last day.\n";
             testing::WriteBytes(c.imd, std::vector<std::uint8_t>(text.begin(), text.end()));
         },
         Failure::kNotAnImage, 0},
        {"two bytes of another file",
         [](Conversion& c) { testing::WriteBytes(c.imd, {'P', 'K'}); }, Failure::kNotAnImage, 0},
        {"image cut in its mark",
         [](Conversion& c) {
             std::vector<std::uint8_t> bytes = ReadBytes(c.imd);
             // Six bytes that begin as an image does count as a cut image, while the two bytes
             // above belong to some other kind of file.
             bytes.resize(6);
             testing::WriteBytes(c.imd, bytes);
         },
         Failure::kImageCut, 0},
        {"no test in the image",
         [](Conversion& c) {
             std::fill(c.memory.directory.bytes.begin(), c.memory.directory.bytes.end(), 0);
             c.Write({});
         },
         Failure::kNoTests, 0},
        {"records the directory names that cannot be read",
         [](Conversion& c) {
             // The damage goes into byte 2 of six 6-byte records in page 0. The page is sealed
             // again afterwards, and the directory still names the test, so the fault shows when
             // the records are read.
             for (int i = 0; i < 6; ++i) c.memory.area.bytes[6 * i + 2] = 0x84;
             c.memory.area.SealPage(0);
             testing::WriteBytes(c.imd, testing::ImdFile(c.memory, 33));
         },
         Failure::kNotConverted, 0},
        {"full disk",
         [](Conversion&) { DrkOutputFile::SetWriteFailureHook([](std::uint64_t, std::size_t) { return true; }); },
         Failure::kWriteFailed, ENOSPC},
    };
    for (const Case& k : cases) {
        Conversion c;
        c.Write({Logged(1, 1, 5)});
        k.arrange(c);
        // The check finds what the conversion finds, and writes nothing: no
        // write fails then.
        EXPECT_EQ(c.converter.CheckImage(c.imd.string()), k.failure == Failure::kWriteFailed ? Failure::kNone : k.failure)
            << k.what;
        // Counted before Run, so an extra file found here would come from the check.
        int files = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(c.folder.Path())) ++files;
        EXPECT_EQ(files, std::filesystem::exists(c.imd) ? 1 : 0) << k.what;
        EXPECT_EQ(c.Run(), 0) << k.what;
        // Taken off before the next row, whose writes it would fail too. No ASSERT stands between
        // setting and clearing it, so the test cannot leave early with the hook in place.
        DrkOutputFile::SetWriteFailureHook({});
        EXPECT_EQ(c.converter.LastFailure(), k.failure) << k.what;
        EXPECT_EQ(c.converter.LastWriteError(), k.error) << k.what;
        EXPECT_FALSE(std::filesystem::exists(c.drk)) << k.what;
    }
    Conversion c;
    c.Write({Logged(1, 1, 5)});
    EXPECT_EQ(c.Run(), 1);
    EXPECT_EQ(c.converter.LastFailure(), Failure::kNone);
}

TEST_F(CGestioneIMDTest, WalkFailuresGiveNoFile) {
    struct Case {
        const char* what;
        void (*damage)(LoggerMemory&);
    } cases[] = {
        {"empty directory", [](LoggerMemory& m) { std::fill(m.directory.bytes.begin(), m.directory.bytes.end(), 0); }},
        {"inconsistent directory", [](LoggerMemory& m) {
             m.directory.bytes[0] = 0;
             m.directory.Set(1, 1, 1, 0x2000, 0x2006);
         }},
        {"six invalid records", [](LoggerMemory& m) {
             for (int i = 0; i < 6; ++i) m.area.bytes[6 * i + 2] = 0x84;
             m.area.SealPage(0);
         }},
    };
    for (const Case& k : cases) {
        Conversion c;
        // The steps of Conversion::Write are done singly here, because the damage has to fall
        // between filling the memory and saving the image.
        testing::WriteTests(c.memory.area, c.memory.directory, {Logged(1, 1, 30)});
        k.damage(c.memory);
        testing::WriteBytes(c.imd, testing::ImdFile(c.memory, 33));
        EXPECT_EQ(c.Run(), 0) << k.what;
        EXPECT_FALSE(std::filesystem::exists(c.drk)) << k.what;
    }
}

TEST_F(CGestioneIMDTest, LongNamesFillTheFieldUnterminated) {
    struct Case {
        // The field has 40 bytes. 35 letters and .drk make 39 and leave room for the zero, 36 make
        // exactly 40 without one, and 40 letters leave no room for the extension, so the name is
        // stored as it is.
        std::string name;
        std::string stored;  // the 40 bytes of the field, up to the first zero
    } cases[] = {{"Short", "Short.drk"},
                 {std::string(35, 'a'), std::string(35, 'a') + ".drk"},
                 {std::string(36, 'b'), std::string(36, 'b') + ".drk"},
                 {std::string(40, 'c'), std::string(40, 'c')}};
    for (const Case& k : cases) {
        Conversion c;
        c.Write({Logged(1, 1, 5)});
        tagTEST_INFO info = TestInfo("");
        std::memcpy(info.parGar.testName, k.name.data(), std::min<std::size_t>(k.name.size(), 40));
        std::strcpy(info.parGar.comments, "after the name");  // no terminator between them when 40 long
        ASSERT_EQ(c.converter.CreateDRK(c.imd.string(), c.drk.string(), info), 1);
        const std::vector<std::uint8_t> f = ReadBytes(c.drk);
        const char* field = reinterpret_cast<const char*>(f.data() + 32 + 4);
        EXPECT_EQ(std::string(field, strnlen(field, 40)), k.stored);
        EXPECT_EQ(f[32 + 44 + 2], '-');  // the date that follows is whole
    }
}

TEST_F(CGestioneIMDTest, ShortImageOfA64KLogger) {
    Conversion c;
    // With 0x10000 bytes of memory the image is shorter, and the conversion must still find both
    // tests: 100 + 50 = 150 samples per channel.
    c.Write({Logged(2, 1, 100), Logged(2, 2, 50)}, 21, 0x10000);
    ASSERT_EQ(std::filesystem::file_size(c.imd), 131078u);
    ASSERT_EQ(c.Run(), 1);
    const std::vector<std::uint8_t> f = ReadBytes(c.drk);
    EXPECT_EQ(At<std::uint16_t>(f, 32 + 98), 2);
    EXPECT_EQ(At<std::uint32_t>(f, 2272 + 32 + 72), 150u);
}

TEST_F(CGestioneIMDTest, NoBestLapWithoutQualifyingEnd) {
    Conversion c;
    // Neither end type counts for the best lap. The conversion still succeeds, and the header
    // fields for the best lap hold 0.
    c.Write({Logged(1, 1, 20, 0x83), Logged(1, 2, 20, 0x86)});
    ASSERT_EQ(c.Run(), 1);
    const std::vector<std::uint8_t> f = ReadBytes(c.drk);
    EXPECT_EQ(At<std::uint16_t>(f, 32 + 125), 0);
    EXPECT_EQ(At<std::uint32_t>(f, 32 + 127), 0u);
    EXPECT_EQ(At<std::uint16_t>(f, 32 + 147), 0);
    // Starting at -1 shows that GetLapSummary writes the zeros itself and does not leave the
    // variables as they were.
    int run = -1, test = -1, ms = -1;
    c.converter.GetLapSummary(run, test, ms);
    EXPECT_EQ(run + test + ms, 0);
}

// Padding fills the gap up to an offset with the byte it is given, and
// writes nothing when the file is already there or beyond.
TEST(CGestioneIMDPadding, PadToWritesTheGivenByteUpToTheOffset) {
    pelmora::testing::TempFolder folder;
    const std::filesystem::path path = folder.Path() / "padded.drk";
    DrkOutputFile file;
    ASSERT_TRUE(file.Create(path.string()));
    const std::uint8_t head[3] = {1, 2, 3};
    ASSERT_TRUE(file.Write(head, sizeof head));
    // From position 3 to 10 takes seven bytes of 0xAB. Offsets 6 and 10 are then already reached:
    // the answer is still 1, and 0x11 and 0x22 turn up nowhere. The last call adds two zeros.
    EXPECT_EQ(CGestioneIMD::PadTo(0xAB, 10, file), 1);
    EXPECT_EQ(file.Position(), 10u);
    EXPECT_EQ(CGestioneIMD::PadTo(0x11, 6, file), 1);
    EXPECT_EQ(CGestioneIMD::PadTo(0x22, 10, file), 1);
    EXPECT_EQ(CGestioneIMD::PadTo(0, 12, file), 1);
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(ReadBytes(path), (std::vector<std::uint8_t>{1, 2, 3, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 0, 0}));
}

TEST_F(CGestioneIMDTest, ExistingFileIsReplacedOnlyByACompleteOne) {
    Conversion c;
    c.Write({Logged(1, 1, 20)});
    // At 50000 bytes this is longer than the new file, so a tail of it left behind would show in
    // the final size.
    const std::vector<std::uint8_t> old(50000, 0xEE);
    testing::WriteBytes(c.drk, old);

    // A disk that fills up during the write: nothing changes on disk.
    DrkOutputFile::SetWriteFailureHook([](std::uint64_t offset, std::size_t) { return offset >= 2272; });
    // The hook lets writes below offset 2272 through and fails from the first channel block on, so
    // the file breaks off after a good start.
    EXPECT_EQ(c.Run(), 0);
    DrkOutputFile::SetWriteFailureHook({});
    EXPECT_EQ(ReadBytes(c.drk), old);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(c.folder.Path())) ++files;
    EXPECT_EQ(files, 2u);  // the image and the old test file, no leftover

    ASSERT_EQ(c.Run(), 1);
    // 4 channels, 1 lap, 1 run and 4 * 20 = 80 values: 2272 + 4224 + 288 + 4128 + 160 = 11072
    // bytes.
    EXPECT_EQ(std::filesystem::file_size(c.drk), CGestioneIMD::ComputeDrkLength(4, 1, 1, 0, 80));
}

}  // namespace
}  // namespace qeldownload
