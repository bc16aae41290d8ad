/*
 * Manages the tables of one test in memory, answers queries about its laps and channels, and reads
 * single records straight from the file on disk. The counts in m_descProva and m_descProva2 size
 * the tables, so both must be filled in before the tables are allocated; releasing the tables also
 * clears m_loaded, after which the count and lap value queries fail. Lap queries turn milliseconds
 * into sample indices through the channel's period. The direct readers do not use the loaded
 * tables: they open the file again, take version and counts from its own header, and derive the
 * record's offset from those.
 */
#include "_common_code/gestione_drk/qelgestionefiledrk.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "_common_code/gestione_drk/qelgestionefiledrk_io.h"
#include "_common_code/gestione_sensorinew/qelgestionesensorinew.h"
#include "_common_code/gestione_utilita/qelgestioneutility.h"
#include "platform/notifier.h"
#include "platform/text_codec.h"

namespace {

struct MessageRow {
    const char* key;
    const char* text;
};

// A row's position is its message code, as the constructor copies row n to code n, so a new row
// must go where its constant stands. A row left out would leave null pointers at the end, which a
// std::string cannot be built from. Keys are not unique: two codes share
// MSGAPP_ERROR_OPENING_FILE.
constexpr MessageRow kMessages[CQELGestioneTestDRK::MSG_COUNT] = {
    {"MSG_ALL_OK", "All OK."},
    {"MSGAPP_ERROR_OPENING_FILE", "Error opening file."},
    {"MSGAPP_UNKNOWN_VERSION", "File has an unknown version."},
    {"MSG_CHECKSUM_ERROR", "Checksum error while reading the drk file. Impossible to open it."},
    {"MSGAPP_UNKNOWN_SIGNATURE", "File has an unknown signature."},
    {"MSGAPP_WRONG_LENGTH", "File has a wrong length stored."},
    {"MSGAPP_READONLY",
     "File has 'Read Only' attribute checked. Remove such attribute to be able to open it."},
    {"MSGAPP_NAMETOOLONG",
     "File name exceeds maximum length (39 characters). Please rename such a file to open it."},
    {"MSGAPP_NOLAPSINCLUDED", "It's impossible to open test as it doesn't include any lap."},
    {"MSGAPP_NOMEASUREINCLUDED", "It's impossible to open test as it doesn't include any measure."},
    {"MSGAPP_NORUNINCLUDED", "It's impossible to open test as it doesn't include any run."},
    {"MSGAPP_ERRORWRITING", "Error writing file."},
    {"MSGAPP_MODIFYING_LAPS", "Error modifying laps."},
    {"MSG_IMPOSSIBLE", "Test data make impossible to move beacon."},
    {"MSG_ZERO_SHIFT", "Zero distance shift requested."},
    {"MSG_TOO_FEW_LAPS", "Too few laps to be able to move beacon."},
    {"MSG_WRONG_DISTCODE", "Reference speed is not selected."},
    {"MSG_GENERIC_ERROR", "Generic error in DRK operation."},
    {"MSG_BAD_PARAM", "Error opening file: missing param."},
    {"MSG_IMPORT_GENERIC", "Generic error."},
    {"MSGAPP_ERROR_OPENING_FILE", "Error opening file."},
    {"MSG_IMPORT_VUOTO", "File is empty."},
    {"MSG_IMPORT_POCHEMIS", "Measure number is lower than 2."},
    {"MSG_IMPORT_POCHICAM", "Samples number is lower than 2."},
    {"MSG_IMPORT_NO_TD", "Time or distance reference are missing."},
    {"MSG_IMPORT_FREQ_NC", "Uncompatible sampling frequency."},
    {"MSG_IMPORT_FORMAT", "The import does not read this file's format."},
};


}  // namespace

// A new record carries the current time. AllocateTables copies one such record into the whole run
// table, so all its rows start with the same stamp.
RUNINFO::RUNINFO() { DATE_TIME = static_cast<std::int64_t>(std::time(nullptr)); }

tagMSG_ENTRY::tagMSG_ENTRY(std::int32_t entryCode, std::string entryText, std::string entryTable,
                           std::string entryKey)
    : code(entryCode), text(std::move(entryText)), table(std::move(entryTable)), key(std::move(entryKey))
{
}

