#include "analysis/mainframe.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QTabBar>
#include <QTimer>
#include <QTimerEvent>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <system_error>

#include "_common_code/clogo/logo.h"
#include "_common_code/controlbar_view/controlbar_view.h"
#include "_common_code/gestione_drk/downloadedtests.h"
#include "_common_code/gestione_utilita/qelgestioneutility.h"
#include "analysis/app_dialogs/dlg_findmanuals.h"
#include "analysis/app_dialogs/dlg_plotsettings.h"
#include "analysis/app_dialogs/dlg_preferences.h"
#include "analysis/commandtarget.h"
#include "analysis/core/testfilecommands.h"
#include "analysis/gearing/dlg_gearchartjunior.h"
#include "analysis/run_info/dlgetprediction.h"
#include "analysis/run_info/rundialoghost.h"
#include "analysis/pelmoraapp.h"
#include "analysis/wndmdichild.h"
#include "platform/notifier.h"
#include "platform/program_folder.h"
#include "platform/settings_writes.h"

namespace fs = std::filesystem;
using namespace pelmora_cmd;

namespace {

std::map<int, CMainFrame::ViewFactory>& Factories()
{
    static std::map<int, CMainFrame::ViewFactory> factories;
    return factories;
}

CMainFrame::PreferencesDialog& Preferences()
{
    static CMainFrame::PreferencesDialog dialog;
    return dialog;
}

// The preferences dialog of the program: the settings in, the settings out after OK.
bool RunPreferencesDialog(QWidget* parent, tagPREFERENCES& values)
{
    CDlg_Preferences dialog(parent);
    dialog.m_runLength = values.runLength;
    dialog.m_vehicleType = values.vehicleType;
    dialog.m_teamInfo = values.teamInfo;
    dialog.m_teamName = values.teamName;
    dialog.m_logoPath = values.teamLogo;
    if (dialog.exec() != QDialog::Accepted)
        return false;
    values.runLength = dialog.m_runLength;
    values.vehicleType = dialog.m_vehicleType;
    values.teamInfo = dialog.m_teamInfo;
    values.teamName = dialog.m_teamName;
    values.teamLogo = dialog.m_logoPath;
    return true;
}

CMainFrame::CommandHandler& ManualFinder()
{
    static CMainFrame::CommandHandler finder;
    return finder;
}

std::map<int, CMainFrame::PanelDocumentLink>& PanelLinks()
{
    static std::map<int, CMainFrame::PanelDocumentLink> links;
    return links;
}

void LinkPanel(CControlBar_View* bar, CPelmoraDoc* document)
{
    if (!bar || !bar->View())
        return;
    const auto found = PanelLinks().find(bar->ControlId());
    if (found != PanelLinks().end() && found->second)
        found->second(bar->View(), document);
}

// Until a view is registered for its kind, a frame shows what it is.
QWidget* PlaceholderView(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setEnabled(false);
    return label;
}

QWidget* MakeView(int kindOrPanel, CPelmoraDoc* document, QWidget* parent, const QString& fallback)
{
    const auto found = Factories().find(kindOrPanel);
    if (found != Factories().end() && found->second)
        if (QWidget* view = found->second(document, parent))
            return view;
    return PlaceholderView(fallback, parent);
}

}  // namespace

void CMainFrame::RegisterViewFactory(int kindOrPanelId, ViewFactory factory)
{
    Factories()[kindOrPanelId] = std::move(factory);
}

void CMainFrame::RegisterPanelDocumentLink(int panelId, PanelDocumentLink link)
{
    PanelLinks()[panelId] = std::move(link);
}

void CMainFrame::SetPreferencesDialog(PreferencesDialog dialog) { Preferences() = std::move(dialog); }

void CMainFrame::SetManualFinder(CommandHandler finder) { ManualFinder() = std::move(finder); }

