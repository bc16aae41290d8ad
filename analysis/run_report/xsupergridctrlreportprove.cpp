#include "analysis/run_report/xsupergridctrlreportprove.h"

#include <QFontMetrics>

#include <algorithm>
#include <memory>

#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "_common_code/xsuperlistctrl/qel_gcimages.h"
#include "_common_code/xwinapp/qelguiutility.h"
#include "analysis/core/pelmoraappcontext.h"
#include "analysis/core/pelmoradoc.h"
#include "analysis/core/pelmorasettings.h"
#include "analysis/run_report/loadedruncolumn.h"
#include "platform/text_codec.h"

namespace {

void ReadRaceSettings(int& length, int& vehicle)
{
    length = 1;
    vehicle = 0;
    if (const CPelmoraSettings* s = PelmoraAppContext().settings) {
        s->GetRunLength(length);
        s->GetVehicleType(vehicle);
    }
}

}  // namespace

CXSuperGridCtrlReportProve::CXSuperGridCtrlReportProve(QWidget* parent) : CXSuperGridCtrl(parent)
{
    setHeaderHidden(true);
    // The report shares the selection tree's pictures: its rows show image 0
    // (an open folder); the cell images are loaded but never used.
    SetImageList(SelectionTreeImages());
    const std::vector<QPixmap> cells = SelectionCellImages();
    LoadCellImages(&cells);
    InitGrid();
}

CXSuperGridCtrlReportProve::~CXSuperGridCtrlReportProve() = default;

void CXSuperGridCtrlReportProve::InitGrid()
{
    SetGridLines(true);
    InitColumns();
}

void CXSuperGridCtrlReportProve::InitColumns()
{
    while (GetColumnCount() > 0)
        DeleteColumn(0);
    m_listColumns.clear();
    InsertColumn(0, QString(), Qt::AlignLeft, 250);
    m_listColumns.push_back({-1, -1});
}

void CXSuperGridCtrlReportProve::AddRunColumn(int slot, int run, int position)
{
    // Runs of different tests may share a name and a date: the heading tells
    // which test and which run a column is.
    const CPelmoraDoc* doc = GetDocument();
    InsertColumn(position, doc ? QString::fromStdString(doc->GetRunTitle(slot, run)) : QString(), Qt::AlignLeft,
                 100);
    m_listColumns.insert(m_listColumns.begin() + position, tagITEM_COL_PR{slot, run});
}

void CXSuperGridCtrlReportProve::Rebuild()
{
    while (GetColumnCount() > 1) {
        DeleteColumn(1);
        if (m_listColumns.size() > 1)
            m_listColumns.erase(m_listColumns.begin() + 1);
    }
    int position = 1;
    if (CPelmoraDoc* doc = GetDocument()) {
        for (int slot = 0; slot < CPelmoraDoc::kSlotCount; ++slot) {
            if (!doc->IsSlotLoaded(slot))
                continue;
            for (int run = 0; run < doc->GetRunCount(slot); ++run)
                if (doc->IsRunShown(slot, run))
                    AddRunColumn(slot, run, position++);
        }
    }
    BuildReport();
    setHeaderHidden(position == 1);
    AutoSizeColumnsUseHeader();
}

QString CXSuperGridCtrlReportProve::ColumnTitle(int column) const
{
    if (column <= 0 || column >= static_cast<int>(m_listColumns.size()))
        return {};
    const tagITEM_COL_PR& c = m_listColumns[static_cast<std::size_t>(column)];
    const CPelmoraDoc* doc = GetDocument();
    return doc ? QString::fromStdString(doc->GetRunTitle(c.nSlot, c.nRun)) : QString();
}

