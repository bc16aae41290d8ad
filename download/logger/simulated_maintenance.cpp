/*
 * Teaches a simulated logger to answer maintenance commands by filling its dispatch table with
 * handlers that share one state object. For a write, the host's bulk write must come first: the
 * command that follows picks the bytes up through LastWrite and stores them in an area, a slave's
 * memory or the identity map. For a read, a handler either queues the answer for the next bulk
 * read or selects an address that the next 12/1 resolves. A handler that returns false refuses the
 * request.
 */
#include "download/logger/simulated_maintenance.h"

#include "download/logger/loggermaintenance.h"

namespace qeldownload {

namespace {

// Reads a little-endian word from the payload, with bytes past its end counting as 0, so a short
// request yields zeros instead of an overrun. With 0x34 at index 1 and 0x12 at index 2, Word(r, 1)
// gives 0x1234.
std::uint16_t Word(const SimulatedRequest& r, std::size_t at)
{
    const auto byte = [&](std::size_t i) -> unsigned { return i < r.payload.size() ? r.payload[i] : 0; };
    return static_cast<std::uint16_t>(byte(at) | (byte(at + 1) << 8));
}

// The slot is payload byte 3, where UsbSendCommand puts the low byte of p3 for type 14. A payload
// of three bytes or fewer means slot 0.
int Slot(const SimulatedRequest& r) { return r.payload.size() > 3 ? r.payload[3] : 0; }

// Both ends are included: 0xFF8000 to 0xFF9FFF sets 8192 bytes to 0xFF, the value erased flash
// reads as.
void EraseFlash(SimulatedLogger& logger, std::uint32_t from, std::uint32_t to)
{
    for (std::uint32_t a = from; a <= to; ++a) logger.identity[a] = 0xFF;
}

}  // namespace

void SimulatedMaintenance::SetSlaveMemory(int slot, std::uint32_t address, const std::vector<std::uint8_t>& bytes)
{
    // Indexing creates the slot's map on its first write; later writes overwrite only the
    // addresses they cover.
    std::map<std::uint32_t, std::uint8_t>& memory = slaveMemory[slot];
    for (std::size_t i = 0; i < bytes.size(); ++i) memory[address + static_cast<std::uint32_t>(i)] = bytes[i];
}

std::vector<std::uint8_t> SimulatedMaintenance::ReadSlaveMemory(int slot, std::uint32_t address,
                                                                std::size_t length) const
{
    // Starts as erased flash and overlays the bytes that were written, so an unknown slot or a gap
    // still gives the full length.
    std::vector<std::uint8_t> bytes(length, 0xFF);
    const auto memory = slaveMemory.find(slot);
    if (memory == slaveMemory.end()) return bytes;
    for (std::size_t i = 0; i < length; ++i) {
        const auto found = memory->second.find(address + static_cast<std::uint32_t>(i));
        if (found != memory->second.end()) bytes[i] = found->second;
    }
    return bytes;
}

// The handlers hold the state by shared pointer, so it outlives the caller's copy for as long as
// the logger keeps them. They read it when a request arrives, so slaves, lists and flags may be
// changed after this call.
std::shared_ptr<SimulatedMaintenance> InstallMaintenanceHandlers(SimulatedLogger& logger)
{
    auto state = std::make_shared<SimulatedMaintenance>();
    // 12/0: the host announces a write on the out pipe.
    logger.SetHandler(12, 0, [](SimulatedLogger&, const SimulatedRequest&) { return true; });
    logger.SetHandler(15, 15, [state](SimulatedLogger&, const SimulatedRequest&) {
        ++state->restarts;
        return true;
    });
    logger.SetHandler(15, 7, [](SimulatedLogger& l, const SimulatedRequest&) {
        EraseFlash(l, 0xFF8000, 0xFF9FFF);
        return true;
    });
    logger.SetHandler(15, 9, [](SimulatedLogger& l, const SimulatedRequest&) {
        // Starts at 0xFFA100, so identity bytes from 0xFFA000 to 0xFFA0FF survive this erase.
        EraseFlash(l, 0xFFA100, 0xFFBFFF);
        return true;
    });
    // 15/8 and 15/10: the block just written goes to the flash address.
    const auto program = [state](SimulatedLogger& l, const SimulatedRequest& r) {
        const std::vector<std::uint8_t>& block = l.LastWrite();
        for (std::size_t i = 0; i < block.size(); ++i) {
            std::uint8_t b = block[i];
            // Inverting the first byte, 0x12 becoming 0xED, makes a read back differ from what was
            // sent.
            if (i == 0 && state->faultyFlash) b = static_cast<std::uint8_t>(~b);
            l.identity[r.address + static_cast<std::uint32_t>(i)] = b;
        }
        return true;
    };
    logger.SetHandler(15, 8, program);
    logger.SetHandler(15, 10, program);
    // 13/sub: a part of a configuration area (offset, length, index, value).
    for (int sub : {1, 4, 20, 21, 22, 31}) {
        logger.SetHandler(13, sub, [state, sub](SimulatedLogger& l, const SimulatedRequest& r) {
            const std::uint16_t offset = Word(r, 1);
            const std::uint16_t length = Word(r, 3);
            std::vector<std::uint8_t>& area = state->areas[sub];
            // The area grows to hold offset plus length and never shrinks: offset 10 with length 4
            // needs 14 bytes, and new ones start at 0.
            if (area.size() < static_cast<std::size_t>(offset) + length) area.resize(offset + length, 0);
            const std::vector<std::uint8_t>& block = l.LastWrite();
            // Stops at the shorter of the announced length and the block, leaving the rest of the
            // range as it was.
            for (std::size_t i = 0; i < length && i < block.size(); ++i) area[offset + i] = block[i];
            return true;
        });
    }
    logger.SetHandler(13, 27, [state](SimulatedLogger& l, const SimulatedRequest&) {
        l.QueueRead(state->slaveList);
        return true;
    });
    // 14/4, 14/61 (16 bytes) and 14/67 (8 bytes): an address in the memory
    // of the slave in slot p3; the next 12/1 reads from there.
    for (int sub : {4, 61, 67}) {
        logger.SetHandler(14, sub, [state](SimulatedLogger& l, const SimulatedRequest& r) {
            const int slot = Slot(r);
            if (state->slaves.count(slot) == 0) return false;
            // The slave's memory is looked up when the 12/1 arrives, not now, so the slot is
            // captured by value.
            l.SelectAddress(r.address, [state, slot](std::uint32_t address, std::size_t length) {
                return state->ReadSlaveMemory(slot, address, length);
            });
            return true;
        });
    }
    // Slave commands answer only for a slot that holds a slave.
    logger.SetHandler(14, 49, [state](SimulatedLogger& l, const SimulatedRequest& r) {
        const auto slave = state->slaves.find(Slot(r));
        if (slave == state->slaves.end()) return false;
        l.QueueRead(slave->second);
        return true;
    });
    for (int sub : {51, 52, 53, 54, 57, 58}) {
        logger.SetHandler(14, sub, [state](SimulatedLogger&, const SimulatedRequest& r) {
            return state->slaves.count(Slot(r)) != 0;
        });
    }
    logger.SetHandler(14, 55, [](SimulatedLogger&, const SimulatedRequest&) { return true; });
    logger.SetHandler(14, 59, [state](SimulatedLogger& l, const SimulatedRequest& r) {
        if (state->slaves.count(Slot(r)) == 0) return false;
        const std::vector<std::uint8_t>& block = l.LastWrite();
        state->SetSlaveMemory(Slot(r), r.address, block);
        return true;
    });
    // The answer of a logger that knows the handshake.
    state->handshakeAnswer.assign(128, 0);
    // The pattern fills the front of the 128 bytes and the rest stays 0. It is set before the
    // function returns, so a caller can replace the answer afterwards.
    const auto& pattern = CLoggerMaintenance::HandshakePattern();
    std::copy(pattern.begin(), pattern.end(), state->handshakeAnswer.begin());
    logger.SetHandler(14, 33, [state](SimulatedLogger& l, const SimulatedRequest&) {
        l.QueueRead(state->handshakeAnswer);
        return true;
    });
    logger.SetHandler(13, 25, [](SimulatedLogger&, const SimulatedRequest&) { return true; });
    // 13/24: the block just written, at its index.
    logger.SetHandler(13, 24, [state](SimulatedLogger& l, const SimulatedRequest& r) {
        const std::uint16_t index = Word(r, 5);
        std::vector<std::uint8_t>& area = state->areas[24];
        const std::vector<std::uint8_t>& block = l.LastWrite();
        // Blocks may arrive in any order: index 3 first grows the area to 1024 bytes, fills the
        // gap with 0xFF and writes from 768.
        if (area.size() < (index + 1u) * 256u) area.resize((index + 1u) * 256u, 0xFF);
        std::copy(block.begin(), block.end(), area.begin() + index * 256);
        state->blockOrder.push_back(index);
        return true;
    });
    // 13/15: with 0xFFFF the flash area opens; otherwise the page just written.
    logger.SetHandler(13, 15, [state](SimulatedLogger& l, const SimulatedRequest& r) {
        // The opening command returns before anything is recorded, so lastPageValue and blockOrder
        // describe page writes only.
        if (Word(r, 3) == 0xFFFF) return true;
        state->lastPageValue = Word(r, 3);
        const std::uint16_t page = Word(r, 5);
        std::vector<std::uint8_t>& area = state->areas[15];
        const std::vector<std::uint8_t>& block = l.LastWrite();
        // Same scheme with 2048-byte pages: page 2 needs 6144 bytes and starts at 4096.
        if (area.size() < (page + 1u) * 2048u) area.resize((page + 1u) * 2048u, 0xFF);
        std::copy(block.begin(), block.end(), area.begin() + page * 2048);
        state->blockOrder.push_back(page);
        return true;
    });
    // 13/26: a memory block by index.
    logger.SetHandler(13, 26, [](SimulatedLogger& l, const SimulatedRequest& r) {
        l.QueueRead(l.ReadAddress(Word(r, 5) * 256u, 256));
        return true;
    });
    logger.SetHandler(14, 66, [state](SimulatedLogger& l, const SimulatedRequest& r) {
        if (state->slaves.count(Slot(r)) == 0) return false;
        // One block is kept per slot, and a later 14/66 replaces it; 14/65 is refused until the
        // slot has one.
        state->slaveBlocks[Slot(r)] = l.LastWrite();
        return true;
    });
    logger.SetHandler(14, 65, [state](SimulatedLogger& l, const SimulatedRequest& r) {
        const auto block = state->slaveBlocks.find(Slot(r));
        if (block == state->slaveBlocks.end()) return false;
        l.QueueRead(block->second);
        return true;
    });
    return state;
}

}  // namespace qeldownload