// The size is narrowed to 32 bits, so a single block has to stay below 4 GiB.
std::uint32_t DrkByteSum(const void* data, std::size_t size)
{
    std::uint32_t sum = 0;
    CQELGestioneUtility::SommaByte(data, static_cast<std::uint32_t>(size), sum);
    return sum;
}

// The result of the lookup call is not examined; if it leaves hz unwritten, the caller gets 0 and
// must not divide by it.
std::uint16_t DrkRateHz(std::int16_t code)
{
    std::int16_t hz = 0;
    GetSampleRateHz(code, &hz);
    return static_cast<std::uint16_t>(hz);
}

// Here the value that stands when the lookup writes nothing is 32000, not 0, so a division by the
// period remains possible.
std::uint16_t DrkPeriodMs(std::int16_t code)
{
    std::int16_t periodMs = 32000;
    GetSamplePeriodMs(code, &periodMs);
    return static_cast<std::uint16_t>(periodMs);
}

CQELGestioneTestDRK::CQELGestioneTestDRK()
{
    for (int code = 0; code < MSG_COUNT; ++code)
        MSG_TABLE[code] = tagMSG_ENTRY(code, kMessages[code].text, "MSG_TABLE", kMessages[code].key);
}

CQELGestioneTestDRK::~CQELGestioneTestDRK()
{
    FreeDistance();
    FreeAll();
    // FreeAll does not touch the work buffers or the GPS records, so they are released by calls of
    // their own.
    FreeChannelWorkBuffers();
    FreeGpsRecords();
}

// Folder and name are joined with nothing in between, so m_folder must already end in a separator.
std::string CQELGestioneTestDRK::GetFilePath() const
{
    // The folder is the file system's own text; the header's name is Windows-1252.
    return m_folder + pelmora::Cp1252ToUtf8(pelmora::FieldToString(m_descProva.fileName));
}

// ---------------------------------------------------------------- tables

int CQELGestioneTestDRK::AllocateTables(int withRaw, int withFloat)
{
    // Everything held before is dropped first, including m_loaded. The header fields survive this,
    // and they supply the sizes below.
    FreeAll();
    try {
        const int channels = m_descProva.channelCount;
        const int laps = std::max<int>(m_descProva.lapCount, 0);
        // Kept between 0 and the channel count: 10 logged channels in a header with 8 channels
        // give 8. Raw buffers exist for logged channels only, float buffers for every channel.
        const int logged = std::clamp<int>(m_descProva.loggedCount, 0, std::max(channels, 0));
        if (channels > 0) {
            m_descMisure.assign(static_cast<std::size_t>(channels), DESCMISURE{});
            m_measureState.assign(static_cast<std::size_t>(channels), tagMEASURE_STATE{});
            m_measureProc.resize(static_cast<std::size_t>(channels));
            m_descMisure2.assign(static_cast<std::size_t>(channels), DESCMISURE2{});
        }
        m_datiGiro.assign(static_cast<std::size_t>(laps), DATIGIRO{});
        m_datiGiro2.assign(static_cast<std::size_t>(laps), DATIGIRO2{});
        // Run and constant tables are filled from version 600 on; for lower versions they stay
        // empty whatever the counts say.
        if (m_descProva.version > 599) {
            m_runInfo.assign(m_descProva2.runCount, RUNINFO{});
            m_runState.assign(m_descProva2.runCount, tagRUN_STATE{});
            if (m_descProva2.mathConstCount != 0)
                m_mathConst.assign(m_descProva2.mathConstCount, MATHCONST{});
        }
        for (std::vector<std::uint32_t>& words : m_lapWords) words.assign(static_cast<std::size_t>(laps), 0);
        m_thirdLapWord.assign(static_cast<std::size_t>(laps), 0);
        // Sample buffers are per channel and sized when the samples are read.
        if (channels > 0) {
            if (withRaw != 0 && m_descProva.rawBytes != 0) m_rawSamples.resize(static_cast<std::size_t>(logged));
            if (withFloat != 0 && m_descProva.floatBytes != 0)
                m_floatSamples.resize(static_cast<std::size_t>(channels));
        }
    } catch (const std::bad_alloc&) {
        // A failure halfway would leave some tables sized and others empty, so all are released
        // before 0 is returned. The second handler covers counts beyond what a vector can hold.
        FreeAll();
        return 0;
    } catch (const std::length_error&) {
        FreeAll();
        return 0;
    }
    return 1;
}

