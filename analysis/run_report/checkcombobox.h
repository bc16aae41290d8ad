#pragma once
// A drop-down list whose items carry check boxes. The user ticks any number
// of items in the open list (each click of the left button on an item, or
// the space key, toggles the item and the list stays open; the click that
// opens the list toggles nothing); the closed combo shows the ticked texts
// joined by "; ". A value too long for the box, or for its line in the open list, is
// shortened in its middle (several joined end in an ellipsis) and shows whole
// as the tooltip; a long value widens neither the box nor its window. Each
// item keeps a 31-bit value of the caller's choosing packed with its tick
// into one data word: value x 2 + tick.
#include <QComboBox>
#include <QString>

#include <cstdint>

class CCheckComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit CCheckComboBox(QWidget* parent = nullptr);

    // Inserts the text in alphabetical place with data 0; returns its index.
    int AddString(const QString& text);
    // -1 (error) for an index outside the list.
    int SetCheck(int index, bool tick);
    int GetCheck(int index) const;
    void SetItemValue(int index, std::uint32_t value);
    std::uint32_t GetItemValue(int index) const;
    void SelectAll(bool tick);
    // The ticked texts joined.
    QString GetText();
    // The same as the closed box shows them: shortened to its room.
    QString ShownText();

    void showPopup() override;
    void hidePopup() override;

signals:
    // A tick was toggled in the open list.
    void selChange();
    // The list closed.
    void closeUp();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::uint32_t Word(int index) const;
    void Toggle(int index);
    void RebuildText();

    QString m_text;
    bool m_textValid = false;
};
