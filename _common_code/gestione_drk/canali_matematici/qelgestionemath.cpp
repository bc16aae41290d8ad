// Math-channel definitions: the built-ins, the two ".QMC" definition files in
// the MATHCHANNELS folder, the list operations and the message table.
#include "_common_code/gestione_drk/canali_matematici/qelgestionemath.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>

#include "_common_code/gestione_utilita/qelgestioneutility.h"
#include "platform/number_text.h"
#include "platform/profile.h"
#include "platform/text_codec.h"

// GetMathMessage scans this table until it meets the code or the -1 entry, so the -1 row must stay
// last: it both stops the scan and supplies the text for codes not listed. A new message goes
// above it, and the declared size of 13 in the header has to grow with it.
const tagMATH_MSG_ENTRY MSG_TABLE_MATH[13] = {
    {0, "ID_MSGAPP_252", "Ok, the formule has been correctly interpreted"},
    {100, "ID_MSGAPP_253", "Error: unknown symbol"},
    {101, "ID_MSGAPP_254", "Error: the memory is not enough to interpret the formule"},
    {102, "ID_MSGAPP_255", "Error: an identifier, a constant or a symbol is unknown"},
    {103, "ID_MSGAPP_256", "Error: the open and closed brackets don't match"},
    {104, "ID_MSGAPP_257", "Error: there is a closed bracket without an opened one"},
    {105, "ID_MSGAPP_258", "Error: the number of parameters of the function is not correct"},
    {106, "ID_MSGAPP_259", "Error: a closed bracket is needed"},
    {107, "ID_MSGAPP_260", "Error: expression closing brackets not found"},
    {108, "ID_MSGAPP_261", "Error: the element is not correct"},
    {109, "ID_MSGAPP_262", "Error: a separation comma is needed"},
    {110, "ID_MSGAPP_263", "Error: the formule string is empty"},
    {-1, "ID_MSGAPP_264", "General error: it is not possible to interpretate the formula"},
};

