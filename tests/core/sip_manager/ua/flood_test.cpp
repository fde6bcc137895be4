// A burst of requests over the registered flow, through the whole stack: the usage manager on a
// virtual-time GUI loop, the transaction layer and transports on the real stack thread, the
// registrar a loopback peer that floods the flow while it keeps reading, or kamailio relaying
// a SIPp flood.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../../sipstack/dum/invitesessionfixture.h"
#include "floodpeer.h"
#include "platform/linux/glibeventloop.h"
#include "sip_manager/ua/orliskoutofdialoghandler.h"
#include "sip_manager/ua/stackthread.h"
#include "sip_manager/ua/useragentstack.h"
#include "sipstack/dum/clientregistration.h"
#include "sipstack/dum/clientregistrationhandler.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/digestcalculator.h"
#include "sipstack/dum/earlyprovisionalhandler.h"
#include "sipstack/dum/masterprofile.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/message/headertypes.h"
#include "sipstack/transport/security.h"
#include "sipstack/transport/sipstack.h"
#include "support/childprocess.h"
#include "support/kamailioserver.h"
#include "support/sippserver.h"
#include "support/tempdir.h"
#include "support/virtualeventloop.h"
#include "support/waituntil.h"
#include "testca.h"

namespace {

using namespace std::chrono_literals;
using Events = std::vector<std::string>;

// What the usage manager reported about the registration, in order.
class RegistrationEvents : public sip::ClientRegistrationHandler {
public:
    void onSuccess(sip::ClientRegistrationHandle, const sip::SipMessage& response) override {
        events.push_back("success " + std::to_string(sipstacktest::CodeOf(response)));
    }
    void onRemoved(sip::ClientRegistrationHandle, const sip::SipMessage&) override {
        events.push_back("removed");
    }
    int onRequestRetry(sip::ClientRegistrationHandle, int, const sip::SipMessage&) override {
        return -1;
    }
    void onFailure(sip::ClientRegistrationHandle, const sip::SipMessage& response) override {
        events.push_back("failure " + std::to_string(sipstacktest::CodeOf(response)));
    }
    void onFlowTerminated(sip::ClientRegistrationHandle) override {
        events.push_back("flow terminated");
    }

    Events events;
};

// Rings every new call on the stack thread, as the program does for an idle line.
class RingEveryCall : public sip::EarlyProvisionalHandler {
public:
    std::shared_ptr<const sip::UserProfile> ringingProfile(const sip::SipMessage&) override {
        return account;
    }
    void decorate(const sip::SipMessage&, sip::SipMessage&) override {}

    std::shared_ptr<sip::UserProfile> account = std::make_shared<sip::UserProfile>();
};

struct FloodCase {
    std::string method;
    int count;
    bool tls;
};

std::string Name(const FloodCase& c) {
    return c.method + std::to_string(c.count) + (c.tls ? "Tls" : "Tcp");
}

void PrintTo(const FloodCase& c, std::ostream* out) { *out << Name(c); }

// The agent: OPTIONS answered by the program's handler, calls rung on the stack thread and then
// refused busy, the registration's outcomes recorded. The usage manager runs on `GuiLoop`: a
// virtual-time loop, or GLib's as in the program.
template <typename GuiLoop>
class FloodFixtureOn : public ::testing::Test {
protected:
    void startAgent(std::unique_ptr<sip::Security> security) {
        sip::SipStackOptions options;
        options.dns.nameServers = [] { return std::string("127.0.0.1:9"); };
        mAgent = std::make_unique<mdl::UserAgentStack>(std::move(security), options);
        mAgent->GetStack().addTransport(sip::TransportType::TCP, 5060, sip::IpVersion::V4);
        mAgent->GetStack().addTransport(sip::TransportType::TLS, 5061, sip::IpVersion::V4);
        sip::DialogUsageManager& dum = mAgent->GetDum();
        dum.setClientRegistrationHandler(&mRegistration);
        dum.addOutOfDialogHandler(sip::OPTIONS, &mOptions);
        dum.setInviteSessionHandler(&mCalls);
        dum.setEarlyProvisionalHandler(mRinging);
        mCalls.onNewServer = [](sip::ServerInviteSessionHandle call) { call->reject(486); };
        mAgent->Run();
    }

