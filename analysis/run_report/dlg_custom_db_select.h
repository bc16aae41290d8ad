#pragma once
// "Edit Personal Selection Criteria": creates, names, removes and edits the
// personal criteria of both families on copies of the selection settings'
// lists; only Apply or OK hands them back.
#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "analysis/core/dbselection.h"
#include "analysis/run_report/personalcriteria.h"

class CCheckComboBox;
class CQELGestioneDBProvePelmora;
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

    // The tables are read from `database` when the dialog opens; null takes
    // the application's test database.
    explicit CDlg_Custom_DB_Select(QWidget* parent = nullptr);
    CDlg_Custom_DB_Select(int openMode, QWidget* parent, CQELGestioneDBProvePelmora* database = nullptr);
    ~CDlg_Custom_DB_Select() override;

    // Asks the user for the family of a new top-level criterion; answers
    // kAddByCriteria, kAddBySelection or anything else for a cancel.
    using FamilyChooser = std::function<int()>;
    void SetFamilyChooser(FamilyChooser chooser) { m_chooser = std::move(chooser); }

    // A free name for a new item under `parent`: "<parent's text>.<n>"; for
    // no parent "Criterion # <n>" beside the top-level items.
    std::string MakeUniqueName(QTreeWidgetItem* parent) const;

    static bool LocateCriterion(std::int32_t itemId, CustomSelectList& list, CustomSelectList*& holder,
                                std::size_t& position);
    // By selection: the criterion and its descendants keep only the runs
    // their parent selects; the parent's selection, or null without one.
    static const CPersonalCriteria::Codes* RestrictSelectionToParent(CustomSelectParam& criterion,
                                                                     CustomSelectList& list);
    // By criteria: the criterion and its descendants obey their parents for
    // one setting (0 time window, 1 championships, 2 tracks, 3 racers, 4 vehicles).
    static void InheritFromParent(CustomSelectParam& criterion, int kind, CustomSelectList& list);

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
    // Restriction kinds 1 championships, 2 tracks, 3 racers, 4 vehicles.
    QCheckBox* RestrictionCheck(int kind) const { return m_restrictCheck.at(static_cast<std::size_t>(kind - 1)); }
    CCheckComboBox* RestrictionCombo(int kind) const { return m_restrictCombo.at(static_cast<std::size_t>(kind - 1)); }
    QTreeWidget* AvailableTree() const { return m_available; }
    QTreeWidget* SelectedTree() const { return m_selected; }
    QLabel* SelectedCaption() const { return m_selectedCaption; }
    QPushButton* AddTestsButton() const { return m_addTests; }
    QPushButton* RemoveTestsButton() const { return m_removeTests; }
    const TestEntryList& TestEntries() const { return m_testEntries; }
    const CPersonalCriteria::CodeNames& Rows(int kind) const { return m_rows.at(static_cast<std::size_t>(kind - 1)); }

public slots:
    void OnAddCriterion();
    void OnAddSubCriterion();
    void OnRemove();
    // False when a name was refused (nothing handed over).
    bool OnApply();
    void OnCloseupFrom();
    void OnCloseupTo();
    void OnCheckChampionship() { OnCheckRestriction(1); }
    void OnCheckTrack() { OnCheckRestriction(2); }
    void OnCheckRacer() { OnCheckRestriction(3); }
    void OnCheckVehicle() { OnCheckRestriction(4); }
    void OnCloseupChampionships() { OnCloseupRestriction(1); }
    void OnCloseupTracks() { OnCloseupRestriction(2); }
    void OnCloseupRacers() { OnCloseupRestriction(3); }
    void OnCloseupVehicles() { OnCloseupRestriction(4); }
    void OnAddTests();
    void OnRemoveTests();
    void accept() override;

signals:
    // The settings received new lists: the run manager rebuilds its personal
    // selections.
    void customListChanged();

private:
    void BuildControls();
    QWidget* BuildSelectionPanel(QWidget* parent);
    void Initialise();
    void ReadDatabase();
    void ReadTables(CQELGestioneDBProvePelmora* db, bool open);
    void EnableSettings(bool enable);
    void ClearSettings();
    void OnCheckRestriction(int kind);
    void OnCloseupRestriction(int kind);
    void FillSelectionTrees();
    void MoveItems(bool add);
    // Shows the two by-selection trees from m_trees; a test keeps its
    // expansion when it stays in its tree.
    void ShowSelectionTrees(bool keepExpansion);
    bool eventFilter(QObject* watched, QEvent* event) override;
    QTreeWidgetItem* FillCriteriaBranch(QTreeWidgetItem* parent, const CustomSelectList& list,
                                        std::int32_t wanted);
    void AddCriterionItem(QTreeWidgetItem* parent, int family);
    // The tree's selection changes from `previous`: it becomes the remembered item.
    void OnSelchangingCriteriaTree(QTreeWidgetItem* previous);
    // Shows the criterion of the selected item; false, changing nothing,
    // while a name of either list is refused.
    bool OnSelchangedCriteriaTree();
    // The name field lost the focus to another control of the dialog: a
    // refused name is told, its criterion selected again and the focus
    // brought back to the name.
    void OnKillfocusName();
    // Mouse buttons pressed in the dialog are dropped while a refused name
    // waits to be told: the click that left it does nothing.
    void DropClicks(bool drop);
    void OnChangeName();
    void OnTimeWindow();
    // Limits each date picker by the other's date (the start up to the end,
    // the end from the start) and, under a parent whose window is in force,
    // by the parent's window.
    void LimitPickers(const CustomSelectParam& criterion);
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
    CQELGestioneDBProvePelmora* m_database = nullptr;

    // Read once when the dialog opens: the four name tables (kinds 1..4) in
    // table order with their code-to-name maps, and every test that has runs.
    std::array<CPersonalCriteria::CodeNames, 4> m_rows;
    std::array<std::map<std::int32_t, std::string>, 4> m_names;
    TestEntryList m_testEntries;
    CSelectionTrees m_trees;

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
    std::array<QCheckBox*, 4> m_restrictCheck{};
    std::array<CCheckComboBox*, 4> m_restrictCombo{};
    QWidget* m_selectionPanel = nullptr;
    QTreeWidget* m_available = nullptr;
    QTreeWidget* m_selected = nullptr;
    QLabel* m_selectedCaption = nullptr;
    QPushButton* m_addTests = nullptr;
    QPushButton* m_removeTests = nullptr;
    QPushButton* m_cancel = nullptr;
    QTreeWidgetItem* m_remembered = nullptr;   // selected before the last selection change
    bool m_droppingClicks = false;
    bool m_filling = false;
};
