/*
 * Replaces the program's operator new and delete with malloc and free, adding to a per-thread
 * count between start and stop.
 */
#include "audio/engine/tests/AllocationCount.h"

#include <cstdlib>
#include <new>

namespace {
thread_local bool g_counting = false;
thread_local long g_allocations = 0;
}  // namespace

namespace tn::enginetest {

void StartCountingAllocations() {
    g_allocations = 0;
    g_counting = true;
}

long StopCountingAllocations() {
    g_counting = false;
    return g_allocations;
}

}  // namespace tn::enginetest

void* operator new(std::size_t n) {
    if (g_counting) ++g_allocations;
    // malloc may return null for zero bytes, which would look like a failure, so one byte is asked
    // for.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
