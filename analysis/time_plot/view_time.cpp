/*
 * Runs a window that shows recorded runs over time, either one run at a time or two side by side.
 * Keys, buttons, tabs and commands end in calls on the document; the view then repaints in
 * OnUpdate when a hint arrives, or in Refresh for changes made in its own children. FillRunTab and
 * SelectRunFromTab decide between single-run and compare mode, and a current slot of -1 in the
 * document stands for compare mode throughout. Layout, key handling and command states read that
 * slot, so it has to be set before they run.
 */
#include "analysis/time_plot/view_time.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPrinter>
#include <QPushButton>
#include <QTimer>

#include "_common_code/xtabctrl/xtabctrl.h"
#include "analysis/core/pelmoradoc.h"
#include "analysis/core/pelmorasettings.h"
#include "analysis/plot/wndtimegraphrundragster.h"
#include "analysis/time_plot/print_pages.h"
#include "analysis/time_plot/run_tab_strip.h"
#include "analysis/time_plot/staticrunhistory.h"
#include "analysis/time_plot/view_time_print.h"
#include "analysis/time_plot/wndtimeslip.h"
#include "analysis/time_plot/xlistctrlmisure.h"
#include "analysis/time_plot/xlistctrltimeslip.h"
#include "platform/text_codec.h"

using namespace pelmora::timeplot;

namespace {

// A compare combo's run titles: read when a run is chosen, retitled as the tabs are.
class ComboTitles : public IEditableRunTitleList {
public:
    // Keeps a reference to the combo, so the adapter must not outlive it; the code here builds one
    // on the stack around a single document call.
    explicit ComboTitles(QComboBox& combo) : m_combo(combo) {}
    int GetItemCount() const override { return m_combo.count(); }
    std::string GetItemText(int index) const override { return m_combo.itemText(index).toStdString(); }
    void SetItemText(int index, const std::string& text) override
    {
        m_combo.setItemText(index, QString::fromStdString(text));
    }

private:
    QComboBox& m_combo;
};

// Passes width and height rather than the right and bottom edges, because QRect counts its right
// and bottom as the last pixel inside: a box from 10 to 30 gives width 20 and right() 29.
QRect BoxRect(const Box& b)
{
    return QRect(b.left, b.top, b.Width(), b.Height());
}

// Command number paired with a window length in milliseconds. HandlesCommand, GetCommandState and
// OnCommand all walk this table, so a length added here is recognised, check-marked and carried
// out without touching their switches.
constexpr std::pair<int, std::int64_t> kWindowCommands[] = {
    {CView_Time::kCmdWindow2Seconds, 2000},   {CView_Time::kCmdWindow4Seconds, 4000},
    {CView_Time::kCmdWindow6Seconds, 6000},   {CView_Time::kCmdWindow8Seconds, 8000},
    {CView_Time::kCmdWindow10Seconds, 10000}, {CView_Time::kCmdWindow14Seconds, 14000},
    {CView_Time::kCmdWindow20Seconds, 20000},
};

}  // namespace

