/*
 * Runs the channel settings panel: tabs for the loaded runs, a tree of the test's channels and a
 * form for the picked channel. ShowChannel copies the stored description into members and
 * WriteForm puts those into the widgets. Edits only raise flags in m_changed; OnApply checks the
 * numbers, writes the flagged fields to the test, recomputes the samples where needed and notifies
 * the views. Picking another tab or channel goes through OnApply first, and a refused number puts
 * the selection back. m_shownSlot and m_shownChannel say where edits go, and ShownTest checks that
 * the same test is still there.
 */
#include "analysis/time_plot/viewforminfo.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "_common_code/gestione_sensorinew/qelgestionesensorinew.h"
#include "_common_code/gestione_sensorinew/qelgestionesensorinew_types.h"
#include "_common_code/gestione_utilita/qelgestioneutility.h"
#include "_common_code/xtabctrl/xtabctrl.h"
#include "_common_code/xwinapp/qelguiutility.h"
#include "analysis/core/pelmoraappcontext.h"
#include "analysis/core/pelmoradoc.h"
#include "analysis/core/pelmorasettings.h"
#include "analysis/time_plot/panelbody.h"
#include "analysis/time_plot/run_tab_strip.h"
#include "analysis/time_plot/time_plot_logic.h"
#include "platform/notifier.h"
#include "platform/number_text.h"
#include "platform/settings_writes.h"
#include "platform/text_codec.h"

namespace {

constexpr const char* kNotUsed = "Parameter not used.";
constexpr const char* kNotANumber = "Please enter a number.";
// The two factors serve opposite directions: ParameterRows turns stored millimetres into inches,
// OnApply turns typed inches back into millimetres.
constexpr float kMmPerInch = 25.4f;
constexpr float kInchPerMm = 0.0393700786f;
// Characters kept of a name and of a unit. They limit the typing and also cut the text in OnApply
// before it goes into the record, so both places must agree.
constexpr int kNameLength = 19;
constexpr int kUnitLength = 9;

QString IdName(int id) { return QString::number(id); }

// Sensor kinds calibrated by two points: their first four parameters are X (0), Y (0), X (1) and Y
// (1).
bool IsLinearKind(int kind) { return kind == 17 || kind == 18 || kind == 46 || kind == 72 || kind == 73 || kind == 74; }
// Sensor kinds described by a wheel circumference and a number of magnets per revolution.
bool IsSpeedKind(int kind) { return kind == 1 || kind == 93; }
// Sensor kinds whose unit field stays disabled. The order of the list has no meaning.
bool UnitLocked(int kind) {
    for (int k : {0, 1, 93, 38, 5, 10, 11, 42, 45, 52, 53, 55, 59, 60, 61, 67, 68, 75, 76, 77, 78, 79, 81, 82, 83,
                  84, 85, 87, 88, 89, 91, 92, 94})
        if (k == kind) return true;
    return false;
}

// Copies the calibration out of the record's raw bytes. The result is separate from the record: a
// change to it is stored only by a later SetParams.
tagCALIBRAZIONE_SENSORE Params(const DESCMISURE& d) {
    tagCALIBRAZIONE_SENSORE p{};
    std::memcpy(&p, d.sensorData, sizeof p);
    return p;
}
void SetParams(DESCMISURE& d, const tagCALIBRAZIONE_SENSORE& p) { std::memcpy(d.sensorData, &p, sizeof p); }

// The channel tree's 16 x 16 pictures: a trace for a displayed channel, the
// same trace greyed and struck through for a hidden one.
QIcon ChannelIcon(bool displayed)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(120, 120, 120), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(0.5, 1.5, 14, 12));
    const QPointF trace[] = {{2, 11}, {5, 7}, {8, 9}, {11, 4}, {14, 6}};
    p.setPen(QPen(displayed ? QColor(0, 110, 200) : QColor(170, 170, 170), 2));
    p.drawPolyline(trace, 5);
    if (!displayed) {
        p.setPen(QPen(QColor(200, 0, 0), 1.5));
        p.drawLine(QPointF(2, 13), QPointF(14, 2));
    }
    // The painter has to let go of the pixmap before the icon is made from it.
    p.end();
    return QIcon(pixmap);
}

// Every text a parameter row's label can show: the label column is as wide
// as the longest, so picking another channel moves no field.
constexpr const char* kRowLabels[] = {kNotUsed,
                                      "Number of pulses per engine revolution:",
                                      "Wheel circumference (inches):",
                                      "Wheel circumference (mm):",
                                      "Number of magnets (or teeth) per revolution:",
                                      "Bottom value",
                                      "Top value",
                                      "X (0)",
                                      "Y (0)",
                                      "X (1)",
                                      "Y (1)",
                                      "Total potentiometer travel",
                                      "Top value pressure sensor [bar]",
                                      "Multiply factor"};

// The least width at which `text` wraps into at most two lines.
int TwoLineWidth(const QFontMetrics& metrics, const QString& text)
{
    // Tries widths from half the one-line width upwards in steps of 2 and takes the first whose
    // wrapped height fits two lines: a text 200 wide is tried at 100, 102 and so on. If none fits,
    // the one-line width is returned.
    const int oneLine = metrics.horizontalAdvance(text);
    for (int width = oneLine / 2; width < oneLine; width += 2)
        if (metrics.boundingRect(QRect(0, 0, width, 1 << 16), Qt::TextWordWrap, text).height() <=
            2 * metrics.lineSpacing())
            return width;
    return oneLine;
}

// %g keeps six significant digits, so the text can be less exact than the stored float: 1234567
// shows as 1.23457e+06.
QString FloatText(float v) { return QString::fromStdString(pelmora::FormatC("%g", static_cast<double>(v))); }

}  // namespace

