// The criteria editor on the stored selection settings: numbering of new
// criteria, the 32-item limit, name refusals that keep the dialog open, the
// time window refusal and the hand-back on Apply; the restrictions and time
// windows pushed down to sub-criteria and the by-selection trees, on a test
// database of its own.
#include <sqlite3.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateEdit>
#include <QDeadlineTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>

#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

#include "_common_code/database_prove/qelgestionedbprovepelmora.h"
#include "analysis/run_report/checkcombobox.h"
#include "analysis/run_report/dlg_custom_db_select.h"
#include "platform/notifier.h"
#include "platform/program_folder.h"
#include "platform/text_codec.h"
#include "tests/platform/full_settings_file.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/event_turns.h"
#include "tests/support/key_typing.h"
#include "tests/support/tool_tip.h"

namespace {

class CustomDbSelectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CDBSelection::Release();
        pelmora::SetProgramFolderOverride(folder_.Path());
    }
    void TearDown() override
    {
        CDBSelection::Release();
        pelmora::SetProgramFolderOverride({});
    }
    static CustomSelectList Stored(int family)
    {
        CustomSelectList list;
        CDBSelection::GetCriteria(list, family);
        return list;
    }
    static QTreeWidgetItem* Item(QTreeWidget* tree, const QString& name)
    {
        const auto found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.front();
    }
    // The dialog on screen with the criterion selected and its whole name
    // selected in the edit, for typing over; null when the window does not come.
    static QLineEdit* NameToTypeOver(CDlg_Custom_DB_Select& dialog, const QString& criterion)
    {
        dialog.show();
        dialog.activateWindow();
        if (!QTest::qWaitForWindowActive(&dialog, eventturns::kBoundMs))
            return nullptr;
        dialog.CriteriaTree()->setCurrentItem(Item(dialog.CriteriaTree(), criterion));
        QLineEdit* name = dialog.NameEdit();
        name->setFocus();
        name->selectAll();
        return name;
    }
    static void Choose(CDlg_Custom_DB_Select& dialog, int answer)
    {
        dialog.SetFamilyChooser([answer] { return answer; });
        dialog.OnAddCriterion();
    }
    static CustomSelectParam Criterion(const char* name, std::int32_t id)
    {
        CustomSelectParam c;
        c.name = name;
        c.item_id = id;
        return c;
    }
    // The dialog shown and active, the criterion "Beta" selected and its
    // name field, which has the focus, holding `name`.
    static void RenameBeta(CDlg_Custom_DB_Select& dialog, const QString& name)
    {
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog, eventturns::kBoundMs));
        dialog.CriteriaTree()->setCurrentItem(Item(dialog.CriteriaTree(), QStringLiteral("Beta")));
        dialog.NameEdit()->setFocus();
        dialog.NameEdit()->setText(name);
    }
    pelmora::testing::TempFolder folder_;
};

TEST_F(CustomDbSelectTest, OpensWithoutSelectionShowingTheHint)
{
    CDBSelection::SetCriteria({Criterion("A", 1)}, CDBSelection::kByCriteria);
    CDlg_Custom_DB_Select dialog;
    EXPECT_EQ(dialog.DisplayMode(), -1);
    EXPECT_EQ(dialog.NameLabel()->text(), QStringLiteral("Select a Criterion to edit its parameters"));
    EXPECT_FALSE(dialog.RemoveButton()->isEnabled());
    EXPECT_NE(Item(dialog.CriteriaTree(), QStringLiteral("A")), nullptr);
}

TEST_F(CustomDbSelectTest, NewCriteriaTakeTheSmallestFreeIdAndApplyHandsThemBack)
{
    CDlg_Custom_DB_Select dialog;
    Choose(dialog, CDlg_Custom_DB_Select::kAddByCriteria);
    Choose(dialog, CDlg_Custom_DB_Select::kAddBySelection);
    ASSERT_EQ(dialog.ByCriteria().size(), 1u);
    ASSERT_EQ(dialog.BySelection().size(), 1u);
    EXPECT_EQ(dialog.ByCriteria()[0].name, "By Criteria.0");
    EXPECT_EQ(dialog.ByCriteria()[0].item_id, 1);
    EXPECT_EQ(dialog.BySelection()[0].name, "By Selection.0");
    EXPECT_EQ(dialog.BySelection()[0].item_id, 2);
    // Nothing reaches the settings before Apply.
    EXPECT_TRUE(Stored(CDBSelection::kByCriteria).empty());

    dialog.CriteriaTree()->setCurrentItem(Item(dialog.CriteriaTree(), QStringLiteral("By Criteria.0")));
    dialog.OnRemove();
    EXPECT_TRUE(dialog.ByCriteria().empty());
    Choose(dialog, CDlg_Custom_DB_Select::kAddByCriteria);
    ASSERT_EQ(dialog.ByCriteria().size(), 1u);
    EXPECT_EQ(dialog.ByCriteria()[0].item_id, 1);

    // A cancelled chooser adds nothing.
    Choose(dialog, CDlg_Custom_DB_Select::kNothing);
    EXPECT_EQ(dialog.ByCriteria().size(), 1u);

    QSignalSpy changed(&dialog, &CDlg_Custom_DB_Select::customListChanged);
    ASSERT_TRUE(dialog.OnApply());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(Stored(CDBSelection::kByCriteria).size(), 1u);
    EXPECT_EQ(Stored(CDBSelection::kBySelection).size(), 1u);
    EXPECT_EQ(CDBSelection::GetStyle(), CDBSelection::kStyleCustom);
    EXPECT_EQ(CDBSelection::GetCustomSelection(), 1);
}

TEST_F(CustomDbSelectTest, ThirtyTwoItemsDisableAddCriterionButNotAddSub)
{
    CustomSelectList many;
    for (int i = 1; i <= 29; ++i)
        many.push_back(Criterion(("C" + std::to_string(i)).c_str(), i));
    CDBSelection::SetCriteria(many, CDBSelection::kByCriteria);
    CDlg_Custom_DB_Select dialog;
    EXPECT_TRUE(dialog.AddCriterionButton()->isEnabled());  // 31 items

    dialog.CriteriaTree()->setCurrentItem(Item(dialog.CriteriaTree(), QStringLiteral("C1")));
    dialog.OnAddSubCriterion();  // 32 items
    EXPECT_FALSE(dialog.AddCriterionButton()->isEnabled());
    EXPECT_NE(Item(dialog.CriteriaTree(), QStringLiteral("C1.0")), nullptr);
    dialog.CriteriaTree()->setCurrentItem(Item(dialog.CriteriaTree(), QStringLiteral("C2")));
    dialog.OnAddSubCriterion();
    EXPECT_NE(Item(dialog.CriteriaTree(), QStringLiteral("C2.0")), nullptr);
    EXPECT_FALSE(dialog.AddCriterionButton()->isEnabled());

    dialog.CriteriaTree()->setCurrentItem(Item(dialog.CriteriaTree(), QStringLiteral("C2")));
    dialog.OnRemove();  // C2 with its sub-criterion: 31 items
    EXPECT_EQ(Item(dialog.CriteriaTree(), QStringLiteral("C2.0")), nullptr);
    EXPECT_TRUE(dialog.AddCriterionButton()->isEnabled());
}

