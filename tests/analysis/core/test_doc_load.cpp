// Loading tests into the document's slots, changing run values through the
// run-record helper, and writing them back to the file and the run rows.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <stdexcept>

#include "_common_code/gestione_drk/qelgestionefiledrk_io.h"
#include "analysis/core/qelutilityruninfo.h"
#include "doc_fixture.h"
#include "platform/atomic_file.h"
#include "platform/notifier.h"
#include "platform/text_codec.h"
#include "tests/support/foreign_folders.h"

namespace {

using doctest::DocumentWithDatabase;
using doctest::MemoryTabs;
namespace fs = std::filesystem;

std::int32_t FileInt(const drktest::Bytes& b, std::size_t at) { return static_cast<std::int32_t>(drktest::Get32(b, at)); }

std::string FileText(const drktest::Bytes& b, std::size_t at)
{
    return std::string(reinterpret_cast<const char*>(b.data() + at));
}

// Why the test database refuses to write run rows.
enum class RowRefusal { kFullDisk, kMayNotWrite, kReplaced, kFolderInPlace };

class DocumentLoad : public DocumentWithDatabase {
protected:
    void RefuseRows(RowRefusal cause, bool on)
    {
        switch (cause) {
        case RowRefusal::kFullDisk: FillTheDisk(on); break;
        case RowRefusal::kMayNotWrite: MayNotWrite(on); break;
        case RowRefusal::kReplaced: ReplaceTheDatabaseFile(on); break;
        case RowRefusal::kFolderInPlace: ReplaceTheDatabaseFile(on, true); break;
        }
    }
    // The test file and its row move to DATA/<relative>.
    void MoveTheTestTo(const fs::path& relative)
    {
        const fs::path moved = folder_.Path() / "DATA" / relative;
        fs::create_directories(moved.parent_path());
        fs::rename(path_, moved);
        path_ = moved;
        Sql("UPDATE TAB_PROVE SET NOME_FILE = '" + moved.filename().string() + "', PATH_FILE = '" +
            moved.parent_path().generic_string() + "/' WHERE CODICE_PROVA = 7");
    }
    // Hides run 2 of the loaded test while its file cannot be written (its
    // disk full): the one box says why the file was not saved.
    void HideRun2WhileTheDiskIsFull()
    {
        DrkOutputFile::SetWriteFailureHook([](std::uint64_t, std::size_t) { return true; });
        pelmora::MessageCapture messages;
        Doc().UnloadRun(0, 2);
        DrkOutputFile::SetWriteFailureHook({});
        ASSERT_EQ(messages.Messages().size(), 1u);
        EXPECT_EQ(messages.Messages()[0].text,
                  "The test file '" + path_.string() +
                      "' cannot be saved: there is no space left on the disk.\nFree some space on that disk, then "
                      "unload it again.\nThe file keeps what it held before.");
    }
    // The weather dialog answers a wind speed of 6.5 and the run's other
    // weather values as they are.
    void AnswerAWindSpeed(const RUNINFO& run)
    {
        host_.weather = {};
        host_.weather.windSpeed = "6.5";
        host_.weather.weather = run.WEATHER_CONDITION;
        host_.weather.noteWeather = pelmora::FieldToString(run.NOTE_WEATHER);
    }
    // How the box begins that names run 1's rows keeping a change the test
    // file lacks, the file not even opened.
    std::string RowsKeepRun1OfAFileThatCannotBeOpened() const
    {
        return "The test database keeps values of run 1 of the test '" + path_.string() +
               "' that its file lacks: the test file was not written, and the rows could not be set back to the "
               "file's values.\n\nThe test file '" + path_.string() + "' cannot be opened.\n";
    }
};

TEST_F(DocumentLoad, WholeNewTestIsShownWithDefaultTextsAndWindows)
{
    RowsFollowTheFile();
    pelmora::MessageCapture messages;
    ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 1), 1);
    for (const auto& m : messages.Messages()) ADD_FAILURE() << m.text;
    EXPECT_EQ(Doc().GetLoadedTestCount(), 1);
    EXPECT_EQ(Doc().GetLoadedRunCount(), 3);
    EXPECT_EQ(Doc().GetFirstFreeSlot(), 1);
    for (int run = 0; run < 3; ++run)
        EXPECT_TRUE(Doc().IsRunShown(0, run)) << run;
    EXPECT_EQ(Doc().GetCurrentSlot(), 0);
    EXPECT_EQ(Doc().GetCurrentRunIndex(), 0);
    EXPECT_EQ(Doc().GetCurrentRunNumber(), 1);
    // The run report first, then the time plot, which ends up active.
    EXPECT_EQ(host_.opened, (std::vector<int>{kFrameRunReport, kFrameTimePlot}));
    EXPECT_EQ(hints_.Numbers(), std::vector<int>{HINT_RUN_LOADED});

    const CQELGestioneDRKdragster& test = *Doc().GetTest(0);
    EXPECT_EQ(pelmora::FieldToString(test.m_runInfo[1].NOME_RUN), "Run 2");
    EXPECT_EQ(pelmora::FieldToString(test.m_runInfo[2].NOTE_SETTINGS), "Insert here your run settings comments.");
    EXPECT_EQ(pelmora::FieldToString(test.m_runInfo[0].NOTE_WEATHER), "Insert here your weather information comments.");
    // Autoscale entry c modulo 4 for each logged channel; the test has no channel 3 to rename.
    EXPECT_FLOAT_EQ(test.m_descMisure[1].plotMax, 100.0f);
    EXPECT_EQ(pelmora::FieldToString(test.m_descMisure[1].name), "EGT");
    EXPECT_EQ(+test.m_descMisure[0].selected, 1u);
    EXPECT_EQ(Doc().GetRunTitle(0, 2), "1-3 - Valley morning");
    std::string folder;
    EXPECT_EQ(settings_.GetDefaultTrackFolder(folder), 1);
    EXPECT_EQ(folder, folderText_);
}

TEST_F(DocumentLoad, RunOfALoadedFileIsShownWithoutReadingItAgain)
{
    ASSERT_EQ(Doc().LoadRun(path_.string(), 2, 0), 1);
    EXPECT_TRUE(Doc().IsRunShown(0, 1));
    EXPECT_FALSE(Doc().IsRunShown(0, 2));
    hints_.hints.clear();
    fs::remove(path_);   // no second open could succeed now
    pelmora::MessageCapture messages;
    ASSERT_EQ(Doc().LoadRun(path_.string(), 3, 0), 1);
    EXPECT_TRUE(Doc().IsRunShown(0, 2));
    EXPECT_EQ(Doc().GetLoadedTestCount(), 1);
    EXPECT_EQ(hints_.Numbers(), std::vector<int>{HINT_RUN_LOADED});
    EXPECT_TRUE(host_.opened.size() == 2u);   // only the first load made windows
    EXPECT_EQ(Doc().LoadRun(path_.string(), 3, 0), 0);
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].text, "File " + path_.string() + " was already opened.");
    // The same path in other letter case names another file, which is not there.
    std::string upper = path_.string();
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(Doc().LoadRun(upper, 3, 0), 0);
    EXPECT_EQ(Doc().GetLoadedTestCount(), 1);
}

TEST_F(DocumentLoad, FifthTestFindsNoFreeSlot)
{
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1) << i;   // whole-test loads open copies
    EXPECT_EQ(Doc().GetFirstFreeSlot(), 4);
    Doc().UnloadRun(3, 1);
    Doc().UnloadRun(3, 2);   // slot 3 stays loaded with run 3 shown
    pelmora::MessageCapture messages;
    EXPECT_EQ(Doc().LoadRun(path_.string(), 1, 0), 0);
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].text,
              "You reached the maximum number of loadable runs. Unload a run to load another one");
}

TEST_F(DocumentLoad, FilesThatCannotBeShownLeaveTheSlotEmpty)
{
    pelmora::MessageCapture messages;
    EXPECT_EQ(Doc().LoadRun((folder_.Path() / "DATA" / "missing.drk").string(), -1, 0), 0);
    EXPECT_EQ(Doc().LoadRun(path_.string(), 9, 0), 0);   // the file has no run 9
    ASSERT_EQ(messages.Messages().size(), 2u);
    EXPECT_FALSE(messages.Messages()[0].text.empty());
    EXPECT_EQ(messages.Messages()[1].text, "File " + path_.string() + " has no run 9.");
    EXPECT_EQ(Doc().GetLoadedTestCount(), 0);
    EXPECT_TRUE(hints_.hints.empty());
    EXPECT_TRUE(host_.opened.empty());
}

TEST_F(DocumentLoad, FindLoadedTestAsksTheFirstMatchingSlot)
{
    ASSERT_EQ(Doc().LoadRun(path_.string(), 1, 0), 1);
    ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);   // slot 1 shows every run
    int slot = -1;
    EXPECT_TRUE(Doc().FindLoadedTest(folderText_, file_.fileName, slot, -1));
    EXPECT_EQ(slot, 0);
    EXPECT_TRUE(Doc().FindLoadedTest(folderText_, file_.fileName, slot, 1));
    // Run 2 is hidden in slot 0; slot 1 is never asked.
    EXPECT_FALSE(Doc().FindLoadedTest(folderText_, file_.fileName, slot, 2));
    EXPECT_FALSE(Doc().FindLoadedTest(folderText_ + "other/", file_.fileName, slot, -1));
}

// Two folders whose names differ only in a letter's case hold two tests: each
// loads into a slot of its own, and each is found loaded by its own folder
// and name, never by the other's.
TEST_F(DocumentLoad, TestsWhoseFoldersDifferInCaseAreTwoLoadedTests)
{
    const fs::path upper = folder_.Path() / "DATA" / "Race" / file_.fileName;
    const fs::path lower = folder_.Path() / "DATA" / "race" / file_.fileName;
    for (const fs::path& path : {upper, lower}) {
        fs::create_directories(path.parent_path());
        drktest::WriteFile(path, bytes_);
    }
    const std::string upperFolder = pelmora::Utf8ToCp1252(upper.parent_path().string() + "/");
    const std::string lowerFolder = pelmora::Utf8ToCp1252(lower.parent_path().string() + "/");
    pelmora::MessageCapture messages;
    ASSERT_EQ(Doc().LoadRun(upper.string(), -1, 0), 1);
    int slot = -1;
    EXPECT_FALSE(Doc().FindLoadedTest(lowerFolder, file_.fileName, slot, -1));
    EXPECT_FALSE(Doc().FindLoadedTest(upperFolder, "VALLEY.DRK", slot, -1));
    // A run of the other test is loaded from its own file, into a slot of its own.
    ASSERT_EQ(Doc().LoadRun(lower.string(), 2, 0), 1);
    EXPECT_EQ(Doc().GetLoadedTestCount(), 2);
    ASSERT_TRUE(Doc().FindLoadedTest(upperFolder, file_.fileName, slot, -1));
    EXPECT_EQ(slot, 0);
    ASSERT_TRUE(Doc().FindLoadedTest(lowerFolder, file_.fileName, slot, 2));
    ASSERT_TRUE(Doc().FindLoadedTest(lowerFolder, file_.fileName, slot, -1));
    EXPECT_EQ(slot, 1);
    EXPECT_EQ(Doc().GetTest(1)->GetFilePath(), lower.string());
    EXPECT_TRUE(messages.Messages().empty()) << messages.Messages().front().text;
}

TEST_F(DocumentLoad, FindLoadedTestCountsAShownRunRecordBehindAHiddenOneOfTheSameNumber)
{
    ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
    CQELGestioneDRKdragster* test = Doc().GetTest(0);
    ASSERT_NE(test, nullptr);
    ASSERT_GE(Doc().GetRunCount(0), 2);
    // Two records carry number 1: the first is hidden, the second shown.
    test->m_runInfo[1].NUMERO_RUN = test->m_runInfo[0].NUMERO_RUN;
    test->m_runState[0].flag = 0;
    int slot = -1;
    EXPECT_TRUE(Doc().FindLoadedTest(folderText_, file_.fileName, slot, test->m_runInfo[0].NUMERO_RUN));
    test->m_runState[1].flag = 0;
    EXPECT_FALSE(Doc().FindLoadedTest(folderText_, file_.fileName, slot, test->m_runInfo[0].NUMERO_RUN));
    EXPECT_EQ(slot, -1);
}

