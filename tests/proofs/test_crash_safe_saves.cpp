// Every file the programs rewrite survives a failure at any step of the
// rewrite: each test fails the 1st, 2nd, ... call of write, fsync, close and
// rename in turn until a save goes through untouched, and after every failed
// save finds the last good file byte for byte.
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "_common_code/gestione_drk/utiletprediction.h"
#include "_common_code/database_prove/qelgestionedbprovepelmora.h"
#include "_common_code/database_prove/savecheck.h"
#include "analysis/core/pelmorasettings.h"
#include "analysis/core/testfilecommands.h"
#include "analysis/core/testfilemessage.h"
#include "download/logger/qelgestioneini_family.h"
#include "platform/atomic_file.h"
#include "platform/notifier.h"
#include "platform/settings_writes.h"
#include "platform/profile.h"
#include "tests/_common_code/database_prove/config_program_folder.h"
#include "tests/_common_code/gestione_drk/drk_file_builder.h"
#include "tests/proofs/libc_faults.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Leftovers of a failed save (temporary files beside the target) are not
// allowed to pile up either.
std::vector<std::string> FilesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs `save` with the n-th call failing, for n = 1, 2, ... until a save makes
// no armed call fail; `check` is told whether that save reported success.
// A failed step may be one the save can do without (the backup copy, the
// folder sync after the rename): then it succeeds, and the new file must be
// whole; when it reports failure, the old file must be there byte for byte.
template <typename Save, typename Check>
int ProveEveryStep(Save save, Check check)
{
    int steps = 0;
    for (int n = 1; n < 10000; ++n) {
        faults::Arm(faults::kAll, n);
        const bool ok = save();
        faults::Disarm();
        check(ok, faults::Fired(), n);
        if (!faults::Fired()) return steps;
        ++steps;
    }
    ADD_FAILURE() << "the save never ran without a failure";
    return steps;
}

class CrashSafeSaves : public ConfiguredProgramFolder {
protected:
    // Each test is a run of its own: the failures an earlier one told are not
    // told causes here.
    void SetUp() override
    {
        ConfiguredProgramFolder::SetUp();
        pelmora::ForgetSettingsCausesTold();
    }
    pelmora::MessageCapture messages_;
};

const unsigned char kUnits[4] = {1, 1, 1, 1};

}  // namespace

TEST_F(CrashSafeSaves, TestFileIsWholeAfterEveryFailedSave)
{
    const fs::path data = folder_ / "DATA";
    fs::create_directories(data);
    const fs::path path = data / "test.drk";
    drktest::WriteFile(path, drktest::GoodTest().Build());
    CQELGestioneDRKdragster test;
    int err = 0;
    ASSERT_EQ(test.OpenDRKFile(path.string().c_str(), 1, &err, kUnits), 1) << err;
    std::string good = ReadAll(path);
    std::vector<std::string> versions{good};   // every whole state of the file so far
    // The backup the save makes first stays after a failed save, by design.
    auto filesBefore = FilesIn(data);
    filesBefore.push_back("QEL_AnalysisDrk.bak");
    std::sort(filesBefore.begin(), filesBefore.end());

    const int steps = ProveEveryStep(
        [&] { return test.SaveDRKFile(&err, 0) == 1; },
        [&](bool ok, bool fired, int n) {
            SCOPED_TRACE(n);
            if (!fired) return;
            if (ok) {
                CQELGestioneDRKdragster reread;
                int code = 0;
                EXPECT_EQ(reread.OpenDRKFile(path.string().c_str(), 1, &code, kUnits), 1) << code;
                good = ReadAll(path);
                versions.push_back(good);
            } else {
                EXPECT_TRUE(ReadAll(path) == good) << "the last good test file was damaged";
                auto files = FilesIn(data);
                // The file's own backup, made by the first save over it (a save
                // whose backup copy failed goes on without one), is always a
                // whole earlier state of the file, never a copy cut short.
                const auto own = std::find(files.begin(), files.end(), "test.bak");
                if (own != files.end()) {
                    const std::string backup = ReadAll(data / "test.bak");
                    EXPECT_TRUE(std::find(versions.begin(), versions.end(), backup) != versions.end())
                        << "a backup that is no whole state of the file";
                    files.erase(own);
                }
                // The save's backup is likewise whole or not there.
                if (std::binary_search(files.begin(), files.end(), "QEL_AnalysisDrk.bak")) {
                    const std::string backup = ReadAll(data / "QEL_AnalysisDrk.bak");
                    EXPECT_TRUE(std::find(versions.begin(), versions.end(), backup) != versions.end())
                        << "a save's backup that is no whole state of the file";
                }
                if (!std::binary_search(files.begin(), files.end(), "QEL_AnalysisDrk.bak")) {
                    files.push_back("QEL_AnalysisDrk.bak");
                    std::sort(files.begin(), files.end());
                }
                EXPECT_EQ(files, filesBefore);
            }
        });
    EXPECT_GT(steps, 2);
    CQELGestioneDRKdragster again;
    EXPECT_EQ(again.OpenDRKFile(path.string().c_str(), 1, &err, kUnits), 1) << err;
}

