#include "analysis/gearing/inigearsettings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>

#include "_common_code/gestione_utilita/floatutils.h"
#include "_common_code/gestione_utilita/qelgestioneutility.h"
#include "platform/notifier.h"
#include "platform/number_text.h"
#include "platform/profile.h"

namespace {

constexpr const char* kFileName = "INIGearSettings.ini";
constexpr const char* kTeethCountKey = "Nruote";
constexpr const char* kTeethEntryFormat = "Gear_%04d";
constexpr const char* kTireCountKey = "Nsizes";
constexpr const char* kTireEntryFormat = "Tire_%04d";

const std::vector<float> kDefaultTires = {55.0f, 56.0f, 56.5f, 58.0f, 60.0f};
const std::vector<std::uint16_t> kDefaultDrive = {11, 13, 16, 18};
const std::vector<std::uint16_t> kDefaultDriven = {70, 80, 85, 90};
const std::vector<float> kDefaultRatios = {2.56f, 2.52f, 2.2f};

std::string GearSection(const char* format, int gear)
{
    return pelmora::FormatC(format, gear);
}

std::string_view SkipBlanks(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    return text.substr(i);
}

// The leading decimal integer of the text, like a formatted scan: blanks, an
// optional sign, digits. Saturates at the 32-bit limits.
bool ScanInt(std::string_view text, std::int32_t& out)
{
    std::string_view t = SkipBlanks(text);
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    if (t.empty() || !std::isdigit(static_cast<unsigned char>(t[0])))
        return false;
    long long v = 0;
    for (char ch : t) {
        if (!std::isdigit(static_cast<unsigned char>(ch)))
            break;
        v = v * 10 + (ch - '0');
        if (v > static_cast<long long>(INT_MAX) + 1)
            v = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        v = -v;
    out = static_cast<std::int32_t>(std::clamp<long long>(v, INT_MIN, INT_MAX));
    return true;
}

// The leading decimal number of the text (point as separator). Infinities
// and NaN count as unreadable: they would slip through every range check.
bool ScanFloat(std::string_view text, float& out)
{
    std::string_view t = SkipBlanks(text);
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    if (t.empty() || !(std::isdigit(static_cast<unsigned char>(t[0])) || t[0] == '.'))
        return false;
    double v = 0.0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        v = HUGE_VAL;
    } else if (ec != std::errc()) {
        return false;
    }
    if (negative)
        v = -v;
    const float f = static_cast<float>(v);
    if (!std::isfinite(f))
        return false;
    out = f;
    return true;
}

template <typename T, typename Compare>
void SortList(std::vector<T>& list, Compare compare)
{
    std::sort(list.begin(), list.end(), [&](const T& a, const T& b) { return compare(a, b) < 0; });
}

template <typename T, typename Compare>
void SortAndUnique(std::vector<T>& list, Compare compare)
{
    SortList(list, compare);
    list.erase(std::unique(list.begin(), list.end(), [&](const T& a, const T& b) { return compare(a, b) == 0; }),
               list.end());
}

template <typename T, typename Key, typename Compare>
int BinaryFind(const std::vector<T>& list, const Key& key, Compare compare)
{
    std::size_t lo = 0, hi = list.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (compare(list[mid], key) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < list.size() && compare(list[lo], key) == 0)
        return static_cast<int>(lo);
    return -1;
}

int ThreeWay(float a, float b)
{
    return a > b ? 1 : (a < b ? -1 : 0);
}

}  // namespace

// ------------------------------------------------------------------ records

int CINIGearSettings::tagRAPPORTO::Set(float wheelSize, std::uint16_t driveTeeth, std::uint16_t drivenTeeth)
{
    if (drivenTeeth == 0)
        return 0;
    wheel = wheelSize;
    drive = driveTeeth;
    driven = drivenTeeth;
    value = static_cast<float>(static_cast<long double>(wheelSize) * driveTeeth / drivenTeeth);
    return 1;
}

