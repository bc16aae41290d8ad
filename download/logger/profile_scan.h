#pragma once
// Reads of the family's settings files as the formatted scans of the C
// library read them: a leading number after blanks, text after it ignored,
// and a value cut to the size of the buffer it was read into.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/profile.h"

namespace qeldownload::profile_scan {

using pelmora::profile::ProfileFile;

// Values are read into buffers of 40 characters.
constexpr std::size_t kValueChars = 39;
// Paths and names are read whole, however long: cut, a path would name
// another file or folder, and a name another thing.
constexpr std::size_t kWholeValue = std::string::npos;

inline std::string_view SkipBlanks(std::string_view t)
{
    const std::size_t at = t.find_first_not_of(" \t\r\n\v\f");
    return at == std::string_view::npos ? std::string_view{} : t.substr(at);
}

// Takes a '+' or a '-' off the front of the text; true for '-'.
inline bool TakeSign(std::string_view& t)
{
    if (t.empty() || (t[0] != '+' && t[0] != '-')) return false;
    const bool negative = t[0] == '-';
    t.remove_prefix(1);
    return negative;
}

inline bool StartsWithDigit(std::string_view t) { return !t.empty() && t[0] >= '0' && t[0] <= '9'; }

// A formatted scan of a leading integer ("%d") that takes the number off the
// front of the text: false when the text starts with no number (one sign,
// then digits), and the field and the text are left as they were.
inline bool TakeInt(std::string_view& text, std::int32_t& out)
{
    std::string_view t = SkipBlanks(text);
    const bool negative = TakeSign(t);
    if (!StartsWithDigit(t)) return false;
    long long value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (ec != std::errc() && ec != std::errc::result_out_of_range) return false;
    if (ec == std::errc::result_out_of_range) value = std::numeric_limits<std::int32_t>::max();
    if (negative) value = -value;
    out = static_cast<std::int32_t>(std::clamp<long long>(value, std::numeric_limits<std::int32_t>::min(),
                                                          std::numeric_limits<std::int32_t>::max()));
    text = t.substr(static_cast<std::size_t>(end - t.data()));
    return true;
}

// A formatted scan of a leading integer ("%d"): false when the text starts
// with no number, and the field is left as it was.
inline bool ScanInt(std::string_view text, std::int32_t& out) { return TakeInt(text, out); }

// "%u": a leading decimal number read as unsigned, kept in 32 bits; a minus
// sign gives the same bits as the negative number (-5 reads as 4294967291).
// False when the text starts with no number, and the field is left as it was.
inline bool ScanUnsigned(std::string_view text, std::uint32_t& out)
{
    std::string_view t = SkipBlanks(text);
    const bool negative = TakeSign(t);
    unsigned long long value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (end == t.data() || (ec != std::errc() && ec != std::errc::result_out_of_range)) return false;
    if (ec == std::errc::result_out_of_range) value = std::numeric_limits<unsigned long long>::max();
    if (negative) value = 0ULL - value;
    out = static_cast<std::uint32_t>(value);
    return true;
}

// "%f": a leading decimal number.
inline bool ScanFloat(std::string_view text, float& out)
{
    std::string_view t = SkipBlanks(text);
    const bool negative = TakeSign(t);
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) return false;  // one sign only
    double value = 0.0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (end == t.data() || ec != std::errc()) return false;
    out = static_cast<float>(negative ? -value : value);
    return true;
}

inline std::string Read(const ProfileFile& profile, std::string_view section, std::string_view key,
                 std::string_view defaultValue, std::size_t chars = kValueChars)
{
    std::string value = profile.GetString(section, key, defaultValue);
    if (value.size() > chars) value.resize(chars);
    return value;
}

inline ProfileFile Loaded(const std::filesystem::path& file)
{
    ProfileFile profile(file);
    profile.Load();
    return profile;
}

}  // namespace qeldownload::profile_scan
