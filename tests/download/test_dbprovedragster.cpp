#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "_common_code/database_prove/qelgestionedbprovepelmora.h"
#include "download/qelgestionedbprovedragster.h"
#include "download_fixture.h"
#include "platform/notifier.h"
#include "tests/_common_code/database_prove/testdb_fixture.h"

namespace qeldownload {
namespace {

class TestDatabase : public testing::DownloadFolder {
protected:
    void SetUp() override {
        DownloadFolder::SetUp();
        CreateDatabase();
    }
    int Open() {
        std::string error;
        const int result = db_.OpenDatabase((Folder() / "DATABASE").string() + "/", error);
        EXPECT_EQ(result, 1) << error;
        return result;
    }
    void Sql(const std::string& sql) {
        pelmora::SqliteDatabase raw;
        raw.OpenFile(DatabaseFile(), false);
        raw.ExecuteSQL(sql);
    }
    long long Scalar(const std::string& sql) {
        pelmora::SqliteDatabase raw;
        raw.OpenFile(DatabaseFile(), true);
        return pelmora::SqlValueToInteger(raw.Query(sql).at(0).at(0));
    }
    static tagPILOTA_DB Driver(std::int32_t code, const std::string& name) {
        tagPILOTA_DB r;
        r.code = code;
        r.name = name;
        return r;
    }
    static tagPROVA_DB Test(const std::string& name, std::int32_t driver) {
        tagPROVA_DB row;
        row.NOME_PROVA = name;
        row.NOME_FILE = name + ".drk";
        row.PATH_FILE = "/d/";
        row.CODICE_PILOTA = driver;
        row.CODICE_VEICOLO = row.CODICE_PISTA = row.CODICE_CAMPIONATO = row.CODICE_TIPOPROVA = 0;
        row.NUMERO_GIRI_PROVA = row.NUMERO_GIRO_BEST = row.TEMPO_GIRO_BEST = 0;
        row.DATAORA_PROVA = 0;
        return row;
    }