// A save on a disk that stays full: the user is told which file and why, the
// test file is as it was, and no empty backup copy is left beside it.
TEST_F(CrashSafeSaves, OnAFullDiskTheMessageNamesTheFileAndTheReasonAndNoEmptyBackupStays)
{
    const fs::path data = folder_ / "DATA";
    fs::create_directories(data);
    const fs::path path = data / "test.drk";
    for (const int loadSamples : {1, 0}) {  // 0: only the header is rewritten
        SCOPED_TRACE(loadSamples);
        drktest::WriteFile(path, drktest::GoodTest().Build());
        const std::string before = ReadAll(path);
        CQELGestioneDRKdragster test;
        int err = 0;
        ASSERT_EQ(test.OpenDRKFile(path.string().c_str(), loadSamples, &err, kUnits), 1) << err;

        faults::ArmFull(faults::kWrite);
        const int saved = test.SaveDRKFile(&err, -1);
        faults::Disarm();

        EXPECT_EQ(saved, 0);
        EXPECT_EQ(err, 11);
        EXPECT_TRUE(ReadAll(path) == before);
        // Neither the backup nor the file's own first copy stands there empty.
        EXPECT_EQ(FilesIn(data), std::vector<std::string>{"test.drk"});
        EXPECT_EQ(TestFileMessage(test, err, path.string(), "saved"),
                  "The test file '" + path.string() +
                      "' cannot be saved: there is no space left on the disk.\nFree some space on that disk, then "
                      "save again.\nThe file keeps what it held before.");
        fs::remove(path);
    }
}

TEST_F(CrashSafeSaves, SettingsFileIsOldOrNewAfterEveryFailedWrite)
{
    const fs::path ini = folder_ / "DragPelmoraMain.ini";
    ASSERT_TRUE(pelmora::profile::WriteString(ini, "General", "Line Width", "2"));
    ASSERT_TRUE(pelmora::profile::WriteString(ini, "General", "Time Window", "10000"));
    std::string good = ReadAll(ini);
    ProveEveryStep([&] { return pelmora::profile::WriteString(ini, "General", "Line Width", "3"); },
                   [&](bool ok, bool fired, int n) {
                       SCOPED_TRACE(n);
                       if (fired && !ok) {
                           EXPECT_TRUE(ReadAll(ini) == good);
                       }
                       if (ok) {
                           EXPECT_EQ(pelmora::profile::GetInt(ini, "General", "Line Width", 0), 3);
                           good = ReadAll(ini);
                       }
                   });
    EXPECT_EQ(pelmora::profile::GetInt(ini, "General", "Line Width", 0), 3);
    EXPECT_EQ(pelmora::profile::GetInt(ini, "General", "Time Window", 0), 10000);
}

// The disk of the program folder takes no more data (every write fails as a
// full disk does): the start says so as it says a read-only folder, and the
// preferences' OK says why the name was not kept, which the program keeps
// until it ends.
TEST_F(CrashSafeSaves, AFullDiskIsSaidAtStartAndTheTypedNameIsKeptForTheRun)
{
    CQELGestioneDBProvePelmora database;
    std::string error;
    ASSERT_EQ(database.OpenTestDB((folder_ / "DATABASE").string(), error), 1) << error;
    EXPECT_FALSE(pelmora::IsDiskFull(folder_));
    EXPECT_TRUE(CheckChangesCanBeSaved(folder_, database).reason.empty());

    faults::ArmFull(faults::kWrite);
    const tagSAVE_CHECK check = CheckChangesCanBeSaved(folder_, database);
    CPelmoraSettings settings;
    const int kept = settings.SetTeamName("Full Disk Racing");
    faults::Disarm();

    EXPECT_EQ(ChangesNotSavedMessage(check),
              "Changes cannot be saved: there is no space left on the disk of the program folder '" + folder_.string() +
                  "'.\nThe program starts, but what you change will be lost.\nWhat to do: free some space on that "
                  "disk, then start the program again.");
    EXPECT_EQ(kept, 0);
    ASSERT_EQ(messages_.Messages().size(), 1u);
    EXPECT_EQ(messages_.Messages()[0].text,
              "The settings file '" + (folder_ / "DragPelmoraMain.ini").string() +
                  "' cannot be saved: there is no space left on the disk.\nFree some space on that disk; the program "
                  "then saves these settings with its next write to the file.\nThe program keeps these settings only "
                  "until it ends.");
    std::string name;
    settings.GetTeamName(name);
    EXPECT_EQ(name, "Full Disk Racing");
    EXPECT_EQ(FilesIn(folder_), std::vector<std::string>{"DATABASE"});  // nothing written, nothing left behind
    database.CloseTestDB();
}