int CINIGearSettings::tagRAPPORTOCOMPLESSO::SetTeeth(float wheelSize, std::uint16_t driveTeeth,
                                                     std::uint16_t drivenTeeth, std::uint16_t finalDriveTeeth,
                                                     std::uint16_t finalDrivenTeeth)
{
    if (drivenTeeth == 0 || finalDrivenTeeth == 0)
        return 0;
    wheel = wheelSize;
    drive = driveTeeth;
    driven = drivenTeeth;
    finalDrive = finalDriveTeeth;
    finalDriven = finalDrivenTeeth;
    value = static_cast<float>(static_cast<long double>(wheelSize) * driveTeeth / drivenTeeth * finalDriveTeeth /
                               finalDrivenTeeth);
    return 1;
}

int CINIGearSettings::tagRAPPORTOCOMPLESSO::SetRatios(float wheelSize, float gearRatio, float finalGearRatio)
{
    if (gearRatio == 0.0f || finalGearRatio == 0.0f)
        return 0;
    wheel = wheelSize;
    ratio = gearRatio;
    finalRatio = finalGearRatio;
    value = static_cast<float>(static_cast<long double>(wheelSize) / gearRatio / finalGearRatio);
    return 1;
}

// ------------------------------------------------------------------ life cycle

CINIGearSettings::CINIGearSettings() : CINIGearSettings(DefaultFilePath()) {}

CINIGearSettings::CINIGearSettings(std::filesystem::path file) : iniPath(std::move(file))
{
    Reload();
}

CINIGearSettings::~CINIGearSettings() = default;

std::filesystem::path CINIGearSettings::DefaultFilePath()
{
    return CQELGestioneUtility::GetProgramFilePath(kFileName);
}

void CINIGearSettings::Reload()
{
    LoadAll();
    BuildRatioTables();
    pelmora::profile::ProfileFile file(iniPath);
    file.Load();
    bool written = false;
    LoadGearCount(file, written);
    if (written && !file.Save())
        pelmora::Trace("CINIGearSettings::Reload: cannot write " + iniPath.string());
}

// ------------------------------------------------------------------ compares

int CINIGearSettings::CompareFloat(const float& a, const float& b)
{
    return ThreeWay(a, b);
}

int CINIGearSettings::CompareTeeth(const std::uint16_t& a, const std::uint16_t& b)
{
    return a > b ? 1 : (a < b ? -1 : 0);
}

int CINIGearSettings::CompareRapporto(const tagRAPPORTO& a, const tagRAPPORTO& b)
{
    return ThreeWay(a.value, b.value);
}

int CINIGearSettings::CompareRapportoComplesso(const tagRAPPORTOCOMPLESSO& a, const tagRAPPORTOCOMPLESSO& b)
{
    return ThreeWay(a.value, b.value);
}

int CINIGearSettings::FindTeeth(const std::vector<std::uint16_t>& list, std::uint16_t teeth)
{
    return BinaryFind(list, teeth, CompareTeeth);
}

int CINIGearSettings::FindFloat(const std::vector<float>& list, float value)
{
    return BinaryFind(list, value, CompareFloat);
}

// ------------------------------------------------------------------ parsers

int CINIGearSettings::ParseWordInRange(std::string_view text, std::uint16_t& out, std::uint16_t min,
                                       std::uint16_t max, std::uint16_t fallback)
{
    std::int32_t v = 0;
    if (!ScanInt(text, v)) {
        out = fallback;
        return 0;
    }
    const std::uint32_t u = static_cast<std::uint32_t>(v);
    if (u < min) {
        out = min;
        return 0;
    }
    if (u > max) {
        out = max;
        return 0;
    }
    out = static_cast<std::uint16_t>(u);
    return 1;
}

int CINIGearSettings::ParseFloatInRange(std::string_view text, float& out, float min, float max, float fallback)
{
    float v = 0.0f;
    if (!ScanFloat(text, v)) {
        out = fallback;
        return 0;
    }
    if (v < min) {
        out = min;
        return 0;
    }
    if (v > max) {
        out = max;
        return 0;
    }
    out = v;
    return 1;
}