    void TearDown() override { mAgent.reset(); }

    // Registers with the registrar at 127.0.0.1:`port` over `transport`.
    void registerAt(std::shared_ptr<sip::UserProfile> profile, std::uint16_t port,
                    const std::string& transport) {
        profile->setOutboundProxy(
            sip::Uri("sip:127.0.0.1:" + std::to_string(port) + ";transport=" + transport));
        sip::DialogUsageManager::RegistrationOptions registration;
        registration.target = profile->getDefaultFrom();
        registration.userProfile = std::move(profile);
        mAgent->GetDum().send(mAgent->GetDum().makeRegistration(std::move(registration)));
        ASSERT_TRUE(mGui.RunUntil([&] { return !mRegistration.events.empty(); }, 20s));
        ASSERT_EQ(mRegistration.events, Events{"success 200"});
    }

    // Runs the GUI loop until `done` holds, which may change without anything posted to it.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            mGui.RunUntil(done, 20ms);
        }
        return true;
    }

    GuiLoop mGui;
    RegistrationEvents mRegistration;
    OrliskOutOfDialogHandler mOptions;
    sipstacktest::RecordingInviteHandler mCalls;
    std::shared_ptr<RingEveryCall> mRinging = std::make_shared<RingEveryCall>();
    std::unique_ptr<mdl::UserAgentStack> mAgent;
};

using FloodFixture = FloodFixtureOn<testsupport::VirtualEventLoop>;

// A peer writing a burst over the agent's flow.
template <typename GuiLoop>
class FloodPeerFixture : public FloodFixtureOn<GuiLoop> {
protected:
    void startAgentAndPeer(bool tls) {
        const labserver::TestCa::LeafOptions defaults;
        const labserver::TestCa::Leaf leaf = mCa.IssueServerCertificate(defaults);
        mPeer = std::make_unique<sipstacktest::FloodPeer>(
            sipstacktest::FloodPeer::Options{tls, leaf.certificatePem, leaf.privateKeyPem});
        auto security = std::make_unique<sip::Security>();
        // The peer's certificate is not what these tests are about.
        security->setValidation(false);
        this->startAgent(std::move(security));
    }

    void registerAlice(bool tls) {
        auto profile = std::make_shared<sip::UserProfile>();
        profile->setDefaultFrom(sip::NameAddr("sip:alice@127.0.0.1"));
        this->registerAt(profile, mPeer->port(), tls ? "tls" : "tcp");
    }

    labserver::TestCa mCa;
    std::unique_ptr<sipstacktest::FloodPeer> mPeer;
};

class FloodTest : public FloodPeerFixture<testsupport::VirtualEventLoop>,
                  public ::testing::WithParamInterface<FloodCase> {
protected:
    void SetUp() override { startAgentAndPeer(GetParam().tls); }

    void registerAlice() { FloodPeerFixture::registerAlice(GetParam().tls); }
};

