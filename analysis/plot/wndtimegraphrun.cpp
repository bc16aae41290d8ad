/*
 * Keeps the finished plot as an image and paints the cursor over it as a separate scene. Changes
 * to the document or the graph type only mark the image stale; the next paint event takes a fresh
 * frame, redraws the image and recomputes the cursor. Left clicks and drags become cursor times
 * that are handed to the document, and the window does not repaint itself for them. Context menu
 * choices leave as a signal, with their states asked from a callback each time the menu opens.
 */
#include "analysis/plot/wndtimegraphrun.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include "analysis/core/pelmoraappcontext.h"
#include "analysis/core/pelmoradoc.h"
#include "analysis/core/pelmorasettings.h"
#include "analysis/plot/plot_painter.h"
#include "analysis/plot_core/plot_document.h"
#include "analysis/plot_core/plot_drawer.h"

using namespace pelmora::plot;

namespace {

pelmora::plot::PlotRect ClientRect(const QWidget& w)
{
    return pelmora::plot::PlotRect{0, 0, w.width(), w.height()};
}

}  // namespace

CWndTimeGraphRun::CWndTimeGraphRun(QWidget* parent) : QWidget(parent)
{
    // Qt then skips clearing the background, so paintEvent must cover the whole widget; the cached
    // image does, as it has the widget's size.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_menu = new QMenu(QStringLiteral("Timevw"), this);
    const struct {
        int id;
        const char* text;
    } items[] = {
        {kCmdMeasuresBar, "Measures bar"},
        {kCmdDynamicInfoBar, "Dynamic Info Bar"},
        {kCmdRunBar, "Run Bar"},
        {0, nullptr},
        {kCmdModifyTestChannels, "Modify test channels"},
        {0, nullptr},
        {kCmdPrint, "&Print"},
        {0, nullptr},
        {kCmdOverlappedGraphs, "Overlapped graphs"},
        {kCmdMixedGraphs, "Mixed graphs"},
        {kCmdTiledGraphs, "Tiled graphs"},
        {kCmdPlotSettings, "Plot settings"},
        {0, nullptr},
        {kCmdLoad, "Load"},
    };
    for (const auto& item : items) {
        if (item.text == nullptr) {
            m_menu->addSeparator();
            continue;
        }
        QAction* action = m_menu->addAction(QString::fromLatin1(item.text));
        action->setData(item.id);
        action->setObjectName(QString::number(item.id));
        // Copied because the lambda outlives the constructor, while items is a local array.
        const int id = item.id;
        connect(action, &QAction::triggered, this, [this, id] { emit commandRequested(id); });
    }
    connect(m_menu, &QMenu::aboutToShow, this, &CWndTimeGraphRun::UpdateMenuStates);
}

void CWndTimeGraphRun::UpdateMenuStates()
{
    for (QAction* action : m_menu->actions()) {
        if (action->isSeparator())
            continue;
        bool enabled = true, checked = false;
        // The query may have changed the flags before returning false, so both are reset.
        if (!m_commandState || !m_commandState(action->data().toInt(), enabled, checked)) {
            enabled = false;
            checked = false;
        }
        action->setEnabled(enabled);
        // A mark where checked, no empty box elsewhere: one style for all.
        action->setCheckable(checked);
        // Must follow setCheckable: QAction ignores setChecked(true) while it is not checkable.
        action->setChecked(checked);
    }
}

CWndTimeGraphRun::~CWndTimeGraphRun() = default;

void CWndTimeGraphRun::SetOwners(CPelmoraDoc* document, QWidget* view)
{
    m_document = document;
    m_view = view;
    RedrawPlot();
}

const CPelmoraSettings& CWndTimeGraphRun::Settings() const
{
    if (m_settings != nullptr)
        return *m_settings;
    if (PelmoraAppContext().settings != nullptr)
        return *PelmoraAppContext().settings;
    // Static, so the returned reference stays valid after the call.
    static const CPelmoraSettings defaults;
    return defaults;
}

void CWndTimeGraphRun::SetGraphType(int type)
{
    if (type == m_graphType)
        return;
    m_graphType = type;
    RedrawPlot();
}

PlotFrame CWndTimeGraphRun::MakeFrame() const
{
    if (m_document == nullptr) {
        PlotFrame empty;
        empty.graphType = m_graphType;
        return empty;
    }
    // Default switches; CWndTimeGraphRunDragster puts its own in their place.
    return FrameFromDocument(*m_document, Settings(), m_graphType, PlotSwitches{});
}