// Works out the five parameter rows from the sensor kind alone, touching no widget. Rows start as
// unused and disabled, and a kind with no branch here leaves them so. Row r belongs to the flag
// kP1 + r of the form, which is how OnApply finds the value again.
tagINFO_ROWS CViewFormInfo::ParameterRows(const DESCMISURE& d, int speedUnitFlag) {
    tagINFO_ROWS rows;
    rows.label.fill(kNotUsed);
    const int kind = d.sensorType;
    const tagCALIBRAZIONE_SENSORE p = Params(d);
    // The marker in c[2] says that the user has corrected the factory values. The originals stay
    // in c[0] and c[1] while the corrected ones sit in c[3] and c[4]. Only the pulse and speed
    // kinds read it this way; for others c[2] is an ordinary parameter.
    const bool corrected = p.c[2] == kCorrectedMarker;
    const auto row = [&](int r, const char* label, float value) {
        rows.label[r] = label;
        rows.value[r] = value;
        rows.editEnabled[r] = true;
        rows.labelEnabled[r] = true;
    };
    rows.unitEnabled = !UnitLocked(kind);
    if (kind == 0) {
        rows.divider = true;
        rows.labelEnabled[0] = true;
        rows.editEnabled[0] = true;
        rows.label[0] = "Number of pulses per engine revolution:";
        const float index = corrected ? p.c[3] : p.c[0];
        // The stored number is a position in the divider list, so 2 selects "/ 3". Anything
        // outside 0 to 6, or not finite, selects no entry.
        rows.dividerIndex = std::isfinite(index) && index >= 0 && index <= 6 ? static_cast<int>(index) : -1;
    } else if (IsSpeedKind(kind)) {
        // The circumference is stored in millimetres whatever unit is shown: 2000 appears as
        // 78.7402 when the speed unit flag is 1.
        const float mm = corrected ? p.c[3] : p.c[0];
        if (speedUnitFlag == 1)
            row(0, "Wheel circumference (inches):", mm * kInchPerMm);
        else
            row(0, "Wheel circumference (mm):", mm);
        row(1, "Number of magnets (or teeth) per revolution:", corrected ? p.c[4] : p.c[1]);
    } else if (kind == 7) {
        row(0, "Bottom value", 0.0f);
        // The bottom of this kind is fixed at zero. The row helper enables the edit, so it is
        // switched off again after the call.
        rows.editEnabled[0] = false;
        row(1, "Top value", p.c[1]);
    } else if (kind == 8) {
        // These rows are not moved up to the top: rows 2 and 4 match c[2] and c[4], where OnApply
        // writes kP3 and kP5 back.
        row(2, "Bottom value", p.c[2]);
        row(4, "Top value", p.c[4]);
    } else if (IsLinearKind(kind)) {
        row(0, "X (0)", p.c[0]);
        row(1, "Y (0)", p.c[1]);
        row(2, "X (1)", p.c[2]);
        row(3, "Y (1)", p.c[3]);
    } else if (kind == 30) {
        row(1, "Total potentiometer travel", p.c[1]);
    } else if (kind == 38) {
        row(1, "Top value pressure sensor [bar]", p.c[1]);
        row(3, "Multiply factor", p.c[3]);
    } else if (kind == 70) {
        row(0, "Multiply factor", p.c[0]);
    }
    return rows;
}

