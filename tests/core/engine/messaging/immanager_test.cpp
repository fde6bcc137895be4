// How the account's MESSAGEs find their conversations: by the sender's address of record and
// the conversation tag the sender names, with new conversations for texts from strangers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/individualcontact.h"
#include "engine/messaging/imchannel.h"
#include "engine/messaging/immanager.h"
#include "messagingfixture.h"
#include "orliskutils/textconversion.h"

namespace messagingtest {
namespace {

using Events = std::vector<std::wstring>;

const std::string kIsComposing =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<isComposing xmlns=\"urn:ietf:params:xml:ns:im-iscomposing\"><state>active</state>"
    "</isComposing>\n";
const std::string kImdn =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<imdn xmlns=\"urn:ietf:params:xml:ns:imdn\"><message-id>x-1</message-id>"
    "<delivery-notification><status><delivered/></status></delivery-notification></imdn>\n";

class ImManagerTest : public MessagingFixture {
protected:
    std::string to(const std::string& tag) {
        return "<sip:alice@example.com>" + (tag.empty() ? "" : ";conversation-party-tag=" + tag);
    }
};

TEST_F(ImManagerTest, RequestsFromAPeerWithoutAConversation) {
    struct Case {
        const char* name;
        std::string type;
        std::string body;
        std::string tag;
        int code;
        bool opens;
    };
    const Case cases[] = {
        {"text", "text/plain", "hi", "", 200, true},
        {"no type", "", "", "", 200, true},
        {"is-composing", "application/im-iscomposing+xml", kIsComposing, "", 302, false},
        {"notice", "message/imdn+xml", kImdn, "", 302, false},
        {"text naming a conversation", "text/plain", "hi", "not-here", 302, false},
        // Only the exact type is a notice: the rest is a text.
        {"notice type in capitals", "Message/IMDN+xml", kImdn, "", 200, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        channels.clear();
        created.clear();
        EXPECT_EQ(receive(kBob, c.type, c.body, "", to(c.tag)), c.code);
        EXPECT_EQ(channels.size(), c.opens ? 1u : 0u);
        if (c.opens) {
            EXPECT_EQ(created, std::vector<bool>{true});
        }
    }
}

TEST_F(ImManagerTest, ARequestGoesToThePeersConversationWhenTheTagMatchesOrIsAbsent) {
    manager->OpenChannel(sip::NameAddr(kBob), nullptr, false);
    mdl::ImChannel& channel = only();
    const std::string own = orlisk::ToNarrowString(channel.GetConversationTag());
    EXPECT_EQ(receive(kBob, "text/plain", "tagged", "", to(own)), 200);
    EXPECT_EQ(receive(kBob, "text/plain", "untagged", "", to("")), 200);
    EXPECT_EQ(receive(kBob, "text/plain", "elsewhere", "", to("other")), 302);
    // The peer key is the address of record: URI parameters and the display name do not count.
    EXPECT_EQ(receive("\"Bob\" <sip:bob@example.com;transport=tls>", "text/plain", "same"), 200);
    EXPECT_EQ(channels.size(), 1u);
    EXPECT_EQ(log.Take(), (Events{L"received tagged", L"received untagged", L"received same"}));
}

TEST_F(ImManagerTest, UserPartsThatDifferInCaseAreDifferentPeers) {
    EXPECT_EQ(receive("<sip:Bob@example.com>", "text/plain", "one"), 200);
    EXPECT_EQ(receive(kBob, "text/plain", "two"), 200);
    EXPECT_EQ(channels.size(), 2u);
    EXPECT_NE(mdl::ImManager::PeerKey(sip::Uri("sip:Bob@example.com")),
              mdl::ImManager::PeerKey(sip::Uri("sip:bob@example.com")));
}

TEST_F(ImManagerTest, AMessageNamingNoSenderIsAnswered400) {
    EXPECT_EQ(receive("<urn:service:sos>", "text/plain", "who"), 400);
    EXPECT_TRUE(channels.empty());
    // The peer's conversation is unaffected and later requests are served.
    EXPECT_EQ(receive(kBob, "text/plain", "after"), 200);
}

TEST_F(ImManagerTest, TheNewestConversationOfAPeerTakesItsTrafficUntilItCloses) {
    manager->OpenChannel(sip::NameAddr(kBob), nullptr, false);
    manager->OpenChannel(sip::NameAddr(kBob), nullptr, false);
    ASSERT_EQ(channels.size(), 2u);
    auto* newer = static_cast<mdl::ImChannel*>(channels[1].get());
    const std::string newerTag = orlisk::ToNarrowString(newer->GetConversationTag());
    channels.erase(channels.begin());
    EXPECT_EQ(receive(kBob, "text/plain", "to newer", "", to(newerTag)), 200);
    EXPECT_EQ(log.Take(), Events{L"received to newer"});
    channels.clear();
    // With the entry gone, a tagged answer belongs to no conversation here.
    EXPECT_EQ(receive(kBob, "text/plain", "late", "", to(newerTag)), 302);
}

TEST_F(ImManagerTest, OutcomesForAClosedConversationAreDropped) {
    manager->OpenChannel(sip::NameAddr(kBob), nullptr, false);
    only().SendText(L"hi", false);
    const auto page = sent();
    channels.clear();
    reply(*page, 500);
    EXPECT_TRUE(log.Take().empty());
}

TEST_F(ImManagerTest, AConversationMayOutliveItsManager) {
    manager->OpenChannel(sip::NameAddr(kBob), nullptr, false);
    int closed = 0;
    only().ConnectClosed([&](mdl::IImChannel*) { ++closed; });
    agent.service.reset();
    manager.reset();
    // Closing it no longer reaches the manager (AddressSanitizer catches a use after free).
    channels.clear();
    EXPECT_EQ(closed, 1);
}

}  // namespace
}  // namespace messagingtest
