/*
 * Turns the raw logger image ANALYSIS.DAA into the version 500 test file ANALYSIS.DRA in two
 * passes over the same words. ConvertRawFile drives it: the counting pass tallies samples per
 * channel, closes laps and lists bad segments. From those the header and each channel's place in
 * the file are worked out, and the writing pass then parses again to store the samples there. Both
 * passes share the sequence position, segment number and chunk code, so a change that makes one
 * step differently from the other puts samples in wrong places. The raw image is appended after
 * the samples.
 */
#include "_common_code/gestione_drk/gestione_zyn3analisi/qelgestionezyn3.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <new>

#include "_common_code/gestione_utilita/qelgestioneutility.h"
#include "platform/text_codec.h"
#include "_common_code/gestione_drk/qelgestionefiledrk_io.h"

namespace {

// Both names are looked up in the program folder, so two conversions running at once would use the
// same pair of files.
constexpr const char* kInputName = "ANALYSIS.DAA";
constexpr const char* kOutputName = "ANALYSIS.DRA";


// Reads as much of [offset, offset + size) as the file holds; the bytes read.
std::size_t ReadAt(int fd, std::uint64_t offset, void* buffer, std::size_t size)
{
    // Goes on after a short read or a signal, and stops at the end of the file or an error. Bytes
    // not read keep what the buffer held, so callers fill it first with what missing data should
    // look like: 0xFF for a chunk, 0 for the configuration.
    std::size_t done = 0;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    while (done < size) {
        const ssize_t n = ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// A slot of the sequence list names a channel when, read as a signed byte, it
// is 0 to 23 or 32 and above.
bool IsChannelSlot(std::uint8_t slot)
{
    // Values from 128 up turn negative and are no channel: 249 reads as -7. So the channel slots
    // are 0 to 23 and 32 to 127, while 24 to 31 are passed over.
    const auto value = static_cast<std::int8_t>(slot);
    return (value >= 0 && value <= 23) || value >= 32;
}

}  // namespace

// ---------------------------------------------------------------- life cycle

CQELGestioneTestDRK::CQELGestioneZYN3::CQELGestioneZYN3()
{
    // The rows below take the first entries. The kEndOfTable row has to stay last among them,
    // because GetMessageText stops there and a row after it would not be found.
    m_messages.assign(1005, tagZYN3_MSG_ENTRY{});
    struct Row { int code; const char* key; const char* text; };
    static const Row rows[] = {
        {0, "MSG_ERR_OK", "All OK."},
        {kNoChannel, "MSGAPP_FILENOCHAN", "The file has no channels stored."},
        {kNoMemory, "MSGAPP_INSUFF_TRY", "Insufficient memory to perform the operation. Try to close other applications."},
        {kCannotOpen, "MSG_ERR_OPENING", "Error opening the file."},
        {kEndOfTable, "MSG_ENDTABLE", "Generic error in ZYN3 files management."},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        m_messages[i].code = rows[i].code;
        pelmora::CopyToField(m_messages[i].key, sizeof m_messages[i].key, rows[i].key);
        pelmora::CopyToField(m_messages[i].text, sizeof m_messages[i].text, rows[i].text);
    }
    // Each pair is the offset and length of a block in the image's first 64 KB, in the order of
    // the targets in LoadConfiguration; -1 means the layout has no such block. Groups 3, 5, 9 and
    // 10 share three blocks, group 7 has six. Row 0 also serves a group without a row.
    const tagZYN3_LAYOUT plain3 = {3, {{0, 200}, {200, 5000}, {6144, 1440}, {-1, -1}, {-1, -1}, {-1, -1}}};
    m_layouts[0] = plain3;
    m_layouts[1] = plain3;
    m_layouts[1].group = 5;
    m_layouts[2] = plain3;
    m_layouts[2].group = 10;
    m_layouts[3] = plain3;
    m_layouts[3].group = 9;
    m_layouts[4] = {7, {{0, 200}, {200, 2000}, {6144, 1440}, {2208, 3840}, {7696, 192}, {7952, 192}}};
}

CQELGestioneTestDRK::CQELGestioneZYN3::~CQELGestioneZYN3() { CloseAll(); }

// Takes the first entry with the code or, failing that, the kEndOfTable entry, so an unknown code
// gets the generic error text and its key.
void CQELGestioneTestDRK::CQELGestioneZYN3::GetMessageText(int code, std::string& text, std::string& key,
                                                          std::string& table) const
{
    const tagZYN3_MSG_ENTRY* found = nullptr;
    for (const tagZYN3_MSG_ENTRY& entry : m_messages) {
        if (entry.code == code || entry.code == kEndOfTable) {
            found = &entry;
            break;
        }
    }
    text = found ? pelmora::FieldToString(found->text, sizeof found->text) : std::string();
    key = found ? pelmora::FieldToString(found->key, sizeof found->key) : std::string();
    table = "MSG_TABLE";
}

// The test's message lookup asks a decoder for every code from 1001 up.
void CQELGestioneTestDRK::GetDecoderMessageText(int code, std::string& text, std::string& key, std::string& table)
{
    const CQELGestioneZYN3 decoder;
    decoder.GetMessageText(code, text, key, table);
}

// May run at any time and more than once: the descriptors go back to -1 after closing. Swapping
// with an empty vector gives the memory back, which clear() would not. The paths are kept, since
// ConvertRawFile may still have to unlink the output afterwards.
void CQELGestioneTestDRK::CQELGestioneZYN3::CloseAll()
{
    if (m_input >= 0) ::close(m_input);
    if (m_output >= 0) ::close(m_output);
    m_input = -1;
    m_output = -1;
    std::vector<std::uint8_t>().swap(m_chunk);
    std::vector<std::uint8_t>().swap(m_erased);
    std::vector<std::uint8_t>().swap(m_headerArea);
    std::vector<std::vector<std::uint8_t>>().swap(m_sampleBuffers);
    std::vector<DESCMISURE>().swap(m_channels);
    std::vector<DESCMISURE>().swap(m_prepared);
    std::vector<DATIGIRO>().swap(m_laps);
    std::vector<std::uint32_t>().swap(m_bufferFill);
    std::vector<std::uint64_t>().swap(m_firstByte);
    std::vector<std::uint64_t>().swap(m_written);
    std::vector<std::uint64_t>().swap(m_capacity);
}

// ---------------------------------------------------------------- conversion

int CQELGestioneTestDRK::CQELGestioneZYN3::ConvertRawFile(CQELFWGestioneDBConf* configDatabase, int loggerType,
                                                         int* code)
{
    (void)configDatabase;   // the channel table needs nothing from it
    // Stands in for a null code, so that everything below can write *code without asking.
    int localCode = 0;
    if (code == nullptr) code = &localCode;
    *code = 0;
    int result = 0;
    // Set once this run has made the output. A run that fails before that point deletes nothing at
    // the end, and an earlier output is still there if the failure came before the unlink.
    bool outputCreated = false;
    try {
        // The order is fixed: OpenRawFile sizes m_laps, into which LoadMemoryLayout may write lap
        // numbers, and LoadMemoryLayout finds m_dataStart, which the length check and LoadChunk
        // need.
        if (OpenRawFile(loggerType, code) == 1) {
            LoadMemoryLayout(loggerType);
            ResetCounters();
            if (m_inputLength <= m_dataStart) {
                // Not even the first block of the data area is in the image.
                *code = kCannotOpen;
            } else {
                // Counting pass: the same chunks as the writing pass, so both
                // see the same words and stop at the same end of data. The
                // data is at most 32 MB, so chunk 33 is all erased words.
                m_pass = 1;
                // The chunk in which the data ended, so that the writing pass reads no further
                // than the counting pass did.
                std::uint64_t lastChunk = 0;
                for (std::uint64_t index = 0; index <= kMaxBlocks / 16 + 1; ++index) {
                    LoadChunk(index);
                    lastChunk = index;
                    if (ParseChunk() >= 0) break;
                }
                // Each step feeds the next: the last lap must be closed before laps are counted
                // into the header, BuildHeader picks its channels from what CopyChannelConfig
                // prepared, and PlanOutput starts the channel area at the header's size.
                AddFinalLap();
                CopyChannelConfig(loggerType);
                BuildHeader(loggerType);
                PlanOutput();

                ::unlink(m_outputPath.c_str());
                // With the old file unlinked, O_EXCL lets the open succeed only if it creates the
                // file itself, and O_NOFOLLOW refuses a link of that name.
                m_output = ::open(m_outputPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
                if (m_output < 0) {
                    *code = kCannotOpen;
                } else {
                    outputCreated = true;
                    m_writeFailed = false;
                    // The header goes out first with a provisional file length; that field and the
                    // data offset are written over once the rest is in place.
                    WriteAt(0, m_headerArea.data(), m_headerArea.size());

                    // Writing pass: the laps and bad segments of the first pass stay.
                    m_pass = 2;
                    m_position = 0;
                    // Only the parse state starts again. ResetCounters must not run here: it would
                    // empty the bad segment list and the sample counts that this pass relies on.
                    ResetParseState();
                    // Validity is otherwise looked up when a segment ends and the next begins; no
                    // record comes before segment 1, so it is asked here.
                    CheckSegmentValid();
                    // Chunk 0 is read from the image again, so erased words that the counting pass
                    // turned into zeros are erased once more and get the same treatment.
                    for (std::uint64_t index = 0; index <= lastChunk; ++index) {
                        LoadChunk(index);
                        if (ParseChunk() >= 0) break;
                    }
                    // Writes what is left in buffers that did not fill up; without it the tail of
                    // nearly every channel would be missing.
                    FlushChannels();

                    // Zeros up to the next boundary, then the raw memory itself.
                    const std::uint64_t boundary = NextBoundary(m_channelAreaEnd);
                    // Serves first as the zeros of the padding and then as the copy buffer, so the
                    // padding has to be written before the first read of the image.
                    std::vector<std::uint8_t> block(kBlock, 0);
                    for (std::uint64_t at = m_channelAreaEnd; at < boundary && !m_writeFailed;) {
                        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, boundary - at));
                        WriteAt(at, block.data(), n);
                        at += n;
                    }
                    // The copy starts at byte 0 of the image, not at m_dataStart, so the
                    // configuration area goes along and image offset x lies at boundary + x in the
                    // test file.
                    for (std::uint64_t from = 0; from < m_inputLength && !m_writeFailed; from += kBlock) {
                        const std::size_t n = ReadAt(m_input, from, block.data(), kBlock);
                        if (n == 0) break;
                        WriteAt(boundary + from, block.data(), n);
                    }
                    // The final size takes in the padding and the raw copy, which the length set
                    // by BuildHeader leaves out.
                    struct stat info {};
                    const std::uint32_t length =
                        ::fstat(m_output, &info) == 0 ? static_cast<std::uint32_t>(info.st_size) : 0;
                    const std::uint32_t dataOffset = static_cast<std::uint32_t>(boundary);
                    WriteAt(offsetof(DESCPROVA, fileLength), &length, sizeof length);
                    WriteAt(sizeof(DESCPROVA) + offsetof(DESCPROVA2, dataOffset), &dataOffset, sizeof dataOffset);
                    // A failed write stays recorded in m_writeFailed and stops later ones, so this
                    // one question covers all writes since the header.
                    if (m_writeFailed)
                        *code = kCannotOpen;
                    else
                        result = 1;
                }
            }
        }
    } catch (const std::bad_alloc&) {
        *code = kNoMemory;
        // Memory can run out after the output was created too; a result of 0 makes the unlink
        // below remove it.
        result = 0;
    } catch (const std::length_error&) {
        *code = kNoMemory;
        result = 0;
    }
    // Closes the output before a possible unlink and frees the buffers on success and failure
    // alike.
    CloseAll();
    // A half-written output is no test file.
    if (result == 0 && outputCreated) ::unlink(m_outputPath.c_str());
    return result;
}

// Gives 1 with the image open and the buffers sized, or 0 with the reason in code. An image that
// is a link or not a regular file is refused.
int CQELGestioneTestDRK::CQELGestioneZYN3::OpenRawFile(int loggerType, int* code)
{
    CloseAll();
    m_inputPath = CQELGestioneUtility::GetProgramFilePath(kInputName);
    m_outputPath = CQELGestioneUtility::GetProgramFilePath(kOutputName);
    m_input = ::open(m_inputPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (m_input < 0 || ::fstat(m_input, &info) != 0 || !S_ISREG(info.st_mode)) {
        *code = kCannotOpen;
        return 0;
    }
    m_inputLength = static_cast<std::uint64_t>(info.st_size);
    // Cleared first, so that in an image too short to hold them the missing bytes count as
    // channels that are off.
    std::memset(m_header, 0, sizeof m_header);
    std::memset(m_extendedTable, 0, sizeof m_extendedTable);
    ReadAt(m_input, 0, m_header, sizeof m_header);
    // Only the 192 bytes of the table itself are taken.
    ReadAt(m_input, 7696, m_extendedTable, sizeof m_extendedTable);
    // A channel is on when its byte is not 0: one of the first 24 header bytes, or for logger type
    // 7 also one of the first 64 of the extended table. The count sets how many sample buffers
    // there are: 10 and 6 give 16.
    m_channelCount = 0;
    for (int id = 0; id < 24; ++id)
        if (m_header[id] != 0) ++m_channelCount;
    if (loggerType == 7)
        for (int j = 0; j < 64; ++j)
            if (m_extendedTable[j] != 0) ++m_channelCount;
    if (m_channelCount == 0) {
        *code = kNoChannel;
        return 0;
    }
    try {
        m_chunk.assign(kChunkBuffer, 0);
        // One flag for each two-byte word of the chunk, hence half its size; the flag of the word
        // at byte p is at p / 2.
        m_erased.assign(kChunkBuffer / 2, 0);
        m_headerArea.clear();
        m_sampleBuffers.assign(static_cast<std::size_t>(m_channelCount), std::vector<std::uint8_t>(kSampleBuffer, 0));
        m_channels.clear();
        // Indexed by channel id: 0 to 23 for the standard channels and 32 to 95 for the extended
        // ones, with 24 to 31 left empty.
        m_prepared.assign(96, DESCMISURE{});
        m_laps.assign(kMaxLaps, DATIGIRO{});
        m_descProva = DESCPROVA{};
        m_descProva2 = DESCPROVA2{};
    } catch (const std::exception&) {
        // Drops the buffers that were already made and closes the image, so a failed open leaves
        // nothing held.
        CloseAll();
        *code = kNoMemory;
        return 0;
    }
    return 1;
}

// Finds the length of the sample sequence, the number of channel slots in it and the start of the
// data. The slot count is what EstimateTimeMs divides by, as samples per second.
void CQELGestioneTestDRK::CQELGestioneZYN3::LoadMemoryLayout(int loggerType)
{
    LoadConfiguration();
    ReadEndAddress();
    std::uint8_t* const seq = m_sequence;
    m_slotsPerSecond = 0;
    if (loggerType == 5 || loggerType == 9 || loggerType == 10) {
        m_roundLength = 500;
        for (int i = 0; i < 500; ++i)
            if (seq[i] < 24) ++m_slotsPerSecond;
    } else if (loggerType == 7) {
        m_roundLength = 1000;
        for (int i = 0; i < 1000; ++i)
            if (seq[i] < 24 || (seq[i] >= 32 && seq[i] <= 249)) ++m_slotsPerSecond;
    } else {
        // The round is 4000 slots unless one of the last 1000 names a channel below 24. Counting
        // over all 5000 is right in both cases: when the round is 4000, the last 1000 add nothing.
        m_roundLength = 4000;
        for (int i = 4000; i < 5000; ++i)
            if (seq[i] < 24) m_roundLength = 5000;
        for (int i = 0; i < 5000; ++i)
            if (seq[i] < 24) ++m_slotsPerSecond;
    }
    // 66303 is 0x102FF. An end address of 0x10300 or more puts the data at 0x10000, a lower one at
    // 0x6000.
    if (m_endAddress > 66303) {
        m_dataStart = 0x10000;
    } else {
        m_dataStart = 0x6000;
        // Numbers the first 255 laps in advance as 1, 2, 3 and so on. A lap closed by a marker
        // record carries no number of its own and keeps this one; a lap record writes over it.
        for (int i = 0; i < 255; ++i) {
            m_laps[static_cast<std::size_t>(i)].lapTimeMs = 0;
            m_laps[static_cast<std::size_t>(i)].lapNumber = static_cast<std::int16_t>(i + 1);
        }
    }
}

// Fills the header, sequence and channel blocks from the image's first 64 KB. The layout follows
// the model code stored in the image at 0x8000 + 4, not the logger type the caller gave.
void CQELGestioneTestDRK::CQELGestioneZYN3::LoadConfiguration()
{
    std::vector<std::uint8_t> area(kBlock, 0);
    if (m_input < 0) return;
    ReadAt(m_input, 0, area.data(), area.size());
    std::memcpy(m_info, area.data() + 0x8000, sizeof m_info);
    std::int32_t model = 0;
    std::memcpy(&model, m_info + 4, sizeof model);
    const tagZYN3_LAYOUT& row = GetLayoutRow(GetLayoutGroup(model));
    void* const targets[6] = {m_header, m_sequence, m_standard, m_extended, m_extendedTable, m_furtherBlock};
    const std::size_t sizes[6] = {sizeof m_header, sizeof m_sequence, sizeof m_standard,
                                  sizeof m_extended, sizeof m_extendedTable, sizeof m_furtherBlock};
    for (int b = 0; b < 6; ++b) {
        const std::int32_t offset = row.block[b][0];
        const std::int32_t length = row.block[b][1];
        // A block the layout lacks leaves its target alone, so m_extendedTable keeps what
        // OpenRawFile read into it.
        if (offset < 0 || length < 0) continue;
        std::memset(targets[b], 0, sizes[b]);
        // The smallest of the layout's length, the target's size and the bytes left in the area,
        // so neither side of the copy is overrun; the rest of the target stays 0.
        const std::size_t n = std::min<std::size_t>({static_cast<std::size_t>(length), sizes[b],
                                                     area.size() - std::min<std::size_t>(area.size(), static_cast<std::size_t>(offset))});
        std::memcpy(targets[b], area.data() + offset, n);
    }
    std::memcpy(m_endAddressBytes, area.data() + 192, sizeof m_endAddressBytes);
}

// Groups 4, 6 and -1 have no row in the constructor's table, so GetLayoutRow gives row 0 for them:
// model 21 gives group 4 and is read with the three-block layout, model 37 gives group 7 and its
// six blocks.
int CQELGestioneTestDRK::CQELGestioneZYN3::GetLayoutGroup(std::int32_t modelCode)
{
    switch (modelCode) {
    case 21: case 33: return 4;
    case 22: case 23: case 44: return 9;
    case 24: case 25: case 41: case 43: case 46: case 10001: case 10002: return 10;
    case 26: case 30: case 31: case 32: case 48: case 81: case 82: case 83: case 9999: return -1;
    case 27: case 28: case 29: case 34: case 35: case 36: return 6;
    case 37: case 38: case 42: case 49: case 50: return 7;
    default: return 3;
    }
}

const tagZYN3_LAYOUT& CQELGestioneTestDRK::CQELGestioneZYN3::GetLayoutRow(int group) const
{
    for (const tagZYN3_LAYOUT& row : m_layouts)
        if (row.group == group) return row;
    return m_layouts[0];
}

// The address is stored high byte first in the last three of four bytes; the first is ignored.
// Bytes 01 03 00 give 0x10300, or 66304.
void CQELGestioneTestDRK::CQELGestioneZYN3::ReadEndAddress()
{
    m_endAddress = (static_cast<std::uint32_t>(m_endAddressBytes[1]) << 16) |
                   (static_cast<std::uint32_t>(m_endAddressBytes[2]) << 8) | m_endAddressBytes[3];
}

// Empties what the counting pass gathers, once per conversion and before that pass. The laps are
// not touched: OpenRawFile made them new, and LoadMemoryLayout may have numbered them since.
void CQELGestioneTestDRK::CQELGestioneZYN3::ResetCounters()
{
    std::memset(m_sampleCount, 0, sizeof m_sampleCount);
    std::fill(std::begin(m_ordinal), std::end(m_ordinal), static_cast<std::int16_t>(-1));
    std::memset(m_badList, 0, sizeof m_badList);
    m_badFill = 0;
    m_lapBad = 0;
    m_totalBad = 0;
    m_lapSamples = 0;
    m_totalSamples = 0;
    m_cumulativeMs = 0;
    m_lapIndex = 0;
    m_lastSlotUsed = false;
    m_lapsType3 = 0;
    m_lapsType4 = 0;
    m_splitRecord = false;
    m_segmentValid = true;
    ResetParseState();
    m_pass = 1;
}

// The common starting point of both passes. A field that steers channel choice or segment numbers
// belongs here, or the second pass would begin in another state than the first.
void CQELGestioneTestDRK::CQELGestioneZYN3::ResetParseState()
{
    m_sum = 0;
    m_sumBefore = 0;
    m_sequencePosition = 0;
    m_skipDue = 0;
    m_payloadDue = 0;
    // Segments count from 1 because a 0 in the bad segment list means its end.
    m_segment = 1;
    m_lastWasLap = false;
}

// Chunk k holds the data bytes from k MB on, 1 MB + 64 KB of them; its last
// 64 KB (as the parse may have changed them) become the first 64 KB of chunk
// k + 1. Bytes beyond the image or beyond 32 MB of data read as erased.
bool CQELGestioneTestDRK::CQELGestioneZYN3::LoadChunk(std::uint64_t index)
{
    // The result tells whether any bytes were read. The caller need not look at it: a chunk past
    // the limit is all 0xFF apart from the carried part, and the parser takes a long erased run as
    // the end of data.
    const std::uint64_t limit = std::min<std::uint64_t>(m_inputLength, m_dataStart + kMaxBlocks * kBlock);
    std::uint64_t from = 0;
    std::uint8_t* target = m_chunk.data();
    std::size_t size = kChunkBuffer;
    if (index == 0) {
        std::fill(m_chunk.begin(), m_chunk.end(), 0xFF);
        std::fill(m_erased.begin(), m_erased.end(), 0);
    } else {
        // The carried 64 KB come from memory rather than the image, because FindEndMark looks past
        // the 1 MB being parsed and may have zeroed words there. Their erased flags move along at
        // half the offset, or the running sum would go wrong.
        std::memmove(m_chunk.data(), m_chunk.data() + kChunk, kBlock);
        std::fill(m_chunk.begin() + kBlock, m_chunk.end(), 0xFF);
        std::memmove(m_erased.data(), m_erased.data() + kChunk / 2, kBlock / 2);
        std::fill(m_erased.begin() + kBlock / 2, m_erased.end(), 0);
        // For chunk 1 this is 0x110000: the buffer starts at data byte 0x100000, and its first
        // 0x10000 bytes are already there.
        from = index * kChunk + kBlock;
        target += kBlock;
        size = kChunk;
    }
    const std::uint64_t absolute = m_dataStart + from;
    if (absolute >= limit) return false;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, limit - absolute));
    return ReadAt(m_input, absolute, target, n) > 0;
}

