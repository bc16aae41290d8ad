#pragma once
// The test and run grid of the run manager: one top-level row per test that
// passes the selection, its runs below; opening a test or a run loads it
// into the document. Filling registers the runs the database lacks.
#include <cstdint>
#include <vector>

#include "analysis/run_manager/qel_gc_items.h"

class CPelmoraDoc;
class CQELGestioneDBProvePelmora;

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

    // Opens the summarised test (every listed run) or run through the document.
    void OpenSelected();
    // For "Send to criterion ...": the test and the run codes of the first
    // selected row (a test row gives all its runs).
    void GetSelectionForCriterion(int& testId, std::vector<std::int32_t>& runCodes);
    // For removal from a criterion: a run row names its test only when it is
    // the test's only run.
    void GetSelectionForRemoval(int& testId, std::vector<std::int32_t>& runCodes);

private:
    CQELGestioneDBProvePelmora* Database() const;
    CPelmoraDoc* Document() const;
    CTreeItem* FirstSelectedNode() const;
};
