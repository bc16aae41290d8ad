/*
 * Paints the run-history strip and turns mouse gestures on it into new window starts in the
 * document. Each paint recomputes the client box, the drawing area, the frames and the run
 * lengths, and the mouse handlers read that state, so a drag works on the geometry last painted.
 * Slot -1 is compare mode: two runs are drawn, one in each half, and dragging is off. The menu
 * actions act on the document's current slot at the moment they are triggered.
 */
#include "analysis/time_plot/staticrunhistory.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "analysis/core/pelmoradoc.h"
#include "analysis/core/pelmorasettings.h"
#include "analysis/plot_core/plot_frame.h"
#include "analysis/plot_core/trace_columns.h"

using namespace pelmora::timeplot;
namespace plot = pelmora::plot;

namespace {

// Red sits in the low byte and blue in the third: 0x00FF8000 gives red 0, green 128, blue 255.
QColor FromColorRef(std::uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// QRect's two-point constructor takes an inclusive bottom-right corner while Box excludes its
// edge, hence the -1. A Box from 0 to 10 stays 10 pixels wide.
QRect ToRect(const Box& b) { return QRect(QPoint(b.left, b.top), QPoint(b.right - 1, b.bottom - 1)); }

void DrawFrame(QPainter& p, const Box& f)
{
    // The outline runs 2 pixels inside the box, so the 3-pixel pen used for it does not spill over
    // the edges.
    const QPoint pts[] = {{f.left + 2, f.top + 2}, {f.right - 2, f.top + 2}, {f.right - 2, f.bottom - 2},
                          {f.left + 2, f.bottom - 2}};
    p.drawPolygon(pts, 4);
}

}  // namespace

CStaticRunHistory::CStaticRunHistory(const CPelmoraSettings& settings, QWidget* parent)
    : QWidget(parent), m_settings(settings)
{
    setObjectName("1598");
}

CStaticRunHistory* CStaticRunHistory::SetDocument(CPelmoraDoc* document)
{
    m_document = document;
    return this;
}

void CStaticRunHistory::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    m_client = {0, 0, width(), height()};
    p.fillRect(rect(), FromColorRef(m_settings.GetPlotBackgroundColor()));
    if (m_document == nullptr)
        return;
    // DrawHistory can return before it sets a frame. Clearing the frames first keeps an earlier
    // run's frame from staying grabbable: an empty box contains no point.
    m_runLength1 = m_runLength2 = 0;
    m_frame1 = m_frame2 = {};
    const int slot = m_document->GetCurrentSlot();
    if (slot == -1) {
        int slotA = -1, runA = -1, slotB = -1, runB = -1;
        m_document->GetCompareRuns(slotA, runA, slotB, runB);
        const CQELGestioneDRKdragster* a = m_document->GetTest(slotA);
        // The compare runs are indexes into m_runInfo, whereas DrawHistory selects laps by run
        // number, so the index is checked and translated here.
        if (a != nullptr && runA >= 0 && runA < static_cast<int>(a->m_runInfo.size())) {
            const Box upper{0, 0, width(), height() / 2};
            DrawHistory(p, upper, m_frame1, slotA, a->m_runInfo[static_cast<std::size_t>(runA)].NUMERO_RUN, false);
        }
        const CQELGestioneDRKdragster* b = m_document->GetTest(slotB);
        if (slotB != -1 && runB != -1 && b != nullptr && runB < static_cast<int>(b->m_runInfo.size())) {
            const Box lower{0, height() / 2 + 1, width(), height()};
            DrawHistory(p, lower, m_frame2, slotB, b->m_runInfo[static_cast<std::size_t>(runB)].NUMERO_RUN, true);
        }
    } else {
        DrawHistory(p, m_client, m_frame1, slot, m_document->GetCurrentRunNumber(), false);
    }
}

