#pragma once
// The content of the run report, apart from any window: one column per
// shown run, six sections of rows whose presence depends on the race length
// and the vehicle type, each row with its label, its dialog focus code and
// one text per run column. Also the page arithmetic of the printed report.
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/core/qelutilityruninfo.h"

// What the report reads of one run column: its run record and its test's
// channels.
class IRunReportColumn {
public:
    virtual ~IRunReportColumn() = default;
    virtual const RUNINFO& Run() const = 0;
    virtual int ChannelCount() const = 0;
    virtual std::string ChannelName(int channel) const = 0;
    // 1 when the run's test shows its speeds in mph, else they are in km/h.
    virtual int SpeedUnitFlag() const = 0;
    // The value of a channel at one marker: feet 0 is the run start, 60,
    // 330, 660, 1000 and 1320 the slip's time there, 500 the 500-ft time.
    // False when the run has no value there: the slip has no such time, or
    // the time lies past the end of the log.
    virtual bool SplitValue(int channel, int feet, float& value) const = 0;
    // Which windows of its readings (maxima, launch values) the run has at
    // the race length (code as Build takes it): a reading that is 0 without
    // its window shows "----".
    virtual CQELUtilityRunInfo::ReadingWindows ReadingWindowsAt(int raceLength) const = 0;
};

struct RunReportRow {
    std::string label;
    int id = -1;                      // dialog focus code, -1 for none
    std::vector<std::string> cells;   // one per run column
};

struct RunReportSection {
    std::string title;
    std::vector<std::string> titleCells;   // only "Markers' values" has some
    std::vector<RunReportRow> rows;
};

class RunReportModel {
public:
    // Race length codes: 0 660 ft, 1 1320 ft, 2 330 ft, 3 500 ft.
    // Vehicle types: 0 junior dragster, 1 full-scale dragster, 2 snowmobile.
    static std::vector<RunReportSection> Build(const std::vector<const IRunReportColumn*>& columns,
                                               int raceLength, int vehicleType);

    // The dialog a row id opens: 0 none, 1 general information, 2 run
    // performance, 3 settings and tachometer readings, 4 conditions.
    enum Dialog : int { kNoDialog = 0, kGeneralInfo, kRunPerformance, kSettingsReadings, kConditions };
    static int DialogOfId(int id);
};

// The printed report: lines numbered over the whole report (each title, each
// row and one blank line after each section), run cells numbered from 0.
class RunReportPages {
public:
    static constexpr int kPrintColumns = 2;
    static constexpr int kPrintLines = 52;

    static int CountLines(const std::vector<RunReportSection>& sections);
    // Across the run columns first, then down the lines; 0 without a column.
    // `linesPerPage` is what the printed page holds (at least 1).
    static int PageCount(int lines, int cells, int linesPerPage = kPrintLines);
    struct Page {
        int firstLine = 0, lastLine = -1;   // inclusive
        int firstCell = 0, lastCell = -1;   // inclusive
    };
    static Page PageAt(int page, int cells, int linesPerPage = kPrintLines);   // page from 1
    // Horizontal span of position 0 (labels) or 1.. (run columns on the page).
    static void CellSpan(int pageLeft, int pageWidth, int position, int& left, int& right);
};