// Swapping with an empty temporary gives the memory back, which clear() would not do. Pointers
// handed out earlier, such as those from GetRawSamples, are invalid afterwards.
void CQELGestioneTestDRK::FreeAll()
{
    std::vector<DESCMISURE>().swap(m_descMisure);
    std::vector<DESCMISURE2>().swap(m_descMisure2);
    std::vector<tagMEASURE_STATE>().swap(m_measureState);
    std::vector<DATIGIRO>().swap(m_datiGiro);
    std::vector<DATIGIRO2>().swap(m_datiGiro2);
    std::vector<RUNINFO>().swap(m_runInfo);
    std::vector<tagRUN_STATE>().swap(m_runState);
    std::vector<MATHCONST>().swap(m_mathConst);
    for (std::vector<std::uint32_t>& words : m_lapWords) std::vector<std::uint32_t>().swap(words);
    std::vector<std::uint32_t>().swap(m_thirdLapWord);
    std::vector<std::vector<std::uint16_t>>().swap(m_rawSamples);
    std::vector<std::uint8_t>().swap(m_rawTrailing);
    m_hasRawData = false;
    std::vector<std::vector<float>>().swap(m_floatSamples);
    // What was derived from the channels goes with them.
    std::vector<tagMEASURE_PROC>().swap(m_measureProc);
    std::vector<tagGPS_POINT>().swap(m_gpsTrack);
    m_gpsValue = 0;
    m_loaded = 0;
}

// ---------------------------------------------------------------- queries

int CQELGestioneTestDRK::GetChannelCount(std::int16_t* out) const
{
    // Without a loaded test the output is -1 and the result 0, which keeps this case apart from a
    // loaded test whose count is 0. GetLapCount follows the same rule.
    if (m_loaded == 0) {
        if (out) *out = -1;
        return 0;
    }
    if (out) *out = m_descProva.channelCount;
    return 1;
}

int CQELGestioneTestDRK::GetLapCount(std::int16_t* out) const
{
    if (m_loaded == 0) {
        if (out) *out = -1;
        return 0;
    }
    if (out) *out = m_descProva.lapCount;
    return 1;
}

// Reads day, month, year and time of day from the header text as local time. Fields that sscanf
// does not reach keep their 0 and are then pulled into range: an empty text gives year 2000, month
// 1, day 1, midnight. A text of "05-03-98 14:20:00" gives 5 March 1998.
std::time_t CQELGestioneTestDRK::GetTestDate() const
{
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    const std::string text = pelmora::FieldToString(m_descProva.dateText);
    std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &day, &month, &year, &hour, &minute, &second);
    // Two-digit years: below 90 is this century; four-digit years stay as written.
    if (year < 90)
        year += 2000;
    else if (year < 100)
        year += 1900;
    // Each field is limited on its own, without regard to the length of the month. Day 31 in April
    // passes, and mktime carries it over to 1 May.
    year = std::clamp(year, 1900, 2100);
    month = std::clamp(month, 1, 12);
    day = std::clamp(day, 1, 31);
    hour = std::clamp(hour, 0, 23);
    minute = std::clamp(minute, 0, 59);
    second = std::clamp(second, 0, 59);
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // A negative value lets mktime decide whether daylight saving applied on that date; 0 would
    // shift summer times by an hour where it is in use.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

std::string CQELGestioneTestDRK::GetTestCaption() const
{
    std::string caption = pelmora::FieldToString(m_parGar.testName);
    if (caption.size() > 39) caption.resize(39);
    return caption;
}

