/*
 * Draws a grid of drive and driven gear pairs with one tab per wheel circumference, and lets the
 * user pick a pair, change the wheel or step to a faster or slower ratio. The dialog takes wheel
 * and gears from the run record and passes them to the tab control, which enters them into the
 * settings and fills tabs and grid. Clicks and steps go to state_, which decides the marks and
 * texts; the widgets are then recoloured from it. Dialog, tab control and list each hold their own
 * CINIGearSettings on one file, so a change to the file needs a reload in all three before the
 * chart is refilled.
 */
#include "analysis/gearing/dlg_gearchartjunior.h"

#include <algorithm>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionTab>

#include "_common_code/gestione_drk/qelgestionefiledrk.h"
#include "analysis/gearing/dlg_gearsettings.h"
#include "platform/number_text.h"
#include "platform/settings_writes.h"

namespace {

// The tab bar's paintEvent repeats red, yellow and green as QColor literals. Change both places
// together, or a tab and its cells will show the same mark in different colours.
constexpr COLORREF kRed = MakeColorRef(255, 0, 0);
constexpr COLORREF kYellow = MakeColorRef(255, 255, 0);
constexpr COLORREF kGreen = MakeColorRef(0, 255, 0);
constexpr COLORREF kBlue = MakeColorRef(0, 0, 255);
// Millimetres to inches, as the run record's wheel is converted everywhere.
constexpr float kInchPerMillimetre = 0.03937008f;

COLORREF ToColorRef(const QColor& c)
{
    return MakeColorRef(c.red(), c.green(), c.blue());
}

// There is no default case: Plain leaves the switch and gets white, and so would a value newly
// added to Mark until it has its own case here.
COLORREF MarkColor(CGearChartState::Mark mark)
{
    switch (mark) {
    case CGearChartState::Mark::Used:
        return kRed;
    case CGearChartState::Mark::Selected:
        return kYellow;
    case CGearChartState::Mark::Stepped:
        return kGreen;
    case CGearChartState::Mark::Plain:
        break;
    }
    return kWhite;
}

// The height is in pixels, not points, in keeping with the fixed pixel distances used by the
// layout code below.
QFont GearChartFont(int pixelHeight)
{
    QFont font(QStringLiteral("MS Shell Dlg 2"));
    font.setPixelSize(pixelHeight);
    font.setWeight(QFont::Normal);
    return font;
}

// Being a local static, the runner is constructed on first use, so it can be set at any point of
// program start. It begins empty, which OnSettings takes as the sign to open its own dialog.
CDlg_GearChartJunior::SettingsRunner& SettingsRunnerSlot()
{
    static CDlg_GearChartJunior::SettingsRunner runner;
    return runner;
}

}  // namespace

// Qt hands out the number at program start, so it is no compile-time constant and cannot serve as
// a case label.
const int WM_XLISTCTRLGEARCHART_BTN_LBUTTONDOWN = QEvent::registerEventType();

// ------------------------------------------------------------------ ratio list

CXListCtrlGearChart::CXListCtrlGearChart(std::filesystem::path file, QWidget* parent)
    : CXListCtrl(0, parent), CINIGearSettings(std::move(file))
{
    setObjectName(QStringLiteral("1004"));
    setFont(GearChartFont(18));
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);
    // The coloured cells are the chart's selection: a clicked row is never
    // painted over them in the list's selection colour.
    SetFullRowSelect(false);
}

CXListCtrlGearChart::~CXListCtrlGearChart() = default;

// Column 0 has no width, column 1 holds the driven teeth, and the drive gears start at column 2.
// Fill, MarkCells and OnRatioClicked all count on this shift of two: drive gear index 3 stands in
// column 5.
void CXListCtrlGearChart::BuildColumns()
{
    while (GetColumns() > 0)
        DeleteColumn(0);
    InsertColumn(0, QString(), Qt::AlignLeft, 0);
    InsertColumn(1, QString(), Qt::AlignHCenter, 50);
    for (std::size_t c = 0; c < driveTeeth.size(); ++c)
        InsertColumn(static_cast<int>(c) + 2, QString::number(driveTeeth[c]), Qt::AlignHCenter, 50);
}

