// The fingerprint of a test: equal for every copy and edit of one recording,
// different for any other recording, none for a file that holds no test.
// Test files are built byte by byte from the file layout.
#include "_common_code/gestione_drk/testfingerprint.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "_common_code/gestione_drk/canali_matematici/qelgestionemath.h"
#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "drk_old_file_builder.h"
#include "platform/notifier.h"
#include "platform/text_codec.h"
#include "tests/_common_code/database_prove/config_program_folder.h"
#include "tests/_common_code/gestione_drk/unit_flags.h"

namespace fs = std::filesystem;
using namespace drktest;
using pelmora::FingerprintOfFile;
using pelmora::FingerprintOfTest;
using pelmora::TestFingerprint;

namespace {

// ---------------------------------------------------------------- text form

TEST(TestFingerprintText, HexIsThirtyTwoLowerCaseDigitsHighHalfFirst)
{
    // All sixteen digit values appear in each half, in opposite orders, so halves swapped or
    // digits reversed within a half would show in the text.
    const TestFingerprint f{0x0123456789abcdefull, 0xfedcba9876543210ull};
    EXPECT_EQ(f.Hex(), "0123456789abcdeffedcba9876543210");
    EXPECT_EQ(TestFingerprint{}.Hex(), std::string(32, '0'));
    // Halves are padded to sixteen digits: the 1 comes out as 0000000000000001. The extra
    // parentheses are needed because the preprocessor splits macro arguments at commas inside
    // braces.
    EXPECT_EQ((TestFingerprint{~0ull, 1}.Hex()), "ffffffffffffffff0000000000000001");
}

TEST(TestFingerprintText, FromHexReadsBackWhatHexWrote)
{
    // {1, 0} and {0, 1} tell the halves apart on the way back, and 0x8000000000000000 sets the top
    // bit, which a signed 64-bit parse could not hold.
    for (const TestFingerprint f : {TestFingerprint{}, TestFingerprint{1, 0}, TestFingerprint{0, 1},
                                    TestFingerprint{~0ull, ~0ull}, TestFingerprint{0x8000000000000000ull, 0x0f0f0f0f0f0f0f0full}}) {
        const std::optional<TestFingerprint> back = TestFingerprint::FromHex(f.Hex());
        ASSERT_TRUE(back.has_value()) << f.Hex();
        EXPECT_EQ(*back, f) << f.Hex();
    }
}

TEST(TestFingerprintText, FromHexRefusesEveryOtherText)
{
    // The one accepted form, from which the texts below depart in a single respect each. Those
    // after the first three still have 32 characters, so a length check alone would let them
    // through. Number parsers of the strtoull kind accept a leading space, a sign or 0x, so each
    // character has to be checked. The zero-byte text is built with an explicit length, since a
    // plain literal would end at the zero.
    const std::string good = "0123456789abcdeffedcba9876543210";
    const std::string texts[] = {
        "",
        good.substr(1),                                  // 31 digits
        good + "0",                                      // 33 digits
        "0123456789ABCDEFFEDCBA9876543210",              // upper case
        "0123456789abcdeffedcba987654321g",              // not a digit
        " 123456789abcdeffedcba9876543210",              // a space
        "0x23456789abcdeffedcba9876543210",              // a prefix
        "-123456789abcdeffedcba9876543210",              // a sign
        std::string("0123456789abcdef\0edcba9876543210", 32),   // a zero byte
    };
    for (const std::string& text : texts)
        EXPECT_FALSE(TestFingerprint::FromHex(text).has_value()) << '"' << text << '"';
}

// ---------------------------------------------------------------- fixtures

// A recording of two 10 Hz channels, three laps in two runs.
Test600 Recorded()
{
    Test600 t = GoodTest();
    // The math channel of DoubleRpm refers to this name in its formula, so the two have to stay
    // the same.
    t.channels[0].name = "rpm";
    t.channels[1].name = "shaft";
    return t;
}

// The same with a GPS channel (32 bytes a sample) between the two.
Test600 RecordedWithGps()
{
    Test600 t = Recorded();
    Channel gps;
    gps.name = "gps";
    gps.type = 2000;
    gps.kind = 0;
    gps.count = 5;
    // 5 samples of 32 bytes make 160 bytes. Because 13 is odd, k * 13 + 7 modulo 256 repeats no
    // value within them (7, 20, 33, ...), so a byte read from the wrong place gives a different
    // value.
    for (std::uint32_t k = 0; k < 5 * 32; ++k) gps.raw.push_back(static_cast<std::uint8_t>(k * 13 + 7));
    // Placed second, it makes the last channel's samples start after a channel whose sample size
    // is not two bytes. Code that took two bytes for every sample would read the last channel from
    // the wrong offset.
    t.channels.insert(t.channels.begin() + 1, gps);
    return t;
}

// Defines a channel computed from the logged "rpm" by name. It fits only a test that has such a
// channel, and it adds a channel that the logger did not record.
tagMATH_CHANNEL DoubleRpm()
{
    tagMATH_CHANNEL def;
    std::strcpy(def.name, "double");
    std::strcpy(def.unit, "rpm");
    def.insert = 1;
    def.frequency = 2;
    std::strcpy(def.formula, "[rpm]*2");
    return def;
}

// Works on real files in folder_, which the base class supplies. A test writes built bytes there,
// then compares the fingerprint taken straight from the file with the one taken from the test
// loaded out of it.
class TestFingerprintFiles : public ConfiguredProgramFolder {
protected:
    // Loops call it again with the default name, so each case starts from freshly built bytes,
    // whatever an earlier open or save did to test.drk.
    fs::path Write(const Bytes& bytes, const std::string& name = "test.drk")
    {
        const fs::path path = folder_ / name;
        WriteFile(path, bytes);
        return path;
    }
    // Opened as the analysis program opens a test; the open's code.
    static int Open(const fs::path& path, CQELGestioneDRKdragster& test, int loadSamples = 1)
    {
        int err = -1;
        const int result = test.OpenDRKFile(path.string().c_str(), loadSamples, &err, kImperial);
        // Success becomes 0 and a failure is never 0: a failed open that left err at 0 gives -1
        // instead.
        return result == 1 ? 0 : (err != 0 ? err : -1);
    }
    // An empty result means either that the open failed or that the opened test has no
    // fingerprint. A new object for each call keeps anything from an earlier open out of the
    // result.
    static std::optional<TestFingerprint> OfOpened(const fs::path& path)
    {
        CQELGestioneDRKdragster test;
        if (Open(path, test) != 0) return std::nullopt;
        return FingerprintOfTest(test);
    }
    // Files in the folder besides the test file.
    std::set<std::string> FolderNames() const
    {
        // Takes every entry directly in the folder, the test file and subfolders included, without
        // descending into them. The iteration order of a directory is unspecified, so a set is
        // used to make two listings comparable.
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) names.insert(entry.path().filename().string());
        return names;
    }
};

