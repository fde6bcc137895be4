// The recipient of a call-information mail link, from the address a card gives.
#include <gtest/gtest.h>

#include <string>

#include "chat/infomessagemanager.h"

namespace {

TEST(MailtoRecipient, AnAddressStaysOneAddressAndAnythingElseIsLeftOut) {
    const struct {
        std::wstring card;
        std::wstring link;
    } cases[] = {
        {L"dora@lab.dialcraft.test", L"dora@lab.dialcraft.test"},
        {L"Carol.Cooper@Lab.Test", L"Carol.Cooper@Lab.Test"},
        // Characters an address may hold that would start another field of the link.
        {L"erin?cc=eve@lab.test", L"erin%3Fcc%3Deve@lab.test"},
        {L"a&body=x#y%z+1@lab.test", L"a%26body%3Dx%23y%25z%2B1@lab.test"},
        // No address at all: the link gets none.
        {L"x@lab.test?cc=eve@lab.test", L""},
        {L"x@lab.test\r\nBcc: eve@lab.test", L""},
        {L"no address", L""},
        {L"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gui::InfoMessageManager::MailtoRecipient(c.card), c.link) << c.card;
}

}  // namespace
