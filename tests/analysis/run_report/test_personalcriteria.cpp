// The rules of the personal criteria: locating, pruning sub-criteria, which
// criteria can still take runs, adding, removing, numbering and names.
#include <gtest/gtest.h>

#include <climits>

#include "analysis/run_report/personalcriteria.h"

namespace {

using Codes = CPersonalCriteria::Codes;

// Sets just the five fields below; tests, restriction flags and the time window keep the defaults
// of CustomSelectParam until a test assigns them. The caller must keep childOf equal to the id of
// the criterion whose children list receives the result, because nothing here checks it.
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
    // Each sub-criterion is tied to its parent twice, by its place in children and by the parent
    // id in its last number. Run 7 is missing from 3 but held by its parent 2, a gap that the
    // permission and adding tests rely on.
    return {Criterion(1, "A", {7, 9}, 0, {Criterion(2, "A.0", {7, 9}, 1, {Criterion(3, "A.0.0", {9}, 2)})}),
            Criterion(4, "B", {})};
}

TEST(PersonalCriteria, LocateSearchesEachSubtreeBeforeTheNextElement)
{
    CustomSelectList list = Family();
    CustomSelectList* holder = nullptr;
    // 99 is no valid position here, so the 0 expected below can only have been written by the
    // call.
    std::size_t position = 99;
    ASSERT_TRUE(CPersonalCriteria::LocateCriterion(3, list, holder, position));
    // The holder is the very list that contains the criterion, compared by address, so holder and
    // position together reach the stored element rather than a copy.
    EXPECT_EQ(holder, &list[0].children[0].children);
    EXPECT_EQ(position, 0u);
    ASSERT_TRUE(CPersonalCriteria::LocateCriterion(4, list, holder, position));
    EXPECT_EQ(holder, &list);
    EXPECT_EQ(position, 1u);
    // The previous search left holder set, so it is cleared first to show that a failed search
    // writes nothing to it.
    holder = nullptr;
    EXPECT_FALSE(CPersonalCriteria::LocateCriterion(5, list, holder, position));
    EXPECT_EQ(holder, nullptr);
}

TEST(PersonalCriteria, RemovingARunFromAParentPrunesEveryLevelBelow)
{
    CustomSelectList list = Family();
    list[0].tests = {3};
    list[0].children[0].tests = {3};
    // -1 matches no test code, so this call takes away runs alone. Run 9 leaves 1 and must then
    // leave 2 and 3 too, since a sub-criterion may not hold a run its parent lacks; 3 held nothing
    // else and ends empty.
    ASSERT_TRUE(CPersonalCriteria::RemoveFromCriterion(1, list, {9}, -1));
    EXPECT_EQ(list[0].selection, Codes({7}));
    EXPECT_EQ(list[0].tests, Codes({3}));                       // one of two runs: the test stays
    EXPECT_EQ(list[0].children[0].selection, Codes({7}));
    EXPECT_TRUE(list[0].children[0].children[0].selection.empty());
    EXPECT_EQ(list[0].children[0].tests, Codes({3}));           // sub-criteria keep their tests
    // Run 7 is the last one criterion 1 holds of test 3, so this time the test code is passed
    // along and leaves the list with it.
    ASSERT_TRUE(CPersonalCriteria::RemoveFromCriterion(1, list, {7}, 3));
    EXPECT_TRUE(list[0].tests.empty());
    EXPECT_FALSE(CPersonalCriteria::RemoveFromCriterion(42, list, {7}, 3));
}

TEST(PersonalCriteria, RestrictReturnsTheParentSelectionOrNull)
{
    CustomSelectList list = Family();
    // Run 8 is not in the parent's {7, 9} and stands here twice, so both copies have to go while 7
    // and 9 keep their order.
    list[0].children[0].selection = {7, 8, 9, 8};
    const Codes* parent = CPersonalCriteria::RestrictSelectionToParent(list[0].children[0], list);
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(*parent, Codes({7, 9}));
    EXPECT_EQ(list[0].children[0].selection, Codes({7, 9}));
    // Null means that no parent was found, either because the criterion is at the top level or
    // because its child_of names no criterion in the list. It doesn't mean an empty parent
    // selection, and the orphan below keeps its run 1.
    EXPECT_EQ(CPersonalCriteria::RestrictSelectionToParent(list[0], list), nullptr);
    CustomSelectParam orphan = Criterion(9, "X", {1}, 77);
    EXPECT_EQ(CPersonalCriteria::RestrictSelectionToParent(orphan, list), nullptr);
    EXPECT_EQ(orphan.selection, Codes({1}));
}

