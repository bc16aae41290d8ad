// Readers of the format versions before 600: 100/200/320 (converted to 451
// and written back), 400/450/451, 500 (samples decoded from the raw logger
// memory the file carries) and 550; and the header-only reload.
//
// Every count and offset taken from an old file is checked against the file
// before anything is read or allocated by it: a damaged file is refused with
// the open's codes and is never changed.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

#include "_common_code/gestione_drk/gestione_zyn3analisi/qelgestionezyn3.h"
#include "_common_code/gestione_drk/qelgestionefiledrk.h"
#include "_common_code/gestione_drk/qelgestionefiledrk_io.h"
#include "_common_code/gestione_utilita/qelgestioneutility.h"
#include "platform/byte_order.h"
#include "platform/notifier.h"

namespace {

constexpr std::uint64_t kOldHeader = 510;        // DESCPROVA + PARGAR
constexpr std::uint64_t kOldChannel = 98;        // channel record of versions 100 to 320
constexpr std::uint64_t kHeader500 = 2048;
constexpr const char* kImageName = "ANALYSIS.DAA";
constexpr const char* kDecodedName = "ANALYSIS.DRA";


// Removes the decoder's work files on every way out of the version-500 reader.
class DecoderFilesGuard {
public:
    DecoderFilesGuard()
        : image_(CQELGestioneUtility::GetProgramFilePath(kImageName)),
          decoded_(CQELGestioneUtility::GetProgramFilePath(kDecodedName))
    {
    }
    ~DecoderFilesGuard()
    {
        std::error_code ec;
        std::filesystem::remove(image_, ec);
        std::filesystem::remove(decoded_, ec);
    }
    DecoderFilesGuard(const DecoderFilesGuard&) = delete;
    DecoderFilesGuard& operator=(const DecoderFilesGuard&) = delete;
    const std::string& Image() const { return image_; }
    const std::string& Decoded() const { return decoded_; }

private:
    std::string image_;
    std::string decoded_;
};

// Copies [from, from + length) of the open test file into a new file at path.
// Whatever lay at path before is removed first and the new file is created
// exclusively, so a link planted there cannot redirect the write.
bool CopyImage(DrkInputFile& file, std::uint64_t from, std::uint64_t length, const std::string& path)
{
    std::error_code ec;
    std::filesystem::remove(path, ec);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = file.Seek(from);
    std::vector<std::uint8_t> block(1 << 20);
    for (std::uint64_t done = 0; ok && done < length;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), length - done));
        ok = file.Read(block.data(), n);
        for (std::size_t written = 0; ok && written < n;) {
            const ssize_t w = ::write(fd, block.data() + written, n - written);
            if (w < 0 && errno == EINTR) continue;
            ok = w > 0;
            if (ok) written += static_cast<std::size_t>(w);
        }
        done += n;
    }
    ok = (::close(fd) == 0) && ok;
    return ok;
}

}  // namespace

// ---------------------------------------------------------------- 400, 450, 451

