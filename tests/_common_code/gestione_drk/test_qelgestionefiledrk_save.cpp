// Saving: round trips, version conversions, interrupted saves and stable lengths.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "_common_code/gestione_drk/qelgestionefiledrk_io.h"
#include "drk_file_builder.h"
#include "platform/atomic_file.h"
#include "platform/notifier.h"
#include "platform/program_folder.h"
#include "platform/text_codec.h"
#include "tests/_common_code/gestione_drk/unit_flags.h"
#include "tests/support/child_process.h"

namespace fs = std::filesystem;
using namespace drktest;

namespace {

// Bytes of a version-600 file that the reference-lap search rewrites: the
// header block's sum, the fastest laps of the test header and of its second part.
bool IsReferenceLapByte(std::size_t at)
{
    return (at >= 4 && at < 8) || (at >= 32 + 125 && at < 32 + 131) || (at >= 32 + 147 && at < 32 + 149) ||
           (at >= 182 + 26 && at < 182 + 34);
}

class DrkSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device rd;
        folder_ = fs::temp_directory_path() / ("drk_save_" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(folder_);
        pelmora::SetProgramFolderOverride(folder_);
        path_ = folder_ / "test.drk";
    }
    void TearDown() override
    {
        DrkOutputFile::SetWriteFailureHook({});
        pelmora::SetProgramFolderOverride("");
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    void Open(CQELGestioneDRKdragster& test, int loadSamples = 1)
    {
        int err = -1;
        ASSERT_EQ(test.OpenDRKFile(path_.string().c_str(), loadSamples, &err, kImperial), 1) << "err " << err;
    }
    int Save(CQELGestioneTestDRK& test, int target = -1)
    {
        int err = -1;
        const int result = test.SaveDRKFile(&err, target);
        EXPECT_EQ(result == 1, err == 0);
        return result == 1 ? 0 : err;
    }
    std::vector<std::string> FolderNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_))
            if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path folder_;
    fs::path path_;
};

TEST_F(DrkSave, UnchangedTestIsWrittenBackByteForByte)
{
    Test600 t = GoodTest();
    t.constants = 2;
    t.trailing = {9, 8, 7};   // bytes behind the logged channels are kept
    const Bytes original = t.Build();
    WriteFile(path_, original);
    CQELGestioneDRKdragster test;
    Open(test);
    ASSERT_EQ(Save(test), 0);
    const Bytes saved = ReadFile(path_);
    ASSERT_EQ(saved.size(), original.size());
    // The writer refreshes the test's reference laps (and so the header's sum);
    // every other byte is as it was.
    std::vector<std::size_t> differing;
    for (std::size_t i = 0; i < saved.size(); ++i)
        if (saved[i] != original[i] && !IsReferenceLapByte(i)) differing.push_back(i);
    EXPECT_TRUE(differing.empty()) << "first differing byte " << (differing.empty() ? 0 : differing[0]);
    EXPECT_EQ(Get32(saved, 4), Sum(saved, 32, 1024));
    EXPECT_FALSE(fs::exists(folder_ / "QEL_AnalysisDrk.bak"));
    EXPECT_EQ(test.IsModified(), 0);
    // Saved again unchanged: byte for byte.
    ASSERT_EQ(Save(test), 0);
    EXPECT_EQ(ReadFile(path_), saved);
}

TEST_F(DrkSave, ChangedRunIsSavedAndReopened)
{
    WriteFile(path_, GoodTest().Build());
    {
        CQELGestioneDRKdragster test;
        Open(test);
        test.m_runInfo[1].TIME_1320 = 7890;
        pelmora::CopyToField(test.m_runInfo[1].NOTE_RUN, sizeof test.m_runInfo[1].NOTE_RUN, "windy");
        test.SetModified(1);
        ASSERT_EQ(Save(test), 0);
        EXPECT_EQ(test.IsModified(), 0);
    }
    const Bytes saved = ReadFile(path_);
    const std::size_t run1 = GoodTest().RunsAt() + 4128 + 32;
    EXPECT_EQ(Get32(saved, run1 + 531), 7890u);
    EXPECT_EQ(Get32(saved, run1 - 32 + 4), Sum(saved, run1, 4096));
    CQELGestioneDRKdragster again;
    Open(again);
    EXPECT_EQ(+again.m_runInfo[1].TIME_1320, 7890);
    EXPECT_EQ(std::string(again.m_runInfo[1].NOTE_RUN), "windy");
    EXPECT_EQ(again.GetRawSamples(0)[49], 1490);
    EXPECT_EQ(again.m_floatSamples[0].size(), 50u);
}

TEST_F(DrkSave, WorkedLengthOfVersion600Save)
{
    Test600 t;
    for (int i = 0; i < 2; ++i) {
        Channel c;
        c.name = "c" + std::to_string(i);
        c.count = 250;
        c.raw = RampSamples(250, 0, 1);
        t.channels.push_back(c);
    }
    t.laps = {{10000, 1, 1, 1, 1}, {10000, 2, 1, 1, 0}, {5000, 3, 1, 1, 0}};
    t.runs = {{1, 0, 0}};
    WriteFile(path_, t.Build());
    CQELGestioneDRKdragster test;
    Open(test);
    test.SetModified(1);
    ASSERT_EQ(Save(test), 0);
    const Bytes saved = ReadFile(path_);
    ASSERT_EQ(saved.size(), 10376u);
    EXPECT_EQ(Get32(saved, 32 + 84), 10376u);
    // Every block header carries version 600 and the sum of its payload.
    EXPECT_EQ(Get16(saved, 2), 600);
    EXPECT_EQ(Get32(saved, 4), Sum(saved, 32, 1024));
    EXPECT_EQ(Get32(saved, 1060), Sum(saved, 1088, 1024));
    EXPECT_EQ(Get32(saved, 2116), Sum(saved, 2144, 128));
    for (std::size_t i = 0; i < 2; ++i) {
        const std::size_t h = 2272 + 1056 * i;
        EXPECT_EQ(Get16(saved, h), 0x4D4D);
        EXPECT_EQ(Get16(saved, h + 2), 600);
        EXPECT_EQ(Get32(saved, h + 4), Sum(saved, h + 32, 1024));
    }
}

