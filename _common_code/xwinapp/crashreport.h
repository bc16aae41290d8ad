#pragma once
// The crash report: when the program is killed by a fault (SIGSEGV, SIGFPE,
// SIGILL, SIGBUS, SIGTRAP) a numbered text report "<counter %06d>_Error.loe"
// is written into the program folder: what happened and where, the machine,
// the loaded modules and the return addresses. The next start offers to
// send it and only then moves the counter on.
//
// The report is written from the signal handler, on its own stack (a stack
// overflow leaves none), with nothing but async-signal-safe calls: every text
// that needs the C library (paths, user, system names) is prepared when the
// handler is installed.
#include <cstddef>
#include <cstdint>
#include <string>

namespace pelmora {

// --- What went wrong ---------------------------------------------------------

// The exception codes the report names (the same numbers on every system).
enum : std::uint32_t {
    kExceptionDatatypeMisalignment = 0x80000002,
    kExceptionBreakpoint = 0x80000003,
    kExceptionSingleStep = 0x80000004,
    kExceptionAccessViolation = 0xC0000005,
    kExceptionInPageError = 0xC0000006,
    kExceptionIllegalInstruction = 0xC000001D,
    kExceptionArrayBoundsExceeded = 0xC000008C,
    kExceptionFltDenormalOperand = 0xC000008D,
    kExceptionFltDivideByZero = 0xC000008E,
    kExceptionFltInexactResult = 0xC000008F,
    kExceptionFltInvalidOperation = 0xC0000090,
    kExceptionFltOverflow = 0xC0000091,
    kExceptionFltUnderflow = 0xC0000093,
    kExceptionIntDivideByZero = 0xC0000094,
    kExceptionIntOverflow = 0xC0000095,
    kExceptionPrivInstruction = 0xC0000096,
    kExceptionStackOverflow = 0xC00000FD,
};

// The code's text, or null for a code outside the table.
const char* ExceptionCodeText(std::uint32_t code);

// The code for a fault signal and its si_code; a SIGSEGV next to the stack
// pointer is a stack overflow. 0 for another signal.
std::uint32_t ExceptionCodeForSignal(int signalNumber, int signalCode, bool nearStackPointer);

struct FaultInfo {
    std::uint32_t code = 0;
    std::uintptr_t address = 0;        // instruction that faulted
    bool write = false;                // access violations: a write
    std::uintptr_t accessAddress = 0;  // access violations: the address touched
};

// "Exception <text> (0x<code>) at address 0x<address>." (access violations:
// "... trying to read|write address 0x<access>."); true for a known code,
// else "Unknown exception." and false.
bool GetExceptionDescription(const FaultInfo& fault, std::string& text);

// Bytes as whole megabytes, rounded up.
std::uint64_t MBytesRoundedUp(std::uint64_t bytes);

// "<folder>/<counter %06d><suffix>".
std::string CrashReportPath(const std::string& folder, int counter, const std::string& suffix = "_Error.loe");

// --- Installing and offering -------------------------------------------------

// Installs the handlers; a crash writes CrashReportPath(folder, counter,
// suffix), headed by `title` (application name and release text), tells
// "An internal error occurred:\n<appName> will be terminated!" on standard
// error and ends the process with the signal. False when a handler could
// not be installed.
bool InstallCrashReport(const std::string& folder, int counter, const std::string& appName,
                        const std::string& title, const std::string& suffix = "_Error.loe");
// Puts the handlers that were there before back (tests).
void UninstallCrashReport();

// At start: when the report of `counter` exists, the user is asked whether
// to send it to `supportAddress` (attached in the mail program, else named
// in a mailto link). Returns the counter the next report must use: one more
// when a report was found, else `counter`.
int OfferPendingCrashReport(const std::string& folder, int counter, const std::string& appName,
                            const std::string& supportAddress, const std::string& suffix = "_Error.loe");

}  // namespace pelmora