// Every request read gets its final answer once, accepted or 503 with Retry-After, and the flow
// with its registration stays; the peer keeps reading throughout, as a loaded proxy does.
TEST_P(FloodTest, EveryRequestOfABurstIsAnsweredAndTheFlowStays) {
    const FloodCase& flood = GetParam();
    registerAlice();
    mPeer->flood(flood.method, flood.count, "sip:alice@127.0.0.1");
    const bool allAnswered = runUntil(
        [&] {
            const auto tally = mPeer->tally();
            return tally.answered() >= flood.count || tally.clientClosed;
        },
        120s);
    const auto tally = mPeer->tally();
    std::cout << "[ flood    ] " << Name(flood) << ": answered " << tally.answered() << ", 503 "
              << (tally.finals.count(503) ? tally.finals.at(503) : 0) << ", connections "
              << tally.connections << (tally.clientClosed ? ", closed" : ", kept") << std::endl;
    EXPECT_TRUE(allAnswered);
    EXPECT_EQ(tally.answered(), flood.count);
    EXPECT_EQ(tally.duplicates, 0);
    EXPECT_EQ(tally.busyWithoutRetryAfter, 0);
    const std::set<int> accepted =
        flood.method == "INVITE" ? std::set<int>{486, 503} : std::set<int>{200, 503};
    for (const auto& [code, count] : tally.finals) {
        EXPECT_TRUE(accepted.count(code)) << count << " answered " << code;
    }
    if (flood.method == "INVITE") {
        EXPECT_GT(tally.provisionals, 0) << "admitted calls still ring from the stack thread";
    }
    EXPECT_FALSE(tally.clientClosed);
    EXPECT_EQ(tally.connections, 1);
    EXPECT_EQ(mRegistration.events, Events{"success 200"});
}

INSTANTIATE_TEST_SUITE_P(
    Bursts, FloodTest,
    ::testing::Values(FloodCase{"OPTIONS", 2500, false}, FloodCase{"OPTIONS", 5000, true},
                      FloodCase{"OPTIONS", 20000, false}, FloodCase{"OPTIONS", 20000, true},
                      FloodCase{"INVITE", 5000, false}, FloodCase{"INVITE", 20000, false},
                      FloodCase{"INVITE", 20000, true}),
    [](const ::testing::TestParamInfo<FloodCase>& info) { return Name(info.param); });

// Answers OPTIONS as the program does, noting each request's place in the burst (its Call-ID
// carries it) and scheduling a paint on `context`, as a widget a request changed would.
class PaintingOptionsHandler : public OrliskOutOfDialogHandler {
public:
    explicit PaintingOptionsHandler(GMainContext* context) : mContext(context) {}

    void onReceivedRequest(sip::ServerOutOfDialogReqHandle handle,
                           const sip::SipMessage& request) override {
        const std::string& callId = request.header(sip::h_CallId).value();
        handled.push_back(std::stoi(callId.substr(callId.find('-') + 1)));
        if (!mPaintDue) {
            mPaintDue = true;
            // GTK's paint runs from a source at this priority (GDK_PRIORITY_REDRAW).
            GSource* paint = g_idle_source_new();
            g_source_set_priority(paint, G_PRIORITY_HIGH_IDLE + 20);
            g_source_set_callback(
                paint,
                [](gpointer self) -> gboolean {
                    auto& handler = *static_cast<PaintingOptionsHandler*>(self);
                    handler.mPaintDue = false;
                    handler.paints.push_back(handler.handled.size());
                    return G_SOURCE_REMOVE;
                },
                this, nullptr);
            g_source_attach(paint, mContext);
            g_source_unref(paint);
        }
        OrliskOutOfDialogHandler::onReceivedRequest(handle, request);
    }

    // The burst's indices in the order handled, and how many had been handled at each paint.
    std::vector<int> handled;
    std::vector<std::size_t> paints;

private:
    GMainContext* mContext;
    bool mPaintDue = false;
};

// Who drives the usage manager's queue besides the stack thread's wake-up.
struct PumpCase {
    const char* name;
    // A periodic pump besides the wake-ups, ticking fast.
    bool periodicPump;
};

void PrintTo(const PumpCase& c, std::ostream* out) { *out << c.name; }

// The usage manager on GLib's loop, as in the program, while a burst arrives that the busy GUI
// thread had no turn to handle: the whole burst waits in the queue.
class GuiLoopBurstTest : public FloodPeerFixture<orlisk::GlibEventLoop>,
                         public ::testing::WithParamInterface<PumpCase> {
protected:
    void SetUp() override { startAgentAndPeer(false); }
};

