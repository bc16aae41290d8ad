/*
 * Plays the part of a USB data logger in memory, so that download code can run without a device.
 * ControlOut decodes each request, records it, applies the configured delays and refusals, and
 * passes it to the handler stored for its type and sub-code. Handlers prepare bytes in pending_,
 * which the next BulkIn hands over and clears, so a request has to come before the read that
 * fetches its answer. Transfers work only while the device is present and open. The recorded
 * requests, reads, writes, opens and closes show afterwards what the host did.
 */
#include "download/logger/simulated_logger.h"

#include <algorithm>
#include <cstring>

namespace qeldownload {

// The clock may be null; configured stalls then have no effect.
SimulatedLogger::SimulatedLogger(ManualLoggerClock* clock) : clock_(clock) { InstallStandardHandlers(); }

// Lays bytes over the memory image without changing it. ReadAddress prefers them, and a second
// call for the same address replaces the earlier byte.
void SimulatedLogger::SetIdentityBytes(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) identity[address + static_cast<std::uint32_t>(i)] = bytes[i];
}

// Always gives exactly length bytes. For each address an identity byte wins over memory, and an
// address found in neither reads as 0.
std::vector<std::uint8_t> SimulatedLogger::ReadAddress(std::uint32_t address, std::size_t length) const {
    std::vector<std::uint8_t> bytes(length, 0);
    for (std::size_t i = 0; i < length; ++i) {
        // Summed in 64 bits so that a range running past 0xFFFFFFFF does not wrap round to the
        // start of memory; the identity lookup does use the wrapped 32-bit address.
        const std::uint64_t at = static_cast<std::uint64_t>(address) + i;
        const auto found = identity.find(static_cast<std::uint32_t>(at));
        if (found != identity.end())
            bytes[i] = found->second;
        else if (at < memory.size())
            bytes[i] = memory[at];
    }
    return bytes;
}

// Arms a single 12/1 request. That request uses up the selection, even if it turns out to ask for
// a memory block. An empty source means the bytes come from ReadAddress.
void SimulatedLogger::SelectAddress(std::uint32_t address, Source source) {
    selectedAddress_ = address;
    selectedSource_ = std::move(source);
    selectPending_ = true;
}

// Counts refused requests too, because ControlOut records a request before judging it.
bool SimulatedLogger::Sent(int type, int sub) const {
    return std::any_of(requests_.begin(), requests_.end(),
                       [&](const SimulatedRequest& r) { return r.type == type && r.sub == sub; });
}

void SimulatedLogger::InstallStandardHandlers() {
    // 14/7: the information block follows.
    SetHandler(14, 7, [](SimulatedLogger& logger, const SimulatedRequest&) {
        logger.QueueRead(logger.infoBlock);
        return true;
    });
    // 14/1: the next 12/1 reads from this address.
    SetHandler(14, 1, [](SimulatedLogger& logger, const SimulatedRequest& request) {
        logger.SelectAddress(request.address);
        return true;
    });
    // 14/16 (eight-pipe) and 13/13 of kind 0 (pipe-2): the used-memory header.
    auto usedHeader = [](SimulatedLogger& logger, const SimulatedRequest&) {
        // The header is 256 bytes with the end of used memory in the first four and zeros after
        // it.
        std::vector<std::uint8_t> header(256, 0);
        std::memcpy(header.data(), &logger.usedEnd, 4);
        logger.QueueRead(std::move(header));
        return true;
    };
    SetHandler(14, 16, usedHeader);
    SetHandler(13, 13, usedHeader);
    // 14/17 and 14/21 open and close the download state; nothing to answer.
    SetHandler(14, 17, [](SimulatedLogger&, const SimulatedRequest&) { return true; });
    SetHandler(14, 21, [](SimulatedLogger&, const SimulatedRequest&) { return true; });
    // Zeroes the memory but keeps its size, and leaves the identity bytes as they are.
    auto erase = [](SimulatedLogger& logger, const SimulatedRequest&) {
        std::fill(logger.memory.begin(), logger.memory.end(), std::uint8_t{0});
        logger.usedEnd = 0;
        logger.erased_ = true;
        return true;
    };
    SetHandler(14, 18, erase);
    SetHandler(13, 7, erase);
    // 12/1: announces the transfer the next pipe read carries.
    SetHandler(12, 1, [](SimulatedLogger& logger, const SimulatedRequest& request) {
        logger.pendingIsBlock_ = false;
        // A length word of 0 announces 64 KB.
        const std::size_t length = request.length == 0 ? 0x10000 : request.length;
        if ((request.address & 0x800000) != 0) {
            // A memory block: request address A carries memory A-0x100 .. A-1.
            const std::uint32_t a = request.address & 0x7FFFFF;
            // For request address 0x800300 the flag is removed and the block starts at 0x200.
            // Below 0x100 the subtraction would wrap, so such requests read from address 0.
            logger.pending_ = logger.ReadAddress(a >= 0x100 ? a - 0x100 : 0, length);
            logger.pendingIsBlock_ = true;
        } else if (logger.selectPending_) {
            logger.pending_ = logger.selectedSource_ ? logger.selectedSource_(logger.selectedAddress_, length)
                                                     : logger.ReadAddress(logger.selectedAddress_, length);
        } else {
            // With no address selected, bytes already pending stay and are cut or padded with
            // zeros to the announced length.
            logger.pending_.resize(length, 0);
        }
        logger.selectPending_ = false;
        logger.selectedSource_ = {};
        return true;
    });
}

