// The run manager's file commands: import, export, removal, e-mail, test
// properties and the hand-over list, with a scripted user.
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <fstream>

#include "_common_code/database_prove/filehandoverlist.h"
#include "_common_code/database_recsetbase/sqlitedatabase.h"
#include "_common_code/gestione_drk/downloadedtests.h"
#include "_common_code/gestione_drk/qelgestionefiledrk.h"
#include "_common_code/gestione_drk/qelgestionefiledrk_io.h"
#include "_common_code/gestione_drk/testfingerprint.h"
#include "analysis/core/pelmorasettings.h"
#include "analysis/core/testfilecommands.h"
#include "analysis/core/testrunlisting.h"
#include "_common_code/gestione_utilita/desktop_launcher.h"
#include "platform/atomic_file.h"
#include "platform/notifier.h"
#include "platform/number_text.h"
#include "platform/settings_writes.h"
#include "platform/text_codec.h"
#include "tests/_common_code/database_prove/recorded_runs.h"
#include "tests/_common_code/database_prove/refusing_database.h"
#include "tests/_common_code/gestione_drk/drk_old_file_builder.h"
#include "tests/analysis/core/run_manager_fixture.h"
#include "tests/support/foreign_folders.h"
#include "tests/support/mail_desktop.h"

namespace doctest {
namespace {

class ScriptedUi : public ITestFileUi {
public:
    std::vector<std::string> ChooseImportFiles(const std::string& initialFolder) override
    {
        importFolder = initialFolder;
        return importFiles;
    }
    std::optional<std::string> ChooseExportPath(const std::string& fileName) override
    {
        exportName = fileName;
        return exportPath;
    }
    bool RunProperties(const PARGAR& header, const PARGAR2&, const TestValueCodes*, TestPropertiesResult& out) override
    {
        ++dialogs;
        if (whileOpen)
            whileOpen();
        shownName = pelmora::FieldToString(header.testName);
        out = result;
        return ok;
    }
    DriveKind DriveOf(const std::string& path) override
    {
        return path.find("/removable/") != std::string::npos ? kRemovableDrive
               : path.find("/cdrom/") != std::string::npos  ? kReadOnlyDrive
                                                            : kFixedDrive;
    }

    std::vector<std::string> importFiles;
    std::string importFolder, exportName, shownName;
    std::optional<std::string> exportPath;
    TestPropertiesResult result;
    bool ok = true;
    int dialogs = 0;
    // What another program does while the test properties dialog is open.
    std::function<void()> whileOpen;
};

// Another heat saved under the loaded test's file name: its header as the
// fixture's test, other samples.
drktest::Test600 AnotherHeat(const std::string& testName)
{
    drktest::Test600 heat = ThreeRunTest();
    heat.channels[0].raw = drktest::RampSamples(60, 1500, 7);
    heat.testName = testName;
    return heat;
}

class TestFileCommandsTest : public RunManagerDatabase {
protected:
    void SetUp() override
    {
        RunManagerDatabase::SetUp();
        ui_.result.name = "Imported";
        ui_.result.comments = "dry track";
        ui_.result.driver = "Ann";
        ui_.result.championshipCode = 2;
        ui_.result.trackCode = 4;
    }
    CTestFileCommands Commands() { return CTestFileCommands(testDb_, ui_, nullptr); }
    // Each file made is another download: its last sample differs, so that
    // no two are copies of one recording.
    fs::path MakeFile(const fs::path& relative, drktest::Test600 t = ThreeRunTest())
    {
        t.fileName = relative.filename().string();
        if (!t.channels.empty() && !t.channels.back().raw.empty())
            t.channels.back().raw.back() = static_cast<std::uint8_t>(t.channels.back().raw.back() + ++made_);
        const fs::path path = folder_.Path() / relative;
        fs::create_directories(path.parent_path());
        drktest::WriteFile(path, t.Build());
        return path;
    }
    // The download program's list of tests to open: folder and file name of each.
    template <std::size_t N>
    void WriteOpenList(const std::pair<std::string, std::string> (&entries)[N])
    {
        std::ofstream out(folder_.Path() / CFileHandOverList::kOpenListName, std::ios::binary);
        out << "[GENERAL]\r\nNFILES=" << N << "\r\n";
        int n = 0;
        for (const auto& [path, name] : entries) {
            ++n;
            out << CFileHandOverList::EntryKey("PATH", n) << "=" << path << "\r\n"
                << CFileHandOverList::EntryKey("NAME", n) << "=" << name << "\r\n";
        }
    }
    std::string Count(const std::string& table) { return Value("SELECT COUNT(*) FROM " + table); }
    // A row of code `code` that records the test `held` as the file
    // folder + fileName (a folder ending in '/'), with the runs of `runs`,
    // whose codes count up from 100 times the test's.
    void InsertRowRecording(int code, const CRSDbProve::TestOfFile& held, const std::string& folder,
                            const std::string& fileName, const drktest::Test600& runs)
    {
        const std::string date = pelmora::TimeToLocalIso(held.date);
        Sql("INSERT INTO TAB_PROVE (CODICE_PROVA, NOME_PROVA, NOME_FILE, PATH_FILE, DATAORA_FILE, DATAORA_PROVA) "
            "VALUES (" + std::to_string(code) + ", '" + held.name + "', '" + fileName + "', '" + folder + "', '" +
            date + "', '" + date + "')");
        for (const std::string& run : testdb::RunRowsSql(code, runs, 100 * code))
            Sql(run);
    }
    std::vector<std::string> Texts(const pelmora::MessageCapture& c)
    {
        std::vector<std::string> out;
        for (const auto& m : c.Messages())
            out.push_back(m.text);
        return out;
    }

    // The way on after a new start that a box of values not written gives.
    static constexpr const char* kAfterTheNewStart =
        ", load the test and unload it, which writes the values saved in its file to the test database.";

    // The test loaded and changed, then moveFile does to the test database's
    // file what another program did while this one ran; removal, an import and
    // the end of the program each say one thing, which begins as its own box
    // does, never names the database read-only, and goes to check.

    void EachWriteAfterTheDatabaseFileMoved(const fs::path& imported, const std::function<void()>& moveFile,
                                            const std::function<void(const std::string& told)>& check)
    {
        ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
        pelmora::CopyToField(Doc().GetTest(0)->m_runInfo[0].NOTE_READINGS, "edited note");
        Doc().GetTest(0)->SetModified(1);
        moveFile();
        const struct {
            const char* name;
            std::function<void()> act;
            std::string told;
        } cases[] = {
            {"remove", [&] { EXPECT_FALSE(Commands().Remove(kTestCode)); },
             "The test 'Valley' could not be removed from the test database; it stays as it was."},
            {"import", [&] { EXPECT_EQ(Commands().ImportFiles({imported.string()}), 0); },
             "The test file '" + imported.string() + "' was not imported: the test database cannot register it."},
            {"exit", [&] { EXPECT_TRUE(Doc().SaveChangedTestsBeforeClose(true)); },
             "The test file '" + path_.string() +
                 "' is saved, but the test database did not take the values of its runs; the database keeps old "
                 "values of run 1."},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            pelmora::MessageCapture messages(pelmora::ResultOk);
            c.act();
            const std::vector<std::string> told = ToldBesidesTheRemovalQuestion(messages);
            ASSERT_EQ(told.size(), 1u) << (told.empty() ? "" : told.back());
            EXPECT_EQ(told[0].rfind(c.told, 0), 0u) << told[0];
            EXPECT_EQ(told[0].find("readonly"), std::string::npos) << told[0];
            EXPECT_EQ(told[0].find("make sure you may write"), std::string::npos) << told[0];
            check(told[0]);
        }
    }

    ScriptedUi ui_;
    int made_ = 0;  // the files MakeFile made
};

TEST_F(TestFileCommandsTest, ImportRegistersOnceAndWritesTheHeader)
{
    const fs::path file = MakeFile("tracks/new.drk");
    drktest::WriteFile(file, UnnamedRunFile("new.drk", 61234));
    ui_.importFiles = {file.string()};
    pelmora::MessageCapture messages;
    EXPECT_EQ(Commands().Import(), 1);
    EXPECT_TRUE(messages.Messages().empty());
    const std::string folder = (folder_.Path() / "tracks").string() + "/";
    EXPECT_EQ(Value("SELECT NOME_PROVA || '|' || COMMENTO || '|' || IS_IMPORTATO || '|' || CODICE_CAMPIONATO || '|' ||"
                    " CODICE_PISTA || '|' || PATH_FILE FROM TAB_PROVE WHERE NOME_FILE = 'new.drk'"),
              "Imported|dry track|1|2|4|" + folder);
    // The header took the dialog's texts.
    const drktest::Bytes bytes = drktest::ReadFile(file);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[1088 + 120])), "Imported");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[1088 + 80])), "Ann");
    std::string remembered;
    settings_.GetDefaultTrackFolder(remembered);
    EXPECT_EQ(remembered, (folder_.Path() / "tracks").string());

    // Its runs are registered with it; a run without a name gets its
    // default, which the file takes too.
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(NUMERO_RUN || ':' || NOME_RUN, '|') FROM TAB_RUN JOIN TAB_PROVE USING "
                    "(CODICE_PROVA) WHERE NOME_FILE = 'new.drk'"),
              "1:Run 1|2:Run 2 - 6.1234|3:Run 3");
    EXPECT_EQ(RunName(bytes, 1), "Run 2 - 6.1234");

    // Again: refused before the file is opened, and no row.
    EXPECT_EQ(Commands().ImportFiles({file.string()}), 0);
    EXPECT_EQ(Texts(messages), (std::vector<std::string>{CTestFileCommands::AlreadyRegisteredText(file.string(),
                                                                                                "Imported")}));
    EXPECT_EQ(ui_.dialogs, 1);
    EXPECT_EQ(Count("TAB_PROVE WHERE NOME_FILE = 'new.drk'"), "1");
}

// Import opens its chooser at the folder of the last import, however long:
// a folder of more than 1023 bytes is proposed again, not the program folder.
TEST_F(TestFileCommandsTest, ImportProposesTheFolderOfTheLastImportHoweverLong)
{
    const fs::path folder = pelmora::testing::MakeLongFolder(folder_.Path(), "tracks");
    const fs::path file = MakeFile(folder.lexically_relative(folder_.Path()) / "long.drk");
    ASSERT_GT(file.parent_path().string().size(), 1100u);
    ui_.importFiles = {file.string()};
    ASSERT_EQ(Commands().Import(), 1);
    ui_.importFiles.clear();
    Commands().Import();
    EXPECT_EQ(ui_.importFolder, file.parent_path().string());
}

// The download program registers the file while Import's dialog is open:
// the import adds no second row, writes nothing into the file and says
// nothing; the test keeps the row the other program gave it.
TEST_F(TestFileCommandsTest, AFileRegisteredWhileTheImportDialogIsOpenIsLeftToThatRow)
{
    const fs::path file = MakeFile("tracks/meanwhile.drk");
    const drktest::Bytes before = drktest::ReadFile(file);
    ui_.importFiles = {file.string()};
    ui_.whileOpen = [&] {
        EXPECT_EQ(pelmora::RegisterTestFile(file.parent_path().string() + "/", "meanwhile.drk",
                                            CTestFileCommands::Tables(testDb_), 0),
                  pelmora::Registration::Added);
    };
    pelmora::MessageCapture messages;
    EXPECT_EQ(Commands().Import(), 0);
    EXPECT_EQ(Texts(messages), std::vector<std::string>{});
    EXPECT_EQ(ui_.dialogs, 1);
    EXPECT_EQ(Value("SELECT COUNT(*) || '|' || MAX(NOME_PROVA) || '|' || MAX(IS_IMPORTATO) FROM TAB_PROVE WHERE "
                    "NOME_FILE = 'meanwhile.drk'"),
              "1|Valley morning|0");
    EXPECT_EQ(drktest::ReadFile(file), before);
}

// A file the test database already lists: the box names the file and the
// test it is registered as (its name beyond ASCII as typed), and says that
// nothing changed and where the test is listed.
TEST_F(TestFileCommandsTest, ImportOfARegisteredFileNamesTheFileAndTheTest)
{
    const fs::path file = MakeFile("tracks/twice.drk");
    const std::string folder = (folder_.Path() / "tracks").string() + "/";
    Sql("INSERT INTO TAB_PROVE (CODICE_PROVA, NOME_PROVA, NOME_FILE, PATH_FILE) VALUES (31, "
        "'Fin\xC3\xA4le \xE2\x80\x93 left lane', 'twice.drk', '" + folder + "')");
    const drktest::Bytes before = drktest::ReadFile(file);
    ui_.importFiles = {file.string()};
    pelmora::MessageCapture messages;
    EXPECT_EQ(Commands().Import(), 0);
    EXPECT_EQ(Texts(messages),
              (std::vector<std::string>{"This test is already in the database.\nThe test file '" + file.string() +
                                        "' is registered as the test 'Fin\xC3\xA4le \xE2\x80\x93 left lane'; nothing "
                                        "was imported or changed. The run manager lists it under that name (\"Show "
                                        "all\" lists every test)."}));
    EXPECT_EQ(messages.Messages()[0].icon, pelmora::MessageIcon::Information);
    EXPECT_EQ(ui_.dialogs, 0);
    EXPECT_EQ(drktest::ReadFile(file), before);
    EXPECT_EQ(Count("TAB_PROVE WHERE NOME_FILE = 'twice.drk'"), "1");
}