// The burst is handled a slice at a time in the order it arrived, and what each slice changed is
// painted before the next slice starts, also when a periodic pump finds the burst.
TEST_P(GuiLoopBurstTest, AQueuedBurstIsHandledInOrderInSlicesWithAPaintAfterEach) {
    constexpr int kBurst = 600;
    registerAlice(false);
    PaintingOptionsHandler options(mGui.Context());
    mAgent->GetDum().addOutOfDialogHandler(sip::OPTIONS, &options);
    mPeer->flood("OPTIONS", kBurst, "sip:alice@127.0.0.1");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return mAgent->GetDum().queued() >= kBurst; }, 30s));

    const auto pump =
        GetParam().periodicPump ? mGui.StartTimer(1ms, true, [&] { mAgent->PumpWhenIdle(); }) : 0;
    const bool allPainted =
        runUntil([&] { return !options.paints.empty() && options.paints.back() == kBurst; }, 60s);
    mGui.StopTimer(pump);
    ASSERT_TRUE(allPainted);
    ASSERT_EQ(options.handled.size(), static_cast<std::size_t>(kBurst));
    for (std::size_t i = 1; i < options.handled.size(); ++i)
        ASSERT_EQ(options.handled[i], options.handled[i - 1] + 1)
            << "handled out of order at " << i;
    std::size_t painted = 0;
    for (const std::size_t at : options.paints) {
        EXPECT_LE(at - painted, mdl::UserAgentStack::kSliceMessages)
            << "requests handled with no paint between, up to the " << at << "th";
        painted = at;
    }
    EXPECT_TRUE(mPeer->waitFor([](const auto& tally) { return tally.answered() == kBurst; }));
    EXPECT_EQ(mPeer->tally().finals, (std::map<int, int>{{200, kBurst}}));
}

INSTANTIATE_TEST_SUITE_P(Pumps, GuiLoopBurstTest,
                         ::testing::Values(PumpCase{"WokenByTheStackThread", false},
                                           PumpCase{"AlsoPumpedPeriodically", true}),
                         [](const ::testing::TestParamInfo<PumpCase>& info) {
                             return std::string(info.param.name);
                         });

// Amid a burst of calls the agent is destroyed while its stack thread is held in a job, so the
// destructor gives up on the thread and leaves it running. The agent's timers leave the GUI loop
// with the agent, and once let go the thread ends on its own, taking the last of what the agent
// shared with it and stopping no timer of the GUI loop from its own thread.
class LeftRunningTest : public FloodTest {};

