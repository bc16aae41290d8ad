#include "analysis/run_info/dlg_properties.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextCursor>
#include <QToolTip>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <utility>
#include <vector>

#include "_common_code/gestione_drk/qelgestionefiledrk.h"
#include "analysis/core/testfilecommands.h"
#include "platform/text_codec.h"
#include "common/value_list/dlg_modiftabdb.h"
#include "platform/notifier.h"
#include "tests/analysis/core/doc_fixture.h"
#include "tests/support/event_turns.h"
#include "tests/support/tool_tip.h"
#include "tests/support/value_list_user.h"
#include "tests/support/window_fit.h"

namespace {

void Put(char* field, std::size_t size, const char* text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text, std::min(size, std::strlen(text)));
}

struct Blocks {
    Blocks()
    {
        std::memset(&header, 0, sizeof header);
        std::memset(&header2, 0, sizeof header2);
        Put(header.vehicle, sizeof header.vehicle, "Dragon");
        Put(header.track, sizeof header.track, "None");
        Put(header.driver, sizeof header.driver, "None");
        Put(header.testName, sizeof header.testName, "Morning");
        Put(header.comments, sizeof header.comments, "dry track");
        Put(header2.championship, sizeof header2.championship, "Bob's Cup");
    }
    PARGAR header;
    PARGAR2 header2;
};

class PropertiesDialog : public doctest::DocumentWithDatabase {
protected:
    std::string Query(const std::string& sql)
    {
        sqlite3* db = nullptr;
        sqlite3_open(DatabaseFile().c_str(), &db);
        sqlite3_stmt* stmt = nullptr;
        std::string out;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                if (!out.empty())
                    out += "|";
                const unsigned char* t = sqlite3_column_text(stmt, 0);
                out += t ? reinterpret_cast<const char*>(t) : "NULL";
            }
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return out;
    }
};

// The dialog on screen with its name selected for typing over: the name edit
// and the OK button.
std::pair<QLineEdit*, QPushButton*> ShowWithNameSelected(CDlg_Properties& d)
{
    d.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&d, eventturns::kBoundMs));
    auto* name = d.findChild<QLineEdit*>("1003");
    name->setFocus();
    name->selectAll();
    return {name, d.findChild<QPushButton*>("1")};
}

// The race parameter block as the run manager writes the dialog's results
// back into the test.
PARGAR HeaderWrittenBack(const TestPropertiesResult& result)
{
    PARGAR header{};
    PARGAR2 header2{};
    CTestFileCommands::ApplyHeaderTexts(result, header, header2);
    return header;
}

QComboBox* Combo(QWidget& d, const char* id)
{
    return d.findChild<QComboBox*>(id);
}

TEST_F(PropertiesDialog, MissingValuesAreAddedAndSelectedWithoutApostrophes)
{
    Blocks b;
    // A track name filling its whole field, without a terminating zero.
    std::memset(b.header.track, 'T', sizeof b.header.track);
    CDlg_Properties d(&b.header, &b.header2);
    d.show();
    windowfit::Save(d, "test_properties_full_length_track_name");
    EXPECT_EQ(Combo(d, "1340")->currentText(), "Dragon");
    EXPECT_EQ(Combo(d, "1178")->currentText(), "Bobs Cup");
    EXPECT_EQ(Combo(d, "1177")->currentText(), QString(40, QLatin1Char('T')));
    EXPECT_EQ(Combo(d, "1176")->currentText(), "None");
    EXPECT_EQ(d.findChild<QLineEdit*>("1003")->text(), "Morning");
    d.accept();
    EXPECT_EQ(d.VehicleText(), "Dragon");
    EXPECT_EQ(d.ChampionshipText(), "Bobs Cup");
    EXPECT_EQ(d.DriverText(), "None");
    EXPECT_EQ(d.m_driverCode, 0);
    EXPECT_GT(d.m_vehicleCode, 0);
    EXPECT_EQ(d.CommentsText(), "dry track");
    EXPECT_EQ(Query("SELECT CODICE_VEICOLO || ':' || NOME_VEICOLO FROM TAB_VEICOLI WHERE NOME_VEICOLO = 'Dragon'"),
              std::to_string(d.m_vehicleCode) + ":Dragon");
    EXPECT_EQ(Query("SELECT NOME_CAMPIONATO FROM TAB_CAMPIONATI ORDER BY CODICE_CAMPIONATO"), "None|Bobs Cup");
}

// A name filling the test's whole field (40 characters, one more than can be
// typed) is shown and handed back whole: OK does not rename the test, and
// the test's field takes it back whole.
TEST_F(PropertiesDialog, ANameFillingItsFieldIsKeptWhole)
{
    Blocks b;
    std::memset(b.header.testName, 'N', sizeof b.header.testName);
    b.header.testName[sizeof b.header.testName - 1] = 'E';
    const std::string stored(b.header.testName, sizeof b.header.testName);
    CDlg_Properties d(&b.header, &b.header2);
    const auto [name, ok] = ShowWithNameSelected(d);
    EXPECT_EQ(name->text().toStdString(), stored);
    windowfit::Save(d, "test_properties_name_filling_its_field");
    name->end(false);
    QTest::keyClicks(name, QStringLiteral("x"));
    EXPECT_EQ(name->text().toStdString(), stored);
    ASSERT_TRUE(eventturns::PostedEventsDelivered());
    EXPECT_EQ(tooltip::ReasonBelow(name),
              QStringLiteral("A test name has at most 39 characters: a test file holds no more of it."));
    ok->click();
    EXPECT_EQ(d.NameText(), stored);
    TestPropertiesResult result;
    result.name = d.NameText();
    const PARGAR header = HeaderWrittenBack(result);
    EXPECT_EQ(std::string(header.testName, sizeof header.testName), stored);
}

