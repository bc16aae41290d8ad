#pragma once
// The runs table: one row per run of every registered test, with its time
// slip, readings, settings, weather, comments and computed points. The table
// has grown in four schema versions; the recordset reads which columns exist
// when it is made and binds only those.
#include <cstdint>
#include <optional>
#include <string>

#include "_common_code/database_prove/rsdbrecordset.h"

// The columns every program binds of a run row, from its type to the weather
// (CODICE_TIPO_RUN to DEW_POINT), for any row record that names them alike.
template <typename Row>
void ExchangeRunSlipColumns(pelmora::FieldExchange& fx, Row& r)
{
    fx.Long("[CODICE_TIPO_RUN]", r.CODICE_TIPO_RUN);
    fx.Long("[DRIVE_NUMBER]", r.DRIVE_NUMBER);
    fx.Long("[DRIVEN_NUMBER]", r.DRIVEN_NUMBER);
    fx.Single("[WHEEL_CIRC]", r.WHEEL_CIRC);
    fx.Long("[WHEEL_PULSE_NUMBER]", r.WHEEL_PULSE_NUMBER);
    fx.Long("[TIME_DIAL_IN]", r.TIME_DIAL_IN);
    fx.Long("[TIME_REACTION]", r.TIME_REACTION);
    fx.Long("[TIME_0060]", r.TIME_0060);
    fx.Long("[TIME_0330]", r.TIME_0330);
    fx.Long("[TIME_0660]", r.TIME_0660);
    fx.Long("[TIME_1000]", r.TIME_1000);
    fx.Long("[TIME_1320]", r.TIME_1320);
    fx.Single("[SPEED_0330]", r.SPEED_0330);
    fx.Single("[SPEED_0660]", r.SPEED_0660);
    fx.Single("[SPEED_1320]", r.SPEED_1320);
    fx.Long("[TIME_COMPETITOR_DIAL_IN]", r.TIME_COMPETITOR_DIAL_IN);
    fx.Long("[LANE]", r.LANE);
    fx.Long("[VICTORY]", r.VICTORY);
    fx.Long("[MARGIN_OF_VICTORY]", r.MARGIN_OF_VICTORY);
    fx.Date("[DATE_TIME]", r.DATE_TIME);
    fx.Single("[MAX_RPM]", r.MAX_RPM);
    fx.Single("[MAX_SPD]", r.MAX_SPD);
    fx.Single("[MAX_TEMP1]", r.MAX_TEMP1);
    fx.Single("[MAX_TEMP2]", r.MAX_TEMP2);
    fx.Single("[LAUNCH_RPM]", r.LAUNCH_RPM);
    fx.Single("[LAUNCH_TEMP1]", r.LAUNCH_TEMP1);
    fx.Single("[LAUNCH_TEMP2]", r.LAUNCH_TEMP2);
    fx.Single("[VEHICLE_WEIGHT]", r.VEHICLE_WEIGHT);
    fx.Single("[PRESS_FRONT_TIRE]", r.PRESS_FRONT_TIRE);
    fx.Single("[PRESS_REAR_TIRE]", r.PRESS_REAR_TIRE);
    fx.Long("[LIGHT_CONDITION]", r.LIGHT_CONDITION);
    fx.Long("[WEATHER_CONDITION]", r.WEATHER_CONDITION);
    fx.Long("[WIND_DIRECTION]", r.WIND_DIRECTION);
    fx.Single("[WIND_SPEED]", r.WIND_SPEED);
    fx.Single("[BALLAST]", r.BALLAST);
    fx.Single("[TEMP_ASPHALT]", r.TEMP_ASPHALT);
    fx.Single("[TEMP_AIR]", r.TEMP_AIR);
    fx.Single("[HUMIDITY]", r.HUMIDITY);
    fx.Single("[PRESSURE]", r.PRESSURE);
    fx.Single("[CORRECTED_AIR]", r.CORRECTED_AIR);
    fx.Single("[CORRECTED_ALTITUDE]", r.CORRECTED_ALTITUDE);
    fx.Single("[RATIO_AIR_DENSITY]", r.RATIO_AIR_DENSITY);
    fx.Single("[DEW_POINT]", r.DEW_POINT);
}

