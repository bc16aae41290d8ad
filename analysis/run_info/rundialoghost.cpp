#include "analysis/run_info/rundialoghost.h"

#include "analysis/run_info/dlg_generalinfo.h"
#include "analysis/run_info/dlg_runperformance.h"
#include "analysis/run_info/dlg_settingstachreadings.h"
#include "analysis/run_info/dlg_weathercondition.h"

namespace {

template <typename Dialog, typename Input>
int ExecDialog(const RUNINFO& run, int focus, Input& input, QWidget* parent)
{
    Dialog dialog(&run, focus, parent);
    if (dialog.exec() != QDialog::Accepted)
        return kDialogCancel;
    dialog.GetInput(input);
    return kDialogOk;
}

}  // namespace

int ExecRunPerformanceDialog(const RUNINFO& run, int focus, tagRUN_PERFORMANCE_INPUT& input, QWidget* parent)
{
    return ExecDialog<CDlg_RunPerformance>(run, focus, input, parent);
}

int ExecWeatherConditionDialog(const RUNINFO& run, int focus, tagWEATHER_INPUT& input, QWidget* parent)
{
    return ExecDialog<CDlg_WeatherCondition>(run, focus, input, parent);
}

int ExecSettingsTachReadingsDialog(const RUNINFO& run, CQELGestioneDRKdragster::ReadingWindows windows, int focus,
                                   tagREADINGS_INPUT& input, QWidget* parent)
{
    CDlg_SettingsTachReadings dialog(&run, windows, focus, parent);
    if (dialog.exec() != QDialog::Accepted)
        return kDialogCancel;
    dialog.GetInput(input);
    return kDialogOk;
}

int ExecGeneralInfoDialog(const RUNINFO& run, int focus, tagGENERAL_INFO_INPUT& input, QWidget* parent)
{
    return ExecDialog<CDlg_GeneralInfo>(run, focus, input, parent);
}
