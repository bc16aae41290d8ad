/*
 * Turns the memory image of a logger into a DRK test file. CreateDRK and CheckImage share one path
 * through ReadAndConvert: the head is checked, the memory areas are loaded, CParserIMD walks the
 * records, and its results fill the tables of header, channel, lap and run blocks. CreateDRK then
 * seals the blocks with their byte sums and writes them at fixed offsets, while CheckImage stops
 * before that and reports only the failure. All steps work on shared members, so their order
 * matters: limits before tables, laps before runs, sums after the last change. Both entry points
 * begin with Reset and end with ReleaseAll, which leaves the result codes, the counts and the best
 * lap readable.
 */
#include "download/logger/gestioneimd.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <exception>
#include <new>

#include "_common_code/gestione_drk/logger_channels.h"
#include "_common_code/gestione_drk/qelgestionefiledrk_io.h"
#include "download/logger/imd_download.h"
#include "download/logger/path_functions.h"
#include "platform/notifier.h"

namespace qeldownload {

namespace {

// Longer text is cut to N - 1 characters, so the field always ends in a zero.
template <std::size_t N>
void PutText(char (&field)[N], const char* text) {
    std::memset(field, 0, N);
    const std::size_t length = std::strlen(text);
    std::memcpy(field, text, length < N ? length : N - 1);
}

// Reads `size` bytes at `offset` into `buffer`; what lies beyond the end of
// the file stays as it is (zero-filled by the caller).
bool ReadAvailable(DrkInputFile& file, std::uint64_t offset, void* buffer, std::size_t size) {
    // A start at or past the end counts as success with nothing read; without this test the
    // subtraction below would wrap around.
    if (offset >= file.Length()) return true;
    const std::uint64_t available = file.Length() - offset;
    // With 40 bytes left and 100 asked for, 40 are read and the other 60 keep the caller's zeros.
    const std::size_t n = available < size ? static_cast<std::size_t>(available) : size;
    return file.Seek(offset) && file.Read(buffer, n);
}

}  // namespace

CGestioneIMD::CGestioneIMD() = default;

CGestioneIMD::~CGestioneIMD() {
    CloseTestFile(false);
    CloseImdFile();
}

// A class is given even for an unknown code: 3, with the result 0. Code 21 gives class 4 and code
// 48 class 8, the two classes whose memory is converted; code 8 is in neither range nor table and
// takes the fallback.
int CGestioneIMD::GetModelClass(std::uint32_t modelCode, int& modelClass) {
    struct Row {
        std::uint32_t code;
        int modelClass;
    };
    static constexpr Row kRows[] = {{21, 4}, {33, 4}, {27, 6}, {28, 6}, {29, 6},  {34, 6},  {35, 6},  {36, 6},
                                    {37, 7}, {38, 7}, {42, 7}, {48, 8}, {56, 8},  {22, 9},  {23, 9},  {44, 9},
                                    {24, 10}, {25, 10}, {41, 10}, {43, 10}, {46, 10}};
    if ((modelCode >= 1 && modelCode <= 7) || (modelCode >= 10 && modelCode <= 20)) {
        modelClass = 3;
        return 1;
    }
    for (const Row& row : kRows) {
        if (row.code == modelCode) {
            modelClass = row.modelClass;
            return 1;
        }
    }
    modelClass = 3;
    return 0;
}

// The fixed 2272 bytes are the test, race and ident blocks; a negative count adds nothing. With 4
// channels, 10 laps, 1 run, no constants and 1000 values: 2272 + 4224 + 2880 + 4128 + 0 + 2000 =
// 15504. The sizes must stay equal to the offsets in WriteTestFile, or the length in the header no
// longer fits the file.
std::uint64_t CGestioneIMD::ComputeDrkLength(int channels, int laps, int runs, int constants, std::uint64_t values) {
    auto count = [](int n) { return static_cast<std::uint64_t>(n > 0 ? n : 0); };
    return 2272 + 1056 * count(channels) + 288 * count(laps) + 4128 * count(runs) + 96 * count(constants) + 2 * values;
}

int CGestioneIMD::GetLapCount(int& laps) const {
    laps = lapCount_;
    return 1;
}

int CGestioneIMD::GetLapSummary(int& runNumber, int& testNumber, int& timeMs) const {
    runNumber = best_.runNumber;
    testNumber = best_.testNumber;
    timeMs = static_cast<int>(best_.timeMs);
    return 1;
}

// Returns 1 when the tables are ready to be sealed and written. The tables and the open image are
// left for the caller to free with ReleaseAll, on failure too.
int CGestioneIMD::ReadAndConvert() {
    const int opened = OpenImdFile();
    if (opened != kImdOk) {
        lastCode_ = opened;
        return 0;
    }
    // Cleared before the head is read, so that an image refused later does not show the counts or
    // the best lap of the one before it.
    channelCount_ = lapCount_ = runCount_ = constantCount_ = 0;
    valueCount_ = 0;
    best_ = tagIMD_BEST_LAP{};
    // ReadImdHeader can return before it finds a class; 0 then keeps the conversion below from
    // running.
    modelClass_ = 0;
    const int head = ReadImdHeader();
    if (head != kImdOk) lastCode_ = head;
    // Set before the conversion, whose own failures are stored only over kNone, so the more basic
    // reason wins. A cut image whose records can still be walked gives the result 1 while failure_
    // stays kImageCut.
    failure_ = ImageFailure(head);
    std::memcpy(&identBlock_.ident, &loggerInfo_, sizeof identBlock_.ident);

    // Must come before AllocateTables, which takes its sizes from here. The last value is in
    // bytes: 0x100000 bytes hold 524288 samples of 16 bits.
    SetLimits(10, 4000, 4000, 50, 0x100000);
    // Classes 4 and 8 also mean that the memory image is loaded, since ReadImdHeader sets the
    // class to 0 when loading fails.
    if (AllocateTables() == 1 && (modelClass_ == 4 || modelClass_ == 8)) {
        const int converted = ConvertRuns();
        // The tables now hold what the file needs, so the large buffers can go before the writing
        // starts.
        FreeMemoryImage();
        if (converted == 1) return 1;
        if (failure_ == Failure::kNone)
            failure_ = converted == kNoTestInMemory ? Failure::kNoTests : Failure::kNotConverted;
    } else if (failure_ == Failure::kNone) {
        failure_ = Failure::kNotConverted;
    }
    return 0;
}

void CGestioneIMD::Reset() {
    lastCode_ = kImdOk;
    failure_ = Failure::kNone;
    writeError_ = 0;
}

// Frees files and buffers only. The codes, the counts and the best lap stay, because the callers
// and the getters read them afterwards.
void CGestioneIMD::ReleaseAll() {
    CloseTestFile(false);
    FreeMemoryImage();
    FreeTables();
    CloseImdFile();
}

// Returns 1 only once the target has been committed; a failed step or an exception gives 0, and
// the unfinished file is dropped.
int CGestioneIMD::CreateDRK(const std::string& imdPath, const std::string& drkPath, tagTEST_INFO testInfo) {
    int result = 0;
    Reset();
    try {
        imdPath_ = imdPath;
        drkPath_ = drkPath;
        // Needed before the conversion, because BuildDrkHeader takes the test name from this
        // block.
        raceBlock_ = testInfo;
        if (ReadAndConvert() == 1) {
            // The sums cover the final contents: a block changed after this call would carry a
            // wrong sum.
            SealBlocks(channelCount_, lapCount_, runCount_, constantCount_);
            const int created = CreateTestFile();
            if (created == kImdOk) {
                // The commit is tried only after every part was written, so a partial file never
                // takes the target's name.
                result = WriteTestFile() == 1 && CloseTestFile(true) == 1 ? 1 : 0;
            } else {
                lastCode_ = created;
            }
            if (result != 1) {
                failure_ = Failure::kWriteFailed;
                // After a failed write the file object still exists and holds the error, which
                // must be fetched before the close below drops it. A failed create or commit has
                // already stored its own.
                if (writeError_ == 0 && testFile_) writeError_ = testFile_->Error();
            }
            CloseTestFile(false);
        }
    } catch (const std::exception& e) {
        pelmora::Trace(std::string("CGestioneIMD::CreateDRK: ") + e.what());
        result = 0;
    }
    ReleaseAll();
    return result;
}

// Runs the whole conversion and writes nothing. The blank test info only leaves the built header
// without a test name.
CGestioneIMD::Failure CGestioneIMD::CheckImage(const std::string& imdPath) {
    Reset();
    try {
        imdPath_ = imdPath;
        drkPath_.clear();
        raceBlock_ = tagTEST_INFO{};
        ReadAndConvert();
    } catch (const std::exception& e) {
        pelmora::Trace(std::string("CGestioneIMD::CheckImage: ") + e.what());
        // A reason found before the exception is more exact and is kept.
        if (failure_ == Failure::kNone) failure_ = Failure::kNotConverted;
    }
    ReleaseAll();
    return failure_;
}

// The tests go from the most basic reason to the least, and the first that applies is returned. A
// file that is not open counts as length 0, so the code after that test can use imdFile_ freely.
CGestioneIMD::Failure CGestioneIMD::ImageFailure(int headCode) const {
    const std::uint64_t length = imdFile_ ? imdFile_->Length() : 0;
    if (length == 0) return Failure::kImageEmpty;
    // A file that does not begin as every image begins (its mark and
    // version) is no image, however short it is.
    unsigned char head[8] = {'I', 'M', 'D', '\0'};
    const std::uint32_t version = kImdVersion;
    std::memcpy(head + 4, &version, sizeof version);
    unsigned char read[sizeof head] = {};
    // Only the bytes that exist are compared: a file holding just "IMD" passes here and is then
    // reported as cut, while one holding "ABC" is no image.
    const auto begun = static_cast<std::size_t>(std::min<std::uint64_t>(length, sizeof head));
    if (!imdFile_->Seek(0) || !imdFile_->Read(read, begun) || std::memcmp(read, head, begun) != 0)
        return Failure::kNotAnImage;
    // Every image holds its header, the memory header and the directory of
    // the tests, and ends in the download time.
    if (length < kImdDirectoryOffset + kImdDirectoryBytes + 6) return Failure::kImageCut;
    return headCode == kImdOk ? Failure::kNone : Failure::kNotAnImage;
}

// A failed open drops the object again, so after this function has tried to open, a non-null
// imdFile_ means an open file.
int CGestioneIMD::OpenImdFile() {
    if (imdPath_.empty()) return kImdNoPath;
    if (!CPathFunctions::FileExists(imdPath_)) return kImdNotFound;
    CloseImdFile();
    imdFile_ = std::make_unique<DrkInputFile>();
    if (!imdFile_->Open(imdPath_)) {
        imdFile_.reset();
        return kImdOpenFailed;
    }
    return kImdOk;
}

void CGestioneIMD::CloseImdFile() {
    if (imdFile_) imdFile_->Close();
    imdFile_.reset();
}

// Only an unreadable or foreign head is an error here. An unsupported model or a failed memory
// load still returns kImdOk, and the class alone then stops the conversion.
int CGestioneIMD::ReadImdHeader() {
    std::memset(imdHead_, 0, sizeof imdHead_);
    if (!imdFile_ || !imdFile_->Seek(0) || !imdFile_->Read(imdHead_, sizeof imdHead_)) return kImdBadHead;
    std::uint32_t version = 0;
    std::memcpy(&version, imdHead_ + 4, 4);
    // Four bytes are compared, so the zero after the three letters belongs to the mark.
    if (std::memcmp(imdHead_, "IMD", 4) != 0 || version != kImdVersion) return kImdBadHead;
    std::memset(&loggerInfo_, 0, sizeof loggerInfo_);
    if (!imdFile_->Seek(kImdInfoOffset) || !imdFile_->Read(&loggerInfo_, sizeof loggerInfo_)) return kImdBadHead;
    GetModelClass(loggerInfo_.modelNumber, modelClass_);
    if (modelClass_ == 4 || modelClass_ == 8) {
        if (LoadMemoryImage() != 1) modelClass_ = 0;
    }
    return kImdOk;
}

int CGestioneIMD::LoadMemoryImage() {
    FreeMemoryImage();
    // A logger with less memory than the record area leaves the rest zero.
    memoryHeader_ = tagIMD_MEMORY_HEADER{};
    directory_.assign(kImdDirectoryBytes, 0);
    recordArea_.assign(kImdAreaSize, 0);
    // Set before the reads, so that FreeMemoryImage also releases the buffers when one of them
    // fails.
    memoryLoaded_ = true;
    const bool read = ReadAvailable(*imdFile_, kImdMemoryHeaderOffset, &memoryHeader_, sizeof memoryHeader_) &&
                      ReadAvailable(*imdFile_, kImdDirectoryOffset, directory_.data(), directory_.size()) &&
                      ReadAvailable(*imdFile_, kImdRecordAreaOffset, recordArea_.data(), recordArea_.size());
    return read ? 1 : 0;
}

// Swapping with an empty vector gives the memory back, which clear() would not promise.
// memoryHeader_ is not touched.
void CGestioneIMD::FreeMemoryImage() {
    if (!memoryLoaded_) return;
    std::vector<std::uint8_t>().swap(directory_);
    std::vector<std::uint8_t>().swap(recordArea_);
    memoryLoaded_ = false;
}

void CGestioneIMD::SetLimits(int channels, int laps, int runs, int constants, std::size_t sampleBytes) {
    maxChannels_ = channels;
    maxLaps_ = laps;
    maxRuns_ = runs;
    maxConstants_ = constants;
    maxSampleBytes_ = sampleBytes;
}

// All tables get their full size at once, whatever the image holds; on lack of memory those
// already made are freed and the result is 0.
int CGestioneIMD::AllocateTables() {
    FreeTables();
    try {
        channels_.assign(static_cast<std::size_t>(maxChannels_), DRK_CHANNEL_BLOCK{});
        laps_.assign(static_cast<std::size_t>(maxLaps_), DRK_LAP_BLOCK{});
        runs_.resize(static_cast<std::size_t>(maxRuns_));
        constants_.assign(static_cast<std::size_t>(maxConstants_), DRK_CONST_BLOCK{});
        samples_.assign(maxSampleBytes_ / sizeof(std::uint16_t), 0);
    } catch (const std::bad_alloc&) {
        FreeTables();
        return 0;
    }
    // Starts the header from its defaults. The race and ident blocks must not be reset here, as
    // they are filled before this call.
    testBlock_ = DRK_TEST_BLOCK{};
    return 1;
}

void CGestioneIMD::FreeTables() {
    std::vector<DRK_CHANNEL_BLOCK>().swap(channels_);
    std::vector<DRK_LAP_BLOCK>().swap(laps_);
    std::vector<DRK_RUN_BLOCK>().swap(runs_);
    std::vector<DRK_CONST_BLOCK>().swap(constants_);
    std::vector<std::uint16_t>().swap(samples_);
}

// Returns 1, kNoTestInMemory or 0. The walker's sample buffers are needed until CopySamples and
// are freed on each way out.
int CGestioneIMD::ConvertRuns() {
    CParserIMD walker;
    walker.Init();
    walker.SetDirectory(directory_.data());
    walker.SetRecordArea(recordArea_.data());
    if (const int walked = walker.WalkRecords(); walked != 1) {
        walker.FreeSampleBuffers();
        return walked == kNoTestInMemory ? kNoTestInMemory : 0;
    }
    tagIMD_WALK_RESULT walk;
    tagIMD_BEST_LAP best;
    std::uint32_t laps = 0;
    walker.GetWalkResult(walk);
    walker.GetBestLap(best);
    walker.GetTestCount(laps);
    // The builders below index the tables without checks of their own, so 4001 laps are refused
    // here. Zero laps are refused too, because BuildRuns needs at least one lap to describe a run.
    if (laps == 0 || laps > laps_.size() || walk.runCount > runs_.size()) {
        walker.FreeSampleBuffers();
        return 0;
    }

    const std::uint32_t values = walk.valueCount;
    BuildDrkHeader(walk, best, laps, values);
    BuildChannelDescriptors(walk.sampleCount[0]);
    std::vector<std::int64_t> lapTimes;
    // Must run before BuildRuns, which reads the run numbers from the lap blocks and the times
    // from lapTimes.
    BuildLaps(walk, laps, lapTimes);
    BuildRuns(walk, laps, lapTimes);

    std::uint32_t copied = 0;
    // The capacity is passed in 16-bit values, not bytes. The header was already built from
    // walk.valueCount, so its length is right only if the same number is copied.
    const int copiedOk = walker.CopySamples(samples_.data(), samples_.size(), copied);
    walker.FreeSampleBuffers();
    if (copiedOk != 1) return 0;

    // Set only after everything succeeded; a failed conversion leaves the zeros put there by
    // ReadAndConvert.
    channelCount_ = testBlock_.test.channelCount;
    lapCount_ = static_cast<int>(laps);
    runCount_ = testBlock_.test2.runCount;
    constantCount_ = 0;
    valueCount_ = copied;
    best_ = best;
    return 1;
}

void CGestioneIMD::BuildDrkHeader(const tagIMD_WALK_RESULT& walk, const tagIMD_BEST_LAP& best, std::uint32_t laps,
                                  std::uint32_t values) {
    DESCPROVA& h = testBlock_.test;
    h.signature = DRK_SIGNATURE;
    h.version = 600;

    // The test name (bounded to its field) with ".drk"; a name of 36
    // characters or more fills the field without a terminating zero.
    const char* name = raceBlock_.parGar.testName;
    // The name may fill its field without a terminating zero, so its length is bounded by the
    // field.
    std::string fileName(name, strnlen(name, sizeof raceBlock_.parGar.testName));
    fileName += ".drk";
    std::memset(h.fileName, 0, sizeof h.fileName);
    std::memcpy(h.fileName, fileName.data(), fileName.size() < sizeof h.fileName ? fileName.size() : sizeof h.fileName);

    char date[64]{};
    // This is the local time of the conversion, not of the tests, whose times go into the run
    // blocks.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%d-%m-%y %H:%M:%S", &local);
    PutText(h.dateText, date);

    h.fileLength = static_cast<std::uint32_t>(ComputeDrkLength(4, static_cast<int>(laps), walk.runCount, 0, values));
    h.durationMs = walk.totalTimeMs;
    // Each value counts four bytes here and two in rawBytes: 1000 values give 4000 and 2000. Only
    // the two-byte form is in the file.
    h.floatBytes = 4 * values;
    h.channelCount = 4;
    // Fits in 16 bits because ConvertRuns refuses more laps than the lap table holds, which is
    // 4000.
    h.lapCount = static_cast<std::int16_t>(laps);
    h.loggedCount = 4;
    h.durationCopy1 = walk.totalTimeMs;
    h.durationCopy2 = walk.totalTimeMs;
    h.unused112 = 0;  // the float 0.0
    h.distanceChannel = -1;
    h.loggerType = 8;
    h.rawBytes = 2 * values;
    h.bestLap = best.testNumber;
    h.bestLapTime = best.timeMs;
    // The unit is added to a set top bit: unit 1 gives 0x81.
    h.loggerFlags = static_cast<std::uint8_t>(memoryHeader_.temperatureUnit + 0x80);
    std::memcpy(&h.softwareLevel, reinterpret_cast<const std::uint8_t*>(&loggerInfo_) + 24, 2);
    h.memoryFormatLevel = 0x10601;
    h.loggerInfo143 = loggerInfo_.serialNumber;
    h.bestLapRun = static_cast<std::int16_t>(best.runNumber);

    DESCPROVA2& h2 = testBlock_.test2;
    h2.loggerValue12 = loggerInfo_.modelNumber;
    h2.runCount = walk.runCount;
    h2.mathConstCount = 0;
}

// The four channels share one sample count, and the channel table must have at least four entries.
void CGestioneIMD::BuildChannelDescriptors(std::uint32_t samplesPerChannel) {
    for (int i = 0; i < 4; ++i) {
        DESCMISURE& d = channels_[static_cast<std::size_t>(i)].channel;
        FillLoggerChannel(d, i, samplesPerChannel, memoryHeader_.temperatureUnit == 1,
                          static_cast<float>(memoryHeader_.rpmPlotMax));
        // Assigned after the common fill, so this value stands whatever the fill put there.
        d.value84 = i == 0 ? 0.0f : static_cast<float>(memoryHeader_.value12);
    }
}

void CGestioneIMD::BuildLaps(const tagIMD_WALK_RESULT& walk, std::uint32_t laps, std::vector<std::int64_t>& lapTimes) {
    lapTimes.assign(laps, 0);
    std::uint32_t start = 0;
    for (std::uint32_t i = 0; i < laps; ++i) {
        // The directory is used as a ring: if the first test is in the last entry, lap 0 comes
        // from there and lap 1 from entry 0.
        const std::size_t test = (walk.firstTest + i) % kImdDirectoryEntries;
        DATIGIRO& lap = laps_[i].lap;
        // Laps follow each other without gaps: durations of 60000 and 61000 ms give the starts 0,
        // 60000 and 121000.
        if (i > 0) start += laps_[i - 1].lap.lapTimeMs;
        lap.startMs = start;
        lap.lapTimeMs = walk.testDurationMs[test];
        lap.lapNumber = static_cast<std::int16_t>(walk.testNumber[test]);
        // The walk counts samples per channel and the lap block counts all four channels: 500
        // becomes 2000.
        lap.sampleCount = 4 * walk.testSamples[test];
        lap.lapType = walk.testEndType[test];
        lap.runNumber = walk.testRun[test];
        lap.enabled = 1;
        lap.secondTimeMs = walk.testRecordedMs[test];
        lapTimes[i] = walk.testTime[test];
    }
}

void CGestioneIMD::BuildRuns(const tagIMD_WALK_RESULT& walk, std::uint32_t laps,
                             const std::vector<std::int64_t>& lapTimes) {
    // Run r is described by the first lap of the r-th run (laps of one run
    // are consecutive tests with the same run number).
    std::vector<std::uint32_t> firstLaps;
    // Run numbers 3, 3, 4, 4, 4 give the first laps 0 and 2.
    for (std::uint32_t i = 0; i < laps; ++i)
        if (i == 0 || laps_[i].lap.runNumber != laps_[i - 1].lap.runNumber) firstLaps.push_back(i);
    for (std::size_t r = 0; r < walk.runCount && r < runs_.size(); ++r) {
        // If the walk counted more runs than the laps show, the extra ones repeat the last run
        // found.
        const std::uint32_t lap = r < firstLaps.size() ? firstLaps[r] : firstLaps.back();
        RUNINFO& run = runs_[r].run;
        run.NUMERO_RUN = laps_[lap].lap.runNumber;
        run.DRIVE_NUMBER = memoryHeader_.driveNumber;
        run.DRIVEN_NUMBER = memoryHeader_.drivenNumber;
        run.WHEEL_CIRC = static_cast<float>(memoryHeader_.wheelCirc);
        run.WHEEL_PULSE_NUMBER = memoryHeader_.wheelPulses;
        run.DATE_TIME = lapTimes[lap];
    }
}

// --- writing ---------------------------------------------------------------

void CGestioneIMD::SealBlocks(int channels, int laps, int runs, int constants) {
    // The sum leaves out the header that stores it, so sealing a block twice gives the same
    // result.
    auto seal = [](DRKBLOCKHEADER& header, std::uint16_t magic, std::uint32_t sum) {
        header.magic = magic;
        header.version = 600;
        header.byteSum = sum;
    };
    seal(testBlock_.header, DRK_BLOCK_TEST,
         DrkByteSum(&testBlock_.test, sizeof testBlock_.test) + DrkByteSum(&testBlock_.test2, sizeof testBlock_.test2));
    seal(raceBlock_.header, DRK_BLOCK_RACE,
         DrkByteSum(&raceBlock_.parGar, sizeof raceBlock_.parGar) +
             DrkByteSum(&raceBlock_.parGar2, sizeof raceBlock_.parGar2));
    seal(identBlock_.header, DRK_BLOCK_IDENT, DrkByteSum(&identBlock_.ident, sizeof identBlock_.ident));
    // Only the blocks that will be written are sealed, here 4 of the 10 allocated; the table size
    // is a second bound.
    for (int i = 0; i < channels && i < static_cast<int>(channels_.size()); ++i) {
        DRK_CHANNEL_BLOCK& b = channels_[static_cast<std::size_t>(i)];
        seal(b.header, DRK_BLOCK_CHANNEL,
             DrkByteSum(&b.channel, sizeof b.channel) + DrkByteSum(&b.channel2, sizeof b.channel2));
    }
    for (int i = 0; i < laps && i < static_cast<int>(laps_.size()); ++i) {
        DRK_LAP_BLOCK& b = laps_[static_cast<std::size_t>(i)];
        seal(b.header, DRK_BLOCK_LAP, DrkByteSum(&b.lap, sizeof b.lap) + DrkByteSum(&b.lap2, sizeof b.lap2));
    }
    for (int i = 0; i < runs && i < static_cast<int>(runs_.size()); ++i) {
        DRK_RUN_BLOCK& b = runs_[static_cast<std::size_t>(i)];
        seal(b.header, DRK_BLOCK_RUN, DrkByteSum(&b.run, sizeof b.run));
    }
    for (int i = 0; i < constants && i < static_cast<int>(constants_.size()); ++i) {
        DRK_CONST_BLOCK& b = constants_[static_cast<std::size_t>(i)];
        seal(b.header, DRK_BLOCK_CONSTANT, DrkByteSum(&b.constant, sizeof b.constant));
    }
}

int CGestioneIMD::CreateTestFile() {
    if (drkPath_.empty()) return kImdNoPath;
    CloseTestFile(false);
    testFile_ = std::make_unique<DrkOutputFile>();
    if (!testFile_->Create(drkPath_)) {
        // The error has to be saved before the file object is dropped.
        writeError_ = testFile_->Error();
        testFile_.reset();
        return kImdOpenFailed;
    }
    return kImdOk;
}

// Being past the offset already counts as success, so the caller must check the position itself.
// At position 100 with offset 160, 60 bytes are written.
int CGestioneIMD::PadTo(std::uint8_t value, std::uint64_t offset, DrkOutputFile& file) {
    const std::uint64_t at = file.Position();
    return at >= offset || file.WriteRepeated(value, offset - at) ? 1 : 0;
}

// Writes strictly forward, so the parts must come in rising order of offset; the first one that
// fails stops the rest.
int CGestioneIMD::WriteTestFile() {
    if (!testFile_) return 0;
    auto part = [this](std::uint64_t offset, const void* data, std::size_t size) {
        // The position test turns an overrun by the part before into a failure, which PadTo alone
        // would let pass. A part of size 0 still has its place checked.
        return PadTo(0, offset, *testFile_) == 1 && testFile_->Position() == offset &&
               (size == 0 || testFile_->Write(data, size));
    };
    const auto channels = static_cast<std::uint64_t>(channelCount_);
    const auto laps = static_cast<std::uint64_t>(lapCount_);
    const auto runs = static_cast<std::uint64_t>(runCount_);
    const auto constants = static_cast<std::uint64_t>(constantCount_);
    // With 4 channels, 10 laps, 1 run and no constants the laps start at 6496, the runs at 9376
    // and the samples at 13504; 1000 values then end the file at 15504, as ComputeDrkLength says.
    const std::uint64_t channelsAt = 2272;
    const std::uint64_t lapsAt = channelsAt + 1056 * channels;
    const std::uint64_t runsAt = lapsAt + 288 * laps;
    const std::uint64_t constantsAt = runsAt + 4128 * runs;
    const std::uint64_t samplesAt = constantsAt + 96 * constants;
    const bool written = part(0, &testBlock_, sizeof testBlock_) && part(1056, &raceBlock_, sizeof raceBlock_) &&
                         part(2112, &identBlock_, sizeof identBlock_) &&
                         part(channelsAt, channels_.data(), channels * sizeof(DRK_CHANNEL_BLOCK)) &&
                         part(lapsAt, laps_.data(), laps * sizeof(DRK_LAP_BLOCK)) &&
                         part(runsAt, runs_.data(), runs * sizeof(DRK_RUN_BLOCK)) &&
                         part(constantsAt, constants_.data(), constants * sizeof(DRK_CONST_BLOCK)) &&
                         part(samplesAt, samples_.data(), valueCount_ * sizeof(std::uint16_t));
    return written ? 1 : 0;
}

// Returns 1 only for a successful commit, so 0 after a plain drop is no error. A call with no file
// open does nothing, which lets CreateDRK and ReleaseAll close again after a commit.
int CGestioneIMD::CloseTestFile(bool commit) {
    if (!testFile_) return 0;
    const bool committed = commit && testFile_->Commit();
    if (commit && !committed) writeError_ = testFile_->Error();
    testFile_.reset();  // an uncommitted file is dropped
    return committed ? 1 : 0;
}

}  // namespace qeldownload