// Codes from 1001 on are answered by the decoder's own lookup. For the others, a noted failure
// replaces only the text, while key and table still come from the table row.
void CQELGestioneTestDRK::GetMessageText(int code, std::string& text, std::string& key,
                                         std::string& table) const
{
    if (code >= 1001) {
        GetDecoderMessageText(code, text, key, table);
        return;
    }
    // A code the table does not hold takes the text of code 25.
    int index = 25;
    for (int i = 0; i < MSG_COUNT; ++i) {
        if (MSG_TABLE[i].code == code) {
            index = i;
            break;
        }
    }
    text = HasNotedFailure(code) ? m_failureText : MSG_TABLE[index].text;
    key = MSG_TABLE[index].key;
    table = MSG_TABLE[index].table;
}

// The advice position is cleared along with the new text, so a message without advice cannot
// inherit the span of an earlier one.
void CQELGestioneTestDRK::NoteFailure(int code, std::string text)
{
    m_failureCode = code;
    m_failureText = std::move(text);
    m_failureAdviceAt = 0;
    m_failureAdviceSize = 0;
}

void CQELGestioneTestDRK::NoteFailure(int code, const std::string& statement, const std::string& advice,
                                      const std::string& after)
{
    // Must come before the two assignments below, because the plain overload sets both to 0. The
    // span is kept as byte offset and size in the joined text: a 20-byte statement with 10 bytes
    // of advice gives 20 and 10.
    NoteFailure(code, statement + advice + after);
    m_failureAdviceAt = statement.size();
    m_failureAdviceSize = advice.size();
}

// Passes only the advice part through the given function and puts the rest back unchanged around
// it.
std::string CQELGestioneTestDRK::MessageTextWithAdvice(int code,
                                                       const std::function<std::string(std::string)>& change) const
{
    std::string text, key, table;
    GetMessageText(code, text, key, table);
    // The text comes back whole when this code has no noted failure, when there is no advice, or
    // when the span reaches past the end. The last test also keeps substr from throwing on a start
    // beyond the text.
    if (!HasNotedFailure(code) || m_failureAdviceSize == 0 || m_failureAdviceAt + m_failureAdviceSize > text.size())
        return text;
    return text.substr(0, m_failureAdviceAt) + change(text.substr(m_failureAdviceAt, m_failureAdviceSize)) +
           text.substr(m_failureAdviceAt + m_failureAdviceSize);
}

const std::uint8_t* CQELGestioneTestDRK::GetSensorData(int channel) const
{
    if (channel < 0 || channel >= m_descProva.channelCount ||
        static_cast<std::size_t>(channel) >= m_descMisure.size())
        return nullptr;
    return m_descMisure[static_cast<std::size_t>(channel)].sensorData;
}

// The pointer belongs to the channel's vector and lasts until that is resized or freed. For a
// channel whose samples have not been read the vector is empty, so the pointer must not be read
// from.
const std::uint16_t* CQELGestioneTestDRK::GetRawSamples(int channel) const
{
    if (channel < 0 || channel >= m_descProva.loggedCount ||
        static_cast<std::size_t>(channel) >= m_rawSamples.size())
        return nullptr;
    return m_rawSamples[static_cast<std::size_t>(channel)].data();
}

int CQELGestioneTestDRK::GetLapStart(int lap, std::uint32_t* out) const
{
    if (lap < 0 || lap >= m_descProva.lapCount || static_cast<std::size_t>(lap) >= m_datiGiro.size())
        return 0;
    if (out) *out = m_datiGiro[static_cast<std::size_t>(lap)].startMs;
    return 1;
}