// A read-only program folder says nothing of its disk: the database folder
// on the same disk, which the program still writes, is checked for space.
TEST_F(CrashSafeSaves, AFullDiskUnderAReadOnlyProgramFolderIsSaidForTheDatabaseFolder)
{
    CQELGestioneDBProvePelmora database;
    std::string error;
    ASSERT_EQ(database.OpenTestDB((folder_ / "DATABASE").string(), error), 1) << error;
    const fs::perms before = fs::status(folder_).permissions();
    fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    faults::ArmFull(faults::kWrite);
    const tagSAVE_CHECK check = CheckChangesCanBeSaved(folder_, database);
    faults::Disarm();
    fs::permissions(folder_, before);
    EXPECT_EQ(ChangesNotSavedMessage(check),
              "Changes cannot be saved: the program folder '" + folder_.string() +
                  "' is read-only; there is no space left on the disk of the database folder '" +
                  (folder_ / "DATABASE").string() +
                  "'.\nThe program starts, but what you change will be lost.\nWhat to do: make the folder named above "
                  "writable for your user; free some space on that disk, then start the program again.");
    database.CloseTestDB();
}

TEST_F(CrashSafeSaves, ColourFileIsWholeAfterEveryFailedWrite)
{
    CPelmoraSettings settings;
    ASSERT_EQ(settings.WriteDefaultColorsNew(), 1);
    const fs::path file = folder_ / "COLORS" / "Dragster.aic";
    std::string good = ReadAll(file);
    ASSERT_EQ(good.size(), 40980u);
    ProveEveryStep([&] { return settings.WriteDefaultColorsNew() == 1; },
                   [&](bool ok, bool fired, int n) {
                       SCOPED_TRACE(n);
                       if (fired && !ok) {
                           EXPECT_TRUE(ReadAll(file) == good);
                       }
                       if (ok) {
                           EXPECT_EQ(ReadAll(file).size(), 40980u);
                           good = ReadAll(file);
                       }
                   });
}

// The family's colour file: each save changes the first, a middle and the
// last colour, so that a write cut off anywhere would show.
TEST_F(CrashSafeSaves, FamilyColourFileKeepsItsColoursAfterEveryFailedWrite)
{
    qeldownload::CQELGestioneINIFamily family;
    fs::create_directories(folder_ / "COLORS");
    ASSERT_TRUE(family.WriteDefaultColorsNew());
    const fs::path file = qeldownload::CQELGestioneINIFamily::DefaultColorsPath();
    std::string good = ReadAll(file);
    ASSERT_EQ(good.size(), 18596u);
    std::uint32_t colour = 0x010101;
    const int steps = ProveEveryStep(
        [&] {
            ++colour;
            family.SetColor2D(0, 0, colour);
            family.SetColor3D(2, 64, 4, colour);
            family.SetClosingValue(3, colour);
            return family.WriteDefaultColorsNew();
        },
        [&](bool ok, bool fired, int n) {
            SCOPED_TRACE(n);
            if (fired && !ok) {
                EXPECT_TRUE(ReadAll(file) == good);
            }
            if (ok) {
                EXPECT_TRUE(ReadAll(file) == std::string(reinterpret_cast<const char*>(family.ColorBlockBytes().data()),
                                                         18596));
                good = ReadAll(file);
            }
        });
    EXPECT_GT(steps, 0);
}

TEST_F(CrashSafeSaves, EtReferenceKeepsItsOldCurveAfterEveryFailedSave)
{
    CUtilETprediction engine(folder_ / "DragPelmoraMain.ini");
    std::vector<float> distance, speed;
    for (int i = 0; i <= 60; ++i) {
        distance.push_back(10.0f * static_cast<float>(i));
        speed.push_back(20.0f + 0.5f * static_cast<float>(i));
    }
    tagETP_PARAM run;
    run.distance = distance.data();
    run.speed = speed.data();
    run.count = static_cast<std::uint32_t>(distance.size());
    run.raceLength = 660;
    ASSERT_EQ(engine.SaveReferenceFromRun(run, "Track", "Run 1"), 1);
    const fs::path file = engine.GetReferencePath("Track_Run 1");
    const std::string first = ReadAll(file);
    std::string good = first;
    for (float& s : speed) s += 1.0f;
    ProveEveryStep([&] { return engine.SaveReferenceFromRun(run, "Track", "Run 1") == 1; },
                   [&](bool ok, bool fired, int n) {
                       SCOPED_TRACE(n);
                       if (fired && !ok) {
                           EXPECT_TRUE(ReadAll(file) == good);
                       }
                       if (ok) good = ReadAll(file);
                   });
    EXPECT_FALSE(ReadAll(file) == first);
}

