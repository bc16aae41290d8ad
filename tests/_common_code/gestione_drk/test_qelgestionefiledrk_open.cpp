// Opening version-600 test files built byte by byte.
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>

#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "drk_file_builder.h"
#include "platform/notifier.h"
#include "platform/program_folder.h"
#include "tests/_common_code/gestione_drk/unit_flags.h"
#include "tests/support/child_process.h"

namespace fs = std::filesystem;
using namespace drktest;

namespace {

// Builds version-600 images in memory, changes single fields or bytes, writes them to a private
// temporary folder and checks what the open makes of them: loaded state, repaired values or the
// refusal code. A typical test goes from GoodTest through a change and Build to Write, then to
// Open on a new CQELGestioneDRKdragster. The fixture also points the program folder at the
// temporary folder, so SetUp must run before an object opens anything. The last tests call the
// base class CQELGestioneTestDRK directly, because Open accepts the derived class alone.
class DrkFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device rd;
        // Two random draws in the name keep test processes that run at the same time out of each
        // other's folders.
        folder_ = fs::temp_directory_path() / ("drk_open_" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(folder_);
        pelmora::SetProgramFolderOverride(folder_);
    }
    // Undoes the program folder override, then gives back the permissions that tests took away,
    // since a folder without write access cannot be emptied. The error_code overloads keep a
    // failed cleanup from throwing out of the teardown.
    void TearDown() override
    {
        pelmora::SetProgramFolderOverride("");
        std::error_code ec;
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ec);
        for (const auto& entry : fs::directory_iterator(folder_, ec))
            fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, ec);
        fs::remove_all(folder_, ec);
    }
    fs::path Write(const Bytes& bytes, const std::string& name = "test.drk")
    {
        const fs::path path = folder_ / name;
        WriteFile(path, bytes);
        return path;
    }
    // Returns 0 for a successful open and the refusal code otherwise, so tests compare one number.
    // It also checks on every call that result 1 and err 0 come together; err starts at -1, so a
    // success that leaves it unset is caught too.
    int Open(const fs::path& path, CQELGestioneDRKdragster& test, int loadSamples = 1)
    {
        int err = -1;
        const int result = test.OpenDRKFile(path.string().c_str(), loadSamples, &err, kImperial);
        EXPECT_EQ(result == 1, err == 0) << "err " << err;
        return result == 1 ? 0 : err;
    }
    fs::path folder_;
};

TEST_F(DrkFolder, OpensGoodFileWithEveryRecord)
{
    const Test600 t = GoodTest();
    const fs::path path = Write(t.Build());
    CQELGestioneDRKdragster test;
    ASSERT_EQ(Open(path, test), 0);
    EXPECT_EQ(test.IsLoaded(), 1);
    EXPECT_EQ(test.IsModified(), 0);
    std::int16_t channels = 0;
    EXPECT_EQ(test.GetChannelCount(&channels), 1);
    EXPECT_EQ(channels, 2);
    // Unary plus hands EXPECT_EQ a promoted copy of the number, so the macro does not bind a
    // reference to the field inside the record.
    EXPECT_EQ(+test.m_descProva2.runCount, 2);
    ASSERT_EQ(test.m_datiGiro.size(), 3u);
    EXPECT_EQ(+test.m_datiGiro[2].startMs, 3500u);
    EXPECT_EQ(+test.m_datiGiro[2].runNumber, 2);
    EXPECT_EQ(+test.m_runInfo[1].NUMERO_RUN, 2);
    EXPECT_EQ(test.GetTestCaption(), "Morning session");
    EXPECT_EQ(std::string(test.m_descMisure[1].name), "shaft");
    EXPECT_EQ(test.m_infoIdent.bytes[5], 36);
    ASSERT_EQ(test.m_floatSamples.size(), 2u);
    ASSERT_EQ(test.m_floatSamples[1].size(), 50u);
    EXPECT_EQ(test.GetRawSamples(1)[4], 212);
    EXPECT_EQ(test.GetRawSamples(0)[49], 1490);
    // The folder is kept with its closing slash, while the parent folder is the bare last
    // component of the path.
    EXPECT_EQ(test.m_folder, folder_.string() + "/");
    EXPECT_EQ(test.m_parentFolder, folder_.filename().string());
    // At 10 Hz the period is 1000 / 10 = 100 ms.
    EXPECT_EQ(test.m_measureState[0].periodMs, 100);
    // The alias is a raw pointer into the storage of m_runInfo. It would stop matching if the
    // records moved to new storage after it was taken, so code that adds runs has to set it again.
    EXPECT_EQ(test.m_runInfoAlias, test.m_runInfo.data());
}

