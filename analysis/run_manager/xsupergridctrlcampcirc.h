#pragma once
// The selection tree of the run manager: the fixed branches and the personal
// criteria under "Personal Selections" ("By Criteria" and "By Selection",
// each holding its family as a tree), with an "Edit" button on the
// "Personal Selections" row that asks for the criteria editor.
#include <QPushButton>

#include "analysis/core/dbselection.h"
#include "analysis/run_manager/qel_gc_selection.h"

class CXSuperGridCtrlCampCirc : public CQEL_GC_Selection {
    Q_OBJECT
public:
    explicit CXSuperGridCtrlCampCirc(QWidget* parent = nullptr);

    int OnCreate() override;
    void Fill(void* database, void* document) override;
    bool ApplySelection() override;
    int BeforeCollapse(CTreeItem* node) override;
    COLORREF GetFocusCellColour() override { return 192; }

    // Rebuilds the personal branch from the settings.
    void FillPersonalSelections();
    // Removes the remembered criterion with its sub-criteria and hands the
    // family to the settings; true when removed.
    bool RemoveCriterion();
    bool IsCriterion() const;
    bool IsBySelectionCriterion() const;
    // The id of the node under the point (-1 when none); true only for a
    // by-selection criterion, which is expanded and marked as drop target.
    // Any other node, or none, loses the mark.
    bool HitTestCriterion(const QPoint& point, int& id);
    // Takes the drop mark off (the drag ended).
    void ClearDropHighlight();

    // The open branches, each as the node ids from the root down (a track's
    // id alone is not unique: every championship can hold it).
    std::vector<std::vector<int>> ExpandedPaths() const;
    // Opens the nodes at these paths that the tree still holds.
    void ExpandPaths(const std::vector<std::vector<int>>& paths);

    QPushButton* EditButton() const { return editButton_; }
    CTreeItem* PersonalNode() const { return personal_; }

signals:
    // The "Edit" button: the criteria editor is wanted.
    void editCriteriaRequested();

protected:
    // A name the tree's width shortens shows whole as the tooltip of its text.
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void InsertCriteria(CTreeItem* parent, const CustomSelectList& list, int family, int style, int wanted);
    static bool RemoveFrom(CustomSelectList& list, std::int32_t itemId);
    std::vector<int> PathOf(const CTreeItem* node) const;
    void PlaceEditButton();

    CTreeItem* personal_ = nullptr;
    CTreeItem* byCriteria_ = nullptr;
    CTreeItem* bySelection_ = nullptr;
    CustomSelectList criteriaCopy_;
    CustomSelectList selectionCopy_;
    QPushButton* editButton_ = nullptr;
};
