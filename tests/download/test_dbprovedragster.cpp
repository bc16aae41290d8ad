#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <vector>

#include "_common_code/database_prove/qelgestionedbprovepelmora.h"
#include "download/qelgestionedbprovedragster.h"
#include "download_fixture.h"
#include "platform/notifier.h"
#include "_common_code/gestione_drk/testfingerprint.h"
#include "tests/_common_code/database_prove/testdb_fixture.h"
#include "tests/_common_code/gestione_drk/drk_file_builder.h"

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

    static tagRUN_DB Run(std::int32_t test, std::int32_t number, const std::string& name) {
        tagRUN_DB run;
        run.CODICE_PROVA = test;
        run.NUMERO_RUN = number;
        run.NOME_RUN = name;
        return run;
    }
    // Bytes of every value, zero and 0xFF among them, in an order no text has.
    static std::vector<std::uint8_t> Bytes(std::size_t size, unsigned seed) {
        std::vector<std::uint8_t> bytes(size);
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + seed) & 0xFF);
        return bytes;
    }
    static void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
        const std::string text = ReadText(path);
        return {text.begin(), text.end()};
    }
    static std::string Hex(const std::vector<std::uint8_t>& bytes) {
        static const char* kDigits = "0123456789ABCDEF";
        std::string hex;
        for (std::uint8_t b : bytes) {
            hex += kDigits[b >> 4];
            hex += kDigits[b & 15];
        }
        return hex;
    }
    std::string Text(const std::string& sql) {
        pelmora::SqliteDatabase raw;
        raw.OpenFile(DatabaseFile(), true);
        return pelmora::SqlValueToText(raw.Query(sql).at(0).at(0));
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
    // Bytes sort above every number too: they count as 0 as well.
    Sql("INSERT INTO TAB_PILOTI (CODICE_PILOTA, NOME_PILOTA) VALUES (x'09', 'Bytes')");
    EXPECT_EQ(db_.NextPilotaCode(), 7);
}

