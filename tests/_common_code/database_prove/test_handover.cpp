#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "_common_code/database_prove/filehandoverlist.h"
#include "platform/program_folder.h"
#include "platform/text_codec.h"
#include "tests/support/child_process.h"
#include "tests/support/foreign_folders.h"

namespace {

namespace fs = std::filesystem;

class HandOverList : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = fs::temp_directory_path() / ("pelmora_hol_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(home_);
        fs::create_directories(home_);
        pelmora::SetProgramFolderOverride(home_);
        list_ = home_ / "FileToOpen.kjs";
    }
    void TearDown() override {
        pelmora::SetProgramFolderOverride({});
        fs::remove_all(home_);
    }
    void Write(const fs::path& file, const std::string& text) {
        std::ofstream out(file, std::ios::binary);
        out << text;
    }
    std::string Read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // What the analysis program does on activation: read every entry, then delete.
    std::vector<std::string> ReadOpenList(CFileHandOverList& list) {
        std::vector<std::string> paths;
        const int count = list.GetOpenCount();
        for (int n = 1; n <= count; ++n) {
            std::string path;
            if (list.GetOpenEntry(n, path)) paths.push_back(path);
        }
        list.DeleteOpenList();
        return paths;
    }
    fs::path home_;
    fs::path list_;
};

TEST_F(HandOverList, AppendingCreatesTheListAndNumbersEntries) {
    CFileHandOverList writer;
    writer.AddToOpenList("/logs/2024/", "Run one.drk");
    const std::string once = Read(list_);
    EXPECT_NE(once.find("[GENERAL]"), std::string::npos);
    EXPECT_NE(once.find("NFILES=1"), std::string::npos);
    EXPECT_NE(once.find("PATH_0001=/logs/2024/"), std::string::npos);
    EXPECT_NE(once.find("NAME_0001=Run one.drk"), std::string::npos);

    writer.AddToOpenList("/logs/", "Caf\xC3\xA9.drk");  // UTF-8 here, Windows-1252 in the file
    const std::string twice = Read(list_);
    EXPECT_NE(twice.find("NFILES=2"), std::string::npos);
    EXPECT_NE(twice.find("NAME_0002=Caf\xE9.drk"), std::string::npos);

    CFileHandOverList reader;
    EXPECT_EQ(ReadOpenList(reader), (std::vector<std::string>{"/logs/2024/Run one.drk", "/logs/Caf\xC3\xA9.drk"}));
    EXPECT_FALSE(fs::exists(list_));
    EXPECT_EQ(CFileHandOverList().GetOpenCount(), 0);
}

TEST_F(HandOverList, ReadersSkipMissingEntriesAndIgnoreBadCounts) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> paths;
    };
    const std::string longValue(300, 'x');
    const Case cases[] = {
        {"missing entry",
         "[GENERAL]\r\nNFILES=3\r\nPATH_0001=/a/\r\nNAME_0001=1.drk\r\nPATH_0003=/c/\r\nNAME_0003=3.drk\r\n",
         {"/a/1.drk", "/c/3.drk"}},
        {"count not a number", "[GENERAL]\r\nNFILES=abc\r\nPATH_0001=/a/\r\nNAME_0001=1.drk\r\n", {}},
        {"count missing", "[GENERAL]\r\nPATH_0001=/a/\r\nNAME_0001=1.drk\r\n", {}},
        {"huge count", "[GENERAL]\r\nNFILES=2000000000\r\nPATH_0001=/a/\r\nNAME_0001=1.drk\r\n", {"/a/1.drk"}},
        {"empty folder", "[GENERAL]\r\nNFILES=1\r\nPATH_0001=\r\nNAME_0001=only.drk\r\n", {"only.drk"}},
        {"long values", "[GENERAL]\r\nNFILES=1\r\nPATH_0001=" + longValue + "\r\nNAME_0001=" + longValue + "\r\n",
         {longValue + longValue}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(list_, c.text);
        CFileHandOverList reader;
        EXPECT_EQ(ReadOpenList(reader), c.paths);
        EXPECT_FALSE(fs::exists(list_));
        EXPECT_FALSE(fs::exists(home_ / "FileToOpen.kjs.reading"));
    }
}

