#include "analysis/pelmoraviews.h"

#include <QPageRanges>
#include <QPrinter>
#include <QVBoxLayout>

#include <memory>

#include "_common_code/controlbar_view/controlbar_view.h"
#include "analysis/core/pelmoradoc.h"
#include "analysis/mainframe.h"
#include "analysis/pelmoraapp.h"
#include "analysis/app_dialogs/dlg_custype.h"
#include "analysis/run_manager/viewformprincipale.h"
#include "analysis/run_report/dlg_custom_db_select.h"
#include "analysis/run_report/personalselectioncommands.h"
#include "analysis/run_report/viewformprincipaleprove.h"
#include "analysis/time_plot/print_pages.h"
#include "analysis/time_plot/view_time.h"
#include "analysis/time_plot/viewforminfo.h"
#include "analysis/time_plot/viewformsetplot.h"
#include "platform/program_folder.h"

using namespace pelmora_cmd;

namespace {

PrintRunner& CurrentPrintRunner()
{
    static PrintRunner runner;
    return runner;
}

// Prints or previews on the application's printer (a printer of this call's
// own without an application); `pageCount` gives the number of pages on that
// printer's page when it is known beforehand (0: not known). Every print
// starts on all pages.
void RunPrint(QWidget* parent, bool preview, const std::function<int(const QPrinter&)>& pageCount,
              const std::function<void(QPrinter&)>& paint)
{
    std::unique_ptr<QPrinter> own;
    QPrinter* printer = PelmoraApp() ? &PelmoraApp()->Printer() : nullptr;
    if (printer == nullptr) {
        own = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer = own.get();
    }
    const int pages = pageCount(*printer);
    printer->setPrintRange(QPrinter::AllPages);
    if (pages > 0)
        printer->setFromTo(1, pages);
    else
        printer->setPageRanges(QPageRanges());
    if (CurrentPrintRunner()) {
        CurrentPrintRunner()(parent, preview, *printer, paint);
        return;
    }
    // The preview opens with as many pages side by side as the user left it.
    int previewPages = PelmoraApp() ? PelmoraApp()->GetPreviewPages() : 1;
    AskAndPrint(parent, preview, *printer, pages, paint, &previewPages);
    if (preview && PelmoraApp())
        PelmoraApp()->SetPreviewPages(previewPages);
}

CPelmoraSettings* AppSettings() { return PelmoraApp() ? &PelmoraApp()->Settings() : nullptr; }

CMainFrame* AppFrame() { return PelmoraApp() ? PelmoraApp()->GetMainFrame() : nullptr; }

// The main frame's logo picture, which the printed pages show at the top left.
QString FrameLogoFile()
{
    CMainFrame* frame = AppFrame();
    if (!frame || frame->GetLogoFileName().empty())
        return {};
    return QString::fromStdString((pelmora::ProgramFolder() / frame->GetLogoFileName()).string());
}

// The panel that hosts a view, found from the view.
CControlBar_View* HostBar(QWidget* view)
{
    for (QWidget* widget = view ? view->parentWidget() : nullptr; widget; widget = widget->parentWidget())
        if (auto* bar = qobject_cast<CControlBar_View*>(widget))
            return bar;
    return nullptr;
}

void FillWith(QWidget* frameView, QWidget* view)
{
    auto* layout = new QVBoxLayout(frameView);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    frameView->setFocusProxy(view);
}

}  // namespace

void SetPrintRunner(PrintRunner runner) { CurrentPrintRunner() = std::move(runner); }

// --- time plot ---------------------------------------------------------------

CTimePlotFrameView::CTimePlotFrameView(CPelmoraDoc* document, QWidget* parent)
    : QWidget(parent), m_view(new CView_Time(document, AppSettings(), this))
{
    FillWith(this, m_view);
    m_view->SetLogoFileName(FrameLogoFile());
    // The Run Summary is one page, printed on the program's printer.
    m_view->SetPrintRunner([](QWidget* parent, bool preview, const std::function<void(QPrinter&)>& paint) {
        RunPrint(parent, preview, [](const QPrinter&) { return 1; }, paint);
    });
    m_view->SetPlotSettingsBarQuery([] {
        CMainFrame* frame = AppFrame();
        return frame && frame->IsPlotSettingsBarVisible();
    });
    connect(m_view, &CView_Time::plotSettingsBarToggleRequested, this, [] {
        if (CMainFrame* frame = AppFrame())
            frame->TogglePlotSettingsBar();
    });
    connect(m_view, &CView_Time::commandStatesChanged, this, [] {
        if (CMainFrame* frame = AppFrame())
            frame->UpdateCommandStates();
    });
    connect(m_view, &CView_Time::workspaceTabsLockRequested, this, [](bool locked) {
        if (CMainFrame* frame = AppFrame())
            frame->SetWorkspaceTabsLocked(locked);
    });
    m_view->OnInitialUpdate();
}

bool CTimePlotFrameView::OnUpdateCommand(int id, bool& enabled, bool& checked)
{
    return m_view->UpdateCommand(id, enabled, checked);
}

void CTimePlotFrameView::OnCommand(int id) { m_view->OnCommand(id); }

