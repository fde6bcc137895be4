// Which links a chat hands to the browser: the peer writes them, so only the web and mail.
#include <gtest/gtest.h>

#include <string>

#include "chat/safelink.h"

namespace {

TEST(SafeLinkTest, OnlyWebAndMailAddressesMayBeOpened) {
    struct Case {
        std::wstring link;
        bool safe;
    };
    const Case cases[] = {
        {L"http://example.test/a?b=c#d", true},
        {L"https://example.test", true},
        {L"HTTPS://EXAMPLE.TEST/", true},
        {L"mailto:bob@example.test", true},
        {L"file:///etc/passwd", false},
        {L"FILE:///etc/passwd", false},
        {L"smb://server/share", false},
        {L"ftp://example.test", false},
        {L"javascript:alert(1)", false},
        {L"ms-settings:", false},
        {L"www.example.test", false},
        {L"http://", false},
        {L"http:/example.test", false},
        {L"httpx://example.test", false},
        {L"http://example.test/a b", false},
        {L"http://example.test/\n--new-window", false},
        {L"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(gui::IsSafeLink(c.link), c.safe) << c.link;
}

}  // namespace
