#include "orliskutils/validators.h"

#include <gtest/gtest.h>

#include "support/mappedobjects.h"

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
        {L"http://host:8443:9/x", L"http", L"host:8443", L":9/x"},  // one port, the rest is path
        {L"https://h/\nline\t", L"https", L"h", L"/\nline\t"},      // the path takes any character
        {L"https://host?q", L"https", L"host", L"?q"},
        {L"http://_", L"http", L"_", L""},
        {L"https://a.b:", L"https", L"a.b:", L""},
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
        L"https://Server", L"ftp://host", L"https://",    L"", L"HTTPS://host", L" https://host",
        L"https:/host",    L"http://:80", L"https//host",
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
        {L"a@b.c\n", false},
        {L"a@@b.c", false},
        {L"a@b..c", false},
        {L"a.@b.c", false},
        {L"a-@b.c", true},  // hyphens are only kept off the ends of host labels
        {L"a@b.-c", false},
        {L"a@b-c.d-e", true},
        {L"a@1.2", true},
        {L"a@b.c@d.e", false},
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
        // A run: up to 20 digits, "*" or "#", then one "+", digit or letter, then up to four
        // letters; the next run starts with a digit, "*" or "#".
        {L"1+1", true},
        {L"1Z1", true},
        {L"11aaaaa1", true},
        {L"11aaaaaa1", false},
        {std::wstring(21, L'1') + L"Zabcd1", true},
        {std::wstring(21, L'1') + L"Zabcde1", false},
        {L"a11", true},  // one leading letter, "+", "*" or "#"
        {L"aa11", false},
        {L"#12", true},
        {L"12**", true},  // a run's "*" and a final one
        {L"1##", true},
        {L"+1-2", true},  // the hyphen is not dialable: stripped first
        // Ten runs at most.
        {[] {
             std::wstring runs;
             for (int i = 0; i < 10; ++i) runs += L"1a";
             return runs;
         }(),
         true},
        {[] {
             std::wstring runs;
             for (int i = 0; i < 11; ++i) runs += L"1a";
             return runs;
         }(),
         false},
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(IsValidPhoneNumber(text), valid) << text.size();
}

TEST(IsValidPhoneNumber, LongInputGivesAnAnswer) {
    EXPECT_FALSE(IsValidPhoneNumber(std::wstring(10000, L'1') + L"++"));
}

// The checks match by hand: the process loads no regular-expression library (and with
// Debian's boost.regex, none of ICU's) for them.
TEST(Validators, LoadNoRegularExpressionLibrary) {
    EXPECT_TRUE(IsValidPhoneNumber(L"+49 30 1234"));
    EXPECT_TRUE(IsValidEmailAddress(L"a@b.c"));
#if defined(__SANITIZE_ADDRESS__)
    // A sanitizer build's test programs keep every library their targets name (boost.log's setup
    // part names boost.regex), used or not: there the check would only see the link.
    GTEST_SKIP() << "a sanitizer build loads every library it links";
#else
    EXPECT_FALSE(testsupport::IsMapped("libboost_regex"));
#endif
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
