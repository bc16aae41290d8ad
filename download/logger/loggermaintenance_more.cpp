// The logger requests of the maintenance family beyond the driver, sensor
// and configuration operations, and the small helpers around them.
#include <algorithm>
#include <cstring>
#include <system_error>

#include "download/logger/loggermaintenance.h"
#include "platform/number_text.h"

namespace qeldownload {

namespace {

constexpr std::size_t kBlock = 256;
constexpr std::size_t kPage = 2048;
constexpr unsigned kBlockTimeMs = 4800;

bool BlockErased(const std::uint8_t* block, std::size_t length)
{
    return std::all_of(block, block + length, [](std::uint8_t b) { return b == 0xFF; });
}

bool TableSlotValid(int slot) { return slot >= 1 && slot <= 30; }

}  // namespace

// Walks up to 224 records of 32 bytes (7168 / 32) and stops at the first whose little-endian
// leading word is above 60000. An erased record starts with FF FF, or 65535, so it ends the count.
// Records after such a gap are not counted. The table must hold 7168 bytes unless an ending record
// comes earlier.
int CountTableRecords(const std::uint8_t* table)
{
    int count = 0;
    for (std::size_t at = 0; at + 32 <= 7168; at += 32) {
        if ((table[at] | (table[at + 1] << 8)) > 60000) break;
        ++count;
    }
    return count;
}

void DriverVersionText(std::uint32_t deviceKind, std::string& version, std::string& low)
{
    switch ((deviceKind >> 16) & 0xF) {
    case 0x0:
    case 0x5: version = "5.22"; break;
    case 0xA: version = "10.01"; break;
    default: version = "???"; break;
    }
    low = pelmora::FormatC("%X", static_cast<unsigned>(deviceKind & 0xFFFF));
}

// The two strings are simply joined, so the folder must end in its separator, as SplitPath leaves
// it. The error_code overload keeps file errors from throwing; a file that is not there and one
// that cannot be removed both come back as 11.
int DeleteFamilyFile(const std::string& folder, const std::string& name)
{
    std::error_code ec;
    return std::filesystem::remove(folder + name, ec) ? 1 : 11;
}

namespace {

// Where the name of a path begins: after its last separator.
std::size_t NameStart(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

// The dot only counts when it lies inside the name: "dir.old/file" has no extension, while
// "dir.old/file.bin" gives "BIN". A trailing dot gives an empty result too. Only the ASCII letters
// a to z are raised, so the locale has no influence.
std::string PathExtension(const std::string& path)
{
    const std::size_t name = NameStart(path);
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < name) return {};
    std::string extension = path.substr(dot + 1);
    for (char& c : extension)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return extension;
}

// The separator stays with the folder, so folder + name is the path again: "logs/a.bin" becomes
// "logs/" and "a.bin". Paths under three characters return 0 and leave both outputs untouched. The
// folder output must not be the same string as the path, because the name is cut from the path
// after the folder is assigned.
int SplitPath(const std::string& path, std::string& folder, std::string& name)
{
    if (path.size() < 3) return 0;
    const std::size_t start = NameStart(path);
    folder = path.substr(0, start);
    name = path.substr(start);
    return 1;
}

// --- further logger requests --------------------------------------------------

int CLoggerMaintenance::WriteAreaByParts(int sub, const std::uint8_t* data, std::size_t length)
{
    for (std::size_t part = 0; part * kBlock < length; ++part) {
        const std::size_t partLength = std::min(kBlock, length - part * kBlock);
        if (WriteToPipe(data + part * kBlock, partLength) != kMaintOk) return 0;
        // The offset is cut to 16 bits and starts again at 0 with part 256, so beyond 64 KB only
        // the part number in the last argument tells the parts apart.
        if (link_.UsbSendCommand(kCmdArea, sub, 0, 0, static_cast<std::uint16_t>(part * kBlock),
                                 static_cast<std::uint16_t>(partLength), static_cast<std::uint16_t>(part)) != 1)
            return 0;
    }
    return 1;
}

// Command 25 comes first, then the blocks from the last down to block 0, each filled up to 256
// bytes with 0xFF. For 600 bytes the order is block 2 (88 data bytes), 1, 0. Unlike
// WriteAreaByParts, it closes the link before returning, whatever the result.
int CLoggerMaintenance::WriteAreaBackwards(const std::uint8_t* data, std::size_t length)
{
    int result = 1;
    if (link_.UsbSendCommand(kCmdArea, 25) != 1) result = 0;
    // The index is unsigned, so it is tested and lowered in one step; a plain b >= 0 test would
    // never end. The result is tested first, which stops the loop after a refused command.
    for (std::size_t b = (length + kBlock - 1) / kBlock; result == 1 && b-- > 0;) {
        std::uint8_t block[kBlock];
        std::memset(block, 0xFF, sizeof block);
        std::memcpy(block, data + b * kBlock, std::min(kBlock, length - b * kBlock));
        if (WriteToPipe(block, sizeof block) != kMaintOk) continue;
        if (link_.UsbSendCommand(kCmdArea, 24, 0, 0, 0, 0, static_cast<std::uint16_t>(b)) != 1) result = 0;
    }
    link_.UsbClose();
    return result;
}

// Sends command 15 once with 0xFFFF in the value's place, waits two seconds, then sends the data
// in pages of 2048 bytes. The returns before the page loop leave the link open; the normal end
// closes it.
int CLoggerMaintenance::WriteFlashPages(std::uint16_t areaKind, std::uint16_t value, std::uint8_t* data,
                                        std::size_t length, bool markFirstPage)
{
    if (link_.UsbSendCommand(kCmdArea, 15, 0, 0, areaKind, 0xFFFF) != 1) return 0;
    link_.Clock().SleepMs(2000);
    if (length == 0) return 1;
    // This changes the caller's own buffer, so byte 7 stays 1 there after the call. Data of seven
    // bytes or less cannot hold the mark, which is then set only in the page copy below.
    if (markFirstPage && length > 7) data[7] = 1;
    const std::size_t pages = (length + kPage - 1) / kPage;
    // The command takes the value with its two bytes exchanged: 0x1234 is sent as 0x3412.
    const auto swapped = static_cast<std::uint16_t>((value >> 8) | (value << 8));
    int result = 1;
    for (std::size_t page = 0; page < pages && result == 1; ++page) {
        std::uint8_t buffer[kPage];
        std::memset(buffer, 0xFF, sizeof buffer);
        std::memcpy(buffer, data + page * kPage, std::min(kPage, length - page * kPage));
        // A first page shorter than the mark still carries it.
        if (markFirstPage && page == 0) buffer[7] = 1;
        // A page of nothing but 0xFF is not sent. The page number still moves on, so the later
        // pages keep their places, and the total in each command counts the skipped pages as well.
        // This relies on the target already reading 0xFF there.
        if (BlockErased(buffer, sizeof buffer)) continue;
        if (WriteToPipe(buffer, sizeof buffer) != kMaintOk) continue;
        if (link_.UsbSendCommand(kCmdArea, 15, 0, 0, areaKind, swapped, static_cast<std::uint16_t>(page),
                                 static_cast<std::uint16_t>(pages)) != 1)
            result = 0;
    }
    link_.UsbClose();
    return result;
}

int CLoggerMaintenance::ReadTableByKind(int kind, std::uint8_t* buffer, std::uint16_t length, bool kind11Variant)
{
    if (link_.UsbOpen() != 1) return 0;
    // The argument is 1 only when both the kind is 11 and the variant is asked for; for every
    // other kind the flag has no effect.
    if (link_.UsbSendCommand(kCmdArea, kind, 0, 0, kind == 11 && kind11Variant ? 1 : 0) != 1) return 0;
    return ReadFromPipe(buffer, length);
}

// Command 22 selects the data, the transfer command announces the length, and only then is pipe 81
// read. A short read counts as failure, although the buffer may already hold some bytes.
int CLoggerMaintenance::ReadBy1422(std::uint8_t* buffer, std::uint16_t length)
{
    if (link_.UsbOpen() != 1) return 0;
    if (link_.UsbSendCommand(kCmdControl, 22) != 1) return 0;
    if (link_.UsbSendCommand(kCmdTransfer, kSubFromLogger, 0, length) != 1) return 0;
    return link_.UsbReadPipe81(buffer, length) == static_cast<int>(length) ? 1 : 0;
}

// Reads the block straight into the structure without the fix-up that the two readers below apply,
// so the caller sees the bytes as the logger sent them. A short answer is an error, though the
// structure may be partly overwritten by then.
int CLoggerMaintenance::ReadInfoBlockRaw(tagLOGGER_INFO& info)
{
    if (link_.UsbSendCommand(kCmdControl, kSubInfoBlock) != 1) return kMaintUsbError;
    // The block comes on the pipe of the logger's protocol, known once the
    // command above has opened the device.
    auto* block = reinterpret_cast<std::uint8_t*>(&info);
    if (link_.UsbSendCommand(kCmdTransfer, kSubFromLogger, 0, sizeof info) != 1) return kMaintUsbError;
    const int got = link_.GetUsePipe2Protocol() != 0 ? link_.UsbReadPipe82(block, sizeof info)
                                                     : link_.UsbReadPipe81(block, sizeof info);
    return got == static_cast<int>(sizeof info) ? kMaintOk : kMaintUsbError;
}

int CLoggerMaintenance::ReadInfoBlockEightPipe(tagLOGGER_INFO& info)
{
    if (!link_.UsbReadLoggerInfoBlock(info, 0)) return kMaintUsbError;
    CUsbLink::FixUpLoggerInfo(info);
    return kMaintOk;
}

// Bytes 4 to 15 decide whether a logger answered: if all twelve are 0xFF the block is blank and
// the result is an error. The structure is filled and fixed up even then, so the caller must go by
// the return value.
int CLoggerMaintenance::ReadInfoBlockPipe2(tagLOGGER_INFO& info)
{
    if (!link_.UsbReadLoggerInfoBlock(info, 1)) return kMaintUsbError;
    // Judged on the bytes as read: the fix-up turns a byte 14 of 0xFF into 0,
    // which would let a blank block pass.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&info);
    const bool answered = !BlockErased(bytes + 4, 12);
    CUsbLink::FixUpLoggerInfo(info);
    return answered ? kMaintOk : kMaintUsbError;
}

// Reads blocks first to last, both included, and stores block b at (b - first) * 256 in the area.
// Blocks beyond the end of the area are still requested but dropped, and one that straddles the
// end is cut. If first is above last, nothing is read and the result is 1.
int CLoggerMaintenance::ReadAreaBlocks(int kind, std::uint32_t first, std::uint32_t last,
                                       std::span<std::uint8_t> area)
{
    if (kind == 48 && link_.UsbOpen() != 1) return 0;
    std::uint8_t block[kBlock];
    for (std::uint32_t b = first; b <= last; ++b) {
        const auto index = static_cast<std::uint16_t>(b);
        // The byte offset wraps at 64 KB, so block 256 is sent with offset 0 and is told from
        // block 0 by its index.
        if (ReadAreaByKind(kind, static_cast<std::uint16_t>(index * kBlock), index, kBlock, block) != 1) return 0;
        const std::size_t at = static_cast<std::size_t>(b - first) * kBlock;
        if (at < area.size()) std::memcpy(area.data() + at, block, std::min(kBlock, area.size() - at));
        if (b == last) break;   // a last block of 0xFFFFFFFF ends the loop too
    }
    return 1;
}

// For kind 16 the last block number is the count itself, one more than the whole blocks. With 600
// bytes, kind 16 reads blocks 0 to 2 and fills all 600, while other kinds read blocks 0 and 1 and
// leave the last 88 bytes as they were.
int CLoggerMaintenance::ReadAreaToLength(int kind, std::span<std::uint8_t> area)
{
    const std::size_t blocks = area.size() / kBlock;
    if (kind == 16) return ReadAreaBlocks(kind, 0, static_cast<std::uint32_t>(blocks), area);
    // Without this return, blocks - 1 would wrap to the largest number and start an almost endless
    // read.
    if (blocks == 0) return 1;
    return ReadAreaBlocks(kind, 0, static_cast<std::uint32_t>(blocks - 1), area);
}

// Returns 1 on success, 2 when the command fails, 3 when the pipe read fails and 10 for an unknown
// kind. Kinds 17, 19 and 21 use p4 and p5, whereas 18, 20 and 22 use the address instead.
int CLoggerMaintenance::ReadRecord(int kind, std::uint16_t p4, std::uint16_t p5, std::uint32_t address,
                                   std::uint16_t length, std::uint8_t* buffer)
{
    int sent = 0;
    std::size_t toRead = length;
    switch (kind) {
    case 17:
    case 19:
    case 21:
        sent = link_.UsbSendCommand(kCmdArea, 29, 0, 0, static_cast<std::uint16_t>(kind), p4, p5, length);
        // Kind 21 has no answer to fetch, so the buffer is not touched.
        if (kind == 21) return sent == 1 ? 1 : 2;
        break;
    case 20:
    case 22: {
        // Whole multiples of 64 bytes (0 meaning 64 KB); the caller gets what it asked for.
        const std::uint32_t rounded = (static_cast<std::uint32_t>(length) + 63) / 64 * 64;
        sent = link_.UsbSendCommand(kCmdArea, 29, 0, 0, static_cast<std::uint16_t>(kind),
                                    static_cast<std::uint16_t>(address & 0xFFFF),
                                    static_cast<std::uint16_t>(address >> 16), static_cast<std::uint16_t>(rounded));
        if (sent != 1) return 2;
        // A length of 100 is rounded to 128, and the extra 28 bytes land in this temporary vector,
        // not past the end of the caller's buffer. Lengths 0 and 65473 or more send 0 as the
        // length, so a full 64 KB has to be drained.
        std::vector<std::uint8_t> read(rounded == 0 || rounded > 0xFFFF ? 0x10000 : rounded);
        if (ReadFromPipe(read.data(), read.size()) != 1) return 3;
        std::memcpy(buffer, read.data(), length);
        return 1;
    }
    case 18:
        sent = link_.UsbSendCommand(kCmdArea, 29, 0, 0, 18, static_cast<std::uint16_t>(address));
        // Kind 18 delivers 256 bytes whatever length was passed, so the caller's buffer must have
        // room for them.
        toRead = kBlock;
        break;
    default: return 10;
    }
    if (sent != 1) return 2;
    return ReadFromPipe(buffer, toRead) == 1 ? 1 : 3;
}

// Each block has 4800 ms for its command and its read together. The time is compared after the
// read returns, so a block that arrives complete but late still fails the call, and earlier blocks
// remain in the buffer.
int CLoggerMaintenance::ReadBlocksTimed(std::uint32_t length, std::span<std::uint8_t> buffer)
{
    std::uint8_t data[kBlock];
    for (std::uint32_t block = 0; block <= length / kBlock; ++block) {
        const std::uint64_t start = link_.Clock().NowMs();
        if (link_.UsbSendCommand(kCmdArea, 26, 0, 0, 0, 0, static_cast<std::uint16_t>(block)) != 1) return 0;
        if (ReadFromPipe(data, kBlock) != 1) return 0;
        if (link_.Clock().NowMs() - start > kBlockTimeMs) return 0;
        // A length of whole blocks still asks for one block more than it
        // covers; only what fits in the caller's buffer is kept.
        const std::size_t at = static_cast<std::size_t>(block) * kBlock;
        if (at < buffer.size()) std::memcpy(buffer.data() + at, data, std::min(kBlock, buffer.size() - at));
    }
    return 1;
}

int CLoggerMaintenance::Read128Record(std::uint8_t* buffer)
{
    if (link_.UsbSendCommand(kCmdArea, 27) != 1) return 0;
    return ReadFromPipe(buffer, 128);
}

// The outcome is kept before the link is closed, because the close happens on success and failure
// alike.
int CLoggerMaintenance::EraseMemoryUnconditional()
{
    const int sent = link_.UsbSendCommand(kCmdControl, kSubEraseEightPipe);
    link_.UsbClose();
    return sent == 1 ? 1 : 0;
}

// Returns 0x80000000 when the header cannot be read, 0xFFFFFFFF when its first byte is 0xFF, and 1
// when that byte is 1, whatever the other bytes hold. Otherwise the first four bytes form a
// little-endian number: 00 10 02 00 gives 0x00021000.
std::uint32_t CLoggerMaintenance::UsedMemoryState()
{
    std::uint8_t header[kBlock];
    const bool pipe2 = link_.GetUsePipe2Protocol() != 0;
    // The protocol decides both the command and the pipe, so it is read once and used for both;
    // mixing them would wait on the wrong pipe.
    const bool sent = pipe2 ? link_.UsbSendCommand(kCmdArea, kSubAreaByKind, 0, 0, 0, 0, kBlock) == 1
                            : link_.UsbSendCommand(kCmdControl, kSubUsedMemory) == 1;
    if (!sent || link_.UsbSendCommand(kCmdTransfer, kSubFromLogger, 0, kBlock) != 1) return 0x80000000u;
    const int got = pipe2 ? link_.UsbReadPipe82(header, kBlock) : link_.UsbReadPipe81(header, kBlock);
    if (got != static_cast<int>(kBlock)) return 0x80000000u;
    if (header[0] == 0xFF) return 0xFFFFFFFFu;
    if (header[0] == 1) return 1;
    return header[0] | (header[1] << 8) | (header[2] << 16) | (static_cast<std::uint32_t>(header[3]) << 24);
}

// Returns 0 for blank, 1 for data and 255 when the logger could not be asked, so the result must
// not be used as a plain yes or no. The older protocol judges by the first byte, pipe 2 by the
// first 128.
int CLoggerMaintenance::MemoryHoldsData()
{
    std::uint8_t block[kBlock];
    if (link_.GetUsePipe2Protocol() == 0) {
        if (link_.UsbSendCommand(kCmdControl, kSubUsedMemory) != 1 ||
            link_.UsbSendCommand(kCmdTransfer, kSubFromLogger, 0, kBlock) != 1 ||
            link_.UsbReadPipe81(block, kBlock) != static_cast<int>(kBlock))
            return 255;
        return block[0] == 0xFF ? 0 : 1;
    }
    if (ReadAreaByKind(0, 0, 0, kBlock, block) != 1) return 255;
    return BlockErased(block, 128) ? 0 : 1;
}

// Only kind 3 is accepted. The length is rounded down to what the protocol transfers: 300 bytes
// become 256 on pipe 2 and 296 otherwise. The rest is not sent and does not turn the result into a
// failure, so callers should pad their data first.
int CLoggerMaintenance::WriteBlocks(int kind, const std::uint8_t* data, std::size_t length)
{
    if (kind != 3) return 0;
    const bool pipe2 = link_.GetUsePipe2Protocol() != 0;
    const std::size_t rounded = pipe2 ? length / 128 * 128 : length / 8 * 8;
    if (link_.UsbSendCommand(kCmdTransfer, 0, 0, static_cast<std::uint16_t>(rounded)) != 1) return 0;
    const int written = pipe2 ? link_.UsbWritePipe02(data, rounded) : link_.UsbWritePipe01(data, rounded);
    return written == static_cast<int>(rounded) ? 1 : 0;
}

const std::array<std::uint8_t, 16>& CLoggerMaintenance::HandshakePattern()
{
    static const std::array<std::uint8_t, 16> pattern = {'Q', 'E', 'L', '-', 'L', 'I', 'N', 'K',
                                                         'H', 'A', 'N', 'D', 'S', 'H', 'A', 'K'};
    return pattern;
}

// Returns 255 when the exchange itself fails, 0 when the first eight bytes differ from the
// pattern, 3 when only the second eight differ and 2 when all sixteen agree. The remaining 112
// bytes of the answer are not compared.
int CLoggerMaintenance::HandshakeTest()
{
    if (link_.UsbSendCommand(kCmdControl, 33) != 1) return 255;
    link_.Clock().SleepMs(1000);
    std::uint8_t answer[128];
    if (ReadFromPipe(answer, sizeof answer) != 1) return 255;
    const auto& pattern = HandshakePattern();
    if (!std::equal(pattern.begin(), pattern.begin() + 8, answer)) return 0;
    if (!std::equal(pattern.begin() + 8, pattern.end(), answer + 8)) return 3;
    return 2;
}

// --- slave loggers ------------------------------------------------------------

int CLoggerMaintenance::SlaveGotoBooter(int slot)
{
    const int checked = CheckSlaves(slot);
    if (checked != kMaintOk) return checked;
    bool running = false;
    return SlaveGotoBooter2(slot, running);
}

// Reads the slave's information first and sends command 52 only if the booter is not running yet.
// The flag is cleared before any check, so it is valid after a failure too. Once the information
// has been read, both paths close the link.
int CLoggerMaintenance::SlaveGotoBooter2(int slot, bool& booterWasRunning)
{
    booterWasRunning = false;
    if (!TableSlotValid(slot)) return kMaintSlotOutside;
    tagLOGGER_INFO info{};
    const int read = ReadSlaveInformation(slot, info);
    if (read != kMaintOk) return read;
    // Sub-model 16: the booter runs already.
    if (info.subModel == 16) {
        booterWasRunning = true;
        link_.UsbClose();
        return kMaintOk;
    }
    const int result = link_.UsbSendCommand(kCmdControl, 52, 0, 0, static_cast<std::uint16_t>(slot)) == 1
                           ? kMaintOk
                           : CommandFailure(kMaintUsbError);
    link_.UsbClose();
    return result;
}

int CLoggerMaintenance::SlaveStartFirmware(int slot)
{
    tagLOGGER_INFO info{};
    const int read = ReadSlaveInformation(slot, info);
    if (read != kMaintOk) return read;
    // Any sub-model other than 16 means the booter is not running, so there is nothing to start
    // and the call succeeds without a command.
    if (info.subModel != 16) return kMaintOk;
    return link_.UsbSendCommand(kCmdControl, 54, 0, 0, static_cast<std::uint16_t>(slot)) == 1 ? kMaintOk
                                                                                              : kMaintCommandFailed;
}

// Reopens the link before announcing the length and leaves it open, so that the command which uses
// the length can follow.
int CLoggerMaintenance::SlaveTransferLength(std::uint16_t length)
{
    if (link_.UsbReopenPatient() != 1) return kMaintUsbError;
    if (link_.UsbSendCommand(kCmdControl, 55, 0, length) != 1) return CommandFailure(kMaintCommandFailed);
    return kMaintOk;
}

int CLoggerMaintenance::SlaveCommand56(std::uint32_t p1, std::uint16_t p2, int slot)
{
    if (link_.UsbReopenPatient() != 1) return kMaintUsbError;
    return link_.UsbSendCommand(kCmdControl, 56, p1, p2, static_cast<std::uint16_t>(slot)) == 1 ? kMaintOk
                                                                                                : kMaintCommandFailed;
}

int CLoggerMaintenance::SlaveCommand70(std::uint32_t p1, std::uint16_t p2, int slot)
{
    if (link_.UsbReopenPatient() != 1) return kMaintUsbError;
    return link_.UsbSendCommand(kCmdControl, 70, p1, p2, static_cast<std::uint16_t>(slot)) == 1 ? kMaintOk
                                                                                                : kMaintCommandFailed;
}

// Unlike commands 56 and 70, this one and command 58 use the quick reopen and close the link
// afterwards; a following request has to open it again.
int CLoggerMaintenance::SlaveCommand57(int slot)
{
    if (link_.UsbReopenQuick() != 1) return kMaintUsbError;
    const int result = link_.UsbSendCommand(kCmdControl, 57, 0, 0, static_cast<std::uint16_t>(slot)) == 1
                           ? kMaintOk
                           : kMaintCommandFailed;
    link_.UsbClose();
    return result;
}

int CLoggerMaintenance::SlaveCommand58(int slot)
{
    if (link_.UsbReopenQuick() != 1) return kMaintUsbError;
    const int result = link_.UsbSendCommand(kCmdControl, 58, 0, 0, static_cast<std::uint16_t>(slot)) == 1
                           ? kMaintOk
                           : kMaintCommandFailed;
    link_.UsbClose();
    return result;
}

// Keeps a link that is already open instead of reopening it, and leaves it open. The length sent
// with the address is fixed at 256.
int CLoggerMaintenance::SlaveFlashAddress(std::uint32_t address, int slot)
{
    if (link_.UsbEnsureOpen() != 1) return kMaintUsbError;
    return link_.UsbSendCommand(kCmdControl, 59, address, 256, static_cast<std::uint16_t>(slot)) == 1
               ? kMaintOk
               : kMaintCommandFailed;
}

// The order is fixed: the 128 bytes go down the pipe, SlaveTransferLength announces 32, and
// command 66 names the slot. Each failing step returns its own code and the later steps are not
// tried.
int CLoggerMaintenance::WriteSlaveBlock(int slot, const std::uint8_t* block128)
{
    const int written = WriteToPipe(block128, 128);
    if (written != kMaintOk) return written;
    const int announced = SlaveTransferLength(32);
    if (announced != kMaintOk) return announced;
    return link_.UsbSendCommand(kCmdControl, 66, 0, 0, static_cast<std::uint16_t>(slot)) == 1 ? kMaintOk
                                                                                              : kMaintCommandFailed;
}

int CLoggerMaintenance::ReadSlaveBlock(int slot, std::uint8_t* block128)
{
    if (link_.UsbSendCommand(kCmdControl, 65, 0, 0, static_cast<std::uint16_t>(slot)) != 1) return kMaintCommandFailed;
    return ReadFromPipe(block128, 128) == 1 ? kMaintOk : kMaintPipeFailed;
}

// With commandOnly set, the command carries a final 1, no answer is read and the list is not
// touched. Otherwise the buffer must hold 256 bytes; Read128Record sends the same command but
// takes only 128.
int CLoggerMaintenance::ReadSlaveList(std::uint8_t* list256, bool commandOnly)
{
    if (link_.UsbOpen() != 1) return 0;
    if (commandOnly) return link_.UsbSendCommand(kCmdArea, 27, 0, 0, 0, 0, 0, 1) == 1 ? 1 : 0;
    if (link_.UsbSendCommand(kCmdArea, 27) != 1) return 0;
    return ReadFromPipe(list256, 256);
}

}  // namespace qeldownload
