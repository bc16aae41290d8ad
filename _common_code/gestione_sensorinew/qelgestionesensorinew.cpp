#include "_common_code/gestione_sensorinew/qelgestionesensorinew.h"

#include <cctype>
#include <cstddef>

namespace {

constexpr int kMaxTableRows = 1000;
constexpr int kPolylineEnd = 65535;       // x of the point that ends a shorter polyline
constexpr int kPolylineSegments = 16;     // segments searched for a sample
constexpr int kBaseCelsius = 20;
constexpr int kBaseKmh = 30;

bool IsBlank(char c) { return c == '\t' || c == ' '; }

// Reads a number the way scanf's "%d" does: blanks, an optional sign, digits.
bool ScanInt(std::string_view text, int& value) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long v = 0;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 9) {
        v = v * 10 + (text[i++] - '0');
        ++digits;
    }
    if (digits == 0) return false;
    value = static_cast<int>(negative ? -v : v);
    return true;
}

// The word behind the first tab of a unit text, or nothing when there is no tab.
std::optional<std::string_view> UnitCodeWord(std::string_view unitText) {
    const auto tab = unitText.find('\t');
    if (tab == std::string_view::npos) return std::nullopt;
    std::size_t begin = tab + 1;
    while (begin < unitText.size() && IsBlank(unitText[begin])) ++begin;
    std::size_t end = begin;
    while (end < unitText.size() && !IsBlank(unitText[end])) ++end;
    return unitText.substr(begin, end - begin);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

struct SampleRate {
    std::int16_t hz;
    std::int16_t periodMs;
};
constexpr SampleRate kSampleRateTable[] = {{1, 1000}, {2, 500}, {10, 100}, {20, 50},  {50, 20}, {100, 10}, {200, 5},
                                           {500, 2},  {1000, 1}, {5, 200},  {0, 32000}, {4, 250}, {8, 125}};
constexpr std::int16_t kSampleRateCount = static_cast<std::int16_t>(std::size(kSampleRateTable));
static_assert(kSampleRateCount == 13);

}  // namespace

CQELGestioneSensori::CQELGestioneSensori(CQELFWGestioneDBConf* configDatabase) {
    if (configDatabase == nullptr) return;
    m_pRsUnitaBase = std::make_unique<CRSRecSetFwUnitaBase>(configDatabase);
    m_pRsUnitaVisualiz = std::make_unique<CRSRecSetFwUnitaMisuraVisualiz>(configDatabase);
    m_pRsConversioni = std::make_unique<CRSRecSetFwConversioniUnitaBase>(configDatabase);
    m_pRsSensori = std::make_unique<CRSRecSetFwSensori>(configDatabase);
    m_pRsPuntiSpezzate = std::make_unique<CRSRecSetPuntiSpezzateTab>(configDatabase);
}

CQELGestioneSensori::~CQELGestioneSensori() = default;

int CQELGestioneSensori::CreateSensorRecordset(CQELFWGestioneDBConf* configDatabase) {
    if (configDatabase == nullptr) return 0;
    m_pRsSensori = std::make_unique<CRSRecSetFwSensori>(configDatabase);
    m_sensors.clear();
    return 1;
}

void CQELGestioneSensori::ForgetLoadedTables() {
    m_unitTablesLoaded = false;
    m_conversions.clear();
    m_displayUnits.clear();
    m_sensors.clear();
    m_polylines.clear();
}

int CQELGestioneSensori::GetSensorRecord(int sensorType, tagSENSORE_DB& record) {
    if (!m_pRsSensori) return kLookupNotOpened;
    const int result = m_pRsSensori->GetByCode(sensorType, record);
    m_pRsSensori->CloseIfOpen();
    return result;
}

const CQELGestioneSensori::CachedSensor& CQELGestioneSensori::LoadedSensor(int sensorType) {
    auto it = m_sensors.find(sensorType);
    if (it == m_sensors.end()) {
        CachedSensor entry;
        entry.result = GetSensorRecord(sensorType, entry.record);
        it = m_sensors.emplace(sensorType, entry).first;
    }
    return it->second;
}

const CQELGestioneSensori::CachedPolyline& CQELGestioneSensori::LoadedPolyline(std::uint8_t polylineCode) {
    auto it = m_polylines.find(polylineCode);
    if (it == m_polylines.end()) {
        CachedPolyline entry;
        if (m_pRsPuntiSpezzate) {
            entry.read = m_pRsPuntiSpezzate->LoadPoints(polylineCode, entry.points.data()) == 1;
            m_pRsPuntiSpezzate->CloseIfOpen();
        }
        it = m_polylines.emplace(polylineCode, entry).first;
    }
    return it->second;
}