int CQELGestioneTestDRK::ReadDRK400(const char* path, int* converted, int headerOnly, int* err)
{
    int localErr = 0;
    if (err == nullptr) err = &localErr;
    DrkInputFile file;
    if (!OpenTestFile(*this, file, path, err)) return 0;
    try {
        FreeAll();
        if (!file.Read(&m_descProva, sizeof m_descProva) || !file.Read(&m_parGar, sizeof m_parGar)) {
            *err = ReadFailureCode(file);
            return 0;
        }
        StoreDrkFileName(m_descProva, path);
        AdoptFileLength(*this, file);
        if ((*err = CheckTableCounts(m_descProva)) != DRK_OK) return 0;
        const std::uint64_t channels = static_cast<std::uint64_t>(m_descProva.channelCount);
        const std::uint64_t laps = static_cast<std::uint64_t>(m_descProva.lapCount);
        const std::uint64_t recordsEnd = kOldHeader + 668 * channels + 134 * laps;
        if (recordsEnd > file.Length()) {
            *err = DRK_ERR_WRONG_LENGTH;
            return 0;
        }
        RepairHeaderSizes();
        // The sample area is what follows the records. Taken from the file
        // before math channels may be dropped, so that dropping them (which
        // recomputes the stored length from this count) keeps every sample.
        m_descProva.rawBytes = static_cast<std::uint32_t>(file.Length() - recordsEnd);

        const std::int16_t dropped = DropOldMathChannels(file);
        if (converted) *converted = dropped;
        if (!file.Seek(kOldHeader)) {
            *err = DRK_ERR_OPENING;
            return 0;
        }
        const auto readChannels = [&](bool) {
            if (file.Seek(kOldHeader) && file.Read(m_descMisure.data(), m_descMisure.size() * sizeof(DESCMISURE)))
                return true;
            *err = ReadFailureCode(file);
            return false;
        };
        if (!ReadChannelTablesTwice(*this, readChannels, err)) return 0;
        NormalizeChannels();
        if (dropped > 0) {
            pelmora::Trace("Eliminati i canali matematici !!\n");
            if (!file.Seek(file.Position() + 668ull * static_cast<std::uint64_t>(dropped))) {
                *err = DRK_ERR_WRONG_LENGTH;
                return 0;
            }
        }
        for (DATIGIRO& lap : m_datiGiro) {
            if (!file.Read(&lap, sizeof lap)) { *err = ReadFailureCode(file); return 0; }
            lap.runNumber = 1;
        }
        NormalizeLaps();
        RebuildRunTables();
        FindReferenceLaps();
        if (headerOnly == 0) {
            if (!FloatBuffersFit(*this)) {
                *err = DRK_ERR_WRONG_LENGTH;
                return 0;
            }
            if (!ReadSampleArea(file, err)) return 0;
            if (AssignSampleBuffers(1, 1) == 0) {
                *err = DRK_ERR_OPENING;
                return 0;
            }
        }
        return 1;
    } catch (const std::exception&) {
        *err = DRK_ERR_OPENING;
        return 0;
    }
}

// ---------------------------------------------------------------- 100, 200, 320

