#include "_common_code/database_prove/testdatabasemanager.h"

#include <strings.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "_common_code/database_recsetbase/rsnewrecset.h"
#include "platform/notifier.h"

namespace test_database {

namespace {

struct WantedIndex {
    const char* table;
    const char* firstColumn;
    const char* collation;  // of the first column, as the lookups compare it
    const char* name;
    const char* columns;
};

constexpr WantedIndex kWantedIndexes[] = {
    {"TAB_PROVE", "CODICE_PROVA", "BINARY", "IX_TAB_PROVE_CODE", "CODICE_PROVA"},
    {"TAB_PROVE", "NOME_FILE", "NOCASE", "IX_TAB_PROVE_FILE_NOCASE", "NOME_FILE COLLATE NOCASE, PATH_FILE COLLATE NOCASE"},
    {"TAB_RUN", "CODICE_RUN", "BINARY", "IX_TAB_RUN_CODE", "CODICE_RUN"},
    {"TAB_CAMPIONATI", "CODICE_CAMPIONATO", "BINARY", "IX_TAB_CAMPIONATI_CODE", "CODICE_CAMPIONATO"},
    {"TAB_PILOTI", "CODICE_PILOTA", "BINARY", "IX_TAB_PILOTI_CODE", "CODICE_PILOTA"},
    {"TAB_PISTE", "CODICE_PISTA", "BINARY", "IX_TAB_PISTE_CODE", "CODICE_PISTA"},
    {"TAB_VEICOLI", "CODICE_VEICOLO", "BINARY", "IX_TAB_VEICOLI_CODE", "CODICE_VEICOLO"},
};

// Any whole index whose first column is `column` under `collation` serves,
// whatever its name (the shipped script makes the codes unique).
bool HasIndexLedBy(pelmora::SqliteDatabase& database, const WantedIndex& wanted) {
    return !database
                .Query("SELECT 1 FROM pragma_index_list(?) AS l, pragma_index_xinfo(l.name) AS x"
                       " WHERE l.partial = 0 AND x.seqno = 0 AND x.name = ? COLLATE NOCASE"
                       " AND x.coll = ? COLLATE NOCASE",
                       {std::string(wanted.table), std::string(wanted.firstColumn), std::string(wanted.collation)})
                .empty();
}

}  // namespace

void AddMissingIndexes(pelmora::SqliteDatabase& database) {
    for (const WantedIndex& wanted : kWantedIndexes) {
        try {
            if (HasIndexLedBy(database, wanted)) continue;
            database.ExecuteSQL(std::string("CREATE INDEX IF NOT EXISTS ") + wanted.name + " ON " + wanted.table + " (" +
                                wanted.columns + ")");
        } catch (const pelmora::SqlError& e) {
            pelmora::Trace(std::string("AddMissingIndexes: ") + wanted.name + ": " + e.DriverText() + "\n");
        }
    }
}

void AddFingerprintTable(pelmora::SqliteDatabase& database) {
    static const char* const kStatements[] = {
        "CREATE TABLE IF NOT EXISTS TAB_IMPRONTE_PROVE ("
        " CODICE_PROVA INTEGER PRIMARY KEY, IMPRONTA TEXT NOT NULL)",
        "CREATE INDEX IF NOT EXISTS IX_TAB_IMPRONTE_PROVE ON TAB_IMPRONTE_PROVE (IMPRONTA)",
        "CREATE TRIGGER IF NOT EXISTS TR_TAB_PROVE_ADDED_IMPRONTA AFTER INSERT ON TAB_PROVE BEGIN"
        " DELETE FROM TAB_IMPRONTE_PROVE WHERE CODICE_PROVA = new.CODICE_PROVA; END",
        "CREATE TRIGGER IF NOT EXISTS TR_TAB_PROVE_DELETED_IMPRONTA AFTER DELETE ON TAB_PROVE BEGIN"
        " DELETE FROM TAB_IMPRONTE_PROVE WHERE CODICE_PROVA = old.CODICE_PROVA; END",
    };
    try {
        // Asked first: a database that has them takes no write lock at its open.
        const std::vector<pelmora::SqlRow> present = database.Query(
            "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('TAB_IMPRONTE_PROVE', 'IX_TAB_IMPRONTE_PROVE',"
            " 'TR_TAB_PROVE_ADDED_IMPRONTA', 'TR_TAB_PROVE_DELETED_IMPRONTA')");
        if (!present.empty() && pelmora::SqlValueToInteger(present.front().at(0)) == static_cast<long long>(std::size(kStatements))) return;
        if (database.IsReadOnly()) return;
        pelmora::WriteTransaction tx(database);
        for (const char* statement : kStatements) database.ExecuteSQL(statement);
        tx.Commit();
    } catch (const pelmora::SqlError& e) {
        pelmora::Trace(std::string("AddFingerprintTable: ") + e.DriverText() + "\n");
    }
}

void AddMissingRunColumns(pelmora::SqliteDatabase& database, const char* const* names, const char* const* types,
                          std::size_t count) {
    std::vector<std::string> present;
    for (const pelmora::SqlRow& row : database.Query("SELECT name FROM pragma_table_info('TAB_RUN')"))
        present.push_back(pelmora::SqlValueToText(row.at(0)));
    pelmora::WriteTransaction tx(database);
    for (std::size_t i = 0; i < count; ++i) {
        const bool found = std::any_of(present.begin(), present.end(),
                                       [&](const std::string& p) { return strcasecmp(p.c_str(), names[i]) == 0; });
        if (!found) database.ExecuteSQL(std::string("ALTER TABLE TAB_RUN ADD COLUMN ") + names[i] + " " + types[i] + ";");
    }
    tx.Commit();
}

int GuardedOpen(const std::string& databaseName, const std::string& folder, std::string& errorText,
                const std::function<int(const std::string& head)>& open, const std::function<void()>& undo) {
    const std::string file = databaseName + pelmora::kDatabaseExtension;
    const std::string head = "ERROR opening QEL Test Database '" + file + "' \nin folder '" + folder + "'.\n";
    try {
        return open(head);
    } catch (const pelmora::DatabaseNotCreatedError& e) {
        // The disk's cause, with its own advice: SQLite's code would send the
        // user after the database's permissions.
        errorText = "ERROR opening QEL Test Database '" + file + "'\nin folder '" + folder + "'.\n\n" + e.what() +
                    "\n\nWhat to do: " + e.Advice();
    } catch (const pelmora::SqlError& e) {
        errorText = "ERROR opening QEL Test Database '" + file + "'\nin folder '" + folder + "'.\n\n";
        // A folder that took the file's name is no matter of permissions, as
        // SQLite's "unable to open" would have it.
        const std::filesystem::path path = std::filesystem::path(folder) / file;
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec))
            errorText += pelmora::DatabaseFolderInPlaceText(path, false);
        else
            errorText += pelmora::SqlErrorLines(e) + "\n\n" + pelmora::SqlErrorAdvice(e.Code(), e.DriverText());
    } catch (const std::bad_alloc& e) {
        std::string what = e.what();
        if (what.size() > 255) what.resize(255);
        errorText = head + "\n" + what;
    } catch (...) {
        errorText = head;
    }
    undo();
    return 0;
}

}  // namespace test_database
