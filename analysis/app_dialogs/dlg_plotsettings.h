#pragma once
// "Plot settings" as a modal dialog: the controls of the docked plot-settings
// panel with OK and Cancel. It handles nothing itself; OK and Cancel close it.
#include <QDialog>

class CDlg_PlotSettings : public QDialog {
    Q_OBJECT
public:
    explicit CDlg_PlotSettings(QWidget* parent = nullptr);
};
