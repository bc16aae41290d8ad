#pragma once
// Maintenance of the logger beside the download: the firmware version check
// and restart, configuration areas, the ECU driver and sensor areas of the
// logger's flash with their two files of the program family, and the slave
// loggers behind a master. They report the result codes whose texts are in
// the diagnostic table (loggertables.h).
//
// The family's files ("ECUdriver.bin", "QELsensors.bin") lie in the DATABASE
// folder of the program folder.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "download/logger/usb_link.h"

namespace qeldownload {

// Result codes of the maintenance operations.
enum MaintenanceCode : int {
    kMaintOk = 1,
    kMaintCancelled = 2,
    kMaintNotFound = 11,
    kMaintLengthWrong = 15,
    kMaintOpenError = 17,
    kMaintTooLarge = 18,
    kMaintEmpty = 21,
    kMaintTooLong = 22,
    kMaintTooShort = 23,
    kMaintDriverNotFound = 25,
    kMaintReadBackDiffers = 35,
    kMaintChecksum = 53,
    kMaintTimeOut = 57,
    kMaintUsbError = 101,
    kMaintCommandFailed = 102,
    kMaintPipeFailed = 103,
    kMaintConfigFailed = 104,
    kMaintDriverEraseFailed = 105,
    kMaintSensorEraseFailed = 106,
    kMaintSlaveSilent = 110,
    kMaintDriverIncompatible = 222,
    kMaintIdentityInvalid = 237,
    kMaintSlotOutside = 501,
};

// The capability word of the information block (u32 at offset 55), unpacked
// low bits first into fields of 2, 3, 3, 1, 1, 2, 3, 2, 1, 1, 1, 1 bits.
struct LoggerCapabilities {
    std::array<std::uint8_t, 12> field{};
    // The eighth field must be non-zero for the driver operations.
    bool DriverCapable() const { return field[7] != 0; }
};
LoggerCapabilities UnpackCapabilities(std::uint32_t word);
std::uint32_t CapabilityWord(const tagLOGGER_INFO& info);
// The driver area kind of the information block (u16 at 34): 1 booter flash,
// 2 slave protocol.
std::uint16_t DriverAreaKind(const tagLOGGER_INFO& info);

// The minimum firmware number of a sub-model: 1 with the number, 11 when the
// sub-model is not in the table.
int MinimumFirmware(std::uint16_t subModel, std::uint16_t& minimum);

// ECU driver file: 1000 records of 8192 bytes.
constexpr std::size_t kDriverRecordSize = 8192;
constexpr std::size_t kDriverRecords = 1000;
constexpr std::size_t kDriverFileSize = kDriverRecordSize * kDriverRecords;   // 8,192,000
constexpr std::size_t kDriverHeaderSize = 97;
// Sensor file: a 16-byte header and 3960 words.
constexpr std::size_t kSensorFileSize = 7936;

// The checksums of the family's files: the 16-bit sum of the words from
// offset 16 (4088 words of a driver record, 3960 of the sensor file).
std::uint16_t DriverRecordChecksum(const std::uint8_t* record);
std::uint16_t SensorFileChecksum(const std::uint8_t* file);

// Reads a whole file of at most maxSize bytes: 1, 11 (not found), 15 (short
// read), 17 (cannot be opened), 18 (larger than maxSize), 21 (empty).
int LoadFamilyFile(const std::filesystem::path& path, std::size_t maxSize, std::vector<std::uint8_t>& bytes);

// Modes of the load that may ask for the file and may read it.
constexpr int kLoadAskName = 1002;     // ask for the file, look it up
constexpr int kLoadRead = 1003;        // read the named file
constexpr int kLoadAskAndRead = 1004;  // ask for the file and read it
// Asks the user for a file to open, offering `initial`; nullopt when the
// user did not confirm.
using OpenFileChooser = std::function<std::optional<std::filesystem::path>(const std::filesystem::path& initial)>;
// Modes 1002 and 1004 first ask the chooser for the file, which replaces
// `path` (not confirmed 2, no name or no chooser 11); the file is looked up
// (not found 11, above 4 GB 15, above maxSize 18) and its last change given
// in local time as "%H%M%d%m%Y"; modes 1003 and 1004 then read it whole
// (17, short read 15, empty 21). 1 when done.
int LoadFamilyFile(int mode, const OpenFileChooser& chooser, std::filesystem::path& path, std::size_t maxSize,
                   std::vector<std::uint8_t>& bytes, std::string& lastWriteTime);
// The folder of the family's files: 1 when the sensor file is there, else 11.
int FindFamilyFileFolder(std::filesystem::path& folder);

// Records of 32 bytes in a 7168-byte table, up to the first whose first
// 16-bit word is above 60000.
int CountTableRecords(const std::uint8_t* table);
// The driver version of a device kind ("5.22", "10.01" or "???") and its low
// 16 bits in hexadecimal.
void DriverVersionText(std::uint32_t deviceKind, std::string& version, std::string& low);
// File utilities: delete folder + name (1 or 11); the extension of a path,
// what follows the last '.' of its name, letters in upper case; folder (up to
// and with the last separator) and name of a path (1, or 0 for a path shorter
// than 3 characters).
int DeleteFamilyFile(const std::string& folder, const std::string& name);
std::string PathExtension(const std::string& path);
int SplitPath(const std::string& path, std::string& folder, std::string& name);

class CLoggerMaintenance {
public:
    explicit CLoggerMaintenance(CUsbLink& link, std::filesystem::path familyFolder = {});