CMainFrame::CMainFrame(CPelmoraApp* app)
    : CXMDIFrameWnd(QStringLiteral(":/icons/logo_button.svg"), "Logo_03.bmp"), m_app(app)
{
    setObjectName(QStringLiteral("MainFrame"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/dragpelmora.svg")));
    setMinimumSize(650, 480);
}

CMainFrame::~CMainFrame()
{
    if (m_timerId)
        killTimer(m_timerId);
    CloseDocument(false);
    // The frames go while this object is still whole: their notices reach it.
    QWidget* central = centralWidget();
    m_workspace = nullptr;
    m_workspaceTabs = nullptr;
    delete central;
    m_retired.clear();
    if (m_app)
        m_app->m_pRunManagerView = nullptr;
}

QAction* CMainFrame::Action(int id) const
{
    const auto found = m_actions.find(id);
    return found == m_actions.end() ? nullptr : found->second;
}

QAction* CMainFrame::MakeAction(int id, const QString& text, const QString& icon)
{
    QAction* action = Action(id);
    if (!action) {
        action = new QAction(text, this);
        action->setObjectName(QString::number(id));
        if (!icon.isEmpty())
            action->setIcon(QIcon(icon));
        connect(action, &QAction::triggered, this, [this, id] { RouteCommand(id); });
        m_actions[id] = action;
    }
    if (!icon.isEmpty() && action->icon().isNull())
        action->setIcon(QIcon(icon));
    return action;
}

bool CMainFrame::OnCreate()
{
    // The workspace: the MDI frames under a tab row that follows them.
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 1, 0, 0);
    layout->setSpacing(0);
    m_workspaceTabs = new QTabBar(central);
    m_workspaceTabs->setObjectName(QStringLiteral("WorkspaceTabs"));
    m_workspaceTabs->setDocumentMode(true);
    m_workspaceTabs->setExpanding(false);
    m_workspaceTabs->setDrawBase(true);
    m_workspace = new QMdiArea(central);
    m_workspace->setObjectName(QStringLiteral("Workspace"));
    m_workspace->setViewMode(QMdiArea::SubWindowView);
    m_workspace->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_workspace->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layout->addWidget(m_workspaceTabs);
    layout->addWidget(m_workspace, 1);
    setCentralWidget(central);
    connect(m_workspace, &QMdiArea::subWindowActivated, this, &CMainFrame::OnFrameActivated);
    connect(m_workspaceTabs, &QTabBar::currentChanged, this, [this](int index) {
        if (m_workspaceTabsLocked) {
            SyncTabs();  // the tab of the window still active comes back
            return;
        }
        const QList<QMdiSubWindow*> frames = OpenFrames();
        if (index >= 0 && index < frames.size() && m_workspace->activeSubWindow() != frames[index])
            m_workspace->setActiveSubWindow(frames[index]);
    });

    BuildMenus();
    if (!CXMDIFrameWnd::OnCreate()) {
        pelmora::Trace("Failed to create toolbar\n");
        return false;
    }

    m_plotSettingsBar = new CControlBar_View(this);
    m_measureInfoBar = new CControlBar_View(this);
    const bool plotOk = m_plotSettingsBar->CreateViewBar(
        this, [](QWidget* parent) { return MakeView(kPlotSettingsBarId, nullptr, parent, QStringLiteral("Plot settings")); },
        QStringLiteral("Plot settings"), kPlotSettingsBarId);
    const bool infoOk = m_measureInfoBar->CreateViewBar(
        this,
        [](QWidget* parent) { return MakeView(kMeasureInfoBarId, nullptr, parent, QStringLiteral("Measure information")); },
        QStringLiteral("Measure information"), kMeasureInfoBarId);
    if (!plotOk || !infoOk) {
        pelmora::Trace("Failed to create ViewBar\n");
        return false;
    }
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);
    addDockWidget(Qt::BottomDockWidgetArea, m_plotSettingsBar);
    addDockWidget(Qt::RightDockWidgetArea, m_measureInfoBar);
    m_plotSettingsBar->hide();
    m_measureInfoBar->hide();

    m_timerId = startTimer(kTimerMs);
    // Queued: the state changes before the window gets back its focus, which
    // would bring the frame that had it forward again over a frame the
    // reading of the hand-over brought forward.
    connect(
        qApp, &QGuiApplication::applicationStateChanged, this,
        [this](Qt::ApplicationState state) { OnActivateApp(state == Qt::ApplicationActive); }, Qt::QueuedConnection);
    RefreshMenuBar();
    UpdateCommandStates();
    return true;
}

QToolBar* CMainFrame::MakeToolBar(const QString& title, const QString& name)
{
    auto* bar = new QToolBar(title, this);
    bar->setObjectName(name);
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setIconSize(QSize(24, 24));
    bar->setMovable(true);
    bar->setAllowedAreas(Qt::AllToolBarAreas);
    addToolBar(Qt::TopToolBarArea, bar);
    return bar;
}

namespace {

// A toolbar button whose arrow asks the frame for its menu, while a press on
// the button itself runs its command.
class DropDownToolButton : public QToolButton {
public:
    DropDownToolButton(QWidget* parent, std::function<void()> dropDown)
        : QToolButton(parent), dropDown_(std::move(dropDown))
    {
        setPopupMode(QToolButton::MenuButtonPopup);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton) {
            QStyleOptionToolButton option;
            initStyleOption(&option);
            const QRect arrow = style()->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButtonMenu, this);
            if (arrow.isValid() && arrow.contains(event->position().toPoint())) {
                dropDown_();
                return;
            }
        }
        QToolButton::mousePressEvent(event);
    }

private:
    std::function<void()> dropDown_;
};

}  // namespace

