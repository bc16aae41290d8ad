/*
 * Lets the user edit one run's time slip on a private copy of the run record. The constructor
 * copies the record, formats its fields into text members and binds an edit to each. A checked
 * edit parses what was typed, stores the number in the copy and gives back the text to show. The
 * interval labels are worked out from the copy, so they follow the times it has accepted. OK tests
 * the copy for times that contradict each other and closes the dialog only when there are none.
 * GetInput then hands out the text members, not the copy.
 */
#include "analysis/run_info/dlg_runperformance.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "platform/notifier.h"
#include "platform/number_text.h"
#include "platform/text_codec.h"

namespace {

using Check = CRunDialog::Check;

// A time field: parse to ten-thousandths, store the pair into the copy.
// The run record is packed: its fields are stored through setters, never
// through pointers that would be misaligned.
Check TimeCheck(int (*parse)(std::string_view, std::int32_t&), std::string (*format)(std::int32_t),
                std::function<void(std::int32_t ms, std::int32_t tenths)> store)
{
    // Captures by value because the check outlives this call. An empty optional means the text was
    // refused; store is not called then, so the copy keeps its former time.
    return [=](const std::string& text) -> std::optional<std::string> {
        std::int32_t v = 0;
        if (!parse(text, v))
            return std::nullopt;
        // Integer division drops the last digit: 1.2345 s parses to 12345, and the copy gets 1234
        // ms beside the full 12345.
        store(v / 10, v);
        return format(v);
    };
}

// A shift or 1:1 time: typed and shown from the run start, kept in the
// dialog's copy from the start of the run's first lap like every computed time.
Check PointTimeCheck(int (*parse)(std::string_view, std::int32_t&), std::int32_t runStartMs,
                     std::function<void(std::int32_t ms, std::int32_t tenths)> store)
{
    // The run start is captured as it was when the check was made. Typed 1.5000 with a run start
    // of 2000 ms gives v = 15000 and kept = 15000 + 20000 = 35000, stored as 3500 ms and 35000.
    return [=](const std::string& text) -> std::optional<std::string> {
        std::int32_t v = 0;
        // A point before the run start is refused, though a parser may accept the negative number.
        if (!parse(text, v) || v < 0)
            return std::nullopt;
        // Summed in 64 bits: ten times a run start in milliseconds can pass the 32-bit range
        // before the limit below is tested.
        const std::int64_t kept = static_cast<std::int64_t>(v) + 10 * static_cast<std::int64_t>(runStartMs);
        if (kept > INT32_MAX)
            return std::nullopt;
        store(static_cast<std::int32_t>(kept / 10), static_cast<std::int32_t>(kept));
        // Formats v, not kept, so the field goes on showing the time from the run start that the
        // user typed.
        return pelmora::FormatC("%.4f", v / 10000.0);
    };
}

}  // namespace

