#include "_common_code/xwinapp/crashreport.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <string_view>
#include <system_error>
#include <typeinfo>
#include <vector>

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>

#include "_common_code/gestione_utilita/qelgestioneutility.h"
#include "_common_code/xwinapp/stackwalk.h"
#include "platform/notifier.h"
#include "platform/session.h"

namespace pelmora {

namespace {

// --- Async-signal-safe text ----------------------------------------------------

// Collects text in a fixed buffer and hands it on in pieces: to a file
// descriptor in the handler, to a string in the rest of the program.
class Writer {
public:
    using Sink = void (*)(void* target, const char* data, std::size_t size);
    Writer(Sink sink, void* target) : sink_(sink), target_(target) {}
    ~Writer() { Flush(); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    Writer& Text(const char* s) {
        while (s && *s) Char(*s++);
        return *this;
    }
    Writer& Char(char c) {
        if (used_ == sizeof buffer_) Flush();
        buffer_[used_++] = c;
        return *this;
    }
    // Hexadecimal in lower case with at least `digits` digits.
    Writer& Hex(std::uint64_t value, int digits) {
        char tmp[16];
        int n = 0;
        do {
            tmp[n++] = "0123456789abcdef"[value & 15];
            value >>= 4;
        } while (value && n < 16);
        for (int i = n; i < digits; ++i) Char('0');
        while (n) Char(tmp[--n]);
        return *this;
    }
    // Decimal, at least `width` digits with zeros in front.
    Writer& Dec(long long value, int width = 0) {
        std::uint64_t v = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
        if (value < 0) Char('-');
        char tmp[24];
        int n = 0;
        do {
            tmp[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        for (int i = n; i < width; ++i) Char('0');
        while (n) Char(tmp[--n]);
        return *this;
    }
    // Decimal, left-aligned in a field of `width` characters.
    Writer& DecLeft(long long value, int width) {
        char tmp[24];
        int n = 0;
        std::uint64_t v = value < 0 ? 0 : static_cast<std::uint64_t>(value);
        do {
            tmp[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        for (int i = n; i > 0; --i) Char(tmp[i - 1]);
        for (int i = n; i < width; ++i) Char(' ');
        return *this;
    }
    void Flush() {
        if (used_) sink_(target_, buffer_, used_);
        used_ = 0;
    }

private:
    char buffer_[512];
    std::size_t used_ = 0;
    Sink sink_;
    void* target_;
};

void ToString(void* target, const char* data, std::size_t size) { static_cast<std::string*>(target)->append(data, size); }

// `text` becomes what `write` writes with the writer it is given; the result
// is what `write` returns. Not for a signal handler.
template <class Write>
auto WriteToText(std::string& text, Write&& write) {
    text.clear();
    Writer w(ToString, &text);
    // The writer hands on the rest of its buffer as it goes.
    return write(w);
}

void ToFd(void* target, const char* data, std::size_t size) {
    const int fd = *static_cast<int*>(target);
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

struct SignalName {
    int number;
    const char* name;
};

constexpr SignalName kSignalNames[] = {
    {SIGSEGV, "SIGSEGV"}, {SIGFPE, "SIGFPE"}, {SIGILL, "SIGILL"},
    {SIGBUS, "SIGBUS"},   {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"},
};

constexpr const char* kStoppedItself = "the program stopped itself on an error it could not recover from";

// What a fault signal means, by its si_code where the system tells more.
struct Meaning {
    int signal;
    int code;  // kAnyCode: every code the table does not list
    const char* text;
};

constexpr int kAnyCode = -1000;

constexpr Meaning kMeanings[] = {
    // What was done at the address (read, write, execute) is told beside
    // the address when the processor said it; a meaning never guesses it.
    {SIGSEGV, SEGV_MAPERR, "the program tried to access an address where no memory is mapped"},
    {SIGSEGV, SEGV_ACCERR, "the program tried to access memory in a way its protection does not allow"},
    {SIGSEGV, kAnyCode, "the program tried to access memory it has no right to"},
    {SIGBUS, BUS_ADRALN, "the program tried to access data at an address the processor cannot align"},
    {SIGBUS, BUS_ADRERR, "the program tried to access a part of a mapped file that is no longer there (for example "
                         "a file cut short or on a lost network connection)"},
    {SIGBUS, BUS_OBJERR, "the hardware reported an error in memory the program accessed"},
    {SIGBUS, kAnyCode, "the program tried to access memory the system could not provide"},
    {SIGILL, ILL_PRVOPC, "the program tried to execute an instruction reserved to the system"},
    {SIGILL, ILL_PRVREG, "the program tried to use a processor register reserved to the system"},
    {SIGILL, kAnyCode, "the program tried to execute an invalid instruction"},
    {SIGTRAP, TRAP_TRACE, "a trace trap stopped the program after a single instruction"},
    {SIGTRAP, kAnyCode, "the program reached a breakpoint"},
    {SIGFPE, FPE_INTDIV, "the program divided an integer by zero"},
    {SIGFPE, FPE_INTOVF, "the result of an integer operation overflowed"},
    {SIGFPE, FPE_FLTDIV, "the program divided a floating-point value by zero"},
    {SIGFPE, FPE_FLTOVF, "the result of a floating-point operation is too large to represent"},
    {SIGFPE, FPE_FLTUND, "the result of a floating-point operation is too small to represent"},
    {SIGFPE, FPE_FLTRES, "the result of a floating-point operation cannot be represented exactly"},
    {SIGFPE, FPE_FLTINV, "a floating-point operation was invalid"},
    {SIGFPE, FPE_FLTSUB, "the program used an index out of its array's bounds"},
    {SIGFPE, kAnyCode, "an arithmetic operation failed"},
    {SIGABRT, kAnyCode, kStoppedItself},
};

// A signal another process sent (kill, sigqueue, tgkill) carries no fault.
bool SentFromOutside(int signalCode) { return signalCode <= 0; }

// Signals whose si_addr is the memory address that was touched, not the
// instruction.
bool TouchesMemory(int signalNumber, int signalCode)
{
    return (signalNumber == SIGSEGV || signalNumber == SIGBUS) && !SentFromOutside(signalCode);
}

// A memory fault the kernel reports without its address (SI_KERNEL: on x86-64
// a general protection fault, as at an address outside the address space).
bool TouchedAddressKnown(int signalNumber, int signalCode)
{
    return TouchesMemory(signalNumber, signalCode) && signalCode != SI_KERNEL;
}

const char* AccessName(Access access)
{
    switch (access) {
    case Access::Read:
        return "read";
    case Access::Write:
        return "write";
    case Access::Execute:
        return "execute";
    case Access::Unknown:
        break;
    }
    return nullptr;
}

bool WriteDescription(Writer& w, const FaultInfo& fault) {
    const char* name = SignalNameOf(fault.signal);
    const char* meaning = FaultMeaning(fault.signal, fault.signalCode, fault.nearStack, fault.fromSelf);
    if (!name || !meaning) {
        w.Text("Unknown signal.");
        return false;
    }
    w.Text("Signal ").Text(name).Text(" (").Dec(fault.signal).Text(") at address 0x").Hex(fault.address, 8);
    if (TouchedAddressKnown(fault.signal, fault.signalCode)) {
        const char* access = AccessName(fault.access);
        w.Text(" trying to ").Text(access ? access : "access").Text(" address 0x").Hex(fault.accessAddress, 8);
    }
    w.Text(": ").Text(meaning).Text(".");
    return true;
}

// Text of an exception for one line of the report: control characters become
// blanks and a long text is cut.
void TextOnOneLine(Writer& w, const char* text, std::size_t limit) {
    std::size_t n = 0;
    for (; text && *text && n < limit; ++text, ++n) w.Char(static_cast<unsigned char>(*text) < 32 ? ' ' : *text);
    if (text && *text) w.Text("...");
}

void WriteTerminateDescription(Writer& w, const char* type, const char* what) {
    if (!type) {
        w.Text("std::terminate was called without an exception: ").Text(kStoppedItself).Text(".");
        return;
    }
    w.Text("Exception ").Text(type);
    if (what && *what) {
        w.Text(" (\"");
        TextOnOneLine(w, what, 300);
        w.Text("\")");
    }
    w.Text(" was not caught: ").Text(kStoppedItself).Text(".");
}

// --- The faulting thread: summary, registers, stack ---------------------------------

struct CodeName {
    int signal;  // 0: a code any signal may carry
    int code;
    const char* name;
};

constexpr CodeName kCodeNames[] = {
    {SIGSEGV, SEGV_MAPERR, "SEGV_MAPERR"}, {SIGSEGV, SEGV_ACCERR, "SEGV_ACCERR"},
    {SIGBUS, BUS_ADRALN, "BUS_ADRALN"},    {SIGBUS, BUS_ADRERR, "BUS_ADRERR"},
    {SIGBUS, BUS_OBJERR, "BUS_OBJERR"},    {SIGILL, ILL_ILLOPC, "ILL_ILLOPC"},
    {SIGILL, ILL_ILLOPN, "ILL_ILLOPN"},    {SIGILL, ILL_ILLADR, "ILL_ILLADR"},
    {SIGILL, ILL_ILLTRP, "ILL_ILLTRP"},    {SIGILL, ILL_PRVOPC, "ILL_PRVOPC"},
    {SIGILL, ILL_PRVREG, "ILL_PRVREG"},    {SIGILL, ILL_COPROC, "ILL_COPROC"},
    {SIGILL, ILL_BADSTK, "ILL_BADSTK"},    {SIGFPE, FPE_INTDIV, "FPE_INTDIV"},
    {SIGFPE, FPE_INTOVF, "FPE_INTOVF"},    {SIGFPE, FPE_FLTDIV, "FPE_FLTDIV"},
    {SIGFPE, FPE_FLTOVF, "FPE_FLTOVF"},    {SIGFPE, FPE_FLTUND, "FPE_FLTUND"},
    {SIGFPE, FPE_FLTRES, "FPE_FLTRES"},    {SIGFPE, FPE_FLTINV, "FPE_FLTINV"},
    {SIGFPE, FPE_FLTSUB, "FPE_FLTSUB"},    {SIGTRAP, TRAP_BRKPT, "TRAP_BRKPT"},
    {SIGTRAP, TRAP_TRACE, "TRAP_TRACE"},   {0, SI_USER, "SI_USER"},
    {0, SI_KERNEL, "SI_KERNEL"},           {0, SI_QUEUE, "SI_QUEUE"},
    {0, SI_TKILL, "SI_TKILL"},
};

const char* CodeNameOf(int signalNumber, int signalCode) {
    for (const CodeName& c : kCodeNames)
        if (c.signal == signalNumber && c.code == signalCode) return c.name;
    for (const CodeName& c : kCodeNames)
        if (c.signal == 0 && c.code == signalCode) return c.name;
    return nullptr;
}

void WriteSummary(Writer& w, const FaultInfo& fault) {
    const char* name = SignalNameOf(fault.signal);
    w.Text("Signal         : ").Text(name ? name : "unknown").Text(" (").Dec(fault.signal).Text(")\r\n");
    w.Text("Code           : ").Dec(fault.signalCode);
    if (const char* code = CodeNameOf(fault.signal, fault.signalCode)) w.Text(" (").Text(code).Char(')');
    w.Text("\r\n");
    w.Text("Address        : 0x").Hex(fault.address, 8).Text("\r\n");
    const char* access = AccessName(fault.access);
    const bool memory = TouchesMemory(fault.signal, fault.signalCode);
    w.Text("Access Type    : ").Text(!memory ? "NA" : access ? access : "unknown").Text("\r\n");
    const bool addressKnown = TouchedAddressKnown(fault.signal, fault.signalCode);
    w.Text("Access Address : 0x").Hex(addressKnown ? fault.accessAddress : 0, 8).Text("\r\n");
}

constexpr int kWordDigits = 2 * static_cast<int>(sizeof(std::uintptr_t));

struct Register {
    const char* label;
    std::uint64_t value;
    int digits;
};

void WriteRegisterLines(Writer& w, const Register* registers, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (i % 4 == 0)
            w.Text(i == 0 ? "Registers      : " : "               : ");
        else
            w.Text("    ");
        std::size_t length = 0;
        for (const char* c = registers[i].label; *c; ++c, ++length) w.Char(*c);
        for (; length < 6; ++length) w.Char(' ');
        w.Text(" = 0x").Hex(registers[i].value, registers[i].digits);
        if (i % 4 == 3 || i + 1 == count) w.Text("\r\n");
    }
}

bool WriteRegisters(Writer& w, const void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
    if (!uc) {
        w.Text("Registers      : not available\r\n");
        return false;
    }
#if defined(__x86_64__)
    const greg_t* g = uc->uc_mcontext.gregs;
    const auto r = [g](int i) { return static_cast<std::uint64_t>(g[i]); };
    // The segment selectors share one word: cs, gs, fs and ss from its low end.
    const std::uint64_t segments = r(REG_CSGSFS);
    const Register registers[] = {
        {"Rax", r(REG_RAX), 16},          {"Rbx", r(REG_RBX), 16},
        {"Rcx", r(REG_RCX), 16},          {"Rdx", r(REG_RDX), 16},
        {"Rsi", r(REG_RSI), 16},          {"Rdi", r(REG_RDI), 16},
        {"Rbp", r(REG_RBP), 16},          {"Rsp", r(REG_RSP), 16},
        {"R8", r(REG_R8), 16},            {"R9", r(REG_R9), 16},
        {"R10", r(REG_R10), 16},          {"R11", r(REG_R11), 16},
        {"R12", r(REG_R12), 16},          {"R13", r(REG_R13), 16},
        {"R14", r(REG_R14), 16},          {"R15", r(REG_R15), 16},
        {"Rip", r(REG_RIP), 16},          {"EFlags", r(REG_EFL) & 0xffffffffu, 8},
        {"SegCs", segments & 0xffff, 4},  {"SegSs", (segments >> 48) & 0xffff, 4},
        {"SegFs", (segments >> 32) & 0xffff, 4}, {"SegGs", (segments >> 16) & 0xffff, 4},
        {"Err", r(REG_ERR), 8},           {"Cr2", r(REG_CR2), 16},
    };
    WriteRegisterLines(w, registers, sizeof registers / sizeof registers[0]);
    return true;
#elif defined(__aarch64__)
    static constexpr const char* kNames[31] = {"X0",  "X1",  "X2",  "X3",  "X4",  "X5",  "X6",  "X7",
                                               "X8",  "X9",  "X10", "X11", "X12", "X13", "X14", "X15",
                                               "X16", "X17", "X18", "X19", "X20", "X21", "X22", "X23",
                                               "X24", "X25", "X26", "X27", "X28", "X29", "X30"};
    Register registers[34];
    for (int i = 0; i < 31; ++i) registers[i] = {kNames[i], uc->uc_mcontext.regs[i], 16};
    registers[31] = {"Sp", uc->uc_mcontext.sp, 16};
    registers[32] = {"Pc", uc->uc_mcontext.pc, 16};
    registers[33] = {"Pstate", uc->uc_mcontext.pstate, 8};
    WriteRegisterLines(w, registers, 34);
    return true;
#else
    w.Text("Registers      : not available on this processor\r\n");
    return false;
#endif
}

}  // namespace

std::uintptr_t StackPointerOf(const void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
    if (!uc) return 0;
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.sp);
#else
    return 0;
#endif
}

std::uintptr_t FramePointerOf(const void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
    if (!uc) return 0;
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RBP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.regs[29]);
#else
    return 0;
#endif
}

namespace {

std::uintptr_t ParseHex(const char*& p) {
    std::uintptr_t value = 0;
    for (;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9')
            value = value * 16 + static_cast<std::uintptr_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            value = value * 16 + static_cast<std::uintptr_t>(c - 'a' + 10);
        else
            return value;
    }
}

// Reads a file chunk by chunk, handing each to `visit` until it returns
// false; false when the file cannot be opened. Async-signal-safe.
template <class Visit>
bool ForEachChunk(const char* path, Visit visit) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || !visit(chunk, static_cast<std::size_t>(n))) break;
    }
    ::close(fd);
    return true;
}

// Reads the process's memory map and hands each mapping's start, end and
// readability to `take` until it returns false. Only the head of a line is
// looked at, so a long path costs nothing. Async-signal-safe.
template <class Take>
void ForEachMapping(Take take) {
    char head[64];
    std::size_t headLength = 0;
    ForEachChunk("/proc/self/maps", [&](const char* chunk, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            if (chunk[i] != '\n') {
                if (headLength < sizeof head - 1) head[headLength++] = chunk[i];
                continue;
            }
            head[headLength] = '\0';
            headLength = 0;
            const char* p = head;
            const std::uintptr_t start = ParseHex(p);
            if (*p++ != '-') continue;
            const std::uintptr_t end = ParseHex(p);
            if (*p++ != ' ') continue;
            if (!take(start, end, *p == 'r')) return false;
        }
        return true;
    });
}

constexpr std::uintptr_t kStackDumpLimit = 0x3000;  // 12 KB

// One machine word of the stack, low byte first, whatever its alignment. The
// stack holds the frames of every function with their guard zones: checking
// tools must let this read through.
#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize("address", "undefined")))
#endif
std::uintptr_t StackWordAt(std::uintptr_t at) {
    const auto* bytes = reinterpret_cast<const volatile unsigned char*>(at);
    std::uintptr_t word = 0;
    for (std::size_t i = 0; i < sizeof word; ++i) word |= static_cast<std::uintptr_t>(bytes[i]) << (8 * i);
    return word;
}

// Fills `returnAddresses` with the return addresses of the chain of frames
// from `frame`, each the caller's frame and the return address, and the slots
// after its end with 0. A frame that cannot be read or whose link is 0 ends
// the chain.
void WalkFrames(std::uintptr_t frame, std::uintptr_t (&returnAddresses)[kStackTraceLength]) {
    ProbedMemory memory;
    for (std::size_t slot = 0; slot < kStackTraceLength; ++slot) {
        std::uintptr_t words[2] = {};
        if (!memory.Read(frame, words, sizeof words) || words[0] == 0) {
            for (; slot < kStackTraceLength; ++slot) returnAddresses[slot] = 0;
            return;
        }
        returnAddresses[slot] = words[1];
        frame = words[0];
    }
}

void WriteStackDump(Writer& w, std::uintptr_t stackPointer) {
    w.Text("\r\n\r\nStack:\r\n");
    // Only as far as the memory the stack pointer lies in can be read: the
    // top of the thread's stack, or a mapping that ends sooner.
    std::uintptr_t end = 0;
    ForEachMapping([&](std::uintptr_t start, std::uintptr_t stop, bool readable) {
        if (stackPointer < start || stackPointer >= stop) return true;
        if (readable) end = stop;
        return false;
    });
    if (end == 0) {
        w.Text("0x").Hex(stackPointer, kWordDigits).Text(": the stack cannot be read here.\r\n\r\n");
        return;
    }
    if (end - stackPointer > kStackDumpLimit) end = stackPointer + kStackDumpLimit;
    constexpr std::size_t kWord = sizeof(std::uintptr_t);
    std::uintptr_t line[4] = {};
    std::size_t count = 0;
    for (std::uintptr_t at = stackPointer; end - at >= kWord; at += kWord, ++count) {
        const std::size_t slot = count % 4;
        if (slot == 0) w.Text("0x").Hex(at, kWordDigits).Text(": ");
        const std::uintptr_t word = StackWordAt(at);
        line[slot] = word;
        const bool last = end - at < 2 * kWord;
        w.Hex(word, kWordDigits);
        if (slot != 3 && !last) {
            w.Char(' ');
            continue;
        }
        w.Text(": ");
        for (std::size_t missing = slot + 1; missing < 4; ++missing)
            for (int blank = 0; blank <= kWordDigits; ++blank) w.Char(' ');
        for (std::size_t i = 0; i <= slot; ++i)
            for (std::size_t byte = 0; byte < kWord; ++byte) {
                const auto c = static_cast<unsigned char>((line[i] >> (8 * byte)) & 0xff);
                w.Char(c >= 32 && c <= 126 ? static_cast<char>(c) : '.');
            }
        w.Text("\r\n");
    }
    w.Text("\r\n");
}

// The memory map of the process as the system gives it, line by line.
void WriteMemoryMap(Writer& w) {
    w.Text("Memory map:\r\n");
    const bool opened = ForEachChunk("/proc/self/maps", [&](const char* chunk, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            if (chunk[i] == '\n')
                w.Text("\r\n");
            else
                w.Char(chunk[i]);
        }
        return true;
    });
    if (!opened) w.Text("not available\r\n");
}

// --- What the handler needs, prepared at installation ------------------------------

constexpr int kSignals[] = {SIGSEGV, SIGFPE, SIGILL, SIGBUS, SIGTRAP, SIGABRT};
constexpr std::size_t kTextSize = 1024;
constexpr const char* kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

// The program and the machine as the report names them: gathered with the C
// library beforehand, so that writing them needs nothing of it.
struct Machine {
    char programPath[4096];
    char userName[256];
    char systemName[kTextSize];
    char systemVersion[kTextSize];
    char machine[256];
    long processors;
    long utcOffset;  // seconds east of UTC when gathered
    std::uint64_t addressSpace;
    long pageSize;
};

struct Prepared {
    char reportPath[4096];
    char dumpPath[4096];
    char title[kTextSize];
    char appName[kTextSize];
    Machine machine;
};

Prepared g_prepared;
std::atomic<bool> g_installed{false};
std::atomic<int> g_entered{0};
struct sigaction g_previous[sizeof kSignals / sizeof kSignals[0]];
std::terminate_handler g_previousTerminate = nullptr;
// Static: the handlers stay installed until the process ends, after every
// destructor of the program has run.
alignas(16) char g_altStack[256 * 1024];
bool g_altStackSet = false;

void Copy(char* to, std::size_t size, const std::string& from) {
    const std::size_t n = from.size() < size - 1 ? from.size() : size - 1;
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

// Days since 1970-01-01 to the civil date (proleptic Gregorian).
void CivilFromDays(long long z, int& year, int& month, int& day) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

struct LocalTime {
    int year, month, day, weekday, hour, minute, second;
};

LocalTime ToLocal(long long utcSeconds, long utcOffset) {
    const long long t = utcSeconds + utcOffset;
    long long days = t / 86400;
    long long rest = t % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    LocalTime lt{};
    CivilFromDays(days, lt.year, lt.month, lt.day);
    lt.weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    lt.hour = static_cast<int>(rest / 3600);
    lt.minute = static_cast<int>(rest / 60 % 60);
    lt.second = static_cast<int>(rest % 60);
    return lt;
}

// Reads a small /proc file into `buffer`; the length read.
std::size_t ReadSmallFile(const char* path, char* buffer, std::size_t size) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::size_t used = 0;
    while (used + 1 < size) {
        const ssize_t n = ::read(fd, buffer + used, size - 1 - used);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    buffer[used] = '\0';
    return used;
}

// The number after "<key>:" in /proc/meminfo, in kB; 0 when missing.
std::uint64_t MemInfoValue(const char* text, const char* key) {
    const std::size_t keyLength = std::strlen(key);
    for (const char* line = text; line && *line;) {
        if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ':') {
            const char* p = line + keyLength + 1;
            while (*p == ' ') ++p;
            std::uint64_t value = 0;
            while (*p >= '0' && *p <= '9') value = value * 10 + static_cast<std::uint64_t>(*p++ - '0');
            return value;
        }
        line = std::strchr(line, '\n');
        if (line) ++line;
    }
    return 0;
}

void WriteSystemDescription(Writer& w, const Machine& m) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const LocalTime t = ToLocal(now.tv_sec, m.utcOffset);
    w.Text("Error occurred at ").Text(kWeekdays[t.weekday]).Text(", ").Text(kMonths[t.month - 1]).Char(' ');
    w.Dec(t.day, 2).Text(", ").Dec(t.year).Text(" [").Dec(t.hour, 2).Char(':').Dec(t.minute, 2).Char(':');
    w.Dec(t.second, 2).Text("]\r\n");
    w.Text(m.programPath[0] ? m.programPath : "Unknown").Text(", run by ");
    w.Text(m.userName[0] ? m.userName : "Unknown").Text(".\r\n");
    w.Text("Operating system:  ").Text(m.systemName).Text(" (").Text(m.systemVersion).Text(").\r\n");
    w.Dec(m.processors).Text(" processor(s), type ").Text(m.machine).Text(".\r\n");

