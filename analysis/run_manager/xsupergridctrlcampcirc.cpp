/*
 * Builds the personal part of a selection tree, turns the remembered node into the custom
 * selection kept in the settings, and answers hit tests for drops onto criteria. Node ids tie it
 * together: each packs a criterion's item id and its branch, and selecting, removing and hit
 * testing all unpack them again. The settings own the criteria, so a change is written there first
 * and the branch is then rebuilt from them. The Edit button is a child widget laid over a row, not
 * part of it, so it is placed anew after a fill and after each paint.
 */
#include "analysis/run_manager/xsupergridctrlcampcirc.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <QTimer>

#include "_common_code/qel_picture_button/plain_tooltip.h"
#include "_common_code/xsuperlistctrl/qel_gcimages.h"
#include "platform/text_codec.h"

CXSuperGridCtrlCampCirc::CXSuperGridCtrlCampCirc(QWidget* parent) : CQEL_GC_Selection(parent) {}

int CXSuperGridCtrlCampCirc::OnCreate()
{
    CQEL_GC_Selection::OnCreate();
    header()->hide();
    SetImageList(SelectionTreeImages());
    // Static because the images are handed over by address: the vector is built once and stays
    // valid as long as the program runs.
    static const std::vector<QPixmap> cells = SelectionCellImages();
    LoadCellImages(&cells);
    // A child of the viewport, so the rectangles from CellRect can be used for it unchanged. It
    // stays hidden until PlaceEditButton finds the row it belongs to.
    editButton_ = new QPushButton(QStringLiteral("Edit"), viewport());
    editButton_->setFont(font());
    editButton_->setGeometry(0, 0, 40, 20);
    editButton_->hide();
    connect(editButton_, &QPushButton::clicked, this, &CXSuperGridCtrlCampCirc::editCriteriaRequested);
    return 0;
}

void CXSuperGridCtrlCampCirc::Fill(void* database, void* document)
{
    // The nodes are gone once the tree was cleared; a box shown while the
    // tree is filled lets the tree paint and place its button, which must
    // find no node of the old tree then.
    personal_ = byCriteria_ = bySelection_ = nullptr;
    CQEL_GC_Selection::Fill(database, document);
    // The personal node must exist before FillPersonalSelections, which returns at once without
    // it. Revealing comes after that, since the remembered node may be a criterion that is only
    // inserted there.
    personal_ = AddNode(RootNode(), "Personal Selections", kPersonal, kKindFixed);
    FillPersonalSelections();
    RevealClickedItem();
    PlaceEditButton();
    TellFillFailure();
}

void CXSuperGridCtrlCampCirc::InsertCriteria(CTreeItem* parent, const CustomSelectList& list, int family, int style,
                                             int wanted)
{
    const int level = family == CDBSelection::kByCriteria ? kByCriteria : kBySelection;
    for (const CustomSelectParam& c : list) {
        // Asked for each criterion, as the parent may be in no row or be collapsed; the new node
        // is then inserted without being shown.
        const bool shown = GetRowIndex(parent) >= 0 && !IsCollapsed(parent);
        auto info = std::make_unique<CItemInfo>();
        info->SetText(pelmora::Cp1252ToUtf8(c.name));
        // The item id sits above the low ten bits and the branch within them: item 7 gives 7168 +
        // level, and dividing by 1024 gives 7 again. The fixed nodes carry the bare level, so for
        // them the division gives 0.
        info->SetId(c.item_id * 1024 + level);
        info->SetKind(kKindCriterion);
        CTreeItem* node = InsertItem(parent, std::move(info), shown);
        if (style == CDBSelection::kStyleCustom && c.item_id == wanted)
            SetClickedItem(node);
        InsertCriteria(node, c.children, family, style, wanted);
    }
}

