/*
 * Checks the printed time slip at each stage: the split of a page into bands, the text lines of a
 * run, the placing of those texts, and the drawing itself. Lengths are in page units of 0.01 mm.
 * RunLines makes the text, LayoutRuns and LayoutTeamText turn it into rectangles measured on a
 * paint device, and DrawSlip and DrawHeader paint. Most layout tests therefore inspect rectangles
 * and paint nothing, while the drawing tests read back image pixels or the words of a PDF.
 * Painters are set up by BeginPageCoordinates first, and CalcLayout then splits the page it
 * returns.
 */
#include "analysis/time_plot/timeslipprinter.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "_common_code/gestione_drk/qelgestionefiledrk.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/pdf_tool.h"

namespace {

// A run as the logger leaves it: times in ten-thousandths of a second.
RUNINFO FinalRun() {
    // The expected texts in the tests below follow from these numbers: 21234 prints as 2.1234, and
    // the 330 ft split as 58000 - 21234 = 36766, shown as [3.6766]. Changing a value here means
    // changing those texts.
    RUNINFO run;
    run.NUMERO_RUN = 7;
    std::strcpy(run.NOME_RUN, "Final");
    // Seconds since 1970, a moment in May 2007. It is far from a new year, so the year prints as
    // 07 in every time zone while day and hour may differ.
    run.DATE_TIME = 1180000000;
    run.LANE = 1;
    run.TIMENEW_DIAL_IN = 75000;
    run.TIMENEW_REACTION = 512;
    run.TIMENEW_0060 = 21234;
    run.TIMENEW_0330 = 58000;
    run.TIMENEW_0660 = 89000;
    run.TIMENEW_1000 = 116000;
    run.TIMENEW_1320 = 140000;
    run.SPEED_0330 = 61.5f;
    run.SPEED_0660 = 75.25f;
    run.SPEED_1320 = 88.0f;
    return run;
}

// The names that print above the times. Both blocks start zeroed, so a field left unset is an
// empty text. The print records point at these blocks instead of copying them, so an instance has
// to outlive the records that use it.
struct RaceBlocks {
    PARGAR par{};
    PARGAR2 par2{};
    RaceBlocks() {
        std::strcpy(par.vehicle, "Blue Comet");
        std::strcpy(par.track, "Maple Grove");
        std::strcpy(par.driver, "Ann Jones");
        std::strcpy(par2.championship, "Summer Cup");
    }
};

// A page of a PDF at 600 dpi with a painter on it, split into the slip's
// three bands; nothing is kept of what is drawn.
struct SlipPdfPage {
    // The writer serves as a real 600 dpi device for measuring fonts. It is declared before the
    // painter because members are destroyed in reverse order: the painter must end while its
    // device still exists.
    QPdfWriter pdf{QStringLiteral("/dev/null")};
    QPainter painter;
    PageRect header, body, footer;
    // False when the writer takes no page of that size and orientation.
    bool Begin(QPageSize::PageSizeId size, QPageLayout::Orientation orientation) {
        // Resolution and page layout are set before the painter begins, since the page coordinates
        // are taken from the device as it then stands.
        pdf.setResolution(600);
        if (!pdf.setPageLayout(QPageLayout(QPageSize(size), orientation, QMarginsF()))) return false;
        painter.begin(&pdf);
        const PageRect all = BeginPageCoordinates(painter, pdf);
        // Mode 0 gives the high header band that has room for the run blocks.
        CTimeSlipPrinter::CalcLayout(all, header, body, footer, 0);
        return true;
    }
};

// The header band's record of `run` compared with itself, both under `caption`.
tagPRINT_TIMESLIP RunBesideItself(const PageRect& header, const QString& caption, const RUNINFO& run,
                                  const RaceBlocks& blocks) {
    // No painter is set, as this record is meant for LayoutRuns, which is handed its device
    // separately. Run and names are stored as addresses, so the caller's objects must live as long
    // as the record.
    tagPRINT_TIMESLIP page;
    page.area = header;
    page.captionA = page.captionB = caption;
    page.pRunA = page.pRunB = &run;
    page.pParA = page.pParB = &blocks.par;
    page.pPar2A = page.pPar2B = &blocks.par2;
    return page;
}

// Keeps the label in front of the first tab of each line that has text. The order of the lines can
// then be compared without their values; a line without a tab comes back whole.
std::vector<QString> NonBlank(const SlipRunLines& lines) {
    std::vector<QString> out;
    for (const QString& line : lines.lines)
        if (!line.isEmpty()) out.push_back(line.section(QLatin1Char('\t'), 0, 0));
    return out;
}

QString PdfText(const QString& path, int* pages = nullptr) {
    const QString text = pdftool::Text(path);
    // The extracted text ends each page with a form feed, so counting them counts the pages.
    if (pages != nullptr) *pages = static_cast<int>(text.count(QLatin1Char('\f')));
    return text;
}

}  // namespace