TEST_F(DrkSave, SavedAs450AndAs600BothReopen)
{
    const Test600 t = GoodTest();
    const Bytes original = t.Build();
    WriteFile(path_, original);
    {
        CQELGestioneDRKdragster test;
        Open(test);
        ASSERT_EQ(Save(test, 600), 0);
        const Bytes saved = ReadFile(path_);
        ASSERT_EQ(saved.size(), original.size()) << "a version-600 test stays as it is";
        for (std::size_t i = 0; i < saved.size(); ++i) {
            if (!IsReferenceLapByte(i)) {
                ASSERT_EQ(saved[i], original[i]) << "byte " << i;
            }
        }
    }
    {
        CQELGestioneDRKdragster test;
        Open(test);
        ASSERT_EQ(Save(test, 400), 0);
    }
    const Bytes v450 = ReadFile(path_);
    const std::size_t channels = t.channels.size(), laps = t.laps.size();
    const Bytes area = t.SampleArea();
    ASSERT_EQ(v450.size(), 510 + 668 * channels + 134 * laps + area.size());
    EXPECT_EQ(Get16(v450, 0), 0x4452);
    EXPECT_EQ(Get16(v450, 2), 450);
    EXPECT_EQ(Get32(v450, 84), v450.size()) << "the stored length is that of the new layout";
    EXPECT_EQ(Get32(v450, 121), area.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&v450[510]), 3), "rpm");
    EXPECT_EQ(Get16(v450, 510 + 668 * channels + 134 * 2 + 83), 2) << "third lap's run number";
    EXPECT_TRUE(std::equal(area.begin(), area.end(), v450.end() - static_cast<std::ptrdiff_t>(area.size())));
    // The open accepts it: signature, version, length, name, counts.
    CQELGestioneDRKdragster header;
    int err = -1;
    EXPECT_EQ(header.OpenDRKFile(path_.string().c_str(), 0, &err, kImperial), 1);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(+header.m_descProva.version, 450);
    DATIGIRO lap{};
    EXPECT_EQ(header.GetDATIGIROFile(&lap, 2), static_cast<std::int32_t>(510 + 668 * channels + 134 * 2));
    EXPECT_EQ(+lap.lapTimeMs, 1500u);
}

TEST_F(DrkSave, FailedWriteLeavesOriginalWhole)
{
    const Bytes original = GoodTest().Build();
    WriteFile(path_, original);
    CQELGestioneDRKdragster test;
    Open(test);
    test.m_runInfo[0].TIME_1320 = 5555;
    test.SetModified(1);
    for (std::uint64_t failAt : {std::uint64_t{0}, std::uint64_t{3000}, std::uint64_t{13000}}) {
        DrkOutputFile::SetWriteFailureHook([failAt](std::uint64_t offset, std::size_t size) {
            return offset + size > failAt;
        });
        EXPECT_EQ(Save(test), 11) << "failing at " << failAt;
        EXPECT_EQ(ReadFile(path_), original);
        EXPECT_EQ(ReadFile(folder_ / "QEL_AnalysisDrk.bak"), original);
        EXPECT_EQ(test.IsModified(), 1);
    }
    // No half-written file is left behind.
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"QEL_AnalysisDrk.bak", "test.bak", "test.drk"}));
    DrkOutputFile::SetWriteFailureHook({});
    EXPECT_EQ(Save(test), 0);
    EXPECT_EQ(Get32(ReadFile(path_), GoodTest().RunsAt() + 32 + 531), 5555u);
}

TEST_F(DrkSave, AFailedSaveNamesTheFileAndTheSystemsReason)
{
    const std::string tail = "\nThe file keeps what it held before.";
    struct Case {
        const char* what;
        int loadSamples;  // 0: only the header is rewritten
        void (*arrange)(const fs::path& file);
        std::string reason;
    } cases[] = {
        {"full disk", 1,
         [](const fs::path&) { DrkOutputFile::SetWriteFailureHook([](std::uint64_t, std::size_t) { return true; }); },
         "there is no space left on the disk.\nFree some space on that disk, then save again."},
        {"full disk, header only", 0,
         [](const fs::path&) { DrkOutputFile::SetWriteFailureHook([](std::uint64_t, std::size_t) { return true; }); },
         "there is no space left on the disk.\nFree some space on that disk, then save again."},
        {"file the user may not write", 1,
         [](const fs::path& file) { fs::permissions(file, fs::perms::owner_read | fs::perms::group_read); },
         "you may not write to the file or its folder.\nMake the file and its folder writable for your user, then "
         "save again."},
    };
    for (const Case& c : cases) {
        WriteFile(path_, GoodTest().Build());
        fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
        CQELGestioneDRKdragster test;
        Open(test, c.loadSamples);
        c.arrange(path_);
        EXPECT_EQ(Save(test), 11) << c.what;
        DrkOutputFile::SetWriteFailureHook({});
        std::string text, key, table;
        test.GetMessageText(11, text, key, table);
        EXPECT_EQ(text, "The test file '" + path_.string() + "' cannot be saved: " + c.reason + tail) << c.what;
        fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
        fs::remove(path_);
    }
}

