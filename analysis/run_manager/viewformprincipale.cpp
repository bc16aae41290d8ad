#include "analysis/run_manager/viewformprincipale.h"

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <exception>

#include "_common_code/database_prove/qelgestionedbprovepelmora.h"
#include "analysis/core/pelmoraappcontext.h"
#include "analysis/core/pelmoradoc.h"
#include "analysis/core/testrunlisting.h"
#include "_common_code/xlistctrl/xcombolist.h"
#include "_common_code/xlistctrl/xlistctrl.h"
#include "analysis/run_info/dlg_properties.h"
#include "analysis/run_manager/columnsort.h"
#include "analysis/run_manager/dropcursors.h"
#include "analysis/run_manager/xsupergridctrlcampcirc.h"
#include "analysis/run_manager/xsupergridctrlproverun.h"
#include "platform/notifier.h"

namespace {

constexpr int kRefreshTree = 59;
// How soon a box that had to wait for a long task or another box is tried again.
constexpr int kIdleRetryMs = 200;

// The file choosers and the test properties dialog of the desktop.
class CRunManagerFileUi : public ITestFileUi {
public:
    explicit CRunManagerFileUi(QWidget* owner) : owner_(owner) {}

    std::vector<std::string> ChooseImportFiles(const std::string& initialFolder) override
    {
        const QStringList files = QFileDialog::getOpenFileNames(
            owner_->window(), QStringLiteral("Open DRK file"), QString::fromStdString(initialFolder),
            QStringLiteral("Qel - Pelmora (*.drk *.DRK)"));
        std::vector<std::string> out;
        for (const QString& f : files)
            out.push_back(f.toStdString());
        return out;
    }
    std::optional<std::string> ChooseExportPath(const std::string& fileName) override
    {
        QFileDialog dialog(owner_->window(), QStringLiteral("Export test"), QString(),
                           QStringLiteral("Qel - Molvane 2 (*.drk *.DRK)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("DRK"));
        dialog.selectFile(QString::fromStdString(fileName));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().front().toStdString();
    }
    bool RunProperties(const PARGAR& header, const PARGAR2& header2, const TestValueCodes* rowCodes,
                       TestPropertiesResult& result) override
    {
        CDlg_Properties dialog(&header, &header2, rowCodes, owner_->window());
        if (dialog.exec() != QDialog::Accepted)
            return false;
        dialog.GetResult(result);
        return true;
    }

private:
    QWidget* owner_;
};

// The wait cursor while a command runs.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

CViewFormPrincipale::CViewFormPrincipale(CPelmoraDoc& document, QWidget* parent, CQELGestioneDBProvePelmora* database)
    : QWidget(parent),
      document_(document),
      database_(database ? database : PelmoraAppContext().testDatabase),
      defaultUi_(std::make_unique<CRunManagerFileUi>(this))
{
    setObjectName(QStringLiteral("RunManagerView"));
    setWindowTitle(QStringLiteral("Test/Run manager"));
    // The frame is made under the run manager's short name; the view gives it
    // its own caption, which the frame's tab and the main title then show.
    if (auto* frame = qobject_cast<QMdiSubWindow*>(parent))
        frame->setWindowTitle(windowTitle());

    grid_ = new CXSuperGridCtrlProveRun(this);
    grid_->setObjectName(QStringLiteral("TestRunGrid"));
    grid_->OnCreate();
    grid_->Fill(database_, &document_);
    tree_ = new CXSuperGridCtrlCampCirc(this);
    tree_->setObjectName(QStringLiteral("SelectionTree"));
    tree_->OnCreate();
    tree_->Fill(database_, &document_);

    connect(tree_, &CQEL_GC_Selection::selectionChanged, this, [this] { RefreshGrid(); });
    connect(tree_, &CXSuperGridCtrlCampCirc::editCriteriaRequested, this, [this] { OnEditCriteria(); });
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree_, &QWidget::customContextMenuRequested, this, &CViewFormPrincipale::OnTreeContextMenu);
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid_, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        std::unique_ptr<QMenu> menu = MakeGridMenu();
        Popup(*menu, grid_->viewport()->mapToGlobal(point));
    });
    grid_->installEventFilter(this);

