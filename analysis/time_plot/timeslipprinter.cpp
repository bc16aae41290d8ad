/*
 * Lays out and paints a printed time slip: a header band with logo and team text, then a title,
 * two pictures and up to two framed run blocks. Measuring is separate from painting: LayoutRunText
 * and LayoutTeamText produce placed text items, and DrawRunText and DrawHeader draw those items.
 * ForEachRunBlock prepares the blocks for both DrawSlip and LayoutRuns, so a layout can be
 * examined without printing it. BeginPageCoordinates scales the painter to hundredths of a
 * millimetre and has to run before drawing in the page area it returns.
 */
#include "analysis/time_plot/timeslipprinter.h"

#include <QFont>
#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>
#include <iomanip>
#include <locale>
#include <sstream>

#include "_common_code/gestione_drk/qelgestionefiledrk.h"
#include "_common_code/qel_picture_button/qelpicture.h"
#include "_common_code/xwinapp/qelguiutility.h"
#include "platform/number_text.h"
#include "platform/text_codec.h"

namespace {

constexpr int kPenWidth = 5;
// Fixed places of the title and the two pictures in the header band.
constexpr int kPictureMargin = 200;
constexpr int kLeftPictureRight = 2450;
constexpr int kLeftPictureBottom = 1325;
// Measured leftwards from the page's right edge, while kLeftPictureRight counts from the left
// edge. Both bottoms count down from the top.
constexpr int kRightPictureLeft = 5540;
constexpr int kRightPictureBottom = 1355;

// Text fields of the run file go through this conversion; FromAscii takes texts the program
// formats itself, which need none.
QString FromCp1252(const std::string& text) { return QString::fromStdString(pelmora::Cp1252ToUtf8(text)); }
QString FromAscii(const std::string& text) { return QString::fromStdString(text); }

QRect ToQRect(const PageRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

PageRect Offset(PageRect r, int dy) {
    r.top += dy;
    r.bottom += dy;
    return r;
}

QFont MakeFont(int height, int weight) {
    // The size is in pixels, which are page units once the painter is scaled, so text grows with
    // the page. Qt rejects a pixel size of 0 or less, hence the minimum of 1.
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(height > 0 ? height : 1);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

// The page title centred in its rectangle, never clipped.
void DrawText(QPainter& painter, const PageRect& rect, Qt::Alignment align, const QString& text) {
    painter.drawText(QRectF(rect.left, rect.top, rect.Width(), rect.Height()), align | Qt::TextDontClip, text);
}

QString FormatDateTime(std::int64_t dateTime) {
    // Shown in the computer's local time zone. A time that cannot be converted gives an empty
    // text, and the slip keeps its Date/Time label.
    const std::time_t t = static_cast<std::time_t>(dateTime);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) return {};
    std::ostringstream out;
    // The classic locale keeps day and month names in English whatever the system language.
    out.imbue(std::locale::classic());
    out << std::put_time(&local, "%a %m %d %y - %I:%M %p");
    return QString::fromStdString(out.str());
}

// A missing or unreadable picture leaves its place blank and the rest of the page still prints.
void DrawPicture(QPainter& painter, const QString& path, const PageRect& rect, bool fitted) {
    if (path.isEmpty()) return;
    CQELPicture picture;
    if (!picture.LoadFromFile(path)) return;
    if (fitted) {
        picture.RenderFitted(painter, ToQRect(rect));
    } else {
        picture.Render(painter, ToQRect(rect));
    }
}

}  // namespace

void CTimeSlipPrinter::CalcLayout(const PageRect& page, PageRect& header, PageRect& body,
                                  PageRect& footer, int mode) {
    const int w = page.Width();
    const int h = page.Height();
    // Mode 0 gives the header about a third of the page, other modes a sixteenth. A page from 0 to
    // 3200 in mode 0 has its header at 53 to 1053, its body at 1054 to 2667 and its footer at 2668
    // to 3147.
    const int hh = mode == 0 ? static_cast<int>(h / 3.2) : h / 16;
    const int left = page.left + w / 50;
    const int right = page.right - w / 50;
    header = {left, page.top + h / 60, right, page.top + h / 60 + hh};
    body = {left, header.bottom + 1, right, page.bottom - h / 6};
    footer = {left, page.bottom - h / 6 + 1, right, page.bottom - h / 60};
}

void CTimeSlipPrinter::DrawFrame(QPainter* painter, int left, int top, int right, int bottom) {
    if (painter == nullptr) return;
    // Saving and restoring keeps the caller's pen and brush, which DrawSlip goes on using between
    // runs.
    painter->save();
    QPen pen(Qt::black);
    pen.setWidth(kPenWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    // A polyline does not close itself, so the first corner is repeated at the end.
    const QPoint corners[] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}, {left, top}};
    painter->drawPolyline(corners, 5);
    painter->restore();
}