// A write that throws (a failure of the system that comes as an exception,
// a file system error, no memory left), of the whole test or of its header
// alone: the save fails as a refused one does, the file keeps what it held,
// and the text names the file and the exception's reason with what to do.
TEST_F(DrkSave, ASaveThatThrowsNamesTheFileAndTheReason)
{
    struct Case {
        const char* what;
        void (*thrower)(const fs::path& target);
        std::string reason;
    } const cases[] = {
        {"an exception of the C library's rename",
         [](const fs::path&) { throw std::runtime_error("rename refused\nby the test"); },
         "the file could not be written: rename refused by the test.\nCheck the disk and the folder, then save "
         "again."},
        {"a file system error",
         [](const fs::path& target) {
             throw fs::filesystem_error("rename", target, std::make_error_code(std::errc::no_space_on_device));
         },
         "there is no space left on the disk.\nFree some space on that disk, then save again."},
        {"no memory left", [](const fs::path&) { throw std::bad_alloc(); },
         "there was not enough memory to write it.\nClose other programs to free some memory, then save again."},
    };
    for (const Case& c : cases) {
        for (const int loadSamples : {1, 0}) {
            SCOPED_TRACE(std::string(c.what) + (loadSamples ? "" : ", header only"));
            const Bytes original = GoodTest().Build();
            WriteFile(path_, original);
            CQELGestioneDRKdragster test;
            Open(test, loadSamples);
            test.m_parGar.testName[0] = 'X';
            test.SetModified(1);
            const fs::path target = path_;
            pelmora::AtomicFile::SetFailureHook([&](const fs::path& file) -> bool {
                if (file == target)
                    c.thrower(file);
                return false;
            });
            const int err = Save(test);
            pelmora::AtomicFile::SetFailureHook({});
            EXPECT_EQ(err, 11);
            EXPECT_EQ(ReadFile(path_), original);
            EXPECT_EQ(test.IsModified(), 1);
            std::string text, key, table;
            test.GetMessageText(11, text, key, table);
            EXPECT_EQ(text, "The test file '" + path_.string() + "' cannot be saved: " + c.reason +
                                "\nThe file keeps what it held before.");
            fs::remove(path_);
        }
    }
}

// A folder made in the test file's place while the test is loaded: the save
// says so and what to do, and promises no file that kept its content.
TEST_F(DrkSave, AFolderInTheFilesPlaceIsNamedWithWhatToDo)
{
    for (const int loadSamples : {1, 0}) {
        WriteFile(path_, GoodTest().Build());
        CQELGestioneDRKdragster test;
        Open(test, loadSamples);
        fs::remove(path_);
        fs::create_directory(path_);
        EXPECT_EQ(Save(test), 11);
        std::string text, key, table;
        test.GetMessageText(11, text, key, table);
        EXPECT_EQ(text, "The test file '" + path_.string() +
                            "' cannot be saved: a folder now has its name.\nMove or rename that folder, then save "
                            "again.")
            << loadSamples;
        EXPECT_TRUE(fs::is_directory(path_));
        fs::remove_all(path_);
    }
}

TEST_F(DrkSave, FolderThatCannotTakeTheFileGivesCode11)
{
    WriteFile(path_, GoodTest().Build());
    CQELGestioneDRKdragster test;
    Open(test);
    test.m_folder = (folder_ / "missing").string() + "/";
    EXPECT_EQ(Save(test), 11);
}

TEST_F(DrkSave, GpsFileKeepsItsLengthOverTenSaves)
{
    Test600 t = GoodTest();
    Channel gps;
    gps.name = "gps";
    gps.type = 2000;
    gps.kind = 0;
    gps.rateCode = 2;
    gps.count = 20;
    for (std::uint32_t i = 0; i < 20 * 32; ++i) gps.raw.push_back(static_cast<std::uint8_t>(i * 13));
    t.channels.insert(t.channels.begin() + 1, gps);
    // The logger's header counts 2 bytes per sample for every channel.
    t.rawBytesField = 2u * (50 + 20 + 50);
    const Bytes original = t.Build();
    WriteFile(path_, original);
    std::uint64_t firstLength = 0;
    for (int round = 0; round < 10; ++round) {
        CQELGestioneDRKdragster test;
        Open(test);
        ASSERT_EQ(+test.m_descProva.rawBytes, 2u * 100 + 32u * 20) << "round " << round;
        ASSERT_EQ(test.m_rawSamples[1].size(), 20u * 16);
        EXPECT_EQ(test.GetRawSamples(2)[3], 209);
        EXPECT_EQ(test.m_floatSamples[2].size(), 50u);
        test.SetModified(1);
        ASSERT_EQ(Save(test), 0);
        const std::uint64_t length = fs::file_size(path_);
        if (round == 0) firstLength = length;
        EXPECT_EQ(length, firstLength) << "round " << round;
    }
    EXPECT_EQ(firstLength, original.size());
    const Bytes saved = ReadFile(path_);
    EXPECT_TRUE(std::equal(saved.end() - 840, saved.end(), original.end() - 840)) << "samples unchanged";
}