// Pins the length calculation to one worked total. The samples take 4 channels x 125 samples x 2
// bytes = 1000 bytes, which leaves 17632 of the 18632 bytes for headers and records. Builder and
// reader must both reach that total.
TEST_F(DrkFolder, WorkedLengthOfFourChannelsTenLapsTwoRuns)
{
    Test600 t;
    for (int i = 0; i < 4; ++i) {
        Channel c;
        c.name = "c" + std::to_string(i);
        c.count = 125;
        c.raw = RampSamples(125, 0, 1);
        t.channels.push_back(c);
    }
    // Laps 1 to 5 belong to run 1 and laps 6 to 10 to run 2, each 1000 ms long; the last value is
    // set for the first lap alone.
    for (int i = 0; i < 10; ++i) t.laps.push_back({1000, static_cast<std::int16_t>(i + 1), static_cast<std::uint16_t>(i < 5 ? 1 : 2), 1, i == 0});
    t.runs = {{1, 0, 0}, {2, 0, 0}};
    const Bytes bytes = t.Build();
    ASSERT_EQ(bytes.size(), 18632u);
    CQELGestioneDRKdragster test;
    ASSERT_EQ(Open(Write(bytes), test), 0);
    EXPECT_EQ(+test.m_descProva.rawBytes, 1000u);
    EXPECT_EQ(test.GetExpectedFileSize(), 18632);
}

TEST_F(DrkFolder, RefusalCodesFromOneFieldChange)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough here because the lambdas in the table capture
        // nothing.
        void (*change)(Test600&);
        int code;
    };
    const Case cases[] = {
        {"version 601", [](Test600& t) { t.version = 601; }, 2},
        {"version 300", [](Test600& t) { t.version = 300; }, 2},
        {"version 0", [](Test600& t) { t.version = 0; }, 2},
        {"signature", [](Test600& t) { t.signature = 0x5244; }, 4},
        {"samples beyond the file", [](Test600& t) { t.rawBytesField = 400u; }, 5},
        {"name of 40 characters", [](Test600& t) { t.fileName = std::string(36, 'n') + ".drk"; }, 7},
        {"no laps", [](Test600& t) { t.lapCountField = std::int16_t{0}; }, 8},
        {"negative laps", [](Test600& t) { t.lapCountField = std::int16_t{-3}; }, 8},
        {"no channels", [](Test600& t) { t.channelCountField = std::int16_t{0}; }, 9},
        {"negative channels", [](Test600& t) { t.channelCountField = std::int16_t{-1}; }, 9},
        {"more logged than channels", [](Test600& t) { t.loggedCount = 3; }, 9},
    };
    for (const Case& c : cases) {
        // Each case starts from a new good test, so one change alone accounts for the code. Build
        // runs after the change and its checksum covers the changed value; otherwise code 3 would
        // come first and hide, for example, the signature's code 4.
        Test600 t = GoodTest();
        c.change(t);
        const std::string name = t.fileName;
        // The file goes to disk under the name set in the test, so the case with the long name has
        // 36 + 4 = 40 characters on disk as well.
        const fs::path path = Write(t.Build(), name);
        CQELGestioneDRKdragster test;
        EXPECT_EQ(Open(path, test), c.code) << c.what;
        EXPECT_EQ(test.IsLoaded(), 0) << c.what;
        fs::remove(path);
    }
}

// The other side of the limit: 35 + 4 = 39 characters still open, while 40 give code 7.
TEST_F(DrkFolder, NameOfThirtyNineCharactersOpens)
{
    Test600 t = GoodTest();
    t.fileName = std::string(35, 'n') + ".drk";
    CQELGestioneDRKdragster test;
    EXPECT_EQ(Open(Write(t.Build(), t.fileName), test), 0);
}

TEST_F(DrkFolder, ChecksumRefusedForOneByteOfSecondHeaderPart)
{
    Bytes bytes = GoodTest().Build();
    // XOR with a non-zero mask changes the byte whatever it held, so the stored sum can no longer
    // match.
    bytes[182 + 500] ^= 0x01;   // reserved area of the second header part
    CQELGestioneDRKdragster test;
    EXPECT_EQ(Open(Write(bytes), test), 3);

    // One byte in the body of each further block. Bodies start 32 bytes after the block does: the
    // first offset works out to 1400, which is 312 bytes into the body at 1088 of the block at
    // 1056, and 2144 is 2112 + 32. Together with the byte above, this shows that the sum reaches
    // every kind of block.
    for (std::size_t at : {std::size_t{1088 + 1400 - 1088}, std::size_t{2144 + 10}, std::size_t{2272 + 32 + 5},
                           GoodTest().LapsAt() + 32 + 140, GoodTest().RunsAt() + 32 + 2000}) {
        Bytes changed = GoodTest().Build();
        changed[at] ^= 0x10;
        CQELGestioneDRKdragster again;
        EXPECT_EQ(Open(Write(changed), again), 3) << "byte " << at;
    }
}

