/*
 * Declares a logger transport that reaches the device through libusb and is used through the
 * UsbTransport interface. The libusb types are only forward declared, so code that includes this
 * header needs no libusb header. One object carries the whole connection state: the context, a
 * device list with its count, a device handle and a claimed flag.
 */
#pragma once
// The transport to a real logger through libusb-1.0.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "download/logger/usb_transport.h"

struct libusb_context;
struct libusb_device;
struct libusb_device_handle;

namespace qeldownload {

class LibusbTransport : public UsbTransport {
public:
    LibusbTransport();
    ~LibusbTransport() override;
    // The members are raw libusb pointers, so a copy would leave two objects holding the same
    // context, list and handle; copying is therefore ruled out.
    LibusbTransport(const LibusbTransport&) = delete;
    LibusbTransport& operator=(const LibusbTransport&) = delete;

    // False when libusb could not be initialised; every operation then fails
    // the way an absent logger does.
    bool IsAvailable() const { return context_ != nullptr; }

    std::vector<UsbDeviceIds> ListDevices() override;
    UsbOpenStatus OpenDevice(std::size_t index) override;
    void CloseDevice() override;
    int ReadDescriptors(std::uint8_t* buffer, std::size_t size) override;
    int ControlOut(const std::uint8_t setup[8], const std::uint8_t* data, std::size_t length,
                   unsigned timeoutMs) override;
    int BulkIn(std::uint8_t endpoint, std::uint8_t* data, std::size_t length, unsigned timeoutMs) override;
    int BulkOut(std::uint8_t endpoint, const std::uint8_t* data, std::size_t length, unsigned timeoutMs) override;

private:
    void ReleaseList();
    int Bulk(std::uint8_t endpoint, std::uint8_t* data, std::size_t length, unsigned timeoutMs);

    libusb_context* context_ = nullptr;
    libusb_device** list_ = nullptr;
    std::size_t listCount_ = 0;
    libusb_device_handle* handle_ = nullptr;
    bool claimed_ = false;
};

}  // namespace qeldownload
