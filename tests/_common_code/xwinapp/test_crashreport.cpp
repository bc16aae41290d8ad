// The crash report: the texts of the signals and their codes, a
// child process that really faults and leaves a whole report, and the offer
// to send it at the next start.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <regex>
#include <stdexcept>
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

TEST(CrashReportText, DescriptionsBySignal) {
    struct Case {
        FaultInfo fault;
        bool known;
        std::string text;
    };
    const Case cases[] = {
        {{SIGTRAP, TRAP_BRKPT, 0x401000, false, 0x401000, false}, true,
         "Signal SIGTRAP (5) at address 0x00401000: the program reached a breakpoint."},
        {{SIGSEGV, SEGV_MAPERR, 0x7f0012345678, true, 0, false}, true,
         "Signal SIGSEGV (11) at address 0x7f0012345678 trying to write address 0x00000000: the program tried to "
         "read or write an address where no memory is mapped."},
        {{SIGSEGV, SEGV_ACCERR, 0x10, false, 0xdeadbeef, false}, true,
         "Signal SIGSEGV (11) at address 0x00000010 trying to read address 0xdeadbeef: the program tried to read "
         "or write memory in a way its protection does not allow."},
        {{SIGSEGV, SEGV_MAPERR, 0xabc, true, 0x7ffc0000, true}, true,
         "Signal SIGSEGV (11) at address 0x00000abc trying to write address 0x7ffc0000: the program used up its "
         "stack."},
        {{SIGBUS, BUS_ADRERR, 0x20, false, 0x7f0000001000, false}, true,
         "Signal SIGBUS (7) at address 0x00000020 trying to read address 0x7f0000001000: the program tried to read "
         "a part of a mapped file that is no longer there (for example a file cut short or on a lost network "
         "connection)."},
        {{SIGFPE, FPE_INTDIV, 0x30, false, 0x30, false}, true,
         "Signal SIGFPE (8) at address 0x00000030: the program divided an integer by zero."},
        {{SIGSEGV, SI_USER, 0x40, false, 0x1234, false}, true,
         "Signal SIGSEGV (11) at address 0x00000040: another process sent the signal; the program itself did not "
         "fault."},
        // kill -ABRT from another process, and the program's own abort().
        {{SIGABRT, SI_USER, 0x50, false, 0, false, false}, true,
         "Signal SIGABRT (6) at address 0x00000050: another process sent the signal; the program itself did not "
         "fault."},
        {{SIGABRT, SI_TKILL, 0x60, false, 0, false, true}, true,
         "Signal SIGABRT (6) at address 0x00000060: the program stopped itself on an error it could not recover "
         "from."},
        {{SIGSEGV, SI_TKILL, 0x70, false, 0, false, true}, true,
         "Signal SIGSEGV (11) at address 0x00000070: the program raised the signal itself."},
        {{SIGINT, 0, 1, false, 0, false}, false, "Unknown signal."},
        {{0, 0, 1, false, 0, false}, false, "Unknown signal."},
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
        {SIGSEGV, 99, false, "the program tried to read or write memory it may not access"},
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
        {SIGBUS, BUS_ADRALN, false, "the program tried to read or write data at an address the processor cannot "
                                    "align"},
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
    EXPECT_EQ(report.rfind("DragPelmora  -  Release 1.05.07 of Sep 09, 2010\r\n\r\nSignal SIGSEGV (11) at address 0x",
                           0),
              0u);
#if defined(__x86_64__)
    EXPECT_NE(report.find("trying to write address 0x00000040: the program tried to read or write an address where "
                          "no memory is mapped.\r\n"),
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

TEST(CrashReport, AStackOverflowIsReportedFromTheSpareStack) {
    pelmora::testing::TempFolder folder;
    const std::string report = ReportOfCrashingChild(folder.Path(), OverflowTheStack, SIGSEGV);
    EXPECT_NE(report.find(": the program used up its stack.\r\n"), std::string::npos);
    EXPECT_EQ(report.rfind("DragPelmora  -  Release 1.05.07 of Sep 09, 2010\r\n\r\nSignal SIGSEGV (11) at address", 0),
              0u);
    EXPECT_NE(report.find("Module 1\r\n"), std::string::npos);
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
        const std::string report = ReportOfCrashingChild(folder.Path(), c.crash, SIGABRT);
        EXPECT_EQ(report.rfind("DragPelmora  -  Release 1.05.07 of Sep 09, 2010\r\n\r\n", 0), 0u) << report;
        EXPECT_NE(report.find(c.description), std::string::npos) << report;
        // Written once, whole: the abort that ends a terminate adds nothing.
        EXPECT_EQ(report.find("Signal SIGABRT") != std::string::npos, c.crash == CallAbort) << report;
        EXPECT_NE(report.find("Module 1\r\n"), std::string::npos);
        EXPECT_EQ(report.substr(report.size() - 4), "\r\n\r\n");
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
    const std::string report = Read(folder.Path() / "000012_Error.loe");
    EXPECT_EQ(report.rfind("DragPelmora  -  Release 1.05.07 of Sep 09, 2010\r\n\r\nSignal SIGABRT (6) at address 0x", 0),
              0u)
        << report;
    EXPECT_NE(report.find(": another process sent the signal; the program itself did not fault.\r\n"),
              std::string::npos);
    EXPECT_EQ(report.substr(report.size() - 4), "\r\n\r\n");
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

TEST(CrashReport, WithoutAMailProgramTheUserIsToldWhatToAttachAndWhere) {
    pelmora::testing::TempFolder folder;
    int launches = 0;
    SetProgramLauncher([&](const std::vector<std::string>&, bool) {
        ++launches;
        return LaunchResult{false, -1, {}};  // no xdg-email on this desktop
    });
    const std::string report = (folder.Path() / "000003_Error.loe").string();
    std::ofstream(report) << "report";
    MessageCapture messages(ResultYes);
    EXPECT_EQ(OfferPendingCrashReport(folder.Path().string(), 3, "DragPelmora", "help@x.it"), 4);
    EXPECT_EQ(launches, 2);  // the message with the file attached, then the link
    ASSERT_EQ(messages.Messages().size(), 2u);
    EXPECT_EQ(messages.Messages()[1].text, "No mail program could be started to send the error report.\nPlease write "
                                           "an e-mail to help@x.it and attach the file '" + report + "' by hand.");
    SetProgramLauncher({});
}

}  // namespace