// The order matters: the copy comes first, then the texts made from it, then the controls bound to
// those texts, and last the layout, which finds the controls by their ids.
CDlg_RunPerformance::CDlg_RunPerformance(const RUNINFO* runInfo, int focus, QWidget* parent)
    : CRunDialog(parent), m_focus(focus)
{
    setObjectName(QStringLiteral("168"));
    setWindowTitle(QStringLiteral("Run Performance"));
    // Read before any text is made, because the race length decides below which fields are
    // formatted and which parser the 660-foot edits get.
    m_runLength = ApplicationRunLength();
    m_vehicleType = ApplicationVehicleType();
    // The whole record is copied, so edits reach m_copy alone and Cancel has nothing to undo in
    // the caller's run. With a null runInfo the texts come from m_copy as it was constructed.
    if (runInfo)
        std::memcpy(static_cast<void*>(&m_copy), runInfo, sizeof(RUNINFO));
    RUNINFO& r = m_copy;
    // Only 0 and 1 are lanes the radio buttons can show; a larger value becomes -1, for no lane
    // chosen.
    m_lane = r.LANE <= 1 ? r.LANE : -1;

    using U = CQELUtilityRunInfo;
    m_timeOfDay = FromRecord(U::FormatTimeOfDay(static_cast<std::time_t>(r.DATE_TIME)));
    m_dialIn = FromRecord(U::FormatSlipTime(r.TIMENEW_DIAL_IN));
    m_reaction = FromRecord(U::FormatTimeReaction(r.TIMENEW_REACTION));
    m_time0060 = FromRecord(U::FormatSlipTime(r.TIMENEW_0060));
    if (Is500()) {
        // The 500-foot time and speed live in the 660-foot fields; the 330-foot
        // rows are not shown.
        m_time0660 = FromRecord(U::FormatSlipTime(r.TIMENEW_0660));
        m_speed0660 = FromRecord(U::FormatSlipSpeed(r.SPEED_0660));
    } else {
        m_time0330 = FromRecord(U::FormatSlipTime(r.TIMENEW_0330));
        m_time0660 = FromRecord(U::FormatSlipTime(r.TIMENEW_0660));
        m_speed0330 = FromRecord(U::FormatSlipSpeed(r.SPEED_0330));
        m_speed0660 = FromRecord(U::FormatSlipSpeed(r.SPEED_0660));
    }
    m_time1000 = FromRecord(U::FormatSlipTime(r.TIMENEW_1000));
    m_time1320 = FromRecord(U::FormatSlipTime(r.TIMENEW_1320));
    m_speed1320 = FromRecord(U::FormatSlipSpeed(r.SPEED_1320));
    // The shift and 1:1 points as the run report shows them.
    const U::PointTexts shiftPoint = U::FormatShiftPoint(r), rpm121Point = U::FormatRpm121Point(r);
    m_shiftRpm = FromRecord(shiftPoint.value);
    m_shiftRpmDistance = FromRecord(shiftPoint.distance);
    m_shiftRpmTime = FromRecord(shiftPoint.time);
    m_rpm121 = FromRecord(rpm121Point.value);
    m_rpm121Distance = FromRecord(rpm121Point.distance);
    m_rpm121Time = FromRecord(rpm121Point.time);
    m_carReaction = FromRecord(U::FormatTimeCarReaction(r.TIMENEW_CAR_REACTION));
    m_comments = FromRecord(pelmora::FieldToString(r.NOTE_TIMESLIP));
    if (Is500())
        FillIntervals(false, true, true, true);
    else
        FillIntervals(true, true, true, true);

    // Controls.
    QLineEdit* tod = AddCheckedEdit(1641, &m_timeOfDay, 15, "time of day",
                                    [this](const std::string& text) -> std::optional<std::string> {
        // Starts from the stored date and time because the user types only a time of day. The
        // parser works on this local value, so a refused text leaves DATE_TIME as it was.
        std::time_t when = static_cast<std::time_t>(m_copy.DATE_TIME);
        if (!CQELUtilityRunInfo::ParseTimeOfDay(text, when))
            return std::nullopt;
        m_copy.DATE_TIME = static_cast<std::int64_t>(when);
        return CQELUtilityRunInfo::FormatTimeOfDay(when);
    });
    QButtonGroup* lane = AddRadioGroup({{1639, QStringLiteral("Left")}, {1640, QStringLiteral("Right")}}, &m_lane);
    // The record keeps a time twice, in milliseconds and in ten-thousandths. Each store writes
    // both fields together; setting one alone would leave them telling different times.
    QLineEdit* dialIn = AddCheckedEdit(1004, &m_dialIn, 8, "dial-in time",
                                       TimeCheck(U::ParseTimeDialIn, U::FormatSlipTime, [this](std::int32_t ms, std::int32_t tenths) { m_copy.TIME_DIAL_IN = ms; m_copy.TIMENEW_DIAL_IN = tenths; }));
    QLineEdit* reaction = AddCheckedEdit(
        1005, &m_reaction, 8, "reaction time",
        TimeCheck(U::ParseTimeReaction, U::FormatTimeReaction, [this](std::int32_t ms, std::int32_t tenths) { m_copy.TIME_REACTION = ms; m_copy.TIMENEW_REACTION = tenths; }));
    // Leaving a time refreshes every interval: one time contradicting
    // another takes the intervals of both.
    const auto refresh = [this](bool) { FillIntervals(Fills60To330(), true, true, true); };
    QLineEdit* t60 = AddCheckedEdit(1006, &m_time0060, 8, "60' time",
                                    TimeCheck(U::ParseTime0060, U::FormatSlipTime, [this](std::int32_t ms, std::int32_t tenths) { m_copy.TIME_0060 = ms; m_copy.TIMENEW_0060 = tenths; }),
                                    refresh);
    QLineEdit* t330 = AddCheckedEdit(1012, &m_time0330, 8, "330' time",
                                     TimeCheck(U::ParseTime0330, U::FormatSlipTime, [this](std::int32_t ms, std::int32_t tenths) { m_copy.TIME_0330 = ms; m_copy.TIMENEW_0330 = tenths; }),
                                     refresh);
    // Both branches store into the 660-foot fields, which hold the 500-foot time in a 500-foot
    // race. Race length changes only the parser and the name of the field.
    QLineEdit* t660 = AddCheckedEdit(
        1013, &m_time0660, 8, Is500() ? "500' time" : "1/8th time",
        Is500() ? TimeCheck(U::ParseTime0500, U::FormatSlipTime, [this](std::int32_t ms, std::int32_t tenths) { m_copy.TIME_0660 = ms; m_copy.TIMENEW_0660 = tenths; })
                : TimeCheck(U::ParseTime0660, U::FormatSlipTime, [this](std::int32_t ms, std::int32_t tenths) { m_copy.TIME_0660 = ms; m_copy.TIMENEW_0660 = tenths; }),
        refresh);
    QLineEdit* t1000 = AddCheckedEdit(1008, &m_time1000, 8, "1000' time",
                                      TimeCheck(U::ParseTime1000, U::FormatSlipTime, [this](std::int32_t ms, std::int32_t tenths) { m_copy.TIME_1000 = ms; m_copy.TIMENEW_1000 = tenths; }),
                                      refresh);
    QLineEdit* t1320 = AddCheckedEdit(1007, &m_time1320, 8, "1/4th time",
                                      TimeCheck(U::ParseTime1320, U::FormatSlipTime, [this](std::int32_t ms, std::int32_t tenths) { m_copy.TIME_1320 = ms; m_copy.TIMENEW_1320 = tenths; }),
                                      refresh);
    // The speeds take no refresh callback, since the intervals are counted from times.
    QLineEdit* s330 = AddCheckedEdit(1009, &m_speed0330, 8, "330' speed",
                                      FloatCheck(U::ParseSpeed0330, U::FormatSlipSpeed, [this](float v) { m_copy.SPEED_0330 = v; }));
    QLineEdit* s660 = AddCheckedEdit(1010, &m_speed0660, 8, Is500() ? "500' speed" : "660' speed",
                                     Is500() ? FloatCheck(U::ParseSpeed0500, U::FormatSlipSpeed, [this](float v) { m_copy.SPEED_0660 = v; })
                                             : FloatCheck(U::ParseSpeed0660, U::FormatSlipSpeed, [this](float v) { m_copy.SPEED_0660 = v; }));
    QLineEdit* s1320 = AddCheckedEdit(1011, &m_speed1320, 8, "1320' speed",
                                       FloatCheck(U::ParseSpeed1320, U::FormatSlipSpeed, [this](float v) { m_copy.SPEED_1320 = v; }));
    // Has no check and so no store into m_copy: the edited comments live in m_comments, from which
    // GetInput takes them.
    QLineEdit* comments = AddPlainEdit(1658, &m_comments, 149, "run performance comments");
    QLineEdit* shift = AddCheckedEdit(1678, &m_shiftRpm, 8, "shift RPM",
                                      FloatCheck(U::ParseShiftRpmValue, U::FormatPointValue, [this](float v) { m_copy.SHIFT_RPM_VALUE = v; }));
    QLineEdit* shiftDistance = AddCheckedEdit(
        1679, &m_shiftRpmDistance, 8, "shift RPM distance",
        FloatCheck(U::ParseShiftRpmDistance, U::FormatPointDistance, [this](float v) { m_copy.SHIFT_RPM_DISTANCE = v; }));
    // RUN_START is passed by value, and no check in this dialog changes it, so the typed times
    // keep one origin while the dialog is open.
    QLineEdit* shiftTime = AddCheckedEdit(1680, &m_shiftRpmTime, 8, "shift RPM time",
                                          PointTimeCheck(U::ParseShiftRpmTime, r.RUN_START, [this](std::int32_t ms, std::int32_t tenths) { m_copy.SHIFT_RPM_TIME = ms; m_copy.TIMENEW_SHIFT_RPM_TIME = tenths; }));
    QLineEdit* rpm121 = AddCheckedEdit(1681, &m_rpm121, 8, "rpm / shaft 1:1",
                                       FloatCheck(U::ParseRpm121Value, U::FormatPointValue, [this](float v) { m_copy.RPM_121_VALUE = v; }));
    QLineEdit* rpm121Distance = AddCheckedEdit(
        1682, &m_rpm121Distance, 8, "rpm / shaft 1:1 distance",
        FloatCheck(U::ParseRpm121Distance, U::FormatPointDistance, [this](float v) { m_copy.RPM_121_DISTANCE = v; }));
    QLineEdit* rpm121Time = AddCheckedEdit(
        1683, &m_rpm121Time, 8, "rpm / shaft 1:1 time",
        PointTimeCheck(U::ParseRpm121Time, r.RUN_START, [this](std::int32_t ms, std::int32_t tenths) { m_copy.RPM_121_TIME = ms; m_copy.TIMENEW_RPM_121_TIME = tenths; }));
    QLineEdit* carReaction = AddCheckedEdit(1684, &m_carReaction, 8,
                                            m_vehicleType == 2 ? "snowmobile reaction time" : "car reaction time",
                                            TimeCheck(U::ParseTimeCarReaction, U::FormatTimeCarReaction,
                                                      [this](std::int32_t ms, std::int32_t tenths) { m_copy.TIME_CAR_REACTION = ms; m_copy.TIMENEW_CAR_REACTION = tenths; }));

    // Ids 1642 to 1645 follow the order of the intervals: i = 2 makes 1644, the 660' to 1000'
    // label. ApplyLayout and ShowTheTimesOfAContradictingSlip reach the labels by these ids, while
    // ShowIntervals uses the array.
    for (int i = 0; i < 4; ++i) {
        m_intervalLabels[i] = AddLabel(1642 + i, QStringLiteral("Static"));
        m_intervalLabels[i]->setFrameShape(QFrame::Panel);
        m_intervalLabels[i]->setFrameShadow(QFrame::Sunken);
        m_intervalLabels[i]->setMinimumWidth(80);
    }

    auto* left = new QGridLayout();
    int row = 0;
    // Takes the row counter by reference and moves it on, so the order of the calls is the order
    // on screen. The optional third widget is the interval beside a split time.
    auto addRow = [&](QGridLayout* grid, int& at, QLabel* label, QWidget* edit, QWidget* extra = nullptr) {
        grid->addWidget(label, at, 0);
        grid->addWidget(edit, at, 1);
        if (extra)
            grid->addWidget(extra, at, 2);
        edit->setFixedWidth(110);
        ++at;
    };
    addRow(left, row, AddLabel(0, QStringLiteral("Time of Day")), tod);
    left->addWidget(AddLabel(0, QStringLiteral("Lane")), row, 0);
    // button() looks up by the id within the group, not by the control numbers 1639 and 1640.
    left->addWidget(lane->button(0), row, 1);
    left->addWidget(lane->button(1), row, 2);
    ++row;
    addRow(left, row, AddLabel(0, QStringLiteral("Dial In Time")), dialIn);
    addRow(left, row, AddLabel(0, QStringLiteral("Reaction Time")), reaction);
    addRow(left, row, AddLabel(0, QStringLiteral("60' Time")), t60);
    // Labels that ApplyLayout may hide or reword carry an id of their own; the ones made with 0
    // are never looked up there.
    addRow(left, row, AddLabel(1714, QStringLiteral("330' Time  [60' to 330']")), t330, m_intervalLabels[0]);
    addRow(left, row, AddLabel(1657, QStringLiteral("1/8th Time  [330' to 660']")), t660, m_intervalLabels[1]);
    addRow(left, row, AddLabel(1646, QStringLiteral("1000' Time  [660' to 1000']")), t1000, m_intervalLabels[2]);
    addRow(left, row, AddLabel(1647, QStringLiteral("1/4th Time  [1000' to 1320]")), t1320, m_intervalLabels[3]);
    addRow(left, row, AddLabel(1715, QStringLiteral("330' Speed")), s330);
    addRow(left, row, AddLabel(1656, QStringLiteral("660' Speed")), s660);
    addRow(left, row, AddLabel(1648, QStringLiteral("1320' Speed")), s1320);
    left->addWidget(AddLabel(0, QStringLiteral("Comments")), row++, 0);
    left->addWidget(comments, row++, 0, 1, 3);
    // The empty row after the last one takes the spare height, which keeps the rows above packed
    // together when the right column is taller.
    left->setRowStretch(row, 1);

    auto* right = new QGridLayout();
    int rrow = 0;
    addRow(right, rrow, AddLabel(1685, QStringLiteral("Shift RPM")), shift);
    addRow(right, rrow, AddLabel(1686, QStringLiteral("Shift RPM distance")), shiftDistance);
    addRow(right, rrow, AddLabel(1687, QStringLiteral("Shift RPM time")), shiftTime);
    // An empty row of 16 pixels sets the shift group apart from the 1:1 group; the counter must
    // move past it.
    right->setRowMinimumHeight(rrow++, 16);
    addRow(right, rrow, AddLabel(1688, QStringLiteral("Rpm / Shaft 1:1")), rpm121);
    addRow(right, rrow, AddLabel(1689, QStringLiteral("Rpm / Shaft 1:1 distance")), rpm121Distance);
    addRow(right, rrow, AddLabel(1690, QStringLiteral("Rpm / Shaft 1:1 time")), rpm121Time);
    right->setRowMinimumHeight(rrow++, 16);
    addRow(right, rrow, AddLabel(1716, QStringLiteral("Car Reaction Time")), carReaction);
    right->setRowStretch(rrow, 1);

    auto* columns = new QHBoxLayout();
    columns->addLayout(left);
    columns->addSpacing(24);
    columns->addLayout(right);
    auto* main = new QVBoxLayout(this);
    main->addLayout(columns);
    main->addWidget(MakeButtons());

    WriteControls();
    // FillIntervals already ran above, but the labels did not exist then and ShowIntervals
    // returned at once, so the texts are put in here.
    ShowIntervals();
    ApplyLayout();
    // Must follow ApplyLayout: it acts only on rows that have been hidden, and would find none
    // before.
    ShowTheTimesOfAContradictingSlip();
    WriteControls();
    switch (m_focus) {
    case 101: FocusControl(1639); break;
    case 102: FocusControl(1004); break;
    case 103: FocusControl(1005); break;
    case 104: FocusControl(1006); break;
    case 105: FocusControl(1012); break;
    case 106: FocusControl(1009); break;
    case 107: FocusControl(1013); break;
    case 108: FocusControl(1010); break;
    case 109: FocusControl(1008); break;
    case 110: FocusControl(1007); break;
    case 111: FocusControl(1011); break;
    case 113: FocusControl(1658); break;
    default:
        // Codes 114 to 120 run in step with the edits 1678 to 1684: 114 is the shift RPM and 120
        // the car reaction time. Any other code without a case, 112 included, goes to the time of
        // day.
        if (m_focus >= 114 && m_focus <= 120)
            FocusControl(1678 + (m_focus - 114));
        else
            FocusControl(1641);
        break;
    }
}

