// Saving a test and converting it between format versions.
//
// Every writer builds the new file beside the old one and puts it in place
// only once it is complete and synced; a failed save leaves the test file as
// it was (and the backup copy beside it).
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <system_error>
#include <type_traits>

#include "_common_code/gestione_drk/qelgestionefiledrk.h"
#include "_common_code/gestione_drk/qelgestionefiledrk_io.h"
#include "platform/atomic_file.h"
#include "platform/notifier.h"
#include "platform/text_codec.h"

namespace {

constexpr const char* kSaveBackupName = CQELGestioneTestDRK::kSaveBackupName;

// The file's own backup beside it, made the first time the file is written
// over: it keeps the file as it was before any rewrite, and an existing one is
// never replaced. A link under the backup's name is the user's, and the
// program never writes its backup through a link: no backup is made then,
// and the backup's name is given back for the save to say so; empty
// otherwise.
std::string KeepOriginalCopy(const std::string& path)
{
    const std::string backup = CQELGestioneTestDRK::OriginalCopyPath(path);
    if (backup.empty()) return {};
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return {};
    const std::filesystem::file_status own = std::filesystem::symlink_status(backup, ec);
    if (std::filesystem::is_symlink(own)) return backup;
    if (std::filesystem::exists(own)) return {};
    // Copied whole under a hidden name first: a copy cut short never stands as
    // the backup, and what a kill leaves of it the next start clears away.
    pelmora::CopyFileAtomically(path, backup, nullptr, nullptr, pelmora::LinkAtTarget::kReplace);
    return {};
}

// Says, once a save has written the test, that it kept no backup of the file
// as it was because a link holds the backup's name; once for each test file
// while the program runs, as every later save finds the same link.
void TellNoBackupKept(const std::string& path, const std::string& backupLink)
{
    if (backupLink.empty()) return;
    static std::mutex mutex;
    static std::set<std::string> told;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!told.insert(path).second) return;
    }
    pelmora::ShowMessage("The test file '" + path + "' was saved without a backup copy of it as it was: '" +
                             backupLink + "'" + pelmora::LinkNote(backupLink) +
                             " holds the backup's name, and a backup is never written through a link.\n"
                             "What to do: to have the next save keep a backup copy, move or rename that link.",
                         pelmora::MessageIcon::Warning);
}


// A writer's failure: code 11, and the system's reason kept for the message.
int WriteFailed(CQELGestioneTestDRK& test, int* err, int error)
{
    *err = DRK_ERR_WRITING;
    test.m_writeError = error;
    return 0;
}

// Whether the test file reaches the file it names through the backup's name:
// the test file is the backup, or its links lead through it. The backup is
// then the test itself, which the save writes.
bool ReachedThroughBackup(const std::string& path, const std::string& backup)
{
    return pelmora::LinksLeadThrough(path, backup);
}

// The backup copy: whole or not there at all (a full disk must not leave an
// empty copy behind that looks like the test as it was). It is the program's
// own file: a link under its name is replaced by the copy, and the file the
// link names (another test, say) is never written.
void CopyToBackup(const std::string& path, const std::string& backup, bool backupIsTest)
{
    if (backupIsTest) return;
    pelmora::CopyFileAtomically(path, backup, nullptr, nullptr, pelmora::LinkAtTarget::kReplace);
}

// The backup goes once the test is written, unless it is the test (see
// ReachedThroughBackup). A link left under its name goes as itself.
void RemoveSaveBackup(const std::string& backup, bool backupIsTest)
{
    if (backupIsTest) return;
    std::error_code ec;
    std::filesystem::remove(backup, ec);
}

template <typename T>
bool WriteRecord(DrkOutputFile& out, const T& record)
{
    return out.Write(&record, sizeof record);
}

bool WriteBlock(DrkOutputFile& out, std::uint16_t magic, const void* first, std::size_t firstSize,
                const void* second = nullptr, std::size_t secondSize = 0)
{
    DRKBLOCKHEADER block{};
    block.magic = magic;
    block.version = 600;
    block.byteSum = DrkByteSum(first, firstSize) + (second ? DrkByteSum(second, secondSize) : 0u);
    return out.Write(&block, sizeof block) && out.Write(first, firstSize) &&
           (second == nullptr || out.Write(second, secondSize));
}

