#pragma once
// The record walker of a downloaded logger memory. The logger keeps its tests
// in a ring: a directory of 100 entries and a record area written round and
// round. The walker finds the oldest intact test, reads the records from
// there test after test until the newest has ended, and collects per test its
// start time, duration, run and test number, and the four channels RPM, EGT,
// SHAFT and CHT sampled at 20 Hz.
//
// It works on two buffers the caller owns: the directory (read only) and the
// record area (the page check zeroes damaged pages in place).
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

namespace qeldownload {

constexpr int kImdDirectoryEntries = 100;
constexpr std::uint32_t kImdAreaBase = 0x2000;
constexpr std::uint32_t kImdAreaSize = 0x2E000;
constexpr std::uint32_t kImdSampleCapacity = 31402;
constexpr std::size_t kImdDirectoryBytes = 3800;
constexpr std::uint32_t kImdPageSize = 128;

#pragma pack(push, 1)
// One entry of the test directory (38 bytes).
struct tagIMD_TEST_ENTRY {
    std::uint8_t runNumber;        // 0   0: unused entry
    std::uint8_t testNumber;       // 1
    std::uint8_t duration[3];      // 2   24-bit recorded duration in 10 ms units (byte 2 lowest)
    std::uint8_t byte5;            // 5
    std::uint8_t minute;           // 6   BCD, mask 0x7F
    std::uint8_t hour;             // 7   BCD, mask 0x3F
    std::uint8_t day;              // 8   BCD, mask 0x3F
    std::uint8_t byte9;            // 9
    std::uint8_t month;            // 10  BCD, mask 0x1F
    std::uint8_t year;             // 11  BCD, years after 2000
    std::uint8_t bytes12[18];      // 12
    std::uint32_t startAddress;    // 30  memory address of the first record
    std::uint32_t endAddress;      // 34  memory address of the end record (or of a 0x80 record before it)
};
#pragma pack(pop)
static_assert(sizeof(tagIMD_TEST_ENTRY) == 38);
static_assert(offsetof(tagIMD_TEST_ENTRY, startAddress) == 30);
static_assert(offsetof(tagIMD_TEST_ENTRY, endAddress) == 34);

struct tagIMD_WALK_RESULT {
    std::uint16_t firstTest = 0;
    std::uint16_t lastTest = 0;
    std::uint16_t currentRun = 0;
    std::uint16_t currentNumber = 0;
    std::uint16_t currentTest = 0;
    std::uint32_t position = 0;
    std::uint32_t sampleCount[4]{};  // RPM, EGT, SHAFT, CHT
    std::uint32_t valueCount = 0;
    std::uint32_t testSamples[kImdDirectoryEntries]{};
    std::uint32_t totalTimeMs = 0;
    std::int64_t testTime[kImdDirectoryEntries]{};
    std::uint32_t testDurationMs[kImdDirectoryEntries]{};
    std::uint32_t testRecordedMs[kImdDirectoryEntries]{};
    std::uint8_t testEndType[kImdDirectoryEntries]{};
    std::uint32_t testStart[kImdDirectoryEntries]{};
    std::uint16_t runCount = 0;
    std::uint16_t testRun[kImdDirectoryEntries]{};
    std::uint16_t testNumber[kImdDirectoryEntries]{};
};

struct tagIMD_BEST_LAP {
    std::uint16_t testNumber = 0;
    std::uint16_t runNumber = 0;
    std::uint32_t timeMs = 0;
};

class CParserIMD {
public:
    void Init();
    int SetDirectory(const std::uint8_t* directory);
    int SetRecordArea(std::uint8_t* area);
    // 1 done; 0 failed; -2 six invalid records in a row; -4 no test in the
    // memory; -5 directory inconsistent.
    int WalkRecords();
    int GetWalkResult(tagIMD_WALK_RESULT& result) const;
    int GetBestLap(tagIMD_BEST_LAP& best) const;
    int GetTestCount(std::uint32_t& count) const;
    // All RPM values, then EGT, SHAFT, CHT; 0 when they do not fit in `capacity` values.
    int CopySamples(std::uint16_t* destination, std::size_t capacity, std::uint32_t& count) const;
    int FreeSampleBuffers();

    // Steps of the walk, open for the tests.
    int FindTestRange();
    void VerifyPages();
    static std::int64_t GetEntryTime(const tagIMD_TEST_ENTRY& entry);
    static std::uint32_t SamplesToMs(std::uint32_t samples, std::uint32_t rate);
    std::uint16_t OldestTest() const { return oldest_; }
    std::uint16_t NewestTest() const { return newest_; }

private:
    enum class Decoded { Sample, Marker, Skipped, TooManyInvalid };
    Decoded DecodeRecord(std::uint32_t position);
    tagIMD_TEST_ENTRY Entry(int index) const;
    bool EntryPasses(int index, bool lowEndAsAreaStart) const;
    // Offset of the record after the one at `position` (past checksum bytes, round the area).
    static std::uint32_t NextRecord(std::uint32_t position);
    // An area offset from a directory address; the end of the area for an
    // address outside it or too close to its end for a whole record.
    static std::uint32_t StartOffset(std::uint32_t address);

    std::uint32_t areaBase_ = kImdAreaBase;
    std::uint32_t areaSize_ = kImdAreaSize;
    std::uint32_t capacity_ = kImdSampleCapacity;
    const std::uint8_t* directory_ = nullptr;
    std::uint8_t* area_ = nullptr;
    tagIMD_WALK_RESULT walk_{};
    tagIMD_BEST_LAP best_{};
    std::uint32_t testCount_ = 0;
    std::uint16_t oldest_ = 0;
    std::uint16_t newest_ = 0;
    std::vector<std::uint16_t> samples_[4];
    std::uint16_t lastValues_[4]{};
    std::uint8_t lastType_ = 0;
    int invalidCount_ = 0;
};

}  // namespace qeldownload
