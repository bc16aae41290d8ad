#pragma once
// The recordset every table class builds on: it opens a SELECT with a filter
// and a sort, reads all its rows into memory (so it holds no lock against the
// other program while it stays open), moves over them with before-first and
// past-last states, and adds, edits and deletes rows by rowid.
//
// A subclass binds its columns to members in DoFieldExchange, as the columns
// to select, to load into the members and to store from them. Texts are kept
// in the members as Windows-1252 bytes and in the database as UTF-8; dates are
// calendar times in the members and ISO-8601 local time in the database.
//
// A text column holds at most kMaxTextBytes (in Windows-1252), as the fields
// that edit it stop at; a column that holds a path keeps it whole and as the
// disk names it (PathText), so that the row names the file wherever it lies,
// whatever its letters.
//
// A filter is SQL text with '?' placeholders; the values come from
// m_filterParams, so nothing from outside is ever spliced into SQL.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "_common_code/database_recsetbase/sqlitedatabase.h"

namespace pelmora {

class SqlRecordset;

inline constexpr std::size_t kMaxTextBytes = 255;

class FieldExchange {
public:
    enum class Operation { ListColumns, Load, Store };

    FieldExchange(Operation operation, SqlRecordset& recordset) : operation_(operation), recordset_(recordset) {}
    Operation GetOperation() const { return operation_; }

    void Long(std::string_view column, std::int32_t& value);
    void Short(std::string_view column, std::int16_t& value);
    void Single(std::string_view column, float& value);
    void Byte(std::string_view column, std::uint8_t& value);
    // Loaded and stored up to maxBytes of the member's Windows-1252 text.
    void Text(std::string_view column, std::string& value, std::size_t maxBytes = kMaxTextBytes);
    // Loaded and stored whole as they are: a folder or file name as the disk
    // names it (UTF-8 in the member and the database; a byte that is no UTF-8
    // kept as it is). A path an earlier version stored reads as it did.
    void PathText(std::string_view column, std::string& value);
    void Date(std::string_view column, std::int64_t& value);
    void Bool(std::string_view column, std::int32_t& value);
    // Bytes kept as they are; no bytes are stored as no value.
    void LongBinary(std::string_view column, std::vector<std::uint8_t>& value);
    // The table's own automatic number: selected and loaded, never written.
    void Counter(std::string_view column, std::int32_t& value);

    const std::vector<std::string>& Columns() const { return columns_; }
    const std::vector<std::pair<std::string, SqlValue>>& Stored() const { return stored_; }

private:
    const SqlValue* Current(std::string_view column);
    void Store(std::string_view column, SqlValue value);
    // The steps of every field by operation: its name listed; load() given
    // the row's value when the row has the column; value() stored.
    template <typename Load, typename Value>
    void Exchange(std::string_view column, Load load, Value value);

    Operation operation_;
    SqlRecordset& recordset_;
    std::size_t loadCall_ = 0;  // which bound column of this exchange is being loaded
    std::vector<std::string> columns_;
    std::vector<std::pair<std::string, SqlValue>> stored_;
};

// A filter: SQL text with '?' placeholders and the values bound to them.
struct RecordFilter {
    std::string text;
    std::vector<SqlValue> params;
};

class SqlRecordset {
public:
    explicit SqlRecordset(SqliteDatabase* database);
    virtual ~SqlRecordset();
    SqlRecordset(const SqlRecordset&) = delete;
    SqlRecordset& operator=(const SqlRecordset&) = delete;

    // Filter and sort used by the next Open.
    std::string m_strFilter;
    std::vector<SqlValue> m_filterParams;
    std::string m_strSort;

    void SetFilter(const RecordFilter& filter) {
        m_strFilter = filter.text;
        m_filterParams = filter.params;
    }
    void ClearFilter() {
        m_strFilter.clear();
        m_filterParams.clear();
    }

    // The statement opened when Open gets none: a SELECT, or a table name
    // (bracketed or not) that becomes a SELECT of the bound columns.
    virtual std::string GetDefaultSQL() const { return {}; }
    virtual void DoFieldExchange(FieldExchange&) {}

    // Opens the statement; raises SqlError. An open recordset stands on its
    // first row, or is before-first and past-last at once when it has none.
    void Open(std::string_view sql = {});
    void Close();
    bool IsOpen() const { return open_; }

    bool IsBOF() const;
    bool IsEOF() const;
    // Each raises SqlError when the move is impossible (closed, empty, already
    // past the end it moves towards).
    void MoveFirst();
    void MoveNext();
    void MovePrev();
    void MoveLast();

    // Writing: AddNew or Edit, set the members, Update. Update returns true
    // when the database changed one row. Delete removes the current row; the
    // recordset stays on it until the next move.
    void AddNew();
    void Edit();
    bool Update();
    void CancelUpdate() { editMode_ = EditMode::None; }
    void Delete();

    SqliteDatabase* Database() const { return database_; }
    const std::string& TableName() const { return table_; }
    const std::vector<std::string>& ColumnNames() const { return columnNames_; }
    // The current row's value of a selected column (by position, rowid not counted).
    const SqlValue* CurrentValue(std::string_view column) const;

protected:
    // Opens a complete statement with its parameters; the table is the one
    // rows are written to (empty: read-only).
    void OpenStatement(const std::string& sql, const std::vector<SqlValue>& params, const std::string& table,
                       bool hasRowid);
    void LoadFields();

private:
    friend class FieldExchange;
    enum class EditMode { None, Adding, Editing };
    struct Row {
        long long rowid = 0;
        SqlRow values;
        bool deleted = false;
    };
    void RequireOpen() const;
    long NextLive(long from) const;
    long PreviousLive(long from) const;
    bool HasLiveRows() const;
    int ColumnPosition(std::string_view column) const;
    // The current row's value for the call-th column an exchange loads.
    const SqlValue* LoadedValue(std::size_t call, std::string_view column);

    SqliteDatabase* database_;
    bool open_ = false;
    bool hasRowid_ = false;
    std::string table_;
    std::vector<std::string> columnNames_;  // selected columns, without the rowid
    std::vector<Row> rows_;
    // A Load exchange names its columns in the same order for every row: the
    // position found for each call is kept (with the name it was found for)
    // until the next open, so a row loads in time linear in its columns.
    struct LoadSlot {
        std::string column;
        int position = -1;
    };
    std::vector<LoadSlot> loadSlots_;
    long position_ = -1;  // -1 before the first row, size() past the last
    bool bof_ = true;
    bool eof_ = true;
    EditMode editMode_ = EditMode::None;
};

// Quotes an identifier for SQL text: [NAME] stays bracketed, anything else is
// put between double quotes.
std::string QuoteIdentifier(std::string_view name);
// Strips [ ] or " " around an identifier.
std::string BareIdentifier(std::string_view name);

}  // namespace pelmora