bool CMainFrame::CreateToolBars()
{
    const QString appName = QString::fromLatin1(CPelmoraApp::kAppName);
    m_fileBar = MakeToolBar(appName, QStringLiteral("FileToolBar"));
    m_runManagerBar = MakeToolBar(QStringLiteral("Run Manager"), QStringLiteral("RunManagerToolBar"));
    m_timePlotBar = MakeToolBar(QStringLiteral("Time Plot"), QStringLiteral("TimePlotToolBar"));
    m_runLoadedBar = MakeToolBar(QStringLiteral("Run Loaded"), QStringLiteral("RunLoadedToolBar"));
    if (!m_fileBar || !m_runManagerBar || !m_timePlotBar || !m_runLoadedBar)
        return false;

    const auto add = [this](QToolBar* bar, int id, const QString& text, const QString& icon, bool dropDown = false) {
        QAction* action = MakeAction(id, text, QStringLiteral(":/icons/%1.svg").arg(icon));
        // The toolbar shows its own short text under the button; the menus
        // keep their longer one.
        action->setIconText(text);
        QToolButton* button = dropDown ? new DropDownToolButton(bar, [this, id] { OnToolbarDropDown(id); })
                                       : new QToolButton(bar);
        button->setDefaultAction(action);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setObjectName(QStringLiteral("button%1").arg(id));
        button->setAutoRaise(true);
        bar->addWidget(button);
        return button;
    };

    add(m_fileBar, kFilePrintPreview, QStringLiteral("Print preview"), QStringLiteral("print_preview"));
    add(m_fileBar, kFilePrint, QStringLiteral("Print"), QStringLiteral("print"));
    add(m_fileBar, kPreferences, QStringLiteral("Preferences"), QStringLiteral("preferences"));
    m_fileBar->addSeparator();
    add(m_fileBar, kDownload, QStringLiteral("Download"), QStringLiteral("download"));

    add(m_timePlotBar, kUnload, QStringLiteral("Unload"), QStringLiteral("unload"));
    m_timePlotBar->addSeparator();
    add(m_timePlotBar, kChannels, QStringLiteral("Channels"), QStringLiteral("channels"));
    add(m_timePlotBar, kSetPlots, QStringLiteral("Set Plots"), QStringLiteral("set_plots"));
    m_timePlotBar->addSeparator();
    add(m_timePlotBar, kZoomIn, QStringLiteral("Zoom In"), QStringLiteral("zoom_in"), true);
    add(m_timePlotBar, kZoomOut, QStringLiteral("Zoom Out"), QStringLiteral("zoom_out"), true);
    m_timePlotBar->addSeparator();
    add(m_timePlotBar, kGraphType, QStringLiteral("Graph type"), QStringLiteral("graph_type"), true);
    add(m_timePlotBar, kPrediction, QStringLiteral("Prediction"), QStringLiteral("prediction"));

    add(m_runManagerBar, kLoad, QStringLiteral("Load"), QStringLiteral("load"));
    add(m_runManagerBar, kUnload, QStringLiteral("Unload"), QStringLiteral("unload"));
    m_runManagerBar->addSeparator();
    add(m_runManagerBar, kTestProperties, QStringLiteral("Properties"), QStringLiteral("properties"));
    m_runManagerBar->addSeparator();
    add(m_runManagerBar, kImport, QStringLiteral("Import"), QStringLiteral("import"));
    add(m_runManagerBar, kExport, QStringLiteral("Export"), QStringLiteral("export"));
    add(m_runManagerBar, kRemove, QStringLiteral("Remove"), QStringLiteral("remove"));
    m_runManagerBar->addSeparator();
    add(m_runManagerBar, kSendMail, QStringLiteral("E-mail"), QStringLiteral("email"));

    add(m_runLoadedBar, kRunInformation, QStringLiteral("Run Information"), QStringLiteral("run_information"));
    add(m_runLoadedBar, kTimeSlip, QStringLiteral("Time Slip"), QStringLiteral("time_slip"));
    add(m_runLoadedBar, kTachometer, QStringLiteral("Tachometer"), QStringLiteral("tachometer"));
    add(m_runLoadedBar, kWeather, QStringLiteral("Weather"), QStringLiteral("weather"));

    m_timePlotBar->hide();
    m_runLoadedBar->hide();
    m_runManagerBar->hide();
    m_fileBar->show();
    return true;
}

