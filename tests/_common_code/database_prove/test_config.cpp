/*
 * Tests opening the configuration database and reading its tables through the record set classes.
 * The fixture gives each test an empty program folder; a test then opens either the shipped
 * database, created there on demand, or a small one made from its own SQL, and hands the open
 * connection to the record sets. The return codes are part of what is checked: 1 is success, 0 a
 * failed open or lookup, 400 a code with no row, and 300 a LoadAll whose table is missing.
 */
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "_common_code/database_prove/qelfwgestionedbconf.h"
#include "_common_code/database_prove/rsconfigtables.h"
#include "platform/notifier.h"
#include "platform/program_folder.h"
#include "testdb_fixture.h"

using testdb::Exec;

namespace {

namespace fs = std::filesystem;

// Owns the temporary program folder and the connection. Record sets made in a test keep working on
// conf_, so the test opens it before using them.
class ConfigDbTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep test processes running at the same time out of
        // each other's folders.
        home_ = fs::temp_directory_path() / ("pelmora_conf_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A crashed run may have left a folder of the same name, and a database in it would be
        // opened instead of a fresh one being created.
        fs::remove_all(home_);
        fs::create_directories(home_);
        pelmora::SetProgramFolderOverride(home_);
    }
    void TearDown() override {
        // The connection is closed first, so that no open database file remains in the folder
        // deleted below.
        conf_.CloseConfigDB();
        pelmora::SetProgramFolderOverride({});
        fs::remove_all(home_);
    }
    // A hand-made configuration database in its own folder.
    std::string HandMade(const std::string& sql) {
        // The folder is the same for every call within a test, so a second call runs its SQL on
        // the database the first one made. LoadAllStopsAtCapacity uses this to drop a table.
        const fs::path folder = home_ / "hand";
        fs::create_directories(folder);
        Exec(folder / CQELFWGestioneDBConf::kFileName, sql);
        return folder.generic_string() + "/";
    }
    fs::path home_;
    CQELFWGestioneDBConf conf_;
};