    grid_->SetDropObjectFactory(
        [this](std::int32_t testId, const std::vector<std::int32_t>& runCodes) -> std::unique_ptr<IRunDropObject> {
            return personalUi_ ? personalUi_->MakeDropObject(testId, runCodes) : nullptr;
        });
    connect(grid_, &CXSuperGridCtrlProveRun::dragStarted, this, &CViewFormPrincipale::OnDragStarted);
    connect(grid_, &CXSuperGridCtrlProveRun::dragMoved, this, &CViewFormPrincipale::OnDragMove);
    connect(grid_, &CXSuperGridCtrlProveRun::dragReleased, this, &CViewFormPrincipale::OnDragRelease);
    connect(grid_, &CXSuperGridCtrlProveRun::dragCancelled, this, &CViewFormPrincipale::OnDragCancelled);
    connect(grid_, &CXSuperGridCtrlProveRun::testRowGone, this, &CViewFormPrincipale::TellSelectedTestRowGone);

    hintListener_ = document_.AddHintListener(this, [this](int hint, const void*) { OnUpdate(hint); });
    Layout();
    RefreshGrid();
}

CViewFormPrincipale::~CViewFormPrincipale()
{
    document_.RemoveHintListener(hintListener_);
    SetDropCursor(0);
    delete tree_;
    tree_ = nullptr;
    delete grid_;
    grid_ = nullptr;
}

void CViewFormPrincipale::Layout()
{
    if (!tree_)
        return;
    const QRect r = rect();
    tree_->setGeometry(QRect(QPoint(r.left() + 1, r.top() + 1), QPoint(r.left() + 200, r.bottom() - 2)));
    grid_->setGeometry(QRect(QPoint(r.left() + 206, r.top() + 1), QPoint(r.right() - 1, r.bottom() - 2)));
}

void CViewFormPrincipale::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Layout();
}

void CViewFormPrincipale::RefreshGrid()
{
    std::vector<std::pair<int, CTestFileCommands::ListedTest>> listedLoaded;
    for (const auto& root : grid_->GetRoots())
        if (root->GetItemInfo()->GetKind() == CTestRunListing::kTestLoaded)
            listedLoaded.emplace_back(root->GetItemInfo()->GetId(),
                                      CXSuperGridCtrlProveRun::ListedTestOf(*root));
    {
        WaitCursor wait;
        // The rows the user chose stay chosen, and in view, wherever the grid
        // still lists them: a command after a load or an edit acts on them,
        // not on the first test.
        const std::vector<CXSuperGridCtrlProveRun::RowKey> chosen = grid_->SelectedRowKeys();
        const int scroll = grid_->verticalScrollBar()->value();
        grid_->Refresh();
        if (grid_->SelectRowKeys(chosen)) {
            grid_->verticalScrollBar()->setValue(scroll);
            grid_->scrollTo(grid_->currentIndex());
        }
    }
    NameDroppedLoadedTests(listedLoaded);
}

void CViewFormPrincipale::NameDroppedLoadedTests(
    const std::vector<std::pair<int, CTestFileCommands::ListedTest>>& listedLoaded)
{
    for (const auto& [code, test] : listedLoaded) {
        const auto& roots = grid_->GetRoots();
        const bool stillListed = std::any_of(roots.begin(), roots.end(), [code = code](const auto& root) {
            return root->GetItemInfo()->GetId() == code;
        });
        // Left out by the selection, the test keeps its row.
        if (!stillListed && test.filePath != namedByCommand_ && TestRowGone(test))
            NameTestRowGone(test, false);
    }
}