int CQELGestioneTestDRK::ReadDRK100(const char* path, int* converted, int headerOnly, int* err)
{
    (void)converted;
    int localErr = 0;
    if (err == nullptr) err = &localErr;
    DrkInputFile file;
    if (!OpenTestFile(*this, file, path, err)) return 0;
    tagOLD_FORMAT_WORK work;
    try {
        if (!file.Read(&m_descProva, sizeof m_descProva) || !file.Read(&m_parGar, sizeof m_parGar)) {
            *err = ReadFailureCode(file);
            return 0;
        }
        StoreDrkFileName(m_descProva, path);
        std::memcpy(work.oldHeader, &m_descProva, sizeof work.oldHeader);
        std::memcpy(work.parGar, &m_parGar, sizeof work.parGar);
        if ((*err = CheckTableCounts(m_descProva)) != DRK_OK) return 0;
        // Only the logged channels are converted: a test without one would be
        // written back without any channel.
        if (m_descProva.loggedCount < 1) {
            *err = DRK_ERR_NO_CHANNELS;
            return 0;
        }
        const std::uint64_t channels = static_cast<std::uint64_t>(m_descProva.channelCount);
        const std::uint64_t laps = static_cast<std::uint64_t>(m_descProva.lapCount);
        const std::uint64_t floatBytes = m_descProva.floatBytes;
        if (kOldHeader + kOldChannel * channels + 134 * laps + floatBytes > file.Length()) {
            *err = DRK_ERR_WRONG_LENGTH;
            return 0;
        }
        if (AllocateOldFormatBuffers(&work) == 0) {
            *err = DRK_ERR_OPENING;
            return 0;
        }
        if (!file.Read(work.channels.data(), work.channels.size()) ||
            !file.Read(work.laps.data(), work.laps.size() * sizeof(DATIGIRO)) ||
            !file.Read(work.data.data(), static_cast<std::size_t>(floatBytes))) {
            *err = ReadFailureCode(file);
            return 0;
        }
        file.Close();

        // Rate codes and sample counts; every logged channel's samples must
        // lie inside the float area the file holds.
        const std::size_t logged = static_cast<std::size_t>(m_descProva.loggedCount);
        const std::uint32_t duration = m_descProva.durationMs;
        std::vector<std::uint32_t> counts(static_cast<std::size_t>(channels), 0);
        std::vector<std::uint64_t> starts(static_cast<std::size_t>(channels), 0);
        std::uint64_t position = 0;
        std::uint64_t rawSamples = 0;
        for (std::size_t i = 0; i < counts.size(); ++i) {
            std::uint8_t* record = work.channels.data() + i * kOldChannel;
            std::int16_t code = 0;
            std::memcpy(&code, record + 46, 2);
            if (code > 5) {
                code = 1;
                std::memcpy(record + 46, &code, 2);
            }
            counts[i] = duration / DrkPeriodMs(static_cast<std::int16_t>(code + 1));
            starts[i] = position;
            position += 4ull * counts[i];
            if (i < logged) {
                // These versions keep every logged channel as plain values; a
                // GPS channel's fixes have no such form, so a logged channel
                // claiming to be one with samples marks a damaged file (it is
                // refused before anything is written back).
                std::int16_t type = 0;
                std::memcpy(&type, record + 36, 2);
                if (type == DRK_SENSOR_GPS && counts[i] != 0) {
                    *err = DRK_ERR_OPENING;
                    return 0;
                }
                if (position > floatBytes) {
                    *err = DRK_ERR_WRONG_LENGTH;
                    return 0;
                }
                rawSamples += counts[i];
                work.pointers[i] = reinterpret_cast<float*>(work.data.data() + starts[i]);
            }
        }
        if (!work.laps.empty() && work.laps[0].lapNumber == 0)
            for (std::size_t i = 0; i < work.laps.size(); ++i) work.laps[i].lapNumber = static_cast<std::int16_t>(i + 1);
        for (DATIGIRO& lap : work.laps) lap.runNumber = 1;

        // The header of version 451.
        DESCPROVA& h = m_descProva;
        h.version = 451;
        h.mathCount = 0;
        h.rawBytes = static_cast<std::uint32_t>(2 * rawSamples);
        h.distanceChannel = -1;
        h.floatBytes = 2 * h.rawBytes;
        h.channelCount = h.loggedCount;
        h.fileLength = static_cast<std::uint32_t>(kOldHeader + 668ull * logged + 134 * laps + h.rawBytes);

        if (AllocateTables(1, 1) == 0 || m_descMisure.size() != logged) {
            *err = DRK_ERR_OPENING;
            return 0;
        }
        for (std::size_t i = 0; i < logged; ++i) {
            const std::uint8_t* record = work.channels.data() + i * kOldChannel;
            DESCMISURE& d = m_descMisure[i];
            d = DESCMISURE{};
            std::memcpy(d.name, record, 20);
            std::memcpy(d.unit, record + 20, 10);
            std::uint16_t word30 = 0;
            std::uint16_t word32 = 0;
            std::memcpy(&word30, record + 30, 2);
            std::memcpy(&word32, record + 32, 2);
            d.flag30 = word30;
            d.flag34 = word32;
            d.origin = 1;
            d.value42 = 0.0f;
            d.smoothing = 0;
            std::memcpy(&d.sensorType, record + 36, 2);
            std::memcpy(&d.plotMin, record + 38, 4);
            std::memcpy(&d.plotMax, record + 42, 4);
            std::int16_t code = 0;
            std::memcpy(&code, record + 46, 2);
            d.rateCode = static_cast<std::int16_t>(code + 1);
            d.sampleCount = counts[i];
            std::memcpy(&d.value84, record + 50, 4);
            std::memcpy(&d.value88, record + 54, 4);
            std::memcpy(d.sensorData, record + 58, 20);
            d.gain = 1.0f;
            d.offset = 0.0f;
            m_measureState[i].periodMs = static_cast<std::int16_t>(DrkPeriodMs(d.rateCode));
            m_measureState[i].rateHz = static_cast<std::int16_t>(DrkRateHz(d.rateCode));
        }
        // The channels as every later open of the written file sees them
        // (kinds forced by the sensor type, ...), before the samples are
        // turned into raw values: the first open then shows the same values
        // as the next ones.
        NormalizeChannels();
        if (AssignSampleBuffers(1, 1) == 0) {
            *err = DRK_ERR_OPENING;
            return 0;
        }
        std::uint32_t start = 0;
        for (std::size_t i = 0; i < m_datiGiro.size() && i < work.laps.size(); ++i) {
            m_datiGiro[i] = work.laps[i];
            m_datiGiro[i].secondTimeMs = m_datiGiro[i].lapTimeMs;
            // Lap starts are the sums of the preceding lap times in every version.
            m_datiGiro[i].startMs = start;
            start += m_datiGiro[i].lapTimeMs;
        }
        for (std::size_t i = 0; i < logged; ++i)
            if (counts[i] != 0)
                std::memcpy(m_floatSamples[i].data(), work.data.data() + starts[i], 4ull * counts[i]);
        // Every lap carries run 1: the test has that one run, as it will when
        // the converted file is opened again.
        RebuildRunTables();
        FindReferenceLaps();

        if (headerOnly != 0) {
            // Without the samples there is nothing to write back.
            FreeOldFormatBuffers(&work);
            return 1;
        }
        ConvertAllToRaw();
        for (std::vector<float>& samples : m_floatSamples) std::fill(samples.begin(), samples.end(), 0.0f);
        m_hasRawData = true;
        // The samples are in memory: the save writes the whole test, never
        // only a new header over the old layout.
        m_samplesRead = 1;
        FreeOldFormatBuffers(&work);
        // The new file is written beside the old one and replaces it only when
        // complete: a failed write leaves the original as it was, and the
        // failure is reported rather than a test that exists only in memory.
        if (SaveDRKFile(err, -1) != 1) {
            if (*err == DRK_OK) *err = DRK_ERR_WRITING;
            return 0;
        }
        return 1;
    } catch (const std::exception&) {
        FreeOldFormatBuffers(&work);
        *err = DRK_ERR_OPENING;
        return 0;
    }
}

