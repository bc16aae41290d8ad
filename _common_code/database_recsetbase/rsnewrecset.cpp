#include "_common_code/database_recsetbase/rsnewrecset.h"

#include <sqlite3.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/notifier.h"
#include "platform/program_folder.h"
#include "platform/settings_writes.h"

namespace pelmora {

std::string SqlErrorLines(const SqlError& error) {
    std::string lines = "Return code: " + std::to_string(error.Code()) + "\n" + error.DriverText();
    const std::string& state = error.StateText();
    if (!state.empty() && error.DriverText().find(state) == std::string::npos) lines += "\n" + state;
    return lines;
}

namespace {

// Where the file of a writable database went since it was opened. The
// connection still reads the file it holds open, but SQLite refuses every
// write to a file that was deleted, moved or replaced, in words ("attempt to
// write a readonly database") that send the user after permissions instead.
enum class FileMove { kInPlace, kGone, kReplaced, kFolder };

FileMove DatabaseFileMove(const SqliteDatabase* database) {
    if (database == nullptr || !database->IsConnectionOpen() || database->IsReadOnly() || database->FilePath().empty())
        return FileMove::kInPlace;
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(database->FilePath(), ec);
    if (status.type() == std::filesystem::file_type::not_found) return FileMove::kGone;
    if (status.type() == std::filesystem::file_type::directory) return FileMove::kFolder;
    if (status.type() == std::filesystem::file_type::regular && database->FileHasMoved()) return FileMove::kReplaced;
    return FileMove::kInPlace;
}

// What happened and what to do about a database file that another file took
// the place of (a copy renamed over it); the download program puts its Save
// in place of the start.
std::string DatabaseFileReplacedText(const std::filesystem::path& file) {
    return "The database file '" + file.string() +
           "' was replaced while the program was running: another file was put in its place. The program still "
           "holds the file it had opened, and nothing more is written to it.\n\nWhat to do: to use the file now in "
           "its place, make sure it is the test database you want, then start the program again.";
}

// DragPelmora makes a new database at its start where none is; the download
// program never makes one.
constexpr const char* kNewEmptyDatabase =
    "it then makes a new, empty test database, which lists none of the tests registered until now; their test "
    "files stay where they are, and DragPelmora's Import registers each one again.";

// An exception's own text ends as it may: a sentence of the box ends with a
// full stop.
std::string AsSentence(std::string text) {
    if (!text.empty() && std::string_view(".!?").find(text.back()) == std::string_view::npos) text += '.';
    return text;
}

// The reason of an exception that is no SQLite error, and what to do.
std::string ExceptionReport(const std::exception& error) {
    const ExceptionCause cause = CauseOfException(error);
    if (cause.error == 0)
        return "Reason: " + AsSentence(cause.text.empty() ? std::string("unknown") : cause.text) + "\n\n" +
               SqlErrorAdvice(SQLITE_ERROR, {});
    if (cause.error == ENOSPC || cause.error == EDQUOT) NoteFailureCauseTold(ENOSPC);
    const WriteFailureText why = DescribeWriteFailure(cause.error);
    std::string remedy = why.RemedyInSentence();
    if (!remedy.empty() && remedy.back() == '.') remedy.pop_back();
    return "Reason: " + (cause.error == ENOMEM ? std::string("there was not enough memory for it") : why.reason) +
           ".\n\nWhat to do: " + remedy + ", then try again.";
}

}  // namespace

std::string DatabaseFileGoneText(const std::filesystem::path& file) {
    return "The database file '" + file.string() +
           "' is gone: it was deleted or moved while the program was running, and nothing more can be written to "
           "it.\n\nWhat to do: put the file back into its folder (from where it was moved, or from your backup), "
           "then start the program again. Or start DragPelmora again without it: " + kNewEmptyDatabase;
}

std::string DatabaseFolderInPlaceText(const std::filesystem::path& file, bool opened) {
    const std::string what =
        opened ? "' cannot be written: a folder now has its name. The program still holds the file it had opened, "
                 "and nothing more is written to it."
               : "' cannot be opened: a folder now has its name.";
    return "The database file '" + file.string() + what +
           "\n\nWhat to do: move or rename that folder and put the test database back in its place (from where it "
           "was moved, or from your backup), then start the program again. Or move or rename that folder alone and "
           "start DragPelmora again: " + kNewEmptyDatabase;
}

std::string RecordsetErrorText(std::string_view verb, const SqliteDatabase* database, const std::exception& error) {
    const std::string name = database ? database->GetDatabaseName() : std::string();
    const std::string head = "ERROR " + std::string(verb) + " recordset in QEL Database '" + name + kDatabaseExtension + "'.";
    if (const auto* sql = dynamic_cast<const SqlError*>(&error)) {
        // A full disk is one cause, whatever file it refuses: the settings
        // files that fail for it are not told again for it.
        if ((sql->Code() & 0xFF) == SQLITE_FULL)
            NoteFailureCauseTold(ENOSPC);
        std::string text;
        switch (DatabaseFileMove(database)) {
        case FileMove::kGone: text = head + "\n" + DatabaseFileGoneText(database->FilePath()); break;
        case FileMove::kReplaced: text = head + "\n" + DatabaseFileReplacedText(database->FilePath()); break;
        case FileMove::kFolder: text = head + "\n" + DatabaseFolderInPlaceText(database->FilePath(), true); break;
        case FileMove::kInPlace:
            text = head + "\n" + SqlErrorLines(*sql) + "\n\n" + SqlErrorAdvice(sql->Code(), sql->DriverText());
            break;
        }
        return verb == "opening" ? text : WithChangesNotSavedReason(std::move(text));
    }
    // A failure that comes as an exception of its own (no memory left, a
    // system error, any other) says its reason and what to do, as SQLite's do.
    std::string text = head + "\n" + ExceptionReport(error);
    return verb == "opening" ? text : WithChangesNotSavedReason(std::move(text));
}

namespace {

std::mutex& ToldGuard() {
    static std::mutex m;
    return m;
}

std::vector<std::string>& Told() {
    static std::vector<std::string> told;
    return told;
}

}  // namespace

void NoteDatabaseCauseTold(std::string cause) {
    std::lock_guard lock(ToldGuard());
    if (!cause.empty()) Told().push_back(std::move(cause));
}

bool DatabaseCauseTold(std::string_view report) {
    std::lock_guard lock(ToldGuard());
    for (const std::string& cause : Told())
        if (report.find(cause) != std::string_view::npos) return true;
    return false;
}

void ForgetDatabaseCausesTold() {
    std::lock_guard lock(ToldGuard());
    Told().clear();
}

void TellFoundFailureOnce(std::string& lastSaid, const std::string& text, const std::string& cause,
                          std::string_view traceName) {
    if (!cause.empty() && DatabaseCauseTold(cause)) {
        Trace(std::string(traceName) + ": " + cause + "\n");
        return;
    }
    if (text.empty()) {
        lastSaid.clear();
        return;
    }
    if (text == lastSaid) return;
    lastSaid = text;
    ShowMessage(text, MessageIcon::Warning);
}

std::string HoldDatabaseFailure(std::string_view verb, const SqliteDatabase* database,
                                const std::function<void()>& work) {
    MessageCapture held;
    std::string raised;
    try {
        work();
    } catch (const std::exception& e) {
        raised = RecordsetErrorText(verb, database, e);
    } catch (...) {
        raised = RecordsetErrorText(verb, database, std::runtime_error("unknown"));
    }
    // The first report is the cause; what failed after it followed from it.
    if (!held.Messages().empty()) return held.Messages().front().text;
    return raised;
}

std::string UpdateFailure(const SqliteDatabase* database, const std::function<bool()>& work, const char* notTaken) {
    bool done = false;
    std::string failed = HoldDatabaseFailure("updating", database, [&] { done = work(); });
    if (failed.empty() && !done) failed = notTaken;
    return failed;
}

void ReportRecordsetError(std::string_view verb, std::string_view traceName, const SqliteDatabase* database,
                          const std::exception& error, bool box) {
    if (box) {
        ShowMessage(RecordsetErrorText(verb, database, error), MessageIcon::Error, ButtonsOk);
    } else {
        Trace(traceName);
    }
}

}  // namespace pelmora