// Import on a disk that takes nothing more: the test database refuses the
// test, or the test file its header, and the main settings file the folder
// the file was chosen from. One cause, one box, the Import's; the settings
// file is named when the program ends, as a file whose changes are lost.
TEST_F(TestFileCommandsTest, ImportOnAFullDiskShowsOneBoxForItsOneCause)
{
    pelmora::ForgetSettingsCausesTold();
    const fs::path ini = CPelmoraSettings::MainIniPath();
    struct Case {
        const char* name;
        bool databaseFull;
        std::string told;
    } const cases[] = {
        {"the test database refuses the test", true, "' was not imported: the test database cannot register it."},
        {"the test file refuses its header", false, "' cannot be saved: there is no space left on the disk."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = MakeFile(std::string("tracks/") + (c.databaseFull ? "full1.drk" : "full2.drk"));
        ui_.importFiles = {file.string()};
        if (c.databaseFull) {
            Sql("CREATE TABLE IF NOT EXISTS filler (b BLOB)");
            Sql("CREATE TRIGGER fill_disk BEFORE INSERT ON TAB_PROVE BEGIN INSERT INTO filler VALUES "
                "(zeroblob(1000000)); END");
            testDb_.ExecuteSQL("PRAGMA max_page_count = 1");
        }
        const fs::path testFile = file;
        pelmora::AtomicFile::SetFailureHook([&](const fs::path& target) {
            return target == ini || (!c.databaseFull && target == testFile);
        });
        pelmora::MessageCapture messages;
        Commands().Import();
        const std::vector<std::string> told = Texts(messages);
        ASSERT_EQ(told.size(), 1u) << told.back();
        EXPECT_EQ(told[0].rfind("The test file '" + file.string() + c.told, 0), 0u) << told[0];
        // The end of the program names the settings file, whose change is lost.
        {
            const pelmora::SettingsSaveAction end(pelmora::SettingsSaveAction::kProgramEnd);
        }
        pelmora::AtomicFile::SetFailureHook({});
        if (c.databaseFull) {
            testDb_.ExecuteSQL("PRAGMA max_page_count = 1073741823");
            Sql("DROP TRIGGER fill_disk");
        }
        ASSERT_EQ(messages.Messages().size(), 2u);
        EXPECT_EQ(messages.Messages()[1].text,
                  "The settings file '" + ini.string() +
                      "' cannot be saved: there is no space left on the disk.\nFree some space on that disk before "
                      "the next start.\nThe program ends now without these settings; the next start "
                      "takes the program's defaults, unless the file is there by then.");
    }
}

// An Import of a file that names values the lists lack, on a test database
// that takes no writes (its disk full, another program's write lock): the
// values cannot be added, so one box refuses the file before the dialog asks
// for anything, and nothing is registered or written. Once the database
// takes writes, the values are listed before the dialog opens, which then
// finds them.
TEST_F(TestFileCommandsTest, AnImportWhoseValuesTheListsCannotTakeIsRefusedBeforeTheDialog)
{
    const std::string lists = "(SELECT COUNT(*) FROM TAB_VEICOLI) || ',' || (SELECT COUNT(*) FROM TAB_PISTE) || ',' "
                              "|| (SELECT COUNT(*) FROM TAB_PILOTI) || ',' || (SELECT COUNT(*) FROM TAB_CAMPIONATI)";
    const std::string listed = Value("SELECT " + lists);
    std::unique_ptr<pelmora::SqliteDatabase> other;
    std::unique_ptr<pelmora::WriteTransaction> held;
    const int timeout = pelmora::BusyTimeout();
    const struct {
        const char* name;
        std::function<void(bool)> refuse;
        const char* reason;
    } cases[] = {
        {"full disk", [&](bool on) { FillTheDisk(on, "INSERT ON TAB_PILOTI"); }, "database or disk is full"},
        {"another program's write lock",
         [&](bool on) {
             if (on) {
                 other = std::make_unique<pelmora::SqliteDatabase>();
                 other->OpenFile(DatabaseFile(), false);
                 held = std::make_unique<pelmora::WriteTransaction>(*other);
                 other->ExecuteSQL("UPDATE TAB_RUN SET NOME_RUN = NOME_RUN WHERE CODICE_PROVA = 99");
                 pelmora::SetBusyTimeout(0);
             } else {
                 held.reset();
                 other.reset();
                 pelmora::SetBusyTimeout(timeout);
             }
             pelmora::EndDatabaseCommand();
         },
         "database is locked"},
    };
    const fs::path file = MakeFile("tracks/new.drk");
    const drktest::Bytes before = drktest::ReadFile(file);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui_.dialogs = 0;
        c.refuse(true);
        pelmora::MessageCapture messages;
        EXPECT_EQ(Commands().ImportFiles({file.string()}), 0);
        c.refuse(false);
        EXPECT_EQ(ui_.dialogs, 0);
        ASSERT_EQ(messages.Messages().size(), 1u);
        const std::string& told = messages.Messages()[0].text;
        EXPECT_EQ(told.rfind("The test file '" + file.string() +
                                 "' was not imported: the test database cannot register it.\n\n",
                             0),
                  0u)
            << told;
        EXPECT_NE(told.find(c.reason), std::string::npos) << told;
        EXPECT_EQ(told.find("They stay as the test holds them"), std::string::npos) << told;
        EXPECT_EQ(Value("SELECT " + lists), listed);
        EXPECT_EQ(Count("TAB_PROVE WHERE NOME_FILE = 'new.drk'"), "0");
        EXPECT_EQ(drktest::ReadFile(file), before);
    }
    pelmora::MessageCapture messages;
    EXPECT_EQ(Commands().ImportFiles({file.string()}), 1);
    EXPECT_EQ(ui_.dialogs, 1);
    EXPECT_TRUE(messages.Messages().empty()) << messages.Messages().front().text;
    EXPECT_EQ(Value("SELECT (SELECT COUNT(*) FROM TAB_VEICOLI WHERE NOME_VEICOLO = 'Dragster 1') || (SELECT COUNT(*) "
                    "FROM TAB_PISTE WHERE NOME_PISTA = 'Valley strip') || (SELECT COUNT(*) FROM TAB_PILOTI WHERE "
                    "NOME_PILOTA = 'A. Driver') || (SELECT COUNT(*) FROM TAB_CAMPIONATI WHERE NOME_CAMPIONATO = "
                    "'Grass 2007')"),
              "1111");
}

// An import of an edited copy of a test whose folder is away (the same name
// and date, a run's time changed) registers the copy with a row of its own
// and says once which row it left aside, why and what to do; that row keeps
// its runs.
TEST_F(TestFileCommandsTest, ImportOfAnEditedCopyTellsOnceTheRowItLeftAside)
{
    const drktest::Test600 original = ThreeRunTest();
    drktest::Test600 edited = original;
    edited.runs[1].time0060 += 16;
    const fs::path copy = MakeFile("tracks/Race/copy.drk", edited);
    const std::optional<CRSDbProve::TestOfFile> held = pelmora::ReadTestOfFile(copy.string());
    ASSERT_TRUE(held);
    const std::string away = (folder_.Path() / "tracks" / "race").string() + "/";
    const std::string date = pelmora::TimeToLocalIso(held->date);
    InsertRowRecording(20, *held, away, "copy.drk", original);

    pelmora::MessageCapture messages;
    EXPECT_EQ(Commands().ImportFiles({copy.string()}), 1);
    const std::vector<std::string> texts = Texts(messages);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("This row of the test database was left as it is:", 0), 0u) << texts[0];
    EXPECT_NE(texts[0].find("\nThe row of the test '" + held->name + "' of " + date + ", for the file '" + away +
                            "copy.drk', is not the row of '" + copy.string() +
                            "': its run 2 has other times than the test file's run 2.\n"),
              std::string::npos)
        << texts[0];
    EXPECT_EQ(Count("TAB_PROVE WHERE NOME_FILE = 'copy.drk'"), "2");
    EXPECT_EQ(Value("SELECT PATH_FILE FROM TAB_PROVE WHERE CODICE_PROVA = 20"), away);
    EXPECT_EQ(Count("TAB_RUN WHERE CODICE_PROVA = 20"), "3");
}

// An import of a test whose row named it where it lay before (its folder
// renamed, the row as an earlier version cut it) takes that row over: the box
// says that the row names the file now, not that nothing changed.
TEST_F(TestFileCommandsTest, ImportOfATestWhoseRowNamedItElsewhereSaysTheRowNamesItNow)
{
    const drktest::Test600 test = ThreeRunTest();
    const fs::path file = MakeFile("tracks/Race/moved.drk", test);
    const std::optional<CRSDbProve::TestOfFile> held = pelmora::ReadTestOfFile(file.string());
    ASSERT_TRUE(held);
    const std::string before = (folder_.Path() / "tracks" / "race").string() + "/";
    InsertRowRecording(20, *held, before, "moved.drk", test);

    pelmora::MessageCapture messages;
    EXPECT_EQ(Commands().ImportFiles({file.string()}), 0);
    const std::vector<std::string> texts = Texts(messages);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "This test is already in the database.\nThe test file '" + file.string() +
                            "' is registered as the test '" + pelmora::Cp1252ToUtf8(held->name) +
                            "': its row, which named it as '" + before +
                            "moved.drk', names this file now, with its runs; nothing was imported. The run manager "
                            "lists it under that name (\"Show all\" lists every test).");
    EXPECT_EQ(Value("SELECT PATH_FILE FROM TAB_PROVE WHERE CODICE_PROVA = 20"), file.parent_path().string() + "/");
    EXPECT_EQ(Count("TAB_RUN WHERE CODICE_PROVA = 20"), "3");

    // Imported again, the row is found as it is: nothing changed.
    pelmora::MessageCapture again;
    EXPECT_EQ(Commands().ImportFiles({file.string()}), 0);
    EXPECT_EQ(Texts(again), (std::vector<std::string>{CTestFileCommands::AlreadyRegisteredText(
                                file.string(), pelmora::Cp1252ToUtf8(held->name))}));
}

TEST_F(TestFileCommandsTest, ImportRefusals)
{
    const fs::path quoted = MakeFile("it's/a.drk");
    const fs::path good = MakeFile("tracks/b.drk");
    const fs::path broken = folder_.Path() / "tracks" / "broken.drk";
    std::ofstream(broken) << "not a test";
    pelmora::MessageCapture messages;
    // One file's failure does not stop the others; each is told in one box,
    // which names the file that could not be opened and why.
    EXPECT_EQ(Commands().ImportFiles({quoted.string(), broken.string(), good.string()}), 1);
    const auto texts = Texts(messages);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0],
              "The path and the name of the selected file can NOT use ' ' ' character.\n"
              "Impossible to import the file you choose. Try again after renaming it on your hard drive.");
    EXPECT_EQ(texts[1].rfind("The test file '" + broken.string() + "' cannot be opened.\n", 0), 0u) << texts[1];
    EXPECT_EQ(Count("TAB_PROVE"), "2");

    ui_.ok = false;  // cancelled properties: nothing registered
    const fs::path other = MakeFile("tracks/c.drk");
    EXPECT_EQ(Commands().ImportFiles({other.string()}), 0);
    EXPECT_EQ(Count("TAB_PROVE"), "2");
}

TEST_F(TestFileCommandsTest, ImportFromRemovableMediaCopiesIntoData)
{
    // valley.drk is already in DATA: the copy goes to the first free number.
    const fs::path media = MakeFile("removable/valley.drk");
    fs::create_directories(folder_.Path() / "DATA" / "000001");
    drktest::WriteFile(folder_.Path() / "DATA" / "000001" / "valley.drk", {1});
    pelmora::MessageCapture messages;
    EXPECT_EQ(Commands().ImportFiles({media.string()}), 1);
    const fs::path copy = folder_.Path() / "DATA" / "000002" / "valley.drk";
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_EQ(Value("SELECT PATH_FILE FROM TAB_PROVE WHERE CODICE_PROVA = 8"), copy.parent_path().string() + "/");
}

// Import of a test file the program holds loaded (its row removed meanwhile
// by another program, the one road to it): refused with what to do, before
// the dialog, so that the row and the file never name two different tests
// once the unload has written the loaded test back; unloaded, it imports.
TEST_F(TestFileCommandsTest, ImportOfALoadedTestSaysToUnloadItFirst)
{
    ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
    Sql("DELETE FROM TAB_RUN WHERE CODICE_PROVA = 7");
    Sql("DELETE FROM TAB_PROVE WHERE CODICE_PROVA = 7");
    const auto rowName = [&] { return Value("SELECT NOME_PROVA FROM TAB_PROVE WHERE NOME_FILE = 'valley.drk'"); };
    const auto fileName = [&] {
        const drktest::Bytes bytes = drktest::ReadFile(path_);
        return std::string(reinterpret_cast<const char*>(&bytes[1088 + 120]));
    };
    CTestFileCommands commands(testDb_, ui_, nullptr, &Doc());
    {
        pelmora::MessageCapture messages;
        EXPECT_EQ(commands.ImportFiles({path_.string()}), 0);
        EXPECT_EQ(Texts(messages), (std::vector<std::string>{
                                       "The test file '" + path_.string() +
                                       "' was not imported: the test is loaded, and its unload writes the loaded "
                                       "test back over the file.\nWhat to do: close its runs in the time plot, then "
                                       "import it again."}));
        EXPECT_EQ(ui_.dialogs, 0);
    }
    EXPECT_EQ(rowName(), "");
    Doc().UnloadRun(0, -1);
    EXPECT_EQ(fileName(), file_.testName);

    pelmora::MessageCapture messages;
    EXPECT_EQ(commands.ImportFiles({path_.string()}), 1);
    EXPECT_TRUE(messages.Messages().empty());
    EXPECT_EQ(rowName(), "Imported");
    EXPECT_EQ(fileName(), "Imported");
}

// Import of a file whose loaded test was set apart from it (the file holds
// another test now, and the loaded test went beside it): that test's unload
// never writes the file, so the file imports.
TEST_F(TestFileCommandsTest, ImportOfAFileWhoseLoadedTestWasSetApartFromItImports)
{
    const fs::path file = MakeFile("tracks/heat.drk");
    ASSERT_EQ(Doc().LoadRun(file.string(), -1, 0), 1);
    drktest::Test600 heat = AnotherHeat("Evening heat");
    heat.fileName = "heat.drk";
    drktest::WriteFile(file, heat.Build());
    {
        pelmora::MessageCapture kept;
        ASSERT_EQ(Doc().SaveTest(0), CPelmoraDoc::kKeptBeside);
    }
    CTestFileCommands commands(testDb_, ui_, nullptr, &Doc());
    pelmora::MessageCapture messages;
    EXPECT_EQ(commands.ImportFiles({file.string()}), 1);
    EXPECT_EQ(Texts(messages), std::vector<std::string>{});
    EXPECT_EQ(Value("SELECT NOME_PROVA FROM TAB_PROVE WHERE NOME_FILE = 'heat.drk'"), "Imported");
}

