#pragma once
// The tree behind the tree grid and the rows it shows, apart from any widget.
// Every node owns its children and the data of its row; the shown rows are
// the nodes of the tree in pre-order, skipping the children of collapsed
// nodes. Rows are renumbered from the first row that changed, so a grid filled
// from top to bottom costs time in proportion to its rows.
#include "_common_code/qel_picture_button/colorref.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The data of one row: its texts (UTF-8) and attributes.
class CItemInfo {
public:
    enum CONTROLTYPE : std::int32_t { edit = 0, combobox = 1 };

    void SetText(std::string text) { text_ = std::move(text); }
    const std::string& GetText() const { return text_; }
    // Cell i is column i + 1.
    void SetCellText(int i, const std::string& text);
    void AddCellText(std::string text) { cells_.push_back(std::move(text)); }
    // All cells at once, cell i being column i + 1.
    void SetCellTexts(std::vector<std::string> cells) { cells_ = std::move(cells); }
    std::string GetCellText(int i) const;
    // The cell's text without a copy, for reading many cells at once; valid
    // until the cells change.
    const std::string& CellTextRef(int i) const;
    int GetCellCount() const { return static_cast<int>(cells_.size()); }
    void SetChecked(int state) { checked_ = state; }
    int IsChecked() const { return checked_; }
    void SetKind(int kind) { kind_ = kind; }
    int GetKind() const { return kind_; }
    void SetId(int id) { id_ = id; }
    int GetId() const { return id_; }
    void SetSecondId(int id) { secondId_ = id; }
    int GetSecondId() const { return secondId_; }
    void SetCellKind(int i, CONTROLTYPE kind) { Attributes().kinds[i] = kind; }
    bool GetCellKind(int i, CONTROLTYPE& kind) const;
    void SetCellList(int i, const std::vector<std::string>& list) { Attributes().lists[i] = list; }
    bool GetCellList(int i, std::vector<std::string>& list) const;
    const std::vector<std::string>* GetCellList(int i) const;
    void SetCellColour(int i, COLORREF colour) { Attributes().colours[i] = colour; }
    COLORREF GetCellColour(int i) const;
    void SetCellImage(int i, int image) { Attributes().images[i] = image; }
    int GetCellImage(int i) const;
    void SetRowColour(COLORREF colour) { rowColour_ = colour; }
    COLORREF GetRowColour() const { return rowColour_; }
    void CopyFrom(const CItemInfo& other);

    CItemInfo() = default;
    CItemInfo(const CItemInfo& other);
    CItemInfo& operator=(const CItemInfo& other);
    CItemInfo(CItemInfo&&) noexcept = default;
    CItemInfo& operator=(CItemInfo&&) noexcept = default;
    ~CItemInfo();

private:
    std::string text_;
    std::vector<std::string> cells_;
    // What few cells have: kept apart so a plain row stays small (large
    // grids hold tens of thousands of rows).
    struct CellAttributes {
        std::map<int, CONTROLTYPE> kinds;
        std::map<int, COLORREF> colours;
        std::map<int, std::vector<std::string>> lists;
        std::map<int, int> images;
    };
    CellAttributes& Attributes();

    std::unique_ptr<CellAttributes> attributes_;
    int checked_ = 0;
    int kind_ = -1;
    int id_ = -1;
    int secondId_ = 0;
    COLORREF rowColour_ = kNoColor;
};