TEST(PersonalCriteria, WhichCriteriaCanTakeTheRuns)
{
    const CustomSelectList list = Family();
    // A criterion is expected to be true when it lacks at least one of the runs and, if it has a
    // parent, the parent already holds that run. The map has an entry for nested criteria as well
    // as top-level ones. In the last case 2 is false because its parent holds just 7 of the three
    // runs and 2 has 7 already, while 3 lacks 7 and its parent 2 holds it.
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
    // Run 7 is already there and is skipped; 5 and 6 go to the end in the order given, so the
    // existing order is kept.
    EXPECT_EQ(list[0].selection, Codes({7, 9, 5, 6}));
    EXPECT_EQ(list[0].tests, Codes({3}));
    // A sub-criterion only takes what its parent held when the addition began.
    ASSERT_TRUE(CPersonalCriteria::AddToCriterion(3, list, {7, 8}, 4));
    // Parent 2 holds {7, 9}, so 7 is accepted after the existing 9 and 8 is refused. Test 4 is
    // recorded even though one of the two runs was turned away.
    EXPECT_EQ(list[0].children[0].children[0].selection, Codes({9, 7}));
    EXPECT_EQ(list[0].children[0].children[0].tests, Codes({4}));
    // A full copy taken before the call, so that a change made for the unknown id 42 would show in
    // the comparison.
    const CustomSelectList before = list;
    EXPECT_FALSE(CPersonalCriteria::AddToCriterion(42, list, {1}, 1));
    EXPECT_EQ(list[1].selection, before[1].selection);
}

TEST(PersonalCriteria, SmallestFreeIdAcrossBothFamilies)
{
    CustomSelectList byCriteria, bySelection;
    // Numbering starts at 1; child_of 0 is what the top-level criteria of these tests carry, so 0
    // can't serve as an id.
    EXPECT_EQ(CPersonalCriteria::SmallestFreeId(byCriteria, bySelection), 1);
    byCriteria.push_back(Criterion(1, "By Criteria.0", {}));
    EXPECT_EQ(CPersonalCriteria::SmallestFreeId(byCriteria, bySelection), 2);
    bySelection.push_back(Criterion(2, "By Selection.0", {}));
    byCriteria.clear();   // removing 1
    // A freed number is used again: 1 is returned although 2 is still taken, so an id identifies a
    // criterion only while it exists.
    EXPECT_EQ(CPersonalCriteria::SmallestFreeId(byCriteria, bySelection), 1);
    // Nested ids count too. With 2 at the top level and 1 below it, the first gap is 3.
    bySelection[0].children.push_back(Criterion(1, "x", {}, 2));
    EXPECT_EQ(CPersonalCriteria::SmallestFreeId(byCriteria, bySelection), 3);
}

