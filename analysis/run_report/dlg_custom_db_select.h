#pragma once
// "Edit Personal Selection Criteria": creates, names, removes and edits the
// personal criteria of both families on copies of the selection settings'
// lists; only Apply or OK hands them back.
#include <QDialog>

#include <cstdint>
#include <functional>

#include "analysis/core/dbselection.h"

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class CDlg_Custom_DB_Select : public QDialog {
    Q_OBJECT
public:
    // Open requests: 1 add a sub-criterion under the preselected criterion
    // when the dialog opens; 2 and 3 are written by the family chooser.
    enum OpenRequest : int { kNothing = 0, kAddSub = 1, kAddByCriteria = 2, kAddBySelection = 3 };

    explicit CDlg_Custom_DB_Select(QWidget* parent = nullptr);
    CDlg_Custom_DB_Select(int openMode, QWidget* parent);

    // Asks the user for the family of a new top-level criterion; answers
    // kAddByCriteria, kAddBySelection or anything else for a cancel.
    using FamilyChooser = std::function<int()>;
    void SetFamilyChooser(FamilyChooser chooser) { m_chooser = std::move(chooser); }

    static bool LocateCriterion(std::int32_t itemId, CustomSelectList& list, CustomSelectList*& holder,
                                std::size_t& position);

    const CustomSelectList& ByCriteria() const { return m_byCriteria; }
    const CustomSelectList& BySelection() const { return m_bySelection; }
    int DisplayMode() const { return m_displayMode; }
    QTreeWidget* CriteriaTree() const { return m_tree; }
    QLineEdit* NameEdit() const { return m_name; }
    QLabel* NameLabel() const { return m_nameLabel; }
    QPushButton* AddCriterionButton() const { return m_addCriterion; }
    QPushButton* AddSubButton() const { return m_addSub; }
    QPushButton* RemoveButton() const { return m_remove; }
    QCheckBox* TimeWindowCheck() const { return m_timeCheck; }
    QDateEdit* FromPicker() const { return m_from; }
    QDateEdit* ToPicker() const { return m_to; }

public slots:
    void OnAddCriterion();
    void OnAddSubCriterion();
    void OnRemove();
    // False when a name was refused (nothing handed over).
    bool OnApply();
    void OnCloseupFrom();
    void OnCloseupTo();
    void accept() override;

signals:
    // The settings received new lists: the run manager rebuilds its personal
    // selections.
    void customListChanged();

private:
    void BuildControls();
    void Initialise();
    QTreeWidgetItem* FillCriteriaBranch(QTreeWidgetItem* parent, const CustomSelectList& list,
                                        std::int32_t wanted);
    void AddCriterionItem(QTreeWidgetItem* parent, int family);
    void OnSelchangedCriteriaTree();
    void OnChangeName(const QString& text);
    void OnTimeWindow();
    bool ValidateBoth(bool showMessages) const;
    void SetDisplayMode(int mode);
    void ShowCriterion();
    void UpdateAddLimit();
    int TreeItemCount() const;
    CustomSelectParam* Current();

    int m_openRequest = kNothing;
    int m_displayMode = -1;
    CustomSelectList m_byCriteria;
    CustomSelectList m_bySelection;
    CustomSelectList* m_currentList = nullptr;
    std::size_t m_currentPos = 0;
    FamilyChooser m_chooser;

    QTreeWidget* m_tree = nullptr;
    QTreeWidgetItem* m_rootCriteria = nullptr;
    QTreeWidgetItem* m_rootSelection = nullptr;
    QLabel* m_nameLabel = nullptr;
    QLineEdit* m_name = nullptr;
    QPushButton* m_addCriterion = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_addSub = nullptr;
    QCheckBox* m_timeCheck = nullptr;
    QLabel* m_fromLabel = nullptr;
    QLabel* m_toLabel = nullptr;
    QDateEdit* m_from = nullptr;
    QDateEdit* m_to = nullptr;
    bool m_filling = false;
};
