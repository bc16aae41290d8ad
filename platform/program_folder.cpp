/*
 * Works out which folders the program uses for its own files, per-user configuration and shipped
 * data, and holds one shared reason why changes cannot be saved. Each folder lookup tries its
 * override first, then falls back to the environment or the executable's location. Nothing is
 * cached, so a changed override or variable shows at the next call. One mutex guards the three
 * overrides, another the reason text, which is added to messages and later found again in them.
 */
#include "platform/program_folder.h"

#include <cstdlib>
#include <mutex>
#include <system_error>

#include <unistd.h>

namespace pelmora {
namespace {

// A function-local static is built on first use, so setters also work during static initialization
// elsewhere.
std::mutex& FolderGuard() {
    static std::mutex m;
    return m;
}

std::filesystem::path& Override() {
    static std::filesystem::path p;
    return p;
}

std::filesystem::path Absolute(const std::filesystem::path& p) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(p, ec);
    return (ec ? p : abs).lexically_normal();
}

// Normalizing keeps a final slash, so "/a/b/" becomes "/a/b" here, while the root "/" stays.
std::filesystem::path WithoutTrailingSlash(std::filesystem::path p) {
    std::string s = p.generic_string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return std::filesystem::path(s);
}

// Creating entries in a folder needs search permission as well as write permission.
bool IsWritableFolder(const std::filesystem::path& p) {
    return ::access(p.c_str(), W_OK | X_OK) == 0;
}

std::filesystem::path& ConfigOverride() {
    static std::filesystem::path p;
    return p;
}

std::filesystem::path& DataOverride() {
    static std::filesystem::path p;
    return p;
}

std::filesystem::path XdgFolder() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "DragPelmora";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/tmp") / ".local/share/DragPelmora";
}

}  // namespace

std::filesystem::path ExecutableFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path(ec);
    return exe.parent_path();
}

// An empty path removes the override, since lookups treat empty as not set.
void SetProgramFolderOverride(std::filesystem::path folder) {
    std::lock_guard lock(FolderGuard());
    Override() = std::move(folder);
}

std::filesystem::path ProgramFolder() {
    std::filesystem::path folder;
    {
        std::lock_guard lock(FolderGuard());
        folder = Override();
    }
    if (folder.empty()) {
        if (const char* home = std::getenv("PELMORA_HOME"); home && *home) {
            folder = home;
        } else {
            folder = ExecutableFolder();
            // An installation the user cannot write to, such as a system folder, moves the
            // program's files to the user's data folder.
            if (!IsWritableFolder(folder)) folder = XdgFolder();
        }
    }
    folder = WithoutTrailingSlash(Absolute(folder));
    std::error_code ec;
    // A failure here is ignored: the path comes back even when the folder could not be created.
    std::filesystem::create_directories(folder, ec);
    return folder;
}

void SetUserConfigFolderOverride(std::filesystem::path folder) {
    std::lock_guard lock(FolderGuard());
    ConfigOverride() = std::move(folder);
}

std::filesystem::path UserConfigFolder() {
    std::filesystem::path folder;
    {
        std::lock_guard lock(FolderGuard());
        folder = ConfigOverride();
    }
    if (folder.empty()) {
        if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
            folder = std::filesystem::path(xdg) / "DragPelmora";
        } else {
            const char* home = std::getenv("HOME");
            folder = std::filesystem::path(home && *home ? home : "/tmp") / ".config/DragPelmora";
        }
    }
    folder = WithoutTrailingSlash(Absolute(folder));
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return folder;
}

void SetShippedDataFolderOverride(std::filesystem::path folder) {
    std::lock_guard lock(FolderGuard());
    DataOverride() = std::move(folder);
}

std::filesystem::path ShippedDataFolder() {
    {
        std::lock_guard lock(FolderGuard());
        // The returned copy is made before the lock is released.
        if (!DataOverride().empty()) return DataOverride();
    }
    std::error_code ec;
    auto beside = ExecutableFolder() / "data";
    if (std::filesystem::is_directory(beside, ec)) return beside;
#ifdef PELMORA_SOURCE_DIR
    return std::filesystem::path(PELMORA_SOURCE_DIR) / "data";
#else
    return beside;
#endif
}

namespace {

std::mutex& ReasonGuard() {
    static std::mutex m;
    return m;
}

std::string& Reason() {
    static std::string reason;
    return reason;
}

}  // namespace

void SetChangesNotSavedReason(std::string reason) {
    std::lock_guard lock(ReasonGuard());
    Reason() = std::move(reason);
}

std::string ChangesNotSavedReason() {
    std::lock_guard lock(ReasonGuard());
    return Reason();
}

namespace {

std::string ChangesNotSavedAddition(const std::string& reason) { return "\n\nChanges cannot be saved: " + reason + "."; }

}  // namespace

std::string WithChangesNotSavedReason(std::string text) {
    const std::string reason = ChangesNotSavedReason();
    if (!reason.empty()) text += ChangesNotSavedAddition(reason);
    return text;
}

// Gives the offset where the added reason starts, or the text's size when there is none. With the
// reason "disk full" the addition is 37 characters, so "Oops" plus it, 41 long, gives 4. The match
// uses the current reason, so text built under an earlier, different one gives its full size.
std::size_t ChangesNotSavedReasonAt(std::string_view text) {
    const std::string reason = ChangesNotSavedReason();
    if (reason.empty()) return text.size();
    const std::string addition = ChangesNotSavedAddition(reason);
    return text.ends_with(addition) ? text.size() - addition.size() : text.size();
}

}  // namespace pelmora