QString CTimeSlipPrinter::RunTitle(const RUNINFO& run, const QString& caption) {
    // Filled in one step: a name holding "%1" or "%%" prints as it is.
    const QString name = FromCp1252(FormatRunName(pelmora::FieldToString(run.NOME_RUN)));
    return QStringLiteral("Run %1 - %2 (%3)").arg(QString::number(run.NUMERO_RUN), name, caption);
}

// Builds the slip's lines as label, tabs and value, and records in tableRowLine which line each of
// the seven table rows stands beside. A missing par or par2 leaves the values empty but keeps the
// lines, so the numbering stays the same for both runs of a page.
SlipRunLines CTimeSlipPrinter::RunLines(const RUNINFO& run, const PARGAR* par, const PARGAR2* par2,
                                        int runLength, int vehicleType) {
    SlipRunLines out;
    // -1 marks a table row that this run length does not have; LayoutRunText skips those rows.
    out.tableRowLine.fill(-1);
    auto& lines = out.lines;
    auto add = [&lines](const QString& text) { lines.push_back(text); };
    auto split = [&](const char* label, int feet) {
        add(QString::fromLatin1(label) + QLatin1Char('\t') + FromAscii(FormatSlipSplit(run, feet)));
    };
    const QString championship = par2 ? FromCp1252(pelmora::FieldToString(par2->championship)) : QString();
    const QString track = par ? FromCp1252(pelmora::FieldToString(par->track)) : QString();
    const QString vehicle = par ? FromCp1252(pelmora::FieldToString(par->vehicle)) : QString();
    const QString driver = par ? FromCp1252(pelmora::FieldToString(par->driver)) : QString();

    // This blank line puts "Championship" at index 1, where LayoutRunText looks for it to place
    // the frame's top edge.
    add({});
    add(QStringLiteral("Championship\t") + championship);
    add(QStringLiteral("Track\t\t") + track);
    add(QStringLiteral("Vehicle\t\t") + vehicle);
    add(QStringLiteral("Driver\t\t") + driver);
    add(QStringLiteral("Date/Time\t") + FormatDateTime(run.DATE_TIME));
    add(QStringLiteral("Lane\t\t") + (run.LANE == 0 ? QStringLiteral("Left") : QStringLiteral("Right")));
    add(QStringLiteral("Dial-in\t\t") + FromAscii(FormatSlipTime(run.TIMENEW_DIAL_IN)));
    out.tableRowLine[0] = static_cast<int>(lines.size());
    add({});
    out.tableRowLine[1] = static_cast<int>(lines.size());
    add(QStringLiteral("React.\t") + FromAscii(FormatTimeReaction(run.TIMENEW_REACTION)));
    out.tableRowLine[2] = static_cast<int>(lines.size());
    add(QStringLiteral("60'\t") + FromAscii(FormatSlipTime(run.TIMENEW_0060)));

    // Records the index of the next line to be added, so it must be called just before the split
    // it belongs to.
    auto row = [&](int tableRow) { out.tableRowLine[tableRow] = static_cast<int>(lines.size()); };
    const auto split330 = [&] { split("330'", 330); };
    switch (runLength) {
    case kLength330:
        row(3);
        split330();
        break;
    case kLength500:
        // The 500' split takes table row 4, the row the 660' split uses at other lengths, and row
        // 3 stays at -1.
        row(4);
        split("500'", 500);
        break;
    case kLength660:
        row(3);
        split330();
        row(4);
        split("1/8th", 660);
        break;
    case kLength1320:
        row(3);
        split330();
        row(4);
        split("660'", 660);
        row(5);
        split("1000'", 1000);
        row(6);
        split("1320'", 1320);
        break;
    default:
        break;
    }

    add({});
    auto speed = [&](const char* label, float value, const std::string& text) {
        // A speed of 0 or less prints no line. These lines come after the table rows are recorded,
        // so leaving one out shifts no table row.
        if (value > 0.0f) add(QString::fromLatin1(label) + QLatin1Char('\t') + FromAscii(text));
    };
    switch (runLength) {
    case kLength330:
        speed("330", run.SPEED_0330, FormatSpeed0330(run.SPEED_0330));
        break;
    case kLength500:
        // For a 500' run the 500' speed is read from the SPEED_0660 field.
        speed("500", run.SPEED_0660, FormatSpeed0500(run.SPEED_0660));
        break;
    case kLength660:
        speed("330", run.SPEED_0330, FormatSpeed0330(run.SPEED_0330));
        speed("1/8th", run.SPEED_0660, FormatSpeed0660(run.SPEED_0660));
        break;
    case kLength1320:
        speed("330", run.SPEED_0330, FormatSpeed0330(run.SPEED_0330));
        speed("1/8th", run.SPEED_0660, FormatSpeed0660(run.SPEED_0660));
        speed("1/4th", run.SPEED_1320, FormatSpeed1320(run.SPEED_1320));
        break;
    default:
        break;
    }

    add({});
    if (run.TIMENEW_CAR_REACTION != 0) {
        add(QStringLiteral("Car Reaction Time: %1 [s]").arg(FromAscii(FormatTimeCarReaction(run.TIMENEW_CAR_REACTION))));
    }
    // A full-scale dragster has no shift point worth printing; a point the
    // run has not (the run report shows "----" for it) prints no line.
    const bool shiftLines = vehicleType == 0 || vehicleType == 2;
    if (shiftLines && run.TIMENEW_SHIFT_RPM_TIME != 0 && HasShiftPoint(run)) {
        add(FromAscii(pelmora::FormatC("Shift RPM  -  value %.0f [rpm]  distance %.3f [ft]",
                                       static_cast<double>(run.SHIFT_RPM_VALUE),
                                       static_cast<double>(run.SHIFT_RPM_DISTANCE))));
    }
    if (shiftLines && run.TIMENEW_RPM_121_TIME != 0 && HasRpm121Point(run)) {
        add(FromAscii(pelmora::FormatC("Rpm / Shaft 1:1  -  value %.0f [rpm]  distance %.3f [ft]",
                                       static_cast<double>(run.RPM_121_VALUE),
                                       static_cast<double>(run.RPM_121_DISTANCE))));
    }
    return out;
}