// ---------------------------------------------------------------- parsing

std::int64_t CQELGestioneTestDRK::CQELGestioneZYN3::ParseChunk()
{
    // Gives the offset in the chunk at which the data ends, or -1 when the chunk is used up and
    // the next one is needed.
    m_position = 0;
    // A skip or lap record cut by the end of the last chunk is completed before any new word is
    // looked at; otherwise its remaining words would be taken for samples. At most one of the two
    // can be due, since each stops early only when the chunk runs out.
    if (m_skipDue > 0) ResumeSkipRecord();
    if (m_payloadDue > 0) ParseLapPayload();
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    while (NextWord(a, b)) {
        // The second byte tells records from samples: bytes 02 D2 are a lap record of type 2, 00
        // 90 a new round, and 34 12 a sample.
        switch (b) {
        case 0x90: OnMarkerRecord(a); break;
        case 0xD0: OnChecksumRecord(a); break;
        case 0xD1: OnSkipRecord(); break;
        case 0xD2: OnLapRecord(a); break;
        default: {
            const std::int64_t end = HandleDataWord(a, b);
            if (end >= 0) return end;
            break;
        }
        }
    }
    return -1;
}

bool CQELGestioneTestDRK::CQELGestioneZYN3::NextWord(std::uint8_t& a, std::uint8_t& b)
{
    // Stops at 1 MB although the buffer holds 64 KB more. That rest is there for looking ahead and
    // is parsed as the start of the next chunk.
    if (m_position + 1 >= kChunk) return false;
    a = m_chunk[m_position];
    b = m_chunk[m_position + 1];
    // The logger summed the bytes it wrote: an erased word read as a sample
    // of 0 adds its two 0xFF bytes.
    const bool erased = m_erased[m_position / 2] != 0;
    m_position += 2;
    // The sum without the word just taken, for a record whose own byte carries the checksum. Sums
    // keep 8 bits: an erased word adds 510, which is 254.
    m_sumBefore = m_sum;
    m_sum = erased ? static_cast<std::uint8_t>(m_sum + 0xFF + 0xFF) : static_cast<std::uint8_t>(m_sum + a + b);
    return true;
}

