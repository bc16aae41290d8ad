#pragma once
// The test and run grid of the run manager: one top-level row per test that
// passes the selection, its runs below; opening a test or a run loads it
// into the document. Filling registers the runs the database lacks.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "analysis/core/testfilecommands.h"
#include "analysis/run_manager/qel_gc_items.h"

class CPelmoraDoc;
class CQELGestioneDBProvePelmora;

// The drop object of a drag: built on the dragged test and runs when the
// drag starts, it answers whether a by-selection criterion may take them and
// adds them on drop.
class IRunDropObject {
public:
    virtual ~IRunDropObject() = default;
    virtual bool CanAddTo(std::int32_t itemId) const = 0;
    // Adds to the criterion when allowed and stores the family; true when it did.
    virtual bool AddToOnDrop(std::int32_t itemId) = 0;
};
using RunDropObjectFactory =
    std::function<std::unique_ptr<IRunDropObject>(std::int32_t testId, const std::vector<std::int32_t>& runCodes)>;

class CXSuperGridCtrlProveRun : public CQEL_GC_Items {
    Q_OBJECT
public:
    explicit CXSuperGridCtrlProveRun(QWidget* parent = nullptr);

    int OnCreate() override;
    void InitColumns() override;
    // first: the test database (CQELGestioneDBProvePelmora); second: the document.
    void Fill(void* database, void* document) override;
    // A double click opens instead of expanding or collapsing.
    void OnDblclk(const QPoint& point) override;

    // Opens the summarised test (every listed run) or run through the document;
    // a test whose row the database no longer has is not opened (testRowGone).
    void OpenSelected();
    // The test of the first selected row (a run row gives its test) as the
    // grid lists it; false when none is selected.
    bool SelectedListedTest(CTestFileCommands::ListedTest& test) const;
    // A test row as the grid lists it.
    static CTestFileCommands::ListedTest ListedTestOf(const CTreeItem& testNode);
    // For "Send to criterion ...": the test and the run codes of the first
    // selected row (a test row gives all its runs).
    void GetSelectionForCriterion(int& testId, std::vector<std::int32_t>& runCodes);
    // For removal from a criterion: a run row names its test only when it is
    // the test's only run.
    void GetSelectionForRemoval(int& testId, std::vector<std::int32_t>& runCodes);

    // A row by what it shows: a test (run id -1) or one of its runs.
    struct RowKey {
        int testId = -1;
        int runId = -1;
        bool operator==(const RowKey&) const = default;
    };
    // The selected rows, first row first.
    std::vector<RowKey> SelectedRowKeys() const;
    // Selects the rows that show these keys and reveals the first; false,
    // leaving the selection as it is, when the grid lists none of them.
    bool SelectRowKeys(const std::vector<RowKey>& keys);

    // --- dragging a test or run onto a by-selection criterion of the tree
    // Builds the drop object of each drag; without one no criterion takes a drop.
    void SetDropObjectFactory(RunDropObjectFactory factory) { dropFactory_ = std::move(factory); }
    // Whether the dragged test or runs may go into the criterion; false
    // outside a drag.
    bool CanDropOn(std::int32_t itemId) const;
    // Adds the dragged test or runs to the criterion when allowed; nothing
    // outside a drag.
    bool DropOn(std::int32_t itemId);
    bool HasDropObject() const { return dropObject_ != nullptr; }

    void OnBegindrag(int row, const QPoint& point) override;
    void OnMouseMove(Qt::MouseButtons buttons, const QPoint& point) override;
    void OnLButtonUp(Qt::KeyboardModifiers flags, const QPoint& point) override;

signals:
    // Opening found no row for the selected test in the database: the grid
    // lists a test that is no longer there.
    void testRowGone();
    // A drag started (the drop object exists).
    void dragStarted();
    // The pointer moved during a drag; the point is in the parent's coordinates.
    void dragMoved(const QPoint& point);
    // The button was released: the parent drops at the point (in its
    // coordinates) while the drop object still exists.
    void dragReleased(const QPoint& point);
    // The drag ended without a release (Escape, another button).
    void dragCancelled();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPoint ToParent(const QPoint& point) const;
    void EndDrag();

    CQELGestioneDBProvePelmora* Database() const;
    CPelmoraDoc* Document() const;
    CTreeItem* FirstSelectedNode() const;

    RunDropObjectFactory dropFactory_;
    std::unique_ptr<IRunDropObject> dropObject_;
};
