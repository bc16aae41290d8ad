#pragma once
// The drop-down window of a combo cell: a list of choices with its own scroll
// bar. It reports keys and button releases to its list and decides nothing.
#include <QFrame>
#include <QTimer>

class QListWidget;
class QScrollBar;

class CXComboList : public QFrame {
    Q_OBJECT
public:
    explicit CXComboList(QWidget* parentList);
    ~CXComboList() override;

    // Lays the window out the first time (whole rows only) and gives the list
    // box the keyboard focus.
    void Activate(int scrollBarWidth = 11);
    int AddString(const QString& text);
    int GetCount() const;
    QString GetText(int index) const;
    // Exact, case-insensitive search from the entry after `start` (-1: all).
    int FindStringExact(int start, const QString& text) const;
    void SetCurSel(int index);
    int GetCurSel() const;
    void SetListFont(const QFont& font);
    QScrollBar* GetVerticalScrollBar(int = 0) const { return scrollBar_; }
    QListWidget* ListBox() const { return listBox_; }

    // Focus losses: the third one cancels the editing.
    void OnKillFocus();
    int FocusLossCount() const { return focusLosses_; }
    // Closing on the list's own request sends no cancel.
    void CloseQuietly();

    static constexpr int kLbErr = -1;

signals:
    void vkReturn();
    void vkEscape();
    void keyDown();
    void lButtonUp();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void OnTimer();
    void OnScroll(int value);
    void SetScrollPos(int pos);
    int ScrollMax() const;

    QListWidget* listBox_ = nullptr;
    QScrollBar* scrollBar_ = nullptr;
    QTimer trackTimer_;
    int focusLosses_ = 0;
    bool firstActivation_ = true;
    bool closing_ = false;
    bool syncing_ = false;
    int rowsPerPage_ = 1;
};
