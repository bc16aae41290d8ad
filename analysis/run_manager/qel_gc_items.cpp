/*
 * Reduces the selection to its topmost row for the view's commands. The row's icon tells a test
 * from a run and loaded from not loaded. The getters return what the last UpdateSelectedIds
 * stored, so it must run again after the selection changes.
 */
#include "analysis/run_manager/qel_gc_items.h"

#include "analysis/core/testrunlisting.h"

CQEL_GC_Items::CQEL_GC_Items(QWidget* parent) : CQEL_GCBase(parent)
{
    SetDragEnabled(true);
}

int CQEL_GC_Items::GetItemId(const CTreeItem* node) const
{
    return node && node->GetItemInfo() ? node->GetItemInfo()->GetId() : -1;
}

int CQEL_GC_Items::UpdateSelectedIds()
{
    const std::vector<int> rows = GetSelectedRows();
    selectedCount_ = static_cast<int>(rows.size());
    if (rows.empty())
        return 0;
    CTreeItem* node = GetTreeItem(*std::min_element(rows.begin(), rows.end()));
    if (!node)
        return 0;
    selectedTestId_ = selectedRunId_ = -1;
    switch (GetItemIcon(node)) {
    case CTestRunListing::kTestLoaded:
    case CTestRunListing::kTestNotLoaded:
        selectedTestId_ = GetItemId(node);
        loaded_ = GetItemIcon(node) == CTestRunListing::kTestLoaded ? 1 : 0;
        break;
    case CTestRunListing::kRunNotLoaded:
    case CTestRunListing::kRunLoaded:
        // A run hangs below its test in the tree, so the parent node gives the test's id.
        selectedTestId_ = GetItemId(GetParentItem(node));
        selectedRunId_ = GetItemId(node);
        loaded_ = GetItemIcon(node) == CTestRunListing::kRunLoaded ? 1 : 0;
        break;
    default:
        break;
    }
    return 1;
}
