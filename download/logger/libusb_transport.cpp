/*
 * Reaches USB devices through libusb and supplies a steady clock and a sleep. ListDevices must run
 * first, because OpenDevice takes an index into the device list it keeps. A successful open leaves
 * a handle with interface 0 claimed, and the descriptor, control and bulk calls work on that
 * handle, answering -1 when there is none. The libusb context outlives both the list and the
 * handle, and without a context no device is listed or opened.
 */
#include "download/logger/libusb_transport.h"

#include <libusb.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

namespace qeldownload {

// Counts from the steady clock's own start, so only differences between two readings mean
// anything; changes to the system time don't disturb them.
std::uint64_t SteadyLoggerClock::NowMs() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SteadyLoggerClock::SleepMs(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

LibusbTransport::LibusbTransport() {
    // A null context marks a failed start: ListDevices then returns an empty list and OpenDevice
    // answers NotFound.
    if (libusb_init(&context_) != 0) context_ = nullptr;
}

// The order matters: the handle and the device references belong to the context, so both go before
// libusb_exit.
LibusbTransport::~LibusbTransport() {
    CloseDevice();
    ReleaseList();
    if (context_ != nullptr) libusb_exit(context_);
}

void LibusbTransport::ReleaseList() {
    // The 1 also drops the list's reference on each device. An open handle holds its own
    // reference, so a new listing doesn't invalidate it.
    if (list_ != nullptr) libusb_free_device_list(list_, 1);
    list_ = nullptr;
    listCount_ = 0;
}

std::vector<UsbDeviceIds> LibusbTransport::ListDevices() {
    std::vector<UsbDeviceIds> ids;
    if (context_ == nullptr) return ids;
    // Indexes from an earlier listing lose their meaning here, even if the new listing fails.
    ReleaseList();
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context_, &list);
    if (count < 0) return ids;
    list_ = list;
    listCount_ = static_cast<std::size_t>(count);
    for (std::size_t i = 0; i < listCount_; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(list_[i], &descriptor) == 0)
            ids.push_back({descriptor.idVendor, descriptor.idProduct});
        else
            ids.push_back({});
    }
    return ids;
}

// Closes the device already open before checking the index, so a failed call leaves nothing open.
UsbOpenStatus LibusbTransport::OpenDevice(std::size_t index) {
    CloseDevice();
    if (context_ == nullptr || index >= listCount_) return UsbOpenStatus::NotFound;
    libusb_device_handle* handle = nullptr;
    const int opened = libusb_open(list_[index], &handle);
    if (opened == LIBUSB_ERROR_ACCESS) return UsbOpenStatus::AccessDenied;
    if (opened == LIBUSB_ERROR_NO_DEVICE) return UsbOpenStatus::NotFound;
    if (opened != 0) return UsbOpenStatus::Failed;
    // A kernel driver bound to the interface would keep the claim from us.
    libusb_set_auto_detach_kernel_driver(handle, 1);
    // The handle is stored only after the claim succeeds; until then each failure has to close the
    // local handle itself.
    const int claim = libusb_claim_interface(handle, 0);
    if (claim != 0) {
        libusb_close(handle);
        if (claim == LIBUSB_ERROR_BUSY) return UsbOpenStatus::Busy;
        if (claim == LIBUSB_ERROR_ACCESS) return UsbOpenStatus::AccessDenied;
        if (claim == LIBUSB_ERROR_NO_DEVICE) return UsbOpenStatus::NotFound;
        return UsbOpenStatus::Failed;
    }
    handle_ = handle;
    claimed_ = true;
    return UsbOpenStatus::Opened;
}

// Does nothing when no device is open, so repeated calls are harmless. The interface is released
// while its handle still exists.
void LibusbTransport::CloseDevice() {
    if (handle_ == nullptr) return;
    if (claimed_) libusb_release_interface(handle_, 0);
    libusb_close(handle_);
    handle_ = nullptr;
    claimed_ = false;
}

