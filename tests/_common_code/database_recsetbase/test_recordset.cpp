#include <sqlite3.h>

#include <ctime>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "_common_code/database_recsetbase/rsnewrecset.h"
#include "platform/atomic_file.h"
#include "platform/notifier.h"
#include "platform/profile.h"
#include "platform/program_folder.h"
#include "platform/settings_writes.h"

namespace {

namespace fs = std::filesystem;

// Builds a database file with the SQLite library itself, not with the layer under test.
void MakeDatabase(const fs::path& file, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    ASSERT_EQ(rc, SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

std::string QueryText(const fs::path& file, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            if (!out.empty()) out += "|";
            const unsigned char* t = sqlite3_column_text(stmt, 0);
            out += t ? reinterpret_cast<const char*>(t) : "NULL";
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

// A small table class the way the configuration recordsets are written.
class CRSTestNames : public CRSNewRecSet {
public:
    explicit CRSTestNames(pelmora::SqliteDatabase* db) : CRSNewRecSet(db) {
        m_strSelect = "select CODE, NAME, WHEN_ from [NAMES]";
    }
    std::int32_t m_code = 0;
    std::string m_name;
    std::int64_t m_when = 0;
    void DoFieldExchange(pelmora::FieldExchange& fx) override {
        fx.Long("[CODE]", m_code);
        fx.Text("[NAME]", m_name);
        fx.Date("[WHEN_]", m_when);
    }
};

class RecordsetTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("pelmora_rs_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        file_ = dir_ / "Sample.db";
        MakeDatabase(file_,
                     "CREATE TABLE NAMES (ID INTEGER PRIMARY KEY, CODE INTEGER, NAME TEXT COLLATE NOCASE, WHEN_ TEXT);"
                     "CREATE TABLE EMPTY_T (CODE INTEGER);");
    }
    void TearDown() override {
        db_.CloseConnection();
        fs::remove_all(dir_);
    }
    void Fill() {
        MakeDatabase(file_, "INSERT INTO NAMES (CODE, NAME) VALUES (10, 'Alpha'), (20, 'O''Brien'), (30, 'Gamma');");
    }
    // Renames the first row through `rs` on the open database, which must
    // refuse it; the one message it tells `box`.
    static std::string RefusedRename(CRSTestNames& rs, const pelmora::MessageCapture& box) {
        EXPECT_EQ(rs.Apri(1), 1);
        rs.Edit();
        rs.m_name = "changed";
        EXPECT_EQ(rs.AggiornaRs(1), 0);
        EXPECT_EQ(box.Messages().size(), 1u);
        return box.Messages().empty() ? std::string() : box.Messages()[0].text;
    }
    fs::path dir_;
    fs::path file_;
    pelmora::SqliteDatabase db_;
};

TEST_F(RecordsetTest, EmptySetIsBeforeFirstAndPastLastAndRefusesEveryMove) {
    db_.OpenFile(file_, false);
    CRSTestNames rs(&db_);
    ASSERT_EQ(rs.Apri(1), 1);
    EXPECT_EQ(rs.IsEmpty(), 1);
    EXPECT_EQ(rs.VaiInizio(), 0);
    EXPECT_EQ(rs.VaiAvanti(), 0);
    EXPECT_EQ(rs.VaiIndietro(), 0);
    EXPECT_EQ(rs.VaiFine(), 0);
    EXPECT_EQ(rs.ContaRecord(), 0);
    EXPECT_EQ(rs.MuoviAvantiRecSet(1), 0);
    EXPECT_EQ(rs.CloseIfOpen(), 1);
    EXPECT_EQ(rs.CloseIfOpen(), 0);
}

TEST_F(RecordsetTest, MovesWalkRowsWithBeginAndEndStates) {
    Fill();
    db_.OpenFile(file_, false);
    CRSTestNames rs(&db_);
    ASSERT_EQ(rs.Apri(1), 1);
    EXPECT_EQ(rs.m_code, 10);  // a fresh open stands on the first row
    EXPECT_EQ(rs.VaiAvanti(), 1);
    EXPECT_EQ(rs.m_name, "O'Brien");
    EXPECT_EQ(rs.VaiAvanti(), 1);
    EXPECT_EQ(rs.m_code, 30);
    EXPECT_EQ(rs.VaiAvanti(), 1);  // from the last row past it
    EXPECT_TRUE(rs.IsEOF());
    EXPECT_EQ(rs.IsEmpty(), 0);  // past the end, but not empty
    EXPECT_EQ(rs.VaiAvanti(), 0);
    EXPECT_EQ(rs.VaiIndietro(), 1);
    EXPECT_EQ(rs.m_code, 30);
    EXPECT_EQ(rs.VaiInizio(), 1);
    EXPECT_EQ(rs.VaiIndietro(), 1);  // before the first row
    EXPECT_TRUE(rs.IsBOF());
    EXPECT_EQ(rs.VaiInizio(), 0);  // refused before the first row
    EXPECT_EQ(rs.VaiIndietro(), 0);
    EXPECT_EQ(rs.VaiFine(), 1);
    EXPECT_EQ(rs.m_code, 30);
    EXPECT_EQ(rs.ContaRecord(), 3);
}

TEST_F(RecordsetTest, MoveToNthRow) {
    Fill();
    db_.OpenFile(file_, false);
    CRSTestNames rs(&db_);
    ASSERT_EQ(rs.Apri(1), 1);
    struct Case {
        short n;
        short result;
        bool eof;
    };
    for (const Case& c : {Case{0, 1, false}, Case{1, 1, false}, Case{3, 3, false}, Case{4, 4, true}, Case{5, 0, true}}) {
        EXPECT_EQ(rs.MuoviAvantiRecSet(c.n), c.result) << c.n;
        EXPECT_EQ(rs.IsEOF(), c.eof) << c.n;
    }
}

TEST_F(RecordsetTest, FilterBindsValuesAndSortOrders) {
    Fill();
    db_.OpenFile(file_, false);
    CRSTestNames rs(&db_);
    rs.m_strFilter = "NAME = ?";
    rs.m_filterParams = {std::string("o'brien")};
    ASSERT_EQ(rs.Apri(1), 1);
    EXPECT_EQ(rs.ContaRecord(), 1);
    rs.VaiInizio();
    EXPECT_EQ(rs.m_code, 20);

    rs.CloseIfOpen();
    rs.m_strFilter = "CODE >= ?";
    rs.m_filterParams = {20LL};
    rs.m_strSort = "CODE DESC";
    ASSERT_EQ(rs.Apri(1), 1);
    EXPECT_EQ(rs.m_code, 30);
    rs.VaiAvanti();
    EXPECT_EQ(rs.m_code, 20);
    EXPECT_EQ(rs.VaiAvanti(), 1);
    EXPECT_TRUE(rs.IsEOF());
}

TEST_F(RecordsetTest, AddUpdateDeleteWriteTheTable) {
    Fill();
    db_.OpenFile(file_, false);
    CRSTestNames rs(&db_);
    ASSERT_EQ(rs.Apri(1), 1);
    rs.AddNew();
    rs.m_code = 40;
    rs.m_name = "Caf\xE9";  // Windows-1252 in memory
    rs.m_when = 0;
    ASSERT_EQ(rs.AggiornaRs(1), 1);
    EXPECT_EQ(QueryText(file_, "SELECT NAME || ':' || ifnull(WHEN_, 'NULL') FROM NAMES WHERE CODE = 40"),
              "Caf\xC3\xA9:NULL");  // UTF-8 in the table, zero time as no value

    // Edit the second row in place.
    rs.VaiInizio();
    rs.VaiAvanti();
    rs.Edit();
    rs.m_name = "Brien";
    std::tm tm{};
    tm.tm_year = 2023 - 1900;
    tm.tm_mon = 4;
    tm.tm_mday = 6;
    tm.tm_hour = 14;
    tm.tm_min = 5;
    tm.tm_sec = 9;
    tm.tm_isdst = -1;
    rs.m_when = std::mktime(&tm);
    ASSERT_EQ(rs.AggiornaRs(1), 1);
    EXPECT_EQ(QueryText(file_, "SELECT NAME || ' ' || WHEN_ FROM NAMES WHERE CODE = 20"), "Brien 2023-05-06 14:05:09");

    // Delete the current row: the recordset moves to the next one.
    ASSERT_EQ(rs.CancellaRs(1), 1);
    EXPECT_EQ(rs.m_code, 30);
    EXPECT_EQ(QueryText(file_, "SELECT group_concat(CODE) FROM NAMES"), "10,30,40");
    EXPECT_EQ(rs.ContaRecord(), 2);  // the deleted row is skipped by the walk

    // A reopen reads the date back as the same calendar time.
    rs.CloseIfOpen();
    rs.m_strFilter = "CODE = ?";
    rs.m_filterParams = {40LL};
    ASSERT_EQ(rs.Apri(1), 1);
    EXPECT_EQ(rs.m_name, "Caf\xE9");
}

TEST_F(RecordsetTest, DateReadsBackAsTheStoredLocalTime) {
    MakeDatabase(file_, "INSERT INTO NAMES (CODE, NAME, WHEN_) VALUES (1, 'x', '2021-12-31 23:59:58');");
    db_.OpenFile(file_, false);
    CRSTestNames rs(&db_);
    ASSERT_EQ(rs.Apri(1), 1);
    std::time_t t = static_cast<std::time_t>(rs.m_when);
    std::tm local{};
    localtime_r(&t, &local);
    EXPECT_EQ(local.tm_year, 121);
    EXPECT_EQ(local.tm_mon, 11);
    EXPECT_EQ(local.tm_mday, 31);
    EXPECT_EQ(local.tm_hour, 23);
    EXPECT_EQ(local.tm_sec, 58);
}

TEST_F(RecordsetTest, OpenFailureShowsTheReportOrOnlyTraces) {
    db_.OpenFile(file_, false);
    CRSTestNames rs(&db_);
    rs.m_strSelect = "select CODE from [MISSING_TABLE]";
    {
        pelmora::MessageCapture box;
        pelmora::TraceCapture trace;
        EXPECT_EQ(rs.Apri(1), 0);
        ASSERT_EQ(box.Messages().size(), 1u);
        const std::string name = (dir_ / "Sample").generic_string();
        EXPECT_EQ(box.Messages()[0].text, "ERROR opening recordset in QEL Database '" + name +
                                              ".db'.\nReturn code: 1\nno such table: MISSING_TABLE\nSQL logic error"
                                              "\n\nWhat to do: the database is damaged or incomplete. Restore it from "
                                              "a backup, or move it out of its folder so that the program makes a new "
                                              "empty one at the next start.");
        EXPECT_FALSE(rs.IsOpen());
    }
    {
        pelmora::MessageCapture box;
        pelmora::TraceCapture trace;
        EXPECT_EQ(rs.Apri(0), 0);
        EXPECT_TRUE(box.Messages().empty());
        ASSERT_EQ(trace.Lines().size(), 1u);
        EXPECT_EQ(trace.Lines()[0], "Apri");
    }
}

TEST_F(RecordsetTest, WriteOnReadOnlyDatabaseReportsUpdating) {
    Fill();
    db_.OpenFile(file_, true);
    CRSTestNames rs(&db_);
    pelmora::MessageCapture box;
    const std::string told = RefusedRename(rs, box);
    EXPECT_EQ(told.rfind("ERROR updating recordset in QEL Database '", 0), 0u);
    EXPECT_NE(told.find("\nReturn code: 8\n"), std::string::npos);
    EXPECT_NE(told.find("\n\nWhat to do: make sure you may write the database file and its folder"), std::string::npos)
        << told;
    pelmora::TraceCapture trace;
    EXPECT_EQ(rs.CancellaRs(0), 0);
    ASSERT_EQ(trace.Lines().size(), 1u);
    EXPECT_EQ(trace.Lines()[0], "CancellaRs");
    EXPECT_EQ(QueryText(file_, "SELECT count(*) FROM NAMES"), "3");
}

// A failed read loses no change: only a failed write repeats why changes
// cannot be saved. SQLite's text for the code is not repeated after the
// database's own when both say the same.
TEST_F(RecordsetTest, ReportOfAFailedReadAndOfAFailedWrite) {
    db_.OpenFile(file_, false);
    pelmora::SetChangesNotSavedReason("the test database is read-only");
    const pelmora::SqlError refused(8, "attempt to write a readonly database", "attempt to write a readonly database");
    const struct {
        const char* verb;
        bool repeatsWhy;
    } cases[] = {{"opening", false}, {"updating", true}, {"deleting", true}};
    for (const auto& c : cases) {
        const std::string text = pelmora::RecordsetErrorText(c.verb, &db_, refused);
        EXPECT_EQ(text.find("Changes cannot be saved: the test database is read-only.") != std::string::npos,
                  c.repeatsWhy)
            << text;
        const std::size_t first = text.find("attempt to write a readonly database");
        ASSERT_NE(first, std::string::npos) << text;
        EXPECT_EQ(text.find("attempt to write a readonly database", first + 1), std::string::npos) << text;
    }
    pelmora::SetChangesNotSavedReason({});
}

// A failure that comes as an exception of its own, not as SQLite's error (no
// memory left, a system error, any other), inside a removal: the report gives
// its reason and what to do, as SQLite's failures do, and a write repeats why
// changes cannot be saved.
TEST_F(RecordsetTest, AFailureThatComesAsAnExceptionSaysItsReasonAndWhatToDo) {
    db_.OpenFile(file_, false);
    const std::string head = "ERROR deleting recordset in QEL Database '" + (dir_ / "Sample").generic_string() + ".db'.\n";
    const struct {
        const char* name;
        std::function<void()> thrower;
        std::string told;
    } cases[] = {
        {"no memory left", [] { throw std::bad_alloc(); },
         "Reason: there was not enough memory for it.\n\nWhat to do: close other programs to free some memory, then "
         "try again."},
        {"a system error", [] { throw std::system_error(std::make_error_code(std::errc::no_space_on_device), "write"); },
         "Reason: there is no space left on the disk.\n\nWhat to do: free some space on that disk, then try again."},
        {"any other", [] { throw std::runtime_error("the rows\nwere busy"); },
         "Reason: the rows were busy.\n\nWhat to do: try again; when the error comes back, send this message to "
         "support."},
        {"any other that ends its sentence", [] { throw std::runtime_error("locking protocol!"); },
         "Reason: locking protocol!\n\nWhat to do: try again"},
        {"any other that ends with a full stop", [] { throw std::runtime_error("the rows were busy."); },
         "Reason: the rows were busy.\n\nWhat to do: try again"},
    };
    pelmora::SetChangesNotSavedReason("the test database is read-only");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pelmora::MessageCapture box;
        const std::string told = pelmora::HoldDatabaseFailure("deleting", &db_, c.thrower);
        EXPECT_TRUE(box.Messages().empty());
        EXPECT_EQ(told.rfind(head + c.told, 0), 0u) << told;
        EXPECT_NE(told.find("Changes cannot be saved: the test database is read-only."), std::string::npos) << told;
    }
    pelmora::SetChangesNotSavedReason({});
}

// A full disk that the database's report told, from an exception of its own,
// is the cause of a settings file's failure on that disk too: the settings
// write after it is not told again, and the end of the program names the file
// whose changes it loses.
TEST_F(RecordsetTest, AFullDiskAnExceptionToldIsNotToldAgainForASettingsFile) {
    db_.OpenFile(file_, false);
    pelmora::ForgetSettingsCausesTold();
    pelmora::AtomicFile::SetFailureHook([this](const fs::path& target) { return target.parent_path() == dir_; });
    pelmora::MessageCapture box;
    const std::string told = pelmora::HoldDatabaseFailure("deleting", &db_, [] {
        throw std::filesystem::filesystem_error("write", std::make_error_code(std::errc::no_space_on_device));
    });
    EXPECT_NE(told.find("Reason: there is no space left on the disk."), std::string::npos) << told;
    const fs::path settings = dir_ / "DragPelmoraMain.ini";
    EXPECT_FALSE(pelmora::profile::WriteString(settings, "Document", "GraphType", "1"));
    EXPECT_TRUE(box.Messages().empty());
    {
        const pelmora::SettingsSaveAction end(pelmora::SettingsSaveAction::kProgramEnd);
    }
    pelmora::AtomicFile::SetFailureHook({});
    ASSERT_EQ(box.Messages().size(), 1u);
    EXPECT_EQ(box.Messages()[0].text.rfind("The settings file '" + settings.string() +
                                               "' cannot be saved: there is no space left on the disk.", 0),
              0u)
        << box.Messages()[0].text;
}

// A report of a write whose action is over (the test unloaded, the dialog
// applied): the advice keeps each cause's remedy and puts the caller's way on
// in place of "try again"; a cause that needs a new start keeps it first.
TEST_F(RecordsetTest, AdviceOfAnActionThatIsOverNeverSaysTryAgain) {
    db_.OpenFile(file_, false);
    const struct {
        int code;
        const char* text;
        std::string advice;
    } cases[] = {
        {13, "database or disk is full", "What to do: free some space on the disk, then unload it."},
        {5, "database is locked", "What to do: close the other program that uses the database, then unload it."},
        {8, "attempt to write a readonly database",
         "What to do: make sure you may write the database file and its folder, then start the program again, "
         "load it and unload it."},
        {10, "disk I/O error",
         "What to do: unload it; when the error comes back, send this message to support."},
        {11, "database disk image is malformed",
         "What to do: the database is damaged or incomplete. Restore it from a backup, or move it out of its folder "
         "so that the program makes a new empty one at the next start."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string report = pelmora::RecordsetErrorText("updating", &db_, pelmora::SqlError(c.code, c.text, ""));
        const std::string over = pelmora::WithNextStepInPlaceOfRetry(report, "unload it", "load it and unload it");
        EXPECT_EQ(over.substr(0, over.find("What to do: ")), report.substr(0, report.find("What to do: ")));
        EXPECT_EQ(over.substr(over.find("What to do: ")), c.advice);
        EXPECT_EQ(over.find("try again"), std::string::npos) << over;
    }
}

// A database that lies in a folder named with the very words of the advice,
// and a reason why changes cannot be saved that names that folder: the
// caller's step (the way on after an action that is over, or a Save in place
// of a new start) goes into the advice alone, and the folder keeps its name
// wherever the report names it.
TEST_F(RecordsetTest, AFolderNamedWithTheWordsOfTheAdviceKeepsThemWhenACallerChangesTheAdvice) {
    const std::string mayWrite = "What to do: make sure you may write the database file and its folder, then ";
    const struct {
        int code;
        const char* text;
        std::string over;     // after WithNextStepInPlaceOfRetry
        std::string retried;  // after WithRetryInPlaceOfRestart
    } causes[] = {
        {13, "database or disk is full", "What to do: free some space on the disk, then unload it.",
         "What to do: free some space on the disk, then try again."},
        {10, "disk I/O error", "What to do: unload it; when the error comes back, send this message to support.",
         "What to do: try again; when the error comes back, send this message to support."},
        {8, "attempt to write a readonly database", mayWrite + "start the program again, load it and unload it.",
         mayWrite + "press Save again."},
    };
    for (const char* name : {"a, then try again.", "What to do: try again; b", "c, then start the program again.",
                             "d\n\nWhat to do: try again; e, then try again."}) {
        SCOPED_TRACE(name);
        const fs::path folder = dir_ / name;
        fs::create_directories(folder);
        fs::copy_file(file_, folder / "Sample.db", fs::copy_options::overwrite_existing);
        pelmora::SqliteDatabase db;
        db.OpenFile(folder / "Sample.db", false);
        const std::string reason = "the database folder '" + folder.string() + "' is read-only";
        pelmora::SetChangesNotSavedReason(reason);
        for (const auto& c : causes) {
            SCOPED_TRACE(c.text);
            const std::string report = pelmora::RecordsetErrorText("updating", &db, pelmora::SqlError(c.code, c.text, ""));
            const auto told = [&](const std::string& advice) {
                return "ERROR updating recordset in QEL Database '" + (folder / "Sample").string() +
                       ".db'.\nReturn code: " + std::to_string(c.code) + "\n" + c.text + "\n\n" + advice +
                       "\n\nChanges cannot be saved: " + reason + ".";
            };
            EXPECT_EQ(pelmora::WithNextStepInPlaceOfRetry(report, "unload it", "load it and unload it"), told(c.over));
            EXPECT_EQ(pelmora::WithRetryInPlaceOfRestart(report, "press Save again."), told(c.retried));
        }
        // The file gone while the program runs: its report names it before the advice.
        fs::remove(folder / "Sample.db");
        const std::string gone =
            pelmora::RecordsetErrorText("updating", &db, pelmora::SqlError(8, "attempt to write a readonly database", ""));
        const std::string named = "ERROR updating recordset in QEL Database '" + (folder / "Sample").string() +
                                  ".db'.\nThe database file '" + (folder / "Sample.db").string() + "' is gone: ";
        const std::string saved = pelmora::WithRetryInPlaceOfRestart(gone, "press Save again.");
        EXPECT_EQ(saved.rfind(named, 0), 0u) << saved;
        EXPECT_NE(saved.find("or from your backup), then press Save again. Or start DragPelmora again"),
                  std::string::npos)
            << saved;
        EXPECT_TRUE(saved.ends_with("\n\nChanges cannot be saved: " + reason + ".")) << saved;
        db.CloseConnection();
    }
    pelmora::SetChangesNotSavedReason({});
}

// A report whose cause is a missing column of a write ("table T has no column
// named C") says the database is damaged or incomplete, as a missing column of
// a read does, never to send it to support.
TEST_F(RecordsetTest, AColumnAWriteNamesAndTheTableLacksIsToldAsADamagedDatabase) {
    db_.OpenFile(file_, false);
    db_.ExecuteSQL("ALTER TABLE NAMES RENAME COLUMN WHEN_ TO WHEN_RENAMED");
    try {
        db_.ExecuteSQL("INSERT INTO NAMES (CODE, WHEN_) VALUES (40, '')");
        FAIL() << "the insert went through";
    } catch (const pelmora::SqlError& e) {
        const std::string told = pelmora::RecordsetErrorText("updating", &db_, e);
        EXPECT_NE(told.find("has no column named WHEN_"), std::string::npos) << told;
        EXPECT_NE(told.find("What to do: the database is damaged or incomplete."), std::string::npos) << told;
        EXPECT_EQ(told.find("support"), std::string::npos) << told;
    }
}

// Another program holds the write lock: one command waits for it once, and
// each statement after that fails at once instead of waiting again; a box of
// the command does not end the command; the next command waits again. The
// timeout is 0 here: the waits are counted, not timed.
TEST_F(RecordsetTest, ACommandWaitsOnceForAWriteLockAnotherProgramHolds) {
    Fill();
    db_.OpenFile(file_, false);
    pelmora::SqliteDatabase other;
    other.OpenFile(file_, false);
    auto held = std::make_unique<pelmora::WriteTransaction>(other);
    other.ExecuteSQL("UPDATE NAMES SET NAME = 'held' WHERE CODE = 10");
    const int timeout = pelmora::BusyTimeout();
    pelmora::SetBusyTimeout(0);
    pelmora::EndDatabaseCommand();
    const int before = pelmora::BusyWaitsRunOut();
    const auto write = [&](long long code) {
        try {
            db_.ExecuteSQL("UPDATE NAMES SET NAME = 'mine' WHERE CODE = ?", {code});
            return SQLITE_OK;
        } catch (const pelmora::SqlError& e) {
            return e.Code();
        }
    };
    for (long long code : {10, 20, 30}) EXPECT_EQ(write(code), SQLITE_BUSY) << code;
    EXPECT_EQ(pelmora::BusyWaitsRunOut() - before, 1);
    // The windows wait for the user while the command's box is up: the
    // command goes on.
    pelmora::SetMessageHandler([](const pelmora::Message&) {
        pelmora::EndDatabaseCommand();
        return static_cast<int>(pelmora::ResultOk);
    });
    pelmora::ShowMessage("the command's box");
    pelmora::SetMessageHandler({});
    EXPECT_EQ(write(20), SQLITE_BUSY);
    EXPECT_EQ(pelmora::BusyWaitsRunOut() - before, 1);
    pelmora::EndDatabaseCommand();
    EXPECT_EQ(write(20), SQLITE_BUSY);
    EXPECT_EQ(pelmora::BusyWaitsRunOut() - before, 2);
    // Once the other program lets go, the next command writes.
    held.reset();
    pelmora::EndDatabaseCommand();
    EXPECT_EQ(write(20), SQLITE_OK);
    EXPECT_EQ(QueryText(file_, "SELECT NAME FROM NAMES WHERE CODE = 20"), "mine");
    pelmora::SetBusyTimeout(timeout);
}

// A folder made in the place of the database file while the program holds
// it: a refused write says so and what to do, never that the database is
// read-only or that the user may not write it.
TEST_F(RecordsetTest, AFolderInThePlaceOfTheDatabaseFileIsToldAsSuch) {
    Fill();
    db_.OpenFile(file_, false);
    fs::rename(file_, dir_ / "aside.db");
    fs::create_directory(file_);
    CRSTestNames rs(&db_);
    pelmora::MessageCapture box;
    const std::string told = RefusedRename(rs, box);
    EXPECT_NE(told.find("The database file '" + file_.string() + "' cannot be written: a folder now has its name."),
              std::string::npos)
        << told;
    EXPECT_NE(told.find("What to do: move or rename that folder and put the test database back in its place"),
              std::string::npos)
        << told;
    EXPECT_EQ(told.find("readonly"), std::string::npos) << told;
    EXPECT_EQ(told.find("make sure you may write"), std::string::npos) << told;
    EXPECT_EQ(QueryText(dir_ / "aside.db", "SELECT NAME FROM NAMES WHERE CODE = 10"), "Alpha");
}

TEST_F(RecordsetTest, OpenRecordsetHoldsNoLock) {
    Fill();
    db_.OpenFile(file_, false);
    CRSTestNames rs(&db_);
    ASSERT_EQ(rs.Apri(1), 1);
    pelmora::SqliteDatabase other;
    other.OpenFile(file_, false);
    pelmora::WriteTransaction tx(other);  // would wait and fail if a read were still pending
    other.ExecuteSQL("DELETE FROM NAMES");
    tx.Commit();
    EXPECT_EQ(rs.ContaRecord(), 3);  // the rows read at open stay
    // Writing a row the other program deleted changes nothing and says so.
    rs.VaiInizio();
    rs.Edit();
    rs.m_name = "late";
    EXPECT_FALSE(rs.Update());
}

// A statement is compiled once and kept for its next use: it keeps nothing
// of an earlier use but its text.
TEST_F(RecordsetTest, AStatementLeftPartWayHoldsNoLockForItsNextUse) {
    Fill();
    db_.OpenFile(file_, false);
    const auto stopAtFirstRow = [&] {
        try {
            db_.QueryEach("SELECT NAME FROM NAMES ORDER BY CODE", {},
                          [](pelmora::SqlRow&) { throw std::runtime_error("stop"); });
        } catch (const std::runtime_error&) {
        }
    };
    stopAtFirstRow();
    pelmora::SqliteDatabase other;
    other.OpenFile(file_, false);
    const int timeout = pelmora::BusyTimeout();
    pelmora::SetBusyTimeout(0);
    pelmora::EndDatabaseCommand();
    // A read still pending would keep the other program's commit waiting.
    EXPECT_NO_THROW({
        pelmora::WriteTransaction tx(other);
        other.ExecuteSQL("UPDATE NAMES SET NAME = 'Delta' WHERE CODE = 10");
        tx.Commit();
    });
    pelmora::SetBusyTimeout(timeout);
    pelmora::EndDatabaseCommand();
    std::vector<std::string> names;
    db_.QueryEach("SELECT NAME FROM NAMES ORDER BY CODE", {},
                  [&](pelmora::SqlRow& row) { names.push_back(std::get<std::string>(row[0])); });
    EXPECT_EQ(names, (std::vector<std::string>{"Delta", "O'Brien", "Gamma"}));
}

TEST_F(RecordsetTest, AStatementRunAgainTakesOnlyTheValuesGivenItAndMayRunWithinItself) {
    Fill();
    db_.OpenFile(file_, false);
    const auto text = [](const pelmora::SqlValue& v) {
        if (const auto* n = std::get_if<long long>(&v)) return std::to_string(*n);
        if (const auto* t = std::get_if<std::string>(&v)) return *t;
        return std::string(std::holds_alternative<std::monostate>(v) ? "NULL" : "?");
    };
    const auto row = [&](const std::vector<pelmora::SqlValue>& params) {
        const std::vector<pelmora::SqlRow> rows = db_.Query("SELECT ?1, ?2", params);
        return rows.size() == 1 ? text(rows[0][0]) + "|" + text(rows[0][1]) : std::string("no row");
    };
    EXPECT_EQ(row({1LL, 2LL}), "1|2");
    EXPECT_EQ(row({5LL}), "5|NULL");
    EXPECT_EQ(row({}), "NULL|NULL");

    // The same statement asked for again while it runs: each gives its own rows.
    const char* sql = "SELECT NAME FROM NAMES WHERE CODE >= ? ORDER BY CODE";
    std::vector<std::string> outer;
    std::vector<std::string> inner;
    db_.QueryEach(sql, {10LL}, [&](pelmora::SqlRow& r) {
        outer.push_back(text(r[0]));
        for (const pelmora::SqlRow& i : db_.Query(sql, {30LL})) inner.push_back(text(i[0]));
    });
    EXPECT_EQ(outer, (std::vector<std::string>{"Alpha", "O'Brien", "Gamma"}));
    EXPECT_EQ(inner, (std::vector<std::string>{"Gamma", "Gamma", "Gamma"}));
    EXPECT_EQ(text(db_.Query(sql, {20LL}).at(0)[0]), "O'Brien");
}

TEST_F(RecordsetTest, AStatementKeptFollowsTheTablesChangesAndTheFileOpenedNext) {
    Fill();
    db_.OpenFile(file_, false);
    const char* sql = "SELECT * FROM EMPTY_T";
    std::vector<std::string> columns;
    db_.Query(sql, {}, &columns);
    EXPECT_EQ(columns, (std::vector<std::string>{"CODE"}));
    // Another program changes the table.
    MakeDatabase(file_, "ALTER TABLE EMPTY_T ADD COLUMN MORE INTEGER; INSERT INTO EMPTY_T VALUES (7, 8);");
    const std::vector<pelmora::SqlRow> rows = db_.Query(sql, {}, &columns);
    EXPECT_EQ(columns, (std::vector<std::string>{"CODE", "MORE"}));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(std::get<long long>(rows[0][1]), 8);

    const fs::path second = dir_ / "Second.db";
    MakeDatabase(second, "CREATE TABLE EMPTY_T (OTHER TEXT); INSERT INTO EMPTY_T VALUES ('second');");
    db_.OpenFile(second, false);
    const std::vector<pelmora::SqlRow> again = db_.Query(sql, {}, &columns);
    EXPECT_EQ(columns, (std::vector<std::string>{"OTHER"}));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(std::get<std::string>(again[0][0]), "second");
}

TEST_F(RecordsetTest, ColumnCatalogueListsColumnsOfOneTable) {
    db_.OpenFile(file_, false);
    CRSetColumn cat(&db_);
    cat.m_strTableNameParam = "names";
    ASSERT_EQ(cat.Open(), 1);
    std::string columns;
    while (!cat.IsEOF()) {
        columns += cat.m_strColumnName + ",";
        EXPECT_EQ(cat.m_strTableName, "NAMES");
        cat.MoveNext();
    }
    EXPECT_EQ(columns, "ID,CODE,NAME,WHEN_,");

    cat.Close();
    cat.m_strTableNameParam = "NO_SUCH_TABLE";
    ASSERT_EQ(cat.Open(), 1);
    EXPECT_TRUE(cat.IsBOF());
    EXPECT_TRUE(cat.IsEOF());
}

// The qualifier and owner filters select as the table name filter does: the
// tables lie in the catalogue "main" and have no owner.
TEST_F(RecordsetTest, ColumnCatalogueAppliesTheQualifierAndOwnerFilters) {
    db_.OpenFile(file_, false);
    const struct {
        const char* qualifier;
        const char* owner;
        int columns;
    } cases[] = {{"", "", 4}, {"main", "", 4}, {"MAIN", "", 4}, {"other", "", 0}, {"", "dbo", 0}};
    for (const auto& c : cases) {
        CRSetColumn cat(&db_);
        cat.m_strTableNameParam = "NAMES";
        cat.m_strQualifierParam = c.qualifier;
        cat.m_strOwnerParam = c.owner;
        ASSERT_EQ(cat.Open(), 1);
        int columns = 0;
        for (; !cat.IsEOF(); cat.MoveNext()) ++columns;
        EXPECT_EQ(columns, c.columns) << c.qualifier << "/" << c.owner;
    }
}

// Long binary columns keep every byte, zeros and bytes no text has among
// them, and are stored as blobs; no bytes are stored as no value.
class CRSTestBlobs : public CRSNewRecSet {
public:
    explicit CRSTestBlobs(pelmora::SqliteDatabase* db) : CRSNewRecSet(db) { m_strSelect = "select CODE, DATA from [BLOBS]"; }
    std::int32_t m_code = 0;
    std::vector<std::uint8_t> m_data;
    void DoFieldExchange(pelmora::FieldExchange& fx) override {
        fx.Long("[CODE]", m_code);
        fx.LongBinary("[DATA]", m_data);
    }
};

TEST_F(RecordsetTest, LongBinaryKeepsEveryByte) {
    MakeDatabase(file_, "CREATE TABLE BLOBS (ID INTEGER PRIMARY KEY, CODE INTEGER, DATA BLOB);"
                        "INSERT INTO BLOBS (CODE, DATA) VALUES (3, 'text');");
    db_.OpenFile(file_, false);
    CRSTestBlobs rs(&db_);
    const struct {
        std::int32_t code;
        std::vector<std::uint8_t> bytes;
        const char* stored;  // type and hex as SQLite keeps them
    } cases[] = {
        {1, {0x00, 0xFF, 0x80, 'a', 0x00, 0xC3}, "blob:00FF806100C3"},
        {2, {}, "null:"},
    };
    for (const auto& c : cases) {
        rs.CloseIfOpen();
        ASSERT_EQ(rs.Apri(1), 1);
        rs.AddNew();
        rs.m_code = c.code;
        rs.m_data = c.bytes;
        ASSERT_EQ(rs.AggiornaRs(1), 1);
        const std::string sql = "SELECT typeof(DATA) || ':' || ifnull(hex(DATA), '') FROM BLOBS WHERE CODE = " +
                                std::to_string(c.code);
        EXPECT_EQ(QueryText(file_, sql.c_str()), c.stored);
    }
    const struct {
        std::int32_t code;
        std::vector<std::uint8_t> bytes;
    } reads[] = {{1, {0x00, 0xFF, 0x80, 'a', 0x00, 0xC3}}, {2, {}}, {3, {'t', 'e', 'x', 't'}}};
    for (const auto& r : reads) {
        rs.CloseIfOpen();
        rs.m_data = {9, 9};
        rs.m_strFilter = "CODE = ?";
        rs.m_filterParams = {static_cast<long long>(r.code)};
        ASSERT_EQ(rs.Apri(1), 1);
        EXPECT_TRUE(rs.m_data == r.bytes) << r.code;
    }
}

TEST_F(RecordsetTest, MissingDatabaseFileIsAnError) {
    EXPECT_THROW(db_.OpenFile(dir_ / "none.db", true), pelmora::SqlError);
    EXPECT_FALSE(fs::exists(dir_ / "none.db"));
    // A file that is no database is refused at open.
    {
        std::FILE* f = std::fopen((dir_ / "junk.db").c_str(), "wb");
        std::fputs("this is not a database file, just some text that is long enough", f);
        std::fclose(f);
    }
    EXPECT_THROW(db_.OpenFile(dir_ / "junk.db", false), pelmora::SqlError);
}

}  // namespace

namespace {

TEST(SqlValueToInteger, RealsBeyondTheIntegerRangeSaturate) {
    using pelmora::SqlValue;
    const struct {
        SqlValue value;
        long long expected;
    } cases[] = {
        {SqlValue{42.9}, 42},
        {SqlValue{-42.9}, -42},
        {SqlValue{1e300}, std::numeric_limits<long long>::max()},
        {SqlValue{-1e300}, std::numeric_limits<long long>::min()},
        {SqlValue{std::string("1e300")}, std::numeric_limits<long long>::max()},
        {SqlValue{std::numeric_limits<double>::quiet_NaN()}, 0},
        {SqlValue{std::string("abc")}, 0},
        {SqlValue{}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(pelmora::SqlValueToInteger(c.value), c.expected);
}

}  // namespace