using pelmora::ReportRecordsetError;

namespace {

// Runs one write or open, turning what it raises into the report and FALSE.
template <typename F>
int Reported(CRSNewRecSet& rs, std::string_view verb, std::string_view traceName, int box, F&& work) {
    try {
        work();
        return 1;
    } catch (const std::exception& e) {
        ReportRecordsetError(verb, traceName, rs.Database(), e, box != 0);
    } catch (...) {
        ReportRecordsetError(verb, traceName, rs.Database(), std::runtime_error("unknown"), box != 0);
    }
    return 0;
}

template <typename F>
int Traced(std::string_view traceName, F&& work) {
    try {
        return work();
    } catch (...) {
        pelmora::Trace(traceName);
        return 0;
    }
}

}  // namespace

CRSNewRecSet::CRSNewRecSet(pelmora::SqliteDatabase* database) : pelmora::SqlRecordset(database) {}

CRSNewRecSet::~CRSNewRecSet() = default;

int CRSNewRecSet::Apri(int box) {
    return Reported(*this, "opening", "Apri", box, [&] { Open(m_strSelect); });
}

int CRSNewRecSet::AggiornaRs(int box) {
    return Reported(*this, "updating", "AggiornaRs", box, [&] { Update(); });
}

int CRSNewRecSet::CancellaRs(int box) {
    return Reported(*this, "deleting", "CancellaRs", box, [&] {
        Delete();
        if (!IsEOF()) MoveNext();
    });
}