namespace {

// Samples of a channel that fall in a lap, clamped to what the buffer holds.
struct LapSpan {
    std::size_t first = 0;
    std::size_t end = 0;   // one past the last
    std::uint32_t period = 0;
};

// Turns the lap's start and duration into sample indices by whole division. With a period of 10
// ms, a start of 12345 ms and a lap of 5000 ms, the span is 1234 to 1734, end excluded; if the
// channel holds 1500 samples, the end becomes 1500. An empty span still returns true, so callers
// must cope with it.
bool LapSamples(const CQELGestioneTestDRK& test, int lap, int channel, LapSpan& span)
{
    if (lap < 0 || channel < 0 || static_cast<std::size_t>(lap) >= test.m_datiGiro.size() ||
        static_cast<std::size_t>(channel) >= test.m_floatSamples.size() ||
        static_cast<std::size_t>(channel) >= test.m_measureState.size())
        return false;
    const std::int16_t period = test.m_measureState[static_cast<std::size_t>(channel)].periodMs;
    // The period is a divisor below, so zero and negative values are refused.
    if (period <= 0) return false;
    const DATIGIRO& record = test.m_datiGiro[static_cast<std::size_t>(lap)];
    const std::size_t count = test.m_floatSamples[static_cast<std::size_t>(channel)].size();
    span.period = static_cast<std::uint32_t>(period);
    span.first = std::min<std::size_t>(record.startMs / span.period, count);
    span.end = std::min<std::size_t>(span.first + record.lapTimeMs / span.period, count);
    return true;
}

// One search for both directions. It returns 0 when no sample beat the starting bound, as with an
// empty span, and value then holds that bound, so the result must be checked before the value is
// used. If the lap or channel is refused, time and distance are not written at all.
int LapExtreme(const CQELGestioneTestDRK& test, int lap, int channel, float* value, float* time,
               float* distance, bool maximum)
{
    if (value) *value = 0.0f;
    if (test.m_loaded != 1) return 0;
    LapSpan span;
    if (!LapSamples(test, lap, channel, span)) return 0;
    const std::vector<float>& samples = test.m_floatSamples[static_cast<std::size_t>(channel)];
    const float start = maximum ? -9e12f : 9e12f;
    float best = start;
    std::size_t bestIndex = span.first;
    for (std::size_t i = span.first; i < span.end; ++i) {
        // The strict comparison keeps the earliest of equal samples and passes over NaN.
        if (maximum ? samples[i] > best : samples[i] < best) {
            best = samples[i];
            bestIndex = i;
        }
    }
    if (value) *value = best;
    // Seconds from the start of the lap: best index 1300 in a span starting at 1234 with a 10 ms
    // period gives 66 samples, or 0.66 s.
    if (time) *time = static_cast<float>((bestIndex - span.first) * span.period) / 1000.0f;
    if (distance) {
        // The distance table is indexed in steps of 100 ms from the start of the test. In the same
        // example the indices are 130 and 123, and the difference of the two entries is the
        // distance covered within the lap; -1 marks a table that is empty or too short.
        const std::size_t a = bestIndex * span.period / 100;
        const std::size_t b = span.first * span.period / 100;
        if (!test.m_distance.empty() && a < test.m_distance.size() && b < test.m_distance.size())
            *distance = test.m_distance[a] - test.m_distance[b];
        else
            *distance = -1.0f;
    }
    return best != start ? 1 : 0;
}

}  // namespace

int CQELGestioneTestDRK::GetLapMinimum(int lap, int channel, float* value, float* time, float* distance) const
{
    return LapExtreme(*this, lap, channel, value, time, distance, false);
}

int CQELGestioneTestDRK::GetLapMaximum(int lap, int channel, float* value, float* time, float* distance) const
{
    return LapExtreme(*this, lap, channel, value, time, distance, true);
}

// Unlike the minimum and maximum, an empty span is a success here, with a mean of 0.
int CQELGestioneTestDRK::GetLapMean(int lap, int channel, float* value) const
{
    if (value) *value = 0.0f;
    if (m_loaded != 1) return 0;
    LapSpan span;
    if (!LapSamples(*this, lap, channel, span)) return 0;
    const std::vector<float>& samples = m_floatSamples[static_cast<std::size_t>(channel)];
    double mean = 0.0;
    double n = 0.0;
    for (std::size_t i = span.first; i < span.end; ++i) {
        // Updates the mean sample by sample in double precision instead of building up a large
        // sum: 2, 4, 9 gives 2, then 3, then 5.
        mean = (mean * n + samples[i]) / (n + 1.0);
        n += 1.0;
    }
    if (value) *value = static_cast<float>(mean);
    return 1;
}

// ---------------------------------------------------------------- buffers of other areas