// Rebuilds the descriptors byte by byte from libusb's parsed structures: device, first
// configuration, then the first setting of its first interface with its endpoints. Returns the
// bytes copied, cut to size, or -1. With two endpoints that is 18 + 9 + 9 + 2 * 7 = 50 bytes.
int LibusbTransport::ReadDescriptors(std::uint8_t* buffer, std::size_t size) {
    if (handle_ == nullptr || buffer == nullptr) return -1;
    libusb_device* device = libusb_get_device(handle_);
    libusb_device_descriptor deviceDescriptor{};
    if (libusb_get_device_descriptor(device, &deviceDescriptor) != 0) return -1;
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_config_descriptor(device, 0, &config) != 0) return -1;

    std::uint8_t chain[256]{};
    std::size_t used = 0;
    chain[used++] = 18;
    chain[used++] = LIBUSB_DT_DEVICE;
    std::memcpy(chain + used, &deviceDescriptor.bcdUSB, 2);  // little-endian host
    used += 2;
    chain[used++] = deviceDescriptor.bDeviceClass;
    chain[used++] = deviceDescriptor.bDeviceSubClass;
    chain[used++] = deviceDescriptor.bDeviceProtocol;
    chain[used++] = deviceDescriptor.bMaxPacketSize0;
    std::memcpy(chain + used, &deviceDescriptor.idVendor, 2);
    used += 2;
    std::memcpy(chain + used, &deviceDescriptor.idProduct, 2);
    used += 2;
    std::memcpy(chain + used, &deviceDescriptor.bcdDevice, 2);
    used += 2;
    chain[used++] = deviceDescriptor.iManufacturer;
    chain[used++] = deviceDescriptor.iProduct;
    chain[used++] = deviceDescriptor.iSerialNumber;
    chain[used++] = deviceDescriptor.bNumConfigurations;

    chain[used++] = 9;
    chain[used++] = LIBUSB_DT_CONFIG;
    // This is the device's own total, which can exceed the bytes gathered here, since further
    // interfaces, other settings and class-specific descriptors are not added.
    std::memcpy(chain + used, &config->wTotalLength, 2);
    used += 2;
    chain[used++] = config->bNumInterfaces;
    chain[used++] = config->bConfigurationValue;
    chain[used++] = config->iConfiguration;
    chain[used++] = config->bmAttributes;
    chain[used++] = config->MaxPower;

    if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
        const libusb_interface_descriptor& alt = config->interface[0].altsetting[0];
        chain[used++] = 9;
        chain[used++] = LIBUSB_DT_INTERFACE;
        chain[used++] = alt.bInterfaceNumber;
        chain[used++] = alt.bAlternateSetting;
        chain[used++] = alt.bNumEndpoints;
        chain[used++] = alt.bInterfaceClass;
        chain[used++] = alt.bInterfaceSubClass;
        chain[used++] = alt.bInterfaceProtocol;
        chain[used++] = alt.iInterface;
        // The 36 bytes before the endpoints leave room for 31 of them (36 + 31 * 7 = 253); the
        // bound stops a larger count from overrunning chain.
        for (std::uint8_t i = 0; i < alt.bNumEndpoints && used + 7 <= sizeof chain; ++i) {
            const libusb_endpoint_descriptor& endpoint = alt.endpoint[i];
            chain[used++] = 7;
            chain[used++] = LIBUSB_DT_ENDPOINT;
            chain[used++] = endpoint.bEndpointAddress;
            chain[used++] = endpoint.bmAttributes;
            std::memcpy(chain + used, &endpoint.wMaxPacketSize, 2);
            used += 2;
            chain[used++] = endpoint.bInterval;
        }
    }
    libusb_free_config_descriptor(config);
    const std::size_t copied = used < size ? used : size;
    std::memcpy(buffer, chain, copied);
    return static_cast<int>(copied);
}

int LibusbTransport::ControlOut(const std::uint8_t setup[8], const std::uint8_t* data, std::size_t length,
                                unsigned timeoutMs) {
    if (handle_ == nullptr || length > 0xFFFF) return -1;
    std::uint16_t value = 0, index = 0;
    // Value and index lie low byte first in the setup packet: bytes 0x34, 0x12 give 0x1234 on a
    // little-endian host. Bytes 6 and 7 are not read; the length argument decides the size.
    std::memcpy(&value, setup + 2, 2);
    std::memcpy(&index, setup + 4, 2);
    std::uint8_t stage[0x100]{};
    // The stage buffer limits the data to 256 bytes; longer requests are refused rather than cut.
    if (length > sizeof stage) return -1;
    if (data != nullptr && length > 0) std::memcpy(stage, data, length);
    const int moved = libusb_control_transfer(handle_, setup[0], setup[1], value, index, stage,
                                              static_cast<std::uint16_t>(length), timeoutMs);
    return moved < 0 ? -1 : moved;
}

int LibusbTransport::Bulk(std::uint8_t endpoint, std::uint8_t* data, std::size_t length, unsigned timeoutMs) {
    if (handle_ == nullptr || data == nullptr || length > static_cast<std::size_t>(INT_MAX)) return -1;
    int moved = 0;
    const int rc = libusb_bulk_transfer(handle_, endpoint, data, static_cast<int>(length), &moved, timeoutMs);
    // A read ended by a short packet succeeds with fewer bytes than asked, so callers must compare
    // the count. A timeout gives -1 even if some bytes had already moved.
    return rc == 0 ? moved : -1;
}

int LibusbTransport::BulkIn(std::uint8_t endpoint, std::uint8_t* data, std::size_t length, unsigned timeoutMs) {
    // Bit 7 of the endpoint address gives the direction: 0x81 passes here, 0x02 is refused.
    if ((endpoint & LIBUSB_ENDPOINT_IN) == 0) return -1;
    return Bulk(endpoint, data, length, timeoutMs);
}

int LibusbTransport::BulkOut(std::uint8_t endpoint, const std::uint8_t* data, std::size_t length,
                             unsigned timeoutMs) {
    if ((endpoint & LIBUSB_ENDPOINT_IN) != 0 || length > 0x10000) return -1;
    // libusb takes a non-const buffer for both directions.
    std::vector<std::uint8_t> copy(data, data + length);
    return Bulk(endpoint, copy.data(), copy.size(), timeoutMs);
}

}  // namespace qeldownload