// Rows follow drivenTeeth, so a row number is also the driven gear's index. The two results are
// indexes into the teeth lists, not grid columns, and both stay -1 when the pair is not in the
// file. If a pair occurs twice, both cells turn red and the later one is reported.
void CXListCtrlGearChart::Fill(std::uint16_t drive, std::uint16_t driven, int& usedDriveColumn, int& usedDrivenRow)
{
    // The run's gears may have been added to the file just now: read it again.
    Reload();
    DeleteAllItems();
    BuildColumns();
    usedDriveColumn = -1;
    usedDrivenRow = -1;
    const COLORREF face = ToColorRef(palette().color(QPalette::Button));
    int keepVisible = -1;
    for (std::size_t r = 0; r < drivenTeeth.size(); ++r) {
        const int row = InsertItem(static_cast<int>(r), QString());
        SetItemText(row, 1, QString::number(drivenTeeth[r]), kBlue, face);
        // Driven teeth cells act as row headings drawn as buttons; OnRatioClicked ignores them.
        SetButton(row, 1, true, 1);
        for (std::size_t c = 0; c < driveTeeth.size(); ++c) {
            const QString text = QString::fromStdString(pelmora::FormatC("%d/%d", driveTeeth[c], drivenTeeth[r]));
            const bool used = driveTeeth[c] == drive && drivenTeeth[r] == driven;
            SetItemText(row, static_cast<int>(c) + 2, text, kBlack, used ? kRed : kWhite);
            if (used) {
                usedDriveColumn = static_cast<int>(c);
                usedDrivenRow = static_cast<int>(r);
                keepVisible = row;
            }
        }
    }
    // The run's own row is the one the user looks for first.
    if (keepVisible >= 0)
        scrollTo(model()->index(keepVisible, 0));
}

// The base class is not called, so a double click does not start its own handling, and accepting
// the event keeps it from reaching the parent.
void CXListCtrlGearChart::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
}

// ------------------------------------------------------------------ tab bar

CGearChartTabBar::CGearChartTabBar(MarkOf markOf, QWidget* parent) : QTabBar(parent), markOf_(std::move(markOf))
{
    setObjectName(QStringLiteral("1691"));
    setExpanding(false);
    setDrawBase(true);
}

QSize CGearChartTabBar::tabSizeHint(int index) const
{
    // Fixed-width tabs.
    const QSize hint = QTabBar::tabSizeHint(index);
    // The width is a lower limit: a tab whose own hint is larger keeps it.
    return QSize(std::max(hint.width(), fontMetrics().horizontalAdvance(QStringLiteral("000.00")) + 24),
                 hint.height());
}

// Paints the whole bar itself without calling the base class, because the fill colour comes from
// the mark of each tab. The current tab is recognised by its height and bold text, which leaves
// the colour free for the mark.
void CGearChartTabBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor face = palette().color(QPalette::Button);
    const QColor edge = palette().color(QPalette::Mid);
    for (int i = 0; i < count(); ++i) {
        QRect r = tabRect(i);
        const bool current = i == currentIndex();
        // The current tab stands out by two pixels.
        QRect fill = r.adjusted(0, current ? 0 : 2, 0, 0);
        QColor back = face;
        // Calling an empty std::function would throw, so a bar without a callback paints its tabs
        // as Plain.
        switch (markOf_ ? markOf_(i) : CGearChartState::Mark::Plain) {
        case CGearChartState::Mark::Used:
            back = QColor(255, 0, 0);
            break;
        case CGearChartState::Mark::Stepped:
            back = QColor(0, 255, 0);
            break;
        case CGearChartState::Mark::Selected:
            back = QColor(255, 255, 0);
            break;
        case CGearChartState::Mark::Plain:
            break;
        }
        p.fillRect(fill, back);
        p.setPen(edge);
        // A one pixel pen draws the right and bottom edges just outside the given rectangle;
        // taking one off keeps the frame inside the fill.
        p.drawRect(fill.adjusted(0, 0, -1, -1));
        p.setPen(palette().color(QPalette::ButtonText));
        QFont f = font();
        f.setBold(current);
        p.setFont(f);
        // The text is centred in the full tab rectangle, not in the fill, so it does not jump when
        // the tab becomes current.
        p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, tabText(i));
    }
}

// ------------------------------------------------------------------ tab control

