#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "_common_code/database_prove/qelgestionedbprovepelmora.h"
#include "_common_code/database_prove/testdatabasemanager.h"
#include "platform/notifier.h"
#include "platform/text_codec.h"
#include "testdb_fixture.h"
#include "tests/support/foreign_folders.h"

namespace {

using testdb::Exec;
using testdb::QueryText;
using RunRow = CRSDbRunDragster::tagRUN_DB;
using TestRow = CRSDbProve::tagPROVA_DB;

class TestDbTables : public testdb::ProgramFolderTest {
protected:
    void Open() {
        std::string error;
        ASSERT_EQ(db_.OpenTestDB(folder_, error), 1) << error;
    }
    void TearDown() override {
        db_.CloseTestDB();
        testdb::ProgramFolderTest::TearDown();
    }
    CQELGestioneDBProvePelmora db_;
};

RunRow MakeRun(std::int32_t test, std::int32_t number, const char* name) {
    RunRow r;
    r.CODICE_PROVA = test;
    r.NUMERO_RUN = number;
    r.NOME_RUN = name;
    return r;
}

TEST_F(TestDbTables, RunsAreAddedWithNextCodeFoundUpdatedAndDeleted) {
    Open();
    CRSDbRunDragster& rs = *db_.m_pRsRun;
    std::int32_t code = -5;
    EXPECT_EQ(rs.Add(MakeRun(1, 1, ""), code), -1);
    EXPECT_EQ(code, -5);

    RunRow first = MakeRun(1, 1, "Q1");
    first.SetTime0060(1234, 12345);
    first.SetShiftRpmTime(456, 4567);
    first.NOTE_SETTINGS = "caf\xE9";
    first.DATE_TIME = 1700000000;
    first.CODICE_RUN = 77;  // ignored
    ASSERT_EQ(rs.Add(first, code), 1);
    EXPECT_EQ(code, 1);
    Exec(file_, "INSERT INTO TAB_RUN (CODICE_RUN, CODICE_PROVA, NUMERO_RUN, NOME_RUN) VALUES (7, 2, 1, 'E1');");
    ASSERT_EQ(rs.Add(MakeRun(1, 2, "Q2"), code), 1);
    EXPECT_EQ(code, 8);
    ASSERT_EQ(rs.Add(MakeRun(1, 3, "Q3"), code), 1);
    EXPECT_EQ(code, 9);

    // -7: one run of a test by its number; every field and both halves of the pairs.
    RunRow found;
    found.CODICE_PROVA = 1;
    found.NUMERO_RUN = 1;
    ASSERT_EQ(rs.Find(&found, CRSDbRunDragster::kFindByTestAndNumber), 1);
    EXPECT_EQ(found.CODICE_RUN, 1);
    EXPECT_EQ(found.TIME_0060, 1234);
    EXPECT_EQ(found.TIMENEW_0060, 12345);
    EXPECT_EQ(found.SHIFT_RPM_TIME, 456);
    EXPECT_EQ(found.TIMENEW_SHIFT_RPM_TIME, 4567);
    EXPECT_EQ(found.NOTE_SETTINGS, "caf\xE9");
    EXPECT_EQ(found.DATE_TIME, 1700000000);

    // -5 then -4: the runs of one test, then 0 past the last.
    RunRow walk;
    walk.CODICE_PROVA = 1;
    std::vector<int> numbers;
    for (int r = rs.Find(&walk, CRSDbRunDragster::kFindByTest); r == 1; r = rs.Find(&walk, kFindNext))
        numbers.push_back(walk.NUMERO_RUN);
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(rs.Find(&walk, kFindPrevious), 1);
    EXPECT_EQ(walk.NUMERO_RUN, 3);
    walk.CODICE_PROVA = 99;
    EXPECT_EQ(rs.Find(&walk, CRSDbRunDragster::kFindByTest), 0);

    // 0 with a filter (bound values), -2 and -3 over the whole table, bad modes.
    pelmora::RecordFilter filter{"NOME_RUN = ?", {std::string("e1")}};
    ASSERT_EQ(rs.Find(&walk, kFindFilter, &filter), 1);
    EXPECT_EQ(walk.CODICE_RUN, 7);
    EXPECT_EQ(rs.Find(&walk, kFindFilter, nullptr), -1);
    EXPECT_EQ(rs.Find(&walk, -8), -1);
    EXPECT_EQ(rs.Find(nullptr, kFindFirst), -1);
    ASSERT_EQ(rs.Find(&walk, kFindLast), 1);
    EXPECT_EQ(walk.CODICE_RUN, 9);
    ASSERT_EQ(rs.Find(&walk, kFindFirst), 1);
    EXPECT_EQ(walk.CODICE_RUN, 1);
    rs.CloseIfOpen();
    ASSERT_EQ(rs.Find(&walk, kFindNext), 1);  // a closed recordset opens the whole table: second row
    EXPECT_EQ(walk.CODICE_RUN, 7);

    // Update by code, and in place (the code of the current row is kept).
    found.NOTE_RUN = "rewritten";
    found.SetTime1320(9000, 90000);
    ASSERT_EQ(db_.m_pRsRun->UpdateByCode(found, 1), 1);
    EXPECT_EQ(QueryText(file_, "SELECT NOTE_RUN || ' ' || TIME_1320 || ' ' || TIMENEW_1320 FROM TAB_RUN WHERE CODICE_RUN = 1"),
              "rewritten 9000 90000");
    RunRow other;
    other.CODICE_RUN = 8;
    ASSERT_EQ(rs.Find(&other, CRSDbRunDragster::kFindByCode), 1);
    other.CODICE_RUN = 1234;
    other.NOME_RUN = "renamed";
    ASSERT_EQ(rs.UpdateByCode(other, 0), 1);
    EXPECT_EQ(QueryText(file_, "SELECT CODICE_RUN FROM TAB_RUN WHERE NOME_RUN = 'renamed'"), "8");
    RunRow missing;
    missing.CODICE_RUN = 555;
    EXPECT_EQ(rs.UpdateByCode(missing, 1), -1);

    EXPECT_EQ(rs.DeleteByCode(8), 1);
    EXPECT_EQ(rs.DeleteByCode(8), -1);
    EXPECT_EQ(QueryText(file_, "SELECT group_concat(CODICE_RUN) FROM TAB_RUN"), "1,7,9");
}

TEST_F(TestDbTables, VersionOneTableReadsAndWritesOnlyItsColumns) {
    MakeOld(testdb::kRunV1);
    Exec(file_, "INSERT INTO TAB_RUN (CODICE_RUN, CODICE_PROVA, NUMERO_RUN, NOME_RUN) VALUES (3, 1, 1, 'a');");
    pelmora::SqliteDatabase raw;
    raw.OpenFile(file_, false);
    CRSDbRunDragster rs(&raw);
    ASSERT_EQ(rs.GetVersion(), 1);
    EXPECT_EQ(rs.m_nFields, 50);
    RunRow run = MakeRun(1, 2, "b");
    run.NOTE_TIMESLIP = "lost";
    run.SetTimeCarReaction(10, 100);
    std::int32_t code = 0;
    ASSERT_EQ(rs.Add(run, code), 1);
    EXPECT_EQ(code, 4);
    RunRow found;
    found.CODICE_RUN = 4;
    ASSERT_EQ(rs.Find(&found, CRSDbRunDragster::kFindByCode), 1);
    EXPECT_EQ(found.NOME_RUN, "b");
    EXPECT_EQ(found.NOTE_TIMESLIP, "");
    EXPECT_EQ(found.TIME_CAR_REACTION, 0);
    EXPECT_EQ(found.TIMENEW_CAR_REACTION, 0);
}

// The four name tables are one design: the same cases run over each.
struct NameTableCase {
    const char* table;
    const char* codeColumn;
    std::function<CRSDbNameTable&(CQELGestioneDBProvePelmora&)> recordset;
};

TEST_F(TestDbTables, NameTablesAddFindRenameDeleteAndList) {
    Open();
    const NameTableCase cases[] = {
        {"TAB_CAMPIONATI", "CODICE_CAMPIONATO", [](auto& d) -> CRSDbNameTable& { return *d.m_pRsCampionati; }},
        {"TAB_PILOTI", "CODICE_PILOTA", [](auto& d) -> CRSDbNameTable& { return *d.m_pRsPiloti; }},
        {"TAB_PISTE", "CODICE_PISTA", [](auto& d) -> CRSDbNameTable& { return *d.m_pRsPiste; }},
        {"TAB_VEICOLI", "CODICE_VEICOLO", [](auto& d) -> CRSDbNameTable& { return *d.m_pRsVeicoli; }},
    };
    for (const NameTableCase& c : cases) {
        SCOPED_TRACE(c.table);
        CRSDbNameTable& rs = c.recordset(db_);
        NameTableRow row;
        EXPECT_EQ(rs.Add(row), -1);
        row.name = "O'Brien";
        ASSERT_EQ(rs.Add(row), 1);  // after the default "None" of code 0
        Exec(file_, std::string("INSERT INTO ") + c.table + " (" + c.codeColumn + ", " + rs.NameColumn() +
                        ") VALUES (7, 'Seven'), (-3, 'Negative'), (5, 'Five');");
        row.name = "Eight";
        ASSERT_EQ(rs.Add(row), 1);

        // An apostrophe is only a character: found again, whatever its case.
        NameTableRow look;
        look.name = "o'brien";
        ASSERT_EQ(rs.Find(&look, CRSDbNameTable::kFindByName), 1);
        EXPECT_EQ(look.code, 1);
        EXPECT_EQ(look.name, "O'Brien");
        look.name = "x' OR '1'='1";
        EXPECT_EQ(rs.Find(&look, CRSDbNameTable::kFindByName), 0);
        EXPECT_EQ(look.code, 1);  // unchanged when nothing is found
        look.code = 8;
        ASSERT_EQ(rs.Find(&look, CRSDbNameTable::kFindByCode), 1);
        EXPECT_EQ(look.name, "Eight");
        EXPECT_EQ(rs.Find(&look, -7), -1);
        EXPECT_EQ(rs.Find(nullptr, kFindFirst), -1);

        // A listing: -2 then -4 yields every row once and ends with 0.
        std::vector<int> codes;
        NameTableRow item;
        for (int r = rs.Find(&item, kFindFirst); r == 1; r = rs.Find(&item, kFindNext)) codes.push_back(item.code);
        EXPECT_EQ(codes, (std::vector<int>{0, 1, 7, -3, 5, 8}));
        NameTableList list;
        EXPECT_EQ(rs.ListAll(&list), 1);
        EXPECT_EQ(list.size(), 6u);
        EXPECT_EQ(rs.ListAll(nullptr), -1);

        NameTableRow rename;
        rename.code = 7;
        rename.name = "Sette";
        EXPECT_EQ(rs.UpdateByCode(rename, 1), 1);
        rename.code = 70;
        EXPECT_EQ(rs.UpdateByCode(rename, 1), -1);
        EXPECT_FALSE(rs.IsOpen());
        EXPECT_EQ(QueryText(file_, std::string("SELECT ") + rs.NameColumn() + " FROM " + c.table + " WHERE " +
                                       c.codeColumn + " = 7"),
                  "Sette");
        NameTableRow gone;
        gone.code = 5;
        EXPECT_EQ(rs.DeleteByCode(gone), 1);
        EXPECT_EQ(rs.DeleteByCode(gone), -1);
    }
}

// A lookup by name finds a name whatever its letter case and whatever blanks
// follow it, on either side: a name stored with a trailing blank is found, so
// the callers that add a name they do not find add no second one. Blanks
// before a name, or other characters, still make another name.
TEST_F(TestDbTables, NameLookupLeavesOutTrailingBlanks) {
    Open();
    const std::pair<const char*, CRSDbNameTable*> tables[] = {{"TAB_CAMPIONATI", db_.m_pRsCampionati.get()},
                                                              {"TAB_PILOTI", db_.m_pRsPiloti.get()},
                                                              {"TAB_PISTE", db_.m_pRsPiste.get()},
                                                              {"TAB_VEICOLI", db_.m_pRsVeicoli.get()}};
    for (const auto& [table, rs] : tables) {
        SCOPED_TRACE(table);
        Exec(file_, std::string("INSERT INTO ") + table + " (" + rs->CodeColumn() + ", " + rs->NameColumn() +
                        ") VALUES (4, 'Bruce  '), (6, 'Anna');");
        const struct {
            const char* name;
            int found;
            std::int32_t code;
        } cases[] = {{"Bruce", 1, 4}, {"bruce ", 1, 4}, {"BRUCE   ", 1, 4}, {"Anna ", 1, 6},
                     {" Bruce", 0, -1}, {"Bruce.", 0, -1}, {"Bru", 0, -1}};
        for (const auto& c : cases) {
            NameTableRow row;
            row.name = c.name;
            EXPECT_EQ(rs->Find(&row, CRSDbNameTable::kFindByName), c.found) << "'" << c.name << "'";
            EXPECT_EQ(row.code, c.code) << "'" << c.name << "'";
        }
    }
}

// A table may hold one name in two letter cases ("Valley strip" and
// "Valley Strip", made before the value lists refused that), also one whose
// name column was made without a collation. A lookup gives the row that holds
// the name as it is written; the rows a test file's name stands for are that
// row alone, else the rows it cannot tell apart: those holding it in another
// case, or, for a name as long as its field keeps, those whose names begin
// with it.
TEST_F(TestDbTables, ANameIsLookedUpAsWrittenBeforeItsOtherLetterCases) {
    Open();
    const std::string serie = "Championnat Fran\xE7" "ais de Dragster 2026 S\xE9rie ";
    const char* const kColumns[] = {"NOME_PISTA TEXT COLLATE NOCASE", "NOME_PISTA TEXT"};
    for (const char* column : kColumns) {
        SCOPED_TRACE(column);
        Exec(file_, std::string("DROP TABLE TAB_PISTE; CREATE TABLE TAB_PISTE (COUNTER_TAB_PISTE INTEGER PRIMARY KEY "
                                "AUTOINCREMENT, CODICE_PISTA INTEGER NOT NULL UNIQUE, ") +
                        column + ");");
        Exec(file_, "INSERT INTO TAB_PISTE (CODICE_PISTA, NOME_PISTA) VALUES (0, 'None'), (1, 'Valley strip'), "
                    "(2, 'Valley Strip'), (3, '" + pelmora::Cp1252ToUtf8(serie + "A") + "'), (4, '" +
                        pelmora::Cp1252ToUtf8(serie + "B") + "'), (5, 'Dune  ');");
        CRSDbNameTable& rs = *db_.m_pRsPiste;
        const struct {
            std::string name;
            std::int32_t found;                 // Find by name, -1: nothing
            std::vector<std::int32_t> standsFor;  // FindRowsNamed
        } cases[] = {
            {"Valley Strip", 2, {2}},
            {"Valley strip", 1, {1}},
            {"Valley Strip  ", 2, {2}},
            {"VALLEY STRIP", 1, {1, 2}},
            {"dune", 5, {5}},
            {"Dune", 5, {5}},
            {serie + "B", 4, {4}},
            {serie.substr(0, 39), -1, {3, 4}},  // cut as DragPelmora writes the field
            {serie.substr(0, 40), -1, {3, 4}},  // cut as a field filled without an end mark
            {"Championnat", -1, {}},            // too short to be cut: a name of its own
        };
        for (const auto& c : cases) {
            SCOPED_TRACE("'" + c.name + "'");
            NameTableRow row;
            row.name = c.name;
            EXPECT_EQ(rs.Find(&row, CRSDbNameTable::kFindByName), c.found >= 0 ? 1 : 0);
            EXPECT_EQ(row.code, c.found);
            std::vector<NameTableRow> rows;
            EXPECT_EQ(rs.FindRowsNamed(c.name, rows), c.standsFor.empty() ? 0 : 1);
            std::vector<std::int32_t> codes;
            for (const NameTableRow& r : rows) codes.push_back(r.code);
            EXPECT_EQ(codes, c.standsFor);
            EXPECT_FALSE(rs.IsOpen());
        }
    }
}

TEST_F(TestDbTables, TestsAreRegisteredFoundByEveryModeAndRemoved) {
    Open();
    CRSDbProve& rs = *db_.m_pRsProve;
    TestRow t;
    t.NOME_PROVA = "Test A";
    t.NOME_FILE = "Test A.drk";
    EXPECT_EQ(rs.Add(t), -1);  // no folder
    t.PATH_FILE = "/data/O'Hara/";
    t.CODICE_PISTA = 4;
    t.CODICE_CAMPIONATO = 1;
    t.CODICE_VEICOLO = 2;
    t.CODICE_PILOTA = 3;
    t.CODICE_PROVA = 50;  // ignored
    t.COMMENTO = "";
    t.DATAORA_PROVA = 0;
    ASSERT_EQ(rs.Add(t), 1);
    TestRow b = t;
    b.NOME_PROVA = "Test B";
    b.NOME_FILE = "Test B.drk";
    b.CODICE_CAMPIONATO = 2;
    b.NOME_MAPPA = "Map";
    ASSERT_EQ(rs.Add(b), 1);
    TestRow c = b;
    c.NOME_FILE = "Test C.drk";
    c.CODICE_PISTA = 5;
    ASSERT_EQ(rs.Add(c), 1);
    EXPECT_EQ(QueryText(file_, "SELECT group_concat(CODICE_PROVA) FROM TAB_PROVE"), "1,2,3");
    EXPECT_EQ(QueryText(file_, "SELECT ifnull(DATAORA_PROVA, 'NULL') FROM TAB_PROVE WHERE CODICE_PROVA = 1"), "NULL");

    TestRow find;
    find.NOME_FILE = "Test A.drk";
    find.PATH_FILE = "/data/O'Hara/";
    ASSERT_EQ(rs.Find(&find, CRSDbProve::kFindByFile), 1);
    EXPECT_EQ(find.CODICE_PROVA, 1);
    EXPECT_EQ(find.NOME_PROVA, "Test A");
    // A file is found by its name and folder as they are: another letter
    // case names another file.
    for (const auto& [name, folder] : {std::pair<const char*, const char*>{"Test A.drk", "/data/O'Hara"},
                                       {"test a.DRK", "/data/O'Hara/"},
                                       {"Test A.drk", "/data/o'hara/"}}) {
        TestRow other;
        other.NOME_FILE = name;
        other.PATH_FILE = folder;
        EXPECT_EQ(rs.Find(&other, CRSDbProve::kFindByFile), 0) << folder << name;
    }

    TestRow key;
    key.CODICE_PISTA = 4;
    key.CODICE_CAMPIONATO = 2;
    ASSERT_EQ(rs.Find(&key, CRSDbProve::kFindByTrackAndChampionship), 1);
    EXPECT_EQ(key.CODICE_PROVA, 2);
    EXPECT_EQ(rs.Find(&key, kFindNext), 0);

    struct ModeCase {
        int mode;
        std::function<void(TestRow&)> set;
        std::vector<int> codes;
    };
    const ModeCase modes[] = {
        {CRSDbProve::kFindByVehicle, [](TestRow& x) { x.CODICE_VEICOLO = 2; }, {1, 2, 3}},
        {CRSDbProve::kFindByDriver, [](TestRow& x) { x.CODICE_PILOTA = 9; }, {}},
        {CRSDbProve::kFindByChampionship, [](TestRow& x) { x.CODICE_CAMPIONATO = 2; }, {2, 3}},
        {CRSDbProve::kFindByTrack, [](TestRow& x) { x.CODICE_PISTA = 5; }, {3}},
        {CRSDbProve::kFindByCode, [](TestRow& x) { x.CODICE_PROVA = 2; }, {2}},
        {CRSDbProve::kFindByMap, [](TestRow& x) { x.NOME_MAPPA = "map"; }, {2, 3}},
        {kFindFirst, [](TestRow&) {}, {1, 2, 3}},
    };
    for (const ModeCase& m : modes) {
        TestRow x;
        m.set(x);
        std::vector<int> codes;
        for (int r = rs.Find(&x, m.mode); r == 1; r = rs.Find(&x, kFindNext)) codes.push_back(x.CODICE_PROVA);
        EXPECT_EQ(codes, m.codes) << m.mode;
    }
    TestRow back;
    std::vector<int> backwards;
    for (int r = rs.Find(&back, kFindLast); r == 1; r = rs.Find(&back, kFindPrevious)) backwards.push_back(back.CODICE_PROVA);
    EXPECT_EQ(backwards, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(rs.Find(&back, -14), -1);
    EXPECT_EQ(rs.Find(&back, 1), -1);

    // The first test of the track with a map whose file and folder both differ.
    TestRow mine = t;
    EXPECT_EQ(rs.FindByTrackAndFile(mine), 0);  // test 2 has the same folder
    mine = t;
    mine.PATH_FILE = "/elsewhere/";
    EXPECT_EQ(rs.FindByTrackAndFile(mine), 1);
    EXPECT_EQ(mine.CODICE_PROVA, 2);

    TestRow update;
    update.CODICE_PROVA = 2;
    ASSERT_EQ(rs.Find(&update, CRSDbProve::kFindByCode), 1);
    update.COMMENTO = "good day";
    update.CODICE_PROVA = 1;  // only finds the row with the reopen flag off: ignored
    EXPECT_EQ(rs.UpdateByCode(update, 0), 1);
    EXPECT_EQ(QueryText(file_, "SELECT CODICE_PROVA FROM TAB_PROVE WHERE COMMENTO = 'good day'"), "2");
    TestRow remove;
    remove.CODICE_PROVA = 3;
    EXPECT_EQ(rs.DeleteByCode(remove), 1);
    EXPECT_EQ(rs.DeleteByCode(remove), -1);
}

// A test file's name and folder are kept whole and as the disk names them,
// whatever their length and letters, and the row is found again by them; the
// other texts of the row keep their limit of 255 bytes, as the fields that
// edit them do. A row an earlier version wrote reads as it did.
TEST_F(TestDbTables, ATestsFileNameAndFolderAreKeptWholeAndFoundByThem) {
    Open();
    CRSDbProve& rs = *db_.m_pRsProve;
    const std::string a120(120, 'A'), b120(120, 'B');
    struct Case {
        std::string name;
        std::string folder;  // as the disk names it
        std::string file;
    };
    std::vector<Case> cases = {
        {"a folder of 272 bytes", "/home/racer/DATA/" + a120 + "/" + b120 + "/Race 2024/", "run.drk"},
        {"letters beyond ASCII", "/home/racer/DATA/\xC3\x89t\xC3\xA9 " + a120 + "/" + b120 + "/", "s\xC3\xA9rie.drk"},
        {"a long name", "/data/", std::string(300, 'N') + ".drk"},
        {"a path of 2000 bytes", "/data/" + std::string(2000, 'x') + "/", "heat.drk"},
    };
    for (const auto& folder : pelmora::testing::ForeignFolders())
        cases.push_back({folder.what, "/home/racer/" + folder.name + "/DATA/" + folder.name + "/", "heat.drk"});
    std::int32_t code = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestRow t;
        t.NOME_PROVA = std::string(300, 'T');
        t.COMMENTO = std::string(300, 'c');
        t.SetFile(c.folder + c.file);
        EXPECT_EQ(t.FilePath(), c.folder + c.file);
        ASSERT_EQ(rs.Add(t), 1);
        ++code;
        const std::string where = " FROM TAB_PROVE WHERE CODICE_PROVA = " + std::to_string(code);
        EXPECT_EQ(QueryText(file_, "SELECT PATH_FILE || NOME_FILE" + where), c.folder + c.file);
        EXPECT_EQ(QueryText(file_, "SELECT length(NOME_PROVA) || ' ' || length(COMMENTO)" + where), "255 255");
        TestRow found;
        found.SetFile(c.folder + c.file);
        ASSERT_EQ(rs.Find(&found, CRSDbProve::kFindByFile), 1);
        EXPECT_EQ(found.CODICE_PROVA, code);
        EXPECT_EQ(found.FilePath(), c.folder + c.file);
        // Written back, the row keeps them whole.
        found.COMMENTO = "rewritten";
        ASSERT_EQ(rs.UpdateByCode(found, 1), 1);
        EXPECT_EQ(QueryText(file_, "SELECT PATH_FILE || NOME_FILE || ' ' || COMMENTO" + where),
                  c.folder + c.file + " rewritten");
    }
    // Folders in other scripts are other folders: the look-up of a file in
    // one never finds the row of a file in another.
    TestRow other;
    other.SetFile("/home/racer/\u041f\u0438\u043b\u043e\u0442/DATA/\u041f\u0438\u043b\u043e\u0442/heat.drk");
    EXPECT_EQ(rs.Find(&other, CRSDbProve::kFindByFile), 0);
    // A row as an earlier version wrote it (its texts Windows-1252 made UTF-8)
    // names the same file.
    Exec(file_, "INSERT INTO TAB_PROVE (CODICE_PROVA, NOME_PROVA, NOME_FILE, PATH_FILE) VALUES "
                "(100, 'Old', 'f\xC3\xAAte.drk', '/home/Jos\xC3\xA9/\xE2\x82\xACuro/');");
    TestRow old;
    old.CODICE_PROVA = 100;
    ASSERT_EQ(rs.Find(&old, CRSDbProve::kFindByCode), 1);
    EXPECT_EQ(old.FilePath(), "/home/Jos\u00e9/\u20acuro/f\u00eate.drk");
    TestRow byFile;
    byFile.SetFile("/home/Jos\u00e9/\u20acuro/f\u00eate.drk");
    ASSERT_EQ(rs.Find(&byFile, CRSDbProve::kFindByFile), 1);
    EXPECT_EQ(byFile.CODICE_PROVA, 100);
}

// Registering a test costs the same in a table of twenty thousand tests as
// in an empty one: the new codes come from the code columns' indexes, which a
// database made without them gets at open, not from reading the tables.
TEST_F(TestDbTables, AddingRowsReadsNoneOfTheTablesRows) {
    constexpr int kRows = 20000;
    struct Case {
        const char* name;
        bool madeWithoutIndexes;
    };
    for (const Case& c : {Case{"shipped", false}, Case{"made without indexes", true}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(file_);
        if (c.madeWithoutIndexes) {
            MakeOld(std::string(testdb::kRunV1) + testdb::kRunV2);
        } else {
            Open();
            db_.CloseTestDB();
        }
        testdb::FillTests(file_, kRows);
        Exec(file_, "INSERT INTO TAB_RUN (CODICE_RUN, CODICE_PROVA, NUMERO_RUN, NOME_RUN) VALUES (" +
                        std::to_string(kRows) + ", 1, 1, 'run')");
        Open();

        // Counted while the connection is open; the count stops before it closes.
        auto steps = std::make_unique<testdb::StatementSteps>(db_.Handle());
        TestRow t;
        t.NOME_PROVA = "New";
        t.NOME_FILE = "new.drk";
        t.PATH_FILE = "/data/";
        EXPECT_EQ(db_.m_pRsProve->Add(t), 1);
        NameTableRow driver;
        driver.name = "Ann";
        EXPECT_EQ(db_.m_pRsPiloti->Add(driver), 1);
        std::int32_t runCode = 0;
        EXPECT_EQ(db_.m_pRsRun->Add(MakeRun(kRows + 1, 1, "run"), runCode), 1);
        // A statement reading the tests table would take several steps a row.
        EXPECT_LT(steps->Count(), kRows / 10);
        EXPECT_EQ(runCode, kRows + 1);
        EXPECT_EQ(QueryText(file_, "SELECT CODICE_PROVA FROM TAB_PROVE WHERE NOME_FILE = 'new.drk'"),
                  std::to_string(kRows + 1));

        // The file of a test is found the same way, by its name and folder as they are.
        TestRow known;
        known.NOME_FILE = "test77.drk";
        known.PATH_FILE = "/data/";
        const long long before = steps->Count();
        EXPECT_EQ(db_.m_pRsProve->Find(&known, CRSDbProve::kFindByFile), 1);
        EXPECT_EQ(known.CODICE_PROVA, 77);
        known.PATH_FILE = "/DATA/";
        EXPECT_EQ(db_.m_pRsProve->Find(&known, CRSDbProve::kFindByFile), 0);
        EXPECT_LT(steps->Count() - before, kRows / 10);
        steps.reset();
        db_.CloseTestDB();
    }
}

// The indexes only make adding quicker: a connection that may not add them
// goes on without them, and without a message.
TEST_F(TestDbTables, ADatabaseThatCannotTakeTheIndexesOpensWithout) {
    MakeOld(testdb::kRunV1);
    pelmora::SqliteDatabase readOnly;
    readOnly.OpenFile(file_, true);
    pelmora::MessageCapture messages;
    test_database::AddMissingIndexes(readOnly);
    EXPECT_TRUE(messages.Messages().empty());
    EXPECT_EQ(QueryText(file_, "SELECT count(*) FROM sqlite_master WHERE type = 'index'"), "0");
    readOnly.CloseConnection();
    Open();
    EXPECT_EQ(QueryText(file_, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'TAB_PROVE'"),
              "2");
}

TEST_F(TestDbTables, MissingTableShowsTheBoxAndGivesMinusTwo) {
    Open();
    Exec(file_, "DROP TABLE TAB_PISTE;");
    pelmora::MessageCapture box;
    NameTableRow row;
    row.name = "x";
    EXPECT_EQ(db_.m_pRsPiste->Add(row), -2);
    EXPECT_EQ(db_.m_pRsPiste->Find(&row, kFindFirst), -2);
    ASSERT_EQ(box.Messages().size(), 2u);
    EXPECT_EQ(box.Messages()[0].text.rfind("ERROR opening recordset in QEL Database '", 0), 0u);
}

TEST_F(TestDbTables, CodesStayUniqueWhenTwoConnectionsAddAtOnce) {
    Open();
    db_.CloseTestDB();
    constexpr int kPerThread = 15;
    std::vector<int> results[2];
    auto worker = [&](int index) {
        CQELGestioneDBProvePelmora db;
        std::string error;
        if (!db.OpenTestDB(folder_, error)) return;
        for (int i = 0; i < kPerThread; ++i) {
            NameTableRow row;
            row.name = "driver " + std::to_string(index) + "-" + std::to_string(i);
            results[index].push_back(db.m_pRsPiloti->Add(row));
            TestRow t;
            t.NOME_PROVA = row.name;
            t.NOME_FILE = row.name + ".drk";
            t.PATH_FILE = "/tests/";
            results[index].push_back(db.m_pRsProve->Add(t));
            std::int32_t code = 0;
            RunRow r = MakeRun(1, i, "run");
            results[index].push_back(db.m_pRsRun->Add(r, code));
        }
    };
    std::thread a(worker, 0), b(worker, 1);
    a.join();
    b.join();
    for (const auto& r : results) {
        ASSERT_EQ(r.size(), 3u * kPerThread);
        for (int x : r) EXPECT_EQ(x, 1);
    }
    EXPECT_EQ(QueryText(file_, "SELECT count(DISTINCT CODICE_PILOTA) || '/' || count(*) FROM TAB_PILOTI"), "31/31");
    EXPECT_EQ(QueryText(file_, "SELECT count(DISTINCT CODICE_PROVA) || '/' || max(CODICE_PROVA) FROM TAB_PROVE"), "30/30");
    EXPECT_EQ(QueryText(file_, "SELECT count(DISTINCT CODICE_RUN) || '/' || max(CODICE_RUN) FROM TAB_RUN"), "30/30");
}

}  // namespace
