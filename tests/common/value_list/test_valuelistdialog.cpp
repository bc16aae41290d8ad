#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QClipboard>
#include <QHelpEvent>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolTip>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "_common_code/database_prove/qelgestionedbprovepelmora.h"
#include "common/value_list/dlg_modiftabdb.h"
#include "common/value_list/long_values.h"
#include "common/value_list/value_list_pictures.h"
#include "common/value_list/valuelistdialog.h"
#include "platform/notifier.h"
#include "platform/program_folder.h"
#include "tests/_common_code/database_prove/refusing_database.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/event_turns.h"
#include "tests/support/key_typing.h"
#include "tests/support/tool_tip.h"

namespace pelmora {
namespace {

// A value table in memory: values, and the tests with the value they use.
class FakeSource : public ValueListSource {
public:
    std::vector<ValueListEntry> values{{0, "None"}, {1, "Smith"}, {2, "Brown"}};
    std::map<std::int32_t, std::int32_t> testValue{{10, 2}, {11, 2}};
    int deletes = 0;

    std::vector<ValueListEntry> ListValues() override { return values; }
    std::string InsertValue(const std::string& name) override {
        std::int32_t next = 0;
        for (const auto& v : values) next = std::max(next, v.code);
        values.push_back({next + 1, name});
        return {};
    }
    std::string RenameValue(std::int32_t code, const std::string& name) override {
        for (auto& v : values)
            if (v.code == code) v.text = name;
        return {};
    }
    std::vector<ValueListEntry> RelatedTests(std::int32_t code) override {
        std::vector<ValueListEntry> tests;
        for (const auto& [test, value] : testValue)
            if (value == code) tests.push_back({test, "T" + std::to_string(test) + " (T.drk)"});
        return tests;
    }
    std::string DeleteValue(std::int32_t code) override {
        ++deletes;
        for (auto& [test, value] : testValue)
            if (value == code) value = 0;
        std::erase_if(values, [&](const ValueListEntry& v) { return v.code == code; });
        return {};
    }
};

struct Dialog {
    FakeSource source;
    ValueListDialog dialog{false, "Speedway"};
    QListWidget* values = dialog.findChild<QListWidget*>("1423");
    QListWidget* tests = dialog.findChild<QListWidget*>("1424");
    QLineEdit* edit = dialog.findChild<QLineEdit*>("1225");
    QPushButton* add = dialog.findChild<QPushButton*>("1427");
    QPushButton* modify = dialog.findChild<QPushButton*>("1251");
    QPushButton* remove = dialog.findChild<QPushButton*>("1252");

    explicit Dialog(const char* table = "TAB_PILOTI", std::vector<ValueListEntry> values = {}) {
        if (!values.empty()) source.values = std::move(values);
        dialog.SetTable(table);
        dialog.Prepare(source);
    }
    void Type(const QString& text) {
        edit->setText(text);
        dialog.UpdateButtons();
    }
    QStringList Values() const {
        QStringList out;
        for (int i = 0; i < values->count(); ++i) out << values->item(i)->text();
        return out;
    }
};

TEST(ValueListDialog, OpensOnTheTableWithButtonsOff) {
    Dialog d;
    EXPECT_EQ(d.dialog.windowTitle(), "Driver");
    EXPECT_EQ(d.Values(), (QStringList{"None", "Smith", "Brown"}));
    EXPECT_EQ(d.values->currentRow(), 0);
    EXPECT_FALSE(d.add->isEnabled());
    EXPECT_FALSE(d.modify->isEnabled());
    EXPECT_FALSE(d.remove->isEnabled());
    EXPECT_FALSE(d.tests->isEnabled());
    EXPECT_EQ(d.edit->maxLength(), 39);
    const struct {
        const char* table;
        const char* caption;
        int limit;
    } kinds[] = {{"TAB_VEICOLI", "Vehicle", 39}, {"TAB_CAMPIONATI", "Championship", 100}, {"TAB_PISTE", "Speedway", 39}};
    for (const auto& k : kinds) {
        Dialog other(k.table);
        EXPECT_EQ(other.dialog.windowTitle(), k.caption);
        EXPECT_EQ(other.edit->maxLength(), k.limit);
    }
}

// Typing stops at a name's limit, a keystroke and a paste alike, and the
// edit says why below it; what was typed up to the limit stays as it is.
TEST(ValueListDialog, TypingStopsAtTheLimitAndSaysWhy) {
    const QString track = QString::fromUtf8("Circuit Fran\xC3\xA7" "ais de Montlh\xC3\xA9ry piste ouest");
    const struct {
        const char* table;
        QString typed;
        int limit;
        const char* told;
        bool toldBelowTheLimit;  // a championship's name past 39 says so
    } kinds[] = {
        {"TAB_PISTE", track, 39, "A speedway name has at most 39 characters:\na test file holds no more of it.", false},
        {"TAB_CAMPIONATI", track + " / " + track + " / " + track, 100,
         "A championship name has at most 100 characters;\na test file holds its first 39.", true},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.table);
        ASSERT_GT(k.typed.size(), k.limit);
        Dialog d(k.table);
        d.dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&d.dialog, eventturns::kBoundMs));
        d.edit->clear();
        const QString belowTheLimit = k.toldBelowTheLimit ? QString::fromUtf8(k.told) : QString();
        keytyping::TypeText(d.edit, k.typed.left(k.limit));
        ASSERT_TRUE(eventturns::PostedEventsDelivered());
        EXPECT_EQ(tooltip::ReasonBelow(d.edit), belowTheLimit);
        keytyping::TypeText(d.edit, k.typed.mid(k.limit));
        EXPECT_EQ(d.edit->text(), k.typed.left(k.limit));
        ASSERT_TRUE(eventturns::PostedEventsDelivered());
        EXPECT_EQ(tooltip::ReasonBelow(d.edit).toStdString(), k.told);
        // A paste that goes past the limit keeps what fits and says why again.
        QTest::keyClick(d.edit, Qt::Key_Backspace);
        ASSERT_TRUE(eventturns::PostedEventsDelivered());
        EXPECT_EQ(tooltip::ReasonBelow(d.edit), belowTheLimit);
        QApplication::clipboard()->setText(QStringLiteral("est"));
        d.edit->paste();
        EXPECT_EQ(d.edit->text(), k.typed.left(k.limit - 1) + "e");
        ASSERT_TRUE(eventturns::PostedEventsDelivered());
        EXPECT_EQ(tooltip::ReasonBelow(d.edit).toStdString(), k.told);
    }
}

