/*
 * Fills the channel list from the loaded tests and turns presses on its cells into changes of
 * those tests, the colour settings or the document. Refill creates the rows and FillRow stores a
 * key for each in m_keys at the same index; the other methods find slot, run and channel through
 * RowKey. A press goes to the base list first, then to OnCellClicked, which reads the resulting
 * check state, stores the choice and usually ends in LanciaMessaggioAggiornaViste for the row
 * updates and the signal. The global g_GraphType decides which axis flag and columns are in use.
 */
#include "analysis/time_plot/xlistctrlmisure.h"

#include <algorithm>

#include <QColorDialog>
#include <QFontMetrics>
#include <QMouseEvent>

#include "_common_code/gestione_sensorinew/qelgestionesensorinew.h"
#include "analysis/core/pelmoraappcontext.h"
#include "analysis/core/pelmoradoc.h"
#include "analysis/core/pelmorasettings.h"
#include "analysis/plot_core/plot_frame.h"
#include "platform/notifier.h"
#include "platform/text_codec.h"

using pelmora::timeplot::ChannelRowKey;
namespace plot = pelmora::plot;

namespace {

// A COLORREF holds red in the lowest byte and blue in the third, so 0xFF0000 is blue here, not
// red.
constexpr COLORREF kBlue = 0xFF0000;
// Limit of Y axes on one plot; on the mixed graph it applies to each group separately.
constexpr int kMaxAxes = 4;

COLORREF ToColorRef(const QColor& c) { return MakeColorRef(c.red(), c.green(), c.blue()); }

// Captions, channel names and units are held in code page 1252; without the conversion their
// accented letters and degree signs would come out wrong in a QString.
QString Text(const std::string& cp1252) { return QString::fromStdString(pelmora::Cp1252ToUtf8(cp1252)); }

}  // namespace

CXListCtrlMisure::CXListCtrlMisure(CPelmoraSettings& settings, QWidget* parent)
    : CXListCtrl(0, parent), m_settings(settings)
{
    setObjectName("1599");
    GetHeaderCtrl()->hide();
    // The gap, check and colour columns are narrower than a header section's
    // default minimum; without this they grow and push the unit and info
    // columns out of the list.
    GetHeaderCtrl()->setMinimumSectionSize(0);
    // The columns are sized for a narrow face; the column never scrolls sideways.
    QFont f("Liberation Sans");
    f.setPixelSize(13);
    setFont(f);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The dialog returns an invalid colour when cancelled; `colour` is then left as it was and the
    // caller changes nothing.
    m_chooseColour = [](QColor& colour, QWidget* p) {
        const QColor c = QColorDialog::getColor(colour, p);
        if (!c.isValid())
            return false;
        colour = c;
        return true;
    };
    m_sensors = std::make_unique<CQELGestioneSensori>(PelmoraAppContext().configDatabase);
}

// Defined here, where CQELGestioneSensori is a complete type; the header only declares that class,
// and the unique_ptr needs the full type to delete it.
CXListCtrlMisure::~CXListCtrlMisure() = default;

void CXListCtrlMisure::BuildColumns(bool force)
{
    if (m_columnsBuilt && !force)
        return;
    // The remaining columns move down after each deletion, so deleting number 0 repeatedly empties
    // the list.
    while (GetColumns() > 0)
        DeleteColumn(0);
    for (int c = 0; c < kColumns; ++c)
        InsertColumn(c, QString(), Qt::AlignCenter, kWidths[c]);
    m_columnsBuilt = true;
}

