#pragma once
// A logger that lives in memory: it answers the vendor commands and pipe
// reads of the logger protocol from an image (information block, identity
// area, used-memory end, memory) and can be told to misbehave. Tests drive the
// whole download through it; a demo can download from it without hardware.
//
// Requests are answered through a dispatch table keyed by command type and
// sub-command, so further commands are added with SetHandler.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "download/logger/usb_transport.h"

namespace qeldownload {

// One vendor command as the logger received it.
struct SimulatedRequest {
    std::uint8_t setup[8]{};
    std::vector<std::uint8_t> payload;
    int type = 0;
    int sub = 0;
    std::uint32_t address = 0;  // type 12/14/15: the 24/32-bit address parameter
    std::uint16_t length = 0;   // type 12/14/15: the 16-bit length parameter
};

class SimulatedLogger : public UsbTransport {
public:
    // What a handler may answer: false refuses the request.
    using Handler = std::function<bool(SimulatedLogger&, const SimulatedRequest&)>;

    // The clock is advanced by the configured stalls; may be null.
    explicit SimulatedLogger(ManualLoggerClock* clock = nullptr);

    // --- the image
    UsbDeviceIds ids{0x3C8A, 0x0101};
    bool eightPipe = true;                       // descriptors: 8 endpoints, class 0
    std::vector<std::uint8_t> infoBlock = std::vector<std::uint8_t>(128, 0);
    std::vector<std::uint8_t> memory;            // logger memory from address 0
    std::uint32_t usedEnd = 0;                   // first word of the used-memory header
    // Identity area: bytes readable by address (14/1 + 12/1), for the
    // addresses outside the logger memory.
    std::map<std::uint32_t, std::uint8_t> identity;
    void SetIdentityBytes(std::uint32_t address, const std::vector<std::uint8_t>& bytes);

    // --- misbehaviour
    bool present = true;          // false: not on the bus, every call fails
    UsbOpenStatus openStatus = UsbOpenStatus::Opened;  // what an open answers
    // Requests refused (type, sub).
    std::vector<std::pair<int, int>> refused;
    // The n-th request of this kind (counted from 1) is refused; 0 = none.
    std::pair<int, int> refuseNthOf{0, 0};
    int refuseNth = 0;
    // Requests that take this long (the clock moves on while they run).
    std::map<std::pair<int, int>, unsigned> stallMs;
    // Every bulk read answers this many bytes fewer than asked (0 = full).
    std::size_t shortBy = 0;
    // The logger vanishes after this many memory blocks were read (-1 = never).
    int disappearAfterBlocks = -1;
    // Called with every request as it arrives, before it is answered.
    std::function<void(const SimulatedRequest&)> onRequest;

    // --- the dispatch table
    void SetHandler(int type, int sub, Handler handler) { handlers_[{type, sub}] = std::move(handler); }
    // Data that the next bulk read on 0x81/0x82 returns (handlers call it).
    void QueueRead(std::vector<std::uint8_t> data) { pending_ = std::move(data); }
    // Where the next 12/1 reads from: the bytes `source` gives for the
    // address and the length the 12/1 announces; without a source, the
    // logger's own image.
    using Source = std::function<std::vector<std::uint8_t>(std::uint32_t address, std::size_t length)>;
    void SelectAddress(std::uint32_t address, Source source = {});
    // Bytes of the image at an address (memory, else identity, else 0).
    std::vector<std::uint8_t> ReadAddress(std::uint32_t address, std::size_t length) const;

    // --- what happened
    const std::vector<SimulatedRequest>& Requests() const { return requests_; }
    bool Sent(int type, int sub) const;
    // Every bulk read asked for and every bulk write made: the endpoint and
    // the length.
    const std::vector<std::pair<std::uint8_t, std::size_t>>& BulkReads() const { return bulkReads_; }
    const std::vector<std::pair<std::uint8_t, std::size_t>>& BulkWrites() const { return bulkWrites_; }
    int BlocksRead() const { return blocksRead_; }
    int Opens() const { return opens_; }
    // For each close asked for, how many requests the logger had received by then.
    const std::vector<std::size_t>& Closes() const { return closes_; }
    bool IsOpen() const { return open_; }
    bool Erased() const { return erased_; }
    // The bytes of the last bulk write on 0x01/0x02.
    const std::vector<std::uint8_t>& LastWrite() const { return lastWrite_; }

    // --- UsbTransport
    std::vector<UsbDeviceIds> ListDevices() override;
    UsbOpenStatus OpenDevice(std::size_t index) override;
    void CloseDevice() override;
    int ReadDescriptors(std::uint8_t* buffer, std::size_t size) override;
    int ControlOut(const std::uint8_t setup[8], const std::uint8_t* data, std::size_t length,
                   unsigned timeoutMs) override;
    int BulkIn(std::uint8_t endpoint, std::uint8_t* data, std::size_t length, unsigned timeoutMs) override;
    int BulkOut(std::uint8_t endpoint, const std::uint8_t* data, std::size_t length, unsigned timeoutMs) override;

private:
    void InstallStandardHandlers();

    ManualLoggerClock* clock_;
    std::map<std::pair<int, int>, Handler> handlers_;
    std::vector<SimulatedRequest> requests_;
    std::vector<std::uint8_t> pending_;
    std::vector<std::uint8_t> lastWrite_;
    std::vector<std::pair<std::uint8_t, std::size_t>> bulkReads_;
    std::vector<std::pair<std::uint8_t, std::size_t>> bulkWrites_;
    std::uint32_t selectedAddress_ = 0;
    Source selectedSource_;
    bool pendingIsBlock_ = false;
    bool open_ = false;
    bool selectPending_ = false;
    bool erased_ = false;
    int blocksRead_ = 0;
    int opens_ = 0;
    std::vector<std::size_t> closes_;
};

}  // namespace qeldownload
