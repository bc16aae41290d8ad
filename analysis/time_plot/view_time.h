#pragma once
// The time-plot view: the run tabs across the view, the channel list and the
// time slip (or the two compare combos) in a left column, the plot window and
// under it the run-history strip between "<<" and ">>". The view keeps no run
// data: the current run, the compared runs, windows, cursors and the window
// length live in the document; the view turns hints, its children's
// notifications, keys and commands into document calls and redraws.
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

#include "analysis/time_plot/time_plot_logic.h"

class CPelmoraDoc;
class CPelmoraSettings;
class CStaticRunHistory;
class CWndTimeGraphRunDragster;
class CWndTimeSlip;
class CXListCtrlMisure;
class CXListCtrlTimeSlip;
class CXTabCtrl;
class QComboBox;
class QPrinter;
class QPushButton;

class CView_Time : public QWidget {
    Q_OBJECT
public:
    // After its first update the view takes the keyboard focus this much
    // later, when it is still the window in front.
    static constexpr int kFocusDelayMs = 1000;

    // Commands the view handles (menu and toolbar numbers).
    enum Command : int {
        kCmdUnload = 32773,
        kCmdWindow2Seconds = 32797,
        kCmdWindow4Seconds = 32796,
        kCmdWindow6Seconds = 32795,
        kCmdWindow8Seconds = 32794,
        kCmdWindow10Seconds = 32793,
        kCmdWindow14Seconds = 32798,
        kCmdWindow20Seconds = 32799,
        kCmdZoomIn = 32839,
        kCmdZoomOut = 32840,
        kCmdChangeGraphType = 32866,
        kCmdMixedGraphs = 32783,
        kCmdOverlappedGraphs = 32782,
        kCmdTiledGraphs = 32784,
        kCmdTestChannels = 32792,
        kCmdPlotSettings = 32785,
        kCmdShowEtPrediction = 32874,
        kCmdGearingUtility = 32878,
        kCmdFilePrint = 57607,
        kCmdFilePrintPreview = 57609,
    };
    struct CommandState {
        bool enabled = false;
        bool checked = false;
    };

    // The document must outlive the view; the settings are the application's.
    CView_Time(CPelmoraDoc* document, CPelmoraSettings* settings, QWidget* parent = nullptr);
    ~CView_Time() override;

    // Binds the children, fills tabs and combos, lays out; the keyboard focus
    // comes one second later.
    void OnInitialUpdate();
    // A document hint (the view is registered as a listener by its constructor).
    void OnUpdate(int hint);

    // Runs a command; false when the view does not handle it.
    bool OnCommand(int id);
    // Enabled and checked state of a command; no side effect.
    CommandState GetCommandState(int id) const;
    // Whether the view answers the command (menus, toolbars, the plot's
    // context menu).
    static bool HandlesCommand(int id);
    // The state of a command this view answers, as menus and toolbars ask
    // for it; false when the view does not answer it.
    bool UpdateCommand(int id, bool& enabled, bool& checked) const;
    // Whether the "Plot settings" bar is shown (asked of the main frame).
    void SetPlotSettingsBarQuery(std::function<bool()> query) { m_plotSettingsVisible = std::move(query); }

    // How "Print" and "Print preview" reach a printer: `paint` draws the page
    // on the printer the user set up. The default asks with the print
    // dialog, or runs the print preview dialog until it is closed; tests put
    // a runner in place that prints to a file.
    using PrintRunner = std::function<void(QWidget* parent, bool preview, const std::function<void(QPrinter&)>& paint)>;
    void SetPrintRunner(PrintRunner runner) { m_printRunner = std::move(runner); }
    // The main frame's logo picture, printed at the top left of the page.
    void SetLogoFileName(const QString& path) { m_logoFile = path; }
    // The one-page "Run Summary" on `printer`; false when it cannot be opened.
    bool PrintPage(QPrinter& printer) const;
    void OnFilePrint();
    // Locks the frame's tab bar and counts the preview in the document while
    // the preview is open; OnEndPrintPreview undoes both.
    void OnFilePrintPreview();
    void OnEndPrintPreview();