// A championship name is kept whole up to 100 characters, while a test file
// holds its first 39: the edit says so as soon as a typed or pasted name
// grows past 39, and after every edit while it stays longer, and takes the name whole.
TEST(ValueListDialog, AChampionshipNameLongerThanATestFileHoldsIsToldWhileItIsLonger) {
    const std::string told = "A championship name has at most 100 characters;\na test file holds its first 39.";
    const QString name = QStringLiteral("Championnat de France des courses de dragsters 2026");  // 51
    ASSERT_EQ(name.size(), 51);
    Dialog d("TAB_CAMPIONATI");
    d.dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d.dialog, eventturns::kBoundMs));
    d.edit->clear();
    keytyping::TypeText(d.edit, name.left(39));
    ASSERT_TRUE(eventturns::PostedEventsDelivered());
    EXPECT_EQ(tooltip::ReasonBelow(d.edit), QString());
    keytyping::TypeText(d.edit, name.mid(39, 1));
    ASSERT_TRUE(eventturns::PostedEventsDelivered());
    EXPECT_EQ(tooltip::ReasonBelow(d.edit).toStdString(), told);
    // It stays in view while the racer types on past 39, and goes once the
    // name fits a test file again.
    for (const QChar c : name.mid(40)) {
        keytyping::TypeText(d.edit, QString(c));
        ASSERT_TRUE(eventturns::PostedEventsDelivered());
        EXPECT_EQ(tooltip::ReasonBelow(d.edit).toStdString(), told) << d.edit->text().size();
    }
    EXPECT_EQ(d.edit->text(), name);
    for (int i = 0; i < 12; ++i) QTest::keyClick(d.edit, Qt::Key_Backspace);
    ASSERT_TRUE(eventturns::PostedEventsDelivered());
    ASSERT_EQ(d.edit->text(), name.left(39));
    EXPECT_EQ(tooltip::ReasonBelow(d.edit), QString());
    keytyping::TypeText(d.edit, name.mid(39, 1));
    ASSERT_TRUE(eventturns::PostedEventsDelivered());
    EXPECT_EQ(tooltip::ReasonBelow(d.edit).toStdString(), told);
    // A paste of the whole name into an empty edit says it too, and the list
    // takes the name whole.
    d.edit->clear();
    QApplication::clipboard()->setText(name);
    d.edit->paste();
    ASSERT_TRUE(eventturns::PostedEventsDelivered());
    EXPECT_EQ(tooltip::ReasonBelow(d.edit).toStdString(), told);
    d.dialog.UpdateButtons();
    ASSERT_TRUE(d.add->isEnabled());
    d.add->click();
    EXPECT_EQ(d.source.values.back().text, name.toStdString());

    // A driver's name stops at 39 and says why there, as before.
    Dialog driver("TAB_PILOTI");
    driver.dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&driver.dialog, eventturns::kBoundMs));
    driver.edit->clear();
    keytyping::TypeText(driver.edit, name.left(40));
    ASSERT_TRUE(eventturns::PostedEventsDelivered());
    EXPECT_EQ(driver.edit->text(), name.left(39));
    EXPECT_EQ(tooltip::ReasonBelow(driver.edit).toStdString(),
              "A driver name has at most 39 characters:\na test file holds no more of it.");
}

// A name the list holds already, in any letter case, greys Add out as soon
// as it is typed or pasted, and the edit says why in the words a refused
// rename uses; Enter then still closes the list on the selected value. A
// name the list does not hold puts the reason away.
TEST(ValueListDialog, AddSaysWhyItIsGreyedOutForANameListedAlready) {
    Dialog d("TAB_CAMPIONATI", {{0, "None"}, {1, "Valley strip"}, {2, "S\xC3\xA9rie A"}});
    d.dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d.dialog, eventturns::kBoundMs));
    d.values->setCurrentRow(1);
    d.edit->setFocus();
    d.edit->selectAll();
    QApplication::clipboard()->setText(QString::fromUtf8("S\xC3\x89RIE A"));
    d.edit->paste();
    EXPECT_FALSE(d.add->isEnabled());
    EXPECT_EQ(tooltip::ReasonBelow(d.edit).toStdString(),
              "The championship 'S\xC3\x89RIE A' cannot be added: the list holds it already as 'S\xC3\xA9rie A' (names "
              "that differ only in letter case, or in blanks after them, are one name in the value lists).\nChoose "
              "'S\xC3\xA9rie A' in the list, or type another name.");
    keytyping::TypeText(d.edit, QStringLiteral("B"));
    EXPECT_TRUE(d.add->isEnabled());
    EXPECT_EQ(tooltip::ReasonBelow(d.edit), QString());
    QTest::keyClick(d.edit, Qt::Key_Backspace);
    EXPECT_FALSE(d.add->isEnabled());
    EXPECT_NE(tooltip::ReasonBelow(d.edit), QString());
    MessageCapture boxes;
    QTest::keyClick(d.edit, Qt::Key_Return);
    EXPECT_EQ(d.dialog.result(), QDialog::Accepted);
    EXPECT_EQ(d.dialog.GetSelection(), 1);
    EXPECT_TRUE(boxes.Messages().empty());
    EXPECT_EQ(d.source.values.size(), 3u);
}