void CMainFrame::BuildMenus()
{
    QMenuBar* bar = menuBar();
    const auto item = [this](QMenu* menu, int id, const QString& text) { menu->addAction(MakeAction(id, text)); };

    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    item(file, kFilePrint, QStringLiteral("Print"));
    item(file, kFilePrintPreview, QStringLiteral("Print preview"));
    Action(kFilePrint)->setShortcut(QKeySequence::Print);
    item(file, kFilePrintSetup, QStringLiteral("Printer setup"));
    file->addSeparator();
    item(file, kPreferences, QStringLiteral("Pre&ferences"));
    file->addSeparator();
    item(file, kDownload, QStringLiteral("Download"));
    file->addSeparator();
    item(file, kAppExit, QStringLiteral("E&xit"));

    // A command on a test that cannot read its row names itself as here.
    const auto command = [](const char* name) { return QString::fromUtf8(name); };
    QMenu* data = bar->addMenu(QStringLiteral("&Data"));
    item(data, kLoad, command(CTestFileCommands::kLoadCommand));
    item(data, kUnload, command(CTestFileCommands::kUnloadCommand));
    data->addSeparator();
    item(data, kTestProperties, command(CTestFileCommands::kPropertiesCommand));
    data->addSeparator();
    item(data, kImport, QStringLiteral("Import test file"));
    item(data, kExport, command(CTestFileCommands::kExportCommand));
    item(data, kRemove, command(CTestFileCommands::kRemoveCommand));
    data->addSeparator();
    item(data, kRunInformationData, QStringLiteral("Run information"));
    data->addSeparator();
    item(data, kSendMail, command(CTestFileCommands::kSendMailCommand));

    const std::pair<int, QString> windows[] = {
        {kWindow2, QStringLiteral("2 seconds window")},   {kWindow4, QStringLiteral("4 seconds window")},
        {kWindow6, QStringLiteral("6 seconds window")},   {kWindow8, QStringLiteral("8 seconds window")},
        {kWindow10, QStringLiteral("10 seconds window")}, {kWindow14, QStringLiteral("14 seconds window")},
        {kWindow20, QStringLiteral("20 seconds window")}};
    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    item(view, kZoomIn, QStringLiteral("Zoom In"));
    item(view, kZoomOut, QStringLiteral("Zoom Out"));
    view->addSeparator();
    for (const auto& [id, text] : windows)
        item(view, id, text);
    view->addSeparator();
    item(view, kRunManager, QStringLiteral("Run manager"));
    item(view, kRunLoaded, QStringLiteral("Run loaded"));
    item(view, kTimePlot, QStringLiteral("Time Plot"));
    view->addSeparator();
    item(view, kGraphType, QStringLiteral("Change graph type"));
    view->addSeparator();
    item(view, kOverlapped, QStringLiteral("Overlapped graphs"));
    item(view, kMixed, QStringLiteral("Mixed graphs"));
    item(view, kTiled, QStringLiteral("Tiled graphs"));
    view->addSeparator();
    item(view, kToolbar, QStringLiteral("&Toolbar"));

    QMenu* options = bar->addMenu(QStringLiteral("&Options"));
    item(options, kChannels, QStringLiteral("Test channels"));
    options->addSeparator();
    item(options, kSetPlots, QStringLiteral("Plot settings"));
    options->addSeparator();
    item(options, kRunInformation, QStringLiteral("Run information"));
    item(options, kTimeSlip, QStringLiteral("Run performance"));
    item(options, kTachometer, QStringLiteral("Tachometer"));
    item(options, kWeather, QStringLiteral("Weather conditions"));
    item(options, kPrediction, QStringLiteral("Show ET prediction"));
    item(options, kEtPredictionSettings, QStringLiteral("ET prediction settings"));
    item(options, kGearing, QStringLiteral("Gearing utility"));

    QMenu* help = bar->addMenu(QStringLiteral("&?"));
    // The menu shows the key of the shortcut beside the text.
    item(help, kManual, QStringLiteral("Jx-660 Manual"));
    Action(kManual)->setShortcut(QKeySequence(Qt::Key_F1));
    help->addSeparator();
    item(help, kContactUs, QStringLiteral("Contact us"));
    help->addSeparator();
    item(help, kAbout, QStringLiteral("&About .."));

    for (QMenu* menu : {file, data, view, options, help})
        connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandStates);

    // The drop-down menus of the "Time Plot" toolbar.
    QMenu* zoom = new QMenu(QStringLiteral("Toolbar Zoom"), this);
    for (const auto& [id, text] : windows)
        zoom->addAction(Action(id));
    QMenu* graphs = new QMenu(QStringLiteral("popup tipografici"), this);
    // The graph types under their short names: items of their own that run
    // the commands and show their state.
    for (const auto& [id, text] : {std::pair{kOverlapped, QStringLiteral("Overlapped")},
                                   std::pair{kMixed, QStringLiteral("Mixed")},
                                   std::pair{kTiled, QStringLiteral("Tiled")}}) {
        QAction* command = Action(id);
        QAction* shortItem = graphs->addAction(text);
        const auto follow = [command, shortItem] {
            shortItem->setEnabled(command->isEnabled());
            shortItem->setCheckable(command->isCheckable());
            shortItem->setChecked(command->isChecked());
        };
        follow();
        connect(command, &QAction::changed, shortItem, follow);
        connect(shortItem, &QAction::triggered, this, [this, id = id] { RouteCommand(id); });
    }
    m_dropDowns[156] = zoom;
    m_dropDowns[165] = graphs;
}

ICommandTarget* CMainFrame::ActiveTarget() const
{
    QMdiSubWindow* active = m_workspace ? m_workspace->activeSubWindow() : nullptr;
    if (!active)
        return nullptr;
    return dynamic_cast<ICommandTarget*>(active->widget());
}

void CMainFrame::RouteCommand(int id)
{
    bool enabled = true, checked = false;
    if (ICommandTarget* target = ActiveTarget(); target && target->OnUpdateCommand(id, enabled, checked)) {
        if (enabled)
            target->OnCommand(id);
        return;
    }
    switch (id) {
    case kDownload: OnDownload(); break;
    case kPreferences: OnPreferences(); break;
    case kContactUs: OnContactUs(); break;
    case kManual: OnManual(); break;
    case kRunManager: OnRunManager(); break;
    case kAppExit: close(); break;
    case kAbout:
        if (m_app)
            m_app->OnAppAbout(this);
        break;
    case kFilePrintSetup:
        if (m_app)
            m_app->OnFilePrintSetup(this);
        break;
    case kToolbar: m_fileBar->setVisible(!m_fileBar->isVisible()); break;
    case kRunLoaded:
        if (m_document)
            m_document->OnRunLoaded();
        break;
    case kTimePlot:
        if (m_document)
            m_document->OnTimePlot();
        break;
    case kEtPredictionSettings:
        if (m_document)
            m_document->OnEtPredictionSettings();
        break;
    default: break;
    }
    UpdateCommandStates();
}

void CMainFrame::UpdateCommandStates()
{
    ICommandTarget* target = ActiveTarget();
    for (const auto& [id, action] : m_actions) {
        bool enabled = true, checked = false;
        bool handled = target && target->OnUpdateCommand(id, enabled, checked);
        if (!handled) {
            handled = true;
            switch (id) {
            case kDownload:
            case kContactUs:
            case kManual:
            case kAppExit:
            case kAbout:
                break;
            case kFilePrintSetup:
                enabled = m_app != nullptr;
                break;
            case kPreferences:
                // Run length and vehicle change what a loaded run shows.
                enabled = m_document && m_document->GetLoadedRunCount() == 0;
                break;
            case kRunManager:
                if (!m_document)
                    checked = false;
                else if (m_document->GetLoadedTestCount() == 0)
                    checked = true;
                else
                    checked = ActiveChildKind() == kFrameRunManager;
                break;
            case kToolbar:
                checked = m_fileBar && m_fileBar->isVisible();
                break;
            case kTimePlot:
                if (m_document)
                    m_document->OnUpdateTimePlot(enabled, checked);
                else
                    enabled = false;
                break;
            case kRunLoaded:
                if (m_document)
                    m_document->OnUpdateRunLoaded(enabled, checked);
                else
                    enabled = false;
                break;
            case kEtPredictionSettings:
                if (m_document)
                    m_document->OnUpdateEtPredictionSettings(enabled);
                else
                    enabled = false;
                break;
            default:
                // Nobody answers it here: shown disabled.
                enabled = false;
                break;
            }
        }
        action->setEnabled(enabled);
        // One style for every item: a mark where a command is checked, no
        // box elsewhere (a checkable item left unchecked shows an empty one).
        action->setCheckable(checked);
        action->setChecked(checked);
    }
}

