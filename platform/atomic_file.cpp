#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace pelmora {
namespace {
constexpr std::string_view kThenSaveAgain = ", then save again.";

AtomicFile::FailureHook& Hook()
{
    static AtomicFile::FailureHook hook;
    return hook;
}
}  // namespace

void AtomicFile::SetFailureHook(FailureHook hook) { Hook() = std::move(hook); }

AtomicFile::~AtomicFile() { Discard(); }

void AtomicFile::Discard()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
}

bool AtomicFile::Begin(const std::filesystem::path& target)
{
    Discard();
    target_ = target.string();
    failed_ = false;
    error_ = 0;
    if (Hook() && Hook()(target)) {
        error_ = errno = ENOSPC;
        return false;
    }
    return true;
}

bool AtomicFile::Create(const std::filesystem::path& target, LinkAtTarget atLink)
{
    if (!Begin(target))
        return false;
    // A link the write replaces is looked at as itself, not as what it names.
    std::error_code ec;
    const bool linkReplaced = atLink == LinkAtTarget::kReplace && std::filesystem::is_symlink(target, ec);
    // Nothing written beside a folder could take its place.
    if (!linkReplaced && std::filesystem::is_directory(target, ec)) {
        error_ = errno = EISDIR;
        return false;
    }
    // The rename would replace a file the user may not write (or marked
    // read-only for everyone) just as well: such a file is left alone.
    if (!linkReplaced && IsWriteProtected(target)) {
        error_ = errno = EACCES;
        return false;
    }
    // A link stays a link: the file it names is the one replaced, by a new
    // file made beside it, on its own disk.
    int linkError = 0;
    const std::filesystem::path file = atLink == LinkAtTarget::kReplace ? target : LinkedFile(target, &linkError);
    if (file.empty()) {
        error_ = errno = linkError;
        return false;
    }
    struct stat old {};
    const mode_t mode = (!linkReplaced && ::stat(file.c_str(), &old) == 0) ? (old.st_mode & 07777) : 0644;
    return MakeNewFile(file, mode);
}

bool AtomicFile::CreateBeside(const std::filesystem::path& target)
{
    if (!Begin(target))
        return false;
    return MakeNewFile(target, 0644);
}

bool AtomicFile::MakeNewFile(const std::filesystem::path& file, unsigned mode)
{
    target_ = file.string();
    std::filesystem::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    std::string pattern = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0) {
        error_ = errno;
        return false;
    }
    temp_ = name.data();
    ::flock(fd_, LOCK_EX | LOCK_NB);  // a fresh name: nobody else holds it
    ::fchmod(fd_, static_cast<mode_t>(mode));
    return true;
}

bool AtomicFile::Write(const void* data, std::size_t size)
{
    if (fd_ < 0 || failed_) return false;
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd_, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            failed_ = true;
            error_ = errno;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool AtomicFile::SyncForPlacing()
{
    if (fd_ < 0 || failed_) return false;
    if (::fsync(fd_) != 0) {
        error_ = errno;
        return false;
    }
    // The lock belongs to the open file, which a duplicate keeps open past
    // the close until the rename has put the file in place.
    lockFd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        error_ = errno;
        return false;
    }
    return true;
}

void AtomicFile::Placed(const std::filesystem::path& name)
{
    temp_.clear();
    if (lockFd_ >= 0) ::close(lockFd_);  // the file is in place: its lock no longer matters
    lockFd_ = -1;
    // Make the rename itself durable.
    std::filesystem::path folder = name.parent_path();
    if (folder.empty()) folder = ".";
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

bool AtomicFile::Commit()
{
    if (!SyncForPlacing()) return false;
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        error_ = errno;
        return false;
    }
    Placed(target_);
    return true;
}

std::filesystem::path AtomicFile::CommitUnderFreeName(std::string_view suffix)
{
    if (!SyncForPlacing()) return {};
    const std::filesystem::path name = RenameToFreeName(temp_, target_, suffix);
    if (name.empty()) {
        error_ = errno;
        return {};
    }
    Placed(name);
    return name;
}

std::filesystem::path RenameToFreeName(const std::filesystem::path& from, const std::filesystem::path& target,
                                       std::string_view suffix)
{
    for (int n = 1; n < 1000; ++n) {
        const std::filesystem::path name =
            target.string() + std::string(suffix) + (n == 1 ? std::string() : std::to_string(n));
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) return name;
        if (errno != EEXIST) return {};
    }
    errno = EEXIST;
    return {};
}

