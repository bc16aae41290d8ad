// Column strokes of a trace come out the same whichever way they reach the
// pixels: written into an image, or filled through the painter.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "analysis/plot/plot_painter.h"

using namespace pelmora::plot;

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
