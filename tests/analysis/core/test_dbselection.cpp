// The selection settings: reading and writing "DBSelection.ini", the setters'
// style rules, the periods and the matching of tests and runs.
#include <chrono>
#include <ctime>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "analysis/core/dbselection.h"
#include "platform/notifier.h"
#include "platform/profile.h"
#include "platform/program_folder.h"
#include "tests/platform/full_settings_file.h"
#include "tests/platform/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using tagPROVA_DB = CRSDbProve::tagPROVA_DB;
using tagRUN_DB = CRSDbRunDragster::tagRUN_DB;

class DBSelectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Released before the folder is switched, so that settings left over from earlier code are
        // not written into this test's folder.
        CDBSelection::Release();
        pelmora::SetProgramFolderOverride(folder_.Path());
    }
    void TearDown() override
    {
        // Released while the override still names the temporary folder: the write that comes with
        // it must land there and not in the real program folder.
        CDBSelection::Release();
        pelmora::SetProgramFolderOverride({});
    }
    fs::path Ini() const { return folder_.Path() / "DBSelection.ini"; }
    void WriteIni(const std::string& text)
    {
        // Binary mode keeps the "\r\n" of the test texts as they are on every platform.
        std::ofstream out(Ini(), std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::string Read(const char* section, const char* key) const
    {
        return pelmora::profile::GetString(Ini(), section, key, "<none>");
    }
    // The arguments follow the order of the checks in the criteria tests: code, championship,
    // track, date, racer, vehicle. Those left out are 0.
    static tagPROVA_DB TestRow(int code, int champ, int track, std::int64_t date = 0, int racer = 0, int vehicle = 0)
    {
        tagPROVA_DB t;
        t.CODICE_PROVA = code;
        t.CODICE_CAMPIONATO = champ;
        t.CODICE_PISTA = track;
        t.DATAORA_PROVA = date;
        t.CODICE_PILOTA = racer;
        t.CODICE_VEICOLO = vehicle;
        return t;
    }
    static tagRUN_DB RunRow(int code)
    {
        tagRUN_DB r;
        r.CODICE_RUN = code;
        return r;
    }
    // Flattens the tree depth first, a parent before its children, with the path in each name: A
    // holding B, which holds C, gives "A", "A/B", "A/B/C". One comparison thus checks nesting and
    // order together.
    static std::vector<std::string> Names(const CustomSelectList& list)
    {
        std::vector<std::string> out;
        for (const CustomSelectParam& c : list) {
            out.push_back(c.name);
            for (const std::string& n : Names(c.children))
                out.push_back(c.name + "/" + n);
        }
        return out;
    }

    // As a member it outlives TearDown, so the folder is still there for the last Release.
    pelmora::testing::TempFolder folder_;
};

TEST_F(DBSelectionTest, NoFileGivesTheDefaults)
{
    EXPECT_EQ(CDBSelection::GetStyle(), 0);
    EXPECT_EQ(CDBSelection::GetChampionship(), -1);
    EXPECT_EQ(CDBSelection::GetTrack(), -1);
    EXPECT_EQ(CDBSelection::GetCustomSelection(), 0);
    EXPECT_EQ(CDBSelection::GetPeriod(), 16);
    // The list starts with one entry to show that GetCriteria replaces what the caller passes in
    // and does not append to it.
    CustomSelectList list{CustomSelectParam{}};
    CDBSelection::GetCriteria(list, 0);
    EXPECT_TRUE(list.empty());
    // Championship and track -1 list nothing until the user picks an item.
    EXPECT_FALSE(CDBSelection::TestMatches(TestRow(1, -1, -1)));
}

// Styles 0 to 2 and periods 16 to 22 are accepted. Anything outside falls back to 0 and 16, each
// value on its own, and a style that is no number also ends as 0.
TEST_F(DBSelectionTest, StoredStyleAndPeriodAreRangeChecked)
{
    struct Case {
        const char* style;
        const char* period;
        int wantStyle;
        int wantPeriod;
    } cases[] = {
        {"7", "16", 0, 16}, {"-1", "23", 0, 16}, {"2", "17", 2, 17}, {"1", "22", 1, 22}, {"x", "15", 0, 16},
    };
    for (const Case& c : cases) {
        WriteIni(std::string("[Selection]\r\nStyle=") + c.style + "\r\n[Histo]\r\nPeriod=" + c.period + "\r\n");
        EXPECT_EQ(CDBSelection::GetStyle(), c.wantStyle) << c.style;
        EXPECT_EQ(CDBSelection::GetPeriod(), c.wantPeriod) << c.period;
        // Without the Release the next case would still see this case's values. It writes the file
        // too, so the removal has to come after it.
        CDBSelection::Release();
        fs::remove(Ini());
    }
}

// A fixed noon, 15 March 2024 local time (tm_mon counts from 0), keeps the expected ranges
// independent of the day the test runs.
TEST_F(DBSelectionTest, PeriodRangesFollowTheLocalCalendar)
{
    std::tm noon{};
    noon.tm_year = 2024 - 1900;
    noon.tm_mon = 2;
    noon.tm_mday = 15;
    noon.tm_hour = 12;
    noon.tm_isdst = -1;
    const std::time_t now = std::mktime(&noon);
    std::tm midnightParts = noon;
    midnightParts.tm_hour = 0;
    // mktime fills in tm_isdst when it normalises its argument, so the copy is set back to -1 to
    // have daylight saving worked out again for midnight.
    midnightParts.tm_isdst = -1;
    const std::int64_t midnight = std::mktime(&midnightParts);
    // Both ends are inclusive, so a day ends at midnight + 86399. Period 19 goes back 6 days and,
    // with today, covers 7. The steps back are multiples of 86400 seconds, so across a clock
    // change the start need not fall on local midnight. The unknown code 99 gives the same range
    // as 17.
    struct Case {
        int period;
        std::int64_t from, to;
    } cases[] = {
        {17, midnight, midnight + 86399},
        {18, midnight - 86400, midnight - 1},
        {19, midnight - 6 * 86400, midnight + 86399},
        {20, midnight - 30 * 86400, midnight + 86399},
        {21, midnight - 90 * 86400, midnight + 86399},
        {22, midnight - 365 * 86400, midnight + 86399},
        {99, midnight, midnight + 86399},
    };
    for (const Case& c : cases) {
        std::int64_t from = 0, to = 0;
        CDBSelection::PeriodRange(c.period, now, from, to);
        EXPECT_EQ(from, c.from) << c.period;
        EXPECT_EQ(to, c.to) << c.period;
    }
    // Period 16 spans no time: both ends are the same moment.
    std::int64_t from = 0, to = 0;
    CDBSelection::PeriodRange(16, now, from, to);
    EXPECT_EQ(from, to);
}

// A setter acts only under the style it belongs to: under style 1 the championship stays -1 and
// the personal selection stays 0. SetPeriod under style 0 is the half-way case, as it moves the
// time range but keeps the stored code.
TEST_F(DBSelectionTest, SettersKeepToTheirStyle)
{
    CDBSelection::SetStyle(1);
    CDBSelection::SetChampionship(4);
    CDBSelection::SetCustomSelection(9);
    EXPECT_EQ(CDBSelection::GetChampionship(), -1);
    EXPECT_EQ(CDBSelection::GetCustomSelection(), 0);

    CDBSelection::SetStyle(0);
    CDBSelection::SetPeriod(19);  // range moves, code does not
    EXPECT_EQ(CDBSelection::GetPeriod(), 16);
    std::int64_t from = 0, to = 0;
    CDBSelection::PeriodRange(19, std::time(nullptr), from, to);
    EXPECT_EQ(CDBSelection::GetTimeFrom(), from);
    EXPECT_EQ(CDBSelection::GetTimeTo(), to);
}

// Empty pieces are dropped, while a piece without digits counts as 0 and stays in the list. Blanks
// before a number and letters after it are ignored. FormatIdList ends with a comma, which
// ParseIdList reads as one more empty piece, so a list survives the round trip.
TEST_F(DBSelectionTest, IdListsReadEveryPiece)
{
    EXPECT_EQ(CDBSelection::ParseIdList("3,,7,"), (std::vector<std::int32_t>{3, 7}));
    EXPECT_EQ(CDBSelection::ParseIdList("abc,"), (std::vector<std::int32_t>{0}));
    EXPECT_EQ(CDBSelection::ParseIdList(" 12x,-4"), (std::vector<std::int32_t>{12, -4}));
    EXPECT_EQ(CDBSelection::ParseIdList(""), (std::vector<std::int32_t>{}));
    EXPECT_EQ(CDBSelection::FormatIdList({12, 15}), "12,15,");
    EXPECT_EQ(CDBSelection::FormatIdList({}), "");
}

TEST_F(DBSelectionTest, LongListIsReadWhole)
{
    // 300 ids make a value far beyond 1023 characters; the last id must not be cut.
    std::string tests;
    // Six digits and a comma for each id make 2100 characters, and the last id is 100299.
    for (int i = 0; i < 300; ++i)
        tests += std::to_string(100000 + i) + ",";
    WriteIni("[Custom]\r\nNumberOfBySelCriteria=1\r\n[CustBySel#00]\r\nname=big\r\nitem_id=1\r\ntests=" + tests +
             "\r\nselection=\r\nchild_of=0\r\n");
    CustomSelectList list;
    CDBSelection::GetCriteria(list, 1);
    ASSERT_EQ(list.size(), 1u);
    ASSERT_EQ(list[0].tests.size(), 300u);
    EXPECT_EQ(list[0].tests.back(), 100299);
}

TEST_F(DBSelectionTest, CriteriaTreeIsNestedAndWrittenDepthFirst)
{
    // The sections are out of tree order on purpose: D stands between A and its children B and C.
    // "orphan" names parent 5, which no section defines, so it is dropped at load.
    WriteIni(
        "[Custom]\r\nNumberOfCriteria=5\r\n"
        "[Custom#00]\r\nname=A\r\nitem_id=1\r\nchild_of=0\r\ntime_from=0\r\n"
        "[Custom#01]\r\nname=D\r\nitem_id=4\r\nchild_of=0\r\n"
        "[Custom#02]\r\nname=B\r\nitem_id=2\r\nchild_of=1\r\n"
        "[Custom#03]\r\nname=orphan\r\nitem_id=6\r\nchild_of=5\r\n"
        "[Custom#04]\r\nname=C\r\nitem_id=3\r\nchild_of=1\r\ntrack_ck=1\r\ntrack_id=3,,7,\r\n");
    // Taken before the first access, since that is what loads the file and stamps the zero time.
    const auto before = std::time(nullptr);
    CustomSelectList list;
    CDBSelection::GetCriteria(list, 0);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"A", "A/B", "A/C", "D"}));
    EXPECT_GE(list[0].time_from, before);  // 0 reads as the moment of loading
    EXPECT_EQ(list[0].children[1].track_id, (std::vector<std::int32_t>{3, 7}));

    // The save renumbers the sections in tree order, so B moves from #02 to #01 and D from #01 to
    // #03. The count falls from 5 to 4 because the orphan is gone.
    ASSERT_TRUE(CDBSelection::Save());
    EXPECT_EQ(Read("Custom", "NumberOfCriteria"), "4");
    const char* want[][3] = {{"Custom#00", "A", "0"}, {"Custom#01", "B", "1"}, {"Custom#02", "C", "1"},
                             {"Custom#03", "D", "0"}};
    for (const auto& w : want) {
        EXPECT_EQ(Read(w[0], "name"), w[1]) << w[0];
        EXPECT_EQ(Read(w[0], "child_of"), w[2]) << w[0];
    }
    // The list is written from the parsed ids, so the empty piece of "3,,7," does not come back.
    EXPECT_EQ(Read("Custom#02", "track_id"), "3,7,");
    // A by-criteria section carries no by-selection keys.
    EXPECT_EQ(Read("Custom#00", "tests"), "<none>");
}

