#include "_common_code/database_prove/rsdbrundragster.h"

#include <algorithm>
#include <set>

const char* const kRunColumnsV2[4] = {"NOTE_TIMESLIP", "NOTE_WEATHER", "NOTE_READINGS", "NOTE_SETTINGS"};
const char* const kRunColumnTypesV2[4] = {"TEXT(255)", "TEXT(255)", "TEXT(255)", "TEXT(255)"};
const char* const kRunColumnsV3[7] = {"SHIFT_RPM_VALUE", "SHIFT_RPM_DISTANCE", "SHIFT_RPM_TIME", "RPM_121_VALUE",
                                      "RPM_121_DISTANCE", "RPM_121_TIME", "TIME_CAR_REACTION"};
const char* const kRunColumnsV4[12] = {"TIMENEW_DIAL_IN", "TIMENEW_REACTION", "TIMENEW_0060", "TIMENEW_0330",
                                       "TIMENEW_0660", "TIMENEW_1000", "TIMENEW_1320", "TIMENEW_COMPETITOR_DIAL_IN",
                                       "TIMENEW_CAR_REACTION", "TIMENEW_MARGIN_OF_VICTORY", "TIMENEW_SHIFT_RPM_TIME",
                                       "TIMENEW_RPM_121_TIME"};

// ---------------------------------------------------------------- tagRUN_DB pair setters

#define RUN_PAIR_SETTER(Name, Ms, New)                                                   \
    void CRSDbRunDragster::tagRUN_DB::Name(std::int32_t ms, std::int32_t tenThousandths) { \
        Ms = ms;                                                                         \
        New = tenThousandths;                                                            \
    }
RUN_PAIR_SETTER(SetTimeDialIn, TIME_DIAL_IN, TIMENEW_DIAL_IN)
RUN_PAIR_SETTER(SetTimeReaction, TIME_REACTION, TIMENEW_REACTION)
RUN_PAIR_SETTER(SetTime0060, TIME_0060, TIMENEW_0060)
RUN_PAIR_SETTER(SetTime0330, TIME_0330, TIMENEW_0330)
RUN_PAIR_SETTER(SetTime0660, TIME_0660, TIMENEW_0660)
RUN_PAIR_SETTER(SetTime1000, TIME_1000, TIMENEW_1000)
RUN_PAIR_SETTER(SetTime1320, TIME_1320, TIMENEW_1320)
RUN_PAIR_SETTER(SetTimeCompetitorDialIn, TIME_COMPETITOR_DIAL_IN, TIMENEW_COMPETITOR_DIAL_IN)
RUN_PAIR_SETTER(SetTimeCarReaction, TIME_CAR_REACTION, TIMENEW_CAR_REACTION)
RUN_PAIR_SETTER(SetMarginOfVictory, MARGIN_OF_VICTORY, TIMENEW_MARGIN_OF_VICTORY)
RUN_PAIR_SETTER(SetShiftRpmTime, SHIFT_RPM_TIME, TIMENEW_SHIFT_RPM_TIME)
RUN_PAIR_SETTER(SetRpm121Time, RPM_121_TIME, TIMENEW_RPM_121_TIME)
#undef RUN_PAIR_SETTER

// ---------------------------------------------------------------- CRSDbRunDragster

namespace {

template <std::size_t N>
bool AllPresent(const char* const (&names)[N], const std::set<std::string>& present) {
    return std::all_of(std::begin(names), std::end(names), [&](const char* n) {
        std::string upper(n);
        return present.count(upper) != 0;
    });
}

}  // namespace

int CRSDbRunDragster::DetectVersion(pelmora::SqliteDatabase* database) {
    CRSetColumn catalogue(database);
    catalogue.m_strTableNameParam = "TAB_RUN";
    catalogue.Open();
    // SQLite names columns without regard to case (a column "note_weather"
    // is the column NOTE_WEATHER), so the names compare that way too.
    std::set<std::string> present;
    while (!catalogue.IsEOF()) {
        std::string name = catalogue.m_strColumnName;
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
        present.insert(name);
        catalogue.MoveNext();
    }
    catalogue.Close();
    int version = 1;
    if (AllPresent(kRunColumnsV2, present)) version = 2;
    if (version == 2 && AllPresent(kRunColumnsV3, present)) version = 3;
    if (version == 3 && AllPresent(kRunColumnsV4, present)) version = 4;
    return version;
}