CDlg_RunPerformance::~CDlg_RunPerformance() = default;

// Each flag picks an interval to work out again from m_copy; one passed as false keeps its text.
// The number given to FormatSlipInterval is the far end of the interval, so 1000 stands for 660'
// to 1000'.
void CDlg_RunPerformance::FillIntervals(bool s60To330, bool s330To660, bool s660To1000, bool s1000To1320)
{
    using U = CQELUtilityRunInfo;
    const RUNINFO& r = m_copy;
    // An interval from a time that another time of the slip contradicts
    // shows none, as the time slip does.
    if (s60To330)
        m_split60To330 = FromRecord(U::FormatSlipInterval(r, 330));
    if (s330To660)
        m_split330To660 = FromRecord(U::FormatSlipInterval(r, Is500() ? 500 : 660));
    if (s660To1000)
        m_split660To1000 = FromRecord(U::FormatSlipInterval(r, 1000));
    if (s1000To1320)
        m_split1000To1320 = FromRecord(U::FormatSlipInterval(r, 1320));
    ShowIntervals();
}

void CDlg_RunPerformance::ShowIntervals()
{
    // The constructor fills the intervals before it makes the labels, so a null first label means
    // there is nothing to show them in yet.
    if (!m_intervalLabels[0])
        return;
    // At 500 feet the 60 to 330 interval is not filled while its row is
    // hidden: it keeps its first text.
    if (Fills60To330())
        m_intervalLabels[0]->setText(m_split60To330);
    m_intervalLabels[1]->setText(m_split330To660);
    m_intervalLabels[2]->setText(m_split660To1000);
    m_intervalLabels[3]->setText(m_split1000To1320);
}

