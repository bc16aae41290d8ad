#include "analysis/run_report/dlg_custom_db_select.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "_common_code/xwinapp/qelguiutility.h"
#include "analysis/core/pelmoraappcontext.h"
#include "analysis/run_report/checkcombobox.h"
#include "analysis/run_report/dlg_custom_db_select_internal.h"
#include "analysis/run_report/personalcriteria.h"
#include "platform/notifier.h"
#include "platform/settings_writes.h"
#include "platform/text_codec.h"

using namespace custom_db_select;

namespace {

constexpr const char* kSelectHint = "Select a Criterion to edit its parameters";
constexpr const char* kNameText = "Criterion Name";
constexpr const char* kRestrictionTexts[4] = {"Championship", "Track", "Racer", "Vehicle"};

}  // namespace

CDlg_Custom_DB_Select::CDlg_Custom_DB_Select(QWidget* parent) : CDlg_Custom_DB_Select(kNothing, parent) {}

CDlg_Custom_DB_Select::CDlg_Custom_DB_Select(int openMode, QWidget* parent, CQELGestioneDBProvePelmora* database)
    : QDialog(parent),
      m_openRequest(openMode),
      m_database(database ? database : PelmoraAppContext().testDatabase)
{
    setObjectName(QStringLiteral("184"));
    setWindowTitle(QStringLiteral("Edit Personal Selection Criteria"));
    BuildControls();
    Initialise();
}

CDlg_Custom_DB_Select::~CDlg_Custom_DB_Select()
{
    // The controls outlive the members while the base class deletes them: an
    // open check combo list that closes then must not reach the criteria.
    DropClicks(false);
    for (QWidget* control : findChildren<QWidget*>()) {
        control->disconnect(this);
        control->removeEventFilter(this);
    }
}

bool CDlg_Custom_DB_Select::LocateCriterion(std::int32_t itemId, CustomSelectList& list, CustomSelectList*& holder,
                                            std::size_t& position)
{
    return CPersonalCriteria::LocateCriterion(itemId, list, holder, position);
}

const CPersonalCriteria::Codes* CDlg_Custom_DB_Select::RestrictSelectionToParent(CustomSelectParam& criterion,
                                                                                 CustomSelectList& list)
{
    return CPersonalCriteria::RestrictSelectionToParent(criterion, list);
}

void CDlg_Custom_DB_Select::InheritFromParent(CustomSelectParam& criterion, int kind, CustomSelectList& list)
{
    CPersonalCriteria::InheritFromParent(criterion, kind, list);
}

