/*
 * A QTreeView that shows the visible nodes of a tree as a flat list of rows and paints
 * indentation, expand boxes, check boxes and cells itself. Changes to the shown rows arrive
 * through the observer calls of TreeGridItemModel, which turns them into Qt's model signals; texts
 * are read from the nodes on demand. A left press runs through the hit test, OnItemLButtonDown,
 * OnItemClick and OnCellClick, and an edit comes back through OnEndlabeledit to OnUpdateItemText.
 * Dragging is a small state machine over dragging_, dragRow_, dropRow_ and a timer. Row numbers
 * shift whenever nodes open, close or move, so code that must survive such a change holds a node
 * pointer and asks for its row again.
 */
#include "_common_code/xsuperlistctrl/xsupergridctrl.h"

#include "_common_code/xlistctrl/headingtablemodel.h"
#include "_common_code/xlistctrl/xlistpainting.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>
#include <vector>

// ---------------------------------------------------------------------------
// The view's model: the shown rows of the tree, read straight from the grid.

class TreeGridItemModel : public HeadingTableModel, public TreeGridObserver {
public:
    explicit TreeGridItemModel(CXSuperGridCtrl* grid) : HeadingTableModel(grid), grid_(grid) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        // Qt sees a flat list: only the invisible root has rows. Depth is a matter of painting, so
        // a valid parent must report none, or the view would look for children below each row.
        return parent.isValid() ? 0 : grid_->GetItemCount();
    }
    // Column 0 is the item's own text and column n is cell n - 1, so column 3 reads cell 2. Other
    // roles get an empty value because colours, images and alignment are painted by DrawItem
    // without asking the model.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        const CTreeItem* node = grid_->GetTreeItem(index.row());
        if (!node)
            return {};
        const CItemInfo* info = node->GetItemInfo();
        return QString::fromStdString(index.column() == 0 ? info->GetText() : info->CellTextRef(index.column() - 1));
    }
    // Qt wants the last row inclusive: first 4 with count 3 announces rows 4 to 6. The begin call
    // has to come before the row list changes and the matching end call after it, otherwise the
    // view's row numbers no longer fit the list.
    void BeginInsertRows(int first, int count) override { beginInsertRows(QModelIndex(), first, first + count - 1); }
    void EndInsertRows() override { endInsertRows(); }
    void BeginRemoveRows(int first, int count) override { beginRemoveRows(QModelIndex(), first, first + count - 1); }
    void EndRemoveRows() override { endRemoveRows(); }
    void BeginReset() override { beginResetModel(); }
    void EndReset() override { endResetModel(); }
    void RowChanged(int row) override
    {
        // The whole row is reported, from column 0 to the last one. With no columns the max keeps
        // the second column number at 0 instead of -1.
        emit dataChanged(index(row, 0), index(row, std::max(0, columnCount() - 1)));
    }

private:
    // Not owned. Rows and nodes are fetched through this pointer at each request, so no copy of
    // the tree has to be kept in step.
    CXSuperGridCtrl* grid_;
};

namespace {

// Serves only to give the rows their size; the cells are painted by DrawItem, not by a delegate.
class RowHeightDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QFontMetrics fm(option.font);
        // The height depends on the font alone, not on the row, which is what setUniformRowHeights
        // relies on. A font height of 15 with a leading of 1 gives rows of 20 pixels.
        return QSize(fm.horizontalAdvance(index.data().toString()) + 12, fm.height() + fm.leading() + 4);
    }
};

using xlist::LineTo;
using xlist::ToQColor;

QRect ToQRect(const treegrid::Rect& r)
{
    // The right and bottom of a treegrid::Rect lie just outside it, while QRect is built from a
    // size. {10, 0, 60, 20} becomes a rectangle 50 wide and 20 high whose right() is 59, so mixing
    // the two conventions shifts edges by one pixel.
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// The check box images of the rows: unchecked and checked.
QPixmap RowCheckImage(int size, bool checked)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    // The box is at most 13 pixels and leaves a margin in smaller images. For size 16 the box is
    // 13 and the offset o is (16 - 13) / 2 = 1.
    const int box = std::min(size - 2, 13);
    const int o = (size - box) / 2;
    p.fillRect(o, o, box, box, Qt::white);
    p.setPen(QColor(128, 128, 128));
    // An outline drawn with a one pixel pen covers one pixel more than its width, hence box - 1 to
    // stay on the filled square.
    p.drawRect(o, o, box - 1, box - 1);
    if (checked) {
        // The tick is two strokes meeting at the bottom. For size 16 they run from (4, 7) to (6,
        // 10) and on to (11, 4).
        p.setPen(QPen(Qt::black, 2));
        p.drawLine(o + 3, o + box / 2, o + box / 2 - 1, o + box - 4);
        p.drawLine(o + box / 2 - 1, o + box - 4, o + box - 3, o + 3);
    }
    return pm;
}

}  // namespace

// ---------------------------------------------------------------------------

CXSuperGridCtrl::CXSuperGridCtrl(QWidget* parent) : QTreeView(parent)
{
    // The item model has to exist before it is handed out twice: to the tree as its observer and
    // to the view as its model.
    itemModel_ = new TreeGridItemModel(this);
    SetObserver(itemModel_);
    setModel(itemModel_);
    setItemDelegate(new RowHeightDelegate(this));
    // Qt's own branches, indentation and expanding are switched off here because the view knows
    // nothing of the tree; OnItemClick opens and closes nodes and DrawItem draws the structure.
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setIndentation(0);
    // With uniform heights the view takes one row's height for all, so it need not ask for the
    // size of each row of a large grid.
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setExpandsOnDoubleClick(false);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    header()->setSectionsClickable(true);
    // One interval serves both waits of a drag: before a collapsed node under the pointer opens,
    // and between two steps of scrolling at the edges.
    dragTimer_.setInterval(300);
    connect(&dragTimer_, &QTimer::timeout, this, [this] { OnTimer(1); });
    // Scrolling with a scroll bar gives the grid the keys, as a click on a
    // row does; the program's own scrolling takes nothing.
    for (QScrollBar* bar : {verticalScrollBar(), horizontalScrollBar()})
        connect(bar, &QAbstractSlider::actionTriggered, this, [this] {
            if (!hasFocus())
                setFocus(Qt::MouseFocusReason);
        });
}

CXSuperGridCtrl::~CXSuperGridCtrl()
{
    // An open editor would report its end to a grid that is half gone.
    delete editor_.data();
    // The rows must go before the view's model does.
    SetObserver(nullptr);
}

// --- columns, images, selection ----------------------------------------------

int CXSuperGridCtrl::InsertColumn(int column, const QString& heading, Qt::Alignment format, int width)
{
    if (column < 0)
        return -1;
    // A position past the end appends: with 3 columns, asking for 9 inserts at 3, and 3 is
    // returned. A negative position is refused with -1.
    column = std::min(column, GetColumnCount());
    // formats_ runs parallel to the headings, indexed by logical column, so both must gain and
    // lose entries together. Only the horizontal part of the alignment is kept; the painting
    // centres text vertically by itself.
    formats_.insert(formats_.begin() + column, format & Qt::AlignHorizontal_Mask);
    itemModel_->InsertHeading(column, heading);
    // The section exists only once the heading is inserted, so the width has to be set last.
    header()->resizeSection(column, width);
    return column;
}

