// The criteria editor on the stored selection settings: numbering of new
// criteria, the 32-item limit, name refusals that keep the dialog open, the
// time window refusal and the hand-back on Apply.
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "analysis/run_report/dlg_custom_db_select.h"
#include "platform/notifier.h"
#include "platform/program_folder.h"
#include "tests/platform/temp_folder.h"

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

TEST_F(CustomDbSelectTest, StartAfterEndIsRefusedAndThePickerMoves)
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
    dialog.OnCloseupFrom();
    ASSERT_EQ(capture.Messages().size(), 1u);
    EXPECT_EQ(capture.Messages()[0].text,
              "Invalid date: beginning of selection period must be before end of period");
    EXPECT_EQ(dialog.FromPicker()->date(), QDate(2026, 3, 30));
    EXPECT_EQ(dialog.ByCriteria()[0].time_from, from);

    // Equal dates are accepted.
    dialog.FromPicker()->setDate(QDate(2026, 3, 31));
    dialog.OnCloseupFrom();
    EXPECT_EQ(capture.Messages().size(), 1u);
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(dialog.ByCriteria()[0].time_from).date(), QDate(2026, 3, 31));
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

}  // namespace
