// Import of data files written by other makers' analysis software.
//
// Two formats are read: the Pi Toolbox ASCII data set (one block per channel,
// decimal commas) and a delimited text table (names row, units row, one row
// per sample). A MoTeC export is recognised by its first line and refused.
// Either reader builds a whole version-600 test in memory, one channel per data
// column, one lap and one run spanning the recording; the test is then saved
// beside the data file.
//
// A field that is not a number reads as 0 and a row reads its fields in
// column order, as the exporting programs expect; only values that a float
// cannot hold refuse the file, and no test file is written then.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "_common_code/gestione_drk/qelgestionefiledrk.h"
#include "_common_code/gestione_drk/qelgestionefiledrk_io.h"
#include "_common_code/gestione_sensorinew/qelgestionesensorinew.h"
#include "_common_code/gestione_sensorinew/qelgestionesensorinew_types.h"
#include "platform/notifier.h"
#include "platform/number_text.h"
#include "platform/text_codec.h"

// Lines of the data file, read whole whatever their length; a line ends at a
// line feed, a carriage return before it belongs to the line end.
class CQELGestioneTestDRK::ImportLineReader {
public:
    explicit ImportLineReader(std::FILE* file) : file_(file) {}
    void Rewind()
    {
        std::rewind(file_);
        line_ = 0;
    }
    bool Next(std::string& line)
    {
        line.clear();
        bool any = false;
        int c = 0;
        while ((c = std::getc(file_)) != EOF) {
            any = true;
            if (c == '\n') break;
            line.push_back(static_cast<char>(c));
        }
        if (!any) return false;
        ++line_;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }
    // The number (from 1) of the line read last.
    std::size_t LineNumber() const { return line_; }
    // True after a read error (as opposed to the end of the file).
    bool Failed() const { return std::ferror(file_) != 0; }

private:
    std::FILE* file_;
    std::size_t line_ = 0;
};

namespace {

using LineReader = CQELGestioneTestDRK::ImportLineReader;

// Codes of the import in the test's message table.
constexpr int kImportMalformed = 19;      // "Generic error.": a value no float holds, or a file too large
constexpr int kImportOpening = 20;
constexpr int kImportEmpty = 21;
constexpr int kImportTooFewChannels = 22;
constexpr int kImportTooFewSamples = 23;
constexpr int kImportNoTimeReference = 24;
constexpr int kImportRate = 25;

constexpr std::string_view kPiFirstLine = "PiToolboxASCIIDataSet";
constexpr std::string_view kPiBlockMarker = "{ChannelBlock}";
constexpr std::string_view kMoTeCMark = "MoTeC";

constexpr std::size_t kNameChars = 19;     // channel name field of 20 bytes
constexpr std::size_t kUnitChars = 9;      // unit field of 10 bytes
constexpr std::size_t kTestNameChars = 35; // before ".drk" in the 40-byte file name field

// Text tables without a time column are taken as sampled at 10 Hz.
constexpr std::int16_t kDefaultPeriodMs = 100;

std::vector<std::string_view> SplitFields(std::string_view line, char separator)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = line.find(separator, start);
        if (at == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, at - start));
        start = at + 1;
    }
}

std::string Cut(std::string_view text, std::size_t chars) { return std::string(text.substr(0, chars)); }

// What a refusal of code 19 found.
std::string ValueTooLargeText(std::size_t line)
{
    return pelmora::FormatC("Line %zu holds a number too large for a test file (beyond the range of a float).", line);
}
const char* const kFileTooLargeText = "The data file is too large to become a test file.";

// Only the first 63 characters of a field are read as its number.
constexpr std::size_t kFieldChars = 63;

// Where a file has fields that are not plain numbers: noted once per file in
// the trace, since they are read all the same.
struct FieldNotes {
    const char* reader;
    bool noted = false;
    void NotNumber(std::size_t row, std::size_t column)
    {
        if (noted) return;
        noted = true;
        pelmora::Trace(pelmora::FormatC("%s: row %zu column %zu is not a number; its leading number or 0 is used\n",
                                        reader, row + 1, column + 1));
    }
};