TEST_F(CustomDbSelectTest, UniqueNameWithoutAParentCountsEveryTopLevelItem)
{
    CustomSelectList many;
    for (int i = 1; i <= 25; ++i)
        many.push_back(Criterion(("C" + std::to_string(i)).c_str(), i));
    CDBSelection::SetCriteria(many, CDBSelection::kByCriteria);
    CDlg_Custom_DB_Select dialog;
    QTreeWidget* tree = dialog.CriteriaTree();
    EXPECT_EQ(dialog.MakeUniqueName(nullptr), "Criterion # 0");
    EXPECT_EQ(dialog.MakeUniqueName(Item(tree, QStringLiteral("C3"))), "C3.0");

    tree->insertTopLevelItem(0, new QTreeWidgetItem(QStringList{QStringLiteral("Criterion # 0")}));
    tree->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("Criterion # 1")}));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, eventturns::kBoundMs));
    tree->expandAll();
    tree->scrollToBottom();
    // The first top-level item is out of sight and still counts.
    ASSERT_NE(tree->itemAt(2, 2), tree->topLevelItem(0));
    EXPECT_EQ(dialog.MakeUniqueName(nullptr), "Criterion # 2");
}

TEST_F(CustomDbSelectTest, RefusedNamesKeepTheDialogOpenWithTheEdits)
{
    CDBSelection::SetCriteria({Criterion("Alpha", 1), Criterion("Beta", 2)}, CDBSelection::kByCriteria);
    struct Case {
        QString typed;
        const char* message;
    };
    const Case cases[] = {
        {QStringLiteral("   "), "Invalid name: empty criteria name is not allowed."},
        {QStringLiteral("Alpha "), "Invalid name: two or more criteria have the same name."},
    };
    for (const Case& c : cases) {
        CDlg_Custom_DB_Select dialog;
        dialog.CriteriaTree()->setCurrentItem(Item(dialog.CriteriaTree(), QStringLiteral("Beta")));
        dialog.NameEdit()->setText(c.typed);
        QSignalSpy finished(&dialog, &QDialog::finished);
        pelmora::MessageCapture capture;
        dialog.accept();
        ASSERT_EQ(capture.Messages().size(), 1u) << c.typed.toStdString();
        EXPECT_EQ(capture.Messages()[0].text, c.message);
        EXPECT_EQ(finished.count(), 0);
        EXPECT_EQ(dialog.ByCriteria()[1].name, c.typed.toStdString());
        EXPECT_EQ(Stored(CDBSelection::kByCriteria)[1].name, "Beta");
    }
}

// The check box of a check box with its text on the left.
QPoint IndicatorOf(QCheckBox* check)
{
    return QPoint(check->width() - 8, check->height() / 2);
}

// Leaving a blank or duplicated name for another control of the dialog:
// the user is told once, the criterion stays selected with its settings, the
// focus comes back to the name, and the click that left it does nothing.
TEST_F(CustomDbSelectTest, LeavingABadNameTellsWhyOnceAndBringsTheUserBack)
{
    CDBSelection::SetCriteria({Criterion("Alpha", 1), Criterion("Beta", 2)}, CDBSelection::kByCriteria);
    enum Way { kTab, kTreeClick, kCheckBoxClick, kAddSubClick };
    const struct {
        Way way;
        const char* name;
    } cases[] = {{kTab, "Tab"}, {kTreeClick, "a click on another criterion"},
                 {kCheckBoxClick, "a click on Time Window"}, {kAddSubClick, "a click on Add Sub Criterion"}};
    for (const auto& c : cases) {
        CDlg_Custom_DB_Select dialog;
        ASSERT_NO_FATAL_FAILURE(RenameBeta(dialog, QStringLiteral("Alpha")));
        QTreeWidget* tree = dialog.CriteriaTree();
        pelmora::MessageCapture capture;
        switch (c.way) {
        case kTab: QTest::keyClick(dialog.NameEdit(), Qt::Key_Tab); break;
        case kTreeClick: {
            QTreeWidgetItem* other = Item(tree, QStringLiteral("Alpha"));
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(other).center());
            break;
        }
        case kCheckBoxClick: QTest::mouseClick(dialog.TimeWindowCheck(), Qt::LeftButton, {}, IndicatorOf(dialog.TimeWindowCheck())); break;
        case kAddSubClick: QTest::mouseClick(dialog.AddSubButton(), Qt::LeftButton); break;
        }
        // Told once the event that moved the focus is over, and only once.
        (void)QTest::qWaitFor([&] { return !capture.Messages().empty(); }, eventturns::kBoundMs);
        ASSERT_TRUE(eventturns::PostedEventsDelivered());
        ASSERT_EQ(capture.Messages().size(), 1u) << c.name;
        EXPECT_EQ(capture.Messages()[0].text, "Invalid name: two or more criteria have the same name.");
        EXPECT_EQ(tree->currentItem(), Item(tree, QStringLiteral("Alpha"))->parent()->child(1)) << c.name;
        EXPECT_EQ(dialog.DisplayMode(), 0);
        EXPECT_TRUE(dialog.NameEdit()->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), dialog.NameEdit()) << c.name;
        EXPECT_FALSE(dialog.TimeWindowCheck()->isChecked()) << c.name;
        EXPECT_EQ(dialog.ByCriteria()[1].time_ck, 0) << c.name;
        EXPECT_TRUE(dialog.ByCriteria()[1].children.empty()) << c.name;
        EXPECT_EQ(dialog.ByCriteria()[1].name, "Alpha");
    }
}

// A good name lets the focus go wherever the user takes it; Cancel, which
// drops every edit, is reached without a word about a bad name.
TEST_F(CustomDbSelectTest, LeavingAGoodNameOrCancellingSaysNothing)
{
    CDBSelection::SetCriteria({Criterion("Alpha", 1), Criterion("Beta", 2)}, CDBSelection::kByCriteria);
    CDlg_Custom_DB_Select dialog;
    ASSERT_NO_FATAL_FAILURE(RenameBeta(dialog, QStringLiteral("Gamma")));
    pelmora::MessageCapture capture;
    QTest::mouseClick(dialog.TimeWindowCheck(), Qt::LeftButton, {}, IndicatorOf(dialog.TimeWindowCheck()));
    ASSERT_TRUE(eventturns::PostedEventsDelivered());  // a word about the name would be posted
    EXPECT_TRUE(capture.Messages().empty());
    EXPECT_EQ(QApplication::focusWidget(), dialog.TimeWindowCheck());
    EXPECT_EQ(dialog.ByCriteria()[1].time_ck, 1);

    dialog.NameEdit()->setFocus();
    dialog.NameEdit()->setText(QString());
    QSignalSpy finished(&dialog, &QDialog::finished);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("2")), Qt::LeftButton);
    ASSERT_TRUE(eventturns::PostedEventsDelivered());
    EXPECT_TRUE(capture.Messages().empty());
    EXPECT_EQ(finished.count(), 1);
}

// The box that tells about a bad name takes the focus from the name field
// itself: that is no leaving of the name, and nothing is asked again.
TEST_F(CustomDbSelectTest, TheMessageBoxTakingTheFocusAsksNothingMore)
{
    CDBSelection::SetCriteria({Criterion("Alpha", 1), Criterion("Beta", 2)}, CDBSelection::kByCriteria);
    CDlg_Custom_DB_Select dialog;
    ASSERT_NO_FATAL_FAILURE(RenameBeta(dialog, QStringLiteral("  ")));
    std::vector<std::string> told;
    pelmora::MessageCapture restore;
    pelmora::SetMessageHandler([&](const pelmora::Message& message) {
        told.push_back(message.text);
        // A window of its own that takes the focus, as the program's box does.
        QMessageBox box(QMessageBox::Warning, QString(), QString::fromStdString(message.text), QMessageBox::Ok,
                        &dialog);
        // Answered once it has taken the focus.
        const QDeadlineTimer bound(eventturns::kBoundMs);
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, &box, [&box, &bound] {
            if (box.isActiveWindow() || bound.hasExpired())
                box.accept();
        });
        answer.start(20);
        box.exec();
        return int(pelmora::ResultOk);
    });
    QTest::keyClick(dialog.NameEdit(), Qt::Key_Return);   // OK, the default button
    // Anything asked about the name lost to the box would be posted.
    ASSERT_TRUE(eventturns::PostedEventsDelivered());
    EXPECT_EQ(told, (std::vector<std::string>{"Invalid name: empty criteria name is not allowed."}));
    EXPECT_TRUE(dialog.isVisible());
}