// The counterpart of the checksum test: bytes 8 to 31 of the block headers lie outside the sum,
// and the magic and version of the later blocks are not checked. These changes are made after
// Build, so the stored sum is not renewed for them.
TEST_F(DrkFolder, ReservedBytesAndLaterMagicsAreIgnored)
{
    const Test600 t = GoodTest();
    Bytes bytes = t.Build();
    for (std::size_t block : {std::size_t{0}, std::size_t{1056}, std::size_t{2112}, t.ChannelsAt(), t.LapsAt(), t.RunsAt()})
        for (std::size_t k = 8; k < 32; ++k) bytes[block + k] = 0xEE;
    Put16(bytes, 1056, 0x1111);                 // magic of the race-parameter block
    Put16(bytes, t.ChannelsAt(), 0x2222);       // magic of a channel block
    Put16(bytes, t.LapsAt() + 2, 451);          // version of a lap block
    CQELGestioneDRKdragster test;
    EXPECT_EQ(Open(Write(bytes), test), 0);
}

// Each block plants two or more errors in one file, and the code returned shows which check runs
// first. Callers see one code per open, so moving a check changes what is reported for a file with
// several errors.
TEST_F(DrkFolder, ChecksComeInTheirOrder)
{
    {   // a bad sum is reported before a bad signature
        Test600 t = GoodTest();
        t.signature = 0x1111;
        Bytes bytes = t.Build();
        // Changed after Build, so that the sum is wrong as well as the signature.
        bytes[2144] ^= 1;
        CQELGestioneDRKdragster test;
        EXPECT_EQ(Open(Write(bytes), test), 3);
    }
    {   // an unknown version before a bad signature
        Test600 t = GoodTest();
        t.signature = 0x1111;
        t.version = 300;
        CQELGestioneDRKdragster test;
        EXPECT_EQ(Open(Write(t.Build()), test), 2);
    }
    {   // a long name before a missing lap, a missing lap before a missing channel
        Test600 t = GoodTest();
        t.fileName = std::string(36, 'n') + ".drk";
        t.lapCountField = std::int16_t{0};
        t.channelCountField = std::int16_t{0};
        CQELGestioneDRKdragster test;
        EXPECT_EQ(Open(Write(t.Build(), t.fileName), test), 7);
        // The same test with a short name still lacks both laps and channels, so code 8 shows that
        // the laps are checked before the channels.
        t.fileName = "test.drk";
        CQELGestioneDRKdragster again;
        EXPECT_EQ(Open(Write(t.Build()), again), 8);
    }
    {   // read-only before a missing lap
        Test600 t = GoodTest();
        t.lapCountField = std::int16_t{0};
        const fs::path path = Write(t.Build());
        // The write bit goes for owner, group and others, so the result does not depend on which
        // of the three applies to the user running the test.
        fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        CQELGestioneDRKdragster test;
        EXPECT_EQ(Open(path, test), 6);
        EXPECT_FALSE(fs::exists(folder_ / "test.bak")) << "a refused file is not written over";
    }
}

TEST_F(DrkFolder, ReadOnlyFileIsRefused)
{
    const fs::path path = Write(GoodTest().Build());
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    CQELGestioneDRKdragster test;
    EXPECT_EQ(Open(path, test), 6);
}

// The table's text of a file that cannot be opened is followed by the
// system's reason, for a full open and a header-only one alike.
TEST_F(DrkFolder, AFileThatCannotBeOpenedGivesTheSystemsReason)
{
    const fs::path aFile = Write(GoodTest().Build(), "plain.drk");
    // A folder is a case of its own: on Linux a read-only open of it succeeds, and the error comes
    // with the first read.
    fs::create_directory(folder_ / "folder.drk");
    const struct {
        fs::path path;
        const char* reason;
    } cases[] = {
        {folder_ / "missing.drk", "no such file or directory"},
        {folder_ / "folder.drk", "is a directory"},
        {aFile / "inner.drk", "not a directory"},
    };
    for (const auto& c : cases) {
        for (const int loadSamples : {1, 0}) {
            CQELGestioneDRKdragster test;
            EXPECT_EQ(Open(c.path, test, loadSamples), 1) << c.path;
            std::string text, key, table;
            test.GetMessageText(1, text, key, table);
            EXPECT_EQ(text, std::string("Error opening file.\nReason: ") + c.reason + ".") << c.path;
            EXPECT_EQ(key, "MSGAPP_ERROR_OPENING_FILE");
        }
    }
    // A later open that succeeds forgets the reason.
    CQELGestioneDRKdragster test;
    EXPECT_EQ(Open(folder_ / "missing.drk", test), 1);
    EXPECT_EQ(Open(aFile, test), 0);
    std::string text, key, table;
    // Asks for the text of code 1 although the last open succeeded; the bare sentence shows that
    // nothing was kept from the failure before it.
    test.GetMessageText(1, text, key, table);
    EXPECT_EQ(text, "Error opening file.");
}

