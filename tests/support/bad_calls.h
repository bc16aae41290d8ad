#pragma once
// Calls through function pointers that lead nowhere, as a stale or an unset
// pointer does: the processor faults fetching the first instruction, and
// nothing but the return address on the stack tells where the call came
// from. For the crash report's tests, in a child process.
#include <cstdint>
#include <thread>

namespace badcalls {

// Read through a volatile, so that the compiler neither knows the address
// nor drops the call.
inline volatile std::uintptr_t g_staleAddress = 0xdeadbeef;
inline volatile std::uintptr_t g_nullAddress = 0;

inline void CallThrough(std::uintptr_t address) { reinterpret_cast<void (*)()>(address)(); }

inline void CallStalePointer() { CallThrough(g_staleAddress); }
inline void CallNullPointer() { CallThrough(g_nullAddress); }
// A thread of the program makes the call; the process ends with it.
inline void CallStalePointerOnAThread() { std::thread(CallStalePointer).join(); }

}  // namespace badcalls
