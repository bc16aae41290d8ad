#pragma once
// The modal runs of the run dialogs as the main frame answers the document:
// kDialogOk with the dialog's texts in the input, kDialogCancel otherwise.
#include "analysis/core/pelmoradoc.h"

class QWidget;

int ExecRunPerformanceDialog(const RUNINFO& run, int focus, tagRUN_PERFORMANCE_INPUT& input,
                             QWidget* parent = nullptr);
int ExecWeatherConditionDialog(const RUNINFO& run, int focus, tagWEATHER_INPUT& input, QWidget* parent = nullptr);
int ExecSettingsTachReadingsDialog(const RUNINFO& run, CQELGestioneDRKdragster::ReadingWindows windows, int focus,
                                   tagREADINGS_INPUT& input, QWidget* parent = nullptr);
int ExecGeneralInfoDialog(const RUNINFO& run, int focus, tagGENERAL_INFO_INPUT& input, QWidget* parent = nullptr);
