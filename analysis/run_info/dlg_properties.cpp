#include "analysis/run_info/dlg_properties.h"

#include <algorithm>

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
#include "_common_code/gestione_drk/qelgestionefiledrk.h"
#include "analysis/core/pelmoraappcontext.h"
#include "common/value_list/dlg_modiftabdb.h"
#include "platform/notifier.h"
#include "platform/text_codec.h"

namespace {

// A name of blanks only would list the test without a name: it counts as none.
bool IsBlankName(const QString& name)
{
    return name.trimmed().isEmpty();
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

// Names are put between apostrophes in the database's filters: they never hold one.
QString WithoutApostrophes(QString text)
{
    return text.remove(QLatin1Char('\''));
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
    : QDialog(parent), m_header(header), m_header2(header2), m_database(PelmoraAppContext().testDatabase)
{
    setObjectName(QStringLiteral("102"));
    setWindowTitle(QStringLiteral("Test information setting"));
    m_values[kVehicle].table = "TAB_VEICOLI";
    m_values[kTrack].table = "TAB_PISTE";
    m_values[kDriver].table = "TAB_PILOTI";
    m_values[kChampionship].table = "TAB_CAMPIONATI";

    m_nameEdit = new QLineEdit(this);
    m_nameEdit->setObjectName(QStringLiteral("1003"));
    m_commentsEdit = new QPlainTextEdit(this);
    m_commentsEdit->setObjectName(QStringLiteral("1004"));
    m_commentsEdit->setFixedHeight(80);
    const int comboIds[kValueCount] = {1340, 1177, 1176, 1178};
    const int buttonIds[kValueCount] = {1250, 1251, 1252, 1253};
    QPushButton* buttons[kValueCount] = {};
    for (int v = 0; v < kValueCount; ++v) {
        m_values[v].combo = new QComboBox(this);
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
        m_values[kDriver].text = FromCp1252(pelmora::FieldToString(m_header->driver));
        m_values[kTrack].text = FromCp1252(pelmora::FieldToString(m_header->track));
        m_values[kVehicle].text = FromCp1252(pelmora::FieldToString(m_header->vehicle));
    }
    if (m_header2 && static_cast<unsigned char>(m_header2->championship[0]) != 0xCC) {
        std::string championship = pelmora::FieldToString(m_header2->championship);
        if (championship.size() > 39)
            championship.resize(39);
        m_values[kChampionship].text = FromCp1252(championship);
    }
    for (ValueList& v : m_values)
        v.text = WithoutApostrophes(v.text);
    m_nameEdit->setMaxLength(39);
    for (int v : {kChampionship, kDriver, kTrack, kVehicle})
        FillList(v);
    for (int v : {kVehicle, kDriver, kTrack, kChampionship})
        LookUpOrAdd(v);
    m_nameEdit->setText(m_name);
    m_commentsEdit->setPlainText(m_comments);
    connect(m_nameEdit, &QLineEdit::textChanged, this, &CDlg_Properties::OnNameEdited);
    // OK cannot be pressed while the name is empty or blank, from the first keystroke on.
    connect(m_nameEdit, &QLineEdit::textChanged, this, [this] { m_ok->setEnabled(!IsBlankName(m_nameEdit->text())); });
    connect(m_nameEdit, &QLineEdit::textEdited, this, [this] { m_nameModified = true; });
    connect(m_commentsEdit, &QPlainTextEdit::textChanged, this, [this] {
        // The comments field holds at most 199 characters.
        QString text = m_commentsEdit->toPlainText();
        if (text.size() > 199) {
            text.truncate(199);
            m_commentsEdit->setPlainText(text);
            m_commentsEdit->moveCursor(QTextCursor::End);
        }
        m_commentsModified = true;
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
    if (CRSDbNameTable* table = Table(value))
        table->ListAll(&rows);
    // An empty table still gives one empty entry without a code.
    if (rows.empty())
        rows.emplace_back(-1, std::string());
    // A sorted list, as the user looks names up.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return QString::compare(FromCp1252(a.second), FromCp1252(b.second), Qt::CaseInsensitive) < 0;
    });
    for (const auto& [code, name] : rows)
        combo->addItem(FromCp1252(name), code);
    combo->setCurrentIndex(combo->findText(m_values[value].text, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void CDlg_Properties::LookUpOrAdd(int value)
{
    CRSDbNameTable* table = Table(value);
    QComboBox* combo = m_values[value].combo;
    if (!table) {
        combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
        return;
    }
    NameTableRow row;
    row.name = ToCp1252(m_values[value].text);
    const int found = table->Find(&row, CRSDbNameTable::kFindByName);
    const bool lacking = value == kVehicle ? found < 1 : found == 0;
    if (lacking) {
        NameTableRow add;
        add.name = ToCp1252(m_values[value].text);
        table->Add(add);
        FillList(value);
    }
    NameTableRow again;
    again.name = ToCp1252(m_values[value].text);
    const int index = table->Find(&again, CRSDbNameTable::kFindByName) == 1 ? combo->findData(again.code) : -1;
    combo->setCurrentIndex(index >= 0 ? index : (combo->count() > 0 ? 0 : -1));
}

void CDlg_Properties::ReadControls()
{
    m_name = m_nameEdit->text();
    m_comments = m_commentsEdit->toPlainText();
}

void CDlg_Properties::WriteControls()
{
    if (m_nameEdit->text() != m_name)
        m_nameEdit->setText(m_name);
    if (m_commentsEdit->toPlainText() != m_comments)
        m_commentsEdit->setPlainText(m_comments);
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
    // The test file and the test database's rows keep the name in Windows-1252.
    const std::string unstorable = pelmora::CharactersWithoutCp1252Form(cleaned.toStdString());
    if (!unstorable.empty())
        cleaned = QString::fromStdString(pelmora::KeepCp1252Characters(cleaned.toStdString()));
    if (cleaned != text) {
        m_cleaning = true;
        const int cursor = m_nameEdit->cursorPosition() - static_cast<int>(text.size() - cleaned.size());
        m_nameEdit->setText(cleaned);
        m_nameEdit->setCursorPosition(std::max(0, cursor));
        m_nameModified = true;
        m_cleaning = false;
    }
    if (!unstorable.empty())
        pelmora::ShowMessage(
            pelmora::NameNotStorableText("test name", unstorable) + "\nThe name keeps the other characters.",
            pelmora::MessageIcon::Warning);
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
    int selection = -1;
    int result = 0;
    if (Runner()) {
        result = Runner()(*m_database, m_values[value].table, selection);
    } else {
        CDlg_ModifTabDB dialog(nullptr);
        dialog.SetTable(m_values[value].table);
        result = dialog.DoModalSelect(*m_database);
        selection = dialog.GetSelection();
    }
    if (result != 1)
        return;
    FillList(value);
    // Both lists hold the table's names in the same order.
    QComboBox* combo = m_values[value].combo;
    combo->setCurrentIndex(selection >= 0 && selection < combo->count() ? selection : -1);
    if (combo->currentIndex() >= 0)
        m_values[value].text = combo->currentText();
}

void CDlg_Properties::accept()
{
    ReadControls();
    if (IsBlankName(m_name))
        m_name = QStringLiteral("Test_DRK");
    std::int32_t* codes[kValueCount] = {&m_vehicleCode, &m_trackCode, &m_driverCode, &m_championshipCode};
    for (int v : {kChampionship, kDriver, kTrack, kVehicle}) {
        QComboBox* combo = m_values[v].combo;
        if (combo->currentIndex() >= 0) {
            *codes[v] = combo->currentData().toInt();
            m_values[v].text = combo->currentText();
        } else {
            // No entry chosen (the value-list dialog reported none): no code.
            *codes[v] = -1;
        }
    }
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
std::string CDlg_Properties::VehicleText() const { return ToCp1252(m_values[kVehicle].text); }
std::string CDlg_Properties::TrackText() const { return ToCp1252(m_values[kTrack].text); }
std::string CDlg_Properties::DriverText() const { return ToCp1252(m_values[kDriver].text); }
std::string CDlg_Properties::ChampionshipText() const { return ToCp1252(m_values[kChampionship].text); }
