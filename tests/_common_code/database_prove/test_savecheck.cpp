// What the start says cannot be saved names exactly what it found read-only.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "_common_code/database_prove/savecheck.h"
#include "_common_code/database_recsetbase/sqlitedatabase.h"
#include "platform/program_folder.h"
#include "tests/_common_code/database_prove/config_program_folder.h"

namespace fs = std::filesystem;

namespace {

class SaveCheck : public ConfiguredProgramFolder {};

TEST_F(SaveCheck, TheAdviceNamesTheFoldersAndTheFileFoundReadOnly)
{
    const fs::path folder = folder_ / "DATABASE";
    const fs::path file = folder / "DrkTest_DB_200run.db";
    std::string error;
    ASSERT_TRUE(pelmora::CreateDatabaseFromScript(file, pelmora::ShippedDataFolder() / "DrkTest_DB_200run.sql", error))
        << error;
    pelmora::SqliteDatabase database;
    // Opened for writing while everything is still writable, and kept open over all the cases. The
    // check therefore meets a database whose permissions changed after it was opened.
    database.OpenFile(file, false);
    // The wording follows how many folders are read-only: one gives "the folder", while folder_
    // and DATABASE together give "the folders". The file is added after "and", or stands alone
    // when no folder is affected.
    const struct {
        std::vector<fs::path> readOnly;
        std::string named;
    } cases[] = {
        {{folder_}, "the folder"},
        {{file}, "the file"},
        {{folder, file}, "the folder and the file"},
        {{folder_, folder, file}, "the folders and the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        // Taking write permission from a parent first does not hinder the later paths, since
        // changing a mode needs only search permission on the folders above.
        for (const fs::path& path : c.readOnly)
            fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
        const tagSAVE_CHECK check = CheckChangesCanBeSaved(folder_, database);
        // Write permission comes back before the expectation, so a failed comparison cannot leave
        // the next case with a folder or file still read-only.
        for (const fs::path& path : c.readOnly)
            fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
        EXPECT_EQ(check.advice,
                  "What to do: make " + c.named + " named above writable for your user, then start the program again.")
            << check.reason;
    }
    database.CloseConnection();
}

// A test database that is a link: what is read-only is named with where the
// link leads, and the folder checked is the folder of the file it names, where
// the database writes beside it.
TEST_F(SaveCheck, ALinkedDatabaseIsNamedWithTheFileItNamesAndThatFilesFolder)
{
    // The link's own folder, DATABASE, stays writable throughout. A check that looked beside the
    // link instead of beside its target would find no read-only folder here.
    const fs::path link = folder_ / "DATABASE" / "DrkTest_DB_200run.db";
    const fs::path disk = folder_ / "disk";
    const fs::path file = disk / "tests.db";
    fs::create_directories(link.parent_path());
    fs::create_directories(disk);
    std::string error;
    ASSERT_TRUE(pelmora::CreateDatabaseFromScript(file, pelmora::ShippedDataFolder() / "DrkTest_DB_200run.sql", error))
        << error;
    fs::create_symlink(file, link);
    pelmora::SqliteDatabase database;
    // Opened by the link's path, not the target's, because the expected reason names the link
    // first and its target in brackets.
    database.OpenFile(link, false);
    const fs::perms write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions(file, write, fs::perm_options::remove);
    fs::permissions(disk, write, fs::perm_options::remove);
    const tagSAVE_CHECK check = CheckChangesCanBeSaved(folder_, database);
    fs::permissions(disk, fs::perms::owner_write, fs::perm_options::add);
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    // The folder comes before the database, joined by a semicolon. Only the reason carries the
    // paths; the advice refers back to them as "named above".
    EXPECT_EQ(check.reason, "the database folder '" + disk.string() + "' is read-only; the test database '" +
                                link.string() + "' (a link to '" + file.string() + "') is read-only");
    EXPECT_EQ(check.advice,
              "What to do: make the folder and the file named above writable for your user, then start the program "
              "again.");
    database.CloseConnection();
}

}  // namespace
