/*
 * Reads and writes test files through two wrappers that keep their own byte position, and supplies
 * the checks that readers run against a test's header and tables. A reader starts at OpenTestFile,
 * which turns a failed open into a code and a note on the test, then reads in order while
 * Remaining shrinks. The size checks compare that remainder with the header, so they depend on
 * where the file stands. A writer goes from Create through its writes to Commit, and one failed
 * write blocks everything after it until the next Create. The write failure hook is shared by all
 * output files of the process.
 */
#include "_common_code/gestione_drk/qelgestionefiledrk_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/text_codec.h"

namespace {
DrkOutputFile::WriteFailureHook& FailureHook()
{
    static DrkOutputFile::WriteFailureHook hook;
    return hook;
}
}  // namespace

DrkInputFile::~DrkInputFile() { Close(); }

bool DrkInputFile::Open(const std::string& path)
{
    Close();
    openError_ = 0;
    struct stat info {};
    // The type is checked before fopen because on Linux a folder opens for reading without error
    // and a pipe could block. Anything else that is not a regular file leaves the error at 0, so
    // OpenTestFile adds no reason for it.
    if (::stat(path.c_str(), &info) != 0) {
        openError_ = errno;
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        openError_ = S_ISDIR(info.st_mode) ? EISDIR : 0;
        return false;
    }
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) {
        openError_ = errno;
        return false;
    }
    // Takes errno before Close, whose fclose may overwrite it. Close leaves openError_ alone, so
    // the reason outlives the closed file.
    const auto failed = [this] {
        openError_ = errno;
        Close();
        return false;
    };
    if (std::fseek(file_, 0, SEEK_END) != 0) return failed();
    const long end = std::ftell(file_);
    if (end < 0 || std::fseek(file_, 0, SEEK_SET) != 0) return failed();
    length_ = static_cast<std::uint64_t>(end);
    position_ = 0;
    hitEnd_ = false;
    return true;
}

void DrkInputFile::Close()
{
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    length_ = 0;
    position_ = 0;
}

bool DrkInputFile::Read(void* buffer, std::size_t size)
{
    hitEnd_ = false;
    if (file_ == nullptr) return false;
    // With 10 bytes left, a request for 20 fails here before the buffer or the position is
    // touched. Only this kind of failure sets hitEnd_, which ReadFailureCode reports as a wrong
    // length.
    if (size > Remaining()) { hitEnd_ = true; return false; }
    if (size == 0) return true;
    if (std::fread(buffer, 1, size, file_) != size) {
        // A short fread may have moved the stream, so it goes back to position_, which still holds
        // the offset before the read.
        std::fseek(file_, static_cast<long>(position_), SEEK_SET);
        return false;
    }
    position_ += size;
    return true;
}

bool DrkInputFile::Seek(std::uint64_t position)
{
    hitEnd_ = false;
    if (file_ == nullptr) return false;
    // Seeking exactly to the end is allowed; the next read of one or more bytes then fails.
    if (position > length_) { hitEnd_ = true; return false; }
    if (std::fseek(file_, static_cast<long>(position), SEEK_SET) != 0) return false;
    position_ = position;
    return true;
}

void DrkOutputFile::SetWriteFailureHook(WriteFailureHook hook) { FailureHook() = std::move(hook); }

bool DrkOutputFile::Create(const std::string& targetPath)
{
    position_ = 0;
    failed_ = false;
    error_ = 0;
    keptAs_.clear();
    return keepBesideSuffix_.empty() ? file_.Create(targetPath) : file_.CreateBeside(targetPath);
}

bool DrkOutputFile::Write(const void* data, std::size_t size)
{
    // A failure sticks: later writes are refused, and so is Commit, which keeps a file with a gap
    // from being put in place.
    if (!file_.IsOpen() || failed_) return false;
    if (FailureHook() && FailureHook()(position_, size)) {
        failed_ = true;
        error_ = ENOSPC;
        return false;
    }
    if (!file_.Write(data, size)) { failed_ = true; return false; }
    position_ += size;
    return true;
}

bool DrkOutputFile::WriteZeros(std::uint64_t count) { return WriteRepeated(0, count); }

