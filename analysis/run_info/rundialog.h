#pragma once
// What the four run dialogs share: each edit field holds the program's own
// text of a run value. When the user leaves a field its text is parsed; an
// accepted text is replaced by the formatted value, a refused one silently
// gives way to the text the field held before. The dialogs only show, check
// and hand back texts; the document parses them again and stores them.
//
// Texts are kept in UTF-8 in the dialogs; the run record and the texts handed
// back are Windows-1252.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QDialog>
#include <QString>

#include "analysis/core/qelutilityruninfo.h"

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QLineEdit;

class CRunDialog : public QDialog {
    Q_OBJECT
public:
    // The formatted text of an accepted text, nothing for a refused one.
    // Both texts are Windows-1252.
    using Check = std::function<std::optional<std::string>(const std::string& text)>;

    explicit CRunDialog(QWidget* parent);
    ~CRunDialog() override;

    // The run length code and vehicle type of the application (0 when the
    // settings are not available).
    static int ApplicationRunLength();
    static int ApplicationVehicleType();

    // Windows-1252 <-> the dialog's UTF-8.
    static QString FromRecord(const std::string& cp1252);
    static std::string ToRecord(const QString& text);

protected:
    // The check of a number field: the parser decides, the formatter gives the
    // shown text, and an accepted value is handed to `store` when there is one.
    static Check FloatCheck(int (*parse)(std::string_view, float&), std::string (*format)(float),
                            std::function<void(float)> store = {});

    // A checked edit field bound to its text member; `left` runs after every
    // check with whether the text was accepted. What the record cannot hold
    // (a letter Windows-1252 lacks, a control character, a line break) is
    // refused as it is typed or pasted, as in every text field, with the
    // reason; `what` names the field ("60' time").
    QLineEdit* AddCheckedEdit(int id, QString* text, int limit, const std::string& what, Check check,
                              std::function<void(bool accepted)> left = {});
    // An unchecked edit (comments) bound to its text member. The record keeps
    // the text in Windows-1252 on one line: a letter that code page lacks, or
    // a line break, is refused as it is typed, with the reason, `what` naming
    // the field ("run comments"); so is typing past the limit.
    QLineEdit* AddPlainEdit(int id, QString* text, int limit, const std::string& what);
    // A radio group bound to its index member (-1 when no button is checked).
    QButtonGroup* AddRadioGroup(const std::vector<std::pair<int, QString>>& buttons, int* index);
    QLabel* AddLabel(int id, const QString& text);

    // Moves the texts and indices between the members and the controls.
    void ReadControls();
    void WriteControls();
    // Puts the focus on the control with the id; an edit gets its whole text selected.
    void FocusControl(int id);
    QWidget* Control(int id) const;

    // Builds the OK and Cancel buttons; OK calls OnOk.
    QWidget* MakeButtons();
    virtual void OnOk();
    // Enter leaves the field that has the focus as a click on OK does: its
    // text is checked first.
    void LeaveFocusedField();

    bool eventFilter(QObject* watched, QEvent* event) override;

    CQELUtilityRunInfo m_helper;

private:
    struct Field {
        QLineEdit* edit = nullptr;
        QString* text = nullptr;
        Check check;
        std::function<void(bool)> left;
    };
    struct Radio {
        QButtonGroup* group = nullptr;
        int* index = nullptr;
    };
    void LeaveField(Field& field);
    QLineEdit* MakeEdit(int id, QString* text, int limit);

    std::vector<Field> fields_;
    std::vector<std::pair<QLineEdit*, QString*>> texts_;
    std::vector<Radio> radios_;
    bool checking_ = false;
};
