#pragma once
// A file copy in chunks: the whole source into one target, or into a target
// of limited size, or split into as many targets of limited size as the
// source needs. A chunk that cannot be read is left out and counted, and the
// copy goes on. Each target replaces the file of its name only once it is
// whole; a copy that is stopped or cannot write leaves that file as it was.
// Stateless; any thread (the abort flag may be set from another one).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/atomic_file.h"

namespace qeldownload {

// The progress of one copy. Its owner hands the copy pointers to the fields.
struct tagCOPY_PROGRESS {
    std::uint64_t sizeLimit = 0;       // largest size of one target; 0: no limit
    std::uint32_t bufferSize = 0;      // bytes read and written per chunk
    std::uint64_t sourceLength = 0;    // set by the copy when it starts
    std::uint64_t sourcePosition = 0;  // where the next chunk is read
    std::uint64_t targetSize = 0;      // of the current target after the last write
    std::uint64_t skippedBytes = 0;    // chunks that could not be read, in bytes
    std::atomic<std::int32_t> abortFlag{0};  // non-zero: stop after the current chunk
};

// Results of the copy operations.
enum CopyResult : int {
    kCopyPassed = 1,            // a check or an open passed
    kCopyEndReached = 2,        // the end of the source was reached
    kCopyTargetFull = 3,        // the target reached the size limit
    kCopyAborted = 4,           // stopped by the abort flag
    kCopySourceNotOpened = 5,   // the source cannot be opened
    kCopyTargetNotCreated = 6,  // the target cannot be created
    kCopyNameMissing = 7,       // the source or the target name is empty
    kCopySameFile = 8,          // source and target are one file
    kCopyTargetNotWritten = 9,  // the target could not be written or put in place
};

// The source of a copy, opened for reading.
class CopySourceFile {
public:
    CopySourceFile() = default;
    virtual ~CopySourceFile();
    CopySourceFile(const CopySourceFile&) = delete;
    CopySourceFile& operator=(const CopySourceFile&) = delete;

    // False with Error() set; a folder is refused.
    bool Open(const std::string& name);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    std::uint64_t Length() const;
    // Up to `size` bytes from `position`: fewer only at the end of the file.
    // False when the read failed.
    virtual bool ReadAt(std::uint64_t position, std::uint8_t* buffer, std::size_t size, std::size_t& read);
    int Error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

// The target of a copy: written beside its name and put in place by Close.
class CopyTargetFile {
public:
    // False with Error() set: a folder, a file the user may not write, a
    // missing folder.
    bool Create(const std::string& name);
    bool Append(const std::uint8_t* bytes, std::size_t size);
    std::uint64_t Size() const { return size_; }
    // Puts the target in place; false with Error() set.
    bool Close();
    // Drops what was written; the file of the name stays as it was.
    void Discard() { file_.Discard(); }
    int Error() const { return file_.Error(); }
    const std::string& Name() const { return name_; }

private:
    pelmora::AtomicFile file_;
    std::string name_;
    std::uint64_t size_ = 0;
};

class CFileCopy {
public:
    // Chunks of a copy given no buffer size.
    static constexpr std::uint32_t kDefaultBufferSize = 65536;

    // Messages are shown only when `showMessages` is set.
    // kCopyPassed, or kCopyNameMissing when a name is empty.
    static int CheckCopyNames(const std::string& source, const std::string& target, bool showMessages);
    // kCopyPassed, or kCopySameFile when the names are one text or name one
    // file (a link to it, another spelling of its path, a second name).
    static int CheckCopyNamesDiffer(const std::string& source, const std::string& target, bool showMessages);
    // kCopyPassed or kCopySourceNotOpened.
    static int OpenCopySource(const std::string& source, CopySourceFile& file, bool showMessages);
    // kCopyPassed or kCopyTargetNotCreated.
    static int OpenCopyTarget(const std::string& target, CopyTargetFile& file, bool showMessages);

    // Copies chunk after chunk from the source position to the end of the
    // target until the source ends (kCopyEndReached), the target would pass
    // the size limit with another chunk (kCopyTargetFull; a limit below the
    // buffer size never fills a target) or the abort flag is set
    // (kCopyAborted); kCopyTargetNotWritten when a write failed. A null
    // pointer is a field nobody reads.
    static int CopyFileChunks(CopySourceFile& source, CopyTargetFile& target, std::uint64_t sizeLimit,
                              std::uint32_t bufferSize, std::uint64_t* sourcePosition, std::uint64_t* targetSize,
                              std::uint64_t* sourceLength, std::uint64_t* skippedBytes,
                              const std::atomic<std::int32_t>* abortFlag);
    // The checks, the opens and the chunks into one target, shown as
    // messages: kCopyEndReached to kCopyTargetNotWritten.
    static int CopyFileLimited(const std::string& source, const std::string& target, std::uint64_t sizeLimit,
                               std::uint32_t bufferSize, std::uint64_t* sourcePosition, std::uint64_t* targetSize,
                               std::uint64_t* sourceLength, std::uint64_t* skippedBytes,
                               const std::atomic<std::int32_t>* abortFlag);
    // The source into the first target and, while a target fills up, into
    // the next ones (CPathFunctions::MakeSplitPartName): kCopyEndReached once
    // the whole source is in the parts, or the code that ended the copy.
    static int CopyFileSplit(const std::string& source, const std::string& firstTarget, std::uint64_t sizeLimit,
                             std::uint32_t bufferSize, std::uint64_t* sourceLength, std::uint64_t* skippedBytes,
                             const std::atomic<std::int32_t>* abortFlag);

    static constexpr const char* kSourceNotOpenedText = "Errore aprendo il file ORIGINE";
    static constexpr const char* kTargetNotCreatedText = "Errore aprendo il file DESTINAZIONE";
    static constexpr const char* kNameMissingText = "ATTENZIONE: \n definire i file ORIGINE e DESTINAZIONE";
    static constexpr const char* kSameFileText = "ATTENZIONE: \n i file ORIGINE e DESTINAZIONE coincidono";
};

}  // namespace qeldownload