// ---------------------------------------------------------------- one test

// Whatever either program edits and saves, the file and the loaded test keep
// the fingerprint the file had: each edit changes the file (so it was saved),
// never the fingerprint.
TEST_F(TestFingerprintFiles, EveryEditAndSaveKeepsTheFingerprint)
{
    // apply changes the loaded test in memory and leaves the saving to the loop below. It returns
    // void because the ASSERT macros can be used only in functions that return nothing.
    struct Edit {
        const char* name;
        std::function<void(CQELGestioneDRKdragster&)> apply;
    };
    const Edit edits[] = {
        {"Properties: names and comments",
         [](CQELGestioneDRKdragster& t) {
             pelmora::CopyToField(t.m_parGar.testName, "Heat 2 renamed");
             pelmora::CopyToField(t.m_parGar.vehicle, "Other car");
             pelmora::CopyToField(t.m_parGar.driver, "B. Driver");
             pelmora::CopyToField(t.m_parGar.track, "Other strip");
             pelmora::CopyToField(t.m_parGar.comments, "Wet track");
             pelmora::CopyToField(t.m_parGar2.championship, "Grass 2008");
         }},
        {"a run dialog's values",
         [](CQELGestioneDRKdragster& t) {
             RUNINFO& run = t.m_runInfo.at(0);
             run.SetTime0060(1301, 13012);
             run.SetTime1320(9000, 90000);
             run.TEMP_AIR = 31.5f;
             // The run's own time does not count towards the fingerprint, whereas the date of the
             // recording does: one second more there makes another test in
             // AnythingTheLoggerRecordedMakesAnotherTest.
             run.DATE_TIME += 3600;
             pelmora::CopyToField(run.NOME_RUN, "Final");
             pelmora::CopyToField(run.NOTE_RUN, "Launched early");
         }},
        {"a math channel added",
         [](CQELGestioneDRKdragster& t) { ASSERT_EQ(t.AddMathChannel(DoubleRpm(), 0, 0), 1); }},
        {"the analysis program's load (renames, default math channels, distance)",
         [](CQELGestioneDRKdragster& t) {
             // Has to be alive while RunDragProcessing runs, so it is declared before the call and
             // lasts to the end of the lambda.
             pelmora::MessageCapture quiet;
             float total = 0.0f;
             t.RunDragProcessing(660, &total);
         }},
        {"the measure information panel's edits of a logged channel",
         [](CQELGestioneDRKdragster& t) {
             DESCMISURE& d = t.m_descMisure.at(0);
             pelmora::CopyToField(d.name, "engine");
             pelmora::CopyToField(d.unit, "1/min");
             d.plotMin = -10.0f;
             d.plotMax = 9000.0f;
             d.gain = 2.5f;
             d.offset = -3.0f;
             d.smoothing = 3;
             // An exclusive or with a non-zero value changes the byte whatever it held, so this
             // edit cannot turn out to be no change.
             d.sensorData[0] ^= 0x55;
             d.selected = 1;
         }},
        {"a lap split and the laps' flags",
         [](CQELGestioneDRKdragster& t) {
             int code = -1;
             // The split comes before the flags, so indexes 1 and 2 below count the laps as they
             // are after it.
             ASSERT_EQ(t.SplitLap(0, 500, &code), 1) << code;
             t.SetLapEnabled(1, 0);
             t.m_datiGiro.at(2).compared = 1;
         }},
        {"laps merged",
         [](CQELGestioneDRKdragster& t) {
             int code = -1;
             ASSERT_EQ(t.MergeLaps(0, &code), 1) << code;
         }},
    };
    for (const Test600& recording : {Recorded(), RecordedWithGps()}) {
        for (const Edit& edit : edits) {
            SCOPED_TRACE(edit.name);
            const fs::path path = Write(recording.Build());
            // Kept to show later that the save really changed the file. A save that wrote nothing
            // would keep the fingerprint too, and the checks after it would prove nothing.
            const Bytes before = ReadFile(path);
            const std::optional<TestFingerprint> original = FingerprintOfFile(path.string());
            ASSERT_TRUE(original.has_value());
            {
                CQELGestioneDRKdragster test;
                ASSERT_EQ(Open(path, test), 0);
                EXPECT_EQ(FingerprintOfTest(test), original) << "opened";
                edit.apply(test);
                // A failed ASSERT inside apply returns only from the lambda. Without this check
                // the loop would go on to save a test whose edit had failed.
                ASSERT_FALSE(HasFatalFailure());
                int err = -1;
                // A target of -1 saves in the version the test has;
                // OlderVersionsKeepTheirFingerprintThroughOpenAndSaveAs600 also passes 600 to
                // change it.
                ASSERT_EQ(test.SaveDRKFile(&err, -1), 1) << err;
                EXPECT_EQ(FingerprintOfTest(test), original) << "edited";
            }
            EXPECT_NE(ReadFile(path), before) << "the edit was not saved";
            EXPECT_EQ(FingerprintOfFile(path.string()), original) << "saved";
            EXPECT_EQ(OfOpened(path), original) << "saved and opened again";
        }
    }
}

