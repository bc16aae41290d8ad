#pragma once
// The logger link: finds the logger among the USB devices, opens it, picks
// its command protocol from the descriptors, and builds, sends and times the
// logger's vendor commands; on top of them the reads of the information
// block, of memory and of the used-memory end, and the erase.
//
// One link drives one logger from one thread at a time (the download worker
// during a download, the dialog thread for the erase); it is not locked.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "download/logger/usb_com_port.h"
#include "download/logger/usb_transport.h"

namespace qeldownload {

// Vendor and product pairs of the logger.
constexpr UsbDeviceIds kLoggerIds{0x3C8A, 0x0101};
constexpr UsbDeviceIds kLoggerIdsAlt{0x0471, 0x0222};
// The logger's serial interface, a device of its own on the bus.
constexpr UsbDeviceIds kLoggerSerialIds{0x3C8A, 0x1001};

// The two classes of device the link searches for: the logger's own
// interface, reached through the transport, and serial interfaces (ttys).
enum class UsbDeviceClass { LoggerInterface, ComPort };

// Device kinds of the vendor check.
constexpr std::uint32_t kDeviceKindLogger = 0xA3C8A;
constexpr std::uint32_t kDeviceKindLogger102 = 0xB3C8A;
constexpr std::uint32_t kDeviceKindAlt = 0x471;

// Result code of a command that took longer than its limit.
constexpr int kCommandTimedOut = 57;

// Command types and the sub-commands the download program sends.
enum LoggerCommandType : int { kCmdTransfer = 12, kCmdArea = 13, kCmdControl = 14, kCmdMaintenance = 15 };
enum LoggerSubCommand : int {
    kSubSelectAddress = 1,    // 14/1
    kSubInfoBlock = 7,        // 14/7
    kSubUsedMemory = 16,      // 14/16
    kSubStartDownload = 17,   // 14/17
    kSubEraseEightPipe = 18,  // 14/18
    kSubEndDownload = 21,     // 14/21
    kSubAreaByKind = 13,      // 13/13
    kSubErasePipe2 = 7,       // 13/7
    kSubFromLogger = 1,       // 12/1
    kSubSelectSlave = 4,      // 14/4, 14/61 and 14/67: a slave's memory address
    kSubSelectSlave16 = 61,
    kSubSelectSlave8 = 67,
};

// Kinds of a memory read. 0 and 1 read the logger's memory by address; 3
// reads one transfer without an address; slot + 10 (11 and up) reads the
// memory of the slave logger in that slot.
constexpr int kMemoryWhole = 3;
constexpr int kMemoryFirstSlave = 11;

// Endpoints of the logger's pipes.
constexpr std::uint8_t kPipe81 = 0x81;
constexpr std::uint8_t kPipe82 = 0x82;
constexpr std::uint8_t kPipe01 = 0x01;
constexpr std::uint8_t kPipe02 = 0x02;

// The text shown when the udev rule is missing.
extern const char* const kUsbAccessDeniedText;
extern const char* const kUsbBusyText;

#pragma pack(push, 1)
// Logger information block (128 bytes), as the logger sends it.
struct tagLOGGER_INFO {
    std::uint8_t marker[4];       // 0   all zero for the model number to count; 2,1,1: forced model 10
    std::uint32_t modelNumber;    // 4   valid 1..250
    std::uint8_t bytes8[6];       // 8
    std::uint8_t byte14;          // 14  0xFF is read as 0
    std::uint8_t byte15;          // 15
    std::uint32_t serialNumber;   // 16
    std::uint8_t bytes20[8];      // 20  24-25: software level; 25 refreshed from the identity area
    std::uint16_t subModel;       // 28
    std::uint16_t family;         // 30
    std::uint8_t bytes32[96];     // 32  48..127 refreshed from the identity area
};
#pragma pack(pop)
static_assert(sizeof(tagLOGGER_INFO) == 128);
static_assert(offsetof(tagLOGGER_INFO, modelNumber) == 4);
static_assert(offsetof(tagLOGGER_INFO, byte14) == 14);
static_assert(offsetof(tagLOGGER_INFO, serialNumber) == 16);
static_assert(offsetof(tagLOGGER_INFO, subModel) == 28);
static_assert(offsetof(tagLOGGER_INFO, family) == 30);

struct UsbLinkState {
    bool deviceOpen = false;            // the transport holds the logger
    std::uint32_t deviceKind = 0;       // 0, kDeviceKindLogger, kDeviceKindLogger102 or kDeviceKindAlt
    std::uint16_t expectedProduct = 0x101;
    std::uint8_t deviceBusy = 0;        // the last open found the logger claimed by another program
    // Busy or AccessDenied when the last open found the logger but could not
    // have it; Opened otherwise.
    UsbOpenStatus openRefusal = UsbOpenStatus::Opened;
    std::uint8_t usePipe2Protocol = 1;  // 0: the eight-pipe protocol
    UsbDeviceIds device{};              // ids of the open (or last checked) device
    int hComPort = -1;                  // descriptor of the open serial interface; -1 when closed
    std::string comPortPath;            // device file of the serial interface last found
};

class CUsbLink {
public:
    CUsbLink(UsbTransport& transport, LoggerClock& clock) : transport_(transport), clock_(clock) {}
    ~CUsbLink() {
        UsbCloseComPort();
        UsbClose();
    }
    CUsbLink(const CUsbLink&) = delete;
    CUsbLink& operator=(const CUsbLink&) = delete;