// A file the user may not read, or in a folder the user may not open: the
// reason is followed by what to do about it. Permissions do not bind root:
// then the open is made as another user.
TEST_F(DrkFolder, AFileTheUserMayNotReadSaysWhatToDo)
{
    const fs::path closed = folder_ / "closed";
    fs::create_directory(closed);
    const fs::path unreadable = Write(GoodTest().Build(), "unreadable.drk");
    const fs::path inClosed = closed / "inside.drk";
    // The inner file has to be written before its folder is closed further down.
    WriteFile(inClosed, GoodTest().Build());
    // The child may run as another user, who must be able to pass through the temporary folder.
    // Then the refusal comes from the file or the closed folder under test and not from this one.
    fs::permissions(folder_, fs::perms::all);
    fs::permissions(unreadable, fs::perms::none, fs::perm_options::replace);
    fs::permissions(closed, fs::perms::none, fs::perm_options::replace);
    const std::string expected = "Error opening file.\nReason: permission denied.\nWhat to do: give your user the "
                                 "right to read the file and to open its folders, then try again.";
    for (const fs::path& path : {unreadable, inClosed}) {
        // The child reports through a pipe, since a gtest failure recorded in a forked process
        // would not reach the parent's results.
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(pipeFds[0]);
            // Groups go first, then the group id, then the user id: once the user id is given up,
            // the process no longer has the right to change the others. Supplementary groups are
            // dropped because they could still grant access. Exit status 3 makes the parent's
            // status check fail, so a failed switch cannot pass for a refused open.
            if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                                     ::setresuid(65534, 65534, 65534) != 0))
                ::_exit(3);
            CQELGestioneDRKdragster test;
            int err = 0;
            const int opened = test.OpenDRKFile(path.c_str(), 1, &err, kImperial);
            std::string text, key, table;
            test.GetMessageText(err, text, key, table);
            // Result, code and text travel as one string, so a refused open reads "0|1|" followed
            // by the message.
            text = std::to_string(opened) + "|" + std::to_string(err) + "|" + text;
            (void)!::write(pipeFds[1], text.data(), text.size());
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        // The parent has closed its own write end by now, without which the pipe would not reach
        // its end when the child exits. Reading before waitpid also means that the child cannot
        // block on a full pipe while the parent waits for it.
        std::string said = childprocess::ReadToEnd(pipeFds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_EQ(said, "0|1|" + expected) << path;
    }
    // TearDown adds only the write bit to entries, and emptying a folder also takes the right to
    // list and enter it.
    fs::permissions(closed, fs::perms::owner_all);
}

TEST_F(DrkFolder, MissingUnitFlagsGiveCode18WithoutBackup)
{
    const fs::path path = Write(GoodTest().Build());
    CQELGestioneDRKdragster test;
    int err = -1;
    // Calls OpenDRKFile directly because Open passes kImperial every time.
    EXPECT_EQ(test.OpenDRKFile(path.string().c_str(), 1, &err, nullptr), 0);
    EXPECT_EQ(err, 18);
    EXPECT_FALSE(fs::exists(folder_ / "test.bak"));
}

TEST_F(DrkFolder, ExistingBackupIsKept)
{
    const fs::path path = Write(GoodTest().Build());
    // Three bytes that could not come from a copy of the test file, so any overwriting of the
    // backup shows.
    WriteFile(folder_ / "test.bak", Bytes{1, 2, 3});
    CQELGestioneDRKdragster test;
    ASSERT_EQ(Open(path, test), 0);
    int err = -1;
    ASSERT_EQ(test.SaveDRKFile(&err, -1), 1);
    EXPECT_EQ(ReadFile(folder_ / "test.bak"), (Bytes{1, 2, 3}));
}