TEST_F(TestFingerprintFiles, CopiesHaveTheFingerprintOfTheirOriginal)
{
    const fs::path path = Write(Recorded().Build());
    const std::optional<TestFingerprint> original = FingerprintOfFile(path.string());
    ASSERT_TRUE(original.has_value());
    // The folder has to exist before the second copy, because copy_file creates no parent folders.
    // Cyrillic and accented names check that neither the name nor the place of a file matters and
    // that such paths can be opened.
    fs::create_directories(folder_ / "Сезон");
    const fs::path copies[] = {folder_ / "copy.drk", folder_ / "Сезон" / "Été.drk", folder_ / "link.drk"};
    fs::copy_file(path, copies[0]);
    fs::copy_file(path, copies[1]);
    fs::create_symlink(path, copies[2]);
    for (const fs::path& copy : copies) {
        EXPECT_EQ(FingerprintOfFile(copy.string()), original) << copy;
        EXPECT_EQ(OfOpened(copy), original) << copy;
    }
}

// A test file of every older version: the fingerprint of the file, of the
// test loaded from it, of the file as its open leaves it (versions 100 to 320
// are converted to 451 on disk, a 400 file with old math channels rewritten)
// and of the file a save writes, in its own version and as 600, are one.
// Taking the fingerprint writes nothing.
TEST_F(TestFingerprintFiles, OlderVersionsKeepTheirFingerprintThroughOpenAndSaveAs600)
{
    // Builds a channel whose count and sample data agree, as the builders below rely on. Different
    // first values keep channels of equal length from holding the same samples.
    const auto logged = [](const std::string& name, std::uint32_t count, std::uint16_t first, std::int16_t rate = 2) {
        Channel c;
        c.name = name;
        c.type = 0;
        c.kind = 4;
        c.rateCode = rate;
        c.count = count;
        c.raw = RampSamples(count, first, 7);
        return c;
    };
    const auto test400 = [&](std::uint16_t version, bool oldMath) {
        Test400 t;
        t.version = version;
        t.channels = {logged("rpm", 40, 1000), logged("shaft", 40, 300)};
        // The first figures add up to 4000 for 40 samples, or 100 a sample, the same ratio as 3000
        // for 30 samples in test550.
        t.laps = {{1500, 1, 7, 1, 0}, {1000, 2, 7, 1, 0}, {1500, 3, 7, 1, 0}};
        if (oldMath)
            drktest::AddUnmarkedMathChannel(t);
        return t.Build();
    };
    const auto test550 = [&] {
        Test500 t;
        t.version = 550;
        t.channels = {logged("Engine", 30, 4000), logged("Shaft", 30, 100), logged("Third", 30, 9)};
        t.laps = {{3000, 1, 1, 1, 0}};
        // Filler instead of a built image as in test500: a 550 file has to open and have a
        // fingerprint with these bytes in its image.
        t.image = Bytes(300, 0x5A);
        return t.Build();
    };
    const auto test500 = [&] {
        Test500 t;
        t.channels = {logged("Engine", 100, 0, 7), logged("Shaft", 100, 0, 7)};
        // The records still announce 100 samples while the channels hold none. A version 500 file
        // takes its channels from the image, as the case of an image without channels further down
        // shows by having no fingerprint.
        t.channels[0].raw.clear();
        t.channels[1].raw.clear();
        t.laps = {{200, 1, 2, 1, 0}};
        t.lapSamples = {200};
        t.image = TwoChannelImage(100, 2000).Build();
        return t.Build();
    };
    const auto test100 = [](std::uint16_t version) {
        Test100 t;
        t.version = version;
        // 1000 ms at 10 Hz gives the 10 samples of each channel, and the two laps, 600 and 400,
        // add up to the same 1000.
        t.durationMs = 1000;
        OldChannel100 rpm;
        rpm.name = "rpm";
        rpm.oldRateCode = 1;    // 10 Hz, 10 samples
        // Copied before any sample is added, so it takes over the rate but starts empty. Copied
        // after the loop, it would hold the rpm values in front of its own.
        OldChannel100 temperature = rpm;
        temperature.name = "water";
        temperature.type = 45;
        // The literal is split because a hex escape takes in every hex digit that follows, and C
        // is one: unsplit, it would be read as \xB0C.
        temperature.unit = "\xB0" "C";
        for (int k = 0; k < 10; ++k) {
            rpm.samples.push_back(2000.0f + 37.0f * static_cast<float>(k));
            temperature.samples.push_back(80.25f + 0.5f * static_cast<float>(k));
        }
        t.channels = {rpm, temperature};
        t.laps = {{600, 0, 3, 1, 0}, {400, 0, 3, 1, 0}};
        return t.Build();
    };
    const std::pair<const char*, Bytes> files[] = {
        {"400", test400(400, false)},   {"450", test400(450, false)}, {"451", test400(451, false)},
        {"451 with old math channels", test400(451, true)},           {"500", test500()},
        {"550", test550()},             {"100", test100(100)},        {"200", test100(200)},
        {"320", test100(320)},
    };
    for (const auto& [name, bytes] : files) {
        // The bytes are written again for each target, since opening a version 100 to 320 file
        // converts it on disk and the second pass would otherwise start from a 451 file.
        for (const int target : {-1, 600}) {
            SCOPED_TRACE(std::string(name) + (target == 600 ? " saved as 600" : " saved in its version"));
            const fs::path path = Write(bytes);
            // Listed after the test file is written and before the fingerprint is taken, so the
            // only thing that can change the list is a file the fingerprint leaves behind.
            const std::set<std::string> names = FolderNames();
            const std::optional<TestFingerprint> original = FingerprintOfFile(path.string());
            ASSERT_TRUE(original.has_value());
            EXPECT_EQ(ReadFile(path), bytes) << "the fingerprint wrote the file";
            EXPECT_EQ(FolderNames(), names) << "the fingerprint left files";
            {
                CQELGestioneDRKdragster test;
                ASSERT_EQ(Open(path, test), 0);
                EXPECT_EQ(FingerprintOfTest(test), original) << "opened";
                // Read while the test is still open and before the save, so for the converted
                // versions it covers the rewritten file alone.
                EXPECT_EQ(FingerprintOfFile(path.string()), original) << "as the open left it";
                int err = -1;
                ASSERT_EQ(test.SaveDRKFile(&err, target), 1) << err;
                EXPECT_EQ(FingerprintOfTest(test), original) << "saved";
            }
            if (target == 600) {
                // The version is the 16-bit number at byte 2. It is checked only for 600, because
                // a file saved with -1 may already have been converted by its open.
                EXPECT_EQ(Get16(ReadFile(path), 2), 600);
            }
            EXPECT_EQ(FingerprintOfFile(path.string()), original) << "saved";
            EXPECT_EQ(OfOpened(path), original) << "saved and opened again";
        }
    }
}

