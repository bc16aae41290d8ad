// The exception object of a fault: made and thrown from a context the test
// builds, the return addresses read from a chain of frames laid out in memory,
// and the report's pieces it hands out.
#include "_common_code/xwinapp/xexceptionhandler.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/notifier.h"
#include "tests/_common_code/xwinapp/built_fault.h"
#include "tests/platform/temp_folder.h"

namespace fs = std::filesystem;
using pelmora::testing::ReadText;
using xwinapptest::BuiltFault;
using xwinapptest::MakeFault;

namespace {

// Throws through TranslateSE and hands back what was caught.
CXExceptionHandler* Translate(unsigned code, const BuiltFault& fault) {
    const CXExceptionHandler::FaultContext pair = fault.Pair();
    try {
        CXExceptionHandler::TranslateSE(code, &pair);
    } catch (CXExceptionHandler* e) {
        return e;
    }
    return nullptr;
}

using Word = std::uintptr_t;
Word At(const Word* p) { return reinterpret_cast<Word>(p); }

}  // namespace

TEST(ExceptionObject, TheReturnAddressesFollowTheFrameChainToAZeroLink) {
    // Three frames, each its caller's frame and then the return address; the
    // fourth frame's link is 0.
    Word frames[4][2] = {};
    frames[0][0] = At(frames[1]);
    frames[0][1] = 0x1111;
    frames[1][0] = At(frames[2]);
    frames[1][1] = 0x2222;
    frames[2][0] = At(frames[3]);
    frames[2][1] = 0x3333;
    frames[3][1] = 0x4444;
    const BuiltFault fault = MakeFault(SIGSEGV, SEGV_MAPERR, 0, false, At(frames[0]));
    CXExceptionHandler* e = Translate(SIGSEGV, fault);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetCode(), static_cast<unsigned>(SIGSEGV));
    const auto& addresses = e->GetReturnAddresses();
    EXPECT_EQ(addresses[0], 0x1111u);
    EXPECT_EQ(addresses[1], 0x2222u);
    EXPECT_EQ(addresses[2], 0x3333u);
    for (std::size_t i = 3; i < pelmora::kStackTraceLength; ++i) EXPECT_EQ(addresses[i], 0u) << i;
    std::string trace;
    e->GetStackTrace(trace);
    EXPECT_EQ(trace.substr(0, 98), "Stack Trace    : 0x00001111    0x00002222    0x00003333    0x00000000\r\n"
                                   "               : 0x00000000");
    EXPECT_EQ(trace.size(), 8u * 71u);
    e->Delete();
}