void CViewFormPrincipale::NameUnloadedTestsGone()
{
    std::vector<CTestFileCommands::ListedTest> unloaded;
    std::erase_if(goneWhileLoaded_, [&](const CTestFileCommands::ListedTest& test) {
        int slot = -1;
        if (document_.FindLoadedTestFile(test.filePath, slot))
            return false;
        unloaded.push_back(test);
        return true;
    });
    for (const CTestFileCommands::ListedTest& test : unloaded)
        if (test.filePath != namedByCommand_ && TestRowGone(test))
            NameTestRowGone(test, false);
}

void CViewFormPrincipale::RefreshTree()
{
    // The branches the user opened stay open; the remembered node comes from
    // the settings and is shown selected again.
    const std::vector<std::vector<int>> open = tree_->ExpandedPaths();
    const int scroll = tree_->verticalScrollBar()->value();
    tree_->Refresh();
    tree_->ExpandPaths(open);
    tree_->RevealClickedItem();
    tree_->verticalScrollBar()->setValue(scroll);
    tree_->scrollTo(tree_->currentIndex());
}

void CViewFormPrincipale::RefreshByReason(int reason)
{
    if (reason == kRefreshTree)
        RefreshTree();
}

CTestFileCommands CViewFormPrincipale::Commands()
{
    CTestFileCommands commands(*database_, fileUi_ ? *fileUi_ : *defaultUi_, nullptr, &document_);
    commands.SetWaitCursor([](bool shown) {
        if (shown)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    });
    CTestFileCommands::ListedTest listed;
    if (grid_->SelectedListedTest(listed))
        commands.SetListedTest(std::move(listed));
    return commands;
}

bool CViewFormPrincipale::TestRowGone(const CTestFileCommands::ListedTest& test) const
{
    if (!database_ || !database_->m_pRsProve)
        return false;
    std::string failed;
    return !CTestFileCommands::FindByFile(*database_->m_pRsProve, test.filePath, failed) && failed.empty();
}

void CViewFormPrincipale::NameTestRowGone(const CTestFileCommands::ListedTest& test, bool now)
{
    int slot = -1;
    const bool loaded = document_.FindLoadedTestFile(test.filePath, slot);
    if (loaded && std::none_of(goneWhileLoaded_.begin(), goneWhileLoaded_.end(),
                               [&](const CTestFileCommands::ListedTest& named) {
                                   return named.filePath == test.filePath;
                               }))
        goneWhileLoaded_.push_back(test);
    std::string text = CTestFileCommands::TestRowGoneText(test.name, test.filePath, loaded);
    if (now) {
        pelmora::ShowMessage(text, pelmora::MessageIcon::Warning);
        return;
    }
    TellWhenIdle(std::move(text), pelmora::MessageIcon::Warning);
}

void CViewFormPrincipale::TellWhenIdle(std::string text, pelmora::MessageIcon icon)
{
    namesToTell_.push_back({std::move(text), {}, icon});
    if (namesToTell_.size() == 1)
        QTimer::singleShot(0, this, &CViewFormPrincipale::TellNamesWhenIdle);
}

void CViewFormPrincipale::TellNamesWhenIdle()
{
    if (namesToTell_.empty())
        return;
    // A box runs the event loop: the time plot would paint a test that is
    // already freed but not yet taken off its lists.
    if (pelmora::ProgressRunning() || pelmora::MessageShowing()) {
        QTimer::singleShot(kIdleRetryMs, this, &CViewFormPrincipale::TellNamesWhenIdle);
        return;
    }
    const std::vector<pelmora::Message> messages = std::move(namesToTell_);
    namesToTell_.clear();
    for (const pelmora::Message& message : messages)
        pelmora::ShowMessage(message.text, message.icon);
}

void CViewFormPrincipale::TellTestRowGone(const CTestFileCommands::ListedTest& test)
{
    NameTestRowGone(test, true);
    namedByCommand_ = test.filePath;
    RefreshGrid();
    namedByCommand_.clear();
}

void CViewFormPrincipale::TellSelectedTestRowGone()
{
    CTestFileCommands::ListedTest test;
    if (grid_->SelectedListedTest(test))
        TellTestRowGone(test);
}

