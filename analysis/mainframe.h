#pragma once
// The analysis program's main window: menus, the file toolbar and the three
// toolbars that show only while their kind of window is active, the "Plot
// settings" and "Measure information" panels, the workspace of MDI frames with
// one tab per frame, and the logo of its base. A 200 ms timer keeps the run
// manager open and brings back a missing time plot or run report while tests
// are loaded. It owns the document while one is open and is its host.
#include <QPointer>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "_common_code/xwinapp/xmdiframewnd.h"
#include "analysis/core/pelmoradoc.h"

class CControlBar_View;
class ICommandTarget;
class CPelmoraApp;
class CWndMDIChild;
class QAction;
class QMdiArea;
class QMdiSubWindow;
class QTabBar;
class QToolBar;
class QMenu;

// What the preferences dialog edits.
struct tagPREFERENCES {
    int runLength = 0;
    int vehicleType = 0;
    std::string teamInfo;
    std::string teamName;
    std::string teamLogo;
};

class CMainFrame : public CXMDIFrameWnd, public IPelmoraDocHost {
    Q_OBJECT
public:
    static constexpr int kPlotSettingsBarId = 59428;
    static constexpr int kMeasureInfoBarId = 59429;
    static constexpr int kTimerMs = 200;
    static constexpr const char* kBarStatePrefix = "DragPelmora.BarState";
    static constexpr const char* kDocumentName = "qel.drk";

    // Makes the view of a frame kind (or of a panel id) inside `parent`.
    using ViewFactory = std::function<QWidget*(CPelmoraDoc* document, QWidget* parent)>;
    // Registered before the main frame is created; kinds without one get a
    // placeholder view.
    static void RegisterViewFactory(int kindOrPanelId, ViewFactory factory);
    // Ties a panel's view to the open document (none while no document is
    // open); the frame calls it when the document attaches and detaches the panels.
    using PanelDocumentLink = std::function<void(QWidget* view, CPelmoraDoc* document)>;
    static void RegisterPanelDocumentLink(int panelId, PanelDocumentLink link);
    // The preferences dialog: fills the values and returns true after OK;
    // none: the program's dialog.
    using PreferencesDialog = std::function<bool(QWidget* parent, tagPREFERENCES& values)>;
    static void SetPreferencesDialog(PreferencesDialog dialog);
    // The manual finder run when the user agrees after a failed manual
    // lookup; none: the program's dialog.
    using CommandHandler = std::function<void(QWidget* parent)>;
    static void SetManualFinder(CommandHandler finder);
    // The manual the "?" menu opens: kind and language of its file name.
    static constexpr int kManualKind = 7;
    static constexpr const char* kManualLanguage = "eng";

    explicit CMainFrame(CPelmoraApp* app);
    ~CMainFrame() override;

    bool OnCreate() override;
    bool CreateToolBars() override;

    // --- document
    CPelmoraDoc* GetDocument() const { return m_document.get(); }
    void SetDocument(CPelmoraDoc* document) override;
    // Opens the document with its run manager; nothing when one is open.
    void OpenDocument();
    // Closes the document and every frame of it; true when none is open after.
    // The changed tests are written back first: with mayCallOff, a test whose
    // file cannot be written and that the user keeps calls the close off
    // (false); without, it is told and let go (the frame itself goes).
    bool CloseDocument(bool mayCallOff = true);
    void ShowRunManager();

    // --- toolbars of the views
    void ShowTimePlotToolBar(bool show);
    void ShowRunManagerToolBar(bool show);
    void ShowRunLoadedToolBar(bool show);
    QToolBar* FileToolBar() const { return m_fileBar; }
    QToolBar* TimePlotToolBar() const { return m_timePlotBar; }
    QToolBar* RunLoadedToolBar() const { return m_runLoadedBar; }
    QToolBar* RunManagerToolBar() const { return m_runManagerBar; }
    QAction* Action(int id) const;
    // Command states as the menus show them.
    void UpdateCommandStates();

    // --- panels and workspace
    CControlBar_View* PlotSettingsBar() const { return m_plotSettingsBar; }
    CControlBar_View* MeasureInfoBar() const { return m_measureInfoBar; }
    // Whether the panel layout saved in the profile section names only
    // panels this frame has (the frame restores it only then).
    bool VerifyDockState(const std::string& section);
    // Redraws the menu bar and sets the window title again.
    void RefreshMenuBar();
    QMdiArea* Workspace() const { return m_workspace; }
    QTabBar* WorkspaceTabs() const { return m_workspaceTabs; }
    // While locked (a view's print preview is open) the tab row refuses to
    // switch windows.
    void SetWorkspaceTabsLocked(bool locked) { m_workspaceTabsLocked = locked; }
    CWndMDIChild* FindFrame(int kind) const;
    // The frames in creation order, without those already closing.
    QList<QMdiSubWindow*> OpenFrames() const;
    int FrameCount(int kind) const;

