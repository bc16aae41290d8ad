/*
 * Draws the pictures beside the download dialog's rows and the dialog's own icon, as vector shapes
 * painted when asked for, with no image files. The name and comment pictures have their shapes
 * here and go as callbacks to the shared small-picture painter, which sets antialiasing and the
 * ink pen; the rest come from the shared value-table pictures. The icon sets up its own painter.
 */
#include "download/dialog_pictures.h"

#include <QPainter>
#include <QPainterPath>

#include "common/value_list/value_list_pictures.h"
#include "common/value_list/value_list_source.h"

namespace qeldownload {

namespace {

using pelmora::kPictureAccent;
using pelmora::kPictureInk;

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
    p.setBrush(kPictureAccent);
    p.drawPath(tag);
    p.setBrush(Qt::white);
    // Painted over the filled tag, so the hole is a white spot and not a transparent one.
    p.drawEllipse(QPointF(12.5, 9), 1.5, 1.5);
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
    // Merges the tail into the rounded box; otherwise the box's bottom edge at y = 12.5 would be
    // stroked across the tail's root.
    p.drawPath(bubble.simplified());
    for (int y : {5, 8}) p.drawLine(QPointF(4.5, y + 0.5), QPointF(15.5, y + 0.5));
}

}  // namespace

QPixmap DrawRowPicture(RowPicture picture, qreal devicePixelRatio)
{
    switch (picture) {
    case kPictureName: return pelmora::DrawSmallPicture(devicePixelRatio, DrawName);
    case kPictureComment: return pelmora::DrawSmallPicture(devicePixelRatio, DrawComment);
    case kPictureTrack: return pelmora::DrawValueTablePicture(pelmora::kValueTracks, devicePixelRatio);
    case kPictureVehicle: return pelmora::DrawValueTablePicture(pelmora::kValueVehicles, devicePixelRatio);
    case kPictureDriver: return pelmora::DrawValueTablePicture(pelmora::kValueDrivers, devicePixelRatio);
    // Leaves the switch for the return below, which also serves a value outside the enum.
    case kPictureChampionship: break;
    }
    return pelmora::DrawValueTablePicture(pelmora::kValueChampionships, devicePixelRatio);
}

QIcon DrawDialogIcon()
{
    QIcon icon;
    for (const int size : {16, 32, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // The shapes are laid out on a 32 x 32 grid: at size 16 the scale is 0.5, so the 1.5 pen
        // draws 0.75 pixels wide.
        p.scale(size / 32.0, size / 32.0);
        // The logger: a box with its display.
        p.setPen(QPen(kPictureInk, 1.5));
        p.setBrush(QColor(70, 90, 130));
        p.drawRoundedRect(QRectF(3, 2, 26, 12), 2, 2);
        p.setBrush(QColor(150, 220, 150));
        p.drawRect(QRectF(6, 5, 12, 6));
        // The data coming down.
        p.setPen(Qt::NoPen);
        p.setBrush(kPictureAccent);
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
        p.setPen(QPen(kPictureInk, 1.5));
        // Needs the pen set again above, since the arrow was filled without one.
        p.drawLine(QPointF(4, 29), QPointF(28, 29));
        // Painting ends before the icon takes the pixmap.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace qeldownload