// A criterion's name comes back after a restart as it was given, and the
// next save writes it so: a pasted line break makes no key of its own (a
// "child_of=1" after it puts the criterion under no other one), nor a section,
// and blanks at its ends and enclosing quotes stay.
TEST_F(DBSelectionTest, ACriterionsNameReadsBackAsGivenAndMakesNoKeyOfItsOwn)
{
    const std::vector<std::string> names = {"parent", "inj\nchild_of=1", "  lead", "trail  ", "\"q\"",
                                            "x\r\n[Custom]\r\nNumberOfCriteria=1"};
    CustomSelectList list;
    for (const std::string& name : names) {
        CustomSelectParam c;
        c.name = name;
        // Ids start at 1, because an item with id 0 is skipped at load.
        c.item_id = static_cast<std::int32_t>(list.size()) + 1;
        // A time of 0 would be read as the moment of loading, and the file would then differ from
        // the one written first.
        c.time_from = c.time_to = 1700000000;
        list.push_back(c);
    }
    CDBSelection::SetCriteria(list, 0);
    const std::string written = pelmora::testing::ReadText(Ini());
    EXPECT_EQ(Read("Custom", "NumberOfCriteria"), "6");
    // The first pass reads what SetCriteria and Release wrote from the given names, the second
    // what was written from names already read back once. An escape applied twice or undone only
    // in part would show there.
    for (int start = 1; start <= 2; ++start) {
        CDBSelection::Release();  // the end writes the file again
        CustomSelectList read;
        CDBSelection::GetCriteria(read, 0);
        EXPECT_EQ(Names(read), names) << "start " << start;
    }
    EXPECT_EQ(pelmora::testing::ReadText(Ini()), written);
    std::size_t parents = 0;
    // Counts the keys at the start of a line. Six criteria give six; a raw line break in the
    // second name would make a seventh.
    for (std::size_t at = written.find("\nchild_of="); at != std::string::npos; at = written.find("\nchild_of=", at + 1))
        ++parents;
    EXPECT_EQ(parents, names.size()) << written;
}

