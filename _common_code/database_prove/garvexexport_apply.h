#pragma once
// Application of the pending slip export files at start-up; included by
// garvexexport.h.
//
// For each file: its run row by "CODICE_RUN", the test row of that run, the
// test file opened into the working test (version 600 or later), the run of
// the row's number in that file; each accepted value that differs from the
// run's replaces it, in the run record and the run row (the seven last keys in
// the row only). A file is deleted only once everything it holds is stored:
// when the test file cannot be saved, the row is not written and the file
// stays for the next start, so no value is lost.
//
// DragTest is the analysis program's drag test: OpenDRKFile(path, 1, &err,
// unitFlags), SaveDRKFile(&err, -1), GetMessageText, m_descProva.version,
// m_descProva2.runCount, m_runInfo.

namespace slip_export_detail {

// Macros rather than helpers: the run record is a packed file record, whose
// fields cannot be bound to references.

// A value for the run record and the run row (toRecord) or the row only.
#define PELMORA_SLIP_VALUE(KEY, GETTER, TYPE, FIELD, TO_RECORD)                              \
    {                                                                                       \
        TYPE v{};                                                                           \
        if (reader.HasKey(KEY) && reader.GETTER(v) && !(v == static_cast<TYPE>(record.FIELD))) { \
            if (TO_RECORD) record.FIELD = v;                                                \
            row.FIELD = v;                                                                  \
            changed = true;                                                                 \
        }                                                                                   \
    }
// A time: read in ten-thousandths, compared in milliseconds, stored as both.
#define PELMORA_SLIP_TIME(KEY, GETTER, FIELD, SETTER, TO_RECORD)              \
    {                                                                        \
        std::int32_t v{};                                                    \
        if (reader.HasKey(KEY) && reader.GETTER(v)) {                        \
            const std::int32_t ms = v / 10;                                  \
            if (ms != record.FIELD) {                                        \
                if (TO_RECORD)                                               \
                    record.SETTER(ms, v);                                    \
                row.SETTER(ms, v);                                           \
                changed = true;                                              \
            }                                                                \
        }                                                                    \
    }
#define PELMORA_SLIP_TEXT(KEY, GETTER, FIELD)                                                        \
    {                                                                                                \
        std::string v;                                                                               \
        if (reader.HasKey(KEY) && reader.GETTER(v) && v != pelmora::FieldToString(record.FIELD)) { \
            pelmora::CopyToField(record.FIELD, v);                                                  \
            row.FIELD = v;                                                                           \
            changed = true;                                                                          \
        }                                                                                            \
    }

// Applies the current file's values to the run record and the run row; true
// when any value changed. A key that the file does not hold changes nothing:
// the logbook leaves out what it does not know, and an absent note must not
// clear the one the user wrote.
template <class Reader, class RunRecord>
bool ApplySlipValues(const Reader& reader, RunRecord& record, CRSDbRunDragster::tagRUN_DB& row)
{
    bool changed = false;
    PELMORA_SLIP_TEXT("NOME_RUN", ReadRunName, NOME_RUN)
    PELMORA_SLIP_TEXT("NOTE_RUN", ReadRunNote, NOTE_RUN)
    PELMORA_SLIP_VALUE("CODICE_TIPO_RUN", ReadRunType, std::uint8_t, CODICE_TIPO_RUN, true)
    PELMORA_SLIP_VALUE("DRIVE_NUMBER", ReadDriveNumber, std::int32_t, DRIVE_NUMBER, true)
    PELMORA_SLIP_VALUE("DRIVEN_NUMBER", ReadDrivenNumber, std::int32_t, DRIVEN_NUMBER, true)
    PELMORA_SLIP_VALUE("WHEEL_CIRC", ReadWheelCirc, float, WHEEL_CIRC, true)
    PELMORA_SLIP_TIME("TIME_DIAL_IN", ReadTimeDialIn, TIME_DIAL_IN, SetTimeDialIn, true)
    PELMORA_SLIP_TIME("TIME_REACTION", ReadTimeReaction, TIME_REACTION, SetTimeReaction, true)
    PELMORA_SLIP_TIME("TIME_0060", ReadTime0060, TIME_0060, SetTime0060, true)
    PELMORA_SLIP_TIME("TIME_0330", ReadTime0330, TIME_0330, SetTime0330, true)
    PELMORA_SLIP_TIME("TIME_0660", ReadTime0660, TIME_0660, SetTime0660, true)
    PELMORA_SLIP_TIME("TIME_1000", ReadTime1000, TIME_1000, SetTime1000, true)
    PELMORA_SLIP_TIME("TIME_1320", ReadTime1320, TIME_1320, SetTime1320, true)
    PELMORA_SLIP_VALUE("SPEED_0330", ReadSpeed0330, float, SPEED_0330, true)
    PELMORA_SLIP_VALUE("SPEED_0660", ReadSpeed0660, float, SPEED_0660, true)
    PELMORA_SLIP_VALUE("SPEED_1320", ReadSpeed1320, float, SPEED_1320, true)
    PELMORA_SLIP_TIME("TIME_COMPETITOR_DIAL_IN", ReadTimeCompetitorDialIn, TIME_COMPETITOR_DIAL_IN,
                      SetTimeCompetitorDialIn, true)
    PELMORA_SLIP_VALUE("LANE", ReadLane, std::uint8_t, LANE, true)
    PELMORA_SLIP_VALUE("VICTORY", ReadVictory, std::uint8_t, VICTORY, true)
    PELMORA_SLIP_TIME("MARGIN_OF_VICTORY", ReadMarginOfVictory, MARGIN_OF_VICTORY, SetMarginOfVictory, true)
    PELMORA_SLIP_VALUE("MAX_RPM", ReadMaxRpm, float, MAX_RPM, true)
    PELMORA_SLIP_VALUE("MAX_SPD", ReadMaxSpd, float, MAX_SPD, true)
    PELMORA_SLIP_VALUE("MAX_TEMP1", ReadMaxTemp1, float, MAX_TEMP1, true)
    PELMORA_SLIP_VALUE("MAX_TEMP2", ReadMaxTemp2, float, MAX_TEMP2, true)
    PELMORA_SLIP_VALUE("LAUNCH_RPM", ReadLaunchRpm, float, LAUNCH_RPM, true)
    PELMORA_SLIP_VALUE("LAUNCH_TEMP1", ReadLaunchTemp1, float, LAUNCH_TEMP1, true)
    PELMORA_SLIP_VALUE("LAUNCH_TEMP2", ReadLaunchTemp2, float, LAUNCH_TEMP2, true)
    PELMORA_SLIP_VALUE("VEHICLE_WEIGHT", ReadVehicleWeight, float, VEHICLE_WEIGHT, true)
    PELMORA_SLIP_VALUE("PRESS_FRONT_TIRE", ReadPressFrontTire, float, PRESS_FRONT_TIRE, true)
    PELMORA_SLIP_VALUE("PRESS_REAR_TIRE", ReadPressRearTire, float, PRESS_REAR_TIRE, true)
    PELMORA_SLIP_VALUE("WEATHER_CONDITION", ReadWeatherCondition, std::uint8_t, WEATHER_CONDITION, true)
    PELMORA_SLIP_VALUE("WIND_DIRECTION", ReadWindDirection, std::int16_t, WIND_DIRECTION, true)
    PELMORA_SLIP_VALUE("WIND_SPEED", ReadWindSpeed, float, WIND_SPEED, true)
    PELMORA_SLIP_VALUE("TEMP_AIR", ReadTempAir, float, TEMP_AIR, true)
    PELMORA_SLIP_VALUE("HUMIDITY", ReadHumidity, float, HUMIDITY, true)
    PELMORA_SLIP_VALUE("PRESSURE", ReadPressure, float, PRESSURE, true)
    PELMORA_SLIP_VALUE("CORRECTED_AIR", ReadCorrectedAir, float, CORRECTED_AIR, true)
    PELMORA_SLIP_VALUE("CORRECTED_ALTITUDE", ReadCorrectedAltitude, float, CORRECTED_ALTITUDE, true)
    PELMORA_SLIP_VALUE("RATIO_AIR_DENSITY", ReadRatioAirDensity, float, RATIO_AIR_DENSITY, true)
    PELMORA_SLIP_VALUE("DEW_POINT", ReadDewPoint, float, DEW_POINT, true)
    PELMORA_SLIP_TEXT("NOTE_TIMESLIP", ReadNoteTimeslip, NOTE_TIMESLIP)
    PELMORA_SLIP_TEXT("NOTE_WEATHER", ReadNoteWeather, NOTE_WEATHER)
    PELMORA_SLIP_TEXT("NOTE_READINGS", ReadNoteReadings, NOTE_READINGS)
    PELMORA_SLIP_TEXT("NOTE_SETTINGS", ReadNoteSettings, NOTE_SETTINGS)
    // The last seven are computed from the recording in the test file, which
    // keeps its own values; the logbook's go to the run row only.
    PELMORA_SLIP_VALUE("SHIFT_RPM_VALUE", ReadShiftRpmValue, float, SHIFT_RPM_VALUE, false)
    PELMORA_SLIP_VALUE("SHIFT_RPM_DISTANCE", ReadShiftRpmDistance, float, SHIFT_RPM_DISTANCE, false)
    PELMORA_SLIP_TIME("SHIFT_RPM_TIME", ReadShiftRpmTime, SHIFT_RPM_TIME, SetShiftRpmTime, false)
    PELMORA_SLIP_VALUE("RPM_121_VALUE", ReadRpm121Value, float, RPM_121_VALUE, false)
    PELMORA_SLIP_VALUE("RPM_121_DISTANCE", ReadRpm121Distance, float, RPM_121_DISTANCE, false)
    PELMORA_SLIP_TIME("RPM_121_TIME", ReadRpm121Time, RPM_121_TIME, SetRpm121Time, false)
    PELMORA_SLIP_TIME("TIME_CAR_REACTION", ReadTimeCarReaction, TIME_CAR_REACTION, SetTimeCarReaction, false)
    return changed;
}

#undef PELMORA_SLIP_VALUE
#undef PELMORA_SLIP_TIME
#undef PELMORA_SLIP_TEXT

}  // namespace slip_export_detail