std::int64_t CQELGestioneTestDRK::CQELGestioneZYN3::HandleDataWord(std::uint8_t a, std::uint8_t b)
{
    // An erased word is either the end of the data or a lone gap. If the run of erased words
    // starts later, say at byte 400 when this word is at 100, this word and those between are
    // samples, and the end is reported when the parse gets to 400.
    if (a == 0xFF && b == 0xFF) {
        const std::size_t word = m_position - 2;
        // The data ends where the erased run begins: the words the logger
        // wrote between a lone erased word and that run are samples too.
        const std::int64_t end = FindEndMark(word, true);
        if (end == static_cast<std::int64_t>(word)) return end;
        // A lone erased word is a sample of value 0; its bytes stay in the sum.
        a = 0;
        b = 0;
    }
    m_lastWasLap = false;
    // Taken in both passes and before anything else can return, so that the sequence moves on by
    // one channel for each sample word.
    const int id = NextChannel();
    if (id < 0) return -1;
    if (m_pass == 1) {
        // The count stops at its highest value instead of wrapping to 0, as PlanOutput sizes the
        // channel's place from it.
        if (m_sampleCount[id] < 0xFFFFFFFFu) ++m_sampleCount[id];
        ++m_totalSamples;
        ++m_lapSamples;
    } else {
        StoreSample(id, a, b);
    }
    return -1;
}