// A test built in memory whose buffers end before its descriptors do is
// saved with zeros there: its fingerprint is that of the file it writes.
TEST_F(TestFingerprintFiles, ABuiltTestHasTheFingerprintOfTheFileItsSaveWrites)
{
    const fs::path path = Write(Recorded().Build());
    CQELGestioneDRKdragster test;
    ASSERT_EQ(Open(path, test), 0);
    // The first buffer keeps 20 elements and the second none, while the descriptors still count 50
    // samples for each channel.
    test.m_rawSamples.at(0).resize(20);
    test.m_rawSamples.at(1).clear();
    const std::optional<TestFingerprint> built = FingerprintOfTest(test);
    ASSERT_TRUE(built.has_value());
    // The file on disk still holds the full samples, so a difference here shows that the
    // fingerprint follows the buffers in memory and not the file the test came from.
    EXPECT_NE(built, FingerprintOfFile(path.string()));
    int err = -1;
    ASSERT_EQ(test.SaveDRKFile(&err, -1), 1) << err;
    EXPECT_EQ(FingerprintOfFile(path.string()), built);
}

TEST_F(TestFingerprintFiles, ATestOpenedWithoutItsSamplesHasNone)
{
    const fs::path path = Write(Recorded().Build());
    CQELGestioneDRKdragster test;
    // The open succeeds, with descriptors but no samples. The fingerprint covers the samples, so
    // the answer has to be none rather than a value that matches no file.
    ASSERT_EQ(Open(path, test, 0), 0);
    EXPECT_FALSE(FingerprintOfTest(test).has_value());
    EXPECT_FALSE(FingerprintOfTest(CQELGestioneTestDRK{}).has_value());
}

