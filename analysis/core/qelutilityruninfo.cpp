/*
 * Turns the values of a run between typed text, numbers and displayed text, and carries an edited
 * value into both the test database and the loaded test. An edit is typed as text, checked by a
 * Parse method and handed to the matching setter, which ends in ChangeRun. There the database row
 * is changed first, where one exists, and then the run record in memory, whatever the database
 * answered. Run times are handled as whole ten-thousandths of a second throughout. The Format
 * methods work from the values passed in, without the database or the document, and many show
 * kMissing where there is nothing to show.
 */
#include "analysis/core/qelutilityruninfo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>

#include "_common_code/database_prove/qelgestionedbprovepelmora.h"
#include "_common_code/gestione_drk/downloadedtests.h"
#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "_common_code/database_recsetbase/rsnewrecset.h"
#include "analysis/core/pelmoraappcontext.h"
#include "analysis/core/pelmoradoc.h"
#include "analysis/core/scantext.h"
#include "platform/notifier.h"
#include "platform/number_text.h"
#include "platform/text_codec.h"

namespace {

// ------------------------------------------------------------------ code tables

constexpr std::array<const char*, 3> kRunTypes = {"Time Trial", "Qualifying Run", "Elimination Run"};
// In these tables a code is the position of its text, so reordering the entries would change the
// meaning of codes already stored.
constexpr std::array<const char*, 2> kLanes = {"Left", "Right"};
constexpr std::array<const char*, 4> kWeathers = {"Sunny", "Partly Cloudy", "Cloudy", "Night"};
// Kept in the order of kWeathers, because the same weather code indexes both tables.
constexpr std::array<const char*, 4> kWeatherPictures = {"Sunny.jpg", "PartlyCloudy.jpg", "Cloudy.jpg",
                                                         "Night.jpg"};
constexpr std::array<const char*, 2> kVictories = {"Loose", "Win"};

// A code outside the table gives an empty text. That covers 255, the mark TextToCode returns for
// an unknown word.
template <std::size_t N>
std::string CodeToText(const std::array<const char*, N>& table, int code)
{
    return code >= 0 && static_cast<std::size_t>(code) < N ? table[static_cast<std::size_t>(code)] : "";
}

// The match is exact, capitals included. The 255 for an unknown word stays distinct while a table
// has no more than 255 entries.
template <std::size_t N>
std::uint8_t TextToCode(const std::array<const char*, N>& table, std::string_view text)
{
    for (std::size_t i = 0; i < N; ++i)
        if (text == table[i])
            return static_cast<std::uint8_t>(i);
    return 255;
}

// ------------------------------------------------------------------ parsing helpers

// Seconds to ten-thousandths; the sum and product in double precision, cut
// toward zero.
std::int32_t TenThousandths(float seconds, double half)
{
    // Half a unit is added before the cut, so that the cut rounds: 1.2345 s gives (1.2345 +
    // 0.00005) x 10000 = 12345.5, cut to 12345, even when the float lies slightly below 1.2345.
    // For a negative time the half must be negative. The callers limit the seconds first; a NaN or
    // a huge value would have no defined conversion.
    return static_cast<std::int32_t>((static_cast<double>(seconds) + half) * 10000.0);
}

// Accepts 0 to 60 seconds, both ends included. A refused text stores 0, which is also a valid
// time, so the caller must go by the result.
int ParseSeconds(std::string_view text, std::int32_t& out)
{
    float s = 0.0f;
    // The range test is written as a negation so that a NaN, which fails every comparison, is
    // refused as well.
    if (!ScanFloat(text, s) || !(s >= 0.0f && s <= 60.0f)) {
        out = 0;
        return 0;
    }
    out = TenThousandths(s, 0.00005);
    return 1;
}

// Inclusive limits and the value to store for each way a text can fail. {0, 600} leaves the three
// replacements at 0, while {0, 1320, 0, 1320} stores 1320 for a number that is too large.
struct FloatRange {
    float low;
    float high;
    float below = 0.0f;
    float above = 0.0f;
    float unreadable = 0.0f;
};

// Writes out on each path; a result of 0 says that it holds a replacement and not the typed
// number. With {0, 600}, "600" gives 600 and 1, while "601" gives 0 and 0.
int ParseFloatIn(std::string_view text, float& out, const FloatRange& range)
{
    float v = 0.0f;
    // A NaN has to be caught here: it is neither below nor above the limits and would pass both
    // tests that follow.
    if (!ScanFloat(text, v) || std::isnan(v)) {
        out = range.unreadable;
        return 0;
    }
    if (v < range.low) {
        out = range.below;
        return 0;
    }
    if (v > range.high) {
        out = range.above;
        return 0;
    }
    out = v;
    return 1;
}

// Unlike in FloatRange, the replacements for too small and too large have no default and are
// spelled out by each parser.
struct IntRange {
    int low;
    int high;
    int below;
    int above;
    int unreadable = 0;
};

// The number is checked as an int before it is narrowed to T, so 257 typed for a one-byte field is
// refused instead of wrapping to 1. The limits and the replacements must themselves fit T.
template <typename T>
int ParseIntIn(std::string_view text, T& out, const IntRange& range)
{
    int v = 0;
    if (!ScanInt(text, v)) {
        out = static_cast<T>(range.unreadable);
        return 0;
    }
    if (v < range.low) {
        out = static_cast<T>(range.below);
        return 0;
    }
    if (v > range.high) {
        out = static_cast<T>(range.above);
        return 0;
    }
    out = static_cast<T>(v);
    return 1;
}

// A text that is too long is shortened and still accepted, so the result is 1 for any length.
// Where to cut is left to WholeCharactersCut, as in SetRunName.
int ParseTextCut(std::string_view text, std::string& out, std::size_t longest)
{
    out.assign(text.substr(0, pelmora::WholeCharactersCut(text, longest)));
    return 1;
}

// Wheel circumferences are kept in millimetres; ParseWheelCirc and FormatWheelCirc convert with
// this factor in opposite directions.
constexpr float kMillimetresPerInch = 25.4f;
// The length limit given to the scanner for the leading word of a date and the AM or PM of a time.
constexpr std::size_t kWordKept = 99;

// Local calendar parts of a time; false when the platform cannot convert it.
bool LocalParts(std::time_t time, std::tm& parts)
{
    // Fills the caller's own structure instead of the shared one that localtime uses. After false,
    // parts must not be relied on.
    return localtime_r(&time, &parts) != nullptr;
}

// Builds a calendar time in local time, daylight saving by the platform's rules.
bool BuildLocal(int year, int month, int day, int hour, int minute, int second, std::time_t& out)
{
    std::tm parts{};
    // std::tm counts years from 1900 and months from 0: 5 March 2024 becomes year 124, month 2,
    // day 5.
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // A negative flag makes mktime work out whether daylight saving applies on that date. With 0,
    // a summer time would come out an hour off wherever it does.
    parts.tm_isdst = -1;
    const std::time_t t = std::mktime(&parts);
    // On failure out keeps its value, which SetRunDate and SetRunTimeOfDay use as their fallback.
    // The second just before the start of 1970 in UTC has the same value as the error and is
    // refused with it.
    if (t == static_cast<std::time_t>(-1))
        return false;
    out = t;
    return true;
}

// Capitals count: "Pm" matches neither list in ParseTimeOfDay, and the hour is then taken as
// typed.
bool AnyOf(std::string_view word, std::initializer_list<const char*> words)
{
    for (const char* w : words)
        if (word == w)
            return true;
    return false;
}

// ------------------------------------------------------------------ formatting helpers

std::string Seconds4(std::int32_t time) { return pelmora::FormatC("%.4f", time / 10000.0); }

// The time between two splits of the slip; "----" when either is missing: a
// later time alone is the time from the start, not the interval it is shown as.
std::string Interval(std::int32_t earlier, std::int32_t later)
{
    // Only the earlier time needs a test of its own: when the later one is missing, the difference
    // comes out negative and ends in the same kMissing below.
    if (earlier <= 0)
        return CQELUtilityRunInfo::kMissing;
    const float a = static_cast<float>(earlier / 10000.0);
    const float b = static_cast<float>(later / 10000.0);
    // Times of 10645 and 30120 give 3.0120 - 1.0645, shown as "1.9475". Equal times or a later one
    // that is smaller leave nothing to show.
    const float difference = b - a;
    return difference > 0.0f ? pelmora::FormatC("%.4f", static_cast<double>(difference))
                             : CQELUtilityRunInfo::kMissing;
}

// The format must hold exactly one floating-point conversion; the value is widened to the double
// it expects.
std::string Fixed(const char* format, float value) { return pelmora::FormatC(format, static_cast<double>(value)); }

// Shows 0 up to but not including 10000. The limit is tested before rounding, so 9999.7 passes and
// is shown as "10000". A NaN fails the comparisons and counts as missing.
std::string RpmInWindow(float value)
{
    return value >= 0.0f && value < 10000.0f ? CQELUtilityRunInfo::FormatPointValue(value)
                                             : CQELUtilityRunInfo::kMissing;
}

// The upper limit is excluded: 1319.9 is shown, 1320 is not.
std::string DistanceInWindow(float feet)
{
    return feet >= 0.0f && feet < 1320.0f ? CQELUtilityRunInfo::FormatPointDistance(feet)
                                          : CQELUtilityRunInfo::kMissing;
}

}  // namespace

