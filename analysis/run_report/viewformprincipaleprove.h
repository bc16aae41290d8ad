#pragma once
// The run report window: the report grid filling the view, rebuilt on the
// document's run hints, the run dialogs for the run of the focus column, and
// the "Run Report" printing.
#include <QPagedPaintDevice>
#include <QWidget>

#include "analysis/run_report/xsupergridctrlreportprove.h"

class CPelmoraDoc;

class CViewFormPrincipaleProve : public QWidget {
    Q_OBJECT
public:
    explicit CViewFormPrincipaleProve(CPelmoraDoc* document, QWidget* parent = nullptr);
    ~CViewFormPrincipaleProve() override;

    CXSuperGridCtrlReportProve& Grid() { return m_grid; }
    void OnUpdate(int hint);

    // The five run commands on the run of the focus column.
    void OnRunInformation();
    void OnRunPerformance();
    void OnTachometer();
    void OnWeatherConditions();
    void OnGearingUtility();
    bool CanRunCommand() const;
    bool CanGearingUtility() const;

    // Pages across the run columns first, then down the lines, at the full
    // page's 52 lines; 0 when there is nothing to print.
    int PageCount() const;
    // The same with as many lines to a page as the device's page holds: the
    // pages Print lays out on it.
    int PrintPageCount(const QPaintDevice& device) const;
    // Prints the pages on the device (a printer or a PDF writer), all of them
    // or the range chosen for it; false when there is nothing to print.
    bool Print(QPagedPaintDevice& device) const;
    // The main frame's logo picture, printed at the top left of each page.
    void SetLogoFileName(const QString& path) { m_logoFile = path; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The (slot, run) of the focus column, or false.
    bool FocusRun(int& slot, int& run) const;
    void PrintPage(QPainter& painter, const PageRect& pageRect, int page) const;

    CPelmoraDoc* m_doc;
    CXSuperGridCtrlReportProve m_grid;
    int m_listener = -1;
    QString m_logoFile;
};
