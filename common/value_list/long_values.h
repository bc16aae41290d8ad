#pragma once
// Values longer than the room a list or a box gives them (a championship
// named in up to 100 characters): they are shortened in their middle, so that
// two long values that begin alike stay apart, and show whole as a tooltip.
// The value-list dialog's list and the boxes that choose a value use them.
#include <QComboBox>
#include <QStyledItemDelegate>

namespace pelmora {

// Lays each value out as wide as the list (the list shows no horizontal
// scroll bar), so that a value longer than that is shortened in its middle
// rather than cut at the list's edge; such a value shows whole as the
// tooltip of its line.
class ValueWithinListWidth : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

// A box that chooses one value of a table. Closed, it shows its value
// shortened in the middle when the box is too narrow for it, and whole as its
// tooltip; open, its list shows each value so (ValueWithinListWidth).
class ValueComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ValueComboBox(QWidget* parent = nullptr);
    // The text the closed box shows: its value, shortened to the box's room.
    QString ShownText() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The width the box gives its text.
    int TextRoom() const;
};

}  // namespace pelmora