// A stored comment that fills its field (200 characters, one more than can be
// typed) is shown whole; a keystroke into it is refused instead of cutting
// its end, and unedited it goes back into the test's field whole.
TEST_F(PropertiesDialog, AStoredCommentFillingItsFieldIsKeptWhole)
{
    Blocks b;
    std::memset(b.header.comments, 'c', sizeof b.header.comments);
    b.header.comments[sizeof b.header.comments - 1] = 'E';
    const std::string stored(b.header.comments, sizeof b.header.comments);
    CDlg_Properties d(&b.header, &b.header2);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d, eventturns::kBoundMs));
    auto* comments = d.findChild<QPlainTextEdit*>("1004");
    EXPECT_EQ(comments->toPlainText().toStdString(), stored);
    comments->setFocus();
    comments->moveCursor(QTextCursor::Start);
    QTest::keyClicks(comments, QStringLiteral("X"));
    EXPECT_EQ(comments->toPlainText().toStdString(), stored);
    d.accept();
    EXPECT_EQ(d.CommentsText(), stored);
    TestPropertiesResult result;
    result.comments = d.CommentsText();
    const PARGAR header = HeaderWrittenBack(result);
    EXPECT_EQ(std::string(header.comments, sizeof header.comments), stored);
}

// A letter Windows-1252 lacks is refused in the comments as it is typed, with
// the reason; the comments stay as they were, and the typing goes on there.
TEST_F(PropertiesDialog, CommentLettersNoTestFileHoldsAreRefused)
{
    Blocks b;
    CDlg_Properties d(&b.header, &b.header2);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d, eventturns::kBoundMs));
    auto* comments = d.findChild<QPlainTextEdit*>("1004");
    comments->setFocus();
    comments->selectAll();
    pelmora::MessageCapture boxes;
    QTest::keyClicks(comments, QStringLiteral("Run at "));
    QKeyEvent l(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8("\xC5\x82"));
    QApplication::sendEvent(comments, &l);
    QTest::keyClicks(comments, QStringLiteral("odz track"));
    EXPECT_EQ(comments->toPlainText(), "Run at odz track");
    ASSERT_TRUE(eventturns::PostedEventsDelivered());
    ASSERT_EQ(boxes.Messages().size(), 1u);
    EXPECT_EQ(boxes.Messages()[0].text, pelmora::NameNotStorableText("test comments", "\xC5\x82") +
                                            "\nThe comments were left as they were.");
    d.accept();
    EXPECT_EQ(d.CommentsText(), "Run at odz track");
}

// The name is one line of the test file and of the lists of tests: a pasted
// line break is refused with the reason, and the name stays as it was.
TEST_F(PropertiesDialog, TheNameTakesNoLineBreak)
{
    Blocks b;
    CDlg_Properties d(&b.header, &b.header2);
    const auto [name, ok] = ShowWithNameSelected(d);
    pelmora::MessageCapture boxes;
    QApplication::clipboard()->setText(QStringLiteral("Heat\n2"));
    name->paste();
    EXPECT_EQ(name->text(), "Morning");
    EXPECT_EQ(name->selectedText(), "Morning");
    ASSERT_TRUE(eventturns::PostedEventsDelivered());
    ASSERT_EQ(boxes.Messages().size(), 1u);
    EXPECT_EQ(boxes.Messages()[0].text,
              "The test name cannot contain a line break: the field holds one line.\nThe name was left as it was.");
    ok->click();
    EXPECT_EQ(d.NameText(), "Morning");
}

// A championship longer than the test's field holds (the download program's
// value list takes 100 characters) is in the file cut short without an end
// mark: it is matched to the championship of which it is the start, never
// added as a new one, and leaving the dialog changes nothing in the database.
TEST_F(PropertiesDialog, AChampionshipCutByItsFieldIsTheOneItBegins)
{
    const std::string whole = "Championnat Fran\xE7" "ais de Dragster 2026 S\xE9rie A";
    ASSERT_GT(whole.size(), 40u);
    Sql("INSERT INTO TAB_CAMPIONATI (CODICE_CAMPIONATO, NOME_CAMPIONATO) VALUES (2, '" + pelmora::Cp1252ToUtf8(whole) +
        "')");
    Blocks b;
    std::memcpy(b.header2.championship, whole.data(), sizeof b.header2.championship);
    const std::string before = Query("SELECT CODICE_CAMPIONATO || ':' || NOME_CAMPIONATO FROM TAB_CAMPIONATI");
    {
        CDlg_Properties d(&b.header, &b.header2);
        EXPECT_EQ(Combo(d, "1178")->currentText().toStdString(), pelmora::Cp1252ToUtf8(whole));
        d.reject();
    }
    EXPECT_EQ(Query("SELECT CODICE_CAMPIONATO || ':' || NOME_CAMPIONATO FROM TAB_CAMPIONATI"), before);
    CDlg_Properties d(&b.header, &b.header2);
    d.accept();
    EXPECT_EQ(d.m_championshipCode, 2);
    EXPECT_EQ(d.ChampionshipText(), whole);
    EXPECT_EQ(Query("SELECT CODICE_CAMPIONATO || ':' || NOME_CAMPIONATO FROM TAB_CAMPIONATI"), before);
}

TEST_F(PropertiesDialog, EmptyNameDisablesOkAndBecomesTheDefaultName)
{
    Blocks b;
    CDlg_Properties d(&b.header, &b.header2);
    d.show();
    auto* name = d.findChild<QLineEdit*>("1003");
    auto* ok = d.findChild<QPushButton*>("1");
    name->clear();
    ASSERT_TRUE(QTest::qWaitFor([ok] { return !ok->isEnabled(); }, eventturns::kBoundMs));
    name->insert("a.b:c");
    EXPECT_EQ(name->text(), "abc");
    ASSERT_TRUE(QTest::qWaitFor([ok] { return ok->isEnabled(); }, eventturns::kBoundMs));
    name->clear();
    d.accept();
    EXPECT_EQ(d.NameText(), "Test_DRK");
}

