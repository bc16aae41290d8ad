#pragma once
// File access of the test-file readers and writers, and the steps that the
// readers of every version share.
//
// DrkInputFile never reads past the end of the file: a read that the file
// cannot satisfy fails and says so. DrkOutputFile writes a new file beside the
// target and replaces the target only when everything was written and synced,
// so a failed write never damages the file it was meant to replace.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "_common_code/gestione_drk/qelgestionefiledrk.h"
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
    // The system's error number of the last failed Open (EISDIR for a
    // folder); 0 when it is not known.
    int OpenError() const { return openError_; }

private:
    std::FILE* file_ = nullptr;
    int openError_ = 0;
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

    // Before Create: the new file is kept beside the target under a name of
    // its own, "<target><suffix>" (a number follows when that name is taken),
    // never put in the target's place; Create then makes it whatever the
    // target is (a file, a folder, a link, nothing), and Commit gives it
    // that name, which KeptAs tells. An empty suffix: the target's place.
    void KeepBeside(std::string suffix) { keepBesideSuffix_ = std::move(suffix); }
    const std::string& KeptAs() const { return keptAs_; }
    // Creates the new file in the target's folder.
    bool Create(const std::string& targetPath);
    bool Write(const void* data, std::size_t size);
    bool WriteZeros(std::uint64_t count);
    // count bytes of the value.
    bool WriteRepeated(std::uint8_t value, std::uint64_t count);
    std::uint64_t Position() const { return position_; }
    // Flushes, syncs and puts the new file in place of the target.
    bool Commit();
    // The system's error number of the step that failed; 0 while none did.
    int Error() const { return error_ != 0 ? error_ : file_.Error(); }

private:
    pelmora::AtomicFile file_;   // discards the new file unless Commit succeeded
    std::string keepBesideSuffix_;
    std::string keptAs_;
    std::uint64_t position_ = 0;
    bool failed_ = false;
    int error_ = 0;  // a failure the test hook made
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

// ---------------------------------------------------------------- reader steps
// Steps that the readers of every version share.

// Opens the test file for a reader: true with *err DRK_OK, or false with
// DRK_ERR_OPENING when there is no file to read; the test then notes the
// system's reason with that code's text.
bool OpenTestFile(CQELGestioneTestDRK& test, DrkInputFile& file, const char* path, int* err);

// The open's code of a read that failed: beyond the end means the file is
// shorter than its header says.
inline int ReadFailureCode(const DrkInputFile& file)
{
    return file.HitEnd() ? DRK_ERR_WRONG_LENGTH : DRK_ERR_OPENING;
}

// Name of the file without its folder ('/' or '\' separate folders).
std::string DrkFileNameOf(const std::string& path);

// The actual file name (UTF-8 on disk) goes over the header's name field in
// Windows-1252 (not terminated when the name fills it).
void StoreDrkFileName(DESCPROVA& header, const std::string& path);

// The folder of the file with its trailing separator, and the name of the
// folder that holds it (both empty for a bare file name).
void SplitTestFolder(const std::string& path, std::string& folder, std::string& parentFolder);

// At least one channel, and the logged ones (the first of the channels)
// among them: other counts describe channels the file does not hold.
inline bool ChannelCountsValid(const DESCPROVA& header)
{
    return header.channelCount >= 1 && header.loggedCount >= 0 && header.loggedCount <= header.channelCount;
}

// Channel and lap counts that the tables can be built from: DRK_OK,
// DRK_ERR_NO_LAPS or DRK_ERR_NO_CHANNELS.
inline int CheckTableCounts(const DESCPROVA& header)
{
    if (header.lapCount < 1) return DRK_ERR_NO_LAPS;
    if (!ChannelCountsValid(header)) return DRK_ERR_NO_CHANNELS;
    return DRK_OK;
}

// Bytes a logged channel occupies in the sample data area: 2 a sample, 32 for GPS.
inline std::uint64_t RawBytesOf(const DESCMISURE& channel)
{
    return static_cast<std::uint64_t>(channel.sampleCount) * (channel.sensorType == DRK_SENSOR_GPS ? 32u : 2u);
}

// Bytes of all the logged channels, which open the sample data area.
std::uint64_t LoggedRawBytes(const CQELGestioneTestDRK& test);

// With the file at the start of the sample data area: the logged channels lie
// inside the area the header gives, and the area inside the file.
bool SampleAreaFits(const CQELGestioneTestDRK& test, const DrkInputFile& file);

// The header takes the actual length of the file; a changed length marks the
// test modified.
void AdoptFileLength(CQELGestioneTestDRK& test, const DrkInputFile& file);

// The float buffers of all channels together may not exceed what the header
// provides for them (with the customary slack).
bool FloatBuffersFit(const CQELGestioneTestDRK& test);

// The channel records are read twice: the sizes that the first reading
// repairs in the header decide the tables of the second. read(second) reads
// the records into the freshly allocated tables and sets *err when it fails
// (DRK_ERR_OPENING when it leaves *err at DRK_OK). True when both readings
// succeeded.
template <class Read>
bool ReadChannelTablesTwice(CQELGestioneTestDRK& test, Read read, int* err)
{
    const std::size_t count = static_cast<std::size_t>(std::max<int>(test.m_descProva.channelCount, 0));
    for (const bool second : {false, true}) {
        if (second) {
            test.RepairHeaderSizes();
            test.FreeAll();
        }
        if (test.AllocateTables(1, 1) == 0 || test.m_descMisure.size() != count) {
            *err = DRK_ERR_OPENING;
            return false;
        }
        if (!read(second)) {
            if (*err == DRK_OK) *err = DRK_ERR_OPENING;
            return false;
        }
    }
    return true;
}
