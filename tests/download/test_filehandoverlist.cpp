#include <gtest/gtest.h>

#include <functional>
#include <iterator>

#include "_common_code/database_prove/filehandoverlist.h"
#include "download/filehandoverlist.h"
#include "download_fixture.h"
#include "platform/profile.h"

namespace qeldownload {
namespace {

using HandOver = testing::DownloadFolder;

TEST_F(HandOver, FirstSaveCreatesTheList) {
    CFileHandOverList list;
    list.AddToOpenList("/data/", "run.drk");
    EXPECT_EQ(ReadText(Folder() / "FileToOpen.kjs"),
              "[GENERAL]\r\nPATH_0001=/data/\r\nNAME_0001=run.drk\r\nNFILES=1\r\n");
    EXPECT_EQ(list.GetOpenCount(), 1);
    std::string path;
    EXPECT_EQ(list.GetOpenEntry(1, path), 1);
    EXPECT_EQ(path, "/data/run.drk");
    EXPECT_EQ(list.GetOpenEntry(2, path), 0);
    EXPECT_EQ(path, "");
}

TEST_F(HandOver, SavesAppendInOrderAndTheReaderSeesThem) {
    CFileHandOverList list;
    for (const char* name : {"a.drk", "b.drk", "c.drk"}) list.AddToOpenList("/d/", name);
    EXPECT_EQ(list.GetOpenCount(), 3);
    ::CFileHandOverList reader;  // the analysis program's side
    ASSERT_EQ(reader.GetOpenCount(), 3);
    std::string path;
    reader.GetOpenEntry(3, path);
    EXPECT_EQ(path, "/d/c.drk");
    reader.DeleteOpenList();
    list.AddToOpenList("/d/", "e.drk");  // after the reading: entry 1 again
    EXPECT_EQ(list.GetOpenCount(), 1);
}

// A folder holding a line break and a name with blanks at its ends are
// handed over as they are: the list gains no entry nor key of its own, and
// the analysis program reads the test the save named.
TEST_F(HandOver, AnEntryReadsBackAsSavedAndMakesNoKeyOfItsOwn) {
    CFileHandOverList list;
    const std::string folder = "/data/Heat\nNAME_0002=x.drk\nNFILES=2/";
    list.AddToOpenList(folder, " run.drk ");
    EXPECT_EQ(list.GetOpenCount(), 1);
    EXPECT_EQ(pelmora::profile::GetKeys(Folder() / "FileToOpen.kjs", "GENERAL"),
              (std::vector<std::string>{"PATH_0001", "NAME_0001", "NFILES"}));
    ::CFileHandOverList reader;  // the analysis program's side
    EXPECT_TRUE(reader.IsInOpenList(folder, " run.drk "));
    std::vector<std::string> read;
    reader.ReadOpenList("", [&](const ::CFileHandOverList::ListedEntry& entry) {
        read.push_back(entry.path);
        return true;
    });
    EXPECT_EQ(read, std::vector<std::string>{folder + " run.drk "});
}

// An entry of any list file, by its number: its folder and its name joined.
TEST_F(HandOver, ReadEntryJoinsFolderAndName) {
    const std::filesystem::path file = Folder() / "other.kjs";
    WriteText(file, "[GENERAL]\r\nNFILES=3\r\nPATH_0001=/d/\r\nNAME_0001=a.drk\r\nNAME_0003=c.drk\r\n");
    const struct {
        int entry;
        int result;
        const char* path;
    } cases[] = {{1, 1, "/d/a.drk"}, {2, 0, ""}, {3, 1, "c.drk"}, {4, 0, ""}};
    CFileHandOverList list;
    for (const auto& c : cases) {
        std::string path = "stale";
        EXPECT_EQ(list.ReadEntry(c.entry, path, file.string()), c.result) << c.entry;
        EXPECT_EQ(path, c.path) << c.entry;
    }
}

// A damaged count is never walked past the entries the list holds, as the
// analysis program counts the same list; the list stays where it is.
TEST_F(HandOver, CountsOnlyEntriesTheListHolds) {
    const std::string entries = "PATH_0001=/d/\r\nNAME_0001=a.drk\r\nNAME_0002=b.drk\r\n";
    const struct {
        const char* count;
        int expected;
    } cases[] = {{"2", 2}, {"1", 1}, {"2000000000", 2}, {"-3", 0}, {"x", 0}};
    for (const auto& c : cases) {
        for (const char* name : {"FileToOpen.kjs", "FileToAdd.kjs"})
            WriteText(Folder() / name, "[GENERAL]\r\nNFILES=" + std::string(c.count) + "\r\n" + entries);
        CFileHandOverList list;
        EXPECT_EQ(list.GetOpenCount(), c.expected) << c.count;
        EXPECT_EQ(list.GetAddCount(), c.expected) << c.count;
        ::CFileHandOverList analysis;
        EXPECT_EQ(analysis.GetOpenCount(), c.expected) << c.count;  // the analysis program's count
        analysis.DeleteOpenList();
        EXPECT_TRUE(std::filesystem::exists(Folder() / "FileToAdd.kjs"));
    }
}

TEST_F(HandOver, NumbersPastFourDigits) {
    WriteText(Folder() / "FileToOpen.kjs", "[GENERAL]\r\nNFILES=9999\r\n");
    CFileHandOverList list;
    list.AddToOpenList("/d/", "x.drk");
    const std::string text = ReadText(Folder() / "FileToOpen.kjs");
    EXPECT_NE(text.find("PATH_10000=/d/"), std::string::npos) << text;
    EXPECT_NE(text.find("NAME_10000=x.drk"), std::string::npos);
    EXPECT_NE(text.find("NFILES=10000"), std::string::npos);
}

// A delete acts on the path as it stands: a fresh object has built none and
// deletes nothing; once a count, a read or an append on the object has built
// the paths, each delete removes its own list and leaves the other alone.
TEST_F(HandOver, DeleteActsOnlyOnPathsAnEarlierOperationBuilt) {
    const std::filesystem::path open = Folder() / "FileToOpen.kjs";
    const std::filesystem::path add = Folder() / "FileToAdd.kjs";
    const std::string list = "[GENERAL]\r\nNFILES=1\r\nPATH_0001=/d/\r\nNAME_0001=a.drk\r\n";
    WriteText(open, list);
    WriteText(add, list);
    EXPECT_EQ(CFileHandOverList().DeleteOpenList(), 0);
    EXPECT_EQ(CFileHandOverList().DeleteAddList(), 0);
    EXPECT_TRUE(std::filesystem::exists(open));
    EXPECT_TRUE(std::filesystem::exists(add));

    const std::function<void(CFileHandOverList&)> builders[] = {
        [](CFileHandOverList& l) { l.GetOpenCount(); },
        [](CFileHandOverList& l) { l.GetAddCount(); },
        [](CFileHandOverList& l) { std::string path; l.GetOpenEntry(1, path); },
        [](CFileHandOverList& l) { std::string path; l.GetAddEntry(1, path); },
        [](CFileHandOverList& l) { l.BuildPaths(); },
    };
    for (std::size_t b = 0; b < std::size(builders); ++b) {
        WriteText(open, list);
        WriteText(add, list);
        CFileHandOverList opened;
        builders[b](opened);
        EXPECT_EQ(opened.DeleteOpenList(), 1) << b;
        EXPECT_FALSE(std::filesystem::exists(open)) << b;
        EXPECT_TRUE(std::filesystem::exists(add)) << b;
        EXPECT_EQ(opened.DeleteAddList(), 1) << b;
        EXPECT_FALSE(std::filesystem::exists(add)) << b;
        // Nothing left to delete.
        EXPECT_EQ(opened.DeleteOpenList(), 0) << b;
        EXPECT_EQ(opened.DeleteAddList(), 0) << b;
    }

    // An append builds the paths too.
    CFileHandOverList appending;
    appending.AddToOpenList("/d/", "b.drk");
    ASSERT_TRUE(std::filesystem::exists(open));
    EXPECT_EQ(appending.DeleteOpenList(), 1);
    EXPECT_FALSE(std::filesystem::exists(open));
}

}  // namespace
}  // namespace qeldownload