void CDlg_Custom_DB_Select::BuildControls()
{
    auto* criteriaBox = new QGroupBox(QStringLiteral("Selection Criteria"), this);
    criteriaBox->setObjectName(QStringLiteral("1721"));
    m_tree = new QTreeWidget(criteriaBox);
    m_tree->setObjectName(QStringLiteral("1741"));
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);
    // The settings below take the height the dialog has to spare.
    m_tree->setMinimumHeight(110);
    m_tree->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    m_addCriterion = new QPushButton(QStringLiteral("Add Criterion ..."), criteriaBox);
    m_addCriterion->setObjectName(QStringLiteral("1677"));
    m_remove = new QPushButton(QStringLiteral("Remove"), criteriaBox);
    m_remove->setObjectName(QStringLiteral("1720"));
    m_addSub = new QPushButton(QStringLiteral("Add Sub Criterion"), criteriaBox);
    m_addSub->setObjectName(QStringLiteral("1740"));
    for (QPushButton* button : {m_addCriterion, m_remove, m_addSub})
        button->setAutoDefault(false);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_addCriterion);
    buttons->addWidget(m_remove);
    buttons->addWidget(m_addSub);
    buttons->addStretch();
    auto* criteriaLayout = new QHBoxLayout(criteriaBox);
    criteriaLayout->addWidget(m_tree, 1);
    criteriaLayout->addLayout(buttons);

    auto* settingsBox = new QGroupBox(QStringLiteral("Settings"), this);
    settingsBox->setObjectName(QStringLiteral("1722"));
    m_nameLabel = new QLabel(QString::fromLatin1(kSelectHint), settingsBox);
    m_nameLabel->setObjectName(QStringLiteral("1724"));
    m_name = new QLineEdit(settingsBox);
    m_name->setObjectName(QStringLiteral("1723"));
    // A longer name (a sub-criterion's name grows by its number) is shown whole.
    pelmora::LimitTyping(m_name, 30, QStringLiteral("A criterion name has at most 30 characters."));
    m_timeCheck = new QCheckBox(QStringLiteral("Time Window"), settingsBox);
    m_timeCheck->setObjectName(QStringLiteral("1006"));
    m_fromLabel = new QLabel(QStringLiteral("From"), settingsBox);
    m_fromLabel->setObjectName(QStringLiteral("1726"));
    m_toLabel = new QLabel(QStringLiteral("To"), settingsBox);
    m_toLabel->setObjectName(QStringLiteral("1728"));
    for (QLabel* label : {m_fromLabel, m_toLabel})
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_from = new QDateEdit(settingsBox);
    m_from->setObjectName(QStringLiteral("1729"));
    m_to = new QDateEdit(settingsBox);
    m_to->setObjectName(QStringLiteral("1730"));
    for (QDateEdit* picker : {m_from, m_to}) {
        picker->setDisplayFormat(QStringLiteral("MMM/dd/yy"));
        picker->setCalendarPopup(true);
    }
    auto* settings = new QGridLayout(settingsBox);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(m_nameLabel);
    nameRow->addWidget(m_name, 1);
    settings->addLayout(nameRow, 0, 0, 1, 5);
    settings->addWidget(m_timeCheck, 1, 0);
    settings->addWidget(m_fromLabel, 1, 1);
    settings->addWidget(m_from, 1, 2);
    settings->addWidget(m_toLabel, 1, 3);
    settings->addWidget(m_to, 1, 4);
    for (int kind = 1; kind <= 4; ++kind) {
        const auto k = static_cast<std::size_t>(kind - 1);
        auto* check = new QCheckBox(QString::fromLatin1(kRestrictionTexts[k]), settingsBox);
        check->setObjectName(QString::number(1730 + kind));
        auto* combo = new CCheckComboBox(settingsBox);
        combo->setObjectName(QString::number(1600 + kind));
        combo->setMaxVisibleItems(12);
        m_restrictCheck[k] = check;
        m_restrictCombo[k] = combo;
        settings->addWidget(check, 1 + kind, 0);
        settings->addWidget(combo, 1 + kind, 1, 1, 4);
        connect(check, &QCheckBox::clicked, this, [this, kind] { OnCheckRestriction(kind); });
        connect(combo, &CCheckComboBox::closeUp, this, [this, kind] { OnCloseupRestriction(kind); });
    }
    // Check boxes carry their text on the left, as a column of labels.
    for (QCheckBox* check : {m_timeCheck, m_restrictCheck[0], m_restrictCheck[1], m_restrictCheck[2],
                             m_restrictCheck[3]}) {
        check->setLayoutDirection(Qt::RightToLeft);
        check->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    settings->setColumnStretch(2, 1);
    settings->setColumnStretch(4, 1);
    m_selectionPanel = BuildSelectionPanel(settingsBox);
    settings->addWidget(m_selectionPanel, 6, 0, 1, 5);
    settings->setRowStretch(7, 1);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    auto* apply = new QPushButton(QStringLiteral("Apply"), this);
    apply->setObjectName(QStringLiteral("1739"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("2"));
    m_cancel = cancel;
    apply->setAutoDefault(false);
    cancel->setAutoDefault(false);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(ok);
    bottom->addWidget(apply);
    bottom->addStretch();
    bottom->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(criteriaBox);
    layout->addWidget(settingsBox, 1);
    layout->addLayout(bottom);
    resize(470, 500);

    connect(m_addCriterion, &QPushButton::clicked, this, &CDlg_Custom_DB_Select::OnAddCriterion);
    connect(m_addSub, &QPushButton::clicked, this, &CDlg_Custom_DB_Select::OnAddSubCriterion);
    connect(m_remove, &QPushButton::clicked, this, &CDlg_Custom_DB_Select::OnRemove);
    connect(apply, &QPushButton::clicked, this, [this] { OnApply(); });
    connect(ok, &QPushButton::clicked, this, &CDlg_Custom_DB_Select::accept);
    connect(cancel, &QPushButton::clicked, this, &CDlg_Custom_DB_Select::reject);
    // DBSelection.ini keeps the names in Windows-1252, one line each.
    pelmora::RefuseUnstorableTyping(m_name, "criterion name", "The name was left as it was.");
    connect(m_name, &QLineEdit::textChanged, this, &CDlg_Custom_DB_Select::OnChangeName);
    connect(m_timeCheck, &QCheckBox::clicked, this, &CDlg_Custom_DB_Select::OnTimeWindow);
    connect(m_from, &QDateEdit::editingFinished, this, &CDlg_Custom_DB_Select::OnCloseupFrom);
    connect(m_to, &QDateEdit::editingFinished, this, &CDlg_Custom_DB_Select::OnCloseupTo);
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem* previous) {
                if (m_filling || current == previous)
                    return;
                OnSelchangingCriteriaTree(previous);
                if (!OnSelchangedCriteriaTree()) {
                    // The criterion of the refused name stays shown: its
                    // item stays selected with it, so that a rename goes to
                    // the item it belongs to.
                    m_filling = true;
                    m_tree->setCurrentItem(previous);
                    m_filling = false;
                }
            });
    m_name->installEventFilter(this);
}

