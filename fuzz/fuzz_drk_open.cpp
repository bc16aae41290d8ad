// Opens any byte string as a test file (every format version, the raw logger
// images of version 500 included) and runs the drag processing on what opens.
#include <cstddef>
#include <cstdint>

#include "_common_code/database_prove/qelfwgestionedbconf.h"
#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "fuzz/fuzz_support.h"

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
        CQELGestioneDRKdragster test;
        int err = 0;
        if (test.OpenDRKFile(path.string().c_str(), 1, &err, units) == 1) {
            float total = 0.0f;
            test.RunDragProcessing(0, &total);
        }
    }
    fuzzsupport::CleanData();
    return 0;
}