TEST_F(DrkSave, HeaderOnlySaveRewritesOnlyTheHeader)
{
    const Bytes original = GoodTest().Build();
    WriteFile(path_, original);
    CQELGestioneDRKdragster test;
    Open(test, 0);
    pelmora::CopyToField(test.m_parGar.driver, sizeof test.m_parGar.driver, "B. Driver");
    ASSERT_EQ(Save(test), 0);
    const Bytes saved = ReadFile(path_);
    ASSERT_EQ(saved.size(), original.size());
    EXPECT_TRUE(std::equal(saved.begin() + 2272, saved.end(), original.begin() + 2272));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&saved[1088 + 80])), "B. Driver");
    EXPECT_EQ(Get32(saved, 1060), Sum(saved, 1088, 1024));
    CQELGestioneDRKdragster again;
    Open(again);
    EXPECT_EQ(std::string(again.m_parGar.driver), "B. Driver");
}

TEST_F(DrkSave, HeaderOnlySaveGoesToTheFileThatWasOpened)
{
    // The header still names the file as it was downloaded; it was renamed
    // since, and another file now has the old name.
    const Bytes original = GoodTest().Build();
    const fs::path renamed = folder_ / "renamed.drk";
    WriteFile(renamed, original);
    const Bytes other(3000, 0x55);
    WriteFile(path_, other);
    CQELGestioneDRKdragster test;
    int err = -1;
    ASSERT_EQ(test.OpenDRKFile(renamed.string().c_str(), 0, &err, kImperial), 1) << err;
    pelmora::CopyToField(test.m_parGar.driver, sizeof test.m_parGar.driver, "B. Driver");
    ASSERT_EQ(Save(test), 0);
    EXPECT_EQ(ReadFile(path_), other);
    const Bytes saved = ReadFile(renamed);
    ASSERT_EQ(saved.size(), original.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&saved[1088 + 80])), "B. Driver");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&saved[32 + 4])), "renamed.drk");
    EXPECT_EQ(Get32(saved, 4), Sum(saved, 32, 1024));
}

// A test file that is a symbolic link is saved through it: the file the link
// names takes the changed test and the link stays, whether the link names a
// file in another folder (by a path read from the link's own folder) or the
// save's own backup copy, which then is the test and stays. Whole saves and
// header-only saves alike; nothing is left beside either file.
TEST_F(DrkSave, ATestFileThatIsALinkIsSavedThroughItAndStaysALink)
{
    const struct {
        const char* what;
        fs::path holds;  // what the link holds, read from its folder
        fs::path file;   // the file it names
    } cases[] = {
        {"a file in another folder", "stored/run.drk", folder_ / "stored" / "run.drk"},
        {"the save's backup", "QEL_AnalysisDrk.bak", folder_ / "QEL_AnalysisDrk.bak"},
    };
    for (const auto& c : cases) {
        for (const int loadSamples : {1, 0}) {
            SCOPED_TRACE(std::string(c.what) + (loadSamples ? "" : ", header only"));
            fs::create_directories(c.file.parent_path());
            WriteFile(c.file, GoodTest().Build());
            fs::create_symlink(c.holds, path_);
            {
                CQELGestioneDRKdragster test;
                Open(test, loadSamples);
                pelmora::CopyToField(test.m_parGar.driver, sizeof test.m_parGar.driver, "B. Driver");
                test.SetModified(1);
                ASSERT_EQ(Save(test), 0);
            }
            EXPECT_TRUE(fs::is_symlink(path_));
            EXPECT_EQ(fs::read_symlink(path_), c.holds);
            ASSERT_TRUE(fs::exists(c.file));
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(&ReadFile(c.file)[1088 + 80])), "B. Driver");
            // Only the file, its link and the copy a first save keeps of a test.
            std::vector<std::string> names;
            for (const fs::path& folder : {folder_, c.file.parent_path()})
                for (const auto& entry : fs::directory_iterator(folder))
                    if (!entry.is_directory()) names.push_back(entry.path().filename().string());
            std::sort(names.begin(), names.end());
            names.erase(std::unique(names.begin(), names.end()), names.end());
            EXPECT_EQ(names, (std::vector<std::string>{c.file.filename().string(), "test.bak", "test.drk"}));
            fs::remove(path_);
            fs::remove(folder_ / "test.bak");
            fs::remove_all(folder_ / "stored");
            fs::remove(folder_ / "QEL_AnalysisDrk.bak");
        }
    }
}

