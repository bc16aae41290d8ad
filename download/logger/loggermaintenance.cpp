/*
 * Checks firmware, restarts the logger, writes configuration areas and moves ECU driver and sensor
 * data between files, the logger's flash and slave loggers. Every device access goes through the
 * one CUsbLink the object refers to, mostly as a command followed or preceded by a pipe transfer.
 * File data is checked for size and checksum before UpdateSensors lets it near the flash.
 * Programming erases first, then writes 256-byte blocks from the last to the first. Several
 * operations close the link when they finish, so the next one has to open it again.
 */
#include "download/logger/loggermaintenance.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <system_error>

#include "download/logger/imd_download.h"
#include "download/logger/loggertables.h"
#include "platform/program_folder.h"

namespace qeldownload {

namespace {

constexpr char kDriverFileName[] = "ECUdriver.bin";
constexpr char kSensorFileName[] = "QELsensors.bin";

// Flash areas of the driver and of the sensors, programmed in 256-byte
// blocks from the top down.
constexpr std::uint32_t kDriverFlashBase = 0xFF8000;
// 32 x 256 = 8192 bytes, exactly one driver record, which fills the flash from 0xFF8000 up to
// 0xFFA000.
constexpr std::size_t kDriverFlashBlocks = 32;
constexpr std::uint32_t kSensorFlashBase = 0xFFA100;
// 31 x 256 = 7936 bytes, exactly the sensor file, which ends at 0xFFC000.
constexpr std::size_t kSensorFlashBlocks = 31;
constexpr std::size_t kFlashBlock = 256;

constexpr unsigned kSlaveTimeLimitMs = 4800;
constexpr unsigned kSlaveEraseLimitMs = 12000;
constexpr int kFirstSlot = 1;
constexpr int kLastSlot = 30;

struct MinimumFirmwareRow {
    std::uint16_t subModel;
    std::uint16_t minimum;
};
// Searched from the front and not sorted. The row with sub-model 0xFFFF ends the search, so it has
// to stay last. The minimum is compared with FirmwareNumber: 0x231 for sub-model 4 is met by byte
// 26 = 0x02 and byte 27 = 0x31 or above.
constexpr MinimumFirmwareRow kMinimumFirmware[] = {
    {1, 0x9999},   {2, 0x9999},   {4, 0x231},    {7, 0x308},    {8, 0x425},    {5, 0x501},
    {11, 0x209},   {9, 0x901},    {6, 0x9999},   {13, 0x1317},  {14, 0x1420},  {40, 0x2801},
    {41, 0x2901},  {67, 0x4301},  {69, 0x4501},  {19, 0x1904},  {33, 0x2102},  {49, 0x3101},
    {66, 0x4201},  {50, 0x3201},  {51, 0x3301},  {56, 0x3801},  {55, 0x3701},  {21, 0x1501},
    {22, 0x1601},  {23, 0x1701},  {34, 0x2201},  {35, 0x2301},  {54, 0x3601},  {0xFFFF, 0},
};

// Erased flash reads as 0xFF, so a block of nothing else already matches what the erase left
// behind and the programming loops can skip it.
bool AllErased(const std::uint8_t* block, std::size_t length)
{
    return std::all_of(block, block + length, [](std::uint8_t b) { return b == 0xFF; });
}

// The helpers below address the information block by byte offset, and the pipe read fills the
// structure directly, so its layout must match the logger's block byte for byte.
const std::uint8_t* InfoBytes(const tagLOGGER_INFO& info) { return reinterpret_cast<const std::uint8_t*>(&info); }

bool SlotValid(int slot) { return slot >= kFirstSlot && slot <= kLastSlot; }

// The firmware number of an information block: byte 26 high, byte 27 low.
std::uint16_t FirmwareNumber(const tagLOGGER_INFO& info)
{
    const std::uint8_t* b = InfoBytes(info);
    return static_cast<std::uint16_t>(b[26] * 256 + b[27]);
}

// The slave list has one byte per slot (1 to 30) at the slot's offset; a
// byte other than 0 means a slave answers in that slot.
bool SlaveListed(const std::uint8_t* list, int slot) { return list[slot] != 0; }

// The test runs one way only: the firmware of `other` decides whether it claims, not that of
// `requested`. With capability words 0x5 requested and 0x7 in the other, no bit is left over and
// they conflict; with 0x9 requested, bit 0x8 remains and they do not.
bool SlavesConflict(const tagLOGGER_INFO& requested, const tagLOGGER_INFO& other)
{
    // A slave on firmware 513-520 or 534-536 (537 only while its identity
    // word is unwritten) cannot stand beside a slave whose capabilities it
    // already covers: the requested slave conflicts when its capability word
    // has no bit outside the other's.
    const std::uint16_t firmware = FirmwareNumber(other);
    // Bytes 62 and 63 are the ones ReadSlaveInformation refreshes from the slave's identity area,
    // so the block has to come from there for the 537 case to be judged on current data.
    const std::uint8_t* b = InfoBytes(other);
    const bool unidentified = b[62] == 0xFF && b[63] == 0xFF;
    const bool claims = (firmware >= 513 && firmware <= 520) || (firmware >= 534 && firmware <= 536) ||
                        (firmware == 537 && unidentified);
    return claims && (CapabilityWord(requested) & ~CapabilityWord(other)) == 0;
}

}  // namespace

// The twelve fields take up the low 21 bits; the bits above are ignored. The field DriverCapable
// looks at starts at bit 2+3+3+1+1+2+3 = 15, so the word 0x8000 gives field[7] = 1.
LoggerCapabilities UnpackCapabilities(std::uint32_t word)
{
    LoggerCapabilities caps;
    // Without this case all ones would unpack to field[7] = 3 and a blank logger would pass as
    // driver capable; the defaults hold 0 there.
    if (word == 0xFFFFFFFF) {
        // An unprogrammed word: the defaults.
        caps.field = {0, 7, 2, 0, 0, 3, 0, 0, 0, 0, 0, 0};
        return caps;
    }
    static constexpr int kWidths[12] = {2, 3, 3, 1, 1, 2, 3, 2, 1, 1, 1, 1};
    int shift = 0;
    for (int i = 0; i < 12; ++i) {
        caps.field[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((word >> shift) & ((1u << kWidths[i]) - 1));
        shift += kWidths[i];
    }
    return caps;
}

// Assembled low byte first from single bytes, since offset 55 is not aligned for a 32-bit read.
// The top byte is widened to unsigned before the shift so that it cannot run into the sign bit of
// an int.
std::uint32_t CapabilityWord(const tagLOGGER_INFO& info)
{
    const std::uint8_t* b = InfoBytes(info) + 55;
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

// Low byte first, the opposite of the firmware number in the same block.
std::uint16_t DriverAreaKind(const tagLOGGER_INFO& info)
{
    const std::uint8_t* b = InfoBytes(info) + 34;
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

// `minimum` is written only when the sub-model is found. Asking for 0xFFFF gives 11, because the
// loop stops at the end row before comparing it.
int MinimumFirmware(std::uint16_t subModel, std::uint16_t& minimum)
{
    for (std::size_t i = 0; i < 200 && kMinimumFirmware[i].subModel != 0xFFFF; ++i) {
        if (kMinimumFirmware[i].subModel == subModel) {
            minimum = kMinimumFirmware[i].minimum;
            return 1;
        }
    }
    return kMaintNotFound;
}

// The first 16 bytes stay out of the sum because the stored checksum itself lies there, at bytes 4
// and 5, low byte first.
std::uint16_t DriverRecordChecksum(const std::uint8_t* record)
{
    return SumWords16(record + 16, (kDriverRecordSize - 16) / 2);
}

std::uint16_t SensorFileChecksum(const std::uint8_t* file) { return SumWords16(file + 16, 3960); }

namespace {

// Whether the file is there and of a size the caller takes: 1, 11, 15 or 18.
int LookUpFamilyFile(const std::filesystem::path& path, std::size_t maxSize, std::uintmax_t& size)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return kMaintNotFound;
    size = std::filesystem::file_size(path, ec);
    if (ec || size > 0xFFFFFFFFull) return kMaintLengthWrong;
    if (size > maxSize) return kMaintTooLarge;
    return kMaintOk;
}

// The whole file of `size` bytes: 1, 17, 21 or 15.
int ReadFamilyFile(const std::filesystem::path& path, std::uintmax_t size, std::vector<std::uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return kMaintOpenError;
    if (size == 0) return kMaintEmpty;
    bytes.resize(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    if (in.gcount() != static_cast<std::streamsize>(size)) {
        bytes.clear();
        return kMaintLengthWrong;
    }
    return kMaintOk;
}

// The file's last change in local time as "%H%M%d%m%Y"; empty when unknown.
std::string LastWriteText(const std::filesystem::path& path)
{
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(path, ec);
    if (ec) return {};
    // The file clock may count from another epoch than the system clock, so the time is converted
    // before it becomes a time_t.
    const std::time_t when =
        std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(written));
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr) return {};
    return BcdTimeText(local);
}

}  // namespace

// `bytes` is cleared before the look-up, so a failure leaves it empty rather than holding an
// earlier file.
int LoadFamilyFile(const std::filesystem::path& path, std::size_t maxSize, std::vector<std::uint8_t>& bytes)
{
    bytes.clear();
    std::uintmax_t size = 0;
    const int found = LookUpFamilyFile(path, maxSize, size);
    if (found != kMaintOk) return found;
    return ReadFamilyFile(path, size, bytes);
}

int LoadFamilyFile(int mode, const OpenFileChooser& chooser, std::filesystem::path& path, std::size_t maxSize,
                   std::vector<std::uint8_t>& bytes, std::string& lastWriteTime)
{
    bytes.clear();
    lastWriteTime.clear();
    // Only the two asking modes touch `path`; if the user cancels, or the chooser returns an empty
    // name, it keeps its old value.
    if (mode == kLoadAskName || mode == kLoadAskAndRead) {
        if (!chooser) return kMaintNotFound;
        const std::optional<std::filesystem::path> chosen = chooser(path);
        if (!chosen) return kMaintCancelled;
        if (chosen->empty()) return kMaintNotFound;
        path = *chosen;
    }
    std::uintmax_t size = 0;
    const int found = LookUpFamilyFile(path, maxSize, size);
    // Only a missing file ends the call here. One that is too large still gets its time text below
    // before its code is returned, so the caller can show which file was refused.
    if (found == kMaintNotFound) return found;
    lastWriteTime = LastWriteText(path);
    if (found != kMaintOk) return found;
    if (mode != kLoadRead && mode != kLoadAskAndRead) return kMaintOk;
    return ReadFamilyFile(path, size, bytes);
}

// `folder` is set in either case, so on 11 it still names the place that was searched. Only the
// sensor file is looked for; the presence of the driver file is not tested.
int FindFamilyFileFolder(std::filesystem::path& folder)
{
    folder = pelmora::ProgramFolder() / "DATABASE";
    std::error_code ec;
    return std::filesystem::is_regular_file(folder / kSensorFileName, ec) ? kMaintOk : kMaintNotFound;
}

// The link is held by reference and must outlive this object. An empty folder selects DATABASE
// under the program folder.
CLoggerMaintenance::CLoggerMaintenance(CUsbLink& link, std::filesystem::path familyFolder)
    : link_(link), folder_(familyFolder.empty() ? pelmora::ProgramFolder() / "DATABASE" : std::move(familyFolder))
{
}

// --- helpers ------------------------------------------------------------------

int CLoggerMaintenance::ReadFromPipe(std::uint8_t* buffer, std::size_t length)
{
    if (link_.UsbSendCommand(kCmdTransfer, kSubFromLogger, 0, static_cast<std::uint16_t>(length)) != 1) return 0;
    return link_.UsbReadPipe82(buffer, length) == static_cast<int>(length) ? 1 : 0;
}

int CLoggerMaintenance::WriteToPipe(const std::uint8_t* buffer, std::size_t length)
{
    // The maintenance writes go out on pipe 0x02 in either protocol; only the
    // blocks of kind 3 (WriteBlocks) follow the protocol's own pipe.
    if (link_.UsbSendCommand(kCmdTransfer, 0, 0, static_cast<std::uint16_t>(length)) != 1) return kMaintCommandFailed;
    return link_.UsbWritePipe02(buffer, length) == static_cast<int>(length) ? kMaintOk : kMaintPipeFailed;
}

int CLoggerMaintenance::ReadMemoryKind(int kind, std::uint32_t address, std::uint32_t length, std::uint8_t* buffer)
{
    return link_.UsbReadMemory(link_.GetUsePipe2Protocol(), kind, address, length, buffer);
}

// --- firmware -----------------------------------------------------------------

int CLoggerMaintenance::CheckFirmwareAndRestart()
{
    if (link_.UsbReopenQuick() != 1) return kMaintUsbError;
    tagLOGGER_INFO info{};
    if (link_.UsbReadLoggerInfo(info) == 0) return kMaintUsbError;
    std::uint16_t minimum = 0;
    const int found = MinimumFirmware(info.subModel, minimum);
    if (found != 1) return found;
    if (FirmwareNumber(info) < minimum) return 0;
    return RestartLogger();
}

// The link is closed and the two seconds are waited even when the command failed, so the caller
// has to open the link again whatever the result.
int CLoggerMaintenance::RestartLogger()
{
    link_.Clock().SleepMs(100);
    const int sent = link_.UsbSendCommand(kCmdMaintenance, 15);
    link_.UsbClose();
    link_.Clock().SleepMs(2000);
    return sent == 1 ? 1 : 0;
}

// --- configuration areas ------------------------------------------------------

int CLoggerMaintenance::WriteAreaChecked(int sub, const std::uint8_t* data, std::size_t length, std::uint16_t p6)
{
    const std::size_t parts = std::min<std::size_t>((length + 255) / 256, 9999);
    for (std::size_t part = 0; part < parts; ++part) {
        std::uint8_t block[256];
        std::memset(block, 0, sizeof block);
        const std::size_t partLength = std::min<std::size_t>(256, length - part * 256);
        std::memcpy(block, data + part * 256, partLength);
        if (link_.UsbSendCommand(kCmdTransfer, 0, 0, 256) != 1) return kMaintCommandFailed;
        const int written = link_.UsbWritePipe02(block, sizeof block);
        if (written != static_cast<int>(sizeof block)) return kMaintPipeFailed;
        if (link_.UsbSendCommand(kCmdArea, sub, 0, 0, static_cast<std::uint16_t>(part * 256),
                                 static_cast<std::uint16_t>(partLength), static_cast<std::uint16_t>(part), p6) != 1)
            return kMaintConfigFailed;
    }
    return kMaintOk;
}

int CLoggerMaintenance::ReadAreaByKind(int kind, std::uint16_t offset, std::uint16_t index, std::uint32_t length,
                                       std::uint8_t* buffer)
{
    // The length words carry 0 for 64 KB, the whole area of kind 1.
    if (length == 0 || length > kWholeArea) return 0;
    if (link_.UsbSendCommand(kCmdArea, 13, 0, 0, offset, index, static_cast<std::uint16_t>(length),
                             static_cast<std::uint16_t>(kind)) != 1)
        return 0;
    return ReadFromPipe(buffer, length);
}

// --- ECU driver and sensors ---------------------------------------------------

int CLoggerMaintenance::ReadEcuDriverFile(const std::filesystem::path& path, std::uint16_t code, std::uint8_t variant,
                                          std::uint8_t* header, std::uint8_t* record)
{
    // Both buffers are blanked first, so on any failure before a match the caller sees 0xFF bytes
    // and not the driver of an earlier call.
    std::memset(header, 0xFF, kDriverHeaderSize);
    std::memset(record, 0xFF, kDriverRecordSize);
    std::vector<std::uint8_t> file;
    const int loaded = LoadFamilyFile(path.empty() ? folder_ / kDriverFileName : path, kDriverFileSize, file);
    if (loaded != kMaintOk) return loaded;
    if (file.size() < kDriverRecordSize) return kMaintTooShort;
    // A full file of 1000 records is 8,192,000 bytes and is taken whole.
    if (file.size() > kDriverFileSize) return kMaintTooLong;
    // Whole division: bytes after the last complete record are ignored.
    const std::size_t records = file.size() / kDriverRecordSize;
    for (std::size_t r = 0; r < records; ++r) {
        const std::uint8_t* p = file.data() + r * kDriverRecordSize;
        const auto recordCode = static_cast<std::uint16_t>(p[16] | (p[17] << 8));
        // A blank code marks the end of the used records, so a record placed behind a blank one is
        // never found.
        if (recordCode == 0xFFFF) break;
        if (recordCode != code || p[92] != variant) continue;
        std::memcpy(header, p, kDriverHeaderSize);
        std::memcpy(record, p, kDriverRecordSize);
        // The first record with matching code and variant decides. It has been copied out already,
        // so after a checksum failure the buffers hold the damaged record and the result code must
        // be checked.
        return CheckSum16(p + 16, (kDriverRecordSize - 16) / 2, static_cast<std::uint16_t>(p[4] | (p[5] << 8)));
    }
    return kMaintDriverNotFound;
}

int CLoggerMaintenance::ReadSensorFile(const std::filesystem::path& path, std::uint8_t* file)
{
    std::vector<std::uint8_t> bytes;
    // The limit of 1 MiB here is only a guard on the load: above it the result is 18, from 7937
    // bytes up to it 22, and below 7936 bytes 23, or 21 for an empty file. Only an exact size is
    // copied to `file`.
    const int loaded = LoadFamilyFile(path.empty() ? folder_ / kSensorFileName : path, 1u << 20, bytes);
    if (loaded != kMaintOk) return loaded;
    if (bytes.size() > kSensorFileSize) return kMaintTooLong;
    if (bytes.size() < kSensorFileSize) return kMaintTooShort;
    std::memcpy(file, bytes.data(), kSensorFileSize);
    return CheckSum16(file + 16, 3960, static_cast<std::uint16_t>(file[4] | (file[5] << 8)));
}

int CLoggerMaintenance::ReadEcuDriverFromLogger(std::uint8_t* record)
{
    tagLOGGER_INFO info{};
    const std::uint32_t model = link_.UsbReadLoggerInfo(info);
    if (model == 0 || model > 9999) return kMaintUsbError;
    const std::uint16_t kind = DriverAreaKind(info);
    if (kind == 2) {
        // Memory kind 11 is slot 1 plus 10, the numbering ReadSlaveInformation uses; this matches
        // WriteEcuDriverToLogger, which programs slot 1 for the same area kind.
        if (ReadMemoryKind(11, kDriverFlashBase, kDriverRecordSize, record) != 1) return kMaintUsbError;
    } else if (kind == 1) {
        for (std::size_t block = 0; block < kDriverFlashBlocks; ++block) {
            if (ReadMemoryKind(1, kDriverFlashBase + static_cast<std::uint32_t>(block * kFlashBlock), kFlashBlock,
                               record + block * kFlashBlock) != 1)
                return kMaintUsbError;
        }
    } else {
        return kMaintDriverIncompatible;
    }
    return CheckSum16(record + 16, (kDriverRecordSize - 16) / 2, static_cast<std::uint16_t>(record[4] | (record[5] << 8)));
}

int CLoggerMaintenance::ReadSensorsFromLogger(std::uint8_t* file)
{
    // 32 blocks are read, 8192 bytes, but the file is only 7936 long. They go into a local area
    // first because the last block would run past the caller's buffer.
    std::vector<std::uint8_t> area(32 * kFlashBlock);
    for (std::size_t block = 0; block < 32; ++block) {
        if (ReadMemoryKind(1, kSensorFlashBase + static_cast<std::uint32_t>(block * kFlashBlock), kFlashBlock,
                           area.data() + block * kFlashBlock) != 1)
            return kMaintUsbError;
    }
    std::memcpy(file, area.data(), kSensorFileSize);
    return CheckSum16(file + 16, 3960, static_cast<std::uint16_t>(file[4] | (file[5] << 8)));
}

int CLoggerMaintenance::EraseFlashArea(bool sensors)
{
    const int sent = link_.UsbSendCommand(kCmdMaintenance, sensors ? 9 : 7, 0, 2048);
    // The pause is kept whether or not the command was accepted, and it comes before anything is
    // written to the erased area.
    link_.Clock().SleepMs(500);
    return sent == 1 ? 1 : 0;
}

// The erase comes first and is not undone: a failure later on leaves the area blank or partly
// written, and the whole call has to be repeated. Data longer than the area is cut off at its last
// block.
int CLoggerMaintenance::ProgramFlashArea(bool sensors, const std::uint8_t* data, std::size_t length)
{
    if (link_.UsbOpen() != 1) return kMaintUsbError;
    if (EraseFlashArea(sensors) != 1) return sensors ? kMaintSensorEraseFailed : kMaintDriverEraseFailed;
    const std::uint32_t base = sensors ? kSensorFlashBase : kDriverFlashBase;
    const std::size_t blocks = sensors ? kSensorFlashBlocks : kDriverFlashBlocks;
    const bool pipe2 = link_.GetUsePipe2Protocol() != 0;
    // From the top down; erased blocks are never written.
    for (std::size_t b = blocks; b-- > 0;) {
        std::uint8_t block[kFlashBlock];
        // Bytes beyond `length` stay 0xFF, so a short last block is padded with the blank value
        // and blocks wholly past the data are skipped below.
        std::memset(block, 0xFF, sizeof block);
        if (b * kFlashBlock < length)
            std::memcpy(block, data + b * kFlashBlock, std::min(kFlashBlock, length - b * kFlashBlock));
        if (AllErased(block, sizeof block)) continue;
        const std::uint32_t address = base + static_cast<std::uint32_t>(b * kFlashBlock);
        const bool written = pipe2 ? WriteToPipe(block, sizeof block) == kMaintOk
                                   : WriteBlocks(3, block, sizeof block) == 1;
        if (!written) return kMaintCommandFailed;
        // The block is sent first; this command then names the flash address it belongs to. For
        // block 2 of the driver that is 0xFF8000 + 0x200 = 0xFF8200.
        if (link_.UsbSendCommand(kCmdMaintenance, sensors ? 10 : 8, address, 128) != 1) return kMaintCommandFailed;
    }
    return kMaintOk;
}

int CLoggerMaintenance::UpdateSensors(const std::filesystem::path& path)
{
    std::vector<std::uint8_t> file(kSensorFileSize);
    const int read = ReadSensorFile(path, file.data());
    // A file of wrong size or checksum ends the update here, before the logger's flash has been
    // erased.
    if (read != kMaintOk) return read;
    const int programmed = ProgramFlashArea(true, file.data(), file.size());
    if (programmed != kMaintOk) return programmed;
    std::vector<std::uint8_t> back(kSensorFileSize);
    const int readBack = ReadSensorsFromLogger(back.data());
    // The read-back compare decides: a checksum of the logger's copy that
    // fails is a difference as well.
    if (readBack == kMaintUsbError) return readBack;
    return back == file ? kMaintOk : kMaintReadBackDiffers;
}

// The capability field is tested before the area kind, so a logger whose capability word is
// unprogrammed is refused with 222 and nothing is erased.
int CLoggerMaintenance::WriteEcuDriverToLogger(const std::uint8_t* record)
{
    tagLOGGER_INFO info{};
    if (link_.UsbReadLoggerInfo(info) == 0) return kMaintUsbError;
    if (!UnpackCapabilities(CapabilityWord(info)).DriverCapable()) return kMaintDriverIncompatible;
    switch (DriverAreaKind(info)) {
    case 2: return SlaveProgram(1, record);
    case 1: return ProgramFlashArea(false, record, kDriverRecordSize);
    default: return kMaintDriverIncompatible;
    }
}

int CLoggerMaintenance::EraseEcuDriver()
{
    if (link_.UsbOpen() != 1) return kMaintUsbError;
    tagLOGGER_INFO info{};
    if (link_.UsbReadLoggerInfo(info) == 0) return kMaintIdentityInvalid;
    if (!UnpackCapabilities(CapabilityWord(info)).DriverCapable()) return kMaintDriverIncompatible;
    int result = kMaintOk;
    if (DriverAreaKind(info) == 2) {
        // The same command that SlaveProgram sends before writing, with slot 1.
        if (link_.UsbSendCommand(kCmdControl, 58, 0, 0, 1) != 1) result = kMaintDriverEraseFailed;
    } else if (EraseFlashArea(false) != 1) {
        result = kMaintDriverEraseFailed;
    }
    link_.UsbClose();
    return result;
}

// --- slave loggers ------------------------------------------------------------

int CLoggerMaintenance::ReadSlaveInformation(int slot, tagLOGGER_INFO& info)
{
    if (!SlotValid(slot)) return kMaintSlotOutside;
    if (link_.UsbReopenQuick() != 1) return kMaintUsbError;
    link_.UsbStartTimeout();
    const std::uint64_t start = link_.Clock().NowMs();
    if (link_.UsbSendCommand(kCmdControl, 49, 0, 0, static_cast<std::uint16_t>(slot)) != 1) return kMaintSlaveSilent;
    auto* block = reinterpret_cast<std::uint8_t*>(&info);
    if (ReadFromPipe(block, sizeof info) != 1) return kMaintSlaveSilent;
    // 39167 is 0x98FF, so numbers from 0x9900 up keep only their low byte: 0x9905 becomes 5.
    // 0x9900 becomes 0 and is refused by the check further down.
    if (info.subModel > 39167) info.subModel = static_cast<std::uint16_t>(info.subModel & 0xFF);

    // The slave's identity area, read through the master from the slave's
    // own memory, where its hardware keeps it.
    std::uint16_t code = 0xFFFF;
    // `code` starts as 0xFFFF, so if the look-up leaves it alone the identity is read from the
    // last of the three addresses.
    CUsbLink::LookupHardwareCode(info.family, 0, code);
    if (code != 10) {
        const std::uint32_t from = code == 11 ? 0xFF000Au : code == 14 ? 0x0E000Au : 0xFE000Au;
        std::uint8_t identity[32];
        // The memory of slot 1 is kind 11, that of slot 30 kind 40.
        const int kind = slot + 10;
        // Two reads of 16 bytes make up the 32-byte area; the byte at 22 used below comes from the
        // second.
        if (ReadMemoryKind(kind, from, 16, identity) != 1 || ReadMemoryKind(kind, from + 16, 16, identity + 16) != 1)
            return kMaintSlaveSilent;
        // The first two identity bytes go in swapped, byte 0 to offset 63 and byte 1 to offset 62.
        block[63] = identity[0];
        block[62] = identity[1];
        block[25] = identity[22];
    }

    const std::uint8_t* b = InfoBytes(info);
    const std::uint32_t at8 = b[8] | (b[9] << 8) | (b[10] << 16) | (static_cast<std::uint32_t>(b[11]) << 24);
    if (info.subModel == 0 || info.subModel > 39320 || at8 == 0xFFFFFFFF) return kMaintUsbError;
    // Judged only after all reads are done: it rejects a slave that answered too slowly but does
    // not cut a read short. A block that is not valid is reported as 101 even if it was also late.
    if (link_.Clock().NowMs() - start > kSlaveTimeLimitMs) return kMaintTimeOut;
    return kMaintOk;
}

// Has to be called right after the failed command, since it looks at the status of the last one
// sent.
int CLoggerMaintenance::CommandFailure(int otherwise) const
{
    return link_.LastCommandStatus() == kCommandTimedOut ? kMaintTimeOut : otherwise;
}

int CLoggerMaintenance::SlaveReset(int slot)
{
    if (!SlotValid(slot)) return kMaintSlotOutside;
    if (link_.UsbReopenQuick() != 1) return kMaintUsbError;
    int result = kMaintOk;
    if (link_.UsbSendCommand(kCmdControl, 51, 0, 0, static_cast<std::uint16_t>(slot)) != 1)
        result = CommandFailure(kMaintCommandFailed);
    // Close and wait follow a failed command as well; only a wrong slot or a failed reopen returns
    // before them.
    link_.UsbClose();
    link_.Clock().SleepMs(2000);
    return result;
}

int CLoggerMaintenance::SlaveEraseIfl(int slot, int sub)
{
    if (!SlotValid(slot)) return kMaintSlotOutside;
    // Erasing a slave's flash takes long whichever sub-command asks for it.
    if (link_.UsbSendCommandWithin(kSlaveEraseLimitMs, kCmdControl, sub, 0, 0, static_cast<std::uint16_t>(slot)) != 1)
        return CommandFailure(kMaintCommandFailed);
    return kMaintOk;
}

// Needs a record of 8192 bytes. Command 58 goes out first, then each block that is not blank takes
// three steps in fixed order: the data, its length, and its flash address with the slot. Blocks
// run from the last to the first, as in ProgramFlashArea. The first failing step ends the call
// with its own code, and what was written until then stays.
int CLoggerMaintenance::SlaveProgram(int slot, const std::uint8_t* record)
{
    if (!SlotValid(slot)) return kMaintSlotOutside;
    if (link_.UsbSendCommand(kCmdControl, 58, 0, 0, static_cast<std::uint16_t>(slot)) != 1) return kMaintCommandFailed;
    for (std::size_t b = kDriverFlashBlocks; b-- > 0;) {
        const std::uint8_t* block = record + b * kFlashBlock;
        if (AllErased(block, kFlashBlock)) continue;
        const std::uint32_t address = kDriverFlashBase + static_cast<std::uint32_t>(b * kFlashBlock);
        const int written = WriteToPipe(block, kFlashBlock);
        if (written != kMaintOk) return written;
        const int announced = SlaveTransferLength(kFlashBlock);
        if (announced != kMaintOk) return announced;
        const int placed = SlaveFlashAddress(address, slot);
        if (placed != kMaintOk) return placed;
    }
    // After success the link is closed, so a caller that goes on has to open it again.
    link_.UsbClose();
    link_.Clock().SleepMs(1000);
    return kMaintOk;
}

int CLoggerMaintenance::CheckSlaves(int slot)
{
    if (!SlotValid(slot)) return kMaintSlotOutside;
    tagLOGGER_INFO master{};
    // The master's block is read only to see that it answers; its content plays no part in the
    // comparison.
    if (link_.UsbReadLoggerInfo(master) == 0) return kMaintUsbError;
    std::uint8_t list[256];
    if (ReadSlaveList(list) != 1) return kMaintCommandFailed;
    tagLOGGER_INFO requested{};
    const int read = ReadSlaveInformation(slot, requested);
    if (read != kMaintOk) return read;
    // All other slaves are read before any is compared, so a slave that cannot be read hides a
    // conflict found in a lower slot. The list is in slot order, so with conflicts in slots 4 and
    // 7 the result is -4.
    std::vector<std::pair<int, tagLOGGER_INFO>> others;
    for (int other = kFirstSlot; other <= kLastSlot; ++other) {
        if (other == slot || !SlaveListed(list, other)) continue;
        tagLOGGER_INFO info{};
        const int otherRead = ReadSlaveInformation(other, info);
        if (otherRead != kMaintOk) return otherRead;
        others.emplace_back(other, info);
    }
    for (const auto& [other, info] : others)
        if (SlavesConflict(requested, info)) return -other;
    return kMaintOk;
}

}  // namespace qeldownload
