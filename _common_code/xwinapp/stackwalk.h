#pragma once
// The calls that led to an instruction, found after a fault without trusting
// anything the fault may have spoilt: every word of the stack and of the
// modules' unwind tables is read through the kernel, which refuses memory
// that cannot be read instead of faulting, and only an address in the code
// of a loaded module is taken for a return address. Where a module describes
// its frames in its unwind tables (the C library and Qt keep no frame chain),
// the walk follows them; where it does not, the frame chain. Async-signal-safe:
// nothing here allocates or takes a lock but the loader's, which the same
// thread may take again.
#include <cstddef>
#include <cstdint>

namespace pelmora {

// Memory read through the kernel: a copy of what can be read, or false for
// what cannot (unmapped, protected, a mapped file cut short), never a fault.
// Reads are made a small block at a time and kept, so a walk costs few calls
// of the system.
class ProbedMemory {
public:
    ProbedMemory() = default;
    ~ProbedMemory();
    ProbedMemory(const ProbedMemory&) = delete;
    ProbedMemory& operator=(const ProbedMemory&) = delete;

    bool Read(std::uintptr_t address, void* to, std::size_t size);
    bool Word(std::uintptr_t address, std::uintptr_t& value) { return Read(address, &value, sizeof value); }

private:
    static constexpr std::size_t kBlockSize = 256;  // never crosses a page
    struct Block {
        std::uintptr_t base = 0;
        bool used = false;
        bool readable = false;
        unsigned char bytes[kBlockSize];
    };
    const Block* Fetch(std::uintptr_t base);

    int fds_[2] = {-1, -1};
    Block blocks_[8];
    std::size_t next_ = 0;
};

// Whether `address` lies in an executable segment of a loaded module (the
// program, a library, the kernel's page of code).
bool IsModuleCode(std::uintptr_t address, ProbedMemory& memory);

// The return addresses of the calls that led to the instruction of
// `context` (a ucontext_t, as a signal handler receives it), nearest first,
// into addresses[0 .. count); the slots after the last one found are 0. An
// instruction outside any module's code (a call through a bad pointer) is
// left by the word on top of the stack, which the call pushed. The walk ends
// at the outermost frame, at a frame that cannot be read, at a return address
// outside the modules' code, or where the stack would not grow upwards.
void ReturnAddressesOfContext(const void* context, std::uintptr_t* addresses, std::size_t count);

}  // namespace pelmora
