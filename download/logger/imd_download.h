#pragma once
// Reads the used memory of the logger block by block into one memory image
// and saves it as an IMD file:
//   0       "IMD" and its zero, u32 version 600, zeros up to 256
//   256     the 128-byte logger information block
//   65536   the logger memory (request address A lands at 65536 + A - 0x100)
//   65536 + end: six BCD bytes hour, minute, day, month, century, year
// The file is memory size + 65542 bytes long.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "download/logger/download_state.h"
#include "download/logger/usb_link.h"

namespace qeldownload {

constexpr std::uint32_t kImdVersion = 600;
constexpr std::size_t kImdInfoOffset = 256;
constexpr std::size_t kImdMemoryOffset = 65536;
constexpr std::size_t kImdExtraBytes = 65542;
constexpr std::size_t kImdLargest = 0x2000000;

// Result codes of DownloadToImd.
enum DownloadResult : int {
    kDownloadDone = 0,
    kDownloadModelNotSupported = 1,
    kDownloadFamilyNotSupported = 2,  // also: the save dialog was cancelled
    kDownloadSubModel7 = 3,
    kDownloadMemoryEmpty = 5,
    kDownloadUsedMemoryFailed = 7,
    kDownloadStopped = 8,
    kDownloadCancelled = 9,
    kDownloadNoLogger = 10,
    kDownloadNotAnnounced = 11,
    kDownloadBlockReadFailed = 12,
    kDownloadBlockRequestFailed = 13,
    kDownloadImageTooLarge = 15,
    kDownloadFileFailed = 16,
};

// Save modes of SaveBufferToFile.
constexpr int kSaveToPath = 1011;
constexpr int kSaveAskName = 1012;

// Asks the user for a file name (initial name, filter text); nullopt when
// cancelled. Without a chooser a save that needs a name fails with 16.
using SaveFileChooser = std::function<std::optional<std::string>(const std::string&, const std::string&)>;

// The initial name offered when the download has no target path.
std::string DefaultImdDownloadPath();

int DownloadToImd(CUsbLink& link, const SaveFileChooser& chooser, const std::string& path,
                  tagDOWNLOAD_STATE& state, tagLOGGER_INFO& info);
// 1 open, 2 stop requested, 0 not found after 5 tries a second apart.
int UsbOpenWithRetry(CUsbLink& link, tagDOWNLOAD_STATE& state);
// 1 (and the stop acknowledged) when a stop is requested, else 0.
int StopRequested(tagDOWNLOAD_STATE& state);
// Model number 1..250, else 0.
std::uint32_t ReadLoggerModel(CUsbLink& link, tagLOGGER_INFO& info);
int DownloadType4(CUsbLink& link, const tagLOGGER_INFO& info, const SaveFileChooser& chooser,
                  const std::string& path, tagDOWNLOAD_STATE& state);
int DownloadType8(CUsbLink& link, const tagLOGGER_INFO& info, const SaveFileChooser& chooser,
                  const std::string& path, tagDOWNLOAD_STATE& state);
int ReadMemoryToImd(CUsbLink& link, const tagLOGGER_INFO& info, const SaveFileChooser& chooser,
                    const std::string& path, std::uint32_t memorySize, tagDOWNLOAD_STATE& state);
// 1 saved; 2 the name dialog was cancelled; 15 too large; 16 no name or the
// file could not be written (then *error, when given, holds the system's
// error number). The file appears only when completely written.
int SaveBufferToFile(const SaveFileChooser& chooser, int mode, const std::string& filter, const std::string& path,
                     const std::uint8_t* buffer, std::size_t length, std::string* chosenPath, int* error = nullptr);
// Six pairs of hexadecimal digits to six bytes (0xFF for a pair that is not
// hexadecimal); the decimal digits of a time give BCD. 1.
int WriteBcdTime(const char* text, std::uint8_t* destination);
// A local time as the text WriteBcdTime takes: "%H%M%d%m%Y".
std::string BcdTimeText(const std::tm& local);

}  // namespace qeldownload