// ------------------------------------------------------------------ construction and lookup

CQELUtilityRunInfo::CQELUtilityRunInfo() : m_pDB(PelmoraAppContext().testDatabase) {}

// A null database is accepted: Connected then answers false, the setters return kSetNothing and
// LoadRunRow returns 0.
CQELUtilityRunInfo::CQELUtilityRunInfo(CQELGestioneDBProvePelmora* database) : m_pDB(database) {}

// The check that a slot and run index must pass before a run is touched. Null means no document,
// no test in the slot, or an index outside 0 to count - 1. The callers index m_runInfo with
// runIndex straight afterwards, so they rely on these limits.
CQELGestioneDRKdragster* CQELUtilityRunInfo::LoadedTest(int slot, int runIndex) const
{
    if (m_pDoc == nullptr || !m_pDoc->IsSlotLoaded(slot))
        return nullptr;
    if (runIndex < 0 || runIndex >= m_pDoc->GetRunCount(slot))
        return nullptr;
    return m_pDoc->GetTest(slot);
}

// Looks up the row of the test first, for its code, then the row of the run by that code and the
// run number. A result of 0 is a database failure; 1 with found false means that the search worked
// but there is no such row, and row is then blank. The run index must have passed LoadedTest and
// the database must be connected.
int CQELUtilityRunInfo::FindRunRow(const CQELGestioneDRKdragster& test, int runIndex, tagRUN_DB& row, bool& found)
{
    found = false;
    CRSDbProve::tagPROVA_DB testRow;
    const int testFound = pelmora::FindRowOfLoadedTest(*m_pDB->m_pRsProve, test, &testRow);
    if (testFound < 0)
        return 0;
    tagRUN_DB runRow;
    // Without a test row there is no code to search by, and -1 takes its place.
    runRow.CODICE_PROVA = testFound == kRsDone ? testRow.CODICE_PROVA : -1;
    runRow.NUMERO_RUN = test.m_runInfo[static_cast<std::size_t>(runIndex)].NUMERO_RUN;
    const int runFound = m_pDB->m_pRsRun->Find(&runRow, CRSDbRunDragster::kFindByTestAndNumber);
    if (runFound < 0)
        return 0;
    found = testFound == kRsDone && runFound == kRsDone;
    row = found ? runRow : tagRUN_DB{};
    return 1;
}

bool CQELUtilityRunInfo::Connected() const
{
    // The order matters: the pointer is tested before it is followed. The two recordsets are the
    // ones FindRunRow dereferences without a test.
    return m_pDB != nullptr && m_pDB->IsOpen() && m_pDB->m_pRsProve && m_pDB->m_pRsRun;
}

// Tells "no such row" from "could not look": 1 with *found false means the database answered,
// while 0 means no connection, no loaded run or a database failure. The found pointer may be null.
int CQELUtilityRunInfo::LoadRunRow(int slot, int runIndex, tagRUN_DB& row, bool* found)
{
    // Cleared before the first return, so that it is also false after a failure.
    if (found != nullptr)
        *found = false;
    if (!Connected())
        return 0;
    CQELGestioneDRKdragster* test = LoadedTest(slot, runIndex);
    if (test == nullptr)
        return 0;
    // Standard exceptions from the database code end here as a trace line and a 0, so a caller
    // that only displays the row needs no handler of its own.
    try {
        bool exists = false;
        if (!FindRunRow(*test, runIndex, row, exists))
            return 0;
        if (found != nullptr)
            *found = exists;
        return 1;
    } catch (const std::exception& e) {
        pelmora::Trace(std::string("CQELUtilityRunInfo::LoadRunRow: ") + e.what() + "\n");
        return 0;
    }
}

// Applies one edit to both stores: rowChange to the database row, recordChange to the run record
// in memory. kSetNothing means no loaded run or no connection, and then neither store changes. In
// the other cases the record takes the value, and the result tells about the row: kSetDone when it
// holds the value, kSetNoRow when there was none to change, kSetRowFailed when the database
// failed.
template <typename RowChange, typename RecordChange>
int CQELUtilityRunInfo::ChangeRun(int slot, int runIndex, RowChange rowChange, RecordChange recordChange)
{
    CQELGestioneDRKdragster* test = LoadedTest(slot, runIndex);
    if (test == nullptr || !Connected())
        return kSetNothing;
    // Stands when no row is found, when the row has vanished before the write, and when
    // m_leaveRowsAlone skips the database part.
    int result = kSetNoRow;
    // The database's own boxes are held back: the caller tells once, for the
    // whole edit, why the rows keep their old values.
    const std::string failed = m_leaveRowsAlone ? std::string() : pelmora::UpdateFailure(m_pDB, [&] {
        tagRUN_DB row;
        bool found = false;
        // Inside this function false means a database failure; true means an end without one,
        // whether or not a row was written.
        if (!FindRunRow(*test, runIndex, row, found))
            return false;
        // A run without a row leaves the database alone: a blank row would
        // match whatever row has run code 0.
        if (!found)
            return true;
        // Kept to compare with after the change, which shows whether the edit alters the row at
        // all.
        const tagRUN_DB stored = row;
        rowChange(row);
        // A row that holds the value already needs no write.
        if (row == stored) {
            result = kSetDone;
            return true;
        }
        const int written = m_pDB->m_pRsRun->UpdateByCode(row, 1);
        // A row another program removed since it was found: nothing to write.
        if (written == kRsBadArgument)
            return true;
        if (written != kRsDone)
            return false;
        result = kSetDone;
        return true;
    });
    // Reached after a write, a failure and a skipped update alike, so the run recordset is not
    // left open between edits.
    m_pDB->m_pRsRun->CloseIfOpen();
    // The document keeps what the database holds of its loaded tests' runs.
    if (result == kSetDone && m_pDoc != nullptr)
        m_pDoc->NoteRowTook(slot, runIndex, rowChange);
    if (!failed.empty()) {
        pelmora::Trace("CQELUtilityRunInfo: the run row was not updated\n");
        result = kSetRowFailed;
        // An edit can set several fields in turn; the first failure text is kept and later ones do
        // not replace it.
        if (m_rowFailure.empty())
            m_rowFailure = failed;
    }
    // The loaded test changes whatever the database did; the next write-back
    // brings the row in line with it. A value the record holds already
    // changes nothing of the test.
    RUNINFO& record = test->m_runInfo[static_cast<std::size_t>(runIndex)];
    const RUNINFO before = record;
    recordChange(record);
    // Comparing the bytes covers the whole record without naming its fields. Setting the value a
    // run already has therefore does not mark the test as modified.
    if (std::memcmp(&before, &record, sizeof before) != 0)
        test->SetModified(1);
    return result;
}