// Creates the widgets, lays them out, connects the signals and only then takes the document,
// because SetDocument fills the tabs, the tree and the form and relies on the selection signal to
// show the first channel.
CViewFormInfo::CViewFormInfo(CPelmoraSettings* settings, CPelmoraDoc* document, QWidget* parent)
    : QWidget(parent), m_settings(settings),
      m_sensors(std::make_unique<CQELGestioneSensori>(PelmoraAppContext().configDatabase)) {
    m_tabs = new CXTabCtrl(false, this);
    m_tabs->setObjectName(IdName(IDC_RUN_TAB));
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(IdName(IDC_CHANNEL_TREE));
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(false);
    // Room for a channel name beside its picture.
    m_tree->setMinimumWidth(m_tree->fontMetrics().averageCharWidth() * 12 + 24);
    const auto edit = [this](int id) {
        auto* e = new QLineEdit(this);
        e->setObjectName(IdName(id));
        return e;
    };
    m_name = edit(IDC_CHANNEL_NAME);
    // The limit is for typing: a longer name a test file holds shows whole.
    pelmora::LimitTyping(m_name, kNameLength,
                         QStringLiteral("A channel name has at most %1 characters: "
                                        "a test file holds no more of it.").arg(QString::number(kNameLength)));
    m_sampleRate = new QLabel(this);
    m_sampleRate->setObjectName(IdName(IDC_SAMPLE_RATE));
    m_unit = edit(IDC_UNIT);
    pelmora::LimitTyping(m_unit, kUnitLength,
                         QStringLiteral("A unit of measure has at most %1 characters: "
                                        "a test file holds no more of it.").arg(QString::number(kUnitLength)));
    m_min = edit(IDC_SCALE_MIN);
    m_max = edit(IDC_SCALE_MAX);
    m_a = edit(IDC_FACTOR_A);
    m_b = edit(IDC_OFFSET_B);
    m_filter = new QComboBox(this);
    m_filter->setObjectName(IdName(IDC_FILTER_STEPS));
    // The position in this list is the number of filter passes stored in the channel, so the
    // entries must stay in counting order from 0.
    m_filter->addItems({"0", "1", "2", "3", "4", "5"});
    m_divider = new QComboBox(this);
    m_divider->setObjectName(IdName(IDC_DIVIDER));
    // The position, not the text, is what the channel record stores: 4 means "/ 6" and 6 means "/
    // 5". Reordering the entries would change the meaning of existing files.
    m_divider->addItems({"/ 1", "/ 2", "/ 3", "/ 4", "/ 6", "x 2", "/ 5"});
    const int paramIds[] = {IDC_P1, IDC_P2, IDC_P3, IDC_P4, IDC_P5};
    const int labelIds[] = {IDC_P1_LABEL, IDC_P2_LABEL, IDC_P3_LABEL, IDC_P4_LABEL, IDC_P5_LABEL};
    for (int r = 0; r < 5; ++r) {
        m_param[r] = edit(paramIds[r]);
        m_paramLabel[r] = new QLabel(kNotUsed, this);
        m_paramLabel[r]->setObjectName(IdName(labelIds[r]));
    }
    m_apply = new QPushButton("Apply", this);
    m_apply->setObjectName(IdName(IDC_APPLY));
    m_apply->setEnabled(false);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName(IdName(IDC_OK));

    auto* form = new QGridLayout;
    form->addWidget(new QLabel("Channel name:", this), 0, 0);
    form->addWidget(m_name, 0, 1);
    form->addWidget(new QLabel("Sampling rate:", this), 1, 0);
    form->addWidget(m_sampleRate, 1, 1);
    form->addWidget(new QLabel("Unit of measure:", this), 2, 0);
    form->addWidget(m_unit, 2, 1);
    auto* scale = new QGroupBox("Plotting scale", this);
    auto* scaleLayout = new QGridLayout(scale);
    scaleLayout->addWidget(new QLabel("Min", scale), 0, 0);
    scaleLayout->addWidget(m_min, 0, 1);
    scaleLayout->addWidget(new QLabel("Max", scale), 0, 2);
    scaleLayout->addWidget(m_max, 0, 3);
    auto* gain = new QGroupBox("Value  = (Value x A) + B", this);
    auto* gainLayout = new QGridLayout(gain);
    gainLayout->addWidget(new QLabel("A = ", gain), 0, 0);
    gainLayout->addWidget(m_a, 0, 1);
    gainLayout->addWidget(new QLabel("B = ", gain), 0, 2);
    gainLayout->addWidget(m_b, 0, 3);
    auto* filter = new QGroupBox("Filter steps", this);
    auto* filterLayout = new QHBoxLayout(filter);
    filterLayout->addWidget(new QLabel("Number", filter));
    filterLayout->addWidget(m_filter, 1);
    auto* params = new QGridLayout;
    // Measured over every text a label can take, not the ones now shown, so the value column stays
    // in place when the sensor kind changes.
    int labelWidth = 0;
    for (const char* text : kRowLabels)
        labelWidth = std::max(labelWidth, m_paramLabel[0]->fontMetrics().horizontalAdvance(QString::fromLatin1(text)));
    // The value column: room for a number or a divider, whichever shows.
    const int valueWidth = m_divider->fontMetrics().horizontalAdvance(QStringLiteral("-000000.00")) + 16;
    m_divider->setMinimumWidth(valueWidth);
    for (int r = 0; r < 5; ++r) {
        m_param[r]->setMinimumWidth(valueWidth);
        m_paramLabel[r]->setMinimumWidth(labelWidth + 2 * m_paramLabel[r]->margin());
        params->addWidget(m_paramLabel[r], r, 0);
        params->addWidget(m_param[r], r, 1);
    }
    // The divider list sits where the first parameter edit is, as wide as
    // the edits: its own width must not move the other fields.
    m_divider->setSizePolicy(QSizePolicy::Ignored, m_divider->sizePolicy().verticalPolicy());
    // Shares its cell with m_param[0]; WriteForm shows one of the two and hides the other.
    params->addWidget(m_divider, 0, 1);
    m_divider->hide();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_apply);
    buttons->addWidget(ok);
    auto* right = new QVBoxLayout;
    right->addLayout(form);
    right->addWidget(scale);
    right->addWidget(gain);
    right->addWidget(filter);
    right->addLayout(params);
    right->addStretch(1);
    // The tree and the fields scroll in a panel too small for them; the tabs
    // above and Apply and OK below stay in view.
    auto* fields = new QWidget(this);
    auto* body = new QHBoxLayout(fields);
    body->setContentsMargins(0, 0, 0, 0);
    body->addWidget(m_tree, 1);
    body->addLayout(right, 2);
    auto* scroller = new CPanelBody(fields, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(scroller, 1);
    layout->addLayout(buttons);
    // A panel too narrow for the tree beside the fields (docked on a small
    // screen) shows the tree above them, with a few channels in view, and
    // lets the parameter texts take two lines beside their values.
    const QFontMetrics labelMetrics = m_paramLabel[0]->fontMetrics();
    int twoLineWidth = 0;
    for (const char* text : kRowLabels)
        twoLineWidth = std::max(twoLineWidth, TwoLineWidth(labelMetrics, QString::fromLatin1(text)));
    // Seven rows, each at least as tall as the 16-pixel picture plus 4 of spacing: a font 14 high
    // gives 7 x 20 = 140.
    const int treeRows = 7 * (std::max(16, m_tree->fontMetrics().height()) + 4);
    scroller->StackWhenNarrow(body, [this, labelWidth, twoLineWidth, treeRows](bool stacked) {
        // Called for both arrangements, so each property set for the stacked one is also put back
        // for the wide one.
        for (QLabel* label : m_paramLabel) {
            label->setWordWrap(stacked);
            label->setMinimumWidth((stacked ? twoLineWidth : labelWidth) + 2 * label->margin());
            label->setMinimumHeight(stacked ? 2 * label->fontMetrics().lineSpacing() : 0);
        }
        m_tree->setMinimumHeight(stacked ? treeRows : 0);
    });

    // The test file keeps the name and the unit in Windows-1252, each on one
    // line: an edit that puts in a letter it lacks, or a line break, is
    // refused whole and never reaches the slots below.
    pelmora::RefuseUnstorableTyping(m_name, "channel name", "The name was left as it was.");
    pelmora::RefuseUnstorableTyping(m_unit, "unit of measure", "The unit was left as it was.");
    // The numbers take the same check: Apply would refuse a control character
    // only later, as "not a number", without saying which.
    const std::pair<QLineEdit*, const char*> numbers[] = {
        {m_min, "plotting scale's minimum"}, {m_max, "plotting scale's maximum"},
        {m_a, "factor A"},                   {m_b, "offset B"},
        {m_param[0], "first parameter"},     {m_param[1], "second parameter"},
        {m_param[2], "third parameter"},     {m_param[3], "fourth parameter"},
        {m_param[4], "fifth parameter"}};
    for (const auto& [e, what] : numbers)
        pelmora::RefuseUnstorableTyping(e, what, std::string("The ") + what + " was left as it was.");
    // Only the user's edits raise change flags: the signals below are the
    // ones Qt sends for user input, never for setText from WriteForm.
    connect(m_name, &QLineEdit::textEdited, this, [this] { OnChangeChannelName(); });
    const std::pair<QLineEdit*, int> edits[] = {{m_unit, kUnit},     {m_min, kMin},       {m_max, kMax},
                                                {m_a, kA},           {m_b, kB},           {m_param[0], kP1},
                                                {m_param[1], kP2},   {m_param[2], kP3},   {m_param[3], kP4},
                                                {m_param[4], kP5}};
    // The flag is copied into the lambda under its own name: the loop variable is gone by the time
    // the signal arrives.
    for (const auto& [e, flag] : edits) connect(e, &QLineEdit::textEdited, this, [this, f = flag] { MarkChanged(f); });
    connect(m_filter, QOverload<int>::of(&QComboBox::activated), this, [this] { MarkChanged(kFilter); });
    // The divider raises the flag of the first parameter, whose place it takes. OnApply tells the
    // two apart by m_rows.divider and the sensor kind.
    connect(m_divider, QOverload<int>::of(&QComboBox::activated), this, [this] { MarkChanged(kP1); });
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { OnSelchangedChannelTree(); });
    connect(m_tabs, &QTabBar::currentChanged, this, &CViewFormInfo::OnSelchangeTab);
    connect(m_apply, &QPushButton::clicked, this, [this] { OnApply(); });
    connect(ok, &QPushButton::clicked, this, &CViewFormInfo::OnOK);

    SetDocument(document);
}