bool CXSuperGridCtrl::DeleteColumn(int column)
{
    if (column < 0 || column >= GetColumnCount())
        return false;
    // Removes the same position from both lists; leaving one out would give the columns to the
    // right their neighbour's alignment.
    formats_.erase(formats_.begin() + column);
    itemModel_->RemoveHeading(column);
    return true;
}

int CXSuperGridCtrl::GetColumnCount() const
{
    return itemModel_->columnCount();
}

Qt::Alignment CXSuperGridCtrl::GetColumnFormat(int column) const
{
    // An unknown column counts as left aligned, so callers need no range check of their own.
    return column >= 0 && static_cast<std::size_t>(column) < formats_.size() ? formats_[static_cast<std::size_t>(column)]
                                                                             : Qt::AlignLeft;
}

void CXSuperGridCtrl::SetColumnWidth(int column, int width)
{
    if (column >= 0 && column < GetColumnCount())
        header()->resizeSection(column, width);
}

int CXSuperGridCtrl::GetColumnWidth(int column) const
{
    return column >= 0 && column < GetColumnCount() ? header()->sectionSize(column) : 0;
}

void CXSuperGridCtrl::AutoSizeColumnsUseHeader()
{
    // Shaping every cell of a large tree costs far more than filling it, so
    // each column measures only the cells most likely to be its widest: those
    // with the most characters (plus their indentation in the first column).
    // The widest text by characters and by pixels rarely differ by more than
    // a few places, so a handful of candidates per column is enough.
    constexpr std::size_t kMeasured = 32;
    const QFontMetrics fm(font());
    // At least 1, so that longer texts still rank higher when a font reports no average width.
    const int averageChar = std::max(1, fm.averageCharWidth());
    const int rows = GetItemCount();
    struct Candidate {
        long long estimate;
        int row;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(static_cast<std::size_t>(std::max(0, rows)));
    for (int column = 0; column < GetColumnCount(); ++column) {
        // The heading sets the least width of the column, even when there are no rows.
        int width = fm.horizontalAdvance(itemModel_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()) + 16;
        candidates.clear();
        for (int row = 0; row < rows; ++row) {
            const CTreeItem* node = GetTreeItem(row);
            const CItemInfo* info = node->GetItemInfo();
            // The estimate only ranks the rows; the final width comes from real measuring below.
            // It counts UTF-8 bytes, so accented text ranks somewhat higher than its letters. Ten
            // bytes at 7 pixels, at indent 1 with images 16 wide, give 70 + 32 = 102 in the first
            // column. The 64-bit type keeps long texts from overflowing the product.
            long long estimate =
                static_cast<long long>(column == 0 ? info->GetText().size() : info->CellTextRef(column - 1).size()) *
                averageChar;
            if (column == 0)
                estimate += (node->GetIndent() + 1) * imageWidth_;
            candidates.push_back({estimate, row});
        }
        // nth_element puts the 32 largest estimates in front in no particular order, which costs
        // less than a full sort and is enough for a maximum. With 32 rows or fewer there is
        // nothing to leave out, and the check keeps the iterator inside the list.
        if (candidates.size() > kMeasured) {
            std::nth_element(candidates.begin(), candidates.begin() + kMeasured, candidates.end(),
                             [](const Candidate& a, const Candidate& b) { return a.estimate > b.estimate; });
            candidates.resize(kMeasured);
        }
        for (const Candidate& c : candidates) {
            const CTreeItem* node = GetTreeItem(c.row);
            const CItemInfo* info = node->GetItemInfo();
            // The 12 pixels match the 6 on each side of the text that DrawItem keeps free; with
            // less, a text measured here would be shortened when painted.
            int w = fm.horizontalAdvance(QString::fromStdString(column == 0 ? info->GetText() : info->CellTextRef(column - 1))) + 12;
            // The first column also needs room for indentation, icon and check box, plus the 2
            // pixels on each side of the label that FitLabel takes off.
            if (column == 0)
                w += (node->GetIndent() + 1) * imageWidth_ + (checkBoxes_ ? imageWidth_ : 0) + 4;
            width = std::max(width, w);
        }
        header()->resizeSection(column, width);
    }
}

void CXSuperGridCtrl::SetImageList(const std::vector<QPixmap>& images)
{
    images_ = images;
    // The first image sets the grid's unit: its width is also the indentation step and the check
    // box size. An empty list keeps the former sizes, but DrawItem then paints no row content.
    if (!images_.empty()) {
        imageWidth_ = images_.front().width();
        imageHeight_ = images_.front().height();
    }
    viewport()->update();
}

int CXSuperGridCtrl::LoadCellImages(const std::vector<QPixmap>* images)
{
    if (!images)
        return 0;
    // The images are copied, so the caller's list need not outlive the call. A null list leaves
    // the present images in place and returns 0.
    cellImages_ = *images;
    return 1;
}

void CXSuperGridCtrl::SetCheckBoxes(bool on)
{
    // The flag moves the label one image width to the right. Painting, hit testing, auto-sizing
    // and the first column's editor each add that width, so a change to the layout has to be made
    // in all of them.
    checkBoxes_ = on;
    viewport()->update();
}

void CXSuperGridCtrl::SetGridLines(bool on)
{
    gridLines_ = on;
    viewport()->update();
}

void CXSuperGridCtrl::SetSingleSelection(bool on)
{
    setSelectionMode(on ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
}

// The topmost row when several are selected, -1 when none is.
int CXSuperGridCtrl::GetSelectedRow() const
{
    const std::vector<int> rows = GetSelectedRows();
    return rows.empty() ? -1 : rows.front();
}

std::vector<int> CXSuperGridCtrl::GetSelectedRows() const
{
    std::vector<int> rows;
    if (!selectionModel())
        return rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.push_back(index.row());
    // The selection model promises no order, and GetSelectedRow relies on the lowest row being
    // first.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void CXSuperGridCtrl::SelectRow(int row, bool clearOthers)
{
    // Rows out of range are ignored, so a caller may pass -1 for a node that has no row.
    if (row < 0 || row >= GetItemCount())
        return;
    QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::Select | QItemSelectionModel::Rows;
    if (clearOthers)
        flags |= QItemSelectionModel::Clear;
    // Moves the current index and the selection in one step; the keyboard then goes on from the
    // selected row. Without Clear the row is added to what is selected already.
    selectionModel()->setCurrentIndex(itemModel_->index(row, 0), flags);
}

void CXSuperGridCtrl::RedrawRow(int row)
{
    if (row < 0 || row >= GetItemCount())
        return;
    const QRect r = visualRect(itemModel_->index(row, 0));
    // The update spans the viewport, not just the first cell, because the focus cell, the combo
    // button and the background reach across the row.
    viewport()->update(QRect(0, r.top(), viewport()->width(), r.height()));
}

// The row in viewport coordinates, as wide as all columns together. The left edge goes negative
// when the grid is scrolled sideways: scrolled by 40 with columns 300 wide in total, it runs from
// -40 to 260.
treegrid::Rect CXSuperGridCtrl::RowBounds(int row) const
{
    const QRect r = visualRect(itemModel_->index(row, 0));
    const int left = header()->sectionViewportPosition(header()->logicalIndex(0));
    return {left, r.top(), left + header()->length(), r.top() + r.height()};
}

QRect CXSuperGridCtrl::CellRect(int row, int column) const
{
    const QRect r = visualRect(itemModel_->index(row, 0));
    // The column is a logical number here, and the result may lie partly or wholly outside the
    // viewport; callers that place an editor have to scroll and cut it themselves.
    return QRect(header()->sectionViewportPosition(column), r.top(), header()->sectionSize(column), r.height());
}

int CXSuperGridCtrl::ColumnToOrder(int column) const
{
    if (column < 0 || column >= GetColumnCount())
        return -1;
    // Turns a logical column into its place on screen. focusColumn_ holds such places, so a
    // logical number must pass through here before the two are compared.
    return header()->visualIndex(column);
}

// Takes a display position, not a logical column. Adding up the widths to its left and the
// scrolled left edge gives its place in the viewport. If either edge is out of view the grid
// scrolls until the column starts at the left: with widths 100, 150 and 200 in a viewport of 300,
// position 2 starts at 250 and ends at 450, so the bar moves on by 250.
void CXSuperGridCtrl::ScrollColumnIntoView(int column)
{
    if (column < 0 || column >= GetColumnCount())
        return;
    int x = 0;
    for (int pos = 0; pos < column; ++pos)
        x += header()->sectionSize(header()->logicalIndex(pos));
    x += RowBounds(0).left;
    const int width = header()->sectionSize(header()->logicalIndex(column));
    if (x < 0 || x + width > viewport()->width()) {
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + x);
        viewport()->update();
    }
}

CXSuperGridCtrl::HitInfo CXSuperGridCtrl::SubItemHitTest(const QPoint& point) const
{
    HitInfo hit;
    hit.point = point;
    const QModelIndex index = indexAt(point);
    // Beside every row the hit keeps its initial row and column, which callers recognise by a row
    // below 0.
    if (index.isValid()) {
        hit.row = index.row();
        hit.column = index.column();
    }
    return hit;
}

int CXSuperGridCtrl::RevealAndSelect(CTreeItem* node)
{
    if (!node)
        return -1;
    if (IsRootItem(node)) {
        SelectRow(0);
        return 0;
    }
    // The way up to the root is needed first, because no inner node has a row while the root is
    // collapsed.
    CTreeItem* root = node;
    while (root->GetParent())
        root = root->GetParent();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (IsCollapsed(root))
        Expand(root, GetRowIndex(root));
    std::vector<CTreeItem*> ancestors;
    // Collected from the bottom up but opened from the top down: each node must be shown before it
    // has a row to expand at. For root, A, B and then the node, the list is B, A and the loop
    // opens A, then B.
    for (CTreeItem* a = node->GetParent(); a && a != root; a = a->GetParent())
        ancestors.push_back(a);
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it)
        Expand(*it, GetRowIndex(*it));
    // Asked only now, since each expansion above pushes the rows below it down.
    const int row = GetRowIndex(node);
    SelectRow(row);
    QApplication::restoreOverrideCursor();
    if (row >= 0)
        scrollTo(itemModel_->index(row, 0));
    return row;
}

// --- clicks -------------------------------------------------------------------

void CXSuperGridCtrl::ToggleExpand(CTreeItem* node, int row, bool& changed, int& lastRow)
{
    // Both results are set before a hook is asked, so a refusal leaves changed false and lastRow
    // at the node's own row.
    changed = false;
    lastRow = row;
    if (IsCollapsed(node)) {
        // A zero from BeforeExpand keeps the node closed. Because the hook runs before Expand, an
        // override can still add the children that are about to be shown.
        if (BeforeExpand(node, row)) {
            lastRow = Expand(node, row);
            AfterExpand(node, row);
            changed = true;
        }
    } else if (BeforeCollapse(node)) {
        Collapse(node);
        AfterCollapse(node);
        // Read after the collapse, when the node's stored row is the place to keep in view.
        lastRow = GetStoredRow(node);
        changed = true;
    }
}

// Returns 0 when the click opened or closed a node and is thereby used up; 1 lets the caller go on
// to cell handling. The hit is filled in here afresh, so what the caller passed in is replaced.
int CXSuperGridCtrl::OnItemClick(const QPoint& point, HitInfo& hit)
{
    hit = SubItemHitTest(point);
    if (hit.row < 0)
        return 1;
    CTreeItem* node = GetTreeItem(hit.row);
    if (!node)
        return 1;
    const treegrid::Rect b = RowBounds(hit.row);
    const int k = node->GetIndent();
    if (checkBoxes_) {
        const int iconLeft = k * imageWidth_ + b.left;
        const int labelLeft = b.left + (k + 1) * imageWidth_ + imageWidth_;
        // The check box lies between the icon and the label. With images 16 wide, indent 1 and no
        // scrolling, the icon starts at 16 and the label at 48, so x from 33 to 47 toggles the
        // box.
        if (point.x() > iconLeft + imageWidth_ && point.x() < labelLeft) {
            const bool checked = !GetRowCheck(hit.row);
            SetRowCheck(hit.row, checked);
            // The state lives twice, in the row as painted and in the item's data, and both must
            // change together. The click is not used up by this and continues below.
            node->GetItemInfo()->SetChecked(checked ? 1 : 0);
            emit rowCheckToggled(hit.row);
        }
    }
    if (HasChildren(node)) {
        const treegrid::Rect box = treegrid::ExpandBox(b, k, imageWidth_, imageHeight_);
        if (box.Contains(point.x(), point.y())) {
            bool changed = false;
            int lastRow = hit.row;
            // Painting is held back while rows come or go, so the change appears in one step;
            // updates must be switched on again before the redraw below.
            setUpdatesEnabled(false);
            ToggleExpand(node, hit.row, changed, lastRow);
            setUpdatesEnabled(true);
            if (changed) {
                RedrawRow(hit.row);
                // The row list may have become shorter, so the returned row is checked before an
                // index is made from it.
                if (lastRow >= 0 && lastRow < GetItemCount())
                    scrollTo(itemModel_->index(lastRow, 0));
                return 0;
            }
        }
    }
    return 1;
}

void CXSuperGridCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QTreeView::mousePressEvent(event);
        return;
    }
    const QPoint p = event->position().toPoint();
    clickNotified_ = false;
    // Each press starts with no drag pending. pressRow_ is filled in only at the end, once the
    // press is known to have hit a cell and not an expand box.
    pressRow_ = -1;
    pressDragged_ = false;
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    HitInfo hit = SubItemHitTest(p);
    // A zero from the hook swallows the press before selection, check boxes or editing see it.
    if (!OnItemLButtonDown(hit))
        return;
    // The base class is not told of a press beside the rows, so the selection stays as it is.
    if (hit.row < 0) {
        clickNotified_ = true;
        return;
    }
    if (OnItemClick(p, hit) == 0 || hit.row < 0)
        return;
    // Set before the base class handles the press, so that the repaint caused by the new selection
    // already marks the right cell.
    focusColumn_ = ColumnToOrder(hit.column);
    ScrollColumnIntoView(focusColumn_);
    // The row has to be selected before OnCellClick, whose default opens an editor and moves the
    // focus into it.
    QTreeView::mousePressEvent(event);
    clickNotified_ = true;
    // Remembers where a drag could start; OnMouseMove decides later whether the press becomes one.
    pressRow_ = hit.row;
    pressPoint_ = p;
    OnCellClick(event->modifiers(), p, hit);
    RedrawRow(hit.row);
}

void CXSuperGridCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QTreeView::mouseDoubleClickEvent(event);
        return;
    }
    const QPoint p = event->position().toPoint();
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    HitInfo hit = SubItemHitTest(p);
    if (!OnItemLButtonDown(hit))
        return;
    // A double click on the expand box counts as a click on it and stops here, so the node is not
    // toggled again further down.
    if (OnItemClick(p, hit) == 0 || hit.row < 0)
        return;
    focusColumn_ = ColumnToOrder(hit.column);
    ScrollColumnIntoView(focusColumn_);
    QTreeView::mouseDoubleClickEvent(event);
    OnCellDblClick(event->modifiers(), p, hit);
    RedrawRow(hit.row);
    OnDblclk(p);
}

void CXSuperGridCtrl::OnDblclk(const QPoint& point)
{
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    // The hit is tested again because OnCellDblClick may have changed the rows since the event
    // came in.
    HitInfo hit = SubItemHitTest(point);
    if (!OnItemLButtonDown(hit) || hit.row < 0 || !OnItemClick(point, hit))
        return;
    // The node to toggle is that of the selected row, which the base class has just set from the
    // double click.
    const int row = GetSelectedRow();
    CTreeItem* node = GetTreeItem(row);
    if (!node || !HasChildren(node))
        return;
    bool changed = false;
    int lastRow = row;
    setUpdatesEnabled(false);
    ToggleExpand(node, row, changed, lastRow);
    setUpdatesEnabled(true);
    if (changed) {
        RedrawRow(row);
        const int show = IsCollapsed(node) ? 0 : lastRow;
        if (show >= 0 && show < GetItemCount())
            scrollTo(itemModel_->index(show, 0));
    }
}

