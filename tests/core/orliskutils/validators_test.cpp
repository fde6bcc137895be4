#include "orliskutils/validators.h"

#include <gtest/gtest.h>

using namespace orlisk;

namespace {

TEST(SplitUrl, SplitsWebAddresses) {
    struct Case {
        std::wstring address, scheme, host, path;
    };
    const Case cases[] = {
        {L"https://host:8443/api/x?y=1", L"https", L"host:8443", L"/api/x?y=1"},
        {L"http://host", L"http", L"host", L""},
        {L"https://host:abc/", L"https", L"host:", L"abc/"},
        {L"https://a-b_c.d9:/", L"https", L"a-b_c.d9:", L"/"},
        {L"http://10.0.0.1:80", L"http", L"10.0.0.1:80", L""},
        {L"http://(a|b)", L"http", L"(a|b)", L""},  // the host class takes these literally
        {L"https://host/p\u00e4th", L"https", L"host", L"/p\u00e4th"},
    };
    for (const auto& c : cases) {
        std::wstring scheme, host, path = L"stale";
        ASSERT_TRUE(SplitUrl(c.address, scheme, host, path)) << c.host;
        EXPECT_EQ(scheme, c.scheme);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(path, c.path);
    }
}

TEST(SplitUrl, RefusesOtherTextAndLeavesOutputsAlone) {
    const std::wstring addresses[] = {
        L"https://Server", L"ftp://host",    L"https://",    L"",
        L"HTTPS://host",   L" https://host", L"https:/host",
    };
    for (const auto& address : addresses) {
        std::wstring scheme = L"s", host = L"h", path = L"p";
        EXPECT_FALSE(SplitUrl(address, scheme, host, path)) << address.size();
        EXPECT_EQ(scheme + host + path, L"shp");
    }
}

TEST(IsValidEmailAddress, AcceptsLowerCaseDotAtomAddresses) {
    const std::pair<std::wstring, bool> cases[] = {
        {L"a@b.c", true},
        {L"A@b.c", false},  // no upper-case letters
        {L"a@bc", false},   // the domain needs a dot
        {L"first.last+tag@mail.example.org", true},
        {L"!#$%&'*+/=?^_`{|}~-@x-y.z", true},
        {L"a..b@c.d", false},
        {L".a@c.d", false},
        {L"a@-b.c", false},
        {L"a@b-.c", false},
        {L"a@b.c.", false},
        {L"a b@c.d", false},
        {L"a@b.c ", false},
        {L"@b.c", false},
        {L"", false},
        {L"\u00e9@b.c", false},
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(IsValidEmailAddress(text), valid) << text.size();
}

TEST(IsValidEmailAddress, HostileInputGivesFalseInsteadOfThrowing) {
    // Nested repetition in the domain part backtracks badly on this.
    const std::wstring text = L"a@" + std::wstring(5000, L'a') + L"!";
    EXPECT_FALSE(IsValidEmailAddress(text));
}

TEST(IsValidPhoneNumber, AcceptsDialableNumbers) {
    const std::pair<std::wstring, bool> cases[] = {
        {L"12", true},
        {L"1", false},  // two digit runs at least
        {L"+00 (1) 234-56 78", true},
        {L"", false},
        {L"+4930123456", true},
        {L"*21#", true},
        {L"#31#0301234567", true},
        {L"abc", false},
        {L"(030) 1234-567", true},
        {L"--", false},
        // Longest accepted form: a prefix, ten runs of 26 characters and a final "#".
        {L"A" +
             [] {
                 std::wstring runs;
                 for (int i = 0; i < 10; ++i) runs += L"-" + std::wstring(20, L'1') + L"AAAAA";
                 return runs;
             }() +
             L"#",
         true},
        {std::wstring(69, L'1'), true},
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(IsValidPhoneNumber(text), valid) << text.size();
}

TEST(IsValidPhoneNumber, LongInputGivesAnAnswer) {
    EXPECT_FALSE(IsValidPhoneNumber(std::wstring(10000, L'1') + L"++"));
}

TEST(StripNonDialCharacters, KeepsOnlyDialableCharacters) {
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"+00 (0)1-234 56", L"+000123456"},
        {L"ABC-def", L"ABCdef"},
        {L"*#+09azAZ", L"*#+09azAZ"},
        {L"\u00e9 \u0661\t\n.", L""},  // accented letters and other digits are not dialable
        {L"", L""},
    };
    for (const auto& [text, stripped] : cases) EXPECT_EQ(StripNonDialCharacters(text), stripped);
}

TEST(IsInternalNumberType, MatchesExactlyTwoTypes) {
    const std::pair<std::string, bool> cases[] = {
        {"internal", true}, {"fnr", true},     {"Internal", false},  {"fnr ", false},
        {"", false},        {"mobile", false}, {"internalx", false},
    };
    for (const auto& [type, internal] : cases)
        EXPECT_EQ(IsInternalNumberType(type), internal) << type;
}

}  // namespace
