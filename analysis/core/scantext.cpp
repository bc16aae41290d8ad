/*
 * Reads numbers, words and single characters from the front of a text, moving one shared position
 * forward as each is taken. The number readers skip blanks, then look ahead with a local index and
 * store it as the position only on success. A failed number read therefore leaves the caller's
 * value and any sign untouched, though the blanks stay consumed. The free functions run a fresh
 * scanner over the text for a single number and drop the position, so what follows the number goes
 * unnoticed.
 */
#include "analysis/core/scantext.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void TextScanner::SkipBlanks()
{
    while (m_pos < m_text.size() && IsBlank(m_text[m_pos]))
        ++m_pos;
}

bool TextScanner::Int(int& value)
{
    SkipBlanks();
    std::size_t p = m_pos;
    bool negative = false;
    if (p < m_text.size() && (m_text[p] == '+' || m_text[p] == '-'))
        negative = m_text[p++] == '-';
    if (p >= m_text.size() || !IsDigit(m_text[p]))
        return false;
    long long magnitude = 0;
    // One more than the largest int, so that -2147483648 keeps its exact value; the clamp below
    // brings a positive 2147483648 down to 2147483647.
    constexpr long long kLimit = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    while (p < m_text.size() && IsDigit(m_text[p])) {
        // Capped at every digit, so a digit string of any length cannot overflow the 64-bit
        // magnitude, yet all its digits are consumed.
        magnitude = std::min(magnitude * 10 + (m_text[p] - '0'), kLimit);
        ++p;
    }
    const long long signedValue = negative ? -magnitude : magnitude;
    value = static_cast<int>(std::clamp<long long>(signedValue, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
    m_pos = p;
    return true;
}

bool TextScanner::Float(float& value)
{
    SkipBlanks();
    std::size_t p = m_pos;
    bool negative = false;
    if (p < m_text.size() && (m_text[p] == '+' || m_text[p] == '-'))
        negative = m_text[p++] == '-';
    // Starts after the sign because from_chars takes no leading '+'; the minus is applied at the
    // end.
    const std::size_t numberStart = p;
    std::size_t digits = 0;
    while (p < m_text.size() && IsDigit(m_text[p])) { ++p; ++digits; }
    if (p < m_text.size() && m_text[p] == '.') {
        ++p;
        while (p < m_text.size() && IsDigit(m_text[p])) { ++p; ++digits; }
    }
    if (digits == 0)
        return false;
    if (p < m_text.size() && (m_text[p] == 'e' || m_text[p] == 'E')) {
        std::size_t e = p + 1;
        if (e < m_text.size() && (m_text[e] == '+' || m_text[e] == '-'))
            ++e;
        // The exponent counts only with a digit in it: "2e+x" gives 2 and leaves "e+x" unread.
        if (e < m_text.size() && IsDigit(m_text[e])) {
            while (e < m_text.size() && IsDigit(m_text[e]))
                ++e;
            p = e;
        }
    }
    float parsed = 0.0f;
    const auto [end, error] = std::from_chars(m_text.data() + numberStart, m_text.data() + p, parsed);
    (void)end;
    if (error == std::errc::result_out_of_range) {
        // Too large becomes infinite, too small zero, as the C library gives them.
        double wide = 0.0;
        std::from_chars(m_text.data() + numberStart, m_text.data() + p, wide);
        parsed = std::fabs(wide) >= 1.0 ? std::numeric_limits<float>::infinity() : 0.0f;
    } else if (error != std::errc()) {
        return false;
    }
    value = negative ? -parsed : parsed;
    m_pos = p;
    return true;
}

bool TextScanner::Word(std::string& word, std::size_t maxKept)
{
    SkipBlanks();
    if (m_pos >= m_text.size())
        return false;
    const std::size_t start = m_pos;
    while (m_pos < m_text.size() && !IsBlank(m_text[m_pos]))
        ++m_pos;
    word.assign(m_text.substr(start, std::min(m_pos - start, maxKept)));
    return true;
}

// Skips no blanks itself: where some may precede the character, SkipBlanks must be called first.
bool TextScanner::Literal(char c)
{
    if (m_pos < m_text.size() && m_text[m_pos] == c) {
        ++m_pos;
        return true;
    }
    return false;
}

bool ScanInt(std::string_view text, int& value)
{
    TextScanner scanner(text);
    return scanner.Int(value);
}

bool ScanFloat(std::string_view text, float& value)
{
    TextScanner scanner(text);
    return scanner.Float(value);
}
