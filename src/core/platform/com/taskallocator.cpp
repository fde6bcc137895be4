/*
 * Hands out and takes back blocks through malloc and free, with process-wide books that a
 * TaskAllocatorAudit switches on and off; one mutex guards them. During an audit a released block
 * moves from live to freed, and its memory returns to the heap only when the audit ends. Its
 * address therefore cannot be handed out again meanwhile and confuse the records.
 */
#include "platform/com/taskallocator.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

namespace com {

namespace {

struct Books {
    std::mutex mutex;
    bool auditing = false;
    // Holds the size as requested, so a leaked zero-length block is reported as 0 bytes.
    std::map<void*, std::size_t> live;
    std::set<void*> freed;
    std::vector<std::string> faults;
};

Books& TheBooks() {
    static Books books;
    return books;
}

}  // namespace

void* CoTaskMemAlloc(std::size_t size) {
    // A zero-length request still yields a distinct block, as the contract's empty arrays need.
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (!memory) return nullptr;
    Books& books = TheBooks();
    std::lock_guard lock(books.mutex);
    if (books.auditing) books.live.emplace(memory, size);
    return memory;
}

void CoTaskMemFree(void* memory) {
    if (!memory) return;
    Books& books = TheBooks();
    std::lock_guard lock(books.mutex);
    if (!books.auditing) {
        std::free(memory);
        return;
    }
    // A block allocated before the audit began is in neither set, so freeing it now counts as
    // foreign and does not release it.
    if (books.live.erase(memory) == 1) {
        books.freed.insert(memory);
    } else if (books.freed.count(memory)) {
        books.faults.push_back("double free");
    } else {
        // Not ours to release: leave it alone rather than corrupt the heap.
        books.faults.push_back("foreign free");
    }
}

wchar_t* AllocCoTaskMemString(std::wstring_view text) {
    // The extra character is the terminator: three characters of four bytes each take 16 bytes.
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (!copy) return nullptr;
    std::wmemcpy(copy, text.data(), text.size());
    copy[text.size()] = L'\0';
    return copy;
}

TaskAllocatorAudit::TaskAllocatorAudit() {
    Books& books = TheBooks();
    std::lock_guard lock(books.mutex);
    if (books.auditing) throw std::logic_error("TaskAllocatorAudit: one audit at a time");
    books.auditing = true;
}

TaskAllocatorAudit::~TaskAllocatorAudit() {
    Books& books = TheBooks();
    std::lock_guard lock(books.mutex);
    for (void* block : books.freed) std::free(block);
    // Blocks still live were leaked by the code under test; they stay valid for it.
    books.freed.clear();
    // Only forgets the blocks; with auditing off, a later CoTaskMemFree releases them in the
    // ordinary way.
    books.live.clear();
    books.faults.clear();
    books.auditing = false;
}

std::vector<std::string> TaskAllocatorAudit::Faults() const {
    Books& books = TheBooks();
    std::lock_guard lock(books.mutex);
    // Leaks are added to this copy alone, so a block freed later no longer shows up in the next
    // call.
    std::vector<std::string> faults = books.faults;
    for (const auto& [block, size] : books.live)
        faults.push_back("leak of " + std::to_string(size) + " bytes");
    return faults;
}

std::size_t TaskAllocatorAudit::LiveBlocks() const {
    Books& books = TheBooks();
    std::lock_guard lock(books.mutex);
    return books.live.size();
}

}  // namespace com