// A name of blanks would list a test without a name: such a name is refused
// as an empty one is, whether typed or confirmed all the same.
TEST_F(PropertiesDialog, BlankNameIsRefusedLikeAnEmptyOne)
{
    for (const char* blank : {" ", "   ", " \t "}) {
        SCOPED_TRACE(std::string("name '") + blank + "'");
        Blocks b;
        CDlg_Properties d(&b.header, &b.header2);
        const auto [name, ok] = ShowWithNameSelected(d);
        name->insert(QString::fromLatin1(blank));
        ASSERT_EQ(name->text(), QString::fromLatin1(blank));
        EXPECT_FALSE(ok->isEnabled());
        // The time is the point: the dialog's 100 ms timer, which reads the
        // controls again, runs meanwhile and must not enable it either.
        QTest::qWait(150);
        EXPECT_FALSE(ok->isEnabled());
        QTest::keyClick(name, Qt::Key_Return);
        EXPECT_NE(d.result(), QDialog::Accepted);
        d.accept();
        EXPECT_EQ(d.NameText(), "Test_DRK");
    }
}

// Blanks typed before or after a name are not part of it: the test is
// stored and listed under the name itself; blanks inside it stay.
TEST_F(PropertiesDialog, BlanksAroundTheNameAreLeftOut)
{
    const std::pair<const char*, const char*> cases[] = {
        {"  Spring meet 2  ", "Spring meet 2"},
        {" Evening", "Evening"},
        {"Run  7 ", "Run  7"},
    };
    for (const auto& [typed, kept] : cases) {
        SCOPED_TRACE(std::string("typed '") + typed + "'");
        Blocks b;
        CDlg_Properties d(&b.header, &b.header2);
        const auto [name, ok] = ShowWithNameSelected(d);
        QTest::keyClicks(name, QString::fromLatin1(typed));
        ASSERT_EQ(name->text(), QString::fromLatin1(typed));
        EXPECT_TRUE(ok->isEnabled());
        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(d.NameText(), kept);
    }
}

// Emptied and confirmed at once, as a quick typist does: OK is already
// disabled, so Enter keeps the dialog open and the test keeps its name.
TEST_F(PropertiesDialog, EnterRightAfterEmptyingTheNameDoesNotConfirm)
{
    Blocks b;
    QWidget owner;
    CDlg_Properties d(&b.header, &b.header2, &owner);
    EXPECT_EQ(d.parentWidget(), &owner);
    const auto [name, ok] = ShowWithNameSelected(d);
    QTest::keyClick(name, Qt::Key_Delete);
    EXPECT_FALSE(ok->isEnabled());
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_TRUE(d.isVisible());
    EXPECT_NE(d.result(), QDialog::Accepted);
    QTest::keyClicks(name, "Evening");
    EXPECT_TRUE(ok->isEnabled());
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.NameText(), "Evening");
}

TEST_F(PropertiesDialog, CancelAsksOnlyAfterTheTextsChanged)
{
    Blocks b;
    {
        CDlg_Properties d(&b.header, &b.header2);
        d.show();
        Combo(d, "1176")->setCurrentIndex(0);
        pelmora::MessageCapture none;
        d.findChild<QPushButton*>("2")->click();
        EXPECT_TRUE(none.Messages().empty());
        EXPECT_EQ(d.result(), QDialog::Rejected);
        EXPECT_FALSE(d.isVisible());
    }
    CDlg_Properties d(&b.header, &b.header2);
    d.show();
    d.findChild<QPlainTextEdit*>("1004")->insertPlainText("wet");
    {
        pelmora::MessageCapture no(pelmora::ResultNo);
        d.findChild<QPushButton*>("2")->click();
        ASSERT_EQ(no.Messages().size(), 1u);
        EXPECT_EQ(no.Messages()[0].text, "All changes will be lost. Do you confirm the operation?");
        EXPECT_TRUE(d.isVisible());
    }
    pelmora::MessageCapture yes(pelmora::ResultYes);
    d.findChild<QPushButton*>("2")->click();
    EXPECT_FALSE(d.isVisible());
}

// A keystroke the dialog refuses (past the limit of the comments or of the
// name, a sign the name may not hold, a letter no test file holds) changes
// nothing: Cancel then closes without asking about changes.
TEST_F(PropertiesDialog, ARefusedKeystrokeIsNoChange)
{
    const QString letter = QString::fromUtf8("\xC5\x82");
    const std::string full(199, 'c');
    const std::string fullName(39, 'n');
    const struct {
        const char* what;
        const char* edit;
        const std::string* stored;  // the comments or the name the test holds
        QString typed;
    } cases[] = {
        {"past the comments' limit", "1004", &full, QStringLiteral("X")},
        {"a letter in the comments", "1004", nullptr, letter},
        {"a sign in the name", "1003", nullptr, QStringLiteral(".")},
        {"a letter in the name", "1003", nullptr, letter},
        {"past the name's limit", "1003", &fullName, QStringLiteral("x")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Blocks b;
        const bool comments = std::string(c.edit) == "1004";
        if (c.stored != nullptr && comments)
            Put(b.header.comments, sizeof b.header.comments, c.stored->c_str());
        else if (c.stored != nullptr)
            Put(b.header.testName, sizeof b.header.testName, c.stored->c_str());
        CDlg_Properties d(&b.header, &b.header2);
        d.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d, eventturns::kBoundMs));
        QWidget* edit = d.findChild<QWidget*>(c.edit);
        const auto text = [&] {
            return comments ? static_cast<QPlainTextEdit*>(edit)->toPlainText()
                            : static_cast<QLineEdit*>(edit)->text();
        };
        const QString before = text();
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_End);
        pelmora::MessageCapture boxes(pelmora::ResultNo);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, c.typed);
        QApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, c.typed);
        QApplication::sendEvent(edit, &release);
        ASSERT_EQ(text(), before);
        d.findChild<QPushButton*>("2")->click();
        for (const pelmora::Message& box : boxes.Messages())
            EXPECT_NE(box.text, "All changes will be lost. Do you confirm the operation?");
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.result(), QDialog::Rejected);
    }
    // A letter that stays in the name is a change, also after a refused one.
    Blocks b;
    CDlg_Properties d(&b.header, &b.header2);
    const auto [name, ok] = ShowWithNameSelected(d);
    name->end(false);
    QTest::keyClicks(name, QStringLiteral(".x"));
    ASSERT_EQ(name->text(), "Morningx");
    pelmora::MessageCapture no(pelmora::ResultNo);
    d.findChild<QPushButton*>("2")->click();
    ASSERT_EQ(no.Messages().size(), 1u);
    EXPECT_EQ(no.Messages()[0].text, "All changes will be lost. Do you confirm the operation?");
    EXPECT_TRUE(d.isVisible());
}