TEST_F(TestFileCommandsTest, RemoveAsksThenDeletesRowsAndReferences)
{
    CustomSelectParam picked;
    picked.item_id = 1;
    picked.tests = {7};
    picked.selection = {101, 102};
    CDBSelection::SetCriteria({picked}, 1);
    {
        pelmora::MessageCapture cancel(pelmora::ResultCancel);
        EXPECT_FALSE(Commands().Remove(7));
        EXPECT_EQ(Texts(cancel),
                  (std::vector<std::string>{"Test will be removed from database but not from hard disk. Continue?"}));
    }
    EXPECT_EQ(Count("TAB_RUN WHERE CODICE_PROVA = 7"), "4");
    pelmora::MessageCapture ok(pelmora::ResultOk);
    EXPECT_TRUE(Commands().Remove(7));
    EXPECT_EQ(Count("TAB_RUN WHERE CODICE_PROVA = 7"), "0");
    EXPECT_EQ(Count("TAB_PROVE WHERE CODICE_PROVA = 7"), "0");
    EXPECT_EQ(Count("TAB_RUN"), "1");  // the other test's run stays
    EXPECT_TRUE(fs::exists(path_));
    CustomSelectList list;
    CDBSelection::GetCriteria(list, 1);
    EXPECT_TRUE(list[0].tests.empty());
    EXPECT_TRUE(list[0].selection.empty());
}

TEST_F(TestFileCommandsTest, ExportCopiesButNeverOntoItself)
{
    pelmora::MessageCapture messages;
    ui_.exportPath = path_.string();
    EXPECT_FALSE(Commands().Export(7));
    EXPECT_EQ(ui_.exportName, "valley.drk");
    EXPECT_EQ(drktest::ReadFile(path_), bytes_);

    ui_.exportPath = (folder_.Path() / "cdrom" / "x.drk").string();
    EXPECT_FALSE(Commands().Export(7));

    const fs::path target = folder_.Path() / "out.drk";
    ui_.exportPath = target.string();
    EXPECT_TRUE(Commands().Export(7));
    EXPECT_EQ(drktest::ReadFile(target), bytes_);
    EXPECT_EQ(Texts(messages), (std::vector<std::string>{"Impossible to export the test file onto itself.",
                                                          "Impossible to save on this media."}));
    ui_.exportPath.reset();
    EXPECT_FALSE(Commands().Export(7));
}

// An export the chosen place cannot take, or whose test file cannot be read:
// the chosen file is as it was (or not made), nothing is left beside it, and
// the one box names the file, the reason and what to do.
TEST_F(TestFileCommandsTest, AnExportThatCannotBeMadeLeavesTheChosenFileAsItWas)
{
    const fs::path out = folder_.Path() / "out";
    const fs::path target = out / "small.drk";
    const std::string old = "the small test that was there";
    struct Case {
        const char* name;
        bool targetThere;
        std::function<void()> breakIt, mendIt;
        std::string told;
    };
    const auto fullDisk = [&] {
        pelmora::AtomicFile::SetFailureHook([&](const fs::path& path) { return path == target; });
    };
    const auto spaceAgain = [] { pelmora::AtomicFile::SetFailureHook({}); };
    const fs::path moved = folder_.Path() / "moved.drk";
    const fs::path unplugged = folder_.Path() / "unplugged";
    const Case cases[] = {
        {"full disk over a file", true, fullDisk, spaceAgain,
         "The test file '" + target.string() + "' cannot be saved: there is no space left on the disk.\nFree some "
         "space on that disk, then export it again.\nThe file keeps what it held before."},
        {"full disk, new name", false, fullDisk, spaceAgain,
         "The test file '" + target.string() + "' cannot be saved: there is no space left on the disk.\nFree some "
         "space on that disk, then export it again.\nNo file was made."},
        {"file nobody may write", true, [&] { fs::permissions(target, fs::perms::owner_read); },
         [&] { fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write); },
         "The test file '" + target.string() + "' cannot be saved: you may not write to the file or its folder.\n"
         "Make the file and its folder writable for your user, then export it again.\nThe file keeps what it held "
         "before."},
        // The chosen name, a link into a folder that is missing: the box
        // names where it leads and that folder; the link stays as it was.
        {"link into a missing folder", false, [&] { fs::create_symlink(unplugged / "small.drk", target); },
         [&] {
             EXPECT_EQ(fs::read_symlink(target), unplugged / "small.drk");
             fs::remove(target);
         },
         "The test file '" + target.string() + "' (a link to '" + (unplugged / "small.drk").string() +
             "') cannot be saved: the folder it leads to, '" + unplugged.string() + "', is missing.\nConnect the "
             "disk that holds that folder (or point the link at a file in a folder that is there), then export it "
             "again.\nNo file was made."},
        {"test file gone", false, [&] { fs::rename(path_, moved); }, [&] { fs::rename(moved, path_); },
         "The test file '" + path_.string() + "' cannot be read: no such file or directory.\nCheck that the test "
         "file is there and that you may read it, then export it again.\nNothing was exported."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(out);
        fs::create_directories(out);
        if (c.targetThere)
            std::ofstream(target, std::ios::binary) << old;
        ui_.exportPath = target.string();
        c.breakIt();
        pelmora::MessageCapture messages;
        const bool exported = Commands().Export(kTestCode);
        c.mendIt();
        EXPECT_FALSE(exported);
        EXPECT_EQ(Texts(messages), std::vector<std::string>{c.told});
        EXPECT_EQ(messages.Messages().back().icon, pelmora::MessageIcon::Error);
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(out))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, c.targetThere ? std::vector<std::string>{"small.drk"} : std::vector<std::string>{});
        if (c.targetThere) {
            std::ifstream in(target, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), old);
        }
    }
    // The same export with room: the whole test replaces the file.
    EXPECT_TRUE(Commands().Export(kTestCode));
    EXPECT_EQ(drktest::ReadFile(target), bytes_);
}

// An export to a file or folder named with the words of the advice, on a
// full disk: the box names the chosen file as it is, and the advice alone
// says to export again.
TEST_F(TestFileCommandsTest, AnExportToAFileNamedWithTheWordsOfTheAdviceNamesItAsItIs)
{
    for (const fs::path& relative : {fs::path("out") / "x, then save again.drk",
                                    fs::path("out, then save again.") / "small.drk"}) {
        SCOPED_TRACE(relative.string());
        const fs::path target = folder_.Path() / relative;
        fs::create_directories(target.parent_path());
        ui_.exportPath = target.string();
        pelmora::AtomicFile::SetFailureHook([&](const fs::path& path) { return path == target; });
        pelmora::MessageCapture messages;
        EXPECT_FALSE(Commands().Export(kTestCode));
        pelmora::AtomicFile::SetFailureHook({});
        EXPECT_EQ(Texts(messages), std::vector<std::string>{"The test file '" + target.string() +
                                                            "' cannot be saved: there is no space left on the disk.\n"
                                                            "Free some space on that disk, then export it again.\n"
                                                            "No file was made."});
    }
}

TEST_F(TestFileCommandsTest, MailGoesThroughTheMailClientWithArguments)
{
    std::vector<std::vector<std::string>> calls;
    bool first = true;
    const pelmora::testing::MailDesktop desktop([&](const std::vector<std::string>& argv, bool) {
        calls.push_back(argv);
        pelmora::LaunchResult r;
        r.started = !first;
        r.exitCode = first ? -1 : 0;
        first = false;
        return r;
    });
    EXPECT_TRUE(Commands().SendByEmail(7));
    ASSERT_EQ(calls.size(), 2u);
    const std::string path = path_.string();
    const auto has = [](const std::vector<std::string>& argv, const std::vector<std::string>& pair) {
        return std::search(argv.begin(), argv.end(), pair.begin(), pair.end()) != argv.end();
    };
    EXPECT_EQ(calls[0].front(), "xdg-email");
    EXPECT_TRUE(has(calls[0], {"--cc", CTestFileCommands::kSoftwareMailbox}));
    EXPECT_TRUE(has(calls[0], {"--subject", "File '" + path + "' is being sent."}));
    EXPECT_TRUE(has(calls[0], {"--attach", path}));
    EXPECT_EQ(calls[0].back(), CTestFileCommands::kSupportMailbox);
    // The mail program could not be started: a link that asks for the file.
    ASSERT_EQ(calls[1].size(), 2u);
    EXPECT_EQ(calls[1][1].rfind(std::string("mailto:") + CTestFileCommands::kSupportMailbox + "?", 0), 0u);
    EXPECT_NE(calls[1][1].find("Please%20attach%20files"), std::string::npos);

    // A file that is gone, and one whose name a folder now has: the support
    // is mailed without a file, and nothing else is said.
    fs::remove(path_);
    for (const bool folderInPlace : {false, true}) {
        SCOPED_TRACE(folderInPlace ? "a folder in its place" : "gone");
        if (folderInPlace)
            fs::create_directory(path_);
        calls.clear();
        pelmora::MessageCapture messages;
        EXPECT_TRUE(Commands().SendByEmail(7));
        EXPECT_TRUE(messages.Messages().empty());
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_TRUE(has(calls[0], {"--subject", "Unable to find file '" + path + "' on your hard disk."}));
        EXPECT_EQ(std::count(calls[0].begin(), calls[0].end(), std::string("--attach")), 0);
    }
    fs::remove(path_);
    calls.clear();
    EXPECT_FALSE(Commands().SendByEmail(55));
    EXPECT_TRUE(calls.empty());
}

TEST_F(TestFileCommandsTest, MailWithoutAMailProgramNamesTheFileToAttachByHand)
{
    // No xdg-email at all, then one that fails: both ways refused each time.
    // Then no mail program set, where the desktop's mail command may end well
    // all the same (a browser takes the link): nothing is started.
    const struct {
        const char* what;
        const char* mailProgram;  // what the desktop names for mailto links
        bool started;
        int exitCode;
        int launches;
    } cases[] = {
        {"no xdg-email", "mail.desktop", false, -1, 2},
        {"xdg-email fails", "mail.desktop", true, 3, 2},
        {"no mail program set", "", true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int launches = 0;
        const pelmora::testing::MailDesktop desktop(
            [&](const std::vector<std::string>&, bool) {
                ++launches;
                pelmora::LaunchResult r;
                r.started = c.started;
                r.exitCode = c.exitCode;
                return r;
            },
            c.mailProgram);
        pelmora::MessageCapture messages;
        EXPECT_FALSE(Commands().SendByEmail(7));
        EXPECT_EQ(launches, c.launches);
        ASSERT_EQ(messages.Messages().size(), 1u);
        EXPECT_EQ(messages.Messages()[0].text,
                  std::string("No mail program could be started to send the test file.\nPlease write an e-mail to ") +
                      CTestFileCommands::kSupportMailbox + " and attach by hand the file '" +
                      path_.filename().string() + "' from the folder '" + path_.parent_path().string() + "'.");
    }
}

TEST_F(TestFileCommandsTest, PropertiesOfAnUnloadedTestWriteTheFileThenTheRow)
{
    CRSDbProve::tagPROVA_DB row;
    ASSERT_TRUE(Commands().ReadTest(7, row, CTestFileCommands::kPropertiesCommand));
    EXPECT_EQ(Commands().EditTestProperties(row), 1);
    EXPECT_EQ(ui_.shownName, file_.testName);
    EXPECT_EQ(Value("SELECT NOME_PROVA || '|' || CODICE_PISTA FROM TAB_PROVE WHERE CODICE_PROVA = 7"), "Imported|4");
    const drktest::Bytes bytes = drktest::ReadFile(path_);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[1088 + 120])), "Imported");

    // A missing file offers the removal; No keeps the row.
    fs::remove(path_);
    pelmora::MessageCapture no(pelmora::ResultNo);
    EXPECT_EQ(Commands().EditTestProperties(row), 0);
    EXPECT_EQ(Texts(no), (std::vector<std::string>{
                             "Unable to open test (Test file path or name do not exist), delete this test from database ?"}));
    EXPECT_EQ(Count("TAB_PROVE WHERE CODICE_PROVA = 7"), "1");
}

TEST_F(TestFileCommandsTest, PropertiesOfALoadedTestReachTheRow)
{
    ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 1), 1);
    int slot = -1;
    ASSERT_TRUE(Doc().FindLoadedTest(folderText_, file_.fileName, slot, -1));
    EXPECT_TRUE(Commands().EditLoadedTestProperties(Doc(), slot));
    EXPECT_EQ(Value("SELECT NOME_PROVA || '|' || COMMENTO || '|' || CODICE_CAMPIONATO FROM TAB_PROVE WHERE CODICE_PROVA = 7"),
              "Imported|dry track|2");
    EXPECT_EQ(pelmora::FieldToString(Doc().GetTest(slot)->m_parGar.testName), "Imported");
    EXPECT_FALSE(Commands().EditLoadedTestProperties(Doc(), 3));
}

// A database that refuses writes (as a read-only file does): the new
// properties are told as not stored, and neither the file nor the row changes.
TEST_F(TestFileCommandsTest, PropertiesTheDatabaseCannotStoreLeaveTheFileAsItWas)
{
    for (const bool loaded : {false, true}) {
        SCOPED_TRACE(loaded ? "loaded test" : "test not loaded");
        int slot = -1;
        if (loaded) {
            ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 1), 1);
            ASSERT_TRUE(Doc().FindLoadedTest(folderText_, file_.fileName, slot, -1));
        }
        const drktest::Bytes before = drktest::ReadFile(path_);
        testDb_.ExecuteSQL("PRAGMA query_only = 1");
        pelmora::MessageCapture messages;
        if (loaded) {
            EXPECT_TRUE(Commands().EditLoadedTestProperties(Doc(), slot));
            EXPECT_EQ(pelmora::FieldToString(Doc().GetTest(slot)->m_parGar.testName), file_.testName);
        } else {
            CRSDbProve::tagPROVA_DB row;
            ASSERT_TRUE(Commands().ReadTest(7, row, CTestFileCommands::kPropertiesCommand));
            EXPECT_EQ(Commands().EditTestProperties(row), 0);
        }
        testDb_.ExecuteSQL("PRAGMA query_only = 0");
        ASSERT_EQ(messages.Messages().size(), 1u);
        const std::string& text = messages.Messages()[0].text;
        EXPECT_EQ(text.rfind("The properties of the test 'Valley' cannot be stored in the test database.\n"
                             "The test file '" + path_.string() + "' was not changed.\n\n"
                             "ERROR updating recordset in QEL Database '",
                             0),
                  0u)
            << text;
        EXPECT_NE(text.find("readonly database"), std::string::npos) << text;
        EXPECT_NE(text.find("What to do: make sure you may write the database file"), std::string::npos) << text;
        EXPECT_EQ(drktest::ReadFile(path_), before);
        EXPECT_FALSE(fs::exists(folder_.Path() / "DATA" / "valley.bak"));
        EXPECT_EQ(Value("SELECT NOME_PROVA FROM TAB_PROVE WHERE CODICE_PROVA = 7"), "Valley");
    }
}

