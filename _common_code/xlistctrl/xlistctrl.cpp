/*
 * Implements a report list on QTreeView that stores its rows itself and paints each cell as text,
 * image, check box, button, progress bar, value bar or drop-down choice. The item model only reads
 * rows_, so adding or removing rows must be bracketed by the model's begin and end calls. The
 * first cell of a row also carries row-wide state: enabled, merged and user data. A left press
 * first works the control in the cell and is then passed on for selection; it may open a
 * CXComboList, whose signals come back through short timers that store or restore the cell's text.
 * Screen, printed pages and spreadsheet export all draw on the same rows.
 */
#include "_common_code/xlistctrl/xlistctrl.h"

#include "_common_code/qel_picture_button/colorhelper.h"
#include "_common_code/xlistctrl/cminiexcel.h"
#include "_common_code/xlistctrl/headingtablemodel.h"
#include "_common_code/xlistctrl/spreadsheetlosses.h"
#include "_common_code/xlistctrl/xcombolist.h"
#include "_common_code/xlistctrl/xlistpainting.h"
#include "platform/atomic_file.h"
#include "platform/notifier.h"
#include "platform/number_text.h"

#include <QApplication>
#include <QCursor>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>
#include <filesystem>

// ---------------------------------------------------------------------------
// Model and delegate: the list keeps its rows itself; the model only tells
// the view how many rows and columns there are and what the texts are. The
// rows paint themselves (drawRow); the delegate only measures.

class XListItemModel : public HeadingTableModel {
public:
    explicit XListItemModel(CXListCtrl* list) : HeadingTableModel(list), list_(list) {}

    // The list is flat: a valid parent is itself a row and must report no children, or the tree
    // view would look for nested rows.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(list_->rows_.size());
    }
    // Only the check state and the display text are answered. Other roles get an empty variant, so
    // colours, fonts and alignment do not come from the model.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return {};
        if (role == Qt::CheckStateRole) {
            // Check-box cells tell their state to whoever reads the model
            // (accessibility, tests); the list paints them itself.
            switch (list_->GetCheckbox(index.row(), index.column())) {
            case 0: return Qt::Unchecked;
            case 1: return Qt::Checked;
            case 2: return Qt::PartiallyChecked;
            default: return {};
            }
        }
        if (role != Qt::DisplayRole)
            return {};
        return list_->GetItemText(index.row(), index.column());
    }

    // These open the model's protected notifications to the list, which owns the rows. rows_ must
    // change between a begin and its end, or the view and its selection work with wrong row
    // numbers. First and last are inclusive.
    void BeginInsertRows(int first) { beginInsertRows(QModelIndex(), first, first); }
    void EndInsertRows() { endInsertRows(); }
    void BeginRemoveRows(int first, int last) { beginRemoveRows(QModelIndex(), first, last); }
    void EndRemoveRows() { endRemoveRows(); }
    // Covers all columns of the row; the maximum keeps the last column from becoming -1 when there
    // are none.
    void RowChanged(int row) { emit dataChanged(index(row, 0), index(row, std::max(0, columnCount() - 1))); }
    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }

private:
    CXListCtrl* list_;
};

namespace {

using xlist::LineTo;
using xlist::ToQColor;

class XListDelegate : public QStyledItemDelegate {
public:
    explicit XListDelegate(CXListCtrl* list) : QStyledItemDelegate(list), list_(list) {}

    // Used when a column is fitted to its contents. A text of 60 pixels with spacing 6 and a first
    // image 16 wide asks for 82. The first image's width stands for all images.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QFontMetrics fm(option.font);
        int width = fm.horizontalAdvance(list_->GetItemText(index.row(), index.column()));
        if (const XListCtrlCell* cell = list_->GetCell(index.row(), index.column()))
            if (cell->image >= 0 && !list_->GetImageList().empty())
                width += list_->GetHeaderCtrl()->GetSpacing() + list_->GetImageList().front().width();
        return QSize(width, fm.height() + 4);
    }

private:
    CXListCtrl* list_;
};

COLORREF ToColorRef(const QColor& c)
{
    return MakeColorRef(c.red(), c.green(), c.blue());
}

