// Whole-file replacement and the files it must leave alone.
#include <gtest/gtest.h>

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

}  // namespace