TEST_F(DocumentLoad, HelperChangesTheRowAndTheLoadedRunTogether)
{
    ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
    CQELUtilityRunInfo helper;
    helper.SetDocument(&Doc());
    EXPECT_EQ(helper.SetTimeReaction(0, 0, -123), CQELUtilityRunInfo::kSetDone);
    EXPECT_EQ(helper.SetTimeReaction(0, 1, 12345), CQELUtilityRunInfo::kSetDone);
    EXPECT_EQ(Column("TIME_REACTION"), "-12|1234|55|55");
    EXPECT_EQ(Column("TIMENEW_REACTION"), "-123|12345|550|550");
    const RUNINFO& first = Doc().GetTest(0)->m_runInfo[0];
    EXPECT_EQ(+first.TIME_REACTION, -12);
    EXPECT_EQ(+first.TIMENEW_REACTION, -123);

    EXPECT_EQ(helper.SetWindDirection(0, 2, -90), CQELUtilityRunInfo::kSetDone);
    EXPECT_EQ(Column("WIND_DIRECTION"), "0|0|-90|0");
    EXPECT_EQ(+Doc().GetTest(0)->m_runInfo[2].WIND_DIRECTION, -90);

    EXPECT_EQ(helper.SetRunName(0, 1, std::string(45, 'n')), CQELUtilityRunInfo::kSetDone);
    EXPECT_EQ(pelmora::FieldToString(Doc().GetTest(0)->m_runInfo[1].NOME_RUN), std::string(39, 'n'));
    EXPECT_EQ(Column("NOME_RUN"), "row 1|" + std::string(39, 'n') + "|row 3|row 4");

    // The 500-ft time and speed live in the 660-ft fields.
    helper.SetTime0500(0, 0, 56789);
    helper.SetSpeed0500(0, 0, 101.5f);
    const std::string after500 = Column("TIME_0660 || ',' || TIMENEW_0660 || ',' || SPEED_0660");
    helper.SetTime0660(0, 0, 56789);
    helper.SetSpeed0660(0, 0, 101.5f);
    EXPECT_EQ(Column("TIME_0660 || ',' || TIMENEW_0660 || ',' || SPEED_0660"), after500);
    EXPECT_EQ(+Doc().GetTest(0)->m_runInfo[0].TIME_0660, 5678);
    EXPECT_EQ(+Doc().GetTest(0)->m_runInfo[0].TIMENEW_0660, 56789);
    // The other test's row with run code 0 was never touched.
    EXPECT_EQ(Column("COUNT(*)"), "4");
}

TEST_F(DocumentLoad, HelperSkipsTheDatabaseForARunWithoutRowAndRefusesBadAddresses)
{
    Sql("DELETE FROM TAB_RUN WHERE CODICE_PROVA = 7 AND NUMERO_RUN = 3");
    ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
    Doc().GetTest(0)->SetModified(0);
    CQELUtilityRunInfo helper;
    EXPECT_EQ(helper.SetMaxRpm(0, 2, 7000.0f), CQELUtilityRunInfo::kSetNothing);   // detached
    EXPECT_EQ(Doc().GetTest(0)->IsModified(), 0);
    helper.SetDocument(&Doc());
    EXPECT_EQ(helper.SetMaxRpm(0, 2, 7000.0f), CQELUtilityRunInfo::kSetNoRow);
    EXPECT_FLOAT_EQ(Doc().GetTest(0)->m_runInfo[2].MAX_RPM, 7000.0f);
    EXPECT_EQ(Doc().GetTest(0)->IsModified(), 1);
    EXPECT_EQ(Column("MAX_RPM"), "0.0|0.0|0.0");
    for (const auto& [slot, run] : {std::pair{0, 3}, std::pair{0, -1}, std::pair{1, 0}, std::pair{4, 0}, std::pair{-1, 0}})
        EXPECT_EQ(helper.SetMaxRpm(slot, run, 1.0f), CQELUtilityRunInfo::kSetNothing) << slot << "," << run;
}

TEST_F(DocumentLoad, RunDateKeepsTheRecordsTimeOfDay)
{
    setenv("TZ", "UTC", 1);
    tzset();
    ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
    Doc().GetTest(0)->m_runInfo[0].DATE_TIME = 1170000000 + 14 * 3600;   // 2007-01-28 ... 
    CQELUtilityRunInfo helper;
    helper.SetDocument(&Doc());
    std::time_t date = 0;
    ASSERT_EQ(CQELUtilityRunInfo::ParseDate("05 12 2007", date), 1);
    helper.SetRunDate(0, 0, date);
    const std::time_t stored = static_cast<std::time_t>(Doc().GetTest(0)->m_runInfo[0].DATE_TIME);
    EXPECT_EQ(CQELUtilityRunInfo::FormatDate(stored), "Sat 05 12 2007");
    std::tm before{}, after{};
    const std::time_t old = 1170000000 + 14 * 3600;
    gmtime_r(&old, &before);
    gmtime_r(&stored, &after);
    EXPECT_EQ(after.tm_hour, before.tm_hour);
    EXPECT_EQ(after.tm_min, before.tm_min);
    EXPECT_EQ(after.tm_sec, before.tm_sec);
    unsetenv("TZ");
    tzset();
}

// The panels show and edit what the loaded tests hold: both are hidden once
// the last test is unloaded, and stay while a test is loaded.
TEST_F(DocumentLoad, UnloadingTheLastTestHidesBothPanels)
{
    ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 1), 1);
    host_.measureBar = true;
    host_.plotBar = true;
    Doc().UnloadRun(0, Doc().GetTest(0)->m_runInfo[0].NUMERO_RUN);
    ASSERT_EQ(Doc().GetLoadedTestCount(), 1);
    EXPECT_TRUE(host_.measureBar);
    EXPECT_TRUE(host_.plotBar);
    Doc().UnloadRun(0, -1);
    ASSERT_EQ(Doc().GetLoadedTestCount(), 0);
    EXPECT_FALSE(host_.measureBar);
    EXPECT_FALSE(host_.plotBar);
}

TEST_F(DocumentLoad, UnloadWritesTheFileAndTheMatchingRows)
{
    ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 1), 1);
    CQELUtilityRunInfo helper;
    helper.SetDocument(&Doc());
    helper.SetTimeReaction(0, 0, -123);
    Doc().GetTest(0)->m_runInfo[2].MAX_TEMP1 = 321.5f;   // reaches the rows only by the write-back
    host_.measureBar = true;
    hints_.hints.clear();

    Doc().UnloadRun(0, -1);
    EXPECT_EQ(Doc().GetLoadedTestCount(), 0);
    EXPECT_EQ(hints_.Numbers(), std::vector<int>{HINT_RUN_UNLOADED});
    EXPECT_FALSE(host_.measureBar);
    EXPECT_EQ(host_.closed, (std::vector<int>{kFrameTimePlot, kFrameRunReport}));

    const drktest::Bytes written = drktest::ReadFile(path_);
    EXPECT_EQ(FileInt(written, RunField(written, 0, 511)), -12);
    EXPECT_EQ(FileInt(written, RunField(written, 0, 1297)), -123);
    EXPECT_EQ(FileText(written, RunField(written, 1, 64)), "Run 2");
    // Runs 1 to 3 in the file against rows 1 to 4: three rows follow the file.
    EXPECT_EQ(Column("NOME_RUN"), "Run 1|Run 2|Run 3|row 4");
    EXPECT_EQ(Column("NOTE_READINGS"),
              "Insert here your run readings comments.|Insert here your run readings comments."
              "|Insert here your run readings comments.|old note");
    EXPECT_EQ(Column("MAX_TEMP1"), "0.0|0.0|321.5|0.0");
    EXPECT_EQ(Column("TIME_0060 || ',' || TIMENEW_0060"), "1234,12340|1300,13000|1411,14110|0,0");
    EXPECT_FALSE(fs::exists(folder_.Path() / "DATA" / "~drk_save.bak"));
}

TEST_F(DocumentLoad, FailedWriteKeepsTheSlotAndTheRowsUntilTheNextUnload)
{
    ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
    pelmora::CopyToField(Doc().GetTest(0)->m_runInfo[0].NOTE_READINGS, "new note");
    // A folder where the file was: the test cannot be written back.
    fs::remove(path_);
    fs::create_directory(path_);
    hints_.hints.clear();
    {
        pelmora::MessageCapture messages;
        Doc().UnloadRun(0, -1);
        ASSERT_EQ(messages.Messages().size(), 1u);
        EXPECT_FALSE(messages.Messages()[0].text.empty());
    }
    EXPECT_EQ(Doc().GetLoadedTestCount(), 1);
    EXPECT_EQ(Doc().GetTest(0)->IsModified(), 1);
    EXPECT_TRUE(Doc().IsRunShown(0, 0));
    EXPECT_EQ(Column("NOTE_READINGS"), "old note|old note|old note|old note");
    EXPECT_TRUE(host_.closed.empty());

    // The next unload tries again.
    fs::remove(path_);
    drktest::WriteFile(path_, bytes_);
    pelmora::MessageCapture messages;
    Doc().UnloadRun(0, -1);
    EXPECT_TRUE(messages.Messages().empty());
    EXPECT_EQ(Doc().GetLoadedTestCount(), 0);
    const drktest::Bytes written = drktest::ReadFile(path_);
    EXPECT_EQ(FileText(written, RunField(written, 0, 953)), "new note");
    // The rows now follow the file, whose other runs hold no readings note.
    EXPECT_EQ(Column("NOTE_READINGS"), "new note|||old note");
}

// One of several shown runs hidden while the test's file cannot be written
// (its disk full): the save's box says why, the run is hidden and the views
// are told, and the test stays loaded with its changes, which the next
// unload saves.
TEST_F(DocumentLoad, HidingOneOfSeveralRunsOfATestThatCannotBeSavedHidesItAndKeepsTheChanges)
{
    RowsFollowTheFile();
    ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
    pelmora::CopyToField(Doc().GetTest(0)->m_runInfo[0].NOTE_READINGS, "edited note");
    const std::string rows = Column("NOTE_READINGS");
    const drktest::Bytes saved = drktest::ReadFile(path_);
    hints_.hints.clear();
    ASSERT_NO_FATAL_FAILURE(HideRun2WhileTheDiskIsFull());
    EXPECT_FALSE(Doc().IsRunShown(0, 1));
    EXPECT_TRUE(Doc().IsRunShown(0, 0));
    EXPECT_TRUE(Doc().IsRunShown(0, 2));
    EXPECT_EQ(hints_.Numbers(), std::vector<int>{HINT_RUN_UNLOADED});
    EXPECT_EQ(Doc().GetCurrentRunNumber(), 3);  // the last shown run of the slot
    EXPECT_EQ(Doc().GetLoadedTestCount(), 1);
    EXPECT_EQ(Doc().GetTest(0)->IsModified(), 1);
    EXPECT_EQ(pelmora::FieldToString(Doc().GetTest(0)->m_runInfo[0].NOTE_READINGS), "edited note");
    EXPECT_EQ(drktest::ReadFile(path_), saved);
    EXPECT_EQ(Column("NOTE_READINGS"), rows);
    EXPECT_TRUE(host_.closed.empty());

    // The next unload saves the changes.
    pelmora::MessageCapture later;
    Doc().UnloadRun(0, -1);
    EXPECT_TRUE(later.Messages().empty());
    EXPECT_EQ(Doc().GetLoadedTestCount(), 0);
    const drktest::Bytes written = drktest::ReadFile(path_);
    EXPECT_EQ(FileText(written, RunField(written, 0, 953)), "edited note");
}

