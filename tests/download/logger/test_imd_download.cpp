/*
 * Runs whole downloads from a simulated logger into an image file and judges them by the result
 * code, the bytes on disk, the requests the logger saw and the shared state. A test builds a
 * Download, bends its logger or state, calls Run and looks at what is left. Requests are named by
 * type and sub-number: 14/16 asks for the used memory, 14/17 announces the download, 12/1 fetches
 * data and 14/21 ends it. Waits pass on a manual clock that link and logger share. The last two
 * tests call the time stamp and save helpers directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "download/logger/imd_download.h"
#include "download/logger/simulated_logger.h"
#include "download/logger/usb_link.h"
#include "logger_fixture.h"
#include "platform/notifier.h"
#include "tests/platform/temp_folder.h"

namespace qeldownload {
namespace {

using testing::GetU32;
using testing::LoggerSetup;
using testing::SetUpLogger;

using pelmora::testing::ReadBytes;

// Members are built in the order written, and that order matters: the logger takes the clock's
// address, the link takes the logger and the clock, and the target path comes from the folder. The
// worker's state and the information block live here too, so a test can still read them after Run
// has returned.
struct Download {
    pelmora::testing::TempFolder folder;
    ManualLoggerClock clock;
    SimulatedLogger logger{&clock};
    CUsbLink link{logger, clock};
    tagDOWNLOAD_STATE state;
    tagLOGGER_INFO info{};
    std::filesystem::path target = folder.Path() / "image.imd";

    explicit Download(const LoggerSetup& setup = {}) { SetUpLogger(logger, setup); }
    int Run() { return DownloadToImd(link, SaveFileChooser{}, target.string(), state, info); }
    int BlockRequests() const {
        int n = 0;
        // Type 12 also carries the information block, the identity chunks and the used-memory
        // header. Bit 23 of the address tells the memory blocks from those: block 0x1300 is asked
        // for at 0x801300. The condition yields 0 or 1, which is what gets added.
        for (const SimulatedRequest& r : logger.Requests()) n += r.type == 12 && (r.address & 0x800000) != 0;
        return n;
    }
};

// The logger answers each read of a downloaded block `Bytes` bytes short.
template <std::size_t Bytes>
void BlocksShortBy(Download& d) {
    // The shortfall starts only when 14/17 comes in, so what is read before it still arrives whole
    // and the run gets as far as the blocks. The byte count is a template argument because the
    // case tables hold plain function pointers, which a capturing lambda cannot become.
    d.logger.SetHandler(14, 17, [](SimulatedLogger& l, const SimulatedRequest&) {
        l.shortBy = Bytes;
        return true;
    });
}

TEST(DownloadToImd, WritesTheUsedMemoryAndTheStamp) {
    Download d;  // 64 KB logger, used end 0x1234
    ASSERT_EQ(d.Run(), kDownloadDone);
    // 0x1234 is 4660, which is 18 blocks of 256 and 52 bytes more. The block with those 52 bytes
    // is read whole, so 19 blocks or 0x1300 bytes come over.
    EXPECT_EQ(d.BlockRequests(), 19);
    const std::vector<std::uint8_t> file = ReadBytes(d.target);
    ASSERT_EQ(file.size(), 131078u);
    EXPECT_EQ(std::memcmp(file.data(), "IMD\0", 4), 0);
    EXPECT_EQ(GetU32(file, 4), 600u);
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 256, file.begin() + 384),
              std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(&d.info),
                                        reinterpret_cast<const std::uint8_t*>(&d.info) + 128));
    EXPECT_EQ(GetU32(file, 256 + 16), 123456u);
    // Memory addresses 0 .. 0x12FF at 65536 on.
    for (std::size_t x = 0; x < 0x1300; ++x) ASSERT_EQ(file[65536 + x], d.logger.memory[x]) << x;
    // Six BCD bytes at 0x11300: hour, minute, day, month, century, year.
    const std::uint8_t* stamp = file.data() + 0x11300;
    // A pair that could not be read as digits would be stored as 0xFF, and both halves of that
    // fail here.
    for (int i = 0; i < 6; ++i) {
        EXPECT_LE(stamp[i] & 0x0F, 9);
        EXPECT_LE(stamp[i] >> 4, 9);
    }
    EXPECT_EQ(stamp[4], 0x20);
    // The stamp sits right behind the last block read, at 65536 + 0x1300 = 0x11300, and not at the
    // end of the memory, so zeros run from there to the end of the file.
    for (std::size_t at = 0x11306; at < file.size(); ++at) ASSERT_EQ(file[at], 0) << at;
    for (std::size_t at = 384; at < 65536; ++at) ASSERT_EQ(file[at], 0) << at;
    // Progress is measured against the whole memory: 4864 * 100 / 65536 is 7, so a finished
    // download of a part-filled logger does not reach 100.
    EXPECT_EQ(d.state.progress.load(), 0x1300 * 100 / 0x10000);
    EXPECT_EQ(d.state.loggerSerial.load(), 123456);
    EXPECT_TRUE(d.logger.Sent(14, 17));
    EXPECT_EQ(d.logger.Requests().back().sub, 21);  // the download is ended after the last block
}

TEST(DownloadToImd, UsedEndDecidesTheLastBlock) {
    struct Case {
        std::uint32_t used;
        std::uint16_t subModel;
        std::uint32_t memory;
        // Whole blocks in the used end plus one, held to the memory's size: 0x1200 / 256 is 18 and
        // gives 19, while 0x20000 would give 513 and is cut to 256.
        int blocks;
        int progress;
    } cases[] = {
        {0x1200, 4, 0x10000, 19, 7},           // a multiple of 256 takes one block more
        {0xFFFFFFFF, 4, 0x10000, 256, 100},    // all of it
        {0x20000, 4, 0x10000, 256, 100},       // beyond the memory: clamped to it
        {0xFFFFFFFF, 8, 0x30000, 768, 100},    // 192 KB logger
    };
    for (const Case& c : cases) {
        LoggerSetup setup;
        setup.usedEnd = c.used;
        setup.subModel = c.subModel;
        setup.memorySize = c.memory;
        Download d(setup);
        ASSERT_EQ(d.Run(), kDownloadDone) << std::hex << c.used;
        EXPECT_EQ(d.BlockRequests(), c.blocks);
        EXPECT_EQ(d.state.progress.load(), c.progress);
        const std::vector<std::uint8_t> file = ReadBytes(d.target);
        ASSERT_EQ(file.size(), c.memory + 65542u);
        if (c.blocks * 256u == c.memory) {
            EXPECT_EQ(std::memcmp(file.data() + 65536, d.logger.memory.data(), c.memory), 0);
        }
    }
}

// The family is judged as well as the sub-model. Family 5 is turned away here for its sub-models 7
// and 9, while the other families fail even with sub-model 4, which downloads elsewhere, and they
// split into two codes: 2, 6 and 8 against 3 and 7.
TEST(DownloadToImd, ModelDecidesWhetherToDownload) {
    struct Case {
        std::uint16_t family, subModel;
        int result;
    } cases[] = {{5, 7, kDownloadSubModel7}, {5, 9, kDownloadModelNotSupported}, {2, 4, kDownloadFamilyNotSupported},
                 {6, 4, kDownloadFamilyNotSupported}, {8, 4, kDownloadFamilyNotSupported},
                 {3, 4, kDownloadModelNotSupported}, {7, 4, kDownloadModelNotSupported}};
    for (const Case& c : cases) {
        LoggerSetup setup;
        setup.family = c.family;
        setup.subModel = c.subModel;
        Download d(setup);
        EXPECT_EQ(d.Run(), c.result) << c.family << "/" << c.subModel;
        EXPECT_FALSE(std::filesystem::exists(d.target));
        EXPECT_FALSE(d.logger.Sent(14, 17));
    }
}

TEST(DownloadToImd, EndsWithoutFileWhenNothingCanBeRead) {
    struct Case {
        const char* what;
        void (*prepare)(Download&);
        int result;
    } cases[] = {
        {"empty memory", [](Download& d) { d.logger.usedEnd = 0; }, kDownloadMemoryEmpty},
        {"pipe-2 logger", [](Download& d) {
             d.logger.eightPipe = false;
             d.logger.infoBlock[4] = 33;  // this protocol keeps the block's own model number
             d.logger.infoBlock[5] = 0;
         }, kDownloadMemoryEmpty},
        {"used-memory query refused", [](Download& d) { d.logger.refused.push_back({14, 16}); },
         kDownloadUsedMemoryFailed},
        {"download refused", [](Download& d) { d.logger.refused.push_back({14, 17}); }, kDownloadNotAnnounced},
        {"invalid information block", [](Download& d) { d.logger.infoBlock[0] = 9; }, kDownloadNoLogger},
        {"model number out of range", [](Download& d) { d.logger.SetIdentityBytes(0xFFBF04, {251, 0}); },
         kDownloadNoLogger},
        {"every transfer refused", [](Download& d) { d.logger.refused.push_back({12, 1}); },
         kDownloadNoLogger},
        {"short block", BlocksShortBy<1>, kDownloadBlockReadFailed},
        {"logger unplugged after 5 blocks", [](Download& d) { d.logger.disappearAfterBlocks = 5; },
         kDownloadBlockReadFailed},
    };
    for (const Case& c : cases) {
        Download d;
        // Runs after the constructor has set the logger up and before the download, so it
        // overrides the defaults.
        c.prepare(d);
        EXPECT_EQ(d.Run(), c.result) << c.what;
        EXPECT_FALSE(std::filesystem::exists(d.target)) << c.what;
        EXPECT_TRUE(std::filesystem::is_empty(d.folder.Path())) << c.what;  // no partial image beside it
        if (c.result == kDownloadMemoryEmpty) {
            EXPECT_FALSE(d.logger.Sent(14, 17));
        }
        // These failures leave the link closed, whichever step they came from.
        EXPECT_FALSE(d.logger.IsOpen()) << c.what;
    }
}

// The message of a failed download names what went wrong: the worker tells
// a logger that left the bus from one that stopped answering, a short block,
// a model it does not download, an information block that names no model and
// a device another program holds; none of them erases the logger, and the
// download says the held device itself (in its one message), not the link.
TEST(DownloadToImd, RecordsWhyItFailed) {
    struct Case {
        const char* what;
        void (*prepare)(Download&);
        int result;
        DownloadFailure failure;
        // What failureBytes should hold: the bytes of the block that did come, not those lacking.
        // A block 56 short gives 256 - 56 = 200. With all 256 lacking nothing came, and the
        // failure counts as no answer with 0 bytes.
        int shortBytes;
    } cases[] = {
        {"logger unplugged after 5 blocks", [](Download& d) { d.logger.disappearAfterBlocks = 5; },
         kDownloadBlockReadFailed, kFailureLoggerLost, 0},
        {"logger unplugged as the download began",
         [](Download& d) {
             d.logger.onRequest = [&d](const SimulatedRequest& r) {
                 // The announcement itself still succeeds; the logger is gone by the time the
                 // first block is asked for, which is why the result is a failed block request and
                 // not a refused download.
                 if (r.type == 14 && r.sub == 17) d.logger.present = false;
             };
         },
         kDownloadBlockRequestFailed, kFailureLoggerLost, 0},
        {"short block", BlocksShortBy<56>, kDownloadBlockReadFailed, kFailureShortBlock, 200},
        {"block read unanswered", BlocksShortBy<256>, kDownloadBlockReadFailed, kFailureNoAnswer, 0},
        {"block request refused",
         [](Download& d) {
             // Refusing 12/1 outright would already stop the run with kDownloadNoLogger, so one
             // single request is picked by its count.
             d.logger.refuseNthOf = {12, 1};
             d.logger.refuseNth = 9;  // info block, six identity chunks, used-memory header, then the first block
         },
         kDownloadBlockRequestFailed, kFailureNoAnswer, 0},
        {"download refused", [](Download& d) { d.logger.refused.push_back({14, 17}); }, kDownloadNotAnnounced,
         kFailureNoAnswer, 0},
        {"used-memory query refused", [](Download& d) { d.logger.refused.push_back({14, 16}); },
         kDownloadUsedMemoryFailed, kFailureNoAnswer, 0},
        {"model family 3", [](Download& d) { d.logger.infoBlock[30] = 3; }, kDownloadModelNotSupported,
         kFailureModel, 0},
        {"model family 2", [](Download& d) { d.logger.infoBlock[30] = 2; }, kDownloadFamilyNotSupported,
         kFailureModel, 0},
        {"sub-model 7", [](Download& d) { d.logger.infoBlock[28] = 7; }, kDownloadSubModel7, kFailureModel, 0},
        {"information block marked", [](Download& d) { d.logger.infoBlock[0] = 9; }, kDownloadNoLogger,
         kFailureInfoUnreadable, 0},
        {"information block refused", [](Download& d) { d.logger.refused.push_back({14, 7}); }, kDownloadNoLogger,
         kFailureInfoUnreadable, 0},
        {"model number out of range", [](Download& d) { d.logger.SetIdentityBytes(0xFFBF04, {251, 0}); },
         kDownloadNoLogger, kFailureInfoUnreadable, 0},
        {"held by another program", [](Download& d) { d.logger.openStatus = UsbOpenStatus::Busy; },
         kDownloadNoLogger, kFailureLoggerHeld, 0},
        {"closed to this user", [](Download& d) { d.logger.openStatus = UsbOpenStatus::AccessDenied; },
         kDownloadNoLogger, kFailureLoggerForbidden, 0},
        {"no logger", [](Download& d) { d.logger.present = false; }, kDownloadNoLogger, kFailureUnknown, 0},
    };
    // Each model the download reads fails alike: the 64 KB and the 192 KB logger.
    for (const auto& [subModel, memorySize] : {std::pair<std::uint16_t, std::uint32_t>{4, 0x10000}, {8, 0x30000}}) {
        LoggerSetup setup;
        setup.subModel = subModel;
        setup.memorySize = memorySize;
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << ", sub-model " << subModel);
            pelmora::MessageCapture boxes;
            Download d(setup);
            c.prepare(d);
            EXPECT_EQ(d.Run(), c.result);
            EXPECT_EQ(d.state.failure.load(), c.failure);
            EXPECT_EQ(d.state.failureBytes.load(), c.shortBytes);
            EXPECT_FALSE(d.logger.Erased());
            EXPECT_FALSE(d.logger.Sent(14, 18));
            // The text behind the << is evaluated only when the check fails, so front() is not
            // called on an empty list.
            EXPECT_TRUE(boxes.Messages().empty()) << boxes.Messages().front().text;
            EXPECT_FALSE(std::filesystem::exists(d.target));
        }
    }
}

// A device another program holds is there: the tries a second apart would
// only find it held again, and the link, left to itself, would say so each
// time.
TEST(UsbOpenWithRetry, GivesUpAtOnceOnALoggerThatCannotBeHad) {
    for (const UsbOpenStatus status : {UsbOpenStatus::Busy, UsbOpenStatus::AccessDenied}) {
        pelmora::MessageCapture boxes;
        Download d;
        d.logger.openStatus = status;
        const std::uint64_t before = d.clock.NowMs();
        EXPECT_EQ(UsbOpenWithRetry(d.link, d.state), 0);
        // The manual clock moves with the waits between tries, so an unchanged time shows that
        // there was no second try a second later.
        EXPECT_EQ(d.clock.NowMs(), before);
        EXPECT_EQ(boxes.Messages().size(), 1u);  // the link's own box, once
        EXPECT_EQ(d.link.State().openRefusal, status);
    }
}

TEST(DownloadToImd, FailedBlockRequestGives13) {
    Download d;
    d.logger.refuseNthOf = {12, 1};
    d.logger.refuseNth = 9;  // info block, six identity chunks, used-memory header, then the first block
    EXPECT_EQ(d.Run(), kDownloadBlockRequestFailed);
    EXPECT_FALSE(std::filesystem::exists(d.target));
}

TEST(DownloadToImd, StopEndsTheDownloadWithTheEndCommand) {
    Download d;
    d.logger.SetHandler(14, 17, [&d](SimulatedLogger&, const SimulatedRequest&) {
        // Set from inside the 14/17 handler, so the request falls after the announcement and
        // before the first block. The worker has to notice it there, which is why no block request
        // follows.
        d.state.stopRequest = 1;
        return true;
    });
    EXPECT_EQ(d.Run(), kDownloadStopped);
    EXPECT_EQ(d.state.stopAck.load(), 1);
    EXPECT_EQ(d.logger.Requests().back().type, 14);
    EXPECT_EQ(d.logger.Requests().back().sub, 21);
    EXPECT_EQ(d.BlockRequests(), 0);
    EXPECT_FALSE(std::filesystem::exists(d.target));
}

TEST(DownloadToImd, CancelClosesWithoutTheEndCommand) {
    Download d;
    d.logger.SetHandler(14, 17, [&d](SimulatedLogger&, const SimulatedRequest&) {
        d.state.cancelRequest = 1;
        return true;
    });
    EXPECT_EQ(d.Run(), kDownloadCancelled);
    // After a cancel the link is closed without telling the logger, unlike a stop, which sends
    // 14/21 first.
    EXPECT_FALSE(d.logger.Sent(14, 21));
    EXPECT_FALSE(std::filesystem::exists(d.target));
}

TEST(DownloadToImd, RequestDuringTheLastBlockStillEndsWithoutAFile) {
    struct Case {
        bool stop;
        int result;
        bool endCommand;
    } cases[] = {{true, kDownloadStopped, true}, {false, kDownloadCancelled, false}};
    for (const Case& c : cases) {
        Download d;  // used end 0x1234: the last block is asked for at 0x1300
        d.logger.onRequest = [&](const SimulatedRequest& r) {
            if (r.type != 12 || r.address != (0x1300u | 0x800000u)) return;
            (c.stop ? d.state.stopRequest : d.state.cancelRequest) = 1;
        };
        EXPECT_EQ(d.Run(), c.result) << c.stop;
        // The last block is still asked for, so no further block follows at which the request
        // could be noticed; it has to be looked at once more before the image is written.
        EXPECT_EQ(d.BlockRequests(), 19) << c.stop;
        EXPECT_EQ(d.logger.Sent(14, 21), c.endCommand) << c.stop;
        EXPECT_EQ(d.state.stopAck.load(), c.stop ? 1 : 0);
        EXPECT_FALSE(d.logger.IsOpen());
        EXPECT_FALSE(std::filesystem::exists(d.target)) << c.stop;
    }
}

TEST(DownloadToImd, AbsentLoggerAndEarlyStop) {
    Download d;
    d.logger.present = false;
    const std::uint64_t before = d.clock.NowMs();
    EXPECT_EQ(d.Run(), kDownloadNoLogger);
    // The wait follows the fifth try as well; waits between the tries alone would come to 4000.
    EXPECT_EQ(d.clock.NowMs() - before, 5000u);  // five tries a second apart

    Download stopped;
    stopped.state.stopRequest = 1;
    EXPECT_EQ(stopped.Run(), kDownloadStopped);
    EXPECT_EQ(stopped.logger.Opens(), 0);
}

TEST(WriteBcdTime, HexPairsToBytes) {
    struct Case {
        const char* text;
        std::vector<std::uint8_t> bytes;
    } cases[] = {{"140525052010", {0x14, 0x05, 0x25, 0x05, 0x20, 0x10}},
                 {"0000010120FF", {0x00, 0x00, 0x01, 0x01, 0x20, 0xFF}},
                 {"1G0525052010", {0xFF, 0x05, 0x25, 0x05, 0x20, 0x10}},
                 {"1a0525052010", {0xFF, 0x05, 0x25, 0x05, 0x20, 0x10}},
                 {"1405", {0x14, 0x05, 0xFF, 0xFF, 0xFF, 0xFF}}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> out(6, 0);
        // The result is 1 even for text that is malformed or too short. A pair with one bad
        // character turns to 0xFF as a whole, lower-case digits count as bad, and pairs beyond the
        // end of the text become 0xFF too.
        EXPECT_EQ(WriteBcdTime(c.text, out.data()), 1);
        EXPECT_EQ(out, c.bytes) << c.text;
    }
}

TEST(SaveBufferToFile, ResultCodes) {
    pelmora::testing::TempFolder folder;
    const std::vector<std::uint8_t> data(300, 0xA5);
    const std::string target = (folder.Path() / "a.imd").string();
    std::string chosen;
    // The length claims more than the buffer holds, so the size has to be refused before the data
    // are read.
    EXPECT_EQ(SaveBufferToFile({}, kSaveToPath, "", target, data.data(), kImdLargest + 1, nullptr), 15);
    EXPECT_EQ(SaveBufferToFile({}, kSaveAskName, "", target, data.data(), data.size(), nullptr), 16);
    // No answer from the chooser is a cancel and gives 2, while an empty name, a missing chooser
    // and a folder that does not exist share 16.
    auto cancel = [](const std::string&, const std::string&) { return std::optional<std::string>(); };
    EXPECT_EQ(SaveBufferToFile(cancel, kSaveAskName, "", target, data.data(), data.size(), nullptr), 2);
    auto noName = [](const std::string&, const std::string&) { return std::optional<std::string>(""); };
    EXPECT_EQ(SaveBufferToFile(noName, kSaveAskName, "", target, data.data(), data.size(), nullptr), 16);
    const std::string missingFolder = (folder.Path() / "no" / "a.imd").string();
    EXPECT_EQ(SaveBufferToFile({}, kSaveToPath, "", missingFolder, data.data(), data.size(), nullptr), 16);
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));

    const std::string other = (folder.Path() / "b.imd").string();
    std::string offered;
    auto choose = [&](const std::string& initial, const std::string&) {
        offered = initial;
        return std::optional<std::string>(other);
    };
    // The target is just the name offered; the file goes where the chooser says, and that name
    // comes back through the last argument, which the other calls leave null.
    EXPECT_EQ(SaveBufferToFile(choose, kSaveAskName, "", target, data.data(), data.size(), &chosen), 1);
    EXPECT_EQ(offered, target);
    EXPECT_EQ(chosen, other);
    EXPECT_EQ(ReadBytes(other), data);
    // An existing file is replaced, not appended to.
    EXPECT_EQ(SaveBufferToFile({}, kSaveToPath, "", other, data.data(), 10, nullptr), 1);
    EXPECT_EQ(ReadBytes(other).size(), 10u);
}

}  // namespace
}  // namespace qeldownload