// A folder or name of any length is read whole and nothing is said of it: a
// test saved in a long folder is handed over to the file its row names.
TEST_F(HandOverList, AValueOfAnyLengthIsReadWholeAndNothingIsSaidOfIt) {
    const struct {
        std::string folder, name;
    } cases[] = {
        {"/" + std::string(252, 'f') + "/", "a.drk"},
        {"/" + std::string(253, 'f') + "/", "a.drk"},
        {"/" + std::string(120, 'A') + "/" + std::string(120, 'B') + "/" + std::string(120, 'C') + "/", "a.drk"},
        {"/d/", std::string(250, 'n') + ".drk"},
        {"/d/", std::string(251, 'n') + ".drk"},
        {"/" + std::string(300, '\xE9') + "/", std::string(300, 'n') + ".drk"},
    };
    std::string text = "[GENERAL]\r\nNFILES=" + std::to_string(std::size(cases)) + "\r\n";
    int n = 0;
    for (const auto& c : cases) {
        ++n;
        text += CFileHandOverList::EntryKey("PATH", n) + "=" + c.folder + "\r\n" +
                CFileHandOverList::EntryKey("NAME", n) + "=" + c.name + "\r\n";
    }
    Write(list_, text);
    std::vector<CFileHandOverList::ListedEntry> read;
    CFileHandOverList reader;
    EXPECT_EQ(reader.ReadOpenList("", [&](const CFileHandOverList::ListedEntry& entry) {
        read.push_back(entry);
        return true;
    }), static_cast<int>(std::size(cases)));
    ASSERT_EQ(read.size(), std::size(cases));
    for (std::size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read[i].path, pelmora::Cp1252ToUtf8(cases[i].folder + cases[i].name));
        EXPECT_EQ(read[i].flaw, "");
    }
}

// A test saved in a folder of any letters (a program folder in "Загрузки",
// "Сезон", "İzmir", "Wyścigi", a byte that is no UTF-8) is handed over to
// that folder, however the list is read; an entry an earlier version wrote
// (Windows-1252 bytes) reads as it did, beside them.
TEST_F(HandOverList, AFolderOfAnyLettersIsHandedOverWholeAndAnEarlierEntryReadsAsBefore) {
    Write(list_, "[GENERAL]\r\nNFILES=1\r\nPATH_0001=/home/Jos\xE9/\r\nNAME_0001=Caf\xE9.drk\r\n");
    std::vector<std::string> paths = {"/home/Jos\u00e9/Caf\u00e9.drk"};
    for (const auto& folder : pelmora::testing::ForeignFolders()) {
        const std::string written = "/home/" + folder.name + "/DATA/" + folder.name + "/";
        CFileHandOverList().AddToOpenList(written, "heat " + folder.name + ".drk");
        paths.push_back(written + "heat " + folder.name + ".drk");
    }
    EXPECT_EQ(CFileHandOverList().OpenListEntries(), paths);
    EXPECT_TRUE(CFileHandOverList().IsInOpenList("/home/" + pelmora::testing::ForeignFolders()[0].name + "/DATA/" +
                                                     pelmora::testing::ForeignFolders()[0].name + "/",
                                                 "heat " + pelmora::testing::ForeignFolders()[0].name + ".drk"));
    CFileHandOverList oneByOne;
    std::string first;
    ASSERT_EQ(oneByOne.ReadEntry(2, first, list_.string()), 1);
    EXPECT_EQ(first, paths[1]);
    std::vector<CFileHandOverList::ListedEntry> read;
    CFileHandOverList reader;
    EXPECT_EQ(reader.ReadOpenList("", [&](const CFileHandOverList::ListedEntry& entry) {
        read.push_back(entry);
        return true;
    }), static_cast<int>(paths.size()));
    ASSERT_EQ(read.size(), paths.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        EXPECT_EQ(read[i].path, paths[i]);
        EXPECT_EQ(read[i].flaw, "");
    }
    EXPECT_FALSE(fs::exists(list_));
}

