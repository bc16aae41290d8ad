// The plot window on the offscreen platform: pixels of the drawn plot, the
// cursor overlay, mouse and context menu, paper.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPdfWriter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/plot/wndtimegraphrundragster.h"
#include "analysis/plot_core/plot_layout.h"
#include "platform/program_folder.h"
#include "platform/text_codec.h"
#include "tests/analysis/plot/drawn_text.h"
#include "tests/analysis/plot/plot_run_fixture.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/pdf_tool.h"

using namespace pelmora::plot;
using namespace pelmora::plot::testing;

namespace {

// Settings writes land in a fresh program folder.
struct ProgramFolderForTest {
    pelmora::testing::TempFolder folder;
    ProgramFolderForTest() { pelmora::SetProgramFolderOverride(folder.Path()); }
    ~ProgramFolderForTest() { pelmora::SetProgramFolderOverride(""); }
};

struct PlotUnderTest {
    ProgramFolderForTest programFolder;
    CPelmoraDoc doc;
    CPelmoraSettings settings;
    CWndTimeGraphRunDragster wnd;
    std::vector<int> hints;

    explicit PlotUnderTest(int graphType, QSize size = QSize(1000, 500))
    {
        PlotSettingsForTests(settings);
        FillGeneratedRun(doc, 0);
        doc.SetCurrentRun(0, 0, 1);
        wnd.SetSettings(&settings);
        wnd.SetOwners(&doc, nullptr);
        wnd.SetGraphType(graphType);
        wnd.resize(size);
        // What the time-plot view does on the document's hints.
        doc.AddHintListener(&wnd, [this](int hint, const void*) {
            hints.push_back(hint);
            if (hint == HINT_CURSOR_MOVED)
                wnd.DrawCursors();
            else if (hint == HINT_TIME_WINDOW_CHANGED)
                wnd.RedrawPlot();
        });
    }
    QImage Grab() { return wnd.grab().toImage(); }
    // The plot printed on the upper half of a landscape A4 page.
    void PrintToPdf(const QString& path)
    {
        QPdfWriter pdf(path);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageOrientation(QPageLayout::Landscape);
        pdf.setResolution(600);
        QPainter painter(&pdf);
        // 0.01 mm per unit, y down, over the printable area.
        const QRect page = painter.viewport();
        const int w = static_cast<int>(page.width() * 2540.0 / 600.0);
        const int h = static_cast<int>(page.height() * 2540.0 / 600.0);
        painter.setWindow(0, 0, w, h);
        wnd.Print(painter, QRect(1000, 1000, w - 2000, h / 2));
    }
};

QColor Pixel(const QImage& img, int x, int y)
{
    return QColor(img.pixel(x, y));
}

bool ColumnHasColor(const QImage& img, int x, int top, int bottom, QColor c)
{
    for (int y = top; y <= bottom; ++y)
        if (Pixel(img, x, y) == c)
            return true;
    return false;
}

}  // namespace

TEST(PlotWindow, SpikeBetweenColumnsIsInTheImage)
{
    PlotUnderTest p(kGraphOverlapped);
    // Only the RPM channel, over the whole run: about 20 samples per column.
    for (int c = 1; c < 4; ++c)
        p.doc.GetTest(0)->m_descMisure[static_cast<std::size_t>(c)].selected = 0;
    p.doc.SetTimeWindow(20000);
    p.doc.SetWindowStart(0, nullptr, -1);
    const QImage img = p.Grab();
    const PlotRect P = p.wnd.GetPlotRect();
    // The spike's column and its row of 7900 on the 0..8000 scale.
    const int x = P.left + static_cast<int>(kSpikeMs * P.Width() / 20000);
    const int y = ValueScale(P, 0, 8000).Y(7900);
    ASSERT_NE(ColumnTime(x, P.left, P.Width(), 0, 20000), kSpikeMs);
    EXPECT_EQ(Pixel(img, x, y), QColor(255, 0, 0));
    // Without the spike nothing of the trace reaches that high.
    EXPECT_FALSE(ColumnHasColor(img, x + 3, P.top, y + 5, QColor(255, 0, 0)));
}