// Looks at up to 4096 words from position for 256 erased ones in a row and gives the offset of the
// first of them, or -1. The 8192 bytes this can reach fit in the 64 KB kept behind the parsed part
// of the chunk.
std::int64_t CQELGestioneTestDRK::CQELGestioneZYN3::FindEndMark(std::size_t position, bool overwrite)
{
    const auto erasedAt = [this](std::size_t at) { return m_chunk[at] == 0xFF && m_chunk[at + 1] == 0xFF; };
    std::size_t limit = position;   // one past the last word looked at
    std::int64_t runStart = -1;
    int run = 0;
    for (int i = 0; i < 4096; ++i) {
        const std::size_t at = position + 2 * static_cast<std::size_t>(i);
        if (at + 1 >= m_chunk.size()) break;
        limit = at + 2;
        if (!erasedAt(at)) {
            run = 0;
            continue;
        }
        if (++run > 255) {
            // Here at is the 256th erased word, 510 bytes after the first: a run that starts at
            // 1000 is recognised at 1510.
            runStart = static_cast<std::int64_t>(at - 2 * 255);
            limit = static_cast<std::size_t>(runStart);
            break;
        }
    }
    // Scattered erased words become zeros with a flag, so they are not searched from again while
    // their 0xFF bytes still count in the sum. The end run itself stays erased, as the parse must
    // still recognise it on arrival.
    if (overwrite) {
        for (std::size_t at = position; at < limit; at += 2) {
            if (!erasedAt(at)) continue;
            m_chunk[at] = 0;
            m_chunk[at + 1] = 0;
            m_erased[at / 2] = 1;
        }
    }
    return runStart;
}

