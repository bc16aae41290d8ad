/*
 * Ties the edits and radio groups of a dialog to string and index members through pointers, so
 * those members must live as long as the dialog. ReadControls copies the screen into the members
 * and WriteControls copies them back. Leaving a checked edit, seen by the event filter or forced
 * by OK, runs LeaveField, which reads all controls, checks that one text and writes all of them
 * again. checking_ marks a check in progress, so that a focus change it causes does not start a
 * second one.
 */
#include "analysis/run_info/rundialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "_common_code/xwinapp/qelguiutility.h"
#include "analysis/core/pelmoraappcontext.h"
#include "analysis/core/pelmorasettings.h"
#include "platform/text_codec.h"

CRunDialog::CRunDialog(QWidget* parent) : QDialog(parent) {}

CRunDialog::~CRunDialog() = default;

int CRunDialog::ApplicationRunLength()
{
    int code = 0;
    if (const CPelmoraSettings* settings = PelmoraAppContext().settings)
        settings->GetRunLength(code);
    return code;
}

int CRunDialog::ApplicationVehicleType()
{
    int type = 0;
    if (const CPelmoraSettings* settings = PelmoraAppContext().settings)
        settings->GetVehicleType(type);
    return type;
}

QString CRunDialog::FromRecord(const std::string& cp1252)
{
    return QString::fromStdString(pelmora::Cp1252ToUtf8(cp1252));
}

std::string CRunDialog::ToRecord(const QString& text)
{
    return pelmora::Utf8ToCp1252(text.toStdString());
}

QLineEdit* CRunDialog::AddCheckedEdit(int id, QString* text, int limit, const std::string& what, Check check,
                                      std::function<void(bool)> left)
{
    QLineEdit* edit = MakeEdit(id, text, limit);
    // The check would take such a text for another, or drop it unseen:
    // "1<ESC>2" reads as 1.
    pelmora::RefuseUnstorableTyping(edit, what, "The " + what + " was left as it was.");
    edit->installEventFilter(this);
    // A checked edit is listed twice: MakeEdit put it in texts_ for copying, and fields_ holds its
    // check, which eventFilter finds by the edit's pointer.
    fields_.push_back({edit, text, std::move(check), std::move(left)});
    return edit;
}

QLineEdit* CRunDialog::AddPlainEdit(int id, QString* text, int limit, const std::string& what)
{
    // The edit goes into texts_ only, so leaving it checks nothing; its text reaches the member at
    // the next ReadControls.
    QLineEdit* edit = MakeEdit(id, text, limit);
    // The record's field holds the limit and its end mark.
    QString reason = QString::fromStdString(what) + " have at most " + QString::number(limit) +
                     " characters: a test file holds no more of them.";
    reason[0] = reason[0].toUpper();
    pelmora::LimitTyping(edit, limit, reason);
    pelmora::RefuseUnstorableTyping(edit, what, "The comments were left as they were.");
    return edit;
}

QLineEdit* CRunDialog::MakeEdit(int id, QString* text, int limit)
{
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::number(id));
    // The limit is for typing: a stored text longer than it is handed back whole.
    pelmora::LimitTyping(edit, limit,
                         QStringLiteral("The field takes at most %1 characters.").arg(limit));
    texts_.push_back({edit, text});
    return edit;
}

QButtonGroup* CRunDialog::AddRadioGroup(const std::vector<std::pair<int, QString>>& buttons, int* index)
{
    auto* group = new QButtonGroup(this);
    int i = 0;
    for (const auto& [id, title] : buttons) {
        auto* button = new QRadioButton(title, this);
        button->setObjectName(QString::number(id));
        // The group id is the button's position in the list, and that is what the index member
        // holds; the number paired with the title only names the widget. The second of three
        // buttons gives 1, whatever its number.
        group->addButton(button, i++);
    }
    radios_.push_back({group, index});
    return group;
}

QLabel* CRunDialog::AddLabel(int id, const QString& text)
{
    auto* label = new QLabel(text, this);
    if (id > 0)
        label->setObjectName(QString::number(id));
    return label;
}