TEST(PlotWindow, CursorMoveRepaintsOnlyTheOverlay)
{
    PlotUnderTest p(kGraphTiled);
    QImage before = p.Grab();
    const qint64 key = p.wnd.CachedPlot().cacheKey();
    const int oldX = p.wnd.Cursor().x;
    ASSERT_TRUE(p.wnd.Cursor().drawn);
    const PlotRect P = p.wnd.GetPlotRect();
    EXPECT_TRUE(ColumnHasColor(before, oldX, P.top + 1, P.top + 20, QColor(0, 0, 0)));

    p.hints.clear();
    p.doc.SetCursor(6000, -1, 1);  // inside the window
    EXPECT_EQ(p.hints, (std::vector<int>{HINT_CURSOR_MOVED, HINT_CURSOR_VALUES}));
    const QImage after = p.Grab();
    EXPECT_EQ(p.wnd.CachedPlot().cacheKey(), key);
    const int newX = p.wnd.Cursor().x;
    EXPECT_NE(newX, oldX);
    EXPECT_TRUE(ColumnHasColor(after, newX, P.top + 1, P.top + 20, QColor(0, 0, 0)));
    EXPECT_FALSE(ColumnHasColor(after, oldX, P.top + 1, P.top + 20, QColor(0, 0, 0)));
    EXPECT_EQ(p.wnd.Cursor().text.substr(0, 7), "3.0000 ");
    EXPECT_FLOAT_EQ(p.doc.m_cursorReadout[0], 3.0f);
}

TEST(PlotWindow, ClickMovesTheCursorOnlyInsideThePlotAndTheRun)
{
    PlotUnderTest p(kGraphOverlapped);
    p.Grab();
    const PlotRect P = p.wnd.GetPlotRect();
    const std::int64_t before = p.doc.GetCursor(-1);
    // On the Y axis area and on the time labels.
    QTest::mouseClick(&p.wnd, Qt::LeftButton, {}, QPoint(P.left - 3, (P.top + P.bottom) / 2));
    QTest::mouseClick(&p.wnd, Qt::LeftButton, {}, QPoint((P.left + P.right) / 2, P.bottom + 3));
    EXPECT_EQ(p.doc.GetCursor(-1), before);
    // Inside: the time of the column.
    const int x = P.left + P.Width() / 4;
    QTest::mouseClick(&p.wnd, Qt::LeftButton, {}, QPoint(x, (P.top + P.bottom) / 2));
    const std::int64_t expected = 2500 + static_cast<std::int64_t>(P.Width() / 4) * 10000 / P.Width();
    EXPECT_EQ(p.doc.GetCursor(-1), expected);

    // Beyond the run's end the cursor stays.
    p.doc.SetWindowStart(15000, nullptr, -1);
    p.Grab();
    QTest::mouseClick(&p.wnd, Qt::LeftButton, {}, QPoint(P.right - 2, (P.top + P.bottom) / 2));
    EXPECT_EQ(p.doc.GetCursor(-1), expected);
}

