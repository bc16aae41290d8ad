// Opens any byte string as a test file (every format version, the raw logger
// images of version 500 included) and runs the drag processing on what opens.
// The fingerprint is taken of the file before the open: it writes nothing, it
// exists exactly when the open reads the test, and it is the fingerprint of
// the loaded test and of the file as the open leaves it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "_common_code/database_prove/qelfwgestionedbconf.h"
#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "_common_code/gestione_drk/testfingerprint.h"
#include "fuzz/fuzz_support.h"

namespace {

bool FileHolds(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes.size() == size && (size == 0 || std::memcmp(bytes.data(), data, size) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static CQELFWGestioneDBConf* config = [] {
        auto* db = new CQELFWGestioneDBConf;
        db->OpenConfigDB((fuzzsupport::Folder() / "DATABASE").generic_string() + "/", nullptr);
        return db;
    }();
    (void)config;
    const auto path = fuzzsupport::WriteInput("fuzz.drk", data, size);
    static const unsigned char units[4] = {1, 1, 1, 1};
    {
        const std::optional<pelmora::TestFingerprint> before = pelmora::FingerprintOfFile(path.string());
        if (!FileHolds(path, data, size)) std::abort();
        CQELGestioneDRKdragster test;
        int err = 0;
        const bool opened = test.OpenDRKFile(path.string().c_str(), 1, &err, units) == 1;
        if (opened != before.has_value()) std::abort();
        if (opened) {
            if (pelmora::FingerprintOfTest(test) != before || pelmora::FingerprintOfFile(path.string()) != before)
                std::abort();
            float total = 0.0f;
            test.RunDragProcessing(0, &total);
        }
    }
    fuzzsupport::CleanData();
    return 0;
}