// The file's own backup appears only once the file is written over, and then
// holds the file as it was before the first rewrite.
TEST_F(DrkFolder, BackupOnlyWhenTheFileIsRewritten)
{
    const Bytes original = GoodTest().Build();
    const fs::path path = Write(original);
    {   // an open that reads and changes nothing on disk
        CQELGestioneDRKdragster test;
        ASSERT_EQ(Open(path, test), 0);
        CQELGestioneDRKdragster header;
        int err = -1;
        ASSERT_EQ(header.OpenDRKFile(path.string().c_str(), 0, &err, kImperial), 1);
        EXPECT_FALSE(fs::exists(folder_ / "test.bak"));
    }
    {   // a damaged file that is refused
        Test600 t = GoodTest();
        t.fileName = "damaged.drk";
        t.lapCountField = std::int16_t{0};
        const fs::path damaged = Write(t.Build(), "damaged.drk");
        CQELGestioneDRKdragster test;
        EXPECT_EQ(Open(damaged, test), 8);
        EXPECT_FALSE(fs::exists(folder_ / "damaged.bak"));
    }
    {   // the first save writes over the file: the backup keeps the original,
        // and a later save keeps that backup
        CQELGestioneDRKdragster test;
        ASSERT_EQ(Open(path, test), 0);
        // Changes the name so that the saved bytes differ from the original; with equal bytes the
        // backup check could not tell the old file from the new one.
        test.m_parGar.testName[0] = 'Z';
        int err = -1;
        ASSERT_EQ(test.SaveDRKFile(&err, -1), 1);
        EXPECT_EQ(ReadFile(folder_ / "test.bak"), original);
        const Bytes first = ReadFile(path);
        EXPECT_NE(first, original);
        // A second change and save: a backup renewed at each save would now hold the bytes of the
        // first save instead of the original.
        test.m_parGar.testName[1] = 'Y';
        ASSERT_EQ(test.SaveDRKFile(&err, -1), 1);
        EXPECT_EQ(ReadFile(folder_ / "test.bak"), original);
    }
}

// The file on disk is one byte longer than its length field says. Version 600 accepts this, stores
// the real length and marks the test as modified, so the correction can be saved. A file shorter
// than its stored length is refused with code 5 instead.
TEST_F(DrkFolder, LongerFileIsRepairedAndMarkedModified)
{
    Test600 t = GoodTest();
    // The first Build only measures the size. Setting the length field does not alter that size,
    // so the second Build gives a file exactly one byte longer than the stored value.
    t.fileLengthField = static_cast<std::uint32_t>(t.Build().size() - 1);
    CQELGestioneDRKdragster test;
    const Bytes bytes = t.Build();
    ASSERT_EQ(Open(Write(bytes), test), 0);
    EXPECT_EQ(+test.m_descProva.fileLength, bytes.size());
    EXPECT_EQ(test.IsModified(), 1);
}