std::vector<UsbDeviceIds> SimulatedLogger::ListDevices() {
    if (!present) return {};
    return {UsbDeviceIds{0x1D6B, 0x0002}, ids};  // a root hub first, as on a real bus
}

// The index refers to the list from ListDevices, where the logger stands at 1 behind the hub. A
// configured failure is returned before anything is counted as an opening.
UsbOpenStatus SimulatedLogger::OpenDevice(std::size_t index) {
    if (!present || index != 1) return UsbOpenStatus::NotFound;
    if (openStatus != UsbOpenStatus::Opened) return openStatus;
    open_ = true;
    ++opens_;
    return UsbOpenStatus::Opened;
}

void SimulatedLogger::CloseDevice() {
    open_ = false;
    // Stores how many requests had been sent by then, which shows where in the sequence the close
    // took place.
    closes_.push_back(requests_.size());
}

int SimulatedLogger::ReadDescriptors(std::uint8_t* buffer, std::size_t size) {
    if (!present || !open_) return -1;
    // Eight pipes in and out for the eight-pipe logger, one pair for the other.
    static constexpr std::uint8_t kEightPipes[] = {0x81, 0x01, 0x82, 0x02, 0x83, 0x03, 0x84, 0x04};
    static constexpr std::uint8_t kTwoPipes[] = {0x82, 0x02};
    // Holds the device descriptor at 0, the configuration at 18, the interface at 27 and the
    // 7-byte endpoints from 36 on. It is sized for eight pipes, 92 bytes; the two-pipe logger uses
    // 50.
    std::uint8_t chain[36 + 7 * sizeof kEightPipes]{};
    chain[0] = 18;
    chain[1] = 1;  // device
    std::memcpy(chain + 8, &ids.vendor, 2);
    std::memcpy(chain + 10, &ids.product, 2);
    chain[17] = 1;
    chain[18] = 9;
    chain[19] = 2;  // configuration
    chain[22] = 1;
    chain[27] = 9;
    chain[28] = 4;  // interface 0, alternate 0
    chain[31] = eightPipe ? 8 : 2;
    chain[32] = eightPipe ? 0 : 0xFF;
    std::size_t used = 36;
    // The loop runs on the endpoint count just stored in the interface descriptor, so the count
    // and the entries that follow cannot disagree.
    for (std::size_t i = 0; i < chain[31]; ++i) {
        chain[used] = 7;
        chain[used + 1] = 5;  // endpoint
        chain[used + 2] = eightPipe ? kEightPipes[i] : kTwoPipes[i];
        chain[used + 3] = 2;  // bulk
        chain[used + 4] = 64;
        used += 7;
    }
    // A smaller buffer gets the beginning of the chain, and the result says how much was copied.
    const std::size_t copied = std::min(size, used);
    std::memcpy(buffer, chain, copied);
    return static_cast<int>(copied);
}