namespace {

// As many links as the system itself follows on one path.
constexpr int kMostLinks = 40;

// Where the links of a path lead, as LinkedFile says; for links that lead
// nowhere, whether they come round to a link met before (a circle) or only
// go on past the most a write follows; and the links met on the way.
struct FollowedLinks {
    std::filesystem::path file;  // empty when the links lead nowhere
    bool circle = false;
    std::vector<std::pair<dev_t, ino_t>> met;  // each link once, the one past the most too
};

FollowedLinks FollowLinks(const std::filesystem::path& path)
{
    std::vector<std::pair<dev_t, ino_t>> met;
    std::filesystem::path file = path;
    for (int links = 0;; ++links) {
        struct stat own {};
        if (::lstat(file.c_str(), &own) != 0 || !S_ISLNK(own.st_mode)) return {file, false, std::move(met)};
        const std::pair<dev_t, ino_t> link{own.st_dev, own.st_ino};
        const bool again = std::find(met.begin(), met.end(), link) != met.end();
        if (!again) met.push_back(link);
        if (again || links == kMostLinks) return {{}, again, std::move(met)};
        // The size the link reports may be short (or 0) on some file systems.
        std::string named(static_cast<std::size_t>(own.st_size > 0 ? own.st_size : 0) + 1, '\0');
        ssize_t n = 0;
        while ((n = ::readlink(file.c_str(), named.data(), named.size())) >= 0 &&
               static_cast<std::size_t>(n) == named.size() && named.size() < PATH_MAX * 4)
            named.resize(named.size() * 2);
        // Gone or changed meanwhile: the path is then written as it is.
        if (n <= 0) return {file, false, std::move(met)};
        named.resize(static_cast<std::size_t>(n));
        const std::filesystem::path next(named);
        file = next.is_absolute() ? next : file.parent_path() / next;
    }
}

}  // namespace

std::filesystem::path LinkedFile(const std::filesystem::path& path, int* error)
{
    FollowedLinks followed = FollowLinks(path);
    if (followed.file.empty() && error) *error = ELOOP;
    return std::move(followed.file);
}

bool LinksLeadThrough(const std::filesystem::path& path, const std::filesystem::path& name)
{
    struct stat own {};
    if (::lstat(name.c_str(), &own) != 0) return false;
    const std::pair<dev_t, ino_t> wanted{own.st_dev, own.st_ino};
    const FollowedLinks followed = FollowLinks(path);
    if (std::find(followed.met.begin(), followed.met.end(), wanted) != followed.met.end()) return true;
    struct stat file {};
    return !followed.file.empty() && ::lstat(followed.file.c_str(), &file) == 0 && file.st_dev == own.st_dev &&
           file.st_ino == own.st_ino;
}

std::filesystem::path ShownPath(const std::filesystem::path& path)
{
    // Name by name, as the system walks a path: a link is followed even when
    // what it names is missing (a folder behind a link that went away is
    // named where the link leads, not by the link that is still there), and
    // a '..' steps out of the folder reached so far. Past the first missing
    // name the rest is taken as written. A name that cannot be looked at
    // leaves the path as written.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) return path.lexically_normal();
    std::vector<std::filesystem::path> names(absolute.begin(), absolute.end());
    std::reverse(names.begin(), names.end());  // the next name at the back
    std::filesystem::path reached;
    bool missing = false;
    int links = 0;
    while (!names.empty()) {
        const std::filesystem::path name = std::move(names.back());
        names.pop_back();
        if (name.has_root_directory() || name.has_root_name()) {
            reached = name;
        } else if (missing) {
            reached /= name;
        } else if (name.empty() || name == ".") {
        } else if (name == "..") {
            reached = reached.parent_path();
        } else {
            const std::filesystem::path next = reached / name;
            struct stat own {};
            if (::lstat(next.c_str(), &own) != 0) {
                if (errno != ENOENT && errno != ENOTDIR) return path.lexically_normal();
                missing = true;
                reached = next;
            } else if (S_ISLNK(own.st_mode)) {
                const std::filesystem::path named = std::filesystem::read_symlink(next, ec);
                if (ec || ++links > kMostLinks) return path.lexically_normal();
                // What the link names is walked next, from the link's folder.
                for (auto it = named.end(); it != named.begin();) names.push_back(*--it);
            } else {
                reached = next;
            }
        }
    }
    return missing ? reached.lexically_normal() : reached;
}