int CINIGearSettings::ParseIntInRange(std::string_view text, std::int32_t& out, std::int32_t min, std::int32_t max,
                                      std::int32_t fallback)
{
    std::int32_t v = 0;
    if (!ScanInt(text, v)) {
        out = fallback;
        return 0;
    }
    if (v < min) {
        out = min;
        return 0;
    }
    if (v > max) {
        out = max;
        return 0;
    }
    out = v;
    return 1;
}

// ------------------------------------------------------------------ loading

int CINIGearSettings::LoadTeethList(pelmora::profile::ProfileFile& file, bool& written, const std::string& section,
                                    std::vector<std::uint16_t>& list, std::uint16_t min, std::uint16_t max,
                                    std::uint16_t fallback, const std::vector<std::uint16_t>& defaults)
{
    int result = 1;
    if (file.GetInt(section, kTeethCountKey, -1) <= 0) {
        file.WriteInt(section, kTeethCountKey, static_cast<long long>(defaults.size()));
        for (std::size_t i = 0; i < defaults.size(); ++i)
            file.WriteInt(section, pelmora::FormatC(kTeethEntryFormat, static_cast<int>(i)), defaults[i]);
        written = true;
        result = 0;
    }
    const int count = std::min(static_cast<int>(static_cast<std::uint16_t>(file.GetInt(section, kTeethCountKey, -1))),
                               kMaxListEntries);
    list.clear();
    for (int i = 0; i < count; ++i) {
        std::string text = file.GetString(section, pelmora::FormatC(kTeethEntryFormat, i), "");
        if (text.size() > 255)
            text.resize(255);
        std::uint16_t v = fallback;
        ParseWordInRange(text, v, min, max, fallback);
        list.push_back(v);
    }
    return result;
}

int CINIGearSettings::LoadFloatList(pelmora::profile::ProfileFile& file, bool& written, const std::string& section,
                                    const char* countKey, const char* entryFormat, std::vector<float>& list,
                                    float min, float max, float fallback, const std::vector<float>& defaults,
                                    bool wheelSizes)
{
    int result = 1;
    if (file.GetInt(section, countKey, -1) <= 0) {
        std::vector<float> values = defaults;
        // The defaults are written in the list's own order, not sorted.
        file.WriteInt(section, countKey, static_cast<long long>(values.size()));
        for (std::size_t i = 0; i < values.size(); ++i) {
            std::string text;
            if (wheelSizes)
                FormatDecimals(text, values[i], 2);
            else
                text = pelmora::FormatC("%f", static_cast<double>(values[i]));
            file.WriteString(section, pelmora::FormatC(entryFormat, static_cast<int>(i)), text);
        }
        written = true;
        result = 0;
    }
    const int count =
        std::min(static_cast<int>(static_cast<std::uint16_t>(file.GetInt(section, countKey, -1))), kMaxListEntries);
    list.clear();
    for (int i = 0; i < count; ++i) {
        std::string text = file.GetString(section, pelmora::FormatC(entryFormat, i), "");
        if (text.size() > 255)
            text.resize(255);
        float v = fallback;
        ParseFloatInRange(text, v, min, max, fallback);
        if (wheelSizes)
            v = RoundFloat(&v, 2);
        list.push_back(v);
    }
    return result;
}