// Applies every pending export file of the program folder to its run; returns
// the number of files applied and deleted. The working test must have its
// sensor manager; showError receives the texts of a test file that fails to
// open or to save.
template <class RunInfoHelper, class DragTest>
int ApplySlipExportFiles(CQELGestioneDBProvePelmora& db, const std::filesystem::path& programFolder,
                         DragTest& test, const unsigned char* unitFlags,
                         const std::function<void(const std::string&)>& showError)
{
    using Row = CRSDbRunDragster::tagRUN_DB;
    if (!db.IsOpen() || !db.m_pRsRun || !db.m_pRsProve) return 0;

    CSlipExportReader<RunInfoHelper> reader(programFolder);
    std::vector<std::string> files;
    if (!reader.FindExportFiles(&files)) return 0;

    const auto show = [&](int code) {
        if (!showError) return;
        std::string text, key, table;
        test.GetMessageText(code, text, key, table);
        showError(text);
    };

    int applied = 0;
    // Files the test database refused, and the first reason: said once after
    // the pass, for the same cause would refuse every file.
    std::vector<std::string> refusedFiles;
    std::string refusal;
    const auto refused = [&](const std::string& file, std::string reason) {
        refusedFiles.push_back(file);
        if (refusal.empty()) refusal = std::move(reason);
    };
    for (const std::string& file : files) {
        // Every refusal below leaves the file for the next start.
        std::int32_t runCode = -1;
        if (!reader.ReadRunCode(file, runCode)) continue;
        Row row;
        row.CODICE_RUN = runCode;
        CRSDbProve::tagPROVA_DB testRow;
        bool found = false;
        std::string failed = pelmora::HoldDatabaseFailure("opening", &db, [&] {
            if (db.m_pRsRun->Find(&row, CRSDbRunDragster::kFindByCode) != 1) return;
            db.m_pRsRun->CloseIfOpen();
            testRow.CODICE_PROVA = row.CODICE_PROVA;
            found = db.m_pRsProve->Find(&testRow, CRSDbProve::kFindByCode) == 1;
            db.m_pRsProve->CloseIfOpen();
        });
        if (!failed.empty()) {
            refused(file, std::move(failed));
            continue;
        }
        if (!found) continue;

        const std::string testPath = testRow.FilePath();
        int err = 0;
        const int opened = test.OpenDRKFile(testPath.c_str(), 1, &err, unitFlags);
        if (opened == 0) {
            show(err);
            continue;
        }
        if (opened != 1 || test.m_descProva.version < 600) continue;
        const std::size_t runs = std::min<std::size_t>(test.m_descProva2.runCount, test.m_runInfo.size());
        std::size_t runIndex = runs;
        for (std::size_t i = 0; i < runs; ++i) {
            if (static_cast<std::int32_t>(test.m_runInfo[i].NUMERO_RUN) == row.NUMERO_RUN) {
                runIndex = i;
                break;
            }
        }
        if (runIndex == runs) continue;

        reader.SetFile(file);
        const bool changed = slip_export_detail::ApplySlipValues(reader, test.m_runInfo[runIndex], row);
        if (changed) {
            err = 0;
            if (test.SaveDRKFile(&err, -1) != 1) {
                // The row is not written either: the test file and the row
                // stay alike, and the next start tries the file again.
                show(err);
                continue;
            }
        }
        int written = 0;
        failed = pelmora::HoldDatabaseFailure("updating", &db, [&] { written = db.m_pRsRun->UpdateByCode(row, 1); });
        if (!failed.empty()) {
            // The test file may hold the new values already: the next start
            // finds them equal and writes the row.
            refused(file, std::move(failed));
            continue;
        }
        if (written != 1) continue;
        std::error_code ec;
        if (std::filesystem::remove(file, ec)) ++applied;
    }
    if (!refusedFiles.empty() && showError)
        showError(pelmora::Utf8ToCp1252("These slip export files could not be applied to their runs: the test database "
                                        "did not take them. They stay in the program folder and are applied at a "
                                        "later start." +
                                        pelmora::NamedList(refusedFiles) + "\n\n" + refusal));
    return applied;
}
