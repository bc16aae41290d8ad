/*
 * Turns the shown runs into the text of the run report and works out how that text is split over
 * printed pages. Build calls one function per section, and these format each run's record into one
 * cell per column, so the cells of a row follow the order of the columns. The row ids set here are
 * what DialogOfId later maps to a dialog, so the two must be changed together. The page functions
 * need only counts of lines and cells and know nothing of the content.
 */
#include "analysis/run_report/runreportmodel.h"

#include <algorithm>
#include <climits>
#include <functional>

#include "_common_code/gestione_drk/qelgestionefiledrk.h"
#include "_common_code/gestione_utilita/floatutils.h"
#include "analysis/core/qelutilityruninfo.h"
#include "platform/text_codec.h"

namespace {

using U = CQELUtilityRunInfo;
using Cell = std::function<std::string(const RUNINFO&)>;
using Columns = std::vector<const IRunReportColumn*>;

// Takes the field by array reference, so its size stays part of the type and a plain char pointer
// does not compile. The record holds CP1252 text, while the report's strings are UTF-8.
template <std::size_t N>
std::string Text(const char (&field)[N]) {
    return pelmora::Cp1252ToUtf8(pelmora::FieldToString(field));
}

// Calls the cell function once per column, in order, so cells[i] belongs to columns[i]. The
// function sees only the RUNINFO; a row that also needs the column's speed unit, channels or
// reading windows has to be built another way.
void AddRow(RunReportSection& s, const Columns& columns, const char* label, int id, const Cell& cell) {
    RunReportRow row;
    row.label = label;
    row.id = id;
    for (const auto* c : columns)
        row.cells.push_back(cell(c->Run()));
    s.rows.push_back(std::move(row));
}

RunReportSection GeneralInformation(const Columns& cols, int vehicle) {
    RunReportSection s{"General information", {}, {}};
    AddRow(s, cols, "Date / Time", 1, [](const RUNINFO& r) { return U::FormatDate(static_cast<std::time_t>(r.DATE_TIME)); });
    AddRow(s, cols, "Event", 2, [](const RUNINFO& r) { return U::FormatRunType(r.CODICE_TIPO_RUN); });
    AddRow(s, cols, "Run name", 3, [](const RUNINFO& r) {
        // The name is formatted while still in CP1252 and converted last, so Text, which converts
        // at once, does not fit here.
        return pelmora::Cp1252ToUtf8(U::FormatRunName(pelmora::FieldToString(r.NOME_RUN)));
    });
    AddRow(s, cols, "Drive gear teeth", 5, [](const RUNINFO& r) { return U::FormatDriveNumber(r.DRIVE_NUMBER); });
    AddRow(s, cols, "Driven gear teeth", 6, [](const RUNINFO& r) { return U::FormatDrivenNumber(r.DRIVEN_NUMBER); });
    // One cell function and id 7 serve both labels because at most one of the two rows is added:
    // types 0 and 1 get the wheel, type 2 the track driver, and another value gets neither.
    const Cell wheel = [](const RUNINFO& r) { return U::FormatWheelCirc(r.WHEEL_CIRC, 1); };
    if (vehicle == 0 || vehicle == 1)
        AddRow(s, cols, "Wheel circumference", 7, wheel);
    if (vehicle == 2)
        AddRow(s, cols, "Track driver circumference", 7, wheel);
    AddRow(s, cols, "Comments", 9, [](const RUNINFO& r) { return Text(r.NOTE_RUN); });
    return s;
}

RunReportSection RunPerformance(const Columns& cols, int length, int vehicle) {
    RunReportSection s{"Run performance", {}, {}};
    AddRow(s, cols, "Time of Day", 100, [](const RUNINFO& r) { return U::FormatTimeOfDay(static_cast<std::time_t>(r.DATE_TIME)); });
    AddRow(s, cols, "Lane", 101, [](const RUNINFO& r) { return U::FormatLane(r.LANE); });
    AddRow(s, cols, "Dial-In", 102, [](const RUNINFO& r) { return U::FormatSlipTime(r.TIMENEW_DIAL_IN); });
    AddRow(s, cols, "Reaction", 103, [](const RUNINFO& r) { return U::FormatTimeReaction(r.TIMENEW_REACTION); });
    AddRow(s, cols, "60'", 104, [](const RUNINFO& r) { return U::FormatSlipTime(r, 60); });

    const Cell t330 = [](const RUNINFO& r) { return U::FormatSlipSplit(r, 330); };
    const Cell t660 = [](const RUNINFO& r) { return U::FormatSlipSplit(r, 660); };
    const Cell t500 = [](const RUNINFO& r) { return U::FormatSlipSplit(r, 500); };
    const Cell t1000 = [](const RUNINFO& r) { return U::FormatSlipSplit(r, 1000); };
    const Cell t1320 = [](const RUNINFO& r) { return U::FormatSlipSplit(r, 1320); };
    // The id is a focus code and does not stand for a distance: 107 is the 660 ft time in most
    // cases but the 500 ft time for length 3, which has no 330 ft row. The default branch serves
    // length 1 and also takes a code not listed here.
    switch (length) {
    case 2: AddRow(s, cols, "330'", 105, t330); break;
    case 0: AddRow(s, cols, "330'", 105, t330); AddRow(s, cols, "1/8th mile ET", 107, t660); break;
    case 3: AddRow(s, cols, "500' ET", 107, t500); break;
    default:
        AddRow(s, cols, "330'", 105, t330);
        AddRow(s, cols, "660'", 107, t660);
        AddRow(s, cols, "1000'", 109, t1000);
        AddRow(s, cols, "1/4th mile ET", 110, t1320);
        break;
    }
    // Built by hand because the prediction needs the column's speed unit, which a Cell does not
    // receive. The row keeps id -1, so DialogOfId finds no dialog for it. The flag is checked for
    // each run, so one row can mix predicted times with "not possible".
    if (vehicle == 0 || vehicle == 1) {
        RunReportRow row;
        row.label = "ET prediction";
        for (const auto* c : cols) {
            const RUNINFO& r = c->Run();
            row.cells.push_back(r.ET_PREDICTION_FLAG != 0
                                    ? U::FormatETPrediction(U::PredictedTimeTenThousandths(r.ET_PREDICTED),
                                                            r.ET_REFERENCE_SPEED, c->SpeedUnitFlag())
                                    : std::string("not possible"));
        }
        s.rows.push_back(std::move(row));
    }
    const Cell s330 = [](const RUNINFO& r) { return U::FormatSlipSpeed(r.SPEED_0330); };
    const Cell s660 = [](const RUNINFO& r) { return U::FormatSlipSpeed(r.SPEED_0660); };
    // A 500 ft race reads its speed from SPEED_0660 and shares id 108 with the 660 ft rows, just
    // as its time shares id 107.
    switch (length) {
    case 2: AddRow(s, cols, "330' mph", 106, s330); break;
    case 0: AddRow(s, cols, "330' mph", 106, s330); AddRow(s, cols, "1/8th mph", 108, s660); break;
    case 3: AddRow(s, cols, "500' mph", 108, s660); break;
    case 1:
        AddRow(s, cols, "330' mph", 106, s330);
        AddRow(s, cols, "660' mph", 108, s660);
        AddRow(s, cols, "1/4th mph", 111, [](const RUNINFO& r) { return U::FormatSlipSpeed(r.SPEED_1320); });
        break;
    default: break;
    }
    AddRow(s, cols, "Comments", 113, [](const RUNINFO& r) { return Text(r.NOTE_TIMESLIP); });
    // Each point takes three rows, and each row formats the point again and keeps one part of it:
    // value, distance or time. Type 1 has none of these rows.
    if (vehicle == 0 || vehicle == 2) {
        // Shown as the racer reads them: the time from the run start.
        AddRow(s, cols, "Shift RPM", 114, [](const RUNINFO& r) { return U::FormatShiftPoint(r).value; });
        AddRow(s, cols, "Shift RPM distance", 115, [](const RUNINFO& r) { return U::FormatShiftPoint(r).distance; });
        AddRow(s, cols, "Shift RPM time", 116, [](const RUNINFO& r) { return U::FormatShiftPoint(r).time; });
        AddRow(s, cols, "Rpm / Shaft 1:1", 117, [](const RUNINFO& r) { return U::FormatRpm121Point(r).value; });
        AddRow(s, cols, "Rpm / Shaft 1:1 distance", 118, [](const RUNINFO& r) { return U::FormatRpm121Point(r).distance; });
        AddRow(s, cols, "Rpm / Shaft 1:1 time", 119, [](const RUNINFO& r) { return U::FormatRpm121Point(r).time; });
    }
    // Types 0 and 2 show the same field under id 120 with their own label. That id is the upper
    // end of the run performance range in DialogOfId, so a row with a higher id needs that range
    // widened.
    const Cell reaction = [](const RUNINFO& r) { return U::FormatTimeCarReaction(r.TIMENEW_CAR_REACTION); };
    if (vehicle == 0)
        AddRow(s, cols, "Time car reaction", 120, reaction);
    if (vehicle == 2)
        AddRow(s, cols, "Time snowmobile reaction", 120, reaction);
    return s;
}

// Folds only the letters A to Z, so "EGT" matches "egt" while accented UTF-8 letters must match
// byte for byte. The length test comes first because the loop indexes b with a's length.
bool SameNameNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Has one row per channel number and puts that channel's values at the markers into one cell per
// run. When all runs call the channel by the same name, it becomes the row label and the cells
// hold values alone; otherwise the label is empty and each cell with values starts with its own
// channel name.
RunReportSection MarkersValues(const Columns& cols, int length) {
    RunReportSection s{"Markers' values", {}, {}};
    const char* markers = length == 2   ? "[0] - [60] - [330]"
                          : length == 1 ? "[0] - [60] - [330] - [660] - [1000] - [1320]"
                          : length == 0 ? "[0] - [60] - [330] - [660]"
                                        : "[0] - [60] - [500]";
    int rows = 0;
    for (const auto* c : cols) {
        s.titleCells.push_back(markers);
        // The run with the most channels sets the number of rows. Runs with 3 and 5 channels give
        // 5 rows, and the first run's cells are empty in the last two.
        rows = std::max(rows, c->ChannelCount());
    }
    // The markers each race length shows, in marker order: 0 the run start,
    // then the split distances (a 500 ft race has its own split time).
    std::vector<int> feet;
    // The values carry no distances of their own, so these lists must keep the same markers in the
    // same order as the title texts above.
    switch (length) {
    case 2: feet = {0, 60, 330}; break;
    case 0: feet = {0, 60, 330, 660}; break;
    case 1: feet = {0, 60, 330, 660, 1000, 1320}; break;
    default: feet = {0, 60, 500}; break;
    }
    for (int j = 0; j < rows; ++j) {
        // Reading cols[0] is valid because rows stays 0 without columns and the loop is then not
        // entered.
        const std::string first = cols[0]->ChannelCount() > j ? cols[0]->ChannelName(j) : std::string();
        bool common = true;
        for (const auto* c : cols) {
            // One run that lacks channel j or names it differently is enough to lose the shared
            // label. If the first run lacks it, the first test already ends the search.
            if (c->ChannelCount() <= j || !SameNameNoCase(c->ChannelName(j), first)) {
                common = false;
                break;
            }
        }
        RunReportRow row;
        row.label = common ? first : std::string();
        for (const auto* c : cols) {
            // Each marker the run has a value at shows it; one it has none at
            // (no time on the slip, or a time past the end of the log) shows
            // the mark the report gives a split it cannot tell. A channel
            // with no value at any marker keeps an empty cell.
            std::string values;
            bool any = false;
            // With the channel count in the loop condition, a run without channel j asks for no
            // value, leaves `any` false and ends with an empty cell.
            for (std::size_t k = 0; c->ChannelCount() > j && k < feet.size(); ++k) {
                // Starts as the missing mark and is replaced only when SplitValue reports a value,
                // so each marker keeps its place. With values at 0 and 330 but none at 60, the
                // mark stands in the middle bracket.
                std::string v = U::kMissing;
                float value = 0.0f;
                if (c->SplitValue(j, feet[k], value)) {
                    FormatSignificant(v, value, 3);
                    any = true;
                }
                values += (k ? " - [" : "[") + v + "]";
            }
            std::string cell;
            if (any)
                cell = (common ? std::string() : c->ChannelName(j) + " ") + values;
            row.cells.push_back(std::move(cell));
        }
        s.rows.push_back(std::move(row));
    }
    return s;
}

// A row of the runs' readings as FormatReadings shows them with the windows
// each run has at the race length.
void AddReadingRow(RunReportSection& s, const Columns& columns, const char* label, int id, int length,
                   std::string U::ReadingTexts::*text) {
    RunReportRow row;
    row.label = label;
    row.id = id;
    // The member pointer picks which text of FormatReadings the row shows. The whole set is
    // formatted again for each cell and the other texts are dropped. The windows are asked per
    // run, since two runs in the same report can have different ones.
    for (const auto* c : columns)
        row.cells.push_back(U::FormatReadings(c->Run(), c->ReadingWindowsAt(length)).*text);
    s.rows.push_back(std::move(row));
}

RunReportSection TachometerReadings(const Columns& cols, int length) {
    RunReportSection s{"Tachometer readings", {}, {}};
    AddReadingRow(s, cols, "Maximum rpm", 200, length, &U::ReadingTexts::maxRpm);
    // The numbers run against the row order: the cylinder head reads the texts ending in 2 and the
    // exhaust those ending in 1. The launch rows in Settings pair them the same way.
    AddReadingRow(s, cols, "Maximum temp: Cyl head", 201, length, &U::ReadingTexts::maxTemp2);
    AddReadingRow(s, cols, "Maximum temp: EGT", 202, length, &U::ReadingTexts::maxTemp1);
    AddRow(s, cols, "Comments", 203, [](const RUNINFO& r) { return Text(r.NOTE_READINGS); });
    return s;
}

// Its ids, 300 to 304, open the same dialog as the 200 to 203 of the tachometer readings. The tire
// pressure row is left out for type 2, and the other ids do not close up to fill the gap.
RunReportSection Settings(const Columns& cols, int length, int vehicle) {
    RunReportSection s{"Settings", {}, {}};
    AddReadingRow(s, cols, "Launch: Cyl head temp", 300, length, &U::ReadingTexts::launchTemp2);
    AddReadingRow(s, cols, "Launch: Exhaust temp", 301, length, &U::ReadingTexts::launchTemp1);
    AddReadingRow(s, cols, "Launch: rpm", 302, length, &U::ReadingTexts::launchRpm);
    if (vehicle == 0 || vehicle == 1)
        AddRow(s, cols, "Tire pressure (both)", 303, [](const RUNINFO& r) { return U::FormatPressRearTire(r.PRESS_REAR_TIRE); });
    AddRow(s, cols, "Comments", 304, [](const RUNINFO& r) { return Text(r.NOTE_SETTINGS); });
    return s;
}

// Depends on neither race length nor vehicle type, so its eleven rows, ids 400 to 410, are present
// in every report.
RunReportSection Conditions(const Columns& cols) {
    RunReportSection s{"Conditions", {}, {}};
    AddRow(s, cols, "Wind direction", 400, [](const RUNINFO& r) { return U::FormatWindDirection(r.WIND_DIRECTION); });
    AddRow(s, cols, "Wind speed", 401, [](const RUNINFO& r) { return U::FormatWindSpeed(r.WIND_SPEED); });
    AddRow(s, cols, "Weather", 402, [](const RUNINFO& r) { return U::FormatWeatherCondition(r.WEATHER_CONDITION); });
    AddRow(s, cols, "Temperature", 403, [](const RUNINFO& r) { return U::FormatTempAir(r.TEMP_AIR); });
    AddRow(s, cols, "Humidity", 404, [](const RUNINFO& r) { return U::FormatHumidity(r.HUMIDITY); });
    AddRow(s, cols, "Barometer", 405, [](const RUNINFO& r) { return U::FormatPressure(r.PRESSURE); });
    AddRow(s, cols, "Corrected air factor", 406, [](const RUNINFO& r) { return U::FormatCorrectedAir(r.CORRECTED_AIR); });
    AddRow(s, cols, "Density altitude", 407, [](const RUNINFO& r) { return U::FormatCorrectedAltitude(r.CORRECTED_ALTITUDE); });
    AddRow(s, cols, "Air density ratio [%]", 408, [](const RUNINFO& r) { return U::FormatRatioAirDensity(r.RATIO_AIR_DENSITY); });
    AddRow(s, cols, "Dew point [degrees]", 409, [](const RUNINFO& r) { return U::FormatDewPoint(r.DEW_POINT); });
    AddRow(s, cols, "Comments", 410, [](const RUNINFO& r) { return Text(r.NOTE_WEATHER); });
    return s;
}

}  // namespace