TEST_F(ConfigDbTest, FreshProgramFolderGetsTheShippedDatabase) {
    std::string error = "untouched";
    ASSERT_EQ(conf_.OpenConfigDB(CQELFWGestioneDBConf::DefaultFolder(), &error), 1) << error;
    EXPECT_EQ(conf_.IsOpen(), 1);
    EXPECT_TRUE(fs::exists(home_ / "DATABASE" / "Configs_20800QEL.db"));
    EXPECT_EQ(conf_.OpenConfigDB(CQELFWGestioneDBConf::DefaultFolder(), &error), 1);  // already open

    // The base units and display units the conversion code relies on.
    CRSRecSetFwUnitaBase units(&conf_);
    std::string text;
    EXPECT_EQ(units.GetByCode(20, text), 1);
    // The literal is split because a hex escape takes every hex digit that follows: written
    // together, the C would become part of the escape.
    EXPECT_EQ(text, "\xB0" "C");  // Windows-1252 degree sign
    EXPECT_EQ(units.GetByCode(30, text), 1);
    EXPECT_EQ(text, "km/h");
    CRSRecSetFwUnitaMisuraVisualiz display(&conf_);
    for (int code : {100, 102, 201, 203, 1000, 1020, 2011, 2031, 3011, 3040}) {
        tagUNITA_VISUALIZ_DB row;
        ASSERT_EQ(display.GetByCode(code, row), 1) << code;
        // Every display unit must point to a base unit that exists, or its values could not be
        // converted for display.
        EXPECT_EQ(units.GetByCode(row.CODE_UNITAMISURA_BASE, text), 1) << code;
    }
    // bar to PSI.
    CRSRecSetFwConversioniUnitaBase conversions(&conf_);
    tagCONVERSIONE_UNITA_DB rows[1000];
    int count = 0;
    ASSERT_EQ(conversions.LoadAll(rows, count, 1000), 1);
    bool barToPsi = false;
    for (int i = 0; i < count; ++i)
        if (rows[i].CODE_UNITAMIS_BASE_IN == 40 && rows[i].CODE_UNITAMIS_BASE_OUT == 41)
            barToPsi = std::abs(rows[i].COEFF_A1 - 14.5038f) < 1e-3f;
    EXPECT_TRUE(barToPsi);

    // Sensors of the download program's channels, a polynomial and a polyline sensor.
    CRSRecSetFwSensori sensors(&conf_);
    tagSENSORE_DB sensor;
    for (int type : {0, 77, 91}) {
        ASSERT_EQ(sensors.GetByCode(type, sensor), 1) << type;
        // The unary plus hands the macro a promoted copy instead of a reference to the field, and
        // makes a character-sized field print as a number.
        EXPECT_EQ(+sensor.FUNZIONE_O_SPEZZATA, 0) << type;
    }
    ASSERT_EQ(sensors.GetByCode(52, sensor), 1);
    EXPECT_EQ(+sensor.FUNZIONE_O_SPEZZATA, 1);
    EXPECT_NE(+sensor.COEFF_A1, 0.0f);
    ASSERT_EQ(sensors.GetByCode(83, sensor), 1);
    // The field tells how a sensor is converted: 1 is a polynomial with its coefficients in the
    // row, while a value from 3 up is itself the code of the polyline, passed to LoadPoints below.
    ASSERT_GE(+sensor.FUNZIONE_O_SPEZZATA, 3);
    CRSRecSetPuntiSpezzateTab points(&conf_);
    tagPUNTO_SPEZZATA line[kPolylinePoints];
    ASSERT_EQ(points.LoadPoints(sensor.FUNZIONE_O_SPEZZATA, line), 1);
    EXPECT_LT(+line[0].x, line[1].x);
    bool endMark = false;
    // An x of 65535 marks the end of the polyline, so it must turn up somewhere within the array.
    for (const auto& p : line) endMark = endMark || p.x == 65535;
    EXPECT_TRUE(endMark);

    // The command-line tool reads the file as well.
    if (std::system("command -v sqlite3 >/dev/null 2>&1") == 0) {
        const std::string command = "sqlite3 '" + (home_ / "DATABASE" / "Configs_20800QEL.db").string() +
                                    "' 'SELECT count(*) FROM FW_SENSORI' > '" + (home_ / "out.txt").string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::FILE* f = std::fopen((home_ / "out.txt").c_str(), "r");
        ASSERT_NE(f, nullptr);
        int n = 0;
        EXPECT_EQ(std::fscanf(f, "%d", &n), 1);
        std::fclose(f);
        EXPECT_GE(n, 6);
    }
}

// An empty folder name is turned down without touching the error text, while a file that cannot be
// read as a database fills it in.
TEST_F(ConfigDbTest, OpenRefusesEmptyFolderAndReportsAFileThatIsNoDatabase) {
    std::string error = "untouched";
    EXPECT_EQ(conf_.OpenConfigDB("", &error), 0);
    EXPECT_EQ(error, "untouched");

    const fs::path folder = home_ / "broken";
    fs::create_directories(folder);
    std::FILE* f = std::fopen((folder / CQELFWGestioneDBConf::kFileName).c_str(), "wb");
    std::fputs("garbage that is certainly not an SQLite database header at all....", f);
    std::fclose(f);
    const std::string g = folder.generic_string() + "/";
    EXPECT_EQ(conf_.OpenConfigDB(g, &error), 0);
    EXPECT_EQ(conf_.IsOpen(), 0);
    // rfind with position 0 gives 0 only when the text starts with this prefix; whatever follows
    // the code is left open. 26 is SQLITE_NOTADB.
    EXPECT_EQ(error.rfind("ERROR opening QEL Configuration Database 'Configs_20800QEL.db'\nin folder '" + g +
                              "'.\n\nReturn code: 26\n",
                          0),
              0u)
        << error;

    // Without a text the report goes to a message box.
    pelmora::MessageCapture box;
    EXPECT_EQ(conf_.OpenConfigDB(g, nullptr), 0);
    ASSERT_EQ(box.Messages().size(), 1u);
    EXPECT_EQ(box.Messages()[0].text, error);
}

