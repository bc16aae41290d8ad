/*
 * Runs the window that drops from a combo cell: a list box and a separate scroll bar, both
 * children of one popup frame. The event filter sees the list box's keys, focus losses and button
 * releases and turns them into signals, so the popup itself writes no cell. Entries, font and
 * geometry must be set before the first Activate, which derives the layout and scroll range from
 * them once. After that a timer lets the selection follow the mouse. The flag syncing_ marks
 * scroll bar changes made by code, and closing_ keeps a hide from reporting a cancel twice.
 */
#include "_common_code/xlistctrl/xcombolist.h"

#include <QCursor>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>

CXComboList::CXComboList(QWidget* parentList) : QFrame(parentList, Qt::Popup)
{
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    // Closing only hides the popup; the owner deletes it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    listBox_ = new QListWidget(this);
    listBox_->setFrameStyle(QFrame::NoFrame);
    listBox_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listBox_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listBox_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    listBox_->setSelectionMode(QAbstractItemView::SingleSelection);
    listBox_->setUniformItemSizes(true);
    // Keys and focus changes arrive at the list box itself, mouse events at its viewport, so both
    // need the filter.
    listBox_->installEventFilter(this);
    listBox_->viewport()->installEventFilter(this);
    scrollBar_ = new QScrollBar(Qt::Vertical, this);
    if (parentList) {
        listBox_->setFont(parentList->font());
        scrollBar_->setFont(parentList->font());
    }
    // actionTriggered is sent before the bar's value changes, but sliderPosition already holds the
    // new position, so that is what gets passed on.
    connect(scrollBar_, &QScrollBar::actionTriggered, this, [this](int) {
        OnScroll(scrollBar_->sliderPosition());
    });
    trackTimer_.setInterval(80);
    connect(&trackTimer_, &QTimer::timeout, this, &CXComboList::OnTimer);
}

CXComboList::~CXComboList()
{
    trackTimer_.stop();
    closing_ = true;
}

// May be called again and again: later calls only bring the focus back, as firstActivation_ guards
// the layout.
void CXComboList::Activate(int /*scrollBarWidth*/)
{
    if (!listBox_)
        return;
    listBox_->setFocus(Qt::OtherFocusReason);
    if (!firstActivation_)
        return;
    firstActivation_ = false;
    constexpr int kBarWidth = 11;
    int h = listBox_->count() > 0 ? listBox_->sizeHintForRow(0) : listBox_->fontMetrics().height();
    if (h <= 0)
        h = listBox_->fontMetrics().height();
    const QRect w = geometry();
    const QRect c = contentsRect();
    const int top = c.top() + 1;
    // Cuts the height to whole rows: a window of 100 pixels with rows of 18 shows 5 rows, so the
    // list gets 90 and the window shrinks to 94.
    const int listHeight = (w.height() / h) * h;
    // QRect's right() is the last pixel inside. In a frame 100 wide the contents run from 1 to 98,
    // the list starts at 2 with width 86, and the bar takes 88 to 98.
    const QRect l(c.left() + 1, top, c.right() + 1 - kBarWidth - (c.left() + 1), listHeight);
    rowsPerPage_ = std::max(1, l.height() / h);
    setGeometry(QRect(w.topLeft(), QSize(w.width(), l.height() + 4)));
    listBox_->setGeometry(l);
    listBox_->raise();
    scrollBar_->setGeometry(QRect(l.left() + l.width(), l.top(), kBarWidth, l.height()));
    const int count = listBox_->count();
    const int maximum = count < 0 ? 1 : count;
    const int selection = listBox_->currentRow() >= 0 ? listBox_->currentRow() : 0;
    syncing_ = true;
    // Scroll positions are row numbers, not pixels, so the page step is the number of visible
    // rows.
    scrollBar_->setRange(0, maximum);
    scrollBar_->setPageStep(rowsPerPage_);
    scrollBar_->setValue(selection);
    // Nothing to scroll when every choice is in view.
    scrollBar_->setEnabled(count > rowsPerPage_);
    syncing_ = false;
    // Keeps one row above the selection in view: with row 5 selected, row 4 goes to the top.
    const int topIndex = selection == 0 ? 0 : selection - 1;
    if (QListWidgetItem* item = listBox_->item(topIndex))
        listBox_->scrollToItem(item, QAbstractItemView::PositionAtTop);
    trackTimer_.start();
}

int CXComboList::AddString(const QString& text)
{
    listBox_->addItem(text);
    return listBox_->count() - 1;
}

int CXComboList::GetCount() const
{
    return listBox_->count();
}

QString CXComboList::GetText(int index) const
{
    const QListWidgetItem* item = listBox_->item(index);
    return item ? item->text() : QString();
}

int CXComboList::FindStringExact(int start, const QString& text) const
{
    // The search wraps round and tests the start entry last: with 4 entries and start 2 the order
    // is 3, 0, 1, 2. An empty list skips the loop, so there is no division by zero.
    const int n = listBox_->count();
    for (int k = 0; k < n; ++k) {
        const int i = (start + 1 + k) % n;
        if (listBox_->item(i)->text().compare(text, Qt::CaseInsensitive) == 0)
            return i;
    }
    return kLbErr;
}

