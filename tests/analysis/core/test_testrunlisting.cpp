// The rows of the test and run grid: order, selection, loaded marks, the
// registration of runs the database lacks, and the run cells.
#include <array>
#include <ctime>

#include "_common_code/gestione_drk/qelgestionefiledrk_io.h"
#include "analysis/core/testrunlisting.h"
#include "platform/notifier.h"
#include "tests/_common_code/gestione_drk/slip_times.h"
#include "tests/analysis/core/run_manager_fixture.h"

namespace doctest {
namespace {

class TestRunListingTest : public RunManagerDatabase {
protected:
    std::vector<CTestRunListing::Test> Build(int runLength = 0)
    {
        return CTestRunListing::Build(testDb_, doc_.get(), nullptr, runLength);
    }
    static std::vector<int> Codes(const std::vector<CTestRunListing::Test>& tests)
    {
        std::vector<int> out;
        for (const auto& t : tests)
            out.push_back(t.row.CODICE_PROVA);
        return out;
    }
};

TEST_F(TestRunListingTest, TestsAreListedLastRowFirst)
{
    AddTestRow(8, "b.drk", 3, 5);
    AddTestRow(9, "c.drk", 3, 6);
    AddRunRow(200, 8, 1);
    AddRunRow(201, 9, 1);
    AddRunRow(202, 9, 2);
    ShowAll();
    const auto tests = Build();
    EXPECT_EQ(Codes(tests), (std::vector<int>{9, 8, 7}));
    ASSERT_EQ(tests[0].runs.size(), 2u);
    EXPECT_EQ(tests[0].runs[0].row.CODICE_RUN, 201);
    EXPECT_EQ(tests[2].runs.size(), 4u);

    CDBSelection::SetChampionship(3);
    CDBSelection::SetTrack(6);
    EXPECT_EQ(Codes(Build()), (std::vector<int>{9}));
    CDBSelection::SetTrack(-1);
    EXPECT_EQ(Codes(Build()), (std::vector<int>{9, 8}));
}

TEST_F(TestRunListingTest, LoadedTestAndRunsAreMarked)
{
    ShowAll();
    ASSERT_EQ(Doc().LoadRun(path_.string(), 2, 1), 1);
    const auto tests = Build();
    ASSERT_EQ(tests.size(), 1u);
    EXPECT_TRUE(tests[0].loaded);
    std::vector<bool> loaded;
    for (const auto& r : tests[0].runs)
        loaded.push_back(r.loaded);
    EXPECT_EQ(loaded, (std::vector<bool>{false, true, false, false}));
}

TEST_F(TestRunListingTest, BySelectionCriterionDropsTestsWithoutPassingRuns)
{
    AddTestRow(8, "b.drk");
    AddRunRow(200, 8, 1);
    CustomSelectParam picked;
    picked.name = "picked";
    picked.item_id = 1;
    picked.tests = {7, 8};
    picked.selection = {102};
    CDBSelection::SetCriteria({picked}, 1);
    CDBSelection::SetStyle(2);
    CDBSelection::SetCustomSelection(1);
    const auto tests = Build();
    ASSERT_EQ(Codes(tests), (std::vector<int>{7}));
    ASSERT_EQ(tests[0].runs.size(), 1u);
    EXPECT_EQ(tests[0].runs[0].row.NUMERO_RUN, 2);
}

TEST_F(TestRunListingTest, MissingRunsAreRegisteredFromTheFileOnce)
{
    const fs::path file = folder_.Path() / "DATA" / "fresh.drk";
    drktest::WriteFile(file, UnnamedRunFile("fresh.drk", 61234));
    AddTestRow(8, "fresh.drk");
    ShowAll();
    pelmora::MessageCapture messages;
    const auto tests = Build(0);
    for (const auto& m : messages.Messages())
        ADD_FAILURE() << m.text;
    ASSERT_EQ(Codes(tests), (std::vector<int>{8, 7}));
    ASSERT_EQ(tests[0].runs.size(), 3u);
    EXPECT_EQ(tests[0].runs[1].row.NOME_RUN, "Run 2 - 6.1234");
    EXPECT_EQ(tests[0].runs[1].row.NOTE_RUN, "Insert here your run comments.");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM TAB_RUN WHERE CODICE_PROVA = 8"), "3");
    EXPECT_EQ(Value("SELECT NOTE_TIMESLIP FROM TAB_RUN WHERE CODICE_PROVA = 8 AND NUMERO_RUN = 2"),
              "Insert here your time slip comments.");
    // The file took the names it was missing.
    const drktest::Bytes saved = drktest::ReadFile(file);
    EXPECT_EQ(RunName(saved, 1), "Run 2 - 6.1234");
    EXPECT_EQ(RunName(saved, 0), "Run 1");

    // The next fill finds the rows and does not open the file again.
    fs::remove(file);
    const auto again = Build(0);
    EXPECT_TRUE(messages.Messages().empty());
    ASSERT_EQ(again[0].runs.size(), 3u);
}

// A runs table that refuses the runs of a test (a read-only database, or a
// row it rejects half-way): every test is still listed, with the runs its
// file gives, the table keeps none of a half-stored test, and the listing
// says so once, naming the tests. Once the table takes them, they are stored.
TEST_F(TestRunListingTest, RunsTheTableRefusesAreListedFromTheFile)
{
    struct Case {
        const char* refuse;
        const char* allow;
        const char* reason;
    } cases[] = {
        {"PRAGMA query_only = 1", "PRAGMA query_only = 0", "readonly database"},
        {"CREATE TRIGGER refuse BEFORE INSERT ON TAB_RUN WHEN NEW.NUMERO_RUN = 2 BEGIN SELECT RAISE(ABORT, 'no room');"
         " END",
         "DROP TRIGGER refuse", "no room"},
    };
    ShowAll();
    int code = 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refuse);
        const std::string first = "first" + std::to_string(code) + ".drk";
        const std::string second = "second" + std::to_string(code) + ".drk";
        const std::string codes = "(" + std::to_string(code) + ", " + std::to_string(code + 1) + ")";
        drktest::WriteFile(folder_.Path() / "DATA" / first, UnnamedRunFile(first, 61234));
        drktest::WriteFile(folder_.Path() / "DATA" / second, UnnamedRunFile(second, 62000));
        AddTestRow(code, first);
        AddTestRow(code + 1, second);
        testDb_.ExecuteSQL(c.refuse);
        std::vector<CTestRunListing::Test> tests;
        {
            pelmora::MessageCapture messages;
            tests = Build(0);
            ASSERT_EQ(messages.Messages().size(), 1u);
            const std::string& text = messages.Messages()[0].text;
            EXPECT_NE(text.find("shown from their files"), std::string::npos) << text;
            EXPECT_NE(text.find(first), std::string::npos) << text;
            EXPECT_NE(text.find(second), std::string::npos) << text;
            EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        }
        {
            // The start and every refill list again: the same refusal is not said twice.
            pelmora::MessageCapture again;
            Build(0);
            EXPECT_TRUE(again.Messages().empty());
        }
        testDb_.ExecuteSQL(c.allow);
        ASSERT_EQ(Codes(tests).front(), code + 1);
        ASSERT_EQ(Codes(tests).back(), 7);
        ASSERT_EQ(tests[0].runs.size(), 3u);
        EXPECT_EQ(tests[0].runs[1].row.NUMERO_RUN, 2);
        EXPECT_EQ(tests[0].runs[1].row.NOME_RUN, "Run 2 - 6.2000");
        EXPECT_EQ(tests[1].runs.size(), 3u);
        EXPECT_EQ(tests.back().runs.size(), 4u);
        EXPECT_EQ(Value("SELECT COUNT(*) FROM TAB_RUN WHERE CODICE_PROVA IN " + codes), "0");