    void RecalcLayout();
    void FillRunTab();
    // Run tabs, compare combos and channel list name each test as it is named now.
    void RetitleRuns();
    void SelectRunFromTab();
    int FillRunCombo(QComboBox* combo);
    void Refresh(int kind, const int* argument);
    void ZoomOutStep();
    void ZoomInStep();

    // Children, for the frame, the printing and tests.
    CWndTimeGraphRunDragster* PlotWindow() const { return m_plot; }
    CStaticRunHistory* RunHistory() const { return m_strip; }
    CXTabCtrl* RunTab() const { return m_tab; }
    CXListCtrlMisure* ChannelList() const { return m_channels; }
    CXListCtrlTimeSlip* TimeSlipList() const { return m_slipList; }
    CWndTimeSlip* TimeSlipCard() const { return m_slipCard; }
    QComboBox* CompareCombo(int which) const { return which == 0 ? m_combo1 : m_combo2; }
    QPushButton* ShiftForwardButton() const { return m_forward; }
    QPushButton* ShiftBackButton() const { return m_back; }
    int RunCompareTabOffset() const { return m_compareTabOffset; }
    int EtPredictionSwitch() const { return m_etPrediction; }
    CPelmoraDoc* GetDocument() const { return m_document; }

signals:
    // The enable and check states may have changed (toolbars refresh).
    void commandStatesChanged();
    // "Plot settings": the main frame shows or hides its bar.
    void plotSettingsBarToggleRequested();
    // A print preview starts (true) or ends (false): the main frame's tab bar
    // refuses to switch windows and ignores double clicks while it is locked.
    void workspaceTabsLockRequested(bool locked);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void SetDocumentToChildren();
    // The view's window is the one in front of the program's (or the view
    // stands in no window of the program).
    bool IsFrameInFront() const;
    void OnCloseRunTab(int index);
    void OnSelchangeCompareRun(int which);
    void OnShift(std::int64_t delta);
    void OnShowEtPrediction();
    void SetGraphType(int type);
    void ApplyTagSwitches();
    void SelectDefaultComboItems();
    // Turns the ET prediction off when it can no longer be shown; runs after
    // every hint and command instead of inside a state query.
    void RefreshCommandStates();
    void HandleKey(int key, Qt::KeyboardModifiers modifiers);
    bool CurrentRunCapable() const;
    int RunLengthCode() const;

    CPelmoraDoc* m_document;
    CPelmoraSettings* m_settings;
    int m_etPrediction = 0;
    int m_compareTabOffset = 0;
    int m_lastCombo1 = -1;
    int m_lastCombo2 = -1;
    CWndTimeGraphRunDragster* m_plot = nullptr;
    CWndTimeSlip* m_slipCard = nullptr;
    CStaticRunHistory* m_strip = nullptr;
    CXTabCtrl* m_tab = nullptr;
    QComboBox* m_combo1 = nullptr;
    QComboBox* m_combo2 = nullptr;
    QPushButton* m_forward = nullptr;
    QPushButton* m_back = nullptr;
    CXListCtrlMisure* m_channels = nullptr;
    CXListCtrlTimeSlip* m_slipList = nullptr;
    int m_shiftDown = 0;
    int m_listenerId = 0;
    bool m_filling = false;
    std::function<bool()> m_plotSettingsVisible;
    PrintRunner m_printRunner;
    QString m_logoFile;
    // The last key event handled: a key the focused child leaves unhandled
    // travels up to its parents, and must move the cursor only once.
    const QEvent* m_lastKeyEvent = nullptr;
    int m_lastKeyType = 0;
    std::uint64_t m_lastKeyTime = 0;
    int m_lastKey = 0;
    Qt::KeyboardModifiers m_lastKeyModifiers;
};
