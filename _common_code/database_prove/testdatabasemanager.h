#pragma once
// What the two programs' managers of the test database share: the open with
// its error texts, and the making, closing and deleting of the recordsets
// each manager owns.
#include <functional>
#include <memory>
#include <new>
#include <string>

#include "_common_code/database_recsetbase/sqlitedatabase.h"

namespace test_database {

// Runs open(head), where head is the first lines of every open error text,
// and returns its result. When open throws, errorText says what failed (the
// driver's code and texts for a database error), undo() takes back what was
// opened, and the result is 0.
int GuardedOpen(const std::string& databaseName, const std::string& folder, std::string& errorText,
                const std::function<int(const std::string& head)>& open, const std::function<void()>& undo);

// Adds, where a database made before them lacks them, the indexes that keep
// registering a test as quick in a table of a hundred thousand rows as in one
// of a hundred: one on the code column of every table rows are added to (a
// new row's code is one above the highest) and one on the tests' file name
// and folder compared without regard to case (a test is looked up by its
// file before it is added). A database that cannot take them (a read-only
// file, another program writing) goes on without: nothing but speed depends
// on them.
void AddMissingIndexes(pelmora::SqliteDatabase& database);

// The table of the tests' fingerprints (CRSDbProve::kFingerprintTable): one
// row per test row that has one, by its code, beside the tables the test
// rows and runs are kept in, which stay as they are. A database made before
// it gains it here, with its index and the triggers that drop a code's
// fingerprint when its row is added or deleted, by whichever program: a code
// used again never inherits another test's fingerprint. A database that
// cannot take it goes on without: its rows are then found as before.
void AddFingerprintTable(pelmora::SqliteDatabase& database);

// Adds to TAB_RUN, in the order given and as one change, each of the
// columns it lacks. SQLite names columns without regard to case, so a column
// whose name differs from the given one only in case is there already. An
// upgrade stopped half way (by either program) thus ends without a column
// that already exists stopping the open.
void AddMissingRunColumns(pelmora::SqliteDatabase& database, const char* const* names, const char* const* types,
                          std::size_t count);

// Makes each recordset on the connection, in the order given: 1 when all are
// made. 0 with errorText otherwise; a failed allocation deletes them all.
template <class... Recordset>
int MakeRecordsets(pelmora::SqliteDatabase* database, std::string& errorText,
                   std::unique_ptr<Recordset>&... recordsets) {
    try {
        ((recordsets = std::make_unique<Recordset>(database)), ...);
        return 1;
    } catch (const std::bad_alloc&) {
        (recordsets.reset(), ...);
        errorText = "Insufficient memory.";
    } catch (...) {
        errorText = "Generic memory error.";
    }
    return 0;
}

// Closes each recordset that exists and is open, in the order given.
template <class... Recordset>
void CloseRecordsets(std::unique_ptr<Recordset>&... recordsets) {
    ((recordsets ? recordsets->CloseIfOpen() : void()), ...);
}

// Deletes the recordsets in the order given.
template <class... Recordset>
void DeleteRecordsets(std::unique_ptr<Recordset>&... recordsets) {
    (recordsets.reset(), ...);
}

// Closes and deletes one recordset and makes it again, so that it binds the
// table's columns as they now are.
template <class Recordset>
void RemakeRecordset(pelmora::SqliteDatabase* database, std::unique_ptr<Recordset>& recordset) {
    if (recordset) recordset->CloseIfOpen();
    recordset.reset();
    recordset = std::make_unique<Recordset>(database);
}

}  // namespace test_database
