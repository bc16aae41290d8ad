// The crash report: the texts of the signals and their codes, the
// registers, the stack and the return addresses, child processes that really
// fault (also where nothing sound is left to walk) and leave a whole report
// and dump, and the offer to send the report at the next start.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <optional>
#include <random>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <execinfo.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include "_common_code/gestione_utilita/desktop_launcher.h"
#include "_common_code/xwinapp/crashreport.h"
#include "platform/notifier.h"
#include "tests/_common_code/xwinapp/built_fault.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/bad_calls.h"
#include "tests/support/child_process.h"
#include "tests/support/mail_desktop.h"

namespace fs = std::filesystem;
using namespace pelmora;
using pelmora::testing::ReadText;

namespace {

TEST(CrashReportText, DescriptionsBySignal) {
    struct Case {
        FaultInfo fault;
        bool known;
        std::string text;
    };
    const Case cases[] = {
        {{SIGTRAP, TRAP_BRKPT, 0x401000, Access::Unknown, 0x401000, false}, true,
         "Signal SIGTRAP (5) at address 0x00401000: the program reached a breakpoint."},
        {{SIGSEGV, SEGV_MAPERR, 0x7f0012345678, Access::Write, 0, false}, true,
         "Signal SIGSEGV (11) at address 0x7f0012345678 trying to write address 0x00000000: the program tried to "
         "access an address where no memory is mapped."},
        {{SIGSEGV, SEGV_ACCERR, 0x10, Access::Read, 0xdeadbeef, false}, true,
         "Signal SIGSEGV (11) at address 0x00000010 trying to read address 0xdeadbeef: the program tried to access "
         "memory in a way its protection does not allow."},
        {{SIGSEGV, SEGV_MAPERR, 0xabc, Access::Write, 0x7ffc0000, true}, true,
         "Signal SIGSEGV (11) at address 0x00000abc trying to write address 0x7ffc0000: the program used up its "
         "stack."},
        // A call through a stale pointer: the instruction itself is missing.
        {{SIGSEGV, SEGV_MAPERR, 0xdeadbeef, Access::Execute, 0xdeadbeef, false}, true,
         "Signal SIGSEGV (11) at address 0xdeadbeef trying to execute address 0xdeadbeef: the program tried to "
         "access an address where no memory is mapped."},
        // A protection fault of the processor names no address.
        {{SIGSEGV, SI_KERNEL, 0x401000, Access::Unknown, 0, false}, true,
         "Signal SIGSEGV (11) at address 0x00401000: the program tried to access memory it has no right to."},
        {{SIGBUS, BUS_ADRERR, 0x20, Access::Read, 0x7f0000001000, false}, true,
         "Signal SIGBUS (7) at address 0x00000020 trying to read address 0x7f0000001000: the program tried to "
         "access a part of a mapped file that is no longer there (for example a file cut short or on a lost "
         "network connection)."},
        {{SIGBUS, BUS_ADRERR, 0x20, Access::Write, 0x7f0000001000, false}, true,
         "Signal SIGBUS (7) at address 0x00000020 trying to write address 0x7f0000001000: the program tried to "
         "access a part of a mapped file that is no longer there (for example a file cut short or on a lost "
         "network connection)."},
        // An alignment check does not say whether it read or wrote.
        {{SIGBUS, BUS_ADRALN, 0x20, Access::Unknown, 0x7f0000001001, false}, true,
         "Signal SIGBUS (7) at address 0x00000020 trying to access address 0x7f0000001001: the program tried to "
         "access data at an address the processor cannot align."},
        {{SIGFPE, FPE_INTDIV, 0x30, Access::Unknown, 0x30, false}, true,
         "Signal SIGFPE (8) at address 0x00000030: the program divided an integer by zero."},
        {{SIGSEGV, SI_USER, 0x40, Access::Unknown, 0x1234, false}, true,
         "Signal SIGSEGV (11) at address 0x00000040: another process sent the signal; the program itself did not "
         "fault."},
        // kill -ABRT from another process, and the program's own abort().
        {{SIGABRT, SI_USER, 0x50, Access::Unknown, 0, false, false}, true,
         "Signal SIGABRT (6) at address 0x00000050: another process sent the signal; the program itself did not "
         "fault."},
        {{SIGABRT, SI_TKILL, 0x60, Access::Unknown, 0, false, true}, true,
         "Signal SIGABRT (6) at address 0x00000060: the program stopped itself on an error it could not recover "
         "from."},
        {{SIGSEGV, SI_TKILL, 0x70, Access::Unknown, 0, false, true}, true,
         "Signal SIGSEGV (11) at address 0x00000070: the program raised the signal itself."},
        {{SIGINT, 0, 1, Access::Unknown, 0, false}, false, "Unknown signal."},
        {{0, 0, 1, Access::Unknown, 0, false}, false, "Unknown signal."},
    };
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(GetFaultDescription(c.fault, text), c.known);
        EXPECT_EQ(text, c.text);
        // Nothing of another system's vocabulary.
        EXPECT_EQ(text.find("EXCEPTION"), std::string::npos);
    }
}

TEST(CrashReportText, EverySiCodeOfTheCaughtSignalsHasAMeaning) {
    struct Case {
        int signal, code;
        bool nearStack;
        const char* expected;
    };
    const Case cases[] = {
        {SIGSEGV, SEGV_MAPERR, true, "the program used up its stack"},
        {SIGSEGV, 99, false, "the program tried to access memory it has no right to"},
        {SIGFPE, FPE_INTOVF, false, "the result of an integer operation overflowed"},
        {SIGFPE, FPE_FLTDIV, false, "the program divided a floating-point value by zero"},
        {SIGFPE, FPE_FLTOVF, false, "the result of a floating-point operation is too large to represent"},
        {SIGFPE, FPE_FLTUND, false, "the result of a floating-point operation is too small to represent"},
        {SIGFPE, FPE_FLTRES, false, "the result of a floating-point operation cannot be represented exactly"},
        {SIGFPE, FPE_FLTINV, false, "a floating-point operation was invalid"},
        {SIGFPE, FPE_FLTSUB, false, "the program used an index out of its array's bounds"},
        {SIGFPE, 99, false, "an arithmetic operation failed"},
        {SIGSEGV, SI_USER, false, "another process sent the signal; the program itself did not fault"},
        {SIGBUS, SI_TKILL, false, "another process sent the signal; the program itself did not fault"},
        {SIGILL, ILL_ILLOPC, false, "the program tried to execute an invalid instruction"},
        {SIGILL, ILL_PRVOPC, false, "the program tried to execute an instruction reserved to the system"},
        {SIGBUS, BUS_ADRALN, false, "the program tried to access data at an address the processor cannot align"},
        {SIGTRAP, TRAP_TRACE, false, "a trace trap stopped the program after a single instruction"},
        {SIGTRAP, 0x80, false, "the program reached a breakpoint"},
    };
    for (const Case& c : cases) {
        const char* meaning = FaultMeaning(c.signal, c.code, c.nearStack);
        ASSERT_NE(meaning, nullptr) << c.signal << "/" << c.code;
        EXPECT_STREQ(meaning, c.expected) << c.signal << "/" << c.code;
    }
    EXPECT_EQ(FaultMeaning(SIGINT, 0, false), nullptr);
    EXPECT_STREQ(SignalNameOf(SIGILL), "SIGILL");
    EXPECT_STREQ(SignalNameOf(SIGABRT), "SIGABRT");
    EXPECT_EQ(SignalNameOf(SIGTERM), nullptr);
}

TEST(CrashReportText, AnExceptionThatReachedTerminate) {
    struct Case {
        const char* type;
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"pelmora::SqlError", "attempt to write a readonly database",
         "Exception pelmora::SqlError (\"attempt to write a readonly database\") was not caught: the program stopped "
         "itself on an error it could not recover from."},
        {"int", "", "Exception int was not caught: the program stopped itself on an error it could not recover from."},
        {nullptr, "", "std::terminate was called without an exception: the program stopped itself on an error it could "
                      "not recover from."},
        // One line of the report, whatever the text holds.
        {"std::runtime_error", "two\nlines\tand a tab",
         "Exception std::runtime_error (\"two lines and a tab\") was not caught: the program stopped itself on an error "
         "it could not recover from."},
    };
    for (const Case& c : cases) EXPECT_EQ(TerminateDescription(c.type, c.what), c.text);
    const std::string longText(400, 'x');
    const std::string cut = TerminateDescription("E", longText.c_str());
    EXPECT_NE(cut.find("(\"" + std::string(300, 'x') + "...\")"), std::string::npos) << cut;
}

TEST(CrashReportText, MegabytesRoundUpAndNamesAreNumbered) {
    EXPECT_EQ(MBytesRoundedUp(512ULL << 20), 512u);
    EXPECT_EQ(MBytesRoundedUp((512ULL << 20) + 1), 513u);
    EXPECT_EQ(MBytesRoundedUp(0), 0u);
    EXPECT_EQ(CrashReportPath("/p", 12), "/p/000012_Error.loe");
    EXPECT_EQ(CrashReportPath("/p", 10000, "_x"), "/p/010000_x");
}