int CINIGearSettings::LoadAll()
{
    pelmora::profile::ProfileFile file(iniPath);
    file.Load();
    bool written = false;
    int ok = 1;
    ok &= LoadFloatList(file, written, "Tires", kTireCountKey, kTireEntryFormat, tires, TireMin, TireMax,
                        TireDefault, kDefaultTires, true);
    ok &= LoadTeethList(file, written, "Drive", driveTeeth, 8, 50, 18, kDefaultDrive);
    ok &= LoadTeethList(file, written, "Driven", drivenTeeth, 50, 100, 80, kDefaultDriven);
    for (int g = 0; g < kGears; ++g) {
        const std::size_t i = static_cast<std::size_t>(g);
        ok &= LoadTeethList(file, written, GearSection("Drive_Gear_%02d", g), gearDriveTeeth[i], 0, 100, 10,
                            kDefaultDrive);
        ok &= LoadTeethList(file, written, GearSection("Driven_Gear_%02d", g), gearDrivenTeeth[i], 0, 100, 10,
                            kDefaultDriven);
        ok &= LoadFloatList(file, written, GearSection("Driven_GearRatio_%02d", g), kTeethCountKey,
                            kTeethEntryFormat, gearRatios[i], 0.0f, 100.0f, 10.0f, kDefaultRatios, false);
    }
    ok &= LoadTeethList(file, written, "FinalDrive_Gear", finalDriveTeeth, 0, 100, 10, kDefaultDrive);
    ok &= LoadTeethList(file, written, "FinalDriven_Gear", finalDrivenTeeth, 0, 100, 10, kDefaultDriven);
    ok &= LoadFloatList(file, written, "FinalDriven_GearRatio", kTeethCountKey, kTeethEntryFormat, finalRatios, 0.0f,
                        100.0f, 10.0f, kDefaultRatios, false);
    if (written && !file.Save())
        pelmora::Trace("CINIGearSettings::LoadAll: cannot write " + iniPath.string());
    return ok;
}

void CINIGearSettings::LoadGearCount(pelmora::profile::ProfileFile& file, bool& written)
{
    const int stored = file.GetInt("GearBox", "Nmarce", -1);
    if (stored <= 0) {
        file.WriteInt("GearBox", "Nmarce", 4);
        written = true;
    } else if (stored >= 11) {
        file.WriteInt("GearBox", "Nmarce", 10);
        written = true;
    }
    gearCount = static_cast<std::uint16_t>(file.GetInt("GearBox", "Nmarce", -1));
}

// ------------------------------------------------------------------ tables

void CINIGearSettings::BuildRatioTables()
{
    ratioTable.clear();
    for (float wheel : tires)
        for (std::uint16_t drive : driveTeeth)
            for (std::uint16_t driven : drivenTeeth) {
                tagRAPPORTO r;
                // A refused record (driven 0) has no ratio: it is left out.
                if (r.Set(wheel, drive, driven))
                    ratioTable.push_back(r);
            }
    SortList(ratioTable, CompareRapporto);

    for (int g = 0; g < kGears; ++g) {
        const std::size_t i = static_cast<std::size_t>(g);
        std::vector<tagRAPPORTOCOMPLESSO>& teeth = gearTeethTables[i];
        std::vector<tagRAPPORTOCOMPLESSO>& ratios = gearRatioTables[i];
        teeth.clear();
        ratios.clear();
        const std::size_t teethProduct = tires.size() * gearDriveTeeth[i].size() * gearDrivenTeeth[i].size() *
                                         finalDriveTeeth.size() * finalDrivenTeeth.size();
        if (teethProduct <= kMaxGearTableRecords) {
            for (float wheel : tires)
                for (std::uint16_t drive : gearDriveTeeth[i])
                    for (std::uint16_t driven : gearDrivenTeeth[i])
                        for (std::uint16_t fdrive : finalDriveTeeth)
                            for (std::uint16_t fdriven : finalDrivenTeeth) {
                                tagRAPPORTOCOMPLESSO r;
                                if (r.SetTeeth(wheel, drive, driven, fdrive, fdriven))
                                    teeth.push_back(r);
                            }
            SortList(teeth, CompareRapportoComplesso);
        } else {
            pelmora::Trace("CINIGearSettings::BuildRatioTables: gear table too large, not built");
        }
        for (float wheel : tires)
            for (float ratio : gearRatios[i])
                for (float fratio : finalRatios) {
                    tagRAPPORTOCOMPLESSO r;
                    if (r.SetRatios(wheel, ratio, fratio))
                        ratios.push_back(r);
                }
        SortList(ratios, CompareRapportoComplesso);
    }
}

// ------------------------------------------------------------------ saving

