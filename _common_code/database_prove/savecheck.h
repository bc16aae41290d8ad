#pragma once
// Whether what the user changes can be kept: the program folder, the test
// database's folder and file must be writable, their disk not full, and the
// database whole. Asked once at start, so the user hears it before losing any
// work.
#include <filesystem>
#include <string>
#include <vector>

namespace pelmora {
class SqliteDatabase;
}

struct tagSAVE_CHECK {
    std::string reason;  // why changes cannot be saved; empty when they can
    std::string advice;  // "What to do: ..." for the message at start
    std::vector<std::string> missingTables;  // tables the program writes that the test database lacks
    bool programFolderBlocked = false;  // the program folder itself is read-only or on a full disk
};

// The test database's tables the program writes.
tagSAVE_CHECK CheckChangesCanBeSaved(const std::filesystem::path& programFolder,
                                     pelmora::SqliteDatabase& testDatabase);
// The same with no test database to check (nullptr): the program folder only.
tagSAVE_CHECK CheckChangesCanBeSaved(const std::filesystem::path& programFolder,
                                     pelmora::SqliteDatabase* testDatabase);

// The message at start for a check with a reason.
std::string ChangesNotSavedMessage(const tagSAVE_CHECK& check);
