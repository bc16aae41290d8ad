#include "common/value_list/valuelistdialog.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "_common_code/xwinapp/qelguiutility.h"
#include "common/value_list/long_values.h"
#include "common/value_list/value_list_pictures.h"
#include "platform/notifier.h"
#include "platform/text_codec.h"

namespace pelmora {

namespace {

constexpr const char* kApostropheText = "Inserted name can NOT use ' ' ' character.";
constexpr const char* kDefaultValueText = "It's impossible to modify the default value.";
constexpr const char* kResetQuestion = "The field in related tests will be set to 'None', continue?";
// A test file's field of a vehicle, track, driver or championship: 39
// characters and an end mark.
constexpr int kTestFileValueLength = 39;

QPushButton* Button(const char* text, const char* id, QWidget* parent) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(id);
    button->setAutoDefault(false);
    return button;
}

QString WithoutBlanksAfter(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == QLatin1Char(' ')) --end;
    return text.left(end);
}

// Two names the value lists take for one: they differ only in letter case
// (of any letter) or in blanks after them; wider than the test database's
// own compare (SameNameToDatabase).
bool SameValueName(const QString& a, const QString& b) {
    return WithoutBlanksAfter(a).compare(WithoutBlanksAfter(b), Qt::CaseInsensitive) == 0;
}

// Two names the test database's lookups take for one: they compare A to Z
// without regard to case, every other letter as it is, and leave out the
// blanks after a name.
bool SameNameToDatabase(const QString& a, const QString& b) {
    return AsciiLowered(WithoutBlanksAfter(a).toStdString()) == AsciiLowered(WithoutBlanksAfter(b).toStdString());
}

}  // namespace

int ValueListKindOf(const std::string& tableName) {
    if (tableName == "QEL_TIPOPROVE") return kValueTestTypes;
    if (tableName == "TAB_VEICOLI") return kValueVehicles;
    if (tableName == "TAB_PILOTI") return kValueDrivers;
    if (tableName == "TAB_CAMPIONATI") return kValueChampionships;
    if (tableName == "TAB_PISTE") return kValueTracks;
    return -1;
}

ValueListDialog::ValueListDialog(bool sorted, const char* trackCaption, QWidget* parent)
    : QDialog(parent), m_sorted(sorted), m_trackCaption(trackCaption) {
    setWindowTitle("Dialog");
    m_values = new QListWidget(this);
    m_values->setObjectName("1423");
    m_values->setSortingEnabled(sorted);
    m_values->setItemDelegate(new ValueWithinListWidth(m_values));
    m_values->setTextElideMode(Qt::ElideMiddle);
    m_values->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName("1225");
    m_add = Button("<< Add value to database", "1427", this);
    m_modify = Button("<< Modify database value", "1251", this);
    m_delete = Button(">> Delete database value", "1252", this);
    auto* label = new QLabel("Related tests:", this);
    label->setObjectName("1440");
    m_tests = new QListWidget(this);
    m_tests->setObjectName("1424");
    m_tests->setEnabled(false);
    m_cancel = Button("Cancel", "2", this);
    m_ok = Button("OK", "1", this);
    m_ok->setDefault(true);
    m_ok->setAutoDefault(true);

    auto* right = new QVBoxLayout;
    right->addWidget(m_edit);
    right->addWidget(m_add);
    right->addWidget(m_modify);
    right->addWidget(m_delete);
    right->addSpacing(8);
    right->addWidget(label);
    right->addWidget(m_tests, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    if (sorted) {
        buttons->addWidget(m_ok);
        buttons->addWidget(m_cancel);
    } else {
        buttons->addWidget(m_cancel);
        buttons->addWidget(m_ok);
    }
    right->addLayout(buttons);
    auto* top = new QHBoxLayout(this);
    top->addWidget(m_values, 1);
    top->addLayout(right, 1);
    resize(470, 340);

    connect(m_add, &QPushButton::clicked, this, &ValueListDialog::OnAddValue);
    connect(m_modify, &QPushButton::clicked, this, &ValueListDialog::OnModifyValue);
    connect(m_delete, &QPushButton::clicked, this, &ValueListDialog::OnDeleteValue);
    connect(m_ok, &QPushButton::clicked, this, &ValueListDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &ValueListDialog::reject);
    connect(m_values, &QListWidget::currentRowChanged, this, [this] {
        // The program's own moves are made with the list's signals held.
        m_userChose = true;
        OnSelchangeValueList();
    });
    connect(m_edit, &QLineEdit::textChanged, this, [this] { m_editChanged = 1; });
    // A name typed that the list holds already greys Add out at once, and the
    // edit says why.
    connect(m_edit, &QLineEdit::textEdited, this, [this] {
        UpdateButtons();
        TellTestFileCut();
        TellListedAlready();
    });
    m_edit->installEventFilter(this);
    m_timer.setInterval(200);
    connect(&m_timer, &QTimer::timeout, this, &ValueListDialog::UpdateButtons);
}

ValueListDialog::~ValueListDialog() = default;

void ValueListDialog::SetTable(const std::string& tableName) { m_kind = ValueListKindOf(tableName); }

bool ValueListDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_edit && event->type() == QEvent::FocusOut) m_editChanged = 0;
    return QDialog::eventFilter(watched, event);
}

