// Reads any byte string as the list of files handed over between the programs.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "_common_code/database_prove/filehandoverlist.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto folder = fuzzsupport::Folder();
    {
        // The inner block closes the stream, so the list finds the complete file.
        std::ofstream out(folder / "FileToOpen.kjs", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    CFileHandOverList list;
    list.BuildPaths();
    const int count = list.GetOpenCount();
    std::string path;
    // Entries are numbered from 1. The limit of 64 bounds the work per input: a count of 1000
    // still reads only entries 1 to 64.
    for (int n = 1; n <= count && n <= 64; ++n) list.GetOpenEntry(n, path);
    list.DeleteOpenList();
    return 0;
}