TEST(PersonalCriteria, NamesAreNumberedCutAndChecked)
{
    EXPECT_EQ(CPersonalCriteria::MakeUniqueName("By Criteria", {}), "By Criteria.0");
    // The suffix is the lowest number from 0 that gives an unused name, so the gap at 1 is filled
    // before 3 is tried.
    EXPECT_EQ(CPersonalCriteria::MakeUniqueName("X", {"X.0", "X.2"}), "X.1");
    EXPECT_EQ(CPersonalCriteria::MakeUniqueTopLevelName({"By Criteria", "By Selection"}), "Criterion # 0");
    // Names are compared with case, so "criterion # 1" doesn't block number 1.
    EXPECT_EQ(CPersonalCriteria::MakeUniqueTopLevelName({"Criterion # 0", "Criterion # 2", "criterion # 1"}),
              "Criterion # 1");
    // The name ends before the first 0xA7 byte and the rest is dropped. A hex escape in C++
    // swallows every hex digit after it; it stops here because r is not one, so changing the next
    // letter to one from a to f would change the byte.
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
        // Passing the same list twice checks the by-criteria family against itself. The ids differ
        // for each name, so the result depends on the names alone.
        EXPECT_EQ(CPersonalCriteria::ValidateNames(list, list), c.expected) << c.names.back();
    }
    // Alike at different levels.
    CustomSelectList nested = {Criterion(1, "a", {}, 0, {Criterion(2, "a", {}, 1)})};
    // Names must be unique across the whole tree of the family, so a child may not repeat even its
    // own parent's name.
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
    // Each push_back stores a copy, so the tree has to be built from the innermost criterion
    // outwards; a change to bare or child after its push would not reach the list.
    child.children.push_back(bare);
    parent.children.push_back(child);
    CustomSelectList list = {parent};

    // Kind 0 is the time window. The child gets the overlap of both windows: the later start, 5
    // March from the parent, and the earlier end, its own 20 March.
    CPersonalCriteria::InheritFromParent(list[0].children[0], 0, list);
    const auto& c = list[0].children[0];
    EXPECT_EQ(c.time_from, mar1 + 4 * day);
    EXPECT_EQ(c.time_to, mar1 + 19 * day);
    // The same call goes on to the level below, after the child itself was cut. The grandchild had
    // no window and takes the child's narrowed one, ending on 20 March and not on the parent's 31
    // March.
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
    // Kinds 1 to 4 are the code restrictions, with championships as kind 1; each call handles a
    // single kind.
    for (int kind = 1; kind <= 4; ++kind)
        CPersonalCriteria::InheritFromParent(list[0].children[0], kind, list);
    EXPECT_EQ(list[0].children[0].champ_ck, 1);
    // The codes are filtered in place: 12 goes because the parent lacks it, while the repeated 11
    // stays twice, as duplicates are not merged. The flag above was off in the child and is
    // switched on by the parent's.
    EXPECT_EQ(list[0].children[0].champ_id, Codes({11, 11}));
    EXPECT_EQ(list[0].children[0].track_ck, 0);                // the parent does not restrict tracks
    EXPECT_EQ(list[0].children[0].track_id, Codes({5}));
}

}  // namespace

// --- what the editor shows -------------------------------------------------

namespace {

// The rows are deliberately out of code order, so the tests can tell table order 3, 1, 2 from the
// order of the name map, which sorts by code.
const CPersonalCriteria::CodeNames kChampionships = {{3, "Winter"}, {1, "Nationals"}, {2, "Bristol Cup"}};
const std::map<std::int32_t, std::string> kChampionshipNames = {{1, "Nationals"}, {2, "Bristol Cup"}, {3, "Winter"}};

// Keeps the order of the offers, so a comparison also checks the order in which the editor lists
// them.
std::vector<std::int32_t> OfferedCodes(const CPersonalCriteria::RestrictionDisplay& display)
{
    std::vector<std::int32_t> codes;
    for (const auto& offer : display.offers)
        codes.push_back(offer.code);
    return codes;
}

std::vector<std::int32_t> TickedCodes(const CPersonalCriteria::RestrictionDisplay& display)
{
    std::vector<std::int32_t> codes;
    for (const auto& offer : display.offers)
        if (offer.ticked)
            codes.push_back(offer.code);
    return codes;
}

}  // namespace