void CQELGestioneSensori::LoadUnitTables() {
    if (m_unitTablesLoaded) return;
    m_unitTablesLoaded = true;
    int count = 0;
    if (m_pRsConversioni) {
        m_conversions.assign(kMaxTableRows, tagCONVERSIONE_DB{});
        if (m_pRsConversioni->LoadAll(m_conversions.data(), count, kMaxTableRows) != 1) count = 0;
        m_conversions.resize(static_cast<std::size_t>(count));
        m_pRsConversioni->CloseIfOpen();
    }
    count = 0;
    if (m_pRsUnitaVisualiz) {
        m_displayUnits.assign(kMaxTableRows, tagUNITA_VISUALIZ_DB{});
        if (m_pRsUnitaVisualiz->LoadAll(m_displayUnits.data(), count, kMaxTableRows) != 1) count = 0;
        m_displayUnits.resize(static_cast<std::size_t>(count));
        m_pRsUnitaVisualiz->CloseIfOpen();
    }
}

void CQELGestioneSensori::DisplayFactor(int baseUnit, int displayUnitCode, unsigned char speedOption,
                                        unsigned char temperatureOption, float& factor, float& offset) const {
    factor = 1.0f;
    offset = 0.0f;
    if (baseUnit == kBaseCelsius) {
        if (temperatureOption == 1) {
            factor = 1.8f;
            offset = 32.0f;
        }
        return;
    }
    if (baseUnit == kBaseKmh) {
        if (speedOption == 1) factor = kKmhToMph;
        return;
    }
    const tagUNITA_VISUALIZ_DB* display = nullptr;
    for (const auto& row : m_displayUnits) {
        if (row.CODICE_UNITA_VISUALIZZATA == displayUnitCode) {
            display = &row;
            break;
        }
    }
    if (display == nullptr) return;
    for (const auto& row : m_conversions) {
        if (row.CODE_UNITAMIS_BASE_IN == baseUnit && row.CODE_UNITAMIS_BASE_OUT == display->CODE_UNITAMISURA_BASE) {
            factor = row.COEFF_A1;
            offset = row.COEFF_A0;
            return;
        }
    }
}

int CQELGestioneSensori::ConvertsThroughConfiguration(std::int16_t sensorType, std::string_view unitText) {
    return ParseUnitCode(unitText, nullptr, nullptr, nullptr) == 1 && LoadedSensor(sensorType).result == kLookupFound
               ? 1
               : 0;
}

int CQELGestioneSensori::ConvertChannel(std::int16_t sensorType, const tagCALIBRAZIONE_SENSORE* calibration,
                                        std::string_view unitText, unsigned char speedOption,
                                        unsigned char temperatureOption, unsigned char pressureOption,
                                        const std::uint16_t* raw, unsigned count, float* physical) {
    if (raw == nullptr || physical == nullptr || count == 0) return 1;
    const CachedSensor& sensor = LoadedSensor(sensorType);
    LoadUnitTables();

    int displayUnit = -1, decimals = 1, baseUnit = -1;
    ParseUnitCode(unitText, &displayUnit, &decimals, &baseUnit);
    // Without a unit code, or without a row for the sensor, the type alone decides.
    if (ConvertsThroughConfiguration(sensorType, unitText) == 0) {
        ConvertRawToPhysical(sensorType, raw, physical, calibration, count, speedOption, temperatureOption,
                             pressureOption, nullptr, 1.0f, 0.0f);
        return 1;
    }

    const tagSENSORE_DB& record = sensor.record;
    float factor = 1.0f, offset = 0.0f;
    const int how = record.FUNZIONE_O_SPEZZATA;
    if (how == 1) {
        DisplayFactor(record.CODICE_UNITMIS_BASE, displayUnit, speedOption, temperatureOption, factor, offset);
        ConvertPolynomial(record, raw, count, physical, factor, offset);
    } else if (how == 0 || how == 2) {
        const int base = baseUnit > 0 ? baseUnit : record.CODICE_UNITMIS_BASE;
        DisplayFactor(base, displayUnit, speedOption, temperatureOption, factor, offset);
        ConvertByType(record, calibration, raw, count, physical, factor, offset);
    } else {
        DisplayFactor(record.CODICE_UNITMIS_BASE, displayUnit, speedOption, temperatureOption, factor, offset);
        ConvertPolyline(record, static_cast<std::uint8_t>(how), calibration, raw, count, physical, factor, offset);
    }
    return 1;
}

int CQELGestioneSensori::ConvertPolynomial(const tagSENSORE_DB& sensor, const std::uint16_t* raw, unsigned count,
                                           float* physical, float factor, float offset) {
    ForEachMarkedSample(raw, physical, count, [&](std::int16_t s, std::uint16_t) {
        const auto x = static_cast<float>(s);
        const float x2 = x * x, x3 = x2 * x, x4 = x3 * x;
        const float y = sensor.COEFF_A1 * x + sensor.COEFF_A0 + sensor.COEFF_A2 * x2 + sensor.COEFF_A3 * x3 +
                        sensor.COEFF_A4 * x4;
        return y * factor + offset;
    });
    return 1;
}

