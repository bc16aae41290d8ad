#pragma once
// The base of the grids that show the test database: filled by one operation
// from two objects handed over once and refilled from them on request; the
// row image follows the node's kind; a click on a drop-down cell opens its
// list; rows can be dragged only where a grid allows it.
#include "_common_code/xsuperlistctrl/xsupergridctrl.h"

class CQEL_GCBase : public CXSuperGridCtrl {
    Q_OBJECT
public:
    explicit CQEL_GCBase(QWidget* parent = nullptr);

    // Each grid stores both arguments (SetFillArguments) and builds its tree.
    virtual void Fill(void* first, void* second) = 0;
    // ClearTree, then Fill with the stored arguments; nothing before a Fill.
    virtual void Refresh();
    // Each grid inserts its columns.
    virtual void InitColumns() = 0;
    // Stores the kind and re-attaches the item info without rewriting the row.
    virtual int SetItemIcon(CTreeItem* node, int kind);
    // Creation of the window: call once after construction (runs InitColumns).
    virtual int OnCreate();
    // The click notification: remembers the node under the point.
    virtual void OnClick(const QPoint& point);

    std::unique_ptr<CItemInfo> DuplicateItemInfo(const CItemInfo& info) override;
    int GetItemIcon(CTreeItem* node) override;
    void OnCellClick(Qt::KeyboardModifiers flags, const QPoint& point, const HitInfo& hit) override;
    QPixmap CreateDragImage(int row) override;
    int ItemHook1(CTreeItem* node, int row) override;
    int OnReturnKey() override;

    int RevealClickedItem();

    CTreeItem* GetClickedItem() const { return clickedItem_; }
    void SetClickedItem(CTreeItem* node) { clickedItem_ = node; }
    void SetDragEnabled(bool on) { dragEnabled_ = on; }
    bool GetDragEnabled() const { return dragEnabled_; }
    void* FirstFillArgument() const { return first_; }
    void* SecondFillArgument() const { return second_; }

protected:
    void SetFillArguments(void* first, void* second) { first_ = first; second_ = second; }
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    CTreeItem* clickedItem_ = nullptr;
    void* first_ = nullptr;
    void* second_ = nullptr;
    bool dragEnabled_ = false;
};
