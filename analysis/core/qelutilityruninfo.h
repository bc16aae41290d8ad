#pragma once
// The run-record helper: the one place where a single value of a run changes
// in both stores at once, the run's row in TAB_RUN and the run record of the
// test loaded in one of the document's slots. It also holds the code tables
// of the coded run fields, the parsers that turn typed or imported text into
// run values and the formatters that every window uses to show them.
//
// A run is addressed by the slot (0..3) and the run index (the position of
// the run record in the loaded test, not the run number).
//
// Texts going in and out (run names, notes, code texts) are Windows-1252,
// like the run record and the recordset rows; windows convert at their edge.
// Times are signed 32-bit counts of ten-thousandths of a second; dates and
// times of day are calendar times (seconds since 1970) read in local time.
//
// Windows that show run values may use it as a non-virtual base.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "_common_code/database_prove/rsdbrundragster.h"
#include "_common_code/gestione_drk/qelgestionedrkdragster.h"

class CQELGestioneDBProvePelmora;
class CPelmoraDoc;

// The run record's values into its row: names, notes and every measured
// value, each time with its ten-thousandths twin. The codes (CODICE_RUN,
// CODICE_PROVA, NUMERO_RUN) and the race length are left as they are.
void CopyRunRecordToRow(const RUNINFO& record, CRSDbRunDragster::tagRUN_DB& row);
// The row's values into the run record, as CopyRunRecordToRow pairs them;
// a text longer than its field is cut to it.
void CopyRunRowToRecord(const CRSDbRunDragster::tagRUN_DB& row, RUNINFO& record);

class CQELUtilityRunInfo {
public:
    using tagRUN_DB = CRSDbRunDragster::tagRUN_DB;

    // Results of the setters.
    enum SetResult : int {
        kSetNothing = 0,        // detached, no connection, bad slot or run index
        kSetDone = 1,           // row and run record changed
        kSetNoRow = 2,          // run record changed; the run has no row, the database is untouched
        kSetRowFailed = -1,     // run record changed; reading or writing the row failed (RowFailure)
    };

    // Uses the application's test database connection.
    CQELUtilityRunInfo();
    // Uses the given connection (may be null).
    explicit CQELUtilityRunInfo(CQELGestioneDBProvePelmora* database);
    ~CQELUtilityRunInfo() = default;

    void SetDocument(CPelmoraDoc* document) { m_pDoc = document; }
    // The rows that the loaded test's path finds are not its own (its file
    // holds another test now): the setters change the run record alone, as
    // for a run without a row (kSetNoRow).
    void LeaveRowsAlone() { m_leaveRowsAlone = true; }
    CPelmoraDoc* GetDocument() const { return m_pDoc; }

    // Finds the run's row through the tests table (file name and folder) and
    // the runs table (test code and run number). TRUE when both lookups ran
    // (row then holds what was found, a blank row when nothing matched);
    // found tells whether the run row exists.
    int LoadRunRow(int slot, int runIndex, tagRUN_DB& row, bool* found = nullptr);

    // Why the first setter of this helper whose row the test database could
    // not read or write (kSetRowFailed) left it; empty while every row was
    // written. The database's own boxes are held back for it, so that the
    // caller tells it once for all the values it set.
    const std::string& RowFailure() const { return m_rowFailure; }

    // --- code tables: empty text for unknown codes, 255 for unknown texts
    static std::string RunTypeToText(int code);
    static std::uint8_t TextToRunType(std::string_view text);
    static std::string LaneToText(int code);
    static std::uint8_t TextToLane(std::string_view text);
    static std::string WeatherToText(int code);
    static std::uint8_t TextToWeather(std::string_view text);
    static std::string WeatherToPicture(int code);
    static std::uint8_t TextToVictory(std::string_view text);
    static std::string VictoryToText(int code);

