// Slip export files: finding them in the program folder and reading their
// keys through the run-record helper's parsers.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "_common_code/database_prove/garvexexport.h"
#include "platform/number_text.h"
#include "platform/text_codec.h"
#include "refusing_database.h"
#include "testdb_fixture.h"
#include "tests/support/packed_copy.h"

namespace fs = std::filesystem;

namespace {

// Stand-in for the run-record helper: every parser reads a number (or takes
// the text) and says whether it was one; times come as ten-thousandths.
struct FakeRunInfo {
// Text fakes take any text, the empty one included, and return 1. A missing text key therefore
// still counts as accepted once its empty value reaches the parser.
#define FAKE_TEXT(name) \
    int name(const std::string& t, std::string& v) const { v = t; return 1; }
// A refused text returns 0 and also sets the value to 0, so a caller that ignored the result would
// put 0 over a good value. The MAX_RPM=abc case in SlipApply depends on this.
#define FAKE_NUMBER(name, type)                                      \
    int name(const std::string& t, type& v) const                   \
    {                                                                \
        double d = 0;                                                \
        if (!pelmora::ParseDouble(t, d)) { v = 0; return 0; }        \
        v = static_cast<type>(d);                                    \
        return 1;                                                    \
    }
// Half a ten-thousandth is added before the cast cuts off the fraction, so a decimal that binary
// holds slightly too low does not lose its last digit: 7.6543 becomes about 76543.5 and is cut to
// 76543.
#define FAKE_TIME(name)                                              \
    int name(const std::string& t, std::int32_t& v) const           \
    {                                                                \
        double d = 0;                                                \
        if (!pelmora::ParseDouble(t, d)) { v = 0; return 0; }        \
        v = static_cast<std::int32_t>((d + 0.00005) * 10000);        \
        return 1;                                                    \
    }
    // The names and value types here are the interface that the reader template is compiled
    // against. A parser that it calls and that is absent here shows up as a build error, not as a
    // failed test.
    FAKE_TEXT(ParseRunName) FAKE_TEXT(ParseRunNote) FAKE_TEXT(ParseNoteTimeSlip) FAKE_TEXT(ParseNoteWeather)
    FAKE_TEXT(ParseNoteReadings) FAKE_TEXT(ParseNoteSettings)
    FAKE_NUMBER(ParseRunType, std::uint8_t) FAKE_NUMBER(ParseLane, std::uint8_t) FAKE_NUMBER(ParseVictory, std::uint8_t)
    FAKE_NUMBER(ParseWeatherCondition, std::uint8_t) FAKE_NUMBER(ParseWindDirection, std::int16_t)
    FAKE_NUMBER(ParseDriveNumber, std::int32_t) FAKE_NUMBER(ParseDrivenNumber, std::int32_t)
    FAKE_NUMBER(ParseSpeed0330, float) FAKE_NUMBER(ParseSpeed0660, float) FAKE_NUMBER(ParseSpeed1320, float)
    FAKE_NUMBER(ParseMaxRpm, float) FAKE_NUMBER(ParseMaxSpd, float) FAKE_NUMBER(ParseMaxTemp1, float)
    FAKE_NUMBER(ParseMaxTemp2, float) FAKE_NUMBER(ParseLaunchRpm, float) FAKE_NUMBER(ParseLaunchTemp1, float)
    FAKE_NUMBER(ParseLaunchTemp2, float) FAKE_NUMBER(ParseVehicleWeight, float) FAKE_NUMBER(ParsePressFrontTire, float)
    FAKE_NUMBER(ParsePressRearTire, float) FAKE_NUMBER(ParseWindSpeed, float) FAKE_NUMBER(ParseTempAir, float)
    FAKE_NUMBER(ParseHumidity, float) FAKE_NUMBER(ParsePressure, float) FAKE_NUMBER(ParseCorrectedAir, float)
    FAKE_NUMBER(ParseCorrectedAltitude, float) FAKE_NUMBER(ParseRatioAirDensity, float) FAKE_NUMBER(ParseDewPoint, float)
    FAKE_NUMBER(ParseShiftRpmValue, float) FAKE_NUMBER(ParseShiftRpmDistance, float) FAKE_NUMBER(ParseRpm121Value, float)
    FAKE_NUMBER(ParseRpm121Distance, float)
    FAKE_TIME(ParseTimeDialIn) FAKE_TIME(ParseTimeReaction) FAKE_TIME(ParseTime0060) FAKE_TIME(ParseTime0330)
    FAKE_TIME(ParseTime0660) FAKE_TIME(ParseTime1000) FAKE_TIME(ParseTime1320) FAKE_TIME(ParseTimeCompetitorDialIn)
    FAKE_TIME(ParseMarginOfVictory) FAKE_TIME(ParseShiftRpmTime) FAKE_TIME(ParseRpm121Time) FAKE_TIME(ParseTimeCarReaction)
    // The unit argument is recorded: the logbook's millimetres need 0.
    int ParseWheelCirc(const std::string& t, float& v, int unit) const
    {
        // Stored before the text is parsed, so the unit is known even when the number is refused.
        lastUnit = unit;
        double d = 0;
        // Unlike the other number fakes, a refused text leaves 1524 here instead of 0.
        if (!pelmora::ParseDouble(t, d)) { v = 1524.0f; return 0; }
        v = static_cast<float>(d);
        return 1;
    }
    // Mutable because the parsers are const. It starts at -1 so that a parser that was never
    // called cannot be mistaken for one called with unit 0.
    mutable int lastUnit = -1;
#undef FAKE_TEXT
#undef FAKE_NUMBER
#undef FAKE_TIME
};

// Gives each reader test an empty folder of its own, which plays the program folder. The files are
// put there with Write and the folder goes away with the test.
class SlipExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device rd;
        // Two random draws in the name keep test processes that run at the same time out of each
        // other's folder.
        folder_ = fs::temp_directory_path() / ("slip_" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(folder_);
    }
    void TearDown() override
    {
        // The overload with an error code does not throw on a file system error, so a folder that
        // cannot be removed does not fail the test.
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    // The name may hold a subfolder, which is made first. Binary mode keeps "\r\n" as written, and
    // an existing file is replaced, which lets a loop reuse one name. The stream is a temporary,
    // so the file is closed before the path is returned.
    fs::path Write(const std::string& name, const std::string& text)
    {
        const fs::path path = folder_ / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    fs::path folder_;
};

TEST_F(SlipExport, FindsExportFilesOfTheProgramFolderOnly)
{
    CSlipExportReader<FakeRunInfo> reader(folder_);
    // The old entry shows that the list is emptied even when the search finds nothing.
    std::vector<std::string> list{"stale"};
    EXPECT_EQ(reader.FindExportFiles(&list), 0);
    EXPECT_TRUE(list.empty());
    // A null list is allowed, for a caller that wants the answer alone.
    EXPECT_EQ(reader.FindExportFiles(nullptr), 0);

    // Written in the reverse of the expected order, so the order of creation cannot pass for
    // sorting. Of the six entries two count: the match ignores letter case, but refuses another
    // extension, a name without the underscore part, a file in a subfolder and a directory with a
    // fitting name.
    Write("Garvexexport_2.txt", "[Garvex]\n");
    Write("GARVEXEXPORT_1.TXT", "[Garvex]\n");
    Write("Garvexexport_1.dat", "[Garvex]\n");
    Write("Garvexexport.txt", "[Garvex]\n");
    Write("sub/Garvexexport_3.txt", "[Garvex]\n");
    fs::create_directories(folder_ / "Garvexexport_dir.txt");
    // The result is a yes or no, not a count: two files are found and it is still 1.
    ASSERT_EQ(reader.FindExportFiles(&list), 1);
    EXPECT_EQ(list, (std::vector<std::string>{(folder_ / "GARVEXEXPORT_1.TXT").string(),
                                              (folder_ / "Garvexexport_2.txt").string()}));
}

TEST_F(SlipExport, RunCodeIsANumberOfZeroOrMore)
{
    struct Case {
        const char* text;   // nullptr: no key
        std::int32_t code;
        int result;
    };
    // Leading blanks are skipped and reading stops at the first character that is no digit, so
    // "7x" gives 7. Zero is a valid code. A negative number, a text without digits, and
    // 99999999999, which is above the 2147483647 an int32 can hold, are refused with -1 and not
    // clamped.
    const Case cases[] = {{"12", 12, 1}, {"7x", 7, 1}, {" 0", 0, 1}, {"-3", -1, 0}, {"abc", -1, 0},
                          {"", -1, 0},   {nullptr, -1, 0}, {"99999999999", -1, 0}};
    const CSlipExportReader<FakeRunInfo> reader(folder_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(no key)");
        // For the null case the file has the section and another key, so what is missing is the
        // key and not the file.
        const fs::path file = Write("Garvexexport_1.txt", c.text ? std::string("[Garvex]\nCODICE_RUN=") + c.text + "\n"
                                                                : std::string("[Garvex]\nNOME_RUN=x\n"));
        // No case expects 55, so finding -1 afterwards proves that the code is also written on
        // failure, not left as it was.
        std::int32_t code = 55;
        EXPECT_EQ(reader.ReadRunCode(file.string(), code), c.result);
        EXPECT_EQ(code, c.code);
    }
    std::int32_t code = 55;
    EXPECT_EQ(reader.ReadRunCode((folder_ / "missing.txt").string(), code), 0);
    EXPECT_EQ(code, -1);
}

TEST_F(SlipExport, GettersReadTheirKeysThroughTheParsers)
{
    const std::string longNote(300, 'n');
    // The section and the first key are in lower case on purpose, and the note is longer than the
    // reader returns.
    const fs::path file = Write("Garvexexport_1.txt", "[garvex]\r\ntime_1320=7.6543\r\nWHEEL_CIRC=1500\r\n"
                                                      "TIME_0060=61x\r\nNOTE_RUN=" + longNote + "\r\n");
    CSlipExportReader<FakeRunInfo> reader(folder_);
    reader.SetFile(file.string());
    std::int32_t time = 0;
    EXPECT_EQ(reader.ReadTime1320(time), 1);   // key names compare case-insensitively
    EXPECT_EQ(time, 76543);
    float circ = 0;
    EXPECT_EQ(reader.ReadWheelCirc(circ), 1);
    EXPECT_FLOAT_EQ(circ, 1500.0f);
    EXPECT_EQ(reader.m_runInfo.lastUnit, 0);
    // A number key must be a number as a whole: "61x" is refused here, while the run code above
    // takes "7x" as 7.
    EXPECT_EQ(reader.ReadTime0060(time), 0);
    std::string name = "old";
    EXPECT_EQ(reader.ReadRunName(name), 1);   // a missing text key reads as empty
    EXPECT_EQ(name, "");
    // The getter's result cannot tell a missing text key from an empty one, so HasKey is the way
    // to find out. Without it, a slip that has no name key would blank the run's name.
    EXPECT_FALSE(reader.HasKey("NOME_RUN"));
    EXPECT_TRUE(reader.HasKey("note_run"));
    std::string note;
    EXPECT_EQ(reader.ReadRunNote(note), 1);
    // The fake parser copies all it gets, so the cut from 300 to 254 characters happens in the
    // reading of the key, not in the parser.
    EXPECT_EQ(note, longNote.substr(0, 254));
}

// The run record's fields that a slip export reaches, packed like the file's
// record (the application must not bind references to them).
#pragma pack(push, 1)
struct RUNINFO {
    // With packing of 1 this two-byte field puts the next int32 at offset 2, where it is not
    // aligned. That is why the tests read number fields through Copy: EXPECT_EQ takes its
    // arguments by reference.
    std::uint16_t NUMERO_RUN = 0;
    std::int32_t DRIVE_NUMBER = 0, DRIVEN_NUMBER = 0;
    float WHEEL_CIRC = 0;
    char NOME_RUN[40] = {};
    char NOTE_RUN[250] = {};
    std::uint8_t CODICE_TIPO_RUN = 0;
    std::int32_t TIME_DIAL_IN = 0, TIME_REACTION = 0, TIME_0060 = 0, TIME_0330 = 0, TIME_0660 = 0, TIME_1000 = 0,
                 TIME_1320 = 0;
    float SPEED_0330 = 0, SPEED_0660 = 0, SPEED_1320 = 0;
    std::int32_t TIME_COMPETITOR_DIAL_IN = 0;
    std::uint8_t LANE = 0, VICTORY = 0;
    std::int32_t MARGIN_OF_VICTORY = 0;
    float MAX_RPM = 0, MAX_SPD = 0, MAX_TEMP1 = 0, MAX_TEMP2 = 0, LAUNCH_RPM = 0, LAUNCH_TEMP1 = 0, LAUNCH_TEMP2 = 0,
          VEHICLE_WEIGHT = 0, PRESS_FRONT_TIRE = 0, PRESS_REAR_TIRE = 0;
    std::uint8_t WEATHER_CONDITION = 0;
    float WIND_SPEED = 0;
    std::int16_t WIND_DIRECTION = 0;
    float TEMP_AIR = 0, HUMIDITY = 0, PRESSURE = 0, CORRECTED_AIR = 0, CORRECTED_ALTITUDE = 0, RATIO_AIR_DENSITY = 0,
          DEW_POINT = 0;
    char NOTE_TIMESLIP[150] = {}, NOTE_WEATHER[150] = {}, NOTE_READINGS[150] = {}, NOTE_SETTINGS[150] = {};
    float SHIFT_RPM_VALUE = 0, SHIFT_RPM_DISTANCE = 0, RPM_121_VALUE = 0, RPM_121_DISTANCE = 0;
    std::int32_t TIME_CAR_REACTION = 0, SHIFT_RPM_TIME = 0, RPM_121_TIME = 0;
    // The same times in ten-thousandths: 8 seconds is 8000 in TIME_1320 and 80000 in TIMENEW_1320.
    // A change to one of the two must be made to the other.
    std::int32_t TIMENEW_DIAL_IN = 0, TIMENEW_REACTION = 0, TIMENEW_0060 = 0, TIMENEW_0330 = 0, TIMENEW_0660 = 0,
                 TIMENEW_1000 = 0, TIMENEW_1320 = 0, TIMENEW_COMPETITOR_DIAL_IN = 0, TIMENEW_CAR_REACTION = 0,
                 TIMENEW_MARGIN_OF_VICTORY = 0, TIMENEW_SHIFT_RPM_TIME = 0, TIMENEW_RPM_121_TIME = 0;

    // The record's pair operations: each time is stored in ms and in ten-thousandths.
#define FAKE_PAIR(NAME, MS, TENTHS)              \
    void NAME(std::int32_t ms, std::int32_t t) \
    {                                          \
        MS = ms;                               \
        TENTHS = t;                            \
    }
    // Each setter takes both values by copy and writes both fields, so a caller neither binds a
    // reference to a packed field nor leaves the pair out of step.
    FAKE_PAIR(SetTimeDialIn, TIME_DIAL_IN, TIMENEW_DIAL_IN)
    FAKE_PAIR(SetTimeReaction, TIME_REACTION, TIMENEW_REACTION)
    FAKE_PAIR(SetTime0060, TIME_0060, TIMENEW_0060)
    FAKE_PAIR(SetTime0330, TIME_0330, TIMENEW_0330)
    FAKE_PAIR(SetTime0660, TIME_0660, TIMENEW_0660)
    FAKE_PAIR(SetTime1000, TIME_1000, TIMENEW_1000)
    FAKE_PAIR(SetTime1320, TIME_1320, TIMENEW_1320)
    FAKE_PAIR(SetTimeCompetitorDialIn, TIME_COMPETITOR_DIAL_IN, TIMENEW_COMPETITOR_DIAL_IN)
    FAKE_PAIR(SetMarginOfVictory, MARGIN_OF_VICTORY, TIMENEW_MARGIN_OF_VICTORY)
    FAKE_PAIR(SetTimeCarReaction, TIME_CAR_REACTION, TIMENEW_CAR_REACTION)
    FAKE_PAIR(SetShiftRpmTime, SHIFT_RPM_TIME, TIMENEW_SHIFT_RPM_TIME)
    FAKE_PAIR(SetRpm121Time, RPM_121_TIME, TIMENEW_RPM_121_TIME)
#undef FAKE_PAIR
};
#pragma pack(pop)

using pelmora::testing::Copy;

// The drag test as the application uses it: the open and the save are
// recorded and their results set by the test.
struct FakeDragTest {
    // 600 is accepted; the 550 case below shows that an older file is left alone.
    struct {
        std::uint16_t version = 600;
    } m_descProva;
    struct {
        std::uint16_t runCount = 0;
    } m_descProva2;
    // Filled by the fixture, not by the open: OpenDRKFile below leaves it as it is, so the records
    // are there whatever path is opened.
    std::vector<RUNINFO> m_runInfo;
    std::vector<std::string> opened;
    int openResult = 1;
    int openError = 0;
    int saveResult = 1;
    int saves = 0;

    // Checks that the caller asks for the samples and passes units, notes the path, and then
    // reports whatever result and error the test has set.
    int OpenDRKFile(const char* path, int loadSamples, int* err, const unsigned char* units)
    {
        EXPECT_EQ(loadSamples, 1);
        EXPECT_NE(units, nullptr);
        opened.push_back(path);
        *err = openError;
        return openResult;
    }
    // Counts the attempt even when it is set to fail, so a test can tell a failed save from one
    // that was never tried. The error 11 serves to make the message "error 11" recognisable.
    int SaveDRKFile(int* err, int target)
    {
        EXPECT_EQ(target, -1);
        ++saves;
        *err = saveResult == 1 ? 0 : 11;
        return saveResult;
    }
    // Fills the first text and leaves the other two as they came, so the message shown in the
    // tests is exactly "error" and the code.
    void GetMessageText(int code, std::string& text, std::string&, std::string&) const
    {
        text = "error " + std::to_string(code);
    }
};

// Sets up one run twice, as a database row and as a record in the fake test file, with equal
// values. A test writes one export file, calls Apply, and then compares both sides, the file's
// fate and the messages shown.
class SlipApply : public testdb::ProgramFolderTest {
protected:
    void SetUp() override
    {
        // The base comes first, because the database opened next lies in the folder it prepares.
        testdb::ProgramFolderTest::SetUp();
        std::string error;
        ASSERT_EQ(db_.OpenTestDB(folder_, error), 1) << error;
        // Run code 3 leads to test 5, whose path and file name join to "/tests/day1.drk", and to
        // run number 2 within it, which is the second record below.
        testdb::Exec(file_, "INSERT INTO TAB_PROVE (CODICE_PROVA, NOME_FILE, PATH_FILE) VALUES (5, 'day1.drk', '/tests/');"
                            "INSERT INTO TAB_RUN (CODICE_RUN, CODICE_PROVA, NUMERO_RUN, NOME_RUN, NOTE_RUN, TIME_1320,"
                            " TIMENEW_1320, MAX_RPM, SHIFT_RPM_VALUE) VALUES (3, 5, 2, 'Q2', 'keep me', 8000, 80000, 7000, 0);");
        test_.m_descProva2.runCount = 2;
        test_.m_runInfo.resize(2);
        for (std::uint16_t i = 0; i < 2; ++i) {
            // A reference to the whole record is fine, as a packed struct has an alignment of 1;
            // its number fields are assigned by value.
            RUNINFO& r = test_.m_runInfo[i];
            r.NUMERO_RUN = static_cast<std::uint16_t>(i + 1);
            pelmora::CopyToField(r.NOME_RUN, "Q" + std::to_string(i + 1));
            pelmora::CopyToField(r.NOTE_RUN, "keep me");
            r.TIME_1320 = 8000;
            r.TIMENEW_1320 = 80000;
            r.MAX_RPM = 7000.0f;
        }
    }
    void TearDown() override
    {
        // The reverse order of SetUp: the database is closed before the base clears up.
        db_.CloseTestDB();
        testdb::ProgramFolderTest::TearDown();
    }
    // Uses the same name each time, so a second call replaces the first export and at most one is
    // waiting.
    fs::path Export(const std::string& keys)
    {
        const fs::path path = home_ / "Garvexexport_1.txt";
        std::ofstream(path, std::ios::binary) << "[Garvex]\r\n" << keys;
        return path;
    }
    // Collects each message in shown_ in place of a box on the screen, so tests can check how many
    // there were and what they said.
    int Apply()
    {
        const unsigned char units[3] = {1, 1, 1};
        return ApplySlipExportFiles<FakeRunInfo>(db_, home_, test_, units,
                                                 [this](const std::string& text) { shown_.push_back(text); });
    }
    // Reads through the database file and not through db_, so it shows what was really written
    // there.
    std::string Row(const char* column)
    {
        return testdb::QueryText(file_, std::string("SELECT ") + column + " FROM TAB_RUN WHERE CODICE_RUN = 3");
    }
    CQELGestioneDBProvePelmora db_;
    FakeDragTest test_;
    std::vector<std::string> shown_;
};

TEST_F(SlipApply, AcceptedValuesReachTheRunRecordAndTheRow)
{
    // Mixes the outcomes in one slip: a text, two times, a number that is refused, and a value
    // that goes to the row but not to the record.
    const fs::path file = Export("CODICE_RUN=3\r\nNOME_RUN=Final\r\nTIME_1320=7.6543\r\nMAX_RPM=abc\r\n"
                                 "SHIFT_RPM_VALUE=6500\r\nMARGIN_OF_VICTORY=0.0123\r\n");
    EXPECT_EQ(Apply(), 1);
    EXPECT_EQ(test_.opened, std::vector<std::string>{"/tests/day1.drk"});
    EXPECT_EQ(test_.saves, 1);
    // An applied file is deleted; otherwise the next start would apply it again.
    EXPECT_FALSE(fs::exists(file));
    const RUNINFO& run = test_.m_runInfo[1];
    EXPECT_EQ(pelmora::FieldToString(run.NOME_RUN), "Final");
    // The ten-thousandths 76543 are stored as 7654 ms, and the margin's 123 as 12 ms.
    EXPECT_EQ(Copy(run.TIME_1320), 7654);
    EXPECT_EQ(Copy(run.TIMENEW_1320), 76543);
    EXPECT_EQ(Copy(run.MARGIN_OF_VICTORY), 12);
    EXPECT_EQ(Copy(run.TIMENEW_MARGIN_OF_VICTORY), 123);
    EXPECT_EQ(Copy(run.MAX_RPM), 7000.0f);               // rejected: unchanged
    EXPECT_EQ(Copy(run.SHIFT_RPM_VALUE), 0.0f);          // the row's only
    EXPECT_EQ(pelmora::FieldToString(run.NOTE_RUN), "keep me");   // no key: unchanged
    // The first run keeps its name: the record is chosen by run number, not by position alone.
    EXPECT_EQ(pelmora::FieldToString(test_.m_runInfo[0].NOME_RUN), "Q1");
    EXPECT_EQ(Row("NOME_RUN"), "Final");
    EXPECT_EQ(Row("TIME_1320"), "7654");
    EXPECT_EQ(Row("TIMENEW_1320"), "76543");
    EXPECT_EQ(Row("TIMENEW_MARGIN_OF_VICTORY"), "123");
    EXPECT_EQ(Row("MAX_RPM"), "7000.0");
    EXPECT_EQ(Row("SHIFT_RPM_VALUE"), "6500.0");
    EXPECT_EQ(Row("NOTE_RUN"), "keep me");
    EXPECT_TRUE(shown_.empty());
}

TEST_F(SlipApply, UnchangedValuesWriteTheRowWithoutSaving)
{
    // The name is the one already stored, and 8 seconds gives 80000.5, cut to 80000, which is what
    // the record holds. With no difference the test file is not rewritten, yet the slip counts as
    // applied and is deleted.
    const fs::path file = Export("CODICE_RUN=3\r\nNOME_RUN=Q2\r\nTIME_1320=8\r\n");
    EXPECT_EQ(Apply(), 1);
    EXPECT_EQ(test_.saves, 0);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(SlipApply, FailedSaveKeepsTheFileAndTheRow)
{
    test_.saveResult = 0;
    const fs::path file = Export("CODICE_RUN=3\r\nNOME_RUN=Final\r\n");
    EXPECT_EQ(Apply(), 0);
    EXPECT_EQ(test_.saves, 1);
    EXPECT_TRUE(fs::exists(file));
    // The row is written only after the save has worked, so the database never shows a name that
    // the test file lacks.
    EXPECT_EQ(Row("NOME_RUN"), "Q2");
    EXPECT_EQ(shown_, std::vector<std::string>{"error 11"});
}

// A database that refuses the run row: the file stays for a later start, and
// one message names it with the database's reason.
TEST_F(SlipApply, ARefusedRowKeepsTheFileAndIsToldOnce)
{
    // Writes are refused but reads still work, as the run must first be found and Row reads it
    // back afterwards.
    ASSERT_TRUE(testdb::RefuseEveryWrite(file_, true));
    const fs::path file = Export("CODICE_RUN=3\r\nNOME_RUN=Final\r\n");
    EXPECT_EQ(Apply(), 0);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(Row("NOME_RUN"), "Q2");
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_NE(shown_[0].find(file.string()), std::string::npos) << shown_[0];
    EXPECT_NE(shown_[0].find(testdb::kRefusedText), std::string::npos) << shown_[0];
}

TEST_F(SlipApply, FilesThatCannotBeAppliedStayForTheNextStart)
{
    // One export and the state of the test file, with the number of messages expected: a failed
    // open is told to the user, the other cases pass in silence.
    struct Case {
        const char* what;
        std::string keys;
        int openResult;
        std::uint16_t version;
        std::size_t shown;
    };
    const Case cases[] = {
        {"no run code", "NOME_RUN=Final\r\n", 1, 600, 0},
        {"no run row", "CODICE_RUN=4\r\nNOME_RUN=Final\r\n", 1, 600, 0},
        {"test file fails to open", "CODICE_RUN=3\r\nNOME_RUN=Final\r\n", 0, 600, 1},
        {"test file older than 600", "CODICE_RUN=3\r\nNOME_RUN=Final\r\n", 1, 550, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test_.openResult = c.openResult;
        test_.openError = c.openResult == 1 ? 0 : 2;
        test_.m_descProva.version = c.version;
        // Messages add up across calls, so each case starts from an empty list.
        shown_.clear();
        const fs::path file = Export(c.keys);
        EXPECT_EQ(Apply(), 0);
        EXPECT_TRUE(fs::exists(file));
        EXPECT_EQ(shown_.size(), c.shown);
        EXPECT_EQ(test_.saves, 0);
        EXPECT_EQ(Row("NOME_RUN"), "Q2");
    }
    // The run number of the row is not in the test file.
    test_.openResult = 1;
    // The last case of the loop left 550 here, which would stop the apply before it looked for the
    // run number.
    test_.m_descProva.version = 600;
    // The records now carry the numbers 1 and 9 while the row asks for 2, so none matches,
    // although the row and the file itself are fine.
    test_.m_runInfo[1].NUMERO_RUN = 9;
    const fs::path file = Export("CODICE_RUN=3\r\nNOME_RUN=Final\r\n");
    EXPECT_EQ(Apply(), 0);
    EXPECT_TRUE(fs::exists(file));
}

}  // namespace