int CQELGestioneSensori::ConvertByType(const tagSENSORE_DB& sensor, const tagCALIBRAZIONE_SENSORE* calibration,
                                       const std::uint16_t* raw, unsigned count, float* physical, float factor,
                                       float offset) {
    // The display factor already carries the unit choice, so the type converts in its metric unit.
    return ConvertRawToPhysical(static_cast<std::int16_t>(sensor.CODICE_SENSORE), raw, physical, calibration, count, 0,
                                0, 0, nullptr, factor, offset);
}

int CQELGestioneSensori::InterpolatePolyline(int x, const tagPUNTO_SPEZZATA* points, float* result) {
    if (x > 4096) return kSensorPolylineAbove4096;
    int i = 1;
    for (; i <= kPolylineSegments; ++i) {
        if (x <= points[i].x || points[i].x == kPolylineEnd) break;
    }
    if (i > kPolylineSegments) return kSensorPolylineBeyondPoints;
    if (points[i].x == kPolylineEnd) --i;
    // No segment before the end mark, or two points on one x (a repeated point,
    // or the zero-filled tail of a polyline without end mark): no slope to use.
    if (i < 1) return kSensorPolylineBeyondPoints;
    const tagPUNTO_SPEZZATA& a = points[i - 1];
    const tagPUNTO_SPEZZATA& b = points[i];
    if (b.x == a.x) return kSensorPolylineBeyondPoints;
    // The points come from the database and may be anything: the differences
    // are taken in 64 bits so that no extreme value overflows them.
    const std::int64_t dy = static_cast<std::int64_t>(b.y) - a.y;
    const std::int64_t dx = static_cast<std::int64_t>(b.x) - a.x;
    const float slope = static_cast<float>(dy) / static_cast<float>(dx);
    if (result != nullptr)
        *result = static_cast<float>(a.y) + static_cast<float>(static_cast<std::int64_t>(x) - a.x) * slope;
    return 0;
}

int CQELGestioneSensori::ConvertPolyline(const tagSENSORE_DB& sensor, std::uint8_t polylineCode,
                                         const tagCALIBRAZIONE_SENSORE* calibration, const std::uint16_t* raw,
                                         unsigned count, float* physical, float factor, float offset) {
    const CachedPolyline& polyline = LoadedPolyline(polylineCode);
    if (!polyline.read) return 0;
    bool failed = false;
    for (unsigned i = 0; i < count && !failed; ++i) {
        // A sample the logger could not take stays a missing value, as in the other conversions.
        if (IsMissingSample(raw[i])) {
            physical[i] = 0.0f;
            continue;
        }
        float y = 0.0f;
        if (InterpolatePolyline(static_cast<std::int16_t>(raw[i]), polyline.points.data(), &y) != 0)
            failed = true;
        else
            physical[i] = y * factor + offset;
    }
    if (failed) ConvertByType(sensor, calibration, raw, count, physical, factor, offset);
    return 1;
}

int CQELGestioneSensori::ParseUnitCode(std::string_view unitText, int* displayUnitCode, int* decimals,
                                       int* baseUnitCode) {
    int display = -1, places = 1, base = -1;
    int result = 1;
    const auto word = UnitCodeWord(unitText);
    if (!word) {
        result = kSensorNoUnitCode;
    } else if (!ScanInt(word->substr(0, 4), display)) {
        display = -1;
        result = kSensorUnreadableUnitCode;
    } else {
        if (word->size() > 4) {
            int digit = 0;
            if (ScanInt(word->substr(4, 1), digit)) places = digit;
        }
        if (word->size() > 5 && !ScanInt(word->substr(5, 3), base)) base = -1;
    }
    if (displayUnitCode != nullptr) *displayUnitCode = display;
    if (decimals != nullptr) *decimals = places;
    if (baseUnitCode != nullptr) *baseUnitCode = base;
    return result;
}

int CQELGestioneSensori::GetDisplayUnitText(int displayUnitCode, std::string& text) {
    text.clear();
    if (!m_pRsUnitaVisualiz || !m_pRsUnitaBase) return 1;
    tagUNITA_VISUALIZ_DB display{};
    const int found = m_pRsUnitaVisualiz->GetByCode(displayUnitCode, display);
    m_pRsUnitaVisualiz->CloseIfOpen();
    if (found != kLookupFound) return 1;
    std::string baseText;
    if (m_pRsUnitaBase->GetByCode(display.CODE_UNITAMISURA_BASE, baseText) == kLookupFound) text = baseText;
    m_pRsUnitaBase->CloseIfOpen();
    return 1;
}

