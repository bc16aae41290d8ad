#pragma once
// The windows of the analysis program as the main frame shows them: the view
// of each kind of frame (run manager, time plot, run report) and of the two
// docked panels. The time plot and the run report get a thin frame view that
// answers the menu and toolbar commands for them (ICommandTarget) and runs
// their printing.
#include <QWidget>

#include <functional>

#include "analysis/commandtarget.h"

class CPelmoraDoc;
class CView_Time;
class CViewFormPrincipaleProve;
class QPrinter;

// Registers every view with the main frame; called once before the main
// frame is created.
void RegisterPelmoraViews();

// How a frame view prints: `paint` draws the pages on `printer`, the
// application's printer with what "Printer setup" chose. The default asks
// with the print dialog, or shows the print preview; tests put a runner in
// place that prints to a file (none: the default).
using PrintRunner = std::function<void(QWidget* parent, bool preview, QPrinter& printer,
                                       const std::function<void(QPrinter&)>& paint)>;
void SetPrintRunner(PrintRunner runner);

// The time plot's frame view: the view fills it, the commands go to it.
class CTimePlotFrameView : public QWidget, public ICommandTarget {
    Q_OBJECT
public:
    CTimePlotFrameView(CPelmoraDoc* document, QWidget* parent = nullptr);
    CView_Time* View() const { return m_view; }

    bool OnUpdateCommand(int id, bool& enabled, bool& checked) override;
    void OnCommand(int id) override;

private:
    CView_Time* m_view;
};

// The run report's frame view: the five run commands and its printing.
class CRunReportFrameView : public QWidget, public ICommandTarget {
    Q_OBJECT
public:
    CRunReportFrameView(CPelmoraDoc* document, QWidget* parent = nullptr);
    CViewFormPrincipaleProve* View() const { return m_view; }

    bool OnUpdateCommand(int id, bool& enabled, bool& checked) override;
    void OnCommand(int id) override;

private:
    void Print(bool preview);

    CPelmoraDoc* m_document;
    CViewFormPrincipaleProve* m_view;
};
