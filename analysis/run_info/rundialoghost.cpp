/*
 * Runs the run dialogs modally and reports OK or Cancel. The four functions differ only in the
 * dialog type and its arguments; ExecDialog does the shared work, with the dialog type named by
 * the caller and the rest deduced.
 */
#include "analysis/run_info/rundialoghost.h"

#include <utility>

#include "analysis/run_info/dlg_generalinfo.h"
#include "analysis/run_info/dlg_runperformance.h"
#include "analysis/run_info/dlg_settingstachreadings.h"
#include "analysis/run_info/dlg_weathercondition.h"

namespace {

// The dialog made of `args`, run modally; its texts go into `input` on OK.
template <typename Dialog, typename Input, typename... Args>
int ExecDialog(Input& input, Args&&... args)
{
    // The dialog lives on the stack, so its texts must be fetched before the return. On Cancel
    // `input` is left untouched.
    Dialog dialog(std::forward<Args>(args)...);
    if (dialog.exec() != QDialog::Accepted)
        return kDialogCancel;
    dialog.GetInput(input);
    return kDialogOk;
}

}  // namespace

int ExecRunPerformanceDialog(const RUNINFO& run, int focus, tagRUN_PERFORMANCE_INPUT& input, QWidget* parent)
{
    return ExecDialog<CDlg_RunPerformance>(input, &run, focus, parent);
}

int ExecWeatherConditionDialog(const RUNINFO& run, int focus, tagWEATHER_INPUT& input, QWidget* parent)
{
    return ExecDialog<CDlg_WeatherCondition>(input, &run, focus, parent);
}

int ExecSettingsTachReadingsDialog(const RUNINFO& run, CQELGestioneDRKdragster::ReadingWindows windows, int focus,
                                   tagREADINGS_INPUT& input, QWidget* parent)
{
    return ExecDialog<CDlg_SettingsTachReadings>(input, &run, windows, focus, parent);
}

int ExecGeneralInfoDialog(const RUNINFO& run, int focus, tagGENERAL_INFO_INPUT& input, QWidget* parent)
{
    return ExecDialog<CDlg_GeneralInfo>(input, &run, focus, parent);
}
