#pragma once
// A test database that refuses every write, as one the user may not write
// does: triggers abort every insert, update and delete of its tables. Tests
// run as a user whom file permissions do not bind, so the refusal comes from
// the database itself.
#include <sqlite3.h>

#include <filesystem>
#include <string>

namespace testdb {

// The database's reason for every refused write.
inline constexpr const char* kRefusedText = "the test database refuses every write";

// Puts the triggers in (refuse) or takes them out; false when the database
// cannot be changed.
inline bool RefuseEveryWrite(const std::filesystem::path& database, bool refuse)
{
    static const char* const kTables[] = {"TAB_CAMPIONATI", "TAB_PILOTI", "TAB_PISTE",
                                          "TAB_PROVE",      "TAB_RUN",    "TAB_VEICOLI"};
    static const char* const kWrites[] = {"INSERT", "UPDATE", "DELETE"};
    std::string sql;
    for (const char* table : kTables) {
        for (const char* write : kWrites) {
            const std::string name = std::string("refuse_") + table + "_" + write;
            sql += refuse ? "CREATE TRIGGER " + name + " BEFORE " + write + " ON " + table +
                                " BEGIN SELECT RAISE(ABORT, '" + kRefusedText + "'); END;"
                          : "DROP TRIGGER IF EXISTS " + name + ";";
        }
    }
    sqlite3* db = nullptr;
    bool done = sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return done;
}

}  // namespace testdb