// ---------------------------------------------------------------- 500 and 550

int CQELGestioneTestDRK::ReadTables500(DrkInputFile& file, int* err)
{
    FreeAll();
    if (!file.Read(&m_descProva, sizeof m_descProva) || !file.Read(&m_descProva2, sizeof m_descProva2) ||
        !file.Read(&m_parGar, sizeof m_parGar) || !file.Read(&m_parGar2, sizeof m_parGar2)) {
        *err = ReadFailureCode(file);
        return 0;
    }
    AdoptFileLength(*this, file);
    if ((*err = CheckTableCounts(m_descProva)) != DRK_OK) return 0;
    const std::uint64_t channels = static_cast<std::uint64_t>(m_descProva.channelCount);
    const std::uint64_t laps = static_cast<std::uint64_t>(m_descProva.lapCount);
    if (kHeader500 + 1024 * channels + 256 * laps > file.Length()) {
        *err = DRK_ERR_WRONG_LENGTH;
        return 0;
    }
    const auto readChannels = [&](bool) {
        bool ok = file.Seek(kHeader500);
        for (std::size_t i = 0; ok && i < m_descMisure.size(); ++i)
            ok = file.Read(&m_descMisure[i], sizeof(DESCMISURE)) && file.Read(&m_descMisure2[i], sizeof(DESCMISURE2));
        if (!ok) *err = ReadFailureCode(file);
        return ok;
    };
    if (!ReadChannelTablesTwice(*this, readChannels, err)) return 0;
    NormalizeChannels();
    for (std::size_t i = 0; i < m_datiGiro.size(); ++i) {
        if (!file.Read(&m_datiGiro[i], sizeof(DATIGIRO)) || !file.Read(&m_datiGiro2[i], sizeof(DATIGIRO2))) {
            *err = ReadFailureCode(file);
            return 0;
        }
    }
    NormalizeLaps();
    RebuildRunTables();
    FindReferenceLaps();
    return 1;
}

