#pragma once
// The run-history strip under the plot: every displayed channel of the shown
// run over the whole run, with the visible window framed. Dragging the frame
// scrolls the plot, a double click moves the window back, a right click
// offers "Open drk file" and "Unload". In run-compare mode the upper half
// shows the first compared run and the lower half the second.
#include <QWidget>

#include "analysis/time_plot/time_plot_logic.h"

class CPelmoraDoc;
class CPelmoraSettings;
class QMenu;
class QPainter;

class CStaticRunHistory : public QWidget {
    Q_OBJECT
public:
    enum : int { kCmdOpenDrkFile = 32838, kCmdUnload = 32849 };

    explicit CStaticRunHistory(const CPelmoraSettings& settings, QWidget* parent = nullptr);

    CStaticRunHistory* SetDocument(CPelmoraDoc* document);

    // Where the strip drew each run's window at the last paint.
    const pelmora::timeplot::Box& WindowFrame1() const { return m_frame1; }
    const pelmora::timeplot::Box& WindowFrame2() const { return m_frame2; }
    bool IsDragging() const { return m_dragging; }

    // The context menu for the current state, null when the strip shows none
    // (tests look at it; the right click runs it).
    QMenu* BuildContextMenu();
    void OnOpenDrkFile();
    void OnUnload();

signals:
    // "Open drk file": the view brings the run manager forward.
    void openRunManagerRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void DrawHistory(QPainter& p, const pelmora::timeplot::Box& rect, pelmora::timeplot::Box& frame, int slot,
                     int runNumber, bool secondPair);

    const CPelmoraSettings& m_settings;
    CPelmoraDoc* m_document = nullptr;
    bool m_dragging = false;
    pelmora::timeplot::Box m_client;
    pelmora::timeplot::Box m_area1;   // drawing area of the current run (or pair 1)
    pelmora::timeplot::Box m_frame1;
    pelmora::timeplot::Box m_frame2;
    pelmora::timeplot::Ms m_runLength1 = 0;
    pelmora::timeplot::Ms m_runLength2 = 0;
    int m_grabOffset = 0;
};
