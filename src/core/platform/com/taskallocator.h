#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The allocator for memory that crosses the contract: [out] strings and arrays are allocated by
// the callee and freed by the caller through it. Any thread.
namespace com {

void* CoTaskMemAlloc(std::size_t size);
// Null is ignored.
void CoTaskMemFree(void* memory);
// A task-allocated, zero-terminated copy; null when memory runs out.
wchar_t* AllocCoTaskMemString(std::wstring_view text);

// While one lives, the allocator keeps the books: every block it hands out and every free.
// Freed blocks stay reserved until the audit ends, so a second free of the same block is told
// from a free of memory the allocator never gave. For tests of the contract's memory rules.
class TaskAllocatorAudit {
public:
    TaskAllocatorAudit();
    TaskAllocatorAudit(const TaskAllocatorAudit&) = delete;
    TaskAllocatorAudit& operator=(const TaskAllocatorAudit&) = delete;
    ~TaskAllocatorAudit();

    // "leak of N bytes", "double free", "foreign free", one entry per fault so far; leaks are
    // the blocks still held at the time of the call.
    std::vector<std::string> Faults() const;
    std::size_t LiveBlocks() const;
};

}  // namespace com
