/*
 * Speaks the logger's USB protocol: it finds and opens the device, sends commands as vendor
 * control requests and moves their data over bulk pipes. Opening also reads the descriptors, which
 * decide between the eight-pipe protocol (data on 0x81) and the pipe-2 protocol (data on 0x82);
 * that choice and the open flag sit in state_ and steer the later calls. A read is a fixed
 * sequence: a command that selects the data, a transfer command that announces the length, then
 * the pipe read. A failed command closes the device, and the next command opens it again. The
 * serial interface is handled apart, through its own descriptor.
 */
#include "download/logger/usb_link.h"

#include <cstring>
#include <vector>

#include "platform/notifier.h"

namespace qeldownload {

// Shown for a logger that is held elsewhere and for a held serial interface alike.
const char* const kUsbBusyText = "ANOTHER PROGRAM UTILIZES USB";
const char* const kUsbAccessDeniedText =
    "The logger was found but this user may not open it.\n\n"
    "Install the udev rule 70-qel-logger.rules (in /etc/udev/rules.d or /usr/lib/udev/rules.d), "
    "then unplug and reconnect the logger.";

namespace {

// Limit of a bulk transfer: a pipe read follows its command at once.
constexpr unsigned kPipeLimitMs = 4800;

}  // namespace

// --- device access --------------------------------------------------------

int CUsbLink::UsbOpen() {
    // An open device is kept as it is, so callers can ask for the open before each command without
    // losing the protocol found earlier.
    if (state_.deviceOpen) return 1;
    UsbResetLinkState();
    return UsbOpenLogger() ? 1 : 0;
}

int CUsbLink::UsbClose() {
    // The transport is closed even when deviceOpen is false, because UsbFindDevice opens it
    // without setting that flag.
    transport_.CloseDevice();
    state_.deviceOpen = false;
    return 1;
}

// Leaves deviceBusy alone: the reopen methods clear it themselves and read it after each attempt.
void CUsbLink::UsbResetLinkState() {
    state_.deviceOpen = false;
    state_.deviceKind = 0;
    // UsbCheckDeviceIds accepts the main logger pair only while this is 0x101.
    state_.expectedProduct = 0x101;
    state_.openRefusal = UsbOpenStatus::Opened;
}

// Returns the device kind, or 0 for a device that is not wanted. The alternative pair passes
// whatever product is expected.
std::uint32_t CUsbLink::UsbCheckDeviceIds(UsbDeviceIds ids, std::uint16_t expectedProduct) {
    // Exact pairs only: a neighbouring product of the same vendor is another device.
    if (ids.vendor == kLoggerIds.vendor && ids.product == kLoggerIds.product)
        return expectedProduct == 0x101 ? kDeviceKindLogger : 0;
    if (ids.vendor == kLoggerIdsAlt.vendor && ids.product == kLoggerIdsAlt.product) return kDeviceKindAlt;
    return 0;
}

// The first device with matching ids decides: if its open is refused, later ones are not tried. On
// success the transport is open but deviceOpen is still false; UsbOpenLogger sets it once the
// descriptors are read.
bool CUsbLink::UsbFindDevice() {
    const std::vector<UsbDeviceIds> devices = transport_.ListDevices();
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const std::uint32_t kind = UsbCheckDeviceIds(devices[i], state_.expectedProduct);
        state_.deviceKind = kind;
        if (kind == 0) continue;
        state_.device = devices[i];
        // OpenDevice takes a position in the list fetched above, so the list must not be filtered
        // or reordered before this call.
        switch (transport_.OpenDevice(i)) {
        case UsbOpenStatus::Opened:
            return true;
        case UsbOpenStatus::Busy:
            state_.deviceBusy = 1;
            state_.openRefusal = UsbOpenStatus::Busy;
            if (tellOpenRefusals_) pelmora::ShowMessage(kUsbBusyText, pelmora::MessageIcon::Warning);
            return false;
        case UsbOpenStatus::AccessDenied:
            // Denied access raises the same flag as a held device, which makes ReopenTries stop at
            // once instead of repeating the message.
            state_.deviceBusy = 1;
            state_.openRefusal = UsbOpenStatus::AccessDenied;
            if (tellOpenRefusals_) pelmora::ShowMessage(kUsbAccessDeniedText, pelmora::MessageIcon::Error);
            return false;
        default:
            return false;
        }
    }
    // An empty list never enters the loop, so the kind left by an earlier search is cleared here.
    state_.deviceKind = 0;
    return false;
}

// Looks at the list only; nothing is opened and state_ does not change, so it can be called while
// the logger is in use.
bool CUsbLink::UsbLoggerOnBus() {
    for (const UsbDeviceIds& ids : transport_.ListDevices())
        if (UsbCheckDeviceIds(ids, state_.expectedProduct) != 0) return true;
    return false;
}