// A field of the data file: its leading number (blanks before it skipped,
// text after it ignored), 0 when it starts with none; a decimal comma where
// the format has one. False only for a value that a float cannot hold (an
// infinity or a number beyond the float range), which would spoil the
// channel's range and every raw sample.
bool ParseValue(std::string_view field, bool decimalComma, double& value, bool& plainNumber)
{
    std::string text(field.substr(0, kFieldChars));
    if (decimalComma) {
        // The comma is the decimal separator: a point ends the number.
        const std::size_t point = text.find('.');
        if (point != std::string::npos) text.resize(point);
        std::replace(text.begin(), text.end(), ',', '.');
    }
    double parsed = 0.0;
    plainNumber = pelmora::ParseDouble(text, parsed);
    if (!plainNumber) parsed = pelmora::LeadingDouble(text);
    if (!std::isfinite(parsed) || std::fabs(parsed) > FLT_MAX) return false;
    value = parsed;
    return true;
}

// Seconds to whole milliseconds, the fraction dropped. A value that is a whole
// number of milliseconds in the file stays one: 0,29 s is 290 ms although
// 0.29 * 1000 is slightly below 290 in binary.
std::int64_t SecondsToMs(double seconds)
{
    double ms = seconds * 1000.0;
    const double nearest = std::round(ms);
    if (std::fabs(ms - nearest) < 1e-6) ms = nearest;
    ms = std::trunc(ms);
    constexpr double kLimit = 9.0e15;
    return static_cast<std::int64_t>(std::clamp(ms, -kLimit, kLimit));
}

// The sample-rate code of a period; false when the logger has no such rate.
bool RateCodeOfPeriod(std::int64_t periodMs, std::int16_t& code)
{
    if (periodMs < std::numeric_limits<std::int16_t>::min() || periodMs > std::numeric_limits<std::int16_t>::max())
        return false;
    return FindSampleRateByPeriod(static_cast<std::int16_t>(periodMs), &code);
}

// A data row of the Pi Toolbox format starts, after blanks, with a whole number.
bool StartsWithWholeNumber(std::string_view line)
{
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string_view::npos) return false;
    if (line[at] == '-' || line[at] == '+') ++at;
    return at < line.size() && line[at] >= '0' && line[at] <= '9';
}

// One channel as read from the data file.
struct ImportChannel {
    std::string name;
    std::string unit;
    std::int16_t rateCode = 0;
    std::vector<float> samples;
    float minimum = 1e30f;
    float maximum = -1e30f;

    void Add(double value)
    {
        const float v = static_cast<float>(value);
        samples.push_back(v);
        minimum = std::min(minimum, v);
        maximum = std::max(maximum, v);
    }
};

// One channel block of a Pi Toolbox file.
struct PiBlock {
    std::size_t headerFields = 0;
    std::string name;
    std::size_t rows = 0;
    std::int64_t firstTimeMs = 0;
    std::int64_t secondTimeMs = 0;
    ImportChannel channel;
};

struct PiScan {
    std::vector<PiBlock> blocks;
    std::size_t tooLargeLine = 0;   // the first line with a value that no float holds
};

// Reads every block of a Pi Toolbox file from its start. With columns 0 it
// counts and checks; with the column count known it also collects each block's
// samples of its last column. A marker line always opens a block, also where
// it ends the rows of the previous one.
bool ScanPiBlocks(LineReader& file, std::size_t columns, PiScan& scan, FieldNotes& notes)
{
    scan = PiScan{};
    std::size_t row = 0;
    file.Rewind();
    std::string line;
    bool have = file.Next(line);          // the first line names the format
    if (have) have = file.Next(line);
    while (have) {
        if (line != kPiBlockMarker) {
            have = file.Next(line);
            continue;
        }
        PiBlock block;
        have = file.Next(line);
        if (have && line != kPiBlockMarker) {
            if (!line.empty()) {
                const std::vector<std::string_view> header = SplitFields(line, '\t');
                block.headerFields = header.size();
                block.name = Cut(header.back(), kNameChars);
            }
            have = file.Next(line);
        }
        while (have && StartsWithWholeNumber(line)) {
            const std::vector<std::string_view> fields = SplitFields(line, '\t');
            bool plain = true;
            double time = 0.0;
            if (!ParseValue(fields[0], true, time, plain) && scan.tooLargeLine == 0)
                scan.tooLargeLine = file.LineNumber();
            if (!plain) notes.NotNumber(row, 0);
            if (columns > 0) {
                // The fields are read in column order up to the widest header:
                // a shorter row repeats its last field, the fields of a longer
                // one beyond that are not read.
                const std::size_t last = std::min(fields.size(), columns) - 1;
                double value = 0.0;
                if (!ParseValue(fields[last], true, value, plain) && scan.tooLargeLine == 0)
                    scan.tooLargeLine = file.LineNumber();
                if (!plain) notes.NotNumber(row, last);
                block.channel.Add(value);
            }
            ++row;
            if (block.rows == 0) block.firstTimeMs = SecondsToMs(time);
            if (block.rows == 1) block.secondTimeMs = SecondsToMs(time);
            ++block.rows;
            have = file.Next(line);
        }
        scan.blocks.push_back(std::move(block));
    }
    return !file.Failed();
}