        pelmora::MessageCapture messages;
        const auto stored = Build(0);
        EXPECT_TRUE(messages.Messages().empty());
        ASSERT_EQ(stored[0].runs.size(), 3u);
        EXPECT_GT(stored[0].runs[0].row.CODICE_RUN, 0);
        EXPECT_EQ(Value("SELECT COUNT(*) FROM TAB_RUN WHERE CODICE_PROVA IN " + codes), "6");
        testDb_.ExecuteSQL("DELETE FROM TAB_PROVE WHERE CODICE_PROVA IN " + codes);
        testDb_.ExecuteSQL("DELETE FROM TAB_RUN WHERE CODICE_PROVA IN " + codes);
        code += 2;
    }
}

TEST_F(TestRunListingTest, UnreadableFileKeepsTheTestWithoutRuns)
{
    AddTestRow(8, "absent.drk");
    ShowAll();
    pelmora::MessageCapture messages;
    const auto tests = Build();
    EXPECT_EQ(messages.Messages().size(), 1u);
    ASSERT_EQ(Codes(tests), (std::vector<int>{8, 7}));
    EXPECT_TRUE(tests[0].runs.empty());
}

TEST_F(TestRunListingTest, AFileThatFailsIsNamedWithWhatFailed)
{
    const fs::path file = folder_.Path() / "DATA" / "fresh.drk";
    struct Case {
        const char* what;
        void (*damage)(const fs::path&);
        std::string (*expected)(const std::string& path);
    } cases[] = {
        {"cut short",
         [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) / 2); },
         [](const std::string& path) {
             return "The test file '" + path + "' cannot be opened.\nFile has a wrong length stored.\n\nThe file is "
                    "damaged or incomplete, and there is no backup of it beside it. If you keep another copy of the "
                    "test, copy it over this file.\nUntil then the grid lists the test without its runs; this is said "
                    "once.";
         }},
        {"full disk when the run names are written",
         [](const fs::path&) { DrkOutputFile::SetWriteFailureHook([](std::uint64_t, std::size_t) { return true; }); },
         [](const std::string& path) {
             return "The test file '" + path + "' cannot be saved: there is no space left on the disk.\nFree some "
                    "space on that disk, then save again.\nThe file keeps what it held before.";
         }},
    };
    AddTestRow(8, "fresh.drk");
    ShowAll();
    for (const Case& c : cases) {
        drktest::WriteFile(file, UnnamedRunFile("fresh.drk", 61234));
        c.damage(file);
        pelmora::MessageCapture messages;
        Build(0);
        DrkOutputFile::SetWriteFailureHook({});
        ASSERT_EQ(messages.Messages().size(), 1u) << c.what;
        EXPECT_EQ(messages.Messages()[0].text, c.expected(file.string())) << c.what;
        fs::remove(file);
    }
}