void CXSuperGridCtrlCampCirc::FillPersonalSelections()
{
    if (!personal_)
        return;
    const int style = CDBSelection::GetStyle();
    const int wanted = CDBSelection::GetCustomSelection();
    // The two family nodes are created on the first call after a fill and kept on later ones; only
    // their children are replaced.
    auto clear = [&](CTreeItem*& family, const char* text, int id) {
        if (family) {
            if (!IsCollapsed(family))
                Collapse(family);
            // The remembered node may be among the removed ones; asked anew
            // for each family, as clearing the one before may have moved it.
            for (const CTreeItem* n = GetClickedItem(); n; n = n->GetParent())
                if (n->GetParent() == family)
                    SetClickedItem(family);
            while (!family->Children().empty())
                RemoveItem(family->Children().front().get());
        } else {
            family = AddNode(personal_, text, id, kKindFixed);
        }
    };
    clear(byCriteria_, "By Criteria", kByCriteria);
    clear(bySelection_, "By Selection", kBySelection);
    // The fallback when the wanted criterion no longer exists. It must come before the inserts,
    // where InsertCriteria moves the mark to the matching node if there is one.
    if (style == CDBSelection::kStyleCustom)
        SetClickedItem(personal_);
    CDBSelection::GetCriteria(criteriaCopy_, CDBSelection::kByCriteria);
    InsertCriteria(byCriteria_, criteriaCopy_, CDBSelection::kByCriteria, style, wanted);
    CDBSelection::GetCriteria(selectionCopy_, CDBSelection::kBySelection);
    InsertCriteria(bySelection_, selectionCopy_, CDBSelection::kBySelection, style, wanted);
    viewport()->update();
}

// Ids from the root down: criterion 7 directly under "By Selection" gives the root's id,
// kPersonal, kBySelection, 7168 + kBySelection.
std::vector<int> CXSuperGridCtrlCampCirc::PathOf(const CTreeItem* node) const
{
    std::vector<int> path;
    for (; node; node = node->GetParent())
        path.insert(path.begin(), NodeId(node));
    return path;
}

std::vector<std::vector<int>> CXSuperGridCtrlCampCirc::ExpandedPaths() const
{
    std::vector<std::vector<int>> paths;
    // Only nodes that have a row are visited, so a branch left open inside a collapsed one is not
    // recorded.
    for (int row = 0; row < GetItemCount(); ++row) {
        CTreeItem* node = GetTreeItem(row);
        if (node && HasChildren(node) && !IsCollapsed(node))
            paths.push_back(PathOf(node));
    }
    return paths;
}

void CXSuperGridCtrlCampCirc::ExpandPaths(const std::vector<std::vector<int>>& paths)
{
    // Parents come before their children, which show once the parent opens.
    for (int row = 0; row < GetItemCount(); ++row) {
        CTreeItem* node = GetTreeItem(row);
        if (node && HasChildren(node) && IsCollapsed(node) &&
            std::find(paths.begin(), paths.end(), PathOf(node)) != paths.end())
            Expand(node, row);
    }
}

bool CXSuperGridCtrlCampCirc::ApplySelection()
{
    if (CQEL_GC_Selection::ApplySelection())
        return true;
    // The base has the first say; only a node it does not take is tried as a personal one. A fixed
    // personal row has no item id and so stores custom selection 0.
    const int id = NodeId(GetClickedItem());
    if (id & kPersonal) {
        SetStyleCopy(CDBSelection::kStyleCustom);
        CDBSelection::SetStyle(CDBSelection::kStyleCustom);
        CDBSelection::SetCustomSelection(id / 1024);
        return true;
    }
    return false;
}

int CXSuperGridCtrlCampCirc::BeforeCollapse(CTreeItem* node)
{
    // The button would otherwise stay on the viewport after its row has gone.
    if (node == RootNode() && editButton_)
        editButton_->hide();
    return 1;
}

bool CXSuperGridCtrlCampCirc::IsCriterion() const
{
    const int id = NodeId(GetClickedItem());
    return (id & kPersonal) && id / 1024 != 0;
}

bool CXSuperGridCtrlCampCirc::IsBySelectionCriterion() const
{
    const int id = NodeId(GetClickedItem());
    return (id & kBySelection) == kBySelection && id / 1024 != 0;
}

// Searches depth first and stops at the first match. The children live inside the erased entry, so
// they go with it; returning at once also keeps the loop off the iterator that erase made invalid.
bool CXSuperGridCtrlCampCirc::RemoveFrom(CustomSelectList& list, std::int32_t itemId)
{
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->item_id == itemId) {
            list.erase(it);
            return true;
        }
        if (RemoveFrom(it->children, itemId))
            return true;
    }
    return false;
}

bool CXSuperGridCtrlCampCirc::RemoveCriterion()
{
    const int id = NodeId(GetClickedItem());
    int family = -1;
    if ((id & kByCriteria) == kByCriteria)
        family = CDBSelection::kByCriteria;
    else if ((id & kBySelection) == kBySelection)
        family = CDBSelection::kBySelection;
    if (family < 0 || id / 1024 == 0)
        return false;
    CustomSelectList& copy = family == CDBSelection::kByCriteria ? criteriaCopy_ : selectionCopy_;
    // Runs added by a drop or "Send to criterion ..." since the branch was
    // built are in the settings only: start from them, or they are lost.
    CDBSelection::GetCriteria(copy, family);
    if (!RemoveFrom(copy, id / 1024))
        return false;
    // Saved before the rebuild, because FillPersonalSelections reads both families back from the
    // settings.
    CDBSelection::SetCriteria(copy, family);
    FillPersonalSelections();
    return true;
}

