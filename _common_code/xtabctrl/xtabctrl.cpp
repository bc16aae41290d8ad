/*
 * Draws a row of tabs with optional close glyphs and shows the page widget of the chosen tab below
 * them. Enabled flags, closable flags and pages sit in three vectors indexed like Qt's tabs, so an
 * insertion or removal must change them together with the tab bar. A click by the user arrives in
 * OnCurrentChanged, which swaps the pages and emits tabChanged, while InsertItem, DeleteItem and
 * SelectTab set m_silent and emit nothing. The mouse handlers record the hovered tab and glyph,
 * painting reads them, and a click on a glyph only emits a request to close.
 */
#include "_common_code/xtabctrl/xtabctrl.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionTab>
#include <QStylePainter>

#include "_common_code/qel_picture_button/plain_label.h"

namespace {

const QColor kHotRed(255, 0, 0);

}  // namespace

CXTabCtrl::CXTabCtrl(QWidget* parent) : QTabBar(parent) { Init(); }

CXTabCtrl::CXTabCtrl(bool closeButtons, QWidget* parent) : QTabBar(parent), m_closeButtons(closeButtons) { Init(); }

CXTabCtrl::~CXTabCtrl()
{
    // Pages are the owner's after the control goes, as with any child that
    // was never deleted through DeleteItem: Qt deletes children anyway.
    m_enabled.clear();
    m_closable.clear();
}

void CXTabCtrl::Init()
{
    QFont tabFont = font();
    tabFont.setPixelSize(11);
    tabFont.setWeight(QFont::Normal);
    setFont(tabFont);
    // Without tracking, move events come only while a button is held, and UpdateHover would miss
    // plain pointer movement.
    setMouseTracking(true);
    setDrawBase(true);
    setExpanding(false);
    setElideMode(Qt::ElideNone);
    // Connected in the constructor, so pages are already swapped when slots that the owner
    // connects to currentChanged later are run.
    connect(this, &QTabBar::currentChanged, this, &CXTabCtrl::OnCurrentChanged);
}

QString CXTabCtrl::Padded(const QString& label, bool closable) const
{
    // A label is a name as the user gave it (a test's, a run's): an "&" in it
    // is no shortcut mark.
    const QString text = pelmora::PlainLabelText(label);
    // The blanks at the end make Qt's own width include some room for the glyph; ItemLabel takes
    // them off again.
    return (m_closeButtons && closable) ? text + QLatin1String(kClosePadding) : text;
}

int CXTabCtrl::InsertItem(int index, const QString& label, bool closable) { return InsertItem(index, label, QIcon(), closable); }

int CXTabCtrl::InsertItem(int index, const QString& label, const QIcon& image, bool closable)
{
    if (index < 0)
        return -1;
    // An index past the end appends: with 3 tabs, index 9 becomes 3. A negative one was refused
    // above.
    index = std::min(index, count());
    // The vectors grow before insertTab, because Qt may ask for tabSizeHint from inside it, and
    // that reads the closable flag of the new tab.
    m_enabled.insert(m_enabled.begin() + index, 1);
    m_closable.insert(m_closable.begin() + index, closable);
    m_pages.insert(m_pages.begin() + index, nullptr);
    m_silent = true;
    const int at = insertTab(index, image, Padded(label, closable));
    m_silent = false;
    // The first tab becomes current by itself and an insertion before the current tab shifts its
    // index, so the remembered selection is read anew.
    m_previousSelection = currentIndex();
    return at;
}

bool CXTabCtrl::SetItem(int index, const QString& label)
{
    if (index < 0 || index >= count())
        return false;
    setTabText(index, Padded(label, m_closable[index]));
    return true;
}

QString CXTabCtrl::ItemLabel(int index) const
{
    QString text = tabText(index);
    // Undoes Padded in reverse order: first the blanks, then the label marks. The range check
    // comes before m_closable is indexed.
    if (index >= 0 && index < count() && m_closeButtons && m_closable[index] && text.endsWith(QLatin1String(kClosePadding)))
        text.chop(int(qstrlen(kClosePadding)));
    return pelmora::TextOfPlainLabel(text);
}

bool CXTabCtrl::DeleteItem(int index)
{
    if (index < 0 || index >= count())
        return false;
    // Deletes the page along with the tab, so callers must not keep using a page pointer after
    // this. A tab without a page holds null, which delete accepts.
    QWidget* page = m_pages[index];
    m_enabled.erase(m_enabled.begin() + index);
    m_closable.erase(m_closable.begin() + index);
    // The entry leaves the vector before the page is destroyed, so Page cannot return a dangling
    // pointer in the meantime.
    m_pages.erase(m_pages.begin() + index);
    delete page;
    // Removing the current tab makes Qt choose another and signal it; m_silent keeps that from
    // reaching OnCurrentChanged's page swap and tabChanged.
    m_silent = true;
    removeTab(index);
    m_silent = false;
    m_previousSelection = currentIndex();
    if (m_hoveredTab >= count())
        m_hoveredTab = -1;
    if (m_hoveredClose >= count())
        m_hoveredClose = -1;
    return true;
}

