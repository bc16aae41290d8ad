#pragma once
// A thin layer over SQLite 3: one connection, statements with bound
// parameters, write transactions, and the creation of a database file from a
// shipped SQL script. Everything that fails raises SqlError, which carries the
// SQLite result code and message that the error reports show.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace pelmora {

// Bytes stored as they are (a long binary column).
struct SqlBlob {
    std::vector<std::uint8_t> bytes;
    bool operator==(const SqlBlob&) const = default;
};

// A value bound to or read from a statement. Text is UTF-8.
using SqlValue = std::variant<std::monostate, long long, double, std::string, SqlBlob>;
using SqlRow = std::vector<SqlValue>;

class SqlError : public std::runtime_error {
public:
    SqlError(int code, std::string driverText, std::string stateText);
    int Code() const { return code_; }
    const std::string& DriverText() const { return driverText_; }
    const std::string& StateText() const { return stateText_; }

private:
    int code_;
    std::string driverText_;
    std::string stateText_;
};

// Result code used for misuse of a recordset (a move past its ends, an update
// without an edit); SQLite's own SQLITE_MISUSE.
constexpr int kSqlMisuse = 21;

class SqliteDatabase {
public:
    SqliteDatabase();
    virtual ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Opens an existing database file; raises SqlError when the file is
    // missing or is no database. The busy timeout (below) lets a second
    // program's short write finish instead of failing at once.
    void OpenFile(const std::filesystem::path& file, bool readOnly);
    void CloseConnection();
    bool IsConnectionOpen() const { return db_ != nullptr; }
    bool IsReadOnly() const { return readOnly_; }

    // The name the connection reports for its database: the file's path
    // without its extension.
    std::string GetDatabaseName() const;
    const std::filesystem::path& FilePath() const { return file_; }
    // Whether the file the connection holds is no longer the one at its path
    // (deleted, moved, or another file put in its place): SQLite then refuses
    // every write as to a read-only database.
    bool FileHasMoved() const;

    // One statement with bound parameters; raises SqlError.
    void ExecuteSQL(std::string_view sql, const std::vector<SqlValue>& params = {});
    // Runs the statement and returns every row; the column names go to
    // columnNames when given.
    std::vector<SqlRow> Query(std::string_view sql, const std::vector<SqlValue>& params = {},
                              std::vector<std::string>* columnNames = nullptr);
    // Runs the statement and hands every row to onRow as it is read, without
    // keeping the rows: for large reads. The row may be moved from.
    void QueryEach(std::string_view sql, const std::vector<SqlValue>& params,
                   const std::function<void(SqlRow& row)>& onRow);
    // Rows changed by the last INSERT, UPDATE or DELETE.
    long long Changes() const;
    bool InTransaction() const;

    sqlite3* Handle() const { return db_; }

    // Raises the SqlError for a result code of this connection.
    [[noreturn]] void Raise(int code) const;

    // A compiled statement of this connection for `sql`, out of the ones
    // kept, or none; a statement given back is kept for its next use, reset
    // and without its values, so that it holds no lock meanwhile.
    sqlite3_stmt* TakeKeptStatement(std::string_view sql);
    void KeepStatement(std::string_view sql, sqlite3_stmt* statement) noexcept;

private:
    // Waits for the lock another connection holds, as the busy timeout and
    // the command allow; SQLite's busy handler.
    static int WaitForLock(void* self, int attempt);
    void FinalizeKeptStatements() noexcept;

    sqlite3* db_ = nullptr;
    // Compiling a statement costs far more than running a short one: the
    // statements used last are kept, the one used longest ago first leaves.
    std::vector<std::pair<std::string, sqlite3_stmt*>> kept_;
    std::filesystem::path file_;
    bool readOnly_ = false;
    long long waitStartedMs_ = 0;  // when the wait for the present lock began
};

// Another program that holds the database's write lock (or, while it writes,
// every lock) makes a statement wait for it up to the busy timeout; then the
// statement fails with SQLITE_BUSY. One command of the user waits once at
// most: after a wait has run out, every later statement fails at once instead
// of waiting again, until the command ends. A dialog whose values are many
// statements thus answers after one timeout, and its box follows at once.
// The timeout holds for every connection; 10 seconds unless set.
void SetBusyTimeout(int milliseconds);
int BusyTimeout();
// The command is over: the program calls this when its windows wait for the
// user again. While a message or a progress of the command is up, the command
// goes on (the box runs the event loop), and nothing changes.
void EndDatabaseCommand();
// How many waits have run out in this run of the program.
int BusyWaitsRunOut();