// ------------------------------------------------------------------ hints

void CViewFormPrincipale::OnUpdate(int hint)
{
    switch (hint) {
    case HINT_SHOW_RUN_MANAGER:
        if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget()); frame && frame->mdiArea())
            frame->mdiArea()->setActiveSubWindow(frame);
        break;
    case HINT_APP_ACTIVATED:
        if (Commands().OpenHandedOverFiles(document_))
            RefreshGrid();
        break;
    case HINT_RUN_LOADED:
        RefreshGrid();
        update();
        break;
    case HINT_RUN_UNLOADED: {
        NameUnloadedTestsGone();
        // The windows told after this one still hold the freed test: a box of
        // the refill (a test file that cannot be read) waits until they have
        // taken the change, as the names do.
        std::vector<pelmora::Message> held;
        {
            pelmora::MessageCapture capture;
            RefreshGrid();
            held = capture.Messages();
        }
        for (pelmora::Message& message : held)
            TellWhenIdle(std::move(message.text), message.icon);
        break;
    }
    case HINT_RUN_PERFORMANCE_CHANGED:
    case HINT_WEATHER_CHANGED:
    case HINT_GENERAL_INFO_CHANGED:
    case HINT_RACE_LENGTH_CHANGED:  // the elapsed time is the race length's
        RefreshGrid();
        break;
    default:
        break;
    }
}

// ------------------------------------------------------------------ rules

bool CViewFormPrincipale::CanLoad()
{
    grid_->UpdateSelectedIds();
    return grid_->GetSelectedCount() == 1 && grid_->GetSelectedTestId() != -1 && grid_->GetLoaded() == 0;
}

bool CViewFormPrincipale::CanUnload()
{
    grid_->UpdateSelectedIds();
    return grid_->GetSelectedCount() == 1 && grid_->GetSelectedTestId() != -1 && grid_->GetLoaded() == 1;
}

bool CViewFormPrincipale::CanEditProperties()
{
    grid_->UpdateSelectedIds();
    return grid_->GetSelectedCount() == 1 && grid_->GetSelectedTestId() != -1 && grid_->GetSelectedRunId() == -1;
}

bool CViewFormPrincipale::CanExportOrRemove()
{
    grid_->UpdateSelectedIds();
    return grid_->GetSelectedCount() == 1 && grid_->GetLoaded() == 0;
}

bool CViewFormPrincipale::OnUpdateCommand(int id, bool& enabled, bool& checked)
{
    (void)checked;
    switch (id) {
    case pelmora_cmd::kLoad: enabled = CanLoad(); return true;
    case pelmora_cmd::kUnload: enabled = CanUnload(); return true;
    case pelmora_cmd::kTestProperties: enabled = CanEditProperties(); return true;
    case pelmora_cmd::kImport: enabled = true; return true;
    case pelmora_cmd::kExport:
    case pelmora_cmd::kRemove: enabled = CanExportOrRemove(); return true;
    case pelmora_cmd::kSendMail: enabled = CanLoad(); return true;
    case kCmdEditCriteriaHidden: return true;  // no rule: the state stays as it is
    default: return false;
    }
}

void CViewFormPrincipale::OnCommand(int id)
{
    switch (id) {
    case pelmora_cmd::kLoad: OnLoad(); break;
    case pelmora_cmd::kUnload: OnUnload(); break;
    case pelmora_cmd::kTestProperties: OnTestProperties(); break;
    case pelmora_cmd::kImport: OnImport(); break;
    case pelmora_cmd::kExport: OnExport(); break;
    case pelmora_cmd::kRemove: OnRemove(); break;
    case pelmora_cmd::kSendMail: OnSendMail(); break;
    case kCmdEditCriteriaHidden:
    case kCmdEditCriteria: OnEditCriteria(); break;
    case kCmdAddSubCriterion: OnAddSubCriterion(); break;
    case kCmdRemoveCriterion: OnRemoveCriterion(); break;
    case kCmdSendToCriterion: OnSendToCriterion(); break;
    case kCmdRemoveFromCriterion: OnRemoveFromCriterion(); break;
    default: break;
    }
}