xlist::Rect ToRect(const QRect& r)
{
    // The right and bottom edges of xlist::Rect lie just outside the area, while QRect::right() is
    // the last pixel inside. A QRect at 10,5 of size 20 by 8 becomes 10, 5, 30, 13.
    return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

QRect ToQRect(const xlist::Rect& r)
{
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// A 3-D edge of two pixels: raised (light top-left) or sunken (dark top-left).
void DrawEdge(QPainter& p, const xlist::Rect& r, bool sunken, const QPalette& pal)
{
    // An empty rectangle gets no edge, since the offsets below would draw outside it.
    if (r.Width() <= 0 || r.Height() <= 0)
        return;
    const QColor outerTl = sunken ? pal.color(QPalette::Dark) : pal.color(QPalette::Midlight);
    const QColor outerBr = sunken ? pal.color(QPalette::Light) : pal.color(QPalette::Shadow);
    const QColor innerTl = sunken ? pal.color(QPalette::Shadow) : pal.color(QPalette::Light);
    const QColor innerBr = sunken ? pal.color(QPalette::Midlight) : pal.color(QPalette::Dark);
    // The right and bottom lines come second and so own the top-right and bottom-left corners.
    auto frame = [&](const xlist::Rect& f, const QColor& tl, const QColor& br) {
        p.setPen(tl);
        LineTo(p, f.left, f.bottom - 1, f.left, f.top);
        LineTo(p, f.left, f.top, f.right, f.top);
        p.setPen(br);
        LineTo(p, f.right - 1, f.top, f.right - 1, f.bottom);
        LineTo(p, f.left, f.bottom - 1, f.right, f.bottom - 1);
    };
    frame(r, outerTl, outerBr);
    // The second frame lies one pixel further in, which makes the edge two pixels thick.
    frame({r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, innerTl, innerBr);
}

// Images of the header's column check box: none, unchecked, checked.
std::vector<QPixmap> HeaderCheckImages()
{
    // The index is the header's check state, one higher than that of a cell: unchecked is 1 here
    // and 0 in a cell, checked is 2 here and 1 there. Image 0 stays transparent.
    std::vector<QPixmap> images;
    for (int state = 0; state < 3; ++state) {
        QPixmap pm(13, 13);
        pm.fill(Qt::transparent);
        if (state > 0) {
            QPainter p(&pm);
            p.fillRect(0, 0, 13, 13, Qt::white);
            p.setPen(QColor(128, 128, 128));
            p.drawRect(0, 0, 12, 12);
            if (state == 2) {
                p.setPen(Qt::black);
                const auto marks = xlist::CheckMarkStrokes({-6, 2, 13, 12});
                for (const auto& m : marks)
                    LineTo(p, m.x1, m.y1, m.x2, m.y2);
            }
        }
        images.push_back(pm);
    }
    return images;
}

// Fills an out parameter that the caller asked for (not null).
template <typename T>
void PutIfAsked(T* out, const T& value)
{
    if (out)
        *out = value;
}

// Makes a nested call of UnpressComboButton return at once while another is at work. All list
// controls share this one flag.
bool g_unpressGuard = false;

}  // namespace

// ---------------------------------------------------------------------------

CXListCtrl::CXListCtrl(std::uint8_t charset, QWidget* parent) : QTreeView(parent), charset_(charset)
{
    // Header, model and delegate are children of the list and are deleted with it; setModel and
    // setItemDelegate would not take ownership.
    header_ = new CXHeaderCtrl(this);
    setHeader(header_);
    model_ = new XListItemModel(this);
    setModel(model_);
    setItemDelegate(new XListDelegate(this));
    // Decoration, expanding and indentation are switched off so that the tree view behaves as a
    // flat table and column 0 starts at the left edge of its section.
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setIndentation(0);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    header_->setStretchLastSection(false);
    header_->setSectionsClickable(true);
    header_->SetImageList(HeaderCheckImages());
    if (charset_ == 128) {
        QFont f = font();
        f.setPixelSize(15);
        f.setWeight(QFont::Normal);
        setFont(f);
    }
    // Must run before rows are inserted, because NewCell copies these colours into the cells.
    ReadSystemColors();
    // The list updates its check boxes first, so a receiver of columnClicked already sees the new
    // states.
    connect(header_, &QHeaderView::sectionClicked, this, [this](int column) {
        OnColumnClick(column);
        emit columnClicked(column);
    });
    // timer1_ repeats while a drop button is pressed or a popup is open. The other three fire once
    // after 50 ms: timer2_ closes the popup after a cancel, timer3_ takes over the choice, timer4_
    // shows the entry reached by key. The delay lets the popup finish handling its own event
    // first.
    timer1_.setInterval(100);
    for (QTimer* t : {&timer2_, &timer3_, &timer4_}) {
        t->setInterval(50);
        t->setSingleShot(true);
    }
    connect(&timer1_, &QTimer::timeout, this, &CXListCtrl::OnTimer1);
    connect(&timer2_, &QTimer::timeout, this, &CXListCtrl::OnTimer2);
    connect(&timer3_, &QTimer::timeout, this, &CXListCtrl::OnTimer3);
    connect(&timer4_, &QTimer::timeout, this, &CXListCtrl::OnTimer4);
}

CXListCtrl::~CXListCtrl()
{
    // The popup is a child of the list and would otherwise be deleted only by the base class,
    // after the members its signals work on are gone. Deleting null does nothing.
    delete comboList_.data();
}

int CXListCtrl::OnCreate()
{
    return 0;
}

// Cells keep the colours they were given at insertion; what is read here serves new rows and the
// parts drawn from colors_, such as selection, outlines and grey text.
void CXListCtrl::ReadSystemColors()
{
    const QPalette pal = palette();
    colors_.shadow = pal.color(QPalette::Dark);
    colors_.face = pal.color(QPalette::Button);
    colors_.outline = pal.color(QPalette::Dark);
    colors_.grayText = pal.color(QPalette::Disabled, QPalette::WindowText);
    colors_.highlight = pal.color(QPalette::Active, QPalette::Highlight);
    colors_.highlightText = pal.color(QPalette::Active, QPalette::HighlightedText);
    colors_.window = pal.color(QPalette::Base);
    colors_.windowText = pal.color(QPalette::Text);
}

void CXListCtrl::changeEvent(QEvent* event)
{
    QTreeView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        ReadSystemColors();
}

void CXListCtrl::updateGeometries()
{
    // Widening the header makes it ask for the geometries again.
    if (layingOutHeader_)
        return;
    layingOutHeader_ = true;
    QTreeView::updateGeometries();
    // The base class has just placed the header, so widening it by 2 pixels has to come
    // afterwards, or it would be overwritten.
    if (header_ && header_->GetStaticBorder() && !header_->isHidden())
        header_->setGeometry(header_->geometry().adjusted(0, 0, 2 * CXHeaderCtrl::kBorderWidth, 0));
    layingOutHeader_ = false;
}

// --- columns and styles -----------------------------------------------------

int CXListCtrl::InsertColumn(int column, const QString& heading, Qt::Alignment format, int width)
{
    const int count = GetColumns();
    if (column < 0)
        return -1;
    // A position past the end appends: with 3 columns, 10 becomes 3. The return value is the
    // position really used.
    column = std::min(column, count);
    // A row may hold fewer texts than there are columns, so the insert position is limited to the
    // length of its own list.
    for (Row& row : rows_)
        row.texts.insert(row.texts.begin() + std::min<std::size_t>(static_cast<std::size_t>(column), row.texts.size()), QString());
    // Only the horizontal part is kept; drawing adds the vertical centring itself.
    formats_.insert(formats_.begin() + column, format & Qt::AlignHorizontal_Mask);
    header_->ColumnInserted(column);
    model_->InsertHeading(column, heading);
    // The section exists only once the model has its heading, so the width is set last.
    header_->resizeSection(column, width);
    return column;
}

bool CXListCtrl::DeleteColumn(int column)
{
    if (column < 0 || column >= GetColumns())
        return false;
    // Rows whose texts end before this column have nothing to remove.
    for (Row& row : rows_)
        if (static_cast<std::size_t>(column) < row.texts.size())
            row.texts.erase(row.texts.begin() + column);
    formats_.erase(formats_.begin() + column);
    header_->ColumnRemoved(column);
    model_->RemoveHeading(column);
    return true;
}

int CXListCtrl::GetColumns() const
{
    return model_->columnCount();
}

void CXListCtrl::SetColumnWidth(int column, int width)
{
    if (column >= 0 && column < GetColumns())
        header_->resizeSection(column, width);
}

int CXListCtrl::GetColumnWidth(int column) const
{
    return column >= 0 && column < GetColumns() ? header_->sectionSize(column) : 0;
}

// A column without a stored format is left-aligned.
Qt::Alignment CXListCtrl::GetColumnFormat(int column) const
{
    return column >= 0 && static_cast<std::size_t>(column) < formats_.size()
               ? formats_[static_cast<std::size_t>(column)]
               : Qt::AlignLeft;
}

void CXListCtrl::SetFullRowSelect(bool on)
{
    fullRowSelect_ = on;
    viewport()->update();
}

void CXListCtrl::SetSingleSelection(bool on)
{
    setSelectionMode(on ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
}

void CXListCtrl::SetImageList(const std::vector<QPixmap>& images)
{
    images_ = images;
    viewport()->update();
}

void CXListCtrl::SetHeaderImageList(const std::vector<QPixmap>& images)
{
    header_->SetImageList(images);
}

// --- rows -------------------------------------------------------------------

CXListCtrl::Row* CXListCtrl::RowAt(int row)
{
    // Out-of-range rows give null, which callers use as their range check. The pointer is good
    // only until rows are inserted or removed.
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size())
        return nullptr;
    return &rows_[static_cast<std::size_t>(row)];
}

const CXListCtrl::Row* CXListCtrl::RowAt(int row) const
{
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size())
        return nullptr;
    return &rows_[static_cast<std::size_t>(row)];
}

XListCtrlCell* CXListCtrl::CellAt(int row, int column)
{
    // Shares the checks of the const version. Casting the const away is allowed, because this
    // overload is called on a list that is not const.
    return const_cast<XListCtrlCell*>(static_cast<const CXListCtrl*>(this)->CellAt(row, column));
}

const XListCtrlCell* CXListCtrl::CellAt(int row, int column) const
{
    // The common gate to the cells: null means that the row or column does not exist or that the
    // row has no record for the column. A caller must not keep the pointer across a signal, whose
    // receiver may change the rows.
    const Row* r = RowAt(row);
    if (!r || column < 0 || column >= GetColumns())
        return nullptr;
    if (r->cells.empty()) {
        pelmora::Trace(pelmora::FormatC("   ERROR  no pXLCD for %d\n", row));
        return nullptr;
    }
    if (static_cast<std::size_t>(column) >= r->cells.size())
        return nullptr;
    return &r->cells[static_cast<std::size_t>(column)];
}

const XListCtrlCell* CXListCtrl::GetCell(int row, int column) const
{
    return CellAt(row, column);
}

XListCtrlCell CXListCtrl::NewCell() const
{
    // Colours are copied from the palette values read last; the remaining fields keep the defaults
    // of the cell structure.
    XListCtrlCell cell;
    cell.textColor = ToColorRef(colors_.windowText);
    cell.backColor = ToColorRef(colors_.window);
    cell.checkedTextColor = ToColorRef(colors_.windowText);
    cell.checkedBackColor = ToColorRef(colors_.window);
    cell.progressColor = ToColorRef(colors_.highlight);
    return cell;
}

// The four insert functions end here. Text, colours, merged flag and image go to the first cell,
// and the other cells start with defaults. Returns the row really used, or -1.
int CXListCtrl::InsertRow(int row, const QString& text, COLORREF textColor, COLORREF backColor,
                          bool merged, int image)
{
    const int columns = GetColumns();
    // A row needs at least one cell: its first cell carries the row's state.
    if (row < 0 || columns == 0)
        return -1;
    // A row past the end appends: with 10 rows, 99 becomes 10.
    row = std::min(row, GetItemCount());
    Row r;
    r.texts.assign(static_cast<std::size_t>(columns), QString());
    r.texts[0] = text;
    r.cells.assign(static_cast<std::size_t>(columns), NewCell());
    r.cells[0].textColor = textColor;
    r.cells[0].backColor = backColor;
    r.cells[0].mergedRow = merged;
    r.cells[0].image = image;
    // The model announces the row before rows_ grows, and rowCount() must give the new number by
    // the time the insertion ends.
    model_->BeginInsertRows(row);
    rows_.insert(rows_.begin() + row, std::move(r));
    model_->EndInsertRows();
    // The view can span only a row it already knows, so this follows the end of the insertion.
    if (merged)
        setFirstColumnSpanned(row, QModelIndex(), true);
    return row;
}

int CXListCtrl::InsertItem(int row, const QString& text)
{
    return InsertRow(row, text, ToColorRef(colors_.windowText), ToColorRef(colors_.window), false, -1);
}

int CXListCtrl::InsertItemWithColors(int row, const QString& text, COLORREF textColor, COLORREF backColor)
{
    return InsertRow(row, text, textColor, backColor, false, -1);
}

int CXListCtrl::InsertItemEx(int row, const QString& text, COLORREF textColor, COLORREF backColor, bool merged)
{
    return InsertRow(row, text, textColor, backColor, merged, -1);
}

int CXListCtrl::InsertItemFromRecord(const XListItemRecord& record)
{
    // A record without text gives an empty one. The record's column is not used here, since text
    // and image of a new row belong to its first cell.
    return InsertRow(record.row, record.text.value_or(QString()), ToColorRef(colors_.windowText),
                     ToColorRef(colors_.window), false, record.image);
}

bool CXListCtrl::DeleteItem(int row)
{
    if (!RowAt(row))
        return false;
    // Without this the popup's choice would be written into the row that moves up into this place.
    if (comboList_ && comboItem_ == row)
        CloseComboList();
    model_->BeginRemoveRows(row, row);
    rows_.erase(rows_.begin() + row);
    model_->EndRemoveRows();
    return true;
}

void CXListCtrl::DeleteAllItems()
{
    // The popup and the pressed button refer to a cell by row number, so both are dropped before
    // the rows go.
    if (comboList_)
        CloseComboList();
    comboButtonPressed_ = false;
    model_->BeginReset();
    rows_.clear();
    model_->EndReset();
}

int CXListCtrl::GetItemCount() const
{
    return static_cast<int>(rows_.size());
}

bool CXListCtrl::SwapRows(int a, int b)
{
    if (!RowAt(a) || !RowAt(b))
        return false;
    if (a == b)
        return true;
    // An open drop-down list belongs to the cell it was opened on.
    if (comboList_ && (comboItem_ == a || comboItem_ == b))
        CloseComboList();
    // The whole rows change places, texts and cells together. This comes before the selection is
    // corrected, so that receivers of selection signals already find the new order.
    std::swap(rows_[static_cast<std::size_t>(a)], rows_[static_cast<std::size_t>(b)]);
    // The view's selection is tied to row numbers, not to contents, so it has to be moved by hand.
    // If only a was selected, afterwards only b is; if both or neither were, nothing needs to
    // change.
    QItemSelectionModel* selection = selectionModel();
    const bool selectedA = selection->isRowSelected(a, QModelIndex());
    const bool selectedB = selection->isRowSelected(b, QModelIndex());
    if (selectedA != selectedB) {
        const auto flags = [](bool on) {
            return (on ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) | QItemSelectionModel::Rows;
        };
        selection->select(model_->index(a, 0), flags(selectedB));
        selection->select(model_->index(b, 0), flags(selectedA));
    }
    // The current row follows its contents too. NoUpdate moves the focus without touching the
    // selection set above.
    const QModelIndex current = selection->currentIndex();
    if (current.isValid() && (current.row() == a || current.row() == b))
        selection->setCurrentIndex(model_->index(current.row() == a ? b : a, current.column()),
                                   QItemSelectionModel::NoUpdate);
    model_->RowChanged(a);
    model_->RowChanged(b);
    return true;
}

std::uint32_t CXListCtrl::GetItemData(int row) const
{
    // A row's user value is kept in its first cell; a row that does not exist gives 0, the same as
    // a stored 0.
    return CellMember(row, 0, &XListCtrlCell::userData, 0);
}

bool CXListCtrl::SetItemData(int row, std::uint32_t value)
{
    XListCtrlCell* cell = CellAt(row, 0);
    if (!cell)
        return false;
    cell->userData = value;
    return true;
}

bool CXListCtrl::SetEnabled(int row, bool enabled)
{
    XListCtrlCell* cell = CellAt(row, 0);
    if (!cell)
        return false;
    cell->rowEnabled = enabled;
    QRect r = visualRect(model_->index(row, 0));
    // Being disabled greys the text in every cell, so the full width is repainted and not only
    // column 0.
    viewport()->update(QRect(0, r.top(), viewport()->width(), r.height()));
    return true;
}

bool CXListCtrl::GetEnabled(int row) const
{
    return CellMember(row, 0, &XListCtrlCell::rowEnabled, false);
}

bool CXListCtrl::SetCurSel(int row)
{
    if (!RowAt(row))
        return false;
    const QModelIndex index = model_->index(row, 0);
    // The flags hold no Clear, so rows that are already selected stay selected.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    return true;
}

int CXListCtrl::GetCurSel() const
{
    // The selection lists its rows in no promised order, so the lowest number is searched for:
    // rows 7, 2 and 5 give 2. With nothing selected the answer is -1.
    int first = -1;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        if (first == -1 || index.row() < first)
            first = index.row();
    return first;
}

bool CXListCtrl::GetSubItemRect(int row, int column, QRect& rect) const
{
    if (!RowAt(row) || column < 0 || column >= GetColumns())
        return false;
    // The horizontal part comes from the header and the vertical part from the view, both in
    // viewport coordinates, so a scrolled-out cell can lie at negative positions. rect is left
    // untouched when the function fails.
    rect = QRect(header_->sectionViewportPosition(column), visualRect(model_->index(row, 0)).top(),
                 header_->sectionSize(column), visualRect(model_->index(row, 0)).height());
    if (column == 0 && GetColumns() >= 2) {
        const int right = header_->sectionViewportPosition(1);
        rect.setWidth(right - rect.left());
    }
    return true;
}

void CXListCtrl::UpdateSubItem(int row, int column)
{
    QRect r;
    if (!GetSubItemRect(row, column, r))
        return;
    // The first cell of a merged row paints across all columns, so repainting one column would
    // leave the rest of its text stale.
    if (const XListCtrlCell* first = CellAt(row, 0); first && first->mergedRow)
        r = QRect(0, r.top(), viewport()->width(), r.height());
    viewport()->update(r);
}

void CXListCtrl::AutoSizeColumn(int column)
{
    if (column < 0 || column >= GetColumns())
        return;
    resizeColumnToContents(column);
    // The delegate measures the bare text, so a tenth is added to leave room for the margins: 80
    // becomes 88.
    const float width = static_cast<float>(header_->sectionSize(column)) * 1.1f;
    header_->resizeSection(column, static_cast<int>(width));
}

void CXListCtrl::SetHeaderVerticalLabels(bool vertical)
{
    header_->SetVerticalLabels(vertical);
}

// --- cell attributes --------------------------------------------------------

QString CXListCtrl::GetItemText(int row, int column) const
{
    const Row* r = RowAt(row);
    // A missing row, a bad column and a short text list all give an empty string, which callers
    // cannot tell from an empty cell.
    if (!r || column < 0 || static_cast<std::size_t>(column) >= r->texts.size())
        return QString();
    return r->texts[static_cast<std::size_t>(column)];
}

bool CXListCtrl::SetCellText(int row, int column, const QString& text)
{
    Row* r = RowAt(row);
    if (!r || column < 0 || column >= GetColumns())
        return false;
    // Fills the row up to the current column count first, so that the assignment below stays in
    // range.
    if (r->texts.size() < static_cast<std::size_t>(GetColumns()))
        r->texts.resize(static_cast<std::size_t>(GetColumns()));
    r->texts[static_cast<std::size_t>(column)] = text;
    UpdateSubItem(row, column);
    return true;
}

bool CXListCtrl::SetItemText(int row, int column, const QString& text, COLORREF textColor,
                             COLORREF backColor, COLORREF checkedTextColor, COLORREF checkedBackColor)
{
    // Checked before anything is written: SetCellText would accept a row that has no record for
    // this column, and the text would change while the colours could not.
    if (!CellAt(row, column))
        return false;
    SetCellText(row, column, text);
    return SetItemText(row, column, std::nullopt, textColor, backColor, checkedTextColor, checkedBackColor);
}

bool CXListCtrl::SetItemText(int row, int column, std::nullopt_t, COLORREF textColor, COLORREF backColor,
                             COLORREF checkedTextColor, COLORREF checkedBackColor)
{
    return ChangeCell(row, column, [&](XListCtrlCell& cell) {
        // kNoColor selects the window colours. The checked pair falls back to the normal pair just
        // set, so the order matters: red text without a checked text colour is red when checked
        // too.
        cell.textColor = textColor == kNoColor ? ToColorRef(colors_.windowText) : textColor;
        cell.backColor = backColor == kNoColor ? ToColorRef(colors_.window) : backColor;
        cell.checkedTextColor = checkedTextColor == kNoColor ? cell.textColor : checkedTextColor;
        cell.checkedBackColor = checkedBackColor == kNoColor ? cell.backColor : checkedBackColor;
    });
}

bool CXListCtrl::SetItem(const XListItemRecord& record)
{
    return ChangeCell(record.row, record.column, [&](XListCtrlCell& cell) {
        // A record without text leaves the cell's text alone, but its image number is taken over
        // in each case.
        if (record.text)
            SetCellText(record.row, record.column, *record.text);
        cell.image = record.image;
    });
}

bool CXListCtrl::SetItemImage(int row, int column, int image)
{
    return ChangeCell(row, column, [&](XListCtrlCell& cell) { cell.image = image; });
}

bool CXListCtrl::SetBold(int row, int column, bool bold)
{
    return ChangeCell(row, column, [&](XListCtrlCell& cell) { cell.bold = bold; });
}

bool CXListCtrl::GetBold(int row, int column) const
{
    return CellMember(row, column, &XListCtrlCell::bold, false);
}

bool CXListCtrl::SetCellBorder(int row, int column, bool border)
{
    return ChangeCell(row, column, [&](XListCtrlCell& cell) { cell.border = border; });
}

bool CXListCtrl::GetCellBorder(int row, int column) const
{
    return CellMember(row, column, &XListCtrlCell::border, false);
}

COLORREF CXListCtrl::GetItemTextColor(int row, int column) const
{
    return CellMember(row, column, &XListCtrlCell::textColor, 0);
}

COLORREF CXListCtrl::GetItemBkColor(int row, int column) const
{
    return CellMember(row, column, &XListCtrlCell::backColor, 0);
}

COLORREF CXListCtrl::GetProgressColor(int row, int column) const
{
    return CellMember(row, column, &XListCtrlCell::progressColor, 0);
}

// --- check boxes, buttons, bars ---------------------------------------------

bool CXListCtrl::SetCheckbox(int row, int column, int state, bool asButton, bool clickable)
{
    const bool changed = ChangeCell(row, column, [&](XListCtrlCell& cell) {
        cell.checkState = state;
        cell.checkAsButton = asButton;
        cell.checkClickable = clickable;
    });
    // The header's box depends on all cells of the column, so it is worked out after this cell has
    // its new state.
    if (changed)
        UpdateHeaderCheckbox(column);
    return changed;
}

int CXListCtrl::GetCheckbox(int row, int column) const
{
    // -1 means that the cell has no check box; 0 is unchecked, 1 checked and 2 partially checked.
    return CellMember(row, column, &XListCtrlCell::checkState, -1);
}

int CXListCtrl::GetHeaderCheckedState(int column) const
{
    if (column < 0 || column >= GetColumns())
        return -1;
    // The header's check state is simply its image number: 0 no box, 1 unchecked, 2 checked.
    return header_->GetItemImage(column);
}

bool CXListCtrl::SetHeaderCheckedState(int column, int state)
{
    if (column < 0 || column >= GetColumns())
        return false;
    return header_->SetItemImage(column, state);
}

int CXListCtrl::CountCheckedItems(int column) const
{
    if (column < 0 || column >= GetColumns())
        return 0;
    int count = 0;
    // Only state 1 counts. A partially checked cell does not, so it keeps the header from showing
    // "all checked".
    for (int row = 0; row < GetItemCount(); ++row)
        if (const XListCtrlCell* cell = CellAt(row, column); cell && cell->checkState == 1)
            ++count;
    return count;
}

void CXListCtrl::UpdateHeaderCheckbox(int column)
{
    const int state = GetHeaderCheckedState(column);
    // A column whose header has no box, or does not exist, never gets one from here.
    if (state <= 0)
        return;
    // With 3 rows, 3 checked cells give 2 and 2 checked cells give 1. A cell without a check box
    // also counts as not checked, since the comparison is with all rows.
    SetHeaderCheckedState(column, CountCheckedItems(column) == GetItemCount() ? 2 : 1);
}

bool CXListCtrl::SetButton(int row, int column, bool button, int up)
{
    return ChangeCell(row, column, [&](XListCtrlCell& cell) {
        cell.button = button;
        // 0 draws the button pressed, any other value draws it raised.
        cell.buttonUp = up;
    });
}

bool CXListCtrl::GetButton(int row, int column) const
{
    return CellMember(row, column, &XListCtrlCell::button, false);
}

int CXListCtrl::GetButtonState(int row, int column) const
{
    return CellMember(row, column, &XListCtrlCell::buttonUp, 0);
}

bool CXListCtrl::SetProgress(int row, int column, bool showText, const QString& format,
                             COLORREF barColor, COLORREF backColor, COLORREF textColor)
{
    return ChangeCell(row, column, [&](XListCtrlCell& cell) {
        // The bar starts at 0 percent and takes over the cell's own text and background colours.
        // DeleteProgress resets only the flag and the percentage, so these colours remain
        // afterwards.
        cell.progress = true;
        cell.progressPercent = 0;
        cell.progressShowText = showText;
        cell.progressFormat = format;
        cell.progressColor = barColor == kNoColor ? MakeColorRef(255, 255, 150) : barColor;
        cell.backColor = backColor == kNoColor ? MakeColorRef(224, 224, 224) : backColor;
        cell.textColor = textColor == kNoColor ? MakeColorRef(0, 0, 0) : textColor;
    });
}

void CXListCtrl::UpdateProgress(int row, int column, int percent)
{
    // The percentage is stored even if the cell shows no bar; it becomes visible only when the
    // progress flag is set.
    ChangeCell(row, column, [&](XListCtrlCell& cell) { cell.progressPercent = percent; });
}

void CXListCtrl::DeleteProgress(int row, int column)
{
    ChangeCell(row, column, [](XListCtrlCell& cell) {
        cell.progress = false;
        cell.progressPercent = 0;
    });
}

bool CXListCtrl::GetProgress(int row, int column, bool* showText, QString* format, COLORREF* textColor,
                             COLORREF* backColor, int* percent) const
{
    const XListCtrlCell* cell = CellAt(row, column);
    if (!cell)
        return false;
    // Each pointer may be null if the caller does not need that value. The values are filled in
    // even when the cell has no progress bar; the result tells whether it has one.
    PutIfAsked(showText, cell->progressShowText);
    PutIfAsked(format, cell->progressFormat);
    PutIfAsked(textColor, cell->textColor);
    PutIfAsked(backColor, cell->backColor);
    PutIfAsked(percent, cell->progressPercent);
    return cell->progress;
}

bool CXListCtrl::SetValueBar(int row, int column, float minimum, float maximum, bool showText,
                             const QString& format, COLORREF positiveColor, COLORREF negativeColor,
                             COLORREF backColor, COLORREF textColor)
{
    return ChangeCell(row, column, [&](XListCtrlCell& cell) {
        cell.valueBar = true;
        cell.value = 0.0f;
        cell.valueMin = minimum;
        cell.valueMax = maximum;
        cell.valueShowText = showText;
        cell.valueFormat = format;
        // No separate fields exist for the bar colours: the text colour serves for values from 0
        // up and the checked text colour for negative ones. The drawing code reads them the same
        // way.
        cell.textColor = positiveColor == kNoColor ? ToColorRef(colors_.highlight) : positiveColor;
        cell.checkedTextColor = negativeColor == kNoColor ? ToColorRef(colors_.highlight) : negativeColor;
        cell.backColor = backColor == kNoColor ? MakeColorRef(224, 224, 224) : backColor;
        // Stored as given, even kNoColor, because the fallback depends on the target: the window's
        // text colour on screen, black on paper.
        cell.barTextColor = textColor;
    });
}

void CXListCtrl::UpdateValueBar(int row, int column, float value)
{
    ChangeCell(row, column, [&](XListCtrlCell& cell) { cell.value = value; });
}

void CXListCtrl::DeleteValueBar(int row, int column)
{
    ChangeCell(row, column, [](XListCtrlCell& cell) {
        cell.valueBar = false;
        cell.value = 0.0f;
        // Puts the range back to -1 to 1, so a later bar does not start with the old limits.
        cell.valueMin = -1.0f;
        cell.valueMax = 1.0f;
    });
}

bool CXListCtrl::GetValueBar(int row, int column, float* minimum, float* maximum, bool* showText,
                             QString* format, COLORREF* positiveColor, COLORREF* negativeColor,
                             COLORREF* backColor, float* value) const
{
    const XListCtrlCell* cell = CellAt(row, column);
    if (!cell)
        return false;
    PutIfAsked(minimum, cell->valueMin);
    PutIfAsked(maximum, cell->valueMax);
    PutIfAsked(showText, cell->valueShowText);
    PutIfAsked(format, cell->valueFormat);
    // These two come from the text and checked text colours, where SetValueBar stored them.
    PutIfAsked(positiveColor, cell->textColor);
    PutIfAsked(negativeColor, cell->checkedTextColor);
    PutIfAsked(backColor, cell->backColor);
    PutIfAsked(value, cell->value);
    return cell->valueBar;
}

// --- combo cells and tooltips -----------------------------------------------

bool CXListCtrl::SetComboBox(int row, int column, bool enable, const QStringList* items, int listRows,
                             int initialIndex)
{
    XListCtrlCell* cell = CellAt(row, column);
    // Without a list nothing happens, not even when enable is false.
    if (!cell || !items)
        return false;
    cell->combo = enable;
    if (enable) {
        // Only the pointer is kept, so the caller's list must live as long as the cell uses it.
        // Changes to that list show up the next time the popup opens.
        cell->comboItems = items;
        // At least one row, because this number is multiplied into the popup's height.
        cell->comboListRows = std::max(1, listRows);
        cell->comboInitialIndex = initialIndex;
        // An initial index outside the list falls back to the first entry: with 3 entries, 5
        // becomes 0. An empty list leaves the cell empty.
        const int index = initialIndex >= 0 && initialIndex < items->size() ? initialIndex : 0;
        SetCellText(row, column, items->isEmpty() ? QString() : items->at(index));
    }
    UpdateSubItem(row, column);
    return true;
}

QString CXListCtrl::GetComboText(int row, int column) const
{
    if (!CellAt(row, column))
        return QString();
    return GetItemText(row, column);
}

bool CXListCtrl::SetItemToolTipText(int row, int column, const QString& text)
{
    XListCtrlCell* cell = CellAt(row, column);
    if (!cell)
        return false;
    cell->toolTip = text;
    return true;
}

QString CXListCtrl::GetItemToolTipText(int row, int column) const
{
    return CellMember(row, column, &XListCtrlCell::toolTip, QString());
}

void CXListCtrl::DeleteAllToolTips()
{
    for (Row& row : rows_)
        for (XListCtrlCell& cell : row.cells)
            cell.toolTip.clear();
}

int CXListCtrl::HitTestRow(const QPoint& point) const
{
    const QModelIndex index = indexAt(point);
    return index.isValid() ? index.row() : -1;
}

int CXListCtrl::HitTestColumn(int row, const QPoint& point) const
{
    // Compares the point with each cell's rectangle, so moved or scrolled columns need no special
    // case. The space to the right of the last column gives -1.
    for (int column = 0; column < GetColumns(); ++column) {
        QRect r;
        if (GetSubItemRect(row, column, r) && r.contains(point))
            return column;
    }
    return -1;
}

int CXListCtrl::OnToolHitTest(const QPoint& point) const
{
    const int row = HitTestRow(point);
    const int column = row >= 0 ? HitTestColumn(row, point) : -1;
    pelmora::Trace(pelmora::FormatC("in CToolTipListCtrl::OnToolHitTest: %d,%d\n", row, column));
    if (row < 0 || column < 0)
        return -1;
    // Packs the cell into one number: row 3, column 4 gives 3005. The added 1 keeps the first cell
    // from being 0, and the numbers stay distinct for up to 1000 columns.
    return row * 1000 + column + 1;
}

QString CXListCtrl::OnNeedToolTipText(const QPoint& point) const
{
    const int row = HitTestRow(point);
    const int column = row >= 0 ? HitTestColumn(row, point) : -1;
    // With row or column -1 this gives null, so a point outside the cells needs no test of its
    // own.
    const XListCtrlCell* cell = CellAt(row, column);
    if (!cell || cell->toolTip.isEmpty())
        return QString();
    // The tooltip buffer holds 79 characters and its terminator.
    return cell->toolTip.left(79);
}

bool CXListCtrl::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = OnNeedToolTipText(help->pos());
        // Hides a tip that may still stand from the cell the mouse was over before.
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            const int row = HitTestRow(help->pos());
            QRect cellRect;
            GetSubItemRect(row, HitTestColumn(row, help->pos()), cellRect);
            // Passing the cell's rectangle lets Qt take the tip away as soon as the mouse leaves
            // that cell.
            QToolTip::showText(help->globalPos(), text, viewport(), cellRect);
        }
        return true;
    }
    return QTreeView::viewportEvent(event);
}