// Fits the rows to the race length and vehicle type. Hiding a row takes away its edit, label and
// interval but leaves its time in m_copy, where the contradiction test still sees it.
void CDlg_RunPerformance::ApplyLayout()
{
    auto hide = [this](std::initializer_list<int> ids) {
        for (int id : ids)
            if (QWidget* w = Control(id))
                w->setVisible(false);
    };
    // Length 0 drops the rows beyond the 1/8th mile, 2 also drops the 1/8th itself and leaves 60'
    // and 330', and 3 is the 500-foot race, without 330'. Other values keep every row.
    switch (m_runLength) {
    case 0:
        hide({1008, 1007, 1011, 1644, 1645, 1646, 1647, 1648});
        break;
    case 2:
        hide({1008, 1007, 1011, 1644, 1645, 1657, 1646, 1647, 1648, 1656, 1643, 1013, 1010});
        break;
    case 3:
        hide({1008, 1007, 1011, 1644, 1645, 1646, 1647, 1648, 1714, 1715, 1012, 1009, 1642});
        // The result of Control is used without a null test here, so these labels must have been
        // added under these ids before ApplyLayout runs.
        static_cast<QLabel*>(Control(1657))->setText(QStringLiteral("500' Time  [60' to 500']"));
        // Shown with a slip whose times contradict each other: its interval
        // is counted from the 500' time.
        static_cast<QLabel*>(Control(1646))->setText(QStringLiteral("1000' Time  [500' to 1000']"));
        static_cast<QLabel*>(Control(1656))->setText(QStringLiteral("500' Speed"));
        break;
    default:
        break;
    }
    // Type 1 loses the shift and 1:1 rows with their labels but keeps the car reaction time; type
    // 2 keeps every row and only rewords that label, to match the field name given in the
    // constructor.
    if (m_vehicleType == 1)
        hide({1678, 1679, 1680, 1681, 1682, 1683, 1685, 1686, 1687, 1688, 1689, 1690});
    else if (m_vehicleType == 2)
        static_cast<QLabel*>(Control(1716))->setText(QStringLiteral("Snowmobile Reaction Time"));
}

