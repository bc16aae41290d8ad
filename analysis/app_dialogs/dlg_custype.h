#pragma once
// "Choose type": which kind of item to add to the personal selection criteria.
#include <QDialog>

class QPushButton;
class QRadioButton;

class CDlg_custype : public QDialog {
    Q_OBJECT
public:
    // `kindToAdd` is the owning dialog's field: OK sets it to 2 ("by
    // Criteria"), 3 ("by Selection") or 0; Cancel leaves it alone.
    explicit CDlg_custype(int& kindToAdd, QWidget* parent = nullptr);

    QRadioButton* m_byCriteria = nullptr;   // 1750
    QRadioButton* m_bySelection = nullptr;  // 1751
    QPushButton* m_ok = nullptr;            // 1

    void accept() override;

private:
    int& m_kindToAdd;
};
