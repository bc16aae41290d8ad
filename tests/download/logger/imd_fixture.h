#pragma once
// Logger memory built from its layout for the walker and converter tests: the
// memory header at address 0, the test directory at 0x90 (100 entries of 38
// bytes), the record area from 0x2000 in pages of 128 bytes (21 records of 6
// bytes, then the 16-bit byte sum of the page), and the IMD file around it.
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qeldownload::testing {

constexpr std::uint32_t kAreaBase = 0x2000;
constexpr std::uint32_t kAreaSize = 0x2E000;
constexpr std::uint32_t kDirectoryAddress = 0x90;

inline std::uint8_t Bcd(int value) { return static_cast<std::uint8_t>((value / 10) * 16 + value % 10); }

class RecordArea {
public:
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kAreaSize, 0);
    std::uint32_t position = 0;  // area offset of the next record

    // The record's memory address.
    std::uint32_t Put(const std::array<std::uint8_t, 6>& record) {
        const std::uint32_t at = position;
        std::memcpy(bytes.data() + at, record.data(), 6);
        position += 6;
        if (position % 128 == 126) position += 2;
        if (position >= kAreaSize) position = 0;
        return kAreaBase + at;
    }
    // One sample of each channel: RPM and SHAFT multiples of 8, EGT and CHT below 2048.
    std::uint32_t PutSample(std::uint16_t rpm, std::uint16_t egt, std::uint16_t shaft, std::uint16_t cht) {
        const std::uint32_t word1 = (static_cast<std::uint32_t>(rpm / 8) << 11) | (egt & 0x7FF);
        const std::uint32_t word2 = (static_cast<std::uint32_t>(shaft / 8) << 11) | (cht & 0x7FF);
        return Put({static_cast<std::uint8_t>(word1), static_cast<std::uint8_t>(word1 >> 8),
                    static_cast<std::uint8_t>(word1 >> 16), static_cast<std::uint8_t>(word2),
                    static_cast<std::uint8_t>(word2 >> 8), static_cast<std::uint8_t>(word2 >> 16)});
    }
    std::uint32_t PutMarker(std::uint8_t type, std::uint8_t byte0 = 0, std::uint8_t byte1 = 0) {
        return Put({byte0, byte1, type, 0, 0, 0});
    }
    // Writes every page's byte sum; call after the last record.
    void SealPages() {
        for (std::uint32_t page = 0; page < kAreaSize / 128; ++page) SealPage(page);
    }
    void SealPage(std::uint32_t page) {
        std::uint8_t* p = bytes.data() + page * 128;
        std::uint16_t sum = 0;
        for (int i = 0; i < 126; ++i) sum = static_cast<std::uint16_t>(sum + p[i]);
        p[126] = static_cast<std::uint8_t>(sum);
        p[127] = static_cast<std::uint8_t>(sum >> 8);
    }
};

struct EntryDate {
    int year = 2024, month = 6, day = 15, hour = 14, minute = 30;
};

class Directory {
public:
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(3800, 0);

    void Set(int index, std::uint8_t run, std::uint8_t test, std::uint32_t startAddress, std::uint32_t endAddress,
             std::uint32_t duration10ms = 0, EntryDate date = {}) {
        std::uint8_t* e = bytes.data() + index * 38;
        std::memset(e, 0, 38);
        e[0] = run;
        e[1] = test;
        e[2] = static_cast<std::uint8_t>(duration10ms);
        e[3] = static_cast<std::uint8_t>(duration10ms >> 8);
        e[4] = static_cast<std::uint8_t>(duration10ms >> 16);
        e[6] = Bcd(date.minute);
        e[7] = Bcd(date.hour);
        e[8] = Bcd(date.day);
        e[10] = Bcd(date.month);
        e[11] = Bcd(date.year - 2000);
        std::memcpy(e + 30, &startAddress, 4);
        std::memcpy(e + 34, &endAddress, 4);
    }
    void SetRaw(int index, std::size_t offset, std::uint8_t value) { bytes[index * 38 + offset] = value; }
};

// One logged test: its samples and how it ends.
struct LoggedTest {
    std::uint8_t run = 1;
    std::uint8_t test = 1;
    std::vector<std::array<std::uint16_t, 4>> samples;
    std::uint8_t endType = 0x81;
    EntryDate date{};
};

// Writes the tests one after the other from the start of the area, each with
// its directory entry (index 0, 1, ...), and seals the pages.
inline void WriteTests(RecordArea& area, Directory& directory, const std::vector<LoggedTest>& tests) {
    for (std::size_t i = 0; i < tests.size(); ++i) {
        const LoggedTest& t = tests[i];
        std::uint32_t start = kAreaBase + area.position;
        for (const auto& s : t.samples) area.PutSample(s[0], s[1], s[2], s[3]);
        const std::uint32_t end = area.PutMarker(t.endType, t.run, t.test);
        directory.Set(static_cast<int>(i), t.run, t.test, start, end,
                      static_cast<std::uint32_t>(t.samples.size() * 5), t.date);
    }
    area.SealPages();
}

// Samples with values that differ from sample to sample and channel to channel.
inline std::vector<std::array<std::uint16_t, 4>> RampSamples(std::size_t count, std::uint16_t seed) {
    std::vector<std::array<std::uint16_t, 4>> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto k = static_cast<std::uint16_t>(i + seed);
        samples[i] = {static_cast<std::uint16_t>((1000 + 8 * k) % 32768 & ~7), static_cast<std::uint16_t>((300 + k) % 2048),
                      static_cast<std::uint16_t>((8 * k * 3) % 65536 & ~7), static_cast<std::uint16_t>((100 + 2 * k) % 2048)};
    }
    return samples;
}

// The logger memory: header at 0, directory at 0x90, record area at 0x2000.
struct LoggerMemory {
    std::vector<std::uint8_t> header = std::vector<std::uint8_t>(26, 0);
    Directory directory;
    RecordArea area;

    std::vector<std::uint8_t> Bytes(std::uint32_t memorySize) const {
        std::vector<std::uint8_t> memory(memorySize, 0);
        std::memcpy(memory.data(), header.data(), header.size());
        std::memcpy(memory.data() + kDirectoryAddress, directory.bytes.data(), directory.bytes.size());
        const std::size_t room = memorySize > kAreaBase ? memorySize - kAreaBase : 0;
        std::memcpy(memory.data() + kAreaBase, area.bytes.data(), std::min<std::size_t>(room, area.bytes.size()));
        return memory;
    }
};

// An IMD file: head, logger information block with the model code and the
// serial number, memory, zero stamp.
inline std::vector<std::uint8_t> ImdFile(const LoggerMemory& memory, std::uint32_t modelCode,
                                         std::uint32_t memorySize = 0x30000, std::uint32_t version = 600,
                                         std::uint32_t serial = 777) {
    std::vector<std::uint8_t> file(memorySize + 65542, 0);
    std::memcpy(file.data(), "IMD", 4);
    std::memcpy(file.data() + 4, &version, 4);
    std::memcpy(file.data() + 256 + 4, &modelCode, 4);
    std::memcpy(file.data() + 256 + 16, &serial, 4);
    const std::vector<std::uint8_t> bytes = memory.Bytes(memorySize);
    std::memcpy(file.data() + 65536, bytes.data(), bytes.size());
    return file;
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace qeldownload::testing