QWidget* CRunDialog::Control(int id) const
{
    // The search covers nested widgets too, so a field numbered 1 or 2 would clash with the OK and
    // Cancel buttons, which carry those names.
    return findChild<QWidget*>(QString::number(id));
}

void CRunDialog::ReadControls()
{
    for (const auto& [edit, text] : texts_)
        *text = edit->text();
    for (const Radio& r : radios_)
        *r.index = r.group->checkedId();
}

void CRunDialog::WriteControls()
{
    // A text longer than its field shows its beginning, not its end.
    for (const auto& [edit, text] : texts_)
        if (edit->text() != *text) {
            pelmora::SetEditText(edit, *text);
            edit->setCursorPosition(0);
        }
    for (const Radio& r : radios_) {
        // With no button for the index (an unknown code) none is checked.
        r.group->setExclusive(false);
        // An exclusive group refuses to uncheck its checked button, so exclusivity is off while
        // the buttons are set.
        for (QAbstractButton* b : r.group->buttons())
            b->setChecked(r.group->id(b) == *r.index);
        r.group->setExclusive(true);
    }
}

void CRunDialog::FocusControl(int id)
{
    QWidget* w = Control(id);
    if (!w)
        return;
    w->setFocus(Qt::OtherFocusReason);
    // Selected whole with the cursor at the start, so a long text still
    // shows its beginning.
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setSelection(static_cast<int>(edit->text().size()), -static_cast<int>(edit->text().size()));
}

QWidget* CRunDialog::MakeButtons()
{
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    auto* ok = new QPushButton(QStringLiteral("OK"), box);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), box);
    cancel->setObjectName(QStringLiteral("2"));
    // Otherwise Cancel would become the default button while it has the focus; as it is, Enter
    // there still presses OK.
    cancel->setAutoDefault(false);
    row->addWidget(ok);
    row->addWidget(cancel);
    connect(ok, &QPushButton::clicked, this, [this] { OnOk(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    return box;
}

void CRunDialog::LeaveFocusedField()
{
    for (Field& f : fields_)
        if (f.edit->hasFocus() && !checking_) {
            checking_ = true;
            LeaveField(f);
            checking_ = false;
        }
}

void CRunDialog::OnOk()
{
    // The check comes before the read, so ReadControls picks up the formatted or restored text. A
    // refused text does not keep the dialog open.
    LeaveFocusedField();
    ReadControls();
    accept();
}

void CRunDialog::LeaveField(Field& field)
{
    // ReadControls overwrites the member with what was typed, so the former text must be saved
    // first in case of a refusal.
    const QString before = *field.text;
    ReadControls();
    const std::optional<std::string> formatted = field.check(ToRecord(*field.text));
    if (formatted)
        *field.text = FromRecord(*formatted);
    else
        *field.text = before;
    // Runs before the texts are written back, so bound members that the callback changes are shown
    // by the same WriteControls.
    if (field.left)
        field.left(formatted.has_value());
    WriteControls();
}

bool CRunDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Any loss of focus counts, whatever its reason, so switching to another window checks the
    // field as well.
    if (event->type() == QEvent::FocusOut && !checking_) {
        for (Field& f : fields_)
            if (f.edit == watched) {
                // Writing the texts back must not check again.
                checking_ = true;
                LeaveField(f);
                checking_ = false;
                break;
            }
    }
    return QDialog::eventFilter(watched, event);
}

CRunDialog::Check CRunDialog::FloatCheck(int (*parse)(std::string_view, float&), std::string (*format)(float),
                                         std::function<void(float)> store)
{
    // Captured by value, as the check outlives this call. A refused text returns before `store`,
    // which therefore sees accepted values only.
    return [=](const std::string& text) -> std::optional<std::string> {
        float v = 0.0f;
        if (!parse(text, v))
            return std::nullopt;
        if (store)
            store(v);
        return format(v);
    };
}
