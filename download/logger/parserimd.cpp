/*
 * Turns the raw bytes of a ring-shaped record area and its directory of tests into sample
 * channels, per-test results and the shortest test time. Init comes first because it drops both
 * pointers; the caller then hands in the directory and the area and runs WalkRecords. That call
 * picks the oldest and newest test, blanks pages whose sum fails, and decodes record by record
 * from the oldest test to the newest. The results stay in the object, where the getters and
 * CopySamples read them. Both memory blocks remain the caller's and must outlive the walk.
 */
#include "download/logger/parserimd.h"

#include <cstring>
#include <new>

namespace qeldownload {

namespace {

bool IsShieldRecord(const std::uint8_t* record) {
    return record[2] == 0x87 && record[3] == 0xBB && record[4] == 0xBB && record[5] == 0xBB;
}

// The types that close a test. 0x89 and 0x8A are left out although IsEndRecordType accepts them:
// the walk only notes them and goes on within the same test.
bool EndsTest(std::uint8_t type) {
    return type == 0x81 || type == 0x82 || type == 0x83 || type == 0x85 || type == 0x86 || type == 0x87;
}

bool IsEndRecordType(std::uint8_t type) {
    return (type >= 0x81 && type <= 0x83) || (type >= 0x85 && type <= 0x87) || type == 0x89 || type == 0x8A;
}

// Two decimal digits, one per nibble: 0x59 gives 9 + 10 * 5 = 59. Nibbles above 9 are not
// rejected, so callers check the range of the result.
int BcdValue(std::uint8_t value) { return (value & 0x0F) + 10 * (value >> 4); }

}  // namespace

void CParserIMD::Init() {
    areaBase_ = kImdAreaBase;
    areaSize_ = kImdAreaSize;
    capacity_ = kImdSampleCapacity;
    directory_ = nullptr;
    area_ = nullptr;
    walk_ = tagIMD_WALK_RESULT{};
    best_ = tagIMD_BEST_LAP{};
    testCount_ = 0;
    oldest_ = newest_ = 0;
    FreeSampleBuffers();
    std::memset(lastValues_, 0, sizeof lastValues_);
    lastType_ = 0;
    invalidCount_ = 0;
}

int CParserIMD::SetDirectory(const std::uint8_t* directory) {
    if (directory == nullptr) return 0;
    directory_ = directory;
    return 1;
}

// The area is not const because VerifyPages overwrites failed pages in the caller's own buffer.
int CParserIMD::SetRecordArea(std::uint8_t* area) {
    if (area == nullptr) return 0;
    area_ = area;
    return 1;
}

// Copies the entry out, so the directory needs no alignment. The index is not checked and must lie
// below kImdDirectoryEntries.
tagIMD_TEST_ENTRY CParserIMD::Entry(int index) const {
    tagIMD_TEST_ENTRY entry{};
    std::memcpy(&entry, directory_ + static_cast<std::size_t>(index) * sizeof entry, sizeof entry);
    return entry;
}

// A page holds 21 records of 6 bytes and then its 2-byte sum, so offset 120 is followed by 126,
// which moves on to 128. Where no whole record fits any more, the ring starts again at 0.
std::uint32_t CParserIMD::NextRecord(std::uint32_t position) {
    position += 6;
    if (position % kImdPageSize == 126) position += 2;
    if (position + 6 > kImdAreaSize) position = 0;
    return position;
}

// An address outside the area yields kImdAreaSize, an offset at which no record fits. WalkRecords
// therefore treats it like running off the end of the area.
std::uint32_t CParserIMD::StartOffset(std::uint32_t address) {
    if (address < kImdAreaBase) return kImdAreaSize;
    std::uint32_t offset = address - kImdAreaBase;
    if (offset % kImdPageSize == 126) offset += 2;
    return offset + 6 > kImdAreaSize ? kImdAreaSize : offset;
}

// Tells whether the entry's end address still leads to an end record carrying the entry's own run
// and test numbers; if later data has replaced it, the entry fails. With lowEndAsAreaStart, an end
// address at or below the area base is read as offset 0 instead of failing.
bool CParserIMD::EntryPasses(int index, bool lowEndAsAreaStart) const {
    const tagIMD_TEST_ENTRY entry = Entry(index);
    std::uint32_t offset = 0;
    if (entry.endAddress <= areaBase_) {
        if (!lowEndAsAreaStart) return false;
    } else if (entry.endAddress >= areaBase_ + areaSize_) {
        return false;
    } else {
        offset = entry.endAddress - areaBase_;
    }
    if (offset + 6 > areaSize_) return false;
    std::uint8_t type = area_[offset + 2];
    if (type < 0x80) return false;
    // A 0x80 record may stand just before the end record, so one step forward is allowed.
    if (type == 0x80) {
        offset = NextRecord(offset);
        type = area_[offset + 2];
    }
    return IsEndRecordType(type) && area_[offset] == entry.runNumber && area_[offset + 1] == entry.testNumber;
}

int CParserIMD::FindTestRange() {
    if (directory_ == nullptr || area_ == nullptr) return 0;
    // An entry counts as used when its first byte is not zero.
    auto used = [this](int i) { return directory_[static_cast<std::size_t>(i) * sizeof(tagIMD_TEST_ENTRY)] != 0; };
    int newest = 0;
    int candidate = 0;
    if (used(0)) {
        // The first empty entry marks the gap between newest and oldest. With 0 to 4 used, 5 empty
        // and 6 used, the newest is 4 and the candidate for the oldest is 6; if 6 is empty too,
        // the ring has not come round and the candidate is 0.
        int k = 1;
        while (k < kImdDirectoryEntries && used(k)) ++k;
        newest = k - 1;
        candidate = (k + 1 <= kImdDirectoryEntries - 1 && used(k + 1)) ? k + 1 : 0;
    } else if (!used(1)) {
        return -4;
    } else if (used(kImdDirectoryEntries - 1)) {
        // The gap is entry 0 itself, so the used entries run from 1 to the last one.
        candidate = 1;
        newest = kImdDirectoryEntries - 1;
    } else {
        return -5;
    }

    int oldest = -1;
    if (newest < candidate) {
        for (int i = candidate; i < kImdDirectoryEntries && oldest < 0; ++i)
            if (EntryPasses(i, true)) oldest = i;
        for (int i = 0; i <= newest && oldest < 0; ++i)
            if (EntryPasses(i, false)) oldest = i;
    } else {
        for (int i = candidate; i <= newest && oldest < 0; ++i)
            if (EntryPasses(i, false)) oldest = i;
    }
    if (oldest < 0) oldest = candidate;

    // The newest test may have overwritten the start of the oldest.
    const tagIMD_TEST_ENTRY first = Entry(oldest);
    const std::uint32_t s = first.startAddress;
    const std::uint32_t e = first.endAddress;
    const std::uint32_t n = Entry(newest).endAddress;
    // If s < e the test lies in one piece and is hit when n falls strictly inside it: s = 1000, e
    // = 2000, n = 1500. Otherwise it runs over the area's end and is hit when n is before e or
    // after s. When oldest and newest are the same entry, n equals e and the test is kept.
    const bool overwritten = s < e ? (s < n && n < e) : (n < e || n > s);
    if (overwritten) oldest = (oldest + 1) % kImdDirectoryEntries;

    oldest_ = static_cast<std::uint16_t>(oldest);
    newest_ = static_cast<std::uint16_t>(newest);
    // Entries from the oldest to the newest in ring order, both included.
    testCount_ = static_cast<std::uint32_t>(oldest <= newest ? newest - oldest + 1
                                                             : kImdDirectoryEntries - oldest + newest + 1);
    return 1;
}

// A page whose sum fails is blanked unless a shield record in it has a non-zero first byte. Zeroed
// records decode as samples of value 0, so they still count towards a test's length, but end
// markers in such a page are lost.
void CParserIMD::VerifyPages() {
    if (area_ == nullptr) return;
    for (std::uint32_t page = 0; page < areaSize_ / kImdPageSize; ++page) {
        std::uint8_t* bytes = area_ + page * kImdPageSize;
        std::uint16_t sum = 0;
        for (int i = 0; i < 126; ++i) sum = static_cast<std::uint16_t>(sum + bytes[i]);
        const std::uint16_t stored = static_cast<std::uint16_t>(bytes[126] | (bytes[127] << 8));
        std::uint8_t shield = 0;
        for (int r = 0; r < 21; ++r)
            if (IsShieldRecord(bytes + r * 6)) shield = bytes[r * 6];
        if (sum == stored || shield != 0) continue;
        for (int r = 0; r < 21; ++r)
            if (!IsShieldRecord(bytes + r * 6)) std::memset(bytes + r * 6, 0, 6);
    }
}

CParserIMD::Decoded CParserIMD::DecodeRecord(std::uint32_t position) {
    const std::uint8_t* r = area_ + position;
    if (r[2] < 0x80) {
        // Each three bytes form a little-endian 24-bit word: the upper 13 bits times 8 are one
        // value, the lower 11 bits another. Bytes 45 23 01 (hex) make 0x012345, which gives 36 * 8
        // = 288 and 837. The largest upper value, 8191 * 8 = 65528, still fits 16 bits.
        const std::uint32_t word1 = r[0] | (r[1] << 8) | (static_cast<std::uint32_t>(r[2]) << 16);
        const std::uint32_t word2 = r[3] | (r[4] << 8) | (static_cast<std::uint32_t>(r[5]) << 16);
        lastValues_[0] = static_cast<std::uint16_t>((word1 >> 11) * 8);
        lastValues_[1] = static_cast<std::uint16_t>(word1 & 0x7FF);
        lastValues_[2] = static_cast<std::uint16_t>((word2 >> 11) * 8);
        lastValues_[3] = static_cast<std::uint16_t>(word2 & 0x7FF);
        invalidCount_ = 0;
        return Decoded::Sample;
    }
    const std::uint8_t type = r[2];
    if (type == 0x80 || IsEndRecordType(type)) {
        lastType_ = type;
        invalidCount_ = 0;
        return Decoded::Marker;
    }
    // Only unknown types in unbroken succession add up, since a sample or known marker resets the
    // count; the sixth gives up.
    return ++invalidCount_ >= 6 ? Decoded::TooManyInvalid : Decoded::Skipped;
}

std::int64_t CParserIMD::GetEntryTime(const tagIMD_TEST_ENTRY& entry) {
    const int minute = BcdValue(entry.minute & 0x7F);
    const int hour = BcdValue(entry.hour & 0x3F);
    const int day = BcdValue(entry.day & 0x3F);
    const int month = BcdValue(entry.month & 0x1F);
    const int year = 2000 + BcdValue(entry.year);
    std::tm t{};
    // The masks strip the bits above each BCD field. An entry that fails the range check gets 1
    // January 2000, 01:01, instead of an error.
    if (year <= 2080 && month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59) {
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
    } else {
        t.tm_year = 100;
        t.tm_mon = 0;
        t.tm_mday = 1;
        t.tm_hour = 1;
        t.tm_min = 1;
    }
    // Lets mktime decide about daylight saving; the fields are taken as local time.
    t.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&t));
}