// Builds the children, wires their signals and registers for hints. Nothing is filled or bound to
// the document yet: that waits for OnInitialUpdate, or for the first resize, which also binds the
// children.
CView_Time::CView_Time(CPelmoraDoc* document, CPelmoraSettings* settings, QWidget* parent)
    : QWidget(parent), m_document(document), m_settings(settings)
{
    setFocusPolicy(Qt::StrongFocus);
    // Created in this order so that the later children lie above the run tab.
    m_tab = new CXTabCtrl(true, this);
    m_tab->setObjectName("1002");
    m_tab->setExpanding(false);
    m_tab->setDrawBase(false);
    m_plot = new CWndTimeGraphRunDragster(this);
    m_plot->setObjectName("1597");
    m_plot->SetSettings(m_settings);
    m_slipCard = new CWndTimeSlip(this);
    m_slipCard->hide();
    m_strip = new CStaticRunHistory(*m_settings, this);
    m_channels = new CXListCtrlMisure(*m_settings, this);
    m_slipList = new CXListCtrlTimeSlip(*m_settings, this);
    m_combo1 = new QComboBox(this);
    m_combo1->setObjectName("1602");
    m_combo2 = new QComboBox(this);
    m_combo2->setObjectName("1603");
    m_forward = new QPushButton(">>", this);
    m_forward->setObjectName("1604");
    m_back = new QPushButton("<<", this);
    m_back->setObjectName("1605");
    m_combo1->hide();
    m_combo2->hide();

    // FillRunTab raises m_filling while it deletes and inserts tabs, since each step can change
    // the current tab. Without the check, a half-built strip would be parsed and its run made
    // current.
    connect(m_tab, &CXTabCtrl::tabChanged, this, [this](int) {
        if (!m_filling)
            SelectRunFromTab();
    });
    connect(m_tab, &CXTabCtrl::closeTabRequested, this, &CView_Time::OnCloseRunTab);
    // The activated signal comes from a choice by the user, not from setCurrentIndex, so
    // OnSelchangeCompareRun can put an entry back without calling itself again.
    connect(m_combo1, QOverload<int>::of(&QComboBox::activated), this, [this](int) { OnSelchangeCompareRun(0); });
    connect(m_combo2, QOverload<int>::of(&QComboBox::activated), this, [this](int) { OnSelchangeCompareRun(1); });
    connect(m_forward, &QPushButton::clicked, this, [this] { OnShift(1000); });
    connect(m_back, &QPushButton::clicked, this, [this] { OnShift(-1000); });
    connect(m_channels, &CXListCtrlMisure::axisChanged, this, [this] { Refresh(25, nullptr); });
    connect(m_channels, &CXListCtrlMisure::mixedGroupChanged, this, [this] { Refresh(26, nullptr); });
    connect(m_channels, &CXListCtrlMisure::channelShownChanged, this, [this] { Refresh(27, nullptr); });
    connect(m_channels, &CXListCtrlMisure::channelColourChanged, this, [this] { Refresh(29, nullptr); });
    // Passes the news on to the document's other views; this view has nothing of its own to redraw
    // for it.
    connect(m_channels, &CXListCtrlMisure::selectionInfoChanged, this,
            [this] { m_document->NotifyViews(this, HINT_CHANNEL_SELECTED); });
    connect(m_strip, &CStaticRunHistory::openRunManagerRequested, this,
            [this] { m_document->NotifyViews(this, HINT_SHOW_RUN_MANAGER); });
    connect(m_plot, &CWndTimeGraphRun::commandRequested, this, [this](int id) { OnCommand(id); });
    m_plot->SetCommandStateQuery(
        [this](int id, bool& enabled, bool& checked) { return UpdateCommand(id, enabled, checked); });

    // findChildren searches recursively, so widgets nested inside the lists and combos are watched
    // too. The loop has to come after the creation of the children: a widget added later would not
    // have its keys seen here unless it left them unhandled and they travelled up to a watched
    // parent.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
    installEventFilter(this);

    // An id of 0 marks a view that never registered, which the destructor checks.
    if (m_document != nullptr)
        m_listenerId = m_document->AddHintListener(this, [this](int hint, const void*) { OnUpdate(hint); });
}

// The listener's lambda holds this view's pointer, so it must be gone from the document before the
// view is.
CView_Time::~CView_Time()
{
    if (m_document != nullptr && m_listenerId != 0)
        m_document->RemoveHintListener(m_listenerId);
}

void CView_Time::SetDocumentToChildren()
{
    m_channels->SetDocument(m_document);
    m_slipList->SetDocument(m_document);
    m_strip->SetDocument(m_document);
    m_plot->SetOwners(m_document, this);
    m_slipCard->SetDocument(m_document);
}

// Expects to be called once the view has its document. The order matters: the children are bound
// before they are filled, the combos get their default entries before FillRunTab reads them
// through SelectRunFromTab, and the graph type and tags are set before the plot works out its
// layout.
void CView_Time::OnInitialUpdate()
{
    SetDocumentToChildren();
    RecalcLayout();
    // The combos are filled before a tab is applied, so that "Run compare"
    // compares the two runs they show from the start.
    FillRunCombo(m_combo1);
    FillRunCombo(m_combo2);
    SelectDefaultComboItems();
    // The tab shown selected is the one whose mode FillRunTab applied.
    FillRunTab();
    m_plot->SetGraphType(g_GraphType);
    ApplyTagSwitches();
    m_plot->PrecalcLayout();
    // A window the racer brought forward meanwhile keeps the front and the
    // focus: the plot does not take them back.
    QTimer::singleShot(kFocusDelayMs, this, [this] {
        // Checked when the timer fires, not when it is started, since another window may have come
        // forward in between. The timer has the view as its context object, so it is dropped if
        // the view is destroyed first.
        if (IsFrameInFront())
            setFocus();
    });
    RefreshCommandStates();
}

// Walks up the parents to the nearest MDI subwindow and asks its area whether that one is current.
// A subwindow that belongs to no area counts as being in front.
bool CView_Time::IsFrameInFront() const
{
    for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) {
        if (auto* frame = qobject_cast<QMdiSubWindow*>(w))
            return frame->mdiArea() == nullptr || frame->mdiArea()->currentSubWindow() == frame;
    }
    return true;  // a view of its own, in no frame
}

void CView_Time::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A resize can arrive before OnInitialUpdate, so the children are bound here as well before
    // they get their new geometry. Binding them again with the same document is a normal case.
    SetDocumentToChildren();
    RecalcLayout();
}

int CView_Time::RunLengthCode() const
{
    // The value returned when the settings do not fill in a length; PrintPage starts from the same
    // 1.
    int code = 1;
    m_settings->GetRunLength(code);
    return code;
}

