/*
 * Passes the document's tab operations straight to the tab control, converting labels between
 * std::string and QString as UTF-8 on the way.
 */
#include "analysis/time_plot/run_tab_strip.h"

#include "_common_code/xtabctrl/xtabctrl.h"

int CRunTabStrip::GetItemCount() const { return m_tabs.count(); }

std::string CRunTabStrip::GetItemText(int index) const { return m_tabs.ItemLabel(index).toStdString(); }

void CRunTabStrip::DeleteItem(int index) { m_tabs.DeleteItem(index); }

void CRunTabStrip::SetItemText(int index, const std::string& text)
{
    m_tabs.SetItem(index, QString::fromStdString(text));
}

void CRunTabStrip::InsertItem(int index, const std::string& text)
{
    // The strip decides the close button for its inserted tabs; callers cannot vary it.
    m_tabs.InsertItem(index, QString::fromStdString(text), m_closable);
}

void CRunTabStrip::SetCurSel(int index) { m_tabs.SelectTab(index); }

int CRunTabStrip::GetCurSel() const { return m_tabs.currentIndex(); }