// The test-type list has no table: it lists nothing, whatever the database
// behind it holds, so no name typed there is listed already and its edit
// says no such reason; its buttons change nothing and tell nothing.
TEST(ValueListDialog, TheTestTypeListHoldsNoNameAndSaysNoneIsListedAlready) {
    Dialog d("QEL_TIPOPROVE");
    d.dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d.dialog, eventturns::kBoundMs));
    EXPECT_EQ(d.Values().join(" | ").toStdString(), "");
    d.edit->setFocus();
    for (const char* name : {"Smith", "SMITH", "None"}) {
        SCOPED_TRACE(name);
        d.edit->clear();
        keytyping::TypeText(d.edit, QString::fromUtf8(name));
        ASSERT_TRUE(eventturns::PostedEventsDelivered());
        EXPECT_EQ(tooltip::ReasonBelow(d.edit).toStdString(), "");
    }
    MessageCapture boxes;
    for (QPushButton* button : {d.add, d.modify, d.remove}) {
        button->setEnabled(true);
        button->click();
    }
    ASSERT_TRUE(eventturns::PostedEventsDelivered());
    EXPECT_TRUE(boxes.Messages().empty()) << boxes.Messages()[0].text;
    EXPECT_EQ(d.source.values.size(), 3u);
    EXPECT_EQ(d.source.deletes, 0);
    EXPECT_EQ(d.Values().join(" | ").toStdString(), "");
}

namespace {

// Shows the dialog in the middle of its screen with its name edit focused
// and selected, ready to be typed over; nullptr when it never shows.
QLineEdit* ShowCentredWithNameSelected(ValueListDialog& dialog) {
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog, eventturns::kBoundMs)) return nullptr;
    const QRect screen = dialog.screen()->availableGeometry();
    dialog.move(screen.center() - dialog.rect().center());
    auto* edit = dialog.findChild<QLineEdit*>("1225");
    if (edit == nullptr) return nullptr;
    edit->setFocus();
    edit->selectAll();
    return edit;
}

}  // namespace