namespace {

// The label before the first tab and the value after the tabs; a line
// without a tab is one text.
struct LabelValue {
    QString label;
    QString value;
    bool split = false;
};

// Tabs directly after the label count as one separator, and later ones become spaces, since the
// value is drawn as a single text. "Track", two tabs, "A", tab, "B" gives the label "Track" and
// the value "A B".
LabelValue SplitLine(const QString& line) {
    LabelValue out;
    const qsizetype tab = line.indexOf(QLatin1Char('\t'));
    if (tab < 0) {
        out.label = line;
        return out;
    }
    out.split = true;
    out.label = line.left(tab);
    qsizetype start = tab;
    while (start < line.size() && line[start] == QLatin1Char('\t')) ++start;
    out.value = line.mid(start);
    out.value.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return out;
}

// Empty cells inside a row are kept so that later cells stay in their columns; empty ones at the
// end are dropped so that they do not add columns.
std::vector<QString> Cells(const QString& row) {
    std::vector<QString> cells;
    for (const QString& cell : row.split(QLatin1Char('\t'))) cells.push_back(cell);
    while (!cells.empty() && cells.back().isEmpty()) cells.pop_back();
    return cells;
}

}  // namespace

// Places the texts of one run without drawing. Title rows are counted first because they push the
// lines down, then label columns and table are measured to settle the frame's width, and only then
// are the lines wrapped to that width. The table cells come last, as they need the final line
// tops. run.pRun must not be null.
SlipRunLayout CTimeSlipPrinter::LayoutRunText(const tagSLIP_RUN& run, int runLength, int vehicleType,
                                              const QPaintDevice* device) {
    SlipRunLayout out;
    const PageRect& b = run.block;
    const int w = b.Width();
    const int indent = w / 40;
    const int lineGap = w / 240;
    const QFont bold = run.boldFont ? *run.boldFont : QFont();
    const QFont normal = run.normalFont ? *run.normalFont : QFont();
    const int l = QFontMetrics(bold, device).height();
    // The bold line height sets the spacing of all rows, including those in the normal font, so
    // title and lines share one grid.
    const int step = l + lineGap;
    const QFontMetricsF boldMetrics(bold, device);
    const QFontMetricsF normalMetrics(normal, device);
    const qreal gap = 2 * normalMetrics.averageCharWidth();

    const auto add = [&out](qreal x, qreal top, const QString& text, const QFont& font, const QFontMetricsF& m,
                            int line) {
        SlipTextItem item;
        item.rect = QRectF(x, top, m.horizontalAdvance(text), m.height());
        // rect.top is the top of the text, but QPainter draws text at a point from its baseline,
        // so both are kept.
        item.baseline = top + m.ascent();
        item.text = text;
        item.font = font;
        item.line = line;
        out.items.push_back(item);
    };

    // The title starts four and a half line heights below the block's top. ForEachRunBlock
    // subtracts the same 9 * l / 2 to clear the pictures, so the two must change together.
    const PageRect k = Offset(b, 9 * l / 2);
    PageRect frame = k;
    // For a block 4000 wide, the frame starts 50 left of the title and ends 800 before the block's
    // right edge; long texts may widen it up to 200 before that edge.
    frame.left -= indent / 2;
    frame.right = b.right - w / 5;
    // The frame may widen for long texts, short of the block's edge so its
    // shadow stays inside the band.
    const int widest = b.right - w / 20;

    // A title longer than the block goes on below itself: the lines move down.
    const std::vector<QString> title =
        pelmora::WrapToWidth(RunTitle(*run.pRun, run.caption), bold, widest - k.left, device);
    // Title items carry line -1, which sets them apart from the lines of RunLines.
    for (std::size_t row = 0; row < title.size(); ++row)
        add(k.left, k.top + static_cast<qreal>(row) * step, title[row], bold, boldMetrics, -1);
    // Counts at least one row, so the lines never start at the title's own height.
    const int titleRows = static_cast<int>(std::max<std::size_t>(title.size(), 1));

    const SlipRunLines lines = RunLines(*run.pRun, run.pPar, run.pPar2, runLength, vehicleType);
    const int count = static_cast<int>(lines.lines.size());
    std::vector<int> lineTop(count);
    std::vector<LabelValue> parts(count);
    std::vector<bool> tableLine(count, false);
    for (int r = 0; r < 7; ++r) {
        const int line = lines.tableRowLine[r];
        // A row without value text is not treated as a table line, so its line may use the full
        // frame width.
        if (line >= 0 && line < count && !run.values.text[r].isEmpty()) tableLine[line] = true;
    }
    // Two label columns: the run details above the table, and the split and
    // speed lines beside it; each is as wide as its widest label.
    const int firstTableLine = lines.tableRowLine[0] >= 0 ? lines.tableRowLine[0] : count;
    qreal labelWidth[2] = {0, 0};
    for (int i = 0; i < count; ++i) {
        parts[i] = SplitLine(lines.lines[i]);
        if (parts[i].split)
            labelWidth[i < firstTableLine ? 0 : 1] =
                std::max(labelWidth[i < firstTableLine ? 0 : 1], normalMetrics.horizontalAdvance(parts[i].label));
    }
    const qreal textLeft = k.left + indent;
    const auto valueLeft = [&](int i) { return textLeft + labelWidth[i < firstTableLine ? 0 : 1] + gap; };
    const auto lineRight = [&](int i) {
        return parts[i].split ? valueLeft(i) + normalMetrics.horizontalAdvance(parts[i].value)
                              : textLeft + normalMetrics.horizontalAdvance(parts[i].label);
    };

    qreal needed = frame.right;
    // The table starts a third of the way into the block, or further right if a line beside it
    // needs the room.
    qreal tableLeft = b.left + w / 3;
    for (int i = 0; i < count; ++i) {
        if (lines.lines[i].isEmpty()) continue;
        // Lines beside the table push the table to the right, while the others can only ask for a
        // wider frame.
        if (tableLine[i]) {
            tableLeft = std::max(tableLeft, lineRight(i) + gap);
        } else {
            needed = std::max(needed, lineRight(i) + gap / 2);
        }
    }

    // The values table: columns as wide as their widest text; its font
    // shrinks when even the widest frame cannot hold it.
    std::vector<std::vector<QString>> cells(7);
    std::size_t columns = 0;
    for (int r = 0; r < 7; ++r) {
        const int line = lines.tableRowLine[r];
        if (line < 0 || line >= count || run.values.text[r].isEmpty()) continue;
        cells[r] = Cells(run.values.text[r]);
        columns = std::max(columns, cells[r].size());
    }
    QFont tableFont = normal;
    std::vector<qreal> columnWidth;
    qreal tableGap = gap;
    // Must run again after each font change, since column widths and gap both depend on the font.
    // The total includes half a gap after the last column, to keep the text off the frame.
    const auto measure = [&] {
        const QFontMetricsF m(tableFont, device);
        tableGap = 2 * m.averageCharWidth();
        columnWidth.assign(columns, 0);
        for (const auto& row : cells)
            for (std::size_t c = 0; c < row.size(); ++c)
                columnWidth[c] = std::max(columnWidth[c], m.horizontalAdvance(row[c]));
        qreal total = 0;
        for (qreal width : columnWidth) total += width;
        return columns == 0 ? 0 : total + tableGap * static_cast<qreal>(columns - 1) + tableGap / 2;
    };
    qreal tableWidth = measure();
    if (columns > 0) needed = std::max(needed, tableLeft + tableWidth);
    // Rounded up so that the fraction lost in the conversion to int does not cut into the widest
    // text.
    frame.right = static_cast<int>(std::ceil(std::min<qreal>(needed, widest)));
    if (frame.right < b.right - w / 5) frame.right = b.right - w / 5;
    // Shrinks in proportion to the missing room: size 40 with a table 1000 wide and room for 800
    // becomes 32. Each pass takes off at least one pixel, so the loop ends. A font set in points
    // reports a pixel size of -1 and is not shrunk.
    while (columns > 0 && tableLeft + tableWidth > frame.right && tableFont.pixelSize() > 1) {
        const int size = tableFont.pixelSize();
        const qreal room = std::max<qreal>(frame.right - tableLeft, 1);
        tableFont.setPixelSize(std::max(1, std::min(size - 1, static_cast<int>(size * room / tableWidth))));
        tableWidth = measure();
    }

    // A text too long for the frame even at its widest wraps: its value goes
    // on in the value's column on the lines below, which move down with all
    // that follows.
    const qreal textRight = frame.right - gap / 2;
    // Counts printed rows, not lines: it starts below the title and advances by as many rows as
    // each wrapped text takes.
    int row = titleRows;
    for (int i = 0; i < count; ++i) {
        lineTop[i] = k.top + row * step;
        if (lines.lines[i].isEmpty()) {
            ++row;
            continue;
        }
        // Beside the table a text has to wrap before the table's first column; elsewhere it may
        // run to the frame's inner margin.
        const qreal right = tableLine[i] ? tableLeft - gap : textRight;
        const qreal x = parts[i].split ? valueLeft(i) : textLeft;
        const std::vector<QString> shown =
            pelmora::WrapToWidth(parts[i].split ? parts[i].value : parts[i].label, normal, right - x, device);
        // The label is printed once, on the first row; rows from wrapping repeat only the value's
        // left edge.
        if (parts[i].split) add(textLeft, lineTop[i], parts[i].label, normal, normalMetrics, i);
        for (std::size_t r = 0; r < shown.size(); ++r)
            add(x, lineTop[i] + static_cast<qreal>(r) * step, shown[r], normal, normalMetrics, i);
        row += static_cast<int>(std::max<std::size_t>(shown.size(), 1));
    }
    const QFontMetricsF tableMetrics(tableFont, device);
    for (int r = 0; r < 7; ++r) {
        const int line = lines.tableRowLine[r];
        // cells[r] was filled only for a row with a valid line, so this test also keeps
        // lineTop[line] in range.
        if (cells[r].empty()) continue;
        qreal x = tableLeft;
        for (std::size_t c = 0; c < cells[r].size(); ++c) {
            // An empty cell draws nothing, but x still moves on by its column width, which keeps
            // the columns aligned.
            if (!cells[r][c].isEmpty()) add(x, lineTop[line], cells[r][c], tableFont, tableMetrics, line);
            x += columnWidth[c] + tableGap;
        }
    }
    // Nothing of an empty text is drawn.
    std::erase_if(out.items, [](const SlipTextItem& item) { return item.text.isEmpty(); });

    frame.top = (count > 1 ? lineTop[1] : k.top + titleRows * step) - l / 2;  // half a line above "Championship"
    // After the loop row is the number of rows used, so row - 1 is the last one. Adding the
    // block's height leaves space beneath it.
    frame.bottom = k.top + (row - 1) * step + k.Height();                     // below the last line's last row
    out.frame = frame;
    return out;
}