void CXSuperGridCtrl::mouseMoveEvent(QMouseEvent* event)
{
    // Runs first because this very move may start a drag. From then on the base class must not see
    // moves, or it would extend its own selection along the way.
    OnMouseMove(event->buttons(), event->position().toPoint());
    if (!dragging_)
        QTreeView::mouseMoveEvent(event);
}

void CXSuperGridCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    // Clears dragging_, which is why pressDragged_ has to remember separately that this press
    // turned into a drag.
    OnLButtonUp(event->modifiers(), event->position().toPoint());
    pressRow_ = -1;
    if (pressDragged_ && event->button() == Qt::LeftButton) {
        // The release ends a drag, not a click: the list's own handling would
        // take it for a click beside every row and clear the selection.
        pressDragged_ = false;
        // The base class saw the press but gets no release, so its state must be put back by hand
        // or it would go on treating the mouse as held down.
        setState(NoState);
        return;
    }
    if (!dragging_)
        QTreeView::mouseReleaseEvent(event);
}

void CXSuperGridCtrl::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    // A selected row that goes away takes its selection with it: no other
    // row is chosen in its place, which would show a choice the user never made.
    const QModelIndex current = currentIndex();
    // This has to run before the base class's handler, which would make a neighbouring row
    // current. NoUpdate changes the current index without touching the selection.
    if (selectionModel() && current.isValid() && current.row() >= start && current.row() <= end)
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    QTreeView::rowsAboutToBeRemoved(parent, start, end);
}

void CXSuperGridCtrl::keyPressEvent(QKeyEvent* event)
{
    // Escape gives up the drag without moving anything. pressDragged_ stays set, so the release
    // that follows is still not taken for a click.
    if (dragging_ && event->key() == Qt::Key_Escape) {
        dragTimer_.stop();
        dragging_ = false;
        dropRow_ = -1;
        viewport()->update();
        return;
    }
    QTreeView::keyPressEvent(event);
}

// --- editing ------------------------------------------------------------------

CXSuperGridCtrl::CListEditCtrl::CListEditCtrl(CXSuperGridCtrl* grid, int row, int column, const QString& text)
    : InPlaceEditor(grid, row, column)
{
    setText(text);
    setCursorPosition(0);
    connect(this, &QLineEdit::textEdited, this, [this, grid](const QString& now) {
        // The box grows with the text but never shrinks, and stops at the right edge of the
        // viewport: at x 100 in a viewport of 400 it gets at most 300 wide. The 5 spare pixels
        // leave room for the cursor.
        const int needed = fontMetrics().horizontalAdvance(now) + 5;
        if (width() < needed)
            resize(std::min(needed, grid->viewport()->width() - x()), height());
    });
}

// Leaving the box by any route ends the edit with the text as it stands.
void CXSuperGridCtrl::CListEditCtrl::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    Finish();
}

bool CXSuperGridCtrl::CListEditCtrl::TakesKey(const QKeyEvent& key) const
{
    return key.key() == Qt::Key_Delete || (key.modifiers() & Qt::ControlModifier);
}

void CXSuperGridCtrl::CListEditCtrl::Finish()
{
    End(true, text());
}

CXSuperGridCtrl::CComboInListView::CComboInListView(CXSuperGridCtrl* grid, int row, int column,
                                                    const std::vector<std::string>& entries)
    : InPlaceEditor(grid, row, column)
{
    for (const std::string& e : entries)
        addItem(QString::fromStdString(e));
    // Adding the first entry to an empty box selects it, so the choice is cleared after filling.
    // Otherwise leaving the box untouched would report the first entry as chosen.
    setCurrentIndex(-1);
    // activated is sent only for a choice by the user, so presetting the entry from code in
    // OpenCellCombo does not end the edit.
    connect(this, QOverload<int>::of(&QComboBox::activated), this, [this](int) { Finish(); });
    // Escape reaches the open list, not the box.
    view()->installEventFilter(this);
}

bool CXSuperGridCtrl::CComboInListView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        SetEscape();
    return QComboBox::eventFilter(watched, event);
}

void CXSuperGridCtrl::CComboInListView::hidePopup()
{
    QComboBox::hidePopup();
    // Closing the list ends the edit. A click on an entry closes the list
    // before the box takes the entry (activated, which ends it at once), so
    // the end for every other way of closing waits for the event loop.
    QMetaObject::invokeMethod(this, [this] { Finish(); }, Qt::QueuedConnection);
}

void CXSuperGridCtrl::CComboInListView::focusOutEvent(QFocusEvent* event)
{
    QComboBox::focusOutEvent(event);
    // Opening its own list moves the focus to the popup: that ends nothing.
    if (event->reason() == Qt::PopupFocusReason || (view() && view()->isVisible()))
        return;
    Finish();
}

void CXSuperGridCtrl::CComboInListView::Finish()
{
    // Without a choice there is nothing to report.
    const int index = currentIndex();
    End(index != -1, index != -1 ? itemText(index) : QString());
}