// On a screen 800 pixels wide, the reason below the edit shows whole within
// the dialog and the screen and lies over no button the user may click: the
// reason for a greyed Add in DragPelmora's championships and QelDownload's
// drivers, and the limit's while Add is on.
TEST(ValueListDialog, TheReasonBelowTheEditShowsWholeOverNoButton) {
    const std::string longChampionship =
        "Demo Series Championnat de France des Dragsters et des Voitures de Serie Modifiees 2026, Coupe";
    const struct {
        bool sorted;  // DragPelmora's form
        const char* table;
        std::vector<ValueListEntry> values;
        QString typed;
        const char* told;  // the reason's beginning
    } cases[] = {
        {true, "TAB_CAMPIONATI", {{0, "None"}, {1, "Demo Series"}, {2, longChampionship}}, "DEMO SERIES",
         "The championship 'DEMO SERIES' cannot be added: the list holds it already as 'Demo Series' (names"},
        {false,
         "TAB_PILOTI",
         {{0, "None"}, {1, "\"Typed Driver\""}, {2, "Christopher Alexander Montgomery Smithe"}},
         "\"typed driver\"",
         "The driver '\"typed driver\"' cannot be added: the list holds it already as '\"Typed Driver\"' (names"},
        {true, "TAB_PISTE", {{0, "None"}, {1, "Valley strip"}}, "Autodromo di Santa Monica pista lunga 12",
         "A track name has at most 39 characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        FakeSource source;
        source.values = c.values;
        ValueListDialog dialog(c.sorted, "Track");
        dialog.SetTable(c.table);
        ASSERT_TRUE(dialog.Prepare(source));
        const QRect screen = dialog.screen()->availableGeometry();
        ASSERT_LE(screen.width(), 800);
        auto* edit = ShowCentredWithNameSelected(dialog);
        ASSERT_NE(edit, nullptr);
        keytyping::TypeText(edit, c.typed);
        ASSERT_TRUE(eventturns::PostedEventsDelivered());
        const auto* reason = edit->findChild<QLabel*>(QStringLiteral("pelmoraReasonBelowEdit"));
        ASSERT_NE(reason, nullptr);
        ASSERT_TRUE(reason->isVisible());
        EXPECT_TRUE(reason->text().startsWith(QString::fromStdString(c.told))) << reason->text().toStdString();
        EXPECT_EQ(::testing::PrintToString(tooltip::ReasonMisplaced(edit)), "{}");
    }
}

// On a screen 800 x 600, the note on a name's length covers nothing of what
// the dialog shows: no entry of the value list or of the related tests, no
// button and not the edit; it shows whole on the screen, however full the
// lists are.
TEST(ValueListDialog, TheLengthNoteCoversNoEntryOfTheLists) {
    std::vector<ValueListEntry> many{{0, "None"}};
    for (int i = 1; i < 40; ++i) many.push_back({i, "Series " + std::to_string(100 + i)});
    const struct {
        const char* name;
        const char* table;
        std::vector<ValueListEntry> values;
        int relatedTests;  // of every value
        const char* told;  // the note's beginning
    } cases[] = {
        {"a few championships", "TAB_CAMPIONATI", {{0, "None"}, {1, "Demo Series"}, {2, "Grass 2007"}}, 0,
         "A championship name has at most 100 characters;"},
        {"a full list of championships, few tests", "TAB_CAMPIONATI", many, 2,
         "A championship name has at most 100 characters;"},
        {"full lists of championships and tests", "TAB_CAMPIONATI", many, 30,
         "A championship name has at most 100 characters;"},
        {"full lists of tracks and tests", "TAB_PISTE", many, 30, "A track name has at most 39 characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSource source;
        source.values = c.values;
        source.testValue.clear();
        for (const ValueListEntry& value : c.values)
            for (int t = 0; t < c.relatedTests; ++t) source.testValue[value.code * 100 + t] = value.code;
        ValueListDialog dialog(true, "Track");
        dialog.SetTable(c.table);
        ASSERT_TRUE(dialog.Prepare(source));
        const QRect screen = dialog.screen()->availableGeometry();
        ASSERT_LE(screen.width(), 800);
        auto* edit = ShowCentredWithNameSelected(dialog);
        ASSERT_NE(edit, nullptr);
        keytyping::TypeText(edit, QString(45, QLatin1Char('W')));
        ASSERT_TRUE(eventturns::PostedEventsDelivered());
        const auto* note = edit->findChild<QLabel*>(QStringLiteral("pelmoraReasonBelowEdit"));
        ASSERT_NE(note, nullptr);
        ASSERT_TRUE(note->isVisible());
        EXPECT_TRUE(note->text().startsWith(QString::fromStdString(c.told))) << note->text().toStdString();
        const QRect at = note->geometry();
        EXPECT_TRUE(screen.contains(at));
        const auto global = [](const QWidget* w, const QRect& r) { return QRect(w->mapToGlobal(r.topLeft()), r.size()); };
        EXPECT_FALSE(at.intersects(global(edit, edit->rect())));
        for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
            if (button->isVisible()) {
                EXPECT_FALSE(at.intersects(global(button, button->rect()))) << button->text().toStdString();
            }
        }
        int entries = 0;
        for (const char* id : {"1423", "1424"}) {
            const auto* list = dialog.findChild<QListWidget*>(id);
            for (int row = 0; row < list->count(); ++row) {
                const QRect shown = list->visualItemRect(list->item(row)) & list->viewport()->rect();
                if (shown.isEmpty()) continue;
                ++entries;
                EXPECT_FALSE(at.intersects(global(list->viewport(), shown)))
                    << id << ": " << list->item(row)->text().toStdString();
            }
        }
        EXPECT_GE(entries, 3);
    }
}

TEST(ValueListDialog, ApostrophesAreReportedOnceAndRemoved) {
    Dialog d;
    MessageCapture boxes;
    d.Type("O'Neil");
    d.add->click();
    ASSERT_EQ(boxes.Messages().size(), 1u);
    // The box says that the apostrophe was taken out, and what is left.
    EXPECT_EQ(boxes.Messages()[0].text,
              "Inserted name can NOT use ' ' ' character.\nIt was taken out of the name, which is now 'ONeil'.");
    EXPECT_EQ(d.Values().last(), "ONeil");
    EXPECT_EQ(d.values->currentItem()->text(), "ONeil");

    d.Type("'''");
    d.dialog.UpdateButtons();
    d.add->setEnabled(true);
    d.add->click();
    ASSERT_EQ(boxes.Messages().size(), 2u);
    EXPECT_EQ(boxes.Messages()[1].text,
              "Inserted name can NOT use ' ' ' character.\nIt was taken out, which leaves no name.");
    EXPECT_EQ(d.edit->text(), "");
    EXPECT_EQ(d.Values().size(), 4);
}

// The box says a typed name that looks like a placeholder as it was typed.
TEST(ValueListDialog, TheBoxSaysANameThatLooksLikeAPlaceholderAsTyped) {
    for (const char* sign : {"%1", "%2", "%L1", "%%"}) {
        SCOPED_TRACE(sign);
        Dialog d;
        MessageCapture boxes;
        d.Type(QStringLiteral("O'Neil ") + QLatin1String(sign) + QStringLiteral(" Jr"));
        d.add->click();
        ASSERT_EQ(boxes.Messages().size(), 1u);
        EXPECT_EQ(boxes.Messages()[0].text, std::string("Inserted name can NOT use ' ' ' character.\nIt was taken out "
                                                        "of the name, which is now 'ONeil ") +
                                                sign + " Jr'.");
    }
}

TEST(ValueListDialog, AddOffForAKnownNameInAnyCase) {
    Dialog d;
    d.Type("smith");
    EXPECT_FALSE(d.add->isEnabled());
    // The first row's name is as known as any other's.
    d.Type("NONE");
    EXPECT_FALSE(d.add->isEnabled());
    d.Type("Smith  ");
    EXPECT_FALSE(d.add->isEnabled());
    d.Type("Smithers");
    EXPECT_TRUE(d.add->isEnabled());
    // Renaming another value to smith is refused (see below); Modify stays
    // enabled, and renaming a value to its own name in another case is allowed.
    d.values->setCurrentRow(1);
    d.Type("SMITH");
    EXPECT_TRUE(d.modify->isEnabled());
    d.modify->click();
    EXPECT_EQ(d.source.values[1].text, "SMITH");
}

// The value list takes names that differ only in letter case, or in blanks
// after them, for one name: it refuses such a second name as it refuses an
// equal one, whether it is added (clicked or entered before the check turned
// Add off) or given to another value, with the same kind of message, and the
// table stays as it was. The reason names the test database only where its
// lookups take the two for one as well: they tell case from case in letters
// other than A to Z.
TEST(ValueListDialog, ASecondNameDifferingOnlyInCaseIsRefusedAsAnEqualOneIs) {
    const std::string kOneName = "' (names that differ only in the case of A to Z, or in blanks after them, are one "
                                 "name to the test database).";
    const std::string kOneInTheLists =
        "' (names that differ only in letter case, or in blanks after them, are one name in the value lists).";
    const struct {
        const char* typed;
        int renamed;  // row of the value renamed; -1: added
        bool byEnter;
        std::string told;
    } cases[] = {
        {"Valley strip", -1, false,
         "The speedway 'Valley strip' was not added: the list holds it already.\nChoose 'Valley strip' in the list, "
         "or type another name."},
        {"Valley Strip", -1, false,
         "The speedway 'Valley Strip' was not added: the list holds it already as 'Valley strip" + kOneName +
             "\nChoose 'Valley strip' in the list, or type another name."},
        {"VALLEY STRIP ", -1, true,
         "The speedway 'VALLEY STRIP ' was not added: the list holds it already as 'Valley strip" + kOneName +
             "\nChoose 'Valley strip' in the list, or type another name."},
        {"Valley strip", 2, false,
         "The speedway 'Brown' was not renamed to 'Valley strip': the list holds it already.\nChoose 'Valley strip' "
         "in the list, or type another name."},
        {"Valley Strip", 2, false,
         "The speedway 'Brown' was not renamed to 'Valley Strip': the list holds it already as 'Valley strip" +
             kOneName + "\nChoose 'Valley strip' in the list, or type another name."},
        {"S\xC3\x89RIE A", -1, false,
         "The speedway 'S\xC3\x89RIE A' was not added: the list holds it already as 'S\xC3\xA9rie A" + kOneInTheLists +
             "\nChoose 'S\xC3\xA9rie A' in the list, or type another name."},
        {"s\xC3\xA9rie a  ", 2, false,
         "The speedway 'Brown' was not renamed to 's\xC3\xA9rie a  ': the list holds it already as 'S\xC3\xA9rie A" +
             kOneName + "\nChoose 'S\xC3\xA9rie A' in the list, or type another name."},
        {"S\xC3\x89RIE A", 2, false,
         "The speedway 'Brown' was not renamed to 'S\xC3\x89RIE A': the list holds it already as 'S\xC3\xA9rie A" +
             kOneInTheLists + "\nChoose 'S\xC3\xA9rie A' in the list, or type another name."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Dialog d("TAB_PISTE", {{0, "None"}, {1, "Valley strip"}, {2, "Brown"}, {3, "S\xC3\xA9rie A"}});
        const std::vector<ValueListEntry> before = d.source.values;
        MessageCapture boxes;
        if (c.renamed >= 0) {
            d.values->setCurrentRow(c.renamed);
            d.Type(c.typed);
            ASSERT_TRUE(d.modify->isEnabled());
            d.modify->click();
        } else {
            d.Type("Valley");  // Add on, and the check has not run since the last letters
            ASSERT_TRUE(d.add->isEnabled());
            d.edit->setText(c.typed);
            if (c.byEnter) d.dialog.accept();
            else d.add->click();
        }
        ASSERT_EQ(boxes.Messages().size(), 1u);
        EXPECT_EQ(boxes.Messages()[0].text, c.told);
        EXPECT_EQ(d.source.values.size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(d.source.values[i].text, before[i].text);
        EXPECT_TRUE(d.dialog.Changes().empty());
        EXPECT_NE(d.dialog.result(), QDialog::Accepted);
    }
}

TEST(ValueListDialog, DefaultValueCanBeNeitherChangedNorDeleted) {
    Dialog d;
    d.values->setCurrentRow(0);
    d.Type("Other");
    EXPECT_FALSE(d.remove->isEnabled());
    EXPECT_FALSE(d.modify->isEnabled());
    MessageCapture boxes;
    d.modify->setEnabled(true);
    d.modify->click();
    d.remove->setEnabled(true);
    d.remove->click();
    ASSERT_EQ(boxes.Messages().size(), 2u);
    EXPECT_EQ(boxes.Messages()[0].text, "It's impossible to modify the default value.");
    EXPECT_EQ(d.source.values[0].text, "None");
    EXPECT_EQ(d.source.deletes, 0);
}

TEST(ValueListDialog, DeletingAUsedValueAsksFirst) {
    for (const int answer : {int(ResultNo), int(ResultYes)}) {
        Dialog d;
        d.values->setCurrentRow(2);  // Brown, used by two tests
        EXPECT_EQ(d.tests->count(), 2);
        EXPECT_EQ(d.edit->text(), "Brown");
        d.dialog.UpdateButtons();
        MessageCapture boxes(answer);
        d.remove->click();
        ASSERT_EQ(boxes.Messages().size(), 1u);
        EXPECT_EQ(boxes.Messages()[0].text, "The field in related tests will be set to 'None', continue?");
        if (answer == ResultNo) {
            EXPECT_EQ(d.source.deletes, 0);
            EXPECT_EQ(d.Values().size(), 3);
        } else {
            EXPECT_EQ(d.source.deletes, 1);
            EXPECT_EQ(d.Values(), (QStringList{"None", "Smith"}));
            EXPECT_EQ(d.values->currentRow(), 0);
            EXPECT_EQ(d.tests->count(), 0);
        }
    }
    Dialog unused;
    unused.values->setCurrentRow(1);
    unused.dialog.UpdateButtons();
    MessageCapture boxes;
    unused.remove->click();
    EXPECT_TRUE(boxes.Messages().empty());
    EXPECT_EQ(unused.source.deletes, 1);
}

TEST(ValueListDialog, EnterAddsANewNameElseClosesWithTheSelection) {
    Dialog d;
    d.edit->setFocus();
    d.Type("Green");
    d.dialog.accept();  // Enter with Add enabled
    EXPECT_FALSE(d.dialog.result() == QDialog::Accepted);
    EXPECT_EQ(d.Values().last(), "Green");
    d.dialog.UpdateButtons();
    d.dialog.accept();  // Add is off now: OK
    EXPECT_EQ(d.dialog.result(), QDialog::Accepted);
    EXPECT_EQ(d.dialog.GetSelection(), 3);
    Dialog cancelled;
    cancelled.dialog.reject();
    EXPECT_EQ(cancelled.dialog.GetSelection(), -1);
}

// Names longer than the typing limit reach the tables from test files and
// the download settings: such a name is shown and selected whole, Enter does
// not add a cut copy of it, and Modify with nothing typed leaves it as it is.
TEST(ValueListDialog, AStoredNameLongerThanTheTypingLimitIsShownAndKeptWhole) {
    const std::string driver = "Christopher Alexander Montgomery Smithe";  // 40 with the final letter below
    const std::string longDriver = driver + "s";
    const std::string vehicle = "Top Fuel dragster number seven of the Kent team";
    ASSERT_EQ(longDriver.size(), 40u);
    ASSERT_GT(vehicle.size(), 39u);
    for (const bool sorted : {false, true}) {
        SCOPED_TRACE(sorted ? "analysis" : "download");
        FakeSource source;
        source.values = {{0, "None"}, {1, longDriver}, {2, vehicle}};
        ValueListDialog dialog(sorted, "Track");
        dialog.SetTable("TAB_PILOTI");
        ASSERT_TRUE(dialog.Prepare(source));
        auto* values = dialog.findChild<QListWidget*>("1423");
        auto* edit = dialog.findChild<QLineEdit*>("1225");
        const QList<QListWidgetItem*> found = values->findItems(QString::fromStdString(longDriver), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        values->setCurrentItem(found[0]);
        EXPECT_EQ(edit->text().toStdString(), longDriver);
        dialog.UpdateButtons();
        dialog.accept();  // Enter: the name is known, so OK
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(source.values.size(), 3u);

        ValueListDialog modify(sorted, "Track");
        modify.SetTable("TAB_VEICOLI");
        ASSERT_TRUE(modify.Prepare(source));
        auto* vehicles = modify.findChild<QListWidget*>("1423");
        vehicles->setCurrentItem(vehicles->findItems(QString::fromStdString(vehicle), Qt::MatchExactly).value(0));
        modify.UpdateButtons();
        modify.findChild<QPushButton*>("1251")->click();
        EXPECT_EQ(source.values[2].text, vehicle);
        // Typing into it adds nothing until the user has shortened it.
        auto* vehicleEdit = modify.findChild<QLineEdit*>("1225");
        vehicleEdit->end(false);
        QTest::keyClicks(vehicleEdit, QStringLiteral("x"));
        EXPECT_EQ(vehicleEdit->text().toStdString(), vehicle);
    }
}

// The list opens on its first value, and a deletion goes back there: neither
// is the user's choice, which a value clicked, added or renamed is. The
// values renamed and deleted are listed for the caller.
TEST(ValueListDialog, OnlyTheUsersOwnMovesAreAChoice) {
    Dialog opened;
    opened.dialog.accept();
    EXPECT_FALSE(opened.dialog.UserChoseValue());
    EXPECT_EQ(opened.dialog.GetSelection(), 0);

    Dialog d;
    d.dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d.dialog, eventturns::kBoundMs));
    QTest::mouseClick(d.values->viewport(), Qt::LeftButton, {}, d.values->visualItemRect(d.values->item(1)).center());
    EXPECT_TRUE(d.dialog.UserChoseValue());
    d.Type("Smyth");
    d.modify->click();
    d.values->setCurrentRow(2);  // Brown
    d.dialog.UpdateButtons();
    MessageCapture yes(ResultYes);
    d.remove->click();
    EXPECT_FALSE(d.dialog.UserChoseValue());
    ASSERT_EQ(d.dialog.Changes().size(), 2u);
    EXPECT_EQ(d.dialog.Changes()[0].code, 1);
    EXPECT_EQ(d.dialog.Changes()[0].oldName, "Smith");
    EXPECT_EQ(d.dialog.Changes()[0].newName, "Smyth");
    EXPECT_EQ(d.dialog.Changes()[1].code, 2);
    EXPECT_EQ(d.dialog.Changes()[1].oldName, "Brown");
    EXPECT_EQ(d.dialog.Changes()[1].newName, "");
    d.Type("Green");
    d.add->click();
    EXPECT_TRUE(d.dialog.UserChoseValue());
}

// Opened on the caller's value, the list selects it and shows its name and
// the tests that use it, in either form, and Delete asks about those tests;
// keeping it is no choice of the user's. A code the table lacks opens the
// list on its first value, as without one.
TEST(ValueListDialog, OpensOnTheCallersValue) {
    for (const bool sorted : {false, true}) {
        SCOPED_TRACE(sorted ? "analysis" : "download");
        const struct {
            std::int32_t code;
            QString current;
            int tests;
        } cases[] = {{2, "Brown", 2}, {9, sorted ? "Brown" : "None", sorted ? 2 : 0}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.code);
            FakeSource source;
            ValueListDialog dialog(sorted, "Track");
            dialog.SetTable("TAB_PILOTI");
            dialog.SetInitialValue(c.code);
            ASSERT_TRUE(dialog.Prepare(source));
            const auto* values = dialog.findChild<QListWidget*>("1423");
            ASSERT_NE(values->currentItem(), nullptr);
            EXPECT_EQ(values->currentItem()->text().toStdString(), c.current.toStdString());
            EXPECT_TRUE(values->currentItem()->isSelected());
            EXPECT_EQ(dialog.findChild<QLineEdit*>("1225")->text().toStdString(),
                      c.code == 2 || sorted ? c.current.toStdString() : std::string());
            EXPECT_EQ(dialog.findChild<QListWidget*>("1424")->count(), c.tests);
            if (c.code != 2) continue;
            dialog.UpdateButtons();
            MessageCapture no(ResultNo);
            dialog.findChild<QPushButton*>("1252")->click();
            ASSERT_EQ(no.Messages().size(), 1u);
            EXPECT_EQ(no.Messages()[0].text, "The field in related tests will be set to 'None', continue?");
            EXPECT_EQ(source.deletes, 0);
            dialog.accept();
            EXPECT_FALSE(dialog.UserChoseValue());
        }
    }
}

// Two long values that begin alike look different in the list: the dialog
// widens, within the screen, until they show whole; values longer than that
// lose their middle, not their ends, and show whole as their line's tooltip.
TEST(ValueListDialog, LongValuesThatBeginAlikeCanBeToldApart) {
    const std::string french = "Championnat Fran\xC3\xA7" "ais de Dragster 2026 S\xC3\xA9rie ";
    const std::string italian = "Campionato Italiano Velocit\xC3\xA0 in Rettilineo Accelerazione Dragster 2026 "
                                "Classe Pro Stock e Pro Mod girone ";
    Dialog d("TAB_CAMPIONATI",
             {{0, "None"}, {2, french + "A"}, {3, french + "B"}, {4, italian + "A"}, {5, italian + "B"}});
    d.dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d.dialog, eventturns::kBoundMs));
    const QRect screen = d.dialog.screen()->availableGeometry();
    EXPECT_LE(d.dialog.frameGeometry().width(), screen.width());
    // What the list shows of a line: its part within the list.
    auto shown = [&](int row) { return d.values->visualItemRect(d.values->item(row)) & d.values->viewport()->rect(); };
    auto line = [&](int row) { return d.values->viewport()->grab(shown(row)).toImage(); };
    EXPECT_NE(line(1), line(2));
    EXPECT_NE(line(3), line(4));
    const QFontMetrics metrics(d.values->font());
    for (const int row : {1, 2})
        EXPECT_LT(metrics.horizontalAdvance(d.values->item(row)->text()), shown(row).width());
    for (const int row : {3, 4}) {
        const QPoint at = d.values->visualItemRect(d.values->item(row)).center();
        QHelpEvent help(QEvent::ToolTip, at, d.values->viewport()->mapToGlobal(at));
        QApplication::sendEvent(d.values->viewport(), &help);
        EXPECT_EQ(QToolTip::text().toStdString(), d.values->item(row)->text().toStdString());
    }
    QToolTip::hideText();
}