// Places the children from the current size, graph type, mode, run length and ET prediction
// switch. None of these is watched here, so whoever changes one must call this afterwards, as
// SelectRunFromTab, Refresh(24) and OnShowEtPrediction do.
void CView_Time::RecalcLayout()
{
    if (m_tab == nullptr)
        return;
    const bool compare = m_document != nullptr && m_document->GetCurrentSlot() == -1;
    const ViewLayout l = ComputeLayout({0, 0, width(), height()}, g_GraphType, compare, RunLengthCode(),
                                       m_etPrediction != 0);
    m_tab->setGeometry(BoxRect(l.runTab));
    m_plot->setGeometry(BoxRect(l.plot));
    m_strip->setGeometry(BoxRect(l.strip));
    m_back->setGeometry(BoxRect(l.shiftBack));
    m_forward->setGeometry(BoxRect(l.shiftForward));
    m_channels->setGeometry(BoxRect(l.channelList));
    // Order of stacking: the channel list goes to the front here and the run tab to the back at
    // the end, so the tab control cannot cover the children that lie over its area.
    m_channels->raise();
    m_slipList->setGeometry(BoxRect(l.slipList));
    m_slipCard->setGeometry(BoxRect(l.slipCard));
    // A combo is one line high; the rest of its band is its drop-down list.
    m_combo1->setGeometry(l.combo1.left, l.combo1.top, l.combo1.Width(), 23);
    m_combo2->setGeometry(l.combo2.left, l.combo2.top, l.combo2.Width(), 23);
    m_tab->lower();
}

// Rebuilds the run tabs and then applies the selected one. With two or more runs a compare tab
// goes in front and is selected, so a reload with several runs returns the view to compare mode.
// With one run or none there is no compare tab.
void CView_Time::FillRunTab()
{
    m_filling = true;
    m_tab->DeleteAllItems();
    CRunTabStrip strip(*m_tab, true);
    m_document->UpdateRunTabs(strip, 0, -1);
    if (m_tab->count() < 2) {
        m_compareTabOffset = 0;
    } else {
        m_tab->InsertItem(0, "Run compare", false);
        // The number of tabs before the first run, used whenever a tab position is turned into a
        // run. With runs A and B the tabs are compare, A, B: tab 2 less the offset 1 is run
        // position 1, which is B.
        m_compareTabOffset = 1;
        m_tab->SelectTab(0);
    }
    m_filling = false;
    // The selection is applied once here, because the signals sent during the rebuild were
    // ignored. It must follow the new offset, which it uses to read the tab.
    SelectRunFromTab();
}

void CView_Time::RetitleRuns()
{
    // The same runs stay shown and chosen: only the names change.
    CRunTabStrip tabs(*m_tab, true);
    m_document->RetitleRunTabs(tabs);
    for (QComboBox* combo : {m_combo1, m_combo2}) {
        ComboTitles titles(*combo);
        m_document->RetitleRunTabs(titles);
    }
    // The channel list is filled again as well, and the cursor values are then written back into
    // the fresh rows.
    m_channels->Refill();
    m_channels->Rebuild();
    m_channels->UpdateCursorValues();
}

// Turns the selected tab into the document's current run and switches the view between its two
// modes. The document is told first and the layout is computed after that, as RecalcLayout reads
// the mode from the current slot.
void CView_Time::SelectRunFromTab()
{
    CRunTabStrip strip(*m_tab, true);
    int slot = -1, runNumber = -1;
    m_document->ParseCurrentRunTab(strip, slot, runNumber, m_compareTabOffset);
    // The slot stays -1 when the tab does not name a run, as with the compare tab, so this branch
    // is compare mode. It is also where the view ends up if parsing finds no run at all.
    if (slot < 0 || slot > 3) {
        // Hands the entries shown in both combos to the document as the compared pair before the
        // current run is cleared.
        OnSelchangeCompareRun(0);
        OnSelchangeCompareRun(1);
        m_document->SetCurrentRun(-1, -1, -1);
        RecalcLayout();
        m_channels->Refill();
        m_channels->Rebuild();
        m_combo1->show();
        m_combo2->show();
        m_forward->show();
        m_back->show();
        m_slipCard->hide();
        m_slipList->hide();
        m_combo1->raise();
        m_combo2->raise();
    } else {
        // A tab names its run by number, while the run data is reached by position in the test.
        // FindRun supplies the position; it stays -1 if the test is missing, and CurrentRunCapable
        // and HandleKey check for that.
        int runIndex = -1;
        const CQELGestioneDRKdragster* test = m_document->GetTest(slot);
        if (test != nullptr)
            test->FindRun(static_cast<unsigned>(runNumber), &runIndex);
        m_document->SetCurrentRun(slot, runIndex, runNumber);
        m_combo1->hide();
        m_combo2->hide();
        m_forward->show();
        m_back->show();
        m_slipCard->show();
        m_slipList->show();
        m_slipList->Rebuild();
        m_channels->Refill();
        m_channels->Rebuild();
        m_plot->RedrawPlot();
        m_slipCard->update();
        m_strip->update();
        for (QWidget* w : {static_cast<QWidget*>(m_slipList), static_cast<QWidget*>(m_slipCard),
                           static_cast<QWidget*>(m_strip), static_cast<QWidget*>(m_forward),
                           static_cast<QWidget*>(m_back), static_cast<QWidget*>(m_plot)})
            w->raise();
        RecalcLayout();
    }
    // The newly selected run may not support ET prediction; this call switches it off in that
    // case.
    RefreshCommandStates();
}