// A write transaction: BEGIN IMMEDIATE takes the write lock at once, so that a
// read-then-write (a new code from the highest one) cannot interleave with
// another connection's. Nested use becomes a savepoint. Rolled back unless
// committed.
class WriteTransaction {
public:
    explicit WriteTransaction(SqliteDatabase& db);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    void Commit();

private:
    SqliteDatabase& db_;
    bool nested_ = false;
    bool done_ = false;
};

// Creates the database file from an SQL script when the file does not exist.
// The script runs on a temporary file that replaces nothing until it is
// complete, so a failed creation leaves no half-made database. Returns false
// with a reason when the script cannot be read or fails, or the disk takes
// no file there; the reason names the database file (and where its link
// leads), never the temporary, or the script that cannot be read. When the
// disk is the cause (a link into a folder that is missing, a folder the user
// may not write) or the script cannot be read, advice (when given) gets what
// to do, a sentence ending in starting the program again; it stays empty
// when the cause is the database's, which its error code tells.
bool CreateDatabaseFromScript(const std::filesystem::path& file, const std::filesystem::path& script,
                              std::string& error, std::string* advice = nullptr);

// A database file that the disk did not take, or whose script could not be
// read (CreateDatabaseFromScript with advice): what() is the reason,
// Advice() what to do. It is told as it is,
// without SQLite's code and text, which would send the user elsewhere.
class DatabaseNotCreatedError : public std::runtime_error {
public:
    DatabaseNotCreatedError(const std::string& reason, std::string advice)
        : std::runtime_error(reason), advice_(std::move(advice)) {}
    const std::string& Advice() const { return advice_; }

private:
    std::string advice_;
};

// CreateDatabaseFromScript for a program's own database, its failure raised:
// DatabaseNotCreatedError when the disk or the script is the cause, else an SqlError of
// SQLITE_CANTOPEN with the reason.
void CreateDatabaseFromScriptOrRaise(const std::filesystem::path& file, const std::filesystem::path& script);

// What the user can do about a database error, by SQLite's result code and
// text: one line starting "What to do: ".
std::string SqlErrorAdvice(int code, std::string_view driverText);

// A database the user may not write is advised to be made writable and the
// program started again, for a connection opened then stays read-only; a
// database file that is gone, to be put back and the program started again;
// one replaced by another file, to be used by a start of the program.
// A caller that opens the database again before it retries puts its own way
// to retry (a whole sentence end, as "press Save again.") in place of each
// such start. `report` is a report of this layer (RecordsetErrorText, what
// HoldDatabaseFailure gives): only its advice, the last paragraph that starts
// "What to do: ", changes; the files, texts and reasons it names stay as they
// are, whatever words they hold.
std::string WithRetryInPlaceOfRestart(std::string report, std::string_view retry);

// The advice of a report whose action is over (the test it wrote is unloaded,
// the dialog applied): there is nothing left to try again, so the way on is
// the caller's. `next` (a clause without its full stop, as "unload the test")
// takes the place of "try again" after the cause's remedy; a cause that needs
// the program started again (one the user may not write, a database file
// gone, replaced or a folder now) keeps the start, followed by `afterRestart`.
// As above, only the report's advice changes.
std::string WithNextStepInPlaceOfRetry(std::string report, std::string_view next, std::string_view afterRestart);
// The same change made to an advice alone: a text the program wrote, which
// names no file.
std::string AdviceWithNextStep(std::string advice, std::string_view next, std::string_view afterRestart);

// Calendar time (seconds since 1970) to ISO-8601 local time "YYYY-MM-DD HH:MM:SS" and back.
std::string TimeToLocalIso(std::int64_t time);
bool LocalIsoToTime(std::string_view text, std::int64_t& time);

// Reading a column value as the bound types want it; NULL reads as 0 or "",
// a blob as the text of its bytes.
long long SqlValueToInteger(const SqlValue& value);
double SqlValueToReal(const SqlValue& value);
std::string SqlValueToText(const SqlValue& value);

}  // namespace pelmora