// A long value's tooltip shows it exactly as stored, though it looks like
// markup: in the value list's line and in a closed box that chooses it.
TEST(ValueListDialog, ALongValueShowsInItsTooltipAsStored) {
    const std::string tagged = "Lane <b>4</b> strip & <i>Valley</i> Raceway, Campionato Italiano Velocit\xC3\xA0 in "
                               "Rettilineo Accelerazione Dragster 2026 Classe Pro Stock";
    Dialog d("TAB_CAMPIONATI", {{0, "None"}, {2, tagged}});
    d.dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d.dialog, eventturns::kBoundMs));
    const QRect line = d.values->visualItemRect(d.values->item(1)) & d.values->viewport()->rect();
    EXPECT_EQ(tooltip::ShownToolTipAt(d.values->viewport(), line.center()).toStdString(), tagged);

    ValueComboBox box;
    box.addItem(QString::fromStdString(tagged));
    box.resize(160, box.sizeHint().height());
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box, eventturns::kBoundMs));
    EXPECT_EQ(tooltip::ShownToolTipAt(&box, box.rect().center()).toStdString(), tagged);
    QToolTip::hideText();
}

TEST(ValueListDialog, UnknownTableEndsWithCancel) {
    FakeSource source;
    ValueListDialog dialog(false, "Speedway");
    dialog.SetTable("TAB_OTHER");
    EXPECT_EQ(dialog.RunOn(source), 0);
    EXPECT_EQ(dialog.GetSelection(), -1);
}