int CQELGestioneTestDRK::AllocateGpsRecords(int channel)
{
    FreeGpsRecords();
    if (channel < 0 || static_cast<std::size_t>(channel) >= m_descMisure.size()) return 0;
    try {
        // Both tables get one record per sample of the given channel, so the same index in either
        // belongs to the same sample. A refused channel leaves both empty, as the old records are
        // already gone.
        const std::size_t count = m_descMisure[static_cast<std::size_t>(channel)].sampleCount;
        m_gpsRawFix.assign(count, tagGPS_RAW_FIX{});
        m_gpsFix.assign(count, tagGPS_FIX{});
    } catch (const std::exception&) {
        FreeGpsRecords();
        return 0;
    }
    return 1;
}

void CQELGestioneTestDRK::FreeGpsRecords()
{
    std::vector<tagGPS_RAW_FIX>().swap(m_gpsRawFix);
    std::vector<tagGPS_FIX>().swap(m_gpsFix);
}

// Every work buffer gets the sample count of the channel chosen in m_settings.sizingChannel,
// filled with zeros. On failure all are released, so they are never left with different lengths.
int CQELGestioneTestDRK::AllocateChannelWorkBuffers()
{
    FreeChannelWorkBuffers();
    const int channel = m_settings.sizingChannel;
    if (channel < 0 || static_cast<std::size_t>(channel) >= m_descMisure.size()) return 0;
    try {
        for (auto& buffer : m_channelWork)
            buffer.assign(m_descMisure[static_cast<std::size_t>(channel)].sampleCount, 0.0f);
    } catch (const std::exception&) {
        FreeChannelWorkBuffers();
        return 0;
    }
    return 1;
}

void CQELGestioneTestDRK::FreeChannelWorkBuffers()
{
    for (auto& buffer : m_channelWork) std::vector<float>().swap(buffer);
}

// ---------------------------------------------------------------- file length

int CQELGestioneTestDRK::GetExpectedFileSize() const
{
    // Sums are kept in 64 bits so the products cannot overflow an int, and negative counts are
    // taken as 0.
    const std::uint64_t c = static_cast<std::uint64_t>(std::max<int>(m_descProva.channelCount, 0));
    const std::uint64_t l = static_cast<std::uint64_t>(std::max<int>(m_descProva.lapCount, 0));
    const std::uint64_t r = m_descProva2.runCount;
    const std::uint64_t k = m_descProva2.mathConstCount;
    const std::uint64_t raw = m_descProva.rawBytes;
    const std::uint16_t version = m_descProva.version;
    std::uint64_t length = 0;
    if (version < 500) {
        // For 2 channels and 3 laps this is 510 + 1336 + 402 = 2248 bytes, plus the raw samples.
        length = 510 + 668 * c + 134 * l + raw;
    } else if (version < 600) {
        const std::uint64_t h = HeaderEnd500(m_descProva.channelCount, m_descProva.lapCount);
        if (version < 550) {
            length = NextBoundary(h) + m_rawTailLength;
        } else {
            // Each sample part starts on the next boundary after the previous one ends.
            const std::uint64_t n0 = m_descMisure.size() > 0 ? m_descMisure[0].sampleCount : 0;
            const std::uint64_t n1 = m_descMisure.size() > 1 ? m_descMisure[1].sampleCount : 0;
            const std::uint64_t part1 = NextBoundary(h);
            const std::uint64_t part2 = NextBoundary(part1 + 2 * n0);
            length = NextBoundary(part2 + 2 * n1) + m_rawTailLength;
        }
    } else {
        // The sizes per channel, lap, run and constant are the same steps that RecordOffset uses,
        // so the two have to change together.
        length = 2272 + 1056 * c + 288 * l + 4128 * r + 96 * k + raw;
    }
    return static_cast<int>(static_cast<std::uint32_t>(length));
}

// ---------------------------------------------------------------- direct readers

