// The account state machine's transitions under virtual time, with a host that records what
// the machine asks of it and real service managers.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "engine/account/iuseraccountfsmhost.h"
#include "engine/account/servicemanager.h"
#include "engine/account/useraccountfsm.h"
#include "engine/core/useraccountevent.h"
#include "engine/networkmonitor/connectionstate.h"
#include "engine/remotesettings/remotesettingsfailure.h"
#include "support/memorysettingsmanager.h"
#include "support/virtualeventloop.h"

namespace {

using namespace std::chrono_literals;
using Events = std::vector<int>;
using Calls = std::vector<std::string>;

// Stands in for the account around the machine. Events the machine raises go to one list and the
// calls it makes to another, so a test can check the order within each list but not between the
// two. Arguments become part of the recorded text and are compared along with the call.
class RecordingHost final : public mdl::IUserAccountFsmHost {
public:
    // Makes the account manager a service of the top one, so the tests can tell a stop of the
    // account services alone from a stop of everything.
    RecordingHost() { top.AddService(&account); }

    void FireEvent(std::shared_ptr<mdl::UserAccountEvent> event) override {
        events.push_back(event->type);
        // Holds a share of the event, so its details can still be read after the machine has moved
        // on to another state.
        lastEvent = event;
    }
    void Configure() override { calls.push_back("Configure"); }
    void DropConfigurationWatch() override { calls.push_back("DropConfigurationWatch"); }
    void NotifyStopped() override { calls.push_back("NotifyStopped"); }
    void SignOut(const mdl::SignOutReason& reason) override {
        // The reason is recorded as its enum number, so kNewerVersionRequired reads "SignOut 0".
        // Nothing is passed back to the machine, so its state does not change through this call.
        calls.push_back("SignOut " + std::to_string(static_cast<int>(reason)));
    }
    mdl::ISettingsManager& Settings() override { return settings; }
    void RequestConfiguration() override { calls.push_back("RequestConfiguration"); }
    Connection ConnectConfigurationUpdated(std::function<void()> slot) override {
        // The slot stays connected until the last holder of the returned pointer lets go. Firing
        // the signal therefore reaches only those who still hold their connection.
        return std::make_shared<boost::signals2::scoped_connection>(updated.connect(slot));
    }
    Connection ConnectConfigurationFailed(std::function<void()> slot) override {
        return std::make_shared<boost::signals2::scoped_connection>(failed.connect(slot));
    }
    Connection ConnectSignOutRequest(std::function<void(const mdl::SignOutReason&)> slot) override {
        return std::make_shared<boost::signals2::scoped_connection>(signOutRequest.connect(slot));
    }
    const mdl::RemoteSettingsFailure* GetConfigurationFailure() override {
        // Points at the member itself, so a test can refill the fields between rounds; null means
        // there is no failure to tell about.
        return hasFailure ? &failure : nullptr;
    }
    void ForceStopRemoteSettings() override { calls.push_back("ForceStopRemoteSettings"); }
    void StartRegistration() override { calls.push_back("StartRegistration"); }
    void StopRegistration() override { calls.push_back("StopRegistration"); }
    void RemoveRegistration() override { calls.push_back("RemoveRegistration"); }
    Network::IServiceManager& GetTopServiceManager() override { return top; }
    Network::IServiceManager& GetAccountServiceManager() override { return account; }
    void HangUpAllCalls() override { calls.push_back("HangUpAllCalls"); }
    void DropAllCalls() override { calls.push_back("DropAllCalls"); }
    void CloseConnections() override { calls.push_back("CloseConnections"); }
    void InitDnsResolver() override { calls.push_back("InitDnsResolver"); }
    // Noted with whether the services had started already.
    void RefreshSubscriptions(int largestDelayMs) override {
        // A refresh made once the services run gets a different text, so counting the plain
        // "RefreshSubscriptions 10000" counts only the refreshes made before the start.
        calls.push_back("RefreshSubscriptions " + std::to_string(largestDelayMs) +
                        (account.IsStarted() ? " after start" : ""));
    }
    void ResetHttpConnections() override { calls.push_back("ResetHttpConnections"); }
    void RestartNetworkMonitor() override { calls.push_back("RestartNetworkMonitor"); }
    int GetConnectionState() override { return connectionState; }
    void RecheckNetwork(const std::wstring& url) override {
        // Narrows character by character, which suits the plain ASCII addresses used here.
        calls.push_back("RecheckNetwork " + std::string(url.begin(), url.end()));
    }
    std::uint64_t GetOutboundFlow() override { return flow; }
    void TerminateOutboundFlow() override { calls.push_back("TerminateOutboundFlow"); }

