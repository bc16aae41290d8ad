#pragma once
// A test database that was there and is gone. DragPelmora makes the test
// database at a start that finds none, and its main settings file keeps that
// a start opened one: a later start of either program that finds no file
// where the database lies knows it was deleted or moved since, where a first
// start of a fresh program folder finds none because none was made yet.
#include <filesystem>
#include <string>

namespace deleted_database {

// Where it is kept: [Test_Database] Opened=1 in DragPelmora's main settings file.
inline constexpr const char* kMainIniName = "DragPelmoraMain.ini";
inline constexpr const char* kSection = "Test_Database";
inline constexpr const char* kKey = "Opened";

// Keeps that a start opened the test database (written once, when not kept yet).
void RememberOpened(const std::filesystem::path& programFolder);

// Whether the test database is gone: a start opened it before, and nothing
// (no file, folder or link) has its name now.
bool IsGone(const std::filesystem::path& programFolder, const std::filesystem::path& databaseFile);

// Why a start cannot look at the test database's path, where the look fails
// for another reason than that nothing has its name (a loop of links, a
// folder the user may not search): the system's error number; 0 when the
// look tells whether the file is there.
int UnreachableError(const std::filesystem::path& databaseFile);

// The box a start shows for a test database it cannot reach: the file may
// still be there, so it is neither told as gone nor replaced by a new one
// (dragPelmora: the program that would make one); the system's reason and
// what to do.
std::string UnreachableText(const std::filesystem::path& databaseFile, int error, bool dragPelmora);

// Where a gone database lay, looked at before a new one is made there: the
// file a link at its path leads to (empty without a link), and whether the
// folder that held it (the link's file's) holds nothing at all or is not
// there: a disk or a network folder that is not mounted shows so, while a
// database that was deleted or moved leaves the rest of its folder.
struct GonePlace {
    std::filesystem::path linkedFile;
    bool folderEmpty = false;
};
GonePlace LookWhereItLay(const std::filesystem::path& databaseFile);

// The box a start shows for a database that is gone: DragPelmora's (madeNew)
// made a new, empty one in its place (where a link at its path leads);
// QelDownload's saves without it. Both name the database, say what became of
// the tests and how to bring them back; a database whose folder is empty is
// told as perhaps only away, with how to bring its disk back first.
std::string GoneText(const std::filesystem::path& databaseFile, const std::filesystem::path& dataFolder,
                     bool madeNew, const GonePlace& place = {});

}  // namespace deleted_database