TEST(PersonalCriteria, RestrictionShowsEveryRowAtTheTopAndTheParentCodesBelow)
{
    CustomSelectParam parent = Criterion(1, "P", {});
    parent.champ_ck = 1;
    parent.champ_id = {2, 1, 42};  // 42: a championship deleted since
    CustomSelectParam child = Criterion(2, "P.0", {}, 1);
    child.champ_id = {1, 3};
    parent.children = {child};
    CustomSelectList list = {parent, Criterion(5, "Free", {})};

    // ShowRestriction may change the criterion it is given, so each call works on a copy and the
    // stored list can be checked afterwards.
    CustomSelectParam top = list[1];
    const auto free = CPersonalCriteria::ShowRestriction(top, 1, list, kChampionships, kChampionshipNames);
    EXPECT_FALSE(free.flag);
    EXPECT_FALSE(free.inherited);
    EXPECT_EQ(OfferedCodes(free), Codes({3, 1, 2}));  // table order
    EXPECT_TRUE(TickedCodes(free).empty());

    CustomSelectParam own = list[0];
    const auto restricted = CPersonalCriteria::ShowRestriction(own, 1, list, kChampionships, kChampionshipNames);
    EXPECT_TRUE(restricted.flag);
    EXPECT_FALSE(restricted.inherited);
    EXPECT_EQ(OfferedCodes(restricted), Codes({3, 1, 2}));
    // The ticks follow table order, not the stored {2, 1, 42}. Code 42 has no row in the table, so
    // it is not offered and can't be ticked.
    EXPECT_EQ(TickedCodes(restricted), Codes({1, 2}));

    CustomSelectParam shown = list[0].children[0];
    const auto below = CPersonalCriteria::ShowRestriction(shown, 1, list, kChampionships, kChampionshipNames);
    // The child's own flag is 0; the restriction shown comes from the parent, which is why
    // inherited is set as well.
    EXPECT_TRUE(below.flag);
    EXPECT_TRUE(below.inherited);
    EXPECT_EQ(OfferedCodes(below), Codes({2, 1}));  // the parent's order, without the deleted code
    EXPECT_EQ(TickedCodes(below), Codes({1}));
    EXPECT_EQ(shown.champ_id, Codes({1}));           // the copy obeys the parent
    EXPECT_EQ(list[0].children[0].champ_id, Codes({1, 3}));  // the stored one is untouched
    EXPECT_EQ(list[0].children[0].champ_ck, 0);
}

// --- the by-selection trees -------------------------------------------------

namespace {

// Test 5 "Summer" (run 11, 12) is the newest row, then test 3 "Spring" (runs 7, 8, 9).
const TestEntryList kEntries = {
    {5, "Summer", {{11, "S1"}, {12, "S2"}}},
    {3, "Spring", {{7, "R7"}, {8, "R8"}, {9, "R9"}}},
};

// A tree as "test:run,run|test:run".
std::string Shape(const CSelectionTrees::Tree& tree)
{
    // An empty tree gives an empty string, and a test left without runs would still show as its
    // code and a colon, so a stale test item can't go unnoticed.
    std::string out;
    for (const auto& test : tree) {
        if (!out.empty())
            out += "|";
        out += std::to_string(test.code) + ":";
        for (std::size_t i = 0; i < test.runs.size(); ++i)
            out += (i ? "," : "") + std::to_string(test.runs[i].code);
    }
    return out;
}

}  // namespace

TEST(SelectionTrees, FillShowsOnlyWhatTheParentAllowsAndAlignsTheTests)
{
    struct Case {
        const char* what;
        Codes selection;
        Codes tests;
        bool hasParent;
        Codes allowed;
        const char* available;
        const char* selected;
        Codes testsAfter;
    };
    // In the second case the tests start as {5, 99}. Test 5 is known but has no selected run and
    // is dropped, 99 is not among the entries and stays, and 3 is appended because run 7 belongs
    // to it, giving {99, 3}.
    const Case cases[] = {
        {"top level, nothing chosen", {}, {}, false, {}, "5:11,12|3:7,8,9", "", {}},
        {"tests follow the selection; unknown codes stay", {7}, {5, 99}, false, {}, "5:11,12|3:8,9", "3:7", {99, 3}},
        {"parent selects runs 7 and 9 of test 3", {}, {}, true, {7, 9}, "3:7,9", "", {}},
        {"parent selects 7 and 9, child holds 9", {9}, {3}, true, {7, 9}, "3:7", "3:9", {3}},
        {"parent selects nothing", {}, {}, true, {}, "", "", {}},
    };
    for (const Case& c : cases) {
        CustomSelectParam criterion = Criterion(1, "C", c.selection);
        criterion.tests = c.tests;
        CSelectionTrees trees;
        // Null and an empty list differ: null means there is no parent and every run is on offer,
        // while an empty list means the parent selects nothing and both trees stay empty. That is
        // why each case carries hasParent beside its allowed runs.
        trees.Fill(kEntries, criterion, c.hasParent ? &c.allowed : nullptr);
        EXPECT_EQ(Shape(trees.Available()), c.available) << c.what;
        EXPECT_EQ(Shape(trees.Selected()), c.selected) << c.what;
        EXPECT_EQ(criterion.tests, c.testsAfter) << c.what;
    }
}