    // How often the machine asked for `call`.
    int Count(const std::string& call) const {
        // Compares the whole recorded text, so a call with arguments has to be named with them.
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }

    testsupport::MemorySettingsManager settings;
    Network::ServiceManager top;
    Network::ServiceManager account;
    // These three signals are fired by the tests themselves, in place of a configuration download
    // that succeeds or fails and of a server that asks for a sign-out.
    boost::signals2::signal<void()> updated;
    boost::signals2::signal<void()> failed;
    boost::signals2::signal<void(const mdl::SignOutReason&)> signOutRequest;
    bool hasFailure = false;
    mdl::RemoteSettingsFailure failure;
    // Answered whenever the machine polls. A test that reports a network loss sets this first if
    // the poll is to agree with the report; otherwise the machine finds itself connected.
    int connectionState = mdl::network::Connected;
    std::uint64_t flow = 77;
    Events events;
    std::shared_ptr<mdl::UserAccountEvent> lastEvent;
    Calls calls;
};

class UserAccountFsmTest : public ::testing::Test {
protected:
    // Credentials and server address have to be in place before a sign-in can get past
    // NotSignedIn. Initiate already raises event 4 and makes three calls, so a test that compares
    // whole lists clears them first.
    UserAccountFsmTest() {
        host.settings.Seed(L"/server/user-name", L"alice");
        host.settings.Seed(L"/server/user-pwd", L"alice-secret");
        host.settings.Seed(L"/server/address", L"https://lab.test");
        fsm.Initiate();
    }

    // Drives the machine from sign-in to registered; clears what was recorded on the way.
    void SignInToRegistered() {
        // The host's signal takes the place of an arrived configuration, and RegistrationOk that
        // of the registrar's answer. A failed ASSERT leaves only this helper, not the test that
        // called it.
        fsm.SignIn();
        host.updated();
        fsm.RegistrationOk();
        ASSERT_EQ(fsm.GetStateName(), "Registered");
        Clear();
    }
    void Clear() {
        host.events.clear();
        host.calls.clear();
    }
    // Lets the service managers report their stops.
    void Settle() { loop.AdvanceBy(100ms); }

