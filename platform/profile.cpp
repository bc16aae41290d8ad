#include "platform/profile.h"

#include "platform/atomic_file.h"
#include "platform/settings_writes.h"
#include "platform/text_codec.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace pelmora::profile {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

// A value holding a line break is written in double quotes whose first sign
// inside is this mark, the control character DLE, with its line breaks and
// backslashes as "\n", "\r" and "\\": the file gains no line of its own.
// A text with a character Windows-1252 lacks is written so too (StoredText).
// Only a value that begins so is decoded. No key types the mark and no
// program writes it of its own: a value that a file held before reads as it
// did, unless that control character had been pasted at its start, between
// quotes.
constexpr char kEncodedMark = '\x10';

bool IsLineBreak(char c) { return c == '\n' || c == '\r'; }

bool IsEncoded(std::string_view trimmed) {
    return trimmed.size() >= 3 && trimmed.front() == '"' && trimmed[1] == kEncodedMark && trimmed.back() == '"';
}

// Appends a byte of the file's text in the encoded form: line breaks and
// backslashes escaped, any other byte as it is.
void AppendEncodedByte(std::string& out, char c) {
    switch (c) {
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\\': out += "\\\\"; break;
    default: out += c; break;
    }
}

std::string Encoded(std::string_view value) {
    std::string out = {'"', kEncodedMark};
    for (const char c : value) AppendEncodedByte(out, c);
    out += '"';
    return out;
}

std::string Decoded(std::string_view inside) {
    std::string out;
    out.reserve(inside.size());
    for (std::size_t i = 0; i < inside.size(); ++i) {
        const char next = i + 1 < inside.size() ? inside[i + 1] : '\0';
        if (inside[i] == '\\' && (next == 'n' || next == 'r' || next == '\\')) {
            out += next == 'n' ? '\n' : next == 'r' ? '\r' : '\\';
            ++i;
        } else {
            out += inside[i];
        }
    }
    return out;
}

// The value part of a key line, trimmed, with one pair of enclosing quotes
// removed as the profile API does; a value written with its line breaks
// encoded is given back with them.
std::string ValueOf(std::string_view line) {
    auto eq = line.find('=');
    if (eq == std::string_view::npos) return {};
    std::string_view v = Trim(line.substr(eq + 1));
    if (IsEncoded(v)) return Decoded(v.substr(2, v.size() - 3));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

// What a key line holds after its '=' so that a read gives `value` back: the
// value as it is, when that reads back; else in one pair of double quotes
// (blanks at its ends, enclosing quotes of its own); else, for a line break
// or a value that quotes would not keep, encoded.
std::string StoredValue(std::string_view value) {
    if (std::none_of(value.begin(), value.end(), IsLineBreak)) {
        for (std::string stored : {std::string(value), '"' + std::string(value) + '"'})
            if (ValueOf("=" + stored) == value) return stored;
    }
    return Encoded(value);
}

// What a key line holds after its '=' for a UTF-8 text: the stored value of
// its Windows-1252 bytes when they hold it whole; else the encoded form, with
// "\u{hex}" for each character they lack and "\x{hex}" for each byte that
// is no UTF-8.
std::string StoredText(std::string_view text) {
    const std::string bytes = Utf8ToCp1252(text);
    if (Cp1252ToUtf8(bytes) == text) return StoredValue(bytes);
    std::string out = {'"', kEncodedMark};
    char hex[16];
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t length = Utf8CharacterAt(text, i, cp);
        if (length == 0) {
            std::snprintf(hex, sizeof hex, "\\x{%02X}", static_cast<unsigned>(static_cast<unsigned char>(text[i])));
            out += hex;
            ++i;
            continue;
        }
        const std::string_view character = text.substr(i, length);
        const std::string byte = Utf8ToCp1252(character);
        if (byte.size() == 1 && Cp1252ToUtf8(byte) == character) {
            AppendEncodedByte(out, byte.front());
        } else {
            std::snprintf(hex, sizeof hex, "\\u{%X}", static_cast<unsigned>(cp));
            out += hex;
        }
        i += length;
    }
    out += '"';
    return out;
}

// The number of "\u{hex}" or "\x{hex}" at the start of text, and its length
// (0 when text does not start so).
std::size_t BracedNumber(std::string_view text, char32_t& number) {
    if (text.size() < 4 || text[0] != '\\' || (text[1] != 'u' && text[1] != 'x') || text[2] != '{') return 0;
    number = 0;
    std::size_t i = 3;
    for (; i < text.size() && i < 3 + 6 && std::isxdigit(static_cast<unsigned char>(text[i])); ++i)
        number = number * 16 + static_cast<char32_t>(std::isdigit(static_cast<unsigned char>(text[i]))
                                                          ? text[i] - '0'
                                                          : (text[i] | 0x20) - 'a' + 10);
    return i > 3 && i < text.size() && text[i] == '}' ? i + 1 : 0;
}