CRSDbRunDragster::CRSDbRunDragster(pelmora::SqliteDatabase* database) : CRSDbRecordset(database) {
    m_nVersion = DetectVersion(database);
    static const int kFields[] = {0, 50, 54, 61, 73};
    m_nFields = kFields[m_nVersion];
    if (m_nVersion == 4) {
        m_strSelect = "[TAB_RUN]";
        return;
    }
    m_strSelect = std::string("select ") +
                  "  COUNTER_TAB_RUN,   CODICE_RUN,         CODICE_PROVA,            NUMERO_RUN,        NOME_RUN" +
                  ", NOTE_RUN,          LUNGHEZZA_GARA,     CODICE_TIPO_RUN,         DRIVE_NUMBER,      DRIVEN_NUMBER" +
                  ", WHEEL_CIRC,        WHEEL_PULSE_NUMBER, TIME_DIAL_IN,            TIME_REACTION,     TIME_0060" +
                  ", TIME_0330,         TIME_0660,          TIME_1000,               TIME_1320,         SPEED_0330" +
                  ", SPEED_0660,        SPEED_1320,         TIME_COMPETITOR_DIAL_IN, LANE,              VICTORY" +
                  ", MARGIN_OF_VICTORY, DATE_TIME,          MAX_RPM,                 MAX_SPD,           MAX_TEMP1" +
                  ", MAX_TEMP2,         LAUNCH_RPM,         LAUNCH_TEMP1,            LAUNCH_TEMP2,      VEHICLE_WEIGHT" +
                  ", PRESS_FRONT_TIRE,  PRESS_REAR_TIRE,    LIGHT_CONDITION,         WEATHER_CONDITION, WIND_DIRECTION" +
                  ", WIND_SPEED,        BALLAST,            TEMP_ASPHALT,            TEMP_AIR,          HUMIDITY" +
                  ", PRESSURE,          CORRECTED_AIR,      CORRECTED_ALTITUDE,      RATIO_AIR_DENSITY, DEW_POINT";
    if (m_nVersion >= 2)
        m_strSelect += ", NOTE_TIMESLIP,     NOTE_WEATHER,       NOTE_READINGS,           NOTE_SETTINGS";
    if (m_nVersion >= 3) {
        m_strSelect += ", SHIFT_RPM_VALUE,   SHIFT_RPM_DISTANCE, SHIFT_RPM_TIME,          RPM_121_VALUE,     RPM_121_DISTANCE";
        m_strSelect += ", RPM_121_TIME,      TIME_CAR_REACTION";
    }
    m_strSelect += " from [TAB_RUN]";
}