// --- document ---------------------------------------------------------------

void CMainFrame::SetDocument(CPelmoraDoc* document)
{
    // The frame owns the document it opened; the document only reports here.
    (void)document;
}

CWndMDIChild* CMainFrame::CreateFrame(int kind)
{
    auto* frame = new CWndMDIChild(kind);
    QWidget* view = MakeView(kind, m_document.get(), frame, CWndMDIChild::TitleOf(kind));
    frame->setWidget(view);
    if (kind == kFrameRunManager) {
        frame->SetDocumentCloser([this] { return CloseDocument(); });
        if (m_app)
            m_app->m_pRunManagerView = view;
        connect(view, &QObject::destroyed, this, [this] {
            if (m_app)
                m_app->m_pRunManagerView = nullptr;
        });
    }
    m_workspace->addSubWindow(frame);
    frame->PlaceInClient(m_workspace->viewport()->rect());
    connect(frame, &QObject::destroyed, this, [this] { QTimer::singleShot(0, this, &CMainFrame::SyncTabs); });
    frame->show();
    SyncTabs();
    return frame;
}

void CMainFrame::OpenDocument()
{
    if (m_document)
        return;
    m_document = std::make_unique<CPelmoraDoc>(this);
    SetDocument(m_document.get());
    const std::string path = (pelmora::ProgramFolder() / kDocumentName).string();
    m_document->OnOpenDocument(path);  // reads no file; its result does not matter
    CWndMDIChild* frame = CreateFrame(kFrameRunManager);
    m_workspace->setActiveSubWindow(frame);
    UpdateCommandStates();
}

bool CMainFrame::CloseDocument(bool mayCallOff)
{
    if (!m_document || m_closingDocument)
        return !m_document;
    m_closingDocument = true;
    if (mayCallOff && !m_document->SaveChangedTestsBeforeClose(false)) {
        m_closingDocument = false;
        return false;
    }
    m_document->OnCloseDocument();
    // The frames go at the next turn of the event loop and their views still
    // talk to the document on the way out: it is kept until they are gone.
    RetiredDocument retired;
    retired.document = std::move(m_document);
    if (m_workspace) {
        for (QMdiSubWindow* window : m_workspace->subWindowList()) {
            retired.frames.append(window);
            connect(window, &QObject::destroyed, this,
                    [this] { QTimer::singleShot(0, this, &CMainFrame::PurgeRetiredDocuments); });
            if (auto* frame = qobject_cast<CWndMDIChild*>(window))
                frame->ForceClose();
            else
                window->close();
        }
    }
    if (!retired.frames.isEmpty())
        m_retired.push_back(std::move(retired));
    SetDocument(nullptr);
    m_closingDocument = false;
    UpdateCommandStates();
    return true;
}

void CMainFrame::PurgeRetiredDocuments()
{
    std::erase_if(m_retired, [](const RetiredDocument& retired) {
        return std::all_of(retired.frames.begin(), retired.frames.end(),
                           [](const QPointer<QMdiSubWindow>& frame) { return frame.isNull(); });
    });
}

void CMainFrame::ShowRunManager()
{
    if (m_document)
        m_document->NotifyViews(nullptr, HINT_SHOW_RUN_MANAGER);
    else
        OpenDocument();
    if (CWndMDIChild* frame = FindFrame(kFrameRunManager))
        m_workspace->setActiveSubWindow(frame);
}

void CMainFrame::OnRunManager() { ShowRunManager(); }

// --- toolbars ----------------------------------------------------------------

void CMainFrame::ShowViewToolBar(QToolBar* bar, bool show)
{
    m_fileBar->show();
    if (!bar || bar->isVisible() == show)
        return;
    // Right of the file toolbar, in the same row.
    if (toolBarArea(bar) != toolBarArea(m_fileBar) || toolBarBreak(bar)) {
        removeToolBar(bar);
        addToolBar(toolBarArea(m_fileBar), bar);
    }
    bar->setVisible(show);
    m_fileBar->update();
    bar->update();
    if (LogoButton())
        LogoButton()->update();
}

void CMainFrame::ShowTimePlotToolBar(bool show) { ShowViewToolBar(m_timePlotBar, show); }
void CMainFrame::ShowRunManagerToolBar(bool show) { ShowViewToolBar(m_runManagerBar, show); }
void CMainFrame::ShowRunLoadedToolBar(bool show) { ShowViewToolBar(m_runLoadedBar, show); }

