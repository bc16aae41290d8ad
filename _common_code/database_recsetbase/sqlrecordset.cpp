/*
 * Keeps the result of one query in memory as a list of rows and walks, edits, inserts and deletes
 * them through a cursor. One routine, DoFieldExchange, names the columns and their variables; a
 * FieldExchange run in list, load or store mode turns it into the column list of a SELECT, into
 * filled variables, or into the values of an INSERT or UPDATE. Open must come first, each move
 * loads the variables, and AddNew or Edit must precede Update. Writes find their row by the rowid
 * that Open puts in front of the selected columns.
 */
#include "_common_code/database_recsetbase/sqlrecordset.h"

#include <algorithm>
#include <cctype>

#include "platform/text_codec.h"

namespace pelmora {
namespace {

constexpr const char* kRowidAlias = "pelmora_rowid_";

// Column names in SQLite match without regard to ASCII case, so names from a statement and names
// in the code are compared this way.
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The cast matters: toupper on a negative char, as a byte above 127 can be, is undefined
        // behaviour.
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string Trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}

std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// "select a, b from [T] ..." -> "T"; empty when the text names no single table.
std::string TableOfSelect(const std::string& select) {
    // Upper changes bytes in place and keeps the length, so an offset found in the upper-case copy
    // also fits the original text.
    const std::string upper = Upper(select);
    std::size_t at = std::string::npos;
    // The last FROM standing between white space wins, so a subquery among the columns is passed
    // over: "select a, (select max(b) from U) from [T]" gives T. A column such as date_from does
    // not match.
    for (std::size_t p = upper.find("FROM"); p != std::string::npos; p = upper.find("FROM", p + 4)) {
        const bool before = p == 0 || std::isspace(static_cast<unsigned char>(upper[p - 1]));
        const bool after = p + 4 < upper.size() && std::isspace(static_cast<unsigned char>(upper[p + 4]));
        if (before && after) at = p + 4;
    }
    if (at == std::string::npos) return {};
    std::string rest = Trim(std::string_view(select).substr(at));
    std::size_t end = 0;
    // A bracketed name runs to its closing bracket and may hold spaces; a plain one ends at white
    // space or a semicolon.
    if (!rest.empty() && rest[0] == '[') {
        end = rest.find(']');
        if (end == std::string::npos) return {};
        ++end;
    } else {
        while (end < rest.size() && !std::isspace(static_cast<unsigned char>(rest[end])) && rest[end] != ';') ++end;
    }
    return BareIdentifier(rest.substr(0, end));
}

SqlError Misuse(const char* what) { return SqlError(kSqlMisuse, what, "Recordset operation not allowed"); }

}  // namespace

// Takes off one pair of brackets or double quotes, so that [T], "T" and T all name the same thing
// to the callers.
std::string BareIdentifier(std::string_view name) {
    std::string s = Trim(name);
    if (s.size() >= 2 && ((s.front() == '[' && s.back() == ']') || (s.front() == '"' && s.back() == '"')))
        s = s.substr(1, s.size() - 2);
    return s;
}

