#pragma once
// What the recordsets of the test database share: their open with the error
// report of the recordset base, the find modes that walk one selection, the
// highest code of a table, and the write transaction in which a new code is
// chosen and its row written, so that two programs adding rows at once cannot
// both take the same code.
#include <cstdint>
#include <memory>
#include <string>

#include "_common_code/database_recsetbase/rsnewrecset.h"

// Find modes shared by the test-database recordsets.
enum FindMode : int {
    kFindFilter = 0,
    kFindCurrent = -1,
    kFindFirst = -2,
    kFindLast = -3,
    kFindNext = -4,
    kFindPrevious = -13,
};

// Results of the test-database recordsets.
inline constexpr int kRsDone = 1;
inline constexpr int kRsNothing = 0;
inline constexpr int kRsBadArgument = -1;
inline constexpr int kRsNotOpened = -2;

class CRSDbRecordset : public pelmora::SqlRecordset {
public:
    explicit CRSDbRecordset(pelmora::SqliteDatabase* database);
    ~CRSDbRecordset() override;

    virtual std::string GetDefaultConnect() const { return "ODBC;DSN=Database di Microsoft Access"; }

    // Opens GetDefaultSQL() with the current filter and sort; a failure is
    // reported as the recordset base reports it (box or trace "Apri").
    int Apri(int box);
    void CloseIfOpen();

protected:
    // Sets up a find: with reopen the recordset is closed and opened on the
    // filter and sort; otherwise an open recordset goes on with its selection
    // and a closed one opens the whole table. Then moves by mode. Returns 1
    // on a row, 0 outside the rows, -2 when the open failed.
    int FindMove(int mode, bool reopen, const pelmora::RecordFilter& filter, const std::string& sort = {});
    // Walks every row of the open recordset and returns the highest value of
    // the code column, starting from 0.
    std::int32_t HighestCode(const char* codeColumn);
    // Starts the write transaction of an add; reports a failure like a failed open.
    std::unique_ptr<pelmora::WriteTransaction> BeginWrite();
};
