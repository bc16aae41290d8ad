#include "analysis/run_report/checkcombobox.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFocusRect>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QStylePainter>
#include <QToolTip>

#include "_common_code/qel_picture_button/plain_tooltip.h"

namespace {
constexpr int kWordRole = Qt::UserRole + 1;
// The characters the box makes room for, whatever its values.
constexpr int kLeastShownCharacters = 12;

// Width of the check box column of a list row whose font has `metrics`.
int BoxWidth(const QFontMetrics& metrics)
{
    return metrics.height() + metrics.leading() + 6;
}

// A row of the open list: its check box, empty or ticked, then a blank and
// the item's text.
class CheckItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        const QFontMetrics metrics(option.font);
        QRect box = option.rect;
        box.setRight(option.rect.left() + BoxWidth(metrics) - 1);
        box.adjust(0, 1, 0, -1);
        QRect textRect = option.rect;
        textRect.setLeft(box.right() + 1);

        painter->save();
        painter->fillRect(box, option.palette.color(QPalette::Base));
        QStyleOptionButton check;
        check.initFrom(widget);
        check.state = option.state & QStyle::State_Enabled;
        check.state |= index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
        const QSize indicator(style->pixelMetric(QStyle::PM_IndicatorWidth, &check, widget),
                              style->pixelMetric(QStyle::PM_IndicatorHeight, &check, widget));
        check.rect = QStyle::alignedRect(option.direction, Qt::AlignCenter, indicator.boundedTo(box.size()), box);
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &check, painter, widget);

        QColor back = option.palette.color(QPalette::Base);
        QColor text = option.palette.color(QPalette::Text);
        if (option.state & QStyle::State_Selected) {
            back = option.palette.color(QPalette::Highlight);
            text = option.palette.color(QPalette::HighlightedText);
        } else if (!(option.state & QStyle::State_Enabled)) {
            back = option.palette.color(QPalette::Button);
            text = option.palette.color(QPalette::Disabled, QPalette::Text);
        }
        painter->fillRect(textRect, back);
        painter->setPen(text);
        painter->setFont(option.font);
        const QString shown = QLatin1Char(' ') + index.data(Qt::DisplayRole).toString();
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          metrics.elidedText(shown, Qt::ElideMiddle, textRect.width()));
        if ((option.state & QStyle::State_Selected) && (option.state & QStyle::State_HasFocus)) {
            QStyleOptionFocusRect focus;
            focus.initFrom(widget);
            focus.rect = textRect;
            focus.backgroundColor = back;
            style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
        }
        painter->restore();
    }

    // A text its line shortens shows whole as the line's tooltip.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override
    {
        if (event->type() != QEvent::ToolTip)
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const QFontMetrics metrics(option.font);
        const QString text = index.data(Qt::DisplayRole).toString();
        const int room = option.rect.width() - BoxWidth(metrics);
        if (metrics.horizontalAdvance(QLatin1Char(' ') + text) > room)
            pelmora::ShowPlainToolTip(event->globalPos(), text, view, option.rect);
        else
            QToolTip::hideText();
        return true;
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // As wide as the list, whatever the text: a text longer than that is
        // shortened within it rather than cut at the list's edge.
        const QFontMetrics metrics(option.font);
        return QSize(1, metrics.height() + metrics.leading() + 2);
    }
};

}  // namespace

CCheckComboBox::CCheckComboBox(QWidget* parent) : QComboBox(parent)
{
    setItemDelegate(new CheckItemDelegate(this));
    view()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A long value (a championship of a hundred characters) widens neither
    // the box nor its window: the box shows it shortened.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(kLeastShownCharacters);
    view()->viewport()->installEventFilter(this);
    view()->installEventFilter(this);
    // Items removed (clear() included) may have been ticked: the joined text
    // is built again at the next paint.
    const auto invalidate = [this] {
        m_textValid = false;
        update();
    };
    connect(model(), &QAbstractItemModel::rowsRemoved, this, invalidate);
    connect(model(), &QAbstractItemModel::modelReset, this, invalidate);
}