TEST_F(DBSelectionTest, BadIdsAndCountsAreSkippedAtLoad)
{
    // Section #100 must load although the numbers between are missing, so a gap does not end the
    // reading. Ids 0, -3 and 2097152 are refused and 2097151 is the highest kept. "dup" goes
    // because id 5 is already taken in the other list: ids are unique across both.
    WriteIni(
        "[Custom]\r\nNumberOfCriteria=2000000000\r\nNumberOfBySelCriteria=4\r\n"
        "[Custom#00]\r\nname=zero\r\nitem_id=0\r\n"
        "[Custom#01]\r\nname=good\r\nitem_id=5\r\n"
        "[Custom#07]\r\nname=huge\r\nitem_id=2097152\r\n"
        "[Custom#100]\r\nname=far\r\nitem_id=8\r\n"
        "[CustBySel#00]\r\nname=dup\r\nitem_id=5\r\n"
        "[CustBySel#01]\r\nname=neg\r\nitem_id=-3\r\n"
        "[CustBySel#02]\r\nname=ok\r\nitem_id=2097151\r\n");
    // The count of 2000000000 must not be walked through section by section, hence the time limit.
    // The steady clock is not moved by changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    CustomSelectList criteria, selections;
    CDBSelection::GetCriteria(criteria, 0);
    CDBSelection::GetCriteria(selections, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(Names(criteria), (std::vector<std::string>{"good", "far"}));
    EXPECT_EQ(Names(selections), (std::vector<std::string>{"ok"}));
}

TEST_F(DBSelectionTest, TestMatchingByChampionshipAndTrack)
{
    // The row has championship 3 and track 7. A code of -2 lets everything through, and -1 leaves
    // that side out as long as the other is set: {-1, 7} passes on the track alone, while {-1, -1}
    // passes nothing. With both set, both must match.
    struct Case {
        int champ, track;
        bool passes;
    } cases[] = {
        {-2, -2, true}, {-1, -1, false}, {-1, 7, true}, {-1, 8, false}, {3, -1, true},
        {3, 7, true},   {3, 8, false},   {4, -1, false},
    };
    for (const Case& c : cases) {
        // The style goes first, since SetChampionship has no effect under another one.
        CDBSelection::SetStyle(0);
        CDBSelection::SetChampionship(c.champ);
        CDBSelection::SetTrack(c.track);
        EXPECT_EQ(CDBSelection::TestMatches(TestRow(1, 3, 7)), c.passes) << c.champ << "," << c.track;
        EXPECT_TRUE(CDBSelection::RunMatches(RunRow(1)));
    }
}

TEST_F(DBSelectionTest, TestMatchingByPeriod)
{
    CDBSelection::SetStyle(1);
    CDBSelection::SetPeriod(16);
    const std::int64_t now = std::time(nullptr);
    // Period 16 passes no test, not even one dated this very second.
    EXPECT_FALSE(CDBSelection::TestMatches(TestRow(1, 0, 0, now)));
    EXPECT_FALSE(CDBSelection::TestMatches(TestRow(1, 0, 0, 0)));
    CDBSelection::SetPeriod(19);
    EXPECT_TRUE(CDBSelection::TestMatches(TestRow(1, 0, 0, now)));
    // Both ends of the range belong to it: the first second passes, one second before the start or
    // after the end does not.
    EXPECT_TRUE(CDBSelection::TestMatches(TestRow(1, 0, 0, CDBSelection::GetTimeFrom())));
    EXPECT_FALSE(CDBSelection::TestMatches(TestRow(1, 0, 0, CDBSelection::GetTimeFrom() - 1)));
    EXPECT_FALSE(CDBSelection::TestMatches(TestRow(1, 0, 0, CDBSelection::GetTimeTo() + 1)));
}

TEST_F(DBSelectionTest, TestAndRunMatchingByPersonalCriterion)
{
    CustomSelectParam open;  // every check off: everything passes
    open.name = "open";
    open.item_id = 1;
    CustomSelectParam strict;
    strict.name = "strict";
    strict.item_id = 2;
    strict.child_of = 1;
    strict.time_ck = 1;
    strict.time_from = 100;
    strict.time_to = 200;
    strict.champ_ck = 1;
    strict.champ_id = {3};
    strict.track_ck = 1;
    strict.track_id = {5, 7};
    strict.racer_ck = 1;
    strict.racer_id = {9};
    strict.vehicle_ck = 1;
    strict.vehicle_id = {11};
    // push_back stores a copy, so "strict" has to be complete by this point. The same holds for
    // "open" before it goes to SetCriteria.
    open.children.push_back(strict);
    CustomSelectParam picked;
    picked.name = "picked";
    picked.item_id = 3;
    picked.tests = {40};
    picked.selection = {400, 401};
    CustomSelectParam empty;
    empty.name = "empty";
    empty.item_id = 4;
    // Kind 0 holds criteria that filter by test fields, kind 1 lists of picked tests and runs.
    // SetCustomSelection takes just an id, which is why the ids differ across the two lists.
    CDBSelection::SetCriteria({open}, 0);
    CDBSelection::SetCriteria({picked, empty}, 1);
    CDBSelection::SetStyle(2);

    // For criterion 2 the first row passes and each later one changes a single field: date 201
    // past the limit of 200, then championship, track, racer and vehicle. By-criteria entries let
    // every run here through. Criterion 3 passes only what it lists, so run 401 but not 402, and
    // criterion 4 with empty lists passes nothing.
    struct Case {
        int criterion;
        tagPROVA_DB test;
        bool testPasses;
        int run;
        bool runPasses;
    } cases[] = {
        {1, TestRow(40, 99, 99, 0, 0, 0), true, 1, true},
        {2, TestRow(40, 3, 7, 150, 9, 11), true, 1, true},
        {2, TestRow(40, 3, 7, 201, 9, 11), false, 1, true},
        {2, TestRow(40, 4, 7, 150, 9, 11), false, 1, true},
        {2, TestRow(40, 3, 6, 150, 9, 11), false, 1, true},
        {2, TestRow(40, 3, 7, 150, 8, 11), false, 1, true},
        {2, TestRow(40, 3, 7, 150, 9, 12), false, 1, true},
        {3, TestRow(40, 0, 0), true, 401, true},
        {3, TestRow(41, 0, 0), false, 402, false},
        {4, TestRow(40, 0, 0), false, 400, false},
        {0, TestRow(40, 0, 0), false, 400, true},   // "Personal Selections" itself
        {77, TestRow(40, 0, 0), false, 400, true},  // a criterion that is gone
    };
    for (const Case& c : cases) {
        CDBSelection::SetCustomSelection(c.criterion);
        EXPECT_EQ(CDBSelection::TestMatches(c.test), c.testPasses) << c.criterion << " test " << c.test.CODICE_PROVA;
        EXPECT_EQ(CDBSelection::RunMatches(RunRow(c.run)), c.runPasses) << c.criterion << " run " << c.run;
    }
}

TEST_F(DBSelectionTest, ChangesAreWrittenAtOnce)
{
    CustomSelectParam picked;
    picked.name = "picked";
    picked.item_id = 3;
    picked.tests = {40, 41};
    picked.selection = {400, 401, 410};
    // No Save follows: SetCriteria itself must have brought the lists and the count to the file.
    CDBSelection::SetCriteria({picked}, 1);
    EXPECT_EQ(Read("CustBySel#00", "tests"), "40,41,");
    EXPECT_EQ(Read("Custom", "NumberOfBySelCriteria"), "1");

    CDBSelection::SetStyle(2);
    CDBSelection::SetCustomSelection(3);
    ASSERT_TRUE(CDBSelection::Save());
    EXPECT_EQ(Read("Selection", "Style"), "2");
    EXPECT_EQ(Read("Custom", "Selection"), "3");
}

// A criteria change is the user's own edit: a file that cannot take it is
// told at every change, also after the start said that changes cannot be
// saved; the selection kept after a click is the program's own write.
TEST_F(DBSelectionTest, ACriteriaChangeThatCannotBeSavedIsToldEveryTime)
{
    const fs::path ini = Ini();
    pelmora::testing::FullSettingsFile full(ini, "there is no space left on the disk of the program folder '/p'");
    const std::string told = "The settings file '" + ini.string() +
                             "' cannot be saved: there is no space left on the disk.\nFree some space on that "
                             "disk, then change the personal selections again.\nThe program keeps these settings "
                             "only until it ends.";
    CustomSelectParam picked;
    picked.name = "picked";
    picked.item_id = 3;
    {
        // The capture is limited to this block, so that the messages counted are those of the two
        // changes and the failed save.
        pelmora::MessageCapture messages;
        for (int change = 1; change <= 2; ++change) {
            // The list grows to 401, then 401 and 402. Both failed changes must be kept in memory,
            // as the save at the end shows.
            picked.selection.push_back(400 + change);
            CDBSelection::SetCriteria({picked}, CDBSelection::kBySelection);
            ASSERT_EQ(messages.Messages().size(), static_cast<std::size_t>(change));
            EXPECT_EQ(messages.Messages().back().text, told);
        }
        // This write fails as well, but only through its return value: the message count stays at
        // 2.
        CDBSelection::SetStyle(CDBSelection::kStylePeriod);
        EXPECT_FALSE(CDBSelection::Save());
        EXPECT_EQ(messages.Messages().size(), 2u);
    }
    full.SpaceAgain();
    // Space again: the kept settings reach the disk with the next write.
    ASSERT_TRUE(CDBSelection::Save());
    EXPECT_EQ(Read("CustBySel#00", "selection"), "401,402,");
}

TEST_F(DBSelectionTest, RemovalPurgesReferences)
{
    CustomSelectParam picked;
    picked.name = "picked";
    picked.item_id = 3;
    picked.tests = {40, 41};
    picked.selection = {400, 401, 410};
    // The child has the same tests and runs as its parent, so the purge must reach nested criteria
    // too and not just the top level.
    CustomSelectParam child = picked;
    child.item_id = 4;
    child.child_of = 3;
    child.children.clear();
    picked.children.push_back(child);
    CDBSelection::SetCriteria({picked}, 1);

    // A removed test leaves no trace that a later test with its code would inherit.
    CDBSelection::PurgeTest(40, {400, 401});
    // Drops the settings in memory, so the lists checked below are the ones read back from the
    // file.
    CDBSelection::Release();
    CustomSelectList list;
    CDBSelection::GetCriteria(list, 1);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].tests, (std::vector<std::int32_t>{41}));
    EXPECT_EQ(list[0].selection, (std::vector<std::int32_t>{410}));
    ASSERT_EQ(list[0].children.size(), 1u);
    EXPECT_EQ(list[0].children[0].tests, (std::vector<std::int32_t>{41}));

    // A removed criterion is no longer the chosen one.
    CDBSelection::SetStyle(2);
    CDBSelection::SetCustomSelection(4);
    // Taking the child out of the list and setting it again is how a criterion is removed. Id 4
    // was the chosen one, so the choice falls back to 0, in memory and in the file, without a
    // Save.
    list[0].children.clear();
    CDBSelection::SetCriteria(list, 1);
    EXPECT_EQ(CDBSelection::GetCustomSelection(), 0);
    EXPECT_EQ(Read("Custom", "Selection"), "0");
}

}  // namespace