    LoggerClock& Clock() { return clock_; }
    const UsbLinkState& State() const { return state_; }

    // --- device access
    // 1 when the logger is open (opening it when it is not), 0 otherwise.
    int UsbOpen();
    // Closes the device (whatever state it is in); 1.
    int UsbClose();
    bool UsbIsOpen() const { return state_.deviceOpen; }
    void UsbResetLinkState();
    // Finds, opens and checks the logger and sets the protocol flag; true when open.
    bool UsbOpenLogger();
    // Opens the first device whose ids pass UsbCheckDeviceIds; true when one is open.
    bool UsbFindDevice();
    // Whether an open that finds the logger held by another program, or closed
    // to this user, says so in a box (the default). A caller that tells the
    // user itself, once, with what follows from it, turns the box off and
    // reads State().openRefusal.
    void TellOpenRefusals(bool tell) { tellOpenRefusals_ = tell; }
    bool TellsOpenRefusals() const { return tellOpenRefusals_; }
    // True when a device that passes the vendor check is on the bus, open or
    // not: a transfer that failed while the logger stays listed was not
    // answered; one whose logger is gone lost its cable.
    bool UsbLoggerOnBus();
    // Device kind of a vendor/product pair: kDeviceKindLogger for 0x3C8A/0x0101
    // (0x0101 being the expected product), kDeviceKindAlt for 0x0471/0x0222, else 0.
    static std::uint32_t UsbCheckDeviceIds(UsbDeviceIds ids, std::uint16_t expectedProduct);
    // The protocol test on the descriptor chain: the eight-pipe protocol (0)
    // when the third descriptor reads 8 endpoints and interface class 0, else 1.
    static std::uint8_t ProtocolFromDescriptors(const std::uint8_t* chain, std::size_t length);

    // Bytes moved, or -1 (a call that moved nothing counts as failed).
    int UsbControlRequest(const std::uint8_t* data, std::size_t length, const std::uint8_t setup[8],
                          unsigned timeoutMs);
    int UsbReadPipe82(std::uint8_t* buffer, std::size_t length);
    int UsbReadPipe81(std::uint8_t* buffer, std::size_t length);
    int UsbWritePipe02(const std::uint8_t* buffer, std::size_t length);
    int UsbWritePipe01(const std::uint8_t* buffer, std::size_t length);

    int UsbEnsureOpen();
    int UsbReopenQuick();
    int UsbReopenReportBusy();
    int UsbReopenPatient();

    // --- further access that the download itself does not use
    // Where serial interfaces are listed and their device files lie.
    void SetSerialDeviceRoots(SerialDeviceRoots roots) { serialRoots_ = std::move(roots); }
    // Finds the logger's serial interface and opens it, held alone, into
    // hComPort (a port already open is closed first); 1, or 0 with the reason
    // in LastComPortError.
    int UsbFindComPort();
    // 1 when the serial interface is open (finding it when it is not), else 0.
    int UsbOpenComPort();
    // Closes hComPort; 1 when a port was open and closed, else 0.
    int UsbCloseComPort();
    const ComPortError& LastComPortError() const { return comPortError_; }
    // Opens the first present device of the class that passes the vendor
    // check: a logger interface stays with the transport (not taken for
    // commands, released by UsbClose), a serial interface goes into
    // hComPort. 1 when one is open, 0 when there is none.
    int UsbOpenByGuid(UsbDeviceClass deviceClass);
    // 1 when a device of the class that passes the vendor check can be opened
    // (it is closed again; one the link holds already counts), else 0.
    int UsbDeviceExists(UsbDeviceClass deviceClass);
    // When the logger exists, opens it (sharing the link's device) for one
    // of its endpoints; the endpoint's address as the pipe's handle, or -1
    // when there is no logger or it has no such endpoint.
    int UsbOpenPipe(std::uint8_t endpoint);
    // True when an endpoint descriptor of the chain has this address.
    static bool DescriptorsListEndpoint(const std::uint8_t* chain, std::size_t length, std::uint8_t endpoint);

