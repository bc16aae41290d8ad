#pragma once
// "Settings and Tach Readings": the run's maximum engine speed and
// temperatures, its launch values and rear tire pressure, with the readings
// and the settings comments.
#include "analysis/core/pelmoradoc.h"
#include "analysis/run_info/rundialog.h"

class CDlg_SettingsTachReadings : public CRunDialog {
    Q_OBJECT
public:
    // Focus codes: 200 max rpm, 201 max head temperature, 202 max exhaust
    // temperature, 203 readings comments, 300 launch head temperature, 301
    // launch exhaust temperature, 302 launch rpm, 303 tire pressure, 304
    // settings comments; any other max rpm.
    // A maximum or launch value that is 0 without its window (`windows`)
    // shows "----"; without `windows`, the windows the record alone tells at
    // the application's race length.
    CDlg_SettingsTachReadings(const RUNINFO* runInfo, int focus, QWidget* parent = nullptr);
    CDlg_SettingsTachReadings(const RUNINFO* runInfo, CQELUtilityRunInfo::ReadingWindows windows, int focus,
                              QWidget* parent = nullptr);
    ~CDlg_SettingsTachReadings() override;

    // The texts after OK, Windows-1252, for the document.
    void GetInput(tagREADINGS_INPUT& input) const;

    int m_focus = 0;
    QString m_launchRpm, m_launchTemp2, m_launchTemp1, m_tirePressure;
    QString m_maxRpm, m_maxTemp2, m_maxTemp1;
    QString m_readingsComments, m_settingsComments;
};
