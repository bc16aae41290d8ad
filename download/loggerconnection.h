#pragma once
// The logger the program talks to: the USB logger through libusb, or, for
// tests and demonstrations, a simulated logger answering from an image file.
// QELDOWNLOAD_SIMULATED_LOGGER=<image file> selects the simulated one;
// QELDOWNLOAD_SIMULATED_FAULT makes it fail the way a real logger can (see
// ApplySimulatedFault).
#include <memory>
#include <string>

#include "download/download_services.h"
#include "download/logger/simulated_logger.h"
#include "download/logger/usb_link.h"
#include "download/logger/usb_transport.h"

namespace qeldownload {

class LoggerConnection {
public:
    static constexpr const char* kSimulatedLoggerVariable = "QELDOWNLOAD_SIMULATED_LOGGER";
    static constexpr const char* kSimulatedFaultVariable = "QELDOWNLOAD_SIMULATED_FAULT";

    // The transport named by the environment.
    static std::unique_ptr<LoggerConnection> FromEnvironment();
    // The clock defaults to the system's monotonic one.
    explicit LoggerConnection(std::unique_ptr<UsbTransport> transport, std::unique_ptr<LoggerClock> clock = nullptr);
    ~LoggerConnection();

    // A simulated logger holding the logger memory and information block of
    // an image file in the layout the download writes; nullptr when the file
    // cannot be read or is no image.
    static std::unique_ptr<SimulatedLogger> SimulatedFromImage(const std::string& imageFile);
    // Makes the simulated logger fail as told: "held" (another program holds
    // the device), "unplugged-after-blocks=N" (it leaves the bus after N
    // memory blocks) or "short-blocks" (each memory block comes one byte
    // short). A logger model this program does not download, or an
    // information block that cannot be read, lie in the image itself. False
    // for a fault it does not know; the logger is then left as it was.
    static bool ApplySimulatedFault(SimulatedLogger& logger, const std::string& fault);

    // The logger parts of the dialog's services on this connection.
    void Wire(DownloadServices& services);
    // The conversion of an image into a test file.
    static void WireConversion(DownloadServices& services);

    CUsbLink& Link() { return link_; }
    UsbTransport& Transport() { return *transport_; }

private:
    std::unique_ptr<UsbTransport> transport_;
    std::unique_ptr<LoggerClock> clock_;
    CUsbLink link_;
};

}  // namespace qeldownload
