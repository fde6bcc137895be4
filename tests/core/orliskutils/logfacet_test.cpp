#include "orliskutils/logfacet.h"

#include <string>

#include <gtest/gtest.h>

namespace {

struct OutCase {
    std::wstring input;
    std::size_t room;  // output bytes available
    std::codecvt_base::result result;
    std::string output;
    std::size_t consumed;  // wide characters taken
};

const OutCase kOutCases[] = {
    {L"a\u00e9\u20ac\U0001F600", 16, std::codecvt_base::ok, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
     4},
    {L"\U0010FFFF\U00010000", 8, std::codecvt_base::ok, "\xF4\x8F\xBF\xBF\xF0\x90\x80\x80", 2},
    {L"\u007F\u0080\u07FF\u0800\uFFFF", 16, std::codecvt_base::ok,
     "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF", 5},
    // What is no Unicode scalar value cannot be encoded and shows as '?'.
    {std::wstring(L"<\xD800\xDFFF\x110000>"), 16, std::codecvt_base::ok, "<\?\?\?>", 5},
    // A character whose sequence does not fit is left for the next call.
    {L"a\u00e9\u20ac", 3, std::codecvt_base::partial, "a\xC3\xA9", 2},
    {L"\U0001F600", 3, std::codecvt_base::partial, "", 0},
    {L"\U0001F600x", 5, std::codecvt_base::ok, "\xF0\x9F\x98\x80x", 2},
    {L"", 4, std::codecvt_base::ok, "", 0},
};

TEST(LogFacet, EncodesEveryCodePointAsUtf8) {
    const orlisk::LogFacet facet(1);  // not owned by a locale
    for (const OutCase& c : kOutCases) {
        std::mbstate_t state{};
        const wchar_t* fromNext = nullptr;
        std::string buffer(c.room, '\0');
        char* toNext = nullptr;
        const auto result =
            facet.out(state, c.input.data(), c.input.data() + c.input.size(), fromNext,
                      buffer.data(), buffer.data() + buffer.size(), toNext);
        EXPECT_EQ(result, c.result) << c.output;
        EXPECT_EQ(std::string(buffer.data(), toNext), c.output);
        EXPECT_EQ(static_cast<std::size_t>(fromNext - c.input.data()), c.consumed) << c.output;
    }
}

}  // namespace