// ------------------------------------------------------------------ commands

void CViewFormPrincipale::OnLoad()
{
    grid_->UpdateSelectedIds();
    if (grid_->GetSelectedTestId() >= 0)
        grid_->OpenSelected();
}

void CViewFormPrincipale::OnUnload()
{
    grid_->UpdateSelectedIds();
    if (grid_->GetSelectedTestId() < 0)
        return;
    CTestFileCommands commands = Commands();
    CRSDbProve::tagPROVA_DB row;
    int slot = -1;
    if (commands.ReadTest(grid_->GetSelectedTestId(), row, CTestFileCommands::kUnloadCommand)) {
        if (document_.FindLoadedTest(row.PATH_FILE, row.NOME_FILE, slot, -1))
            document_.UnloadRun(slot, grid_->GetSelectedRunId());
        return;
    }
    CTestFileCommands::ListedTest listed;
    if (!commands.RowGone() || !grid_->SelectedListedTest(listed))
        return;
    // Unloading needs no row: the grid names the loaded test's file. The
    // unload fills the grid again, so the test is named from what it listed,
    // by this command alone.
    if (document_.FindLoadedTestFile(listed.filePath, slot)) {
        namedByCommand_ = listed.filePath;
        document_.UnloadRun(slot, grid_->GetSelectedRunId());
    }
    TellTestRowGone(listed);
}

void CViewFormPrincipale::OnTestProperties()
{
    grid_->UpdateSelectedIds();
    if (grid_->GetSelectedCount() != 1)
        return;
    CTestFileCommands commands = Commands();
    CRSDbProve::tagPROVA_DB row;
    if (!commands.ReadTest(grid_->GetSelectedTestId(), row, CTestFileCommands::kPropertiesCommand)) {
        if (commands.RowGone())
            TellSelectedTestRowGone();
        return;
    }
    int slot = -1;
    if (document_.FindLoadedTest(row.PATH_FILE, row.NOME_FILE, slot, -1)) {
        commands.EditLoadedTestProperties(document_, slot);
    } else if (commands.EditTestProperties(row) != 0) {
        RefreshGrid();
    }
    RefreshByReason(kRefreshTree);
    update();
}

void CViewFormPrincipale::OnImport()
{
    Commands().Import();
    WaitCursor wait;
    RefreshGrid();
    RefreshByReason(kRefreshTree);
    setFocus();
    update();
}

void CViewFormPrincipale::OnExport()
{
    grid_->UpdateSelectedIds();
    CTestFileCommands commands = Commands();
    if (!commands.Export(grid_->GetSelectedTestId()) && commands.RowGone())
        TellSelectedTestRowGone();
    update();
}

void CViewFormPrincipale::OnRemove()
{
    grid_->UpdateSelectedIds();
    if (grid_->GetSelectedCount() == 0)
        return;
    CTestFileCommands commands = Commands();
    if (commands.Remove(grid_->GetSelectedTestId())) {
        RefreshGrid();
        // The test's championship or track may have lost its last test.
        RefreshByReason(kRefreshTree);
    } else if (commands.RowGone()) {
        TellSelectedTestRowGone();
    }
}

void CViewFormPrincipale::OnSendMail()
{
    grid_->UpdateSelectedIds();
    if (grid_->GetSelectedTestId() < 0)
        return;
    CTestFileCommands commands = Commands();
    if (!commands.SendByEmail(grid_->GetSelectedTestId()) && commands.RowGone())
        TellSelectedTestRowGone();
}

// ------------------------------------------------------------------ menu and keys