void CMainFrame::OnToolbarDropDown(int id)
{
    // Only the zoom buttons and the graph type have a menu.
    const int menuId = (id == kZoomIn || id == kZoomOut) ? 156 : id == kGraphType ? 165 : 0;
    const auto found = m_dropDowns.find(menuId);
    if (found == m_dropDowns.end())
        return;
    const auto* button = m_timePlotBar->findChild<QToolButton*>(QStringLiteral("button%1").arg(id));
    if (!button || !button->isVisible())
        return;
    QMenu* menu = found->second;
    UpdateCommandStates();
    const QRect at(button->mapToGlobal(QPoint(0, 0)), button->size());
    QPoint where(at.left(), at.bottom() + 1);
    // Under the button; above it where the screen ends below, so that the
    // menu never covers the button.
    if (const QScreen* screen = button->screen()) {
        const QRect available = screen->availableGeometry();
        const int height = menu->sizeHint().height();
        if (where.y() + height > available.bottom() + 1 && at.top() - height >= available.top())
            where.setY(at.top() - height);
    }
    menu->popup(where);
}

void CMainFrame::OnFrameActivated(QMdiSubWindow* window)
{
    const auto* frame = qobject_cast<CWndMDIChild*>(window);
    const int kind = frame ? frame->GetKind() : kFrameRunManager - 1;
    // Every view works in the whole workspace: an activated frame is shown
    // maximised (its normal rectangle is kept for the placement file).
    if (frame && !window->isMaximized() && !window->isMinimized())
        window->showMaximized();
    // A deactivated view hides its toolbar, the activated one shows its own.
    ShowRunManagerToolBar(kind == kFrameRunManager);
    ShowTimePlotToolBar(kind == kFrameTimePlot);
    ShowRunLoadedToolBar(kind == kFrameRunReport);
    SyncTabs();
    UpdateCommandStates();
}

void CMainFrame::SyncTabs()
{
    if (!m_workspace || !m_workspaceTabs)
        return;
    const QList<QMdiSubWindow*> frames = OpenFrames();
    const QSignalBlocker blocker(m_workspaceTabs);
    while (m_workspaceTabs->count() > frames.size())
        m_workspaceTabs->removeTab(m_workspaceTabs->count() - 1);
    for (int i = 0; i < frames.size(); ++i) {
        if (i >= m_workspaceTabs->count())
            m_workspaceTabs->addTab(QString());
        m_workspaceTabs->setTabText(i, frames[i]->windowTitle());
        m_workspaceTabs->setTabIcon(i, frames[i]->windowIcon());
    }
    const int active = frames.indexOf(m_workspace->activeSubWindow());
    if (active >= 0)
        m_workspaceTabs->setCurrentIndex(active);
}

QList<QMdiSubWindow*> CMainFrame::OpenFrames() const
{
    QList<QMdiSubWindow*> frames;
    if (m_workspace)
        for (QMdiSubWindow* window : m_workspace->subWindowList(QMdiArea::CreationOrder))
            if (auto* frame = qobject_cast<CWndMDIChild*>(window); !frame || !frame->IsClosing())
                frames.append(window);
    return frames;
}

CWndMDIChild* CMainFrame::FindFrame(int kind) const
{
    for (QMdiSubWindow* window : OpenFrames())
        if (auto* frame = qobject_cast<CWndMDIChild*>(window); frame && frame->GetKind() == kind)
            return frame;
    return nullptr;
}

int CMainFrame::FrameCount(int kind) const
{
    int count = 0;
    for (QMdiSubWindow* window : OpenFrames())
        if (auto* frame = qobject_cast<CWndMDIChild*>(window); frame && frame->GetKind() == kind)
            ++count;
    return count;
}

// --- commands ----------------------------------------------------------------

std::filesystem::path CMainFrame::DownloadProgram() const
{
    if (!m_downloadProgram.empty())
        return m_downloadProgram;
    // Installed side by side with this program; a program folder of its own
    // (a portable copy) may hold it too.
    std::error_code ec;
    const fs::path beside = pelmora::ExecutableFolder() / "QelDownload";
    if (fs::is_regular_file(beside, ec))
        return beside;
    return pelmora::ProgramFolder() / "QelDownload";
}

void CMainFrame::OnDownload()
{
    const fs::path program = DownloadProgram();
    const QString parameter = QStringLiteral("-ver") + QString::fromLatin1(CPelmoraApp::kReleaseText);
    std::error_code ec;
    // One argument, passed as it is: no shell sees it.
    const bool started = fs::is_regular_file(program, ec) &&
                         QProcess::startDetached(QString::fromStdString(program.string()), {parameter},
                                                 QString::fromStdString(pelmora::ProgramFolder().string()));
    if (!started)
        pelmora::ShowMessage("Cannot find file QelDownload", pelmora::MessageIcon::Warning);
}

void CMainFrame::OnPreferences()
{
    if (!m_app)
        return;
    CPelmoraSettings& settings = m_app->Settings();
    tagPREFERENCES values;
    settings.GetRunLength(values.runLength);
    settings.GetVehicleType(values.vehicleType);
    settings.GetTeamInfo(values.teamInfo);
    settings.GetTeamName(values.teamName);
    settings.GetTeamLogo(values.teamLogo);
    const int vehicleBefore = values.vehicleType;
    const int lengthBefore = values.runLength;
    const bool accepted = Preferences() ? Preferences()(this, values) : RunPreferencesDialog(this, values);
    if (!accepted)
        return;
    // One message for the five values when the settings file cannot take them,
    // named after the command, whose OK saves them again; the program keeps
    // them until it ends.
    const pelmora::SettingsSaveAction save(pelmora::SettingsSaveAction::kAskedByUser, "Preferences",
                                           "open Preferences and press OK again");
    settings.SetRunLength(values.runLength);
    const int vehicleKept = settings.SetVehicleType(values.vehicleType);
    settings.SetTeamInfo(values.teamInfo);
    settings.SetTeamName(values.teamName);
    settings.SetTeamLogo(values.teamLogo);
    // The race length is in force at once, stored or not: what shows a time
    // of it shows the new one now.
    if (values.runLength != lengthBefore && m_document)
        m_document->NotifyViews(nullptr, HINT_RACE_LENGTH_CHANGED);
    // A vehicle that could not be stored is not there at the next start either.
    if (values.vehicleType != vehicleBefore && vehicleKept)
        pelmora::ShowMessage("New vehicle settings will not be available until the software is restarted.",
                             pelmora::MessageIcon::Information);
}

