#include "download/logger/imd_download.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "_common_code/gestione_drk/qelgestionefiledrk_io.h"
#include "platform/notifier.h"

namespace qeldownload {

namespace {

const char* const kImdFilter = "File IMD (.imd )|*.imd|All Files(*.*)|*.*||";

int ImageHexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Why the logger could not be opened, when it was there.
DownloadFailure OpenRefusalFailure(const CUsbLink& link) {
    switch (link.State().openRefusal) {
    case UsbOpenStatus::Busy: return kFailureLoggerHeld;
    case UsbOpenStatus::AccessDenied: return kFailureLoggerForbidden;
    default: return kFailureUnknown;
    }
}

// A step of the download failed: a logger gone from the bus lost its cable,
// one still there stopped answering (or was taken by another program when
// the step opened it again).
void NoteLostOrSilent(CUsbLink& link, tagDOWNLOAD_STATE& state) {
    const DownloadFailure refused = OpenRefusalFailure(link);
    if (refused != kFailureUnknown)
        state.failure = refused;
    else
        state.failure = link.UsbLoggerOnBus() ? kFailureNoAnswer : kFailureLoggerLost;
}

// The download tells the user itself, in its one message, that the logger is
// held by another program or closed to this user: the link stays quiet
// about it meanwhile.
class OpenRefusalsToldByCaller {
public:
    explicit OpenRefusalsToldByCaller(CUsbLink& link) : link_(link), told_(link.TellsOpenRefusals()) {
        link_.TellOpenRefusals(false);
    }
    ~OpenRefusalsToldByCaller() { link_.TellOpenRefusals(told_); }
    OpenRefusalsToldByCaller(const OpenRefusalsToldByCaller&) = delete;
    OpenRefusalsToldByCaller& operator=(const OpenRefusalsToldByCaller&) = delete;

private:
    CUsbLink& link_;
    bool told_;
};

}  // namespace

std::string DefaultImdDownloadPath() {
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec) folder = "/tmp";
    return (folder / "DownloadTest.imd").string();
}

std::string BcdTimeText(const std::tm& local) {
    char text[32]{};
    std::strftime(text, sizeof text, "%H%M%d%m%Y", &local);
    return text;
}

int WriteBcdTime(const char* text, std::uint8_t* destination) {
    if (text == nullptr || destination == nullptr) return 1;
    const std::size_t length = std::strlen(text);
    for (std::size_t pair = 0; pair < 6; ++pair) {
        const int high = 2 * pair < length ? ImageHexDigit(text[2 * pair]) : -1;
        const int low = 2 * pair + 1 < length ? ImageHexDigit(text[2 * pair + 1]) : -1;
        destination[pair] = (high < 0 || low < 0) ? 0xFF : static_cast<std::uint8_t>(high * 16 + low);
    }
    return 1;
}

int StopRequested(tagDOWNLOAD_STATE& state) {
    if (state.stopRequest.load() == 0) return 0;
    state.stopAck = 1;
    return 1;
}

int UsbOpenWithRetry(CUsbLink& link, tagDOWNLOAD_STATE& state) {
    link.UsbClose();
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (StopRequested(state) != 0) return 2;
        if (link.UsbOpen() == 1) return 1;
        // A logger that another program holds, or that this user may not
        // open, is there: trying again only says so again.
        if (link.State().openRefusal != UsbOpenStatus::Opened) return 0;
        link.Clock().SleepMs(1000);
    }
    return 0;
}

std::uint32_t ReadLoggerModel(CUsbLink& link, tagLOGGER_INFO& info) {
    const std::uint32_t model = link.UsbReadLoggerInfo(info);
    return model >= 1 && model <= 250 ? model : 0;
}

int SaveBufferToFile(const SaveFileChooser& chooser, int mode, const std::string& filter, const std::string& path,
                     const std::uint8_t* buffer, std::size_t length, std::string* chosenPath, int* error) {
    if (length > kImdLargest) return 15;
    std::string target = path;
    if (mode == kSaveAskName) {
        if (!chooser) return 16;
        const std::optional<std::string> chosen = chooser(path, filter);
        if (!chosen) return 2;
        if (chosen->empty()) return 16;
        target = *chosen;
        if (chosenPath != nullptr) *chosenPath = target;
    }
    if (target.empty()) return 16;
    // Written beside the target and put in place whole: an image on disk is
    // always a complete one.
    DrkOutputFile file;
    if (!file.Create(target) || !file.Write(buffer, length) || !file.Commit()) {
        pelmora::Trace("SaveBufferToFile: could not write " + target);
        if (error != nullptr) *error = file.Error() != 0 ? file.Error() : EIO;
        return 16;
    }
    return 1;
}