TEST_F(CrashSafeSaves, FileCopyIsOldOrWholeAfterEveryFailedCopy)
{
    const fs::path source = folder_ / "source.imd";
    const fs::path target = folder_ / "copy.imd";
    std::string bytes(300000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    std::ofstream(source, std::ios::binary) << bytes;
    std::ofstream(target, std::ios::binary) << "old copy";
    std::string good = ReadAll(target);
    const auto filesBefore = FilesIn(folder_);
    ProveEveryStep([&] { return pelmora::CopyFileAtomically(source, target); },
                   [&](bool ok, bool fired, int n) {
                       SCOPED_TRACE(n);
                       if (fired && !ok) {
                           EXPECT_TRUE(ReadAll(target) == good);
                           EXPECT_EQ(FilesIn(folder_), filesBefore);
                       }
                       if (ok) {
                           EXPECT_TRUE(ReadAll(target) == bytes);
                           good = ReadAll(target);
                       }
                   });
    EXPECT_TRUE(ReadAll(target) == bytes);
}

// An export over a file, failing at every step of the copy: the chosen file is
// the old one or the whole test, never a piece of it, and nothing is left
// beside it. On a disk that stays full the one box names the file, the reason
// and what to do, over a file and under a new name alike.
TEST_F(CrashSafeSaves, ExportedFileIsOldOrWholeAfterEveryFailedExport)
{
    class ExportTo : public ITestFileUi {
    public:
        explicit ExportTo(fs::path target) : target_(std::move(target)) {}
        std::vector<std::string> ChooseImportFiles(const std::string&) override { return {}; }
        std::optional<std::string> ChooseExportPath(const std::string&) override { return target_.string(); }
        bool RunProperties(const PARGAR&, const PARGAR2&, const TestValueCodes*, TestPropertiesResult&) override
        {
            return false;
        }

    private:
        fs::path target_;
    };
    CQELGestioneDBProvePelmora database;
    std::string error;
    ASSERT_EQ(database.OpenTestDB((folder_ / "DATABASE").string(), error), 1) << error;
    const fs::path data = folder_ / "DATA";
    fs::create_directories(data);
    drktest::WriteFile(data / "meet.drk", drktest::GoodTest().Build());
    database.ExecuteSQL("INSERT INTO TAB_PROVE (CODICE_PROVA, NOME_PROVA, NOME_FILE, PATH_FILE) VALUES (1, "
                        "'Spring meet', 'meet.drk', '" + data.string() + "/')");
    const std::string exported = ReadAll(data / "meet.drk");
    const fs::path out = folder_ / "out";
    fs::create_directories(out);
    const fs::path target = out / "small.drk";
    const std::string old(4096 * 3, 's');
    std::ofstream(target, std::ios::binary) << old;
    ExportTo ui(target);
    CTestFileCommands commands(database, ui, nullptr);

    std::string good = old;
    ProveEveryStep([&] { return commands.Export(1); },
                   [&](bool ok, bool fired, int n) {
                       SCOPED_TRACE(n);
                       if (fired && !ok) {
                           EXPECT_TRUE(ReadAll(target) == good) << "the file that was there was damaged";
                           EXPECT_EQ(FilesIn(out), std::vector<std::string>{"small.drk"});
                       }
                       if (ok) {
                           EXPECT_TRUE(ReadAll(target) == exported);
                           good = exported;
                       }
                   });
    EXPECT_TRUE(ReadAll(target) == exported);

    for (const bool there : {true, false}) {
        SCOPED_TRACE(there ? "over a file" : "new name");
        fs::remove(target);
        if (there)
            std::ofstream(target, std::ios::binary) << old;
        pelmora::MessageCapture messages;
        faults::ArmFull(faults::kWrite);
        const bool done = commands.Export(1);
        faults::Disarm();
        EXPECT_FALSE(done);
        ASSERT_EQ(messages.Messages().size(), 1u);
        EXPECT_EQ(messages.Messages()[0].text,
                  "The test file '" + target.string() +
                      "' cannot be saved: there is no space left on the disk.\nFree some space on that disk, then "
                      "export it again.\n" + (there ? "The file keeps what it held before." : "No file was made."));
        EXPECT_EQ(FilesIn(out), there ? std::vector<std::string>{"small.drk"} : std::vector<std::string>{});
        if (there) {
            EXPECT_TRUE(ReadAll(target) == old);
        }
    }
    database.CloseTestDB();
}
