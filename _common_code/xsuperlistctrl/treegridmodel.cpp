/*
 * Holds the tree behind the grid and the flat list of rows it shows. Nodes own their children
 * through unique_ptr, while rows_ only points at the shown nodes in pre-order and each node's
 * storedRow_ is its index there, or -1 without a row. Inserting, removing and rebuilding rows is
 * wrapped in Begin and End calls to the observer, and rows are renumbered before the End call.
 * Rows have to go before their nodes are destroyed. Moving, sorting and re-parenting change the
 * tree first or last, but finish by bringing the rows back in line with it.
 */
#include "_common_code/xsuperlistctrl/treegridmodel.h"

#include <algorithm>
#include <cstdint>

namespace {

// Visits a node before its children and stops the whole walk as soon as visit returns true;
// visitors that must see each node return false. The visitor is passed on by reference, so its
// state lasts through the recursion. It must not change the child lists being walked.
template <typename Visit>
bool PreOrder(CTreeItem* node, Visit&& visit)
{
    if (visit(node))
        return true;
    for (const auto& child : node->Children())
        if (PreOrder(child.get(), visit))
            return true;
    return false;
}

// Folds one character of UTF-8 text at `i` to lower case and advances `i`:
// ASCII letters and the capitals of the Western European letters that test,
// racer and track names may hold. The process's locale plays no part.
std::uint32_t FoldedCharacter(const std::string& text, std::size_t& i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char first = byte(i);
    if (first < 0x80) {
        ++i;
        return first >= 'A' && first <= 'Z' ? first + 0x20u : first;
    }
    if ((first == 0xC3 || first == 0xC5) && i + 1 < text.size()) {
        // Joins the payload bits of a two-byte sequence: C3 89 gives 0xC9, which folds to 0xE9.
        std::uint32_t code = ((first & 0x1Fu) << 6) | (byte(i + 1) & 0x3Fu);
        i += 2;
        // In this block capitals and small letters lie 0x20 apart; 0xD7 is the multiplication sign
        // and has no small form.
        if (code >= 0xC0 && code <= 0xDE && code != 0xD7)
            return code + 0x20;
        if (code == 0x152 || code == 0x160 || code == 0x17D)
            return code + 1;
        if (code == 0x178)
            return 0xFF;
        return code;
    }
    // Any other byte stands for itself.
    ++i;
    // The high bit keeps a raw byte from equalling a decoded character, whose code is at most
    // 0x17F here.
    return 0x100000u | first;
}

}  // namespace

// --- CItemInfo --------------------------------------------------------------

CItemInfo::CItemInfo(const CItemInfo& other)
    : text_(other.text_),
      cells_(other.cells_),
      attributes_(other.attributes_ ? std::make_unique<CellAttributes>(*other.attributes_) : nullptr),
      checked_(other.checked_),
      kind_(other.kind_),
      id_(other.id_),
      secondId_(other.secondId_),
      rowColour_(other.rowColour_)
{
}

CItemInfo& CItemInfo::operator=(const CItemInfo& other)
{
    if (this != &other)
        *this = CItemInfo(other);
    return *this;
}

CItemInfo::~CItemInfo() = default;

CItemInfo::CellAttributes& CItemInfo::Attributes()
{
    // Created on first write, so an item with plain texts carries no attribute maps. The getters
    // therefore test the pointer and answer with their default instead of creating it.
    if (!attributes_)
        attributes_ = std::make_unique<CellAttributes>();
    return *attributes_;
}

void CItemInfo::SetCellText(int i, const std::string& text)
{
    if (i < 0)
        return;
    // Grows the list with empty texts up to the index: setting cell 3 of an empty item leaves four
    // cells.
    if (static_cast<std::size_t>(i) >= cells_.size())
        cells_.resize(static_cast<std::size_t>(i) + 1);
    cells_[static_cast<std::size_t>(i)] = text;
}

std::string CItemInfo::GetCellText(int i) const
{
    return CellTextRef(i);
}