bool ValueListDialog::Prepare(ValueListSource& source) {
    m_source = &source;
    if (m_kind == -1) {
        reject();
        return false;
    }
    m_add->setEnabled(false);
    m_delete->setEnabled(false);
    m_modify->setEnabled(false);
    // The limits are for typing: a longer stored value is shown, selected
    // and kept whole. A limit counts characters: every one the lists can
    // store (the others are refused below) is one byte of a test file.
    switch (m_kind) {
    case kValueVehicles: m_nameLimit = kTestFileValueLength; setWindowTitle("Vehicle"); break;
    case kValueDrivers: m_nameLimit = kTestFileValueLength; setWindowTitle("Driver"); break;
    case kValueChampionships: m_nameLimit = 100; setWindowTitle("Championship"); break;
    case kValueTracks: m_nameLimit = kTestFileValueLength; setWindowTitle(m_trackCaption); break;
    default: break;
    }
    // A keystroke or paste beyond the name's limit is refused: the edit says why.
    if (m_nameLimit > 0) LimitTyping(m_edit, m_nameLimit, NameLimitText());
    RefuseUnstorableTyping(m_edit, ValueWord() + " name", "The name was left as it was.");
    // The table's picture is the dialog's icon; the test types, which have
    // none, keep the program's own.
    if (const QPixmap picture = DrawValueTablePicture(m_kind, devicePixelRatioF()); !picture.isNull())
        setWindowIcon(QIcon(picture));
    m_tests->setEnabled(false);
    FillValueList();
    WidenForLongestValue();
    int row = 0;
    bool onCallersValue = false;
    for (int i = 0; i < m_values->count() && m_initialCode >= 0 && !onCallersValue; ++i) {
        if (m_values->item(i)->data(Qt::UserRole).toInt() == m_initialCode) {
            row = i;
            onCallersValue = true;
        }
    }
    {
        const QSignalBlocker block(m_values);
        m_values->setCurrentRow(row);
    }
    // The download program's form leaves the edit and the tests list empty
    // until the user picks a value; opened on the caller's value, it shows
    // that value's name and tests, which Delete asks about.
    if (m_sorted || onCallersValue) OnSelchangeValueList();
    m_userChose = false;
    m_changes.clear();
    m_editChanged = 0;
    m_timer.start();
    m_edit->setFocus();
    // A new name typed at once replaces the one shown.
    if (onCallersValue) m_edit->selectAll();
    return true;
}

void ValueListDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The value it opens on is in sight, however long the table.
    if (QListWidgetItem* current = m_values->currentItem()) m_values->scrollToItem(current);
}

void ValueListDialog::WidenForLongestValue() {
    const QFontMetrics metrics(m_values->font());
    int widest = 0;
    for (int i = 0; i < m_values->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(m_values->item(i)->text()));
    const int margins = 2 * m_values->frameWidth() + m_values->verticalScrollBar()->sizeHint().width() +
                        2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_values) + 1) + 4;
    auto* top = qobject_cast<QBoxLayout*>(layout());
    if (!top) return;
    top->activate();
    if (widest + margins <= m_values->width()) return;
    // The values take what the dialog gains, the buttons keep their width;
    // the dialog stays within the screen.
    top->setStretch(1, 0);
    top->activate();
    const int more = widest + margins - m_values->width();
    const QScreen* shownOn = screen();
    const int most = shownOn ? shownOn->availableGeometry().width() * 9 / 10 : width() + more;
    resize(std::max(width(), std::min(width() + more, most)), height());
}

int ValueListDialog::RunOn(ValueListSource& source) {
    m_chosen = -1;
    if (!Prepare(source)) return 0;
    const int result = exec();
    m_timer.stop();
    return result == QDialog::Accepted ? 1 : 0;
}

void ValueListDialog::FillValueList() {
    const QSignalBlocker block(m_values);
    m_values->clear();
    if (!m_source || m_kind <= kValueTestTypes) return;
    for (const ValueListEntry& value : m_source->ListValues()) {
        auto* item = new QListWidgetItem(QString::fromStdString(value.text));
        item->setData(Qt::UserRole, value.code);
        m_values->addItem(item);
    }
}

