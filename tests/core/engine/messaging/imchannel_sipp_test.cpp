// Conversations over the real user agent stack and TCP, with SIPp playing the peers: a client
// that stops taking texts, one that takes no is-composing indications, and peers whose pages
// find no conversation or name no reply address. SIPp ends each line of a text with CRLF.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "../../sip_manager/ua/loopbackagent.h"
#include "engine/messaging/imchannel.h"
#include "engine/messaging/immanager.h"
#include "messagingfixture.h"
#include "sipstack/dum/masterprofile.h"
#include "sipstack/dum/userprofile.h"
#include "support/childprocess.h"
#include "support/freeport.h"
#include "support/sippserver.h"
#include "support/tempdir.h"
#include "support/virtualeventloop.h"

namespace messagingtest {
namespace {

using namespace std::chrono_literals;
using Events = std::vector<std::wstring>;

const sip::NameAddr kSippBob("<sip:bob@lab.test>");

// alice's messaging service on a user agent whose pages all go to SIPp on a loopback port.
class ImChannelSippTest : public ::testing::Test {
protected:
    ImChannelSippTest() {
        sip::DialogUsageManager& dum = stack->GetDum();
        auto master = dum.getMasterProfile();
        master->addAllowedMethod(sip::MESSAGE);
        for (const char* type :
             {"text/plain", "message/imdn+xml", "application/im-iscomposing+xml"}) {
            master->addSupportedMimeType(sip::MESSAGE, sip::Mime(type));
        }
        master->setDefaultFrom(sip::NameAddr("<sip:alice@lab.test>"));
        auto profile = std::make_shared<sip::UserProfile>();
        profile->setDefaultFrom(sip::NameAddr("<sip:alice@lab.test>"));
        profile->setOutboundProxy(
            sip::Uri("sip:127.0.0.1:" + std::to_string(port) + ";transport=tcp"));
        account.SetUserAgent(&agent);
        account.SetIdentity(L"messaging-sipp-test", profile);
        agent.service = manager;
        manager->ConnectChannelCreated([this](mdl::IImChannel* channel, bool incoming) {
            channels.emplace_back(channel);
            created.push_back(incoming);
            log.Follow(*channel);
        });
        stack->Run();
    }
    ~ImChannelSippTest() override {
        channels.clear();
        agent.service.reset();
        manager.reset();
        stack.reset();
    }

    void startSipp(const std::string& scenario) {
        sipp = testsupport::StartSippServer(scenario, dir.Path(), port, {"-m", "20"});
    }

    // Runs the GUI loop until `done` holds or 30 s pass.
    bool await(const std::function<bool()>& done) {
        for (int i = 0; i < 300 && !done(); ++i) {
            gui.RunUntil(done, 100ms);
        }
        return done();
    }
    // Runs the GUI loop until SIPp ends; its exit code.
    int sippEnds() {
        await([&] { return !sipp->IsRunning(); });
        return sipp->Wait(5s).value_or(-1);
    }

    mdl::ImChannel& channel(std::size_t index) {
        return static_cast<mdl::ImChannel&>(*channels.at(index));
    }