// Reads from offset to the end of a file; false when the file cannot be read
// or its tail does not fit in memory.
bool ReadTail(const std::string& path, std::uint64_t offset, std::vector<std::uint8_t>& tail)
{
    DrkInputFile file;
    if (!file.Open(path)) return false;
    tail.clear();
    if (offset >= file.Length()) return true;
    try {
        tail.resize(static_cast<std::size_t>(file.Length() - offset));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return file.Seek(offset) && file.Read(tail.data(), tail.size());
}

template <typename T>
T RecordAt(const std::vector<T>& table, std::size_t index)
{
    return index < table.size() ? table[index] : T{};
}

// The three header blocks of version 600 (test, race, identification).
bool WriteHeaderBlocks600(DrkOutputFile& out, const CQELGestioneTestDRK& t)
{
    return WriteBlock(out, DRK_BLOCK_TEST, &t.m_descProva, sizeof t.m_descProva, &t.m_descProva2,
                      sizeof t.m_descProva2) &&
           WriteBlock(out, DRK_BLOCK_RACE, &t.m_parGar, sizeof t.m_parGar, &t.m_parGar2, sizeof t.m_parGar2) &&
           WriteBlock(out, DRK_BLOCK_IDENT, &t.m_infoIdent, sizeof t.m_infoIdent);
}

// The header parts of versions 500 and 550 (the 2048 bytes before the records).
bool WriteHeaderParts500(DrkOutputFile& out, const CQELGestioneTestDRK& t)
{
    return WriteRecord(out, t.m_descProva) && WriteRecord(out, t.m_descProva2) && WriteRecord(out, t.m_parGar) &&
           WriteRecord(out, t.m_parGar2);
}

}  // namespace

// The sample data area as stored: the logged channels one after another at
// their own widths, then the bytes that followed them when the file was read.
static std::vector<std::uint8_t> BuildSampleArea(CQELGestioneTestDRK& test)
{
    std::vector<std::uint8_t> area;
    const std::size_t logged = std::min<std::size_t>(std::max<int>(test.m_descProva.loggedCount, 0),
                                                     test.m_descMisure.size());
    for (std::size_t i = 0; i < logged; ++i) {
        const DESCMISURE& d = test.m_descMisure[i];
        const std::size_t bytes = static_cast<std::size_t>(d.sampleCount) * (d.sensorType == DRK_SENSOR_GPS ? 32u : 2u);
        const std::size_t at = area.size();
        area.resize(at + bytes, 0);
        if (i < test.m_rawSamples.size()) {
            const std::vector<std::uint16_t>& raw = test.m_rawSamples[i];
            const std::size_t copied = std::min(bytes, raw.size() * 2);
            // A channel without samples has no buffer to copy from.
            if (copied > 0) std::memcpy(area.data() + at, raw.data(), copied);
        }
    }
    area.insert(area.end(), test.m_rawTrailing.begin(), test.m_rawTrailing.end());
    // The header's byte count is the length of the area; it never cuts a channel.
    if (area.size() > test.m_descProva.rawBytes) {
        std::size_t channelsEnd = 0;
        for (std::size_t i = 0; i < logged; ++i)
            channelsEnd += static_cast<std::size_t>(test.m_descMisure[i].sampleCount) *
                           (test.m_descMisure[i].sensorType == DRK_SENSOR_GPS ? 32u : 2u);
        if (channelsEnd > test.m_descProva.rawBytes) test.m_descProva.rawBytes = static_cast<std::uint32_t>(channelsEnd);
    }
    area.resize(test.m_descProva.rawBytes, 0);
    return area;
}

void CQELGestioneTestDRK::NoteSaveFailure(const std::string& path)
{
    // The path is named as the disk names it, whatever its letters: the
    // message texts are UTF-8 (the table's own are plain ASCII).
    // A link is named with the file it leads to, which the save writes.
    const std::string what = "The test file '" + path + "'" + pelmora::LinkNote(path);
    // A folder that is gone (moved, renamed or deleted) is said as such, with
    // what brings the test's place back; it left no file to keep anything.
    // Through a link, that is the folder of the file the link names (a disk
    // that is away, say).
    const std::filesystem::path folder = pelmora::LinkedFile(path).parent_path();
    std::error_code ec;
    if (m_writeError == ENOENT && !folder.empty() &&
        std::filesystem::status(folder, ec).type() == std::filesystem::file_type::not_found) {
        NoteFailure(DRK_ERR_WRITING,
                    what + " cannot be saved: its folder '" + pelmora::ShownPath(folder).string() +
                        "' is gone: it was moved, renamed or deleted.\n",
                    "Put the folder back in its place, then save again.", {});
        return;
    }
    // The advice is noted apart from the names around it: a command that
    // saves the test by another name puts its own step in its place alone.
    const pelmora::WriteFailureText why = pelmora::DescribeWriteFailure(m_writeError, path);
    const std::string reason = m_writeReason.empty() ? why.reason : m_writeReason;
    // A folder in the file's place left no file to keep anything.
    NoteFailure(DRK_ERR_WRITING, what + " cannot be saved: " + reason + ".\n", why.advice,
                m_writeError == EISDIR ? "" : "\nThe file keeps what it held before.");
}

