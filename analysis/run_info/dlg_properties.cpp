#include "analysis/run_info/dlg_properties.h"

#include <algorithm>
#include <exception>

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "_common_code/database_prove/qelgestionedbprovepelmora.h"
#include "_common_code/gestione_drk/downloadedtests.h"
#include "_common_code/gestione_drk/qelgestionefiledrk.h"
#include "_common_code/xwinapp/qelguiutility.h"
#include "analysis/core/pelmoraappcontext.h"
#include "analysis/core/testfilecommands.h"
#include "common/value_list/dlg_modiftabdb.h"
#include "common/value_list/long_values.h"
#include "platform/notifier.h"
#include "platform/text_codec.h"

namespace {

// The name as the test keeps it: without the blanks typed around it, which
// would list the test indented.
QString TrimmedName(const QString& name)
{
    return QString::fromStdString(pelmora::TrimBlanks(name.toStdString()));
}

// A name of blanks only would list the test without a name: it counts as none.
bool IsBlankName(const QString& name)
{
    return TrimmedName(name).isEmpty();
}

CDlg_Properties::ValueListRunner& Runner()
{
    static CDlg_Properties::ValueListRunner runner;
    return runner;
}

QString FromCp1252(const std::string& text)
{
    return QString::fromStdString(pelmora::Cp1252ToUtf8(text));
}

std::string ToCp1252(const QString& text)
{
    return pelmora::Utf8ToCp1252(text.toStdString());
}

// The entry without a code that keeps the test's own value, or -1.
int KeptEntry(const QComboBox* combo)
{
    for (int i = 0; i < combo->count(); ++i)
        if (!combo->itemData(i).isValid())
            return i;
    return -1;
}

// Whether a test's field names the value `name` of code `code` as the field
// can: whole, cut short by the field, without the apostrophes the tables
// never hold, or empty for "None".
bool FieldNames(std::string field, const std::string& name, std::int32_t code)
{
    field.erase(std::remove(field.begin(), field.end(), '\''), field.end());
    if (field == name)
        return true;
    if (field.empty())
        return code == pelmora::kNoneCode;
    return field.size() >= CRSDbNameTable::kCutNameLength && name.size() > field.size() &&
           name.compare(0, field.size(), field) == 0;
}

// Whether a test's field names a value other than "None".
bool NamesAValue(std::string field)
{
    field.erase(std::remove(field.begin(), field.end(), '\''), field.end());
    while (!field.empty() && field.back() == ' ')
        field.pop_back();
    return !field.empty() &&
           QString::fromLatin1(field.c_str()).compare(QStringLiteral("None"), Qt::CaseInsensitive) != 0;
}

bool IsForbiddenInName(QChar c)
{
    static const QString kForbidden = QStringLiteral("\\/:*?'\"<>.");
    return kForbidden.contains(c);
}

}  // namespace

void CDlg_Properties::SetValueListRunner(ValueListRunner runner)
{
    Runner() = std::move(runner);
}

CDlg_Properties::CDlg_Properties(const PARGAR* header, const PARGAR2* header2, QWidget* parent)
    : CDlg_Properties(header, header2, nullptr, parent)
{
}