// The unit column takes what its widest text needs, from the value column
// (down to the value column's floor), so the columns still end inside the
// list and the info button stays whole.
void CXListCtrlMisure::FitUnitColumn()
{
    const QFontMetrics metrics(font());
    int widest = 0;
    for (int row = 0; row < GetItemCount(); ++row)
        if (RowKey(row).channel >= 0)
            widest = std::max(widest, metrics.horizontalAdvance(GetItemText(row, kColUnit)));
    // A 39-pixel text wants 45, so 5 pixels move over: unit 45, value 60. A 52-pixel text wants
    // 58, but only 65 - 50 = 15 can be spared: unit 55, value 50. The sum stays 105 in both cases.
    // With no channel rows nothing is taken and the standard widths come back.
    const int wanted = std::max(kWidths[kColUnit], widest + kUnitMargin);
    const int taken = std::min(wanted - kWidths[kColUnit], kWidths[kColValue] - kMinValueWidth);
    SetColumnWidth(kColUnit, kWidths[kColUnit] + taken);
    SetColumnWidth(kColValue, kWidths[kColValue] - taken);
}

ChannelRowKey CXListCtrlMisure::RowKey(int row) const
{
    if (row < 0 || row >= static_cast<int>(m_keys.size()))
        return {};
    return m_keys[static_cast<std::size_t>(row)];
}

// Rebuilds all rows from the document and leaves the list empty without one. The fitting of the
// unit column has to follow the filling, because it measures the texts in the rows.
void CXListCtrlMisure::Refill()
{
    BuildColumns(false);
    DeleteAllItems();
    m_keys.clear();
    if (m_document == nullptr)
        return;
    m_document->LimitShownChannels();
    const int current = m_document->GetCurrentSlot();
    // Slot -1 means that two runs are compared. Run A goes in before run B because
    // UpdateCursorValues picks the cursor by the order of the blocks. A run whose test is not
    // loaded, or whose index is out of range, is left out.
    if (current == -1) {
        int slotA = -1, runA = -1, slotB = -1, runB = -1;
        m_document->GetCompareRuns(slotA, runA, slotB, runB);
        for (auto [slot, run] : {std::pair{slotA, runA}, std::pair{slotB, runB}}) {
            const CQELGestioneDRKdragster* t = m_document->GetTest(slot);
            if (t == nullptr || !t->IsLoaded() || run < 0 || run >= static_cast<int>(t->m_runInfo.size()))
                continue;
            // GetCompareRuns gives an index into m_runInfo, while the row keys and trace colours
            // go by run number, hence the lookup.
            FillRow(slot, t->m_runInfo[static_cast<std::size_t>(run)].NUMERO_RUN);
        }
    } else if (m_document->IsSlotLoaded(current)) {
        FillRow(current, m_document->GetCurrentRunNumber());
    }
    FitUnitColumn();
    ShowColumnsForGraphType(g_GraphType);
}

// Needs a document, a slot that holds a test and a valid channel number, as nothing is checked
// here; FillRow calls it only for channels of the test it is listing.
std::string CXListCtrlMisure::UnitText(int slot, int channel) const
{
    const CQELGestioneDRKdragster* t = m_document->GetTest(slot);
    return pelmora::timeplot::ChannelUnitText(*m_sensors, t->m_descMisure[static_cast<std::size_t>(channel)],
                                              PelmoraDrkOpenOptions());
}

