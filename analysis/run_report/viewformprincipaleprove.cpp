/*
 * Hosts the run report grid in a widget, passes commands on the focused run to the document and
 * prints the report. Document hints reach OnUpdate, which rebuilds the grid when the data it shows
 * has changed. The commands first turn the focused grid column into a slot and run through
 * FocusRun. For printing, Print collects the chosen pages and PrintPage draws each one, using the
 * same layout call as the page count so that both agree on the body band.
 */
#include "analysis/run_report/viewformprincipaleprove.h"

#include <QCoreApplication>
#include <QPainter>

#include <vector>

#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "analysis/core/pelmoraappcontext.h"
#include "analysis/core/pelmoradoc.h"
#include "analysis/core/pelmorasettings.h"
#include "analysis/time_plot/print_pages.h"
#include "platform/text_codec.h"

CViewFormPrincipaleProve::CViewFormPrincipaleProve(CPelmoraDoc* document, QWidget* parent)
    : QWidget(parent), m_doc(document), m_grid(this)
{
    m_grid.SetDocument(document);
    if (m_doc)
        m_listener = m_doc->AddHintListener(this, [this](int hint, const void*) { OnUpdate(hint); });
}

CViewFormPrincipaleProve::~CViewFormPrincipaleProve()
{
    if (m_doc && m_listener >= 0)
        m_doc->RemoveHintListener(m_listener);
}

void CViewFormPrincipaleProve::OnUpdate(int hint)
{
    // The listed hints all rebuild the whole grid, and others are ignored. A new hint that changes
    // report data must be added here or the grid shows old text.
    switch (hint) {
    case HINT_RUN_LOADED:
    case HINT_RUN_UNLOADED:
    case HINT_RUN_PERFORMANCE_CHANGED:
    case HINT_WEATHER_CHANGED:
    case HINT_READINGS_CHANGED:
    case HINT_GENERAL_INFO_CHANGED:
        m_grid.Rebuild();
        break;
    default:
        break;
    }
}

void CViewFormPrincipaleProve::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QRect r = rect();
    // Leaves one pixel free at the left, right and bottom: a view of 400 x 300 gives a grid of 398
    // x 299 starting at x = 1.
    m_grid.setGeometry(r.left() + 1, r.top(), r.width() - 2, r.height() - 1);
    m_grid.raise();
    m_grid.show();
}

// Focus on the label column, 0, counts as focus on the first run column. Both outputs can be
// written as -1 before it returns false, so callers may use them only after true.
bool CViewFormPrincipaleProve::FocusRun(int& slot, int& run) const
{
    int column = m_grid.GetFocusColumn();
    if (column == 0)
        column = 1;
    const auto& columns = m_grid.Columns();
    if (column < 0 || column >= static_cast<int>(columns.size()))
        return false;
    slot = columns[static_cast<std::size_t>(column)].nSlot;
    run = columns[static_cast<std::size_t>(column)].nRun;
    return slot != -1 && run != -1;
}

bool CViewFormPrincipaleProve::CanRunCommand() const
{
    // With the labels focused, the command is allowed only if there are at most two columns,
    // labels and one run. FocusRun then falls back to the only run there is; with more runs it
    // would pick the first without the user having chosen it.
    return m_grid.GetFocusColumn() != 0 || m_grid.GetColumnCount() <= 2;
}

bool CViewFormPrincipaleProve::CanGearingUtility() const
{
    // Without settings the type stays 0, so the gearing command then depends on the focus alone.
    int vehicle = 0;
    if (const CPelmoraSettings* s = PelmoraAppContext().settings)
        s->GetVehicleType(vehicle);
    return vehicle == 0 && CanRunCommand();
}

void CViewFormPrincipaleProve::OnRunInformation()
{
    // Both start unset and are read only after FocusRun has returned true, which the order of the
    // && ensures. The commands below follow the same pattern.
    int slot, run;
    if (m_doc && FocusRun(slot, run))
        m_doc->EditGeneralInfo(slot, run, -1);
}
void CViewFormPrincipaleProve::OnRunPerformance()
{
    int slot, run;
    if (m_doc && FocusRun(slot, run))
        m_doc->EditRunPerformance(slot, run, -1);
}
void CViewFormPrincipaleProve::OnTachometer()
{
    int slot, run;
    if (m_doc && FocusRun(slot, run))
        m_doc->EditSettingsTachReadings(slot, run, -1);
}
void CViewFormPrincipaleProve::OnWeatherConditions()
{
    int slot, run;
    if (m_doc && FocusRun(slot, run))
        m_doc->EditWeatherCondition(slot, run, -1);
}
void CViewFormPrincipaleProve::OnGearingUtility()
{
    int slot, run;
    if (m_doc && FocusRun(slot, run))
        m_doc->ShowGearChart(slot, run);
}

int CViewFormPrincipaleProve::PageCount() const
{
    int cells = 0;
    const int lines = m_grid.CountRows(&cells);
    // Uses the default of 52 lines per page, so this count can differ from PrintPageCount, which
    // measures the device.
    return RunReportPages::PageCount(lines, cells);
}

int CViewFormPrincipaleProve::PrintPageCount(const QPaintDevice& device) const
{
    // The device's page (its size, orientation and margins) decides how many
    // lines each page holds, so no line runs past the body band.
    PageRect header, body, footer;
    CTimeSlipPrinter::CalcLayout(PageArea(device), header, body, footer, 1);
    return m_grid.PrintPageCount(body, &device);
}