namespace {

enum class Record { Header, Pargar, Pargar2, Ident, Channel, Channel2, Lap, Lap2, Run, Constant };

// Offset of a record in a file, from the file's own header; -1 when the file's
// version holds no such record or the index is outside the file's counts.
std::int64_t RecordOffset(Record record, const DESCPROVA& header, const DESCPROVA2& second, int index)
{
    // Below 600 only the listed versions are accepted; from 600 on every version is read with the
    // same layout.
    const std::uint16_t version = header.version;
    const std::int64_t c = std::max<int>(header.channelCount, 0);
    const std::int64_t l = std::max<int>(header.lapCount, 0);
    const std::int64_t r = second.runCount;
    const std::int64_t k = second.mathConstCount;
    auto inRange = [index](std::int64_t count) { return index >= 0 && index < count; };
    const bool old = version == 100 || version == 200 || version == 320;
    const bool v400 = version == 400 || version == 450 || version == 451;
    const bool v500 = version == 500 || version == 550;
    const bool v600 = version >= 600;
    if (!old && !v400 && !v500 && !v600) return -1;
    switch (record) {
    case Record::Header: return v600 ? 32 : 0;
    case Record::Pargar: return (old || v400) ? 150 : v500 ? 1024 : 1088;
    case Record::Pargar2: return v500 ? 1384 : v600 ? 1448 : -1;
    case Record::Ident: return v600 ? 2144 : -1;
    case Record::Channel:
        if (!inRange(c) || old) return -1;   // old files hold 98-byte channel records
        return v400 ? 510 + 668 * index : v500 ? 2048 + 1024 * index : 2304 + 1056 * index;
    case Record::Channel2:
        if (!inRange(c) || !(v500 || v600)) return -1;
        // The second part of a channel lies 668 bytes into the same block: channel 2 of a version
        // 600 file starts at 4416 and its second part at 5084. For laps the distance is 134 bytes.
        return v500 ? 2716 + 1024 * index : 2972 + 1056 * index;
    case Record::Lap:
        if (!inRange(l)) return -1;
        if (old) return 510 + 98 * c + 134 * index;
        if (v400) return 510 + 668 * c + 134 * index;
        return v500 ? 2048 + 1024 * c + 256 * index : 2304 + 1056 * c + 288 * index;
    case Record::Lap2:
        if (!inRange(l) || !(v500 || v600)) return -1;
        return v500 ? 2182 + 1024 * c + 256 * index : 2438 + 1056 * c + 288 * index;
    case Record::Run:
        if (!v600 || !inRange(r)) return -1;
        return 2304 + 1056 * c + 288 * l + 4128 * index;
    case Record::Constant:
        if (!v600 || !inRange(k)) return -1;
        // Each kind of record follows all records of the kinds before it, so every count enters
        // the offset. With 2 channels, 3 laps and 1 run, the first constant is at 2304 + 2112 +
        // 864 + 4128 = 9408.
        return 2304 + 1056 * c + 288 * l + 4128 * r + 96 * index;
    }
    return -1;
}

// Returns the record's offset in the file, or -1. The output, which must not be null, is zeroed
// first and again after a failed read, so a caller never sees half a record.
std::int32_t ReadRecord(const std::string& path, Record record, int index, void* out, std::size_t size,
                        const char* operation)
{
    std::memset(out, 0, size);
    DrkInputFile file;
    DESCPROVA header{};
    DESCPROVA2 second{};
    auto fail = [operation]() {
        pelmora::Trace(std::string(operation) + "\n");
        return -1;
    };
    // The start of the file is read as a header just to learn the version. From 600 on the header
    // proper lies at 32 and replaces this first reading, with the second part directly behind it.
    if (!file.Open(path) || !file.Read(&header, sizeof header)) return fail();
    if (header.version >= 600) {
        if (!file.Seek(32) || !file.Read(&header, sizeof header) || !file.Read(&second, sizeof second))
            return fail();
    } else if (header.version >= 500 && record != Record::Header) {
        if (!file.Read(&second, sizeof second)) return fail();
    }
    const std::int64_t offset = RecordOffset(record, header, second, index);
    // A record that the version does not have, or an index outside the file's counts, returns -1
    // without a trace line, unlike a failure to open or read.
    if (offset < 0) return -1;
    if (!file.Seek(static_cast<std::uint64_t>(offset)) || !file.Read(out, size)) {
        std::memset(out, 0, size);
        return fail();
    }
    return static_cast<std::int32_t>(offset);
}

}  // namespace

