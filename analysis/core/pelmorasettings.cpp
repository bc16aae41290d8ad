/*
 * Keeps the plot colours, general switches, autoscale ranges, run length, vehicle type and team
 * texts, and moves them between memory and disk. The numbers and texts live in INI files, read
 * through LoadedProfile; the colour block is a raw byte image in a file of its own. The plain
 * setters change memory alone, so their values last only after WriteGeneralSettings,
 * WriteAutoscaleIni or WriteDefaultColorsNew, while the track folder, graph type, vehicle type and
 * texts go straight to the main INI file. A new object holds its construction defaults until the
 * Read methods and LoadDefaultColorsNew are called. Integers are clamped when they are read from
 * the INI file, not when they are set.
 */
#include "analysis/core/pelmorasettings.h"

#include "platform/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <istream>
#include <ostream>
#include <system_error>

#include "_common_code/gestione_utilita/failurereport.h"
#include "_common_code/gestione_utilita/qelgestioneutility.h"
#include "analysis/core/scantext.h"
#include "platform/byte_order.h"
#include "platform/notifier.h"
#include "platform/number_text.h"
#include "platform/profile.h"
#include "platform/program_folder.h"
#include "platform/settings_writes.h"
#include "platform/text_codec.h"

namespace {

namespace profile = pelmora::profile;

// Columns below this number have shades of their own in kShadedColumns; the columns from here on
// share kOtherColumns.
constexpr int kColumnsWithShades = 10;

// Base colour (rows 0 and 1) and the shades of rows 2, 3, 4 and 5..79 of the
// first ten columns; then the one colour per row group of columns 10..127.
// Values as stored (0x00BBGGRR).
constexpr PelmoraColor kShadedColumns[kColumnsWithShades][5] = {
    {0x0000FF, 0x1414FF, 0x2828FF, 0x3C3CFF, 0x5050FF},
    {0x008000, 0x149414, 0x28A828, 0x3CBC3C, 0x50D050},
    {0xFF0000, 0xFF1414, 0xFF2828, 0xFF3C3C, 0xFF5050},
    {0x407D80, 0x549194, 0x68A5A8, 0x7CB9BC, 0x90CDD0},
    {0x800040, 0x941454, 0xA82868, 0xBC3C7C, 0xD05090},
    {0x808080, 0x949494, 0xA8A8A8, 0xBCBCBC, 0xD0D0D0},
    {0xC08080, 0xD49494, 0xE8A8A8, 0xFCBCBC, 0xFCD0D0},
    {0x808000, 0x949414, 0xA8A828, 0xBCBC3C, 0xD0D050},
    {0xFF8000, 0xFF9414, 0xFFA828, 0xFFBC3C, 0xFFD050},
    {0x000080, 0x141494, 0x2828A8, 0x3C3CBC, 0x5050D0},
};
// Indexed by row group, not by column, so within one row the columns 10 to 127 have the same
// colour.
constexpr PelmoraColor kOtherColumns[5] = {0x0000FF, 0x00FF00, 0xFF0000, 0xC8C8C8, 0x346464};

// Row group of a row: 0 for rows 0 and 1, then 1, 2, 3, and 4 for 5..79.
int RowGroup(int row) { return row <= 1 ? 0 : std::min(row - 1, 4); }

// Reads an INI value the way a fixed buffer of `buffer` characters would.
std::string ReadValue(const profile::ProfileFile& file, const char* section, const char* key,
                      const char* fallback, std::size_t buffer)
{
    std::string value = file.GetString(section, key, fallback);
    // One character is held back for the terminator such a buffer would need: with a buffer of 40,
    // a text of 50 characters is cut to 39. The buffer must be at least 1, because 0 - 1 wraps to
    // the largest size and nothing would be cut.
    if (value.size() > buffer - 1)
        value.resize(buffer - 1);
    return value;
}

// Each call reads the disk anew, so a method that needs several keys keeps the returned object
// instead of calling again.
profile::ProfileFile LoadedProfile(const std::filesystem::path& path)
{
    profile::ProfileFile file(path);
    file.Load();
    return file;
}

// Changes a single key of the main INI file and turns the platform's answer into the program's 1
// or 0. The methods that write a group of keys use a loaded ProfileFile and one Save instead.
int WriteOne(const char* section, const char* key, const std::string& value)
{
    return profile::WriteString(CPelmoraSettings::MainIniPath(), section, key, value) ? 1 : 0;
}

// A remembered path, name or text is read whole, however long: each is
// written whole, and cut it would be another one.
int ReadText(const char* section, const char* key, const char* fallback, std::string& text)
{
    text = LoadedProfile(CPelmoraSettings::MainIniPath()).GetString(section, key, fallback);
    // Judged after the fallback was applied, so a default text that stands in for a missing key
    // also gives 1.
    return text.empty() ? 0 : 1;
}

}  // namespace