    static char meminfo[8192];
    ReadSmallFile("/proc/meminfo", meminfo, sizeof meminfo);
    const std::uint64_t total = MemInfoValue(meminfo, "MemTotal") * 1024;
    const std::uint64_t available = MemInfoValue(meminfo, "MemAvailable") * 1024;
    const std::uint64_t swapTotal = MemInfoValue(meminfo, "SwapTotal") * 1024;
    const std::uint64_t swapFree = MemInfoValue(meminfo, "SwapFree") * 1024;
    static char statm[256];
    ReadSmallFile("/proc/self/statm", statm, sizeof statm);
    std::uint64_t pages = 0;
    for (const char* p = statm; *p >= '0' && *p <= '9'; ++p) pages = pages * 10 + static_cast<std::uint64_t>(*p - '0');
    const std::uint64_t used = pages * static_cast<std::uint64_t>(m.pageSize);
    const std::uint64_t space = m.addressSpace;

    w.Dec(total ? static_cast<long long>((total - available) * 100 / total) : 0).Text("% memory in use.\r\n");
    w.Dec(static_cast<long long>(MBytesRoundedUp(total))).Text(" MB RAM.\r\n");
    w.Dec(static_cast<long long>(MBytesRoundedUp(available))).Text(" MB RAM available.\r\n");
    w.Dec(static_cast<long long>(MBytesRoundedUp(swapTotal))).Text(" MB swap.\r\n");
    w.Dec(static_cast<long long>(MBytesRoundedUp(swapFree))).Text(" MB swap free.\r\n");
    w.Dec(static_cast<long long>(MBytesRoundedUp(space))).Text(" MB virtual address space.\r\n");
    w.Dec(static_cast<long long>(MBytesRoundedUp(space > used ? space - used : 0)))
        .Text(" MB virtual address space free.\r\n");
}

