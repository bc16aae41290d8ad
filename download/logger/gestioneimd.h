#pragma once
// Conversion of a downloaded memory image (IMD file) into a version-600 test
// file: every logger test becomes one lap, consecutive tests with the same run
// number one run, and the four logged channels RPM, EGT, SHAFT and CHT are
// stored as raw 16-bit samples at 20 Hz.
//
// The test file is written beside its target and put in place only when it
// is complete, so a failed conversion never leaves a partial test file.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "_common_code/gestione_drk/qelgestionefiledrk.h"
#include "download/logger/parserimd.h"
#include "download/logger/usb_link.h"

class DrkOutputFile;
class DrkInputFile;

namespace qeldownload {

#pragma pack(push, 1)
// The race-parameter block as the main dialog fills it: block header,
// PARGAR and PARGAR2 (1056 bytes). The converter fills in the header.
struct tagTEST_INFO {
    DRKBLOCKHEADER header;
    PARGAR parGar;
    PARGAR2 parGar2;
};

// The memory header at memory address 0 (26 bytes); the fields the converter uses.
struct tagIMD_MEMORY_HEADER {
    std::uint8_t temperatureUnit;  // 0   1: degrees Fahrenheit, else Celsius
    std::uint8_t byte1;            // 1
    std::uint16_t rpmPlotMax;      // 2
    std::uint16_t wheelCirc;       // 4   copied as a float into each run record
    std::uint8_t wheelPulses;      // 6
    std::uint8_t bytes7[5];        // 7
    std::uint16_t value12;         // 12  written as a float into the EGT, SHAFT and CHT descriptors
    std::uint8_t bytes14[2];       // 14
    std::uint16_t driveNumber;     // 16
    std::uint16_t drivenNumber;    // 18
    std::uint8_t bytes20[6];       // 20
};

// The blocks of a version-600 test file as they lie in the file.
struct DRK_TEST_BLOCK {
    DRKBLOCKHEADER header;
    DESCPROVA test;
    DESCPROVA2 test2;
};
struct DRK_IDENT_BLOCK {
    DRKBLOCKHEADER header;
    INFOIDENT ident;
};
struct DRK_CHANNEL_BLOCK {
    DRKBLOCKHEADER header;
    DESCMISURE channel;
    DESCMISURE2 channel2;
};
struct DRK_LAP_BLOCK {
    DRKBLOCKHEADER header;
    DATIGIRO lap;
    DATIGIRO2 lap2;
};
struct DRK_RUN_BLOCK {
    DRKBLOCKHEADER header;
    RUNINFO run;
};
struct DRK_CONST_BLOCK {
    DRKBLOCKHEADER header;
    MATHCONST constant;
};
#pragma pack(pop)
static_assert(sizeof(tagTEST_INFO) == 1056);
static_assert(sizeof(tagIMD_MEMORY_HEADER) == 26);
static_assert(offsetof(tagIMD_MEMORY_HEADER, value12) == 12);
static_assert(offsetof(tagIMD_MEMORY_HEADER, driveNumber) == 16);
static_assert(sizeof(DRK_TEST_BLOCK) == 1056);
static_assert(sizeof(DRK_IDENT_BLOCK) == 160);
static_assert(sizeof(DRK_CHANNEL_BLOCK) == 1056);
static_assert(sizeof(DRK_LAP_BLOCK) == 288);
static_assert(sizeof(DRK_RUN_BLOCK) == 4128);
static_assert(sizeof(DRK_CONST_BLOCK) == 96);

// Where the logger memory lies in an IMD file and what the converter reads of it.
constexpr std::uint64_t kImdMemoryHeaderOffset = 65536;
constexpr std::uint64_t kImdDirectoryOffset = 65536 + 0x90;
constexpr std::uint64_t kImdRecordAreaOffset = 65536 + kImdAreaBase;

// Internal codes of the conversion steps.
enum ImdConversionCode : int {
    kImdOk = 1,
    kImdNotFound = 11,
    kImdOpenFailed = 17,
    kImdBadHead = 37,
    kImdNoPath = 38,
};

class CGestioneIMD {
public:
    CGestioneIMD();
    ~CGestioneIMD();
    CGestioneIMD(const CGestioneIMD&) = delete;
    CGestioneIMD& operator=(const CGestioneIMD&) = delete;