// The row of a loaded test cannot be looked up (its table unreadable): told
// once as a row that cannot be stored, and neither the file nor the loaded
// test takes the new name.
TEST_F(TestFileCommandsTest, PropertiesOfALoadedTestWhoseRowCannotBeFoundChangeNothing)
{
    ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 1), 1);
    int slot = -1;
    ASSERT_TRUE(Doc().FindLoadedTest(folderText_, file_.fileName, slot, -1));
    ASSERT_EQ(Doc().SaveTest(slot), 1);
    const drktest::Bytes before = drktest::ReadFile(path_);
    Sql("ALTER TABLE TAB_PROVE RENAME COLUMN NOME_FILE TO FILE_NAME");
    hints_.hints.clear();
    pelmora::MessageCapture messages;
    Commands().EditLoadedTestProperties(Doc(), slot);
    Sql("ALTER TABLE TAB_PROVE RENAME COLUMN FILE_NAME TO NOME_FILE");
    ASSERT_EQ(messages.Messages().size(), 1u);
    const std::string& text = messages.Messages()[0].text;
    EXPECT_EQ(text.rfind("The properties of the test '" + file_.testName +
                             "' cannot be stored in the test database.\nThe test file '" + path_.string() +
                             "' was not changed.\n\nERROR opening recordset",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("NOME_FILE"), std::string::npos) << text;
    EXPECT_EQ(drktest::ReadFile(path_), before);
    EXPECT_EQ(pelmora::FieldToString(Doc().GetTest(slot)->m_parGar.testName), file_.testName);
    EXPECT_TRUE(hints_.hints.empty());
    EXPECT_EQ(Value("SELECT NOME_PROVA FROM TAB_PROVE WHERE CODICE_PROVA = 7"), "Valley");
}

// Properties of a test file nobody may write: said before the dialog, in the
// words of a failed save, for a loaded test and one that is not.
TEST_F(TestFileCommandsTest, PropertiesOfATestFileNobodyMayWriteAreRefusedBeforeTheDialog)
{
    for (const bool loaded : {false, true}) {
        SCOPED_TRACE(loaded ? "loaded test" : "test not loaded");
        int slot = -1;
        if (loaded) {
            ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 1), 1);
            ASSERT_TRUE(Doc().FindLoadedTest(folderText_, file_.fileName, slot, -1));
        }
        const drktest::Bytes before = drktest::ReadFile(path_);
        fs::permissions(path_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        pelmora::MessageCapture messages;
        if (loaded) {
            EXPECT_FALSE(Commands().EditLoadedTestProperties(Doc(), slot));
        } else {
            CRSDbProve::tagPROVA_DB row;
            ASSERT_TRUE(Commands().ReadTest(7, row, CTestFileCommands::kPropertiesCommand));
            EXPECT_EQ(Commands().EditTestProperties(row), 0);
        }
        fs::permissions(path_, fs::perms::owner_write, fs::perm_options::add);
        EXPECT_EQ(Texts(messages), std::vector<std::string>{
                                       "The properties of the test file '" + path_.string() +
                                       "' cannot be changed: you may not write to the file or its folder.\nMake the "
                                       "file and its folder writable for your user, then change them again."});
        EXPECT_EQ(ui_.dialogs, 0);
        EXPECT_EQ(drktest::ReadFile(path_), before);
        EXPECT_EQ(Value("SELECT NOME_PROVA FROM TAB_PROVE WHERE CODICE_PROVA = 7"), "Valley");
    }
}

// A test file that cannot be written (here the disk fills up): the row,
// written first, is taken back, so file and row keep agreeing.
TEST_F(TestFileCommandsTest, PropertiesTheFileCannotTakeLeaveTheRowAsItWas)
{
    const drktest::Bytes before = drktest::ReadFile(path_);
    DrkOutputFile::SetWriteFailureHook([](std::uint64_t, std::size_t) { return true; });
    CRSDbProve::tagPROVA_DB row;
    ASSERT_TRUE(Commands().ReadTest(7, row, CTestFileCommands::kPropertiesCommand));
    pelmora::MessageCapture messages;
    EXPECT_EQ(Commands().EditTestProperties(row), 0);
    DrkOutputFile::SetWriteFailureHook({});
    EXPECT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(Value("SELECT NOME_PROVA FROM TAB_PROVE WHERE CODICE_PROVA = 7"), "Valley");
    EXPECT_EQ(drktest::ReadFile(path_), before);
}

// A value the dialog could not look up (its table unreadable) keeps the
// row's code; import refuses to guess one for a new row.
TEST_F(TestFileCommandsTest, ACodeTheDialogCouldNotLookUpIsNeverWritten)
{
    Sql("UPDATE TAB_PROVE SET CODICE_PISTA = 3, CODICE_PILOTA = 5 WHERE CODICE_PROVA = 7");
    ui_.result.trackKnown = false;
    ui_.result.trackCode = -1;
    ui_.result.driverCode = 6;
    CRSDbProve::tagPROVA_DB row;
    ASSERT_TRUE(Commands().ReadTest(7, row, CTestFileCommands::kPropertiesCommand));
    pelmora::MessageCapture messages;
    EXPECT_EQ(Commands().EditTestProperties(row), 1);
    EXPECT_TRUE(messages.Messages().empty());
    EXPECT_EQ(Value("SELECT NOME_PROVA || '|' || CODICE_PISTA || '|' || CODICE_PILOTA FROM TAB_PROVE"
                    " WHERE CODICE_PROVA = 7"),
              "Imported|3|6");

    const fs::path file = MakeFile("tracks/new.drk");
    const drktest::Bytes before = drktest::ReadFile(file);
    EXPECT_EQ(Commands().ImportFiles({file.string()}), 0);
    EXPECT_EQ(Texts(messages), (std::vector<std::string>{
                                   "The test file '" + file.string() +
                                   "' was not imported: the test database cannot give it the codes of all its values."}));
    EXPECT_EQ(Count("TAB_PROVE WHERE NOME_FILE = 'new.drk'"), "0");
    EXPECT_EQ(drktest::ReadFile(file), before);
}

// The test database locked by another program while the dialog looked the
// test's values up: the refusal says why, and what to do.
TEST_F(TestFileCommandsTest, AnImportRefusedForItsCodesSaysWhyAndWhatToDo)
{
    const fs::path file = MakeFile("tracks/new.drk");
    ui_.result.trackKnown = false;
    ui_.result.trackCode = -1;
    ui_.result.lookUpFailure = pelmora::RecordsetErrorText(
        "updating", &testDb_, pelmora::SqlError(5, "database is locked", "database is locked"));
    pelmora::MessageCapture messages;
    EXPECT_EQ(Commands().ImportFiles({file.string()}), 0);
    ASSERT_EQ(messages.Messages().size(), 1u);
    const std::string& told = messages.Messages()[0].text;
    EXPECT_EQ(told.rfind("The test file '" + file.string() +
                             "' was not imported: the test database cannot give it the codes of all its values.\n\n",
                         0),
              0u)
        << told;
    EXPECT_NE(told.find("database is locked"), std::string::npos) << told;
    EXPECT_NE(told.find("What to do: close the other program that uses the database, then try again."),
              std::string::npos)
        << told;
    EXPECT_EQ(Count("TAB_PROVE WHERE NOME_FILE = 'new.drk'"), "0");
}

// A runs table of another layout (a column renamed) takes no run of the
// test: the import registers nothing, neither the test nor its runs, and says
// why and what to do; the file stays as it was.
TEST_F(TestFileCommandsTest, AnImportWhoseRunsTheDatabaseRefusesRegistersNothing)
{
    const fs::path file = MakeFile("tracks/new.drk");
    const drktest::Bytes before = drktest::ReadFile(file);
    Sql("ALTER TABLE TAB_RUN RENAME COLUMN NOTE_RUN TO NOTE_OF_RUN");
    pelmora::MessageCapture messages;
    EXPECT_EQ(Commands().ImportFiles({file.string()}), 0);
    ASSERT_EQ(messages.Messages().size(), 1u);
    const std::string& told = messages.Messages()[0].text;
    EXPECT_EQ(told.rfind("The test file '" + file.string() +
                             "' was not imported: the test database did not take its runs, so no part of the test "
                             "is registered.\n\n",
                         0),
              0u)
        << told;
    EXPECT_NE(told.find("has no column named NOTE_RUN"), std::string::npos) << told;
    EXPECT_NE(told.find("What to do: the database is damaged or incomplete."), std::string::npos) << told;
    EXPECT_EQ(Count("TAB_PROVE WHERE NOME_FILE = 'new.drk'"), "0");
    EXPECT_EQ(Count("TAB_RUN"), "5");
    EXPECT_EQ(drktest::ReadFile(file), before);
}

// Import refuses a test file of an older format version before anything
// converts it: the file stays byte for byte, no backup appears.
TEST_F(TestFileCommandsTest, AnOlderTestFileIsRefusedWithoutBeingWritten)
{
    const fs::path file = folder_.Path() / "tracks" / "old.drk";
    fs::create_directories(file.parent_path());
    drktest::WriteFile(file, drktest::SmallTest100());
    const drktest::Bytes before = drktest::ReadFile(file);
    pelmora::MessageCapture messages;
    EXPECT_EQ(Commands().ImportFiles({file.string()}), 0);
    // The file opened: the refusal says why and what to do instead.
    EXPECT_EQ(Texts(messages),
              (std::vector<std::string>{"The test file '" + file.string() +
                                        "' has the format version 100, which cannot be registered in the test "
                                        "database: only version 600 test files can be. The file was not changed.\n"
                                        "What to do: import a version 600 file of the same test instead (QelDownload "
                                        "saves every test it downloads as one); this older file can stay where it "
                                        "is."}));
    EXPECT_EQ(drktest::ReadFile(file), before);
    EXPECT_FALSE(fs::exists(folder_.Path() / "tracks" / "old.bak"));
    EXPECT_EQ(ui_.dialogs, 0);
    EXPECT_EQ(Count("TAB_PROVE WHERE NOME_FILE = 'old.drk'"), "0");
}

TEST_F(TestFileCommandsTest, HandedOverFilesAreLoadedAndTheListDeleted)
{
    const fs::path second = MakeFile("DATA/second.drk");
    const fs::path list = folder_.Path() / "FileToOpen.kjs";
    std::ofstream(list, std::ios::binary) << "[GENERAL]\r\nNFILES=3\r\n"
                                          << "PATH_0001=" << folderText_ << "\r\nNAME_0001=valley.drk\r\n"
                                          << "PATH_0002=" << folderText_ << "\r\nNAME_0002=gone.drk\r\n"
                                          << "PATH_0003=" << folderText_ << "\r\nNAME_0003=second.drk\r\n";
    EXPECT_TRUE(Commands().OpenHandedOverFiles(Doc()));
    EXPECT_EQ(Doc().GetLoadedTestCount(), 2);
    EXPECT_FALSE(fs::exists(list));
    EXPECT_FALSE(Commands().OpenHandedOverFiles(Doc()));
}

// A test handed over again while it is loaded (a save of the download
// program killed after its entry, handed over again by the next start): the
// loaded test comes forward with every run shown as after its load, and no
// second copy opens, also when every slot is taken.
TEST_F(TestFileCommandsTest, ATestHandedOverAgainWhileLoadedComesForwardAndIsNotOpenedTwice)
{
    MakeFile("DATA/handed.drk");
    for (const int others : {0, 3}) {
        SCOPED_TRACE(std::to_string(others) + " other tests loaded");
        HandOver(folder_.Path(), folderText_, "handed.drk");
        ASSERT_TRUE(Commands().OpenHandedOverFiles(Doc()));
        int slot = -1;
        ASSERT_TRUE(Doc().FindLoadedTest(folderText_, "handed.drk", slot, -1));
        Doc().UnloadRun(slot, 2);  // the user hides run 2
        for (int n = 0; n < others; ++n)
            ASSERT_EQ(Doc().LoadRun(MakeFile("DATA/other" + std::to_string(n) + ".drk").string(), -1, 0), 1);
        host_.activated.clear();
        hints_.hints.clear();

        pelmora::MessageCapture messages;
        HandOver(folder_.Path(), folderText_, "handed.drk");
        EXPECT_TRUE(Commands().OpenHandedOverFiles(Doc()));
        EXPECT_EQ(Texts(messages), std::vector<std::string>{});
        EXPECT_EQ(Doc().GetLoadedTestCount(), 1 + others);
        EXPECT_EQ(Doc().GetCurrentSlot(), slot);
        EXPECT_EQ(Doc().GetCurrentRunIndex(), 0);
        for (int run = 0; run < 3; ++run)
            EXPECT_TRUE(Doc().IsRunShown(slot, run)) << run;
        EXPECT_EQ(host_.activated, std::vector<int>{kFrameTimePlot});
        EXPECT_EQ(hints_.Numbers(), std::vector<int>{HINT_RUN_LOADED});
        EXPECT_EQ(Count("TAB_PROVE WHERE NOME_FILE = 'handed.drk'"), "1");
        doc_.reset();
        hints_.hints.clear();
    }
}

