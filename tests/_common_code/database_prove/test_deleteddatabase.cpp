// A test database that a start cannot look at is not known to be gone: a
// loop of links on its path, or a folder the user may not search, leaves it
// where it may still be, and nothing new is made over it.
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "_common_code/database_prove/deleteddatabase.h"
#include "_common_code/database_recsetbase/sqlitedatabase.h"
#include "platform/program_folder.h"
#include "tests/support/child_process.h"

namespace {

namespace fs = std::filesystem;

// What a start of either program finds, looked at by a user whom the
// folders' permissions bind (tests run as root, whom they do not): the
// error of the look, whether the database is taken as gone, and what making
// one in its place does.
std::string LookAsUser(const fs::path& programFolder, const fs::path& database)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "no pipe";
    const int status = childprocess::StatusOfChild([&] {
        ::close(pipeFds[0]);
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                                 ::setresuid(65534, 65534, 65534) != 0))
            ::_exit(3);
        std::string error;
        const bool made =
            pelmora::CreateDatabaseFromScript(database, pelmora::ShippedDataFolder() / "DrkTest_DB_200run.sql", error);
        const std::string said = std::to_string(deleted_database::UnreachableError(database)) + "|" +
                                 (deleted_database::IsGone(programFolder, database) ? "gone" : "not gone") + "|" +
                                 (made ? "made" : "not made") + "|" + error;
        (void)!::write(pipeFds[1], said.data(), said.size());
    });
    ::close(pipeFds[1]);
    const std::string said = childprocess::ReadToEnd(pipeFds[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child status " + std::to_string(status);
    return said;
}

TEST(UnreachableTestDatabase, ALoopOfLinksOrAFolderTheUserMayNotSearchIsNeitherGoneNorMadeAnew)
{
    std::random_device rd;
    const fs::path home = fs::temp_directory_path() / ("pelmora_unreachable_" + std::to_string(rd()));
    const fs::path folder = home / "DATABASE";
    const fs::path database = folder / "DrkTest_DB_200run.db";
    const struct {
        const char* name;
        std::function<void()> arrange;
        int error;
        std::string reason;  // the system's, for the box
        std::string action;  // what to do, for the box
    } cases[] = {
        {"the file a link to itself",
         [&] { fs::create_symlink(database.filename(), database); }, ELOOP, "too many levels of symbolic links",
         "mend the links on the path of the test database: one of them leads back to itself, at once or through "
         "others"},
        {"a folder the user may not search",
         [&] {
             std::ofstream(database) << "the racer's tests";
             fs::permissions(folder, fs::perms::none, fs::perm_options::replace);
         },
         EACCES, "you may not open one of its folders",
         "give your user the right to open each folder on the path of the test database"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(folder);
        fs::permissions(home, fs::perms::all);
        // The user may make files in the folder: what keeps a new database
        // from being made there is the look that failed, nothing else.
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        }
        std::ofstream(home / deleted_database::kMainIniName) << "[Test_Database]\r\nOpened=1\r\n";
        c.arrange();

        EXPECT_EQ(LookAsUser(home, database),
                  std::to_string(c.error) + "|not gone|not made|The database '" + database.generic_string() +
                      "' cannot be reached: " + std::error_code(c.error, std::generic_category()).message());
        fs::permissions(folder, fs::perms::owner_all);
        // The link or the file stays as it was, and nothing was made beside it.
        if (fs::is_symlink(database))
            EXPECT_EQ(fs::read_symlink(database), database.filename());
        else
            EXPECT_EQ(fs::file_size(database), 17u);
        std::vector<std::string> inFolder;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            inFolder.push_back(entry.path().filename().string());
        EXPECT_EQ(inFolder, std::vector<std::string>{database.filename().string()});
        EXPECT_EQ(deleted_database::UnreachableText(database, c.error, true),
                  "The test database '" + database.string() + "' cannot be reached: " + c.reason +
                      ". It may still be there, so DragPelmora neither takes it as deleted nor makes a new, empty "
                      "one in its place.\n\nWhat to do: " + c.action + ", then start DragPelmora again.");
        EXPECT_EQ(deleted_database::UnreachableText(database, c.error, false),
                  "The test database '" + database.string() + "' cannot be reached: " + c.reason +
                      ". It may still be there, so QelDownload does not take it as deleted.\n\nWhat to do: " +
                      c.action + ", then start QelDownload again.");
        fs::remove_all(home);
    }
    // A file that is not there is no look that fails.
    fs::create_directories(folder);
    std::ofstream(folder / "plain") << "x";
    EXPECT_EQ(deleted_database::UnreachableError(database), 0);
    EXPECT_EQ(deleted_database::UnreachableError(folder / "plain" / "below"), 0);
    fs::remove_all(home);
}

// A test database that is a symbolic link is the file the link names: when
// that file is gone, a start that opened one before takes it as gone and
// makes the new one as that file, keeping the link; when the folder it lies
// in is missing (a disk that is away), nothing is made, the link stays, and
// the failure names the link, the file it leads to and the missing folder.
TEST(LinkedTestDatabase, IsMadeAsTheFileTheLinkNamesAndTheLinkStays)
{
    std::random_device rd;
    const fs::path home = fs::temp_directory_path() / ("pelmora_linked_" + std::to_string(rd()));
    const fs::path folder = home / "DATABASE";
    const fs::path database = folder / "DrkTest_DB_200run.db";
    const fs::path elsewhere = home / "disk";
    fs::create_directories(folder);
    fs::create_directories(elsewhere);
    std::ofstream(home / deleted_database::kMainIniName) << "[Test_Database]\r\nOpened=1\r\n";
    const fs::path script = pelmora::ShippedDataFolder() / "DrkTest_DB_200run.sql";
    std::string error;

    fs::create_symlink("../disk/tests.db", database);
    EXPECT_TRUE(deleted_database::IsGone(home, database));
    EXPECT_TRUE(pelmora::CreateDatabaseFromScript(database, script, error)) << error;
    EXPECT_EQ(fs::read_symlink(database), "../disk/tests.db");
    EXPECT_GT(fs::file_size(elsewhere / "tests.db"), 0u);
    EXPECT_FALSE(deleted_database::IsGone(home, database));

    fs::remove(database);
    fs::create_symlink(home / "away" / "tests.db", database);
    std::string advice;
    EXPECT_FALSE(pelmora::CreateDatabaseFromScript(database, script, error, &advice));
    EXPECT_EQ(error, "The database '" + database.generic_string() + "' (a link to '" +
                         (home / "away" / "tests.db").string() + "') cannot be created: the folder it leads to, '" +
                         (home / "away").string() + "', is missing.");
    EXPECT_EQ(advice, "connect the disk that holds that folder (or point the link at a file in a folder that is "
                      "there), then start the program again.");
    EXPECT_EQ(fs::read_symlink(database), home / "away" / "tests.db");
    EXPECT_FALSE(fs::exists(home / "away"));
    std::vector<std::string> inFolder;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        inFolder.push_back(entry.path().filename().string());
    EXPECT_EQ(inFolder, std::vector<std::string>{database.filename().string()});
    fs::remove_all(home);
}

// A test database that is gone is told by what its place shows: a file
// gone from a folder that keeps the rest was deleted or moved; a folder
// that is empty or not there may be a disk that is only away, which is said
// first, with how to bring it back. Through a link, the box names the file
// the link leads to, where the new database was made.
TEST(GoneTestDatabase, IsToldByWhatItsPlaceShows)
{
    std::random_device rd;
    const fs::path home = fs::temp_directory_path() / ("pelmora_gone_" + std::to_string(rd()));
    const fs::path folder = home / "DATABASE";
    const fs::path database = folder / "DrkTest_DB_200run.db";
    const fs::path data = home / "DATA";
    const fs::path disk = home / "disk";
    const std::string files = "their test files stay where they are (those QelDownload saved lie in the DATA folder '" +
                              data.string() + "')";
    const std::string bringBack =
        "to bring the tests back as they were, close DragPelmora, put the old database file back in its place "
        "from your backup (over the new, empty one), then start DragPelmora again. Without a copy, register the "
        "test files again with \"Import test file\", which takes several files at once.";
    const std::string away = "if the disk or network folder that holds it is only away, close DragPelmora, connect "
                             "or mount it, then start DragPelmora again: the test database is opened there as it "
                             "was. Otherwise, ";
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::string told;     // DragPelmora's box, after the new database was made
        std::string awayText;  // what QelDownload's box says before its own way on; empty: the file was deleted
    } cases[] = {
        {"the file gone, the folder keeps the rest",
         [&] { std::ofstream(folder / "QEL_Config.db") << "config"; },
         "The test database '" + database.string() +
             "' was missing: it was deleted or moved since DragPelmora last opened it. DragPelmora made a new, empty "
             "test database in its place, which lists none of the tests registered until now; " + files +
             ".\n\nWhat to do: " + bringBack,
         ""},
        {"an empty folder (a disk not mounted there)", [] {},
         "The test database '" + database.string() + "' was not found, and the folder '" + folder.string() +
             "' that held it is empty or not there: the disk or network folder that holds it may not be connected or "
             "mounted now, or it was deleted or moved since DragPelmora last opened it. DragPelmora made a new, "
             "empty test database in its place, which lists none of the tests registered until now; " + files +
             ".\n\nWhat to do: " + away + bringBack,
         "' is not there, and the folder '" + folder.string() + "' that held it is empty or not there: "},
        {"a link to a file not there yet, its folder keeps the rest",
         [&] {
             fs::create_directories(disk);
             std::ofstream(disk / "notes.txt") << "x";
             fs::create_symlink("../disk/tests.db", database);
         },
         "The test database '" + database.string() + "' (a link to '" + (disk / "tests.db").string() +
             "') was missing: the file the link leads to was deleted or moved since DragPelmora last opened it. "
             "DragPelmora made a new, empty test database where the link leads, '" + (disk / "tests.db").string() +
             "', which lists none of the tests registered until now; " + files + ".\n\nWhat to do: " + bringBack,
         ""},
        {"a link into an empty folder",
         [&] {
             fs::create_directories(disk);
             fs::create_symlink(disk / "tests.db", database);
             std::ofstream(folder / "QEL_Config.db") << "config";
         },
         "The test database '" + database.string() + "' (a link to '" + (disk / "tests.db").string() +
             "') was not found, and the folder '" + disk.string() +
             "' that held it is empty or not there: the disk or network folder that holds it may not be connected "
             "or mounted now, or the file the link leads to was deleted or moved since DragPelmora last opened it. "
             "DragPelmora made a new, empty test database where the link leads, '" + (disk / "tests.db").string() +
             "', which lists none of the tests registered until now; " + files + ".\n\nWhat to do: " + away +
             bringBack,
         "') is not there, and the folder '" + disk.string() + "' that held it is empty or not there: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home);
        fs::create_directories(folder);
        std::ofstream(home / deleted_database::kMainIniName) << "[Test_Database]\r\nOpened=1\r\n";
        c.arrange();
        ASSERT_TRUE(deleted_database::IsGone(home, database));
        const deleted_database::GonePlace place = deleted_database::LookWhereItLay(database);
        // The new database is made where the box says, and the place was looked at before.
        std::string error;
        ASSERT_TRUE(pelmora::CreateDatabaseFromScript(database, pelmora::ShippedDataFolder() / "DrkTest_DB_200run.sql",
                                                      error))
            << error;
        EXPECT_EQ(deleted_database::GoneText(database, data, true, place), c.told);
        const std::string download = deleted_database::GoneText(database, data, false, place);
        if (c.awayText.empty()) {
            EXPECT_NE(download.find("is missing: "), std::string::npos) << download;
            EXPECT_EQ(download.find("mounted"), std::string::npos) << download;
        } else {
            EXPECT_NE(download.find(c.awayText), std::string::npos) << download;
            EXPECT_NE(download.find("What to do: if the disk or network folder that holds it is only away, close "
                                    "QelDownload, connect or mount it, then start QelDownload again: the test "
                                    "database is opened there as it was. Otherwise, to keep the tests registered "),
                      std::string::npos)
                << download;
        }
        if (fs::is_symlink(database)) {
            EXPECT_TRUE(fs::is_regular_file(disk / "tests.db"));
        }
    }
    // A folder that is not there at all is told as perhaps away too.
    fs::remove_all(folder);
    EXPECT_TRUE(deleted_database::LookWhereItLay(database).folderEmpty);
    fs::remove_all(home);
}

}  // namespace