// A test whose file cannot be opened is listed at every start and refill:
// why is said once per cause, with what to do, not every time. A name
// longer than the analysis program opens, then the file renamed as advised:
// each cause once, and the test listed without runs meanwhile.
TEST_F(TestRunListingTest, AFileThatCannotBeOpenedIsToldOncePerCause)
{
    const std::string longName = "Valley strip heat 3 left lane 36chrs.drk";
    ASSERT_EQ(longName.size(), 40u);
    const fs::path file = folder_.Path() / "DATA" / longName;
    drktest::WriteFile(file, UnnamedRunFile(longName, 61234));
    AddTestRow(8, longName);
    ShowAll();
    {
        pelmora::MessageCapture messages;
        for (int start = 0; start < 3; ++start) {
            const auto tests = Build();
            ASSERT_EQ(Codes(tests), (std::vector<int>{8, 7}));
            EXPECT_TRUE(tests[0].runs.empty());
        }
        ASSERT_EQ(messages.Messages().size(), 1u);
        const std::string& text = messages.Messages()[0].text;
        EXPECT_EQ(text.rfind("The test file '" + file.string() + "' cannot be opened.\nFile name exceeds maximum "
                             "length (39 characters). Please rename such a file to open it.\n\nWhat to do: rename "
                             "the file to a name of at most 39 characters, \".drk\" included.",
                             0),
                  0u)
            << text;
        EXPECT_NE(text.find("\"Import test file\""), std::string::npos) << text;
        EXPECT_NE(text.find("\"Remove test file\""), std::string::npos) << text;
    }
    fs::rename(file, folder_.Path() / "DATA" / "Valley strip heat 3 left.drk");
    pelmora::MessageCapture messages;
    for (int start = 0; start < 3; ++start) Build();
    ASSERT_EQ(messages.Messages().size(), 1u);
    const std::string& text = messages.Messages()[0].text;
    EXPECT_NE(text.find("What to do: put the file back in its place. If the file was renamed or moved: a test file of "
                        "the format version 600 is registered under its new name with \"Import test file\", and this "
                        "test then removed from the grid with \"Remove test file\"; a file of an older version cannot "
                        "be registered, and goes back under its name into that folder."),
              std::string::npos)
        << text;
}