CDlg_Properties::CDlg_Properties(const PARGAR* header, const PARGAR2* header2, const TestValueCodes* rowCodes,
                                 QWidget* parent)
    : QDialog(parent), m_header(header), m_header2(header2), m_database(PelmoraAppContext().testDatabase)
{
    if (rowCodes) {
        m_rowCodesGiven = true;
        m_values[kVehicle].rowCode = rowCodes->vehicle;
        m_values[kTrack].rowCode = rowCodes->track;
        m_values[kDriver].rowCode = rowCodes->driver;
        m_values[kChampionship].rowCode = rowCodes->championship;
    }
    setObjectName(QStringLiteral("102"));
    setWindowTitle(QStringLiteral("Test information setting"));
    m_values[kVehicle].table = "TAB_VEICOLI";
    m_values[kTrack].table = "TAB_PISTE";
    m_values[kDriver].table = "TAB_PILOTI";
    m_values[kChampionship].table = "TAB_CAMPIONATI";
    m_values[kVehicle].what = "vehicle";
    m_values[kTrack].what = "track";
    m_values[kDriver].what = "driver";
    m_values[kChampionship].what = "championship";

    m_nameEdit = new QLineEdit(this);
    m_nameEdit->setObjectName(QStringLiteral("1003"));
    m_commentsEdit = new QPlainTextEdit(this);
    m_commentsEdit->setObjectName(QStringLiteral("1004"));
    m_commentsEdit->setFixedHeight(80);
    const int comboIds[kValueCount] = {1340, 1177, 1176, 1178};
    const int buttonIds[kValueCount] = {1250, 1251, 1252, 1253};
    QPushButton* buttons[kValueCount] = {};
    for (int v = 0; v < kValueCount; ++v) {
        // A long value shows its end too: two that begin alike stay apart.
        m_values[v].combo = new pelmora::ValueComboBox(this);
        m_values[v].combo->setObjectName(QString::number(comboIds[v]));
        m_values[v].combo->setEditable(false);
        m_values[v].combo->setMinimumWidth(260);
        buttons[v] = new QPushButton(QStringLiteral("Add / Modify"), this);
        buttons[v]->setObjectName(QString::number(buttonIds[v]));
        buttons[v]->setAutoDefault(false);
        connect(buttons[v], &QPushButton::clicked, this, [this, id = buttonIds[v]] { OnAddModify(id); });
        connect(m_values[v].combo, qOverload<int>(&QComboBox::activated), this, [this, v](int) {
            m_values[v].text = m_values[v].combo->currentText();
            WriteControls();
        });
    }
    m_ok = new QPushButton(QStringLiteral("&OK"), this);
    m_ok->setObjectName(QStringLiteral("1"));
    m_ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cancel->setObjectName(QStringLiteral("2"));
    cancel->setAutoDefault(false);
    connect(m_ok, &QPushButton::clicked, this, &CDlg_Properties::accept);
    connect(cancel, &QPushButton::clicked, this, &CDlg_Properties::reject);

    auto* grid = new QGridLayout();
    auto label = [this](int id, const char* text) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        l->setObjectName(QString::number(id));
        return l;
    };
    grid->addWidget(label(1111, "Name (necessary):"), 0, 0);
    grid->addWidget(m_nameEdit, 0, 1, 1, 2);
    const std::pair<int, const char*> rows[] = {{1113, "Track:"}, {1112, "Vehicle:"}, {1114, "Driver:"},
                                                {1116, "Championship:"}};
    const int order[] = {kTrack, kVehicle, kDriver, kChampionship};
    for (int i = 0; i < 4; ++i) {
        grid->addWidget(label(rows[i].first, rows[i].second), i + 1, 0);
        grid->addWidget(m_values[order[i]].combo, i + 1, 1);
        grid->addWidget(buttons[order[i]], i + 1, 2);
    }
    grid->addWidget(label(1115, "Test comments:"), 5, 0, Qt::AlignTop);
    grid->addWidget(m_commentsEdit, 5, 1, 1, 2);
    auto* bottom = new QHBoxLayout();
    bottom->addStretch();
    bottom->addWidget(m_ok);
    bottom->addWidget(cancel);
    auto* main = new QVBoxLayout(this);
    main->addLayout(grid);
    main->addLayout(bottom);

    // Opening: the texts from the blocks, each read within its field.
    if (m_header) {
        m_comments = FromCp1252(pelmora::FieldToString(m_header->comments));
        m_name = FromCp1252(pelmora::FieldToString(m_header->testName));
        m_values[kDriver].original = pelmora::FieldToString(m_header->driver);
        m_values[kTrack].original = pelmora::FieldToString(m_header->track);
        m_values[kVehicle].original = pelmora::FieldToString(m_header->vehicle);
    }
    if (m_header2 && static_cast<unsigned char>(m_header2->championship[0]) != 0xCC)
        m_values[kChampionship].original = pelmora::FieldToString(m_header2->championship);
    // Looked up by the names Import looked up before the dialog opened.
    const TestValueNames names = CTestFileCommands::ValueNamesOf(m_header, m_header2);
    m_values[kDriver].text = FromCp1252(names.driver);
    m_values[kTrack].text = FromCp1252(names.track);
    m_values[kVehicle].text = FromCp1252(names.vehicle);
    m_values[kChampionship].text = FromCp1252(names.championship);
    // The test's field holds 40 characters: such a name is shown and kept whole.
    pelmora::LimitTyping(m_nameEdit, 39,
                         QStringLiteral("A test name has at most 39 characters: a test file holds no more of it."));
    std::string reason;
    {
        // The database's own boxes are held back: one message below says
        // which values failed and why, instead of one box per query.
        pelmora::MessageCapture held;
        for (int v : {kChampionship, kDriver, kTrack, kVehicle})
            FillList(v);
        for (int v : {kVehicle, kDriver, kTrack, kChampionship})
            LookUpOrAdd(v);
        if (!held.Messages().empty())
            reason = held.Messages().front().text;
    }
    for (int v = 0; v < kValueCount; ++v) {
        // A table that cannot be read offers nothing to choose.
        m_values[v].combo->setEnabled(!m_values[v].unreadable);
        buttons[v]->setEnabled(!m_values[v].unreadable);
    }
    ReportLookUpFailures(reason);
    m_lookUpFailure = reason;
    std::string several;
    for (int v : {kTrack, kVehicle, kDriver, kChampionship})
        if (!m_values[v].severalValues.empty())
            several += (several.empty() ? "" : "\n\n") + m_values[v].severalValues;
    if (!several.empty())
        pelmora::ShowMessage(several, pelmora::MessageIcon::Warning);
    pelmora::SetEditText(m_nameEdit, m_name);
    // The comments field takes 199 characters of typing; a stored comment
    // that fills the test's field goes back whole unless it is edited.
    pelmora::LimitTyping(
        m_commentsEdit, 199,
        QStringLiteral("Test comments have at most 199 characters: a test file holds no more of them."));
    pelmora::SetEditText(m_commentsEdit, m_comments);
    m_nameAtOpen = m_nameEdit->text();
    m_commentsAtOpen = m_commentsEdit->toPlainText();
    pelmora::RefuseUnstorableTyping(m_commentsEdit, "test comments", "The comments were left as they were.");
    connect(m_nameEdit, &QLineEdit::textChanged, this, &CDlg_Properties::OnNameEdited);
    // OK cannot be pressed while the name is empty or blank, from the first keystroke on.
    connect(m_nameEdit, &QLineEdit::textChanged, this, [this] { m_ok->setEnabled(!IsBlankName(m_nameEdit->text())); });
    // An edit counts as a change when it leaves another text: a keystroke
    // refused at once (past the limit, a letter the test file cannot hold, a
    // line break) sends no change, and a sign the name may not hold is taken
    // out within the same change, before the text is looked at below; the
    // typing is marked first, so that what the cleaning leaves of a paste
    // counts as typed.
    m_nameSeen = m_nameEdit->text();
    connect(m_nameEdit, &QLineEdit::textEdited, this, [this] { m_nameTyped = true; });
    // The test file and the test database's rows keep the name in Windows-1252,
    // on one line.
    pelmora::RefuseUnstorableTyping(m_nameEdit, "test name", "The name was left as it was.");
    connect(m_nameEdit, &QLineEdit::textChanged, this, [this] {
        if (m_cleaning)
            return;
        if (m_nameTyped && m_nameEdit->text() != m_nameSeen)
            m_nameModified = true;
        m_nameTyped = false;
        m_nameSeen = m_nameEdit->text();
    });
    m_commentsSeen = m_commentsEdit->toPlainText();
    connect(m_commentsEdit, &QPlainTextEdit::textChanged, this, [this] {
        if (m_commentsEdit->toPlainText() != m_commentsSeen)
            m_commentsModified = true;
        m_commentsSeen = m_commentsEdit->toPlainText();
    });
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CDlg_Properties::OnTimer);
    m_timer.start(100);
}

