// The rules of the personal criteria: locating, pruning sub-criteria, which
// criteria can still take runs, adding, removing, numbering and names.
#include <gtest/gtest.h>

#include <climits>

#include "analysis/run_report/personalcriteria.h"

namespace {

using Codes = CPersonalCriteria::Codes;

CustomSelectParam Criterion(int id, const std::string& name, Codes selection, int childOf = 0,
                            std::vector<CustomSelectParam> children = {})
{
    CustomSelectParam c;
    c.item_id = id;
    c.name = name;
    c.selection = std::move(selection);
    c.child_of = childOf;
    c.children = std::move(children);
    return c;
}

// Family: 1 {7, 9} > 2 {7, 9} > 3 {9}; 4 {}.
CustomSelectList Family()
{
    return {Criterion(1, "A", {7, 9}, 0, {Criterion(2, "A.0", {7, 9}, 1, {Criterion(3, "A.0.0", {9}, 2)})}),
            Criterion(4, "B", {})};
}

TEST(PersonalCriteria, LocateSearchesEachSubtreeBeforeTheNextElement)
{
    CustomSelectList list = Family();
    CustomSelectList* holder = nullptr;
    std::size_t position = 99;
    ASSERT_TRUE(CPersonalCriteria::LocateCriterion(3, list, holder, position));
    EXPECT_EQ(holder, &list[0].children[0].children);
    EXPECT_EQ(position, 0u);
    ASSERT_TRUE(CPersonalCriteria::LocateCriterion(4, list, holder, position));
    EXPECT_EQ(holder, &list);
    EXPECT_EQ(position, 1u);
    holder = nullptr;
    EXPECT_FALSE(CPersonalCriteria::LocateCriterion(5, list, holder, position));
    EXPECT_EQ(holder, nullptr);
}

TEST(PersonalCriteria, RemovingARunFromAParentPrunesEveryLevelBelow)
{
    CustomSelectList list = Family();
    list[0].tests = {3};
    list[0].children[0].tests = {3};
    ASSERT_TRUE(CPersonalCriteria::RemoveFromCriterion(1, list, {9}, -1));
    EXPECT_EQ(list[0].selection, Codes({7}));
    EXPECT_EQ(list[0].tests, Codes({3}));                       // one of two runs: the test stays
    EXPECT_EQ(list[0].children[0].selection, Codes({7}));
    EXPECT_TRUE(list[0].children[0].children[0].selection.empty());
    EXPECT_EQ(list[0].children[0].tests, Codes({3}));           // sub-criteria keep their tests
    ASSERT_TRUE(CPersonalCriteria::RemoveFromCriterion(1, list, {7}, 3));
    EXPECT_TRUE(list[0].tests.empty());
    EXPECT_FALSE(CPersonalCriteria::RemoveFromCriterion(42, list, {7}, 3));
}

TEST(PersonalCriteria, RestrictReturnsTheParentSelectionOrNull)
{
    CustomSelectList list = Family();
    list[0].children[0].selection = {7, 8, 9, 8};
    const Codes* parent = CPersonalCriteria::RestrictSelectionToParent(list[0].children[0], list);
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(*parent, Codes({7, 9}));
    EXPECT_EQ(list[0].children[0].selection, Codes({7, 9}));
    EXPECT_EQ(CPersonalCriteria::RestrictSelectionToParent(list[0], list), nullptr);
    CustomSelectParam orphan = Criterion(9, "X", {1}, 77);
    EXPECT_EQ(CPersonalCriteria::RestrictSelectionToParent(orphan, list), nullptr);
    EXPECT_EQ(orphan.selection, Codes({1}));
}

TEST(PersonalCriteria, WhichCriteriaCanTakeTheRuns)
{
    const CustomSelectList list = Family();
    struct Case {
        Codes runs;
        std::map<std::int32_t, bool> expected;
    } cases[] = {
        // Held by 1 and 2, missing from 3 but 3 may take it; 4 lacks it.
        {{7}, {{1, false}, {2, false}, {3, true}, {4, true}}},
        // Missing from 1: its sub-criteria cannot take it.
        {{5}, {{1, true}, {2, false}, {3, false}, {4, true}}},
        // Three runs of which 1 holds one: 1 can take the rest.
        {{5, 7, 6}, {{1, true}, {2, false}, {3, true}, {4, true}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CPersonalCriteria::BuildDropPermissions(list, c.runs), c.expected) << c.runs.size();
}

TEST(PersonalCriteria, AddAppendsTheMissingRunsAndTheTestOnce)
{
    CustomSelectList list = Family();
    list[0].tests = {3};
    ASSERT_TRUE(CPersonalCriteria::AddToCriterion(1, list, {5, 7, 6}, 3));
    EXPECT_EQ(list[0].selection, Codes({7, 9, 5, 6}));
    EXPECT_EQ(list[0].tests, Codes({3}));
    // A sub-criterion only takes what its parent held when the addition began.
    ASSERT_TRUE(CPersonalCriteria::AddToCriterion(3, list, {7, 8}, 4));
    EXPECT_EQ(list[0].children[0].children[0].selection, Codes({9, 7}));
    EXPECT_EQ(list[0].children[0].children[0].tests, Codes({4}));
    const CustomSelectList before = list;
    EXPECT_FALSE(CPersonalCriteria::AddToCriterion(42, list, {1}, 1));
    EXPECT_EQ(list[1].selection, before[1].selection);
}

TEST(PersonalCriteria, SmallestFreeIdAcrossBothFamilies)
{
    CustomSelectList byCriteria, bySelection;
    EXPECT_EQ(CPersonalCriteria::SmallestFreeId(byCriteria, bySelection), 1);
    byCriteria.push_back(Criterion(1, "By Criteria.0", {}));
    EXPECT_EQ(CPersonalCriteria::SmallestFreeId(byCriteria, bySelection), 2);
    bySelection.push_back(Criterion(2, "By Selection.0", {}));
    byCriteria.clear();   // removing 1
    EXPECT_EQ(CPersonalCriteria::SmallestFreeId(byCriteria, bySelection), 1);
    bySelection[0].children.push_back(Criterion(1, "x", {}, 2));
    EXPECT_EQ(CPersonalCriteria::SmallestFreeId(byCriteria, bySelection), 3);
}

TEST(PersonalCriteria, NamesAreNumberedCutAndChecked)
{
    EXPECT_EQ(CPersonalCriteria::MakeUniqueName("By Criteria", {}), "By Criteria.0");
    EXPECT_EQ(CPersonalCriteria::MakeUniqueName("X", {"X.0", "X.2"}), "X.1");
    EXPECT_EQ(CPersonalCriteria::CutName("Fast\xA7runs\xA7"), "Fast");

    struct Case {
        std::vector<std::string> names;   // top level of the by-criteria family
        int expected;
    } cases[] = {
        {{"a", "b"}, CPersonalCriteria::kNameOk},
        {{"a", "A"}, CPersonalCriteria::kNameOk},              // case counts
        {{"a", "  \t"}, CPersonalCriteria::kNameEmpty},
        {{"a", "b", "a"}, CPersonalCriteria::kNameDuplicate},
        {{"a", " a "}, CPersonalCriteria::kNameDuplicate},     // alike once trimmed
    };
    for (const auto& c : cases) {
        CustomSelectList list;
        int id = 1;
        for (const auto& n : c.names)
            list.push_back(Criterion(id++, n, {}));
        EXPECT_EQ(CPersonalCriteria::ValidateNames(list, list), c.expected) << c.names.back();
    }
    // Alike at different levels.
    CustomSelectList nested = {Criterion(1, "a", {}, 0, {Criterion(2, "a", {}, 1)})};
    EXPECT_EQ(CPersonalCriteria::ValidateNames(nested, nested), CPersonalCriteria::kNameDuplicate);
    // A by-selection criterion may share a by-criteria name or another by-selection name.
    CustomSelectList bySelection = {Criterion(3, "a", {}), Criterion(4, "q", {}), Criterion(5, "q", {})};
    CustomSelectList byCriteria = {Criterion(1, "a", {})};
    EXPECT_EQ(CPersonalCriteria::ValidateNames(bySelection, byCriteria), CPersonalCriteria::kNameOk);
}

TEST(PersonalCriteria, ChildTimeWindowIsCutToTheParent)
{
    const std::int64_t day = 86400, mar1 = 1709251200;   // 1 March 2024 00:00 UTC
    CustomSelectParam parent = Criterion(1, "P", {});
    parent.time_ck = 1;
    parent.time_from = mar1 + 4 * day;    // 5 March
    parent.time_to = mar1 + 30 * day;     // 31 March
    CustomSelectParam child = Criterion(2, "C", {}, 1);
    child.time_ck = 1;
    child.time_from = mar1;               // 1 March
    child.time_to = mar1 + 19 * day;      // 20 March
    CustomSelectParam bare = Criterion(3, "D", {}, 2);   // no window of its own
    child.children.push_back(bare);
    parent.children.push_back(child);
    CustomSelectList list = {parent};

    CPersonalCriteria::InheritFromParent(list[0].children[0], 0, list);
    const auto& c = list[0].children[0];
    EXPECT_EQ(c.time_from, mar1 + 4 * day);
    EXPECT_EQ(c.time_to, mar1 + 19 * day);
    EXPECT_EQ(c.children[0].time_ck, 1);
    EXPECT_EQ(c.children[0].time_from, mar1 + 4 * day);
    EXPECT_EQ(c.children[0].time_to, mar1 + 19 * day);
}

TEST(PersonalCriteria, ChildRestrictionsKeepOnlyTheParentCodes)
{
    CustomSelectParam parent = Criterion(1, "P", {});
    parent.champ_ck = 1;
    parent.champ_id = {10, 11};
    CustomSelectParam child = Criterion(2, "C", {}, 1);
    child.champ_id = {11, 12, 11};
    child.track_id = {5};
    parent.children.push_back(child);
    CustomSelectList list = {parent};
    for (int kind = 1; kind <= 4; ++kind)
        CPersonalCriteria::InheritFromParent(list[0].children[0], kind, list);
    EXPECT_EQ(list[0].children[0].champ_ck, 1);
    EXPECT_EQ(list[0].children[0].champ_id, Codes({11, 11}));
    EXPECT_EQ(list[0].children[0].track_ck, 0);                // the parent does not restrict tracks
    EXPECT_EQ(list[0].children[0].track_id, Codes({5}));
}

}  // namespace
