// Every test process gets a settings folder of its own, made before main and
// removed at exit. Tests that start the programs read and write the family's
// settings files (the download settings keep the folder of the last save), and
// processes running side by side must never meet in the user's real folder.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace {

struct PrivateSettingsFolder {
    std::filesystem::path folder;
    pid_t owner = ::getpid();

    PrivateSettingsFolder()
    {
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "pelmora_settings_XXXXXX").string();
        if (ec || ::mkdtemp(pattern.data()) == nullptr)
            return;
        folder = pattern;
        ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    }

    ~PrivateSettingsFolder()
    {
        // Only the process that made it removes it, never a forked child.
        std::error_code ec;
        if (!folder.empty() && ::getpid() == owner)
            std::filesystem::remove_all(folder, ec);
    }
};

const PrivateSettingsFolder g_privateSettingsFolder;

}  // namespace