// A loaded, changed test whose files the racer deleted, and a new download
// saved under its name and folder and handed over: the hand-over opens the
// new download beside the loaded test, which is set apart from the file; a
// hand-over again brings the new test forward, the grid finds it by the
// file, and the close keeps the old test beside the new download, which
// stays as it was saved.
TEST_F(TestFileCommandsTest, AHandOverOfAFileThatNowHoldsAnotherTestOpensThatTest)
{
    ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
    pelmora::CopyToField(Doc().GetTest(0)->m_runInfo[0].NOTE_READINGS, "edited note");
    Doc().GetTest(0)->SetModified(1);
    const auto loaded = pelmora::FingerprintOfTest(*Doc().GetTest(0));
    fs::remove(path_);
    MakeFile("DATA/valley.drk", AnotherHeat("Evening heat"));
    const auto download = pelmora::FingerprintOfFile(path_.string());
    ASSERT_TRUE(loaded && download);
    ASSERT_NE(loaded, download);
    for (const int round : {1, 2}) {
        SCOPED_TRACE("hand-over " + std::to_string(round));
        HandOver(folder_.Path(), folderText_, "valley.drk");
        pelmora::MessageCapture messages;
        EXPECT_TRUE(Commands().OpenHandedOverFiles(Doc()));
        EXPECT_EQ(Doc().GetLoadedTestCount(), 2);
        EXPECT_TRUE(Doc().IsSetApart(0));
        EXPECT_EQ(Doc().GetCurrentSlot(), 1);
        EXPECT_EQ(pelmora::FingerprintOfTest(*Doc().GetTest(1)), download);
        EXPECT_EQ(pelmora::FieldToString(Doc().GetTest(0)->m_runInfo[0].NOTE_READINGS), "edited note");
        int slot = -1;
        EXPECT_TRUE(Doc().FindLoadedTest(folderText_, "valley.drk", slot, -1));
        EXPECT_EQ(slot, 1);
    }
    pelmora::MessageCapture messages;
    EXPECT_TRUE(Doc().SaveChangedTestsBeforeClose(true));
    doc_.reset();
    EXPECT_EQ(pelmora::FingerprintOfFile(path_.string()), download);
    EXPECT_EQ(pelmora::FingerprintOfFile(path_.string() + ".unsaved"), loaded);
    const std::vector<std::string> told = Texts(messages);
    EXPECT_EQ(std::count_if(told.begin(), told.end(),
                            [&](const std::string& t) {
                                return t.rfind("The test file '" + path_.string() + "' now holds another test", 0) == 0 &&
                                       t.find("'" + path_.string() + ".unsaved'") != std::string::npos;
                            }),
              1)
        << (told.empty() ? "" : told[0]);
}

// Properties asked for a loaded test whose file now holds another test: the
// row and the file are that test's, so the properties are its own, as for a
// test that is not loaded. The loaded test is set apart, unchanged, and
// nothing is written of it.
TEST_F(TestFileCommandsTest, PropertiesOfALoadedTestWhoseFileNowHoldsAnotherTestAreThoseOfThatTest)
{
    ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 1), 1);
    MakeFile("DATA/valley.drk", AnotherHeat("Evening heat"));
    const auto download = pelmora::FingerprintOfFile(path_.string());
    EXPECT_TRUE(Commands().EditLoadedTestProperties(Doc(), 0));
    EXPECT_EQ(ui_.dialogs, 1);
    EXPECT_EQ(ui_.shownName, "Evening heat");
    EXPECT_EQ(Value("SELECT NOME_PROVA FROM TAB_PROVE WHERE CODICE_PROVA = 7"), "Imported");
    const drktest::Bytes bytes = drktest::ReadFile(path_);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[1088 + 120])), "Imported");
    EXPECT_EQ(pelmora::FingerprintOfFile(path_.string()), download);
    EXPECT_TRUE(Doc().IsSetApart(0));
    EXPECT_EQ(pelmora::FieldToString(Doc().GetTest(0)->m_parGar.testName), file_.testName);
    EXPECT_FALSE(fs::exists(path_.string() + ".unsaved"));
}

// A listed folder with "." and ".." steps: the test is registered and loaded
// under its folder without them, so that its row and the loaded test match.
TEST_F(TestFileCommandsTest, AHandedOverFolderWithDotStepsIsRegisteredAndLoadedInItsNormalForm)
{
    MakeFile("DATA/fresh.drk");
    HandOver(folder_.Path(), folderText_ + "../DATA/./", "fresh.drk");
    EXPECT_TRUE(Commands().OpenHandedOverFiles(Doc()));
    EXPECT_EQ(Value("SELECT PATH_FILE FROM TAB_PROVE WHERE NOME_FILE = 'fresh.drk'"), folderText_);
    int slot = -1;
    EXPECT_TRUE(Doc().FindLoadedTest(folderText_, "fresh.drk", slot, -1));
}

// A test QelDownload saved in a folder longer than any one name is handed
// over, registered and loaded from its whole folder, as its row names it.
TEST_F(TestFileCommandsTest, AHandedOverTestInALongFolderIsRegisteredAndLoadedWhole)
{
    const std::string relative = "DATA/" + std::string(120, 'A') + "/" + std::string(120, 'B') + "/";
    MakeFile(relative + "long.drk");
    const std::string folder = (folder_.Path() / relative).generic_string();
    ASSERT_GT(folder.size(), 255u);
    HandOver(folder_.Path(), folder, "long.drk");
    pelmora::MessageCapture messages;
    EXPECT_TRUE(Commands().OpenHandedOverFiles(Doc()));
    EXPECT_EQ(Texts(messages), std::vector<std::string>{});
    EXPECT_EQ(Value("SELECT PATH_FILE FROM TAB_PROVE WHERE NOME_FILE = 'long.drk'"), folder);
    int slot = -1;
    EXPECT_TRUE(Doc().FindLoadedTest(folder, "long.drk", slot, -1));
}

// A reading killed in the middle of the list left the list taken over; a
// save of the download program wrote a new list since. The next reading
// takes both, with a count the user can follow: the tests registered before
// the kill keep their one row, the others get theirs, and no list is left.
TEST_F(TestFileCommandsTest, AReadingCutOffIsFinishedAndTheListWrittenSinceFollows)
{
    for (const char* name : {"a.drk", "b.drk", "c.drk"})
        MakeFile(std::string("DATA/") + name);
    Sql("INSERT INTO TAB_PROVE (CODICE_PROVA, NOME_PROVA, NOME_FILE, PATH_FILE) VALUES (8, 'A', 'a.drk', '" +
        folderText_ + "')");
    const fs::path list = folder_.Path() / "FileToOpen.kjs";
    std::ofstream(list.string() + ".reading", std::ios::binary)
        << "[GENERAL]\r\nNFILES=3\r\n"
        << "PATH_0001=" << folderText_ << "\r\nNAME_0001=valley.drk\r\n"
        << "PATH_0002=" << folderText_ << "\r\nNAME_0002=a.drk\r\n"
        << "PATH_0003=" << folderText_ << "\r\nNAME_0003=b.drk\r\n";
    HandOver(folder_.Path(), folderText_, "c.drk");
    std::vector<std::string> shown;
    pelmora::SetProgressHandler([&](const std::vector<pelmora::ProgressState>& tasks) {
        shown.push_back(tasks.empty() ? "none"
                                      : tasks.back().text + ": " + std::to_string(tasks.back().done) + " of " +
                                            std::to_string(tasks.back().total));
    });
    EXPECT_TRUE(Commands().OpenHandedOverFiles(Doc()));
    pelmora::SetProgressHandler({});
    for (const char* name : {"valley.drk", "a.drk", "b.drk", "c.drk"})
        EXPECT_EQ(Count(std::string("TAB_PROVE WHERE NOME_FILE = '") + name + "'"), "1") << name;
    EXPECT_EQ(Doc().GetLoadedTestCount(), 4);
    EXPECT_FALSE(fs::exists(list));
    EXPECT_FALSE(fs::exists(list.string() + ".reading"));
    const std::string task = CTestFileCommands::kHandOverProgressText;
    // Each state once, in the order shown.
    shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{task + ": 0 of 3", task + ": 1 of 3", task + ": 2 of 3", "none",
                                               task + ": 0 of 1", "none"}));
}

// While the reading loads the first handed-over test, the download program
// saves two more: one save ends, the other is killed after its hand-over
// entry, before its record was marked or dropped. The reading opens both at
// once, with no activation in between, and leaves no list; and the killed
// save is marked as handed over, so the next start does not hand it over
// again.
TEST_F(TestFileCommandsTest, AListWrittenWhileTheHandOverIsReadIsReadRightAfterIt)
{
    for (const char* name : {"first.drk", "second.drk", "third.drk"})
        MakeFile(std::string("DATA/") + name);
    HandOver(folder_.Path(), folderText_, "first.drk");
    const fs::path list = folder_.Path() / CFileHandOverList::kOpenListName;
    int loads = 0;
    const int listener = Doc().AddHintListener(nullptr, [&](int hint, const void*) {
        if (hint != HINT_RUN_LOADED || ++loads != 1)
            return;
        CFileHandOverList().AddToOpenList(folderText_, "second.drk");
        pelmora::CPendingSave killed;
        ASSERT_TRUE(killed.Begin(folderText_, "third.drk", "third.imd"));
        ASSERT_TRUE(killed.MarkRowDone());
        CFileHandOverList().AddToOpenList(folderText_, "third.drk");
    });
    pelmora::MessageCapture messages;
    EXPECT_TRUE(Commands().OpenHandedOverFiles(Doc()));
    Doc().RemoveHintListener(listener);
    EXPECT_EQ(Texts(messages), std::vector<std::string>{});
    int slot = -1;
    for (const char* name : {"first.drk", "second.drk", "third.drk"})
        EXPECT_TRUE(Doc().FindLoadedTest(folderText_, name, slot, -1)) << name;
    EXPECT_FALSE(fs::exists(list));
    EXPECT_FALSE(fs::exists(list.string() + ".reading"));
    // The next start finishes the killed save without a new hand-over entry.
    const pelmora::TestTables tables = CTestFileCommands::Tables(testDb_);
    pelmora::FinishPendingSave(&tables);
    EXPECT_FALSE(fs::exists(list));
    EXPECT_FALSE(fs::exists(pelmora::CPendingSave::RecordPath()));
}

// Entries that name no test file to open are named in one message for the
// reading, each with why, and traced; the others open.
TEST_F(TestFileCommandsTest, HandedOverEntriesThatNameNoFileAreNamedTogetherWithWhy)
{
    const std::string accented(200, '\xE9');  // fits a list entry, not a file name as UTF-8
    const std::string longFolder = folderText_ + std::string(260 - folderText_.size(), 'f') + "/";
    fs::create_directories(folder_.Path() / "DATA" / "folder.drk");
    MakeFile("DATA/fine.drk");
    MakeFile("outside.drk");
    const struct {
        std::string folder, name;  // as the list holds them
        std::string named;         // in the message, "" for an entry that opens or names nothing
        std::string why;
    } entries[] = {
        {folderText_, "gone.drk", folderText_ + "gone.drk",
         "the file is not there: it, or its folder, was moved, renamed or deleted"},
        {folderText_, "fine.drk", "", ""},
        {folderText_, "folder.drk", folderText_ + "folder.drk", "a folder has its name"},
        {folderText_, accented + ".drk", folderText_ + pelmora::Cp1252ToUtf8(accented) + ".drk",
         "its path is longer than the system allows (give it a shorter folder or name)"},
        {longFolder, "gone.drk", longFolder + "gone.drk",
         "the file is not there: it, or its folder, was moved, renamed or deleted"},
        {folderText_, "bad\x81.drk", folderText_ + "bad\xC2\x81.drk",
         "its folder or file name holds bytes that Windows-1252 does not define, so it cannot be read as a name"},
        {"../", "outside.drk", folderText_ + "../outside.drk", "it leads out of the DATA folder"},
        {"", "", "", ""},  // an empty entry names nothing
        {folderText_, "gone.drk", "", ""},  // named once
    };
    std::ofstream out(folder_.Path() / CFileHandOverList::kOpenListName, std::ios::binary);
    out << "[GENERAL]\r\nNFILES=" << std::size(entries) << "\r\n";
    int n = 0;
    std::string expected = "These tests that QelDownload handed over could not be opened:";
    std::vector<std::string> traced;
    for (const auto& e : entries) {
        ++n;
        out << CFileHandOverList::EntryKey("PATH", n) << "=" << e.folder << "\r\n"
            << CFileHandOverList::EntryKey("NAME", n) << "=" << e.name << "\r\n";
        if (e.named.empty())
            continue;
        const std::string named = fs::path(e.named).lexically_normal().string();
        expected += "\n'" + named + "': " + e.why;
        traced.push_back("OpenHandedOverFiles: not opened: " + named + ": " + e.why + "\n");
    }
    out.close();
    expected +=
        "\nWhat to do: find each test file and register it with \"Import test file\", then load it from the grid.";
    pelmora::MessageCapture messages;
    pelmora::TraceCapture traces;
    EXPECT_TRUE(Commands().OpenHandedOverFiles(Doc()));
    EXPECT_EQ(Doc().GetLoadedTestCount(), 1);
    ASSERT_EQ(Texts(messages), std::vector<std::string>{expected});
    EXPECT_EQ(messages.Messages()[0].icon, pelmora::MessageIcon::Warning);
    for (const std::string& line : traced)
        EXPECT_NE(std::find(traces.Lines().begin(), traces.Lines().end(), line), traces.Lines().end()) << line;
    EXPECT_FALSE(fs::exists(folder_.Path() / CFileHandOverList::kOpenListName));
}