CXTabCtrlGearChartJunior::CXTabCtrlGearChartJunior(std::filesystem::path file, QWidget* parent)
    : QWidget(parent), CINIGearSettings(file), tabFont(GearChartFont(14))
{
    setObjectName(QStringLiteral("1691"));
    // The bar asks state_ at each painting and stores no marks, so after a change of state it only
    // has to be repainted.
    tabs_ = new CGearChartTabBar([this](int i) { return state_.TabMark(i); }, this);
    ratioList = new CXListCtrlGearChart(file, this);
    stepText = new QLabel(this);
    stepText->setObjectName(QStringLiteral("1698"));
    stepText->setAlignment(Qt::AlignCenter);
    explainText = new QLabel(this);
    explainText->setObjectName(QStringLiteral("1697"));
    explainText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    explainText->setTextFormat(Qt::PlainText);
    fasterButton = new QPushButton(QStringLiteral("Faster"), this);
    fasterButton->setObjectName(QStringLiteral("1695"));
    slowerButton = new QPushButton(QStringLiteral("Slower"), this);
    slowerButton->setObjectName(QStringLiteral("1696"));
    // The list is in this loop too, so its cells use this 14 pixel font and not the 18 pixel one
    // from its constructor.
    for (QWidget* w : std::initializer_list<QWidget*>{this, tabs_, ratioList, stepText, explainText, fasterButton,
                                                       slowerButton})
        w->setFont(tabFont);
    // Push buttons in a dialog are auto-default unless told otherwise; without this, Enter on a
    // focused Faster or Slower would step the ratio instead of going to OK.
    fasterButton->setAutoDefault(false);
    slowerButton->setAutoDefault(false);

    connect(fasterButton, &QPushButton::clicked, this, &CXTabCtrlGearChartJunior::OnFaster);
    connect(slowerButton, &QPushButton::clicked, this, &CXTabCtrlGearChartJunior::OnSlower);
    connect(ratioList, &CXListCtrl::btnLButtonDown, this, &CXTabCtrlGearChartJunior::OnRatioClicked);
    connect(tabs_, &QTabBar::currentChanged, this, &CXTabCtrlGearChartJunior::OnSelchange);
}

CXTabCtrlGearChartJunior::~CXTabCtrlGearChartJunior() = default;

QString CXTabCtrlGearChartJunior::StepText() const
{
    return stepText->text();
}

QString CXTabCtrlGearChartJunior::ExplainText() const
{
    return explainText->text();
}

// The order matters. The run's wheel and gears are entered first, then the ratio table is built
// from them, then Fill rereads the file and finds the run's cell, and only then can state_ take
// the complete lists with that cell's indexes.
void CXTabCtrlGearChartJunior::SetUsedRatio(float wheel, std::uint16_t drive, std::uint16_t driven)
{
    // Removing and adding tabs emits currentChanged. The flag makes OnSelchange ignore it, as the
    // lists and state_ do not yet match at that moment.
    filling_ = true;
    while (tabs_->count() > 0)
        tabs_->removeTab(0);
    AddTire(wheel);
    AddDriveGear(drive);
    AddDrivenGear(driven);
    // Stepping starts from the run's ratio: the table must hold it.
    BuildRatioTables();
    for (float t : tires)
        tabs_->addTab(QString::fromStdString(pelmora::FormatC("%.2f", static_cast<double>(t))));
    int usedColumn = -1, usedRow = -1;
    ratioList->Fill(drive, driven, usedColumn, usedRow);
    state_.SetUsedRatio({tires, ratioList->driveTeeth, ratioList->drivenTeeth, ratioTable}, wheel, drive, driven,
                        usedColumn, usedRow);
    // A negative index means the wheel has no tab; the bar then stays on the tab it chose itself.
    // The flag is still up here, so this selection does not count as a choice by the user.
    if (state_.usedWheel >= 0)
        tabs_->setCurrentIndex(state_.usedWheel);
    filling_ = false;
    MarkCells();
    tabs_->update();
}

// Callers pass -1 for the parts they did not pick: a cell click gives no wheel, a tab change gives
// no gears. state_ must be updated before MarkCells, which reads its marks from there.
void CXTabCtrlGearChartJunior::ExplainRatio(int wheel, int drive, int driven)
{
    bool wheelChanged = false;
    const std::string text = state_.ExplainRatio({tires, ratioList->driveTeeth, ratioList->drivenTeeth, ratioTable},
                                                 wheel, drive, driven, &wheelChanged);
    MarkCells();
    explainText->setText(QString::fromStdString(text));
    if (wheelChanged)
        tabs_->repaint();
}

