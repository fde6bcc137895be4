/*
 * Checks the allocator for memory passed between the sides, and the audit that watches its use.
 * While an audit lives, it records leaks, double frees and frees of foreign blocks as texts, which
 * each case compares with the list it expects. Blocks leaked on purpose are kept aside and freed
 * once the audit has ended.
 */
#include "platform/com/taskallocator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

struct AuditCase {
    const char* name;
    // A plain function pointer, so the cases' lambdas cannot capture; what they share lives in
    // globals.
    void (*misuse)();
    std::vector<std::string> faults;
};

class TaskAllocatorAuditTest : public testing::TestWithParam<AuditCase> {};

// What a leaking case left behind: released once its audit has ended, so that the test process
// itself leaks nothing.
std::vector<void*> g_leaked;

void ReleaseLeaked() {
    for (void* block : g_leaked) com::CoTaskMemFree(block);
    g_leaked.clear();
}

TEST_P(TaskAllocatorAuditTest, ReportsEachMisuse) {
    {
        com::TaskAllocatorAudit audit;
        GetParam().misuse();
        EXPECT_EQ(audit.Faults(), GetParam().faults);
    }
    ReleaseLeaked();
}

// Its address never came from the allocator, which makes freeing it a foreign free.
int g_foreign = 0;

// The size in string_leak includes the terminator: three wide characters of 4 bytes make 12.
const AuditCase kAuditCases[] = {
    {"balanced",
     [] {
         com::CoTaskMemFree(com::CoTaskMemAlloc(8));
         // Freeing null counts as no fault.
         com::CoTaskMemFree(nullptr);
     },
     {}},
    {"leak", [] { g_leaked.push_back(com::CoTaskMemAlloc(24)); }, {"leak of 24 bytes"}},
    {"double_free",
     [] {
         void* block = com::CoTaskMemAlloc(4);
         com::CoTaskMemFree(block);
         com::CoTaskMemFree(block);
     },
     {"double free"}},
    {"foreign_free", [] { com::CoTaskMemFree(&g_foreign); }, {"foreign free"}},
    {"string_leak",
     [] { g_leaked.push_back(com::AllocCoTaskMemString(L"ab")); },
     {"leak of 12 bytes"}},
};

INSTANTIATE_TEST_SUITE_P(Misuses, TaskAllocatorAuditTest, testing::ValuesIn(kAuditCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TaskAllocatorTest, StringCopyIsZeroTerminatedAndEmptyBlocksAreDistinct) {
    com::TaskAllocatorAudit audit;
    wchar_t* copy = com::AllocCoTaskMemString(L"\U0001F600x");
    EXPECT_STREQ(copy, L"\U0001F600x");
    void* first = com::CoTaskMemAlloc(0);
    void* second = com::CoTaskMemAlloc(0);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(first, second);
    // The string and the two empty blocks: a block of size 0 counts as live and has to be freed
    // too.
    EXPECT_EQ(audit.LiveBlocks(), 3u);
    for (void* block : {static_cast<void*>(copy), first, second}) com::CoTaskMemFree(block);
    EXPECT_THAT(audit.Faults(), IsEmpty());
}

TEST(TaskAllocatorTest, OnlyOneAuditAtATime) {
    {
        com::TaskAllocatorAudit audit;
        EXPECT_THROW(com::TaskAllocatorAudit(), std::logic_error);
        // The refused second audit must not disturb the first, which still records this leak.
        g_leaked.push_back(com::CoTaskMemAlloc(1));
        EXPECT_THAT(audit.Faults(), ElementsAre("leak of 1 bytes"));
    }
    ReleaseLeaked();
}

}  // namespace