// --- mouse ------------------------------------------------------------------

void CXListCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        // Only the left button works the cell controls; the other buttons get the tree view's
        // normal handling.
        QTreeView::mousePressEvent(event);
        return;
    }
    OnLButtonDown(event);
}

// The cell's own control reacts first and the press then goes on to the tree view for selection.
// pressPassedOn_ records whether it got that far, since the release emits clickSelected only then.
// An empty list, a disabled row or a cell that vanished during a signal ends the press early.
void CXListCtrl::OnLButtonDown(QMouseEvent* event)
{
    pressPassedOn_ = false;
    if (rows_.empty())
        return;
    const QPoint p = event->position().toPoint();
    const int row = HitTestRow(p);
    lastItem_ = row;
    auto passOn = [&] {
        pressPassedOn_ = true;
        QTreeView::mousePressEvent(event);
    };
    // A press below the rows cancels an open popup, which restores the cell's old text, and still
    // reaches the tree view.
    if (row < 0) {
        if (comboList_)
            OnComboEscape();
        passOn();
        return;
    }
    const XListCtrlCell* first = CellAt(row, 0);
    // A disabled row swallows the press: no signal, no selection, and an open popup is left as it
    // is.
    if (!first || !first->rowEnabled)
        return;
    const int column = HitTestColumn(row, p);
    lastSubItem_ = column;
    if (column < 0) {
        if (comboList_)
            OnComboEscape();
        passOn();
        return;
    }
    emit btnLButtonDown(row, column);
    // The receiver may have changed the list.
    XListCtrlCell* cell = CellAt(row, column);
    if (!cell)
        return;
    // A click switches between 0 and 1. State 2 stays as it is, yet checkboxClicked is sent, so
    // the receiver can decide what follows.
    if (cell->checkState >= 0 && cell->checkClickable) {
        if (cell->checkState == 0)
            cell->checkState = 1;
        else if (cell->checkState == 1)
            cell->checkState = 0;
        UpdateSubItem(row, column);
        emit checkboxClicked(row, column);
        // Comes after the signal, so that check states changed by the receiver are counted in.
        UpdateHeaderCheckbox(column);
    } else if (cell->button) {
        QRect r;
        GetSubItemRect(row, column, r);
        // repaint() draws at once. With update() both states would be merged into one later paint
        // and the button would never look pressed.
        cell->buttonUp = 0;
        viewport()->repaint(r);
        // The cell is looked up again, because painting ran in between and the earlier pointer may
        // no longer hold.
        if ((cell = CellAt(row, column)) != nullptr) {
            cell->buttonUp = 1;
            viewport()->repaint(r);
        }
        // A button cell reports twice for one press: before it is drawn pressed and after it is up
        // again.
        emit btnLButtonDown(row, column);
    } else if (cell->combo) {
        // Closed without a cancel, so the earlier cell keeps the text it shows now.
        if (comboList_)
            CloseComboList();
        QRect r;
        GetSubItemRect(row, column, r);
        const xlist::Rect cellRect = ToRect(r);
        // Only the drop button opens the list; a press elsewhere in a combo cell merely selects
        // the row.
        if (xlist::ComboHitRect(cellRect).Contains(p.x(), p.y())) {
            cell->comboPressed = true;
            comboButtonPressed_ = true;
            comboItem_ = row;
            comboSubItem_ = column;
            // The same shift is used in OpenComboList and DrawComboBox; if they differed, the
            // button would react beside the place where it is drawn. A cell from 100,20 to 200,40
            // becomes 101,20 to 198,41.
            const xlist::Rect adjusted{cellRect.left + 1, cellRect.top, cellRect.right - 2, cellRect.bottom + 1};
            comboButtonRect_ = ToQRect(xlist::ComboButtonRect(adjusted));
            UpdateSubItem(row, column);
            // From here on the timer watches whether the mouse leaves the button.
            timer1_.start();
        }
    } else if (comboList_) {
        OnComboEscape();
    }
    // A signal receiver may have deleted the row; then the tree view must not handle a press on
    // it.
    if (!RowAt(row))
        return;
    // Selects the row. This has to come before the popup is opened, since the condition below asks
    // for a selected row.
    passOn();
    // A pressed drop button of the now selected row opens its drop-down.
    if (comboButtonPressed_ && !comboList_ && comboItem_ == row && comboSubItem_ == column &&
        selectionModel()->isRowSelected(row, QModelIndex()))
        OpenComboList(row, column);
}

void CXListCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (rows_.empty())
        return;
    // Done before the tree view sees the release, so the button is up even if that handling takes
    // a while or emits signals.
    UnpressComboButton();
    QTreeView::mouseReleaseEvent(event);
    // Only a press that reached the tree view counts as a click. The row and column are those
    // under the release, not under the press, and are -1 outside the cells.
    if (event->button() == Qt::LeftButton && pressPassedOn_) {
        pressPassedOn_ = false;
        UnpressComboButton();
        const QPoint p = event->position().toPoint();
        const int row = HitTestRow(p);
        const int column = row >= 0 ? HitTestColumn(row, p) : -1;
        emit clickSelected(row, column);
    }
}

void CXListCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (rows_.empty())
        return;
    const int row = HitTestRow(event->position().toPoint());
    // A double click on a disabled row is swallowed; one below the rows goes on to the tree view.
    if (row >= 0 && !GetEnabled(row))
        return;
    QTreeView::mouseDoubleClickEvent(event);
}

void CXListCtrl::OnColumnClick(int column)
{
    const int state = GetHeaderCheckedState(column);
    // Columns without a check box in the header, state 0, need nothing done.
    if (state != 1 && state != 2)
        return;
    // The header switches between 1 and 2, and its cells get the value one lower: a header going
    // to 2 sets them to 1, a header going to 1 sets them to 0.
    const int newState = state == 1 ? 2 : 1;
    SetHeaderCheckedState(column, newState);
    // Shows the new header box at once, before a long list is worked through.
    header_->viewport()->repaint();
    for (int row = 0; row < GetItemCount(); ++row) {
        XListCtrlCell* cell = CellAt(row, column);
        // Cells without a check box are left alone; partially checked ones are overwritten like
        // the others.
        if (cell && cell->checkState != -1) {
            cell->checkState = newState - 1;
            UpdateSubItem(row, column);
        }
    }
}