void CXTabCtrl::DeleteAllItems()
{
    // Taking the last tab each time leaves the indexes of the remaining ones unchanged.
    while (count() > 0)
        DeleteItem(count() - 1);
    m_enabled.clear();
    m_closable.clear();
    m_pages.clear();
}

void CXTabCtrl::PlacePage(QWidget* page, bool atOrigin)
{
    if (!page)
        return;
    // setParent also hides the widget, so callers set the visibility after placing the page, not
    // before.
    if (page->parentWidget() != this)
        page->setParent(this);
    // At the origin the page keeps its own size; otherwise it is stretched over the whole area
    // below kPageTop.
    if (atOrigin)
        page->move(m_pageOrigin);
    else
        page->setGeometry(rect().adjusted(0, kPageTop, 0, 0));
}

int CXTabCtrl::AddTab(QWidget* page, const QString& caption, const QIcon& image, bool closable)
{
    const int index = InsertItem(count(), caption, image, closable);
    if (index < 0)
        return index;
    m_pages[index] = page;
    if (page) {
        PlacePage(page, true);
        // Only the very first tab shows its page at once, since Qt makes that tab current; later
        // pages wait until they are selected.
        page->setVisible(index == 0);
    }
    return index;
}

bool CXTabCtrl::ChangeTab(int index, QWidget* page, const QString& caption, const QIcon& image)
{
    if (index < 0 || index >= count())
        return false;
    // The replaced page is hidden but not deleted, and the control forgets it here, so DeleteItem
    // will no longer destroy it.
    if (m_pages[index] && m_pages[index] != page)
        m_pages[index]->hide();
    m_pages[index] = page;
    setTabText(index, Padded(caption, m_closable[index]));
    setTabIcon(index, image);
    if (page) {
        PlacePage(page, true);
        page->hide();
    }
    EnableTab(index, true);
    // The new page was hidden above whichever tab it belongs to; this brings it back when the
    // changed tab is the current one.
    if (QWidget* selected = Page(currentIndex()))
        selected->show();
    return true;
}

QWidget* CXTabCtrl::Page(int index) const
{
    // Checked against the vector and not count(), because the two differ for a moment while a tab
    // is being inserted or removed.
    return (index >= 0 && index < int(m_pages.size())) ? m_pages[index] : nullptr;
}

void CXTabCtrl::EnableTab(int index, bool enable)
{
    if (index < 0 || index >= int(m_enabled.size()))
        return;
    if (bool(m_enabled[index]) == enable)
        return;
    // This flag is the control's own and Qt's tab stays clickable; OnCurrentChanged turns such a
    // click back. Disabling the current tab does not move the selection.
    m_enabled[index] = enable ? 1 : 0;
    update(tabRect(index));
}

bool CXTabCtrl::IsTabEnabled(int index) const
{
    return index >= 0 && index < int(m_enabled.size()) && m_enabled[index];
}

bool CXTabCtrl::IsTabClosable(int index) const
{
    return index >= 0 && index < int(m_closable.size()) && m_closable[index];
}

bool CXTabCtrl::SelectTab(int index)
{
    // The current tab counts as selected even when it has been disabled since, so this test
    // precedes the enabled one.
    if (index == currentIndex())
        return true;
    if (!IsTabEnabled(index))
        return false;
    // The old page must be hidden before setCurrentIndex, while currentIndex() still names its
    // tab.
    if (QWidget* page = Page(currentIndex()))
        page->hide();
    m_silent = true;
    setCurrentIndex(index);
    m_silent = false;
    m_previousSelection = index;
    if (QWidget* page = Page(index)) {
        PlacePage(page, false);
        page->show();
    }
    return true;
}

bool CXTabCtrl::SelectTabByName(const QString& caption)
{
    // Only the first 63 characters of a tab's text are compared, so a longer caption never
    // matches. The first match decides: if it is disabled and not current, the result is false.
    for (int i = 0; i < count(); ++i)
        if (pelmora::TextOfPlainLabel(tabText(i)).left(63) == caption)
            return SelectTab(i);
    return false;
}

bool CXTabCtrl::SelectNextTab(bool forward)
{
    const int step = forward ? 1 : -1;
    // Skips disabled tabs and does not wrap around: from tab 1 with tab 2 disabled, forward
    // selects tab 3; from the last tab it returns false.
    for (int i = currentIndex() + step; i >= 0 && i < count(); i += step)
        if (IsTabEnabled(i))
            return SelectTab(i);
    return false;
}