// Stored fingerprints are compared with the files of later builds: the
// fingerprint of one recording never changes.
TEST_F(TestFingerprintFiles, TheFingerprintOfARecordingStaysTheSameFromBuildToBuild)
{
    const fs::path path = Write(Recorded().Build());
    const std::optional<TestFingerprint> f = FingerprintOfFile(path.string());
    ASSERT_TRUE(f.has_value());
    // Depends on the content of Recorded, and so of GoodTest, as well as on the calculation. If
    // the calculation changes, fingerprints already stored no longer match their files.
    EXPECT_EQ(f->Hex(), "bbab34357fe71f140e3a7e5fbccd439a");
}

// ---------------------------------------------------------------- other tests

void LastSampleLikeRateCode(Test600& t)
{
    // Samples are two bytes, low byte first, so a rate code of 2 is written as 02 00.
    Bytes& first = t.channels[0].raw;
    first[first.size() - 2] = static_cast<std::uint8_t>(t.channels[1].rateCode);
    first[first.size() - 1] = 0;
}

// Recordings that differ in anything the logger recorded are other tests,
// each from every other.
TEST_F(TestFingerprintFiles, AnythingTheLoggerRecordedMakesAnotherTest)
{
    // change works on the description before Build, so lengths and sums come out consistent and
    // the variants differ only in what was recorded.
    struct Variant {
        const char* name;
        std::function<void(Test600&)> change;
    };
    const Variant variants[] = {
        {"the recording", [](Test600&) {}},
        {"another heat of the same name and date", [](Test600& t) { t.channels[0].raw = RampSamples(50, 1200, 9); }},
        {"one bit of the last sample", [](Test600& t) { t.channels[1].raw.back() ^= 0x01; }},
        {"another second of the date", [](Test600& t) { t.date = "05-03-07 14:30:01"; }},
        {"another day of the date", [](Test600& t) { t.date = "06-03-07 14:30:00"; }},
        {"the channels in the other order", [](Test600& t) { std::swap(t.channels[0], t.channels[1]); }},
        // A last sample that reads as the next channel's rate code, in its
        // channel and moved to the next: the samples no longer tell where
        // one channel ends.
        {"a last sample like a rate code", [](Test600& t) { LastSampleLikeRateCode(t); }},
        {"that sample moved to the next channel",
         [](Test600& t) {
             LastSampleLikeRateCode(t);
             Bytes& first = t.channels[0].raw;
             Bytes& second = t.channels[1].raw;
             // Copied before the resize below drops it. Run together as code, samples, code,
             // samples, this variant and the one before give the same sequence: there the
             // look-alike sample precedes the second channel's code, here it follows it. Only the
             // counts, 50 and 50 against 49 and 51, tell them apart.
             second.insert(second.begin(), first.end() - 2, first.end());
             first.resize(first.size() - 2);
             t.channels[0].count -= 1;
             t.channels[1].count += 1;
         }},
        {"another sample rate", [](Test600& t) { t.channels[0].rateCode = 3; }},
        {"one logged channel fewer", [](Test600& t) { t.channels.pop_back(); }},
        {"one sample more",
         [](Test600& t) {
             t.channels[1].raw = RampSamples(51, 200, 3);
             t.channels[1].count = 51;
         }},
    };
    std::set<std::string> seen;
    for (const Variant& variant : variants) {
        SCOPED_TRACE(variant.name);
        Test600 t = Recorded();
        variant.change(t);
        const fs::path path = Write(t.Build());
        const std::optional<TestFingerprint> f = FingerprintOfFile(path.string());
        ASSERT_TRUE(f.has_value());
        EXPECT_EQ(OfOpened(path), f);
        // insert reports false for a value already present, so each variant is compared with all
        // those before it, and thus every pair is covered.
        EXPECT_TRUE(seen.insert(f->Hex()).second) << "the fingerprint of another recording";
    }
}

