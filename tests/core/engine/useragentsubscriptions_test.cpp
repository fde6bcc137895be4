// The engine's user agent, configured as the program runs it, subscribing to SIPp notifiers over
// loopback TCP: what its SUBSCRIBEs declare decides how a foreign server treats them.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "engine/core/iuaservices.h"
#include "engine/engine.h"
#include "engine/http/httpmanager.h"
#include "sip_manager/ua/ipresenceuac.h"
#include "sip_manager/ua/presentitysubscription.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/message/uri.h"
#include "support/childprocess.h"
#include "support/freeport.h"
#include "support/loopbacknetwork.h"
#include "support/memorysettingsmanager.h"
#include "support/scriptedpowermonitor.h"
#include "support/sippserver.h"
#include "support/tempdir.h"
#include "support/virtualeventloop.h"

namespace {

using namespace std::chrono_literals;

class UserAgentSubscriptionsTest : public ::testing::Test {
protected:
    UserAgentSubscriptionsTest() {
        engine.SetCertificatePath((dir.Path() / "certs").wstring());
        engine.SetUserAgentString("dialcraft-test/1.0");
        mdl::EngineOptions options;
        options.httpManager = std::make_shared<mdl::HttpManager>(nullptr, "dialcraft-test/1.0");
        options.networkMonitor = std::make_shared<testsupport::LoopbackNetwork>();
        options.powerMonitor = std::make_shared<testsupport::ScriptedPowerMonitor>();
        options.sipStack.dns.nameServers = [] { return std::string("127.0.0.1:9"); };
        engine.StartWithOptions(options);
    }

    // SIPp playing `scenario` as alice's SIP proxy; the profile alice subscribes with.
    std::unique_ptr<testsupport::ChildProcess> StartNotifier(const std::string& scenario) {
        const std::uint16_t port = testsupport::FreeLoopbackPort();
        auto sipp = testsupport::StartSippServer(std::string(SIPP_SCENARIO_DIR "/") + scenario,
                                                 dir.Path(), port);
        alice->setDefaultFrom(sip::NameAddr("<sip:alice@lab.test>"));
        alice->setOutboundProxy(
            sip::Uri("sip:127.0.0.1:" + std::to_string(port) + ";transport=tcp"));
        return sipp;
    }

    testsupport::VirtualEventLoop loop;
    testsupport::TempDir dir;
    mdl::Engine engine{std::make_shared<testsupport::MemorySettingsManager>()};
    std::shared_ptr<sip::UserProfile> alice = std::make_shared<sip::UserProfile>();
};

// Watching one presentity is no list subscription (RFC 4662 4.1): a server that refuses list
// subscriptions it cannot serve takes it and notifies bob's presence.
TEST_F(UserAgentSubscriptionsTest, APresentityIsWatchedAtAServerWithoutResourceLists) {
    auto sipp = StartNotifier("subscribe_presence_keyed_on_eventlist_uas.xml");
    auto watch =
        engine.GetUserAgent()->GetPresenceUac().Subscribe(sip::Uri("sip:bob@lab.test"), alice);
    int updates = 0;
    long endedWith = 0;
    boost::signals2::scoped_connection onUpdated = watch->ConnectOnUpdated([&] { ++updates; });
    boost::signals2::scoped_connection onTerminated = watch->ConnectOnTerminated(
        [&](long code, const std::wstring&) { endedWith = code != 0 ? code : -1; });
    ASSERT_TRUE(loop.RunUntil([&] { return updates > 0 || endedWith != 0; }, 20s))
        << sipp->LogTail();
    EXPECT_EQ(endedWith, 0) << "refused as a list subscription";
    EXPECT_TRUE(watch->IsOpen());
    EXPECT_EQ(sipp->Wait(10s), 0) << sipp->LogTail();
}

}  // namespace
