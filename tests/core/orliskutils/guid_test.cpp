#include "orliskutils/guid.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace orlisk;

namespace {

const Guid kExpected(Guid::Bytes{0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1, 0x80, 0xb4, 0x00,
                                 0xc0, 0x4f, 0xd4, 0x30, 0xc8});

TEST(GuidFromString, AcceptsEitherCaseWithOrWithoutBraces) {
    const std::wstring texts[] = {
        L"6ba7b810-9dad-11d1-80b4-00c04fd430c8", L"6BA7B810-9DAD-11D1-80B4-00C04FD430C8",
        L"{6ba7b810-9dad-11d1-80b4-00c04fd430c8}",
        L"{{6Ba7b810-9dad-11d1-80b4-00c04fd430c8",  // every brace goes, wherever it stands
    };
    for (const auto& text : texts) EXPECT_EQ(GuidFromString(text), kExpected) << text.size();
}

TEST(GuidFromString, ToStringGivesLowerCaseGroups) {
    EXPECT_EQ(kExpected.ToString(), L"6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    EXPECT_EQ(Guid().ToString(), L"00000000-0000-0000-0000-000000000000");
    EXPECT_NE(Guid(), kExpected);
}

TEST(GuidFromString, ThrowsForTextThatIsNoGuid) {
    const std::wstring texts[] = {
        L"",
        L"{}",
        L"6ba7b810-9dad-11d1-80b4-00c04fd430c",    // one digit short
        L"6ba7b810-9dad-11d1-80b4-00c04fd430c80",  // one digit too many
        L"6ba7b8109dad-11d1-80b4-00c04fd430c8-",   // dash in the wrong place
        L"6ba7b810-9dad-11d1-80b4+00c04fd430c8",
        L"6ba7b810-9dad-11d1-80b4-00c04fd430cg",  // not hexadecimal
        L" 6ba7b810-9dad-11d1-80b4-00c04fd430c8",
        L"6ba7b810-9dad-11d1-80b4-00c04fd430\u00e9\u00e9",
    };
    for (const auto& text : texts) {
        try {
            GuidFromString(text);
            ADD_FAILURE() << "accepted text of length " << text.size();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Can't GuidFromString");
        }
    }
}

}  // namespace