std::uint32_t CParserIMD::SamplesToMs(std::uint32_t samples, std::uint32_t rate) {
    if (rate == 0) return 0;
    const float ms = static_cast<float>(samples) * (1000.0f / static_cast<float>(rate));
    return static_cast<std::uint32_t>(ms);
}

// Returns 1 once the newest test has ended, -4 or -5 when the directory gives no range, -2 after
// too many unknown records, else 0. A failure midway leaves the partial results in place.
int CParserIMD::WalkRecords() {
    walk_ = tagIMD_WALK_RESULT{};
    best_ = tagIMD_BEST_LAP{};
    invalidCount_ = 0;
    lastType_ = 0;
    if (directory_ == nullptr || area_ == nullptr) return 0;
    const int range = FindTestRange();
    if (range != 1) return range;

    walk_.firstTest = oldest_;
    walk_.lastTest = newest_;
    walk_.currentTest = oldest_;
    walk_.runCount = 1;
    const tagIMD_TEST_ENTRY first = Entry(oldest_);
    walk_.currentRun = first.runNumber;
    walk_.currentNumber = first.testNumber;
    std::uint32_t position = StartOffset(first.startAddress);
    walk_.testStart[oldest_] = position;
    walk_.position = position;

    try {
        for (auto& channel : samples_) channel.assign(capacity_, 0);
    } catch (const std::bad_alloc&) {
        FreeSampleBuffers();
        return 0;
    }
    // Runs after FindTestRange, so that the search sees the end records before any page is
    // blanked.
    VerifyPages();

    std::uint32_t stored = 0;
    int wraps = 0;
    for (;;) {
        if (position + 6 > areaSize_) {
            if (walk_.firstTest == 0) return 0;
            // A legitimate walk goes round the area once at most; an area
            // without any test end would go round for ever.
            if (++wraps >= 2) return 0;
            position = 0;
        }
        walk_.position = position;
        const Decoded decoded = DecodeRecord(position);
        if (decoded == Decoded::TooManyInvalid) return -2;
        if (decoded == Decoded::Sample) {
            for (int c = 0; c < 4; ++c) {
                samples_[c][stored] = lastValues_[c];
                ++walk_.sampleCount[c];
            }
            ++walk_.testSamples[walk_.currentTest];
            walk_.valueCount += 4;
            // Stopping as soon as the buffers are full keeps stored a valid index for the next
            // sample. It runs on across tests, so the channels hold all tests back to back.
            if (++stored >= capacity_) return 0;
        } else if (decoded == Decoded::Marker && (lastType_ == 0x89 || lastType_ == 0x8A)) {
            walk_.testEndType[walk_.currentTest] = lastType_;
        } else if (decoded == Decoded::Marker && EndsTest(lastType_)) {
            const int i = walk_.currentTest;
            const tagIMD_TEST_ENTRY entry = Entry(i);
            // At 20 samples a second each counts 50 ms, so 1200 samples give 60000 ms.
            const std::uint32_t duration = SamplesToMs(walk_.testSamples[i], 20);
            walk_.testEndType[i] = lastType_;
            walk_.testDurationMs[i] = duration;
            // The directory's own duration is a 24-bit little-endian count of 10 ms units: bytes
            // 70 17 00 (hex) are 6000, or 60000 ms.
            walk_.testRecordedMs[i] =
                (entry.duration[0] | (entry.duration[1] << 8) | (static_cast<std::uint32_t>(entry.duration[2]) << 16)) *
                10;
            walk_.totalTimeMs += duration;
            walk_.testRun[i] = walk_.currentRun;
            walk_.testNumber[i] = walk_.currentNumber;
            walk_.testTime[i] = GetEntryTime(entry);
            // Only tests ended by 0x81 or 0x82 compete. Zero durations are left out because timeMs
            // 0 means no best yet; on a tie the earlier test stays.
            if ((lastType_ == 0x81 || lastType_ == 0x82) && duration != 0 &&
                (best_.timeMs == 0 || duration < best_.timeMs)) {
                best_.testNumber = walk_.currentNumber;
                best_.runNumber = walk_.currentRun;
                best_.timeMs = duration;
            }
            if (i == walk_.lastTest) return 1;

            const int next = (i + 1) % kImdDirectoryEntries;
            const tagIMD_TEST_ENTRY following = Entry(next);
            walk_.currentTest = static_cast<std::uint16_t>(next);
            walk_.currentNumber = following.testNumber;
            // Counts changes between neighbouring tests, so a run number that returns later counts
            // again.
            if (following.runNumber != walk_.currentRun) {
                ++walk_.runCount;
                walk_.currentRun = following.runNumber;
            }
            // Jumps to the address in the directory, so records between two tests are not decoded;
            // continue skips the step to the next record.
            position = StartOffset(following.startAddress);
            walk_.testStart[next] = position;
            continue;
        }
        // Steps like NextRecord but without its return to 0, so that the check at the top of the
        // loop sees the end and counts the wrap.
        position += 6;
        if (position % kImdPageSize == 126) position += 2;
    }
}

