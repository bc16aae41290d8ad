#pragma once
// The message box of a test file that could not be opened or saved: it names
// the file, then gives the test's own text for the failure.
#include <string>

#include "_common_code/gestione_drk/qelgestionefiledrk.h"
#include "platform/notifier.h"

// The test's backup beside its file (the test as it was before the program
// first saved over it) when there is one, else empty.
std::string ExistingOriginalCopy(const std::string& path);

// "The test file '<path>' cannot be <action>.\n<text of code>"; a file that
// cannot be opened because a folder now has its name is said so, with what
// to do (its backup named when there is one); a failed save whose text
// already names the file and the system's reason shows that text alone. A
// file refused for what it holds (a wrong length, signature, version or
// checksum, no lap, channel or run) is said to be damaged or incomplete, with
// its backup beside it as what the user can restore, or that there is none;
// an empty file (0 bytes) is said to be empty. The program folder's reason
// why changes cannot be saved follows when there is one. A failed save's
// cause counts as told: settings files that fail for it are not told again
// for it (settings_writes.h). `path` is the file system's own text (UTF-8);
// the test's texts are Windows-1252 and converted here.
// A failed save's advice ends in the step that saves the test again: retry
// (a clause without its full stop, as kUnloadAgain) when given, for a test
// file has no Save of its own. For a road whose action is over, next (a
// clause as well) takes the place of "try again" in the advice of any other
// failure. Only the advice changes: the names in the text stay as they are.
std::string TestFileMessage(const CQELGestioneTestDRK& test, int code, const std::string& path, const char* action,
                            const char* retry = nullptr, const char* next = nullptr);
void ShowTestFileMessage(const CQELGestioneTestDRK& test, int code, const std::string& path, const char* action,
                         pelmora::MessageIcon icon = pelmora::MessageIcon::Error, const char* retry = nullptr);

// The steps that save a test again, by the command whose save failed.
inline constexpr const char* kUnloadAgain = "unload it again";
inline constexpr const char* kCloseAgain = "close DragPelmora again";
inline constexpr const char* kPropertiesAgain = "change the test's properties again";
inline constexpr const char* kLoadAgain = "load it again";
inline constexpr const char* kExportAgain = "export it again";

// The text TestFileMessage gives when a folder now has the name of the test
// file at path, for a file that cannot be <action>; empty when path names no
// folder.
std::string FolderInPlaceMessage(const std::string& path, const char* action);
// Shows that text when a folder has the file's name; true when it did. The
// test comes back once the folder goes, so nothing more is offered.
bool ShowFolderInPlaceMessage(const std::string& path, const char* action);