// The inside of an encoded value as a UTF-8 text: its bytes are Windows-1252
// but for the escapes, whose characters and bytes go in as they are.
std::string DecodedText(std::string_view inside) {
    std::string out;
    out.reserve(inside.size());
    std::string bytes;  // Windows-1252 bytes not yet turned into UTF-8
    const auto flush = [&] {
        out += Cp1252ToUtf8(bytes);
        bytes.clear();
    };
    for (std::size_t i = 0; i < inside.size(); ++i) {
        const char next = i + 1 < inside.size() ? inside[i + 1] : '\0';
        char32_t number = 0;
        if (inside[i] != '\\') {
            bytes += inside[i];
        } else if (next == 'n' || next == 'r' || next == '\\') {
            bytes += next == 'n' ? '\n' : next == 'r' ? '\r' : '\\';
            ++i;
        } else if (const std::size_t length = BracedNumber(inside.substr(i), number);
                   length != 0 && (next == 'x' ? number <= 0xFF
                                               : number <= 0x10FFFF && (number < 0xD800 || number > 0xDFFF))) {
            flush();
            if (next == 'x')
                out += static_cast<char>(number);
            else
                AppendUtf8(out, number);
            i += length - 1;
        } else {
            bytes += inside[i];
        }
    }
    flush();
    return out;
}

// The value part of a key line as a UTF-8 text.
std::string TextOf(std::string_view line) {
    auto eq = line.find('=');
    if (eq == std::string_view::npos) return {};
    const std::string_view v = Trim(line.substr(eq + 1));
    if (IsEncoded(v)) return DecodedText(v.substr(2, v.size() - 3));
    std::string value = ValueOf(line);
    // Plain ASCII, by far the usual case, is its own UTF-8.
    if (std::all_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return value;
    return Cp1252ToUtf8(value);
}

// The value part of a key line as a UTF-8 text, for a file another program
// writes in UTF-8: a value that is well-formed UTF-8 is taken as it is; an
// encoded one, or one that is no UTF-8, reads as TextOf reads it.
std::string Utf8TextOf(std::string_view line) {
    auto eq = line.find('=');
    if (eq == std::string_view::npos) return {};
    if (IsEncoded(Trim(line.substr(eq + 1)))) return TextOf(line);
    std::string value = ValueOf(line);
    if (IsWellFormedUtf8(value)) return value;
    return Cp1252ToUtf8(value);
}

// What settings files that could not be written were meant to hold, by file.
class UnsavedSettings {
public:
    bool Find(const std::filesystem::path& file, std::string& content) {
        std::lock_guard lock(mutex_);
        const auto it = texts_.find(Key(file));
        if (it == texts_.end()) return false;
        content = it->second;
        return true;
    }
    void Keep(const std::filesystem::path& file, std::string content) {
        std::lock_guard lock(mutex_);
        texts_[Key(file)] = std::move(content);
    }
    void Drop(const std::filesystem::path& file) {
        std::lock_guard lock(mutex_);
        texts_.erase(Key(file));
    }

private:
    static std::string Key(const std::filesystem::path& file) {
        std::error_code ec;
        const std::filesystem::path absolute = std::filesystem::absolute(file, ec);
        return (ec ? file : absolute).lexically_normal().string();
    }
    std::mutex mutex_;
    std::map<std::string, std::string> texts_;
};

UnsavedSettings& Unsaved() {
    static UnsavedSettings unsaved;
    return unsaved;
}

// The bytes on the disk of a file that opens; false when it does not.
bool ReadOpened(const std::filesystem::path& file, std::string& content) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::stringstream buffer;
    buffer << in.rdbuf();
    content = std::move(buffer).str();
    return true;
}

// The whole file; a missing file is empty (true). False only when the file
// exists and cannot be read. A settings file that could not be written reads
// as what it was meant to hold.
bool ReadWhole(const std::filesystem::path& file, std::string& content) {
    content.clear();
    if (IsSettingsFile(file) && Unsaved().Find(file, content)) return true;
    if (ReadOpened(file, content)) return true;
    std::error_code ec;
    return !std::filesystem::exists(file, ec);
}

// Each line of the text without its end of line ("\n" or "\r\n").
template <class Take>
void ForEachLine(std::string_view content, Take take) {
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string_view::npos) end = content.size();
        std::string_view text = content.substr(start, end - start);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        start = end + 1;
        take(text);
    }
}