TEST(CrashReportText, SummaryNamesTheSignalTheCodeAndTheAccess) {
    struct Case {
        FaultInfo fault;
        std::string text;
    };
    const Case cases[] = {
        {{SIGSEGV, SEGV_MAPERR, 0x401000, Access::Write, 0, false},
         "Signal         : SIGSEGV (11)\r\nCode           : 1 (SEGV_MAPERR)\r\nAddress        : 0x00401000\r\n"
         "Access Type    : write\r\nAccess Address : 0x00000000\r\n"},
        {{SIGBUS, BUS_ADRERR, 0x7f0000000010, Access::Read, 0x7f0000001000, false},
         "Signal         : SIGBUS (7)\r\nCode           : 2 (BUS_ADRERR)\r\nAddress        : 0x7f0000000010\r\n"
         "Access Type    : read\r\nAccess Address : 0x7f0000001000\r\n"},
        {{SIGSEGV, SEGV_MAPERR, 0xdeadbeef, Access::Execute, 0xdeadbeef, false},
         "Signal         : SIGSEGV (11)\r\nCode           : 1 (SEGV_MAPERR)\r\nAddress        : 0xdeadbeef\r\n"
         "Access Type    : execute\r\nAccess Address : 0xdeadbeef\r\n"},
        // A memory fault whose kind, or whose address, the system did not tell.
        {{SIGBUS, BUS_ADRALN, 0x20, Access::Unknown, 0x7f0000001001, false},
         "Signal         : SIGBUS (7)\r\nCode           : 1 (BUS_ADRALN)\r\nAddress        : 0x00000020\r\n"
         "Access Type    : unknown\r\nAccess Address : 0x7f0000001001\r\n"},
        {{SIGSEGV, SI_KERNEL, 0x401000, Access::Unknown, 0, false},
         "Signal         : SIGSEGV (11)\r\nCode           : 128 (SI_KERNEL)\r\nAddress        : 0x00401000\r\n"
         "Access Type    : unknown\r\nAccess Address : 0x00000000\r\n"},
        // Not a memory access: no kind and no address touched.
        {{SIGFPE, FPE_INTDIV, 0x30, Access::Unknown, 0x30, false},
         "Signal         : SIGFPE (8)\r\nCode           : 1 (FPE_INTDIV)\r\nAddress        : 0x00000030\r\n"
         "Access Type    : NA\r\nAccess Address : 0x00000000\r\n"},
        // kill -SEGV from another process touched nothing.
        {{SIGSEGV, SI_USER, 0x40, Access::Unknown, 0x1234, false},
         "Signal         : SIGSEGV (11)\r\nCode           : 0 (SI_USER)\r\nAddress        : 0x00000040\r\n"
         "Access Type    : NA\r\nAccess Address : 0x00000000\r\n"},
        {{SIGABRT, SI_TKILL, 0x50, Access::Unknown, 0, false, true},
         "Signal         : SIGABRT (6)\r\nCode           : -6 (SI_TKILL)\r\nAddress        : 0x00000050\r\n"
         "Access Type    : NA\r\nAccess Address : 0x00000000\r\n"},
        {{SIGILL, 99, 0x60, Access::Unknown, 0x60, false},
         "Signal         : SIGILL (4)\r\nCode           : 99\r\nAddress        : 0x00000060\r\n"
         "Access Type    : NA\r\nAccess Address : 0x00000000\r\n"},
    };
    for (const Case& c : cases) {
        std::string text = "old";
        GetExceptionSummary(c.fault, text);
        EXPECT_EQ(text, c.text);
    }
}

// What a memory fault did at its address is said once, as the processor
// told it, or not at all: no meaning names a kind of access of its own.
TEST(CrashReportText, AMemoryFaultSaysOnlyWhatTheProcessorToldOfTheAccess) {
    const std::pair<Access, std::string> accesses[] = {
        {Access::Unknown, "access"}, {Access::Read, "read"}, {Access::Write, "write"}, {Access::Execute, "execute"}};
    const std::string kinds[] = {"read", "writ", "wrote", "execut"};
    for (const int signal : {SIGSEGV, SIGBUS})
        for (const int code : {1, 2, 3, 4, 5, 99, static_cast<int>(SI_KERNEL)})
            for (const bool nearStack : {false, true})
                for (const auto& [access, verb] : accesses) {
                    const FaultInfo fault{signal, code, 0x401000, access, 0x7f0000001000, nearStack};
                    std::string text;
                    ASSERT_TRUE(GetFaultDescription(fault, text));
                    // The processor's protection faults come without the address.
                    const bool addressTold = code != SI_KERNEL;
                    for (const std::string& kind : kinds) {
                        std::size_t count = 0;
                        for (std::size_t at = text.find(kind); at != std::string::npos; at = text.find(kind, at + 1))
                            ++count;
                        EXPECT_EQ(count, addressTold && verb.rfind(kind, 0) == 0 ? 1u : 0u) << text;
                    }
                }
}

#if defined(__x86_64__)
// On x86-64 a page fault's error code tells what was done: bit 4 an
// instruction fetch, bit 1 a write. Any other trap, or a signal another
// process sent, says nothing of it.
TEST(CrashReportText, TheAccessIsTheOneThePageFaultTold) {
    constexpr greg_t kPageFault = 14, kProtectionFault = 13, kAlignmentCheck = 17;
    struct Case {
        int signal, code;
        greg_t trap, error;
        Access access;
    } const cases[] = {
        {SIGSEGV, SEGV_MAPERR, kPageFault, 0x14, Access::Execute},  // a call to an unmapped address
        {SIGSEGV, SEGV_ACCERR, kPageFault, 0x15, Access::Execute},  // code in memory that may not run
        {SIGSEGV, SEGV_MAPERR, kPageFault, 0x06, Access::Write},
        {SIGSEGV, SEGV_MAPERR, kPageFault, 0x04, Access::Read},
        {SIGBUS, BUS_ADRERR, kPageFault, 0x06, Access::Write},
        {SIGBUS, BUS_ADRERR, kPageFault, 0x04, Access::Read},
        {SIGBUS, BUS_ADRALN, kAlignmentCheck, 0, Access::Unknown},
        {SIGSEGV, SI_KERNEL, kProtectionFault, 0, Access::Unknown},
        // kill -SEGV: the error code left from an earlier fault is not this one's.
        {SIGSEGV, SI_USER, kPageFault, 0x06, Access::Unknown},
        {SIGFPE, FPE_INTDIV, kPageFault, 0x06, Access::Unknown},
    };
    for (const Case& c : cases) {
        xwinapptest::BuiltFault built = xwinapptest::MakeFault(c.signal, c.code, 0x40);
        built.context.uc_mcontext.gregs[REG_TRAPNO] = c.trap;
        built.context.uc_mcontext.gregs[REG_ERR] = c.error;
        EXPECT_EQ(FaultOfSignal(c.signal, &built.info, &built.context).access, c.access)
            << c.signal << "/" << c.code << " error " << c.error;
    }
}
#endif

TEST(CrashReportText, RegistersComeFromTheSignalContext) {
    std::string text;
    EXPECT_FALSE(GetRegisters(nullptr, text));
    EXPECT_EQ(text, "Registers      : not available\r\n");
#if defined(__x86_64__)
    ucontext_t uc;
    std::memset(&uc, 0, sizeof uc);
    greg_t* g = uc.uc_mcontext.gregs;
    const int order[] = {REG_RAX, REG_RBX, REG_RCX, REG_RDX, REG_RSI, REG_RDI, REG_RBP, REG_RSP,
                         REG_R8,  REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15};
    for (int i = 0; i < 16; ++i) g[order[i]] = static_cast<greg_t>(0x1111111111111111ULL * static_cast<unsigned>(i % 15 + 1));
    g[REG_RIP] = 0x401000;
    g[REG_EFL] = 0x10246;
    g[REG_CSGSFS] = static_cast<greg_t>(0x002b000000000033ULL);  // cs 0x33, ss 0x2b
    g[REG_ERR] = 6;
    g[REG_CR2] = 0x40;
    ASSERT_TRUE(GetRegisters(&uc, text));
    EXPECT_EQ(text,
              "Registers      : Rax    = 0x1111111111111111    Rbx    = 0x2222222222222222    Rcx    = 0x3333333333333333    Rdx    = 0x4444444444444444\r\n"
              "               : Rsi    = 0x5555555555555555    Rdi    = 0x6666666666666666    Rbp    = 0x7777777777777777    Rsp    = 0x8888888888888888\r\n"
              "               : R8     = 0x9999999999999999    R9     = 0xaaaaaaaaaaaaaaaa    R10    = 0xbbbbbbbbbbbbbbbb    R11    = 0xcccccccccccccccc\r\n"
              "               : R12    = 0xdddddddddddddddd    R13    = 0xeeeeeeeeeeeeeeee    R14    = 0xffffffffffffffff    R15    = 0x1111111111111111\r\n"
              "               : Rip    = 0x0000000000401000    EFlags = 0x00010246    SegCs  = 0x0033    SegSs  = 0x002b\r\n"
              "               : SegFs  = 0x0000    SegGs  = 0x0000    Err    = 0x00000006    Cr2    = 0x0000000000000040\r\n");
#endif
}