    // 1 when the test file was written, else 0 (and no test file appears).
    int CreateDRK(const std::string& imdPath, const std::string& drkPath, tagTEST_INFO testInfo);
    int GetLapCount(int& laps) const;
    int GetLapSummary(int& runNumber, int& testNumber, int& timeMs) const;
    // The code of the step that failed in the last CreateDRK (kImdOk when none did).
    int LastStepCode() const { return lastCode_; }
    // Why the last CreateDRK wrote no test file, for the user: kNoTests when
    // the logger's directory names no test at all, kNotConverted when the
    // data it names cannot be made into a test file.
    enum class Failure { kNone, kImageEmpty, kImageCut, kNotAnImage, kNoTests, kNotConverted, kWriteFailed };
    Failure LastFailure() const { return failure_; }
    // kWriteFailed: the system's error number of the write (ENOSPC, ...).
    int LastWriteError() const { return writeError_; }
    // What keeps the image from becoming a test file, found as CreateDRK
    // finds it but without writing anything: kNone when it converts.
    Failure CheckImage(const std::string& imdPath);

    // Class of a logger model code; 1, or 0 (and class 3) for an unknown code.
    static int GetModelClass(std::uint32_t modelCode, int& modelClass);
    // File length of a version-600 test file with these counts.
    static std::uint64_t ComputeDrkLength(int channels, int laps, int runs, int constants, std::uint64_t values);
    // Writes bytes of the value from the file's position up to the offset
    // (nothing when it is there or beyond). 1, or 0 when a write failed.
    static int PadTo(std::uint8_t value, std::uint64_t offset, DrkOutputFile& file);

private:
    // What ConvertRuns answers for a memory whose directory names no test.
    static constexpr int kNoTestInMemory = -4;
    void Reset();
    // Opens and reads the image and converts its tests in memory: 1, or 0
    // with failure_ saying why.
    int ReadAndConvert();
    void ReleaseAll();
    int OpenImdFile();
    int ReadImdHeader();
    // What is wrong with the image itself after its header was read; kNone
    // when nothing is.
    Failure ImageFailure(int headCode) const;
    int LoadMemoryImage();
    void SetLimits(int channels, int laps, int runs, int constants, std::size_t sampleBytes);
    int AllocateTables();
    int ConvertRuns();
    void BuildDrkHeader(const tagIMD_WALK_RESULT& walk, const tagIMD_BEST_LAP& best, std::uint32_t laps,
                        std::uint32_t values);
    void BuildChannelDescriptors(std::uint32_t samplesPerChannel);
    void BuildLaps(const tagIMD_WALK_RESULT& walk, std::uint32_t laps, std::vector<std::int64_t>& lapTimes);
    void BuildRuns(const tagIMD_WALK_RESULT& walk, std::uint32_t laps, const std::vector<std::int64_t>& lapTimes);
    void FreeMemoryImage();
    void FreeTables();
    void CloseImdFile();

    // The writing steps.
    void SealBlocks(int channels, int laps, int runs, int constants);
    int CreateTestFile();
    int WriteTestFile();
    // Puts the written file in place when `commit`, else drops it.
    int CloseTestFile(bool commit);

    // Limits.
    int maxChannels_ = 250;
    int maxLaps_ = 4000;
    int maxRuns_ = 4000;
    int maxConstants_ = 50;
    std::size_t maxSampleBytes_ = 0x2000000;

    std::unique_ptr<DrkInputFile> imdFile_;
    std::unique_ptr<DrkOutputFile> testFile_;
    std::string imdPath_;
    std::string drkPath_;
    std::uint8_t imdHead_[8]{};
    int modelClass_ = 0;
    tagLOGGER_INFO loggerInfo_{};
    bool memoryLoaded_ = false;
    tagIMD_MEMORY_HEADER memoryHeader_{};
    std::vector<std::uint8_t> directory_;
    std::vector<std::uint8_t> recordArea_;

    DRK_TEST_BLOCK testBlock_{};
    tagTEST_INFO raceBlock_{};
    DRK_IDENT_BLOCK identBlock_{};
    std::vector<DRK_CHANNEL_BLOCK> channels_;
    std::vector<DRK_LAP_BLOCK> laps_;
    std::vector<DRK_RUN_BLOCK> runs_;
    std::vector<DRK_CONST_BLOCK> constants_;
    std::vector<std::uint16_t> samples_;

    Failure failure_ = Failure::kNone;
    int writeError_ = 0;
    int channelCount_ = 0;
    int lapCount_ = 0;
    int runCount_ = 0;
    int constantCount_ = 0;
    std::uint32_t valueCount_ = 0;
    tagIMD_BEST_LAP best_{};
    int lastCode_ = kImdOk;
};

}  // namespace qeldownload