CDlg_Properties::~CDlg_Properties() = default;

CRSDbNameTable* CDlg_Properties::Table(int value) const
{
    if (!m_database || !m_database->IsOpen())
        return nullptr;
    switch (value) {
    case kVehicle: return m_database->m_pRsVeicoli.get();
    case kTrack: return m_database->m_pRsPiste.get();
    case kDriver: return m_database->m_pRsPiloti.get();
    case kChampionship: return m_database->m_pRsCampionati.get();
    default: return nullptr;
    }
}

void CDlg_Properties::FillList(int value)
{
    QComboBox* combo = m_values[value].combo;
    combo->clear();
    NameTableList rows;
    if (CRSDbNameTable* table = Table(value)) {
        try {
            if (table->ListAll(&rows) == kRsNotOpened)
                m_values[value].unreadable = true;
        } catch (const std::exception& e) {
            table->CloseIfOpen();
            m_values[value].unreadable = true;
            pelmora::ShowMessage(pelmora::RecordsetErrorText("opening", table->Database(), e));
        }
    }
    if (m_values[value].unreadable) {
        AddKeptEntry(value);
        return;
    }
    // An empty table still gives one empty entry without a code.
    if (rows.empty())
        rows.emplace_back(-1, std::string());
    // Sorted as the value-list dialog sorts its lines (by character codes,
    // capitals first), so a position chosen there names the same entry here.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return FromCp1252(a.second) < FromCp1252(b.second); });
    for (const auto& [code, name] : rows)
        combo->addItem(FromCp1252(name), code);
    combo->setCurrentIndex(combo->findText(m_values[value].text, Qt::MatchExactly | Qt::MatchCaseSensitive));
    if (m_values[value].unknown || !m_values[value].severalValues.empty())
        AddKeptEntry(value);
}