// An entry goes by where its file lies: '..' steps that come back into DATA
// open the file, a link to a folder inside DATA leads to the test its row
// names (no second row, loaded once), and a row that names the test through
// the link, as the entry does, is the test's row too. Only an entry that truly
// leads out of DATA, by its steps or by a link, is refused.
TEST_F(TestFileCommandsTest, HandedOverEntriesGoByWhereTheFileLiesInData)
{
    const fs::path data = folder_.Path() / "DATA";
    MakeFile("DATA/Demo/finals.drk");
    MakeFile("DATA/Demo/semis.drk");
    MakeFile("outside/away.drk");
    fs::create_directory_symlink(data / "Demo", data / "Link");
    fs::create_directory_symlink(folder_.Path() / "outside", data / "Away");
    const std::string demo = folderText_ + "Demo/";
    const std::string link = folderText_ + "Link/";
    Sql("INSERT INTO TAB_PROVE (CODICE_PROVA, NOME_PROVA, NOME_FILE, PATH_FILE) VALUES (8, 'Finals', 'finals.drk', '" +
        demo + "')");
    Sql("INSERT INTO TAB_PROVE (CODICE_PROVA, NOME_PROVA, NOME_FILE, PATH_FILE) VALUES (9, 'Semis', 'semis.drk', '" +
        link + "')");
    const std::pair<std::string, std::string> entries[] = {
        {"Demo/../Demo/", "finals.drk"}, {"Link/", "finals.drk"}, {link, "finals.drk"},
        {"Link/", "semis.drk"},          {"Away/", "away.drk"},   {"Demo/../../outside/", "away.drk"},
    };
    WriteOpenList(entries);
    pelmora::MessageCapture messages;
    EXPECT_TRUE(Commands().OpenHandedOverFiles(Doc()));
    EXPECT_EQ(Texts(messages),
              std::vector<std::string>{
                  "These tests that QelDownload handed over could not be opened:\n'" + folderText_ +
                  "Away/away.drk': it leads out of the DATA folder\n'" +
                  (folder_.Path() / "outside" / "away.drk").string() +
                  "': it leads out of the DATA folder\nWhat to do: find each test file and register it with \"Import "
                  "test file\", then load it from the grid."});
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(CODICE_PROVA) FROM TAB_PROVE WHERE NOME_FILE IN ('finals.drk', 'semis.drk')"),
              "8,9");
    EXPECT_EQ(Doc().GetLoadedTestCount(), 2);
    int slot = -1;
    EXPECT_TRUE(Doc().FindLoadedTest(demo, "finals.drk", slot, -1));
    EXPECT_TRUE(Doc().FindLoadedTest(link, "semis.drk", slot, -1));
    // The same file by another way is the test already loaded.
    EXPECT_TRUE(Doc().FindLoadedTestFile(link + "finals.drk", slot));
    EXPECT_EQ(Doc().GetTest(slot)->GetFilePath(), demo + "finals.drk");
}

// '..' steps that come back out of a link lead where the link's folder lies,
// not where taking them away by text would: an entry that so leads out of
// DATA is refused and named with its steps, though by text it would name a
// test in DATA that the same list opens.
TEST_F(TestFileCommandsTest, AnEntryLeadingOutThroughALinkIsNamedWithItsSteps)
{
    const fs::path data = folder_.Path() / "DATA";
    MakeFile("DATA/top.drk");
    MakeFile("outside/top.drk");
    fs::create_directories(folder_.Path() / "outside" / "sub");
    fs::create_directory_symlink(folder_.Path() / "outside" / "sub", data / "Away");
    const std::pair<std::string, std::string> entries[] = {{folderText_, "top.drk"}, {"Away/../", "top.drk"}};
    WriteOpenList(entries);
    pelmora::MessageCapture messages;
    EXPECT_TRUE(Commands().OpenHandedOverFiles(Doc()));
    EXPECT_EQ(Texts(messages),
              std::vector<std::string>{"These tests that QelDownload handed over could not be opened:\n'" +
                                       folderText_ +
                                       "Away/../top.drk': it leads out of the DATA folder\nWhat to do: find each "
                                       "test file and register it with \"Import test file\", then load it from the "
                                       "grid."});
    EXPECT_EQ(Doc().GetLoadedTestCount(), 1);
}

// The reverse: rows that name their tests through a link to a folder, in DATA
// and outside it, and entries that name the files where they really lie. A
// test is one test by where its file lies: no second row, loaded once, by the
// name its row gives it; a save registered and an Import of that real path
// find the row too.
TEST_F(TestFileCommandsTest, AnEntryByTheRealPathIsTheTestWhoseRowNamesItThroughALink)
{
    const fs::path data = folder_.Path() / "DATA";
    MakeFile("DATA/Demo/semis.drk");
    MakeFile("outside/heat.drk");
    fs::create_directory_symlink(data / "Demo", data / "Link");
    fs::create_directory_symlink(folder_.Path() / "outside", folder_.Path() / "Elsewhere");
    const std::string demo = folderText_ + "Demo/";
    const std::string link = folderText_ + "Link/";
    const std::string outside = (folder_.Path() / "outside").string() + "/";
    const std::string elsewhere = (folder_.Path() / "Elsewhere").string() + "/";
    Sql("INSERT INTO TAB_PROVE (CODICE_PROVA, NOME_PROVA, NOME_FILE, PATH_FILE) VALUES (9, 'Semis', 'semis.drk', '" +
        link + "')");
    Sql("INSERT INTO TAB_PROVE (CODICE_PROVA, NOME_PROVA, NOME_FILE, PATH_FILE) VALUES (10, 'Heat', 'heat.drk', '" +
        elsewhere + "')");
    const std::pair<std::string, std::string> entries[] = {
        {"Demo/", "semis.drk"}, {demo, "semis.drk"}, {outside, "heat.drk"}};
    WriteOpenList(entries);
    pelmora::MessageCapture messages;
    EXPECT_TRUE(Commands().OpenHandedOverFiles(Doc()));
    EXPECT_EQ(Texts(messages), std::vector<std::string>{});
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(CODICE_PROVA) FROM (SELECT CODICE_PROVA FROM TAB_PROVE WHERE NOME_FILE IN"
                    " ('semis.drk', 'heat.drk') ORDER BY CODICE_PROVA)"),
              "9,10");
    EXPECT_EQ(Doc().GetLoadedTestCount(), 2);
    int slot = -1;
    EXPECT_TRUE(Doc().FindLoadedTest(link, "semis.drk", slot, -1));
    EXPECT_TRUE(Doc().FindLoadedTest(elsewhere, "heat.drk", slot, -1));

    EXPECT_EQ(pelmora::RegisterTestFile(demo, "semis.drk", CTestFileCommands::Tables(testDb_), 0),
              pelmora::Registration::AlreadyThere);
    EXPECT_EQ(Commands().ImportFiles({outside + "heat.drk"}), 0);
    EXPECT_EQ(ui_.dialogs, 0);  // refused as registered before the properties are asked
    EXPECT_EQ(Texts(messages).size(), 1u);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM TAB_PROVE WHERE NOME_FILE IN ('semis.drk', 'heat.drk')"), "2");
}

TEST_F(TestFileCommandsTest, AHandedOverTestWithoutARowIsRegisteredOnceWithTheNamesOfItsFile)
{
    // Saved by the download program while there was no test database: the
    // file and its hand-over entry, no row.
    MakeFile("DATA/fresh.drk");
    HandOver(folder_.Path(), folderText_, "fresh.drk");
    EXPECT_TRUE(Commands().OpenHandedOverFiles(Doc()));
    EXPECT_EQ(Value("SELECT NOME_PROVA || '|' || IS_IMPORTATO || '|' || NOME_CAMPIONATO FROM TAB_PROVE"
                    " JOIN TAB_CAMPIONATI USING (CODICE_CAMPIONATO) WHERE NOME_FILE = 'fresh.drk'"),
              "Valley morning|0|Grass 2007");
    EXPECT_EQ(Value("SELECT PATH_FILE FROM TAB_PROVE WHERE NOME_FILE = 'fresh.drk'"), folderText_);
    // Handed over again: still one row.
    HandOver(folder_.Path(), folderText_, "fresh.drk");
    Commands().OpenHandedOverFiles(Doc());
    EXPECT_EQ(Value("SELECT COUNT(*) FROM TAB_PROVE WHERE NOME_FILE = 'fresh.drk'"), "1");
}

// A registered test whose file this program cannot open (its name is longer
// than a test file opens), handed over: its load says why, and the grid,
// which lists its row at every start and refill, does not say it again.
TEST_F(TestFileCommandsTest, AHandedOverTestThatCannotBeOpenedIsToldOnlyByItsLoad)
{
    const std::string longName = "Valley strip heat 3 left lane 36chrs.drk";
    ASSERT_EQ(longName.size(), 40u);
    const fs::path file = MakeFile("DATA/" + longName);
    AddTestRow(8, longName);
    ShowAll();
    HandOver(folder_.Path(), folderText_, longName);
    pelmora::MessageCapture messages;
    Commands().OpenHandedOverFiles(Doc());
    EXPECT_EQ(Doc().GetLoadedTestCount(), 0);
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_NE(messages.Messages()[0].text.find("File name exceeds maximum length"), std::string::npos)
        << messages.Messages()[0].text;
    for (int refill = 0; refill < 2; ++refill) {
        const std::vector<CTestRunListing::Test> listed = CTestRunListing::Build(testDb_, doc_.get(), nullptr, 0);
        ASSERT_EQ(listed.size(), 2u);
        EXPECT_TRUE(listed[0].runs.empty());
    }
    EXPECT_EQ(Texts(messages).size(), 1u) << Texts(messages).back();
}

// What an earlier version left: the rows of two tests in long folders, their
// folders cut alike, with the runs an import recorded, whose files are now
// handed over. The start lists the tests before it reads the hand-over, and
// the load of the first refills the grid before the second is read: neither
// calls a file missing (and advises to remove the test), each row passes to
// its own test's file with its runs, and no row is added.
TEST_F(TestFileCommandsTest, RowsTheHandOverTakesOverAreNeverCalledMissingFirst)
{
    const std::string base = (folder_.Path() / "DATA" / std::string(120, 'L') / std::string(140, 'M')).generic_string();
    const std::string folders[] = {base + "1/", base + "2/"};
    ASSERT_EQ(folders[0].substr(0, 255), folders[1].substr(0, 255));
    const char* names[] = {"Heat 1", "Heat 2"};
    const char* dates[] = {"05-03-07 14:30:00", "05-03-07 15:10:00"};
    for (int n = 0; n < 2; ++n) {
        drktest::Test600 t = ThreeRunTest();
        t.fileName = "run.drk";
        t.testName = names[n];
        t.date = dates[n];
        fs::create_directories(folders[n]);
        drktest::WriteFile(folders[n] + "run.drk", t.Build());
        const std::optional<CRSDbProve::TestOfFile> held = pelmora::ReadTestOfFile(folders[n] + "run.drk");
        ASSERT_TRUE(held);
        // With the runs an import of the earlier version recorded from the file.
        InsertRowRecording(8 + n, *held, folders[n].substr(0, 255), "run.drk", t);
    }
    // The later test first, as a list may give them.
    WriteOpenList({{folders[1], "run.drk"}, {folders[0], "run.drk"}});
    const std::string rowsBefore = Count("TAB_PROVE");
    ShowAll();
    pelmora::MessageCapture messages;

    const std::vector<CTestRunListing::Test> listed = CTestRunListing::Build(testDb_, doc_.get(), nullptr, 0);
    EXPECT_EQ(Texts(messages), std::vector<std::string>{});
    for (const CTestRunListing::Test& test : listed) {
        if (test.row.CODICE_PROVA == kTestCode)
            continue;
        SCOPED_TRACE(test.row.CODICE_PROVA);
        EXPECT_EQ(test.runs.size(), 3u);
    }
    EXPECT_TRUE(Commands().OpenHandedOverFiles(Doc()));
    EXPECT_EQ(Texts(messages), std::vector<std::string>{});
    EXPECT_EQ(Doc().GetLoadedTestCount(), 2);
    EXPECT_EQ(Count("TAB_PROVE"), rowsBefore);
    for (int n = 0; n < 2; ++n) {
        EXPECT_EQ(Value("SELECT PATH_FILE || '|' || NOME_PROVA FROM TAB_PROVE WHERE CODICE_PROVA = " +
                        std::to_string(8 + n)),
                  folders[n] + "|" + names[n]);
        EXPECT_EQ(Count("TAB_RUN WHERE CODICE_PROVA = " + std::to_string(8 + n)), "3");
    }
}

// A value list the database cannot read: handed-over tests are
// still registered and loaded, with "None" (0, never -1) for that value, the
// other values looked up, and one message for them all.
TEST_F(TestFileCommandsTest, HandedOverTestsWhoseValueCannotBeLookedUpGetNoneAndOneMessage)
{
    struct Case {
        const char* breakTable;
        const char* column;
        const char* reason;
    } cases[] = {
        {"DROP TABLE TAB_PISTE", "CODICE_PISTA", "no such table: TAB_PISTE"},
        {"DROP TABLE TAB_VEICOLI", "CODICE_VEICOLO", "no such table: TAB_VEICOLI"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.breakTable);
        testDb_.ExecuteSQL(c.breakTable);
        const std::string tag = c.column;
        const std::vector<std::string> names = {tag + "_a.drk", tag + "_b.drk"};
        std::ofstream out(folder_.Path() / "FileToOpen.kjs", std::ios::binary);
        out << "[GENERAL]\r\nNFILES=2\r\n";
        for (int n = 1; n <= 2; ++n) {
            MakeFile("DATA/" + names[n - 1]);
            out << "PATH_000" << n << "=" << folderText_ << "\r\nNAME_000" << n << "=" << names[n - 1] << "\r\n";
        }
        out.close();
        const int loadedBefore = Doc().GetLoadedTestCount();
        pelmora::MessageCapture messages;
        EXPECT_TRUE(Commands().OpenHandedOverFiles(Doc()));
        EXPECT_EQ(Doc().GetLoadedTestCount(), loadedBefore + 2);
        ASSERT_EQ(messages.Messages().size(), 1u);
        const std::string& text = messages.Messages()[0].text;
        EXPECT_EQ(text.rfind("These tests were registered with \"None\"", 0), 0u) << text;
        for (const std::string& name : names) {
            EXPECT_NE(text.find(folderText_ + name), std::string::npos) << text;
            EXPECT_EQ(Value("SELECT " + tag + " FROM TAB_PROVE WHERE NOME_FILE = '" + name + "'"), "0");
            EXPECT_EQ(Value("SELECT NOME_CAMPIONATO FROM TAB_PROVE JOIN TAB_CAMPIONATI USING (CODICE_CAMPIONATO)"
                            " WHERE NOME_FILE = '" + name + "'"),
                      "Grass 2007");
        }
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    }
}

