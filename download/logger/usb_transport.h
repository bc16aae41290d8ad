#pragma once
// The road to the logger, below the logger commands: a transport moves vendor
// control requests and bulk transfers to one opened device. The libusb
// transport talks to real hardware; the simulated logger answers from a memory
// image (tests and demos). The command layer above does not know which one it
// drives.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qeldownload {

struct UsbDeviceIds {
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
};

enum class UsbOpenStatus {
    Opened,
    NotFound,      // the device is gone
    Busy,          // another program has claimed the interface
    AccessDenied,  // no permission on the device node (udev rule missing)
    Failed,
};

class UsbTransport {
public:
    virtual ~UsbTransport() = default;

    // Vendor and product of every device on the bus, in bus order; the index
    // into this list is what OpenDevice takes.
    virtual std::vector<UsbDeviceIds> ListDevices() = 0;
    // Opens the device at `index` of the last ListDevices and claims interface 0.
    virtual UsbOpenStatus OpenDevice(std::size_t index) = 0;
    // Releases the interface and closes the device; harmless when none is open.
    virtual void CloseDevice() = 0;

    // The device descriptor, the configuration descriptor, the descriptor
    // of interface 0, alternate setting 0, and its endpoint descriptors, one
    // after the other; bytes written or -1.
    virtual int ReadDescriptors(std::uint8_t* buffer, std::size_t size) = 0;
    // Vendor request, host to device: the 8-byte setup packet and its data
    // stage. Bytes moved or -1.
    virtual int ControlOut(const std::uint8_t setup[8], const std::uint8_t* data, std::size_t length,
                           unsigned timeoutMs) = 0;
    // Bulk transfers on one endpoint (0x81/0x82 in, 0x01/0x02 out); bytes moved or -1.
    virtual int BulkIn(std::uint8_t endpoint, std::uint8_t* data, std::size_t length, unsigned timeoutMs) = 0;
    virtual int BulkOut(std::uint8_t endpoint, const std::uint8_t* data, std::size_t length,
                        unsigned timeoutMs) = 0;
};

// Millisecond ticks and waits of the logger link. The command time-outs, the
// open retries and the tests of both run on it.
class LoggerClock {
public:
    virtual ~LoggerClock() = default;
    virtual std::uint64_t NowMs() = 0;
    virtual void SleepMs(unsigned ms) = 0;
};

// The monotonic clock of the system.
class SteadyLoggerClock : public LoggerClock {
public:
    std::uint64_t NowMs() override;
    void SleepMs(unsigned ms) override;
};

// A clock that moves only when told to (or when slept on): time-outs become
// exact and tests never wait.
class ManualLoggerClock : public LoggerClock {
public:
    std::uint64_t NowMs() override { return now_.load(); }
    void SleepMs(unsigned ms) override { now_ += ms; }
    void Advance(std::uint64_t ms) { now_ += ms; }

private:
    std::atomic<std::uint64_t> now_{1000};
};

}  // namespace qeldownload