void CDlg_Properties::LookUpOrAdd(int value)
{
    CRSDbNameTable* table = Table(value);
    QComboBox* combo = m_values[value].combo;
    if (!table || m_values[value].unreadable) {
        combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
        return;
    }
    // What the table raises is reported like a failed open.
    const auto reported = [&](const char* verb, auto&& work) {
        try {
            return work();
        } catch (const std::exception& e) {
            table->CloseIfOpen();
            pelmora::ShowMessage(pelmora::RecordsetErrorText(verb, table->Database(), e));
            return kRsNotOpened;
        }
    };
    // The test's row gives the value by its code; the name in the file, which
    // its field may have cut, and which the table may hold in several letter
    // cases, is only looked at when the table has no such code, or when the
    // row has "None" where the file names a value: a registration that could
    // not look that value up left "None", and the file's name is all that
    // tells it.
    if (const std::int32_t code = m_values[value].rowCode; code >= 0 && !(code == pelmora::kNoneCode &&
                                                                            NamesAValue(m_values[value].original))) {
        if (const int at = combo->findData(code); at >= 0) {
            combo->setCurrentIndex(at);
            m_values[value].text = combo->currentText();
            return;
        }
    }
    if (m_values[value].text.isEmpty()) {
        // An empty name is no value: the test has "None" for it, as a
        // registration gives it, never the first value of the list, and
        // nothing is added for it. A list without "None" keeps its first entry.
        const int none = combo->findData(pelmora::kNoneCode);
        combo->setCurrentIndex(none >= 0 ? none : (combo->count() > 0 ? 0 : -1));
        m_values[value].text = combo->currentText();
        return;
    }
    std::vector<NameTableRow> rows;
    const std::string name = ToCp1252(m_values[value].text);
    const int found = reported("opening", [&] { return table->FindRowsNamed(name, rows); });
    table->CloseIfOpen();
    if (found == kRsNotOpened) {
        m_values[value].unreadable = true;
        FillList(value);
        combo->setCurrentIndex(0);
        return;
    }
    if (rows.size() > 1) {
        // Values the name cannot tell apart: the user chooses; the entry of
        // the test's own text stands until then.
        m_values[value].severalValues = pelmora::SeveralValuesNamedText(*table, name, rows) +
                                        "\nChoose the test's own " + m_values[value].what + " in its list.";
        AddKeptEntry(value);
        return;
    }
    if (rows.size() == 1) {
        if (const int at = combo->findData(rows.front().code); at >= 0) {
            // A name its field cut short shows whole, as the table holds it.
            combo->setCurrentIndex(at);
            m_values[value].text = combo->currentText();
            return;
        }
    }
    const bool lacking = rows.empty();
    if (lacking) {
        NameTableRow add;
        add.name = ToCp1252(m_values[value].text);
        const int added = reported("updating", [&] { return table->Add(add); });
        // A name the table cannot take has no code: the test keeps it as it is.
        if (added == kRsNotOpened || added == kRsNothing)
            m_values[value].unknown = true;
        FillList(value);
    }
    int index = -1;
    if (m_values[value].unknown) {
        index = KeptEntry(combo);
    } else {
        NameTableRow again;
        again.name = ToCp1252(m_values[value].text);
        const int foundAgain = reported("opening", [&] { return table->Find(&again, CRSDbNameTable::kFindByName); });
        table->CloseIfOpen();
        index = foundAgain == 1 ? combo->findData(again.code) : -1;
    }
    combo->setCurrentIndex(index >= 0 ? index : (combo->count() > 0 ? 0 : -1));
}