// A name the test database refuses to add, to take or to delete is told once:
// what was not done, then the database's reason; the list shows what the
// table holds.
TEST(AnalysisValueList, ARefusedAddRenameOrDeleteIsToldOnceWithWhatWasNotDone) {
    testing::TempFolder folder;
    SetProgramFolderOverride(folder.Path());
    {
        CQELGestioneDBProvePelmora db;
        std::string error;
        ASSERT_EQ(db.OpenTestDB((folder.Path() / "DATABASE").string(), error), 1) << error;
        NameTableRow ann;
        ann.name = "Ann";
        ASSERT_EQ(db.m_pRsPiste->Add(ann), kRsDone);  // code 1
        ASSERT_TRUE(testdb::RefuseEveryWrite(db.FilePath(), true));
        CDlg_ModifTabDB dialog;
        dialog.SetTable("TAB_PISTE");
        auto source = CDlg_ModifTabDB::MakeSource(db, dialog.Kind());
        dialog.Prepare(*source);
        auto* values = dialog.findChild<QListWidget*>("1423");
        auto* edit = dialog.findChild<QLineEdit*>("1225");
        const struct {
            const char* what;
            const char* button;
            std::string told;
        } cases[] = {{"add", "1427", "The track 'Dragway Nine' was not added.\n\nERROR updating recordset in QEL Database '"},
                     {"rename", "1251",
                      "The track 'Ann' was not renamed to 'Dragway Nine'.\n\nERROR updating recordset in QEL Database '"},
                     {"delete", "1252", "The track 'Ann' was not deleted; its tests keep it.\n\nERROR "}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            values->setCurrentRow(0);
            edit->setText("Dragway Nine");
            dialog.UpdateButtons();
            MessageCapture boxes;
            dialog.findChild<QPushButton*>(c.button)->click();
            ASSERT_EQ(boxes.Messages().size(), 1u);
            const std::string& text = boxes.Messages()[0].text;
            EXPECT_EQ(text.rfind(c.told, 0), 0u) << text;
            EXPECT_NE(text.find(testdb::kRefusedText), std::string::npos) << text;
            EXPECT_EQ(boxes.Messages()[0].icon, MessageIcon::Error);
            std::vector<std::string> names;
            for (const ValueListEntry& value : source->ListValues()) names.push_back(value.text);
            EXPECT_EQ(std::count(names.begin(), names.end(), "Ann"), 1);
            EXPECT_EQ(std::count(names.begin(), names.end(), "Dragway Nine"), 0);
        }
    }
    SetProgramFolderOverride("");
}