struct ModuleWalk {
    Writer* w;
    int number;
    const Machine* machine;
};

int DescribeModule(dl_phdr_info* info, std::size_t, void* data) {
    auto* walk = static_cast<ModuleWalk*>(data);
    Writer& w = *walk->w;
    const char* path = info->dlpi_name && info->dlpi_name[0] ? info->dlpi_name : nullptr;
    if (!path && walk->number == 1) path = walk->machine->programPath;  // the program itself has no name here
    if (!path || !path[0]) return 0;
    std::uint64_t low = ~0ULL, high = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        if (ph.p_vaddr < low) low = ph.p_vaddr;
        if (ph.p_vaddr + ph.p_memsz > high) high = ph.p_vaddr + ph.p_memsz;
    }
    if (high <= low) return 0;
    w.Text("Module ").Dec(walk->number++).Text("\r\n").Text(path).Text("\r\n");
    w.Text("Base Address: 0x").Hex(info->dlpi_addr + low, 8).Text("  Mapped Size: 0x").Hex(high - low, 8).Text("\r\n");
    struct stat st{};
    w.Text("File Size:  ");
    if (::stat(path, &st) == 0) {
        const LocalTime t = ToLocal(st.st_mtime, walk->machine->utcOffset);
        w.DecLeft(st.st_size, 10).Text("  File Time:  ").Dec(t.month).Char('/').Dec(t.day).Char('/').Dec(t.year);
        w.Char(' ').Dec(t.hour, 2).Char(':').Dec(t.minute, 2).Char(':').Dec(t.second, 2);
    } else {
        w.DecLeft(0, 10).Text("  File Time:  ");
    }
    w.Text("\r\n\r\n");
    return 0;
}

