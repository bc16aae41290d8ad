#pragma once
// The sensor manager: turns a logged channel's raw 16-bit samples into
// physical values with the help of the configuration database (sensors, base
// and display units, unit conversions, polylines), tells the views which unit
// and how many decimals to show a channel with, and owns the logger's table of
// sample rates.
//
// Where the database does not decide a conversion, the conversion by sensor
// type alone (qelgestionesensorinew_types.h) does.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "_common_code/database_prove/qelfwgestionedbconf.h"
#include "_common_code/database_prove/rsconfigtables.h"
#include "_common_code/gestione_sensorinew/qelgestionesensorinew_types.h"

// Internal result codes of the conversion (never shown to the user).
inline constexpr int kSensorPolylineBeyondPoints = 501;  // sample past the polyline's segments
inline constexpr int kSensorPolylineAbove4096 = 502;     // sample above 4096
inline constexpr int kSensorNoUnitCode = 503;            // unit text has no tab (or no number for the decimals)
inline constexpr int kSensorUnreadableUnitCode = 505;    // the word after the tab is no number

class CQELGestioneSensori {
public:
    // Nothing is read here. With a null database every lookup finds nothing
    // and channels convert by sensor type.
    explicit CQELGestioneSensori(CQELFWGestioneDBConf* configDatabase);
    ~CQELGestioneSensori();
    CQELGestioneSensori(const CQELGestioneSensori&) = delete;
    CQELGestioneSensori& operator=(const CQELGestioneSensori&) = delete;

    // The FW_SENSORI row of a sensor type: 1 found, 400 no such row, 0 the
    // table cannot be opened (or there is no database).
    int GetSensorRecord(int sensorType, tagSENSORE_DB& record);

    // 1 when ConvertChannel converts a channel of this type and unit text
    // through the configuration: the text names a readable unit code and the
    // type has a sensor row. 0 when it converts by the type alone.
    int ConvertsThroughConfiguration(std::int16_t sensorType, std::string_view unitText);

    // Converts count raw samples of one channel into physical (count floats,
    // owned by the caller). The channel's own gain, offset and smoothing are
    // applied by the caller afterwards. Returns 1.
    int ConvertChannel(std::int16_t sensorType, const tagCALIBRAZIONE_SENSORE* calibration, std::string_view unitText,
                       unsigned char speedOption, unsigned char temperatureOption, unsigned char pressureOption,
                       const std::uint16_t* raw, unsigned count, float* physical);

    // Reads the unit code behind the tab of a unit text ("km/h\t2011",
    // "\t20112030": display unit, decimals, base unit). 1, 503 without a tab,
    // 505 when the word is no number (display unit -1). Decimals default to 1,
    // the base unit to -1.
    static int ParseUnitCode(std::string_view unitText, int* displayUnitCode, int* decimals, int* baseUnitCode);

    // The unit text to show for a channel, its unit code text (a tab and four
    // digits; unitCodeText may be null) and its decimals. 1 when the unit was
    // recognised, else 0.
    int GetChannelUnit(std::string_view unitText, int sensorType, unsigned char speedOption,
                       unsigned char temperatureOption, unsigned char pressureOption, std::string& unit,
                       std::string* unitCodeText, int* decimals);

    // The printf format ("%.2f") and decimals to show a channel's values with. Returns 1.
    int GetChannelFormat(std::string_view unitText, int sensorType, unsigned char speedOption,
                         unsigned char temperatureOption, unsigned char pressureOption, int* decimals,
                         std::string& format);

    // Decimals of the display unit named in the unit text: 1; 503 without a
    // tab or number; 400 when no display unit has that code (0 when the table
    // cannot be read). The decimals are -1 unless found.
    int GetUnitDecimals(std::string_view unitText, int* decimals);

    // The text of a display unit through its base unit; empty when a row is missing. Returns 1.
    int GetDisplayUnitText(int displayUnitCode, std::string& text);

    // The steps of ConvertChannel.
    int ConvertPolynomial(const tagSENSORE_DB& sensor, const std::uint16_t* raw, unsigned count, float* physical,
                          float factor, float offset);
    int ConvertByType(const tagSENSORE_DB& sensor, const tagCALIBRAZIONE_SENSORE* calibration,
                      const std::uint16_t* raw, unsigned count, float* physical, float factor, float offset);
    // 1 when the polyline was read (and the channel converted, possibly by the
    // fallback by type); 0 when it could not be read (output left as it was).
    int ConvertPolyline(const tagSENSORE_DB& sensor, std::uint8_t polylineCode,
                        const tagCALIBRAZIONE_SENSORE* calibration, const std::uint16_t* raw, unsigned count,
                        float* physical, float factor, float offset);
    // Value of x on the polyline of 20 points: 0 with result set, or 501/502.
    static int InterpolatePolyline(int x, const tagPUNTO_SPEZZATA* points, float* result);

    // Creates only the FW_SENSORI recordset: 0 for a null database, else 1.
    int CreateSensorRecordset(CQELFWGestioneDBConf* configDatabase);

    // The conversion reads each table once and keeps what it read; a test
    // calls this at the start of every open so that it sees the database as it
    // is then.
    void ForgetLoadedTables();

private:
    struct CachedSensor {
        int result = 0;
        tagSENSORE_DB record{};
    };
    struct CachedPolyline {
        bool read = false;
        std::array<tagPUNTO_SPEZZATA, kPolylinePoints> points{};
    };

    const CachedSensor& LoadedSensor(int sensorType);
    const CachedPolyline& LoadedPolyline(std::uint8_t polylineCode);
    void LoadUnitTables();
    void DisplayFactor(int baseUnit, int displayUnitCode, unsigned char speedOption, unsigned char temperatureOption,
                       float& factor, float& offset) const;

    std::unique_ptr<CRSRecSetFwUnitaBase> m_pRsUnitaBase;
    std::unique_ptr<CRSRecSetFwUnitaMisuraVisualiz> m_pRsUnitaVisualiz;
    std::unique_ptr<CRSRecSetFwConversioniUnitaBase> m_pRsConversioni;
    std::unique_ptr<CRSRecSetFwSensori> m_pRsSensori;
    std::unique_ptr<CRSRecSetPuntiSpezzateTab> m_pRsPuntiSpezzate;

    // What the conversion has read since the last ForgetLoadedTables.
    bool m_unitTablesLoaded = false;
    std::vector<tagCONVERSIONE_DB> m_conversions;       // FW_CONVERSIONI_UNITABASE, table order, at most 1000
    std::vector<tagUNITA_VISUALIZ_DB> m_displayUnits;   // FW_UNITAMISURA_VISUALIZ, table order, at most 1000
    std::map<int, CachedSensor> m_sensors;              // by sensor type
    std::map<std::uint8_t, CachedPolyline> m_polylines; // by polyline code
};

// The logger's sample rates by code 0..12. Codes outside answer 0 Hz and
// 32000 ms and false.
bool GetSampleRateHz(std::int16_t code, std::int16_t* hz);
bool GetSamplePeriodMs(std::int16_t code, std::int16_t* periodMs);
// The first code with that period or frequency; -1 and false when none.
bool FindSampleRateByPeriod(std::int16_t periodMs, std::int16_t* code);
bool FindSampleRateByHz(std::int16_t hz, std::int16_t* code);
