#pragma once
// The crash report: when the program is killed by a fault (SIGSEGV, SIGFPE,
// SIGILL, SIGBUS, SIGTRAP), by an abort (SIGABRT, its own or sent by another
// process) or by an exception that nothing caught (std::terminate), a
// numbered text report "<counter %06d>_Error.loe" is written into the
// program folder: the signal or the exception and where it struck, the
// machine and its memory, the return addresses and the loaded libraries with
// their base addresses. The next start offers to send it and only then moves
// the counter on.
//
// The report is written from the signal handler, on its own stack (a stack
// overflow leaves none), with nothing but async-signal-safe calls: every text
// that needs the C library (paths, user, system names) is prepared when the
// handler is installed. The terminate handler writes the same report and then
// aborts; the abort that follows writes nothing more.
#include <cstddef>
#include <cstdint>
#include <string>

namespace pelmora {

// --- What went wrong ---------------------------------------------------------

// The signal's name ("SIGSEGV"), or null for a signal the report does not catch.
const char* SignalNameOf(int signalNumber);

// What a caught signal means, in a few words, by its si_code; a SIGSEGV next
// to the stack pointer is a stack overflow, and a signal another process sent
// is told as such (one the program sent itself, as abort does, too). Null for
// another signal.
const char* FaultMeaning(int signalNumber, int signalCode, bool nearStackPointer, bool sentBySelf = false);

struct FaultInfo {
    int signal = 0;
    int signalCode = 0;                // si_code
    std::uintptr_t address = 0;        // instruction that faulted
    bool write = false;                // memory faults: a write
    std::uintptr_t accessAddress = 0;  // memory faults: the address touched
    bool nearStack = false;            // the address touched lies at the stack pointer
    bool fromSelf = false;             // sent by the program itself (raise, abort)
};

// "Signal <name> (<number>) at address 0x<address>: <meaning>." (a fault of
// SIGSEGV or SIGBUS: "... at address 0x<address> trying to read|write address
// 0x<access>: <meaning>."); true for a caught signal, else "Unknown signal."
// and false.
bool GetFaultDescription(const FaultInfo& fault, std::string& text);

// What the report says of an exception that reached std::terminate: its type
// (null when none was active) and its what() text (may be empty).
std::string TerminateDescription(const char* exceptionType, const char* what);

// Bytes as whole megabytes, rounded up.
std::uint64_t MBytesRoundedUp(std::uint64_t bytes);

// "<folder>/<counter %06d><suffix>".
std::string CrashReportPath(const std::string& folder, int counter, const std::string& suffix = "_Error.loe");

// --- Installing and offering -------------------------------------------------

// Installs the signal handlers and the terminate handler; a crash writes
// CrashReportPath(folder, counter, suffix), headed by `title` (application
// name and release text), tells "An internal error occurred:\n<appName> will
// be terminated!" on standard error and ends the process with the signal
// (SIGABRT after std::terminate). False when a handler could not be installed.
bool InstallCrashReport(const std::string& folder, int counter, const std::string& appName,
                        const std::string& title, const std::string& suffix = "_Error.loe");
// Puts the handlers that were there before back (the program's end, tests).
void UninstallCrashReport();

// At start: when the report of `counter` exists, the user is asked whether
// to send it to `supportAddress` (attached in the mail program, else named
// in a mailto link). Returns the counter the next report must use: one more
// when a report was found, else `counter`.
int OfferPendingCrashReport(const std::string& folder, int counter, const std::string& appName,
                            const std::string& supportAddress, const std::string& suffix = "_Error.loe");

}  // namespace pelmora
