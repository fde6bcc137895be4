#include "rpc/server/clienttext.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// What a client sends must stay on one log line, readable, and short.
TEST(ClientText, EscapesWhatCouldForgeOrHideLinesAndCutsLongTexts) {
    const struct {
        std::string sent;
        std::string logged;
    } cases[] = {
        {"alice 1002", "alice 1002"},
        {"x\nEngineHandler[1] authorised", "x\\x0aEngineHandler[1] authorised"},
        {"tab\there\r", "tab\\x09here\\x0d"},
        {"back\\slash", "back\\x5cslash"},
        {"\xc3\xa9t\xc3\xa9", "\\xc3\\xa9t\\xc3\\xa9"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {std::string(256, 'a'), std::string(256, 'a')},
        {std::string(10000, 'a'), std::string(256, 'a') + "..."},
    };
    for (const auto& c : cases) EXPECT_EQ(api::ClientText(c.sent), c.logged) << c.sent.size();
}

}  // namespace