TEST_F(DrkFolder, DamagedFilesAreRefusedNotOverRead)
{
    const Test600 good = GoodTest();
    const Bytes bytes = good.Build();
    // Cut inside the lap records, inside the runs and inside the samples.
    for (std::size_t cut : {good.LapsAt() + 100, good.RunsAt() + 4000, bytes.size() - 1}) {
        const Bytes shorter(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        CQELGestioneDRKdragster test;
        EXPECT_EQ(Open(Write(shorter), test), 5) << "cut at " << cut;
    }
    {   // sample count far beyond the sample area
        Test600 t = GoodTest();
        // At 2 bytes each, 0x40000000 samples are 2147483648 bytes, one more than a signed 32-bit
        // number holds. The bounds check has to survive that product and not just a slightly large
        // count.
        t.channels[1].count = 0x40000000;
        CQELGestioneDRKdragster test;
        EXPECT_EQ(Open(Write(t.Build()), test), 5);
    }
    {   // a file shorter than its first header
        CQELGestioneDRKdragster test;
        // Only a refusal is asked for; which code is given for 100 bytes is left open.
        EXPECT_NE(Open(Write(Bytes(bytes.begin(), bytes.begin() + 100)), test), 0);
    }
}

TEST_F(DrkFolder, OpeningClearsTheModifiedFlagOfTheSlot)
{
    const fs::path path = Write(GoodTest().Build());
    CQELGestioneDRKdragster test;
    test.SetModified(1);   // left over from the test the slot held before
    ASSERT_EQ(Open(path, test), 0);
    EXPECT_EQ(test.IsModified(), 0);
    test.SetModified(1);
    // The header-only open must clear the flag too, hence the second round on the same object.
    ASSERT_EQ(Open(path, test, 0), 0);
    EXPECT_EQ(test.IsModified(), 0);
}

TEST_F(DrkFolder, LapsBeyondTheSamplesAreCutToTheTest)
{
    // 50 samples at 10 Hz: the test lasts 5000 ms; the laps claim 7500.
    Test600 t = GoodTest();
    // The first two laps end at 3500 ms, which leaves 1500 of the 5000 ms for the third, so its
    // 2500 is cut to 1500. Nothing is left for the fourth, which stays in the list with length 0
    // instead of being removed.
    t.laps = {{2000, 1, 1, 1, 1}, {1500, 2, 1, 1, 0}, {2500, 1, 2, 1, 0}, {1500, 2, 2, 1, 0}};
    CQELGestioneDRKdragster test;
    ASSERT_EQ(Open(Write(t.Build()), test), 0);
    EXPECT_EQ(+test.m_descProva.durationMs, 5000u);
    EXPECT_EQ(+test.m_datiGiro[2].lapTimeMs, 1500u);
    // 2 channels x 10 samples per second x 1500 ms / 1000 = 30 samples, counted over both
    // channels.
    EXPECT_EQ(+test.m_datiGiro[2].sampleCount, 2u * 10 * 1500 / 1000);
    EXPECT_EQ(+test.m_datiGiro[3].lapTimeMs, 0u);
    EXPECT_EQ(+test.m_datiGiro[3].sampleCount, 0u);
}

TEST_F(DrkFolder, OlderHeaderChecksComeBeforeItsReader)
{
    // A version-451 header: 2 channels, 3 laps, 20 raw bytes.
    Bytes v451(510 + 668 * 2 + 134 * 3 + 20, 0);
    Put16(v451, 0, 0x4452);
    Put16(v451, 2, 451);
    // The stored length must equal the real one, here 510 + 1336 + 402 + 20 = 2268 bytes.
    Put32(v451, 84, static_cast<std::uint32_t>(v451.size()));
    Put16(v451, 96, 2);
    Put16(v451, 98, 3);
    Put16(v451, 100, 2);
    CQELGestioneDRKdragster test;
    EXPECT_EQ(Open(Write(v451), test, 0), 0);
    EXPECT_EQ(+test.m_descProva.version, 451);
    struct Case {
        const char* what;
        std::size_t at;
        std::uint32_t value;
        int code;
    };
    // The signature case holds the right two bytes in swapped order, and the length case stores
    // 2267 for a file of 2268.
    const Case cases[] = {
        {"stored length one short", 84, static_cast<std::uint32_t>(v451.size() - 1), 5},
        {"signature", 0, 0x5244, 4},
        {"no laps", 98, 0, 8},
    };
    for (const Case& c : cases) {
        Bytes changed = v451;
        // The length is a 32-bit field and the others are 16-bit. A 32-bit write at 98 would also
        // overwrite the value at 100.
        if (c.at == 84)
            Put32(changed, c.at, c.value);
        else
            Put16(changed, c.at, static_cast<std::uint16_t>(c.value));
        CQELGestioneDRKdragster refused;
        EXPECT_EQ(Open(Write(changed), refused, 0), c.code) << c.what;
    }
    Bytes longer = v451;
    // One extra byte is refused here, unlike in version 600, where the longer file is accepted and
    // its length corrected.
    longer.push_back(0);
    CQELGestioneDRKdragster refused;
    EXPECT_EQ(Open(Write(longer), refused, 0), 5);
}

// Covers a code without a known rate, 77, and a code that stands for 0 Hz. Neither may reach the
// 1000 / rate division, so the period falls back to 32000 ms.
TEST_F(DrkFolder, RateCodeWithoutRateOpensWithoutDividingByZero)
{
    Test600 t = GoodTest();
    t.channels[0].rateCode = 77;
    t.channels[1].rateCode = 10;   // 0 Hz
    CQELGestioneDRKdragster test;
    EXPECT_EQ(Open(Write(t.Build()), test), 0);
    EXPECT_EQ(test.m_measureState[0].periodMs, 32000);
}

// A header-only open succeeds but does not count as loaded: the lap count is there from the header
// while the lap records are empty. GetChannelCount then returns 0 and sets its output to -1, so
// callers must look at the result before using the count.
TEST_F(DrkFolder, HeaderOnlyOpenReadsHeaderBlocksOnly)
{
    CQELGestioneDRKdragster test;
    ASSERT_EQ(Open(Write(GoodTest().Build()), test, 0), 0);
    EXPECT_EQ(test.IsLoaded(), 0);
    EXPECT_EQ(test.m_samplesRead, 0u);
    EXPECT_EQ(+test.m_descProva.lapCount, 3);
    EXPECT_EQ(test.m_infoIdent.bytes[1], 8);
    EXPECT_TRUE(test.m_datiGiro.empty());
    std::int16_t channels = 0;
    EXPECT_EQ(test.GetChannelCount(&channels), 0);
    EXPECT_EQ(channels, -1);
}

TEST_F(DrkFolder, TimeNewFieldsFilledFromMilliseconds)
{
    Test600 t = GoodTest();
    // Both runs hold 1234 ms. The first has no finer value and gets 1234 x 10 = 12340; the second
    // already has 12345, which must not be replaced by the coarser 12340.
    t.runs = {{1, 1234, 0}, {2, 1234, 12345}};
    CQELGestioneDRKdragster test;
    ASSERT_EQ(Open(Write(t.Build()), test), 0);
    EXPECT_EQ(+test.m_runInfo[0].TIMENEW_0060, 12340);
    EXPECT_EQ(+test.m_runInfo[1].TIMENEW_0060, 12345);
}

TEST_F(DrkFolder, MissingRunRecordsAreRebuilt)
{
    Test600 t = GoodTest();
    // Laps refer to runs 1 and 2, but only run 2 has a record. The rebuilt record for run 1 is
    // added at the end, so records are not in order of run number and a lookup must compare
    // NUMERO_RUN. The stored length grows with the new record, and the test counts as modified.
    t.runs = {{2, 0, 0}};
    CQELGestioneDRKdragster test;
    ASSERT_EQ(Open(Write(t.Build()), test), 0);
    ASSERT_EQ(test.m_runInfo.size(), 2u);
    EXPECT_EQ(+test.m_runInfo[0].NUMERO_RUN, 2);
    EXPECT_EQ(+test.m_runInfo[1].NUMERO_RUN, 1);
    EXPECT_EQ(+test.m_descProva2.runCount, 2);
    EXPECT_EQ(test.IsModified(), 1);
    EXPECT_EQ(static_cast<int>(+test.m_descProva.fileLength), test.GetExpectedFileSize());
}

TEST_F(DrkFolder, LapNumbersAndRunNumbersAreMadeIncreasing)
{
    Test600 t = GoodTest();
    // The second lap repeats number 5 within run 3 and becomes 6. The third goes back from run 3
    // to run 1 and is moved on to run 4, for which a record exists.
    t.laps = {{2000, 5, 3, 1, 1}, {1500, 5, 3, 1, 0}, {1500, 1, 1, 1, 0}};
    t.runs = {{3, 0, 0}, {4, 0, 0}};
    CQELGestioneDRKdragster test;
    ASSERT_EQ(Open(Write(t.Build()), test), 0);
    EXPECT_EQ(+test.m_datiGiro[1].lapNumber, 6);
    EXPECT_EQ(+test.m_datiGiro[2].runNumber, 4);
}

TEST_F(DrkFolder, EmptyChannelNameGetsItsIndex)
{
    Test600 t = GoodTest();
    t.channels[1].name = "";
    CQELGestioneDRKdragster test;
    ASSERT_EQ(Open(Write(t.Build()), test), 0);
    // The index counts from 0, so the second channel becomes ch_1.
    EXPECT_EQ(std::string(test.m_descMisure[1].name), "ch_1");
}

TEST_F(DrkFolder, LapFlaggedForComparisonWhenNoneIs)
{
    Test600 t = GoodTest();
    t.laps[0].compared = 0;
    // Lap 0 is disabled as well as unflagged, so the choice has to pass over it and fall on lap 1,
    // the next one that is enabled.
    t.laps[0].enabled = 0;
    CQELGestioneDRKdragster test;
    ASSERT_EQ(Open(Write(t.Build()), test), 0);
    EXPECT_EQ(+test.m_datiGiro[0].compared, 0u);
    EXPECT_EQ(+test.m_datiGiro[1].compared, 1u);
    EXPECT_EQ(test.m_lapCompare[0].inUse, 1);
    EXPECT_EQ(test.m_lapCompare[0].lap, 1);
}

}  // namespace