// Most fields have the same name in the row and the run record.
#define PELMORA_SET_FIELD(field)                                                          \
    ChangeRun(                                                                            \
        slot, runIndex, [&](tagRUN_DB& r) { r.field = value; }, [&](RUNINFO& r) { r.field = value; })
// Hands over a time in both units at once, so that the coarser and the finer value cannot drift
// apart: 12345 goes in as 1234 milliseconds and 12345 ten-thousandths. The division cuts toward
// zero. Like the macro before it, this one uses the slot, runIndex and time of the method it
// stands in.
#define PELMORA_SET_PAIR(Pair)                                                            \
    ChangeRun(                                                                            \
        slot, runIndex, [&](tagRUN_DB& r) { r.Pair(time / 10, time); },                   \
        [&](RUNINFO& r) { r.Pair(time / 10, time); })

// ------------------------------------------------------------------ code tables

std::string CQELUtilityRunInfo::RunTypeToText(int code) { return CodeToText(kRunTypes, code); }
std::uint8_t CQELUtilityRunInfo::TextToRunType(std::string_view text) { return TextToCode(kRunTypes, text); }
std::string CQELUtilityRunInfo::LaneToText(int code) { return CodeToText(kLanes, code); }
std::uint8_t CQELUtilityRunInfo::TextToLane(std::string_view text) { return TextToCode(kLanes, text); }
std::string CQELUtilityRunInfo::WeatherToText(int code) { return CodeToText(kWeathers, code); }
std::uint8_t CQELUtilityRunInfo::TextToWeather(std::string_view text) { return TextToCode(kWeathers, text); }
std::string CQELUtilityRunInfo::WeatherToPicture(int code) { return CodeToText(kWeatherPictures, code); }
std::uint8_t CQELUtilityRunInfo::TextToVictory(std::string_view text) { return TextToCode(kVictories, text); }
std::string CQELUtilityRunInfo::VictoryToText(int code) { return CodeToText(kVictories, code); }

// ------------------------------------------------------------------ setters

int CQELUtilityRunInfo::SetRunDate(int slot, int runIndex, std::time_t date)
{
    CQELGestioneDRKdragster* test = LoadedTest(slot, runIndex);
    if (test == nullptr)
        return kSetNothing;
    // Date from the value, time of day from the run record.
    std::time_t combined = date;
    std::tm day{}, clock{};
    const std::time_t stored = static_cast<std::time_t>(test->m_runInfo[static_cast<std::size_t>(runIndex)].DATE_TIME);
    // With the date on 5 March and a record at 14:20:10, the result is 5 March 14:20:10. When one
    // of the times has no calendar parts or the new one cannot be built, combined is still the
    // date as given.
    if (LocalParts(date, day) && LocalParts(stored, clock))
        BuildLocal(day.tm_year + 1900, day.tm_mon + 1, day.tm_mday, clock.tm_hour, clock.tm_min, clock.tm_sec,
                   combined);
    // The macro takes its operand from a local called value, hence this name.
    const std::int64_t value = combined;
    return PELMORA_SET_FIELD(DATE_TIME);
}

// The mirror image of SetRunDate: a record of 5 March 14:20:10 and a value of 09:30:00 on some
// other day give 5 March 09:30:00. If the parts cannot be combined, the value is stored as given.
int CQELUtilityRunInfo::SetRunTimeOfDay(int slot, int runIndex, std::time_t timeOfDay)
{
    CQELGestioneDRKdragster* test = LoadedTest(slot, runIndex);
    if (test == nullptr)
        return kSetNothing;
    // Date from the run record, time of day from the value.
    std::time_t combined = timeOfDay;
    std::tm day{}, clock{};
    const std::time_t stored = static_cast<std::time_t>(test->m_runInfo[static_cast<std::size_t>(runIndex)].DATE_TIME);
    if (LocalParts(stored, day) && LocalParts(timeOfDay, clock))
        BuildLocal(day.tm_year + 1900, day.tm_mon + 1, day.tm_mday, clock.tm_hour, clock.tm_min, clock.tm_sec,
                   combined);
    const std::int64_t value = combined;
    return PELMORA_SET_FIELD(DATE_TIME);
}

// The code is stored unchecked; the limits 0 to 2 are applied by ParseRunType, so a number from
// another source has to be checked by the caller. The other setters likewise leave ranges to the
// parsers.
int CQELUtilityRunInfo::SetRunType(int slot, int runIndex, std::uint8_t value)
{
    return PELMORA_SET_FIELD(CODICE_TIPO_RUN);
}

int CQELUtilityRunInfo::SetRunName(int slot, int runIndex, const std::string& name)
{
    // The run record's field holds 39 bytes and its terminator; the row gets
    // the same text so that both stores agree.
    const std::string value = name.substr(0, pelmora::WholeCharactersCut(name, sizeof(RUNINFO::NOME_RUN) - 1));
    // Written out instead of using the macro, because the record's name is a fixed character field
    // that CopyToField has to fill, while the row takes the string by assignment.
    return ChangeRun(
        slot, runIndex, [&](tagRUN_DB& r) { r.NOME_RUN = value; },
        [&](RUNINFO& r) { pelmora::CopyToField(r.NOME_RUN, value); });
}

