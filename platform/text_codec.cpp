/*
 * Converts text between UTF-8 and the one-byte code Windows-1252, and does the small jobs that
 * depend on either form: folding case, trimming, cutting, naming characters the code page lacks,
 * and filling fixed-size char fields. Nothing here keeps state; the functions take views and
 * return new strings or write into the caller's buffer. Two decoders exist side by side:
 * Utf8ToCp1252 is lenient and puts '?' for what it cannot convert, while Utf8CharacterAt is strict
 * and reports 0, which CaseFolded and IsWellFormedUtf8 build on. The functions that find or drop
 * unstorable characters rest on a round trip through both conversions, so a change to the byte
 * table or to the '?' rule changes their answers too.
 */
#include "platform/text_codec.h"

#include <array>
#include <cstring>

namespace pelmora {
namespace {

// Code points of Windows-1252 bytes 0x80..0x9F; 0 marks the five bytes the
// code page leaves undefined, which are carried through as the C1 control of
// the same number so that no byte is lost on a round trip.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Outside 0x80..0x9F the byte and the code point have the same number. Within it the table
// decides: 0x80 gives U+20AC, while 0x81, marked 0, stays U+0081.
char32_t CodePointOf(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F) {
        char32_t cp = kHighControls[byte - 0x80];
        return cp != 0 ? cp : byte;
    }
    return byte;
}

// The inverse of CodePointOf, with '?' for a code point that has no byte. U+0000 returns on the
// first line, so the search cannot mistake a 0 marker in the table for a match.
char ByteOf(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
    for (std::size_t i = 0; i < kHighControls.size(); ++i)
        if (kHighControls[i] == cp) return static_cast<char>(0x80 + i);
    // Only the undefined positions go back as themselves. U+0080 becomes '?', because byte 0x80
    // already stands for U+20AC.
    if (cp >= 0x80 && cp <= 0x9F && kHighControls[cp - 0x80] == 0) return static_cast<char>(cp);
    return '?';
}

// One UTF-8 character: a lead byte and as many continuation bytes as it asks.
bool IsWellFormed(std::string_view character) {
    // Compares only the length the lead byte asks for with the size; it relies on ForEachCharacter
    // having gathered nothing but continuation bytes after the lead. The view must not be empty. A
    // stray continuation byte asks for length 0 and so fails.
    const auto lead = static_cast<unsigned char>(character.front());
    const std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3
                               : (lead & 0xF8) == 0xF0 ? 4 : 0;
    return length == character.size();
}

// Calls f(character, held) for each character of a UTF-8 text (a lead byte
// and the continuation bytes after it); held tells whether Windows-1252 has
// the character.
template <class F>
void ForEachCharacter(std::string_view utf8, F f) {
    std::size_t i = 0;
    while (i < utf8.size()) {
        std::size_t end = i + 1;
        while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) ++end;
        const std::string_view character = utf8.substr(i, end - i);
        i = end;
        // What Windows-1252 lacks turns into '?' and comes back different from the original, so it
        // is not held; a real '?' comes back the same and is held.
        f(character, Cp1252ToUtf8(Utf8ToCp1252(character)) == character);
    }
}

constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD, shown for a malformed byte

}  // namespace

// Picks the shortest form by range: U+20AC takes the third branch and becomes E2 82 AC. The code
// point is not checked, so surrogates and values above U+10FFFF must be kept out by the caller.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Works on bytes without the locale. The bytes of multi-byte UTF-8 characters lie outside 'A'..'Z'
// and pass unchanged.
std::string AsciiLowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

