/*
 * Replaces the global operator new and delete with malloc and free, counting a thread's
 * allocations while its watch lives. The counters are per thread, not per watch: a second watch on
 * the same thread resets them, and its end stops counting for both.
 */
#include "support/allocationwatch.h"

#include <cstdlib>
#include <new>

namespace {
thread_local bool g_watching = false;
thread_local int g_allocations = 0;
thread_local std::size_t g_largest = 0;
}  // namespace

void* operator new(std::size_t size) {
    if (g_watching) {
        ++g_allocations;
        if (size > g_largest) g_largest = size;
    }
    // malloc(0) may return null, which would look like exhausted memory, so an empty request takes
    // one byte.
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace testsupport {

AllocationWatch::AllocationWatch() {
    g_allocations = 0;
    g_largest = 0;
    g_watching = true;
}

AllocationWatch::~AllocationWatch() { g_watching = false; }

int AllocationWatch::Made() const { return g_allocations; }

std::size_t AllocationWatch::LargestBytes() const { return g_largest; }

}  // namespace testsupport
