#include "_common_code/database_recsetbase/sqlitedatabase.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <system_error>
#include <thread>

#include "platform/atomic_file.h"
#include "platform/notifier.h"
#include "platform/number_text.h"
#include "platform/program_folder.h"

namespace pelmora {
namespace {

std::atomic<int> g_busyTimeoutMs{10000};
// A wait has run out in the present command: no statement waits again.
std::atomic<bool> g_waitRanOut{false};
std::atomic<int> g_waitsRunOut{0};

long long SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// How many compiled statements a connection keeps.
constexpr std::size_t kKeptStatements = 48;

// A statement of the connection, compiled or taken from the ones it kept,
// given back to it when done with.
class Statement {
public:
    Statement(SqliteDatabase& db, std::string_view sql) : db_(db), sql_(sql) {
        if (!db.IsConnectionOpen())
            throw SqlError(SQLITE_MISUSE, "The database is not open.", sqlite3_errstr(SQLITE_MISUSE));
        stmt_ = db.TakeKeptStatement(sql);
        if (stmt_ != nullptr) return;
        const int rc = sqlite3_prepare_v2(db.Handle(), sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(stmt_);
            db.Raise(rc);
        }
        if (stmt_ == nullptr) throw SqlError(SQLITE_MISUSE, "Empty statement.", sqlite3_errstr(SQLITE_MISUSE));
    }
    ~Statement() { db_.KeepStatement(sql_, stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return stmt_; }

    void Bind(const std::vector<SqlValue>& params) {
        for (std::size_t i = 0; i < params.size(); ++i) {
            const int index = static_cast<int>(i + 1);
            const SqlValue& v = params[i];
            int rc;
            if (std::holds_alternative<std::monostate>(v)) {
                rc = sqlite3_bind_null(stmt_, index);
            } else if (const auto* n = std::get_if<long long>(&v)) {
                rc = sqlite3_bind_int64(stmt_, index, *n);
            } else if (const auto* d = std::get_if<double>(&v)) {
                rc = sqlite3_bind_double(stmt_, index, *d);
            } else if (const auto* b = std::get_if<SqlBlob>(&v)) {
                // A zero-length blob is still a blob, not NULL: SQLite wants a pointer for it.
                static const std::uint8_t kNone = 0;
                rc = sqlite3_bind_blob64(stmt_, index, b->bytes.empty() ? &kNone : b->bytes.data(),
                                         static_cast<sqlite3_uint64>(b->bytes.size()), SQLITE_TRANSIENT);
            } else {
                const std::string& s = std::get<std::string>(v);
                rc = sqlite3_bind_text(stmt_, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
            }
            if (rc != SQLITE_OK) db_.Raise(rc);
        }
    }

private:
    SqliteDatabase& db_;
    std::string_view sql_;
    sqlite3_stmt* stmt_ = nullptr;
};

SqlValue ColumnValue(sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
        return static_cast<long long>(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(stmt, column);
    case SQLITE_NULL:
        return std::monostate{};
    case SQLITE_BLOB: {
        const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, column));
        const int size = sqlite3_column_bytes(stmt, column);
        SqlBlob blob;
        if (bytes && size > 0) blob.bytes.assign(bytes, bytes + size);
        return blob;
    }
    default: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        const int size = sqlite3_column_bytes(stmt, column);
        return std::string(text ? text : "", text ? static_cast<std::size_t>(size) : 0);
    }
    }
}

}  // namespace

SqlError::SqlError(int code, std::string driverText, std::string stateText)
    : std::runtime_error(driverText), code_(code), driverText_(std::move(driverText)),
      stateText_(std::move(stateText)) {}

SqliteDatabase::SqliteDatabase() = default;

SqliteDatabase::~SqliteDatabase() { CloseConnection(); }