// A command the test database stops (every write refused, a table missing) or
// a handed-over test that cannot be opened: one message that says what could
// not be done and why, the database left as it was, the program going on.
TEST_F(TestFileCommandsTest, EachCommandTheDatabaseStopsSaysSoOnce)
{
    const std::string refused = testdb::kRefusedText;
    struct Case {
        const char* name;
        std::function<void()> breakIt;
        std::function<void()> act;
        std::string told;    // the start of the one message (after any question)
        std::string reason;  // the database's reason in it
        std::string check;   // a query, and what it must give afterwards
        std::string expected;
    };
    const fs::path imported = MakeFile("tracks/refused.drk");
    const fs::path lacking = MakeFile("tracks/lacking.drk");
    const fs::path handed = MakeFile("DATA/handed.drk");
    const fs::path cut = MakeFile("DATA/cut.drk");
    const auto refuse = [&] { ASSERT_TRUE(testdb::RefuseEveryWrite(DatabaseFile(), true)); };
    const Case cases[] = {
        {"import refused", refuse, [&] { EXPECT_EQ(Commands().ImportFiles({imported.string()}), 0); },
         "The test file '" + imported.string() + "' was not imported: the test database cannot register it.", refused,
         "SELECT COUNT(*) FROM TAB_PROVE WHERE NOME_FILE = 'refused.drk'", "0"},
        {"removal refused", refuse, [&] { EXPECT_FALSE(Commands().Remove(kTestCode)); },
         "The test 'Valley' could not be removed from the test database; it stays as it was.", refused,
         "SELECT COUNT(*) FROM TAB_RUN WHERE CODICE_PROVA = 7", "4"},
        {"hand-over refused", [&] { refuse(); HandOver(folder_.Path(), folderText_, "handed.drk"); },
         [&] {
             const int before = Doc().GetLoadedTestCount();
             EXPECT_TRUE(Commands().OpenHandedOverFiles(Doc()));
             EXPECT_EQ(Doc().GetLoadedTestCount(), before + 1);
         },
         "These handed-over tests could not be registered in the test database:\n" + handed.string(), refused,
         "SELECT COUNT(*) FROM TAB_PROVE WHERE NOME_FILE = 'handed.drk'", "0"},
        {"hand-over of a cut test file",
         [&] {
             fs::resize_file(cut, 3000);
             HandOver(folder_.Path(), folderText_, "cut.drk");
         },
         [&] {
             const int before = Doc().GetLoadedTestCount();
             EXPECT_TRUE(Commands().OpenHandedOverFiles(Doc()));
             EXPECT_EQ(Doc().GetLoadedTestCount(), before);
         },
         "The test file '" + cut.string() + "'", "", "SELECT COUNT(*) FROM TAB_PROVE WHERE NOME_FILE = 'cut.drk'",
         "0"},
        // Last: the table stays missing.
        {"import without a value list", [&] { Sql("DROP TABLE TAB_PISTE"); },
         [&] {
             const int dialogs = ui_.dialogs;
             EXPECT_EQ(Commands().ImportFiles({lacking.string()}), 0);
             EXPECT_EQ(ui_.dialogs, dialogs);  // not filled in for nothing
         },
         "The test file '" + lacking.string() + "' was not imported: the test database cannot register it.",
         "no such table: TAB_PISTE", "SELECT COUNT(*) FROM TAB_PROVE WHERE NOME_FILE = 'lacking.drk'", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(testdb::RefuseEveryWrite(DatabaseFile(), false));
        c.breakIt();
        pelmora::MessageCapture messages;
        c.act();
        const std::vector<std::string> told = ToldBesidesTheRemovalQuestion(messages);
        ASSERT_EQ(told.size(), 1u) << (told.empty() ? "" : told.back());
        EXPECT_EQ(told[0].rfind(c.told, 0), 0u) << told[0];
        EXPECT_NE(told[0].find(c.reason), std::string::npos) << told[0];
        EXPECT_NE(messages.Messages().back().icon, pelmora::MessageIcon::Information);
        EXPECT_EQ(Value(c.check), c.expected);
    }
}

// The test database's file deleted while the program runs: removal, import
// and the end of the program each say once that the file is gone and what to
// do, never that the database is read-only; nothing is lost on the way.
TEST_F(TestFileCommandsTest, ADeletedTestDatabaseFileIsToldAsGoneAndLosesNothing)
{
    const fs::path imported = MakeFile("tracks/later.drk");
    const drktest::Bytes importedBefore = drktest::ReadFile(imported);
    // What the connection still reads of the test and its runs.
    const auto rows = [&] {
        return testDb_.Query("SELECT COUNT(*) FROM TAB_PROVE WHERE CODICE_PROVA = 7").at(0).at(0) ==
                   pelmora::SqlValue(1LL) &&
               testDb_.Query("SELECT COUNT(*) FROM TAB_RUN WHERE CODICE_PROVA = 7").at(0).at(0) ==
                   pelmora::SqlValue(4LL);
    };
    const std::string gone = "The database file '" + DatabaseFile().string() +
                             "' is gone: it was deleted or moved while the program was running, and nothing more "
                             "can be written to it.";
    EachWriteAfterTheDatabaseFileMoved(
        imported, [&] { ASSERT_TRUE(fs::remove(DatabaseFile())); },
        [&](const std::string& told) {
            EXPECT_NE(told.find(gone), std::string::npos) << told;
            EXPECT_NE(told.find("What to do: put the file back"), std::string::npos) << told;
            EXPECT_NE(told.find("Import"), std::string::npos) << told;
            EXPECT_TRUE(rows());
            // Nothing made another database in its place.
            EXPECT_FALSE(fs::exists(DatabaseFile()));
        });
    // The import left its file as it was; the end of the program saved the test.
    EXPECT_EQ(drktest::ReadFile(imported), importedBefore);
    const drktest::Bytes saved = drktest::ReadFile(path_);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&saved[RunField(saved, 0, 953)])), "edited note");
}

// The test database's file replaced by a copy while the program runs: the
// program still holds the file it opened, which takes no write any more.
// Removal, import and the end of the program each say once that the file was
// replaced and that starting the program again uses the file now in its
// place; the copy stays as it was.
// The end of the program says, as for a database that may not be written,
// that the test's next load and unload after the new start brings its values
// in.
TEST_F(TestFileCommandsTest, ATestDatabaseFileReplacedByACopyIsToldAsReplaced)
{
    const std::string replaced = "The database file '" + DatabaseFile().string() +
                                 "' was replaced while the program was running: another file was put in its place. "
                                 "The program still holds the file it had opened, and nothing more is written to it."
                                 "\n\nWhat to do: to use the file now in its place, make sure it is the test database "
                                 "you want, then start the program again";
    drktest::Bytes copied;
    EachWriteAfterTheDatabaseFileMoved(
        MakeFile("tracks/later.drk"),
        [&] {
            const fs::path copy = DatabaseFile().string() + ".copy";
            fs::copy_file(DatabaseFile(), copy);
            fs::rename(copy, DatabaseFile());
            copied = drktest::ReadFile(DatabaseFile());
        },
        [&](const std::string& told) {
            const bool end = told.rfind("The test file '" + path_.string() + "' is saved", 0) == 0;
            EXPECT_NE(told.find(replaced + (end ? kAfterTheNewStart : ".")), std::string::npos) << told;
            EXPECT_EQ(drktest::ReadFile(DatabaseFile()), copied);
        });
}

// A folder made in the place of the test database's file while the program
// runs: removal, import and the end of the program each say once that a
// folder now has the file's name and what to do, never that the database is
// read-only; the end of the program says how the test's values come in after
// the new start.
TEST_F(TestFileCommandsTest, AFolderInThePlaceOfTheTestDatabaseFileIsToldAsSuch)
{
    const fs::path aside = DatabaseFile().string() + ".aside";
    const std::string folder = "The database file '" + DatabaseFile().string() +
                               "' cannot be written: a folder now has its name. The program still holds the file it "
                               "had opened, and nothing more is written to it.\n\nWhat to do: move or rename that "
                               "folder and put the test database back in its place (from where it was moved, or from "
                               "your backup), then start the program again";
    EachWriteAfterTheDatabaseFileMoved(
        MakeFile("tracks/later.drk"),
        [&] {
            fs::rename(DatabaseFile(), aside);
            fs::create_directory(DatabaseFile());
        },
        [&](const std::string& told) {
            const bool end = told.rfind("The test file '" + path_.string() + "' is saved", 0) == 0;
            EXPECT_NE(told.find(folder + (end ? kAfterTheNewStart : ".")), std::string::npos) << told;
            EXPECT_TRUE(fs::is_directory(DatabaseFile()));
        });
    fs::remove(DatabaseFile());
    fs::rename(aside, DatabaseFile());
}

// Another program holds a write transaction on the test database: each
// command waits for it once at most (the waits are counted, the timeout being
// 0), then says once that the database is locked and what to do. The loaded
// test keeps what a run dialog gave it, and its unload writes it to the file.
TEST_F(TestFileCommandsTest, UnderAnotherProgramsWriteLockEachCommandWaitsOnce)
{
    ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
    const fs::path imported = MakeFile("tracks/later.drk");
    pelmora::SqliteDatabase other;
    other.OpenFile(DatabaseFile(), false);
    auto held = std::make_unique<pelmora::WriteTransaction>(other);
    other.ExecuteSQL("UPDATE TAB_RUN SET NOME_RUN = NOME_RUN WHERE CODICE_PROVA = 99");
    const int timeout = pelmora::BusyTimeout();
    pelmora::SetBusyTimeout(0);
    host_.weather.tempAir = "21";
    host_.weather.humidity = "40";
    host_.weather.pressure = "1001";
    host_.weather.windSpeed = "6.5";
    host_.weather.dewPoint = "9";
    host_.weather.noteWeather = "windy";
    host_.general.driveNumber = "11";
    host_.general.drivenNumber = "41";
    host_.general.wheelCirc = "90";
    host_.performance.timeDialIn = "9.5";
    host_.performance.timeReaction = "0.5";
    host_.performance.lane = 1;
    const struct {
        const char* name;
        std::function<void()> act;
        std::string told;
    } cases[] = {
        {"weather", [&] { EXPECT_EQ(Doc().EditWeatherCondition(0, 0, 0), kDialogOk); },
         "The new values of run 1 of the test '" + path_.string() + "' are kept in the loaded test"},
        {"run information", [&] { EXPECT_EQ(Doc().EditGeneralInfo(0, 0, 0), kDialogOk); },
         "The new values of run 1 of the test '" + path_.string() + "' are kept in the loaded test"},
        {"time slip", [&] { EXPECT_EQ(Doc().EditRunPerformance(0, 0, 0), kDialogOk); },
         "The new values of run 1 of the test '" + path_.string() + "' are kept in the loaded test"},
        {"import", [&] { EXPECT_EQ(Commands().ImportFiles({imported.string()}), 0); },
         "The test file '" + imported.string() + "' was not imported: the test database cannot register it."},
        {"remove", [&] { EXPECT_FALSE(Commands().Remove(kTestCode)); },
         "The test 'Valley' could not be removed from the test database; it stays as it was."},
        {"unload", [&] { Doc().UnloadRun(0, -1); },
         "The test file '" + path_.string() + "' is saved, but the test database did not take the values of its runs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pelmora::EndDatabaseCommand();
        const int before = pelmora::BusyWaitsRunOut();
        pelmora::MessageCapture messages;
        c.act();
        EXPECT_EQ(pelmora::BusyWaitsRunOut() - before, 1);
        const std::vector<std::string> told = ToldBesidesTheRemovalQuestion(messages);
        ASSERT_EQ(told.size(), 1u) << (told.empty() ? "" : told.back());
        EXPECT_EQ(told[0].rfind(c.told, 0), 0u) << told[0];
        EXPECT_NE(told[0].find("database is locked"), std::string::npos) << told[0];
        EXPECT_NE(told[0].find("What to do: close the other program that uses the database, then "), std::string::npos)
            << told[0];
    }
    held.reset();
    pelmora::SetBusyTimeout(timeout);
    pelmora::EndDatabaseCommand();
    EXPECT_EQ(Doc().GetLoadedTestCount(), 0);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM TAB_PROVE WHERE CODICE_PROVA = 7"), "1");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM TAB_PROVE WHERE NOME_FILE = 'later.drk'"), "0");
    // The file took what the dialogs gave the loaded test.
    const drktest::Bytes saved = drktest::ReadFile(path_);
    float wind = 0.0f;
    const std::uint32_t bits = drktest::Get32(saved, RunField(saved, 0, 607));
    std::memcpy(&wind, &bits, sizeof wind);
    EXPECT_FLOAT_EQ(wind, 6.5f);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&saved[RunField(saved, 0, 803)])), "windy");
    EXPECT_EQ(drktest::Get32(saved, RunField(saved, 0, 2)), 11u);
    EXPECT_EQ(saved[RunField(saved, 0, 551)], 1);
}

// The test database's file replaced by a copy while the program runs, and
// the download program registered a test in that copy before it handed it
// over: the box says the test is registered in the file now in place and
// what to do, never to import it; a handed-over test the copy lacks is still
// told as not registered.
TEST_F(TestFileCommandsTest, AHandedOverTestTheFileNowInPlaceHoldsIsToldAsRegisteredThere)
{
    const fs::path there = MakeFile("DATA/there.drk");
    const fs::path missing = MakeFile("DATA/missing.drk");
    const fs::path copy = DatabaseFile().string() + ".copy";
    fs::copy_file(DatabaseFile(), copy);
    {
        pelmora::SqliteDatabase other;
        other.OpenFile(copy, false);
        other.ExecuteSQL("INSERT INTO TAB_PROVE (CODICE_PROVA, NOME_PROVA, NOME_FILE, PATH_FILE) VALUES (20, 'There', "
                         "'there.drk', ?)",
                         {folderText_});
    }
    fs::rename(copy, DatabaseFile());
    std::ofstream(folder_.Path() / "FileToOpen.kjs", std::ios::binary)
        << "[GENERAL]\r\nNFILES=2\r\nPATH_0001=" << folderText_ << "\r\nNAME_0001=there.drk\r\nPATH_0002="
        << folderText_ << "\r\nNAME_0002=missing.drk\r\n";
    pelmora::MessageCapture messages;
    EXPECT_TRUE(Commands().OpenHandedOverFiles(Doc()));
    EXPECT_EQ(Doc().GetLoadedTestCount(), 2);
    const std::vector<std::string> told = Texts(messages);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].rfind("These handed-over tests could not be registered in the test database:\n" +
                                missing.string() + "\nRegister them with \"Import test file\"",
                            0),
              0u)
        << told[0];
    EXPECT_EQ(told[1].rfind("These handed-over tests are registered in the test database file now in the place of the "
                            "one this program opened; they are listed once the program uses that file:\n" +
                                there.string() + "\n\n",
                            0),
              0u)
        << told[1];
    EXPECT_NE(told[1].find("What to do: to use the file now in its place, make sure it is the test database you want, "
                           "then start the program again."),
              std::string::npos)
        << told[1];
    EXPECT_EQ(told[1].find("Import"), std::string::npos) << told[1];
    EXPECT_EQ(Value("SELECT COUNT(*) FROM TAB_PROVE WHERE NOME_FILE = 'there.drk'"), "1");
}

