// What a killed writer leaves beside its target is cleared at the next start:
// only our own hidden temporaries, and only those no writer still holds.
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "_common_code/database_prove/filehandoverlist.h"
#include "_common_code/database_prove/qelgestionedbprovepelmora.h"
#include "_common_code/database_recsetbase/rsnewrecset.h"
#include "_common_code/database_recsetbase/sqlitedatabase.h"
#include "_common_code/gestione_drk/downloadedtests.h"
#include "_common_code/gestione_drk/qelgestionefiledrk.h"
#include "platform/atomic_file.h"
#include "platform/notifier.h"
#include "platform/profile.h"
#include "platform/program_folder.h"
#include "platform/text_codec.h"
#include "tests/_common_code/database_prove/config_program_folder.h"
#include "tests/_common_code/database_prove/recorded_runs.h"
#include "tests/_common_code/database_prove/refusing_database.h"
#include "tests/_common_code/gestione_drk/drk_file_builder.h"
#include "tests/_common_code/gestione_drk/drk_old_file_builder.h"
#include "tests/support/foreign_folders.h"

namespace fs = std::filesystem;

namespace {

class StaleTemporaries : public ConfiguredProgramFolder {};

// The good test under another test name: what a later save of it writes.
drktest::Bytes GoodTestNamed(const char* testName)
{
    drktest::Test600 test = drktest::GoodTest();
    test.testName = testName;
    return test.Build();
}

std::set<std::string> Names(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

TEST_F(StaleTemporaries, OnlyOurUnheldTemporariesGo)
{
    const fs::path data = folder_ / "DATA";
    fs::create_directories(data);
    const char* kept[] = {"run.drk", ".bashrc.backup", ".run.drk.ab12", ".notes.txt.Ab12Cd", ".drk.Ab12Cd",
                          "run.drk.Ab12Cd"};
    const char* stale[] = {".run.drk.Ab12Cd", ".run 2.IMD.x9Y8z7", ".FileToOpen.kjs.QwErTy"};
    for (const char* name : kept) std::ofstream(data / name) << "x";
    for (const char* name : stale) std::ofstream(data / name) << "half";
    // A writer at work: its temporary is held until it is renamed into place.
    pelmora::AtomicFile writing;
    ASSERT_TRUE(writing.Create(data / "live.drk"));
    ASSERT_TRUE(writing.Write("abc", 3));
    const std::set<std::string> before = Names(data);

    EXPECT_EQ(pelmora::RemoveStaleTemporaries(data.string()), 3);
    std::set<std::string> expected = before;
    for (const char* name : stale) expected.erase(name);
    EXPECT_EQ(Names(data), expected);
    ASSERT_TRUE(writing.Commit());
    EXPECT_TRUE(fs::exists(data / "live.drk"));
}

// A save killed in a folder the user chose, and a settings write killed,
// leave their temporaries there: the next start clears those folders too.
TEST_F(StaleTemporaries, AlsoInTheLastSaveFolderAndTheSettingsFolder)
{
    const fs::path settings = folder_ / "settings";
    const fs::path chosen = folder_ / "chosen place";
    const fs::path other = folder_ / "other";
    for (const fs::path& f : {settings, chosen, other}) fs::create_directories(f);
    pelmora::SetUserConfigFolderOverride(settings);
    ASSERT_TRUE(pelmora::profile::WriteString(settings / pelmora::kDownloadSettingsName, pelmora::kLastSaveSection,
                                              pelmora::kLastSaveKey, (chosen / "Final 3.drk").string()));
    EXPECT_EQ(pelmora::LastSaveFolder(), chosen.string());
    std::ofstream(settings / ".QEL_scaricocentraline.ini.aB3dE5") << "half";
    std::ofstream(settings / "DragPelmoraGeneral.ini") << "x";
    std::ofstream(chosen / ".Final 3.drk.Zz9Yy8") << "half";
    std::ofstream(chosen / ".Final 3.imd.Qq1Ww2") << "half";
    std::ofstream(chosen / ".profile.sh.Zz9Yy8") << "mine";
    std::ofstream(other / ".old.drk.Zz9Yy8") << "not ours to look at";

    pelmora::FinishInterruptedSaves(nullptr);
    pelmora::SetUserConfigFolderOverride({});

    EXPECT_EQ(Names(settings), (std::set<std::string>{pelmora::kDownloadSettingsName, "DragPelmoraGeneral.ini"}));
    EXPECT_EQ(Names(chosen), (std::set<std::string>{".profile.sh.Zz9Yy8"}));
    EXPECT_EQ(Names(other), (std::set<std::string>{".old.drk.Zz9Yy8"}));
}

// A name that fills its test's field may have been cut by it: registering
// the test finds the value whose start it is, and adds no cut copy of it; a
// shorter name that the table lacks is added as before.
TEST_F(StaleTemporaries, ANameCutByItsFieldIsTheValueItBegins)
{
    CQELGestioneDBProvePelmora db;
    std::string error;
    ASSERT_EQ(db.OpenTestDB((folder_ / "DATABASE").string(), error), 1) << error;
    CRSDbNameTable& table = *db.m_pRsCampionati;
    NameTableRow whole;
    whole.name = "Championnat Fran\xE7" "ais de Dragster 2026 S\xE9rie A";
    ASSERT_EQ(table.Add(whole), kRsDone);
    NameTableRow found;
    found.name = whole.name;
    ASSERT_EQ(table.Find(&found, CRSDbNameTable::kFindByName), kRsDone);
    NameTableList before;
    ASSERT_EQ(table.ListAll(&before), kRsDone);
    for (const std::size_t cut : {40u, 39u}) {
        std::string failure;
        EXPECT_EQ(pelmora::CodeOfName(table, whole.name.substr(0, cut), failure), found.code) << cut;
        EXPECT_EQ(failure, "");
    }
    NameTableList after;
    ASSERT_EQ(table.ListAll(&after), kRsDone);
    EXPECT_EQ(after.size(), before.size());
    std::string failure;
    EXPECT_NE(pelmora::CodeOfName(table, "Championnat", failure), found.code);
    db.CloseTestDB();
}

// A name read from a test file that stands for several values is given none
// of them on a guess: a championship cut by its field that begins two stored
// ones (the field cut as either program wrote it), or a track the table holds
// in two letter cases. The test gets "None" and the reason names the values;
// nothing is added. A name that stands for one value gets its code.
TEST_F(StaleTemporaries, ANameThatStandsForSeveralValuesIsGivenNoneOfThem)
{
    CQELGestioneDBProvePelmora db;
    std::string error;
    ASSERT_EQ(db.OpenTestDB((folder_ / "DATABASE").string(), error), 1) << error;
    const std::string serie = "Championnat Fran\xE7" "ais de Dragster 2026 S\xE9rie ";
    std::int32_t codes[4] = {};  // of the values in their order below
    const std::pair<CRSDbNameTable*, std::string> values[] = {{db.m_pRsCampionati.get(), serie + "A"},
                                                              {db.m_pRsCampionati.get(), serie + "B"},
                                                              {db.m_pRsPiste.get(), "Valley strip"},
                                                              {db.m_pRsPiste.get(), "Valley Strip"}};
    for (int i = 0; i < 4; ++i) {
        NameTableRow row;
        row.name = values[i].second;
        ASSERT_EQ(values[i].first->Add(row), kRsDone);
        NameTableList list;
        ASSERT_EQ(values[i].first->ListAll(&list), kRsDone);
        codes[i] = list.back().first;
    }
    const std::string seriePrefix = pelmora::Cp1252ToUtf8(serie);
    const std::string cutText = "The test file names the championship '" + pelmora::Cp1252ToUtf8(serie.substr(0, 39)) +
                                "', cut short by its field; it begins several championships of the test database:\n'" +
                                seriePrefix + "A'\n'" + seriePrefix + "B'\nThe test has \"None\" for its championship "
                                "until you choose it in the test's Properties.";
    const struct {
        CRSDbNameTable* table;
        std::string name;
        std::int32_t code;
        std::string failure;
    } cases[] = {
        {db.m_pRsCampionati.get(), serie.substr(0, 39), pelmora::kNoneCode, cutText},
        {db.m_pRsCampionati.get(), serie.substr(0, 40), pelmora::kNoneCode, cutText},
        {db.m_pRsPiste.get(), "Valley Strip", codes[3], ""},
        {db.m_pRsPiste.get(), "Valley strip", codes[2], ""},
        {db.m_pRsPiste.get(), "VALLEY STRIP", pelmora::kNoneCode,
         "The test file names the track 'VALLEY STRIP', which the test database holds in several letter cases:\n"
         "'Valley strip'\n'Valley Strip'\nThe test has \"None\" for its track until you choose it in the test's "
         "Properties."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NameTableList before;
        ASSERT_EQ(c.table->ListAll(&before), kRsDone);
        std::string failure;
        EXPECT_EQ(pelmora::CodeOfName(*c.table, c.name, failure), c.code);
        EXPECT_EQ(failure, c.failure);
        NameTableList after;
        ASSERT_EQ(c.table->ListAll(&after), kRsDone);
        EXPECT_EQ(after, before);
    }
    db.CloseTestDB();
}

// A save killed after its new test file was whole, before that file took the
// test file's place, leaves the newest test there may be: it is kept beside
// the test file under a name of its own, never thrown away, and the test file
// is not replaced. What holds nothing new goes: a copy cut short, one with
// the test file's own bytes, and the save's backup copy of a test file that
// still holds those bytes.
TEST_F(StaleTemporaries, AWholeNewTestIsKeptBesideItsTestFileAndWhatHoldsNothingNewGoes)
{
    const fs::path demo = folder_ / "DATA" / "Demo";
    const fs::path other = folder_ / "DATA" / "Other";
    fs::create_directories(demo);
    fs::create_directories(other);
    const drktest::Bytes old = drktest::GoodTest().Build();
    const drktest::Bytes saved = GoodTestNamed("Evening session");
    const drktest::Bytes savedAgain = GoodTestNamed("Night session");
    for (const char* name : {"run.drk", "same.drk", "cut.drk"}) drktest::WriteFile(demo / name, old);
    drktest::WriteFile(demo / ".run.drk.nYzZhT", saved);
    drktest::WriteFile(demo / ".run.drk.aB3dE5", savedAgain);
    drktest::WriteFile(demo / ".same.drk.Qw12Er", old);
    drktest::WriteFile(demo / ".cut.drk.Ab12Cd", drktest::Bytes(saved.begin(), saved.end() - 1));
    drktest::WriteFile(demo / ".QEL_AnalysisDrk.bak.Rt56Yu", drktest::Bytes(old.begin(), old.begin() + 100));
    drktest::WriteFile(demo / "QEL_AnalysisDrk.bak", old);
    drktest::WriteFile(other / "QEL_AnalysisDrk.bak", saved);
    drktest::WriteFile(other / "run.drk", old);

    std::vector<pelmora::KeptSave> kept;
    EXPECT_EQ(pelmora::RemoveStaleTemporaries(demo.string(), &kept), 3);
    EXPECT_TRUE(pelmora::RemoveSpentSaveBackup(demo.string()));
    EXPECT_FALSE(pelmora::RemoveSpentSaveBackup(other.string()));

    EXPECT_EQ(Names(demo), (std::set<std::string>{"run.drk", "same.drk", "cut.drk", "run.drk.unsaved",
                                                   "run.drk.unsaved2"}));
    EXPECT_EQ(drktest::ReadFile(demo / "run.drk"), old);
    const std::set<drktest::Bytes> keptBytes{drktest::ReadFile(demo / "run.drk.unsaved"),
                                             drktest::ReadFile(demo / "run.drk.unsaved2")};
    EXPECT_EQ(keptBytes, (std::set<drktest::Bytes>{saved, savedAgain}));
    ASSERT_EQ(kept.size(), 2u);
    std::set<std::string> keptAs;
    for (const pelmora::KeptSave& k : kept) {
        EXPECT_EQ(k.testFile, (demo / "run.drk").string());
        keptAs.insert(k.keptAs);
    }
    EXPECT_EQ(keptAs, (std::set<std::string>{(demo / "run.drk.unsaved").string(),
                                             (demo / "run.drk.unsaved2").string()}));
    EXPECT_EQ(Names(other), (std::set<std::string>{"QEL_AnalysisDrk.bak", "run.drk"}));
    // The next start finds nothing more to keep or to remove.
    kept.clear();
    EXPECT_EQ(pelmora::RemoveStaleTemporaries(demo.string(), &kept), 0);
    EXPECT_TRUE(kept.empty());
}

// A save killed while its whole new test was still hidden, before any test
// file had its name (a download saving a new test): the new test is put in
// the test file's place, never thrown away, and the start says so in the one
// box that also names the new tests kept beside their test files. A copy cut
// short there still goes.
TEST_F(StaleTemporaries, AWholeNewTestBesideNoTestFileTakesItsPlace)
{
    const fs::path data = folder_ / "DATA";
    fs::create_directories(data);
    const drktest::Bytes fresh = GoodTestNamed("Fresh download");
    const drktest::Bytes old = drktest::GoodTest().Build();
    drktest::WriteFile(data / ".fresh.drk.Zx98Cv", fresh);
    drktest::WriteFile(data / ".short.drk.Ab12Cd", drktest::Bytes(fresh.begin(), fresh.end() - 1));
    drktest::WriteFile(data / "run.drk", old);
    drktest::WriteFile(data / ".run.drk.nYzZhT", fresh);

    pelmora::MessageCapture told;
    pelmora::FinishInterruptedSaves(nullptr);

    EXPECT_EQ(Names(data), (std::set<std::string>{"fresh.drk", "run.drk", "run.drk.unsaved"}));
    EXPECT_EQ(drktest::ReadFile(data / "fresh.drk"), fresh);
    EXPECT_EQ(drktest::ReadFile(data / "run.drk"), old);
    ASSERT_EQ(told.Messages().size(), 1u);
    const std::string& text = told.Messages()[0].text;
    EXPECT_NE(text.find("\n'" + (data / "fresh.drk").string() + "'\n"), std::string::npos) << text;
    EXPECT_NE(text.find("'" + (data / "run.drk").string() + "': the new test is '" + (data / "run.drk.unsaved").string() +
                        "'.\nTo use a new test"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("short"), std::string::npos) << text;
    // The next start finds nothing more.
    pelmora::FinishInterruptedSaves(nullptr);
    EXPECT_EQ(told.Messages().size(), 1u);
}

// Two unloads of a test killed before their new file took the test file's
// place, each start keeping the new test beside it and naming it; then an
// unload that completes. The next start removes each kept test that the
// test file now holds byte for byte, as it removes the save's backup copy,
// and names none of them. A kept test with other bytes, one whose test file
// is gone, a link and a name of another form stay.
TEST_F(StaleTemporaries, AKeptTestThatItsTestFileNowHoldsGoesUnnamed)
{
    const fs::path data = folder_ / "DATA";
    fs::create_directories(data);
    const drktest::Bytes old = drktest::GoodTest().Build();
    const drktest::Bytes saved = GoodTestNamed("Evening session");
    drktest::WriteFile(data / "run.drk", old);
    for (const char* temporary : {".run.drk.nYzZhT", ".run.drk.aB3dE5"}) {
        SCOPED_TRACE(temporary);
        drktest::WriteFile(data / temporary, saved);
        pelmora::MessageCapture told;
        pelmora::FinishInterruptedSaves(nullptr);
        ASSERT_EQ(told.Messages().size(), 1u);
    }
    ASSERT_EQ(Names(data), (std::set<std::string>{"run.drk", "run.drk.unsaved", "run.drk.unsaved2"}));
    drktest::WriteFile(data / "run.drk", saved);
    drktest::WriteFile(data / CQELGestioneTestDRK::kSaveBackupName, saved);
    drktest::WriteFile(data / "run.drk.unsaved3", old);
    drktest::WriteFile(data / "gone.drk.unsaved", saved);
    drktest::WriteFile(data / "run.drk.unsaved.old", saved);
    fs::create_symlink("run.drk", data / "run.drk.unsaved4");

    pelmora::MessageCapture told;
    pelmora::FinishInterruptedSaves(nullptr);

    EXPECT_TRUE(told.Messages().empty()) << told.Messages().front().text;
    EXPECT_EQ(Names(data), (std::set<std::string>{"run.drk", "run.drk.unsaved3", "gone.drk.unsaved",
                                                   "run.drk.unsaved.old", "run.drk.unsaved4"}));
    EXPECT_EQ(drktest::ReadFile(data / "run.drk"), saved);
    EXPECT_EQ(drktest::ReadFile(data / "run.drk.unsaved3"), old);
}

TEST(LastSaveFolder, OnlyAnAbsoluteStoredPathGivesAFolder)
{
    const fs::path settings = fs::temp_directory_path() / ("pelmora_lastsave_" + std::to_string(::getpid()));
    fs::create_directories(settings);
    pelmora::SetUserConfigFolderOverride(settings);
    const fs::path ini = settings / pelmora::kDownloadSettingsName;
    EXPECT_EQ(pelmora::LastSaveFolder(), "");  // no settings file
    const std::pair<std::string, std::string> cases[] = {
        {"/srv/races/run.drk", "/srv/races"}, {"races/run.drk", ""}, {"run.drk", ""}, {"", ""}};
    for (const auto& [stored, folder] : cases) {
        ASSERT_TRUE(pelmora::profile::WriteString(ini, pelmora::kLastSaveSection, pelmora::kLastSaveKey, stored));
        EXPECT_EQ(pelmora::LastSaveFolder(), folder) << stored;
    }
    pelmora::SetUserConfigFolderOverride({});
    fs::remove_all(settings);
}

// A save cut off before its test file was whole leaves its record; the next
// start removes the image copy that save made, and nothing else the record
// may name once it has been damaged or written by hand.
class PendingSaveRecord : public ConfiguredProgramFolder {
protected:
    void WriteRecord(const std::string& folder, const std::string& image, const std::string& name = "cut.drk")
    {
        const fs::path record = pelmora::CPendingSave::RecordPath();
        ASSERT_TRUE(pelmora::profile::WriteString(record, "GENERAL", "PATH", folder));
        ASSERT_TRUE(pelmora::profile::WriteString(record, "GENERAL", "NAME", name));
        ASSERT_TRUE(pelmora::profile::WriteString(record, "GENERAL", "IMAGE", image));
        ASSERT_TRUE(pelmora::profile::WriteString(record, "GENERAL", "ROW_DONE", "0"));
    }
};

TEST_F(PendingSaveRecord, RemovesOnlyTheImageCopyBesideTheTest)
{
    const fs::path saves = folder_ / "DATA" / "Demo";
    const fs::path elsewhere = folder_ / "elsewhere";
    fs::create_directories(saves);
    fs::create_directories(elsewhere);
    const std::string savesSlash = saves.string() + "/";
    struct Case {
        std::string folder;  // PATH of the record
        std::string image;   // IMAGE of the record
        fs::path file;       // the file that name reaches
        bool removed;
        std::string name = "cut.drk";  // NAME of the record: the test that was being saved
    };
    const Case cases[] = {
        {savesSlash, "cut.imd", saves / "cut.imd", true},
        {savesSlash, "../keep.me", folder_ / "DATA" / "keep.me", false},
        {savesSlash, "../../elsewhere/old.imd", elsewhere / "old.imd", false},
        {savesSlash, (elsewhere / "abs.imd").string(), elsewhere / "abs.imd", false},
        {savesSlash, "notes.txt", saves / "notes.txt", false},
        {savesSlash, "cut.imd.bak", saves / "cut.imd.bak", false},
        {savesSlash, ".imd", saves / ".imd", false},
        {elsewhere.string() + "/", "thesis.odt", elsewhere / "thesis.odt", false},
        // Only the image named after the test, and only for a bare test name.
        {savesSlash, "other.imd", saves / "other.imd", false},
        {savesSlash, "nothere.imd", saves / "nothere.imd", false, "../x/nothere.drk"},
        {savesSlash, "nothere.imd", saves / "nothere.imd", false, "sub/nothere.drk"},
        {savesSlash, "cut.imd", saves / "cut.imd", false, "cut.txt"},
        {savesSlash, "run 2.imd", saves / "run 2.imd", true, "run 2.drk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder + " | " + c.name + " | " + c.image);
        const bool existed = fs::exists(c.file);
        if (!existed) std::ofstream(c.file) << "user data";
        WriteRecord(c.folder, c.image, c.name);
        EXPECT_EQ(pelmora::FinishPendingSave(nullptr), 0);
        EXPECT_EQ(fs::exists(c.file), !c.removed);
        EXPECT_FALSE(fs::exists(pelmora::CPendingSave::RecordPath()));
        if (!existed) fs::remove(c.file);
    }
}

// Saves whose rows the test database has not taken stay recorded side by
// side, the next save beside them; a start hands each over once, however
// often it comes, and clears away a save that was cut off before its test
// file was whole.
TEST_F(PendingSaveRecord, SavesAwaitingTheirRowsStayTogetherAndAreHandedOverOnce)
{
    const fs::path saves = folder_ / "DATA" / "Event";
    fs::create_directories(saves);
    const std::string folder = saves.string() + "/";
    // A save whose row the database refused: its test file is whole, its
    // hand-over entry written, and its record stays.
    const auto refusedSave = [&](const std::string& test) {
        pelmora::CPendingSave save;
        ASSERT_TRUE(save.Begin(folder, test + ".drk", test + ".imd")) << test;
        std::ofstream(saves / (test + ".imd")) << "image";
        std::ofstream(saves / (test + ".drk")) << "test";
        CFileHandOverList().AddToOpenList(folder, test + ".drk");
        ASSERT_TRUE(save.MarkHandedOver());
    };
    refusedSave("first");
    refusedSave("second");
    {
        // Killed while converting: the image copy is made, no test file.
        pelmora::CPendingSave cut;
        ASSERT_TRUE(cut.Begin(folder, "cut.drk", "cut.imd"));
        std::ofstream(saves / "cut.imd") << "image";
    }
    EXPECT_EQ(pelmora::CPendingSave::AwaitingRows(),
              (std::vector<std::string>{folder + "first.drk", folder + "second.drk"}));
    CFileHandOverList list;
    EXPECT_EQ(list.GetOpenCount(), 2);
    list.DeleteOpenList();  // the analysis program opened both

    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        EXPECT_EQ(pelmora::FinishPendingSave(nullptr), 0);
        EXPECT_EQ(CFileHandOverList().GetOpenCount(), 0);
        EXPECT_EQ(pelmora::CPendingSave::AwaitingRows(),
                  (std::vector<std::string>{folder + "first.drk", folder + "second.drk"}));
        EXPECT_FALSE(fs::exists(saves / "cut.imd"));
        EXPECT_TRUE(fs::exists(saves / "first.imd"));
    }

    // A save that ends whole leaves only its own entry behind it.
    pelmora::CPendingSave third;
    ASSERT_TRUE(third.Begin(folder, "third.drk", "third.imd"));
    third.Finish();
    EXPECT_EQ(pelmora::CPendingSave::AwaitingRows(),
              (std::vector<std::string>{folder + "first.drk", folder + "second.drk"}));
}

// A save whose folder holds a line break and whose test's name begins with a
// blank is recorded as it is: the record gains no key of its own, and the
// save awaiting its row names that very test.
TEST_F(PendingSaveRecord, AFolderWithALineBreakAndANameWithABlankAreRecordedAsTheyAre)
{
    const fs::path saves = folder_ / "DATA" / "Heat\nROW_DONE=1";
    fs::create_directories(saves);
    const std::string folder = saves.string() + "/";
    pelmora::CPendingSave save;
    ASSERT_TRUE(save.Begin(folder, " run.drk", " run.imd"));
    std::ofstream(saves / " run.drk") << "test";
    ASSERT_TRUE(save.MarkHandedOver());
    EXPECT_EQ(pelmora::profile::GetKeys(pelmora::CPendingSave::RecordPath(), "GENERAL"),
              (std::vector<std::string>{"PATH", "NAME", "IMAGE", "ROW_DONE", "HANDED"}));
    EXPECT_EQ(pelmora::CPendingSave::AwaitingRows(), std::vector<std::string>{folder + " run.drk"});
}

// Saves into folders of any letters ("Сезон", "İzmir", "Wyścigi", a byte
// that is no UTF-8) are recorded as they lie on disk, beside a save an earlier
// version recorded in Windows-1252, which reads as it did.
TEST_F(PendingSaveRecord, SavesIntoFoldersOfAnyLettersAreRecordedWhole)
{
    const fs::path earlier = folder_ / "DATA" / "\xC3\x89t\xC3\xA9";
    fs::create_directories(earlier);
    std::ofstream(earlier / "old.drk") << "test";
    WriteRecord(pelmora::Utf8ToCp1252(earlier.string()) + "/", "old.imd", "old.drk");
    std::vector<std::string> awaiting = {(earlier / "old.drk").string()};
    for (const auto& foreign : pelmora::testing::ForeignFolders()) {
        SCOPED_TRACE(foreign.what);
        const fs::path saves = folder_ / "DATA" / foreign.name;
        fs::create_directories(saves);
        pelmora::CPendingSave save;
        ASSERT_TRUE(save.Begin(saves.string() + "/", "heat.drk", "heat.imd"));
        std::ofstream(saves / "heat.drk") << "test";
        ASSERT_TRUE(save.MarkHandedOver());
        awaiting.push_back((saves / "heat.drk").string());
    }
    EXPECT_EQ(pelmora::CPendingSave::AwaitingRows(), awaiting);
}

// A record of one save as earlier versions wrote it, whose test awaits its
// row: read as one save, handed over at the first start only.
TEST_F(PendingSaveRecord, AOneSaveRecordWithoutHandOverMarkIsHandedOverOnce)
{
    const fs::path saves = folder_ / "DATA";
    fs::create_directories(saves);
    std::ofstream(saves / "cut.drk") << "test";
    WriteRecord(saves.string() + "/", "cut.imd");
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(start);
        EXPECT_EQ(pelmora::FinishPendingSave(nullptr), 0);
        CFileHandOverList list;
        EXPECT_EQ(list.GetOpenCount(), start == 1 ? 1 : 0);
        list.DeleteOpenList();
        EXPECT_EQ(pelmora::CPendingSave::AwaitingRows(), std::vector<std::string>{(saves / "cut.drk").string()});
    }
}

// A save whose hand-over entry no list takes (links round in a circle
// under the list's name) stays in the record, and each start says that the
// test is saved and registered but will not open by itself, why and what to
// do; the start after the list is mended hands it over and drops the save.
TEST_F(PendingSaveRecord, ASaveNoHandOverListTakesStaysAndIsToldUntilAListTakesIt)
{
    const fs::path saves = folder_ / "DATA";
    fs::create_directories(saves);
    std::ofstream(saves / "cut.drk") << "test";
    WriteRecord(saves.string() + "/", "cut.imd");
    const fs::path record = pelmora::CPendingSave::RecordPath();
    ASSERT_TRUE(pelmora::profile::WriteString(record, "GENERAL", "ROW_DONE", "1"));
    const fs::path list = folder_ / CFileHandOverList::kOpenListName;
    fs::create_symlink("round.kjs", list);
    fs::create_symlink(CFileHandOverList::kOpenListName, folder_ / "round.kjs");
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        pelmora::MessageCapture told;
        EXPECT_EQ(pelmora::FinishPendingSave(nullptr), 0);
        ASSERT_EQ(told.Messages().size(), 1u);
        EXPECT_EQ(told.Messages()[0].text,
                  "The test '" + (saves / "cut.drk").string() + "' is saved and registered in the test database, "
                  "but it will not open in DragPelmora by itself.\nThe list of tests to open, '" + list.string() +
                  "' (a link that leads round in a circle of links), cannot be written: its links lead round in a "
                  "circle, to no file.\nWhat to do: point the link at a file (or delete the link); the next start of "
                  "QelDownload or DragPelmora then hands it over. Until then, load it from DragPelmora's run manager, "
                  "where \"Show all\" lists it.");
        EXPECT_EQ(pelmora::profile::GetString(record, "GENERAL", "HANDED", ""), "0");
    }
    fs::remove(folder_ / "round.kjs");
    pelmora::MessageCapture told;
    EXPECT_EQ(pelmora::FinishPendingSave(nullptr), 1);
    EXPECT_TRUE(told.Messages().empty());
    EXPECT_FALSE(fs::exists(record));
    std::string entry;
    CFileHandOverList reader;
    ASSERT_EQ(reader.GetOpenCount(), 1);
    reader.GetOpenEntry(1, entry);
    EXPECT_EQ(entry, (saves / "cut.drk").string());
    EXPECT_EQ(fs::read_symlink(list), "round.kjs");
}

// The saves a record holds, one a line: folder, name, image; each awaiting
// its row, not handed over. Keys as the download program writes them; count
// is written as SAVES when given.
void WriteSaves(const std::vector<std::vector<std::string>>& saves, const char* count = nullptr)
{
    const fs::path record = pelmora::CPendingSave::RecordPath();
    if (count) {
        ASSERT_TRUE(pelmora::profile::WriteString(record, "GENERAL", "SAVES", count));
    }
    int n = 0;
    for (const std::vector<std::string>& save : saves) {
        ++n;
        const auto key = [&](const char* word) {
            return n == 1 ? std::string(word) : CFileHandOverList::EntryKey(word, n);
        };
        ASSERT_TRUE(pelmora::profile::WriteString(record, "GENERAL", key("PATH"), save.at(0)));
        ASSERT_TRUE(pelmora::profile::WriteString(record, "GENERAL", key("NAME"), save.at(1)));
        ASSERT_TRUE(pelmora::profile::WriteString(record, "GENERAL", key("IMAGE"), save.at(2)));
        ASSERT_TRUE(pelmora::profile::WriteString(record, "GENERAL", key("ROW_DONE"), "0"));
        ASSERT_TRUE(pelmora::profile::WriteString(record, "GENERAL", key("HANDED"), "0"));
    }
}

// The entries of the open list, "folder|name" each.
std::vector<std::string> OpenListEntries()
{
    std::vector<std::string> entries;
    CFileHandOverList list;
    const int count = list.GetOpenCount();
    pelmora::profile::ProfileFile file(pelmora::ProgramFolder() / (std::string(CFileHandOverList::kOpenListName) + ".reading"));
    file.Load();
    for (int n = 1; n <= count; ++n)
        entries.push_back(file.GetString("GENERAL", CFileHandOverList::EntryKey("PATH", n), "") + "|" +
                          file.GetString("GENERAL", CFileHandOverList::EntryKey("NAME", n), ""));
    list.DeleteOpenList();
    return entries;
}

// The download program writes the folder of a save in full. A folder written
// otherwise, relative, lies in DATA as a hand-over entry's does, whatever the
// program's current folder: its '..' steps and links are taken as the system
// takes them, a save inside DATA is finished there, and one that leads out of
// DATA is refused and told, with nothing registered, handed over or removed
// for it.
TEST_F(PendingSaveRecord, ARelativeFolderLiesInDataAndOneLeadingOutIsRefusedAndTold)
{
    const fs::path data = folder_ / "DATA";
    const fs::path outside = folder_ / "outside";
    fs::create_directories(data / "Event");
    fs::create_directories(outside);
    const drktest::Bytes test = drktest::GoodTest().Build();
    drktest::WriteFile(outside / "away.drk", test);
    drktest::WriteFile(data / "Event" / "in.drk", test);
    std::ofstream(outside / "cut.imd") << "the user's image";
    std::ofstream(data / "Event" / "gone.imd") << "image of a save cut off";
    fs::create_directory_symlink(outside, data / "Away");
    // By text "Away/../" would be DATA itself, which holds a test of that name.
    drktest::WriteFile(data / "top.drk", test);
    WriteSaves({{"../outside/", "away.drk", "away.imd"},
                {"Away/", "away.drk", "away.imd"},
                {"../outside/", "cut.drk", "cut.imd"},
                {"Away/../", "top.drk", "top.imd"},
                {"Event/../Event/", "in.drk", "in.imd"},
                {"Event/", "gone.drk", "gone.imd"}},
               "6");

    CQELGestioneDBProvePelmora db;
    std::string error;
    ASSERT_EQ(db.OpenTestDB((folder_ / "DATABASE").string(), error), 1) << error;
    const pelmora::TestTables tables{db.m_pRsProve.get(), db.m_pRsVeicoli.get(), db.m_pRsPiloti.get(),
                                     db.m_pRsCampionati.get(), db.m_pRsPiste.get()};
    const fs::path before = fs::current_path();
    fs::current_path(data);  // where "../outside/" would lead from
    pelmora::MessageCapture told;
    EXPECT_EQ(pelmora::FinishPendingSave(&tables), 1);
    fs::current_path(before);

    const std::string dataText = data.string() + "/";
    ASSERT_EQ(told.Messages().size(), 1u);
    const std::string& text = told.Messages()[0].text;
    EXPECT_NE(text.find(pelmora::CPendingSave::RecordPath()), std::string::npos) << text;
    for (const std::string& refused : {(outside / "away.drk").string(), dataText + "Away/away.drk",
                                       (outside / "cut.drk").string(), dataText + "Away/../top.drk"})
        EXPECT_NE(text.find("\n'" + refused + "': it leads out of the DATA folder"), std::string::npos) << text;
    EXPECT_NE(text.find("Import test file"), std::string::npos) << text;
    EXPECT_EQ(text.find("in.drk"), std::string::npos) << text;

    const auto rows = db.Query("SELECT PATH_FILE || NOME_FILE FROM TAB_PROVE");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(std::get<std::string>(rows[0][0]), dataText + "Event/in.drk");
    EXPECT_EQ(OpenListEntries(), std::vector<std::string>{dataText + "Event/|in.drk"});
    EXPECT_TRUE(fs::exists(outside / "cut.imd"));
    EXPECT_FALSE(fs::exists(data / "Event" / "gone.imd"));
    EXPECT_FALSE(fs::exists(pelmora::CPendingSave::RecordPath()));
    db.CloseTestDB();
}

// A record whose count of saves is damaged (0, too low, not a number) still
// holds the saves whose keys it has: each is finished as any other, none is
// dropped.
TEST_F(PendingSaveRecord, ADamagedCountKeepsTheSavesTheRecordHolds)
{
    const fs::path saves = folder_ / "DATA";
    fs::create_directories(saves);
    const std::string folder = saves.string() + "/";
    std::ofstream(saves / "first.drk") << "test";
    std::ofstream(saves / "second.drk") << "test";
    const struct {
        const char* count;
        int saves;
    } cases[] = {{"0", 1}, {"0", 2}, {"1", 2}, {"none", 2}, {"-3", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.count) + " for " + std::to_string(c.saves));
        fs::remove(pelmora::CPendingSave::RecordPath());
        std::vector<std::vector<std::string>> written{{folder, "first.drk", "first.imd"}};
        std::vector<std::string> expected{folder + "first.drk"};
        if (c.saves == 2) {
            written.push_back({folder, "second.drk", "second.imd"});
            expected.push_back(folder + "second.drk");
        }
        WriteSaves(written, c.count);
        EXPECT_EQ(pelmora::CPendingSave::AwaitingRows(), expected);
        EXPECT_EQ(pelmora::FinishPendingSave(nullptr), 0);
        EXPECT_EQ(OpenListEntries().size(), expected.size());
        EXPECT_EQ(pelmora::CPendingSave::AwaitingRows(), expected);
    }
}

// The whole new test of a download killed in a folder the user chose (not
// the folder of the last save) is found by the record of its save, and put in
// place, and the save is finished: its row, its hand-over entry. The folder
// of a listed test is looked at by the name the database keeps, letters
// beyond ASCII included.
TEST_F(PendingSaveRecord, AWholeNewTestIsPutInPlaceInTheFolderOfItsSaveAndOfEveryListedTest)
{
    const fs::path chosen = folder_ / "chosen";
    const fs::path listed = folder_ / "Rennen \xC3\x84tna";
    fs::create_directories(chosen);
    fs::create_directories(listed);
    drktest::Test600 test = drktest::GoodTest();
    test.testName = "proof";
    test.date = "06-03-07 10:00:00";  // another download than the heat
    drktest::WriteFile(chosen / ".proof.drk.Zz22Ww", test.Build());
    drktest::WriteFile(chosen / "proof.imd", {1, 2, 3});
    drktest::WriteFile(listed / ".heat.drk.Xx11Yy", drktest::GoodTest().Build());
    WriteSaves({{chosen.string() + "/", "proof.drk", "proof.imd"}});

    CQELGestioneDBProvePelmora db;
    std::string error;
    ASSERT_EQ(db.OpenTestDB((folder_ / "DATABASE").string(), error), 1) << error;
    db.ExecuteSQL("INSERT INTO TAB_PROVE (CODICE_PROVA, NOME_PROVA, NOME_FILE, PATH_FILE) VALUES (1, 'Qualifying', "
                  "'qualifying.drk', ?)",
                  {listed.string() + "/"});
    const pelmora::TestTables tables{db.m_pRsProve.get(), db.m_pRsVeicoli.get(), db.m_pRsPiloti.get(),
                                     db.m_pRsCampionati.get(), db.m_pRsPiste.get()};
    pelmora::MessageCapture told;
    pelmora::FinishInterruptedSaves(&tables);

    EXPECT_EQ(Names(chosen), (std::set<std::string>{"proof.drk", "proof.imd"}));
    EXPECT_EQ(Names(listed), std::set<std::string>{"heat.drk"});
    ASSERT_EQ(told.Messages().size(), 1u);
    EXPECT_NE(told.Messages()[0].text.find((chosen / "proof.drk").string()), std::string::npos);
    EXPECT_NE(told.Messages()[0].text.find((listed / "heat.drk").string()), std::string::npos);
    const auto rows = db.Query("SELECT PATH_FILE || NOME_FILE FROM TAB_PROVE WHERE NOME_FILE = 'proof.drk'");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(std::get<std::string>(rows[0][0]), (chosen / "proof.drk").string());
    EXPECT_EQ(OpenListEntries(), std::vector<std::string>{chosen.string() + "/|proof.drk"});
    EXPECT_FALSE(fs::exists(pelmora::CPendingSave::RecordPath()));
    db.CloseTestDB();
}

// A whole new test put in place that no save of the record names (a save
// that could not record itself) is registered as the saves of the record
// are, by the names its file carries; one that is not is named in the box
// with why and what to do.
TEST_F(PendingSaveRecord, AWholeNewTestNoSaveNamesIsRegisteredOrToldWhatToDo)
{
    const fs::path data = folder_ / "DATA";
    const fs::path heat = data / "heat.drk";
    enum class Database { kOpen, kNone, kRefusing };
    const struct {
        const char* name;
        Database database;
        drktest::Bytes test;
        std::string why;  // after "'<test>': " in the box; empty for a test registered
    } cases[] = {
        {"a database that takes it", Database::kOpen, drktest::GoodTest().Build(), ""},
        {"no database", Database::kNone, drktest::GoodTest().Build(),
         "the test database is not open. Register it with \"Import test file\" in DragPelmora."},
        {"a database that refuses it", Database::kRefusing, drktest::GoodTest().Build(),
         "the test database did not take its row. Register it with \"Import test file\" in DragPelmora once the "
         "test database takes changes."},
        {"an older format", Database::kOpen, drktest::SmallTest100(),
         "it is no version 600 test file, the only kind the test database registers. It stays as it is in the folder "
         "'" + data.string() + "'. To have the test in DragPelmora, import a version 600 file of the same test with "
         "\"Import test file\" (QelDownload saves every test it downloads as one)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(data);
        fs::remove_all(folder_ / "DATABASE");
        fs::create_directories(data);
        drktest::WriteFile(data / ".heat.drk.Xx11Yy", c.test);
        CQELGestioneDBProvePelmora db;
        std::string error;
        if (c.database != Database::kNone) {
            ASSERT_EQ(db.OpenTestDB((folder_ / "DATABASE").string(), error), 1) << error;
        }
        if (c.database == Database::kRefusing) {
            const fs::path file = CQELGestioneDBProvePelmora::DatabaseFile((folder_ / "DATABASE").string());
            ASSERT_TRUE(testdb::RefuseEveryWrite(file, true));
        }
        const pelmora::TestTables tables{db.m_pRsProve.get(), db.m_pRsVeicoli.get(), db.m_pRsPiloti.get(),
                                         db.m_pRsCampionati.get(), db.m_pRsPiste.get()};
        pelmora::MessageCapture told;
        pelmora::FinishInterruptedSaves(c.database == Database::kNone ? nullptr : &tables);

        EXPECT_EQ(drktest::ReadFile(heat), c.test);
        if (c.database != Database::kNone) {
            const auto rows =
                db.Query("SELECT COUNT(*) FROM TAB_PROVE WHERE PATH_FILE = ? AND NOME_FILE = 'heat.drk'",
                         {data.string() + "/"});
            EXPECT_EQ(std::get<long long>(rows.at(0).at(0)), c.why.empty() ? 1 : 0);
        }
        ASSERT_EQ(told.Messages().size(), 1u);
        const std::string& text = told.Messages()[0].text;
        EXPECT_NE(text.find("took that place:\n'" + heat.string() + "'"), std::string::npos) << text;
        if (c.why.empty()) {
            EXPECT_EQ(text.find("not registered"), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find("\nThese of them are not registered in the test database:\n'" + heat.string() +
                                "': " + c.why),
                      std::string::npos)
                << text;
        }
        if (c.database == Database::kRefusing) {
            EXPECT_NE(text.find(testdb::kRefusedText), std::string::npos) << text;
        }
        // Registered, not handed over: no save asked for that.
        EXPECT_TRUE(OpenListEntries().empty());
        db.CloseTestDB();
    }
}

// A test file that is the kept test itself (a link to it, relative or
// absolute, or a hard link: how one copies a kept test over its test file
// without a second copy) is its only copy: a start of either program keeps
// it, as it keeps the save's backup copy that a test file is a link to. A
// test file of its own with those bytes still lets each go.
TEST_F(StaleTemporaries, AKeptTestOrBackupThatItsTestFileOnlyLinksToStays)
{
    const fs::path data = folder_ / "DATA";
    fs::create_directories(data);
    const drktest::Bytes old = drktest::GoodTest().Build();
    const drktest::Bytes saved = GoodTestNamed("Evening session");
    const drktest::Bytes night = GoodTestNamed("Night session");
    const struct {
        const char* name;
        std::function<void(const fs::path& kept, const fs::path& testFile)> link;
    } cases[] = {
        {"a relative link", [](const fs::path& kept, const fs::path& testFile) {
             fs::create_symlink(kept.filename(), testFile);
         }},
        {"an absolute link", [](const fs::path& kept, const fs::path& testFile) { fs::create_symlink(kept, testFile); }},
        {"a hard link", [](const fs::path& kept, const fs::path& testFile) { fs::create_hard_link(kept, testFile); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(data)) fs::remove(entry.path());
        drktest::WriteFile(data / "run.drk.unsaved", saved);
        c.link(data / "run.drk.unsaved", data / "run.drk");
        drktest::WriteFile(data / CQELGestioneTestDRK::kSaveBackupName, old);
        c.link(data / CQELGestioneTestDRK::kSaveBackupName, data / "backup.drk");
        // A test file of its own with its kept test's bytes.
        drktest::WriteFile(data / "heat.drk.unsaved", night);
        drktest::WriteFile(data / "heat.drk", night);

        pelmora::MessageCapture told;
        pelmora::FinishInterruptedSaves(nullptr);

        EXPECT_TRUE(told.Messages().empty()) << told.Messages().front().text;
        EXPECT_EQ(Names(data), (std::set<std::string>{"run.drk", "run.drk.unsaved", "backup.drk",
                                                       CQELGestioneTestDRK::kSaveBackupName, "heat.drk"}));
        EXPECT_EQ(drktest::ReadFile(data / "run.drk"), saved);
        EXPECT_EQ(drktest::ReadFile(data / "backup.drk"), old);
        EXPECT_EQ(pelmora::RemoveSpentKeptTests(data.string()), 0);
        EXPECT_FALSE(pelmora::RemoveSpentSaveBackup(data.string()));
    }
}

// A save through a link writes its new test beside the file the link names:
// a save killed there leaves it in that folder, which the next start looks at
// through the links in the folders it clears, and where it keeps a whole new
// test beside its test file and removes what was cut short. The box names the
// test file by the link, as the user knows it, and the file it leads to.
TEST_F(StaleTemporaries, WhatASaveThroughALinkLeftBesideTheFileItNamesIsFound)
{
    const fs::path data = folder_ / "DATA";
    const fs::path disk = folder_ / "disk";
    fs::create_directories(data);
    fs::create_directories(disk);
    const drktest::Bytes old = drktest::GoodTest().Build();
    const drktest::Bytes saved = GoodTestNamed("Evening session");
    drktest::WriteFile(disk / "stored.drk", old);
    fs::create_symlink("../disk/stored.drk", data / "run.drk");
    drktest::WriteFile(disk / ".stored.drk.Ab12Cd", saved);
    drktest::WriteFile(disk / ".stored.drk.Zz9Yy8", drktest::Bytes(saved.begin(), saved.end() - 1));

    pelmora::MessageCapture told;
    pelmora::FinishInterruptedSaves(nullptr);

    EXPECT_EQ(Names(disk), (std::set<std::string>{"stored.drk", "stored.drk.unsaved"}));
    EXPECT_EQ(drktest::ReadFile(disk / "stored.drk"), old);
    EXPECT_EQ(drktest::ReadFile(disk / "stored.drk.unsaved"), saved);
    EXPECT_EQ(fs::read_symlink(data / "run.drk"), "../disk/stored.drk");
    ASSERT_EQ(told.Messages().size(), 1u);
    // The test file by the link the save went through, and where it leads.
    EXPECT_NE(told.Messages()[0].text.find("\n'" + (data / "run.drk").string() + "' (a link to '" +
                                           (disk / "stored.drk").string() + "'): the new test is '" +
                                           (disk / "stored.drk.unsaved").string() + "'."),
              std::string::npos)
        << told.Messages()[0].text;
}

// The test database of a program folder, open, and the tables a
// registration writes.
class RegisteredTests : public ConfiguredProgramFolder {
protected:
    void SetUp() override
    {
        ConfiguredProgramFolder::SetUp();
        std::string error;
        ASSERT_EQ(db_.OpenTestDB((folder_ / "DATABASE").string(), error), 1) << error;
        tables_ = {db_.m_pRsProve.get(), db_.m_pRsVeicoli.get(), db_.m_pRsPiloti.get(), db_.m_pRsCampionati.get(),
                   db_.m_pRsPiste.get()};
    }
    void TearDown() override
    {
        db_.CloseTestDB();
        ConfiguredProgramFolder::TearDown();
    }
    // A case of a table starts from no rows and no tests under `data`.
    void StartAfresh(const fs::path& data)
    {
        db_.ExecuteSQL("DELETE FROM TAB_PROVE");
        db_.ExecuteSQL("DELETE FROM TAB_RUN");
        fs::remove_all(data);
    }
    // The paths the rows of the tests table name, in the order of their codes.
    std::vector<std::string> RowPaths()
    {
        std::vector<std::string> paths;
        for (const auto& row : db_.Query("SELECT PATH_FILE || NOME_FILE FROM TAB_PROVE ORDER BY CODICE_PROVA"))
            paths.push_back(std::get<std::string>(row.at(0)));
        return paths;
    }
    fs::path WriteTest(const fs::path& path, const std::string& testName = "Morning session",
                       const std::string& date = "05-03-07 14:30:00", drktest::Test600 test = drktest::GoodTest())
    {
        fs::create_directories(path.parent_path());
        test.fileName = path.filename().string();
        test.testName = testName;
        test.date = date;
        drktest::WriteFile(path, test.Build());
        built_[path] = test;
        return path;
    }
    // A row as a program wrote it for the test the file at `test` holds
    // (its name and date), naming file in folder; an hour after the test,
    // when later, or as the download program dates its row, seconds after
    // the test with no test date. It records the runs of that file, once the
    // test was listed, or none.
    enum class Dated { AsTheTest, AnHourLater, AsADownloadSave };
    enum class Recorded { TheFilesRuns, NoRuns };
    void AddRowOf(long long code, const fs::path& test, const std::string& folder, const std::string& file,
                  Dated dated = Dated::AsTheTest, Recorded recorded = Recorded::TheFilesRuns)
    {
        const std::optional<CRSDbProve::TestOfFile> held = pelmora::ReadTestOfFile(test.string());
        ASSERT_TRUE(held) << test;
        const std::int64_t date = held->date + (dated == Dated::AnHourLater ? 3600 : dated == Dated::AsADownloadSave ? 4 : 0);
        AddRow(code, pelmora::Cp1252ToUtf8(held->name), folder, file, date, dated != Dated::AsADownloadSave);
        if (recorded == Recorded::TheFilesRuns) AddRunRowsOf(code, built_.at(test));
    }
    // A row of the test name, naming file in folder, dated `date` as its
    // file date and, withTestDate, as its test date.
    void AddRow(long long code, const std::string& testName, const std::string& folder, const std::string& file,
                std::int64_t date, bool withTestDate)
    {
        const pelmora::SqlValue testDate = withTestDate ? pelmora::SqlValue{pelmora::TimeToLocalIso(date)}
                                                        : pelmora::SqlValue{};
        db_.ExecuteSQL("INSERT INTO TAB_PROVE (CODICE_PROVA, NOME_PROVA, NOME_FILE, PATH_FILE, DATAORA_FILE, "
                       "DATAORA_PROVA) VALUES (?, ?, ?, ?, ?, ?)",
                       {code, testName, file, folder, pelmora::TimeToLocalIso(date), testDate});
    }
    // The rows of the runs table for the runs of `test`, of the test of code.
    void AddRunRowsOf(long long code, const drktest::Test600& test)
    {
        for (const std::string& sql : testdb::RunRowsSql(code, test, code * 100)) db_.ExecuteSQL(sql);
    }
    // The rows of the tests table: code, test name and the path it names.
    std::vector<std::string> Rows()
    {
        std::vector<std::string> listed;
        for (const auto& row : db_.Query("SELECT CODICE_PROVA, NOME_PROVA, PATH_FILE || NOME_FILE FROM TAB_PROVE "
                                         "ORDER BY CODICE_PROVA"))
            listed.push_back(std::to_string(std::get<long long>(row.at(0))) + " " +
                             std::get<std::string>(row.at(1)) + " " + std::get<std::string>(row.at(2)));
        return listed;
    }
    static std::string FolderOf(const fs::path& path) { return path.parent_path().string() + "/"; }
    // The runs table: each row's test code, number, date and 60 ft time.
    std::string RunRows()
    {
        std::string listed;
        for (const auto& row : db_.Query("SELECT CODICE_PROVA || ' ' || NUMERO_RUN || ' ' || DATE_TIME || ' ' || "
                                         "TIME_0060 FROM TAB_RUN ORDER BY CODICE_PROVA, NUMERO_RUN"))
            listed += std::get<std::string>(row.at(0)) + "\n";
        return listed;
    }

    // The codes of the rows that have a fingerprint, in their order.
    std::vector<long long> FingerprintedRows()
    {
        std::vector<long long> codes;
        for (const auto& row : db_.Query("SELECT CODICE_PROVA FROM TAB_IMPRONTE_PROVE ORDER BY CODICE_PROVA"))
            codes.push_back(std::get<long long>(row.at(0)));
        return codes;
    }
    // Registers the test file at path as a start or a hand-over does.
    pelmora::Registration Register(const fs::path& path)
    {
        std::string lookupFailure, refused;
        const pelmora::Registration result = pelmora::RegisterTestFileOrSayWhy(
            FolderOf(path), path.filename().string(), tables_, 0, &lookupFailure, refused);
        EXPECT_EQ(refused, "") << path;
        return result;
    }
    // The date a box gives the test of the file at path.
    static std::string DateOf(const fs::path& path)
    {
        return pelmora::TimeToLocalIso(pelmora::ReadTestOfFile(path.string())->date);
    }

    CQELGestioneDBProvePelmora db_;
    pelmora::TestTables tables_;
    std::map<fs::path, drktest::Test600> built_;  // the tests WriteTest wrote
};

// A test whose folder is longer than 255 bytes (one of them with letters
// beyond ASCII) is registered once, however often it is registered again,
// and its row names its file whole: it loads.
TEST_F(RegisteredTests, ATestInAFolderOfAnyLengthIsRegisteredOnceAndItsRowNamesItsFile)
{
    const fs::path deep = folder_ / "DATA" / std::string(120, 'A') / std::string(120, 'B');
    const fs::path accented = folder_ / "DATA" / std::string(80, 'C') / "\xC3\xA9t\xC3\xA9" /
                              std::string(80, 'D') / std::string(80, 'E');
    for (const fs::path& test : {WriteTest(deep / "run.drk"), WriteTest(accented / "heat.drk")}) {
        SCOPED_TRACE(test.string());
        ASSERT_GT(pelmora::Utf8ToCp1252(FolderOf(test)).size(), 255u);
        const std::vector<pelmora::Registration> results = {
            pelmora::RegisterTestFile(FolderOf(test), test.filename().string(), tables_, 0),
            pelmora::RegisterTestFile(FolderOf(test), test.filename().string(), tables_, 1),
            pelmora::RegisterTestFile(FolderOf(test), test.filename().string(), tables_, 0)};
        EXPECT_EQ(results, (std::vector<pelmora::Registration>{pelmora::Registration::Added,
                                                               pelmora::Registration::AlreadyThere,
                                                               pelmora::Registration::AlreadyThere}));
        CRSDbProve::tagPROVA_DB row;
        ASSERT_EQ(db_.m_pRsProve->FindByFileOnDisk(&row, test.string(), pelmora::ReadTestOfFile), 1);
        EXPECT_EQ(row.FilePath(), test.string());
        EXPECT_TRUE(fs::is_regular_file(row.FilePath()));
    }
    EXPECT_EQ(RowPaths(), (std::vector<std::string>{(deep / "run.drk").string(), (accented / "heat.drk").string()}));
}

// Two folders whose names differ only in a letter's case are two folders
// here: each test in them gets its own row, and each row names its own file.
// A link to one of them is that test.
TEST_F(RegisteredTests, TestsInFoldersThatDifferInCaseAreTwoTests)
{
    const fs::path upper = WriteTest(folder_ / "DATA" / "Race" / "case.drk");
    const fs::path lower = WriteTest(folder_ / "DATA" / "race" / "case.drk");
    fs::create_directory_symlink("Race", folder_ / "DATA" / "RACE");
    EXPECT_EQ(pelmora::RegisterTestFile(FolderOf(upper), "case.drk", tables_, 0), pelmora::Registration::Added);
    EXPECT_EQ(pelmora::RegisterTestFile(FolderOf(lower), "case.drk", tables_, 0), pelmora::Registration::Added);
    EXPECT_EQ(pelmora::RegisterTestFile((folder_ / "DATA" / "RACE").string() + "/", "case.drk", tables_, 0),
              pelmora::Registration::AlreadyThere);
    EXPECT_EQ(RowPaths(), (std::vector<std::string>{upper.string(), lower.string()}));
}

// A folder is kept as the disk names it, whatever its letters: tests in the
// folders "Сезон" and "Пилот" (or in Greek, Turkish, Polish, or with a byte
// that is no UTF-8) each get their own row, registered once, and each row
// names its own file. A row an earlier version wrote with "?" for each letter
// Windows-1252 lacks, which names no file, names its test again (the test it
// records), and a test in another such folder gets its own row beside it.
TEST_F(RegisteredTests, TestsInFoldersOfAnyLettersAreTwoTestsAndTheirRowsNameTheirFiles)
{
    const std::string season = "\u0421\u0435\u0437\u043e\u043d", pilot = "\u041f\u0438\u043b\u043e\u0442";
    // The folders hold "Сезон" too.
    std::vector<fs::path> tests = {WriteTest(folder_ / "DATA" / pilot / "heat.drk")};
    for (const auto& folder : pelmora::testing::ForeignFolders())
        tests.push_back(WriteTest(folder_ / "DATA" / folder.name / "heat.drk"));
    std::vector<std::string> paths;
    for (const fs::path& test : tests) {
        SCOPED_TRACE(test.string());
        EXPECT_EQ(pelmora::RegisterTestFile(FolderOf(test), "heat.drk", tables_, 0), pelmora::Registration::Added);
        EXPECT_EQ(pelmora::RegisterTestFile(FolderOf(test), "heat.drk", tables_, 1),
                  pelmora::Registration::AlreadyThere);
        CRSDbProve::tagPROVA_DB row;
        ASSERT_EQ(db_.m_pRsProve->FindByFileOnDisk(&row, test.string(), pelmora::ReadTestOfFile), 1);
        EXPECT_EQ(row.FilePath(), test.string());
        EXPECT_TRUE(fs::is_regular_file(row.FilePath()));
        paths.push_back(test.string());
    }
    EXPECT_EQ(RowPaths(), paths);

    db_.ExecuteSQL("DELETE FROM TAB_PROVE");
    const fs::path first = WriteTest(folder_ / "DATA" / "Old" / season / "run.drk", "Season");
    const fs::path second = WriteTest(folder_ / "DATA" / "Old" / pilot / "run.drk", "Pilot");
    AddRowOf(1, first, (folder_ / "DATA" / "Old" / "?????").string() + "/", "run.drk");
    pelmora::MessageCapture told;
    EXPECT_EQ(pelmora::RegisterTestFile(FolderOf(second), "run.drk", tables_, 0), pelmora::Registration::Added);
    EXPECT_EQ(pelmora::RegisterTestFile(FolderOf(first), "run.drk", tables_, 0), pelmora::Registration::AlreadyThere);
    EXPECT_TRUE(told.Messages().empty()) << told.Messages().front().text;
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1 Season " + first.string(), "2 Pilot " + second.string()}));
}

// What an earlier version left in the tests table: rows whose folder it cut
// to 255 bytes (each registration added one more), and a row whose folder
// differs in case from the one the test lies in now (it found a test's row
// without regard to case). The row that names the test so, names no file and
// records the test its file holds is that test's and names it again; the
// others stay as they were. A row that names a file of its own is never taken.
TEST_F(RegisteredTests, ARowAnEarlierVersionCutOrWroteInAnotherCaseNamesItsTestAgain)
{
    const fs::path deep =
        WriteTest(folder_ / "DATA" / std::string(120, 'A') / std::string(120, 'B') / "run.drk", "Deep");
    const fs::path moved = WriteTest(folder_ / "DATA" / "Race" / "moved.drk", "Moved");
    const fs::path kept = WriteTest(folder_ / "DATA" / "Heat" / "kept.drk", "Kept");
    const fs::path another = WriteTest(folder_ / "DATA" / "heat" / "kept.drk", "Kept");
    const std::string cut = FolderOf(deep).substr(0, 255);
    // Another heat of the same name, an hour later, whose file is gone.
    AddRowOf(7, deep, cut, "run.drk", Dated::AnHourLater);
    AddRowOf(3, deep, cut, "run.drk");
    AddRowOf(4, moved, (folder_ / "DATA" / "race").string() + "/", "moved.drk");
    AddRowOf(5, kept, FolderOf(kept), "kept.drk");

    pelmora::MessageCapture told;
    EXPECT_EQ(pelmora::RegisterTestFile(FolderOf(deep), "run.drk", tables_, 0), pelmora::Registration::AlreadyThere);
    EXPECT_EQ(pelmora::RegisterTestFile(FolderOf(moved), "moved.drk", tables_, 0),
              pelmora::Registration::AlreadyThere);
    EXPECT_EQ(pelmora::RegisterTestFile(FolderOf(another), "kept.drk", tables_, 0), pelmora::Registration::Added);
    EXPECT_TRUE(told.Messages().empty()) << told.Messages().front().text;

    EXPECT_EQ(Rows(), (std::vector<std::string>{"3 Deep " + deep.string(), "4 Moved " + moved.string(),
                                                "5 Kept " + kept.string(), "7 Deep " + cut + "run.drk",
                                                "8 Kept " + another.string()}));
}

// A row passes to another file only when it records the test that file
// holds, and when it is the one row that does: a test whose folder is away
// for a moment keeps its row while a test in a folder of the same name in
// other letter cases is registered, and finds it again when the folder is
// back; tests in long folders that an earlier version cut alike each get
// their own row, whichever is registered first; the row of a download save
// (dated when it was written) passes to its test; a row that two tests' rows
// could be, or that records another test, passes to none.
TEST_F(RegisteredTests, ARowPassesToAnotherFileOnlyWhenItRecordsTheTestThatFileHolds)
{
    const fs::path data = folder_ / "DATA";
    const std::string longA = (data / std::string(120, 'L') / (std::string(140, 'M') + "1")).string() + "/";
    const std::string longB = (data / std::string(120, 'L') / (std::string(140, 'M') + "2")).string() + "/";
    ASSERT_EQ(longA.substr(0, 255), longB.substr(0, 255));
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::pair<std::string, pelmora::Registration>> registrations;
        std::function<std::vector<std::string>()> rows;
    };
    const auto away = data / "away";
    const std::vector<Case> cases = {
        {"a folder away for a moment and a test in its case twin",
         [&] {
             AddRowOf(1, WriteTest(data / "Race" / "t.drk", "Final"), (data / "Race").string() + "/", "t.drk");
             fs::rename(data / "Race", away);
             WriteTest(data / "RACE" / "t.drk", "Qualifying", "06-03-07 10:00:00");
         },
         {{(data / "RACE" / "t.drk").string(), pelmora::Registration::Added},
          {"back", pelmora::Registration::AlreadyThere}},
         [&] {
             return std::vector<std::string>{"1 Final " + (data / "Race" / "t.drk").string(),
                                             "2 Qualifying " + (data / "RACE" / "t.drk").string()};
         }},
        {"two tests in long folders an earlier version cut alike",
         [&] {
             AddRowOf(1, WriteTest(longA + "run.drk", "Heat 1"), longA.substr(0, 255), "run.drk");
             AddRowOf(2, WriteTest(longB + "run.drk", "Heat 2", "05-03-07 15:10:00"), longB.substr(0, 255), "run.drk");
         },
         {{longB + "run.drk", pelmora::Registration::AlreadyThere},
          {longA + "run.drk", pelmora::Registration::AlreadyThere}},
         [&] {
             return std::vector<std::string>{"1 Heat 1 " + longA + "run.drk", "2 Heat 2 " + longB + "run.drk"};
         }},
        {"the row of a download save, and one of an hour later",
         [&] {
             AddRowOf(1, WriteTest(data / "Saved" / "s.drk", "Saved"), (data / "saved").string() + "/", "s.drk",
                      Dated::AsADownloadSave);
             AddRowOf(2, WriteTest(data / "Later" / "l.drk", "Later"), (data / "later").string() + "/", "l.drk",
                      Dated::AnHourLater);
         },
         {{(data / "Saved" / "s.drk").string(), pelmora::Registration::AlreadyThere},
          {(data / "Later" / "l.drk").string(), pelmora::Registration::Added}},
         [&] {
             return std::vector<std::string>{"1 Saved " + (data / "Saved" / "s.drk").string(),
                                             "2 Later " + (data / "later" / "l.drk").string(),
                                             "3 Later " + (data / "Later" / "l.drk").string()};
         }},
        {"two rows that record the test, and a folder renamed in case",
         [&] {
             const fs::path twice = WriteTest(data / "Twice" / "w.drk", "Twice");
             AddRowOf(1, twice, (data / "twice").string() + "/", "w.drk");
             AddRowOf(2, twice, (data / "TWICE").string() + "/", "w.drk");
             AddRowOf(3, WriteTest(data / "Renamed" / "r.drk", "Renamed"), (data / "renamed").string() + "/", "r.drk");
         },
         {{(data / "Twice" / "w.drk").string(), pelmora::Registration::Added},
          {(data / "Renamed" / "r.drk").string(), pelmora::Registration::AlreadyThere}},
         [&] {
             return std::vector<std::string>{"1 Twice " + (data / "twice" / "w.drk").string(),
                                             "2 Twice " + (data / "TWICE" / "w.drk").string(),
                                             "3 Renamed " + (data / "Renamed" / "r.drk").string(),
                                             "4 Twice " + (data / "Twice" / "w.drk").string()};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartAfresh(data);
        c.arrange();
        pelmora::MessageCapture told;
        for (const auto& [path, expected] : c.registrations) {
            SCOPED_TRACE(path);
            if (path == "back") {
                fs::rename(away, data / "Race");
                EXPECT_EQ(pelmora::RegisterTestFile((data / "Race").string() + "/", "t.drk", tables_, 0), expected);
                continue;
            }
            const fs::path file(path);
            EXPECT_EQ(pelmora::RegisterTestFile(FolderOf(file), file.filename().string(), tables_, 0), expected);
        }
        EXPECT_TRUE(told.Messages().empty()) << told.Messages().front().text;
        EXPECT_EQ(Rows(), c.rows());
    }
}

// An earlier row passes to a file only when it records the file's test by
// its name and its date: the test date the file gives, or, in the row of a
// download save (which has no test date), the time of the save, from the
// file's date to 600 s after it. Each row records the file's runs, so that
// only its name or its date can refuse it.
TEST_F(RegisteredTests, AnEarlierRowRecordsTheTestByItsNameAndItsDateToTheSecond)
{
    const fs::path data = folder_ / "DATA";
    const struct Case {
        const char* name;
        const char* testName;
        std::int64_t after;  // the row's date, in seconds after the file's
        bool withTestDate;
        bool taken;
    } cases[] = {
        {"its name and its test date", "Morning session", 0, true, true},
        {"another name and its test date", "Afternoon session", 0, true, false},
        {"another name, saved a second after the file", "Afternoon session", 1, false, false},
        {"saved with the file", "Morning session", 0, false, true},
        {"saved a second after the file", "Morning session", 1, false, true},
        {"saved 599 s after the file", "Morning session", 599, false, true},
        {"saved 600 s after the file", "Morning session", 600, false, true},
        {"saved 601 s after the file", "Morning session", 601, false, false},
        {"saved a second before the file", "Morning session", -1, false, false},
        {"a test date a second after the file's", "Morning session", 1, true, false},
        {"a test date 300 s after the file's", "Morning session", 300, true, false},
        {"a test date 600 s after the file's", "Morning session", 600, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartAfresh(data);
        // The row an earlier version wrote in other letter cases.
        const fs::path test = WriteTest(data / "Race" / "t.drk");
        const std::optional<CRSDbProve::TestOfFile> held = pelmora::ReadTestOfFile(test.string());
        ASSERT_TRUE(held);
        const std::string earlier = (data / "race").string() + "/";
        AddRow(1, c.testName, earlier, "t.drk", held->date + c.after, c.withTestDate);
        AddRunRowsOf(1, built_.at(test));

        EXPECT_EQ(pelmora::RegisterTestFile(FolderOf(test), "t.drk", tables_, 0),
                  c.taken ? pelmora::Registration::AlreadyThere : pelmora::Registration::Added);
        const std::string row = "1 " + std::string(c.testName) + " ";
        const std::vector<std::string> rows =
            c.taken ? std::vector<std::string>{row + test.string()}
                    : std::vector<std::string>{row + earlier + "t.drk", "2 Morning session " + test.string()};
        EXPECT_EQ(Rows(), rows);
    }
}

// A name and a date do not make a row the file's: it passes only when the
// runs it records (their number, when they were made and their times) are
// the runs the file holds. Two heats saved five minutes apart under one name,
// in long folders an earlier version cut alike, the first heat without a row:
// that heat gets a row of its own, and the second heat's row and runs stay
// that heat's. An edited copy of a test whose folder is away gets a row of
// its own, and the test finds its row when the folder is back. A row that
// records no runs, a run fewer, or a run made at another time is left alike.
TEST_F(RegisteredTests, AnEarlierRowPassesOnlyToTheFileWhoseRunsItRecords)
{
    const fs::path data = folder_ / "DATA";
    const std::string longA = (data / std::string(120, 'L') / (std::string(140, 'M') + "1")).string() + "/";
    const std::string longB = (data / std::string(120, 'L') / (std::string(140, 'M') + "2")).string() + "/";
    ASSERT_EQ(longA.substr(0, 255), longB.substr(0, 255));
    const fs::path away = data / "away";
    const fs::path original = data / "Race" / "t.drk";
    const fs::path copy = data / "RACE" / "t.drk";
    const std::string twin = (data / "race").string() + "/";
    // The test the copy holds once its first run's 60 ft time was edited.
    drktest::Test600 edited = drktest::GoodTest();
    edited.runs[0].time0060 += 16;
    // The same runs, but the second made a minute later.
    drktest::Test600 later = drktest::GoodTest();
    later.runs[1].date += 60;
    drktest::Test600 fewer = drktest::GoodTest();
    fewer.runs.pop_back();
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::pair<std::string, pelmora::Registration>> registrations;
        std::function<std::vector<std::string>()> rows;
    };
    // A row of twin/t.drk that records the test the file at `test` holds, with
    // the runs of `runs` (none when null).
    const auto twinRow = [&](const fs::path& test, const drktest::Test600* runs) {
        AddRowOf(1, test, twin, "t.drk", Dated::AsTheTest, Recorded::NoRuns);
        if (runs) AddRunRowsOf(1, *runs);
    };
    const std::vector<Case> cases = {
        {"two heats saved five minutes apart under one name, the first without a row",
         [&] {
             drktest::Test600 second = drktest::GoodTest();
             for (drktest::Run& run : second.runs) {
                 run.time0060 += 40;
                 run.date += 300;
             }
             WriteTest(longA + "run.drk", "Heat", "05-03-07 14:30:00");
             AddRowOf(2, WriteTest(longB + "run.drk", "Heat", "05-03-07 14:35:00", second), longB.substr(0, 255),
                      "run.drk", Dated::AsADownloadSave);
         },
         {{longA + "run.drk", pelmora::Registration::Added}, {longB + "run.drk", pelmora::Registration::AlreadyThere}},
         [&] { return std::vector<std::string>{"2 Heat " + longB + "run.drk", "3 Heat " + longA + "run.drk"}; }},
        {"an edited copy of a test whose folder is away",
         [&] {
             AddRowOf(1, WriteTest(original), (data / "Race").string() + "/", "t.drk");
             fs::rename(original.parent_path(), away);
             WriteTest(copy, "Morning session", "05-03-07 14:30:00", edited);
         },
         {{copy.string(), pelmora::Registration::Added}, {"back", pelmora::Registration::AlreadyThere}},
         [&] {
             return std::vector<std::string>{"1 Morning session " + original.string(),
                                             "2 Morning session " + copy.string()};
         }},
        {"a row that records no runs", [&] { twinRow(WriteTest(copy), nullptr); },
         {{copy.string(), pelmora::Registration::Added}},
         [&] {
             return std::vector<std::string>{"1 Morning session " + twin + "t.drk",
                                             "2 Morning session " + copy.string()};
         }},
        {"a row that records a run fewer", [&] { twinRow(WriteTest(copy), &fewer); },
         {{copy.string(), pelmora::Registration::Added}},
         [&] {
             return std::vector<std::string>{"1 Morning session " + twin + "t.drk",
                                             "2 Morning session " + copy.string()};
         }},
        {"a row whose run was made at another time", [&] { twinRow(WriteTest(copy), &later); },
         {{copy.string(), pelmora::Registration::Added}},
         [&] {
             return std::vector<std::string>{"1 Morning session " + twin + "t.drk",
                                             "2 Morning session " + copy.string()};
         }},
        {"a row that records the file's runs", [&] { twinRow(WriteTest(copy), &built_.at(copy)); },
         {{copy.string(), pelmora::Registration::AlreadyThere}},
         [&] { return std::vector<std::string>{"1 Morning session " + copy.string()}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartAfresh(data);
        c.arrange();
        const std::string runsBefore = RunRows();
        for (const auto& [path, expected] : c.registrations) {
            SCOPED_TRACE(path);
            if (path == "back") {
                fs::rename(away, original.parent_path());
                EXPECT_EQ(pelmora::RegisterTestFile(FolderOf(original), "t.drk", tables_, 0), expected);
                continue;
            }
            const fs::path file(path);
            EXPECT_EQ(pelmora::RegisterTestFile(FolderOf(file), file.filename().string(), tables_, 0), expected);
        }
        EXPECT_EQ(Rows(), c.rows());
        // Every row keeps the runs it recorded.
        EXPECT_EQ(RunRows(), runsBefore);
    }
}

// A row left aside is told once its test has a row of its own: which row
// (its test, its date and the file it names), why, and what to do. A look-up
// alone says nothing, nor does a second file that leaves the same row aside
// (that file, the first's recording, is told as its copy). Two rows that
// record one test are both told.
TEST_F(RegisteredTests, ARowLeftAsideIsToldOnceItsTestHasARowOfItsOwn)
{
    const fs::path data = folder_ / "DATA";
    drktest::Test600 edited = drktest::GoodTest();
    edited.runs[0].time0060 += 16;
    const fs::path copy = WriteTest(data / "RACE" / "t.drk", "Final", "05-03-07 14:30:00", edited);
    const fs::path another = WriteTest(data / "RAce" / "t.drk", "Final", "05-03-07 14:30:00", edited);
    const std::optional<CRSDbProve::TestOfFile> held = pelmora::ReadTestOfFile(copy.string());
    ASSERT_TRUE(held);
    const std::string date = pelmora::TimeToLocalIso(held->date);
    // The row of the test before its copy was edited, in a folder that is away.
    const std::string away = (data / "Race").string() + "/";
    AddRow(1, "Final", away, "t.drk", held->date, true);
    AddRunRowsOf(1, drktest::GoodTest());
    const fs::path twice = WriteTest(data / "Twice" / "w.drk", "Twice", "06-03-07 11:00:00");
    AddRowOf(2, twice, (data / "twice").string() + "/", "w.drk");
    AddRowOf(3, twice, (data / "TWICE").string() + "/", "w.drk");
    const std::string advice =
        "What to do: if the test of such a row is only away (a disk not connected, a folder moved or renamed), put "
        "its file back where the row names it: the row then names it again, with its runs. If that test is gone, "
        "select it in the run manager and remove it with \"Remove test file\".";
    const std::string intro = " no file now and records a test of the same name and date as a test file "
                              "registered since, which got a row of its own:\n";

    pelmora::MessageCapture told;
    CRSDbProve::tagPROVA_DB row;
    EXPECT_EQ(db_.m_pRsProve->FindByFileOnDisk(&row, copy.string(), pelmora::ReadTestOfFile), kRsNothing);
    db_.m_pRsProve->CloseIfOpen();
    EXPECT_TRUE(told.Messages().empty()) << told.Messages().front().text;
    std::string lookupFailure, refused;
    for (const fs::path& file : {copy, another, twice})
        EXPECT_EQ(pelmora::RegisterTestFileOrSayWhy(FolderOf(file), file.filename().string(), tables_, 0,
                                                    &lookupFailure, refused),
                  pelmora::Registration::Added)
            << file;
    ASSERT_EQ(told.Messages().size(), 3u);
    EXPECT_EQ(told.Messages()[0].text,
              "This row of the test database was left as it is: it names" + intro + "The row of the test 'Final' of " +
                  date + ", for the file '" + away + "t.drk', is not the row of '" + copy.string() +
                  "': its run 1 has other times than the test file's run 1.\nThe row keeps its runs.\n" + advice);
    const std::string twiceDate = pelmora::TimeToLocalIso(pelmora::ReadTestOfFile(twice.string())->date);
    const auto twiceRow = [&](const std::string& folder) {
        return "The row of the test 'Twice' of " + twiceDate + ", for the file '" + (data / folder).string() +
               "/w.drk', is not the row of '" + twice.string() +
               "': 2 rows record that test (its name, date and runs), and none is taken on a guess.";
    };
    // The second file is the first's recording with its runs edited: a copy.
    EXPECT_EQ(told.Messages()[1].text.find("This test file holds the same recording as a test registered before"), 0u);
    EXPECT_NE(told.Messages()[1].text.find("'" + another.string() + "' is a copy of the test 'Final' of " + date +
                                           " in the file '" + copy.string() + "'."),
              std::string::npos);
    EXPECT_EQ(told.Messages()[2].text, "These rows of the test database were left as they are: each names" + intro +
                                           twiceRow("twice") + "\n" + twiceRow("TWICE") +
                                           "\nEach row keeps its runs.\n" + advice);
    EXPECT_EQ(Rows().size(), 6u);
}

// A folder renamed only in the case of its letters keeps its test's row,
// whatever its letters: "Races" renamed "RACES" does, and so do "İzmir"
// renamed "İZMIR", a Cyrillic, a Greek and a Polish folder in capitals, whose
// rows name the folder as the disk named it.
TEST_F(RegisteredTests, AFolderOfAnyLettersRenamedOnlyInCaseKeepsItsRow)
{
    const fs::path data = folder_ / "DATA";
    const std::pair<std::string, std::string> renames[] = {
        {"Races", "RACES"},
        {"\u0130zmir", "\u0130ZMIR"},
        {"\u0421\u0435\u0437\u043e\u043d", "\u0421\u0415\u0417\u041e\u041d"},  // Сезон, СЕЗОН
        {"\u0391\u03b3\u03ce\u03bd\u03b5\u03c2", "\u0391\u0393\u038f\u039d\u0395\u03a3"},  // Αγώνες, ΑΓΏΝΕΣ
        {"Wy\u015bcigi \u0141\u00f3d\u017a", "WY\u015aCIGI \u0141\u00d3D\u0179"},  // Wyścigi Łódź
    };
    for (const auto& [before, after] : renames) {
        SCOPED_TRACE(before + " renamed " + after);
        StartAfresh(data);
        AddRowOf(1, WriteTest(data / before / "t.drk", "Final"), (data / before).string() + "/", "t.drk");
        fs::rename(data / before, data / after);
        pelmora::MessageCapture told;
        EXPECT_EQ(pelmora::RegisterTestFile((data / after).string() + "/", "t.drk", tables_, 0),
                  pelmora::Registration::AlreadyThere);
        EXPECT_EQ(Rows(), (std::vector<std::string>{"1 Final " + (data / after / "t.drk").string()}));
    }
}

// A test put where another test's file was deleted is not that test: it gets
// a row of its own, the old row keeps its runs and is told once, and the file
// is found as the new test from then on. The old test's file, found again
// elsewhere, takes the old row back.
TEST_F(RegisteredTests, ATestPutWhereAnotherTestsFileWasGetsARowOfItsOwn)
{
    const fs::path heat = WriteTest(folder_ / "DATA" / "Race" / "Heat.drk", "Season finals");
    ASSERT_EQ(Register(heat), pelmora::Registration::Added);
    AddRunRowsOf(1, built_.at(heat));
    const std::string runsBefore = RunRows();
    const std::string oldDate = DateOf(heat);
    const fs::path kept = folder_ / "kept.drk";
    fs::rename(heat, kept);
    drktest::Test600 other = drktest::GoodTest();
    other.runs[0].time0060 += 11;
    WriteTest(heat, "Heat", "06-03-07 09:15:00", other);

    pelmora::MessageCapture told;
    EXPECT_EQ(Register(heat), pelmora::Registration::Added);
    EXPECT_EQ(Register(heat), pelmora::Registration::AlreadyThere);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1 Season finals " + heat.string(), "2 Heat " + heat.string()}));
    EXPECT_EQ(RunRows(), runsBefore);
    CRSDbProve::tagPROVA_DB row;
    row.SetFile(heat.string());
    ASSERT_EQ(db_.m_pRsProve->Find(&row, CRSDbProve::kFindByFile), kRsDone);
    db_.m_pRsProve->CloseIfOpen();
    EXPECT_EQ(row.CODICE_PROVA, 2);
    ASSERT_EQ(told.Messages().size(), 1u);
    EXPECT_EQ(told.Messages()[0].text,
              "This row of the test database was left as it is: the file it names holds another test now, which got "
              "a row of its own:\nThe row of the test 'Season finals' of " + oldDate + " names '" + heat.string() +
                  "', which now holds another test: that test's file was replaced.\nThe row keeps its runs.\nWhat to "
                  "do: if the test of such a row is kept elsewhere (a backup, another disk), register that file with "
                  "\"Import test file\": the row then names it, with its runs. If that test is gone, select its row in "
                  "the run manager and remove it with \"Remove test file\".");

    // The old test's file, registered where it lies now, takes its row back.
    const fs::path back = folder_ / "DATA" / "Kept" / "Heat.drk";
    fs::create_directories(back.parent_path());
    fs::rename(kept, back);
    EXPECT_EQ(Register(back), pelmora::Registration::AlreadyThere);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1 Season finals " + back.string(), "2 Heat " + heat.string()}));
    EXPECT_EQ(told.Messages().size(), 1u);
}

// A row passes to the file of its test's fingerprint wherever it lies, while
// its own file is missing: a file renamed in its folder (in any letters), a
// folder renamed only in the case of its letters for a row that records no
// runs yet, a file moved to another folder. The row keeps its code and runs.
TEST_F(RegisteredTests, ARowPassesToTheFileOfItsFingerprintWhereverItLies)
{
    const fs::path data = folder_ / "DATA";
    const struct Case {
        const char* name;
        fs::path before, after;
        bool runs;
    } cases[] = {
        {"renamed in its folder", data / "Race" / "t.drk", data / "Race" / "u.drk", true},
        {"renamed in the case of a letter beyond ASCII", data / "Race" / "\u00c9t\u00e9.drk",
         data / "Race" / "\u00c9T\u00c9.drk", true},
        {"a folder renamed in case, no runs yet", data / "Season" / "t.drk", data / "SEASON" / "t.drk", false},
        {"moved to another folder", data / "Race" / "t.drk", data / "Archive" / "2007" / "t.drk", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartAfresh(data);
        WriteTest(c.before, "Final");
        ASSERT_EQ(Register(c.before), pelmora::Registration::Added);
        if (c.runs) AddRunRowsOf(1, built_.at(c.before));
        const std::string runsBefore = RunRows();
        fs::create_directories(c.after.parent_path());
        if (c.before.parent_path() != c.after.parent_path() &&
            pelmora::CaseFolded(c.before.parent_path().string()) == pelmora::CaseFolded(c.after.parent_path().string())) {
            fs::remove(c.after.parent_path());
            fs::rename(c.before.parent_path(), c.after.parent_path());
        } else {
            fs::rename(c.before, c.after);
        }
        pelmora::MessageCapture told;
        EXPECT_EQ(Register(c.after), pelmora::Registration::AlreadyThere);
        EXPECT_EQ(Rows(), (std::vector<std::string>{"1 Final " + c.after.string()}));
        EXPECT_EQ(RunRows(), runsBefore);
        EXPECT_TRUE(told.Messages().empty()) << told.Messages().front().text;
    }
}

// A second file of one test while the first is there is a copy: it gets a row
// of its own and is told as a copy of which test in which file, once. Edited
// run notes or not, the copy is the same recording.
TEST_F(RegisteredTests, ACopyOfARegisteredTestGetsARowOfItsOwnAndIsTold)
{
    const fs::path original = WriteTest(folder_ / "DATA" / "Race" / "t.drk", "Final");
    ASSERT_EQ(Register(original), pelmora::Registration::Added);
    const fs::path copy = folder_ / "DATA" / "Backup" / "t copy.drk";
    fs::create_directories(copy.parent_path());
    fs::copy_file(original, copy);

    pelmora::MessageCapture told;
    EXPECT_EQ(Register(copy), pelmora::Registration::Added);
    EXPECT_EQ(Register(copy), pelmora::Registration::AlreadyThere);
    EXPECT_EQ(Register(original), pelmora::Registration::AlreadyThere);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1 Final " + original.string(), "2 Final " + copy.string()}));
    ASSERT_EQ(told.Messages().size(), 1u);
    EXPECT_EQ(told.Messages()[0].text,
              "This test file holds the same recording as a test registered before, whose file is still there; it is "
              "registered as a copy, with a row of its own:\n'" + copy.string() + "' is a copy of the test 'Final' of " +
                  DateOf(original) + " in the file '" + original.string() +
                  "'.\nWhat to do: nothing, if the copy is meant. If it is not, select the copy's row in the run "
                  "manager and remove it with \"Remove test file\".");
}

// A row an earlier version wrote has no fingerprint: it gets its file's the
// first time that file is read at its path and it records the file's test
// (its name and date, and its runs where it records any), and from then on
// follows its test as any row does. A row that records another test stands
// as it did, without one.
TEST_F(RegisteredTests, AnEarlierRowGetsItsFingerprintAtItsOwnPathWhenItRecordsTheTest)
{
    const fs::path data = folder_ / "DATA";
    const fs::path listed = WriteTest(data / "Race" / "listed.drk", "Listed");
    const fs::path runless = WriteTest(data / "Race" / "runless.drk", "Runless");
    const fs::path other = WriteTest(data / "Race" / "other.drk", "Other");
    AddRowOf(1, listed, FolderOf(listed), "listed.drk");
    AddRowOf(2, runless, FolderOf(runless), "runless.drk", Dated::AsTheTest, Recorded::NoRuns);
    AddRow(3, "Another test", FolderOf(other), "other.drk", pelmora::ReadTestOfFile(other.string())->date, true);

    for (const fs::path& file : {listed, runless, other}) EXPECT_EQ(Register(file), pelmora::Registration::AlreadyThere);
    EXPECT_EQ(FingerprintedRows(), (std::vector<long long>{1, 2}));

    const fs::path moved = data / "Moved" / "listed.drk";
    fs::create_directories(moved.parent_path());
    fs::rename(listed, moved);
    EXPECT_EQ(Register(moved), pelmora::Registration::AlreadyThere);
    EXPECT_EQ(Rows()[0], "1 Listed " + moved.string());
}

// A row an earlier version wrote with '?' for the letters Windows-1252 lacks,
// in its folder or its file name, names its file again once that file is
// registered, runs or none; a '?' stands for one such letter only.
TEST_F(RegisteredTests, ARowWrittenWithQuestionMarksNamesItsFileAgain)
{
    const fs::path data = folder_ / "DATA";
    const std::string greek = "\u03a0\u03af\u03c3\u03c4\u03b1";  // Πίστα
    const struct Case {
        const char* name;
        fs::path file;
        std::string rowFolder, rowFile;
        bool runs;
        bool taken;
    } cases[] = {
        {"a folder, no runs", data / greek / "heat.drk", (data / "?????").string() + "/", "heat.drk", false, true},
        {"a folder, its runs", data / greek / "heat.drk", (data / "?????").string() + "/", "heat.drk", true, true},
        {"a file name", data / "Race" / (greek + ".drk"), (data / "Race").string() + "/", "?????.drk", false, true},
        {"a '?' for a letter Windows-1252 has", data / "Race" / "heat.drk", (data / "Rac?").string() + "/",
         "heat.drk", false, false},
        {"a '?' too few", data / greek / "heat.drk", (data / "????").string() + "/", "heat.drk", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartAfresh(data);
        WriteTest(c.file, "Final");
        AddRowOf(1, c.file, c.rowFolder, c.rowFile, Dated::AsTheTest,
                 c.runs ? Recorded::TheFilesRuns : Recorded::NoRuns);
        pelmora::MessageCapture told;
        EXPECT_EQ(Register(c.file), c.taken ? pelmora::Registration::AlreadyThere : pelmora::Registration::Added);
        EXPECT_EQ(Rows().front(), "1 Final " + (c.taken ? c.file.string() : c.rowFolder + c.rowFile));
        if (c.taken) {
            EXPECT_EQ(FingerprintedRows(), (std::vector<long long>{1}));
        }
    }
}

// A row whose runs differ from the file's in any one time of any run is not
// the file's: the reaction time, each split time, the 1320 ft time.
TEST_F(RegisteredTests, AnEarlierRowWhoseRunDiffersInAnyOneTimeIsLeftAside)
{
    const fs::path data = folder_ / "DATA";
    for (const char* column : {"TIME_REACTION", "TIME_0060", "TIME_0330", "TIME_0660", "TIME_1000", "TIME_1320"}) {
        SCOPED_TRACE(column);
        StartAfresh(data);
        // A row is told once in a run of the program: each case has a folder of its own.
        const fs::path test = WriteTest(data / column / "RACE" / "t.drk", "Final");
        AddRowOf(1, test, (data / column / "race").string() + "/", "t.drk");
        db_.ExecuteSQL(std::string("UPDATE TAB_RUN SET ") + column + " = " + column +
                       " + 1 WHERE CODICE_PROVA = 1 AND NUMERO_RUN = 2");
        pelmora::MessageCapture told;
        EXPECT_EQ(Register(test), pelmora::Registration::Added);
        ASSERT_EQ(told.Messages().size(), 1u);
        EXPECT_NE(told.Messages()[0].text.find("its run 2 has other times than the test file's run 2"),
                  std::string::npos)
            << told.Messages()[0].text;
    }
}

// After the clock's zone changed, an earlier row whose runs are the file's
// (their dates the same instants, kept as local time) still passes to the
// file; runs made at another time still do not.
TEST_F(RegisteredTests, AnEarlierRowKeepsItsTestAcrossAChangeOfTimeZone)
{
    const fs::path data = folder_ / "DATA";
    const char* zone = std::getenv("TZ");
    const std::optional<std::string> before = zone ? std::optional<std::string>(zone) : std::nullopt;
    const auto setZone = [](const char* tz) {
        if (tz) ::setenv("TZ", tz, 1);
        else ::unsetenv("TZ");
        ::tzset();
    };
    for (const bool sameRuns : {true, false}) {
        SCOPED_TRACE(sameRuns ? "the same runs" : "a run an hour later");
        StartAfresh(data);
        setZone("PLC0");
        drktest::Test600 runs = drktest::GoodTest();
        const fs::path test = WriteTest(data / "RACE" / "t.drk", "Final", "05-03-07 14:30:00", runs);
        if (!sameRuns) runs.runs[1].date += 3600;
        AddRowOf(1, test, (data / "race").string() + "/", "t.drk", Dated::AsTheTest, Recorded::NoRuns);
        AddRunRowsOf(1, runs);
        setZone("PLD-3");
        pelmora::MessageCapture told;
        const pelmora::Registration result = Register(test);
        setZone(before ? before->c_str() : nullptr);
        EXPECT_EQ(result, sameRuns ? pelmora::Registration::AlreadyThere : pelmora::Registration::Added);
    }
}

// A row left aside for a file that never got a row is told of no file: the
// box waits until that file has its row, whatever else is registered.
TEST_F(RegisteredTests, ARowLeftAsideForAFileThatGotNoRowIsNotTold)
{
    const fs::path data = folder_ / "DATA";
    drktest::Test600 edited = drktest::GoodTest();
    edited.runs[0].time1320 += 3;
    const fs::path copy = WriteTest(data / "RACE" / "t.drk", "Final", "05-03-07 14:30:00", edited);
    AddRow(1, "Final", (data / "race").string() + "/", "t.drk", pelmora::ReadTestOfFile(copy.string())->date, true);
    AddRunRowsOf(1, drktest::GoodTest());
    const fs::path unrelated = WriteTest(data / "Other" / "o.drk", "Other", "07-03-07 10:00:00");

    pelmora::MessageCapture told;
    EXPECT_FALSE(pelmora::IsRegistered(*db_.m_pRsProve, copy.string()));
    EXPECT_EQ(Register(unrelated), pelmora::Registration::Added);
    EXPECT_TRUE(told.Messages().empty()) << told.Messages().front().text;
    EXPECT_EQ(Register(copy), pelmora::Registration::Added);
    EXPECT_EQ(told.Messages().size(), 1u);
}

}  // namespace
