#pragma once
// INI files with the semantics of the Windows profile API: section and key
// names compare case-insensitively, values keep their bytes, a write creates
// what is missing and updates in place, keeping every other line as it was.
// A read takes a value without the blanks around it and without one pair of
// enclosing quotes; a write stores a value so that a read gives it back as it
// was written: in double quotes when it has blanks at its ends or enclosing
// quotes of its own, and, when it holds a line break, on its one line with
// its line breaks encoded (profile.cpp), so that no text makes a line, a key
// or a section of its own. A value a file held before reads as it did.
//
// A file named "*.ini" (in any case) is a settings file: when it cannot be
// written, what the write meant to store is kept in memory for the rest of
// the run, every read of the file gives it, a later write that succeeds saves
// it too, and the failure is told as settings_writes.h says; a refused write
// of what the file already holds (the same keys and values, in whatever
// order) loses nothing and counts as written. Other files
// (the hand-over lists, records of the program's own) read what the disk holds.
//
// Values are the file's bytes (Windows-1252 texts) unless read and written as
// texts (GetText, WriteText): UTF-8 on this side, a folder, path or name as the
// disk names it. A text that Windows-1252 holds whole is written as its bytes,
// as every value is, so an earlier version reads it as before; any other (a
// folder named in Cyrillic, a byte that is no UTF-8) is written encoded, each
// character Windows-1252 lacks as "\u{41F}" and each such byte as "\x{FF}",
// which the text reads alone decode. A value written before reads as its
// Windows-1252 text.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelmora::profile {

// The batched form: load once, read and change in memory, save once.
class ProfileFile {
public:
    explicit ProfileFile(std::filesystem::path file);

    // Reads the file; a missing file is an empty profile (true). False only
    // when the file exists and cannot be read.
    bool Load();
    // Writes the file back (creating it); false when it cannot be written,
    // and *error (when given) then holds the system's error number (0 when
    // unknown). The new text goes to a temporary file that then replaces the
    // old one.
    bool Save(int* error = nullptr) const;

    std::string GetString(std::string_view section, std::string_view key,
                          std::string_view defaultValue) const;
    int GetInt(std::string_view section, std::string_view key, int defaultValue) const;
    bool HasKey(std::string_view section, std::string_view key) const;
    std::vector<std::string> GetKeys(std::string_view section) const;
    std::vector<std::string> GetSections() const;
    // Every key of a section with its value, in file order, in one walk.
    std::vector<std::pair<std::string, std::string>> GetEntries(std::string_view section) const;
    // The value as a UTF-8 text (see above); the default is UTF-8 too.
    std::string GetText(std::string_view section, std::string_view key, std::string_view defaultValue) const;
    std::vector<std::pair<std::string, std::string>> GetTextEntries(std::string_view section) const;

    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    // Writes a UTF-8 text so that GetText gives it back whole (see above).
    void WriteText(std::string_view section, std::string_view key, std::string_view text);
    void WriteInt(std::string_view section, std::string_view key, long long value);
    bool DeleteKey(std::string_view section, std::string_view key);
    bool DeleteSection(std::string_view section);

    const std::filesystem::path& Path() const { return file_; }

private:
    struct Line {
        std::string text;     // the line as stored, without its end of line
        std::string section;  // for a section header: its name
        std::string key;      // for a key line: its name
        bool isSection = false;
        bool isKey = false;
    };
    long FindSection(std::string_view section) const;
    long FindKey(long sectionLine, std::string_view key) const;
    long SectionEnd(long sectionLine) const;
    // Every key of a section with its value as `read` takes it from the key's line.
    std::vector<std::pair<std::string, std::string>> Entries(std::string_view section,
                                                             std::string (*read)(std::string_view)) const;
    // Puts `stored` after the key's '=' (adding the key, and its section, when missing).
    void WriteStored(std::string_view section, std::string_view key, std::string stored);

    std::filesystem::path file_;
    std::vector<Line> lines_;
    std::string eol_ = "\r\n";
};

// Whether the profile layer treats the file as a settings file (see above).
bool IsSettingsFile(const std::filesystem::path& file);

// One-call forms; each reads (and, for writes, rewrites) the file once.
std::string GetString(const std::filesystem::path& file, std::string_view section,
                      std::string_view key, std::string_view defaultValue);
int GetInt(const std::filesystem::path& file, std::string_view section, std::string_view key,
           int defaultValue);
std::vector<std::string> GetKeys(const std::filesystem::path& file, std::string_view section);
std::vector<std::string> GetSections(const std::filesystem::path& file);
bool WriteString(const std::filesystem::path& file, std::string_view section,
                 std::string_view key, std::string_view value);
// The text forms (see above).
std::string GetText(const std::filesystem::path& file, std::string_view section, std::string_view key,
                    std::string_view defaultValue);
bool WriteText(const std::filesystem::path& file, std::string_view section, std::string_view key,
               std::string_view text);
bool DeleteKey(const std::filesystem::path& file, std::string_view section, std::string_view key);
bool DeleteSection(const std::filesystem::path& file, std::string_view section);

// Every key of a section with its value, in file order, read straight from
// the file without keeping its lines: for a long file read once. A missing
// file or section gives nothing (true); false when the file cannot be read.
bool ReadSection(const std::filesystem::path& file, std::string_view section,
                 const std::function<void(std::string_view key, std::string value)>& take);
// As ReadSection, each value as a UTF-8 text (see above).
bool ReadSectionText(const std::filesystem::path& file, std::string_view section,
                     const std::function<void(std::string_view key, std::string text)>& take);
// As ReadSectionText, for a file another program writes in UTF-8 (a list an
// installer writes): a value that is well-formed UTF-8 reads as it is; any
// other value (Windows-1252 bytes, the encoded form) as ReadSectionText reads it.
bool ReadSectionUtf8Text(const std::filesystem::path& file, std::string_view section,
                         const std::function<void(std::string_view key, std::string text)>& take);

// The value parse of GetInt: optional blanks, optional sign, leading decimal
// digits; 0 when there are none.
int ParseProfileInt(std::string_view value);

}  // namespace pelmora::profile