// A row an earlier version wrote with '?' for letters it could not keep names
// a path where no file can be put back: the box says how the row finds its
// file instead.
TEST_F(TestRunListingTest, ARowWrittenWithQuestionMarksIsNotAdvisedToHaveItsFilePutBack)
{
    Sql("INSERT INTO TAB_PROVE (CODICE_PROVA, NOME_PROVA, NOME_FILE, PATH_FILE, CODICE_CAMPIONATO, CODICE_PISTA)"
        " VALUES (8, 'Test 8', 'heat.drk', '" + folderText_ + std::string(5, '?') + "/', 0, 0)");
    ShowAll();
    pelmora::MessageCapture messages;
    Build();
    ASSERT_EQ(messages.Messages().size(), 1u);
    const std::string& text = messages.Messages()[0].text;
    EXPECT_EQ(text.find("put the file back"), std::string::npos) << text;
    EXPECT_NE(text.find("What to do: this path holds a '?' where an earlier version could not keep a letter, so no "
                        "file can be put back there. Register the test's file where it lies with \"Import test "
                        "file\": the row then names it."),
              std::string::npos)
        << text;
}

TEST_F(TestRunListingTest, RunCells)
{
    CRSDbRunDragster::tagRUN_DB run;
    run.TIMENEW_REACTION = 512;
    run.TIMENEW_0330 = 33000;
    run.TIMENEW_0660 = 66000;
    run.TIMENEW_1320 = 132000;
    run.NOTE_RUN = "windy";
    std::tm when{};
    when.tm_year = 2002 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 31;
    when.tm_hour = 12;
    when.tm_isdst = -1;
    run.DATE_TIME = std::mktime(&when);
    auto cells = CTestRunListing::RunCells(run, 0);
    ASSERT_EQ(cells.size(), 7u);
    EXPECT_EQ(cells[0], "");  // before 2003
    EXPECT_EQ(cells[1], "0.0512");
    EXPECT_EQ(cells[4], "windy");

    when.tm_year = 2007 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 5;
    when.tm_hour = 14;
    when.tm_min = 30;
    run.DATE_TIME = std::mktime(&when);
    EXPECT_EQ(CTestRunListing::RunCells(run, 0)[0], "Mon 03 05 07 - 02:30 PM");

    struct Case {
        int code;
        const char* elapsed;
    } cases[] = {{0, "6.6000"}, {1, "13.2000"}, {2, "3.3000"}, {3, "6.6000"}};
    for (const Case& c : cases)
        EXPECT_EQ(CTestRunListing::RunCells(run, c.code)[2], c.elapsed) << c.code;
    // An elapsed time the slip lacks shows "----".
    run.TIMENEW_0660 = 0;
    EXPECT_EQ(CTestRunListing::RunCells(run, 0)[2], "----");
    EXPECT_EQ(CTestRunListing::RunCells(run, 3)[2], "----");
    EXPECT_EQ(CTestRunListing::RunCells(run, 1)[2], "13.2000");
}