// Draws one run's laps into rect and stores its length and window frame for the mouse handlers. If
// the test is not loaded or its laps add up to 0 ms, frame stays as the caller left it.
void CStaticRunHistory::DrawHistory(QPainter& p, const Box& rect, Box& frame, int slot, int runNumber,
                                    bool secondPair)
{
    const CQELGestioneDRKdragster* t = m_document->GetTest(slot);
    if (t == nullptr || !t->IsLoaded())
        return;
    // While comparing, each run has its own window, asked for by pair index 0 or 1; a single run
    // passes -1.
    const Ms start = m_document->GetWindowStart(m_document->GetCurrentSlot() == -1 ? (secondPair ? 1 : 0) : -1);
    const Ms end = start + m_document->GetTimeWindow();
    // The strip shows every lap of the run side by side, wherever the test
    // keeps them: its length is that of all of them.
    Ms length = 0;
    for (const DATIGIRO& g : t->m_datiGiro)
        if (g.runNumber == runNumber)
            length += g.lapTimeMs;
    (secondPair ? m_runLength2 : m_runLength1) = length;
    if (length <= 0)
        return;
    const Box area = StripDrawingArea(rect);
    // Only the first pair's area is kept, because only a single run's frame, m_frame1, can be
    // dragged.
    if (!secondPair)
        m_area1 = area;
    const FrameEdges edges = StripFrame(area, start, end, length);
    frame = {edges.left, area.top, edges.right, area.bottom};

    // Time taken by the run's earlier laps. Laps of 3000 and 2000 ms take three and two fifths of
    // the width, and each lap starts at the x where the one before it ended.
    Ms before = 0;
    for (std::size_t lap = 0; lap < t->m_datiGiro.size(); ++lap) {
        const DATIGIRO& g = t->m_datiGiro[lap];
        if (g.runNumber != runNumber)
            continue;
        const int x0 = StripX(area, before, length);
        const int x1 = StripX(area, before + g.lapTimeMs, length);
        before += g.lapTimeMs;
        p.setPen(QPen(QColor(100, 100, 255), 3));
        p.setBrush(Qt::NoBrush);
        DrawFrame(p, frame);
        for (int c = 0; c < plot::ChannelCount(*t); ++c) {
            if (!plot::IsDisplayed(*t, c))
                continue;
            const DESCMISURE& d = t->m_descMisure[static_cast<std::size_t>(c)];
            // A channel without a vertical range is drawn along the bottom.
            const double range = static_cast<double>(d.plotMax) - d.plotMin;
            // The factor is negative because y grows downwards: plotMin lies on area.bottom and
            // plotMax on area.top. With top 3, bottom 103 and a range of 0 to 50, k is -2 and the
            // value 25 lands on 53.
            const double k = range != 0.0 ? (area.top - area.bottom) / range : 0.0;
            auto y = [&](double v) {
                const double raw = std::trunc(area.bottom + (v - d.plotMin) * k);
                // Clamped while still a double, so a value far outside the plot range cannot
                // overflow the conversion to int.
                return static_cast<int>(std::clamp(raw, static_cast<double>(area.top), static_cast<double>(area.bottom)));
            };
            // Each lap reads only its own samples, never the next lap's first.
            const plot::SampleSeries series(*t, c, static_cast<int>(lap), g.lapTimeMs);
            if (series.Empty())
                continue;
            p.setPen(QPen(FromColorRef(m_settings.GetTraceColor(slot, c, runNumber)), 1));
            QPainterPath path(QPointF(x0, y(series.ValueAt(0))));
            const int span = x1 - x0;
            for (int i = 1; i < span; ++i) {
                // One reading per pixel column: a 5000 ms lap over 200 pixels reads 1250 ms at i =
                // 50. Since i stays below span, the time stays inside the lap, and a span of 0
                // never reaches the division.
                const auto at = static_cast<Ms>(static_cast<double>(i) * g.lapTimeMs / span);
                path.lineTo(x0 + i, y(series.ValueAt(at)));
            }
            p.drawPath(path);
        }
    }
}