std::string LinkNote(const std::filesystem::path& path)
{
    const FollowedLinks followed = FollowLinks(path);
    if (followed.file == path) return {};
    if (followed.file.empty())
        return followed.circle ? " (a link that leads round in a circle of links)"
                               : " (a link that leads on through more than " + std::to_string(kMostLinks) + " links)";
    // Where it lies, whatever folders it is reached through.
    return " (a link to '" + ShownPath(followed.file).string() + "')";
}

std::string MissingLinkedFolderReason(const std::filesystem::path& path)
{
    const std::filesystem::path file = LinkedFile(path);
    if (file.empty() || file == path) return {};
    std::error_code ec;
    const std::filesystem::path folder = file.parent_path();
    if (folder.empty() || std::filesystem::status(folder, ec).type() != std::filesystem::file_type::not_found)
        return {};
    return "the folder it leads to, '" + ShownPath(folder).string() + "', is missing";
}

WriteFailureText DescribeWriteFailure(int error, const std::filesystem::path& path)
{
    if (error == ENOENT) {
        if (std::string missing = MissingLinkedFolderReason(path); !missing.empty()) {
            const std::string remedy =
                "Connect the disk that holds that folder (or point the link at a file in a folder that is there)";
            return {std::move(missing), remedy + std::string(kThenSaveAgain), remedy};
        }
    }
    if (error == ELOOP) {
        const FollowedLinks followed = FollowLinks(path);
        if (followed.file.empty() && !followed.circle) {
            const std::string remedy = "Point the link at its file through fewer links";
            return {"its links lead on through more than " + std::to_string(kMostLinks) +
                        " links, more than a save follows",
                    remedy + std::string(kThenSaveAgain), remedy};
        }
    }
    return DescribeWriteFailure(error);
}

bool IsWriteProtected(const std::filesystem::path& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    return ::access(path.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0;
}

bool IsDiskFull(const std::filesystem::path& folder)
{
    // Unnamed: nothing is left behind, whatever ends the process meanwhile.
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        static const char block[4096] = {};
        bool full = false;
        for (;;) {
            const ssize_t n = ::write(fd, block, sizeof block);
            if (n < 0 && errno == EINTR) continue;
            full = n < 0 && (errno == ENOSPC || errno == EDQUOT);
            break;
        }
        ::close(fd);
        return full;
    }
    if (errno == ENOSPC || errno == EDQUOT) return true;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
    struct statvfs space {};
    if (::statvfs(folder.c_str(), &space) != 0) return false;
    return space.f_bavail == 0 || (space.f_files != 0 && space.f_favail == 0);
}

bool WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes, int* error)
{
    AtomicFile file;
    const bool ok = file.Create(target) && file.Write(bytes.data(), bytes.size()) && file.Commit();
    if (!ok && error) *error = file.Error();
    return ok;
}

bool WriteFileStartAtomically(const std::filesystem::path& target, std::string_view bytes, int* error)
{
    std::string content;
    std::error_code ec;
    if (std::filesystem::is_regular_file(target, ec)) {
        std::ifstream in(target, std::ios::binary);
        if (in.is_open()) content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (content.size() < bytes.size()) content.resize(bytes.size(), '\0');
    content.replace(0, bytes.size(), bytes);
    return WriteFileAtomically(target, content, error);
}

bool CopyFileAtomically(const std::filesystem::path& source, const std::filesystem::path& target, int* error,
                        bool* sourceFailed, LinkAtTarget atLink)
{
    int readError = 0;
    if (sourceFailed) *sourceFailed = false;
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        if (error) *error = errno;
        if (sourceFailed) *sourceFailed = true;
        return false;
    }
    AtomicFile file;
    bool ok = file.Create(target, atLink);
    std::vector<char> buffer(1 << 16);
    while (ok) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            if (!ok) readError = errno;
            break;
        }
        ok = file.Write(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(in);
    ok = ok && file.Commit();
    if (!ok && error) *error = readError != 0 ? readError : file.Error();
    if (!ok && sourceFailed) *sourceFailed = readError != 0;
    return ok;
}

