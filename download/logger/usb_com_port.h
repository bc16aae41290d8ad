#pragma once
// The serial interfaces of USB devices: each is a tty that the kernel lists
// under <sysfs>/class/tty (its `device` link leads into the USB device's
// folder, which holds idVendor and idProduct) and creates as a device file
// of the same name under /dev. The logger's serial interface is found among
// them by vendor and product.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "download/logger/usb_transport.h"

namespace qeldownload {

// Where the serial devices are listed and where their device files lie.
struct SerialDeviceRoots {
    std::filesystem::path sysfs{"/sys"};
    std::filesystem::path devices{"/dev"};
};

struct UsbSerialDevice {
    std::string name;            // "ttyACM0"
    std::filesystem::path node;  // its device file
    UsbDeviceIds ids;            // of the USB device it belongs to
};

// The ttys that belong to USB devices, in name order; ttys of other buses
// and virtual ones are left out. False with `error` when the list itself
// cannot be read.
bool ListUsbSerialDevices(const SerialDeviceRoots& roots, std::vector<UsbSerialDevice>& found,
                          std::error_code& error);

// Why a serial interface could not be opened.
enum class ComPortFailure {
    None,
    NoDeviceList,  // <sysfs>/class/tty cannot be read
    NotConnected,  // no listed tty belongs to the device searched for
    NoDeviceFile,  // the tty is listed but its device file is missing or gone
    NotSerial,     // the device file is not a tty
    AccessDenied,  // this user may not open the device file
    Busy,          // another program holds the tty
    OpenFailed,    // any other reason
};

struct ComPortError {
    ComPortFailure failure = ComPortFailure::None;
    std::string file;    // the list searched or the device file
    std::string reason;  // the system's words
};

// The message for the user: the file, the reason and what to do; empty for None.
std::string ComPortErrorText(const ComPortError& error);

// Opens a tty for reading and writing, held by this process alone (as
// another program holding it keeps us out); the descriptor, or -1 and `error`.
int OpenSerialDevice(const std::filesystem::path& node, ComPortError& error);
// Lets go of the hold and closes the descriptor; true when it closed.
bool CloseSerialDevice(int fd);

}  // namespace qeldownload