TEST(TimeSlipLayout, SplitsAnA4PageIntoThreeBands) {
    // A4 is 21000 by 29700 units. The side margin is 21000 / 50 = 420 and the top one 29700 / 60 =
    // 495, with the same distances kept at the right and bottom. A band starts one unit below the
    // end of the one above it, as 9777 follows 9776. Mode 1 cuts the header from 9281 to 1856
    // units, a fifth, and the body takes what is freed; the footer stays put.
    const PageRect page{0, 0, 21000, 29700};
    struct Case {
        int mode;
        PageRect header, body, footer;
    } cases[] = {
        {0, {420, 495, 20580, 9776}, {420, 9777, 20580, 24750}, {420, 24751, 20580, 29205}},
        {1, {420, 495, 20580, 2351}, {420, 2352, 20580, 24750}, {420, 24751, 20580, 29205}},
    };
    for (const Case& c : cases) {
        PageRect header, body, footer;
        CTimeSlipPrinter::CalcLayout(page, header, body, footer, c.mode);
        EXPECT_EQ(header, c.header) << "mode " << c.mode;
        EXPECT_EQ(body, c.body) << "mode " << c.mode;
        EXPECT_EQ(footer, c.footer) << "mode " << c.mode;
    }
}

TEST(TimeSlipRunLines, SplitAndSpeedLinesFollowTheRunLength) {
    const RaceBlocks blocks;
    const RUNINFO run = FinalRun();
    // These labels come first for every run length, even an unknown one such as 9, which then has
    // no further lines.
    const std::vector<QString> head = {"Championship", "Track", "Vehicle", "Driver", "Date/Time",
                                       "Lane", "Dial-in", "React.", "60'"};
    struct Case {
        int length;
        std::vector<QString> tail;
        std::array<int, 7> rows;  // line of each table row
    } cases[] = {
        {0, {"330'", "1/8th", "330", "1/8th"}, {8, 9, 10, 11, 12, -1, -1}},
        {1, {"330'", "660'", "1000'", "1320'", "330", "1/8th", "1/4th"}, {8, 9, 10, 11, 12, 13, 14}},
        {2, {"330'", "330"}, {8, 9, 10, 11, -1, -1, -1}},
        {3, {"500'", "500"}, {8, 9, 10, -1, 11, -1, -1}},
        {9, {}, {8, 9, 10, -1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        const SlipRunLines lines = CTimeSlipPrinter::RunLines(run, &blocks.par, &blocks.par2, c.length, 1);
        std::vector<QString> expected = head;
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(NonBlank(lines), expected) << "run length " << c.length;
        EXPECT_EQ(lines.tableRowLine, c.rows) << "run length " << c.length;
    }
}

TEST(TimeSlipRunLines, WritesTheRunValues) {
    const RaceBlocks blocks;
    const RUNINFO run = FinalRun();
    const SlipRunLines lines = CTimeSlipPrinter::RunLines(run, &blocks.par, &blocks.par2, 0, 0);
    // The number of tabs is part of what is checked: one after "Championship", two after "Track".
    EXPECT_EQ(lines.lines[1], "Championship\tSummer Cup");
    EXPECT_EQ(lines.lines[2], "Track\t\tMaple Grove");
    EXPECT_EQ(lines.lines[3], "Vehicle\t\tBlue Comet");
    EXPECT_EQ(lines.lines[4], "Driver\t\tAnn Jones");
    // Local time, English day names and AM/PM whatever the user's locale.
    EXPECT_TRUE(QRegularExpression("^Date/Time\\t(Sun|Mon|Tue|Wed|Thu|Fri|Sat) \\d\\d \\d\\d 07 - \\d\\d:\\d\\d (AM|PM)$")
                    .match(lines.lines[5])
                    .hasMatch())
        << lines.lines[5].toStdString();
    EXPECT_EQ(lines.lines[6], "Lane\t\tRight");
    EXPECT_EQ(lines.lines[7], "Dial-in\t\t7.5000");
    EXPECT_EQ(lines.lines[9], "React.\t0.0512");
    EXPECT_EQ(lines.lines[10], "60'\t2.1234");
    EXPECT_EQ(lines.lines[11], "330'\t5.8000 [3.6766]");
    EXPECT_EQ(lines.lines[12], "1/8th\t8.9000 [3.1000]");
    EXPECT_EQ(CTimeSlipPrinter::RunTitle(run, "Q1"), "Run 7 - Final (Q1)");
}

TEST(TimeSlipRunLines, ZeroSpeedsAndTimesLeaveTheirLinesOutButKeepTheBlanks) {
    const RaceBlocks blocks;
    RUNINFO run = FinalRun();
    run.SPEED_0330 = 0.0f;
    run.TIMENEW_SHIFT_RPM_TIME = 12000;
    run.SHIFT_RPM_VALUE = 6123.4f;
    run.SHIFT_RPM_DISTANCE = 101.25f;
    // In ten-thousandths of a second like the other times, so 1800 prints as 0.180.
    run.TIMENEW_CAR_REACTION = 1800;
    struct Case {
        int vehicleType;
        // Vehicle type 1 prints no shift line although the run holds a complete shift point.
        bool shift;
    } cases[] = {{0, true}, {1, false}, {2, true}};
    for (const Case& c : cases) {
        const SlipRunLines lines = CTimeSlipPrinter::RunLines(run, &blocks.par, &blocks.par2, 0, c.vehicleType);
        // ... 330', 1/8th, blank, 1/8th speed, blank, car reaction, [shift]
        ASSERT_GE(lines.lines.size(), 17u);
        EXPECT_TRUE(lines.lines[13].isEmpty());
        EXPECT_TRUE(lines.lines[14].startsWith("1/8th\t"));
        EXPECT_TRUE(lines.lines[15].isEmpty());
        EXPECT_EQ(lines.lines[16], "Car Reaction Time: 0.180 [s]");
        if (c.shift) {
            ASSERT_EQ(lines.lines.size(), 18u);
            EXPECT_EQ(lines.lines[17], "Shift RPM  -  value 6123 [rpm]  distance 101.250 [ft]");
        } else {
            EXPECT_EQ(lines.lines.size(), 17u) << "vehicle type " << c.vehicleType;
        }
    }
}

// A time the slip lacks prints "----" on its line, never 0.0000, and so
// does a dial-in of 0; a reaction of 0 is a perfect light and prints as the
// time it is. A shift or 1:1 point the run has not, whatever its stored
// time, prints no line, as a point of time 0 does.
TEST(TimeSlipRunLines, WhatTheRunLacksPrintsAsMissingOrNotAtAll) {
    const RaceBlocks blocks;
    RUNINFO run = FinalRun();
    run.TIMENEW_DIAL_IN = 0;
    run.TIMENEW_REACTION = 0;
    // A difference needs both of its times. The 660 ft time is present here, yet its brackets read
    // "----" because the 330 ft time before it is missing.
    run.TIMENEW_0330 = run.TIMENEW_1000 = run.TIMENEW_1320 = 0;
    // Value by label. The last tab field is taken, so labels followed by one tab and by two are
    // read alike. A label that was not printed yields an empty text below and fails the
    // comparison.
    std::map<QString, QString> shown;
    for (const QString& line : CTimeSlipPrinter::RunLines(run, &blocks.par, &blocks.par2, 1, 0).lines)
        shown[line.section(QLatin1Char('\t'), 0, 0)] = line.section(QLatin1Char('\t'), -1);
    const std::pair<const char*, const char*> expected[] = {
        {"Dial-in", "----"},         {"React.", "0.0000"},        {"60'", "2.1234"},
        {"330'", "---- [----]"},     {"660'", "8.9000 [----]"},   {"1000'", "---- [----]"},
        {"1320'", "---- [----]"},
    };
    for (const auto& [label, text] : expected)
        EXPECT_EQ(shown[QString::fromLatin1(label)].toStdString(), text) << label;
    // The 500 ft line of run length 3 takes its time from the 660 ft field, so clearing that field
    // makes it print as missing.
    run.TIMENEW_0660 = 0;
    // Otherwise a line left over from the first print could answer for one that the second did not
    // produce.
    shown.clear();
    for (const QString& line : CTimeSlipPrinter::RunLines(run, &blocks.par, &blocks.par2, 3, 0).lines)
        shown[line.section(QLatin1Char('\t'), 0, 0)] = line.section(QLatin1Char('\t'), -1);
    EXPECT_EQ(shown[QStringLiteral("500'")].toStdString(), "---- [----]");

    // value, distance, stored time (1/10000 s from the lap start), run start (ms)
    struct Point {
        // Stored time and run start use different units: 15000 is 1.5 s or 1500 ms, which lies
        // before a start at 2000 ms, while 32000 is 3200 ms and lies after it. The second row
        // falls exactly on the start and has neither value nor distance. A point prints when
        // value, distance and time all hold.
        const char* name;
        float value, feet;
        std::int32_t time, runStart;
        bool printed;
    } const points[] = {
        {"found", 6123.4f, 64.25f, 32000, 2000, true},
        {"not found: no engine speed", 0.0f, 0.0f, 20000, 2000, false},
        {"not found: no distance", 6123.4f, 0.0f, 32000, 2000, false},
        {"before the run start", 6123.4f, 64.25f, 15000, 2000, false},
        {"time 0", 6123.4f, 64.25f, 0, 0, false},
    };
    for (const Point& p : points) {
        RUNINFO r = FinalRun();
        r.RUN_START = p.runStart;
        // The shift point and the 1:1 point get the same numbers, so one table checks that both
        // lines follow the same rule.
        r.SHIFT_RPM_VALUE = r.RPM_121_VALUE = p.value;
        r.SHIFT_RPM_DISTANCE = r.RPM_121_DISTANCE = p.feet;
        r.TIMENEW_SHIFT_RPM_TIME = r.TIMENEW_RPM_121_TIME = p.time;
        const std::vector<QString> lines = CTimeSlipPrinter::RunLines(r, &blocks.par, &blocks.par2, 0, 0).lines;
        const auto printed = [&lines](const char* start) {
            return std::any_of(lines.begin(), lines.end(),
                               [start](const QString& line) { return line.startsWith(QLatin1String(start)); });
        };
        EXPECT_EQ(printed("Shift RPM"), p.printed) << p.name;
        EXPECT_EQ(printed("Rpm / Shaft 1:1"), p.printed) << p.name;
    }
}

TEST(TimeSlipDrawing, NullPainterDrawsNothingAndReturnsTheArea) {
    // The record's painter is null unless set. Drawing then has to hand the area back unchanged,
    // because callers go on working with the returned rectangle; for DrawHeader it is enough to
    // return without touching the painter.
    tagPRINT_TIMESLIP page;
    page.area = {10, 20, 300, 400};
    CTimeSlipPrinter printer;
    EXPECT_EQ(printer.DrawSlip(page, 0, 0), page.area);
    printer.DrawHeader(tagPRINT_HEADER{});
}

TEST(TimeSlipDrawing, ReturnedBottomFollowsTheRunFrames) {
    const RaceBlocks blocks;
    RUNINFO run = FinalRun();
    QImage image(2100, 2970, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const PageRect all = BeginPageCoordinates(painter, image);
    CTimeSlipPrinter printer;

    tagPRINT_TIMESLIP page;
    page.pDC = &painter;
    // The B side stays empty, so a single run block is laid out.
    page.pRunA = &run;
    page.pParA = &blocks.par;
    page.pPar2A = &blocks.par2;
    page.title1 = "DragPelmora";
    page.title2 = "Run Summary";

    // Room enough: the area comes back as it went in.
    page.area = {all.left + 400, all.top + 400, all.right - 400, all.top + 400 + all.Height() / 2};
    EXPECT_EQ(printer.DrawSlip(page, 1, 0), page.area);

    // A low band: the run frame and its shadow push the bottom down.
    page.area.bottom = page.area.top + 3000;
    // The grown rectangle is the return value and page.area keeps its old bottom. A caller that
    // places something below the slip has to use the returned one.
    const PageRect grown = printer.DrawSlip(page, 1, 0);
    EXPECT_GT(grown.bottom, page.area.bottom);
    EXPECT_EQ(grown.top, page.area.top);

    // The report's slip draws no run block.
    EXPECT_EQ(printer.DrawSlip(page, 1, 1), page.area);
}

TEST(TimeSlipDrawing, PrintsTheSlipToOnePdfPage) {
    pelmora::testing::TempFolder folder;
    const QString path = QString::fromStdString((folder.Path() / "slip.pdf").string());
    const RaceBlocks blocks;
    RUNINFO runA = FinalRun();
    RUNINFO runB = FinalRun();
    runB.NUMERO_RUN = 8;
    std::strcpy(runB.NOME_RUN, "Semi");
    {
        // Writer and painter live in this inner block because the file is complete only after both
        // are destroyed, and the text is extracted right after it.
        QPdfWriter pdf(path);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setResolution(600);
        QPainter painter(&pdf);
        const PageRect all = BeginPageCoordinates(painter, pdf);
        PageRect header, body, footer;
        CTimeSlipPrinter::CalcLayout(all, header, body, footer, 0);
        CTimeSlipPrinter printer;
        tagPRINT_TIMESLIP page;
        page.pDC = &painter;
        page.area = header;
        page.captionA = "Q1";
        page.captionB = "Q2";
        page.pRunA = &runA;
        page.pRunB = &runB;
        page.pParA = page.pParB = &blocks.par;
        page.pPar2A = page.pPar2B = &blocks.par2;
        page.title1 = "DragPelmora";
        page.title2 = "Run Summary";
        // One text per table row, names first, each column closed by a tab. Empty rows are
        // allowed: the last two, for 1000 and 1320 ft, have no values here.
        page.valuesA.text = {"RPM\tTEMP\t", "1000\t50\t", "5000\t51\t", "6000\t52\t", "6500\t53\t", "", ""};
        // No such file exists; the slip must still print all its texts.
        page.leftPicture = folder.Path().c_str() + QStringLiteral("/missing.png");
        printer.DrawSlip(page, 1, 0);
        CTimeSlipPrinter::DrawFrame(&painter, header.left, header.top, header.right, header.bottom);
        CTimeSlipPrinter::DrawFrame(&painter, body.left, body.top, body.right, body.bottom);
        CTimeSlipPrinter::DrawFrame(&painter, footer.left, footer.top, footer.right, footer.bottom);
        // The team block has a record and a draw call of its own and goes into the footer band.
        tagPRINT_HEADER team;
        team.pDC = &painter;
        team.area = footer;
        team.name = "Night Riders";
        team.information = "Pit 12\nDenver";
        printer.DrawHeader(team);
    }
    // Keeps the page for looking at when the variable names a folder. QFile::copy does not replace
    // a file, so a slip.pdf already there stays as it is.
    if (const char* shots = std::getenv("PELMORA_SLIP_SHOTS"))
        QFile::copy(path, QString::fromLocal8Bit(shots) + "/slip.pdf");
    int pages = 0;
    const QString text = PdfText(path, &pages);
    ASSERT_FALSE(text.isEmpty());
    // A single page shows that drawing the three bands started no new one.
    EXPECT_EQ(pages, 1);
    for (const char* expected :
         {"DragPelmora - Run Summary", "Run 7 - Final (Q1)", "Run 8 - Semi (Q2)", "Summer Cup", "1320'",
          "14.0000 [2.4000]", "1/4th", "88.00", "RPM", "6500", "Night Riders", "Pit 12", "Denver"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(expected))) << expected << "\n" << text.toStdString();
}

TEST(TimeSlipDrawing, PicturesFillTheirPlacesAndTheTeamLogoKeepsItsShape) {
    pelmora::testing::TempFolder folder;
    const QString red = QString::fromStdString((folder.Path() / "red.png").string());
    const QString blue = QString::fromStdString((folder.Path() / "blue.png").string());
    // A 4:1 tile, a shape that differs clearly from the places it is drawn into. Whether a picture
    // was stretched or kept its shape can thus be seen from single pixels.
    QImage tile(40, 10, QImage::Format_RGB32);
    tile.fill(Qt::red);
    ASSERT_TRUE(tile.save(red));
    tile.fill(Qt::blue);
    ASSERT_TRUE(tile.save(blue));

    // 1 pixel = 0.1 mm: 10 page units per pixel.
    QImage image(2100, 2970, QImage::Format_RGB32);
    // 10000 dots per metre make a pixel 0.1 mm, so 2100 by 2970 pixels are an A4 page. This is set
    // before the painter starts because the page coordinates depend on the resolution.
    image.setDotsPerMeterX(10000);
    image.setDotsPerMeterY(10000);
    image.fill(Qt::white);
    QPainter painter(&image);
    const PageRect all = BeginPageCoordinates(painter, image);
    PageRect header, body, footer;
    // Mode 1 leaves the header without run blocks, so no text or frame of a run can cover the
    // pixels sampled below.
    CTimeSlipPrinter::CalcLayout(all, header, body, footer, 1);
    CTimeSlipPrinter printer;
    tagPRINT_TIMESLIP page;
    page.pDC = &painter;
    page.area = header;
    page.leftPicture = red;
    page.rightPicture = blue;
    printer.DrawSlip(page, 0, 1);
    tagPRINT_HEADER team;
    team.pDC = &painter;
    team.area = footer;
    team.logo = red;
    printer.DrawHeader(team);
    painter.end();

    // Turns page units into pixels, ten to one.
    const auto at = [&image](int x, int y) { return QColor(image.pixel(x / 10, y / 10)); };
    // Left picture stretched over (left+200, top+200)-(left+2450, top+1325).
    EXPECT_EQ(at(header.left + 1300, header.top + 700), QColor(Qt::red));
    // Right picture over (right-5540, top+200)-(right-200, top+1355).
    EXPECT_EQ(at(header.right - 3000, header.top + 1300), QColor(Qt::blue));
    // The right picture ends 1355 units below the band's top: 1300 was still inside it, 1420 is
    // past it.
    EXPECT_EQ(at(header.right - 3000, header.top + 1420), QColor(Qt::white));
    // The logo keeps its 4:1 shape, centred in the left third of the footer.
    const int indent = footer.Width() / 40;
    const int boxLeft = footer.left + indent, boxRight = footer.left + footer.Width() / 3;
    const int middleY = (footer.top + indent + footer.bottom - indent) / 2;
    EXPECT_EQ(at((boxLeft + boxRight) / 2, middleY), QColor(Qt::red));
    // On A4 the logo's box is 6216 wide and 3446 high. At 4:1 a logo of full width is 1554 high,
    // which leaves about 946 free above and below. A point 100 below the box's top is therefore
    // white, and would be red if the logo were stretched.
    EXPECT_EQ(at((boxLeft + boxRight) / 2, footer.top + indent + 100), QColor(Qt::white));
}

// A values table of `channels` columns whose names and values are as wide as
// a logger's usually are.
tagSLIP_TEXT WideTable(int channels) {
    // Names repeat from the ninth column on. The first value of column 0 is 1000.125, and column 1
    // starts with 1001.125, so the prefix "1000.1" finds column 0 however the last digit is
    // rounded. With 0 channels all rows stay empty, which stands for a run without a table.
    const char* names[] = {"RPM", "Water", "Oil Press", "EGT Left", "Throttle", "Battery", "Boost", "Lambda"};
    tagSLIP_TEXT table;
    for (int c = 0; c < channels; ++c) {
        table.text[0] += QString::fromLatin1(names[c % 8]) + QLatin1Char('\t');
        for (int row = 1; row < 7; ++row) table.text[row] += QStringLiteral("%1\t").arg(1000 * row + 0.125 + c);
    }
    return table;
}

TEST(TimeSlipLayout, TextsOfALineNeverMeetAndStayInsideTheirFrame) {
    const RaceBlocks blocks;
    RUNINFO run = FinalRun();
    // The car reaction, shift and 1:1 lines are long texts without columns. With all three set,
    // the block is as full as this run can make it.
    run.TIMENEW_CAR_REACTION = 1234;
    run.TIMENEW_SHIFT_RPM_TIME = 50000;
    run.SHIFT_RPM_VALUE = 7250.0f;
    run.SHIFT_RPM_DISTANCE = 310.5f;
    run.TIMENEW_RPM_121_TIME = 60000;
    run.RPM_121_VALUE = 6100.0f;
    run.RPM_121_DISTANCE = 905.25f;
    RaceBlocks longNames;
    std::strcpy(longNames.par.track, "Very Long International Raceway of the North");
    QPdfWriter pdf(QStringLiteral("/dev/null"));
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setResolution(600);
    QPainter painter(&pdf);
    const PageRect all = BeginPageCoordinates(painter, pdf);
    PageRect header, body, footer;
    CTimeSlipPrinter::CalcLayout(all, header, body, footer, 0);

    const struct {
        int runLength;
        int channelsA;
        int channelsB;
        const RaceBlocks* parB;
    } cases[] = {
        {CTimeSlipPrinter::kLength1320, 4, 3, &blocks},
        {CTimeSlipPrinter::kLength660, 8, 0, &blocks},
        {CTimeSlipPrinter::kLength1320, 16, 5, &longNames},   // the table font must shrink
        {CTimeSlipPrinter::kLength330, 2, 8, &longNames},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.runLength << ", channels " << c.channelsA << "/"
                                        << c.channelsB);
        tagPRINT_TIMESLIP page;
        page.area = header;
        page.captionA = "Qualifying round one";
        page.captionB = "Q2";
        page.pRunA = page.pRunB = &run;
        page.pParA = &blocks.par;
        page.pPar2A = &blocks.par2;
        page.pParB = &c.parB->par;
        page.pPar2B = &c.parB->par2;
        page.valuesA = WideTable(c.channelsA);
        page.valuesB = WideTable(c.channelsB);
        // Returns one block for each compared run without painting; the writer is passed for its
        // font measures.
        const auto runs = CTimeSlipPrinter::LayoutRuns(page, c.runLength, 0, &pdf);
        ASSERT_EQ(runs.size(), 2u);
        // A frame throws a shadow of a fortieth of its width to the right, and this has to end
        // before the second frame begins.
        EXPECT_LE(runs[0].frame.right + runs[0].frame.Width() / 40, runs[1].frame.left);
        for (const SlipRunLayout& block : runs) {
            const PageRect& f = block.frame;
            EXPECT_LE(f.right + f.Width() / 40, header.right);  // the shadow too
            int tableTexts = 0;
            for (const SlipTextItem& item : block.items) {
                SCOPED_TRACE(item.text.toStdString());
                // A negative line number marks the run's title, which stands above the frame and
                // so is checked against the band's left edge instead.
                if (item.line < 0) {
                    EXPECT_GE(item.rect.left(), header.left);
                    EXPECT_LE(item.rect.right(), f.right);
                    continue;
                }
                if (item.text.startsWith(QStringLiteral("1000.1")) || item.text == "RPM") ++tableTexts;
                EXPECT_GE(item.rect.left(), f.left);
                EXPECT_LE(item.rect.right(), f.right);
                EXPECT_GE(item.rect.top(), f.top);
                EXPECT_LE(item.rect.bottom(), f.bottom);
                // This character is the ellipsis: a text that does not fit has to wrap or shrink,
                // not be cut.
                EXPECT_FALSE(item.text.contains(QChar(0x2026))) << "elided";
            }
            // Every pair on one line keeps a gap.
            for (std::size_t i = 0; i < block.items.size(); ++i)
                for (std::size_t j = i + 1; j < block.items.size(); ++j) {
                    const SlipTextItem& a = block.items[i];
                    const SlipTextItem& b = block.items[j];
                    // Texts on different lines may overlap sideways, so only pairs on one line are
                    // compared.
                    if (a.line != b.line || a.line < 0) continue;
                    EXPECT_TRUE(a.rect.right() < b.rect.left() || b.rect.right() < a.rect.left())
                        << a.text.toStdString() << " | " << b.text.toStdString();
                }
            // Only the first run has a table in every case; the second case gives run B no
            // channels.
            if (&block == &runs[0]) {
                EXPECT_GE(tableTexts, 2) << "the table first column printed";
            }
        }
        // The run lines keep their font; the values table shrinks only when it must.
        const auto fontOf = [&](const SlipRunLayout& block, const QString& text) {
            for (const SlipTextItem& item : block.items)
                if (item.text == text) return item.font.pixelSize();
            // An answer of -1 means that the text was not printed, which the check on lineFont
            // catches before the fonts are compared.
            return -1;
        };
        const int lineFont = fontOf(runs[0], "Driver");
        EXPECT_GT(lineFont, 0);
        // Four columns fit beside the run lines at full size, sixteen do not. Eight lie between,
        // and nothing is demanded of them here.
        if (c.channelsA <= 4) {
            EXPECT_EQ(fontOf(runs[0], "RPM"), lineFont);
        }
        if (c.channelsA == 16) {
            EXPECT_LT(fontOf(runs[0], "RPM"), lineFont);
        }
    }
}

// The band is low on a landscape page: the run titles still stand below the
// two pictures at its top, on every page size and orientation.
TEST(TimeSlipLayout, RunTitlesStandBelowThePictures)
{
    const RaceBlocks blocks;
    const RUNINFO run = FinalRun();
    for (const auto size : {QPageSize::A4, QPageSize::Letter, QPageSize::A5})
        for (const auto orientation : {QPageLayout::Portrait, QPageLayout::Landscape}) {
            SCOPED_TRACE(testing::Message() << QPageSize(size).name().toStdString()
                                            << (orientation == QPageLayout::Landscape ? " landscape" : " portrait"));
            SlipPdfPage p;
            ASSERT_TRUE(p.Begin(size, orientation));
            const PageRect& header = p.header;
            const tagPRINT_TIMESLIP page =
                RunBesideItself(header, "Season finals of the very long championship of the year", run, blocks);
            // These are the places in which the picture test finds the two pictures, measured from
            // the band's top corners. They do not shrink with the page, so a low landscape band
            // leaves much less height for the titles. If DrawSlip moves the pictures, both tests
            // must follow.
            const QRectF leftPicture(QPointF(header.left + 200, header.top + 200),
                                     QPointF(header.left + 2450, header.top + 1325));
            const QRectF rightPicture(QPointF(header.right - 5540, header.top + 200),
                                      QPointF(header.right - 200, header.top + 1355));
            const auto runs = CTimeSlipPrinter::LayoutRuns(page, CTimeSlipPrinter::kLength1320, 0, &p.pdf);
            ASSERT_EQ(runs.size(), 2u);
            for (const SlipRunLayout& block : runs)
                for (const SlipTextItem& item : block.items) {
                    EXPECT_FALSE(item.rect.intersects(leftPicture)) << item.text.toStdString();
                    EXPECT_FALSE(item.rect.intersects(rightPicture)) << item.text.toStdString();
                }
        }
}

// A run's names fill in one step: a name or caption that holds what looks
// like a placeholder prints as it is typed.
TEST(TimeSlipRunLines, TheRunTitleShowsNamesThatLookLikePlaceholdersAsTyped)
{
    RUNINFO run = FinalRun();
    // If the title were filled by one arg() call after another, a "%1" in the name just put in
    // would be replaced by the caption. "%L1" is the form of the same placeholder that uses the
    // locale.
    for (const char* sign : {"%1", "%2", "%L1", "%%"}) {
        SCOPED_TRACE(sign);
        const std::string name = std::string("Heat ") + sign + " left";
        std::strcpy(run.NOME_RUN, name.c_str());
        const QString caption = QStringLiteral("Cup ") + QString::fromLatin1(sign);
        EXPECT_EQ(CTimeSlipPrinter::RunTitle(run, caption).toStdString(),
                  "Run 7 - " + name + " (Cup " + sign + ")");
    }
}

namespace {

// Every page size and orientation a racer prints on.
struct SlipPage {
    QPageSize::PageSizeId size;
    QPageLayout::Orientation orientation;
    std::string Name() const
    {
        return QPageSize(size).name().toStdString() +
               (orientation == QPageLayout::Landscape ? " landscape" : " portrait");
    }
};
const SlipPage kSlipPages[] = {{QPageSize::A4, QPageLayout::Portrait},
                               {QPageSize::A4, QPageLayout::Landscape},
                               {QPageSize::Letter, QPageLayout::Portrait},
                               {QPageSize::Letter, QPageLayout::Landscape}};

// A wrapped text loses the blank at each break, so printed and expected texts are compared with
// all white space removed.
QString WithoutBlanks(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

// No two printed texts share a point of the page.
void ExpectTextsApart(const std::vector<SlipTextItem>& items)
{
    // Tests each pair once. Rectangles that merely touch along an edge do not count as
    // overlapping.
    for (std::size_t i = 0; i < items.size(); ++i)
        for (std::size_t j = i + 1; j < items.size(); ++j)
            EXPECT_FALSE(items[i].rect.intersects(items[j].rect))
                << items[i].text.toStdString() << " | " << items[j].text.toStdString();
}

}  // namespace

// Names as long as their fields hold, and a word of them longer than the
// block, wrap inside the run's frame (the title above it inside the band);
// the lines that follow move down, whole, on every page.
TEST(TimeSlipLayout, LongNamesWrapInsideTheRunFrameOnEveryPage)
{
    RUNINFO run = FinalRun();
    run.TIMENEW_CAR_REACTION = 1234;
    std::strcpy(run.NOME_RUN, "Qualifying heat number nine, left lane");
    RaceBlocks blocks;
    std::strcpy(blocks.par.track, "Valley International Raceway of North");
    // Without a blank in it this name can only be broken between two letters.
    std::strcpy(blocks.par.vehicle, std::string(39, 'W').c_str());
    std::strcpy(blocks.par2.championship, "Campionato Italiano Velocita Dragster");
    const QString caption = QStringLiteral("Season finals of the championship 2026");
    for (const SlipPage& c : kSlipPages) {
        SCOPED_TRACE(c.Name());
        SlipPdfPage p;
        ASSERT_TRUE(p.Begin(c.size, c.orientation));
        const PageRect& header = p.header;
        tagPRINT_TIMESLIP page = RunBesideItself(header, caption, run, blocks);
        page.valuesA = page.valuesB = WideTable(3);
        const auto runs = CTimeSlipPrinter::LayoutRuns(page, CTimeSlipPrinter::kLength1320, 0, &p.pdf);
        ASSERT_EQ(runs.size(), 2u);
        for (const SlipRunLayout& block : runs) {
            const PageRect& f = block.frame;
            // Pieces are joined in the order LayoutRuns returns them, so the comparison also fails
            // when the parts of a wrapped text come in the wrong order. Key -1 collects the title.
            std::map<int, QString> printed;  // the texts of each line, in order
            int titleRows = 0;
            qreal titleBottom = 0;
            for (const SlipTextItem& item : block.items) {
                SCOPED_TRACE(item.text.toStdString());
                EXPECT_FALSE(item.text.contains(QChar(0x2026))) << "elided";
                printed[item.line] += item.text;
                if (item.line < 0) {
                    ++titleRows;
                    // The check below relies on the title's items coming first: a line is compared
                    // with the lowest title row met so far.
                    titleBottom = std::max(titleBottom, item.rect.bottom());
                    EXPECT_GE(item.rect.left(), header.left);
                    // The title may be wider than its frame, so the band's edge is the limit here,
                    // not the frame's.
                    EXPECT_LE(item.rect.right(), header.right);
                    continue;
                }
                EXPECT_GT(item.rect.top(), titleBottom) << "below the title";
                EXPECT_GE(item.rect.left(), f.left);
                EXPECT_LE(item.rect.right(), f.right);
                EXPECT_GE(item.rect.top(), f.top);
                EXPECT_LE(item.rect.bottom(), f.bottom);
            }
            // The wide landscape block holds the title on its line.
            EXPECT_EQ(titleRows, c.orientation == QPageLayout::Portrait ? 2 : 1);
            ExpectTextsApart(block.items);
            // Every text of the lines above the values table, whole.
            EXPECT_EQ(WithoutBlanks(printed[-1]), WithoutBlanks(CTimeSlipPrinter::RunTitle(run, caption)));
            const SlipRunLines lines = CTimeSlipPrinter::RunLines(run, &blocks.par, &blocks.par2,
                                                                  CTimeSlipPrinter::kLength1320, 0);
            for (int i = 0; i < lines.tableRowLine[0]; ++i)
                EXPECT_EQ(WithoutBlanks(printed[i]), WithoutBlanks(lines.lines[static_cast<std::size_t>(i)])) << i;
            EXPECT_EQ(printed[3], QStringLiteral("Vehicle") + QString(39, QLatin1Char('W')));
        }
        // The compared runs' frames and shadows keep apart.
        EXPECT_LE(runs[0].frame.right + runs[0].frame.Width() / 40, runs[1].frame.left);
        EXPECT_LE(runs[1].frame.right + runs[1].frame.Width() / 40, header.right);
    }
}

// The team block wraps a long line and a word wider than the band inside
// the band, right of the logo, on every page; one too tall for the band
// prints smaller, its last line still inside.
TEST(TimeSlipLayout, TheTeamBlockWrapsInsideTheFooterOnEveryPage)
{
    const QString line = QStringLiteral(
        "Team Rossi Racing, 12 rue des Lilas, 75011 Paris, France - sponsor Garage Martin, tel. 01 23 45 67 89, "
        "contact at rossi-racing dot fr, see you at the track");
    QString word;
    // Each round adds six characters, so 34 rounds give 204, cut to 200. The running digit makes
    // neighbouring pieces differ, and a piece that is lost or swapped shows in the comparison.
    for (int i = 0; word.size() < 200; ++i)
        word += QStringLiteral("Rossi") + QString::number(i % 10);
    word.truncate(200);
    QString tall;
    // Each line ends in a line break, so the block also ends with one. It disappears with the
    // other white space before the comparison.
    for (int i = 1; i <= 40; ++i)
        tall += QStringLiteral("Line ") + QString::number(i) + QStringLiteral(" of the pit crew list\n");
    const struct {
        const char* what;
        QString name;
        QString information;
    } texts[] = {
        {"long line and long word", QStringLiteral("Rossi Racing Team of Paris and of the whole Ile de France"),
         line + QLatin1Char('\n') + word},
        {"forty lines", QStringLiteral("Night Riders"), tall},
    };
    for (const SlipPage& c : kSlipPages)
        for (const auto& t : texts) {
            SCOPED_TRACE(c.Name() + ", " + t.what);
            SlipPdfPage p;
            ASSERT_TRUE(p.Begin(c.size, c.orientation));
            const PageRect& footer = p.footer;
            // No logo is given, yet the text has to keep clear of the left third, so its place
            // does not depend on a logo being there.
            tagPRINT_HEADER team;
            team.area = footer;
            team.name = t.name;
            team.information = t.information;
            const auto items = CTimeSlipPrinter::LayoutTeamText(team, &p.pdf);
            QString printed;
            for (const SlipTextItem& item : items) {
                SCOPED_TRACE(item.text.toStdString());
                printed += item.text;
                EXPECT_GE(item.rect.left(), footer.left + footer.Width() / 3) << "right of the logo";
                EXPECT_LE(item.rect.right(), footer.right);
                EXPECT_GE(item.rect.top(), footer.top);
                EXPECT_LE(item.rect.bottom(), footer.bottom);
            }
            ExpectTextsApart(items);
            // The name comes first and the information after it, with nothing dropped, even where
            // forty lines had to print smaller to fit.
            EXPECT_EQ(WithoutBlanks(printed), WithoutBlanks(t.name + t.information));
        }
}
