/*
 * Copies a file chunk by chunk, into one target with an optional size limit or across a row of
 * targets. CopyFileLimited and CopyFileSplit check the names, open the source before creating a
 * target, let CopyFileChunks move the data and pass its result to FinishTarget, which commits or
 * drops the target. In the checks and opens kCopyPassed means go on, and any other code ends the
 * copy. The read position lives outside CopyFileChunks, which is how a following part goes on
 * where the last one stopped.
 */
#include "download/logger/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "download/logger/path_functions.h"
#include "platform/notifier.h"

namespace qeldownload {

namespace {

void Tell(bool show, const std::string& text, pelmora::MessageIcon icon) {
    if (show) pelmora::ShowMessage(text, icon);
}

// A target that could not be written or put in place.
void TellNotWritten(bool show, const CopyTargetFile& target) {
    Tell(show, pelmora::CannotBeSavedText("The file '" + target.Name() + "'" + pelmora::LinkNote(target.Name()),
                                           target.Name(), target.Error()),
         pelmora::MessageIcon::Error);
}

// Ends one target by the result of its chunks: a target that is whole takes
// the place of its name, any other is dropped.
int FinishTarget(CopyTargetFile& target, int result, bool show) {
    if (result == kCopyEndReached || result == kCopyTargetFull) {
        // Committing can fail even after every chunk was written; the result then changes, so that
        // the message and the discard below follow.
        if (target.Close()) return result;
        result = kCopyTargetNotWritten;
    }
    // An aborted copy is dropped without a message.
    if (result == kCopyTargetNotWritten) TellNotWritten(show, target);
    target.Discard();
    return result;
}

}  // namespace

// --- source and target ---------------------------------------------------

CopySourceFile::~CopySourceFile() { Close(); }

bool CopySourceFile::Open(const std::string& name) {
    Close();
    error_ = 0;
    // Opening a folder read-only succeeds, so the type is checked below and a folder refused with
    // EISDIR.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error_ = errno;
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        // The reason is stored before the descriptor is closed, because close may change errno. If
        // fstat failed, st is still zeroed and does not look like a folder, so errno is taken.
        error_ = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void CopySourceFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    // Resetting the descriptor makes a second Close harmless, which matters because Open and the
    // destructor both call it.
    fd_ = -1;
}

std::uint64_t CopySourceFile::Length() const {
    struct stat st {};
    // 0 also stands for a file that is not open or cannot be examined, so it does not prove an
    // empty source.
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || st.st_size < 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

bool CopySourceFile::ReadAt(std::uint64_t position, std::uint8_t* buffer, std::size_t size, std::size_t& read) {
    read = 0;
    if (fd_ < 0) return false;
    // pread may return less than it was asked for, so the loop goes on until the buffer is full or
    // the file ends. A true result with read below size therefore means the end: 4 bytes asked at
    // position 8 of a 10-byte file give 2.
    while (read < size) {
        const ssize_t n = ::pread(fd_, buffer + read, size - read, static_cast<off_t>(position + read));
        // A signal interrupted the call before anything was read; the same read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error_ = errno;
            return false;
        }
        if (n == 0) break;
        read += static_cast<std::size_t>(n);
    }
    return true;
}

bool CopyTargetFile::Create(const std::string& name) {
    name_ = name;
    size_ = 0;
    return file_.Create(name);
}

bool CopyTargetFile::Append(const std::uint8_t* bytes, std::size_t size) {
    if (!file_.Write(bytes, size)) return false;
    // Counted after a successful write, so Size leaves out a chunk that failed.
    size_ += size;
    return true;
}

bool CopyTargetFile::Close() { return file_.Commit(); }

// --- checks and opens ----------------------------------------------------

int CFileCopy::CheckCopyNames(const std::string& source, const std::string& target, bool showMessages) {
    if (!source.empty() && !target.empty()) return kCopyPassed;
    Tell(showMessages, kNameMissingText, pelmora::MessageIcon::Warning);
    return kCopyNameMissing;
}

int CFileCopy::CheckCopyNamesDiffer(const std::string& source, const std::string& target, bool showMessages) {
    // Two spellings of one path, a link or a second name of the file are the
    // same file as surely as the same text is: one file is never both.
    std::error_code ec;
    // The text comparison also works when no such file exists. equivalent returns false on an
    // error, so a target that is not there yet passes.
    const bool same = source == target || std::filesystem::equivalent(source, target, ec);
    if (!same) return kCopyPassed;
    std::string text = kSameFileText;
    // Added when the spellings differ, since the names alone would not show why the copy was
    // refused.
    if (source != target) text += "\n\n'" + source + "' and '" + target + "' are one file.";
    Tell(showMessages, text, pelmora::MessageIcon::Warning);
    return kCopySameFile;
}

int CFileCopy::OpenCopySource(const std::string& source, CopySourceFile& file, bool showMessages) {
    if (file.Open(source)) return kCopyPassed;
    Tell(showMessages,
         std::string(kSourceNotOpenedText) + "\n\nThe file '" + source + "' cannot be read: " + pelmora::SystemErrorReason(file.Error() != 0 ? file.Error() : EIO) +
             ".\nMake sure the file is there and that you may read it, then copy again.",
         pelmora::MessageIcon::Error);
    return kCopySourceNotOpened;
}

int CFileCopy::OpenCopyTarget(const std::string& target, CopyTargetFile& file, bool showMessages) {
    if (file.Create(target)) return kCopyPassed;
    std::string why;
    // A folder in the target's place gets its own advice; the other reasons are worded by
    // DescribeWriteFailure.
    if (file.Error() == EISDIR) {
        why = "it is a folder.\nName a file in it instead, then copy again.";
    } else {
        const pelmora::WriteFailureText failure = pelmora::DescribeWriteFailure(file.Error(), target);
        why = failure.reason + ".\n" + failure.advice;
    }
    Tell(showMessages,
         std::string(kTargetNotCreatedText) + "\n\nThe file '" + target + "'" + pelmora::LinkNote(target) +
             " cannot be created: " + why,
         pelmora::MessageIcon::Error);
    return kCopyTargetNotCreated;
}

// --- the copy ------------------------------------------------------------

int CFileCopy::CopyFileChunks(CopySourceFile& source, CopyTargetFile& target, std::uint64_t sizeLimit,
                              std::uint32_t bufferSize, std::uint64_t* sourcePosition, std::uint64_t* targetSize,
                              std::uint64_t* sourceLength, std::uint64_t* skippedBytes,
                              const std::atomic<std::int32_t>* abortFlag) {
    // These stand in for pointers the caller left null, so the loop can write through the
    // references in any case. A position that is passed in is also the starting point and is not
    // reset here.
    std::uint64_t ownPosition = 0, ownTargetSize = 0, ownLength = 0, ownSkipped = 0;
    std::uint64_t& position = sourcePosition ? *sourcePosition : ownPosition;
    std::uint64_t& written = targetSize ? *targetSize : ownTargetSize;
    std::uint64_t& length = sourceLength ? *sourceLength : ownLength;
    std::uint64_t& skipped = skippedBytes ? *skippedBytes : ownSkipped;
    const auto aborted = [&] { return abortFlag && abortFlag->load() != 0; };

    // With no buffer size the copy would read nothing for ever.
    const std::size_t chunk = bufferSize != 0 ? bufferSize : kDefaultBufferSize;
    std::vector<std::uint8_t> buffer(chunk);
    length = source.Length();
    int result = kCopyEndReached;
    for (;;) {
        bool end = false, full = false;
        std::size_t read = 0;
        if (source.ReadAt(position, buffer.data(), chunk, read)) {
            // A short read marks the end. A source of 8 bytes with a chunk of 4 needs a third
            // read, which returns 0 bytes.
            end = read < chunk;
            position += read;
            if (read > 0 && !target.Append(buffer.data(), read)) return kCopyTargetNotWritten;
            written = target.Size();
            // Full means that another whole chunk would no longer fit: with a limit of 10 and a
            // chunk of 4 the target stops at 8, since 8 is more than 10 - 4. A limit below the
            // chunk size, 0 included, sets no limit, and testing that first keeps the unsigned
            // subtraction from wrapping.
            full = sizeLimit >= chunk && written > sizeLimit - chunk;
        } else {
            // The chunk is left out of the target and counted; the copy goes
            // on behind it. Counted on, not set, so that the parts of a split
            // copy add up. A read that fails at the end of the source ends it:
            // it would fail the same way for ever.
            skipped += chunk;
            position += chunk;
            end = position >= length;
        }
        // Full wins when the source ends in the same round; CopyFileSplit tells the two apart by
        // the position.
        if (full) result = kCopyTargetFull;
        else if (end) result = kCopyEndReached;
        // The flag is looked at after a chunk, so at least one read is made even if it was set
        // beforehand.
        if (end || full || aborted()) break;
    }
    // An abort outranks a finished copy: a flag raised during the last chunk still makes
    // FinishTarget drop the target.
    return aborted() ? kCopyAborted : result;
}

int CFileCopy::CopyFileLimited(const std::string& source, const std::string& target, std::uint64_t sizeLimit,
                               std::uint32_t bufferSize, std::uint64_t* sourcePosition, std::uint64_t* targetSize,
                               std::uint64_t* sourceLength, std::uint64_t* skippedBytes,
                               const std::atomic<std::int32_t>* abortFlag) {
    // Empty names are refused first, so the comparison that follows has two real names to work
    // with.
    int result = CheckCopyNames(source, target, true);
    if (result == kCopyPassed) result = CheckCopyNamesDiffer(source, target, true);
    if (result != kCopyPassed) return result;
    CopySourceFile in;
    result = OpenCopySource(source, in, true);
    if (result != kCopyPassed) return result;
    CopyTargetFile out;
    result = OpenCopyTarget(target, out, true);
    if (result != kCopyPassed) {
        in.Close();
        return result;
    }
    // The target size starts afresh, but the source position and the skipped count keep the
    // caller's values, so a copy can be continued into another target.
    if (targetSize) *targetSize = 0;
    result = CopyFileChunks(in, out, sizeLimit, bufferSize, sourcePosition, targetSize, sourceLength, skippedBytes,
                            abortFlag);
    in.Close();
    // kCopyTargetFull is returned with the target kept; the source position then tells where the
    // rest begins.
    return FinishTarget(out, result, true);
}

int CFileCopy::CopyFileSplit(const std::string& source, const std::string& firstTarget, std::uint64_t sizeLimit,
                             std::uint32_t bufferSize, std::uint64_t* sourceLength, std::uint64_t* skippedBytes,
                             const std::atomic<std::int32_t>* abortFlag) {
    int result = CheckCopyNames(source, firstTarget, true);
    if (result != kCopyPassed) return result;
    CopySourceFile in;
    result = OpenCopySource(source, in, true);
    if (result != kCopyPassed) return result;
    std::uint64_t ownLength = 0;
    // The length is needed below to see whether a full part was the last one, even if the caller
    // did not ask for it.
    std::uint64_t& length = sourceLength ? *sourceLength : ownLength;
    std::uint64_t position = 0;
    std::string target = firstTarget;
    for (;;) {
        // Checked again for each part, because a later part's name could turn out to be the source
        // itself. Parts finished before a failure stay in place.
        result = CheckCopyNamesDiffer(source, target, true);
        if (result != kCopyPassed) break;
        CopyTargetFile out;
        result = OpenCopyTarget(target, out, true);
        if (result != kCopyPassed) break;
        std::uint64_t targetSize = 0;
        result = CopyFileChunks(in, out, sizeLimit, bufferSize, &position, &targetSize, &length, skippedBytes,
                                abortFlag);
        result = FinishTarget(out, result, true);
        // Only a full target leads to another part. With 20 bytes, a limit of 10 and a chunk of 4
        // the parts hold 8, 8 and 4 bytes, and the third ends the loop.
        if (result != kCopyTargetFull) break;
        // A source that ended with a full part leaves nothing for another one.
        if (position >= length) {
            // With 8 bytes, a limit of 8 and a chunk of 4 the first part is full at position 8;
            // without this an empty second part would follow.
            result = kCopyEndReached;
            break;
        }
        std::string next, counter;
        // The next name is made from the current one, not from the first, so the naming moves on
        // with each part. The counter is not needed here.
        CPathFunctions::MakeSplitPartName(target, next, counter);
        target = next;
    }
    in.Close();
    return result;
}

}  // namespace qeldownload