// Picks the shade by row group and the colour family by column. Row 3 is group 2, so its column 1
// gets 0x28A828 and its column 40 gets kOtherColumns[2], 0xFF0000. Each field of the block is
// assigned, so what it held before does not matter.
void FillDefaultColorBlock(tagCOLOR_BLOCK& block)
{
    block.format = 1;
    for (int row = 0; row < tagCOLOR_BLOCK::kRows; ++row) {
        const int group = RowGroup(row);
        for (int column = 0; column < tagCOLOR_BLOCK::kColumns; ++column)
            block.trace[row][column] =
                column < kColumnsWithShades ? kShadedColumns[column][group] : kOtherColumns[group];
    }
    // White for both backgrounds, dark grey for the grid and black for the cursor. Their three
    // colour bytes are equal, so the blue-first storage order makes no difference here.
    block.plotBackground = 0x00FFFFFF;
    block.plotBackground2 = 0x00FFFFFF;
    block.plotGrid = 0x00323232;
    block.plotCursor = 0x00000000;
}

// The other members take their defaults from the initialisers in the class. No file is touched
// here.
CPelmoraSettings::CPelmoraSettings()
{
    FillDefaultColorBlock(m_colors);
}

std::filesystem::path CPelmoraSettings::MainIniPath() { return pelmora::ProgramFolder() / kMainIniName; }
std::filesystem::path CPelmoraSettings::AutoscaleIniPath() { return pelmora::ProgramFolder() / kAutoscaleIniName; }
std::filesystem::path CPelmoraSettings::UnitsIniPath() { return pelmora::ProgramFolder() / kUnitsIniName; }
std::filesystem::path CPelmoraSettings::ColorFilePath()
{
    return CQELGestioneUtility::GetColorsPath(kColorFileName);
}

// This setter and the ones after it store the value as given, without the limits of
// ReadGeneralSettings: a width of 50 stays 50 in memory and becomes 10 once it has been written
// and read back.
int CPelmoraSettings::SetLineWidth(int width) { m_lineWidth = width; return 1; }
int CPelmoraSettings::SetCursorType(int kind) { m_cursorType = kind; return 1; }
int CPelmoraSettings::SetSegmentBolding(int on) { m_segmentBolding = on; return 1; }
int CPelmoraSettings::SetShowShiftRpm(int on) { m_showShiftRpm = on; return 1; }
int CPelmoraSettings::SetShowRpmShaft(int on) { m_showRpmShaft = on; return 1; }
int CPelmoraSettings::SetShowCarReaction(int on) { m_showCarReaction = on; return 1; }
int CPelmoraSettings::SetTimeWindow(int milliseconds) { m_timeWindow = milliseconds; return 1; }
int CPelmoraSettings::SetPlotBackgroundColor(PelmoraColor color) { m_colors.plotBackground = color; return 1; }
int CPelmoraSettings::SetPlotBackgroundColor2(PelmoraColor color) { m_colors.plotBackground2 = color; return 1; }
int CPelmoraSettings::SetPlotGridColor(PelmoraColor color) { m_colors.plotGrid = color; return 1; }
int CPelmoraSettings::SetPlotCursorColor(PelmoraColor color) { m_colors.plotCursor = color; return 1; }