// Apply and OK are saves the user asked for: a settings file that cannot
// take them is told at each, once for both lists, also when the start has
// already said that changes cannot be saved.
TEST_F(CustomDbSelectTest, ApplyThatCannotBeSavedSaysWhyEveryTime)
{
    CDBSelection::SetCriteria({Criterion("Alpha", 1)}, CDBSelection::kByCriteria);
    const std::filesystem::path ini = folder_.Path() / CDBSelection::kFileName;
    pelmora::testing::FullSettingsFile full(ini, "there is no space left on the disk of the program folder");
    {
        pelmora::MessageCapture capture;
        CDlg_Custom_DB_Select dialog;
        Choose(dialog, CDlg_Custom_DB_Select::kAddBySelection);
        for (int apply = 1; apply <= 2; ++apply) {
            EXPECT_TRUE(dialog.OnApply());
            ASSERT_EQ(capture.Messages().size(), static_cast<std::size_t>(apply));
            // The editor has no Save: its OK saves the criteria again.
            EXPECT_EQ(capture.Messages().back().text,
                      "The settings file '" + ini.string() + "' cannot be saved: there is no space left on the disk.\n"
                      "Free some space on that disk, then press OK in \"Edit Personal Selection Criteria\" again.\n"
                      "The program keeps these settings only until it ends.");
        }
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.accept();
        EXPECT_EQ(capture.Messages().size(), 3u);
        EXPECT_EQ(finished.count(), 1);
    }
    full.SpaceAgain();
    ASSERT_TRUE(CDBSelection::Save());
    EXPECT_EQ(Stored(CDBSelection::kBySelection).size(), 1u);
}

TEST_F(CustomDbSelectTest, SectionSignCutsTheTypedName)
{
    CDBSelection::SetCriteria({Criterion("Alpha", 1)}, CDBSelection::kBySelection);
    CDlg_Custom_DB_Select dialog;
    dialog.CriteriaTree()->setCurrentItem(Item(dialog.CriteriaTree(), QStringLiteral("Alpha")));
    EXPECT_EQ(dialog.DisplayMode(), 1);
    dialog.NameEdit()->setText(QStringLiteral("Left\u00A7Right"));
    EXPECT_EQ(dialog.NameEdit()->text(), QStringLiteral("Left"));
    EXPECT_EQ(dialog.BySelection()[0].name, "Left");
    EXPECT_NE(Item(dialog.CriteriaTree(), QStringLiteral("Left")), nullptr);
}

// DBSelection.ini keeps a criterion's name in Windows-1252, on one line: a
// letter it lacks, or a line break, is refused where it is typed or pasted,
// with the reason, and the edit, the tree and the stored criterion keep the
// name they had.
TEST_F(CustomDbSelectTest, ALetterTheSettingsCannotHoldIsRefusedWhereItIsTyped)
{
    CDBSelection::SetCriteria({Criterion("Alpha", 1)}, CDBSelection::kBySelection);
    CDlg_Custom_DB_Select dialog;
    QLineEdit* name = NameToTypeOver(dialog, QStringLiteral("Alpha"));
    ASSERT_NE(name, nullptr);
    pelmora::MessageCapture boxes;
    // The refused first letter leaves "Alpha" selected: the next ones replace it.
    keytyping::TypeText(name, QString::fromUtf8("\xC5\x8Csaka \xE2\x82\xAC"));
    const QString kept = QString::fromUtf8("saka \xE2\x82\xAC");
    EXPECT_EQ(name->text(), kept);
    EXPECT_NE(Item(dialog.CriteriaTree(), kept), nullptr);
    EXPECT_EQ(dialog.BySelection()[0].name, "saka \x80");
    // A paste with such a letter, or a line break, is refused whole.
    name->end(false);
    for (const char* refused : {" \xC5\x81\xC3\xB3" "d\xC5\xBA", " inj\nchild_of=1"}) {
        QApplication::clipboard()->setText(QString::fromUtf8(refused));
        name->paste();
        EXPECT_EQ(name->text(), kept);
    }
    QApplication::clipboard()->setText(QString::fromUtf8(" \xC3\xB3" "d"));
    name->paste();
    const QString pasted = kept + QString::fromUtf8(" \xC3\xB3" "d");
    EXPECT_EQ(name->text(), pasted);
    EXPECT_NE(Item(dialog.CriteriaTree(), pasted), nullptr);
    ASSERT_TRUE(eventturns::PostedEventsDelivered());
    ASSERT_EQ(boxes.Messages().size(), 3u);
    EXPECT_EQ(boxes.Messages()[0].text,
              pelmora::NameNotStorableText("criterion name", "\xC5\x8C") + "\nThe name was left as it was.");
    EXPECT_EQ(boxes.Messages()[1].text, pelmora::NameNotStorableText("criterion name", "\xC5\x81\xC5\xBA") +
                                            "\nThe name was left as it was.");
    EXPECT_EQ(boxes.Messages()[2].text, "The criterion name cannot contain a line break: the field holds one line.\n"
                                        "The name was left as it was.");
    ASSERT_TRUE(dialog.OnApply());
    ASSERT_EQ(Stored(CDBSelection::kBySelection).size(), 1u);
    EXPECT_EQ(Stored(CDBSelection::kBySelection)[0].name, "saka \x80 \xF3" "d");
}

// The 30 characters are a limit on typing: the name of a sub-criterion of a
// criterion named with 29 is shown whole, typing adds nothing to it, and a
// rename starts from the whole name.
TEST_F(CustomDbSelectTest, ANameLongerThanTheTypingLimitIsShownWhole)
{
    const QString parent = QStringLiteral("Championship 2023 Pro Stock A");
    ASSERT_EQ(parent.size(), 29);
    CDBSelection::SetCriteria({Criterion(parent.toLatin1().constData(), 1)}, CDBSelection::kBySelection);
    CDlg_Custom_DB_Select dialog;
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog, eventturns::kBoundMs));
    dialog.CriteriaTree()->setCurrentItem(Item(dialog.CriteriaTree(), parent));
    dialog.OnAddSubCriterion();
    const QString child = parent + QStringLiteral(".0");
    EXPECT_EQ(dialog.NameEdit()->text(), child);
    QLineEdit* name = dialog.NameEdit();
    name->setFocus();
    name->end(false);
    QTest::keyClicks(name, QStringLiteral("Z"));
    EXPECT_EQ(name->text(), child);
    QTest::keyClick(name, Qt::Key_Backspace);
    EXPECT_EQ(dialog.BySelection()[0].children.at(0).name, (parent + QStringLiteral(".")).toStdString());
    EXPECT_NE(Item(dialog.CriteriaTree(), parent + QStringLiteral(".")), nullptr);
}