    // --- firmware
    // 1 when the firmware is recent enough and the logger restarted; 0, 11 or 101.
    int CheckFirmwareAndRestart();
    int RestartLogger();

    // --- configuration areas
    // Writes an area in parts of 256 bytes, each followed by 13/sub: 1, 102
    // (transfer announce), 103 (pipe write) or 104 (configuration command).
    int WriteAreaChecked(int sub, const std::uint8_t* data, std::size_t length, std::uint16_t p6 = 0);
    // Reads an area by kind (13/13, then the read): 1 or 0. Kind 0 is 256
    // bytes; kinds 2, 3, 16 and 48 are 256 bytes at offset index x 256; kind 1
    // is read whole, kWholeArea bytes at once.
    static constexpr std::uint32_t kWholeArea = 0x10000;
    int ReadAreaByKind(int kind, std::uint16_t offset, std::uint16_t index, std::uint32_t length, std::uint8_t* buffer);

    // --- ECU driver and sensors
    // The driver of that code and variant from the driver file: its header
    // and whole record; 1, 22, 23, 25, 53 or the load code.
    int ReadEcuDriverFile(const std::filesystem::path& path, std::uint16_t code, std::uint8_t variant,
                          std::uint8_t* header, std::uint8_t* record);
    int ReadSensorFile(const std::filesystem::path& path, std::uint8_t* file);
    int ReadEcuDriverFromLogger(std::uint8_t* record);
    int ReadSensorsFromLogger(std::uint8_t* file);
    int WriteEcuDriverToLogger(const std::uint8_t* record);
    int EraseEcuDriver();
    // Programs the sensor file into the logger and reads it back: 1, 35 or a code.
    int UpdateSensors(const std::filesystem::path& path);
    // 1 or 0 (driver: 15/7, sensors: 15/9).
    int EraseFlashArea(bool sensors);
    // 1, 101, 102, 105 or 106.
    int ProgramFlashArea(bool sensors, const std::uint8_t* data, std::size_t length);

    // --- slave loggers (slot 1 to 30)
    // The slave's information block (14/49) with three bytes of its identity
    // area (bytes 0, 1 and 22 into 63, 62 and 25), read from the slave's
    // memory (none for hardware code 10): 1, 101 (block not valid), 110
    // (slave silent), 57 (too slow), 501 (slot outside 1-30).
    int ReadSlaveInformation(int slot, tagLOGGER_INFO& info);
    // 14/51 to the slave, then the device is closed: 1, 101, 102 or 57 (501
    // for a slot outside 1-30).
    int SlaveReset(int slot);
    // 14/sub to the slave, allowed 12000 ms whatever the sub-command: 1, 102
    // or 57 (501 for a slot outside 1-30).
    int SlaveEraseIfl(int slot, int sub);
    int SlaveProgram(int slot, const std::uint8_t* record);
    // Reads the master, the slave list and every listed slave, then compares
    // the slot's slave with each other listed one by firmware number and
    // capability word: 1 when none conflicts, -n when the slave in slot n
    // does, 501 for a slot outside 1-30, 101 when the master cannot be read,
    // 102 when the list cannot, or the code of the slave read that failed.
    int CheckSlaves(int slot);