void CXListCtrlMisure::FillRow(int slot, int runNumber)
{
    CQELGestioneDRKdragster* t = m_document->GetTest(slot);
    const COLORREF face = ToColorRef(Colors().face);
    const COLORREF highlight = ToColorRef(Colors().highlight);
    int row = InsertItemEx(GetItemCount(), Text(t->GetTestCaption()), kWhite, kBlack, true);
    SetBold(row, 0, true);
    // Each inserted row is followed at once by its key. A row without a key, or a key without a
    // row, would make every later row act on the wrong channel.
    m_keys.push_back({slot, runNumber, -1});
    const int channels = plot::ChannelCount(*t);
    for (int i = 0; i < channels; ++i) {
        row = InsertItem(GetItemCount(), QString());
        m_keys.push_back({slot, runNumber, i});
        const bool displayed = plot::IsDisplayed(*t, i);
        if (g_GraphType == 1)
            SetCheckbox(row, kColAxis, plot::OverlappedAxisFlag(*t, i) != 0);
        else if (g_GraphType == 2)
            SetCheckbox(row, kColAxis, plot::MixedAxisFlag(*t, i) != 0);
        // Groups are stored from 0 and shown from 1. OnCellClicked reads this text back to find
        // the next group, so the cell must hold nothing but the number.
        SetItemText(row, kColGroup, QString::number(plot::MixedGroup(*t, i) + 1), kBlack, face);
        SetButton(row, kColGroup, true);
        SetItemText(row, kColColour, QString(), kBlack, m_settings.GetTraceColor(slot, i, runNumber));
        SetButton(row, kColColour, true);
        SetItemText(row, kColName, Text(plot::ChannelName(*t, i)), kBlack, face, kBlue, highlight);
        SetCheckbox(row, kColName, displayed ? 1 : 0);
        // A channel that is not displayed cannot have an axis: its check goes to state 2. This has
        // to come after the axis check set above, which it replaces.
        if (!displayed)
            SetCheckbox(row, kColAxis, 2, false, false);
        SetItemText(row, kColValue, QString(), kBlack, kWhite);
        SetCellBorder(row, kColValue, true);
        SetItemText(row, kColUnit, Text(UnitText(slot, i)), kBlack, kWhite);
        SetCellBorder(row, kColUnit, true);
        SetItemText(row, kColInfo, "...", kBlack, face);
        SetButton(row, kColInfo, true);
    }
}

// A width of 0 hides a column. The visible widths add up to 219 pixels for graph type 0, 239 for
// type 1 with the axis column and 254 for type 2 with the group column as well; FitUnitColumn
// keeps these sums, since it only moves width between two columns.
void CXListCtrlMisure::ShowColumnsForGraphType(int graphType)
{
    BuildColumns(false);
    SetColumnWidth(kColAxis, graphType == 0 ? 0 : kWidths[kColAxis]);
    SetColumnWidth(kColGroup, graphType == 2 ? kWidths[kColGroup] : 0);
    if (graphType == 1 || graphType == 2) {
        if (m_document != nullptr)
            m_document->LimitShownChannels();
        SyncShowChecks();
    }
}

// Brings the axis checks in line with the flags in the tests without rebuilding the rows. The
// displayed checks in the name column stay as they are.
void CXListCtrlMisure::SyncShowChecks()
{
    if (m_document == nullptr || (g_GraphType != 1 && g_GraphType != 2))
        return;
    for (int row = 0; row < GetItemCount(); ++row) {
        const ChannelRowKey k = RowKey(row);
        const CQELGestioneDRKdragster* t = m_document->GetTest(k.slot);
        if (k.IsCaption() || t == nullptr)
            continue;
        const int axis = g_GraphType == 1 ? plot::OverlappedAxisFlag(*t, k.channel) : plot::MixedAxisFlag(*t, k.channel);
        if (plot::IsDisplayed(*t, k.channel))
            SetCheckbox(row, kColAxis, axis != 0 ? 1 : 0);
        else
            SetCheckbox(row, kColAxis, 2, false, false);
    }
}

// Kind 1 sets the axis check, kind 3 the displayed check together with the axis check; other kinds
// change nothing. The run number is not compared on purpose: when two runs of the same test are
// shown, the channel has a row in each block, and both must follow the flags they share.
void CXListCtrlMisure::UpdateChannelRows(int slot, int channel, int kind, int state)
{
    for (int row = 0; row < GetItemCount(); ++row) {
        const ChannelRowKey k = RowKey(row);
        if (k.IsCaption() || k.slot != slot || k.channel != channel)
            continue;
        if (kind == 1) {
            SetCheckbox(row, kColAxis, state != 0 ? 1 : 0);
        } else if (kind == 3) {
            SetCheckbox(row, kColName, state != 0 ? 1 : 0);
            // A channel shown again starts without an axis, because OnCellClicked cleared its axis
            // flags when it was hidden.
            if (state != 0)
                SetCheckbox(row, kColAxis, 0);
            else
                SetCheckbox(row, kColAxis, 2, false, false);
        }
    }
}

