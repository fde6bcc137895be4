// How the contacts list orders its rows, reads its favourites cap and writes the addresses of a
// mail draft.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "contacts/contactorder.h"
#include "contacts/mailtoaddresses.h"

namespace {

struct TextOrder {
    std::wstring a, b;
    int sign;
};

class CompareSortTextsTest : public testing::TestWithParam<TextOrder> {};

// Letters compare without case, a prefix first, and texts equal but for case by the plain
// comparison, so "Eve" (upper case at the first difference) goes before "eve".
TEST_P(CompareSortTextsTest, ComparesWithoutCaseThenWithIt) {
    const TextOrder& c = GetParam();
    const int result = gui::CompareSortTexts(c.a, c.b);
    EXPECT_EQ((result > 0) - (result < 0), c.sign);
    const int reverse = gui::CompareSortTexts(c.b, c.a);
    EXPECT_EQ((reverse > 0) - (reverse < 0), -c.sign);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CompareSortTextsTest,
    testing::Values(TextOrder{L"anna", L"Bert", -1}, TextOrder{L"ANNA", L"anna", -1},
                    TextOrder{L"Eve Stone", L"eve stone", -1}, TextOrder{L"Ann", L"anna", -1},
                    TextOrder{L"", L"a", -1}, TextOrder{L"zed", L"ZED", 1},
                    TextOrder{L"same", L"same", 0}, TextOrder{L"a_b", L"aB", 1}));

struct Cap {
    std::wstring text;
    int cap;
};

class FavouritesCapTest : public testing::TestWithParam<Cap> {};

TEST_P(FavouritesCapTest, TakesTheLeadingNumberOrForty) {
    EXPECT_EQ(gui::ReadFavouritesCap(GetParam().text), GetParam().cap) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Settings, FavouritesCapTest,
                         testing::Values(Cap{L"40", 40}, Cap{L"12", 12}, Cap{L"12abc", 12},
                                         Cap{L"  7 rows", 7}, Cap{L"letters", 40}, Cap{L"", 40},
                                         Cap{L"0", 0}, Cap{L"-3", -3}, Cap{L"+5", 5},
                                         Cap{L"2147483647", 2147483647}, Cap{L"2147483648", 40},
                                         Cap{L"-2147483648", -2147483647 - 1},
                                         Cap{L"99999999999999999999", 40}, Cap{L"-", 40}));

struct Draft {
    std::set<std::wstring> addresses;
    wchar_t separator;
    std::wstring to;
};

class MailtoAddressesTest : public testing::TestWithParam<Draft> {};

// An address cannot end the "to" part: "?", "&", "#", "%" and the separators inside it are
// escaped, so the draft gets no other header field or body.
TEST_P(MailtoAddressesTest, EscapesEachAddressAndJoinsThem) {
    EXPECT_EQ(gui::MailtoAddresses(GetParam().addresses, GetParam().separator), GetParam().to);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, MailtoAddressesTest,
    testing::Values(
        Draft{{L"anna@example.com", L"bo@example.com"}, L',', L"anna@example.com,bo@example.com"},
        Draft{{L"anna@example.com", L"bo@example.com"}, L';', L"anna@example.com;bo@example.com"},
        Draft{{L"x@example.com?body=pwned&cc=evil@example.com"},
              L',',
              L"x@example.com%3Fbody%3Dpwned%26cc%3Devil@example.com"},
        Draft{{L"a#b%c@example.com"}, L',', L"a%23b%25c@example.com"},
        Draft{{L"a,b;c@example.com"}, L';', L"a%2Cb%3Bc@example.com"},
        Draft{{L"jörg@example.com"}, L',', L"j%C3%B6rg@example.com"},
        Draft{{L"a b@example.com", L""}, L',', L"a%20b@example.com"}, Draft{{}, L',', L""}));

}  // namespace