void CDlg_Properties::AddKeptEntry(int value)
{
    // No item data: the entry has no code.
    m_values[value].combo->addItem(FromCp1252(m_values[value].original), QVariant());
    m_values[value].combo->setCurrentIndex(m_values[value].combo->count() - 1);
}

void CDlg_Properties::ReportLookUpFailures(const std::string& reason)
{
    std::string lines;
    for (int v : {kTrack, kVehicle, kDriver, kChampionship}) {
        const ValueList& value = m_values[v];
        if (value.unreadable)
            lines += std::string("\n- the ") + value.what + " list cannot be read";
        else if (value.unknown)
            lines += std::string("\n- the ") + value.what + " '" + pelmora::Cp1252ToUtf8(value.original) +
                     "' cannot be added to the " + value.what + " list";
    }
    if (lines.empty())
        return;
    std::string text = "Some values of this test cannot be looked up in the test database:" + lines +
                       "\nThey stay as the test holds them; a change of them cannot be stored.";
    if (!reason.empty())
        text += "\n\n" + reason;
    pelmora::ShowMessage(text, pelmora::MessageIcon::Warning);
}

void CDlg_Properties::ReadControls()
{
    m_name = m_nameEdit->text();
    m_comments = m_commentsEdit->toPlainText();
}

void CDlg_Properties::WriteControls()
{
    if (m_nameEdit->text() != m_name)
        pelmora::SetEditText(m_nameEdit, m_name);
    if (m_commentsEdit->toPlainText() != m_comments)
        pelmora::SetEditText(m_commentsEdit, m_comments);
}

void CDlg_Properties::OnNameEdited()
{
    if (m_cleaning)
        return;
    const QString text = m_nameEdit->text();
    QString cleaned;
    for (QChar c : text)
        if (!IsForbiddenInName(c))
            cleaned += c;
    if (cleaned != text) {
        m_cleaning = true;
        const int cursor = m_nameEdit->cursorPosition() - static_cast<int>(text.size() - cleaned.size());
        m_nameEdit->setText(cleaned);
        m_nameEdit->setCursorPosition(std::max(0, cursor));
        m_cleaning = false;
    }
}

void CDlg_Properties::OnTimer()
{
    ReadControls();
    m_ok->setEnabled(!IsBlankName(m_name));
    m_timer.start(100);
}

void CDlg_Properties::OnAddModify(int button)
{
    int value = -1;
    switch (button) {
    case 1250: value = kVehicle; break;
    case 1251: value = kTrack; break;
    case 1252: value = kDriver; break;
    case 1253: value = kChampionship; break;
    default: return;
    }
    if (!m_database || !m_database->IsOpen())
        return;
    pelmora::ValueListOutcome outcome;
    if (Runner()) {
        outcome = Runner()(*m_database, m_values[value].table);
    } else {
        CDlg_ModifTabDB dialog(nullptr);
        dialog.SetTable(m_values[value].table);
        outcome = dialog.Outcome(dialog.DoModalSelect(*m_database));
    }
    // The value list wrote to the database at once: the list shows the table
    // as it is now, however the value list closed (both lists hold the
    // table's names in the same order). The entry keeps its value, by code,
    // unless the user chose another there; the test's own value without a
    // code stays too. A value deleted there leaves "None", or the first entry
    // when the table has no "None", as for a value the table lacks.
    QComboBox* combo = m_values[value].combo;
    const QVariant before = combo->currentData();
    const bool keptBefore = combo->currentIndex() >= 0 && !before.isValid();
    FillList(value);
    int at = pelmora::EntryAfterValueList(combo, before, outcome);
    if (at < 0 && keptBefore)
        at = KeptEntry(combo);
    if (at < 0)
        at = combo->findData(pelmora::kNoneCode);
    if (at < 0 && combo->count() > 0)
        at = 0;
    combo->setCurrentIndex(at);
    if (at >= 0 && combo->itemData(at).isValid())
        m_values[value].text = combo->currentText();
}

