/*
 * Checks how USB serial ttys are listed, and how a CUsbLink finds, opens, holds and closes one,
 * without real hardware. A test builds a sysfs and device tree in a temporary folder, links its
 * device files to the slave sides of pseudo-terminals, points the code at those roots, and then
 * reads the link's state and last error. Checks that depend on file permissions or on another
 * program's hold run in a forked child with some capabilities removed, because root would pass
 * them. The tree and the pseudo-terminals have to outlive every call that uses them.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "download/logger/simulated_logger.h"
#include "download/logger/usb_com_port.h"
#include "download/logger/usb_link.h"
#include "platform/notifier.h"
#include "tests/platform/temp_folder.h"

namespace qeldownload {
namespace {

namespace fs = std::filesystem;

// A made-up /sys and /dev laid out as the kernel lays them out: each tty is
// listed in sys/class/tty as a link to its folder under sys/devices, whose
// `device` link leads to the USB interface (cdc-acm) or to a port folder
// below it (usb-serial); the USB device's folder holds idVendor and
// idProduct as four hexadecimal digits.
class FakeSystem {
public:
    // Both folders exist from the start, so an empty system reads as a list with no ttys rather
    // than as a missing list, and AddDeviceFile has a folder to put its links in.
    FakeSystem() {
        fs::create_directories(roots.sysfs / "class" / "tty");
        fs::create_directories(roots.devices);
    }

    void AddAcmTty(const std::string& name, const std::string& vendor, const std::string& product) {
        const fs::path interface = AddUsbDevice(vendor, product);
        ListTty(name, interface / "tty" / name, interface);
    }
    // The port folder sits between the interface and the tty, so the ids are two levels above the
    // target of the `device` link, against one level for AddAcmTty.
    void AddUsbSerialTty(const std::string& name, const std::string& vendor, const std::string& product) {
        const fs::path port = AddUsbDevice(vendor, product) / name;
        ListTty(name, port / "tty" / name, port);
    }
    void AddPlatformTty(const std::string& name) {
        const fs::path device = roots.sysfs / "devices" / "platform" / "serial8250";
        ListTty(name, device / "tty" / name, device);
    }
    // The empty device path makes ListTty leave out the `device` link, so nothing leads from this
    // tty to a USB device.
    void AddVirtualTty(const std::string& name) { ListTty(name, roots.sysfs / "devices" / "virtual" / "tty" / name, {}); }
    // The target may lie outside the fake tree, such as a pseudo-terminal's slave or /dev/null.
    // Adding a name that is already there throws.
    void AddDeviceFile(const std::string& name, const fs::path& target) {
        fs::create_symlink(target, roots.devices / name);
    }

    // Has to stay declared before `roots`, whose initializer calls folder.Path(); members are
    // initialized in order of declaration.
    pelmora::testing::TempFolder folder;
    SerialDeviceRoots roots{folder.Path() / "sys", folder.Path() / "dev"};

private:
    static void Write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    // The folder of its interface 0.
    fs::path AddUsbDevice(const std::string& vendor, const std::string& product) {
        // Each call makes a new device folder, 1-1, then 1-2 and so on, so two devices with the
        // same ids in one system don't share files.
        const std::string name = "1-" + std::to_string(nextPort_++);
        const fs::path device = roots.sysfs / "devices" / "pci0000:00" / "0000:00:14.0" / "usb1" / name;
        Write(device / "idVendor", vendor + "\n");
        Write(device / "idProduct", product + "\n");
        const fs::path interface = device / (name + ":1.0");
        fs::create_directories(interface);
        Write(interface / "bInterfaceClass", "02\n");
        return interface;
    }
    void ListTty(const std::string& name, const fs::path& ttyFolder, const fs::path& device) {
        // This write also creates ttyFolder and its parents, which have to exist before the
        // `device` link can be made inside it.
        Write(ttyFolder / "dev", "166:0\n");
        // The link is relative, as in sysfs: from 1-1:1.0/tty/ttyACM0 to the interface 1-1:1.0 it
        // reads "../..".
        if (!device.empty()) fs::create_directory_symlink(fs::relative(device, ttyFolder), ttyFolder / "device");
        const fs::path list = roots.sysfs / "class" / "tty";
        fs::create_directory_symlink(fs::relative(ttyFolder, list), list / name);
    }

    int nextPort_ = 1;
};

// A pseudo-terminal: its slave side is a real tty to stand for the device file.
class Pty {
public:
    // Any failed step leaves slave_ empty, which is what tests assert on before relying on the
    // terminal. O_NOCTTY keeps it from becoming the test program's controlling terminal.
    Pty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128]{};
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0 &&
            ::ptsname_r(master_, name, sizeof name) == 0)
            slave_ = name;
    }
    // The slave's device file lasts only as long as the master is open, so a Pty has to stay in
    // scope while its tty is in use.
    ~Pty() {
        if (master_ >= 0) ::close(master_);
    }
    // A copy would close the same master descriptor a second time.
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    const fs::path& Slave() const { return slave_; }

private:
    int master_ = -1;
    fs::path slave_;
};

// The device number identifies the tty itself, whatever path or symbolic link it was opened
// through; 0 when fstat fails.
dev_t DeviceOf(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? info.st_rdev : 0;
}

dev_t DeviceOf(const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_rdev : 0;
}

// Runs `check` in a child process without the capabilities that let root
// pass file permissions and another program's hold on a tty, as an ordinary
// user runs; true when the check held.
bool RunAsOrdinaryUser(const std::function<bool()>& check) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    // The child works on a copy of the test's memory, so what `check` changes is not seen by the
    // parent, and only the exit status carries the result back. It ends with _exit because
    // returning would run the test's destructors, removing the shared temporary folder, and go on
    // with the remaining tests in a second process.
    if (child == 0) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        // Version 3 of the capability interface spreads the bits over two 32-bit words, hence the
        // array of two.
        __user_cap_data_struct data[2]{};
        bool dropped = ::syscall(SYS_capget, &header, data) == 0;
        for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER, CAP_SYS_ADMIN}) {
            // The quotient picks the word and the remainder the bit: CAP_SYS_ADMIN, 21, is bit 21
            // of data[0]. Clearing the permitted bit as well keeps the child from raising the
            // capability again.
            data[capability / 32].effective &= ~(1u << (capability % 32));
            data[capability / 32].permitted &= ~(1u << (capability % 32));
        }
        dropped = dropped && ::syscall(SYS_capset, &header, data) == 0;
        ::_exit(dropped && check() ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return false;
    // A child killed by a signal has no exit code and counts as a failed check.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string Reason(int error) { return std::error_code(error, std::generic_category()).message(); }

// The order of members matters: the clock is passed to the logger, and both are passed to the
// link, so they are built before it and destroyed after it.
struct LinkOnFakeSystem {
    FakeSystem system;
    ManualLoggerClock clock;
    SimulatedLogger logger{&clock};
    CUsbLink link{logger, clock};
    LinkOnFakeSystem() { link.SetSerialDeviceRoots(system.roots); }
};

// ttyACM1 is added before ttyACM0 but expected after it, so the result has to come sorted by name
// and not in the order of adding. The virtual and platform ttys have no USB device above them and
// must be left out.
TEST(ListUsbSerialDevices, ListsTheTtysOfUsbDevicesWithTheirIds) {
    FakeSystem system;
    system.AddVirtualTty("tty0");
    system.AddPlatformTty("ttyS0");
    system.AddAcmTty("ttyACM1", "3c8a", "1001");
    system.AddAcmTty("ttyACM0", "0483", "5740");
    system.AddUsbSerialTty("ttyUSB0", "0403", "6001");
    system.AddAcmTty("ttyACM2", "3c8g", "1001");  // not hexadecimal: not a device id
    std::vector<UsbSerialDevice> found;
    std::error_code error;
    ASSERT_TRUE(ListUsbSerialDevices(system.roots, found, error)) << error.message();
    // Stops the test on a wrong count, since the loop below indexes the three expected entries by
    // the position in `found`.
    ASSERT_EQ(found.size(), 3u);
    const struct {
        const char* name;
        std::uint16_t vendor, product;
    } expected[] = {{"ttyACM0", 0x0483, 0x5740}, {"ttyACM1", 0x3C8A, 0x1001}, {"ttyUSB0", 0x0403, 0x6001}};
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].name, expected[i].name);
        EXPECT_EQ(found[i].ids.vendor, expected[i].vendor) << expected[i].name;
        EXPECT_EQ(found[i].ids.product, expected[i].product) << expected[i].name;
        EXPECT_EQ(found[i].node, system.roots.devices / expected[i].name);
    }
}

TEST(ListUsbSerialDevices, AListThatCannotBeReadIsAnError) {
    FakeSystem system;
    system.AddAcmTty("ttyACM0", "3c8a", "1001");
    SerialDeviceRoots elsewhere{system.folder.Path() / "no-sys", system.roots.devices};
    // Starts with one entry, so that the final check shows a failed call empties the list instead
    // of leaving old results.
    std::vector<UsbSerialDevice> found{UsbSerialDevice{}};
    std::error_code error;
    EXPECT_FALSE(ListUsbSerialDevices(elsewhere, found, error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    EXPECT_TRUE(found.empty());
}

TEST(UsbOpenComPort, OpensTheLoggersSerialInterfaceAndHoldsItAlone) {
    LinkOnFakeSystem f;
    Pty loggerInterfaceTty, serialInterface;
    ASSERT_FALSE(serialInterface.Slave().empty());
    // The logger's own interface with a tty comes first; it is not the serial interface.
    f.system.AddAcmTty("ttyACM0", "3c8a", "0101");
    f.system.AddDeviceFile("ttyACM0", loggerInterfaceTty.Slave());
    // The vendor is in capitals here and in small letters elsewhere; both spellings have to match.
    f.system.AddAcmTty("ttyACM1", "3C8A", "1001");
    f.system.AddDeviceFile("ttyACM1", serialInterface.Slave());

    ASSERT_EQ(f.link.UsbOpenComPort(), 1) << ComPortErrorText(f.link.LastComPortError());
    const int fd = f.link.State().hComPort;
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(::isatty(fd));
    // Tells the two pseudo-terminals apart: a link that had taken ttyACM0 would hold a tty with
    // another device number.
    EXPECT_EQ(DeviceOf(fd), DeviceOf(serialInterface.Slave()));
    EXPECT_EQ(f.link.State().comPortPath, (f.system.roots.devices / "ttyACM1").string());
    EXPECT_EQ(f.link.UsbOpenComPort(), 1);  // an open port is kept
    EXPECT_EQ(f.link.State().hComPort, fd);

    // Another program finds it held; the user is told as for the logger.
    const bool keptOut = RunAsOrdinaryUser([&] {
        pelmora::MessageCapture capture;
        CUsbLink other(f.logger, f.clock);
        other.SetSerialDeviceRoots(f.system.roots);
        return other.UsbOpenComPort() == 0 && other.LastComPortError().failure == ComPortFailure::Busy &&
               other.State().deviceBusy == 1 && other.State().hComPort == -1 && capture.Messages().size() == 1 &&
               capture.Messages()[0].text == "ANOTHER PROGRAM UTILIZES USB";
    });
    EXPECT_TRUE(keptOut);

    EXPECT_EQ(f.link.UsbCloseComPort(), 1);
    EXPECT_EQ(f.link.State().hComPort, -1);
    // Comes before anything else is opened, because the system may give the same descriptor number
    // to the next file.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // the descriptor is closed
    EXPECT_EQ(f.link.UsbCloseComPort(), 0);
    // A second link can open the tty now, so the hold ended with the close.
    EXPECT_TRUE(RunAsOrdinaryUser([&] {
        CUsbLink other(f.logger, f.clock);
        other.SetSerialDeviceRoots(f.system.roots);
        return other.UsbOpenComPort() == 1;
    }));
}

TEST(UsbOpenComPort, AMissingOrWrongTtyIsAnErrorWithItsReason) {
    enum Setup { NoDeviceList, OtherDevicesOnly, NoDeviceFile, NotATty, AFolder };
    // NotConnected has no errno because the list was read without error and merely held no match.
    // /dev/null opens but is no terminal, hence ENOTTY, and a folder opened for writing gives
    // EISDIR.
    const struct Case {
        Setup setup;
        ComPortFailure failure;
        const char* file;  // below the fake root
        int reason;        // errno, 0 for none
    } cases[] = {
        {NoDeviceList, ComPortFailure::NoDeviceList, "sys/class/tty", ENOENT},
        {OtherDevicesOnly, ComPortFailure::NotConnected, "sys/class/tty", 0},
        {NoDeviceFile, ComPortFailure::NoDeviceFile, "dev/ttyACM0", ENOENT},
        {NotATty, ComPortFailure::NotSerial, "dev/ttyACM0", ENOTTY},
        {AFolder, ComPortFailure::OpenFailed, "dev/ttyACM0", EISDIR},
    };
    for (const Case& c : cases) {
        // Each case gets a new tree, since several of them add the same name, ttyACM0.
        LinkOnFakeSystem f;
        switch (c.setup) {
        case NoDeviceList:
            fs::remove_all(f.system.roots.sysfs);
            break;
        case OtherDevicesOnly:
            // Has the vendor of the serial interface but another product, so a match on the vendor
            // alone would fail this case.
            f.system.AddAcmTty("ttyACM0", "3c8a", "0101");
            f.system.AddUsbSerialTty("ttyUSB0", "0403", "6001");
            f.system.AddPlatformTty("ttyS0");
            break;
        case NoDeviceFile:
            f.system.AddAcmTty("ttyACM0", "3c8a", "1001");
            break;
        case NotATty:
            f.system.AddAcmTty("ttyACM0", "3c8a", "1001");
            f.system.AddDeviceFile("ttyACM0", "/dev/null");
            break;
        case AFolder:
            f.system.AddAcmTty("ttyACM0", "3c8a", "1001");
            fs::create_directory(f.system.roots.devices / "ttyACM0");
            break;
        }
        pelmora::MessageCapture capture;
        EXPECT_EQ(f.link.UsbOpenComPort(), 0) << c.file;
        EXPECT_EQ(f.link.State().hComPort, -1);
        const ComPortError& error = f.link.LastComPortError();
        EXPECT_EQ(error.failure, c.failure) << c.file;
        const std::string file = (f.system.folder.Path() / c.file).string();
        EXPECT_EQ(error.file, file);
        const std::string text = ComPortErrorText(error);
        EXPECT_NE(text.find(file), std::string::npos) << text;
        if (c.reason != 0) {
            EXPECT_NE(text.find(Reason(c.reason)), std::string::npos) << text;
        }
        EXPECT_NE(text.find("then try again"), std::string::npos) << text;
        EXPECT_TRUE(capture.Messages().empty());  // told by whoever asked
    }
}

TEST(UsbOpenComPort, AForbiddenTtyNamesTheGroupToJoin) {
    LinkOnFakeSystem f;
    Pty serialInterface;
    ASSERT_FALSE(serialInterface.Slave().empty());
    // Mode 0 shuts out the owner too, so the open is refused even though the child keeps the user
    // id that created the terminal.
    ASSERT_EQ(::chmod(serialInterface.Slave().c_str(), 0), 0);
    f.system.AddAcmTty("ttyACM0", "3c8a", "1001");
    f.system.AddDeviceFile("ttyACM0", serialInterface.Slave());
    EXPECT_TRUE(RunAsOrdinaryUser([&] {
        // The open comes first, and the error is read in the child as well, because the parent's
        // copy of the link never learns of this attempt.
        if (f.link.UsbOpenComPort() != 0 || f.link.State().hComPort != -1) return false;
        const ComPortError& error = f.link.LastComPortError();
        const std::string text = ComPortErrorText(error);
        return error.failure == ComPortFailure::AccessDenied &&
               text.find(f.link.State().comPortPath) != std::string::npos &&
               text.find(Reason(EACCES)) != std::string::npos && text.find("dialout") != std::string::npos;
    }));
}

// A search by device class takes the serial interface of a device that
// passes the logger's vendor check; the open one is held, the one that is
// only looked for is let go at once.
TEST(UsbOpenByGuid, ComPortClassTakesTheTtyOfTheLoggersIds) {
    // The ids that UsbOpenComPort looks for, 3c8a:1001, are not found by this search, and
    // 3c8a:0102 shows that the product counts as well as the vendor.
    const struct Case {
        const char* vendor;
        const char* product;
        int found;
    } cases[] = {{"3c8a", "0101", 1}, {"0471", "0222", 1}, {"3c8a", "1001", 0}, {"3c8a", "0102", 0}};
    for (const Case& c : cases) {
        LinkOnFakeSystem f;
        Pty tty;
        f.system.AddAcmTty("ttyACM0", c.vendor, c.product);
        f.system.AddDeviceFile("ttyACM0", tty.Slave());
        EXPECT_EQ(f.link.UsbDeviceExists(UsbDeviceClass::ComPort), c.found) << c.vendor << ":" << c.product;
        // Holds whether or not a device was found: looking for one leaves no port open.
        EXPECT_EQ(f.link.State().hComPort, -1);
        ASSERT_EQ(f.link.UsbOpenByGuid(UsbDeviceClass::ComPort), c.found) << c.vendor << ":" << c.product;
        if (c.found == 0) {
            // Nothing was opened in this case, so there is no port to compare or close.
            EXPECT_EQ(f.link.LastComPortError().failure, ComPortFailure::NotConnected);
            continue;
        }
        EXPECT_EQ(DeviceOf(f.link.State().hComPort), DeviceOf(tty.Slave()));
        // The link's own hold must not make the device look absent or busy to the same link.
        EXPECT_EQ(f.link.UsbDeviceExists(UsbDeviceClass::ComPort), 1);  // the held one counts
        EXPECT_EQ(f.link.UsbCloseComPort(), 1);
    }
}

}  // namespace
}  // namespace qeldownload