using StackTrace = std::uintptr_t[kStackTraceLength];

// How many return addresses a crash's dump may list: the report keeps the
// first kStackTraceLength, the dump all the walk found, so that a deep call
// chain (a command under the window loop) reaches main there.
constexpr std::size_t kDumpTraceLength = 128;

// The return addresses of the calls that led here, found by the unwinder; 0
// after the last one. Only where no fault struck: the unwinder reads the code
// and the stack it passes without asking whether they can be read.
void ReturnAddressesOfCaller(std::uintptr_t* addresses, std::size_t count) {
    void* all[kDumpTraceLength] = {};
    const int found = ::backtrace(all, static_cast<int>(count < kDumpTraceLength ? count : kDumpTraceLength));
    for (std::size_t k = 0; k < count; ++k)
        addresses[k] = static_cast<int>(k) < found ? reinterpret_cast<std::uintptr_t>(all[k]) : 0;
}

// The return addresses of a fault into addresses[0 .. count): the instruction
// that faulted, then the calls that led to it.
void ReturnAddressesOfFaultInto(const FaultInfo& fault, const void* context, std::uintptr_t* addresses,
                                std::size_t count) {
    addresses[0] = fault.address;
    ReturnAddressesOfContext(context, addresses + 1, count - 1);
}

// `count` addresses, four to a line.
void WriteStackTrace(Writer& w, const std::uintptr_t* addresses, std::size_t count) {
    for (std::size_t line = 0; line < count / 4; ++line) {
        w.Text(line == 0 ? "Stack Trace    : " : "               : ");
        for (std::size_t i = 0; i < 4; ++i) {
            if (i) w.Text("    ");
            w.Text("0x").Hex(addresses[line * 4 + i], 8);
        }
        w.Text("\r\n");
    }
}