namespace {

TEST_F(DrkFolder, BaseClassOpenRefusesTestWithoutRuns)
{
    Test600 t = GoodTest();
    const unsigned char units[3] = {1, 1, 1};
    {
        CQELGestioneTestDRK test;
        int err = -1;
        EXPECT_EQ(test.OpenDRKFile(Write(t.Build()).string().c_str(), 1, 0, nullptr, &err, units), 1);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(test.IsLoaded(), 1);
        // With these unit flags speed is in miles per hour, and 1 mph is 0.44704 m/s.
        EXPECT_FLOAT_EQ(test.m_speedFactor, 0.44704f);
    }
    t.runs.clear();
    CQELGestioneTestDRK test;
    int err = -1;
    EXPECT_EQ(test.OpenDRKFile(Write(t.Build()).string().c_str(), 1, 0, nullptr, &err, units), 0);
    EXPECT_EQ(err, 10);
}

TEST_F(DrkFolder, BaseClassOpenOfASecondFileReleasesTheFirstFilesLapTables)
{
    // The per-lap tables are sized by the first file's lap count; a second
    // file must not inherit them, whether its open succeeds or fails.
    const unsigned char units[3] = {1, 1, 1};
    Test600 t = GoodTest();
    for (const bool secondOpens : {true, false}) {
        SCOPED_TRACE(secondOpens ? "second file opens" : "second file refused");
        CQELGestioneTestDRK test;
        int err = -1;
        ASSERT_EQ(test.OpenDRKFile(Write(t.Build(), "first.drk").string().c_str(), 1, 0, nullptr, &err, units), 1);
        // The tables can be allocated only after an open, because their size comes from the lap
        // count of the loaded file.
        ASSERT_EQ(test.AllocateLapValueTables(4), 1);
        ASSERT_EQ(test.AllocateLapSixTables(), 1);
        // Without these two checks the test would also pass if the tables had been empty from the
        // start.
        ASSERT_FALSE(test.m_lapValues1.empty());
        ASSERT_FALSE(test.m_lapSix1.empty());

        Test600 second = GoodTest();
        // A test without runs is refused by the base class with code 10, which gives the failing
        // second open.
        if (!secondOpens) second.runs.clear();
        const int result =
            test.OpenDRKFile(Write(second.Build(), "second.drk").string().c_str(), 1, 0, nullptr, &err, units);
        EXPECT_EQ(result, secondOpens ? 1 : 0) << "err " << err;
        EXPECT_TRUE(test.m_lapValues1.empty());
        EXPECT_TRUE(test.m_lapValues2.empty());
        EXPECT_TRUE(test.m_lapValueBest.empty());
        EXPECT_TRUE(test.m_lapValueShorts.empty());
        EXPECT_TRUE(test.m_lapSix1.empty());
        EXPECT_TRUE(test.m_lapSix2.empty());
        EXPECT_TRUE(test.m_lapSixBest.empty());
        EXPECT_TRUE(test.m_lapSixShorts.empty());
    }
}

}  // namespace