// A paste past the 30 characters keeps what fits and says why below the name.
TEST_F(CustomDbSelectTest, APasteBeyondTheLimitSaysWhyBelowTheName)
{
    CDBSelection::SetCriteria({Criterion("Alpha", 1)}, CDBSelection::kBySelection);
    CDlg_Custom_DB_Select dialog;
    QLineEdit* name = NameToTypeOver(dialog, QStringLiteral("Alpha"));
    ASSERT_NE(name, nullptr);
    pelmora::MessageCapture boxes;
    QString long300;
    for (int i = 0; i < 30; ++i)
        long300 += QStringLiteral("Criterion%1").arg(i % 10);
    QApplication::clipboard()->setText(long300);
    name->paste();
    EXPECT_EQ(name->text(), long300.left(30));
    EXPECT_EQ(dialog.BySelection()[0].name, long300.left(30).toStdString());
    ASSERT_TRUE(eventturns::PostedEventsDelivered());
    EXPECT_EQ(tooltip::ReasonBelow(name), QStringLiteral("A criterion name has at most 30 characters."));
    EXPECT_TRUE(boxes.Messages().empty());
}

// The start picker reaches no further than the end; a start on the end's day
// is accepted.
TEST_F(CustomDbSelectTest, AStartPastTheEndIsHeldAtTheEndAndTheSameDayAccepted)
{
    CustomSelectParam timed = Criterion("Timed", 1);
    timed.time_ck = 1;
    const std::int64_t from = QDateTime(QDate(2026, 3, 5), QTime(12, 0)).toSecsSinceEpoch();
    const std::int64_t to = QDateTime(QDate(2026, 3, 31), QTime(12, 0)).toSecsSinceEpoch();
    timed.time_from = from;
    timed.time_to = to;
    CDBSelection::SetCriteria({timed}, CDBSelection::kByCriteria);
    CDlg_Custom_DB_Select dialog;
    dialog.CriteriaTree()->setCurrentItem(Item(dialog.CriteriaTree(), QStringLiteral("Timed")));
    ASSERT_EQ(dialog.DisplayMode(), 0);

    pelmora::MessageCapture capture;
    dialog.FromPicker()->setDate(QDate(2026, 4, 1));
    EXPECT_EQ(dialog.FromPicker()->date(), QDate(2026, 3, 31));
    EXPECT_EQ(dialog.ByCriteria()[0].time_from, from);

    // Equal dates are accepted.
    dialog.OnCloseupFrom();
    EXPECT_TRUE(capture.Messages().empty());
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(dialog.ByCriteria()[0].time_from).date(), QDate(2026, 3, 31));
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(dialog.ByCriteria()[0].time_to).date(), QDate(2026, 3, 31));
}

// The pickers show days, but a window's ends are whole instants: each keeps
// its time of day, so a start and an end on one day are compared by it.
TEST_F(CustomDbSelectTest, StartAndEndOnOneDayAreComparedWithTheirTimesOfDay)
{
    const struct {
        int fromHour, toHour;
        bool refused;
    } cases[] = {{18, 9, true}, {9, 18, false}, {12, 12, false}};
    for (const auto& c : cases) {
        CDBSelection::Release();
        CustomSelectParam timed = Criterion("Timed", 1);
        timed.time_ck = 1;
        timed.time_from = QDateTime(QDate(2026, 3, 5), QTime(c.fromHour, 0)).toSecsSinceEpoch();
        timed.time_to = QDateTime(QDate(2026, 3, 31), QTime(c.toHour, 0)).toSecsSinceEpoch();
        CDBSelection::SetCriteria({timed}, CDBSelection::kByCriteria);
        for (bool movingStart : {true, false}) {
            CDlg_Custom_DB_Select dialog;
            dialog.CriteriaTree()->setCurrentItem(Item(dialog.CriteriaTree(), QStringLiteral("Timed")));
            pelmora::MessageCapture capture;
            if (movingStart) {
                dialog.FromPicker()->setDate(QDate(2026, 3, 31));
                dialog.OnCloseupFrom();
            } else {
                dialog.ToPicker()->setDate(QDate(2026, 3, 5));
                dialog.OnCloseupTo();
            }
            const CustomSelectParam& stored = dialog.ByCriteria()[0];
            EXPECT_EQ(capture.Messages().size(), c.refused ? 1u : 0u) << c.fromHour << "-" << c.toHour;
            EXPECT_LE(stored.time_from, stored.time_to) << c.fromHour << "-" << c.toHour;
            if (c.refused) {
                EXPECT_EQ(stored.time_from, timed.time_from);
                EXPECT_EQ(stored.time_to, timed.time_to);
                EXPECT_EQ(movingStart ? dialog.FromPicker()->date() : dialog.ToPicker()->date(),
                          movingStart ? QDate(2026, 3, 30) : QDate(2026, 3, 6));
            }
        }
    }
}

TEST_F(CustomDbSelectTest, ModeOneAddsASubCriterionCopyingTheSelection)
{
    CustomSelectParam picked = Criterion("X", 4);
    picked.selection = {7, 9};
    picked.tests = {3};
    CDBSelection::SetCriteria({picked}, CDBSelection::kBySelection);
    CDBSelection::SetStyle(CDBSelection::kStyleCustom);
    CDBSelection::SetCustomSelection(4);
    CDlg_Custom_DB_Select dialog(CDlg_Custom_DB_Select::kAddSub, nullptr);
    ASSERT_EQ(dialog.BySelection()[0].children.size(), 1u);
    const CustomSelectParam& sub = dialog.BySelection()[0].children[0];
    EXPECT_EQ(sub.name, "X.0");
    EXPECT_EQ(sub.item_id, 1);
    EXPECT_EQ(sub.child_of, 4);
    EXPECT_EQ(sub.selection, (std::vector<std::int32_t>{7, 9}));
    EXPECT_EQ(sub.tests, (std::vector<std::int32_t>{3}));
    EXPECT_EQ(dialog.CriteriaTree()->currentItem()->text(0), QStringLiteral("X.0"));
}

std::int64_t At(int month, int day, int hour = 12)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, 0)).toSecsSinceEpoch();
}

// A by-criteria criterion with its time window in force, under `parent` (0: at the top).
CustomSelectParam Timed(const char* name, std::int32_t id, std::int64_t from, std::int64_t to, std::int32_t parent = 0)
{
    CustomSelectParam c;
    c.name = name;
    c.item_id = id;
    c.child_of = parent;
    c.time_ck = 1;
    c.time_from = from;
    c.time_to = to;
    return c;
}