void CXListCtrlMisure::UpdateCursorValues()
{
    if (m_document == nullptr)
        return;
    const unsigned char* flags = PelmoraDrkOpenOptions();
    int block = 0;
    ChannelRowKey previous;
    for (int row = 0; row < GetItemCount(); ++row) {
        const ChannelRowKey k = RowKey(row);
        if (k.IsCaption())
            continue;
        // A change of slot or run number starts a new block. The first channel row differs from
        // the default key and so opens block 1. With runs 3 and 5 of one test compared, the rows
        // of run 3 take the value of cursor A and those of run 5 that of cursor B.
        if (k.slot != previous.slot || k.runNumber != previous.runNumber)
            ++block;
        previous = k;
        const CQELGestioneDRKdragster* t = m_document->GetTest(k.slot);
        if (t == nullptr)
            continue;
        // No cursor drawn: no place to show values of.
        if (m_document->m_noCursor) {
            SetItemText(row, kColValue, QString(), kBlack, kWhite);
            continue;
        }
        const double v = block == 1 ? plot::CursorValueA(*t, k.channel) : plot::CursorValueB(*t, k.channel);
        const DESCMISURE& d = t->m_descMisure[static_cast<std::size_t>(k.channel)];
        int decimals = 2;
        std::string format;
        // The unit is a fixed-size field that may be full without a closing zero, so its length is
        // limited to the size of the field.
        m_sensors->GetChannelFormat(std::string_view(d.unit, strnlen(d.unit, sizeof d.unit)), d.sensorType, flags[0],
                                    flags[1], flags[2], &decimals, format);
        const std::string text = pelmora::timeplot::FitValueText(v, decimals, pelmora::timeplot::ValueTextWidth(v));
        SetItemText(row, kColValue, QString::fromStdString(text), kBlack, kWhite);
    }
}

// Despite its name this rebuilds no rows; it only blanks the value cells of the caption rows in
// the caption colours.
void CXListCtrlMisure::Rebuild()
{
    for (int row = 0; row < GetItemCount(); ++row)
        if (RowKey(row).IsCaption())
            SetItemText(row, kColValue, QString(), kWhite, kBlack);
}

void CXListCtrlMisure::mousePressEvent(QMouseEvent* event)
{
    // The base list must handle the press first: it switches the check boxes, and OnCellClicked
    // reads the state that results.
    CXListCtrl::mousePressEvent(event);
    const QPoint p = event->position().toPoint();
    const int row = HitTestRow(p);
    const int column = row >= 0 ? HitTestColumn(row, p) : -1;
    if (event->button() == Qt::LeftButton)
        OnCellClicked(row, column);
    else if (event->button() == Qt::RightButton)
        OnRightClick(row, column);
}