TEST(PlotWindow, ContextMenuOnThePlotOnly)
{
    PlotUnderTest p(kGraphOverlapped);
    p.wnd.show();
    p.Grab();
    const PlotRect P = p.wnd.GetPlotRect();
    QMenu* menu = p.wnd.ContextMenu();
    // The owning view answers the graph types; what nobody answers is disabled.
    p.wnd.SetCommandStateQuery([](int id, bool&, bool&) { return id == CWndTimeGraphRun::kCmdTiledGraphs; });
    QTest::mouseClick(&p.wnd, Qt::RightButton, {}, QPoint(P.left - 3, P.top + 10));
    EXPECT_FALSE(menu->isVisible());
    QTest::mouseClick(&p.wnd, Qt::RightButton, {}, QPoint(P.left + 10, P.top + 10));
    EXPECT_TRUE(menu->isVisible());
    QStringList texts;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            texts << a->text();
    EXPECT_EQ(texts, (QStringList{"Measures bar", "Dynamic Info Bar", "Run Bar", "Modify test channels", "&Print",
                                  "Overlapped graphs", "Mixed graphs", "Tiled graphs", "Plot settings", "Load"}));
    EXPECT_FALSE(menu->findChild<QAction*>(QStringLiteral("32775"))->isEnabled());
    QSignalSpy spy(&p.wnd, &CWndTimeGraphRun::commandRequested);
    menu->findChild<QAction*>(QStringLiteral("32784"))->trigger();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), CWndTimeGraphRun::kCmdTiledGraphs);
    menu->hide();
}

TEST(PlotWindow, CompareModeReadOutCarriesTwoDistances)
{
    PlotUnderTest p(kGraphOverlapped);
    FillGeneratedRun(p.doc, 1);
    p.doc.SetCompareRuns(0, 0, 1, 1);
    p.doc.SetCurrentRun(-1, -1, -1);
    p.Grab();
    const std::string& text = p.wnd.Cursor().text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '['), 2) << text;
    EXPECT_FLOAT_EQ(p.doc.m_cursorReadout[0], 0.0f);
}

TEST(PlotWindow, NumbersIgnoreTheUserLocale)
{
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    PlotUnderTest p(kGraphOverlapped);
    p.doc.SetCursor(4250, -1, 1);
    p.Grab();
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(p.wnd.Cursor().text.substr(0, 6), "1.2500") << p.wnd.Cursor().text;
}

TEST(PlotPaper, PdfPageHoldsThePlotWithoutCursor)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("plot.pdf");
    PlotUnderTest p(kGraphOverlapped);
    p.wnd.SetShowEtPrediction(1);
    p.PrintToPdf(path);
    if (const char* shots = std::getenv("PELMORA_PLOT_SHOTS"))
        QFile::copy(path, QString::fromLocal8Bit(shots) + "/plot_paper.pdf");
    // Read in the order of the page's content, not laid out.
    const QString text = pdftool::Run("pdftotext", {path, "-"});
    for (const char* expected : {"60'", "330'", "1/8th", "Shift [", "Over [", "CRT [0.180]"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(expected))) << expected << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains("0.0000 [")) << "no cursor read-out on paper";

    // The page is white where the screen background would be.
    p.settings.SetPlotBackgroundColor(0x00202020);
    QImage page(1600, 900, QImage::Format_RGB32);
    page.fill(Qt::magenta);
    QPainter painter(&page);
    p.wnd.Print(painter, page.rect());
    painter.end();
    EXPECT_EQ(QColor(page.pixel(2, 2)), QColor(255, 255, 255));
}

// On paper as on screen: a slip whose 330 and 660 ft times are swapped
// prints no flag at either, and a run whose shift and 1:1 points were not
// found, and whose car reaction was not, prints none of their tags.
TEST(PlotPaper, NoFlagAtAContradictedTimeAndNoTagForAPointTheRunLacks)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("plot.pdf");
    PlotUnderTest p(kGraphOverlapped);
    RUNINFO& r = p.doc.GetTest(0)->m_runInfo[0];
    // The record is packed: its fields are swapped through copies, never
    // through references to them.
    const auto time330 = +r.TIME_0330, time660 = +r.TIME_0660;
    const auto new330 = +r.TIMENEW_0330, new660 = +r.TIMENEW_0660;
    r.TIME_0330 = time660;
    r.TIME_0660 = time330;
    r.TIMENEW_0330 = new660;
    r.TIMENEW_0660 = new330;
    r.SHIFT_RPM_VALUE = r.SHIFT_RPM_DISTANCE = r.RPM_121_VALUE = r.RPM_121_DISTANCE = 0.0f;
    r.SHIFT_RPM_TIME = r.TIMENEW_SHIFT_RPM_TIME = r.RPM_121_TIME = r.TIMENEW_RPM_121_TIME = 0;
    r.TIME_CAR_REACTION = r.TIMENEW_CAR_REACTION = 0;
    p.doc.SetWindowStart(0, nullptr, -1);
    p.PrintToPdf(path);
    const QString text = pdftool::Run("pdftotext", {path, "-"});
    EXPECT_TRUE(text.contains("60'")) << text.toStdString();
    for (const char* absent : {"330'", "1/8th", "Shift", "Over", "CRT", "[0.000]"})
        EXPECT_FALSE(text.contains(QString::fromLatin1(absent))) << absent << "\n" << text.toStdString();
}