CXSuperGridCtrl::CListEditCtrl* CXSuperGridCtrl::EditFirstColumn(int row)
{
    CTreeItem* node = GetTreeItem(row);
    if (!node)
        return nullptr;
    // Scrolling comes before any measuring, because the rectangles below are in viewport
    // coordinates and would be out of date afterwards.
    scrollTo(itemModel_->index(row, 0));
    const treegrid::Rect b = RowBounds(row);
    // The box starts where the label does, clear of icon and check box: at indent 1 with images 16
    // wide and check boxes on, 48 pixels in.
    const int left = b.left + (node->GetIndent() + 1) * imageWidth_ + (checkBoxes_ ? imageWidth_ : 0);
    const QRect cell = CellRect(row, 0);
    auto* editor = new CListEditCtrl(this, row, 0, QString::fromStdString(node->GetItemInfo()->GetText()));
    // QRect::right() is the last pixel inside, hence the + 1. A very narrow column still gets a
    // box 10 pixels wide.
    editor->setGeometry(QRect(left, cell.top(), std::max(10, cell.right() + 1 - left), cell.height()));
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
    // Kept so that OnMouseMove starts no drag during the edit and the destructor can remove an
    // editor still open.
    editor_ = editor;
    return editor;
}

CXSuperGridCtrl::CListEditCtrl* CXSuperGridCtrl::EditSubItem(int row, int column)
{
    CTreeItem* node = GetTreeItem(row);
    if (!node || column < 0 || column >= GetColumnCount())
        return nullptr;
    scrollTo(itemModel_->index(row, 0));
    QRect rect = CellRect(row, column);
    // A cell starting outside the viewport is scrolled to the left edge. The rectangle must be
    // read again, since the scroll has moved it.
    if (rect.left() < 0 || rect.left() > viewport()->width()) {
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + rect.left());
        rect = CellRect(row, column);
    }
    // Cuts the box at the viewport's edge: a column 120 wide starting at 250 in a viewport of 300
    // gets 50 pixels.
    const int right = std::min(rect.left() + header()->sectionSize(column), viewport()->width());
    int left = rect.left();
    // Leaves the cell's image visible beside the box.
    if (column >= 1 && node->GetItemInfo()->GetCellImage(column - 1) != -1)
        left += imageWidth_;
    auto* editor = new CListEditCtrl(this, row, column,
                                     QString::fromStdString(node->GetItemInfo()->GetCellText(column - 1)));
    editor->setAlignment(GetColumnFormat(column) | Qt::AlignVCenter);
    editor->setGeometry(QRect(left, rect.top(), std::max(1, right - left), rect.height()));
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
    editor_ = editor;
    return editor;
}

CXSuperGridCtrl::CComboInListView* CXSuperGridCtrl::OpenCellCombo(int row, int column,
                                                                  const std::vector<std::string>& list)
{
    CTreeItem* node = GetTreeItem(row);
    if (!node || column < 0 || column >= GetColumnCount())
        return nullptr;
    const QString text = QString::fromStdString(column == 0 ? node->GetItemInfo()->GetText()
                                                            : node->GetItemInfo()->GetCellText(column - 1));
    scrollTo(itemModel_->index(row, 0));
    QRect rect = CellRect(row, column);
    if (rect.left() < 0 || rect.left() > viewport()->width()) {
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + rect.left());
        rect = CellRect(row, column);
    }
    const int right = std::min(rect.left() + header()->sectionSize(column), viewport()->width());
    auto* combo = new CComboInListView(this, row, column, list);
    combo->setGeometry(QRect(rect.left(), rect.top(), std::max(1, right - rect.left()), rect.height()));
    combo->setMaxVisibleItems(10);
    // The open list is made wide enough for its longest entry, however narrow the column is.
    combo->view()->setMinimumWidth(ComboTextWidth(combo, list));
    // Picks the first entry that begins with the cell's text. With no match the index is -1,
    // nothing is preselected, and closing the list reports no change.
    const int match = combo->findText(text, Qt::MatchStartsWith);
    combo->setCurrentIndex(match);
    combo->show();
    combo->setFocus(Qt::OtherFocusReason);
    // The list can open only once the box is shown and placed, since it takes its position from
    // the box.
    combo->showPopup();
    editor_ = combo;
    return combo;
}

int CXSuperGridCtrl::ComboTextWidth(const QComboBox* combo, const std::vector<std::string>& list) const
{
    if (!combo)
        return 0;
    const QFontMetrics fm(combo->font());
    int width = 0;
    for (const std::string& entry : list)
        width = std::max(width, fm.horizontalAdvance(QString::fromStdString(entry)) + 6);
    return width;
}

// Returns 1 when the selected row's focus cell is a combobox cell, 0 otherwise. The first column
// never qualifies, as cell kinds exist only from column 1 on.
int CXSuperGridCtrl::OpenFocusCellCombo()
{
    const int row = GetSelectedRow();
    CTreeItem* node = GetTreeItem(row);
    if (!node)
        return 0;
    // The focus column is a display position.
    const int column = header()->logicalIndex(GetFocusColumn());
    const CItemInfo* info = node->GetItemInfo();
    CItemInfo::CONTROLTYPE kind;
    if (column < 1 || !info->GetCellKind(column - 1, kind) || kind != CItemInfo::combobox)
        return 0;
    std::vector<std::string> list;
    info->GetCellList(column - 1, list);
    OpenCellCombo(row, column, list);
    return 1;
}

void CXSuperGridCtrl::OnEndlabeledit(int row, int column, const std::optional<QString>& text)
{
    // No text means the edit was given up, and row -1 that it belongs to no row; the item keeps
    // its text in both cases.
    if (!text || row == -1)
        return;
    if (CTreeItem* node = GetTreeItem(row))
        OnUpdateItemText(node, row, column, *text);
}

// --- virtual operations and their defaults ----------------------------------

int CXSuperGridCtrl::GetItemIcon(CTreeItem*)
{
    // An index into images_. An override may return -1 to have DrawItem keep the image the row
    // already has.
    return 0;
}

COLORREF CXSuperGridCtrl::GetFocusCellColour()
{
    return MakeColorRef(192, 0, 0);
}

void CXSuperGridCtrl::OnUpdateItemText(CTreeItem* node, int row, int column, const QString& text)
{
    CItemInfo* info = GetItemInfo(node);
    if (!info)
        return;
    if (column >= 1)
        info->SetCellText(column - 1, text.toStdString());
    else
        info->SetText(text.toStdString());
    // The info is the node's own, so attaching it again passes no ownership. No refresh is asked
    // for, and the row is repainted by the next line.
    AttachItemInfo(node, info, false);
    RedrawRow(row);
}

// By default a single click on a cell starts editing it: the label in column 0, the cell text
// elsewhere. Override it to make a click do something else.
void CXSuperGridCtrl::OnCellClick(Qt::KeyboardModifiers, const QPoint&, const HitInfo& hit)
{
    if (hit.row < 0)
        return;
    if (hit.column == 0)
        EditFirstColumn(hit.row);
    else
        EditSubItem(hit.row, hit.column);
}

// Does nothing by default; OnDblclk runs after it and opens or closes the node.
void CXSuperGridCtrl::OnCellDblClick(Qt::KeyboardModifiers, const QPoint&, const HitInfo&)
{
}

