#pragma once
#include <string>
// The selection tree's fixed branches: "Show all", the championships that
// have tests with their tracks, and the periods under "Historical". A click
// on a row writes the row's choice into the selection settings and tells the
// view through selectionChanged.
//
// Node ids encode what a node selects: 1, 2, 4 and 8 give the branch, 0x100
// and 0x200 the level, and a database key or criterion id times 1024 fills
// the bits from bit 10 up.
#include "_common_code/xsuperlistctrl/qel_gcbase.h"

class CQELGestioneDBProvePelmora;

class CQEL_GC_Selection : public CQEL_GCBase {
    Q_OBJECT
public:
    enum NodeId : int {
        kShowAll = 1,
        kChampTrack = 2,
        kChampionship = 0x102,
        kTrack = 0x202,
        kHistorical = 4,
        kToday = 0x104,
        kYesterday = 0x204,
        kPastWeek = 0x404,
        kPastMonth = 0x804,
        kPast3Months = 0x1004,
        kPastYear = 0x2004,
        kPersonal = 8,
        kByCriteria = 0x108,
        kBySelection = 0x208,
    };
    // Node kinds (images).
    enum Kind : int { kKindFixed = 0, kKindPeriod = 2, kKindChampionship = 5, kKindTrack = 6, kKindCriterion = 7 };

    explicit CQEL_GC_Selection(QWidget* parent = nullptr);

    void InitColumns() override;
    // first: the test database (CQELGestioneDBProvePelmora); second: the document.
    void Fill(void* database, void* document) override;
    // Writes the remembered node's choice into the settings; false for a
    // node that selects nothing of this branch.
    virtual bool ApplySelection();
    void OnClick(const QPoint& point) override;
    // Opening the branch of the remembered node shows that node selected again.
    int BeforeExpand(CTreeItem* node, int row) override;

    CTreeItem* RootNode() const { return root_; }
    int Style() const { return style_; }

signals:
    // The user picked a node; the settings hold the choice.
    void selectionChanged();

protected:
    CTreeItem* AddNode(CTreeItem* parent, const std::string& text, int id, int kind);
    int NodeId(const CTreeItem* node) const;
    void SetStyleCopy(int style) { style_ = style; }
    // Says why the last Fill could not read the test database, once the tree
    // is whole; the same reason is said once, not at every refill.
    void TellFillFailure();

private:
    std::string fillFailure_;
    CTreeItem* root_ = nullptr;
    int style_ = 0;
};