void CStaticRunHistory::mousePressEvent(QMouseEvent* event)
{
    if (m_document == nullptr)
        return;
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        if (QMenu* menu = BuildContextMenu()) {
            // exec returns once the menu is closed. Without the delete, each right click would
            // leave another menu alive as a child of this widget.
            menu->exec(mapToGlobal(pos));
            delete menu;
        }
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    const int slot = m_document->GetCurrentSlot();
    m_dragging = slot >= 0 && slot <= 3 && ToRect(m_frame1).contains(pos);
    if (m_dragging)
        m_grabOffset = pos.x() - m_frame1.left;
}

void CStaticRunHistory::mouseMoveEvent(QMouseEvent* event)
{
    if (m_document == nullptr || m_document->GetCurrentSlot() == -1 || !m_dragging)
        return;
    const int x = event->position().toPoint().x();
    const int w = m_frame1.Width();
    Box moved = m_frame1;
    moved.left = x - m_grabOffset;
    moved.right = moved.left + w;
    // A move that would push the frame outside the widget is dropped whole, so the frame stops at
    // its last valid place and keeps its width.
    if (moved == m_frame1 || moved.left < m_client.left || moved.right > m_client.right)
        return;
    // Stored at once instead of waiting for the repaint, so the next move event compares against
    // the new place.
    m_frame1 = moved;
    // The start the frame stands for, through the same area the paint used.
    m_document->SetWindowStart(StripStartFromFrameLeft(m_area1, moved.left, m_runLength1), nullptr, -1);
    update();
}

void CStaticRunHistory::mouseReleaseEvent(QMouseEvent*)
{
    if (m_dragging)
        update();
    m_dragging = false;
}

void CStaticRunHistory::mouseDoubleClickEvent(QMouseEvent*)
{
    if (m_document == nullptr)
        return;
    if (m_document->GetCurrentSlot() == -1) {
        int slotA = -1, runA = -1, slotB = -1, runB = -1;
        m_document->GetCompareRuns(slotA, runA, slotB, runB);
        int pair = 0;
        // pair advances even when a run is skipped, so the second run still addresses window 1.
        // Each window goes to 500 ms before its run's start.
        for (auto [slot, run] : {std::pair{slotA, runA}, std::pair{slotB, runB}}) {
            const CQELGestioneDRKdragster* t = m_document->GetTest(slot);
            if (t != nullptr && run >= 0 && run < static_cast<int>(t->m_runInfo.size()))
                m_document->SetWindowStart(t->m_runInfo[static_cast<std::size_t>(run)].RUN_START - 500, nullptr, pair);
            ++pair;
        }
    } else {
        m_document->SetWindowStart(0, nullptr, -1);
    }
    update();
}

// Returns null without a document or outside slots 0 to 3, which includes compare mode. The menu
// is a child of this widget, but a caller may delete it sooner, as the right click does.
QMenu* CStaticRunHistory::BuildContextMenu()
{
    if (m_document == nullptr)
        return nullptr;
    const int slot = m_document->GetCurrentSlot();
    if (slot < 0 || slot > 3)
        return nullptr;
    auto* menu = new QMenu(this);
    if (m_document->GetLoadedTestCount() < 4) {
        QAction* open = menu->addAction("Open drk file");
        open->setData(kCmdOpenDrkFile);
        connect(open, &QAction::triggered, this, &CStaticRunHistory::OnOpenDrkFile);
    }
    QAction* unload = menu->addAction("Unload");
    unload->setData(kCmdUnload);
    connect(unload, &QAction::triggered, this, &CStaticRunHistory::OnUnload);
    return menu;
}

void CStaticRunHistory::OnOpenDrkFile()
{
    emit openRunManagerRequested();
}

void CStaticRunHistory::OnUnload()
{
    if (m_document == nullptr)
        return;
    // The slot is checked again because this can be called without the menu.
    const int slot = m_document->GetCurrentSlot();
    if (slot >= 0 && slot <= 3 && m_document->IsSlotLoaded(slot))
        m_document->UnloadRun(slot, m_document->GetCurrentRunNumber());
}
