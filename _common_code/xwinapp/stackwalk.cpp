/*
 * Walks a thread's stack from saved machine registers and fills an array with return addresses,
 * innermost caller first. Stack words, program headers and unwind tables are all read through a
 * pipe, so a bad address makes a read return false instead of raising a fault. For each frame the
 * walk finds the module holding the code address; on x86-64 it then looks up the function's frame
 * description, runs its instructions up to that address and applies the resulting rules to get the
 * caller's registers. Where no description is found, it follows the frame pointer chain instead.
 * One probe object is shared by the steps of a walk, so blocks it has cached serve later frames
 * too.
 */
#include "_common_code/xwinapp/stackwalk.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <link.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace pelmora {

// --- Memory read through the kernel --------------------------------------------

ProbedMemory::~ProbedMemory()
{
    // A negative descriptor means no pipe: Fetch opens it at the first uncached block and puts
    // both back to -1 if that fails.
    if (fds_[0] >= 0) ::close(fds_[0]);
    if (fds_[1] >= 0) ::close(fds_[1]);
}

// Gives the cached or freshly copied block starting at `base`, which Read has already rounded down
// to a block boundary. Null means the pipe could not be made; memory that cannot be read gives a
// block with `readable` false instead. The pointer holds good until the slot is reused by a later
// call.
const ProbedMemory::Block* ProbedMemory::Fetch(std::uintptr_t base)
{
    // Refused blocks are found here too, so a bad address costs one system call for as long as its
    // slot lasts. A cached block shows memory as it was when first copied.
    for (const Block& b : blocks_)
        if (b.used && b.base == base) return &b;
    // This same thread both fills and drains the pipe, so a blocking write to a full pipe or read
    // from an empty one would hang the walk for good. O_NONBLOCK turns both into errors.
    if (fds_[0] < 0 && ::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
        fds_[0] = fds_[1] = -1;
        return nullptr;
    }
    Block& b = blocks_[next_];
    // Slots are reused in a ring, so the block fetched longest ago is the one overwritten.
    next_ = (next_ + 1) % (sizeof blocks_ / sizeof blocks_[0]);
    b.used = true;
    b.base = base;
    b.readable = false;
    // The kernel copies the block into the pipe, or refuses with EFAULT: the
    // system call itself, for a checking tool's wrapper of write would look
    // at the memory first.
    long written = 0;
    do written = ::syscall(SYS_write, fds_[1], base, kBlockSize);
    while (written < 0 && errno == EINTR);
    // A write may stop short, for instance where the block runs into an unmapped page. Whatever
    // did go in must still be drained, or those bytes would come out as the start of the next
    // block.
    std::size_t pending = written > 0 ? static_cast<std::size_t>(written) : 0;
    std::size_t got = 0;
    while (got < pending) {
        const ssize_t n = ::read(fds_[0], b.bytes + got, pending - got);
        if (n < 0 && errno == EINTR) continue;
        // End of file or an error such as EAGAIN ends the draining; `got` then stays short and the
        // block is marked unreadable below.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    // A block counts only when it was copied whole; a partly copied one would hand out stale bytes
    // from the slot's earlier use.
    b.readable = written == static_cast<long>(kBlockSize) && got == kBlockSize;
    return &b;
}

// Copies `size` bytes block by block. If a later block fails, the earlier part has already been
// written to `to`, so callers must not use the buffer after a false return. A size of zero
// succeeds without touching memory.
bool ProbedMemory::Read(std::uintptr_t address, void* to, std::size_t size)
{
    // A range that wraps past the top of the address space is refused, as the loop would otherwise
    // go on reading from address zero.
    if (address + size < address) return false;
    auto* out = static_cast<unsigned char*>(to);
    while (size > 0) {
        // The mask needs kBlockSize to be a power of two. With blocks of 256 bytes, say, 8 bytes
        // at 0x10fc would be taken as 4 from the block at 0x1000 and 4 from the one at 0x1100.
        const std::uintptr_t base = address & ~static_cast<std::uintptr_t>(kBlockSize - 1);
        const Block* b = Fetch(base);
        if (!b || !b->readable) return false;
        const std::size_t offset = address - base;
        const std::size_t n = size < kBlockSize - offset ? size : kBlockSize - offset;
        std::memcpy(out, b->bytes + offset, n);
        out += n;
        address += n;
        size -= n;
    }
    return true;
}

// --- The modules -------------------------------------------------------------------

namespace {

// The module whose code holds an address, as the loader lists it.
struct ModuleOfCode {
    // The first two fields are the question, set by FindModule; the last two are the answer, set
    // by the loader callback.
    std::uintptr_t address = 0;
    ProbedMemory* memory = nullptr;
    bool found = false;
    std::uintptr_t unwindIndex = 0;  // the module's index of unwind entries; 0: none
};

// Called by dl_iterate_phdr once per loaded module. Returning 0 moves on to the next module and 1
// ends the search, so the outcome travels in `data` rather than in the return value.
int FindModuleOfCode(dl_phdr_info* info, std::size_t, void* data)
{
    auto* wanted = static_cast<ModuleOfCode*>(data);
    std::uintptr_t index = 0;
    bool holds = false;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        ElfW(Phdr) ph;
        // The header is copied through the probe too; a module whose headers cannot be read is
        // passed over.
        if (!wanted->memory->Read(reinterpret_cast<std::uintptr_t>(&info->dlpi_phdr[i]), &ph, sizeof ph)) return 0;
        const std::uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        // Subtracting after the lower bound is checked avoids an overflow in start plus size. With
        // start 0x1000 and size 0x500, 0x14ff gives 0x4ff and is inside, while 0x1500 gives 0x500
        // and is not.
        if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X) && wanted->address >= start &&
            wanted->address - start < ph.p_memsz)
            holds = true;
        // This segment may come before or after the executable one, so its address is kept aside
        // until the loop has settled whether the module holds the code at all.
        if (ph.p_type == PT_GNU_EH_FRAME) index = start;
    }
    if (!holds) return 0;
    wanted->found = true;
    wanted->unwindIndex = index;
    return 1;
}