void CXComboList::SetCurSel(int index)
{
    listBox_->setCurrentRow(index);
}

int CXComboList::GetCurSel() const
{
    const int row = listBox_->currentRow();
    // The current row counts only while it is also selected; otherwise the owner is told that
    // there is no choice.
    return row >= 0 && listBox_->item(row) && listBox_->item(row)->isSelected() ? row : kLbErr;
}

void CXComboList::SetListFont(const QFont& font)
{
    listBox_->setFont(font);
}

void CXComboList::OnKillFocus()
{
    // The count is not reset while the popup lives, so losses after the third report a cancel
    // again.
    ++focusLosses_;
    if (focusLosses_ >= 3)
        emit vkEscape();
}

void CXComboList::CloseQuietly()
{
    // Must be set before hide(), because hideEvent reads it to decide whether to send a cancel.
    closing_ = true;
    trackTimer_.stop();
    hide();
}

int CXComboList::ScrollMax() const
{
    return scrollBar_->maximum();
}

void CXComboList::SetScrollPos(int pos)
{
    syncing_ = true;
    // The clamp turns the -1 that Up gives on row 0 into 0.
    scrollBar_->setValue(std::clamp(pos, 0, ScrollMax()));
    syncing_ = false;
}

void CXComboList::OnScroll(int value)
{
    if (syncing_)
        return;
    const int pos = std::clamp(value, 0, ScrollMax());
    // The list box scrolls by item, so both bars count rows, but its hidden bar may end earlier
    // than the visible one.
    if (QScrollBar* own = listBox_->verticalScrollBar())
        own->setValue(std::min(pos, own->maximum()));
    SetScrollPos(pos);
}

void CXComboList::OnTimer()
{
    if (!listBox_)
        return;
    // Polling the cursor works without a pressed button. Outside the viewport the selection stays
    // where it was.
    const QPoint p = listBox_->viewport()->mapFromGlobal(QCursor::pos());
    if (!listBox_->viewport()->rect().contains(p))
        return;
    QListWidgetItem* item = listBox_->itemAt(p);
    if (item && listBox_->row(item) != listBox_->currentRow())
        listBox_->setCurrentItem(item);
}

bool CXComboList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == listBox_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const int current = listBox_->currentRow() >= 0 ? listBox_->currentRow() : 0;
        const int page = scrollBar_->pageStep();
        // The position found here moves only the popup's own scroll bar; the list box moves its
        // current row itself, because the filter returns false. With row 7 current and a page of
        // 5, PageUp gives 3 and PageDown 11.
        int pos = -1;
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            emit vkReturn();
            return true;
        case Qt::Key_Escape:
            emit vkEscape();
            return true;
        case Qt::Key_PageUp:
            pos = current - (page - 1);
            break;
        case Qt::Key_PageDown:
            pos = current + page - 1;
            break;
        case Qt::Key_End:
            pos = ScrollMax();
            break;
        case Qt::Key_Home:
            pos = 0;
            break;
        case Qt::Key_Up:
            pos = current - 1;
            break;
        case Qt::Key_Down:
            pos = current + 1;
            break;
        default:
            if (key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z) {
                const QChar letter(static_cast<char16_t>('A' + (key->key() - Qt::Key_A)));
                const int n = listBox_->count();
                // Starts after the current entry and reaches it last, so pressing the same letter
                // again steps through the matching entries.
                for (int k = 1; k <= n; ++k) {
                    const int i = (current + k) % n;
                    if (listBox_->item(i)->text().startsWith(letter, Qt::CaseInsensitive)) {
                        pos = i;
                        break;
                    }
                }
            }
            break;
        }
        // -1 stands for "no move", yet Up on row 0 and PageUp near the top can also produce it, so
        // these keys are tested separately.
        if (pos != -1 || key->key() == Qt::Key_Up || key->key() == Qt::Key_PageUp) {
            // Sent before the list box has handled the key; the owner must wait before it reads
            // the new selection.
            emit keyDown();
            SetScrollPos(pos);
        }
        return false;
    }
    if (watched == listBox_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            emit lButtonUp();
        return false;
    }
    if (watched == listBox_ && event->type() == QEvent::FocusOut) {
        OnKillFocus();
        return false;
    }
    return QFrame::eventFilter(watched, event);
}

void CXComboList::mousePressEvent(QMouseEvent* event)
{
    if (!rect().contains(event->position().toPoint())) {
        // A press outside the drop-down ends it like Escape.
        hide();
        return;
    }
    // A press on the frame's own area, outside its child widgets, counts as a choice.
    emit lButtonUp();
}

void CXComboList::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    trackTimer_.stop();
    if (!closing_) {
        // Set before the signal, so that a further hide caused by the receiver stays silent.
        closing_ = true;
        emit vkEscape();
    }
}
