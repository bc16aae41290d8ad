#pragma once
// Shared by the fuzz targets: one program folder per process, with the
// configuration database made once, and a scratch file the input is written to.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/notifier.h"
#include "platform/program_folder.h"

namespace fuzzsupport {

inline const std::filesystem::path& Folder()
{
    static const std::filesystem::path folder = [] {
        auto f = std::filesystem::temp_directory_path() / ("pelmora_fuzz_" + std::to_string(::getpid()));
        std::filesystem::create_directories(f / "DATABASE");
        std::filesystem::create_directories(f / "DATA");
        pelmora::SetProgramFolderOverride(f);
        pelmora::SetUserConfigFolderOverride(f / "config");
        // Messages would print for every refused input: answer them silently.
        pelmora::SetMessageHandler([](const pelmora::Message&) { return 1; });
        pelmora::SetTraceSink([](std::string_view) {});
        return f;
    }();
    return folder;
}

inline std::filesystem::path WriteInput(const std::string& name, const std::uint8_t* data, std::size_t size)
{
    const auto path = Folder() / "DATA" / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

// Everything an input may have left behind, except the databases.
inline void CleanData()
{
    std::error_code ec;
    std::filesystem::remove_all(Folder() / "DATA", ec);
    std::filesystem::create_directories(Folder() / "DATA", ec);
}

}  // namespace fuzzsupport