CViewFormInfo::~CViewFormInfo() {
    // The listener holds a pointer to this panel, so it must be removed before the panel goes.
    if (m_document != nullptr && m_listener >= 0) m_document->RemoveHintListener(m_listener);
    // Nothing may escape a destructor: a write that throws, the making of
    // the file's path included, is told as a write that fails is.
    if (m_settings != nullptr)
        pelmora::GuardedSettingsWrite(CPelmoraSettings::MainIniPath,
                                      [this] { return m_settings->WriteGeneralSettings(); });
}

// Moves the panel to another document, or to none when null. Edits not yet applied are dropped:
// the flags are cleared before the tree is filled, because filling it calls OnApply, which would
// otherwise still see them.
void CViewFormInfo::SetDocument(CPelmoraDoc* document) {
    if (m_document != nullptr && m_listener >= 0) m_document->RemoveHintListener(m_listener);
    m_listener = -1;
    m_document = document;
    m_shownSlot = -1;
    m_shownChannel = -1;
    m_changed.fill(false);
    if (m_document != nullptr)
        m_listener = m_document->AddHintListener(this, [this](int hint, const void*) { OnUpdate(hint); });
    m_apply->setEnabled(false);
    // The -1 stands for no hint: the tabs are built anew, not in answer to a loaded or unloaded
    // run.
    RebuildTabs(-1);
    EnableControls();
    FillTreeForCurrentTab();
    // Filling the tree selects its first item, and that shows the channel. An empty tree selects
    // nothing, so the form is blanked here.
    if (m_tree->topLevelItemCount() == 0) ShowChannel();
}

bool CViewFormInfo::ApplyEnabled() const { return m_apply->isEnabled(); }

// Answers the document's hints. For a loaded or unloaded run the order matters: the tabs are
// rebuilt before the tree, since the tree is filled for whichever tab is then current.
void CViewFormInfo::OnUpdate(int hint) {
    switch (hint) {
    case HINT_CHANNEL_LIST_CHANGED:
        ShowChannel();
        RefreshChannelPictures();
        break;
    case HINT_CHANNEL_SELECTED:
        ShowInfoSelection();
        update();
        break;
    case HINT_RUN_LOADED:
    case HINT_RUN_UNLOADED:
        EnableControls();
        RebuildTabs(hint);
        FillTreeForCurrentTab();
        break;
    case HINT_GENERAL_INFO_CHANGED:
        RetitleTabs();
        break;
    default:
        break;
    }
}

void CViewFormInfo::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. Only a show made by the program moves the panel to the plotted run, so a restored
    // window keeps the tab the user chose.
    if (!event->spontaneous()) ShowPlottedRun();
}

// Brings the panel to the run in the plot. When there is no such run, no tab for it, or its tab is
// already current, only the channel pictures are brought up to date, and the form and any edits in
// it stay as they are.
void CViewFormInfo::ShowPlottedRun() {
    if (m_document == nullptr) return;
    int slot = m_document->GetCurrentSlot();
    int runIndex = m_document->GetCurrentRunIndex();
    if (slot < 0) {
        // Two runs compared: the first of them.
        int slotB = -1, runIndexB = -1;
        m_document->GetCompareRuns(slot, runIndex, slotB, runIndexB);
    }
    if (!m_document->IsSlotLoaded(slot) || runIndex < 0) {
        RefreshChannelPictures();
        return;
    }
    const QString title = QString::fromStdString(m_document->GetRunTitle(slot, runIndex));
    int tab = -1;
    // Tabs are matched by the run's title, and the first match is taken.
    for (int i = 0; i < m_tabs->count() && tab < 0; ++i)
        if (m_tabs->ItemLabel(i) == title) tab = i;
    if (tab < 0 || tab == m_tabs->currentIndex()) {
        RefreshChannelPictures();
        return;
    }
    // Pending edits belong to the old tab. If one of them is refused, the panel stays there.
    if (!OnApply()) return;
    {
        const QSignalBlocker block(m_tabs);
        m_tabs->SelectTab(tab);
    }
    // With the signals blocked OnSelchangeTab does not run, so its two steps, noting the tab and
    // filling the tree, are done here.
    m_tabIndex = tab;
    FillTreeForCurrentTab();
}

// Updates the pictures in place, without refilling the tree, so the selection and any pending
// edits are kept. Each item carries its channel number in UserRole and the state its picture shows
// in UserRole + 1.
void CViewFormInfo::RefreshChannelPictures() {
    const int slot = CurrentTabSlot();
    if (slot < 0 || m_document == nullptr || !m_document->IsSlotLoaded(slot)) return;
    const CQELGestioneDRKdragster* test = m_document->GetTest(slot);
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_tree->topLevelItem(i);
        const int channel = item->data(0, Qt::UserRole).toInt();
        if (channel < 0 || channel >= static_cast<int>(test->m_descMisure.size())) continue;
        const bool displayed = test->m_descMisure[static_cast<std::size_t>(channel)].selected != 0;
        // Only items whose state differs get a new picture drawn.
        if (item->data(0, Qt::UserRole + 1).toBool() == displayed) continue;
        item->setData(0, Qt::UserRole + 1, displayed);
        item->setIcon(0, ChannelIcon(displayed));
    }
}