    // Order matters: members are destroyed in reverse, so the machine goes first, while the host
    // it still reports to and the loop exist.
    testsupport::VirtualEventLoop loop;
    RecordingHost host;
    mdl::UserAccountFsm fsm{host};
};

TEST_F(UserAccountFsmTest, StartsNotSignedInWithConnectionsReset) {
    EXPECT_EQ(fsm.GetStateName(), "NotSignedIn");
    EXPECT_EQ(host.events, Events{4});
    EXPECT_EQ(host.calls,
              (Calls{"CloseConnections", "ResetHttpConnections", "RestartNetworkMonitor"}));
}

// Follows the event numbers through a whole sign-in: 5 on fetching the configuration, 7 and 0 once
// it has arrived and registration starts, 2 when registered.
TEST_F(UserAccountFsmTest, SignsInThroughConfigurationAndRegistration) {
    Clear();
    fsm.SignIn();
    EXPECT_EQ(fsm.GetStateName(), "GettingConfiguration");
    // The address checked is the seeded server address with the path of the user information
    // appended. The check and the resolver come before the request.
    EXPECT_EQ(host.calls, (Calls{"RecheckNetwork https://lab.test/dialcraft/userinfo.xml",
                                 "InitDnsResolver", "RequestConfiguration"}));
    EXPECT_EQ(host.events, Events{5});

    host.updated();
    EXPECT_EQ(fsm.GetStateName(), "InRegister");
    EXPECT_EQ(host.events, (Events{5, 7, 0}));
    EXPECT_EQ(host.Count("Configure"), 1);
    // Registration has to come last, after the new configuration has been applied.
    EXPECT_EQ(host.calls.back(), "StartRegistration");

    fsm.RegistrationOk();
    EXPECT_EQ(fsm.GetStateName(), "Registered");
    EXPECT_EQ(host.events, (Events{5, 7, 0, 2}));
    EXPECT_EQ(host.Count("RefreshSubscriptions 10000"), 1) << "before the services make theirs";
    EXPECT_TRUE(host.top.IsStarted());
    EXPECT_TRUE(host.account.IsStarted());
    // The key is the value the host gave for its outbound flow.
    EXPECT_EQ(fsm.GetFlowKey(), 77u);
}

// Uses a host of its own with nothing seeded. Initiate raises the first event 4; the sign-in
// raises the second and ends where it began, with no configuration requested.
TEST_F(UserAccountFsmTest, WithoutCredentialsOrActivationItStaysNotSignedIn) {
    testsupport::MemorySettingsManager empty;
    RecordingHost bare;
    mdl::UserAccountFsm machine{bare};
    machine.Initiate();
    machine.SignIn();
    EXPECT_EQ(machine.GetStateName(), "NotSignedIn");
    EXPECT_EQ(bare.events, (Events{4, 4}));
    EXPECT_EQ(bare.Count("RequestConfiguration"), 0);
}

TEST_F(UserAccountFsmTest, RestsDisconnectedUntilTheNetworkComes) {
    // Set before the sign-in, which polls the state and turns to NetworkDisconnected instead of
    // requesting anything.
    host.connectionState = mdl::network::NoRouteToServer;
    Clear();
    fsm.SignIn();
    EXPECT_EQ(fsm.GetStateName(), "NetworkDisconnected");
    // Without a route the calls are dropped, not hung up, and the registration is removed without
    // waiting for an answer.
    EXPECT_EQ(host.Count("DropAllCalls"), 1);
    EXPECT_EQ(host.Count("HangUpAllCalls"), 0);
    EXPECT_EQ(host.Count("RemoveRegistration"), 1);
    EXPECT_EQ(host.Count("CloseConnections"), 1);
    fsm.NetworkDisconnected(2);
    // The sign-in and the loss reported after it raise a single event 13 between them.
    EXPECT_EQ(host.events, Events{13});
    // The host would still answer NoRouteToServer here, so it is this call that moves the machine
    // on.
    fsm.NetworkConnected();
    EXPECT_EQ(fsm.GetStateName(), "GettingConfiguration");
    EXPECT_EQ(host.events, (Events{13, 5}));
}

TEST_F(UserAccountFsmTest, NetworkLossWhileGettingTheConfigurationIsReportedByKind) {
    struct Case {
        int kind;
        int event;
    };
    // The kind of loss picks the event: 1 gives 12, 2 gives 13 and 5 gives 8.
    for (const Case c : {Case{1, 12}, Case{2, 13}, Case{5, 8}}) {
        fsm.SignIn();
        ASSERT_EQ(fsm.GetStateName(), "GettingConfiguration");
        Clear();
        host.connectionState = c.kind;
        fsm.NetworkDisconnected(c.kind);
        EXPECT_EQ(fsm.GetStateName(), "NetworkDisconnected") << c.kind;
        EXPECT_EQ(host.events, Events{c.event}) << c.kind;
        // The running request is stopped before anything else is asked of the host.
        EXPECT_EQ(host.calls.front(), "ForceStopRemoteSettings") << c.kind;
        // Back to connected before the next round, or its sign-in would end in NetworkDisconnected
        // and not reach the state under test.
        host.connectionState = mdl::network::Connected;
        fsm.SignOut(mdl::SignOutReason::kUserRequest);
        ASSERT_EQ(fsm.GetStateName(), "NotSignedIn");
    }
}

TEST_F(UserAccountFsmTest, ConfigurationFailuresAreClassifiedAndRetriedWithBackOff) {
    // The reason is the number expected in configurationFailure, and retried tells whether a new
    // request goes out after the first wait.
    struct Case {
        bool hasStatus;
        int status;
        std::vector<std::wstring> headers;
        int reason;
        bool retried;
        std::wstring withheldFrom = {};
    };
    // A 401 or 403 is looked through for a Warning header, whose name may be in any case: code 701
    // gives reason 1 and 702 gives 2, neither retried. Without a usable one the reason is 3. A 500
    // gives 0 even with a well-formed Warning, as does a failure with no status. Withheld
    // credentials give 4 and are not retried.
    const std::vector<Case> cases = {
        {true, 401, {L"WARNING: 701 proxy user disabled"}, 1, false},
        {true, 403, {L"Content-Type: text/plain", L"Warning: 702 lab password expired"}, 2, false},
        {true, 403, {}, 3, true},
        {true, 401, {L"Warning: 702 lab"}, 3, true},  // two tokens are no Warning
        {true, 500, {L"Warning: 701 proxy user disabled"}, 0, true},
        {false, 0, {}, 0, true},
        {false, 0, {}, 4, false, L"http://pbx.example/tickets/d/u"},
    };
    for (const auto& c : cases) {
        fsm.SignIn();
        ASSERT_EQ(fsm.GetStateName(), "GettingConfiguration");
        host.hasFailure = true;
        host.failure = {};
        host.failure.hasHttpStatus = c.hasStatus;
        host.failure.httpStatus = c.status;
        host.failure.headerLines.assign(c.headers.begin(), c.headers.end());
        host.failure.credentialsWithheldFrom = c.withheldFrom;
        Clear();
        host.failed();
        // Both kinds of failure rest in this state; whether it is retried shows only in the
        // requests counted below.
        EXPECT_EQ(fsm.GetStateName(), "GetConfigurationFailedTimerRunning") << c.status;
        EXPECT_EQ(host.events, Events{6}) << c.status;
        const auto& info = *host.lastEvent->details;
        EXPECT_EQ(info.configurationFailure, c.reason) << c.status;
        // "701 proxy user disabled" splits at the first two spaces into code, agent and text, and
        // the text keeps its own space.
        if (c.reason == 1) {
            EXPECT_EQ(info.reasonPhrase, L"");
            EXPECT_EQ(info.reasonCode, L"701");
            EXPECT_EQ(info.reasonAgent, L"proxy");
            EXPECT_EQ(info.reasonText, L"user disabled");
        }
        if (c.reason == 4) {
            EXPECT_NE(info.reasonText.find(c.withheldFrom), std::wstring::npos) << info.reasonText;
        }
        // The first wait lasts at most 10 s, so this covers it. Every retried case gets by with
        // that, which shows that signing out and in again starts the back-off anew.
        loop.AdvanceBy(10s);
        EXPECT_EQ(host.Count("RequestConfiguration"), c.retried ? 1 : 0) << c.status;
        fsm.SignOut(mdl::SignOutReason::kUserRequest);
        ASSERT_EQ(fsm.GetStateName(), "NotSignedIn");
    }
}

TEST_F(UserAccountFsmTest, RepeatedConfigurationFailuresWaitLongerUpToTheCap) {
    fsm.SignIn();
    host.hasFailure = true;
    std::vector<std::chrono::milliseconds> waits;
    for (int i = 0; i < 7; ++i) {
        host.failed();
        const auto start = loop.Now();
        // Forgets the request made before this round, so the count can reach 1 only through the
        // retry.
        Clear();
        ASSERT_TRUE(
            loop.AdvanceUntil([&] { return host.Count("RequestConfiguration") == 1; }, 400s));
        waits.push_back(loop.Now() - start);
    }
    // In seconds: doubled from 10 up to 160, and the next, 320, is cut to 300. A wait may be up to
    // a fifth shorter than its nominal value, so the third lies between 32000 and 40000 ms.
    const std::vector<long> nominal = {10, 20, 40, 80, 160, 300, 300};
    for (std::size_t i = 0; i < waits.size(); ++i) {
        EXPECT_LE(waits[i].count(), nominal[i] * 1000) << i;
        EXPECT_GE(waits[i].count(), nominal[i] * 800) << i;
    }
    // A success starts the count again; here the network comes back after a loss.
    host.updated();
    // The host still says connected, so the loss leads straight back to fetching. Had the count
    // not been reset, the next wait would be at least 240 s and the 10 s below would see no
    // request.
    fsm.NetworkDisconnected(1);
    ASSERT_EQ(fsm.GetStateName(), "GettingConfiguration");
    host.failed();
    Clear();
    loop.AdvanceBy(10s);
    EXPECT_EQ(host.Count("RequestConfiguration"), 1);
}

TEST_F(UserAccountFsmTest, AFailedRegistrationIsReportedAndRetriedEveryTenSeconds) {
    fsm.SignIn();
    host.updated();
    auto details = std::make_shared<mdl::UserAccountEventInfo>();
    // The same object has to come out in the event, so the details are compared by pointer.
    details->sipResponseCode = 403;
    Clear();
    fsm.RegistrationFailed(details);
    EXPECT_EQ(host.events, Events{1});
    EXPECT_EQ(host.lastEvent->details, details);
    EXPECT_EQ(fsm.GetStateName(), "RegisterFailedTimerRunning");
    // Unlike the configuration retry, this wait is exact: nothing at 9999 ms, the retry at 10000.
    loop.AdvanceBy(9999ms);
    EXPECT_EQ(host.Count("StartRegistration"), 0);
    loop.AdvanceBy(1ms);
    EXPECT_EQ(host.Count("StartRegistration"), 1);
    EXPECT_EQ(host.events, (Events{1, 0}));
    fsm.RegistrationFailed(details);
    fsm.SignIn();
    // Counted since the Clear above: one start from the timer and one from the sign-in, with no
    // time passing between the failure and the latter.
    EXPECT_EQ(host.Count("StartRegistration"), 2) << "a sign-in retries at once";
}

TEST_F(UserAccountFsmTest, ASignOutWhileRegisteringWaitsThenUnregisters) {
    fsm.SignIn();
    host.updated();
    Clear();
    // Nothing is cut short while the registrar's answer is due: the request is kept and acted on
    // when RegistrationOk arrives, so event 2 still comes before the leaving event 3.
    fsm.SignOut(mdl::SignOutReason::kUserRequest);
    EXPECT_EQ(fsm.GetStateName(), "InRegister");
    fsm.RegistrationOk();
    EXPECT_EQ(fsm.GetStateName(), "StoppingServices");
    EXPECT_EQ(host.events, (Events{2, 3}));
    EXPECT_EQ(host.lastEvent->details->leaveReason, 4);
    EXPECT_EQ(host.Count("HangUpAllCalls"), 1);
    Settle();
    EXPECT_EQ(fsm.GetStateName(), "Unregistering");
    EXPECT_FALSE(host.top.IsStarted());
    // The un-REGISTER goes out last, once the services have stopped.
    EXPECT_EQ(host.calls.back(), "StopRegistration");
    fsm.Unregistered();
    EXPECT_EQ(fsm.GetStateName(), "NotSignedIn");
    EXPECT_EQ(host.events, (Events{2, 3, 4}));
}

// The reason decides the resting state: a user's own request ends in NotSignedIn, this one in
// Idle. Event 4 is raised in both cases and here carries leave reason 2. A new sign-in works from
// Idle as well.
TEST_F(UserAccountFsmTest, ASignOutForAnotherReasonEndsIdleWithThatReason) {
    SignInToRegistered();
    fsm.SignOut(mdl::SignOutReason::kUserDisabled, L"701", L"proxy", L"disabled");
    Settle();
    fsm.Unregistered();
    EXPECT_EQ(fsm.GetStateName(), "Idle");
    ASSERT_EQ(host.events, (Events{3, 4}));
    EXPECT_EQ(host.lastEvent->details->leaveReason, 2);
    fsm.SignIn();
    EXPECT_EQ(fsm.GetStateName(), "GettingConfiguration");
}

TEST_F(UserAccountFsmTest, FlowFailedWhileRegisteredDropsTheFlowAndStartsOver) {
    SignInToRegistered();
    auto details = std::make_shared<mdl::UserAccountEventInfo>();
    // 430 is SIP's Flow Failed. There is no Settle in this test, because the services are stopped
    // by force within the call itself.
    details->sipResponseCode = 430;
    fsm.RegistrationFailed(details);
    EXPECT_FALSE(host.account.IsStarted()) << "force-stopped";
    EXPECT_EQ(fsm.GetStateName(), "GettingConfiguration");
    EXPECT_EQ(host.Count("RemoveRegistration"), 1);
    EXPECT_EQ(host.Count("TerminateOutboundFlow"), 1);
    EXPECT_EQ(host.Count("StopRegistration"), 0) << "no un-REGISTER over a dead flow";
    EXPECT_EQ(host.events, (Events{3, 5}));
}

// Leaves and returns within one call, as events 3 and 2 show, without touching the registration.
// Subscriptions are refreshed again before the services start.
TEST_F(UserAccountFsmTest, AServiceNodeRestartRestartsTheServices) {
    SignInToRegistered();
    fsm.ServiceNodeRestart();
    EXPECT_EQ(fsm.GetStateName(), "Registered");
    ASSERT_EQ(host.events, (Events{3, 2}));
    EXPECT_EQ(host.Count("RefreshSubscriptions 10000"), 1);
    EXPECT_TRUE(host.account.IsStarted());
    EXPECT_EQ(host.Count("StopRegistration"), 0);
}

TEST_F(UserAccountFsmTest, AConnectionLostWhileTheNetworkStaysEndsDisconnected) {
    SignInToRegistered();
    // The kind passed says the network itself is up, and the host's poll agrees, so the machine
    // does not stay disconnected.
    fsm.NetworkDisconnected(mdl::network::Connected);
    EXPECT_EQ(host.events.front(), 3);
    EXPECT_EQ(fsm.GetStateName(), "GettingConfiguration")
        << "the network check finds the network and starts over";
    EXPECT_EQ(host.Count("RemoveRegistration"), 1);
    EXPECT_EQ(host.Count("StopRegistration"), 0);
}

TEST_F(UserAccountFsmTest, AccountStopUnregistersAndReportsStopped) {
    SignInToRegistered();
    fsm.StopAccount();
    Settle();
    fsm.Unregistered();
    EXPECT_EQ(fsm.GetStateName(), "Stopped");
    EXPECT_EQ(host.events, (Events{3, 4}));
    EXPECT_EQ(host.Count("NotifyStopped"), 1);
    // Stopped is not final: changed settings start a new sign-in.
    fsm.SettingsChanged();
    EXPECT_EQ(fsm.GetStateName(), "GettingConfiguration");
}

TEST_F(UserAccountFsmTest, AFailedUnregisterDuringAnAccountStopIsNotWaitedFor) {
    SignInToRegistered();
    fsm.StopAccount();
    // Arrives while the services are still stopping, and without details. The machine remembers it
    // and goes to Stopped as soon as the services are done; the late Unregistered then changes
    // nothing.
    fsm.RegistrationFailed(nullptr);
    Settle();
    EXPECT_EQ(fsm.GetStateName(), "Stopped");
    fsm.Unregistered();
    EXPECT_EQ(fsm.GetStateName(), "Stopped");
}

TEST_F(UserAccountFsmTest, ASignOutDuringASettingsChangeIsHonoured) {
    SignInToRegistered();
    fsm.SettingsChanged();
    // Comes before the services have stopped, so it still changes where the machine goes after
    // unregistering.
    fsm.SignOut(mdl::SignOutReason::kUserRequest);
    Settle();
    EXPECT_EQ(fsm.GetStateName(), "Unregistering");
    fsm.Unregistered();
    EXPECT_EQ(fsm.GetStateName(), "NotSignedIn");
}

TEST_F(UserAccountFsmTest, AProxyChangeReconfiguresAndRegistersAgain) {
    SignInToRegistered();
    fsm.ProxySettingsChanged();
    Settle();
    EXPECT_TRUE(host.top.IsStarted()) << "only the account services stop";
    fsm.Unregistered();
    EXPECT_EQ(fsm.GetStateName(), "InRegister");
    // SignInToRegistered cleared the Configure of the first sign-in, so this is the new one. The
    // settings are applied again without fetching the configuration, hence no event 5.
    EXPECT_EQ(host.Count("Configure"), 1);
    EXPECT_EQ(host.Count("RequestConfiguration"), 0);
    EXPECT_EQ(host.events, (Events{3, 0}));
}

TEST_F(UserAccountFsmTest, AProxyChangeTurnedIntoAStopStopsEverything) {
    SignInToRegistered();
    fsm.ProxySettingsChanged();
    // The proxy change alone would leave the top manager running; the stop widens what is already
    // under way.
    fsm.StopAccount();
    Settle();
    EXPECT_FALSE(host.top.IsStarted());
    fsm.Unregistered();
    EXPECT_EQ(fsm.GetStateName(), "Stopped");
}

TEST_F(UserAccountFsmTest, SuspendAndResumeWaitBeforeSigningInAgain) {
    fsm.SignIn();
    fsm.Suspend();
    EXPECT_EQ(fsm.GetStateName(), "Suspended");
    fsm.Resume();
    EXPECT_EQ(fsm.GetStateName(), "Resuming");
    loop.AdvanceBy(9999ms);
    EXPECT_EQ(fsm.GetStateName(), "Resuming");
    loop.AdvanceBy(1ms);
    EXPECT_EQ(fsm.GetStateName(), "GettingConfiguration");

    fsm.Suspend();
    fsm.Resume();
    // Nothing is registered at this point, so the stop needs neither Settle nor Unregistered.
    // Waiting 20 s goes well past the 10 s of the resume timer.
    fsm.StopAccount();
    EXPECT_EQ(fsm.GetStateName(), "Stopped");
    loop.AdvanceBy(20s);
    EXPECT_EQ(fsm.GetStateName(), "Stopped") << "the resume timer went with its state";
}

TEST_F(UserAccountFsmTest, SuspendWhileRegisteredStopsWithoutUnregistering) {
    SignInToRegistered();
    fsm.Resume();
    EXPECT_TRUE(host.events.empty()) << "a resume while registered changes nothing";
    fsm.Suspend();
    Settle();
    EXPECT_EQ(fsm.GetStateName(), "Suspended");
    // The registration is removed on this side and no un-REGISTER is sent.
    EXPECT_EQ(host.Count("StopRegistration"), 0);
    EXPECT_EQ(host.Count("RemoveRegistration"), 1);
}

TEST_F(UserAccountFsmTest, AServerSignOutRequestSignsTheAccountOut) {
    fsm.SignIn();
    // The machine does not sign out by itself: it passes the reason to the host's SignOut.
    host.signOutRequest(mdl::SignOutReason::kNewerVersionRequired);
    EXPECT_EQ(host.calls.back(), "SignOut 0");
}

TEST_F(UserAccountFsmTest, DestroyingTheMachineWhileRegisteredReportsLeaving) {
    // A second machine on the same host; the fixture's own is never signed in here.
    auto machine = std::make_unique<mdl::UserAccountFsm>(host);
    machine->Initiate();
    machine->SignIn();
    host.updated();
    machine->RegistrationOk();
    Clear();
    machine.reset();
    // Destruction raises the leaving event at once, with no event 4 after it.
    EXPECT_EQ(host.events, Events{3});
}

}  // namespace