// Each picker is limited by the other's date; under a parent whose window is
// in force the start runs from the parent's start and the end to the
// parent's end. A chosen date moves the other picker's limit at once and
// keeps the parent's, so a sub-criterion can widen its window up to the
// parent's and no further.
TEST_F(CustomDbSelectTest, DatePickersAreLimitedByEachOtherAndByTheParentWindow)
{
    CustomSelectParam top = Timed("Top", 1, At(3, 5), At(3, 31));
    top.children.push_back(Timed("Sub", 2, At(3, 10), At(3, 20), 1));
    CDBSelection::SetCriteria({top}, CDBSelection::kByCriteria);
    CDlg_Custom_DB_Select dialog;
    QDateEdit* from = dialog.FromPicker();
    QDateEdit* to = dialog.ToPicker();
    const QDateEdit unlimited;
    const auto Range = [](const QDate& first, const QDate& last) {
        return (first.toString(Qt::ISODate) + " to " + last.toString(Qt::ISODate)).toStdString();
    };
    const auto rangeOf = [&Range](QDateEdit* picker) { return Range(picker->minimumDate(), picker->maximumDate()); };

    dialog.CriteriaTree()->setCurrentItem(Item(dialog.CriteriaTree(), QStringLiteral("Top")));
    EXPECT_EQ(rangeOf(from), Range(unlimited.minimumDate(), QDate(2026, 3, 31)));
    EXPECT_EQ(rangeOf(to), Range(QDate(2026, 3, 5), unlimited.maximumDate()));

    dialog.CriteriaTree()->setCurrentItem(Item(dialog.CriteriaTree(), QStringLiteral("Sub")));
    EXPECT_EQ(rangeOf(from), Range(QDate(2026, 3, 5), QDate(2026, 3, 20)));
    EXPECT_EQ(rangeOf(to), Range(QDate(2026, 3, 10), QDate(2026, 3, 31)));

    pelmora::MessageCapture capture;
    to->setDate(QDate(2026, 4, 10));  // held at the parent's end
    dialog.OnCloseupTo();
    EXPECT_EQ(to->date(), QDate(2026, 3, 31));
    EXPECT_EQ(rangeOf(from), Range(QDate(2026, 3, 5), QDate(2026, 3, 31)));
    EXPECT_EQ(rangeOf(to), Range(QDate(2026, 3, 10), QDate(2026, 3, 31)));
    from->setDate(QDate(2026, 3, 1));  // held at the parent's start
    dialog.OnCloseupFrom();
    EXPECT_EQ(from->date(), QDate(2026, 3, 5));
    EXPECT_EQ(rangeOf(to), Range(QDate(2026, 3, 5), QDate(2026, 3, 31)));
    EXPECT_EQ(rangeOf(from), Range(QDate(2026, 3, 5), QDate(2026, 3, 31)));
    EXPECT_TRUE(capture.Messages().empty());
    const CustomSelectParam& stored = dialog.ByCriteria()[0].children[0];
    EXPECT_EQ(stored.time_from, At(3, 5));
    EXPECT_EQ(stored.time_to, At(3, 31));

    // Back at the top, the sub-criterion's limits are gone.
    dialog.CriteriaTree()->setCurrentItem(Item(dialog.CriteriaTree(), QStringLiteral("Top")));
    EXPECT_EQ(rangeOf(from), Range(unlimited.minimumDate(), QDate(2026, 3, 31)));
    EXPECT_EQ(rangeOf(to), Range(QDate(2026, 3, 5), unlimited.maximumDate()));
}

// A stored window whose start lies after its end (a settings file edited by
// hand) shows as a window of the start's day: the end picker is raised to the
// start, the start stays, and showing changes nothing stored.
TEST_F(CustomDbSelectTest, AStoredStartAfterItsEndRaisesTheEndPickerToTheStart)
{
    CustomSelectParam parent = Timed("Parent", 3, At(3, 1), At(3, 31));
    parent.children.push_back(Timed("Sub", 2, At(3, 20), At(3, 10), 3));
    CDBSelection::SetCriteria({Timed("Top", 1, At(3, 20), At(3, 10)), parent}, CDBSelection::kByCriteria);
    CDlg_Custom_DB_Select dialog;
    for (const char* name : {"Top", "Sub"}) {
        SCOPED_TRACE(name);
        dialog.CriteriaTree()->setCurrentItem(Item(dialog.CriteriaTree(), QString::fromLatin1(name)));
        ASSERT_EQ(dialog.DisplayMode(), 0);
        EXPECT_EQ(dialog.FromPicker()->date(), QDate(2026, 3, 20));
        EXPECT_EQ(dialog.ToPicker()->date(), QDate(2026, 3, 20));
        EXPECT_EQ(dialog.ToPicker()->minimumDate(), QDate(2026, 3, 20));
    }
    EXPECT_EQ(dialog.ByCriteria()[0].time_from, At(3, 20));
    EXPECT_EQ(dialog.ByCriteria()[0].time_to, At(3, 10));
    EXPECT_EQ(dialog.ByCriteria()[1].children[0].time_to, At(3, 10));
}

// --- on a test database ------------------------------------------------------

using Codes = std::vector<std::int32_t>;

class CustomDbSelectDatabaseTest : public CustomDbSelectTest {
protected:
    void SetUp() override
    {
        CustomDbSelectTest::SetUp();
        const std::filesystem::path databases = folder_.Path() / "DATABASE";
        std::filesystem::create_directories(databases);
        std::string error;
        ASSERT_EQ(db_.OpenTestDB(databases.generic_string(), error), 1) << error;
        file_ = databases / "DrkTest_DB_200run.db";
        // Championships in an order that is neither by code nor by name; the
        // largest code a check combo can keep.
        Sql("DELETE FROM TAB_CAMPIONATI; DELETE FROM TAB_PISTE; DELETE FROM TAB_PILOTI; DELETE FROM TAB_VEICOLI;"
            "DELETE FROM TAB_PROVE; DELETE FROM TAB_RUN;"
            "INSERT INTO TAB_CAMPIONATI (CODICE_CAMPIONATO, NOME_CAMPIONATO) VALUES"
            " (3, 'Winter'), (1, 'Nationals'), (2, 'Bristol Cup'), (2147483647, 'Zenith');"
            "INSERT INTO TAB_PISTE (CODICE_PISTA, NOME_PISTA) VALUES (10, 'Tulsa'), (11, 'Memphis');"
            "INSERT INTO TAB_PILOTI (CODICE_PILOTA, NOME_PILOTA) VALUES (20, 'Ann');"
            "INSERT INTO TAB_VEICOLI (CODICE_VEICOLO, NOME_VEICOLO) VALUES (30, 'Rail');"
            "INSERT INTO TAB_PROVE (CODICE_PROVA, NOME_PROVA, NOME_FILE, PATH_FILE) VALUES"
            " (3, 'Spring', 'a.drk', '/d/'), (4, 'No runs', 'b.drk', '/d/'), (5, 'Summer', 'c.drk', '/d/');"
            "INSERT INTO TAB_RUN (CODICE_RUN, CODICE_PROVA, NUMERO_RUN, NOME_RUN) VALUES"
            " (7, 3, 1, 'R7'), (11, 5, 1, 'S11'), (8, 3, 2, 'R8'), (9, 3, 3, 'R9'), (12, 5, 2, 'S12');");
    }
    void TearDown() override
    {
        db_.CloseTestDB();
        CustomDbSelectTest::TearDown();
    }
    void Sql(const std::string& sql)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
        char* message = nullptr;
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
        EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
        sqlite3_free(message);
        sqlite3_close(db);
    }
    std::unique_ptr<CDlg_Custom_DB_Select> Open()
    {
        return std::make_unique<CDlg_Custom_DB_Select>(CDlg_Custom_DB_Select::kNothing, nullptr, &db_);
    }
    static void Select(CDlg_Custom_DB_Select& dialog, const char* name)
    {
        QTreeWidgetItem* item = Item(dialog.CriteriaTree(), QString::fromLatin1(name));
        ASSERT_NE(item, nullptr) << name;
        dialog.CriteriaTree()->setCurrentItem(item);
    }
    static int IndexOf(CCheckComboBox* combo, std::uint32_t value)
    {
        for (int i = 0; i < combo->count(); ++i)
            if (combo->GetItemValue(i) == value)
                return i;
        return -1;
    }
    static Codes Ticked(CCheckComboBox* combo)
    {
        Codes codes;
        for (int i = 0; i < combo->count(); ++i)
            if (combo->GetCheck(i))
                codes.push_back(static_cast<std::int32_t>(combo->GetItemValue(i)));
        return codes;
    }
    // A tree as "test:run,run|test:run" from the item data.
    static std::string Shape(QTreeWidget* tree)
    {
        std::string out;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* test = tree->topLevelItem(i);
            out += (i ? "|" : "") + std::to_string(test->data(0, Qt::UserRole).toInt()) + ":";
            for (int r = 0; r < test->childCount(); ++r)
                out += (r ? "," : "") + std::to_string(test->child(r)->data(0, Qt::UserRole).toInt());
        }
        return out;
    }
    static QTreeWidgetItem* Run(QTreeWidget* tree, int code)
    {
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            for (int r = 0; r < tree->topLevelItem(i)->childCount(); ++r)
                if (tree->topLevelItem(i)->child(r)->data(0, Qt::UserRole).toInt() == code)
                    return tree->topLevelItem(i)->child(r);
        return nullptr;
    }
    std::filesystem::path file_;
    CQELGestioneDBProvePelmora db_;
};