// --- combo editing ----------------------------------------------------------

void CXListCtrl::UnpressComboButton()
{
    if (g_unpressGuard)
        return;
    g_unpressGuard = true;
    if (comboButtonPressed_) {
        // The cell may have been deleted since the press, but the pressed flag has to be cleared
        // in any case.
        if (XListCtrlCell* cell = CellAt(comboItem_, comboSubItem_)) {
            cell->comboPressed = false;
            UpdateSubItem(comboItem_, comboSubItem_);
        }
        comboButtonPressed_ = false;
    }
    g_unpressGuard = false;
}

void CXListCtrl::OpenComboList(int row, int column)
{
    XListCtrlCell* cell = CellAt(row, column);
    if (!cell || !cell->comboItems)
        return;
    // Empty entries are left out, so a position in the popup can differ from that in comboItems:
    // in "", A, B the entry B is 1 in the popup and 2 in the list. Choices are therefore carried
    // over by text.
    QStringList entries;
    for (const QString& s : *cell->comboItems)
        if (!s.isEmpty())
            entries.push_back(s);
    // A combo cell without any choice opens nothing.
    if (entries.isEmpty()) {
        UnpressComboButton();
        return;
    }
    QRect r;
    GetSubItemRect(row, column, r);
    const xlist::Rect cellRect = ToRect(r);
    const xlist::Rect adjusted{cellRect.left + 1, cellRect.top, cellRect.right - 2, cellRect.bottom + 1};
    // The popup starts at the cell's lower edge. A cell from 100,20 to 200,40 gives top 40 and
    // width 96, and with 5 list rows a height of 19 times 5, which is 95. Activate later trims
    // this to whole rows.
    const int top = adjusted.top + adjusted.Height() - 1;
    const QRect local(adjusted.left, top, adjusted.right - 1 - adjusted.left,
                      (adjusted.Height() - 2) * cell->comboListRows);
    // A popup is a window of its own, so its position is needed in screen coordinates.
    comboListRect_ = QRect(viewport()->mapToGlobal(local.topLeft()), local.size());
    // The timers find the cell again through these two numbers.
    comboItem_ = row;
    comboSubItem_ = column;
    auto* list = new CXComboList(this);
    comboList_ = list;
    list->setGeometry(comboListRect_);
    initialComboText_.clear();
    // The list's font is copied when a popup opens for the first time and used for each later one.
    if (!listFontCreated_) {
        listFont_ = font();
        listFontCreated_ = true;
    }
    list->SetListFont(listFont_);
    for (const QString& s : entries)
        list->AddString(s);
    int index = 0;
    QString text = GetItemText(row, column);
    if (!text.isEmpty()) {
        index = list->FindStringExact(-1, text);
        // A text that is not among the choices selects the first entry, but the cell keeps its
        // text until a choice is made.
        if (index == CXComboList::kLbErr)
            index = 0;
    } else {
        // An empty cell takes the first choice at once, and that also becomes the text a cancel
        // restores.
        text = list->GetText(0);
        SetCellText(row, column, text);
    }
    list->SetCurSel(index);
    initialComboText_ = text;
    connect(list, &CXComboList::vkReturn, this, &CXListCtrl::OnComboReturn);
    connect(list, &CXComboList::vkEscape, this, &CXListCtrl::OnComboEscape);
    connect(list, &CXComboList::keyDown, this, &CXListCtrl::OnComboKeyDown);
    connect(list, &CXComboList::lButtonUp, this, &CXListCtrl::OnComboLButtonUp);
    // The window has to be visible before Activate can give its list box the focus.
    list->show();
    list->Activate();
}

void CXListCtrl::CloseComboList()
{
    if (CXComboList* list = comboList_.data()) {
        // Cleared before the popup is hidden, so that whatever the hiding sets off already finds
        // no open list.
        comboList_ = nullptr;
        list->CloseQuietly();
        // The call may come from inside one of the popup's own events, so it must not be destroyed
        // right here.
        list->deleteLater();
    }
}

