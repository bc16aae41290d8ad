// The family's settings files: language, units, the analysis program's
// window and list settings, the use count, the general settings and the
// version file; and the creation of every missing file.
#include <system_error>

#include "download/logger/profile_scan.h"
#include "download/logger/qelgestioneini_family.h"
#include "platform/notifier.h"
#include "platform/number_text.h"
#include "platform/program_folder.h"

namespace qeldownload {

namespace {

using namespace profile_scan;
using pelmora::FormatC;

// Upper bound that SetNTimesAnalysis puts on the use count before storing it.
constexpr std::int32_t kMaxUses = 32000;

// Takes a long long so that a std::uint32_t default keeps its value: 4294967295 becomes that text
// and not -1.
std::string IntText(long long value) { return FormatC("%lld", value); }

// Turns the outcome of a single profile write into the 1 or 0 that the setters return. Callers
// with several keys combine these results themselves, or fill a ProfileFile and save it once.
int WriteOne(const std::filesystem::path& file, std::string_view section, std::string_view key, std::string_view value)
{
    return pelmora::profile::WriteString(file, section, key, value) ? 1 : 0;
}

// A text getter: a missing key gives the default; an empty stored value
// gives the default and 0.
int GetText(const std::filesystem::path& file, const char* section, const char* key, std::size_t chars,
            std::string& text, const std::string& defaultText)
{
    // The default goes in as the fallback, so a missing key takes the same path as a stored text
    // and gives 1. With an empty default, a missing key ends in the empty branch and gives 0.
    const std::string value = Read(Loaded(file), section, key, defaultText, chars);
    if (value.empty()) {
        text = defaultText;
        return 0;
    }
    text = value;
    return 1;
}

// A number getter: an empty stored value gives the default and 0; a text
// without a number leaves the value as the caller set it and gives 1.
int GetNumber(const std::filesystem::path& file, const char* section, const char* key, std::int32_t& value,
              std::int32_t defaultValue)
{
    // The default is passed as text, so a missing key is scanned like a stored number and gives 1.
    const std::string text = Read(Loaded(file), section, key, IntText(defaultValue));
    if (text.empty()) {
        value = defaultValue;
        return 0;
    }
    // The scan's outcome is not passed on. The caller should set value to something usable
    // beforehand, since a stored text such as "abc" leaves it as it was and the result is still 1.
    ScanInt(text, value);
    return 1;
}

std::int32_t Clamp(std::int32_t value, std::int32_t low, std::int32_t high) { return std::clamp(value, low, high); }

// "%d %d %d %d %d": the scan stops at the first field that is no number, and
// the fields from there on keep their values.
bool ScanFrame(const std::string& text, tagFRAME_RECORD& frame)
{
    // The array starts from the frame's present values, so copying all five back is harmless after
    // an early stop. With "1 20 x" the frame gets shown 1 and x 20, while y, width and height
    // stay.
    std::int32_t v[5] = {frame.shown, frame.x, frame.y, frame.width, frame.height};
    std::string_view rest = text;
    for (std::int32_t& value : v)
        if (!TakeInt(rest, value)) break;
    frame.shown = v[0];
    frame.x = v[1];
    frame.y = v[2];
    frame.width = v[3];
    frame.height = v[4];
    return true;
}

// Writes the fields in the order in which ScanFrame takes them; a change to one needs the same
// change in the other, or saved frames come back with their numbers mixed up.
std::string FrameText(const tagFRAME_RECORD& f)
{
    return FormatC("%d %d %d %d %d", f.shown, f.x, f.y, f.width, f.height);
}

// The error_code overload keeps a file system error from throwing. A path that cannot be examined
// counts as missing, so CreateIniFiles would go on to write its defaults.
bool Exists(const std::filesystem::path& path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

}  // namespace

// Joins the name to the user's configuration folder without creating that folder; CreateIniFiles
// does this before it writes its first file.
std::filesystem::path CQELGestioneINIFamily::SettingsPath(const char* name) { return pelmora::UserConfigFolder() / name; }

// --- general settings ("QEL_MOLVANE.INI") ---------------------------------------

#define PELMORA_TEXT_GETTER(NAME, SECTION, KEY, CHARS)                                            \
    int CQELGestioneINIFamily::NAME(std::string& text, const std::string& defaultText)             \
    {                                                                                             \
        return GetText(SettingsPath(kFamilyFile), SECTION, KEY, CHARS, text, defaultText);         \
    }
// Expands to a member that forwards to GetNumber, so each number getter shares its rules for empty
// and unreadable texts. No range is checked here.
#define PELMORA_NUMBER_GETTER(NAME, SECTION, KEY)                                                 \
    int CQELGestioneINIFamily::NAME(std::int32_t& value, std::int32_t defaultValue)                \
    {                                                                                             \
        return GetNumber(SettingsPath(kFamilyFile), SECTION, KEY, value, defaultValue);            \
    }
// Stores the text as given. An empty text is written too, and the matching text getter then
// answers with its default and 0.
#define PELMORA_TEXT_SETTER(NAME, SECTION, KEY)                                                   \
    int CQELGestioneINIFamily::NAME(const std::string& text)                                       \
    {                                                                                             \
        return WriteOne(SettingsPath(kFamilyFile), SECTION, KEY, text);                            \
    }
// Stores the number in decimal without a range check, so limits are up to the caller.
#define PELMORA_NUMBER_SETTER(NAME, SECTION, KEY)                                                 \
    int CQELGestioneINIFamily::NAME(std::int32_t value)                                            \
    {                                                                                             \
        return WriteOne(SettingsPath(kFamilyFile), SECTION, KEY, IntText(value));                      \
    }

// Section and key must agree between a getter, its setter and WriteDefaultFamilySettings, or a
// value stored under one spelling is read back as the default. The registration text is read with
// a limit of 7, the other texts with kWholeValue.
PELMORA_TEXT_GETTER(GetUsbDriverRegistration, "USB DRIVER", "REGISTRATION", 7)
PELMORA_TEXT_GETTER(GetCar, "Settings", "Car", kWholeValue)
PELMORA_TEXT_GETTER(GetTrack, "Settings", "Track", kWholeValue)
PELMORA_TEXT_GETTER(GetDriver, "Settings", "Driver", kWholeValue)
PELMORA_TEXT_GETTER(GetConfigDrack, "Settings", "ConfigDrack", kWholeValue)
PELMORA_TEXT_GETTER(GetConfigDrackZy3, "Settings", "ConfigDrackZy3", kWholeValue)
PELMORA_TEXT_GETTER(GetDefCircuito, "Settings", "Def.Circuito", kWholeValue)
PELMORA_NUMBER_GETTER(GetSW, "General", "SW")
PELMORA_NUMBER_GETTER(GetTipomezzo, "General", "Tipomezzo")
PELMORA_NUMBER_GETTER(GetTipoDataLogger, "General", "TipoDataLogger")
PELMORA_NUMBER_GETTER(GetTBuioBeacon, "General", "TBuioBeacon")
PELMORA_TEXT_SETTER(SetUsbDriverRegistration, "USB DRIVER", "REGISTRATION")
PELMORA_TEXT_SETTER(SetCar, "Settings", "Car")
PELMORA_TEXT_SETTER(SetTrack, "Settings", "Track")
PELMORA_TEXT_SETTER(SetDriver, "Settings", "Driver")
PELMORA_TEXT_SETTER(SetNote, "Settings", "Note")
PELMORA_TEXT_SETTER(SetComment, "Settings", "Comment")
PELMORA_TEXT_SETTER(SetPreviewPages, "Settings", "PreviewPages")
PELMORA_TEXT_SETTER(SetConfigDrack, "Settings", "ConfigDrack")
PELMORA_TEXT_SETTER(SetConfigDrackZy3, "Settings", "ConfigDrackZy3")
PELMORA_TEXT_SETTER(SetDefCircuito, "Settings", "Def.Circuito")
PELMORA_NUMBER_SETTER(SetUsbDriverVersion, "USB DRIVER", "VERSION")
PELMORA_NUMBER_SETTER(SetSW, "General", "SW")
PELMORA_NUMBER_SETTER(SetTipomezzo, "General", "Tipomezzo")
PELMORA_NUMBER_SETTER(SetTipoDataLogger, "General", "TipoDataLogger")
PELMORA_NUMBER_SETTER(SetFamilyLanguage, "General", "Language")
PELMORA_NUMBER_SETTER(SetTBuioBeacon, "General", "TBuioBeacon")

#undef PELMORA_TEXT_GETTER
#undef PELMORA_NUMBER_GETTER
#undef PELMORA_TEXT_SETTER
#undef PELMORA_NUMBER_SETTER

int CQELGestioneINIFamily::GetUsbDriverVersion(std::int32_t& value, std::int32_t defaultValue)
{
    // The value is read into a buffer of 8 characters.
    const std::string text = Read(Loaded(SettingsPath(kFamilyFile)), "USB DRIVER", "VERSION", IntText(defaultValue), 7);
    if (text.empty()) {
        value = defaultValue;
        return 0;
    }
    ScanInt(text, value);
    return 1;
}

// Follows the rules of GetNumber but scans an unsigned number, so versions above 2147483647 fit. A
// text without a number leaves value as the caller set it and gives 1.
int CQELGestioneINIFamily::GetDbConfVersion(std::uint32_t& value, std::uint32_t defaultValue)
{
    const std::string text = Read(Loaded(SettingsPath(kFamilyFile)), "DB_CONF", "Version", IntText(defaultValue));
    if (text.empty()) {
        value = defaultValue;
        return 0;
    }
    ScanUnsigned(text, value);
    return 1;
}

int CQELGestioneINIFamily::SetDbConfVersion(std::uint32_t version)
{
    return WriteOne(SettingsPath(kDbVersionFile), "DB_CONF", "Version", FormatC("%u", version));
}

// The stored version starts at 0 and has 0 as its default, so a missing, empty or unreadable entry
// counts as version 0. It therefore differs from every version except 0.
int CQELGestioneINIFamily::IsDbConfVersionDifferent(std::uint32_t version)
{
    std::uint32_t stored = 0;
    GetDbConfVersion(stored, 0);
    return stored != version ? 1 : 0;
}

int CQELGestioneINIFamily::GetBackground(std::string& folder, std::string& picture, const std::string& defaultFolder,
                                         const std::string& defaultPicture)
{
    const ProfileFile p = Loaded(SettingsPath(kFamilyFile));
    // A stored path is the file's text; a default is the caller's.
    const auto path = [&p](const char* key, const std::string& fallback) {
        // HasKey separates a missing key from an empty one: the first takes the fallback, the
        // second comes back empty and is handled by the checks below.
        return p.HasKey("Sfondo", key) ? p.GetText("Sfondo", key, "") : fallback;
    };
    int result = 1;
    // The folder has to be settled before the picture, because the picture's last resort is built
    // from it.
    folder = path("dir", defaultFolder);
    if (folder.empty()) {
        folder = defaultFolder;
        result = 0;
    }
    picture = path("fileSfondo", defaultPicture);
    if (picture.empty()) {
        // Reached for an empty stored picture, or for a missing one with an empty default. The
        // name is appended without a separator, so the folder must end in one: "/cfg/" gives
        // "/cfg/jxzoom2.jpg".
        picture = folder + "jxzoom2.jpg";
        result = 0;
    }
    return result;
}

int CQELGestioneINIFamily::SetBackground(const std::string& folder, const std::string& picture)
{
    const std::filesystem::path file = SettingsPath(kFamilyFile);
    const int first = pelmora::profile::WriteText(file, "Sfondo", "dir", folder) ? 1 : 0;
    const int second = pelmora::profile::WriteText(file, "Sfondo", "fileSfondo", picture) ? 1 : 0;
    // Both writes are tried even if the first fails, so a 0 can mean that one of the two entries
    // has already changed.
    return first == 1 && second == 1 ? 1 : 0;
}

// Fills all three units and gives 1 when none of them had to be replaced. A single empty or
// out-of-range entry makes the result 0, though the other units still hold their stored values.
int CQELGestioneINIFamily::GetUMisura(std::int32_t& temperature, std::int32_t& distance, std::int32_t& pressure,
                                      int defaultTemperature, int defaultDistance, int defaultPressure)
{
    const ProfileFile p = Loaded(SettingsPath(kFamilyFile));
    int result = 1;
    const auto read = [&](const char* key, std::int32_t& out, int fallback) {
        // Forces the caller's default into the permitted 0 or 1; a default of 5 becomes 0.
        fallback = fallback == 1 ? 1 : 0;
        const std::string text = Read(p, "General", key, IntText(fallback));
        if (text.empty()) {
            out = fallback;
            result = 0;
            return;
        }
        // A text without a number leaves the caller's value in place. The range check below still
        // applies to it, so a caller's 0 or 1 is kept and anything else gives way to the fallback.
        ScanInt(text, out);
        // An out-of-range unit takes the fallback and is not moved to the nearest limit: a stored
        // 2 with a default of 0 gives 0. ReadUnits treats its own entries differently.
        if (out != 0 && out != 1) {
            out = fallback;
            result = 0;
        }
    };
    read("UMisura Temperatura", temperature, defaultTemperature);
    read("UMisura Distanza", distance, defaultDistance);
    read("UMisura Pressione", pressure, defaultPressure);
    return result;
}

// Writes the units one after another and stops at the first failure, so the earlier ones stay
// written. Values are not checked here; GetUMisura replaces anything but 0 and 1 when it reads
// them back.
int CQELGestioneINIFamily::SetUMisura(std::int32_t temperature, std::int32_t distance, std::int32_t pressure)
{
    const std::filesystem::path file = SettingsPath(kFamilyFile);
    if (WriteOne(file, "General", "UMisura Temperatura", IntText(temperature)) != 1) return 0;
    if (WriteOne(file, "General", "UMisura Distanza", IntText(distance)) != 1) return 0;
    return WriteOne(file, "General", "UMisura Pressione", IntText(pressure));
}

// --- language, use count, version -----------------------------------------------

int CQELGestioneINIFamily::GetLanguage(std::int32_t& language)
{
    const std::string text = Read(Loaded(SettingsPath(kLanguageFile)), "General", "Language", "-1");
    if (!ScanInt(text, language)) {
        language = -1;
        return 0;
    }
    return 1;
}

int CQELGestioneINIFamily::SetLanguage(std::int32_t language)
{
    return WriteOne(SettingsPath(kLanguageFile), "General", "Language", IntText(language));
}

// A missing entry counts as 0 uses with result 1; a negative or unreadable one also counts as 0
// but gives 0. GetToolbarValue relies on the count being set in either case.
int CQELGestioneINIFamily::GetNTimesAnalysis(std::int32_t& count)
{
    const std::string text = Read(Loaded(SettingsPath(kNTimesFile)), "General", "N_TimesAnalysis", "0");
    std::int32_t value = 0;
    if (!ScanInt(text, value) || value < 0) {
        count = 0;
        return 0;
    }
    count = value;
    return 1;
}

int CQELGestioneINIFamily::SetNTimesAnalysis(std::int32_t count)
{
    // Larger counts stay at the limit: 40000 is stored as 32000. There is no lower limit here, but
    // GetNTimesAnalysis turns a negative count into 0.
    return WriteOne(SettingsPath(kNTimesFile), "General", "N_TimesAnalysis", IntText(std::min(count, kMaxUses)));
}

// Looks in the folder passed in, not in the settings folder. The version is 5 on every path that
// gives 0, so the caller always gets a usable number. A missing entry also gives 5, but with
// result 1.
int CQELGestioneINIFamily::GetFamilyVersion(const std::filesystem::path& folder, int kind, std::int32_t& version)
{
    version = 5;
    if (kind != 0 && kind != 1) return 0;
    const std::string text =
        Read(Loaded(folder / "VERSION.AIV"), "Version", kind == 0 ? "MV2 Analysis" : "MV2 Conf", "05");
    std::int32_t value = 0;
    // Versions up to 4 are not accepted: a stored "04" leaves version at 5 and gives 0, while "06"
    // gives 6 and 1.
    if (!ScanInt(text, value) || value <= 4) return 0;
    version = value;
    return 1;
}

// --- the analysis program's settings ("QEL_MVANALYSIS.INI") ----------------------

int CQELGestioneINIFamily::GetDefaultTrackFolder(std::string& folder)
{
    const std::string text = Loaded(SettingsPath(kAnalysisFile)).GetText("General", "Default Track Folder", "");
    std::error_code ec;
    // The folder must still exist as a directory. If it was removed, or cannot be examined, the
    // caller gets an empty text and 0, while the stored entry stays as it is.
    if (!text.empty() && std::filesystem::is_directory(text, ec)) {
        folder = text;
        return 1;
    }
    folder.clear();
    return 0;
}

int CQELGestioneINIFamily::SetDefaultTrackFolder(const std::string& folder)
{
    return pelmora::profile::WriteText(SettingsPath(kAnalysisFile), "General", "Default Track Folder", folder) ? 1 : 0;
}

void CQELGestioneINIFamily::ReadVehicleType()
{
    ScanInt(Read(Loaded(SettingsPath(kAnalysisFile)), "General", "Vehicle Type", "1"), vehicleType_);
    // Brings the value into 0 to 1 whatever its origin: a stored 7 becomes 1 and -3 becomes 0. If
    // the text held no number, the member's earlier value is clamped instead.
    vehicleType_ = Clamp(vehicleType_, 0, 1);
}

int CQELGestioneINIFamily::WriteVehicleType()
{
    return WriteOne(SettingsPath(kAnalysisFile), "General", "Vehicle Type", IntText(vehicleType_));
}

// Takes both settings from one loaded copy of the file. Each is clamped after the scan, so a
// stored line width of 25 becomes 10 and a cursor type of 9 becomes 3.
void CQELGestioneINIFamily::ReadLineWidthCursor()
{
    const ProfileFile p = Loaded(SettingsPath(kAnalysisFile));
    ScanInt(Read(p, "General", "Line Width", "3"), lineWidth_);
    lineWidth_ = Clamp(lineWidth_, 1, 10);
    ScanInt(Read(p, "General", "Cursor Type", "0"), cursorType_);
    cursorType_ = Clamp(cursorType_, 0, 3);
}

int CQELGestioneINIFamily::WriteLineWidthCursor()
{
    const std::filesystem::path file = SettingsPath(kAnalysisFile);
    const int a = WriteOne(file, "General", "Line Width", IntText(lineWidth_));
    const int b = WriteOne(file, "General", "Cursor Type", IntText(cursorType_));
    // Both entries are tried before the results are combined; a failed line width does not keep
    // the cursor type from being written.
    return a == 1 && b == 1 ? 1 : 0;
}

// Sets all three unit members to 0 or 1 and reports nothing. Missing, negative and unreadable
// entries become 0.
void CQELGestioneINIFamily::ReadUnits()
{
    const ProfileFile p = Loaded(SettingsPath(kUnitsFile));
    const auto unit = [&](const char* key) -> std::uint8_t {
        std::int32_t value = 0;
        if (!ScanInt(Read(p, "General", key, "0"), value) || value < 0) return 0;
        // The limit is applied before the value is narrowed to 8 bits; a plain cast would turn 256
        // into 0, whereas here it becomes 1.
        return value > 1 ? 1 : static_cast<std::uint8_t>(value);
    };
    temperatureUnit_ = unit("Temperature Unit");
    distanceUnit_ = unit("Distance Unit");
    pressureUnit_ = unit("Pressure Unit");
}

// Changes the three entries in one loaded copy and saves once, so a single result covers them all.
int CQELGestioneINIFamily::WriteUnits()
{
    ProfileFile p = Loaded(SettingsPath(kUnitsFile));
    p.WriteString("General", "Temperature Unit", IntText(temperatureUnit_));
    p.WriteString("General", "Distance Unit", IntText(distanceUnit_));
    p.WriteString("General", "Pressure Unit", IntText(pressureUnit_));
    return p.Save() ? 1 : 0;
}

void CQELGestioneINIFamily::ReadMasterFrame()
{
    const ProfileFile p = Loaded(SettingsPath(kAnalysisFile));
    ScanFrame(Read(p, "Frames", "Master Frame", "1 20 20 300 300"), masterFrame_);
    ScanInt(Read(p, "Frames", "Maximized", "0"), maximized_);
    // Comes after the scan on purpose: a stored frame that begins with 0 must not leave the main
    // window hidden.
    masterFrame_.shown = 1;
}

int CQELGestioneINIFamily::WriteMasterFrame()
{
    ProfileFile p = Loaded(SettingsPath(kAnalysisFile));
    p.WriteString("Frames", "Master Frame", FrameText(masterFrame_));
    p.WriteString("Frames", "Maximized", IntText(maximized_));
    return p.Save() ? 1 : 0;
}

// Reads one frame, or all of them when the index lies outside 0 to kFrameCount - 1. Callers can
// thus pass -1 for the whole set.
void CQELGestioneINIFamily::ReadFrames(int frame)
{
    const std::filesystem::path file = SettingsPath(kAnalysisFile);
    // Without the file the frames cascade as the defaults place them.
    const std::int32_t step = Exists(file) ? 0 : 10;
    const ProfileFile p = Loaded(file);
    const bool all = frame < 0 || frame >= kFrameCount;
    for (int i = all ? 0 : frame; i < (all ? kFrameCount : frame + 1); ++i) {
        tagFRAME_RECORD& f = frames_[static_cast<std::size_t>(i)];
        // The default text has all five fields, so a missing entry replaces the whole record.
        // Without a file, x and y restart at 40 on every call, and the offsets added below do not
        // pile up.
        ScanFrame(Read(p, "Frames", FormatC("Frame %d", i), "0 40 40 300 300"), f);
        // Without a file, frame 3 lands at 40 + 3 * 10 = 70 in both directions, the position
        // WriteDefaultAnalysisSettings would store. With a file the step is 0 and stored positions
        // are used unchanged.
        f.x += i * step;
        f.y += i * step;
    }
}

// Selects frames as ReadFrames does, an index out of range meaning all of them, and writes them
// with a single save.
int CQELGestioneINIFamily::WriteFrames(int frame)
{
    ProfileFile p = Loaded(SettingsPath(kAnalysisFile));
    const bool all = frame < 0 || frame >= kFrameCount;
    for (int i = all ? 0 : frame; i < (all ? kFrameCount : frame + 1); ++i)
        p.WriteString("Frames", FormatC("Frame %d", i), FrameText(frames_[static_cast<std::size_t>(i)]));
    return p.Save() ? 1 : 0;
}

// Fills values[0] to values[count - 1], for which the caller must provide the room, and gives 1 in
// every case.
int CQELGestioneINIFamily::ReadColumns(std::int32_t* values, int count, const std::string& section)
{
    const ProfileFile p = Loaded(SettingsPath(kAnalysisFile));
    for (int i = 0; i < count; ++i) {
        std::int32_t v = -1;
        // The default -1 lies outside the range, so missing, unreadable and out-of-range entries
        // all become 150. Both limits are accepted: 0 and 1500 are kept, 1501 becomes 150.
        if (!ScanInt(Read(p, section, FormatC("Col %d", i), "-1", 19), v) || v < 0 || v > 1500) v = 150;
        values[i] = v;
    }
    return 1;
}

// Gives the number of columns written rather than 1 or 0. Complete success means a result equal to
// count; each column is a write of its own, so some may succeed and others fail.
int CQELGestioneINIFamily::WriteColumns(const std::int32_t* values, int count, const std::string& section)
{
    const std::filesystem::path file = SettingsPath(kAnalysisFile);
    int written = 0;
    for (int i = 0; i < count; ++i) written += WriteOne(file, section, FormatC("Col %d", i), IntText(values[i]));
    return written;
}

// Keeps the position within 1 to 99 and gives 0 when it had to step in: a stored 0 becomes 1, 120
// becomes 99 and an unreadable text 40. A missing entry gives 40 with result 1.
int CQELGestioneINIFamily::GetSeparatorPos(std::int32_t& position)
{
    std::int32_t value = 0;
    if (!ScanInt(Read(Loaded(SettingsPath(kAnalysisFile)), "MainSep", "SeparatorPos", "40"), value)) {
        position = 40;
        return 0;
    }
    if (value <= 0) {
        position = 1;
        return 0;
    }
    if (value >= 100) {
        position = 99;
        return 0;
    }
    position = value;
    return 1;
}

int CQELGestioneINIFamily::SetSeparatorPos(std::int32_t position)
{
    return WriteOne(SettingsPath(kAnalysisFile), "MainSep", "SeparatorPos", IntText(position));
}

// Works in two stages: first an invalid value is replaced according to its key, then the sizes are
// raised to their minimum. A result of 0 means that the stored entry was not usable as it stood.
int CQELGestioneINIFamily::GetToolbarValue(std::int32_t& value, const std::string& key, bool yesNo)
{
    int result = 1;
    const bool read = ScanInt(Read(Loaded(SettingsPath(kAnalysisFile)), "DispToolbar", key, "-1", 127), value);
    // The default -1 makes a missing key fail this check. The upper limit of 1 applies only with
    // yesNo, so a position or size may be any number from 0 up.
    if (!read || value < 0 || (value > 1 && yesNo)) {
        if (key == "IsFloating" || key == "IsLeft") value = 0;
        else if (key == "IsRight") value = 1;
        else if (key == "Top" || key == "Left") value = 100;
        result = 0;
    }
    std::int32_t uses = 0;
    GetNTimesAnalysis(uses);
    // Also repairs widths the first stage leaves alone: a missing "DockWid" arrives as -1 and
    // becomes 200 while the use count is 0, and 100 afterwards. A stored 150 passes unchanged.
    if ((key == "DockWid" || key == "FloatWid") && value < 100) {
        value = uses == 0 ? 200 : 100;
        result = 0;
    } else if (key == "FloatHei" && value < 300) {
        value = 300;
        result = 0;
    }
    return result;
}

// Stores the value unchecked; the limits take effect when GetToolbarValue reads it.
int CQELGestioneINIFamily::SetToolbarValue(std::int32_t value, const std::string& key)
{
    return WriteOne(SettingsPath(kAnalysisFile), "DispToolbar", key, IntText(value));
}

// --- creation -------------------------------------------------------------------

int CQELGestioneINIFamily::WriteDefaultLanguage() { return SetLanguage(1); }

// 0 is a value ReadUnits accepts unchanged and also its answer for a missing entry, so creating
// the file does not alter the units in use.
int CQELGestioneINIFamily::WriteDefaultUnits()
{
    ProfileFile p = Loaded(SettingsPath(kUnitsFile));
    for (const char* key : {"Temperature Unit", "Distance Unit", "Pressure Unit"}) p.WriteString("General", key, "0");
    return p.Save() ? 1 : 0;
}

int CQELGestioneINIFamily::WriteDefaultNTimes()
{
    return WriteOne(SettingsPath(kNTimesFile), "General", "N_TimesAnalysis", "0");
}

// Builds all the defaults in memory and saves them together. Several repeat the fallback texts of
// the readers above, so a change to one usually needs the other changed too.
int CQELGestioneINIFamily::WriteDefaultAnalysisSettings()
{
    ProfileFile p = Loaded(SettingsPath(kAnalysisFile));
    const std::pair<const char*, const char*> general[] = {{"Default Track Folder", ""}, {"Default Map", ""},
                                                           {"Vehicle Type", "1"},        {"Font Size", "8"},
                                                           {"Line Width", "3"},          {"Cursor Type", "0"}};
    for (const auto& [key, value] : general) p.WriteString("General", key, value);
    const std::pair<const char*, const char*> toolbar[] = {{"IsFloating", "0"}, {"IsLeft", "0"},    {"IsRight", "1"},
                                                           {"Top", "10"},       {"Left", "100"},    {"DockWid", "200"},
                                                           {"FloatWid", "200"}, {"FloatHei", "300"}};
    for (const auto& [key, value] : toolbar) p.WriteString("DispToolbar", key, value);
    for (int i = 0; i <= 10; ++i) {
        p.WriteString("MainLapsWidth", FormatC("Col %d", i), "150");
        // Every column starts at its own index in the order sections: "Col 4" holds 4.
        p.WriteString("MainLapsOrder", FormatC("Col %d", i), IntText(i));
    }
    for (int i = 0; i <= 13; ++i) {
        p.WriteString("TestDbColWidth", FormatC("Col %d", i), "150");
        p.WriteString("TestDbColOrder", FormatC("Col %d", i), IntText(i));
    }
    p.WriteString("Frames", "Master Frame", "1 20 20 300 300");
    // Differs from ReadMasterFrame's fallback: a newly created file gives 1, while a file that
    // lacks this entry gives 0.
    p.WriteString("Frames", "Maximized", "1");
    for (int i = 0; i < kFrameCount; ++i)
        p.WriteString("Frames", FormatC("Frame %d", i), FormatC("1 %d %d 300 300", 40 + 10 * i, 40 + 10 * i));
    p.WriteString("MainSep", "SeparatorPos", "40");
    for (int i = 0; i <= 12; ++i) {
        p.WriteString("CToolbar", FormatC("Col %d Displ", i), "500");
        p.WriteString("CToolbar", FormatC("Col %d Avail", i), "500");
    }
    // Must follow the loop, which has just given column 3 the common 500.
    p.WriteString("CToolbar", "Col 3 Displ", "1500");
    p.WriteString("CToolbar", "Col 3 Avail", "1500");
    return p.Save() ? 1 : 0;
}

// Leaves out the "USB DRIVER" and "DB_CONF" entries, so their getters answer with the caller's
// default until something is stored. The empty texts for "Car", "Track" and "Driver" likewise make
// those getters give their default and 0.
int CQELGestioneINIFamily::WriteDefaultFamilySettings()
{
    ProfileFile p = Loaded(SettingsPath(kFamilyFile));
    for (const char* key : {"Car", "Track", "Driver", "Note", "Comment"}) p.WriteString("Settings", key, "");
    p.WriteString("Settings", "PreviewPages", "1");
    p.WriteString("Settings", "ConfigDrack", "VELM.CFG");
    p.WriteString("Settings", "ConfigDrackZy3", "Zy3.CFG");
    p.WriteString("Settings", "Def.Circuito", "Formule");
    p.WriteString("General", "SW", "1");
    p.WriteString("General", "Tipomezzo", "1");
    p.WriteString("General", "TipoDataLogger", "3");
    p.WriteString("General", "Language", "0");
    for (const char* key : {"UMisura Temperatura", "UMisura Distanza", "UMisura Pressione"})
        p.WriteString("General", key, "0");
    p.WriteString("General", "TBuioBeacon", "18");
    // The settings folder stands where the family kept its system folder.
    const std::string folder = pelmora::UserConfigFolder().string() + "/";
    p.WriteText("Sfondo", "dir", folder);
    p.WriteText("Sfondo", "fileSfondo", folder + "jxzoom2.jpg");
    p.Save();
    return 1;
}

// Creates what is missing and leaves existing files alone, so it can run at every start. The
// result is a flag and not a count: three missing files still give 1.
int CQELGestioneINIFamily::CreateIniFiles()
{
    int created = 0;
    std::error_code ec;
    // Comes first because the settings files below are written into this folder.
    std::filesystem::create_directories(pelmora::UserConfigFolder(), ec);
    if (!Exists(SettingsPath(kAnalysisFile))) {
        WriteDefaultAnalysisSettings();
        created = 1;
    }
    if (!Exists(SettingsPath(kLanguageFile))) {
        WriteDefaultLanguage();
        created = 1;
    }
    const std::filesystem::path colors = DefaultColorsPath().parent_path();
    // create_directories gives false for a folder that already exists, so is_directory is asked
    // first; otherwise the warning would appear on every later run. After a failure the remaining
    // files are still handled.
    if (!std::filesystem::is_directory(colors, ec) && !std::filesystem::create_directories(colors, ec))
        pelmora::ShowMessage("Cannot create '" + colors.string() + "'.", pelmora::MessageIcon::Warning);
    // New colours are written only when neither the present nor the old file exists. If the old
    // one is there it is migrated, and that alone does not set the created flag.
    if (!Exists(DefaultColorsPath())) {
        if (!Exists(OldColorsPath())) {
            WriteDefaultColorsNew();
            created = 1;
        } else {
            MigrateColorFiles();
        }
    }
    if (!Exists(SettingsPath(kNTimesFile))) {
        WriteDefaultNTimes();
        created = 1;
    }
    if (!Exists(SettingsPath(kUnitsFile))) {
        WriteDefaultUnits();
        created = 1;
    }
    if (!Exists(SettingsPath(kFamilyFile))) {
        WriteDefaultFamilySettings();
        created = 1;
    }
    return created;
}

}  // namespace qeldownload