TEST_F(ConfigDbTest, LookupsAnswerFoundNoRowAndNotOpened) {
    const std::string g = HandMade(
        "CREATE TABLE FW_UNITABASE (CODICE_UNITA_BASE INTEGER, STRINGA_UNITAMISURA TEXT);"
        "INSERT INTO FW_UNITABASE VALUES (255, 'top'), (7, 'first'), (7, 'second');"
        "CREATE TABLE FW_UNITAMISURA_VISUALIZ (CODICE_UNITA_VISUALIZZATA INTEGER, CODE_UNITAMISURA_BASE INTEGER,"
        " NUM_DECIMALI INTEGER);"
        "INSERT INTO FW_UNITAMISURA_VISUALIZ VALUES (3040, 41, 1);");
    ASSERT_EQ(conf_.OpenConfigDB(g, nullptr), 1);

    CRSRecSetFwUnitaBase units(&conf_);
    std::string text = "kept";
    EXPECT_EQ(units.GetByCode(255, text), 1);  // the unsigned code, never -1
    EXPECT_EQ(text, "top");
    // With two rows of code 7 the first one stored is the answer.
    EXPECT_EQ(units.GetByCode(7, text), 1);
    EXPECT_EQ(text, "first");
    text = "kept";
    // A code without a row is told apart from a failure by 400, and the caller's text stays as it
    // was.
    EXPECT_EQ(units.GetByCode(8, text), 400);
    EXPECT_EQ(text, "kept");

    CRSRecSetFwUnitaMisuraVisualiz display(&conf_);
    tagUNITA_VISUALIZ_DB row{};
    EXPECT_EQ(display.GetByCode(3040, row), 1);
    EXPECT_EQ(+row.CODE_UNITAMISURA_BASE, 41);
    EXPECT_EQ(+row.NUM_DECIMALI, 1);
    EXPECT_EQ(display.GetByCode(1, row), 400);

    // FW_SENSORI is missing: 0, no box, only the trace.
    CRSRecSetFwSensori sensors(&conf_);
    tagSENSORE_DB sensor;
    // A marker value, to show that a failed lookup leaves the caller's row alone.
    sensor.CODICE_SENSORE = 1234;
    pelmora::MessageCapture box;
    pelmora::TraceCapture trace;
    EXPECT_EQ(sensors.GetByCode(52, sensor), 0);
    EXPECT_EQ(+sensor.CODICE_SENSORE, 1234);
    EXPECT_TRUE(box.Messages().empty());
    ASSERT_EQ(trace.Lines().size(), 1u);
    EXPECT_EQ(trace.Lines()[0], "Apri");
    tagPUNTO_SPEZZATA points[kPolylinePoints];
    points[0].x = 9;
    // Unlike GetByCode, LoadPoints clears its output even when it fails: the 9 set above becomes
    // 0.
    EXPECT_EQ(CRSRecSetPuntiSpezzateTab(&conf_).LoadPoints(3, points), 0);
    EXPECT_EQ(+points[0].x, 0);
}

