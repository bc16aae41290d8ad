// Reads any byte string as an INI file through the profile layer, then writes
// into it and reads back what was written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto path = fuzzsupport::WriteInput("fuzz.ini", data, size);
    for (const auto& section : pelmora::profile::GetSections(path)) {
        for (const auto& key : pelmora::profile::GetKeys(path, section)) {
            pelmora::profile::GetString(path, section, key, "");
            pelmora::profile::GetInt(path, section, key, 0);
        }
    }
    if (!pelmora::profile::WriteString(path, "General", "Key", "value 1")) std::abort();
    if (pelmora::profile::GetString(path, "General", "Key", "") != "value 1") std::abort();
    // Any bytes at all, line breaks and quotes included, read back as written.
    const std::string value(reinterpret_cast<const char*>(data), size < 64 ? size : 64);
    if (!pelmora::profile::WriteString(path, "General", "Key", value)) std::abort();
    if (pelmora::profile::GetString(path, "General", "Key", "none") != value) std::abort();
    // A hand-edited file may hold a key or a section twice and a delete removes
    // the first only, so nothing is asserted after it.
    pelmora::profile::DeleteKey(path, "General", "Key");
    pelmora::profile::DeleteSection(path, "General");
    fuzzsupport::CleanData();
    return 0;
}