void WriteStackTrace(Writer& w, const StackTrace& addresses) { WriteStackTrace(w, addresses, kStackTraceLength); }

// How many of `addresses` a dump lists: whole lines up to the last address
// found, and never fewer than a report.
std::size_t DumpTraceLength(const std::uintptr_t* addresses, std::size_t count) {
    std::size_t found = count;
    while (found > 0 && addresses[found - 1] == 0) --found;
    found = (found + 3) / 4 * 4;
    return found < kStackTraceLength ? kStackTraceLength : found;
}

}  // namespace

FaultInfo FaultOfSignal(int signalNumber, const siginfo_t* info, const void* context) {
    FaultInfo fault;
    const auto* uc = static_cast<const ucontext_t*>(context);
    const std::uintptr_t sp = StackPointerOf(context);
    const bool memory = TouchesMemory(signalNumber, info ? info->si_code : 0);
#if defined(__x86_64__)
    if (uc) {
        fault.address = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
        // Only a page fault leaves its error code: bit 4 an instruction
        // fetch, bit 1 a write. An alignment check or a protection fault
        // of another kind says nothing of the access.
        constexpr greg_t kPageFault = 14, kWriteBit = 2, kFetchBit = 16;
        const greg_t error = uc->uc_mcontext.gregs[REG_ERR];
        if (memory && uc->uc_mcontext.gregs[REG_TRAPNO] == kPageFault)
            fault.access = (error & kFetchBit) ? Access::Execute : (error & kWriteBit) ? Access::Write : Access::Read;
    }
#elif defined(__aarch64__)
    if (uc) fault.address = static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    (void)memory;
#endif
    fault.accessAddress = reinterpret_cast<std::uintptr_t>(info ? info->si_addr : nullptr);
    if (!fault.address) fault.address = fault.accessAddress;
    fault.signal = signalNumber;
    fault.signalCode = info ? info->si_code : 0;
    fault.fromSelf = info && SentFromOutside(fault.signalCode) && info->si_pid == ::getpid();
    fault.nearStack = sp && fault.accessAddress < sp + 256 && fault.accessAddress + 65536 > sp;
    return fault;
}