// Finds the cell by the same formula as SetTraceColor; the two must change together, or a colour
// would be read from another cell than the one it was set in. Slot 1, run 45 and channel 130 give
// row 45 x 2 = 90 mod 80 = 10 and column 2.
PelmoraColor CPelmoraSettings::GetTraceColor(int slot, int channel, int runNumber) const
{
    // Widened to 64 bits before the product, since a large run number times the slot factor could
    // overflow an int.
    const int row =
        CQELGestioneUtility::WrapIndex(static_cast<long long>(runNumber) * (slot + 1), tagCOLOR_BLOCK::kRows);
    return m_colors.trace[row][CQELGestioneUtility::WrapIndex(channel, tagCOLOR_BLOCK::kColumns)];
}

// Different arguments can share a cell: slot 0 with run 2 and slot 1 with run 1 both land on row
// 2, so colouring one recolours the other. The change stays in memory until WriteDefaultColorsNew.
int CPelmoraSettings::SetTraceColor(int slot, int channel, int runNumber, PelmoraColor color)
{
    const int row =
        CQELGestioneUtility::WrapIndex(static_cast<long long>(runNumber) * (slot + 1), tagCOLOR_BLOCK::kRows);
    m_colors.trace[row][CQELGestioneUtility::WrapIndex(channel, tagCOLOR_BLOCK::kColumns)] = color;
    return 1;
}

// ------------------------------------------------------------------ colour file

int CPelmoraSettings::LoadDefaultColorsNew(std::istream* file)
{
    // The block is filled in place as raw bytes. The packing and the offset assertions beside
    // tagCOLOR_BLOCK keep its memory layout equal to the file's.
    char* bytes = reinterpret_cast<char*>(&m_colors);
    if (file != nullptr) {
        file->read(bytes, static_cast<std::streamsize>(kColorFileSize));
        // The count tells a full read from a short one. Bytes that did arrive stay in the block
        // even when the result is 0.
        return file->gcount() == static_cast<std::streamsize>(kColorFileSize) ? 1 : 0;
    }
    const std::filesystem::path path = ColorFilePath();
    // A file that could not be written was told so; its missing read is the same failure.
    if (!CQELGestioneUtility::FileExists(path.string()) && !WriteDefaultColorsNew())
        return 0;
    // Reports the cause together with the path and yields 0, so that a failing step can return its
    // result directly.
    const auto failed = [&path](int error) {
        pelmora::ReportFileException("Error occurred while loading default colors file.",
                                     {pelmora::FileExceptionCauseOfError(error), path.string()}, "LoadDefaultColorsNew");
        return 0;
    };
    std::ifstream in(path, std::ios::binary);
    // The cause is taken from errno right after the attempt to open, before another call can
    // change it.
    if (!in)
        return failed(errno);
    // A shorter file replaces only the leading bytes it holds.
    in.read(bytes, static_cast<std::streamsize>(kColorFileSize));
    // Only a real read error counts here. Reaching the end of a short file does not set bad(); it
    // is answered by the count below, with 0 and without a report.
    if (in.bad())
        return failed(EIO);
    return in.gcount() == static_cast<std::streamsize>(kColorFileSize) ? 1 : 0;
}