// Runs when the dialog opens and again when OK refuses the slip. It only shows rows and never
// hides one, so a row brought back stays after the times are corrected.
void CDlg_RunPerformance::ShowTheTimesOfAContradictingSlip()
{
    // A slip whose times contradict each other shows every time it holds,
    // whatever the race length: OK refuses it until the times rise, and the
    // racer must see each time that may be the wrong one to correct it, or
    // clear it with a 0. A rising slip keeps the layout of its race length.
    if (CQELGestioneDRKdragster::ContradictingSplits(m_copy).empty())
        return;
    // Each split after the 60' one: its edit, its label, its interval.
    const struct {
        // The 60' row is not listed because no layout hides it. The 660 entry also serves the
        // 500-foot time, which shares its field and its edit.
        int feet, edit, label, interval;
    } rows[] = {{330, 1012, 1714, 1642}, {660, 1013, 1657, 1643}, {1000, 1008, 1646, 1644}, {1320, 1007, 1647, 1645}};
    bool shown = false;
    for (const auto& row : rows) {
        // Passes over a row already on screen and a split the slip does not hold (0). isHidden()
        // is needed rather than !isVisible(): in the constructor the dialog itself is not shown
        // yet, so no child is visible, hidden on purpose or not.
        QWidget* edit = Control(row.edit);
        if (edit == nullptr || !edit->isHidden() || CQELGestioneDRKdragster::SplitTenThousandths(m_copy, row.feet) == 0)
            continue;
        for (const int id : {row.edit, row.label, row.interval})
            if (QWidget* control = Control(id))
                control->setVisible(true);
        if (row.feet == 330 && Is500()) {
            // The 330' text is empty at 500 feet while its row is hidden.
            m_shows330At500 = true;
            m_time0330 = FromRecord(CQELUtilityRunInfo::FormatSlipTime(m_copy.TIMENEW_0330));
        }
        shown = true;
    }
    // With no row added, the texts and intervals on screen still stand and are not written again.
    if (!shown)
        return;
    // Asked after the loop, since m_shows330At500 may just have been set and the 60' to 330'
    // interval then has a row to appear in.
    FillIntervals(Fills60To330(), true, true, true);
    // Puts the text members into the edits, the 330' text made above among them. OnOk calls
    // ReadControls before coming here, so what the user typed is not overwritten with older text.
    WriteControls();
}

