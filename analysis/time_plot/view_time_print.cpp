/*
 * Builds and prints the one-page run summary. FillSlipRuns picks one or two runs, from a pair of
 * tests or from the document, and stores captions, pointers and a SlipChannelTable for each in the
 * slip record. DrawRunSummaryPage lays out the slip, plot and team bands and draws them, and
 * PrintRunSummary wraps that in a print job. The slip record points into the tests instead of
 * copying their run and parameter blocks, so the tests must stay loaded and unchanged until the
 * page is drawn.
 */
#include "analysis/time_plot/view_time_print.h"

#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <string>

#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "_common_code/gestione_utilita/floatutils.h"
#include "analysis/core/pelmoradoc.h"
#include "analysis/core/qelutilityruninfo.h"
#include "analysis/time_plot/print_pages.h"
#include "platform/text_codec.h"

namespace {

constexpr int kSignificantDigits = 3;
}  // namespace

tagSLIP_TEXT SlipChannelTable(const std::vector<QString>& channelNames, int runLength,
                              const SlipSplitValue& value) {
    tagSLIP_TEXT table;
    const bool has330 = runLength == CTimeSlipPrinter::kLength330 || runLength == CTimeSlipPrinter::kLength660 ||
                        runLength == CTimeSlipPrinter::kLength1320;
    const bool has1000 = runLength == CTimeSlipPrinter::kLength1320;
    // kFeet and asked run in step with table rows 1 to 6. A length other than the three in has330
    // gets no 330-ft value but is still asked for the 660 one, which only the 330-ft length leaves
    // out.
    static constexpr int kFeet[6] = {0, 60, 330, 660, 1000, 1320};
    const bool asked[6] = {true, true, has330, runLength != CTimeSlipPrinter::kLength330, has1000, has1000};
    for (int channel = 0; channel < static_cast<int>(channelNames.size()); ++channel) {
        table.text[0] += channelNames[channel] + QLatin1Char('\t');
        for (int point = 0; point < 6; ++point) {
            // A point the run has no value at shows as a missing interval does.
            std::string text = CQELUtilityRunInfo::kMissing;
            float v = 0.0f;
            // A point this length lacks becomes a formatted 0 and a value found is formatted; a
            // null source or a false return leaves the missing text in place.
            if (!asked[point])
                FormatSignificant(text, 0.0f, kSignificantDigits);
            else if (value && value(channel, kFeet[point], v))
                FormatSignificant(text, v, kSignificantDigits);
            // Each channel adds one tabbed item to all seven rows, so the columns stay aligned
            // even where a value is missing.
            table.text[point + 1] += QString::fromStdString(text) + QLatin1Char('\t');
        }
    }
    return table;
}

tagSLIP_TEXT SlipChannelTable(const CQELGestioneDRKdragster& test, int runIndex, int runLength) {
    // A header may count more channels than were logged: only the logged ones print.
    const int logged = std::clamp<int>(test.m_descProva.loggedCount, 0, static_cast<int>(test.m_descMisure.size()));
    std::vector<QString> names;
    for (int channel = 0; channel < logged; ++channel)
        names.push_back(QString::fromStdString(
            pelmora::Cp1252ToUtf8(pelmora::FieldToString(test.m_descMisure[channel].name))));
    // An index outside the test's runs still gives the channel names, with no value at any point.
    if (runIndex < 0 || runIndex >= static_cast<int>(test.m_runInfo.size()))
        return SlipChannelTable(names, runLength, nullptr);
    return SlipChannelTable(names, runLength, [&test, runIndex](int channel, int feet, float& value) {
        return test.GetValueAtSplit(channel, static_cast<std::uint16_t>(runIndex), feet, &value) != 0;
    });
}

namespace {

// A null test and the -1 that stands for no run both fail here, so a pair that passes can be
// indexed directly.
bool HasRun(const CQELGestioneDRKdragster* test, int run) {
    return test != nullptr && run >= 0 && run < static_cast<int>(test->m_runInfo.size());
}

}  // namespace