namespace {

// Covers Latin, Greek and Cyrillic letters below U+0460; other characters are returned as they
// are. Each result needs as many UTF-8 bytes as its capital, so CaseFolded keeps the text's
// length.
char32_t LowerCaseOf(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c < 0xC0) return c;
    if (c <= 0xDE) return c == 0xD7 ? c : c + 32;  // Latin-1 but the multiplication sign
    if (c >= 0x100 && c <= 0x17F) {
        // Latin Extended-A: pairs of capital and small letter, the capital
        // first, in three runs that begin on an even, an odd and an even
        // code; the two Turkish I stay.
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
        // The small form of this letter lies in Latin-1, outside the pairs.
        if (c == 0x178) return 0xFF;
        const bool oddRun = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        // A capital has the parity of its run and moves up by one: U+0100 is even in an even run
        // and gives U+0101, U+0139 is odd in the odd run and gives U+013A. A small letter has the
        // other parity and stays.
        return (c % 2 == 1) == oddRun ? c + 1 : c;
    }
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return c + 37;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 63;
    // U+03A2 is a gap in the Greek capitals, with no letter to fold.
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
    if (c == 0x3C2) return 0x3C3;  // the final small sigma is a sigma
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    return c;
}

}  // namespace

std::string CaseFolded(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp = 0;
        const std::size_t length = Utf8CharacterAt(utf8, i, cp);
        // A malformed byte is copied as it stands and the scan moves on by one, so the loop ends
        // on any input and different broken texts stay different.
        if (length == 0) {
            out += utf8[i++];
            continue;
        }
        AppendUtf8(out, LowerCaseOf(cp));
        i += length;
    }
    return out;
}

std::string Cp1252ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // The cast matters where char is signed: byte 0xE4 would otherwise arrive as a negative
    // number.
    for (char c : text) AppendUtf8(out, CodePointOf(static_cast<unsigned char>(c)));
    return out;
}