// Lists the shown runs of all loaded tests, slot by slot. Hidden runs are left out, so an entry's
// position is not a run index: if the second of three runs is hidden, entry 1 is run index 2. That
// is why OnSelchangeCompareRun has the document parse the entry rather than using its position.
int CView_Time::FillRunCombo(QComboBox* combo)
{
    combo->clear();
    for (int slot = 0; slot < CPelmoraDoc::kSlotCount; ++slot) {
        const CQELGestioneDRKdragster* test = m_document->GetTest(slot);
        if (test == nullptr || test->IsLoaded() == 0)
            continue;
        for (int r = 0; r < m_document->GetRunCount(slot); ++r)
            if (m_document->IsRunShown(slot, r))
                combo->addItem(QString::fromStdString(m_document->GetRunTitle(slot, r)));
    }
    return 0;
}

// Puts the first two runs against each other. With a single run the second combo is set to -1 and
// shows nothing, so the two combos never start on the same run. The remembered positions are reset
// too, as the old ones belong to the previous entries.
void CView_Time::SelectDefaultComboItems()
{
    m_combo1->setCurrentIndex(m_combo1->count() > 0 ? 0 : -1);
    m_combo2->setCurrentIndex(m_combo2->count() > 1 ? 1 : -1);
    m_lastCombo1 = m_combo1->currentIndex();
    m_lastCombo2 = m_combo2->currentIndex();
}

// Applies the entry of one combo (0 for the first, anything else for the second) to its half of
// the compared pair. Called for a choice by the user and by SelectRunFromTab for both combos.
void CView_Time::OnSelchangeCompareRun(int which)
{
    QComboBox* combo = which == 0 ? m_combo1 : m_combo2;
    QComboBox* other = which == 0 ? m_combo2 : m_combo1;
    int& last = which == 0 ? m_lastCombo1 : m_lastCombo2;
    const int selection = combo->currentIndex();
    // Example: the combos stand at 0 and 1 and the user picks 1 in the first. Both would then be
    // 1, so the first goes back to its remembered 0 and the document is not called. Two empty
    // combos, both at -1, also stop here.
    if (selection == other->currentIndex()) {
        // A run is never compared with itself.
        combo->setCurrentIndex(last);
        return;
    }
    int slot = -1, runNumber = -1, runIndex = -1;
    if (m_document->ParseRunComboItem(ComboTitles(*combo), selection, slot, runNumber, runIndex) > 0) {
        int slotA = -1, runA = -1, slotB = -1, runB = -1;
        // The document takes the pair as a whole, so the other half is read first and handed back
        // unchanged.
        m_document->GetCompareRuns(slotA, runA, slotB, runB);
        if (which == 0)
            m_document->SetCompareRuns(slot, runIndex, slotB, runB);
        else
            m_document->SetCompareRuns(slotA, runA, slot, runIndex);
    }
    last = selection;
}

void CView_Time::OnCloseRunTab(int index)
{
    // The close glyph does not select its tab: unload the run of that tab.
    CRunTabStrip strip(*m_tab, true);
    int slot = -1, runNumber = -1;
    // The tabs are not touched here: they are rebuilt when HINT_RUN_UNLOADED reaches OnUpdate.
    if (m_document->ParseRunTab(strip, index, slot, runNumber, m_compareTabOffset) == 1)
        m_document->UnloadRun(slot, runNumber);
}

// Moves the window starts of both runs by the same amount, in milliseconds, so their offset to
// each other is kept. The ">>" button passes 1000: starts of 3000 and 3500 become 4000 and 4500.
void CView_Time::OnShift(std::int64_t delta)
{
    m_document->SetWindowStart(m_document->GetWindowStart(0) + delta, nullptr, 0);
    m_document->SetWindowStart(m_document->GetWindowStart(1) + delta, nullptr, 1);
}

// Copies three switches from the settings into the plot, where a setting counts as on only when it
// is exactly 1. It does not repaint, so OnUpdate follows it with RedrawPlot.
void CView_Time::ApplyTagSwitches()
{
    m_plot->SetShowShiftTag(m_settings->GetShowShiftRpm() == 1 ? 1 : 0);
    m_plot->SetShowOverRevTag(m_settings->GetShowRpmShaft() == 1 ? 1 : 0);
    m_plot->SetShowCarReactionTag(m_settings->GetShowCarReaction() == 1 ? 1 : 0);
}