void CXSuperGridCtrlReportProve::BuildReport()
{
    ClearTree();
    std::vector<std::unique_ptr<LoadedRunColumn>> owned;
    std::vector<const IRunReportColumn*> columns;
    if (CPelmoraDoc* doc = GetDocument()) {
        for (std::size_t i = 1; i < m_listColumns.size(); ++i) {
            const auto& c = m_listColumns[i];
            const CQELGestioneDRKdragster* test = doc->GetTest(c.nSlot);
            if (!test || c.nRun < 0 || c.nRun >= static_cast<int>(test->m_runInfo.size()))
                continue;
            owned.push_back(std::make_unique<LoadedRunColumn>(*test, c.nRun));
            columns.push_back(owned.back().get());
        }
    }
    int length = 1, vehicle = 0;
    ReadRaceSettings(length, vehicle);
    m_sections = RunReportModel::Build(columns, length, vehicle);
    for (const auto& section : m_sections) {
        auto title = std::make_unique<CItemInfo>();
        title->SetKind(0);
        title->SetText(section.title);
        for (const auto& cell : section.titleCells)
            title->AddCellText(cell);
        CTreeItem* root = InsertRootItem(std::move(title));
        for (const auto& row : section.rows) {
            auto info = std::make_unique<CItemInfo>();
            info->SetKind(0);
            info->SetText(row.label);
            info->SetId(row.id);
            for (const auto& cell : row.cells)
                info->AddCellText(cell);
            InsertItem(root, std::move(info));
        }
        Expand(root, GetRowIndex(root));
    }
}

int CXSuperGridCtrlReportProve::GetItemIcon(CTreeItem* node)
{
    if (!node)
        return 0;
    const CItemInfo* info = GetItemInfo(node);
    if (info && info->GetKind() != -1)
        return info->GetKind();
    if (HasChildren(node))
        return IsCollapsed(node) ? 1 : 0;
    return 2;
}

void CXSuperGridCtrlReportProve::OnCellClick(Qt::KeyboardModifiers flags, const QPoint& point, const HitInfo& hit)
{
    CTreeItem* node = GetTreeItem(hit.row);
    const CItemInfo* info = node ? GetItemInfo(node) : nullptr;
    if (!info)
        return;
    CItemInfo::CONTROLTYPE kind;
    if (hit.column > 0 && info->GetCellKind(hit.column - 1, kind)) {
        if (kind == CItemInfo::combobox)
            if (const auto* entries = info->GetCellList(hit.column - 1))
                OpenCellCombo(hit.row, hit.column, *entries);
        return;
    }
    if (hit.column == 0)
        return;
    // Rows that open a run dialog, and rows without an id, are never edited
    // in place: a single click only moves the focus cell.
    if (info->GetId() == -1 || RunReportModel::DialogOfId(info->GetId()) != RunReportModel::kNoDialog)
        return;
    CXSuperGridCtrl::OnCellClick(flags, point, hit);
}

void CXSuperGridCtrlReportProve::OnCellDblClick(Qt::KeyboardModifiers flags, const QPoint& point,
                                                const HitInfo& hit)
{
    CTreeItem* node = GetTreeItem(hit.row);
    if (!node || hit.column <= 0 || hit.column >= static_cast<int>(m_listColumns.size()))
        return;
    const CItemInfo* info = GetItemInfo(node);
    CItemInfo::CONTROLTYPE kind;
    if (!info || info->GetCellKind(hit.column - 1, kind))
        return;
    const tagITEM_COL_PR column = m_listColumns[static_cast<std::size_t>(hit.column)];
    CPelmoraDoc* doc = GetDocument();
    const int id = info->GetId();
    if (id == -1 || column.nSlot == -1 || column.nRun == -1 || !doc)
        return;
    switch (RunReportModel::DialogOfId(id)) {
    case RunReportModel::kGeneralInfo: doc->EditGeneralInfo(column.nSlot, column.nRun, id); break;
    case RunReportModel::kRunPerformance: doc->EditRunPerformance(column.nSlot, column.nRun, id); break;
    case RunReportModel::kSettingsReadings: doc->EditSettingsTachReadings(column.nSlot, column.nRun, id); break;
    case RunReportModel::kConditions: doc->EditWeatherCondition(column.nSlot, column.nRun, id); break;
    default: CXSuperGridCtrl::OnCellDblClick(flags, point, hit); break;
    }
}

int CXSuperGridCtrlReportProve::OnReturnKey()
{
    return OpenFocusCellCombo();
}

QPixmap CXSuperGridCtrlReportProve::CreateDragImage(int row)
{
    return m_bDragEnabled ? CXSuperGridCtrl::CreateDragImage(row) : QPixmap();
}

