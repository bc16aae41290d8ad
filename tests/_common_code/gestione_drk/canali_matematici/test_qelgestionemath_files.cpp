// Math-channel definition files: creation in a fresh program folder, the
// defaults file's keys and values, and how a user file is read.
#include <gtest/gtest.h>

#include "platform/atomic_file.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "_common_code/gestione_drk/canali_matematici/qelgestionemath.h"
#include "platform/profile.h"
#include "platform/program_folder.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the \r\n line ends that the tests compare. A file that cannot be opened gives
// an empty string, so two missing files would compare equal; check that they exist first.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates the parent folders as needed and replaces an existing file. The stream is a temporary
// that closes at the end of the statement, so the text is on disk before the engine opens the
// file.
void WriteAll(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Comparing bit patterns demands the identical float, with no tolerance, and tells 0.0 from -0.0.
std::uint32_t Bits(float f) { return MathValueCell::FromFloat(f).bits; }

class MathFiles : public ::testing::Test {
protected:
    // The folder carries the running test's name, so different tests do not share files. It is
    // removed first because a run that was cut short may have left one behind.
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("pelmora_math_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder_);
        // MATHCHANNELS is not created here, so a test can see the engine create it or put
        // something else in its place.
        fs::create_directories(folder_);
        pelmora::SetProgramFolderOverride(folder_);
    }
    // GoogleTest runs this even when a failed ASSERT leaves the test body early, so the override
    // does not reach the next test.
    void TearDown() override {
        pelmora::SetProgramFolderOverride("");
        fs::remove_all(folder_);
    }
    fs::path MathFolder() const { return folder_ / "MATHCHANNELS"; }
    fs::path UserFile() const { return MathFolder() / "QEL_MVMATH_2.QMC"; }
    fs::path DefaultsFile() const { return MathFolder() / "QEL_MVMATH_DEF.QMC"; }

    fs::path folder_;
};

TEST_F(MathFiles, FreshFolderGetsBothFilesOnce) {
    CQELGestioneMath math;
    EXPECT_EQ(math.InitMathFiles(), 1);
    ASSERT_TRUE(fs::exists(UserFile()));
    ASSERT_TRUE(fs::exists(DefaultsFile()));
    // Both files must exist before this check, as two missing ones would also read as equal.
    EXPECT_EQ(ReadAll(UserFile()), ReadAll(DefaultsFile()));

    // The next open keeps the user's file and restores the defaults file.
    WriteAll(UserFile(), "[Main]\r\nFile=mine\r\n");
    // Not a definitions file at all, so the section looked for below can only come from a fresh
    // write.
    WriteAll(DefaultsFile(), "spoilt");
    CQELGestioneMath again;
    EXPECT_EQ(again.InitMathFiles(), 0);
    EXPECT_EQ(ReadAll(UserFile()), "[Main]\r\nFile=mine\r\n");
    // The built-in constants are numbered 0 to 18, so this finds the last section and not just the
    // start of the file.
    EXPECT_NE(ReadAll(DefaultsFile()).find("[Math Constant 18]"), std::string::npos);
}

TEST_F(MathFiles, UserFileThatCannotBeCreatedIsNotReportedCreated) {
    // What stands in the way is left as it was, and the open reads no
    // definitions instead of the built-ins.
    struct Case {
        const char* what;
        fs::path blocker;
        bool isFolder;
    } cases[] = {
        {"a file where the folder belongs", "MATHCHANNELS", false},
        {"a folder of the user file's name", "MATHCHANNELS/QEL_MVMATH_2.QMC", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the blocker of the previous case, which may be a plain file or a folder under
        // this name.
        fs::remove_all(MathFolder());
        const fs::path blocker = folder_ / c.blocker;
        // The inner folder makes the blocker non-empty and shows afterwards that its contents were
        // left alone.
        if (c.isFolder)
            fs::create_directories(blocker / "inside");
        else
            WriteAll(blocker, "x");
        CQELGestioneMath math;
        // The same 0 as for a user file that already exists: the result tells only whether one was
        // created.
        EXPECT_EQ(math.InitMathFiles(), 0);
        math.ReadMathFile();
        EXPECT_TRUE(math.ChannelDefs().empty());
        if (c.isFolder)
            EXPECT_TRUE(fs::is_directory(blocker / "inside"));
        else
            EXPECT_EQ(ReadAll(blocker), "x");
    }
}

TEST_F(MathFiles, BuiltInsAfterTheFirstOpen) {
    CQELGestioneMath math;
    math.InitMathFiles();
    // The definitions checked below have gone through the user file, so this covers the writer and
    // the reader together.
    math.ReadMathFile();
    ASSERT_EQ(math.ChannelDefs().size(), 12u);
    EXPECT_STREQ(math.ChannelDefs().front().name, "QEL_Max_Speed");
    EXPECT_STREQ(math.ChannelDefs().back().name, "QEL_Time");
    EXPECT_STREQ(math.ChannelDefs()[7].formula,
                 "QEL_Aeropower + (MASS * (Speed #1 * KMH2MS) * (Linear Acc. * ACCGRAV)) / 1000");
    EXPECT_EQ(+math.ChannelDefs()[0].category, 3);
    EXPECT_EQ(+math.ChannelDefs()[0].span, 250.0f);
    EXPECT_EQ(+math.ChannelDefs()[0].frequency, 2);
    EXPECT_EQ(+math.ChannelDefs()[0].qel, 1);
    ASSERT_EQ(math.ConstantDefs().size(), 19u);
    EXPECT_STREQ(math.ConstantDefs().front().name, "KM2MI");
    EXPECT_STREQ(math.ConstantDefs().back().name, "FTPERSEC");

    // The built-ins hold the exact floats; the file holds six decimals.
    CQELGestioneMath builtIn;
    builtIn.SetDefaultMathChannels();
    const std::pair<const char*, std::uint32_t> exact[] = {
        {"KM2MI", 0x3F1F122F}, {"ZEROKELVIN", 0xC388947A}, {"FTPERSEC", 0x4200CCCD}, {"DEG2RAD", 0x3C8EF998}};
    for (auto [name, bits] : exact) {
        // Without this flag a name missing from the list would skip the inner checks and the test
        // would pass.
        bool found = false;
        for (const auto& k : builtIn.ConstantDefs())
            if (std::strcmp(k.name, name) == 0) {
                found = true;
                // The unary plus promotes the type byte to int, so a failure prints a number and
                // not a raw character.
                EXPECT_EQ(+k.type, '1');
                EXPECT_EQ(+k.value.bits, bits) << name;
            }
        EXPECT_TRUE(found) << name;
    }
}

TEST_F(MathFiles, DefaultsFileKeysAndValues) {
    CQELGestioneMath math;
    math.InitMathFiles();
    namespace profile = pelmora::profile;
    // The fallback "?" differs from each value expected below, so a missing key fails its check
    // instead of passing unnoticed.
    const fs::path f = DefaultsFile();
    EXPECT_EQ(profile::GetString(f, "Main", "File", "?"), "QEL Math channels file");
    EXPECT_EQ(profile::GetString(f, "Main", "Version", "?"), "1");
    EXPECT_EQ(profile::GetString(f, "Math Channel 1", "Name", "?"), "QEL_Linear_Acc_1");
    EXPECT_EQ(profile::GetString(f, "Math Channel 1", "Zero", "?"), "-2.00");
    EXPECT_EQ(profile::GetString(f, "Math Channel 1", "Span", "?"), "2.00");
    EXPECT_EQ(profile::GetString(f, "Math Channel 0", "Unit", "?"), "");
    // The type is stored as the decimal code of its character: '1', a real constant, is 49, and
    // '0', an integer, is 48.
    EXPECT_EQ(profile::GetString(f, "Math Constant 0", "Type", "?"), "49");
    EXPECT_EQ(profile::GetString(f, "Math Constant 0", "Value", "?"), "0.621371");
    // The float nearest to what the engine holds prints this way: bits 0xC388947A are 8950906 /
    // 32768, about 273.159973, with a minus sign.
    EXPECT_EQ(profile::GetString(f, "Math Constant 9", "Value", "?"), "-273.159973");
    EXPECT_EQ(profile::GetString(f, "Math Constant 18", "Value", "?"), "32.200001");

    // Keys of a section in the order the writer puts them.
    const std::string text = ReadAll(f);
    const auto section = text.find("[Math Channel 11]");
    // Must stop the test, because substr throws when its start is npos.
    ASSERT_NE(section, std::string::npos);
    const std::string expected =
        "[Math Channel 11]\r\nName=QEL_Time\r\nUnit=s\r\nCat. Sensor=1\r\nZero=0.00\r\n"
        "Span=150.00\r\nFrequency=2\r\nFilter=0\r\nFormula=time()\r\nInsert=0\r\nCorrect=0\r\n"
        "SpdRef=0\r\nQEL=1\r\n";
    // Comparing one unbroken run of text fixes the key order and the line ends, and leaves no room
    // for an extra key in between.
    EXPECT_EQ(text.substr(section, expected.size()), expected);
    EXPECT_NE(text.find("[Math Constant 3]\r\nType=49\r\nName=MPH2FTS\r\nValue=1.466667\r\n"), std::string::npos);
}

TEST_F(MathFiles, UserFileWithMissingKeysBadNumbersAndAGap) {
    WriteAll(UserFile(),
             "[Main]\r\nFile=QEL Math channels file\r\nVersion=1\r\n"
             "[Math Channel 0]\r\nName=OnlyAName\r\n"
             "[Math Channel 1]\r\nName=Twenty characters long!\r\nUnit=kilometres/h\r\nZero=abc\r\nSpan=0.126\r\n"
             "Frequency=x\r\nCat. Sensor=70000\r\nFormula=max(a,b)\r\nInsert=1\r\nSpdRef=1\r\nQEL=2\r\nFilter=3\r\n"
             "[Math Channel 3]\r\nName=AfterTheGap\r\n"
             "[Math Constant 0]\r\nType=48\r\nName=TWELVE\r\nValue=12\r\n"
             "[Math Constant 1]\r\nType=0\r\nName=ZEROTYPE\r\nValue=12\r\n"
             "[Math Constant 2]\r\nName=A constant name that is far longer than 32\r\nValue=1.5x\r\n"
             "[Math Constant 3]\r\nType=49\r\nName=BAD\r\nValue=oops\r\n");
    CQELGestioneMath math;
    math.ReadMathFile();

    // Sections 0 and 1 are read, 2 is absent, and so channel 3 is not reached although it is in
    // the file.
    ASSERT_EQ(math.ChannelDefs().size(), 2u);  // the gap ends the list
    const tagMATH_CHANNEL& bare = math.ChannelDefs()[0];
    EXPECT_STREQ(bare.unit, "");
    EXPECT_EQ(+bare.category, 0);
    EXPECT_EQ(+bare.zero, 0.0f);
    // A missing span gives 100 and a missing frequency gives 1; the other numbers checked here
    // fall back to 0.
    EXPECT_EQ(+bare.span, 100.0f);
    EXPECT_EQ(+bare.frequency, 1);
    EXPECT_EQ(+bare.filter, 0);
    EXPECT_STREQ(bare.formula, "");
    EXPECT_EQ(+bare.insert, 0);
    EXPECT_EQ(+bare.qel, 0);

    const tagMATH_CHANNEL& full = math.ChannelDefs()[1];
    // One byte of the field goes to the terminator, which leaves 19 characters of the name; the
    // unit likewise keeps 9.
    EXPECT_STREQ(full.name, "Twenty characters l");  // cut at the 20-byte field
    EXPECT_STREQ(full.unit, "kilometre");             // cut at the 10-byte field
    EXPECT_EQ(+full.zero, 0.0f);
    EXPECT_EQ(+full.span, 0.126f);
    // A key that is present but unreadable gives 0, not the default of 1 that a missing key gets.
    EXPECT_EQ(+full.frequency, 0);
    // 70000 - 65536 = 4464 is what remains; the value is wrapped and not clamped.
    EXPECT_EQ(+full.category, static_cast<std::int16_t>(70000));  // kept in 16 bits
    EXPECT_STREQ(full.formula, "max(a,b)");
    EXPECT_EQ(+full.insert, 1);
    EXPECT_EQ(+full.speedRef, 1);
    EXPECT_EQ(+full.qel, 2);
    EXPECT_EQ(+full.filter, 3);

    ASSERT_EQ(math.ConstantDefs().size(), 4u);
    EXPECT_EQ(+math.ConstantDefs()[0].type, '0');
    // Type 48 is '0', so the cell holds the integer 12 and must be read with AsInt. The next
    // constant has the same text but type 0, and its cell holds the float 12.0.
    EXPECT_EQ(math.ConstantDefs()[0].value.AsInt(), 12);
    EXPECT_EQ(+math.ConstantDefs()[1].type, 0);
    EXPECT_EQ(+math.ConstantDefs()[1].value.bits, Bits(12.0f));
    EXPECT_EQ(+math.ConstantDefs()[2].type, 0);
    EXPECT_STREQ(math.ConstantDefs()[2].name, "A constant name that is far long");  // 32 characters
    // The number at the start of "1.5x" is used and the rest ignored, while "oops" below has no
    // leading number and gives 0.
    EXPECT_EQ(+math.ConstantDefs()[2].value.bits, Bits(1.5f));
    EXPECT_EQ(+math.ConstantDefs()[3].value.bits, Bits(0.0f));

    // Rewritten from the engine: type 0 stays 0 with a real value, the span
    // has two decimals.
    math.WriteMathFile("");
    namespace profile = pelmora::profile;
    EXPECT_EQ(profile::GetString(UserFile(), "Math Constant 1", "Type", "?"), "0");
    EXPECT_EQ(profile::GetString(UserFile(), "Math Constant 1", "Value", "?"), "12.000000");
    EXPECT_EQ(profile::GetString(UserFile(), "Math Constant 0", "Value", "?"), "12");
    EXPECT_EQ(profile::GetString(UserFile(), "Math Channel 1", "Span", "?"), "0.13");
    EXPECT_FALSE(profile::GetString(UserFile(), "Math Channel 2", "Name", "").size());
    math.ReadMathFile();
    // A save and a read do not return the same span: 0.126 was written as 0.13, and that is now
    // the value.
    EXPECT_EQ(+math.ChannelDefs()[1].span, 0.13f);
}

TEST_F(MathFiles, NoFirstSectionMeansNoDefinitions) {
    WriteAll(UserFile(), "[Math Channel 1]\r\nName=Second\r\n[Math Constant 1]\r\nName=K\r\n");
    CQELGestioneMath math;
    // Fills both lists first, so the empty results below show that the read discards old
    // definitions even when it finds none.
    math.SetDefaultMathChannels();
    math.ReadMathFile();
    EXPECT_TRUE(math.ChannelDefs().empty());
    EXPECT_TRUE(math.ConstantDefs().empty());
}

TEST_F(MathFiles, RewriteReplacesTheWholeFile) {
    WriteAll(UserFile(), "[Math Channel 0]\r\nName=Old\r\n[Math Channel 1]\r\nName=Older\r\n[Other]\r\nk=v\r\n");
    CQELGestioneMath math;
    tagMATH_CHANNEL one;
    std::strcpy(one.name, "New");
    math.ChannelDefs() = {one};
    math.WriteMathFile("");
    const std::string text = ReadAll(UserFile());
    EXPECT_EQ(text.find("Older"), std::string::npos);
    EXPECT_EQ(text.find("[Other]"), std::string::npos);
    // Nothing is left beside it.
    int files = 0;
    // A temporary file left behind by the write would raise the count to 2.
    for (const auto& entry : fs::directory_iterator(MathFolder())) files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);
}

TEST_F(MathFiles, WriteFailureIsReportedAndLosesNothing) {
    // A folder standing where the file's parent should be.
    WriteAll(folder_ / "blocker", "x");
    CQELGestioneMath math;
    math.SetDefaultMathChannels();
    // The parent in this path is a plain file, so neither the folder nor the file can be created,
    // and the result is 0.
    EXPECT_EQ(math.WriteMathFileTo((folder_ / "blocker" / "f.QMC").string(), math.ChannelDefs(), math.ConstantDefs()), 0);
    EXPECT_EQ(ReadAll(folder_ / "blocker"), "x");
}

TEST_F(MathFiles, FailedRewriteKeepsTheExistingFile) {
    // The new file is written beside the old one and then renamed over it;
    // when the write fails the user's definitions must still be there.
    const std::string old = "[Main]\r\nVersion=1\r\n[Math Channel 0]\r\nName=Mine\r\n";
    WriteAll(UserFile(), old);
    // The hook is static and outlives this test unless cleared. The checks before it is reset are
    // EXPECTs, which continue after a failure, so the reset is still reached; an ASSERT there
    // could skip it.
    pelmora::AtomicFile::SetFailureHook([](const fs::path&) { return true; });
    CQELGestioneMath math;
    math.SetDefaultMathChannels();
    EXPECT_EQ(math.WriteMathFileTo(UserFile().string(), math.ChannelDefs(), math.ConstantDefs()), 0);
    math.WriteMathFile("");
    pelmora::AtomicFile::SetFailureHook({});
    EXPECT_EQ(ReadAll(UserFile()), old);
}

TEST_F(MathFiles, EarlierReaderNeedsAVersion) {
    CQELGestioneMath math;
    // The lists start with entries of their own to show that the reader replaces them: 3 channels
    // become 0 on refusal, then 1 and not 4 after a good read.
    std::vector<tagMATH_CHANNEL> channels(3);
    std::vector<tagMATH_CONSTANT> constants(2);
    const fs::path f = folder_ / "old.QMC";
    WriteAll(f, "[Math Channel 0]\r\nName=A\r\n");
    EXPECT_EQ(math.ReadMathFileFrom(f.string(), channels, constants), 0);
    EXPECT_TRUE(channels.empty());
    WriteAll(f, "[Main]\r\nVersion=1\r\n[Math Channel 0]\r\nName=A\r\n");
    EXPECT_EQ(math.ReadMathFileFrom(f.string(), channels, constants), 1);
    EXPECT_EQ(channels.size(), 1u);
}

TEST_F(MathFiles, PathsAndInsertedSearch) {
    CQELGestioneMath math;
    const std::string folder = math.GetMathFilePath("");
    // 13 is the length of "/MATHCHANNELS", slash included; the path has no trailing slash.
    EXPECT_EQ(folder.substr(folder.size() - 13), "/MATHCHANNELS");
    EXPECT_EQ(math.GetDefaultsFilePath(), folder + "/QEL_MVMATH_DEF.QMC");

    math.SetDefaultMathChannels();
    math.ChannelDefs()[3].insert = 1;
    math.ChannelDefs()[9].insert = 1;
    int position = -1;
    tagMATH_CHANNEL found;
    ASSERT_EQ(math.FindFirstInserted(position, found), 1);
    EXPECT_EQ(position, 3);
    EXPECT_STREQ(found.name, "QEL_Slip_Factor");
    // The search resumes after the position passed last, here 3, so it does not find the same
    // channel again. From 9 there is no further marked channel, and the result is 0.
    ASSERT_EQ(math.FindNextInserted(position, found, position), 1);
    EXPECT_EQ(position, 9);
    EXPECT_EQ(math.FindNextInserted(position, found, position), 0);
}

}  // namespace