    // --- setters: one value into the row and the loaded run record; the test
    // is marked modified when the value is new to its record, and a row that
    // holds the value already is not written. See SetResult.
    int SetRunDate(int slot, int runIndex, std::time_t date);
    int SetRunTimeOfDay(int slot, int runIndex, std::time_t timeOfDay);
    int SetRunType(int slot, int runIndex, std::uint8_t code);
    // Cut to the 39 bytes the run record's field holds.
    int SetRunName(int slot, int runIndex, const std::string& name);
    int SetDriveNumber(int slot, int runIndex, std::int32_t teeth);
    int SetDrivenNumber(int slot, int runIndex, std::int32_t teeth);
    int SetWheelCirc(int slot, int runIndex, float millimetres);
    int SetWheelPulseNumber(int slot, int runIndex, std::uint8_t pulses);
    int SetLane(int slot, int runIndex, std::uint8_t code);
    int SetTimeDialIn(int slot, int runIndex, std::int32_t time);
    int SetTimeReaction(int slot, int runIndex, std::int32_t time);
    int SetTime0060(int slot, int runIndex, std::int32_t time);
    int SetTime0330(int slot, int runIndex, std::int32_t time);
    int SetTime0660(int slot, int runIndex, std::int32_t time);
    int SetTime0500(int slot, int runIndex, std::int32_t time);
    int SetTime1000(int slot, int runIndex, std::int32_t time);
    int SetTime1320(int slot, int runIndex, std::int32_t time);
    int SetSpeed0330(int slot, int runIndex, float speed);
    int SetSpeed0660(int slot, int runIndex, float speed);
    int SetSpeed0500(int slot, int runIndex, float speed);
    int SetSpeed1320(int slot, int runIndex, float speed);
    int SetMaxRpm(int slot, int runIndex, float value);
    int SetMaxTemp1(int slot, int runIndex, float value);
    int SetMaxTemp2(int slot, int runIndex, float value);
    int SetLaunchRpm(int slot, int runIndex, float value);
    int SetLaunchTemp1(int slot, int runIndex, float value);
    int SetLaunchTemp2(int slot, int runIndex, float value);
    int SetPressRearTire(int slot, int runIndex, float value);
    int SetWeatherCondition(int slot, int runIndex, std::uint8_t code);
    int SetWindSpeed(int slot, int runIndex, float value);
    int SetWindDirection(int slot, int runIndex, std::int16_t degrees);
    int SetTempAir(int slot, int runIndex, float value);
    int SetHumidity(int slot, int runIndex, float value);
    int SetPressure(int slot, int runIndex, float value);
    int SetCorrectedAir(int slot, int runIndex, float value);
    int SetCorrectedAltitude(int slot, int runIndex, float value);
    int SetRatioAirDensity(int slot, int runIndex, float value);
    int SetDewPoint(int slot, int runIndex, float value);
    int SetShiftRpmValue(int slot, int runIndex, float value);
    int SetShiftRpmDistance(int slot, int runIndex, float feet);
    int SetShiftRpmTime(int slot, int runIndex, std::int32_t time);
    int SetRpm121Value(int slot, int runIndex, float value);
    int SetRpm121Distance(int slot, int runIndex, float feet);
    int SetRpm121Time(int slot, int runIndex, std::int32_t time);
    int SetTimeCarReaction(int slot, int runIndex, std::int32_t time);

    // --- parsers: TRUE with the accepted value, FALSE with the field's
    // replacement value. Numbers are read like the C scanf in the "C" locale:
    // leading blanks skipped, the number ends at the first character that
    // cannot continue it, the rest is ignored.
    // Seconds 0..60 to ten-thousandths.
    static int ParseTimeDialIn(std::string_view text, std::int32_t& out);
    static int ParseTime0060(std::string_view text, std::int32_t& out);
    static int ParseTime0330(std::string_view text, std::int32_t& out);
    static int ParseTime0660(std::string_view text, std::int32_t& out);
    static int ParseTime0500(std::string_view text, std::int32_t& out);
    static int ParseTime1000(std::string_view text, std::int32_t& out);
    static int ParseTime1320(std::string_view text, std::int32_t& out);
    static int ParseTimeCompetitorDialIn(std::string_view text, std::int32_t& out);
    static int ParseMarginOfVictory(std::string_view text, std::int32_t& out);
    static int ParseShiftRpmTime(std::string_view text, std::int32_t& out);
    static int ParseRpm121Time(std::string_view text, std::int32_t& out);
    static int ParseTimeCarReaction(std::string_view text, std::int32_t& out);
    // -10..60 seconds (a negative reaction is a red light).
    static int ParseTimeReaction(std::string_view text, std::int32_t& out);

