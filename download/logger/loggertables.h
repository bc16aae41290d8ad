#pragma once
// Reference tables of the logger link and the checks of firmware images: the
// diagnostic texts of the maintenance result codes, the flash map per
// hardware code, the memory segments, the booter, model and language
// searches, the acquisition frequencies, the Motorola S-record loaders of
// firmware images, the image check, the 16-bit sums and the USB identity
// inside an image.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qeldownload {

// --- diagnostic texts

struct tagDIAGNOSTIC {
    std::int32_t code;
    const char* text;
    std::uint32_t style;   // message-box style: system-modal, exclamation
};
// The text of a result code, nullptr for an unknown one.
const char* FindDiagnosticText(int code);
// The text shown for a code: the table's, else "DIAGNOSTICO NON NOTO"; empty
// for the codes that show nothing (1, 5 and 0x8000).
std::string DiagnosticText(int code);
// Shows the code's text through the notifier (nothing for 1, 5, 0x8000):
// a text of the table as a warning, the unknown code's as information.
void ShowDiagnostic(int code);

// --- flash map

#pragma pack(push, 1)
struct tagFLASH_MAP {
    std::uint16_t hardwareCode;
    std::uint32_t lowest;
    std::uint32_t highest;
    std::uint16_t eraseUnit;
    std::uint16_t writeUnit;
    std::uint16_t areaKind;
    std::uint16_t flag;
    std::uint16_t reserved;
};
#pragma pack(pop)
static_assert(sizeof(tagFLASH_MAP) == 20);
// 1 and the record, or 11.
int FindFlashMap(std::uint16_t hardwareCode, tagFLASH_MAP& record);

// --- memory segments

#pragma pack(push, 1)
struct tagSEGMENT {
    std::uint16_t areaClass;   // 0xFFFF ends a table
    std::uint16_t areaId;
    std::uint32_t imageOffset;
    std::uint32_t length;
    std::uint32_t firstAddress;
    std::uint32_t lastAddress;
    std::uint32_t furtherAddress;
};
#pragma pack(pop)
static_assert(sizeof(tagSEGMENT) == 24);
static_assert(offsetof(tagSEGMENT, imageOffset) == 4);
static_assert(offsetof(tagSEGMENT, furtherAddress) == 20);

// An area class that matches every class.
constexpr std::uint16_t kAnySegmentClass = 0x8000;
// A list of segment tables, table 1 first; an empty table ends the list.
using SegmentTables = std::span<const std::span<const tagSEGMENT>>;

// The record of area `areaId` (and class `areaClass`, or any class for
// kAnySegmentClass) in segment table `tableNumber` (1-100): 1 and the record,
// or 11.
int FindSegment(SegmentTables tables, int tableNumber, std::uint16_t areaClass, std::uint16_t areaId,
                tagSEGMENT& record);
// The same over the program's own segment tables, of which it has none: a
// logger family that needs them hands its tables in.
int FindSegment(int tableNumber, std::uint16_t areaClass, std::uint16_t areaId, tagSEGMENT& record);

// --- booters and models

// Result of a name search that found nothing.
constexpr int kNameNotFound = 36;

#pragma pack(push, 1)
struct tagBOOTER {
    std::uint16_t code;   // 0xFFFF ends the table
    char text[256];
};
struct tagMODEL {
    char name[128];
    std::uint16_t code;   // 0xFFFF ends the table
    std::uint8_t further[16];
};
#pragma pack(pop)
static_assert(sizeof(tagBOOTER) == 258);
static_assert(sizeof(tagMODEL) == 146);
static_assert(offsetof(tagMODEL, code) == 128);

// Search modes of FindBooter and FindModel.
enum NameSearchMode : int { kSearchByIndex = 0, kSearchByCode = 1, kSearchByText = 2 };

// Finds a row of the caller's booter table by its index (mode 0), its code
// (1) or its text (2) and sets all three from that row: 1, or 36 when the
// table ends, 100 rows pass or the mode is unknown (the three are then left
// as they were).
int FindBooter(std::span<const tagBOOTER> table, int mode, int& index, std::uint16_t& code, std::string& text);

// Mode 1: the row of `code` (over at most 256 rows); `text` becomes the
// code as "%.5u " followed by the name. Mode 2: the row whose "%.3u    %s" of
// code and name matches `text` (over at most 100 rows): the first 8
// characters equal, then the rest up to character 100 until either text
// ends. 1 with the row, or 36.
int FindModel(std::span<const tagMODEL> table, int mode, std::uint16_t code, std::string& text, tagMODEL& record);
// The same over the program's own model table, which names no models.
int FindModel(int mode, std::uint16_t code, std::string& text, tagMODEL& record);

// --- languages

