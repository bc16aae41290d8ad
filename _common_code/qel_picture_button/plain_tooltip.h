#pragma once
// Tooltips that show a name, a path or a value exactly as it is stored. Qt
// reads a tooltip whose first line looks like markup as rich text: a
// championship named "Lane <b>4</b> strip" would show a bold 4 and lose its
// signs. These show such a text with every sign, on the lines it has.
#include <QPoint>
#include <QRect>
#include <QString>

class QWidget;

namespace pelmora {

// The tooltip text that shows `text` as it is: `text` itself when Qt takes
// it as plain text, else the same written as preformatted rich text, its
// signs escaped.
QString PlainToolTipText(const QString& text);

// QToolTip::showText with PlainToolTipText(text).
void ShowPlainToolTip(const QPoint& globalPos, const QString& text, QWidget* widget = nullptr,
                      const QRect& rect = {});

}  // namespace pelmora
