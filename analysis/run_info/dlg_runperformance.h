#pragma once
// "Run Performance": the time slip of one run. It works on a private copy of
// the run record so that the intervals between split times follow the edits,
// lays itself out for the application's run length and vehicle type, and
// refuses at OK a slip whose times do not rise with the distance.
#include "_common_code/gestione_drk/qelgestionefiledrk.h"
#include "analysis/core/pelmoradoc.h"
#include "analysis/run_info/rundialog.h"

class CDlg_RunPerformance : public CRunDialog {
    Q_OBJECT
public:
    // Focus codes: 100 time of day, 101 lane, 102 dial-in, 103 reaction,
    // 104 60', 105 330', 106 330' speed, 107 1/8th (500'), 108 660' (500')
    // speed, 109 1000', 110 1/4th, 111 1320' speed, 113 comments, 114 to 120
    // shift RPM to car reaction; any other the time of day.
    CDlg_RunPerformance(const RUNINFO* runInfo, int focus, QWidget* parent = nullptr);
    ~CDlg_RunPerformance() override;

    // The texts after OK, Windows-1252, for the document.
    void GetInput(tagRUN_PERFORMANCE_INPUT& input) const;

    int m_focus = 0;
    RUNINFO m_copy;
    QString m_comments;
    QString m_split60To330, m_split330To660, m_split660To1000, m_split1000To1320;
    QString m_timeOfDay;
    int m_lane = -1;
    int m_runLength = 0;
    int m_vehicleType = 0;
    QString m_dialIn, m_reaction, m_time0060, m_time0330, m_time0660, m_time1000, m_time1320;
    QString m_speed0330, m_speed0660, m_speed1320;
    QString m_shiftRpm, m_shiftRpmDistance, m_shiftRpmTime;
    QString m_rpm121, m_rpm121Distance, m_rpm121Time;
    QString m_carReaction;

protected:
    void OnOk() override;

private:
    bool Is500() const { return m_runLength == 3; }
    // Whether the 60 to 330 feet interval is filled: at 500 feet only while
    // the 330' row is shown.
    bool Fills60To330() const { return !Is500() || m_shows330At500; }
    // Shows the rows the race length hides that hold a time, when a time of
    // the slip contradicts another.
    void ShowTheTimesOfAContradictingSlip();
    void FillIntervals(bool s60To330, bool s330To660, bool s660To1000, bool s1000To1320);
    void ShowIntervals();
    void ApplyLayout();

    QLabel* m_intervalLabels[4] = {};
    bool m_shows330At500 = false;
};