TEST(SelectionTrees, MovingRunsAndTestsBetweenTheTrees)
{
    // One criterion and one pair of trees go through all the steps, so each expectation depends on
    // the moves before it.
    CustomSelectParam criterion = Criterion(1, "C", {});
    CSelectionTrees trees;
    trees.Fill(kEntries, criterion, nullptr);

    // A single run: its test shows in both trees, the test code once.
    ASSERT_TRUE(trees.Move(true, 1, 1, criterion));  // run 8 of test 3
    // The arguments of Move are positions in the tree the item leaves, not codes: test 1 is the
    // second item and run 1 its second run, which is run 8. True moves from available to selected,
    // false the other way.
    EXPECT_EQ(Shape(trees.Available()), "5:11,12|3:7,9");
    EXPECT_EQ(Shape(trees.Selected()), "3:8");
    EXPECT_EQ(criterion.selection, Codes({8}));
    EXPECT_EQ(criterion.tests, Codes({3}));

    // The rest of the test joins the existing test item.
    ASSERT_TRUE(trees.Move(true, 1, -1, criterion));
    EXPECT_EQ(Shape(trees.Available()), "5:11,12");
    // The incoming runs go behind 8 instead of being sorted back into row order, and
    // criterion.selection below keeps the same order.
    EXPECT_EQ(Shape(trees.Selected()), "3:8,7,9");
    EXPECT_EQ(criterion.selection, Codes({8, 7, 9}));
    EXPECT_EQ(criterion.tests, Codes({3}));

    // The whole of test 5 goes to the end of the selected tree.
    ASSERT_TRUE(trees.Move(true, 0, -1, criterion));
    EXPECT_EQ(Shape(trees.Available()), "");
    EXPECT_EQ(Shape(trees.Selected()), "3:8,7,9|5:11,12");
    EXPECT_EQ(criterion.tests, Codes({3, 5}));

    // Removing runs of test 5 one by one: the available test item is made at
    // the end; the last run takes the test out of the selected tree and of tests.
    ASSERT_TRUE(trees.Move(false, 1, 0, criterion));
    // Position 1 in the selected tree is test 5 and its run 0 is 11. Once 11 has left, run 12
    // moves up to position 0, so the next call uses the same indexes.
    EXPECT_EQ(Shape(trees.Available()), "5:11");
    // Run 12 is still selected, so the code of test 5 has to stay.
    EXPECT_EQ(criterion.tests, Codes({3, 5}));
    ASSERT_TRUE(trees.Move(false, 1, 0, criterion));
    EXPECT_EQ(Shape(trees.Available()), "5:11,12");
    EXPECT_EQ(Shape(trees.Selected()), "3:8,7,9");
    EXPECT_EQ(criterion.selection, Codes({8, 7, 9}));
    EXPECT_EQ(criterion.tests, Codes({3}));

    // A whole test back.
    ASSERT_TRUE(trees.Move(false, 0, -1, criterion));
    // Test 3 comes back with its runs as they stood in the selected tree, 8, 7, 9, not in their
    // original order.
    EXPECT_EQ(Shape(trees.Available()), "5:11,12|3:8,7,9");
    EXPECT_TRUE(criterion.selection.empty());
    EXPECT_TRUE(criterion.tests.empty());

    // Indexes that name nothing change nothing.
    EXPECT_FALSE(trees.Move(false, 0, -1, criterion));
    EXPECT_FALSE(trees.Move(true, 2, -1, criterion));
    EXPECT_FALSE(trees.Move(true, 0, 2, criterion));
    EXPECT_EQ(Shape(trees.Available()), "5:11,12|3:8,7,9");
}