namespace {

using Describe = void (*)(Writer&, const void*);

int CreateAnew(const char* path) { return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); }

void CloseFile(int fd) {
    ::fsync(fd);
    ::close(fd);
}

// The head of the dump: the title, what went wrong (told by `describe`) and
// the registers. Async-signal-safe.
void WriteDumpHead(int fd, const char* title, Describe describe, const void* what, const void* context) {
    Writer w(ToFd, &fd);
    w.Text(title).Text("\r\n\r\n");
    describe(w, what);
    w.Text("\r\n");
    WriteRegisters(w, context);
    w.Text("\r\n");
}

// The rest of the dump: the return addresses, the stack and the memory map.
// Async-signal-safe.
void WriteDumpRest(int fd, const void* context, const std::uintptr_t* trace, std::size_t count) {
    Writer w(ToFd, &fd);
    WriteStackTrace(w, trace, count);
    WriteStackDump(w, StackPointerOf(context));
    WriteMemoryMap(w);
    w.Text("\r\n");
}

// Not for the signal handler: the trace sink is not async-signal-safe (the
// handler traces through TraceFromSignalHandler).
bool WriteDump(const char* path, const char* title, Describe describe, const void* what, const void* context,
               const StackTrace& trace) {
    const int fd = CreateAnew(path);
    if (fd < 0) return false;
    Trace("writing minidump\r\n");
    WriteDumpHead(fd, title, describe, what, context);
    WriteDumpRest(fd, context, trace, kStackTraceLength);
    CloseFile(fd);
    return true;
}

void DescribeSummary(Writer& w, const void* fault) {
    if (fault) WriteSummary(w, *static_cast<const FaultInfo*>(fault));
}

using FindTrace = void (*)(const void* what, const void* context, std::uintptr_t* trace, std::size_t count);

// Writes the report: the title, what went wrong (told by `describe`), the
// registers, the machine, the return addresses (found by `findTrace`) and
// the loaded libraries; and the dump (headed by `describeInDump`); then tells
// standard error that the program ends. Both files are created, and their
// heads written, before the return addresses are looked for: should that
// still fault, the next start finds a report that says what happened.
// Async-signal-safe, like everything the handler calls.
void WriteReport(Describe describe, Describe describeInDump, const void* what, const void* context,
                 FindTrace findTrace) {
    const int report = CreateAnew(g_prepared.reportPath);
    const int dump = g_prepared.dumpPath[0] ? CreateAnew(g_prepared.dumpPath) : -1;
    if (report >= 0) {
        int fd = report;
        Writer w(ToFd, &fd);
        w.Text(g_prepared.title).Text("\r\n\r\n");
        describe(w, what);
        w.Text("\r\n\r\n");
        WriteRegisters(w, context);
        w.Text("\r\n");
        WriteSystemDescription(w, g_prepared.machine);
        w.Text("\r\n");
    }
    if (dump >= 0) {
        TraceFromSignalHandler("writing minidump\r\n");
        WriteDumpHead(dump, g_prepared.title, describeInDump, what, context);
    }
    std::uintptr_t trace[kDumpTraceLength];
    findTrace(what, context, trace, kDumpTraceLength);
    if (report >= 0) {
        {
            int fd = report;
            Writer w(ToFd, &fd);
            WriteStackTrace(w, trace, kStackTraceLength);
            w.Text("\r\n");
            ModuleWalk walk{&w, 1, &g_prepared.machine};
            ::dl_iterate_phdr(DescribeModule, &walk);
            w.Text("\r\n");
        }
        CloseFile(report);
    }
    if (dump >= 0) {
        WriteDumpRest(dump, context, trace, DumpTraceLength(trace, kDumpTraceLength));
        CloseFile(dump);
    }
    int err = 2;
    Writer e(ToFd, &err);
    e.Text("An internal error occurred:\n").Text(g_prepared.appName).Text(" will be terminated!\n");
}

void OnFault(int signalNumber, siginfo_t* info, void* context) {
    // A fault while reporting (or the abort that ends a reported terminate)
    // goes straight to the default action.
    if (g_entered.fetch_add(1) == 0) {
        const FaultInfo fault = FaultOfSignal(signalNumber, info, context);
        WriteReport([](Writer& w, const void* f) { WriteDescription(w, *static_cast<const FaultInfo*>(f)); },
                    DescribeSummary, &fault, context,
                    [](const void* f, const void* c, std::uintptr_t* trace, std::size_t count) {
                        ReturnAddressesOfFaultInto(*static_cast<const FaultInfo*>(f), c, trace, count);
                    });
    }
    // Let the system end the process as it would have without us.
    struct sigaction dflt{};
    dflt.sa_handler = SIG_DFL;
    sigemptyset(&dflt.sa_mask);
    ::sigaction(signalNumber, &dflt, nullptr);
    ::raise(signalNumber);
}

struct Uncaught {
    const char* type;  // null: no exception was active
    const char* what;
};

void DescribeUncaught(Writer& w, const void* u) {
    const auto* c = static_cast<const Uncaught*>(u);
    WriteTerminateDescription(w, c->type, c->what);
}

// In the dump the description stands in for the summary, a line of its own.
void DescribeUncaughtInDump(Writer& w, const void* u) {
    DescribeUncaught(w, u);
    w.Text("\r\n");
}

// An exception that nothing caught (or a direct call of std::terminate). Not a
// signal handler: the exception may be looked at, then the report is written
// as a fault's is, and abort ends the process.
[[noreturn]] void OnTerminate() {
    if (g_entered.fetch_add(1) == 0) {
        // The registers and the stack where terminate was called.
        static ucontext_t here;
        std::memset(&here, 0, sizeof here);
        const bool haveContext = ::getcontext(&here) == 0;
        static char type[512];
        static char what[1024];
        Uncaught uncaught{nullptr, ""};
        if (const std::exception_ptr active = std::current_exception()) {
            const std::type_info* info = abi::__cxa_current_exception_type();
            const char* name = info ? info->name() : "";
            int status = -1;
            char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
            Copy(type, sizeof type, status == 0 && readable ? readable : name);
            std::free(readable);
            uncaught.type = type;
            try {
                std::rethrow_exception(active);
            } catch (const std::exception& e) {
                Copy(what, sizeof what, e.what());
                uncaught.what = what;
            } catch (...) {
            }
        }
        // Nothing faulted: the unwinder may walk the stack, and it finds the
        // way through code without frame pointers.
        WriteReport(DescribeUncaught, DescribeUncaughtInDump, &uncaught, haveContext ? &here : nullptr,
                    [](const void*, const void*, std::uintptr_t* trace, std::size_t count) {
                        ReturnAddressesOfCaller(trace, count);
                    });
    }
    std::abort();
}

