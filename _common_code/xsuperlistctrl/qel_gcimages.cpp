/*
 * Paints the small node and cell images in code, so no image files are needed. Each painter
 * function starts from a transparent square of kSize pixels and returns the finished pixmap. The
 * three public functions gather them into vectors in which the position is the image number, so
 * entries must not be reordered or left out.
 */
#include "_common_code/xsuperlistctrl/qel_gcimages.h"

#include <QPainter>
#include <QPainterPath>

#include <initializer_list>

namespace {

constexpr int kSize = 16;

QPixmap Blank()
{
    // A new QPixmap has undefined contents, so it is made transparent before anything is painted
    // on it.
    QPixmap pm(kSize, kSize);
    pm.fill(Qt::transparent);
    return pm;
}

// The outline through the points, closed back to the first.
QPainterPath ClosedPath(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    for (const QPointF& point : points) {
        // An empty path has no elements yet, so only the first point moves the pen and the later
        // ones draw edges.
        if (path.elementCount() == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    path.closeSubpath();
    return path;
}

QPixmap Folder(bool open)
{
    QPixmap pm = Blank();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(150, 110, 20));
    p.setBrush(QColor(240, 200, 80));
    // With antialiasing, a one pixel pen centred on a half coordinate covers exactly one pixel row
    // or column, which keeps these edges sharp.
    p.drawRect(QRectF(1.5, 4.5, 13, 9));
    p.drawRect(QRectF(1.5, 2.5, 5, 2));
    if (open) {
        p.setBrush(QColor(250, 225, 130));
        p.drawPath(ClosedPath({{3.5, 7.5}, {15.5, 7.5}, {13.5, 13.5}, {1.5, 13.5}}));
    }
    return pm;
}

QPixmap Calendar()
{
    QPixmap pm = Blank();
    QPainter p(&pm);
    p.setPen(QColor(60, 60, 60));
    p.setBrush(Qt::white);
    p.drawRect(2, 3, 11, 11);
    // The outline takes columns 2 to 13 and rows 3 to 14, so this band fills the inner width,
    // columns 3 to 12, and leaves the frame visible.
    p.fillRect(3, 4, 10, 3, QColor(200, 40, 40));
    p.setPen(QColor(90, 90, 90));
    // Gives two rows of dots, at y 9 and 12, with three dots each, at x 4, 7 and 10.
    for (int y = 9; y <= 12; y += 3)
        for (int x = 4; x <= 11; x += 3)
            p.drawPoint(x, y);
    return pm;
}

QPixmap Trophy()
{
    QPixmap pm = Blank();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(140, 100, 0));
    p.setBrush(QColor(250, 200, 40));
    QPainterPath cup;
    cup.moveTo(4, 2);
    cup.lineTo(12, 2);
    // Each curve is pulled towards a lower corner, (12, 9) or (4, 9), and the two meet at the stem
    // in (8, 9).
    cup.quadTo(12, 9, 8, 9);
    cup.quadTo(4, 9, 4, 2);
    p.drawPath(cup);
    p.drawRect(QRectF(7, 9, 2, 3));
    p.drawRect(QRectF(5, 12, 6, 2));
    return pm;
}

QPixmap Track()
{
    QPixmap pm = Blank();
    QPainter p(&pm);
    p.fillRect(2, 1, 12, 14, QColor(70, 70, 70));
    p.setPen(QPen(Qt::white, 1, Qt::DashLine));
    p.drawLine(8, 1, 8, 15);
    p.fillRect(2, 1, 12, 2, Qt::white);
    p.fillRect(2, 1, 3, 1, Qt::black);
    p.fillRect(8, 1, 3, 1, Qt::black);
    return pm;
}

QPixmap Funnel()
{
    QPixmap pm = Blank();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(30, 70, 140));
    p.setBrush(QColor(90, 150, 230));
    p.drawPath(ClosedPath({{1.5, 2.5}, {14.5, 2.5}, {9.5, 8.5}, {9.5, 14.5}, {6.5, 12.5}, {6.5, 8.5}}));
    return pm;
}

QPixmap Dot(const QColor& colour)
{
    QPixmap pm = Blank();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The factor 150 divides the brightness by 1.5, so the rim stays visible on any fill colour
    // that is not black.
    p.setPen(colour.darker(150));
    p.setBrush(colour);
    p.drawEllipse(QRectF(4.5, 4.5, 7, 7));
    return pm;
}

// A test file: a sheet with a folded corner, green when loaded.
QPixmap TestFile(bool loaded)
{
    QPixmap pm = Blank();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(80, 80, 80));
    p.setBrush(loaded ? QColor(170, 230, 170) : Qt::white);
    p.drawPath(ClosedPath({{2.5, 1.5}, {10.5, 1.5}, {13.5, 4.5}, {13.5, 14.5}, {2.5, 14.5}}));
    p.drawLine(QPointF(10.5, 1.5), QPointF(10.5, 4.5));
    p.drawLine(QPointF(10.5, 4.5), QPointF(13.5, 4.5));
    p.setPen(loaded ? QColor(20, 120, 20) : QColor(120, 120, 120));
    // Draws three text lines, at y 7, 9 and 11.
    for (int y = 7; y <= 12; y += 2)
        p.drawLine(4, y, 11, y);
    return pm;
}

// A run: a chequered flag, on a green ground when loaded.
QPixmap Run(bool loaded)
{
    QPixmap pm = Blank();
    QPainter p(&pm);
    if (loaded)
        p.fillRect(0, 0, kSize, kSize, QColor(120, 200, 120));
    p.setPen(QColor(60, 40, 20));
    p.drawLine(3, 2, 3, 14);
    // Squares of two pixels, black where x + y is even, cover columns 4 to 11 and rows 2 to 7. The
    // frame is drawn after them so that they do not paint over it.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            p.fillRect(4 + x * 2 + 0, 2 + y * 2, 2, 2, (x + y) % 2 ? Qt::white : Qt::black);
    p.setPen(QColor(40, 40, 40));
    p.drawRect(4, 2, 8, 6);
    return pm;
}

}  // namespace

std::vector<QPixmap> SelectionTreeImages()
{
    return {Folder(true), Folder(false), Calendar(), Dot(QColor(150, 150, 150)), Dot(QColor(100, 160, 220)),
            Trophy(), Track(), Funnel()};
}

std::vector<QPixmap> SelectionCellImages()
{
    return {Dot(QColor(60, 180, 60)), Dot(QColor(220, 60, 60)), Dot(QColor(240, 200, 40)), Dot(QColor(80, 120, 220)),
            Dot(QColor(160, 160, 160))};
}

std::vector<QPixmap> TestRunImages()
{
    std::vector<QPixmap> images;
    images.push_back(Folder(true));
    images.push_back(Folder(false));
    images.push_back(Dot(QColor(160, 160, 160)));
    // The hue is kept below 360, as fromHsv requires: image 3 gets 111, image 10 gets 370 - 360 =
    // 10.
    for (int i = 3; i < 20; ++i)
        images.push_back(Dot(QColor::fromHsv((i * 37) % 360, 120, 220)));
    images.push_back(TestFile(true));   // 20 loaded test
    images.push_back(TestFile(false));  // 21 test
    // Fills position 22, so that the run images land on 23 and 24.
    images.push_back(Dot(QColor(200, 200, 200)));
    images.push_back(Run(false));       // 23 run
    images.push_back(Run(true));        // 24 loaded run
    return images;
}
