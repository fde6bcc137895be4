/*
 * Checks the lengths, the layout and the freshness of generated key material: the second string is
 * the key with the salt appended, so 16 and 14 bytes give 30.
 */
#include "platform/keyandsalt.h"

#include <gtest/gtest.h>

namespace orlisk {
namespace {

TEST(GenerateKeyAndSaltTest, GivesTheKeyAndTheKeyFollowedByTheSalt) {
    const auto [key, keyAndSalt] = GenerateKeyAndSalt(16, 14);
    EXPECT_EQ(key.size(), 16u);
    ASSERT_EQ(keyAndSalt.size(), 30u);
    EXPECT_EQ(keyAndSalt.substr(0, 16), key);
}

TEST(GenerateKeyAndSaltTest, EveryCallDrawsFreshBytes) {
    const auto first = GenerateKeyAndSalt(16, 14);
    const auto second = GenerateKeyAndSalt(16, 14);
    EXPECT_NE(first.first, second.first);
    EXPECT_NE(first.second.substr(16), second.second.substr(16));
    // Compares the 14 salt bytes with the key's first 14, which would match if both were the same
    // draw.
    EXPECT_NE(first.second.substr(16, 14), first.second.substr(0, 14))
        << "the salt is drawn apart from the key";
}

TEST(GenerateKeyAndSaltTest, ZeroLengthsDrawNothing) {
    EXPECT_EQ(GenerateKeyAndSalt(0, 0), std::make_pair(std::string(), std::string()));
    const auto [key, keyAndSalt] = GenerateKeyAndSalt(0, 14);
    EXPECT_TRUE(key.empty());
    EXPECT_EQ(keyAndSalt.size(), 14u);
}

}  // namespace
}  // namespace orlisk