void CXListCtrlMisure::OnCellClicked(int row, int column)
{
    if (m_document == nullptr || GetItemCount() == 0 || row < 0 || column < 0)
        return;
    const ChannelRowKey k = RowKey(row);
    CQELGestioneDRKdragster* t = m_document->GetTest(k.slot);
    if (k.IsCaption() || t == nullptr)
        return;
    const bool displayed = GetCheckbox(row, kColName) == 1;
    // SetAxisFlags writes both flags and the group in one call, so the current values are read
    // first and those that should not change are passed back unchanged.
    const int overlapped = plot::OverlappedAxisFlag(*t, k.channel);
    const int mixed = plot::MixedAxisFlag(*t, k.channel);
    const int group = plot::MixedGroup(*t, k.channel);
    switch (column) {
    case kColAxis: {
        if (!displayed || g_GraphType == 0)
            return;
        const int state = GetCheckbox(row, kColAxis);
        const bool mixedGraph = g_GraphType == 2;
        if (state == 0) {
            plot::SetAxisFlags(*t, k.channel, mixedGraph ? overlapped : 0, mixedGraph ? 0 : mixed, group);
            LanciaMessaggioAggiornaViste(kReasonAxis, {k.slot, k.channel, -1, 0});
            return;
        }
        // Counts the axes already on in all loaded tests, not just in the ones listed; on the
        // mixed graph only those of this channel's group. This channel's own flag is not set yet,
        // so three others let it in as the fourth, while four others keep it out.
        std::string enabled;
        int count = 0;
        for (int s = 0; s < CPelmoraDoc::kSlotCount; ++s) {
            const CQELGestioneDRKdragster* o = m_document->GetTest(s);
            if (o == nullptr || !o->IsLoaded())
                continue;
            for (int c = 0; c < plot::ChannelCount(*o); ++c) {
                const bool on = mixedGraph ? (plot::MixedAxisFlag(*o, c) != 0 && plot::MixedGroup(*o, c) == group)
                                           : plot::OverlappedAxisFlag(*o, c) != 0;
                if (on) {
                    ++count;
                    enabled += "\n" + pelmora::Cp1252ToUtf8(plot::ChannelName(*o, c)) + " - " +
                               pelmora::Cp1252ToUtf8(o->GetTestCaption());
                }
            }
        }
        if (count >= kMaxAxes) {
            // The base list has already ticked the box, so it is unticked again; the flags in the
            // test have not been touched.
            SetCheckbox(row, kColAxis, 0);
            pelmora::ShowMessage("No more than 4 Y axes can be handled on a single plot, following are enabled:\n" +
                                     enabled + "\n\nplease disable one of them before enabling this one again.",
                                 pelmora::MessageIcon::Warning, pelmora::ButtonsOk);
            return;
        }
        plot::SetAxisFlags(*t, k.channel, mixedGraph ? overlapped : 1, mixedGraph ? 1 : mixed, group);
        LanciaMessaggioAggiornaViste(kReasonAxis, {k.slot, k.channel, -1, 1});
        return;
    }
    case kColGroup: {
        if (!displayed)
            return;
        // The text is the old group plus one, which is also the next group counted from 0: "2"
        // stands for group 1 and gives n = 2, shown as "3". After "4" it starts again at 0.
        int n = GetItemText(row, kColGroup).toInt();
        if (n == 4)
            n = 0;
        int sameGroup = 0;
        for (int s = 0; s < CPelmoraDoc::kSlotCount; ++s) {
            const CQELGestioneDRKdragster* o = m_document->GetTest(s);
            if (o == nullptr || !o->IsLoaded())
                continue;
            for (int c = 0; c < plot::ChannelCount(*o); ++c) {
                const bool self = o == t && c == k.channel;
                // This channel is counted as if it were already in group n, the others as stored.
                if ((self ? mixed : plot::MixedAxisFlag(*o, c)) != 0 && (self ? n : plot::MixedGroup(*o, c)) == n)
                    ++sameGroup;
            }
        }
        int newMixed = mixed;
        // The count includes this channel, so the test is for more than four. If four others
        // already have an axis in the new group, the change of group still goes through, but this
        // channel loses its mixed axis.
        if (sameGroup > kMaxAxes) {
            newMixed = 0;
            UpdateChannelRows(k.slot, k.channel, 1, 0);
        }
        plot::SetAxisFlags(*t, k.channel, overlapped, newMixed, n);
        LanciaMessaggioAggiornaViste(kReasonGroup);
        SetItemText(row, kColGroup, QString::number(n + 1), kBlack, ToColorRef(Colors().face));
        return;
    }
    case kColName: {
        const int state = GetCheckbox(row, kColName);
        DESCMISURE& d = t->m_descMisure[static_cast<std::size_t>(k.channel)];
        if (state == 0) {
            d.selected = 0;
            // Hiding a channel takes away its axis on both graph types but keeps its group for
            // when it is shown again.
            plot::SetAxisFlags(*t, k.channel, 0, 0, group);
        } else {
            d.selected = 1;
        }
        t->SetModified(1);
        LanciaMessaggioAggiornaViste(kReasonShown, {k.slot, k.channel, -1, state});
        return;
    }
    case kColColour: {
        const COLORREF now = m_settings.GetTraceColor(k.slot, k.channel, k.runNumber);
        QColor colour(ColorRefRed(now), ColorRefGreen(now), ColorRefBlue(now));
        if (!m_chooseColour || !m_chooseColour(colour, this))
            return;
        const COLORREF chosen = ToColorRef(colour);
        // The colour must be stored before the views are notified, because the refilled rows read
        // it back from the settings.
        m_settings.SetTraceColor(k.slot, k.channel, k.runNumber, chosen);
        m_settings.WriteDefaultColorsNew();
        m_document->NotifyViews(nullptr, HINT_CHANNEL_LIST_CHANGED);
        // The hint refills the list: find the row again before painting it.
        for (int r = 0; r < GetItemCount(); ++r)
            if (RowKey(r) == k)
                SetItemText(r, kColColour, QString(), kBlack, chosen);
        return;
    }
    case kColInfo:
        m_document->m_infoSlot = k.slot;
        m_document->m_infoChannel = k.channel;
        // The call toggles the bar, so it is made only when the bar is not visible; otherwise a
        // second press would hide it. The slot and channel are set beforehand, so they are in
        // place when the bar opens.
        if (m_document->GetHost() == nullptr || !m_document->GetHost()->IsMeasureInfoBarVisible())
            m_document->ToggleMeasureInfoBar();
        LanciaMessaggioAggiornaViste(kReasonInfo);
        return;
    default:
        return;
    }
}