void CDlg_Properties::accept()
{
    ReadControls();
    m_name = TrimmedName(m_name);
    if (m_name.isEmpty())
        m_name = QStringLiteral("Test_DRK");
    std::int32_t* codes[kValueCount] = {&m_vehicleCode, &m_trackCode, &m_driverCode, &m_championshipCode};
    bool* known[kValueCount] = {&m_vehicleKnown, &m_trackKnown, &m_driverKnown, &m_championshipKnown};
    for (int v : {kChampionship, kDriver, kTrack, kVehicle}) {
        QComboBox* combo = m_values[v].combo;
        if (!m_values[v].severalValues.empty() && combo->currentIndex() >= 0 && !combo->currentData().isValid()) {
            // Never one of the values on a guess: the dialog stays until the user chose.
            pelmora::ShowMessage(m_values[v].severalValues, pelmora::MessageIcon::Warning);
            combo->setFocus();
            return;
        }
    }
    for (int v : {kChampionship, kDriver, kTrack, kVehicle}) {
        QComboBox* combo = m_values[v].combo;
        *known[v] = true;
        if (combo->currentIndex() >= 0 && !combo->currentData().isValid()) {
            // The test's own value, which has no code: nothing of it changes.
            *codes[v] = -1;
            *known[v] = false;
        } else if (combo->currentIndex() >= 0) {
            *codes[v] = combo->currentData().toInt();
            m_values[v].text = combo->currentText();
        } else {
            // No entry chosen (the value-list dialog reported none): no code.
            *codes[v] = -1;
        }
    }
    // Nothing to write when OK leaves the test as its row and its file hold it.
    m_changed = !m_rowCodesGiven || m_nameEdit->text() != m_nameAtOpen ||
                m_commentsEdit->toPlainText() != m_commentsAtOpen;
    for (int v = 0; v < kValueCount && !m_changed; ++v)
        if (*known[v] && (*codes[v] != m_values[v].rowCode ||
                          !FieldNames(m_values[v].original, ToCp1252(m_values[v].text), *codes[v])))
            m_changed = true;
    WriteControls();
    m_timer.stop();
    QDialog::accept();
}

void CDlg_Properties::reject()
{
    if (m_nameModified || m_commentsModified) {
        if (pelmora::ShowMessage("All changes will be lost. Do you confirm the operation?", pelmora::MessageIcon::Warning,
                                 pelmora::ButtonsYesNo) != pelmora::ResultYes)
            return;
    }
    m_timer.stop();
    QDialog::reject();
}

void CDlg_Properties::closeEvent(QCloseEvent* event)
{
    event->ignore();
    reject();
}

std::string CDlg_Properties::NameText() const { return ToCp1252(m_name); }
std::string CDlg_Properties::CommentsText() const { return ToCp1252(m_comments); }
std::string CDlg_Properties::VehicleText() const
{
    return m_vehicleKnown ? ToCp1252(m_values[kVehicle].text) : m_values[kVehicle].original;
}
std::string CDlg_Properties::TrackText() const
{
    return m_trackKnown ? ToCp1252(m_values[kTrack].text) : m_values[kTrack].original;
}
std::string CDlg_Properties::DriverText() const
{
    return m_driverKnown ? ToCp1252(m_values[kDriver].text) : m_values[kDriver].original;
}
std::string CDlg_Properties::ChampionshipText() const
{
    return m_championshipKnown ? ToCp1252(m_values[kChampionship].text) : m_values[kChampionship].original;
}

void CDlg_Properties::GetResult(TestPropertiesResult& result) const
{
    result.name = NameText();
    result.comments = CommentsText();
    result.vehicle = VehicleText();
    result.track = TrackText();
    result.driver = DriverText();
    result.championship = ChampionshipText();
    result.vehicleCode = m_vehicleCode;
    result.driverCode = m_driverCode;
    result.championshipCode = m_championshipCode;
    result.trackCode = m_trackCode;
    result.vehicleKnown = m_vehicleKnown;
    result.driverKnown = m_driverKnown;
    result.championshipKnown = m_championshipKnown;
    result.trackKnown = m_trackKnown;
    result.lookUpFailure = LookUpFailure();
    result.changed = m_changed;
}