// A stack of known words in memory of its own, ending where a page that may
// not be read begins.
class KnownStack {
public:
    explicit KnownStack(std::size_t readablePages) : size_(readablePages * Page()) {
        void* p = ::mmap(nullptr, size_ + Page(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = p == MAP_FAILED ? nullptr : static_cast<unsigned char*>(p);
        if (base_) {
            for (std::size_t i = 0; i < size_; ++i) base_[i] = static_cast<unsigned char>('A' + i % 26);
            ::mprotect(base_ + size_, Page(), PROT_NONE);
        }
    }
    ~KnownStack() {
        if (base_) ::munmap(base_, size_ + Page());
    }
    KnownStack(const KnownStack&) = delete;
    KnownStack& operator=(const KnownStack&) = delete;
    static std::size_t Page() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }
    unsigned char* Begin() const { return base_; }
    unsigned char* End() const { return base_ + size_; }

private:
    std::size_t size_;
    unsigned char* base_ = nullptr;
};

std::string Address(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%016llx: ", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
    return text;
}

TEST(CrashReportText, StackDumpShowsWordsAndTextUpToTheEndOfReadableMemory) {
    static_assert(sizeof(std::uintptr_t) == 8, "the expected lines are written for 64-bit words");
    KnownStack stack(2);
    ASSERT_NE(stack.Begin(), nullptr);
    unsigned char* start = stack.End() - 5 * 8;
    const std::uint64_t words[5] = {0x4847464544434241ULL, 0, 0x7f7e2019ff0a0d20ULL, 1, 0x7a79787776757473ULL};
    std::memcpy(start, words, sizeof words);
    std::string text;
    GetStackDump(reinterpret_cast<std::uintptr_t>(start), text);
    EXPECT_EQ(text, "\r\n\r\nStack:\r\n" + Address(start) +
                        "4847464544434241 0000000000000000 7f7e2019ff0a0d20 0000000000000001: "
                        "ABCDEFGH........ .... ~.........\r\n" +
                        Address(start + 32) + "7a79787776757473: " + std::string(3 * 17, ' ') + "stuvwxyz\r\n\r\n");
}

TEST(CrashReportText, StackDumpStopsAfterTwelveKilobytesAndNeverReadsWhatItMayNot) {
    KnownStack large(5);
    ASSERT_NE(large.Begin(), nullptr);
    std::string text;
    GetStackDump(reinterpret_cast<std::uintptr_t>(large.Begin()), text);
    const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    EXPECT_EQ(lines, 3u + 0x3000 / 32 + 1);  // heading lines, 32 bytes a line, the closing line
    EXPECT_NE(text.find(Address(large.Begin() + 0x3000 - 32)), std::string::npos);
    EXPECT_EQ(text.find(Address(large.Begin() + 0x3000)), std::string::npos);
    // A stack pointer in memory that may not be read is named, not followed.
    GetStackDump(reinterpret_cast<std::uintptr_t>(large.End()) + 8, text);
    EXPECT_EQ(text, "\r\n\r\nStack:\r\n" + Address(large.End() + 8) + "the stack cannot be read here.\r\n\r\n");
}

#if defined(__x86_64__)
}  // namespace

// Code the walk may meet: PlainCode has no unwind entry, as hand-written code
// without one, so its callers are found by the frame chain; TablesOnly and
// TablesSaveTheFramePointer are described by the unwind tables alone, with
// the frame pointer left to other uses or saved on the stack. Spoilt tables
// describe TablesKeepTheStackPointer, whose caller's stack pointer would be
// its own, and TablesLowerTheStackPointer, whose caller's would lie a word
// below its own. The labels name instructions after each prologue; nothing
// here is ever run.
extern "C" char PlainCode[], TablesOnlyBody[], TablesSaveTheFramePointerBody[], TablesKeepTheStackPointerBody[],
    TablesLowerTheStackPointerBody[];
asm(R"(
    .pushsection .text
    .p2align 4
PlainCode:
    .fill 64, 1, 0x90
    ret
    .p2align 4
    .type TablesOnly, @function
TablesOnly:
    .cfi_startproc
    subq $24, %rsp
    .cfi_def_cfa_offset 32
    movq %rbx, 8(%rsp)
    .cfi_offset %rbx, -24
TablesOnlyBody:
    nop
    nop
    movq 8(%rsp), %rbx
    addq $24, %rsp
    .cfi_def_cfa_offset 8
    ret
    .cfi_endproc
    .size TablesOnly, .-TablesOnly
    .p2align 4
    .type TablesSaveTheFramePointer, @function
TablesSaveTheFramePointer:
    .cfi_startproc
    pushq %rbp
    .cfi_def_cfa_offset 16
    .cfi_offset %rbp, -16
    subq $16, %rsp
    .cfi_def_cfa_offset 32
TablesSaveTheFramePointerBody:
    nop
    nop
    addq $16, %rsp
    .cfi_def_cfa_offset 16
    popq %rbp
    .cfi_def_cfa_offset 8
    ret
    .cfi_endproc
    .size TablesSaveTheFramePointer, .-TablesSaveTheFramePointer
    .p2align 4
    .type TablesKeepTheStackPointer, @function
TablesKeepTheStackPointer:
    .cfi_startproc
    .cfi_def_cfa %rsp, 0
TablesKeepTheStackPointerBody:
    nop
    nop
    ret
    .cfi_endproc
    .size TablesKeepTheStackPointer, .-TablesKeepTheStackPointer
    .p2align 4
    .type TablesLowerTheStackPointer, @function
TablesLowerTheStackPointer:
    .cfi_startproc
    # DW_CFA_def_cfa_sf: the frame's address is the stack pointer less a word.
    .cfi_escape 0x12, 0x07, 0x01
TablesLowerTheStackPointerBody:
    nop
    nop
    ret
    .cfi_endproc
    .size TablesLowerTheStackPointer, .-TablesLowerTheStackPointer
    .popsection
)");

namespace {

// The return addresses of a fault, read from a stack laid out in memory:
// the instruction, the top word when the instruction is no code, then the
// callers by the unwind tables or the frame chain while they can be read,
// the stack grows upwards and the return address is code.
TEST(CrashReportText, TheReturnAddressesOfAFaultClimbTheStackFromItsInstruction) {
    using Word = std::uintptr_t;
    const auto at = [](const void* p) { return reinterpret_cast<Word>(p); };
    // Return addresses in code: after an instruction of PlainCode.
    const Word c0 = at(PlainCode) + 8, c1 = at(PlainCode) + 17, c2 = at(PlainCode) + 26, c3 = at(PlainCode) + 35,
               c4 = at(PlainCode) + 44;
    const Word text = 0x2f6e69622f396773;  // "sg9/bin/": words of a string, no code
    // A readable page and, above it, one that may not be read.
    KnownStack pages(1);
    ASSERT_NE(pages.Begin(), nullptr);
    auto* lastWords = reinterpret_cast<Word*>(pages.End()) - 2;
    lastWords[0] = at(pages.End());  // a frame whose caller's frame may not be read
    lastWords[1] = c1;
    // [0] the top of the stack; frames at [4], [8] and [12], each the
    // caller's frame and the return address.
    Word stack[16] = {};
    const auto lay = [&](Word top, Word link4, Word return4, Word link8, Word return8, Word link12) {
        std::fill(std::begin(stack), std::end(stack), 0);
        stack[0] = top;
        stack[4] = link4;
        stack[5] = return4;
        stack[8] = link8;
        stack[9] = return8;
        stack[12] = link12;
        stack[13] = c4;
    };
    const Word bad = 0xdeadbeef;
    struct Case {
        const char* name;
        Word pc, sp, fp;
        Word top, link4, return4, link8, return8, link12;
        std::vector<Word> expected;
    } const cases[] = {
        {"a call to a bad address", bad, at(stack), at(stack + 4), c1, at(stack + 8), c2, at(stack + 12), c3, 0,
         {bad, c1, c2, c3, c4}},
        {"a fault in code", c0, at(stack), at(stack + 4), 0, at(stack + 8), c2, at(stack + 12), c3, 0,
         {c0, c2, c3, c4}},
        {"a chain that turns back down", c0, at(stack), at(stack + 4), 0, at(stack + 8), c2, at(stack + 4), c3, 0,
         {c0, c2, c3}},
        {"a link to itself", c0, at(stack), at(stack + 4), 0, at(stack + 4), c2, 0, c3, 0, {c0, c2}},
        {"a frame below the stack pointer", c0, at(stack + 8), at(stack + 4), 0, at(stack + 8), c2, 0, c3, 0, {c0}},
        {"a link into garbage", c0, at(stack), at(stack + 4), 0, 0xdeadbeefdeadbeef, c2, 0, c3, 0, {c0, c2}},
        {"a return address that is text", c0, at(stack), at(stack + 4), 0, at(stack + 8), c2, at(stack + 12), text, 0,
         {c0, c2}},
        {"a bad call whose top word is text", bad, at(stack), at(stack + 4), text, at(stack + 8), c2, 0, c3, 0, {bad}},
        {"a link into memory that may not be read", c0, at(pages.Begin()), at(lastWords), 0, 0, 0, 0, 0, 0, {c0, c1}},
        {"a frame cut by the end of readable memory", c0, at(pages.Begin()), at(lastWords + 1), 0, 0, 0, 0, 0, 0,
         {c0}},
        {"a stack pointer into memory that may not be read", bad, at(pages.End()), 0, 0, 0, 0, 0, 0, 0, {bad}},
        // The tables put the return address three words up and keep the
        // frame pointer out of it: a frame pointer of text does not matter.
        {"a function the tables alone describe", at(TablesOnlyBody), at(stack), text, 0, 0, 0, 0, c2, 0, {0, c2}},
        // The tables give the caller its frame pointer back from the stack,
        // and the frame chain goes on from there.
        {"a function that saves the frame pointer", at(TablesSaveTheFramePointerBody), at(stack), text, 0, 0, 0,
         0, 0, 0, {0, c2, c3}},
        // Tables that would give the caller the frame's own stack pointer,
        // or one below it, end the walk at the frame, however good the
        // return address they find: here the frame's own code, which the
        // same tables would follow again and again.
        {"a function the tables leave at its own stack pointer", at(TablesKeepTheStackPointerBody), at(stack + 1),
         at(stack + 4), at(TablesKeepTheStackPointerBody) + 1, at(stack + 8), c2, at(stack + 12), c3, 0, {0}},
        {"a function the tables put below its stack pointer", at(TablesLowerTheStackPointerBody), at(stack + 12),
         at(stack + 4), 0, at(stack + 8), c2, at(stack + 12), 0, 0, {0}},
    };
    for (const Case& c : cases) {
        lay(c.top, c.link4, c.return4, c.link8, c.return8, c.link12);
        if (c.pc == at(TablesOnlyBody)) {
            stack[3] = c2;
        } else if (c.pc == at(TablesSaveTheFramePointerBody)) {
            stack[2] = at(stack + 8);  // the caller's frame
            stack[3] = c2;
            stack[8] = 0;
            stack[9] = c3;
        } else if (c.pc == at(TablesLowerTheStackPointerBody)) {
            stack[10] = at(TablesLowerTheStackPointerBody) + 1;  // two words below the stack pointer
        }
        xwinapptest::BuiltFault built = xwinapptest::MakeFault(SIGSEGV, SEGV_MAPERR, 0, false, c.fp, c.sp);
        built.context.uc_mcontext.gregs[REG_RIP] = static_cast<greg_t>(c.pc);
        const FaultInfo fault = FaultOfSignal(SIGSEGV, &built.info, &built.context);
        Word addresses[kStackTraceLength];
        std::fill(std::begin(addresses), std::end(addresses), 0x99);
        ReturnAddressesOfFault(fault, &built.context, addresses);
        std::vector<Word> expected = c.expected;
        if (expected[0] == 0) expected[0] = c.pc;
        expected.resize(kStackTraceLength, 0);
        EXPECT_EQ(std::vector<Word>(std::begin(addresses), std::end(addresses)), expected) << c.name;
    }
}
#endif

TEST(CrashReportText, ADumpThatCannotBeCreatedWritesNothing) {
    pelmora::testing::TempFolder folder;
    const fs::path dump = folder.Path() / "missing" / "000001_Error.dmp";
    EXPECT_FALSE(WriteMiniDump(dump.c_str()));
    EXPECT_FALSE(fs::exists(dump));
}

// The return addresses of the calls that led to the caller, found by the
// C++ library's unwinder where nothing faulted: nearest first (the return
// into the caller), up to the program's entry. What a walk after a fault
// must find as well.
[[gnu::noinline]] std::vector<std::uintptr_t> CallChainHere() {
    void* chain[64];
    const int found = ::backtrace(chain, 64);
    // From the return into the caller: a checking tool's wrapper of backtrace
    // may add a frame of its own before it.
    const auto caller = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    std::vector<std::uintptr_t> addresses;
    for (int i = 0; i < found; ++i)
        if (!addresses.empty() || reinterpret_cast<std::uintptr_t>(chain[i]) == caller)
            addresses.push_back(reinterpret_cast<std::uintptr_t>(chain[i]));
    return addresses;
}

// Waits for the child `pid`, which must die by `expectedSignal`; the report
// it left (and the dump).
std::string ReportOfEndedChild(const fs::path& folder, pid_t pid, int expectedSignal, std::string* dump) {
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), expectedSignal);
    }
    if (dump) *dump = ReadText(folder / "000012_Error.dmp");
    return ReadText(folder / "000012_Error.loe");
}