// Rereads this control's own values only. The tabs, the list and the colours follow with the next
// SetUsedRatio.
void CXTabCtrlGearChartJunior::ReloadSettings()
{
    Reload();
}

void CXTabCtrlGearChartJunior::OnFaster()
{
    // When no step is made, the text and marks stay as they were. The lists are handed over at
    // each call, so stepping works on the values last loaded.
    if (!state_.Faster({tires, ratioList->driveTeeth, ratioList->drivenTeeth, ratioTable}))
        return;
    stepText->setText(QString::fromStdString(state_.StepText()));
    MarkCells();
    tabs_->repaint();
}

void CXTabCtrlGearChartJunior::OnSlower()
{
    if (!state_.Slower({tires, ratioList->driveTeeth, ratioList->drivenTeeth, ratioTable}))
        return;
    stepText->setText(QString::fromStdString(state_.StepText()));
    MarkCells();
    tabs_->repaint();
}

void CXTabCtrlGearChartJunior::OnRatioClicked(int row, int column)
{
    // The list announces a push-button cell twice (pressed, then released);
    // those cells pick nothing, so nothing can happen twice.
    if (column < 2 || ratioList->GetButton(row, column))
        return;
    // Takes off the two leading columns: a click on column 5 of row 2 asks for drive index 3 and
    // driven index 2.
    ExplainRatio(-1, column - 2, row);
}

// Qt reports index -1 when the last tab goes away, which is no wheel to explain.
void CXTabCtrlGearChartJunior::OnSelchange(int index)
{
    if (filling_ || index < 0)
        return;
    ExplainRatio(index, -1, -1);
}

// Recolours the whole grid, not just the new cell, so that marks which no longer apply turn white
// again. The text argument is left empty because Fill has already written the labels.
void CXTabCtrlGearChartJunior::MarkCells()
{
    const int rows = ratioList->GetItemCount();
    const int columns = static_cast<int>(ratioList->driveTeeth.size());
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            ratioList->SetItemText(r, c + 2, std::nullopt, kBlack, MarkColor(state_.CellMark(r, c)));
}

void CXTabCtrlGearChartJunior::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayoutChildren();
}

// Works upwards from the bottom edge, and the list gets what remains. With a height of 400 and a
// line spacing of 17, the explanation takes 110 pixels and starts at 289, the buttons span 259 to
// 285 and the list ends at 254. The minimum of 90 applies up to a line spacing of 13.
void CXTabCtrlGearChartJunior::LayoutChildren()
{
    const QRect r = rect();
    tabs_->setGeometry(0, 0, r.width(), 23);
    // The explanation runs to six lines: its band is as tall as they need.
    const int lines = explainText->fontMetrics().lineSpacing() * 6 + 8;
    const int explainTop = r.bottom() - std::max(90, lines);
    ratioList->setGeometry(QRect(QPoint(r.left() + 4, r.top() + 25), QPoint(r.right() - 4, explainTop - 35)));
    const int top = explainTop - 30, bottom = explainTop - 4;
    slowerButton->setGeometry(QRect(QPoint(r.left() + 4, top), QPoint(r.left() + 75, bottom)));
    stepText->setGeometry(QRect(QPoint(r.left() + 76, top), QPoint(r.right() - 76, bottom)));
    fasterButton->setGeometry(QRect(QPoint(r.right() - 75, top), QPoint(r.right() - 4, bottom)));
    explainText->setGeometry(QRect(QPoint(r.left() + 4, explainTop), QPoint(r.right() - 4, r.bottom() - 4)));
}

// ------------------------------------------------------------------ dialog

void CDlg_GearChartJunior::SetSettingsRunner(SettingsRunner runner)
{
    // One runner serves all dialogs of the program; setting an empty one brings back the built-in
    // settings dialog.
    SettingsRunnerSlot() = std::move(runner);
}

CDlg_GearChartJunior::CDlg_GearChartJunior(RUNINFO* run, QWidget* parent)
    : CDlg_GearChartJunior(run, DefaultFilePath(), parent)
{
}

