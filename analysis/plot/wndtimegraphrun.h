#pragma once
// The plot window of the time plot: the runs the document shows, drawn
// against time. The plot is drawn into a cached pixmap; the cursor is an
// overlay, so moving it repaints only the cursor. Every full drawing reads
// the document, the loaded tests and the settings afresh.
#include <QImage>
#include <QWidget>

#include <functional>

#include "analysis/plot_core/plot_cursor.h"
#include "analysis/plot_core/plot_frame.h"
#include "analysis/plot_core/plot_scene.h"

class CPelmoraDoc;
class CPelmoraSettings;
class QMenu;

class CWndTimeGraphRun : public QWidget {
    Q_OBJECT

public:
    // Commands of the context menu, as the menus and toolbars number them.
    enum : int {
        kCmdMeasuresBar = 32775,
        kCmdDynamicInfoBar = 32776,
        kCmdRunBar = 32777,
        kCmdModifyTestChannels = 32792,
        kCmdPrint = 57607,
        kCmdOverlappedGraphs = 32782,
        kCmdMixedGraphs = 32783,
        kCmdTiledGraphs = 32784,
        kCmdPlotSettings = 32785,
        kCmdLoad = 32772,
    };

    explicit CWndTimeGraphRun(QWidget* parent = nullptr);
    ~CWndTimeGraphRun() override;

    // The document and the owning view; set before anything is drawn.
    void SetOwners(CPelmoraDoc* document, QWidget* view);
    CPelmoraDoc* GetDocument() const { return m_document; }
    QWidget* GetView() const { return m_view; }
    // Settings in use: the given ones, else the application's.
    void SetSettings(const CPelmoraSettings* settings) { m_settings = settings; }
    const CPelmoraSettings& Settings() const;

    // 0 tiled, 1 overlapped, 2 mixed.
    void SetGraphType(int type);
    int GetGraphType() const { return m_graphType; }

    // Lays the plot out for the current size ahead of the first paint.
    void PrecalcLayout();
    // The plot changed: it is drawn again, with its cursor, at the next paint.
    void RedrawPlot();
    // The cursor moved: the cursor is drawn again over the unchanged plot, and
    // its values go to the document and the channels (HINT_CURSOR_VALUES).
    void DrawCursors();
    // Moves the document's cursor to the time under (x, y); 1 when the point
    // lies in the plot and every run concerned has its window within the run.
    int SetCursorFromPoint(int x, int y);

    // The fraction of a millisecond the last click that moved run 1 left over.
    float CursorFraction() const { return m_clickFraction.fraction; }
    const pelmora::plot::PlotRect& GetPlotRect() const { return m_plotRect; }
    const pelmora::plot::CursorReadout& Cursor() const { return m_cursor; }
    QMenu* ContextMenu() const { return m_menu; }
    // Who answers the context menu's commands: true when someone does, with
    // its enabled and checked state. The menu follows the main menus' rules:
    // a command nobody answers is disabled, a checked one shows its mark.
    using CommandStateQuery = std::function<bool(int id, bool& enabled, bool& checked)>;
    void SetCommandStateQuery(CommandStateQuery query) { m_commandState = std::move(query); }
    // Sets the items' states; runs each time the menu is about to show.
    void UpdateMenuStates();
    // The plot as last drawn, without the cursor.
    const QImage& CachedPlot() const { return m_cache; }

    // The frame one pass reads, taken from the document now.
    virtual pelmora::plot::PlotFrame MakeFrame() const;

signals:
    // A command chosen in the context menu, for the view and the main frame.
    void commandRequested(int id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

    void OnRButtonDown(const QPoint& p);
    // Full drawing of the plot into the cache, then the cursor.
    void RebuildCache();
    void ComputeCursorOverlay();

    CPelmoraDoc* m_document = nullptr;
    QWidget* m_view = nullptr;
    const CPelmoraSettings* m_settings = nullptr;
    int m_graphType = pelmora::plot::kGraphOverlapped;
    pelmora::plot::ClickFraction m_clickFraction;
    bool m_cacheValid = false;
    bool m_inPaint = false;
    QImage m_cache;
    pelmora::plot::PlotRect m_plotRect;
    pelmora::plot::CursorReadout m_cursor;
    QMenu* m_menu = nullptr;
    CommandStateQuery m_commandState;
};