// The backup a save makes is the program's own file: a symbolic link under
// its name (to another test) is replaced by the copy, the file the link names
// keeps every byte, and a test file that is itself a link is still saved
// through its link. A save that succeeds leaves no backup; one that fails
// leaves the copy of the test as it was.
TEST_F(DrkSave, ALinkUnderTheBackupsNameIsReplacedAndTheFileItNamesStaysAsItWas)
{
    Test600 heat = GoodTest();
    heat.testName = "Other heat";
    const Bytes otherTest = heat.Build();
    const Bytes original = GoodTest().Build();
    const fs::path other = folder_ / "other" / "heat.drk";
    const fs::path backup = folder_ / CQELGestioneTestDRK::kSaveBackupName;
    const fs::path stored = folder_ / "stored" / "run.drk";
    for (const bool testIsLink : {false, true}) {
        for (const int loadSamples : {1, 0}) {
            for (const bool saveFails : {false, true}) {
                SCOPED_TRACE(std::string(testIsLink ? "test file a link" : "test file") +
                             (loadSamples ? "" : ", header only") + (saveFails ? ", save fails" : ""));
                fs::create_directories(other.parent_path());
                WriteFile(other, otherTest);
                fs::create_symlink(fs::path("other") / "heat.drk", backup);
                const fs::path file = testIsLink ? stored : path_;
                fs::create_directories(file.parent_path());
                WriteFile(file, original);
                if (testIsLink) fs::create_symlink(stored, path_);
                {
                    CQELGestioneDRKdragster test;
                    Open(test, loadSamples);
                    pelmora::CopyToField(test.m_parGar.driver, sizeof test.m_parGar.driver, "B. Driver");
                    test.SetModified(1);
                    if (saveFails)
                        DrkOutputFile::SetWriteFailureHook([](std::uint64_t, std::size_t) { return true; });
                    EXPECT_EQ(Save(test), saveFails ? 11 : 0);
                    DrkOutputFile::SetWriteFailureHook({});
                }
                EXPECT_EQ(ReadFile(other), otherTest);
                EXPECT_EQ(fs::is_symlink(path_), testIsLink);
                if (saveFails) {
                    EXPECT_FALSE(fs::is_symlink(backup));
                    EXPECT_EQ(ReadFile(backup), original);
                    EXPECT_EQ(ReadFile(file), original);
                } else {
                    EXPECT_FALSE(fs::exists(fs::symlink_status(backup)));
                    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&ReadFile(file)[1088 + 80])), "B. Driver");
                }
                fs::remove(path_);
                fs::remove(backup);
                fs::remove(folder_ / "test.bak");
                fs::remove_all(folder_ / "stored");
                fs::remove_all(other.parent_path());
            }
        }
    }
}

// A link whose file's folder went away while the test was loaded (a disk
// unplugged, a folder moved): the save fails, names the link, the file it
// leads to and the folder that is gone, as the system reaches them (a '..'
// after a link to a folder steps out of the folder it leads to), and leaves
// the link as it was.
TEST_F(DrkSave, ALinkIntoAFolderThatIsGoneIsNamedWithItsFileAndStays)
{
    const fs::path stored = folder_ / "deep" / "stored";
    fs::create_directories(folder_ / "deep" / "inner");
    fs::create_symlink(fs::path("deep") / "inner", folder_ / "here");
    const struct {
        const char* what;
        fs::path holds;
    } cases[] = {
        {"absolute", stored / "run.drk"},
        {"relative, through a link to a folder", fs::path("here") / ".." / "stored" / "run.drk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(stored);
        WriteFile(stored / "run.drk", GoodTest().Build());
        fs::create_symlink(c.holds, path_);
        CQELGestioneDRKdragster test;
        Open(test);
        test.m_parGar.testName[0] = 'X';
        test.SetModified(1);
        fs::rename(stored, folder_ / "away");
        EXPECT_EQ(Save(test), 11);
        std::string text, key, table;
        test.GetMessageText(11, text, key, table);
        EXPECT_EQ(text, "The test file '" + path_.string() + "' (a link to '" + (stored / "run.drk").string() +
                            "') cannot be saved: its folder '" + stored.string() +
                            "' is gone: it was moved, renamed or deleted.\nPut the folder back in its place, then "
                            "save again.");
        EXPECT_EQ(fs::read_symlink(path_), c.holds);
        EXPECT_FALSE(fs::exists(stored));
        fs::remove(path_);
        fs::remove(folder_ / "test.bak");
        fs::remove_all(folder_ / "away");
    }
}

// A link under a test file's own backup name (another test, or nothing):
// the backup is never written through it, so the save keeps no backup, says
// so once for that test file, and the link and the file it names stay as
// they were. Whole saves and header-only saves alike.
TEST_F(DrkSave, ALinkUnderTheTestsBackupNameIsToldOnceAndNotWrittenThrough)
{
    Test600 heat = GoodTest();
    heat.testName = "Other heat";
    const Bytes otherTest = heat.Build();
    const fs::path other = folder_ / "other" / "heat.drk";
    fs::create_directories(other.parent_path());
    WriteFile(other, otherTest);
    const struct {
        const char* what;
        fs::path holds;
        std::string note;
    } links[] = {
        {"to another test", fs::path("other") / "heat.drk", " (a link to '" + other.string() + "')"},
        {"to no file", fs::path("other") / "none.drk", " (a link to '" + (folder_ / "other" / "none.drk").string() + "')"},
    };
    int n = 0;
    for (const auto& link : links) {
        for (const int loadSamples : {1, 0}) {
            SCOPED_TRACE(std::string(link.what) + (loadSamples ? "" : ", header only"));
            const fs::path file = folder_ / ("t" + std::to_string(++n) + ".drk");
            const fs::path backup = folder_ / ("t" + std::to_string(n) + ".bak");
            WriteFile(file, GoodTest().Build());
            fs::create_symlink(link.holds, backup);
            pelmora::MessageCapture told;
            CQELGestioneDRKdragster test;
            int err = -1;
            ASSERT_EQ(test.OpenDRKFile(file.string().c_str(), loadSamples, &err, kImperial), 1) << err;
            for (const char* driver : {"B. Driver", "C. Driver"}) {
                pelmora::CopyToField(test.m_parGar.driver, sizeof test.m_parGar.driver, driver);
                test.SetModified(1);
                ASSERT_EQ(Save(test), 0);
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(&ReadFile(file)[1088 + 80])), driver);
            }
            ASSERT_EQ(told.Messages().size(), 1u);
            EXPECT_EQ(told.Messages()[0].text,
                      "The test file '" + file.string() + "' was saved without a backup copy of it as it was: '" +
                          backup.string() + "'" + link.note +
                          " holds the backup's name, and a backup is never written through a link.\nWhat to do: to "
                          "have the next save keep a backup copy, move or rename that link.");
            EXPECT_EQ(told.Messages()[0].icon, pelmora::MessageIcon::Warning);
            EXPECT_TRUE(fs::is_symlink(backup));
            EXPECT_EQ(fs::read_symlink(backup), link.holds);
            EXPECT_EQ(ReadFile(other), otherTest);
            EXPECT_FALSE(fs::exists(folder_ / "other" / "none.drk"));
        }
    }
}

