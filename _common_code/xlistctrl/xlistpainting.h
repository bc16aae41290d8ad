#pragma once
// Drawing steps that the list, its header and the tree grid share: a stored
// colour as a Qt colour, and lines drawn the way the cell drawing gives them.
#include "_common_code/qel_picture_button/colorref.h"

#include <QColor>
#include <QString>

class QFontMetrics;
class QPainter;

namespace xlist {

QColor ToQColor(COLORREF c);

// A line from (x1, y1) towards (x2, y2) whose end point itself is not drawn;
// nothing for a line of no length.
void LineTo(QPainter& p, int x1, int y1, int x2, int y2);

// text as it fits in width on one line, shortened at a word: the words that
// fit, then an ellipsis. When not even the first word fits with it, that word
// is cut where it must be and ends with the ellipsis.
QString ElideAtWord(const QString& text, const QFontMetrics& metrics, int width);

}  // namespace xlist