// The elapsed time the slip leaves out as contradicting its other times is
// marked as the time slip marks it; one the rule keeps is not, also when
// another time of the slip is left out. The rule reads the ten-thousandths
// the cell shows, whatever the milliseconds beside them say.
TEST_F(TestRunListingTest, AnElapsedTimeItsSlipLeavesOutIsMarked)
{
    struct Case {
        const char* name;
        std::array<std::int32_t, 5> tenths;  // 60, 330, 660, 1000, 1320 ft
        const char* elapsed[4];              // by run length code 0 .. 3
    };
    const Case cases[] = {
        {"whole slip", {10000, 33000, 66000, 100000, 132000}, {"6.6000", "13.2000", "3.3000", "6.6000"}},
        {"330 and 660 ft times swapped", {10000, 66000, 33000, 100000, 132000},
         {"3.3000 (!)", "13.2000", "6.6000 (!)", "3.3000 (!)"}},
        {"660 ft time equal to the 330 ft time", {10000, 33000, 33000, 100000, 132000},
         {"3.3000 (!)", "13.2000", "3.3000 (!)", "3.3000 (!)"}},
        {"1320 ft time before the 1000 ft time", {10000, 33000, 66000, 100000, 90000},
         {"6.6000", "9.0000 (!)", "3.3000", "6.6000"}},
        {"60 ft time typed 16.5600 s", {165600, 33000, 66000, 100000, 132000},
         {"6.6000", "13.2000", "3.3000", "6.6000"}},
        {"1000 ft time typed 1.2000 s", {10000, 33000, 66000, 12000, 132000},
         {"6.6000", "13.2000", "3.3000", "6.6000"}},
        {"660 ft time missing", {10000, 33000, 0, 100000, 132000}, {"----", "13.2000", "3.3000", "----"}},
        // Times no car makes are left out alone, though they rise together:
        // the good ones stay unmarked.
        {"330 and 660 ft times with the decimal point slipped", {16560, 4280, 6520, 85250, 102950},
         {"0.6520 (!)", "10.2950", "0.4280 (!)", "0.6520 (!)"}},
    };
    for (const Case& c : cases) {
        CRSDbRunDragster::tagRUN_DB run;
        run.TIMENEW_0060 = c.tenths[0];
        run.TIMENEW_0330 = c.tenths[1];
        run.TIMENEW_0660 = c.tenths[2];
        run.TIMENEW_1000 = c.tenths[3];
        run.TIMENEW_1320 = c.tenths[4];
        // Milliseconds that would contradict: the cell goes by what it shows.
        run.TIME_0330 = 9000;
        run.TIME_0660 = 1000;
        for (int code = 0; code < 4; ++code) {
            EXPECT_EQ(CTestRunListing::RunCells(run, code)[2], c.elapsed[code]) << c.name << ", code " << code;
            EXPECT_EQ(CTestRunListing::ElapsedTime(c.tenths, code), c.elapsed[code]) << c.name << ", code " << code;
        }
    }
    // The grid's listing reads those times from the runs table.
    ShowAll();
    Sql("UPDATE TAB_RUN SET TIMENEW_0060 = 10000, TIMENEW_0330 = 66000, TIMENEW_0660 = 33000,"
        " TIMENEW_1000 = 100000, TIMENEW_1320 = 132000 WHERE CODICE_PROVA = 7 AND NUMERO_RUN = 2");
    Sql("UPDATE TAB_RUN SET TIME_0060 = 1000, TIME_0330 = 6600, TIME_0660 = 3300, TIMENEW_0060 = 10000,"
        " TIMENEW_0330 = 33000, TIMENEW_0660 = 66000, TIMENEW_1000 = 100000, TIMENEW_1320 = 132000"
        " WHERE CODICE_PROVA = 7 AND NUMERO_RUN = 3");
    // A 1000 ft time that falls between the 330 and 660 ft times: the 660 ft
    // time cannot be told from it.
    Sql("UPDATE TAB_RUN SET TIMENEW_0060 = 10000, TIMENEW_0330 = 33000, TIMENEW_0660 = 66000,"
        " TIMENEW_1000 = 50000, TIMENEW_1320 = 132000 WHERE CODICE_PROVA = 7 AND NUMERO_RUN = 4");
    const auto tests = Build(0);
    ASSERT_EQ(tests.size(), 1u);
    std::vector<std::string> elapsed;
    for (const auto& r : tests[0].runs)
        elapsed.push_back(CTestRunListing::RunCells(r.row, 0)[2]);
    ASSERT_EQ(elapsed.size(), 4u);
    EXPECT_EQ(elapsed[1], "3.3000 (!)");
    EXPECT_EQ(elapsed[2], "6.6000");
    EXPECT_EQ(elapsed[3], "6.6000 (!)");
    EXPECT_EQ(elapsed[0].find("(!)"), std::string::npos) << elapsed[0];
}