void SqliteDatabase::OpenFile(const std::filesystem::path& file, bool readOnly) {
    CloseConnection();
    // Never create the file here: a missing database is an error the caller reports.
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    sqlite3* handle = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
        const int code = handle ? sqlite3_errcode(handle) : rc;
        sqlite3_close_v2(handle);
        throw SqlError(code, message + " (" + file.generic_string() + ")", sqlite3_errstr(code));
    }
    db_ = handle;
    file_ = file;
    readOnly_ = readOnly;
    sqlite3_extended_result_codes(db_, 0);
    sqlite3_busy_handler(db_, &SqliteDatabase::WaitForLock, this);
    // Reading the schema proves that the file is a database at all; SQLite
    // itself opens any file lazily.
    try {
        Query("SELECT count(*) FROM sqlite_master");
    } catch (...) {
        CloseConnection();
        throw;
    }
}

int SqliteDatabase::WaitForLock(void* self, int attempt) {
    if (g_waitRanOut) return 0;
    auto* database = static_cast<SqliteDatabase*>(self);
    const long long now = SteadyMs();
    if (attempt == 0) database->waitStartedMs_ = now;
    const long long left = g_busyTimeoutMs - (now - database->waitStartedMs_);
    if (left <= 0) {
        g_waitRanOut = true;
        ++g_waitsRunOut;
        Trace("SqliteDatabase: the wait for another program's lock ran out\n");
        return 0;
    }
    // Short steps first, so that a short write of the other program costs
    // little; then a tenth of a second at a time.
    static constexpr int kSteps[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    const int step = attempt < static_cast<int>(std::size(kSteps)) ? kSteps[attempt] : 100;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(step, left)));
    return 1;
}

void SetBusyTimeout(int milliseconds) { g_busyTimeoutMs = std::max(0, milliseconds); }

int BusyTimeout() { return g_busyTimeoutMs; }

void EndDatabaseCommand() {
    if (MessageShowing() || ProgressRunning()) return;
    g_waitRanOut = false;
}

int BusyWaitsRunOut() { return g_waitsRunOut; }

sqlite3_stmt* SqliteDatabase::TakeKeptStatement(std::string_view sql) {
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
        if (it->first != sql) continue;
        sqlite3_stmt* statement = it->second;
        kept_.erase(std::next(it).base());
        return statement;
    }
    return nullptr;
}

void SqliteDatabase::KeepStatement(std::string_view sql, sqlite3_stmt* statement) noexcept {
    // A statement stepped part of the way still reads: reset, it holds no lock.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (db_ == nullptr || sqlite3_db_handle(statement) != db_) {
        sqlite3_finalize(statement);
        return;
    }
    try {
        if (kept_.size() >= kKeptStatements) {
            sqlite3_finalize(kept_.front().second);
            kept_.erase(kept_.begin());
        }
        kept_.emplace_back(std::string(sql), statement);
    } catch (...) {
        sqlite3_finalize(statement);
    }
}

void SqliteDatabase::FinalizeKeptStatements() noexcept {
    for (const auto& [sql, statement] : kept_) sqlite3_finalize(statement);
    kept_.clear();
}

void SqliteDatabase::CloseConnection() {
    FinalizeKeptStatements();
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

bool SqliteDatabase::FileHasMoved() const {
    int moved = 0;
    return db_ != nullptr && sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
           moved != 0;
}

std::string SqliteDatabase::GetDatabaseName() const {
    std::filesystem::path p = file_;
    p.replace_extension();
    return p.generic_string();
}

void SqliteDatabase::Raise(int code) const {
    std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
    throw SqlError(code, message, sqlite3_errstr(code));
}

void SqliteDatabase::ExecuteSQL(std::string_view sql, const std::vector<SqlValue>& params) {
    Statement stmt(*this, sql);
    stmt.Bind(params);
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) Raise(rc);
}

std::vector<SqlRow> SqliteDatabase::Query(std::string_view sql, const std::vector<SqlValue>& params,
                                          std::vector<std::string>* columnNames) {
    Statement stmt(*this, sql);
    stmt.Bind(params);
    // The columns are read after the first step: a kept statement learns
    // there that another program changed the tables, and is compiled again.
    int rc = sqlite3_step(stmt.get());
    const int columns = sqlite3_column_count(stmt.get());
    if (columnNames) {
        columnNames->clear();
        for (int c = 0; c < columns; ++c) {
            const char* name = sqlite3_column_name(stmt.get(), c);
            columnNames->emplace_back(name ? name : "");
        }
    }
    std::vector<SqlRow> rows;
    for (; rc == SQLITE_ROW; rc = sqlite3_step(stmt.get())) {
        SqlRow row;
        row.reserve(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c) row.push_back(ColumnValue(stmt.get(), c));
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) Raise(rc);
    return rows;
}

