/*
 * Runs the link class CUsbLink against a simulated logger and checks both what its calls return
 * and what the logger saw: requests, bulk reads, opens and closes. A test shapes the simulated
 * device first (pipe layout, ids, presence, refusals, stalls), then calls the link, then compares
 * results with the device's record. Logger and link share one manual clock, so time limits and
 * waits can be checked to the millisecond. Two tests use the real libusb transport instead and
 * rely on no logger being connected. The later tests build on the earlier rules: commands open the
 * link themselves, and failures close it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "download/logger/libusb_transport.h"
#include "download/logger/simulated_logger.h"
#include "download/logger/simulated_maintenance.h"
#include "download/logger/usb_link.h"
#include "logger_fixture.h"
#include "platform/notifier.h"

namespace qeldownload {
namespace {

using testing::LoggerSetup;
using testing::SetUpLogger;

// Member order matters: the logger takes the clock's address and the link takes references to
// both, so they must be built in this order and are destroyed in reverse. The constructor body
// runs once all three exist and loads the default setup, which tests then alter before their first
// call on the link.
struct LinkFixture {
    ManualLoggerClock clock;
    SimulatedLogger logger{&clock};
    CUsbLink link{logger, clock};
    LinkFixture() { SetUpLogger(logger, LoggerSetup{}); }
};

// Vendor and product must match as a pair. 0x0471 with 0x0101 joins two halves that are each valid
// elsewhere and still yields kind 0, as does 0x3C8B, one above a known vendor.
TEST(UsbCheckDeviceIds, MatchesExactPairsOnly) {
    struct Case {
        std::uint16_t vendor, product;
        std::uint32_t kind;
    } cases[] = {
        {0x3C8A, 0x0101, kDeviceKindLogger}, {0x3C8A, 0x0102, 0},    {0x0471, 0x0222, kDeviceKindAlt},
        {0x0471, 0x0101, 0},                 {0x3C8A, 0x0222, 0},    {0x3C8B, 0x0101, 0},
        {0x3C8A, 0x01A1, 0},                 {0x0000, 0x0000, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CUsbLink::UsbCheckDeviceIds({c.vendor, c.product}, 0x101), c.kind)
            << std::hex << c.vendor << "/" << c.product;
}

TEST(UsbOpen, OpensTheLoggerAndChoosesTheProtocolFromItsDescriptors) {
    for (bool eightPipe : {true, false}) {
        LinkFixture f;
        f.logger.eightPipe = eightPipe;
        ASSERT_EQ(f.link.UsbOpen(), 1);
        EXPECT_EQ(f.link.GetDeviceKind(), kDeviceKindLogger);
        // The protocol value runs opposite to the flag: an eight-pipe logger gives 0, the other
        // layout gives 1.
        EXPECT_EQ(f.link.GetUsePipe2Protocol(), eightPipe ? 0 : 1);
        EXPECT_EQ(f.link.UsbOpen(), 1);  // an open device is reused
        EXPECT_EQ(f.logger.Opens(), 1);
    }
}

TEST(UsbOpen, AFailedOpenStartsAgainFromThePipe2Protocol) {
    LinkFixture f;  // an eight-pipe logger
    ASSERT_EQ(f.link.UsbOpen(), 1);
    ASSERT_EQ(f.link.GetUsePipe2Protocol(), 0);
    f.link.UsbClose();
    // The first open left the protocol at 0. With the logger gone there are no descriptors to
    // read, so the 1 expected below can only come from the failed open resetting the value.
    f.logger.present = false;
    EXPECT_EQ(f.link.UsbOpen(), 0);
    EXPECT_EQ(f.link.GetUsePipe2Protocol(), 1);
}

// The walk steps by the length byte that starts a descriptor: 0, then 18, then 18 + 9 = 27, where
// the interface begins. Only the word at 27 + 4 = 31 decides the result.
TEST(UsbOpen, ProtocolTestReadsTheThirdDescriptor) {
    // device (18), configuration (9), interface: word at offset 4 = endpoints, class.
    std::vector<std::uint8_t> chain(36, 0);
    chain[0] = 18;
    chain[18] = 9;
    chain[27] = 9;
    // Low byte of the word at 31. With byte 32 at 0 the word is 8, the one value in this test that
    // selects protocol 0.
    chain[31] = 8;
    EXPECT_EQ(CUsbLink::ProtocolFromDescriptors(chain.data(), chain.size()), 0);
    // High byte of the same word: it becomes 0xFF08, so the endpoint count of 8 is no longer
    // enough.
    chain[32] = 0xFF;  // class other than 0
    EXPECT_EQ(CUsbLink::ProtocolFromDescriptors(chain.data(), chain.size()), 1);
    chain[32] = 0;
    // 30 bytes end before the word at 31 and 32, so the result falls back to 1 instead of reading
    // past the given length.
    EXPECT_EQ(CUsbLink::ProtocolFromDescriptors(chain.data(), 30), 1);  // chain too short
    // Byte 32 is already back to 0, so the chain would give 0 again if the walk got through; the 1
    // below is due to the zero length alone.
    chain[0] = 0;                                                       // a zero length stops the walk
    EXPECT_EQ(CUsbLink::ProtocolFromDescriptors(chain.data(), chain.size()), 1);
}

TEST(UsbOpen, RefusesAnotherProductOfTheVendor) {
    LinkFixture f;
    f.logger.ids = {0x3C8A, 0x0102};
    EXPECT_EQ(f.link.UsbOpen(), 0);
    EXPECT_EQ(f.link.GetDeviceKind(), 0u);
    // No open was counted, so the ids are compared before the device is opened, and a foreign
    // product is left untouched.
    EXPECT_EQ(f.logger.Opens(), 0);
}

TEST(UsbOpen, BusyAndForbiddenDevicesAreReported) {
    struct Case {
        UsbOpenStatus status;
        const char* needle;
    } cases[] = {{UsbOpenStatus::Busy, "ANOTHER PROGRAM UTILIZES USB"},
                 {UsbOpenStatus::AccessDenied, "70-qel-logger.rules"}};
    for (const Case& c : cases) {
        LinkFixture f;
        f.logger.openStatus = c.status;
        // The capture has to exist before UsbOpen, as it collects the message that call raises.
        // The count is checked before the reopen calls further down, so it covers this one open
        // alone.
        pelmora::MessageCapture capture;
        EXPECT_EQ(f.link.UsbOpen(), 0);
        // After a plain UsbOpen the busy flag stays set, so a caller can tell a held device from
        // an absent one, although both return 0.
        EXPECT_EQ(f.link.State().deviceBusy, 1);
        ASSERT_EQ(capture.Messages().size(), 1u);
        EXPECT_NE(capture.Messages()[0].text.find(c.needle), std::string::npos);
        // The reopen operations give up at once on a held device.
        EXPECT_EQ(f.link.UsbReopenReportBusy(), 2);
        EXPECT_EQ(f.link.UsbReopenQuick(), 0);
    }
}

// Covers both ways a device can be held. The elapsed time must be exactly 0 ms, which shows that
// the waits used for an absent logger are skipped here.
TEST(UsbOpen, PatientReopenGivesUpAtOnceOnADeviceAnotherProgramHolds) {
    for (UsbOpenStatus status : {UsbOpenStatus::Busy, UsbOpenStatus::AccessDenied}) {
        LinkFixture f;
        f.logger.openStatus = status;
        pelmora::MessageCapture capture;
        const std::uint64_t before = f.clock.NowMs();
        EXPECT_EQ(f.link.UsbReopenPatient(), 0);
        // One try, one box, no waiting between rounds.
        EXPECT_EQ(capture.Messages().size(), 1u);
        EXPECT_EQ(f.clock.NowMs() - before, 0u);
        // Unlike a plain UsbOpen, which leaves this flag at 1, the patient reopen has cleared it
        // by the time it returns.
        EXPECT_EQ(f.link.State().deviceBusy, 0);
        EXPECT_FALSE(f.link.UsbIsOpen());
    }
}

TEST(UsbOpen, AbsentLoggerRetriesAndGivesUp) {
    LinkFixture f;
    f.logger.present = false;
    const std::uint64_t before = f.clock.NowMs();
    EXPECT_EQ(f.link.UsbReopenQuick(), 0);
    // Five tries with waits only between them would take 400 ms; 500 ms means that a wait belongs
    // to all five.
    EXPECT_EQ(f.clock.NowMs() - before, 500u);  // five tries, 100 ms apart
    EXPECT_EQ(f.link.UsbReopenPatient(), 0);
    EXPECT_FALSE(f.link.UsbIsOpen());
}

TEST(LibusbTransport, AbsentLoggerIsNotConnected) {
    // No logger is plugged into the machines the tests run on.
    LibusbTransport transport;
    SteadyLoggerClock clock;
    CUsbLink link(transport, clock);
    EXPECT_EQ(link.UsbOpen(), 0);
    EXPECT_FALSE(link.UsbIsOpen());
    // A command on a closed link tries to open the device first, so with no logger it reports the
    // failed open as 0. The read below reports failure as -1 instead, because its result is not a
    // plain yes or no.
    EXPECT_EQ(link.UsbSendCommand(kCmdControl, kSubInfoBlock), 0);
    std::uint8_t block[256];
    EXPECT_EQ(link.UsbReadPipe81(block, sizeof block), -1);
}

TEST(LibusbTransport, AbsentLoggerHasNoPipe) {
    LibusbTransport transport;
    SteadyLoggerClock clock;
    CUsbLink link(transport, clock);
    EXPECT_EQ(link.UsbDeviceExists(UsbDeviceClass::LoggerInterface), 0);
    EXPECT_EQ(link.UsbOpenByGuid(UsbDeviceClass::LoggerInterface), 0);
    // A successful UsbOpenPipe returns the endpoint address as its handle, so failure is -1 here,
    // while the two calls above report it as 0.
    EXPECT_EQ(link.UsbOpenPipe(kPipe81), -1);
}

TEST(UsbDeviceExists, OpensTheLoggerAndClosesItAgain) {
    // The last column serves twice: it is the expected return value and also the expected number
    // of opens. Only a present logger with accepted ids is opened, and it is closed again before
    // the call returns.
    const struct Case {
        bool present;
        UsbDeviceIds ids;
        int exists;
    } cases[] = {{true, kLoggerIds, 1}, {true, kLoggerIdsAlt, 1}, {true, {0x3C8A, 0x0102}, 0}, {false, kLoggerIds, 0}};
    for (const Case& c : cases) {
        LinkFixture f;
        f.logger.present = c.present;
        f.logger.ids = c.ids;
        EXPECT_EQ(f.link.UsbDeviceExists(UsbDeviceClass::LoggerInterface), c.exists) << std::hex << c.ids.product;
        EXPECT_EQ(f.logger.Opens(), c.exists);
        EXPECT_FALSE(f.logger.IsOpen());
        EXPECT_FALSE(f.link.UsbIsOpen());
    }
    // A logger the link holds exists and stays open.
    LinkFixture held;
    ASSERT_EQ(held.link.UsbOpen(), 1);
    EXPECT_EQ(held.link.UsbDeviceExists(UsbDeviceClass::LoggerInterface), 1);
    EXPECT_EQ(held.logger.Opens(), 1);
    EXPECT_TRUE(held.logger.IsOpen());
    // Sending a command shows that the existence check did not disturb the connection the link
    // already held; the open count of 1 above rules out a hidden reopen.
    EXPECT_EQ(held.link.UsbSendCommand(kCmdControl, kSubInfoBlock), 1);
}

TEST(UsbOpenByGuid, LoggerInterfaceIsHeldUntilUsbClose) {
    LinkFixture f;
    f.logger.eightPipe = false;
    ASSERT_EQ(f.link.UsbOpenByGuid(UsbDeviceClass::LoggerInterface), 1);
    EXPECT_TRUE(f.logger.IsOpen());
    EXPECT_EQ(f.link.GetDeviceKind(), kDeviceKindLogger);
    // Not taken for commands: the next command opens the logger properly
    // and reads its protocol.
    EXPECT_FALSE(f.link.UsbIsOpen());
    EXPECT_EQ(f.link.UsbSendCommand(kCmdControl, kSubInfoBlock), 1);
    EXPECT_EQ(f.link.GetUsePipe2Protocol(), 1);
    // One UsbClose ends everything: the hold taken by UsbOpenByGuid and the open made by the
    // command after it.
    f.link.UsbClose();
    EXPECT_FALSE(f.logger.IsOpen());

    LinkFixture absent;
    absent.logger.present = false;
    EXPECT_EQ(absent.link.UsbOpenByGuid(UsbDeviceClass::LoggerInterface), 0);
}

TEST(UsbOpenPipe, OpensAnEndpointTheLoggerHas) {
    // What counts is the connected layout, not whether an endpoint is known at all: 0x81 opens on
    // the eight-pipe logger and is refused on the other, which has 0x82 instead. The handle equals
    // the endpoint address, and -1 means refused.
    const struct Case {
        bool eightPipe;
        std::uint8_t endpoint;
        int handle;
    } cases[] = {{true, kPipe81, kPipe81}, {true, kPipe02, kPipe02}, {true, 0x04, 0x04}, {true, 0x85, -1},
                 {false, kPipe82, kPipe82}, {false, kPipe02, kPipe02}, {false, kPipe81, -1}, {false, 0x00, -1}};
    for (const Case& c : cases) {
        LinkFixture f;
        f.logger.eightPipe = c.eightPipe;
        EXPECT_EQ(f.link.UsbOpenPipe(c.endpoint), c.handle) << c.eightPipe << " " << int(c.endpoint);
        // An opened pipe shares the link's device; a refused one leaves nothing open.
        EXPECT_EQ(f.link.UsbIsOpen(), c.handle != -1);
        EXPECT_EQ(f.logger.IsOpen(), c.handle != -1);
    }
    LinkFixture held;  // a refused pipe does not close the link's device
    ASSERT_EQ(held.link.UsbOpen(), 1);
    EXPECT_EQ(held.link.UsbOpenPipe(0x85), -1);
    EXPECT_TRUE(held.link.UsbIsOpen());
    EXPECT_TRUE(held.logger.IsOpen());

    LinkFixture absent;
    absent.logger.present = false;
    EXPECT_EQ(absent.link.UsbOpenPipe(kPipe81), -1);
    // An absent logger is never opened, so the refusal comes before any descriptor could be looked
    // at.
    EXPECT_EQ(absent.logger.Opens(), 0);
}

// The descriptors start at 0, 18, 27, 36 and 43, and the chain is 50 bytes long. An endpoint
// counts only if its descriptor is of the endpoint type and lies wholly inside the given length.
TEST(UsbOpenPipe, EndpointsAreReadFromTheirOwnDescriptors) {
    // device (18; 0x81 at offset 2 is no endpoint), configuration (9),
    // interface (9), endpoints 0x81 and 0x02 (7 each).
    std::vector<std::uint8_t> chain(18 + 9 + 9 + 7 + 7, 0);
    chain[0] = 18;
    chain[1] = 1;
    // This byte sits where an endpoint descriptor would hold its address, but the type byte before
    // it is 1, not 5. The 0x83 case expects false, so a search that looked at addresses without
    // checking types would fail.
    chain[2] = 0x83;
    chain[18] = 9;
    chain[19] = 2;
    chain[27] = 9;
    chain[28] = 4;
    chain[31] = 2;
    // Writes length 7, descriptor type 5 (endpoint) and attribute 2 (bulk) at both places. The
    // address is at offset 2, hence the bytes 38 and 45 set below.
    for (std::size_t at : {36u, 43u}) {
        chain[at] = 7;
        chain[at + 1] = 5;
        chain[at + 3] = 2;
    }
    chain[38] = 0x81;
    chain[45] = 0x02;
    // The shortened lengths still include the address byte and must be refused all the same. With
    // 49 bytes the second endpoint would end at 43 + 7 = 50, and with 40 the first would end at
    // 43.
    const struct Case {
        std::size_t length;
        std::uint8_t endpoint;
        bool listed;
    } cases[] = {{chain.size(), 0x81, true}, {chain.size(), 0x02, true}, {chain.size(), 0x82, false},
                 {chain.size(), 0x83, false}, {chain.size() - 1, 0x02, false}, {40, 0x81, false}};
    for (const Case& c : cases)
        EXPECT_EQ(CUsbLink::DescriptorsListEndpoint(chain.data(), c.length, c.endpoint), c.listed)
            << c.length << " " << int(c.endpoint);
    // The walk ends at 27, before the endpoint at 36. A zero length would otherwise leave it at
    // the same offset for good.
    chain[27] = 0;  // a zero length ends the walk
    EXPECT_FALSE(CUsbLink::DescriptorsListEndpoint(chain.data(), chain.size(), 0x81));
}

TEST(UsbTransfers, NothingMovedCountsAsFailure) {
    LinkFixture f;
    ASSERT_EQ(f.link.UsbOpen(), 1);
    ASSERT_EQ(f.link.UsbSendCommand(kCmdControl, kSubInfoBlock), 1);
    ASSERT_EQ(f.link.UsbSendCommand(kCmdTransfer, kSubFromLogger, 0, 128), 1);
    // The command above announced 128 bytes, so falling short by 128 delivers none. The link
    // reports that as -1, not as a read of 0 bytes.
    f.logger.shortBy = 128;
    std::uint8_t block[128];
    EXPECT_EQ(f.link.UsbReadPipe81(block, sizeof block), -1);
    f.link.UsbClose();
    EXPECT_EQ(f.link.UsbReadPipe82(block, sizeof block), -1);  // closed device
}

TEST(UsbSendCommand, BuildsSetupPacketAndPayload) {
    // The setup packet holds 0x40, the type, a zero value, the index and the payload length (9 for
    // type 13, 6 for the others), low bytes first. For type 14 the index carries the third address
    // byte: 0x00FFA010 gives index 0xFF and payload bytes 0x10, 0xA0. Its p3 is cut to one byte,
    // so 0x1AB goes out as 0xAB. The sub-command leads the payload, except in type 12, where it
    // comes last.
    struct Case {
        int type, sub;
        std::uint32_t p1;
        std::uint16_t p2, p3, p4, p5, p6;
        std::vector<std::uint8_t> setup, payload;
    } cases[] = {
        {14, 1, 0x00FFBF00, 0, 0, 0, 0, 0, {0x40, 14, 0, 0, 0xFF, 0x00, 6, 0}, {1, 0x00, 0xBF, 0, 0, 0}},
        {14, 1, 0x00FFA010, 0x80, 0x1AB, 0, 0, 0, {0x40, 14, 0, 0, 0xFF, 0, 6, 0}, {1, 0x10, 0xA0, 0xAB, 0x80, 0}},
        {12, 1, 0x801300, 256, 0, 0, 0, 0, {0x40, 12, 0, 0, 0x71, 0x04, 6, 0}, {0x00, 0x13, 0x80, 0x00, 0x01, 1}},
        {13, 13, 0, 0, 0x1234, 2, 256, 7, {0x40, 13, 0, 0, 0, 0, 9, 0}, {13, 0x34, 0x12, 2, 0, 0, 1, 7, 0}},
        {15, 3, 0x123456, 0x0102, 0, 0, 0, 0, {0x40, 15, 0, 0, 0x71, 0x04, 6, 0}, {3, 0x56, 0x34, 0x12, 2, 1}},
    };
    for (const Case& c : cases) {
        LinkFixture f;
        // Accepts the request whatever it contains, so the test depends only on the bytes the link
        // builds and not on what the simulated logger supports.
        f.logger.SetHandler(c.type, c.sub, [](SimulatedLogger&, const SimulatedRequest&) { return true; });
        ASSERT_EQ(f.link.UsbSendCommand(c.type, c.sub, c.p1, c.p2, c.p3, c.p4, c.p5, c.p6), 1);
        // The link was closed when the command was sent. Opening it adds nothing to the record, so
        // the single entry is the command.
        ASSERT_EQ(f.logger.Requests().size(), 1u);
        const SimulatedRequest& sent = f.logger.Requests()[0];
        EXPECT_EQ(std::vector<std::uint8_t>(sent.setup, sent.setup + 8), c.setup) << c.type << "/" << c.sub;
        EXPECT_EQ(sent.payload, c.payload) << c.type << "/" << c.sub;
    }
}

TEST(UsbSendCommand, UnknownTypeOrRefusalClosesTheDevice) {
    LinkFixture f;
    ASSERT_EQ(f.link.UsbOpen(), 1);
    // Type 11 is not a known command type. The failure also closes the link, so the next command
    // starts with a fresh open.
    EXPECT_EQ(f.link.UsbSendCommand(11, 1), 0);
    EXPECT_FALSE(f.link.UsbIsOpen());
    f.logger.refused.push_back({14, 7});
    EXPECT_EQ(f.link.UsbSendCommand(14, 7), 0);
    EXPECT_FALSE(f.link.UsbIsOpen());
    EXPECT_FALSE(f.logger.IsOpen());
}

TEST(UsbSendCommand, TimeLimitsDependOnTheCommand) {
    // A command that takes exactly its limit still succeeds: 14/7 passes at 4800 ms and times out
    // at 4801. The limit depends on the sub-command as well as the type, since 5000 ms is too long
    // for 13/13 but not for 13/7, and 14/25 may take 11000.
    struct Case {
        int type, sub;
        unsigned takesMs;
        int sent, status;
    } cases[] = {
        {13, 13, 5000, 0, kCommandTimedOut}, {13, 7, 5000, 1, 1},   {14, 7, 4800, 1, 1},
        {14, 7, 4801, 0, kCommandTimedOut},  {14, 25, 11000, 1, 1}, {15, 5, 12001, 0, kCommandTimedOut},
        {12, 1, 4000, 1, 1},
    };
    for (const Case& c : cases) {
        LinkFixture f;
        f.logger.SetHandler(c.type, c.sub, [](SimulatedLogger&, const SimulatedRequest&) { return true; });
        f.logger.stallMs[{c.type, c.sub}] = c.takesMs;
        EXPECT_EQ(f.link.UsbSendCommand(c.type, c.sub), c.sent) << c.type << "/" << c.sub;
        EXPECT_EQ(f.link.LastCommandStatus(), c.status) << c.type << "/" << c.sub;
        // A timeout closes the link just as a refusal does; LastCommandStatus is what tells a
        // timeout from a success afterwards.
        EXPECT_EQ(f.link.UsbIsOpen(), c.sent == 1);
    }
}

TEST(UsbReadMemory, ChunksByProtocol) {
    // Protocol 0 reads 16 bytes for each address request and drops a remainder: 100 bytes take 6
    // requests and deliver 96, yet the call still returns 1. Protocol 1 reads up to 128 at a time,
    // so 256 bytes take 2 requests.
    struct Case {
        int protocol;
        std::uint32_t length;
        std::size_t selects;  // 14/1 requests
        std::uint32_t bytesCopied;
    } cases[] = {{0, 96, 6, 96}, {0, 100, 6, 96}, {1, 96, 1, 96}, {1, 256, 2, 256}, {1, 16, 1, 16}};
    for (const Case& c : cases) {
        LinkFixture f;
        std::vector<std::uint8_t> identity(256);
        // All 256 values differ, so a chunk that is repeated, skipped or put in the wrong place
        // shows up in the comparison.
        for (std::size_t i = 0; i < identity.size(); ++i) identity[i] = static_cast<std::uint8_t>(i + 1);
        f.logger.SetIdentityBytes(0xFFA000, identity);
        std::vector<std::uint8_t> buffer(c.length, 0xEE);
        ASSERT_EQ(f.link.UsbReadMemory(c.protocol, 1, 0xFFA000, c.length, buffer.data()), 1);
        std::size_t selects = 0;
        for (const SimulatedRequest& r : f.logger.Requests()) selects += (r.type == 14 && r.sub == 1);
        EXPECT_EQ(selects, c.selects);
        for (std::uint32_t i = 0; i < c.bytesCopied; ++i) ASSERT_EQ(buffer[i], identity[i]) << i;
        // The 0xEE filler must survive in the bytes that were not read: a successful read leaves
        // the dropped remainder as the caller had it.
        for (std::uint32_t i = c.bytesCopied; i < c.length; ++i) EXPECT_EQ(buffer[i], 0xEE);
    }
}

TEST(UsbReadMemory, FailureFillsTheBufferWith55) {
    LinkFixture f;
    // The address request 14/1 is still accepted; it is the transfer request 12/1 after it that
    // fails.
    f.logger.refused.push_back({12, 1});
    std::vector<std::uint8_t> buffer(80, 0);
    EXPECT_EQ(f.link.UsbReadMemory(1, 1, 0xFFBF30, 80, buffer.data()), 0);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(80, 0x55));
}

// One request as the logger received it, for comparing sequences: type, sub,
// the address parameter, the length parameter of a 12 or a 14, and p3 (the
// slot of a 14).
struct Sent {
    int type, sub;
    std::uint32_t address;
    std::uint16_t length;
    int p3;
    // Compares member by member, which lets whole request lists be checked with a single
    // EXPECT_EQ.
    bool operator==(const Sent&) const = default;
};

// The length is kept only for types 12 and 14 and is 0 otherwise. Payload byte 3 of a type 14
// request carries the low byte of p3; the size check guards against shorter payloads.
std::vector<Sent> SentRequests(const SimulatedLogger& logger) {
    std::vector<Sent> sent;
    for (const SimulatedRequest& r : logger.Requests())
        sent.push_back({r.type, r.sub, r.address, r.type == 12 || r.type == 14 ? r.length : std::uint16_t{0},
                        r.type == 14 && r.payload.size() > 3 ? r.payload[3] : 0});
    return sent;
}

// The slave in slot 2 holds a pattern at 0x0E0000; the logger's own memory
// holds another there, so a read from the wrong memory shows.
struct SlaveFixture : LinkFixture {
    // Installed after the base class is built, because it needs the finished logger. The handle is
    // kept so that the constructor can place slaves and their memory.
    std::shared_ptr<SimulatedMaintenance> slaves = InstallMaintenanceHandlers(logger);
    std::vector<std::uint8_t> slaveBytes = std::vector<std::uint8_t>(256);
    SlaveFixture() {
        for (std::size_t i = 0; i < slaveBytes.size(); ++i) slaveBytes[i] = static_cast<std::uint8_t>(0xA0 ^ i);
        // Only slot 2 gets a slave. The failure test relies on this when it reads with kind 13 and
        // expects an empty slot.
        slaves->slaves[2] = std::vector<std::uint8_t>(128, 0);
        slaves->SetSlaveMemory(2, 0x0E0000, slaveBytes);
        logger.SetIdentityBytes(0x0E0000, std::vector<std::uint8_t>(256, 0x11));
    }
};

TEST(UsbReadMemory, KindChoosesTheCommandsAndThePipe) {
    // For a slave read in the pipe-2 protocol the chunk size picks the address command: 14/4 for
    // 128 bytes, 14/61 for 16 and 14/67 for 8. So 144 bytes become 128 + 16, with the second
    // address 128 higher. Kind 12 shows up as slot 2 in p3. Kind 3 sends no address and does not
    // split, even for 200 bytes.
    struct Case {
        const char* what;
        int protocol, kind;
        std::uint32_t length;
        std::vector<Sent> sent;
        std::vector<std::pair<std::uint8_t, std::size_t>> reads;
        bool fromSlave;  // the buffer holds the slave's bytes
    };
    constexpr std::uint32_t a = 0x0E0000;
    const Case cases[] = {
        {"pipe-2, kind 3: no address, one transfer", 1, 3, 200, {{12, 1, 0, 200, 0}}, {{0x82, 200}}, false},
        {"eight-pipe, kind 3: no address, one transfer", 0, 3, 100, {{12, 1, 0, 100, 0}}, {{0x81, 100}}, false},
        {"pipe-2, slave of slot 2, 16 bytes", 1, 12, 16, {{14, 61, a, 0, 2}, {12, 1, 0, 16, 0}}, {{0x82, 16}}, true},
        {"pipe-2, slave of slot 2, 8 bytes", 1, 12, 8, {{14, 67, a, 0, 2}, {12, 1, 0, 8, 0}}, {{0x82, 8}}, true},
        {"pipe-2, slave, a short last chunk of 16",
         1,
         12,
         144,
         {{14, 4, a, 0, 2}, {12, 1, 0, 128, 0}, {14, 61, a + 128, 0, 2}, {12, 1, 0, 16, 0}},
         {{0x82, 128}, {0x82, 16}},
         true},
        {"pipe-2, slave, a short last chunk of 8",
         1,
         12,
         136,
         {{14, 4, a, 0, 2}, {12, 1, 0, 128, 0}, {14, 67, a + 128, 0, 2}, {12, 1, 0, 8, 0}},
         {{0x82, 128}, {0x82, 8}},
         true},
        {"pipe-2, kind 0 reads the logger's memory", 1, 0, 16, {{14, 1, a, 16, 0}, {12, 1, 0, 16, 0}}, {{0x82, 16}},
         false},
        {"eight-pipe, a slave kind reads the logger's memory",
         0,
         12,
         16,
         {{14, 1, a, 0, 0}, {12, 1, 0, 16, 0}},
         {{0x81, 16}},
         false},
    };
    for (const Case& c : cases) {
        SlaveFixture f;
        ASSERT_EQ(f.link.UsbOpen(), 1) << c.what;
        std::vector<std::uint8_t> buffer(c.length, 0xEE);
        ASSERT_EQ(f.link.UsbReadMemory(c.protocol, c.kind, a, c.length, buffer.data()), 1) << c.what;
        EXPECT_EQ(SentRequests(f.logger), c.sent) << c.what;
        EXPECT_EQ(f.logger.BulkReads(), c.reads) << c.what;
        // Kind 3 names no address, so neither memory pattern applies and its contents are left
        // unchecked; only its requests and reads are compared.
        if (c.fromSlave) {
            EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), f.slaveBytes.begin())) << c.what;
        } else if (c.kind != 3) {
            EXPECT_EQ(buffer, std::vector<std::uint8_t>(c.length, 0x11)) << c.what;
        }
    }
}

TEST(UsbReadMemory, SlaveReadFailsOnAnyStepAndOnItsTimeLimit) {
    // 272 bytes split into 128 + 128 + 16, so refusing 14/61 strikes only after two good chunks,
    // and even those must be overwritten with 0x55. The pair 0, 0 means that nothing is refused.
    struct Case {
        const char* what;
        int kind;
        std::pair<int, int> refused;
        unsigned transferTakesMs;  // each 12/1
        std::uint32_t length;
    };
    const Case cases[] = {
        {"address command refused", 12, {14, 4}, 0, 384},
        {"last chunk's address command refused", 12, {14, 61}, 0, 272},
        {"transfer refused", 12, {12, 1}, 0, 16},
        // Three chunks of 2 s each: the whole read passes 4800 ms.
        {"the read as a whole too slow", 12, {0, 0}, 2000, 384},
        {"a slot without a slave", 13, {0, 0}, 0, 16},
    };
    for (const Case& c : cases) {
        SlaveFixture f;
        if (c.refused.first != 0) f.logger.refused.push_back(c.refused);
        if (c.transferTakesMs != 0) f.logger.stallMs[{12, 1}] = c.transferTakesMs;
        std::vector<std::uint8_t> buffer(c.length, 0);
        EXPECT_EQ(f.link.UsbReadMemory(1, c.kind, 0x0E0000, c.length, buffer.data()), 0) << c.what;
        EXPECT_EQ(buffer, std::vector<std::uint8_t>(c.length, 0x55)) << c.what;
    }
    // Two chunks of 2 s stay within the limit.
    SlaveFixture f;
    // Two transfers take 4000 ms in total, below 4800. Three would take 6000, although a single
    // 2000 ms transfer is well within its own limit, so it is the sum that is limited.
    f.logger.stallMs[{12, 1}] = 2000;
    std::vector<std::uint8_t> buffer(256, 0);
    EXPECT_EQ(f.link.UsbReadMemory(1, 12, 0x0E0000, 256, buffer.data()), 1);
}

// The announced length is a 16-bit field, so 0x10000 would be cut to 0. The read is refused before
// any request goes out, and the buffer is still filled with 0x55 to its last byte.
TEST(UsbReadMemory, WholeTransferLongerThanOneAnnouncementIsRefused) {
    LinkFixture f;
    std::vector<std::uint8_t> buffer(0x10000, 0);
    EXPECT_EQ(f.link.UsbReadMemory(1, 3, 0, 0x10000, buffer.data()), 0);
    EXPECT_TRUE(f.logger.Requests().empty());
    EXPECT_EQ(buffer[0xFFFF], 0x55);
}

TEST(UsbReadLoggerInfo, EightPipeTakesTheModelFromTheIdentityArea) {
    LinkFixture f;
    tagLOGGER_INFO info{};
    EXPECT_EQ(f.link.UsbReadLoggerInfo(info), 33u);
    // EXPECT_EQ takes its arguments by reference; the unary plus passes a copy, so no reference is
    // bound to the field inside the structure.
    EXPECT_EQ(+info.serialNumber, 123456u);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&info);
    EXPECT_EQ(bytes[60], 60);  // 48..95 from the identity area
    // Reading the information opens the logger by itself and closes it before returning.
    EXPECT_FALSE(f.logger.IsOpen());
}

TEST(UsbReadLoggerInfo, FixUps) {
    {
        LinkFixture f;  // 2, 1, 1: model 10, bytes 8-31 cleared
        f.logger.infoBlock[0] = 2;
        f.logger.infoBlock[1] = 1;
        f.logger.infoBlock[2] = 1;
        // A non-zero byte inside the range 8 to 31, so that the zero expected below proves the
        // clearing.
        f.logger.infoBlock[20] = 0x77;
        tagLOGGER_INFO info{};
        EXPECT_EQ(f.link.UsbReadLoggerInfo(info), 10u);
        EXPECT_EQ(+info.modelNumber, 10u);
        EXPECT_EQ(+info.serialNumber, 0u);
        EXPECT_EQ(info.bytes20[0], 0);
    }
    {
        LinkFixture f;  // any other marker: not a valid block
        f.logger.infoBlock[3] = 1;
        tagLOGGER_INFO info{};
        EXPECT_EQ(f.link.UsbReadLoggerInfo(info), 0u);
    }
    {
        LinkFixture f;  // byte 14 of 0xFF reads as 0
        f.logger.infoBlock[14] = 0xFF;
        tagLOGGER_INFO info{};
        f.link.UsbReadLoggerInfo(info);
        EXPECT_EQ(info.byte14, 0);
    }
    {
        LinkFixture f;  // sub-model 0 is looked up as family 0: no code, identity 0xFF
        f.logger.infoBlock[28] = 0;
        tagLOGGER_INFO info{};
        EXPECT_EQ(f.link.UsbReadLoggerInfo(info), 0xFFFFu);
    }
}

TEST(UsbReadLoggerInfo, Pipe2IdentityFailureFailsTheRead) {
    LinkFixture f;
    f.logger.eightPipe = false;
    std::vector<std::uint8_t> area(128, 0x31);
    f.logger.SetIdentityBytes(0xFFBF30, area);
    // This second area lands inside the first: byte 62 must be 0x42 while bytes 48 and 127 keep
    // the 0x31 of the first area.
    f.logger.SetIdentityBytes(0xFF000A, std::vector<std::uint8_t>(16, 0x42));
    tagLOGGER_INFO info{};
    EXPECT_EQ(f.link.UsbReadLoggerInfo(info), 0xEEEEu);  // family 5: code 11
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&info);
    EXPECT_EQ(bytes[48], 0x31);
    EXPECT_EQ(bytes[62], 0x42);
    EXPECT_EQ(bytes[127], 0x31);

    LinkFixture g;
    g.logger.eightPipe = false;
    // 12/1 announces the information block, then each identity read: the
    // second identity read fails.
    g.logger.refuseNthOf = {12, 1};
    g.logger.refuseNth = 3;
    tagLOGGER_INFO failed{};
    EXPECT_EQ(g.link.UsbReadLoggerInfo(failed), 0u);
}

// In the pipe-2 protocol a logger whose sub-model is 16 and whose family is
// 6 is closed right after the last identity read, before the read ends (which
// closes it once more); any other pair is closed once, at the end.
TEST(UsbReadLoggerInfo, Pipe2SubModel16OfFamily6IsClosedAtOnce) {
    // The family is matched by its low byte only: 0x0106 with sub-model 16 is closed twice, just
    // like 6. Sub-model 15 or family 2 alone changes nothing.
    struct Case {
        std::uint16_t family, subModel;
        std::size_t closes;
    } cases[] = {{6, 16, 2}, {2, 16, 1}, {6, 15, 1}, {0x0106, 16, 2}};
    for (const Case& c : cases) {
        LinkFixture f;
        f.logger.eightPipe = false;
        testing::PutU16(f.logger.infoBlock, 28, c.subModel);
        testing::PutU16(f.logger.infoBlock, 30, c.family);
        f.logger.SetIdentityBytes(0xFFA000, std::vector<std::uint8_t>(48, 0x21));
        f.logger.SetIdentityBytes(0xFFA030, std::vector<std::uint8_t>(128, 0x31));
        f.logger.SetIdentityBytes(0xFE000A, std::vector<std::uint8_t>(128, 0x42));
        tagLOGGER_INFO info{};
        f.link.UsbReadLoggerInfo(info);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&info);
        EXPECT_EQ(bytes[48], 0x31) << c.family << "/" << c.subModel;
        EXPECT_EQ(bytes[62], 0x42);
        // 0x40 is the low byte of the default serial number 123456 (0x1E240), which stays in place
        // for sub-model 15. For sub-model 16 it is replaced from the area at 0xFFA000.
        EXPECT_EQ(bytes[16], c.subModel == 16 ? 0x21 : 0x40);  // serial taken from below the identity area
        // An entry in Closes is the number of requests received by the time of that close. Equal
        // entries matching the final total show that no request followed the first close.
        EXPECT_EQ(f.logger.Closes(), std::vector<std::size_t>(c.closes, f.logger.Requests().size()))
            << c.family << "/" << c.subModel;
        EXPECT_FALSE(f.logger.IsOpen());
    }
}

TEST(LookupHardwareCode, FirstMatchingRowWins) {
    // The result tells which lookup failed: 216 for an unknown sub-model under family 0, 42 for an
    // unknown family, including 0/0. The code is 0xFFFF in both cases.
    struct Case {
        std::uint16_t family, subModel;
        int result;
        std::uint16_t code;
    } cases[] = {{0, 35, 1, 11}, {0, 57, 1, 16}, {5, 0, 1, 11},   {1025, 0, 1, 19}, {8, 0, 1, 10},
                 {0, 99, 216, 0xFFFF}, {99, 0, 42, 0xFFFF}, {0, 0, 42, 0xFFFF}, {5, 4, 1, 11}};
    for (const Case& c : cases) {
        // Starts at 0 so that the expected 0xFFFF shows the function writes the code even when it
        // finds no row.
        std::uint16_t code = 0;
        EXPECT_EQ(CUsbLink::LookupHardwareCode(c.family, c.subModel, code), c.result) << c.family << "/" << c.subModel;
        EXPECT_EQ(code, c.code);
    }
}

TEST(UsbGetMemoryEnd, ReadsTheUsedMemoryHeader) {
    // The failure value depends on the protocol: 0x80000000 for eight pipes and 0xFFFFFFFF for
    // pipe-2. On success the eight-pipe result is the stored value unchanged, 0xFFFFFFFF included,
    // while pipe-2 returns 0 although 0x1234 is in use.
    struct Case {
        bool eightPipe;
        std::uint32_t used;
        bool refuse;
        std::uint32_t expected;
    } cases[] = {{true, 0x1234, false, 0x1234}, {true, 0, false, 0}, {true, 0xFFFFFFFF, false, 0xFFFFFFFF},
                 {true, 0x1234, true, 0x80000000}, {false, 0x1234, false, 0}, {false, 0x1234, true, 0xFFFFFFFF}};
    for (const Case& c : cases) {
        LinkFixture f;
        f.logger.eightPipe = c.eightPipe;
        f.logger.usedEnd = c.used;
        // Refuses the request that the chosen protocol uses for this query, 14/16 or 13/13, so the
        // open below still succeeds and only the query fails.
        if (c.refuse) f.logger.refused.push_back(c.eightPipe ? std::make_pair(14, 16) : std::make_pair(13, 13));
        ASSERT_EQ(f.link.UsbOpen(), 1);
        EXPECT_EQ(f.link.UsbGetMemoryEnd(), c.expected);
    }
    // A link that cannot open gives the same value as a refused pipe-2 query.
    LinkFixture absent;
    absent.logger.present = false;
    EXPECT_EQ(absent.link.UsbGetMemoryEnd(), 0xFFFFFFFFu);
}

TEST(UsbEraseLoggerMemory, SendsTheProtocolsEraseCommand) {
    for (bool eightPipe : {true, false}) {
        LinkFixture f;
        f.logger.eightPipe = eightPipe;
        EXPECT_EQ(f.link.UsbEraseLoggerMemory(), 1);
        // The erase request is 14/18 for eight pipes and 13/7 for pipe-2. The call opens the
        // logger itself and leaves it closed.
        EXPECT_TRUE(f.logger.Sent(eightPipe ? 14 : 13, eightPipe ? 18 : 7));
        EXPECT_TRUE(f.logger.Erased());
        EXPECT_FALSE(f.logger.IsOpen());
    }
    LinkFixture refused;
    // The fixture's default logger has eight pipes, so 14/18 is the request to refuse here.
    refused.logger.refused.push_back({14, 18});
    EXPECT_EQ(refused.link.UsbEraseLoggerMemory(), 0);
}

}  // namespace
}  // namespace qeldownload
