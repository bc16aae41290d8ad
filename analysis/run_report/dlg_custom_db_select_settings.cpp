// The criteria editor: the time window and the four restrictions of a
// by-criteria criterion, and how they are pushed down to its sub-criteria.
#include <QCheckBox>
#include <QDateEdit>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

#include "analysis/run_report/checkcombobox.h"
#include "analysis/run_report/dlg_custom_db_select.h"
#include "analysis/run_report/dlg_custom_db_select_internal.h"

using namespace custom_db_select;

namespace {

// Before a date is set: a limit left from another criterion would hold it.
void ClearLimits(QDateEdit* picker)
{
    picker->clearMinimumDate();
    picker->clearMaximumDate();
}

}  // namespace

void CDlg_Custom_DB_Select::EnableSettings(bool enable)
{
    m_name->setEnabled(enable);
    m_nameLabel->setEnabled(enable);
    m_timeCheck->setEnabled(enable);
    const bool timed = enable && m_timeCheck->isChecked();
    for (QWidget* control : std::initializer_list<QWidget*>{m_from, m_to, m_fromLabel, m_toLabel})
        control->setEnabled(timed);
    for (std::size_t k = 0; k < 4; ++k) {
        m_restrictCheck[k]->setEnabled(enable);
        m_restrictCombo[k]->setEnabled(enable && m_restrictCheck[k]->isChecked());
    }
}

void CDlg_Custom_DB_Select::ClearSettings()
{
    const bool wasFilling = m_filling;
    m_filling = true;
    m_name->clear();
    m_filling = wasFilling;
    m_timeCheck->setChecked(false);
    const QDate today = QDate::currentDate();
    ClearLimits(m_from);
    ClearLimits(m_to);
    m_from->setDate(today);
    m_to->setDate(today);
    for (std::size_t k = 0; k < 4; ++k) {
        m_restrictCheck[k]->setChecked(false);
        m_restrictCombo[k]->SelectAll(false);
    }
}

void CDlg_Custom_DB_Select::ShowCriterion()
{
    const CustomSelectParam* current = Current();
    if (!current)
        return;
    // Showing works on a copy: the stored criterion changes only by editing.
    CustomSelectParam shown = *current;
    for (CCheckComboBox* combo : m_restrictCombo)
        combo->clear();
    EnableSettings(true);
    const CustomSelectParam* parent = nullptr;
    if (shown.child_of != 0) {
        parent = CPersonalCriteria::FindCriterion(shown.child_of, m_byCriteria);
        if (!parent)
            return;  // an orphan shows empty combos
    }

    for (int kind = 1; kind <= 4; ++kind) {
        const auto k = static_cast<std::size_t>(kind - 1);
        const CPersonalCriteria::RestrictionDisplay display =
            CPersonalCriteria::ShowRestriction(shown, kind, m_byCriteria, m_rows[k], m_names[k]);
        if (display.inherited)
            m_restrictCheck[k]->setEnabled(false);
        m_restrictCheck[k]->setChecked(display.flag);
        CCheckComboBox* combo = m_restrictCombo[k];
        combo->setEnabled(display.flag);
        for (const CPersonalCriteria::RestrictionOffer& offer : display.offers) {
            const int index = combo->AddString(ToGui(offer.name));
            combo->SetItemValue(index, static_cast<std::uint32_t>(offer.code));
            combo->SetCheck(index, offer.ticked);
        }
    }

    InheritFromParent(shown, 0, m_byCriteria);
    ClearLimits(m_from);
    ClearLimits(m_to);
    if (parent && parent->time_ck == 1) {
        shown.time_ck = 1;
        m_timeCheck->setEnabled(false);
    }
    const bool timed = shown.time_ck != 0;
    m_timeCheck->setChecked(timed);
    m_from->setDate(DateOf(shown.time_from));
    m_to->setDate(DateOf(shown.time_to));
    LimitPickers(shown);
    for (QWidget* control : std::initializer_list<QWidget*>{m_from, m_to, m_fromLabel, m_toLabel})
        control->setEnabled(timed);
}

void CDlg_Custom_DB_Select::LimitPickers(const CustomSelectParam& criterion)
{
    const CustomSelectParam* parent =
        criterion.child_of != 0 ? CPersonalCriteria::FindCriterion(criterion.child_of, m_byCriteria) : nullptr;
    const bool locked = parent && parent->time_ck == 1;
    const QDate from = m_from->date();
    // A window stored with its start after its end (a settings file edited by
    // hand) shows as the start's day: the end is raised to the start.
    if (m_to->date() < from)
        m_to->setDate(from);
    const QDate to = m_to->date();
    if (locked)
        m_from->setMinimumDate(DateOf(parent->time_from));
    else
        m_from->clearMinimumDate();
    m_from->setMaximumDate(to);
    m_to->setMinimumDate(from);
    if (locked)
        m_to->setMaximumDate(DateOf(parent->time_to));
    else
        m_to->clearMaximumDate();
}

void CDlg_Custom_DB_Select::OnCheckRestriction(int kind)
{
    CustomSelectParam* criterion = Current();
    if (!criterion || m_displayMode != 0 || kind < 1 || kind > 4)
        return;
    const auto k = static_cast<std::size_t>(kind - 1);
    const bool on = m_restrictCheck[k]->isChecked();
    CPersonalCriteria::RestrictionFlag(*criterion, kind) = on ? 1 : 0;
    CCheckComboBox* combo = m_restrictCombo[k];
    combo->setEnabled(on);
    if (!on)
        return;  // the list and the sub-criteria stay as they are
    const CPersonalCriteria::Codes& codes = CPersonalCriteria::RestrictionCodes(*criterion, kind);
    for (int i = 0; i < combo->count(); ++i) {
        const auto value = static_cast<std::int32_t>(combo->GetItemValue(i));
        combo->SetCheck(i, std::find(codes.begin(), codes.end(), value) != codes.end());
    }
    for (CustomSelectParam& child : criterion->children)
        InheritFromParent(child, kind, m_byCriteria);
    // Opened at once, so that the user can tick straight away.
    combo->showPopup();
}

void CDlg_Custom_DB_Select::OnCloseupRestriction(int kind)
{
    CustomSelectParam* criterion = Current();
    if (!criterion || m_displayMode != 0 || kind < 1 || kind > 4)
        return;
    CCheckComboBox* combo = m_restrictCombo[static_cast<std::size_t>(kind - 1)];
    CPersonalCriteria::Codes& codes = CPersonalCriteria::RestrictionCodes(*criterion, kind);
    codes.clear();
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->GetCheck(i))
            codes.push_back(static_cast<std::int32_t>(combo->GetItemValue(i)));
    }
    // A code the parent dropped leaves every criterion below it.
    for (CustomSelectParam& child : criterion->children)
        InheritFromParent(child, kind, m_byCriteria);
}