// Repaints as little as each hint allows. A hint that is not listed returns at once, without
// refreshing the command states.
void CView_Time::OnUpdate(int hint)
{
    switch (hint) {
    case HINT_CHANNEL_LIST_CHANGED:
    case HINT_CHANNEL_MIN_CHANGED:
    case HINT_CHANNEL_MAX_CHANGED:
    case HINT_CHANNEL_FACTOR_CHANGED:
    case HINT_CHANNEL_OFFSET_CHANGED:
    case HINT_CHANNEL_FILTER_CHANGED:
    case HINT_CHANNEL_PARAMS_CHANGED:
        m_channels->Refill();
        m_plot->RedrawPlot();
        m_strip->update();
        break;
    case HINT_CHANNEL_NAME_CHANGED:
    case HINT_CHANNEL_UNIT_CHANGED:
        // The axes carry the channel's name and unit: the plot shows the new
        // ones at once. Nothing is computed again.
        m_channels->Refill();
        m_plot->RedrawPlot();
        break;
    case HINT_LINE_WIDTH_CHANGED:
    case HINT_CURSOR_TYPE_CHANGED:
    case HINT_COLORS_CHANGED:
    case HINT_TIME_WINDOW_CHANGED:
        m_plot->RedrawPlot();
        m_strip->update();
        break;
    case HINT_RUN_LOADED:
    case HINT_RUN_UNLOADED:
        // Same order as in OnInitialUpdate: FillRunTab ends by reading the combos, so they must
        // already hold the new list of runs and their default entries.
        FillRunCombo(m_combo1);
        FillRunCombo(m_combo2);
        SelectDefaultComboItems();
        FillRunTab();
        m_plot->RedrawPlot();
        m_slipCard->update();
        m_strip->update();
        break;
    case HINT_CURSOR_MOVED:
        // A cursor move redraws the cursors alone and leaves the curves as they are, which matters
        // because it comes with every arrow key.
        m_plot->DrawCursors();
        break;
    case HINT_CURSOR_VALUES:
        m_channels->UpdateCursorValues();
        break;
    case HINT_SEGMENT_BOLDING_CHANGED:
    case HINT_SHIFT_RPM_CHANGED:
    case HINT_RPM_SHAFT_CHANGED:
    case HINT_CAR_REACTION_CHANGED:
        ApplyTagSwitches();
        m_plot->RedrawPlot();
        break;
    case HINT_RUN_PERFORMANCE_CHANGED:
    case HINT_WEATHER_CHANGED:
        m_slipList->Rebuild();
        m_slipCard->update();
        m_plot->RedrawPlot();
        break;
    case HINT_GENERAL_INFO_CHANGED:
        RetitleRuns();
        m_plot->RedrawPlot();
        break;
    case HINT_COMPARE_RUNS_CHANGED:
        m_channels->Refill();
        m_channels->Rebuild();
        m_plot->RedrawPlot();
        m_strip->update();
        break;
    default:
        return;
    }
    RefreshCommandStates();
}

// Redraws after a change made inside this view. Kind 24 is a new graph type, 25 a changed axis, 26
// a mixed group, 27 a channel shown or hidden and 29 a channel colour; other values do nothing.
// Only 27 reads the argument, which may be null.
void CView_Time::Refresh(int kind, const int* argument)
{
    switch (kind) {
    case 24:
        m_channels->ShowColumnsForGraphType(g_GraphType);
        m_slipList->SetValueColumnWidth(g_GraphType);
        // Reads g_GraphType, so SetGraphType stores the new type before it asks for this refresh.
        RecalcLayout();
        m_plot->SetGraphType(g_GraphType);
        m_plot->RedrawPlot();
        m_forward->update();
        m_back->update();
        break;
    case 25:
    case 26:
        m_plot->RedrawPlot();
        break;
    case 27:
        m_plot->RedrawPlot();
        m_strip->update();
        // A tick made in the channel list itself comes with a null argument and needs no refill.
        // OnShowEtPrediction selects a channel from code and passes 1, so that the list shows the
        // new tick.
        if (argument != nullptr && *argument == 1)
            m_channels->Refill();
        // A channel shown or hidden here: the other views (the measure
        // information's pictures) follow.
        m_document->NotifyViews(this, HINT_CHANNEL_LIST_CHANGED);
        break;
    case 29:
        m_plot->RedrawPlot();
        m_strip->update();
        break;
    default:
        break;
    }
}

// Only the length is changed here; the redraw follows in OnUpdate with HINT_TIME_WINDOW_CHANGED.
// ZoomInStep works the same way.
void CView_Time::ZoomOutStep()
{
    m_document->SetTimeWindow(ZoomOutLength(m_document->GetTimeWindow()));
}

void CView_Time::ZoomInStep()
{
    m_document->SetTimeWindow(ZoomInLength(m_document->GetTimeWindow()));
}

void CView_Time::SetGraphType(int type)
{
    // The axes the user ticked go along to the next graph type that has axes.
    m_document->CarryAxisChoices(g_GraphType);
    // Must come after CarryAxisChoices, which is given the type being left. The variable is not a
    // member of the view, so the type does not belong to this view alone.
    g_GraphType = type;
    Refresh(24, nullptr);
}