// ---------------------------------------------------------------- no test

// A file the open cannot read has no fingerprint, and a file it reads has
// one: the guard before a write and the registration judge as the open does.
TEST_F(TestFingerprintFiles, AFileWithoutAReadableTestHasNone)
{
    const Bytes good = Recorded().Build();
    const Test600 layout = Recorded();
    const auto with = [&](const std::function<void(Bytes&)>& change) {
        Bytes b = good;
        change(b);
        return b;
    };
    // A header field changed and its block's sum made right again.
    const auto headerField = [&](std::size_t at, std::uint32_t value, int bytes) {
        return with([&](Bytes& b) {
            if (bytes == 2) Put16(b, at, static_cast<std::uint16_t>(value)); else Put32(b, at, value);
            // The sum at byte 4 covers the 1024 bytes from byte 32 and has to be taken after the
            // field is written. With the old sum, the file would be refused for its sum and the
            // field itself would go untested.
            Put32(b, 4, Sum(b, 32, 150 + 874));
        });
    };
    // Skips the 32 bytes in front of the record's data, so the flipped bit falls in the part the
    // sum covers.
    const std::size_t firstChannel = layout.ChannelsAt() + 32;
    Test600 overlong = Recorded();
    // The channel still holds its own 50 samples, while 5000 would need 10000 bytes. Build works
    // from the changed count, so the sums are right and only the length is wrong.
    overlong.channels[1].count = 5000;   // past the end of the file
    const std::pair<const char*, Bytes> cases[] = {
        {"the recording", good},
        {"empty", {}},
        {"the first 100 bytes", Bytes(good.begin(), good.begin() + 100)},
        {"cut in the channel records", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(layout.LapsAt() - 10))},
        {"cut in the run records", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(layout.ConstantsAt() - 10))},
        {"cut in the last sample", Bytes(good.begin(), good.end() - 1)},
        {"a header byte without its sum", with([](Bytes& b) { b[32 + 44] ^= 1; })},
        {"a channel byte without its sum", with([&](Bytes& b) { b[firstChannel + 72] ^= 1; })},
        {"a lap byte without its sum", with([&](Bytes& b) { b[layout.LapsAt() + 32 + 4] ^= 1; })},
        {"a run byte without its sum", with([&](Bytes& b) { b[layout.RunsAt() + 32 + 100] ^= 1; })},
        {"an unknown version", with([](Bytes& b) { Put16(b, 2, 601); })},
        {"another signature", headerField(32 + 0, 0x1234, 2)},
        {"no lap", headerField(32 + 98, 0, 2)},
        {"more logged channels than channels", headerField(32 + 100, 3, 2)},
        {"a sample area shorter than its channels", headerField(32 + 121, 150, 4)},
        {"a channel past the end of the file", overlong.Build()},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const fs::path path = Write(bytes);
        const bool opens = OfOpened(path).has_value();
        // name is a plain character pointer, so it is made a string to compare the text and not
        // the addresses. Only the unchanged recording may open.
        EXPECT_EQ(opens, std::string(name) == "the recording");
        EXPECT_EQ(FingerprintOfFile(path.string()).has_value(), opens);
    }
}

