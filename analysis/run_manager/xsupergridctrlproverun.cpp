#include "analysis/run_manager/xsupergridctrlproverun.h"

#include <QItemSelectionModel>
#include <QKeyEvent>

#include <algorithm>

#include "_common_code/database_prove/qelgestionedbprovepelmora.h"
#include "_common_code/gestione_utilita/qelgestioneutility.h"
#include "_common_code/xsuperlistctrl/qel_gcimages.h"
#include "analysis/core/pelmoraappcontext.h"
#include "analysis/core/pelmoradoc.h"
#include "analysis/core/pelmorasettings.h"
#include "analysis/core/testfilecommands.h"
#include "analysis/core/testrunlisting.h"
#include "platform/notifier.h"
#include "platform/text_codec.h"

namespace {

// Windows-1252 to the grid's UTF-8; plain ASCII, the usual case, is taken as it is.
std::string ToUtf8(std::string&& text)
{
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::move(text);
    return pelmora::Cp1252ToUtf8(text);
}

// cellsShown: the cells are UTF-8 already (a test's folder and file name, as
// the disk names them).
std::unique_ptr<CItemInfo> RowInfo(std::string&& text, std::vector<std::string>&& cells, bool cellsShown, int kind,
                                   int id)
{
    auto info = std::make_unique<CItemInfo>();
    info->SetText(ToUtf8(std::move(text)));
    if (!cellsShown)
        for (std::string& c : cells)
            c = ToUtf8(std::move(c));
    info->SetCellTexts(std::move(cells));
    info->SetKind(kind);
    info->SetId(id);
    return info;
}

}  // namespace

CXSuperGridCtrlProveRun::CXSuperGridCtrlProveRun(QWidget* parent) : CQEL_GC_Items(parent)
{
    SetDragEnabled(true);
}

int CXSuperGridCtrlProveRun::OnCreate()
{
    CQEL_GC_Items::OnCreate();
    const std::vector<QPixmap> images = TestRunImages();
    SetImageList(images);
    static const std::vector<QPixmap> cells = TestRunImages();
    LoadCellImages(&cells);
    return 0;
}

void CXSuperGridCtrlProveRun::InitColumns()
{
    SetGridLines(true);
    SetSingleSelection(false);
    while (GetColumnCount() > 0)
        DeleteColumn(0);
    const struct {
        const char* heading;
        Qt::Alignment align;
    } columns[] = {
        {"Run name", Qt::AlignLeft},   {"Date and time", Qt::AlignRight}, {"Reaction time", Qt::AlignRight},
        {"Elapsed time", Qt::AlignRight}, {"Run type", Qt::AlignLeft},   {"Notes", Qt::AlignLeft},
        {"Path", Qt::AlignLeft},       {"File name", Qt::AlignLeft},
    };
    int i = 0;
    for (const auto& c : columns)
        InsertColumn(i++, QString::fromLatin1(c.heading), c.align, 150);
}

CQELGestioneDBProvePelmora* CXSuperGridCtrlProveRun::Database() const
{
    return static_cast<CQELGestioneDBProvePelmora*>(FirstFillArgument());
}

CPelmoraDoc* CXSuperGridCtrlProveRun::Document() const { return static_cast<CPelmoraDoc*>(SecondFillArgument()); }

void CXSuperGridCtrlProveRun::Fill(void* database, void* document)
{
    SetFillArguments(database, document);
    ClearTree();
    auto* db = static_cast<CQELGestioneDBProvePelmora*>(database);
    if (!db)
        return;
    const int runLength = CTestRunListing::SettingsRunLengthCode();
    std::size_t inTable = 0;
    std::vector<CTestRunListing::Test> tests =
        CTestRunListing::Build(*db, static_cast<CPelmoraDoc*>(document), nullptr, runLength, &inTable);
    if (tests.empty()) {
        // Columns fitted to the last listing would stand over an empty grid:
        // they fit the headings, unless the table holds no test at all.
        if (inTable > 0)
            AutoSizeColumns();
        return;
    }
    // Every node first, then one pass that shows them all expanded. The
    // listing is used once, so its texts move into the rows.
    for (CTestRunListing::Test& t : tests) {
        CTreeItem* node = InsertRootItem(RowInfo(std::move(t.row.NOME_PROVA), CTestRunListing::TestCells(t.row), true,
                                                 t.loaded ? CTestRunListing::kTestLoaded : CTestRunListing::kTestNotLoaded,
                                                 t.row.CODICE_PROVA));
        for (CTestRunListing::Run& r : t.runs) {
            auto info = RowInfo(std::move(r.row.NOME_RUN), CTestRunListing::RunCells(r.row, runLength), false,
                                r.loaded ? CTestRunListing::kRunLoaded : CTestRunListing::kRunNotLoaded,
                                r.row.NUMERO_RUN);
            info->SetSecondId(r.row.CODICE_RUN);
            InsertItem(node, std::move(info));
        }
    }
    ExpandAll();
    if (GetItemCount() > 0)
        RevealAndSelect(GetTreeItem(0));
    AutoSizeColumns();
}

