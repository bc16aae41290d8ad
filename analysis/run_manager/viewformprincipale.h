#pragma once
// The "Test/Run manager": the first window of the analysis program. On the
// left the selection tree, on the right the grid of the tests that match the
// selection with their runs. The view owns the commands on the selected test
// or run (load, unload, test properties, import, export, remove, e-mail),
// the grid's context menu and keys, and its reaction to the document's
// update hints; and the view's side of the personal selections: the tree's
// context menu, the grid's "Personal Selection" entries and the drop of a
// test or run dragged from the grid onto a by-selection criterion.
//
// The main frame creates it as the view of the run manager frame:
//     new CViewFormPrincipale(*document, frame)
// and routes the menu commands to it through ICommandTarget.
#include <QWidget>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "analysis/commandtarget.h"
#include "analysis/core/testfilecommands.h"
#include "platform/notifier.h"

class CPelmoraDoc;
class CQELGestioneDBProvePelmora;
class CTreeItem;
class CXListCtrl;
class CXSuperGridCtrlCampCirc;
class CXSuperGridCtrlProveRun;
class IRunDropObject;
class QMenu;

// The personal selection dialogs and rules that the run manager uses but does
// not own: the program installs CPersonalSelectionCommands, tests their own.
class IPersonalSelectionUi {
public:
    virtual ~IPersonalSelectionUi() = default;
    // "Send to criterion ...": the "Add to Personal Selection" dialog, modal.
    virtual void SendToCriterion(std::int32_t testId, const std::vector<std::int32_t>& runCodes) = 0;
    // "Remove": takes the runs (and the test unless testId is -1) out of the
    // by-selection criterion and its sub-criteria and stores the family;
    // false when the criterion is no longer there.
    virtual bool RemoveFromCriterion(std::int32_t itemId, const std::vector<std::int32_t>& runCodes,
                                     std::int32_t testId) = 0;
    // The drop check of one drag from the grid.
    virtual std::unique_ptr<IRunDropObject> MakeDropObject(std::int32_t testId,
                                                          const std::vector<std::int32_t>& runCodes) = 0;
};

class CViewFormPrincipale : public QWidget, public ICommandTarget {
    Q_OBJECT
public:
    static constexpr int kTreeId = 1595;
    static constexpr int kGridId = 1451;

    // Commands of the personal selections (no update handler; 32860 is
    // carried by no menu and opens the editor like "Edit").
    enum PersonalCommand : int {
        kCmdEditCriteriaHidden = 32860,
        kCmdEditCriteria = 32882,
        kCmdAddSubCriterion = 32883,
        kCmdRemoveCriterion = 32884,
        kCmdSendToCriterion = 32892,
        kCmdRemoveFromCriterion = 32893,
    };
    static constexpr const char* kRemoveCriterionQuestion =
        "Are you sure you want to permanently remove the selected item?\n"
        "Note that its sub items (if any) will be removed as well.";

    // database: the test database; null takes the application's.
    CViewFormPrincipale(CPelmoraDoc& document, QWidget* parent = nullptr,
                        CQELGestioneDBProvePelmora* database = nullptr);
    ~CViewFormPrincipale() override;

    CXSuperGridCtrlCampCirc& Tree() const { return *tree_; }
    CXSuperGridCtrlProveRun& Grid() const { return *grid_; }

    // The user's side of the file commands and the mail client; tests put
    // their own in place (null restores the defaults).
    void SetFileUi(ITestFileUi* ui) { fileUi_ = ui; }
    // The personal selection dialogs and rules; without them "Send to
    // criterion ...", "Remove" and dropping do nothing.
    void SetPersonalSelectionUi(std::unique_ptr<IPersonalSelectionUi> ui) { personalUi_ = std::move(ui); }
    // Shows a context menu at a screen point (default: runs it modally);
    // tests record the menu instead. An empty function restores the default.
    using MenuPopup = std::function<void(QMenu& menu, const QPoint& globalPoint)>;
    void SetMenuPopup(MenuPopup popup) { menuPopup_ = std::move(popup); }

    // --- enable rules (each refreshes the selection summary first)
    bool CanLoad();
    bool CanUnload();
    bool CanEditProperties();
    bool CanExportOrRemove();

    // --- commands
    void OnLoad();
    void OnUnload();
    void OnTestProperties();
    void OnImport();
    void OnExport();
    void OnRemove();
    void OnSendMail();
    // Personal selections.
    void OnEditCriteria();
    void OnAddSubCriterion();
    void OnRemoveCriterion();
    void OnSendToCriterion();
    void OnRemoveFromCriterion();
    // The criteria editor applied changes: the tree shows the stored
    // criteria again and the grid follows.
    void OnCustomListChanged();

