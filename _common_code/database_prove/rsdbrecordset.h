#pragma once
// What the recordsets of the test database share: their open with the error
// report of the recordset base, the find modes that walk one selection, the
// highest code of a table, and the write transaction in which a new code is
// chosen and its row written, so that two programs adding rows at once cannot
// both take the same code. A new code comes from the code column's index, so
// adding a row costs the same in a table of a hundred rows as in one of a
// hundred thousand.
#include <cstdint>
#include <memory>
#include <optional>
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

    virtual std::string GetDefaultConnect() const { return "ODBC;DSN=QEL Database"; }

    // Opens GetDefaultSQL() with the current filter and sort; a failure is
    // reported as the recordset base reports it (box or trace "Apri").
    int Apri(int box);
    void CloseIfOpen();

    // "COLUMN = ?" with the code bound.
    static pelmora::RecordFilter CodeFilter(const char* column, std::int32_t code);

    // The code a new row of this table gets: one above the highest code of
    // the column (codes below 1 count as 0). Leaves the recordset open on no
    // row, ready for AddNew. 1 with next set; -2 when the table cannot be
    // opened (reported as a failed open); 0 when no positive code is left.
    int NextFreeCode(const char* codeColumn, std::int32_t& next);

protected:
    // The modes every table shares (0, -1, -2, -3, -4, -13): false for any
    // other mode. For a shared mode, filter and reopen are set up for
    // FindMove, and bad is set when mode 0 comes without a filter.
    static bool SetUpSharedMode(int mode, const pelmora::RecordFilter* callerFilter, pelmora::RecordFilter& filter,
                                bool& reopen, bool& bad);
    // Sets up a find: with reopen the recordset is closed and opened on the
    // filter and sort; otherwise an open recordset goes on with its selection
    // and a closed one opens the whole table. Then moves by mode. Returns 1
    // on a row, 0 outside the rows, -2 when the open failed.
    int FindMove(int mode, bool reopen, const pelmora::RecordFilter& filter, const std::string& sort = {});
    // The frame of every Find: the shared modes, else ownFilter() gives the
    // table's own filter for the mode (none for a mode the table does not
    // know: -1); then FindMove, and on a row copyOut() copies it to the
    // caller. The result of FindMove, or kRsBadArgument.
    template <typename OwnFilter, typename CopyOut>
    int FindWith(int mode, const pelmora::RecordFilter* callerFilter, OwnFilter ownFilter, CopyOut copyOut,
                 const std::string& sort = {}) {
        pelmora::RecordFilter filter;
        bool reopen = true;
        bool bad = false;
        if (!SetUpSharedMode(mode, callerFilter, filter, reopen, bad)) {
            std::optional<pelmora::RecordFilter> own = ownFilter();
            if (!own) return kRsBadArgument;
            filter = std::move(*own);
        }
        if (bad) return kRsBadArgument;
        const int result = FindMove(mode, reopen, filter, sort);
        if (result != kRsDone) return result;
        copyOut();
        return kRsDone;
    }
    // The body of every Add: BeginAdd on the code column, then a new row that
    // fill(newCode) sets up, written by FinishAdd. BeginAdd's failure as it is.
    template <typename Fill>
    int AddWith(const char* codeColumn, Fill fill) {
        std::unique_ptr<pelmora::WriteTransaction> tx;
        std::int32_t next = 0;
        const int begun = BeginAdd(codeColumn, tx, next);
        if (begun != kRsDone) return begun;
        AddNew();
        fill(next);
        return FinishAdd(*tx);
    }
    // The highest value of the code column in the open recordset's table,
    // each code read as a number, starting from 0 and kept to 32 bits.
    std::int32_t HighestCode(const char* codeColumn);
    // Opens the table on no row: what an add needs, without reading the table.
    int OpenForAdding();
    // Starts the write transaction of an add; reports a failure like a failed open.
    std::unique_ptr<pelmora::WriteTransaction> BeginWrite();
    // The first half of every Add: takes the write lock, then NextFreeCode
    // inside it. 1 with tx and newCode set, ready for AddNew; -2 when the
    // table cannot be opened; 0 when no positive code is left.
    int BeginAdd(const char* codeColumn, std::unique_ptr<pelmora::WriteTransaction>& tx, std::int32_t& newCode);
    // The second half: writes the new row, commits and closes. 1 when a row
    // was added, else 0.
    int FinishAdd(pelmora::WriteTransaction& tx);
    // Deletes the first row that matches and closes: 1, -1 no row, -2 not opened.
    int DeleteFirstMatching(const pelmora::RecordFilter& filter);
    // With reopen, closes and opens on the filter (false when the open failed);
    // without, goes on with the recordset as it stands.
    bool ReopenForUpdate(int reopen, const pelmora::RecordFilter& filter);
    // True when the recordset stands on a row that can be edited.
    bool OnRow() const { return IsOpen() && !IsBOF() && !IsEOF(); }
    // The body of every UpdateByCode: finds the row (see ReopenForUpdate),
    // lets `assign` change the edit buffer and writes the row back.
    // kRsDone, kRsNothing when the write failed, kRsBadArgument when no row
    // matched, kRsNotOpened when the open failed.
    template <typename Assign>
    int UpdateFound(int reopen, const pelmora::RecordFilter& filter, Assign assign) {
        if (!ReopenForUpdate(reopen, filter)) return kRsNotOpened;
        int result = kRsBadArgument;
        if (OnRow()) {
            Edit();
            assign();
            result = Update() ? kRsDone : kRsNothing;
        }
        if (reopen) CloseIfOpen();
        return result;
    }
};