const std::string& CItemInfo::CellTextRef(int i) const
{
    // Static, so that a reference can be returned for an index out of range as well. A reference
    // to a real cell lasts only until the cell list changes.
    static const std::string empty;
    if (i < 0 || static_cast<std::size_t>(i) >= cells_.size())
        return empty;
    return cells_[static_cast<std::size_t>(i)];
}

bool CItemInfo::GetCellKind(int i, CONTROLTYPE& kind) const
{
    if (!attributes_)
        return false;
    const auto it = attributes_->kinds.find(i);
    if (it == attributes_->kinds.end())
        return false;
    // Written only on success; on false the caller's variable keeps its old value.
    kind = it->second;
    return true;
}

bool CItemInfo::GetCellList(int i, std::vector<std::string>& list) const
{
    const std::vector<std::string>* found = GetCellList(i);
    if (!found)
        return false;
    list = *found;
    return true;
}

const std::vector<std::string>* CItemInfo::GetCellList(int i) const
{
    if (!attributes_)
        return nullptr;
    const auto it = attributes_->lists.find(i);
    return it == attributes_->lists.end() ? nullptr : &it->second;
}

COLORREF CItemInfo::GetCellColour(int i) const
{
    if (!attributes_)
        return kNoColor;
    const auto it = attributes_->colours.find(i);
    return it == attributes_->colours.end() ? kNoColor : it->second;
}

int CItemInfo::GetCellImage(int i) const
{
    if (!attributes_)
        return -1;
    const auto it = attributes_->images.find(i);
    return it == attributes_->images.end() ? -1 : it->second;
}

// Texts, cells, ids, check state and colour of the row are replaced, but attributes are merged: an
// entry this item has and the other lacks stays. Kinds and lists are taken for indexes that have a
// cell text, colours for each entry, and images for each entry other than -1.
void CItemInfo::CopyFrom(const CItemInfo& other)
{
    text_ = other.text_;
    cells_ = other.cells_;
    for (int i = 0; i < other.GetCellCount(); ++i) {
        CONTROLTYPE kind;
        if (other.GetCellKind(i, kind))
            Attributes().kinds[i] = kind;
        if (const auto* list = other.GetCellList(i))
            Attributes().lists[i] = *list;
    }
    if (other.attributes_)
        for (const auto& [i, colour] : other.attributes_->colours)
            Attributes().colours[i] = colour;
    checked_ = other.checked_;
    kind_ = other.kind_;
    id_ = other.id_;
    secondId_ = other.secondId_;
    rowColour_ = other.rowColour_;
    if (other.attributes_)
        for (const auto& [i, image] : other.attributes_->images)
            if (image != -1)
                Attributes().images[i] = image;
}

// --- building ---------------------------------------------------------------

CXSuperGridModel::~CXSuperGridModel() = default;

std::unique_ptr<CTreeItem> CXSuperGridModel::MakeNode(std::unique_ptr<CItemInfo> info, CTreeItem* parent)
{
    auto node = std::make_unique<CTreeItem>();
    // A node always gets an item info, an empty one if none is given, which is why the rest of the
    // model uses info_ without a null test.
    node->info_ = info ? std::move(info) : std::make_unique<CItemInfo>();
    node->parent_ = parent;
    // Roots have indent 1, their children 2, and so on; the drawing code multiplies this by the
    // image width.
    node->indent_ = parent ? parent->indent_ + 1 : 1;
    return node;
}

// Needs first between 0 and the row count, and nodes in pre-order. An empty list returns before
// the observer hears of it, so no empty insertion is announced.
void CXSuperGridModel::InsertRows(int first, const std::vector<CTreeItem*>& nodes)
{
    if (nodes.empty())
        return;
    if (observer_)
        observer_->BeginInsertRows(first, static_cast<int>(nodes.size()));
    rows_.insert(rows_.begin() + first, nodes.begin(), nodes.end());
    RenumberFrom(first);
    if (observer_)
        observer_->EndInsertRows();
}