// Fills the test from the channels read: header blocks, one descriptor per
// channel, the single lap and run, and the float and raw samples. Nothing in
// the test changes when the counts do not fit the test file's fields.
int BuildImportedTest(CQELGestioneTestDRK& t, const std::string& testName, std::vector<ImportChannel>& channels,
                      std::uint64_t lengthMs, int* code)
{
    std::uint64_t total = 0;
    for (const ImportChannel& c : channels) total += c.samples.size();
    const std::uint64_t count = channels.size();
    const std::uint64_t expectedSize = 2272 + 1056 * count + 288 + 4128 + 2 * total;
    if (count > static_cast<std::uint64_t>(std::numeric_limits<std::int16_t>::max()) ||
        4 * total > std::numeric_limits<std::uint32_t>::max() || lengthMs > std::numeric_limits<std::uint32_t>::max() ||
        expectedSize > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        *code = kImportMalformed;
        t.NoteFailure(kImportMalformed, kFileTooLargeText);
        return 0;
    }
    const auto length = static_cast<std::uint32_t>(lengthMs);
    const auto channelCount = static_cast<std::int16_t>(count);

    // The new test replaces whatever the object held, as an open does.
    t.FreeAll();
    t.FreeGpsRecords();
    t.FreeDistance();
    t.m_gpsChannel = -1;
    t.m_gpsValue = 0;

    DESCPROVA& h = t.m_descProva;
    h = DESCPROVA{};
    h.signature = DRK_SIGNATURE;
    h.version = 600;
    pelmora::CopyToField(h.fileName, sizeof h.fileName, Cut(testName, kTestNameChars) + ".drk");
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    pelmora::CopyToField(h.dateText, sizeof h.dateText,
                         pelmora::FormatC("%02d-%02d-%02d %02d:%02d:%02d", local.tm_mday, local.tm_mon + 1,
                                          local.tm_year % 100, local.tm_hour, local.tm_min, local.tm_sec));
    h.durationMs = length;
    h.floatBytes = static_cast<std::uint32_t>(4 * total);
    h.channelCount = channelCount;
    h.lapCount = 1;
    h.loggedCount = channelCount;
    h.mathCount = 0;
    h.durationCopy1 = length;
    h.durationCopy2 = length;
    h.distanceChannel = -1;
    h.loggerType = 0xFF;
    h.rawBytes = static_cast<std::uint32_t>(2 * total);
    h.bestLap = 1;
    h.bestLapTime = length;
    h.bestLapRun = 1;

    DESCPROVA2& h2 = t.m_descProva2;
    h2 = DESCPROVA2{};
    h2.loggerByte16 = 0;
    h2.runCount = 1;
    h2.mathConstCount = 0;
    h2.previousVersion = 600;
    h2.bestLap2 = 1;
    h2.bestLap2Run = 1;
    h2.bestLap2Time = length;

    t.m_parGar = PARGAR{};
    pelmora::CopyToField(t.m_parGar.testName, sizeof t.m_parGar.testName, testName);
    t.m_parGar2 = PARGAR2{};
    // No logger identifies an imported test.
    t.m_infoIdent = INFOIDENT{};

    if (t.AllocateTables(1, 1) == 0) {
        *code = kImportMalformed;
        t.NoteFailure(kImportMalformed, kFileTooLargeText);
        return 0;
    }
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const ImportChannel& c = channels[i];
        DESCMISURE& d = t.m_descMisure[i];
        d = DESCMISURE{};
        pelmora::CopyToField(d.name, sizeof d.name, c.name);
        pelmora::CopyToField(d.unit, sizeof d.unit, c.unit);
        d.flag30 = 1;
        d.origin = 3;
        d.value42 = 0.0f;
        d.smoothing = 0;
        d.sensorType = 999;   // linear 16-bit scaling between the calibration's ends
        d.kind = 8;
        d.rateCode = c.rateCode;
        d.sampleCount = static_cast<std::uint32_t>(c.samples.size());
        d.plotMin = c.minimum;
        d.plotMax = c.maximum;
        tagCALIBRAZIONE_SENSORE calibration{};
        calibration.c[0] = c.minimum;
        calibration.c[1] = c.maximum;
        static_assert(sizeof calibration == sizeof d.sensorData);
        std::memcpy(d.sensorData, &calibration, sizeof calibration);
        d.gain = 1.0f;
        d.offset = 0.0f;
        d.mathMarker = 1;
        d.loggerChannelId = 0xFF;
        d.byte661 = 0xFE;
        d.dragComputation = 0;
        d.selected = i == 0 ? 1 : 0;
        t.m_descMisure2[i] = DESCMISURE2{};
        t.m_measureState[i].periodMs = static_cast<std::int16_t>(DrkPeriodMs(c.rateCode));
        t.m_measureState[i].rateHz = static_cast<std::int16_t>(DrkRateHz(c.rateCode));
    }

    DATIGIRO& lap = t.m_datiGiro[0];
    lap = DATIGIRO{};
    lap.startMs = 0;
    lap.lapTimeMs = length;
    lap.lapNumber = 1;
    lap.sampleCount = static_cast<std::uint32_t>(total);
    lap.lapType = 1;
    lap.runNumber = 1;
    lap.enabled = 1;
    lap.compared = 1;
    lap.secondTimeMs = length;
    t.m_datiGiro2[0] = DATIGIRO2{};
    t.m_datiGiro2[0].bytes[100] = 1;   // 32-bit 1 at offset 100

    RUNINFO& run = t.m_runInfo[0];
    run = RUNINFO{};                   // current date and time
    run.NUMERO_RUN = 1;
    run.DRIVE_NUMBER = 10;
    run.DRIVEN_NUMBER = 100;
    run.WHEEL_CIRC = 1000.0f;
    run.WHEEL_PULSE_NUMBER = 1;
    run.reserved15[0] = 2;             // 16-bit 2 at offset 15, 16-bit 0 at offset 17
    run.VEHICLE_WEIGHT = 200.0f;
    run.RUN_START = 0;

    if (t.AssignSampleBuffers(1, 1) == 0) {
        t.FreeAll();
        *code = kImportMalformed;
        t.NoteFailure(kImportMalformed, kFileTooLargeText);
        return 0;
    }
    for (std::size_t i = 0; i < channels.size(); ++i) {
        ImportChannel& c = channels[i];
        const unsigned n = static_cast<unsigned>(c.samples.size());
        tagCALIBRAZIONE_SENSORE calibration{};
        std::memcpy(&calibration, t.m_descMisure[i].sensorData, sizeof calibration);
        ScaleToRaw16(c.samples.data(), t.m_rawSamples[i].data(), &calibration, n);
        t.m_floatSamples[i] = std::move(c.samples);
    }
    t.m_hasRawData = true;
    t.RebuildComparedLaps();
    return 1;
}