TEST_F(PropertiesDialog, EmptyChampionshipTableGivesOneEntryWithoutCode)
{
    Sql("DELETE FROM TAB_CAMPIONATI");
    for (const bool marked : {false, true}) {
        Blocks b;
        Put(b.header2.championship, sizeof b.header2.championship, marked ? "\xCC\xCC" : "");
        CDlg_Properties d(&b.header, &b.header2);
        QComboBox* championships = Combo(d, "1178");
        ASSERT_EQ(championships->count(), 1);
        EXPECT_TRUE(championships->itemText(0).isEmpty());
        d.accept();
        EXPECT_EQ(d.m_championshipCode, -1);
        EXPECT_EQ(d.ChampionshipText(), "");
    }
}

TEST_F(PropertiesDialog, AddModifySelectsWhatTheValueListChose)
{
    Sql("INSERT INTO TAB_PILOTI (CODICE_PILOTA, NOME_PILOTA) VALUES (4, 'Zed')");
    Blocks b;
    CDlg_Properties d(&b.header, &b.header2);
    std::string table;
    CDlg_Properties::SetValueListRunner([&](CQELGestioneDBProvePelmora&, const std::string& name) {
        table = name;
        return pelmora::ValueListOutcome{1, 1, {}};  // "Zed" after "None"
    });
    d.findChild<QPushButton*>("1252")->click();
    CDlg_Properties::SetValueListRunner({});
    EXPECT_EQ(table, "TAB_PILOTI");
    EXPECT_EQ(Combo(d, "1176")->currentText(), "Zed");
    d.accept();
    EXPECT_EQ(d.m_driverCode, 4);
    EXPECT_EQ(d.DriverText(), "Zed");
}

// The value-list dialog reports the position of the name chosen in its own
// sorted list; the driver list must hold the names in the same order, so that
// position names the same driver whatever the case of the names' letters.
TEST_F(PropertiesDialog, AddModifySelectsTheNameChosenInTheValueListWhateverItsCase)
{
    Sql("INSERT INTO TAB_PILOTI (CODICE_PILOTA, NOME_PILOTA) VALUES (4, 'anna')");
    Sql("INSERT INTO TAB_PILOTI (CODICE_PILOTA, NOME_PILOTA) VALUES (5, 'Bruno')");
    Sql("INSERT INTO TAB_PILOTI (CODICE_PILOTA, NOME_PILOTA) VALUES (6, 'carla')");
    Sql("INSERT INTO TAB_PILOTI (CODICE_PILOTA, NOME_PILOTA) VALUES (7, 'Zed')");
    Blocks b;
    CDlg_Properties d(&b.header, &b.header2);
    for (const char* chosen : {"anna", "Bruno", "carla", "None", "Zed"}) {
        SCOPED_TRACE(chosen);
        CDlg_Properties::SetValueListRunner([&](CQELGestioneDBProvePelmora& db, const std::string& table) {
            CDlg_ModifTabDB values(nullptr);
            values.SetTable(table);
            auto source = CDlg_ModifTabDB::MakeSource(db, values.Kind());
            values.Prepare(*source);
            auto* list = values.findChild<QListWidget*>("1423");
            const QList<QListWidgetItem*> found = list->findItems(chosen, Qt::MatchExactly);
            EXPECT_EQ(found.size(), 1);
            if (!found.isEmpty())
                list->setCurrentItem(found.front());
            values.accept();
            return pelmora::ValueListOutcome{1, values.GetSelection(), {}};
        });
        d.findChild<QPushButton*>("1252")->click();
        CDlg_Properties::SetValueListRunner({});
        EXPECT_EQ(Combo(d, "1176")->currentText(), chosen);
    }
}

