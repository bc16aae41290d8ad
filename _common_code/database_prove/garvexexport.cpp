/*
 * Finds export text files in one folder and reads single values from their INI section. A caller
 * lists the files, may check the run code of each by its path, then selects one with SetFile
 * before asking for keys. ReadRunCode takes its own path and leaves that selection alone. Reads go
 * through ReadKey, which loads the file anew each time, so nothing is cached between calls.
 */
#include "_common_code/database_prove/garvexexport.h"

#include <cctype>
#include <limits>

#include "platform/number_text.h"
#include "platform/profile.h"
#include "platform/program_folder.h"
#include "platform/text_codec.h"

namespace {

constexpr std::string_view kSection = "Garvex";
constexpr std::string_view kPrefix = "garvexexport_";
constexpr std::string_view kSuffix = ".txt";
// The logbook's values fit a buffer of 255 characters.
constexpr std::size_t kLongestValue = 254;

// "Garvexexport_*.txt", whatever the case of the name.
bool IsExportFileName(std::string_view name)
{
    const std::string lower = pelmora::AsciiLowered(name);
    // The shortest match is the 13-character prefix plus the 4-character suffix, with nothing
    // between them.
    return lower.size() >= kPrefix.size() + kSuffix.size() && lower.starts_with(kPrefix) && lower.ends_with(kSuffix);
}

// A key's text, present or not; a file that cannot be read holds no key.
bool ReadKey(const std::string& file, std::string_view key, std::string& text)
{
    text.clear();
    if (file.empty()) return false;
    pelmora::profile::ProfileFile profile(file);
    if (!profile.Load() || !profile.HasKey(kSection, key)) return false;
    text = profile.GetString(kSection, key, "");
    if (text.size() > kLongestValue) text.resize(kLongestValue);
    return true;
}

}  // namespace

// An empty folder stands for the program's own folder.
CSlipExportFileAccess::CSlipExportFileAccess(std::filesystem::path programFolder)
    : m_programFolder(programFolder.empty() ? pelmora::ProgramFolder() : std::move(programFolder))
{
}

int CSlipExportFileAccess::FindExportFiles(std::vector<std::string>* list) const
{
    if (list == nullptr) return 0;
    list->clear();
    std::error_code ec;
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list and 0; an error midway ends the walk but
    // keeps the names found so far.
    for (std::filesystem::directory_iterator it(m_programFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // A separate error code, so one entry whose type cannot be told is passed over without
        // ending the walk.
        std::error_code typeError;
        if (IsExportFileName(name) && it->is_regular_file(typeError)) names.push_back(name);
    }
    // Directory order is arbitrary: apply in name order, so two exports of the
    // same run land in the order the logbook numbered them.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) list->push_back(GetProgramFilePath(name));
    return list->empty() ? 0 : 1;
}

std::string CSlipExportFileAccess::GetProgramFilePath(const std::string& name) const
{
    return (m_programFolder / name).string();
}

int CSlipExportFileAccess::ReadRunCode(const std::string& path, std::int32_t& code) const
{
    // Stays -1 on every failing return; a missing key leaves the text empty and ends at the first
    // check.
    code = -1;
    std::string text;
    ReadKey(path, "CODICE_RUN", text);
    // A decimal integer; text after it is ignored.
    const std::string_view t = text;
    const std::size_t start = t.find_first_not_of(" \t\r\n\v\f");
    if (start == std::string_view::npos) return 0;
    std::size_t end = start;
    if (end < t.size() && (t[end] == '+' || t[end] == '-')) ++end;
    const std::size_t digits = end;
    while (end < t.size() && std::isdigit(static_cast<unsigned char>(t[end]))) ++end;
    if (end == digits) return 0;
    long long value = 0;
    // With " 42abc", start is 1 and end is 3, so only "42" is parsed.
    if (!pelmora::ParseInt(t.substr(start, end - start), value)) return 0;
    // Checked in the wider type before narrowing: 2147483648 is refused, not wrapped.
    if (value < 0 || value > std::numeric_limits<std::int32_t>::max()) return 0;
    code = static_cast<std::int32_t>(value);
    return 1;
}

void CSlipExportFileAccess::SetFile(const std::string& path) { m_strFile = path; }

// Empty for a missing key and for an empty value alike; HasKey tells them apart.
std::string CSlipExportFileAccess::ReadKeyText(std::string_view key) const
{
    std::string text;
    ReadKey(m_strFile, key, text);
    return text;
}

bool CSlipExportFileAccess::HasKey(std::string_view key) const
{
    std::string text;
    return ReadKey(m_strFile, key, text);
}
