/*
 * Generates 100 identifiers and checks the layout of each one, then that no two are equal.
 */
#include "orliskutils/uuid.h"

#include <set>

#include <gtest/gtest.h>

namespace {

TEST(GenerateUuid, IsLowerCaseVersionFourAndFresh) {
    std::set<std::wstring> seen;
    for (int i = 0; i < 100; ++i) {
        const std::wstring id = mdl::GenerateUuid();
        ASSERT_EQ(id.size(), 36u);
        for (std::size_t p : {8u, 13u, 18u, 23u}) EXPECT_EQ(id[p], L'-') << p;
        // Index 14 is the version digit; index 19 carries the variant bits, which limit it to 8,
        // 9, a or b.
        EXPECT_EQ(id[14], L'4');
        EXPECT_NE(std::wstring(L"89ab").find(id[19]), std::wstring::npos);
        for (wchar_t c : id)
            EXPECT_TRUE(c == L'-' || (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'));
        seen.insert(id);
    }
    // The set drops repeats, so a smaller size means a duplicate.
    EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