void CXListCtrl::OnComboEscape()
{
    timer1_.stop();
    // The popup stays for another 50 ms, but the text is put back now: moving by key may already
    // have changed it through OnTimer4. A second cancel merely starts the delay again.
    timer2_.start();
    if (CellAt(comboItem_, comboSubItem_))
        SetCellText(comboItem_, comboSubItem_, initialComboText_);
}

void CXListCtrl::OnComboReturn()
{
    timer1_.stop();
    // The choice is read when the timer fires, after the list box has finished with the key.
    timer3_.start();
}

void CXListCtrl::OnComboLButtonUp()
{
    timer1_.stop();
    // A click takes the same path as Return, so the list box can first settle its selection.
    timer3_.start();
}

void CXListCtrl::OnComboKeyDown()
{
    // The signal comes before the list box has moved its current row, hence the wait. Keys that
    // follow quickly restart the timer and lead to one update.
    timer4_.start();
}

void CXListCtrl::OnTimer1()
{
    // The timer has two tasks in turn. While the drop button is pressed, it releases the button
    // once the mouse leaves it; afterwards it hands the focus back to an open popup on each tick.
    // With neither left it stops itself.
    if (comboButtonPressed_) {
        const QPoint p = viewport()->mapFromGlobal(QCursor::pos());
        if (!comboButtonRect_.contains(p))
            UnpressComboButton();
    } else if (comboList_) {
        comboList_->Activate();
    } else {
        timer1_.stop();
    }
}

void CXListCtrl::OnTimer2()
{
    timer2_.stop();
    CloseComboList();
}

void CXListCtrl::OnTimer3()
{
    timer3_.stop();
    // Without a valid choice the cell keeps its text and no signal is sent, but the popup closes
    // all the same.
    if (comboList_ && comboList_->GetCurSel() != CXComboList::kLbErr) {
        const QString text = comboList_->GetText(comboList_->GetCurSel());
        // The row may have been deleted while the timer was running.
        if (CellAt(comboItem_, comboSubItem_)) {
            SetCellText(comboItem_, comboSubItem_, text);
            emit comboSelection(comboItem_, comboSubItem_);
        }
    }
    // The popup is still open while comboSelection is handled. If the receiver causes it to be
    // closed, this second call does nothing.
    CloseComboList();
}

void CXListCtrl::OnTimer4()
{
    timer4_.stop();
    // Previews the entry reached by key in the cell without a signal; a cancel brings back
    // initialComboText_.
    if (comboList_ && comboList_->GetCurSel() != CXComboList::kLbErr && CellAt(comboItem_, comboSubItem_))
        SetCellText(comboItem_, comboSubItem_, comboList_->GetText(comboList_->GetCurSel()));
}

// --- painting ---------------------------------------------------------------

void CXListCtrl::paintEvent(QPaintEvent* event)
{
    QTreeView::paintEvent(event);
    if (!rows_.empty())
        return;
    QPainter painter(viewport());
    // With no rows, everything but the top 10 pixels is painted over in the window colour read
    // from the palette.
    QRect area = viewport()->rect();
    area.setTop(area.top() + 10);
    painter.fillRect(area, colors_.window);
}

void CXListCtrl::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Every cell paints itself completely: no row background or focus frame of the style.
    const int row = index.row();
    const bool selected = selectionModel() && selectionModel()->isRowSelected(row, QModelIndex());
    const Row* r = RowAt(row);
    if (!r)
        return;
    painter->save();
    // A merged row is drawn once, over the full length of the header and even past the visible
    // part, because its text belongs to all columns.
    if (!r->cells.empty() && r->cells[0].mergedRow) {
        const QRect whole(header_->sectionViewportPosition(0), option.rect.top(), header_->length(), option.rect.height());
        PaintCell(*painter, whole, row, 0, selected);
    } else {
        for (int column = 0; column < GetColumns(); ++column) {
            if (header_->isSectionHidden(column))
                continue;
            const QRect cell(header_->sectionViewportPosition(column), option.rect.top(), header_->sectionSize(column),
                             option.rect.height());
            // Columns scrolled out of view are skipped.
            if (cell.right() < 0 || cell.left() > viewport()->width())
                continue;
            // PaintCell sets clip, font and pen, and none of them may reach the next cell.
            painter->save();
            PaintCell(*painter, cell, row, column, selected);
            painter->restore();
        }
    }
    painter->restore();
}

void CXListCtrl::GetDrawColors(int row, int column, bool selected, QColor& text, QColor& back) const
{
    (void)row;
    // The caller passes in the cell's own colours, and they stay unless the selection applies
    // here. Without full row selection only column 0 shows it.
    if (!selected || !(fullRowSelect_ || column == 0))
        return;
    if (hasFocus()) {
        text = colors_.highlightText;
        back = colors_.highlight;
    } else if (showSelAlways_) {
        // Without the focus a selected row is shown in the face colour if showSelAlways_ is set;
        // otherwise it looks like any other row.
        text = colors_.windowText;
        back = colors_.face;
    }
}

void CXListCtrl::PaintCell(QPainter& painter, const QRect& rect, int row, int column, bool selected) const
{
    const Row* r = RowAt(row);
    if (!r || r->cells.empty()) {
        pelmora::Trace(pelmora::FormatC("   ERROR  no pXLCD for %d\n", row));
        return;
    }
    const XListCtrlCell& first = r->cells[0];
    if (first.mergedRow) {
        // The whole row is drawn as one cell from its first cell.
        if (column == 0)
            DrawKind(painter, ToRect(rect), row, 0, 0, selected);
        return;
    }
    // The width is worked out the same way as for hit testing, so clicks and drawing agree; the
    // height is that of the row being painted.
    QRect cellRect;
    if (!GetSubItemRect(row, column, cellRect))
        return;
    cellRect.setTop(rect.top());
    cellRect.setHeight(rect.height());
    DrawKind(painter, ToRect(cellRect), row, column, column, selected);
}

void CXListCtrl::DrawKind(QPainter& p, const xlist::Rect& r, int row, int column, int cellColumn,
                          bool selected) const
{
    const XListCtrlCell* cell = CellAt(row, cellColumn);
    if (!cell)
        return;
    (void)column;
    const bool enabled = GetEnabled(row);
    // Start with the cell's own colours. The drawing functions get copies and replace them where
    // the selection applies.
    QColor text = ToQColor(cell->textColor);
    QColor back = ToQColor(cell->backColor);
    const QColor bar = ToQColor(cell->progressColor);
    if (!enabled)
        text = colors_.grayText;
    // Keeps long texts and images inside the cell.
    p.setClipRect(ToQRect(r));
    // The first kind that applies wins, in the order of this chain: a cell with both progress and
    // check box set shows only the bar. A cell with no kind set shows its image and text.
    if (cell->progress) {
        DrawProgress(p, r, *cell, text, back, bar);
    } else if (cell->valueBar) {
        DrawValueBar(p, r, *cell, text, back, enabled);
    } else if (cell->combo) {
        // The frame and the drop button appear only in a selected row; elsewhere a combo cell
        // looks like plain text.
        if (selected)
            DrawComboBox(p, r, row, cellColumn);
        else
            DrawText(p, r, row, cellColumn, selected, text, back);
    } else if (cell->button) {
        DrawButton(p, r, row, cellColumn, text, back);
    } else if (cell->checkState != -1) {
        DrawCheckbox(p, r, row, cellColumn, selected, text, back);
    } else {
        // DrawImage overwrites the colours it is given, so it gets copies; DrawText works out the
        // selection colours itself.
        QColor imageText = text, imageBack = back;
        // An image 16 wide with spacing 6 moves the text by 22 pixels; without an image the text
        // starts at the cell's edge.
        const int imageWidth = DrawImage(p, r, row, cellColumn, selected, imageText, imageBack);
        xlist::Rect textRect = r;
        textRect.left += imageWidth;
        DrawText(p, textRect, row, cellColumn, selected, text, back);
    }
}

int CXListCtrl::DrawImage(QPainter& p, const xlist::Rect& r, int row, int column, bool selected,
                          QColor& text, QColor& back) const
{
    GetDrawColors(row, column, selected, text, back);
    // Fills the whole cell even when no image follows, because DrawText later fills only the part
    // to the right of the image.
    p.fillRect(ToQRect(r), back);
    const XListCtrlCell* cell = CellAt(row, column);
    const int x = r.left + header_->GetSpacing();
    // An image number outside the list, or a cell with no room beyond the spacing, counts as no
    // image.
    if (!cell || images_.empty() || cell->image < 0 || static_cast<std::size_t>(cell->image) >= images_.size() ||
        r.right - x <= 0)
        return 0;
    const QPixmap& image = images_[static_cast<std::size_t>(cell->image)];
    const int w = std::min(image.width(), r.right - x);
    const int h = std::min(image.height(), r.Height());
    const int y = r.top + (r.Height() - h) / 2;
    p.drawPixmap(QPoint(x, y), image, QRect(0, 0, w, h));
    // Returns the full image width even if only a part was drawn, so in a narrow cell the text
    // gets no room instead of covering the image.
    return header_->GetSpacing() + image.width();
}