    static int ParseSpeed0330(std::string_view text, float& out);
    static int ParseSpeed0660(std::string_view text, float& out);
    static int ParseSpeed0500(std::string_view text, float& out);
    static int ParseSpeed1320(std::string_view text, float& out);
    static int ParseMaxSpd(std::string_view text, float& out);
    static int ParseVehicleWeight(std::string_view text, float& out);
    static int ParsePressFrontTire(std::string_view text, float& out);
    static int ParsePressRearTire(std::string_view text, float& out);
    static int ParseMaxRpm(std::string_view text, float& out);
    static int ParseLaunchRpm(std::string_view text, float& out);
    static int ParseMaxTemp1(std::string_view text, float& out);
    static int ParseMaxTemp2(std::string_view text, float& out);
    static int ParseLaunchTemp1(std::string_view text, float& out);
    static int ParseLaunchTemp2(std::string_view text, float& out);
    static int ParseWindSpeed(std::string_view text, float& out);
    static int ParseTempAir(std::string_view text, float& out);
    static int ParseHumidity(std::string_view text, float& out);
    static int ParsePressure(std::string_view text, float& out);
    static int ParseCorrectedAir(std::string_view text, float& out);
    static int ParseCorrectedAltitude(std::string_view text, float& out);
    static int ParseRatioAirDensity(std::string_view text, float& out);
    static int ParseDewPoint(std::string_view text, float& out);
    static int ParseShiftRpmValue(std::string_view text, float& out);
    static int ParseRpm121Value(std::string_view text, float& out);
    static int ParseShiftRpmDistance(std::string_view text, float& out);
    static int ParseRpm121Distance(std::string_view text, float& out);
    // unitFlag 1: the text is in inches and the result in millimetres.
    static int ParseWheelCirc(std::string_view text, float& out, int unitFlag);

    static int ParseRunType(std::string_view text, std::uint8_t& out);
    static int ParseLane(std::string_view text, std::uint8_t& out);
    static int ParseVictory(std::string_view text, std::uint8_t& out);
    static int ParseWeatherCondition(std::string_view text, std::uint8_t& out);
    static int ParseWindDirection(std::string_view text, std::int16_t& out);
    static int ParseDriveNumber(std::string_view text, std::int32_t& out);
    static int ParseDrivenNumber(std::string_view text, std::int32_t& out);
    static int ParseWheelPulseNumber(std::string_view text, std::int32_t& out);

    static int ParseLaneText(std::string_view text, std::uint8_t& out);
    static int ParseWeatherText(std::string_view text, std::uint8_t& out);
    static int ParseVictoryText(std::string_view text, std::uint8_t& out);

    // Texts are cut to the field's length (bytes), never inside a character;
    // always TRUE.
    static int ParseRunName(std::string_view text, std::string& out);
    static int ParseRunNote(std::string_view text, std::string& out);
    static int ParseNoteTimeSlip(std::string_view text, std::string& out);
    static int ParseNoteWeather(std::string_view text, std::string& out);
    static int ParseNoteReadings(std::string_view text, std::string& out);
    static int ParseNoteSettings(std::string_view text, std::string& out);

    // Date ("Sat 05 12 2007", "05 12 2007", "5\12\2007", "5/12/2007": month,
    // day, year) keeping the time of day of value; time of day ("8:05 PM",
    // "20:05") keeping the date of value. value is unchanged on FALSE.
    static int ParseDate(std::string_view text, std::time_t& value);
    // 1 when the text is a date ParseDate reads whose day lies within its
    // month (no roll-over into the next one), else 0.
    static int IsCalendarDate(std::string_view text);
    static int ParseTimeOfDay(std::string_view text, std::time_t& value);