// The program and the machine as they are now. Not async-signal-safe.
void GatherMachine(Machine& m) {
    char exe[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    Copy(m.programPath, sizeof m.programPath, n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : "");
    Copy(m.userName, sizeof m.userName, LoginName());
    utsname names{};
    if (::uname(&names) == 0) {
        Copy(m.systemName, sizeof m.systemName, names.sysname);
        Copy(m.systemVersion, sizeof m.systemVersion, std::string(names.release) + " " + names.version);
        Copy(m.machine, sizeof m.machine, names.machine);
    } else {
        Copy(m.systemName, sizeof m.systemName, "unknown system");
        m.systemVersion[0] = '\0';
        m.machine[0] = '\0';
    }
    m.processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    m.pageSize = ::sysconf(_SC_PAGESIZE);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    m.utcOffset = local.tm_gmtoff;
    // The user half of a 64-bit address space, or the limit set on it.
    m.addressSpace = sizeof(void*) >= 8 ? (1ULL << 47) : (3ULL << 30);
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < m.addressSpace)
        m.addressSpace = limit.rlim_cur;
}

// The machine as it is now, kept off the stack: its paths and names are large.
std::unique_ptr<Machine> MachineNow() {
    auto machine = std::make_unique<Machine>();
    GatherMachine(*machine);
    return machine;
}

}  // namespace

const char* SignalNameOf(int signalNumber) {
    for (const SignalName& s : kSignalNames)
        if (s.number == signalNumber) return s.name;
    return nullptr;
}

const char* FaultMeaning(int signalNumber, int signalCode, bool nearStackPointer, bool sentBySelf) {
    if (!SignalNameOf(signalNumber)) return nullptr;
    if (SentFromOutside(signalCode)) {
        if (!sentBySelf) return "another process sent the signal; the program itself did not fault";
        return signalNumber == SIGABRT ? kStoppedItself : "the program raised the signal itself";
    }
    // A fault right below the stack pointer ran into the guard page.
    if (signalNumber == SIGSEGV && nearStackPointer) return "the program used up its stack";
    for (const Meaning& m : kMeanings)
        if (m.signal == signalNumber && (m.code == signalCode || m.code == kAnyCode)) return m.text;
    return nullptr;
}

bool GetFaultDescription(const FaultInfo& fault, std::string& text) {
    return WriteToText(text, [&](Writer& w) { return WriteDescription(w, fault); });
}

std::string TerminateDescription(const char* exceptionType, const char* what) {
    std::string text;
    WriteToText(text, [&](Writer& w) { WriteTerminateDescription(w, exceptionType, what); });
    return text;
}

std::uint64_t MBytesRoundedUp(std::uint64_t bytes) { return (bytes + 0xFFFFF) >> 20; }

std::string CrashReportPath(const std::string& folder, int counter, const std::string& suffix) {
    std::string number;
    WriteToText(number, [&](Writer& w) { w.Dec(counter, 6); });
    return folder + "/" + number + suffix;
}

void GetExceptionSummary(const FaultInfo& fault, std::string& text) {
    WriteToText(text, [&](Writer& w) { WriteSummary(w, fault); });
}

bool GetRegisters(const void* context, std::string& text) {
    return WriteToText(text, [&](Writer& w) { return WriteRegisters(w, context); });
}

void GetStackDump(std::uintptr_t stackPointer, std::string& text) {
    WriteToText(text, [&](Writer& w) { WriteStackDump(w, stackPointer); });
}

bool WriteMiniDump(const char* path, const FaultInfo* fault, const void* context) {
    ucontext_t here;
    if (!context) {
        std::memset(&here, 0, sizeof here);
        if (::getcontext(&here) == 0) context = &here;
    }
    StackTrace trace;
    // Without a fault the first address is where the context was taken.
    ReturnAddressesOfFault(fault ? *fault : FaultOfSignal(0, nullptr, context), context, trace);
    return WriteDump(path, g_prepared.title, DescribeSummary, fault, context, trace);
}

bool WriteMiniDump(const char* path, const char* title, const FaultInfo* fault, const void* context,
                   const std::uintptr_t (&returnAddresses)[kStackTraceLength]) {
    return WriteDump(path, title ? title : "", DescribeSummary, fault, context, returnAddresses);
}

void ReturnAddressesOfFrames(std::uintptr_t framePointer, std::uintptr_t (&returnAddresses)[kStackTraceLength]) {
    WalkFrames(framePointer, returnAddresses);
}

void ReturnAddressesOfFault(const FaultInfo& fault, const void* context,
                            std::uintptr_t (&returnAddresses)[kStackTraceLength]) {
    ReturnAddressesOfFaultInto(fault, context, returnAddresses, kStackTraceLength);
}

void GetStackTrace(const std::uintptr_t (&returnAddresses)[kStackTraceLength], std::string& text) {
    WriteToText(text, [&](Writer& w) { WriteStackTrace(w, returnAddresses); });
}

void GetSystemDescription(std::string& text) {
    const auto machine = MachineNow();
    WriteToText(text, [&](Writer& w) { WriteSystemDescription(w, *machine); });
}

void GetModuleList(std::string& text) {
    const auto machine = MachineNow();
    WriteToText(text, [&](Writer& w) {
        ModuleWalk walk{&w, 1, machine.get()};
        ::dl_iterate_phdr(DescribeModule, &walk);
    });
}

bool IsCrashReportInstalled() { return g_installed; }

bool InstallCrashReport(const std::string& folder, int counter, const std::string& appName,
                        const std::string& title, const std::string& suffix, const std::string& dumpSuffix) {
    Prepared& p = g_prepared;
    Copy(p.reportPath, sizeof p.reportPath, CrashReportPath(folder, counter, suffix));
    Copy(p.dumpPath, sizeof p.dumpPath, CrashReportPath(folder, counter, dumpSuffix));
    Copy(p.title, sizeof p.title, title);
    Copy(p.appName, sizeof p.appName, appName);
    GatherMachine(p.machine);

    // The first backtrace loads the unwinder; it must not happen in the handler.
    void* warm[2];
    ::backtrace(warm, 2);

    if (!g_altStackSet) {
        stack_t stack{};
        stack.ss_sp = g_altStack;
        stack.ss_size = sizeof g_altStack;
        if (::sigaltstack(&stack, nullptr) != 0) return false;
        g_altStackSet = true;
    }
    g_entered = 0;
    bool ok = true;
    for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        struct sigaction action{};
        action.sa_sigaction = OnFault;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        struct sigaction* previous = g_installed ? nullptr : &g_previous[i];
        if (::sigaction(kSignals[i], &action, previous) != 0) ok = false;
    }
    const std::terminate_handler before = std::set_terminate(OnTerminate);
    if (!g_installed) g_previousTerminate = before;
    g_installed = true;
    return ok;
}

