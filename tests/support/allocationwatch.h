#pragma once

#include <cstddef>

namespace testsupport {

// What the calling thread allocates through operator new while the watch lives: how many blocks,
// and the largest. Counts only in a test program built with allocationwatch.cpp, which replaces
// the global allocator (so it stays out of the other tests).
class AllocationWatch {
public:
    AllocationWatch();
    ~AllocationWatch();
    AllocationWatch(const AllocationWatch&) = delete;
    AllocationWatch& operator=(const AllocationWatch&) = delete;

    int Made() const;
    std::size_t LargestBytes() const;
};

}  // namespace testsupport