void ValueListDialog::FillRelatedTests(std::int32_t code) {
    m_tests->clear();
    if (code < 0 || !m_source) return;
    for (const ValueListEntry& test : m_source->RelatedTests(code)) {
        auto* item = new QListWidgetItem(QString::fromStdString(test.text));
        item->setData(Qt::UserRole, test.code);
        m_tests->addItem(item);
    }
}

std::string ValueListDialog::ValueWord() const {
    return windowTitle().toLower().toStdString();
}

QString ValueListDialog::NameLimitText() const {
    std::string text = "A " + ValueWord() + " name has at most " + std::to_string(m_nameLimit) + " characters";
    text += m_nameLimit > kTestFileValueLength
                ? ";\na test file holds its first " + std::to_string(kTestFileValueLength) + "."
                : ":\na test file holds no more of it.";
    return QString::fromStdString(text);
}

void ValueListDialog::TellTestFileCut() {
    // Only a name the list keeps longer than a test file's field: the other
    // lists stop typing at that field's length, and say so there. Each key
    // puts the reason away: it is said again after every edit that leaves
    // the name longer, so that it stays in view while the racer types on.
    if (m_nameLimit <= kTestFileValueLength || m_edit->text().size() <= kTestFileValueLength) return;
    SayBelowEdit(m_edit, NameLimitText());
}

int ValueListDialog::ListedRowOf(const QString& text) const {
    for (int i = 0; i < m_values->count(); ++i)
        if (SameValueName(m_values->item(i)->text(), text)) return i;
    return -1;
}

void ValueListDialog::TellListedAlready() {
    const QString text = m_edit->text();
    const int row = text.isEmpty() || m_kind <= kValueTestTypes ? -1 : ListedRowOf(text);
    if (row < 0) return;
    const std::string listed = m_values->item(row)->text().toStdString();
    SayBelowEdit(m_edit, QString::fromStdString(NamedAlreadyText(
                             "The " + ValueWord() + " '" + text.toStdString() + "' cannot be added", text.toStdString(),
                             listed)));
}

std::int32_t ValueListDialog::SelectedCode() const {
    const QListWidgetItem* item = m_values->currentItem();
    return item && item->isSelected() ? item->data(Qt::UserRole).toInt() : -1;
}

void ValueListDialog::OnSelchangeValueList() {
    const QListWidgetItem* item = m_values->currentItem();
    if (!item) return;
    SetEditText(m_edit, item->text());
    FillRelatedTests(item->data(Qt::UserRole).toInt());
}

std::string ValueListDialog::CleanedEditText() {
    QString text = m_edit->text();
    if (text.contains('\'')) {
        text.remove('\'');
        SetEditText(m_edit, text);
        ShowMessage(std::string(kApostropheText) +
                        (text.isEmpty() ? "\nIt was taken out, which leaves no name."
                                        : "\nIt was taken out of the name, which is now '" + text.toStdString() + "'."),
                    MessageIcon::Warning, ButtonsOk);
    }
    SetEditText(m_edit, text);
    return text.toStdString();
}

void ValueListDialog::SelectText(const QString& text) {
    for (int i = 0; i < m_values->count(); ++i) {
        if (m_values->item(i)->text() == text) {
            m_values->setCurrentRow(i);
            return;
        }
    }
}

const ValueListEntry* ValueListDialog::ValueNamedAlready(const std::string& name, std::int32_t except,
                                                          std::vector<ValueListEntry>& values) const {
    // The table as it is now: the other program may have added to it.
    values = m_source->ListValues();
    for (const ValueListEntry& value : values)
        if (value.code != except && SameValueName(QString::fromStdString(value.text), QString::fromStdString(name)))
            return &value;
    return nullptr;
}

std::string ValueListDialog::NamedAlreadyText(const std::string& notDone, const std::string& name,
                                              const std::string& stored) {
    const QString a = QString::fromStdString(name), b = QString::fromStdString(stored);
    std::string why = ".";
    if (stored != name)
        why = " as '" + stored + "' (" +
              (SameNameToDatabase(a, b)
                   ? "names that differ only in the case of A to Z, or in blanks after them, are one name to the test "
                     "database)."
                   : "names that differ only in letter case, or in blanks after them, are one name in the value lists).");
    return notDone + ": the list holds it already" + why + "\nChoose '" + stored +
           "' in the list, or type another name.";
}