void CMainFrame::OnContactUs()
{
    // Opens the page or tells the user which file to open by hand.
    const std::string path = CQELGestioneUtility::GetContactUsPath("contact_us.htm");
    CQELGestioneUtility::OpenContactUs(path, "Your default internet browser is unable to open the 'contact us' file "
                                             "provided.\nPlease open file '" + path + "'");
}

void CMainFrame::OnManual()
{
    int answer = pelmora::ResultNo;
    switch (CQELGestioneUtility::OpenManual(kManualKind, kManualLanguage)) {
    case 1:
        answer = pelmora::ShowMessage("The desktop is unable to find a PDF reader.\n"
                                      "Please be sure a PDF reader is installed.\n"
                                      "If not, do you want to install it now?",
                                      pelmora::MessageIcon::Question, pelmora::ButtonsYesNo);
        break;
    case 2:
        answer = pelmora::ShowMessage("The PDF reader is unable to open help file.\n"
                                      "Do you want to check the release of the PDF reader?",
                                      pelmora::MessageIcon::Question, pelmora::ButtonsYesNo);
        break;
    case 3:
        answer = pelmora::ShowMessage("No QEL help files are installed, would you like to install manuals now?",
                                      pelmora::MessageIcon::Question, pelmora::ButtonsYesNo);
        break;
    default:
        return;
    }
    if (answer != pelmora::ResultYes)
        return;
    if (ManualFinder()) {
        ManualFinder()(this);
        return;
    }
    CDlg_FindManuals dialog(this);
    dialog.exec();
}

void CMainFrame::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_timerId)
        OnTimer();
    else
        CXMDIFrameWnd::timerEvent(event);
}

void CMainFrame::OnTimer()
{
    killTimer(m_timerId);
    m_timerId = 0;
    // A long task runs the event loop, and so does a box waiting for the
    // user's answer, perhaps in the middle of a load: nothing here may run
    // before the code that showed it goes on (a window made now would show a
    // test still being loaded, and the load's own window would not come
    // forward).
    if (pelmora::ProgressRunning() || pelmora::MessageShowing()) {
        m_timerId = startTimer(kTimerMs);
        return;
    }
    if (m_closeWhenIdle) {
        m_closeWhenIdle = false;
        // Closed, the window has no document for the timer to bring back.
        if (close())
            return;
    }
    const bool saveEnded = m_readAfterSave && !pelmora::SaveRunningElsewhere();
    if (saveEnded || m_readHandOverWhenIdle) {
        if (saveEnded)
            m_readAfterSave = false;
        m_readHandOverWhenIdle = false;
        OpenHandedOverTests();
    }
    if (!m_document) {
        ShowRunManager();
    } else if (m_document->GetLoadedTestCount() > 0) {
        int plotExisted = 1, reportExisted = 1;
        m_document->GetTimePlotView(&plotExisted);
        m_document->GetRunReportView(&reportExisted);
        if (!plotExisted || !reportExisted)
            m_document->NotifyViews(nullptr, HINT_RUN_LOADED);
    }
    UpdateCommandStates();
    m_timerId = startTimer(kTimerMs);
}

void CMainFrame::OnActivateApp(bool active)
{
    if (active)
        OpenHandedOverTests();
}

void CMainFrame::OpenHandedOverTests()
{
    if (!m_document)
        return;
    if (m_readingHandOver) {
        m_readHandOverAgain = true;
        return;
    }
    // Asked for from inside a long task (which runs the event loop): read
    // once it has ended.
    if (pelmora::ProgressRunning()) {
        m_readHandOverWhenIdle = true;
        return;
    }
    m_readingHandOver = true;
    do {
        m_readHandOverAgain = false;
        try {
            m_document->NotifyViews(nullptr, HINT_APP_ACTIVATED);
        } catch (...) {
            pelmora::Trace("OnActivateApp\n");
        }
    } while (m_readHandOverAgain && m_document);
    m_readingHandOver = false;
}

void CMainFrame::OpenHandedOverTestsAfterSave()
{
    m_readAfterSave = true;
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // A long task is under way (its box keeps the window from closing once
    // it is up): the document stays until the task has ended, and the window
    // closes then.
    if (pelmora::ProgressRunning()) {
        m_closeWhenIdle = true;
        event->ignore();
        return;
    }
    if (m_document && m_document->m_printPreviewCount > 0) {
        pelmora::ShowMessage("It's impossible to close the application while a view is print previewing.\n"
                             "Please close the print preview and then close the application.",
                             pelmora::MessageIcon::Warning);
        event->ignore();
        return;
    }
    // A test the user keeps, its file not writable, keeps the program open.
    if (m_document && !m_document->SaveChangedTestsBeforeClose(true)) {
        event->ignore();
        return;
    }
    emit programEnding();
    if (m_timerId) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
    // Every changed test is saved or given up by now.
    CloseDocument(false);
    event->accept();
    CXMDIFrameWnd::closeEvent(event);
}