// Gives the channel of the next sample and moves on, or -1 when the list names none.
int CQELGestioneTestDRK::CQELGestioneZYN3::NextChannel()
{
    if (m_roundLength <= 0) return -1;
    SkipNonChannelEntries();
    const std::uint8_t slot = m_sequence[m_sequencePosition];
    if (!IsChannelSlot(slot)) return -1;   // a list without any channel slot
    m_sequencePosition = (m_sequencePosition + 1) % m_roundLength;
    // Skipping the fillers now, not at the next sample, lets a finished round show as position 0,
    // which the round checks test. In a list of just 5, 24, 7, 255, the second sample is channel 7
    // and leaves the position at 0, not at 3.
    SkipNonChannelEntries();
    return slot;
}

void CQELGestioneTestDRK::CQELGestioneZYN3::SkipNonChannelEntries()
{
    // At most one turn of the list, so a list without channel slots ends the loop where it began.
    for (int n = 0; n < m_roundLength; ++n) {
        if (IsChannelSlot(m_sequence[m_sequencePosition])) return;
        m_sequencePosition = (m_sequencePosition + 1) % m_roundLength;
    }
}

// With a equal to 0 the record starts a new round; any other value ends a lap of that type,
// without a payload. The running sum is not cleared here, so the next checksum also covers the
// words before this record.
void CQELGestioneTestDRK::CQELGestioneZYN3::OnMarkerRecord(std::uint8_t a)
{
    if (a == 0) {
        // A new sample round: the sequence must be back at its start.
        m_lastWasLap = false;
        // The number must move on in both passes, and before CheckSegmentValid, which asks about
        // the segment now beginning.
        const std::uint32_t ended = m_segment++;
        if (m_pass == 1) {
            if (m_sequencePosition != 0) MarkBadSegment(ended);
        } else {
            CheckSegmentValid();
        }
        m_sequencePosition = 0;
        return;
    }
    m_lastWasLap = true;
    // The laps are settled in the counting pass; the writing pass must not change them, as the
    // header already holds them.
    if (m_pass != 1) return;
    DATIGIRO& lap = CurrentLap();
    lap.lapType = a;
    // The counters of lap types 3 and 4 stop at 255 rather than wrap.
    if (a == 3 && m_lapsType3 < 255) ++m_lapsType3;
    if (a == 4 && m_lapsType4 < 255) ++m_lapsType4;
    lap.sampleCount = m_lapSamples;
    CloseLap();
}

void CQELGestioneTestDRK::CQELGestioneZYN3::OnChecksumRecord(std::uint8_t a)
{
    m_lastWasLap = false;
    // Comes first because it sets m_endedSegment, which the incomplete round is charged to on the
    // next line.
    CheckSegmentEnd(a);
    if (m_pass == 1 && m_sequencePosition != 0) MarkBadSegment(m_endedSegment);
    // Lines the sequence up again, so samples lost in one segment do not shift the channels of the
    // next.
    m_sequencePosition = 0;
}

void CQELGestioneTestDRK::CQELGestioneZYN3::OnSkipRecord()
{
    m_lastWasLap = false;
    // Three words follow the record. What the chunk does not hold stays due, and ParseChunk takes
    // it up in the next one.
    m_skipDue = 3;
    ResumeSkipRecord();
}

void CQELGestioneTestDRK::CQELGestioneZYN3::ResumeSkipRecord()
{
    // The words are read and ignored: like every word the logger wrote since
    // the last check, they count in the running sum.
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    while (m_skipDue > 0 && NextWord(a, b))
        --m_skipDue;
}

void CQELGestioneTestDRK::CQELGestioneZYN3::OnLapRecord(std::uint8_t a)
{
    // These lap types restart the channel sequence; after other types the next sample goes on with
    // the channel that was due.
    if (a == 2 || a == 3 || a == 4 || a == 5 || a == 7) m_sequencePosition = 0;
    m_lastWasLap = true;
    // Types 14 and 15 carry a split time of the lap in progress. They fill in that lap and leave
    // it open.
    if (m_pass == 1) m_splitRecord = (a == 14 || a == 15);
    m_payloadDue = 5;
    // Kept with the count of words due because the payload may continue in the next chunk, when
    // the record's own word is gone.
    m_payloadType = a;
    m_splitIndex = -1;
    // The payload is read only when the counting pass has samples for a lap. Otherwise its words
    // are passed over and the segment is ended at once; when it is read, its last word ends the
    // segment. Either way the number rises by one, which keeps both passes in step.
    if (m_pass == 1 && m_lapSamples > 0) {
        // A type above 13 that is no split is stored as 10, the type AddFinalLap gives: 20 becomes
        // 10.
        if (!m_splitRecord) CurrentLap().lapType = a <= 13 ? a : 10;
        if (a == 3 && m_lapsType3 < 255) ++m_lapsType3;
        if (a == 4 && m_lapsType4 < 255) ++m_lapsType4;
        m_payloadParse = true;
    } else {
        CheckSegmentEnd(a);
        m_payloadParse = false;
    }
    ParseLapPayload();
}