// --- run report --------------------------------------------------------------

CRunReportFrameView::CRunReportFrameView(CPelmoraDoc* document, QWidget* parent)
    : QWidget(parent), m_document(document), m_view(new CViewFormPrincipaleProve(document, this))
{
    FillWith(this, m_view);
    m_view->SetLogoFileName(FrameLogoFile());
}

bool CRunReportFrameView::OnUpdateCommand(int id, bool& enabled, bool& checked)
{
    checked = false;
    switch (id) {
    case kFilePrint:
    case kFilePrintPreview:
        enabled = m_view->PageCount() > 0;
        return true;
    case kRunInformation:
    case kTimeSlip:
    case kTachometer:
    case kWeather:
        enabled = m_view->CanRunCommand();
        return true;
    case kGearing:
        enabled = m_view->CanGearingUtility();
        return true;
    default:
        return false;
    }
}

void CRunReportFrameView::OnCommand(int id)
{
    switch (id) {
    case kFilePrint: Print(false); break;
    case kFilePrintPreview: Print(true); break;
    case kRunInformation: m_view->OnRunInformation(); break;
    case kTimeSlip: m_view->OnRunPerformance(); break;
    case kTachometer: m_view->OnTachometer(); break;
    case kWeather: m_view->OnWeatherConditions(); break;
    case kGearing: m_view->OnGearingUtility(); break;
    default: break;
    }
}

void CRunReportFrameView::Print(bool preview)
{
    // While a preview is open the window tabs stay where they are and the
    // program refuses to close.
    const auto lockTabs = [preview](bool locked) {
        if (CMainFrame* frame = preview ? AppFrame() : nullptr)
            frame->SetWorkspaceTabsLocked(locked);
    };
    lockTabs(true);
    if (preview && m_document)
        ++m_document->m_printPreviewCount;
    RunPrint(
        this, preview, [this](const QPrinter& printer) { return m_view->PrintPageCount(printer); },
        [this](QPrinter& printer) { m_view->Print(printer); });
    if (preview && m_document)
        --m_document->m_printPreviewCount;
    lockTabs(false);
}

// --- registration ------------------------------------------------------------

void RegisterPelmoraViews()
{
    CMainFrame::RegisterViewFactory(kFrameRunManager, [](CPelmoraDoc* document, QWidget* parent) -> QWidget* {
        if (!document)
            return nullptr;
        auto* view = new CViewFormPrincipale(*document, parent);
        view->SetPersonalSelectionUi(std::make_unique<CPersonalSelectionCommands>());
        // "Edit" opens the personal selection criteria editor ("Add sub item"
        // with a new sub-criterion); "Add Criterion ..." asks which family the
        // new criterion belongs to.
        QObject::connect(view, &CViewFormPrincipale::editCriteriaRequested, view, [view](int openMode) {
            CDlg_Custom_DB_Select dialog(openMode, view);
            dialog.SetFamilyChooser([&dialog] {
                int kind = 0;
                CDlg_custype chooser(kind, &dialog);
                chooser.exec();
                return kind;
            });
            QObject::connect(&dialog, &CDlg_Custom_DB_Select::customListChanged, view,
                             [view] { view->OnCustomListChanged(); });
            dialog.exec();
        });
        return view;
    });
    CMainFrame::RegisterViewFactory(kFrameTimePlot, [](CPelmoraDoc* document, QWidget* parent) -> QWidget* {
        if (!document)
            return nullptr;
        return new CTimePlotFrameView(document, parent);
    });
    CMainFrame::RegisterViewFactory(kFrameRunReport, [](CPelmoraDoc* document, QWidget* parent) -> QWidget* {
        if (!document)
            return nullptr;
        return new CRunReportFrameView(document, parent);
    });

    CMainFrame::RegisterViewFactory(CMainFrame::kPlotSettingsBarId, [](CPelmoraDoc* document, QWidget* parent) {
        auto* view = new CViewFormSetPlot(AppSettings(), document, parent);
        // Its "OK" shows or hides the panel it sits in.
        QObject::connect(view, &CViewFormSetPlot::toggleBarRequested, view, [view] {
            if (CControlBar_View* bar = HostBar(view))
                bar->setVisible(!bar->isVisible());
        });
        return view;
    });
    CMainFrame::RegisterPanelDocumentLink(CMainFrame::kPlotSettingsBarId, [](QWidget* view, CPelmoraDoc* document) {
        if (auto* panel = qobject_cast<CViewFormSetPlot*>(view))
            panel->SetDocument(document);
    });

    // "Measure information": its "OK" goes through the document, which hides the bar.
    CMainFrame::RegisterViewFactory(CMainFrame::kMeasureInfoBarId, [](CPelmoraDoc* document, QWidget* parent) {
        return new CViewFormInfo(AppSettings(), document, parent);
    });
    CMainFrame::RegisterPanelDocumentLink(CMainFrame::kMeasureInfoBarId, [](QWidget* view, CPelmoraDoc* document) {
        if (auto* panel = qobject_cast<CViewFormInfo*>(view))
            panel->SetDocument(document);
    });
}
