/*
 * Adds the drag-race switches to the frame of the base window, and draws that same frame on paper
 * through the drawer and painter the screen uses.
 */
#include "analysis/plot/wndtimegraphrundragster.h"

#include <QPainter>
#include <QRect>

#include "analysis/plot/plot_painter.h"
#include "analysis/plot_core/plot_drawer.h"

using namespace pelmora::plot;

CWndTimeGraphRunDragster::CWndTimeGraphRunDragster(QWidget* parent) : CWndTimeGraphRun(parent) {}

PlotFrame CWndTimeGraphRunDragster::MakeFrame() const
{
    PlotFrame frame = CWndTimeGraphRun::MakeFrame();
    frame.switches = m_switches;
    return frame;
}

void CWndTimeGraphRunDragster::Print(QPainter& painter, const QRect& rect) const
{
    const PlotFrame frame = MakeFrame();
    const QtTextMeasure measure;
    CTimeGraphDrawer drawer(frame, measure, true);
    // Edges are computed because QRect::right() is one less: left 100 and width 200 must give 300,
    // not 299.
    const PlotScene scene = drawer.Draw(PlotRect{rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()});
    PaintScene(painter, scene);
}
