#include "common/value_list/long_values.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPointer>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolTip>

#include <algorithm>

#include "_common_code/qel_picture_button/plain_tooltip.h"

namespace pelmora {

QSize ValueWithinListWidth::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setWidth(1);  // the list makes every line as wide as itself
    return size;
}

bool ValueWithinListWidth::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                     const QModelIndex& index)
{
    if (event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString text = index.data(Qt::DisplayRole).toString();
    const int room = option.rect.width() - 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
    if (option.fontMetrics.horizontalAdvance(text) > room)
        ShowPlainToolTip(event->globalPos(), text, view, option.rect);
    else
        QToolTip::hideText();
    return true;
}

namespace {

// The open list of a box: its lines as high as the style's own lines of a
// box's list, which are easier to hit than a plain list's.
class ValueWithinBoxList : public ValueWithinListWidth {
public:
    ValueWithinBoxList(QAbstractItemDelegate* styleLines, QObject* parent)
        : ValueWithinListWidth(parent), m_styleLines(styleLines)
    {
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = ValueWithinListWidth::sizeHint(option, index);
        if (m_styleLines)
            size.setHeight(std::max(size.height(), m_styleLines->sizeHint(option, index).height()));
        return size;
    }

private:
    QPointer<QAbstractItemDelegate> m_styleLines;
};

}  // namespace

ValueComboBox::ValueComboBox(QWidget* parent) : QComboBox(parent)
{
    // The box keeps the delegate it made (its child): it measures the lines.
    setItemDelegate(new ValueWithinBoxList(itemDelegate(), this));
    view()->setTextElideMode(Qt::ElideMiddle);
    view()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

int ValueComboBox::TextRoom() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // The style draws the label one pixel inside the field on each side.
    return std::max(field.width() - 2, 0);
}

QString ValueComboBox::ShownText() const
{
    return fontMetrics().elidedText(currentText(), Qt::ElideMiddle, TextRoom());
}

bool ValueComboBox::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (ShownText() != currentText())
            ShowPlainToolTip(help->globalPos(), currentText(), this, rect());
        else
            QToolTip::hideText();
        return true;
    }
    return QComboBox::event(event);
}

void ValueComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText = ShownText();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

}  // namespace pelmora