// Steps over two descriptors by their length bytes and reads bytes 4 and 5 of the third. After an
// 18-byte device and a 9-byte configuration descriptor that is the interface descriptor at 27,
// where these bytes are the endpoint count and the class. Eight endpoints with class 0 give 8 and
// so flag 0, the eight-pipe protocol; other values and a chain that is too short give 1.
std::uint8_t CUsbLink::ProtocolFromDescriptors(const std::uint8_t* chain, std::size_t length) {
    std::size_t at = 0;
    for (int skip = 0; skip < 2; ++skip) {
        // A length byte of 0 would not move forward, so the chain counts as unreadable.
        if (at >= length || chain[at] == 0) return 1;
        at += chain[at];
    }
    if (at + 6 > length) return 1;
    const std::uint16_t word = static_cast<std::uint16_t>(chain[at + 4] | (chain[at + 5] << 8));
    return word == 8 ? 0 : 1;
}

bool CUsbLink::UsbOpenLogger() {
    // Every attempt starts from the pipe-2 protocol, found logger or not.
    const bool found = UsbFindDevice();
    state_.usePipe2Protocol = 1;
    if (!found) return false;
    std::uint8_t descriptors[256]{};
    const int length = transport_.ReadDescriptors(descriptors, sizeof descriptors);
    // deviceOpen is not set yet, so the transport is closed directly and the open counts as
    // failed.
    if (length <= 0) {
        pelmora::Trace("CUsbLink::UsbOpenLogger: the descriptors could not be read");
        transport_.CloseDevice();
        return false;
    }
    state_.usePipe2Protocol = ProtocolFromDescriptors(descriptors, static_cast<std::size_t>(length));
    // Set last, so that a device marked open has its protocol flag settled.
    state_.deviceOpen = true;
    return true;
}

// Turns a transfer of nothing into a failure. That fits here because the commands built below
// carry at least six payload bytes.
int CUsbLink::UsbControlRequest(const std::uint8_t* data, std::size_t length, const std::uint8_t setup[8],
                                unsigned timeoutMs) {
    if (!state_.deviceOpen) return -1;
    const int moved = transport_.ControlOut(setup, data, length, timeoutMs);
    return moved > 0 ? moved : -1;
}

// A short transfer is returned with its count, not as an error, so callers must compare the result
// with the length they asked for. The other pipe methods follow the same rule.
int CUsbLink::UsbReadPipe82(std::uint8_t* buffer, std::size_t length) {
    if (!state_.deviceOpen) return -1;
    const int moved = transport_.BulkIn(kPipe82, buffer, length, kPipeLimitMs);
    return moved > 0 ? moved : -1;
}

int CUsbLink::UsbReadPipe81(std::uint8_t* buffer, std::size_t length) {
    if (!state_.deviceOpen) return -1;
    const int moved = transport_.BulkIn(kPipe81, buffer, length, kPipeLimitMs);
    return moved > 0 ? moved : -1;
}

int CUsbLink::UsbWritePipe02(const std::uint8_t* buffer, std::size_t length) {
    if (!state_.deviceOpen) return -1;
    const int moved = transport_.BulkOut(kPipe02, buffer, length, kPipeLimitMs);
    return moved > 0 ? moved : -1;
}

int CUsbLink::UsbWritePipe01(const std::uint8_t* buffer, std::size_t length) {
    if (!state_.deviceOpen) return -1;
    const int moved = transport_.BulkOut(kPipe01, buffer, length, kPipeLimitMs);
    return moved > 0 ? moved : -1;
}

// One plain open, then up to five more through UsbReopenQuick; a device held elsewhere ends in 0.
int CUsbLink::UsbEnsureOpen() { return UsbOpen() == 1 ? 1 : UsbReopenQuick(); }

// Closes and reopens the device up to five times, pausing between tries; a
// device another program holds ends the tries at once with busyResult (and
// sets *heldElsewhere, the busy flag itself being cleared).
int CUsbLink::ReopenTries(int busyResult, int pauseMs, bool* heldElsewhere) {
    if (heldElsewhere != nullptr) *heldElsewhere = false;
    // Cleared first, so a flag seen after an attempt comes from that attempt.
    state_.deviceBusy = 0;
    // Without this close UsbOpen would return 1 for the old connection and nothing would be
    // reopened.
    UsbClose();
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (UsbOpen() == 1) return 1;
        if (state_.deviceBusy != 0) {
            state_.deviceBusy = 0;
            if (heldElsewhere != nullptr) *heldElsewhere = true;
            return busyResult;
        }
        UsbClose();
        clock_.SleepMs(pauseMs);
    }
    return 0;
}

