// Sorting a list's rows by one column: the quick sort between two rows, its
// three comparisons, whole-row swaps, and the time formatter.
#include "analysis/run_manager/columnsort.h"

#include <QTest>

#include <algorithm>
#include <clocale>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "_common_code/xlistctrl/xcombolist.h"
#include "_common_code/xlistctrl/xlistctrl.h"
#include "analysis/run_manager/viewformprincipale.h"

namespace {

// Rows of texts; column 1 holds each row's original position, so a test can
// tell whether a row moved whole.
class TableRows : public SortableRows {
public:
    // Each row holds two texts whatever count is passed here; columns only sets what ColumnCount
    // reports. A count above 2 must not be combined with a sort on column 2 or beyond, as Text
    // would index past the row.
    TableRows(std::vector<std::string> keys, int columns = 2) : columns_(columns)
    {
        for (std::size_t i = 0; i < keys.size(); ++i)
            rows_.push_back({keys[i], std::to_string(i)});
    }
    int RowCount() const override { return static_cast<int>(rows_.size()); }
    int ColumnCount() const override { return columns_; }
    std::string Text(int row, int column) const override
    {
        // A row outside the table would be a fault of the sort itself.
        EXPECT_GE(row, 0);
        EXPECT_LT(row, RowCount());
        // The expectations above record a failure but let the method go on, so this return is what
        // keeps the index below inside the vector.
        if (row < 0 || row >= RowCount())
            return {};
        return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    }
    void SwapRows(int a, int b) override
    {
        // A failed ASSERT_TRUE leaves the method at once, so a swap outside the table fails the
        // test, moves nothing and is not counted.
        ASSERT_TRUE(a >= 0 && a < RowCount() && b >= 0 && b < RowCount());
        std::swap(rows_[static_cast<std::size_t>(a)], rows_[static_cast<std::size_t>(b)]);
        // A swap of a row with itself counts too, so a test that expects zero swaps demands that
        // the sort makes no call at all.
        ++swaps;
    }
    std::vector<std::string> Keys() const
    {
        std::vector<std::string> keys;
        for (const auto& r : rows_)
            keys.push_back(r[0]);
        return keys;
    }
    // Each row's key still beside the position it started from.
    void ExpectRowsWhole(const std::vector<std::string>& original) const
    {
        // With keys "b", "a" sorted upwards, the first row is {"a", "1"} and original[1] is "a".
        // Had only the key texts been exchanged, it would be {"a", "0"} and original[0], "b",
        // would not match.
        for (const auto& r : rows_)
            EXPECT_EQ(r[0], original[std::stoul(r[1])]);
    }
    int swaps = 0;

private:
    int columns_;
    std::vector<std::vector<std::string>> rows_;
};

using Keys = std::vector<std::string>;

TEST(ColumnSort, SortsByEachKindAscendingAndDescending)
{
    // Within each case no two keys compare equal, so just one order is right. A tie would make the
    // expectation depend on how the quick sort happens to leave equal rows.
    const struct {
        int kind;
        bool ascending;
        Keys keys;
        Keys expected;
    } cases[] = {
        // Byte order: capitals before small letters.
        {ColumnSort::kText, true, {"b", "B", "a", "ab", ""}, {"", "B", "a", "ab", "b"}},
        {ColumnSort::kText, false, {"b", "B", "a", "ab", ""}, {"b", "ab", "a", "B", ""}},
        // Whole numbers, not their texts: "10" after "9"; no number reads 0.
        {ColumnSort::kInteger, true, {"10", "9", "-3", "x", " 4"}, {"-3", "x", " 4", "9", "10"}},
        {ColumnSort::kInteger, false, {"10", "9", "-3", "x", " 4"}, {"10", "9", " 4", "x", "-3"}},
        // m.s.ms: 1.2.3 is 62003 ms, 0.59.999 59999, 2 120000, junk 0.
        {ColumnSort::kTime, true, {"1.2.3", "0.59.999", "2", "junk", "1.0.0"},
         {"junk", "0.59.999", "1.0.0", "1.2.3", "2"}},
        {ColumnSort::kTime, false, {"1.2.3", "0.59.999", "2", "junk", "1.0.0"},
         {"2", "1.2.3", "1.0.0", "0.59.999", "junk"}},
    };
    for (const auto& c : cases) {
        TableRows rows(c.keys);
        EXPECT_TRUE(ColumnSort::SortRows(rows, 0, c.ascending, c.kind));
        EXPECT_EQ(rows.Keys(), c.expected) << "kind " << c.kind << (c.ascending ? " up" : " down");
        rows.ExpectRowsWhole(c.keys);
    }
}

TEST(ColumnSort, ManyRowsEndSortedAndWhole)
{
    // The fixed seed repeats the same keys in every run of a build. One generator serves all sizes
    // and directions, so adding a size changes the keys of those after it.
    std::mt19937 random(12345);
    // There are only 101 possible values, so 300 rows are certain to contain repeats, while 2 and
    // 3 are the shortest ranges with something to order.
    for (int size : {2, 3, 17, 300}) {
        for (bool ascending : {true, false}) {
            Keys keys;
            std::uniform_int_distribution<int> value(-50, 50);  // many equal values
            for (int i = 0; i < size; ++i)
                keys.push_back(std::to_string(value(random)));
            TableRows rows(keys);
            ColumnSort::SortRows(rows, 0, ascending, ColumnSort::kInteger);
            std::vector<int> values;
            for (const auto& k : rows.Keys())
                values.push_back(std::stoi(k));
            // The order of equal values is left open, so the numbers are checked instead of an
            // exact list. Descending is tested from the end: 5, 3, 3 reads backwards as 3, 3, 5,
            // which is_sorted accepts.
            if (ascending)
                EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << size;
            else
                EXPECT_TRUE(std::is_sorted(values.rbegin(), values.rend())) << size;
            rows.ExpectRowsWhole(keys);
        }
    }
}

TEST(ColumnSort, SortsOnlyTheRangeAndMinusOneMeansTheLastRow)
{
    const Keys keys{"e", "d", "c", "b", "a"};
    TableRows middle(keys);
    // Both ends belong to the range: rows 1 to 3 hold d, c, b and become b, c, d. The outer "e"
    // and "a" stay, though a full sort would exchange them.
    EXPECT_TRUE(ColumnSort::SortRows(middle, 0, true, ColumnSort::kText, 1, 3));
    EXPECT_EQ(middle.Keys(), (Keys{"e", "b", "c", "d", "a"}));

    TableRows tail(keys);
    EXPECT_TRUE(ColumnSort::SortRows(tail, 0, true, ColumnSort::kText, 2, -1));
    EXPECT_EQ(tail.Keys(), (Keys{"e", "d", "a", "b", "c"}));

    // A range past the last row stops at it instead of reading rows that do
    // not exist.
    TableRows beyond(keys);
    EXPECT_TRUE(ColumnSort::SortRows(beyond, 0, true, ColumnSort::kText, 0, 40));
    EXPECT_EQ(beyond.Keys(), (Keys{"a", "b", "c", "d", "e"}));
}

TEST(ColumnSort, NothingMovesForAMissingColumnOrAnEmptyRange)
{
    const Keys keys{"b", "a"};
    // The table reports two columns, so 2 is the first index past the end; 5 lies further out and
    // -1 lies before the start.
    for (int column : {2, 5, -1}) {
        TableRows rows(keys);
        EXPECT_FALSE(ColumnSort::SortRows(rows, column, true, ColumnSort::kText)) << column;
        EXPECT_EQ(rows.swaps, 0);
    }
    TableRows one({"only"});
    // A single row has nothing to be ordered against, and the sort reports that with false, just
    // as for a missing column.
    EXPECT_FALSE(ColumnSort::SortRows(one, 0, true, ColumnSort::kText));
    TableRows none({});
    EXPECT_FALSE(ColumnSort::SortRows(none, 0, true, ColumnSort::kText));
    TableRows reversed(keys);
    // The first row lies after the last one here. The keys start out unsorted, so any sorting
    // despite the reversed range would show in them.
    EXPECT_FALSE(ColumnSort::SortRows(reversed, 0, true, ColumnSort::kText, 1, 0));
    EXPECT_EQ(reversed.Keys(), keys);
}

TEST(ColumnSort, RowsOfEqualTextsAreNeverSwapped)
{
    // Equal sort texts with different rows behind them: nothing moves.
    TableRows rows({"same", "same", "same", "same", "same"});
    // The keys look alike after any exchange, so only the swap counter can reveal one. Both
    // directions run because each has its own way of comparing.
    ColumnSort::SortRows(rows, 0, true, ColumnSort::kText);
    ColumnSort::SortRows(rows, 0, false, ColumnSort::kText);
    EXPECT_EQ(rows.swaps, 0);
}

TEST(ColumnSort, NumbersReadAsTheListShowsThem)
{
    // A lone number counts as minutes in the time column, hence the factor 60000; "1.2" gives
    // 60000 + 2000. The last case stops at the largest 32-bit value, and its product needs 64
    // bits, hence the LL.
    const struct {
        const char* text;
        std::int64_t integer;
        std::int64_t time;
    } cases[] = {
        {"42abc", 42, 42 * 60000},
        {"  +7", 7, 7 * 60000},
        {"-5", -5, -5 * 60000},
        {"abc", 0, 0},
        {"", 0, 0},
        {"1.2.3", 1, 62003},
        {"1.2", 1, 62000},
        {" 1. 2. 3", 1, 62003},   // blanks before each number are skipped
        {"1..3", 1, 60000},       // reading stops at the missing seconds
        {"1 .2.3", 1, 60000},     // the point must follow the number at once
        {"x.2.3", 0, 0},
        {"99999999999", 2147483647, 2147483647LL * 60000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ColumnSort::IntegerValue(c.text), c.integer) << c.text;
        EXPECT_EQ(ColumnSort::TimeValue(c.text), c.time) << c.text;
    }
}

TEST(ColumnSort, FormatTimeWritesEnglishNamesWhateverTheLocale)
{
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 9;
    // A negative value lets mktime work out whether summer time applies. The fields are read as
    // local time, so the expected text fits any time zone as long as FormatTime also converts to
    // local time.
    t.tm_isdst = -1;
    const std::time_t time = std::mktime(&t);
    EXPECT_EQ(ColumnSort::FormatTime(time), "Tue, Mar 05, 24  07:08:09");

    std::tm late{};
    late.tm_year = 1999 - 1900;
    late.tm_mon = 11;
    late.tm_mday = 31;
    late.tm_hour = 23;
    late.tm_min = 59;
    late.tm_sec = 58;
    late.tm_isdst = -1;
    const std::time_t lateTime = std::mktime(&late);

    // The name is copied because a later setlocale call may overwrite the string it returned.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    // setlocale returns null when the German locale is not installed; the checks inside are then
    // skipped and the test still passes.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8")) {
        EXPECT_EQ(ColumnSort::FormatTime(lateTime), "Fri, Dec 31, 99  23:59:58");
        EXPECT_EQ(CViewFormPrincipale::FormatTime(lateTime), QStringLiteral("Fri, Dec 31, 99  23:59:58"));
    }
    // The locale belongs to the whole process, so it must be put back for the tests that follow.
    // The checks above use EXPECT, which lets a failure still reach this line.
    std::setlocale(LC_ALL, before.c_str());
    EXPECT_EQ(ColumnSort::FormatTime(lateTime), "Fri, Dec 31, 99  23:59:58");
}