// Runs `crash` in a child process with the report installed; the child must
// die by `expectedSignal`. Returns the report it left (and the dump, and the
// return addresses of the calls that led to the crash's caller).
std::string ReportOfCrashingChild(const fs::path& folder, void (*crash)(), int expectedSignal,
                                  std::string* dump = nullptr, std::vector<std::uintptr_t>* callers = nullptr) {
    // The child's calls up to here are the parent's.
    if (callers) {
        *callers = CallChainHere();
        callers->erase(callers->begin());
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!InstallCrashReport(folder.string(), 12, "DragPelmora",
                                "DragPelmora  -  Release 1.05.07 of Sep 09, 2010"))
            ::_exit(3);
        crash();
        ::_exit(4);
    }
    return ReportOfEndedChild(folder, pid, expectedSignal, dump);
}

// The addresses of a report's or a dump's "Stack Trace" lines, up to the
// last that is not 0.
std::vector<std::uintptr_t> StackTraceOf(const std::string& report) {
    std::vector<std::uintptr_t> trace;
    std::size_t at = report.find("\r\nStack Trace    : ");
    if (at == std::string::npos) return trace;
    const std::regex address("0x([0-9a-f]+)");
    for (at += 2; report.compare(at, 17, "Stack Trace    : ") == 0 || report.compare(at, 17, "               : ") == 0;) {
        const std::size_t end = report.find("\r\n", at);
        const std::string line = report.substr(at, end - at);
        for (std::sregex_iterator m(line.begin(), line.end(), address), last; m != last; ++m)
            trace.push_back(std::stoull((*m)[1], nullptr, 16));
        at = end + 2;
    }
    while (!trace.empty() && trace.back() == 0) trace.pop_back();
    return trace;
}

// Whether `address` lies in one of the modules a report lists.
bool InAModuleOfTheReport(std::uintptr_t address, const std::string& report) {
    const std::regex module("\r\nBase Address: 0x([0-9a-f]+)  Mapped Size: 0x([0-9a-f]+)\r\n");
    for (std::sregex_iterator m(report.begin(), report.end(), module), end; m != end; ++m) {
        const std::uintptr_t base = std::stoull((*m)[1], nullptr, 16);
        if (address >= base && address - base < std::stoull((*m)[2], nullptr, 16)) return true;
    }
    return false;
}

// Addresses in hex, for a failure's message.
std::string Hex(const std::vector<std::uintptr_t>& addresses) {
    std::string text;
    char one[24];
    for (const std::uintptr_t a : addresses) {
        std::snprintf(one, sizeof one, " 0x%llx", static_cast<unsigned long long>(a));
        text += one;
    }
    return text;
}

// Where `callers` (the calls up to a function, nearest first) end the trace,
// whole and in order: the index of their first address in it; npos when
// they do not.
std::size_t WhereTheCallersEndTheTrace(const std::vector<std::uintptr_t>& trace,
                                       const std::vector<std::uintptr_t>& callers) {
    if (callers.empty() || trace.size() < callers.size()) return std::string::npos;
    const std::size_t at = trace.size() - callers.size();
    return std::equal(callers.begin(), callers.end(), trace.begin() + static_cast<std::ptrdiff_t>(at))
               ? at
               : std::string::npos;
}

// The value of one register in a report's or a dump's register lines.
std::string RegisterValue(const std::string& text, const std::string& name) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex("[: ]" + name + " *= 0x([0-9a-f]+)"))) return {};
    return m[1];
}

// The address comes through a volatile so the compiler cannot see (and warn
// about) the write to the unmapped first page.
volatile std::uintptr_t g_unmapped = 64;
void WriteToUnmappedMemory() {
    volatile int* p = reinterpret_cast<volatile int*>(g_unmapped);
    *p = 1;
}

volatile bool g_keepGoing = true;
int Recurse(int depth) {
    volatile char frame[2048];
    frame[0] = static_cast<char>(depth);
    const int deeper = g_keepGoing ? Recurse(depth + 1) : 0;
    return frame[0] + deeper;
}
void OverflowTheStack() { (void)Recurse(0); }

TEST(CrashReport, AFaultingChildLeavesAWholeReport) {
    pelmora::testing::TempFolder folder;
    const std::string report = ReportOfCrashingChild(folder.Path(), WriteToUnmappedMemory, SIGSEGV);
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report.rfind("DragPelmora  -  Release 1.05.07 of Sep 09, 2010\r\n\r\nSignal SIGSEGV (11) at address 0x",
                           0),
              0u);
#if defined(__x86_64__)
    EXPECT_NE(report.find("trying to write address 0x00000040: the program tried to access an address where no memory "
                          "is mapped.\r\n"),
              std::string::npos);
#endif
    EXPECT_TRUE(std::regex_search(report, std::regex("Error occurred at [A-Z][a-z]+day, [A-Z][a-z]+ \\d\\d, \\d{4} "
                                                     "\\[\\d\\d:\\d\\d:\\d\\d\\]\r\n")));
    EXPECT_NE(report.find(", run by "), std::string::npos);
    EXPECT_NE(report.find("Operating system:  Linux ("), std::string::npos);
    EXPECT_TRUE(std::regex_search(report, std::regex("\\d+ processor\\(s\\), type ")));
    EXPECT_TRUE(std::regex_search(report, std::regex("\\d+% memory in use.\r\n\\d+ MB RAM.\r\n\\d+ MB RAM available.\r\n"
                                                     "\\d+ MB swap.\r\n\\d+ MB swap free.\r\n")));
    EXPECT_NE(report.find("MB virtual address space free.\r\n"), std::string::npos);
    EXPECT_TRUE(std::regex_search(report, std::regex("Stack Trace    : 0x[0-9a-f]{8,}    0x")));
    EXPECT_NE(report.find("Module 1\r\n" + fs::read_symlink("/proc/self/exe").string() + "\r\n"), std::string::npos);
    EXPECT_NE(report.find("libc.so"), std::string::npos);
    EXPECT_TRUE(std::regex_search(report, std::regex("libc\\.so[^\r]*\r\nBase Address: 0x[0-9a-f]{8,}  Mapped Size: 0x")));
    // Linux terms only: nothing of another system's report.
    for (const char* word : {"EXCEPTION_", "paging file", "Image Base", "MBytes"})
        EXPECT_EQ(report.find(word), std::string::npos) << word;
    EXPECT_TRUE(std::regex_search(report, std::regex("File Size:  \\d+ *  File Time:  \\d+/\\d+/\\d{4} \\d\\d:")));
    // Modules are numbered from 1 without gaps.
    int modules = 0;
    while (report.find("Module " + std::to_string(modules + 1) + "\r\n") != std::string::npos) ++modules;
    std::size_t count = 0;
    for (std::size_t at = report.find("\r\nModule "); at != std::string::npos; at = report.find("\r\nModule ", at + 1))
        ++count;
    EXPECT_GT(modules, 2);
    EXPECT_EQ(static_cast<std::size_t>(modules), count);
    EXPECT_EQ(report.substr(report.size() - 4), "\r\n\r\n");  // written to the end
}

