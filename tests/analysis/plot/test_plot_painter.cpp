// Column strokes of a trace come out the same whichever way they reach the
// pixels: written into an image, or filled through the painter; a previewed
// page shows the pens as wide as the paper has them. Texts of the scene are
// the test file's Windows-1252 bytes, drawn and measured as their letters.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPicture>
#include <QPixmap>

#include <cmath>
#include <string>

#include "analysis/plot/plot_painter.h"
#include "analysis/plot_core/plot_drawer.h"
#include "tests/analysis/plot/drawn_text.h"

using namespace pelmora::plot;
using pelmora::plot::testing::DrawnText;

TEST(PlotPainter, ColumnStrokesSameInImageAndPixmap)
{
    for (int width : {1, 3}) {
        PlotScene scene;
        scene.FillRect(PlotRect{0, 0, 40, 30}, Rgb(255, 255, 255));
        // A flat start, a tall stroke, one clipped at the top edge and one
        // partly outside on the right.
        scene.Polyline({{5, 20}, {5, 20}, {6, 20}, {6, 4}, {7, 4}, {7, -5}, {39, 10}, {39, 25}},
                       PlotPen{Rgb(200, 0, 0), width, PenStyle::Solid, false}, true);
        QImage direct(40, 30, QImage::Format_RGB32);
        {
            QPainter p(&direct);
            PaintScene(p, scene);
        }
        QPixmap pixmap(40, 30);
        {
            QPainter p(&pixmap);
            PaintScene(p, scene);
        }
        const QImage filled = pixmap.toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(direct, filled) << "pen width " << width;
        EXPECT_EQ(QColor(direct.pixel(6, 12)), QColor(200, 0, 0));
        EXPECT_EQ(QColor(direct.pixel(7, 0)), QColor(200, 0, 0));
        EXPECT_EQ(QColor(direct.pixel(20, 12)), QColor(255, 255, 255));
    }
}

namespace {

// Pixels of a column of the image that are not white.
int InkInColumn(const QImage& image, int x)
{
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        if (QColor(image.pixel(x, y)) != QColor(Qt::white))
            ++ink;
    return ink;
}

}  // namespace

TEST(PlotPainter, PreviewShowsPenWidthsAsThePaperHasThem)
{
    // A square of 10 mm in page units (0.01 mm), a trace 7 printer pixels
    // wide across it. The printer works at 1200 dpi; a print preview records
    // the page and shows it scaled to the screen, here at 100 dpi.
    constexpr double kPrinterDpi = 1200.0, kScreenDpi = 100.0;
    PlotScene scene;
    scene.Line(100, 500, 900, 500, PlotPen{Rgb(0, 0, 0), 7, PenStyle::Solid, false});
    const double unitsToPrinter = kPrinterDpi / 2540.0;

    QImage paper(473, 473, QImage::Format_RGB32);
    paper.fill(Qt::white);
    {
        QPainter p(&paper);
        p.scale(unitsToPrinter, unitsToPrinter);
        PaintScene(p, scene);
    }
    EXPECT_NEAR(InkInColumn(paper, 236), 7, 1);

    QPicture recorded;
    {
        QPainter p(&recorded);
        p.scale(unitsToPrinter, unitsToPrinter);
        PaintScene(p, scene);
    }
    QImage preview(40, 40, QImage::Format_RGB32);
    preview.fill(Qt::white);
    {
        QPainter p(&preview);
        p.scale(kScreenDpi / kPrinterDpi, kScreenDpi / kPrinterDpi);
        p.drawPicture(0, 0, recorded);
    }
    // 7 printer pixels are 0.6 of a screen pixel: one pixel, not seven.
    EXPECT_GE(InkInColumn(preview, 20), 1);
    EXPECT_LE(InkInColumn(preview, 20), 2);
}

namespace {

// Windows-1252 bytes as a test file keeps them, and the letters they are.
struct Cp1252Case {
    const char* bytes;
    const char16_t* letters;
};
const Cp1252Case kCp1252Cases[] = {
    {"Driver\x92s RPM \x96 rear", u"Driver\u2019s RPM \u2013 rear"},
    {"\x80 \x8A\x9A \x8C\x9C \x9F \x84\x93\x94 \x85", u"\u20AC \u0160\u0161 \u0152\u0153 \u0178 \u201E\u201C\u201D \u2026"},
    {"Temp \xB0" "C \xE9\xFC", u"Temp \u00B0C \u00E9\u00FC"},
    {"60'", u"60'"},
};

}  // namespace

TEST(PlotPainter, DrawsWindows1252TextAsItsLetters)
{
    for (const Cp1252Case& c : kCp1252Cases) {
        PlotScene scene;
        SetPassFonts(scene, 600, false);
        scene.Text(10, 300, c.bytes, FontKind::AxisName, Rgb(0, 0, 0));  // along a Y axis
        scene.Text(40, 40, c.bytes, FontKind::Label, Rgb(0, 0, 0));
        DrawnText device;
        {
            QPainter p(&device);
            PaintScene(p, scene);
        }
        const QString expected = QString::fromUtf16(c.letters);
        EXPECT_EQ(device.Texts().join(u'|').toStdString(), (expected + u'|' + expected).toStdString());
    }
}

TEST(PlotPainter, MeasuresWindows1252TextAsDrawn)
{
    const PlotFont font{40, 400, false};
    const QFontMetricsF metrics(MakeQFont(font));
    const QtTextMeasure measure;
    for (const Cp1252Case& c : kCp1252Cases) {
        const PlotSize size = measure.Measure(font, c.bytes);
        EXPECT_EQ(size.cx, static_cast<int>(std::ceil(metrics.horizontalAdvance(QString::fromUtf16(c.letters)))))
            << c.bytes;
    }
}