WriteFailureText DescribeWriteFailure(int error)
{
    const auto saveAgain = [](std::string reason, std::string remedy) {
        return WriteFailureText{std::move(reason), remedy + std::string(kThenSaveAgain), remedy};
    };
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return saveAgain("there is no space left on the disk", "Free some space on that disk");
    case EFBIG:
        return {"the file is larger than the disk's file system can hold",
                "Save it on a disk with another file system.", "Keep it on a disk with another file system"};
    case EACCES:
    case EPERM:
        return saveAgain("you may not write to the file or its folder",
                         "Make the file and its folder writable for your user");
    case EROFS:
        return saveAgain("the disk is mounted read-only",
                         "Mount the disk for writing (or copy the file to a writable folder)");
    case EIO:
        return saveAgain("the disk reported an error while writing", "Check the disk");
    case ENOMEM:
        return saveAgain("there was not enough memory to write it", "Close other programs to free some memory");
    case ELOOP:
        return saveAgain("its links lead round in a circle, to no file",
                         "Point the link at a file (or delete the link)");
    case EISDIR:
        // Someone made a folder of that name (or moved the file away and put
        // a folder there): nothing can be written until it goes.
        return saveAgain("a folder now has its name", "Move or rename that folder");
    case 0:
        return saveAgain("the file could not be written", "Check the disk and the folder");
    default:
        return saveAgain(SystemErrorReason(error), "Check the disk and the folder");
    }
}

namespace {

std::string CannotBeSavedText(std::string_view what, const WriteFailureText& why, std::string_view reason,
                              std::string_view retry) {
    return std::string(what) + " cannot be saved: " + (reason.empty() ? why.reason : std::string(reason)) + ".\n" +
           (retry.empty() ? why.advice : WithRetryInPlaceOfSaveAgain(why.advice, retry));
}

}  // namespace

std::string CannotBeSavedText(std::string_view what, int error, std::string_view reason, std::string_view retry) {
    return CannotBeSavedText(what, DescribeWriteFailure(error), reason, retry);
}

std::string CannotBeSavedText(std::string_view what, const std::filesystem::path& file, int error,
                              std::string_view reason, std::string_view retry) {
    return CannotBeSavedText(what, DescribeWriteFailure(error, file), reason, retry);
}

namespace {

// An exception's text on one line, cut when long.
std::string OneLine(const char* text)
{
    constexpr std::size_t kLimit = 200;
    std::string line;
    for (const char* c = text; c && *c && line.size() < kLimit; ++c)
        line += static_cast<unsigned char>(*c) < 32 ? ' ' : *c;
    if (text && std::char_traits<char>::length(text) > kLimit)
        line += "...";
    return line;
}

}  // namespace

ExceptionCause CauseOfException(const std::exception& error) noexcept {
    ExceptionCause cause;
    try {
        if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) {
            cause.error = ENOMEM;
        } else if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
            // A file system error carries the system's number.
            const std::error_category& category = system->code().category();
            if (category == std::generic_category() || category == std::system_category())
                cause.error = system->code().value();
        }
        if (cause.error == 0)
            cause.text = OneLine(error.what());
    } catch (...) {
        // No memory left even for the text: the number alone says it.
        cause.error = cause.error != 0 ? cause.error : ENOMEM;
        cause.text.clear();
    }
    return cause;
}

WriteExceptionCause CurrentWriteException() noexcept {
    WriteExceptionCause cause;
    try {
        ExceptionCause of;
        try {
            throw;
        } catch (const std::exception& e) {
            of = CauseOfException(e);
        } catch (...) {
        }
        cause.error = of.error;
        if (cause.error == 0 && !of.text.empty())
            cause.reason = DescribeWriteFailure(0).reason + ": " + of.text;
    } catch (...) {
        // No memory left even for the text: the number alone says it.
        cause.error = cause.error != 0 ? cause.error : ENOMEM;
        cause.reason.clear();
    }
    return cause;
}

std::string WithRetryInPlaceOfSaveAgain(std::string advice, std::string_view retry) {
    const std::string step = ", then " + std::string(retry) + ".";
    for (std::size_t at = advice.find(kThenSaveAgain); at != std::string::npos;
         at = advice.find(kThenSaveAgain, at + step.size()))
        advice.replace(at, kThenSaveAgain.size(), step);
    return advice;
}

namespace {

std::string WithSmallFirstLetter(std::string text) {
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

}  // namespace

std::string WriteFailureText::RemedyInSentence() const { return WithSmallFirstLetter(remedy); }

std::string SystemErrorReason(int error) { return WithSmallFirstLetter(std::generic_category().message(error)); }

}  // namespace pelmora