void CRSDbRunDragster::DoFieldExchange(pelmora::FieldExchange& fx) {
    tagRUN_DB& r = m_row;
    // Columns the table lacks are not bound: a row read from it shows them
    // empty, never what an earlier row or record left in the members.
    if (fx.GetOperation() == pelmora::FieldExchange::Operation::Load) r = tagRUN_DB{};
    fx.Counter("[COUNTER_TAB_RUN]", m_COUNTER_TAB_RUN);
    fx.Long("[CODICE_RUN]", r.CODICE_RUN);
    fx.Long("[CODICE_PROVA]", r.CODICE_PROVA);
    fx.Long("[NUMERO_RUN]", r.NUMERO_RUN);
    fx.Text("[NOME_RUN]", r.NOME_RUN);
    fx.Text("[NOTE_RUN]", r.NOTE_RUN);
    fx.Long("[LUNGHEZZA_GARA]", r.LUNGHEZZA_GARA);
    ExchangeRunSlipColumns(fx, r);
    if (m_nVersion >= 2) {
        fx.Text("[NOTE_TIMESLIP]", r.NOTE_TIMESLIP);
        fx.Text("[NOTE_WEATHER]", r.NOTE_WEATHER);
        fx.Text("[NOTE_READINGS]", r.NOTE_READINGS);
        fx.Text("[NOTE_SETTINGS]", r.NOTE_SETTINGS);
    }
    if (m_nVersion >= 3) {
        fx.Single("[SHIFT_RPM_VALUE]", r.SHIFT_RPM_VALUE);
        fx.Single("[SHIFT_RPM_DISTANCE]", r.SHIFT_RPM_DISTANCE);
        fx.Long("[SHIFT_RPM_TIME]", r.SHIFT_RPM_TIME);
        fx.Single("[RPM_121_VALUE]", r.RPM_121_VALUE);
        fx.Single("[RPM_121_DISTANCE]", r.RPM_121_DISTANCE);
        fx.Long("[RPM_121_TIME]", r.RPM_121_TIME);
        fx.Long("[TIME_CAR_REACTION]", r.TIME_CAR_REACTION);
    }
    if (m_nVersion >= 4) {
        fx.Long("[TIMENEW_DIAL_IN]", r.TIMENEW_DIAL_IN);
        fx.Long("[TIMENEW_REACTION]", r.TIMENEW_REACTION);
        fx.Long("[TIMENEW_0060]", r.TIMENEW_0060);
        fx.Long("[TIMENEW_0330]", r.TIMENEW_0330);
        fx.Long("[TIMENEW_0660]", r.TIMENEW_0660);
        fx.Long("[TIMENEW_1000]", r.TIMENEW_1000);
        fx.Long("[TIMENEW_1320]", r.TIMENEW_1320);
        fx.Long("[TIMENEW_COMPETITOR_DIAL_IN]", r.TIMENEW_COMPETITOR_DIAL_IN);
        fx.Long("[TIMENEW_CAR_REACTION]", r.TIMENEW_CAR_REACTION);
        fx.Long("[TIMENEW_MARGIN_OF_VICTORY]", r.TIMENEW_MARGIN_OF_VICTORY);
        fx.Long("[TIMENEW_SHIFT_RPM_TIME]", r.TIMENEW_SHIFT_RPM_TIME);
        fx.Long("[TIMENEW_RPM_121_TIME]", r.TIMENEW_RPM_121_TIME);
    }
}

int CRSDbRunDragster::Add(const tagRUN_DB& row, std::int32_t& code) {
    if (row.NOME_RUN.empty()) return kRsBadArgument;
    return AddWith("CODICE_RUN", [&](std::int32_t next) {
        code = next;
        m_row = row;
        m_row.CODICE_RUN = next;
    });
}

int CRSDbRunDragster::DeleteByCode(std::int32_t code) { return DeleteFirstMatching(CodeFilter("CODICE_RUN", code)); }

int CRSDbRunDragster::UpdateByCode(const tagRUN_DB& row, int reopen) {
    return UpdateFound(reopen, CodeFilter("CODICE_RUN", row.CODICE_RUN), [&] {
        const std::int32_t code = m_row.CODICE_RUN;  // never changed by an update
        m_row = row;
        m_row.CODICE_RUN = code;
    });
}

std::optional<pelmora::RecordFilter> CRSDbRunDragster::RunModeFilter(int mode, std::int32_t testCode,
                                                                     std::int32_t runCode, std::int32_t runNumber) {
    switch (mode) {
    case kFindByTest: return CodeFilter("CODICE_PROVA", testCode);
    case kFindByCode: return CodeFilter("CODICE_RUN", runCode);
    case kFindByTestAndNumber:
        return pelmora::RecordFilter{"CODICE_PROVA = ? AND NUMERO_RUN = ?",
                                     {static_cast<long long>(testCode), static_cast<long long>(runNumber)}};
    default: return std::nullopt;
    }
}

int CRSDbRunDragster::Find(tagRUN_DB* row, int mode, const pelmora::RecordFilter* filter) {
    if (!row) return kRsBadArgument;
    const auto own = [&] { return RunModeFilter(mode, row->CODICE_PROVA, row->CODICE_RUN, row->NUMERO_RUN); };
    // The row is copied whole: both units of every time come as stored.
    return FindWith(mode, filter, own, [&] { *row = m_row; });
}