void CDlg_Custom_DB_Select::Initialise()
{
    m_remove->setEnabled(false);
    m_addSub->setEnabled(false);
    CDBSelection::GetCriteria(m_byCriteria, CDBSelection::kByCriteria);
    CDBSelection::GetCriteria(m_bySelection, CDBSelection::kBySelection);
    const std::int32_t wanted =
        CDBSelection::GetStyle() == CDBSelection::kStyleCustom ? CDBSelection::GetCustomSelection() : 0;

    m_filling = true;
    QFont bold = m_tree->font();
    bold.setBold(true);
    m_rootCriteria = new QTreeWidgetItem(m_tree, QStringList(QStringLiteral("By Criteria")));
    m_rootSelection = new QTreeWidgetItem(m_tree, QStringList(QStringLiteral("By Selection")));
    for (QTreeWidgetItem* root : {m_rootCriteria, m_rootSelection}) {
        root->setData(0, kIdRole, 0);
        root->setFont(0, bold);
    }
    QTreeWidgetItem* found = FillCriteriaBranch(m_rootCriteria, m_byCriteria, wanted);
    QTreeWidgetItem* foundSelection = FillCriteriaBranch(m_rootSelection, m_bySelection, wanted);
    if (!found)
        found = foundSelection;
    m_tree->expandAll();
    m_filling = false;
    UpdateAddLimit();
    EnableSettings(false);
    ReadDatabase();
    m_addTests->setEnabled(false);
    m_removeTests->setEnabled(false);

    if (found)
        m_tree->setCurrentItem(found);
    if (m_openRequest == kAddSub) {
        m_openRequest = kNothing;
        OnAddSubCriterion();
    }
    OnSelchangedCriteriaTree();
}

QTreeWidgetItem* CDlg_Custom_DB_Select::FillCriteriaBranch(QTreeWidgetItem* parent, const CustomSelectList& list,
                                                           std::int32_t wanted)
{
    QTreeWidgetItem* found = nullptr;
    for (const CustomSelectParam& criterion : list) {
        auto* item = new QTreeWidgetItem(parent, QStringList(ToGui(criterion.name)));
        item->setData(0, kIdRole, criterion.item_id);
        if (wanted != 0 && criterion.item_id == wanted)
            found = item;
        if (QTreeWidgetItem* deeper = FillCriteriaBranch(item, criterion.children, wanted))
            found = deeper;
    }
    return found;
}

int CDlg_Custom_DB_Select::TreeItemCount() const
{
    return 2 + CPersonalCriteria::CountCriteria(m_byCriteria) + CPersonalCriteria::CountCriteria(m_bySelection);
}

void CDlg_Custom_DB_Select::UpdateAddLimit()
{
    m_addCriterion->setEnabled(TreeItemCount() < CPersonalCriteria::kMaxTreeItems);
}