void FillSlipRuns(tagPRINT_TIMESLIP& slip, const CQELGestioneDRKdragster* testA, int runA,
                  const CQELGestioneDRKdragster* testB, int runB, int runLength) {
    // Everything is reset first: a record used for an earlier page would otherwise keep a second
    // run that is no longer chosen.
    slip.captionA.clear();
    slip.captionB.clear();
    slip.pRunA = slip.pRunB = nullptr;
    slip.pParA = slip.pParB = nullptr;
    slip.pPar2A = slip.pPar2B = nullptr;
    slip.valuesA = slip.valuesB = tagSLIP_TEXT{};
    // Moves pair B into A when A has no run. With A = (null, -1) and B = (test, 2), run 2 prints
    // as A, and the nulled testB keeps it from printing twice.
    if (!HasRun(testA, runA)) {
        testA = testB;
        runA = runB;
        testB = nullptr;
    }
    struct Side {
        QString& caption;
        const RUNINFO*& run;
        const PARGAR*& par;
        const PARGAR2*& par2;
        tagSLIP_TEXT& values;
    };
    const auto fill = [runLength](Side side, const CQELGestioneDRKdragster& test, int run) {
        side.caption = QString::fromStdString(pelmora::Cp1252ToUtf8(pelmora::FieldToString(test.m_parGar.testName)));
        side.run = &test.m_runInfo[run];
        side.par = &test.m_parGar;
        side.par2 = &test.m_parGar2;
        side.values = SlipChannelTable(test, run, runLength);
    };
    if (HasRun(testA, runA)) fill({slip.captionA, slip.pRunA, slip.pParA, slip.pPar2A, slip.valuesA}, *testA, runA);
    if (HasRun(testB, runB)) fill({slip.captionB, slip.pRunB, slip.pParB, slip.pPar2B, slip.valuesB}, *testB, runB);
}

void FillSlipRuns(tagPRINT_TIMESLIP& slip, const CPelmoraDoc& document, int runLength) {
    // A slot that is not loaded becomes a null test, which the other overload leaves out.
    const auto loaded = [&document](int slot) {
        return document.IsSlotLoaded(slot) ? document.GetTest(slot) : nullptr;
    };
    if (document.GetCurrentSlot() == -1) {
        int slotA = -1, runA = -1, slotB = -1, runB = -1;
        document.GetCompareRuns(slotA, runA, slotB, runB);
        FillSlipRuns(slip, loaded(slotA), runA, loaded(slotB), runB, runLength);
    } else {
        FillSlipRuns(slip, loaded(document.GetCurrentSlot()), document.GetCurrentRunIndex(), nullptr, -1, runLength);
    }
}

RunSummaryBands DrawRunSummaryPage(QPainter& painter, const PageRect& page, tagPRINT_TIMESLIP slip,
                                   int runLength, tagPRINT_HEADER team,
                                   const std::function<void(QPainter&, const PageRect&)>& drawPlot) {
    RunSummaryBands bands;
    CTimeSlipPrinter::CalcLayout(page, bands.slip, bands.plot, bands.team, 0);
    CTimeSlipPrinter printer;
    slip.pDC = &painter;
    slip.area = bands.slip;
    int used = bands.slip.bottom;
    const PageRect drawn = printer.DrawSlip(slip, runLength, 0, &used);
    // A slip drawn past its band wins; otherwise the band shrinks to the part used. With a band
    // bottom of 9000, drawing to 10200 gives 10200, while drawing to 9000 with 7000 used gives
    // 7000.
    const int bottom = drawn.bottom > bands.slip.bottom ? drawn.bottom : std::min(used, bands.slip.bottom);
    if (bottom != bands.slip.bottom) {
        bands.slip.bottom = bottom;
        bands.plot.top = bottom;
    }
    // The plot waits for the slip, which decides its top edge; the frames come after it so that
    // the plot cannot paint over them.
    if (drawPlot) drawPlot(painter, bands.plot);
    for (const PageRect& r : {bands.slip, bands.plot, bands.team})
        CTimeSlipPrinter::DrawFrame(&painter, r.left, r.top, r.right, r.bottom);
    team.pDC = &painter;
    team.area = bands.team;
    printer.DrawHeader(team);
    return bands;
}

bool PrintRunSummary(QPrinter& printer, const tagPRINT_TIMESLIP& slip, int runLength, const tagPRINT_HEADER& team,
                     const std::function<void(QPainter&, const PageRect&)>& drawPlot) {
    // The summary is a single page.
    if (!IsPageChosen(printer, 1)) return false;
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    const PageRect page = BeginPageCoordinates(painter, printer);
    DrawRunSummaryPage(painter, page, slip, runLength, team, drawPlot);
    return painter.end();
}
