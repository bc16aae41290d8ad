#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "_common_code/database_prove/qelgestionedbprovepelmora.h"
#include "testdb_fixture.h"
#include "tests/support/child_process.h"

namespace {

using testdb::Exec;
using testdb::QueryText;

class TestDbUpgrade : public testdb::ProgramFolderTest {};

const char* const kOldRow =
    "INSERT INTO TAB_RUN (CODICE_RUN, CODICE_PROVA, NUMERO_RUN, NOME_RUN, TIME_0060, SPEED_1320, DATE_TIME)"
    " VALUES (5, 2, 1, 'Old run', 1234, 88.5, '2019-07-01 10:20:30');";

TEST_F(TestDbUpgrade, OlderSchemasReachVersionFourWithRowsIntact) {
    struct Case {
        const char* name;
        std::string columns;
        int version;
    };
    const Case cases[] = {
        {"v1", std::string(testdb::kRunV1), 1},
        {"v2", std::string(testdb::kRunV1) + testdb::kRunV2, 2},
        {"v3", std::string(testdb::kRunV1) + testdb::kRunV2 + testdb::kRunV3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(file_);
        MakeOld(c.columns);
        Exec(file_, kOldRow);
        {
            pelmora::SqliteDatabase raw;
            raw.OpenFile(file_, true);
            EXPECT_EQ(CRSDbRunDragster::DetectVersion(&raw), c.version);
        }
        CQELGestioneDBProvePelmora db;
        std::string error;
        ASSERT_EQ(db.OpenTestDB(folder_, error), 1) << error;
        EXPECT_EQ(db.m_pRsRun->GetVersion(), 4);
        EXPECT_EQ(QueryText(file_, "SELECT count(*) FROM pragma_table_info('TAB_RUN')"), "82");

        CRSDbRunDragster::tagRUN_DB run;
        run.CODICE_RUN = 5;
        run.TIMENEW_0060 = 99;
        run.NOTE_WEATHER = "x";
        ASSERT_EQ(db.m_pRsRun->Find(&run, CRSDbRunDragster::kFindByCode), 1);
        EXPECT_EQ(run.NOME_RUN, "Old run");
        EXPECT_EQ(run.TIME_0060, 1234);
        EXPECT_FLOAT_EQ(run.SPEED_1320, 88.5f);
        EXPECT_EQ(run.TIMENEW_0060, 0);  // NULL in an added column reads as 0
        EXPECT_EQ(run.NOTE_WEATHER, "");
        EXPECT_NE(run.DATE_TIME, 0);
        db.CloseTestDB();

        // A second open changes nothing.
        const std::string schema = QueryText(file_, "SELECT sql FROM sqlite_master WHERE name = 'TAB_RUN'");
        ASSERT_EQ(db.OpenTestDB(folder_, error), 1) << error;
        EXPECT_EQ(QueryText(file_, "SELECT sql FROM sqlite_master WHERE name = 'TAB_RUN'"), schema);
    }
}

// A database an earlier version made gains the table of the tests'
// fingerprints at its open, its other tables as they were; a code's
// fingerprint goes with its row, and a code used again has none.
TEST_F(TestDbUpgrade, AnEarlierDatabaseGainsTheFingerprintTableAndAFingerprintGoesWithItsRow) {
    MakeOld(std::string(testdb::kRunV1) + testdb::kRunV2 + testdb::kRunV3);
    Exec(file_, "INSERT INTO TAB_PROVE (CODICE_PROVA, NOME_PROVA, NOME_FILE, PATH_FILE) VALUES (2, 'Old', 'o.drk', '/d/')");
    const std::string tests = QueryText(file_, "SELECT sql FROM sqlite_master WHERE name = 'TAB_PROVE'");
    CQELGestioneDBProvePelmora db;
    std::string error;
    ASSERT_EQ(db.OpenTestDB(folder_, error), 1) << error;
    EXPECT_EQ(QueryText(file_, "SELECT sql FROM sqlite_master WHERE name = 'TAB_PROVE'"), tests);
    EXPECT_EQ(QueryText(file_, "SELECT NOME_PROVA FROM TAB_PROVE"), "Old");
    db.m_pRsProve->RecordFingerprint(2, "00112233445566778899aabbccddeeff");
    EXPECT_EQ(db.m_pRsProve->FingerprintOfRow(2), "00112233445566778899aabbccddeeff");
    db.ExecuteSQL("DELETE FROM TAB_PROVE WHERE CODICE_PROVA = 2");
    EXPECT_EQ(db.m_pRsProve->FingerprintOfRow(2), std::nullopt);
    db.m_pRsProve->RecordFingerprint(3, "ffeeddccbbaa99887766554433221100");
    db.ExecuteSQL("INSERT INTO TAB_PROVE (CODICE_PROVA, NOME_PROVA, NOME_FILE, PATH_FILE) VALUES (3, 'New', 'n.drk', '/d/')");
    EXPECT_EQ(db.m_pRsProve->FingerprintOfRow(3), std::nullopt);
}

TEST_F(TestDbUpgrade, HalfUpgradedDatabaseOpens) {
    // Three of the four note columns and part of the version-4 group.
    MakeOld(std::string(testdb::kRunV1) +
            ", NOTE_TIMESLIP TEXT(255), note_weather TEXT(255), NOTE_SETTINGS TEXT(255), TIMENEW_0060 LONG");
    Exec(file_, kOldRow);
    CQELGestioneDBProvePelmora db;
    std::string error;
    ASSERT_EQ(db.OpenTestDB(folder_, error), 1) << error;
    EXPECT_EQ(db.m_pRsRun->GetVersion(), 4);
    EXPECT_EQ(QueryText(file_, "SELECT count(*) FROM pragma_table_info('TAB_RUN')"), "82");
    EXPECT_EQ(QueryText(file_, "SELECT NOME_RUN FROM TAB_RUN"), "Old run");
}

TEST_F(TestDbUpgrade, FreshFolderGetsTheShippedDatabaseWithDefaultNames) {
    CQELGestioneDBProvePelmora db;
    std::string error;
    ASSERT_EQ(db.OpenTestDB(folder_, error), 1) << error;
    EXPECT_EQ(db.IsOpen(), 1);
    EXPECT_EQ(db.m_pRsRun->GetVersion(), 4);
    for (const char* sql : {"SELECT CODICE_CAMPIONATO || NOME_CAMPIONATO FROM TAB_CAMPIONATI",
                            "SELECT CODICE_PILOTA || NOME_PILOTA FROM TAB_PILOTI",
                            "SELECT CODICE_PISTA || NOME_PISTA FROM TAB_PISTE",
                            "SELECT CODICE_VEICOLO || NOME_VEICOLO FROM TAB_VEICOLI"})
        EXPECT_EQ(QueryText(file_, sql), "0None") << sql;
    EXPECT_EQ(db.CloseTestDB(), 1);
    EXPECT_EQ(db.IsOpen(), 0);
    EXPECT_FALSE(db.m_pRsRun);
}

TEST_F(TestDbUpgrade, FileThatIsNoDatabaseFailsWithTheDatabaseText) {
    std::FILE* f = std::fopen(file_.c_str(), "wb");
    std::fputs("this is not a database, only a text long enough to fill a header...", f);
    std::fclose(f);
    CQELGestioneDBProvePelmora db;
    std::string error;
    EXPECT_EQ(db.OpenTestDB(folder_, error), 0);
    EXPECT_EQ(db.IsOpen(), 0);
    EXPECT_EQ(error.rfind("ERROR opening QEL Test Database 'DrkTest_DB_200run.db'\nin folder '" + folder_ +
                              "'.\n\nReturn code: 26\n",
                          0),
              0u)
        << error;
    CQELGestioneDBProvePelmora never;
    EXPECT_EQ(never.CloseTestDB(), 1);
}

// A folder with the test database file's name (the file moved away while
// the program ran, a folder made in its place): the start says so and what
// to do, never that the user may not write the file, and makes no database.
TEST_F(TestDbUpgrade, AFolderWithTheDatabaseFilesNameIsToldAsSuchAtTheStart) {
    std::filesystem::create_directory(file_);
    CQELGestioneDBProvePelmora db;
    std::string error;
    EXPECT_EQ(db.OpenTestDB(folder_, error), 0);
    EXPECT_EQ(db.IsOpen(), 0);
    EXPECT_EQ(error, "ERROR opening QEL Test Database 'DrkTest_DB_200run.db'\nin folder '" + folder_ +
                         "'.\n\nThe database file '" + (std::filesystem::path(folder_) / "DrkTest_DB_200run.db").string() +
                         "' cannot be opened: a folder now has its name.\n\nWhat to do: move or rename that folder "
                         "and put the test database back in its place (from where it was moved, or from your backup), "
                         "then start the program again. Or move or rename that folder alone and start DragPelmora "
                         "again: it then makes a new, empty test database, which lists none of the tests registered "
                         "until now; their test files stay where they are, and DragPelmora's Import registers each "
                         "one again.");
    EXPECT_TRUE(std::filesystem::is_directory(file_));
    EXPECT_TRUE(std::filesystem::is_empty(file_));
}

// A test database that is a link into a place the disk does not take a new
// file (a folder that is missing, a folder the user may not write): the start
// names the link and the file it leads to (never the temporary the database
// is made in), why, and one thing to do, without SQLite's code and text, which
// would send the user after the database's permissions; nothing is made.
TEST_F(TestDbUpgrade, ADatabaseLinkTheDiskDoesNotTakeIsToldWithTheFileItNamesAndOneThingToDo) {
    namespace fs = std::filesystem;
    const std::string head =
        "ERROR opening QEL Test Database 'DrkTest_DB_200run.db'\nin folder '" + folder_ + "'.\n\nThe database '" +
        file_.generic_string() + "' (a link to '";
    const fs::path away = home_ / "away" / "tests.db";
    fs::create_symlink(away, file_);
    {
        CQELGestioneDBProvePelmora db;
        std::string error;
        EXPECT_EQ(db.OpenTestDB(folder_, error), 0);
        EXPECT_EQ(error, head + away.string() + "') cannot be created: the folder it leads to, '" +
                             away.parent_path().string() +
                             "', is missing.\n\nWhat to do: connect the disk that holds that folder (or point the "
                             "link at a file in a folder that is there), then start the program again.");
    }
    EXPECT_FALSE(fs::exists(away.parent_path()));

    const fs::path locked = home_ / "locked" / "tests.db";
    fs::create_directories(locked.parent_path());
    fs::remove(file_);
    fs::create_symlink(locked, file_);
    // The user may search every folder on the way and write the link's own.
    fs::permissions(home_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(file_.parent_path(), fs::perms::all);
    ShipDataIntoHome();
    const std::string said = childprocess::SaidAsUnprivilegedUser([&] {
        CQELGestioneDBProvePelmora db;
        std::string error;
        return std::to_string(db.OpenTestDB(folder_, error)) + "|" + error;
    });
    EXPECT_EQ(said, "0|" + head + locked.string() +
                        "') cannot be created: you may not write to the file or its folder.\n\nWhat to do: make the "
                        "file and its folder writable for your user, then start the program again.");
    EXPECT_TRUE(fs::is_empty(locked.parent_path()));
    EXPECT_EQ(fs::read_symlink(file_), locked);
}

// A database script the program cannot read (missing, a folder in its
// place, one the user may not read): the start names the script, why, and
// one thing to do, without SQLite's code and text, which would send the user
// after the database's permissions; nothing is made.
TEST_F(TestDbUpgrade, AScriptThatCannotBeReadIsToldByItsNameWithOneThingToDo) {
    namespace fs = std::filesystem;
    const fs::path data = ShipDataIntoHome();
    const fs::path script = data / CQELGestioneDBProvePelmora::kScriptName;
    fs::permissions(home_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(file_.parent_path(), fs::perms::all);
    const std::string head = "0|ERROR opening QEL Test Database 'DrkTest_DB_200run.db'\nin folder '" + folder_ +
                             "'.\n\nThe database script '" + script.generic_string() + "' cannot be read: ";
    const std::string reinstall =
        ".\n\nWhat to do: install the program again (which puts its database scripts back), then start the "
        "program again.";
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::string told;
    } cases[] = {
        {"missing", [&] { fs::remove(script); }, head + "it is missing" + reinstall},
        {"a folder in its place", [&] { fs::create_directory(script); }, head + "is a directory" + reinstall},
        {"one the user may not read",
         [&] {
             std::ofstream(script) << "CREATE TABLE T (A LONG);";
             fs::permissions(script, fs::perms::none);
         },
         head + "you may not read it or open one of its folders.\n\nWhat to do: give your user the right to read "
                "that file and to open each folder on its way, then start the program again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(script);
        c.arrange();
        // Permissions bind the user who runs the program, not root.
        EXPECT_EQ(childprocess::SaidAsUnprivilegedUser([&] {
                      CQELGestioneDBProvePelmora db;
                      std::string error;
                      return std::to_string(db.OpenTestDB(folder_, error)) + "|" + error;
                  }),
                  c.told);
        EXPECT_TRUE(fs::is_empty(file_.parent_path()));
    }
}

}  // namespace
