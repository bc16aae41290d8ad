#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "_common_code/database_prove/testdatabasemanager.h"

namespace {

// The space before the first line break matters: the texts for database errors have none there,
// which is why those cases spell out their heading instead of reusing this one.
const std::string kHead = "ERROR opening QEL Test Database 'Tests.db' \nin folder '/data/DATABASE'.\n";

struct OpenFailure {
    const char* name;
    std::function<void()> raise;
    std::string expected;
};

TEST(TestDatabaseOpen, EveryFailureIsToldAndTakenBack) {
    // SqlError takes the return code, the message and a further text, shown in that order. The
    // advice depends on the error: 14 asks for write permission, 1 and 26 for restoring the
    // database, 13 for disk space. Failures of other kinds get the heading without advice, and
    // only the allocation failure adds the exception's own text.
    const std::vector<OpenFailure> cases = {
        {"database error", [] { throw pelmora::SqlError(14, "unable to open database file", "HY000"); },
         "ERROR opening QEL Test Database 'Tests.db'\nin folder '/data/DATABASE'.\n\nReturn code: 14\n"
         "unable to open database file\nHY000\n\nWhat to do: make sure you may write the database file and its "
         "folder, then start the program again."},
        {"table missing", [] { throw pelmora::SqlError(1, "no such table: TAB_RUN", "SQL logic error"); },
         "ERROR opening QEL Test Database 'Tests.db'\nin folder '/data/DATABASE'.\n\nReturn code: 1\n"
         "no such table: TAB_RUN\nSQL logic error\n\nWhat to do: the database is damaged or incomplete. Restore it "
         "from a backup, or move it out of its folder so that the program makes a new empty one at the next start."},
        // SQLite's text for the code, when the database's own says the same, is not repeated.
        {"not a database", [] { throw pelmora::SqlError(26, "file is not a database", "file is not a database"); },
         "ERROR opening QEL Test Database 'Tests.db'\nin folder '/data/DATABASE'.\n\nReturn code: 26\n"
         "file is not a database\n\nWhat to do: the database is damaged or incomplete. Restore it from a backup, or "
         "move it out of its folder so that the program makes a new empty one at the next start."},
        {"disk full", [] { throw pelmora::SqlError(13, "database or disk is full", "database or disk is full"); },
         "ERROR opening QEL Test Database 'Tests.db'\nin folder '/data/DATABASE'.\n\nReturn code: 13\n"
         "database or disk is full\n\nWhat to do: free some space on the disk, then try again."},
        {"allocation", [] { throw std::bad_alloc(); }, kHead + "\nstd::bad_alloc"},
        {"anything else", [] { throw std::runtime_error("odd"); }, kHead},
    };
    for (const OpenFailure& c : cases) {
        std::string error;
        int undone = 0;
        // The return after raise() is not reached while the case throws; it gives the lambda its
        // int result. Were nothing thrown, the answer 1 would fail the expectation of 0.
        const int result = test_database::GuardedOpen(
            "Tests", "/data/DATABASE", error,
            [&](const std::string&) {
                c.raise();
                return 1;
            },
            [&] { ++undone; });
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_EQ(error, c.expected) << c.name;
        // Exactly one undo is expected, so both a skipped and a repeated one fail.
        EXPECT_EQ(undone, 1) << c.name;
    }
}

TEST(TestDatabaseOpen, WhatTheStepsAnswerStandsAndNothingIsTakenBack) {
    // An answer of 0 is no exception: steps that report failure by returning it get no undo and no
    // error text from GuardedOpen. The heading is passed in for messages of their own.
    for (const int answer : {0, 1}) {
        std::string error;
        std::string head;
        int undone = 0;
        const int result = test_database::GuardedOpen(
            "Tests", "/data/DATABASE", error,
            [&](const std::string& h) {
                head = h;
                return answer;
            },
            [&] { ++undone; });
        EXPECT_EQ(result, answer);
        EXPECT_EQ(head, kHead);
        EXPECT_TRUE(error.empty());
        EXPECT_EQ(undone, 0);
    }
}

// Recordsets that note their order and can fail to be made.
std::vector<std::string>* g_log = nullptr;

// MakeRecordsets constructs these itself and passes only the database pointer, so the log has to
// be reached through a global. The pointer is not used, which lets the tests pass nullptr.
struct Fine {
    explicit Fine(pelmora::SqliteDatabase*) { g_log->push_back("make fine"); }
    ~Fine() { g_log->push_back("delete fine"); }
    void CloseIfOpen() { g_log->push_back("close fine"); }
};
// CloseIfOpen is needed although no object ever exists, because CloseRecordsets is also called
// with an empty pointer of this type.
struct NoMemory {
    explicit NoMemory(pelmora::SqliteDatabase*) { throw std::bad_alloc(); }
    void CloseIfOpen() {}
};
struct NoTable {
    explicit NoTable(pelmora::SqliteDatabase*) { throw pelmora::SqlError(1, "no such table: TAB_RUN", "HY000"); }
    void CloseIfOpen() {}
};

class Recordsets : public ::testing::Test {
protected:
    void SetUp() override { g_log = &log_; }
    // Recordsets local to a test body are destroyed before this runs, so a destructor that logs at
    // the end of the test still finds the log.
    void TearDown() override { g_log = nullptr; }
    std::vector<std::string> log_;
};

TEST_F(Recordsets, AreMadeClosedAndDeletedInTheOrderGiven) {
    std::unique_ptr<Fine> a, b;
    std::unique_ptr<NoMemory> absent;
    std::string error;
    ASSERT_EQ(test_database::MakeRecordsets(nullptr, error, a, b), 1);
    // The empty pointer in the middle is passed over and does not stop the closing of the one
    // after it.
    test_database::CloseRecordsets(a, absent, b);
    test_database::DeleteRecordsets(a, b);
    // Compared while a and b are still in scope, so the two delete entries come from
    // DeleteRecordsets and not from the pointers' own destruction.
    EXPECT_EQ(log_, (std::vector<std::string>{"make fine", "make fine", "close fine", "close fine", "delete fine",
                                              "delete fine"}));
    EXPECT_TRUE(error.empty());
}

TEST_F(Recordsets, FailedAllocationDeletesAllAndOtherFailuresKeepWhatWasMade) {
    std::unique_ptr<Fine> made;
    std::unique_ptr<NoMemory> noMemory;
    std::string error;
    EXPECT_EQ(test_database::MakeRecordsets(nullptr, error, made, noMemory), 0);
    EXPECT_EQ(error, "Insufficient memory.");
    // The first recordset had been made before the second ran out of memory, so the null here
    // shows that it was deleted again.
    EXPECT_EQ(made, nullptr);

    std::unique_ptr<NoTable> noTable;
    error.clear();
    // The emptied pointer is filled anew and then kept when the next constructor throws SqlError.
    // The text of that error is replaced by the generic message.
    EXPECT_EQ(test_database::MakeRecordsets(nullptr, error, made, noTable), 0);
    EXPECT_EQ(error, "Generic memory error.");
    EXPECT_NE(made, nullptr);
}

}  // namespace