int CPelmoraSettings::WriteDefaultColorsNew(std::ostream* file)
{
    const char* bytes = reinterpret_cast<const char*>(&m_colors);
    if (file != nullptr) {
        file->write(bytes, static_cast<std::streamsize>(kColorFileSize));
        // A 1 means that the stream took the bytes. They may still be in its buffer, and flushing
        // or closing is left to its owner.
        return file->good() ? 1 : 0;
    }
    const std::filesystem::path path = ColorFilePath();
    // A longer file keeps its bytes beyond the block; the whole file is put in
    // place at once, so a failed write leaves the previous colours intact.
    int error = 0;
    // A failure that brings no error code is reported as EIO, so the message still names a cause.
    if (!pelmora::WriteFileStartAtomically(path, std::string_view(bytes, kColorFileSize), &error)) {
        // Told like every settings file: once, or with the save the user asked for.
        pelmora::NoteSettingsNotSaved(
            path, error,
            pelmora::FileExceptionReportText("Error occurred while saving default colors file.",
                                             {pelmora::FileExceptionCauseOfError(error != 0 ? error : EIO),
                                              path.string()},
                                             "WriteDefaultColorsNew"));
        // The block in memory keeps its colours, so a later call can try the save again.
        return 0;
    }
    return 1;
}

// ------------------------------------------------------------------ autoscale

void CPelmoraSettings::GetAutoscale(int index, float* minimum, float* maximum) const
{
    // Index 5 reads entry 1. Either pointer may be null when the caller wants just one of the
    // bounds.
    const tagAUTOSCALE& entry = m_autoscale[CQELGestioneUtility::WrapIndex(index, 4)];
    if (minimum != nullptr)
        *minimum = entry.minimum;
    if (maximum != nullptr)
        *maximum = entry.maximum;
}

// A null pointer leaves its bound as it was, so one end of a range can change alone. The bounds
// are stored without being compared, and in memory only.
void CPelmoraSettings::SetAutoscale(int index, const float* minimum, const float* maximum)
{
    tagAUTOSCALE& entry = m_autoscale[CQELGestioneUtility::WrapIndex(index, 4)];
    if (minimum != nullptr)
        entry.minimum = *minimum;
    if (maximum != nullptr)
        entry.maximum = *maximum;
}

// Each entry has a section of its own, "chan 0" to "chan 3". A missing key supplies the default as
// text and a text without a number gives the same default directly, so the range held before is
// replaced in either case. The result is 1 whichever of these happened.
int CPelmoraSettings::ReadAutoscaleIni()
{
    const profile::ProfileFile file = LoadedProfile(AutoscaleIniPath());
    for (int i = 0; i < 4; ++i) {
        const std::string section = pelmora::FormatC("chan %d", i);
        float value = 0.0f;
        m_autoscale[i].minimum =
            ScanFloat(ReadValue(file, section.c_str(), "min", "0.0", 128), value) ? value : 0.0f;
        m_autoscale[i].maximum =
            ScanFloat(ReadValue(file, section.c_str(), "max", "100.0", 128), value) ? value : 100.0f;
    }
    return 1;
}

int CPelmoraSettings::WriteAutoscaleIni() const
{
    // Loaded first, so that the eight values are changed on top of what the file already holds.
    profile::ProfileFile file = LoadedProfile(AutoscaleIniPath());
    for (int i = 0; i < 4; ++i) {
        const std::string section = pelmora::FormatC("chan %d", i);
        // "%f" writes six decimals, so finer differences are lost: 0.0000004 is stored as
        // 0.000000.
        file.WriteString(section, "min", pelmora::FormatC("%f", static_cast<double>(m_autoscale[i].minimum)));
        file.WriteString(section, "max", pelmora::FormatC("%f", static_cast<double>(m_autoscale[i].maximum)));
    }
    return file.Save() ? 1 : 0;
}

// ------------------------------------------------------------------ general settings

namespace {

// One line of the table in ReadGeneralSettings: the key, the text used when it is missing, the
// member to fill and its inclusive limits.
struct GeneralKey {
    const char* key;
    const char* fallback;
    // A pointer to member lets one loop fill the different settings. The members are private,
    // which is why the table stands inside a method of the class.
    int CPelmoraSettings::*member;
    int low;
    int high;
};

}  // namespace