    std::uint32_t GetDeviceKind() const { return state_.deviceKind; }
    std::uint8_t GetUsePipe2Protocol() const { return state_.usePipe2Protocol; }

    // --- commands
    // 1 when sent within its limit; 0 otherwise (the device is then closed,
    // unless the open itself failed).
    int UsbSendCommand(int type, int sub, std::uint32_t p1 = 0, std::uint16_t p2 = 0, std::uint16_t p3 = 0,
                       std::uint16_t p4 = 0, std::uint16_t p5 = 0, std::uint16_t p6 = 0);
    // As UsbSendCommand, judged against `limitMs` instead of the command's own limit.
    int UsbSendCommandWithin(unsigned limitMs, int type, int sub, std::uint32_t p1 = 0, std::uint16_t p2 = 0,
                             std::uint16_t p3 = 0, std::uint16_t p4 = 0, std::uint16_t p5 = 0,
                             std::uint16_t p6 = 0);
    int UsbSendCommandOrClose(int type, int sub, std::uint32_t p1 = 0, std::uint16_t p2 = 0,
                              std::uint16_t p3 = 0, std::uint16_t p4 = 0, std::uint16_t p5 = 0,
                              std::uint16_t p6 = 0);
    void UsbStartTimeout();
    // The status unchanged unless it is 1; then kCommandTimedOut when more than
    // `limitMs` passed since the start, else 1 (and the clock starts again).
    int UsbCheckTimeout(int status, unsigned limitMs);
    static unsigned CommandLimitMs(int type, int sub);
    // The packet and the data stage of the last command sent.
    const std::uint8_t* LastSetupPacket() const { return setup_; }
    const std::uint8_t* LastPayload() const { return payload_; }
    // 1, kCommandTimedOut, or 0 when the last command could not be sent.
    int LastCommandStatus() const { return lastStatus_; }

    // Reads `length` bytes of memory of the given kind into `buffer` (which
    // holds exactly `length` bytes). 1 when all were read; 0 with the buffer
    // filled with 0x55. The eight-pipe protocol reads every kind but 3 as
    // logger memory.
    int UsbReadMemory(int protocolFlag, int kind, std::uint32_t address, std::uint32_t length,
                      std::uint8_t* buffer);
    // The model number (0 on failure); the block is filled and fixed up.
    std::uint32_t UsbReadLoggerInfo(tagLOGGER_INFO& info);
    // The block as the eight-pipe (flag 0) or pipe-2 protocol reads it, with
    // the identity bytes refreshed but not fixed up; the device is opened
    // and closed. True when read.
    bool UsbReadLoggerInfoBlock(tagLOGGER_INFO& info, int protocolFlag);
    // Byte 14 of 0xFF becomes 0; bytes 0-2 of 2, 1, 1 force model number 10
    // and clear bytes 8-31. True when the model was forced.
    static bool FixUpLoggerInfo(tagLOGGER_INFO& info);
    // End of the used memory; 0 empty, 0x80000000 query failed, 0xFFFFFFFF
    // not open (or, in the pipe-2 protocol, a failed query).
    std::uint32_t UsbGetMemoryEnd();
    int UsbEraseLoggerMemory();
    // 1 and the code; 216 (sub-model unknown), 42 (family unknown) or 11, with 0xFFFF.
    static int LookupHardwareCode(std::uint16_t family, std::uint16_t subModel, std::uint16_t& code);

private:
    int ReopenTries(int busyResult, int pauseMs, bool* heldElsewhere = nullptr);
    bool ReadInfoEightPipe(tagLOGGER_INFO& info);
    bool ReadInfoPipe2(tagLOGGER_INFO& info);
    bool ReadMemoryByAddress(bool eightPipe, std::uint32_t address, std::uint32_t length, std::uint8_t* buffer);
    bool ReadMemoryOfSlave(int slot, std::uint32_t address, std::uint32_t length, std::uint8_t* buffer);
    bool ReadBlockFromLogger(int sub, std::uint8_t pipe, std::uint8_t* buffer, std::size_t length);
    // Opens the first serial interface whose USB ids `accept` takes; its
    // device file goes into comPortPath. The descriptor, or -1.
    int FindSerialDevice(const std::function<bool(UsbDeviceIds)>& accept);
    // The serial interface of a device that passes the logger's vendor check.
    int FindSerialDeviceOfLoggerIds();

    UsbTransport& transport_;
    LoggerClock& clock_;
    UsbLinkState state_{};
    std::uint8_t setup_[8]{};
    std::uint8_t payload_[9]{};
    std::uint64_t commandStart_ = 0;
    int lastStatus_ = 0;
    bool tellOpenRefusals_ = true;
    SerialDeviceRoots serialRoots_{};
    ComPortError comPortError_{};
};

}  // namespace qeldownload