bool CViewFormPrincipaleProve::Print(QPagedPaintDevice& device) const
{
    // The pages are gathered before the painter opens the device, so a choice that matches no page
    // returns false without starting a print job.
    std::vector<int> pages;
    for (int page = 1, count = PrintPageCount(device); page <= count; ++page)
        if (IsPageChosen(device, page))
            pages.push_back(page);
    if (pages.empty())
        return false;
    QPainter painter(&device);
    if (!painter.isActive())
        return false;
    const PageRect pageRect = BeginPageCoordinates(painter, device);
    for (const int page : pages) {
        // The painter already stands on a first page, so a new one is started only before the
        // later ones. Choosing pages 2 and 5 gives two sheets and one newPage call.
        if (page != pages.front())
            device.newPage();
        PrintPage(painter, pageRect, page);
    }
    return true;
}

void CViewFormPrincipaleProve::PrintPage(QPainter& painter, const PageRect& page, int number) const
{
    // These values stay in force when there are no settings: race length code 1, 1320 ft, and
    // vehicle type 0.
    int runLength = 1, vehicle = 0;
    std::string teamLogo, teamInfo, teamName, defaultLogo;
    if (const CPelmoraSettings* s = PelmoraAppContext().settings) {
        s->GetRunLength(runLength);
        s->GetVehicleType(vehicle);
        s->GetTeamLogo(teamLogo);
        s->GetTeamInfo(teamInfo);
        s->GetTeamName(teamName);
        s->GetDefaultLogoFile(defaultLogo);
    }
    CTimeSlipPrinter printer;
    PageRect header, body, footer;
    CTimeSlipPrinter::CalcLayout(page, header, body, footer, 1);

    tagPRINT_TIMESLIP slip;
    slip.pDC = &painter;
    slip.area = header;
    slip.vehicleType = vehicle;
    auto caption = [](const CQELGestioneDRKdragster& test) {
        return QString::fromStdString(pelmora::Cp1252ToUtf8(pelmora::FieldToString(test.m_parGar.testName)));
    };
    // Checks slot, loading and run index together and returns the test rather than the run,
    // because the callers also need its m_parGar and m_parGar2.
    auto runOf = [this](int slot, int run) -> const CQELGestioneDRKdragster* {
        const CQELGestioneDRKdragster* test = m_doc ? m_doc->GetTest(slot) : nullptr;
        if (!test || !test->IsLoaded() || run < 0 || run >= static_cast<int>(test->m_runInfo.size()))
            return nullptr;
        return test;
    };
    // Slot -1 is the compare case and can fill both run blocks; any other slot fills block A
    // alone. The pointers set below lead into the document's own tests, so those must stay loaded
    // until DrawSlip is done.
    if (m_doc && m_doc->GetCurrentSlot() == -1) {
        int slotA = -1, runA = -1, slotB = -1, runB = -1;
        m_doc->GetCompareRuns(slotA, runA, slotB, runB);
        // An unset pair prints no run block of its own.
        if (const auto* a = runOf(slotA, runA)) {
            slip.captionA = caption(*a);
            slip.pRunA = &a->m_runInfo[static_cast<std::size_t>(runA)];
            slip.pParA = &a->m_parGar;
            slip.pPar2A = &a->m_parGar2;
        }
        if (const auto* b = runOf(slotB, runB)) {
            slip.captionB = caption(*b);
            slip.pRunB = &b->m_runInfo[static_cast<std::size_t>(runB)];
            slip.pParB = &b->m_parGar;
            slip.pPar2B = &b->m_parGar2;
        }
    } else if (m_doc) {
        if (const auto* a = runOf(m_doc->GetCurrentSlot(), m_doc->GetCurrentRunIndex())) {
            slip.captionA = caption(*a);
            slip.pRunA = &a->m_runInfo[static_cast<std::size_t>(m_doc->GetCurrentRunIndex())];
            slip.pParA = &a->m_parGar;
            slip.pPar2A = &a->m_parGar2;
        }
    }
    slip.leftPicture = m_logoFile;
    slip.rightPicture = QString::fromStdString(defaultLogo);
    slip.title1 = QCoreApplication::applicationName();
    slip.title2 = QStringLiteral("Run Report");
    printer.DrawSlip(slip, runLength, 1);

    m_grid.PrintGrid(painter, body, number);

    // The frames come after the slip and the grid so that their lines lie on top of what was drawn
    // near the edges.
    CTimeSlipPrinter::DrawFrame(&painter, header.left, header.top, header.right, header.bottom);
    CTimeSlipPrinter::DrawFrame(&painter, body.left, body.top, body.right, body.bottom);
    CTimeSlipPrinter::DrawFrame(&painter, footer.left, footer.top, footer.right, footer.bottom);

    tagPRINT_HEADER team;
    team.pDC = &painter;
    team.area = footer;
    team.logo = QString::fromStdString(teamLogo);
    team.information = QString::fromStdString(pelmora::Cp1252ToUtf8(teamInfo));
    team.name = QString::fromStdString(pelmora::Cp1252ToUtf8(teamName));
    printer.DrawHeader(team);
}