int ReadMemoryToImd(CUsbLink& link, const tagLOGGER_INFO& info, const SaveFileChooser& chooser,
                    const std::string& path, std::uint32_t memorySize, tagDOWNLOAD_STATE& state) {
    std::string target = path;
    int mode = kSaveToPath;
    if (target.empty()) {
        target = DefaultImdDownloadPath();
        mode = kSaveAskName;
    }
    std::vector<std::uint8_t> image(static_cast<std::size_t>(memorySize) + kImdExtraBytes, 0);
    std::memcpy(image.data(), "IMD", 4);
    std::memcpy(image.data() + 4, &kImdVersion, 4);
    std::memcpy(image.data() + kImdInfoOffset, &info, sizeof info);

    const std::uint32_t used = link.UsbGetMemoryEnd();
    if (used == 0x80000000u) {
        NoteLostOrSilent(link, state);
        return kDownloadUsedMemoryFailed;
    }
    if (used == 0) return kDownloadMemoryEmpty;
    if (link.UsbSendCommand(kCmdControl, kSubStartDownload) != 1) {
        link.UsbClose();
        NoteLostOrSilent(link, state);
        return kDownloadNotAnnounced;
    }
    std::uint64_t end = used == 0xFFFFFFFFu ? memorySize : (static_cast<std::uint64_t>(used) | 0xFF) + 1;
    // A used end beyond the memory would put blocks and the stamp past the image.
    if (end > memorySize) end = memorySize;

    int result = kDownloadDone;
    bool blockFailed = false;
    std::uint64_t lastEnd = 0;
    for (std::uint64_t a = 0x100; a <= end; a += 0x100) {
        if (StopRequested(state) != 0) {
            link.UsbSendCommand(kCmdControl, kSubEndDownload);
            link.UsbClose();
            result = kDownloadStopped;
            break;
        }
        if (state.cancelRequest.load() != 0) {
            link.UsbClose();
            result = kDownloadCancelled;
            break;
        }
        if (link.UsbSendCommand(kCmdTransfer, kSubFromLogger, static_cast<std::uint32_t>(a) | 0x800000u, 256) != 1) {
            result = kDownloadBlockRequestFailed;
            blockFailed = true;
            break;
        }
        // A short block is a failed block: it must never pass for logger data.
        const int moved = link.UsbReadPipe81(image.data() + kImdMemoryOffset + a - 0x100, 256);
        if (moved != 256) {
            if (moved > 0) {
                state.failure = kFailureShortBlock;
                state.failureBytes = moved;
            }
            result = kDownloadBlockReadFailed;
            blockFailed = true;
            break;
        }
        lastEnd = a;
        state.progress = static_cast<std::uint16_t>(a * 100 / memorySize);
    }
    if (blockFailed) {
        link.UsbClose();
        if (state.failure.load() != kFailureShortBlock) NoteLostOrSilent(link, state);
    } else if (result == kDownloadDone) {
        // A request that came in while the last block was read still counts:
        // no image is saved for a download the dialog gave up on.
        if (state.cancelRequest.load() != 0) {
            result = kDownloadCancelled;
        } else {
            if (StopRequested(state) != 0) result = kDownloadStopped;
            link.UsbSendCommand(kCmdControl, kSubEndDownload);
        }
        link.UsbClose();
    }
    if (result != kDownloadDone) return result;

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    WriteBcdTime(BcdTimeText(local).c_str(), image.data() + kImdMemoryOffset + lastEnd);
    int error = 0;
    const int saved = SaveBufferToFile(chooser, mode, kImdFilter, target, image.data(), image.size(), nullptr, &error);
    // The dialog names the image and why it could not be written.
    if (error != 0) state.imageError = error;
    return saved == 1 ? kDownloadDone : saved;
}

int DownloadType4(CUsbLink& link, const tagLOGGER_INFO& info, const SaveFileChooser& chooser,
                  const std::string& path, tagDOWNLOAD_STATE& state) {
    return ReadMemoryToImd(link, info, chooser, path, 0x10000, state);
}

int DownloadType8(CUsbLink& link, const tagLOGGER_INFO& info, const SaveFileChooser& chooser,
                  const std::string& path, tagDOWNLOAD_STATE& state) {
    return ReadMemoryToImd(link, info, chooser, path, 0x30000, state);
}

int DownloadToImd(CUsbLink& link, const SaveFileChooser& chooser, const std::string& path,
                  tagDOWNLOAD_STATE& state, tagLOGGER_INFO& info) {
    const OpenRefusalsToldByCaller toldHere(link);
    const int opened = UsbOpenWithRetry(link, state);
    if (opened == 0) {
        state.failure = OpenRefusalFailure(link);
        return kDownloadNoLogger;
    }
    if (opened == 2) return kDownloadStopped;
    if (ReadLoggerModel(link, info) == 0) {
        link.UsbClose();
        // A logger that answered and is still there sent a block that names
        // no model; one that is gone is simply not connected.
        if (link.UsbLoggerOnBus()) state.failure = kFailureInfoUnreadable;
        return kDownloadNoLogger;
    }
    state.loggerSerial = static_cast<std::int32_t>(info.serialNumber);
    state.loggerFamily = info.family;
    state.loggerSubModel = info.subModel;

    int result = kDownloadModelNotSupported;
    bool downloadable = false;
    switch (info.family) {
    case 5:
        downloadable = info.subModel == 4 || info.subModel == 8;
        if (info.subModel == 4)
            result = DownloadType4(link, info, chooser, path, state);
        else if (info.subModel == 8)
            result = DownloadType8(link, info, chooser, path, state);
        else if (info.subModel == 7)
            result = kDownloadSubModel7;
        else
            result = kDownloadModelNotSupported;
        break;
    case 2:
    case 6:
    case 8:
        result = kDownloadFamilyNotSupported;
        break;
    default:
        result = kDownloadModelNotSupported;
        break;
    }
    if (!downloadable) state.failure = kFailureModel;
    link.UsbClose();
    return result;
}

}  // namespace qeldownload
