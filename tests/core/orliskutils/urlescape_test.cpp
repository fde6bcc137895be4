#include "orliskutils/urlescape.h"

#include <gtest/gtest.h>

using namespace orlisk;

namespace {

struct EscapeCase {
    std::wstring text;
    bool utf8;
    std::wstring escaped;
};

const EscapeCase kEscapeCases[] = {
    {L"", true, L""},
    {L"AZaz09-._~", true, L"AZaz09-._~"},  // the unreserved characters stay
    {L"a b", true, L"a%20b"},
    {L"a&b=c", true, L"a%26b%3Dc"},
    {L"/?#[]@!$'()*+,;%", true, L"%2F%3F%23%5B%5D%40%21%24%27%28%29%2A%2B%2C%3B%25"},
    {L"\u00e9", true, L"%C3%A9"},
    {L"\u00e9", false, L"%E9"},
    {L"\u20ac", true, L"%E2%82%AC"},
    {L"\U0001F4DE", true, L"%F0%9F%93%9E"},
    {L"\u0141", false, L"A"},  // byte-wise narrowing keeps the low 8 bits only
    {std::wstring(1, L'\0') + L"\x7f\xff", false, L"%00%7F%FF"},
};

TEST(UrlEscape, EscapesEverythingButUnreservedCharacters) {
    for (const auto& c : kEscapeCases) {
        EXPECT_EQ(UrlEscape(c.text, c.utf8), c.escaped) << "utf8=" << c.utf8 << " " << c.escaped;
    }
}

TEST(UrlEscape, UnescapeReversesEscape) {
    for (const auto& c : kEscapeCases) {
        if (c.text == L"\u0141") continue;  // narrowing lost the high byte
        EXPECT_EQ(UrlUnescape(c.escaped, c.utf8), c.text) << "utf8=" << c.utf8 << " " << c.escaped;
    }
}

TEST(UrlEscape, UnescapeLeavesWhatIsNoEscapeAlone) {
    struct Case {
        std::wstring text;
        bool utf8;
        std::wstring unescaped;
    };
    const Case cases[] = {
        {L"a+b", true, L"a+b"},               // "+" is no space here
        {L"100%", true, L"100%"},             // "%" at the end
        {L"%4", true, L"%4"},                 // one digit only
        {L"%G1%1g", true, L"%G1%1g"},         // not hexadecimal
        {L"%c3%a9", true, L"\u00e9"},         // lower-case digits
        {L"%C3%A9", false, L"\u00c3\u00a9"},  // byte-wise: one character per byte
        {L"%FF%C3", true, L""},               // bytes that are not UTF-8 are dropped
        {L"\u00e9%20x", true, L"\u00e9 x"},   // text already unescaped survives
        {L"%2541", true, L"%41"},             // one level only
    };
    for (const auto& c : cases)
        EXPECT_EQ(UrlUnescape(c.text, c.utf8), c.unescaped) << c.text.size();
}

}  // namespace