// Strips a quoting already there before adding its own, so [T] becomes "T" and is not quoted
// twice. A double quote inside the name is doubled, as SQL wants it.
std::string QuoteIdentifier(std::string_view name) {
    std::string bare = BareIdentifier(name);
    std::string out = "\"";
    for (char c : bare) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// ---------------------------------------------------------------- FieldExchange

const SqlValue* FieldExchange::Current(std::string_view column) {
    // The running number of the load call lets the recordset remember the column position for each
    // call. It counts on for a missing column too, so the numbers stay the same from row to row.
    return recordset_.LoadedValue(loadCall_++, column);
}

void FieldExchange::Store(std::string_view column, SqlValue value) {
    stored_.emplace_back(BareIdentifier(column), std::move(value));
}

// The one place that tells the three modes apart. load runs only in load mode and value only in
// store mode; a column missing from the result leaves its variable untouched.
template <typename Load, typename Value>
void FieldExchange::Exchange(std::string_view column, Load load, Value value) {
    switch (operation_) {
    case Operation::ListColumns: columns_.push_back(BareIdentifier(column)); break;
    case Operation::Load:
        if (const SqlValue* v = Current(column)) load(*v);
        break;
    case Operation::Store: Store(column, value()); break;
    }
}

void FieldExchange::Long(std::string_view column, std::int32_t& value) {
    Exchange(
        column, [&](const SqlValue& v) { value = static_cast<std::int32_t>(SqlValueToInteger(v)); },
        [&] { return SqlValue{static_cast<long long>(value)}; });
}

void FieldExchange::Short(std::string_view column, std::int16_t& value) {
    // A number too large keeps its low 16 bits: 70000 is read as 4464.
    Exchange(
        column, [&](const SqlValue& v) { value = static_cast<std::int16_t>(SqlValueToInteger(v)); },
        [&] { return SqlValue{static_cast<long long>(value)}; });
}

void FieldExchange::Counter(std::string_view column, std::int32_t& value) {
    // A counter is listed and loaded but left out of INSERT and UPDATE, so the database keeps
    // charge of its value.
    if (operation_ == Operation::Store) return;
    Long(column, value);
}

void FieldExchange::Bool(std::string_view column, std::int32_t& value) {
    // Any number other than 0 becomes 1 in both directions, so a stored -1 reads as 1 and goes
    // back as 1.
    Exchange(
        column, [&](const SqlValue& v) { value = SqlValueToInteger(v) != 0 ? 1 : 0; },
        [&] { return SqlValue{static_cast<long long>(value != 0 ? 1 : 0)}; });
}

void FieldExchange::Single(std::string_view column, float& value) {
    Exchange(
        column, [&](const SqlValue& v) { value = static_cast<float>(SqlValueToReal(v)); },
        [&] { return SqlValue{static_cast<double>(value)}; });
}

void FieldExchange::Byte(std::string_view column, std::uint8_t& value) {
    Exchange(
        column, [&](const SqlValue& v) { value = static_cast<std::uint8_t>(SqlValueToInteger(v)); },
        [&] { return SqlValue{static_cast<long long>(value)}; });
}

void FieldExchange::LongBinary(std::string_view column, std::vector<std::uint8_t>& value) {
    const auto load = [&](const SqlValue& v) {
        if (const auto* b = std::get_if<SqlBlob>(&v)) {
            value = b->bytes;
        } else {
            // Another writer may have stored the bytes as text.
            const std::string bytes = SqlValueToText(v);
            value.assign(bytes.begin(), bytes.end());
        }
    };
    // Empty bytes are written as NULL, which reads back as empty.
    Exchange(column, load, [&] { return value.empty() ? SqlValue{} : SqlValue{SqlBlob{value}}; });
}

// The variable holds Windows-1252, the database UTF-8. maxBytes counts Windows-1252 bytes, one to
// a character, so cutting there cannot split a character; the UTF-8 stored may be longer.
void FieldExchange::Text(std::string_view column, std::string& value, std::size_t maxBytes) {
    const auto load = [&](const SqlValue& v) {
        value = Utf8ToCp1252(SqlValueToText(v));
        if (value.size() > maxBytes) value.resize(maxBytes);
    };
    Exchange(column, load, [&] { return SqlValue{Cp1252ToUtf8(std::string_view(value).substr(0, maxBytes))}; });
}

// Unlike Text, the bytes pass unchanged both ways, without conversion or a length limit, so a path
// may hold characters that Windows-1252 lacks.
void FieldExchange::PathText(std::string_view column, std::string& value) {
    Exchange(column, [&](const SqlValue& v) { value = SqlValueToText(v); }, [&] { return SqlValue{value}; });
}

void FieldExchange::Date(std::string_view column, std::int64_t& value) {
    const auto load = [&](const SqlValue& v) {
        if (const auto* s = std::get_if<std::string>(&v)) {
            std::int64_t t = 0;
            // Text that is no date reads as 0, the same as no value.
            value = LocalIsoToTime(*s, t) ? t : 0;
        } else {
            // A number is taken as seconds since 1970 and NULL as 0; a later store writes either
            // in the form used below, not as a number.
            value = SqlValueToInteger(v);
        }
    };
    // The zero time is "no value", as the download program writes it.
    Exchange(column, load, [&] { return value == 0 ? SqlValue{} : SqlValue{TimeToLocalIso(value)}; });
}

// ---------------------------------------------------------------- SqlRecordset

SqlRecordset::SqlRecordset(SqliteDatabase* database) : database_(database) {}

SqlRecordset::~SqlRecordset() = default;

void SqlRecordset::Open(std::string_view sql) {
    std::string text = Trim(sql.empty() ? std::string_view(GetDefaultSQL()) : sql);
    if (!database_) throw Misuse("The recordset has no database.");
    const std::string upper = Upper(text);
    std::string statement;
    std::string table;
    // The white space after the word is required, so a table named Selection goes to the other
    // branch as a table name.
    if (upper.rfind("SELECT", 0) == 0 && text.size() > 6 && std::isspace(static_cast<unsigned char>(text[6]))) {
        table = TableOfSelect(text);
        // The rowid goes in front of the caller's own columns; OpenStatement takes it off again,
        // so the column positions seen by others start at the caller's first.
        statement = "select rowid AS " + std::string(kRowidAlias) + "," + text.substr(6);
    } else {
        table = BareIdentifier(text);
        // A bare table name selects just the columns the exchange names, or all of them when it
        // names none.
        FieldExchange list(FieldExchange::Operation::ListColumns, *this);
        DoFieldExchange(list);
        std::string columns;
        for (const std::string& c : list.Columns()) columns += (columns.empty() ? "" : ", ") + QuoteIdentifier(c);
        statement = "SELECT rowid AS " + std::string(kRowidAlias) + ", " + (columns.empty() ? std::string("*") : columns) +
                    " FROM " + QuoteIdentifier(table);
    }
    // The parentheses keep an OR inside the filter together as one condition. Its placeholders are
    // bound from m_filterParams.
    if (!Trim(m_strFilter).empty()) statement += " WHERE (" + m_strFilter + ")";
    if (!Trim(m_strSort).empty()) statement += " ORDER BY " + m_strSort;
    OpenStatement(statement, m_filterParams, table, true);
}

void SqlRecordset::OpenStatement(const std::string& sql, const std::vector<SqlValue>& params,
                                 const std::string& table, bool hasRowid) {
    // Closing first means that a failing query leaves the recordset closed, not showing the old
    // rows.
    Close();
    if (!database_) throw Misuse("The recordset has no database.");
    std::vector<std::string> names;
    std::vector<SqlRow> rows = database_->Query(sql, params, &names);
    rows_.clear();
    rows_.reserve(rows.size());
    for (SqlRow& values : rows) {
        Row row;
        if (hasRowid && !values.empty()) {
            row.rowid = SqlValueToInteger(values.front());
            values.erase(values.begin());
        }
        row.values = std::move(values);
        rows_.push_back(std::move(row));
    }
    if (hasRowid && !names.empty()) names.erase(names.begin());
    columnNames_ = std::move(names);
    loadSlots_.clear();
    table_ = table;
    // Without a table name there is nothing to write to, so such a recordset can be read but
    // AddNew, Edit and Delete refuse.
    hasRowid_ = hasRowid && !table.empty();
    open_ = true;
    editMode_ = EditMode::None;
    if (rows_.empty()) {
        position_ = -1;
        bof_ = eof_ = true;
    } else {
        position_ = 0;
        bof_ = eof_ = false;
        LoadFields();
    }
}

void SqlRecordset::Close() {
    open_ = false;
    rows_.clear();
    columnNames_.clear();
    loadSlots_.clear();
    position_ = -1;
    bof_ = eof_ = true;
    editMode_ = EditMode::None;
}

bool SqlRecordset::IsBOF() const { return bof_; }
bool SqlRecordset::IsEOF() const { return eof_; }

void SqlRecordset::RequireOpen() const {
    if (!open_) throw Misuse("The recordset is not open.");
}

// Returns the index of the next row not deleted, or the row count as the position past the end.
// With rows 0 to 2 and row 1 deleted, 0 leads to 2, and 2 leads to 3. Starting from -1 finds the
// first.
long SqlRecordset::NextLive(long from) const {
    for (long i = from + 1; i < static_cast<long>(rows_.size()); ++i)
        if (!rows_[static_cast<std::size_t>(i)].deleted) return i;
    return static_cast<long>(rows_.size());
}

long SqlRecordset::PreviousLive(long from) const {
    for (long i = from - 1; i >= 0; --i)
        if (!rows_[static_cast<std::size_t>(i)].deleted) return i;
    return -1;
}

bool SqlRecordset::HasLiveRows() const {
    return std::any_of(rows_.begin(), rows_.end(), [](const Row& r) { return !r.deleted; });
}

void SqlRecordset::MoveFirst() {
    RequireOpen();
    if (!HasLiveRows()) throw Misuse("The recordset has no rows.");
    // Moving drops an AddNew or Edit not yet written, and the load below overwrites the variables.
    editMode_ = EditMode::None;
    position_ = NextLive(-1);
    bof_ = eof_ = false;
    LoadFields();
}

void SqlRecordset::MoveLast() {
    RequireOpen();
    if (!HasLiveRows()) throw Misuse("The recordset has no rows.");
    editMode_ = EditMode::None;
    position_ = PreviousLive(static_cast<long>(rows_.size()));
    bof_ = eof_ = false;
    LoadFields();
}

void SqlRecordset::MoveNext() {
    RequireOpen();
    if (eof_) throw Misuse("The recordset is past its last row.");
    editMode_ = EditMode::None;
    position_ = NextLive(position_);
    bof_ = false;
    eof_ = position_ >= static_cast<long>(rows_.size());
    // Past the end nothing is loaded, so the variables keep the values they had; callers must test
    // IsEOF before using them.
    if (!eof_) LoadFields();
}

void SqlRecordset::MovePrev() {
    RequireOpen();
    if (bof_) throw Misuse("The recordset is before its first row.");
    editMode_ = EditMode::None;
    position_ = PreviousLive(position_);
    eof_ = false;
    bof_ = position_ < 0;
    if (!bof_) LoadFields();
}

int SqlRecordset::ColumnPosition(std::string_view column) const {
    const std::string bare = BareIdentifier(column);
    for (std::size_t c = 0; c < columnNames_.size(); ++c)
        if (EqualNoCase(columnNames_[c], bare)) return static_cast<int>(c);
    return -1;
}

// Null means no current row or no such column; a database NULL comes back as a pointer to an empty
// value. The pointer leads into the stored rows, so it does not outlive a Close or another Open.
const SqlValue* SqlRecordset::CurrentValue(std::string_view column) const {
    if (!open_ || position_ < 0 || position_ >= static_cast<long>(rows_.size())) return nullptr;
    const int c = ColumnPosition(column);
    const Row& row = rows_[static_cast<std::size_t>(position_)];
    if (c < 0 || static_cast<std::size_t>(c) >= row.values.size()) return nullptr;
    return &row.values[static_cast<std::size_t>(c)];
}

const SqlValue* SqlRecordset::LoadedValue(std::size_t call, std::string_view column) {
    if (!open_ || position_ < 0 || position_ >= static_cast<long>(rows_.size())) return nullptr;
    if (call >= loadSlots_.size()) loadSlots_.resize(call + 1);
    LoadSlot& slot = loadSlots_[call];
    // The name is looked up once per call number and then reused for the following rows. Should
    // the exchange name another column at this number, the position is looked up anew. Opening and
    // closing clear the slots, as positions belong to one result.
    if (slot.column != column) {
        slot.column.assign(column);
        slot.position = ColumnPosition(column);
    }
    const Row& row = rows_[static_cast<std::size_t>(position_)];
    if (slot.position < 0 || static_cast<std::size_t>(slot.position) >= row.values.size()) return nullptr;
    return &row.values[static_cast<std::size_t>(slot.position)];
}

void SqlRecordset::LoadFields() {
    FieldExchange load(FieldExchange::Operation::Load, *this);
    DoFieldExchange(load);
}

// Needs no current row, so it works on an empty recordset. The variables are not cleared: what the
// caller does not set is inserted as it stands.
void SqlRecordset::AddNew() {
    RequireOpen();
    if (!hasRowid_) throw Misuse("The recordset cannot be written.");
    editMode_ = EditMode::Adding;
}

void SqlRecordset::Edit() {
    RequireOpen();
    if (!hasRowid_) throw Misuse("The recordset cannot be written.");
    // The end flags are tested first because the position is then -1 or the row count, and no
    // valid index.
    if (bof_ || eof_ || rows_[static_cast<std::size_t>(position_)].deleted) throw Misuse("There is no current row.");
    editMode_ = EditMode::Editing;
}

bool SqlRecordset::Update() {
    RequireOpen();
    if (editMode_ == EditMode::None) throw Misuse("Update without AddNew or Edit.");
    FieldExchange store(FieldExchange::Operation::Store, *this);
    DoFieldExchange(store);
    const auto& stored = store.Stored();
    const EditMode mode = editMode_;
    // The mode ends before the statement runs, so after an SqlError the caller must call AddNew or
    // Edit again before another Update.
    editMode_ = EditMode::None;
    if (stored.empty()) return false;

    std::vector<SqlValue> params;
    std::string sql;
    if (mode == EditMode::Adding) {
        std::string columns, marks;
        for (const auto& [name, value] : stored) {
            columns += (columns.empty() ? "" : ", ") + QuoteIdentifier(name);
            marks += marks.empty() ? "?" : ", ?";
            params.push_back(value);
        }
        sql = "INSERT INTO " + QuoteIdentifier(table_) + " (" + columns + ") VALUES (" + marks + ")";
    } else {
        std::string sets;
        for (const auto& [name, value] : stored) {
            sets += (sets.empty() ? "" : ", ") + QuoteIdentifier(name) + " = ?";
            params.push_back(value);
        }
        // The rowid is bound last, matching the final placeholder: two stored columns give "SET
        // "a" = ?, "b" = ? WHERE rowid = ?" with three values.
        params.emplace_back(rows_[static_cast<std::size_t>(position_)].rowid);
        sql = "UPDATE " + QuoteIdentifier(table_) + " SET " + sets + " WHERE rowid = ?";
    }
    database_->ExecuteSQL(sql, params);
    // An edited row that is gone from the table by now changes nothing and gives false, not an
    // exception.
    const bool changed = database_->Changes() == 1;
    // An inserted row is not added to the rows in memory; it appears after the next Open, and the
    // position stays where it was.
    if (changed && mode == EditMode::Editing) {
        // Keep the row in memory as it now stands in the table.
        Row& row = rows_[static_cast<std::size_t>(position_)];
        for (const auto& [name, value] : stored) {
            for (std::size_t c = 0; c < columnNames_.size() && c < row.values.size(); ++c)
                if (EqualNoCase(columnNames_[c], name)) row.values[c] = value;
        }
    }
    return changed;
}

void SqlRecordset::Delete() {
    RequireOpen();
    if (!hasRowid_) throw Misuse("The recordset cannot be written.");
    if (bof_ || eof_ || rows_[static_cast<std::size_t>(position_)].deleted) throw Misuse("There is no current row.");
    editMode_ = EditMode::None;
    Row& row = rows_[static_cast<std::size_t>(position_)];
    database_->ExecuteSQL("DELETE FROM " + QuoteIdentifier(table_) + " WHERE rowid = ?", {row.rowid});
    // The row is only marked, so indexes stay valid and the position remains on it. Its values can
    // still be read, Edit and Delete refuse it, and the next move steps over it.
    row.deleted = true;
}

}  // namespace pelmora
