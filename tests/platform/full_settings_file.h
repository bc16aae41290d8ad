#pragma once
// A settings file on a full disk, after the start has said why changes cannot
// be saved: every save of that file fails as a full disk makes it fail, until
// SpaceAgain() or the end of the scope, so that a failing test leaves the
// next one a disk with space and no reason standing.
#include <filesystem>
#include <string>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/program_folder.h"

namespace pelmora::testing {

class FullSettingsFile {
public:
    FullSettingsFile(std::filesystem::path file, std::string reason) {
        AtomicFile::SetFailureHook(
            [file = std::move(file)](const std::filesystem::path& target) { return target == file; });
        SetChangesNotSavedReason(std::move(reason));
    }
    ~FullSettingsFile() { SpaceAgain(); }
    FullSettingsFile(const FullSettingsFile&) = delete;
    FullSettingsFile& operator=(const FullSettingsFile&) = delete;

    // Saves reach the disk again, and the start's reason is gone.
    void SpaceAgain() {
        AtomicFile::SetFailureHook({});
        SetChangesNotSavedReason({});
    }
};

}  // namespace pelmora::testing
