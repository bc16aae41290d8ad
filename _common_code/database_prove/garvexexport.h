#pragma once
// Slip export files. The drag-racing logbook hands the values of one run over
// by writing "Garvexexport_*.txt" into the program folder: INI text, section
// "Garvex", key "CODICE_RUN" naming the run's row in TAB_RUN and one key per
// runs-table column. At start-up each file is applied to its run, in the test
// file and in the run row, and deleted once applied.
//
// The values are validated by the parsers of the run-record helper. That
// helper lives above this library, so the reader and the application are
// templates on it (and on the drag test): the start-up instantiates them as
//   ApplySlipExportFiles<CQELUtilityRunInfo>(db, ProgramFolder(), dragTest, unitFlags, showError)
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include "_common_code/database_prove/qelgestionedbprovepelmora.h"
#include "_common_code/database_prove/rsdbprove.h"
#include "_common_code/database_prove/rsdbrundragster.h"
#include "_common_code/database_recsetbase/rsnewrecset.h"
#include "platform/notifier.h"
#include "platform/text_codec.h"

// The file side of the reader: finding the export files and reading their keys.
class CSlipExportFileAccess {
public:
    // An empty folder means the program folder of the running program.
    explicit CSlipExportFileAccess(std::filesystem::path programFolder = {});

    // FALSE (0) when the list is null or no file matches; otherwise TRUE (1)
    // with the full path of every matching file in the program folder (not
    // its sub-folders), names matched case-insensitively, in name order.
    int FindExportFiles(std::vector<std::string>* list) const;
    // The program folder joined with the name.
    std::string GetProgramFilePath(const std::string& name) const;
    // "CODICE_RUN" of the file as a decimal integer (text after the number is
    // ignored): TRUE with the code when it is 0 or more, FALSE with -1 otherwise.
    int ReadRunCode(const std::string& path, std::int32_t& code) const;
    // Makes the file the one that the value getters read.
    void SetFile(const std::string& path);
    const std::string& GetFile() const { return m_strFile; }

    // The text of a key of section "Garvex" of the current file, at most 254
    // characters; empty when the key is missing.
    std::string ReadKeyText(std::string_view key) const;
    // Whether the current file holds the key at all.
    bool HasKey(std::string_view key) const;

private:
    std::filesystem::path m_programFolder;
    std::string m_strFile;
};

// The reader of one export file's values: each getter reads its key from the
// current file and returns what the run-record helper's parser gives, TRUE
// (accepted) or FALSE (the value holds the parser's replacement).
template <class RunInfoHelper>
class CSlipExportReader : public CSlipExportFileAccess {
public:
    using CSlipExportFileAccess::CSlipExportFileAccess;

