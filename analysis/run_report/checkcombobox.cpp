#include "analysis/run_report/checkcombobox.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace {
constexpr int kWordRole = Qt::UserRole + 1;
}

CCheckComboBox::CCheckComboBox(QWidget* parent) : QComboBox(parent)
{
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
        if (event->type() == QEvent::MouseButtonRelease) {
            // The list stays open after a click so that several items can be ticked.
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QModelIndex index = view()->indexAt(mouse->position().toPoint());
            if (index.isValid())
                Toggle(index.row());
            return true;
        }
        if (event->type() == QEvent::MouseButtonPress)
            return false;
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

void CCheckComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText = GetText();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