// The rectangle is provisional: it comes from the overlapped layout with no axis channels,
// whatever the graph type, and RebuildCache replaces it with the one really drawn.
void CWndTimeGraphRun::PrecalcLayout()
{
    CTimeGraphLayout layout(ClientRect(*this));
    layout.LayoutOverlapped(0);
    m_plotRect = layout.plot;
}

void CWndTimeGraphRun::RedrawPlot()
{
    // update() only schedules a paint, so several calls in a row cost one rebuild.
    m_cacheValid = false;
    update();
}

void CWndTimeGraphRun::ComputeCursorOverlay()
{
    const PlotFrame frame = MakeFrame();
    const QtTextMeasure measure;
    // The fraction of the last click counts only while run 1 still stands where that click put it.
    m_cursor = ComputeCursor(frame, measure, ClientRect(*this), ReadOutFraction(frame, m_clickFraction));
    if (m_document != nullptr)
        StoreCursorValues(*m_document, m_cursor, nullptr);  // the owning view shows them too
}

void CWndTimeGraphRun::DrawCursors()
{
    ComputeCursorOverlay();
    update();
}

void CWndTimeGraphRun::RebuildCache()
{
    const qreal ratio = devicePixelRatioF();
    // Device pixels: a widget of 800 by 600 at a ratio of 1.5 gets an image of 1200 by 900. With
    // the ratio set on the image, the drawing code still works in widget coordinates.
    const QSize pixels = size() * ratio;
    if (m_cache.size() != pixels)
        m_cache = QImage(pixels, QImage::Format_RGB32);
    m_cache.setDevicePixelRatio(ratio);
    const PlotFrame frame = MakeFrame();
    const QtTextMeasure measure;
    CTimeGraphDrawer drawer(frame, measure, false);
    const PlotScene scene = drawer.Draw(ClientRect(*this));
    // Clicks are tested against the rectangle of the plot on show.
    m_plotRect = scene.plotRect;
    QPainter painter(&m_cache);
    PaintScene(painter, scene);
    painter.end();
    m_cacheValid = true;
    // A full drawing always ends with the cursor, so no stale one survives.
    ComputeCursorOverlay();
}

void CWndTimeGraphRun::paintEvent(QPaintEvent*)
{
    // RebuildCache passes cursor values to the document in the middle of a paint; a paint event
    // nested in that returns here instead of starting a second rebuild.
    if (m_inPaint)
        return;
    m_inPaint = true;
    // Uses the same size formula as RebuildCache, so a changed pixel ratio causes a redraw just as
    // a resize does.
    if (!m_cacheValid || m_cache.size() != size() * devicePixelRatioF())
        RebuildCache();
    QPainter painter(this);
    painter.drawImage(0, 0, m_cache);
    if (m_cursor.drawn)
        PaintScene(painter, m_cursor.overlay);
    m_inPaint = false;
}

void CWndTimeGraphRun::resizeEvent(QResizeEvent* event)
{
    // The next paint sees the cache no longer matches the size and draws anew.
    QWidget::resizeEvent(event);
    update();
}

int CWndTimeGraphRun::SetCursorFromPoint(int x, int y)
{
    if (m_document == nullptr)
        return 0;
    const CursorHit hit = CursorFromPoint(MakeFrame(), m_plotRect, x, y);
    // Stored before the document is told, because a view notified by SetCursor may recompute the
    // read-out and needs the new fraction.
    if (hit.fractionSet)
        m_clickFraction = hit.fraction;
    for (const CursorRequest& r : hit.requests)
        m_document->SetCursor(r.time, r.which, r.notify);
    // Can be 0 although run 1 has moved, when the second run has no data.
    return hit.result;
}

void CWndTimeGraphRun::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton)
        SetCursorFromPoint(p.x(), p.y());
    else if (event->button() == Qt::RightButton)
        OnRButtonDown(p);
    else
        QWidget::mousePressEvent(event);
}

void CWndTimeGraphRun::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    // Move events carry the held buttons in buttons(); button() is empty for them.
    if ((event->buttons() & Qt::LeftButton) != 0 && SetCursorFromPoint(p.x(), p.y()) != 0)
        return;
    QWidget::mouseMoveEvent(event);
}

void CWndTimeGraphRun::OnRButtonDown(const QPoint& p)
{
    if (!m_plotRect.Contains(p.x(), p.y()))
        return;
    // popup returns at once; the choice arrives later through commandRequested.
    m_menu->popup(mapToGlobal(p));
}