// Whether the current run carries the ET prediction flag. In compare mode the run index is -1, so
// the range check answers false before the run list is read.
bool CView_Time::CurrentRunCapable() const
{
    const CQELGestioneDRKdragster* test = m_document->GetTest(m_document->GetCurrentSlot());
    const int run = m_document->GetCurrentRunIndex();
    return test != nullptr && run >= 0 && run < static_cast<int>(test->m_runInfo.size()) &&
           test->m_runInfo[static_cast<std::size_t>(run)].ET_PREDICTION_FLAG != 0;
}

// A toggle, not a setter: callers must know the present state. The switch is flipped first because
// RecalcLayout reads it.
void CView_Time::OnShowEtPrediction()
{
    m_etPrediction = m_etPrediction != 0 ? 0 : 1;
    if (m_etPrediction == 1) {
        CQELGestioneDRKdragster* test = m_document->GetTest(m_document->GetCurrentSlot());
        if (test != nullptr) {
            // Prediction needs the distance channel on the plot, so it is selected if the test has
            // one; an index outside the channel list is skipped. Switching prediction off leaves
            // the channel selected.
            const int channel = test->m_descProva.distanceChannel;
            if (channel >= 0 && channel < static_cast<int>(test->m_descMisure.size()))
                test->m_descMisure[static_cast<std::size_t>(channel)].selected = 1;
        }
        const int one = 1;
        Refresh(27, &one);
    }
    RecalcLayout();
    m_slipList->SetEtPrediction(m_etPrediction);
    m_slipList->Rebuild();
    m_plot->SetShowEtPrediction(m_etPrediction);
    m_plot->RedrawPlot();
}

void CView_Time::RefreshCommandStates()
{
    int vehicle = 0;
    m_settings->GetVehicleType(vehicle);
    const EtCommandState et = EtPredictionCommand(m_document->GetCurrentSlot() != -1, CurrentRunCapable(), vehicle,
                                                  RunLengthCode(), m_etPrediction != 0);
    // The call is a toggle, so it switches off only because turnOff is meant for a prediction that
    // is on. Its switch-off path sends no notification to other views, so it does not lead back
    // here.
    if (et.turnOff)
        OnShowEtPrediction();
    emit commandStatesChanged();
}

bool CView_Time::HandlesCommand(int id)
{
    for (auto [command, length] : kWindowCommands)
        if (command == id)
            return true;
    switch (id) {
    case kCmdUnload:
    case kCmdZoomIn:
    case kCmdZoomOut:
    case kCmdChangeGraphType:
    case kCmdMixedGraphs:
    case kCmdOverlappedGraphs:
    case kCmdTiledGraphs:
    case kCmdTestChannels:
    case kCmdPlotSettings:
    case kCmdShowEtPrediction:
    case kCmdGearingUtility:
    case kCmdFilePrint:
    case kCmdFilePrintPreview: return true;
    default: return false;
    }
}

// When the command is not one of this view's, both output values are left as the caller set them.
bool CView_Time::UpdateCommand(int id, bool& enabled, bool& checked) const
{
    if (!HandlesCommand(id))
        return false;
    const CommandState state = GetCommandState(id);
    enabled = state.enabled;
    checked = state.checked;
    return true;
}

// Computes the state from the document, settings and g_GraphType on each call, with nothing
// cached. The ET case uses the same rule as RefreshCommandStates but ignores turnOff, so asking
// for a state never changes the view.
CView_Time::CommandState CView_Time::GetCommandState(int id) const
{
    const std::int64_t window = m_document->GetTimeWindow();
    for (auto [command, length] : kWindowCommands)
        if (command == id)
            return {true, window == length};
    switch (id) {
    case kCmdUnload: return {m_document->GetCurrentSlot() != -1, false};
    case kCmdZoomIn: return {CanZoomIn(window), false};
    case kCmdZoomOut: return {CanZoomOut(window), false};
    case kCmdChangeGraphType: return {true, false};
    case kCmdMixedGraphs: return {true, g_GraphType == 2};
    case kCmdOverlappedGraphs: return {true, g_GraphType == 1};
    case kCmdTiledGraphs: return {true, g_GraphType == 0};
    case kCmdTestChannels: return {m_document->GetLoadedTestCount() > 0, false};
    // The query is optional: without one the item is shown unchecked.
    case kCmdPlotSettings: return {true, m_plotSettingsVisible && m_plotSettingsVisible()};
    case kCmdShowEtPrediction: {
        int vehicle = 0;
        m_settings->GetVehicleType(vehicle);
        const EtCommandState et = EtPredictionCommand(m_document->GetCurrentSlot() != -1, CurrentRunCapable(),
                                                      vehicle, RunLengthCode(), m_etPrediction != 0);
        return {et.enabled, et.checked};
    }
    // Needs vehicle type 0 and a current run, so it is disabled while comparing, where the run
    // index is -1.
    case kCmdGearingUtility: {
        int vehicle = 0;
        m_settings->GetVehicleType(vehicle);
        return {vehicle == 0 && m_document->GetCurrentRunIndex() != -1, false};
    }
    case kCmdFilePrint:
    case kCmdFilePrintPreview: return {true, false};
    default: return {};
    }
}