// The name of the new test must name a file in the data file's folder.
bool IsPlainTestName(std::string_view name)
{
    return !name.empty() && name.find_first_of("/\\") == std::string_view::npos;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

int CQELGestioneTestDRK::ImportDataFile(const char* path, const char* name, int* code)
{
    int localCode = 0;
    if (code == nullptr) code = &localCode;
    *code = DRK_OK;
    NoteFailure(DRK_OK, {});
    // Whatever the outcome, the object holds no loaded test until the new one is saved.
    m_loaded = 0;
    if (path == nullptr || name == nullptr) {
        *code = DRK_ERR_BAD_PARAM;
        return 0;
    }
    if (!IsPlainTestName(name)) {
        *code = DRK_ERR_BAD_PARAM;
        NoteFailure(DRK_ERR_BAD_PARAM,
                    name[0] == '\0' ? std::string("The new test has no name.")
                                    : pelmora::FormatC("\"%s\" cannot be the name of a new test: a name holds no "
                                                       "folder separator ('/' or '\\').",
                                                       name));
        return 0;
    }
    const std::string filePath = path;
    const std::string testName = name;

    std::error_code ec;
    std::unique_ptr<std::FILE, FileCloser> stream;
    if (std::filesystem::is_regular_file(filePath, ec)) stream.reset(std::fopen(filePath.c_str(), "rb"));
    if (!stream) {
        *code = kImportOpening;
        return 0;
    }

    SplitTestFolder(filePath, m_folder, m_parentFolder);

    // The import makes a new test: a test file of that name is never replaced.
    const std::string target = m_folder + Cut(testName, kTestNameChars) + ".drk";
    if (std::filesystem::exists(std::filesystem::symlink_status(target, ec))) {
        *code = DRK_ERR_WRITING;
        NoteFailure(DRK_ERR_WRITING, pelmora::FormatC("\"%s\" was not written: a test file of that name already "
                                                      "exists beside the imported file.",
                                                      target.c_str()));
        return 0;
    }

    ImportLineReader file(stream.get());
    std::string firstLine;
    if (!file.Next(firstLine)) {
        *code = file.Failed() ? kImportOpening : kImportEmpty;
        return 0;
    }
    int result = 0;
    try {
        if (firstLine == kPiFirstLine)
            result = ImportPiToolboxFile(file, name, code);
        else if (firstLine.find(kMoTeCMark) != std::string::npos)
            result = ImportMoTeCFile(file, name, code);
        else
            result = ImportTextFile(file, name, code);
    } catch (const std::bad_alloc&) {
        // A file too large for memory: the test may be half replaced, so it
        // holds nothing.
        FreeAll();
        *code = kImportMalformed;
        NoteFailure(kImportMalformed, kFileTooLargeText);
        result = 0;
    } catch (const std::length_error&) {
        FreeAll();
        *code = kImportMalformed;
        NoteFailure(kImportMalformed, kFileTooLargeText);
        result = 0;
    }
    stream.reset();
    if (result == 0) return 0;

    m_loaded = 1;
    m_samplesRead = 1;
    m_descProva.fileLength = static_cast<std::uint32_t>(GetExpectedFileSize());
    if (SaveDRKFile(code, -1) != 1) {
        if (*code == DRK_OK) *code = DRK_ERR_WRITING;
        m_loaded = 0;
        return 0;
    }
    return 1;
}

int CQELGestioneTestDRK::ImportPiToolboxFile(ImportLineReader& file, const char* name, int* code)
{
    FieldNotes notes{"ImportPiToolboxFile"};
    PiScan scan;
    if (!ScanPiBlocks(file, 0, scan, notes)) {
        *code = kImportOpening;
        return 0;
    }
    if (scan.blocks.size() < 2) {
        *code = kImportTooFewChannels;
        return 0;
    }
    std::uint64_t total = 0;
    std::size_t columns = 0;
    for (const PiBlock& b : scan.blocks) {
        total += b.rows;
        columns = std::max(columns, b.headerFields);
    }
    if (total < 2) {
        *code = kImportTooFewSamples;
        return 0;
    }
    if (columns == 0) {
        *code = kImportNoTimeReference;
        return 0;
    }
    std::vector<std::int16_t> rateCodes;
    std::uint64_t lengthMs = 0;
    for (const PiBlock& b : scan.blocks) {
        // A block with fewer than two rows has no period.
        const std::int64_t period = b.rows >= 2 ? b.secondTimeMs - b.firstTimeMs : 0;
        std::int16_t rateCode = -1;
        if (!RateCodeOfPeriod(period, rateCode)) {
            *code = kImportRate;
            return 0;
        }
        rateCodes.push_back(rateCode);
        lengthMs = std::max<std::uint64_t>(lengthMs, static_cast<std::uint64_t>(period) * b.rows);
    }

    PiScan samples;
    if (!ScanPiBlocks(file, columns, samples, notes) || samples.blocks.size() != scan.blocks.size()) {
        *code = kImportOpening;
        return 0;
    }
    if (samples.tooLargeLine != 0) {
        *code = kImportMalformed;
        NoteFailure(kImportMalformed, ValueTooLargeText(samples.tooLargeLine));
        return 0;
    }
    std::vector<ImportChannel> channels(samples.blocks.size());
    for (std::size_t i = 0; i < channels.size(); ++i) {
        channels[i] = std::move(samples.blocks[i].channel);
        channels[i].name = scan.blocks[i].name;
        channels[i].rateCode = rateCodes[i];
        if (channels[i].samples.size() != scan.blocks[i].rows) {
            *code = kImportOpening;   // the file changed between the passes
            return 0;
        }
    }
    return BuildImportedTest(*this, name, channels, lengthMs, code);
}

int CQELGestioneTestDRK::ImportTextFile(ImportLineReader& file, const char* name, int* code)
{
    file.Rewind();
    std::string line;
    if (!file.Next(line)) {
        *code = file.Failed() ? kImportOpening : kImportEmpty;
        return 0;
    }
    const char separator = line.find('|') != std::string::npos ? '|' : ',';
    const std::vector<std::string_view> names = SplitFields(line, separator);
    const std::size_t columns = names.size();
    if (columns < 2) {
        *code = kImportTooFewChannels;
        return 0;
    }
    std::vector<ImportChannel> channels(columns);
    for (std::size_t i = 0; i < columns; ++i) channels[i].name = Cut(names[i], kNameChars);

    // Line 2 holds the units, whatever it looks like.
    if (file.Next(line)) {
        const std::vector<std::string_view> units = SplitFields(line, separator);
        for (std::size_t i = 0; i < columns && i < units.size(); ++i) channels[i].unit = Cut(units[i], kUnitChars);
    }

    std::size_t rows = 0;
    // The first two rows as read, for the period: large times lose their
    // milliseconds in a float.
    std::vector<double> firstRows[2];
    FieldNotes notes{"ImportTextFile"};
    // Every line is a row, an empty one included (its fields read as 0); the
    // line end of the last line opens no row.
    while (file.Next(line)) {
        const std::vector<std::string_view> fields = SplitFields(line, separator);
        double value = 0.0;
        for (std::size_t i = 0; i < columns; ++i) {
            // Fields are read in column order: a short row repeats its last
            // field, the fields of a long one beyond the columns are not read.
            bool plain = true;
            if (i < fields.size() && !ParseValue(fields[i], false, value, plain)) {
                *code = kImportMalformed;
                NoteFailure(kImportMalformed, ValueTooLargeText(file.LineNumber()));
                return 0;
            }
            if (!plain) notes.NotNumber(rows, i);
            channels[i].Add(value);
            if (rows < 2) firstRows[rows].push_back(value);
        }
        ++rows;
    }
    if (file.Failed()) {
        *code = kImportOpening;
        return 0;
    }
    if (rows < 2) {
        *code = kImportTooFewSamples;
        return 0;
    }

    std::int64_t periodMs = kDefaultPeriodMs;
    for (std::size_t i = columns; i-- > 0;) {
        if (channels[i].name != "Time") continue;
        const double step = (firstRows[1][i] - firstRows[0][i]) * 1000.0 + 0.5;
        periodMs = step > -1e9 && step < 1e9 ? static_cast<std::int64_t>(std::trunc(step)) : 0;
        break;
    }
    std::int16_t rateCode = -1;
    if (!RateCodeOfPeriod(periodMs, rateCode)) {
        *code = kImportRate;
        return 0;
    }
    for (ImportChannel& c : channels) c.rateCode = rateCode;
    return BuildImportedTest(*this, name, channels, static_cast<std::uint64_t>(periodMs) * rows, code);
}

int CQELGestioneTestDRK::ImportMoTeCFile(ImportLineReader& file, const char* name, int* code)
{
    // MoTeC exports are recognised but not read: the import fails with a code
    // that says so.
    (void)file;
    (void)name;
    *code = DRK_ERR_IMPORT_FORMAT;
    NoteFailure(DRK_ERR_IMPORT_FORMAT,
                "The file is a MoTeC export, a format the import does not read (it reads Pi Toolbox ASCII data "
                "sets and delimited text tables).");
    return 0;
}
