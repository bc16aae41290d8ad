/*
 * Doubles every ampersand for display and undoes it pair by pair from the left: "&&&&" returns
 * "&&".
 */
#include "_common_code/qel_picture_button/plain_label.h"

namespace pelmora {

QString PlainLabelText(const QString& text)
{
    QString label = text;
    return label.replace(QLatin1Char('&'), QLatin1String("&&"));
}

QString TextOfPlainLabel(const QString& label)
{
    QString text = label;
    return text.replace(QLatin1String("&&"), QLatin1String("&"));
}

}  // namespace pelmora