void UninstallCrashReport() {
    if (!g_installed) return;
    for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) ::sigaction(kSignals[i], &g_previous[i], nullptr);
    std::set_terminate(g_previousTerminate);
    g_installed = false;
}

namespace {

// The head of a report: its title line, a blank line and the line that says
// what happened, each ended by CR LF and free of other control characters.
bool ReportHead(std::string_view text, std::string_view appName, std::string& description) {
    std::string_view lines[3];
    for (std::string_view& line : lines) {
        const std::size_t end = text.find("\r\n");
        if (end == std::string_view::npos) return false;
        line = text.substr(0, end);
        text.remove_prefix(end + 2);
        for (const char c : line)
            if (static_cast<unsigned char>(c) < 32) return false;
    }
    if (lines[0].substr(0, appName.size()) != appName || !lines[1].empty()) return false;
    const std::string_view& what = lines[2];
    const bool known = what.substr(0, 7) == "Signal " || what.substr(0, 10) == "Exception " ||
                       what.substr(0, 15) == "std::terminate ";
    if (!known || what.empty() || what.back() != '.') return false;
    description = std::string(what);
    return true;
}

}  // namespace

PendingCrashReport ExaminePendingCrashReport(const std::string& path, const std::string& appName) {
    PendingCrashReport found;
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return found;
        found.state = PendingCrashReport::State::Unreadable;
        found.reason = std::generic_category().message(errno);
        found.kind.clear();
        return found;
    }
    found.state = PendingCrashReport::State::Damaged;
    if (!S_ISREG(st.st_mode)) {
        // Named as what it is; a link is not followed to what it points at.
        found.kind = S_ISDIR(st.st_mode)    ? "folder"
                     : S_ISLNK(st.st_mode)  ? "symbolic link"
                     : S_ISFIFO(st.st_mode) ? "named pipe (FIFO)"
                     : S_ISSOCK(st.st_mode) ? "socket"
                                            : "device";
        found.reason = "a " + found.kind + " has its name";
        return found;
    }
    if (st.st_size == 0) {
        found.reason = "it is empty";
        return found;
    }
    if (static_cast<std::uint64_t>(st.st_size) > kMaxCrashReportSize) {
        found.reason = "it is larger than any report " + appName + " writes";
        return found;
    }
    // Not blocking: the name might have become something that never answers.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        found.state = PendingCrashReport::State::Unreadable;
        found.reason = std::generic_category().message(errno);
        return found;
    }
    // The head is all that is looked at; its description line is short.
    std::string head(4096, '\0');
    std::size_t used = 0;
    while (used < head.size()) {
        const ssize_t n = ::read(fd, head.data() + used, head.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            found.state = PendingCrashReport::State::Unreadable;
            found.reason = std::generic_category().message(errno);
            ::close(fd);
            return found;
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    head.resize(used);
    if (!ReportHead(head, appName, found.description)) {
        found.reason = "it is not a report written by " + appName;
        return found;
    }
    found.state = PendingCrashReport::State::Offerable;
    return found;
}

namespace {

// "The folder is left as it is", named as what lies there.
std::string LeftAsItIs(const PendingCrashReport& found) {
    return (found.kind.empty() ? std::string("It") : "The " + found.kind) + " is left as it is";
}

}  // namespace

int OfferPendingCrashReport(const std::string& folder, int counter, const std::string& appName,
                            const std::string& supportAddress, const std::string& suffix) {
    const std::string report = CrashReportPath(folder, counter, suffix);
    const PendingCrashReport found = ExaminePendingCrashReport(report, appName);
    switch (found.state) {
    case PendingCrashReport::State::None:
        return counter;
    case PendingCrashReport::State::Damaged:
        ShowMessage("The error report '" + report + "' cannot be offered for sending: " + found.reason + ".\n" +
                        LeftAsItIs(found) + "; remove it when you no longer need it.",
                    MessageIcon::Warning);
        return counter + 1;
    case PendingCrashReport::State::Unreadable:
        ShowMessage("The error report '" + report + "' cannot be read: " + found.reason + ".\n" + LeftAsItIs(found) +
                        "; to send it, give your user the right to read it and attach it by hand to an e-mail to " +
                        supportAddress + ".",
                    MessageIcon::Warning);
        return counter + 1;
    case PendingCrashReport::State::Offerable:
        break;
    }
    const int answer = ShowMessage("An internal error occurred during the last run of " + appName + ".\n" +
                                       found.description + "\nA report was written to '" + report +
                                       "'.\nDo you want to send it by e-mail now?",
                                   MessageIcon::Question, ButtonsYesNo);
    if (answer == ResultYes) {
        const std::string subject = appName + " error report " + report.substr(report.rfind('/') + 1);
        const std::vector<std::string> files{report};
        if (CQELGestioneUtility::SendMailMapi(supportAddress, "", "", subject, "", &files) != 0) {
            const std::vector<std::string> to{supportAddress};
            // Without any mail program the report still has a way to us.
            if (CQELGestioneUtility::SendMailTo(&to, nullptr, nullptr, subject, "", &files, "Please attach files",
                                                "into this e-mail") != 1)
                CQELGestioneUtility::ShowSendByHand("the error report", supportAddress, report);
        }
    }
    return counter + 1;
}

int FreeCrashReportNumber(const std::string& folder, int counter, const std::string& suffix,
                          const std::string& dumpSuffix) {
    if (counter < 0 || counter > kMaxCrashReportNumber) counter = 0;
    const auto taken = [](const std::string& path) {
        struct stat st{};
        return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
    };
    for (int step = 0, number = counter; step <= kMaxCrashReportNumber; ++step) {
        if (!taken(CrashReportPath(folder, number, suffix)) && !taken(CrashReportPath(folder, number, dumpSuffix)))
            return number;
        number = number == kMaxCrashReportNumber ? 0 : number + 1;
    }
    return counter;
}

}  // namespace pelmora