// Sends each key through the same steps: read the text, scan it into the member, clamp. A "Time
// Window" of 500 becomes 2000 and one of 30000 becomes 20000. Without a "Cursor Type" key the
// member becomes 0, not the 1 a new object starts with.
int CPelmoraSettings::ReadGeneralSettings()
{
    const GeneralKey keys[] = {
        {"Line Width", "3", &CPelmoraSettings::m_lineWidth, 1, 10},
        {"Cursor Type", "0", &CPelmoraSettings::m_cursorType, 0, 3},
        {"Segment Bolding", "1", &CPelmoraSettings::m_segmentBolding, 0, 1},
        {"Shift RPM", "1", &CPelmoraSettings::m_showShiftRpm, 0, 1},
        {"RPM SHAFT", "1", &CPelmoraSettings::m_showRpmShaft, 0, 1},
        {"Car reaction", "1", &CPelmoraSettings::m_showCarReaction, 0, 1},
        {"Time Window", "10000", &CPelmoraSettings::m_timeWindow, 2000, 20000},
    };
    const profile::ProfileFile file = LoadedProfile(MainIniPath());
    for (const GeneralKey& k : keys) {
        int& member = this->*k.member;
        // A text without a number keeps what the member held.
        ScanInt(ReadValue(file, "General", k.key, k.fallback, 40), member);
        // Runs even when no number was scanned, so a value that a setter left out of range is
        // brought back too.
        member = std::clamp(member, k.low, k.high);
    }
    return 1;
}

// The key names must match the table in ReadGeneralSettings; one spelled differently here would be
// written but not read back. The members are written as they stand, and the limits apply at the
// next read.
int CPelmoraSettings::WriteGeneralSettings() const
{
    profile::ProfileFile file = LoadedProfile(MainIniPath());
    file.WriteInt("General", "Line Width", m_lineWidth);
    file.WriteInt("General", "Cursor Type", m_cursorType);
    file.WriteInt("General", "Segment Bolding", m_segmentBolding);
    file.WriteInt("General", "Shift RPM", m_showShiftRpm);
    file.WriteInt("General", "RPM SHAFT", m_showRpmShaft);
    file.WriteInt("General", "Car reaction", m_showCarReaction);
    file.WriteInt("General", "Time Window", m_timeWindow);
    return file.Save() ? 1 : 0;
}

// ------------------------------------------------------------------ values read on every call

int CPelmoraSettings::GetDefaultTrackFolder(std::string& folder) const
{
    // Read whole, whatever its length and letters.
    const std::string stored = LoadedProfile(MainIniPath()).GetText("General", "Default Track Folder", "");
    // A stored folder that does not exist counts as none, but the INI file keeps its text, so it
    // is found again once the folder is back.
    if (!stored.empty() && CQELGestioneUtility::FolderExists(stored)) {
        folder = stored;
        return 1;
    }
    folder.clear();
    return 0;
}

// Stores the folder without testing that it exists; that test belongs to GetDefaultTrackFolder.
// WriteText is the counterpart of the GetText used there.
int CPelmoraSettings::SetDefaultTrackFolder(const std::string& folder)
{
    return profile::WriteText(MainIniPath(), "General", "Default Track Folder", folder) ? 1 : 0;
}

// The result says whether a number was read, not whether it was in range: a stored "7" gives 2 and
// the result 1.
int CPelmoraSettings::ReadGraphType(int& graphType) const
{
    const bool read = ScanInt(ReadValue(LoadedProfile(MainIniPath()), "Document", "GraphType", "1", 128), graphType);
    graphType = std::clamp(graphType, 0, 2);
    return read ? 1 : 0;
}

int CPelmoraSettings::WriteGraphType(int graphType)
{
    return WriteOne("Document", "GraphType", pelmora::FormatC("%d", graphType));
}

int CPelmoraSettings::ReadRunLength()
{
    int value = 0;
    const bool read = ScanInt(ReadValue(LoadedProfile(MainIniPath()), "Run", "Length", "0", 128), value);
    // Once this has run, GetRunLength succeeds until SetRunLength stores a code outside 0..3. A
    // stored 9 becomes 3.
    m_runLength = read ? std::clamp(value, 0, 3) : 0;
    return read ? 1 : 0;
}