namespace {

// The user's own definitions. InitMathFiles creates this file when it is missing and leaves an
// existing one alone.
constexpr const char* kUserFileName = "QEL_MVMATH_2.QMC";
// The built-in definitions, written afresh on each InitMathFiles call, so edits made to this file
// by hand do not last.
constexpr const char* kDefaultsFileName = "QEL_MVMATH_DEF.QMC";
constexpr const char* kMathFolderName = "MATHCHANNELS";
// Longest name or unit text the reader takes from a file, before the record
// field cuts it further.
constexpr std::size_t kMaxNameText = 39;
// One less than the 256-byte formula field, which leaves room for the terminating zero.
constexpr std::size_t kMaxFormulaText = 255;

// Narrowing a parsed double to a float field: out-of-range values saturate
// to infinity instead of being undefined.
float ToFloatField(double value) {
    // NaN compares false with everything, so neither range test below would catch it; it is passed
    // on as a float NaN.
    if (std::isnan(value)) return static_cast<float>(value);
    // For example 1e39 is finite as a double but above the largest float (about 3.4e38), so it
    // becomes infinity.
    if (value > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    if (value < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// Where long has 64 bits, a value such as 3000000000 is held at 2147483647 instead of wrapping to
// a negative number. Where long has 32 bits, neither test can be true and the value passes
// unchanged.
std::int32_t ToInt32Field(long value) {
    if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// The length counts bytes, and shorter text comes back unchanged.
std::string Cut(std::string text, std::size_t length) {
    if (text.size() > length) text.resize(length);
    return text;
}

// Builds one built-in definition. The record's constructor has already zeroed every byte, so
// secondText and secondValue stay empty without being set here.
tagMATH_CHANNEL MakeChannel(const char* name, const char* unit, std::int16_t category, float zero,
                            float span, const char* formula) {
    tagMATH_CHANNEL c;
    pelmora::CopyToField(c.name, name);
    pelmora::CopyToField(c.unit, unit);
    c.category = category;
    c.zero = zero;
    c.span = span;
    pelmora::CopyToField(c.formula, formula);
    // Built-ins get 2 here, while a file section without a "Frequency" key is read as 1.
    c.frequency = 2;
    c.filter = 0;
    // With insert at 0, FindFirstInserted and FindNextInserted pass over a built-in until
    // something sets the field to 1.
    c.insert = 0;
    c.correct = 0;
    c.speedRef = 0;
    c.qel = 1;
    return c;
}

// Takes the float as its raw 32-bit pattern, so the stored value is exact and no decimal
// conversion is involved. For example 0x42C80000 is 100.0.
tagMATH_CONSTANT MakeRealConstant(const char* name, std::uint32_t bits) {
    tagMATH_CONSTANT k;
    // The character '1' (49), not the number 1. Only the character '0' marks an integer constant,
    // so this one is read as a float.
    k.type = '1';
    pelmora::CopyToField(k.name, name);
    k.value = MathValueCell{bits};
    return k;
}

// The reader and the writer both take their section names from here and from ConstantSection,
// numbered from 0 ("Math Channel 0"). Changing the text would make existing files read as empty.
std::string ChannelSection(std::size_t n) { return "Math Channel " + std::to_string(n); }
std::string ConstantSection(std::size_t n) { return "Math Constant " + std::to_string(n); }

// Appends to both lists without clearing them, so the callers clear them first.
void ReadSections(const pelmora::profile::ProfileFile& file, std::vector<tagMATH_CHANNEL>& channels,
                  std::vector<tagMATH_CONSTANT>& constants) {
    // There is no stored count: reading goes on until a section has no name. With sections 0, 1
    // and 3 in the file, only 0 and 1 are read, so the numbering must have no gaps.
    for (std::size_t n = 0;; ++n) {
        const std::string section = ChannelSection(n);
        const std::string name = Cut(file.GetString(section, "Name", ""), kMaxNameText);
        if (name.empty()) break;
        tagMATH_CHANNEL c;
        pelmora::CopyToField(c.name, name);
        pelmora::CopyToField(c.unit, Cut(file.GetString(section, "Unit", ""), kMaxNameText));
        // The defaults in this block apply when a key is missing, so a section with nothing but a
        // name still gives a channel, ranging from 0 to 100 with an empty formula.
        c.category = static_cast<std::int16_t>(file.GetInt(section, "Cat. Sensor", 0));
        c.zero = ToFloatField(pelmora::LeadingDouble(file.GetString(section, "Zero", "0.0")));
        c.span = ToFloatField(pelmora::LeadingDouble(file.GetString(section, "Span", "100.0")));
        c.frequency = static_cast<std::int16_t>(file.GetInt(section, "Frequency", 1));
        c.filter = static_cast<std::int16_t>(file.GetInt(section, "Filter", 0));
        pelmora::CopyToField(c.formula, Cut(file.GetString(section, "Formula", ""), kMaxFormulaText));
        c.insert = ToInt32Field(pelmora::LeadingInt(file.GetString(section, "Insert", "0")));
        c.correct = ToInt32Field(pelmora::LeadingInt(file.GetString(section, "Correct", "0")));
        c.speedRef = ToInt32Field(pelmora::LeadingInt(file.GetString(section, "SpdRef", "0")));
        c.qel = ToInt32Field(pelmora::LeadingInt(file.GetString(section, "QEL", "0")));
        channels.push_back(c);
    }
    for (std::size_t n = 0;; ++n) {
        const std::string section = ConstantSection(n);
        const std::string name = Cut(file.GetString(section, "Name", ""), kMaxNameText);
        if (name.empty()) break;
        tagMATH_CONSTANT k;
        pelmora::CopyToField(k.name, name);
        // The file holds the character code as a decimal number: "Type" 49 becomes '1' and 48
        // becomes '0'. A missing key gives byte 0, which is not '0', so the constant is taken as
        // real.
        k.type = static_cast<char>(file.GetInt(section, "Type", 0));
        const std::string value = file.GetString(section, "Value", "0.0");
        // The type must be known before the value is parsed, because the cell keeps only bits: 7
        // stored as an integer and 7.0 stored as a float have different patterns.
        if (k.type == '0')
            k.value = MathValueCell::FromInt(ToInt32Field(pelmora::LeadingInt(value)));
        else
            k.value = MathValueCell::FromFloat(ToFloatField(pelmora::LeadingDouble(value)));
        constants.push_back(k);
    }
}

}  // namespace

// The flags are kept as a bare pointer and are not freed here, so the caller's array must outlive
// this object or be replaced through SetUnitFlags. Both definition lists start empty until
// defaults are set or a file is read.
CQELGestioneMath::CQELGestioneMath(const std::uint8_t* unitFlags) : unitFlags_(unitFlags) {
    SetStackCapacity(kStackCapacity);
}

CQELGestioneMath::~CQELGestioneMath() = default;

// Replaces the evaluator's value stack. The new cells all start at 0, so values pushed earlier are
// lost even where the top is kept: with 10 values on the stack and a count of 4, the top becomes 4
// over four zero cells. A count of 0 leaves no storage, and PushValue then returns 0.
void CQELGestioneMath::SetStackCapacity(unsigned count) {
    stackCells_.clear();
    stackCells_.shrink_to_fit();
    stackCapacity_ = 0;
    if (count > 0) {
        stackCells_.assign(count, 0.0f);
        stackCapacity_ = count;
    }
    // The top is kept, but never beyond the new storage: a pop must not read
    // a cell that is no longer there, nor one past a smaller stack.
    if (stackTop_ > stackCapacity_) stackTop_ = stackCapacity_;
}

// Discards whatever both lists held, including unsaved user definitions. The formulas name
// constants from the table below and, in QEL_Wheelpower, another built-in channel, so renaming an
// entry means changing the formulas that use it.
void CQELGestioneMath::SetDefaultMathChannels() {
    channelDefs_.clear();
    constantDefs_.clear();
    channelDefs_.push_back(MakeChannel("QEL_Max_Speed", "", 3, 0, 250, "max(Speed #1,Speed #2)"));
    channelDefs_.push_back(MakeChannel("QEL_Linear_Acc_1", "g", 1, -2, 2, "deriv(Speed #1 * KMH2MS) / 9.806"));
    // Same as the channel above but for a speed in miles per hour: 100 * 1.60934 * 0.27778 gives
    // about 44.7 m/s before the derivative is taken and divided by 9.806 to give g.
    channelDefs_.push_back(
        MakeChannel("QEL_Linear_Acc_2", "g", 1, -2, 2, "deriv(Speed #1 * MI2KM * KMH2MS) / 9.806"));
    channelDefs_.push_back(MakeChannel("QEL_Slip_Factor", "", 1, -1, 20, "slip(Engine, Speed #1)"));
    channelDefs_.push_back(MakeChannel("QEL_G_sum", "", 1, -3, 3, "sqrt((AccLat^2)+(AccLong^2))"));
    channelDefs_.push_back(MakeChannel("QEL_Gear", "", 1, 0, 6, "gear(Engine, Speed #1, 1, 6)"));
    // Drag power in kW. With the default FRONTSURF of 0.9 and Cx of 0.5, a speed of 100 km/h is
    // 27.78 m/s, and 0.5 * 1.23 * 0.9 * 0.5 * 27.78^3 / 1000 gives about 5.9.
    channelDefs_.push_back(MakeChannel("QEL_Aeropower", "kW", 1, 0, 100,
                                       "(0.5 * 1.23 * FRONTSURF * Cx * (Speed #1 * KMH2MS)^3)/1000"));
    channelDefs_.push_back(
        MakeChannel("QEL_Wheelpower", "kW", 1, 0, 100,
                    "QEL_Aeropower + (MASS * (Speed #1 * KMH2MS) * (Linear Acc. * ACCGRAV)) / 1000"));
    channelDefs_.push_back(
        MakeChannel("QEL_Kus", "", 1, 0, 10,
                    "ACCGRAV*(((Steer*DEG2RAD)/(Lateral acc.*ACCGRAV))-(WHEELBASE/((Speed #1*KMH2MS)^2)))"));
    channelDefs_.push_back(MakeChannel("QEL_DistanceMeters", "m", 1, 0, 6000, "lap_integ(Speed #1 * KMH2MS)"));
    channelDefs_.push_back(MakeChannel("QEL_DistanceFeet", "ft", 1, 0, 6000, "lap_integ(Speed #1 * MPH2FTS)"));
    channelDefs_.push_back(MakeChannel("QEL_Time", "s", 1, 0, 150, "time()"));

    // Values are IEEE 754 single-precision bit patterns, for instance 0x3F000000 for 0.5 and
    // 0x40A00000 for 5.0.
    static const struct {
        const char* name;
        std::uint32_t bits;
    } kConstants[] = {
        {"KM2MI", 0x3F1F122F},   {"MI2KM", 0x3FCDFEFC},     {"KMH2MS", 0x3E8E38E4},
        {"MPH2FTS", 0x3FBBBBBF}, {"MI2FT", 0x45A50000},     {"DEG2RAD", 0x3C8EF998},
        {"KW2CV", 0x3FAE0815},   {"KW2HP", 0x3FABA69B},     {"BAR2KPA", 0x42C80000},
        {"ZEROKELVIN", 0xC388947A}, {"ACCGRAV", 0x411CE76D}, {"PI", 0x40490FD0},
        {"DOUBLEPI", 0x40C90FD0}, {"MASS", 0x43F00000},     {"WHEELBASE", 0x4033D70A},
        {"GEARFACTOR", 0x40A00000}, {"Cx", 0x3F000000},     {"FRONTSURF", 0x3F666666},
        {"FTPERSEC", 0x4200CCCD},
    };
    for (const auto& k : kConstants) constantDefs_.push_back(MakeRealConstant(k.name, k.bits));
}

// An empty name gives the folder itself, without a trailing slash. The result is only composed:
// nothing here checks that the path exists.
std::string CQELGestioneMath::GetMathFilePath(std::string_view name) const {
    std::string path = CQELGestioneUtility::GetProgramSubPath(kMathFolderName);
    if (!name.empty()) {
        path += '/';
        path += name;
    }
    return path;
}

std::string CQELGestioneMath::GetDefaultsFilePath() const { return GetMathFilePath(kDefaultsFileName); }

// Besides writing files, this leaves the built-in definitions in the member lists, so ReadMathFile
// has to be called afterwards to work with the user's own.
int CQELGestioneMath::InitMathFiles() {
    const std::string folder = GetMathFilePath("");
    if (!CQELGestioneUtility::FolderExists(folder)) {
        // The error_code form reports failure without throwing. The code is not examined, since a
        // folder that could not be made shows up when the files are saved.
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
    }
    // WriteMathFile saves the member lists, so they must hold the built-ins before the defaults
    // file is written.
    SetDefaultMathChannels();
    WriteMathFile(GetMathFilePath(kDefaultsFileName));
    int created = 0;
    const std::string userFile = GetMathFilePath(kUserFileName);
    if (!CQELGestioneUtility::FileExists(userFile)) {
        SetDefaultMathChannels();
        // 1 only when the user file is there now: a folder that cannot be
        // made, or a folder of the file's name, leaves it missing.
        created = WriteMathFileTo(userFile, channelDefs_, constantDefs_);
    }
    return created;
}

// Loads the user file into the member lists. They are cleared first, so a file that cannot be
// loaded leaves both empty rather than keeping the earlier definitions. The version is not checked
// here, unlike in ReadMathFileFrom.
void CQELGestioneMath::ReadMathFile() {
    channelDefs_.clear();
    constantDefs_.clear();
    pelmora::profile::ProfileFile file(GetMathFilePath(kUserFileName));
    if (!file.Load()) return;
    (void)file.GetString("Main", "File", "QEL Math channels file");
    (void)file.GetString("Main", "Version", "1");
    ReadSections(file, channelDefs_, constantDefs_);
}

// Reads any definition file into the caller's lists and leaves the members untouched. The lists
// are emptied even when 0 is returned, and 1 means only that the file loaded with an accepted
// version: both lists may still be empty.
int CQELGestioneMath::ReadMathFileFrom(const std::string& path, std::vector<tagMATH_CHANNEL>& channels,
                                       std::vector<tagMATH_CONSTANT>& constants) const {
    channels.clear();
    constants.clear();
    pelmora::profile::ProfileFile file(path);
    if (!file.Load()) return 0;
    // A file without a version gets "0" and is refused by the test below.
    const std::string version = file.GetString("Main", "Version", "0");
    long long parsed = 0;
    // Only the leading number counts, so "1.5" parses as 1 and is accepted, while text without a
    // leading number fails the conversion and is refused.
    if (std::sscanf(version.c_str(), "%lld", &parsed) != 1 || parsed < 1) return 0;
    ReadSections(file, channels, constants);
    return 1;
}

// Expects a full path, not a bare file name; an empty one selects the user file. The result of the
// write is dropped, so a caller that must know whether it worked calls WriteMathFileTo.
void CQELGestioneMath::WriteMathFile(std::string_view name) {
    const std::string target = name.empty() ? GetMathFilePath(kUserFileName) : std::string(name);
    WriteMathFileTo(target, channelDefs_, constantDefs_);
}

int CQELGestioneMath::WriteMathFileTo(const std::string& path, const std::vector<tagMATH_CHANNEL>& channels,
                                      const std::vector<tagMATH_CONSTANT>& constants) const {
    if (path.empty()) return 0;
    // The file is built from nothing (the old one is not merged) and saved
    // through a temporary file that replaces the target only once it is
    // complete, so a failed write never loses the definitions already there.
    pelmora::profile::ProfileFile file{std::filesystem::path(path)};
    file.WriteString("Main", "File", "QEL Math channels file");
    file.WriteString("Main", "Version", "1");
    // The position in the list becomes the section number. An entry with an empty name ends the
    // list when the file is read back, hiding those after it. The fields secondText and
    // secondValue are not written and come back as zero.
    for (std::size_t n = 0; n < channels.size(); ++n) {
        const tagMATH_CHANNEL& c = channels[n];
        const std::string section = ChannelSection(n);
        file.WriteString(section, "Name", pelmora::FieldToString(c.name));
        file.WriteString(section, "Unit", pelmora::FieldToString(c.unit));
        file.WriteString(section, "Cat. Sensor", pelmora::FormatC("%d", c.category));
        // Zero and span keep two decimals, so 9.806 is written as 9.81 and reads back as that.
        file.WriteString(section, "Zero", pelmora::FormatC("%.2f", static_cast<double>(c.zero)));
        file.WriteString(section, "Span", pelmora::FormatC("%.2f", static_cast<double>(c.span)));
        file.WriteString(section, "Frequency", pelmora::FormatC("%d", c.frequency));
        file.WriteString(section, "Filter", pelmora::FormatC("%d", c.filter));
        file.WriteString(section, "Formula", pelmora::FieldToString(c.formula));
        file.WriteString(section, "Insert", pelmora::FormatC("%d", c.insert));
        file.WriteString(section, "Correct", pelmora::FormatC("%d", c.correct));
        file.WriteString(section, "SpdRef", pelmora::FormatC("%d", c.speedRef));
        file.WriteString(section, "QEL", pelmora::FormatC("%d", c.qel));
    }
    for (std::size_t n = 0; n < constants.size(); ++n) {
        const tagMATH_CONSTANT& k = constants[n];
        const std::string section = ConstantSection(n);
        // Written as the character's code, so '1' goes out as 49, which is the form ReadSections
        // expects.
        file.WriteString(section, "Type", pelmora::FormatC("%d", static_cast<int>(k.type)));
        file.WriteString(section, "Name", pelmora::FieldToString(k.name));
        // Must choose by the same test as ReadSections, or the cell's bits would be interpreted as
        // the wrong kind. A real value keeps six decimals: the KMH2MS constant is written as
        // 0.277778.
        if (k.type == '0')
            file.WriteString(section, "Value", pelmora::FormatC("%d", k.value.AsInt()));
        else
            file.WriteString(section, "Value", pelmora::FormatC("%f", static_cast<double>(k.value.AsFloat())));
    }
    if (!file.Save()) return 0;
    return 1;
}

// Looks up the text for a lexer or compiler result code, along with its key and the table's name.
// A code not in the table, such as 42, gets the general error of the -1 entry, so the outputs are
// always filled.
void CQELGestioneMath::GetMathMessage(int code, std::string& message, std::string& key,
                                      std::string& tableName) {
    const tagMATH_MSG_ENTRY* entry = MSG_TABLE_MATH;
    while (entry->code != code && entry->code != -1) ++entry;
    message = pelmora::FieldToString(entry->text);
    key = pelmora::FieldToString(entry->key);
    tableName = "MSG_TABLE_MATH";
}

// Replaces the whole list instead of adding to it. The result is the number of entries copied, so
// 0 means an empty source and not a failure.
int CQELGestioneMath::CopyChannelDefsFrom(const std::vector<tagMATH_CHANNEL>& source) {
    channelDefs_ = source;
    return static_cast<int>(source.size());
}

int CQELGestioneMath::CopyConstantDefsFrom(const std::vector<tagMATH_CONSTANT>& source) {
    constantDefs_ = source;
    return static_cast<int>(source.size());
}

// Hands out an independent copy: changes to it reach this object only through CopyChannelDefsFrom.
int CQELGestioneMath::CopyChannelDefsTo(std::vector<tagMATH_CHANNEL>& target) const {
    target = channelDefs_;
    return static_cast<int>(channelDefs_.size());
}

int CQELGestioneMath::CopyConstantDefsTo(std::vector<tagMATH_CONSTANT>& target) const {
    target = constantDefs_;
    return static_cast<int>(constantDefs_.size());
}

// Starts the walk over inserted channels; passing the returned position to FindNextInserted as
// previous continues it.
int CQELGestioneMath::FindFirstInserted(int& position, tagMATH_CHANNEL& channel) const {
    return FindNextInserted(position, channel, -1);
}

// Searches after previous and copies out the first match. With insert values 0, 1, 0, 1 the walk
// gives positions 1 and 3, then returns 0. On 0, position and channel keep their old contents, so
// the return value must be tested first.
int CQELGestioneMath::FindNextInserted(int& position, tagMATH_CHANNEL& channel, int previous) const {
    // The sign is tested before the cast, because a value such as -2 would otherwise turn into a
    // huge index and end the search at once.
    for (std::size_t i = previous < 0 ? 0 : static_cast<std::size_t>(previous) + 1; i < channelDefs_.size(); ++i) {
        // Only exactly 1 counts as inserted; another nonzero value read from a file is passed
        // over.
        if (channelDefs_[i].insert == 1) {
            position = static_cast<int>(i);
            channel = channelDefs_[i];
            return 1;
        }
    }
    return 0;
}
