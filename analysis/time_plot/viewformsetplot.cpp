/*
 * Builds a panel that edits the plot's line width, cursor tags, four display switches and three
 * colours. The constructor loads the controls from the settings before it connects their signals;
 * after that, a user's choice goes into the settings object first and then out to the document's
 * views as a hint. Colours take a longer path: a click stores the row and starts a one-shot timer,
 * and the timeout opens the colour dialog. Settings and document may each be null, which leaves
 * the controls without effect or the views without a hint. General settings are written on
 * destruction, while a colour pick triggers its own write at once.
 */
#include "analysis/time_plot/viewformsetplot.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "_common_code/xlistctrl/xcombolist.h"
#include "_common_code/xlistctrl/xlistctrl.h"
#include "analysis/core/pelmoradoc.h"
#include "analysis/core/pelmorasettings.h"
#include "analysis/time_plot/panelbody.h"
#include "platform/settings_writes.h"

namespace {

// The position in this table is also the combo box index, since the constructor adds one entry per
// element in this order. Index 4, for example, means width 7.
constexpr int kLineWidths[] = {1, 2, 3, 5, 7, 9};
// Used for any width or index the table doesn't cover; 2 selects width 3. It indexes the table
// unchecked, so it must stay within it if the table shrinks.
constexpr int kDefaultLineWidthIndex = 2;
constexpr int kColourPickDelayMs = 100;
constexpr int kColourColumn = 1;
constexpr int kColumnWidth = 100;
// The order fixes the row numbers: 0 background, 1 grid, 2 cursor. The colour arrays in
// FillColourList and PickColour and the switch in PickColour depend on the same order.
constexpr const char* kGraphicObjects[] = {"Plot background", "Plot grid", "Plot cursor"};

// The "Graphic object" column holds its longest name whole in the list's font.
int ObjectColumnWidth(const QWidget& list)
{
    const QFontMetrics metrics(list.font());
    // Starts from the common column width, so the result is never below 100. A name 110 pixels
    // wide gives 126 with its margin; one of 80 gives 96 and leaves 100 in place.
    int width = kColumnWidth;
    for (const char* name : kGraphicObjects)
        width = std::max(width, metrics.horizontalAdvance(QString::fromLatin1(name)) + 16);
    return width;
}

// Red sits in the lowest byte, then green, then blue: 0xff8040 becomes red 64, green 128, blue
// 255. Bits above the third byte are ignored.
QColor ToQColor(PelmoraColor c) { return QColor(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff); }
// Inverse of ToQColor with the same byte order; alpha is dropped and the top byte stays zero.
PelmoraColor FromQColor(const QColor& c) {
    return static_cast<PelmoraColor>(c.red()) | (static_cast<PelmoraColor>(c.green()) << 8) |
           (static_cast<PelmoraColor>(c.blue()) << 16);
}

QString IdText(int id) { return QString::number(id); }

}  // namespace

// An index outside the table, such as the -1 of a combo box with no selection, gives width 3
// instead of reading out of bounds.
int CViewFormSetPlot::LineWidthFromIndex(int index) {
    if (index < 0 || index >= static_cast<int>(std::size(kLineWidths))) return kLineWidths[kDefaultLineWidthIndex];
    return kLineWidths[index];
}

// Matches exactly and does not round: a width of 4 is not in the table, so it gives index 2, which
// shows as 3.
int CViewFormSetPlot::IndexFromLineWidth(int width) {
    for (int i = 0; i < static_cast<int>(std::size(kLineWidths)); ++i)
        if (kLineWidths[i] == width) return i;
    return kDefaultLineWidthIndex;
}