// Modes -1 and -3 of the finds: -1 moves nothing and gives 0, handing out
// the row an open selection stands on; -3 gives the last row, but 0 once a
// walk has gone past it, the record keeping what it held.
TEST_F(TestDatabase, CurrentAndLastRowModes) {
    ASSERT_EQ(Open(), 1);
    ASSERT_EQ(db_.InsertPilota(Driver(-1, "Ann")), 1);
    ASSERT_EQ(db_.InsertProva(Test("t1", 0)), 1);
    ASSERT_EQ(db_.InsertProva(Test("t2", 0)), 1);

    tagPILOTA_DB driver = Driver(-9, "kept");
    EXPECT_EQ(db_.FindPilota(&driver, -1, -1, ""), 0);  // nothing open: nothing handed out
    EXPECT_EQ(driver.name, "kept");
    ASSERT_EQ(db_.FindPilota(&driver, -2, -1, ""), 1);
    driver = Driver(-9, "kept");
    EXPECT_EQ(db_.FindPilota(&driver, -1, -1, ""), 0);
    EXPECT_EQ(driver.name, "None");
    EXPECT_EQ(db_.FindPilota(&driver, -3, -1, ""), 1);
    EXPECT_EQ(driver.name, "Ann");
    EXPECT_EQ(db_.FindPilota(&driver, -4, -1, ""), 0);
    driver = Driver(-9, "kept");
    EXPECT_EQ(db_.FindPilota(&driver, -3, -1, ""), 0);
    EXPECT_EQ(driver.name, "kept");

    tagPROVA_DB test;
    ASSERT_EQ(db_.FindProve(&test, -2, -1, {}, {}, -1), 1);
    test.NOME_PROVA = "kept";
    EXPECT_EQ(db_.FindProve(&test, -1, -1, {}, {}, -1), 0);
    EXPECT_EQ(test.NOME_PROVA, "t1");
    EXPECT_EQ(db_.FindProve(&test, -3, -1, {}, {}, -1), 1);
    EXPECT_EQ(test.NOME_PROVA, "t2");
    EXPECT_EQ(db_.FindProve(&test, -4, -1, {}, {}, -1), 0);
    test.NOME_PROVA = "kept";
    EXPECT_EQ(db_.FindProve(&test, -3, -1, {}, {}, -1), 0);
    EXPECT_EQ(test.NOME_PROVA, "kept");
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

// A code of 0 or more opens the tests table on that test whatever else the
// mode selects by; -1 keeps the mode's own selection.
TEST_F(TestDatabase, AGivenCodeOpensThatTestInEveryOpeningMode) {
    ASSERT_EQ(Open(), 1);
    Sql("INSERT INTO TAB_PROVE (CODICE_PROVA, NOME_PROVA, NOME_FILE, PATH_FILE, NOME_MAPPA, CODICE_PILOTA,"
        " CODICE_VEICOLO, CODICE_CAMPIONATO, CODICE_PISTA) VALUES (5, 'first', 'first.drk', '/d/', 'map', 1, 1, 1, 1)");
    Sql("INSERT INTO TAB_PROVE (CODICE_PROVA, NOME_PROVA, NOME_FILE, PATH_FILE, NOME_MAPPA, CODICE_PILOTA,"
        " CODICE_VEICOLO, CODICE_CAMPIONATO, CODICE_PISTA) VALUES (9, 'other', 'other.drk', '/e/', 'x', 2, 2, 2, 2)");
    for (const int mode : {-12, -11, -10, -9, -8, -7, -6, -5, -2}) {
        for (const auto& [code, name] : {std::pair{9, "other"}, std::pair{-1, "first"}}) {
            tagPROVA_DB found;
            found.CODICE_PROVA = 5;  // the test that mode -11 selects by
            found.CODICE_PISTA = found.CODICE_CAMPIONATO = 1;  // and mode -12
            EXPECT_EQ(db_.FindProve(&found, mode, code, mode == -6 ? "map" : "first.drk", "/d/", 1), 1)
                << mode << " " << code;
            EXPECT_EQ(found.NOME_PROVA, name) << mode << " " << code;
        }
    }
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

// SQLite names columns without regard to case: note columns that an older
// program or another tool added in other letter case are the note columns.
// The open neither adds them again (which the database refuses) nor leaves
// them unbound, and the analysis program's open finds the same columns.
TEST_F(TestDatabase, NoteColumnsAddedOnlyWhereMissing) {
    const std::vector<const char*> all = {"NOTE_TIMESLIP", "NOTE_WEATHER", "NOTE_READINGS", "NOTE_SETTINGS"};
    struct Case {
        std::vector<const char*> dropped;
        std::vector<const char*> added;
    } cases[] = {{{}, {}},
                 {{"NOTE_READINGS", "NOTE_SETTINGS"}, {}},
                 {all, {}},
                 {all, {"note_timeslip", "Note_Weather", "NOTE_READINGS"}}};
    for (const Case& c : cases) {
        std::filesystem::remove(DatabaseFile());
        CreateDatabase();
        for (const char* column : c.dropped) Sql(std::string("ALTER TABLE TAB_RUN DROP COLUMN ") + column);
        for (const char* column : c.added) Sql(std::string("ALTER TABLE TAB_RUN ADD COLUMN ") + column + " TEXT(255)");
        CQELGestioneDBProveDragster db;
        std::string error;
        ASSERT_EQ(db.OpenDatabase((Folder() / "DATABASE").string(), error), 1) << error;
        ASSERT_NE(db.RunRecordset(), nullptr);
        EXPECT_EQ(db.RunRecordset()->GetVersion(), 2);
        EXPECT_EQ(db.RunRecordset()->BoundColumnCount(), 63);
        db.CloseDatabase();
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM pragma_table_info('TAB_RUN') WHERE name LIKE 'NOTE_%'"), 5);
        CQELGestioneDBProvePelmora pelmora;
        ASSERT_EQ(pelmora.OpenTestDB((Folder() / "DATABASE").string(), error), 1) << error;
        EXPECT_EQ(pelmora.m_pRsRun->GetVersion(), 4);
    }
}

// A database of the first schema version that the download program opens
// before the analysis program: the download adds the note columns, which it
// knows, keeps the rows, and leaves the later groups to the analysis
// program's open, which then finds version 2 and completes the table.
TEST_F(TestDatabase, FirstVersionOpenedByTheDownloadProgramFirst) {
    std::filesystem::remove(DatabaseFile());
    testdb::Exec(DatabaseFile(), std::string(testdb::kOtherTables) + testdb::kRunV1 + ");");
    Sql("INSERT INTO TAB_RUN (CODICE_RUN, CODICE_PROVA, NUMERO_RUN, NOME_RUN, TIME_0060) VALUES (5, 2, 1, 'Old', 1234)");
    CQELGestioneDBProveDragster db;
    std::string error;
    ASSERT_EQ(db.OpenDatabase((Folder() / "DATABASE").string(), error), 1) << error;
    EXPECT_EQ(db.RunRecordset()->GetVersion(), 2);
    db.CloseDatabase();
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM pragma_table_info('TAB_RUN')"), 59 + 4);

    CQELGestioneDBProvePelmora pelmora;
    ASSERT_EQ(pelmora.OpenTestDB((Folder() / "DATABASE").string(), error), 1) << error;
    EXPECT_EQ(pelmora.m_pRsRun->GetVersion(), 4);
    pelmora.CloseTestDB();
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM pragma_table_info('TAB_RUN')"), 59 + 4 + 7 + 12);
    EXPECT_EQ(Scalar("SELECT TIME_0060 FROM TAB_RUN WHERE NOME_RUN = 'Old'"), 1234);
    // The download program still opens the completed table as version 2.
    ASSERT_EQ(db.OpenDatabase((Folder() / "DATABASE").string(), error), 1) << error;
    EXPECT_EQ(db.RunRecordset()->GetVersion(), 2);
}

// The download program's open gives an earlier database the table of the
// tests' fingerprints too, and the row of a saved test gets its file's.
TEST_F(TestDatabase, AnEarlierDatabaseGainsTheFingerprintTableAndASavedTestsRowItsFingerprint) {
    std::filesystem::remove(DatabaseFile());
    testdb::Exec(DatabaseFile(), std::string(testdb::kOtherTables) + testdb::kRunV1 + ");");
    ASSERT_EQ(Open(), 1);
    const std::filesystem::path file = Folder() / "DATA" / "saved.drk";
    std::filesystem::create_directories(file.parent_path());
    drktest::WriteFile(file, drktest::GoodTest().Build());
    tagPROVA_DB row = Test("saved", 0);
    row.SetFile(file.string());
    ASSERT_EQ(db_.InsertSavedProva(row), 1);
    ASSERT_EQ(db_.InsertSavedProva(row), 2);
    db_.CloseDatabase();
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TAB_IMPRONTE_PROVE WHERE IMPRONTA = '" +
                     pelmora::FingerprintOfFile(file.string())->Hex() + "'"),
              1);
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

// The runs recordset selects every column it says it binds, the three binary
// blocks of a run among them.
TEST_F(TestDatabase, RunRecordsetSelectsEveryColumnItCounts) {
    const struct {
        const char* dropped;
        int version;
        std::size_t columns;
    } cases[] = {{nullptr, 2, 63}, {"NOTE_READINGS", 1, 59}};
    for (const auto& c : cases) {
        std::filesystem::remove(DatabaseFile());
        CreateDatabase();
        if (c.dropped) Sql(std::string("ALTER TABLE TAB_RUN DROP COLUMN ") + c.dropped);
        pelmora::SqliteDatabase raw;
        raw.OpenFile(DatabaseFile(), false);
        CRSDbRun rs(&raw);
        EXPECT_EQ(rs.GetVersion(), c.version);
        EXPECT_EQ(rs.BoundColumnCount(), static_cast<int>(c.columns));
        ASSERT_EQ(rs.Apri(1), 1);
        const std::vector<std::string>& names = rs.ColumnNames();
        EXPECT_EQ(names.size(), c.columns);
        for (const char* block : {"MISURE_RUN", "DATI_RUN", "MATHCONST_RUN"})
            EXPECT_NE(std::find(names.begin(), names.end(), block), names.end()) << block;
    }
}

// A run added with its three blocks in files gets the next code; found again,
// its columns come back as written and each block is written whole to the
// file the record names.
TEST_F(TestDatabase, RunRowTakesItsBlocksFromFilesAndGivesThemBack) {
    ASSERT_EQ(Open(), 1);
    Sql("INSERT INTO TAB_RUN (CODICE_RUN, CODICE_PROVA, NUMERO_RUN, NOME_RUN) VALUES (3, 1, 1, 'old'), (7, 1, 2, 'old')");
    const std::filesystem::path in = Folder() / "in", out = Folder() / "out";
    std::filesystem::create_directories(in);
    std::filesystem::create_directories(out);
    const std::vector<std::uint8_t> measures = Bytes(3 * 1024 * 1024 + 17, 3), data = Bytes(4096, 11);
    WriteBytes(in / "measures.bin", measures);
    WriteBytes(in / "data.bin", data);
    WriteBytes(in / "constants.bin", {});

    tagRUN_DB run = Run(1, 3, "Final \xE4");
    run.NOTE_SETTINGS = "soft \xDF";
    run.NMISURE = 4;
    run.SIZEMIS = 668;
    run.WHEEL_CIRC = 1524.5f;
    run.TIME_1320 = 7123;
    run.DATE_TIME = 1274795112;
    run.DEW_POINT = -3.25f;
    run.CODICE_RUN = 99;  // ignored: the row gets the next free code
    run.MATHCONST_RUN = {1, 2, 3};  // the named (empty) file wins over what the record holds
    run.measuresFile = (in / "measures.bin").string();
    run.dataFile = (in / "data.bin").string();
    run.mathConstFile = (in / "constants.bin").string();
    EXPECT_EQ(db_.InsertRun(run), 1);

    EXPECT_EQ(Scalar("SELECT CODICE_RUN FROM TAB_RUN WHERE NUMERO_RUN = 3"), 8);
    EXPECT_EQ(Text("SELECT typeof(MISURE_RUN) || ' ' || length(MISURE_RUN) || ' ' || typeof(MATHCONST_RUN) "
                   "FROM TAB_RUN WHERE CODICE_RUN = 8"),
              "blob " + std::to_string(measures.size()) + " null");
    EXPECT_EQ(Text("SELECT hex(DATI_RUN) FROM TAB_RUN WHERE CODICE_RUN = 8"), Hex(data));
    EXPECT_EQ(Text("SELECT NOME_RUN || '/' || NOTE_SETTINGS FROM TAB_RUN WHERE CODICE_RUN = 8"),
              "Final \xC3\xA4/soft \xC3\x9F");

    tagRUN_DB found;
    found.CODICE_RUN = 8;
    found.measuresFile = (out / "measures.bin").string();
    found.dataFile = (out / "data.bin").string();
    found.mathConstFile = (out / "constants.bin").string();
    WriteBytes(out / "data.bin", Bytes(10, 0));  // overwritten
    ASSERT_EQ(db_.FindRun(&found, -6), 1);
    EXPECT_EQ(found.NOME_RUN, "Final \xE4");
    EXPECT_EQ(found.NOTE_SETTINGS, "soft \xDF");
    EXPECT_EQ(found.CODICE_PROVA, 1);
    EXPECT_EQ(found.NUMERO_RUN, 3);
    EXPECT_EQ(found.NMISURE, 4);
    EXPECT_EQ(found.SIZEMIS, 668);
    EXPECT_EQ(found.WHEEL_CIRC, 1524.5f);
    EXPECT_EQ(found.TIME_1320, 7123);
    EXPECT_EQ(found.DATE_TIME, 1274795112);
    EXPECT_EQ(found.DEW_POINT, -3.25f);
    EXPECT_EQ(found.dataFile, (out / "data.bin").string());  // the record keeps its file names
    EXPECT_TRUE(ReadBytes(out / "measures.bin") == measures);
    EXPECT_TRUE(ReadBytes(out / "data.bin") == data);
    EXPECT_TRUE(std::filesystem::exists(out / "constants.bin"));
    EXPECT_EQ(std::filesystem::file_size(out / "constants.bin"), 0u);

    // Without file names the blocks stay in the record.
    tagRUN_DB bare;
    bare.CODICE_RUN = 8;
    ASSERT_EQ(db_.FindRun(&bare, -6), 1);
    EXPECT_TRUE(bare.DATI_RUN == data);
}

TEST_F(TestDatabase, FindRunModes) {
    ASSERT_EQ(Open(), 1);
    ASSERT_EQ(db_.InsertRun(Run(10, 1, "a")), 1);  // code 1
    ASSERT_EQ(db_.InsertRun(Run(10, 2, "b")), 1);  // code 2
    ASSERT_EQ(db_.InsertRun(Run(11, 1, "c")), 1);  // code 3
    const struct {
        int mode;
        std::int32_t test, number, code;
        int result;
        const char* name;  // of the record afterwards
    } cases[] = {
        {-7, 10, 2, -1, 1, "b"}, {-7, 12, 1, -1, 0, "kept"}, {-6, 0, 0, 3, 1, "c"}, {-6, 0, 0, 9, 0, "kept"},
        {-5, 11, 0, -1, 1, "c"}, {-2, 0, 0, -1, 1, "a"},     {-3, 0, 0, -1, 1, "c"}, {-8, 10, 1, 1, -1, "kept"},
        {0, 10, 1, 1, -1, "kept"}, {4, 10, 1, 1, -1, "kept"},
    };
    for (const auto& c : cases) {
        tagRUN_DB run = Run(c.test, c.number, "kept");
        run.CODICE_RUN = c.code;
        EXPECT_EQ(db_.FindRun(&run, c.mode), c.result) << c.mode;
        EXPECT_EQ(run.NOME_RUN, c.name) << c.mode;
    }
    // A walk: first, next, the current row, next, past the end.
    tagRUN_DB run;
    std::string walk;
    for (const int mode : {-2, -4, -1, -4, -4}) {
        const int result = db_.FindRun(&run, mode);
        walk += std::to_string(result) + run.NOME_RUN + " ";
    }
    EXPECT_EQ(walk, "1a 1b 1b 1c 0c ");
    EXPECT_EQ(db_.FindRun(nullptr, -2), -1);
}

TEST_F(TestDatabase, RunRowsUpdatedAndDeletedByCode) {
    ASSERT_EQ(Open(), 1);
    EXPECT_EQ(db_.InsertRun(Run(1, 1, "")), -1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TAB_RUN"), 0);
    ASSERT_EQ(db_.InsertRun(Run(1, 1, "first")), 1);
    ASSERT_EQ(db_.InsertRun(Run(1, 2, "second")), 1);

    const std::filesystem::path block = Folder() / "block.bin";
    WriteBytes(block, Bytes(300, 5));
    tagRUN_DB changed = Run(1, 1, "renamed");
    changed.CODICE_RUN = 1;
    changed.DATI_RUN = Bytes(20, 1);  // no file: the record's own bytes
    changed.measuresFile = block.string();
    EXPECT_EQ(db_.UpdateRun(changed), 1);
    EXPECT_EQ(Text("SELECT NOME_RUN || ' ' || length(MISURE_RUN) || ' ' || length(DATI_RUN) FROM TAB_RUN "
                   "WHERE CODICE_RUN = 1"),
              "renamed 300 20");
    EXPECT_EQ(Text("SELECT NOME_RUN FROM TAB_RUN WHERE CODICE_RUN = 2"), "second");
    changed.CODICE_RUN = 5;
    EXPECT_EQ(db_.UpdateRun(changed), 0);

    tagRUN_DB gone;
    gone.CODICE_RUN = 1;
    EXPECT_EQ(db_.DeleteRun(gone), 1);
    EXPECT_EQ(db_.DeleteRun(gone), 0);
    EXPECT_EQ(Text("SELECT group_concat(NOME_RUN) FROM TAB_RUN"), "second");

    db_.CloseDatabase();
    EXPECT_EQ(db_.InsertRun(Run(1, 3, "closed")), 0);
    EXPECT_EQ(db_.UpdateRun(changed), 0);
    EXPECT_EQ(db_.DeleteRun(gone), 0);
    EXPECT_EQ(db_.FindRun(&gone, -2), -1);
}

// A block file that cannot be read writes no row and changes none; one that
// cannot be written is told by its name. Each is said once.
TEST_F(TestDatabase, RunBlockFileThatCannotBeUsedIsToldAndWritesNothing) {
    ASSERT_EQ(Open(), 1);
    ASSERT_EQ(db_.InsertRun(Run(1, 1, "kept")), 1);
    const std::string missing = (Folder() / "missing.bin").string();
    const std::string folder = Folder().string();
    const struct {
        bool update;
        std::string file;
        const char* reason;
    } cases[] = {{false, missing, "no such file"}, {false, folder, "is a directory"}, {true, missing, "no such file"}};
    for (const auto& c : cases) {
        pelmora::MessageCapture boxes;
        tagRUN_DB run = Run(1, 2, "new");
        run.CODICE_RUN = 1;
        run.dataFile = c.file;
        EXPECT_EQ(c.update ? db_.UpdateRun(run) : db_.InsertRun(run), 0);
        ASSERT_EQ(boxes.Messages().size(), 1u);
        EXPECT_NE(boxes.Messages()[0].text.find("'" + c.file + "' cannot be read (" + c.reason), std::string::npos)
            << boxes.Messages()[0].text;
        EXPECT_EQ(Text("SELECT group_concat(NOME_RUN) FROM TAB_RUN"), "kept");
    }

    pelmora::MessageCapture boxes;
    tagRUN_DB found;
    found.CODICE_RUN = 1;
    found.measuresFile = (Folder() / "no folder" / "m.bin").string();
    EXPECT_EQ(db_.FindRun(&found, -6), 0);
    EXPECT_EQ(found.NOME_RUN, "kept");
    ASSERT_EQ(boxes.Messages().size(), 1u);
    EXPECT_NE(boxes.Messages()[0].text.find("'" + found.measuresFile + "' of the run \"kept\" cannot be saved: "),
              std::string::npos)
        << boxes.Messages()[0].text;
}

// Runs added by both programs at once never share a code: each takes the
// highest code inside its own write.
TEST_F(TestDatabase, TwoProgramsAddingRunsGetDistinctCodes) {
    constexpr int kEach = 25;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int failures = 0;
        {
            CQELGestioneDBProvePelmora pelmora;
            std::string error;
            if (!pelmora.OpenTestDB((Folder() / "DATABASE").string(), error)) _exit(100);
            for (int i = 0; i < kEach; ++i) {
                CRSDbRunDragster::tagRUN_DB row;
                row.CODICE_PROVA = 1;
                row.NUMERO_RUN = i;
                row.NOME_RUN = "a";
                std::int32_t code = 0;
                failures += pelmora.m_pRsRun->Add(row, code) == kRsDone ? 0 : 1;
            }
        }
        _exit(failures);
    }
    ASSERT_EQ(Open(), 1);
    int failures = 0;
    for (int i = 0; i < kEach; ++i) failures += db_.InsertRun(Run(2, i, "d")) == 1 ? 0 : 1;
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(Scalar("SELECT COUNT(DISTINCT CODICE_RUN) FROM TAB_RUN"), 2 * kEach);
}

}  // namespace
}  // namespace qeldownload
