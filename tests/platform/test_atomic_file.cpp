// Whole-file replacement and the files it must leave alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/profile.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/child_process.h"

namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(AtomicFile, ReadOnlyFileIsNeverReplaced) {
    pelmora::testing::TempFolder folder;
    const fs::path file = folder.Path() / "kept.ini";
    std::ofstream(file) << "[A]\nB=old\n";
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    EXPECT_FALSE(pelmora::WriteFileAtomically(file, "new"));
    EXPECT_FALSE(pelmora::profile::WriteString(file, "A", "B", "new"));
    EXPECT_EQ(Read(file), "[A]\nB=old\n");
    // Nothing is left beside it either.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);

    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_TRUE(pelmora::WriteFileAtomically(file, "new"));
    EXPECT_EQ(Read(file), "new");
    // A file not there yet is simply made.
    EXPECT_TRUE(pelmora::WriteFileAtomically(folder.Path() / "fresh.txt", "x"));
}

TEST(AtomicFile, TheFailedStepKeepsTheSystemsReason) {
    pelmora::testing::TempFolder folder;
    const fs::path file = folder.Path() / "kept.ini";
    std::ofstream(file) << "old";
    fs::permissions(file, fs::perms::owner_read);
    const fs::path source = folder.Path() / "new.ini";
    std::ofstream(source) << "new";
    int error = 0;
    bool sourceFailed = true;
    EXPECT_FALSE(pelmora::CopyFileAtomically(source, file, &error, &sourceFailed));  // the file may not be written over
    EXPECT_EQ(error, EACCES);
    EXPECT_FALSE(sourceFailed);
    EXPECT_EQ(Read(file), "old");
    pelmora::AtomicFile out;
    EXPECT_FALSE(out.Create(folder.Path() / "missing" / "x.ini"));
    EXPECT_EQ(out.Error(), ENOENT);
    // A copy that cannot read its source says it is the source's error.
    EXPECT_FALSE(pelmora::CopyFileAtomically(folder.Path() / "none", folder.Path() / "y", &error, &sourceFailed));
    EXPECT_EQ(error, ENOENT);
    EXPECT_TRUE(sourceFailed);
    EXPECT_FALSE(fs::exists(folder.Path() / "y"));
}

TEST(AtomicFile, WritingTheStartKeepsTheRestOfALongerFile) {
    pelmora::testing::TempFolder folder;
    const struct {
        const char* old;  // null: no file
        std::string expected;
    } cases[] = {{"0123456789", "abc3456789"}, {"01", "abc"}, {nullptr, "abc"}};
    int n = 0;
    for (const auto& c : cases) {
        const fs::path file = folder.Path() / ("start" + std::to_string(n++));
        if (c.old) std::ofstream(file, std::ios::binary) << c.old;
        EXPECT_TRUE(pelmora::WriteFileStartAtomically(file, "abc")) << c.expected;
        EXPECT_EQ(Read(file), c.expected);
    }
    // A file that cannot be replaced keeps every byte, and the reason is given.
    const fs::path kept = folder.Path() / "start0";
    fs::permissions(kept, fs::perms::owner_read);
    int error = 0;
    EXPECT_FALSE(pelmora::WriteFileStartAtomically(kept, "xyz", &error));
    EXPECT_EQ(error, EACCES);
    EXPECT_EQ(Read(kept), "abc3456789");
}

TEST(AtomicFile, AFolderOfTheTargetsNameIsRefusedBeforeAnythingIsWritten) {
    pelmora::testing::TempFolder folder;
    const fs::path target = folder.Path() / "taken";
    fs::create_directory(target);
    pelmora::AtomicFile out;
    EXPECT_FALSE(out.Create(target));
    EXPECT_EQ(out.Error(), EISDIR);
    int error = 0;
    EXPECT_FALSE(pelmora::WriteFileAtomically(target, "x", &error));
    EXPECT_EQ(error, EISDIR);
    EXPECT_TRUE(fs::is_directory(target));
    // No temporary file was left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);
}