// Carries out a command and then refreshes the command states. An unknown id returns false with
// nothing changed and no signal sent, so the caller can offer it elsewhere.
bool CView_Time::OnCommand(int id)
{
    for (auto [command, length] : kWindowCommands)
        if (command == id) {
            m_document->SetTimeWindow(length);
            RefreshCommandStates();
            return true;
        }
    // Taken before the command runs. Commands that need a run or a loaded test check it again
    // here, because a caller can send an id without having asked for its state.
    const CommandState state = GetCommandState(id);
    switch (id) {
    case kCmdUnload:
        if (state.enabled)
            m_document->UnloadRun(m_document->GetCurrentSlot(), m_document->GetCurrentRunNumber());
        break;
    case kCmdZoomIn:
        ZoomInStep();
        break;
    case kCmdZoomOut:
        ZoomOutStep();
        break;
    case kCmdChangeGraphType:
        // Steps through the types in the order 1, 2, 0 and back to 1, that is overlapped, mixed,
        // tiled.
        SetGraphType(g_GraphType == 1 ? 2 : g_GraphType == 2 ? 0 : 1);
        break;
    case kCmdMixedGraphs:
        SetGraphType(2);
        break;
    case kCmdOverlappedGraphs:
        SetGraphType(1);
        break;
    case kCmdTiledGraphs:
        SetGraphType(0);
        break;
    case kCmdTestChannels:
        if (state.enabled)
            m_document->ToggleMeasureInfoBar();
        break;
    case kCmdPlotSettings:
        emit plotSettingsBarToggleRequested();
        break;
    case kCmdShowEtPrediction:
        if (state.enabled)
            OnShowEtPrediction();
        break;
    case kCmdGearingUtility:
        if (state.enabled)
            m_document->ShowGearChart(m_document->GetCurrentSlot(), m_document->GetCurrentRunIndex());
        break;
    case kCmdFilePrint:
        OnFilePrint();
        break;
    case kCmdFilePrintPreview:
        OnFilePrintPreview();
        break;
    default:
        return false;
    }
    RefreshCommandStates();
    return true;
}

// Sees the keys of the view and its children before they do, so the shortcuts work whichever child
// has the focus.
bool CView_Time::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Qt passes the same event object from a child up to its parents, and each of them is
        // filtered here. The address alone is not enough, since a later event may be created at
        // the same place, so type, time, key and modifiers are compared too. The stored pointer is
        // only compared, never read through.
        const bool seen = event == m_lastKeyEvent && m_lastKeyType == event->type() &&
                          m_lastKeyTime == key->timestamp() && m_lastKey == key->key() &&
                          m_lastKeyModifiers == key->modifiers();
        m_lastKeyEvent = event;
        m_lastKeyType = event->type();
        m_lastKeyTime = key->timestamp();
        m_lastKey = key->key();
        m_lastKeyModifiers = key->modifiers();
        if (!seen) {
            if (event->type() == QEvent::KeyPress)
                HandleKey(key->key(), key->modifiers());
            else if (key->key() == Qt::Key_Shift)
                m_shiftDown = 0;
        }
    }
    // Tab and Shift+Tab jump between the split marks: they never move the
    // keyboard focus into a child list, where the arrows would then scroll it.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Taken after HandleKey has made the jump. In compare mode, where HandleKey does nothing
        // for these keys, they are still held back.
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
            return true;
    }
    // Other keys are watched, never taken: the child still gets them.
    return QWidget::eventFilter(watched, event);
}