std::unique_ptr<QMenu> CViewFormPrincipale::MakeGridMenu()
{
    auto menu = std::make_unique<QMenu>(this);
    auto add = [&](const char* text, bool enabled, void (CViewFormPrincipale::*handler)()) {
        QAction* action = menu->addAction(QString::fromLatin1(text));
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, handler);
    };
    add("Load", CanLoad(), &CViewFormPrincipale::OnLoad);
    add("Close", CanUnload(), &CViewFormPrincipale::OnUnload);
    add("Test file properties", CanEditProperties(), &CViewFormPrincipale::OnTestProperties);
    add("Import test file", true, &CViewFormPrincipale::OnImport);
    add("Export test file", CanExportOrRemove(), &CViewFormPrincipale::OnExport);
    add("Remove test file", CanExportOrRemove(), &CViewFormPrincipale::OnRemove);
    menu->addSeparator();
    QMenu* personal = menu->addMenu(QStringLiteral("Personal Selection"));
    connect(personal->addAction(QStringLiteral("Send to criterion ...")), &QAction::triggered, this,
            &CViewFormPrincipale::OnSendToCriterion);
    QAction* remove = personal->addAction(QStringLiteral("Remove"));
    remove->setEnabled(tree_->IsBySelectionCriterion());
    connect(remove, &QAction::triggered, this, &CViewFormPrincipale::OnRemoveFromCriterion);
    return menu;
}

std::unique_ptr<QMenu> CViewFormPrincipale::MakeTreeMenu()
{
    auto menu = std::make_unique<QMenu>(this);
    connect(menu->addAction(QStringLiteral("Edit")), &QAction::triggered, this, &CViewFormPrincipale::OnEditCriteria);
    connect(menu->addAction(QStringLiteral("Remove item")), &QAction::triggered, this,
            &CViewFormPrincipale::OnRemoveCriterion);
    connect(menu->addAction(QStringLiteral("Add sub item")), &QAction::triggered, this,
            &CViewFormPrincipale::OnAddSubCriterion);
    return menu;
}

void CViewFormPrincipale::Popup(QMenu& menu, const QPoint& globalPoint)
{
    if (menuPopup_)
        menuPopup_(menu, globalPoint);
    else
        menu.exec(globalPoint);
}

void CViewFormPrincipale::OnTreeContextMenu(const QPoint& point)
{
    // A right click beside every row keeps the remembered node and shows no
    // menu: the menu acts on the row under the pointer only.
    const int row = tree_->SubItemHitTest(point).row;
    if (row < 0)
        return;
    tree_->SelectRow(row);
    tree_->OnClick(point);
    if (!tree_->IsCriterion())
        return;
    std::unique_ptr<QMenu> menu = MakeTreeMenu();
    Popup(*menu, tree_->viewport()->mapToGlobal(point));
}

// ------------------------------------------------------------------ personal selections

void CViewFormPrincipale::OnEditCriteria()
{
    emit editCriteriaRequested(0);
}

void CViewFormPrincipale::OnAddSubCriterion()
{
    emit editCriteriaRequested(1);
}

void CViewFormPrincipale::OnRemoveCriterion()
{
    if (pelmora::ShowMessage(kRemoveCriterionQuestion, pelmora::MessageIcon::Question, pelmora::ButtonsOkCancel) !=
        pelmora::ResultOk)
        return;
    tree_->RemoveCriterion();
    RefreshGrid();
}

void CViewFormPrincipale::OnSendToCriterion()
{
    if (!personalUi_)
        return;
    grid_->UpdateSelectedIds();
    int testId = -1;
    std::vector<std::int32_t> runCodes;
    grid_->GetSelectionForCriterion(testId, runCodes);
    personalUi_->SendToCriterion(testId, runCodes);
}

void CViewFormPrincipale::OnRemoveFromCriterion()
{
    if (!personalUi_ || !tree_->IsBySelectionCriterion())
        return;
    const std::int32_t itemId = tree_->GetClickedItem()->GetItemInfo()->GetId() / 1024;
    grid_->UpdateSelectedIds();
    int testId = -1;
    std::vector<std::int32_t> runCodes;
    grid_->GetSelectionForRemoval(testId, runCodes);
    if (personalUi_->RemoveFromCriterion(itemId, runCodes, testId))
        RefreshGrid();
}

