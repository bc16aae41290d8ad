#include "_common_code/database_prove/savecheck.h"

#include <sys/stat.h>

#include <cerrno>
#include <exception>
#include <set>
#include <vector>

#include "_common_code/database_recsetbase/sqlitedatabase.h"
#include "platform/atomic_file.h"

namespace fs = std::filesystem;

namespace {

void Add(std::string& text, const std::string& part)
{
    if (!text.empty())
        text += "; ";
    text += part;
}

bool OnSameDisk(const fs::path& a, const fs::path& b)
{
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

constexpr const char* kTables[] = {"TAB_CAMPIONATI", "TAB_PILOTI", "TAB_PISTE", "TAB_PROVE", "TAB_RUN", "TAB_VEICOLI"};

// "the folder", "the folders and the file", ...: what the advice names.
std::string Named(int folders, int files)
{
    const auto part = [](int count, const char* one) {
        return count == 0 ? std::string() : "the " + std::string(one) + (count > 1 ? "s" : "");
    };
    const std::string f = part(folders, "folder");
    const std::string g = part(files, "file");
    return f.empty() ? g : g.empty() ? f : f + " and " + g;
}

}  // namespace

tagSAVE_CHECK CheckChangesCanBeSaved(const fs::path& programFolder, pelmora::SqliteDatabase& testDatabase)
{
    return CheckChangesCanBeSaved(programFolder, &testDatabase);
}

tagSAVE_CHECK CheckChangesCanBeSaved(const fs::path& programFolder, pelmora::SqliteDatabase* testDatabase)
{
    tagSAVE_CHECK check;
    int readOnlyFolders = 0;
    int readOnlyFiles = 0;
    bool incomplete = false;
    bool full = false;
    const std::string noSpace = pelmora::DescribeWriteFailure(ENOSPC).reason;
    // A read-only program folder is not checked for space: its disk may still
    // be full for the database folder.
    bool programDiskFull = false;
    if (pelmora::IsWriteProtected(programFolder)) {
        Add(check.reason, "the program folder '" + programFolder.string() + "' is read-only");
        ++readOnlyFolders;
        check.programFolderBlocked = true;
    } else if (pelmora::IsDiskFull(programFolder)) {
        Add(check.reason, noSpace + " of the program folder '" + programFolder.string() + "'");
        full = programDiskFull = true;
        check.programFolderBlocked = true;
    }
    const fs::path file = testDatabase ? testDatabase->FilePath() : fs::path();
    if (!file.empty()) {
        // Through a link, the database writes its journal beside the file
        // the link names: that is the folder it needs to write.
        const fs::path linked = pelmora::LinkedFile(file);
        const fs::path folder = linked.empty() ? file.parent_path() : linked.parent_path();
        if (folder != programFolder && pelmora::IsWriteProtected(folder)) {
            Add(check.reason, "the database folder '" + folder.string() + "' is read-only");
            ++readOnlyFolders;
        } else if (folder != programFolder && !(programDiskFull && OnSameDisk(folder, programFolder)) &&
                   pelmora::IsDiskFull(folder)) {
            Add(check.reason, noSpace + " of the database folder '" + folder.string() + "'");
            full = true;
        }
        if (pelmora::IsWriteProtected(file)) {
            Add(check.reason, "the test database '" + file.string() + "'" + pelmora::LinkNote(file) + " is read-only");
            ++readOnlyFiles;
        }
        std::set<std::string> present;
        try {
            for (const pelmora::SqlRow& row : testDatabase->Query("SELECT name FROM sqlite_master WHERE type = 'table'"))
                present.insert(pelmora::SqlValueToText(row.at(0)));
        } catch (const std::exception&) {
            present.clear();
        }
        std::string missing;
        for (const char* table : kTables) {
            if (!present.count(table)) {
                missing += (missing.empty() ? "" : ", ") + std::string(table);
                check.missingTables.emplace_back(table);
            }
        }
        if (!missing.empty()) {
            Add(check.reason, "the test database '" + file.string() + "' has no table " + missing);
            incomplete = true;
        }
    }
    if (readOnlyFolders + readOnlyFiles > 0)
        check.advice = "What to do: make " + Named(readOnlyFolders, readOnlyFiles) + " named above writable for your user";
    if (full)
        check.advice += std::string(check.advice.empty() ? "What to do: " : "; ") + "free some space on that disk";
    if (incomplete)
        check.advice += std::string(check.advice.empty() ? "What to do: " : "; ") +
                        "restore the test database from a backup, or move it out of its folder so that the program "
                        "makes a new empty one";
    if (!check.advice.empty())
        check.advice += ", then start the program again.";
    return check;
}

std::string ChangesNotSavedMessage(const tagSAVE_CHECK& check)
{
    return "Changes cannot be saved: " + check.reason + ".\nThe program starts, but what you change will be lost.\n" +
           check.advice;
}
