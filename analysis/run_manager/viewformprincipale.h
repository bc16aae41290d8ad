#pragma once
// The "Test/Run manager": the first window of the analysis program. On the
// left the selection tree, on the right the grid of the tests that match the
// selection with their runs. The view owns the commands on the selected test
// or run (load, unload, test properties, import, export, remove, e-mail),
// the grid's context menu and keys, and its reaction to the document's
// update hints.
//
// The main frame creates it as the view of the run manager frame:
//     new CViewFormPrincipale(*document, frame)
// and routes the menu commands to it through ICommandTarget.
#include <QWidget>

#include <memory>

#include "analysis/commandtarget.h"
#include "analysis/core/testfilecommands.h"

class CPelmoraDoc;
class CQELGestioneDBProvePelmora;
class CXSuperGridCtrlCampCirc;
class CXSuperGridCtrlProveRun;
class QMenu;

class CViewFormPrincipale : public QWidget, public ICommandTarget {
    Q_OBJECT
public:
    static constexpr int kTreeId = 1595;
    static constexpr int kGridId = 1451;

    // database: the test database; null takes the application's.
    CViewFormPrincipale(CPelmoraDoc& document, QWidget* parent = nullptr,
                        CQELGestioneDBProvePelmora* database = nullptr);
    ~CViewFormPrincipale() override;

    CXSuperGridCtrlCampCirc& Tree() const { return *tree_; }
    CXSuperGridCtrlProveRun& Grid() const { return *grid_; }

    // The user's side of the file commands and the mail client; tests put
    // their own in place (null restores the defaults).
    void SetFileUi(ITestFileUi* ui) { fileUi_ = ui; }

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

    bool OnUpdateCommand(int id, bool& enabled, bool& checked) override;
    void OnCommand(int id) override;

    // The document's update hints.
    void OnUpdate(int hint);
    // Reason 59 fills the selection tree again.
    void RefreshByReason(int reason);
    // The grid's context menu with its entries enabled by the rules.
    std::unique_ptr<QMenu> MakeGridMenu();

signals:
    // The criteria editor is wanted (the tree's "Edit" button).
    void editCriteriaRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Layout();
    CTestFileCommands Commands();
    void RefreshGrid();

    CPelmoraDoc& document_;
    CQELGestioneDBProvePelmora* database_;
    CXSuperGridCtrlProveRun* grid_ = nullptr;
    CXSuperGridCtrlCampCirc* tree_ = nullptr;
    std::unique_ptr<ITestFileUi> defaultUi_;
    ITestFileUi* fileUi_ = nullptr;
    int hintListener_ = 0;
    int dragging_ = 0;
};