// A run the grid names gets its elapsed time as the Elapsed time column
// gives it, or no time: a slip that lacks the time, or leaves it out, gives
// "Run %d", never "0.0000" nor an unmarked contradicted time. The name goes
// into the runs table's row and the test file alike.
TEST_F(TestRunListingTest, ARunsNameTakesNoTimeItsSlipLacksOrLeavesOut)
{
    struct Case {
        const char* name;
        std::array<std::int32_t, 5> tenths;  // 60, 330, 660, 1000, 1320 ft
        const char* named[4];                // by run length code 0 .. 3
    };
    const Case cases[] = {
        {"whole slip", {10000, 33000, 66000, 100000, 132000},
         {"Run 2 - 6.6000", "Run 2 - 13.2000", "Run 2 - 3.3000", "Run 2 - 6.6000"}},
        {"330 and 660 ft times swapped", {10000, 66000, 33000, 100000, 132000},
         {"Run 2", "Run 2 - 13.2000", "Run 2", "Run 2"}},
        {"1000 ft time typed 1.2000 s", {10000, 33000, 66000, 12000, 132000},
         {"Run 2 - 6.6000", "Run 2 - 13.2000", "Run 2 - 3.3000", "Run 2 - 6.6000"}},
        {"660 ft time missing", {10000, 33000, 0, 100000, 132000},
         {"Run 2", "Run 2 - 13.2000", "Run 2 - 3.3000", "Run 2"}},
        {"no slip at all", {0, 0, 0, 0, 0}, {"Run 2", "Run 2", "Run 2", "Run 2"}},
    };
    for (const Case& c : cases) {
        RUNINFO record = sliptimes::RunWithSlip(c.tenths);
        record.NUMERO_RUN = 2;
        for (int code = 0; code < 4; ++code)
            EXPECT_EQ(CTestRunListing::DefaultRunName(record, code), c.named[code]) << c.name << ", code " << code;
    }
    // Registered from a file whose run 2 has no name and a swapped slip.
    const fs::path file = folder_.Path() / "DATA" / "swapped.drk";
    drktest::Bytes bytes = UnnamedRunFile("swapped.drk", 0);
    const std::size_t record = RunField(bytes, 1, 0);
    // The 330 ft time (milliseconds, ten-thousandths) past the 660 ft one.
    drktest::Put32(bytes, record + 519, 9000u);
    drktest::Put32(bytes, record + 1305, 90000u);
    drktest::Put32(bytes, record + 523, 7000u);
    drktest::Put32(bytes, record + 1309, 70000u);
    drktest::Put32(bytes, record - 32 + 4, drktest::Sum(bytes, record, 4096));
    drktest::WriteFile(file, bytes);
    AddTestRow(8, "swapped.drk");
    ShowAll();
    pelmora::MessageCapture messages;
    const auto tests = Build(0);
    ASSERT_EQ(Codes(tests), (std::vector<int>{8, 7}));
    ASSERT_EQ(tests[0].runs.size(), 3u);
    EXPECT_EQ(tests[0].runs[1].row.NOME_RUN, "Run 2");
    EXPECT_EQ(RunName(drktest::ReadFile(file), 1), "Run 2");
}
}  // namespace
}  // namespace doctest
