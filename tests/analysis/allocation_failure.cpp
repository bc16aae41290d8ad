#include "tests/analysis/allocation_failure.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool failNext = false;
thread_local bool failed = false;

void* Allocate(std::size_t size)
{
    if (failNext) {
        failNext = false;
        failed = true;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

}  // namespace

namespace allocationfailure {

void FailTheNextOnThisThread()
{
    failed = false;
    failNext = true;
}

bool HasFailed() { return failed && !failNext; }

}  // namespace allocationfailure

// Every form that is not over-aligned, so that each allocation of this
// program and its release pair with malloc and free (the over-aligned forms
// keep their own pair).
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