int CXSuperGridCtrlReportProve::CountRows(int* cells) const
{
    int lines = 0, last = 0;
    for (const auto& root : GetRoots()) {
        lines += 2;   // the title and the blank line after its section
        last = root->GetItemInfo() ? root->GetItemInfo()->GetCellCount() : 0;
        ForEachRowOf(*root, [&](const CTreeItem& node) {
            ++lines;
            last = node.GetItemInfo() ? node.GetItemInfo()->GetCellCount() : 0;
        });
    }
    if (cells)
        *cells = last;
    return lines;
}

void CXSuperGridCtrlReportProve::ForEachRowOf(const CTreeItem& root,
                                              const std::function<void(const CTreeItem&)>& visit) const
{
    const CTreeItem* node = &root;
    for (;;) {
        const CTreeItem* next = NextInSubtree(&root, node, false);
        if (next == node)
            break;
        node = next;
        visit(*node);
    }
}

QFont CXSuperGridCtrlReportProve::PrintRowFont(const PageRect& pageRect) const
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(kPrintFontHeight);
    font.setWeight(QFont::Thin);
    // The label column is a fixed share of the page, too narrow on A4 for
    // the longest labels ("Maximum temp: Cyl head") at the full size: the
    // rows then print smaller, down to a size that still reads well.
    int left = 0, right = 0;
    RunReportPages::CellSpan(pageRect.left, pageRect.Width(), 0, left, right);
    const QFontMetrics metrics(font);
    const int line = metrics.height() + metrics.leading();
    const int room = right - left - line / 2 - line / 4;
    int widest = 0;
    for (const auto& root : GetRoots()) {
        ForEachRowOf(*root, [&](const CTreeItem& node) {
            if (const CItemInfo* info = node.GetItemInfo())
                widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(info->GetText())));
        });
    }
    if (widest > room && room > 0) {
        const int smallest = kPrintFontHeight * 7 / 10;
        font.setPixelSize(std::max(smallest, static_cast<int>(static_cast<long long>(kPrintFontHeight) * room / widest)));
    }
    return font;
}

namespace {

int PrintLineHeight(const QFont& font)
{
    const QFontMetrics metrics(font);
    return std::max(1, metrics.height() + metrics.leading());
}

}  // namespace

CXSuperGridCtrlReportProve::PrintPlan CXSuperGridCtrlReportProve::MakePrintPlan(const PageRect& pageRect,
                                                                                const QPaintDevice* device) const
{
    PrintPlan plan;
    CountRows(&plan.cells);
    plan.rowFont = PrintRowFont(pageRect);
    plan.titleFont = plan.rowFont;
    plan.titleFont.setWeight(QFont::Bold);
    const int line = PrintLineHeight(plan.rowFont);
    plan.lineHeight = line;
    // A text ends a little short of the next column.
    const int gap = line / 4;
    const int indent = line / 2;
    const auto span = [&](int position) {
        int left = 0, right = 0;
        RunReportPages::CellSpan(pageRect.left, pageRect.Width(), position, left, right);
        return std::pair{left, right};
    };
    const auto wrap = [&](const std::string& text, const QFont& font, int width) {
        return pelmora::WrapToWidth(QString::fromStdString(text), font, std::max(1, width), device);
    };
    const auto cellWidth = [&](int cell) {
        const auto [left, right] = span(cell % RunReportPages::kPrintColumns + 1);
        return right - left - gap;
    };
    for (int c = 0; c < plan.cells; ++c) {
        plan.headings.push_back(
            pelmora::WrapToWidth(ColumnTitle(c + 1), plan.titleFont, std::max(1, cellWidth(c)), device));
        plan.headingRows = std::max(plan.headingRows, static_cast<int>(plan.headings.back().size()));
    }
    // Above the rows: one row of room and the headings' rows; below them
    // half a row of room above the band's edge.
    const int fit = (pageRect.Height() - (1 + plan.headingRows) * line - line / 2) / line;
    plan.linesPerPage = std::clamp(fit, 1, std::max(1, m_nPrintLines));

    const auto [labelLeft, labelRight] = span(0);
    const auto addLine = [&](PrintPlan::Line entry) {
        for (const auto& text : entry.texts)
            entry.rows = std::max(entry.rows, static_cast<int>(text.size()));
        plan.lines.push_back(std::move(entry));
    };
    for (const auto& root : GetRoots()) {
        const CItemInfo* title = root->GetItemInfo();
        PrintPlan::Line heading;
        heading.title = true;
        heading.texts.push_back(wrap(title ? title->GetText() : std::string(), plan.titleFont,
                                     pageRect.right - (pageRect.left + indent) - gap));
        addLine(std::move(heading));
        ForEachRowOf(*root, [&](const CTreeItem& node) {
            PrintPlan::Line row;
            const CItemInfo* info = node.GetItemInfo();
            row.texts.push_back(
                wrap(info ? info->GetText() : std::string(), plan.rowFont, labelRight - (labelLeft + indent) - gap));
            for (int c = 0; info && c < info->GetCellCount(); ++c)
                row.texts.push_back(wrap(info->GetCellText(c), plan.rowFont, cellWidth(c)));
            addLine(std::move(row));
        });
        addLine({});   // the blank line after the section
    }
    // A line that does not fit the rest of its page begins the next one;
    // only a line longer than a whole page goes on over the page's end.
    const int perPage = plan.linesPerPage;
    int next = 0;
    for (auto& entry : plan.lines) {
        const int used = next % perPage;
        if (used != 0 && used + entry.rows > perPage && entry.rows <= perPage)
            next += perPage - used;
        entry.firstRow = next;
        next += entry.rows;
    }
    plan.rows = next;
    return plan;
}

