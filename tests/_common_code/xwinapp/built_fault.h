#pragma once
// A fault as a signal handler would receive it, built by the test so that the
// exception handler and the crash report can be driven without a real signal:
// the instruction at 0x401000, the other registers as the test needs them.
#include <signal.h>
#include <ucontext.h>

#include <cstdint>

#include "_common_code/xwinapp/xexceptionhandler.h"

namespace xwinapptest {

struct BuiltFault {
    siginfo_t info{};
    ucontext_t context{};
    CXExceptionHandler::FaultContext Pair() const { return {&info, &context}; }
};

// `touched` is the address the fault reached for, `write` whether it wrote
// there; the frame and stack pointers start the chain of frames to read.
inline BuiltFault MakeFault(int signal, int code, std::uintptr_t touched = 0, bool write = false,
                            std::uintptr_t framePointer = 0, std::uintptr_t stackPointer = 0) {
    BuiltFault f;
    f.info.si_signo = signal;
    f.info.si_code = code;
    f.info.si_addr = reinterpret_cast<void*>(touched);
#if defined(__x86_64__)
    f.context.uc_mcontext.gregs[REG_RIP] = 0x401000;
    // A page fault, whose error code says whether it wrote.
    f.context.uc_mcontext.gregs[REG_TRAPNO] = 14;
    f.context.uc_mcontext.gregs[REG_ERR] = write ? 2 : 0;
    f.context.uc_mcontext.gregs[REG_RBP] = static_cast<greg_t>(framePointer);
    f.context.uc_mcontext.gregs[REG_RSP] = static_cast<greg_t>(stackPointer);
#elif defined(__aarch64__)
    (void)write;
    f.context.uc_mcontext.pc = 0x401000;
    f.context.uc_mcontext.regs[29] = framePointer;
    f.context.uc_mcontext.sp = stackPointer;
#endif
    return f;
}

}  // namespace xwinapptest
