#pragma once
// The run report grid: a label column and one column per run the document
// shows, with the report's six sections as expanded roots. A double click on
// a run's cell opens the document's dialog for that kind of value with the
// row id as focus code. The grid also prints itself, page by page.
#include <QPainter>
#include <QRect>

#include <functional>
#include <vector>

#include "_common_code/xsuperlistctrl/xsupergridctrl.h"
#include "analysis/core/qelutilityruninfo.h"
#include "analysis/run_report/runreportmodel.h"
#include "analysis/time_plot/timeslipprinter.h"

class CXSuperGridCtrlReportProve : public CXSuperGridCtrl, public CQELUtilityRunInfo {
    Q_OBJECT
public:
    struct tagITEM_COL_PR {
        int nSlot = -1;
        int nRun = -1;
    };

    explicit CXSuperGridCtrlReportProve(QWidget* parent = nullptr);
    ~CXSuperGridCtrlReportProve() override;

    void InitGrid();
    // New run columns from the document, new report, column widths fitted.
    void Rebuild();
    const std::vector<tagITEM_COL_PR>& Columns() const { return m_listColumns; }

    // The heading of a column: the run's title (slot, run number and test
    // caption, as the run tabs name it); empty for the label column.
    QString ColumnTitle(int column) const;

    // Printed lines; cells (when asked) = the run columns.
    int CountRows(int* cells) const;
    // Printed rows that a page band of this size holds under the run
    // columns' headings: at most m_nPrintLines, at least 1.
    int PrintLinesPerPage(const PageRect& pageRect, const QPaintDevice* device = nullptr) const;
    // Pages of the printed report in bands of this size, measured on `device`.
    int PrintPageCount(const PageRect& pageRect, const QPaintDevice* device = nullptr) const;
    // Prints page `page` (from 1) into `pageRect`, in the page coordinates of
    // the time-slip printer (0.01 mm, y down): the run columns' headings,
    // then the page's lines. A text longer than its column goes on in the
    // rows below it (its line takes as many rows as its longest text needs);
    // a line that would not end on its page begins the next one.
    void PrintGrid(QPainter& painter, const PageRect& pageRect, int page) const;
    // Height of the printed fonts, in page units.
    static constexpr int kPrintFontHeight = 340;

    // A drop-down focus cell of the selected row opens its list (1); the
    // grid itself never calls it.
    int OnReturnKey() override;

    int m_nPrintColumns = RunReportPages::kPrintColumns;
    int m_nPrintLines = RunReportPages::kPrintLines;

protected:
    int GetItemIcon(CTreeItem* node) override;
    void OnCellClick(Qt::KeyboardModifiers flags, const QPoint& point, const HitInfo& hit) override;
    void OnCellDblClick(Qt::KeyboardModifiers flags, const QPoint& point, const HitInfo& hit) override;
    QPixmap CreateDragImage(int row) override;

private:
    void InitColumns();
    void AddRunColumn(int slot, int run, int position);
    void BuildReport();
    // The printed rows' font: the largest up to kPrintFontHeight whose
    // longest label fits the label column of the page.
    QFont PrintRowFont(const PageRect& pageRect) const;
    // Where the printed report stands on pages of this band: every text
    // wrapped within its column, and each numbered line's first row counted
    // over all pages (a page holding linesPerPage rows).
    struct PrintPlan {
        QFont rowFont;
        QFont titleFont;
        int lineHeight = 1;
        int linesPerPage = 1;
        int cells = 0;
        std::vector<std::vector<QString>> headings;   // per cell
        int headingRows = 1;
        // Per numbered line: its texts (label or title first, then the
        // cells), each as its wrapped rows, and its first row.
        struct Line {
            std::vector<std::vector<QString>> texts;
            bool title = false;
            int firstRow = 0;
            int rows = 1;
        };
        std::vector<Line> lines;
        int rows = 0;   // over all pages
    };
    PrintPlan MakePrintPlan(const PageRect& pageRect, const QPaintDevice* device) const;
    // Every row under a section title, in print order, whether its section is
    // expanded on screen or not.
    void ForEachRowOf(const CTreeItem& root, const std::function<void(const CTreeItem&)>& visit) const;

    std::vector<tagITEM_COL_PR> m_listColumns;
    std::vector<RunReportSection> m_sections;   // what the rows were built from
    bool m_bDragEnabled = false;
};
