#pragma once
// The crash report: when the program is killed by a fault (SIGSEGV, SIGFPE,
// SIGILL, SIGBUS, SIGTRAP), by an abort (SIGABRT, its own or sent by another
// process) or by an exception that nothing caught (std::terminate), a
// numbered text report "<counter %06d>_Error.loe" is written into the
// program folder: the signal or the exception and where it struck, the
// processor registers, the machine and its memory, the return addresses and
// the loaded libraries with their base addresses. Beside it goes the dump
// "<counter %06d>_Error.dmp", a text for the developer: the summary, the
// registers, the return addresses (beyond the report's 32, every one the
// walk found, up to 128), the stack words from the stack pointer
// and the memory map of the process. The next start offers to send the
// report and only then moves the counter on.
//
// The report is written from the signal handler, with nothing but
// async-signal-safe calls: every text that needs the C library (paths, user,
// system names) is prepared when the handler is installed. The thread that
// installs it (the main thread) gets a stack of its own for the handler, as a
// stack overflow leaves none; on another thread the handler runs on that
// thread's stack. Both files are opened, and what happened is written into
// each, before anything is read of memory the fault may have spoilt: the
// return addresses of a fault come from the modules' unwind tables and the
// frame chain, every word read through the kernel, which refuses what cannot
// be read, and never from the C++ library's unwinder, which faults on a bad
// code address or a spoilt stack. The terminate
// handler, where nothing faulted, writes the same report with the
// unwinder's return addresses and then aborts; the abort that follows
// writes nothing more.
#include <csignal>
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

// What the faulting instruction did at the address it touched. Only the
// processor knows: on x86-64 a page fault says it, an alignment check or a
// protection fault of another kind does not.
enum class Access { Unknown, Read, Write, Execute };

struct FaultInfo {
    int signal = 0;
    int signalCode = 0;                // si_code
    std::uintptr_t address = 0;        // instruction that faulted
    Access access = Access::Unknown;   // memory faults: what was done at the address touched
    std::uintptr_t accessAddress = 0;  // memory faults: the address touched
    bool nearStack = false;            // the address touched lies at the stack pointer
    bool fromSelf = false;             // sent by the program itself (raise, abort)
};

// The fault a signal handler received (`context` is its ucontext_t).
FaultInfo FaultOfSignal(int signalNumber, const siginfo_t* info, const void* context);

// "Signal <name> (<number>) at address 0x<address>: <meaning>." (a fault of
// SIGSEGV or SIGBUS whose address the system gave: "... at address
// 0x<address> trying to read|write|execute|access address 0x<access>:
// <meaning>.", "access" when the processor did not say what was done); true
// for a caught signal, else "Unknown signal." and false.
bool GetFaultDescription(const FaultInfo& fault, std::string& text);

// What the report says of an exception that reached std::terminate: its type
// (null when none was active) and its what() text (may be empty).
std::string TerminateDescription(const char* exceptionType, const char* what);

// Bytes as whole megabytes, rounded up.
std::uint64_t MBytesRoundedUp(std::uint64_t bytes);

// "<folder>/<counter %06d><suffix>".
std::string CrashReportPath(const std::string& folder, int counter, const std::string& suffix = "_Error.loe");

// --- The faulting thread, for the developer ----------------------------------

// "Signal         : <name> (<number>)\r\nCode           : <si_code>[ (<its
// name>)]\r\nAddress        : 0x<address>\r\nAccess Type    : read|write|
// execute|unknown|NA\r\nAccess Address : 0x<address touched, 0 when not
// known>\r\n".
void GetExceptionSummary(const FaultInfo& fault, std::string& text);

// The stack pointer and the frame pointer of the thread in `context` (a
// ucontext_t); 0 without a context or on a processor whose registers are not
// known.
std::uintptr_t StackPointerOf(const void* context);
std::uintptr_t FramePointerOf(const void* context);

// The registers of the thread in `context` (a ucontext_t, as a signal handler
// gets it), four to a line: "Registers      : Rax    = 0x...    Rbx ..." and
// then lines beginning "               : ". False (and one line that says
// so) without a context or on a processor whose registers are not known.
bool GetRegisters(const void* context, std::string& text);

// The stack from `stackPointer` up to the end of the memory it lies in, at
// most 12 KB: "\r\n\r\nStack:\r\n", then lines of "0x<address>: " and four
// machine words in hex, the last word of a line (or of the dump) followed by
// ": " and a short line padded with blanks, then the same words as text, low
// byte first, printable bytes as themselves and others as "."; a closing
// "\r\n". Memory that cannot be read is named, never touched.
void GetStackDump(std::uintptr_t stackPointer, std::string& text);

// How many return addresses a report lists.
constexpr std::size_t kStackTraceLength = 32;

// The return addresses read from the chain of frames that starts at
// `framePointer`: each frame holds the caller's frame and the return address.
// The chain ends at a frame that cannot be read or whose link is 0; the slots
// after its end are 0. Nothing unreadable is touched. Async-signal-safe.
void ReturnAddressesOfFrames(std::uintptr_t framePointer, std::uintptr_t (&returnAddresses)[kStackTraceLength]);