int CRSNewRecSet::VaiInizio() {
    return Traced("VaiInizio", [&] {
        if (IsBOF()) return 0;
        MoveFirst();
        return 1;
    });
}

int CRSNewRecSet::VaiAvanti() {
    return Traced("VaiAvanti", [&] {
        if (IsEOF()) return 0;
        MoveNext();
        return 1;
    });
}

int CRSNewRecSet::VaiIndietro() {
    return Traced("VaiIndietro", [&] {
        if (IsBOF()) return 0;
        MovePrev();
        return 1;
    });
}

int CRSNewRecSet::VaiFine() {
    return Traced("VaiFine", [&] {
        if (IsEOF()) return 0;
        MoveLast();
        return 1;
    });
}

long CRSNewRecSet::ContaRecord() {
    try {
        long count = 0;
        if (IsBOF() && IsEOF()) return 0;
        MoveFirst();
        while (!IsEOF()) {
            ++count;
            MoveNext();
        }
        return count;
    } catch (...) {
        pelmora::Trace("ContaRecord");
        return 0;
    }
}

short CRSNewRecSet::MuoviAvantiRecSet(short n) {
    try {
        MoveFirst();
        for (short i = 1; i < n; ++i) {
            if (IsEOF()) return 0;
            MoveNext();
        }
        return n < 2 ? short{1} : n;
    } catch (...) {
        pelmora::Trace("MuoviAvantiRecSet");
        return 0;
    }
}

int CRSNewRecSet::IsEmpty() const { return IsBOF() && IsEOF() ? 1 : 0; }

int CRSNewRecSet::CloseIfOpen() {
    if (!IsOpen()) return 0;
    Close();
    return 1;
}

// ---------------------------------------------------------------- CRSetColumn

CRSetColumn::CRSetColumn(pelmora::SqliteDatabase* database) : pelmora::SqlRecordset(database) {}

int CRSetColumn::Open(int /*openType*/, const char* /*sql*/, unsigned /*options*/) {
    if (!Database() || !Database()->IsConnectionOpen()) return 0;
    // One row per column of every table that matches, in the catalogue's
    // shape; the ODBC type codes follow the declared type's affinity.
    static const char* kCatalogue =
        "SELECT 'main' AS table_qualifier, '' AS table_owner, m.name AS table_name, p.name AS column_name, "
        "CASE WHEN upper(p.type) LIKE '%INT%' OR upper(p.type) = 'LONG' THEN 4 "
        "     WHEN upper(p.type) LIKE 'SINGLE%' OR upper(p.type) LIKE 'REAL%' THEN 7 "
        "     WHEN upper(p.type) LIKE 'DOUB%' OR upper(p.type) LIKE 'FLOA%' THEN 8 "
        "     WHEN upper(p.type) LIKE 'DATE%' THEN 93 "
        "     WHEN upper(p.type) LIKE 'BOOL%' OR upper(p.type) = 'BIT' THEN -7 "
        "     WHEN upper(p.type) LIKE '%BLOB%' THEN -4 ELSE 12 END AS data_type, "
        "p.type AS type_name, "
        "CASE WHEN instr(p.type, '(') > 0 THEN CAST(substr(p.type, instr(p.type, '(') + 1) AS INTEGER) "
        "     WHEN upper(p.type) LIKE '%INT%' OR upper(p.type) = 'LONG' THEN 10 "
        "     WHEN upper(p.type) LIKE 'SINGLE%' OR upper(p.type) LIKE 'REAL%' THEN 7 ELSE 255 END AS precision, "
        "0 AS length, 0 AS scale, 10 AS radix, CASE WHEN p.\"notnull\" THEN 0 ELSE 1 END AS nullable "
        "FROM sqlite_master AS m JOIN pragma_table_info(m.name) AS p "
        "WHERE m.type = 'table' AND (?1 = '' OR m.name = ?1 COLLATE NOCASE) "
        "AND (?2 = '' OR ?2 = 'main' COLLATE NOCASE) AND ?3 = '' ORDER BY m.name, p.cid";
    try {
        // The qualifier and owner filters are the catalogue's too: every table
        // here lies in the catalogue "main" and has no owner.
        OpenStatement(kCatalogue, {m_strTableNameParam, m_strQualifierParam, m_strOwnerParam}, std::string(), false);
    } catch (...) {
        Close();
        throw;
    }
    return 1;
}

void CRSetColumn::DoFieldExchange(pelmora::FieldExchange& fx) {
    fx.Text("table_qualifier", m_strTableQualifier);
    fx.Text("table_owner", m_strTableOwner);
    fx.Text("table_name", m_strTableName);
    fx.Text("column_name", m_strColumnName);
    fx.Long("data_type", m_nDataType);
    fx.Text("type_name", m_strTypeName);
    fx.Long("precision", m_nPrecision);
    fx.Long("length", m_nLength);
    fx.Long("scale", m_nScale);
    fx.Long("radix", m_nRadix);
    fx.Long("nullable", m_nNullable);
}
