/*
 * Lets the user edit the general information of one run as text. The constructor formats the run
 * record into text members, ties each control to its member by address, and calls WriteControls
 * once the controls exist. Each checked field has a function that parses the typed text and
 * returns it formatted again, or nothing when the text is refused. The record itself is only read:
 * GetInput hands the members over as texts in the record's encoding, for the caller to store.
 */
#include "analysis/run_info/dlg_generalinfo.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "_common_code/gestione_drk/qelgestionefiledrk.h"
#include "_common_code/xwinapp/qelguiutility.h"
#include "platform/text_codec.h"

// The run may be null: the texts then start empty and no run type is chosen. Otherwise the pointer
// is kept, not a copy, and the date check reads it again later, so the record must outlive the
// dialog's use.
CDlg_GeneralInfo::CDlg_GeneralInfo(const RUNINFO* runInfo, int focus, QWidget* parent)
    : CRunDialog(parent), m_focus(focus), m_runInfo(runInfo)
{
    setObjectName(QStringLiteral("172"));
    setWindowTitle(QStringLiteral("General Information"));
    if (runInfo) {
        m_date = FromRecord(CQELUtilityRunInfo::FormatDate(static_cast<std::time_t>(runInfo->DATE_TIME)));
        m_runName = FromRecord(CQELUtilityRunInfo::FormatRunName(pelmora::FieldToString(runInfo->NOME_RUN)));
        m_drive = FromRecord(CQELUtilityRunInfo::FormatDriveNumber(runInfo->DRIVE_NUMBER));
        m_driven = FromRecord(CQELUtilityRunInfo::FormatDrivenNumber(runInfo->DRIVEN_NUMBER));
        m_wheel = FromRecord(CQELUtilityRunInfo::FormatWheelCirc(runInfo->WHEEL_CIRC, 1));
        // Only codes 0 to 2 have a radio button; a stored 3, for example, becomes -1, no choice.
        m_runType = runInfo->CODICE_TIPO_RUN <= 2 ? runInfo->CODICE_TIPO_RUN : -1;
        m_comments = FromRecord(pelmora::FieldToString(runInfo->NOTE_RUN));
    }

    QLineEdit* date = AddCheckedEdit(1651, &m_date, 15, "event date",
                                     [this](const std::string& text) -> std::optional<std::string> {
        // The date replaces the date part of the stored date and time.
        std::time_t when = m_runInfo ? static_cast<std::time_t>(m_runInfo->DATE_TIME) : 0;
        // A day the month does not have is refused, not carried into the next month.
        if (!CQELUtilityRunInfo::IsCalendarDate(text) || !CQELUtilityRunInfo::ParseDate(text, when))
            return std::nullopt;
        // Formatted from the parsed value, so an accepted date takes the same form as the one
        // shown at opening.
        return CQELUtilityRunInfo::FormatDate(when);
    });
    // The run types in the words the grid, the report and the slip use.
    auto typeText = [](std::uint8_t code) { return QString::fromStdString(CQELUtilityRunInfo::FormatRunType(code)); };
    // The ids 1652 to 1654 follow the type codes 0 to 2; the focus switch below uses the first of
    // them for the whole group.
    QButtonGroup* type =
        AddRadioGroup({{1652, typeText(0)}, {1653, typeText(1)}, {1654, typeText(2)}}, &m_runType);
    QLineEdit* name = AddCheckedEdit(1004, &m_runName, 20, "run name",
                                     [](const std::string& text) -> std::optional<std::string> {
        // The parsed name, not the typed one, is formatted and returned, so whatever parsing
        // changes shows in the result.
        std::string out;
        if (!CQELUtilityRunInfo::ParseRunName(text, out))
            return std::nullopt;
        return CQELUtilityRunInfo::FormatRunName(out);
    });
    // The one text among numbers names its own limit, and what became of a
    // refused name.
    pelmora::LimitTyping(name, 20, QStringLiteral("A run name has at most 20 characters."));
    pelmora::RefuseUnstorableTyping(name, "run name", "The name was left as it was.");
    QLineEdit* drive = AddCheckedEdit(1005, &m_drive, 4, "drive gear teeth",
                                      [](const std::string& text) -> std::optional<std::string> {
        std::int32_t v = 0;
        if (!CQELUtilityRunInfo::ParseDriveNumber(text, v))
            return std::nullopt;
        // Uses the formatter that filled the field at opening, so checked and stored numbers look
        // alike.
        return CQELUtilityRunInfo::FormatDriveNumber(v);
    });
    QLineEdit* driven = AddCheckedEdit(1006, &m_driven, 4, "driven gear teeth",
                                       [](const std::string& text) -> std::optional<std::string> {
        std::int32_t v = 0;
        // The driven teeth divide the speed: none is refused.
        if (!CQELUtilityRunInfo::ParseDrivenNumber(text, v) || v == 0)
            return std::nullopt;
        return CQELUtilityRunInfo::FormatDrivenNumber(v);
    });
    QLineEdit* wheel = AddCheckedEdit(1007, &m_wheel, 5, "wheel circumference",
                                      [](const std::string& text) -> std::optional<std::string> {
        float mm = 0.0f;
        // The final argument 1 is the same here, in the formatting below and where the stored
        // circumference was first formatted. Change all three together, or the text would be read
        // in one form and written in another.
        if (!CQELUtilityRunInfo::ParseWheelCirc(text, mm, 1))
            return std::nullopt;
        return CQELUtilityRunInfo::FormatWheelCirc(mm, 1);
    });
    // A plain edit without a check function: the comments are limited to 249 characters but not
    // parsed or rewritten.
    QLineEdit* comments = AddPlainEdit(1661, &m_comments, 249, "run comments");

    // Kept in a variable because its text depends on the vehicle type, which is looked at once the
    // layout is built.
    QLabel* wheelLabel = AddLabel(1718, QStringLiteral("Wheel circumference"));
    auto* grid = new QGridLayout();
    // Only the label column stretches, so the fixed-width fields stay together at the right edge
    // when the dialog is widened.
    grid->setColumnStretch(0, 1);
    grid->addWidget(AddLabel(0, QStringLiteral("Event date")), 0, 0);
    grid->addWidget(date, 0, 1);
    grid->addWidget(AddLabel(0, QStringLiteral("Run type")), 1, 0, Qt::AlignTop);
    auto* types = new QVBoxLayout();
    // The group lists its buttons in the order they were added, so they stack by type code.
    for (QAbstractButton* b : type->buttons())
        types->addWidget(b);
    grid->addLayout(types, 1, 1);
    grid->addWidget(AddLabel(0, QStringLiteral("Run name")), 2, 0);
    grid->addWidget(name, 2, 1);
    grid->addWidget(AddLabel(0, QStringLiteral("Drive gear teeth")), 3, 0);
    grid->addWidget(drive, 3, 1);
    grid->addWidget(AddLabel(0, QStringLiteral("Driven gear teeth")), 4, 0);
    grid->addWidget(driven, 4, 1);
    grid->addWidget(wheelLabel, 5, 0);
    grid->addWidget(wheel, 5, 1);
    // The comments field is left out so that it can use the dialog's whole width.
    for (QLineEdit* e : {date, name, drive, driven, wheel})
        e->setFixedWidth(130);

    auto* main = new QVBoxLayout(this);
    main->addLayout(grid);
    main->addSpacing(8);
    main->addWidget(AddLabel(0, QStringLiteral("Comments")));
    main->addWidget(comments);
    // Takes up the spare height, keeping the buttons at the bottom.
    main->addStretch();
    main->addWidget(MakeButtons());
    setMinimumWidth(440);

    // Initialisation: texts into the controls, the layout for the vehicle,
    // then the focus.
    WriteControls();
    // Only the label changes for this vehicle type; the field, its check and its stored value stay
    // the same.
    if (ApplicationVehicleType() == 2)
        wheelLabel->setText(QStringLiteral("Track driver circumference"));
    switch (m_focus) {
    case 2: FocusControl(1652); break;
    case 3: FocusControl(1004); break;
    case 5: FocusControl(1005); break;
    case 6: FocusControl(1006); break;
    case 7: FocusControl(1007); break;
    case 9: FocusControl(1661); break;
    default: FocusControl(1651); break;
    }
}

CDlg_GeneralInfo::~CDlg_GeneralInfo() = default;

// Reads the members, not the controls, so text still being typed is not seen here. The gear and
// wheel values leave as formatted text, and turning them back into numbers is left to the
// receiver.
void CDlg_GeneralInfo::GetInput(tagGENERAL_INFO_INPUT& input) const
{
    input.date = ToRecord(m_date);
    input.runName = ToRecord(m_runName);
    input.driveNumber = ToRecord(m_drive);
    input.drivenNumber = ToRecord(m_driven);
    input.wheelCirc = ToRecord(m_wheel);
    // Codes 0 to 2 pass unchanged, while -1, no type chosen, leaves as 255.
    input.runType = static_cast<std::uint8_t>(m_runType & 0xFF);
    input.noteRun = ToRecord(m_comments);
}
