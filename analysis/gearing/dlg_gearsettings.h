#pragma once
// "Gear settings": the user keeps the drive gear, driven gear and wheel size
// lists that the gear chart combines. Every Add, Set and Delete is checked
// against the list's range and written to the settings file at once, so
// closing the dialog in any way keeps what was done.
#include <QDialog>

#include "analysis/gearing/inigearsettings.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class CDlg_GearSettings : public QDialog, public CINIGearSettings {
    Q_OBJECT
public:
    explicit CDlg_GearSettings(QWidget* parent = nullptr);
    // The same on another settings file (tests).
    CDlg_GearSettings(std::filesystem::path file, QWidget* parent);
    ~CDlg_GearSettings() override;

    void FillDriveList();
    void FillDrivenList();
    void FillWheelList();

    void OnAddDrive();
    void OnSetDrive();
    void OnDeleteDrive();
    void OnAddDriven();
    void OnSetDriven();
    void OnDeleteDriven();
    void OnAddWheel();
    void OnSetWheel();
    void OnDeleteWheel();
    void OnKillfocusGearCount();

    QString driveText;
    QString drivenText;
    QString wheelText;
    QString gearCountText;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class ListKind { Drive, Driven, Wheel };
    struct ListControls {
        QListWidget* list = nullptr;
        QLineEdit* edit = nullptr;
    };
    void Build();
    void OnInitDialog();
    void ReadTexts();
    void ShowTexts();
    ListControls& Controls(ListKind kind);
    QString& TextOf(ListKind kind);
    void FillList(ListKind kind);
    // Parses the list's edit text; false when refused. The value's text in
    // the list's format goes to formatted.
    bool ParseEdit(ListKind kind, std::uint16_t& teeth, float& wheel, QString& formatted);
    // The row the user selected in the list box, -1 when none is.
    int SelectedRow(ListKind kind);
    // Index of the value in the list (wheel sizes within the wheel tolerance), or -1.
    int FindValue(ListKind kind, std::uint16_t teeth, float wheel) const;
    void SaveList(ListKind kind);
    void AddValue(ListKind kind);
    void SetValue(ListKind kind);
    void DeleteValue(ListKind kind);

    ListControls drive_, driven_, wheel_;
    QLineEdit* gearCountEdit_ = nullptr;
    QLabel* gearCountLabel_ = nullptr;
    QLabel* gearBeingLabel_ = nullptr;
    QComboBox* gearCombo_ = nullptr;
};