TEST_F(CustomDbSelectDatabaseTest, ReadsTheTablesAndTheTestsWithRunsNewestFirst)
{
    auto dialog = Open();
    ASSERT_EQ(dialog->Rows(1).size(), 4u);
    EXPECT_EQ(dialog->Rows(1)[0].first, 3);  // table order
    EXPECT_EQ(dialog->Rows(2).size(), 2u);
    EXPECT_EQ(dialog->Rows(3).size(), 1u);
    EXPECT_EQ(dialog->Rows(4).size(), 1u);
    const TestEntryList& tests = dialog->TestEntries();
    ASSERT_EQ(tests.size(), 2u);  // "No runs" is left out
    EXPECT_EQ(tests[0].code, 5);
    EXPECT_EQ(tests[0].name, "Summer");
    EXPECT_EQ(tests[1].code, 3);
    ASSERT_EQ(tests[1].runs.size(), 3u);
    EXPECT_EQ(tests[1].runs[0].code, 7);
    EXPECT_EQ(tests[1].runs[0].name, "R7");
    EXPECT_EQ(tests[1].runs[2].code, 9);
}

// A runs table that cannot be read stops every test's walk: the editor says
// so once, and offers what it could read.
TEST_F(CustomDbSelectDatabaseTest, ATableItCannotReadIsToldOnce)
{
    Sql("DROP TABLE TAB_RUN");
    pelmora::MessageCapture boxes;
    auto dialog = Open();
    ASSERT_EQ(boxes.Messages().size(), 1u);
    EXPECT_EQ(boxes.Messages()[0].text.rfind(
                  "The criteria editor cannot offer every value: the test database cannot be read.\n\n", 0),
              0u)
        << boxes.Messages()[0].text;
    EXPECT_NE(boxes.Messages()[0].text.find("no such table: TAB_RUN"), std::string::npos);
    EXPECT_EQ(dialog->Rows(1).size(), 4u);
    EXPECT_TRUE(dialog->TestEntries().empty());
}

TEST_F(CustomDbSelectDatabaseTest, EachDisplayModeShowsItsOwnControls)
{
    CDBSelection::SetCriteria({Criterion("Crit", 1)}, CDBSelection::kByCriteria);
    CDBSelection::SetCriteria({Criterion("Pick", 2)}, CDBSelection::kBySelection);
    auto dialog = Open();
    struct Case {
        const char* select;
        int mode;
    };
    for (const Case& c : {Case{"By Criteria", -1}, Case{"Crit", 0}, Case{"Pick", 1}}) {
        Select(*dialog, c.select);
        ASSERT_EQ(dialog->DisplayMode(), c.mode) << c.select;
        EXPECT_EQ(dialog->NameEdit()->isHidden(), c.mode == -1) << c.select;
        for (int kind = 1; kind <= 4; ++kind) {
            EXPECT_EQ(dialog->RestrictionCheck(kind)->isHidden(), c.mode != 0) << c.select;
            EXPECT_EQ(dialog->RestrictionCombo(kind)->isHidden(), c.mode != 0) << c.select;
        }
        EXPECT_EQ(dialog->TimeWindowCheck()->isHidden(), c.mode != 0) << c.select;
        for (QWidget* w : std::initializer_list<QWidget*>{dialog->AvailableTree(), dialog->SelectedTree(),
                                                          dialog->SelectedCaption(), dialog->AddTestsButton(),
                                                          dialog->RemoveTestsButton()})
            EXPECT_EQ(w->isHidden(), c.mode != 1) << c.select << " " << w->objectName().toStdString();
    }
    EXPECT_EQ(dialog->SelectedCaption()->text(), QStringLiteral("Selected Tests/Runs"));
}

TEST_F(CustomDbSelectDatabaseTest, TopLevelCriterionWithoutRestrictionsOffersEveryRowUnticked)
{
    CDBSelection::SetCriteria({Criterion("Free", 1)}, CDBSelection::kByCriteria);
    auto dialog = Open();
    Select(*dialog, "Free");
    const int rows[] = {4, 2, 1, 1};
    for (int kind = 1; kind <= 4; ++kind) {
        EXPECT_TRUE(dialog->RestrictionCheck(kind)->isEnabled()) << kind;
        EXPECT_FALSE(dialog->RestrictionCheck(kind)->isChecked()) << kind;
        EXPECT_FALSE(dialog->RestrictionCombo(kind)->isEnabled()) << kind;
        EXPECT_EQ(dialog->RestrictionCombo(kind)->count(), rows[kind - 1]) << kind;
        EXPECT_TRUE(Ticked(dialog->RestrictionCombo(kind)).empty()) << kind;
    }
    EXPECT_EQ(dialog->RestrictionCombo(1)->itemText(0), QStringLiteral("Bristol Cup"));  // sorted by name
    EXPECT_TRUE(dialog->TimeWindowCheck()->isEnabled());
    EXPECT_FALSE(dialog->TimeWindowCheck()->isChecked());
    EXPECT_FALSE(dialog->FromPicker()->isEnabled());
    EXPECT_FALSE(dialog->ToPicker()->isEnabled());
}

TEST_F(CustomDbSelectDatabaseTest, SubCriterionOffersOnlyTheParentCodesAndLosesWhatTheParentDrops)
{
    CustomSelectParam parent = Criterion("Parent", 1);
    parent.champ_ck = 1;
    parent.champ_id = {1, 2};
    CustomSelectParam child = Criterion("Child", 2);
    child.child_of = 1;
    child.champ_id = {1, 2, 3};  // 3: not the parent's
    CustomSelectParam grandchild = Criterion("Grandchild", 3);
    grandchild.child_of = 2;
    grandchild.champ_ck = 1;
    grandchild.champ_id = {2, 1};
    child.children = {grandchild};
    parent.children = {child};
    CDBSelection::SetCriteria({parent}, CDBSelection::kByCriteria);
    auto dialog = Open();

    Select(*dialog, "Child");
    CCheckComboBox* champs = dialog->RestrictionCombo(1);
    EXPECT_EQ(champs->count(), 2);
    EXPECT_NE(IndexOf(champs, 1), -1);
    EXPECT_NE(IndexOf(champs, 2), -1);
    EXPECT_TRUE(dialog->RestrictionCheck(1)->isChecked());
    EXPECT_FALSE(dialog->RestrictionCheck(1)->isEnabled());
    EXPECT_TRUE(champs->isEnabled());
    EXPECT_EQ(Ticked(champs), Codes({2, 1}));  // item order: Bristol Cup, Nationals
    EXPECT_TRUE(dialog->RestrictionCheck(2)->isEnabled());  // tracks are free

    Select(*dialog, "Parent");
    EXPECT_TRUE(dialog->RestrictionCheck(1)->isEnabled());
    EXPECT_EQ(champs->count(), 4);
    EXPECT_EQ(Ticked(champs), Codes({2, 1}));  // item order: Bristol Cup, Nationals
    champs->SetCheck(IndexOf(champs, 2), false);
    dialog->OnCloseupChampionships();
    const CustomSelectParam& stored = dialog->ByCriteria()[0];
    EXPECT_EQ(stored.champ_id, Codes({1}));
    EXPECT_EQ(stored.children[0].champ_ck, 1);
    EXPECT_EQ(stored.children[0].champ_id, Codes({1}));
    EXPECT_EQ(stored.children[0].children[0].champ_id, Codes({1}));

    // The largest code a combo keeps survives the round through the editor.
    champs->SetCheck(IndexOf(champs, 2147483647u), true);
    dialog->OnCloseupChampionships();
    EXPECT_EQ(dialog->ByCriteria()[0].champ_id, Codes({1, 2147483647}));
}

