#include "analysis/time_plot/xlistctrltimeslip.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QStyle>

#include <algorithm>

#include "_common_code/gestione_drk/drk_counts.h"
#include "analysis/core/pelmoradoc.h"
#include "analysis/core/pelmorasettings.h"
#include "analysis/time_plot/time_plot_logic.h"

namespace {

constexpr COLORREF kRed = MakeColorRef(255, 0, 0);
// The list's face, and the smallest it takes to keep long values whole.
constexpr int kFontPixels = 13;
constexpr int kLeastFontPixels = 10;

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

CXListCtrlTimeSlip::CXListCtrlTimeSlip(const CPelmoraSettings& settings, QWidget* parent)
    : CXListCtrl(0, parent), m_settings(settings)
{
    setObjectName("1619");
    GetHeaderCtrl()->hide();
    // The columns are sized for a narrow face; the list never scrolls sideways.
    QFont f("Liberation Sans");
    f.setPixelSize(kFontPixels);
    setFont(f);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The band the view gives the list holds its rows to the pixel: a frame
    // around them would leave the last row cut and the list scrolling.
    setFrameShape(QFrame::NoFrame);
    // A press on a row, its "Edit..." buttons included, never scrolls the
    // list: the headings and their buttons stay where the user saw them.
    setAutoScroll(false);
}

void CXListCtrlTimeSlip::BuildColumns(bool force)
{
    if (m_columnsBuilt && !force)
        return;
    while (GetColumns() > 0)
        DeleteColumn(0);
    m_valueColumnWidth = 120;
    InsertColumn(0, QString(), Qt::AlignCenter, 5);
    InsertColumn(1, QString(), Qt::AlignLeft, 100);
    InsertColumn(2, QString(), Qt::AlignLeft, m_valueColumnWidth);
    m_columnsBuilt = true;
    SetValueColumnWidth(g_GraphType);
}

void CXListCtrlTimeSlip::SetValueColumnWidth(int)
{
    // The view widens the whole column by 15 or 30 pixels for overlapped and
    // mixed graphs; the values take that room as they take the rest.
    FitColumns();
}

void CXListCtrlTimeSlip::FitColumns()
{
    if (GetColumns() < 3)
        return;
    // Two pixels of air each side of a text, as the cells draw it, and one
    // more so that no last letter touches the edge.
    constexpr int kTextAir = 5;
    auto widest = [this](int column, const QFont& face) {
        QFont bold = face;
        bold.setWeight(QFont::Bold);
        const QFontMetrics plain(face), heading(bold);
        int w = 0;
        for (int row = 0; row < GetItemCount(); ++row) {
            const QFontMetrics& metrics = ItemNumber(row) < 0 ? heading : plain;
            w = std::max(w, metrics.horizontalAdvance(GetItemText(row, column).trimmed()));
        }
        return w + kTextAir;
    };
    // The face steps down a pixel at a time while the texts would not fit a
    // list that shows its scroll bar: the size never depends on whether the
    // bar shows, so it cannot flip back and forth with it.
    const int room = width() - 2 * frameWidth() - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) -
                     GetColumnWidth(0);
    QFont face = font();
    int labels = 0;
    for (int px = kFontPixels; px >= kLeastFontPixels; --px) {
        face.setPixelSize(px);
        labels = widest(1, face);
        if (labels + widest(2, face) <= room)
            break;
    }
    if (face.pixelSize() != font().pixelSize())
        setFont(face);
    // The values take every pixel left, so nothing lies beyond the list's
    // right edge for a click or a key to scroll to.
    SetColumnWidth(1, labels);
    SetColumnWidth(2, std::max(0, viewport()->width() - GetColumnWidth(0) - labels));
}

void CXListCtrlTimeSlip::resizeEvent(QResizeEvent* event)
{
    CXListCtrl::resizeEvent(event);
    FitColumns();
}

void CXListCtrlTimeSlip::AddHeading(const QString& label, int item)
{
    const int row = InsertItemWithColors(GetItemCount(), QString(), kWhite, kBlack);
    SetItemText(row, 1, label, kWhite, kBlack);
    SetBold(row, 1, true);
    const COLORREF face = MakeColorRef(Colors().face.red(), Colors().face.green(), Colors().face.blue());
    SetItemText(row, 2, "        Edit...", kBlack, face);
    SetButton(row, 2, true);
    SetItemData(row, static_cast<std::uint32_t>(item));
}