CustomSelectParam* CDlg_Custom_DB_Select::Current()
{
    if (!m_currentList || m_currentPos >= m_currentList->size())
        return nullptr;
    return &(*m_currentList)[m_currentPos];
}

bool CDlg_Custom_DB_Select::ValidateBoth(bool showMessages) const
{
    for (const CustomSelectList* list : {&m_byCriteria, &m_bySelection}) {
        const int check = CPersonalCriteria::ValidateNames(*list, m_byCriteria);
        if (check != CPersonalCriteria::kNameOk) {
            if (showMessages)
                pelmora::ShowMessage(CPersonalCriteria::NameCheckText(check), pelmora::MessageIcon::Warning);
            return false;
        }
    }
    return true;
}

void CDlg_Custom_DB_Select::SetDisplayMode(int mode)
{
    m_displayMode = mode;
    m_nameLabel->setText(QString::fromLatin1(mode == -1 ? kSelectHint : kNameText));
    if (mode == -1)
        m_nameLabel->setEnabled(true);
    std::vector<QWidget*> byCriteria{m_timeCheck, m_fromLabel, m_toLabel, m_from, m_to};
    byCriteria.insert(byCriteria.end(), m_restrictCheck.begin(), m_restrictCheck.end());
    byCriteria.insert(byCriteria.end(), m_restrictCombo.begin(), m_restrictCombo.end());
    const std::vector<QWidget*> bySelection{m_available,   m_selected,    m_selectedCaption,
                                            m_addTests,    m_removeTests, m_selectionPanel};
    // Hidden first, shown second: the window never has to hold both sets.
    const auto apply = [](const std::vector<QWidget*>& controls, bool visible, bool pass) {
        if (visible == pass)
            for (QWidget* control : controls)
                control->setVisible(visible);
    };
    for (bool pass : {false, true}) {
        if ((mode != -1) == pass)
            m_name->setVisible(pass);
        apply(byCriteria, mode == 0, pass);
        apply(bySelection, mode == 1, pass);
    }
}

void CDlg_Custom_DB_Select::OnSelchangingCriteriaTree(QTreeWidgetItem* previous)
{
    m_remembered = previous;
}

bool CDlg_Custom_DB_Select::OnSelchangedCriteriaTree()
{
    // While a name is refused the settings keep showing its criterion.
    if (!ValidateBoth(false))
        return false;
    QTreeWidgetItem* item = m_tree->currentItem();
    m_currentList = nullptr;
    m_currentPos = 0;
    const std::int32_t id = ItemId(item);
    CustomSelectList* holder = nullptr;
    std::size_t position = 0;
    int mode = -1;
    if (id != 0 && LocateCriterion(id, m_byCriteria, holder, position))
        mode = 0;
    else if (id != 0 && LocateCriterion(id, m_bySelection, holder, position))
        mode = 1;
    m_remove->setEnabled(mode != -1);
    m_addSub->setEnabled(mode != -1);
    if (mode != -1) {
        m_currentList = holder;
        m_currentPos = position;
    }
    SetDisplayMode(mode);
    if (mode == -1)
        return true;
    const bool wasFilling = m_filling;
    m_filling = true;
    pelmora::SetEditText(m_name, ToGui(Current()->name));
    m_filling = wasFilling;
    if (mode == 0) {
        ShowCriterion();
    } else {
        m_name->setEnabled(true);
        m_nameLabel->setEnabled(true);
        FillSelectionTrees();
    }
    return true;
}

void CDlg_Custom_DB_Select::OnKillfocusName()
{
    DropClicks(false);
    if (!isVisible() || ValidateBoth(true))
        return;
    if (QTreeWidgetItem* item = m_remembered)
        m_tree->setCurrentItem(item);
    m_remembered = nullptr;
    SetDisplayMode(m_displayMode);
    m_name->setFocus();
}