// Accepts the slip only if its times agree; otherwise it shows the rows concerned, explains each
// contradiction in one message and moves the focus to a time to correct.
void CDlg_RunPerformance::OnOk()
{
    // The working copy holds every time the user left accepted, and the
    // stored time of every other field: the slip as OK would store it.
    LeaveFocusedField();
    // Leaving the focused field comes first so that the time typed last passes its check and
    // reaches m_copy; the test below would otherwise judge the time it replaced.
    ReadControls();
    const std::vector<std::pair<int, int>> pairs = CQELGestioneDRKdragster::ContradictingSplits(m_copy);
    if (pairs.empty()) {
        accept();
        return;
    }
    // Refused: the dialog stays open with its texts, nothing is stored.
    // Each time is named as its row is labelled.
    struct Row {
        int feet;
        int edit;
        const char* name;
    };
    const Row rows[] = {{60, 1006, "60' Time"},
                        {330, 1012, "330' Time"},
                        {660, 1013, Is500() ? "500' Time" : "1/8th Time"},
                        {1000, 1008, "1000' Time"},
                        {1320, 1007, "1/4th Time"}};
    const auto rowOf = [&rows](int feet) {
        for (const Row& row : rows)
            if (row.feet == feet)
                return row;
        // Feet that match no row fall back on the 60' row, so a row is returned for any number.
        return rows[0];
    };
    const auto shown = [this](const Row& row) {
        const QWidget* edit = Control(row.edit);
        return edit != nullptr && !edit->isHidden();
    };
    // Every time it names is shown, whatever the race length.
    ShowTheTimesOfAContradictingSlip();
    // Names a time by its row and its value in seconds: a 660 split of 71234 gives "the 1/8th Time
    // (7.1234)", or "the 500' Time (7.1234)" in a 500-foot race.
    const auto named = [&](int feet) {
        const Row row = rowOf(feet);
        const std::int32_t tenths = CQELGestioneDRKdragster::SplitTenThousandths(m_copy, feet);
        return std::string("the ") + row.name + " (" + pelmora::FormatC("%.4f", tenths / 10000.0) + ")";
    };
    // Each line starts with a time the slip would leave out.
    const auto leftOut = [this](int feet) { return CQELGestioneDRKdragster::SplitContradicted(m_copy, feet); };
    std::string lines;
    bool anyImpossible = false;
    for (const auto& [nearer, farther] : pairs) {
        std::string line;
        // A nearer end of 0 is the start line, not a split: the farther time is impossible by
        // itself and is the only one named.
        if (nearer == 0) {
            anyImpossible = true;
            line = named(farther) + ": " + CQELGestioneDRKdragster::NoCarText(m_copy, 0, farther, Is500());
        } else if (CQELGestioneDRKdragster::NoCarRuns(m_copy, nearer, farther)) {
            anyImpossible = true;
            const std::string why = ": " + CQELGestioneDRKdragster::NoCarText(m_copy, nearer, farther, Is500());
            // Names both times if the slip leaves both out, else the farther if that one is left
            // out, else the nearer.
            line = leftOut(nearer) && leftOut(farther) ? named(nearer) + " and " + named(farther) + why
                   : leftOut(farther)                  ? named(farther) + why
                                                       : named(nearer) + why;
        } else {
            // Here the two times are merely out of order. With 5.0000 at 330' and a left-out
            // 4.8000 at 660', the line reads "The 1/8th Time (4.8000) is not after the 330' Time
            // (5.0000)".
            line = leftOut(farther) ? named(farther) + " is not after " + named(nearer)
                                    : named(nearer) + " is not before " + named(farther);
        }
        // Each branch begins the line with named(), whose text starts with "the ", so replacing
        // the first letter gives the capital and index 0 is always there.
        line[0] = 'T';
        lines += "\n" + line;
    }
    // One impossible pair is enough for the stronger heading, even if the other pairs are only out
    // of order.
    pelmora::ShowMessage(std::string(anyImpossible ? "This slip has times no car can make, or that contradict each "
                                                     "other."
                                                   : "The times of this slip contradict each other: a farther split "
                                                     "would be passed no later than a nearer one.") +
                             lines + "\n\nCorrect the times, or Cancel to leave the slip as it was.",
                         pelmora::MessageIcon::Warning);
    // Looks at the first pair only, the farther time before the nearer, and takes the first that
    // the slip leaves out and that has a row on screen. If neither qualifies, the focus is not
    // moved.
    for (int feet : {pairs.front().second, pairs.front().first})
        if (leftOut(feet) && shown(rowOf(feet))) {
            FocusControl(rowOf(feet).edit);
            break;
        }
}