// The value list writes to the database at once: however it closes, the
// dialog's lists show the tables as they are, keep their choice unless the
// user chose another there, and OK gives no code that has no row.
TEST_F(PropertiesDialog, TheListsFollowTheValueListHoweverItCloses)
{
    Sql("INSERT INTO TAB_PISTE (CODICE_PISTA, NOME_PISTA) VALUES (5, 'Santa Pod')");
    Sql("INSERT INTO TAB_PILOTI (CODICE_PILOTA, NOME_PILOTA) VALUES (4, 'Ann')");
    Sql("INSERT INTO TAB_PILOTI (CODICE_PILOTA, NOME_PILOTA) VALUES (6, 'Zed')");
    Blocks b;
    Put(b.header.track, sizeof b.header.track, "Santa Pod");
    Put(b.header.driver, sizeof b.header.driver, "Zed");
    CDlg_Properties d(&b.header, &b.header2);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d, eventturns::kBoundMs));
    ASSERT_EQ(Combo(d, "1340")->currentText(), "Dragon");
    const std::int32_t dragon = Combo(d, "1340")->currentData().toInt();
    pelmora::MessageCapture yes(pelmora::ResultYes);

    const QString renamed = QString::fromUtf8("Dragon M\xC3\xBCller");
    valuelistuser::WithValueList(d.findChild<QPushButton*>("1250"), [&](pelmora::ValueListDialog& list) {
        valuelistuser::RenameValue(list, "Dragon", renamed);
        QTest::keyClick(&list, Qt::Key_Escape);
    });
    EXPECT_EQ(Combo(d, "1340")->currentText(), renamed);
    EXPECT_EQ(Combo(d, "1340")->findText("Dragon", Qt::MatchExactly | Qt::MatchCaseSensitive), -1);

    valuelistuser::WithValueList(d.findChild<QPushButton*>("1251"), [&](pelmora::ValueListDialog& list) {
        valuelistuser::ClickValue(list, "Santa Pod");
        valuelistuser::ClickWhenEnabled(list, "1252");
        list.close();  // the window's close button
    });
    EXPECT_EQ(Combo(d, "1177")->findText("Santa Pod"), -1);
    EXPECT_EQ(Combo(d, "1177")->currentText(), "None");

    // OK without a choice there keeps the dialog's choice ("Ann" is first there).
    valuelistuser::WithValueList(d.findChild<QPushButton*>("1252"), [&](pelmora::ValueListDialog& list) {
        QTest::mouseClick(list.findChild<QPushButton*>("1"), Qt::LeftButton);
    });
    EXPECT_EQ(Combo(d, "1176")->currentText(), "Zed");
    // A value the user chose there is taken.
    valuelistuser::WithValueList(d.findChild<QPushButton*>("1253"), [&](pelmora::ValueListDialog& list) {
        valuelistuser::ClickValue(list, "None");
        QTest::mouseClick(list.findChild<QPushButton*>("1"), Qt::LeftButton);
    });
    EXPECT_EQ(Combo(d, "1178")->currentText(), "None");

    QTest::mouseClick(d.findChild<QPushButton*>("1"), Qt::LeftButton);
    ASSERT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.m_vehicleCode, dragon);
    EXPECT_EQ(d.VehicleText(), "Dragon M\xFCller");
    EXPECT_EQ(d.m_trackCode, 0);
    EXPECT_EQ(d.TrackText(), "None");
    EXPECT_EQ(d.m_driverCode, 6);
    EXPECT_EQ(d.DriverText(), "Zed");
    EXPECT_EQ(d.m_championshipCode, 0);
    EXPECT_EQ(d.ChampionshipText(), "None");
    for (const std::string& row : {"TAB_VEICOLI WHERE CODICE_VEICOLO = " + std::to_string(d.m_vehicleCode),
                                   "TAB_PISTE WHERE CODICE_PISTA = " + std::to_string(d.m_trackCode),
                                   "TAB_PILOTI WHERE CODICE_PILOTA = " + std::to_string(d.m_driverCode)})
        EXPECT_EQ(Query("SELECT COUNT(*) FROM " + row), "1") << row;
}

}  // namespace