// The five words hold, in order, the lap number or split slot, the low and high halves of the
// time, the flags, and the check byte with the run number. When the chunk ends, the words still
// due tell where to go on.
void CQELGestioneTestDRK::CQELGestioneZYN3::ParseLapPayload()
{
    while (m_payloadDue > 0) {
        if (!m_payloadParse) {
            // Skipped payload words are not part of any check.
            if (m_position + 1 >= kChunk) return;
            m_position += 2;
            --m_payloadDue;
            continue;
        }
        std::uint16_t word = 0;
        std::uint8_t first = 0;
        if (!ReadPayloadWord(word, first)) return;
        const int index = 5 - m_payloadDue;
        --m_payloadDue;
        m_payload[index] = word;
        DATIGIRO& lap = CurrentLap();
        switch (index) {
        case 0:
            if (m_splitRecord) {
                // The top four bits choose the slot, less one: 0x3000 gives 2 and 0xAFFF gives 9.
                // From 0xB000 up it is slot 0, and 0x0123 gives -1.
                const int k = word > 0xAFFF ? 0 : word / 4096 - 1;
                // A split index below 0 has no slot: the split is ignored.
                m_splitIndex = (k >= 0 && k <= 9) ? k : -1;
                if (m_splitIndex >= 0) lap.splitTypes[m_splitIndex] = m_payloadType;
            } else {
                lap.lapNumber = static_cast<std::int16_t>(word & 0xFFF);
            }
            break;
        case 2: {
            // The low half came one word earlier: 0x86A0 and then 1 make 65536 + 34464 = 100000
            // ms.
            const std::uint32_t time = static_cast<std::uint32_t>(word) * 65536u + m_payload[1];
            if (!m_splitRecord)
                lap.lapTimeMs = time;
            else if (m_splitIndex >= 0)
                lap.splits[m_splitIndex] = static_cast<std::int32_t>(time);
            break;
        }
        case 3:
            // Flags are added, not replaced, so those that came with a split remain when the lap
            // itself is closed.
            lap.flags = static_cast<std::uint16_t>(lap.flags | word);
            break;
        case 4:
            // Must run before the bad segments are copied, so that the segment ending here counts
            // in this lap. The low byte is the check; the high byte is the run number.
            CheckSegmentEnd(first);
            lap.runNumber = static_cast<std::uint16_t>(word >> 8);
            lap.badSegments = m_lapBad;
            if (!m_splitRecord) {
                lap.sampleCount = m_lapSamples;
                if (m_lapSamples > 0) CloseLap();
            }
            break;
        default:
            break;
        }
    }
}

bool CQELGestioneTestDRK::CQELGestioneZYN3::ReadPayloadWord(std::uint16_t& word, std::uint8_t& first)
{
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    if (!NextWord(a, b)) return false;
    // The low byte comes first: bytes 34 12 give 0x1234, and first gets 0x34.
    word = static_cast<std::uint16_t>(a | (b << 8));
    first = a;
    return true;
}

// Ends the segment at a record that carries a check byte and starts the sum again for the next. In
// the counting pass a mismatch marks the ended segment; in the writing pass the new one is looked
// up instead.
void CQELGestioneTestDRK::CQELGestioneZYN3::CheckSegmentEnd(std::uint8_t a)
{
    m_endedSegment = m_segment++;
    const std::uint8_t sum = m_sumBefore;
    m_sum = 0;
    if (m_pass == 1) {
        if (a != sum) MarkBadSegment(m_endedSegment);
    } else {
        CheckSegmentValid();
    }
}

// Runs in the counting pass only. Numbers go in as the parse meets them, with zeros behind; once
// the list is full, its last place takes the newest number.
void CQELGestioneTestDRK::CQELGestioneZYN3::MarkBadSegment(std::uint32_t segment)
{
    // A segment whose checksum is wrong and whose round is incomplete is
    // marked twice and counts twice in the lap's bad segments: the count is
    // stored in the lap record, where other programs read it that way.
    if (m_badFill < kBadListSize)
        m_badList[m_badFill++] = segment;
    else
        m_badList[kBadListSize - 1] = segment;
    ++m_totalBad;
    // The lap's count stops at 32000; FinishLap sets it back to 0 for the next lap.
    if (m_lapBad < 32000) ++m_lapBad;
}

// Looks up the current segment among those the counting pass marked. The answer holds until the
// next segment begins, and StoreSample writes zeros while it is false.
void CQELGestioneTestDRK::CQELGestioneZYN3::CheckSegmentValid()
{
    m_segmentValid = true;
    for (int i = 0; i < kBadListSize && m_badList[i] != 0; ++i) {
        if (m_badList[i] == m_segment) {
            m_segmentValid = false;
            return;
        }
    }
}

// Time from the number of samples and the slots per second: 2001 samples at 200 per second give
// 1999.5 / 200 * 1000 = 9997.5 ms. With 0 or 1 samples the formula would be negative, so the
// answer is 0.
float CQELGestioneTestDRK::CQELGestioneZYN3::EstimateTimeMs(std::uint32_t samples) const
{
    // Without any channel slot in the list there is no rate to estimate from.
    if (samples <= 1 || m_slotsPerSecond == 0) return 0.0f;
    return (static_cast<float>(samples) - 1.5f) / static_cast<float>(m_slotsPerSecond) * 1000.0f;
}

void CQELGestioneTestDRK::CQELGestioneZYN3::CloseLap()
{
    const float estimate = EstimateTimeMs(m_lapSamples);
    DATIGIRO& lap = CurrentLap();
    // A logged time is kept when it lies within 500 ms of the estimate. Otherwise the estimate
    // replaces it and bit 0x8000 marks it: 12000 ms logged against 9997.5 becomes 9997. A marker
    // record brings no time, so a lap it ends usually gets the estimate.
    if (std::fabs(static_cast<float>(lap.lapTimeMs) - estimate) > 500.0f) {
        lap.lapTimeMs = static_cast<std::uint32_t>(estimate);
        lap.flags = static_cast<std::uint16_t>(lap.flags | 0x8000);
    }
    FinishLap(lap, !m_splitRecord);
}

void CQELGestioneTestDRK::CQELGestioneZYN3::AddFinalLap()
{
    // Data that ends with a lap record has no open lap. Otherwise the samples since the last one
    // become a lap of type 10, timed by estimate, and numbered one above the lap before it unless
    // it falls in the last slot.
    if (m_lastWasLap) return;
    DATIGIRO& lap = CurrentLap();
    lap.lapType = 10;
    if (m_lapIndex == 0)
        lap.lapNumber = 1;
    else if (m_lapIndex == kMaxLaps - 1)
        lap.lapNumber = m_laps[static_cast<std::size_t>(m_lapIndex - 1)].lapNumber;
    else
        lap.lapNumber = static_cast<std::int16_t>(m_laps[static_cast<std::size_t>(m_lapIndex - 1)].lapNumber + 1);
    lap.lapTimeMs = static_cast<std::uint32_t>(EstimateTimeMs(m_lapSamples));
    lap.flags = 0;
    lap.badSegments = m_lapBad;
    lap.sampleCount = m_lapSamples;
    FinishLap(lap, true);
}

