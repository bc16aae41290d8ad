#pragma once
// The gear chart of a junior dragster's run: one tab per wheel size, a matrix
// of every drive x driven combination, the run's own ratio in red, a picked
// ratio compared with it, and Faster / Slower stepping through all ratios in
// ascending order. Each of the three windows keeps its own copy of the gear
// settings and they meet only through the settings file.
#include <functional>

#include <QDialog>
#include <QTabBar>
#include <QWidget>

#include "_common_code/xlistctrl/xcombolist.h"
#include "_common_code/xlistctrl/xlistctrl.h"
#include "analysis/gearing/gearchartstate.h"
#include "analysis/gearing/inigearsettings.h"

struct RUNINFO;
class QLabel;
class QPushButton;

// The gear chart list's own button-down message: registered with the
// program's start like the list control's messages, but no window sends or
// handles it.
extern const int WM_XLISTCTRLGEARCHART_BTN_LBUTTONDOWN;

// The ratio matrix: row r is driven gear r, column c + 2 is drive gear c,
// column 1 holds the driven teeth as push-button cells.
class CXListCtrlGearChart : public CXListCtrl, public CINIGearSettings {
    Q_OBJECT
public:
    explicit CXListCtrlGearChart(std::filesystem::path file, QWidget* parent = nullptr);
    ~CXListCtrlGearChart() override;

    // Reloads the settings file and rebuilds the matrix; the used cell (drive,
    // driven) is drawn red and its column and row indices are returned (-1
    // when the lists lack the gear).
    void Fill(std::uint16_t drive, std::uint16_t driven, int& usedDriveColumn, int& usedDrivenRow);
    void BuildColumns();

protected:
    // Double clicks are swallowed: a double click is no second pick.
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// Wheel tabs painted in the colour of what they hold: red the run's wheel,
// green the stepped one, yellow the selected one.
class CGearChartTabBar : public QTabBar {
    Q_OBJECT
public:
    using MarkOf = std::function<CGearChartState::Mark(int)>;
    CGearChartTabBar(MarkOf markOf, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    QSize tabSizeHint(int index) const override;

private:
    MarkOf markOf_;
};

class CXTabCtrlGearChartJunior : public QWidget, public CINIGearSettings {
    Q_OBJECT
public:
    explicit CXTabCtrlGearChartJunior(std::filesystem::path file, QWidget* parent = nullptr);
    ~CXTabCtrlGearChartJunior() override;

    void SetUsedRatio(float wheel, std::uint16_t drive, std::uint16_t driven);
    void ExplainRatio(int wheel, int drive, int driven);
    void ReloadSettings();
    void OnFaster();
    void OnSlower();
    void OnRatioClicked(int row, int column);
    void OnSelchange(int index);

    const CGearChartState& State() const { return state_; }
    CXListCtrlGearChart* RatioList() const { return ratioList; }
    CGearChartTabBar* TabBar() const { return tabs_; }
    QString StepText() const;
    QString ExplainText() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void MarkCells();
    void LayoutChildren();

    QFont tabFont;
    CGearChartTabBar* tabs_ = nullptr;
    CXListCtrlGearChart* ratioList = nullptr;
    QLabel* stepText = nullptr;
    QLabel* explainText = nullptr;
    QPushButton* fasterButton = nullptr;
    QPushButton* slowerButton = nullptr;
    CGearChartState state_;
    bool filling_ = false;
};

class CDlg_GearChartJunior : public QDialog, public CINIGearSettings {
    Q_OBJECT
public:
    // Runs the gear settings dialog modally and returns its result; tests
    // install their own.
    using SettingsRunner = std::function<int(const std::filesystem::path& file)>;
    static void SetSettingsRunner(SettingsRunner runner);

    explicit CDlg_GearChartJunior(RUNINFO* runInfo, QWidget* parent = nullptr);
    // The same on another settings file (tests).
    CDlg_GearChartJunior(RUNINFO* runInfo, std::filesystem::path file, QWidget* parent);
    ~CDlg_GearChartJunior() override;

    void OnSettings();
    CXTabCtrlGearChartJunior* GearTab() const { return gearTab; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnInitDialog();
    void ApplyRunRatio();

    RUNINFO* runInfo = nullptr;
    CXTabCtrlGearChartJunior* gearTab = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* settingsButton = nullptr;
};