// Does the same as the info button, from whichever column was pressed. The old selection is
// cleared first, so a right click on a caption row leaves slot and channel at -1, without a
// signal.
void CXListCtrlMisure::OnRightClick(int row, int column)
{
    if (m_document == nullptr || GetItemCount() == 0 || row < 0 || column < 0)
        return;
    m_document->m_infoSlot = -1;
    m_document->m_infoChannel = -1;
    const ChannelRowKey k = RowKey(row);
    if (k.IsCaption())
        return;
    m_document->m_infoSlot = k.slot;
    m_document->m_infoChannel = k.channel;
    if (m_document->GetHost() == nullptr || !m_document->GetHost()->IsMeasureInfoBarVisible())
        m_document->ToggleMeasureInfoBar();
    LanciaMessaggioAggiornaViste(kReasonInfo);
}

void CXListCtrlMisure::LanciaMessaggioAggiornaViste(int reason, const tagMISURE_CHANGE& change)
{
    switch (reason) {
    case kReasonAxis:
        UpdateChannelRows(change.slot, change.channel, 1, change.state);
        emit axisChanged();
        return;
    case kReasonGroup:
        emit mixedGroupChanged();
        return;
    case kReasonShown:
        // The rows are made anew first, then the columns and checks are adjusted, and the signal
        // goes out last so that its receivers meet a finished list. Row numbers taken before this
        // call may no longer fit.
        Refill();
        Rebuild();
        ShowColumnsForGraphType(g_GraphType);
        UpdateChannelRows(change.slot, change.channel, 3, change.state);
        emit channelShownChanged(change.state);
        return;
    case kReasonColour:
        emit channelColourChanged();
        return;
    case kReasonInfo:
        emit selectionInfoChanged();
        return;
    default:
        pelmora::ShowMessage("CXListCtrlGiriRun::LanciaMessaggioAggiornaViste => motivo sconosciuto!!!!!");
        return;
    }
}