// A racer names a channel with ’ and –, which the test file keeps as the
// Windows-1252 bytes 0x92 and 0x96: the axis shows and prints the letters.
TEST(PlotPaper, AxisNameShowsItsWindows1252Letters)
{
    const QString name = QString::fromUtf8("Driver\u2019s RPM \u2013 rear");
    for (const int type : {kGraphOverlapped, kGraphMixed, kGraphTiled}) {
        PlotUnderTest p(type);
        CQELGestioneDRKdragster& t = *p.doc.GetTest(0);
        pelmora::CopyToField(t.m_descMisure[0].name, pelmora::Utf8ToCp1252(name.toStdString()));
        SetAxisFlags(t, 0, 1, 1, 0);

        DrawnText screen;
        {
            QPainter painter(&screen);
            p.wnd.Print(painter, QRect(0, 0, 1000, 500));
        }
        EXPECT_TRUE(screen.Texts().contains(name)) << "graph type " << type << ": "
                                                   << screen.Texts().join(QStringLiteral(" | ")).toStdString();
    }

    QTemporaryDir dir;
    const QString path = dir.filePath("plot.pdf");
    PlotUnderTest p(kGraphOverlapped);
    CQELGestioneDRKdragster& t = *p.doc.GetTest(0);
    pelmora::CopyToField(t.m_descMisure[0].name, pelmora::Utf8ToCp1252(name.toStdString()));
    SetAxisFlags(t, 0, 1, 1, 0);
    p.PrintToPdf(path);
    const QString text = pdftool::PageText(path, 1);
    ASSERT_FALSE(text.isEmpty()) << "pdftotext read nothing from " << path.toStdString();
    EXPECT_TRUE(text.contains(name)) << text.toStdString();
}

// Grabs of the three graph types for looking at: written when
// PELMORA_PLOT_SHOTS names a folder.
TEST(PlotScreens, GrabTheThreeGraphTypes)
{
    const char* folder = std::getenv("PELMORA_PLOT_SHOTS");
    if (folder == nullptr)
        GTEST_SKIP() << "set PELMORA_PLOT_SHOTS to a folder to write the grabs";
    const struct {
        int type;
        const char* name;
    } kinds[] = {{kGraphOverlapped, "overlapped"}, {kGraphMixed, "mixed"}, {kGraphTiled, "tiled"}};
    // 550x340: about the plot of the time-plot view on an 800x600 screen.
    for (const QSize size : {QSize(1200, 700), QSize(550, 340)}) {
        for (const auto& k : kinds) {
            PlotUnderTest p(k.type, size);
            CQELGestioneDRKdragster& t = *p.doc.GetTest(0);
            SetAxisFlags(t, 0, 1, 1, 0);
            SetAxisFlags(t, 1, 1, 1, 1);
            SetAxisFlags(t, 2, 1, 1, 1);
            SetAxisFlags(t, 3, 0, 0, 0);
            p.settings.SetRunLength(1);
            p.wnd.SetShowEtPrediction(1);
            p.doc.SetCursor(5200, -1, 1);
            EXPECT_TRUE(p.Grab().save(QString::fromLocal8Bit(folder) + "/plot_" + k.name + "_" +
                                      QString::number(size.width()) + ".png"));
        }
    }
}