// A changed test whose file cannot be written (its disk full) when it is to
// go: unloaded, or at a close of the document or the program. One box gives
// the save's reason and asks whether to let the changes go; only Yes does.
TEST_F(DocumentLoad, ATestThatCannotBeSavedAsItGoesIsKeptUnlessTheUserLetsItsChangesGo)
{
    struct Case {
        const char* name;
        bool programEnds;  // a close; otherwise an unload of the whole test
        int answer;
        bool kept;
    };
    const Case cases[] = {
        {"unload, kept", false, pelmora::ResultNo, true},
        {"unload, let go", false, pelmora::ResultYes, false},
        {"unload, box closed", false, pelmora::ResultOk, true},
        {"program end, kept", true, pelmora::ResultNo, true},
        {"program end, let go", true, pelmora::ResultYes, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc_.reset();
        drktest::WriteFile(path_, bytes_);
        // Each case starts with the first run's row as its file holds it.
        Sql("UPDATE TAB_RUN SET NOTE_READINGS = '" + FileText(bytes_, RunField(bytes_, 0, 953)) +
            "' WHERE CODICE_PROVA = 7 AND NUMERO_RUN = (SELECT MIN(NUMERO_RUN) FROM TAB_RUN WHERE CODICE_PROVA = 7)");
        const std::string rows = Column("NOTE_READINGS");
        ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
        // Loaded, the test counts as changed: its run notes are what changed
        // here, written to the run's row at once as an edit does.
        pelmora::CopyToField(Doc().GetTest(0)->m_runInfo[0].NOTE_READINGS, "edited note");
        Sql("UPDATE TAB_RUN SET NOTE_READINGS = 'edited note' WHERE CODICE_PROVA = 7 AND NUMERO_RUN = " +
            std::to_string(Doc().GetTest(0)->m_runInfo[0].NUMERO_RUN));
        const std::string edited = Column("NOTE_READINGS");
        ASSERT_NE(edited, rows);
        DrkOutputFile::SetWriteFailureHook([](std::uint64_t, std::size_t) { return true; });
        pelmora::MessageCapture messages(c.answer);
        bool closes = true;
        if (c.programEnds)
            closes = Doc().SaveChangedTestsBeforeClose(true);
        else
            Doc().UnloadRun(0, -1);
        DrkOutputFile::SetWriteFailureHook({});
        ASSERT_EQ(messages.Messages().size(), 1u);
        const pelmora::Message& box = messages.Messages()[0];
        EXPECT_EQ(box.text, "The test file '" + path_.string() +
                                "' cannot be saved: there is no space left on the disk.\nFree some space on that "
                                "disk, then " + (c.programEnds ? "close DragPelmora" : "unload it") +
                                " again.\nThe file keeps what it held before.\n\n" +
                                CPelmoraDoc::KeepChangesQuestion(c.programEnds));
        EXPECT_EQ(box.buttons, pelmora::ButtonsYesNo);
        EXPECT_EQ(box.defaultButton, pelmora::ResultNo);
        EXPECT_EQ(drktest::ReadFile(path_), bytes_);
        // Changes let go leave the rows as the file is; kept ones stay in both.
        EXPECT_EQ(Column("NOTE_READINGS"), c.kept ? edited : rows);
        if (c.programEnds) {
            EXPECT_EQ(closes, !c.kept);
            EXPECT_EQ(Doc().GetLoadedTestCount(), 1);
        } else {
            EXPECT_EQ(Doc().GetLoadedTestCount(), c.kept ? 1 : 0);
        }
        if (!c.kept)
            continue;
        // Kept: the changes are there, and the next try saves them.
        EXPECT_EQ(Doc().GetTest(0)->IsModified(), 1);
        EXPECT_EQ(pelmora::FieldToString(Doc().GetTest(0)->m_runInfo[0].NOTE_READINGS), "edited note");
        pelmora::MessageCapture later;
        if (c.programEnds)
            EXPECT_TRUE(Doc().SaveChangedTestsBeforeClose(true));
        else
            Doc().UnloadRun(0, -1);
        EXPECT_TRUE(later.Messages().empty());
        const drktest::Bytes written = drktest::ReadFile(path_);
        EXPECT_EQ(FileText(written, RunField(written, 0, 953)), "edited note");
    }
}

// A changed test whose file's write throws (a failure of the system that
// comes as an exception, no memory left) when it is unloaded or when the
// program ends: the one box names the file, gives the reason and the step
// that saves the test again, and the test stays loaded with its changes.
TEST_F(DocumentLoad, ATestWhoseWriteThrowsAsItGoesIsToldWithTheReason)
{
    struct Thrower {
        const char* name;
        void (*thrower)();
        std::string reason;
    } const throwers[] = {
        {"an exception of the C library's rename", [] { throw std::runtime_error("rename refused by the test"); },
         "the file could not be written: rename refused by the test.\nCheck the disk and the folder"},
        {"no memory left", [] { throw std::bad_alloc(); },
         "there was not enough memory to write it.\nClose other programs to free some memory"},
    };
    for (const Thrower& t : throwers) {
        for (const bool programEnds : {false, true}) {
            SCOPED_TRACE(std::string(t.name) + (programEnds ? ", program end" : ", unload"));
            doc_.reset();
            drktest::WriteFile(path_, bytes_);
            ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
            pelmora::CopyToField(Doc().GetTest(0)->m_runInfo[0].NOTE_READINGS, "edited note");
            Doc().GetTest(0)->SetModified(1);
            const fs::path target = path_;
            pelmora::AtomicFile::SetFailureHook([&](const fs::path& file) {
                if (file == target)
                    t.thrower();
                return false;
            });
            pelmora::MessageCapture messages(pelmora::ResultNo);
            if (programEnds)
                EXPECT_FALSE(Doc().SaveChangedTestsBeforeClose(true));
            else
                Doc().UnloadRun(0, -1);
            pelmora::AtomicFile::SetFailureHook({});
            ASSERT_EQ(messages.Messages().size(), 1u);
            EXPECT_EQ(messages.Messages()[0].text,
                      "The test file '" + path_.string() + "' cannot be saved: " + t.reason + ", then " +
                          (programEnds ? "close DragPelmora" : "unload it") +
                          " again.\nThe file keeps what it held before.\n\n" +
                          CPelmoraDoc::KeepChangesQuestion(programEnds));
            EXPECT_EQ(drktest::ReadFile(path_), bytes_);
            ASSERT_EQ(Doc().GetLoadedTestCount(), 1);
            EXPECT_EQ(Doc().GetTest(0)->IsModified(), 1);
        }
    }
}

// Yes at an unload whose test cannot be saved, with a test database that
// cannot be written either (its disk full): the rows go back to the file's
// values, and only a row that keeps a changed value is told, in one box that
// does not repeat what the question said.
TEST_F(DocumentLoad, ChangesLetGoWithADatabaseThatCannotBeWrittenAreToldOnlyWhenARowKeepsThem)
{
    struct Case {
        const char* name;
        bool rowEdited;  // the edit reached the run's row before the disk filled
    };
    for (const Case& c : {Case{"row as the file", false}, Case{"row edited", true}}) {
        SCOPED_TRACE(c.name);
        doc_.reset();
        Sql("DROP TRIGGER IF EXISTS full");
        drktest::WriteFile(path_, bytes_);
        // A save brings every row in line with the file.
        ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
        Doc().GetTest(0)->SetModified(1);
        Doc().UnloadRun(0, -1);
        ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
        const std::string rows = Column("NOTE_READINGS");
        pelmora::CopyToField(Doc().GetTest(0)->m_runInfo[0].NOTE_READINGS, "edited note");
        Doc().GetTest(0)->SetModified(1);
        if (c.rowEdited)
            Sql("UPDATE TAB_RUN SET NOTE_READINGS = 'edited note' WHERE CODICE_PROVA = 7 AND NUMERO_RUN = " +
                std::to_string(Doc().GetTest(0)->m_runInfo[0].NUMERO_RUN));
        const std::string before = Column("NOTE_READINGS");
        Sql("CREATE TRIGGER full BEFORE UPDATE ON TAB_RUN BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
        DrkOutputFile::SetWriteFailureHook([](std::uint64_t, std::size_t) { return true; });
        pelmora::MessageCapture messages(pelmora::ResultYes);
        Doc().UnloadRun(0, -1);
        DrkOutputFile::SetWriteFailureHook({});
        EXPECT_EQ(Doc().GetLoadedTestCount(), 0);
        EXPECT_EQ(Column("NOTE_READINGS"), before);
        EXPECT_EQ(messages.Messages().size(), c.rowEdited ? 2u : 1u);
        EXPECT_NE(messages.Messages()[0].text.find(CPelmoraDoc::KeepChangesQuestion(false)), std::string::npos);
        if (!c.rowEdited) {
            EXPECT_EQ(before, rows);
            continue;
        }
        if (messages.Messages().size() < 2)
            continue;
        const std::string& told = messages.Messages()[1].text;
        EXPECT_EQ(told.rfind("The test database keeps values of run 1 of the test '" + path_.string() +
                                 "' that its file lacks: the test file was not written, and the rows could not be "
                                 "set back to the file's values.\n\n",
                             0),
                  0u)
            << told;
        EXPECT_NE(told.find("database or disk is full"), std::string::npos) << told;
        EXPECT_EQ(told.find("lost"), std::string::npos) << told;
        // The unload is over: the way on is the next load and unload, not another try.
        EXPECT_EQ(told.find("try again"), std::string::npos) << told;
        EXPECT_NE(told.find("What to do: load the test and unload it, which writes the values saved in its file to "
                            "the test database; when the error comes back, send this message to support."),
                  std::string::npos)
            << told;
    }
    Sql("DROP TRIGGER full");
}

// Yes at an unload or at the program's end whose test file cannot be
// saved, after a weather change that the test database did not take either:
// the box that asked is the only one. The rows hold nothing of the changes,
// so nothing is set back, and a file that may not even be opened now (its
// write permission taken away) is not named. A change the database did take
// is said, with the runs whose rows keep it and why they could not take the
// file's values back.
TEST_F(DocumentLoad, ChangesLetGoThatTheDatabaseNeverTookAreToldByTheQuestionAlone)
{
    RowsFollowTheFile();
    const struct {
        const char* name;
        bool programEnds;
        bool rowTook;  // the database took the change before its writes were refused
    } cases[] = {
        {"unload", false, false},
        {"program end", true, false},
        {"unload, the row took the change", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        doc_.reset();
        drktest::WriteFile(path_, bytes_);
        ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
        const RUNINFO& run = Doc().GetTest(0)->m_runInfo[0];
        AnswerAWindSpeed(run);
        const std::string rows = Column("WIND_SPEED");
        MayNotWrite(!c.rowTook);
        {
            pelmora::MessageCapture refused;
            ASSERT_EQ(Doc().EditWeatherCondition(0, 0, 0), kDialogOk);
            ASSERT_EQ(refused.Messages().size(), c.rowTook ? 0u : 1u);
        }
        const std::string edited = Column("WIND_SPEED");
        EXPECT_EQ(edited == rows, !c.rowTook) << edited;
        fs::permissions(path_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        DrkOutputFile::SetWriteFailureHook([](std::uint64_t, std::size_t) { return true; });
        pelmora::MessageCapture messages(pelmora::ResultYes);
        if (c.programEnds)
            EXPECT_TRUE(Doc().SaveChangedTestsBeforeClose(true));
        else
            Doc().UnloadRun(0, -1);
        DrkOutputFile::SetWriteFailureHook({});
        MayNotWrite(false);
        fs::permissions(path_, fs::perms::owner_write, fs::perm_options::add);
        EXPECT_EQ(Column("WIND_SPEED"), edited);
        EXPECT_EQ(drktest::ReadFile(path_), bytes_);
        ASSERT_EQ(messages.Messages().size(), c.rowTook ? 2u : 1u);
        EXPECT_NE(messages.Messages()[0].text.find(CPelmoraDoc::KeepChangesQuestion(c.programEnds)),
                  std::string::npos)
            << messages.Messages()[0].text;
        for (const pelmora::Message& m : messages.Messages())
            EXPECT_EQ(m.text.find("until the test is next saved"), std::string::npos) << m.text;
        if (!c.rowTook)
            continue;
        const std::string& told = messages.Messages()[1].text;
        EXPECT_EQ(told.rfind(RowsKeepRun1OfAFileThatCannotBeOpened(), 0), 0u) << told;
        EXPECT_NE(told.find("\nOnce it can be opened, load the test and unload it, which writes the values saved in "
                            "its file to the test database."),
                  std::string::npos)
            << told;
    }
}

// The same with the test file in a folder named with the words of the
// advice: the box that tells which rows keep the changes names the file as
// it is.
TEST_F(DocumentLoad, RowsThatKeepChangesLetGoNameAFolderWithTheWordsOfTheAdviceAsItIs)
{
    MoveTheTestTo(fs::path("a, then try again. What to do: try again; b") / "valley.drk");
    RowsFollowTheFile();
    ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
    const RUNINFO& run = Doc().GetTest(0)->m_runInfo[0];
    AnswerAWindSpeed(run);
    {
        pelmora::MessageCapture quiet;
        ASSERT_EQ(Doc().EditWeatherCondition(0, 0, 0), kDialogOk);
    }
    fs::permissions(path_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    DrkOutputFile::SetWriteFailureHook([](std::uint64_t, std::size_t) { return true; });
    pelmora::MessageCapture messages(pelmora::ResultYes);
    Doc().UnloadRun(0, -1);
    DrkOutputFile::SetWriteFailureHook({});
    fs::permissions(path_, fs::perms::owner_write, fs::perm_options::add);
    ASSERT_EQ(messages.Messages().size(), 2u);
    const std::string& told = messages.Messages()[1].text;
    EXPECT_EQ(told.rfind(RowsKeepRun1OfAFileThatCannotBeOpened(), 0), 0u) << told;
    EXPECT_TRUE(told.ends_with("\nOnce it can be opened, load the test and unload it, which writes the values saved "
                               "in its file to the test database."))
        << told;
}

TEST_F(DocumentLoad, RowsOfATestAreWrittenAllOrNone)
{
    ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
    for (int run = 0; run < 3; ++run)
        Doc().GetTest(0)->m_runInfo[static_cast<std::size_t>(run)].MAX_RPM = 5000.0f + run;
    // The third row refuses every update.
    Sql("CREATE TRIGGER refuse BEFORE UPDATE ON TAB_RUN WHEN NEW.NUMERO_RUN = 3 BEGIN SELECT RAISE(ABORT, 'locked'); END");
    pelmora::MessageCapture messages;
    Doc().UnloadRun(0, -1);
    ASSERT_EQ(messages.Messages().size(), 1u);
    // What happened: the file is saved, the rows are not; and why.
    const std::string& told = messages.Messages()[0].text;
    EXPECT_EQ(told.rfind("The test file '" + path_.string() +
                             "' is saved, but the test database did not take the values of its runs; the database "
                             "keeps old values of runs 1, 2 and 3.\n\n",
                         0),
              0u)
        << told;
    EXPECT_NE(told.find("locked"), std::string::npos) << told;
    EXPECT_EQ(messages.Messages()[0].icon, pelmora::MessageIcon::Warning);
    EXPECT_EQ(Column("MAX_RPM"), "0.0|0.0|0.0|0.0");
    const drktest::Bytes written = drktest::ReadFile(path_);
    float rpm = 0.0f;
    const std::uint32_t bits = drktest::Get32(written, RunField(written, 2, 565));
    std::memcpy(&rpm, &bits, 4);
    EXPECT_FLOAT_EQ(rpm, 5002.0f);
}

// How the advice of a report ends for each cause of a refused row write:
// after the cause's remedy, the way on that the action's end leaves.
struct RefusedRows {
    const char* name;
    RowRefusal cause;
    const char* reason;      // the cause in SQLite's or the program's words
    const char* remedy;      // the advice up to its way on
    bool restart;            // the cause needs the program started again
};
const RefusedRows kRefusedRows[] = {
    {"full disk", RowRefusal::kFullDisk, "database or disk is full",
     "What to do: free some space on the disk, then ", false},
    {"may not write", RowRefusal::kMayNotWrite, "attempt to write a readonly database",
     "What to do: make sure you may write the database file and its folder, then start the program again, ", true},
    {"file replaced", RowRefusal::kReplaced, "was replaced while the program was running",
     "What to do: to use the file now in its place, make sure it is the test database you want, then start the "
     "program again, ",
     true},
    {"folder in the file's place", RowRefusal::kFolderInPlace, "cannot be written: a folder now has its name",
     "What to do: move or rename that folder and put the test database back in its place (from where it was moved, "
     "or from your backup), then start the program again, ",
     true},
};
constexpr const char* kUnloadWritesRows =
    "unload the test, which writes its values to its file and to the test database.";
constexpr const char* kReloadWritesRows =
    "load the test and unload it, which writes the values saved in its file to the test database.";
// After a run dialog's OK nothing is saved yet: the file takes the new
// values when the program closes.
constexpr const char* kSaveAtCloseThenReloadWritesRows =
    "load the test and unload it, which writes the test file's values to the test database; closing the program "
    "saves the new values in the test file first.";

// The box about refused rows: it opens as `opening`, gives SQLite's reason
// and the cause's remedy ending in `way`, and never says to try again what
// is over.
void ExpectRefusedRowsTold(const std::string& told, const std::string& opening, const RefusedRows& c, const char* way)
{
    EXPECT_EQ(told.rfind(opening, 0), 0u) << told;
    EXPECT_NE(told.find(c.reason), std::string::npos) << told;
    EXPECT_NE(told.find(std::string(c.remedy) + way), std::string::npos) << told;
    EXPECT_EQ(told.find("try again"), std::string::npos) << told;
}

// A run dialog whose values the test database cannot take: the loaded test
// keeps them, one box for the whole dialog says why and how they reach the
// database (never to try again what is over), and the unload writes them once
// the database takes writes again.
TEST_F(DocumentLoad, ARunEditTheDatabaseCannotTakeIsToldOnceAndWrittenAtTheUnload)
{
    for (const RefusedRows& c : kRefusedRows) {
        SCOPED_TRACE(c.name);
        const auto refuse = [&](bool on) { RefuseRows(c.cause, on); };
        doc_.reset();
        drktest::WriteFile(path_, bytes_);
        Sql("UPDATE TAB_RUN SET TIME_REACTION = 55, TIMENEW_REACTION = 550, LANE = 0, TIME_DIAL_IN = 0,"
            " TIMENEW_DIAL_IN = 0");
        ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
        host_.performance = {};
        host_.performance.timeDialIn = "9.5";
        host_.performance.timeReaction = "0.5";
        host_.performance.lane = 1;
        refuse(true);
        {
            pelmora::MessageCapture messages;
            EXPECT_EQ(Doc().EditRunPerformance(0, 1, 0), kDialogOk);
            refuse(false);
            ASSERT_EQ(messages.Messages().size(), 1u);
            ExpectRefusedRowsTold(messages.Messages()[0].text,
                                  "The new values of run 2 of the test '" + path_.string() +
                                      "' are kept in the loaded test, but the test database did not take them.\n\n",
                                  c, c.restart ? kSaveAtCloseThenReloadWritesRows : kUnloadWritesRows);
            EXPECT_EQ(messages.Messages()[0].icon, pelmora::MessageIcon::Warning);
        }
        const RUNINFO& r = Doc().GetTest(0)->m_runInfo[1];
        EXPECT_EQ(+r.TIMENEW_REACTION, 5000);
        EXPECT_EQ(+r.TIMENEW_DIAL_IN, 95000);
        EXPECT_EQ(+r.LANE, 1);
        EXPECT_EQ(Doc().GetTest(0)->IsModified(), 1);
        EXPECT_EQ(Column("TIMENEW_REACTION || ',' || TIMENEW_DIAL_IN || ',' || LANE"), "550,0,0|550,0,0|550,0,0|550,0,0");

        pelmora::MessageCapture later;
        Doc().UnloadRun(0, -1);
        EXPECT_TRUE(later.Messages().empty()) << later.Messages().front().text;
        // Every run's row follows the file; the fourth run has none in it.
        EXPECT_EQ(Column("TIMENEW_REACTION || ',' || TIMENEW_DIAL_IN || ',' || LANE"),
                  "0,0,0|5000,95000,1|0,0,0|550,0,0");
    }
}

// A test file, or its folder, named with the words of a save's advice: the
// box of a save that fails names it as it is, and the advice alone says
// which command saves the test again.
TEST_F(DocumentLoad, ASaveThatFailsNamesATestFileNamedWithTheWordsOfTheAdviceAsItIs)
{
    for (const fs::path& relative : {fs::path("x, then save again.drk"), fs::path("y, then save again.") / "valley.drk"}) {
        SCOPED_TRACE(relative.string());
        doc_.reset();
        MoveTheTestTo(relative);
        ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
        pelmora::CopyToField(Doc().GetTest(0)->m_runInfo[0].NOTE_READINGS, "edited note");
        Doc().GetTest(0)->SetModified(1);
        ASSERT_NO_FATAL_FAILURE(HideRun2WhileTheDiskIsFull());
    }
}

// The reason why changes cannot be saved names a folder whose name holds the
// words of the database's advice: the box of a run edit the database does not
// take names it as it is, and the advice alone gives the way on.
TEST_F(DocumentLoad, ARunEditBoxNamesAFolderWithTheWordsOfTheAdviceAsItIs)
{
    const std::string reason = "the program folder '" +
                               (folder_.Path() / "a, then try again. What to do: try again; b, then start the program "
                                                 "again.").string() +
                               "' is read-only";
    pelmora::SetChangesNotSavedReason(reason);
    for (const RefusedRows& c : {kRefusedRows[0], kRefusedRows[1]}) {
        SCOPED_TRACE(c.name);
        doc_.reset();
        ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
        host_.performance = {};
        host_.performance.timeDialIn = "9.5";
        RefuseRows(c.cause, true);
        pelmora::MessageCapture messages;
        EXPECT_EQ(Doc().EditRunPerformance(0, 1, 0), kDialogOk);
        RefuseRows(c.cause, false);
        ASSERT_EQ(messages.Messages().size(), 1u);
        const std::string& told = messages.Messages()[0].text;
        EXPECT_EQ(told.rfind("The new values of run 2 of the test '" + path_.string() +
                                 "' are kept in the loaded test, but the test database did not take them.\n\n",
                             0),
                  0u)
            << told;
        EXPECT_NE(told.find(c.reason), std::string::npos) << told;
        EXPECT_TRUE(told.ends_with("\n\n" + std::string(c.remedy) +
                                   (c.restart ? kSaveAtCloseThenReloadWritesRows : kUnloadWritesRows) +
                                   "\n\nChanges cannot be saved: " + reason + "."))
            << told;
        Doc().GetTest(0)->SetModified(0);
    }
    pelmora::SetChangesNotSavedReason({});
}

// A save whose file is written but whose rows the test database does not
// take: the box says so and how the rows get the values, never to try again
// what is over. A test that goes (the whole test unloaded) has its rows
// written from its file at its next load and unload; one that stays loaded
// (one of its runs hidden) stays changed, so that its unload writes them.
TEST_F(DocumentLoad, RowsASaveCouldNotWriteAreToldWithHowTheyGetTheirValues)
{
    RowsFollowTheFile();
    for (const RefusedRows& c : kRefusedRows) {
        const auto refuse = [&](bool on) { RefuseRows(c.cause, on); };
        for (const bool whole : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (whole ? ", test unloaded" : ", one run hidden"));
            doc_.reset();
            drktest::WriteFile(path_, bytes_);
            Sql("UPDATE TAB_RUN SET MAX_RPM = 0.0");
            ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
            Doc().GetTest(0)->m_runInfo[1].MAX_RPM = 6100.0f;
            refuse(true);
            {
                pelmora::MessageCapture messages;
                Doc().UnloadRun(0, whole ? -1 : 3);
                refuse(false);
                ASSERT_EQ(messages.Messages().size(), 1u);
                ExpectRefusedRowsTold(messages.Messages()[0].text,
                                      "The test file '" + path_.string() +
                                          "' is saved, but the test database did not take the values of its runs; "
                                          "the database keeps old values of run 2.\n\n",
                                      c, c.restart || whole ? kReloadWritesRows : kUnloadWritesRows);
            }
            EXPECT_EQ(Column("MAX_RPM"), "0.0|0.0|0.0|0.0");
            EXPECT_EQ(Doc().GetLoadedTestCount(), whole ? 0 : 1);
            pelmora::MessageCapture later;
            if (whole) {
                ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
            } else {
                EXPECT_EQ(Doc().GetTest(0)->IsModified(), 1);
            }
            Doc().UnloadRun(0, -1);
            // The load that brings the values says which ones the rows lack.
            if (whole) {
                ASSERT_EQ(later.Messages().size(), 1u);
                EXPECT_NE(later.Messages()[0].text.find(":\nrun 2, the max rpm: ---- in the test database, 6100 in the file\n"
                                                        "The loaded test keeps the values of its file"),
                          std::string::npos)
                    << later.Messages()[0].text;
            } else {
                EXPECT_TRUE(later.Messages().empty()) << later.Messages().front().text;
            }
            EXPECT_EQ(Column("MAX_RPM"), "0.0|6100.0|0.0|0.0");
        }
    }
}

// A folder now has the name of the test's file when the whole test is to go:
// no file of the test is left on the disk, so the question says that Yes
// loses the whole test (naming its backup when there is one), not only the
// changes; No keeps it loaded, and Yes unloads it without a second box.
TEST_F(DocumentLoad, WithAFolderInPlaceOfItsFileTheQuestionSaysYesLosesTheWholeTest)
{
    const std::string backup = (folder_.Path() / "DATA" / "valley.bak").string();
    const struct {
        const char* name;
        bool withBackup;
        bool programEnds;
        int answer;
    } cases[] = {
        {"unload, No", false, false, pelmora::ResultNo},
        {"unload, Yes", false, false, pelmora::ResultYes},
        {"unload with a backup, Yes", true, false, pelmora::ResultYes},
        {"program end, No", false, true, pelmora::ResultNo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        doc_.reset();
        fs::remove_all(path_);
        fs::remove(backup);
        drktest::WriteFile(path_, bytes_);
        if (c.withBackup)
            drktest::WriteFile(backup, bytes_);
        ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
        fs::remove(path_);
        fs::create_directory(path_);
        pelmora::MessageCapture messages(c.answer);
        bool closes = true;
        if (c.programEnds)
            closes = Doc().SaveChangedTestsBeforeClose(true);
        else
            Doc().UnloadRun(0, -1);
        ASSERT_EQ(messages.Messages().size(), 1u);
        const std::string& told = messages.Messages()[0].text;
        EXPECT_NE(told.find("a folder now has its name"), std::string::npos) << told;
        // A test has no Save: the step that saves it again is the command's own.
        EXPECT_NE(told.find(c.programEnds ? "Move or rename that folder, then close DragPelmora again.\n"
                                          : "Move or rename that folder, then unload it again.\n"),
                  std::string::npos)
            << told;
        EXPECT_EQ(told.find("save again"), std::string::npos) << told;
        EXPECT_NE(told.find("Its test file is no longer on the disk, so Yes loses the whole test"), std::string::npos)
            << told;
        EXPECT_EQ(told.find("lose your changes"), std::string::npos) << told;
        EXPECT_EQ(told.find(backup) != std::string::npos, c.withBackup) << told;
        EXPECT_NE(told.find(c.withBackup ? "now, and only its backup is left.\n" : "now, and the test is lost.\n"),
                  std::string::npos)
            << told;
        EXPECT_EQ(messages.Messages()[0].defaultButton, pelmora::ResultNo);
        const bool kept = c.answer != pelmora::ResultYes;
        EXPECT_EQ(Doc().GetLoadedTestCount(), kept || c.programEnds ? 1 : 0);
        if (c.programEnds) {
            EXPECT_EQ(closes, !kept);
        }
        if (kept) {
            EXPECT_EQ(Doc().GetTest(0)->IsModified(), 1);
            EXPECT_TRUE(Doc().IsRunShown(0, 0));
        }
    }
    fs::remove_all(path_);
}

// A test file whose folder is now behind a loop of links cannot be saved, but
// it is still there behind the loop: the box says what the save says (the
// file keeps what it held) and asks only about the changes, never that the
// file is no longer on the disk.
TEST_F(DocumentLoad, ATestFileBehindALoopOfLinksIsNeverSaidToBeGone)
{
    const fs::path data = folder_.Path() / "DATA";
    const fs::path real = folder_.Path() / "DATA.real";
    fs::rename(data, real);
    fs::create_symlink("DATA.real", data);
    ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
    CQELGestioneDRKdragster& test = *Doc().GetTest(0);
    pelmora::CopyToField(test.m_parGar.driver, sizeof test.m_parGar.driver, "B. Driver");
    test.SetModified(1);
    const drktest::Bytes held = drktest::ReadFile(real / path_.filename());
    fs::remove(data);
    fs::create_symlink("loop", data);
    fs::create_symlink("DATA", folder_.Path() / "loop");
    pelmora::MessageCapture messages(pelmora::ResultNo);
    Doc().UnloadRun(0, -1);
    ASSERT_EQ(messages.Messages().size(), 1u);
    const std::string& told = messages.Messages()[0].text;
    EXPECT_NE(told.find("The file keeps what it held before.\n\nUnload the test anyway and lose your changes to it?"),
              std::string::npos)
        << told;
    EXPECT_EQ(told.find("no longer on the disk"), std::string::npos) << told;
    EXPECT_EQ(Doc().GetLoadedTestCount(), 1);
    EXPECT_EQ(drktest::ReadFile(real / path_.filename()), held);
    fs::remove(data);
    fs::remove(folder_.Path() / "loop");
    fs::rename(real, data);
}

// Yes at an unload or at the program's end, with a folder where the test's
// file was, leaves the run rows as they are: the question (the one box) says
// which runs' changed values the test database keeps, and says nothing of
// the database for a test whose runs were not changed.
TEST_F(DocumentLoad, WithAFolderInPlaceOfItsFileTheQuestionSaysWhichValuesTheDatabaseKeeps)
{
    const std::string backup = (folder_.Path() / "DATA" / "valley.bak").string();
    const struct {
        const char* name;
        bool programEnds;
        bool edited;  // run 2's dial-in changed in its dialog, which the database took
    } cases[] = {
        {"unload", false, true},
        {"program end", true, true},
        {"unload, nothing changed", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        doc_.reset();
        fs::remove_all(path_);
        drktest::WriteFile(path_, bytes_);
        drktest::WriteFile(backup, bytes_);
        Sql("UPDATE TAB_RUN SET TIME_DIAL_IN = 0, TIMENEW_DIAL_IN = 0");
        ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
        if (c.edited) {
            host_.performance = {};
            host_.performance.timeDialIn = "2.5";
            host_.performance.noteTimeSlip = pelmora::FieldToString(Doc().GetTest(0)->m_runInfo[1].NOTE_TIMESLIP);
            ASSERT_EQ(Doc().EditRunPerformance(0, 1, 0), kDialogOk);
        }
        const std::string rows = Column("TIME_DIAL_IN");
        EXPECT_EQ(rows, c.edited ? "0|2500|0|0" : "0|0|0|0");
        fs::remove(path_);
        fs::create_directory(path_);
        pelmora::MessageCapture messages(pelmora::ResultYes);
        if (c.programEnds)
            EXPECT_TRUE(Doc().SaveChangedTestsBeforeClose(true));
        else
            Doc().UnloadRun(0, -1);
        ASSERT_EQ(messages.Messages().size(), 1u);
        const std::string& told = messages.Messages()[0].text;
        EXPECT_NE(told.find("Yes loses the whole test"), std::string::npos) << told;
        if (c.edited)
            EXPECT_NE(told.find("now, and only its backup is left; the test database keeps the values you changed in "
                                "run 2.\n"),
                      std::string::npos)
                << told;
        else
            EXPECT_EQ(told.find("test database"), std::string::npos) << told;
        EXPECT_EQ(Column("TIME_DIAL_IN"), rows);
    }
    fs::remove_all(path_);
}

// The folder of the test's file moved away while the test is loaded: the
// save says that the folder is gone, naming it and what brings it back, and
// never that the file keeps what it held (there is none). The program cannot
// tell a folder moved from one deleted: the question says what Yes surely
// loses (the racer's changes, or only the load's own update) and that it
// loses the whole test only if the folder was deleted. After Yes, the folder
// put back brings the test back with all its runs.
TEST_F(DocumentLoad, WithItsFolderGoneTheSaveSaysSoAndNamesTheFolder)
{
    const fs::path data = folder_.Path() / "DATA";
    const fs::path moved = folder_.Path() / "DATA moved";
    const std::string lost = "; if the folder was deleted, not moved or renamed, Yes loses the whole test with all "
                             "its runs.\n";
    const std::string changedUnload = "Unload the test anyway and lose your changes to it?\nYes surely loses your "
                                      "changes that are not saved" + lost;
    const struct {
        const char* name;
        bool programEnds;
        bool edited;  // a note changed, which reaches no row before the save
        bool dialIn;  // run 2's dial-in changed in its dialog, which the database took
        int answer;
        std::string question;
    } cases[] = {
        {"unload of a changed test", false, true, false, pelmora::ResultNo,
         changedUnload + "Yes: the test is unloaded now.\nNo: the test stays loaded with the changes; unloading it "
                         "again saves it again."},
        {"program end with a changed test", true, true, false, pelmora::ResultNo,
         "Close DragPelmora anyway and lose your changes to this test?\nYes surely loses your changes that are not "
         "saved" + lost + "Yes: DragPelmora closes now.\nNo: DragPelmora stays open with the test; closing it again "
         "saves the test again."},
        {"unload of a test the racer did not change", false, false, false, pelmora::ResultNo,
         "Unload the test anyway, without the program's own update of its file?\nYou changed nothing in this test: "
         "Yes surely loses only the program's own update of its file, made when it loaded the test" + lost +
             "Yes: the test is unloaded now.\nNo: the test stays loaded; unloading it again saves it again."},
        {"unload of a test changed in a dialog, Yes", false, true, true, pelmora::ResultYes,
         changedUnload + "Yes: the test is unloaded now; the test database keeps the values you changed in run 2.\n"
                         "No: the test stays loaded with the changes; unloading it again saves it again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        doc_.reset();
        drktest::WriteFile(path_, bytes_);
        ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
        if (c.edited)
            pelmora::CopyToField(Doc().GetTest(0)->m_runInfo[0].NOTE_READINGS, "edited note");
        if (c.dialIn) {
            host_.performance = {};
            host_.performance.timeDialIn = "2.5";
            host_.performance.noteTimeSlip = pelmora::FieldToString(Doc().GetTest(0)->m_runInfo[1].NOTE_TIMESLIP);
            ASSERT_EQ(Doc().EditRunPerformance(0, 1, 0), kDialogOk);
        }
        fs::rename(data, moved);
        pelmora::MessageCapture messages(c.answer);
        if (c.programEnds)
            EXPECT_FALSE(Doc().SaveChangedTestsBeforeClose(true));
        else
            Doc().UnloadRun(0, -1);
        fs::rename(moved, data);
        ASSERT_EQ(messages.Messages().size(), 1u);
        const std::string& told = messages.Messages()[0].text;
        EXPECT_EQ(told, "The test file '" + path_.string() + "' cannot be saved: its folder '" + data.string() +
                            "' is gone: it was moved, renamed or deleted.\nPut the folder back in its place, then " +
                            (c.programEnds ? "close DragPelmora" : "unload it") + " again.\n\n" + c.question);
        EXPECT_EQ(told.find("keeps what it held"), std::string::npos) << told;
        EXPECT_EQ(told.find("no longer on the disk"), std::string::npos) << told;
        EXPECT_EQ(told.find("changes") != std::string::npos, c.edited) << told;
        if (c.answer == pelmora::ResultYes) {
            // The folder was only moved: the test is there again, whole.
            EXPECT_EQ(Doc().GetLoadedTestCount(), 0);
            ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
            EXPECT_EQ(Doc().GetRunCount(0), 3);
            continue;
        }
        ASSERT_EQ(Doc().GetLoadedTestCount(), 1);
        EXPECT_EQ(Doc().GetTest(0)->IsModified(), 1);
    }
}

// A test in a folder whose name holds letters Windows-1252 lacks, or a byte
// that is no UTF-8: a save that fails names the file and its folder as the
// disk names them, never with '?' in place of a letter.
TEST_F(DocumentLoad, ASaveThatFailsNamesAFolderOfAnyLettersAsTheDiskNamesIt)
{
    const fs::path moved = folder_.Path() / "away";
    for (const auto& folder : pelmora::testing::ForeignFolders()) {
        SCOPED_TRACE(folder.what);
        const fs::path data = folder_.Path() / folder.name;
        const fs::path file = data / "run.drk";
        fs::create_directories(data);
        drktest::WriteFile(file, bytes_);
        doc_.reset();
        ASSERT_EQ(Doc().LoadRun(file.string(), -1, 0), 1);
        pelmora::CopyToField(Doc().GetTest(0)->m_runInfo[0].NOTE_READINGS, "edited note");
        fs::rename(data, moved);
        {
            pelmora::MessageCapture messages(pelmora::ResultYes);
            Doc().UnloadRun(0, -1);
            ASSERT_EQ(messages.Messages().size(), 1u);
            const std::string& told = messages.Messages()[0].text;
            EXPECT_EQ(told.rfind("The test file '" + file.string() + "' cannot be saved: its folder '" + data.string() +
                                     "' is gone: it was moved, renamed or deleted.\n",
                                 0),
                      0u)
                << told;
        }
        fs::rename(moved, data);
        EXPECT_EQ(Doc().GetLoadedTestCount(), 0);
        fs::remove_all(data);
    }
}

// An unload or the program's end that cannot save a test the racer did not
// change (only the load updated it: the lap compared, the plot ranges, the
// points it computed): the box names what would be lost, the program's own
// update of the file, which the next load makes again, and speaks of no
// changes of the racer's. A whole new test's update is what its load filled
// in, which no later load makes again. A test the racer changed is asked
// about its changes, also when a save since the load took a change that the
// racer then took back: the file holds that change now.
TEST_F(DocumentLoad, ATestTheRacerDidNotChangeIsAskedOnlyAboutTheProgramsOwnUpdate)
{
    const std::string unloadQuestion =
        "Unload the test anyway, without the program's own update of its file?\nYou changed nothing in this test: the "
        "update is only what the program computed when it loaded the test, and the next load computes it again.\n"
        "Yes: the test is unloaded now, and its file stays as it was.\nNo: the test stays loaded; unloading it again "
        "saves it again.";
    enum class Before { kNothing, kEdited, kSavedThenTakenBack };
    const struct {
        const char* name;
        bool programEnds;
        Before before;
        int answer;
        std::string question;
        int newTest = 0;
    } cases[] = {
        {"unload, No", false, Before::kNothing, pelmora::ResultNo, unloadQuestion},
        {"unload, Yes", false, Before::kNothing, pelmora::ResultYes, unloadQuestion},
        {"program end, No", true, Before::kNothing, pelmora::ResultNo, CPelmoraDoc::OwnUpdateQuestion(true, true)},
        {"unload of a changed test, No", false, Before::kEdited, pelmora::ResultNo,
         CPelmoraDoc::KeepChangesQuestion(false)},
        {"unload of a change saved and taken back, No", false, Before::kSavedThenTakenBack, pelmora::ResultNo,
         CPelmoraDoc::KeepChangesQuestion(false)},
        {"unload of a whole new test, No", false, Before::kNothing, pelmora::ResultNo,
         "Unload the test anyway, without the program's own update of its file?\nYou changed nothing in this test: "
         "the update is only what the program computed and filled in when it loaded the test.\nYes: the test is "
         "unloaded now, and its file stays as it was.\nNo: the test stays loaded; unloading it again saves it again.",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        doc_.reset();
        drktest::WriteFile(path_, bytes_);
        ASSERT_EQ(Doc().LoadRun(path_.string(), -1, c.newTest), 1);
        ASSERT_EQ(Doc().GetTest(0)->IsModified(), 1);  // the load updated the test
        const std::uint64_t loaded = Doc().GetTest(0)->SavedContentDigest();
        RUNINFO& run = Doc().GetTest(0)->m_runInfo[0];
        const std::string note = pelmora::FieldToString(run.NOTE_READINGS);
        if (c.before != Before::kNothing)
            pelmora::CopyToField(run.NOTE_READINGS, "edited note");
        if (c.before == Before::kSavedThenTakenBack) {
            ASSERT_EQ(Doc().SaveTest(0), 1);
            pelmora::CopyToField(run.NOTE_READINGS, note);
            Doc().GetTest(0)->SetModified(1);
            ASSERT_EQ(Doc().GetTest(0)->SavedContentDigest(), loaded);
        }
        const drktest::Bytes onDisk = drktest::ReadFile(path_);
        DrkOutputFile::SetWriteFailureHook([](std::uint64_t, std::size_t) { return true; });
        pelmora::MessageCapture messages(c.answer);
        if (c.programEnds)
            Doc().SaveChangedTestsBeforeClose(true);
        else
            Doc().UnloadRun(0, -1);
        DrkOutputFile::SetWriteFailureHook({});
        ASSERT_EQ(messages.Messages().size(), 1u);
        const std::string& told = messages.Messages()[0].text;
        EXPECT_EQ(told, "The test file '" + path_.string() +
                            "' cannot be saved: there is no space left on the disk.\nFree some space on that disk, "
                            "then " + (c.programEnds ? "close DragPelmora" : "unload it") +
                            " again.\nThe file keeps what it held before.\n\n" + c.question);
        EXPECT_EQ(told.find("changes") != std::string::npos, c.before != Before::kNothing) << told;
        EXPECT_EQ(drktest::ReadFile(path_), onDisk);
        EXPECT_EQ(onDisk == bytes_, c.before != Before::kSavedThenTakenBack);
        const bool unloaded = c.answer == pelmora::ResultYes && !c.programEnds;
        ASSERT_EQ(Doc().GetLoadedTestCount(), unloaded ? 0 : 1);
        if (unloaded) {
            // What was not saved, the next load makes again.
            ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
            EXPECT_EQ(Doc().GetTest(0)->SavedContentDigest(), loaded);
        }
    }
}

// A time slip closed with OK and no value changed, on a test database that
// takes no writes: nothing is said, the run keeps its values whole (a speed
// the dialog shows to two decimals, a time of day the dialog shows without
// its seconds) and the test is no more changed than before. A change of the
// note alone reaches the row only with the save: nothing is said then
// either. A value the racer changes is new, and told when the database does
// not take it.
TEST_F(DocumentLoad, ATimeSlipOkWithNoValueChangedSaysNothingAndChangesNothing)
{
    ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
    CQELGestioneDRKdragster& test = *Doc().GetTest(0);
    test.m_runInfo[0].SPEED_1320 = 123.456f;
    // A run time with seconds, which the dialog does not show.
    test.m_runInfo[0].DATE_TIME = test.m_runInfo[0].DATE_TIME + 5 * 60 + 37;
    ASSERT_NE(test.m_runInfo[0].DATE_TIME % 60, 0);
    ASSERT_EQ(Doc().SaveTest(0), 1);
    ASSERT_EQ(test.IsModified(), 0);
    // The dialog hands back what it showed.
    using U = CQELUtilityRunInfo;
    const RUNINFO before = test.m_runInfo[0];
    tagRUN_PERFORMANCE_INPUT& shown = host_.performance;
    shown.timeOfDay = U::FormatTimeOfDay(static_cast<std::time_t>(before.DATE_TIME));
    shown.timeDialIn = U::FormatTimeDialIn(before.TIMENEW_DIAL_IN);
    shown.timeReaction = U::FormatTimeReaction(before.TIMENEW_REACTION);
    shown.time0060 = U::FormatTime0060(before.TIMENEW_0060);
    shown.time0330 = U::FormatTime0330(before.TIMENEW_0330);
    shown.time0660 = U::FormatTime0660(before.TIMENEW_0660);
    shown.time1000 = U::FormatTime1000(before.TIMENEW_1000);
    shown.time1320 = U::FormatTime1320(before.TIMENEW_1320);
    shown.speed0330 = U::FormatSpeed0330(before.SPEED_0330);
    shown.speed0660 = U::FormatSpeed0660(before.SPEED_0660);
    shown.speed1320 = U::FormatSpeed1320(before.SPEED_1320);
    ASSERT_EQ(shown.speed1320, "123.46");
    shown.lane = before.LANE;
    shown.noteTimeSlip = pelmora::FieldToString(before.NOTE_TIMESLIP);
    const std::string rows = Column("TIMENEW_DIAL_IN || ',' || SPEED_1320");
    FillTheDisk(true);
    {
        pelmora::MessageCapture messages;
        EXPECT_EQ(Doc().EditRunPerformance(0, 0, 0), kDialogOk);
        EXPECT_TRUE(messages.Messages().empty()) << messages.Messages().front().text;
    }
    EXPECT_EQ(std::memcmp(&before, &test.m_runInfo[0], sizeof before), 0);
    EXPECT_EQ(+test.m_runInfo[0].SPEED_1320, 123.456f);
    EXPECT_EQ(+test.m_runInfo[0].DATE_TIME, +before.DATE_TIME);
    EXPECT_EQ(test.IsModified(), 0);
    shown.noteTimeSlip = "tail wind";
    {
        pelmora::MessageCapture messages;
        EXPECT_EQ(Doc().EditRunPerformance(0, 0, 0), kDialogOk);
        EXPECT_TRUE(messages.Messages().empty()) << messages.Messages().front().text;
    }
    EXPECT_EQ(pelmora::FieldToString(test.m_runInfo[0].NOTE_TIMESLIP), "tail wind");
    EXPECT_EQ(+test.m_runInfo[0].DATE_TIME, +before.DATE_TIME);
    EXPECT_EQ(test.IsModified(), 1);
    EXPECT_EQ(Column("TIMENEW_DIAL_IN || ',' || SPEED_1320"), rows);
    shown.timeDialIn = "9.5";
    {
        pelmora::MessageCapture messages;
        EXPECT_EQ(Doc().EditRunPerformance(0, 0, 0), kDialogOk);
        ASSERT_EQ(messages.Messages().size(), 1u);
        EXPECT_EQ(messages.Messages()[0].text.rfind("The new values of run 1 of the test '" + path_.string() +
                                                        "' are kept in the loaded test, but the test database did "
                                                        "not take them.",
                                                    0),
                  0u)
            << messages.Messages()[0].text;
    }
    FillTheDisk(false);
    EXPECT_EQ(+test.m_runInfo[0].TIMENEW_DIAL_IN, 95000);
    EXPECT_EQ(+test.m_runInfo[0].SPEED_1320, 123.456f);
    EXPECT_EQ(test.IsModified(), 1);
    EXPECT_EQ(Column("TIMENEW_DIAL_IN || ',' || SPEED_1320"), rows);
}

// A folder now has the name of the test's file when it is to be loaded: the
// box names the file, says that a folder has its name and what brings the
// test back, its backup named when there is one.
TEST_F(DocumentLoad, ALoadOfAFileWhoseNameAFolderNowHasSaysSoAndWhatToDo)
{
    const std::string backup = (folder_.Path() / "DATA" / "valley.bak").string();
    const std::string opening = "The test file '" + path_.string() +
                                "' cannot be opened: a folder now has its name.\nMove or rename that folder and put "
                                "the test file back in its place";
    fs::remove(path_);
    fs::create_directory(path_);
    for (const bool withBackup : {false, true}) {
        SCOPED_TRACE(withBackup ? "with a backup" : "without a backup");
        if (withBackup)
            drktest::WriteFile(backup, bytes_);
        for (const int run : {-1, 2}) {
            pelmora::MessageCapture messages;
            EXPECT_EQ(Doc().LoadRun(path_.string(), run, 0), 0);
            EXPECT_EQ(Doc().GetLoadedTestCount(), 0);
            ASSERT_EQ(messages.Messages().size(), 1u);
            EXPECT_EQ(messages.Messages()[0].text,
                      opening + (withBackup ? ", or a copy of its backup '" + backup +
                                                  "' (the test as it was before the program first saved over it)."
                                            : std::string(".")));
        }
    }
    fs::remove_all(path_);
}

// The test database's file deleted while three tests are loaded: one with a
// run edited while the database still took it, one edited after it was gone,
// one only looked at. The end of the program tells the cause once, in one box
// for all three, and says of each test only what happened to it: every file
// is saved, and only the run whose edit the database did not take keeps old
// values there.
TEST_F(DocumentLoad, RowsTheDatabaseDidNotTakeAtTheEndAreToldOnceForAllTests)
{
    const std::string hill = (folder_.Path() / "DATA" / "hill.drk").string();
    const std::string dale = (folder_.Path() / "DATA" / "dale.drk").string();
    int code = kTestCode;
    for (const std::string& name : {std::string("hill.drk"), std::string("dale.drk")}) {
        drktest::Test600 t = doctest::ThreeRunTest();
        t.fileName = name;
        drktest::WriteFile(folder_.Path() / "DATA" / name, t.Build());
        ++code;
        Sql("INSERT INTO TAB_PROVE (CODICE_PROVA, NOME_PROVA, NOME_FILE, PATH_FILE) VALUES (" + std::to_string(code) +
            ", '" + name + "', '" + name + "', '" + folderText_ + "')");
        for (int run = 1; run <= 3; ++run)
            Sql("INSERT INTO TAB_RUN (CODICE_RUN, CODICE_PROVA, NUMERO_RUN, NOME_RUN) VALUES (" +
                std::to_string(100 * code + run) + ", " + std::to_string(code) + ", " + std::to_string(run) +
                ", 'row')");
    }
    for (const std::string& path : {path_.string(), hill, dale})
        ASSERT_EQ(Doc().LoadRun(path, -1, 0), 1) << path;
    const auto editDialIn = [&](int slot) {
        host_.performance = {};
        host_.performance.timeDialIn = "2.5";
        host_.performance.noteTimeSlip = pelmora::FieldToString(Doc().GetTest(slot)->m_runInfo[1].NOTE_TIMESLIP);
        EXPECT_EQ(Doc().EditRunPerformance(slot, 1, 0), kDialogOk);
    };
    editDialIn(0);
    ASSERT_TRUE(fs::remove(DatabaseFile()));
    {
        pelmora::MessageCapture refused;
        editDialIn(1);
        ASSERT_EQ(refused.Messages().size(), 1u);  // told as the edit was made
    }

    pelmora::MessageCapture messages;
    EXPECT_TRUE(Doc().SaveChangedTestsBeforeClose(true));
    ASSERT_EQ(messages.Messages().size(), 1u);
    const std::string& told = messages.Messages()[0].text;
    EXPECT_EQ(told.rfind("The test files are saved, but the test database did not take the values of their runs:\n"
                         "- '" + path_.string() + "'\n"
                         "- '" + hill + "': the database keeps old values of run 2\n"
                         "- '" + dale + "'\n\n",
                         0),
              0u)
        << told;
    const std::string gone = "The database file '" + DatabaseFile().string() + "' is gone";
    const std::size_t first = told.find(gone);
    EXPECT_NE(first, std::string::npos) << told;
    EXPECT_EQ(told.find(gone, first + 1), std::string::npos) << told;
    EXPECT_EQ(messages.Messages()[0].icon, pelmora::MessageIcon::Warning);
    // The files hold the edits.
    for (const std::string& path : {path_.string(), hill}) {
        const drktest::Bytes saved = drktest::ReadFile(path);
        EXPECT_EQ(FileInt(saved, RunField(saved, 1, 507)), 2500) << path;
    }
}

// A run dialog's values reach the test database the moment they are
// applied, the test file only with the unload: a program that ends before
// (killed in the save, say) leaves rows that differ from the file. The next
// load names each value that differs, keeps the file's (the rows follow the
// file), and the unload writes them into the rows. Rows that agree with the
// file, and runs without a row, say nothing.
TEST_F(DocumentLoad, ALoadNamesTheRunValuesInWhichTheRowsDifferFromTheFileAndKeepsTheFiles)
{
    const std::string path = path_.string();
    RowsFollowTheFile();
    {
        pelmora::MessageCapture agreeing;
        ASSERT_EQ(Doc().LoadRun(path, 2, 0), 1);
        EXPECT_TRUE(agreeing.Messages().empty());
        Doc().UnloadRun(0, -1);
    }
    Sql("UPDATE TAB_RUN SET WIND_SPEED = 6.5, NOTE_WEATHER = 'gusty' WHERE CODICE_RUN = 102");
    Sql("UPDATE TAB_RUN SET MAX_RPM = 7200 WHERE CODICE_RUN = 104");  // run 4: the file has no such run
    pelmora::MessageCapture messages;
    ASSERT_EQ(Doc().LoadRun(path, -1, 0), 1);
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].text,
              "The test database holds other run values than the test file '" + path +
                  "':\nrun 2, the wind speed: 6.50 in the test database, 0.00 in the file\nrun 2, the weather comments: 'gusty' in "
                  "the test database, '' in the file\nThe loaded test keeps the values of its file, and unloading it "
                  "writes them into the test database. If the database's values are the right ones, enter them again "
                  "in the run's dialogs before you unload the test.");
    EXPECT_EQ(messages.Messages()[0].icon, pelmora::MessageIcon::Warning);
    const float wind = Doc().GetTest(0)->m_runInfo[1].WIND_SPEED;  // a packed record: read by value
    EXPECT_EQ(wind, 0.0f);
    Doc().UnloadRun(0, -1);
    EXPECT_EQ(Column("IFNULL(WIND_SPEED, '-') || ',' || IFNULL(NOTE_WEATHER, '-')"), "0.0,|0.0,|0.0,|-,-");
}

TEST_F(DocumentLoad, UnloadingOneRunWritesBackAndMovesTheCurrentRun)
{
    ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
    Doc().GetTest(0)->m_runInfo[1].MAX_RPM = 6100.0f;
    Doc().UnloadRun(0, 3);
    EXPECT_EQ(Doc().GetLoadedTestCount(), 1);
    EXPECT_FALSE(Doc().IsRunShown(0, 2));
    EXPECT_EQ(Doc().GetCurrentRunIndex(), 1);   // the last shown run of the slot
    EXPECT_EQ(Doc().GetCurrentRunNumber(), 2);
    EXPECT_EQ(Column("MAX_RPM"), "0.0|6100.0|0.0|0.0");
    EXPECT_TRUE(host_.closed.empty());
    Doc().UnloadRun(0, 7);   // no such run: nothing is hidden
    EXPECT_TRUE(Doc().IsRunShown(0, 0));
    Doc().UnloadRun(0, 1);
    Doc().UnloadRun(0, 2);
    EXPECT_EQ(Doc().GetLoadedTestCount(), 0);
    EXPECT_EQ(host_.closed, (std::vector<int>{kFrameTimePlot, kFrameRunReport}));
}

TEST_F(DocumentLoad, DestructorWritesChangedTestsBack)
{
    ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
    Doc().GetTest(0)->m_runInfo[0].HUMIDITY = 42.0f;
    doc_.reset();
    EXPECT_EQ(Column("HUMIDITY"), "42.0|0.0|0.0|0.0");
}

TEST_F(DocumentLoad, RunPerformanceDialogAppliesWhatParses)
{
    ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
    host_.performance.timeDialIn = "9.5";
    host_.performance.timeReaction = "-0.0123";
    host_.performance.time0060 = "oops";         // left as it was
    host_.performance.time0330 = "4.5678";
    host_.performance.time0660 = "6.9";
    host_.performance.speed0660 = "98.5";
    host_.performance.speed1320 = "700";         // outside 0..600
    host_.performance.lane = 1;
    host_.performance.noteTimeSlip = "slip";
    hints_.hints.clear();
    EXPECT_EQ(Doc().EditRunPerformance(0, 1, 4), 1);
    EXPECT_EQ(host_.focusCodes, std::vector<int>{4});
    EXPECT_EQ(hints_.Numbers(), std::vector<int>{HINT_RUN_PERFORMANCE_CHANGED});
    const RUNINFO& r = Doc().GetTest(0)->m_runInfo[1];
    EXPECT_EQ(+r.TIMENEW_DIAL_IN, 95000);
    EXPECT_EQ(+r.TIMENEW_REACTION, -123);
    EXPECT_EQ(+r.TIME_0060, 1300);
    EXPECT_EQ(+r.TIMENEW_0330, 45678);
    EXPECT_EQ(+r.TIMENEW_0660, 69000);
    EXPECT_FLOAT_EQ(r.SPEED_0660, 98.5f);
    EXPECT_FLOAT_EQ(r.SPEED_1320, 0.0f);
    EXPECT_EQ(+r.LANE, 1);
    EXPECT_EQ(pelmora::FieldToString(r.NOTE_TIMESLIP), "slip");
    EXPECT_EQ(Column("TIMENEW_REACTION"), "550|-123|550|550");
    EXPECT_EQ(Column("LANE"), "0|1|0|0");

    host_.answer = kDialogCancel;
    hints_.hints.clear();
    EXPECT_EQ(Doc().EditRunPerformance(0, 1, 0), 2);
    EXPECT_TRUE(hints_.hints.empty());
}

// At 500 feet the dialog gives no 330' text while that row is hidden, and
// the one it shows for a slip whose times contradict each other; the 330'
// speed is never its.
TEST_F(DocumentLoad, FiveHundredFootRaceTakesOnlyAThreeThirtyTimeTheDialogGives)
{
    settings_.SetRunLength(CPelmoraSettings::kRunLength500);
    ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
    host_.performance.time0330 = "";
    host_.performance.speed0330 = "80";
    host_.performance.time0660 = "5.25";
    host_.performance.speed0660 = "120";
    ASSERT_EQ(Doc().EditRunPerformance(0, 0, 0), 1);
    const RUNINFO& r = Doc().GetTest(0)->m_runInfo[0];
    EXPECT_EQ(+r.TIME_0330, 0);
    EXPECT_FLOAT_EQ(r.SPEED_0330, 0.0f);
    EXPECT_EQ(+r.TIMENEW_0660, 52500);
    EXPECT_FLOAT_EQ(r.SPEED_0660, 120.0f);

    host_.performance.time0330 = "4.5";
    ASSERT_EQ(Doc().EditRunPerformance(0, 0, 0), 1);
    EXPECT_EQ(+r.TIMENEW_0330, 45000);
    EXPECT_EQ(+r.TIME_0330, 4500);
    EXPECT_FLOAT_EQ(r.SPEED_0330, 0.0f);
    EXPECT_EQ(+r.TIMENEW_0660, 52500);
}

TEST_F(DocumentLoad, NotesAloneStillReachTheFileAndTheRows)
{
    ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
    ASSERT_EQ(Doc().SaveTest(0), 1);   // now nothing is pending; the rows follow the file
    EXPECT_EQ(Doc().GetTest(0)->IsModified(), 0);
    host_.readings.maxRpm = "not a number";
    host_.readings.noteReadings = "tach read after the run";
    host_.readings.noteSettings = "jet 120";
    ASSERT_EQ(Doc().EditSettingsTachReadings(0, 2, 0), 1);
    EXPECT_EQ(hints_.Numbers().back(), HINT_READINGS_CHANGED);
    Doc().UnloadRun(0, -1);
    EXPECT_EQ(Column("NOTE_READINGS || ',' || NOTE_SETTINGS"),
              ",|,|tach read after the run,jet 120|old note,");
}

TEST_F(DocumentLoad, GeneralInfoDialogSetsDateNameGearingAndType)
{
    ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
    host_.general.date = "5/12/2007";
    host_.general.runName = "Final against the clock, lane two and a long name";
    host_.general.driveNumber = "18";
    host_.general.drivenNumber = "80";
    host_.general.wheelCirc = "60";
    host_.general.runType = 2;
    host_.general.noteRun = "good run";
    ASSERT_EQ(Doc().EditGeneralInfo(0, 0, 0), 1);
    EXPECT_EQ(hints_.Numbers().back(), HINT_GENERAL_INFO_CHANGED);
    const RUNINFO& r = Doc().GetTest(0)->m_runInfo[0];
    EXPECT_EQ(CQELUtilityRunInfo::FormatDate(static_cast<std::time_t>(r.DATE_TIME)), "Sat 05 12 2007");
    EXPECT_EQ(pelmora::FieldToString(r.NOME_RUN), std::string(host_.general.runName, 0, 39));
    EXPECT_EQ(+r.DRIVE_NUMBER, 18);
    EXPECT_EQ(+r.DRIVEN_NUMBER, 80);
    EXPECT_FLOAT_EQ(r.WHEEL_CIRC, 1524.0f);
    EXPECT_EQ(+r.CODICE_TIPO_RUN, 2);
    EXPECT_EQ(pelmora::FieldToString(r.NOTE_RUN), "good run");
    EXPECT_EQ(Column("CODICE_TIPO_RUN || ',' || DRIVE_NUMBER || ',' || WHEEL_CIRC"),
              "2,18,1524.0|0,0,0.0|0,0,0.0|0,0,0.0");
}

TEST_F(DocumentLoad, RunTabsFollowTheShownRuns)
{
    ASSERT_EQ(Doc().LoadRun(path_.string(), 1, 0), 1);
    ASSERT_EQ(Doc().LoadRun(path_.string(), 2, 0), 1);
    MemoryTabs tabs;
    tabs.items = {"Channels"};
    Doc().UpdateRunTabs(tabs, 1, HINT_RUN_LOADED);
    EXPECT_EQ(tabs.items, (std::vector<std::string>{"Channels", "1-1 - Valley morning", "1-2 - Valley morning"}));
    EXPECT_EQ(tabs.selected, 2);
    Doc().UnloadRun(0, 2);
    Doc().UpdateRunTabs(tabs, 1, HINT_RUN_UNLOADED);
    EXPECT_EQ(tabs.items, (std::vector<std::string>{"Channels", "1-1 - Valley morning"}));
    EXPECT_EQ(tabs.selected, 0);
    int slot = -1, run = -1, index = -1;
    EXPECT_EQ(Doc().ParseRunComboItem(tabs, 1, slot, run, index), 1);
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(run, 1);
    EXPECT_EQ(index, 0);
}

TEST_F(DocumentLoad, CurrentRunOpensHalfASecondBeforeTheStart)
{
    ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
    CQELGestioneDRKdragster& test = *Doc().GetTest(0);
    test.m_runInfo[0].RUN_START = 300;
    test.m_runInfo[1].RUN_START = 4000;
    Doc().SetCurrentRun(0, 0, 1);
    EXPECT_EQ(Doc().GetWindowStart(-1), 0);
    EXPECT_EQ(Doc().GetCursor(-1), 300);
    Doc().SetCurrentRun(0, 1, 2);
    EXPECT_EQ(Doc().GetWindowStart(-1), 3500);
    EXPECT_EQ(Doc().GetCursor(-1), 4000);

    // Comparing: each pair keeps its own window.
    hints_.hints.clear();
    Doc().SetCompareRuns(0, 0, 0, 1);
    EXPECT_EQ(hints_.Numbers().back(), HINT_COMPARE_RUNS_CHANGED);
    Doc().SetCurrentRun(-1, -1, -1);
    EXPECT_EQ(Doc().GetWindowStart(0), 0);
    EXPECT_EQ(Doc().GetWindowStart(1), 3500);
    EXPECT_EQ(Doc().GetCursor(0), 300);
    Doc().SetWindowStart(9000, nullptr, 1);
    EXPECT_EQ(Doc().GetWindowStart(0), 0);
    EXPECT_EQ(Doc().GetWindowStart(1), 9000);
    // A hidden run drops out of the comparison.
    Doc().UnloadRun(0, 2);
    Doc().SetCurrentRun(-1, -1, -1);
    int a, ra, b, rb;
    Doc().GetCompareRuns(a, ra, b, rb);
    EXPECT_EQ(rb, -1);
    EXPECT_EQ(ra, 0);
}

// The plot lays out four Y axes: a refill keeps the first four set axis
// flags of displayed channels and clears the fifth.
TEST_F(DocumentLoad, OverlappedGraphsKeepFourAxes)
{
    ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
    CQELGestioneDRKdragster& test = *Doc().GetTest(0);
    const int channels = test.m_descProva.channelCount;
    ASSERT_GE(channels, 5);
    const std::int32_t on = 1;
    for (int c = 0; c < channels; ++c) {
        test.m_descMisure[static_cast<std::size_t>(c)].selected = c < 5 ? 1 : 0;
        std::memcpy(test.m_measureState[static_cast<std::size_t>(c)].display, &on, 4);
    }
    g_GraphType = 0;
    Doc().LimitShownChannels();
    std::int32_t flag = 0;
    std::memcpy(&flag, test.m_measureState[4].display, 4);
    EXPECT_EQ(flag, 1);
    g_GraphType = 1;
    Doc().LimitShownChannels();
    for (int c = 0; c < channels; ++c) {
        std::memcpy(&flag, test.m_measureState[static_cast<std::size_t>(c)].display, 4);
        EXPECT_EQ(flag, c < 4 ? 1 : 0) << c;
    }
    // A second refill keeps the same four.
    Doc().LimitShownChannels();
    std::memcpy(&flag, test.m_measureState[3].display, 4);
    EXPECT_EQ(flag, 1);
    g_GraphType = 0;
}

// While comparing, one cursor move places both runs' cursors at the same
// place of their own windows, whichever run's window has to scroll.
TEST_F(DocumentLoad, ComparedRunsCursorsMoveTogether)
{
    ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
    CQELGestioneDRKdragster& test = *Doc().GetTest(0);
    test.m_runInfo[0].RUN_START = 2000;
    test.m_runInfo[1].RUN_START = 7000;
    Doc().SetCompareRuns(0, 0, 0, 1);
    Doc().SetCurrentRun(-1, -1, -1);
    EXPECT_EQ(Doc().GetCursor(0), 2000);
    EXPECT_EQ(Doc().GetCursor(1), 7000);
    // Another pick in a compare combo starts both runs over.
    Doc().SetCursor(50000, 1, 0);
    Doc().SetCompareRuns(0, 0, 0, 1);
    EXPECT_EQ(Doc().GetCursor(1), 7000);
    const std::int64_t window = Doc().GetTimeWindow();

    struct Case {
        std::int64_t time;       // run A's new cursor
        std::int64_t cursorB;    // run B's after the move
        std::int64_t windowA, windowB;
        std::vector<int> hints;
    } cases[] = {
        {4500, 9500, 1500, 6500, {HINT_CURSOR_MOVED}},            // inside both windows: one redraw
        {1500 + window + 300, 6500 + window + 300, 1800, 6800,     // past the window end: both scroll
         {HINT_TIME_WINDOW_CHANGED, HINT_TIME_WINDOW_CHANGED}},
        {-40, 5000, 0, 5000, {HINT_TIME_WINDOW_CHANGED, HINT_TIME_WINDOW_CHANGED}},  // held at 0
    };
    for (const Case& c : cases) {
        hints_.hints.clear();
        Doc().SetCursorOfShownRuns(c.time, 1);
        EXPECT_EQ(Doc().GetCursor(0), std::max<std::int64_t>(c.time, 0)) << c.time;
        EXPECT_EQ(Doc().GetCursor(1), c.cursorB) << c.time;
        EXPECT_EQ(Doc().GetWindowStart(0), c.windowA) << c.time;
        EXPECT_EQ(Doc().GetWindowStart(1), c.windowB) << c.time;
        EXPECT_EQ(hints_.Numbers(), c.hints) << c.time;
    }

    // A single run: only its own cursor.
    Doc().SetCurrentRun(0, 0, 1);
    Doc().SetCursorOfShownRuns(2600, 1);
    EXPECT_EQ(Doc().GetCursor(-1), 2600);
}

// The axes ticked in one graph type with axes are those of the other after a
// change, through tiled graphs too; each type then keeps what it can show.
TEST_F(DocumentLoad, AxisChoicesCarryBetweenOverlappedAndMixedGraphs)
{
    ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
    CQELGestioneDRKdragster& test = *Doc().GetTest(0);
    const int channels = test.m_descProva.channelCount;
    ASSERT_GE(channels, 6);
    auto write = [&](int c, std::size_t offset, std::int32_t v) {
        std::memcpy(test.m_measureState[static_cast<std::size_t>(c)].display + offset, &v, 4);
    };
    auto read = [&](int c, std::size_t offset) {
        std::int32_t v = 0;
        std::memcpy(&v, test.m_measureState[static_cast<std::size_t>(c)].display + offset, 4);
        return v;
    };
    for (int c = 0; c < channels; ++c) {
        test.m_descMisure[static_cast<std::size_t>(c)].selected = c < 6 ? 1 : 0;
        write(c, 0, 0);
        write(c, 4, 0);
        write(c, 8, c % 2);  // mixed groups 1 and 2 alternate
    }
    for (int c : {0, 2, 5})
        write(c, 0, 1);
    Doc().CarryAxisChoices(1);
    g_GraphType = 2;
    Doc().LimitShownChannels();
    for (int c = 0; c < channels; ++c) {
        EXPECT_EQ(read(c, 4), c == 0 || c == 2 || c == 5 ? 1 : 0) << c;
        EXPECT_EQ(read(c, 0), c == 0 || c == 2 || c == 5 ? 1 : 0) << c;  // the left type keeps its own
    }

    // Six axes in mixed graphs (three per group); overlapped graphs show the
    // first four of them.
    for (int c = 0; c < 6; ++c)
        write(c, 4, 1);
    Doc().CarryAxisChoices(2);
    g_GraphType = 1;
    Doc().LimitShownChannels();
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(read(c, 0), c < 4 ? 1 : 0) << c;

    // Tiled graphs carry nothing.
    write(1, 4, 0);
    Doc().CarryAxisChoices(0);
    EXPECT_EQ(read(1, 4), 0);
    EXPECT_EQ(read(1, 0), 1);
    g_GraphType = 0;
}

TEST_F(DocumentLoad, CommandStatesWithLoadedTests)
{
    ASSERT_EQ(Doc().LoadRun(path_.string(), 1, 0), 1);
    bool enabled = false, checked = true;
    host_.activeKind = kFrameRunManager;
    Doc().OnUpdateTimePlot(enabled, checked);
    EXPECT_TRUE(enabled);
    EXPECT_FALSE(checked);
    host_.activeKind = kFrameRunReport;
    Doc().OnUpdateRunLoaded(enabled, checked);
    EXPECT_TRUE(checked);
    Doc().OnUpdateEtPredictionSettings(enabled);
    EXPECT_TRUE(enabled);
    settings_.SetVehicleType(2);
    settings_.ReadVehicleType();
    Doc().OnUpdateEtPredictionSettings(enabled);
    EXPECT_FALSE(enabled);
    Doc().OnTimePlot();
    EXPECT_EQ(host_.activated, std::vector<int>{kFrameTimePlot});
    Doc().ToggleMeasureInfoBar();
    EXPECT_TRUE(host_.measureBar);
    EXPECT_EQ(Doc().ShowGearChart(0, 0), 1);
    host_.gearAnswer = 0;
    EXPECT_EQ(Doc().ShowGearChart(0, 0), 2);
}

// A test file that cannot be opened for what it holds is said to be damaged
// or incomplete. The backup the first save left beside it is named as what
// to restore (and restoring it works); without one the message says so.
TEST_F(DocumentLoad, DamagedFileNamesTheBackupToRestore)
{
    const std::string path = path_.string();
    const fs::path backup = folder_.Path() / "DATA" / "valley.bak";
    const std::string opened = "The test file '" + path + "' cannot be opened.\n";
    const std::string wrongLength = "File has a wrong length stored.";
    const std::string withBackup =
        "The file is damaged or incomplete. Its backup lies beside it: '" + backup.string() +
        "', the test as it was before the program first saved over it. To restore it, copy the backup over the "
        "test file (what was changed in the test since then is lost).";
    const std::string without = "The file is damaged or incomplete, and there is no backup of it beside it. If you "
                                "keep another copy of the test, copy it over this file.";
    struct Damage {
        const char* what;
        void (*apply)(drktest::Bytes&);
        std::string found;  // what the file was found to hold
    } damages[] = {
        {"cut short", [](drktest::Bytes& b) { b.resize(b.size() / 2); }, wrongLength},
        {"missing its last bytes", [](drktest::Bytes& b) { b.resize(b.size() - 10); }, wrongLength},
        // No length is stored in a file of no bytes, wrong or right.
        {"emptied", [](drktest::Bytes& b) { b.clear(); }, "The file is empty (0 bytes): it holds no test."},
        {"too short for its first header record", [](drktest::Bytes& b) { b.resize(100); }, wrongLength},
        {"cut at 1,056 bytes", [](drktest::Bytes& b) { b.resize(1056); }, wrongLength},
        {"declaring 30,000 channels",
         [](drktest::Bytes& b) {
             drktest::Put16(b, 32 + 96, 30000);
             drktest::Put32(b, 4, drktest::Sum(b, 32, 150 + 874));  // a header block whose sum still matches
         },
         wrongLength},
    };
    for (const Damage& d : damages) {
        for (const bool saved : {false, true}) {
            fs::remove(backup);
            drktest::WriteFile(path_, bytes_);
            if (saved) {
                // A change written back: the first save keeps the file as it was.
                ASSERT_EQ(Doc().LoadRun(path, -1, 0), 1);
                Doc().GetTest(0)->m_runInfo[0].MAX_RPM = 5100.0f;
                Doc().UnloadRun(0, -1);
                ASSERT_TRUE(fs::exists(backup)) << d.what;
            }
            drktest::Bytes damaged = drktest::ReadFile(path_);
            d.apply(damaged);
            drktest::WriteFile(path_, damaged);
            pelmora::MessageCapture messages;
            EXPECT_EQ(Doc().LoadRun(path, -1, 0), 0) << d.what;
            ASSERT_EQ(messages.Messages().size(), 1u) << d.what;
            EXPECT_EQ(messages.Messages()[0].text, opened + d.found + "\n\n" + (saved ? withBackup : without))
                << d.what;
            if (saved) {
                fs::copy_file(backup, path_, fs::copy_options::overwrite_existing);
                ASSERT_EQ(Doc().LoadRun(path, -1, 0), 1) << d.what;
                Doc().UnloadRun(0, -1);
            }
        }
    }

    // A file refused for its name, not for what it holds, gets no such advice.
    const fs::path longName = folder_.Path() / "DATA" / "a test file name of more than 39 letters.drk";
    drktest::WriteFile(longName, bytes_);
    pelmora::MessageCapture messages;
    EXPECT_EQ(Doc().LoadRun(longName.string(), -1, 0), 0);
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].text.find("damaged"), std::string::npos) << messages.Messages()[0].text;
}

// The longest name a test file may have is the one the box gives: a name of
// 39 characters, ".drk" included, loads; one of 40 is refused by a box that
// gives that one limit, and no other.
TEST_F(DocumentLoad, ANameTooLongIsRefusedWithTheOneLimitItBreaks)
{
    const fs::path longest = folder_.Path() / "DATA" / "a name of thirty-nine characters ab.drk";
    const fs::path tooLong = folder_.Path() / "DATA" / "a name of exactly forty characters  .drk";
    ASSERT_EQ(longest.filename().string().size(), 39u);
    ASSERT_EQ(tooLong.filename().string().size(), 40u);
    drktest::WriteFile(longest, bytes_);
    drktest::WriteFile(tooLong, bytes_);
    pelmora::MessageCapture messages;
    ASSERT_EQ(Doc().LoadRun(longest.string(), -1, 0), 1);
    EXPECT_TRUE(messages.Messages().empty());
    EXPECT_EQ(Doc().LoadRun(tooLong.string(), -1, 0), 0);
    ASSERT_EQ(messages.Messages().size(), 1u);
    const std::string& text = messages.Messages()[0].text;
    EXPECT_EQ(text.rfind("The test file '" + tooLong.string() +
                             "' cannot be opened.\nFile name exceeds maximum length (39 characters). Please rename "
                             "such a file to open it.\n\nWhat to do: rename the file to a name of at most 39 "
                             "characters, \".drk\" included.",
                         0),
              0u)
        << text;
    EXPECT_EQ(text.find("40 characters"), std::string::npos) << text;
}

}  // namespace