// A test folder that is a link whose folder went away: the link is still
// there, so the save names the folder that is missing, where the system looks
// for it: through a linked folder and a '..' as the system steps them, not
// as the link's text reads.
TEST_F(DrkSave, ATestFolderThatIsALinkToAFolderThatIsGoneNamesThatFolder)
{
    fs::create_directories(folder_ / "deep" / "inner");
    fs::create_symlink(fs::path("deep") / "inner", folder_ / "hop");
    const struct {
        const char* what;
        fs::path holds;    // what the test folder's link holds
        fs::path missing;  // the folder the save looks in
    } cases[] = {
        {"absolute", folder_ / "elsewhere" / "Demo", folder_ / "elsewhere" / "Demo"},
        {"through a linked folder and '..'", fs::path("hop") / ".." / "gone", folder_ / "deep" / "gone"},
    };
    const fs::path demo = folder_ / "Demo";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(c.missing);
        WriteFile(c.missing / "run.drk", GoodTest().Build());
        fs::create_symlink(c.holds, demo);
        CQELGestioneDRKdragster test;
        int err = -1;
        ASSERT_EQ(test.OpenDRKFile((demo / "run.drk").string().c_str(), 1, &err, kImperial), 1) << err;
        test.m_parGar.testName[0] = 'X';
        test.SetModified(1);
        fs::rename(c.missing, folder_ / "away");
        EXPECT_EQ(Save(test), 11);
        std::string text, key, table;
        test.GetMessageText(11, text, key, table);
        EXPECT_EQ(text, "The test file '" + (demo / "run.drk").string() + "' cannot be saved: its folder '" +
                            c.missing.string() +
                            "' is gone: it was moved, renamed or deleted.\nPut the folder back in its place, then "
                            "save again.");
        EXPECT_EQ(fs::read_symlink(demo), c.holds);
        fs::remove(demo);
        fs::remove_all(folder_ / "away");
    }
}

// A test file whose links come to go on past the 40 a save follows (one more
// put in the chain after the load) is told as such: the links do not circle,
// and the message must not say both.
TEST_F(DrkSave, ATestFileBehindTooLongAChainOfLinksIsToldAsSuch)
{
    const fs::path links = folder_ / "links";
    fs::create_directories(links);
    WriteFile(folder_ / "run.drk", GoodTest().Build());
    const auto link = [&](int n) { return links / ("link" + std::to_string(n)); };
    // test.drk -> link1 -> ... -> link39 -> run.drk: 40 links.
    fs::create_symlink(folder_ / "run.drk", link(39));
    for (int n = 38; n >= 1; --n) fs::create_symlink(link(n + 1), link(n));
    fs::create_symlink(link(1), path_);
    CQELGestioneDRKdragster test;
    Open(test);
    fs::remove(link(39));
    fs::create_symlink(link(40), link(39));
    fs::create_symlink(folder_ / "run.drk", link(40));
    test.m_parGar.testName[0] = 'X';
    test.SetModified(1);
    EXPECT_EQ(Save(test), 11);
    std::string text, key, table;
    test.GetMessageText(11, text, key, table);
    EXPECT_NE(text.find("The test file '" + path_.string() +
                        "' (a link that leads on through more than 40 links) cannot be saved: its links lead on "
                        "through more than 40 links, more than a save follows."),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("circle"), std::string::npos) << text;
    EXPECT_EQ(ReadFile(folder_ / "run.drk"), GoodTest().Build());
}

// A link into a folder the user may not write, while the link's own folder
// takes files: the save fails instead of putting a file in the link's place,
// names the file the user chose, where it leads, why and what to do, and the
// file keeps the test as it was.
TEST_F(DrkSave, ALinkIntoAFolderTheUserMayNotWriteNamesItsFileAndStays)
{
    const fs::path locked = folder_ / "locked";
    fs::create_directories(locked);
    const Bytes original = GoodTest().Build();
    WriteFile(locked / "run.drk", original);
    fs::permissions(locked / "run.drk", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                            fs::perms::group_write | fs::perms::others_read |
                                            fs::perms::others_write);
    fs::permissions(folder_, fs::perms::all);
    fs::create_symlink(locked / "run.drk", path_);
    const std::string said = childprocess::SaidAsUnprivilegedUser([&] {
        CQELGestioneDRKdragster test;
        int err = -1;
        if (test.OpenDRKFile(path_.c_str(), 1, &err, kImperial) != 1) return "not opened: " + std::to_string(err);
        test.m_parGar.testName[0] = 'X';
        test.SetModified(1);
        test.SaveDRKFile(&err, -1);
        std::string text, key, table;
        test.GetMessageText(11, text, key, table);
        return std::to_string(err) + "|" + text;
    });
    EXPECT_EQ(said, "11|The test file '" + path_.string() + "' (a link to '" + (locked / "run.drk").string() +
                        "') cannot be saved: you may not write to the file or its folder.\nMake the file and its "
                        "folder writable for your user, then save again.\nThe file keeps what it held before.");
    EXPECT_EQ(fs::read_symlink(path_), locked / "run.drk");
    EXPECT_EQ(ReadFile(locked / "run.drk"), original);
}

