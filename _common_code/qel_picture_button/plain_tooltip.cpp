#include "_common_code/qel_picture_button/plain_tooltip.h"

#include <QTextDocument>
#include <QToolTip>

namespace pelmora {

QString PlainToolTipText(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    // Kept as preformatted text: its lines break where a plain tooltip's
    // would, at its own line breaks only.
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

void ShowPlainToolTip(const QPoint& globalPos, const QString& text, QWidget* widget, const QRect& rect)
{
    QToolTip::showText(globalPos, PlainToolTipText(text), widget, rect);
}

}  // namespace pelmora
