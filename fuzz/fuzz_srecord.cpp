// Loads any text as a firmware image through each of the three S-record
// loaders: whatever the records say, nothing is written outside the 512 KB
// image and every result is one of the loader's codes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "download/logger/loggertables.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Folder();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (int loader = 1; loader <= 3; ++loader) {
        qeldownload::FirmwareImage image;
        qeldownload::SRecordOptions options;
        options.loader = loader;
        options.timeText = "123005062024";
        qeldownload::SRecordResult result;
        const int code = qeldownload::LoadSRecordImage(text, image, options, result);
        if (image.size() != qeldownload::kFirmwareImageSize) std::abort();
        if (code != 1 && code != 11 && code != 37 && code != 51 && code != 52 && code != 53 && code != 54) std::abort();
    }
    return 0;
}