int CCheckComboBox::AddString(const QString& text)
{
    int index = 0;
    while (index < count() && QString::localeAwareCompare(itemText(index), text) <= 0)
        ++index;
    insertItem(index, text);
    setItemData(index, QVariant::fromValue<quint32>(0), kWordRole);
    setItemData(index, Qt::Unchecked, Qt::CheckStateRole);
    m_textValid = false;
    return index;
}

std::uint32_t CCheckComboBox::Word(int index) const
{
    return itemData(index, kWordRole).value<quint32>();
}

int CCheckComboBox::SetCheck(int index, bool tick)
{
    if (index < 0 || index >= count())
        return -1;
    const std::uint32_t word = (Word(index) & ~1u) | (tick ? 1u : 0u);
    setItemData(index, QVariant::fromValue<quint32>(word), kWordRole);
    setItemData(index, tick ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    m_textValid = false;
    update();
    return 0;
}

int CCheckComboBox::GetCheck(int index) const
{
    return static_cast<int>(Word(index) & 1u);
}

void CCheckComboBox::SetItemValue(int index, std::uint32_t value)
{
    if (index < 0 || index >= count())
        return;
    // The top bit of the value has no room in the word.
    const std::uint32_t word = (value << 1) | (Word(index) & 1u);
    setItemData(index, QVariant::fromValue<quint32>(word), kWordRole);
}

std::uint32_t CCheckComboBox::GetItemValue(int index) const
{
    return Word(index) >> 1;
}

void CCheckComboBox::SelectAll(bool tick)
{
    for (int i = 0; i < count(); ++i)
        SetCheck(i, tick);
}

void CCheckComboBox::RebuildText()
{
    if (m_textValid)
        return;
    m_text.clear();
    for (int i = 0; i < count(); ++i) {
        if (!GetCheck(i))
            continue;
        if (!m_text.isEmpty())
            m_text += QStringLiteral("; ");
        m_text += itemText(i);
    }
    m_textValid = true;
}

QString CCheckComboBox::GetText()
{
    RebuildText();
    return m_text;
}

void CCheckComboBox::Toggle(int index)
{
    if (SetCheck(index, !GetCheck(index)) >= 0)
        emit selChange();
}

void CCheckComboBox::showPopup()
{
    QComboBox::showPopup();
}

void CCheckComboBox::hidePopup()
{
    const bool wasOpen = view()->isVisible();
    QComboBox::hidePopup();
    if (wasOpen)
        emit closeUp();
}

bool CCheckComboBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view()->viewport()) {
        // A press on an item toggles it and goes on to the list (the second
        // press of a double click too: each click toggles). No release goes
        // further, so the list stays open and several items can be ticked;
        // and the release of the click that opened the list, which lands on
        // the item the list shows over the box, toggles nothing.
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QModelIndex index = view()->indexAt(mouse->position().toPoint());
            if (mouse->button() == Qt::LeftButton && index.isValid())
                Toggle(index.row());
            return false;
        }
        if (event->type() == QEvent::MouseButtonRelease)
            return true;
    }
    if (watched == view() && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space) {
            const QModelIndex index = view()->currentIndex();
            if (index.isValid())
                Toggle(index.row());
            return true;
        }
    }
    return QComboBox::eventFilter(watched, event);
}

QString CCheckComboBox::ShownText()
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // One value loses its middle, as the boxes that choose one value show it,
    // so that two that begin alike stay apart; several joined keep their first
    // names whole and end in the ellipsis. The style draws the label one pixel
    // inside the field on each side.
    int ticked = 0;
    for (int i = 0; i < count() && ticked < 2; ++i)
        ticked += GetCheck(i);
    return fontMetrics().elidedText(GetText(), ticked == 1 ? Qt::ElideMiddle : Qt::ElideRight,
                                    std::max(field.width() - 2, 0));
}

bool CCheckComboBox::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (ShownText() != GetText())
            pelmora::ShowPlainToolTip(help->globalPos(), GetText(), this, rect());
        else
            QToolTip::hideText();
        return true;
    }
    return QComboBox::event(event);
}

void CCheckComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText = ShownText();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
