#pragma once
// A tab control's run tabs as the document fills, reads and retitles them.
#include <string>

#include "analysis/core/pelmoradoc.h"

class CXTabCtrl;

class CRunTabStrip : public IRunTabStrip {
public:
    // `closable`: the tabs the document inserts carry a close button.
    CRunTabStrip(CXTabCtrl& tabs, bool closable) : m_tabs(tabs), m_closable(closable) {}
    int GetItemCount() const override;
    std::string GetItemText(int index) const override;
    void DeleteItem(int index) override;
    void SetItemText(int index, const std::string& text) override;
    void InsertItem(int index, const std::string& text) override;
    void SetCurSel(int index) override;
    int GetCurSel() const override;

private:
    CXTabCtrl& m_tabs;
    bool m_closable;
};