void CXSuperGridModel::RemoveRows(int first, int count)
{
    if (count <= 0)
        return;
    if (observer_)
        observer_->BeginRemoveRows(first, count);
    // Marked while the pointers are still in rows_; a node left with its old number would seem to
    // have a row. The nodes themselves are not destroyed here.
    for (int i = first; i < first + count; ++i)
        rows_[static_cast<std::size_t>(i)]->storedRow_ = -1;
    rows_.erase(rows_.begin() + first, rows_.begin() + first + count);
    RenumberFrom(first);
    if (observer_)
        observer_->EndRemoveRows();
}

void CXSuperGridModel::RenumberFrom(int first)
{
    // Rows before the changed place keep their numbers, so only the rest is walked.
    for (std::size_t i = static_cast<std::size_t>(std::max(0, first)); i < rows_.size(); ++i)
        rows_[i]->storedRow_ = static_cast<int>(i);
}

void CXSuperGridModel::RenumberRows()
{
    RenumberFrom(0);
}

CTreeItem* CXSuperGridModel::InsertRootItem(std::unique_ptr<CItemInfo> info)
{
    auto node = MakeNode(std::move(info), nullptr);
    CTreeItem* raw = node.get();
    roots_.push_back(std::move(node));
    // The new root is last in pre-order, so its row goes to the very end.
    InsertRows(GetItemCount(), {raw});
    return raw;
}

CTreeItem* CXSuperGridModel::InsertItem(CTreeItem* parent, std::unique_ptr<CItemInfo> info, bool update)
{
    if (!parent)
        return nullptr;
    auto node = MakeNode(std::move(info), parent);
    CTreeItem* raw = node.get();
    parent->children_.push_back(std::move(node));
    // Without update the child only joins the tree. The parent is marked collapsed, so that a
    // later Expand gives the child its row.
    if (!update) {
        parent->collapsed_ = true;
        return raw;
    }
    // The child has no row yet, so this yields the row it should get, or -1 when an ancestor is
    // collapsed.
    const int row = GetRowIndex(raw);
    if (row < 0) {
        // The parent is not shown: the child waits for the parent's expansion.
        parent->collapsed_ = true;
        return raw;
    }
    raw->rowChecked_ = raw->info_->IsChecked() != 0;
    InsertRows(row, {raw});
    return raw;
}

// Returns the row of the last child shown, or the given row when there is nothing to open. A node
// at row 4 with three children fills rows 5 to 7 and returns 7.
int CXSuperGridModel::Expand(CTreeItem* node, int row)
{
    if (!node || !HasChildren(node) || !node->collapsed_)
        return row;
    // The row passed in is only a hint; if another node stands there, the real row is looked up.
    if (row < 0 || row >= GetItemCount() || rows_[static_cast<std::size_t>(row)] != node) {
        row = GetRowIndex(node);
        if (row < 0)
            return row;
    }
    node->collapsed_ = false;
    std::vector<CTreeItem*> shown;
    shown.reserve(node->children_.size());
    // Only direct children get rows. This relies on open descendants having been closed when the
    // node was collapsed, as RemoveChildRows does.
    for (const auto& child : node->children_) {
        child->rowChecked_ = child->info_->IsChecked() != 0;
        shown.push_back(child.get());
    }
    InsertRows(row + 1, shown);
    RenumberFrom(row);
    return row + static_cast<int>(shown.size());
}

void CXSuperGridModel::Collapse(CTreeItem* node)
{
    if (!node || !HasChildren(node))
        return;
    const int row = GetRowIndex(node);
    // A hidden node has no rows to take away, so the flag is all that changes.
    if (row < 0) {
        node->collapsed_ = true;
        return;
    }
    RemoveChildRows(node, row + 1);
    RenumberFrom(row);
}