void CXListCtrl::DrawText(QPainter& p, const xlist::Rect& r, int row, int column, bool selected, QColor text,
                          QColor back, bool withBorder) const
{
    GetDrawColors(row, column, selected, text, back);
    p.fillRect(ToQRect(r), back);
    const XListCtrlCell* cell = CellAt(row, column);
    if (withBorder && cell && cell->border) {
        // Only the bottom and right edges are drawn; the other two come from the neighbouring
        // cells, if those have a border.
        p.setPen(palette().color(QPalette::Disabled, QPalette::WindowText));
        LineTo(p, r.left, r.bottom - 1, r.right - 1, r.bottom - 1);
        LineTo(p, r.right - 1, r.bottom - 1, r.right - 1, r.top);
    }
    const QString s = GetItemText(row, column);
    if (s.isEmpty())
        return;
    QFont f = p.font();
    // Bold is set on a copy of the painter's font, so the view's own font is not changed.
    if (cell && cell->bold)
        f.setWeight(QFont::Bold);
    p.setFont(f);
    p.setPen(text);
    const Qt::Alignment align = GetColumnFormat(column) | Qt::AlignVCenter;
    // A little air between the text and the cell's edges.
    p.drawText(ToQRect({r.left + 2, r.top, r.right - 2, r.bottom}), static_cast<int>(align | Qt::TextSingleLine), s);
}

xlist::Rect CXListCtrl::DrawBarFrame(QPainter& p, const xlist::Rect& cellRect, QColor back) const
{
    // Outline, background, and a black inner edge at top and left: the bar
    // looks sunk into the cell.
    const xlist::Rect r = xlist::BarOutline(cellRect);
    p.setPen(colors_.outline);
    LineTo(p, r.left, r.bottom, r.right + 1, r.bottom);
    LineTo(p, r.left, r.top, r.right, r.top);
    LineTo(p, r.left, r.top, r.left, r.bottom);
    LineTo(p, r.right, r.top, r.right, r.bottom);
    p.fillRect(ToQRect({r.left + 1, r.top + 1, r.right, r.bottom}), back);
    p.setPen(Qt::black);
    LineTo(p, r.left + 1, r.top + 1, r.right, r.top + 1);
    LineTo(p, r.left + 1, r.top + 1, r.left + 1, r.bottom);
    // The outline is returned because the callers place their fill and text relative to it.
    return r;
}

void CXListCtrl::DrawProgress(QPainter& p, const xlist::Rect& cellRect, const XListCtrlCell& cell, QColor text,
                              QColor back, QColor bar) const
{
    const xlist::Rect r = DrawBarFrame(p, cellRect, back);
    // At 0 percent or less only the empty frame is drawn, without any text.
    if (cell.progressPercent <= 0)
        return;
    p.fillRect(ToQRect(xlist::ProgressFill(r, cell.progressPercent)), bar);
    if (cell.progressShowText) {
        const QString s = QString::fromStdString(
            xlist::FormatProgressText(cell.progressFormat.toStdString(), cell.progressPercent));
        p.setPen(text);
        // The text is centred in the whole bar, not in the filled part, so it does not move as the
        // bar grows.
        const xlist::Rect t{r.left + 1, r.top + 2, r.right - 1, r.bottom - 1};
        p.drawText(ToQRect(t), Qt::AlignCenter | Qt::TextSingleLine, s);
    }
}

void CXListCtrl::DrawValueBar(QPainter& p, const xlist::Rect& cellRect, const XListCtrlCell& cell, QColor text,
                              QColor back, bool rowEnabled) const
{
    const xlist::Rect r = DrawBarFrame(p, cellRect, back);
    // Begins 2 pixels in at the left and top, so the fill does not cover the outline and the black
    // inner edge.
    const xlist::Rect area{r.left + 2, r.top + 2, r.right, r.bottom};
    const auto fill = xlist::ValueBarFill(area, cell.value, cell.valueMin, cell.valueMax);
    // Without a fill the value's text is left out too.
    if (!fill)
        return;
    const QColor positive = rowEnabled ? text : colors_.grayText;
    // Zero counts as positive. The negative colour is the checked text colour, where SetValueBar
    // stored it.
    p.fillRect(ToQRect(*fill), cell.value >= 0 ? positive : ToQColor(cell.checkedTextColor));
    if (cell.valueShowText) {
        const QString s = QString::fromStdString(xlist::FormatValueText(cell.valueFormat.toStdString(), cell.value));
        p.setPen(cell.barTextColor == kNoColor ? colors_.windowText : ToQColor(cell.barTextColor));
        const xlist::Rect t{r.left + 1, r.top + 2, r.right - 1, r.bottom - 1};
        p.drawText(ToQRect(t), Qt::AlignCenter | Qt::TextSingleLine, s);
    }
}

void CXListCtrl::DrawCheckbox(QPainter& p, const xlist::Rect& r, int row, int column, bool selected, QColor text,
                              QColor back) const
{
    const XListCtrlCell* cell = CellAt(row, column);
    // The row's first cell supplies the enabled state and the row's background.
    const XListCtrlCell* first = CellAt(row, 0);
    if (!cell || !first)
        return;
    const QString s = GetItemText(row, column);
    GetDrawColors(row, column, selected, text, back);
    // Where the selection colours apply (as GetDrawColors decides), the label
    // is drawn in the selection's text colour and must sit on its background.
    const bool inSelection = selected && (fullRowSelect_ || column == 0) && (hasFocus() || showSelAlways_);
    if (cell->checkAsButton) {
        p.fillRect(ToQRect(r), back);
        // An unchecked button is raised; a checked one, and also a partially checked one, is drawn
        // sunken with the checked colours.
        if (cell->checkState == 0) {
            DrawEdge(p, r, false, palette());
        } else {
            QColor face = ToQColor(cell->checkedBackColor);
            // If the checked background equals the normal one, a lighter shade of it is used, so
            // that the pressed state can still be told apart.
            if (cell->backColor == cell->checkedBackColor)
                face = ToQColor(ZUZIRovezodoVudeve().LightenForCheckedButton(cell->backColor));
            // A checked text colour of its own wins here over the selection colour and the grey of
            // a disabled row.
            if (cell->checkedTextColor != cell->textColor)
                text = ToQColor(cell->checkedTextColor);
            p.fillRect(ToQRect(r), face);
            DrawEdge(p, r, true, palette());
        }
        if (!s.isEmpty()) {
            QFont f = p.font();
            if (cell->bold)
                f.setWeight(QFont::Bold);
            p.setFont(f);
            p.setPen(text);
            p.drawText(ToQRect(r), static_cast<int>(GetColumnFormat(column) | Qt::AlignVCenter | Qt::TextSingleLine), s);
        }
        return;
    }
    // An unselected cell takes the background of the row's first cell, not its own.
    if (!inSelection)
        back = ToQColor(first->backColor);
    p.fillRect(ToQRect(r), back);
    // The box is placed differently when there is no label, hence the test for an empty text.
    xlist::Rect box = xlist::CheckboxRect(r, s.isEmpty());
    p.fillRect(ToQRect(box), colors_.window);
    box.left += 1;
    DrawEdge(p, box, true, palette());
    if (cell->checkState == 1) {
        p.setPen(first->rowEnabled ? QColor(Qt::black) : colors_.grayText);
        for (const auto& m : xlist::CheckMarkStrokes(box))
            LineTo(p, m.x1, m.y1, m.x2, m.y2);
    } else if (cell->checkState == 2) {
        // The grey fill covers the edge drawn above, so the edge is drawn a second time.
        p.fillRect(ToQRect(box), QColor(200, 200, 200));
        DrawEdge(p, box, true, palette());
    }
    if (!s.isEmpty()) {
        p.setPen(text);
        // The label stands beside the box and is left-aligned whatever the column's format; the
        // button style above does follow that format.
        p.drawText(ToQRect(xlist::CheckboxTextRect(r, box)), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, s);
    }
}

void CXListCtrl::DrawButton(QPainter& p, const xlist::Rect& r, int row, int column, QColor text, QColor back) const
{
    const XListCtrlCell* cell = CellAt(row, column);
    if (!cell)
        return;
    p.fillRect(ToQRect(r), back);
    // buttonUp 0 gives the sunken edge that OnLButtonDown shows for a moment.
    DrawEdge(p, r, cell->buttonUp == 0, palette());
    const QString s = GetItemText(row, column);
    if (s.isEmpty())
        return;
    QFont f = p.font();
    if (cell->bold)
        f.setWeight(QFont::Bold);
    p.setFont(f);
    p.setPen(text);
    p.drawText(ToQRect(r), static_cast<int>(GetColumnFormat(column) | Qt::AlignVCenter | Qt::TextSingleLine), s);
}

