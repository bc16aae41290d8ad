// Whole-file replacement and the files it must leave alone.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/atomic_file.h"
#include "platform/profile.h"
#include "tests/platform/temp_folder.h"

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
    };
    for (const auto& c : cases) {
        const pelmora::WriteFailureText text = pelmora::DescribeWriteFailure(c.error);
        EXPECT_EQ(text.reason, c.reason) << c.error;
        EXPECT_EQ(text.advice, c.advice) << c.error;
    }
}

}  // namespace
