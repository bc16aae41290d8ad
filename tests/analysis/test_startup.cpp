#include <QMdiArea>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>

#include <fstream>

#include <sqlite3.h>

#include "_common_code/xwinapp/single_instance.h"
#include "analysis/core/pelmoradoc.h"
#include "analysis/mainframe.h"
#include "analysis/pelmoraapp.h"
#include "analysis/pelmoraviews.h"
#include "analysis/wndmdichild.h"
#include "_common_code/gestione_drk/downloadedtests.h"
#include "_common_code/database_recsetbase/sqlitedatabase.h"
#include "platform/atomic_file.h"
#include "platform/profile.h"
#include "tests/_common_code/database_prove/recorded_runs.h"
#include "tests/_common_code/database_prove/refusing_database.h"
#include "tests/_common_code/gestione_drk/drk_old_file_builder.h"
#include "tests/analysis/app_fixture.h"
#include "tests/support/event_turns.h"
#include "tests/support/link_loops.h"

namespace fs = std::filesystem;

namespace {

using StartUp = AppFixture;

std::int32_t CodeOf(CRSDbNameTable& table, const std::string& name)
{
    NameTableRow row;
    row.name = name;
    return table.Find(&row, CRSDbNameTable::kFindByName) >= 1 ? row.code : -1;
}

TEST_F(StartUp, FirstStartRegistersTheListedTestsAndOpensTheRunManager)
{
    MakeTest("Champ/a.drk");
    MakeTest("Champ/b.drk", true);
    WriteText(Folder() / "FileToAdd.kjs",
              "[GENERAL]\r\nNFILES=2\r\nPATH_0001=Champ/\r\nNAME_0001=a.drk\r\nPATH_0002=Champ/\r\nNAME_0002=b.drk\r\n");

    // The program's own views, the run manager's among them (other tests of
    // the start run on placeholder views).
    RegisterPelmoraViews();
    struct ForgetViews {
        ~ForgetViews() { ForgetPelmoraViews(); }
    } forget;
    CPelmoraApp app;
    ASSERT_EQ(app.InitInstance(QStringList()), 1);
    EXPECT_EQ(app.IsFirstRun(), 1);
    EXPECT_TRUE(fs::exists(Folder() / "DATABASE" / "DrkTest_DB_200run.db"));
    EXPECT_TRUE(fs::exists(Folder() / "DragPelmoraMain.ini"));
    EXPECT_TRUE(fs::exists(Folder() / "DragPelmoraAutoscale.ini"));
    EXPECT_EQ(fs::file_size(Folder() / "COLORS" / "Dragster.aic"), 40980u);
    EXPECT_FALSE(fs::exists(Folder() / "FileToAdd.kjs"));

    const std::string folder = (Folder() / "DATA" / "Champ").string() + "/";
    for (const char* name : {"a.drk", "b.drk"}) {
        CRSDbProve::tagPROVA_DB row;
        row.NOME_FILE = name;
        row.PATH_FILE = folder;
        ASSERT_EQ(app.m_dbProve.m_pRsProve->Find(&row, CRSDbProve::kFindByFile), 1) << name;
        EXPECT_EQ(row.NOME_PROVA, "Morning session");
        EXPECT_EQ(row.IS_IMPORTATO, 1);
        EXPECT_EQ(row.CODICE_PISTA, CodeOf(*app.m_dbProve.m_pRsPiste, "Valley strip"));
        EXPECT_EQ(row.CODICE_CAMPIONATO, CodeOf(*app.m_dbProve.m_pRsCampionati, "Grass 2007"));
        EXPECT_EQ(row.CODICE_VEICOLO,
                  CodeOf(*app.m_dbProve.m_pRsVeicoli, std::string(name) == "a.drk" ? "Dragster 1" : "None"));
    }
    EXPECT_EQ(CodeOf(*app.m_dbProve.m_pRsVeicoli, "None"), 0);  // the default row, not a second one

    CMainFrame* frame = app.GetMainFrame();
    ASSERT_NE(frame, nullptr);
    // The run manager fills the workspace, so the title names it the MDI way,
    // with the caption its view gave the frame; its tab reads the same.
    EXPECT_EQ(frame->windowTitle(),
              QStringLiteral("DragPelmora  -  Release 1.05.07 of Sep 09, 2010 - [Test/Run manager]"));
    ASSERT_GE(frame->WorkspaceTabs()->count(), 1);
    EXPECT_EQ(frame->WorkspaceTabs()->tabText(0), QStringLiteral("Test/Run manager"));
    EXPECT_NE(frame->GetDocument(), nullptr);
    EXPECT_EQ(frame->FrameCount(-1), 1);
    EXPECT_NE(app.m_pRunManagerView, nullptr);
    EXPECT_EQ(frame->minimumSize(), QSize(650, 480));
    EXPECT_TRUE(messages_.Messages().empty());
    app.ExitInstance();
    EXPECT_FALSE(app.m_dbProve.IsOpen());
    EXPECT_FALSE(app.m_dbConf.IsOpen());
}

// The test database deleted between two starts while DATA still holds the
// tests: the next start makes a new, empty one and says so, naming it and
// how the tests come back; the start after says nothing. A first start (the
// list registers the DATA tests into the database it makes) says nothing
// either, nor does a start whose settings never kept that a database was
// opened (an older program's).
TEST_F(StartUp, ADeletedTestDatabaseIsToldAtTheNextStartWithHowTheTestsComeBack)
{
    MakeTest("Champ/a.drk");
    WriteText(Folder() / "FileToAdd.kjs", "[GENERAL]\r\nNFILES=1\r\nPATH_0001=Champ/\r\nNAME_0001=a.drk\r\n");
    const fs::path database = Folder() / "DATABASE" / "DrkTest_DB_200run.db";
    // Each start says whether its database lists the test.
    const auto start = [&] {
        CPelmoraApp app;
        EXPECT_EQ(app.InitInstance(QStringList()), 1);
        CRSDbProve::tagPROVA_DB row;
        row.NOME_FILE = "a.drk";
        row.PATH_FILE = (Folder() / "DATA" / "Champ").string() + "/";
        const bool listed = app.m_dbProve.m_pRsProve->Find(&row, CRSDbProve::kFindByFile) == 1;
        app.ExitInstance();
        return listed;
    };
    EXPECT_TRUE(start());
    EXPECT_TRUE(messages_.Messages().empty());
    ASSERT_TRUE(fs::exists(database));

    fs::remove(database);
    EXPECT_FALSE(start());
    ASSERT_EQ(messages_.Messages().size(), 1u);
    const pelmora::Message& told = messages_.Messages()[0];
    EXPECT_EQ(told.text,
              "The test database '" + database.string() +
                  "' was missing: it was deleted or moved since DragPelmora last opened it. DragPelmora made a new, "
                  "empty test database in its place, which lists none of the tests registered until now; their test "
                  "files stay where they are (those QelDownload saved lie in the DATA folder '" +
                  (Folder() / "DATA").string() +
                  "').\n\nWhat to do: to bring the tests back as they were, close DragPelmora, put the old database "
                  "file back in its place from your backup (over the new, empty one), then start DragPelmora again. "
                  "Without a copy, register the test files again with \"Import test file\", which takes several "
                  "files at once.");
    EXPECT_EQ(told.icon, pelmora::MessageIcon::Warning);
    EXPECT_TRUE(fs::exists(database));

    start();
    EXPECT_EQ(messages_.Messages().size(), 1u);

    // Settings that never kept an opened database: nothing is known to be gone.
    fs::remove(database);
    pelmora::profile::DeleteSection(Folder() / "DragPelmoraMain.ini", "Test_Database");
    start();
    EXPECT_EQ(messages_.Messages().size(), 1u);
}

// A database folder found empty (a disk mounted there that is not mounted
// now) is not told as deleted: the start says the database may be away and
// how to bring it back first. A database that is a link to a file not there
// is made where the link leads, and the box says where.
TEST_F(StartUp, AnEmptyDatabaseFolderIsToldAsPerhapsAwayAndALinkedDatabaseWhereItWasMade)
{
    const fs::path folder = Folder() / "DATABASE";
    const fs::path database = folder / "DrkTest_DB_200run.db";
    const auto start = [] {
        CPelmoraApp app;
        EXPECT_EQ(app.InitInstance(QStringList()), 1);
        app.ExitInstance();
    };
    start();
    ASSERT_TRUE(fs::exists(database));
    ASSERT_TRUE(messages_.Messages().empty());

    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        fs::remove_all(entry.path());
    start();
    ASSERT_EQ(messages_.Messages().size(), 1u);
    const std::string& away = messages_.Messages()[0].text;
    EXPECT_EQ(away.rfind("The test database '" + database.string() + "' was not found, and the folder '" +
                             folder.string() +
                             "' that held it is empty or not there: the disk or network folder that holds it may "
                             "not be connected or mounted now, or it was deleted or moved since DragPelmora last "
                             "opened it. DragPelmora made a new, empty test database in its place",
                         0),
              0u)
        << away;
    EXPECT_NE(away.find("What to do: if the disk or network folder that holds it is only away, close DragPelmora, "
                        "connect or mount it, then start DragPelmora again"),
              std::string::npos)
        << away;
    EXPECT_TRUE(fs::exists(database));

    const fs::path elsewhere = Folder() / "disk" / "tests.db";
    fs::create_directories(elsewhere.parent_path());
    std::ofstream(elsewhere.parent_path() / "notes.txt") << "kept";
    fs::remove(database);
    fs::create_symlink(elsewhere, database);
    start();
    ASSERT_EQ(messages_.Messages().size(), 2u);
    const std::string& linked = messages_.Messages()[1].text;
    EXPECT_EQ(linked.rfind("The test database '" + database.string() + "' (a link to '" + elsewhere.string() +
                               "') was missing: the file the link leads to was deleted or moved since DragPelmora "
                               "last opened it. DragPelmora made a new, empty test database where the link leads, '" +
                               elsewhere.string() + "', which lists none",
                           0),
              0u)
        << linked;
    EXPECT_TRUE(fs::is_symlink(database));
    EXPECT_TRUE(fs::is_regular_file(elsewhere));
}

// A test database the start cannot look at (a loop of links on its path)
// may still be there: it is neither told as deleted nor replaced by a new,
// empty one. The start names it, the system's reason and what to do, and
// the program closes, as it does without a database.
TEST_F(StartUp, AnUnreachableTestDatabaseIsNeitherToldAsDeletedNorReplaced)
{
    const fs::path folder = Folder() / "DATABASE";
    const fs::path database = folder / "DrkTest_DB_200run.db";
    {
        CPelmoraApp app;
        ASSERT_EQ(app.InitInstance(QStringList()), 1);
        app.ExitInstance();
    }
    ASSERT_TRUE(fs::exists(database));
    const std::string told =
        "The test database '" + database.string() +
        "' cannot be reached: too many levels of symbolic links. It may still be there, so DragPelmora neither takes "
        "it as deleted nor makes a new, empty one in its place.\n\nWhat to do: mend the links on the path of the "
        "test database: one of them leads back to itself, at once or through others, then start DragPelmora "
        "again.\n\nDragPelmora cannot run without it and closes now.";
    for (const linkloops::Loop& c : linkloops::LoopsFor(database)) {
        SCOPED_TRACE(c.name);
        c.arrange();
        {
            pelmora::MessageCapture boxes;
            CPelmoraApp app;
            EXPECT_EQ(app.InitInstance(QStringList()), 0);
            ASSERT_EQ(boxes.Messages().size(), 1u);
            EXPECT_EQ(boxes.Messages()[0].text, told);
            EXPECT_EQ(boxes.Messages()[0].icon, pelmora::MessageIcon::Error);
            app.ExitInstance();
        }
        c.undo();
    }
    // Nothing was made in its place: the next start finds the database as it was.
    CPelmoraApp app;
    EXPECT_EQ(app.InitInstance(QStringList()), 1);
    app.ExitInstance();
    EXPECT_TRUE(messages_.Messages().empty());
}

// A listed test of an older format version is refused before anything
// converts it, and the refusal names it; the others are registered.
TEST_F(StartUp, FirstStartRefusesAnOlderTestFileWithoutWritingIt)
{
    MakeTest("Champ/a.drk");
    const fs::path oldFile = Folder() / "DATA" / "Champ" / "old.drk";
    drktest::WriteFile(oldFile, drktest::SmallTest100());
    const drktest::Bytes before = drktest::ReadFile(oldFile);
    WriteText(Folder() / "FileToAdd.kjs",
              "[GENERAL]\r\nNFILES=2\r\nPATH_0001=Champ/\r\nNAME_0001=old.drk\r\nPATH_0002=Champ/\r\nNAME_0002=a.drk\r\n");

    CPelmoraApp app;
    ASSERT_EQ(app.InitInstance(QStringList()), 1);
    ASSERT_EQ(messages_.Messages().size(), 1u);
    EXPECT_EQ(messages_.Messages()[0].text,
              "These test files were not registered:\nThe test file '" + oldFile.string() +
                  "' has the format version 100, which cannot be registered in the test database: only version 600 "
                  "test files can be. The file was not changed.");
    EXPECT_EQ(drktest::ReadFile(oldFile), before);
    EXPECT_FALSE(fs::exists(Folder() / "DATA" / "Champ" / "old.bak"));
    CRSDbProve::tagPROVA_DB row;
    row.NOME_FILE = "a.drk";
    row.PATH_FILE = (Folder() / "DATA" / "Champ").string() + "/";
    EXPECT_EQ(app.m_dbProve.m_pRsProve->Find(&row, CRSDbProve::kFindByFile), 1);
    app.ExitInstance();
}

// A first start whose test database refuses every write: the listed tests
// are named once, with the database's reason and what to do; the program runs.
TEST_F(StartUp, FirstStartNamesTheListedTestsARefusingDatabaseDidNotTakeOnce)
{
    const fs::path a = MakeTest("Champ/a.drk");
    const fs::path b = MakeTest("Champ/b.drk");
    WriteText(Folder() / "FileToAdd.kjs",
              "[GENERAL]\r\nNFILES=2\r\nPATH_0001=Champ/\r\nNAME_0001=a.drk\r\nPATH_0002=Champ/\r\nNAME_0002=b.drk\r\n");
    const fs::path database = Folder() / "DATABASE" / "DrkTest_DB_200run.db";
    std::string error;
    ASSERT_TRUE(pelmora::CreateDatabaseFromScript(database, pelmora::ShippedDataFolder() / "DrkTest_DB_200run.sql",
                                                  error))
        << error;
    ASSERT_TRUE(testdb::RefuseEveryWrite(database, true));

    CPelmoraApp app;
    ASSERT_EQ(app.InitInstance(QStringList()), 1);
    EXPECT_EQ(app.IsFirstRun(), 1);
    ASSERT_NE(app.GetMainFrame(), nullptr);
    ASSERT_EQ(messages_.Messages().size(), 1u);
    const std::string& text = messages_.Messages()[0].text;
    EXPECT_EQ(text.rfind("These test files could not be registered in the test database:\n" + a.string() + "\n" +
                             b.string() + "\nRegister them with \"Import test file\" once the test database takes "
                                          "changes.",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find(testdb::kRefusedText), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(Folder() / "FileToAdd.kjs"));
    app.ExitInstance();
}

// A listed test whose folder's case twin was that of the test it is an edited
// copy of (the same name and date, a run's time changed), with the row and
// runs of that test while its folder is away: the first start gives the copy
// a row of its own and says once which row it left aside, why and what to
// do; that row keeps its runs.
TEST_F(StartUp, FirstStartTellsOnceTheRowAListedTestLeftAside)
{
    drktest::Test600 edited = drktest::GoodTest();
    edited.runs[0].time0060 += 16;
    const fs::path copy = MakeTest("RACE/t.drk", edited);
    const std::optional<CRSDbProve::TestOfFile> held = pelmora::ReadTestOfFile(copy.string());
    ASSERT_TRUE(held);
    const fs::path database = Folder() / "DATABASE" / "DrkTest_DB_200run.db";
    std::string error;
    ASSERT_TRUE(pelmora::CreateDatabaseFromScript(database, pelmora::ShippedDataFolder() / "DrkTest_DB_200run.sql",
                                                  error))
        << error;
    const std::string away = (Folder() / "DATA" / "Race").string() + "/";
    {
        pelmora::SqliteDatabase raw;
        raw.OpenFile(database, false);
        raw.ExecuteSQL("INSERT INTO TAB_PROVE (CODICE_PROVA, NOME_PROVA, NOME_FILE, PATH_FILE, DATAORA_FILE, "
                       "DATAORA_PROVA) VALUES (1, ?, 't.drk', ?, ?, ?)",
                       {held->name, away, pelmora::TimeToLocalIso(held->date), pelmora::TimeToLocalIso(held->date)});
        for (const std::string& run : testdb::RunRowsSql(1, drktest::GoodTest(), 1))
            raw.ExecuteSQL(run);
    }
    WriteText(Folder() / "FileToAdd.kjs", "[GENERAL]\r\nNFILES=1\r\nPATH_0001=RACE/\r\nNAME_0001=t.drk\r\n");

    CPelmoraApp app;
    ASSERT_EQ(app.InitInstance(QStringList()), 1);
    ASSERT_EQ(messages_.Messages().size(), 1u);
    const std::string& text = messages_.Messages()[0].text;
    EXPECT_EQ(text.rfind("This row of the test database was left as it is:", 0), 0u) << text;
    EXPECT_NE(text.find("\nThe row of the test '" + held->name + "' of " + pelmora::TimeToLocalIso(held->date) +
                        ", for the file '" + away + "t.drk', is not the row of '" + copy.string() +
                        "': its run 1 has other times than the test file's run 1.\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"Remove test file\""), std::string::npos) << text;
    app.ExitInstance();
    pelmora::SqliteDatabase raw;
    raw.OpenFile(database, true);
    const auto rows = raw.Query("SELECT CODICE_PROVA, PATH_FILE || NOME_FILE, (SELECT count(*) FROM TAB_RUN R WHERE "
                                "R.CODICE_PROVA = P.CODICE_PROVA) FROM TAB_PROVE P ORDER BY CODICE_PROVA");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(pelmora::SqlValueToText(rows[0][1]), away + "t.drk");
    EXPECT_EQ(pelmora::SqlValueToInteger(rows[0][2]), 2);
    EXPECT_EQ(pelmora::SqlValueToText(rows[1][1]), copy.string());
}

TEST_F(StartUp, FirstStartStoresAListedNameBeyondAsciiOnceInUtf8)
{
    // The list keeps "Läufe/Süd.drk" in Windows-1252; the file lies under its UTF-8 name.
    const fs::path file = MakeTest("L\xC3\xA4ufe/S\xC3\xBC" "d.drk");
    WriteText(Folder() / "FileToAdd.kjs", "[GENERAL]\r\nNFILES=1\r\nPATH_0001=L\xE4ufe/\r\nNAME_0001=S\xFC" "d.drk\r\n");

    CPelmoraApp app;
    ASSERT_EQ(app.InitInstance(QStringList()), 1);
    app.ExitInstance();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((Folder() / "DATABASE" / "DrkTest_DB_200run.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT PATH_FILE || NOME_FILE FROM TAB_PROVE", -1, &stmt, nullptr), SQLITE_OK);
    std::vector<std::string> stored;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        stored.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    EXPECT_EQ(stored, std::vector<std::string>{file.string()});
    EXPECT_TRUE(messages_.Messages().empty());
}

// The list an installer writes, in UTF-8: an entry of a folder named beyond
// Windows-1252 is registered under its name, a Windows-1252 entry as before;
// each entry not registered is named once, with why, in one box, and the
// next start says nothing of them.
TEST_F(StartUp, FirstStartReadsUtf8EntriesAndNamesEachEntryNotRegisteredOnce)
{
    const fs::path cyrillic = MakeTest("\xD0\xA1\xD0\xB5\xD0\xB7\xD0\xBE\xD0\xBD/a.drk");  // "Сезон"
    const fs::path latin = MakeTest("L\xC3\xA4ufe/S\xC3\xBC" "d.drk");
    const fs::path elsewhere = Folder() / "elsewhere";
    fs::create_directories(elsewhere);
    drktest::WriteFile(elsewhere / "t.drk", drktest::GoodTest().Build());
    fs::create_symlink(elsewhere, Folder() / "DATA" / "Outside");
    fs::create_directories(Folder() / "DATA" / "Champ");
    WriteText(Folder() / "FileToAdd.kjs",
              "[GENERAL]\r\nNFILES=4\r\n"
              "PATH_0001=\xD0\xA1\xD0\xB5\xD0\xB7\xD0\xBE\xD0\xBD/\r\nNAME_0001=a.drk\r\n"
              "PATH_0002=Champ/\r\nNAME_0002=missing.drk\r\n"
              "PATH_0003=Outside/\r\nNAME_0003=t.drk\r\n"
              "PATH_0004=L\xE4ufe/\r\nNAME_0004=S\xFC" "d.drk\r\n");

    const auto registered = [&](CPelmoraApp& app, const fs::path& file) {
        CRSDbProve::tagPROVA_DB row;
        row.NOME_FILE = file.filename().string();
        row.PATH_FILE = file.parent_path().string() + "/";
        return app.m_dbProve.m_pRsProve->Find(&row, CRSDbProve::kFindByFile) == 1;
    };
    {
        CPelmoraApp app;
        ASSERT_EQ(app.InitInstance(QStringList()), 1);
        EXPECT_TRUE(registered(app, cyrillic));
        EXPECT_TRUE(registered(app, latin));
        EXPECT_FALSE(registered(app, elsewhere / "t.drk"));
        EXPECT_FALSE(registered(app, Folder() / "DATA" / "Outside" / "t.drk"));
        app.ExitInstance();
    }
    ASSERT_EQ(messages_.Messages().size(), 1u);
    EXPECT_EQ(messages_.Messages()[0].text,
              "These test files were not registered:\n'" + (Folder() / "DATA" / "Champ" / "missing.drk").string() +
                  "': the file is not there: it, or its folder, was moved, renamed or deleted\n'" +
                  (Folder() / "DATA" / "Outside" / "t.drk").string() +
                  "': it leads out of the DATA folder\nWhat to do: put each test file you want in the DATA folder (or "
                  "bring its folder back), then register it with \"Import test file\".");
    EXPECT_FALSE(fs::exists(Folder() / "FileToAdd.kjs"));

    CPelmoraApp again;
    ASSERT_EQ(again.InitInstance(QStringList()), 1);
    again.ExitInstance();
    EXPECT_EQ(messages_.Messages().size(), 1u);
}

TEST_F(StartUp, ListEntriesOutsideDataOrNotRegularFilesAreRefused)
{
    MakeTest("Champ/a.drk");
    const fs::path outside = Folder() / "outside.drk";
    drktest::WriteFile(outside, drktest::GoodTest().Build());
    fs::create_directories(Folder() / "DATA" / "Champ" / "folder.drk");
    fs::create_symlink(outside, Folder() / "DATA" / "link.drk");
    WriteText(Folder() / "FileToAdd.kjs",
              "[GENERAL]\r\nNFILES=5\r\nPATH_0001=../\r\nNAME_0001=outside.drk\r\nPATH_0002=Champ/\r\nNAME_0002=folder.drk\r\n"
              "PATH_0003=\r\nNAME_0003=link.drk\r\nPATH_0004=" + Folder().string() + "/\r\nNAME_0004=outside.drk\r\n"
              "PATH_0005=Champ/\r\nNAME_0005=a.drk\r\n");
    pelmora::TraceCapture traces;

    CPelmoraApp app;
    ASSERT_EQ(app.InitInstance(QStringList()), 1);
    CRSDbProve::tagPROVA_DB row;
    row.NOME_FILE = "outside.drk";
    row.PATH_FILE = Folder().string() + "/";
    EXPECT_NE(app.m_dbProve.m_pRsProve->Find(&row, CRSDbProve::kFindByFile), 1);
    row.NOME_FILE = "a.drk";
    row.PATH_FILE = (Folder() / "DATA" / "Champ").string() + "/";
    EXPECT_EQ(app.m_dbProve.m_pRsProve->Find(&row, CRSDbProve::kFindByFile), 1);
    int refused = 0;
    for (const std::string& line : traces.Lines())
        refused += line.rfind("RegisterListedTests:", 0) == 0;
    EXPECT_EQ(refused, 4);
    EXPECT_FALSE(fs::exists(Folder() / "FileToAdd.kjs"));
    app.ExitInstance();
}

TEST_F(StartUp, LaterStartDeletesTheListUnreadAndAppliesAnUnchangedSlipExport)
{
    const fs::path test = MakeTest("Champ/a.drk");
    WriteText(Folder() / "FileToAdd.kjs", "[GENERAL]\r\nNFILES=1\r\nPATH_0001=Champ/\r\nNAME_0001=a.drk\r\n");
    std::int32_t runCode = -1;
    {
        CPelmoraApp first;
        ASSERT_EQ(first.InitInstance(QStringList()), 1);
        CRSDbProve::tagPROVA_DB row;
        row.NOME_FILE = "a.drk";
        row.PATH_FILE = (Folder() / "DATA" / "Champ").string() + "/";
        ASSERT_EQ(first.m_dbProve.m_pRsProve->Find(&row, CRSDbProve::kFindByFile), 1);
        CRSDbRunDragster::tagRUN_DB run;
        run.CODICE_PROVA = row.CODICE_PROVA;
        run.NUMERO_RUN = 1;
        run.NOME_RUN = "Run 1";
        run.SetTime0060(1234, 12340);
        ASSERT_EQ(first.m_dbProve.m_pRsRun->Add(run, runCode), 1);
        first.ExitInstance();
    }
    const drktest::Bytes before = drktest::ReadFile(test);
    const auto writtenBefore = fs::last_write_time(test);
    MakeTest("Champ/new.drk");
    WriteText(Folder() / "FileToAdd.kjs", "[GENERAL]\r\nNFILES=1\r\nPATH_0001=Champ/\r\nNAME_0001=new.drk\r\n");
    const fs::path slip = Folder() / "GARVEXEXPORT_7.TXT";
    WriteText(slip, "[Garvex]\r\nCODICE_RUN=" + std::to_string(runCode) + "\r\nNOME_RUN=Run 1\r\nTIME_0060=1.2340\r\n");

    CPelmoraApp second;
    ASSERT_EQ(second.InitInstance(QStringList()), 1);
    EXPECT_EQ(second.IsFirstRun(), 0);
    EXPECT_FALSE(fs::exists(Folder() / "FileToAdd.kjs"));
    CRSDbProve::tagPROVA_DB unread;
    unread.NOME_FILE = "new.drk";
    unread.PATH_FILE = (Folder() / "DATA" / "Champ").string() + "/";
    EXPECT_NE(second.m_dbProve.m_pRsProve->Find(&unread, CRSDbProve::kFindByFile), 1);
    EXPECT_FALSE(fs::exists(slip));
    EXPECT_EQ(drktest::ReadFile(test), before);
    EXPECT_EQ(fs::last_write_time(test), writtenBefore);
    CRSDbRunDragster::tagRUN_DB run;
    run.CODICE_RUN = runCode;
    ASSERT_EQ(second.m_dbProve.m_pRsRun->Find(&run, CRSDbRunDragster::kFindByCode), 1);
    EXPECT_EQ(run.TIME_0060, 1234);
    EXPECT_TRUE(messages_.Messages().empty());
    second.ExitInstance();
}

// A first start killed in the middle of its list left the list taken over:
// the next start registers the rest (the tests registered before the kill
// once), and a list written since is still deleted unread.
TEST_F(StartUp, LaterStartFinishesAListAFirstStartWasKilledIn)
{
    for (const char* name : {"a.drk", "b.drk", "c.drk"})
        MakeTest(std::string("Champ/") + name);
    WriteText(Folder() / "FileToAdd.kjs", "[GENERAL]\r\nNFILES=1\r\nPATH_0001=Champ/\r\nNAME_0001=a.drk\r\n");
    {
        CPelmoraApp first;
        ASSERT_EQ(first.InitInstance(QStringList()), 1);
        first.ExitInstance();
    }
    WriteText(Folder() / "FileToAdd.kjs.reading",
              "[GENERAL]\r\nNFILES=2\r\nPATH_0001=Champ/\r\nNAME_0001=a.drk\r\nPATH_0002=Champ/\r\nNAME_0002=b.drk\r\n");
    WriteText(Folder() / "FileToAdd.kjs", "[GENERAL]\r\nNFILES=1\r\nPATH_0001=Champ/\r\nNAME_0001=c.drk\r\n");

    CPelmoraApp second;
    ASSERT_EQ(second.InitInstance(QStringList()), 1);
    EXPECT_EQ(second.IsFirstRun(), 0);
    const auto rows = [&](const char* name) {
        sqlite3* db = nullptr;
        sqlite3_open((Folder() / "DATABASE" / "DrkTest_DB_200run.db").c_str(), &db);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM TAB_PROVE WHERE NOME_FILE = ?", -1, &stmt, nullptr);
        sqlite3_bind_text(stmt, 1, name, -1, SQLITE_TRANSIENT);
        const int count = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return count;
    };
    EXPECT_EQ(rows("a.drk"), 1);
    EXPECT_EQ(rows("b.drk"), 1);
    EXPECT_EQ(rows("c.drk"), 0);
    EXPECT_FALSE(fs::exists(Folder() / "FileToAdd.kjs.reading"));
    EXPECT_FALSE(fs::exists(Folder() / "FileToAdd.kjs"));
    EXPECT_TRUE(messages_.Messages().empty());
    second.ExitInstance();
}

// A first start killed in its list, and the program folder then made
// read-only, leaves a taken-over copy that no start can remove (a folder in
// its place stands for it, as the tests run with every right): the start
// still ends, and the list written beside the copy waits.
TEST_F(StartUp, FirstStartEndsWhenTheCopyOfAKilledListCannotBeRemoved)
{
    MakeTest("Champ/a.drk");
    fs::create_directories(Folder() / "FileToAdd.kjs.reading" / "held");
    WriteText(Folder() / "FileToAdd.kjs", "[GENERAL]\r\nNFILES=1\r\nPATH_0001=Champ/\r\nNAME_0001=a.drk\r\n");

    CPelmoraApp app;
    ASSERT_EQ(app.InitInstance(QStringList()), 1);
    EXPECT_EQ(app.IsFirstRun(), 1);
    EXPECT_TRUE(fs::exists(Folder() / "FileToAdd.kjs"));
    app.ExitInstance();
}

TEST_F(StartUp, SecondInstanceEndsBeforeTouchingAnythingAndActivatesTheFirst)
{
    CPelmoraApp first;
    ASSERT_EQ(first.InitInstance(QStringList()), 1);
    first.GetMainFrame()->showMinimized();
    QSignalSpy spy(first.GetSingleInstance(), &pelmora::SingleInstance::activationRequested);
    fs::remove(Folder() / "DragPelmoraAutoscale.ini");
    {
        CPelmoraApp second;
        EXPECT_EQ(second.InitInstance(QStringList()), 0);
        EXPECT_FALSE(second.StartFailed());  // handed over: the program ends without a failure
        EXPECT_FALSE(second.m_dbProve.IsOpen());
        EXPECT_EQ(second.GetMainFrame(), nullptr);
    }
    EXPECT_FALSE(fs::exists(Folder() / "DragPelmoraAutoscale.ini"));  // no start-up step ran
    ASSERT_TRUE(spy.count() == 1 || spy.wait(eventturns::kBoundMs));
    EXPECT_FALSE(first.GetMainFrame()->isMinimized());
    first.ExitInstance();
}

TEST_F(StartUp, DatabaseThatCannotBeOpenedEndsTheStartWithItsMessage)
{
    fs::create_directories(Folder() / "DATABASE");
    WriteText(Folder() / "DATABASE" / "DrkTest_DB_200run.db", "this is not a database");
    CPelmoraApp app;
    EXPECT_EQ(app.InitInstance(QStringList()), 0);
    EXPECT_EQ(app.GetMainFrame(), nullptr);
    ASSERT_EQ(messages_.Messages().size(), 1u);
    // Why, once, as a failure, and that the program closes.
    const pelmora::Message& told = messages_.Messages()[0];
    EXPECT_EQ(told.text.rfind("ERROR opening QEL Test Database 'DrkTest_DB_200run.db'", 0), 0u) << told.text;
    const std::size_t reason = told.text.find("file is not a database");
    ASSERT_NE(reason, std::string::npos) << told.text;
    EXPECT_EQ(told.text.find("file is not a database", reason + 1), std::string::npos) << told.text;
    EXPECT_NE(told.text.find("\n\nDragPelmora cannot run without it and closes now."), std::string::npos) << told.text;
    EXPECT_EQ(told.icon, pelmora::MessageIcon::Error);
    // The program that closes now ends as a failure.
    EXPECT_TRUE(app.StartFailed());
    app.ExitInstance();
}

TEST_F(StartUp, DatabaseMissingATableIsToldOnceAtStartAndByEveryFailedSave)
{
    {
        CPelmoraApp first;
        ASSERT_EQ(first.InitInstance(QStringList()), 1);
        first.ExitInstance();
    }
    ASSERT_TRUE(messages_.Messages().empty());
    const fs::path database = Folder() / "DATABASE" / "DrkTest_DB_200run.db";
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, "DROP TABLE TAB_VEICOLI", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);

    CPelmoraApp app;
    ASSERT_EQ(app.InitInstance(QStringList()), 1);
    const std::string reason = "the test database '" + database.string() + "' has no table TAB_VEICOLI";
    ASSERT_EQ(messages_.Messages().size(), 1u);
    EXPECT_EQ(messages_.Messages()[0].text,
              "Changes cannot be saved: " + reason +
                  ".\nThe program starts, but what you change will be lost.\nWhat to do: restore the test database "
                  "from a backup, or move it out of its folder so that the program makes a new empty one, then start "
                  "the program again.");

    // A later save that fails (the test file is marked read-only) says why too,
    // and leaves the file as it was.
    const fs::path test = MakeTest("Champ/kept.drk");
    CPelmoraDoc* doc = app.GetMainFrame()->GetDocument();
    ASSERT_EQ(doc->LoadRun(test.string(), -1, 1), 1);
    int slot = -1;
    ASSERT_TRUE(doc->FindLoadedTest((Folder() / "DATA" / "Champ").string() + "/", "kept.drk", slot, -1));
    const drktest::Bytes before = drktest::ReadFile(test);
    fs::permissions(test, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::size_t shown = messages_.Messages().size();
    EXPECT_EQ(doc->SaveTest(slot), 0);
    ASSERT_EQ(messages_.Messages().size(), shown + 1);
    const std::string& saved = messages_.Messages().back().text;
    EXPECT_EQ(saved.rfind("The test file '" + test.string() + "' cannot be saved: you may not write to the file or "
                          "its folder.\n", 0),
              0u)
        << saved;
    EXPECT_NE(saved.find("\n\nChanges cannot be saved: " + reason + "."), std::string::npos) << saved;
    EXPECT_EQ(drktest::ReadFile(test), before);
    fs::permissions(test, fs::perms::owner_write, fs::perm_options::add);
    app.ExitInstance();
}

TEST_F(StartUp, WritableFolderAndWholeDatabaseStartWithoutAWord)
{
    {
        CPelmoraApp app;
        ASSERT_EQ(app.InitInstance(QStringList()), 1);
        EXPECT_TRUE(messages_.Messages().empty());
        EXPECT_TRUE(pelmora::ChangesNotSavedReason().empty());
        app.ExitInstance();
    }
    // The program folder marked read-only is named at the next start.
    const auto old = fs::status(Folder()).permissions();
    fs::permissions(Folder(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    {
        CPelmoraApp again;
        const int started = again.InitInstance(QStringList());
        fs::permissions(Folder(), old);
        ASSERT_EQ(started, 1);
        ASSERT_GE(messages_.Messages().size(), 1u);
        EXPECT_EQ(messages_.Messages()[0].text.rfind("Changes cannot be saved: the program folder '" +
                                                         Folder().string() + "' is read-only",
                                                     0),
                  0u)
            << messages_.Messages()[0].text;
        again.ExitInstance();
    }
}

// A first start whose settings files cannot be written (their disk is full,
// though the folder itself takes the database): one message when the start
// has ended names every file and why, the colour file in its own words.
TEST_F(StartUp, SettingsTheStartCannotWriteAreToldInOneMessage)
{
    const fs::path colours = Folder() / "COLORS" / "Dragster.aic";
    pelmora::AtomicFile::SetFailureHook([&](const fs::path& target) {
        return target == colours || (target.parent_path() == Folder() && target.extension() == ".ini");
    });
    CPelmoraApp app;
    const int started = app.InitInstance(QStringList());
    pelmora::AtomicFile::SetFailureHook({});
    ASSERT_EQ(started, 1);
    ASSERT_EQ(messages_.Messages().size(), 1u);
    const std::string& text = messages_.Messages()[0].text;
    EXPECT_EQ(text.rfind("These settings files cannot be saved:\n'" + (Folder() / "DragPelmoraMain.ini").string() +
                             "': there is no space left on the disk.\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("\n'" + (Folder() / "DragPelmoraAutoscale.ini").string() +
                        "': there is no space left on the disk.\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nFree some space on that disk; the program then saves these settings with its next write "
                        "to each file.\nThe program keeps these settings only "
                        "until it ends.\n\nError occurred while saving default colors file.\n\nThe disk is full.\n"
                        "QEL Function: WriteDefaultColorsNew\nQEL File: " + colours.string()),
              std::string::npos)
        << text;
    // What the start meant to write is what the program uses.
    float minimum = -1, maximum = -1;
    app.Settings().GetAutoscale(1, &minimum, &maximum);
    EXPECT_EQ(maximum, 1500.0f);
    EXPECT_EQ(pelmora::profile::GetString(Folder() / "DragPelmoraAutoscale.ini", "chan 1", "max", ""), "1500.000000");
    app.ExitInstance();
}

TEST_F(StartUp, PlacementKeywordOfTheCommandLine)
{
    const struct {
        QStringList arguments;
        bool ok;
        int width, height;
    } cases[] = {
        {{QStringLiteral("DAZidaravo_800_600")}, true, 800, 600},
        {{QStringLiteral("-x"), QStringLiteral("DAZidaravo_1024_768")}, true, 1024, 768},
        {{QStringLiteral("DAZidaravo")}, false, 0, 0},
        {{QStringLiteral("DAZidaravo_a_b")}, false, 0, 0},
        {{QStringLiteral("DAZidaravo_0_600")}, false, 0, 0},
        {{}, false, 0, 0},
    };
    for (const auto& c : cases) {
        int width = 0, height = 0;
        EXPECT_EQ(CPelmoraApp::ParsePlacement(c.arguments, width, height), c.ok) << c.arguments.join(u' ').toStdString();
        if (c.ok) {
            EXPECT_EQ(width, c.width);
            EXPECT_EQ(height, c.height);
        }
    }
    CPelmoraApp app;
    ASSERT_EQ(app.InitInstance({QStringLiteral("DAZidaravo_800_600")}), 1);
    EXPECT_EQ(app.GetMainFrame()->pos(), QPoint(0, 0));
    EXPECT_EQ(app.GetMainFrame()->size(), QSize(800, 600));
    app.ExitInstance();
}

}  // namespace

namespace {

using StartUpSettings = AppFixture;

std::uint32_t Le32(const drktest::Bytes& bytes, std::size_t at) { return drktest::Get32(bytes, at); }

TEST_F(StartUpSettings, FirstStartWritesTheDefaultsALaterStartReadsTheFiles)
{
    {
        CPelmoraApp app;
        ASSERT_EQ(app.InitInstance(QStringList()), 1);
        app.ExitInstance();
    }
    const fs::path ini = Folder() / "DragPelmoraMain.ini";
    EXPECT_EQ(pelmora::profile::GetString(ini, "General", "Cursor Type", ""), "1");
    EXPECT_EQ(pelmora::profile::GetString(ini, "General", "Time Window", ""), "10000");
    const drktest::Bytes colors = drktest::ReadFile(Folder() / "COLORS" / "Dragster.aic");
    ASSERT_EQ(colors.size(), 40980u);
    EXPECT_EQ(Le32(colors, 40972), 0x00323232u);
    EXPECT_EQ(pelmora::profile::GetString(Folder() / "DragPelmoraAutoscale.ini", "chan 1", "max", ""), "1500.000000");

    // A later start reads what the files hold, clamped; a short colour file
    // replaces only its own bytes.
    pelmora::profile::WriteString(ini, "General", "Line Width", "0");
    pelmora::profile::WriteString(ini, "General", "Time Window", "500");
    pelmora::profile::DeleteKey(ini, "General", "Cursor Type");
    drktest::Bytes shortFile(1000, 0);
    drktest::Put32(shortFile, 4, 0x00ABCDEF);
    drktest::WriteFile(Folder() / "COLORS" / "Dragster.aic", shortFile);

    CPelmoraApp app;
    ASSERT_EQ(app.InitInstance(QStringList()), 1);
    EXPECT_EQ(app.Settings().GetLineWidth(), 1);
    EXPECT_EQ(app.Settings().GetTimeWindow(), 2000);
    EXPECT_EQ(app.Settings().GetCursorType(), 0);
    EXPECT_EQ(app.Settings().ColorBlock().trace[0][0], 0x00ABCDEFu);
    EXPECT_EQ(app.Settings().ColorBlock().plotGrid, 0x00323232u);
    float minimum = -1, maximum = -1;
    app.Settings().GetAutoscale(1, &minimum, &maximum);
    EXPECT_EQ(maximum, 1500.0f);
    EXPECT_EQ(app.m_displayUnits[0], 1);
    app.ExitInstance();
}

}  // namespace