void CQELGestioneTestDRK::NoteWriteException()
{
    // Called inside a catch block: the exception says why, as a refused write's error number does.
    pelmora::WriteExceptionCause cause = pelmora::CurrentWriteException();
    m_writeError = cause.error;
    m_writeReason = std::move(cause.reason);
}

std::string CQELGestioneTestDRK::OriginalCopyPath(const std::string& path)
{
    return path.size() < 3 ? std::string() : path.substr(0, path.size() - 3) + "bak";
}

namespace {

// FNV-1a over the bytes of the records, each table preceded by its length.
class ContentDigest {
public:
    void Add(const void* data, std::size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            m_value ^= bytes[i];
            m_value *= 1099511628211ull;
        }
    }
    template <typename Record>
    void AddRecord(const Record& record)
    {
        static_assert(std::is_trivially_copyable_v<Record>, "a file record is plain bytes");
        Add(&record, sizeof record);
    }
    template <typename Record>
    void AddTable(const std::vector<Record>& table)
    {
        static_assert(std::is_trivially_copyable_v<Record>, "a file record is plain bytes");
        const std::uint64_t count = table.size();
        Add(&count, sizeof count);
        if (!table.empty()) Add(table.data(), table.size() * sizeof(Record));
    }
    std::uint64_t Value() const { return m_value; }

private:
    std::uint64_t m_value = 14695981039346656037ull;
};

}  // namespace

std::uint64_t CQELGestioneTestDRK::SavedContentDigest() const
{
    ContentDigest digest;
    digest.AddRecord(m_descProva);
    digest.AddRecord(m_descProva2);
    digest.AddRecord(m_parGar);
    digest.AddRecord(m_parGar2);
    digest.AddRecord(m_infoIdent);
    digest.AddTable(m_descMisure);
    digest.AddTable(m_descMisure2);
    digest.AddTable(m_datiGiro);
    digest.AddTable(m_datiGiro2);
    digest.AddTable(m_runInfo);
    digest.AddTable(m_mathConst);
    const std::uint64_t channels = m_rawSamples.size();
    digest.Add(&channels, sizeof channels);
    for (const std::vector<std::uint16_t>& samples : m_rawSamples) digest.AddTable(samples);
    digest.AddTable(m_rawTrailing);
    return digest.Value();
}

int CQELGestioneTestDRK::SaveDRKFile(int* err, int target)
{
    int localErr = 0;
    if (err == nullptr) err = &localErr;
    *err = DRK_OK;
    NoteFailure(DRK_OK, {});
    if (m_samplesRead == 0) return RewriteHeader(err);
    const std::string path = GetFilePath();
    const std::string backup = m_folder + kSaveBackupName;
    m_writeError = 0;
    m_writeReason.clear();
    int result = 0;
    const bool backupIsTest = ReachedThroughBackup(path, backup);
    std::string backupLink;
    try {
        backupLink = KeepOriginalCopy(path);
        CopyToBackup(path, backup, backupIsTest);
        if (target == 400) ConvertTo450(path);
        if (target == 600) ConvertTo600(path);
        const std::uint16_t version = m_descProva.version;
        if (version <= 499)
            result = WriteDRK400(path, err);
        else if (version <= 549)
            result = WriteDRK500(path, err);
        else if (version <= 599)
            result = WriteDRK550(path, err);
        else
            result = WriteDRK600(path, err);
    } catch (const std::exception&) {
        // A write that throws (no memory left, a file system error) fails as
        // a refused one does, with its reason.
        NoteWriteException();
        result = 0;
    }
    if (result != 1) {
        *err = DRK_ERR_WRITING;
        NoteSaveFailure(path);
        return 0;
    }
    RemoveSaveBackup(backup, backupIsTest);
    TellNoBackupKept(path, backupLink);
    // What is in memory is now on disk.
    m_modified = 0;
    return 1;
}

