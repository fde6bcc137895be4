/*
 * Checks what XmlToken makes of element text: booleans, 32-bit integers and wide strings. The
 * conversion tables go through ReadValue, which parses a one-element document and catches what the
 * leaf token passes to its setter; the tests of a reference target and an empty setter call
 * SetValue directly. Numbers that do not convert are expected to arrive as 0, not to throw or go
 * missing.
 */
#include "xml/xmltoken.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "roottoken.h"
#include "xml/parsesaxdocument.h"

namespace {

using xmltest::RootToken;

template <typename T>
std::optional<T> ReadValue(const std::string& text) {
    // Stays empty if the setter never runs, so a lost value fails the comparison even where false
    // or 0 is expected.
    std::optional<T> result;
    auto leaf = std::make_shared<XmlToken<T>>([&result](T value) { result = value; });
    ParseSaxDocument(L"ValueReader", "<v>" + text + "</v>", std::make_shared<RootToken>(leaf));
    return result;
}

TEST(XmlTokenConversion, Bool) {
    const std::pair<const char*, bool> cases[] = {
        {"true", true}, {"TRUE", true}, {"  tRuE \n", true}, {"true1", false}, {"1", false},
        {"yes", false}, {"", false},    {"false", false},    {"tru", false},   {"t rue", false},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ReadValue<bool>(text), expected);
    }
}

TEST(XmlTokenConversion, IntegersKeepThe32BitRangeAndFailToZero) {
    const std::pair<const char*, long> cases[] = {
        {"+42", 42},
        {"-7", -7},
        {" 42 ", 42},
        {"4.2", 0},
        {"42abc", 0},
        {"", 0},
        {"0x10", 0},
        {"2147483648", 0},
        {"-2147483648", -2147483648L},
        {"2147483647", 2147483647L},
        {"-2147483649", 0},
        {"+", 0},
        {"-", 0},
        {"4 2", 0},
        {"99999999999999999999", 0},
        {"007", 7},
        {"\xD9\xA3", 0},  // an Arabic-Indic digit is no decimal digit here
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ReadValue<int>(text), static_cast<int>(expected));
        // Even where long has 64 bits, 2147483648 must give 0.
        EXPECT_EQ(ReadValue<long>(text), expected);
    }
}

TEST(XmlTokenConversion, TextAndTargetString) {
    EXPECT_EQ(ReadValue<std::wstring>("  a  b  "), L"a  b");
    EXPECT_EQ(ReadValue<std::wstring>(""), L"");

    std::wstring target = L"old";
    XmlToken<std::wstring&> token(target);
    token.SetValue(L"new");
    EXPECT_EQ(target, L"new");
    // The argument aliases the target, whose text must survive the assignment.
    token.SetValue(target);
    EXPECT_EQ(target, L"new");
}

TEST(XmlTokenConversion, EmptySetterIsAProgrammingError) {
    XmlToken<int> token{std::function<void(int)>()};
    EXPECT_THROW(token.SetValue(L"1"), std::bad_function_call);
}

}  // namespace