void CINIGearSettings::WriteTeethList(pelmora::profile::ProfileFile& file, const std::string& section,
                                      std::vector<std::uint16_t>& list)
{
    SortAndUnique(list, CompareTeeth);
    file.WriteInt(section, kTeethCountKey, static_cast<long long>(list.size()));
    for (std::size_t i = 0; i < list.size(); ++i)
        file.WriteInt(section, pelmora::FormatC(kTeethEntryFormat, static_cast<int>(i)), list[i]);
}

void CINIGearSettings::WriteFloatList(pelmora::profile::ProfileFile& file, const std::string& section,
                                      const char* countKey, const char* entryFormat, std::vector<float>& list,
                                      bool wheelSizes)
{
    SortAndUnique(list, CompareFloat);
    file.WriteInt(section, countKey, static_cast<long long>(list.size()));
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::string text;
        if (wheelSizes)
            FormatDecimals(text, list[i], 2);
        else
            text = pelmora::FormatC("%f", static_cast<double>(list[i]));
        file.WriteString(section, pelmora::FormatC(entryFormat, static_cast<int>(i)), text);
    }
}

namespace {

int SaveProfile(pelmora::profile::ProfileFile& file, bool loaded, const char* what)
{
    if (!loaded || !file.Save()) {
        pelmora::Trace(std::string("CINIGearSettings::") + what + ": cannot write " + file.Path().string());
        return 0;
    }
    return 1;
}

}  // namespace

int CINIGearSettings::SaveTires()
{
    pelmora::profile::ProfileFile file(iniPath);
    const bool loaded = file.Load();
    WriteFloatList(file, "Tires", kTireCountKey, kTireEntryFormat, tires, true);
    return SaveProfile(file, loaded, "SaveTires");
}

int CINIGearSettings::SaveDriveGears()
{
    pelmora::profile::ProfileFile file(iniPath);
    const bool loaded = file.Load();
    WriteTeethList(file, "Drive", driveTeeth);
    return SaveProfile(file, loaded, "SaveDriveGears");
}

int CINIGearSettings::SaveDrivenGears()
{
    pelmora::profile::ProfileFile file(iniPath);
    const bool loaded = file.Load();
    WriteTeethList(file, "Driven", drivenTeeth);
    return SaveProfile(file, loaded, "SaveDrivenGears");
}

int CINIGearSettings::SaveGearRatios()
{
    pelmora::profile::ProfileFile file(iniPath);
    const bool loaded = file.Load();
    for (int g = 0; g < kGears; ++g) {
        const std::size_t i = static_cast<std::size_t>(g);
        WriteTeethList(file, GearSection("Driven_Gear_%02d", g), gearDrivenTeeth[i]);
        WriteTeethList(file, GearSection("Drive_Gear_%02d", g), gearDriveTeeth[i]);
        WriteFloatList(file, GearSection("Driven_GearRatio_%02d", g), kTeethCountKey, kTeethEntryFormat,
                       gearRatios[i], false);
    }
    return SaveProfile(file, loaded, "SaveGearRatios");
}

int CINIGearSettings::SaveFinalRatios()
{
    pelmora::profile::ProfileFile file(iniPath);
    const bool loaded = file.Load();
    WriteTeethList(file, "FinalDriven_Gear", finalDrivenTeeth);
    WriteTeethList(file, "FinalDrive_Gear", finalDriveTeeth);
    WriteFloatList(file, "FinalDriven_GearRatio", kTeethCountKey, kTeethEntryFormat, finalRatios, false);
    return SaveProfile(file, loaded, "SaveFinalRatios");
}

// ------------------------------------------------------------------ adding

int CINIGearSettings::AddTeeth(std::vector<std::uint16_t>& list, std::uint16_t teeth)
{
    if (FindTeeth(list, teeth) >= 0 || static_cast<int>(list.size()) >= kMaxListEntries)
        return 0;
    list.push_back(teeth);
    return 1;
}