    // --- commands of the frame
    void OnDownload();
    void OnPreferences();
    void OnContactUs();
    void OnManual();
    void OnRunManager();
    void OnTimer();
    void OnActivateApp(bool active);
    // The arrow of a "Time Plot" toolbar button: its menu under the button
    // (the window lengths for the zoom buttons, the graph types for "Graph
    // type"); other buttons have none.
    void OnToolbarDropDown(int id);
    // Opens what the download program handed over: on every activation, at
    // start once the document exists, and when a later start asks this one
    // to come forward. A reading asked for while one runs (its loads may
    // show boxes) follows it instead of nesting in it.
    void OpenHandedOverTests();
    // Reads the hand-over again once the save that the download program is
    // making now has ended: a save that ends while this program starts is
    // opened when it ends, not only at the next activation.
    void OpenHandedOverTestsAfterSave();
    // Where the download program is looked for; tests point it elsewhere.
    void SetDownloadProgram(std::filesystem::path path) { m_downloadProgram = std::move(path); }
    std::filesystem::path DownloadProgram() const;

    // --- IPelmoraDocHost
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    bool OpenView(int kind, bool* existed) override;
    void ActivateView(int kind) override;
    int ActiveChildKind() const override;
    void CloseView(int kind) override;
    void AttachPanels(CPelmoraDoc& document) override;
    void DetachPanels(CPelmoraDoc& document) override;
    bool IsMeasureInfoBarVisible() const override;
    bool IsPlotSettingsBarVisible() const override;
    void ShowPlotSettingsBar(bool show) override;
    void TogglePlotSettingsBar();
    void ShowMeasureInfoBar(bool show) override;
    int RunPerformanceDialog(const RUNINFO& run, int focus, tagRUN_PERFORMANCE_INPUT& input) override;
    int WeatherConditionDialog(const RUNINFO& run, int focus, tagWEATHER_INPUT& input) override;
    int SettingsTachReadingsDialog(const RUNINFO& run, CQELGestioneDRKdragster::ReadingWindows windows, int focus,
                                   tagREADINGS_INPUT& input) override;
    int GeneralInfoDialog(const RUNINFO& run, int focus, tagGENERAL_INFO_INPUT& input) override;
    int GearChartDialog(RUNINFO& run) override;
    int EtPredictionDialog(CPelmoraDoc& document) override;
    int PlotSettingsDialog() override;

signals:
    // The main window is about to close with the program: nothing calls the
    // close off any more, and what is written from here on is the end's.
    void programEnding();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildMenus();
    QToolBar* MakeToolBar(const QString& title, const QString& name);
    QAction* MakeAction(int id, const QString& text, const QString& icon = {});
    void RouteCommand(int id);
    ICommandTarget* ActiveTarget() const;
    CWndMDIChild* CreateFrame(int kind);
    void ShowViewToolBar(QToolBar* bar, bool show);
    void OnFrameActivated(QMdiSubWindow* window);
    void SyncTabs();

    // A closed document with the frames that still hold views on it.
    struct RetiredDocument {
        std::unique_ptr<CPelmoraDoc> document;
        QList<QPointer<QMdiSubWindow>> frames;
    };
    void PurgeRetiredDocuments();

    CPelmoraApp* m_app;
    std::unique_ptr<CPelmoraDoc> m_document;
    std::vector<RetiredDocument> m_retired;
    CControlBar_View* m_plotSettingsBar = nullptr;
    CControlBar_View* m_measureInfoBar = nullptr;
    QMdiArea* m_workspace = nullptr;
    QTabBar* m_workspaceTabs = nullptr;
    bool m_workspaceTabsLocked = false;
    QToolBar* m_fileBar = nullptr;
    QToolBar* m_timePlotBar = nullptr;
    QToolBar* m_runLoadedBar = nullptr;
    QToolBar* m_runManagerBar = nullptr;
    std::map<int, QAction*> m_actions;
    std::map<int, QMenu*> m_dropDowns;
    int m_timerId = 0;
    int m_waitDepth = 0;
    bool m_closingDocument = false;
    bool m_readingHandOver = false;
    bool m_readHandOverAgain = false;
    // A reading asked for inside a long task, for the timer once it ends.
    bool m_readHandOverWhenIdle = false;
    // A reading for the timer once the download program's save has ended.
    bool m_readAfterSave = false;
    // A close asked for inside a long task, for the timer once it ends.
    bool m_closeWhenIdle = false;
    std::filesystem::path m_downloadProgram;
    void timerEvent(QTimerEvent* event) override;
};