int CPelmoraSettings::SetRunLength(int code)
{
    // The member changes before the write and keeps the new code even when the write fails and 0
    // is returned.
    m_runLength = code;
    return WriteOne("Run", "Length", pelmora::FormatC("%d", code));
}

int CPelmoraSettings::GetRunLength(int& code, int* feet) const
{
    // Listed in the order of the run length codes, which do not follow the distance: code 2 is 330
    // ft.
    static constexpr int kFeet[4] = {660, 1320, 330, 500};
    if (m_runLength < 0 || m_runLength > 3) {
        code = 0;
        return 0;
    }
    code = m_runLength;
    if (feet != nullptr)
        *feet = kFeet[m_runLength];
    return 1;
}

int CPelmoraSettings::ReadVehicleType()
{
    int value = 0;
    const bool read = ScanInt(ReadValue(LoadedProfile(MainIniPath()), "Vehicle", "Type", "0", 128), value);
    // The code that SetVehicleType wrote to the file reaches the member here.
    m_vehicleType = read ? std::clamp(value, 0, 2) : 0;
    return read ? 1 : 0;
}

int CPelmoraSettings::SetVehicleType(int type)
{
    return WriteOne("Vehicle", "Type", pelmora::FormatC("%d", type));
}

int CPelmoraSettings::GetVehicleType(int& type) const
{
    if (m_vehicleType < 0 || m_vehicleType > 2) {
        type = 0;
        return 0;
    }
    type = m_vehicleType;
    return 1;
}

// ------------------------------------------------------------------ texts

namespace {

// These two stand in for a text that was not entered yet; ReadText hands them out like a stored
// text, with the result 1.
constexpr const char* kTeamInfoDefault = "To insert information here use menu File->preferences.";
constexpr const char* kTeamNameDefault = "To insert your name here use menu File->preferences.";

}  // namespace

// No championship entered is a valid answer, so the result of ReadText is dropped and 1 returned
// with an empty text. GetTrack does the same.
int CPelmoraSettings::GetChampionship(std::string& text) const
{
    ReadText("Champ_Track", "Championship", "", text);
    return 1;
}
int CPelmoraSettings::SetChampionship(const std::string& text) { return WriteOne("Champ_Track", "Championship", text); }
int CPelmoraSettings::GetTrack(std::string& text) const
{
    ReadText("Champ_Track", "Track", "", text);
    return 1;
}
int CPelmoraSettings::SetTrack(const std::string& text) { return WriteOne("Champ_Track", "Track", text); }
int CPelmoraSettings::GetTeamLogo(std::string& text) const
{
    // Read with GetText and not through ReadText, because SetTeamLogo stores the path with
    // WriteText and the two must treat its letters alike.
    text = LoadedProfile(MainIniPath()).GetText("TeamLogo", "File", "");
    return text.empty() ? 0 : 1;
}
int CPelmoraSettings::SetTeamLogo(const std::string& text)
{
    return profile::WriteText(MainIniPath(), "TeamLogo", "File", text) ? 1 : 0;
}
int CPelmoraSettings::GetTeamInfo(std::string& text) const
{
    return ReadText("TeamInfo", "Info", kTeamInfoDefault, text);
}
int CPelmoraSettings::SetTeamInfo(const std::string& text) { return WriteOne("TeamInfo", "Info", text); }
int CPelmoraSettings::GetTeamName(std::string& text) const
{
    return ReadText("TeamName", "Name", kTeamNameDefault, text);
}
int CPelmoraSettings::SetTeamName(const std::string& text) { return WriteOne("TeamName", "Name", text); }

int CPelmoraSettings::GetDefaultLogoFile(std::string& path) const
{
    // One logo name per run length group; today all three are the same picture.
    path = CQELGestioneUtility::GetProgramFilePath(kDefaultLogoName);
    return path.empty() ? 0 : 1;
}
