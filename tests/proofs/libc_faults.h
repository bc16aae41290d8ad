#pragma once
// Fault injection for the crash-safety proofs: this test program replaces the
// C library's write (and sendfile), fsync, close and rename with versions
// that fail the n-th call of the armed kinds as a full disk or a dying device
// would (ENOSPC/EIO), and pass every other call through. unlink and remove are replaced too, for
// the kill mode that ends the process at the n-th call and for a file that
// cannot be removed. The looks at a path (stat, lstat, readlink, realpath)
// are replaced as well, so that a proof can count what a reading costs the
// system: armed with n = 0, nothing fails and Disarm gives the count.
#include <cstddef>

namespace faults {

enum Kind : unsigned { kWrite = 1, kFsync = 2, kClose = 4, kRename = 8, kAll = 15, kUnlink = 16, kLook = 32 };

// Fails the n-th call (1-based) of the kinds in `mask` from now on.
void Arm(unsigned mask, int n);
// Fails every call of the kinds in `mask` from now on, as a disk that stays
// full; the copies the kernel makes for the C++ library (sendfile) count
// as writes.
void ArmFull(unsigned mask);
// Fails the n-th call of the kinds in `mask` and every one after it, as a
// disk that fills in the middle of what is written.
void ArmFullFrom(unsigned mask, int n);
// Kills the process (SIGKILL, as kill -9) at the n-th call of the kinds in
// `mask`, before the call does anything.
void ArmKill(unsigned mask, int n);
// Fails every rename, unlink and remove of the kinds in `mask` whose path
// (the source of a rename) ends in `suffix`, as in a folder that stopped
// taking changes for that one file; every other call passes.
void ArmFullFor(unsigned mask, const char* suffix);
// Stops failing; returns how many calls of the armed kinds were made.
int Disarm();
// True when the armed failure has happened.
bool Fired();

}  // namespace faults
