#pragma once
// A plain gear chart dialog for vehicles other than the junior dragster: so
// far only its frame, "OK" and "Cancel" at the top right. No command of the
// program opens it.
#include <QDialog>

class QPushButton;

class CDlg_GearChartRegular : public QDialog {
    Q_OBJECT
public:
    explicit CDlg_GearChartRegular(QWidget* parent = nullptr);

private:
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
};