TEST_F(HandOverList, AppendBetweenReadAndDeleteIsKept) {
    CFileHandOverList writer;
    writer.AddToOpenList("/a/", "1.drk");
    CFileHandOverList reader;
    ASSERT_EQ(reader.GetOpenCount(), 1);
    std::string path;
    ASSERT_EQ(reader.GetOpenEntry(1, path), 1);
    EXPECT_EQ(path, "/a/1.drk");

    writer.AddToOpenList("/b/", "2.drk");  // the download program saves meanwhile
    ASSERT_EQ(reader.GetOpenEntry(1, path), 1);
    EXPECT_EQ(path, "/a/1.drk");  // the reading goes on with what it took
    reader.DeleteOpenList();

    CFileHandOverList next;
    EXPECT_EQ(ReadOpenList(next), (std::vector<std::string>{"/b/2.drk"}));
}

TEST_F(HandOverList, AppendAfterADamagedCountKeepsEveryEntry) {
    Write(list_, "[GENERAL]\r\nNFILES=oops\r\nPATH_0001=/a/\r\nNAME_0001=1.drk\r\n");
    CFileHandOverList writer;
    writer.AddToOpenList("/b/", "2.drk");
    CFileHandOverList reader;
    EXPECT_EQ(ReadOpenList(reader), (std::vector<std::string>{"/a/1.drk", "/b/2.drk"}));
}

TEST_F(HandOverList, EntryKeysWidenPastFourDigits) {
    EXPECT_EQ(CFileHandOverList::EntryKey("PATH", 1), "PATH_0001");
    EXPECT_EQ(CFileHandOverList::EntryKey("NAME", 10000), "NAME_10000");
    Write(list_, "[GENERAL]\r\nNFILES=9999\r\nPATH_9999=/a/\r\nNAME_9999=x.drk\r\n");
    CFileHandOverList().AddToOpenList("/b/", "y.drk");
    const std::string text = Read(list_);
    EXPECT_NE(text.find("NFILES=10000"), std::string::npos);
    EXPECT_NE(text.find("PATH_10000=/b/"), std::string::npos);
    EXPECT_NE(text.find("NAME_10000=y.drk"), std::string::npos);
}

TEST_F(HandOverList, AddListIsReadFromTheProgramFolderAndDeleted) {
    Write(home_ / "FileToAdd.kjs", "[GENERAL]\r\nNFILES=1\r\nPATH_0001=2024/\r\nNAME_0001=t.drk\r\n");
    CFileHandOverList list;
    ASSERT_EQ(list.GetAddCount(), 1);
    std::string path;
    ASSERT_EQ(list.GetAddEntry(1, path), 1);
    EXPECT_EQ(path, "2024/t.drk");
    list.DeleteAddList();
    EXPECT_FALSE(fs::exists(home_ / "FileToAdd.kjs"));

    // Deleted unread at a later start.
    Write(home_ / "FileToAdd.kjs", "[GENERAL]\r\nNFILES=1\r\nPATH_0001=x/\r\nNAME_0001=y.drk\r\n");
    CFileHandOverList().DeleteAddList();
    EXPECT_FALSE(fs::exists(home_ / "FileToAdd.kjs"));
}

// A list that is a symbolic link is appended to, read and deleted through it:
// the file the link names (by a path read from the link's own folder) takes
// the entries and goes after its reading, and the link stays for the next
// append, which makes the file again.
TEST_F(HandOverList, AListThatIsALinkIsUsedThroughItAndStaysALink) {
    fs::create_directories(home_ / "shared");
    const fs::path file = home_ / "shared" / "open.kjs";
    fs::create_symlink("shared/open.kjs", list_);
    const auto linkStays = [&] {
        EXPECT_TRUE(fs::is_symlink(list_));
        EXPECT_EQ(fs::read_symlink(list_), "shared/open.kjs");
    };
    CFileHandOverList().AddToOpenList("/a/", "1.drk");
    linkStays();
    EXPECT_NE(Read(file).find("NAME_0001=1.drk"), std::string::npos);
    CFileHandOverList reader;
    EXPECT_EQ(ReadOpenList(reader), (std::vector<std::string>{"/a/1.drk"}));
    linkStays();
    EXPECT_FALSE(fs::exists(file));
    CFileHandOverList().AddToOpenList("/b/", "2.drk");
    linkStays();
    CFileHandOverList next;
    EXPECT_EQ(ReadOpenList(next), (std::vector<std::string>{"/b/2.drk"}));
    // Deleted unread, as the download program's form deletes it.
    CFileHandOverList().AddToOpenList("/c/", "3.drk");
    EXPECT_EQ(CFileHandOverList::DeleteListFile(list_.string()), 1);
    linkStays();
    EXPECT_FALSE(fs::exists(file));
    // Nothing else is left in either folder.
    for (const fs::path& folder : {home_, home_ / "shared"})
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_TRUE(entry.path() == list_ || entry.path() == home_ / "shared" ||
                        entry.path().filename() == "FileToOpen.kjs.lock")
                << entry.path();
}

