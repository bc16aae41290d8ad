#include "analysis/core/unopenedtests.h"

#include <string_view>

#include "analysis/core/pelmorasettings.h"
#include "platform/number_text.h"
#include "platform/profile.h"
#include "platform/program_folder.h"
#include "platform/text_codec.h"

namespace unopened_tests {

namespace {

constexpr const char* kSection = "Unopened_Tests";

std::filesystem::path SettingsFile() { return pelmora::ProgramFolder() / CPelmoraSettings::kMainIniName; }

// An entry is the cause, a blank and the path (Windows-1252, as the file keeps texts).
std::string EntryOf(const std::string& path, int cause)
{
    return std::to_string(cause) + " " + pelmora::Utf8ToCp1252(path);
}

bool IsOf(std::string_view entry, const std::string& path)
{
    const std::size_t blank = entry.find(' ');
    return blank != std::string_view::npos && entry.substr(blank + 1) == pelmora::Utf8ToCp1252(path);
}

}  // namespace

bool TellOnce(const std::string& path, int cause)
{
    pelmora::profile::ProfileFile file(SettingsFile());
    file.Load();
    const std::string entry = EntryOf(path, cause);
    std::string key;
    for (const auto& [name, value] : file.GetEntries(kSection)) {
        if (value == entry)
            return true;
        // Another cause of the same file: this one takes its place.
        if (key.empty() && IsOf(value, path))
            key = name;
    }
    for (int n = 1; key.empty(); ++n)
        if (!file.HasKey(kSection, pelmora::FormatC("Test_%d", n)))
            key = pelmora::FormatC("Test_%d", n);
    pelmora::profile::WriteString(SettingsFile(), kSection, key, entry);
    return false;
}

void Forget(const std::string& path)
{
    pelmora::profile::ProfileFile file(SettingsFile());
    file.Load();
    for (const auto& [key, value] : file.GetEntries(kSection))
        if (IsOf(value, path))
            pelmora::profile::DeleteKey(SettingsFile(), kSection, key);
}

}  // namespace unopened_tests