std::string Utf8ToCp1252(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t cp = 0;
        if (lead < 0x80) {
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            cp = lead & 0x07;
        } else {
            out += '?';
            ++i;
            continue;
        }
        // The last byte needed is at i + extra, so passing this test lets the loop below read
        // without a bound check of its own.
        if (i + static_cast<std::size_t>(extra) >= text.size()) {  // cut short
            out += '?';
            break;
        }
        bool valid = true;
        for (int k = 1; k <= extra; ++k) {
            auto b = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((b & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            cp = (cp << 6) | (b & 0x3F);
        }
        // Only the lead byte is given up, so the bytes after it are looked at afresh: E2 41 42
        // gives "?AB".
        if (!valid) {
            out += '?';
            ++i;
            continue;
        }
        // A character only in its one shortest form: an overlong sequence
        // (E0 80 AF for '/') stands for no character.
        constexpr char32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < kLeast[extra]) {
            out += '?';
            i += static_cast<std::size_t>(extra) + 1;
            continue;
        }
        out += ByteOf(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

// Returns the character's length in bytes, or 0 when none is well formed at `at`, which must lie
// inside the text. Leads C0 and C1 could only start overlong forms, and those from F5 on only
// values above U+10FFFF. After a 0, cp may hold a partial value and must not be used.
std::size_t Utf8CharacterAt(std::string_view text, std::size_t at, char32_t& cp) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || at + length > text.size()) return 0;
    // The mask keeps the lead's payload bits: 0x1F for length 2, 0x0F for 3, 0x07 for 4.
    cp = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (next & 0x3F);
    }
    constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    // Catches what the lead byte alone cannot show: E0 80 AF is overlong, ED A0 80 is the
    // surrogate U+D800, and F4 90 80 80 is U+110000.
    if (cp < kLeast[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

bool IsWellFormedUtf8(std::string_view text) {
    char32_t cp = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Utf8CharacterAt(text, i, cp);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string CharactersWithoutCp1252Form(std::string_view utf8) {
    std::string out;
    ForEachCharacter(utf8, [&](std::string_view character, bool held) {
        if (held) return;
        const std::string shown = IsWellFormed(character) ? std::string(character) : std::string(kReplacement);
        // Each character is listed once, in the order of first appearance; several malformed
        // pieces share one U+FFFD.
        if (out.find(shown) == std::string::npos) out += shown;
    });
    return out;
}

// Malformed pieces are dropped as well, since they do not survive the round trip either.
std::string KeepCp1252Characters(std::string_view utf8) {
    std::string out;
    ForEachCharacter(utf8, [&](std::string_view character, bool held) {
        if (held) out += character;
    });
    return out;
}

std::string TrimBlanks(std::string_view utf8) {
    // The length of the blank that the text starts or ends with at i, or 0.
    const auto blankAt = [&](std::size_t i, bool atEnd) -> std::size_t {
        const char c = utf8[i];
        if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
        // U+00A0 is the two bytes C2 A0.
        if (!atEnd && c == '\xC2' && i + 1 < utf8.size() && utf8[i + 1] == '\xA0') return 2;
        // The byte before must be C2, because A0 also ends other characters: U+00E0 is C3 A0 and
        // must stay whole.
        if (atEnd && c == '\xA0' && i > 0 && utf8[i - 1] == '\xC2') return 2;
        return 0;
    };
    std::size_t begin = 0, end = utf8.size();
    while (begin < end) {
        const std::size_t n = blankAt(begin, false);
        if (n == 0 || begin + n > end) break;
        begin += n;
    }
    while (end > begin) {
        const std::size_t n = blankAt(end - 1, true);
        if (n == 0 || end - n < begin) break;
        end -= n;
    }
    return std::string(utf8.substr(begin, end - begin));
}

namespace {

constexpr const char* kWesternLetters =
    "the letters and signs of Western European languages (such as \u00e4, \u00e9, \u00f1, \u00df)";

}  // namespace

// `what` follows "The", so it is a noun without an article, such as "file name".
std::string NameNotStorableText(std::string_view what, std::string_view characters) {
    return "The " + std::string(what) + " cannot contain \"" + std::string(characters) +
           "\": test files, settings files and the lists of tests hold only " + kWesternLetters + ".";
}

std::string FileNameNotStorableText(std::string_view what, std::string_view characters) {
    return "The " + std::string(what) + " cannot contain \"" + std::string(characters) +
           "\": a test file keeps its own name, and holds only " + kWesternLetters +
           "; its folder may hold any letters.";
}

std::size_t WholeCharactersCut(std::string_view text, std::size_t most) {
    if (text.size() <= most) return text.size();
    // Well-formed UTF-8 throughout: every lead byte followed by just the
    // continuation bytes it asks for.
    for (std::size_t i = 0; i < text.size();) {
        std::size_t end = i + 1;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        // Text that is not UTF-8 in this sense, such as one-byte text with accented letters, is
        // cut at `most` exactly.
        if (!IsWellFormed(text.substr(i, end - i))) return most;
        i = end;
    }
    // text[cut] is the first byte left out. While it is a continuation byte the cut would split a
    // character, so it moves back to the lead: 61 C3 A4 with most 2 gives 1.
    std::size_t cut = most;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

// A text that fills the field leaves no room for a NUL, so readers must go by the field's size, as
// FieldToString does.
void CopyFillingField(char* field, std::size_t fieldSize, std::string_view text) {
    const std::size_t n = text.size() < fieldSize ? text.size() : fieldSize;
    if (n > 0) std::memcpy(field, text.data(), n);
    if (fieldSize > n) std::memset(field + n, 0, fieldSize - n);
}

// Unlike CopyFillingField this keeps the last byte for a NUL: a field of 4 holds "abcdef" as
// "abc". The cut counts bytes, not characters.
void CopyToField(char* field, std::size_t fieldSize, std::string_view text) {
    if (fieldSize == 0) return;
    std::size_t n = text.size() < fieldSize - 1 ? text.size() : fieldSize - 1;
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, fieldSize - n);
}

// Reads fields of both kinds: up to the first NUL, or the whole field when it has none.
std::string FieldToString(const char* field, std::size_t fieldSize) {
    const void* nul = std::memchr(field, 0, fieldSize);
    std::size_t n = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : fieldSize;
    return std::string(field, n);
}

}  // namespace pelmora
