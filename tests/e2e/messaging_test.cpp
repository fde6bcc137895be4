// Chat between two engines without windows, signed in as alice and bob to the lab server and
// registrar over TLS: texts, delivery notices and typing both ways through kamailio, and what
// the sender hears when the peer is signed out or unknown; then plain text with baresip.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "baresipphone.h"
#include "engine/account/useraccount.h"
#include "engine/messaging/imchannel.h"
#include "engine/messaging/immanager.h"
#include "headlessphone.h"
#include "orliskutils/textconversion.h"
#include "platform/linux/glibeventloop.h"
#include "sipstack/message/nameaddr.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"

namespace {

using namespace std::chrono_literals;
using Events = std::vector<std::wstring>;

// One side's chat windows: the channels announced to it and what they reported.
struct Side {
    explicit Side(e2e::HeadlessPhone& phone)
        : manager(std::dynamic_pointer_cast<mdl::ImManager>(phone.Account().GetImManager())) {
        created = manager->ConnectChannelCreated([this](mdl::IImChannel* channel, bool) {
            channels.emplace_back(static_cast<mdl::ImChannel*>(channel));
            channel->ConnectMessageReceived(
                [this](const std::wstring& text) { events.push_back(L"received " + text); });
            channel->ConnectMessageFailed([this](int code, const std::wstring& text) {
                events.push_back(L"failed " + std::to_wstring(code) + L" " + text);
            });
            channel->ConnectRemoteComposing([this] { events.push_back(L"composing"); });
            channel->ConnectMessageAccepted([this] { ++accepted; });
        });
    }
    bool Has(const std::wstring& event) const {
        return std::find(events.begin(), events.end(), event) != events.end();
    }

    std::shared_ptr<mdl::ImManager> manager;
    boost::signals2::scoped_connection created;
    std::vector<std::unique_ptr<mdl::ImChannel>> channels;
    Events events;
    int accepted = 0;
};

class MessagingLabTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(alicePhone.SignIn(why)) << why << "\n" << registrar.Process().LogTail();
        ASSERT_TRUE(bobPhone.SignIn(why)) << why << "\n" << registrar.Process().LogTail();
    }

    mdl::ImChannel& Open(Side& side, const std::string& user) {
        side.manager->OpenChannel(sip::NameAddr("<sip:" + user + "@" + registrar.Domain() + ">"),
                                  nullptr, false);
        return *side.channels.back();
    }
    bool Await(const std::function<bool()>& done) { return alicePhone.Await(done, 20s); }
    std::string Logs() { return registrar.Process().LogTail(); }

    orlisk::GlibEventLoop loop;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    e2e::HeadlessPhone alicePhone{loop, lab, registrar, {}};
    e2e::HeadlessPhone bobPhone{loop, lab, registrar, {.user = "bob", .password = "bob-secret"}};
    Side alice{alicePhone};
    Side bob{bobPhone};
};

TEST_F(MessagingLabTest, TextsNoticesAndTypingBothWays) {
    mdl::ImChannel& toBob = Open(alice, "bob");
    toBob.SendText(L"hello bob \u00e9", false);
    ASSERT_TRUE(Await([&] { return bob.Has(L"received hello bob \u00e9"); })) << Logs();
    ASSERT_EQ(bob.channels.size(), 1u);
    // Bob's engine answered with "delivered": the id is no longer pending.
    EXPECT_TRUE(Await([&] { return toBob.GetPendingMessageIds().empty(); }));
    EXPECT_GE(alice.accepted, 1);

    mdl::ImChannel& toAlice = *bob.channels.front();
    toAlice.SendText(L"hi alice", false);
    ASSERT_TRUE(Await([&] { return alice.Has(L"received hi alice"); })) << Logs();
    // Bob answered alice's conversation, not a new one.
    EXPECT_EQ(alice.channels.size(), 1u);
    EXPECT_TRUE(Await([&] { return toAlice.GetPendingMessageIds().empty(); }));

    toBob.StartComposing();
    EXPECT_TRUE(Await([&] { return bob.Has(L"composing"); })) << Logs();
    toBob.SendText(L"second", false);
    ASSERT_TRUE(Await([&] { return bob.Has(L"received second"); }));
    EXPECT_TRUE(alice.events == Events{L"received hi alice"})
        << testing::PrintToString(alice.events);
}

TEST_F(MessagingLabTest, ASignedOutPeerGetsOneMoreTryAndAnUnknownOneNone) {
    mdl::ImChannel& toBob = Open(alice, "bob");
    toBob.SendText(L"are you there", false);
    ASSERT_TRUE(Await([&] { return bob.Has(L"received are you there"); })) << Logs();
    bob.channels.front()->SendText(L"yes", false);
    ASSERT_TRUE(Await([&] { return alice.Has(L"received yes"); })) << Logs();
    ASSERT_TRUE(bobPhone.SignOut());

    toBob.SendText(L"still there?", false);
    ASSERT_TRUE(Await([&] { return alice.Has(L"failed 480 User unavailable"); })) << Logs();
    // The first 480 led to the one resend, which has its own id.
    EXPECT_EQ(toBob.GetPendingMessageIds().size(), 2u);

    mdl::ImChannel& toNobody = Open(alice, "nobody");
    toNobody.SendText(L"hello?", false);
    ASSERT_TRUE(Await([&] { return alice.Has(L"failed 404 Unknown user"); })) << Logs();
    EXPECT_EQ(toNobody.GetPendingMessageIds().size(), 1u);
}

// A foreign client: baresip as bob sends and takes plain text through the registrar, with no
// delivery notices or typing; alice's texts are accepted and her conversation keeps his.
class MessagingBaresipTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(alicePhone.SignIn(why)) << why << "\n" << registrar.Process().LogTail();
    }
    bool Await(const std::function<bool()>& done) { return alicePhone.Await(done, 20s); }

    orlisk::GlibEventLoop loop;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    e2e::HeadlessPhone alicePhone{loop, lab, registrar, {}};
    Side alice{alicePhone};
    e2e::BaresipPhone bob{
        registrar,
        {.dumpAudio = false, .contacts = {"\"Alice\" <sip:alice@" + registrar.Domain() + ">"}}};
};

TEST_F(MessagingBaresipTest, PlainTextGoesBothWays) {
    ASSERT_TRUE(bob.Command("message", "hello from baresip \xc3\xa9"));
    ASSERT_TRUE(Await([&] { return alice.Has(L"received hello from baresip \u00e9"); }))
        << bob.LogTail();
    ASSERT_EQ(alice.channels.size(), 1u);
    mdl::ImChannel& toBob = *alice.channels.front();
    EXPECT_EQ(toBob.GetPeer().uri().user(), "bob");

    toBob.StartComposing();
    toBob.SendText(L"hi baresip", false);
    EXPECT_TRUE(Await([&] { return bob.LogHas("hi baresip"); })) << bob.LogTail();
    EXPECT_TRUE(Await([&] { return alice.accepted >= 1; }));
    ASSERT_TRUE(bob.Command("message", "again"));
    ASSERT_TRUE(Await([&] { return alice.Has(L"received again"); })) << bob.LogTail();
    EXPECT_EQ(alice.channels.size(), 1u);
    EXPECT_EQ(alice.events, (Events{L"received hello from baresip \u00e9", L"received again"}));
}

}  // namespace