    testsupport::TempDir dir;
    testsupport::VirtualEventLoop gui;
    const std::uint16_t port = testsupport::FreeLoopbackPort();
    std::unique_ptr<mdl::UserAgentStack> stack = uatest::MakeLoopbackAgent();
    MessagingAgent agent{stack->GetDum()};
    testsupport::MemorySettingsManager settings;
    testsupport::FakeUserAccount account{nullptr, settings};
    std::shared_ptr<mdl::ImManager> manager = std::make_shared<mdl::ImManager>(&account);
    std::vector<std::unique_ptr<mdl::IImChannel>> channels;
    std::vector<bool> created;
    ChannelLog log;
    std::unique_ptr<testsupport::ChildProcess> sipp;
};

struct RefusalCase {
    const char* name;
    int code;
    std::string reason;
    std::string contact;   // a header line of the refusals
    std::string retryUri;  // where the second try must go
    std::wstring reported;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class ImChannelRefusedSippTest : public ImChannelSippTest,
                                 public ::testing::WithParamInterface<RefusalCase> {};

// bob named a reply address in his text; alice's next text there is refused 302, 408 or 480:
// it goes once more, to the redirect's Contact or else to bob's identity, and the second
// refusal is what the user sees.
TEST_P(ImChannelRefusedSippTest, ATextRefusedAtTheReplyAddressIsTriedOnceMore) {
    const RefusalCase& c = GetParam();
    const auto scenario = dir.Path() / "message_refused_uas.xml";
    testsupport::WriteFilledScenario(SIPP_SCENARIO_DIR "/message_refused_uas.xml",
                                     {{"CODE", std::to_string(c.code)},
                                      {"REASON", c.reason},
                                      {"CONTACT", c.contact},
                                      {"RETRY_URI", c.retryUri}},
                                     scenario);
    startSipp(scenario);
    mdl::ImChannel& bob =
        *static_cast<mdl::ImChannel*>(manager->OpenChannel(kSippBob, nullptr, false));
    bob.SendText(L"hello", false);
    ASSERT_TRUE(await([&] { return log.events.size() == 2; })) << sipp->LogTail();
    bob.SendText(L"are you there", false);
    EXPECT_EQ(sippEnds(), 0) << sipp->LogTail();
    await([&] { return log.events.size() == 3; });
    EXPECT_EQ(log.Take(), (Events{L"accepted", L"received Where are you?\r\n", c.reported}));
    EXPECT_EQ(channels.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ImChannelRefusedSippTest,
    ::testing::Values(RefusalCase{"Unavailable", 480, "Temporarily Unavailable", "",
                                  "sip:bob@lab.test", L"failed 480 User unavailable"},
                      RefusalCase{"Timeout", 408, "Request Timeout", "", "sip:bob@lab.test",
                                  L"failed 408 Request timed out"},
                      RefusalCase{"Redirect", 302, "Moved Temporarily",
                                  "Contact: <sip:bob@lab.test;x=redirected>\n",
                                  "sip:bob@lab.test;x=redirected",
                                  L"failed 302 302 Moved Temporarily"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// After a 415 to an indication no further one is sent for the conversation: not when the user
// types again, nor after the peer's text or the user's next text.
TEST_F(ImChannelSippTest, A415EndsTheIndicationsForTheConversation) {
    startSipp(SIPP_SCENARIO_DIR "/message_iscomposing_refused_uas.xml");
    mdl::ImChannel& bob =
        *static_cast<mdl::ImChannel*>(manager->OpenChannel(kSippBob, nullptr, false));
    bob.SendText(L"hello", false);
    ASSERT_TRUE(await([&] { return log.events.size() == 1; })) << sipp->LogTail();
    bob.StartComposing();
    // The peer's text follows its 415 on the connection.
    ASSERT_TRUE(await([&] { return log.events.size() == 2; })) << sipp->LogTail();
    bob.StopComposing();
    bob.StartComposing();
    bob.SendText(L"again", false);
    bob.StartComposing();
    bob.SendText(L"bye", false);
    EXPECT_EQ(sippEnds(), 0) << sipp->LogTail();
    await([&] { return log.events.size() == 4; });
    EXPECT_EQ(log.Take(), (Events{L"accepted", L"received Noted\r\n", L"accepted", L"accepted"}));
}

// A stranger's indication and a text naming another conversation open nothing (SIPp checks the
// 302s and their Contact); a text without Reply-To opens a conversation whose answer goes to
// the sender's identity, untagged.
TEST_F(ImChannelSippTest, PagesThatFindNoConversationAndATextWithoutReplyTo) {
    startSipp(SIPP_SCENARIO_DIR "/message_peers_uac.xml");
    manager->OpenChannel(kSippBob, nullptr, false);
    channel(0).SendText(L"hello bob", false);
    ASSERT_TRUE(await([&] { return log.events.size() == 2; })) << sipp->LogTail();
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_EQ(created, (std::vector<bool>{false, true}));
    EXPECT_EQ(channel(1).GetPeer().uri().user(), "dave");
    channel(1).SendText(L"hi dave", false);
    EXPECT_EQ(sippEnds(), 0) << sipp->LogTail();
    await([&] { return log.events.size() == 3; });
    EXPECT_EQ(log.Take(), (Events{L"accepted", L"received Hello from dave\r\n", L"accepted"}));
    EXPECT_EQ(channels.size(), 2u);
}

}  // namespace
}  // namespace messagingtest