TEST(CrashReport, AFaultingChildLeavesTheRegistersAndADumpBesideTheReport) {
    pelmora::testing::TempFolder folder;
    std::string dump;
    const std::string report = ReportOfCrashingChild(folder.Path(), WriteToUnmappedMemory, SIGSEGV, &dump);
    ASSERT_FALSE(report.empty());
    ASSERT_FALSE(dump.empty());
    const std::string title = "DragPelmora  -  Release 1.05.07 of Sep 09, 2010\r\n\r\n";
    // The report: the registers right after what happened.
    EXPECT_TRUE(std::regex_search(report, std::regex("no memory is mapped\\.\r\n\r\nRegisters      : ")));
    // The dump: title, summary, registers, return addresses, stack, memory map.
    EXPECT_EQ(dump.rfind(title + "Signal         : SIGSEGV (11)\r\nCode           : 1 (SEGV_MAPERR)\r\nAddress        : 0x",
                         0),
              0u)
        << dump.substr(0, 400);
#if defined(__x86_64__)
    EXPECT_NE(dump.find("Access Type    : write\r\nAccess Address : 0x00000040\r\n\r\nRegisters      : Rax    = 0x"),
              std::string::npos);
    // The instruction that faulted is the one the report names, and the
    // processor saw the address it touched.
    const std::string rip = RegisterValue(dump, "Rip");
    ASSERT_EQ(rip.size(), 16u);
    EXPECT_NE(report.find("Signal SIGSEGV (11) at address 0x" + rip.substr(rip.find_first_not_of('0'))),
              std::string::npos);
    EXPECT_EQ(RegisterValue(report, "Rip"), rip);
    EXPECT_EQ(RegisterValue(dump, "Cr2"), "0000000000000040");
    // The stack starts at the stack pointer of the fault.
    const std::string rsp = RegisterValue(dump, "Rsp");
    ASSERT_EQ(rsp.size(), 16u);
    EXPECT_NE(dump.find("\r\n\r\nStack:\r\n0x" + rsp + ": "), std::string::npos);
#endif
    EXPECT_TRUE(std::regex_search(dump, std::regex("Stack Trace    : 0x[0-9a-f]{8,}    0x")));
    EXPECT_TRUE(std::regex_search(dump, std::regex("\r\n0x[0-9a-f]{16}: (?:[0-9a-f]{16} ){3}[0-9a-f]{16}: .{32}\r\n")));
    // The memory map as the system gave it, with the program and its stack.
    const std::size_t map = dump.find("\r\nMemory map:\r\n");
    ASSERT_NE(map, std::string::npos);
    const std::string maps = dump.substr(map);
    EXPECT_TRUE(std::regex_search(maps, std::regex("\r\n[0-9a-f]+-[0-9a-f]+ r-xp [^\r\n]*" +
                                                   fs::read_symlink("/proc/self/exe").filename().string() + "\r\n")));
    EXPECT_NE(maps.find("[stack]\r\n"), std::string::npos);
    EXPECT_EQ(dump.substr(dump.size() - 4), "\r\n\r\n");  // written to the end
}

TEST(CrashReport, AStackOverflowIsReportedFromTheSpareStack) {
    pelmora::testing::TempFolder folder;
    std::string dump;
    const std::string report = ReportOfCrashingChild(folder.Path(), OverflowTheStack, SIGSEGV, &dump);
    EXPECT_NE(report.find(": the program used up its stack.\r\n"), std::string::npos);
    // The dump is whole too: the stack near its guard page is read only
    // where it may be.
    EXPECT_NE(dump.find("\r\n\r\nStack:\r\n0x"), std::string::npos);
    EXPECT_NE(dump.find("\r\nMemory map:\r\n"), std::string::npos);
    EXPECT_EQ(dump.substr(dump.size() - 4), "\r\n\r\n");
    EXPECT_EQ(report.rfind("DragPelmora  -  Release 1.05.07 of Sep 09, 2010\r\n\r\nSignal SIGSEGV (11) at address", 0),
              0u);
    EXPECT_NE(report.find("Module 1\r\n"), std::string::npos);
}

}  // namespace

#if defined(__x86_64__)
// Sets the frame pointer to its argument and writes to the unmapped first
// page, in a function whose frame is found through the frame pointer, as
// code built with frame pointers describes it to the unwinder: the chain of
// frames and the unwinder's way up both lead to where the argument points.
extern "C" void FaultWithFramePointer(std::uintptr_t frame);
asm(R"(
    .pushsection .text
    .p2align 4
    .type FaultWithFramePointer, @function
FaultWithFramePointer:
    .cfi_startproc
    pushq %rbp
    .cfi_def_cfa_offset 16
    .cfi_offset %rbp, -16
    movq %rsp, %rbp
    .cfi_def_cfa_register %rbp
    movq %rdi, %rbp
    movl $1, 64
    ud2
    .cfi_endproc
    .size FaultWithFramePointer, .-FaultWithFramePointer
    .popsection
)");
#endif

namespace {

#if defined(__x86_64__)
void FaultWithFramePointerIntoUnmappedMemory() { FaultWithFramePointer(0x1000); }

void FaultWithFramePointerIntoGarbage() {
    // Words no frame holds, on the stack above the fault.
    volatile std::uintptr_t garbage[4] = {0xdeadbeefdeadbeef, 0x4141414141414141, 0x4242424242424242,
                                          0x4343434343434343};
    FaultWithFramePointer(reinterpret_cast<std::uintptr_t>(garbage));
}


// Whatever a fault left of the code address, the frame chain or the stack,
// its report and its dump are whole, and the next start offers the report
// with what happened.
TEST(CrashReport, EveryFaultLeavesAWholeReportAndDumpThatTheNextStartOffers) {
    const std::string mapped = "the program tried to access an address where no memory is mapped\\.";
    // The address checker of the sanitizer build reserves, without access,
    // the memory around 0xdeadbeef.
    const std::string stale = "the program tried to access (an address where no memory is mapped|memory in a way its "
                              "protection does not allow)\\.";
    struct Case {
        const char* name;
        void (*crash)();
        std::string what;  // a pattern of what the report says happened
        bool badCall;  // the second return address is the one the bad call left
        bool reachesMain;  // the calls that led to the crash are all there, up to the program's entry
    } const cases[] = {
        {"a call through a stale pointer", badcalls::CallStalePointer,
         "Signal SIGSEGV \\(11\\) at address 0xdeadbeef trying to execute address 0xdeadbeef: " + stale, true, true},
        {"a call through a stale pointer on another thread", badcalls::CallStalePointerOnAThread,
         "Signal SIGSEGV \\(11\\) at address 0xdeadbeef trying to execute address 0xdeadbeef: " + stale, true, false},
        {"a call through a null pointer", badcalls::CallNullPointer,
         "Signal SIGSEGV \\(11\\) at address 0x00000000 trying to execute address 0x00000000: " + mapped, true, true},
        {"a frame pointer into unmapped memory", FaultWithFramePointerIntoUnmappedMemory,
         "Signal SIGSEGV \\(11\\) at address 0x[0-9a-f]{8,} trying to write address 0x00000040: " + mapped, false,
         false},
        {"a frame pointer into garbage", FaultWithFramePointerIntoGarbage,
         "Signal SIGSEGV \\(11\\) at address 0x[0-9a-f]{8,} trying to write address 0x00000040: " + mapped, false,
         false},
        {"a stack overflow", OverflowTheStack,
         "Signal SIGSEGV \\(11\\) at address 0x[0-9a-f]{8,} trying to (read|write) address 0x[0-9a-f]{8,}: the "
         "program used up its stack\\.",
         false, false},
    };
    const std::string title = "DragPelmora  -  Release 1.05.07 of Sep 09, 2010\r\n\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pelmora::testing::TempFolder folder;
        std::string dump;
        std::vector<std::uintptr_t> callers;
        const std::string report = ReportOfCrashingChild(folder.Path(), c.crash, SIGSEGV, &dump, &callers);
        ASSERT_EQ(report.rfind(title, 0), 0u) << report.substr(0, 300);
        const std::string what = report.substr(title.size(), report.find("\r\n", title.size()) - title.size());
        EXPECT_TRUE(std::regex_match(what, std::regex(c.what))) << what;
        // Every return address is code of a module, whatever the fault left
        // on the stack (a frame pointer into words of text, into nothing).
        const std::vector<std::uintptr_t> addresses = StackTraceOf(report);
        ASSERT_FALSE(addresses.empty());
        for (std::size_t i = 1; i < addresses.size(); ++i)
            EXPECT_TRUE(InAModuleOfTheReport(addresses[i], report)) << i << ": " << std::hex << addresses[i];
        if (c.reachesMain) {
            EXPECT_NE(WhereTheCallersEndTheTrace(addresses, callers), std::string::npos)
                << report.substr(report.find("Stack Trace"), 8 * 95);
        }
        // Whole: the return addresses from the instruction that faulted on,
        // the libraries, to the end.
        const std::size_t address = what.find(" at address ") + 12;
        const std::string at = what.substr(address, what.find_first_of(" :", address) - address);
        std::smatch trace;
        ASSERT_TRUE(std::regex_search(report, trace, std::regex("\r\nStack Trace    : " + at + "    0x([0-9a-f]+)")))
            << at << "\n" << report.substr(0, 3000);
        EXPECT_NE(report.find("Module 1\r\n"), std::string::npos);
        EXPECT_EQ(report.substr(report.size() - 4), "\r\n\r\n");
        if (c.badCall) {
            // The word the call left on the stack says where it came from:
            // code of the program or of a library it loaded.
            EXPECT_TRUE(InAModuleOfTheReport(std::stoull(trace[1], nullptr, 16), report)) << trace[1];
        }
        EXPECT_EQ(dump.rfind(title + "Signal         : SIGSEGV (11)\r\n", 0), 0u) << dump.substr(0, 300);
        EXPECT_NE(dump.find("Stack Trace    : " + at + "    0x"), std::string::npos);
        EXPECT_NE(dump.find("\r\n\r\nStack:\r\n0x"), std::string::npos);
        EXPECT_NE(dump.find("\r\nMemory map:\r\n"), std::string::npos);
        EXPECT_EQ(dump.substr(dump.size() - 4), "\r\n\r\n");

        MessageCapture messages(ResultNo);
        EXPECT_EQ(OfferPendingCrashReport(folder.Path().string(), 12, "DragPelmora", "help@x.it"), 13);
        ASSERT_EQ(messages.Messages().size(), 1u);
        EXPECT_EQ(messages.Messages()[0].text, "An internal error occurred during the last run of DragPelmora.\n" +
                                                   what + "\nA report was written to '" +
                                                   (folder.Path() / "000012_Error.loe").string() +
                                                   "'.\nDo you want to send it by e-mail now?");
    }
}
#endif

