// The run-record helper's code tables, parsers and formatters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "_common_code/gestione_drk/qelgestionefiledrk.h"
#include "analysis/core/qelutilityruninfo.h"
#include "tests/_common_code/gestione_drk/known_run.h"

namespace {

using H = CQELUtilityRunInfo;

// Local time with daylight saving, independent of the machine's zone.
class LocalTimeTest : public ::testing::Test {
protected:
    // Keeps the process's TZ and replaces it with a fixed rule. The old value is copied into a
    // string because a later setenv may invalidate the pointer getenv returned.
    void SetUp() override
    {
        const char* old = std::getenv("TZ");
        saved_ = old != nullptr ? old : "";
        // An unset TZ and an empty one are different states, and the saved string alone could not
        // tell them apart.
        hadTz_ = old != nullptr;
        // The rule means UTC+1 in winter and UTC+2 from the last Sunday of March to the last
        // Sunday of October. tzset makes the C library take it up.
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
    }
    // Puts TZ back as it was, or removes it if there was none, so that later tests in the same
    // process see the zone they started with.
    void TearDown() override
    {
        if (hadTz_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // Builds the expected values from local wall-clock parts; tm counts years from 1900 and months
    // from 0.
    static std::time_t Local(int y, int mo, int d, int h, int mi, int s)
    {
        std::tm t{};
        t.tm_year = y - 1900;
        t.tm_mon = mo - 1;
        t.tm_mday = d;
        t.tm_hour = h;
        t.tm_min = mi;
        t.tm_sec = s;
        // A negative flag lets mktime work out whether daylight saving applies, so the same call
        // serves January and May dates.
        t.tm_isdst = -1;
        return std::mktime(&t);
    }
    std::string saved_;
    bool hadTz_ = false;
};

// An unknown code gives an empty text, and an unknown text gives 255. Texts must match exactly:
// "left" in lower case and "Cloudy " with a trailing blank are both unknown.
TEST(RunInfoCodes, TablesInBothDirections)
{
    EXPECT_EQ(H::RunTypeToText(0), "Time Trial");
    EXPECT_EQ(H::RunTypeToText(1), "Qualifying Run");
    EXPECT_EQ(H::RunTypeToText(2), "Elimination Run");
    EXPECT_EQ(H::RunTypeToText(3), "");
    EXPECT_EQ(H::LaneToText(1), "Right");
    EXPECT_EQ(H::LaneToText(2), "");
    EXPECT_EQ(H::LaneToText(-1), "");
    EXPECT_EQ(H::WeatherToText(1), "Partly Cloudy");
    EXPECT_EQ(H::WeatherToPicture(1), "PartlyCloudy.jpg");
    EXPECT_EQ(H::WeatherToPicture(3), "Night.jpg");
    EXPECT_EQ(H::WeatherToPicture(4), "");
    EXPECT_EQ(H::VictoryToText(0), "Loose");
    EXPECT_EQ(H::VictoryToText(1), "Win");
    EXPECT_EQ(H::TextToRunType("Elimination Run"), 2);
    EXPECT_EQ(H::TextToLane("Left"), 0);
    EXPECT_EQ(H::TextToLane("left"), 255);
    EXPECT_EQ(H::TextToWeather("Cloudy"), 2);
    EXPECT_EQ(H::TextToWeather("Cloudy "), 255);
    EXPECT_EQ(H::TextToVictory("Lose"), 255);
    EXPECT_EQ(H::TextToVictory("Win"), 1);
    std::uint8_t code = 0;
    EXPECT_EQ(H::ParseWeatherText("Night", code), 1);
    EXPECT_EQ(code, 3);
    // A failed parse still writes its output, so a caller that ignores the result ends up with 255
    // and not with the previous code.
    EXPECT_EQ(H::ParseLaneText("Middle", code), 0);
    EXPECT_EQ(code, 255);
}

// A text, the value expected in ten-thousandths of a second, and the expected return, which is 1
// for accepted and 0 for refused.
struct TimeCase {
    const char* text;
    std::int32_t value;
    int ok;
};

TEST(RunInfoParse, TimesInSeconds)
{
    // Values are rounded to the ten-thousandth, so 12.34567 becomes 123457. The range 0 to 60
    // includes both ends. Reading stops at the first character that does not belong to the number:
    // "5.5 s" is 5.5 s, and "1,75" is 1 s because the comma is no decimal point.
    const TimeCase cases[] = {
        {"12.34567", 123457, 1}, {"60", 600000, 1},  {"60.0001", 0, 0}, {"-0.5", 0, 0},
        {"0", 0, 1},             {"5.5 s", 55000, 1}, {"  1.5e1", 150000, 1}, {"abc", 0, 0},
        {"", 0, 0},              {".25", 2500, 1},   {"1,75", 10000, 1},
    };
    for (const TimeCase& c : cases) {
        // The -99 is a value no case expects, so it shows that refused texts write 0 as well.
        std::int32_t v = -99;
        EXPECT_EQ(H::ParseTime0060(c.text, v), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

TEST(RunInfoParse, ReactionTimeAcceptsRedLights)
{
    // The range reaches down to -10 s inclusive. Refused texts do not all store the same value:
    // "-10.5", below the range, leaves -1, while "61" and "x" leave 0. The half in 0.50005 rounds
    // up to 5001.
    const TimeCase cases[] = {
        {"-0.0123", -123, 1}, {"0", 0, 1},     {"-10.5", -1, 0}, {"61", 0, 0},
        {"-10", -100000, 1},  {"0.50005", 5001, 1}, {"x", 0, 0},
    };
    for (const TimeCase& c : cases) {
        std::int32_t v = -99;
        EXPECT_EQ(H::ParseTimeReaction(c.text, v), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

// Pairs a text with the parser to run on it, which works because the measured-value parsers share
// one signature.
struct FloatCase {
    int (*parse)(std::string_view, float&);
    const char* text;
    float value;
    int ok;
};

TEST(RunInfoParse, MeasuredValuesWithTheirRanges)
{
    // A refused value is mostly stored as 0, but a shift distance of 1400 is stored as the upper
    // bound 1320. The sign is judged per quantity: -150 is a valid wind speed, while a distance of
    // -3 is refused. "12,5" is again cut at the comma.
    const FloatCase cases[] = {
        {&H::ParseSpeed0660, "12,5", 12.0f, 1},
        {&H::ParseSpeed0660, "600.5", 0.0f, 0},
        {&H::ParseSpeed1320, "-1", 0.0f, 0},
        {&H::ParseShiftRpmDistance, "100", 100.0f, 1},
        {&H::ParseShiftRpmDistance, "1400", 1320.0f, 0},
        {&H::ParseRpm121Distance, "-3", 0.0f, 0},
        {&H::ParseTempAir, "-459.688", -459.688f, 1},
        {&H::ParseTempAir, "-460", 0.0f, 0},
        {&H::ParseWindSpeed, "-150", -150.0f, 1},
        {&H::ParseMaxRpm, "25001", 0.0f, 0},
        {&H::ParseVehicleWeight, "1e9", 1e9f, 1},
        {&H::ParseHumidity, "none", 0.0f, 0},
    };
    for (const FloatCase& c : cases) {
        float v = -99.0f;
        EXPECT_EQ(c.parse(c.text, v), c.ok) << c.text;
        EXPECT_FLOAT_EQ(v, c.value) << c.text;
    }
}

TEST(RunInfoParse, WheelCircumferenceInInchesOrMillimetres)
{
    // The last argument 1 means the text is in inches, and the value is always stored in
    // millimetres: 60 * 25.4 = 1524. With 0 the number is taken as it is.
    float v = 0.0f;
    EXPECT_EQ(H::ParseWheelCirc("60", v, 1), 1);
    EXPECT_FLOAT_EQ(v, 1524.0f);
    // Unreadable text leaves the old value in place, whereas a number out of range, as in 10001,
    // overwrites it with 0. Both return 0, so the return alone does not tell whether the value was
    // kept.
    EXPECT_EQ(H::ParseWheelCirc("abc", v, 1), 0);
    EXPECT_FLOAT_EQ(v, 1524.0f);
    EXPECT_EQ(H::ParseWheelCirc("10001", v, 1), 0);
    EXPECT_FLOAT_EQ(v, 0.0f);
    EXPECT_EQ(H::ParseWheelCirc("1524", v, 0), 1);
    EXPECT_FLOAT_EQ(v, 1524.0f);
}

TEST(RunInfoParse, CodesAndCounts)
{
    // Lane, weather and run type codes out of range are moved to the nearest valid code and still
    // return 0: lane 2 becomes 1, weather 7 becomes 3 and run type -1 becomes 0.
    std::uint8_t code = 9;
    EXPECT_EQ(H::ParseLane("2", code), 0);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(H::ParseWeatherCondition("7", code), 0);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(H::ParseRunType("-1", code), 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(H::ParseVictory("1", code), 1);
    EXPECT_EQ(code, 1);
    // Unlike the codes above, a direction or count out of range falls back to a fixed value and
    // not to the nearest bound: 400 degrees becomes 0, and so does drive number 101.
    std::int16_t wind = 9;
    EXPECT_EQ(H::ParseWindDirection("400", wind), 0);
    EXPECT_EQ(wind, 0);
    EXPECT_EQ(H::ParseWindDirection("-90", wind), 1);
    EXPECT_EQ(wind, -90);
    std::int32_t count = 9;
    EXPECT_EQ(H::ParseDriveNumber("101", count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(H::ParseDrivenNumber("400", count), 1);
    EXPECT_EQ(count, 400);
    // The fallback for the pulse number is 4, not 0.
    EXPECT_EQ(H::ParseWheelPulseNumber("x", count), 0);
    EXPECT_EQ(count, 4);
    // This number does not fit into 32 bits; it must be refused, not wrapped into a value that
    // might pass the range check.
    EXPECT_EQ(H::ParseDriveNumber("99999999999", count), 0);
    EXPECT_EQ(count, 0);
}

TEST(RunInfoParse, TextsAreCutToTheirFields)
{
    // A name keeps 39 bytes, a run note 249, and the weather and settings notes 149 each. Cutting
    // is no failure, so the return stays 1. 149 bytes pass whole, and 150 lose the last one.
    std::string out;
    EXPECT_EQ(H::ParseRunName(std::string(45, 'n'), out), 1);
    EXPECT_EQ(out, std::string(39, 'n'));
    EXPECT_EQ(H::ParseRunNote(std::string(300, 'c'), out), 1);
    EXPECT_EQ(out.size(), 249u);
    EXPECT_EQ(H::ParseNoteWeather(std::string(149, 'w'), out), 1);
    EXPECT_EQ(out.size(), 149u);
    EXPECT_EQ(H::ParseNoteSettings(std::string(150, 's'), out), 1);
    EXPECT_EQ(out.size(), 149u);
}

// A text cut to its field never keeps part of a character: a UTF-8 letter
// that would straddle the cut goes whole; Windows-1252 letters are one byte
// each and are kept up to the cut.
TEST(RunInfoParse, CutTextsKeepWholeCharacters)
{
    const std::string e = "\xC3\xA9";    // é in UTF-8
    const std::string euro = "\xE2\x82\xAC";  // € in UTF-8
    // The cut is after byte 39. With 38 letters in front, a two-byte letter would end at byte 40
    // and is dropped whole; with 37 it ends at byte 39 and stays. In the lead-like case bytes 38
    // and 39 are kept although the byte after them is no part of any UTF-8 letter.
    struct Case {
        const char* what;
        std::string text;
        std::string kept;
    } cases[] = {
        {"UTF-8 letter across the cut", std::string(38, 'n') + e + "x", std::string(38, 'n')},
        {"UTF-8 letter just inside", std::string(37, 'n') + e + "xy", std::string(37, 'n') + e},
        {"three-byte letter across the cut", std::string(37, 'n') + euro, std::string(37, 'n')},
        {"Windows-1252 letter at the cut", std::string(38, 'n') + "\xE9\xE9", std::string(38, 'n') + "\xE9"},
        {"Windows-1252 letter after a lead-like byte", std::string(37, 'n') + "\xC3\xA9\xE9", std::string(37, 'n') + "\xC3\xA9"},
        {"plain letters", std::string(45, 'n'), std::string(39, 'n')},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(H::ParseRunName(c.text, out), 1) << c.what;
        EXPECT_EQ(out, c.kept) << c.what;
    }
    std::string note;
    // The same rule at the note's bound: 248 bytes and a two-byte letter make 250, one more than
    // fits, so 248 are left.
    H::ParseRunNote(std::string(248, 'c') + e, note);
    EXPECT_EQ(note, std::string(248, 'c'));
}

TEST_F(LocalTimeTest, DatesInTheFourFormsKeepTheTimeOfDay)
{
    // The entry lies in winter and the parsed dates in summer, so the time of day must be kept as
    // local clock time. Adding whole days to the entry in seconds would end up an hour off.
    const std::time_t entry = Local(2006, 1, 20, 14, 35, 10);
    for (const char* text : {"Sat 05 12 2007", "05 12 2007", "5\\12\\2007", "5/12/2007"}) {
        std::time_t value = entry;
        EXPECT_EQ(H::ParseDate(text, value), 1) << text;
        EXPECT_EQ(value, Local(2007, 5, 12, 14, 35, 10)) << text;
    }
    // A two-digit year, a month outside 1 to 12, a day of 32, a month name and an empty text are
    // refused, and the entry value stays untouched.
    for (const char* text : {"5/12/02", "0/12/2007", "13/1/2007", "5/32/2007", "May 12", ""}) {
        std::time_t value = entry;
        EXPECT_EQ(H::ParseDate(text, value), 0) << text;
        EXPECT_EQ(value, entry) << text;
    }
    // The day is checked against 31 and not against the length of the month, so 31 April is
    // accepted and carries over to 1 May.
    std::time_t value = entry;
    EXPECT_EQ(H::ParseDate("4/31/2007", value), 1);
    EXPECT_EQ(value, Local(2007, 5, 1, 14, 35, 10));
    // A word far longer than its buffer neither overflows nor stops the date.
    value = entry;
    EXPECT_EQ(H::ParseDate(std::string(500, 'W') + " 05 12 2007", value), 1);
    EXPECT_EQ(value, Local(2007, 5, 12, 14, 35, 10));
}

TEST_F(LocalTimeTest, TimesOfDayKeepTheDate)
{
    // The entry has a seconds part of 2, and the accepted cases expect 0: a typed time replaces
    // the seconds too, and only the date survives.
    const std::time_t entry = Local(2007, 5, 12, 9, 1, 2);
    struct Case {
        const char* text;
        int hour;
        int minute;
    } accepted[] = {
        {"8:05 PM", 20, 5}, {"20:05", 20, 5}, {"12:30 PM", 12, 30}, {"8:05 p.m.", 8, 5},
        {"8:05 p", 20, 5},  {"12:30 AM", 0, 30}, {"12:30 am", 0, 30}, {"0:15", 0, 15},
    };
    for (const Case& c : accepted) {
        std::time_t value = entry;
        EXPECT_EQ(H::ParseTimeOfDay(c.text, value), 1) << c.text;
        EXPECT_EQ(value, Local(2007, 5, 12, c.hour, c.minute, 0)) << c.text;
    }
    for (const char* text : {"24:00", "8:60", "8", "x:10"}) {
        std::time_t value = entry;
        EXPECT_EQ(H::ParseTimeOfDay(text, value), 0) << text;
        EXPECT_EQ(value, entry) << text;
    }
    std::time_t value = entry;
    // The overlong word after the time is no afternoon mark either: the text is accepted and the
    // hour stays 8.
    EXPECT_EQ(H::ParseTimeOfDay("8:05 " + std::string(300, 'P'), value), 1);
    EXPECT_EQ(value, Local(2007, 5, 12, 8, 5, 0));
}

TEST_F(LocalTimeTest, DateAndTimeOfDayFormatsReadBack)
{
    EXPECT_EQ(H::FormatDate(Local(2007, 5, 12, 14, 5, 0)), "Sat 05 12 2007");
    EXPECT_EQ(H::FormatTimeOfDay(Local(2007, 5, 12, 14, 5, 0)), "02:05 PM");
    EXPECT_EQ(H::FormatTimeOfDay(Local(2007, 5, 12, 12, 0, 0)), "12:00 PM");
    // Half past midnight is the time a twelve-hour text most easily gets wrong, so it goes through
    // the formatter and back. The target starts at 18:00 on the same day, which shows that the
    // hour is really replaced.
    const std::time_t halfPastMidnight = Local(2007, 5, 12, 0, 30, 0);
    EXPECT_EQ(H::FormatTimeOfDay(halfPastMidnight), "12:30 AM");
    std::time_t back = Local(2007, 5, 12, 18, 0, 0);
    ASSERT_EQ(H::ParseTimeOfDay(H::FormatTimeOfDay(halfPastMidnight), back), 1);
    EXPECT_EQ(back, halfPastMidnight);
    // The target starts on another date at 14:05, while the formatted value is from 09:00. The
    // result takes the date from the text and the time from the target.
    back = Local(2001, 1, 1, 14, 5, 0);
    ASSERT_EQ(H::ParseDate(H::FormatDate(Local(2007, 5, 12, 9, 0, 0)), back), 1);
    EXPECT_EQ(back, Local(2007, 5, 12, 14, 5, 0));
}

TEST(RunInfoFormat, NumbersInTheirFixedForms)
{
    EXPECT_EQ(H::FormatTime0060(123457), "12.3457");
    EXPECT_EQ(H::FormatTimeReaction(-123), "-0.0123");
    EXPECT_EQ(H::FormatTimeDialIn(0), "0.0000");
    // A split is the difference of two stored times: 45678 - 12345 = 33333, shown as 3.3333. It
    // needs both times and a difference above 0, so two equal times give "----" as well.
    EXPECT_EQ(H::FormatSplit60To330(12345, 45678), "3.3333");
    EXPECT_EQ(H::FormatSplit60To330(12345, 0), "----");
    EXPECT_EQ(H::FormatSplit330To660(45678, 45678), "----");
    EXPECT_EQ(H::FormatSplit1000To1320(0, 90000), "----");  // the earlier split missing
    EXPECT_EQ(H::FormatSplit60To500(0, 0), "----");
    // The upper bound is exclusive: 19999 is shown and 20000 is not.
    EXPECT_EQ(H::FormatShiftRpmTime(19999), "1.9999");
    EXPECT_EQ(H::FormatShiftRpmTime(20000), "----");
    EXPECT_EQ(H::FormatRpm121Time(-5), "----");
    EXPECT_EQ(H::FormatTimeCarReaction(1234), "0.123");
    // The bound is checked before rounding. 9999.6 is below 10000 and is shown, though it rounds
    // to "10000", whereas a stored 10000 gives "----".
    EXPECT_EQ(H::FormatShiftRpmValue(9999.6f), "10000");
    EXPECT_EQ(H::FormatShiftRpmValue(10000.0f), "----");
    EXPECT_EQ(H::FormatRpm121Value(-1.0f), "----");
    EXPECT_EQ(H::FormatShiftRpmDistance(1319.9f), "1319.9");
    EXPECT_EQ(H::FormatRpm121Distance(1320.0f), "----");
    // The stored millimetres become inches with two decimals when the flag is 1: 1524 / 25.4 =
    // 60.00.
    EXPECT_EQ(H::FormatWheelCirc(1524.0f, 1), "60.00");
    EXPECT_EQ(H::FormatWheelCirc(1524.0f, 0), "1524");
    // The flag only picks the unit label; the speed is printed as passed, so the caller must hand
    // it over in the matching unit.
    EXPECT_EQ(H::FormatETPrediction(98765, 151.5f, 1), "9.8765 [151.50 mph]");
    EXPECT_EQ(H::FormatETPrediction(98765, 243.8f, 0), "9.8765 [243.80 km/h]");
    EXPECT_EQ(H::FormatSpeed0500(151.456f), "151.46");
    EXPECT_EQ(H::FormatMaxRpm(7499.5f), "7500");
    // 21.25 is exact in binary and lies halfway between two results; the usual printf rounding
    // goes to the even digit, which gives 21.2 and not 21.3.
    EXPECT_EQ(H::FormatTempAir(21.25f), "21.2");
    EXPECT_EQ(H::FormatDewPoint(1.5f), "1.500");
    EXPECT_EQ(H::FormatWindDirection(-90), "-90");
    EXPECT_EQ(H::FormatLane(1), "Right");
    EXPECT_EQ(H::FormatWeatherCondition(9), "");
}

TEST(RunInfoFormat, ShiftAndOneToOnePointsAsTheRacerReadsThem)
{
    // value (rpm), distance (ft), stored time (1/10000 s from the lap start),
    // run start (ms from the lap start) -> value, distance, time from the run start
    struct Case {
        float rpm, feet;
        std::int32_t time, runStart;
        const char *value, *distance, *shown;
    };
    // Fills either the shift fields or the one-to-one fields of a record, so that each formatter
    // is tested on its own fields.
    auto run = [](const Case& c, bool shift) {
        RUNINFO r;
        r.RUN_START = c.runStart;
        if (shift) {
            r.SHIFT_RPM_VALUE = c.rpm;
            r.SHIFT_RPM_DISTANCE = c.feet;
            r.TIMENEW_SHIFT_RPM_TIME = c.time;
        } else {
            r.RPM_121_VALUE = c.rpm;
            r.RPM_121_DISTANCE = c.feet;
            r.TIMENEW_RPM_121_TIME = c.time;
        }
        return r;
    };
    // The run start is in milliseconds and is scaled by ten before it is subtracted: 33123 - 20000
    // = 13123, shown as 1.3123. A time of 15000 would give -5000, so the point counts as not
    // found. The 3.3123 case shows that the two-second limit of FormatShiftRpmTime does not apply
    // here.
    const Case shiftCases[] = {
        {7480.0f, 64.3f, 33123, 2000, "7480", "64.3", "1.3123"},   // a run starting 2 s into its lap
        {7480.0f, 100.0f, 33123, 0, "7480", "100.0", "3.3123"},   // on the bound
        {7480.0f, 100.4f, 33123, 2000, "7480", "100.4", "1.3123"}, // stored beyond 100 ft by an earlier version
        {7480.0f, 150.0f, 33123, 2000, "7480", "150.0", "1.3123"}, // entered at 150 ft
        {0.0f, 0.0f, 0, 2000, "----", "----", "----"},            // not found
        {7480.0f, 0.0f, 33123, 2000, "----", "----", "----"},     // no distance: not found
        {7480.0f, 64.3f, 15000, 2000, "----", "----", "----"},    // before the run start
    };
    for (const Case& c : shiftCases) {
        // The three texts stand or fall together: one missing part, such as a distance of 0,
        // blanks the rpm and the time too.
        const H::PointTexts t = H::FormatShiftPoint(run(c, true));
        EXPECT_EQ(t.value, c.value) << c.feet << " " << c.time;
        EXPECT_EQ(t.distance, c.distance) << c.feet << " " << c.time;
        EXPECT_EQ(t.time, c.shown) << c.feet << " " << c.time;
    }
    // 52000 - 20000 = 32000 is shown as 3.2000. Distances of 1320 ft and more stay visible here,
    // although FormatRpm121Distance alone shows "----" from 1320 on.
    const Case oneToOneCases[] = {
        {6100.0f, 380.5f, 52000, 2000, "6100", "380.5", "3.2000"},  // past 100 ft and 2 s: still shown
        {0.0f, 0.0f, 0, 2000, "----", "----", "----"},               // the engine never fell below the shaft
        {6100.0f, 1320.0f, 52000, 2000, "6100", "1320.0", "3.2000"}, // at the end of the longest race
        {6100.0f, 1450.5f, 52000, 2000, "6100", "1450.5", "3.2000"}, // beyond it
        {6100.0f, 380.5f, 15000, 2000, "----", "----", "----"},      // before the run start
    };
    for (const Case& c : oneToOneCases) {
        const H::PointTexts t = H::FormatRpm121Point(run(c, false));
        EXPECT_EQ(t.value, c.value) << c.feet;
        EXPECT_EQ(t.distance, c.distance) << c.feet;
        EXPECT_EQ(t.time, c.shown) << c.feet;
    }
}


// What the slip shows for a time or speed: a split time, the dial-in or a
// speed of 0 (or below) is one the slip lacks and shows "----"; a reaction
// of 0 is a perfect light and shows as a time. A split shows its time and
// the interval from the split before it, each "----" when it cannot be told.
TEST(RunInfoFormat, ATimeOrSpeedTheSlipLacksShowsAsMissing)
{
    EXPECT_EQ(H::FormatSlipTime(123457), "12.3457");
    EXPECT_EQ(H::FormatSlipTime(1), "0.0001");
    EXPECT_EQ(H::FormatSlipTime(0), "----");
    EXPECT_EQ(H::FormatSlipTime(-123), "----");
    EXPECT_EQ(H::FormatSlipSpeed(151.456f), "151.46");
    // The test for a missing speed looks at the stored number and not at its rounded text, so a
    // tiny positive speed shows as 0.00.
    EXPECT_EQ(H::FormatSlipSpeed(0.001f), "0.00");
    EXPECT_EQ(H::FormatSlipSpeed(0.0f), "----");
    EXPECT_EQ(H::FormatSlipSpeed(-3.0f), "----");
    EXPECT_EQ(H::FormatTimeReaction(0), "0.0000");

    // 60, 330, 660 (also the 500-ft time), 1000 and 1320 ft, in ten-thousandths.
    struct Case {
        const char* name;
        std::int32_t t60, t330, t660, t1000, t1320;
        int feet;
        const char* shown;
    } const cases[] = {
        {"330 ft", 15000, 101234, 0, 0, 0, 330, "10.1234 [8.6234]"},
        {"330 ft missing", 15000, 0, 0, 0, 0, 330, "---- [----]"},
        {"330 ft without 60 ft", 0, 101234, 0, 0, 0, 330, "10.1234 [----]"},
        {"1/8th", 15000, 40000, 65150, 0, 0, 660, "6.5150 [2.5150]"},
        {"1/8th without 330 ft", 15000, 0, 65150, 0, 0, 660, "6.5150 [----]"},
        {"1/8th missing", 15000, 40000, 0, 0, 0, 660, "---- [----]"},
        {"500 ft from 60 ft", 15000, 40000, 52000, 0, 0, 500, "5.2000 [3.7000]"},
        {"500 ft missing", 15000, 0, 0, 0, 0, 500, "---- [----]"},
        {"1000 ft", 15000, 40000, 65150, 84000, 0, 1000, "8.4000 [1.8850]"},
        {"1000 ft missing", 15000, 40000, 65150, 0, 102950, 1000, "---- [----]"},
        {"1/4th", 15000, 40000, 65150, 84000, 102950, 1320, "10.2950 [1.8950]"},
        {"1/4th missing", 15000, 40000, 65150, 84000, 0, 1320, "---- [----]"},
    };
    for (const Case& c : cases) {
        RUNINFO r;
        r.TIMENEW_0060 = c.t60;
        r.TIMENEW_0330 = c.t330;
        r.TIMENEW_0660 = c.t660;
        r.TIMENEW_1000 = c.t1000;
        r.TIMENEW_1320 = c.t1320;
        EXPECT_EQ(H::FormatSlipSplit(r, c.feet), c.shown) << c.name;
    }
}

// The values computed over a window of the run show "----" while they are 0
// and the run lacks the window: the maxima without the slip's time of the
// race length, the launch values without 300 ms of log before the run start.
// A value the run has, computed, read from the file or typed, shows as it
// is; so does a 0 the run's window gave. The car reaction, which is never 0
// when found, shows "----" at 0.
TEST(RunInfoFormat, AValueWhoseWindowTheRunLacksShowsAsMissing)
{
    // The maxima and the launch values depend on separate conditions, so one case can blank one
    // group and show the other. The start must lie beyond 300 ms: 300 still blanks the launch
    // values and 301 shows them. A 500 ft race looks for its time in the 660 ft field.
    struct Case {
        const char* name;
        int length;                 // race length code: 0 660 ft, 1 1320 ft, 2 330 ft, 3 500 ft
        std::vector<int> splits;    // feet of the slip's times
        std::int32_t runStart;      // ms
        float value;                // every maximum and launch value
        const char *maxRpm, *maxTemp, *launchRpm, *launchTemp;
    } const cases[] = {
        {"1/4 mile without its time", 1, {60, 330, 660, 1000}, 2000, 0.0f, "----", "----", "0", "0.00"},
        {"1/8 mile without its time", 0, {60, 330, 1000, 1320}, 2000, 0.0f, "----", "----", "0", "0.00"},
        {"330 ft without its time", 2, {60, 660}, 2000, 0.0f, "----", "----", "0", "0.00"},
        {"500 ft without its time", 3, {60, 330}, 2000, 0.0f, "----", "----", "0", "0.00"},
        {"500 ft, kept in the 660 ft time", 3, {60, 660}, 2000, 0.0f, "0", "0.00", "0", "0.00"},
        {"only the 60 ft time", 0, {60}, 2000, 0.0f, "----", "----", "0", "0.00"},
        {"a whole slip, channels that stayed at 0", 1, {60, 330, 660, 1000, 1320}, 2000, 0.0f, "0", "0.00", "0",
         "0.00"},
        {"values of the file without the time", 1, {60}, 2000, 7200.0f, "7200", "7200.00", "7200", "7200.00"},
        {"a run starting 300 ms into its lap", 1, {1320}, 300, 0.0f, "0", "0.00", "----", "----"},
        {"a run starting 301 ms into its lap", 1, {1320}, 301, 0.0f, "0", "0.00", "0", "0.00"},
        {"a run with no start found", 1, {1320}, 0, 0.0f, "0", "0.00", "----", "----"},
        {"no time and no start, values typed", 1, {}, 0, 12.75f, "13", "12.75", "13", "12.75"},
    };
    for (const Case& c : cases) {
        RUNINFO r;
        // The stored times only need to be present; their size plays no part in the expected
        // texts.
        for (int feet : c.splits)
            knownrun::SetSplit(r, feet, 1000 + feet);
        r.RUN_START = c.runStart;
        // One number goes into each field, so a value of 12.75 shows the formats side by side: rpm
        // rounds to 13 and temperatures keep two decimals.
        r.MAX_RPM = r.MAX_TEMP1 = r.MAX_TEMP2 = c.value;
        r.LAUNCH_RPM = r.LAUNCH_TEMP1 = r.LAUNCH_TEMP2 = c.value;
        const H::ReadingTexts t = H::FormatReadings(r, c.length);
        EXPECT_EQ(t.maxRpm, c.maxRpm) << c.name;
        EXPECT_EQ(t.maxTemp1, c.maxTemp) << c.name;
        EXPECT_EQ(t.maxTemp2, c.maxTemp) << c.name;
        EXPECT_EQ(t.launchRpm, c.launchRpm) << c.name;
        EXPECT_EQ(t.launchTemp1, c.launchTemp) << c.name;
        EXPECT_EQ(t.launchTemp2, c.launchTemp) << c.name;
    }
    // Missing means a stored 0, not a text of zeros: 1 ten-thousandth is a found reaction and
    // shows as 0.000.
    EXPECT_EQ(H::FormatTimeCarReaction(0), "----");
    EXPECT_EQ(H::FormatTimeCarReaction(1), "0.000");
    EXPECT_EQ(H::FormatTimeCarReaction(5000), "0.500");
}

}  // namespace