// Pauses add up to at most 500 ms, and a held device gives 0 like any other failure.
int CUsbLink::UsbReopenQuick() { return ReopenTries(0, 100); }

// Returns 2 for a held device, so callers must compare with 1 rather than test for nonzero. Its
// pauses add up to at most 1000 ms.
int CUsbLink::UsbReopenReportBusy() { return ReopenTries(2, 200); }

// Runs up to five rounds of five tries. If all fail, the pauses come to 5 * 500 ms within the
// rounds and 4 * 1000 ms between them, 6.5 seconds in total.
int CUsbLink::UsbReopenPatient() {
    state_.deviceBusy = 0;
    UsbClose();
    for (int round = 0; round < 5; ++round) {
        // A round that gave up on a device another program holds ends the
        // wait: the next rounds would only tell the user again.
        bool heldElsewhere = false;
        if (ReopenTries(0, 100, &heldElsewhere) == 1) return 1;
        if (heldElsewhere) break;
        if (round < 4) clock_.SleepMs(1000);
    }
    UsbClose();
    return 0;
}

// --- serial interface, device classes and pipes ----------------------------

int CUsbLink::FindSerialDevice(const std::function<bool(UsbDeviceIds)>& accept) {
    // Returns the open descriptor of the first listed tty whose ids pass, or -1. The error and
    // path of an earlier search are cleared, so afterwards comPortError_ tells why this one
    // failed.
    comPortError_ = {};
    state_.comPortPath.clear();
    const std::string list = (serialRoots_.sysfs / "class" / "tty").string();
    std::vector<UsbSerialDevice> devices;
    std::error_code error;
    if (!ListUsbSerialDevices(serialRoots_, devices, error)) {
        comPortError_ = {ComPortFailure::NoDeviceList, list, error.message()};
        pelmora::Trace("CUsbLink::FindSerialDevice: " + ComPortErrorText(comPortError_));
        return -1;
    }
    for (const UsbSerialDevice& device : devices) {
        if (!accept(device.ids)) continue;
        // The first device that passes decides, whether it opens or not.
        state_.comPortPath = device.node.string();
        const int fd = OpenSerialDevice(device.node, comPortError_);
        if (fd < 0) {
            pelmora::Trace("CUsbLink::FindSerialDevice: " + ComPortErrorText(comPortError_));
            // Only a held tty is shown to the user here; the other failures are traced and stay in
            // comPortError_ for the caller.
            if (comPortError_.failure == ComPortFailure::Busy) {
                state_.deviceBusy = 1;
                pelmora::ShowMessage(kUsbBusyText, pelmora::MessageIcon::Warning);
            }
        }
        return fd;
    }
    comPortError_ = {ComPortFailure::NotConnected, list, {}};
    return -1;
}

// Applies the id check of the logger interface to the ttys, whereas UsbFindComPort looks for the
// separate serial ids.
int CUsbLink::FindSerialDeviceOfLoggerIds() {
    return FindSerialDevice(
        [this](UsbDeviceIds ids) { return UsbCheckDeviceIds(ids, state_.expectedProduct) != 0; });
}

int CUsbLink::UsbFindComPort() {
    // Drops a descriptor still held, which would otherwise be lost when hComPort is overwritten.
    UsbCloseComPort();
    // The serial interface is a device of its own (product 0x1001): the
    // vendor check of the logger interface, which wants the logger's product,
    // would never let it pass.
    const int fd = FindSerialDevice([](UsbDeviceIds ids) {
        return ids.vendor == kLoggerSerialIds.vendor && ids.product == kLoggerSerialIds.product;
    });
    if (fd < 0) return 0;
    state_.hComPort = fd;
    return 1;
}

int CUsbLink::UsbOpenComPort() { return state_.hComPort >= 0 ? 1 : UsbFindComPort(); }

// Returns 0 when nothing was open as well as when the close failed.
int CUsbLink::UsbCloseComPort() {
    if (state_.hComPort < 0) return 0;
    const bool closed = CloseSerialDevice(state_.hComPort);
    // Forgotten even after a failed close: Linux releases the descriptor anyway, and its number
    // may soon belong to another file.
    state_.hComPort = -1;
    return closed ? 1 : 0;
}

int CUsbLink::UsbOpenByGuid(UsbDeviceClass deviceClass) {
    if (deviceClass == UsbDeviceClass::ComPort) {
        if (state_.hComPort >= 0) return 1;
        const int fd = FindSerialDeviceOfLoggerIds();
        if (fd < 0) return 0;
        state_.hComPort = fd;
        return 1;
    }
    if (state_.deviceOpen) return 1;
    return UsbFindDevice() ? 1 : 0;
}