void CViewFormInfo::RebuildTabs(int hint) {
    // Adding and removing tabs changes the current index. Without the block, each change would run
    // OnSelchangeTab, with its Apply and tree refill, on a half-built strip.
    const QSignalBlocker block(m_tabs);
    if (m_document == nullptr) {
        m_tabs->DeleteAllItems();
    } else {
        CRunTabStrip strip(*m_tabs, false);
        m_document->UpdateRunTabs(strip, 0, hint);
    }
    // No signal reported the new index, so it is noted here: OnSelchangeTab goes back to this tab
    // when Apply is refused.
    m_tabIndex = m_tabs->currentIndex();
    // Tabs filled while the panel is hidden leave the layout with the empty
    // strip's height: the strip keeps the height its tabs need.
    m_tabs->setMinimumHeight(m_tabs->sizeHint().height());
    m_tabs->updateGeometry();
}

void CViewFormInfo::RetitleTabs() {
    if (m_document == nullptr) return;
    {
        const QSignalBlocker block(m_tabs);
        CRunTabStrip strip(*m_tabs, false);
        m_document->RetitleRunTabs(strip);
    }
    // The shown channel's test has its new name: edits not yet applied still
    // go to it.
    const CQELGestioneDRKdragster* test =
        m_shownSlot >= 0 && m_document->IsSlotLoaded(m_shownSlot) ? m_document->GetTest(m_shownSlot) : nullptr;
    // ShownTest compares captions, so an old caption here would make it return null and the
    // pending edits would be lost. The path is compared first, to make sure that the renamed test
    // is the one in the form.
    if (test != nullptr && test->GetFilePath() == m_shownTestPath) m_shownTestCaption = test->GetTestCaption();
}

// The slot of the test behind the current tab, or -1 when there is no document or the tab does not
// name a run.
int CViewFormInfo::CurrentTabSlot() const {
    if (m_document == nullptr) return -1;
    CRunTabStrip strip(*m_tabs, false);
    int slot = -1, run = 0;
    if (m_document->ParseCurrentRunTab(strip, slot, run, 0) != 1) return -1;
    return slot;
}

// The test that the form was filled from, or null. A slot can be emptied and loaded again while
// edits are pending, so the path, caption and channel count noted by ShowChannel must all still
// match; otherwise edits meant for one test would be written to another.
CQELGestioneDRKdragster* CViewFormInfo::ShownTest() const {
    if (m_document == nullptr || m_shownSlot < 0 || m_shownChannel < 0) return nullptr;
    if (!m_document->IsSlotLoaded(m_shownSlot)) return nullptr;
    CQELGestioneDRKdragster* test = m_document->GetTest(m_shownSlot);
    std::int16_t channels = 0;
    test->GetChannelCount(&channels);
    if (test->GetFilePath() != m_shownTestPath || test->GetTestCaption() != m_shownTestCaption ||
        channels != m_shownTestChannels || m_shownChannel >= channels)
        return nullptr;
    return test;
}

// Loads the form from channel m_shownChannel of the current tab's test and notes that test's
// identity for ShownTest. The slot is taken from the tab here, so callers set only the channel
// beforehand.
void CViewFormInfo::ShowChannel() {
    m_shownSlot = CurrentTabSlot();
    m_rows = tagINFO_ROWS{};
    m_rows.label.fill(kNotUsed);
    CQELGestioneDRKdragster* test = nullptr;
    if (m_shownSlot >= 0 && m_shownChannel >= 0 && m_document != nullptr && m_document->IsSlotLoaded(m_shownSlot)) {
        test = m_document->GetTest(m_shownSlot);
        std::int16_t channels = 0;
        test->GetChannelCount(&channels);
        // The channel number can come from a test with more channels: number 9 in a test of 8
        // leaves the form blank.
        if (m_shownChannel >= channels) test = nullptr;
        m_shownTestPath = test ? test->GetFilePath() : std::string();
        m_shownTestCaption = test ? test->GetTestCaption() : std::string();
        m_shownTestChannels = channels;
    }
    if (test == nullptr) {
        m_nameText.clear();
        m_unitText.clear();
        m_rateText.clear();
        m_minValue = m_maxValue = m_aValue = m_bValue = 0;
        m_filterIndex = 0;
        // With no channel to write to, raised flags would have no meaning, so they are cleared
        // together with the fields.
        m_changed.fill(false);
        m_apply->setEnabled(false);
        WriteForm();
        return;
    }
    const DESCMISURE& d = test->m_descMisure[static_cast<std::size_t>(m_shownChannel)];
    m_nameText = QString::fromStdString(pelmora::Cp1252ToUtf8(pelmora::FieldToString(d.name)));
    // The unit the channel list shows: the one the values are in.
    m_unitText = QString::fromStdString(
        pelmora::Cp1252ToUtf8(pelmora::timeplot::ChannelUnitText(*m_sensors, d, PelmoraDrkOpenOptions())));
    m_minValue = d.plotMin;
    m_maxValue = d.plotMax;
    m_aValue = d.gain;
    m_bValue = d.offset;
    // Passes the list does not offer select no entry rather than a wrong one.
    m_filterIndex = d.smoothing >= 0 && d.smoothing < m_filter->count() ? d.smoothing : -1;
    const auto c = static_cast<std::size_t>(m_shownChannel);
    // The rate comes from a separate list that may be shorter than the channel list; a channel
    // without an entry shows no rate.
    m_rateText = c < test->m_measureState.size() ? QString::number(test->m_measureState[c].rateHz) : QString();
    m_rows = ParameterRows(d, PelmoraDrkOpenOptions()[0]);
    WriteForm();
}

// Copies the members into the widgets and reads nothing from the test. m_writingForm is set for
// the whole of it, so that MarkChanged ignores any signal these writes cause.
void CViewFormInfo::WriteForm() {
    m_writingForm = true;
    pelmora::SetEditText(m_name, m_nameText);
    pelmora::SetEditText(m_unit, m_unitText);
    m_sampleRate->setText(m_rateText);
    m_min->setText(FloatText(m_minValue));
    m_max->setText(FloatText(m_maxValue));
    m_a->setText(FloatText(m_aValue));
    m_b->setText(FloatText(m_bValue));
    m_filter->setCurrentIndex(m_filterIndex);
    // A field is usable only when a test is loaded and its row also allows it.
    const bool enabled = m_document != nullptr && m_document->GetLoadedTestCount() > 0;
    m_unit->setEnabled(enabled && m_rows.unitEnabled);
    for (int r = 0; r < 5; ++r) {
        m_paramLabel[r]->setText(QString::fromStdString(m_rows.label[r]));
        m_paramLabel[r]->setEnabled(enabled && m_rows.labelEnabled[r]);
        m_param[r]->setText(FloatText(m_rows.value[r]));
        m_param[r]->setEnabled(enabled && m_rows.editEnabled[r]);
    }
    m_divider->setVisible(m_rows.divider);
    m_param[0]->setVisible(!m_rows.divider);
    m_divider->setEnabled(enabled && m_rows.divider);
    m_divider->setCurrentIndex(m_rows.divider ? m_rows.dividerIndex : -1);
    m_writingForm = false;
}