// Paints the icon and label on a pixmap as wide as the first column. A null pixmap, returned for a
// row without a node, tells OnBegindrag to start no drag, so an override can use it to forbid one.
QPixmap CXSuperGridCtrl::CreateDragImage(int row)
{
    CTreeItem* node = GetTreeItem(row);
    if (!node)
        return {};
    const treegrid::Rect b = RowBounds(row);
    const int width = std::max(1, header()->sectionSize(0));
    QPixmap image(width, std::max(1, b.Height()));
    image.fill(palette().color(QPalette::Base));
    QPainter p(&image);
    p.setFont(font());
    const int icon = node->RowImage();
    if (icon >= 0 && static_cast<std::size_t>(icon) < images_.size())
        p.drawPixmap(0, 0, images_[static_cast<std::size_t>(icon)]);
    p.setPen(palette().color(QPalette::Text));
    p.drawText(QRect(imageWidth_ + 4, 0, width, b.Height()), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromStdString(node->GetItemInfo()->GetText()));
    return image;
}

int CXSuperGridCtrl::BeforeExpand(CTreeItem*, int)
{
    return 1;
}

// The callers here ignore the result; only the Before hooks can stop the operation.
int CXSuperGridCtrl::AfterExpand(CTreeItem*, int)
{
    return 1;
}

// Returning 0 keeps the node open.
int CXSuperGridCtrl::BeforeCollapse(CTreeItem*)
{
    return 1;
}

int CXSuperGridCtrl::AfterCollapse(CTreeItem*)
{
    return 1;
}

int CXSuperGridCtrl::ItemHook1(CTreeItem*, int)
{
    return 1;
}

int CXSuperGridCtrl::ItemHook2(CTreeItem*, int)
{
    return 1;
}

int CXSuperGridCtrl::ItemHook3(CTreeItem*, int)
{
    return 1;
}

int CXSuperGridCtrl::ItemHook4(CTreeItem*, int)
{
    return 1;
}

int CXSuperGridCtrl::OnReturnKey()
{
    return 0;
}

// Asked before a left click is handled in any way; 0 makes the grid ignore it.
int CXSuperGridCtrl::OnItemLButtonDown(const HitInfo&)
{
    return 1;
}

// --- dragging -------------------------------------------------------------------

void CXSuperGridCtrl::OnBegindrag(int row, const QPoint& point)
{
    if (row < 0 || row >= GetItemCount())
        return;
    dragRow_ = row;
    const QPixmap image = CreateDragImage(row);
    if (image.isNull())
        return;
    dragImage_ = image;
    dragPoint_ = point;
    // Set only after the image exists, so a drag that cannot be drawn never begins.
    dragging_ = true;
    pressDragged_ = true;
    viewport()->update();
}

void CXSuperGridCtrl::OnMouseMove(Qt::MouseButtons buttons, const QPoint& point)
{
    if (!dragging_) {
        // A press turns into a drag when the left button is still down, the pointer has moved far
        // enough and no editor is open. From (50, 50) to (56, 55) counts as 11, the sum of both
        // distances.
        if ((buttons & Qt::LeftButton) && pressRow_ >= 0 &&
            (point - pressPoint_).manhattanLength() >= QApplication::startDragDistance() && !editor_) {
            const int row = pressRow_;
            // Cleared before the attempt, so one press tries only once even if OnBegindrag
            // refuses.
            pressRow_ = -1;
            OnBegindrag(row, point);
        }
        return;
    }
    // Each move stops the clock, so the timer fires only after the pointer has rested for a full
    // interval.
    dragTimer_.stop();
    // Exactly the right or the middle button alone gives up the drag.
    const bool ended = buttons == Qt::RightButton || buttons == Qt::MiddleButton;
    if (!ended) {
        dragPoint_ = point;
        const QModelIndex index = indexAt(point);
        dropRow_ = index.isValid() ? index.row() : -1;
        if (dropRow_ >= 0) {
            const int vh = viewport()->height();
            const CTreeItem* node = GetTreeItem(dropRow_);
            // The timer is needed in two cases: the pointer is within one image height of the top
            // or bottom edge, or over a collapsed node with children. With images 16 high in a
            // viewport of 200, the edges are y 0 to 16 and 184 to 200.
            if ((point.y() >= 0 && point.y() <= imageHeight_) || (point.y() >= vh - imageHeight_ && point.y() <= vh) ||
                (node && HasChildren(node) && IsCollapsed(node)))
                dragTimer_.start();
        }
    } else {
        dragging_ = false;
        dropRow_ = -1;
    }
    viewport()->update();
}

void CXSuperGridCtrl::OnTimer(int id)
{
    if (id != 1)
        return;
    if (!dragging_) {
        dragTimer_.stop();
        dropRow_ = -1;
        viewport()->update();
        return;
    }
    dragTimer_.start();
    const QPoint point = dragPoint_;
    const int vh = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    if (point.y() >= 0 && point.y() <= imageHeight_) {
        const int before = bar->value();
        bar->setValue(before - 1);
        // While the bar still moves, the timer restarted above keeps running and scrolls one step
        // per interval. Once the bar is at its end the code goes on to open the node under the
        // pointer.
        if (bar->value() != before)
            return;
        dragTimer_.stop();
    } else if (point.y() >= vh - imageHeight_ && point.y() <= vh) {
        const int before = bar->value();
        bar->setValue(before + 1);
        if (bar->value() != before)
            return;
        dragTimer_.stop();
    }
    // The drop row is looked up again, because scrolling may have put another row under a pointer
    // that did not move.
    const QModelIndex index = indexAt(point);
    dropRow_ = index.isValid() ? index.row() : -1;
    CTreeItem* node = GetTreeItem(dropRow_);
    if (node && HasChildren(node) && IsCollapsed(node) && dragRow_ >= 0) {
        // The dragged node is held by pointer across the expansion, which shifts rows. If it was
        // in row 9 and row 4 opens to show 3 children, dragRow_ has to become 12, or the drop
        // would move a different node.
        CTreeItem* dragged = GetTreeItem(dragRow_);
        int show = 0;
        if (BeforeExpand(node, dropRow_)) {
            show = Expand(node, dropRow_);
            AfterExpand(node, dropRow_);
        }
        dragRow_ = GetRowIndex(dragged);
        if (show >= 0 && show < GetItemCount())
            scrollTo(itemModel_->index(show, 0));
        viewport()->update();
    }
    // Having opened a node or found nothing to open, the timer rests until the next mouse move
    // starts it again.
    dragTimer_.stop();
}

void CXSuperGridCtrl::OnLButtonUp(Qt::KeyboardModifiers, const QPoint& point)
{
    if (!dragging_)
        return;
    dragTimer_.stop();
    // The drag is over before the tree is touched, so repaints during the move draw neither the
    // drag image nor a drop mark.
    dragging_ = false;
    const QModelIndex index = indexAt(point);
    dropRow_ = index.isValid() ? index.row() : -1;
    const int dropRow = dropRow_;
    dropRow_ = -1;
    if (dropRow >= 0 && dragRow_ >= 0 && dropRow != dragRow_) {
        // Taken as a node because the move renumbers the rows: pulling a single row 2 out from
        // above moves a target in row 7 up to row 6. The target ends up selected, not the moved
        // node.
        CTreeItem* target = GetTreeItem(dropRow);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        if (MoveSubtree(dragRow_, dropRow)) {
            dragRow_ = -1;
            SelectRow(GetRowIndex(target));
        }
        QApplication::restoreOverrideCursor();
    }
    viewport()->update();
}

