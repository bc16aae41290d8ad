/*
 * Turns one run's launch values, maximum readings, tire pressure and two notes into editable texts
 * and hands them on in record form. The constructor works in a fixed order: it fills the text
 * members from the run, creates the fields with the address of their member, calls WriteControls,
 * and then settles visibility and focus. Without a run the texts stay empty and the dialog is
 * still built in full. GetInput reads the text members and not the fields.
 */
#include "analysis/run_info/dlg_settingstachreadings.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "_common_code/gestione_drk/qelgestionefiledrk.h"
#include "platform/text_codec.h"

// The windows are worked out before the base class exists, so they must come from functions that
// need no dialog object. A null run gets default windows, which the other constructor then leaves
// unread.
CDlg_SettingsTachReadings::CDlg_SettingsTachReadings(const RUNINFO* runInfo, int focus, QWidget* parent)
    : CDlg_SettingsTachReadings(runInfo,
                                runInfo ? CQELUtilityRunInfo::WindowsOfReadings(*runInfo, ApplicationRunLength())
                                        : CQELUtilityRunInfo::ReadingWindows{},
                                focus, parent)
{
}

CDlg_SettingsTachReadings::CDlg_SettingsTachReadings(const RUNINFO* runInfo,
                                                     CQELUtilityRunInfo::ReadingWindows windows, int focus,
                                                     QWidget* parent)
    : CRunDialog(parent), m_focus(focus)
{
    setObjectName(QStringLiteral("171"));
    setWindowTitle(QStringLiteral("Settings and Tach Readings"));
    using U = CQELUtilityRunInfo;
    if (runInfo) {
        // A value the run lacks the window of shows "----", as in the run report.
        const U::ReadingTexts readings = U::FormatReadings(*runInfo, windows);
        m_launchRpm = FromRecord(readings.launchRpm);
        // Temp2 is the cylinder head and Temp1 the exhaust, for the launch and the maximum alike.
        // The labels, the checks and GetInput depend on this pairing.
        m_launchTemp2 = FromRecord(readings.launchTemp2);
        m_launchTemp1 = FromRecord(readings.launchTemp1);
        // The tire pressure is formatted from the record itself, so the windows have no bearing on
        // it.
        m_tirePressure = FromRecord(U::FormatPressRearTire(runInfo->PRESS_REAR_TIRE));
        m_maxRpm = FromRecord(readings.maxRpm);
        m_maxTemp2 = FromRecord(readings.maxTemp2);
        m_maxTemp1 = FromRecord(readings.maxTemp1);
        m_readingsComments = FromRecord(pelmora::FieldToString(runInfo->NOTE_READINGS));
        m_settingsComments = FromRecord(pelmora::FieldToString(runInfo->NOTE_SETTINGS));
    }

    auto* readings = new QGroupBox(QStringLiteral("Readings"), this);
    auto* launch = new QGroupBox(QStringLiteral("Launch"), this);
    auto* rg = new QGridLayout(readings);
    auto* lg = new QGridLayout(launch);
    // The field is made by the caller before addRow runs, and the label follows. Labels that are
    // not looked up again get the id 0; the tire pressure label needs its own, 1717, to be hidden
    // further down.
    auto addRow = [this](QGridLayout* grid, int row, int labelId, const char* label, QLineEdit* edit) {
        QLabel* l = AddLabel(labelId, QString::fromLatin1(label));
        grid->addWidget(l, row, 0);
        grid->addWidget(edit, row, 1);
        edit->setFixedWidth(90);
    };
    addRow(rg, 0, 0, "Max rpm",
           AddCheckedEdit(1003, &m_maxRpm, 8, "max rpm", FloatCheck(U::ParseMaxRpm, U::FormatMaxRpm)));
    addRow(rg, 1, 0, "Max cylinder head temperature",
           AddCheckedEdit(1650, &m_maxTemp2, 8, "max cylinder head temperature",
                          FloatCheck(U::ParseMaxTemp2, U::FormatMaxTemp2)));
    addRow(rg, 2, 0, "Max exhaust temperature",
           AddCheckedEdit(1004, &m_maxTemp1, 8, "max exhaust temperature",
                          FloatCheck(U::ParseMaxTemp1, U::FormatMaxTemp1)));
    rg->addWidget(AddLabel(0, QStringLiteral("Comments")), 0, 2);
    rg->addWidget(AddPlainEdit(1660, &m_readingsComments, 149, "readings comments"), 1, 2);
    rg->setColumnStretch(2, 1);
    rg->setColumnMinimumWidth(2, 220);

    addRow(lg, 0, 0, "Rpm",
           AddCheckedEdit(1005, &m_launchRpm, 8, "launch rpm", FloatCheck(U::ParseLaunchRpm, U::FormatLaunchRpm)));
    addRow(lg, 1, 0, "Cylinder head temperature",
           AddCheckedEdit(1006, &m_launchTemp2, 8, "launch cylinder head temperature",
                          FloatCheck(U::ParseLaunchTemp2, U::FormatLaunchTemp2)));
    addRow(lg, 2, 0, "Exhaust temperature",
           AddCheckedEdit(1007, &m_launchTemp1, 8, "launch exhaust temperature",
                          FloatCheck(U::ParseLaunchTemp1, U::FormatLaunchTemp1)));
    addRow(lg, 3, 1717, "Tire pressure",
           AddCheckedEdit(1008, &m_tirePressure, 8, "tire pressure",
                          FloatCheck(U::ParsePressRearTire, U::FormatPressRearTire)));
    lg->addWidget(AddLabel(0, QStringLiteral("Comments")), 0, 2);
    lg->addWidget(AddPlainEdit(1009, &m_settingsComments, 149, "launch comments"), 1, 2);
    lg->setColumnStretch(2, 1);
    lg->setColumnMinimumWidth(2, 220);

    auto* main = new QVBoxLayout(this);
    main->addWidget(readings);
    main->addWidget(launch);
    main->addWidget(MakeButtons());

    WriteControls();
    // For vehicle type 2 the label and the field are hidden one by one, as the row has no
    // container of its own. m_tirePressure stays a member like the others, so GetInput still
    // passes its text on.
    if (ApplicationVehicleType() == 2) {
        Control(1717)->setVisible(false);
        Control(1008)->setVisible(false);
    }
    static const std::pair<int, int> kFocus[] = {{200, 1003}, {201, 1650}, {202, 1004}, {203, 1660}, {300, 1006},
                                                 {301, 1007}, {302, 1005}, {303, 1008}, {304, 1009}};
    // An unknown code keeps this start value. Code 302, for example, matches the pair {302, 1005}
    // and puts the focus on the launch rpm.
    int target = 1003;
    for (const auto& [code, id] : kFocus)
        if (code == m_focus)
            target = id;
    FocusControl(target);
}

CDlg_SettingsTachReadings::~CDlg_SettingsTachReadings() = default;

// Texts are passed on as they stand, with no parsing to numbers here. A reading shown as "----"
// and left alone therefore goes out as that text, not as 0.
void CDlg_SettingsTachReadings::GetInput(tagREADINGS_INPUT& input) const
{
    input.launchRpm = ToRecord(m_launchRpm);
    input.launchTemp2 = ToRecord(m_launchTemp2);
    input.launchTemp1 = ToRecord(m_launchTemp1);
    input.pressRearTire = ToRecord(m_tirePressure);
    input.maxRpm = ToRecord(m_maxRpm);
    input.maxTemp2 = ToRecord(m_maxTemp2);
    input.maxTemp1 = ToRecord(m_maxTemp1);
    input.noteReadings = ToRecord(m_readingsComments);
    input.noteSettings = ToRecord(m_settingsComments);
}
