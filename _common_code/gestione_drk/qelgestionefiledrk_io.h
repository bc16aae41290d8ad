#pragma once
// File access of the test-file readers and writers.
//
// DrkInputFile never reads past the end of the file: a read that the file
// cannot satisfy fails and says so. DrkOutputFile writes a new file beside the
// target and replaces the target only when everything was written and synced,
// so a failed write never damages the file it was meant to replace.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/atomic_file.h"

class DrkInputFile {
public:
    DrkInputFile() = default;
    ~DrkInputFile();
    DrkInputFile(const DrkInputFile&) = delete;
    DrkInputFile& operator=(const DrkInputFile&) = delete;

    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return file_ != nullptr; }
    std::uint64_t Length() const { return length_; }
    std::uint64_t Position() const { return position_; }
    std::uint64_t Remaining() const { return position_ < length_ ? length_ - position_ : 0; }
    // Fails (and leaves the position) when fewer than size bytes remain.
    bool Read(void* buffer, std::size_t size);
    bool Seek(std::uint64_t position);
    // True when the last failure was a read beyond the end of the file.
    bool HitEnd() const { return hitEnd_; }

private:
    std::FILE* file_ = nullptr;
    std::uint64_t length_ = 0;
    std::uint64_t position_ = 0;
    bool hitEnd_ = false;
};

class DrkOutputFile {
public:
    // Test hook: called before every write with the file offset and size; a
    // true answer makes that write fail as a full disk would.
    using WriteFailureHook = std::function<bool(std::uint64_t offset, std::size_t size)>;
    static void SetWriteFailureHook(WriteFailureHook hook);

    DrkOutputFile() = default;
    DrkOutputFile(const DrkOutputFile&) = delete;
    DrkOutputFile& operator=(const DrkOutputFile&) = delete;

    // Creates the new file in the target's folder.
    bool Create(const std::string& targetPath);
    bool Write(const void* data, std::size_t size);
    bool WriteZeros(std::uint64_t count);
    std::uint64_t Position() const { return position_; }
    // Flushes, syncs and puts the new file in place of the target.
    bool Commit();

private:
    pelmora::AtomicFile file_;   // discards the new file unless Commit succeeded
    std::uint64_t position_ = 0;
    bool failed_ = false;
};

// Version-500 and 550 files start their data parts on 64 KB boundaries: the
// boundary after `position` (a position on a boundary moves to the next one).
inline std::uint64_t NextBoundary(std::uint64_t position) { return (position / 65536 + 1) * 65536; }

// Where the header blocks of a version-500 or 550 file end.
inline std::uint64_t HeaderEnd500(int channels, int laps)
{
    return 2048 + 1024ull * static_cast<std::uint64_t>(channels > 0 ? channels : 0) +
           256ull * static_cast<std::uint64_t>(laps > 0 ? laps : 0);
}

// Copies a file; overwrite false keeps an existing destination. True on success.
bool DrkCopyFile(const std::string& from, const std::string& to, bool overwrite);