void SqliteDatabase::QueryEach(std::string_view sql, const std::vector<SqlValue>& params,
                               const std::function<void(SqlRow& row)>& onRow) {
    Statement stmt(*this, sql);
    stmt.Bind(params);
    int rc = sqlite3_step(stmt.get());  // before the columns are counted, as in Query
    const int columns = sqlite3_column_count(stmt.get());
    SqlRow row(static_cast<std::size_t>(columns));
    for (; rc == SQLITE_ROW; rc = sqlite3_step(stmt.get())) {
        for (int c = 0; c < columns; ++c) row[static_cast<std::size_t>(c)] = ColumnValue(stmt.get(), c);
        onRow(row);
    }
    if (rc != SQLITE_DONE) Raise(rc);
}

long long SqliteDatabase::Changes() const { return db_ ? sqlite3_changes(db_) : 0; }

bool SqliteDatabase::InTransaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }

WriteTransaction::WriteTransaction(SqliteDatabase& db) : db_(db) {
    nested_ = db_.InTransaction();
    db_.ExecuteSQL(nested_ ? "SAVEPOINT pelmora_write" : "BEGIN IMMEDIATE");
}

WriteTransaction::~WriteTransaction() {
    if (done_ || !db_.IsConnectionOpen()) return;
    try {
        if (nested_) {
            db_.ExecuteSQL("ROLLBACK TO pelmora_write");
            db_.ExecuteSQL("RELEASE pelmora_write");
        } else {
            db_.ExecuteSQL("ROLLBACK");
        }
    } catch (...) {
        // The transaction is already gone (SQLite rolls back on some errors itself).
    }
}

void WriteTransaction::Commit() {
    db_.ExecuteSQL(nested_ ? "RELEASE pelmora_write" : "COMMIT");
    done_ = true;
}

namespace {

// A database file the disk did not take: the file as the user named it, where
// its link leads, why, and what to do (when asked for).
bool DiskRefusedDatabase(const std::filesystem::path& file, int systemError, std::string& error,
                         std::string* advice) {
    const WriteFailureText why = DescribeWriteFailure(systemError, file);
    error = "The database '" + file.generic_string() + "'" + LinkNote(file) + " cannot be created: " + why.reason + ".";
    if (advice) *advice = why.RemedyInSentence() + ", then start the program again.";
    return false;
}

// The whole of a database script; the error number when it cannot be read,
// else 0.
int ReadScript(const std::filesystem::path& script, std::string& text) {
    const int fd = ::open(script.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    text.clear();
    char buffer[65536];
    int readError = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            readError = errno;
            break;
        }
    }
    ::close(fd);
    return readError;
}

}  // namespace

