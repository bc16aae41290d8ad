#pragma once
// "Add to Personal Selection": the by-selection criteria as a tree, bold
// where the test or run being added can still go; OK adds it to the chosen
// criterion. Without a window the same object answers the drop checks of a
// drag from the test and run grid onto the selection tree.
#include <QDialog>

#include <cstdint>
#include <map>
#include <vector>

#include "analysis/core/dbselection.h"

class QLabel;
class QPushButton;
class QTreeWidget;

class CDlg_AddToPersonal : public QDialog {
    Q_OBJECT
public:
    static constexpr int kCompactHeight = 195;
    static constexpr int kExplainedHeight = 285;

    CDlg_AddToPersonal(std::int32_t testId, const std::vector<std::int32_t>& runCodes, QWidget* parent = nullptr);
    // Without a test or runs: no criterion can take anything, so the tree
    // shows no bold item and OK stays disabled.
    explicit CDlg_AddToPersonal(QWidget* parent);

    // Copies the by-selection family and builds the tree (with a window) or
    // the drop permissions (without).
    void PrepareCriteria();
    // Without a window only: whether the criterion may take the runs.
    bool CanAddTo(std::int32_t itemId) const;
    // Without a window only: adds to the criterion when allowed and stores
    // the family; true when it did.
    bool AddToOnDrop(std::int32_t itemId);

    // Binds the window (the object stops being window-less), fills the tree
    // and runs the dialog.
    int DoModal();
    // Binds the window without running it (DoModal's first half).
    void DoDataExchange();

    QTreeWidget* Tree() const { return m_tree; }
    QLabel* Note() const { return m_note; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }

    void accept() override;

private:
    void OnSelchangedTree();
    void CompactLayout();
    void PlaceButtons();

    CustomSelectList m_criteria;
    QTreeWidget* m_tree;
    std::int32_t m_testId;
    std::vector<std::int32_t> m_runCodes;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QLabel* m_note;
    bool m_windowLess = true;
    std::map<std::int32_t, bool> m_dropPermissions;
};
