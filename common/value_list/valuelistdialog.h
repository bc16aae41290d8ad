#pragma once
// The dialog that maintains one value table of the test database (vehicles,
// drivers, championships or tracks): it lists the values, adds one, renames or
// deletes the selected one and shows the tests that use it. The default value
// "None" (code 0) can be neither renamed nor deleted; deleting a value first
// sets its tests back to "None". After OK the caller reads the position of the
// value that was selected, to select the same value in its own list.
//
// Both programs use it; each gives it its own database through a source.
#include <QDialog>
#include <QTimer>

#include <string>
#include <vector>

#include "common/value_list/value_list_source.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QVariant;

namespace pelmora {

struct ValueListOutcome;

class ValueListDialog : public QDialog {
    Q_OBJECT
public:
    // sorted: the value list keeps its lines in alphabetical order (the
    // analysis program's form); trackCaption: the caption of the tracks table.
    ValueListDialog(bool sorted, const char* trackCaption, QWidget* parent = nullptr);
    ~ValueListDialog() override;

    void SetTable(const std::string& tableName);
    // The value the list opens on, by its code: the caller's current one,
    // shown with its name and tests as when the user picks it. Without one,
    // or with a code the table lacks, the list opens on its first value.
    void SetInitialValue(std::int32_t code) { m_initialCode = code; }
    int Kind() const { return m_kind; }
    // The position selected when the dialog closed with OK; -1 after Cancel.
    int GetSelection() const { return m_chosen; }
    // Whether that selection is the user's: a value clicked or moved to, or
    // added or renamed. The list opens on its first value, and a deletion
    // goes back there: neither is a choice, and the caller keeps its own.
    bool UserChoseValue() const { return m_userChose; }

    // The values renamed or deleted while the dialog was open, in order:
    // the database has them at once, whatever way the dialog closes.
    struct ValueChange {
        std::int32_t code = -1;
        std::string oldName;  // UTF-8, as listed
        std::string newName;  // empty: deleted
    };
    const std::vector<ValueChange>& Changes() const { return m_changes; }
    // What the run that ended with `result` gives its caller.
    ValueListOutcome Outcome(int result) const;

    // Runs the dialog modally on the source; 1 for OK, 0 otherwise. An
    // unknown table ends it at once with Cancel.
    int RunOn(ValueListSource& source);
    // Shows the dialog without running it (tests drive it through its controls).
    bool Prepare(ValueListSource& source);

    // The 200 ms check that enables Add, Modify and Delete.
    void UpdateButtons();

    void accept() override;
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FillValueList();
    // Widens the dialog, within the screen, until its list shows its longest
    // value whole; a value still longer is shortened in its middle.
    void WidenForLongestValue();
    void FillRelatedTests(std::int32_t code);
    void OnSelchangeValueList();
    void OnAddValue();
    void OnModifyValue();
    void OnDeleteValue();
    // Reports and removes apostrophes; the edit receives the cleaned text.
    std::string CleanedEditText();
    std::int32_t SelectedCode() const;
    // The value of the table, other than the one of code `except`, whose name
    // is one with `name` to the value lists; none when there is none.
    // values keeps the table as listed, which the result points into.
    const ValueListEntry* ValueNamedAlready(const std::string& name, std::int32_t except,
                                            std::vector<ValueListEntry>& values) const;
    // Says that notDone was not done because the list holds name already, as stored.
    static std::string NamedAlreadyText(const std::string& notDone, const std::string& name,
                                        const std::string& stored);
    void TellNamedAlready(const std::string& notDone, const std::string& name, const std::string& stored);
    void SelectText(const QString& text);
    // What one value of the table is called, as the dialog's title names it
    // ("track", "speedway", "driver", ...).
    std::string ValueWord() const;
    // Why typing stops at the name's limit, said below the edit.
    QString NameLimitText() const;
    // Says below the edit, after each edit that leaves a typed name longer
    // than a test file holds of it, that a test file holds its beginning: for
    // a name the list keeps whole (a championship's).
    void TellTestFileCut();
    // Says below the edit why Add is greyed out for the name typed there:
    // the list holds it already.
    void TellListedAlready();
    // The row of the list that holds `text` as one name with it; -1 when none does.
    int ListedRowOf(const QString& text) const;

    bool m_sorted;
    const char* m_trackCaption;
    int m_editChanged = 0;
    int m_chosen = -1;
    bool m_userChose = false;
    std::vector<ValueChange> m_changes;
    int m_kind = -1;
    int m_nameLimit = 0;  // characters a typed name takes; 0: no limit
    std::int32_t m_initialCode = -1;
    ValueListSource* m_source = nullptr;
    QTimer m_timer;

    QListWidget* m_values = nullptr;
    QListWidget* m_tests = nullptr;
    QLineEdit* m_edit = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_modify = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};

// What one run of the value-list dialog gave: 1 for OK, the position the user
// chose there (-1: none chosen), the values renamed or deleted.
struct ValueListOutcome {
    int result = 0;
    int selection = -1;
    std::vector<ValueListDialog::ValueChange> changes;
};

// A caller's list of the same table, filled again after the value list
// closed, however it closed: the entry to select in it. The position the user
// chose there after OK; else the entry whose code (item data) was selected
// before; -1 when that value is gone (deleted there), or none was selected.
int EntryAfterValueList(const QComboBox* list, const QVariant& codeBefore, const ValueListOutcome& outcome);

}  // namespace pelmora