TEST_F(TestFileCommandsTest, ElevenHandedOverTestsGiveOneMessageNamingThoseNotLoaded)
{
    const fs::path list = folder_.Path() / "FileToOpen.kjs";
    std::ofstream out(list, std::ios::binary);
    out << "[GENERAL]\r\nNFILES=11\r\n";
    std::vector<std::string> names;
    for (int n = 1; n <= 11; ++n) {
        names.push_back("t" + std::to_string(n) + ".drk");
        MakeFile("DATA/" + names.back());
        out << "PATH_" << pelmora::FormatC("%04d", n) << "=" << folderText_ << "\r\nNAME_"
            << pelmora::FormatC("%04d", n) << "=" << names.back() << "\r\n";
    }
    out.close();
    pelmora::MessageCapture messages;
    EXPECT_TRUE(Commands().OpenHandedOverFiles(Doc()));
    EXPECT_EQ(Doc().GetLoadedTestCount(), CPelmoraDoc::kSlotCount);
    ASSERT_EQ(messages.Messages().size(), 1u);
    std::string expected = "You reached the maximum number of loadable runs. Unload a run to load another one.\n"
                           "These tests were not loaded:";
    for (std::size_t i = CPelmoraDoc::kSlotCount; i < names.size(); ++i)
        expected += "\n" + folderText_ + names[i];
    EXPECT_EQ(messages.Messages()[0].text, expected);
}

// "Süd" in DATA/Läufe/ as the download program leaves it: the file under its
// UTF-8 name with its names in Windows-1252 inside, and its row (test 10)
// in UTF-8 in the database.
class NonAsciiTestFileTest : public TestFileCommandsTest {
protected:
    void SetUp() override
    {
        TestFileCommandsTest::SetUp();
        sud_ = folder_.Path() / "DATA" / "L\xC3\xA4ufe" / "S\xC3\xBC" "d.drk";
        fs::create_directories(sud_.parent_path());
        drktest::Test600 t = ThreeRunTest();
        t.fileName = "S\xFC" "d.drk";
        t.testName = "S\xFC" "d";
        sudBytes_ = t.Build();
        drktest::WriteFile(sud_, sudBytes_);
        Sql("INSERT INTO TAB_PROVE (CODICE_PROVA, NOME_PROVA, NOME_FILE, PATH_FILE) VALUES (10, 'S\xC3\xBC" "d', 'S\xC3\xBC"
            "d.drk', '" + sud_.parent_path().generic_string() + "/')");
    }
    fs::path sud_;
    drktest::Bytes sudBytes_;
};

TEST_F(NonAsciiTestFileTest, ExportMailPropertiesAndRemovalReachTheFile)
{
    pelmora::MessageCapture messages;
    const fs::path target = folder_.Path() / "out.drk";
    ui_.exportPath = target.string();
    EXPECT_TRUE(Commands().Export(10));
    EXPECT_EQ(ui_.exportName, "S\xC3\xBC" "d.drk");
    EXPECT_EQ(drktest::ReadFile(target), sudBytes_);

    std::vector<std::vector<std::string>> calls;
    {
        const pelmora::testing::MailDesktop desktop([&](const std::vector<std::string>& argv, bool) {
            calls.push_back(argv);
            pelmora::LaunchResult r;
            r.started = true;
            r.exitCode = 0;
            return r;
        });
        EXPECT_TRUE(Commands().SendByEmail(10));
    }
    ASSERT_EQ(calls.size(), 1u);
    const auto attach = std::find(calls[0].begin(), calls[0].end(), std::string("--attach"));
    ASSERT_NE(attach, calls[0].end());
    EXPECT_EQ(*std::next(attach), sud_.string());
    EXPECT_NE(std::find(calls[0].begin(), calls[0].end(), "File '" + sud_.string() + "' is being sent."),
              calls[0].end());

    CRSDbProve::tagPROVA_DB row;
    ASSERT_TRUE(Commands().ReadTest(10, row, CTestFileCommands::kPropertiesCommand));
    EXPECT_EQ(Commands().EditTestProperties(row), 1);
    EXPECT_EQ(ui_.shownName, "S\xFC" "d");
    EXPECT_EQ(Value("SELECT NOME_PROVA || '|' || PATH_FILE || NOME_FILE FROM TAB_PROVE WHERE CODICE_PROVA = 10"),
              "Imported|" + sud_.generic_string());
    EXPECT_TRUE(messages.Messages().empty()) << messages.Messages()[0].text;

    pelmora::MessageCapture ok(pelmora::ResultOk);
    EXPECT_TRUE(Commands().Remove(10));
    EXPECT_EQ(Count("TAB_PROVE WHERE CODICE_PROVA = 10"), "0");
    EXPECT_TRUE(fs::exists(sud_));
}

TEST_F(NonAsciiTestFileTest, ImportStoresTheNamesOnceInUtf8AndRefusesNamesNoFileCanHold)
{
    const fs::path file = MakeFile("tracks/L\xC3\xA4ufe/S\xC3\xBC" "d2.drk");
    const fs::path omega = MakeFile("tracks/\xCE\xA9mega.drk");
    const drktest::Bytes omegaBytes = drktest::ReadFile(omega);
    pelmora::MessageCapture messages;
    EXPECT_EQ(Commands().ImportFiles({file.string(), omega.string()}), 1);
    EXPECT_EQ(Value("SELECT PATH_FILE || NOME_FILE FROM TAB_PROVE WHERE NOME_PROVA = 'Imported'"), file.generic_string());
    EXPECT_EQ(Texts(messages),
              (std::vector<std::string>{
                  "The name of the selected file cannot contain \"\xCE\xA9\": a test file keeps its own name, and "
                  "holds only the letters and signs of Western European languages (such as \xC3\xA4, \xC3\xA9, "
                  "\xC3\xB1, \xC3\x9F); its folder may hold any letters.\nImpossible to import the file you choose. "
                  "Try again after renaming it on your hard drive."}));
    EXPECT_EQ(ui_.dialogs, 1);
    EXPECT_EQ(drktest::ReadFile(omega), omegaBytes);
    EXPECT_EQ(Count("TAB_PROVE"), "3");
}

// Folders of any letters ("Сезон", "Пилот", Greek, Turkish, Polish, one with
// a byte that is no UTF-8) are taken by Import, each test with its own row
// that names its file, and the folder of the last import is proposed again;
// a name the test file cannot hold is still refused there. Such tests are
// exported, handed over and loaded, and removed.
TEST_F(NonAsciiTestFileTest, ATestInAFolderOfAnyLettersIsImportedExportedHandedOverAndRemoved)
{
    std::vector<std::string> files = {MakeFile("tracks/\u041f\u0438\u043b\u043e\u0442/heat.drk").string()};
    for (const auto& folder : pelmora::testing::ForeignFolders())
        if (folder.name.find('\'') == std::string::npos)  // Import refuses an apostrophe, in any folder
            files.push_back(MakeFile("tracks/" + folder.name + "/heat.drk").string());
    const fs::path refused = MakeFile("tracks/\u0421\u0435\u0437\u043e\u043d/\u0416.drk");
    const std::size_t before = std::stoul(Count("TAB_PROVE"));
    pelmora::MessageCapture messages;
    std::vector<std::string> imported = files;
    imported.push_back(refused.string());
    EXPECT_EQ(Commands().ImportFiles(imported), static_cast<int>(files.size()));
    EXPECT_EQ(Texts(messages),
              (std::vector<std::string>{pelmora::FileNameNotStorableText("name of the selected file", "\u0416") +
                                        "\nImpossible to import the file you choose. Try again after renaming it on "
                                        "your hard drive."}));
    std::vector<std::string> rows;
    for (const auto& row : testDb_.Query("SELECT PATH_FILE || NOME_FILE FROM TAB_PROVE WHERE NOME_PROVA = "
                                         "'Imported' ORDER BY CODICE_PROVA"))
        rows.push_back(pelmora::SqlValueToText(row.at(0)));
    EXPECT_EQ(rows, files);
    std::string remembered;
    EXPECT_EQ(settings_.GetDefaultTrackFolder(remembered), 1);
    EXPECT_EQ(remembered, fs::path(files.back()).parent_path().string());

    const std::string last = files.back();
    const auto code = static_cast<std::int32_t>(
        std::stoi(Value("SELECT CODICE_PROVA FROM TAB_PROVE WHERE PATH_FILE || NOME_FILE = '" + files[0] + "'")));
    ui_.exportPath = (folder_.Path() / "out.drk").string();
    EXPECT_TRUE(Commands().Export(code));
    EXPECT_EQ(drktest::ReadFile(folder_.Path() / "out.drk"), drktest::ReadFile(files[0]));
    CFileHandOverList().AddToOpenList(fs::path(files[0]).parent_path().string() + "/", "heat.drk");
    EXPECT_TRUE(Commands().OpenHandedOverFiles(Doc()));
    int slot = -1;
    EXPECT_TRUE(Doc().FindLoadedTestFile(files[0], slot));
    EXPECT_EQ(Count("TAB_PROVE"), std::to_string(before + files.size()));
    EXPECT_EQ(messages.Messages().size(), 1u) << messages.Messages().back().text;
    pelmora::MessageCapture ok(pelmora::ResultOk);
    const auto lastCode = static_cast<std::int32_t>(
        std::stoi(Value("SELECT CODICE_PROVA FROM TAB_PROVE WHERE PATH_FILE || NOME_FILE = '" + last + "'")));
    EXPECT_TRUE(Commands().Remove(lastCode));
    EXPECT_EQ(Count("TAB_PROVE"), std::to_string(before + files.size() - 1));
    EXPECT_TRUE(fs::exists(last));
}

TEST_F(NonAsciiTestFileTest, HandedOverLoadedAndFoundAgainByItsRow)
{
    // The download program's entry: Windows-1252 in the list.
    HandOver(folder_.Path(), pelmora::Utf8ToCp1252(sud_.parent_path().generic_string()) + "/", "S\xFC" "d.drk");
    pelmora::MessageCapture messages;
    EXPECT_TRUE(Commands().OpenHandedOverFiles(Doc()));
    EXPECT_EQ(Doc().GetLoadedTestCount(), 1);
    EXPECT_EQ(Count("TAB_PROVE WHERE CODICE_PROVA = 10"), "1");
    EXPECT_EQ(Count("TAB_PROVE"), "2");  // no second row for the same file
    CRSDbProve::tagPROVA_DB row;
    ASSERT_TRUE(Commands().ReadTest(10, row, CTestFileCommands::kLoadCommand));
    int slot = -1;
    EXPECT_TRUE(Doc().FindLoadedTest(row.PATH_FILE, row.NOME_FILE, slot, -1));
    EXPECT_TRUE(messages.Messages().empty()) << messages.Messages()[0].text;
}

// The download program's folder form and the relative form of the add list
// both reach DATA; a relative entry never leads out of it.
TEST_F(TestFileCommandsTest, AHandedOverEntryWithARelativeFolderIsTakenFromData)
{
    MakeFile("DATA/Finals/rel.drk");
    MakeFile("outside.drk");
    const fs::path list = folder_.Path() / "FileToOpen.kjs";
    std::ofstream(list, std::ios::binary) << "[GENERAL]\r\nNFILES=3\r\n"
                                          << "PATH_0001=Finals/\r\nNAME_0001=rel.drk\r\n"
                                          << "PATH_0002=../\r\nNAME_0002=outside.drk\r\n"
                                          << "PATH_0003=\r\nNAME_0003=valley.drk\r\n";
    EXPECT_TRUE(Commands().OpenHandedOverFiles(Doc()));
    EXPECT_EQ(Doc().GetLoadedTestCount(), 2);
    int slot = -1;
    EXPECT_TRUE(Doc().FindLoadedTest(folderText_ + "Finals/", "rel.drk", slot, -1));
    EXPECT_TRUE(Doc().FindLoadedTest(folderText_, file_.fileName, slot, -1));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM TAB_PROVE WHERE NOME_FILE = 'outside.drk'"), "0");
    EXPECT_FALSE(fs::exists(list));
}

// A long list of tests not loaded is named in a box that fits the screen; a
// list of many entries naming few files takes each file once.
TEST_F(TestFileCommandsTest, TheMessageOfTestsNotLoadedNamesTenAndCountsTheRest)
{
    constexpr int kFiles = 20;
    constexpr int kEntries = 100000;
    std::vector<std::string> names;
    for (int n = 1; n <= kFiles; ++n) {
        names.push_back(pelmora::FormatC("t%02d.drk", n));
        MakeFile("DATA/" + names.back());
    }
    const fs::path list = folder_.Path() / "FileToOpen.kjs";
    {
        std::ofstream out(list, std::ios::binary);
        out << "[GENERAL]\r\nNFILES=" << kEntries << "\r\n";
        for (int n = 1; n <= kEntries; ++n)
            out << "PATH_" << pelmora::FormatC("%04d", n) << "=" << folderText_ << "\r\nNAME_"
                << pelmora::FormatC("%04d", n) << "=" << names[(n - 1) % kFiles] << "\r\n";
    }
    pelmora::MessageCapture messages;
    EXPECT_TRUE(Commands().OpenHandedOverFiles(Doc()));
    EXPECT_EQ(Doc().GetLoadedTestCount(), CPelmoraDoc::kSlotCount);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM TAB_PROVE WHERE NOME_FILE LIKE 't__.drk'"), std::to_string(kFiles));
    ASSERT_EQ(messages.Messages().size(), 1u);
    std::string expected = "You reached the maximum number of loadable runs. Unload a run to load another one.\n"
                           "These tests were not loaded:";
    for (int i = CPelmoraDoc::kSlotCount; i < CPelmoraDoc::kSlotCount + 10; ++i)
        expected += "\n" + folderText_ + names[static_cast<std::size_t>(i)];
    expected += "\n... and 6 more";
    EXPECT_EQ(messages.Messages()[0].text, expected);
    EXPECT_FALSE(fs::exists(list));
}

}  // namespace
}  // namespace doctest