void CQELGestioneTestDRK::CQELGestioneZYN3::FinishLap(DATIGIRO& lap, bool nextSlot)
{
    // The start is the sum of the laps before: laps of 10000 and 12000 ms start at 0 and 10000 and
    // leave 22000, which BuildHeader stores as the duration.
    lap.startMs = m_cumulativeMs;
    m_cumulativeMs += lap.lapTimeMs;
    m_lapBad = 0;
    m_lapSamples = 0;
    // In the last slot the index stays, so later laps write over that slot and the array is not
    // overrun; m_lastSlotUsed records that it holds a lap.
    if (m_lapIndex == kMaxLaps - 1)
        m_lastSlotUsed = true;
    else if (nextSlot)
        ++m_lapIndex;
}

// ---------------------------------------------------------------- output

void CQELGestioneTestDRK::CQELGestioneZYN3::CopyChannelConfig(int loggerType)
{
    // The class, aux and rate bytes lie in three rows, 24 bytes each in the header and 64 each in
    // the extended table. Channels that are off are prepared as well; BuildChannelTable leaves
    // them out.
    auto prepare = [this](int id, const tagZYN3_CHANNEL_CFG& cfg, std::uint8_t cls, std::uint8_t aux,
                          std::uint8_t rate) {
        DESCMISURE& d = m_prepared[static_cast<std::size_t>(id)];
        std::memcpy(d.name, cfg.name, sizeof d.name);
        std::memcpy(d.unit, cfg.unit, sizeof d.unit);
        d.sensorType = static_cast<std::int16_t>(cfg.sensorType);
        d.plotMin = cfg.plotMin;
        d.plotMax = cfg.plotMax;
        std::memcpy(d.sensorData, cfg.calibration, sizeof d.sensorData);
        d.flag30 = cls != 0 ? 1 : 0;
        d.kind = cls;
        d.rateCode = rate;
        d.dragComputation = aux;
    };
    for (int id = 0; id < 24; ++id)
        prepare(id, m_standard[id], m_header[id], m_header[24 + id], m_header[48 + id]);
    if (loggerType == 7)
        for (int j = 0; j < 64; ++j)
            prepare(32 + j, m_extended[j], m_extendedTable[j], m_extendedTable[64 + j], m_extendedTable[128 + j]);
}

// Needs the finished counting pass for the sample counts and CopyChannelConfig for the
// descriptors.
void CQELGestioneTestDRK::CQELGestioneZYN3::BuildChannelTable(int loggerType)
{
    std::uint8_t flags = 0;
    if (m_header[73] != 0) flags |= 0x01;
    if (m_header[74] != 0) flags |= 0x02;
    if (m_header[137] != 0) flags |= 0x04;
    if (m_header[72] != 0) flags |= 0x80;
    m_descProva.loggerFlags = flags;
    // Estimated from all samples together, whereas the duration in BuildHeader is the sum of the
    // lap times, so the two can differ.
    m_descProva.durationCopy1 = static_cast<std::uint32_t>(EstimateTimeMs(m_totalSamples));
    m_channels.clear();
    auto take = [this](int id, std::uint8_t cls) {
        if (cls == 0) return;
        const DESCMISURE& prepared = m_prepared[static_cast<std::size_t>(id)];
        // A channel at the 0 Hz rate is left out of the test.
        if (prepared.rateCode == 10) return;
        DESCMISURE d = prepared;
        d.sampleCount = m_sampleCount[id];
        // Gain 1 and offset 0 leave the values as they are.
        d.gain = 1.0f;
        d.offset = 0.0f;
        d.loggerChannelId = static_cast<std::uint8_t>(id);
        m_channels.push_back(d);
    };
    // Ids are taken in rising order, the order in which PlanOutput lays out the channel area.
    for (int id = 0; id < 24; ++id) take(id, m_header[id]);
    if (loggerType == 7)
        for (int j = 0; j < 64; ++j) take(32 + j, m_extendedTable[j]);
}

// The shortest lap of type 1 or, when there is none, of any type; the earlier one wins a tie. Type
// 1 laps of 9800 and 9500 ms beat a type 2 lap of 9000, so 9500 is taken. The number counts from
// 1, and 0 means no laps.
void CQELGestioneTestDRK::CQELGestioneZYN3::FindBestLap(std::uint16_t* number, std::uint32_t* time,
                                                       std::uint16_t* run) const
{
    const int laps = LapCount();
    int best = -1;
    for (int pass = 0; pass < 2 && best < 0; ++pass) {
        for (int i = 0; i < laps; ++i) {
            const DATIGIRO& lap = m_laps[static_cast<std::size_t>(i)];
            if (pass == 0 && lap.lapType != 1) continue;
            if (best < 0 || lap.lapTimeMs < m_laps[static_cast<std::size_t>(best)].lapTimeMs) best = i;
        }
    }
    *number = static_cast<std::uint16_t>(best + 1);
    *time = best >= 0 ? m_laps[static_cast<std::size_t>(best)].lapTimeMs : 0;
    *run = best >= 0 ? m_laps[static_cast<std::size_t>(best)].runNumber : 0;
}

void CQELGestioneTestDRK::CQELGestioneZYN3::EnableLaps()
{
    for (int i = 0; i < LapCount(); ++i) m_laps[static_cast<std::size_t>(i)].enabled = 1;
}