int SimulatedLogger::ControlOut(const std::uint8_t setup[8], const std::uint8_t* data, std::size_t length,
                                unsigned) {
    if (!present || !open_) return -1;
    SimulatedRequest request;
    std::memcpy(request.setup, setup, 8);
    request.payload.assign(data, data + length);
    request.type = setup[1];
    // Bytes beyond the payload read as 0, so a short payload can be decoded without reading
    // outside it.
    const auto byte = [&](std::size_t i) -> std::uint32_t { return i < length ? data[i] : 0; };
    switch (request.type) {
    case 12:
        request.address = byte(0) | (byte(1) << 8) | (byte(2) << 16);
        request.length = static_cast<std::uint16_t>(byte(3) | (byte(4) << 8));
        request.sub = static_cast<int>(byte(5));
        break;
    case 13:
        request.sub = static_cast<int>(byte(0));
        request.length = static_cast<std::uint16_t>(byte(5) | (byte(6) << 8));
        break;
    case 14:
        request.sub = static_cast<int>(byte(0));
        // The upper half of the address travels in the setup packet's index field, not in the
        // payload: payload bytes 0x34 0x12 with setup[4] = 0x05 give 0x051234.
        request.address = byte(1) | (byte(2) << 8) | (static_cast<std::uint32_t>(setup[4] | (setup[5] << 8)) << 16);
        request.length = static_cast<std::uint16_t>(byte(4) | (byte(5) << 8));
        break;
    default:
        request.sub = static_cast<int>(byte(0));
        request.address = byte(1) | (byte(2) << 8) | (byte(3) << 16);
        request.length = static_cast<std::uint16_t>(byte(4) | (byte(5) << 8));
        break;
    }
    // Recorded before any refusal, which the count for refuseNth below depends on. The callback
    // also runs first, so changes it makes to stalls, refusals or handlers already apply to this
    // request.
    requests_.push_back(request);
    if (onRequest) onRequest(request);

    const auto key = std::make_pair(request.type, request.sub);
    const auto stall = stallMs.find(key);
    if (stall != stallMs.end()) {
        // The request completes late; judging it is the host's business.
        if (clock_ != nullptr) clock_->Advance(stall->second);
    }
    if (std::find(refused.begin(), refused.end(), key) != refused.end()) return -1;
    if (refuseNth > 0 && key == refuseNthOf) {
        const auto sameKind = std::count_if(requests_.begin(), requests_.end(), [&](const SimulatedRequest& r) {
            return r.type == key.first && r.sub == key.second;
        });
        // The count includes the present request: with refuseNth at 2 the first one passes, the
        // second is refused and the third passes again.
        if (sameKind == refuseNth) return -1;
    }
    const auto handler = handlers_.find(key);
    // A request without a handler fails in the same way as one whose handler returns false.
    if (handler == handlers_.end() || !handler->second(*this, request)) return -1;
    return static_cast<int>(length);
}

int SimulatedLogger::BulkIn(std::uint8_t endpoint, std::uint8_t* data, std::size_t length, unsigned) {
    if (!present || !open_ || (endpoint != 0x81 && endpoint != 0x82) || data == nullptr) return -1;
    bulkReads_.emplace_back(endpoint, length);
    if (pendingIsBlock_) {
        // A negative setting switches this off. With 3, three blocks are delivered and the fourth
        // block read makes the device vanish; other reads do not count.
        if (disappearAfterBlocks >= 0 && blocksRead_ >= disappearAfterBlocks) {
            present = false;
            open_ = false;
            return -1;
        }
        ++blocksRead_;
    }
    std::size_t answer = std::min(length, pending_.size());
    // Simulates a short transfer: 64 pending bytes with shortBy at 10 give 54. If shortBy is as
    // large as the answer or larger, the result is 0 and not a wrapped number.
    answer = answer > shortBy ? answer - shortBy : 0;
    std::memcpy(data, pending_.data(), answer);
    // Whatever did not fit into this read is dropped, so each announced transfer can be fetched
    // once; a further read gives 0 bytes.
    pending_.clear();
    pendingIsBlock_ = false;
    return static_cast<int>(answer);
}

// Accepts the whole length at once and triggers no handler. Every write is listed with its
// endpoint and length, but only the latest contents are kept.
int SimulatedLogger::BulkOut(std::uint8_t endpoint, const std::uint8_t* data, std::size_t length, unsigned) {
    if (!present || !open_ || (endpoint != 0x01 && endpoint != 0x02)) return -1;
    bulkWrites_.emplace_back(endpoint, length);
    if (data != nullptr) lastWrite_.assign(data, data + length);
    return static_cast<int>(length);
}

}  // namespace qeldownload