int CXSuperGridCtrlReportProve::PrintLinesPerPage(const PageRect& pageRect, const QPaintDevice* device) const
{
    return MakePrintPlan(pageRect, device).linesPerPage;
}

int CXSuperGridCtrlReportProve::PrintPageCount(const PageRect& pageRect, const QPaintDevice* device) const
{
    const PrintPlan plan = MakePrintPlan(pageRect, device);
    return RunReportPages::PageCount(plan.rows, plan.cells, plan.linesPerPage);
}

void CXSuperGridCtrlReportProve::PrintGrid(QPainter& painter, const PageRect& pageRect, int page) const
{
    const PrintPlan plan = MakePrintPlan(pageRect, painter.device());
    if (plan.cells <= 0)
        return;
    const RunReportPages::Page p = RunReportPages::PageAt(page, plan.cells, plan.linesPerPage);
    const int line = plan.lineHeight;
    const int gap = line / 4;
    const int indent = line / 2;

    painter.save();
    const auto draw = [&](int left, int right, int top, const QString& text) {
        painter.drawText(QRect(left, top, std::max(0, right - left - gap), line),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, text);
    };
    // The headings of the page's run columns, from one row below the band's top.
    painter.setFont(plan.titleFont);
    for (int c = p.firstCell; c <= p.lastCell && c < plan.cells; ++c) {
        int left = 0, right = 0;
        RunReportPages::CellSpan(pageRect.left, pageRect.Width(), c - p.firstCell + 1, left, right);
        const auto& rows = plan.headings[static_cast<std::size_t>(c)];
        for (std::size_t r = 0; r < rows.size(); ++r)
            draw(left, right, pageRect.top + line * (1 + static_cast<int>(r)), rows[r]);
    }
    const int firstTop = pageRect.top + line * (1 + plan.headingRows);
    for (const auto& entry : plan.lines) {
        if (entry.texts.empty())
            continue;
        painter.setFont(entry.title ? plan.titleFont : plan.rowFont);
        for (int r = 0; r < entry.rows; ++r) {
            const int row = entry.firstRow + r;
            if (row < p.firstLine || row > p.lastLine)
                continue;
            const int top = firstTop + (row - p.firstLine) * line;
            const auto at = [&](std::size_t text) {
                const auto& rows = entry.texts[text];
                return r < static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(r)] : QString();
            };
            if (entry.title) {
                draw(pageRect.left + indent, pageRect.right, top, at(0));
                continue;
            }
            int left = 0, right = 0;
            RunReportPages::CellSpan(pageRect.left, pageRect.Width(), 0, left, right);
            draw(left + indent, right, top, at(0));
            for (int c = p.firstCell; c <= p.lastCell && c + 1 < static_cast<int>(entry.texts.size()); ++c) {
                RunReportPages::CellSpan(pageRect.left, pageRect.Width(), c - p.firstCell + 1, left, right);
                draw(left, right, top, at(static_cast<std::size_t>(c) + 1));
            }
        }
    }
    painter.restore();
}
