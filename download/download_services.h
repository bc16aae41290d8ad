#pragma once
// What the main dialog needs from the world outside it: the logger (the
// download watch and the erase), the conversion of an image into a test file,
// and the file choosers. The program wires them to the logger link; tests
// give their own.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "_common_code/gestione_drk/qelgestionefiledrk.h"
#include "download/logger/download_process.h"
#include "download/logger/gestioneimd.h"
#include "download/logger/download_state.h"

namespace qeldownload {

struct DownloadServices {
    // The progress watch and worker of one download on the given record.
    std::function<std::unique_ptr<CQelDownloadProcess>(tagDOWNLOAD_STATE&)> makeProcess;
    // Opens the logger (with its retries), erases its memory and closes it;
    // 1 when the logger was opened and the erase sent.
    std::function<int(tagDOWNLOAD_STATE&)> eraseLogger;
    // Why a conversion wrote no test file: what was wrong with the image,
    // or the system's error number of the failed write.
    struct ConvertFailure {
        CGestioneIMD::Failure kind = CGestioneIMD::Failure::kNone;
        int error = 0;
    };
    // Converts the image into a test file with the given test-information
    // blocks; 1 with the number of laps written, else 0 and why.
    std::function<int(const std::string& imdPath, const std::string& drkPath, const PARGAR&, const PARGAR2&,
                      int& lapCount, ConvertFailure& failure)>
        convert;
    // What keeps an image from becoming a test file, without writing one
    // (kNone when it converts); none given: nothing is looked at before Save.
    std::function<CGestioneIMD::Failure(const std::string& imdPath)> checkImage;
    // "Save as" of a test file: the path the dialog holds when it closes
    // (after Cancel, the initial one).
    std::function<std::string(const std::string& initialPath)> chooseTestFile;
    // "Open" of an image; empty after Cancel.
    std::function<std::string()> chooseImage;
};

}  // namespace qeldownload