void CXListCtrl::DrawComboBox(QPainter& p, const xlist::Rect& cellRect, int row, int column) const
{
    const XListCtrlCell* cell = CellAt(row, column);
    if (!cell)
        return;
    if (!fullRowSelect_)
        pelmora::Trace("XListCtrl: combo boxes require LVS_EX_FULLROWSELECT style\n");
    // The same shift as in OnLButtonDown and OpenComboList, so the drawn button is the one that
    // reacts.
    const xlist::Rect r{cellRect.left + 1, cellRect.top, cellRect.right - 2, cellRect.bottom + 1};
    p.setPen(colors_.outline);
    LineTo(p, r.left, r.bottom - 2, r.right, r.bottom - 2);
    LineTo(p, r.left, r.top, r.right, r.top);
    LineTo(p, r.left, r.top, r.left, r.bottom - 2);
    LineTo(p, r.right, r.top, r.right, r.bottom - 1);
    p.fillRect(ToQRect({r.left + 2, r.top + 2, r.right - 2, r.bottom - 2}), Qt::white);
    xlist::Rect s = xlist::ComboButtonRect(r);
    QString text = GetItemText(row, column);
    // Applies when the text is empty and the initial index lies inside the list; otherwise the
    // cell is drawn empty.
    if (text.isEmpty() && cell->comboItems && cell->comboInitialIndex >= 0 &&
        cell->comboInitialIndex < cell->comboItems->size()) {
        text = cell->comboItems->at(cell->comboInitialIndex);
        // The drawing fills an empty cell with its initial choice.
        auto* self = const_cast<CXListCtrl*>(this);
        // Written straight into the row, because SetCellText would ask for another repaint in the
        // middle of this one. Row and column are valid here, as CellAt found the cell.
        self->rows_[static_cast<std::size_t>(row)].texts[static_cast<std::size_t>(column)] = text;
    }
    if (!text.isEmpty()) {
        p.setPen(GetEnabled(row) ? colors_.windowText : colors_.grayText);
        // The text area ends before the drop button, so a long choice does not run under it.
        p.drawText(ToQRect({r.left + 2, r.top - 1, s.left - 1, r.bottom}),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
    auto arrow = [&](int x, int y) {
        p.setPen(Qt::black);
        // Three lines of length 5, 3 and 1, each one pixel lower and further right, form a
        // triangle pointing down.
        for (int i = 0, len = 5; len > 0; ++i, len -= 2)
            LineTo(p, x + i, y + i, x + i + len, y + i);
    };
    if (!cell->comboPressed) {
        DrawEdge(p, s, false, palette());
        s = {s.left + 2, s.top + 2, s.right - 2, s.bottom - 2};
        p.fillRect(ToQRect(s), colors_.face);
        arrow(s.left + 1, s.top + 2);
    } else {
        p.setPen(colors_.shadow);
        // With a pen, drawRect covers one pixel more than the rectangle's size, hence the -1.
        p.drawRect(ToQRect(s).adjusted(0, 0, -1, -1));
        s = {s.left + 1, s.top + 1, s.right - 1, s.bottom - 1};
        p.fillRect(ToQRect(s), colors_.face);
        // Counted from the button's corner, the arrow moves from 3,4 to 4,5, so it seems to sink
        // with the button.
        arrow(s.left + 3, s.top + 4);
    }
}

// --- paper and spreadsheet --------------------------------------------------

void CXListCtrl::PrintPage(QPainter& painter, const QRect& area, int page, int fontHeight,
                           std::uint16_t columnsPerPage, std::uint16_t rowsPerPage, PageUnits units) const
{
    // Page numbers start at 1; anything else has no cells.
    if (page < 1 || columnsPerPage < 1 || rowsPerPage < 1)
        return;
    painter.save();
    QFont f(QStringLiteral("Arial"));
    // In HiMetric units a font height of 12 becomes 120. The minimum of 1 is needed because Qt
    // rejects a pixel size of 0 or less.
    f.setPixelSize(std::max(1, units == PageUnits::HiMetric ? fontHeight * 10 : fontHeight));
    f.setWeight(QFont::Normal);
    painter.setFont(f);
    const int rows = GetItemCount();
    const int columns = GetColumns();
    const xlist::PageOrigin origin = xlist::PageStart(page, columns, columnsPerPage, rowsPerPage);
    // Whole-number division: 1000 units for 30 rows give 33 each, and the last 10 stay free at the
    // bottom.
    const int rowHeight = area.height() / rowsPerPage;
    const int columnWidth = area.width() / columnsPerPage;
    const int areaRight = area.x() + area.width();
    // The pen the caller set draws the grid. It is kept here because each cell changes the pen for
    // its text.
    const QPen gridPen = painter.pen();
    for (int r = origin.firstRow; r < origin.firstRow + rowsPerPage && r < rows; ++r) {
        const Row* row = RowAt(r);
        if (!row || row->cells.empty())
            continue;
        for (int c = origin.firstColumn; c < origin.firstColumn + columnsPerPage && c < columns; ++c) {
            const bool merged = row->cells[0].mergedRow;
            // The index is limited before the reference is taken, so it stays inside the row even
            // for a column without a cell; the test below then skips that column.
            const XListCtrlCell& cell = merged ? row->cells[0] : row->cells[std::min<std::size_t>(static_cast<std::size_t>(c), row->cells.size() - 1)];
            if (!merged && static_cast<std::size_t>(c) >= row->cells.size())
                continue;
            int left, right;
            QString text;
            if (merged) {
                left = area.x();
                // A merged row spans the columns still left for this page: 5 columns starting at 3
                // and 333 wide give 666, but never more than the area.
                right = std::min(areaRight, area.x() + (columns - origin.firstColumn) * columnWidth);
                text = GetItemText(r, 0);
            } else {
                left = area.x() + (c - origin.firstColumn) * columnWidth;
                // The last column of a page takes what the division left over: at width 1000 with
                // 3 columns of 333 it runs from 666 to 1000.
                right = c == origin.firstColumn + columnsPerPage - 1 ? areaRight : left + columnWidth;
                text = GetItemText(r, c);
            }
            const int top = area.y() + (r - origin.firstRow) * rowHeight;
            const int bottom = top + rowHeight;
            QColor textColor = ToQColor(cell.textColor);
            const xlist::Rect cellRect{left, top, right, bottom};
            painter.setFont(f);
            painter.fillRect(ToQRect(cellRect), ToQColor(cell.backColor));
            painter.setPen(gridPen);
            LineTo(painter, left, bottom, right + 1, bottom);
            LineTo(painter, left, top, right, top);
            LineTo(painter, left, top, left, bottom);
            LineTo(painter, right, top, right, bottom);
            if (cell.progress) {
                // Multiplied before dividing, as whole numbers would otherwise lose the fraction:
                // from 100 to 300 at 25 percent the bar ends at 150.
                const int barRight = left + (right - left) * cell.progressPercent / 100;
                painter.fillRect(ToQRect({left + 8, top - 4, barRight, bottom + 2}), ToQColor(cell.progressColor));
            } else if (cell.valueBar) {
                if (const auto fill = xlist::ValueBarFill(cellRect, cell.value, cell.valueMin, cell.valueMax, false))
                    painter.fillRect(ToQRect(*fill),
                                     ToQColor(cell.value >= 0 ? cell.textColor : cell.checkedTextColor));
                textColor = cell.barTextColor == kNoColor ? QColor(Qt::black) : ToQColor(cell.barTextColor);
                // On paper a value bar shows its number even without a fill and whatever
                // valueShowText says.
                text = QString::fromStdString(xlist::FormatValueText(cell.valueFormat.toStdString(), cell.value));
            }
            painter.setPen(textColor);
            const QRect textRect = ToQRect(cellRect);
            painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine,
                             xlist::ElideAtWord(text, painter.fontMetrics(), textRect.width()));
            // The merged cell has covered the row, so drawing it again for each column would only
            // repeat it.
            if (merged)
                break;
        }
    }
    painter.restore();
}

QString CXListCtrl::GetExportText(int row, int column) const
{
    const XListCtrlCell* cell = CellAt(row, column);
    // The formatted value is exported, since a value bar keeps its number outside the cell's text.
    if (cell && cell->valueBar)
        return QString::fromStdString(xlist::FormatValueText(cell->valueFormat.toStdString(), cell->value));
    return GetItemText(row, column);
}

bool CXListCtrl::ExportToSpreadsheet(const QString& fileName, const XListExportHeader* headers, unsigned count,
                                     QString* why) const
{
    // Cleared first, so no reason from an earlier call remains. An empty file name fails without
    // giving one.
    if (why)
        why->clear();
    if (fileName.isEmpty())
        return false;
    CMiniExcel sheet;
    CSpreadsheetLosses losses;
    int headerRows = 0;
    // A null header pointer is allowed and counts as no headers.
    for (unsigned i = 0; headers && i < count; ++i) {
        losses.Note(headers[i].row, headers[i].column, -1,
                    sheet.SetText(headers[i].row, headers[i].column, headers[i].text.toStdString()));
        // The list starts below the lowest header row: headers in rows 0 and 2 give 3, so list row
        // 0 goes to sheet row 3.
        headerRows = std::max(headerRows, headers[i].row + 1);
    }
    const int columns = GetColumns();
    for (int r = 0; r < GetItemCount(); ++r) {
        const Row* row = RowAt(r);
        if (!row || row->cells.empty())
            continue;
        const QString first = GetExportText(r, 0);
        // Empty texts are not written and leave the sheet's cell unset.
        if (!first.isEmpty())
            losses.Note(r + headerRows, 0, r, sheet.SetText(r + headerRows, 0, first.toStdString()));
        // Only the first cell of a merged row is shown in the list, so only that one is exported.
        if (row->cells[0].mergedRow)
            continue;
        for (int c = 1; c < columns; ++c) {
            const QString text = GetExportText(r, c);
            if (!text.isEmpty())
                losses.Note(r + headerRows, c, r, sheet.SetText(r + headerRows, c, text.toStdString()));
        }
    }
    // Built from UTF-16, so letters outside ASCII in the file name survive on every platform.
    const std::filesystem::path path(fileName.toStdU16String());
    // A file that lacks rows or letters of the list would pass for the whole
    // list: nothing is written, and the user is told each limit.
    if (losses.Any()) {
        std::error_code ec;
        // The error code form does not throw; if the check fails, the file counts as not there.
        // The message depends on whether an earlier file remains.
        const bool kept = std::filesystem::exists(path, ec);
        const std::string text = losses.Text(fileName.toStdString(), GetItemCount(), headerRows, kept);
        if (why)
            *why = QString::fromStdString(text);
        pelmora::ShowMessage(text);
        return false;
    }
    int error = 0;
    // A failed write is reported twice, to the caller through why and to the user in a message,
    // and the result is false.
    if (!sheet.Write(path, &error)) {
        const std::string text = pelmora::CannotBeSavedText(
            "The spreadsheet '" + fileName.toStdString() + "'" + pelmora::LinkNote(path), path, error);
        if (why)
            *why = QString::fromStdString(text);
        pelmora::ShowMessage(text);
        return false;
    }
    return true;
}