void CViewFormPrincipale::OnCustomListChanged()
{
    const std::vector<std::vector<int>> open = tree_->ExpandedPaths();
    tree_->FillPersonalSelections();
    tree_->ApplySelection();
    // The rebuilt criteria are shown as the user had them open, with the
    // remembered node selected: the tree names what the grid lists.
    tree_->ExpandPaths(open);
    tree_->RevealClickedItem();
    RefreshGrid();
}

// ------------------------------------------------------------------ drag and drop

void CViewFormPrincipale::OnDragStarted()
{
    dragging_ = 1;
}

bool CViewFormPrincipale::DropTargetAt(const QPoint& point, int& id)
{
    const QPoint inTree = tree_->viewport()->mapFrom(this, point);
    if (!tree_->viewport()->rect().contains(inTree)) {
        id = -1;
        tree_->ClearDropHighlight();
        return false;
    }
    return tree_->HitTestCriterion(inTree, id) && grid_->CanDropOn(id / 1024);
}

void CViewFormPrincipale::OnDragMove(const QPoint& point)
{
    if (!dragging_)
        return;
    int id = -1;
    SetDropCursor(DropTargetAt(point, id) ? dropcursors::kDropAllowed : dropcursors::kDropRefused);
}

void CViewFormPrincipale::OnDragRelease(const QPoint& point)
{
    if (dragging_) {
        int id = -1;
        if (DropTargetAt(point, id) && id != -1)
            grid_->DropOn(id / 1024);
    }
    EndDrag();
}

void CViewFormPrincipale::OnDragCancelled()
{
    EndDrag();
}

void CViewFormPrincipale::EndDrag()
{
    dragging_ = 0;
    tree_->ClearDropHighlight();
    SetDropCursor(0);
}

void CViewFormPrincipale::SetDropCursor(int id)
{
    if (id == dropCursor_)
        return;
    // One entry on the application's cursor stack for the whole drag.
    if (id == 0)
        QApplication::restoreOverrideCursor();
    else if (dropCursor_ == 0)
        QApplication::setOverrideCursor(dropcursors::Cursor(id));
    else
        QApplication::changeOverrideCursor(dropcursors::Cursor(id));
    dropCursor_ = id;
}

bool CViewFormPrincipale::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == grid_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Insert || key == Qt::Key_Delete) {
            grid_->UpdateSelectedIds();
            if (grid_->GetSelectedCount() == 1) {
                CTreeItem* node = grid_->GetTreeItem(grid_->GetSelectedRow());
                const int kind = node ? grid_->GetItemIcon(node) : -1;
                if (key == Qt::Key_Insert)
                    OnLoad();
                else if (kind == CTestRunListing::kTestLoaded)
                    OnUnload();
                else if (kind == CTestRunListing::kTestNotLoaded)
                    OnRemove();
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

namespace {

// A list control's rows as the column sort sees them.
class ListRows : public SortableRows {
public:
    explicit ListRows(CXListCtrl& list) : list_(list) {}
    int RowCount() const override { return list_.GetItemCount(); }
    int ColumnCount() const override { return list_.GetColumns(); }
    std::string Text(int row, int column) const override { return list_.GetItemText(row, column).toStdString(); }
    void SwapRows(int a, int b) override { list_.SwapRows(a, b); }

private:
    CXListCtrl& list_;
};

}  // namespace

bool CViewFormPrincipale::SortListColumn(CXListCtrl& list, int column, bool ascending, int kind, int low, int high)
{
    ListRows rows(list);
    return ColumnSort::SortRows(rows, column, ascending, kind, low, high);
}

QString CViewFormPrincipale::FormatTime(std::time_t time)
{
    return QString::fromStdString(ColumnSort::FormatTime(time));
}