bool DrkOutputFile::WriteRepeated(std::uint8_t value, std::uint64_t count)
{
    // The block holds at most 65536 bytes, so memory stays small for any count: 150000 bytes go
    // out as 65536, 65536 and 18928. A count of 0 writes nothing and succeeds.
    const std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<std::uint64_t>(count, 65536)), value);
    while (count > 0) {
        const std::size_t n = count < block.size() ? static_cast<std::size_t>(count) : block.size();
        if (!Write(block.data(), n)) return false;
        count -= n;
    }
    return true;
}

bool DrkOutputFile::Commit()
{
    if (failed_) return false;
    if (keepBesideSuffix_.empty()) return file_.Commit();
    keptAs_ = file_.CommitUnderFreeName(keepBesideSuffix_).string();
    return !keptAs_.empty();
}

bool OpenTestFile(CQELGestioneTestDRK& test, DrkInputFile& file, const char* path, int* err)
{
    *err = DRK_OK;
    if (path != nullptr && file.Open(path)) return true;
    *err = DRK_ERR_OPENING;
    if (file.OpenError() != 0) {
        std::string text, key, table;
        test.GetMessageText(DRK_ERR_OPENING, text, key, table);
        const int error = file.OpenError();
        // A file the user may not read, or in a folder the user may not open.
        const bool mayNotRead = error == EACCES || error == EPERM;
        test.NoteFailure(DRK_ERR_OPENING, text + "\nReason: " + pelmora::SystemErrorReason(error) + "." +
                                              (mayNotRead ? "\n" : ""),
                         mayNotRead ? "What to do: give your user the right to read the file and to open its "
                                      "folders, then try again."
                                    : "",
                         {});
    }
    return false;
}

std::string DrkFileNameOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void StoreDrkFileName(DESCPROVA& header, const std::string& path)
{
    // The header keeps the name as test files keep every text, in Windows-1252.
    const std::string name = pelmora::Utf8ToCp1252(DrkFileNameOf(path));
    // Clearing the whole field first keeps the tail of a longer old name from showing behind a
    // shorter new one.
    std::memset(header.fileName, 0, sizeof header.fileName);
    std::memcpy(header.fileName, name.data(), std::min(name.size(), sizeof header.fileName));
}

void SplitTestFolder(const std::string& path, std::string& folder, std::string& parentFolder)
{
    const std::size_t last = path.find_last_of("/\\");
    if (last == std::string::npos) {
        folder.clear();
        parentFolder.clear();
        return;
    }
    folder = path.substr(0, last + 1);
    // For "/data/run1/a.drk" the separators found are 10 and 5, giving "/data/run1/" and "run1".
    // When the only separator is the first character, last - 1 would wrap around, so the search is
    // skipped and the parent name is empty.
    const std::size_t previous = last == 0 ? std::string::npos : path.find_last_of("/\\", last - 1);
    parentFolder = previous == std::string::npos ? path.substr(0, last)
                                                 : path.substr(previous + 1, last - previous - 1);
}

void AdoptFileLength(CQELGestioneTestDRK& test, const DrkInputFile& file)
{
    const std::uint32_t fileLength = static_cast<std::uint32_t>(file.Length());
    if (test.m_descProva.fileLength != fileLength) {
        test.m_descProva.fileLength = fileLength;
        test.m_modified = 1;
    }
}

std::uint64_t LoggedRawBytes(const CQELGestioneTestDRK& test)
{
    // A negative count is taken as 0, and the loop also stops at the table's end, so a count
    // larger than the table reads no missing records.
    const std::size_t logged = static_cast<std::size_t>(std::max<int>(test.m_descProva.loggedCount, 0));
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < logged && i < test.m_descMisure.size(); ++i) bytes += RawBytesOf(test.m_descMisure[i]);
    return bytes;
}

bool SampleAreaFits(const CQELGestioneTestDRK& test, const DrkInputFile& file)
{
    return LoggedRawBytes(test) <= test.m_descProva.rawBytes && file.Remaining() >= test.m_descProva.rawBytes;
}

bool FloatBuffersFit(const CQELGestioneTestDRK& test)
{
    // The sum is in bytes, 4 for each sample of a channel that is not GPS, and 64 bits wide so
    // large counts do not wrap. For example, 20000 samples need 80000 bytes and pass once
    // floatBytes is at least 30000.
    std::uint64_t floats = 0;
    for (const DESCMISURE& d : test.m_descMisure)
        if (d.sensorType != DRK_SENSOR_GPS) floats += 4ull * d.sampleCount;
    return floats <= static_cast<std::uint64_t>(test.m_descProva.floatBytes) + 50000;
}