// Tests by really opening the device and closing it again, so one that is held elsewhere or may
// not be opened counts as absent, and the user may see the message for it. Something this object
// already has open is reported at once and stays open.
int CUsbLink::UsbDeviceExists(UsbDeviceClass deviceClass) {
    if (deviceClass == UsbDeviceClass::ComPort) {
        if (state_.hComPort >= 0) return 1;
        const int fd = FindSerialDeviceOfLoggerIds();
        if (fd < 0) return 0;
        CloseSerialDevice(fd);
        return 1;
    }
    if (state_.deviceOpen) return 1;
    if (!UsbFindDevice()) return 0;
    transport_.CloseDevice();
    return 1;
}

// Walks the chain by each descriptor's length byte and looks for type 5 with the wanted address in
// byte 2. The bytes 7, 5, 0x81 at the start of a descriptor match endpoint 0x81.
bool CUsbLink::DescriptorsListEndpoint(const std::uint8_t* chain, std::size_t length, std::uint8_t endpoint) {
    constexpr std::uint8_t kEndpointDescriptor = 5;
    std::size_t at = 0;
    while (at + 2 <= length) {
        const std::size_t size = chain[at];
        // A size below 2 could not hold length and type, and 0 would loop forever; a size past the
        // end means the chain was cut off.
        if (size < 2 || at + size > length) return false;
        if (chain[at + 1] == kEndpointDescriptor && size >= 7 && chain[at + 2] == endpoint) return true;
        at += size;
    }
    return false;
}

// The result is the endpoint address itself, or -1. On success the device stays open for the
// transfers that follow.
int CUsbLink::UsbOpenPipe(std::uint8_t endpoint) {
    if (UsbDeviceExists(UsbDeviceClass::LoggerInterface) != 1) return -1;
    const bool wasOpen = state_.deviceOpen;
    if (UsbOpen() != 1) return -1;
    std::uint8_t descriptors[256]{};
    const int length = transport_.ReadDescriptors(descriptors, sizeof descriptors);
    if (length > 0 && DescriptorsListEndpoint(descriptors, static_cast<std::size_t>(length), endpoint))
        return endpoint;
    pelmora::Trace("CUsbLink::UsbOpenPipe: the logger has no endpoint " + std::to_string(endpoint));
    // Closes only what this call opened; a device that was open before stays so.
    if (!wasOpen) UsbClose();
    return -1;
}

// --- commands ---------------------------------------------------------------

unsigned CUsbLink::CommandLimitMs(int type, int sub) {
    // These commands get 12 seconds instead of 4.8. The value serves both as the transfer's own
    // timeout and as the limit checked after it.
    if (type == kCmdArea && sub == 7) return 12000;
    if (type == kCmdControl && (sub == 25 || sub == 53 || sub == 63)) return 12000;
    if (type == kCmdMaintenance && (sub == 1 || sub == 3 || sub == 5)) return 12000;
    return 4800;
}

void CUsbLink::UsbStartTimeout() { commandStart_ = clock_.NowMs(); }

// Passes on a status other than 1 untouched. On success the start time moves to now, so the next
// check measures its own step and not the sum. Exactly 4800 ms still meets a limit of 4800; 4801
// does not.
int CUsbLink::UsbCheckTimeout(int status, unsigned limitMs) {
    if (status != 1) return status;
    const std::uint64_t now = clock_.NowMs();
    if (now - commandStart_ > limitMs) return kCommandTimedOut;
    commandStart_ = now;
    return 1;
}

int CUsbLink::UsbSendCommand(int type, int sub, std::uint32_t p1, std::uint16_t p2, std::uint16_t p3,
                             std::uint16_t p4, std::uint16_t p5, std::uint16_t p6) {
    return UsbSendCommandWithin(CommandLimitMs(type, sub), type, sub, p1, p2, p3, p4, p5, p6);
}