int CParserIMD::GetWalkResult(tagIMD_WALK_RESULT& result) const {
    result = walk_;
    return 1;
}

int CParserIMD::GetBestLap(tagIMD_BEST_LAP& best) const {
    best = best_;
    return 1;
}

int CParserIMD::GetTestCount(std::uint32_t& count) const {
    count = testCount_;
    return 1;
}

// Writes the channels one after another, not interleaved: with 3 samples each, channel 1 starts at
// index 3 and count ends at 12. The capacity is in values, not bytes.
int CParserIMD::CopySamples(std::uint16_t* destination, std::size_t capacity, std::uint32_t& count) const {
    count = 0;
    std::size_t total = 0;
    for (int c = 0; c < 4; ++c) total += walk_.sampleCount[c];
    if (destination == nullptr || total > capacity) return 0;
    for (int c = 0; c < 4; ++c) {
        const std::uint32_t n = walk_.sampleCount[c];
        // The counts outlive FreeSampleBuffers, so after a release this check prevents reading
        // from empty buffers.
        if (n > samples_[c].size()) return 0;
        if (n > 0) std::memcpy(destination + count, samples_[c].data(), n * sizeof(std::uint16_t));
        count += n;
    }
    return 1;
}

int CParserIMD::FreeSampleBuffers() {
    // Swapping with an empty vector gives the memory back, whereas clear would keep the capacity.
    for (auto& channel : samples_) std::vector<std::uint16_t>().swap(channel);
    return 1;
}

}  // namespace qeldownload
