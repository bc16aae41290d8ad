#pragma once
// "General Information" of one run: event date, run type, run name, drive
// and driven gear teeth, wheel circumference (inches) and the run comments.
#include "analysis/core/pelmoradoc.h"
#include "analysis/run_info/rundialog.h"

class CDlg_GeneralInfo : public CRunDialog {
    Q_OBJECT
public:
    // Focus codes: 1 date, 2 run type, 3 run name, 5 drive, 6 driven, 7 wheel,
    // 9 comments; any other the date.
    CDlg_GeneralInfo(const RUNINFO* runInfo, int focus, QWidget* parent = nullptr);
    ~CDlg_GeneralInfo() override;

    // The texts after OK, Windows-1252, for the document.
    void GetInput(tagGENERAL_INFO_INPUT& input) const;

    int m_focus = 0;
    const RUNINFO* m_runInfo = nullptr;
    QString m_date;
    QString m_runName;
    QString m_drive;
    QString m_driven;
    QString m_wheel;
    int m_runType = -1;
    QString m_comments;
};
