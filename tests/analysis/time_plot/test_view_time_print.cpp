#include "analysis/time_plot/view_time_print.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "analysis/core/pelmoradoc.h"
#include "platform/notifier.h"
#include "tests/_common_code/gestione_drk/known_run.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/pdf_tool.h"

namespace {

// Every point gets a value that names the point: 1.11 at the start, 2.22 at
// 60 ft, ... 6.66 at 1320 ft, plus the channel number.
bool Values(int channel, int feet, float& value) {
    const int points[] = {0, 60, 330, 660, 1000, 1320};
    for (int i = 0; i < 6; ++i)
        if (points[i] == feet) {
            value = 1.11f * static_cast<float>(i + 1) + 10.0f * static_cast<float>(channel);
            return true;
        }
    return false;
}

}  // namespace

TEST(RunSummaryTable, ColumnsFollowTheRunLength) {
    struct Case {
        int length;
        std::array<QString, 7> text;
    } cases[] = {
        {2, {"RPM\tSPD\t", "1.11\t11.1\t", "2.22\t12.2\t", "3.33\t13.3\t", "0\t0\t", "0\t0\t", "0\t0\t"}},
        {0, {"RPM\tSPD\t", "1.11\t11.1\t", "2.22\t12.2\t", "3.33\t13.3\t", "4.44\t14.4\t", "0\t0\t", "0\t0\t"}},
        {1, {"RPM\tSPD\t", "1.11\t11.1\t", "2.22\t12.2\t", "3.33\t13.3\t", "4.44\t14.4\t", "5.55\t15.6\t", "6.66\t16.7\t"}},
        // 500 ft: its value stands in the 660 column.
        {3, {"RPM\tSPD\t", "1.11\t11.1\t", "2.22\t12.2\t", "0\t0\t", "4.44\t14.4\t", "0\t0\t", "0\t0\t"}},
    };
    for (const Case& c : cases) {
        const tagSLIP_TEXT table = SlipChannelTable({"RPM", "SPD"}, c.length, Values);
        for (int row = 0; row < 7; ++row)
            EXPECT_EQ(table.text[row].toStdString(), c.text[row].toStdString()) << "length " << c.length << " row " << row;
    }
}

TEST(RunSummaryTable, ValuesTheTestCannotGivePrintAsMissing) {
    const tagSLIP_TEXT table = SlipChannelTable({"RPM"}, 1, [](int, int feet, float& value) {
        value = 99.0f;
        return feet == 660;
    });
    EXPECT_EQ(table.text[1], "----\t");
    EXPECT_EQ(table.text[4], "99\t");
    EXPECT_EQ(table.text[6], "----\t");
}

TEST(RunSummaryTable, OnlyLoggedChannelsOfATestAppear) {
    CQELGestioneDRKdragster test;
    test.m_descMisure.resize(3);
    std::strcpy(test.m_descMisure[0].name, "RPM");
    std::strcpy(test.m_descMisure[1].name, "SPEED");
    std::strcpy(test.m_descMisure[2].name, "MATH1");
    test.m_descProva.channelCount = 3;
    test.m_descProva.loggedCount = 2;
    const tagSLIP_TEXT table = SlipChannelTable(test, 0, 0);
    EXPECT_EQ(table.text[0], "RPM\tSPEED\t");
    EXPECT_EQ(table.text[4], "----\t----\t");  // the test has no run
}