// firstRow is where the descendants begin: normally the row after the node, but the node's former
// row in MoveSubtree, which deletes the node's own row first.
void CXSuperGridModel::RemoveChildRows(CTreeItem* node, int firstRow)
{
    if (!node || node->collapsed_ || !HasChildren(node))
        return;
    node->collapsed_ = true;
    if (firstRow < 0 || firstRow > GetItemCount())
        return;
    int end = firstRow;
    // Pre-order keeps a subtree in one unbroken run of rows, so the first row from outside it ends
    // the search.
    while (end < GetItemCount()) {
        CTreeItem* n = rows_[static_cast<std::size_t>(end)];
        if (n == node || !IsInSubtree(node, n))
            break;
        // Every shown descendant that was open is left closed.
        if (HasChildren(n))
            n->collapsed_ = true;
        ++end;
    }
    RemoveRows(firstRow, end - firstRow);
}

// Takes away the row alone; the node stays in the tree.
void CXSuperGridModel::DeleteRow(int row)
{
    if (row < 0 || row >= GetItemCount())
        return;
    RemoveRows(row, 1);
}

void CXSuperGridModel::DestroyRowsOf(CTreeItem* node)
{
    // Rows must never point at a destroyed node.
    const int row = GetRowIndex(node);
    if (row < 0 || rows_[static_cast<std::size_t>(row)] != node)
        return;
    int end = row + 1;
    while (end < GetItemCount() && IsInSubtree(node, rows_[static_cast<std::size_t>(end)]))
        ++end;
    RemoveRows(row, end - row);
}

bool CXSuperGridModel::RemoveItem(CTreeItem* node)
{
    // Roots are refused here, since they are owned by roots_ and go through RemoveRootItem.
    if (!node || !node->parent_ || !IsInTree(node))
        return false;
    DestroyRowsOf(node);
    auto& siblings = node->parent_->children_;
    const auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& c) { return c.get() == node; });
    // Erasing the owning pointer destroys the node with its whole subtree, so pointers to any of
    // them end here.
    siblings.erase(it);
    return true;
}

void CXSuperGridModel::RemoveRootItem(CTreeItem* node)
{
    const auto it = std::find_if(roots_.begin(), roots_.end(), [&](const auto& r) { return r.get() == node; });
    if (it == roots_.end())
        return;
    DestroyRowsOf(node);
    roots_.erase(std::find_if(roots_.begin(), roots_.end(), [&](const auto& r) { return r.get() == node; }));
}

// Ends the life of each node and of the replaced item infos, so callers must drop the pointers
// they hold, as CQEL_GCBase::Refresh does.
void CXSuperGridModel::ClearTree()
{
    if (observer_)
        observer_->BeginReset();
    rows_.clear();
    roots_.clear();
    replacedInfos_.clear();
    if (observer_)
        observer_->EndReset();
}

void CXSuperGridModel::AttachItemInfo(CTreeItem* node, CItemInfo* info, bool refresh)
{
    if (!node || !info)
        return;
    // The node takes ownership of a different info, which must be allocated with new and have no
    // other owner. The old one is kept until ClearTree, so pointers to it stay usable. Passing the
    // info the node already has must skip this block, or two owners would delete the same object.
    if (node->info_.get() != info) {
        replacedInfos_.push_back(std::move(node->info_));
        node->info_.reset(info);
    }
    if (refresh && node->storedRow_ != -1 && observer_)
        observer_->RowChanged(node->storedRow_);
}

void CXSuperGridModel::RebuildRows()
{
    if (observer_)
        observer_->BeginReset();
    // Nodes that do not come back into the list must not keep an old row number.
    for (CTreeItem* n : rows_)
        n->storedRow_ = -1;
    rows_.clear();
    for (const auto& root : roots_)
        CollectShown(root.get(), rows_);
    RenumberRows();
    if (observer_)
        observer_->EndReset();
}

void CXSuperGridModel::CollectShown(CTreeItem* node, std::vector<CTreeItem*>& out) const
{
    // The node is added without looking at its ancestors, so the caller has to know that it is
    // shown.
    out.push_back(node);
    if (node->collapsed_)
        return;
    for (const auto& child : node->children_)
        CollectShown(child.get(), out);
}