// --- drawing ------------------------------------------------------------------

void CXSuperGridCtrl::paintEvent(QPaintEvent* event)
{
    // The rows go first so that the half transparent drag image lies on top of them.
    QTreeView::paintEvent(event);
    if (dragging_ && !dragImage_.isNull()) {
        QPainter p(viewport());
        p.setOpacity(0.6);
        p.drawPixmap(dragPoint_, dragImage_);
    }
}

void CXSuperGridCtrl::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool selected = selectionModel() && selectionModel()->isRowSelected(index.row(), QModelIndex());
    painter->save();
    // Replaces the base class's row drawing entirely. The cast is needed because DrawItem may
    // store a new row image while it paints.
    const_cast<CXSuperGridCtrl*>(this)->DrawItem(*painter, index.row(), option.rect, selected);
    painter->restore();
    if (gridLines_) {
        painter->save();
        painter->setPen(palette().color(QPalette::Button).darker(110));
        const int bottom = option.rect.top() + option.rect.height() - 1;
        const int left = header()->sectionViewportPosition(header()->logicalIndex(0));
        painter->drawLine(left, bottom, left + header()->length() - 1, bottom);
        for (int pos = 0; pos < GetColumnCount(); ++pos) {
            const int n = header()->logicalIndex(pos);
            // The lines sit on the last pixel inside each column and row, so they take no extra
            // room and cells need not allow for them.
            const int x = header()->sectionViewportPosition(n) + header()->sectionSize(n) - 1;
            painter->drawLine(x, option.rect.top(), x, bottom);
        }
        painter->restore();
    }
}

void CXSuperGridCtrl::DrawItem(QPainter& painter, int row, const QRect& rowRect, bool selected)
{
    CTreeItem* node = GetTreeItem(row);
    // All positions below are derived from the image size, so without images nothing is drawn.
    if (!node || images_.empty())
        return;
    CItemInfo* info = node->GetItemInfo();
    const int w = imageWidth_;
    const int h = imageHeight_;
    const int k = node->GetIndent();
    treegrid::Rect b = RowBounds(row);
    // RowBounds supplies the horizontal extent, but the vertical one comes from the rectangle the
    // view asked to have painted.
    b.top = rowRect.top();
    b.bottom = rowRect.top() + rowRect.height();
    const treegrid::Rect r{rowRect.left(), b.top, std::max(rowRect.left() + rowRect.width(), b.right), b.bottom};
    const QPalette pal = palette();
    // The active colours are used even without the focus, so the selected row looks the same while
    // an editor has it.
    const QColor back = selected ? pal.color(QPalette::Active, QPalette::Highlight) : pal.color(QPalette::Base);
    const QColor text = selected ? pal.color(QPalette::Active, QPalette::HighlightedText) : pal.color(QPalette::Text);
    const int column0 = header()->logicalIndex(0);
    const int column0Width = header()->sectionSize(column0);
    const int column0Right = header()->sectionViewportPosition(column0) + column0Width;
    const int y = treegrid::ImageTop(r, h);

    const int icon = GetItemIcon(node);
    // Stored only when it differs, so repainting an unchanged row alters no row data.
    if (icon != -1 && icon != node->RowImage())
        SetRowImage(row, icon);
    const int image = node->RowImage();

    // While the icon fits, clip stays w, drawn is 0 and the full width is painted. Otherwise clip
    // is the overhang past the first column. With w 16 and the icon ending at 48, a column edge at
    // 40 gives clip 8 and 8 pixels drawn; an edge at 20 gives drawn -12, and icon and tree lines
    // are both left out.
    int clip = w;
    if (b.left + (k + 1) * w > column0Right - 2)
        clip = b.left + (k + 1) * w - column0Right;
    const int drawn = w - clip;
    if (drawn >= 0) {
        const int width = drawn == 0 ? w : std::min(drawn, w);
        if (image >= 0 && static_cast<std::size_t>(image) < images_.size()) {
            painter.save();
            if (dragging_ && dropRow_ == row)
                painter.setOpacity(0.75);
            painter.drawPixmap(QPoint(k * w + b.left, y), images_[static_cast<std::size_t>(image)], QRect(0, 0, width, h));
            painter.restore();
        }
        DrawTreeLines(painter, node, row, b);
    }

    const int checkWidth = checkBoxes_ ? w : 0;
    const treegrid::Rect label = LabelBounds(*node, b);
    // The layers build up in order: background across the whole row, then the row colour and the
    // focus colour on the label only. A later fill hides an earlier one, so a row colour shows
    // even in a selected row unless the label has the focus.
    treegrid::Rect fill{std::min(r.left + (k + 1) * w + 2 + checkWidth, column0Right), b.top, r.right, b.bottom};
    painter.fillRect(ToQRect(fill), back);
    fill.right = label.right;
    if (info->GetRowColour() != kNoColor)
        painter.fillRect(ToQRect(fill), ToQColor(info->GetRowColour()));
    if (selected && focusColumn_ == 0) {
        painter.fillRect(ToQRect(fill), ToQColor(GetFocusCellColour()));
        painter.setPen(QPen(text, 1, Qt::DotLine));
        painter.drawRect(ToQRect(fill).adjusted(0, 0, -1, -1));
    }
    // The box is drawn only if it fits wholly into the first column, since it is not cut like the
    // icon.
    if (checkBoxes_ && b.left + (k + 1) * w + w < column0Right) {
        painter.drawPixmap(QPoint(k * w + b.left + w, y), RowCheckImage(w, node->RowChecked()));
    }

    const QFontMetrics fm = painter.fontMetrics();
    auto measure = [&](const std::string& s) { return fm.horizontalAdvance(QString::fromStdString(s)); };
    bool shortened = false;
    const std::string first = FitLabel(info->GetText(), label, fm, shortened);
    painter.setPen(text);
    painter.drawText(ToQRect({label.left + 2, label.top, label.right - 2, label.bottom}),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::fromStdString(first));

    // An empty clip box means the painter has no clipping, in which case the visible area is the
    // limit.
    const QRect clipBox = painter.clipBoundingRect().isEmpty() ? viewport()->rect() : painter.clipBoundingRect().toRect();
    int left = label.right;
    for (int pos = 1; pos < GetColumnCount(); ++pos) {
        const int n = header()->logicalIndex(pos);
        const int width = header()->sectionSize(n);
        const treegrid::Rect column{left, b.top, left + width, b.bottom};
        // Advanced before the visibility test, so skipped columns still count towards the position
        // of the next one.
        left = column.right;
        if (column.right > clipBox.left() && column.left <= clipBox.right() && width > 0) {
            const COLORREF cellColour = info->GetCellColour(n - 1);
            if (cellColour != kNoColor)
                painter.fillRect(ToQRect(column), ToQColor(cellColour));
            int offset = 0;
            const int cellImage = info->GetCellImage(n - 1);
            if (cellImage != -1) {
                if (cellImage >= 0 && static_cast<std::size_t>(cellImage) < cellImages_.size())
                    painter.drawPixmap(QPoint(column.left, y), cellImages_[static_cast<std::size_t>(cellImage)], QRect(0, 0, w, h));
                // The text moves aside for any image number other than -1, including one beyond
                // the list, so cells with and without a loaded image line up.
                offset = w + 2;
            }
            // 6 pixels of air on each side of the text.
            const std::string cell = treegrid::FitTextToWidth(info->GetCellText(n - 1), width - offset, 12, measure, shortened);
            Qt::Alignment align = Qt::AlignLeft;
            // A shortened text is set to the left whatever the column's alignment, so that its
            // beginning stays readable.
            if (!shortened) {
                const Qt::Alignment format = GetColumnFormat(n);
                if (format & Qt::AlignRight)
                    align = Qt::AlignRight;
                else if (format & Qt::AlignHCenter)
                    align = Qt::AlignHCenter;
            }
            // The focus fill must come after the cell colour and before the text, or it would be
            // hidden or hide the text. The offset spares the image.
            if (selected && !dragging_)
                PaintFocusCell(painter, row, n, offset);
            painter.setPen(text);
            painter.drawText(ToQRect({column.left + offset + 6, b.top, column.right - 6, b.bottom}),
                             static_cast<int>(align | Qt::AlignVCenter | Qt::TextSingleLine), QString::fromStdString(cell));
        }
        if (selected)
            DrawComboButton(painter, node, row, n);
    }
}

