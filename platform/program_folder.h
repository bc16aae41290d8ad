#pragma once
// The program folder holds DATA, DATABASE, MATHCHANNELS, ETpred, the INI files
// and the hand-over lists. Both programs resolve it through this one function.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace pelmora {

// In order: the override set by SetProgramFolderOverride, the environment
// variable PELMORA_HOME, the executable's folder when it is writable, else
// $XDG_DATA_HOME/DragPelmora (default ~/.local/share/DragPelmora). The folder
// is created when missing. The answer is absolute and uses '/'.
std::filesystem::path ProgramFolder();

// Points ProgramFolder at another folder (tests); an empty path clears it.
void SetProgramFolderOverride(std::filesystem::path folder);

// The user's settings folder shared by both programs, for the files that belong
// to the user rather than to one program folder (the download settings file and
// the program family's files): the override set by SetUserConfigFolderOverride,
// else $XDG_CONFIG_HOME/DragPelmora (default ~/.config/DragPelmora). Created
// when missing; absolute, with '/'.
std::filesystem::path UserConfigFolder();

// Points UserConfigFolder at another folder (tests); an empty path clears it.
void SetUserConfigFolderOverride(std::filesystem::path folder);

// The folder of the shipped data files (the SQL of the databases): the
// override set by SetShippedDataFolderOverride, else <exe dir>/data when
// present, else the source tree's data/ folder.
std::filesystem::path ShippedDataFolder();

// Points ShippedDataFolder at another folder (tests that run the program as
// a user who may not enter the source tree); an empty path clears it.
void SetShippedDataFolderOverride(std::filesystem::path folder);

// The folder of the running executable.
std::filesystem::path ExecutableFolder();

// Why the program's changes cannot be saved (a read-only folder or file, an
// incomplete database), as found at start; empty when saving works. Every
// failed save repeats it.
void SetChangesNotSavedReason(std::string reason);
std::string ChangesNotSavedReason();
// The text with "\n\nChanges cannot be saved: <reason>." added when there is
// a reason.
std::string WithChangesNotSavedReason(std::string text);
// Where that addition begins at the end of `text`; text.size() when the text
// does not end with it.
std::size_t ChangesNotSavedReasonAt(std::string_view text);

}  // namespace pelmora
