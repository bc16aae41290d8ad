#pragma once
// The small pictures of the four value tables (track, vehicle, driver,
// championship), drawn here: beside the rows that choose a value and as the
// icon of the value-list dialog of each table, in both programs.
#include <QColor>
#include <QPainter>
#include <QPixmap>

#include <functional>

namespace pelmora {

// Colours of the pictures.
inline const QColor kPictureInk(40, 56, 90);
inline const QColor kPictureAccent(210, 120, 20);

// A transparent picture of the rows' size (15 x 14 dialog units), painted by
// `draw` with antialiasing and the ink's pen.
QPixmap DrawSmallPicture(qreal devicePixelRatio, const std::function<void(QPainter&)>& draw);

// The picture of a value table by its kind (ValueListKind); a null picture
// for a kind without a table.
QPixmap DrawValueTablePicture(int kind, qreal devicePixelRatio = 1.0);

}  // namespace pelmora