int CINIGearSettings::AddFloat(std::vector<float>& list, float value)
{
    if (FindFloat(list, value) >= 0 || static_cast<int>(list.size()) >= kMaxListEntries)
        return 0;
    list.push_back(value);
    return 1;
}

int CINIGearSettings::AddTire(float wheel)
{
    for (const float& t : tires)
        if (FloatEqualTol(&t, &wheel, kTireTolerance))
            return 0;
    if (!std::isfinite(wheel) || static_cast<int>(tires.size()) >= kMaxListEntries)
        return 0;
    tires.push_back(wheel);
    return SaveTires();
}

int CINIGearSettings::AddDriveGear(std::uint16_t teeth)
{
    return AddTeeth(driveTeeth, teeth) ? SaveDriveGears() : 0;
}

int CINIGearSettings::AddDrivenGear(std::uint16_t teeth)
{
    return AddTeeth(drivenTeeth, teeth) ? SaveDrivenGears() : 0;
}

int CINIGearSettings::AddGearDriveTeeth(std::uint16_t gear, std::uint16_t teeth)
{
    if (gear >= kGears)
        return 0;
    return AddTeeth(gearDriveTeeth[gear], teeth) ? SaveGearRatios() : 0;
}

int CINIGearSettings::AddGearDrivenTeeth(std::uint16_t gear, std::uint16_t teeth)
{
    if (gear >= kGears)
        return 0;
    return AddTeeth(gearDrivenTeeth[gear], teeth) ? SaveGearRatios() : 0;
}

int CINIGearSettings::AddGearRatio(std::uint16_t gear, float ratio)
{
    if (gear >= kGears)
        return 0;
    return AddFloat(gearRatios[gear], ratio) ? SaveGearRatios() : 0;
}

int CINIGearSettings::AddFinalDriveTeeth(std::uint16_t teeth)
{
    return AddTeeth(finalDriveTeeth, teeth) ? SaveFinalRatios() : 0;
}

int CINIGearSettings::AddFinalDrivenTeeth(std::uint16_t teeth)
{
    return AddTeeth(finalDrivenTeeth, teeth) ? SaveFinalRatios() : 0;
}

int CINIGearSettings::AddFinalRatio(float ratio)
{
    return AddFloat(finalRatios, ratio) ? SaveFinalRatios() : 0;
}

// ------------------------------------------------------------------ dialog rectangle

int CINIGearSettings::SaveDialogRect(int left, int top, int width, int height)
{
    pelmora::profile::ProfileFile file(iniPath);
    const bool loaded = file.Load();
    file.WriteInt("Dialog", "left", left);
    file.WriteInt("Dialog", "top", top);
    file.WriteInt("Dialog", "width", width);
    file.WriteInt("Dialog", "height", height);
    return SaveProfile(file, loaded, "SaveDialogRect");
}

int CINIGearSettings::LoadDialogRect(int& left, int& top, int& width, int& height,
                                     std::optional<ClientSize> mainClient)
{
    pelmora::profile::ProfileFile file(iniPath);
    file.Load();
    int result = 1;
    if (file.GetInt("Dialog", "left", -1) < 0 || file.GetInt("Dialog", "top", -1) < 0 ||
        file.GetInt("Dialog", "width", -1) < 0 || file.GetInt("Dialog", "height", -1) < 0) {
        file.WriteInt("Dialog", "left", 100);
        file.WriteInt("Dialog", "top", 100);
        file.WriteInt("Dialog", "width", 750);
        file.WriteInt("Dialog", "height", 550);
        if (!file.Save())
            pelmora::Trace("CINIGearSettings::LoadDialogRect: cannot write " + iniPath.string());
        result = 0;
    }
    left = file.GetInt("Dialog", "left", 100);
    top = file.GetInt("Dialog", "top", 100);
    width = file.GetInt("Dialog", "width", 750);
    height = file.GetInt("Dialog", "height", 550);
    if (mainClient) {
        left = std::min(left, mainClient->width - 50);
        top = std::min(top, mainClient->height - 50);
    }
    return result;
}
