#pragma once
// Settings that cannot be written are kept for the run and told once.
//
// A settings file that cannot be saved (a full disk, a read-only folder)
// keeps what the program meant to write in memory until the program ends:
// reads of the file give the user's values, and the next write of it that
// succeeds saves them too (profile.h). The failure is told in one message
// that names the file and the reason in the words of the test-file saves:
// - the writes of a save the user asked for (the preferences' OK, the
//   download's Save) are told together when that action ends, every time;
// - the writes the program makes of its own accord (window placement, panel
//   sizes, the defaults at start, what an event handler writes) are told once
//   per reason for the whole run, naming the files that failed for it when it
//   is told (later files failing for a reason already told are not told
//   again: one read-only folder is one message), and not at all when they were
//   noted or are told while the start's word that changes cannot be saved
//   stands (ChangesNotSavedReason); no command saves them, so the message
//   says that the program's next write of the file saves them, not to save
//   again;
// - the writes at the end of the program (kProgramEnd, of its own accord as
//   well) are told by the same rules, but say that the settings are lost
//   with the end and what to do before the next start, not to save again.
//   The end names every settings file whose changes are lost with it (written
//   of the program's own accord or asked for, before the end or during it),
//   also those whose cause was told before: a file that failed for a cause
//   already told is named there at the latest. A file whose later write
//   succeeded lost nothing.
// While actions are open inside each other, what they note is told when the
// outermost one ends; a failure noted outside any action is told at once.
// Only a save the user asked for inside a program-own action that is itself
// inside another (the event of a dialog's button, delivered while the command
// that opened the dialog is still being handled) is told when that inner
// action ends: the dialog stays open, and the user must hear of it now.
#include <cstddef>
#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

namespace pelmora {

class SettingsSaveAction {
public:
    enum Kind { kAskedByUser, kProgramOwn, kProgramEnd };
    // `command` names a save the user asked for in its message ("Preferences");
    // `retry` is the step that saves again, in place of "save again" (a
    // clause without its full stop: "open Preferences and press OK again"),
    // for a save that has no Save of its own. Of actions inside each other,
    // the outermost one's retry is what the user did.
    explicit SettingsSaveAction(Kind kind, std::string command = {}, std::string retry = {});
    // Tells what the action noted, when it is the outermost; never throws.
    ~SettingsSaveAction();
    // The program ends with this action (a dialog whose OK saved closes, and
    // the program with it): what the action noted and is not yet told is
    // told as the end's, with what to do before the next start instead of
    // saving again; `lost` says what those settings are ("the folder of this
    // save"), for the message.
    void EndsTheProgram(const std::string& lost = {});
    SettingsSaveAction(const SettingsSaveAction&) = delete;
    SettingsSaveAction& operator=(const SettingsSaveAction&) = delete;

private:
    Kind kind_;
    std::string command_;
    std::string retry_;
    std::size_t firstNote_ = 0;  // the notes before this action are not its own
    int askedBefore_ = 0;        // asked actions already open when it began
};

struct SettingsFailure {
    std::filesystem::path file;
    int error = 0;        // the system's error number; 0 when unknown
    std::string ownText;  // the whole message of a file that has its own (the colour file)
    bool atEnd = false;   // noted while the program ends: the settings go with it
    bool ownAccord = false;  // written by the program of its own accord: no command saves it again
    std::string reason = {};  // why, where the error number does not say it (an exception's text)
    std::string lost = {};    // what the settings lost with the end are, when the action said it
};

// Forgets the causes told so far and the files whose changes were kept, as
// at the start of a run (tests).
void ForgetSettingsCausesTold();

// A settings file could not be written.
void NoteSettingsNotSaved(const std::filesystem::path& file, int error, std::string ownText = {},
                          std::string reason = {});
// A settings file was written whole: what it kept for the run is on the disk,
// and nothing of it is lost at the end.
void NoteSettingsSaved(const std::filesystem::path& file);
// The program told the user of a failure whose cause is the system's error
// number `error` in a message of its own (a test file that a full disk could
// not take): settings files that fail for the same cause are not told again
// for it; the end names them.
void NoteFailureCauseTold(int error);

// The exception being handled (call only inside a catch block) is noted as
// the failure of a write of `file`: a memory shortage and a system error by
// their error numbers, any other exception by its text. Never throws.
void NoteSettingsException(const std::filesystem::path& file) noexcept;

// Runs `write`, a write of the settings file `file` that may throw (a
// memory shortage, a file system error): an exception is noted as the
// file's failure (NoteSettingsException) and gives false. For destructors,
// and wherever nothing may escape.
template <class Write>
bool GuardedSettingsWrite(const std::filesystem::path& file, Write&& write) noexcept
{
    try {
        return static_cast<bool>(write());
    } catch (...) {
        NoteSettingsException(file);
    }
    return false;
}

// The same for a file whose path `file()` makes, which may throw too (a
// path takes memory): the making of the path is part of the guarded write.
template <class File, class Write>
    requires std::is_invocable_r_v<std::filesystem::path, File&>
bool GuardedSettingsWrite(File&& file, Write&& write) noexcept
{
    try {
        return static_cast<bool>(write());
    } catch (...) {
        try {
            NoteSettingsException(file());
        } catch (...) {
            // Not even the file's name could be made: there is nothing to tell.
        }
    }
    return false;
}

// The message for the files that one action could not save: "The settings
// file '<path>' cannot be saved: <reason>.\n<advice>\n..." (several files in
// one list), then the own texts; headed "<command>: the settings file ..."
// when the save the user asked for has a name, and its advice ending in
// retry (as SettingsSaveAction takes it) when given. Failures noted while the
// program ends say what to do before the next start, that the settings are
// lost, and what the next start finds instead: what the file held before, or
// the program's defaults where there is no such file; those of the program's
// own accord, that its next write of the file saves them. The reasons are
// those of DescribeWriteFailure of each file (a link's missing folder).
std::string SettingsNotSavedMessage(const std::vector<SettingsFailure>& failures, const std::string& command = {},
                                    const std::string& retry = {});

}  // namespace pelmora