int CQELGestioneTestDRK::ReadDRK500(const char* path, int* converted, int headerOnly, int* err)
{
    (void)converted;
    int localErr = 0;
    if (err == nullptr) err = &localErr;
    DrkInputFile file;
    if (!OpenTestFile(*this, file, path, err)) return 0;
    try {
        if (ReadTables500(file, err) == 0) return 0;
        StoreDrkFileName(m_descProva, path);
        // The samples exist only as the raw image: this reader always reads them.
        if (headerOnly != 0) return 0;

        const std::uint64_t headerEnd = HeaderEnd500(m_descProva.channelCount, m_descProva.lapCount);
        const std::uint64_t dataOffset = m_descProva2.dataOffset;
        if (dataOffset < headerEnd || dataOffset > file.Length()) {
            *err = DRK_ERR_WRONG_LENGTH;
            return 0;
        }
        const std::uint64_t imageLength = file.Length() - dataOffset;
        m_rawTailLength = static_cast<std::uint32_t>(imageLength);

        const DecoderFilesGuard files;
        if (!CopyImage(file, dataOffset, imageLength, files.Image())) {
            FreeAll();
            *err = DRK_ERR_OPENING;
            return 0;
        }
        const auto decoder = std::make_unique<CQELGestioneZYN3>();
        int code = 0;
        if (decoder->ConvertRawFile(m_configDatabase, m_descProva.loggerType, &code) != 1) {
            *err = code != 0 ? code : CQELGestioneZYN3::kCannotOpen;
            return 0;
        }
        DrkInputFile decoded;
        DESCPROVA header{};
        if (!decoded.Open(files.Decoded()) || !decoded.Read(&header, sizeof header)) {
            FreeAll();
            *err = DRK_ERR_OPENING;
            return 0;
        }
        const std::uint64_t samplesAt = HeaderEnd500(header.channelCount, header.lapCount);
        if (!decoded.Seek(samplesAt) || !FloatBuffersFit(*this)) {
            *err = DRK_ERR_WRONG_LENGTH;
            return 0;
        }
        // The decoded samples must hold every logged channel of the test.
        if (!ReadSampleArea(decoded, err)) return 0;
        if (AssignSampleBuffers(1, 1) == 0) {
            *err = DRK_ERR_OPENING;
            return 0;
        }
        return 1;
    } catch (const std::exception&) {
        FreeAll();
        *err = DRK_ERR_OPENING;
        return 0;
    }
}

int CQELGestioneTestDRK::ReadDRK550(const char* path, int* converted, int headerOnly, int* err)
{
    (void)converted;
    int localErr = 0;
    if (err == nullptr) err = &localErr;
    DrkInputFile file;
    if (!OpenTestFile(*this, file, path, err)) return 0;
    try {
        if (ReadTables500(file, err) == 0) return 0;
        StoreDrkFileName(m_descProva, path);
        if (headerOnly != 0) return 1;

        // Channels 0 and 1 each in a part of their own, on 64 KB boundaries.
        const std::uint64_t headerEnd = HeaderEnd500(m_descProva.channelCount, m_descProva.lapCount);
        const std::uint64_t bytes0 = 2ull * m_descMisure[0].sampleCount;
        const std::uint64_t bytes1 = m_descMisure.size() > 1 ? 2ull * m_descMisure[1].sampleCount : 0;
        const std::uint64_t part1 = NextBoundary(headerEnd);
        const std::uint64_t part2 = NextBoundary(part1 + bytes0);
        const std::uint64_t tail = NextBoundary(part2 + bytes1);
        if (tail > file.Length() || !FloatBuffersFit(*this)) {
            *err = DRK_ERR_WRONG_LENGTH;
            return 0;
        }
        if (AssignSampleBuffers(1, 1) == 0) {
            *err = DRK_ERR_OPENING;
            return 0;
        }
        const std::uint64_t partAt[2] = {part1, part2};
        const std::uint64_t partBytes[2] = {bytes0, bytes1};
        for (std::size_t c = 0; c < 2 && c < m_rawSamples.size(); ++c) {
            std::vector<std::uint16_t>& raw = m_rawSamples[c];
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(partBytes[c], raw.size() * 2));
            if (!file.Seek(partAt[c]) || !file.Read(raw.data(), n)) {
                *err = ReadFailureCode(file);
                return 0;
            }
        }
        m_rawTailLength = static_cast<std::uint32_t>(file.Length() - tail);
        // The image is where the parts end, whatever the header's field says:
        // a save copies the image from this offset.
        m_descProva2.dataOffset = static_cast<std::uint32_t>(tail);
        m_hasRawData = true;
        return 1;
    } catch (const std::exception&) {
        *err = DRK_ERR_OPENING;
        return 0;
    }
}

// ---------------------------------------------------------------- reload

int CQELGestioneTestDRK::ReloadHeaderByVersion(const std::string& path, int* err)
{
    int localErr = 0;
    if (err == nullptr) err = &localErr;
    *err = DRK_OK;
    int converted = 0;
    switch (m_descProva.version) {
    case 600: return ReadDRK600(path.c_str(), &converted, 1, err);
    case 550: return ReadDRK550(path.c_str(), &converted, 1, err);
    case 500: return ReadDRK500(path.c_str(), &converted, 1, err);
    case 400: case 450: case 451: return ReadDRK400(path.c_str(), &converted, 1, err);
    case 100: case 200: case 320: return ReadDRK100(path.c_str(), &converted, 1, err);
    default: return 0;
    }
}