class CRSDbRunDragster : public CRSDbRecordset {
public:
    // One run row in memory: every column from CODICE_RUN on. Times are in
    // milliseconds in the TIME_ fields, MARGIN_OF_VICTORY, SHIFT_RPM_TIME and
    // RPM_121_TIME, and in ten-thousandths of a second in the TIMENEW_ fields.
    struct tagRUN_DB {
        std::int32_t CODICE_RUN = 0;
        std::int32_t CODICE_PROVA = 0;
        std::int32_t NUMERO_RUN = 0;
        std::string NOME_RUN;
        std::string NOTE_RUN;
        std::int32_t LUNGHEZZA_GARA = 0;
        std::int32_t CODICE_TIPO_RUN = 0;
        std::int32_t DRIVE_NUMBER = 0;
        std::int32_t DRIVEN_NUMBER = 0;
        float WHEEL_CIRC = 0.0f;
        std::int32_t WHEEL_PULSE_NUMBER = 0;
        std::int32_t TIME_DIAL_IN = 0;
        std::int32_t TIME_REACTION = 0;
        std::int32_t TIME_0060 = 0;
        std::int32_t TIME_0330 = 0;
        std::int32_t TIME_0660 = 0;
        std::int32_t TIME_1000 = 0;
        std::int32_t TIME_1320 = 0;
        float SPEED_0330 = 0.0f;
        float SPEED_0660 = 0.0f;
        float SPEED_1320 = 0.0f;
        std::int32_t TIME_COMPETITOR_DIAL_IN = 0;
        std::int32_t LANE = 0;
        std::int32_t VICTORY = 0;
        std::int32_t MARGIN_OF_VICTORY = 0;
        std::int64_t DATE_TIME = 0;  // calendar time, seconds since 1970
        float MAX_RPM = 0.0f;
        float MAX_SPD = 0.0f;
        float MAX_TEMP1 = 0.0f;
        float MAX_TEMP2 = 0.0f;
        float LAUNCH_RPM = 0.0f;
        float LAUNCH_TEMP1 = 0.0f;
        float LAUNCH_TEMP2 = 0.0f;
        float VEHICLE_WEIGHT = 0.0f;
        float PRESS_FRONT_TIRE = 0.0f;
        float PRESS_REAR_TIRE = 0.0f;
        std::int32_t LIGHT_CONDITION = 0;
        std::int32_t WEATHER_CONDITION = 0;
        std::int32_t WIND_DIRECTION = 0;
        float WIND_SPEED = 0.0f;
        float BALLAST = 0.0f;
        float TEMP_ASPHALT = 0.0f;
        float TEMP_AIR = 0.0f;
        float HUMIDITY = 0.0f;
        float PRESSURE = 0.0f;
        float CORRECTED_AIR = 0.0f;
        float CORRECTED_ALTITUDE = 0.0f;
        float RATIO_AIR_DENSITY = 0.0f;
        float DEW_POINT = 0.0f;
        // version 2
        std::string NOTE_TIMESLIP;
        std::string NOTE_WEATHER;
        std::string NOTE_READINGS;
        std::string NOTE_SETTINGS;
        // version 3
        float SHIFT_RPM_VALUE = 0.0f;
        float SHIFT_RPM_DISTANCE = 0.0f;
        std::int32_t SHIFT_RPM_TIME = 0;
        float RPM_121_VALUE = 0.0f;
        float RPM_121_DISTANCE = 0.0f;
        std::int32_t RPM_121_TIME = 0;
        std::int32_t TIME_CAR_REACTION = 0;
        // version 4
        std::int32_t TIMENEW_DIAL_IN = 0;
        std::int32_t TIMENEW_REACTION = 0;
        std::int32_t TIMENEW_0060 = 0;
        std::int32_t TIMENEW_0330 = 0;
        std::int32_t TIMENEW_0660 = 0;
        std::int32_t TIMENEW_1000 = 0;
        std::int32_t TIMENEW_1320 = 0;
        std::int32_t TIMENEW_COMPETITOR_DIAL_IN = 0;
        std::int32_t TIMENEW_CAR_REACTION = 0;
        std::int32_t TIMENEW_MARGIN_OF_VICTORY = 0;
        std::int32_t TIMENEW_SHIFT_RPM_TIME = 0;
        std::int32_t TIMENEW_RPM_121_TIME = 0;