struct tagLANGUAGE {
    std::uint16_t code;
    const char* locale;   // POSIX locale name ("it_IT"); nullptr ends the table
    const char* text;
};

// The locale of the process's texts: the first of LC_ALL, LC_MESSAGES and
// LANG that is set, else "C".
std::string SystemLocaleName();
// The code of the first row (of at most 200) whose locale is `localeName`,
// codeset and modifier aside ("it_IT.UTF-8" is "it_IT"); 0 when absent.
std::uint16_t LanguageCode(std::span<const tagLANGUAGE> table, std::string_view localeName);
// The code of the system's locale in the program's own language table, which
// lists no language yet: 0.
std::uint16_t LanguageCode();

// --- acquisition frequencies

struct tagFREQUENCY {
    std::int16_t code;
    std::int16_t hz;
    std::int16_t periodMs;
    const char* name;
    std::int16_t rank;
    const char* label;
};
// The row of a code, nullptr when absent.
const tagFREQUENCY* FrequencyByCode(int code);
// The first code with that frequency, -1 when absent.
int CodeByFrequency(int hz);
// Of two codes, the one whose row ranks lower (the slower frequency); a code
// of 100 or more ranks as its own value, as does a code not in the table.
int SelectFrequencyCode(int first, int second);
// The least of the non-negative values among up to four; -1 when none.
int MinimumNonNegative(int a, int b = -1, int c = -1, int d = -1);
// The code of frequency `hz` when that frequency is below the code's own;
// otherwise (or when no row has `hz`) the code unchanged.
int LowerFrequencyCode(int code, int hz);

// --- text copies of fixed buffers

// Copies at most 249 characters and the terminator (250 in all) into `out`.
void CopyText250(char* out, const char* text);
// The text's characters up to its terminator, at most 256.
std::string MoveText256(const char* text);
// The string's characters and a terminator into `out`, which holds `size`
// bytes; a longer string is cut to fit.
void CopyStringToBuffer(char* out, std::size_t size, std::string_view text);

// --- firmware images

constexpr std::size_t kFirmwareImageSize = 0x80000;   // 512 KB
using FirmwareImage = std::vector<std::uint8_t>;

// Result codes of the image routines.
constexpr int kImageOk = 1;
constexpr int kImageNotFound = 11;
constexpr int kImageOutOfRange = 51;
constexpr int kImageNoEnd = 52;
constexpr int kImageChecksum = 53;
constexpr int kImageNotHex = 54;
constexpr int kImageNotIdentified = 37;

// The 16-bit sum of `count` little-endian words.
std::uint16_t SumWords16(const std::uint8_t* data, std::size_t count);
// 1 when the sum of the words equals the stored sum, else 53.
int CheckSum16(const std::uint8_t* data, std::size_t count, std::uint16_t stored);
// 1 when the 8-bit sum of the bytes equals the stored byte, else 53.
int CheckByteSum(const std::uint8_t* data, std::size_t length, std::uint8_t stored);

// Finds the image page that names the logger model: 1 with the model id and
// firmware number, else 0.
int IdentifyImage(const FirmwareImage& image, std::uint16_t& modelId, std::uint32_t& firmware);

struct ImageCheck {
    std::uint16_t modelId = 0;
    std::uint32_t firmware = 0;
    std::size_t firstUsed = 0;
    std::size_t lastUsed = 0;
    tagFLASH_MAP flashMap{};
};
// Checks that the used bytes of an image of the given type lie inside its
// flash area; 1, or 11, 37 or 51.
int CheckImage(int imageType, const FirmwareImage& image, ImageCheck& result);

struct SRecordOptions {
    int loader = 2;              // 1, 2 or 3
    bool fillErased = true;      // start from an all-0xFF image
    bool writeTimeStamp = true;  // four zero bytes and the BCD time after the sum
    int imageType = 1;           // for the check of loaders 2 and 3
    std::string timeText;        // "%H%M%d%m%Y"; empty: now
};
struct SRecordResult {
    std::uint32_t lowest = 0xFFFFFFFF;
    std::uint32_t highest = 0;
    std::uint32_t rangeStart = 0;
    std::uint32_t rangeEnd = 0;
    std::uint16_t sum = 0;
    ImageCheck check;
};
// Loads S-record text into a 512 KB image: 1, or 51, 52, 53, 54 (or the
// image check's code).
int LoadSRecordImage(std::string_view text, FirmwareImage& image, const SRecordOptions& options,
                     SRecordResult& result);
// The image offset of a range's start block, -1 when it has none.
long ImageOffsetOfBlock(std::uint32_t address);

// Replaces the vendor and product ids of the first USB device descriptor in
// the image with the four bytes given: 1, or 11 when none is found.
int ReplaceUsbIdentity(std::uint8_t* image, std::size_t length, const std::uint8_t ids[4]);

}  // namespace qeldownload