// What a line is: a section header or a key line, with its name; or neither
// (blank, or a comment).
enum class LineKind { Other, Section, Key };

LineKind Classify(std::string_view text, std::string_view& name) {
    std::string_view t = Trim(text);
    if (!t.empty() && t.front() == '[') {
        auto close = t.find(']');
        name = Trim(t.substr(1, close == std::string_view::npos ? t.size() - 1 : close - 1));
        return LineKind::Section;
    }
    if (!t.empty() && t.front() != ';') {
        name = Trim(t.substr(0, t.find('=')));
        return LineKind::Key;
    }
    return LineKind::Other;
}

// What a settings text holds as its reads see it: each section's keys and
// values, by name in lower case (the first section and key of a name count,
// as in every read). The order of sections and keys, blank lines and
// comments are no part of it.
using Content = std::map<std::string, std::map<std::string, std::string>>;

Content ContentOf(std::string_view text) {
    Content content;
    std::map<std::string, std::string>* section = nullptr;
    ForEachLine(text, [&](std::string_view line) {
        std::string_view name;
        switch (Classify(line, name)) {
        case LineKind::Section: {
            const auto [at, isNew] = content.try_emplace(AsciiLowered(name));
            section = isNew ? &at->second : nullptr;
            break;
        }
        case LineKind::Key:
            if (section != nullptr) section->try_emplace(AsciiLowered(name), ValueOf(line));
            break;
        case LineKind::Other:
            break;
        }
    });
    return content;
}

// Whether the file on the disk (none is empty) already holds what the text
// would: a write it refused then loses nothing.
bool DiskHoldsTheSame(const std::filesystem::path& file, std::string_view text) {
    std::string onDisk;
    if (!ReadOpened(file, onDisk)) {
        std::error_code ec;
        if (std::filesystem::exists(file, ec) || ec) return false;
    }
    return ContentOf(onDisk) == ContentOf(text);
}

}  // namespace

namespace {

// The walk of ReadSection, each value read from its line by valueOf.
template <class ValueOfLine>
bool ReadSectionWith(const std::filesystem::path& file, std::string_view section,
                     const std::function<void(std::string_view key, std::string value)>& take, ValueOfLine valueOf) {
    std::string content;
    if (!ReadWhole(file, content)) return false;
    const std::string_view wanted = Trim(section);
    // Only the first section of that name counts, as in every other read.
    bool inside = false, seen = false;
    ForEachLine(content, [&](std::string_view text) {
        std::string_view name;
        switch (Classify(text, name)) {
        case LineKind::Section:
            inside = !seen && SameName(name, wanted);
            seen = seen || inside;
            break;
        case LineKind::Key:
            if (inside) take(name, valueOf(text));
            break;
        case LineKind::Other:
            break;
        }
    });
    return true;
}

}  // namespace

bool ReadSection(const std::filesystem::path& file, std::string_view section,
                 const std::function<void(std::string_view key, std::string value)>& take) {
    return ReadSectionWith(file, section, take, ValueOf);
}

bool ReadSectionText(const std::filesystem::path& file, std::string_view section,
                     const std::function<void(std::string_view key, std::string text)>& take) {
    return ReadSectionWith(file, section, take, TextOf);
}

bool ReadSectionUtf8Text(const std::filesystem::path& file, std::string_view section,
                         const std::function<void(std::string_view key, std::string text)>& take) {
    return ReadSectionWith(file, section, take, Utf8TextOf);
}

bool IsSettingsFile(const std::filesystem::path& file) {
    return SameName(file.extension().string(), ".ini");
}

int ParseProfileInt(std::string_view value) {
    std::string_view v = Trim(value);
    bool negative = false;
    if (!v.empty() && (v.front() == '-' || v.front() == '+')) {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    long long n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') break;
        n = n * 10 + (c - '0');
        if (n > INT_MAX) { n = INT_MAX; break; }
    }
    return static_cast<int>(negative ? -n : n);
}

ProfileFile::ProfileFile(std::filesystem::path file) : file_(std::move(file)) {}

bool ProfileFile::Load() {
    lines_.clear();
    std::string content;
    if (!ReadWhole(file_, content)) return false;
    eol_ = content.find("\r\n") != std::string::npos || content.find('\n') == std::string::npos
               ? "\r\n"
               : "\n";
    ForEachLine(content, [this](std::string_view text) {
        Line line;
        line.text = std::string(text);
        std::string_view name;
        switch (Classify(text, name)) {
        case LineKind::Section:
            line.isSection = true;
            line.section = std::string(name);
            break;
        case LineKind::Key:
            line.isKey = true;
            line.key = std::string(name);
            break;
        case LineKind::Other:
            break;
        }
        lines_.push_back(std::move(line));
    });
    return true;
}