void CXSuperGridModel::ExpandAll()
{
    // All flags are set first and the rows built once afterwards, instead of inserting rows node
    // by node.
    for (const auto& root : roots_)
        PreOrder(root.get(), [&](CTreeItem* n) {
            if (HasChildren(n))
                n->collapsed_ = false;
            // Child rows take their check box from the item info; root rows keep the state they
            // have.
            if (n->parent_)
                n->rowChecked_ = n->info_->IsChecked() != 0;
            return false;
        });
    RebuildRows();
}

void CXSuperGridModel::CollapseAll()
{
    for (const auto& root : roots_)
        PreOrder(root.get(), [&](CTreeItem* n) {
            if (HasChildren(n))
                n->collapsed_ = true;
            return false;
        });
    RebuildRows();
}

// --- queries ----------------------------------------------------------------

bool CXSuperGridModel::IsShown(const CTreeItem* node) const
{
    if (!node)
        return false;
    for (const CTreeItem* p = node->parent_; p; p = p->parent_)
        if (p->collapsed_)
            return false;
    // A node whose topmost ancestor is not one of the roots belongs to no shown tree, even if
    // nothing above it is collapsed.
    const CTreeItem* top = node;
    while (top->parent_)
        top = top->parent_;
    return IsRootItem(top);
}

int CXSuperGridModel::RowAfterShownSubtree(const CTreeItem* node) const
{
    // Follows the last child down as long as it is open and has a row. For a node at row 3 whose
    // last shown descendant is at row 6, the result is 7.
    const CTreeItem* last = node;
    while (!last->collapsed_ && !last->children_.empty() && last->children_.back()->storedRow_ >= 0)
        last = last->children_.back().get();
    return last->storedRow_ + 1;
}

// Gives the node's row, or the row it would get if it is shown in principle but not yet listed, or
// -1 if it is hidden. A result of 0 or more therefore does not prove that the node has a row.
int CXSuperGridModel::GetRowIndex(const CTreeItem* node) const
{
    if (!IsShown(node))
        return -1;
    // The stored number counts only if the list really holds the node at that place.
    if (node->storedRow_ >= 0 && node->storedRow_ < GetItemCount() &&
        rows_[static_cast<std::size_t>(node->storedRow_)] == node)
        return node->storedRow_;
    // A node that has no row yet: the row it gets, after its previous sibling's subtree.
    const auto& siblings = node->parent_ ? node->parent_->children_ : roots_;
    const CTreeItem* previous = nullptr;
    // Finds the nearest earlier sibling with a row. If it stands at row 3 with open children at 4
    // and 5, the node belongs at 6.
    for (const auto& s : siblings) {
        if (s.get() == node)
            break;
        if (s->storedRow_ >= 0)
            previous = s.get();
    }
    if (previous)
        return RowAfterShownSubtree(previous);
    // With no earlier sibling in the list, a child goes directly below its parent and a root to
    // the top.
    return node->parent_ ? node->parent_->storedRow_ + 1 : 0;
}

CTreeItem* CXSuperGridModel::GetTreeItem(int row) const
{
    if (row < 0 || row >= GetItemCount())
        return nullptr;
    return rows_[static_cast<std::size_t>(row)];
}

bool CXSuperGridModel::HasChildren(const CTreeItem* node) const
{
    if (!node)
        return false;
    // A mark other than -1 counts as having children even while the list is empty, so a true
    // result does not allow access to a first child.
    return node->hasChildrenMark_ != -1 || !node->children_.empty();
}

int CXSuperGridModel::GetChildCount(const CTreeItem* node) const
{
    return node ? static_cast<int>(node->children_.size()) : 0;
}

bool CXSuperGridModel::IsRootItem(const CTreeItem* node) const
{
    return GetRootOrdinal(node) != -1;
}

int CXSuperGridModel::GetRootOrdinal(const CTreeItem* node) const
{
    for (std::size_t i = 0; i < roots_.size(); ++i)
        if (roots_[i].get() == node)
            return static_cast<int>(i);
    return -1;
}

bool CXSuperGridModel::IsInSubtree(const CTreeItem* top, const CTreeItem* node)
{
    // Walks up from the node, so a node counts as part of its own subtree and null belongs to
    // none.
    for (const CTreeItem* n = node; n; n = n->parent_)
        if (n == top)
            return true;
    return false;
}