// A list that cannot be written takes no entry and says so, with the
// system's reason: a link into a folder that is missing, links round in a
// circle, a program folder the user may not write. Nothing is made, and the
// links stay as they were.
TEST_F(HandOverList, AnAppendTheListCannotTakeFailsWithTheSystemsReason) {
    const fs::path away = home_ / "away" / "open.kjs";
    const struct {
        const char* what;
        std::function<void()> arrange;
        int error;
    } cases[] = {
        {"a link into a missing folder", [&] { fs::create_symlink(away, list_); }, ENOENT},
        {"links round in a circle",
         [&] {
             fs::create_symlink("round.kjs", list_);
             fs::create_symlink("FileToOpen.kjs", home_ / "round.kjs");
         },
         ELOOP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        const fs::path held = fs::read_symlink(list_);
        int error = 0;
        EXPECT_FALSE(CFileHandOverList().AddToOpenList("/a/", "1.drk", &error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(fs::read_symlink(list_), held);
        fs::remove(list_);
        fs::remove(home_ / "round.kjs");
    }
    EXPECT_FALSE(fs::exists(away.parent_path()));
    // The program folder as a user who may not write it.
    fs::permissions(home_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    EXPECT_EQ(childprocess::SaidAsUnprivilegedUser([] {
                  int error = 0;
                  const bool added = CFileHandOverList().AddToOpenList("/a/", "1.drk", &error);
                  return std::to_string(added) + "|" + std::to_string(error);
              }),
              "0|" + std::to_string(EACCES));
    EXPECT_FALSE(fs::exists(list_));
    EXPECT_TRUE(CFileHandOverList().AddToOpenList("/a/", "1.drk"));
}

// The open list is deleted at the path an earlier operation of the same
// object built: a fresh object deletes nothing, so the list the download
// program wrote waits for its reading. Any count, read or append builds the
// paths, and the add list's delete builds them for itself.
TEST_F(HandOverList, DeletingTheOpenListActsOnlyOnPathsAnEarlierOperationBuilt) {
    const std::string text = "[GENERAL]\r\nNFILES=1\r\nPATH_0001=/d/\r\nNAME_0001=a.drk\r\n";
    Write(list_, text);
    EXPECT_EQ(CFileHandOverList().DeleteOpenList(), 0);
    EXPECT_TRUE(fs::exists(list_));

    const std::function<void(CFileHandOverList&)> builders[] = {
        [](CFileHandOverList& l) { l.BuildPaths(); },
        [](CFileHandOverList& l) { l.GetOpenCount(); },
        [](CFileHandOverList& l) { std::string path; l.GetOpenEntry(1, path); },
        [](CFileHandOverList& l) { l.GetAddCount(); },
        [](CFileHandOverList& l) { std::string path; l.GetAddEntry(1, path); },
        [](CFileHandOverList& l) { l.DeleteAddList(); },
        [](CFileHandOverList& l) { l.GetRDCount(); },
        [](CFileHandOverList& l) { l.IsInOpenList("/d/", "a.drk"); },
        [](CFileHandOverList& l) { l.AddToOpenList("/d/", "b.drk"); },
    };
    for (std::size_t b = 0; b < std::size(builders); ++b) {
        SCOPED_TRACE(b);
        Write(list_, text);
        CFileHandOverList list;
        builders[b](list);
        EXPECT_EQ(list.DeleteOpenList(), 1);
        EXPECT_FALSE(fs::exists(list_));
        EXPECT_FALSE(fs::exists(home_ / "FileToOpen.kjs.reading"));
        EXPECT_EQ(list.DeleteOpenList(), 0);  // nothing left to delete
    }
}

}  // namespace
