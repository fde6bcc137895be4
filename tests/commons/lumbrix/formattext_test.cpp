#include "lumbrix/formattext.h"

#include <gtest/gtest.h>

namespace {

TEST(FormatTextTest, ReplacesEveryPlaceholderAndKeepsOtherPercents) {
    const struct {
        const wchar_t* text;
        const wchar_t* expected;
    } cases[] = {
        {L"%1% is not running. Please start %1% and try again",
         L"Dialcraft is not running. Please start Dialcraft and try again"},
        {L"Call: \"%1%\"", L"Call: \"Dialcraft\""},
        {L"100% sure %2% %1", L"100% sure %2% %1"},
        {L"%%1%%", L"%Dialcraft%"},
        {L"", L""},
        {L"%1%%1%", L"DialcraftDialcraft"},
    };
    for (const auto& c : cases) EXPECT_EQ(lumbrix::FormatText(c.text, L"Dialcraft"), c.expected);
    EXPECT_EQ(lumbrix::FormatText(L"a %1% b", L"%1%"), L"a %1% b");
}

}  // namespace