// Gives the pre-order successor of current within start's subtree: first child, else the next
// sibling of the nearest ancestor that has one. At the end it returns current itself, so a loop
// must stop when the result equals what it passed in.
const CTreeItem* CXSuperGridModel::NextInSubtree(const CTreeItem* start, const CTreeItem* current,
                                                 bool shownOnly) const
{
    if (!start || !current)
        return current;
    if (!current->children_.empty() && !(shownOnly && current->collapsed_))
        return current->children_.front().get();
    for (const CTreeItem* n = current; n && n != start; n = n->parent_) {
        const CTreeItem* parent = n->parent_;
        if (!parent)
            break;
        const auto& siblings = parent->children_;
        for (std::size_t i = 0; i + 1 < siblings.size(); ++i)
            if (siblings[i].get() == n)
                return siblings[i + 1].get();
    }
    return current;
}

int CXSuperGridModel::GetNodeCount() const
{
    // Counts collapsed branches too, unlike GetItemCount, which counts rows.
    int count = 0;
    for (const auto& root : roots_)
        PreOrder(root.get(), [&](CTreeItem*) {
            ++count;
            return false;
        });
    return count;
}

void CXSuperGridModel::SetRowCheck(int row, bool checked)
{
    if (CTreeItem* n = GetTreeItem(row)) {
        // Changes the row's flag but not the item info, from which the flag is set again when the
        // child is next expanded.
        n->rowChecked_ = checked;
        if (observer_)
            observer_->RowChanged(row);
    }
}

bool CXSuperGridModel::GetRowCheck(int row) const
{
    const CTreeItem* n = GetTreeItem(row);
    return n && n->rowChecked_;
}

void CXSuperGridModel::SetRowImage(int row, int image)
{
    if (CTreeItem* n = GetTreeItem(row))
        n->rowImage_ = image;
}

// --- moving subtrees --------------------------------------------------------

std::unique_ptr<CItemInfo> CXSuperGridModel::DuplicateItemInfo(const CItemInfo& info)
{
    // A moved row must keep its data: the default copies the whole item info.
    auto copy = std::make_unique<CItemInfo>();
    copy->CopyFrom(info);
    return copy;
}

bool CXSuperGridModel::IsDropRefused(const CTreeItem* source, const CTreeItem* target)
{
    // Refuses moving a root, dropping on the current parent, which would change nothing, and
    // dropping on the node itself or a descendant, which is to be deleted with the source.
    return !source || !target || !source->parent_ || target == source->parent_ || IsInSubtree(source, target);
}

void CXSuperGridModel::CopySubtree(CTreeItem* target, const CTreeItem* source)
{
    for (const auto& child : source->children_) {
        // Copies are added without rows, which leaves each copied parent collapsed. The target
        // must lie outside the source, or the list being walked would grow during the copy.
        CTreeItem* copy = InsertItem(target, DuplicateItemInfo(*child->info_), false);
        CopySubtree(copy, child.get());
    }
}

int CXSuperGridModel::CopyUnder(CTreeItem* target, const CTreeItem* source)
{
    if (!target || !source)
        return 0;
    // An open target shows the copy at once; a collapsed one stays closed and shows it when
    // expanded.
    CTreeItem* copy = InsertItem(target, DuplicateItemInfo(*source->info_), !target->collapsed_);
    if (!source->children_.empty())
        CopySubtree(copy, source);
    return 1;
}

// Moves by copying and then deleting the source, so pointers to the moved nodes do not survive;
// SetParentItem keeps them.
bool CXSuperGridModel::MoveSubtree(int dragRow, int dropRow)
{
    if (dragRow == dropRow)
        return false;
    CTreeItem* source = GetTreeItem(dragRow);
    CTreeItem* target = GetTreeItem(dropRow);
    if (!source || !target || IsDropRefused(source, target))
        return false;
    if (!CopyUnder(target, source))
        return false;
    // Looked up again, because the copy may have pushed the source down: dragging row 8 onto row 2
    // with children at 3 and 4 puts the copy at 5 and the source at 9.
    const int row = GetRowIndex(source);
    DeleteRow(row);
    RemoveChildRows(source, row);
    RemoveItem(source);
    RenumberRows();
    return true;
}