// All six sections are made even without columns; their rows then have no cells, and the markers
// section has no rows. The result holds only its own strings, so the columns need to live no
// longer than this call.
std::vector<RunReportSection> RunReportModel::Build(const std::vector<const IRunReportColumn*>& columns,
                                                    int raceLength, int vehicleType) {
    std::vector<RunReportSection> out;
    out.push_back(GeneralInformation(columns, vehicleType));
    out.push_back(RunPerformance(columns, raceLength, vehicleType));
    out.push_back(MarkersValues(columns, raceLength));
    out.push_back(TachometerReadings(columns, raceLength));
    out.push_back(Settings(columns, raceLength, vehicleType));
    out.push_back(Conditions(columns));
    return out;
}

// The ranges have gaps: 4 lies between two general information ranges and gives kNoDialog, as does
// the -1 of a row without an id. A new row whose id falls outside these ranges opens nothing.
int RunReportModel::DialogOfId(int id) {
    if ((id >= 1 && id <= 3) || (id >= 5 && id <= 9))
        return kGeneralInfo;
    if (id >= 100 && id <= 120)
        return kRunPerformance;
    if ((id >= 200 && id <= 203) || (id >= 300 && id <= 304))
        return kSettingsReadings;
    if (id >= 400 && id <= 410)
        return kConditions;
    return kNoDialog;
}