void ValueListDialog::TellNamedAlready(const std::string& notDone, const std::string& name,
                                       const std::string& stored) {
    ShowMessage(NamedAlreadyText(notDone, name, stored), MessageIcon::Warning, ButtonsOk);
}

void ValueListDialog::OnAddValue() {
    if (m_kind <= kValueTestTypes || !m_source) return;
    const std::string text = CleanedEditText();
    std::vector<ValueListEntry> values;
    if (!text.empty()) {
        if (const ValueListEntry* stored = ValueNamedAlready(text, -1, values)) {
            TellNamedAlready("The " + ValueWord() + " '" + text + "' was not added", text, stored->text);
            m_editChanged = 0;
            return;
        }
        const std::string failed = m_source->InsertValue(text);
        if (!failed.empty())
            ShowMessage("The " + ValueWord() + " '" + text + "' was not added.\n\n" + failed, MessageIcon::Error);
        FillValueList();
        SelectText(QString::fromStdString(text));
    }
    m_editChanged = 0;
}

void ValueListDialog::OnModifyValue() {
    if (m_kind <= kValueTestTypes || !m_source) return;
    const std::string text = CleanedEditText();
    const std::int32_t code = SelectedCode();
    if (m_values->currentRow() >= 0 && code >= 0 && !text.empty()) {
        std::vector<ValueListEntry> values;
        const std::string old = m_values->currentItem()->text().toStdString();
        if (code == 0) {
            ShowMessage(kDefaultValueText, MessageIcon::Warning, ButtonsOk);
        } else if (const ValueListEntry* stored = text == old ? nullptr : ValueNamedAlready(text, code, values)) {
            // Another value by that name would leave a lookup two values to choose from.
            TellNamedAlready("The " + ValueWord() + " '" + old + "' was not renamed to '" + text + "'", text,
                             stored->text);
        } else {
            const std::string failed = m_source->RenameValue(code, text);
            if (failed.empty())
                m_changes.push_back({code, old, text});
            else
                ShowMessage("The " + ValueWord() + " '" + old + "' was not renamed to '" + text + "'.\n\n" + failed,
                            MessageIcon::Error);
            FillValueList();
            SelectText(QString::fromStdString(text));
        }
    }
    m_editChanged = 0;
}

void ValueListDialog::OnDeleteValue() {
    const std::int32_t code = SelectedCode();
    if (m_kind > kValueTestTypes && m_source && code >= 0) {
        if (code == 0) {
            ShowMessage(kDefaultValueText, MessageIcon::Warning, ButtonsOk);
            m_editChanged = 0;
            return;
        }
        if (m_tests->count() > 0 &&
            ShowMessage(kResetQuestion, MessageIcon::Question, ButtonsYesNo) != ResultYes) {
            m_editChanged = 0;
            return;
        }
        const std::string old = m_values->currentItem()->text().toStdString();
        const std::string failed = m_source->DeleteValue(code);
        if (failed.empty())
            m_changes.push_back({code, old, {}});
        else
            ShowMessage("The " + ValueWord() + " '" + old + "' was not deleted; its tests keep it.\n\n" + failed,
                        MessageIcon::Error);
        FillValueList();
        {
            const QSignalBlocker block(m_values);
            m_values->setCurrentRow(0);
        }
        if (m_sorted) OnSelchangeValueList();
        m_tests->clear();
        m_userChose = false;
    }
    m_editChanged = 0;
}

void ValueListDialog::UpdateButtons() {
    const std::int32_t code = SelectedCode();
    const QString text = m_edit->text();
    m_delete->setEnabled(code > 0);
    m_add->setEnabled(!text.isEmpty() && ListedRowOf(text) < 0);
    m_modify->setEnabled(code > 0 && !text.isEmpty());
}

void ValueListDialog::accept() {
    if (m_editChanged == 1 && m_add->isEnabled()) {
        // Enter after typing a new value adds it and keeps the dialog open.
        OnAddValue();
        return;
    }
    m_chosen = SelectedCode() >= 0 ? m_values->currentRow() : -1;
    m_timer.stop();
    QDialog::accept();
}

void ValueListDialog::reject() {
    m_chosen = -1;
    m_timer.stop();
    QDialog::reject();
}

ValueListOutcome ValueListDialog::Outcome(int result) const {
    return {result, m_userChose ? m_chosen : -1, m_changes};
}

int EntryAfterValueList(const QComboBox* list, const QVariant& codeBefore, const ValueListOutcome& outcome) {
    if (outcome.result == 1 && outcome.selection >= 0 && outcome.selection < list->count()) return outcome.selection;
    return codeBefore.isValid() ? list->findData(codeBefore) : -1;
}

}  // namespace pelmora
