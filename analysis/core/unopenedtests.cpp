#include "analysis/core/unopenedtests.h"

#include <string_view>

#include "analysis/core/pelmorasettings.h"
#include "platform/number_text.h"
#include "platform/profile.h"
#include "platform/program_folder.h"

namespace unopened_tests {

namespace {

constexpr const char* kSection = "Unopened_Tests";

std::filesystem::path SettingsFile() { return pelmora::ProgramFolder() / CPelmoraSettings::kMainIniName; }

// An entry is the cause, a blank and the path, as the disk names it: a text
// of the profile layer, whole whatever its letters.
std::string EntryOf(const std::string& path, int cause)
{
    return std::to_string(cause) + " " + path;
}

bool IsOf(std::string_view entry, const std::string& path)
{
    const std::size_t blank = entry.find(' ');
    return blank != std::string_view::npos && entry.substr(blank + 1) == path;
}

}  // namespace

bool TellOnce(const std::string& path, int cause)
{
    pelmora::profile::ProfileFile file(SettingsFile());
    file.Load();
    const std::string entry = EntryOf(path, cause);
    std::string key;
    for (const auto& [name, value] : file.GetTextEntries(kSection)) {
        if (value == entry)
            return true;
        // Another cause of the same file: this one takes its place.
        if (key.empty() && IsOf(value, path))
            key = name;
    }
    for (int n = 1; key.empty(); ++n)
        if (!file.HasKey(kSection, pelmora::FormatC("Test_%d", n)))
            key = pelmora::FormatC("Test_%d", n);
    pelmora::profile::WriteText(SettingsFile(), kSection, key, entry);
    return false;
}

void Forget(const std::string& path)
{
    pelmora::profile::ProfileFile file(SettingsFile());
    file.Load();
    for (const auto& [key, value] : file.GetTextEntries(kSection))
        if (IsOf(value, path))
            pelmora::profile::DeleteKey(SettingsFile(), kSection, key);
}

}  // namespace unopened_tests