    // --- formatters (numbers always with a '.')
    static std::string FormatDate(std::time_t date);            // "%a %m %d %Y"
    static std::string FormatTimeOfDay(std::time_t timeOfDay);  // "%I:%M %p"
    static std::string FormatRunType(std::uint8_t code);
    static std::string FormatLane(std::uint8_t code);
    static std::string FormatWeatherCondition(std::uint8_t code);
    static std::string FormatRunName(const std::string& name);
    static std::string FormatTimeDialIn(std::int32_t time);
    static std::string FormatTimeReaction(std::int32_t time);
    static std::string FormatTime0060(std::int32_t time);
    static std::string FormatTime0330(std::int32_t time);
    static std::string FormatTime0660(std::int32_t time);
    static std::string FormatTime0500(std::int32_t time);
    static std::string FormatTime1000(std::int32_t time);
    static std::string FormatTime1320(std::int32_t time);
    static std::string FormatSpeed0330(float speed);
    static std::string FormatSpeed0660(float speed);
    static std::string FormatSpeed0500(float speed);
    static std::string FormatSpeed1320(float speed);
    static std::string FormatMaxRpm(float value);
    static std::string FormatLaunchRpm(float value);
    static std::string FormatMaxTemp1(float value);
    static std::string FormatMaxTemp2(float value);
    static std::string FormatLaunchTemp1(float value);
    static std::string FormatLaunchTemp2(float value);
    static std::string FormatPressRearTire(float value);
    static std::string FormatWindSpeed(float value);
    static std::string FormatHumidity(float value);
    static std::string FormatPressure(float value);
    static std::string FormatTempAir(float value);
    static std::string FormatCorrectedAltitude(float value);
    static std::string FormatCorrectedAir(float value);
    static std::string FormatRatioAirDensity(float value);
    static std::string FormatDewPoint(float value);
    static std::string FormatWindDirection(std::int16_t degrees);
    static std::string FormatDriveNumber(std::int32_t teeth);
    static std::string FormatDrivenNumber(std::int32_t teeth);
    static std::string FormatWheelPulseNumber(std::uint8_t pulses);
    // unitFlag 1: inches "%.2f"; otherwise millimetres "%.f".
    static std::string FormatWheelCirc(float millimetres, int unitFlag);
    // "%.4f [%.2f mph]"; with a speed unit flag other than 1 the speed is in
    // km/h and says so: "%.4f [%.2f km/h]".
    static std::string FormatETPrediction(std::int32_t time, float speed, int speedUnitFlag);
    // The predicted time of a run record, kept in milliseconds, in the
    // ten-thousandths FormatETPrediction takes; a damaged record's value is
    // held at the ends of the 32-bit range instead of overflowing.
    static std::int32_t PredictedTimeTenThousandths(std::int32_t ms);
    // What a split, interval, point or value the run does not have shows.
    static constexpr const char* kMissing = "----";
    // Intervals between two split times: "%.4f", or "----" when not positive.
    static std::string FormatSplit60To330(std::int32_t time60, std::int32_t time330);
    static std::string FormatSplit330To660(std::int32_t time330, std::int32_t time660);
    static std::string FormatSplit660To1000(std::int32_t time660, std::int32_t time1000);
    static std::string FormatSplit1000To1320(std::int32_t time1000, std::int32_t time1320);
    static std::string FormatSplit60To500(std::int32_t time60, std::int32_t time500);
    // Computed points: "----" outside their window.
    static std::string FormatShiftRpmValue(float value);
    static std::string FormatRpm121Value(float value);
    static std::string FormatShiftRpmDistance(float feet);
    static std::string FormatRpm121Distance(float feet);
    static std::string FormatShiftRpmTime(std::int32_t time);
    static std::string FormatRpm121Time(std::int32_t time);
    // "%.3f"; "----" outside its window and at 0, which the drag processing
    // leaves when it finds no reaction (a found one is always above 0).
    static std::string FormatTimeCarReaction(std::int32_t time);

    // The shift point and the 1:1 point as the racer reads them: engine
    // speed, distance and the time from the run start (the record keeps the
    // time from the start of the run's first lap, as the test file and the
    // database do). A stored point shows whatever its distance; all three read
    // "----" only when the point was not found (the drag processing leaves a
    // zero value and distance there) or its time lies before the run start.
    struct PointTexts {
        std::string value;
        std::string distance;
        std::string time;
    };
    static PointTexts FormatShiftPoint(const RUNINFO& run);
    static PointTexts FormatRpm121Point(const RUNINFO& run);
    // The engine speed ("%.0f") and distance ("%.1f") of a shown point; the
    // run performance dialog reads an edited point back in these forms.
    static std::string FormatPointValue(float rpm);
    static std::string FormatPointDistance(float feet);
    // Whether a point reads as found (its texts are not "----").
    static bool HasShiftPoint(const RUNINFO& run);
    static bool HasRpm121Point(const RUNINFO& run);