TEST(AtomicFile, WriteFailuresAreToldInTheUsersWords) {
    const struct {
        int error;
        const char* reason;
        const char* advice;
    } cases[] = {
        {ENOSPC, "there is no space left on the disk", "Free some space on that disk, then save again."},
        {EDQUOT, "there is no space left on the disk", "Free some space on that disk, then save again."},
        {EACCES, "you may not write to the file or its folder",
         "Make the file and its folder writable for your user, then save again."},
        {EROFS, "the disk is mounted read-only",
         "Mount the disk for writing (or copy the file to a writable folder), then save again."},
        {EIO, "the disk reported an error while writing", "Check the disk, then save again."},
        {0, "the file could not be written", "Check the disk and the folder, then save again."},
        {ENOENT, "no such file or directory", "Check the disk and the folder, then save again."},
        {EISDIR, "a folder now has its name", "Move or rename that folder, then save again."},
        {ELOOP, "its links lead round in a circle, to no file",
         "Point the link at a file (or delete the link), then save again."},
    };
    for (const auto& c : cases) {
        const pelmora::WriteFailureText text = pelmora::DescribeWriteFailure(c.error);
        EXPECT_EQ(text.reason, c.reason) << c.error;
        EXPECT_EQ(text.advice, c.advice) << c.error;
    }
}

// The names in a folder, the hidden ones too.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A folder on another disk than the test's folder, when the machine has one
// (a memory disk): a save through a link into it must rename on that disk.
struct OtherDisk {
    OtherDisk() {
        std::random_device rd;
        const fs::path shm = "/dev/shm";
        struct stat here {}, there {};
        if (::stat(fs::temp_directory_path().c_str(), &here) != 0 || ::stat(shm.c_str(), &there) != 0 ||
            here.st_dev == there.st_dev || ::access(shm.c_str(), W_OK) != 0)
            return;
        path = shm / ("pelmora-test-" + std::to_string(rd()));
        std::error_code ec;
        if (!fs::create_directory(path, ec)) path.clear();
    }
    ~OtherDisk() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
    fs::path path;
};

// A save through a symbolic link writes the file the link names and leaves
// the link as it was: a link of an absolute or a relative path (read from the
// link's own folder, not from where the program runs), a chain of links, a
// link into another disk, and a link that names no file yet, whose file the
// save makes. The new file is written beside the file the link names, so its
// rename stays on that file's disk, and a kill leaves it there.
TEST(AtomicFile, AWriteThroughALinkReplacesTheFileItNamesAndKeepsTheLink) {
    pelmora::testing::TempFolder folder;
    const fs::path links = folder.Path() / "links", files = folder.Path() / "files";
    fs::create_directories(links);
    fs::create_directories(files);
    OtherDisk other;
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, fs::path>> chain;  // each link and what it holds, the first saved
        fs::path file;                                         // the file the chain names
        bool existed;
    };
    std::vector<Case> cases = {
        {"absolute", {{"abs.ini", files / "abs.ini"}}, files / "abs.ini", true},
        {"relative", {{"rel.ini", "../files/rel.ini"}}, files / "rel.ini", true},
        {"chain", {{"chain.ini", "mid.ini"}, {"mid.ini", "../files/chain.ini"}}, files / "chain.ini", true},
        {"names no file yet", {{"new.ini", files / "new.ini"}}, files / "new.ini", false},
    };
    if (!other.path.empty())
        cases.push_back({"another disk", {{"far.ini", other.path / "far.ini"}}, other.path / "far.ini", true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.existed) std::ofstream(c.file) << "old";
        std::vector<std::string> linkNames;
        for (const auto& [link, holds] : c.chain) {
            fs::create_symlink(holds, links / link);
            linkNames.push_back(link);
        }
        std::sort(linkNames.begin(), linkNames.end());
        const fs::path saved = links / c.chain.front().first;
        const auto temporaries = [&] {
            const std::vector<std::string> beside = Names(c.file.parent_path());
            return std::count_if(beside.begin(), beside.end(), [&](const std::string& n) {
                return n.rfind("." + c.file.filename().string() + ".", 0) == 0;
            });
        };

        pelmora::AtomicFile out;
        ASSERT_TRUE(out.Create(saved));
        ASSERT_TRUE(out.Write("new", 3));
        // Being written: beside the file the link names, nothing beside the link.
        EXPECT_EQ(temporaries(), 1);
        EXPECT_EQ(Names(links), linkNames);
        ASSERT_TRUE(out.Commit());

        EXPECT_EQ(Read(c.file), "new");
        EXPECT_EQ(temporaries(), 0);
        EXPECT_EQ(Names(links), linkNames);
        for (const auto& [link, holds] : c.chain) {
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status(links / link))) << link;
            EXPECT_EQ(fs::read_symlink(links / link), holds) << link;
            fs::remove(links / link);
        }
    }
    // A settings file is written the same way, through the profile layer.
    fs::create_symlink("../files/abs.ini", links / "main.ini");
    ASSERT_TRUE(pelmora::profile::WriteString(links / "main.ini", "General", "Key", "value"));
    EXPECT_EQ(fs::read_symlink(links / "main.ini"), "../files/abs.ini");
    EXPECT_EQ(pelmora::profile::GetString(files / "abs.ini", "General", "Key", ""), "value");
    // What a message says of a link: where it leads.
    EXPECT_EQ(pelmora::LinkNote(links / "main.ini"), " (a link to '" + (files / "abs.ini").string() + "')");
    EXPECT_EQ(pelmora::LinkNote(files / "abs.ini"), "");
}