TEST(RunSummaryPage, PrintsOnePageAndThePlotMeetsTheSlip) {
    pelmora::testing::TempFolder folder;
    const QString path = QString::fromStdString((folder.Path() / "summary.pdf").string());
    RUNINFO run;
    run.NUMERO_RUN = 3;
    run.TIMENEW_0060 = 21000;
    run.TIMENEW_0330 = 58000;
    PARGAR par{};
    std::strcpy(par.driver, "Ann Jones");
    PageRect plotBand;
    RunSummaryBands bands;
    PageRect header, body, footer;
    {
        QPdfWriter pdf(path);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setResolution(600);
        QPainter painter(&pdf);
        const PageRect page = BeginPageCoordinates(painter, pdf);
        CTimeSlipPrinter::CalcLayout(page, header, body, footer, 0);
        tagPRINT_TIMESLIP slip;
        slip.pRunA = &run;
        slip.pParA = &par;
        slip.captionA = "Heat";
        slip.title1 = "DragPelmora";
        slip.title2 = "Run Summary";
        slip.valuesA = SlipChannelTable({"RPM"}, 2, Values);
        tagPRINT_HEADER team;
        team.name = "Night Riders";
        bands = DrawRunSummaryPage(painter, page, slip, 2, team, [&](QPainter& p, const PageRect& r) {
            plotBand = r;
            p.drawText(QPointF(r.left + 500, r.top + 500), "PLOT AREA");
        });
    }
    // A 330-ft slip is short: the plot grows up into the room it leaves.
    EXPECT_EQ(plotBand, bands.plot);
    EXPECT_LT(bands.plot.top, body.top);
    EXPECT_EQ(bands.slip.bottom, bands.plot.top);
    EXPECT_EQ(bands.plot.bottom, body.bottom);
    EXPECT_EQ(bands.team, footer);

    if (const char* shots = std::getenv("PELMORA_SLIP_SHOTS"))
        QFile::copy(path, QString::fromLocal8Bit(shots) + "/summary.pdf");
    const QString text = pdftool::Text(path);
    EXPECT_EQ(text.count(QLatin1Char('\f')), 1);
    for (const char* expected : {"DragPelmora - Run Summary", "Run 3 - (Heat)", "Ann Jones", "330'", "PLOT AREA",
                                 "Night Riders", "3.33"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(expected))) << expected << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains("1/8th"));
}

namespace {

// A loaded test as the document keeps it: race blocks, one logged channel
// and two run records.
void MakeTest(CQELGestioneDRKdragster& test, const char* caption) {
    std::strcpy(test.m_parGar.testName, caption);
    std::strcpy(test.m_parGar2.championship, "Cup");
    test.m_descMisure.resize(1);
    std::strcpy(test.m_descMisure[0].name, "RPM");
    test.m_descProva.loggedCount = 1;
    test.m_runInfo.resize(2);
    test.m_runInfo[0].NUMERO_RUN = 1;
    test.m_runInfo[1].NUMERO_RUN = 2;
}

}  // namespace

