// The run values that a load compares between a test's rows and its file,
// and that an unload writes from the loaded test into the rows: only values
// the file holds and the racer can change are named and written over the
// rows; what the rows alone hold stays.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "_common_code/database_prove/garvexexport.h"
#include "_common_code/gestione_drk/qelgestionefiledrk_io.h"
#include "analysis/core/pelmoraappcontext.h"
#include "analysis/core/qelutilityruninfo.h"
#include "analysis/core/runrowvalues.h"
#include "analysis/core/testrunlisting.h"
#include "platform/notifier.h"
#include "platform/text_codec.h"
#include "scripts/demo/demo_tests.h"
#include "tests/_common_code/gestione_drk/drk_old_file_builder.h"
#include "tests/analysis/core/run_manager_fixture.h"

namespace {

using doctest::RunManagerDatabase;
namespace fs = std::filesystem;

// A version-100 test: an engine and a driveshaft channel of ten samples, one lap.
drktest::Bytes OldTest()
{
    drktest::Test100 t;
    drktest::OldChannel100 rpm;
    drktest::OldChannel100 shaft;
    shaft.name = "shaft";
    shaft.type = 77;
    for (int k = 0; k < 10; ++k) {
        rpm.samples.push_back(3000.0f + 100.0f * static_cast<float>(k));
        shaft.samples.push_back(200.0f + 10.0f * static_cast<float>(k));
    }
    t.channels = {rpm, shaft};
    t.laps = {{1000, 0, 1, 1, 0}};
    return t.Build();
}

class DocumentRunValues : public RunManagerDatabase {
protected:
    // The values of a run row the racer sees and edits, joined with '|'.
    std::string RowValues(int runCode)
    {
        return Value("SELECT NOME_RUN || '|' || NOTE_RUN || '|' || NOTE_TIMESLIP || '|' || NOTE_WEATHER || '|' || "
                     "NOTE_READINGS || '|' || NOTE_SETTINGS || '|' || DATE_TIME FROM TAB_RUN WHERE CODICE_RUN = " +
                     std::to_string(runCode));
    }
    fs::path OldFile() const { return folder_.Path() / "DATA" / "old.drk"; }
    // The old test in DATA, registered by a refill of the grid, its run row
    // dated 24 May 2007; the run's code.
    int RegisterOldTest()
    {
        drktest::WriteFile(OldFile(), OldTest());
        AddTestRow(8, "old.drk");
        ShowAll();
        pelmora::MessageCapture registering;
        EXPECT_FALSE(CTestRunListing::Build(testDb_, nullptr, nullptr, 0).empty());
        EXPECT_EQ(Texts(registering), std::vector<std::string>{});
        const std::string runCode = Value("SELECT CODICE_RUN FROM TAB_RUN WHERE CODICE_PROVA = 8");
        EXPECT_NE(runCode, "");
        if (runCode.empty())
            return -1;
        const std::string registered = RowValues(std::stoi(runCode));
        EXPECT_EQ(registered.rfind("Run 1|Insert here your run comments.|", 0), 0u) << registered;
        // The row keeps the date it has, not the moment of a load.
        Sql("UPDATE TAB_RUN SET DATE_TIME = '2007-05-24 14:30:00' WHERE CODICE_PROVA = 8");
        return std::stoi(runCode);
    }
    static std::vector<std::string> Texts(const pelmora::MessageCapture& messages)
    {
        std::vector<std::string> texts;
        for (const pelmora::Message& m : messages.Messages())
            texts.push_back(m.text);
        return texts;
    }
};

// A test of a format version without run records, registered by a refill of
// the grid, which names its run and gives it the default notes in its row:
// the file holds none of that, so no load says the row differs from it, and
// no unload empties the row. What the racer changes reaches the row and is
// there at the next load.
TEST_F(DocumentRunValues, AnOldTestKeepsTheRunValuesOfItsRowsThroughLoadsAndUnloads)
{
    const int runCode = RegisterOldTest();
    const std::string before = RowValues(runCode);
    const fs::path file = OldFile();

    for (const bool edit : {true, false}) {
        SCOPED_TRACE(edit ? "first load, a note edited" : "second load");
        pelmora::MessageCapture messages;
        ASSERT_EQ(Doc().LoadRun(file.string(), -1, 0), 1);
        const RUNINFO& run = Doc().GetTest(0)->m_runInfo[0];
        // The loaded run is the one the grid lists.
        EXPECT_EQ(pelmora::FieldToString(run.NOME_RUN), "Run 1");
        EXPECT_EQ(CQELUtilityRunInfo::FormatDate(static_cast<std::time_t>(run.DATE_TIME)), "Thu 05 24 2007");
        EXPECT_EQ(CQELUtilityRunInfo::FormatTimeOfDay(static_cast<std::time_t>(run.DATE_TIME)), "02:30 PM");
        EXPECT_EQ(pelmora::FieldToString(run.NOTE_READINGS), edit ? "Insert here your run readings comments."
                                                                  : "New rear tyres.");
        if (edit) {
            pelmora::CopyToField(Doc().GetTest(0)->m_runInfo[0].NOTE_READINGS, "New rear tyres.");
            Doc().GetTest(0)->SetModified(1);
        }
        Doc().UnloadRun(0, -1);
        EXPECT_EQ(Texts(messages), std::vector<std::string>{});
        std::string expected = before;
        const std::string defaultNote = "Insert here your run readings comments.";
        expected.replace(expected.find(defaultNote), defaultNote.size(), "New rear tyres.");
        EXPECT_EQ(RowValues(runCode), expected);
    }
}

// An old test whose file cannot be saved at its unload, its changes let go:
// its rows take back what they held at the load, as the file holds nothing
// of its runs to give them.
TEST_F(DocumentRunValues, AnOldTestWhoseChangesAreLetGoGetsBackItsRowsAsTheyWereAtTheLoad)
{
    const int runCode = RegisterOldTest();
    const std::string before = RowValues(runCode);
    ASSERT_EQ(Doc().LoadRun(OldFile().string(), -1, 0), 1);
    CQELUtilityRunInfo helper;
    helper.SetDocument(&Doc());
    EXPECT_EQ(helper.SetRunName(0, 0, "Final"), CQELUtilityRunInfo::kSetDone);
    pelmora::CopyToField(Doc().GetTest(0)->m_runInfo[0].NOTE_READINGS, "New rear tyres.");
    ASSERT_EQ(RowValues(runCode).rfind("Final|", 0), 0u);
    DrkOutputFile::SetWriteFailureHook([](std::uint64_t, std::size_t) { return true; });
    pelmora::MessageCapture messages(pelmora::ResultYes);
    Doc().UnloadRun(0, -1);
    DrkOutputFile::SetWriteFailureHook({});
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_NE(messages.Messages()[0].text.find(CPelmoraDoc::KeepChangesQuestion(false)), std::string::npos);
    EXPECT_EQ(Doc().GetLoadedTestCount(), 0);
    EXPECT_EQ(RowValues(runCode), before);
}

// A row that holds what its file holds takes what the load computes from the
// recording and the file lacked (the car's reaction, the shift point), as
// the file does at the unload.
TEST_F(DocumentRunValues, PointsTheLoadComputesReachTheRowsThatFollowTheirFile)
{
    const pelmora::demo::DemoTest& spec = pelmora::demo::DemoFolderTests().front();
    const fs::path file = folder_.Path() / "DATA" / spec.fileName;
    std::string error;
    ASSERT_TRUE(pelmora::demo::WriteDemoTest(file, spec, &error)) << error;
    AddTestRow(8, spec.fileName);
    ShowAll();
    {
        pelmora::MessageCapture registering;
        ASSERT_FALSE(CTestRunListing::Build(testDb_, nullptr, nullptr, 0).empty());
    }
    const auto point = [&](const char* column) {
        return std::stod(Value(std::string("SELECT ") + column + " FROM TAB_RUN WHERE CODICE_PROVA = 8 AND NUMERO_RUN = 1"));
    };
    ASSERT_EQ(point("TIME_CAR_REACTION"), 0.0);
    ASSERT_EQ(point("SHIFT_RPM_VALUE"), 0.0);
    pelmora::MessageCapture messages;
    ASSERT_EQ(Doc().LoadRun(file.string(), -1, 0), 1);
    const RUNINFO& run = Doc().GetTest(0)->m_runInfo[0];
    const std::int32_t carReaction = run.TIME_CAR_REACTION;
    const std::int32_t carReactionTenths = run.TIMENEW_CAR_REACTION;
    const float shift = run.SHIFT_RPM_VALUE;
    ASSERT_GT(carReaction, 0);
    ASSERT_GT(shift, 0.0f);
    Doc().UnloadRun(0, -1);
    EXPECT_EQ(Texts(messages), std::vector<std::string>{});
    EXPECT_EQ(point("TIME_CAR_REACTION"), carReaction);
    EXPECT_EQ(point("TIMENEW_CAR_REACTION"), carReactionTenths);
    EXPECT_NEAR(point("SHIFT_RPM_VALUE"), shift, 0.01);
}

// Values that a slip export put into a row alone (the points computed from
// the recording, which the test file keeps its own of) are no values the
// racer changes: a load does not name them, and an unload leaves them in the
// row. A value the racer changes that differs is still named, and the file's
// is written into the row.
TEST_F(DocumentRunValues, ComputedValuesASlipExportGaveTheRowAloneStayInTheRow)
{
    RowsFollowTheFile();
    std::ofstream(folder_.Path() / "Garvexexport_1.txt", std::ios::binary)
        << "[Garvex]\r\nCODICE_RUN=102\r\nSHIFT_RPM_VALUE=6500\r\nSHIFT_RPM_DISTANCE=55.5\r\nSHIFT_RPM_TIME=1.2345\r\n"
           "RPM_121_VALUE=5100\r\nRPM_121_DISTANCE=310.5\r\nRPM_121_TIME=3.5\r\nTIME_CAR_REACTION=0.1234\r\n";
    CQELGestioneDRKdragster work;
    CPelmoraDoc::BindConfigDatabase(work);
    std::vector<std::string> slipErrors;
    ASSERT_EQ(ApplySlipExportFiles<CQELUtilityRunInfo>(testDb_, folder_.Path(), work, PelmoraDrkOpenOptions(),
                                                       [&](const std::string& text) { slipErrors.push_back(text); }),
              1);
    EXPECT_EQ(slipErrors, std::vector<std::string>{});
    const std::string computed =
        "SHIFT_RPM_VALUE || ',' || SHIFT_RPM_DISTANCE || ',' || SHIFT_RPM_TIME || ',' || TIMENEW_SHIFT_RPM_TIME || "
        "',' || RPM_121_VALUE || ',' || RPM_121_DISTANCE || ',' || RPM_121_TIME || ',' || TIMENEW_RPM_121_TIME || "
        "',' || TIME_CAR_REACTION || ',' || TIMENEW_CAR_REACTION";
    const std::string slip = "6500.0,55.5,1234,12345,5100.0,310.5,3500,35000,123,1234";
    ASSERT_EQ(Value("SELECT " + computed + " FROM TAB_RUN WHERE CODICE_RUN = 102"), slip);
    // And a value the racer changes differs too.
    Sql("UPDATE TAB_RUN SET WIND_SPEED = 6.5 WHERE CODICE_RUN = 102");

    const std::string path = path_.string();
    {
        pelmora::MessageCapture messages;
        ASSERT_EQ(Doc().LoadRun(path, -1, 0), 1);
        EXPECT_EQ(Texts(messages),
                  std::vector<std::string>{
                      "The test database holds other run values than the test file '" + path +
                      "':\nrun 2, the wind speed: 6.50 in the test database, 0.00 in the file\nThe loaded test keeps the "
                      "values of its file, and unloading it writes them into the test database. If the database's "
                      "values are the right ones, enter them again in the run's dialogs before you unload the test."});
        Doc().UnloadRun(0, -1);
    }
    EXPECT_EQ(Value("SELECT WIND_SPEED FROM TAB_RUN WHERE CODICE_RUN = 102"), "0.0");
    EXPECT_EQ(Value("SELECT " + computed + " FROM TAB_RUN WHERE CODICE_RUN = 102"), slip);

    pelmora::MessageCapture again;
    ASSERT_EQ(Doc().LoadRun(path, -1, 0), 1);
    Doc().UnloadRun(0, -1);
    EXPECT_EQ(Texts(again), std::vector<std::string>{});
    EXPECT_EQ(Value("SELECT " + computed + " FROM TAB_RUN WHERE CODICE_RUN = 102"), slip);
}

// The box of a load names a value as the displays do and shows it as they
// show it; a time is its shown time, and a file whose milliseconds stray from
// the time it shows gives the row that time (rising with the slip, as the
// displays judge it), not the milliseconds. Copies that differ where the
// displays show the same time are no other value: nothing is said.
TEST_F(DocumentRunValues, TheLoadSaysTheRunValuesAsTheDisplaysDoAndTheUnloadWritesTheTimesTheyShow)
{
    RowsFollowTheFile();
    const drktest::Bytes followed = drktest::ReadFile(path_);
    const struct {
        const char* name;
        std::int32_t fileMs, fileTenths;   // the file's 330 ft time
        std::int32_t rowMs, rowTenths;     // the row's
        const char* told;                  // the box's line; empty for none
        const char* written;               // the row's TIME_0330 and TIMENEW_0330 after the unload
    } cases[] = {
        {"the file's milliseconds stray, the shown times agree", 7728, 48590, 4859, 48590, "", "4859|48590"},
        {"the file's milliseconds stray, the shown times differ", 7728, 48590, 5000, 50000,
         "run 2, the 330 ft time: 5.0000 s in the test database, 4.8590 s in the file", "4859|48590"},
        {"the shown times differ", 7728, 77280, 4859, 48590,
         "run 2, the 330 ft time: 4.8590 s in the test database, 7.7280 s in the file", "7728|77280"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        drktest::Bytes bytes = followed;
        const std::size_t record = RunField(bytes, 1, 0);
        drktest::Put32(bytes, record + 519, static_cast<std::uint32_t>(c.fileMs));
        drktest::Put32(bytes, record + 1305, static_cast<std::uint32_t>(c.fileTenths));
        drktest::Put32(bytes, record - 32 + 4, drktest::Sum(bytes, record, 4096));
        drktest::WriteFile(path_, bytes);
        Sql("UPDATE TAB_RUN SET TIME_0330 = " + std::to_string(c.rowMs) + ", TIMENEW_0330 = " +
            std::to_string(c.rowTenths) + " WHERE CODICE_RUN = 102");
        std::vector<std::string> told;
        {
            pelmora::MessageCapture messages;
            ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
            EXPECT_EQ(CQELUtilityRunInfo::FormatSlipTime(Doc().GetTest(0)->m_runInfo[1], 330).substr(0, 6),
                      CQELUtilityRunInfo::FormatSlipTime(c.fileTenths));
            Doc().UnloadRun(0, -1);
            for (const std::string& text : Texts(messages))
                if (text.find("holds other run values") != std::string::npos)
                    told.push_back(text);
        }
        if (std::string(c.told).empty()) {
            EXPECT_EQ(told, std::vector<std::string>{});
        } else {
            ASSERT_EQ(told.size(), 1u);
            EXPECT_NE(told[0].find("':\n" + std::string(c.told) + "\nThe loaded test keeps"), std::string::npos)
                << told[0];
        }
        EXPECT_EQ(Value("SELECT TIME_0330 || '|' || TIMENEW_0330 FROM TAB_RUN WHERE CODICE_RUN = 102"), c.written);
    }
}

// The values the racer changes are those the four run dialogs apply: each
// dialog with every field filled changes them, and no other.
TEST_F(DocumentRunValues, TheValuesTheRacerChangesAreThoseTheRunDialogsApply)
{
    RowsFollowTheFile();
    ASSERT_EQ(Doc().LoadRun(path_.string(), 2, 0), 1);
    host_.performance = {"3:45 PM", "7.5",  "0.5",  "1.1",  "3.3", "5.5", "6.6", "8.8",
                         "60",      "80",   "100",  1,      "slip note"};
    host_.weather = {"25", "40", "1000", "5", "90", "1.1", "300", "0.9", "10", 2, "windy"};
    host_.readings = {"4000", "80", "70", "12", "9000", "120", "110", "new plugs", "jet 42"};
    host_.general = {"5/12/2007", "Final", "11", "60", "60", 2, "good run"};
    const auto row = [&] {
        CRSDbRunDragster::tagRUN_DB r;
        CopyRunRecordToRow(Doc().GetTest(0)->m_runInfo[1], r);
        return r;
    };
    RunValueSet changed = 0;
    pelmora::MessageCapture messages;
    for (const auto& edit : std::vector<std::function<int()>>{
             [&] { return Doc().EditRunPerformance(0, 1, 0); }, [&] { return Doc().EditWeatherCondition(0, 1, 0); },
             [&] { return Doc().EditSettingsTachReadings(0, 1, 0); }, [&] { return Doc().EditGeneralInfo(0, 1, 0); }}) {
        const CRSDbRunDragster::tagRUN_DB before = row();
        EXPECT_EQ(edit(), kDialogOk);
        changed |= DifferingRunValues(before, row());
    }
    EXPECT_EQ(Texts(messages), std::vector<std::string>{});
    EXPECT_EQ(changed, RacerChangedRunValues());
}

}  // namespace
