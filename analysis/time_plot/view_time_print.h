#pragma once
// The "Run Summary" page of the time-plot view: the slip of the shown run
// (or of the two compared runs) with every logged channel's values at the
// split points, the plot below it and the team block at the bottom. The
// view fills the records; the plot is drawn by a callback, so the page is
// composed and tested without the view.
#include <functional>
#include <vector>

#include "analysis/time_plot/timeslipprinter.h"

class CQELGestioneDRKdragster;
class CPelmoraDoc;
class QPrinter;

// The value of one channel at one point of the run: feet 0 is the run
// start, 60, 330, 660, 1000 and 1320 the split times of the slip (the 660-ft
// field holds the 500-ft time of a 500-ft race). False when the run has no
// value there: the slip lacks that time, or it lies past the end of the log.
using SlipSplitValue = std::function<bool(int channel, int feet, float& value)>;

// The values table of one run: row 0 the channel names, rows 1..6 the values
// at the run start, 60, 330, 660, 1000 and 1320 ft (3 significant digits),
// every item followed by a tab. A point the run has no value at prints as
// "----"; points the run length does not have print as 0 (their rows are
// not printed); a 500-ft race keeps its 500-ft value in the 660 column.
tagSLIP_TEXT SlipChannelTable(const std::vector<QString>& channelNames, int runLength,
                              const SlipSplitValue& value);
// The same for run `runIndex` of a loaded test: its logged channels only.
tagSLIP_TEXT SlipChannelTable(const CQELGestioneDRKdragster& test, int runIndex, int runLength);

// Puts the runs into the page record: captions, run records, race
// parameter blocks and values tables. A pair whose test is missing or whose
// run index lies outside the test's runs is left out; when only one pair is
// set it prints alone, as run A.
void FillSlipRuns(tagPRINT_TIMESLIP& slip, const CQELGestioneDRKdragster* testA, int runA,
                  const CQELGestioneDRKdragster* testB, int runB, int runLength);
// The same from the document: the two compared runs when its current slot is
// -1, otherwise the current run of a loaded slot (nothing when not loaded).
void FillSlipRuns(tagPRINT_TIMESLIP& slip, const CPelmoraDoc& document, int runLength);

// The three bands as finally printed.
struct RunSummaryBands {
    PageRect slip;
    PageRect plot;
    PageRect team;
};

// Draws the page into `page` (0.01 mm, y down; see BeginPageCoordinates):
// `slip` gets the painter and the header band, `team` the painter and the
// footer band; drawPlot paints the plot into the body band. The plot band
// meets the slip: it moves down under a slip that needs more room and up
// into the room a short slip leaves.
RunSummaryBands DrawRunSummaryPage(QPainter& painter, const PageRect& page, tagPRINT_TIMESLIP slip,
                                   int runLength, tagPRINT_HEADER team,
                                   const std::function<void(QPainter&, const PageRect&)>& drawPlot);

// The whole print job: one page on `printer` (a print, a PDF file or the
// page of a QPrintPreviewDialog's paintRequested). False when the printer
// cannot be opened or its chosen pages leave out page 1.
bool PrintRunSummary(QPrinter& printer, const tagPRINT_TIMESLIP& slip, int runLength, const tagPRINT_HEADER& team,
                     const std::function<void(QPainter&, const PageRect&)>& drawPlot);