bool ProfileFile::Save(int* failure) const {
    std::string text;
    bool whole = false;
    int error = 0;
    bool written = false;
    if (failure) *failure = 0;
    try {
        for (const auto& line : lines_) {
            text += line.text;
            text += eol_;
        }
        whole = true;
        std::error_code ec;
        if (file_.has_parent_path()) std::filesystem::create_directories(file_.parent_path(), ec);
        // A failed write never leaves half a settings file behind.
        written = WriteFileAtomically(file_, text, &error);
    } catch (...) {
        // A write that throws (no memory left, a failure of the system that
        // comes as an exception) fails as a refused one does: a settings file
        // keeps what the write meant to store, when it was whole, and tells why.
        if (!IsSettingsFile(file_)) throw;
        bool same = false;
        try {
            same = whole && DiskHoldsTheSame(file_, text);
            if (whole && !same) Unsaved().Keep(file_, std::move(text));
        } catch (...) {
        }
        if (same) {
            Unsaved().Drop(file_);
            NoteSettingsSaved(file_);
            return true;
        }
        NoteSettingsException(file_);
        if (failure) *failure = CurrentWriteException().error;
        return false;
    }
    if (IsSettingsFile(file_)) {
        // A file that already holds the same keys and values lost nothing
        // when it refused the write (read-only, a full disk): nothing is
        // kept for it nor told.
        if (!written) {
            try {
                written = DiskHoldsTheSame(file_, text);
            } catch (...) {
                // Not even the compare could be made (no memory left): the
                // write failed as it did.
            }
        }
        if (written) {
            Unsaved().Drop(file_);
            NoteSettingsSaved(file_);
        } else {
            Unsaved().Keep(file_, std::move(text));
            NoteSettingsNotSaved(file_, error);
        }
    }
    if (!written && failure) *failure = error;
    return written;
}

long ProfileFile::FindSection(std::string_view section) const {
    std::string_view wanted = Trim(section);
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].isSection && SameName(lines_[i].section, wanted)) return static_cast<long>(i);
    return -1;
}

long ProfileFile::SectionEnd(long sectionLine) const {
    std::size_t i = static_cast<std::size_t>(sectionLine) + 1;
    while (i < lines_.size() && !lines_[i].isSection) ++i;
    return static_cast<long>(i);
}

long ProfileFile::FindKey(long sectionLine, std::string_view key) const {
    if (sectionLine < 0) return -1;
    std::string_view wanted = Trim(key);
    long end = SectionEnd(sectionLine);
    for (long i = sectionLine + 1; i < end; ++i) {
        const Line& line = lines_[static_cast<std::size_t>(i)];
        if (line.isKey && SameName(line.key, wanted)) return i;
    }
    return -1;
}

std::string ProfileFile::GetString(std::string_view section, std::string_view key,
                                   std::string_view defaultValue) const {
    long k = FindKey(FindSection(section), key);
    if (k < 0) return std::string(defaultValue);
    return ValueOf(lines_[static_cast<std::size_t>(k)].text);
}

std::string ProfileFile::GetText(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
    long k = FindKey(FindSection(section), key);
    if (k < 0) return std::string(defaultValue);
    return TextOf(lines_[static_cast<std::size_t>(k)].text);
}

int ProfileFile::GetInt(std::string_view section, std::string_view key, int defaultValue) const {
    long k = FindKey(FindSection(section), key);
    if (k < 0) return defaultValue;
    return ParseProfileInt(ValueOf(lines_[static_cast<std::size_t>(k)].text));
}

bool ProfileFile::HasKey(std::string_view section, std::string_view key) const {
    return FindKey(FindSection(section), key) >= 0;
}

std::vector<std::string> ProfileFile::GetKeys(std::string_view section) const {
    std::vector<std::string> keys;
    long s = FindSection(section);
    if (s < 0) return keys;
    long end = SectionEnd(s);
    for (long i = s + 1; i < end; ++i) {
        const Line& line = lines_[static_cast<std::size_t>(i)];
        if (line.isKey) keys.push_back(line.key);
    }
    return keys;
}

std::vector<std::pair<std::string, std::string>> ProfileFile::Entries(std::string_view section,
                                                                       std::string (*read)(std::string_view)) const {
    std::vector<std::pair<std::string, std::string>> entries;
    long s = FindSection(section);
    if (s < 0) return entries;
    long end = SectionEnd(s);
    for (long i = s + 1; i < end; ++i) {
        const Line& line = lines_[static_cast<std::size_t>(i)];
        if (line.isKey) entries.emplace_back(line.key, read(line.text));
    }
    return entries;
}