bool CreateDatabaseFromScript(const std::filesystem::path& file, const std::filesystem::path& script,
                              std::string& error, std::string* advice) {
    if (advice) advice->clear();
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) return true;
    if (ec) {
        // A path that cannot be looked at (a loop of links, a folder that may
        // not be searched) may hold the database: nothing is made over it.
        error = "The database '" + file.generic_string() + "' cannot be reached: " + ec.message();
        return false;
    }
    std::string text;
    if (const int readError = ReadScript(script, text); readError != 0) {
        // The script comes with the program: naming it and what brings it
        // back is what helps, never the database's permissions.
        const bool mayNotRead = readError == EACCES || readError == EPERM;
        error = "The database script '" + script.generic_string() + "' cannot be read: " +
                (mayNotRead ? std::string("you may not read it or open one of its folders")
                 : readError == ENOENT ? std::string("it is missing")
                                       : SystemErrorReason(readError)) +
                ".";
        if (advice)
            *advice = mayNotRead ? "give your user the right to read that file and to open each folder on its way, "
                                   "then start the program again."
                                 : "install the program again (which puts its database scripts back), then start "
                                   "the program again.";
        return false;
    }
    std::filesystem::create_directories(file.parent_path(), ec);
    // A link that names no file yet stays the link: the database is made as
    // the file it names, in that file's folder, which is not made here (a
    // disk that is away is no place for a new database).
    const std::filesystem::path made = LinkedFile(file);
    if (!MissingLinkedFolderReason(file).empty()) return DiskRefusedDatabase(file, ENOENT, error, advice);
    std::filesystem::path temp = made;
    temp += ".creating";
    std::filesystem::remove(temp, ec);
    // Made here first, never through a link of its name: the system's own
    // reason comes back when the disk takes no file there, where SQLite's
    // second try (read-only) would answer "no such file".
    const int madeFd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (madeFd < 0) return DiskRefusedDatabase(file, errno, error, advice);
    ::close(madeFd);

    sqlite3* handle = nullptr;
    int rc = sqlite3_open_v2(temp.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK) {
        char* message = nullptr;
        rc = sqlite3_exec(handle, text.c_str(), nullptr, nullptr, &message);
        if (rc != SQLITE_OK) {
            error = "The database script '" + script.generic_string() + "' failed: " + (message ? message : sqlite3_errstr(rc));
        }
        sqlite3_free(message);
    } else {
        error = "The database '" + file.generic_string() + "'" + LinkNote(file) + " cannot be created: " +
                sqlite3_errstr(rc);
    }
    sqlite3_close_v2(handle);
    if (rc != SQLITE_OK) {
        std::filesystem::remove(temp, ec);
        return false;
    }
    // Another program may have created the file meanwhile: keep the first one.
    if (std::filesystem::exists(file, ec)) {
        std::filesystem::remove(temp, ec);
        return true;
    }
    std::filesystem::rename(temp, made, ec);
    if (ec) {
        DiskRefusedDatabase(file, ec.value(), error, advice);
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}

void CreateDatabaseFromScriptOrRaise(const std::filesystem::path& file, const std::filesystem::path& script) {
    std::string reason, advice;
    if (CreateDatabaseFromScript(file, script, reason, &advice)) return;
    if (!advice.empty()) throw DatabaseNotCreatedError(reason, advice);
    throw SqlError(SQLITE_CANTOPEN, reason, sqlite3_errstr(SQLITE_CANTOPEN));
}

std::string TimeToLocalIso(std::int64_t time) {
    std::time_t t = static_cast<std::time_t>(time);
    std::tm local{};
    if (!localtime_r(&t, &local)) return {};
    return FormatC("%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                   local.tm_hour, local.tm_min, local.tm_sec);
}

bool LocalIsoToTime(std::string_view text, std::int64_t& time) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::string s(text);
    if (s.size() >= 11 && s[10] == 'T') s[10] = ' ';
    const int n = std::sscanf(s.c_str(), "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second);
    if (n != 3 && n < 5) return false;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 60)
        return false;
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    const std::time_t t = std::mktime(&local);
    if (t == static_cast<std::time_t>(-1) && !(year == 1969 || year == 1970)) return false;
    time = static_cast<std::int64_t>(t);
    return true;
}

namespace {

// A real value of a damaged row can lie beyond any integer: it saturates
// instead of being converted out of range.
long long RealToInteger(double d) {
    if (std::isnan(d)) return 0;
    constexpr double kTop = 9223372036854775808.0;  // 2^63
    if (d >= kTop) return std::numeric_limits<long long>::max();
    if (d < -kTop) return std::numeric_limits<long long>::min();
    return static_cast<long long>(d);
}

}  // namespace

long long SqlValueToInteger(const SqlValue& value) {
    if (const auto* n = std::get_if<long long>(&value)) return *n;
    if (const auto* d = std::get_if<double>(&value)) return RealToInteger(*d);
    if (const auto* s = std::get_if<std::string>(&value)) {
        long long n = 0;
        if (ParseInt(*s, n)) return n;
        double d = 0;
        if (ParseDouble(*s, d)) return RealToInteger(d);
    }
    return 0;
}