std::string CQELGestioneTestDRK::SaveDRKFileBeside(int* err)
{
    int localErr = 0;
    if (err == nullptr) err = &localErr;
    *err = DRK_OK;
    NoteFailure(DRK_OK, {});
    m_writeError = 0;
    m_writeReason.clear();
    m_keptBesideAs.clear();
    const std::string path = GetFilePath();
    const std::string what = "The test cannot be kept in a new file beside '" + path + "'";
    const std::uint16_t version = m_descProva.version;
    if (m_samplesRead == 0 || (version >= 500 && version <= 599)) {
        // A save of these versions copies the logger image from the test file
        // itself, which no longer holds this test.
        *err = DRK_ERR_WRITING;
        NoteFailure(DRK_ERR_WRITING,
                    what + ": a test file of format version " + std::to_string(version) +
                        " keeps its logger image in the file alone, so the test cannot be written anywhere else.",
                    {}, {});
        return {};
    }
    int result = 0;
    m_keepBesideSuffix = kKeptTestSuffix;
    try {
        result = version <= 499 ? WriteDRK400(path, err) : WriteDRK600(path, err);
    } catch (const std::exception&) {
        NoteWriteException();
        result = 0;
    }
    m_keepBesideSuffix.clear();
    if (result != 1 || m_keptBesideAs.empty()) {
        *err = DRK_ERR_WRITING;
        const pelmora::WriteFailureText why = pelmora::DescribeWriteFailure(m_writeError, m_folder);
        NoteFailure(DRK_ERR_WRITING, what + ": " + (m_writeReason.empty() ? why.reason : m_writeReason) + ".\n",
                    why.advice, {});
        return {};
    }
    m_modified = 0;
    return m_keptBesideAs;
}

int CQELGestioneTestDRK::WriteDRK600(const std::string& path, int* err)
{
    *err = DRK_OK;
    DrkOutputFile out;
    out.KeepBeside(m_keepBesideSuffix);
    if (!out.Create(path)) return WriteFailed(*this, err, out.Error());
    FindReferenceLaps();
    const std::vector<std::uint8_t> area = BuildSampleArea(*this);
    // The stored length is the length written.
    m_descProva.fileLength = static_cast<std::uint32_t>(GetExpectedFileSize());
    bool ok = WriteHeaderBlocks600(out, *this);
    const std::size_t channels = static_cast<std::size_t>(std::max<int>(m_descProva.channelCount, 0));
    for (std::size_t i = 0; ok && i < channels; ++i) {
        const DESCMISURE d = RecordAt(m_descMisure, i);
        const DESCMISURE2 d2 = RecordAt(m_descMisure2, i);
        ok = WriteBlock(out, DRK_BLOCK_CHANNEL, &d, sizeof d, &d2, sizeof d2);
    }
    const std::size_t laps = static_cast<std::size_t>(std::max<int>(m_descProva.lapCount, 0));
    for (std::size_t i = 0; ok && i < laps; ++i) {
        const DATIGIRO g = RecordAt(m_datiGiro, i);
        const DATIGIRO2 g2 = RecordAt(m_datiGiro2, i);
        ok = WriteBlock(out, DRK_BLOCK_LAP, &g, sizeof g, &g2, sizeof g2);
    }
    for (std::size_t i = 0; ok && i < m_descProva2.runCount; ++i) {
        RUNINFO r;
        if (i < m_runInfo.size()) r = m_runInfo[i]; else r.DATE_TIME = 0;
        ok = WriteBlock(out, DRK_BLOCK_RUN, &r, sizeof r);
    }
    for (std::size_t i = 0; ok && i < m_descProva2.mathConstCount; ++i) {
        const MATHCONST k = RecordAt(m_mathConst, i);
        ok = WriteBlock(out, DRK_BLOCK_CONSTANT, &k, sizeof k);
    }
    ok = ok && out.Write(area.data(), area.size()) && out.Commit();
    if (!ok) return WriteFailed(*this, err, out.Error());
    m_keptBesideAs = out.KeptAs();
    return 1;
}

// Header parts and records shared by versions 500 and 550.
static bool WriteHeader500(DrkOutputFile& out, const CQELGestioneTestDRK& test)
{
    bool ok = WriteHeaderParts500(out, test);
    const std::size_t channels = static_cast<std::size_t>(std::max<int>(test.m_descProva.channelCount, 0));
    for (std::size_t i = 0; ok && i < channels; ++i)
        ok = WriteRecord(out, RecordAt(test.m_descMisure, i)) && WriteRecord(out, RecordAt(test.m_descMisure2, i));
    const std::size_t laps = static_cast<std::size_t>(std::max<int>(test.m_descProva.lapCount, 0));
    for (std::size_t i = 0; ok && i < laps; ++i)
        ok = WriteRecord(out, RecordAt(test.m_datiGiro, i)) && WriteRecord(out, RecordAt(test.m_datiGiro2, i));
    return ok;
}

