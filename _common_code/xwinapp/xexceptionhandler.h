#pragma once
// A fault of the processor as an exception object: the signal, the context the
// handler received and the return addresses of the calls that led to it. The
// object hands out the pieces of a crash report (what happened, the machine,
// the loaded libraries, the dump) from the same writers the crash report's
// signal handler uses.
//
// TranslateSE makes the object and throws its address; whoever catches it
// ends it with Delete. Nothing in the programs installs it as a handler.
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>

#include "_common_code/xwinapp/crashreport.h"
#include "platform/notifier.h"

#include <ucontext.h>

class CXExceptionHandler {
public:
    // The fault as a signal handler receives it. Neither is owned; both stay
    // valid only while the fault is handled.
    struct FaultContext {
        const siginfo_t* info = nullptr;
        const ucontext_t* context = nullptr;
    };

    // `code` is the signal's number.
    CXExceptionHandler(unsigned code, const FaultContext* fault);
    // Takes the code and the fault; the return addresses start empty.
    CXExceptionHandler(const CXExceptionHandler& other);
    CXExceptionHandler& operator=(const CXExceptionHandler&) = delete;
    virtual ~CXExceptionHandler() = default;

    // Makes the object, reads the return addresses from the chain of frames
    // that starts at the context's frame pointer, and throws the object's
    // address (a CXExceptionHandler*).
    [[noreturn]] static void TranslateSE(unsigned code, const FaultContext* fault);

    // What happened, as the crash report says it; TRUE for a signal the
    // report knows, else "Unknown signal." and FALSE. The help context, when
    // asked for, is 0.
    int GetExceptionDescription(std::string& text, unsigned* helpContext = nullptr) const;
    // The description into `buffer` when it is shorter than `maxLength`
    // (TRUE); otherwise an empty buffer and FALSE.
    virtual int GetErrorMessage(char* buffer, std::size_t maxLength, unsigned* helpContext = nullptr) const;
    // The description in a message box with `buttons`; the box's answer.
    virtual int ReportError(pelmora::MessageButtons buttons = pelmora::ButtonsOk) const;
    // FALSE for a fault the processor raised (SIGSEGV, SIGBUS, SIGILL,
    // SIGFPE): the instruction would only fault again.
    int IsContinuable() const;
    // Ends an object TranslateSE made; any other is left to its owner.
    void Delete();

    // The report's other pieces.
    void GetSystemDescription(std::string& text) const;
    void GetModuleList(std::string& text) const;
    // The dump file, headed by `title`; FALSE when it cannot be created.
    int WriteMiniDump(const std::string& path, const std::string& title = {}) const;
    void GetExceptionSummary(std::string& text) const;
    int GetRegisters(std::string& text) const;
    void GetStackDump(std::string& text) const;
    void GetStackTrace(std::string& text) const;

    unsigned GetCode() const { return m_code; }
    const FaultContext& GetFault() const { return m_fault; }
    const std::uintptr_t (&GetReturnAddresses() const)[pelmora::kStackTraceLength] { return m_returnAddresses; }

private:
    pelmora::FaultInfo Fault() const;

    unsigned m_code;
    FaultContext m_fault;
    std::uintptr_t m_returnAddresses[pelmora::kStackTraceLength] = {};
    bool m_autoDelete = false;
};