double SqlValueToReal(const SqlValue& value) {
    if (const auto* d = std::get_if<double>(&value)) return *d;
    if (const auto* n = std::get_if<long long>(&value)) return static_cast<double>(*n);
    if (const auto* s = std::get_if<std::string>(&value)) {
        double d = 0;
        if (ParseDouble(*s, d)) return d;
    }
    return 0.0;
}

std::string SqlValueToText(const SqlValue& value) {
    if (const auto* s = std::get_if<std::string>(&value)) return *s;
    if (const auto* b = std::get_if<SqlBlob>(&value)) return std::string(b->bytes.begin(), b->bytes.end());
    if (const auto* n = std::get_if<long long>(&value)) return std::to_string(*n);
    if (const auto* d = std::get_if<double>(&value)) return FormatC("%.15g", *d);
    return {};
}

namespace {

constexpr std::string_view kMayWriteAdvice = "make sure you may write the database file and its folder, then ";
constexpr std::string_view kStartAgain = "start the program again.";
constexpr std::string_view kThenTryAgain = ", then try again.";
constexpr std::string_view kTryAgainFirst = "What to do: try again;";
// Every report of this layer ends in a paragraph of its own that says what to
// do; nothing the report names (a file, the database's text, an exception's)
// comes after its start.
constexpr std::string_view kAdviceParagraph = "\n\nWhat to do: ";

// Puts `to` in place of every `from` of the text.
std::string ReplaceEach(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The report with its advice, and nothing else, given to `change`: the
// advice is its last "What to do: " paragraph, up to the reason why changes
// cannot be saved that a failed write repeats at the end. A report without
// advice comes back as it is.
template <typename Change>
std::string WithAdviceChanged(std::string report, Change&& change) {
    const std::size_t end = ChangesNotSavedReasonAt(report);
    const std::size_t at = std::string_view(report).substr(0, end).rfind(kAdviceParagraph);
    if (at == std::string::npos) return report;
    const std::size_t begin = at + 2;  // the advice starts after its blank line
    return report.substr(0, begin) + change(report.substr(begin, end - begin)) + report.substr(end);
}

}  // namespace

std::string SqlErrorAdvice(int code, std::string_view driverText) {
    switch (code & 0xFF) {
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
    case SQLITE_AUTH:
        return "What to do: " + std::string(kMayWriteAdvice) + std::string(kStartAgain);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return "What to do: close the other program that uses the database" + std::string(kThenTryAgain);
    case SQLITE_FULL:
        return "What to do: free some space on the disk" + std::string(kThenTryAgain);
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_SCHEMA:
        break;
    default:
        // A table or a column the program's statements name is missing (a
        // write says "table T has no column named C").
        if (driverText.rfind("no such table", 0) != 0 && driverText.rfind("no such column", 0) != 0 &&
            driverText.find(" has no column named ") == std::string_view::npos)
            return std::string(kTryAgainFirst) + " when the error comes back, send this message to support.";
    }
    return "What to do: the database is damaged or incomplete. Restore it from a backup, or move it out of its "
           "folder so that the program makes a new empty one at the next start.";
}

std::string WithRetryInPlaceOfRestart(std::string report, std::string_view retry) {
    return WithAdviceChanged(std::move(report), [&](std::string advice) {
        return ReplaceEach(std::move(advice), ", then " + std::string(kStartAgain), ", then " + std::string(retry));
    });
}

std::string WithNextStepInPlaceOfRetry(std::string report, std::string_view next, std::string_view afterRestart) {
    return WithAdviceChanged(std::move(report), [&](std::string advice) {
        return AdviceWithNextStep(std::move(advice), next, afterRestart);
    });
}

std::string AdviceWithNextStep(std::string advice, std::string_view next, std::string_view afterRestart) {
    // Every cause whose remedy ends in a new start (a database that may not be
    // written, or whose file is gone, replaced or a folder now) says what
    // brings the values in after it.
    advice = ReplaceEach(std::move(advice), ", then " + std::string(kStartAgain),
                         ", then start the program again, " + std::string(afterRestart) + ".");
    advice = ReplaceEach(std::move(advice), kThenTryAgain, ", then " + std::string(next) + ".");
    return ReplaceEach(std::move(advice), kTryAgainFirst, "What to do: " + std::string(next) + ";");
}

}  // namespace pelmora