// Notes that a field was edited by the user. The flag stays up until OnApply succeeds or the form
// is given no channel or another document.
void CViewFormInfo::MarkChanged(int flag) {
    if (m_writingForm) return;
    m_changed[static_cast<std::size_t>(flag)] = true;
    m_apply->setEnabled(true);
}

// Follows the typing of the name: the tree shows the new name at once, while the test gets it only
// from OnApply. m_nameText holds the last name that was not empty, so deleting the whole of "RPM"
// brings "RPM" back.
void CViewFormInfo::OnChangeChannelName() {
    MarkChanged(kName);
    std::string text = pelmora::Utf8ToCp1252(m_name->text().toStdString());
    // Despite its name the call also cleans the text it is given, and its result says whether the
    // edit must be rewritten to match.
    const bool cleaned = CQELGestioneUtility::HasSpecialChars(text);
    if (text.empty()) {
        // The name never becomes empty: the last one comes back.
        m_writingForm = true;
        pelmora::SetEditText(m_name, m_nameText);
        m_name->end(false);
        m_writingForm = false;
        return;
    }
    // Converting back from Windows-1252 gives the name as the file will hold it, so the tree shows
    // that and not the raw typing.
    m_nameText = QString::fromStdString(pelmora::Cp1252ToUtf8(text));
    if (cleaned) {
        m_writingForm = true;
        pelmora::SetEditText(m_name, m_nameText);
        m_name->end(false);
        m_writingForm = false;
    }
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_tree->topLevelItem(i);
        if (item->data(0, Qt::UserRole).toInt() == m_shownChannel) item->setText(0, m_nameText);
    }
}

