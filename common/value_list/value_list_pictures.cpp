/*
 * Draws the small pictures that stand for the four value tables. DrawValueTablePicture picks a
 * drawing function by kind, and DrawSmallPicture prepares a transparent canvas and an ink pen and
 * runs it. The drawing functions use coordinates within 20 x 18 whatever the screen's scale, and
 * set their own brushes.
 */
#include "common/value_list/value_list_pictures.h"

#include <QPainterPath>

#include "common/value_list/value_list_source.h"

namespace pelmora {

namespace {

constexpr int kWidth = 20;  // 15 x 14 dialog units
constexpr int kHeight = 18;

void DrawTrack(QPainter& p)
{
    // A chequered flag on its pole.
    p.drawLine(QPointF(3, 2), QPointF(3, 17));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3.5, 2.5, 13, 8));
    // The pole and the flag's border needed the pen; the squares go without, so that an outline
    // does not widen them.
    p.setPen(Qt::NoPen);
    p.setBrush(kPictureInk);
    // Four squares of 3.25 by two of 4 fill the 13 x 8 flag. Inked are columns 0 and 2 above, 1
    // and 3 below.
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
    p.setBrush(kPictureAccent);
    p.drawPath(body);
    p.setBrush(kPictureInk);
    // The wheels come after the body so that they cover its lower edge; the big one reaches down
    // to 13 + 3.5 = 16.5, inside the height of 18.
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
    p.setBrush(kPictureAccent);
    p.drawPath(helmet);
    p.setBrush(kPictureInk);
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
    p.setBrush(kPictureInk);
    p.drawRect(QRectF(6, 14, 8, 3));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock: from
    // 90 over 180 degrees is the left half, from 270 the right half, so both handles bulge
    // outwards.
    p.drawArc(QRectF(2, 3, 5, 5), 90 * 16, 180 * 16);
    p.drawArc(QRectF(13, 3, 5, 5), 270 * 16, 180 * 16);
}

}  // namespace

QPixmap DrawSmallPicture(qreal devicePixelRatio, const std::function<void(QPainter&)>& draw)
{
    // At a ratio of 2 the pixmap has 40 x 36 pixels, while the painter still works in 20 x 18.
    QPixmap pixmap(QSize(kWidth, kHeight) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap's content is undefined until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kPictureInk, 1.2));
    draw(p);
    return pixmap;
}

QPixmap DrawValueTablePicture(int kind, qreal devicePixelRatio)
{
    switch (kind) {
    case kValueTracks: return DrawSmallPicture(devicePixelRatio, DrawTrack);
    case kValueVehicles: return DrawSmallPicture(devicePixelRatio, DrawVehicle);
    case kValueDrivers: return DrawSmallPicture(devicePixelRatio, DrawDriver);
    case kValueChampionships: return DrawSmallPicture(devicePixelRatio, DrawChampionship);
    // An unknown kind gives a null pixmap.
    default: return {};
    }
}

}  // namespace pelmora
