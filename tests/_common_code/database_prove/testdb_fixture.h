#pragma once
// Test databases made with the SQLite library directly, in the layouts of the
// runs table's four schema versions.
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/program_folder.h"

namespace testdb {

namespace fs = std::filesystem;

inline void Exec(const fs::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    ASSERT_EQ(rc, SQLITE_OK) << (message ? message : "") << "\n" << sql;
    sqlite3_free(message);
    sqlite3_close(db);
}

inline std::string QueryText(const fs::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            if (!out.empty()) out += "|";
            const unsigned char* t = sqlite3_column_text(stmt, 0);
            out += t ? reinterpret_cast<const char*>(t) : "NULL";
        }
    } else {
        out = std::string("SQL error: ") + sqlite3_errmsg(db);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

// The runs table as the first schema version had it (plus the download
// program's columns), then the groups of the later versions.
inline const char* kRunV1 =
    "CREATE TABLE TAB_RUN (COUNTER_TAB_RUN INTEGER PRIMARY KEY AUTOINCREMENT, CODICE_RUN LONG, CODICE_PROVA LONG,"
    " NUMERO_RUN LONG, NOME_RUN TEXT(255), NOTE_RUN TEXT(255), LUNGHEZZA_GARA LONG, NMISURE LONG, NMISHW LONG,"
    " NGIRI LONG, NCONST LONG, SIZERAW LONG, SIZEMIS LONG, MISURE_RUN BLOB, DATI_RUN BLOB, MATHCONST_RUN BLOB,"
    " CODICE_TIPO_RUN LONG, DRIVE_NUMBER LONG, DRIVEN_NUMBER LONG, WHEEL_CIRC SINGLE, WHEEL_PULSE_NUMBER LONG,"
    " TIME_DIAL_IN LONG, TIME_REACTION LONG, TIME_0060 LONG, TIME_0330 LONG, TIME_0660 LONG, TIME_1000 LONG,"
    " TIME_1320 LONG, SPEED_0330 SINGLE, SPEED_0660 SINGLE, SPEED_1320 SINGLE, TIME_COMPETITOR_DIAL_IN LONG,"
    " LANE LONG, VICTORY LONG, MARGIN_OF_VICTORY LONG, DATE_TIME DATETIME, MAX_RPM SINGLE, MAX_SPD SINGLE,"
    " MAX_TEMP1 SINGLE, MAX_TEMP2 SINGLE, LAUNCH_RPM SINGLE, LAUNCH_TEMP1 SINGLE, LAUNCH_TEMP2 SINGLE,"
    " VEHICLE_WEIGHT SINGLE, PRESS_FRONT_TIRE SINGLE, PRESS_REAR_TIRE SINGLE, LIGHT_CONDITION LONG,"
    " WEATHER_CONDITION LONG, WIND_DIRECTION LONG, WIND_SPEED SINGLE, BALLAST SINGLE, TEMP_ASPHALT SINGLE,"
    " TEMP_AIR SINGLE, HUMIDITY SINGLE, PRESSURE SINGLE, CORRECTED_AIR SINGLE, CORRECTED_ALTITUDE SINGLE,"
    " RATIO_AIR_DENSITY SINGLE, DEW_POINT SINGLE";
inline const char* kRunV2 = ", NOTE_TIMESLIP TEXT(255), NOTE_WEATHER TEXT(255), NOTE_READINGS TEXT(255), NOTE_SETTINGS TEXT(255)";
inline const char* kRunV3 =
    ", SHIFT_RPM_VALUE SINGLE, SHIFT_RPM_DISTANCE SINGLE, SHIFT_RPM_TIME LONG, RPM_121_VALUE SINGLE,"
    " RPM_121_DISTANCE SINGLE, RPM_121_TIME LONG, TIME_CAR_REACTION LONG";

inline const char* kOtherTables =
    "CREATE TABLE TAB_CAMPIONATI (COUNTER_TAB_CAMPIONATI INTEGER PRIMARY KEY, CODICE_CAMPIONATO LONG, NOME_CAMPIONATO TEXT(255));"
    "CREATE TABLE TAB_PILOTI (COUNTER_PILOTI INTEGER PRIMARY KEY, CODICE_PILOTA LONG, NOME_PILOTA TEXT(255));"
    "CREATE TABLE TAB_PISTE (COUNTER_TAB_PISTE INTEGER PRIMARY KEY, CODICE_PISTA LONG, NOME_PISTA TEXT(255));"
    "CREATE TABLE TAB_VEICOLI (COUNTER_TAB_VEICOLI INTEGER PRIMARY KEY, CODICE_VEICOLO LONG, NOME_VEICOLO TEXT(255));"
    "CREATE TABLE TAB_PROVE (COUNTER_TAB_PROVE INTEGER PRIMARY KEY, CODICE_PROVA LONG, NOME_PROVA TEXT(255),"
    " NOME_FILE TEXT(255), PATH_FILE TEXT(255), DATAORA_FILE DATETIME, IS_IMPORTATO BIT, CODICE_TIPOPROVA LONG,"
    " CODICE_VEICOLO LONG, CODICE_PILOTA LONG, CODICE_CAMPIONATO LONG, CODICE_PISTA LONG, COMMENTO TEXT(255),"
    " DATAORA_PROVA DATETIME, NUMERO_GIRI_PROVA LONG, NUMERO_GIRO_BEST LONG, TEMPO_GIRO_BEST LONG, NOME_MAPPA TEXT(255));";

// Counts the steps of SQLite's virtual machine in every statement that a
// connection runs while this lives: what the statements cost in rows read,
// whatever the speed of the machine.
class StatementSteps {
public:
    explicit StatementSteps(sqlite3* db) : db_(db) {
        sqlite3_trace_v2(db_, SQLITE_TRACE_PROFILE, &StatementSteps::Finished, this);
    }
    ~StatementSteps() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
    StatementSteps(const StatementSteps&) = delete;
    StatementSteps& operator=(const StatementSteps&) = delete;
    long long Count() const { return steps_; }

private:
    static int Finished(unsigned, void* self, void* statement, void*) {
        static_cast<StatementSteps*>(self)->steps_ +=
            sqlite3_stmt_status(static_cast<sqlite3_stmt*>(statement), SQLITE_STMTSTATUS_VM_STEP, 1);
        return 0;
    }
    sqlite3* db_;
    long long steps_ = 0;
};

// `count` rows of the tests table with the codes 1 to count, written at once.
inline void FillTests(const fs::path& file, int count) {
    Exec(file, "INSERT INTO TAB_PROVE (CODICE_PROVA, NOME_PROVA, NOME_FILE, PATH_FILE)"
               " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                   std::to_string(count) + ") SELECT i, 'Test ' || i, 'test' || i || '.drk', '/data/' FROM n;");
}

// A program folder of its own for each test.
class ProgramFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = fs::temp_directory_path() / ("pelmora_tdb_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(home_);
        fs::create_directories(home_ / "DATABASE");
        pelmora::SetProgramFolderOverride(home_);
        folder_ = (home_ / "DATABASE").generic_string();
        file_ = home_ / "DATABASE" / "DrkTest_DB_200run.db";
    }
    void TearDown() override {
        pelmora::SetProgramFolderOverride({});
        pelmora::SetShippedDataFolderOverride({});
        fs::remove_all(home_);
    }
    // The shipped database scripts copied into home_/data, and the program
    // pointed at them: a step run as another user reads them there, where it
    // may, whatever the folders of the source tree allow. The folder is given.
    fs::path ShipDataIntoHome() {
        const fs::path data = home_ / "data";
        fs::create_directories(data);
        for (const char* name : {"DrkTest_DB_200run.sql", "Configs_20800QEL.sql"})
            fs::copy_file(pelmora::ShippedDataFolder() / name, data / name, fs::copy_options::overwrite_existing);
        fs::permissions(data, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        pelmora::SetShippedDataFolderOverride(data);
        return data;
    }
    // A test database whose runs table has the given column groups.
    void MakeOld(const std::string& runColumns) {
        Exec(file_, std::string(kOtherTables) + runColumns + ");");
    }
    fs::path home_;
    std::string folder_;
    fs::path file_;
};

}  // namespace testdb