// Each setter also raises a flag, since CurrentColors falls back to the palette as long as no
// colour was given.
void CXTabCtrl::SetSelectedColor(const QColor& color) { m_selectedColor = color; m_selectedSet = true; update(); }
void CXTabCtrl::SetDisabledColor(const QColor& color) { m_disabledColor = color; m_disabledSet = true; update(); }
void CXTabCtrl::SetNormalColor(const QColor& color) { m_normalColor = color; m_normalSet = true; update(); }
void CXTabCtrl::SetMouseOverColor(const QColor& color) { m_mouseOverColor = color; m_mouseOverSet = true; update(); }

void CXTabCtrl::OnCurrentChanged(int index)
{
    // m_reverting stops the nested call that setCurrentIndex below causes, which would otherwise
    // emit tabChanged a second time.
    if (m_silent || m_reverting)
        return;
    if (index >= 0 && !IsTabEnabled(index)) {
        // A disabled tab cannot be chosen: the previous one comes back.
        m_reverting = true;
        setCurrentIndex(m_previousSelection);
        m_reverting = false;
    } else {
        // Qt has already moved currentIndex() to the new tab, so the page to hide is found through
        // m_previousSelection.
        if (QWidget* page = Page(m_previousSelection); page && m_previousSelection != index)
            page->hide();
        if (QWidget* page = Page(index)) {
            PlacePage(page, false);
            page->show();
        }
        m_previousSelection = index;
    }
    // Also sent after a refused choice, then carrying the index of the tab that came back.
    emit tabChanged(currentIndex());
}

QRect CXTabCtrl::CloseZone(const QRect& tabRect)
{
    // A strip at the right end over the tab's full height, computed for tabs without a glyph too;
    // callers must check closability themselves.
    return QRect(tabRect.left() + tabRect.width() - kCloseZoneWidth, tabRect.top(), kCloseZoneWidth, tabRect.height());
}

QPoint CXTabCtrl::GlyphOrigin(const QRect& tabRect)
{
    // Centred on the label's line, not in the corner where the frame of an
    // unselected tab starts.
    return QPoint(tabRect.left() + tabRect.width() - kGlyphOffset,
                  tabRect.top() + (tabRect.height() - kGlyphHeight) / 2);
}

QList<QPoint> CXTabCtrl::GlyphOutline(QPoint o)
{
    // Offsets from the origin, the last repeating the first so that the polyline closes. With the
    // origin at (50, 6) the path starts and ends at (51, 7) and reaches (60, 13).
    const int d[][2] = {{1, 1}, {3, 1}, {5, 3}, {6, 3}, {8, 1}, {10, 1}, {10, 2}, {8, 4}, {10, 6}, {10, 7},
                        {8, 7}, {6, 5}, {5, 5}, {3, 7}, {1, 7}, {1, 6}, {3, 4}, {1, 2}, {1, 1}};
    QList<QPoint> points;
    for (const auto& p : d)
        points.append(o + QPoint(p[0], p[1]));
    return points;
}

QList<QPoint> CXTabCtrl::GlyphInner(QPoint o)
{
    const int d[][2] = {{2, 2}, {3, 2}, {5, 4}, {6, 4}, {8, 2}, {9, 2}, {7, 4}, {9, 6},
                        {8, 6}, {6, 4}, {5, 4}, {3, 6}, {2, 6}, {4, 4}, {2, 2}};
    QList<QPoint> points;
    for (const auto& p : d)
        points.append(o + QPoint(p[0], p[1]));
    return points;
}

// Disabled wins over selected, and selected over hovered. An unselected tab turns red under a hot
// glyph only if a mouse-over colour was set; otherwise its text stays normal.
QColor CXTabCtrl::TextColor(const Colors& colors, bool enabled, bool selected, bool hovered, bool closeHot)
{
    // closeHot: close glyphs on, this tab closable and its glyph under the mouse.
    if (!enabled)
        return colors.disabled;
    if (selected)
        return closeHot ? kHotRed : colors.selected;
    if (colors.mouseOverSet && hovered)
        return closeHot ? kHotRed : colors.mouseOver;
    return colors.normal;
}

CXTabCtrl::Colors CXTabCtrl::CurrentColors() const
{
    Colors c;
    c.selected = m_selectedSet ? m_selectedColor : palette().color(QPalette::ButtonText);
    c.normal = m_normalSet ? m_normalColor : palette().color(QPalette::ButtonText);
    c.disabled = m_disabledSet ? m_disabledColor : palette().color(QPalette::Disabled, QPalette::ButtonText);
    c.mouseOver = m_mouseOverColor;
    c.mouseOverSet = m_mouseOverSet;
    return c;
}

