/*
 * Tells a test database that was deleted or moved from one that was never opened or cannot be
 * reached, and words the message for the user. RememberOpened leaves a mark in the program
 * folder's INI file, and IsGone reports a missing file only when that mark is there.
 * UnreachableError covers paths the system fails to look at, and its number feeds UnreachableText.
 * LookWhereItLay collects what GoneText needs to explain the loss. Nothing here opens or creates a
 * database.
 */
#include "_common_code/database_prove/deleteddatabase.h"

#include <cerrno>
#include <system_error>

#include "_common_code/database_prove/handoverplaces.h"
#include "platform/atomic_file.h"
#include "platform/profile.h"

namespace fs = std::filesystem;

namespace deleted_database {

namespace {

fs::path MainIni(const fs::path& programFolder) { return programFolder / kMainIniName; }

}  // namespace

void RememberOpened(const fs::path& programFolder)
{
    const fs::path ini = MainIni(programFolder);
    // The mark is written only when it is not there yet, so later opens leave the INI file alone.
    if (pelmora::profile::GetInt(ini, kSection, kKey, 0) != 1)
        pelmora::profile::WriteString(ini, kSection, kKey, "1");
}

bool IsGone(const fs::path& programFolder, const fs::path& databaseFile)
{
    std::error_code ec;
    // Through a link, the file the link names: when it is gone, the open
    // makes a new one there, and the link stays.
    const fs::file_status status = fs::status(databaseFile, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        return false;  // what cannot be looked at is not known to be gone
    // Both must hold: without the mark no earlier opening is on record, so a missing file is taken
    // for a first start and not for a loss.
    return status.type() == fs::file_type::not_found &&
           pelmora::profile::GetInt(MainIni(programFolder), kSection, kKey, 0) == 1;
}

// Gives 0 when the file can be looked at or its path leads nowhere, otherwise the system's error
// number, which UnreachableText compares with ELOOP, EACCES and EPERM.
int UnreachableError(const fs::path& databaseFile)
{
    std::error_code ec;
    (void)fs::status(databaseFile, ec);
    if (!ec || ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory)
        return 0;
    return ec.value();
}

std::string UnreachableText(const fs::path& databaseFile, int error, bool dragPelmora)
{
    const std::string program = dragPelmora ? "DragPelmora" : "QelDownload";
    // An error without its own advice below keeps this general one. The advice starts in lower
    // case because it follows "What to do: ".
    std::string action = "make the test database reachable again";
    if (error == ELOOP)
        action = "mend the links on the path of the test database: one of them leads back to itself, at once or "
                 "through others";
    else if (error == EACCES || error == EPERM)
        action = "give your user the right to open each folder on the path of the test database";
    return "The test database '" + databaseFile.string() +
           "' cannot be reached: " + pelmora::UnreachableFileReason(error) + ". It may still be there, so " + program +
           (dragPelmora ? " neither takes it as deleted nor makes a new, empty one in its place."
                        : " does not take it as deleted.") +
           "\n\nWhat to do: " + action + ", then start " + program + " again.";
}

// Has to run before a new database is made: the new file would lie in the folder, which would then
// no longer be empty.
GonePlace LookWhereItLay(const fs::path& databaseFile)
{
    GonePlace place;
    const fs::path file = pelmora::LinkedFile(databaseFile);
    if (!file.empty() && file != databaseFile)
        place.linkedFile = file;
    // For a link, the folder of the file it leads to counts, since the link itself may lie on
    // another disk.
    const fs::path folder = (place.linkedFile.empty() ? databaseFile : place.linkedFile).parent_path();
    std::error_code ec;
    const fs::file_status status = fs::status(folder, ec);
    // A disk that is not mounted can leave its mount folder empty or take the folder away with it,
    // so both cases set the same flag.
    if (status.type() == fs::file_type::not_found) {
        place.folderEmpty = true;
    } else if (fs::is_directory(status)) {
        // An iterator that failed to open also equals the end iterator, so ec must be checked
        // before the folder counts as empty.
        const fs::directory_iterator entries(folder, ec);
        place.folderEmpty = !ec && entries == fs::directory_iterator();
    }
    return place;
}

// madeNew chooses the program that speaks: DragPelmora, which has already made an empty database,
// or QelDownload, which leaves that to DragPelmora's next start. The old file is therefore to be
// put back over the new one, or before that start.
std::string GoneText(const fs::path& databaseFile, const fs::path& dataFolder, bool madeNew, const GonePlace& place)
{
    const std::string files = "their test files stay where they are (those QelDownload saved lie in the DATA folder '" +
                              dataFolder.string() + "')";
    const bool linked = !place.linkedFile.empty();
    const std::string linkedFile = linked ? pelmora::ShownPath(place.linkedFile).string() : std::string();
    std::string named = "The test database '" + databaseFile.string() + "'";
    if (linked)
        named += " (a link to '" + linkedFile + "')";
    // What became of it: a folder left empty may be a disk that is away.
    const std::string it = linked ? "the file the link leads to" : "it";
    std::string what;
    if (place.folderEmpty)
        what = std::string(madeNew ? " was not found" : " is not there") + ", and the folder '" +
               pelmora::ShownPath((linked ? place.linkedFile : databaseFile).parent_path()).string() +
               "' that held it is empty or not there: the disk or network folder that holds it may not be connected "
               "or mounted now, or " + it + " was deleted or moved since DragPelmora last opened it.";
    else
        what = std::string(madeNew ? " was missing: " : " is missing: ") + it +
               " was deleted or moved since DragPelmora last opened it.";
    // The result is empty or ends in "Otherwise, ", so the advice added after it begins in lower
    // case and reads on either way.
    const auto awayFirst = [&](const std::string& program) {
        return place.folderEmpty ? "if the disk or network folder that holds it is only away, close " + program +
                                       ", connect or mount it, then start " + program +
                                       " again: the test database is opened there as it was. Otherwise, "
                                 : std::string();
    };
    if (madeNew) {
        const std::string made = linked ? " made a new, empty test database where the link leads, '" + linkedFile + "'"
                                        : " made a new, empty test database in its place";
        const std::string todo = awayFirst("DragPelmora") +
                           "to bring the tests back as they were, close DragPelmora, put the old database file back "
                           "in its place from your backup (over the new, empty one), then start DragPelmora again. "
                           "Without a copy, register the test files again with \"Import test file\", which takes "
                           "several files at once.";
        return named + what + " DragPelmora" + made + ", which lists none of the tests registered until now; " + files +
               ".\n\nWhat to do: " + todo;
    }
    const std::string todo = awayFirst("QelDownload") +
                       "to keep the tests registered until now, put the old database file back in its place from "
                       "your backup before DragPelmora starts again. Without it, DragPelmora's next start makes a "
                       "new, empty test database, which lists none of the tests registered until now; " + files +
                       ", and DragPelmora's \"Import test file\" registers them again.";
    return named + what +
           " QelDownload saves the tests it downloads meanwhile without registering them; DragPelmora registers "
           "each one when it opens it.\n\nWhat to do: " + todo;
}

}  // namespace deleted_database