TEST_F(DrkSave, ANameBeyondAsciiIsSavedToItsFileAndKeptInWindows1252InTheHeader)
{
    // "Süd.drk" lies on disk under its UTF-8 name; test files keep Windows-1252.
    const fs::path named = folder_ / "S\xC3\xBC" "d.drk";
    WriteFile(named, GoodTest().Build());
    CQELGestioneDRKdragster test;
    int err = -1;
    ASSERT_EQ(test.OpenDRKFile(named.string().c_str(), 1, &err, kImperial), 1) << err;
    EXPECT_EQ(test.GetFilePath(), named.string());
    test.SetModified(1);
    ASSERT_EQ(Save(test), 0);
    // The same file, and the original kept beside it under the same name.
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"S\xC3\xBC" "d.bak", "S\xC3\xBC" "d.drk"}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&ReadFile(named)[32 + 4])), "S\xFC" "d.drk");

    // The header's 39 characters are counted as the header holds them.
    const fs::path longest = folder_ / ("\xC3\x84" + std::string(34, 'x') + ".drk");
    WriteFile(longest, GoodTest().Build());
    CQELGestioneDRKdragster other;
    EXPECT_EQ(other.OpenDRKFile(longest.string().c_str(), 0, &err, kImperial), 1) << err;
}

TEST_F(DrkSave, ConversionTo600OfAnOlderTest)
{
    WriteFile(path_, GoodTest().Build());
    CQELGestioneDRKdragster test;
    Open(test);
    test.m_descProva.version = 450;
    test.m_descProva2 = DESCPROVA2{};
    test.m_descProva2.runCount = 2;
    ASSERT_EQ(Save(test, 600), 0);
    EXPECT_EQ(+test.m_descProva.version, 600);
    EXPECT_EQ(+test.m_descProva2.previousVersion, 450);
    EXPECT_EQ(fs::file_size(path_), +test.m_descProva.fileLength);
    CQELGestioneDRKdragster again;
    Open(again);
    EXPECT_EQ(+again.m_descProva2.previousVersion, 450);
}

}  // namespace

namespace {

// A test in memory with the given version, channels and laps, named test.drk.
void FillTest(CQELGestioneTestDRK& test, std::uint16_t version, int channels, int laps, const fs::path& folder)
{
    test.m_descProva.signature = 0x4452;
    test.m_descProva.version = version;
    test.m_descProva.channelCount = static_cast<std::int16_t>(channels);
    test.m_descProva.loggedCount = static_cast<std::int16_t>(channels);
    test.m_descProva.lapCount = static_cast<std::int16_t>(laps);
    pelmora::CopyToField(test.m_descProva.fileName, "test.drk");
    test.m_folder = folder.string() + "/";
    test.m_samplesRead = 1;
    test.m_descMisure.assign(static_cast<std::size_t>(channels), DESCMISURE{});
    test.m_descMisure2.assign(static_cast<std::size_t>(channels), DESCMISURE2{});
    test.m_datiGiro.assign(static_cast<std::size_t>(laps), DATIGIRO{});
    test.m_datiGiro2.assign(static_cast<std::size_t>(laps), DATIGIRO2{});
    test.m_rawSamples.assign(static_cast<std::size_t>(channels), {});
}

// A test kept beside its file, as it is written when that file holds another
// test now: the whole test, in its own version, under "<file>.unsaved" or the
// next free number after it; the file keeps what it holds, and neither the
// file's backup nor the folder's save copy is made. The kept file opens as
// the test with its change.
TEST_F(DrkSave, ATestKeptBesideItsFileIsWholeAndLeavesTheFileAsItWas)
{
    struct Case {
        const char* name;
        int version;  // the version the test is opened from
    };
    for (const Case c : {Case{"version 600", 600}, Case{"version 450", 400}}) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(folder_))
            if (entry.is_regular_file()) fs::remove(entry.path());
        WriteFile(path_, GoodTest().Build());
        if (c.version != 600) {
            CQELGestioneDRKdragster older;
            Open(older);
            ASSERT_EQ(Save(older, c.version), 0);
            fs::remove(folder_ / "test.bak");
        }
        CQELGestioneDRKdragster test;
        Open(test);
        test.m_runInfo[0].TIME_1320 = 5555;
        test.SetModified(1);
        const std::vector<std::vector<std::uint16_t>> samples = test.m_rawSamples;
        const Bytes other{'o', 't', 'h', 'e', 'r'};
        WriteFile(path_, other);
        WriteFile(folder_ / "test.drk.unsaved", {'x'});
        int err = -1;
        EXPECT_EQ(test.SaveDRKFileBeside(&err), (folder_ / "test.drk.unsaved2").string());
        EXPECT_EQ(err, 0);
        EXPECT_EQ(test.IsModified(), 0);
        EXPECT_EQ(ReadFile(path_), other);
        EXPECT_EQ(ReadFile(folder_ / "test.drk.unsaved"), Bytes{'x'});
        EXPECT_EQ(FolderNames(), (std::vector<std::string>{"test.drk", "test.drk.unsaved", "test.drk.unsaved2"}));
        // Under a test file's name, the kept file opens as the test.
        fs::rename(folder_ / "test.drk.unsaved2", folder_ / "kept.drk");
        CQELGestioneDRKdragster kept;
        int openErr = -1;
        ASSERT_EQ(kept.OpenDRKFile((folder_ / "kept.drk").string().c_str(), 1, &openErr, kImperial), 1) << openErr;
        EXPECT_EQ(+kept.m_descProva.version, c.version == 600 ? 600 : 450);
        EXPECT_EQ(kept.m_rawSamples, samples);
        if (c.version == 600) {
            const std::int32_t time1320 = kept.m_runInfo[0].TIME_1320;  // a packed record's field
            EXPECT_EQ(time1320, 5555);
        }
    }
}