TEST_F(TestFingerprintFiles, AnOlderFileWithoutAReadableTestHasNone)
{
    Test400 t;
    Channel rpm;
    rpm.count = 40;
    rpm.raw = RampSamples(40, 1000, 1);
    t.channels = {rpm};
    t.laps = {{1500, 1, 1, 1, 0}};
    const Bytes good400 = t.Build();
    Bytes wrongLength = good400;
    // The file length is stored in 32 bits at byte 84; here it claims two bytes more than there
    // are.
    Put32(wrongLength, 84, static_cast<std::uint32_t>(wrongLength.size() + 2));
    Bytes noSignature = good400;
    Put16(noSignature, 0, 0x1234);
    const Bytes good100 = SmallTest100();
    ZynImage empty = TwoChannelImage(100, 2000);
    // With both class bytes zero the image yields no channel, although the records of noChannels
    // list two.
    empty.classByte[0] = empty.classByte[1] = 0;
    Test500 noChannels;
    noChannels.channels = {rpm, rpm};
    noChannels.laps = {{200, 1, 2, 1, 0}};
    noChannels.image = empty.Build();
    const std::pair<const char*, Bytes> cases[] = {
        {"400 with another stored length", wrongLength},
        {"400 without its signature", noSignature},
        {"400 cut in its samples", Bytes(good400.begin(), good400.end() - 2)},
        {"100 cut in its samples", Bytes(good100.begin(), good100.end() - 4)},
        {"500 whose image holds no channel", noChannels.Build()},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const fs::path path = Write(bytes);
        EXPECT_FALSE(FingerprintOfFile(path.string()).has_value());
        // Compared before the open below, which may convert an older file on disk; at this point
        // only the fingerprint has touched it.
        EXPECT_EQ(ReadFile(path), bytes);
        EXPECT_FALSE(OfOpened(path).has_value());
    }
}

TEST_F(TestFingerprintFiles, NoFileAndAFolderGiveNone)
{
    EXPECT_FALSE(FingerprintOfFile((folder_ / "missing.drk").string()).has_value());
    // The name ends like a test file's. On Linux a folder can be opened for reading and only the
    // read fails, so a successful open alone does not prove that there is a file.
    fs::create_directories(folder_ / "folder.drk");
    EXPECT_FALSE(FingerprintOfFile((folder_ / "folder.drk").string()).has_value());
    EXPECT_FALSE(FingerprintOfFile("").has_value());
}

}  // namespace
