#include "analysis/gearing/dlg_gearsettings.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "_common_code/gestione_utilita/floatutils.h"
#include "_common_code/xwinapp/qelguiutility.h"
#include "analysis/core/pelmoraappcontext.h"
#include "analysis/core/pelmorasettings.h"
#include "platform/number_text.h"

namespace {

constexpr std::uint16_t kDriveMin = 8, kDriveMax = 50, kDriveFallback = 18;
constexpr std::uint16_t kDrivenMin = 50, kDrivenMax = 100, kDrivenFallback = 80;

int VehicleType()
{
    int type = 0;
    if (const CPelmoraSettings* settings = PelmoraAppContext().settings)
        settings->GetVehicleType(type);
    return type;
}

QPushButton* MakeButton(const char* text, int id, QWidget* parent)
{
    auto* b = new QPushButton(QString::fromLatin1(text), parent);
    b->setObjectName(QString::number(id));
    b->setAutoDefault(false);
    return b;
}

}  // namespace

CDlg_GearSettings::CDlg_GearSettings(QWidget* parent) : CDlg_GearSettings(DefaultFilePath(), parent) {}

CDlg_GearSettings::CDlg_GearSettings(std::filesystem::path file, QWidget* parent)
    : QDialog(parent), CINIGearSettings(std::move(file))
{
    Reload();
    Build();
    OnInitDialog();
}

CDlg_GearSettings::~CDlg_GearSettings() = default;

void CDlg_GearSettings::Build()
{
    setWindowTitle(QStringLiteral("Gear settings"));
    setObjectName(QStringLiteral("183"));

    auto* ratios = new QGroupBox(QStringLiteral("Gear ratios"), this);
    auto* wheels = new QGroupBox(QStringLiteral("Wheels"), this);

    gearCountLabel_ = new QLabel(QStringLiteral("Number of gears"), ratios);
    gearCountLabel_->setObjectName(QStringLiteral("1711"));
    gearCountLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    gearCountEdit_ = new QLineEdit(ratios);
    gearCountEdit_->setObjectName(QStringLiteral("1700"));
    gearCountEdit_->setMaximumWidth(40);
    gearCountEdit_->installEventFilter(this);
    // Each number is read from its leading digits: "1<ESC>2" would be kept as
    // 1 without a word, so what the settings cannot hold is refused as typed.
    pelmora::RefuseUnstorableTyping(gearCountEdit_, "number of gears", "The number of gears was left as it was.");
    gearBeingLabel_ = new QLabel(QStringLiteral("This gear being"), ratios);
    gearBeingLabel_->setObjectName(QStringLiteral("1710"));
    gearBeingLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    gearCombo_ = new QComboBox(ratios);
    gearCombo_->setObjectName(QStringLiteral("1601"));

    auto makeColumn = [this](QWidget* parent, const char* title, const char* what, ListControls& controls,
                             int listId, int editId, int addId, int setId, int deleteId, ListKind kind) {
        auto* column = new QGridLayout();
        if (title) {
            auto* label = new QLabel(QString::fromLatin1(title), parent);
            label->setAlignment(Qt::AlignCenter);
            column->addWidget(label, 0, 0, 1, 2);
        }
        controls.list = new QListWidget(parent);
        controls.list->setObjectName(QString::number(listId));
        controls.list->setMinimumHeight(110);
        controls.edit = new QLineEdit(parent);
        controls.edit->setObjectName(QString::number(editId));
        pelmora::RefuseUnstorableTyping(controls.edit, what, std::string("The ") + what + " was left as it was.");
        QPushButton* add = MakeButton("Add", addId, parent);
        QPushButton* set = MakeButton("Set", setId, parent);
        QPushButton* del = MakeButton("Delete", deleteId, parent);
        connect(add, &QPushButton::clicked, this, [this, kind] { AddValue(kind); });
        connect(set, &QPushButton::clicked, this, [this, kind] { SetValue(kind); });
        connect(del, &QPushButton::clicked, this, [this, kind] { DeleteValue(kind); });
        auto* buttons = new QVBoxLayout();
        buttons->addWidget(controls.edit);
        buttons->addWidget(add);
        buttons->addWidget(set);
        buttons->addWidget(del);
        buttons->addStretch();
        column->addWidget(controls.list, 1, 0);
        column->addLayout(buttons, 1, 1);
        return column;
    };

    auto* ratioLayout = new QGridLayout(ratios);
    auto* countRow = new QHBoxLayout();
    countRow->addWidget(gearCountLabel_);
    countRow->addWidget(gearCountEdit_);
    countRow->addStretch();
    countRow->addWidget(gearBeingLabel_);
    countRow->addWidget(gearCombo_);
    ratioLayout->addLayout(countRow, 0, 0, 1, 2);
    ratioLayout->addLayout(makeColumn(ratios, "Drive gear", "drive gear", drive_, 1004, 1701, 1677, 1702, 1703, ListKind::Drive), 1,
                           0);
    ratioLayout->addLayout(
        makeColumn(ratios, "Driven gear", "driven gear", driven_, 1006, 1707, 1679, 1708, 1709, ListKind::Driven), 1, 1);

    auto* wheelLayout = new QVBoxLayout(wheels);
    wheelLayout->addSpacing(gearCombo_->sizeHint().height());
    wheelLayout->addLayout(makeColumn(wheels, nullptr, "wheel circumference", wheel_, 1005, 1704, 1678, 1705, 1706, ListKind::Wheel));

    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("1"));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto* top = new QHBoxLayout();
    top->addWidget(ratios, 2);
    top->addWidget(wheels, 1);
    auto* bottom = new QHBoxLayout();
    bottom->addStretch();
    bottom->addWidget(close);
    auto* main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addLayout(bottom);
}