// One node of the tree.
class CTreeItem {
public:
    CTreeItem* GetParent() const { return parent_; }
    CItemInfo* GetItemInfo() const { return info_.get(); }
    const std::vector<std::unique_ptr<CTreeItem>>& Children() const { return children_; }
    bool IsCollapsed() const { return collapsed_; }
    int GetIndent() const { return indent_; }
    int GetStoredRow() const { return storedRow_; }
    // The has-children mark: any value other than -1 makes the node count as
    // having children even while it has none.
    void SetHasChildrenMark(int mark) { hasChildrenMark_ = mark; }
    int GetHasChildrenMark() const { return hasChildrenMark_; }
    // The row's check box and image as the list row shows them.
    bool RowChecked() const { return rowChecked_; }
    int RowImage() const { return rowImage_; }

private:
    friend class CXSuperGridModel;
    std::vector<std::unique_ptr<CTreeItem>> children_;
    CTreeItem* parent_ = nullptr;
    std::unique_ptr<CItemInfo> info_;
    bool collapsed_ = false;
    int storedRow_ = -1;
    int indent_ = -1;
    int hasChildrenMark_ = -1;
    bool rowChecked_ = false;
    int rowImage_ = 0;
};

// Told before and after the shown rows change, so a view can follow.
class TreeGridObserver {
public:
    virtual ~TreeGridObserver() = default;
    virtual void BeginInsertRows(int first, int count) = 0;
    virtual void EndInsertRows() = 0;
    virtual void BeginRemoveRows(int first, int count) = 0;
    virtual void EndRemoveRows() = 0;
    virtual void BeginReset() = 0;
    virtual void EndReset() = 0;
    virtual void RowChanged(int row) = 0;
};

class CXSuperGridModel {
public:
    CXSuperGridModel() = default;
    virtual ~CXSuperGridModel();
    CXSuperGridModel(const CXSuperGridModel&) = delete;
    CXSuperGridModel& operator=(const CXSuperGridModel&) = delete;

    void SetObserver(TreeGridObserver* observer) { observer_ = observer; }

    // Building and changing the tree.
    CTreeItem* InsertRootItem(std::unique_ptr<CItemInfo> info = nullptr);
    CTreeItem* InsertItem(CTreeItem* parent, std::unique_ptr<CItemInfo> info = nullptr,
                          bool update = false);
    int Expand(CTreeItem* node, int row);
    void Collapse(CTreeItem* node);
    void RemoveChildRows(CTreeItem* node, int firstRow);
    bool RemoveItem(CTreeItem* node);
    void RemoveRootItem(CTreeItem* node);
    void ClearTree();
    // The node takes ownership of `info` (new'd by the caller) unless it is
    // already the node's own; a replaced item info stays alive until the tree
    // is cleared, so a caller still holding it reads valid data.
    void AttachItemInfo(CTreeItem* node, CItemInfo* info, bool refresh);
    // Deletes one shown row (its node stays in the tree).
    void DeleteRow(int row);
    // Opens or closes every node at once, in one pass over the tree.
    void ExpandAll();
    void CollapseAll();

    // Navigation and queries.
    int GetRowIndex(const CTreeItem* node) const;
    void RenumberRows();
    int GetItemCount() const { return static_cast<int>(rows_.size()); }
    CTreeItem* GetTreeItem(int row) const;
    CItemInfo* GetItemInfo(const CTreeItem* node) const { return node ? node->info_.get() : nullptr; }
    CTreeItem* GetParentItem(const CTreeItem* node) const { return node ? node->parent_ : nullptr; }
    int GetIndent(const CTreeItem* node) const { return node->indent_; }
    void SetIndent(CTreeItem* node, int indent) { node->indent_ = indent; }
    bool IsCollapsed(const CTreeItem* node) const { return node->collapsed_; }
    void SetCollapsed(CTreeItem* node, bool collapsed) { node->collapsed_ = collapsed; }
    int GetStoredRow(const CTreeItem* node) const { return node->storedRow_; }
    void SetStoredRow(CTreeItem* node, int row) { node->storedRow_ = row; }
    bool HasChildren(const CTreeItem* node) const;
    int GetChildCount(const CTreeItem* node) const;
    const std::vector<std::unique_ptr<CTreeItem>>& GetRoots() const { return roots_; }
    bool IsRootItem(const CTreeItem* node) const;
    int GetRootOrdinal(const CTreeItem* node) const;
    static bool IsInSubtree(const CTreeItem* top, const CTreeItem* node);
    // The node after `current` in a pre-order walk of the nodes below `start`;
    // `current` itself when it is the last one.
    const CTreeItem* NextInSubtree(const CTreeItem* start, const CTreeItem* current,
                                   bool shownOnly) const;
    int GetNodeCount() const;
    // Makes `parent` the node's parent: the node moves with its subtree to the
    // end of the parent's children (to the end of the roots for none), and the
    // rows follow. FALSE, with nothing changed, for a node or parent that is
    // not in the tree or a parent inside the node's own subtree.
    bool SetParentItem(CTreeItem* node, CTreeItem* parent);