// The return addresses of the thread in `context` (a ucontext_t) when `fault`
// struck: first the instruction that faulted, wherever it points; then the
// return addresses of the calls that led to it, up to the program's entry
// (stackwalk.h): through the unwind tables of the modules, which also describe
// code that keeps no frame chain, else the frame chain, and, when the
// instruction lies in no module's code (a call through a bad pointer), from
// the word the call left on top of the stack. Every return address listed
// lies in a module's code; a frame the fault spoilt ends the list. Nothing
// unreadable is touched, and no unwinder of the C++ library runs over a stack
// the fault may have spoilt. Async-signal-safe.
void ReturnAddressesOfFault(const FaultInfo& fault, const void* context,
                            std::uintptr_t (&returnAddresses)[kStackTraceLength]);

// "Stack Trace    : 0x<address>    0x<address>    0x<address>    0x<address>\r\n",
// eight lines of four, the later ones beginning "               : ".
void GetStackTrace(const std::uintptr_t (&returnAddresses)[kStackTraceLength], std::string& text);

// The machine as a report describes it, read now: when, the program and its
// user, the system, the processors and the memory in MB, each line ended by
// "\r\n". Not for a signal handler.
void GetSystemDescription(std::string& text);

// The loaded libraries, numbered from 1, as a report lists them. Not for a
// signal handler.
void GetModuleList(std::string& text);

// Writes the dump of this process to `path`, created anew: the title given at
// installation, the summary of `fault` (when given), the registers of
// `context` (a ucontext_t; when null, those of the caller), the return
// addresses, the stack dump from the context's stack pointer and the memory
// map. Once the file is created, "writing minidump\r\n" goes to the trace
// sink; not for a signal handler. False when the file cannot be created
// (nothing is written then).
bool WriteMiniDump(const char* path, const FaultInfo* fault = nullptr, const void* context = nullptr);
// The same headed by `title`, with the given return addresses.
bool WriteMiniDump(const char* path, const char* title, const FaultInfo* fault, const void* context,
                   const std::uintptr_t (&returnAddresses)[kStackTraceLength]);

// --- Installing and offering -------------------------------------------------

// Installs the signal handlers and the terminate handler; a crash writes
// CrashReportPath(folder, counter, suffix) and the dump
// CrashReportPath(folder, counter, dumpSuffix), both headed by `title`
// (application name and release text), tells "An internal error
// occurred:\n<appName> will be terminated!" on standard error and ends the
// process with the signal (SIGABRT after std::terminate). False when a
// handler could not be installed.
bool InstallCrashReport(const std::string& folder, int counter, const std::string& appName,
                        const std::string& title, const std::string& suffix = "_Error.loe",
                        const std::string& dumpSuffix = "_Error.dmp");
// Puts the handlers that were there before back (the program's end, tests).
void UninstallCrashReport();
// Whether the handlers are installed.
bool IsCrashReportInstalled();

// The largest report the program writes is far below this; a larger file
// at a report's name is not one of its reports.
constexpr std::uint64_t kMaxCrashReportSize = 1024 * 1024;

// What lies at a report's name when the program starts.
struct PendingCrashReport {
    enum class State {
        None,        // nothing there
        Offerable,   // a report of this program, readable and whole at its head
        Damaged,     // something else: empty, too large, not such a report
        Unreadable,  // a file the user may not read (or that cannot be read)
    };
    State state = State::None;
    std::string description;  // Offerable: the report's line that says what happened
    std::string reason;       // Damaged, Unreadable: why it is not offered
    std::string kind = "file";  // what lies there ("folder", "symbolic link", ...); empty when not known
};

// Looks at `path` without changing it: a report of `appName` begins with the
// title line (the application name and its release text), a blank line and
// the line that names the signal or the exception, all of it text.
PendingCrashReport ExaminePendingCrashReport(const std::string& path, const std::string& appName);

// At start: when a report lies at the name of `counter`, the user is asked
// whether to send it to `supportAddress` (attached in the mail program, else
// named in a mailto link), the question saying what happened as the report
// does; a file there that is not a readable report of this program is named
// with the reason and left as it is. Returns the counter the next report
// must use: one more when a file was found, else `counter`.
int OfferPendingCrashReport(const std::string& folder, int counter, const std::string& appName,
                            const std::string& supportAddress, const std::string& suffix = "_Error.loe");

// The highest report number; the counter starts again at 0 after it.
constexpr int kMaxCrashReportNumber = 10000;

// The first counter from `counter` on (after kMaxCrashReportNumber comes 0) whose
// report and dump names are both free, so that a crash never writes over a
// file of an earlier run; `counter` itself when every number is taken.
int FreeCrashReportNumber(const std::string& folder, int counter, const std::string& suffix = "_Error.loe",
                          const std::string& dumpSuffix = "_Error.dmp");

}  // namespace pelmora
