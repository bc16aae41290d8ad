#pragma once
// The recordset base of the configuration tables, the column catalogue, and
// the one error report of the database layer: an operation that can fail is
// told whether a failure shows a message box or only writes a debug trace.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "_common_code/database_recsetbase/sqlrecordset.h"

namespace pelmora {

// Extension of the database files in the DATABASE folder.
inline constexpr const char* kDatabaseExtension = ".db";

// Reports a failed open, update or delete of a recordset. verb is "opening",
// "updating" or "deleting"; traceName the method ("Apri", "AggiornaRs",
// "CancellaRs"). With box set the text goes to a message box; otherwise only
// the trace is written.
void ReportRecordsetError(std::string_view verb, std::string_view traceName, const SqliteDatabase* database,
                          const std::exception& error, bool box);
// The text of that report (empty for an unknown error without box). A failed
// write repeats why the program's changes cannot be saved, as found at start;
// a failed read does not, for what it could not read is no change lost. A
// writable database whose file was deleted, moved, replaced by another file or
// by a folder since it was opened is told as such, in place of SQLite's
// read-only words.
std::string RecordsetErrorText(std::string_view verb, const SqliteDatabase* database, const std::exception& error);

// A writable database whose file was deleted or moved while the program ran
// (the connection still reads the file it holds open): what happened and what
// to do, naming the file.
std::string DatabaseFileGoneText(const std::filesystem::path& file);

// A folder now has the name of the database file: what happened and what to
// do, naming the file. `opened`: the program opened the file before, and
// still holds it (its writes are refused); else the file cannot be opened.
std::string DatabaseFolderInPlaceText(const std::filesystem::path& file, bool opened);

// "Return code: N" and the database's own text on the next line; SQLite's
// text for the code follows on a line of its own only when it says more, so
// that no box shows the same words twice.
std::string SqlErrorLines(const SqlError& error);

// The causes of database failures the user has heard of in this run, by the
// database's own text (as "no such table: TAB_PISTE"): a report that a window
// would show by itself, without any action of the user, and that only repeats
// such a cause, stays unsaid.
void NoteDatabaseCauseTold(std::string cause);
// Whether the report names a cause the user has heard of.
bool DatabaseCauseTold(std::string_view report);
void ForgetDatabaseCausesTold();
// Tells a failure that a window finds by itself (a refill) once: text is
// shown as a warning unless it is the text last shown through lastSaid, the
// caller's own; an empty text (nothing failed) lets the next failure be
// shown. A report (cause) that only repeats a cause the user has heard of is
// traced under traceName instead, text unshown.
void TellFoundFailureOnce(std::string& lastSaid, const std::string& text, const std::string& cause,
                          std::string_view traceName);

// Runs work with the database layer's own boxes held back and catches what it
// raises, so that the road that called it tells the user once what could not
// be done. Empty when nothing failed; else the first report held back, or the
// report of what was raised (verb as for RecordsetErrorText).
std::string HoldDatabaseFailure(std::string_view verb, const SqliteDatabase* database,
                                const std::function<void()>& work);

// Runs work, a write the user asked for that gives whether it was done, with
// the database layer's own boxes held back: empty when it was done, else why
// not (the first report held back or the report of what was raised, as a
// failed update says it, or `notTaken` when the database did not take the
// change), for the road that called it to tell once with what was not done.
inline constexpr const char* kChangeNotTakenText = "The test database did not take the change.";
std::string UpdateFailure(const SqliteDatabase* database, const std::function<bool()>& work,
                          const char* notTaken = kChangeNotTakenText);

}  // namespace pelmora

class CRSNewRecSet : public pelmora::SqlRecordset {
public:
    explicit CRSNewRecSet(pelmora::SqliteDatabase* database);
    ~CRSNewRecSet() override;

    // The statement that Apri opens; each subclass copies its own here before it opens.
    std::string m_strSelect;

    virtual std::string GetDefaultConnect() const { return "ODBC;DSN=QEL Database"; }
    std::string GetDefaultSQL() const override { return m_strSelect; }

    int Apri(int box);
    int AggiornaRs(int box);
    int CancellaRs(int box);
    int VaiInizio();
    int VaiAvanti();
    int VaiIndietro();
    int VaiFine();
    long ContaRecord();
    short MuoviAvantiRecSet(short n);
    int IsEmpty() const;
    int CloseIfOpen();
};

// The columns of the tables of a database, one row per column, in the shape
// of a column catalogue. Read-only.
class CRSetColumn : public pelmora::SqlRecordset {
public:
    explicit CRSetColumn(pelmora::SqliteDatabase* database);

    std::string m_strTableQualifier;
    std::string m_strTableOwner;
    std::string m_strTableName;
    std::string m_strColumnName;
    std::int32_t m_nDataType = 0;
    std::string m_strTypeName;
    std::int32_t m_nPrecision = 0;
    std::int32_t m_nLength = 0;
    std::int32_t m_nScale = 0;
    std::int32_t m_nRadix = 0;
    std::int32_t m_nNullable = 0;

    // Filters of the catalogue; empty means all. The column filter is kept
    // but not applied.
    std::string m_strQualifierParam;
    std::string m_strOwnerParam;
    std::string m_strTableNameParam;
    std::string m_strColumnNameParam;

    static constexpr int kFieldCount = 11;

    // Opens the catalogue of the columns of the tables that match the table
    // name filter. The select text is ignored. Raises SqlError on a database error.
    int Open(int openType = 0, const char* sql = nullptr, unsigned options = 0);
    std::string GetDefaultConnect() const { return "ODBC;"; }
    std::string GetDefaultSQL() const override { return "!"; }
    void DoFieldExchange(pelmora::FieldExchange& fx) override;
};