void CDlg_GearSettings::OnInitDialog()
{
    ShowTexts();
    if (VehicleType() == 0) {
        gearCountLabel_->setEnabled(false);
        gearCountEdit_->setEnabled(false);
        gearBeingLabel_->setEnabled(false);
        gearCombo_->setEnabled(false);
    }
    gearCombo_->addItem(QStringLiteral("Final drive"));
    gearCombo_->setCurrentIndex(-1);
    FillDriveList();
    FillDrivenList();
    FillWheelList();
}

void CDlg_GearSettings::ReadTexts()
{
    driveText = drive_.edit->text();
    drivenText = driven_.edit->text();
    wheelText = wheel_.edit->text();
    gearCountText = gearCountEdit_->text();
}

void CDlg_GearSettings::ShowTexts()
{
    drive_.edit->setText(driveText);
    driven_.edit->setText(drivenText);
    wheel_.edit->setText(wheelText);
    gearCountEdit_->setText(gearCountText);
}

CDlg_GearSettings::ListControls& CDlg_GearSettings::Controls(ListKind kind)
{
    return kind == ListKind::Drive ? drive_ : (kind == ListKind::Driven ? driven_ : wheel_);
}

QString& CDlg_GearSettings::TextOf(ListKind kind)
{
    return kind == ListKind::Drive ? driveText : (kind == ListKind::Driven ? drivenText : wheelText);
}

void CDlg_GearSettings::FillList(ListKind kind)
{
    QListWidget* list = Controls(kind).list;
    list->clear();
    if (kind == ListKind::Wheel) {
        for (float t : tires)
            list->addItem(QString::fromStdString(pelmora::FormatC("%.2f", static_cast<double>(t))));
    } else {
        for (std::uint16_t t : kind == ListKind::Drive ? driveTeeth : drivenTeeth)
            list->addItem(QString::number(t));
    }
    if (list->count() > 0)
        list->setCurrentRow(0);
}

void CDlg_GearSettings::FillDriveList()
{
    FillList(ListKind::Drive);
}

void CDlg_GearSettings::FillDrivenList()
{
    FillList(ListKind::Driven);
}

void CDlg_GearSettings::FillWheelList()
{
    FillList(ListKind::Wheel);
}

bool CDlg_GearSettings::ParseEdit(ListKind kind, std::uint16_t& teeth, float& wheel, QString& formatted)
{
    const std::string text = TextOf(kind).toStdString();
    switch (kind) {
    case ListKind::Drive:
        if (!ParseWordInRange(text, teeth, kDriveMin, kDriveMax, kDriveFallback))
            return false;
        formatted = QString::number(teeth);
        return true;
    case ListKind::Driven:
        if (!ParseWordInRange(text, teeth, kDrivenMin, kDrivenMax, kDrivenFallback))
            return false;
        formatted = QString::number(teeth);
        return true;
    case ListKind::Wheel:
        if (!ParseFloatInRange(text, wheel, TireMin, TireMax, TireDefault))
            return false;
        formatted = QString::fromStdString(pelmora::FormatC("%.2f", static_cast<double>(wheel)));
        return true;
    }
    return false;
}

int CDlg_GearSettings::SelectedRow(ListKind kind)
{
    const QListWidget* list = Controls(kind).list;
    const QListWidgetItem* selected = pelmora::SelectedListItem(list);
    return selected ? list->row(selected) : -1;
}

