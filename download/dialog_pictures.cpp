#include "download/dialog_pictures.h"

#include <QPainter>
#include <QPainterPath>

namespace qeldownload {

namespace {

constexpr int kWidth = 20;   // 15 x 14 dialog units
constexpr int kHeight = 18;

const QColor kInk(40, 56, 90);
const QColor kAccent(210, 120, 20);

void DrawName(QPainter& p)
{
    // A label tag with its hole.
    QPainterPath tag;
    tag.moveTo(2, 5);
    tag.lineTo(12, 5);
    tag.lineTo(18, 9);
    tag.lineTo(12, 13);
    tag.lineTo(2, 13);
    tag.closeSubpath();
    p.setBrush(kAccent);
    p.drawPath(tag);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(12.5, 9), 1.5, 1.5);
}

void DrawTrack(QPainter& p)
{
    // A chequered flag on its pole.
    p.drawLine(QPointF(3, 2), QPointF(3, 17));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3.5, 2.5, 13, 8));
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c)
            if ((r + c) % 2 == 0) p.drawRect(QRectF(3.5 + c * 3.25, 2.5 + r * 4, 3.25, 4));
}

void DrawVehicle(QPainter& p)
{
    // A long, low dragster body with a big rear wheel.
    QPainterPath body;
    body.moveTo(1, 12);
    body.lineTo(12, 10);
    body.lineTo(14, 7);
    body.lineTo(17, 7);
    body.lineTo(18, 12);
    body.closeSubpath();
    p.setBrush(kAccent);
    p.drawPath(body);
    p.setBrush(kInk);
    p.drawEllipse(QPointF(15.5, 13), 3.5, 3.5);
    p.drawEllipse(QPointF(3.5, 13.5), 1.8, 1.8);
}

void DrawDriver(QPainter& p)
{
    // A helmet with its visor.
    QPainterPath helmet;
    helmet.moveTo(3, 15);
    helmet.cubicTo(2, 4, 16, 1, 17, 11);
    helmet.lineTo(17, 15);
    helmet.closeSubpath();
    p.setBrush(kAccent);
    p.drawPath(helmet);
    p.setBrush(kInk);
    p.drawRect(QRectF(9, 8, 8, 3));
}

void DrawChampionship(QPainter& p)
{
    // A cup on its base.
    QPainterPath cup;
    cup.moveTo(5, 2);
    cup.lineTo(15, 2);
    cup.cubicTo(15, 9, 12, 10, 10, 10);
    cup.cubicTo(8, 10, 5, 9, 5, 2);
    p.setBrush(QColor(230, 180, 40));
    p.drawPath(cup);
    p.drawLine(QPointF(10, 10), QPointF(10, 14));
    p.setBrush(kInk);
    p.drawRect(QRectF(6, 14, 8, 3));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(2, 3, 5, 5), 90 * 16, 180 * 16);
    p.drawArc(QRectF(13, 3, 5, 5), 270 * 16, 180 * 16);
}

void DrawComment(QPainter& p)
{
    // A speech bubble with lines of text.
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(1.5, 1.5, 17, 11), 3, 3);
    bubble.moveTo(5, 12.5);
    bubble.lineTo(4, 17);
    bubble.lineTo(9, 12.5);
    p.setBrush(Qt::white);
    p.drawPath(bubble.simplified());
    for (int y : {5, 8}) p.drawLine(QPointF(4.5, y + 0.5), QPointF(15.5, y + 0.5));
}

}  // namespace

QPixmap DrawRowPicture(RowPicture picture, qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(kWidth, kHeight) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kInk, 1.2));
    switch (picture) {
    case kPictureName: DrawName(p); break;
    case kPictureTrack: DrawTrack(p); break;
    case kPictureVehicle: DrawVehicle(p); break;
    case kPictureDriver: DrawDriver(p); break;
    case kPictureChampionship: DrawChampionship(p); break;
    case kPictureComment: DrawComment(p); break;
    }
    return pixmap;
}

QIcon DrawDialogIcon()
{
    QIcon icon;
    for (const int size : {16, 32, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 32.0, size / 32.0);
        // The logger: a box with its display.
        p.setPen(QPen(kInk, 1.5));
        p.setBrush(QColor(70, 90, 130));
        p.drawRoundedRect(QRectF(3, 2, 26, 12), 2, 2);
        p.setBrush(QColor(150, 220, 150));
        p.drawRect(QRectF(6, 5, 12, 6));
        // The data coming down.
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        QPainterPath arrow;
        arrow.moveTo(13, 14);
        arrow.lineTo(19, 14);
        arrow.lineTo(19, 20);
        arrow.lineTo(23, 20);
        arrow.lineTo(16, 27);
        arrow.lineTo(9, 20);
        arrow.lineTo(13, 20);
        arrow.closeSubpath();
        p.drawPath(arrow);
        // Into the file.
        p.setPen(QPen(kInk, 1.5));
        p.drawLine(QPointF(4, 29), QPointF(28, 29));
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace qeldownload