TEST(RunSummaryRuns, UnsetPairsAreLeftOut) {
    CQELGestioneDRKdragster a, b;
    MakeTest(a, "Morning");
    MakeTest(b, "Evening");
    struct Case {
        const CQELGestioneDRKdragster* testA;
        int runA;
        const CQELGestioneDRKdragster* testB;
        int runB;
        const RUNINFO* wantA;
        const RUNINFO* wantB;
        const char* captionA;
    } cases[] = {
        {&a, 1, &b, 0, &a.m_runInfo[1], &b.m_runInfo[0], "Morning"},
        {&a, 0, nullptr, -1, &a.m_runInfo[0], nullptr, "Morning"},
        {nullptr, -1, &b, 1, &b.m_runInfo[1], nullptr, "Evening"},
        {&a, 5, &b, 1, &b.m_runInfo[1], nullptr, "Evening"},
        {&a, -1, &b, 9, nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        tagPRINT_TIMESLIP slip;
        slip.captionB = "stale";
        FillSlipRuns(slip, c.testA, c.runA, c.testB, c.runB, 0);
        EXPECT_EQ(slip.pRunA, c.wantA);
        EXPECT_EQ(slip.pRunB, c.wantB);
        EXPECT_EQ(slip.captionA, c.captionA);
        EXPECT_EQ(slip.pParA != nullptr, c.wantA != nullptr);
        EXPECT_EQ(slip.pPar2B != nullptr, c.wantB != nullptr);
        EXPECT_EQ(slip.captionB.isEmpty(), c.wantB == nullptr);
        EXPECT_EQ(slip.valuesA.text[0], c.wantA ? "RPM\t" : "");
        EXPECT_EQ(slip.valuesB.text[0], c.wantB ? "RPM\t" : "");
    }
}

TEST(RunSummaryRuns, ADocumentWithoutLoadedTestsPrintsNoRun) {
    CPelmoraDoc document;
    tagPRINT_TIMESLIP slip;
    FillSlipRuns(slip, document, 1);
    EXPECT_EQ(slip.pRunA, nullptr);
    EXPECT_EQ(slip.pRunB, nullptr);
    document.SetCurrentRun(2, 0, 1);
    FillSlipRuns(slip, document, 1);
    EXPECT_EQ(slip.pRunA, nullptr);
    EXPECT_TRUE(slip.valuesA.text[0].isEmpty());
}

TEST(RunSummaryPage, APrintJobHasExactlyOnePage) {
    pelmora::testing::TempFolder folder;
    const QString path = QString::fromStdString((folder.Path() / "job.pdf").string());
    RUNINFO run;
    run.TIMENEW_0060 = 21000;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setFromTo(1, 3);
    tagPRINT_TIMESLIP slip;
    slip.pRunA = &run;
    slip.title1 = "DragPelmora";
    slip.title2 = "Run Summary";
    int plotCalls = 0;
    ASSERT_TRUE(PrintRunSummary(printer, slip, 1, tagPRINT_HEADER{}, [&](QPainter&, const PageRect&) { ++plotCalls; }));
    EXPECT_EQ(plotCalls, 1);
    EXPECT_EQ(pdftool::Pages(path), 1);
}

namespace {

const unsigned char kMphFahrenheitPsi[3] = {1, 1, 1};

// Slips of the known run and, per point of the table (start, 60, 330, 660,
// 1000, 1320 ft), whether it has a value there; a slip may hold some times
// where the car was at another split (feet, at the time of feet).
struct KnownSlip {
    const char* name;
    std::vector<int> splits;
    std::uint32_t logMs;
    std::array<bool, 6> shown;
    std::vector<std::pair<int, int>> moved = {};
};

// The known run with the slip times of `splits` (and those `moved`, each
// feet at the time of other feet) and `logMs` of log, processed as after an
// open for a quarter-mile race.
void ProcessKnownRun(CQELGestioneDRKdragster& test, const std::vector<int>& splits, std::uint32_t logMs,
                     const std::vector<std::pair<int, int>>& moved = {}) {
    knownrun::Fill(test, logMs, splits, kMphFahrenheitPsi);
    for (const auto& [feet, timeOf] : moved)
        knownrun::SetSplit(test.m_runInfo[0], feet, knownrun::SplitMs(timeOf));
    float total = 0.0f;
    pelmora::MessageCapture told;  // what the load says of the slip has its own test
    ASSERT_EQ(test.RunDragProcessing(1320, &total), 1);
    ASSERT_EQ(+test.m_runInfo[0].RUN_START, static_cast<std::int32_t>(knownrun::kLaunchMs));
}

const KnownSlip kKnownSlips[] = {
    {"no 330 ft time", {60, 660, 1000, 1320}, 16000, {true, true, false, true, true, true}},
    {"only the 60 ft time", {60}, 16000, {true, true, false, false, false, false}},
    {"times past the end of the log", {60, 330, 660, 1000, 1320}, 8000, {true, true, true, false, false, false}},
    {"a log ending 0.8 s before the finish", {60, 330, 660, 1000, 1320},
     knownrun::kLaunchMs + static_cast<std::uint32_t>(knownrun::SplitMs(1320)) - 800,
     {true, true, true, true, true, false}},
    // The slip contradicts itself: no value at either time, not the other
    // split's values on each row.
    {"330 and 660 ft times swapped", {60, 1000, 1320}, 16000, {true, true, false, false, true, true},
     {{330, 660}, {660, 330}}},
};

constexpr int kPointFeet[6] = {0, 60, 330, 660, 1000, 1320};

// The cell of a point the run has a value at holds the channel's value at
// that time to 3 significant digits; any other cell is "----".
void ExpectKnownCell(const QString& cell, const KnownSlip& slip, int channel, int point) {
    const std::string where = std::string(slip.name) + ", channel " + std::to_string(channel) + ", " +
                              std::to_string(kPointFeet[point]) + " ft";
    if (!slip.shown[static_cast<std::size_t>(point)]) {
        EXPECT_EQ(cell.toStdString(), "----") << where;
        return;
    }
    const double ms = knownrun::kLaunchMs + (point == 0 ? 0 : knownrun::SplitMs(kPointFeet[point]));
    const double expected = knownrun::ChannelValue(channel, ms);
    bool number = false;
    const double shown = cell.toDouble(&number);
    ASSERT_TRUE(number) << where << ": " << cell.toStdString();
    EXPECT_NEAR(shown, expected, 0.005 * std::fabs(expected) + 1e-9) << where;
}

// Prints the Run Summary page of run 0 of `a`, beside run 0 of `b` when
// given, for the quarter mile into the PDF `path` (copied into
// PELMORA_SLIP_SHOTS when that is set), with no plot.
void PrintKnownSummary(const QString& path, const CQELGestioneDRKdragster& a, const CQELGestioneDRKdragster* b) {
    {
        QPdfWriter pdf(path);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setResolution(600);
        QPainter painter(&pdf);
        const PageRect page = BeginPageCoordinates(painter, pdf);
        tagPRINT_TIMESLIP print;
        print.title1 = "DragPelmora";
        print.title2 = "Run Summary";
        FillSlipRuns(print, &a, 0, b, b != nullptr ? 0 : -1, CTimeSlipPrinter::kLength1320);
        DrawRunSummaryPage(painter, page, print, CTimeSlipPrinter::kLength1320, tagPRINT_HEADER{},
                           [](QPainter&, const PageRect&) {});
    }
    if (const char* shots = std::getenv("PELMORA_SLIP_SHOTS"))
        QFile::copy(path, QString::fromLocal8Bit(shots) + "/" + QFileInfo(path).fileName());
}

}  // namespace

TEST(RunSummaryTable, AKnownRunPrintsEachSplitItHasAndMarksTheOthers) {
    for (const KnownSlip& slip : kKnownSlips) {
        CQELGestioneDRKdragster test;
        ProcessKnownRun(test, slip.splits, slip.logMs, slip.moved);
        const tagSLIP_TEXT table = SlipChannelTable(test, 0, CTimeSlipPrinter::kLength1320);
        EXPECT_EQ(table.text[0], "RPM\tEGT\tSHAFT\tCHT\t") << slip.name;
        for (int point = 0; point < 6; ++point) {
            const QStringList cells = table.text[point + 1].split(QLatin1Char('\t'));
            ASSERT_EQ(cells.size(), 5) << slip.name;
            for (int channel = 0; channel < 4; ++channel)
                ExpectKnownCell(cells[channel], slip, channel, point);
        }
    }
}

// The printed page: each row of the values table, read back from the PDF,
// holds the run's values where it has them and "----" where it has none.
TEST(RunSummaryPage, AKnownRunPrintsEachSplitItHasAndMarksTheOthers) {
    pelmora::testing::TempFolder folder;
    int number = 0;
    for (const KnownSlip& slip : kKnownSlips) {
        CQELGestioneDRKdragster test;
        ProcessKnownRun(test, slip.splits, slip.logMs, slip.moved);
        const QString path = QString::fromStdString((folder.Path() / ("known" + std::to_string(++number) + ".pdf")).string());
        PrintKnownSummary(path, test, nullptr);
        const QStringList lines = pdftool::Text(path).split(QLatin1Char('\n'));
        // The rows of the table begin with the slip's labels; the table's
        // four cells end each of them.
        const char* const labels[6] = {"React.", "60'", "330'", "660'", "1000'", "1320'"};
        for (int point = 0; point < 6; ++point) {
            QStringList words;
            for (const QString& line : lines)
                if (line.trimmed().startsWith(QLatin1String(labels[point])))
                    words = line.simplified().split(QLatin1Char(' '));
            ASSERT_GE(words.size(), 5) << slip.name << ": no row " << labels[point] << "\n"
                                       << lines.join(QLatin1Char('\n')).toStdString();
            for (int channel = 0; channel < 4; ++channel)
                ExpectKnownCell(words[words.size() - 4 + channel], slip, channel, point);
            // A time the slip contradicts is marked, and gives no interval.
            const bool moved = std::any_of(slip.moved.begin(), slip.moved.end(), [&](const auto& m) {
                return QString::number(m.first) + "'" == labels[point];
            });
            EXPECT_EQ(words.contains(QStringLiteral("(!)")), moved) << slip.name << ": " << words.join(' ').toStdString();
            if (moved) {
                EXPECT_EQ(words.at(words.indexOf(QStringLiteral("(!)")) + 1), "[----]") << slip.name;
            }
        }
    }
}

// The printed Run Summary of a run whose slip lacks the time of the race
// length, alone and compared with a run whose slip has only its 60 ft time:
// each time either slip lacks prints "----" with its interval, and no line
// of the page prints a time of 0.0000 or a speed of 0.00 but the reaction
// of a perfect light.
TEST(RunSummaryPage, ATimeEitherSlipLacksPrintsAsMissingAloneOrCompared) {
    pelmora::testing::TempFolder folder;
    CQELGestioneDRKdragster noRaceTime, only60;
    ProcessKnownRun(noRaceTime, {60, 330, 660, 1000}, 16000);
    ProcessKnownRun(only60, {60}, 16000);
    const struct {
        const char* name;
        const CQELGestioneDRKdragster* b;
        std::vector<std::pair<const char*, int>> missing;   // label, how many runs print it as missing
    } cases[] = {
        {"alone", nullptr, {{"330'", 0}, {"660'", 0}, {"1000'", 0}, {"1320'", 1}, {"Dial-in", 1}}},
        {"compared", &only60, {{"330'", 1}, {"660'", 1}, {"1000'", 1}, {"1320'", 2}, {"Dial-in", 2}}},
    };
    for (const auto& c : cases) {
        const QString path =
            QString::fromStdString((folder.Path() / ("missing_" + std::string(c.name) + ".pdf")).string());
        PrintKnownSummary(path, noRaceTime, c.b);
        const QString text = pdftool::Text(path);
        for (const auto& [label, runs] : c.missing) {
            const QString after = QString::fromLatin1(label) == QLatin1String("Dial-in") ? QStringLiteral("\\s+----")
                                                                                          : QStringLiteral("\\s+----\\s+\\[----\\]");
            const QRegularExpression missing(QRegularExpression::escape(QString::fromLatin1(label)) + after);
            int found = 0;
            for (auto it = missing.globalMatch(text); it.hasNext(); it.next())
                ++found;
            EXPECT_EQ(found, runs) << c.name << ": " << label << "\n" << text.toStdString();
        }
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            QString rest = line;
            rest.remove(QRegularExpression(QStringLiteral("React\\.\\s+0\\.0000")));
            EXPECT_FALSE(rest.contains(QRegularExpression(QStringLiteral("(^|\\s)0\\.00(00)?(\\s|$)"))))
                << c.name << ": " << line.toStdString();
        }
    }
}