void CDlg_Custom_DB_Select::DropClicks(bool drop)
{
    if (drop == m_droppingClicks)
        return;
    m_droppingClicks = drop;
    if (drop)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

void CDlg_Custom_DB_Select::OnAddCriterion()
{
    m_openRequest = m_chooser ? m_chooser() : kNothing;
    const int request = m_openRequest;
    m_openRequest = kNothing;
    if (request == kAddByCriteria)
        AddCriterionItem(m_rootCriteria, CDBSelection::kByCriteria);
    else if (request == kAddBySelection)
        AddCriterionItem(m_rootSelection, CDBSelection::kBySelection);
}

void CDlg_Custom_DB_Select::OnAddSubCriterion()
{
    QTreeWidgetItem* item = m_tree->currentItem();
    if (!item)
        return;
    const std::int32_t id = ItemId(item);
    if (id != 0 && CPersonalCriteria::FindCriterion(id, m_byCriteria))
        AddCriterionItem(item, CDBSelection::kByCriteria);
    else if (id != 0 && CPersonalCriteria::FindCriterion(id, m_bySelection))
        AddCriterionItem(item, CDBSelection::kBySelection);
    item->setExpanded(true);
}

std::string CDlg_Custom_DB_Select::MakeUniqueName(QTreeWidgetItem* parent) const
{
    // Every item under the holder counts, also one scrolled out of sight.
    const QTreeWidgetItem* holder = parent ? parent : m_tree->invisibleRootItem();
    std::vector<std::string> siblings;
    for (int i = 0; i < holder->childCount(); ++i)
        siblings.push_back(FromGui(holder->child(i)->text(0)));
    return parent ? CPersonalCriteria::MakeUniqueName(FromGui(parent->text(0)), siblings)
                  : CPersonalCriteria::MakeUniqueTopLevelName(siblings);
}

void CDlg_Custom_DB_Select::AddCriterionItem(QTreeWidgetItem* parent, int family)
{
    if (!parent || (family != CDBSelection::kByCriteria && family != CDBSelection::kBySelection))
        return;
    CustomSelectList& list = family == CDBSelection::kByCriteria ? m_byCriteria : m_bySelection;
    const std::string name = MakeUniqueName(parent);

    CustomSelectParam added;
    const std::int32_t parentId = ItemId(parent);
    CustomSelectParam* parentCriterion = parentId != 0 ? CPersonalCriteria::FindCriterion(parentId, list) : nullptr;
    if (parentId != 0 && !parentCriterion)
        return;
    if (parentCriterion) {
        if (family == CDBSelection::kByCriteria) {
            added.time_ck = parentCriterion->time_ck;
            added.time_from = parentCriterion->time_from;
            added.time_to = parentCriterion->time_to;
            added.champ_ck = parentCriterion->champ_ck;
            added.champ_id = parentCriterion->champ_id;
            added.track_ck = parentCriterion->track_ck;
            added.track_id = parentCriterion->track_id;
            added.racer_ck = parentCriterion->racer_ck;
            added.racer_id = parentCriterion->racer_id;
            added.vehicle_ck = parentCriterion->vehicle_ck;
            added.vehicle_id = parentCriterion->vehicle_id;
        } else {
            added.selection = parentCriterion->selection;
            added.tests = parentCriterion->tests;
        }
        added.child_of = parentId;
    } else {
        const std::int64_t now = QDateTime::currentSecsSinceEpoch();
        added.time_from = now;
        added.time_to = now;
    }
    added.name = name;
    added.item_id = CPersonalCriteria::SmallestFreeId(m_byCriteria, m_bySelection);

    // The lists may move in memory: forget the current position first.
    m_currentList = nullptr;
    if (parentCriterion)
        parentCriterion->children.push_back(added);
    else
        list.push_back(added);

    m_filling = true;
    auto* item = new QTreeWidgetItem(parent, QStringList(ToGui(name)));
    item->setData(0, kIdRole, added.item_id);
    parent->setExpanded(true);
    m_filling = false;
    m_tree->setCurrentItem(item);
    UpdateAddLimit();
}

void CDlg_Custom_DB_Select::OnRemove()
{
    QTreeWidgetItem* item = m_tree->currentItem();
    if (!Current() || !item || ItemId(item) != Current()->item_id)
        return;
    m_currentList->erase(m_currentList->begin() + static_cast<std::ptrdiff_t>(m_currentPos));
    m_currentList = nullptr;
    // The remembered item may be among the deleted ones.
    m_remembered = nullptr;
    m_filling = true;
    delete item;
    m_filling = false;
    OnSelchangedCriteriaTree();
    if (m_tree->topLevelItemCount() == 0) {
        m_remove->setEnabled(false);
        m_addSub->setEnabled(false);
        EnableSettings(false);
        ClearSettings();
    }
    UpdateAddLimit();
}

void CDlg_Custom_DB_Select::OnChangeName()
{
    if (m_filling)
        return;
    QTreeWidgetItem* item = m_tree->currentItem();
    if (!item) {
        EnableSettings(false);
        return;
    }
    CustomSelectParam* criterion = Current();
    if (!criterion)
        return;
    const std::string typed = FromGui(m_name->text());
    const std::string name = CPersonalCriteria::CutName(typed);
    if (name != typed) {
        m_filling = true;
        m_name->setText(ToGui(name));
        m_filling = false;
    }
    criterion->name = name;
    item->setText(0, ToGui(name));
}

void CDlg_Custom_DB_Select::OnTimeWindow()
{
    CustomSelectParam* criterion = Current();
    if (!criterion || m_displayMode != 0)
        return;
    criterion->time_ck = m_timeCheck->isChecked() ? 1 : 0;
    for (QWidget* control : std::initializer_list<QWidget*>{m_from, m_to, m_fromLabel, m_toLabel})
        control->setEnabled(criterion->time_ck != 0);
    if (criterion->time_ck == 0)
        return;  // sub-criteria keep their windows
    for (CustomSelectParam& child : criterion->children)
        InheritFromParent(child, 0, m_byCriteria);
}

void CDlg_Custom_DB_Select::OnCloseupFrom()
{
    CustomSelectParam* criterion = Current();
    if (!criterion || m_displayMode != 0)
        return;
    const std::int64_t from = WithDate(criterion->time_from, m_from->date());
    const bool refused = from > WithDate(criterion->time_to, m_to->date());
    if (refused) {
        // The pickers keep the days in order; only the times of day can be out of it.
        pelmora::ShowMessage(CPersonalCriteria::kInvalidPeriodText, pelmora::MessageIcon::Warning);
        m_from->setDate(m_to->date().addDays(-1));
    }
    LimitPickers(*criterion);
    if (refused)
        return;
    criterion->time_from = from;
    for (CustomSelectParam& child : criterion->children)
        InheritFromParent(child, 0, m_byCriteria);
}

void CDlg_Custom_DB_Select::OnCloseupTo()
{
    CustomSelectParam* criterion = Current();
    if (!criterion || m_displayMode != 0)
        return;
    const std::int64_t to = WithDate(criterion->time_to, m_to->date());
    const bool refused = WithDate(criterion->time_from, m_from->date()) > to;
    if (refused) {
        pelmora::ShowMessage(CPersonalCriteria::kInvalidPeriodText, pelmora::MessageIcon::Warning);
        m_to->setDate(m_from->date().addDays(1));
    }
    LimitPickers(*criterion);
    if (refused)
        return;
    criterion->time_to = to;
    for (CustomSelectParam& child : criterion->children)
        InheritFromParent(child, 0, m_byCriteria);
}

bool CDlg_Custom_DB_Select::OnApply()
{
    if (!ValidateBoth(true))
        return false;
    {
        // Both lists go to one file: a failure is told once for the two, and
        // the editor's OK saves them again.
        const pelmora::SettingsSaveAction save(pelmora::SettingsSaveAction::kAskedByUser, {},
                                               "press OK in \"Edit Personal Selection Criteria\" again");
        CDBSelection::SetCriteria(m_byCriteria, CDBSelection::kByCriteria);
        CDBSelection::SetCriteria(m_bySelection, CDBSelection::kBySelection);
    }
    if (const CustomSelectParam* criterion = Current()) {
        CDBSelection::SetStyle(CDBSelection::kStyleCustom);
        CDBSelection::SetCustomSelection(criterion->item_id);
    }
    emit customListChanged();
    return true;
}

void CDlg_Custom_DB_Select::accept()
{
    // A refused name keeps the dialog open with every edit in place.
    if (OnApply())
        QDialog::accept();
}