// Must come after the controls have been read into the text members, as OnOk does before
// accepting. The shift, 1:1 and car reaction values are not among what it fills; their checks
// store them in m_copy.
void CDlg_RunPerformance::GetInput(tagRUN_PERFORMANCE_INPUT& input) const
{
    using U = CQELUtilityRunInfo;
    // A time or speed the slip lacks shows "----"; the document reads the
    // value it stands for, 0, in the form it parses.
    const auto time = [](const QString& text) {
        // One formatter serves every time that comes through here, the dial-in included, because
        // only a zero is ever formatted; any other text passes as it stands.
        return text == QLatin1String(U::kMissing) ? U::FormatTime0060(0) : ToRecord(text);
    };
    const auto speed = [](const QString& text) {
        return text == QLatin1String(U::kMissing) ? U::FormatSpeed0330(0.0f) : ToRecord(text);
    };
    input.timeOfDay = ToRecord(m_timeOfDay);
    input.timeDialIn = time(m_dialIn);
    // Goes straight through: its text comes from FormatTimeReaction, not from FormatSlipTime,
    // which makes the texts that need the replacement above.
    input.timeReaction = ToRecord(m_reaction);
    input.time0060 = time(m_time0060);
    input.time0330 = time(m_time0330);
    input.time0660 = time(m_time0660);
    input.time1000 = time(m_time1000);
    input.time1320 = time(m_time1320);
    input.speed0330 = speed(m_speed0330);
    input.speed0660 = speed(m_speed0660);
    input.speed1320 = speed(m_speed1320);
    // The mask turns -1, no lane chosen, into 255; 0 and 1 pass unchanged.
    input.lane = static_cast<std::uint8_t>(m_lane & 0xFF);
    input.noteTimeSlip = ToRecord(m_comments);
}
