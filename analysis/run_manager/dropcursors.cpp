#include "analysis/run_manager/dropcursors.h"

#include <QPainter>
#include <QPainterPath>

namespace dropcursors {

namespace {

// A plain arrow pointer, white with a dark rim, tip at (1, 1).
void PaintArrow(QPainter& p)
{
    QPainterPath arrow;
    arrow.moveTo(1, 1);
    arrow.lineTo(1, 18);
    arrow.lineTo(5, 14);
    arrow.lineTo(8, 21);
    arrow.lineTo(11, 20);
    arrow.lineTo(8, 13);
    arrow.lineTo(13, 13);
    arrow.closeSubpath();
    p.setPen(QPen(Qt::black, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::white);
    p.drawPath(arrow);
}

// The badge at the lower right: a green disc with a plus, or a red ring
// with a bar.
void PaintBadge(QPainter& p, bool allowed)
{
    const QRectF disc(15.5, 15.5, 15, 15);
    if (allowed) {
        p.setPen(QPen(QColor(20, 90, 20), 1));
        p.setBrush(QColor(40, 160, 40));
        p.drawEllipse(disc);
        p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(23, 18.5), QPointF(23, 27.5));
        p.drawLine(QPointF(18.5, 23), QPointF(27.5, 23));
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(disc);
        p.setPen(QPen(QColor(200, 30, 30), 2.6));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(disc.adjusted(1.5, 1.5, -1.5, -1.5));
        p.drawLine(QPointF(18.3, 18.3), QPointF(27.7, 27.7));
    }
}

}  // namespace

QPixmap Image(int id)
{
    QPixmap image(32, 32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    PaintArrow(p);
    PaintBadge(p, id == kDropAllowed);
    return image;
}

QCursor Cursor(int id)
{
    return QCursor(Image(id), 1, 1);
}

}  // namespace dropcursors