int RunReportPages::CountLines(const std::vector<RunReportSection>& sections) {
    int lines = 0;
    for (const auto& s : sections)
        lines += 2 + static_cast<int>(s.rows.size());
    return lines;
}

// Both divisions round up. With 120 lines, 3 run cells and 52 lines per page there are 3 pages
// down and 2 across, 6 in all.
int RunReportPages::PageCount(int lines, int cells, int linesPerPage) {
    if (cells <= 0 || lines <= 0)
        return 0;
    // Keeps the division below from dividing by zero when the page holds no line. PageAt clamps in
    // the same way, so that both number the pages alike.
    linesPerPage = std::max(1, linesPerPage);
    return ((lines + linesPerPage - 1) / linesPerPage) * ((cells + kPrintColumns - 1) / kPrintColumns);
}

RunReportPages::Page RunReportPages::PageAt(int page, int cells, int linesPerPage) {
    Page p;
    const int across = (cells + kPrintColumns - 1) / kPrintColumns;
    // The returned page is empty: its last line and cell are -1, below the first ones, so an
    // inclusive loop over it does nothing.
    if (across <= 0 || page < 1)
        return p;
    linesPerPage = std::max(1, linesPerPage);
    const int columnPage = (page - 1) % across;
    const int linePage = (page - 1) / across;
    p.firstLine = linePage * linesPerPage;
    p.lastLine = p.firstLine + linesPerPage - 1;
    p.firstCell = columnPage * kPrintColumns;
    p.lastCell = p.firstCell + kPrintColumns - 1;
    return p;
}

// Leaves 30 units free on each side, gives a fifth of the rest to the labels and shares the other
// four fifths among the run columns. A width of 1060 gives labels from 30 to 230 and runs from 230
// to 630 and 630 to 1030, counted from pageLeft. Each width is cut to a whole number, so the last
// column can end slightly before the right margin.
void RunReportPages::CellSpan(int pageLeft, int pageWidth, int position, int& left, int& right) {
    const int usable = pageWidth - 60;
    const int labelWidth = static_cast<int>(usable * static_cast<double>(0.2f));
    const int runWidth = static_cast<int>(usable * static_cast<double>(0.8f) / kPrintColumns);
    if (position == 0) {
        left = pageLeft + 30;
        right = left + labelWidth;
    } else {
        left = pageLeft + 30 + labelWidth + (position - 1) * runWidth;
        right = left + runWidth;
    }
}