// --- the view's sort of a real list ------------------------------------------

TEST(ColumnSort, ListRowsMoveWholeWithTheirDataImageChecksAndSelection)
{
    CXListCtrl list;
    list.InsertColumn(0, QStringLiteral("Run"));
    list.InsertColumn(1, QStringLiteral("ET"));
    list.InsertColumn(2, QStringLiteral("Best lap"));
    const struct {
        const char* run;
        const char* et;
        const char* lap;
    } rows[] = {{"R3", "12", "1.5.0"}, {"R1", "9", "0.59.500"}, {"R2", "100", "1.0.0"}};
    // Data, image and check mark are tied to the starting row, so a sort that leaves one of them
    // behind gives a mismatch below.
    for (int r = 0; r < 3; ++r) {
        list.InsertItem(r, QString::fromLatin1(rows[r].run));
        list.SetItemText(r, 1, QString::fromLatin1(rows[r].et));
        list.SetItemText(r, 2, QString::fromLatin1(rows[r].lap));
        list.SetItemData(r, static_cast<std::uint32_t>(100 + r));
        list.SetItemImage(r, 0, r);
        list.SetCheckbox(r, 2, r == 0 ? 1 : 0);
    }
    list.SetCurSel(0);

    // As numbers 9, 12, 100 give R1, R3, R2; as texts "100" would come first and put R2 on top.
    ASSERT_TRUE(CViewFormPrincipale::SortListColumn(list, 1, true, ColumnSort::kInteger));
    const char* order[] = {"R1", "R3", "R2"};
    const std::uint32_t data[] = {101, 100, 102};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(list.GetItemText(r, 0), QString::fromLatin1(order[r]));
        EXPECT_EQ(list.GetItemData(r), data[r]);
        // Data minus 100 is the row's starting position, which is also the image number it was
        // given.
        EXPECT_EQ(list.GetCell(r, 0)->image, static_cast<int>(data[r] - 100));
        EXPECT_EQ(list.GetCheckbox(r, 2), data[r] == 100 ? 1 : 0);
    }
    // The selected row "R3" is still the selected one.
    EXPECT_EQ(list.GetCurSel(), 1);

    // In milliseconds the laps are 65000 for R3, 60000 for R2 and 59500 for R1, so descending puts
    // R3 on top and the selection follows it from row 1 to row 0.
    ASSERT_TRUE(CViewFormPrincipale::SortListColumn(list, 2, false, ColumnSort::kTime));
    EXPECT_EQ(list.GetItemText(0, 0), QStringLiteral("R3"));
    EXPECT_EQ(list.GetItemText(2, 0), QStringLiteral("R1"));
    EXPECT_EQ(list.GetCurSel(), 0);

    // The header has three columns: a fourth sorts nothing.
    EXPECT_FALSE(CViewFormPrincipale::SortListColumn(list, 3, true, ColumnSort::kText));
    EXPECT_EQ(list.GetItemText(0, 0), QStringLiteral("R3"));
}

}  // namespace