void CQELGestioneTestDRK::CQELGestioneZYN3::BuildHeader(int loggerType)
{
    BuildChannelTable(loggerType);
    std::uint16_t bestLap = 0;
    std::uint32_t bestTime = 0;
    std::uint16_t bestRun = 0;
    FindBestLap(&bestLap, &bestTime, &bestRun);
    // Has to come before the laps are copied into the header area below.
    EnableLaps();

    const std::size_t channels = m_channels.size();
    const std::size_t laps = static_cast<std::size_t>(LapCount());
    // Channels left out of the table are not counted here, although their samples did count for
    // the lap times. Each stored sample takes 2 bytes in the file.
    std::uint64_t stored = 0;   // samples that get a place in the channel area
    for (const DESCMISURE& d : m_channels) stored += d.sampleCount;
    const std::size_t headerSize = static_cast<std::size_t>(HeaderEnd500(static_cast<int>(channels), LapCount()));

    DESCPROVA& h = m_descProva;
    h.signature = DRK_SIGNATURE;
    h.version = 500;
    std::memset(h.fileName, 0, sizeof h.fileName);
    // The test is dated with the local time of the conversion; the image is not asked for a date.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::memset(h.dateText, 0, sizeof h.dateText);
    std::strftime(h.dateText, sizeof h.dateText, "%d-%m-%y %H:%M:%S", &local);
    h.fileLength = static_cast<std::uint32_t>(headerSize + stored * 2);
    h.durationMs = m_cumulativeMs;
    h.floatBytes = static_cast<std::uint32_t>(stored * 4);
    h.channelCount = static_cast<std::int16_t>(channels);
    h.lapCount = static_cast<std::int16_t>(laps);
    h.loggedCount = static_cast<std::int16_t>(channels);
    h.mathCount = 0;
    h.durationCopy2 = m_cumulativeMs;
    h.distanceChannel = m_header[76];
    h.loggerType = static_cast<std::uint8_t>(loggerType);
    h.rawBytes = static_cast<std::uint32_t>(stored * 2);
    h.bestLap = bestLap;
    h.bestLapTime = bestTime;
    h.lapsType3 = m_lapsType3;
    h.lapsType4 = m_lapsType4;
    h.loggerByte133 = m_header[78];
    h.loggerByte135 = 255;
    std::memcpy(&h.softwareLevel, m_info + 24, 2);
    h.memoryFormatLevel = 0x215050;
    std::memcpy(&h.loggerInfo143, m_info + 16, 4);
    h.bestLapRun = static_cast<std::int16_t>(bestRun);

    std::uint16_t value133 = 0;
    std::memcpy(&value133, m_header + 133, 2);
    std::int32_t model = 0;
    std::memcpy(&model, m_info + 4, 4);
    // The model code stands in when the header holds 0 there.
    m_descProva2.loggerValue12 = value133 != 0 ? value133 : static_cast<std::uint32_t>(model);
    m_descProva2.loggerByte16 = m_header[138];
    m_descProva2.runCount = 1;
    std::uint16_t value144 = 0;
    std::memcpy(&value144, m_header + 144, 2);
    m_descProva2.loggerWord20 = static_cast<std::int16_t>(value144);

    m_headerArea.assign(headerSize, 0);
    std::uint8_t* out = m_headerArea.data();
    std::memcpy(out, &m_descProva, sizeof m_descProva);
    // The second block begins at 150. ConvertRawFile later patches its data offset at
    // sizeof(DESCPROVA), so the two must stay equal.
    std::memcpy(out + 150, &m_descProva2, sizeof m_descProva2);
    // The race parameter blocks (360 and 664 bytes) stay zero.
    std::size_t at = 2048;
    // Fixed steps from 2048: 1024 bytes for a channel and 256 for a lap. With 10 channels and 5
    // laps the laps start at 12288 and end at 13568. Bytes a record does not fill stay 0.
    for (const DESCMISURE& d : m_channels) {
        std::memcpy(out + at, &d, sizeof d);
        at += 1024;
    }
    for (std::size_t i = 0; i < laps; ++i) {
        std::memcpy(out + at, &m_laps[i], sizeof(DATIGIRO));
        at += 256;
    }
}

// Gives each channel with samples one unbroken stretch of the file, sized by the counting pass.
// After a header of 13568 bytes, 1000 samples of one channel lie at 13568 and 500 of the next at
// 15568, and the area ends at 16568.
void CQELGestioneTestDRK::CQELGestioneZYN3::PlanOutput()
{
    std::fill(std::begin(m_ordinal), std::end(m_ordinal), static_cast<std::int16_t>(-1));
    m_bufferFill.assign(m_sampleBuffers.size(), 0);
    m_firstByte.assign(m_sampleBuffers.size(), 0);
    m_written.assign(m_sampleBuffers.size(), 0);
    m_capacity.assign(m_sampleBuffers.size(), 0);
    std::uint64_t position = m_headerArea.size();
    // Only channels of the test's channel table get a place, in table order
    // (ascending id), so the area splits by the descriptors' sample counts.
    std::size_t ordinal = 0;
    for (const DESCMISURE& d : m_channels) {
        const int id = d.loggerChannelId;
        // A channel without samples keeps the ordinal -1 and uses no buffer.
        if (m_sampleCount[id] == 0 || ordinal >= m_sampleBuffers.size()) continue;
        m_ordinal[id] = static_cast<std::int16_t>(ordinal);
        m_firstByte[ordinal] = position;
        m_capacity[ordinal] = 2ull * m_sampleCount[id];
        position += m_capacity[ordinal];
        ++ordinal;
    }
    m_channelAreaEnd = position;
    m_segment = 1;
    m_sequencePosition = 0;
}

void CQELGestioneTestDRK::CQELGestioneZYN3::StoreSample(int id, std::uint8_t a, std::uint8_t b)
{
    // Samples of channels that have no place, such as those at the 0 Hz rate, are dropped here;
    // the sequence has already moved past them.
    if (id < 0 || id >= kIds || m_ordinal[id] < 0) return;
    const auto ordinal = static_cast<std::size_t>(m_ordinal[id]);
    // Never past the place planned for the channel.
    if (m_written[ordinal] + m_bufferFill[ordinal] + 2 > m_capacity[ordinal]) return;
    std::vector<std::uint8_t>& buffer = m_sampleBuffers[ordinal];
    std::uint32_t& fill = m_bufferFill[ordinal];
    // A sample from a bad segment is written as 0 rather than left out, so the samples after it
    // keep their positions and the planned place is filled.
    buffer[fill] = m_segmentValid ? a : 0;
    buffer[fill + 1] = m_segmentValid ? b : 0;
    fill += 2;
    // The fill grows by 2, so this test is met only if kSampleBuffer is even.
    if (fill == kSampleBuffer) {
        WriteAt(m_firstByte[ordinal] + m_written[ordinal], buffer.data(), fill);
        m_written[ordinal] += fill;
        fill = 0;
    }
}

// To be run once the last sample is stored. False when this or an earlier write failed.
bool CQELGestioneTestDRK::CQELGestioneZYN3::FlushChannels()
{
    for (std::size_t ordinal = 0; ordinal < m_bufferFill.size(); ++ordinal) {
        if (m_bufferFill[ordinal] == 0) continue;
        WriteAt(m_firstByte[ordinal] + m_written[ordinal], m_sampleBuffers[ordinal].data(), m_bufferFill[ordinal]);
        m_written[ordinal] += m_bufferFill[ordinal];
        m_bufferFill[ordinal] = 0;
    }
    return !m_writeFailed;
}

bool CQELGestioneTestDRK::CQELGestioneZYN3::WriteAt(std::uint64_t offset, const void* data, std::size_t size)
{
    // After one failure nothing more is written, and the flag stays set until the next output is
    // opened.
    if (m_output < 0 || m_writeFailed) {
        m_writeFailed = true;
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < size) {
        // Writes at a given offset without a shared file position, which lets the channels grow
        // side by side and the header be patched at the end.
        const ssize_t n = ::pwrite(m_output, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as a failure too, since trying again could loop without end.
        if (n <= 0) {
            m_writeFailed = true;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}