CViewFormSetPlot::CViewFormSetPlot(CPelmoraSettings* settings, CPelmoraDoc* document, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_document(document) {
    m_lineWidth = new QComboBox(this);
    m_lineWidth->setObjectName(IdText(IDC_LINE_WIDTH));
    for (int width : kLineWidths) m_lineWidth->addItem(QString::number(width));
    m_cursorTags = new QComboBox(this);
    m_cursorTags->setObjectName(IdText(IDC_CURSOR_TAGS));
    // The entry's position is the cursor type stored in the settings, so the order must stay 0 to
    // 3 as listed.
    m_cursorTags->addItems({"None", "Small", "Large", "Full"});
    const auto check = [this](int id, const char* text) {
        auto* box = new QCheckBox(QString::fromLatin1(text), this);
        box->setObjectName(IdText(id));
        return box;
    };
    m_segmentBolding = check(IDC_SEGMENT_BOLDING, "Enable time interval bolding");
    m_showShiftRpm = check(IDC_SHOW_SHIFT_RPM, "Show Shift RPM");
    m_showRpmShaft = check(IDC_SHOW_RPM_SHAFT, "Show Rpm / Shaft 1:1");
    m_showCarReaction = check(IDC_SHOW_CAR_REACTION, "Show Car reaction time");
    m_colourList = new CXListCtrl(0, this);
    m_colourList->setObjectName(IdText(IDC_COLOUR_LIST));
    m_colourList->SetSingleSelection(true);
    // Both columns in view at the panel's least width: the colour buttons
    // never hide behind a sideways scroll.
    m_colourList->setMinimumWidth(ObjectColumnWidth(*m_colourList) + kColumnWidth + 2 * m_colourList->frameWidth() +
                                  m_colourList->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName(IdText(IDC_OK));

    auto* data = new QGroupBox("Data", this);
    auto* dataLayout = new QGridLayout(data);
    dataLayout->addWidget(new QLabel("Line width", data), 0, 0);
    dataLayout->addWidget(m_lineWidth, 0, 1);
    dataLayout->addWidget(new QLabel("Cursor tags", data), 1, 0);
    dataLayout->addWidget(m_cursorTags, 1, 1);
    dataLayout->addWidget(m_segmentBolding, 2, 0, 1, 2);
    dataLayout->addWidget(m_showShiftRpm, 3, 0, 1, 2);
    dataLayout->addWidget(m_showRpmShaft, 4, 0, 1, 2);
    dataLayout->addWidget(m_showCarReaction, 5, 0, 1, 2);
    dataLayout->setRowStretch(6, 1);
    auto* colours = new QGroupBox("Colors", this);
    auto* coloursLayout = new QVBoxLayout(colours);
    coloursLayout->addWidget(m_colourList);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ok);
    buttons->addStretch(1);
    // The two groups scroll in a panel too small for them; OK stays in view.
    auto* groups = new QWidget(this);
    auto* groupsLayout = new QHBoxLayout(groups);
    groupsLayout->setContentsMargins(0, 0, 0, 0);
    groupsLayout->addWidget(data);
    groupsLayout->addWidget(colours, 1);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(new CPanelBody(groups, this), 1);
    layout->addLayout(buttons);

    // The controls show the settings as they are now; afterwards they show
    // what the user chose.
    if (m_settings != nullptr) {
        m_lineWidth->setCurrentIndex(IndexFromLineWidth(m_settings->GetLineWidth()));
        const int cursor = m_settings->GetCursorType();
        // A stored type outside 0 to 3 shows as "None"; the stored value itself is left alone
        // until the user chooses.
        m_cursorTags->setCurrentIndex(cursor >= 0 && cursor <= 3 ? cursor : 0);
        m_segmentBolding->setChecked(m_settings->GetSegmentBolding() != 0);
        m_showShiftRpm->setChecked(m_settings->GetShowShiftRpm() != 0);
        m_showRpmShaft->setChecked(m_settings->GetShowRpmShaft() != 0);
        m_showCarReaction->setChecked(m_settings->GetShowCarReaction() != 0);
    }
    // Runs without settings too, because FillColourList supplies its own fallback colours.
    FillColourList();

    // activated and clicked fire for user actions only, not for setCurrentIndex or setChecked, so
    // a handler can correct its own control without calling itself again.
    connect(m_lineWidth, QOverload<int>::of(&QComboBox::activated), this, &CViewFormSetPlot::OnSelchangeLineWidth);
    connect(m_cursorTags, QOverload<int>::of(&QComboBox::activated), this, &CViewFormSetPlot::OnSelchangeCursorTags);
    connect(m_segmentBolding, &QCheckBox::clicked, this,
            [this] { OnCheck(m_segmentBolding, &CPelmoraSettings::SetSegmentBolding, HINT_SEGMENT_BOLDING_CHANGED); });
    connect(m_showShiftRpm, &QCheckBox::clicked, this,
            [this] { OnCheck(m_showShiftRpm, &CPelmoraSettings::SetShowShiftRpm, HINT_SHIFT_RPM_CHANGED); });
    connect(m_showRpmShaft, &QCheckBox::clicked, this,
            [this] { OnCheck(m_showRpmShaft, &CPelmoraSettings::SetShowRpmShaft, HINT_RPM_SHAFT_CHANGED); });
    connect(m_showCarReaction, &QCheckBox::clicked, this,
            [this] { OnCheck(m_showCarReaction, &CPelmoraSettings::SetShowCarReaction, HINT_CAR_REACTION_CHANGED); });
    connect(m_colourList, &CXListCtrl::btnLButtonDown, this, &CViewFormSetPlot::ScheduleColourPick);
    connect(m_colourList, &CXListCtrl::clickSelected, this, &CViewFormSetPlot::ScheduleColourPick);
    // Enter or a double click on a row chooses that row's colour.
    const auto pickRow = [this](const QModelIndex& index) {
        // Passes the colour column whichever cell was hit, because ScheduleColourPick drops any
        // other column.
        if (index.isValid()) ScheduleColourPick(index.row(), kColourColumn);
    };
    connect(m_colourList, &QAbstractItemView::activated, this, pickRow);
    connect(m_colourList, &QAbstractItemView::doubleClicked, this, pickRow);
    // An item view receives its mouse events on the viewport, so a filter on the list itself would
    // miss the presses eventFilter looks for.
    m_colourList->viewport()->installEventFilter(this);
    connect(ok, &QPushButton::clicked, this, &CViewFormSetPlot::toggleBarRequested);

    m_colourTimer.setSingleShot(true);
    m_colourTimer.setInterval(kColourPickDelayMs);
    connect(&m_colourTimer, &QTimer::timeout, this, [this] {
        // The row is copied and cleared before PickColour, whose dialog runs its own event loop.
        // Clearing afterwards could wipe out a pick scheduled while the dialog was open.
        const int row = m_pendingColourRow;
        m_pendingColourRow = -1;
        PickColour(row);
    });
}

// The settings object is still used here, so it must outlive the panel.
CViewFormSetPlot::~CViewFormSetPlot() {
    // Nothing may escape a destructor: a write that throws, the making of
    // the file's path included, is told as a write that fails is.
    if (m_settings != nullptr)
        pelmora::GuardedSettingsWrite(CPelmoraSettings::MainIniPath,
                                      [this] { return m_settings->WriteGeneralSettings(); });
}

void CViewFormSetPlot::Notify(int hint) {
    if (m_document != nullptr) m_document->NotifyViews(this, hint);
}

void CViewFormSetPlot::OnSelchangeLineWidth(int index) {
    if (m_settings == nullptr) return;
    m_settings->SetLineWidth(LineWidthFromIndex(index));
    // Shows the width read back from the settings rather than the index clicked, so the combo box
    // follows whatever the setter kept.
    m_lineWidth->setCurrentIndex(IndexFromLineWidth(m_settings->GetLineWidth()));
    Notify(HINT_LINE_WIDTH_CHANGED);
}

void CViewFormSetPlot::OnSelchangeCursorTags(int index) {
    if (m_settings == nullptr) return;
    m_settings->SetCursorType(index);
    const int cursor = m_settings->GetCursorType();
    m_cursorTags->setCurrentIndex(cursor >= 0 && cursor <= 3 ? cursor : 0);
    Notify(HINT_CURSOR_TYPE_CHANGED);
}

// Shared by the four check boxes; the caller supplies the matching setter and hint. The setting
// changes before the hint goes out, so a view reacting to it reads the new value.
void CViewFormSetPlot::OnCheck(QCheckBox* box, int (CPelmoraSettings::*setter)(int), int hint) {
    if (m_settings == nullptr) return;
    (m_settings->*setter)(box->isChecked() ? 1 : 0);
    Notify(hint);
}

void CViewFormSetPlot::FillColourList() {
    // Deletes the first column until the list reports there is none left, so that filling again
    // does not add to old columns.
    while (m_colourList->DeleteColumn(0)) {
    }
    m_colourList->DeleteAllItems();
    m_colourList->InsertColumn(0, "Graphic object", Qt::AlignLeft, ObjectColumnWidth(*m_colourList));
    m_colourList->InsertColumn(1, "Color", Qt::AlignLeft, kColumnWidth);
    // Without settings the rows show a white background with black grid and cursor.
    const PelmoraColor colours[] = {
        m_settings ? m_settings->GetPlotBackgroundColor() : 0xffffffu,
        m_settings ? m_settings->GetPlotGridColor() : 0u,
        m_settings ? m_settings->GetPlotCursorColor() : 0u,
    };
    for (int row = 0; row < 3; ++row) {
        m_colourList->InsertItemWithColors(row, QString::fromLatin1(kGraphicObjects[row]), 0x000000, 0xffffff);
        // Empty text with the same value for both colours turns the cell into a plain swatch.
        m_colourList->SetItemText(row, kColourColumn, QString(), colours[row], colours[row]);
        m_colourList->SetButton(row, kColourColumn, true);
    }
}

// Adds right clicks as a way to pick a colour. The event is passed on to the base class rather
// than consumed, so the list still handles the press itself.
bool CViewFormSetPlot::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_colourList->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            const QPoint p = mouse->position().toPoint();
            const int row = m_colourList->HitTestRow(p);
            if (row >= 0) ScheduleColourPick(row, m_colourList->HitTestColumn(row, p));
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Starting a running timer restarts it, so the several signals one double click can raise within
// the delay end in a single dialog, for the last row given.
void CViewFormSetPlot::ScheduleColourPick(int row, int column) {
    if (column != kColourColumn || row < 0 || row > 2) return;
    m_pendingColourRow = row;
    m_colourTimer.start();
}

// The row is checked again because it comes from m_pendingColourRow, which is -1 when nothing is
// pending.
void CViewFormSetPlot::PickColour(int row) {
    if (m_settings == nullptr || row < 0 || row > 2) return;
    const PelmoraColor current[] = {m_settings->GetPlotBackgroundColor(), m_settings->GetPlotGridColor(),
                                    m_settings->GetPlotCursorColor()};
    QColor colour = ToQColor(current[row]);
    bool chosen = false;
    // When set, m_chooseColour takes the place of the dialog, and its result tells whether a
    // colour was chosen.
    if (m_chooseColour) {
        chosen = m_chooseColour(colour, this);
    } else {
        const QColor picked = QColorDialog::getColor(colour, this);
        // The dialog returns an invalid colour when cancelled; the method then leaves settings,
        // list and views untouched.
        chosen = picked.isValid();
        if (chosen) colour = picked;
    }
    if (!chosen) return;
    const PelmoraColor value = FromQColor(colour);
    switch (row) {
    // The background is held in two settings, and both receive the same value.
    case 0:
        m_settings->SetPlotBackgroundColor(value);
        m_settings->SetPlotBackgroundColor2(value);
        break;
    case 1:
        m_settings->SetPlotGridColor(value);
        break;
    default:
        m_settings->SetPlotCursorColor(value);
        break;
    }
    m_colourList->SetItemText(row, kColourColumn, QString(), value, value);
    m_settings->WriteDefaultColorsNew();
    Notify(HINT_COLORS_CHANGED);
}