int CQELUtilityRunInfo::SetDriveNumber(int slot, int runIndex, std::int32_t value)
{
    return PELMORA_SET_FIELD(DRIVE_NUMBER);
}
int CQELUtilityRunInfo::SetDrivenNumber(int slot, int runIndex, std::int32_t value)
{
    return PELMORA_SET_FIELD(DRIVEN_NUMBER);
}
int CQELUtilityRunInfo::SetWheelCirc(int slot, int runIndex, float value) { return PELMORA_SET_FIELD(WHEEL_CIRC); }
int CQELUtilityRunInfo::SetWheelPulseNumber(int slot, int runIndex, std::uint8_t value)
{
    return PELMORA_SET_FIELD(WHEEL_PULSE_NUMBER);
}
int CQELUtilityRunInfo::SetLane(int slot, int runIndex, std::uint8_t value) { return PELMORA_SET_FIELD(LANE); }
// Here and in the setters below, time counts ten-thousandths of a second: 95000 is 9.5 s.
int CQELUtilityRunInfo::SetTimeDialIn(int slot, int runIndex, std::int32_t time)
{
    return PELMORA_SET_PAIR(SetTimeDialIn);
}
int CQELUtilityRunInfo::SetTimeReaction(int slot, int runIndex, std::int32_t time)
{
    return PELMORA_SET_PAIR(SetTimeReaction);
}
int CQELUtilityRunInfo::SetTime0060(int slot, int runIndex, std::int32_t time) { return PELMORA_SET_PAIR(SetTime0060); }
int CQELUtilityRunInfo::SetTime0330(int slot, int runIndex, std::int32_t time) { return PELMORA_SET_PAIR(SetTime0330); }
int CQELUtilityRunInfo::SetTime0660(int slot, int runIndex, std::int32_t time) { return PELMORA_SET_PAIR(SetTime0660); }
// The 500-ft time lives in the 660-ft pair.
int CQELUtilityRunInfo::SetTime0500(int slot, int runIndex, std::int32_t time) { return SetTime0660(slot, runIndex, time); }
int CQELUtilityRunInfo::SetTime1000(int slot, int runIndex, std::int32_t time) { return PELMORA_SET_PAIR(SetTime1000); }
int CQELUtilityRunInfo::SetTime1320(int slot, int runIndex, std::int32_t time) { return PELMORA_SET_PAIR(SetTime1320); }
int CQELUtilityRunInfo::SetSpeed0330(int slot, int runIndex, float value) { return PELMORA_SET_FIELD(SPEED_0330); }
int CQELUtilityRunInfo::SetSpeed0660(int slot, int runIndex, float value) { return PELMORA_SET_FIELD(SPEED_0660); }
// As with the 500-ft time, the speed shares the 660-ft field, so a run holds one or the other and
// setting one replaces the other.
int CQELUtilityRunInfo::SetSpeed0500(int slot, int runIndex, float value) { return SetSpeed0660(slot, runIndex, value); }
int CQELUtilityRunInfo::SetSpeed1320(int slot, int runIndex, float value) { return PELMORA_SET_FIELD(SPEED_1320); }
int CQELUtilityRunInfo::SetMaxRpm(int slot, int runIndex, float value) { return PELMORA_SET_FIELD(MAX_RPM); }
int CQELUtilityRunInfo::SetMaxTemp1(int slot, int runIndex, float value) { return PELMORA_SET_FIELD(MAX_TEMP1); }
int CQELUtilityRunInfo::SetMaxTemp2(int slot, int runIndex, float value) { return PELMORA_SET_FIELD(MAX_TEMP2); }
int CQELUtilityRunInfo::SetLaunchRpm(int slot, int runIndex, float value) { return PELMORA_SET_FIELD(LAUNCH_RPM); }
int CQELUtilityRunInfo::SetLaunchTemp1(int slot, int runIndex, float value) { return PELMORA_SET_FIELD(LAUNCH_TEMP1); }
int CQELUtilityRunInfo::SetLaunchTemp2(int slot, int runIndex, float value) { return PELMORA_SET_FIELD(LAUNCH_TEMP2); }
int CQELUtilityRunInfo::SetPressRearTire(int slot, int runIndex, float value)
{
    return PELMORA_SET_FIELD(PRESS_REAR_TIRE);
}
int CQELUtilityRunInfo::SetWeatherCondition(int slot, int runIndex, std::uint8_t value)
{
    return PELMORA_SET_FIELD(WEATHER_CONDITION);
}
int CQELUtilityRunInfo::SetWindSpeed(int slot, int runIndex, float value) { return PELMORA_SET_FIELD(WIND_SPEED); }
int CQELUtilityRunInfo::SetWindDirection(int slot, int runIndex, std::int16_t value)
{
    return PELMORA_SET_FIELD(WIND_DIRECTION);
}
int CQELUtilityRunInfo::SetTempAir(int slot, int runIndex, float value) { return PELMORA_SET_FIELD(TEMP_AIR); }
int CQELUtilityRunInfo::SetHumidity(int slot, int runIndex, float value) { return PELMORA_SET_FIELD(HUMIDITY); }
int CQELUtilityRunInfo::SetPressure(int slot, int runIndex, float value) { return PELMORA_SET_FIELD(PRESSURE); }
int CQELUtilityRunInfo::SetCorrectedAir(int slot, int runIndex, float value)
{
    return PELMORA_SET_FIELD(CORRECTED_AIR);
}
int CQELUtilityRunInfo::SetCorrectedAltitude(int slot, int runIndex, float value)
{
    return PELMORA_SET_FIELD(CORRECTED_ALTITUDE);
}
int CQELUtilityRunInfo::SetRatioAirDensity(int slot, int runIndex, float value)
{
    return PELMORA_SET_FIELD(RATIO_AIR_DENSITY);
}
int CQELUtilityRunInfo::SetDewPoint(int slot, int runIndex, float value) { return PELMORA_SET_FIELD(DEW_POINT); }
int CQELUtilityRunInfo::SetShiftRpmValue(int slot, int runIndex, float value)
{
    return PELMORA_SET_FIELD(SHIFT_RPM_VALUE);
}
int CQELUtilityRunInfo::SetShiftRpmDistance(int slot, int runIndex, float value)
{
    return PELMORA_SET_FIELD(SHIFT_RPM_DISTANCE);
}
int CQELUtilityRunInfo::SetShiftRpmTime(int slot, int runIndex, std::int32_t time)
{
    return PELMORA_SET_PAIR(SetShiftRpmTime);
}
int CQELUtilityRunInfo::SetRpm121Value(int slot, int runIndex, float value)
{
    return PELMORA_SET_FIELD(RPM_121_VALUE);
}
int CQELUtilityRunInfo::SetRpm121Distance(int slot, int runIndex, float value)
{
    return PELMORA_SET_FIELD(RPM_121_DISTANCE);
}
int CQELUtilityRunInfo::SetRpm121Time(int slot, int runIndex, std::int32_t time)
{
    return PELMORA_SET_PAIR(SetRpm121Time);
}
int CQELUtilityRunInfo::SetTimeCarReaction(int slot, int runIndex, std::int32_t time)
{
    return PELMORA_SET_PAIR(SetTimeCarReaction);
}

#undef PELMORA_SET_FIELD
#undef PELMORA_SET_PAIR

// ------------------------------------------------------------------ parsers

int CQELUtilityRunInfo::ParseTimeDialIn(std::string_view text, std::int32_t& out) { return ParseSeconds(text, out); }
// The split parsers treat their text alike: "7.1234" gives 71234 from each. None of them compares
// a split with its neighbours; contradictions between splits are judged at display time by
// SplitTimeContradicted.
int CQELUtilityRunInfo::ParseTime0060(std::string_view text, std::int32_t& out) { return ParseSeconds(text, out); }
int CQELUtilityRunInfo::ParseTime0330(std::string_view text, std::int32_t& out) { return ParseSeconds(text, out); }
int CQELUtilityRunInfo::ParseTime0660(std::string_view text, std::int32_t& out) { return ParseSeconds(text, out); }
int CQELUtilityRunInfo::ParseTime0500(std::string_view text, std::int32_t& out) { return ParseSeconds(text, out); }
int CQELUtilityRunInfo::ParseTime1000(std::string_view text, std::int32_t& out) { return ParseSeconds(text, out); }
int CQELUtilityRunInfo::ParseTime1320(std::string_view text, std::int32_t& out) { return ParseSeconds(text, out); }
int CQELUtilityRunInfo::ParseTimeCompetitorDialIn(std::string_view text, std::int32_t& out)
{
    return ParseSeconds(text, out);
}
int CQELUtilityRunInfo::ParseMarginOfVictory(std::string_view text, std::int32_t& out) { return ParseSeconds(text, out); }
int CQELUtilityRunInfo::ParseShiftRpmTime(std::string_view text, std::int32_t& out) { return ParseSeconds(text, out); }
int CQELUtilityRunInfo::ParseRpm121Time(std::string_view text, std::int32_t& out) { return ParseSeconds(text, out); }
int CQELUtilityRunInfo::ParseTimeCarReaction(std::string_view text, std::int32_t& out) { return ParseSeconds(text, out); }

// A reaction time may be negative, which ParseSeconds would refuse; the range here is -10 to 60
// seconds. Below it -1 is stored, above it 0, both with the result 0. Since -1 is also what
// "-0.0001" gives, the caller must go by the result and not by the stored value.
int CQELUtilityRunInfo::ParseTimeReaction(std::string_view text, std::int32_t& out)
{
    float s = 0.0f;
    // The NaN test is needed because a comparison with 60 would let it through to the conversion.
    if (!ScanFloat(text, s) || std::isnan(s) || s > 60.0f) {
        out = 0;
        return 0;
    }
    if (s < -10.0f) {
        out = -1;
        return 0;
    }
    // Halves round away from zero on both sides.
    out = s > 0.0f ? TenThousandths(s, 0.00005) : TenThousandths(s, -0.00005);
    return 1;
}

