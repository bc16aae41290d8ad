#pragma once
// Reading numbers and words from the front of a text the way the C library's
// formatted scan does in the "C" locale ("%d", "%f", "%s"): leading blanks are
// skipped, a number ends at the first character that cannot continue it and
// whatever follows is left for the next field. Nothing depends on the locale.
#include <cstddef>
#include <string>
#include <string_view>

class TextScanner {
public:
    explicit TextScanner(std::string_view text) : m_text(text) {}

    // Skips blanks (a blank in a scan format matches any run of them, or none).
    void SkipBlanks();
    // "%d": false when no digits follow the blanks and the sign. Values beyond
    // the 32-bit range saturate.
    bool Int(int& value);
    // "%f" read as a single-precision value: optional sign, digits with an
    // optional point (at least one digit), optional exponent.
    bool Float(float& value);
    // "%s": the run of non-blank characters; at most maxKept of them are kept,
    // the rest of the word is consumed. False when no character is left.
    bool Word(std::string& word, std::size_t maxKept);
    // A literal character of the format: must be the next character.
    bool Literal(char c);

    std::size_t Position() const { return m_pos; }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

// One "%d" / "%f" from the front of the text.
bool ScanInt(std::string_view text, int& value);
bool ScanFloat(std::string_view text, float& value);