// A test that cannot be kept beside its file says why, leaves nothing
// behind and stays changed: a full disk, and a test of version 500, whose
// save takes its logger image from its own file.
TEST_F(DrkSave, ATestThatCannotBeKeptBesideItsFileSaysWhyAndLeavesNothing)
{
    const Bytes other{'o', 't', 'h', 'e', 'r'};
    {
        WriteFile(path_, GoodTest().Build());
        CQELGestioneDRKdragster test;
        Open(test);
        test.SetModified(1);
        WriteFile(path_, other);
        DrkOutputFile::SetWriteFailureHook([](std::uint64_t offset, std::size_t) { return offset > 3000; });
        int err = -1;
        EXPECT_EQ(test.SaveDRKFileBeside(&err), "");
        DrkOutputFile::SetWriteFailureHook({});
        EXPECT_EQ(err, 11);
        EXPECT_EQ(test.IsModified(), 1);
        std::string text, key, table;
        test.GetMessageText(err, text, key, table);
        EXPECT_EQ(text, "The test cannot be kept in a new file beside '" + path_.string() +
                            "': there is no space left on the disk.\nFree some space on that disk, then save again.");
        EXPECT_EQ(FolderNames(), std::vector<std::string>{"test.drk"});
    }
    CQELGestioneTestDRK old;
    FillTest(old, 500, 2, 3, folder_);
    old.m_descProva2.dataOffset = 4096;
    old.SetModified(1);
    int err = -1;
    EXPECT_EQ(old.SaveDRKFileBeside(&err), "");
    EXPECT_EQ(err, 11);
    EXPECT_EQ(old.IsModified(), 1);
    std::string text, key, table;
    old.GetMessageText(err, text, key, table);
    EXPECT_EQ(text, "The test cannot be kept in a new file beside '" + path_.string() +
                        "': a test file of format version 500 keeps its logger image in the file alone, so the test "
                        "cannot be written anywhere else.");
    EXPECT_EQ(ReadFile(path_), other);
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"test.drk"});
}

TEST_F(DrkSave, Version500KeepsTheLoggerImageBehindTheNextBoundary)
{
    // The old file: its logger image lies at offset 70000.
    Bytes old(70000 + 300, 0);
    for (std::size_t i = 0; i < 300; ++i) old[70000 + i] = static_cast<std::uint8_t>(i + 1);
    WriteFile(path_, old);
    CQELGestioneTestDRK test;
    FillTest(test, 500, 2, 240, folder_);   // records end exactly at 65536
    test.m_descProva2.dataOffset = 70000;
    pelmora::CopyToField(test.m_descMisure[1].name, "second");
    ASSERT_EQ(Save(test), 0);
    const Bytes saved = ReadFile(path_);
    ASSERT_EQ(saved.size(), 131072u + 300);
    EXPECT_EQ(Get32(saved, 150), 131072u);
    EXPECT_EQ(Get32(saved, 84), saved.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&saved[2048 + 1024])), "second");
    EXPECT_TRUE(std::all_of(saved.begin() + 65536, saved.begin() + 131072, [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::equal(saved.begin() + 131072, saved.end(), old.begin() + 70000));
    EXPECT_EQ(test.GetExpectedFileSize(), static_cast<int>(saved.size()));
}

TEST_F(DrkSave, Version550PutsEachSamplePartOnItsOwnBoundary)
{
    Bytes old(65536 * 3 + 10, 0);
    for (std::size_t i = 0; i < 10; ++i) old[65536 * 3 + i] = static_cast<std::uint8_t>(0xB0 + i);
    WriteFile(path_, old);
    CQELGestioneTestDRK test;
    FillTest(test, 550, 2, 3, folder_);
    test.m_descProva2.dataOffset = 65536 * 3;
    test.m_descMisure[0].sampleCount = 40000;   // 80000 bytes: more than one 64 KB part
    test.m_descMisure[1].sampleCount = 5;
    test.m_rawSamples[0].assign(40000, 0x1111);
    test.m_rawSamples[1] = {1, 2, 3, 4, 5};
    ASSERT_EQ(Save(test), 0);
    const Bytes saved = ReadFile(path_);
    const std::size_t part1 = 65536, part2 = 65536 * 3, image = 65536 * 4;
    ASSERT_EQ(saved.size(), image + 10);
    EXPECT_EQ(Get32(saved, 150), image);
    EXPECT_EQ(Get32(saved, 84), saved.size());
    EXPECT_EQ(Get16(saved, part1), 0x1111);
    EXPECT_EQ(Get16(saved, part1 + 79998), 0x1111);
    EXPECT_EQ(Get16(saved, part1 + 80000), 0);
    EXPECT_EQ(Get16(saved, part2 + 8), 5);
    EXPECT_EQ(saved[image + 9], 0xB9);
    EXPECT_EQ(test.GetExpectedFileSize(), static_cast<int>(saved.size()));
}

}  // namespace