// The area between the check box and the right edge of the first column. The left edge is capped,
// so a deep node in a narrow column gets width 0, not a negative one: with the label due at 48 and
// the column ending at 40, both edges are 40. Painting and ShortenedLabelAt share it and so agree
// on where the label is.
treegrid::Rect CXSuperGridCtrl::LabelBounds(const CTreeItem& node, const treegrid::Rect& b) const
{
    const int column0 = header()->logicalIndex(0);
    const int column0Right = header()->sectionViewportPosition(column0) + header()->sectionSize(column0);
    const int checkWidth = checkBoxes_ ? imageWidth_ : 0;
    return {std::min(b.left + (node.GetIndent() + 1) * imageWidth_ + checkWidth, column0Right), b.top, column0Right,
            b.bottom};
}

std::string CXSuperGridCtrl::FitLabel(const std::string& text, const treegrid::Rect& label, const QFontMetrics& fm,
                                      bool& shortened)
{
    // The text is drawn 2 pixels in from both edges: fit it to what is left,
    // so a shortened text keeps its dots in view.
    return treegrid::FitTextToWidth(
        text, label.Width(), 4, [&](const std::string& s) { return fm.horizontalAdvance(QString::fromStdString(s)); },
        shortened);
}

// Gives the full text if the label under the point is drawn shortened, otherwise an empty string.
// It repeats the fit made for painting, and place is written only when a text is returned.
QString CXSuperGridCtrl::ShortenedLabelAt(const QPoint& point, QRect* place) const
{
    const int row = SubItemHitTest(point).row;
    CTreeItem* node = row >= 0 ? const_cast<CXSuperGridCtrl*>(this)->GetTreeItem(row) : nullptr;
    if (!node || !node->GetItemInfo())
        return {};
    const treegrid::Rect label = LabelBounds(*node, RowBounds(row));
    if (!label.Contains(point.x(), point.y()))
        return {};
    bool shortened = false;
    const std::string& text = node->GetItemInfo()->GetText();
    FitLabel(text, label, viewport()->fontMetrics(), shortened);
    if (!shortened)
        return {};
    if (place)
        *place = ToQRect(label);
    return QString::fromStdString(text);
}

void CXSuperGridCtrl::PaintFocusCell(QPainter& painter, int row, int column, int offset)
{
    // The caller passes a logical column, while the focus is kept as a display position.
    if (ColumnToOrder(column) != focusColumn_)
        return;
    QRect r = CellRect(row, column);
    r.setLeft(r.left() + offset);
    painter.fillRect(r, ToQColor(GetFocusCellColour()));
    painter.setPen(QPen(palette().color(QPalette::HighlightedText), 1, Qt::DotLine));
    painter.drawRect(r.adjusted(0, 0, -1, -1));
}

void CXSuperGridCtrl::DrawComboButton(QPainter& painter, CTreeItem* node, int row, int column)
{
    CItemInfo::CONTROLTYPE kind;
    if (!node->GetItemInfo()->GetCellKind(column - 1, kind) || kind != CItemInfo::combobox)
        return;
    const QRect cell = CellRect(row, column);
    const int width = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // The button takes the right end of the cell and is as wide as a scroll bar in the current
    // style.
    const QRect button(cell.right() + 1 - width, cell.top(), width, cell.height());
    painter.fillRect(button, palette().color(QPalette::Button));
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(button.adjusted(0, 0, -1, -1));
    const int cx = button.center().x();
    const int cy = button.center().y();
    painter.setPen(palette().color(QPalette::ButtonText));
    // Three lines of 5, 3 and 1 pixels, each one lower than the last, form the downward arrow.
    for (int i = 0; i < 3; ++i)
        painter.drawLine(cx - 2 + i, cy - 1 + i, cx + 2 - i, cy - 1 + i);
}

void CXSuperGridCtrl::DrawTreeLines(QPainter& painter, CTreeItem* node, int row, const treegrid::Rect& b)
{
    const int w = imageWidth_;
    const int h = imageHeight_;
    const int column0 = header()->logicalIndex(0);
    // The right edge of the first column, handed on as the limit for the connecting lines.
    const int limit = header()->sectionViewportPosition(column0) + header()->sectionSize(column0);
    painter.setPen(QColor(192, 192, 192));
    for (const treegrid::Line& l : treegrid::TreeLines(*node, row, b, w, h, limit))
        LineTo(painter, l.x1, l.y1, l.x2, l.y2);
    if (!HasChildren(node))
        return;
    const treegrid::Rect box = treegrid::ExpandBox(b, node->GetIndent(), w, h);
    // Filled after the lines so that it covers them where they cross; the plus or minus sign then
    // goes on top.
    painter.fillRect(ToQRect(box), Qt::white);
    painter.setPen(QColor(198, 198, 198));
    painter.drawRect(ToQRect(box).adjusted(0, 0, -1, -1));
    painter.setPen(Qt::black);
    for (const treegrid::Line& l : treegrid::SignLines(b, node->GetIndent(), w, h, IsCollapsed(node)))
        LineTo(painter, l.x1, l.y1, l.x2, l.y2);
    // An open node gets a short line from the bottom of its icon down to the row below, one image
    // width right of the expand box's centre. In a row of 20 with images 16 high it covers the
    // last 2 pixels, from 18 to 20.
    if (!IsCollapsed(node)) {
        const int xc = treegrid::ExpandBoxCentreX(b, node->GetIndent(), w);
        painter.setPen(QColor(192, 192, 192));
        LineTo(painter, xc + w, b.top + h + (b.Height() - h) / 2, xc + w, b.bottom);
    }
}