void CXTabCtrl::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    const Colors colors = CurrentColors();
    for (int i = 0; i < count(); ++i) {
        QStyleOptionTab option;
        initStyleOption(&option, i);
        // Text and icon are painted below by hand, so the style is left with the bare tab shape.
        option.text.clear();
        option.icon = QIcon();
        painter.drawControl(QStyle::CE_TabBarTabShape, option);

        QRect area = option.rect;
        if (const QIcon icon = tabIcon(i); !icon.isNull()) {
            area.setLeft(area.left() + painter.fontMetrics().horizontalAdvance(u' '));
            const QSize size = iconSize();
            icon.paint(&painter, QRect(area.topLeft() + QPoint(0, (area.height() - size.height()) / 2), size));
            area.setLeft(area.left() + size.width());
        }
        const bool closable = IsTabClosable(i);
        const bool closeHot = m_closeButtons && closable && m_hoveredClose == i;
        // The label as it was given: drawn without shortcut marks, every "&" shown.
        const QString text = ItemLabel(i);
        // The label's area ends one pixel left of the glyph's origin.
        if (m_closeButtons && closable) {
            // The label centres in what the glyph leaves free.
            area.setRight(option.rect.left() + option.rect.width() - kGlyphOffset - 1);
            const QPoint origin = GlyphOrigin(option.rect);
            painter.setPen(QPen(closeHot ? QColor(0, 0, 0) : QColor(128, 128, 128), 1));
            painter.drawPolyline(GlyphOutline(origin));
            painter.setPen(QPen(closeHot ? kHotRed : QColor(192, 192, 192), 1));
            painter.drawPolyline(GlyphInner(origin));
        }
        painter.setPen(TextColor(colors, IsTabEnabled(i), i == currentIndex(), m_hoveredTab == i, closeHot));
        painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, text);
    }
}

void CXTabCtrl::UpdateHover(const QPoint& position)
{
    int tab = -1;
    int close = -1;
    const int hit = tabAt(position);
    if (hit >= 0) {
        const QRect r = tabRect(hit);
        tab = r.contains(position) ? hit : -1;
        close = CloseZone(r).contains(position) ? hit : -1;
    }
    if (tab != m_hoveredTab || close != m_hoveredClose) {
        // Repaints both the tabs left and the tabs entered. Moving from the label of tab 1 to its
        // glyph changes only the close index, and tab 1 is redrawn.
        for (int i : {tab, m_hoveredTab, close, m_hoveredClose})
            if (i >= 0 && i < count())
                update(tabRect(i));
        m_hoveredTab = tab;
        m_hoveredClose = close;
    }
}

void CXTabCtrl::mouseMoveEvent(QMouseEvent* event)
{
    UpdateHover(event->position().toPoint());
    QTabBar::mouseMoveEvent(event);
}

void CXTabCtrl::leaveEvent(QEvent* event)
{
    // A point outside all tabs clears both hover indexes.
    UpdateHover(QPoint(-1, -1));
    QTabBar::leaveEvent(event);
}

void CXTabCtrl::mousePressEvent(QMouseEvent* event)
{
    UpdateHover(event->position().toPoint());
    // Remembers the glyph under a left press; the release must find the same one.
    m_pressedClose = event->button() == Qt::LeftButton ? m_hoveredClose : -1;
    QTabBar::mousePressEvent(event);  // selects the tab first
}

void CXTabCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    QTabBar::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    UpdateHover(event->position().toPoint());
    const int index = m_hoveredClose;
    const bool sameGlyph = index == m_pressedClose;
    m_pressedClose = -1;
    // Two misses compare equal as -1, hence the test for index >= 0.
    if (m_closeButtons && index >= 0 && sameGlyph && IsTabClosable(index)) {
        // Posted, so the receiver may delete this very tab.
        QMetaObject::invokeMethod(this, [this, index] { emit closeTabRequested(index); }, Qt::QueuedConnection);
    }
}

void CXTabCtrl::resizeEvent(QResizeEvent* event)
{
    QTabBar::resizeEvent(event);
    // Only the current page follows the new size; the others are fitted when they are selected.
    if (QWidget* page = Page(currentIndex()))
        PlacePage(page, false);
}

// A closable tab is as wide as its label without the blanks plus the glyph's
// room, so the glyph never sits on the label or on the tab's edge.
QSize CXTabCtrl::tabSizeHint(int index) const
{
    QSize size = QTabBar::tabSizeHint(index);
    if (m_closeButtons && IsTabClosable(index)) {
        const int blanks = fontMetrics().horizontalAdvance(QLatin1String(kClosePadding));
        // Swaps the width of the blanks for the glyph's room but never shrinks the tab: a hint of
        // 90 with blanks of 12 and room of 16 gives 94, with blanks of 20 it stays 90.
        size.setWidth(std::max(size.width(), size.width() - blanks + kGlyphOffset));
    }
    return size;
}