// --- IPelmoraDocHost ---------------------------------------------------------

void CMainFrame::BeginWaitCursor()
{
    if (m_waitDepth++ == 0)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

void CMainFrame::EndWaitCursor()
{
    if (m_waitDepth > 0 && --m_waitDepth == 0)
        QGuiApplication::restoreOverrideCursor();
}

bool CMainFrame::OpenView(int kind, bool* existed)
{
    CWndMDIChild* frame = FindFrame(kind);
    if (existed)
        *existed = frame != nullptr;
    if (!frame) {
        frame = CreateFrame(kind);
        m_workspace->setActiveSubWindow(frame);
    }
    return frame != nullptr;
}

void CMainFrame::ActivateView(int kind)
{
    if (CWndMDIChild* frame = FindFrame(kind))
        m_workspace->setActiveSubWindow(frame);
}

int CMainFrame::ActiveChildKind() const
{
    const auto* frame = m_workspace ? qobject_cast<CWndMDIChild*>(m_workspace->activeSubWindow()) : nullptr;
    return frame ? frame->GetKind() : kFrameRunManager - 1;
}

void CMainFrame::CloseView(int kind)
{
    for (QMdiSubWindow* window : OpenFrames())
        if (auto* frame = qobject_cast<CWndMDIChild*>(window); frame && frame->GetKind() == kind)
            frame->ForceClose();
    SyncTabs();
}

void CMainFrame::AttachPanels(CPelmoraDoc& document)
{
    // The panels go where the user left them; a missing or damaged layout
    // leaves them where the frame docked them (plot settings at the bottom,
    // measure information on the right).
    if (VerifyDockState(kBarStatePrefix))
        CControlBar_View::LoadFramePlacement(*this, kBarStatePrefix);
    CControlBar_View::LoadFrameBarSizes(*this, kBarStatePrefix);
    for (CControlBar_View* bar : {m_plotSettingsBar, m_measureInfoBar})
        if (bar) {
            bar->ApplySizes();
            bar->hide();
            LinkPanel(bar, &document);
        }
}

void CMainFrame::DetachPanels(CPelmoraDoc& document)
{
    (void)document;
    for (CControlBar_View* bar : {m_plotSettingsBar, m_measureInfoBar})
        if (bar) {
            bar->hide();
            LinkPanel(bar, nullptr);
        }
    CControlBar_View::SaveFrameBarSizes(*this, kBarStatePrefix);
    CControlBar_View::SaveFramePlacement(*this, kBarStatePrefix);
}

bool CMainFrame::VerifyDockState(const std::string& section)
{
    return CControlBar_View::VerifyFramePlacement(*this, section);
}

void CMainFrame::RefreshMenuBar()
{
    menuBar()->update();
    setWindowTitle(QString::fromStdString(m_app ? m_app->GetAppTitle()
                                                : std::string(CPelmoraApp::kAppName) + CPelmoraApp::kReleaseText));
}

bool CMainFrame::IsMeasureInfoBarVisible() const { return m_measureInfoBar && m_measureInfoBar->isVisible(); }

bool CMainFrame::IsPlotSettingsBarVisible() const { return m_plotSettingsBar && m_plotSettingsBar->isVisible(); }

void CMainFrame::TogglePlotSettingsBar()
{
    if (m_plotSettingsBar)
        m_plotSettingsBar->setVisible(!m_plotSettingsBar->isVisible());
}

void CMainFrame::ShowPlotSettingsBar(bool show)
{
    if (m_plotSettingsBar)
        m_plotSettingsBar->setVisible(show);
}

void CMainFrame::ShowMeasureInfoBar(bool show)
{
    if (m_measureInfoBar)
        m_measureInfoBar->setVisible(show);
}

int CMainFrame::RunPerformanceDialog(const RUNINFO& run, int focus, tagRUN_PERFORMANCE_INPUT& input)
{
    return ExecRunPerformanceDialog(run, focus, input, this);
}

int CMainFrame::WeatherConditionDialog(const RUNINFO& run, int focus, tagWEATHER_INPUT& input)
{
    return ExecWeatherConditionDialog(run, focus, input, this);
}

int CMainFrame::SettingsTachReadingsDialog(const RUNINFO& run, CQELGestioneDRKdragster::ReadingWindows windows,
                                           int focus, tagREADINGS_INPUT& input)
{
    return ExecSettingsTachReadingsDialog(run, windows, focus, input, this);
}

int CMainFrame::GeneralInfoDialog(const RUNINFO& run, int focus, tagGENERAL_INFO_INPUT& input)
{
    return ExecGeneralInfoDialog(run, focus, input, this);
}

int CMainFrame::GearChartDialog(RUNINFO& run)
{
    CDlg_GearChartJunior dialog(&run, this);
    return dialog.exec();
}

int CMainFrame::EtPredictionDialog(CPelmoraDoc& document)
{
    CDlgETprediction dialog(&document, this);
    return dialog.exec() == QDialog::Accepted ? kDialogOk : kDialogCancel;
}

int CMainFrame::PlotSettingsDialog()
{
    CDlg_PlotSettings dialog(this);
    return dialog.exec() == QDialog::Accepted ? kDialogOk : kDialogCancel;
}