int CQELGestioneTestDRK::WriteDRK500(const std::string& path, int* err)
{
    *err = DRK_OK;
    std::vector<std::uint8_t> tail;
    if (!ReadTail(path, m_descProva2.dataOffset, tail)) return WriteFailed(*this, err, errno);
    DrkOutputFile out;
    if (!out.Create(path)) return WriteFailed(*this, err, out.Error());
    FindReferenceLaps();
    const std::uint64_t headerEnd = HeaderEnd500(m_descProva.channelCount, m_descProva.lapCount);
    const std::uint64_t dataOffset = NextBoundary(headerEnd);
    m_descProva2.dataOffset = static_cast<std::uint32_t>(dataOffset);
    m_rawTailLength = static_cast<std::uint32_t>(tail.size());
    m_descProva.fileLength = static_cast<std::uint32_t>(dataOffset + tail.size());
    const bool ok = WriteHeader500(out, *this) && out.WriteZeros(dataOffset - out.Position()) &&
                    out.Write(tail.data(), tail.size()) && out.Commit();
    if (!ok) return WriteFailed(*this, err, out.Error());
    return 1;
}

int CQELGestioneTestDRK::WriteDRK550(const std::string& path, int* err)
{
    *err = DRK_OK;
    std::vector<std::uint8_t> tail;
    if (!ReadTail(path, m_descProva2.dataOffset, tail)) return WriteFailed(*this, err, errno);
    DrkOutputFile out;
    if (!out.Create(path)) return WriteFailed(*this, err, out.Error());
    FindReferenceLaps();
    // Only channels 0 and 1 have samples in this version, each in its own part.
    std::vector<std::uint8_t> parts[2];
    for (std::size_t c = 0; c < 2; ++c) {
        const std::size_t bytes = c < m_descMisure.size() ? 2u * static_cast<std::size_t>(m_descMisure[c].sampleCount) : 0;
        parts[c].assign(bytes, 0);
        if (c < m_rawSamples.size())
            std::memcpy(parts[c].data(), m_rawSamples[c].data(), std::min(bytes, m_rawSamples[c].size() * 2));
    }
    const std::uint64_t headerEnd = HeaderEnd500(m_descProva.channelCount, m_descProva.lapCount);
    const std::uint64_t part1 = NextBoundary(headerEnd);
    const std::uint64_t part2 = NextBoundary(part1 + parts[0].size());
    const std::uint64_t dataOffset = NextBoundary(part2 + parts[1].size());
    m_descProva2.dataOffset = static_cast<std::uint32_t>(dataOffset);
    m_rawTailLength = static_cast<std::uint32_t>(tail.size());
    m_descProva.fileLength = static_cast<std::uint32_t>(dataOffset + tail.size());
    const bool ok = WriteHeader500(out, *this) && out.WriteZeros(part1 - out.Position()) &&
                    out.Write(parts[0].data(), parts[0].size()) && out.WriteZeros(part2 - out.Position()) &&
                    out.Write(parts[1].data(), parts[1].size()) && out.WriteZeros(dataOffset - out.Position()) &&
                    out.Write(tail.data(), tail.size()) && out.Commit();
    if (!ok) return WriteFailed(*this, err, out.Error());
    return 1;
}

int CQELGestioneTestDRK::WriteDRK400(const std::string& path, int* err)
{
    *err = DRK_OK;
    DrkOutputFile out;
    out.KeepBeside(m_keepBesideSuffix);
    if (!out.Create(path)) return WriteFailed(*this, err, out.Error());
    FindReferenceLaps();
    const std::vector<std::uint8_t> area = BuildSampleArea(*this);
    const std::size_t channels = static_cast<std::size_t>(std::max<int>(m_descProva.channelCount, 0));
    const std::size_t laps = static_cast<std::size_t>(std::max<int>(m_descProva.lapCount, 0));
    // The open refuses a stored length that differs from the file's.
    m_descProva.fileLength = static_cast<std::uint32_t>(510 + 668 * channels + 134 * laps + area.size());
    bool ok = WriteRecord(out, m_descProva) && WriteRecord(out, m_parGar);
    for (std::size_t i = 0; ok && i < channels; ++i) ok = WriteRecord(out, RecordAt(m_descMisure, i));
    for (std::size_t i = 0; ok && i < laps; ++i) ok = WriteRecord(out, RecordAt(m_datiGiro, i));
    ok = ok && out.Write(area.data(), area.size()) && out.Commit();
    if (!ok) return WriteFailed(*this, err, out.Error());
    m_keptBesideAs = out.KeptAs();
    return 1;
}