TEST(ExceptionObject, TheWalkEndsAtAFrameThatCannotBeReadWholeAndTouchesNothingThere) {
    // A frame whose link lies in the last word of a readable page and whose
    // return address would lie on the unreadable page after it.
    const long page = ::sysconf(_SC_PAGESIZE);
    auto* memory = static_cast<unsigned char*>(
        ::mmap(nullptr, 2 * static_cast<std::size_t>(page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(memory, MAP_FAILED);
    ASSERT_EQ(::mprotect(memory + page, static_cast<std::size_t>(page), PROT_NONE), 0);
    auto* lastWord = reinterpret_cast<Word*>(memory + page - sizeof(Word));
    *lastWord = 0x5555;  // a link that is not 0

    struct Case {
        const char* what;
        Word secondLink;
    } const cases[] = {
        {"frame cut by the end of readable memory", At(lastWord)},
        {"frame in unmapped memory", 64},
    };
    for (const Case& c : cases) {
        Word frame[2] = {c.secondLink, 0x1111};
        const BuiltFault fault = MakeFault(SIGBUS, BUS_ADRERR, 0, false, At(frame));
        CXExceptionHandler* e = Translate(SIGBUS, fault);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->GetReturnAddresses()[0], 0x1111u) << c.what;
        for (std::size_t i = 1; i < pelmora::kStackTraceLength; ++i)
            EXPECT_EQ(e->GetReturnAddresses()[i], 0u) << c.what << " " << i;
        e->Delete();
    }
    // Without a frame pointer there is nothing to walk.
    CXExceptionHandler* e = Translate(SIGBUS, MakeFault(SIGBUS, BUS_ADRERR));
    ASSERT_NE(e, nullptr);
    for (const Word a : e->GetReturnAddresses()) EXPECT_EQ(a, 0u);
    e->Delete();
    ::munmap(memory, 2 * static_cast<std::size_t>(page));
}

TEST(ExceptionObject, DescriptionsByFault) {
    struct Case {
        unsigned code;
        BuiltFault fault;
        int known;
        const char* text;
    } const cases[] = {
        {SIGSEGV, MakeFault(SIGSEGV, SEGV_MAPERR, 0, true), 1,
         "Signal SIGSEGV (11) at address 0x00401000 trying to write address 0x00000000: the program tried to "
         "access an address where no memory is mapped."},
        {SIGTRAP, MakeFault(SIGTRAP, TRAP_BRKPT), 1,
         "Signal SIGTRAP (5) at address 0x00401000: the program reached a breakpoint."},
        {SIGUSR1, MakeFault(SIGUSR1, SI_USER), 0, "Unknown signal."},
    };
    for (const Case& c : cases) {
        CXExceptionHandler* e = Translate(c.code, c.fault);
        ASSERT_NE(e, nullptr);
        std::string text;
        unsigned help = 99;
        EXPECT_EQ(e->GetExceptionDescription(text, &help), c.known) << c.text;
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(help, 0u);
        e->Delete();
    }
}

TEST(ExceptionObject, ErrorMessageFitsOnlyWhenShorterThanTheBuffer) {
    const BuiltFault fault = MakeFault(SIGTRAP, TRAP_BRKPT);
    const CXExceptionHandler::FaultContext pair = fault.Pair();
    const CXExceptionHandler e(SIGTRAP, &pair);
    const std::string description = "Signal SIGTRAP (5) at address 0x00401000: the program reached a breakpoint.";
    struct Case {
        std::size_t maxLength;
        int result;
        std::string buffer;
    } const cases[] = {
        {description.size() + 1, 1, description},
        {description.size(), 0, ""},
        {10, 0, ""},
    };
    for (const Case& c : cases) {
        char buffer[200];
        std::memset(buffer, 'x', sizeof buffer);
        unsigned help = 99;
        EXPECT_EQ(e.GetErrorMessage(buffer, c.maxLength, &help), c.result) << c.maxLength;
        EXPECT_EQ(std::string(buffer), c.buffer) << c.maxLength;
        EXPECT_EQ(help, 0u);
    }
    // No room at all: nothing is written.
    char none = 'x';
    EXPECT_EQ(e.GetErrorMessage(&none, 0), 0);
    EXPECT_EQ(none, 'x');
}

TEST(ExceptionObject, OnlyAFaultTheProcessorRaisedCannotContinue) {
    struct Case {
        int signal;
        int code;
        bool withInfo;
        int continuable;
    } const cases[] = {
        {SIGSEGV, SEGV_MAPERR, true, 0}, {SIGBUS, BUS_ADRERR, true, 0},  {SIGILL, ILL_ILLOPC, true, 0},
        {SIGFPE, FPE_INTDIV, true, 0},   {SIGSEGV, SI_KERNEL, true, 0},  {SIGSEGV, SI_USER, true, 1},
        {SIGFPE, SI_TKILL, true, 1},     {SIGTRAP, TRAP_BRKPT, true, 1}, {SIGABRT, SI_TKILL, true, 1},
        {SIGSEGV, 0, false, 0},          {SIGTRAP, 0, false, 1},
    };
    for (const Case& c : cases) {
        const BuiltFault fault = MakeFault(c.signal, c.code);
        CXExceptionHandler::FaultContext pair = fault.Pair();
        if (!c.withInfo) pair.info = nullptr;
        const CXExceptionHandler e(static_cast<unsigned>(c.signal), &pair);
        EXPECT_EQ(e.IsContinuable(), c.continuable) << c.signal << " " << c.code << " " << c.withInfo;
    }
}

TEST(ExceptionObject, ReportErrorShowsTheDescriptionAndGivesTheAnswer) {
    const BuiltFault fault = MakeFault(SIGTRAP, TRAP_BRKPT);
    const CXExceptionHandler::FaultContext pair = fault.Pair();
    const CXExceptionHandler e(SIGTRAP, &pair);
    pelmora::MessageCapture answer(pelmora::ResultNo);
    EXPECT_EQ(e.ReportError(pelmora::ButtonsYesNo), pelmora::ResultNo);
    ASSERT_EQ(answer.Messages().size(), 1u);
    EXPECT_EQ(answer.Messages()[0].text, "Signal SIGTRAP (5) at address 0x00401000: the program reached a breakpoint.");
    EXPECT_EQ(answer.Messages()[0].buttons, pelmora::ButtonsYesNo);
}

TEST(ExceptionObject, ACopyKeepsTheFaultAndOnlyTheTranslatorsObjectIsDeleted) {
    Word frames[2][2] = {{0, 0}, {0, 0}};
    frames[0][0] = At(frames[1]);
    frames[0][1] = 0x1111;
    const BuiltFault fault = MakeFault(SIGTRAP, TRAP_BRKPT, 0, false, At(frames[0]));
    CXExceptionHandler* thrown = Translate(SIGTRAP, fault);
    ASSERT_NE(thrown, nullptr);
    CXExceptionHandler copy(*thrown);
    EXPECT_EQ(copy.GetCode(), static_cast<unsigned>(SIGTRAP));
    EXPECT_EQ(copy.GetFault().info, &fault.info);
    EXPECT_EQ(copy.GetFault().context, &fault.context);
    for (const Word a : copy.GetReturnAddresses()) EXPECT_EQ(a, 0u);
    thrown->Delete();  // the leak check of the sanitizer build sees it go
    copy.Delete();     // not made by the translator: stays, ends with its scope
    EXPECT_EQ(copy.GetCode(), static_cast<unsigned>(SIGTRAP));
}

TEST(ExceptionObject, TheReportPiecesComeFromTheFaultsContext) {
    // A stack of four known words for the dump.
    alignas(16) Word stack[8] = {0x4141414141414141, 0x4242424242424242, 0, 0, 0, 0, 0, 0};
    const BuiltFault fault = MakeFault(SIGSEGV, SEGV_MAPERR, 0x40, true, 0, At(stack));
    const CXExceptionHandler::FaultContext pair = fault.Pair();
    const CXExceptionHandler e(SIGSEGV, &pair);

    std::string summary;
    e.GetExceptionSummary(summary);
    EXPECT_EQ(summary, "Signal         : SIGSEGV (11)\r\nCode           : 1 (SEGV_MAPERR)\r\nAddress        : "
                       "0x00401000\r\nAccess Type    : write\r\nAccess Address : 0x00000040\r\n");
    std::string registers;
#if defined(__x86_64__)
    EXPECT_EQ(e.GetRegisters(registers), 1);
    EXPECT_NE(registers.find("Rip    = 0x0000000000401000"), std::string::npos) << registers;
#endif
    std::string dump;
    e.GetStackDump(dump);
    std::ostringstream first;
    first << "\r\n\r\nStack:\r\n0x" << std::hex;
    first.width(2 * sizeof(Word));
    first.fill('0');
    first << At(stack) << ": 4141414141414141 4242424242424242 ";
    EXPECT_EQ(dump.rfind(first.str(), 0), 0u) << dump.substr(0, 120);
    EXPECT_NE(dump.find("AAAAAAAABBBBBBBB"), std::string::npos);

    std::string system;
    e.GetSystemDescription(system);
    EXPECT_EQ(system.rfind("Error occurred at ", 0), 0u);
    EXPECT_NE(system.find(fs::read_symlink("/proc/self/exe").string() + ", run by "), std::string::npos);
    EXPECT_NE(system.find("Operating system:  Linux ("), std::string::npos);
    std::string modules;
    e.GetModuleList(modules);
    EXPECT_EQ(modules.rfind("Module 1\r\n" + fs::read_symlink("/proc/self/exe").string() + "\r\n", 0), 0u);
    EXPECT_NE(modules.find("libc.so"), std::string::npos);

    pelmora::testing::TempFolder folder;
    const fs::path path = folder.Path() / "000012_Error.dmp";
    {
        // The developer's trace says when a dump is written, and only then.
        pelmora::TraceCapture trace;
        EXPECT_EQ(e.WriteMiniDump((folder.Path() / "missing" / "x.dmp").string()), 0);
        EXPECT_TRUE(trace.Lines().empty());
        EXPECT_EQ(e.WriteMiniDump(path.string(), "DragPelmora  -  Release 1.05.07 of Sep 09, 2010"), 1);
        EXPECT_EQ(trace.Lines(), std::vector<std::string>{"writing minidump\r\n"});
    }
    const std::string written = ReadText(path);
    EXPECT_EQ(written.rfind("DragPelmora  -  Release 1.05.07 of Sep 09, 2010\r\n\r\n" + summary + "\r\nRegisters", 0),
              0u)
        << written.substr(0, 300);
    EXPECT_NE(written.find(first.str()), std::string::npos);
    EXPECT_NE(written.find("\r\nMemory map:\r\n"), std::string::npos);
    EXPECT_EQ(e.WriteMiniDump((folder.Path() / "missing" / "x.dmp").string()), 0);
}
