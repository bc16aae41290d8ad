#pragma once
// The base of the grid of tests and runs: rows can be dragged, several rows
// can be selected, and the first selected row is summarised for the view's
// commands (which test, which run, loaded or not).
#include "_common_code/xsuperlistctrl/qel_gcbase.h"

class CQEL_GC_Items : public CQEL_GCBase {
    Q_OBJECT
public:
    explicit CQEL_GC_Items(QWidget* parent = nullptr);

    COLORREF GetFocusCellColour() override { return 192; }

    // Refreshes the summary from the first selected row; 0 when no row is
    // selected (only the count changes then), 1 otherwise.
    int UpdateSelectedIds();
    int GetSelectedCount() const { return selectedCount_; }
    int GetSelectedTestId() const { return selectedTestId_; }
    int GetSelectedRunId() const { return selectedRunId_; }
    int GetLoaded() const { return loaded_; }
    int GetItemId(const CTreeItem* node) const;
    void AutoSizeColumns() { AutoSizeColumnsUseHeader(); }

private:
    int selectedCount_ = 0;
    int selectedTestId_ = -1;
    int selectedRunId_ = -1;
    int loaded_ = 0;
};