// Splits the page area into a left half for run A and a right half for run B and calls visit for
// each run present. The fonts are local variables that the blocks point to, so a visitor must not
// keep a block after it returns. pDC is left for the visitor to set.
void CTimeSlipPrinter::ForEachRunBlock(const tagPRINT_TIMESLIP& page, const QPaintDevice* device,
                                       const std::function<void(const tagSLIP_RUN&)>& visit) {
    const PageRect& r = page.area;
    const int w = r.Width();
    const int h = r.Height();
    const int indent = w / 40;
    const int g = h / 20;
    const int f = h / 35;
    // Text height follows the page height, 1/35 of it, so a landscape page gets smaller text than
    // a portrait one of the same paper.
    const QFont normal = MakeFont(f, 400);
    const QFont bold = MakeFont(f, 600);
    const int c = QFontMetrics(MakeFont(2 * f, 600), device).height();
    // A run's title stands four and a half lines below its block's top. In a
    // low band (a landscape page) that is still beside the pictures: the
    // blocks then move down until the titles clear them by half a line.
    const int l = QFontMetrics(bold, device).height();
    // With r.top 0 and l 200, the second term is 1355 + 100 - 900 = 555. The title then stands at
    // 555 + 900 = 1455, half a line below the lower picture.
    const int top = std::max(r.top + g, r.top + std::max(kLeftPictureBottom, kRightPictureBottom) + l / 2 - 9 * l / 2);
    const struct {
        const RUNINFO* run;
        const QString& caption;
        const PARGAR* par;
        const PARGAR2* par2;
        const tagSLIP_TEXT& values;
        PageRect block;
    } sides[] = {
        {page.pRunA, page.captionA, page.pParA, page.pPar2A, page.valuesA,
         {r.left + indent, top, r.left + w / 2 - 1, top + c}},
        {page.pRunB, page.captionB, page.pParB, page.pPar2B, page.valuesB,
         {r.left + w / 2 + indent, top, r.right, top + c}},
    };
    for (const auto& side : sides) {
        // A missing run leaves its half empty; the other keeps its own half.
        if (side.run == nullptr) continue;
        tagSLIP_RUN block;
        block.block = side.block;
        block.caption = side.caption;
        block.pRun = side.run;
        block.pPar = side.par;
        block.pPar2 = side.par2;
        block.normalFont = &normal;
        block.boldFont = &bold;
        block.values = side.values;
        visit(block);
    }
}