// --- re-parenting -----------------------------------------------------------

bool CXSuperGridModel::IsInTree(const CTreeItem* node) const
{
    // Collapsed ancestors do not matter here, unlike in IsShown; only the topmost node has to be
    // one of the roots.
    if (!node)
        return false;
    const CTreeItem* top = node;
    while (top->parent_)
        top = top->parent_;
    return IsRootItem(top);
}

// Hangs the same node elsewhere as the last child, or as the last root when parent is null, so
// pointers to it stay valid. Returns true without any change if it is already there.
bool CXSuperGridModel::SetParentItem(CTreeItem* node, CTreeItem* parent)
{
    // A parent below the node itself would make a cycle that every walk up the
    // tree would follow for ever.
    if (!IsInTree(node) || (parent && (!IsInTree(parent) || IsInSubtree(node, parent))))
        return false;
    if (node->parent_ == parent)
        return true;
    // Done while the node still hangs in its old place, since finding its row depends on its
    // ancestors and siblings.
    DestroyRowsOf(node);
    auto& owners = node->parent_ ? node->parent_->children_ : roots_;
    const auto it = std::find_if(owners.begin(), owners.end(), [&](const auto& c) { return c.get() == node; });
    // Ownership is taken out before the erase, which would otherwise destroy the node.
    std::unique_ptr<CTreeItem> owned = std::move(*it);
    owners.erase(it);

    node->parent_ = parent;
    // Pre-order sets each parent's indent before its children's.
    PreOrder(node, [&](CTreeItem* n) {
        n->indent_ = n == node ? (parent ? parent->indent_ + 1 : 1) : n->parent_->indent_ + 1;
        return false;
    });
    if (parent)
        parent->children_.push_back(std::move(owned));
    else
        roots_.push_back(std::move(owned));

    // The node is now last among its siblings and has no row, so this is the place where its rows
    // belong.
    const int row = GetRowIndex(node);
    if (row < 0) {
        // Hidden under a collapsed or hidden parent: the node waits for the
        // parent's expansion, as a child inserted without a row does, and its
        // own subtree is left closed, as collapsing an ancestor leaves it.
        if (parent)
            parent->collapsed_ = true;
        PreOrder(node, [&](CTreeItem* n) {
            if (HasChildren(n))
                n->collapsed_ = true;
            return false;
        });
        return true;
    }
    std::vector<CTreeItem*> shown;
    // Open branches stay open, so the whole shown part of the subtree returns as one block, not
    // just the node.
    CollectShown(node, shown);
    for (CTreeItem* n : shown)
        if (n->parent_)
            n->rowChecked_ = n->info_->IsChecked() != 0;
    InsertRows(row, shown);
    return true;
}

// --- sorting ----------------------------------------------------------------

namespace {

// Items in the order of their texts; equal texts keep their order.
void SortByText(std::vector<std::unique_ptr<CTreeItem>>& items)
{
    // Compares bytes, so ASCII capitals come before small letters: "Zebra" sorts ahead of "apple".
    // Only the owning pointers change places, so pointers to nodes stay valid.
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
        return a->GetItemInfo()->GetText() < b->GetItemInfo()->GetText();
    });
}

}  // namespace

void CXSuperGridModel::SortChildList(CTreeItem* node, bool allLevels)
{
    auto& children = node->children_;
    // Changes the tree only; the caller has to put the rows in the new order afterwards.
    SortByText(children);
    if (allLevels)
        for (const auto& child : children)
            SortChildList(child.get(), true);
}