ModuleOfCode FindModule(std::uintptr_t address, ProbedMemory& memory)
{
    ModuleOfCode module;
    module.address = address;
    module.memory = &memory;
    ::dl_iterate_phdr(FindModuleOfCode, &module);
    return module;
}

}  // namespace

// The walk uses this to tell a plausible return address from a stray stack word: it must fall in
// an executable segment of a loaded module.
bool IsModuleCode(std::uintptr_t address, ProbedMemory& memory) { return FindModule(address, memory).found; }

namespace {

// --- A walk's registers ------------------------------------------------------------

// The registers as the unwind tables number them: on x86-64, rax, rdx, rcx,
// rbx, rsi, rdi, rbp, rsp, r8 to r15, and the return address.
#if defined(__x86_64__)
constexpr int kColumns = 17;
constexpr int kStackColumn = 7;
constexpr int kFrameColumn = 6;
constexpr int kReturnColumn = 16;
#else
constexpr int kColumns = 1;
#endif

// On x86-64, `pc`, `sp` and `fp` repeat columns 16, 7 and 6 of `value`. Code that changes one copy
// must change the other, since the frame chain reads the named fields and the unwind rules read
// the columns.
struct Registers {
    std::uintptr_t pc = 0;
    std::uintptr_t sp = 0;
    std::uintptr_t fp = 0;
#if defined(__x86_64__)
    std::uintptr_t value[kColumns] = {};
    // False means the register's value was lost on the way up. Rules and expressions that need it
    // then fail instead of computing with the zero stored in its place.
    bool known[kColumns] = {};
#endif
};

// A null context gives zeros with no register marked known.
Registers RegistersOf(const void* context)
{
    Registers r;
    const auto* uc = static_cast<const ucontext_t*>(context);
    if (!uc) return r;
#if defined(__x86_64__)
    const greg_t* g = uc->uc_mcontext.gregs;
    // Position in this list is the table's column number and the entry is the kernel's index for
    // the same register: column 1 is rdx and column 7 is rsp, for example. The kernel's own order
    // differs, so the registers cannot be copied straight across.
    constexpr int kOrder[kColumns] = {REG_RAX, REG_RDX, REG_RCX, REG_RBX, REG_RSI, REG_RDI,
                                      REG_RBP, REG_RSP, REG_R8,  REG_R9,  REG_R10, REG_R11,
                                      REG_R12, REG_R13, REG_R14, REG_R15, REG_RIP};
    for (int i = 0; i < kColumns; ++i) {
        r.value[i] = static_cast<std::uintptr_t>(g[kOrder[i]]);
        r.known[i] = true;
    }
    r.pc = r.value[kReturnColumn];
    r.sp = r.value[kStackColumn];
    r.fp = r.value[kFrameColumn];
#elif defined(__aarch64__)
    r.pc = static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
    r.sp = static_cast<std::uintptr_t>(uc->uc_mcontext.sp);
    // x29 is the frame pointer in the AArch64 calling convention.
    r.fp = static_cast<std::uintptr_t>(uc->uc_mcontext.regs[29]);
#else
    (void)uc;
#endif
    return r;
}

// The caller of a frame by the frame chain: the frame pointer points at the
// caller's frame pointer with the return address above it.
bool CallerByFrameChain(const Registers& callee, Registers& caller, ProbedMemory& memory)
{
    std::uintptr_t words[2];
    // A live frame's pointer cannot lie below the stack pointer. The test also turns away a zero
    // frame pointer, which is how a lost or absent one appears.
    if (callee.fp < callee.sp || !memory.Read(callee.fp, words, sizeof words)) return false;
    caller = callee;
    caller.pc = words[1];
    // With the frame pointer at 0x7000, the caller's frame pointer is read from 0x7000, the return
    // address from 0x7008, and the caller's stack pointer becomes 0x7010.
    caller.sp = callee.fp + sizeof words;
    caller.fp = words[0];
#if defined(__x86_64__)
    // The columns are kept in step with the named fields so that the next frame can be unwound by
    // tables even though this one was not.
    caller.value[kReturnColumn] = caller.pc;
    caller.value[kStackColumn] = caller.sp;
    caller.value[kFrameColumn] = caller.fp;
    caller.known[kFrameColumn] = true;
#endif
    return true;
}

#if defined(__x86_64__)

// --- The unwind tables ---------------------------------------------------------

// Reads the tables' encodings, every byte through the probe; `ok` turns false
// at the first byte that cannot be read or lies past the end.
class Cursor {
public:
    // `end` is the first address past the data. Record readers start with kNoEnd, because a
    // record's end is known only once its length has been read, and then narrow it with SetEnd.
    Cursor(ProbedMemory& memory, std::uintptr_t at, std::uintptr_t end) : memory_(memory), at_(at), end_(end) {}
    std::uintptr_t At() const { return at_; }
    // The position is not checked here; Fixed refuses to read from one beyond the end.
    void Seek(std::uintptr_t at) { at_ = at; }
    void SetEnd(std::uintptr_t end) { end_ = end; }
    bool Ok() const { return ok_; }
    // False both at the end of the data and after a failed read, so a loop on it must be followed
    // by a test of Ok to tell the two apart.
    bool More() const { return ok_ && at_ < end_; }