std::vector<SlipRunLayout> CTimeSlipPrinter::LayoutRuns(const tagPRINT_TIMESLIP& page, int runLength,
                                                        int slipMode, const QPaintDevice* device) {
    std::vector<SlipRunLayout> out;
    // Other slip modes print no run blocks, and DrawSlip makes the same distinction.
    if (slipMode != 0) return out;
    ForEachRunBlock(page, device, [&](const tagSLIP_RUN& block) {
        out.push_back(LayoutRunText(block, runLength, page.vehicleType, device));
    });
    return out;
}

void CTimeSlipPrinter::DrawRunText(const tagSLIP_RUN& run, int runLength, int vehicleType, PageRect& frame) {
    // Measured against the device being painted on, so LayoutRuns called with that device yields
    // the same positions. run.pDC must be set.
    const SlipRunLayout layout = LayoutRunText(run, runLength, vehicleType, run.pDC->device());
    for (const SlipTextItem& item : layout.items) {
        run.pDC->setFont(item.font);
        run.pDC->drawText(QPointF(item.rect.left(), item.baseline), item.text);
    }
    frame = layout.frame;
}


// Paints title, pictures and, in mode 0, the runs. The returned area is the page area, stretched
// downwards if a frame with its shadow ends below it. usedBottom receives the lowest point
// reached, which may lie above the area's end, or the area's bottom when there is no painter.
PageRect CTimeSlipPrinter::DrawSlip(const tagPRINT_TIMESLIP& page, int runLength, int slipMode,
                                    int* usedBottom) {
    const PageRect& r = page.area;
    if (usedBottom != nullptr) *usedBottom = r.bottom;
    if (page.pDC == nullptr) return r;
    QPainter& painter = *page.pDC;
    const int h = r.Height();
    const int g = h / 20;
    const int f = slipMode == 0 ? h / 35 : h / 7;
    const QFont titleFont = MakeFont(2 * f, 600);

    painter.save();
    QPen pen(Qt::black);
    pen.setWidth(kPenWidth);
    painter.setPen(pen);
    painter.setFont(titleFont);

    const QString title = QStringLiteral("%1 - %2").arg(page.title1, page.title2);
    const int c = painter.fontMetrics().height();
    // The title is centred between the two pictures; one that is too wide runs over the sides,
    // since clipping is off.
    DrawText(painter, {r.left + kLeftPictureRight, r.top + g, r.right - kRightPictureLeft, r.top + g + c},
             Qt::AlignHCenter | Qt::AlignTop, title);

    DrawPicture(painter, page.leftPicture,
                {r.left + kPictureMargin, r.top + kPictureMargin, r.left + kLeftPictureRight,
                 r.top + kLeftPictureBottom},
                false);
    DrawPicture(painter, page.rightPicture,
                {r.right - kRightPictureLeft, r.top + kPictureMargin, r.right - kPictureMargin,
                 r.top + kRightPictureBottom},
                false);

    PageRect result = r;
    // Starts from the title's bottom or the right picture's, which reaches lower than the left
    // one's, so a page without runs still reports its used height.
    int lowest = std::max(r.top + g + c, r.top + kRightPictureBottom);
    painter.setBackground(Qt::white);
    const auto drawRun = [&](const tagSLIP_RUN& block) {
        // The block arrives as const and without a painter, so a copy carries the painter to
        // DrawRunText.
        tagSLIP_RUN run = block;
        run.pDC = &painter;
        PageRect frame;
        DrawRunText(run, runLength, page.vehicleType, frame);
        DrawFrame(&painter, frame.left, frame.top, frame.right, frame.bottom);
        const int s = frame.Width() / 40;
        const QColor shadow(110, 110, 110);
        // The shadow is two bars, one below and one to the right, both shifted by a fortieth of
        // the frame's width: 100 for a frame 4000 wide. The bottom reserved below is twice that,
        // which leaves a gap after the shadow.
        painter.fillRect(ToQRect({frame.left + s, frame.bottom, frame.right + s, frame.bottom + s}), shadow);
        painter.fillRect(ToQRect({frame.right, frame.top + s, frame.right + s, frame.bottom + s}), shadow);
        if (frame.bottom + 2 * s > result.bottom) result.bottom = frame.bottom + 2 * s;
        lowest = std::max(lowest, frame.bottom + 2 * s);
    };
    if (slipMode == 0) ForEachRunBlock(page, painter.device(), drawRun);
    if (usedBottom != nullptr) *usedBottom = lowest;
    painter.restore();
    return result;
}

