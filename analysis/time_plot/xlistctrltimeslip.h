#pragma once
// The time slip of the current run as a list: the slip values with the
// intervals between the splits, the speeds and, when asked for, the ET
// prediction, under a "Time Slip" and above a "Weather" heading whose
// "Edit..." buttons open the run dialogs through the document.
#include "_common_code/xlistctrl/xcombolist.h"
#include "_common_code/xlistctrl/xlistctrl.h"
#include "analysis/core/qelutilityruninfo.h"

class CPelmoraSettings;

class CXListCtrlTimeSlip : public CXListCtrl, public CQELUtilityRunInfo {
    Q_OBJECT
public:
    explicit CXListCtrlTimeSlip(const CPelmoraSettings& settings, QWidget* parent = nullptr);

    void BuildColumns(bool force);
    // Called when the graph type changes (the view then widens the list):
    // the value column takes the list's new width.
    void SetValueColumnWidth(int graphType);
    void SetEtPrediction(int on) { m_etPrediction = on; }
    void Rebuild();
    // The item number of a row (-1 "Time Slip", -2 "Weather", 100.. values).
    int ItemNumber(int row) const { return static_cast<int>(GetItemData(row)); }

    void OnCellClicked(int row, int column);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // speedUnitFlag: 1 when the run's test shows its speeds in mph.
    QString ValueText(int item, const RUNINFO& run, int runLengthCode, int speedUnitFlag) const;
    void AddHeading(const QString& label, int item);
    // Labels as wide as the widest of them, values in the rest of the list.
    void FitColumns();

    const CPelmoraSettings& m_settings;
    int m_valueColumnWidth = 120;
    int m_etPrediction = 0;
    bool m_columnsBuilt = false;
};
