#pragma once
// Writes a file so that the old one survives any failure: the new content goes
// into a fresh file beside the target, which replaces the target only when
// every byte was written and synced to disk. A reader sees the old file or the
// new one, never a mixture, whatever fails in between (a full disk, a crash).
// The new file is ".<name>.XXXXXX" beside the target and stays locked (flock)
// while it is written, so a clean-up can tell one left by a killed writer.
// A target that is a symbolic link is written through: the file the link
// names gets the new content, its new file is made beside that file (so the
// rename stays on its disk), and the link stays as it was (see LinkedFile).
// The program's own files (a save's backup copy) are the exception: a link
// under such a name is replaced, and the file it names is never written.
#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace pelmora {

// What a write does with a symbolic link that stands under its target's name.
enum class LinkAtTarget {
    kWriteThrough,  // the file the link names is the one replaced (a file of the user's)
    kReplace,       // the link itself is replaced (a file of the program's own)
};

class AtomicFile {
public:
    // Test hook: asked at every Create with the target; true makes the new
    // file fail as a full disk would, before anything is written.
    using FailureHook = std::function<bool(const std::filesystem::path& target)>;
    static void SetFailureHook(FailureHook hook);

    AtomicFile() = default;
    ~AtomicFile();   // discards the new file unless Commit succeeded
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the new file in the folder of the file the target names (the
    // target itself, or the file its links lead to; the folder must exist);
    // it takes the permissions of the file it will replace. A folder of the
    // target's name is refused (EISDIR), and links that lead to no file (ELOOP,
    // see LinkedFile), before anything is written. With LinkAtTarget::kReplace
    // a link under the target's name is replaced by the new file as any file
    // is, whatever it names.
    bool Create(const std::filesystem::path& target, LinkAtTarget atLink = LinkAtTarget::kWriteThrough);
    // For a new file that is kept beside target under a name of its own
    // (CommitUnderFreeName), never in target's place: it is made as Create
    // makes it, in the folder target names, and target itself (a file, a
    // folder, a link) is neither looked at nor followed.
    bool CreateBeside(const std::filesystem::path& target);
    bool Write(const void* data, std::size_t size);
    // Syncs the new file, puts it in place of the target and syncs the folder.
    bool Commit();
    // Syncs the new file and puts it beside the target under the first free
    // name of RenameToFreeName, replacing nothing; that name, or empty when
    // none was taken (Error() says why, and the new file is dropped).
    std::filesystem::path CommitUnderFreeName(std::string_view suffix);
    // Drops the new file and leaves the target as it was.
    void Discard();
    bool IsOpen() const { return fd_ >= 0; }
    // The system's error number of the step that failed (ENOSPC, EACCES,
    // EROFS, ...); 0 while nothing failed.
    int Error() const { return error_; }

private:
    // Makes the locked new file beside file, with the given permissions.
    // Forgets any write begun and starts one for `target`; false when the
    // test hook refuses it as a full disk would.
    bool Begin(const std::filesystem::path& target);
    bool MakeNewFile(const std::filesystem::path& file, unsigned mode);
    // Syncs and closes the new file, its lock kept until it has its name.
    bool SyncForPlacing();
    // The new file has its name: the lock goes, and the folder is synced.
    void Placed(const std::filesystem::path& name);

    int fd_ = -1;
    int lockFd_ = -1;  // keeps the new file locked until it is in place
    std::string target_;
    std::string temp_;
    bool failed_ = false;
    int error_ = 0;
};

// Renames from (a file in target's folder) to the first of
// "<target><suffix>", "<target><suffix>2", ... "<target><suffix>999" that
// no file has: a name that anything holds (a link too, even one that leads
// nowhere) is passed over, never replaced or followed. The name it took, or
// empty, with errno saying why, when none was taken.
std::filesystem::path RenameToFreeName(const std::filesystem::path& from, const std::filesystem::path& target,
                                       std::string_view suffix);

// The file that a write of path replaces: path itself, or, when path is a
// symbolic link, the file the link names, followed through a chain of links
// (a link that holds a relative path is read from its own folder). That file
// need not exist: a write through a link that names no file yet makes the
// file the link names, in that file's folder, and the link then leads to it.
// Empty, with *error set to ELOOP, when the links lead round in a circle or
// on past the 40 the system follows on one path. A hard link is a name of
// the file itself, not a link to follow: a write puts a new file in place of
// that one name, and the file's other names keep what it held (a write is
// whole or not done, and no write can be both that and in place).
std::filesystem::path LinkedFile(const std::filesystem::path& path, int* error = nullptr);

// Whether a write of path reaches its file through name, looked at as itself
// (not followed): name is path, one of the links LinkedFile follows from it,
// or the file they end on (a hard link to it). A program's own file of that
// name is then the user's file, which the write changes.
bool LinksLeadThrough(const std::filesystem::path& path, const std::filesystem::path& name);

// A path as a message shows it: as the system takes it, its links to
// folders and its '..' steps followed as far as its folders exist.
std::filesystem::path ShownPath(const std::filesystem::path& path);

// For a message that names path: " (a link to '<file>')" naming the file that
// a write of path replaces, when path is a symbolic link; empty otherwise.
// Links that lead to no file are said as what they do: round in a circle, or
// on past the most a write follows.
std::string LinkNote(const std::filesystem::path& path);

// For a path that is a symbolic link whose file lies in a folder that is
// missing (a disk that is away): "the folder it leads to, '<folder>', is
// missing", the reason a write through it fails; empty otherwise.
std::string MissingLinkedFolderReason(const std::filesystem::path& path);

// A file (or folder) this user may not write, or one marked read-only for
// everyone; false when it does not exist. The writer never replaces such a file.
bool IsWriteProtected(const std::filesystem::path& path);

// A folder on a disk that takes no more data (no space or no file left):
// a block written into an unnamed file there fails as a full disk, or, where
// the file system has no unnamed files, it reports nothing free. False for a
// folder that cannot be written at all (see IsWriteProtected) or is missing.
bool IsDiskFull(const std::filesystem::path& folder);

// Why a file could not be written, for the user: the reason after "cannot be
// saved: " ("there is no space left on the disk") and what to do about it, a
// whole sentence. `error` is the system's error number (0 when unknown).
struct WriteFailureText {
    std::string reason;
    std::string advice;
    // What to do alone, without what follows it ("Free some space on that
    // disk"): for a text that cannot say "then save again".
    std::string remedy;
    // The remedy within a sentence, after "What to do: " or before ", then
    // ...": its first letter small ("free some space on that disk").
    std::string RemedyInSentence() const;
};
WriteFailureText DescribeWriteFailure(int error);
// The same for a write of path, where its links say more than the error
// number: a link whose file lies in a folder that is missing names that
// folder (MissingLinkedFolderReason) and how to bring it back; links that go
// on past the most a write follows say so rather than that they circle.
// Every message that names a file its links may lead away from takes this.
WriteFailureText DescribeWriteFailure(int error, const std::filesystem::path& path);
// "<what> cannot be saved: <reason>.\n<advice>": `what` names the file
// ("The test file '/x/a.drk'"); `reason`, when given, in place of the error
// number's (an exception's text); `retry`, when given, in place of "save
// again" in the advice (see WithRetryInPlaceOfSaveAgain).
std::string CannotBeSavedText(std::string_view what, int error, std::string_view reason = {},
                              std::string_view retry = {});
// The same for a write of file, whose links may say why (DescribeWriteFailure
// of the error and the file).
std::string CannotBeSavedText(std::string_view what, const std::filesystem::path& file, int error,
                              std::string_view reason = {}, std::string_view retry = {});

// Why a write that threw failed (call only inside a catch block): a memory
// shortage and a system error by their error numbers, any other exception by
// its text on one line, as the reason after "cannot be saved: " ("the file
// could not be written: <text>"). Never throws.
struct WriteExceptionCause {
    int error = 0;       // the system's error number; 0 when the exception gave none
    std::string reason;  // empty when the error number says it
};
WriteExceptionCause CurrentWriteException() noexcept;
// The same of any exception, for a failure that is not a write: the error
// number, or else the exception's text on one line. Never throws.
struct ExceptionCause {
    int error = 0;     // the system's error number; 0 when the exception gave none
    std::string text;  // the exception's text when it gave no number
};
ExceptionCause CauseOfException(const std::exception& error) noexcept;

// The advice of a write's failure (WriteFailureText::advice) with retry (a
// clause without its full stop, as "unload it again") in place of "save
// again", for a file the user saves with another command. Given the advice
// alone, never a whole text: a file named with those words keeps its name.
std::string WithRetryInPlaceOfSaveAgain(std::string advice, std::string_view retry);

// The system's text for an error number, starting in lower case to follow a
// colon ("no such file or directory").
std::string SystemErrorReason(int error);

// The whole content in one call; false leaves the target as it was (and
// *error, when given, holds the system's error number).
bool WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes, int* error = nullptr);

// Writes the bytes over the start of the target: a longer file keeps the
// rest of its bytes, a shorter one or none ends with them. Whole or not at
// all, as WriteFileAtomically.
bool WriteFileStartAtomically(const std::filesystem::path& target, std::string_view bytes, int* error = nullptr);

// Copies source over target the same way: the copy is written beside the
// target and renamed into place when whole; false leaves the target as it was
// (and *error, when given, holds the system's error number; *sourceFailed,
// when given, whether that error is the source's, which could not be read,
// rather than the target's). atLink as for AtomicFile::Create.
bool CopyFileAtomically(const std::filesystem::path& source, const std::filesystem::path& target,
                        int* error = nullptr, bool* sourceFailed = nullptr,
                        LinkAtTarget atLink = LinkAtTarget::kWriteThrough);

}  // namespace pelmora