// Places the team name and information in the band's right two thirds, beside the logo that
// DrawHeader paints on the left. Sizes are settled first, then the two blocks are positioned and
// each line is centred.
std::vector<SlipTextItem> CTimeSlipPrinter::LayoutTeamText(const tagPRINT_HEADER& header,
                                                           const QPaintDevice* device) {
    const PageRect& a = header.area;
    const int w = a.Width();
    const int h = a.Height();
    const int indent = w / 40;
    const qreal left = a.left + w / 3 + indent;
    const qreal right = a.right - indent;
    // The name centred on its line near the band's top, the information on
    // the middle of the room below it; both stay off the band's edges.
    const qreal nameMiddle = a.top + 1.5 * indent;
    const qreal infoMiddle = (a.top + 3 * indent + a.bottom - indent) / 2.0;
    const qreal roomTop = a.top + indent / 4.0;
    const qreal roomBottom = a.bottom - indent / 4.0;

    struct Block {
        QFont font;
        std::vector<QString> lines;
        qreal pitch = 0;
        qreal Height() const { return pitch * static_cast<qreal>(lines.size()); }
    };
    const auto wrap = [&](const QString& text, int size, int weight) {
        Block block;
        block.font = MakeFont(size, weight);
        // An empty text yields no lines, so its block has height 0 and takes no room from the
        // other.
        if (!text.isEmpty()) block.lines = pelmora::WrapToWidth(text, block.font, right - left, device);
        block.pitch = QFontMetricsF(block.font, device).lineSpacing();
        return block;
    };
    // Lines that do not fit the band in their font print smaller, as the
    // whole text must stay on the page.
    int infoSize = std::max(1, h / 20);
    Block name, info;
    // The name stays at twice the information's size while both shrink by about a tenth per pass:
    // 20, 18, 16. At least one pixel goes each time, and the loop stops at size 1 even if the text
    // still does not fit.
    for (;;) {
        name = wrap(header.name, 2 * infoSize, 600);
        info = wrap(header.information, infoSize, 400);
        if (name.Height() + info.Height() <= roomBottom - roomTop || infoSize == 1) break;
        infoSize = std::max(1, std::min(infoSize - 1, static_cast<int>(infoSize * 0.9)));
    }
    // The information follows the name, never over it.
    const qreal nameTop = std::clamp(nameMiddle - name.Height() / 2, roomTop,
                                     std::max(roomTop, roomBottom - name.Height() - info.Height()));
    // std::clamp requires its lower limit not to exceed the upper one. The inner max guarantees
    // that when the text is taller than the band, and the information then starts right under the
    // name.
    const qreal infoTop = std::clamp(infoMiddle - info.Height() / 2, nameTop + name.Height(),
                                     std::max(nameTop + name.Height(), roomBottom - info.Height()));

    std::vector<SlipTextItem> items;
    const auto place = [&](const Block& block, qreal top) {
        const QFontMetricsF metrics(block.font, device);
        for (std::size_t i = 0; i < block.lines.size(); ++i) {
            // A blank line produces no item but keeps its height, because lineTop is computed from
            // i.
            if (block.lines[i].isEmpty()) continue;
            SlipTextItem item;
            const qreal width = metrics.horizontalAdvance(block.lines[i]);
            const qreal lineTop = top + block.pitch * static_cast<qreal>(i);
            item.rect = QRectF(left + (right - left - width) / 2, lineTop, width, metrics.height());
            item.baseline = lineTop + metrics.ascent();
            item.text = block.lines[i];
            item.font = block.font;
            // Numbers the items across both blocks, so the information continues the count of the
            // name.
            item.line = static_cast<int>(items.size());
            items.push_back(item);
        }
    };
    place(name, nameTop);
    place(info, infoTop);
    return items;
}