    bool OnUpdateCommand(int id, bool& enabled, bool& checked) override;
    void OnCommand(int id) override;

    // The document's update hints.
    void OnUpdate(int hint);
    // Reason 59 fills the selection tree again.
    void RefreshByReason(int reason);
    // The grid's context menu with its entries enabled by the rules.
    std::unique_ptr<QMenu> MakeGridMenu();
    // The tree's context menu ("Edit", "Remove item", "Add sub item").
    std::unique_ptr<QMenu> MakeTreeMenu();
    // A right click on the tree at a point of its viewport: the click
    // chooses the row; a personal criterion then gets the menu.
    void OnTreeContextMenu(const QPoint& point);

    // --- sorting a list by one column (the column-header click of the grid
    // does not sort). Rows low..high (high -1: the last row), ascending or
    // descending, compared as ColumnSort::Kind says; a swap moves whole rows.
    // FALSE for a column the list's header does not have.
    static bool SortListColumn(CXListCtrl& list, int column, bool ascending, int kind, int low = 0,
                               int high = -1);
    // A local time as "%a, %b %d, %y  %H:%M:%S".
    static QString FormatTime(std::time_t time);

    // --- a drag from the grid (points in the view's coordinates)
    void OnDragStarted();
    // Drop feedback: marks the by-selection criterion under the point and
    // shows cursor 105 (the drop is allowed) or 106.
    void OnDragMove(const QPoint& point);
    // Drops on the criterion under the point when allowed; the drag ends in
    // every case.
    void OnDragRelease(const QPoint& point);
    void OnDragCancelled();
    bool IsDragging() const { return dragging_ != 0; }
    // 105 or 106 while the drag shows a cursor, 0 otherwise.
    int DropCursorId() const { return dropCursor_; }

signals:
    // The criteria editor is wanted, modal: openMode 0 by "Edit" (the tree's
    // button or its menu), 1 by "Add sub item" (a sub-criterion of the
    // remembered criterion is added as the editor opens).
    void editCriteriaRequested(int openMode);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The selected test's row is gone: says so once, naming the test as the
    // grid lists it, then the grid drops it.
    void TellTestRowGone(const CTestFileCommands::ListedTest& test);
    void TellSelectedTestRowGone();
    // Names a test whose row is gone: at once for a command, else once the
    // program is idle (a box must not open while the views are still being
    // told of a change, nor in the middle of a long task). A test still
    // loaded is named again once it is unloaded.
    void NameTestRowGone(const CTestFileCommands::ListedTest& test, bool now);
    void TellNamesWhenIdle();
    // Shows a box once the program is idle, after those waiting already.
    void TellWhenIdle(std::string text, pelmora::MessageIcon icon);
    // True when the test database has no row for the test's file any more;
    // false also when the table cannot be read.
    bool TestRowGone(const CTestFileCommands::ListedTest& test) const;
    // A refill dropped tests that were loaded when the grid listed them:
    // those whose row another program removed are named.
    void NameDroppedLoadedTests(
        const std::vector<std::pair<int, CTestFileCommands::ListedTest>>& listedLoaded);
    // Tests named as gone while loaded and unloaded since: named again.
    void NameUnloadedTestsGone();
    void Layout();
    // The commands, on the selected test as the grid lists it.
    CTestFileCommands Commands();
    void RefreshGrid();
    void RefreshTree();
    void Popup(QMenu& menu, const QPoint& globalPoint);
    // The by-selection criterion under a point of the view: its node id
    // (-1 when none) and whether the dragged runs may go there.
    bool DropTargetAt(const QPoint& point, int& id);
    void SetDropCursor(int id);
    void EndDrag();

    CPelmoraDoc& document_;
    CQELGestioneDBProvePelmora* database_;
    CXSuperGridCtrlProveRun* grid_ = nullptr;
    CXSuperGridCtrlCampCirc* tree_ = nullptr;
    std::unique_ptr<ITestFileUi> defaultUi_;
    ITestFileUi* fileUi_ = nullptr;
    int hintListener_ = 0;
    std::unique_ptr<IPersonalSelectionUi> personalUi_;
    MenuPopup menuPopup_;
    int dragging_ = 0;
    int dropCursor_ = 0;
    // Loaded tests that left the grid because their row is gone: their
    // unload, wherever it comes from, names them once more.
    std::vector<CTestFileCommands::ListedTest> goneWhileLoaded_;
    // The file of the test whose gone row the command under way names
    // itself: the refills it causes leave it to the command.
    std::string namedByCommand_;
    // What NameTestRowGone and the refill at an unload have to tell once
    // the program is idle.
    std::vector<pelmora::Message> namesToTell_;
};
