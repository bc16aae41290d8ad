#include "download/logger/qelgestioneini_family.h"
#include "download/logger/profile_scan.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>
#include <vector>

#include "_common_code/gestione_utilita/failurereport.h"
#include "_common_code/gestione_utilita/qelgestioneutility.h"
#include "platform/atomic_file.h"
#include "platform/notifier.h"
#include "platform/number_text.h"
#include "platform/profile.h"
#include "platform/program_folder.h"

namespace qeldownload {

namespace {

using pelmora::FormatC;
using pelmora::profile::ProfileFile;
using namespace profile_scan;


std::string Real(double value) { return FormatC("%.2f", value); }
std::string Int(long long value) { return FormatC("%lld", value); }
std::string Flag(std::int32_t value) { return value != 0 ? "TRUE" : "FALSE"; }

int UnitOrZero(std::int32_t unit) { return unit == 1 ? 1 : 0; }

// --- the default logger configuration

struct DefaultChannel {
    const char* name;
    const char* unit;
    const char* enabled;
    int sensor;
    double zero, span;
    int frequency, transmitted;
    double alarmHigh, alarmLow, param1, param2;
    int sensorKind, sensorCategory;
};

DefaultChannel DefaultMeasureChannel(int n)
{
    static const std::string kChannelNames[] = {"Channel 1", "Channel 2", "Channel 3", "Channel 4",
                                                "Channel 5", "Channel 6", "Channel 7", "Channel 8"};
    static const std::string kVoltNames[] = {"Channel 9",  "Channel 10", "Channel 11", "Channel 12",
                                             "Channel 13", "Channel 14", "Channel 15", "Channel 16"};
    if (n == 0) return {"Engine", "rpm", "TRUE", 0, 0.0, 20000.0, 3, 1, 6800.0, 0.0, 1.0, 25000.0, 0, 4};
    if (n == 1) return {"Speed #1", "km/h", "TRUE", 1, 0.0, 250.0, 2, 1, 280.0, 0.0, 1666.66, 1.0, 14, 3};
    if (n == 2) return {"Speed #2", "km/h", "TRUE", 1, 0.0, 250.0, 2, 1, 280.0, 0.0, 1666.66, 1.0, 14, 3};
    if (n >= 3 && n <= 10)
        return {kChannelNames[n - 3].c_str(), "Celsius", "TRUE", 5, 0.0, 500.0, 2, 1, 5.0, 0.0, 0.0, 0.0, 3, 2};
    if (n == 11) return {"Lateral acc.", "g", "TRUE", 10, -2.0, 2.0, 2, 1, 2.0, -2.0, 2076.0, 19174.0, 4, 1};
    if (n == 12) return {"Vertical acc.", "g", "FALSE", 11, 0.0, 2.0, 2, 1, 2.0, 0.0, 2026.0, -426.0, 5, 1};
    if (n == 13) return {"Gyro", "\xB0/sec", "FALSE", 42, -90.0, 90.0, 2, 1, 90.0, -90.0, 2732.0, 0.0, 6, 1};
    if (n >= 14 && n <= 21)
        return {kVoltNames[n - 14].c_str(), "V", "FALSE", 17, 0.0, 5.0, 2, 1, 5.0, 0.0, 0.0, 0.0, 2, 1};
    if (n == 22) return {"Data logger temp.", "Celsius", "TRUE", 45, 0.0, 50.0, 2, 0, 0.0, 0.0, 0.0, 0.0, 11, 1};
    return {"Battery", "V", "TRUE", 68, 5.0, 15.0, 0, 0, 0.0, 0.0, 0.0, 0.0, 13, 1};
}

struct DefaultMath {
    const char* name;
    const char* unit;
    int sensor;
    double zero, span;
    double param[5];
};

const DefaultMath kDefaultMath[16] = {
    {"Acc. lineare", "g", 39, 1.50, 1.50, {0, 0, 0, 0, 0}},
    {"Potenza alle ruote", "Cv", 40, 0.0, 40.0, {240.0, 0, 0, 0, 0}},
    {"Indice slittamento", "t", 41, 0.0, 30.0, {1.0, 0.12, 0, 0, 0}},
    {"Angolo di piega", "\xB0", 43, -60.0, 60.0, {0, 0, 0, 0, 0}},
    {"Marcia", "#", 44, 0.0, 7.0, {1.0, 6.0, 0, 0, 0}},
    {"Distanza", "m", 47, 0.0, 6000.0, {0, 0, 0, 0, 0}},
    {"Tempo", "sec", 48, 0.0, 120.0, {0, 0, 0, 0, 0}},
    {"Velocit\xE0 calcolata", "igkeit", 49, 0.0, 250.0, {21.0, 0, 0, 0, 0}},
    {"Kus", "km/h", 62, 100.0, 100.0, {1.0, 7.0, 2.0, 0.60, 2.61}},
    {"Vel. sospensione #1", "", 63, -500.0, 500.0, {0, 0, 0, 0, 0}},
    {"Vel. sospensione #2", "", 64, -500.0, 500.0, {0, 0, 0, 0, 0}},
    {"Vel. sospensione #3", "", 65, 0.0, 100.0, {0, 0, 0, 0, 0}},
    {"Vel. sospensione #4", "", 66, 0.0, 100.0, {0, 0, 0, 0, 0}},
    {"Non utilizzata", "", -1, 0.0, 100.0, {0, 0, 0, 0, 0}},
    {"Non utilizzata", "", -1, 0.0, 100.0, {0, 0, 0, 0, 0}},
    {"Non utilizzata", "", -1, 0.0, 100.0, {0, 0, 0, 0, 0}},
};

void WriteDefaults(ProfileFile& p)
{
    const char* g = "General";
    const std::pair<const char*, const char*> general[] = {
        {"Memologger", "0"},       {"MemoPC", "1"},        {"MisSogliaPC", "0"},         {"SogliaPC", "10000.00"},
        {"Seriale", "0"},          {"BaudRate", "115200"}, {"DisplayType", "0"},         {"DisplaySpeed", "1"},
        {"TipoDrack", "1"},        {"TipoMarker", "0"},    {"LoggerMemory", "960"},      {"AzzeraMem", "0"},
        {"DistCode", "1"},         {"UMisura Temperatura", "0"}, {"UMisura Distanza", "0"}, {"TBuioBeacon", "8"},
        {"ModelloZy3", "3"},       {"CodiceZy3", "0"},     {"UMisura Pressione", "0"}};
    for (const auto& [key, value] : general) p.WriteString(g, key, value);
    for (int n = 0; n < 24; ++n) {
        const DefaultChannel c = DefaultMeasureChannel(n);
        const std::string s = FormatC("Channel %d", n);
        p.WriteString(s, "Name", c.name);
        p.WriteString(s, "Unit", c.unit);
        p.WriteString(s, "Enabled", c.enabled);
        p.WriteString(s, "Configurable", "TRUE");
        p.WriteString(s, "Sensor", Int(c.sensor));
        p.WriteString(s, "Zero", Real(c.zero));
        p.WriteString(s, "Span", Real(c.span));
        p.WriteString(s, "Frequency", Int(c.frequency));
        p.WriteString(s, "Transmitted", Int(c.transmitted));
        p.WriteString(s, "AlarmHigh", Real(c.alarmHigh));
        p.WriteString(s, "AlarmLow", Real(c.alarmLow));
        p.WriteString(s, "Param1", Real(c.param1));
        p.WriteString(s, "Param2", Real(c.param2));
        for (const char* key : {"Param3", "Param4", "Param5"}) p.WriteString(s, key, "0.00");
        p.WriteString(s, "Filter", "0");
        p.WriteString(s, "Tipo Sensor", Int(c.sensorKind));
        p.WriteString(s, "Cat. Sensor", Int(c.sensorCategory));
    }
    for (int n = 0; n < 16; ++n) {
        const DefaultMath& m = kDefaultMath[n];
        const std::string s = FormatC("Math Channel %d", n);
        p.WriteString(s, "Name", m.name);
        p.WriteString(s, "Unit", m.unit);
        p.WriteString(s, "Enabled", "FALSE");
        p.WriteString(s, "Configurable", "TRUE");
        p.WriteString(s, "Sensor", Int(m.sensor));
        p.WriteString(s, "Zero", Real(m.zero));
        p.WriteString(s, "Span", Real(m.span));
        p.WriteString(s, "Frequency", "1");
        p.WriteString(s, "Transmitted", "10");
        p.WriteString(s, "AlarmHigh", "0.00");
        p.WriteString(s, "AlarmLow", "0.00");
        for (int k = 0; k < 5; ++k) p.WriteString(s, FormatC("Param%d", k + 1), Real(m.param[k]));
        p.WriteString(s, "Filter", "0");
    }
    for (int n = 0; n < 4; ++n) {
        const std::string s = FormatC("Display %d", n);
        p.WriteString(s, "Dispcan", "255");
        for (const char* key : {"Allmin", "Allmax", "Ledmin", "Ledmax"}) p.WriteString(s, key, "0");
    }
    for (int k = 0; k < 5; ++k) p.WriteString("GearFlash", FormatC("Flash%d", k), Int(10000 + 1000 * k));
}

// --- colours

constexpr std::uint32_t kBaseColors[10] = {0x0000FF, 0x008000, 0xFF0000, 0x407D80, 0x800040,
                                           0x808080, 0xC08080, 0x808000, 0xFF8000, 0x000080};

std::uint32_t Shade(int a, std::uint32_t color)
{
    std::uint32_t out = 0;
    for (int k = 0; k < 3; ++k) {
        const std::uint32_t component = std::min<std::uint32_t>(((color >> (8 * k)) & 0xFF) + 20u * static_cast<std::uint32_t>(a), 255);
        out |= component << (8 * k);
    }
    return out;
}

void Put32(std::uint8_t* at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t Get32(const std::uint8_t* at)
{
    return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

void ReportColorFileError(const char* title, const char* function, const std::filesystem::path& path, int error)
{
    pelmora::ReportFileException(title, {pelmora::FileExceptionCauseOfError(error), path.string()}, function);
}

std::size_t Index(int value, int size)
{
    return static_cast<std::size_t>(CQELGestioneUtility::WrapIndex(value, size));
}

}  // namespace

CQELGestioneINIFamily::CQELGestioneINIFamily()
{
    single_ = {0x0000FF, 0x00FF00, 0xFF0000, 0xC8C8C8};
    for (int a = 0; a < 4; ++a) {
        for (int c = 0; c < 8; ++c) tableA_[static_cast<std::size_t>(8 * a + c)] = single_[static_cast<std::size_t>(a)];
        for (int b = 0; b < 128; ++b) {
            const std::uint32_t color = b < 10 ? Shade(a, kBaseColors[b]) : single_[static_cast<std::size_t>(a)];
            tableC_[static_cast<std::size_t>(128 * a + b)] = color;
            for (int c = 0; c < 8; ++c) tableB_[static_cast<std::size_t>(1024 * a + 8 * b + c)] = color;
        }
    }
    closing_ = {0xFFFFFF, 0xFFFFFF, 0x323232, 0};
}

// --- window frames --------------------------------------------------------------

namespace {

void SetRect(tagFRAME_RECORD& frame, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
{
    frame.x = x;
    frame.y = y;
    frame.width = width;
    frame.height = height;
}

void GetRect(const tagFRAME_RECORD& frame, std::int32_t& x, std::int32_t& y, std::int32_t& width,
             std::int32_t& height)
{
    x = frame.x;
    y = frame.y;
    width = frame.width;
    height = frame.height;
}

}  // namespace

int CQELGestioneINIFamily::SetMasterFrameShown(std::int32_t shown)
{
    masterFrame_.shown = shown;
    return 1;
}

void CQELGestioneINIFamily::GetMasterFrameRect(std::int32_t& x, std::int32_t& y, std::int32_t& width,
                                               std::int32_t& height) const
{
    GetRect(masterFrame_, x, y, width, height);
}

int CQELGestioneINIFamily::SetMasterFrameRect(std::int32_t x, std::int32_t y, std::int32_t width,
                                              std::int32_t height)
{
    SetRect(masterFrame_, x, y, width, height);
    return 1;
}

int CQELGestioneINIFamily::SetMasterFrame(const tagFRAME_RECORD& frame)
{
    masterFrame_ = frame;
    return 1;
}

tagFRAME_RECORD* CQELGestioneINIFamily::Frame(int i)
{
    return i >= 0 && i < kFrameCount ? &frames_[static_cast<std::size_t>(i)] : nullptr;
}

tagFRAME_RECORD CQELGestioneINIFamily::GetFrame(int i) const
{
    return i >= 0 && i < kFrameCount ? frames_[static_cast<std::size_t>(i)] : tagFRAME_RECORD{};
}

void CQELGestioneINIFamily::GetFrameRect(int i, std::int32_t& x, std::int32_t& y, std::int32_t& width,
                                         std::int32_t& height) const
{
    GetRect(GetFrame(i), x, y, width, height);
}

int CQELGestioneINIFamily::SetFrame(int i, const tagFRAME_RECORD& frame)
{
    tagFRAME_RECORD* f = Frame(i);
    if (!f) return 0;
    *f = frame;
    return 1;
}

int CQELGestioneINIFamily::SetFrameShown(int i, std::int32_t shown)
{
    tagFRAME_RECORD* f = Frame(i);
    if (!f) return 0;
    f->shown = shown;
    return 1;
}

int CQELGestioneINIFamily::SetFrameRect(int i, std::int32_t x, std::int32_t y, std::int32_t width,
                                        std::int32_t height)
{
    tagFRAME_RECORD* f = Frame(i);
    if (!f) return 0;
    SetRect(*f, x, y, width, height);
    return 1;
}

int CQELGestioneINIFamily::SetFrameField1(int i, std::int32_t value)
{
    tagFRAME_RECORD* f = Frame(i);
    if (!f) return 0;
    f->field1 = value;
    return 1;
}

// --- logger configuration -------------------------------------------------------

int CQELGestioneINIFamily::WriteDefaultLoggerConfig(const std::filesystem::path& file, int type)
{
    const auto kind = static_cast<unsigned>(type);
    if (kind == 0) {
        ProfileFile p = Loaded(file);
        WriteDefaults(p);
        p.Save();
    } else if (kind == 3 || kind == 4 || kind == 6 || kind == 7 || kind == 9 || kind == 10 || kind == 12 ||
               kind == 14) {
        ProfileFile p = Loaded(file);
        p.WriteString("General", "Tipodatalogger", Int(type));
        p.Save();
    }
    return 1;
}

int CQELGestioneINIFamily::ReadConfigGeneral(const std::filesystem::path& file, tagCONFIG_GENERAL& r,
                                             int defaultTemperature, int defaultDistance, int defaultPressure,
                                             int defaultBeacon)
{
    const ProfileFile p = Loaded(file);
    const char* g = "General";
    ScanInt(Read(p, g, "MemoLogger", "0"), r.memoLogger);
    ScanInt(Read(p, g, "MemoPC", "0"), r.memoPC);
    ScanInt(Read(p, g, "MisSogliaPC", "0"), r.misSogliaPC);
    ScanFloat(Read(p, g, "SogliaPC", "0.0"), r.sogliaPC);
    ScanInt(Read(p, g, "Seriale", "0"), r.seriale);
    {
        // A decimal unsigned value; a text without one reads as 0.
        const std::string text(SkipBlanks(Read(p, g, "BaudRate", "38400")));
        unsigned long value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        r.baudRate = static_cast<std::uint32_t>(value);
    }
    ScanInt(Read(p, g, "DisplayType", "0"), r.displayType);
    ScanInt(Read(p, g, "DisplaySpeed", "1"), r.displaySpeed);
    ScanInt(Read(p, g, "TipoDrack", "1"), r.tipoDrack);
    ScanInt(Read(p, g, "TipoMarker", "0"), r.tipoMarker);
    ScanInt(Read(p, g, "LoggerMemory", "960"), r.loggerMemory);
    ScanInt(Read(p, g, "AzzeraMem", "0"), r.azzeraMem);
    ScanInt(Read(p, g, "DistCode", "1"), r.distCode);
    std::uint32_t value = 0;
    if (ScanUnsigned(Read(p, g, "ModelloZy3", "3"), value)) r.modelloZy3 = static_cast<std::uint16_t>(value);
    if (ScanUnsigned(Read(p, g, "CodiceZy3", "10"), value)) r.codiceZy3 = static_cast<std::uint16_t>(value);
    ReadConfigUnits(file, r.temperatureUnit, r.distanceUnit, r.pressureUnit, defaultTemperature, defaultDistance,
                    defaultPressure);
    ReadConfigTBuioBeacon(file, r.tBuioBeacon, defaultBeacon);
    return 1;
}

int CQELGestioneINIFamily::WriteConfigGeneral(const std::filesystem::path& file, const tagCONFIG_GENERAL& r)
{
    {
        ProfileFile p = Loaded(file);
        const char* g = "General";
        p.WriteString(g, "MemoLogger", Int(r.memoLogger));
        p.WriteString(g, "MemoPC", Int(r.memoPC));
        p.WriteString(g, "MisSogliaPC", Int(r.misSogliaPC));
        p.WriteString(g, "SogliaPC", Real(r.sogliaPC));
        p.WriteString(g, "Seriale", Int(r.seriale));
        p.WriteString(g, "BaudRate", Int(r.baudRate));
        p.WriteString(g, "DisplayType", Int(r.displayType));
        p.WriteString(g, "DisplaySpeed", Int(r.displaySpeed));
        p.WriteString(g, "TipoDrack", Int(r.tipoDrack));
        p.WriteString(g, "TipoMarker", Int(r.tipoMarker));
        p.WriteString(g, "LoggerMemory", Int(r.loggerMemory));
        p.WriteString(g, "AzzeraMem", Int(r.azzeraMem));
        p.WriteString(g, "DistCode", Int(r.distCode));
        p.WriteString(g, "ModelloZy3", Int(r.modelloZy3));
        p.WriteString(g, "CodiceZy3", Int(r.codiceZy3));
        p.Save();
    }
    WriteConfigUnits(file, r.temperatureUnit, r.distanceUnit, r.pressureUnit);
    WriteConfigTBuioBeacon(file, r.tBuioBeacon);
    return 1;
}

int CQELGestioneINIFamily::ReadConfigUnits(const std::filesystem::path& file, std::int32_t& temperature,
                                           std::int32_t& distance, std::int32_t& pressure, int defaultTemperature,
                                           int defaultDistance, int defaultPressure)
{
    const ProfileFile p = Loaded(file);
    int result = 1;
    const auto read = [&](const char* key, std::int32_t& out, int fallback) {
        fallback = UnitOrZero(fallback);
        const std::string text = Read(p, "General", key, Int(fallback));
        std::int32_t value = -1;
        if (text.empty() || !ScanInt(text, value) || (value != 0 && value != 1)) {
            out = fallback;
            result = 0;
            return;
        }
        out = value;
    };
    read("UMisura Temperatura", temperature, defaultTemperature);
    read("UMisura Distanza", distance, defaultDistance);
    read("UMisura Pressione", pressure, defaultPressure);
    return result;
}

int CQELGestioneINIFamily::WriteConfigUnits(const std::filesystem::path& file, std::int32_t temperature,
                                            std::int32_t distance, std::int32_t pressure)
{
    ProfileFile p = Loaded(file);
    p.WriteString("General", "UMisura Temperatura", Int(UnitOrZero(temperature)));
    p.WriteString("General", "UMisura Distanza", Int(UnitOrZero(distance)));
    p.WriteString("General", "UMisura Pressione", Int(UnitOrZero(pressure)));
    p.Save();
    return 1;
}

int CQELGestioneINIFamily::ReadConfigTBuioBeacon(const std::filesystem::path& file, std::int32_t& beacon,
                                                 int defaultBeacon)
{
    const ProfileFile p = Loaded(file);
    const std::string text = Read(p, "General", "TBuioBeacon", Int(defaultBeacon));
    if (text.empty()) {
        beacon = defaultBeacon;
        return 0;
    }
    ScanInt(text, beacon);
    return 1;
}

int CQELGestioneINIFamily::WriteConfigTBuioBeacon(const std::filesystem::path& file, std::int32_t beacon)
{
    ProfileFile p = Loaded(file);
    p.WriteString("General", "TBuioBeacon", Int(beacon));
    p.Save();
    return 1;
}

int CQELGestioneINIFamily::ReadConfigChannel(const std::filesystem::path& file, tagCONFIG_CHANNEL& r, int channel)
{
    const ProfileFile p = Loaded(file);
    const std::string s = FormatC("Channel %d", channel);
    r.name = Read(p, s, "Name", s, 18);
    r.unit = Read(p, s, "Unit", "#", 8);
    r.enabled = Read(p, s, "Enabled", "TRUE") == "TRUE" ? 1 : 0;
    ScanInt(Read(p, s, "Sensor", "0"), r.sensor);
    ScanInt(Read(p, s, "Tipo Sensor", "0"), r.sensorKind);
    ScanInt(Read(p, s, "Cat. Sensor", "0"), r.sensorCategory);
    ScanFloat(Read(p, s, "Zero", "0.0"), r.zero);
    ScanFloat(Read(p, s, "Span", "100.0"), r.span);
    ScanInt(Read(p, s, "Frequency", "1"), r.frequency);
    ScanInt(Read(p, s, "Filter", "0"), r.filter);
    ScanFloat(Read(p, s, "AlarmHigh", "0.0"), r.alarmHigh);
    ScanFloat(Read(p, s, "AlarmLow", "0.0"), r.alarmLow);
    for (int k = 0; k < 5; ++k) ScanFloat(Read(p, s, FormatC("Param%d", k + 1), "0.0"), r.param[static_cast<std::size_t>(k)]);
    return 1;
}

int CQELGestioneINIFamily::WriteConfigChannel(const std::filesystem::path& file, const tagCONFIG_CHANNEL& r,
                                              int channel)
{
    ProfileFile p = Loaded(file);
    const std::string s = FormatC("Channel %d", channel);
    p.WriteString(s, "Name", r.name);
    p.WriteString(s, "Unit", r.unit);
    p.WriteString(s, "Enabled", Flag(r.enabled));
    p.WriteString(s, "Configurable", Flag(r.configurable));
    p.WriteString(s, "Sensor", Int(r.sensor));
    p.WriteString(s, "Tipo Sensor", Int(r.sensorKind));
    p.WriteString(s, "Cat. Sensor", Int(r.sensorCategory));
    p.WriteString(s, "Zero", Real(r.zero));
    p.WriteString(s, "Span", Real(r.span));
    p.WriteString(s, "Frequency", Int(r.frequency));
    p.WriteString(s, "Filter", Int(r.filter));
    p.WriteString(s, "AlarmHigh", Real(r.alarmHigh));
    p.WriteString(s, "AlarmLow", Real(r.alarmLow));
    for (int k = 0; k < 5; ++k) p.WriteString(s, FormatC("Param%d", k + 1), Real(r.param[static_cast<std::size_t>(k)]));
    p.Save();
    return 1;
}

int CQELGestioneINIFamily::ReadConfigDisplay(const std::filesystem::path& file, tagCONFIG_DISPLAY& r, int display)
{
    const ProfileFile p = Loaded(file);
    const std::string s = FormatC("Display %d", display);
    ScanInt(Read(p, s, "Dispcan", "-1"), r.dispcan);
    ScanInt(Read(p, s, "Ledmin", "0"), r.ledmin);
    ScanInt(Read(p, s, "Ledmax", "0"), r.ledmax);
    ScanInt(Read(p, s, "Allmin", "0"), r.allmin);
    ScanInt(Read(p, s, "Allmax", "0"), r.allmax);
    return 1;
}

// Zero is written as "0": an empty text would not read back as 0.
int CQELGestioneINIFamily::WriteConfigDisplay(const std::filesystem::path& file, const tagCONFIG_DISPLAY& r,
                                              int display)
{
    ProfileFile p = Loaded(file);
    const std::string s = FormatC("Display %d", display);
    p.WriteString(s, "Dispcan", Int(r.dispcan));
    p.WriteString(s, "Ledmin", Int(r.ledmin));
    p.WriteString(s, "Ledmax", Int(r.ledmax));
    p.WriteString(s, "Allmin", Int(r.allmin));
    p.WriteString(s, "Allmax", Int(r.allmax));
    p.Save();
    return 1;
}

int CQELGestioneINIFamily::ReadConfigGearFlash(const std::filesystem::path& file, tagCONFIG_GEARFLASH& r)
{
    const ProfileFile p = Loaded(file);
    for (int k = 0; k < 5; ++k) ScanInt(Read(p, "GearFlash", FormatC("Flash%d", k), "0"), r.flash[static_cast<std::size_t>(k)]);
    return 1;
}

int CQELGestioneINIFamily::WriteConfigGearFlash(const std::filesystem::path& file, const tagCONFIG_GEARFLASH& r)
{
    ProfileFile p = Loaded(file);
    for (int k = 0; k < 5; ++k) p.WriteString("GearFlash", FormatC("Flash%d", k), Int(r.flash[static_cast<std::size_t>(k)]));
    p.Save();
    return 1;
}

// --- colours --------------------------------------------------------------------

std::filesystem::path CQELGestioneINIFamily::DefaultColorsPath()
{
    return pelmora::ProgramFolder() / "COLORS" / kDefaultColorsName;
}

std::filesystem::path CQELGestioneINIFamily::OldColorsPath() { return pelmora::UserConfigFolder() / kOldColorsName; }

std::uint32_t CQELGestioneINIFamily::GetColor2D(int a, int b) const { return tableC_[128 * Index(a, 4) + Index(b, 128)]; }

int CQELGestioneINIFamily::SetColor2D(int a, int b, std::uint32_t color)
{
    tableC_[128 * Index(a, 4) + Index(b, 128)] = color;
    return 1;
}

std::uint32_t CQELGestioneINIFamily::GetColor3D(int a, int b, int c) const
{
    return tableB_[1024 * Index(a, 4) + 8 * Index(b, 128) + Index(c, 8)];
}

int CQELGestioneINIFamily::SetColor3D(int a, int b, int c, std::uint32_t color)
{
    tableB_[1024 * Index(a, 4) + 8 * Index(b, 128) + Index(c, 8)] = color;
    return 1;
}

std::uint32_t CQELGestioneINIFamily::GetClosingValue(int index) const { return closing_[Index(index, 4)]; }

int CQELGestioneINIFamily::SetClosingValue(int index, std::uint32_t value)
{
    closing_[Index(index, 4)] = value;
    return 1;
}

std::uint32_t CQELGestioneINIFamily::GetSingleColor(int index) const { return single_[Index(index, 4)]; }

std::array<std::uint8_t, kColorBlockSize> CQELGestioneINIFamily::ColorBlockBytes() const
{
    std::array<std::uint8_t, kColorBlockSize> out{};
    std::uint8_t* p = out.data();
    const auto put = [&p](std::uint32_t v) {
        Put32(p, v);
        p += 4;
    };
    put(static_cast<std::uint32_t>(marker_));
    for (std::uint32_t v : single_) put(v);
    for (std::uint32_t v : tableA_) put(v);
    for (std::uint32_t v : tableB_) put(v);
    for (std::uint32_t v : tableC_) put(v);
    for (std::uint32_t v : closing_) put(v);
    return out;
}

void CQELGestioneINIFamily::SetColorBlockBytes(const std::uint8_t* bytes, std::size_t length)
{
    // Only the bytes given change: a short file fills the start of the block.
    std::array<std::uint8_t, kColorBlockSize> block = ColorBlockBytes();
    std::memcpy(block.data(), bytes, std::min(length, block.size()));
    const std::uint8_t* p = block.data();
    const auto get = [&p] {
        const std::uint32_t v = Get32(p);
        p += 4;
        return v;
    };
    marker_ = static_cast<std::int32_t>(get());
    for (std::uint32_t& v : single_) v = get();
    for (std::uint32_t& v : tableA_) v = get();
    for (std::uint32_t& v : tableB_) v = get();
    for (std::uint32_t& v : tableC_) v = get();
    for (std::uint32_t& v : closing_) v = get();
}

bool CQELGestioneINIFamily::WriteDefaultColorsNew(std::fstream* file)
{
    const std::filesystem::path path = DefaultColorsPath();
    const auto block = ColorBlockBytes();
    bool written = false;
    int error = 0;
    if (file != nullptr) {
        // At the stream's position; the stream stays open.
        errno = 0;
        if (file->is_open()) {
            file->write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
            file->flush();
            written = static_cast<bool>(*file);
        }
        if (!written) error = errno;
    } else {
        // A longer file keeps its bytes beyond the block; the file is replaced
        // only once it is whole, so a failed write keeps the colours it had.
        written = pelmora::WriteFileStartAtomically(
            path, std::string_view(reinterpret_cast<const char*>(block.data()), block.size()), &error);
    }
    if (!written)
        ReportColorFileError("Error occurred while saving default colors file.", "WriteDefaultColorsNew", path, error);
    return written;
}

bool CQELGestioneINIFamily::LoadDefaultColorsNew(std::fstream* file)
{
    const std::filesystem::path path = DefaultColorsPath();
    std::fstream own;
    std::fstream* in = file;
    if (in == nullptr) {
        errno = 0;
        own.open(path, std::ios::in | std::ios::binary);
        in = &own;
    }
    if (!in->is_open()) {
        ReportColorFileError("Error occurred while loading default colors file.", "LoadDefaultColorsNew", path, errno);
        return false;
    }
    std::vector<std::uint8_t> bytes(kColorBlockSize);
    in->read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    SetColorBlockBytes(bytes.data(), static_cast<std::size_t>(std::max<std::streamsize>(in->gcount(), 0)));
    return true;
}

void CQELGestioneINIFamily::ReadOldColorsFile(std::fstream* file)
{
    std::fstream own;
    std::fstream* in = file;
    if (in == nullptr) {
        own.open(OldColorsPath(), std::ios::in | std::ios::binary);
        in = &own;
    }
    if (!in->is_open()) return;
    // Entry by entry: what was read before an error keeps its new value.
    const auto next = [&](std::uint32_t& v) {
        std::uint8_t b[4];
        if (!in->read(reinterpret_cast<char*>(b), 4)) return false;
        v = Get32(b);
        return true;
    };
    for (std::uint32_t& v : single_)
        if (!next(v)) return;
    for (std::uint32_t& v : tableA_)
        if (!next(v)) return;
    for (std::uint32_t& v : tableB_)
        if (!next(v)) return;
    for (std::uint32_t& v : closing_)
        if (!next(v)) return;
}

void CQELGestioneINIFamily::MigrateColorFiles()
{
    std::error_code ec;
    if (std::filesystem::exists(DefaultColorsPath(), ec)) return;
    const std::filesystem::path old = OldColorsPath();
    if (std::filesystem::exists(old, ec)) {
        ReadOldColorsFile();
        // The old file goes only once its colours are safe in the new one.
        if (WriteDefaultColorsNew()) std::filesystem::remove(old, ec);
        return;
    }
    WriteDefaultColorsNew();
}

}  // namespace qeldownload
