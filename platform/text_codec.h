#pragma once
// Text crosses two encodings: file formats keep Windows-1252 bytes, while
// SQLite and the user interface speak UTF-8.
#include <cstddef>
#include <string>
#include <string_view>

namespace pelmora {

std::string Cp1252ToUtf8(std::string_view text);
// Characters without a Windows-1252 form become '?'; malformed UTF-8 bytes too.
std::string Utf8ToCp1252(std::string_view text);

// The length of the UTF-8 character at text[at] in its one shortest form,
// with its code point; 0 for a byte that begins none (a stray continuation
// byte, a cut or overlong sequence, a surrogate).
std::size_t Utf8CharacterAt(std::string_view text, std::size_t at, char32_t& cp);
// Whether every byte of the text belongs to such a character.
bool IsWellFormedUtf8(std::string_view text);
// Appends a code point in UTF-8.
void AppendUtf8(std::string& out, char32_t cp);

// The characters of a UTF-8 text that Windows-1252 cannot hold (each once,
// in their order; a malformed byte counts as one): the files and lists that
// keep that code page would give them back as '?'. Empty when the text
// survives the round trip whole.
std::string CharactersWithoutCp1252Form(std::string_view utf8);
// The text without those characters.
std::string KeepCp1252Characters(std::string_view utf8);
// A UTF-8 text without the blanks before and after it: spaces, tabs, line
// breaks and no-break spaces (a name typed with them would be listed
// indented, and one of blanks only would name nothing). Blanks inside stay.
std::string TrimBlanks(std::string_view utf8);
// The text with A to Z in lower case and every other byte as it is: for
// names the system compares without regard to case (extensions, globs).
std::string AsciiLowered(std::string_view text);
// A UTF-8 text with the capital letters of the Latin, Greek and Cyrillic
// alphabets of Western and Eastern European languages in lower case, and
// every other character and byte as it is: for folders the system compares
// without regard to case, whatever their letters. The dotted and dotless
// I of Turkish stay as they are.
std::string CaseFolded(std::string_view utf8);
// Why a name cannot be taken, for the user: `what` names the field (e.g.
// "test name"), `characters` are those CharactersWithoutCp1252Form found.
std::string NameNotStorableText(std::string_view what, std::string_view characters);
// The same for the name of a test file, whose folder may hold any letters:
// the test file keeps its own name in that code page.
std::string FileNameNotStorableText(std::string_view what, std::string_view characters);

// The length of the longest start of `text` of at most `most` bytes that
// ends between two characters: a text that is well-formed UTF-8 is cut before
// a character that would not fit whole; any other text is Windows-1252, one
// byte a character, and is cut at `most`.
std::size_t WholeCharactersCut(std::string_view text, std::size_t most);

// Copies text into a fixed-size zero-terminated record field: at most
// fieldSize - 1 bytes, the rest of the field zero-filled.
void CopyToField(char* field, std::size_t fieldSize, std::string_view text);
// Copies text into a record field the way the test file's writers do: at
// most fieldSize bytes, the rest zero-filled; a text as long as the field
// fills it without a terminating zero (the readers stop at the field's end).
void CopyFillingField(char* field, std::size_t fieldSize, std::string_view text);
// Reads a record field up to its first NUL, never past fieldSize bytes.
std::string FieldToString(const char* field, std::size_t fieldSize);

template <std::size_t N>
void CopyToField(char (&field)[N], std::string_view text) { CopyToField(field, N, text); }
template <std::size_t N>
void CopyFillingField(char (&field)[N], std::string_view text) { CopyFillingField(field, N, text); }
template <std::size_t N>
std::string FieldToString(const char (&field)[N]) { return FieldToString(field, N); }

}  // namespace pelmora