CTreeItem* CXSuperGridCtrlProveRun::FirstSelectedNode() const
{
    const std::vector<int> rows = GetSelectedRows();
    return rows.empty() ? nullptr : GetTreeItem(*std::min_element(rows.begin(), rows.end()));
}

void CXSuperGridCtrlProveRun::OnDblclk(const QPoint& point)
{
    (void)point;
    UpdateSelectedIds();
    OpenSelected();
}

void CXSuperGridCtrlProveRun::OpenSelected()
{
    CQELGestioneDBProvePelmora* db = Database();
    CPelmoraDoc* doc = Document();
    CTreeItem* node = FirstSelectedNode();
    if (!db || !doc || !db->m_pRsProve || GetSelectedTestId() < 0)
        return;
    CRSDbProve::tagPROVA_DB test;
    CTestFileCommands::ListedTest listed;
    SelectedListedTest(listed);
    switch (CTestFileCommands::ReadTestRow(*db, GetSelectedTestId(), test, CTestFileCommands::kLoadCommand, listed)) {
    case CTestFileCommands::RowRead::kFound: break;
    case CTestFileCommands::RowRead::kFailed: return;
    case CTestFileCommands::RowRead::kGone:
        // Last: the receiver may fill the grid again.
        emit testRowGone();
        return;
    }
    const std::string path = test.FilePath();
    const int runId = GetSelectedRunId();
    // A folder in the file's place is told by the load, which names it and
    // says what to do.
    if (!CQELGestioneUtility::FileExists(path) && !CQELGestioneUtility::FolderExists(path)) {
        // The picked run, by the name the grid shows.
        const std::string runName = runId == -1 || !node || !node->GetParent() ? std::string()
                                                                               : node->GetItemInfo()->GetText();
        pelmora::ShowMessage(
            CTestFileCommands::MissingFileText(pelmora::Cp1252ToUtf8(test.NOME_PROVA), runName, path),
            pelmora::MessageIcon::Error, pelmora::ButtonsOk);
        return;
    }
    if (runId != -1) {
        doc->LoadRun(path, runId, 0);
        return;
    }
    int slot = -1;
    if (doc->FindLoadedTest(test.PATH_FILE, test.NOME_FILE, slot, -1))
        return;
    // The test's node, whether the test row or one of its runs was picked.
    CTreeItem* testNode = node;
    while (testNode && testNode->GetParent())
        testNode = testNode->GetParent();
    if (!testNode)
        return;
    std::vector<int> numbers;
    for (const auto& child : testNode->Children())
        numbers.push_back(GetItemId(child.get()));
    // A file that cannot be opened is told once, not once for each of its runs.
    for (int number : numbers)
        if (doc->LoadRun(path, number, 0) != 1 && !doc->FindLoadedTest(test.PATH_FILE, test.NOME_FILE, slot, -1))
            break;
}

bool CXSuperGridCtrlProveRun::SelectedListedTest(CTestFileCommands::ListedTest& test) const
{
    const CTreeItem* node = FirstSelectedNode();
    while (node && node->GetParent())
        node = node->GetParent();
    if (!node)
        return false;
    test = ListedTestOf(*node);
    return true;
}

CTestFileCommands::ListedTest CXSuperGridCtrlProveRun::ListedTestOf(const CTreeItem& testNode)
{
    // The test row's text is the test's name, cells 5 and 6 its folder and file name.
    const CItemInfo* info = testNode.GetItemInfo();
    return {info->GetText(), info->GetCellText(5) + info->GetCellText(6)};
}

std::vector<CXSuperGridCtrlProveRun::RowKey> CXSuperGridCtrlProveRun::SelectedRowKeys() const
{
    std::vector<int> rows = GetSelectedRows();
    std::sort(rows.begin(), rows.end());
    std::vector<RowKey> keys;
    for (int row : rows) {
        CTreeItem* node = GetTreeItem(row);
        if (!node)
            continue;
        if (node->GetParent())
            keys.push_back({GetItemId(node->GetParent()), GetItemId(node)});
        else
            keys.push_back({GetItemId(node), -1});
    }
    return keys;
}

