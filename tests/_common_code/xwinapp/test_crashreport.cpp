// The crash report: the texts of the exception codes, the signal mapping, a
// child process that really faults and leaves a whole report, and the offer
// to send it at the next start.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <regex>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "_common_code/gestione_utilita/desktop_launcher.h"
#include "_common_code/xwinapp/crashreport.h"
#include "platform/notifier.h"
#include "tests/platform/temp_folder.h"

namespace fs = std::filesystem;
using namespace pelmora;

namespace {

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CrashReportText, DescriptionsByCode) {
    struct Case {
        FaultInfo fault;
        bool known;
        std::string text;
    };
    const Case cases[] = {
        {{0x80000003, 0x401000, false, 0}, true,
         "Exception EXCEPTION_BREAKPOINT: A breakpoint was encountered. (0x80000003) at address 0x00401000."},
        {{0xC0000005, 0x7f0012345678, true, 0}, true,
         "Exception EXCEPTION_ACCESS_VIOLATION: The thread tried to read from or write to a virtual address for "
         "which it does not have the appropriate access. (0xc0000005) at address 0x7f0012345678 trying to write "
         "address 0x00000000."},
        {{0xC0000005, 0x10, false, 0xdeadbeef}, true,
         "Exception EXCEPTION_ACCESS_VIOLATION: The thread tried to read from or write to a virtual address for "
         "which it does not have the appropriate access. (0xc0000005) at address 0x00000010 trying to read "
         "address 0xdeadbeef."},
        {{0xC00000FD, 0xabc, false, 0}, true,
         "Exception EXCEPTION_STACK_OVERFLOW: The thread used up its stack. (0xc00000fd) at address 0x00000abc."},
        {{0x80000001, 1, false, 0}, true, "Exception EXCEPTION_GUARD_PAGE (0x80000001) at address 0x00000001."},
        {{0xC0000007, 1, false, 0}, false, "Unknown exception."},
        {{0, 1, false, 0}, false, "Unknown exception."},
    };
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(GetExceptionDescription(c.fault, text), c.known);
        EXPECT_EQ(text, c.text);
    }
    int known = 0;
    for (std::uint32_t code = 0x80000000; code < 0x80000010; ++code) known += ExceptionCodeText(code) != nullptr;
    for (std::uint32_t code = 0xC0000000; code < 0xC0000100; ++code) known += ExceptionCodeText(code) != nullptr;
    EXPECT_EQ(known, 22);
}

TEST(CrashReportText, SignalsMapToTheirExceptions) {
    struct Case {
        int signal, code;
        bool nearStack;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {SIGSEGV, SEGV_MAPERR, false, 0xC0000005}, {SIGSEGV, SEGV_MAPERR, true, 0xC00000FD},
        {SIGFPE, FPE_INTDIV, false, 0xC0000094},   {SIGFPE, FPE_INTOVF, false, 0xC0000095},
        {SIGFPE, FPE_FLTDIV, false, 0xC000008E},   {SIGFPE, FPE_FLTOVF, false, 0xC0000091},
        {SIGFPE, FPE_FLTUND, false, 0xC0000093},   {SIGFPE, FPE_FLTRES, false, 0xC000008F},
        {SIGFPE, FPE_FLTINV, false, 0xC0000090},   {SIGFPE, FPE_FLTSUB, false, 0xC000008C},
        {SIGILL, ILL_ILLOPC, false, 0xC000001D},   {SIGILL, ILL_PRVOPC, false, 0xC0000096},
        {SIGBUS, BUS_ADRALN, false, 0x80000002},   {SIGBUS, BUS_ADRERR, false, 0xC0000006},
        {SIGTRAP, TRAP_BRKPT, false, 0x80000003},  {SIGTRAP, 0x80, false, 0x80000003},
        {SIGTRAP, TRAP_TRACE, false, 0x80000004},  {SIGINT, 0, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExceptionCodeForSignal(c.signal, c.code, c.nearStack), c.expected) << c.signal << "/" << c.code;
}

TEST(CrashReportText, MegabytesRoundUpAndNamesAreNumbered) {
    EXPECT_EQ(MBytesRoundedUp(512ULL << 20), 512u);
    EXPECT_EQ(MBytesRoundedUp((512ULL << 20) + 1), 513u);
    EXPECT_EQ(MBytesRoundedUp(0), 0u);
    EXPECT_EQ(CrashReportPath("/p", 12), "/p/000012_Error.loe");
    EXPECT_EQ(CrashReportPath("/p", 10000, "_x"), "/p/010000_x");
}

// Runs `crash` in a child process with the report installed; the child must
// die by `expectedSignal`. Returns the report it left.
std::string ReportOfCrashingChild(const fs::path& folder, void (*crash)(), int expectedSignal) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!InstallCrashReport(folder.string(), 12, "DragPelmora",
                                "DragPelmora  -  Release 1.05.07 of Sep 09, 2010"))
            ::_exit(3);
        crash();
        ::_exit(4);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), expectedSignal);
    }
    return Read(folder / "000012_Error.loe");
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
    EXPECT_EQ(report.rfind("DragPelmora  -  Release 1.05.07 of Sep 09, 2010\r\n\r\nException EXCEPTION_ACCESS_VIOLATION:", 0),
              0u);
    EXPECT_NE(report.find("(0xc0000005) at address 0x"), std::string::npos);