// The speed parsers accept 0 to 600 and convert no unit: the number is stored in the unit it was
// typed in.
int CQELUtilityRunInfo::ParseSpeed0330(std::string_view text, float& out) { return ParseFloatIn(text, out, {0, 600}); }
int CQELUtilityRunInfo::ParseSpeed0660(std::string_view text, float& out) { return ParseFloatIn(text, out, {0, 600}); }
int CQELUtilityRunInfo::ParseSpeed0500(std::string_view text, float& out) { return ParseFloatIn(text, out, {0, 600}); }
int CQELUtilityRunInfo::ParseSpeed1320(std::string_view text, float& out) { return ParseFloatIn(text, out, {0, 600}); }
int CQELUtilityRunInfo::ParseMaxSpd(std::string_view text, float& out) { return ParseFloatIn(text, out, {0, 600}); }
// No number exceeds infinity, so there is no upper limit in effect; negative weights and NaN are
// still refused.
int CQELUtilityRunInfo::ParseVehicleWeight(std::string_view text, float& out)
{
    return ParseFloatIn(text, out, {0, std::numeric_limits<float>::infinity()});
}
int CQELUtilityRunInfo::ParsePressFrontTire(std::string_view text, float& out)
{
    return ParseFloatIn(text, out, {0, 2000});
}
int CQELUtilityRunInfo::ParsePressRearTire(std::string_view text, float& out)
{
    return ParseFloatIn(text, out, {0, 2000});
}
int CQELUtilityRunInfo::ParseMaxRpm(std::string_view text, float& out) { return ParseFloatIn(text, out, {0, 25000}); }
int CQELUtilityRunInfo::ParseLaunchRpm(std::string_view text, float& out) { return ParseFloatIn(text, out, {0, 25000}); }
// The first temperature may reach 4000 and the second 2000; the two launch temperatures follow the
// same pair of limits.
int CQELUtilityRunInfo::ParseMaxTemp1(std::string_view text, float& out) { return ParseFloatIn(text, out, {0, 4000}); }
int CQELUtilityRunInfo::ParseMaxTemp2(std::string_view text, float& out) { return ParseFloatIn(text, out, {0, 2000}); }
int CQELUtilityRunInfo::ParseLaunchTemp1(std::string_view text, float& out) { return ParseFloatIn(text, out, {0, 4000}); }
int CQELUtilityRunInfo::ParseLaunchTemp2(std::string_view text, float& out) { return ParseFloatIn(text, out, {0, 2000}); }
// Negative wind speeds are valid, so a refused text, which stores 0, leaves a number from inside
// the range.
int CQELUtilityRunInfo::ParseWindSpeed(std::string_view text, float& out) { return ParseFloatIn(text, out, {-150, 150}); }
int CQELUtilityRunInfo::ParseTempAir(std::string_view text, float& out)
{
    return ParseFloatIn(text, out, {-459.688f, 4000});
}
int CQELUtilityRunInfo::ParseHumidity(std::string_view text, float& out) { return ParseFloatIn(text, out, {-1000, 4000}); }
int CQELUtilityRunInfo::ParsePressure(std::string_view text, float& out) { return ParseFloatIn(text, out, {0, 2000}); }
int CQELUtilityRunInfo::ParseCorrectedAir(std::string_view text, float& out)
{
    return ParseFloatIn(text, out, {-100000, 100000});
}
int CQELUtilityRunInfo::ParseCorrectedAltitude(std::string_view text, float& out)
{
    return ParseFloatIn(text, out, {-100000, 100000});
}
int CQELUtilityRunInfo::ParseRatioAirDensity(std::string_view text, float& out)
{
    return ParseFloatIn(text, out, {-100000, 100000});
}
int CQELUtilityRunInfo::ParseDewPoint(std::string_view text, float& out)
{
    return ParseFloatIn(text, out, {-100000, 100000});
}
int CQELUtilityRunInfo::ParseShiftRpmValue(std::string_view text, float& out)
{
    return ParseFloatIn(text, out, {0, 25000});
}
int CQELUtilityRunInfo::ParseRpm121Value(std::string_view text, float& out) { return ParseFloatIn(text, out, {0, 25000}); }
// A distance that is too large is held at 1320 instead of dropping to 0, although the result is
// still 0: "1500" stores 1320. FormatShiftRpmDistance in turn shows 1320 as missing.
int CQELUtilityRunInfo::ParseShiftRpmDistance(std::string_view text, float& out)
{
    return ParseFloatIn(text, out, {0, 1320, 0, 1320});
}
int CQELUtilityRunInfo::ParseRpm121Distance(std::string_view text, float& out)
{
    return ParseFloatIn(text, out, {0, 1320, 0, 1320});
}

// Gives millimetres whatever the unit typed. With unitFlag 1 the text is in inches: "80" becomes
// 80 x 25.4 = 2032. The limits 0 to 10000 apply to the number as typed, before the conversion.
int CQELUtilityRunInfo::ParseWheelCirc(std::string_view text, float& out, int unitFlag)
{
    constexpr float kSixtyInches = 1524.0f;
    // Leaving here keeps the replacement out of the conversion below: the 1524 stored for an
    // unreadable text is 60 inches in millimetres already.
    if (!ParseFloatIn(text, out, {0, 10000, 0, 0, kSixtyInches}))
        return 0;
    if (unitFlag == 1)
        out *= kMillimetresPerInch;
    return 1;
}

// A code out of range is pulled to the nearer end and still answered with 0: "7" stores 2. The
// lane, victory and weather codes behave the same way within their own limits.
int CQELUtilityRunInfo::ParseRunType(std::string_view text, std::uint8_t& out) { return ParseIntIn(text, out, {0, 2, 0, 2}); }
int CQELUtilityRunInfo::ParseLane(std::string_view text, std::uint8_t& out) { return ParseIntIn(text, out, {0, 1, 0, 1}); }
int CQELUtilityRunInfo::ParseVictory(std::string_view text, std::uint8_t& out) { return ParseIntIn(text, out, {0, 1, 0, 1}); }
int CQELUtilityRunInfo::ParseWeatherCondition(std::string_view text, std::uint8_t& out)
{
    return ParseIntIn(text, out, {0, 3, 0, 3});
}
// Outside -360 to 360 the direction becomes 0, not the nearer end. The two tooth counts below are
// replaced by 0 in the same way.
int CQELUtilityRunInfo::ParseWindDirection(std::string_view text, std::int16_t& out)
{
    return ParseIntIn(text, out, {-360, 360, 0, 0});
}
int CQELUtilityRunInfo::ParseDriveNumber(std::string_view text, std::int32_t& out)
{
    return ParseIntIn(text, out, {0, 100, 0, 0});
}
int CQELUtilityRunInfo::ParseDrivenNumber(std::string_view text, std::int32_t& out)
{
    return ParseIntIn(text, out, {0, 400, 0, 0});
}
// An unreadable text stores 4, a number outside 0 to 100 stores 0. The result is 32 bits wide
// while SetWheelPulseNumber takes one byte; the limit of 100 makes that narrowing lossless.
int CQELUtilityRunInfo::ParseWheelPulseNumber(std::string_view text, std::int32_t& out)
{
    return ParseIntIn(text, out, {0, 100, 0, 0, 4});
}

// Expects the wording of the table and not a code. An unknown word leaves 255 in out, which
// LaneToText turns into an empty text. The weather and victory versions work alike.
int CQELUtilityRunInfo::ParseLaneText(std::string_view text, std::uint8_t& out)
{
    out = TextToLane(text);
    return out != 255 ? 1 : 0;
}
int CQELUtilityRunInfo::ParseWeatherText(std::string_view text, std::uint8_t& out)
{
    out = TextToWeather(text);
    return out != 255 ? 1 : 0;
}
int CQELUtilityRunInfo::ParseVictoryText(std::string_view text, std::uint8_t& out)
{
    out = TextToVictory(text);
    return out != 255 ? 1 : 0;
}