    // --- further logger requests
    // Parts of at most 256 bytes, each written and followed by 13/sub
    // (offset, length, index): 1, 0 at the first failure.
    int WriteAreaByParts(int sub, const std::uint8_t* data, std::size_t length);
    // 13/25, then the 256-byte blocks from the last to the first, each
    // followed by 13/24; a block that cannot be written is passed over.
    int WriteAreaBackwards(const std::uint8_t* data, std::size_t length);
    // 13/15 opens the flash area, then every 2048-byte page that holds data
    // is written and followed by 13/15 with the caller's value (bytes
    // swapped), the page index and the page count.
    int WriteFlashPages(std::uint16_t areaKind, std::uint16_t value, std::uint8_t* data, std::size_t length,
                        bool markFirstPage);
    // 13/kind (11, 14 or 17) and the read of the length: 1 or 0.
    int ReadTableByKind(int kind, std::uint8_t* buffer, std::uint16_t length, bool kind11Variant = false);
    // 14/22 and the read of the length on pipe 0x81: 1 or 0.
    int ReadBy1422(std::uint8_t* buffer, std::uint16_t length);
    // The 128 bytes of the information block as read, on the pipe of the
    // logger's protocol (0x81 eight-pipe, 0x82 pipe-2): 1 or 101.
    int ReadInfoBlockRaw(tagLOGGER_INFO& info);
    // The information block as the eight-pipe or the pipe-2 protocol reads
    // it, identity bytes refreshed, with the fix-ups of bytes 0-2 and byte 14
    // but whatever its model number: 1 or 101. A pipe-2 block counts only
    // when one of its bytes 4-15 as read is not 0xFF (an unprogrammed logger
    // answers all 0xFF).
    int ReadInfoBlockEightPipe(tagLOGGER_INFO& info);
    int ReadInfoBlockPipe2(tagLOGGER_INFO& info);
    // Blocks `first` to `last` of an area by kind (13/13 with offset
    // block x 256, index block, 256 bytes), block `first` at the start of
    // `area`: 1, or 0 at the first block that cannot be read. Kind 48 opens
    // the device first. A block reaching past the end of `area` is read
    // whole and only what fits is kept.
    int ReadAreaBlocks(int kind, std::uint32_t first, std::uint32_t last, std::span<std::uint8_t> area);
    // The blocks of an area that cover `area`: blocks 0 to size / 256 - 1,
    // and for kind 16 blocks 0 to size / 256 (its last block is always read).
    int ReadAreaToLength(int kind, std::span<std::uint8_t> area);
    // 13/29 records: kinds 17 to 22 (20 and 22 by address); 1, 2 (command
    // failed), 3 (read failed), 10 (unknown kind).
    int ReadRecord(int kind, std::uint16_t p4, std::uint16_t p5, std::uint32_t address, std::uint16_t length,
                   std::uint8_t* buffer);
    // Blocks 0 to length / 256 by 13/26, each within 4800 ms: 1 or 0. Every
    // block is asked for; what lies beyond `buffer` is not kept.
    int ReadBlocksTimed(std::uint32_t length, std::span<std::uint8_t> buffer);
    // 13/27 and 128 bytes: 1 or 0.
    int Read128Record(std::uint8_t* buffer);
    // 14/18, then the device is closed: 1 or 0.
    int EraseMemoryUnconditional();
    // The first word of the used-memory header: -1 when its first byte is
    // 0xFF, 1 when it is 1; 0x80000000 when it cannot be read.
    std::uint32_t UsedMemoryState();
    // 1 data present, 0 blank, 255 failure.
    int MemoryHoldsData();
    // Blocks of kind 3 only (other kinds 0): one write of the length rounded
    // down to the protocol's unit.
    int WriteBlocks(int kind, const std::uint8_t* data, std::size_t length);
    // 14/33 and the 128-byte answer compared with the handshake pattern:
    // 255 no answer, 0 first half differs, 3 second half differs, 2 both match.
    int HandshakeTest();
    static const std::array<std::uint8_t, 16>& HandshakePattern();

    // Slave loggers.
    // Starts the slave's booter (14/52) unless it runs already: 1, 57 when
    // the command took too long, 101 when it failed otherwise, or the code of
    // the slave check or the slave read. The first form checks the slaves
    // first; the second says whether the booter was running.
    int SlaveGotoBooter(int slot);
    int SlaveGotoBooter2(int slot, bool& booterWasRunning);
    int SlaveStartFirmware(int slot);
    int SlaveTransferLength(std::uint16_t length);
    int SlaveCommand56(std::uint32_t p1, std::uint16_t p2, int slot);
    int SlaveCommand70(std::uint32_t p1, std::uint16_t p2, int slot);
    int SlaveCommand57(int slot);
    int SlaveCommand58(int slot);
    int SlaveFlashAddress(std::uint32_t address, int slot);
    int WriteSlaveBlock(int slot, const std::uint8_t* block128);
    int ReadSlaveBlock(int slot, std::uint8_t* block128);
    int ReadSlaveList(std::uint8_t* list256, bool commandOnly = false);

    const std::filesystem::path& FamilyFolder() const { return folder_; }

private:
    // The code of a command that failed: 57 when it took longer than its
    // limit, else `otherwise`.
    int CommandFailure(int otherwise) const;
    int ReadMemoryKind(int kind, std::uint32_t address, std::uint32_t length, std::uint8_t* buffer);
    int ReadFromPipe(std::uint8_t* buffer, std::size_t length);
    int WriteToPipe(const std::uint8_t* buffer, std::size_t length);

    CUsbLink& link_;
    std::filesystem::path folder_;
};

}  // namespace qeldownload
