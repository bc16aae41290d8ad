// Imports any byte string as a foreign data file.
#include <cstddef>
#include <cstdint>

#include "_common_code/gestione_drk/qelgestionefiledrk.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto path = fuzzsupport::WriteInput("import.csv", data, size);
    {
        // The inner block destroys the test before CleanData runs, so the object is gone by the
        // time the data is cleaned up.
        CQELGestioneTestDRK test;
        int code = 0;
        test.ImportDataFile(path.string().c_str(), "fuzzrun", &code);
    }
    fuzzsupport::CleanData();
    return 0;
}