    // Reads one value in the machine's byte order. A failure is sticky: later reads return zero
    // without moving, so callers can read several fields in a row and test Ok once.
    template <class T>
    T Fixed()
    {
        T value{};
        // `at_ > end_` has to be tested before the subtraction, which would otherwise wrap to a
        // huge remaining size.
        if (!ok_ || at_ > end_ || end_ - at_ < sizeof value || !memory_.Read(at_, &value, sizeof value)) {
            ok_ = false;
            return T{};
        }
        at_ += sizeof value;
        return value;
    }
    // Reads a LEB128 number: seven bits per byte, lowest first, with the top bit set while more
    // follow. The bytes 0x90 0x01 give 0x10 + (1 << 7) = 144. Bits beyond the 64th are dropped,
    // and an overlong run is made to fail so that damaged data cannot keep the loop going.
    std::uint64_t Unsigned()
    {
        std::uint64_t value = 0;
        for (unsigned shift = 0; ok_; shift += 7) {
            const auto byte = Fixed<std::uint8_t>();
            if (shift < 64) value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
            if (!(byte & 0x80)) break;
            if (shift > 63) ok_ = false;
        }
        return value;
    }
    std::int64_t Signed()
    {
        std::uint64_t value = 0;
        unsigned shift = 0;
        std::uint8_t byte = 0;
        do {
            byte = Fixed<std::uint8_t>();
            if (shift < 64) value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
            shift += 7;
            if (shift > 70) ok_ = false;
        } while (ok_ && (byte & 0x80));
        // Bit 0x40 of the last byte is the sign, copied into the bits above those read. The single
        // byte 0x78 has it set, so ones from bit 7 upward turn 120 into -8.
        if (shift < 64 && (byte & 0x40)) value |= ~static_cast<std::uint64_t>(0) << shift;
        return static_cast<std::int64_t>(value);
    }
    // A pointer in one of the tables' encodings: its size and sign in the low
    // half, what it is relative to in the high half. `dataBase` is the
    // module's index of unwind entries, the base of its data-relative ones.
    std::uintptr_t Pointer(std::uint8_t encoding, std::uintptr_t dataBase)
    {
        if (encoding == 0xff) return 0;  // left out
        // Taken before the read moves the cursor, because a relative pointer counts from the start
        // of its own field. With encoding 0x1b, a field at 0x2000 holding -0x100 stands for
        // 0x1f00.
        const std::uintptr_t field = at_;
        std::uint64_t value = 0;
        switch (encoding & 0x0f) {
        case 0x00: value = Fixed<std::uint64_t>(); break;
        case 0x01: value = Unsigned(); break;
        case 0x02: value = Fixed<std::uint16_t>(); break;
        case 0x03: value = Fixed<std::uint32_t>(); break;
        case 0x04: value = Fixed<std::uint64_t>(); break;
        case 0x09: value = static_cast<std::uint64_t>(Signed()); break;
        case 0x0a: value = static_cast<std::uint64_t>(static_cast<std::int64_t>(Fixed<std::int16_t>())); break;
        case 0x0b: value = static_cast<std::uint64_t>(static_cast<std::int64_t>(Fixed<std::int32_t>())); break;
        case 0x0c: value = Fixed<std::uint64_t>(); break;
        default: ok_ = false; return 0;
        }
        switch (encoding & 0x70) {
        case 0x00: break;
        case 0x10: value += field; break;
        case 0x30:
            if (!dataBase) ok_ = false;
            value += dataBase;
            break;
        default: ok_ = false; return 0;  // relative to what a walk does not know
        }
        // The indirect bit: what was computed is the address of a slot holding the real pointer.
        if (encoding & 0x80) {
            std::uintptr_t target = 0;
            if (!memory_.Word(static_cast<std::uintptr_t>(value), target)) ok_ = false;
            value = target;
        }
        return static_cast<std::uintptr_t>(value);
    }
    // A record's length, 32 or 64 bits; the end of the record after it.
    std::uintptr_t RecordEnd()
    {
        // The length does not count its own field. A record at 0x1000 with length 0x14 has its
        // contents at 0x1004 and ends at 0x1018. All ones in the first word announces a 64-bit
        // length after it. A zero length, which marks the end of the records, counts as a failure.
        std::uint64_t length = Fixed<std::uint32_t>();
        if (length == 0xffffffffu) length = Fixed<std::uint64_t>();
        // A record that long is not one: the walk stops there.
        if (length == 0 || length > (1u << 24)) ok_ = false;
        return ok_ ? at_ + static_cast<std::uintptr_t>(length) : 0;
    }

private:
    ProbedMemory& memory_;
    std::uintptr_t at_;
    std::uintptr_t end_;
    bool ok_ = true;
};

// The highest address, used in two ways: as the end of a cursor not yet bounded, and as a target
// that no row lies beyond, so that a program runs to its end.
constexpr std::uintptr_t kNoEnd = ~static_cast<std::uintptr_t>(0);

// What every frame description of a group shares.
struct CommonPart {
    // Factors that keep the instructions small: code advances are multiplied by `codeAlign`, and
    // saved-register offsets by `dataAlign`.
    std::uint64_t codeAlign = 1;
    std::int64_t dataAlign = 1;
    unsigned returnColumn = 0;
    // Zero, kept when the record names no encoding, means a plain 8-byte absolute address.
    std::uint8_t pointerEncoding = 0;
    bool augmented = false;  // its descriptions carry a length of extra data
    bool signalFrame = false;  // a frame the kernel made to call a signal handler
    std::uintptr_t instructions = 0;
    std::uintptr_t end = 0;
};

// The description of one function's frames.
struct FrameDescription {
    CommonPart common;
    std::uintptr_t pcBegin = 0;
    std::uintptr_t pcEnd = 0;
    std::uintptr_t instructions = 0;
    std::uintptr_t end = 0;
};

// Reads the record at `at` into `common`, which must be freshly made: fields the record does not
// mention keep their defaults. On false, `common` may be partly filled.
bool ReadCommonPart(ProbedMemory& memory, std::uintptr_t at, std::uintptr_t dataBase, CommonPart& common)
{
    Cursor c(memory, at, kNoEnd);
    const std::uintptr_t end = c.RecordEnd();
    c.SetEnd(end);
    // A zero word here marks a common part. In a function's description the same word is the
    // nonzero distance back to its common part.
    if (!c.Ok() || c.Fixed<std::uint32_t>() != 0) return false;
    const auto version = c.Fixed<std::uint8_t>();
    if (version != 1 && version != 3 && version != 4) return false;
    char augmentation[8] = {};
    std::size_t n = 0;
    for (char ch = static_cast<char>(c.Fixed<std::uint8_t>()); c.Ok() && ch; ch = static_cast<char>(c.Fixed<std::uint8_t>())) {
        // Room is kept for the terminating zero, so strings of up to seven characters are
        // accepted.
        if (n + 1 >= sizeof augmentation) return false;
        augmentation[n++] = ch;
    }
    // Version 4 adds the sizes of an address and of a segment selector. Only flat addresses of the
    // native size are handled.
    if (version == 4 && (c.Fixed<std::uint8_t>() != sizeof(void*) || c.Fixed<std::uint8_t>() != 0)) return false;
    common.codeAlign = c.Unsigned();
    common.dataAlign = c.Signed();
    // Version 1 stores the column as a single byte, later versions as a LEB128 number.
    common.returnColumn = version == 1 ? c.Fixed<std::uint8_t>() : static_cast<unsigned>(c.Unsigned());
    if (augmentation[0] == 'z') {
        common.augmented = true;
        const std::uintptr_t dataEnd = static_cast<std::uintptr_t>(c.Unsigned()) + c.At();
        // The letters must be handled in order, since each one's data follows that of the letter
        // before. For `P` the pointer is read just to step over it, so its indirect bit is masked
        // off and the slot it names is not read.
        for (const char* a = augmentation + 1; *a && c.Ok(); ++a) {
            if (*a == 'R') {
                common.pointerEncoding = c.Fixed<std::uint8_t>();
            } else if (*a == 'P') {
                (void)c.Pointer(c.Fixed<std::uint8_t>() & 0x7f, dataBase);
            } else if (*a == 'L') {
                (void)c.Fixed<std::uint8_t>();
            } else if (*a == 'S') {
                common.signalFrame = true;
            } else if (*a != 'B') {
                break;  // the length says where the instructions begin
            }
        }
        c.Seek(dataEnd);
    } else if (augmentation[0] != '\0') {
        // Without a leading `z` there is no length to skip the extra data by, so its size cannot
        // be known.
        return false;
    }
    common.instructions = c.At();
    common.end = end;
    return c.Ok() && common.instructions <= end && common.codeAlign != 0;
}

bool ReadFrameDescription(ProbedMemory& memory, std::uintptr_t at, std::uintptr_t dataBase, FrameDescription& fde)
{
    Cursor c(memory, at, kNoEnd);
    const std::uintptr_t end = c.RecordEnd();
    c.SetEnd(end);
    // The distance to the common part is counted back from this field itself: a field at 0x2018
    // holding 0x1c puts the common part at 0x1ffc.
    const std::uintptr_t field = c.At();
    const auto back = c.Fixed<std::uint32_t>();
    // Zero would mean this record is itself a common part, and a distance larger than the field's
    // address would wrap the subtraction.
    if (!c.Ok() || back == 0 || back > field || !ReadCommonPart(memory, field - back, dataBase, fde.common))
        return false;
    fde.pcBegin = c.Pointer(fde.common.pointerEncoding, dataBase);
    // The second value is a length, not an address, so only the size and sign half of the encoding
    // applies. A start of 0x401000 and a length of 0x50 give an exclusive end of 0x401050.
    fde.pcEnd = fde.pcBegin + c.Pointer(fde.common.pointerEncoding & 0x0f, dataBase);
    if (fde.common.augmented) c.Seek(c.At() + static_cast<std::uintptr_t>(c.Unsigned()));
    fde.instructions = c.At();
    fde.end = end;
    return c.Ok() && fde.instructions <= end;
}

// The description of the function holding `pc`, looked up in the module's
// sorted index of descriptions.
bool FindFrameDescription(ProbedMemory& memory, std::uintptr_t index, std::uintptr_t pc, FrameDescription& fde)
{
    // The index begins with a version byte and three encodings, then a pointer to the
    // descriptions, the entry count and the sorted table. The pointer is read just to bring the
    // cursor to the count.
    Cursor c(memory, index, kNoEnd);
    if (c.Fixed<std::uint8_t>() != 1) return false;
    const auto frameEncoding = c.Fixed<std::uint8_t>();
    const auto countEncoding = c.Fixed<std::uint8_t>();
    const auto tableEncoding = c.Fixed<std::uint8_t>();
    (void)c.Pointer(frameEncoding, index);
    const std::uintptr_t count = c.Pointer(countEncoding, index);
    // Signed 32-bit offsets from the index: what the linkers write.
    if (!c.Ok() || tableEncoding != 0x3b || count == 0) return false;
    // Each entry is 8 bytes: a function's start and its description's address, both as signed
    // 32-bit offsets from `index`.
    const std::uintptr_t table = c.At();
    std::uintptr_t low = 0, high = count;
    // Entry `low` starts at or below `pc` unless it is still 0, and entry `high` starts above it
    // unless it is still `count`. With starts 0x100, 0x200, 0x300 and a pc of 0x250, the bounds go
    // from 0 and 3 to 1 and 3, then to 1 and 2, leaving entry 1.
    while (high - low > 1) {
        const std::uintptr_t middle = low + (high - low) / 2;
        std::int32_t start = 0;
        if (!memory.Read(table + middle * 8, &start, sizeof start)) return false;
        if (index + static_cast<std::uintptr_t>(static_cast<std::intptr_t>(start)) <= pc)
            low = middle;
        else
            high = middle;
    }
    std::int32_t entry[2];
    if (!memory.Read(table + low * 8, entry, sizeof entry)) return false;
    const std::uintptr_t at = index + static_cast<std::uintptr_t>(static_cast<std::intptr_t>(entry[1]));
    // The search yields the nearest start, not proof of a match: `pc` may lie in a gap after that
    // function, or before the first entry. The range check rejects both.
    return ReadFrameDescription(memory, at, index, fde) && pc >= fde.pcBegin && pc < fde.pcEnd;
}

// --- The rules of a frame ----------------------------------------------------------

enum class How : std::uint8_t {
    Same,           // the caller's value is the callee's
    Undefined,      // lost: for the return address, the outermost frame
    AtOffset,       // saved at the frame's address plus an offset
    ValueOffset,    // the frame's address plus an offset
    InRegister,     // in another register
    AtExpression,   // saved where an expression says
    // the expression's result is the value itself, with no read from memory after it
    ValueExpression,
};

// The default is Same, so a register the tables do not mention is taken as preserved by the
// callee.
struct Rule {
    How how = How::Same;
    std::int64_t offset = 0;  // also the register of InRegister
    // The expression stays in the tables as an address range and is evaluated only when the rule
    // is applied.
    std::uintptr_t expression = 0;
    std::uintptr_t expressionEnd = 0;
};

// Where a frame lies (its canonical frame address) and where the caller's
// registers are kept, at one instruction.
struct Row {
    // Selects which of the fields below count: register plus offset when false, the expression
    // when true.
    bool frameByExpression = false;
    int frameRegister = kStackColumn;
    std::int64_t frameOffset = 0;
    std::uintptr_t frameExpression = 0;
    std::uintptr_t frameExpressionEnd = 0;
    Rule rules[kColumns];
};

// Rows are kept in a fixed array, so nothing is allocated during a walk; a program that nests
// deeper is refused.
constexpr int kRememberedRows = 4;

// The common part's program and then the function's run on the same object, the second continuing
// from the row the first left.
struct RowProgram {
    Row row;
    Row remembered[kRememberedRows];
    int rememberedCount = 0;
};

// Runs the instructions in [at, end) up to the row of `target` (all of them
// for the common part, whose row every description starts from).
bool RunRowProgram(ProbedMemory& memory, const CommonPart& common, std::uintptr_t at, std::uintptr_t end,
                   std::uintptr_t location, std::uintptr_t target, const Row& initial, RowProgram& program,
                   std::uintptr_t dataBase)
{
    // A true return leaves here the row in force at `target`. False means an unreadable byte, an
    // instruction that is not handled, or an operand that cannot be followed.
    Row& row = program.row;
    Cursor c(memory, at, end);
    // Registers beyond the tracked columns, such as the vector registers, map to -1. Rules for
    // them are decoded and dropped, but a frame or source register that maps to -1 fails the
    // program.
    const auto column = [](std::uint64_t r) { return r < static_cast<std::uint64_t>(kColumns) ? static_cast<int>(r) : -1; };
    const auto set = [&row](int col, How how, std::int64_t offset) {
        if (col < 0) return;
        row.rules[col] = Rule{how, offset, 0, 0};
    };
    // Says whether the row that starts at the new location still applies to the target. From
    // 0x1000 with target 0x1004 and a code factor of 1, advancing by 4 lands on the target and
    // goes on, while advancing by 5 stops with the earlier row intact.
    const auto advance = [&](std::uint64_t delta) {
        location += static_cast<std::uintptr_t>(delta * common.codeAlign);
        return location <= target;
    };
    // Steps over an expression and returns its start. The cursor is left at its end, so the caller
    // has to take c.At() before reading anything more.
    const auto block = [&c]() {
        const std::uintptr_t length = static_cast<std::uintptr_t>(c.Unsigned());
        const std::uintptr_t start = c.At();
        c.Seek(start + length);
        return start;
    };
    while (c.More()) {
        const auto op = c.Fixed<std::uint8_t>();
        // In the three compact forms the top two bits are the instruction and the low six its
        // first operand; with the top bits zero the whole byte is the instruction.
        const std::uint8_t low = op & 0x3f;
        switch (op & 0xc0) {
        case 0x40:
            if (!advance(low)) return true;
            continue;
        // With a data factor of -8, the bytes 0x86 0x02 say that column 6 is saved at the frame's
        // address minus 16.
        case 0x80:
            set(column(low), How::AtOffset, static_cast<std::int64_t>(c.Unsigned()) * common.dataAlign);
            continue;
        // Puts back the rule the common part set up, not the one in force just before.
        case 0xc0:
            if (column(low) >= 0) row.rules[low] = initial.rules[low];
            continue;
        default:
            break;
        }
        switch (op) {
        case 0x00:  // nop
            break;
        case 0x01:  // set_loc
            location = c.Pointer(common.pointerEncoding, dataBase);
            if (location > target) return true;
            break;
        case 0x02:
            if (!advance(c.Fixed<std::uint8_t>())) return true;
            break;
        case 0x03:
            if (!advance(c.Fixed<std::uint16_t>())) return true;
            break;
        case 0x04:
            if (!advance(c.Fixed<std::uint32_t>())) return true;
            break;
        case 0x05: {  // offset_extended
            // The column is read into a variable first because the order in which call arguments
            // are evaluated is not fixed, and both reads move the same cursor.
            const int col = column(c.Unsigned());
            set(col, How::AtOffset, static_cast<std::int64_t>(c.Unsigned()) * common.dataAlign);
            break;
        }
        case 0x06: {  // restore_extended
            const int col = column(c.Unsigned());
            if (col >= 0) row.rules[col] = initial.rules[col];
            break;
        }
        case 0x07:  // undefined
            set(column(c.Unsigned()), How::Undefined, 0);
            break;
        case 0x08:  // same_value
            set(column(c.Unsigned()), How::Same, 0);
            break;
        case 0x09: {  // register
            const int col = column(c.Unsigned());
            const int from = column(c.Unsigned());
            // The value would have to come from a register that is not tracked, so the rule could
            // not be carried out.
            if (from < 0) return false;
            set(col, How::InRegister, from);
            break;
        }
        case 0x0a:  // remember_state
            if (program.rememberedCount == kRememberedRows) return false;
            // The whole row is saved, the frame's location as well as the register rules, so a
            // function's early exit can change both and restore them after.
            program.remembered[program.rememberedCount++] = row;
            break;
        case 0x0b:  // restore_state
            if (program.rememberedCount == 0) return false;
            row = program.remembered[--program.rememberedCount];
            break;
        // The operands 7 and 8, for example, place the frame at rsp + 8, the usual state on entry
        // to an x86-64 function.
        case 0x0c: {  // def_cfa
            const int col = column(c.Unsigned());
            if (col < 0) return false;
            row.frameByExpression = false;
            row.frameRegister = col;
            row.frameOffset = static_cast<std::int64_t>(c.Unsigned());
            break;
        }
        // The offset is kept. After `push rbp; mov rbp, rsp` this turns rsp + 16 into rbp + 16,
        // the same address.
        case 0x0d: {  // def_cfa_register
            const int col = column(c.Unsigned());
            if (col < 0) return false;
            row.frameByExpression = false;
            row.frameRegister = col;
            break;
        }
        case 0x0e:  // def_cfa_offset
            row.frameOffset = static_cast<std::int64_t>(c.Unsigned());
            break;
        case 0x0f:  // def_cfa_expression
            row.frameByExpression = true;
            row.frameExpression = block();
            row.frameExpressionEnd = c.At();
            break;
        case 0x10:    // expression
        case 0x16: {  // val_expression
            const int col = column(c.Unsigned());
            const std::uintptr_t start = block();
            if (col >= 0)
                row.rules[col] = Rule{op == 0x10 ? How::AtExpression : How::ValueExpression, 0, start, c.At()};
            break;
        }
        case 0x11: {  // offset_extended_sf
            const int col = column(c.Unsigned());
            set(col, How::AtOffset, c.Signed() * common.dataAlign);
            break;
        }
        // The signed forms scale the offset by the data factor, unlike def_cfa above: -2 with a
        // factor of -8 gives 16.
        case 0x12: {  // def_cfa_sf
            const int col = column(c.Unsigned());
            if (col < 0) return false;
            row.frameByExpression = false;
            row.frameRegister = col;
            row.frameOffset = c.Signed() * common.dataAlign;
            break;
        }
        case 0x13:  // def_cfa_offset_sf
            row.frameOffset = c.Signed() * common.dataAlign;
            break;
        case 0x14: {  // val_offset
            const int col = column(c.Unsigned());
            set(col, How::ValueOffset, static_cast<std::int64_t>(c.Unsigned()) * common.dataAlign);
            break;
        }
        case 0x15: {  // val_offset_sf
            const int col = column(c.Unsigned());
            set(col, How::ValueOffset, c.Signed() * common.dataAlign);
            break;
        }
        // The operand is read to keep the cursor in step; it plays no part in locating the frame
        // here.
        case 0x2e:  // GNU_args_size
            (void)c.Unsigned();
            break;
        case 0x2f: {  // GNU_negative_offset_extended
            const int col = column(c.Unsigned());
            set(col, How::AtOffset, -static_cast<std::int64_t>(c.Unsigned()) * common.dataAlign);
            break;
        }
        default:
            return false;  // an instruction this walk does not know
        }
    }
    // The instructions ran out before passing the target, so the last row covers it, provided that
    // the loop ended at the end and not on a failed read.
    return c.Ok();
}

// Evaluates an expression of the unwind tables over the callee's registers,
// `pushed` on the stack first (the frame's address, for a register's rule).
bool Evaluate(ProbedMemory& memory, std::uintptr_t at, std::uintptr_t end, const Registers& regs, bool push,
              std::uintptr_t pushed, std::uintptr_t& result)
{
    constexpr int kDepth = 32;
    std::uintptr_t stack[kDepth];
    int depth = 0;
    if (push) stack[depth++] = pushed;
    Cursor c(memory, at, end);
    // Fails for a register that is out of range or lost, so that an address is not built from a
    // meaningless zero.
    const auto registerValue = [&regs](std::uint64_t r, std::uintptr_t& value) {
        if (r >= static_cast<std::uint64_t>(kColumns) || !regs.known[r]) return false;
        value = regs.value[r];
        return true;
    };
    for (int steps = 0; c.More(); ++steps) {
        // The step limit ends an expression whose branches jump back forever. The depth limit
        // leaves room for the one value an operation can push, so the pushes below need no check
        // of their own.
        if (steps > 256 || depth >= kDepth - 1) return false;
        const auto op = c.Fixed<std::uint8_t>();
        std::uintptr_t value = 0;
        if (op >= 0x30 && op <= 0x4f) {  // lit0..lit31
            stack[depth++] = op - 0x30u;
            continue;
        }
        // The bytes 0x77 0x08 push rsp + 8: 0x77 - 0x70 is column 7, and the offset follows as a
        // signed number.
        if (op >= 0x70 && op <= 0x8f) {  // breg0..breg31
            const std::int64_t offset = c.Signed();
            if (!registerValue(op - 0x70u, value)) return false;
            stack[depth++] = value + static_cast<std::uintptr_t>(offset);
            continue;
        }
        if (op >= 0x50 && op <= 0x6f) {  // reg0..reg31: the register's value
            if (!registerValue(op - 0x50u, value)) return false;
            stack[depth++] = value;
            continue;
        }
        const bool binary = (op >= 0x1a && op <= 0x1e) || (op >= 0x21 && op <= 0x22) || (op >= 0x24 && op <= 0x27) ||
                            (op >= 0x29 && op <= 0x2e);
        // Checked here for all two-operand operations, so their cases below can use `a` and `b`
        // directly.
        if (binary && depth < 2) return false;
        // `b` is the top of the stack and `a` the value under it: pushing 10, then 3, then
        // subtracting gives 7. Zeros stand in when the stack is too short, and cases that need one
        // operand test the depth themselves.
        const std::uintptr_t b = depth >= 1 ? stack[depth - 1] : 0;
        const std::uintptr_t a = depth >= 2 ? stack[depth - 2] : 0;
        const auto binaryResult = [&](std::uintptr_t r) {
            --depth;
            stack[depth - 1] = r;
        };
        switch (op) {
        case 0x03: stack[depth++] = static_cast<std::uintptr_t>(c.Fixed<std::uint64_t>()); break;  // addr
        case 0x06:  // deref
            if (depth < 1 || !memory.Word(stack[depth - 1], value)) return false;
            stack[depth - 1] = value;
            break;
        case 0x08: stack[depth++] = c.Fixed<std::uint8_t>(); break;
        case 0x09: stack[depth++] = static_cast<std::uintptr_t>(static_cast<std::intptr_t>(c.Fixed<std::int8_t>())); break;
        case 0x0a: stack[depth++] = c.Fixed<std::uint16_t>(); break;
        case 0x0b: stack[depth++] = static_cast<std::uintptr_t>(static_cast<std::intptr_t>(c.Fixed<std::int16_t>())); break;
        case 0x0c: stack[depth++] = c.Fixed<std::uint32_t>(); break;
        case 0x0d: stack[depth++] = static_cast<std::uintptr_t>(static_cast<std::intptr_t>(c.Fixed<std::int32_t>())); break;
        case 0x0e:
        case 0x0f: stack[depth++] = static_cast<std::uintptr_t>(c.Fixed<std::uint64_t>()); break;
        case 0x10: stack[depth++] = static_cast<std::uintptr_t>(c.Unsigned()); break;
        case 0x11: stack[depth++] = static_cast<std::uintptr_t>(c.Signed()); break;
        case 0x12:  // dup
            if (depth < 1) return false;
            stack[depth] = stack[depth - 1];
            ++depth;
            break;
        case 0x13:  // drop
            if (depth < 1) return false;
            --depth;
            break;
        case 0x14:  // over
            if (depth < 2) return false;
            stack[depth] = stack[depth - 2];
            ++depth;
            break;
        // Index 0 copies the top, so it acts as dup, and index 1 acts as over.
        case 0x15: {  // pick
            const auto index = c.Fixed<std::uint8_t>();
            if (index >= depth) return false;
            stack[depth] = stack[depth - 1 - index];
            ++depth;
            break;
        }
        case 0x16:  // swap
            if (depth < 2) return false;
            stack[depth - 1] = a;
            stack[depth - 2] = b;
            break;
        // The top value moves to third place and the two below it move up: x, y, z with z on top
        // becomes z, x, y.
        case 0x17:  // rot
            if (depth < 3) return false;
            value = stack[depth - 1];
            stack[depth - 1] = stack[depth - 2];
            stack[depth - 2] = stack[depth - 3];
            stack[depth - 3] = value;
            break;
        case 0x19:  // abs
            if (depth < 1) return false;
            if (static_cast<std::intptr_t>(b) < 0) stack[depth - 1] = 0 - b;
            break;
        case 0x1a: binaryResult(a & b); break;
        case 0x1b:  // div (signed)
            if (b == 0) return false;
            binaryResult(static_cast<std::uintptr_t>(static_cast<std::intptr_t>(a) / static_cast<std::intptr_t>(b)));
            break;
        case 0x1c: binaryResult(a - b); break;
        case 0x1d:  // mod
            if (b == 0) return false;
            binaryResult(a % b);
            break;
        case 0x1e: binaryResult(a * b); break;
        case 0x1f:  // neg
            if (depth < 1) return false;
            stack[depth - 1] = 0 - b;
            break;
        case 0x20:  // not
            if (depth < 1) return false;
            stack[depth - 1] = ~b;
            break;
        case 0x21: binaryResult(a | b); break;
        case 0x22: binaryResult(a + b); break;
        case 0x23:  // plus_uconst
            if (depth < 1) return false;
            stack[depth - 1] = b + static_cast<std::uintptr_t>(c.Unsigned());
            break;
        // Shifting by 64 or more is undefined in C++, so such counts give 0 here and in the next
        // case. The arithmetic shift below caps the count at 63, which leaves copies of the sign
        // bit.
        case 0x24: binaryResult(b < 64 ? a << b : 0); break;
        case 0x25: binaryResult(b < 64 ? a >> b : 0); break;
        case 0x26: binaryResult(static_cast<std::uintptr_t>(static_cast<std::intptr_t>(a) >> (b < 64 ? b : 63))); break;
        case 0x27: binaryResult(a ^ b); break;
        case 0x29: binaryResult(a == b); break;
        case 0x2a: binaryResult(static_cast<std::intptr_t>(a) >= static_cast<std::intptr_t>(b)); break;
        case 0x2b: binaryResult(static_cast<std::intptr_t>(a) > static_cast<std::intptr_t>(b)); break;
        case 0x2c: binaryResult(static_cast<std::intptr_t>(a) <= static_cast<std::intptr_t>(b)); break;
        case 0x2d: binaryResult(static_cast<std::intptr_t>(a) < static_cast<std::intptr_t>(b)); break;
        case 0x2e: binaryResult(a != b); break;
        // The offset is signed and counts from the byte after the operand, which is where the
        // cursor stands once the operand has been read.
        case 0x2f: {  // skip
            const auto offset = c.Fixed<std::int16_t>();
            c.Seek(c.At() + static_cast<std::uintptr_t>(static_cast<std::intptr_t>(offset)));
            break;
        }
        case 0x28: {  // bra
            const auto offset = c.Fixed<std::int16_t>();
            if (depth < 1) return false;
            // The condition is popped whether or not the branch is taken.
            if (stack[--depth] != 0) c.Seek(c.At() + static_cast<std::uintptr_t>(static_cast<std::intptr_t>(offset)));
            break;
        }
        case 0x90: {  // regx
            if (!registerValue(c.Unsigned(), value)) return false;
            stack[depth++] = value;
            break;
        }
        case 0x92: {  // bregx
            const std::uint64_t r = c.Unsigned();
            const std::int64_t offset = c.Signed();
            if (!registerValue(r, value)) return false;
            stack[depth++] = value + static_cast<std::uintptr_t>(offset);
            break;
        }
        case 0x94: {  // deref_size
            const auto size = c.Fixed<std::uint8_t>();
            if (depth < 1 || size == 0 || size > sizeof value) return false;
            // `value` starts at zero and x86-64 is little-endian, so a short read fills the low
            // bytes and the rest stay zero.
            if (!memory.Read(stack[depth - 1], &value, size)) return false;
            stack[depth - 1] = value;
            break;
        }
        case 0x96:  // nop
            break;
        default:
            return false;
        }
    }
    if (!c.Ok() || depth < 1) return false;
    result = stack[depth - 1];
    return true;
}

// The caller of a frame by the unwind tables of its function.
bool CallerByTables(const Registers& callee, const FrameDescription& fde, std::uintptr_t lookup, Registers& caller,
                    std::uintptr_t dataBase, ProbedMemory& memory)
{
    const CommonPart& common = fde.common;
    // The column comes from the tables and indexes arrays of kColumns entries below, so it has to
    // be checked before use.
    if (common.returnColumn >= static_cast<unsigned>(kColumns)) return false;
    RowProgram program;
    const Row none;
    // With kNoEnd as target the common part's program runs to its end; its result is the row that
    // every function of the group starts from.
    if (!RunRowProgram(memory, common, common.instructions, common.end, 0, kNoEnd, none, program, dataBase))
        return false;
    // Copied, because the second run changes program.row while its restore instructions still need
    // the starting rules.
    const Row initial = program.row;
    program.rememberedCount = 0;
    // `lookup` is the place whose row is wanted: the interrupted instruction itself, or the byte
    // before a return address.
    if (!RunRowProgram(memory, common, fde.instructions, fde.end, fde.pcBegin, lookup, initial, program, dataBase))
        return false;
    const Row& row = program.row;

    std::uintptr_t frame = 0;
    if (row.frameByExpression) {
        if (!Evaluate(memory, row.frameExpression, row.frameExpressionEnd, callee, false, 0, frame)) return false;
    } else {
        // If the frame's base register was lost further down the stack, the frame cannot be
        // located and the walk cannot go on by tables.
        if (!callee.known[row.frameRegister]) return false;
        frame = callee.value[row.frameRegister] + static_cast<std::uintptr_t>(row.frameOffset);
    }
    caller = callee;
    // Rules read from `callee` and write to `caller`, so the order of columns does not matter even
    // when one register's value is kept in another.
    for (int col = 0; col < kColumns; ++col) {
        const Rule& rule = row.rules[col];
        std::uintptr_t value = 0;
        bool known = true;
        switch (rule.how) {
        case How::Same:
            value = callee.value[col];
            known = callee.known[col];
            break;
        case How::Undefined:
            known = false;
            break;
        case How::AtOffset:
            known = memory.Word(frame + static_cast<std::uintptr_t>(rule.offset), value);
            break;
        case How::ValueOffset:
            value = frame + static_cast<std::uintptr_t>(rule.offset);
            break;
        case How::InRegister:
            value = callee.value[rule.offset];
            known = callee.known[rule.offset];
            break;
        case How::AtExpression:
            // The frame's address is pushed first, as these rules expect. The result is where the
            // register was saved, so one more read fetches the value.
            known = Evaluate(memory, rule.expression, rule.expressionEnd, callee, true, frame, value) &&
                    memory.Word(value, value);
            break;
        case How::ValueExpression:
            known = Evaluate(memory, rule.expression, rule.expressionEnd, callee, true, frame, value);
            break;
        }
        // A register that cannot be recovered is marked lost rather than ending the walk; it
        // matters only if a later frame needs it.
        caller.value[col] = known ? value : 0;
        caller.known[col] = known;
    }
    // The return address: without it, this is the outermost frame.
    if (row.rules[common.returnColumn].how == How::Same || !caller.known[common.returnColumn]) return false;
    // The tables may name a return column other than kReturnColumn, so the address is copied there
    // to keep `pc` and its column equal.
    caller.pc = caller.value[common.returnColumn];
    caller.value[kReturnColumn] = caller.pc;
    caller.known[kReturnColumn] = true;
    // The caller's stack pointer is the frame's address, unless a rule says otherwise.
    if (row.rules[kStackColumn].how == How::Same) {
        // Here the default rule cannot mean the callee's own stack pointer. With rsp at 0x7000 on
        // entry and a frame offset of 8, the return address is read from 0x7000 and the caller's
        // stack pointer is 0x7008.
        caller.value[kStackColumn] = frame;
        caller.known[kStackColumn] = true;
    }
    if (!caller.known[kStackColumn]) return false;
    caller.sp = caller.value[kStackColumn];
    // This is zero when the frame pointer was lost, which CallerByFrameChain rejects if the next
    // frame has no description.
    caller.fp = caller.value[kFrameColumn];
    return true;
}

#endif  // __x86_64__

}  // namespace

