#include "_common_code/xlistctrl/xlistpainting.h"

#include <QFontMetrics>
#include <QPainter>

namespace xlist {

QColor ToQColor(COLORREF c)
{
    return QColor(ColorRefRed(c), ColorRefGreen(c), ColorRefBlue(c));
}

void LineTo(QPainter& p, int x1, int y1, int x2, int y2)
{
    if (x1 == x2 && y1 == y2)
        return;
    const int dx = x2 > x1 ? -1 : (x2 < x1 ? 1 : 0);
    const int dy = y2 > y1 ? -1 : (y2 < y1 ? 1 : 0);
    p.drawLine(x1, y1, x2 + dx, y2 + dy);
}

QString ElideAtWord(const QString& text, const QFontMetrics& metrics, int width)
{
    // Blanks at either end are no words: a text that fits without them is whole.
    if (metrics.horizontalAdvance(text.trimmed()) <= width)
        return text.trimmed();
    const QString ellipsis(QChar(0x2026));
    // Shorter and shorter runs of whole words, each without the blanks that
    // end it, until one fits with the ellipsis.
    for (qsizetype end = text.lastIndexOf(QLatin1Char(' ')); end > 0; end = text.lastIndexOf(QLatin1Char(' '), end - 1)) {
        const QString words = text.left(end).trimmed();
        if (words.isEmpty())
            break;
        if (metrics.horizontalAdvance(words + ellipsis) <= width)
            return words + ellipsis;
    }
    return metrics.elidedText(text.trimmed(), Qt::ElideRight, width);
}

}  // namespace xlist