bool CXSuperGridCtrlProveRun::SelectRowKeys(const std::vector<RowKey>& keys)
{
    std::vector<int> rows;
    for (int row = 0; row < GetItemCount(); ++row) {
        CTreeItem* node = GetTreeItem(row);
        if (!node)
            continue;
        const RowKey key = node->GetParent() ? RowKey{GetItemId(node->GetParent()), GetItemId(node)}
                                             : RowKey{GetItemId(node), -1};
        if (std::find(keys.begin(), keys.end(), key) != keys.end())
            rows.push_back(row);
    }
    if (rows.empty())
        return false;
    // Every listed row is shown (the fill opens every test).
    SelectRow(rows.front());
    scrollTo(model()->index(rows.front(), 0));
    // The first row stays the current one.
    for (std::size_t i = 1; i < rows.size(); ++i)
        selectionModel()->select(model()->index(rows[i], 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    return true;
}

void CXSuperGridCtrlProveRun::GetSelectionForCriterion(int& testId, std::vector<std::int32_t>& runCodes)
{
    runCodes.clear();
    CTreeItem* node = FirstSelectedNode();
    if (!node)
        return;
    testId = GetSelectedTestId();
    if (!node->GetParent()) {
        for (const auto& child : node->Children())
            runCodes.push_back(child->GetItemInfo()->GetSecondId());
    } else {
        runCodes.push_back(node->GetItemInfo()->GetSecondId());
    }
}

void CXSuperGridCtrlProveRun::GetSelectionForRemoval(int& testId, std::vector<std::int32_t>& runCodes)
{
    runCodes.clear();
    testId = -1;
    CTreeItem* node = FirstSelectedNode();
    if (!node)
        return;
    if (!node->GetParent()) {
        for (const auto& child : node->Children())
            runCodes.push_back(child->GetItemInfo()->GetSecondId());
        testId = GetSelectedTestId();
    } else {
        runCodes.push_back(node->GetItemInfo()->GetSecondId());
        if (node->GetParent()->Children().size() == 1)
            testId = GetSelectedTestId();
    }
}

// ------------------------------------------------------------------ dragging

bool CXSuperGridCtrlProveRun::CanDropOn(std::int32_t itemId) const
{
    return dropObject_ && dropObject_->CanAddTo(itemId);
}

bool CXSuperGridCtrlProveRun::DropOn(std::int32_t itemId)
{
    return dropObject_ && dropObject_->AddToOnDrop(itemId);
}

QPoint CXSuperGridCtrlProveRun::ToParent(const QPoint& point) const
{
    QWidget* parent = parentWidget();
    return parent ? viewport()->mapTo(parent, point) : viewport()->mapTo(this, point);
}

void CXSuperGridCtrlProveRun::EndDrag()
{
    dropObject_.reset();
}

void CXSuperGridCtrlProveRun::OnBegindrag(int row, const QPoint& point)
{
    if (row < 0 || row >= GetItemCount())
        return;
    CQEL_GC_Items::OnBegindrag(row, point);
    if (!IsDragging())
        return;
    // What is dragged: the first selected row, a test with all its listed
    // runs or a single run.
    std::int32_t testId = -1;
    std::vector<std::int32_t> runCodes;
    if (CTreeItem* node = FirstSelectedNode()) {
        if (!node->GetParent()) {
            testId = GetItemId(node);
            for (const auto& child : node->Children())
                runCodes.push_back(child->GetItemInfo()->GetSecondId());
        } else {
            testId = GetItemId(node->GetParent());
            runCodes.push_back(node->GetItemInfo()->GetSecondId());
        }
    }
    dropObject_ = dropFactory_ ? dropFactory_(testId, runCodes) : nullptr;
    emit dragStarted();
}

void CXSuperGridCtrlProveRun::OnMouseMove(Qt::MouseButtons buttons, const QPoint& point)
{
    if (!IsDragging()) {
        // May start a drag (OnBegindrag).
        CQEL_GC_Items::OnMouseMove(buttons, point);
        return;
    }
    // The base moves the drag image and ends the drag on a lone right or
    // middle button; nothing is dropped inside this grid, so no row of it is
    // marked, scrolled to or expanded.
    CQEL_GC_Items::OnMouseMove(buttons, point);
    DragTimer().stop();
    SetDropRow(-1);
    if (!IsDragging()) {
        EndDrag();
        emit dragCancelled();
        return;
    }
    emit dragMoved(ToParent(point));
}

void CXSuperGridCtrlProveRun::OnLButtonUp(Qt::KeyboardModifiers flags, const QPoint& point)
{
    (void)flags;
    if (!IsDragging()) {
        if (dropObject_) {
            EndDrag();
            emit dragCancelled();
        }
        return;
    }
    DragTimer().stop();
    SetDragging(false);
    SetDropRow(-1);
    viewport()->update();
    // The drop object must still exist while the parent drops.
    emit dragReleased(ToParent(point));
    EndDrag();
}

void CXSuperGridCtrlProveRun::keyPressEvent(QKeyEvent* event)
{
    const bool wasDragging = IsDragging();
    CQEL_GC_Items::keyPressEvent(event);
    if (wasDragging && !IsDragging()) {
        EndDrag();
        emit dragCancelled();
    }
}