// `addresses` must have room for `count` entries. The interrupted instruction's own address is not
// among them; the first entry is its caller. A walk that ends early leaves the remaining entries
// zero, and so does a null context for all of them.
void ReturnAddressesOfContext(const void* context, std::uintptr_t* addresses, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) addresses[i] = 0;
    if (!context) return;
    // Made anew for each call, so cached memory and the pipe do not outlive the walk.
    ProbedMemory memory;
    Registers frame = RegistersOf(context);
    // The first instruction is the one the signal interrupted, not a return
    // address: its own place is looked up, not the call before it.
    bool exact = true;
    for (std::size_t next = 0; next < count;) {
        Registers caller;
        bool found = false;
        // A return address points past the call, which may be the last instruction of its
        // function. In a function covering 0x1000 to 0x1050, such a call returns to 0x1050,
        // outside it, while 0x104f still lies within the call.
        const ModuleOfCode module = FindModule(exact ? frame.pc : frame.pc - 1, memory);
        if (!module.found) {
            // A call through a bad pointer: the call pushed its return
            // address, and nothing of the callee ran.
            if (next != 0 || !exact) return;
            std::uintptr_t top = 0;
            if (!memory.Word(frame.sp, top)) return;
            caller = frame;
            caller.pc = top;
            caller.sp = frame.sp + sizeof top;
#if defined(__x86_64__)
            caller.value[kReturnColumn] = caller.pc;
            caller.value[kStackColumn] = caller.sp;
#endif
            found = true;
            // The address just taken from the stack is a return address, so the next round must
            // look up the byte before it.
            exact = false;
        }
#if defined(__x86_64__)
        // Fresh for each frame: the readers set some fields only when a record mentions them, so
        // values from an earlier frame would otherwise linger.
        FrameDescription fde;
        if (!found && module.unwindIndex &&
            FindFrameDescription(memory, module.unwindIndex, exact ? frame.pc : frame.pc - 1, fde)) {
            // A description that leads nowhere ends the walk: the frame chain
            // of such a frame is what the description already followed.
            if (!CallerByTables(frame, fde, exact ? frame.pc : frame.pc - 1, caller, module.unwindIndex, memory))
                return;
            found = true;
            // Past the frame the kernel made for a signal handler comes the
            // instruction the signal interrupted.
            exact = fde.common.signalFrame;
        }
#endif
        // Reached when the module has no index or the lookup failed, and on processors other than
        // x86-64, where the tables are not read.
        if (!found) {
            if (!CallerByFrameChain(frame, caller, memory)) return;
            exact = false;
        }
        // A caller's frame lies above its callee's, and only code returns.
        if (caller.sp <= frame.sp || !IsModuleCode(exact ? caller.pc : caller.pc - 1, memory)) return;
        // Only a caller that passed both tests is recorded. Because the stack pointer must rise
        // strictly with each frame, a damaged chain that points back at itself cannot keep the
        // walk going round.
        addresses[next++] = caller.pc;
        frame = caller;
    }
}

}  // namespace pelmora