std::vector<std::pair<std::string, std::string>> ProfileFile::GetEntries(std::string_view section) const {
    return Entries(section, ValueOf);
}

std::vector<std::pair<std::string, std::string>> ProfileFile::GetTextEntries(std::string_view section) const {
    return Entries(section, TextOf);
}

std::vector<std::string> ProfileFile::GetSections() const {
    std::vector<std::string> sections;
    for (const auto& line : lines_)
        if (line.isSection) sections.push_back(line.section);
    return sections;
}

void ProfileFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    WriteStored(section, key, StoredValue(value));
}

void ProfileFile::WriteText(std::string_view section, std::string_view key, std::string_view text) {
    WriteStored(section, key, StoredText(text));
}

void ProfileFile::WriteStored(std::string_view section, std::string_view key, std::string stored) {
    std::string keyName(Trim(key));
    Line entry;
    entry.text = keyName + "=" + stored;
    entry.isKey = true;
    entry.key = keyName;

    long s = FindSection(section);
    if (s < 0) {
        Line header;
        header.isSection = true;
        header.section = std::string(Trim(section));
        header.text = "[" + header.section + "]";
        lines_.push_back(std::move(header));
        lines_.push_back(std::move(entry));
        return;
    }
    long k = FindKey(s, keyName);
    if (k >= 0) {
        lines_[static_cast<std::size_t>(k)] = std::move(entry);
        return;
    }
    // A new key goes after the section's last non-blank line, so the blank
    // line that separates it from the next section stays where it was.
    long end = SectionEnd(s);
    long insertAt = end;
    while (insertAt - 1 > s && Trim(lines_[static_cast<std::size_t>(insertAt - 1)].text).empty()) --insertAt;
    lines_.insert(lines_.begin() + insertAt, std::move(entry));
}

void ProfileFile::WriteInt(std::string_view section, std::string_view key, long long value) {
    WriteString(section, key, std::to_string(value));
}

bool ProfileFile::DeleteKey(std::string_view section, std::string_view key) {
    long k = FindKey(FindSection(section), key);
    if (k < 0) return false;
    lines_.erase(lines_.begin() + k);
    return true;
}

bool ProfileFile::DeleteSection(std::string_view section) {
    long s = FindSection(section);
    if (s < 0) return false;
    lines_.erase(lines_.begin() + s, lines_.begin() + SectionEnd(s));
    return true;
}

std::string GetString(const std::filesystem::path& file, std::string_view section,
                      std::string_view key, std::string_view defaultValue) {
    ProfileFile f(file);
    f.Load();
    return f.GetString(section, key, defaultValue);
}

int GetInt(const std::filesystem::path& file, std::string_view section, std::string_view key,
           int defaultValue) {
    ProfileFile f(file);
    f.Load();
    return f.GetInt(section, key, defaultValue);
}

std::vector<std::string> GetKeys(const std::filesystem::path& file, std::string_view section) {
    ProfileFile f(file);
    f.Load();
    return f.GetKeys(section);
}

std::vector<std::string> GetSections(const std::filesystem::path& file) {
    ProfileFile f(file);
    f.Load();
    return f.GetSections();
}

bool WriteString(const std::filesystem::path& file, std::string_view section,
                 std::string_view key, std::string_view value) {
    ProfileFile f(file);
    if (!f.Load()) return false;
    f.WriteString(section, key, value);
    return f.Save();
}

std::string GetText(const std::filesystem::path& file, std::string_view section, std::string_view key,
                    std::string_view defaultValue) {
    ProfileFile f(file);
    f.Load();
    return f.GetText(section, key, defaultValue);
}

bool WriteText(const std::filesystem::path& file, std::string_view section, std::string_view key,
               std::string_view text) {
    ProfileFile f(file);
    if (!f.Load()) return false;
    f.WriteText(section, key, text);
    return f.Save();
}

bool DeleteKey(const std::filesystem::path& file, std::string_view section, std::string_view key) {
    ProfileFile f(file);
    if (!f.Load()) return false;
    if (!f.DeleteKey(section, key)) return true;  // nothing to delete is not a failure
    return f.Save();
}

bool DeleteSection(const std::filesystem::path& file, std::string_view section) {
    ProfileFile f(file);
    if (!f.Load()) return false;
    if (!f.DeleteSection(section)) return true;
    return f.Save();
}

}  // namespace pelmora::profile
