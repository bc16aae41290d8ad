#pragma once
// The plot window the time-plot view creates: the drag-race plot with its
// distance bands, ET-prediction curve and shift, over-rev and car-reaction
// tags, on screen and on paper.
#include "analysis/plot/wndtimegraphrun.h"

class QPainter;
class QRect;

class CWndTimeGraphRunDragster : public CWndTimeGraphRun {
    Q_OBJECT

public:
    explicit CWndTimeGraphRunDragster(QWidget* parent = nullptr);

    void SetShowEtPrediction(int on) { m_switches.showEtPrediction = on; }
    void SetShowShiftTag(int on) { m_switches.showShiftTag = on; }
    void SetShowOverRevTag(int on) { m_switches.showOverRevTag = on; }
    void SetShowCarReactionTag(int on) { m_switches.showCarReactionTag = on; }
    const pelmora::plot::PlotSwitches& Switches() const { return m_switches; }

    pelmora::plot::PlotFrame MakeFrame() const override;

    // The plot on paper: the painter's window is in 0.01 mm with y down and
    // rect is where the page layout puts the plot. No cursor is drawn.
    void Print(QPainter& painter, const QRect& rect) const;

private:
    pelmora::plot::PlotSwitches m_switches;  // 0, 1, 1, 1
};
