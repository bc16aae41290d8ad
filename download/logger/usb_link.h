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
#include <string>

#include "download/logger/usb_transport.h"

namespace qeldownload {

// Vendor and product pairs of the logger.
constexpr UsbDeviceIds kLoggerIds{0x3C8A, 0x0101};
constexpr UsbDeviceIds kLoggerIdsAlt{0x0471, 0x0222};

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
};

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
    std::uint8_t usePipe2Protocol = 1;  // 0: the eight-pipe protocol
    UsbDeviceIds device{};              // ids of the open (or last checked) device
};

class CUsbLink {
public:
    CUsbLink(UsbTransport& transport, LoggerClock& clock) : transport_(transport), clock_(clock) {}
    ~CUsbLink() { UsbClose(); }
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

    std::uint32_t GetDeviceKind() const { return state_.deviceKind; }
    std::uint8_t GetUsePipe2Protocol() const { return state_.usePipe2Protocol; }

    // --- commands
    // 1 when sent within its limit; 0 otherwise (the device is then closed,
    // unless the open itself failed).
    int UsbSendCommand(int type, int sub, std::uint32_t p1 = 0, std::uint16_t p2 = 0, std::uint16_t p3 = 0,
                       std::uint16_t p4 = 0, std::uint16_t p5 = 0, std::uint16_t p6 = 0);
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

    // Reads `length` bytes of logger memory into `buffer` (which holds exactly
    // `length` bytes). 1 when all were read; 0 with the buffer filled with 0x55.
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
    int ReopenTries(int busyResult, int pauseMs);
    bool ReadInfoEightPipe(tagLOGGER_INFO& info);
    bool ReadInfoPipe2(tagLOGGER_INFO& info);
    bool ReadBlockFromLogger(int sub, std::uint8_t pipe, std::uint8_t* buffer, std::size_t length);

    UsbTransport& transport_;
    LoggerClock& clock_;
    UsbLinkState state_{};
    std::uint8_t setup_[8]{};
    std::uint8_t payload_[9]{};
    std::uint64_t commandStart_ = 0;
    int lastStatus_ = 0;
};

}  // namespace qeldownload