// The same 39 bytes that SetRunName leaves room for, so a parsed name reaches both stores without
// a second cut.
int CQELUtilityRunInfo::ParseRunName(std::string_view text, std::string& out) { return ParseTextCut(text, out, 39); }
int CQELUtilityRunInfo::ParseRunNote(std::string_view text, std::string& out) { return ParseTextCut(text, out, 249); }
int CQELUtilityRunInfo::ParseNoteTimeSlip(std::string_view text, std::string& out) { return ParseTextCut(text, out, 149); }
int CQELUtilityRunInfo::ParseNoteWeather(std::string_view text, std::string& out) { return ParseTextCut(text, out, 149); }
int CQELUtilityRunInfo::ParseNoteReadings(std::string_view text, std::string& out) { return ParseTextCut(text, out, 149); }
int CQELUtilityRunInfo::ParseNoteSettings(std::string_view text, std::string& out) { return ParseTextCut(text, out, 149); }

namespace {

// Month, day and year of a date in one of the four forms; false when none fits
// or a number is out of its range.
bool ScanDate(std::string_view text, int& month, int& day, int& year)
{
    // The form FormatDate writes, such as "Tue 03 05 2024"; the word itself is not checked against
    // the date. Each attempt builds its own scanner and so starts again at the first character.
    const auto wordForm = [&] {
        TextScanner s(text);
        std::string word;
        return s.Word(word, kWordKept) && s.Int(month) && s.Int(day) && s.Int(year);
    };
    const auto numberForm = [&] {
        TextScanner s(text);
        return s.Int(month) && s.Int(day) && s.Int(year);
    };
    const auto separatedForm = [&](char separator) {
        TextScanner s(text);
        return s.Int(month) && s.Literal(separator) && s.Int(day) && s.Literal(separator) && s.Int(year);
    };
    // The first form that fits decides. "3/5/2024" fails as plain numbers, because a slash follows
    // the 3, and is taken by the last form. A failed attempt may leave some of the numbers set; a
    // later match overwrites all three.
    if (!wordForm() && !numberForm() && !separatedForm('\\') && !separatedForm('/'))
        return false;
    // Days up to 31 pass for each month. IsCalendarDate makes the finer check, while ParseDate
    // lets the date roll over.
    return !(year < 2003 || month < 1 || month > 12 || day < 1 || day > 31);
}

}  // namespace

// Takes the clock from value and replaces its date, so value must be set before the call. With
// value at 14:20:10, "02 31 2024" gives 2 March 2024, 14:20:10. When the result is 0, value is
// unchanged.
int CQELUtilityRunInfo::ParseDate(std::string_view text, std::time_t& value)
{
    int month = 0, day = 0, year = 0;
    if (!ScanDate(text, month, day, year))
        return 0;
    std::tm clock{};
    // A value that has no calendar parts contributes midnight as its clock.
    if (!LocalParts(value, clock))
        clock = std::tm{};
    // A day beyond its month's end rolls over into the next month.
    return BuildLocal(year, month, day, clock.tm_hour, clock.tm_min, clock.tm_sec, value) ? 1 : 0;
}

// Accepts the same forms as ParseDate but refuses the dates it would roll over: "02 30 2024" gives
// 0 here. Nothing is converted to a time.
int CQELUtilityRunInfo::IsCalendarDate(std::string_view text)
{
    int month = 0, day = 0, year = 0;
    if (!ScanDate(text, month, day, year))
        return 0;
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Divisible by 4, except full centuries that are not divisible by 400: 2024 and 2400 are leap
    // years, 2100 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The index is within the table because ScanDate has already limited the month to 1..12.
    const int last = month == 2 && leap ? 29 : kDays[month - 1];
    return day <= last ? 1 : 0;
}

// Replaces the clock of value and keeps its day; the seconds become 0. "2:05 PM" and "14:05" both
// give 14:05:00. When the result is 0, value is unchanged.
int CQELUtilityRunInfo::ParseTimeOfDay(std::string_view text, std::time_t& value)
{
    int hour = 0, minute = 0;
    std::string word;
    const auto withWord = [&] {
        TextScanner s(text);
        return s.Int(hour) && s.Literal(':') && s.Int(minute) && s.Word(word, kWordKept);
    };
    const auto withoutWord = [&] {
        TextScanner s(text);
        // The failed attempt before may have left text in word, which the AM and PM tests would
        // then act on.
        word.clear();
        return s.Int(hour) && s.Literal(':') && s.Int(minute);
    };
    // The form with a word has to come first: the shorter one would also match "2:05 PM" and drop
    // the PM.
    if (!withWord() && !withoutWord())
        return 0;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return 0;
    // Hour 12 with PM is noon already and stays 12. An hour from 13 on ignores the mark, so "15:00
    // PM" is 15:00.
    if (hour < 12 && AnyOf(word, {"PM", "P", "pm", "p"}))
        hour += 12;
    // "12:30 AM" is half past midnight, as the formatter writes it.
    else if (hour == 12 && AnyOf(word, {"AM", "A", "am", "a"}))
        hour = 0;
    std::tm day{};
    // Unlike in ParseDate there is no substitute: without a day the typed clock has nothing to
    // belong to.
    if (!LocalParts(value, day))
        return 0;
    return BuildLocal(day.tm_year + 1900, day.tm_mon + 1, day.tm_mday, hour, minute, 0, value) ? 1 : 0;
}

// ------------------------------------------------------------------ formatters

std::string CQELUtilityRunInfo::FormatDate(std::time_t date)
{
    // English weekday names whatever the user's locale.
    static constexpr const char* kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::tm parts{};
    // The weekday is checked because it indexes the table. An empty text tells the caller that the
    // time could not be converted.
    if (!LocalParts(date, parts) || parts.tm_wday < 0 || parts.tm_wday > 6)
        return {};
    // 5 March 2024 gives "Tue 03 05 2024", which ParseDate reads back through its first form.
    return pelmora::FormatC("%s %02d %02d %d", kWeekdays[parts.tm_wday], parts.tm_mon + 1, parts.tm_mday,
                            parts.tm_year + 1900);
}

std::string CQELUtilityRunInfo::FormatTimeOfDay(std::time_t timeOfDay)
{
    std::tm parts{};
    if (!LocalParts(timeOfDay, parts))
        return {};
    // Hours 0 and 12 are both written as 12 and told apart by the mark: 00:30 gives "12:30 AM",
    // 12:30 gives "12:30 PM" and 13:05 gives "01:05 PM".
    const int hour12 = parts.tm_hour % 12 == 0 ? 12 : parts.tm_hour % 12;
    return pelmora::FormatC("%02d:%02d %s", hour12, parts.tm_min, parts.tm_hour < 12 ? "AM" : "PM");
}