TEST_F(ConfigDbTest, LoadAllStopsAtCapacity) {
    std::string sql =
        "CREATE TABLE FW_CONVERSIONI_UNITABASE (CODE_UNITAMIS_BASE_IN INTEGER, CODE_UNITAMIS_BASE_OUT INTEGER,"
        " COEFF_A1 REAL, COEFF_A0 REAL);"
        "CREATE TABLE FW_UNITAMISURA_VISUALIZ (CODICE_UNITA_VISUALIZZATA INTEGER, CODE_UNITAMISURA_BASE INTEGER,"
        " NUM_DECIMALI INTEGER);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200)"
        " INSERT INTO FW_CONVERSIONI_UNITABASE SELECT i % 256, (i + 1) % 256, i * 0.5, -i FROM n;";
    ASSERT_EQ(conf_.OpenConfigDB(HandMade(sql), nullptr), 1);

    // One element more than the capacity passed to LoadAll; the 77 in it would be overwritten by a
    // load that went one row too far.
    static tagCONVERSIONE_UNITA_DB rows[1001];
    rows[1000].CODE_UNITAMIS_BASE_IN = 77;
    int count = -1;
    CRSRecSetFwConversioniUnitaBase conversions(&conf_);
    EXPECT_EQ(conversions.LoadAll(rows, count, 1000), 1);
    EXPECT_EQ(count, 1000);
    EXPECT_EQ(+rows[0].CODE_UNITAMIS_BASE_IN, 1);
    // Index 999 holds the row made from i = 1000: 1000 * 0.5 = 500 and -1000. The remaining 200 of
    // the 1200 rows are left out, and the call still reports success.
    EXPECT_FLOAT_EQ(+rows[999].COEFF_A1, 500.0f);
    EXPECT_FLOAT_EQ(+rows[999].COEFF_A0, -1000.0f);
    EXPECT_EQ(+rows[1000].CODE_UNITAMIS_BASE_IN, 77);  // nothing past the capacity

    static tagUNITA_VISUALIZ_DB units[10];
    count = -1;
    CRSRecSetFwUnitaMisuraVisualiz display(&conf_);
    EXPECT_EQ(display.LoadAll(units, count, 10), 1);  // empty table
    EXPECT_EQ(count, 0);

    conf_.CloseConfigDB();
    // The same file is opened again, now without the table. A missing table gives 300 where an
    // empty one gave 1, and in both cases the count is set to 0.
    ASSERT_EQ(conf_.OpenConfigDB(HandMade("DROP TABLE FW_UNITAMISURA_VISUALIZ;"), nullptr), 1);
    count = -1;
    EXPECT_EQ(display.LoadAll(units, count, 10), 300);
    EXPECT_EQ(count, 0);
}

TEST_F(ConfigDbTest, LoadPointsZeroesAllTwentyAndFollowsPointOrder) {
    std::string sql =
        "CREATE TABLE TAB_PUNTI_SPEZZATE (CODE_SPEZZATA INTEGER, ORDINAMENTO_PUNTI INTEGER, ASCISSA_PUNTO INTEGER,"
        " ORDINATA_PUNTO INTEGER);"
        // Polyline 4: three points stored out of order.
        "INSERT INTO TAB_PUNTI_SPEZZATE VALUES (4, 3, 65535, 0), (4, 1, 0, 0), (4, 2, 1000, 100);"
        // Polyline 5: 25 points, stored last to first.
        "WITH RECURSIVE n(i) AS (SELECT 25 UNION ALL SELECT i - 1 FROM n WHERE i > 1)"
        " INSERT INTO TAB_PUNTI_SPEZZATE SELECT 5, i, i * 10, -i FROM n;";
    ASSERT_EQ(conf_.OpenConfigDB(HandMade(sql), nullptr), 1);
    CRSRecSetPuntiSpezzateTab rs(&conf_);

    tagPUNTO_SPEZZATA points[kPolylinePoints];
    // Filled with sevens so that a slot LoadPoints forgets to clear shows up in the checks below.
    for (auto& p : points) p = {7, 7};
    ASSERT_EQ(rs.LoadPoints(4, points), 1);
    EXPECT_EQ(+points[0].x, 0);
    EXPECT_EQ(+points[1].x, 1000);
    EXPECT_EQ(+points[1].y, 100);
    // The end mark was stored first but has order number 3, so it comes last; the slots after it
    // are zero.
    EXPECT_EQ(+points[2].x, 65535);
    for (int i = 3; i < kPolylinePoints; ++i) {
        EXPECT_EQ(+points[i].x, 0) << i;
        EXPECT_EQ(+points[i].y, 0) << i;
    }

    // Polyline 5 has more points than the array holds. Order number 25 is stored first, so x = 10
    // in slot 0 shows that the points are sorted before the surplus is cut off; slot 1 then holds
    // 20 and -2.
    ASSERT_EQ(rs.LoadPoints(5, points), 1);
    for (int i = 0; i < kPolylinePoints; ++i) {
        EXPECT_EQ(+points[i].x, (i + 1) * 10) << i;
        EXPECT_EQ(+points[i].y, -(i + 1)) << i;
    }

    for (auto& p : points) p = {7, 7};
    // A polyline without points counts as a failure, and the points of an earlier load do not
    // linger in the array.
    EXPECT_EQ(rs.LoadPoints(6, points), 0);
    for (const auto& p : points) {
        EXPECT_EQ(+p.x, 0);
        EXPECT_EQ(+p.y, 0);
    }
}

}  // namespace