// Either record pointer may be null; a local copy then takes its place, since the version is
// needed in any case. If reading the second part fails, the result is -1 although the header and
// its position have already been delivered.
std::int32_t CQELGestioneTestDRK::GetDESCPROVAFile(DESCPROVA* header, DESCPROVA2* second, std::int32_t* position,
                                                   std::int32_t* secondPosition) const
{
    if (position) *position = -1;
    if (secondPosition) *secondPosition = -1;
    DESCPROVA localHeader{};
    DESCPROVA* out = header ? header : &localHeader;
    const std::int32_t offset =
        ReadRecord(GetFilePath(), Record::Header, 0, out, sizeof(DESCPROVA), "GetDESCPROVAFile");
    if (offset < 0) return -1;
    if (position) *position = offset;
    if (out->version >= 500) {
        DESCPROVA2 localSecond{};
        DESCPROVA2* outSecond = second ? second : &localSecond;
        DrkInputFile file;
        // ReadRecord used a file object of its own, so the file is opened again here to reach the
        // second part, 150 bytes after the header.
        if (!file.Open(GetFilePath()) || !file.Seek(static_cast<std::uint64_t>(offset) + 150) ||
            !file.Read(outSecond, sizeof(DESCPROVA2))) {
            std::memset(outSecond, 0, sizeof(DESCPROVA2));
            pelmora::Trace("GetDESCPROVAFile\n");
            return -1;
        }
        if (secondPosition) *secondPosition = offset + 150;
    } else if (second) {
        // Versions below 500 have no second part: it is zeroed, its position stays -1, and the
        // call still succeeds.
        std::memset(second, 0, sizeof(DESCPROVA2));
    }
    return offset;
}

std::int32_t CQELGestioneTestDRK::GetPARGARFile(PARGAR* out) const
{
    return ReadRecord(GetFilePath(), Record::Pargar, 0, out, sizeof *out, "GetPARGARFile");
}

// Gives -1 and a zeroed record for versions below 500, where RecordOffset has no place for it.
std::int32_t CQELGestioneTestDRK::GetPARGAR2File(PARGAR2* out) const
{
    return ReadRecord(GetFilePath(), Record::Pargar2, 0, out, sizeof *out, "GetPARGAR2File");
}

std::int32_t CQELGestioneTestDRK::GetINFOIDENTFile(INFOIDENT* out) const
{
    return ReadRecord(GetFilePath(), Record::Ident, 0, out, sizeof *out, "GetINFOIDENTFile");
}

std::int32_t CQELGestioneTestDRK::GetDESCMISUREFile(DESCMISURE* out, int channel) const
{
    return ReadRecord(GetFilePath(), Record::Channel, channel, out, sizeof *out, "GetDESCMISUREFile");
}

std::int32_t CQELGestioneTestDRK::GetDESCMISURE2File(DESCMISURE2* out, int channel) const
{
    return ReadRecord(GetFilePath(), Record::Channel2, channel, out, sizeof *out, "GetDESCMISURE2File");
}

std::int32_t CQELGestioneTestDRK::GetDATIGIROFile(DATIGIRO* out, int lap) const
{
    return ReadRecord(GetFilePath(), Record::Lap, lap, out, sizeof *out, "GetDATIGIROFile");
}

std::int32_t CQELGestioneTestDRK::GetDATIGIRO2File(DATIGIRO2* out, int lap) const
{
    return ReadRecord(GetFilePath(), Record::Lap2, lap, out, sizeof *out, "GetDATIGIRO2File");
}

// The record is zeroed before reading, so after a failure DATE_TIME is 0 and not the time set by
// the constructor.
std::int32_t CQELGestioneTestDRK::GetRUNINFOFile(RUNINFO* out, int run) const
{
    return ReadRecord(GetFilePath(), Record::Run, run, out, sizeof *out, "GetRUNINFOFile");
}

// Needs version 600 or later and an index below the file's own constant count, which may differ
// from that of the loaded test.
std::int32_t CQELGestioneTestDRK::GetMATHCONSTFile(MATHCONST* out, int constant) const
{
    return ReadRecord(GetFilePath(), Record::Constant, constant, out, sizeof *out, "GetMATHCONSTFile");
}