void CXSuperGridModel::ReorderShownRows(CTreeItem* node)
{
    const int row = GetRowIndex(node);
    if (row < 0 || rows_[static_cast<std::size_t>(row)] != node || node->collapsed_)
        return;
    int end = row + 1;
    while (end < GetItemCount() && IsInSubtree(node, rows_[static_cast<std::size_t>(end)]))
        ++end;
    std::vector<CTreeItem*> shown;
    // Sorting leaves the collapsed flags alone, so the same nodes come back in a new order.
    for (const auto& child : node->children_)
        CollectShown(child.get(), shown);
    // For a node at row 2 with descendants at 3 to 6, end is 7 and four rows are removed.
    RemoveRows(row + 1, end - row - 1);
    InsertRows(row + 1, shown);
}

void CXSuperGridModel::SortChildItems(CTreeItem* node, bool allLevels)
{
    if (!IsInTree(node))
        return;
    SortChildList(node, allLevels);
    ReorderShownRows(node);
}

void CXSuperGridModel::Sort(bool allLevels)
{
    if (roots_.empty())
        return;
    // Closing the roots first means the rebuild at the end lists the roots alone.
    for (const auto& root : roots_)
        Collapse(root.get());
    if (allLevels)
        for (const auto& root : roots_)
            SortChildList(root.get(), true);
    SortByText(roots_);
    // The roots' rows come back without their check boxes.
    for (const auto& root : roots_)
        root->rowChecked_ = false;
    RebuildRows();
}

// --- searching --------------------------------------------------------------

bool CXSuperGridModel::SameTextNoCase(const std::string& a, const std::string& b)
{
    std::size_t i = 0, j = 0;
    // Each text has its own index, because a character may take one or two bytes. Both must reach
    // their end, so "ab" does not match "abc".
    while (i < a.size() && j < b.size())
        if (FoldedCharacter(a, i) != FoldedCharacter(b, j))
            return false;
    return i == a.size() && j == b.size();
}

CTreeItem* CXSuperGridModel::FindItemWithTexts(const std::string& itemText,
                                               const std::vector<std::string>& cellTexts) const
{
    if (GetItemCount() == 0)
        return nullptr;
    // The item text must match exactly, the cell texts without regard to case and in any column.
    // One cell may satisfy two equal wanted texts, and an empty list leaves the item text as the
    // only test.
    const auto matches = [&](const CTreeItem* n) {
        const CItemInfo& info = *n->info_;
        if (info.GetText() != itemText)
            return false;
        for (const std::string& wanted : cellTexts) {
            bool found = false;
            for (int c = 0; c < info.GetCellCount() && !found; ++c)
                found = SameTextNoCase(info.CellTextRef(c), wanted);
            if (!found)
                return false;
        }
        return true;
    };
    CTreeItem* result = nullptr;
    // Walks the tree, not the rows, so nodes in collapsed branches are found too; the first in
    // pre-order wins.
    for (const auto& root : roots_)
        if (PreOrder(root.get(), [&](CTreeItem* n) {
                if (!matches(n))
                    return false;
                result = n;
                return true;
            }))
            return result;
    return nullptr;
}

CTreeItem* CXSuperGridModel::FindUnderRoot(const std::string& rootText, const std::string& text) const
{
    CTreeItem* result = nullptr;
    for (const auto& root : roots_) {
        if (root->info_->GetText() != rootText)
            continue;
        // Starts at the children, so the root itself is never the result. If several roots share
        // the text, the search goes on to the next one.
        for (const auto& child : root->children_)
            if (PreOrder(child.get(), [&](CTreeItem* n) {
                    if (n->info_->GetText() != text)
                        return false;
                    result = n;
                    return true;
                }))
                return result;
    }
    return nullptr;
}

CTreeItem* CXSuperGridModel::FindInSubtree(CTreeItem* start, const std::string& text)
{
    if (!start)
        return nullptr;
    if (start->info_->GetText() == text)
        return start;
    // All direct children are tested before any is entered, so a match among them wins over a
    // deeper one under an earlier child, where a pre-order walk would pick the deeper.
    for (const auto& child : start->children_)
        if (child->info_->GetText() == text)
            return child.get();
    for (const auto& child : start->children_)
        if (CTreeItem* found = FindInSubtree(child.get(), text))
            return found;
    return nullptr;
}