std::string CQELUtilityRunInfo::FormatRunType(std::uint8_t code) { return RunTypeToText(code); }
std::string CQELUtilityRunInfo::FormatLane(std::uint8_t code) { return LaneToText(code); }
std::string CQELUtilityRunInfo::FormatWeatherCondition(std::uint8_t code) { return WeatherToText(code); }
std::string CQELUtilityRunInfo::FormatRunName(const std::string& name) { return name; }
// This and the plain time formatters after it show whatever they get, zero included: 71234 gives
// "7.1234" and 0 gives "0.0000". FormatSlipTime is the one that turns an absent time into
// kMissing.
std::string CQELUtilityRunInfo::FormatTimeDialIn(std::int32_t time) { return Seconds4(time); }
// A negative reaction keeps its sign: -123 gives "-0.0123".
std::string CQELUtilityRunInfo::FormatTimeReaction(std::int32_t time) { return Seconds4(time); }
std::string CQELUtilityRunInfo::FormatTime0060(std::int32_t time) { return Seconds4(time); }
std::string CQELUtilityRunInfo::FormatTime0330(std::int32_t time) { return Seconds4(time); }
std::string CQELUtilityRunInfo::FormatTime0660(std::int32_t time) { return Seconds4(time); }
std::string CQELUtilityRunInfo::FormatTime0500(std::int32_t time) { return Seconds4(time); }
std::string CQELUtilityRunInfo::FormatTime1000(std::int32_t time) { return Seconds4(time); }
std::string CQELUtilityRunInfo::FormatTime1320(std::int32_t time) { return Seconds4(time); }
std::string CQELUtilityRunInfo::FormatSpeed0330(float speed) { return Fixed("%.2f", speed); }
std::string CQELUtilityRunInfo::FormatSpeed0660(float speed) { return Fixed("%.2f", speed); }
std::string CQELUtilityRunInfo::FormatSpeed0500(float speed) { return Fixed("%.2f", speed); }
std::string CQELUtilityRunInfo::FormatSpeed1320(float speed) { return Fixed("%.2f", speed); }
// Rounded to a whole number, so 7249.6 gives "7250". Whether a zero is a reading or a gap is
// decided in FormatReadings before this is called.
std::string CQELUtilityRunInfo::FormatMaxRpm(float value) { return Fixed("%.0f", value); }
std::string CQELUtilityRunInfo::FormatLaunchRpm(float value) { return Fixed("%.0f", value); }
std::string CQELUtilityRunInfo::FormatMaxTemp1(float value) { return Fixed("%.2f", value); }
std::string CQELUtilityRunInfo::FormatMaxTemp2(float value) { return Fixed("%.2f", value); }
std::string CQELUtilityRunInfo::FormatLaunchTemp1(float value) { return Fixed("%.2f", value); }
std::string CQELUtilityRunInfo::FormatLaunchTemp2(float value) { return Fixed("%.2f", value); }
std::string CQELUtilityRunInfo::FormatPressRearTire(float value) { return Fixed("%.2f", value); }
std::string CQELUtilityRunInfo::FormatWindSpeed(float value) { return Fixed("%.2f", value); }
std::string CQELUtilityRunInfo::FormatHumidity(float value) { return Fixed("%.2f", value); }
std::string CQELUtilityRunInfo::FormatPressure(float value) { return Fixed("%.2f", value); }
std::string CQELUtilityRunInfo::FormatTempAir(float value) { return Fixed("%.1f", value); }
std::string CQELUtilityRunInfo::FormatCorrectedAltitude(float value) { return Fixed("%.1f", value); }
std::string CQELUtilityRunInfo::FormatCorrectedAir(float value) { return Fixed("%.3f", value); }
std::string CQELUtilityRunInfo::FormatRatioAirDensity(float value) { return Fixed("%.3f", value); }
std::string CQELUtilityRunInfo::FormatDewPoint(float value) { return Fixed("%.3f", value); }
std::string CQELUtilityRunInfo::FormatWindDirection(std::int16_t degrees) { return pelmora::FormatC("%d", degrees); }
std::string CQELUtilityRunInfo::FormatDriveNumber(std::int32_t teeth) { return pelmora::FormatC("%d", teeth); }
std::string CQELUtilityRunInfo::FormatDrivenNumber(std::int32_t teeth) { return pelmora::FormatC("%d", teeth); }
std::string CQELUtilityRunInfo::FormatWheelPulseNumber(std::uint8_t pulses) { return pelmora::FormatC("%d", pulses); }

// The reverse of ParseWheelCirc: 2032 gives "80.00" with unitFlag 1 and "2032" otherwise. "%.f"
// prints no decimals, so reading the millimetre text back can differ from the value by up to half
// a millimetre.
std::string CQELUtilityRunInfo::FormatWheelCirc(float millimetres, int unitFlag)
{
    if (unitFlag == 1)
        return Fixed("%.2f", millimetres / kMillimetresPerInch);
    return Fixed("%.f", millimetres);
}

// The flag selects the label alone; the speed must already be in that unit. 95000 and 140.5 with
// flag 1 give "9.5000 [140.50 mph]".
std::string CQELUtilityRunInfo::FormatETPrediction(std::int32_t time, float speed, int speedUnitFlag)
{
    const double seconds = time / 10000.0;
    if (speedUnitFlag == 1)
        return pelmora::FormatC("%.4f [%.2f mph]", seconds, static_cast<double>(speed));
    return pelmora::FormatC("%.4f [%.2f km/h]", seconds, static_cast<double>(speed));
}

