/*
 * Keeps a tree grid that can be emptied and refilled from the same two arguments, and links mouse
 * and key input to its nodes. Refresh drops the remembered node between clearing and filling,
 * because that pointer dies with the old tree. OnClick sets the pointer again, and
 * RevealClickedItem later selects and expands that node.
 */
#include "_common_code/xsuperlistctrl/qel_gcbase.h"

#include <QMouseEvent>

CQEL_GCBase::CQEL_GCBase(QWidget* parent) : CXSuperGridCtrl(parent)
{
}

void CQEL_GCBase::Refresh()
{
    if (!first_ || !second_)
        return;
    ClearTree();
    clickedItem_ = nullptr;   // it was a node of the cleared tree
    Fill(first_, second_);
}

int CQEL_GCBase::SetItemIcon(CTreeItem* node, int kind)
{
    CItemInfo* info = GetItemInfo(node);
    if (!info)
        return 0;
    info->SetKind(kind);
    AttachItemInfo(node, info, false);
    return 1;
}

int CQEL_GCBase::OnCreate()
{
    InitColumns();
    return 0;
}

void CQEL_GCBase::OnClick(const QPoint& point)
{
    const HitInfo hit = SubItemHitTest(point);
    clickedItem_ = GetTreeItem(hit.row);
}

void CQEL_GCBase::mouseReleaseEvent(QMouseEvent* event)
{
    // Worked out before the base handler runs, so the drag state that counts is the one from
    // before the release is handled.
    const bool notify = event->button() == Qt::LeftButton && ClickNotified() && !IsDragging();
    CXSuperGridCtrl::mouseReleaseEvent(event);
    if (notify)
        OnClick(event->position().toPoint());
}

std::unique_ptr<CItemInfo> CQEL_GCBase::DuplicateItemInfo(const CItemInfo& info)
{
    auto copy = std::make_unique<CItemInfo>();
    copy->CopyFrom(info);
    return copy;
}

int CQEL_GCBase::GetItemIcon(CTreeItem* node)
{
    if (!node)
        return 0;
    // A kind of -1 means the node has no image of its own, so the tree state decides: 1 for a
    // collapsed parent, 0 for an open one, 2 for a leaf.
    const int kind = node->GetItemInfo()->GetKind();
    if (kind != -1)
        return kind;
    if (HasChildren(node))
        return IsCollapsed(node) ? 1 : 0;
    return 2;
}

void CQEL_GCBase::OnCellClick(Qt::KeyboardModifiers, const QPoint&, const HitInfo& hit)
{
    CTreeItem* node = GetTreeItem(hit.row);
    if (!node || hit.column < 1)
        return;
    CItemInfo::CONTROLTYPE kind;
    // Column 0 holds the tree, so cells are numbered from column 1: a click in column 3 reads cell
    // 2.
    if (node->GetItemInfo()->GetCellKind(hit.column - 1, kind) && kind == CItemInfo::combobox) {
        std::vector<std::string> list;
        node->GetItemInfo()->GetCellList(hit.column - 1, list);
        OpenCellCombo(hit.row, hit.column, list);
    }
}

QPixmap CQEL_GCBase::CreateDragImage(int row)
{
    return dragEnabled_ ? CXSuperGridCtrl::CreateDragImage(row) : QPixmap();
}

int CQEL_GCBase::ItemHook1(CTreeItem*, int)
{
    return 1;
}

int CQEL_GCBase::OnReturnKey()
{
    return OpenFocusCellCombo();
}

int CQEL_GCBase::RevealClickedItem()
{
    if (!clickedItem_)
        return -1;
    RevealAndSelect(clickedItem_);
    return Expand(clickedItem_, GetRowIndex(clickedItem_));
}