// The page of a file in memory whose file was then cut short: touching it
// raises SIGBUS, and the processor tells whether it read or wrote.
volatile char* LostPageOfAMappedFile() {
    const int fd = ::memfd_create("cut-short", MFD_CLOEXEC);
    const auto page = static_cast<off_t>(::sysconf(_SC_PAGESIZE));
    if (fd < 0 || ::ftruncate(fd, page) != 0) ::_exit(5);
    void* mapped = ::mmap(nullptr, static_cast<std::size_t>(page), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED || ::ftruncate(fd, 0) != 0) ::_exit(6);
    return static_cast<volatile char*>(mapped);
}
void ReadTheLostPage() { (void)*LostPageOfAMappedFile(); }
void WriteTheLostPage() { *LostPageOfAMappedFile() = 1; }

// A SIGBUS report says what the processor did at the address, and nothing
// else of it.
TEST(CrashReport, AMappedFileCutShortIsReportedWithTheAccessAsTheProcessorToldIt) {
    struct Case {
        void (*crash)();
        const char* told;
        const char* never;
    } const cases[] = {{ReadTheLostPage, "read", "writ"}, {WriteTheLostPage, "write", "read"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.told);
        pelmora::testing::TempFolder folder;
        const std::string report = ReportOfCrashingChild(folder.Path(), c.crash, SIGBUS);
        const std::string head = "DragPelmora  -  Release 1.05.07 of Sep 09, 2010\r\n\r\n";
        ASSERT_EQ(report.rfind(head, 0), 0u) << report.substr(0, 300);
        const std::string what = report.substr(head.size(), report.find("\r\n", head.size()) - head.size());
        EXPECT_TRUE(std::regex_match(what, std::regex("Signal SIGBUS \\(7\\) at address 0x[0-9a-f]{8,} trying to " +
                                                      std::string(c.told) +
                                                      " address 0x[0-9a-f]{8,}: the program tried to access a part "
                                                      "of a mapped file that is no longer there \\(for example a "
                                                      "file cut short or on a lost network connection\\)\\.")))
            << what;
        EXPECT_EQ(what.find(c.never), std::string::npos) << what;
    }
}

// Ways an abort or an uncaught exception ends the program.
struct ReadOnlyDatabase : std::runtime_error {
    ReadOnlyDatabase() : std::runtime_error("attempt to write a readonly database") {}
};
[[noreturn]] void ThrowIntoNothing() { throw ReadOnlyDatabase(); }
void ThrowFromNoexcept() noexcept { ThrowIntoNothing(); }
void CallTerminate() { std::terminate(); }
void CallAbort() { std::abort(); }

TEST(CrashReport, AbortsAndUncaughtExceptionsLeaveAReport) {
    struct Case {
        void (*crash)();
        const char* description;
    } const cases[] = {
        {ThrowFromNoexcept,
         "Exception (anonymous namespace)::ReadOnlyDatabase (\"attempt to write a readonly database\") was not "
         "caught: the program stopped itself on an error it could not recover from.\r\n"},
        {CallTerminate, "std::terminate was called without an exception: the program stopped itself on an error it "
                        "could not recover from.\r\n"},
        {CallAbort, ": the program stopped itself on an error it could not recover from.\r\n"},
    };
    for (const Case& c : cases) {
        pelmora::testing::TempFolder folder;
        std::string dump;
        const std::string report = ReportOfCrashingChild(folder.Path(), c.crash, SIGABRT, &dump);
        EXPECT_EQ(report.rfind("DragPelmora  -  Release 1.05.07 of Sep 09, 2010\r\n\r\n", 0), 0u) << report;
        // The dump says the same, with the registers and the stack where it stopped.
        EXPECT_EQ(dump.rfind("DragPelmora  -  Release 1.05.07 of Sep 09, 2010\r\n\r\n", 0), 0u);
        if (c.crash == CallAbort) {
            EXPECT_NE(dump.find("Signal         : SIGABRT (6)\r\nCode           : -6 (SI_TKILL)\r\n"), std::string::npos)
                << dump.substr(0, 400);
        } else {
            EXPECT_NE(dump.find(std::string(c.description) + "\r\nRegisters      : "), std::string::npos)
                << dump.substr(0, 400);
        }
#if defined(__x86_64__)
        EXPECT_NE(dump.find("\r\n\r\nStack:\r\n0x" + RegisterValue(dump, "Rsp") + ": "), std::string::npos);
#endif
        EXPECT_NE(dump.find("\r\nMemory map:\r\n"), std::string::npos);
        EXPECT_NE(report.find(c.description), std::string::npos) << report;
        // Written once, whole: the abort that ends a terminate adds nothing.
        EXPECT_EQ(report.find("Signal SIGABRT") != std::string::npos, c.crash == CallAbort) << report;
        EXPECT_NE(report.find("Module 1\r\n"), std::string::npos);
        EXPECT_EQ(report.substr(report.size() - 4), "\r\n\r\n");
    }
}

// With tracing on, the crash says on the trace's way, standard error, that the
// dump is being written, before the program's last words; a sink of the
// program's is not called from the handler, and nothing is traced then.
TEST(CrashReport, TheDumpWrittenAtACrashIsTracedWhereTracesGo) {
    for (const bool programSink : {false, true}) {
        SCOPED_TRACE(programSink ? "a sink of the program's" : "the default sink");
        pelmora::testing::TempFolder folder;
        const fs::path errors = folder.Path() / "stderr.txt";
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("PELMORA_TRACE", "1", 1);
            pelmora::SetTraceSink({});
            if (programSink) pelmora::SetTraceSink([](std::string_view) { ::_exit(5); });
            const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) ::_exit(6);
            if (!InstallCrashReport(folder.Path().string(), 12, "DragPelmora", "DragPelmora  -  Release 1.05.07"))
                ::_exit(3);
            WriteToUnmappedMemory();
            ::_exit(4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        EXPECT_TRUE(fs::exists(folder.Path() / "000012_Error.dmp"));
        const std::string said = ReadText(errors);
        const std::string last = "An internal error occurred:\nDragPelmora will be terminated!\n";
        EXPECT_EQ(said, programSink ? last : "writing minidump\r\n\n" + last);
    }
}