    int ReadRunName(std::string& v) const { return m_runInfo.ParseRunName(ReadKeyText("NOME_RUN"), v); }
    int ReadRunNote(std::string& v) const { return m_runInfo.ParseRunNote(ReadKeyText("NOTE_RUN"), v); }
    int ReadRunType(std::uint8_t& v) const { return m_runInfo.ParseRunType(ReadKeyText("CODICE_TIPO_RUN"), v); }
    int ReadDriveNumber(std::int32_t& v) const { return m_runInfo.ParseDriveNumber(ReadKeyText("DRIVE_NUMBER"), v); }
    int ReadDrivenNumber(std::int32_t& v) const { return m_runInfo.ParseDrivenNumber(ReadKeyText("DRIVEN_NUMBER"), v); }
    // The logbook writes the circumference in millimetres.
    int ReadWheelCirc(float& v) const { return m_runInfo.ParseWheelCirc(ReadKeyText("WHEEL_CIRC"), v, 0); }
    int ReadTimeDialIn(std::int32_t& v) const { return m_runInfo.ParseTimeDialIn(ReadKeyText("TIME_DIAL_IN"), v); }
    int ReadTimeReaction(std::int32_t& v) const { return m_runInfo.ParseTimeReaction(ReadKeyText("TIME_REACTION"), v); }
    int ReadTime0060(std::int32_t& v) const { return m_runInfo.ParseTime0060(ReadKeyText("TIME_0060"), v); }
    int ReadTime0330(std::int32_t& v) const { return m_runInfo.ParseTime0330(ReadKeyText("TIME_0330"), v); }
    int ReadTime0660(std::int32_t& v) const { return m_runInfo.ParseTime0660(ReadKeyText("TIME_0660"), v); }
    int ReadTime1000(std::int32_t& v) const { return m_runInfo.ParseTime1000(ReadKeyText("TIME_1000"), v); }
    int ReadTime1320(std::int32_t& v) const { return m_runInfo.ParseTime1320(ReadKeyText("TIME_1320"), v); }
    int ReadSpeed0330(float& v) const { return m_runInfo.ParseSpeed0330(ReadKeyText("SPEED_0330"), v); }
    int ReadSpeed0660(float& v) const { return m_runInfo.ParseSpeed0660(ReadKeyText("SPEED_0660"), v); }
    int ReadSpeed1320(float& v) const { return m_runInfo.ParseSpeed1320(ReadKeyText("SPEED_1320"), v); }
    int ReadTimeCompetitorDialIn(std::int32_t& v) const
    {
        return m_runInfo.ParseTimeCompetitorDialIn(ReadKeyText("TIME_COMPETITOR_DIAL_IN"), v);
    }
    int ReadLane(std::uint8_t& v) const { return m_runInfo.ParseLane(ReadKeyText("LANE"), v); }
    int ReadVictory(std::uint8_t& v) const { return m_runInfo.ParseVictory(ReadKeyText("VICTORY"), v); }
    int ReadMarginOfVictory(std::int32_t& v) const
    {
        return m_runInfo.ParseMarginOfVictory(ReadKeyText("MARGIN_OF_VICTORY"), v);
    }
    int ReadMaxRpm(float& v) const { return m_runInfo.ParseMaxRpm(ReadKeyText("MAX_RPM"), v); }
    int ReadMaxSpd(float& v) const { return m_runInfo.ParseMaxSpd(ReadKeyText("MAX_SPD"), v); }
    int ReadMaxTemp1(float& v) const { return m_runInfo.ParseMaxTemp1(ReadKeyText("MAX_TEMP1"), v); }
    int ReadMaxTemp2(float& v) const { return m_runInfo.ParseMaxTemp2(ReadKeyText("MAX_TEMP2"), v); }
    int ReadLaunchRpm(float& v) const { return m_runInfo.ParseLaunchRpm(ReadKeyText("LAUNCH_RPM"), v); }
    int ReadLaunchTemp1(float& v) const { return m_runInfo.ParseLaunchTemp1(ReadKeyText("LAUNCH_TEMP1"), v); }
    int ReadLaunchTemp2(float& v) const { return m_runInfo.ParseLaunchTemp2(ReadKeyText("LAUNCH_TEMP2"), v); }
    int ReadVehicleWeight(float& v) const { return m_runInfo.ParseVehicleWeight(ReadKeyText("VEHICLE_WEIGHT"), v); }
    int ReadPressFrontTire(float& v) const { return m_runInfo.ParsePressFrontTire(ReadKeyText("PRESS_FRONT_TIRE"), v); }
    int ReadPressRearTire(float& v) const { return m_runInfo.ParsePressRearTire(ReadKeyText("PRESS_REAR_TIRE"), v); }
    int ReadWeatherCondition(std::uint8_t& v) const
    {
        return m_runInfo.ParseWeatherCondition(ReadKeyText("WEATHER_CONDITION"), v);
    }
    int ReadWindDirection(std::int16_t& v) const { return m_runInfo.ParseWindDirection(ReadKeyText("WIND_DIRECTION"), v); }
    int ReadWindSpeed(float& v) const { return m_runInfo.ParseWindSpeed(ReadKeyText("WIND_SPEED"), v); }
    int ReadTempAir(float& v) const { return m_runInfo.ParseTempAir(ReadKeyText("TEMP_AIR"), v); }
    int ReadHumidity(float& v) const { return m_runInfo.ParseHumidity(ReadKeyText("HUMIDITY"), v); }
    int ReadPressure(float& v) const { return m_runInfo.ParsePressure(ReadKeyText("PRESSURE"), v); }
    int ReadCorrectedAir(float& v) const { return m_runInfo.ParseCorrectedAir(ReadKeyText("CORRECTED_AIR"), v); }
    int ReadCorrectedAltitude(float& v) const
    {
        return m_runInfo.ParseCorrectedAltitude(ReadKeyText("CORRECTED_ALTITUDE"), v);
    }
    int ReadRatioAirDensity(float& v) const { return m_runInfo.ParseRatioAirDensity(ReadKeyText("RATIO_AIR_DENSITY"), v); }
    int ReadDewPoint(float& v) const { return m_runInfo.ParseDewPoint(ReadKeyText("DEW_POINT"), v); }
    int ReadNoteTimeslip(std::string& v) const { return m_runInfo.ParseNoteTimeSlip(ReadKeyText("NOTE_TIMESLIP"), v); }
    int ReadNoteWeather(std::string& v) const { return m_runInfo.ParseNoteWeather(ReadKeyText("NOTE_WEATHER"), v); }
    int ReadNoteReadings(std::string& v) const { return m_runInfo.ParseNoteReadings(ReadKeyText("NOTE_READINGS"), v); }
    int ReadNoteSettings(std::string& v) const { return m_runInfo.ParseNoteSettings(ReadKeyText("NOTE_SETTINGS"), v); }
    int ReadShiftRpmValue(float& v) const { return m_runInfo.ParseShiftRpmValue(ReadKeyText("SHIFT_RPM_VALUE"), v); }
    int ReadShiftRpmDistance(float& v) const
    {
        return m_runInfo.ParseShiftRpmDistance(ReadKeyText("SHIFT_RPM_DISTANCE"), v);
    }
    int ReadShiftRpmTime(std::int32_t& v) const { return m_runInfo.ParseShiftRpmTime(ReadKeyText("SHIFT_RPM_TIME"), v); }
    int ReadRpm121Value(float& v) const { return m_runInfo.ParseRpm121Value(ReadKeyText("RPM_121_VALUE"), v); }
    int ReadRpm121Distance(float& v) const { return m_runInfo.ParseRpm121Distance(ReadKeyText("RPM_121_DISTANCE"), v); }
    int ReadRpm121Time(std::int32_t& v) const { return m_runInfo.ParseRpm121Time(ReadKeyText("RPM_121_TIME"), v); }
    int ReadTimeCarReaction(std::int32_t& v) const
    {
        return m_runInfo.ParseTimeCarReaction(ReadKeyText("TIME_CAR_REACTION"), v);
    }

    RunInfoHelper m_runInfo;
};

#include "_common_code/database_prove/garvexexport_apply.h"