// Opens the device if needed, lays out setup and payload by command type and sends them. Returns 1
// when the logger took the request in time, otherwise 0 with the device closed.
int CUsbLink::UsbSendCommandWithin(unsigned limit, int type, int sub, std::uint32_t p1, std::uint16_t p2,
                                   std::uint16_t p3, std::uint16_t p4, std::uint16_t p5, std::uint16_t p6) {
    // Stays 0 for failures other than a timeout, which lets a caller tell the two apart.
    lastStatus_ = 0;
    if (UsbOpen() != 1) return 0;
    std::memset(setup_, 0, sizeof setup_);
    std::memset(payload_, 0, sizeof payload_);
    // Request type 0x40 in the USB standard: host to device, vendor request, addressed to the
    // device.
    setup_[0] = 0x40;
    setup_[1] = static_cast<std::uint8_t>(type);
    UsbStartTimeout();

    // Stores the low 16 bits, low byte first; 0x12345 becomes 0x45, 0x23.
    auto putWord = [](std::uint8_t* at, std::uint32_t value) {
        at[0] = static_cast<std::uint8_t>(value & 0xFF);
        at[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
    };
    std::uint16_t length = 6;
    const auto subByte = static_cast<std::uint8_t>(sub);
    switch (type) {
    case kCmdTransfer:
        putWord(setup_ + 4, 0x0471);
        // A 24-bit address, the length, and the sub-command in the last byte; the other types
        // carry the sub-command first.
        payload_[0] = static_cast<std::uint8_t>(p1 & 0xFF);
        payload_[1] = static_cast<std::uint8_t>((p1 >> 8) & 0xFF);
        payload_[2] = static_cast<std::uint8_t>((p1 >> 16) & 0xFF);
        putWord(payload_ + 3, p2);
        payload_[5] = subByte;
        break;
    case kCmdArea:
        // Four words follow the sub-command, hence nine bytes. p1 and p2 are not sent for this
        // type.
        length = 9;
        payload_[0] = subByte;
        putWord(payload_ + 1, p3);
        putWord(payload_ + 3, p4);
        putWord(payload_ + 5, p5);
        putWord(payload_ + 7, p6);
        break;
    case kCmdControl:
        // The address is split: its upper half travels in the setup packet, the lower half in the
        // payload. 0xFFA030 puts 0x00FF in the setup and 0x30, 0xA0 in the payload.
        putWord(setup_ + 4, p1 >> 16);
        payload_[0] = subByte;
        payload_[1] = static_cast<std::uint8_t>(p1 & 0xFF);
        payload_[2] = static_cast<std::uint8_t>((p1 >> 8) & 0xFF);
        payload_[3] = static_cast<std::uint8_t>(p3 & 0xFF);
        putWord(payload_ + 4, p2);
        break;
    case kCmdMaintenance:
        putWord(setup_ + 4, 0x0471);
        payload_[0] = subByte;
        payload_[1] = static_cast<std::uint8_t>(p1 & 0xFF);
        payload_[2] = static_cast<std::uint8_t>((p1 >> 8) & 0xFF);
        payload_[3] = static_cast<std::uint8_t>((p1 >> 16) & 0xFF);
        putWord(payload_ + 4, p2);
        break;
    default:
        UsbClose();
        return 0;
    }
    // The setup's last word must equal the number of payload bytes sent below.
    putWord(setup_ + 6, length);

    if (UsbControlRequest(payload_, length, setup_, limit) == -1) {
        UsbClose();
        return 0;
    }
    // A request that was accepted but took longer than its limit still counts as failed.
    lastStatus_ = UsbCheckTimeout(1, limit);
    if (lastStatus_ == kCommandTimedOut) {
        pelmora::Trace("CUsbLink::UsbSendCommand: command " + std::to_string(type) + "/" + std::to_string(sub) +
                       " exceeded its time limit");
        UsbClose();
        return 0;
    }
    return 1;
}

int CUsbLink::UsbSendCommandOrClose(int type, int sub, std::uint32_t p1, std::uint16_t p2, std::uint16_t p3,
                                    std::uint16_t p4, std::uint16_t p5, std::uint16_t p6) {
    const int sent = UsbSendCommand(type, sub, p1, p2, p3, p4, p5, p6);
    if (sent != 1) UsbClose();
    return sent;
}

// Picks the read method by kind and protocol; slave kinds apply to the pipe-2 protocol only.
// Returns 1 when the chosen method succeeded.
int CUsbLink::UsbReadMemory(int protocolFlag, int kind, std::uint32_t address, std::uint32_t length,
                            std::uint8_t* buffer) {
    if (buffer == nullptr) return 0;
    const bool eightPipe = protocolFlag == 0;
    bool ok = true;
    if (kind == kMemoryWhole) {
        // One transfer of the whole length, no address command: the logger
        // answers what its last command prepared.
        ok = length <= 0xFFFF &&
             UsbSendCommand(kCmdTransfer, kSubFromLogger, 0, static_cast<std::uint16_t>(length)) == 1;
        if (ok) {
            // The length fits the 16-bit field by the check above; 0x10000 would otherwise be
            // announced as 0.
            const int got = eightPipe ? UsbReadPipe81(buffer, length) : UsbReadPipe82(buffer, length);
            ok = got == static_cast<int>(length);
        }
    } else if (kind >= kMemoryFirstSlave && !eightPipe) {
        ok = ReadMemoryOfSlave(kind - 10, address, length, buffer);
    } else {
        ok = ReadMemoryByAddress(eightPipe, address, length, buffer);
    }
    if (!ok) {
        // Overwrites the whole buffer, so that bytes from a partly finished read are not taken for
        // logger data.
        std::memset(buffer, 0x55, length);
        return 0;
    }
    return 1;
}

bool CUsbLink::ReadMemoryByAddress(bool eightPipe, std::uint32_t address, std::uint32_t length,
                                   std::uint8_t* buffer) {
    std::uint32_t total = length;
    std::uint32_t chunkMax = 16;
    if (eightPipe) {
        // Rounded down to a multiple of 8 and read in chunks of up to 16: 96 bytes take six
        // chunks, 20 bytes are read as 16.
        total = length & ~7u;
    } else {
        // Only 8, 16, 128 and 256 are asked for as they are. A request for 80 bytes reads 128 and
        // hands over the first 80; 256 takes two chunks.
        if (total != 8 && total != 16 && total != 128 && total != 256) total = 128;
        chunkMax = 128;
    }
    // The logger answers whole chunks: read into a buffer of the adjusted size
    // and hand the caller no more than it asked for.
    std::vector<std::uint8_t> read(total, 0);
    for (std::uint32_t done = 0; done < total;) {
        const std::uint32_t chunk = total - done < chunkMax ? total - done : chunkMax;
        const auto chunkWord = static_cast<std::uint16_t>(chunk);
        // Each chunk needs its own address command before the transfer command. Only the pipe-2
        // protocol names the chunk size in the address command too.
        if (UsbSendCommand(kCmdControl, kSubSelectAddress, address + done, eightPipe ? 0 : chunkWord) != 1 ||
            UsbSendCommand(kCmdTransfer, kSubFromLogger, 0, chunkWord) != 1)
            return false;
        const int got =
            eightPipe ? UsbReadPipe81(read.data() + done, chunk) : UsbReadPipe82(read.data() + done, chunk);
        // One short chunk fails the whole read, and the caller's buffer is not touched here.
        if (got != static_cast<int>(chunk)) return false;
        done += chunk;
    }
    std::memcpy(buffer, read.data(), total < length ? total : length);
    return true;
}

// Reads straight into the caller's buffer; after a failure UsbReadMemory overwrites what had
// arrived. 144 bytes go as 128 with 14/4, then 16 with 14/61.
bool CUsbLink::ReadMemoryOfSlave(int slot, std::uint32_t address, std::uint32_t length, std::uint8_t* buffer) {
    // The select command names the chunk's size: 14/61 for 16 bytes, 14/67
    // for 8, 14/4 for any other chunk (at most 128 bytes).
    constexpr std::uint32_t kChunkMax = 128;
    constexpr unsigned kReadLimitMs = 4800;
    UsbStartTimeout();
    // Kept apart from commandStart_, which each command restarts, because this limit covers all
    // chunks together.
    const std::uint64_t start = clock_.NowMs();
    for (std::uint32_t done = 0; done < length;) {
        const std::uint32_t chunk = length - done < kChunkMax ? length - done : kChunkMax;
        const int select = chunk == 16 ? kSubSelectSlave16 : chunk == 8 ? kSubSelectSlave8 : kSubSelectSlave;
        if (UsbSendCommand(kCmdControl, select, address + done, 0, static_cast<std::uint16_t>(slot)) != 1) {
            pelmora::Trace("CUsbLink::UsbReadMemory: error MEM_REQ");
            return false;
        }
        if (UsbSendCommand(kCmdTransfer, kSubFromLogger, 0, static_cast<std::uint16_t>(chunk)) != 1) {
            pelmora::Trace("CUsbLink::UsbReadMemory: error BULK");
            return false;
        }
        if (UsbReadPipe82(buffer + done, chunk) != static_cast<int>(chunk)) {
            pelmora::Trace("CUsbLink::UsbReadMemory: error READ_PIPE");
            return false;
        }
        done += chunk;
        // Checked after each chunk, so a read that completes too late is refused as well.
        if (clock_.NowMs() - start > kReadLimitMs) {
            pelmora::Trace("CUsbLink::UsbReadMemory: the read took longer than its limit");
            return false;
        }
    }
    return true;
}

// Selects the block, announces its length, then reads it. The length must fit in 16 bits, and a
// short answer is a failure.
bool CUsbLink::ReadBlockFromLogger(int sub, std::uint8_t pipe, std::uint8_t* buffer, std::size_t length) {
    if (UsbSendCommand(kCmdControl, sub) != 1) return false;
    if (UsbSendCommand(kCmdTransfer, kSubFromLogger, 0, static_cast<std::uint16_t>(length)) != 1) return false;
    const int got = pipe == kPipe81 ? UsbReadPipe81(buffer, length) : UsbReadPipe82(buffer, length);
    return got == static_cast<int>(length);
}

bool CUsbLink::ReadInfoEightPipe(tagLOGGER_INFO& info) {
    std::uint8_t identity[128];
    // If no hardware code is found the identity is not read, and the fields copied from it below
    // become 0xFF.
    std::memset(identity, 0xFF, sizeof identity);
    if (!ReadBlockFromLogger(kSubInfoBlock, kPipe81, reinterpret_cast<std::uint8_t*>(&info), sizeof info))
        return false;
    std::uint16_t code = 0xFFFF;
    int found = 0;
    // The sub-model decides first, the family only when the sub-model's low byte is 0xFF.
    // Sub-model 6 gives code 10, so the identity is read from 0xFFBF00.
    if ((info.subModel & 0xFF) != 0xFF)
        found = LookupHardwareCode(0, info.subModel, code);
    else if ((info.family & 0xFF) != 0xFF)
        found = LookupHardwareCode(info.family, 0, code);
    if (found == 1) {
        const std::uint32_t from = (code == 10 || code == 11) ? 0xFFBF00u : 0xFFA000u;
        if (UsbReadMemory(0, 1, from, 96, identity) != 1) return false;
    }
    auto* block = reinterpret_cast<std::uint8_t*>(&info);
    // Only bytes 4 to 5 and 48 to 95 come from the identity area; the rest stays as the logger
    // sent it.
    std::memcpy(block + 4, identity + 4, 2);
    std::memcpy(block + 48, identity + 48, 48);
    return true;
}

bool CUsbLink::ReadInfoPipe2(tagLOGGER_INFO& info) {
    if (!ReadBlockFromLogger(kSubInfoBlock, kPipe82, reinterpret_cast<std::uint8_t*>(&info), sizeof info))
        return false;
    auto* block = reinterpret_cast<std::uint8_t*>(&info);
    std::uint16_t code = 0xFFFF;
    // The result is ignored on purpose of the flow below: an unknown family leaves 0xFFFF and
    // takes the general branch, while code 19 keeps the block as received.
    LookupHardwareCode(info.family, 0, code);
    std::uint8_t area[128];
    if (code == 10 || code == 11) {
        if (UsbReadMemory(1, 1, 0xFFBF30, 80, area) != 1) return false;
        std::memcpy(block + 48, area, 80);
        if (UsbReadMemory(1, 1, 0xFF000A, 16, area) != 1) return false;
        block[62] = area[0];
        block[63] = area[1];
    } else if (code != 19) {
        // Family 22 gives code 14 and thus 0xF030 and 0x0E000A; other codes in this branch use the
        // 0xFF and 0xFE addresses.
        const std::uint32_t first = code == 14 ? 0xF030u : 0xFFA030u;
        const std::uint32_t second = code == 14 ? 0x0E000Au : 0xFE000Au;
        if (UsbReadMemory(1, 1, first, 128, area) != 1) return false;
        std::memcpy(block + 48, area, 80);
        if (UsbReadMemory(1, 1, second, 128, area) != 1) return false;
        // The first byte goes to 63 and the second to 62, the reverse of the branch for codes 10
        // and 11.
        block[63] = area[0];
        block[62] = area[1];
        block[25] = area[22];
        if (block[28] == 16) {
            // Going back 48 bytes reaches the start of the area, 0xFFA000 for 0xFFA030, so offsets
            // in area and block agree in the copies below.
            if (UsbReadMemory(1, 1, first - 48, 48, area) != 1) return false;
            std::memcpy(block + 4, area + 4, 4);
            std::memcpy(block + 16, area + 16, 4);
            std::memcpy(block + 40, area + 40, 4);
            std::memcpy(block + 32, area + 32, 2);
            // Sub-model 16 of family 6 is let go as soon as its identity is read.
            if (block[30] == 6) UsbClose();
        }
    }
    return true;
}

// Closes the device after the read whether it worked or not; the next command has to open it
// again. After a failure info may be partly filled.
bool CUsbLink::UsbReadLoggerInfoBlock(tagLOGGER_INFO& info, int protocolFlag) {
    if (UsbOpen() != 1) return false;
    std::memset(&info, 0, sizeof info);
    const bool read = protocolFlag == 0 ? ReadInfoEightPipe(info) : ReadInfoPipe2(info);
    UsbClose();
    return read;
}

// Replaces 0xFF in byte14 in either case, but returns true only for the marker 2, 1, 1. Such a
// block gets model number 10 and has its bytes 8 to 31 cleared.
bool CUsbLink::FixUpLoggerInfo(tagLOGGER_INFO& info) {
    if (info.byte14 == 0xFF) info.byte14 = 0;
    if (info.marker[0] != 2 || info.marker[1] != 1 || info.marker[2] != 1) return false;
    info.modelNumber = 10;
    std::memset(reinterpret_cast<std::uint8_t*>(&info) + 8, 0, 24);
    return true;
}

// Returns the model number, or 0 when the read failed or the marker is neither clear nor the one
// FixUpLoggerInfo knows.
std::uint32_t CUsbLink::UsbReadLoggerInfo(tagLOGGER_INFO& info) {
    // The protocol is known once the device is open.
    if (UsbOpen() != 1) return 0;
    if (!UsbReadLoggerInfoBlock(info, state_.usePipe2Protocol)) return 0;
    if (FixUpLoggerInfo(info)) return 10;
    const bool markerClear = info.marker[0] == 0 && info.marker[1] == 0 && info.marker[2] == 0 && info.marker[3] == 0;
    return markerClear ? info.modelNumber : 0;
}

// The failure value depends on the protocol: 0x80000000 for eight pipes, 0xFFFFFFFF for pipe 2 and
// for a device that does not open. Callers must test for both before using the result as an
// address.
std::uint32_t CUsbLink::UsbGetMemoryEnd() {
    if (UsbOpen() != 1) return 0xFFFFFFFF;
    std::uint8_t header[256]{};
    if (state_.usePipe2Protocol == 0) {
        if (UsbSendCommand(kCmdControl, kSubUsedMemory) != 1 ||
            UsbSendCommand(kCmdTransfer, kSubFromLogger, 0, 256) != 1 || UsbReadPipe81(header, 256) != 256) {
            UsbClose();
            return 0x80000000;
        }
        std::uint32_t end = 0;
        std::memcpy(&end, header, 4);
        return end;
    }
    if (UsbSendCommand(kCmdArea, kSubAreaByKind, 0, 0, 0, 0, 256, 0) != 1 ||
        UsbSendCommand(kCmdTransfer, kSubFromLogger, 0, 256) != 1 || UsbReadPipe82(header, 256) != 256) {
        UsbClose();
        return 0xFFFFFFFF;
    }
    // With the pipe-2 protocol the header is read but not evaluated; 0 only says that the exchange
    // worked.
    return 0;
}

// A result of 1 means the erase command was accepted in time; nothing is read back to confirm it.
// The device is closed afterwards.
int CUsbLink::UsbEraseLoggerMemory() {
    if (UsbOpen() != 1) return 0;
    const int sent = state_.usePipe2Protocol != 0 ? UsbSendCommand(kCmdArea, kSubErasePipe2)
                                                  : UsbSendCommand(kCmdControl, kSubEraseEightPipe);
    UsbClose();
    return sent == 1 ? 1 : 0;
}

// A nonzero sub-model is looked up and the family then ignored: family 5 alone gives 11, but with
// sub-model 6 the code is 10. Returns 1 when found, otherwise 216 or 42 with code 0xFFFF, so
// callers must compare with 1.
int CUsbLink::LookupHardwareCode(std::uint16_t family, std::uint16_t subModel, std::uint16_t& code) {
    struct Row {
        std::uint16_t key, code;
    };
    static constexpr Row kByFamily[] = {
        {5, 11},  {9, 11},  {12, 11}, {13, 11}, {2, 12},  {1025, 19}, {6, 13},  {6, 13},  {7, 12},
        {8, 10},  {11, 12}, {21, 18}, {24, 18}, {22, 14}, {23, 18},   {769, 15}, {0xFFFF, 0}};
    static constexpr Row kBySubModel[] = {
        {1, 12},  {2, 12},  {40, 12}, {67, 19}, {69, 19}, {4, 11},  {11, 13}, {6, 10},  {7, 11},
        {8, 11},  {9, 12},  {5, 12},  {18, 12}, {13, 11}, {14, 12}, {41, 12}, {19, 11}, {33, 11},
        {35, 11}, {23, 12}, {21, 12}, {51, 14}, {22, 14}, {49, 14}, {66, 14}, {52, 14}, {50, 14},
        {54, 14}, {56, 14}, {55, 14}, {10, 12}, {36, 12}, {34, 12}, {38, 12}, {53, 14}, {35, 14},
        {37, 11}, {64, 14}, {57, 16}, {65, 15}, {68, 14}, {71, 14}, {0xFFFF, 0}};
    code = 0xFFFF;
    const bool bySubModel = subModel != 0;
    const std::uint16_t key = bySubModel ? subModel : family;
    const Row* table = bySubModel ? kBySubModel : kByFamily;
    // The key 0xFFFF ends each table, so it must stay last and cannot be looked up itself.
    for (const Row* row = table; row->key != 0xFFFF; ++row) {
        if (row->key == key) {
            code = row->code;
            return 1;
        }
    }
    return bySubModel ? 216 : 42;
}

}  // namespace qeldownload
