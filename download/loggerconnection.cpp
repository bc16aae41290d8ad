/*
 * Builds the connection to a logger, real or simulated, and hands it to the dialog as callbacks.
 * The environment picks the transport once, at creation; from there one link carries downloads and
 * erasures alike. A simulated logger is rebuilt from a saved image by undoing the layout of that
 * file, and a fault may then be set on it. The conversion needs no connection and stands apart.
 */
#include "download/loggerconnection.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "download/logger/gestioneimd.h"
#include "download/logger/imd_download.h"
#include "download/logger/libusb_transport.h"
#include "platform/notifier.h"

namespace qeldownload {

std::unique_ptr<LoggerConnection> LoggerConnection::FromEnvironment() {
    const char* image = std::getenv(kSimulatedLoggerVariable);
    if (image && *image) {
        if (std::unique_ptr<SimulatedLogger> simulated = SimulatedFromImage(image)) {
            const char* fault = std::getenv(kSimulatedFaultVariable);
            // An unknown fault is only traced: the simulated logger then runs without one.
            if (fault && *fault && !ApplySimulatedFault(*simulated, fault))
                pelmora::Trace(std::string("LoggerConnection: unknown simulated fault '") + fault + "'");
            return std::make_unique<LoggerConnection>(std::move(simulated));
        }
        // A named image that cannot be read: a logger that is not there.
        auto absent = std::make_unique<SimulatedLogger>();
        absent->present = false;
        return std::make_unique<LoggerConnection>(std::move(absent));
    }
    return std::make_unique<LoggerConnection>(std::make_unique<LibusbTransport>());
}

// The link is built from the two objects owned here, so transport_ and clock_ must stay declared
// before link_: members are made in that order and destroyed in reverse.
LoggerConnection::LoggerConnection(std::unique_ptr<UsbTransport> transport, std::unique_ptr<LoggerClock> clock)
    : transport_(std::move(transport)),
      clock_(clock ? std::move(clock) : std::make_unique<SteadyLoggerClock>()),
      link_(*transport_, *clock_) {}

LoggerConnection::~LoggerConnection() = default;

std::unique_ptr<SimulatedLogger> LoggerConnection::SimulatedFromImage(const std::string& imageFile) {
    std::ifstream in(imageFile, std::ios::binary);
    if (!in) return nullptr;
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Four bytes are compared, so the zero after the letters must match too. The size check also
    // keeps the subtraction below from wrapping.
    if (bytes.size() < kImdExtraBytes || std::memcmp(bytes.data(), "IMD", 4) != 0) return nullptr;
    auto logger = std::make_unique<SimulatedLogger>();
    logger->infoBlock.assign(bytes.begin() + kImdInfoOffset, bytes.begin() + kImdInfoOffset + 128);
    // The memory lies from 65536 on; the time stamp stands at the start of
    // the block after the used memory, and only zeros follow it.
    const std::size_t memorySize = bytes.size() - kImdExtraBytes;
    const auto memory = bytes.begin() + static_cast<std::ptrdiff_t>(kImdMemoryOffset);
    // The scan starts six bytes past the memory, since the stamp of a full memory lies behind it.
    std::size_t last = memorySize + 6;
    while (last > 0 && memory[static_cast<std::ptrdiff_t>(last - 1)] == 0) --last;
    // Rounds the last non-zero byte down to its 256-byte block: with last = 600 that byte is 599,
    // and the used end becomes 512.
    const std::size_t stamp = last == 0 ? 0 : ((last - 1) / 256) * 256;
    logger->memory.assign(memory, memory + static_cast<std::ptrdiff_t>(memorySize));
    // The stamp is no logger data and is wiped. With a full memory of 1024 bytes it may stand at
    // 1024, and min leaves nothing to clear.
    std::fill(logger->memory.begin() + static_cast<std::ptrdiff_t>(std::min(stamp, memorySize)), logger->memory.end(), 0);
    logger->usedEnd = static_cast<std::uint32_t>(stamp);
    // The identity area gives back what the download copied from it into the
    // stored information block: the model number and bytes 48 to 95.
    std::vector<std::uint8_t> identity(96, 0);
    std::copy_n(logger->infoBlock.begin() + 4, 2, identity.begin() + 4);
    std::copy_n(logger->infoBlock.begin() + 48, 48, identity.begin() + 48);
    logger->SetIdentityBytes(0xFFBF00, identity);
    logger->SetIdentityBytes(0xFFA000, identity);
    return logger;
}

bool LoggerConnection::ApplySimulatedFault(SimulatedLogger& logger, const std::string& fault) {
    if (fault == "held") {
        logger.openStatus = UsbOpenStatus::Busy;
        return true;
    }
    if (fault == "short-blocks") {
        // The information block and the used-memory header stay whole: the
        // blocks after the start of the download come short.
        logger.SetHandler(kCmdControl, kSubStartDownload, [](SimulatedLogger& l, const SimulatedRequest&) {
            l.shortBy = 1;
            return true;
        });
        return true;
    }
    const std::string unplugged = "unplugged-after-blocks=";
    if (fault.rfind(unplugged, 0) == 0 && fault.size() > unplugged.size()) {
        int blocks = 0;
        for (std::size_t i = unplugged.size(); i < fault.size(); ++i) {
            // The limit is tested before each multiplication, so the number cannot overflow:
            // 100000 may still take one digit, 1000000 none. The logger is changed only after the
            // loop, so "12x" leaves it as it was.
            if (fault[i] < '0' || fault[i] > '9' || blocks > 100000) return false;
            blocks = blocks * 10 + (fault[i] - '0');
        }
        logger.disappearAfterBlocks = blocks;
        return true;
    }
    return false;
}

// The callbacks keep a pointer to this connection, which must outlive the services and the
// processes made from them.
void LoggerConnection::Wire(DownloadServices& services) {
    services.makeProcess = [this](tagDOWNLOAD_STATE& state) {
        return std::make_unique<CQelDownloadProcess>(state, MakeImdDownload(link_));
    };
    services.eraseLogger = [this](tagDOWNLOAD_STATE& state) {
        // Without an open link nothing is erased, and the 0 lets the dialog try again at a later
        // save.
        if (UsbOpenWithRetry(link_, state) != 1) return 0;
        link_.UsbEraseLoggerMemory();
        link_.UsbClose();
        return 1;
    };
}

void LoggerConnection::WireConversion(DownloadServices& services) {
    services.convert = [](const std::string& imdPath, const std::string& drkPath, const PARGAR& pargar,
                          const PARGAR2& pargar2, int& lapCount, DownloadServices::ConvertFailure& failure) {
        tagTEST_INFO info{};
        info.parGar = pargar;
        info.parGar2 = pargar2;
        CGestioneIMD converter;
        if (converter.CreateDRK(imdPath, drkPath, info) != 1) {
            // The reason is copied out here because the converter ends with this call.
            failure = {converter.LastFailure(), converter.LastWriteError()};
            return 0;
        }
        converter.GetLapCount(lapCount);
        return 1;
    };
    services.checkImage = [](const std::string& imdPath) { return CGestioneIMD().CheckImage(imdPath); };
}

}  // namespace qeldownload