bool CXSuperGridCtrlCampCirc::HitTestCriterion(const QPoint& point, int& id)
{
    id = -1;
    const HitInfo hit = SubItemHitTest(point);
    CTreeItem* node = GetTreeItem(hit.row);
    // Only one row carries the mark: the one under the pointer, if any.
    ClearDropHighlight();
    if (!node)
        return false;
    id = NodeId(node);
    if (!(id & kPersonal) || (id & kByCriteria) == kByCriteria)
        return false;
    // The "By Selection" row is opened and marked as well, so that a drag can reach the criteria
    // below it. It still yields false, as its id has nothing beyond the kBySelection bits.
    Expand(node, hit.row);
    SetDropRow(hit.row);
    viewport()->update();
    return id != (id & kBySelection);
}

void CXSuperGridCtrlCampCirc::ClearDropHighlight()
{
    if (GetDropRow() < 0)
        return;
    SetDropRow(-1);
    viewport()->update();
}

void CXSuperGridCtrlCampCirc::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const
{
    // The row is painted first, so the half-transparent tint lies over its image and text.
    CQEL_GC_Selection::drawRow(painter, option, index);
    if (GetDropRow() < 0 || index.row() != GetDropRow())
        return;
    // The drop target: its image and text tinted and framed in the
    // selection colour.
    const CTreeItem* node = const_cast<CXSuperGridCtrlCampCirc*>(this)->GetTreeItem(index.row());
    if (!node)
        return;
    const QRect cell = CellRect(index.row(), 0);
    const int left = cell.left() + node->GetIndent() * ImageWidth();
    const QRect mark(left, option.rect.top(), std::max(0, viewport()->width() - left), option.rect.height());
    painter->save();
    QColor tint = palette().color(QPalette::Active, QPalette::Highlight);
    painter->setPen(tint);
    tint.setAlpha(90);
    painter->setBrush(tint);
    // One pixel less each way, since the outline is drawn just past the rectangle's right and
    // bottom edges.
    painter->drawRect(mark.adjusted(0, 0, -1, -1));
    painter->restore();
}

void CXSuperGridCtrlCampCirc::PlaceEditButton()
{
    if (!editButton_)
        return;
    const int row = personal_ ? GetRowIndex(personal_) : -1;
    if (row < 0) {
        editButton_->hide();
        return;
    }
    // Right of the row's text, as tall as the row; narrowed (and moved left
    // if it must) so that it stays inside the tree.
    const QRect cell = CellRect(row, 0);
    const int textLeft = cell.left() + GetIndent(personal_) * ImageWidth() + ImageWidth() + 4;
    const int text = fontMetrics().horizontalAdvance(QStringLiteral("Personal Selections"));
    const int available = viewport()->width() - 2;
    int left = textLeft + text + 4;
    // With a viewport 200 wide, 198 is available. A left of 165 leaves 33, which is the width; a
    // left of 180 leaves 18, so the width is held at 30 and the button moves left to 168, over the
    // end of the text.
    const int width = std::clamp(available - left, 30, 40);
    left = std::min(left, available - width);
    const QRect place(left, cell.top(), width, cell.height());
    // Runs after every paint, and moving or showing the button causes another one; touching it
    // only on a change lets that cycle come to rest.
    if (editButton_->geometry() != place)
        editButton_->setGeometry(place);
    if (!editButton_->isVisible())
        editButton_->show();
}

bool CXSuperGridCtrlCampCirc::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return CQEL_GC_Selection::viewportEvent(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    QRect place;
    // Empty when there is no shortened label under the pointer; a tooltip still open from another
    // row is then taken down.
    const QString whole = ShortenedLabelAt(help->pos(), &place);
    if (whole.isEmpty())
        QToolTip::hideText();
    else
        pelmora::ShowPlainToolTip(help->globalPos(), whole, viewport(), place);
    return true;
}

void CXSuperGridCtrlCampCirc::paintEvent(QPaintEvent* event)
{
    // The placing waits until this paint is over, as it may move or show a child widget. With this
    // object as the timer's context, the call is dropped if the tree is destroyed first.
    CQEL_GC_Selection::paintEvent(event);
    // The row may have moved with scrolling, expanding or collapsing.
    QTimer::singleShot(0, this, [this] { PlaceEditButton(); });
}