void CView_Time::HandleKey(int key, Qt::KeyboardModifiers modifiers)
{
    if (m_document == nullptr)
        return;
    const bool single = m_document->GetCurrentSlot() != -1;
    // Tells the document whose cursor and window to read: -1 for the current run, 0 for the first
    // of the two compared runs.
    const int selector = single ? -1 : 0;
    const Ms step = KeyStep(*m_document);
    const Ms cursor = m_document->GetCursor(selector);
    const Ms start = m_document->GetWindowStart(selector);
    const Ms window = m_document->GetTimeWindow();
    // While comparing, both runs' cursors move: the second keeps the first's
    // place in its own window while that place lies within its length.
    auto move = [&](CursorKey k) {
        // The target is worked out from the first run's cursor and window as they were when the
        // key arrived; the helper then moves the cursors that are shown.
        MoveShownCursorsByKey(*m_document, CursorKeyTarget(k, cursor, step, start, window));
    };
    switch (key) {
    case Qt::Key_Left: move(CursorKey::Left); break;
    case Qt::Key_Right: move(CursorKey::Right); break;
    case Qt::Key_PageUp: move(CursorKey::PageUp); break;
    case Qt::Key_PageDown: move(CursorKey::PageDown); break;
    case Qt::Key_Home: move(CursorKey::Home); break;
    case Qt::Key_End: move(CursorKey::End); break;
    case Qt::Key_Up: ZoomOutStep(); break;
    case Qt::Key_Down: ZoomInStep(); break;
    case Qt::Key_Shift: m_shiftDown = 1; break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
        // Split marks belong to one run, so there is no jump while two are compared.
        if (!single)
            break;
        const CQELGestioneDRKdragster* test = m_document->GetTest(m_document->GetCurrentSlot());
        const int run = m_document->GetCurrentRunIndex();
        if (test == nullptr || run < 0 || run >= static_cast<int>(test->m_runInfo.size()))
            break;
        const std::vector<Ms> marks = SplitMarks(test->m_runInfo[static_cast<std::size_t>(run)], RunLengthCode());
        // Qt usually reports Shift+Tab as Backtab. The modifier and the remembered Shift key cover
        // a plain Tab that arrives while Shift is held.
        const bool back = key == Qt::Key_Backtab || (modifiers & Qt::ShiftModifier) || m_shiftDown != 0;
        m_document->SetCursor(back ? PreviousMark(marks, cursor) : NextMark(marks, cursor), -1, 1);
        break;
    }
    default: break;
    }
}

// --- printing ----------------------------------------------------------------

namespace {

void DefaultPrintRunner(QWidget* parent, bool preview, const std::function<void(QPrinter&)>& paint)
{
    QPrinter printer(QPrinter::HighResolution);
    // The summary is a single page.
    AskAndPrint(parent, preview, printer, 1, paint);
}

// Team texts are stored in code page 1252, while QString::fromStdString expects UTF-8; without the
// conversion, accented letters would print wrongly.
QString FromSettingsText(const std::string& text) { return QString::fromStdString(pelmora::Cp1252ToUtf8(text)); }

}  // namespace

// Collects the texts, pictures and runs for the page and leaves the drawing to PrintRunSummary.
// Without settings the texts stay empty and the run length and vehicle keep their starting values;
// without a document no runs are filled in.
bool CView_Time::PrintPage(QPrinter& printer) const
{
    int runLength = 1, vehicle = 0;
    std::string defaultLogo, teamLogo, teamInfo, teamName;
    if (m_settings != nullptr) {
        m_settings->GetRunLength(runLength);
        m_settings->GetVehicleType(vehicle);
        m_settings->GetDefaultLogoFile(defaultLogo);
        m_settings->GetTeamLogo(teamLogo);
        m_settings->GetTeamInfo(teamInfo);
        m_settings->GetTeamName(teamName);
    }
    tagPRINT_TIMESLIP slip;
    slip.vehicleType = vehicle;
    if (m_document != nullptr)
        FillSlipRuns(slip, *m_document, runLength);
    slip.leftPicture = m_logoFile;
    slip.rightPicture = QString::fromStdString(defaultLogo);
    slip.title1 = QCoreApplication::applicationName();
    slip.title2 = QStringLiteral("Run Summary");

    tagPRINT_HEADER team;
    team.logo = QString::fromStdString(teamLogo);
    team.information = FromSettingsText(teamInfo);
    team.name = FromSettingsText(teamName);

    // The plot draws itself into the band that the page layout hands to the callback, so its
    // printed size follows the page and not the window.
    const CWndTimeGraphRunDragster* plot = m_plot;
    return PrintRunSummary(printer, slip, runLength, team, [plot](QPainter& painter, const PageRect& band) {
        if (plot != nullptr)
            plot->Print(painter, QRect(band.left, band.top, band.Width(), band.Height()));
    });
}

void CView_Time::OnFilePrint()
{
    // A runner set through SetPrintRunner takes precedence; an empty one falls back to the
    // dialogs.
    const PrintRunner runner = m_printRunner ? m_printRunner : PrintRunner(DefaultPrintRunner);
    runner(this, false, [this](QPrinter& printer) { PrintPage(printer); });
}

// The lock and the count are taken before the runner starts and given back after it returns, so a
// custom runner must also not return until its preview has closed.
void CView_Time::OnFilePrintPreview()
{
    emit workspaceTabsLockRequested(true);
    if (m_document != nullptr)
        ++m_document->m_printPreviewCount;
    const PrintRunner runner = m_printRunner ? m_printRunner : PrintRunner(DefaultPrintRunner);
    // The preview dialog is modal: it has ended when the runner returns.
    runner(this, true, [this](QPrinter& printer) { PrintPage(printer); });
    OnEndPrintPreview();
}

// Must be called once for each start of a preview, because the document keeps a count and not a
// flag. OnFilePrintPreview already does so itself.
void CView_Time::OnEndPrintPreview()
{
    if (m_document != nullptr)
        --m_document->m_printPreviewCount;
    emit workspaceTabsLockRequested(false);
}