    CQELGestioneDBProveDragster db_;
};

TEST_F(TestDatabase, NameTableCodesAndLookups) {
    ASSERT_EQ(Open(), 1);
    EXPECT_EQ(db_.NextPilotaCode(), 1);  // only the default value 0
    EXPECT_EQ(db_.InsertPilota(Driver(-1, "")), -1);
    EXPECT_EQ(db_.InsertPilota(Driver(-1, "Ann")), 1);
    EXPECT_EQ(db_.InsertPilota(Driver(-1, "Ann")), 1);  // a second row with a new code
    Sql("INSERT INTO TAB_PILOTI (CODICE_PILOTA, NOME_PILOTA) VALUES (7, 'Bob')");
    EXPECT_EQ(db_.NextPilotaCode(), 8);

    tagPILOTA_DB found = Driver(-9, "keep");
    EXPECT_EQ(db_.FindPilota(&found, -5, -1, "Bob"), 1);
    EXPECT_EQ(found.code, 7);
    EXPECT_EQ(db_.FindPilota(&found, -5, -1, "O'Neil"), 0);  // bound, so an apostrophe is just a character
    EXPECT_EQ(db_.FindPilota(nullptr, -2, -1, ""), -1);

    std::vector<std::string> names;
    tagPILOTA_DB row;
    for (int r = db_.FindPilota(&row, -2, -1, ""); r > 0; r = db_.FindPilota(&row, -4, -1, "")) names.push_back(row.name);
    EXPECT_EQ(names, (std::vector<std::string>{"None", "Ann", "Ann", "Bob"}));
    EXPECT_EQ(db_.FindPilota(&row, -4, -1, ""), 0);

    EXPECT_EQ(db_.ModifyPilota(Driver(99, "X")), 0);
    EXPECT_EQ(db_.ModifyPilota(Driver(7, "Robert")), 1);
    EXPECT_EQ(db_.DeletePilota(Driver(99, "")), 0);
    EXPECT_EQ(db_.DeletePilota(Driver(7, "")), 1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TAB_PILOTI"), 3);

    // Codes that are no whole number (only a damaged table holds them) count
    // as they read: a text as 0, a fraction cut to its whole part.
    Sql("INSERT INTO TAB_PILOTI (CODICE_PILOTA, NOME_PILOTA) VALUES ('unreadable', 'Damaged')");
    EXPECT_EQ(db_.NextPilotaCode(), 3);
    Sql("INSERT INTO TAB_PILOTI (CODICE_PILOTA, NOME_PILOTA) VALUES (5.5, 'Half')");
    EXPECT_EQ(db_.NextPilotaCode(), 6);
    EXPECT_EQ(db_.InsertPilota(Driver(-1, "Cid")), 1);
    EXPECT_EQ(Scalar("SELECT CODICE_PILOTA FROM TAB_PILOTI WHERE NOME_PILOTA = 'Cid'"), 6);
}

TEST_F(TestDatabase, EmptyTableListsNothingAndKeepsTheRecord) {
    Sql("DELETE FROM TAB_PISTE");
    ASSERT_EQ(Open(), 1);
    tagPISTA_DB row;
    row.code = 42;
    row.name = "kept";
    EXPECT_EQ(db_.FindPista(&row, -2, ""), 0);
    EXPECT_EQ(row.name, "kept");
    EXPECT_EQ(db_.NextPistaCode(), 1);
}

TEST_F(TestDatabase, NewTestRowTakesTheNextCode) {
    ASSERT_EQ(Open(), 1);
    Sql("INSERT INTO TAB_PROVE (CODICE_PROVA, NOME_PROVA, NOME_FILE, PATH_FILE) VALUES (5, 'old', 'old.drk', '/d/')");
    tagPROVA_DB row = Test("new", 0);
    row.COMMENTO.clear();
    EXPECT_EQ(db_.InsertProva(row), 1);
    EXPECT_EQ(Scalar("SELECT CODICE_PROVA FROM TAB_PROVE WHERE NOME_PROVA = 'new'"), 6);
    tagPROVA_DB found;
    EXPECT_EQ(db_.FindProve(&found, -5, -1, "new.drk", "/d/", -1), 1);
    EXPECT_EQ(found.CODICE_PROVA, 6);
    EXPECT_EQ(db_.FindProve(&found, -9, -1, {}, {}, -1), -1);  // negative key: no query
}

// A downloaded test is added as quickly to twenty thousand tests as to none:
// its code comes from the code column's index (made at open where the table
// has none), not from reading the table.
TEST_F(TestDatabase, AddingATestReadsNoneOfTheTablesRows) {
    constexpr int kRows = 20000;
    for (const bool madeWithoutIndexes : {false, true}) {
        SCOPED_TRACE(madeWithoutIndexes ? "made without indexes" : "shipped");
        db_.CloseDatabase();
        if (madeWithoutIndexes) {
            Sql("DROP TABLE TAB_PROVE");
            Sql("CREATE TABLE TAB_PROVE (COUNTER_TAB_PROVE INTEGER PRIMARY KEY, CODICE_PROVA LONG,"
                " NOME_PROVA TEXT(255), NOME_FILE TEXT(255), PATH_FILE TEXT(255), DATAORA_FILE DATETIME,"
                " IS_IMPORTATO BIT, CODICE_TIPOPROVA LONG, CODICE_VEICOLO LONG, CODICE_PILOTA LONG,"
                " CODICE_CAMPIONATO LONG, CODICE_PISTA LONG, COMMENTO TEXT(255), DATAORA_PROVA DATETIME,"
                " NUMERO_GIRI_PROVA LONG, NUMERO_GIRO_BEST LONG, TEMPO_GIRO_BEST LONG, NOME_MAPPA TEXT(255))");
        }
        Sql("DELETE FROM TAB_PROVE");
        testdb::FillTests(DatabaseFile(), kRows);
        ASSERT_EQ(Open(), 1);
        testdb::StatementSteps steps(db_.Connection().Handle());
        EXPECT_EQ(db_.InsertProva(Test("new", 0)), 1);
        // A statement reading the table would take several steps a row.
        EXPECT_LT(steps.Count(), kRows / 10);
        EXPECT_EQ(Scalar("SELECT CODICE_PROVA FROM TAB_PROVE WHERE NOME_PROVA = 'new'"), kRows + 1);
    }
}

TEST_F(TestDatabase, ClosedManagerRefusesEverything) {
    EXPECT_EQ(db_.InsertPilota(Driver(-1, "Ann")), 0);
    tagPILOTA_DB row;
    EXPECT_EQ(db_.FindPilota(&row, -5, -1, "Ann"), -1);
    EXPECT_EQ(db_.InsertProva(Test("t", 0)), 0);
    EXPECT_EQ(db_.CloseDatabase(), 1);
    EXPECT_EQ(db_.GetDatabaseName(), "DrkTest_DB_200run");
    db_.SetDatabaseName("Other");
    EXPECT_EQ(db_.GetDatabaseName(), "DrkTest_DB_200run");
}

TEST_F(TestDatabase, MissingFileFailsWithTheDatabaseText) {
    std::filesystem::remove(DatabaseFile());
    std::string error;
    EXPECT_EQ(db_.OpenDatabase((Folder() / "DATABASE").string(), error), 0);
    EXPECT_NE(error.find("ERROR opening QEL Test Database 'DrkTest_DB_200run.db'"), std::string::npos) << error;
    EXPECT_EQ(db_.IsOpen(), 0);
}

TEST_F(TestDatabase, NoteColumnsAddedOnlyWhereMissing) {
    struct Case {
        std::vector<const char*> dropped;
    } cases[] = {{{}}, {{"NOTE_READINGS", "NOTE_SETTINGS"}}, {{"NOTE_TIMESLIP", "NOTE_WEATHER", "NOTE_READINGS", "NOTE_SETTINGS"}}};
    for (const Case& c : cases) {
        std::filesystem::remove(DatabaseFile());
        CreateDatabase();
        for (const char* column : c.dropped) Sql(std::string("ALTER TABLE TAB_RUN DROP COLUMN ") + column);
        CQELGestioneDBProveDragster db;
        std::string error;
        ASSERT_EQ(db.OpenDatabase((Folder() / "DATABASE").string(), error), 1) << error;
        ASSERT_NE(db.RunRecordset(), nullptr);
        EXPECT_EQ(db.RunRecordset()->GetVersion(), 2);
        EXPECT_EQ(db.RunRecordset()->BoundColumnCount(), 63);
        db.CloseDatabase();
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM pragma_table_info('TAB_RUN') WHERE name LIKE 'NOTE_%'"), 5);
    }
}

TEST_F(TestDatabase, DeletingAValueResetsItsTestsInOneChange) {
    ASSERT_EQ(Open(), 1);
    ASSERT_EQ(db_.InsertPilota(Driver(-1, "Ann")), 1);  // code 1
    ASSERT_EQ(db_.InsertProva(Test("t1", 1)), 1);
    ASSERT_EQ(db_.InsertProva(Test("t2", 1)), 1);
    // A delete that the database refuses leaves the tests as they were.
    Sql("CREATE TRIGGER keep BEFORE DELETE ON TAB_PILOTI BEGIN SELECT RAISE(ABORT, 'kept'); END");
    {
        pelmora::MessageCapture boxes;
        EXPECT_EQ(db_.DeleteValueResettingTests(CQELGestioneDBProveDragster::ValueTable::Drivers, 1), 0);
    }
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TAB_PROVE WHERE CODICE_PILOTA = 1"), 2);
    Sql("DROP TRIGGER keep");
    EXPECT_EQ(db_.DeleteValueResettingTests(CQELGestioneDBProveDragster::ValueTable::Drivers, 1), 1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TAB_PROVE WHERE CODICE_PILOTA = 0"), 2);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TAB_PILOTI WHERE CODICE_PILOTA = 1"), 0);
    EXPECT_EQ(db_.DeleteValueResettingTests(CQELGestioneDBProveDragster::ValueTable::Drivers, 0), 0);
}

TEST_F(TestDatabase, TwoProgramsAddingTestsGetDistinctCodes) {
    constexpr int kEach = 25;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The analysis program adding tests at the same time.
        int failures = 0;
        {
            CQELGestioneDBProvePelmora pelmora;
            std::string error;
            if (!pelmora.OpenTestDB((Folder() / "DATABASE").string(), error)) _exit(100);
            for (int i = 0; i < kEach; ++i) {
                CRSDbProve::tagPROVA_DB row = Test("a" + std::to_string(i), 0);
                failures += pelmora.m_pRsProve->Add(row) == kRsDone ? 0 : 1;
            }
        }
        _exit(failures);
    }
    ASSERT_EQ(Open(), 1);
    int failures = 0;
    for (int i = 0; i < kEach; ++i) failures += db_.InsertProva(Test("d" + std::to_string(i), 0)) == 1 ? 0 : 1;
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TAB_PROVE"), 2 * kEach);
    EXPECT_EQ(Scalar("SELECT COUNT(DISTINCT CODICE_PROVA) FROM TAB_PROVE"), 2 * kEach);
}

}  // namespace
}  // namespace qeldownload