        // Each pair setter takes milliseconds first and ten-thousandths second
        // and stores both as given.
        void SetTimeDialIn(std::int32_t ms, std::int32_t tenThousandths);
        void SetTimeReaction(std::int32_t ms, std::int32_t tenThousandths);
        void SetTime0060(std::int32_t ms, std::int32_t tenThousandths);
        void SetTime0330(std::int32_t ms, std::int32_t tenThousandths);
        void SetTime0660(std::int32_t ms, std::int32_t tenThousandths);
        void SetTime1000(std::int32_t ms, std::int32_t tenThousandths);
        void SetTime1320(std::int32_t ms, std::int32_t tenThousandths);
        void SetTimeCompetitorDialIn(std::int32_t ms, std::int32_t tenThousandths);
        void SetTimeCarReaction(std::int32_t ms, std::int32_t tenThousandths);
        void SetMarginOfVictory(std::int32_t ms, std::int32_t tenThousandths);
        void SetShiftRpmTime(std::int32_t ms, std::int32_t tenThousandths);
        void SetRpm121Time(std::int32_t ms, std::int32_t tenThousandths);

        friend bool operator==(const tagRUN_DB&, const tagRUN_DB&) = default;
    };

    // Find modes of the runs table beyond the shared ones.
    static constexpr int kFindByTest = -5;
    static constexpr int kFindByCode = -6;
    static constexpr int kFindByTestAndNumber = -7;

    // Reads the schema version from the table's columns; raises SqlError.
    explicit CRSDbRunDragster(pelmora::SqliteDatabase* database);

    std::int32_t m_COUNTER_TAB_RUN = 0;
    tagRUN_DB m_row;           // the bound columns of the current row
    std::string m_strSelect;   // built for the schema version
    int m_nVersion = 1;
    int m_nFields = 50;

    std::string GetDefaultSQL() const override { return m_strSelect; }
    void DoFieldExchange(pelmora::FieldExchange& fx) override;

    // The schema version (1 to 4) of TAB_RUN on this connection.
    static int DetectVersion(pelmora::SqliteDatabase* database);
    int GetVersion() const { return m_nVersion; }

    // 1 added, 0 not written, -1 empty run name, -2 not opened. code gets the
    // new run code before the row is written.
    int Add(const tagRUN_DB& row, std::int32_t& code);
    int DeleteByCode(std::int32_t code);
    int UpdateByCode(const tagRUN_DB& row, int reopen);
    int Find(tagRUN_DB* row, int mode, const pelmora::RecordFilter* filter = nullptr);

    // The selection of the runs table's own find modes (-5 a test's runs, -6
    // one run by code, -7 a test's run by number); none for any other mode.
    // Both programs' runs recordsets find with it.
    static std::optional<pelmora::RecordFilter> RunModeFilter(int mode, std::int32_t testCode, std::int32_t runCode,
                                                              std::int32_t runNumber);
};

// Columns of the later schema versions, in the order they are added.
extern const char* const kRunColumnsV2[4];
// The type each version-2 column is added with.
extern const char* const kRunColumnTypesV2[4];
extern const char* const kRunColumnsV3[7];
extern const char* const kRunColumnsV4[12];