namespace {

TEST_F(DrkFolder, BaseClassOpenBuildsTheTrackOfTheGpsChannel)
{
    // Five fixes 1 m apart across the earth's radius, moving at 1000 cm/s, 10 Hz:
    // eight little-endian 32-bit words each (x, y, z in cm, vx, vy, vz in cm/s).
    Test600 t = GoodTest();
    Channel gps;
    gps.name = "GPS";
    gps.type = 2000;
    gps.rateCode = 2;
    // Counts fixes, not bytes or words: 5 fixes of 8 words of 4 bytes fill 160 raw bytes.
    gps.count = 5;
    gps.unit = "";
    for (std::int32_t i = 0; i < 5; ++i) {
        const std::int32_t w[8] = {637100000, 100 + 100 * i, 100, 1000, 0, 0, 0, 0};
        // Low byte first, so 100 becomes 100, 0, 0, 0. The cast to unsigned makes the shift
        // independent of how a negative number would be shifted.
        for (std::int32_t word : w)
            for (int k = 0; k < 4; ++k) gps.raw.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(word) >> (8 * k)));
    }
    t.channels.push_back(gps);
    const unsigned char metric[3] = {0, 0, 0};
    CQELGestioneTestDRK test;
    int err = -1;
    ASSERT_EQ(test.OpenDRKFile(Write(t.Build()).string().c_str(), 1, 0, nullptr, &err, metric), 1) << "err " << err;
    // The GPS channel is appended after the two of GoodTest, so its index is 2.
    EXPECT_EQ(test.m_gpsChannel, 2);
    EXPECT_EQ(test.m_gpsValue, 1);
    EXPECT_EQ(test.m_gpsPeriod, 100);
    ASSERT_EQ(test.m_gpsTrack.size(), 5u);
    // The fifth fix comes 4 periods of 100 ms after the first.
    EXPECT_EQ(test.m_gpsTrack[4].loggerTime, 400u);
    for (std::size_t i = 1; i < 5; ++i) {
        const auto& a = test.m_gpsTrack[i - 1];
        const auto& b = test.m_gpsTrack[i];
        // Successive fixes differ by 100 cm in y alone, so neighbours on the track lie 1 m apart.
        // The comparison uses distance, which holds whatever the origin or direction of the track
        // axes, and allows 1 cm.
        EXPECT_NEAR(std::hypot(b.x - a.x, b.y - a.y), 1.0, 1e-2) << i;
        // The track is flat: z is exactly 0 although every fix carries 100 cm in its third word.
        EXPECT_EQ(b.z, 0.0);
    }
}

}  // namespace