// Writes the pending edits to the shown channel. Returns false only when a number is refused; with
// nothing pending it returns true, so every way out of a channel can call it first and go on only
// when it succeeds.
bool CViewFormInfo::OnApply() {
    // Every number is read before anything is written, so one bad field
    // refuses the whole Apply and all edits stay where they are.
    struct Field {
        QLineEdit* edit;
        int flag;
        double value;
    };
    Field fields[] = {{m_min, kMin, 0},       {m_max, kMax, 0},       {m_a, kA, 0},           {m_b, kB, 0},
                      {m_param[0], kP1, 0}, {m_param[1], kP2, 0}, {m_param[2], kP3, 0}, {m_param[3], kP4, 0},
                      {m_param[4], kP5, 0}};
    for (Field& f : fields) {
        // Only edited fields are read. The others show rounded text: 2000 mm appears as 78.7402
        // inches, which would read back as about 2000.001, so rewriting them would shift values
        // that nobody touched.
        if (!m_changed[static_cast<std::size_t>(f.flag)]) continue;
        // The first edit is hidden behind the divider list, so its text is not the user's and must
        // not be checked.
        if (f.flag == kP1 && m_rows.divider) continue;
        if (!pelmora::ParseDouble(f.edit->text().toStdString(), f.value) || !std::isfinite(f.value)) {
            pelmora::ShowMessage(kNotANumber, pelmora::MessageIcon::Error);
            f.edit->setFocus();
            f.edit->selectAll();
            return false;
        }
    }
    const auto value = [&](int flag) {
        for (const Field& f : fields)
            if (f.flag == flag) return f.value;
        return 0.0;
    };
    const auto changed = [&](int flag) { return m_changed[static_cast<std::size_t>(flag)]; };

    // Null when the slot no longer holds the test the form was filled from. The edits are then
    // dropped and the call still succeeds, so the caller can move on.
    CQELGestioneDRKdragster* test = ShownTest();
    bool recompute = false;
    if (test != nullptr) {
        DESCMISURE& d = test->m_descMisure[static_cast<std::size_t>(m_shownChannel)];
        const int kind = d.sensorType;
        if (changed(kName)) {
            std::string name = pelmora::Utf8ToCp1252(m_name->text().toStdString());
            CQELGestioneUtility::HasSpecialChars(name);
            // A name that is empty after cleaning is not stored; the record keeps its old one.
            if (!name.empty()) pelmora::CopyToField(d.name, name.substr(0, kNameLength));
        }
        if (changed(kUnit))
            pelmora::CopyToField(d.unit, pelmora::Utf8ToCp1252(m_unit->text().toStdString()).substr(0, kUnitLength));
        if (changed(kMax)) {
            // Limited while still a double: a typed 1e300 becomes 1000000 before the narrowing to
            // float, which could not hold it.
            d.plotMax = static_cast<float>(std::clamp(value(kMax), -1000000.0, 1000000.0));
            if (m_settings) m_settings->SetAutoscale(m_shownChannel, nullptr, &d.plotMax);
        }
        if (changed(kMin)) {
            d.plotMin = static_cast<float>(std::clamp(value(kMin), -1000000.0, 1000000.0));
            if (m_settings) m_settings->SetAutoscale(m_shownChannel, &d.plotMin, nullptr);
        }
        // The factor, the offset, the filter and the sensor parameters change the samples
        // themselves and need a recompute. The name, the unit and the plotting scale do not.
        if (changed(kA)) {
            d.gain = static_cast<float>(std::clamp(value(kA), -1000.0, 1000.0));
            recompute = true;
        }
        if (changed(kB)) {
            d.offset = static_cast<float>(std::clamp(value(kB), -500000.0, 500000.0));
            recompute = true;
        }
        if (changed(kFilter)) {
            d.smoothing = static_cast<std::int16_t>(std::clamp(m_filter->currentIndex(), 0, 5));
            recompute = true;
        }
        // The parameter edits below all work on this copy, which goes back into the record once,
        // after the last of them.
        tagCALIBRAZIONE_SENSORE p = Params(d);
        const int speedFlag = PelmoraDrkOpenOptions()[0];
        if (changed(kP1)) {
            if (kind == 0) {
                const int s = m_divider->currentIndex();
                if (s >= 0 && s <= 6) {
                    // Choosing the original divider removes the correction instead of storing it.
                    // With c[0] = 2, picking position 4 sets the marker and c[3] = 4; picking
                    // position 2 again clears the marker and c[0] counts once more.
                    if (s == static_cast<int>(p.c[0])) {
                        p.c[2] = 0.0f;
                    } else {
                        p.c[2] = kCorrectedMarker;
                        p.c[3] = static_cast<float>(s);
                    }
                }
            } else if (IsSpeedKind(kind)) {
                // The least circumference is 10 in the unit shown, applied before the conversion:
                // 5 typed in inches becomes 10, stored as 254 mm.
                double shown = std::max(value(kP1), 10.0);
                if (speedFlag == 1) shown *= kMmPerInch;
                // Setting the marker switches both values to their corrected places, so on the
                // first correction the magnets are carried over to c[4]. Without that, the form
                // would read whatever c[4] held before.
                if (p.c[2] != kCorrectedMarker) p.c[4] = p.c[1];
                p.c[3] = static_cast<float>(shown);
                p.c[2] = kCorrectedMarker;
            } else if (IsLinearKind(kind) || kind == 70) {
                p.c[0] = static_cast<float>(value(kP1));
            }
        }
        if (changed(kP2)) {
            if (IsSpeedKind(kind)) {
                const double magnets = std::max(value(kP2), 1.0);
                // The same carrying over for the circumference. When both rows were edited, the
                // first has already set the marker, so its new c[3] is not overwritten here.
                if (p.c[2] != kCorrectedMarker) p.c[3] = p.c[0];
                // Magnets are stored as a whole number of at least 1: 4.7 becomes 4 and 0.5
                // becomes 1.
                p.c[4] = static_cast<float>(std::trunc(std::min(magnets, 1.0e9)));
                p.c[2] = kCorrectedMarker;
            } else if (kind == 7 || IsLinearKind(kind) || kind == 38) {
                p.c[1] = static_cast<float>(value(kP2));
            } else if (kind == 30) {
                p.c[1] = static_cast<float>(std::max(value(kP2), 0.0));
            }
        }
        if (changed(kP3)) {
            // For kind 8 the bottom value is never above zero and the top value, below, never
            // under it: a bottom of 2 is stored as 0, while -1.5 stays.
            if (kind == 8) p.c[2] = static_cast<float>(std::min(value(kP3), 0.0));
            else if (IsLinearKind(kind)) p.c[2] = static_cast<float>(value(kP3));
        }
        if (changed(kP4) && (IsLinearKind(kind) || kind == 38)) p.c[3] = static_cast<float>(value(kP4));
        if (changed(kP5) && kind == 8) p.c[4] = static_cast<float>(std::max(value(kP5), 0.0));
        SetParams(d, p);
        const bool params = changed(kP1) || changed(kP2) || changed(kP3) || changed(kP4) || changed(kP5);
        if (params) recompute = true;
        // Runs after SetParams, so the new parameters are in the record, and before the hints, so
        // that views drawing in answer to them find the new samples.
        if (recompute) RecomputeChannel(m_shownSlot, m_shownChannel);

        // One hint for each kind of edit. The five parameters share a single hint, sent after
        // these.
        const std::pair<int, int> hints[] = {{kName, HINT_CHANNEL_NAME_CHANGED},  {kUnit, HINT_CHANNEL_UNIT_CHANGED},
                                             {kMax, HINT_CHANNEL_MAX_CHANGED},    {kMin, HINT_CHANNEL_MIN_CHANGED},
                                             {kA, HINT_CHANNEL_FACTOR_CHANGED},   {kB, HINT_CHANNEL_OFFSET_CHANGED},
                                             {kFilter, HINT_CHANNEL_FILTER_CHANGED}};
        for (const auto& [flag, hint] : hints) {
            if (!changed(flag)) continue;
            test->SetModified(1);
            m_document->NotifyViews(this, hint);
        }
        if (params) {
            test->SetModified(1);
            m_document->NotifyViews(this, HINT_CHANNEL_PARAMS_CHANGED);
        }
    }
    m_changed.fill(false);
    // The form shows what was stored; a test that has gone shows nothing.
    if (test != nullptr && ShownTest() == test) {
        const int slot = m_shownSlot;
        const int tabSlot = CurrentTabSlot();
        // When the user has just clicked another tab, the strip is already on the new one while
        // the edits went to the old. ShowChannel reads the current tab, so calling it then would
        // show the old channel number in the other test.
        if (tabSlot == slot) ShowChannel();
    }
    if (m_settings != nullptr) {
        m_settings->WriteAutoscaleIni();
        // Written on every Apply as well, so a crash later loses nothing.
        m_settings->WriteGeneralSettings();
    }
    m_apply->setEnabled(false);
    return true;
}

// Brings the samples in line with changed settings. Every math channel is rebuilt as well, since
// any of them may use the edited one: with 12 logged channels out of 15, an edit to channel 3
// rebuilds 3, 12, 13 and 14. A slot that is not loaded or a channel out of range does nothing.
void CViewFormInfo::RecomputeChannel(int slot, int channel) {
    if (m_document == nullptr || !m_document->IsSlotLoaded(slot)) return;
    CQELGestioneDRKdragster* test = m_document->GetTest(slot);
    std::int16_t channels = 0;
    test->GetChannelCount(&channels);
    if (channel < 0 || channel >= channels) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The same steps as opening the file: the channel from its logged data
    // (gain, offset and smoothing applied once), then every math channel in
    // order from its sources with its own gain and offset.
    const int logged = test->m_descProva.loggedCount;
    const auto rebuild = [test, logged](int m) {
        // The drag speed and acceleration are taken run by run from the
        // driveshaft, as the open makes them: their formula would differentiate
        // across the gap between two runs and use the first run's gearing for all.
        const std::int16_t drag = test->m_descMisure[static_cast<std::size_t>(m)].dragComputation;
        if (m >= logged && (drag == 1 || drag == 4)) {
            test->RecomputeMathChannel(m, 1);
            test->ApplyGainOffset(m);
        } else {
            test->LoadChannelSamples(m, nullptr, 0);
        }
    };
    rebuild(channel);
    // The edited channel was rebuilt first, so that the math channels read its new samples; it is
    // skipped here so as not to be done twice.
    for (int m = std::max(logged, 0); m < channels; ++m)
        if (m != channel) rebuild(m);
    QApplication::restoreOverrideCursor();
    // A formula that names a channel renamed since the load is refused now.
    test->TellRefusedFormulas();
}

