#pragma once
// "Preferences": run length, vehicle type and the racing team's name,
// information and logo. The caller fills the members, runs the dialog and,
// after OK, takes the members back into the settings.
#include <QDialog>

#include <string>

class CStaticPicture;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;

class CDlg_Preferences : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxNameLength = 50;
    static constexpr int kMaxInfoLength = 250;

    explicit CDlg_Preferences(QWidget* parent = nullptr);

    int m_runLength = 0;    // 0 1/8 mile, 1 1/4 mile, 2 330 feet, 3 500 feet
    int m_vehicleType = 0;  // 0 junior dragster, 1 full scale dragster, 2 snowmobile
    // The team texts as the settings file keeps them (Windows-1252); the
    // dialog shows and edits them as Unicode.
    std::string m_teamName;
    std::string m_teamInfo;
    // The logo picture's path as the disk names it (UTF-8).
    std::string m_logoPath;

    // Puts the members into the controls (run by exec/show).
    void OnInitDialog();
    void accept() override;

    void OnChoosePicture();  // 1613
    void OnNoPicture();      // 1662

protected:
    void showEvent(QShowEvent* event) override;

private:
    QRadioButton* m_runButtons[4] = {};
    QRadioButton* m_vehicleButtons[3] = {};
    QLineEdit* m_name = nullptr;
    QPlainTextEdit* m_info = nullptr;
    CStaticPicture* m_logo = nullptr;
    bool m_initialised = false;
};