#if defined(__x86_64__)
    EXPECT_NE(report.find("trying to write address 0x00000040.\r\n"), std::string::npos);
#endif
    EXPECT_TRUE(std::regex_search(report, std::regex("Error occurred at [A-Z][a-z]+day, [A-Z][a-z]+ \\d\\d, \\d{4} "
                                                     "\\[\\d\\d:\\d\\d:\\d\\d\\]\r\n")));
    EXPECT_NE(report.find(", run by "), std::string::npos);
    EXPECT_NE(report.find("Operating system:  Linux ("), std::string::npos);
    EXPECT_TRUE(std::regex_search(report, std::regex("\\d+ processor\\(s\\), type ")));
    EXPECT_TRUE(std::regex_search(report, std::regex("\\d+% memory in use.\r\n\\d+ MBytes physical memory.\r\n")));
    EXPECT_NE(report.find("MBytes user address space free.\r\n"), std::string::npos);
    EXPECT_TRUE(std::regex_search(report, std::regex("Stack Trace    : 0x[0-9a-f]{8,}    0x")));
    EXPECT_NE(report.find("Module 1\r\n" + fs::read_symlink("/proc/self/exe").string() + "\r\n"), std::string::npos);
    EXPECT_NE(report.find("libc.so"), std::string::npos);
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

TEST(CrashReport, AStackOverflowIsReportedFromTheSpareStack) {
    pelmora::testing::TempFolder folder;
    const std::string report = ReportOfCrashingChild(folder.Path(), OverflowTheStack, SIGSEGV);
    EXPECT_NE(report.find("Exception EXCEPTION_STACK_OVERFLOW: The thread used up its stack. (0xc00000fd)"),
              std::string::npos);
    EXPECT_NE(report.find("Module 1\r\n"), std::string::npos);
}

TEST(CrashReport, TheNextStartOffersToSendTheReportOnce) {
    pelmora::testing::TempFolder folder;
    std::vector<std::vector<std::string>> calls;
    SetProgramLauncher([&](const std::vector<std::string>& argv, bool) {
        calls.push_back(argv);
        return LaunchResult{true, 0, {}};
    });
    {
        MessageCapture messages(ResultYes);
        EXPECT_EQ(OfferPendingCrashReport(folder.Path().string(), 7, "DragPelmora", "help@x.it"), 7);
        EXPECT_TRUE(messages.Messages().empty());
    }
    const std::string report = (folder.Path() / "000007_Error.loe").string();
    std::ofstream(report) << "report";
    {
        MessageCapture messages(ResultYes);
        EXPECT_EQ(OfferPendingCrashReport(folder.Path().string(), 7, "DragPelmora", "help@x.it"), 8);
        ASSERT_EQ(messages.Messages().size(), 1u);
        EXPECT_NE(messages.Messages()[0].text.find(report), std::string::npos);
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
    SetProgramLauncher({});
}

}  // namespace