    // Sorting by item text, ascending in byte order (case-sensitive); nodes
    // with equal texts end in no particular order. Sort collapses every root
    // and shows the roots alone in their new order; with allLevels the
    // children at every depth are sorted first.
    void Sort(bool allLevels);
    // Sorts the node's children (with allLevels, every level below it too);
    // rows already shown follow the new order.
    void SortChildItems(CTreeItem* node, bool allLevels);

    // Searching: item texts are compared case-sensitively, cell texts without
    // regard to case. FindItemWithTexts: the first node, over the roots and
    // each root's subtree in pre-order (hidden nodes too), with that item text
    // and, for each given cell text, some cell holding it; none while no row
    // is shown.
    CTreeItem* FindItemWithTexts(const std::string& itemText, const std::vector<std::string>& cellTexts) const;
    // The first node below a root with the root's text (the root excluded), in
    // pre-order, whose item text is `text`.
    CTreeItem* FindUnderRoot(const std::string& rootText, const std::string& text) const;
    // The start node when its text is `text`; otherwise its first direct child
    // with that text; otherwise the first find of the same search in each
    // child in order.
    static CTreeItem* FindInSubtree(CTreeItem* start, const std::string& text);
    // Cell texts equal without regard to case (ASCII and the Western European
    // letters, whatever the process's locale).
    static bool SameTextNoCase(const std::string& a, const std::string& b);
    // The row's check box (the list's state image) and the row's image.
    void SetRowCheck(int row, bool checked);
    bool GetRowCheck(int row) const;
    void SetRowImage(int row, int image);

    // A copy of an item info for a dragged subtree; none by default.
    virtual std::unique_ptr<CItemInfo> DuplicateItemInfo(const CItemInfo& info);
    // Moving a subtree: whether a drop of `source` onto `target` is refused
    // (a root, onto its parent, onto itself or below itself).
    static bool IsDropRefused(const CTreeItem* source, const CTreeItem* target);
    // Copies `source` with its subtree as the last child of `target`.
    int CopyUnder(CTreeItem* target, const CTreeItem* source);
    // Moves the subtree of the node in `dragRow` under the node in `dropRow`;
    // FALSE when the drop is refused or fails.
    bool MoveSubtree(int dragRow, int dropRow);

private:
    std::unique_ptr<CTreeItem> MakeNode(std::unique_ptr<CItemInfo> info, CTreeItem* parent);
    void InsertRows(int first, const std::vector<CTreeItem*>& nodes);
    void RemoveRows(int first, int count);
    void RenumberFrom(int first);
    int RowAfterShownSubtree(const CTreeItem* node) const;
    bool IsShown(const CTreeItem* node) const;
    void CollectShown(CTreeItem* node, std::vector<CTreeItem*>& out) const;
    void CopySubtree(CTreeItem* target, const CTreeItem* source);
    void RebuildRows();
    bool IsInTree(const CTreeItem* node) const;
    static void SortChildList(CTreeItem* node, bool allLevels);
    // Lays the shown rows below a shown, expanded node out again in tree order.
    void ReorderShownRows(CTreeItem* node);
    void DestroyRowsOf(CTreeItem* node);

    std::vector<std::unique_ptr<CTreeItem>> roots_;
    std::vector<CTreeItem*> rows_;
    std::vector<std::unique_ptr<CItemInfo>> replacedInfos_;
    TreeGridObserver* observer_ = nullptr;
};
