#pragma once
// The maintenance requests answered by the simulated logger, added through
// its dispatch table: the restart, the flash areas of the ECU driver and the
// sensors (erase, program, read by address), the configuration areas, the
// slave loggers and their list. The flash lives in the logger's identity map,
// which the address reads answer from.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "download/logger/simulated_logger.h"

namespace qeldownload {

struct SimulatedMaintenance {
    // Slave loggers by slot: the 128-byte information block each answers.
    std::map<int, std::vector<std::uint8_t>> slaves;
    std::vector<std::uint8_t> slaveList = std::vector<std::uint8_t>(256, 0);
    // Configuration areas written by 13/sub, by sub.
    std::map<int, std::vector<std::uint8_t>> areas;
    // Each slave's memory by slot and address: its identity area and the
    // flash written to it (14/59). Bytes never written read 0xFF, as erased
    // flash does. The master reads it with 14/4, 14/61 or 14/67 and the slot.
    std::map<int, std::map<std::uint32_t, std::uint8_t>> slaveMemory;
    void SetSlaveMemory(int slot, std::uint32_t address, const std::vector<std::uint8_t>& bytes);
    std::vector<std::uint8_t> ReadSlaveMemory(int slot, std::uint32_t address, std::size_t length) const;
    // Blocks written to the slaves by 14/66, by slot.
    std::map<int, std::vector<std::uint8_t>> slaveBlocks;
    // What the logger answers to the handshake (14/33).
    std::vector<std::uint8_t> handshakeAnswer;
    // The value of the last flash page command (13/15), as sent.
    std::uint16_t lastPageValue = 0;
    // Areas written backwards (13/24) and by flash pages (13/15), and the
    // order of the block and page indexes.
    std::vector<int> blockOrder;
    int restarts = 0;
    // A programmed flash block keeps its first byte inverted (a flash that
    // does not take what it is given).
    bool faultyFlash = false;
};

std::shared_ptr<SimulatedMaintenance> InstallMaintenanceHandlers(SimulatedLogger& logger);

}  // namespace qeldownload