// The run is kept as a pointer and read again after Settings, so it must outlive the dialog. It
// may be null.
CDlg_GearChartJunior::CDlg_GearChartJunior(RUNINFO* run, std::filesystem::path file, QWidget* parent)
    : QDialog(parent), CINIGearSettings(file), runInfo(run)
{
    setObjectName(QStringLiteral("181"));
    setWindowTitle(QStringLiteral("Gear chart"));
    setMinimumSize(500, 300);
    setMaximumSize(1000, 800);
    gearTab = new CXTabCtrlGearChartJunior(file, this);
    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("1"));
    okButton->setDefault(true);
    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("2"));
    settingsButton = new QPushButton(QStringLiteral("Settings"), this);
    settingsButton->setObjectName(QStringLiteral("1693"));
    settingsButton->setAutoDefault(false);
    cancelButton->setAutoDefault(false);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(settingsButton, &QPushButton::clicked, this, &CDlg_GearChartJunior::OnSettings);
    // Must come last, since it fills gearTab.
    OnInitDialog();
}

// The position is saved however the dialog was left, Cancel and Esc included. geometry() leaves
// out the window frame, as setGeometry in OnInitDialog does, so the window does not creep by the
// frame's width from one opening to the next.
CDlg_GearChartJunior::~CDlg_GearChartJunior()
{
    // Nothing may escape a destructor: a write that throws is told as a
    // write that fails is.
    const QRect g = geometry();
    pelmora::GuardedSettingsWrite(FilePath(), [&] { return SaveDialogRect(g.left(), g.top(), g.width(), g.height()); });
}

void CDlg_GearChartJunior::ApplyRunRatio()
{
    if (!runInfo)
        return;
    // A WHEEL_CIRC of 2000 gives about 78.74 inches, the unit and precision of the tab labels.
    const float wheel = runInfo->WHEEL_CIRC * kInchPerMillimetre;
    // Only the low 16 bits are kept, so 65551 would arrive as 15.
    gearTab->SetUsedRatio(wheel, static_cast<std::uint16_t>(runInfo->DRIVE_NUMBER & 0xFFFF),
                          static_cast<std::uint16_t>(runInfo->DRIVEN_NUMBER & 0xFFFF));
}

void CDlg_GearChartJunior::OnInitDialog()
{
    ApplyRunRatio();
    int left = 0, top = 0, width = 0, height = 0;
    // Stays empty when the program has no main window; otherwise it holds the size of the central
    // area of the first one found.
    std::optional<ClientSize> client;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* main = qobject_cast<QMainWindow*>(w)) {
            const QWidget* area = main->centralWidget() ? main->centralWidget() : main;
            client = ClientSize{area->width(), area->height()};
            break;
        }
    LoadDialogRect(left, top, width, height, client);
    setGeometry(left, top, width, height);
}

// Both ways of showing the settings must return only once the changes are written, because the
// file is reread straight afterwards. ApplyRunRatio comes last: it enters the run's wheel and
// gears again, should they have been deleted there, and refills the chart.
void CDlg_GearChartJunior::OnSettings()
{
    const SettingsRunner& runner = SettingsRunnerSlot();
    if (runner) {
        runner(FilePath());
    } else {
        CDlg_GearSettings dialog(FilePath(), nullptr);
        dialog.exec();
    }
    // The settings dialog writes every change at once, so even a dialog left
    // with Esc may have changed the file: read it again whatever the result.
    Reload();
    gearTab->ReloadSettings();
    ApplyRunRatio();
}

// Keeps a strip of 35 pixels at the bottom for the buttons, each 72 pixels wide. At a width of
// 500, OK spans 344 to 415 and Cancel 424 to 495.
void CDlg_GearChartJunior::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    const QRect r = rect();
    gearTab->setGeometry(QRect(QPoint(r.left() + 4, r.top() + 4), QPoint(r.right() - 4, r.bottom() - 35)));
    const int top = r.bottom() - 30, bottom = r.bottom() - 4;
    okButton->setGeometry(QRect(QPoint(r.right() - 155, top), QPoint(r.right() - 84, bottom)));
    cancelButton->setGeometry(QRect(QPoint(r.right() - 75, top), QPoint(r.right() - 4, bottom)));
    settingsButton->setGeometry(QRect(QPoint(r.left() + 4, top), QPoint(r.left() + 75, bottom)));
}
