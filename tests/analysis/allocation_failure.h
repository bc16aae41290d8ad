#pragma once
// An allocation that fails on demand, as when memory runs out: the global
// operator new of this test program throws std::bad_alloc for the next
// allocation of the calling thread once a test has asked for it. Other
// threads and every later allocation are served as usual.
namespace allocationfailure {

// The next allocation of this thread throws std::bad_alloc.
void FailTheNextOnThisThread();

// Whether the allocation asked to fail has failed (and nothing is pending).
bool HasFailed();

}  // namespace allocationfailure
