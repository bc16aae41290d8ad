// The record walker and the image conversion on arbitrary logger memory: the
// input is the memory from address 0 (header, test directory at 0x90, record
// area from 0x2000); what it does not cover is zero, as in a short image.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "download/logger/gestioneimd.h"
#include "download/logger/parserimd.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace qeldownload;
    fuzzsupport::Folder();
    std::vector<std::uint8_t> memory(0x30000, 0);
    std::memcpy(memory.data(), data, std::min(size, memory.size()));

    std::vector<std::uint8_t> directory(memory.begin() + 0x90, memory.begin() + 0x90 + kImdDirectoryBytes);
    std::vector<std::uint8_t> area(memory.begin() + kImdAreaBase, memory.end());
    CParserIMD walker;
    walker.Init();
    walker.SetDirectory(directory.data());
    walker.SetRecordArea(area.data());
    const int walked = walker.WalkRecords();
    if (walked == 1) {
        std::vector<std::uint16_t> samples(4 * kImdSampleCapacity);
        std::uint32_t count = 0;
        if (walker.CopySamples(samples.data(), samples.size(), count) != 1) __builtin_trap();
    }
    walker.FreeSampleBuffers();
    if (walked != 1) return 0;

    // The conversion of the same memory in an image of a 192 KB logger.
    std::vector<std::uint8_t> image(memory.size() + 65542, 0);
    const std::uint32_t version = 600, model = 48;
    std::memcpy(image.data(), "IMD", 4);
    std::memcpy(image.data() + 4, &version, 4);
    std::memcpy(image.data() + 256 + 4, &model, 4);
    std::memcpy(image.data() + 65536, memory.data(), memory.size());
    const auto imd = fuzzsupport::WriteInput("fuzz.imd", image.data(), image.size());
    const auto drk = fuzzsupport::Folder() / "DATA" / "fuzz.drk";
    CGestioneIMD converter;
    tagTEST_INFO info{};
    const int converted = converter.CreateDRK(imd.string(), drk.string(), info);
    // A written file has exactly the length its header gives.
    if (converted == 1) {
        std::uint32_t stored = 0;
        std::ifstream in(drk, std::ios::binary);
        in.seekg(32 + 84);
        in.read(reinterpret_cast<char*>(&stored), 4);
        if (stored != std::filesystem::file_size(drk)) __builtin_trap();
    }
    fuzzsupport::CleanData();
    return 0;
}