int CQELGestioneTestDRK::RewriteHeader(int* err)
{
    int localErr = 0;
    if (err == nullptr) err = &localErr;
    *err = DRK_OK;
    const std::string path = GetFilePath();
    const std::string backup = m_folder + kSaveBackupName;
    m_writeError = 0;
    m_writeReason.clear();
    const std::uint16_t version = m_descProva.version;
    const std::uint64_t headerSize = version <= 499 ? 510 : version <= 599 ? 2048 : 2272;
    std::vector<std::uint8_t> rest;
    bool ok = false;
    const bool backupIsTest = ReachedThroughBackup(path, backup);
    std::string backupLink;
    try {
        backupLink = KeepOriginalCopy(path);
        CopyToBackup(path, backup, backupIsTest);
        DrkInputFile in;
        ok = in.Open(path) && in.Length() >= headerSize;
        if (!ok) m_writeError = errno;
        if (ok) {
            rest.resize(static_cast<std::size_t>(in.Length() - headerSize));
            ok = in.Seek(headerSize) && in.Read(rest.data(), rest.size());
        }
    } catch (const std::exception&) {
        ok = false;
        NoteWriteException();
    }
    if (!ok) {
        *err = DRK_ERR_WRITING;
        NoteSaveFailure(path);
        return 0;
    }
    DrkOutputFile out;
    try {
        ok = out.Create(path);
        if (ok) {
            if (version <= 499) {
                ok = WriteRecord(out, m_descProva) && WriteRecord(out, m_parGar);
            } else if (version <= 599) {
                ok = WriteHeaderParts500(out, *this);
            } else {
                ok = WriteHeaderBlocks600(out, *this);
            }
            ok = ok && out.Write(rest.data(), rest.size()) && out.Commit();
        }
        if (!ok) WriteFailed(*this, err, out.Error());
    } catch (const std::exception&) {
        ok = false;
        *err = DRK_ERR_WRITING;
        NoteWriteException();
    }
    if (!ok) {
        NoteSaveFailure(path);
        return 0;
    }
    RemoveSaveBackup(backup, backupIsTest);
    TellNoBackupKept(path, backupLink);
    m_modified = 0;
    return 1;
}

int CQELGestioneTestDRK::ConvertTo600(const std::string& path)
{
    (void)path;
    if (m_descProva.version == 600) return 1;
    m_descProva2.mathConstCount = 0;
    std::vector<MATHCONST>().swap(m_mathConst);
    m_descProva2.previousVersion = m_descProva.version;
    m_descProva.version = 600;
    const std::size_t channels = static_cast<std::size_t>(std::max<int>(m_descProva.channelCount, 0));
    const std::size_t laps = static_cast<std::size_t>(std::max<int>(m_descProva.lapCount, 0));
    m_descProva.fileLength = static_cast<std::uint32_t>(channels * 1056 + laps * 288 + m_descProva2.runCount * 4128u +
                                                        m_descProva.rawBytes + 2272);
    if (m_descMisure2.size() < channels) m_descMisure2.resize(channels, DESCMISURE2{});
    if (m_datiGiro2.size() < laps) m_datiGiro2.resize(laps, DATIGIRO2{});
    if (m_runInfo.empty() && m_descProva2.runCount > 0) {
        RUNINFO zero;
        zero.DATE_TIME = 0;
        m_runInfo.assign(m_descProva2.runCount, zero);
    }
    if (m_runState.size() < m_descProva2.runCount) m_runState.resize(m_descProva2.runCount);
    return 1;
}

int CQELGestioneTestDRK::ConvertTo450(const std::string& path)
{
    (void)path;
    m_descProva.version = 450;
    // The stored length must be that of the version-450 layout, or the next
    // open refuses the file.
    const std::size_t channels = static_cast<std::size_t>(std::max<int>(m_descProva.channelCount, 0));
    const std::size_t laps = static_cast<std::size_t>(std::max<int>(m_descProva.lapCount, 0));
    m_descProva.fileLength = static_cast<std::uint32_t>(510 + 668 * channels + 134 * laps + m_descProva.rawBytes);
    return 1;
}