    // The slip as the time slip, the run report, the printed slips and the
    // run performance dialog show it. A split time, the dial-in or a speed
    // of 0 (or below) is one the slip does not have: it shows "----". The
    // reaction time is no such value: 0 is a perfect light and a red light
    // is below 0, so it keeps FormatTimeReaction.
    static std::string FormatSlipTime(std::int32_t time);
    static std::string FormatSlipSpeed(float speed);
    // Whether the slip's time at `feet` (60, 330, 660, 1000, 1320, or 500,
    // the 660-ft field at that race length) can be used: the slip has it and
    // does not leave it out as contradicting its other times (the drag
    // processing's rule, CQELGestioneDRKdragster::SplitContradicted). Every
    // value drawn from a time that cannot be used shows kMissing.
    static bool SplitTimeUsable(const RUNINFO& run, int feet);
    // The slip has the time, but leaves it out as contradicting its others.
    static bool SplitTimeContradicted(const RUNINFO& run, int feet);
    // The mark after a time its slip contradicts, so that the racer sees which.
    static constexpr const char* kContradicted = " (!)";
    // The slip's time at `feet` as FormatSlipTime shows it, marked
    // kContradicted when the slip leaves it out (SplitTimeContradicted).
    static std::string FormatSlipTime(const RUNINFO& run, int feet);
    // The interval to the split at `feet` from the one before it on the slip
    // (60 to 330, 330 to 660, 60 to 500, 660 to 1000, 1000 to 1320), as the
    // FormatSplit operations give it; kMissing when either time cannot be used.
    static std::string FormatSlipInterval(const RUNINFO& run, int feet);
    // The split at `feet` (330, 500, 660, 1000 or 1320; 500 is the 500-ft
    // time the 660-ft field keeps) with, in brackets, the interval from the
    // split before it: "10.1234 [8.6234]", "---- [----]", "6.5150 (!) [----]".
    static std::string FormatSlipSplit(const RUNINFO& run, int feet);

    // The values the drag processing computes over a window of the run, as
    // they are shown: each as its own formatter gives it, or "----" while it
    // is 0 and the run lacks the window, so it was never computed and holds
    // nothing the file or the racer gave. The maxima come from the run start
    // to the slip's time of the race length, one it has and does not
    // contradict (codes as the application keeps
    // them: 0 660 ft, 1 1320 ft, 2 330 ft, 3 500 ft), the launch values from
    // 1000 to 300 ms before the run start.
    static bool HasRaceWindow(const RUNINFO& run, int runLengthCode);
    // The feet of a run length code (660 for an unknown code).
    static int RaceLengthFeet(int runLengthCode);
    static bool HasLaunchWindow(const RUNINFO& run);
    // Which of the two windows the run has: as its record alone tells
    // (HasRaceWindow, HasLaunchWindow), or as its loaded test tells, whose
    // log must also hold the window (a log that ends before the race
    // length's time, one at 1 Hz with no sample before the launch).
    using ReadingWindows = CQELGestioneDRKdragster::ReadingWindows;
    static ReadingWindows WindowsOfReadings(const RUNINFO& run, int runLengthCode);
    static ReadingWindows WindowsOfReadings(const CQELGestioneDRKdragster& test, int runIndex, int runLengthCode);
    struct ReadingTexts {
        std::string maxRpm, maxTemp1, maxTemp2;
        std::string launchRpm, launchTemp1, launchTemp2;
    };
    static ReadingTexts FormatReadings(const RUNINFO& run, ReadingWindows windows);
    // The windows the record alone tells.
    static ReadingTexts FormatReadings(const RUNINFO& run, int runLengthCode);

private:
    // The loaded test of the slot when the document is attached, the slot is
    // 0..3, the test is loaded and the run index is inside its run records.
    CQELGestioneDRKdragster* LoadedTest(int slot, int runIndex) const;
    // The shared body of every setter: row change, then record change.
    template <typename RowChange, typename RecordChange>
    int ChangeRun(int slot, int runIndex, RowChange rowChange, RecordChange recordChange);
    // Whether the test database connection and its two recordsets are there.
    bool Connected() const;
    // The lookups of LoadRunRow on a loaded test; raises what the database raises.
    int FindRunRow(const CQELGestioneDRKdragster& test, int runIndex, tagRUN_DB& row, bool& found);

    CQELGestioneDBProvePelmora* m_pDB = nullptr;
    CPelmoraDoc* m_pDoc = nullptr;
    std::string m_rowFailure;
    bool m_leaveRowsAlone = false;
};