// Each table's dialog carries the picture of its table; the test-type list,
// which has no table, keeps the program's icon.
TEST(AnalysisValueList, EachTableShowsItsPicture) {
    testing::TempFolder folder;
    SetProgramFolderOverride(folder.Path());
    {
        CQELGestioneDBProvePelmora db;
        std::string error;
        ASSERT_EQ(db.OpenTestDB((folder.Path() / "DATABASE").string(), error), 1) << error;
        std::vector<QImage> seen;
        for (const char* table : {"TAB_VEICOLI", "TAB_PILOTI", "TAB_CAMPIONATI", "TAB_PISTE"}) {
            CDlg_ModifTabDB dialog;
            dialog.SetTable(table);
            auto source = CDlg_ModifTabDB::MakeSource(db, dialog.Kind());
            ASSERT_TRUE(dialog.Prepare(*source)) << table;
            const QImage expected = DrawValueTablePicture(dialog.Kind()).toImage();
            ASSERT_FALSE(expected.isNull()) << table;
            const QImage shown = dialog.windowIcon().pixmap(expected.size()).toImage().convertToFormat(expected.format());
            EXPECT_EQ(shown, expected) << table;
            for (const QImage& other : seen) EXPECT_NE(shown, other) << table;  // one picture per table
            seen.push_back(shown);
        }
        CDlg_ModifTabDB types;
        types.SetTable("QEL_TIPOPROVE");
        auto source = CDlg_ModifTabDB::MakeSource(db, types.Kind());
        types.Prepare(*source);
        EXPECT_EQ(types.windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
    }
    SetProgramFolderOverride("");
}

TEST(AnalysisValueList, DeleteResetsTheTestsOfTheDatabase) {
    testing::TempFolder folder;
    SetProgramFolderOverride(folder.Path());
    {
        CQELGestioneDBProvePelmora db;
        std::string error;
        ASSERT_EQ(db.OpenTestDB((folder.Path() / "DATABASE").string(), error), 1) << error;
        NameTableRow ann;
        ann.name = "Ann";
        ASSERT_EQ(db.m_pRsPiloti->Add(ann), kRsDone);  // code 1
        for (const char* name : {"t1", "t2"}) {
            CRSDbProve::tagPROVA_DB row;
            row.NOME_PROVA = name;
            row.NOME_FILE = std::string(name) + ".drk";
            row.PATH_FILE = "/d/";
            row.CODICE_PILOTA = 1;
            row.CODICE_VEICOLO = row.CODICE_PISTA = row.CODICE_CAMPIONATO = 0;
            ASSERT_EQ(db.m_pRsProve->Add(row), kRsDone);
        }
        CDlg_ModifTabDB dialog;
        dialog.SetTable("TAB_PILOTI");
        auto source = CDlg_ModifTabDB::MakeSource(db, dialog.Kind());
        dialog.Prepare(*source);
        auto* values = dialog.findChild<QListWidget*>("1423");
        // Sorted lines, and the first value shown at once.
        ASSERT_EQ(values->count(), 2);
        EXPECT_EQ(values->item(0)->text(), "Ann");
        EXPECT_EQ(dialog.findChild<QListWidget*>("1424")->count(), 2);
        dialog.UpdateButtons();
        MessageCapture boxes(ResultYes);
        dialog.findChild<QPushButton*>("1252")->click();
        ASSERT_EQ(values->count(), 1);
        CRSDbProve::tagPROVA_DB row;
        row.CODICE_PILOTA = 0;
        int reset = 0;
        for (int r = db.m_pRsProve->Find(&row, CRSDbProve::kFindByDriver); r == kRsDone;
             r = db.m_pRsProve->Find(&row, kFindNext))
            ++reset;
        EXPECT_EQ(reset, 2);
    }
    SetProgramFolderOverride("");
}

}  // namespace
}  // namespace pelmora
