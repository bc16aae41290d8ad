/*
 * Formats and parses numbers with '.' as the decimal point, whatever locale the process or thread
 * has set. Formatting switches the calling thread to a shared "C" locale and back, while parsing
 * relies on from_chars, which ignores locales. The four parsers first trim blanks and drop a plus
 * sign; the strict pair then demands that the whole text be used up, the lenient pair takes a
 * leading number.
 */
#include "platform/number_text.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <locale.h>

namespace pelmora {
namespace {

locale_t CLocale() {
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

std::string_view TrimAsciiBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// from_chars takes no leading '+'; the files and users may write one.
std::string_view SkipPlus(std::string_view s) {
    // "+5" becomes "5", but "+-5" and a lone "+" stay as they are, so from_chars still rejects
    // them.
    if (s.size() > 1 && s.front() == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
    return s;
}

}  // namespace

std::string FormatC(const char* printfFormat, ...) {
    // uselocale is per thread, so other threads keep their locale.
    locale_t previous = uselocale(CLocale());
    va_list args;
    va_start(args, printfFormat);
    va_list copy;
    va_copy(copy, args);
    // Measuring uses up the copy, leaving args fresh for the second pass.
    int n = std::vsnprintf(nullptr, 0, printfFormat, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        // One more for the terminator: "3.14" needs 5 bytes, then is cut back to 4.
        out.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), printfFormat, args);
        out.resize(static_cast<std::size_t>(n));
    }
    va_end(args);
    uselocale(previous);
    return out;
}

bool ParseDouble(std::string_view text, double& out) {
    std::string_view t = SkipPlus(TrimAsciiBlanks(text));
    if (t.empty()) return false;
    double value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // "12abc" stops early and fails, leaving out untouched; "inf" and "nan" pass.
    if (ec != std::errc() || end != t.data() + t.size()) return false;
    out = value;
    return true;
}

bool ParseInt(std::string_view text, long long& out) {
    std::string_view t = SkipPlus(TrimAsciiBlanks(text));
    if (t.empty()) return false;
    long long value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (ec != std::errc() || end != t.data() + t.size()) return false;
    out = value;
    return true;
}

double LeadingDouble(std::string_view text) {
    std::string_view t = SkipPlus(TrimAsciiBlanks(text));
    double value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (ec == std::errc::result_out_of_range) return value;
    return ec == std::errc() ? value : 0.0;
}

long LeadingInt(std::string_view text) {
    std::string_view t = SkipPlus(TrimAsciiBlanks(text));
    long value = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // "12abc" gives 12, but a number too large for long gives 0, not the nearest limit.
    return ec == std::errc() ? value : 0;
}

}  // namespace pelmora
