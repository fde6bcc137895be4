#include "orliskutils/textconversion.h"

#include <gtest/gtest.h>

using namespace orlisk;

namespace {

TEST(TextConversion, Utf8RoundTripsEveryKindOfCodePoint) {
    const std::wstring samples[] = {
        L"",
        L"plain ascii",
        L"\u00e9t\u00e9",                   // two-byte sequences
        L"\u20ac \u4e2d\u6587",             // three-byte sequences
        L"call \U0001F4DE now \U0001F600",  // four-byte sequences, outside the BMP
        L"\U0010FFFF\U00010000\u007f\u0080\u07ff\u0800\uffff",  // boundaries of each length
    };
    for (const auto& text : samples) EXPECT_EQ(Utf8ToWideString(ToNarrowString(text)), text);
}

TEST(TextConversion, EncodesToTheExpectedBytes) {
    EXPECT_EQ(ToNarrowString(L""), "");
    EXPECT_EQ(ToNarrowString(L"\u00e9"), "\xC3\xA9");
    EXPECT_EQ(ToNarrowString(L"\U0001F4DE"), "\xF0\x9F\x93\x9E");
    // Not scalar values: a lone surrogate and a value past U+10FFFF.
    EXPECT_EQ(ToNarrowString(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
    EXPECT_EQ(ToNarrowString(std::wstring(1, static_cast<wchar_t>(0x110000))), "\xEF\xBF\xBD");
}

TEST(TextConversion, MalformedUtf8LosesOnlyTheBadBytes) {
    struct Case {
        std::string input;
        std::wstring expected;
    };
    const Case cases[] = {
        {"a\x80z", L"az"},                // stray continuation byte
        {std::string("a\0z", 3), L"az"},  // NUL
        {"a\xC3", L"a"},                  // truncated at the end
        {"\xC3(", L"("},                  // lead byte without its continuation
        {"\xC0\xAF/", L"/"},              // overlong form of '/'
        {"\xE0\x80\xAF.", L"."},          // overlong three-byte form
        {"\xED\xA0\x80x", L"x"},          // encoded surrogate
        {"\xF4\x90\x80\x80y", L"y"},      // past U+10FFFF
        {"\xF8\x88\x80\x80\x80z", L"z"},  // five-byte form
        {"\xFF\xFE", L""},
        {"ok\xE2\x82", L"ok"},  // truncated three-byte sequence
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8ToWideString(c.input), c.expected) << c.input;
}

TEST(TextConversion, BytewiseConversionKeepsTheLowEightBits) {
    EXPECT_EQ(WideToNarrow(L"\u0141"), "\x41");
    EXPECT_EQ(WideToNarrow(L"\U0001F4DE"), std::string(1, '\xDE'));
    std::string allBytes;
    for (int i = 0; i < 256; ++i) allBytes.push_back(static_cast<char>(i));
    const std::wstring wide = ToWideString(allBytes);
    ASSERT_EQ(wide.size(), 256u);
    EXPECT_EQ(wide[0xE9], L'\u00e9');
    EXPECT_EQ(WideToNarrow(wide), allBytes);
}

}  // namespace