void CTimeSlipPrinter::DrawHeader(const tagPRINT_HEADER& header) {
    if (header.pDC == nullptr) return;
    QPainter& painter = *header.pDC;
    const PageRect& a = header.area;
    const int w = a.Width();
    const int indent = w / 40;

    painter.save();
    painter.setPen(Qt::black);
    painter.setBackground(Qt::white);
    for (const SlipTextItem& item : LayoutTeamText(header, painter.device())) {
        painter.setFont(item.font);
        painter.drawText(QPointF(item.rect.left(), item.baseline), item.text);
    }
    // Ends at a.left + w / 3, one indent short of where LayoutTeamText begins its lines.
    DrawPicture(painter, header.logo, {a.left + indent, a.top + indent, a.left + w / 3, a.bottom - indent}, true);
    painter.restore();
}

// An inch has 2540 hundredths of a millimetre, so 4960 pixels at 600 dpi become 20997 units, about
// 210 mm. Each axis uses its own resolution.
PageRect PageArea(const QPaintDevice& device) {
    const double sx = device.logicalDpiX() / 2540.0;
    const double sy = device.logicalDpiY() / 2540.0;
    return {0, 0, static_cast<int>(device.width() / sx), static_cast<int>(device.height() / sy)};
}

PageRect BeginPageCoordinates(QPainter& painter, const QPaintDevice& device) {
    // scale multiplies the transform already set on the painter, so a second call without a reset
    // would scale the page twice.
    painter.scale(device.logicalDpiX() / 2540.0, device.logicalDpiY() / 2540.0);
    return PageArea(device);
}