// A link that cannot be written through is left as it was, and so is the
// file it names: a link into a folder that is missing (a disk that is away),
// links that lead round in a circle, and a link into a folder the user may
// not write. The failure is the file's own, not the link's folder's.
TEST(AtomicFile, ALinkThatCannotBeWrittenThroughStaysAsItWas) {
    pelmora::testing::TempFolder folder;
    const fs::path links = folder.Path() / "links", locked = folder.Path() / "locked";
    fs::create_directories(links);
    fs::create_directories(locked);
    std::ofstream(locked / "set.ini") << "old";
    fs::permissions(locked / "set.ini", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                            fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    fs::create_symlink(folder.Path() / "away" / "set.ini", links / "away.ini");
    fs::create_symlink("loop2.ini", links / "loop1.ini");
    fs::create_symlink("loop1.ini", links / "loop2.ini");
    fs::create_symlink(locked / "set.ini", links / "locked.ini");
    // The user may write the link's folder, not the folder of its file.
    fs::permissions(links, fs::perms::all);
    fs::permissions(locked, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    const std::vector<std::string> before = Names(links);
    const struct {
        const char* link;
        int error;
    } cases[] = {{"away.ini", ENOENT}, {"loop1.ini", ELOOP}};
    for (const auto& c : cases) {
        int error = 0;
        EXPECT_FALSE(pelmora::WriteFileAtomically(links / c.link, "new", &error)) << c.link;
        EXPECT_EQ(error, c.error) << c.link;
    }
    EXPECT_FALSE(fs::exists(folder.Path() / "away"));
    EXPECT_EQ(childprocess::SaidAsUnprivilegedUser([&] {
                  int error = 0;
                  const bool written = pelmora::WriteFileAtomically(links / "locked.ini", "new", &error);
                  return std::to_string(written) + "|" + std::to_string(error);
              }),
              "0|" + std::to_string(EACCES));
    EXPECT_EQ(Names(links), before);
    EXPECT_EQ(fs::read_symlink(links / "away.ini"), folder.Path() / "away" / "set.ini");
    EXPECT_EQ(fs::read_symlink(links / "loop1.ini"), "loop2.ini");
    EXPECT_EQ(fs::read_symlink(links / "locked.ini"), locked / "set.ini");
    EXPECT_EQ(Read(locked / "set.ini"), "old");
    EXPECT_EQ(Names(locked), std::vector<std::string>{"set.ini"});
}

// A write follows as many links as the system follows on one path: a chain
// of 40 links is written through to its file, one of 41 is refused before
// anything is written and left as it was. Its message says that the chain is
// too long, and only links that come back round say that they circle.
TEST(AtomicFile, AChainOfFortyLinksIsWrittenThroughAndOneOfFortyOneIsRefused) {
    pelmora::testing::TempFolder folder;
    const fs::path links = folder.Path() / "links", files = folder.Path() / "files";
    fs::create_directories(links);
    fs::create_directories(files);
    std::ofstream(files / "end.ini") << "old";
    const auto link = [&](int n) { return links / ("link" + std::to_string(n) + ".ini"); };
    // link1 -> link2 -> ... -> link40 -> ../files/end.ini, each relative.
    fs::create_symlink("../files/end.ini", link(40));
    for (int n = 39; n >= 1; --n) fs::create_symlink(link(n + 1).filename(), link(n));
    int error = 0;
    EXPECT_TRUE(pelmora::WriteFileAtomically(link(1), "new", &error)) << error;
    EXPECT_EQ(Read(files / "end.ini"), "new");
    EXPECT_EQ(pelmora::LinkNote(link(1)), " (a link to '" + (files / "end.ini").string() + "')");

    fs::create_symlink(link(1).filename(), link(0));
    const std::vector<std::string> before = Names(links);
    EXPECT_FALSE(pelmora::WriteFileAtomically(link(0), "newer", &error));
    EXPECT_EQ(error, ELOOP);
    EXPECT_EQ(Read(files / "end.ini"), "new");
    EXPECT_EQ(Names(links), before);
    EXPECT_EQ(Names(files), std::vector<std::string>{"end.ini"});
    EXPECT_EQ(pelmora::LinkNote(link(0)), " (a link that leads on through more than 40 links)");
    EXPECT_EQ(pelmora::DescribeWriteFailure(ELOOP, link(0)).reason,
              "its links lead on through more than 40 links, more than a save follows");

    fs::create_symlink("round2.ini", links / "round1.ini");
    fs::create_symlink("round1.ini", links / "round2.ini");
    EXPECT_EQ(pelmora::LinkNote(links / "round1.ini"), " (a link that leads round in a circle of links)");
    EXPECT_EQ(pelmora::DescribeWriteFailure(ELOOP, links / "round1.ini").reason,
              "its links lead round in a circle, to no file");
}

// A write reaches its file through each name on its way: the path, every
// link of its chain (relative or absolute, round a circle too), the file it
// ends on and that file's other names (hard links). A name is looked at as
// itself: another link to the same file is not on the way.
// A path in a message is where the system looks: its links to folders
// followed, also one whose folder is gone (the link is there; the folder it
// names is missing), and each '..' stepping out of the folder reached so far,
// not out of the link's name as the text reads.
TEST(AtomicFile, APathIsShownWhereTheSystemLooksThroughLinksThatLeadNowhere) {
    pelmora::testing::TempFolder folder;
    const fs::path t = fs::canonical(folder.Path());
    fs::create_directories(t / "real" / "sub");
    fs::create_directories(t / "real" / "kept");
    fs::create_symlink(fs::path("real") / "sub", t / "hop");
    fs::create_symlink(t / "elsewhere" / "Demo", t / "Demo");
    fs::create_symlink(fs::path("hop") / ".." / "gone", t / "viaDots");
    const struct {
        const char* what;
        fs::path path;
        fs::path shown;
    } cases[] = {
        {"a folder there, through a linked folder and '..'", t / "hop" / ".." / "kept", t / "real" / "kept"},
        {"a missing folder, through a linked folder and '..'", t / "hop" / ".." / "gone" / "t.drk",
         t / "real" / "gone" / "t.drk"},
        {"a link to a folder that is gone", t / "Demo" / "t.drk", t / "elsewhere" / "Demo" / "t.drk"},
        {"a link to a folder that is gone", t / "Demo", t / "elsewhere" / "Demo"},
        {"a link that leads through a linked folder and '..' to a folder that is gone", t / "viaDots" / "t.drk",
         t / "real" / "gone" / "t.drk"},
        {"a missing folder", t / "missing" / "x" / ".." / "y", t / "missing" / "y"},
    };
    for (const auto& c : cases) EXPECT_EQ(pelmora::ShownPath(c.path), c.shown) << c.what;

    fs::create_symlink(t / "viaDots" / "t.drk", t / "t.drk");
    EXPECT_EQ(pelmora::MissingLinkedFolderReason(t / "t.drk"),
              "the folder it leads to, '" + (t / "real" / "gone").string() + "', is missing");
}

TEST(AtomicFile, LinksLeadThroughEachNameOnTheWayToTheFile) {
    pelmora::testing::TempFolder folder;
    const fs::path dir = folder.Path();
    std::ofstream(dir / "file.drk") << "test";
    fs::create_hard_link(dir / "file.drk", dir / "hard.drk");
    fs::create_symlink("b.drk", dir / "a.drk");
    fs::create_symlink(dir / "file.drk", dir / "b.drk");
    fs::create_symlink(dir / "file.drk", dir / "other.drk");
    fs::create_symlink("round2.drk", dir / "round1.drk");
    fs::create_symlink("round1.drk", dir / "round2.drk");
    const struct {
        const char* path;
        const char* name;
        bool through;
    } cases[] = {
        {"a.drk", "a.drk", true},           {"a.drk", "b.drk", true},
        {"a.drk", "file.drk", true},        {"a.drk", "hard.drk", true},
        {"a.drk", "other.drk", false},      {"file.drk", "a.drk", false},
        {"a.drk", "missing.drk", false},    {"missing.drk", "missing.drk", false},
        {"round1.drk", "round2.drk", true}, {"round1.drk", "file.drk", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pelmora::LinksLeadThrough(dir / c.path, dir / c.name), c.through) << c.path << " " << c.name;
}

// A hard link is a second name of the file itself, not a link to follow:
// the write puts a whole new file in place of the name it was given, and
// the file's other name keeps what it held (no write is whole or nothing and
// also in place).
TEST(AtomicFile, AHardLinkKeepsWhatTheFileHeldUnderItsOtherName) {
    pelmora::testing::TempFolder folder;
    const fs::path first = folder.Path() / "first.drk", second = folder.Path() / "second.drk";
    std::ofstream(first) << "old";
    fs::create_hard_link(first, second);
    ASSERT_TRUE(pelmora::WriteFileAtomically(second, "new"));
    EXPECT_EQ(Read(second), "new");
    EXPECT_EQ(Read(first), "old");
    EXPECT_EQ(pelmora::LinkNote(second), "");
}

// A new file kept beside its target, never in its place: whatever the
// target is, it stays as it was, and the new file takes the first free name
// after it, passing over a file and links of those names (one that leads
// nowhere too) without following them. Nothing else is left in the folder.
TEST(AtomicFile, ANewFileKeptBesideItsTargetTakesTheFirstFreeNameAndReplacesNothing) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& target, const fs::path& elsewhere)> make;
    };
    const Case cases[] = {
        {"a file", [](const fs::path& t, const fs::path&) { std::ofstream(t) << "other"; }},
        {"a file nobody may write",
         [](const fs::path& t, const fs::path&) {
             std::ofstream(t) << "other";
             fs::permissions(t, fs::perms::owner_read);
         }},
        {"a folder", [](const fs::path& t, const fs::path&) { fs::create_directory(t); }},
        {"a link", [](const fs::path& t, const fs::path& e) { fs::create_symlink(e, t); }},
        {"nothing", [](const fs::path&, const fs::path&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pelmora::testing::TempFolder folder;
        const fs::path target = folder.Path() / "a.drk", elsewhere = folder.Path() / "elsewhere";
        std::ofstream(elsewhere) << "keep";
        c.make(target, elsewhere);
        std::ofstream(folder.Path() / "a.drk.unsaved") << "old";
        fs::create_symlink(folder.Path() / "missing" / "x", folder.Path() / "a.drk.unsaved2");
        fs::create_symlink(elsewhere, folder.Path() / "a.drk.unsaved3");

        pelmora::AtomicFile out;
        ASSERT_TRUE(out.CreateBeside(target));
        ASSERT_TRUE(out.Write("new", 3));
        EXPECT_EQ(out.CommitUnderFreeName(".unsaved"), folder.Path() / "a.drk.unsaved4");
        EXPECT_EQ(Read(folder.Path() / "a.drk.unsaved4"), "new");
        EXPECT_EQ(Read(elsewhere), "keep");
        EXPECT_EQ(Read(folder.Path() / "a.drk.unsaved"), "old");
        EXPECT_TRUE(fs::is_symlink(folder.Path() / "a.drk.unsaved2"));
        EXPECT_FALSE(fs::exists(folder.Path() / "missing"));
        if (fs::is_regular_file(fs::symlink_status(target))) {
            EXPECT_EQ(Read(target), "other");
        }
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.Path())) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected{"a.drk.unsaved", "a.drk.unsaved2", "a.drk.unsaved3", "a.drk.unsaved4",
                                          "elsewhere"};
        if (std::string(c.name) != "nothing") expected.insert(expected.begin(), "a.drk");
        EXPECT_EQ(names, expected);
        if (fs::exists(target)) fs::permissions(target, fs::perms::owner_all, fs::perm_options::add);
    }
}

// A new file that gets no name of its own is dropped, with the system's reason.
TEST(AtomicFile, ANewFileThatTakesNoNameBesideItsTargetLeavesNothing) {
    pelmora::testing::TempFolder folder;
    const fs::path target = folder.Path() / "a.drk";
    std::ofstream(target) << "other";
    {
        pelmora::AtomicFile out;
        ASSERT_TRUE(out.CreateBeside(target));
        ASSERT_TRUE(out.Write("new", 3));
        // "a.drk/missing/b": the name leads through a file.
        EXPECT_EQ(out.CommitUnderFreeName("/missing/b"), fs::path());
        EXPECT_EQ(out.Error(), ENOTDIR);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);
    pelmora::AtomicFile none;
    EXPECT_FALSE(none.CreateBeside(folder.Path() / "missing" / "a.drk"));
    EXPECT_EQ(none.Error(), ENOENT);
}

}  // namespace
