#include "download/logger/usb_com_port.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fstream>

namespace qeldownload {
namespace fs = std::filesystem;

namespace {

// A sysfs id file holds four hexadecimal digits and a newline ("3c8a\n").
bool ReadHexId(const fs::path& file, std::uint16_t& value) {
    std::ifstream in(file);
    std::string text;
    if (!(in >> text)) return false;
    unsigned parsed = 0;
    const char* end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, parsed, 16);
    if (failure != std::errc{} || stop != end || parsed > 0xFFFF) return false;
    value = static_cast<std::uint16_t>(parsed);
    return true;
}

// The ids of the USB device a tty belongs to. The tty's device folder is the
// USB interface for an ACM tty and a port folder below the interface for a
// usb-serial tty, so the device's own folder is at most two levels up.
bool UsbIdsOf(fs::path folder, UsbDeviceIds& ids) {
    for (int up = 0; up < 3 && !folder.empty(); ++up, folder = folder.parent_path()) {
        std::uint16_t vendor = 0, product = 0;
        if (ReadHexId(folder / "idVendor", vendor) && ReadHexId(folder / "idProduct", product)) {
            ids = {vendor, product};
            return true;
        }
    }
    return false;
}

ComPortFailure FailureOfOpen(int error) {
    switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
        return ComPortFailure::NoDeviceFile;
    case EACCES:
    case EPERM:
        return ComPortFailure::AccessDenied;
    case EBUSY:
        return ComPortFailure::Busy;
    default:
        return ComPortFailure::OpenFailed;
    }
}

std::string Reason(int error) { return std::error_code(error, std::generic_category()).message(); }

}  // namespace

bool ListUsbSerialDevices(const SerialDeviceRoots& roots, std::vector<UsbSerialDevice>& found,
                          std::error_code& error) {
    found.clear();
    error.clear();
    fs::directory_iterator entry(roots.sysfs / "class" / "tty", error);
    if (error) return false;
    // A failed step ends the walk: the list is then not trusted at all.
    while (!error && entry != fs::directory_iterator()) {
        std::error_code ignored;
        // Virtual ttys have no device; those of other buses carry no USB ids.
        const fs::path device = fs::canonical(entry->path() / "device", ignored);
        UsbDeviceIds ids;
        if (!ignored && UsbIdsOf(device, ids)) {
            const std::string name = entry->path().filename().string();
            found.push_back({name, roots.devices / name, ids});
        }
        entry.increment(error);
    }
    if (error) {
        found.clear();
        return false;
    }
    std::sort(found.begin(), found.end(),
              [](const UsbSerialDevice& a, const UsbSerialDevice& b) { return a.name < b.name; });
    return true;
}

int OpenSerialDevice(const fs::path& node, ComPortError& error) {
    error = {};
    // Not blocking on the open: a tty may wait for its carrier otherwise.
    const int fd = ::open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int cause = errno;
        error = {FailureOfOpen(cause), node.string(), Reason(cause)};
        return -1;
    }
    // Held alone, as the logger cannot serve two programs; a file that is
    // no tty refuses this.
    if (::ioctl(fd, TIOCEXCL) != 0) {
        const int cause = errno;
        ::close(fd);
        error = {ComPortFailure::NotSerial, node.string(), Reason(cause)};
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

bool CloseSerialDevice(int fd) {
    // The hold belongs to the tty, not to the descriptor: a tty that stays
    // in use (by the kernel or another descriptor) would keep others out.
    ::ioctl(fd, TIOCNXCL);
    return ::close(fd) == 0;
}

std::string ComPortErrorText(const ComPortError& error) {
    const std::string reconnect = ".\n\nUnplug the logger, plug it in again, then try again.";
    switch (error.failure) {
    case ComPortFailure::None:
        return {};
    case ComPortFailure::NoDeviceList:
        return "The list of serial devices " + error.file + " cannot be read: " + error.reason +
               ".\n\nThe logger's serial interface is searched there: check that the system's device "
               "folder (sysfs) is mounted, then try again.";
    case ComPortFailure::NotConnected:
        return "No serial interface of the logger is connected: none of the serial devices listed in " +
               error.file + " belongs to it.\n\nConnect the logger with its USB cable, then try again.";
    case ComPortFailure::NoDeviceFile:
    case ComPortFailure::OpenFailed:
        return "The logger's serial interface " + error.file + " cannot be opened: " + error.reason + reconnect;
    case ComPortFailure::NotSerial:
        return "The logger's serial interface " + error.file + " is not a serial device: " + error.reason +
               reconnect;
    case ComPortFailure::AccessDenied:
        return "This user may not open the logger's serial interface " + error.file + ": " + error.reason +
               ".\n\nAdd the user to the group that owns " + error.file +
               " (usually dialout), log in again, then try again.";
    case ComPortFailure::Busy:
        return "The logger's serial interface " + error.file + " is held by another program: " + error.reason +
               ".\n\nClose the other program, then try again.";
    }
    return {};
}

}  // namespace qeldownload