// Widened before the product and then held at the limits of 32 bits: 300000000 ms would give
// 3000000000 and becomes 2147483647 instead of wrapping to a negative time.
std::int32_t CQELUtilityRunInfo::PredictedTimeTenThousandths(std::int32_t ms)
{
    const std::int64_t v = static_cast<std::int64_t>(ms) * 10;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Here and in the split formatters below, the time of the nearer split comes first. Swapped
// arguments give a negative difference and so kMissing.
std::string CQELUtilityRunInfo::FormatSplit60To330(std::int32_t a, std::int32_t b) { return Interval(a, b); }
std::string CQELUtilityRunInfo::FormatSplit330To660(std::int32_t a, std::int32_t b) { return Interval(a, b); }
std::string CQELUtilityRunInfo::FormatSplit660To1000(std::int32_t a, std::int32_t b) { return Interval(a, b); }
std::string CQELUtilityRunInfo::FormatSplit1000To1320(std::int32_t a, std::int32_t b) { return Interval(a, b); }
std::string CQELUtilityRunInfo::FormatSplit60To500(std::int32_t a, std::int32_t b) { return Interval(a, b); }
std::string CQELUtilityRunInfo::FormatShiftRpmValue(float value) { return RpmInWindow(value); }
std::string CQELUtilityRunInfo::FormatRpm121Value(float value) { return RpmInWindow(value); }
std::string CQELUtilityRunInfo::FormatShiftRpmDistance(float feet) { return DistanceInWindow(feet); }
std::string CQELUtilityRunInfo::FormatRpm121Distance(float feet) { return DistanceInWindow(feet); }

// The computed times read as unsigned: a negative time is far out of the window.
std::string CQELUtilityRunInfo::FormatShiftRpmTime(std::int32_t time)
{
    // The window ends just below two seconds: 19999 gives "1.9999" and 20000 gives kMissing. Zero
    // lies inside it and is shown as "0.0000", unlike in FormatTimeCarReaction.
    return static_cast<std::uint32_t>(time) < 20000u ? Seconds4(time) : kMissing;
}
std::string CQELUtilityRunInfo::FormatRpm121Time(std::int32_t time) { return FormatShiftRpmTime(time); }

namespace {

// A stored point is shown as it is, wherever it lies: the search bound of
// the computation (the peak before 100 ft) does not bind a point stored by an
// earlier version or entered by hand.
CQELUtilityRunInfo::PointTexts ShownPoint(float rpm, float feet, std::int32_t time, std::int32_t runStartMs)
{
    // The stored time counts from the same origin as the run start, so the start is taken off to
    // show the time into the run. The start is in milliseconds, hence the factor 10: time 65000
    // and start 5000 give 15000, shown as "1.5000". 64 bits keep the product and the difference
    // from overflowing.
    const std::int64_t fromStart = static_cast<std::int64_t>(time) - 10 * static_cast<std::int64_t>(runStartMs);
    const bool found = rpm > 0.0f && feet > 0.0f;
    // One unusable part blanks the three texts together, so a value is not shown beside a distance
    // or time that does not belong to it.
    if (!found || fromStart < 0 || fromStart > INT32_MAX)
        return {CQELUtilityRunInfo::kMissing, CQELUtilityRunInfo::kMissing, CQELUtilityRunInfo::kMissing};
    return {CQELUtilityRunInfo::FormatPointValue(rpm), CQELUtilityRunInfo::FormatPointDistance(feet),
            Seconds4(static_cast<std::int32_t>(fromStart))};
}

}  // namespace

std::string CQELUtilityRunInfo::FormatPointValue(float rpm) { return Fixed("%.0f", rpm); }
std::string CQELUtilityRunInfo::FormatPointDistance(float feet) { return Fixed("%.1f", feet); }

CQELUtilityRunInfo::PointTexts CQELUtilityRunInfo::FormatShiftPoint(const RUNINFO& run)
{
    return ShownPoint(run.SHIFT_RPM_VALUE, run.SHIFT_RPM_DISTANCE, run.TIMENEW_SHIFT_RPM_TIME, run.RUN_START);
}

CQELUtilityRunInfo::PointTexts CQELUtilityRunInfo::FormatRpm121Point(const RUNINFO& run)
{
    return ShownPoint(run.RPM_121_VALUE, run.RPM_121_DISTANCE, run.TIMENEW_RPM_121_TIME, run.RUN_START);
}

std::string CQELUtilityRunInfo::FormatTimeCarReaction(std::int32_t time)
{
    // Zero counts as missing here, and a negative time becomes a huge unsigned number outside the
    // window. Three decimals are shown, so 1234 gives "0.123".
    return time != 0 && static_cast<std::uint32_t>(time) < 20000u ? pelmora::FormatC("%.3f", time / 10000.0)
                                                                   : kMissing;
}

// Asks the formatter itself, so the answer cannot differ from what the display shows for the same
// run. HasRpm121Point works the same way.
bool CQELUtilityRunInfo::HasShiftPoint(const RUNINFO& run) { return FormatShiftPoint(run).value != kMissing; }
bool CQELUtilityRunInfo::HasRpm121Point(const RUNINFO& run) { return FormatRpm121Point(run).value != kMissing; }

// ------------------------------------------------------------------ the slip and the run values as shown

std::string CQELUtilityRunInfo::FormatSlipTime(std::int32_t time) { return time > 0 ? Seconds4(time) : kMissing; }

// Zero, negative and NaN speeds fail the comparison and are shown as missing.
std::string CQELUtilityRunInfo::FormatSlipSpeed(float speed) { return speed > 0.0f ? Fixed("%.2f", speed) : kMissing; }

namespace {
using Drag = CQELGestioneDRKdragster;
}  // namespace

// The displays ask the drag processing's own rule, which judges the times
// they show: what is marked is what the processing leaves out.
bool CQELUtilityRunInfo::SplitTimeUsable(const RUNINFO& run, int feet) { return Drag::SplitUsable(run, feet); }

bool CQELUtilityRunInfo::SplitTimeContradicted(const RUNINFO& run, int feet)
{
    return Drag::SplitContradicted(run, feet);
}

// A contradicted split keeps its time on display, with kContradicted added after it.
// FormatSlipInterval is stricter and drops an interval whose ends are not usable.
std::string CQELUtilityRunInfo::FormatSlipTime(const RUNINFO& run, int feet)
{
    return FormatSlipTime(Drag::SplitTenThousandths(run, feet)) + (SplitTimeContradicted(run, feet) ? kContradicted : "");
}

std::string CQELUtilityRunInfo::FormatSlipInterval(const RUNINFO& run, int feet)
{
    // The split from which the interval is measured. Both 330 and 500 count from 60 ft; the 60-ft
    // split has none before it and ends in the default branch, as does an unknown distance.
    int before = 0;
    switch (feet) {
    case 330: before = 60; break;
    case 500: before = 60; break;
    case 660: before = 330; break;
    case 1000: before = 660; break;
    case 1320: before = 1000; break;
    default: return kMissing;
    }
    // Both ends have to be usable. An unusable 330-ft time therefore blanks the intervals to 330
    // and to 660, while the one to 1000 is not affected.
    if (!SplitTimeUsable(run, before) || !SplitTimeUsable(run, feet))
        return kMissing;
    return Interval(Drag::SplitTenThousandths(run, before), Drag::SplitTenThousandths(run, feet));
}

// With 43210 at 330 ft and 65432 at 660 ft, both usable and uncontradicted, the text for 660 is
// "6.5432 [2.2222]".
std::string CQELUtilityRunInfo::FormatSlipSplit(const RUNINFO& run, int feet)
{
    // The split's time and the interval from the time of the split before it.
    return FormatSlipTime(run, feet) + " [" + FormatSlipInterval(run, feet) + "]";
}

// Uses the same codes and distances as CPelmoraSettings::GetRunLength, and the two lists must
// agree. An unknown code is treated as 660 ft here instead of failing, so the caller gets a usable
// distance in each case.
int CQELUtilityRunInfo::RaceLengthFeet(int runLengthCode)
{
    static constexpr int kFeet[4] = {660, 1320, 330, 500};
    return runLengthCode >= 0 && runLengthCode < 4 ? kFeet[runLengthCode] : kFeet[0];
}

// The window exists when the split at the end of the race is usable: run length code 1 asks for
// the 1320-ft split, code 2 for the 330-ft one.
bool CQELUtilityRunInfo::HasRaceWindow(const RUNINFO& run, int runLengthCode)
{
    return Drag::SplitUsable(run, RaceLengthFeet(runLengthCode));
}

// The drag processing averages the launch values from 1000 ms before the run
// start (or its lap's start) up to 300 ms before it: a run starting within
// 300 ms of its lap's start has no such window.
bool CQELUtilityRunInfo::HasLaunchWindow(const RUNINFO& run) { return run.RUN_START > 300; }

// Judges from the run record alone, by the finish split and the run start. The overload that takes
// a test asks the test about its logged data instead.
CQELUtilityRunInfo::ReadingWindows CQELUtilityRunInfo::WindowsOfReadings(const RUNINFO& run, int runLengthCode)
{
    ReadingWindows w;
    w.maxima = HasRaceWindow(run, runLengthCode);
    w.launch = HasLaunchWindow(run);
    return w;
}

CQELUtilityRunInfo::ReadingWindows CQELUtilityRunInfo::WindowsOfReadings(const CQELGestioneDRKdragster& test,
                                                                       int runIndex, int runLengthCode)
{
    // The test takes a 16-bit index. A larger one is refused, because the conversion would wrap
    // it: 65536 would ask about run 0.
    if (runIndex < 0 || runIndex > UINT16_MAX)
        return {};
    return test.LoggedReadingWindows(static_cast<std::uint16_t>(runIndex), RaceLengthFeet(runLengthCode));
}

CQELUtilityRunInfo::ReadingTexts CQELUtilityRunInfo::FormatReadings(const RUNINFO& run, int runLengthCode)
{
    return FormatReadings(run, WindowsOfReadings(run, runLengthCode));
}

// Shows the six readings, marking as missing those that were not measured. The caller supplies the
// windows, so it can pass those of the log or those of the record.
CQELUtilityRunInfo::ReadingTexts CQELUtilityRunInfo::FormatReadings(const RUNINFO& run, ReadingWindows windows)
{
    const auto shown = [](float value, bool window, std::string (*format)(float)) {
        // A zero is ambiguous: it can be a reading or an empty field. It is shown as missing only
        // when its window does not exist; any other value is shown even without a window. A
        // MAX_TEMP1 of 0 gives "0.00" with a race window and kMissing without.
        return value == 0.0f && !window ? std::string(kMissing) : format(value);
    };
    const bool race = windows.maxima;
    const bool launch = windows.launch;
    // The texts are matched to the fields of ReadingTexts by position, so the order must follow
    // that type. The three maxima depend on the race window, the three launch values on the launch
    // window.
    return {shown(run.MAX_RPM, race, FormatMaxRpm),          shown(run.MAX_TEMP1, race, FormatMaxTemp1),
            shown(run.MAX_TEMP2, race, FormatMaxTemp2),      shown(run.LAUNCH_RPM, launch, FormatLaunchRpm),
            shown(run.LAUNCH_TEMP1, launch, FormatLaunchTemp1), shown(run.LAUNCH_TEMP2, launch, FormatLaunchTemp2)};
}