// Championships of a hundred characters that begin alike keep the editor as
// wide as it opens with short names, within a screen 800 pixels wide: the
// closed box shows the ticked one shortened in its middle and whole as its
// tooltip, and so does each one's line in the open list.
TEST_F(CustomDbSelectDatabaseTest, LongChampionshipsWidenNoWindowAndCanBeToldApart)
{
    // In the widest capitals, wider than the small screen: even the open list
    // shortens them.
    const std::string begin = std::string(67, 'W') + " CHAMPIONNAT DES DRAGSTERS 2026 ";
    ASSERT_EQ(begin.size() + 1, 100u);
    const auto opened = [&](const Codes& ticked) {
        CustomSelectParam criterion = Criterion("Finals", 1);
        criterion.champ_ck = 1;
        criterion.champ_id = ticked;
        CDBSelection::SetCriteria({criterion}, CDBSelection::kByCriteria);
        CDBSelection::SetStyle(CDBSelection::kStyleCustom);
        CDBSelection::SetCustomSelection(1);
        auto dialog = Open();
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get(), eventturns::kBoundMs));
        EXPECT_EQ(dialog->DisplayMode(), 0);
        return dialog;
    };
    // The line of the open list that shows a value.
    const auto line = [](CCheckComboBox* box, std::uint32_t value) {
        QAbstractItemView* list = box->view();
        return list->visualRect(list->model()->index(IndexOf(box, value), box->modelColumn())) &
               list->viewport()->rect();
    };
    // As wide as before the long championships were listed.
    const int shortWidth = opened({1})->frameGeometry().width();
    Sql("INSERT INTO TAB_CAMPIONATI (CODICE_CAMPIONATO, NOME_CAMPIONATO) VALUES (40, '" + begin + "A'), (41, '" +
        begin + "B')");
    std::vector<QImage> closed;
    for (const std::int32_t code : {40, 41}) {
        SCOPED_TRACE(code);
        auto dialog = opened({code});
        const QRect screen = dialog->screen()->availableGeometry();
        ASSERT_LE(screen.width(), 800);
        EXPECT_EQ(dialog->frameGeometry().width(), shortWidth);
        EXPECT_LE(dialog->frameGeometry().width(), screen.width());
        CCheckComboBox* box = dialog->RestrictionCombo(1);
        ASSERT_EQ(Ticked(box), Codes({code}));
        EXPECT_EQ(tooltip::ShownToolTipAt(box, box->rect().center()).toStdString(),
                  begin + (code == 40 ? "A" : "B"));
        closed.push_back(box->grab().toImage());

        box->showPopup();
        QAbstractItemView* list = box->view();
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, eventturns::kBoundMs));
        for (const std::int32_t value : {40, 41})
            EXPECT_EQ(tooltip::ShownToolTipAt(list->viewport(), line(box, value).center()).toStdString(),
                      begin + (value == 40 ? "A" : "B"));
        EXPECT_EQ(tooltip::ToolTipAt(list->viewport(), line(box, 1).center()), QString()) << "Nationals shows whole";
        box->hidePopup();
        QToolTip::hideText();
    }
    EXPECT_NE(closed[0], closed[1]);

    // The two lines of the open list differ only where their names do: both
    // unticked, then both ticked, so that only the shortened text can tell
    // them apart.
    for (const Codes& ticked : {Codes{1}, Codes{40, 41}}) {
        SCOPED_TRACE(ticked.size() == 1 ? "both unticked" : "both ticked");
        auto dialog = opened(ticked);
        CCheckComboBox* box = dialog->RestrictionCombo(1);
        ASSERT_EQ(box->GetCheck(IndexOf(box, 40)), box->GetCheck(IndexOf(box, 41)));
        box->showPopup();
        QAbstractItemView* list = box->view();
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, eventturns::kBoundMs));
        const QModelIndex current = list->currentIndex();
        ASSERT_NE(current.row(), IndexOf(box, 40));  // neither line stands out as the current one
        ASSERT_NE(current.row(), IndexOf(box, 41));
        EXPECT_NE(list->viewport()->grab(line(box, 40)).toImage(), list->viewport()->grab(line(box, 41)).toImage());
        box->hidePopup();
    }
}

TEST_F(CustomDbSelectDatabaseTest, TurningARestrictionOnOpensTheListAndClosingStoresTheTicks)
{
    CDBSelection::SetCriteria({Criterion("Free", 1)}, CDBSelection::kByCriteria);
    auto dialog = Open();
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get(), eventturns::kBoundMs));
    Select(*dialog, "Free");
    CCheckComboBox* tracks = dialog->RestrictionCombo(2);
    dialog->RestrictionCheck(2)->click();
    EXPECT_TRUE(tracks->isEnabled());
    EXPECT_TRUE(tracks->view()->isVisible());
    EXPECT_TRUE(Ticked(tracks).empty());
    tracks->hidePopup();
    EXPECT_EQ(dialog->ByCriteria()[0].track_ck, 1);
    EXPECT_TRUE(dialog->ByCriteria()[0].track_id.empty());

    tracks->showPopup();
    tracks->SetCheck(IndexOf(tracks, 11), true);
    tracks->hidePopup();
    EXPECT_EQ(dialog->ByCriteria()[0].track_id, Codes({11}));
    dialog->RestrictionCheck(2)->click();  // off: the list stays
    EXPECT_FALSE(tracks->isEnabled());
    EXPECT_EQ(dialog->ByCriteria()[0].track_ck, 0);
    EXPECT_EQ(dialog->ByCriteria()[0].track_id, Codes({11}));
}