QString CXListCtrlTimeSlip::ValueText(int item, const RUNINFO& r, int code, int speedUnitFlag) const
{
    switch (item) {
    case 100: return Q(FormatTimeOfDay(static_cast<std::time_t>(r.DATE_TIME)));
    case 101: return Q(FormatLane(r.LANE));
    case 102: return Q(FormatSlipTime(r.TIMENEW_DIAL_IN));
    case 103: return Q(FormatTimeReaction(r.TIMENEW_REACTION));
    case 104: return Q(FormatSlipTime(r.TIMENEW_0060));
    case 105: return Q(FormatSlipSplit(r, 330));
    case 107: return Q(FormatSlipSplit(r, code == 3 ? 500 : 660));
    case 109: return Q(FormatSlipSplit(r, 1000));
    case 110: return Q(FormatSlipSplit(r, 1320));
    case 106: return Q(FormatSlipSpeed(r.SPEED_0330));
    case 108: return Q(FormatSlipSpeed(r.SPEED_0660));
    case 111: return Q(FormatSlipSpeed(r.SPEED_1320));
    case 112:
        return Q(FormatETPrediction(PredictedTimeTenThousandths(r.ET_PREDICTED), r.ET_REFERENCE_SPEED, speedUnitFlag));
    default: return {};
    }
}

void CXListCtrlTimeSlip::Rebuild()
{
    BuildColumns(false);
    DeleteAllItems();
    CPelmoraDoc* doc = GetDocument();
    if (doc == nullptr || doc->GetCurrentSlot() == -1)
        return;
    const CQELGestioneDRKdragster* t = doc->GetTest(doc->GetCurrentSlot());
    const int runIndex = doc->GetCurrentRunIndex();
    if (t == nullptr || runIndex < 0 || runIndex >= static_cast<int>(t->m_runInfo.size()))
        return;
    const RUNINFO& run = t->m_runInfo[static_cast<std::size_t>(runIndex)];
    int code = 1;
    m_settings.GetRunLength(code);
    const bool et = m_etPrediction != 0 && run.ET_PREDICTION_FLAG != 0;
    const int speedUnit = drkcounts::Imperial(*t) ? 1 : 0;
    for (const pelmora::timeplot::SlipRow& r : pelmora::timeplot::TimeSlipRows(code, et)) {
        if (r.item < 0) {
            AddHeading(Q(r.label), r.item);
            continue;
        }
        const COLORREF text = r.item == 112 ? kRed : kBlack;
        const int row = InsertItemWithColors(GetItemCount(), QString(), kBlack, kWhite);
        SetItemText(row, 1, Q(r.label), text, kWhite);
        SetItemText(row, 2, ValueText(r.item, run, code, speedUnit), text, kWhite);
        SetItemData(row, static_cast<std::uint32_t>(r.item));
    }
    FitColumns();
}

void CXListCtrlTimeSlip::OnCellClicked(int row, int column)
{
    CPelmoraDoc* doc = GetDocument();
    if (doc == nullptr || GetItemCount() == 0 || row < 0 || column != 2)
        return;
    const int item = ItemNumber(row);
    if (item == -1)
        doc->EditRunPerformance(doc->GetCurrentSlot(), doc->GetCurrentRunIndex(), -1);
    else if (item == -2)
        doc->EditWeatherCondition(doc->GetCurrentSlot(), doc->GetCurrentRunIndex(), -1);
}

void CXListCtrlTimeSlip::mousePressEvent(QMouseEvent* event)
{
    CXListCtrl::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint p = event->position().toPoint();
    const int row = HitTestRow(p);
    OnCellClicked(row, row >= 0 ? HitTestColumn(row, p) : -1);
}

void CXListCtrlTimeSlip::mouseDoubleClickEvent(QMouseEvent* event)
{
    CXListCtrl::mouseDoubleClickEvent(event);
    CPelmoraDoc* doc = GetDocument();
    if (doc != nullptr && doc->GetCurrentSlot() >= 0 && doc->GetCurrentRunIndex() >= 0)
        doc->EditRunPerformance(doc->GetCurrentSlot(), doc->GetCurrentRunIndex(), -1);
}