int CQELGestioneSensori::GetUnitDecimals(std::string_view unitText, int* decimals) {
    if (decimals != nullptr) *decimals = -1;
    const auto word = UnitCodeWord(unitText);
    int code = 0;
    if (!word || !ScanInt(word->substr(0, 4), code)) return kSensorNoUnitCode;
    if (!m_pRsUnitaVisualiz) return kLookupNotOpened;
    tagUNITA_VISUALIZ_DB display{};
    const int found = m_pRsUnitaVisualiz->GetByCode(code, display);
    m_pRsUnitaVisualiz->CloseIfOpen();
    if (found != kLookupFound) return found;
    if (decimals != nullptr) *decimals = display.NUM_DECIMALI;
    return 1;
}

int CQELGestioneSensori::GetChannelFormat(std::string_view unitText, int sensorType, unsigned char speedOption,
                                          unsigned char temperatureOption, unsigned char pressureOption,
                                          int* decimals, std::string& format) {
    int places = -1;
    if (GetUnitDecimals(unitText, &places) == 1) {
        format = "%." + std::to_string(places) + "f";
        if (decimals != nullptr) *decimals = places;
        return 1;
    }
    // No display unit named (or none with that code): the sensor type decides.
    GetFormatByType(static_cast<std::int16_t>(sensorType), format, decimals, speedOption, temperatureOption,
                    pressureOption);
    return 1;
}

int CQELGestioneSensori::GetChannelUnit(std::string_view unitText, int sensorType, unsigned char speedOption,
                                        unsigned char temperatureOption, unsigned char pressureOption,
                                        std::string& unit, std::string* unitCodeText, int* decimals) {
    std::string codeText(unitText);
    int result = 0;
    tagSENSORE_DB record{};
    int display = -1, places = 1, base = -1;
    if (GetSensorRecord(sensorType, record) != kLookupFound) {
        unit.assign(unitText);
    } else if (ParseUnitCode(unitText, &display, &places, &base) == 1) {
        if (decimals != nullptr) *decimals = places;
        if (record.CODICE_UNITMIS_BASE == kBaseCelsius) {
            const bool fahrenheit = temperatureOption == 1;
            GetDisplayUnitText(fahrenheit ? 102 : 100, unit);
            codeText = fahrenheit ? "\t1020" : "\t1000";
        } else if (record.CODICE_UNITMIS_BASE == kBaseKmh) {
            const bool mph = speedOption == 1;
            GetDisplayUnitText(mph ? 203 : 201, unit);
            codeText = mph ? "\t2031" : "\t2011";
        } else {
            GetDisplayUnitText(display, unit);
        }
        result = 1;
    } else {
        std::string format;
        GetFormatByType(static_cast<std::int16_t>(sensorType), format, decimals, speedOption, temperatureOption,
                        pressureOption);
        unit.assign(unitText);
        GetUnitText(static_cast<std::int16_t>(sensorType), unit, temperatureOption, speedOption, pressureOption);
        static constexpr std::pair<std::string_view, std::string_view> kKnownUnits[] = {
            {"\xB0" "C", "\t1000"}, {"\xB0" "F", "\t1020"}, {"km/h", "\t2011"},
            {"mph", "\t2031"},      {"PSI", "\t3040"},      {"bar", "\t3011"}};
        for (const auto& [name, code] : kKnownUnits) {
            if (EqualsNoCase(unit, name)) {
                codeText = code;
                result = 1;
                break;
            }
        }
    }
    if (unitCodeText != nullptr) *unitCodeText = codeText;
    return result;
}

namespace {

bool SampleRateOf(std::int16_t code, std::int16_t SampleRate::*field, std::int16_t unknown, std::int16_t* value) {
    const bool known = code >= 0 && code < kSampleRateCount;
    if (value != nullptr) *value = known ? kSampleRateTable[code].*field : unknown;
    return known;
}

bool FindSampleRate(std::int16_t wanted, std::int16_t SampleRate::*field, std::int16_t* code) {
    for (std::int16_t i = 0; i < kSampleRateCount; ++i) {
        if (kSampleRateTable[i].*field == wanted) {
            if (code != nullptr) *code = i;
            return true;
        }
    }
    if (code != nullptr) *code = -1;
    return false;
}

}  // namespace

bool GetSampleRateHz(std::int16_t code, std::int16_t* hz) { return SampleRateOf(code, &SampleRate::hz, 0, hz); }

bool GetSamplePeriodMs(std::int16_t code, std::int16_t* periodMs) {
    return SampleRateOf(code, &SampleRate::periodMs, 32000, periodMs);
}

bool FindSampleRateByPeriod(std::int16_t periodMs, std::int16_t* code) {
    return FindSampleRate(periodMs, &SampleRate::periodMs, code);
}

bool FindSampleRateByHz(std::int16_t hz, std::int16_t* code) { return FindSampleRate(hz, &SampleRate::hz, code); }