TEST_P(LeftRunningTest, AStackThreadLeftRunningReleasesEverythingOffTheGuiLoop) {
    const FloodCase& flood = GetParam();
    registerAlice();
    mPeer->flood(flood.method, flood.count, "sip:alice@127.0.0.1");
    // Held mid-burst: calls wait for their ACKs under their transactions' timers on the stack
    // thread's loop, and the GUI loop keeps timers of the usage manager.
    ASSERT_TRUE(runUntil([&] { return mPeer->tally().answered() >= flood.count / 2; }, 120s));
    ASSERT_GT(mGui.ActiveTimers(), 0u);

    std::promise<void> holding;
    std::promise<void> release;
    mAgent->GetStackThread()->PostJob([&holding, released = release.get_future().share()] {
        holding.set_value();
        released.wait();
    });
    holding.get_future().wait();
    const std::weak_ptr<sip::MasterProfile> shared = mAgent->GetDum().getMasterProfile();
    mAgent.reset();
    EXPECT_EQ(mGui.ActiveTimers(), 0u);
    ASSERT_FALSE(shared.expired()) << "the thread was left running";

    release.set_value();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return shared.expired(); }, 20s));
    EXPECT_EQ(mGui.ActiveTimers(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Calls, LeftRunningTest,
                         ::testing::Values(FloodCase{"INVITE", 2000, false}),
                         [](const ::testing::TestParamInfo<FloodCase>& info) {
                             return Name(info.param);
                         });

// The lab's registrar relaying a SIPp flood of OPTIONS or INVITEs over alice's registered flow
// (TCP or TLS): every request gets a final answer, alice stays registered over the same flow, and
// she is still reachable over it afterwards.
class KamailioFloodTest : public FloodFixture, public ::testing::WithParamInterface<FloodCase> {
protected:
    void SetUp() override {
        auto security = std::make_unique<sip::Security>();
        security->setCaDirectory(mLab.CaFolder().string());
        startAgent(std::move(security));
    }

    std::string transport() const { return GetParam().tls ? "tls" : "tcp"; }

    void registerAlice() {
        const std::string ha1 = sip::DigestCalculator::hashHex(
            sip::DigestCalculator::Algorithm::Md5, "alice:" + mLab.Realm() + ":alice-secret");
        auto profile = std::make_shared<sip::UserProfile>();
        profile->setDefaultFrom(sip::NameAddr("sip:alice@" + mLab.Domain()));
        profile->setDigestCredential(mLab.Realm(), "alice", ha1, true);
        profile->setInstanceId("<urn:uuid:f81d4fae-7dec-11d0-a765-00a0c91e6bf6>");
        profile->setClientOutboundEnabled(true);
        profile->setRegId(1);
        registerAt(profile, GetParam().tls ? mLab.TlsPort() : mLab.TcpPort(), transport());
    }

    // SIPp sending `scenario` `count` times to alice through the registrar, as fast as it can,
    // while the GUI loop runs; its exit code. Its final counts go to `mSippReport`.
    int runSipp(const std::string& scenario, int count) {
        std::vector<std::string> argv =
            testsupport::SippClientArguments(std::string(SIPP_SCENARIO_DIR "/") + scenario,
                                             mLab.TcpPort(), "alice", mLab.Domain(), 110s);
        const std::string calls = std::to_string(count);
        argv.insert(argv.end(), {"-m", calls, "-l", calls, "-r", calls, "-rp", "1000"});
        testsupport::ChildProcess sipp({.argv = argv,
                                        .workingDirectory = mDir.Path(),
                                        .logFile = mDir.Path() / (scenario + ".log")});
        runUntil([&] { return !sipp.IsRunning(); }, 120s);
        const auto code = sipp.Wait(1s);
        mSippReport = sipp.LogTail();
        return code.value_or(-1);
    }

    std::string log() { return mSippReport + "\n" + mLab.Process().LogTail(); }

    std::string mSippReport;
    testsupport::TempDir mDir;
    // As much memory as the lab's registrar has: the bursts must not break the lab.
    testsupport::KamailioServer mLab;
};

TEST_P(KamailioFloodTest, EveryRelayedRequestIsAnsweredAndAliceStaysRegistered) {
    registerAlice();
    const std::string scenario =
        GetParam().method == "INVITE" ? "invite_flood_uac.xml" : "options_flood_uac.xml";
    EXPECT_EQ(runSipp(scenario, GetParam().count), 0) << log();
    EXPECT_EQ(mRegistration.events, Events{"success 200"});
    EXPECT_EQ(mLab.Bindings("alice").size(), 1u);
    EXPECT_EQ(mLab.SuccessfulRegistrations("alice", transport()), 1);
    EXPECT_EQ(runSipp("options_to_user.xml", 1), 0) << "alice is reachable over her flow\n"
                                                    << log();
}

INSTANTIATE_TEST_SUITE_P(Bursts, KamailioFloodTest,
                         ::testing::Values(FloodCase{"OPTIONS", 5000, false},
                                           FloodCase{"OPTIONS", 20000, true},
                                           FloodCase{"INVITE", 5000, true}),
                         [](const ::testing::TestParamInfo<FloodCase>& info) {
                             return Name(info.param);
                         });

}  // namespace
