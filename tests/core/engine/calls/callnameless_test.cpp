#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/calls/callnameless.h"

namespace {

TEST(CallNameLessTest, TheCallListIteratesInNumericOrder) {
    std::map<std::wstring, int, mdl::CallNameLess> calls;
    for (const wchar_t* name : {L"10", L"2", L"0", L"123456789012345678901234567890", L"11", L"1"})
        calls[name] = 0;
    std::vector<std::wstring> order;
    for (const auto& [name, unused] : calls) order.push_back(name);
    EXPECT_EQ(order, (std::vector<std::wstring>{L"0", L"1", L"2", L"10", L"11",
                                                L"123456789012345678901234567890"}));
}

TEST(CallNameLessTest, IsAStrictOrderAlsoForNamesThatAreNoNumbers) {
    const mdl::CallNameLess less;
    const std::vector<std::wstring> names = {L"",   L"0", L"00", L"7", L"07",
                                             L"10", L"a", L"b1", L"1a"};
    for (const auto& a : names) {
        EXPECT_FALSE(less(a, a));
        for (const auto& b : names) {
            if (a != b) {
                EXPECT_NE(less(a, b), less(b, a))
                    << std::string(a.begin(), a.end()) << " " << std::string(b.begin(), b.end());
            }
        }
    }
    EXPECT_TRUE(less(L"99", L"a"));  // numbers first
    EXPECT_TRUE(less(L"7", L"10"));
    EXPECT_TRUE(less(L"07", L"10"));
}

}  // namespace