int CDlg_GearSettings::FindValue(ListKind kind, std::uint16_t teeth, float wheel) const
{
    if (kind == ListKind::Wheel) {
        // Wheel sizes are shown and stored with two decimals: sizes closer than
        // that are one wheel, or the list would show it twice.
        for (std::size_t i = 0; i < tires.size(); ++i)
            if (FloatEqualTol(&tires[i], &wheel, kTireTolerance))
                return static_cast<int>(i);
        return -1;
    }
    const std::vector<std::uint16_t>& list = kind == ListKind::Drive ? driveTeeth : drivenTeeth;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] == teeth)
            return static_cast<int>(i);
    return -1;
}

void CDlg_GearSettings::SaveList(ListKind kind)
{
    switch (kind) {
    case ListKind::Drive:
        SaveDriveGears();
        break;
    case ListKind::Driven:
        SaveDrivenGears();
        break;
    case ListKind::Wheel:
        SaveTires();
        break;
    }
}

void CDlg_GearSettings::AddValue(ListKind kind)
{
    ReadTexts();
    std::uint16_t teeth = 0;
    float wheel = 0.0f;
    QString formatted;
    if (!ParseEdit(kind, teeth, wheel, formatted))
        return;
    TextOf(kind) = formatted;
    ShowTexts();
    if (FindValue(kind, teeth, wheel) >= 0)
        return;
    if (kind == ListKind::Wheel) {
        if (static_cast<int>(tires.size()) >= kMaxListEntries)
            return;
        tires.push_back(wheel);
    } else {
        std::vector<std::uint16_t>& list = kind == ListKind::Drive ? driveTeeth : drivenTeeth;
        if (static_cast<int>(list.size()) >= kMaxListEntries)
            return;
        list.push_back(teeth);
    }
    SaveList(kind);
    FillList(kind);
}

void CDlg_GearSettings::SetValue(ListKind kind)
{
    ReadTexts();
    std::uint16_t teeth = 0;
    float wheel = 0.0f;
    QString formatted;
    if (!ParseEdit(kind, teeth, wheel, formatted))
        return;
    TextOf(kind) = formatted;
    const int row = SelectedRow(kind);
    if (row < 0)
        return;
    if (FindValue(kind, teeth, wheel) >= 0)
        return;
    if (kind == ListKind::Wheel) {
        if (static_cast<std::size_t>(row) >= tires.size())
            return;
        tires[static_cast<std::size_t>(row)] = wheel;
    } else {
        std::vector<std::uint16_t>& list = kind == ListKind::Drive ? driveTeeth : drivenTeeth;
        if (static_cast<std::size_t>(row) >= list.size())
            return;
        list[static_cast<std::size_t>(row)] = teeth;
    }
    SaveList(kind);
    FillList(kind);
    ShowTexts();
}

void CDlg_GearSettings::DeleteValue(ListKind kind)
{
    const int row = SelectedRow(kind);
    if (row < 0)
        return;
    if (kind == ListKind::Wheel) {
        if (static_cast<std::size_t>(row) >= tires.size())
            return;
        tires.erase(tires.begin() + row);
    } else {
        std::vector<std::uint16_t>& list = kind == ListKind::Drive ? driveTeeth : drivenTeeth;
        if (static_cast<std::size_t>(row) >= list.size())
            return;
        list.erase(list.begin() + row);
    }
    SaveList(kind);
    FillList(kind);
}

void CDlg_GearSettings::OnAddDrive() { AddValue(ListKind::Drive); }
void CDlg_GearSettings::OnSetDrive() { SetValue(ListKind::Drive); }
void CDlg_GearSettings::OnDeleteDrive() { DeleteValue(ListKind::Drive); }
void CDlg_GearSettings::OnAddDriven() { AddValue(ListKind::Driven); }
void CDlg_GearSettings::OnSetDriven() { SetValue(ListKind::Driven); }
void CDlg_GearSettings::OnDeleteDriven() { DeleteValue(ListKind::Driven); }
void CDlg_GearSettings::OnAddWheel() { AddValue(ListKind::Wheel); }
void CDlg_GearSettings::OnSetWheel() { SetValue(ListKind::Wheel); }
void CDlg_GearSettings::OnDeleteWheel() { DeleteValue(ListKind::Wheel); }

void CDlg_GearSettings::OnKillfocusGearCount()
{
    ReadTexts();
    ParseWordInRange(gearCountText.toStdString(), gearCount, 1, 10, 4);
    gearCountText = QString::number(gearCount);
    ShowTexts();
}

bool CDlg_GearSettings::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == gearCountEdit_ && event->type() == QEvent::FocusOut)
        OnKillfocusGearCount();
    return QDialog::eventFilter(watched, event);
}