// A value table that cannot be read, or cannot take the test's value: the
// dialog says so once, offers the test's own value, and gives no code for
// it, so the test keeps the code it has.
TEST_F(PropertiesDialog, ValuesTheDatabaseCannotLookUpAreToldOnceAndKeptWithoutCode)
{
    const struct {
        const char* sql;
        const char* combo;
        const char* line;
        bool listEnabled;
        const char* vehicle;
        const char* championship;
    } cases[] = {
        {"DROP TABLE TAB_PISTE", "1177", "\n- the track list cannot be read\n", false, "Dragon", "Bob's Cup"},
        {"PRAGMA query_only = 1", "1340", "\n- the vehicle 'Comet' cannot be added to the vehicle list\n", true,
         "Comet", "Night Cup"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        if (std::string(c.sql).rfind("PRAGMA", 0) == 0)
            testDb_.ExecuteSQL(c.sql);
        else
            Sql(c.sql);
        Blocks b;
        Put(b.header.vehicle, sizeof b.header.vehicle, c.vehicle);
        Put(b.header2.championship, sizeof b.header2.championship, c.championship);
        pelmora::MessageCapture messages;
        CDlg_Properties d(&b.header, &b.header2);
        ASSERT_EQ(messages.Messages().size(), 1u);
        const std::string& text = messages.Messages()[0].text;
        EXPECT_EQ(text.rfind("Some values of this test cannot be looked up in the test database:", 0), 0u) << text;
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
        EXPECT_NE(text.find("They stay as the test holds them; a change of them cannot be stored.\n\nERROR "),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(DatabaseFile().string()), std::string::npos) << text;
        QComboBox* combo = Combo(d, c.combo);
        EXPECT_EQ(combo->isEnabled(), c.listEnabled);
        d.accept();
        testDb_.ExecuteSQL("PRAGMA query_only = 0");
        if (std::string(c.combo) == "1177") {
            EXPECT_EQ(combo->count(), 1);
            EXPECT_FALSE(d.m_trackKnown);
            EXPECT_EQ(d.TrackText(), "None");
            EXPECT_TRUE(d.m_vehicleKnown);
        } else {
            EXPECT_GT(combo->count(), 1);   // the table's names stay to choose from
            EXPECT_FALSE(d.m_vehicleKnown);
            EXPECT_EQ(d.m_vehicleCode, -1);
            EXPECT_EQ(d.VehicleText(), "Comet");
            EXPECT_FALSE(d.m_championshipKnown);
            EXPECT_EQ(d.ChampionshipText(), "Night Cup");
        }
    }
}

// Another program holds the test database's write lock while the dialog
// adds the test's values its tables lack: the first add waits for it once,
// the others give up at once, and one box says why; the dialog keeps the
// database's reason for its caller.
TEST_F(PropertiesDialog, UnderAnotherProgramsWriteLockTheDialogWaitsOnceAndKeepsWhy)
{
    pelmora::SqliteDatabase other;
    other.OpenFile(DatabaseFile(), false);
    auto held = std::make_unique<pelmora::WriteTransaction>(other);
    other.ExecuteSQL("UPDATE TAB_PISTE SET NOME_PISTA = NOME_PISTA");
    const int timeout = pelmora::BusyTimeout();
    pelmora::SetBusyTimeout(0);
    pelmora::EndDatabaseCommand();
    const int before = pelmora::BusyWaitsRunOut();
    Blocks b;
    Put(b.header.vehicle, sizeof b.header.vehicle, "Comet");
    Put(b.header.track, sizeof b.header.track, "Hill");
    Put(b.header.driver, sizeof b.header.driver, "Zed");
    Put(b.header2.championship, sizeof b.header2.championship, "Night Cup");
    pelmora::MessageCapture messages;
    CDlg_Properties d(&b.header, &b.header2);
    EXPECT_EQ(pelmora::BusyWaitsRunOut() - before, 1);
    ASSERT_EQ(messages.Messages().size(), 1u);
    const std::string& text = messages.Messages()[0].text;
    for (const char* line : {"the vehicle 'Comet'", "the track 'Hill'", "the driver 'Zed'", "the championship 'Night Cup'"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_NE(text.find("database is locked"), std::string::npos) << text;
    EXPECT_NE(d.LookUpFailure().find("database is locked"), std::string::npos) << d.LookUpFailure();
    EXPECT_NE(d.LookUpFailure().find("What to do: close the other program that uses the database"), std::string::npos)
        << d.LookUpFailure();
    held.reset();
    pelmora::SetBusyTimeout(timeout);
    pelmora::EndDatabaseCommand();
}

namespace {

// The run manager's way to the dialog, driven as a user does: `act` works in
// the dialog as it opened, then OK is pressed. What the lists showed at the
// opening is kept.
class PropertiesUser : public ITestFileUi {
public:
    std::vector<std::string> ChooseImportFiles(const std::string&) override { return {}; }
    std::optional<std::string> ChooseExportPath(const std::string&) override { return std::nullopt; }
    bool RunProperties(const PARGAR& header, const PARGAR2& header2, const TestValueCodes* rowCodes,
                       TestPropertiesResult& result) override
    {
        CDlg_Properties d(&header, &header2, rowCodes);
        shownTrack = Combo(d, "1177")->currentText().toStdString();
        shownChampionship = Combo(d, "1178")->currentText().toStdString();
        if (act)
            act(d);
        QTest::mouseClick(d.findChild<QPushButton*>("1"), Qt::LeftButton);
        if (d.result() != QDialog::Accepted)
            return false;
        d.GetResult(result);
        return true;
    }
    std::function<void(CDlg_Properties&)> act;
    std::string shownTrack, shownChampionship;
};

const std::string kSerie = "Championnat Fran\xE7" "ais de Dragster 2026 S\xE9rie ";

// The two championships of case A, the two tracks of case B (values made
// before the value lists refused names that differ only in case), and the
// vehicle and driver of the generated test file.
class TestPropertiesByRow : public PropertiesDialog {
protected:
    void SetUp() override
    {
        PropertiesDialog::SetUp();
        Sql("INSERT INTO TAB_CAMPIONATI (CODICE_CAMPIONATO, NOME_CAMPIONATO) VALUES (2, '" +
            pelmora::Cp1252ToUtf8(kSerie + "A") + "'), (3, '" + pelmora::Cp1252ToUtf8(kSerie + "B") +
            "'), (4, 'Grass 2007')");
        Sql("INSERT INTO TAB_PISTE (CODICE_PISTA, NOME_PISTA) VALUES (1, 'Valley strip'), (2, 'Valley Strip')");
        Sql("INSERT INTO TAB_VEICOLI (CODICE_VEICOLO, NOME_VEICOLO) VALUES (5, 'Dragster 1')");
        Sql("INSERT INTO TAB_PILOTI (CODICE_PILOTA, NOME_PILOTA) VALUES (6, 'A. Driver')");
    }
    // The test file with these names, and its row with these codes.
    void Register(const std::string& championship, const std::string& track, int championshipCode, int trackCode)
    {
        drktest::Test600 t = doctest::ThreeRunTest();
        t.championship = championship;
        t.track = track;
        bytes_ = t.Build();
        drktest::WriteFile(path_, bytes_);
        Sql("UPDATE TAB_PROVE SET CODICE_VEICOLO = 5, CODICE_PILOTA = 6, CODICE_CAMPIONATO = " +
            std::to_string(championshipCode) + ", CODICE_PISTA = " + std::to_string(trackCode) +
            ", COMMENTO = 'dry', CODICE_TIPOPROVA = 3, NOME_MAPPA = 'map 1' WHERE CODICE_PROVA = 7");
    }
    // Every column of the test's row.
    std::string Row()
    {
        sqlite3* db = nullptr;
        sqlite3_open(DatabaseFile().c_str(), &db);
        sqlite3_stmt* stmt = nullptr;
        std::string out;
        if (sqlite3_prepare_v2(db, "SELECT * FROM TAB_PROVE WHERE CODICE_PROVA = 7", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const unsigned char* t = sqlite3_column_text(stmt, i);
                out += std::string(sqlite3_column_name(stmt, i)) + "=" +
                       (t ? reinterpret_cast<const char*>(t) : "NULL") + ";";
            }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return out;
    }
    // Properties of the test, loaded or not, through the run manager's command.
    void EditProperties(PropertiesUser& user, bool loaded)
    {
        CTestFileCommands commands(testDb_, user, nullptr);
        if (loaded) {
            ASSERT_TRUE(commands.EditLoadedTestProperties(Doc(), 0));
            return;
        }
        CRSDbProve::tagPROVA_DB row;
        ASSERT_TRUE(commands.ReadTest(kTestCode, row, CTestFileCommands::kPropertiesCommand));
        ASSERT_EQ(commands.EditTestProperties(row), 1);
    }
};

// Case A: the download program saved the test with the championship "...Série
// B", which its field holds cut to 40 bytes, the start of "...Série A" too.
// Case A39: the same cut as both programs write a value's field now (39 bytes
// and an end mark). Case B: the test was saved with the track "Valley Strip"
// while the table also holds "Valley strip". The dialog shows what the test's
// row holds, by its code, and OK on it leaves the row as it was and does not
// write the file at all (not even its own bytes again), loaded or not.
TEST_F(TestPropertiesByRow, TheTestsRowGivesItsValuesAndOkOnThemWritesNothing)
{
    const struct {
        const char* name;
        std::string championship, track;
        int championshipCode, trackCode;
        std::string shownChampionship, shownTrack;
    } cases[] = {
        {"A", kSerie.substr(0, 40), "Valley strip", 3, 1, kSerie + "B", "Valley strip"},
        {"A39", kSerie.substr(0, 39), "Valley strip", 3, 1, kSerie + "B", "Valley strip"},
        {"B", "Grass 2007", "Valley Strip", 4, 2, "Grass 2007", "Valley Strip"},
    };
    for (const auto& c : cases)
        for (const bool loaded : {false, true}) {
            SCOPED_TRACE(std::string("case ") + c.name + (loaded ? ", loaded" : ""));
            Register(c.championship, c.track, c.championshipCode, c.trackCode);
            if (loaded) {
                pelmora::MessageCapture quiet;
                ASSERT_EQ(Doc().LoadRun(path_.string(), -1, 0), 1);
            }
            const drktest::Bytes file = drktest::ReadFile(path_);
            // Any write, a save through a new file or its own bytes again,
            // gives the file the present time.
            const auto aged = std::filesystem::last_write_time(path_) - std::chrono::hours(24 * 365 * 10);
            std::filesystem::last_write_time(path_, aged);
            const std::string row = Row();
            PropertiesUser user;
            pelmora::MessageCapture messages;
            EditProperties(user, loaded);
            EXPECT_TRUE(messages.Messages().empty()) << messages.Messages()[0].text;
            EXPECT_EQ(user.shownChampionship, pelmora::Cp1252ToUtf8(c.shownChampionship));
            EXPECT_EQ(user.shownTrack, c.shownTrack);
            EXPECT_EQ(Row(), row);
            EXPECT_TRUE(drktest::ReadFile(path_) == file);
            EXPECT_TRUE(std::filesystem::last_write_time(path_) == aged) << "the test file was written";
            if (loaded) {
                pelmora::MessageCapture quiet;
                Doc().UnloadRun(0, -1);
            }
        }
}

using tooltip::ToolTipAt;

// On a screen as narrow as the small screen (800 wide), championships that
// begin alike look different in the closed box and in the open list: a value
// longer than its room there is shortened in its middle and shows whole as
// the tooltip.
TEST_F(TestPropertiesByRow, LongChampionshipsThatBeginAlikeCanBeToldApart)
{
    // Names wider than the small screen, which even the open list shortens.
    const std::string capitals = "CHAMPIONNAT DE FRANCE DES DRAGSTERS ET DES VOITURES DE SERIE MODIFIEES 2026, "
                                 "COUPE DES CLUBS DU SUD-OUEST ET DES PYRENEES, FINALE NATIONALE ";
    Sql("INSERT INTO TAB_CAMPIONATI (CODICE_CAMPIONATO, NOME_CAMPIONATO) VALUES (8, '" + capitals + "A'), (9, '" +
        capitals + "B')");
    Register(kSerie.substr(0, 39), "Valley strip", 3, 1);
    PropertiesUser user;
    user.act = [&](CDlg_Properties& d) {
        d.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d, eventturns::kBoundMs));
        ASSERT_LE(d.screen()->geometry().width(), windowfit::kSmallScreenWidth);
        QComboBox* box = Combo(d, "1178");
        const QFontMetrics metrics(box->font());
        std::vector<QImage> closed;
        for (const int code : {2, 3, 8, 9}) {
            SCOPED_TRACE("closed box, championship " + std::to_string(code));
            box->setCurrentIndex(box->findData(code));
            closed.push_back(box->grab().toImage());
            EXPECT_EQ(ToolTipAt(box, box->rect().center()).toStdString(), box->currentText().toStdString());
        }
        EXPECT_NE(closed[0], closed[1]);
        EXPECT_NE(closed[2], closed[3]);
        box->setCurrentIndex(box->findData(4));
        EXPECT_EQ(ToolTipAt(box, box->rect().center()), QString()) << "Grass 2007 shows whole";

        box->showPopup();
        QAbstractItemView* list = box->view();
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, eventturns::kBoundMs));
        const auto entry = [&](int code) { return list->model()->index(box->findData(code), box->modelColumn()); };
        // What the list shows of an entry: its part within the list.
        const auto shown = [&](int code) { return list->visualRect(entry(code)) & list->viewport()->rect(); };
        const auto line = [&](int code) { return list->viewport()->grab(shown(code)).toImage(); };
        EXPECT_NE(line(2), line(3));
        EXPECT_NE(line(8), line(9));
        for (const int code : {8, 9}) {
            SCOPED_TRACE("open list, championship " + std::to_string(code));
            ASSERT_GT(metrics.horizontalAdvance(box->itemText(box->findData(code))), shown(code).width());
            EXPECT_EQ(ToolTipAt(list->viewport(), shown(code).center()).toStdString(),
                      box->itemText(box->findData(code)).toStdString());
        }
        EXPECT_EQ(ToolTipAt(list->viewport(), shown(4).center()), QString()) << "Grass 2007 shows whole";
        box->hidePopup();
        QToolTip::hideText();
        box->setCurrentIndex(box->findData(3));
    };
    pelmora::MessageCapture messages;
    EditProperties(user, false);
    EXPECT_TRUE(messages.Messages().empty()) << messages.Messages()[0].text;
}

// A registration that could not look a value up gave the row "None" for it,
// while the test's file names the value: the dialog shows the file's value,
// and OK gives the row its code and leaves the name in the file.
TEST_F(TestPropertiesByRow, ARowWithNoneWhereTheFileNamesAValueShowsTheFilesValue)
{
    Register("Grass 2007", "Valley strip", 0, 1);
    PropertiesUser user;
    pelmora::MessageCapture messages;
    EditProperties(user, false);
    EXPECT_TRUE(messages.Messages().empty()) << messages.Messages()[0].text;
    EXPECT_EQ(user.shownChampionship, "Grass 2007");
    EXPECT_EQ(Query("SELECT CODICE_CAMPIONATO FROM TAB_PROVE WHERE CODICE_PROVA = 7"), "4");
    const drktest::Bytes file = drktest::ReadFile(path_);
    EXPECT_EQ(std::string(file.begin() + 1448, file.begin() + 1458), std::string("Grass 2007"));
}

// Another championship chosen is stored: the row takes its code and the
// test's field its name, cut as DragPelmora writes every value's field (39
// bytes and an end mark).
TEST_F(TestPropertiesByRow, AnotherChampionshipChosenIsStoredByCodeAndName)
{
    Register(kSerie.substr(0, 40), "Valley strip", 3, 1);
    PropertiesUser user;
    user.act = [](CDlg_Properties& d) {
        QComboBox* championships = Combo(d, "1178");
        championships->setCurrentIndex(championships->findData(2));
        emit championships->activated(championships->currentIndex());
    };
    pelmora::MessageCapture messages;
    EditProperties(user, false);
    EXPECT_TRUE(messages.Messages().empty()) << messages.Messages()[0].text;
    EXPECT_EQ(Query("SELECT CODICE_CAMPIONATO || ':' || CODICE_PISTA FROM TAB_PROVE WHERE CODICE_PROVA = 7"), "2:1");
    const drktest::Bytes file = drktest::ReadFile(path_);
    EXPECT_EQ(std::string(file.begin() + 1448, file.begin() + 1488), kSerie.substr(0, 39) + std::string(1, '\0'));
}

// Import knows only the file's names: a championship cut by its field that
// begins two stored ones is given neither on a guess. The dialog says so and
// offers the test's own text; OK asks again until the user chose one, which
// the new row and the file then take.
TEST_F(TestPropertiesByRow, ImportAsksWhichChampionshipACutNameIsWhenItBeginsSeveral)
{
    drktest::Test600 t = doctest::ThreeRunTest();
    t.fileName = "new.drk";
    t.championship = kSerie.substr(0, 40);
    const std::filesystem::path imported = folder_.Path() / "DATA" / "new.drk";
    drktest::WriteFile(imported, t.Build());
    const std::string table = Query("SELECT CODICE_CAMPIONATO || ':' || NOME_CAMPIONATO FROM TAB_CAMPIONATI");
    const std::string several = "The test file names the championship '" + pelmora::Cp1252ToUtf8(kSerie.substr(0, 39)) +
                                "', cut short by its field; it begins several championships of the test database:\n'" +
                                pelmora::Cp1252ToUtf8(kSerie) + "A'\n'" + pelmora::Cp1252ToUtf8(kSerie) +
                                "B'\nChoose the test's own championship in its list.";
    PropertiesUser user;
    std::vector<std::string> told;
    user.act = [&](CDlg_Properties& d) {
        QComboBox* championships = Combo(d, "1178");
        EXPECT_FALSE(championships->currentData().isValid());
        QTest::mouseClick(d.findChild<QPushButton*>("1"), Qt::LeftButton);
        EXPECT_NE(d.result(), QDialog::Accepted);
        championships->setCurrentIndex(championships->findData(3));
        emit championships->activated(championships->currentIndex());
    };
    {
        pelmora::MessageCapture messages;
        CTestFileCommands commands(testDb_, user, nullptr);
        EXPECT_EQ(commands.ImportFiles({imported.string()}), 1);
        for (const auto& m : messages.Messages())
            told.push_back(m.text);
    }
    EXPECT_EQ(user.shownChampionship, pelmora::Cp1252ToUtf8(kSerie.substr(0, 40)));
    EXPECT_EQ(told, (std::vector<std::string>{several, several}));
    EXPECT_EQ(Query("SELECT CODICE_CAMPIONATO FROM TAB_PROVE WHERE NOME_FILE = 'new.drk'"), "3");
    EXPECT_EQ(Query("SELECT CODICE_CAMPIONATO || ':' || NOME_CAMPIONATO FROM TAB_CAMPIONATI"), table);
    const drktest::Bytes file = drktest::ReadFile(imported);
    EXPECT_EQ(std::string(file.begin() + 1448, file.begin() + 1488), kSerie.substr(0, 39) + std::string(1, '\0'));
}

// A test file whose championship and track are empty (never filled in) is
// imported with "None" for both: nothing is asked or said, and no empty value
// is added to their lists.
TEST_F(TestPropertiesByRow, AnImportOfAFileWithoutAChampionshipOrTrackGivesThemNone)
{
    drktest::Test600 t = doctest::ThreeRunTest();
    t.fileName = "blank.drk";
    t.championship.clear();
    t.track.clear();
    const std::filesystem::path imported = folder_.Path() / "DATA" / "blank.drk";
    drktest::WriteFile(imported, t.Build());
    const std::string championships = Query("SELECT CODICE_CAMPIONATO || ':' || NOME_CAMPIONATO FROM TAB_CAMPIONATI");
    const std::string tracks = Query("SELECT CODICE_PISTA || ':' || NOME_PISTA FROM TAB_PISTE");
    PropertiesUser user;
    std::vector<std::string> told;
    {
        pelmora::MessageCapture messages;
        CTestFileCommands commands(testDb_, user, nullptr);
        EXPECT_EQ(commands.ImportFiles({imported.string()}), 1);
        for (const auto& m : messages.Messages())
            told.push_back(m.text);
    }
    EXPECT_TRUE(told.empty()) << told.front();
    EXPECT_EQ(user.shownChampionship, "None");
    EXPECT_EQ(user.shownTrack, "None");
    EXPECT_EQ(Query("SELECT CODICE_CAMPIONATO || ' ' || CODICE_PISTA || ' ' || CODICE_PILOTA FROM TAB_PROVE WHERE "
                    "NOME_FILE = 'blank.drk'"),
              "0 0 6");
    EXPECT_EQ(Query("SELECT CODICE_CAMPIONATO || ':' || NOME_CAMPIONATO FROM TAB_CAMPIONATI"), championships);
    EXPECT_EQ(Query("SELECT CODICE_PISTA || ':' || NOME_PISTA FROM TAB_PISTE"), tracks);
}

}  // namespace
