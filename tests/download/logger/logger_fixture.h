#pragma once
// Simulated loggers for the tests, built from the protocol's layouts: the
// information block by its byte offsets, the identity area at the address the
// logger family reads it from.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "download/logger/simulated_logger.h"
#include "download/logger/usb_link.h"

namespace qeldownload::testing {

inline void PutU16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void PutU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::uint32_t GetU32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[at + i];
    return value;
}

struct LoggerSetup {
    std::uint16_t family = 5;
    std::uint16_t subModel = 4;           // 4: 64 KB, 8: 192 KB
    std::uint16_t modelNumber = 33;       // as the identity area reports it
    std::uint32_t serial = 123456;
    std::uint32_t memorySize = 0x10000;
    std::uint32_t usedEnd = 0x1234;
};

// Logger memory whose byte at address X is a pattern of X, so that a block
// read from the wrong address shows.
inline std::vector<std::uint8_t> PatternMemory(std::uint32_t size) {
    std::vector<std::uint8_t> memory(size);
    for (std::uint32_t x = 0; x < size; ++x) memory[x] = static_cast<std::uint8_t>((x * 7 + (x >> 8)) & 0xFF);
    return memory;
}

// A logger of the eight-pipe protocol. Its identity area (at 0xFFBF00 for
// hardware codes 10 and 11, at 0xFFA000 for the others) gives the model
// number in its bytes 4-5.
inline void SetUpLogger(SimulatedLogger& logger, const LoggerSetup& setup) {
    std::vector<std::uint8_t> info(128, 0);
    PutU32(info, 4, 0xEEEE);  // replaced from the identity area
    PutU32(info, 16, setup.serial);
    PutU16(info, 28, setup.subModel);
    PutU16(info, 30, setup.family);
    logger.infoBlock = info;
    std::vector<std::uint8_t> identity(96, 0);
    PutU16(identity, 4, setup.modelNumber);
    for (std::size_t i = 48; i < 96; ++i) identity[i] = static_cast<std::uint8_t>(i);
    logger.SetIdentityBytes(0xFFBF00, identity);
    logger.SetIdentityBytes(0xFFA000, identity);
    logger.memory = PatternMemory(setup.memorySize);
    logger.usedEnd = setup.usedEnd;
}

}  // namespace qeldownload::testing