TEST_F(CustomDbSelectDatabaseTest, SubCriteriaWindowsStayInsideTheParentWindow)
{
    CustomSelectParam parent = Criterion("Parent", 1);
    parent.time_ck = 1;
    parent.time_from = At(3, 5);
    parent.time_to = At(3, 31);
    struct Case {
        const char* name;
        int ck;
        std::int64_t from, to;
        std::int64_t wantFrom, wantTo;
    };
    const Case cases[] = {
        {"Inside from the 1st", 1, At(3, 1, 8), At(3, 20, 8), At(3, 5), At(3, 20, 8)},
        {"Without a window", 0, At(1, 1), At(1, 2), At(3, 5), At(3, 31)},
        {"Past the end", 1, At(3, 10), At(4, 10), At(3, 10), At(3, 31)},
    };
    std::int32_t id = 2;
    for (const Case& c : cases) {
        CustomSelectParam child = Criterion(c.name, id++);
        child.child_of = 1;
        child.time_ck = c.ck;
        child.time_from = c.from;
        child.time_to = c.to;
        parent.children.push_back(child);
    }
    CDBSelection::SetCriteria({parent}, CDBSelection::kByCriteria);
    auto dialog = Open();

    // Shown inside the parent's window, the check box locked.
    Select(*dialog, "Without a window");
    EXPECT_TRUE(dialog->TimeWindowCheck()->isChecked());
    EXPECT_FALSE(dialog->TimeWindowCheck()->isEnabled());
    EXPECT_EQ(dialog->FromPicker()->date(), QDate(2026, 3, 5));
    EXPECT_EQ(dialog->ToPicker()->date(), QDate(2026, 3, 31));
    EXPECT_EQ(dialog->ByCriteria()[0].children[1].time_ck, 0);  // showing stores nothing

    Select(*dialog, "Parent");
    dialog->OnCloseupFrom();  // the parent's start confirmed
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const CustomSelectParam& child = dialog->ByCriteria()[0].children[i];
        EXPECT_EQ(child.time_ck, 1) << cases[i].name;
        EXPECT_EQ(child.time_from, cases[i].wantFrom) << cases[i].name;
        EXPECT_EQ(child.time_to, cases[i].wantTo) << cases[i].name;
    }

    // Turning the parent's window off leaves the children's windows.
    dialog->TimeWindowCheck()->click();
    EXPECT_EQ(dialog->ByCriteria()[0].time_ck, 0);
    EXPECT_FALSE(dialog->FromPicker()->isEnabled());
    EXPECT_EQ(dialog->ByCriteria()[0].children[0].time_ck, 1);
    EXPECT_EQ(dialog->ByCriteria()[0].children[0].time_from, At(3, 5));
}

TEST_F(CustomDbSelectDatabaseTest, AddingAndRemovingRunsOfATopLevelCriterion)
{
    CDBSelection::SetCriteria({Criterion("Pick", 1)}, CDBSelection::kBySelection);
    auto dialog = Open();
    Select(*dialog, "Pick");
    QTreeWidget* available = dialog->AvailableTree();
    QTreeWidget* selected = dialog->SelectedTree();
    EXPECT_EQ(Shape(available), "5:11,12|3:7,8,9");
    EXPECT_EQ(Shape(selected), "");
    EXPECT_FALSE(dialog->AddTestsButton()->isEnabled());

    // A single run: the test shows in both trees.
    available->setCurrentItem(Run(available, 8));
    EXPECT_TRUE(dialog->AddTestsButton()->isEnabled());
    dialog->OnAddTests();
    EXPECT_EQ(Shape(available), "5:11,12|3:7,9");
    EXPECT_EQ(Shape(selected), "3:8");
    EXPECT_EQ(dialog->BySelection()[0].selection, Codes({8}));
    EXPECT_EQ(dialog->BySelection()[0].tests, Codes({3}));
    EXPECT_FALSE(dialog->AddTestsButton()->isEnabled());
    EXPECT_TRUE(available->selectedItems().isEmpty());

    // The rest of the test joins it.
    available->setCurrentItem(available->topLevelItem(1));
    dialog->OnAddTests();
    EXPECT_EQ(Shape(available), "5:11,12");
    EXPECT_EQ(Shape(selected), "3:8,7,9");
    EXPECT_EQ(dialog->BySelection()[0].tests, Codes({3}));

    // Removing a whole test and then its runs back one by one.
    available->setCurrentItem(available->topLevelItem(0));
    dialog->OnAddTests();
    EXPECT_EQ(Shape(selected), "3:8,7,9|5:11,12");
    selected->setCurrentItem(Run(selected, 11));
    EXPECT_TRUE(dialog->RemoveTestsButton()->isEnabled());
    dialog->OnRemoveTests();
    selected->setCurrentItem(Run(selected, 12));
    dialog->OnRemoveTests();
    EXPECT_EQ(Shape(available), "5:11,12");
    EXPECT_EQ(Shape(selected), "3:8,7,9");
    EXPECT_EQ(dialog->BySelection()[0].selection, Codes({8, 7, 9}));
    EXPECT_EQ(dialog->BySelection()[0].tests, Codes({3}));

    // Nothing selected: nothing moves.
    dialog->OnRemoveTests();
    EXPECT_EQ(Shape(selected), "3:8,7,9");
}

TEST_F(CustomDbSelectDatabaseTest, SubCriterionChoosesOnlyAmongTheParentRuns)
{
    CustomSelectParam parent = Criterion("Parent", 1);
    parent.selection = {7, 9};
    parent.tests = {3};
    CustomSelectParam child = Criterion("Child", 2);
    child.child_of = 1;
    child.selection = {9};
    child.tests = {3};
    CustomSelectParam grandchild = Criterion("Grandchild", 3);
    grandchild.child_of = 2;
    grandchild.selection = {9};
    grandchild.tests = {3};
    child.children = {grandchild};
    parent.children = {child};
    CustomSelectParam empty = Criterion("Empty", 4);
    CustomSelectParam underEmpty = Criterion("Under empty", 5);
    underEmpty.child_of = 4;
    empty.children = {underEmpty};
    CDBSelection::SetCriteria({parent, empty}, CDBSelection::kBySelection);
    auto dialog = Open();

    Select(*dialog, "Child");
    EXPECT_EQ(Shape(dialog->AvailableTree()), "3:7");
    EXPECT_EQ(Shape(dialog->SelectedTree()), "3:9");

    Select(*dialog, "Under empty");
    EXPECT_EQ(Shape(dialog->AvailableTree()), "");
    EXPECT_EQ(Shape(dialog->SelectedTree()), "");

    // Run 9 leaves the parent: it leaves every criterion below.
    Select(*dialog, "Parent");
    EXPECT_EQ(Shape(dialog->SelectedTree()), "3:7,9");
    dialog->SelectedTree()->setCurrentItem(Run(dialog->SelectedTree(), 9));
    dialog->OnRemoveTests();
    const CustomSelectParam& stored = dialog->BySelection()[0];
    EXPECT_EQ(stored.selection, Codes({7}));
    EXPECT_TRUE(stored.children[0].selection.empty());
    EXPECT_TRUE(stored.children[0].children[0].selection.empty());
}

TEST_F(CustomDbSelectDatabaseTest, AddButtonWorksOnlyWhileTheFocusStaysWithTheTreeOrTheButton)
{
    CDBSelection::SetCriteria({Criterion("Pick", 1)}, CDBSelection::kBySelection);
    auto dialog = Open();
    dialog->show();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get(), eventturns::kBoundMs));
    Select(*dialog, "Pick");
    QTreeWidget* available = dialog->AvailableTree();

    // Selecting an item and clicking the button: the focus passes to the button.
    available->setFocus();
    QTest::mouseClick(available->viewport(), Qt::LeftButton, {},
                      available->visualItemRect(available->topLevelItem(0)).center());
    ASSERT_TRUE(dialog->AddTestsButton()->isEnabled());
    QTest::mouseClick(dialog->AddTestsButton(), Qt::LeftButton);
    EXPECT_EQ(Shape(dialog->SelectedTree()), "5:11,12");

    // Selecting an item and then going to the name field disables the button.
    available->setFocus();
    QTest::mouseClick(available->viewport(), Qt::LeftButton, {},
                      available->visualItemRect(available->topLevelItem(0)).center());
    ASSERT_TRUE(dialog->AddTestsButton()->isEnabled());
    dialog->NameEdit()->setFocus();
    EXPECT_FALSE(dialog->AddTestsButton()->isEnabled());
    EXPECT_TRUE(available->selectedItems().isEmpty());
}

}  // namespace