TEST(CrashReport, AnAbortSentByAnotherProcessLeavesAReport) {
    pelmora::testing::TempFolder folder;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        if (!InstallCrashReport(folder.Path().string(), 12, "DragPelmora",
                                "DragPelmora  -  Release 1.05.07 of Sep 09, 2010"))
            ::_exit(3);
        const char go = 1;
        (void)!::write(ready[1], &go, 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char go = 0;
    ASSERT_EQ(::read(ready[0], &go, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(::kill(pid, SIGABRT), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    const std::string report = ReadText(folder.Path() / "000012_Error.loe");
    EXPECT_EQ(report.rfind("DragPelmora  -  Release 1.05.07 of Sep 09, 2010\r\n\r\nSignal SIGABRT (6) at address 0x", 0),
              0u)
        << report;
    EXPECT_NE(report.find(": another process sent the signal; the program itself did not fault.\r\n"),
              std::string::npos);
    EXPECT_EQ(report.substr(report.size() - 4), "\r\n\r\n");
    const std::string dump = ReadText(folder.Path() / "000012_Error.dmp");
    EXPECT_NE(dump.find("Signal         : SIGABRT (6)\r\nCode           : 0 (SI_USER)\r\n"), std::string::npos)
        << dump.substr(0, 400);
    EXPECT_NE(dump.find("Access Type    : NA\r\n"), std::string::npos);
}

// Runs `wait` in a child with the report installed; `wait` tells the calls
// that led to it (nearest first, without `wait` itself) through the pipe it is
// given, then waits for its signal or ends itself. Once they are told, the
// child is sent `sent` (0: nothing); it must die by `expectedSignal`. Returns
// the report, and those calls.
std::string ReportOfWaitingChild(const fs::path& folder, void (*wait)(int tell), int sent, int expectedSignal,
                                 std::vector<std::uintptr_t>& callers, std::string* dump = nullptr) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (!InstallCrashReport(folder.string(), 12, "DragPelmora",
                                "DragPelmora  -  Release 1.05.07 of Sep 09, 2010"))
            ::_exit(3);
        wait(fds[1]);
        ::_exit(4);
    }
    ::close(fds[1]);
    std::uintptr_t address = 0;
    callers.clear();
    while (::read(fds[0], &address, sizeof address) == static_cast<ssize_t>(sizeof address)) callers.push_back(address);
    ::close(fds[0]);
    if (sent) {
        EXPECT_EQ(::kill(pid, sent), 0);
    }
    return ReportOfEndedChild(folder, pid, expectedSignal, dump);
}

// Tells the calls that led to its caller and closes the pipe: the parent
// has read them all once it sees the end.
[[gnu::noinline]] void TellCallers(int tell) {
    std::vector<std::uintptr_t> chain = CallChainHere();
    chain.erase(chain.begin(), chain.begin() + 2);  // this function and the one that called it
    (void)!::write(tell, chain.data(), chain.size() * sizeof chain[0]);
    ::close(tell);
}

// The program idle in the C library's poll, as the window loop waits.
[[gnu::noinline]] void WaitInPoll(int tell) {
    TellCallers(tell);
    ::poll(nullptr, 0, -1);
    ::_exit(5);
}

// An abort deep in the program, called back by the C library, which keeps
// no frame chain.
int AbortWhileComparing(const void*, const void*) { std::abort(); }
[[gnu::noinline]] void AbortInsideTheCLibrary(int tell) {
    TellCallers(tell);
    int values[] = {3, 1, 2};
    std::qsort(values, 3, sizeof values[0], AbortWhileComparing);
    ::_exit(5);
}

// An abort under forty calls of the program's own, as a command deep under
// the window loop.
volatile int g_depth = 40;
volatile bool g_abortAtTheBottom = true;
[[gnu::noinline]] int AbortUnder(int calls, int tell) {
    if (calls == 0) {
        TellCallers(tell);
        if (g_abortAtTheBottom) std::abort();
        return 0;
    }
    const int below = AbortUnder(calls - 1, tell);
    const volatile int here = calls;  // read after the call: the call stays a call
    return below + here;
}
[[gnu::noinline]] void AbortDeepInTheProgram(int tell) {
    const volatile int sum = AbortUnder(g_depth, tell);
    (void)sum;
    ::_exit(5);
}

// The report lists as many return addresses as it always does; the dump lists
// every one the walk found, up to the program's entry.
TEST(CrashReport, TheDumpOfAnAbortUnderManyCallsHoldsThemAllUpToTheProgramsEntry) {
    pelmora::testing::TempFolder folder;
    std::vector<std::uintptr_t> callers;
    std::string dump;
    const std::string report = ReportOfWaitingChild(folder.Path(), AbortDeepInTheProgram, 0, SIGABRT, callers, &dump);
    ASSERT_GT(callers.size(), 40u);
    const std::vector<std::uintptr_t> reported = StackTraceOf(report);
    EXPECT_EQ(reported.size(), kStackTraceLength);
    const std::vector<std::uintptr_t> dumped = StackTraceOf(dump);
    ASSERT_GT(dumped.size(), kStackTraceLength);
    EXPECT_TRUE(std::equal(reported.begin(), reported.end(), dumped.begin()));
    // Above abort and the call where it was called: the forty and theirs.
    EXPECT_NE(WhereTheCallersEndTheTrace(dumped, callers), std::string::npos)
        << dump.substr(dump.find("Stack Trace"), 20 * 95);
    for (std::size_t i = 1; i < dumped.size(); ++i)
        EXPECT_TRUE(InAModuleOfTheReport(dumped[i], report)) << i << ": " << std::hex << dumped[i];
}

// Whatever code the signal found the program in, the trace lists the calls
// that led there, through the C library and up to the program's entry, each
// in a module's code: the same calls the C++ library's unwinder finds where
// nothing faulted.
TEST(CrashReport, TheTraceOfAnAbortHoldsTheCallsThatLedToItUpToTheProgramsEntry) {
    struct Case {
        const char* name;
        void (*wait)(int);
        int sent;
    } const cases[] = {
        {"an abort sent to the program waiting in poll", WaitInPoll, SIGABRT},
        {"an abort called back from the C library", AbortInsideTheCLibrary, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pelmora::testing::TempFolder folder;
        std::vector<std::uintptr_t> callers;
        const std::string report = ReportOfWaitingChild(folder.Path(), c.wait, c.sent, SIGABRT, callers);
        ASSERT_FALSE(callers.empty());
        const std::vector<std::uintptr_t> trace = StackTraceOf(report);
        const std::size_t at = WhereTheCallersEndTheTrace(trace, callers);
        ASSERT_NE(at, std::string::npos) << report.substr(report.find("Stack Trace"), 8 * 95) << "calls:" << Hex(callers);
        // Before them: where the signal struck, the C library's own calls
        // and the return into the function that waited.
        EXPECT_GE(at, 2u);
        for (std::size_t i = 1; i < trace.size(); ++i)
            EXPECT_TRUE(InAModuleOfTheReport(trace[i], report)) << i << ": " << std::hex << trace[i];
    }
}

// Armed in a child, the next pipe the process opens faults: the walk of the
// crash report reads memory through a pipe, so the walk itself faults.
volatile bool g_faultAtNextPipe = false;

void FaultWhileTheReturnAddressesAreSought() {
    g_faultAtNextPipe = true;
    volatile int* p = reinterpret_cast<volatile int*>(g_unmapped);
    *p = 1;
}

// The report and the dump are there, saying what happened, before anything
// is read of memory the fault may have spoilt: a fault while the return
// addresses are sought still leaves a report that the next start offers.
TEST(CrashReport, AFaultWhileTheReturnAddressesAreSoughtLeavesTheReportSayingWhatHappened) {
    pelmora::testing::TempFolder folder;
    std::string dump;
    const std::string report =
        ReportOfCrashingChild(folder.Path(), FaultWhileTheReturnAddressesAreSought, SIGSEGV, &dump);
    const std::string title = "DragPelmora  -  Release 1.05.07 of Sep 09, 2010\r\n\r\n";
    ASSERT_EQ(report.rfind(title + "Signal SIGSEGV (11) at address 0x", 0), 0u) << report.substr(0, 300);
    EXPECT_NE(report.find("\r\n\r\nRegisters      : "), std::string::npos);
    EXPECT_NE(report.find("\r\nError occurred at "), std::string::npos);
    // The walk was where the second fault struck.
    EXPECT_EQ(report.find("Stack Trace"), std::string::npos) << report;
    EXPECT_EQ(dump.rfind(title + "Signal         : SIGSEGV (11)\r\n", 0), 0u) << dump.substr(0, 300);
    MessageCapture messages(ResultNo);
    EXPECT_EQ(OfferPendingCrashReport(folder.Path().string(), 12, "DragPelmora", "help@x.it"), 13);
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_NE(messages.Messages()[0].text.find("Do you want to send it by e-mail now?"), std::string::npos);
}

// A report as the handler lays it out: title line, blank line, what
// happened, blank line, and the rest.
const std::string kFaultLine =
    "Signal SIGSEGV (11) at address 0x00401000 trying to write address 0x00000040: the program tried to access an "
    "address where no memory is mapped.";
std::string ReportText(const std::string& title = "DragPelmora  -  Release 1.05.07 of Sep 09, 2010",
                       const std::string& what = kFaultLine) {
    return title + "\r\n\r\n" + what + "\r\n\r\nRegisters      : Rax    = 0x0000000000000000\r\n\r\n"
                                           "Error occurred at Monday, March 04, 2024 [10:11:12]\r\n";
}

TEST(CrashReport, TheNextStartOffersToSendTheReportOnce) {
    pelmora::testing::TempFolder folder;
    std::vector<std::vector<std::string>> calls;
    const pelmora::testing::MailDesktop desktop([&](const std::vector<std::string>& argv, bool) {
        calls.push_back(argv);
        return LaunchResult{true, 0, {}};
    });
    {
        MessageCapture messages(ResultYes);
        EXPECT_EQ(OfferPendingCrashReport(folder.Path().string(), 7, "DragPelmora", "help@x.it"), 7);
        EXPECT_TRUE(messages.Messages().empty());
    }
    const std::string report = (folder.Path() / "000007_Error.loe").string();
    std::ofstream(report, std::ios::binary) << ReportText();
    {
        MessageCapture messages(ResultYes);
        EXPECT_EQ(OfferPendingCrashReport(folder.Path().string(), 7, "DragPelmora", "help@x.it"), 8);
        ASSERT_EQ(messages.Messages().size(), 1u);
        // The question says what happened, as the report does.
        EXPECT_EQ(messages.Messages()[0].text, "An internal error occurred during the last run of DragPelmora.\n" +
                                                   kFaultLine + "\nA report was written to '" + report +
                                                   "'.\nDo you want to send it by e-mail now?");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].front(), "xdg-email");
        EXPECT_EQ(calls[0].back(), "help@x.it");
        EXPECT_NE(std::find(calls[0].begin(), calls[0].end(), report), calls[0].end());
    }
    {
        MessageCapture messages(ResultNo);
        EXPECT_EQ(OfferPendingCrashReport(folder.Path().string(), 7, "DragPelmora", "help@x.it"), 8);
        EXPECT_EQ(calls.size(), 1u);  // declined: nothing sent, the counter still moves on
    }
}

// No mail program takes the report: the user is told which file to attach
// and where it lies. The desktop's mail command that cannot be started says
// so itself; where no mail program is set, it may end well all the same (a
// browser takes the link), so the desktop is asked first and nothing is started.
TEST(CrashReport, WithoutAMailProgramTheUserIsToldWhatToAttachAndWhere) {
    const struct {
        const char* what;
        std::string mailProgram;  // what the desktop names for mailto links
        LaunchResult mailCommand;
        int launches;
    } cases[] = {
        // The message with the file attached, then the link.
        {"no xdg-email on this desktop", "mail.desktop", {false, -1, {}}, 2},
        {"no mail program set, the mail command ends well", "", {true, 0, {}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pelmora::testing::TempFolder folder;
        int launches = 0;
        const pelmora::testing::MailDesktop desktop(
            [&](const std::vector<std::string>&, bool) {
                ++launches;
                return c.mailCommand;
            },
            c.mailProgram);
        const std::string report = (folder.Path() / "000003_Error.loe").string();
        std::ofstream(report, std::ios::binary) << ReportText();
        MessageCapture messages(ResultYes);
        EXPECT_EQ(OfferPendingCrashReport(folder.Path().string(), 3, "DragPelmora", "help@x.it"), 4);
        EXPECT_EQ(launches, c.launches);
        ASSERT_EQ(messages.Messages().size(), 2u);
        EXPECT_EQ(messages.Messages()[1].text, "No mail program could be started to send the error report.\nPlease "
                                               "write an e-mail to help@x.it and attach by hand the file "
                                               "'000003_Error.loe' from the folder '" +
                                                   folder.Path().string() + "'.");
    }
}

// What lies at a report's name and is not a readable report of this
// program is named with the reason and left as it is; nothing is offered.
TEST(CrashReport, OnlyAReadableReportOfThisProgramIsOffered) {
    std::mt19937 random(46);
    const auto noise = [&random](std::size_t size) {
        std::string bytes(size, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        return bytes;
    };
    struct Case {
        const char* name;
        std::string content;  // written as the report; "<folder>", "<fifo>", "<symlink>" make one instead
        PendingCrashReport::State state;
        std::string reasonOrDescription;
        std::string kind = "file";  // what the message says lies there
    };
    const Case cases[] = {
        {"a report of this program", ReportText(), PendingCrashReport::State::Offerable, kFaultLine},
        {"an older release's report of an uncaught exception",
         ReportText("DragPelmora  -  Release 1.05.06 of May 02, 2010",
                    "Exception std::bad_alloc (\"std::bad_alloc\") was not caught: the program stopped itself on an "
                    "error it could not recover from."),
         PendingCrashReport::State::Offerable,
         "Exception std::bad_alloc (\"std::bad_alloc\") was not caught: the program stopped itself on an error it "
         "could not recover from."},
        {"empty", "", PendingCrashReport::State::Damaged, "it is empty"},
        {"random bytes", noise(4096), PendingCrashReport::State::Damaged, "it is not a report written by DragPelmora"},
        {"larger than a report", ReportText() + noise(kMaxCrashReportSize), PendingCrashReport::State::Damaged,
         "it is larger than any report DragPelmora writes"},
        {"another program's report", ReportText("QelDownload  -  Release 1.05.07"), PendingCrashReport::State::Damaged,
         "it is not a report written by DragPelmora"},
        {"cut before it says what happened", "DragPelmora  -  Release 1.05.07 of Sep 09, 2010\r\n\r\nSignal SIGSEG",
         PendingCrashReport::State::Damaged, "it is not a report written by DragPelmora"},
        {"a text that only looks like one", "DragPelmora  -  a crash report of the last run\n",
         PendingCrashReport::State::Damaged, "it is not a report written by DragPelmora"},
        {"binary bytes in what happened", ReportText("DragPelmora", std::string("Signal \0\x01.", 10)),
         PendingCrashReport::State::Damaged, "it is not a report written by DragPelmora"},
        // Named as what it is, never "the file".
        {"a folder", "<folder>", PendingCrashReport::State::Damaged, "a folder has its name", "folder"},
        {"a named pipe", "<fifo>", PendingCrashReport::State::Damaged, "a named pipe (FIFO) has its name",
         "named pipe (FIFO)"},
        // Not followed, even to a report.
        {"a symbolic link to a report", "<symlink>", PendingCrashReport::State::Damaged,
         "a symbolic link has its name", "symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pelmora::testing::TempFolder folder;
        const fs::path report = folder.Path() / "000005_Error.loe";
        const bool special = !c.content.empty() && c.content.front() == '<';
        if (c.content == "<folder>") {
            fs::create_directory(report);
        } else if (c.content == "<fifo>") {
            ASSERT_EQ(::mkfifo(report.c_str(), 0600), 0);
        } else if (c.content == "<symlink>") {
            std::ofstream(folder.Path() / "elsewhere.loe", std::ios::binary) << ReportText();
            fs::create_symlink(folder.Path() / "elsewhere.loe", report);
        } else {
            std::ofstream(report, std::ios::binary) << c.content;
        }
        const PendingCrashReport found = ExaminePendingCrashReport(report.string(), "DragPelmora");
        EXPECT_EQ(found.state, c.state);
        EXPECT_EQ(c.state == PendingCrashReport::State::Offerable ? found.description : found.reason,
                  c.reasonOrDescription);

        int launches = 0;
        std::optional<pelmora::testing::MailDesktop> desktop(std::in_place, [&](const std::vector<std::string>&, bool) {
            ++launches;
            return LaunchResult{true, 0, {}};
        });
        MessageCapture messages(ResultYes);
        EXPECT_EQ(OfferPendingCrashReport(folder.Path().string(), 5, "DragPelmora", "help@x.it"), 6);
        desktop.reset();
        ASSERT_EQ(messages.Messages().size(), 1u);
        if (c.state == PendingCrashReport::State::Offerable) {
            EXPECT_EQ(launches, 1);
            continue;
        }
        EXPECT_EQ(messages.Messages()[0].text, "The error report '" + report.string() +
                                                   "' cannot be offered for sending: " + c.reasonOrDescription +
                                                   ".\nThe " + c.kind +
                                                   " is left as it is; remove it when you no longer need it.");
        EXPECT_EQ(messages.Messages()[0].buttons, ButtonsOk);
        EXPECT_EQ(launches, 0);
        // Left alone.
        if (!special) {
            EXPECT_EQ(ReadText(report), c.content);
        }
        EXPECT_TRUE(fs::exists(fs::symlink_status(report)));
    }
}

// The report of a real crash is offered with what its child went through.
TEST(CrashReport, AReportACrashWroteIsOfferedWithWhatHappened) {
    pelmora::testing::TempFolder folder;
    const std::string report = ReportOfCrashingChild(folder.Path(), CallAbort, SIGABRT);
    const std::string what = report.substr(report.find("\r\n\r\n") + 4, report.find("\r\n\r\nRegisters") -
                                                                          report.find("\r\n\r\n") - 4);
    ASSERT_EQ(what.rfind("Signal SIGABRT (6) at address 0x", 0), 0u) << what;
    MessageCapture messages(ResultNo);
    EXPECT_EQ(OfferPendingCrashReport(folder.Path().string(), 12, "DragPelmora", "help@x.it"), 13);
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].text, "An internal error occurred during the last run of DragPelmora.\n" + what +
                                               "\nA report was written to '" + (folder.Path() / "000012_Error.loe").string() +
                                               "'.\nDo you want to send it by e-mail now?");
}

// A report the user may not read is named with the system's reason.
TEST(CrashReport, AReportTheUserCannotReadIsNamedAndLeftAlone) {
    pelmora::testing::TempFolder folder;
    const fs::path report = folder.Path() / "000002_Error.loe";
    std::ofstream(report, std::ios::binary) << ReportText();
    fs::permissions(report, fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(folder.Path(), fs::perms::all);
    // Permissions do not bind root: then the look is taken as another user.
    const bool asRoot = ::geteuid() == 0;
    if (!asRoot) fs::permissions(report, fs::perms::none, fs::perm_options::replace);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        if (asRoot && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                       ::setresuid(65534, 65534, 65534) != 0))
            ::_exit(3);
        std::string text;
        {
            MessageCapture messages(ResultYes);
            text = std::to_string(OfferPendingCrashReport(folder.Path().string(), 2, "DragPelmora", "help@x.it")) + "|";
            for (const auto& m : messages.Messages()) text += m.text + "|";
        }
        (void)!::write(pipeFds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string said = childprocess::ReadToEnd(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(said, "3|The error report '" + report.string() +
                        "' cannot be read: Permission denied.\nThe file is left as it is; to send it, give your user "
                        "the right to read it and attach it by hand to an e-mail to help@x.it.|");
    if (!asRoot) fs::permissions(report, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadText(report), ReportText());
}

TEST(CrashReport, ACrashTakesTheFirstNumberWhoseReportAndDumpAreFree) {
    pelmora::testing::TempFolder folder;
    const std::string f = folder.Path().string();
    for (const char* name : {"000003_Error.loe", "000004_Error.dmp", "010000_Error.loe", "000000_Error.dmp"})
        std::ofstream(folder.Path() / name) << "old";
    struct Case {
        int counter, expected;
    } const cases[] = {{2, 2}, {3, 5}, {4, 5}, {10000, 1}, {10001, 1}, {-4, 1}};
    for (const Case& c : cases) EXPECT_EQ(FreeCrashReportNumber(f, c.counter), c.expected) << c.counter;
}

}  // namespace

// The C library's pipe2, made to fault at the next call once armed: nothing
// else in the process changes.
extern "C" int pipe2(int fds[2], int flags) noexcept {
    if (g_faultAtNextPipe) {
        volatile int* p = reinterpret_cast<volatile int*>(g_unmapped);
        *p = 2;
    }
    return static_cast<int>(::syscall(SYS_pipe2, fds, flags));
}