void CViewFormInfo::OnOK() {
    // A refused number keeps the panel open with the faulty field selected.
    if (!OnApply()) return;
    if (m_document != nullptr) m_document->ToggleMeasureInfoBar();
}

// Fills the tree with the channels of the test in this slot and selects the first. The slot must
// be loaded: the test is used without a check, and FillTreeForCurrentTab makes sure of it.
void CViewFormInfo::FillChannelTree(int slot) {
    if (slot < 0 || slot >= CPelmoraDoc::kSlotCount || m_document == nullptr) return;
    // Pending edits go to the channel shown until now; a refused Apply keeps
    // the tree and the edits as they are.
    if (!OnApply()) return;
    // Clearing the tree changes its current item. Left on, the event would be taken for the user
    // leaving the channel and would blank the form.
    m_treeEvents = false;
    m_tree->clear();
    m_treeEvents = true;
    CQELGestioneDRKdragster* test = m_document->GetTest(slot);
    std::int16_t channels = 0;
    test->GetChannelCount(&channels);
    for (int i = 0; i < channels; ++i) {
        const DESCMISURE& d = test->m_descMisure[static_cast<std::size_t>(i)];
        auto* item = new QTreeWidgetItem(m_tree);
        item->setText(0, QString::fromStdString(pelmora::Cp1252ToUtf8(pelmora::FieldToString(d.name))));
        item->setData(0, Qt::UserRole, i);
        item->setData(0, Qt::UserRole + 1, d.selected != 0);
        item->setIcon(0, ChannelIcon(d.selected != 0));
    }
    if (m_tree->topLevelItemCount() > 0) {
        // Done with events on: this selection is what makes OnSelchangedChannelTree set
        // m_shownChannel and show the channel.
        m_tree->setCurrentItem(m_tree->topLevelItem(0));
        FocusTree();
    }
}

void CViewFormInfo::FocusTree() {
    // A hidden panel cannot take the keys: the focus left in it would go, once
    // a box closes, to the first widget of the main window, and that widget's
    // frame would come to the front.
    if (m_tree->isVisible()) m_tree->setFocus();
}

void CViewFormInfo::FillTreeForCurrentTab() {
    const int slot = CurrentTabSlot();
    if (slot >= 0 && slot < CPelmoraDoc::kSlotCount && m_document != nullptr && m_document->IsSlotLoaded(slot)) {
        FillChannelTree(slot);
    } else {
        m_treeEvents = false;
        m_tree->clear();
        m_treeEvents = true;
    }
}

void CViewFormInfo::OnSelchangedChannelTree() {
    // False while the panel itself clears the tree or puts a selection back, so those steps do not
    // start another Apply.
    if (!m_treeEvents) return;
    // Read before OnApply, while the tree is as the user left it. The item is null when nothing is
    // selected, which gives channel -1 and a blank form.
    QTreeWidgetItem* item = m_tree->currentItem();
    if (!OnApply()) {
        // The edits belong to the channel shown: it stays selected.
        m_treeEvents = false;
        for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
            if (m_tree->topLevelItem(i)->data(0, Qt::UserRole).toInt() == m_shownChannel)
                m_tree->setCurrentItem(m_tree->topLevelItem(i));
        m_treeEvents = true;
        return;
    }
    m_shownChannel = item != nullptr ? item->data(0, Qt::UserRole).toInt() : -1;
    ShowChannel();
}

// The strip has already moved when this runs, so a refused Apply has to move it back to
// m_tabIndex, with signals blocked to keep this from being called again.
void CViewFormInfo::OnSelchangeTab(int index) {
    if (!OnApply()) {
        const QSignalBlocker block(m_tabs);
        m_tabs->SelectTab(m_tabIndex);
        return;
    }
    m_tabIndex = index;
    FillTreeForCurrentTab();
}

// Moves the panel to the channel the document names in m_infoSlot and m_infoChannel. A slot out of
// range or without a tab changes nothing.
void CViewFormInfo::ShowInfoSelection() {
    if (m_document == nullptr) return;
    const int slot = m_document->m_infoSlot;
    const int channel = m_document->m_infoChannel;
    if (slot < 0 || slot >= CPelmoraDoc::kSlotCount) return;
    CRunTabStrip strip(*m_tabs, false);
    int tab = -1;
    // Only the slot is compared, not the run: channel settings belong to the whole test, so the
    // first tab of that slot will do.
    for (int i = 0; i < m_tabs->count() && tab < 0; ++i) {
        int s = -1, run = 0;
        if (m_document->ParseRunTab(strip, i, s, run, 0) == 1 && s == slot) tab = i;
    }
    if (tab < 0) return;
    if (m_tabs->currentIndex() != tab) {
        if (!OnApply()) return;
        const QSignalBlocker block(m_tabs);
        m_tabs->SelectTab(tab);
        m_tabIndex = tab;
    }
    FillTreeForCurrentTab();
    // Refilling can leave a tab without a run or on another slot, and there the channel number
    // would mean a different channel.
    if (CurrentTabSlot() != slot) return;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_tree->topLevelItem(i);
        if (item->data(0, Qt::UserRole).toInt() != channel) continue;
        m_tree->setCurrentItem(item);
        FocusTree();
        m_shownChannel = channel;
        // Qt sends no signal when the item was already the current one, so the form is filled
        // directly as well.
        ShowChannel();
        return;
    }
}

void CViewFormInfo::EnableControls() {
    const bool enabled = m_document != nullptr && m_document->GetLoadedTestCount() > 0;
    // Only direct children are switched, because Qt disables what is inside a disabled widget too.
    // Switching the containers back on leaves alone the fields that WriteForm disabled one by one.
    // Apply is left out, since its state tells whether edits are pending; it is only ever turned
    // off here.
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w != m_apply) w->setEnabled(enabled);
    if (!enabled) m_apply->setEnabled(false);
}
