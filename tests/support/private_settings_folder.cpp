// Every test process gets a settings folder and a runtime folder of its own,
// made before main and removed at exit. Tests that start the programs read and
// write the family's settings files (the download settings keep the folder of
// the last save), and each program takes its one-instance lock and socket in
// the runtime folder: processes running side by side (two builds' suites at
// once) must never meet in the user's real folders, nor in the one runtime
// folder Qt falls back to for the whole machine when none is set.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace {

// A socket's path holds at most 107 bytes: the runtime folder stays short
// (a test's own folder and a program's socket name go below it), in the
// system's temporary folder unless that one is too long for it.
constexpr std::size_t kLongestRuntimeBase = 40;

// A fresh folder, mode 0700, named after `prefix` in `base`; empty when none
// could be made.
std::filesystem::path MadeFolder(const std::filesystem::path& base, const char* prefix)
{
    std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
    return ::mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
}

struct PrivateFolders {
    std::filesystem::path settings;
    std::filesystem::path runtime;
    pid_t owner = ::getpid();

    PrivateFolders()
    {
        std::error_code ec;
        const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
        if (ec)
            return;
        settings = MadeFolder(temp, "pelmora_settings_");
        if (!settings.empty())
            ::setenv("XDG_CONFIG_HOME", settings.c_str(), 1);
        runtime = MadeFolder(temp.string().size() <= kLongestRuntimeBase ? temp : "/tmp", "pelmora_run_");
        if (!runtime.empty())
            ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }

    ~PrivateFolders()
    {
        // Only the process that made them removes them, never a forked child.
        if (::getpid() != owner)
            return;
        for (const std::filesystem::path& folder : {settings, runtime}) {
            std::error_code ec;
            if (!folder.empty())
                std::filesystem::remove_all(folder, ec);
        }
    }
};

const PrivateFolders g_privateFolders;

}  // namespace
