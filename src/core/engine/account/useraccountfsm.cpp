/*
 * Drives one user account through signing in, registering, recovering from failures and signing
 * out, as a Boost.Statechart machine whose states act through the host. Public calls, timers and
 * host signals become events for Deliver, which handles them one at a time. A sign-in goes through
 * a credential check, a network check and a configuration download to registration. Leaving a
 * registration passes through StoppingServices, where a stored stop reason picks what comes next.
 * State constructors serve as entry actions, and what a state owns, such as a timer or a signal
 * connection, ends with it.
 */
#include "engine/account/useraccountfsm.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/deferral.hpp>
#include <boost/statechart/event.hpp>
#include <boost/statechart/state.hpp>
#include <boost/statechart/state_machine.hpp>

#include "engine/account/iservicemanager.h"
#include "engine/account/iuseraccountfsmhost.h"
#include "engine/core/isettingsmanager.h"
#include "engine/core/settingnotfound.h"
#include "engine/core/useraccountevent.h"
#include "engine/http/urlmasking.h"
#include "engine/networkmonitor/connectionstate.h"
#include "engine/remotesettings/remotesettingsfailure.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/randomnumber.h"
#include "orliskutils/textconversion.h"
#include "orliskutils/warningheader.h"
#include "platform/asyncexec.h"

namespace sc = boost::statechart;
namespace mpl = boost::mpl;

namespace mdl {
namespace {

orlisk::LogChannel g_userAccountFsmChannel(L"useraccount");

const std::wstring kUserInfoPath = L"/dialcraft/userinfo.xml";

// Why the account leaves the registered state; decides what is stopped and where it goes.
enum StopReason {
    ReasonStopAccount = 1,
    ReasonSuspend = 2,
    ReasonSettingsChanged = 3,
    ReasonRegistrationFailed = 4,
    ReasonNetworkDisconnected = 5,
    ReasonConfigurationGetFailed = 6,
    ReasonSignOut = 7,
    // The one reason that leads straight back to Registered: the account services are
    // force-stopped and started again, with no un-registration and no new registration in between.
    ReasonServiceNodeRestart = 8,
    ReasonFlowFailed = 9,
    ReasonProxySettingsChanged = 10,
};

// SIP response code for Flow Failed (RFC 5626). While registered, a registration failure carrying
// it is handled like EvFlowTerminated: services are force-stopped and the flow is discarded,
// instead of waiting for an orderly stop.
constexpr int kFlowFailed = 430;

struct EvSignIn : sc::event<EvSignIn> {};
struct EvSignOut : sc::event<EvSignOut> {
    SignOutReason reason = SignOutReason::kConfigurationChange;
    std::wstring code;
    std::wstring agent;
    std::wstring text;
};
struct EvStopAccount : sc::event<EvStopAccount> {};
struct EvSettingsChanged : sc::event<EvSettingsChanged> {};
struct EvProxySettingsChanged : sc::event<EvProxySettingsChanged> {};
struct EvServiceNodeRestart : sc::event<EvServiceNodeRestart> {};
struct EvNetworkConnected : sc::event<EvNetworkConnected> {};
struct EvNetworkDisconnected : sc::event<EvNetworkDisconnected> {
    explicit EvNetworkDisconnected(int k) : kind(k) {}
    int kind;
};
struct EvSuspend : sc::event<EvSuspend> {};
struct EvResume : sc::event<EvResume> {};
struct EvRegistrationOk : sc::event<EvRegistrationOk> {};
// The details may be null, so a reaction has to test the pointer before reading the response code.
struct EvRegistrationFailed : sc::event<EvRegistrationFailed> {
    explicit EvRegistrationFailed(std::shared_ptr<UserAccountEventInfo> d)
        : details(std::move(d)) {}
    std::shared_ptr<UserAccountEventInfo> details;
};
struct EvUnregistered : sc::event<EvUnregistered> {};
struct EvFlowTerminated : sc::event<EvFlowTerminated> {};
// This event and the next are posted by a state to itself from its constructor. A constructor
// cannot start a transition, so a decision due on entry is taken in the reaction to the posted
// event.
struct EvMonitoringNetworkEntry : sc::event<EvMonitoringNetworkEntry> {};
struct EvDisconnectedNetworkEntry : sc::event<EvDisconnectedNetworkEntry> {};
struct EvConfigurationGetOk : sc::event<EvConfigurationGetOk> {};
struct EvConfigurationGetFailed : sc::event<EvConfigurationGetFailed> {};
// Each timer has an event type of its own, and only the state that starts the timer reacts to it.
// One that arrives after that state was left is therefore ignored.
struct EvConfigurationTimerElapsed : sc::event<EvConfigurationTimerElapsed> {};
struct EvRegistrationTimerElapsed : sc::event<EvRegistrationTimerElapsed> {};
struct EvResumeTimerElapsed : sc::event<EvResumeTimerElapsed> {};
struct EvServicesStopped : sc::event<EvServicesStopped> {};

// How the states nest matters for every transition. MonitoringNetwork holds NetworkDisconnected
// and NetworkConnected, and NetworkConnected holds the states from GettingConfiguration to
// Unregistering, with RegisteredStable inside Registered. The first five are top-level states. An
// event goes to the innermost state first and moves outwards until a state reacts to it.
struct NotSignedIn;
struct Reconfigure;
struct Resuming;
struct Stopped;
struct Suspended;
struct MonitoringNetwork;
struct NetworkDisconnected;
struct NetworkConnected;
struct GettingConfiguration;
struct GetConfigurationFailedTimerRunning;
struct Idle;
struct InRegister;
struct RegisterFailedTimerRunning;
struct Registered;
struct RegisteredStable;
struct StoppingServices;
struct Unregistering;

}  // namespace

class UserAccountMachine : public sc::state_machine<UserAccountMachine, NotSignedIn> {
public:
    // Keeps only a reference: the host has to outlive the machine, including its termination,
    // because exit actions still call it.
    explicit UserAccountMachine(IUserAccountFsmHost& h) : host(h) {}

    // Processes `event` now, or after the current reaction when called from inside one.
    void Deliver(const sc::event_base& event) {
        // Host calls made by a state can come back here before the running reaction ends.
        // Processing a second event then could destroy the state whose code is still on the stack,
        // so the event is queued and handled once the current reaction is done. The flag has no
        // lock: calls must come from one thread at a time.
        if (reacting_) {
            post_event(event);
            return;
        }
        reacting_ = true;
        // Without the reset on an exception, the flag would stay set and later events would only
        // be queued, with nothing left to process them.
        try {
            process_event(event);
        } catch (...) {
            reacting_ = false;
            throw;
        }
        reacting_ = false;
    }
    void Start() {
        // The entry actions of NotSignedIn already call the host. With the flag set, events
        // delivered from there are queued, and initiate() works through that queue before it
        // returns.
        reacting_ = true;
        initiate();
        reacting_ = false;
    }

    void Fire(int type, std::shared_ptr<UserAccountEventInfo> details = nullptr) {
        host.FireEvent(std::make_shared<UserAccountEvent>(type, std::move(details)));
    }
    // Carries the reason held in lastSignOut at the moment of the call, so a reaction that wants
    // another reason reported has to store it before it transits.
    std::shared_ptr<UserAccountEventInfo> SignOutDetails() const {
        auto info = std::make_shared<UserAccountEventInfo>();
        info->leaveReason = static_cast<int>(lastSignOut.reason);
        return info;
    }
    void RecordSignOut(const EvSignOut& event) { lastSignOut = event; }
    void TerminateOutboundFlow() { host.TerminateOutboundFlow(); }
    void ReportNetworkLoss(int kind) {
        Fire(kind == 1   ? UserAccountEvent::kNetworkLostKind1
             : kind == 2 ? UserAccountEvent::kNetworkLostKind2
                         : UserAccountEvent::kCreated);
    }
    // Can run twice for one loss: when StoppingServices is left, and again on entry to
    // NetworkDisconnected if the host still reports no connection. The host calls made here have
    // to bear being repeated.
    void DoCleanupOnDisconnected() {
        host.RemoveRegistration();
        host.CloseConnections();
        host.ResetHttpConnections();
        host.RestartNetworkMonitor();
        host.TerminateOutboundFlow();
    }
    void Entered(const char* name) {
        state = name;
        ORLISK_LOG(g_userAccountFsmChannel, orlisk::sev::trace)
            << L"UserAccountFsm: entered " << name;
    }

    IUserAccountFsmHost& host;
    // The last recorded reason for leaving, kept across states. Reactions in Registered may
    // overwrite just the reason, and Unregistering reads it to choose between NotSignedIn and
    // Idle.
    EvSignOut lastSignOut;
    // 0 until the first registration. Nothing clears it when a registration ends, so it then still
    // holds the key of the last flow.
    std::uint64_t flowKey = 0;
    // Consecutive failed configuration downloads, for the back-off.
    int configurationFailures = 0;
    // Empty until Initiate. The enclosing states MonitoringNetwork and NetworkConnected do not set
    // it, so it names the innermost state reached.
    std::string state;

private:
    bool reacting_ = false;
};

namespace {

using Machine = UserAccountMachine;

// The host's connection type, kept by states so their slots end with them.
using Connection = IUserAccountFsmHost::Connection;

// The initial state, and the end of a sign-out the user asked for. It has no reaction to
// EvSettingsChanged, so new settings alone do not start a sign-in from here, whereas from Stopped
// they do.
struct NotSignedIn : sc::state<NotSignedIn, Machine> {
    using reactions = mpl::list<sc::custom_reaction<EvSignIn>, sc::custom_reaction<EvStopAccount>>;
    explicit NotSignedIn(my_context ctx) : my_base(ctx) {
        auto& m = outermost_context();
        m.Entered("NotSignedIn");
        m.Fire(UserAccountEvent::kIdle);
        m.host.CloseConnections();
        m.host.ResetHttpConnections();
        m.host.RestartNetworkMonitor();
    }
    sc::result react(const EvSignIn&) { return transit<MonitoringNetwork>(); }
    sc::result react(const EvStopAccount&) { return transit<Stopped>(); }
};

// A state passed through on the way to a fresh MonitoringNetwork. Old HTTP connections are reset
// first, so that the next configuration download starts after the reset.
struct Reconfigure : sc::state<Reconfigure, Machine> {
    using reactions = sc::custom_reaction<EvSettingsChanged>;
    explicit Reconfigure(my_context ctx) : my_base(ctx) {
        outermost_context().Entered("Reconfigure");
        outermost_context().host.ResetHttpConnections();
        // The state posts to itself the event that takes it onwards, since a transition cannot be
        // made from a constructor.
        post_event(EvSettingsChanged());
    }
    sc::result react(const EvSettingsChanged&) { return transit<MonitoringNetwork>(); }
};

// Puts a delay between resuming and the first network check; an explicit sign-in skips what is
// left of it.
struct Resuming : sc::state<Resuming, Machine> {
    using reactions = mpl::list<sc::custom_reaction<EvResumeTimerElapsed>,
                                sc::custom_reaction<EvSignIn>, sc::custom_reaction<EvStopAccount>>;
    explicit Resuming(my_context ctx) : my_base(ctx) {
        auto& m = outermost_context();
        m.Entered("Resuming");
        // The callback captures the machine and not the state, because the state may be gone by
        // the time the callback runs.
        timer = std::make_unique<AsyncExec>([&m] { m.Deliver(EvResumeTimerElapsed()); },
                                            UserAccountFsm::kResumeDelayMs, true);
    }
    sc::result react(const EvResumeTimerElapsed&) { return transit<MonitoringNetwork>(); }
    sc::result react(const EvSignIn&) { return transit<MonitoringNetwork>(); }
    sc::result react(const EvStopAccount&) { return transit<Stopped>(); }
    std::unique_ptr<AsyncExec> timer;
};

// Besides reporting idle, tells the host that the stop is complete. For an account that was
// registered, this comes after the services and the registration have been wound up.
struct Stopped : sc::state<Stopped, Machine> {
    using reactions =
        mpl::list<sc::custom_reaction<EvSettingsChanged>, sc::custom_reaction<EvSignIn>>;
    explicit Stopped(my_context ctx) : my_base(ctx) {
        auto& m = outermost_context();
        m.Entered("Stopped");
        m.Fire(UserAccountEvent::kIdle);
        m.host.NotifyStopped();
    }
    sc::result react(const EvSettingsChanged&) { return transit<Reconfigure>(); }
    sc::result react(const EvSignIn&) { return transit<MonitoringNetwork>(); }
};

// Reached directly from states without running services, and through StoppingServices from
// Registered, so that services stop before the registration and the connections are removed here.
struct Suspended : sc::state<Suspended, Machine> {
    using reactions = mpl::list<sc::custom_reaction<EvResume>, sc::custom_reaction<EvSignIn>,
                                sc::custom_reaction<EvStopAccount>>;
    explicit Suspended(my_context ctx) : my_base(ctx) {
        auto& m = outermost_context();
        m.Entered("Suspended");
        m.host.RemoveRegistration();
        m.host.CloseConnections();
        m.TerminateOutboundFlow();
    }
    sc::result react(const EvResume&) { return transit<Resuming>(); }
    sc::result react(const EvSignIn&) { return transit<MonitoringNetwork>(); }
    sc::result react(const EvStopAccount&) { return transit<Stopped>(); }
};

// Holds everything between a sign-in attempt and its end. Its reactions are the fallback for inner
// states that do not handle an event: a settings change during GettingConfiguration, for example,
// ends up here and restarts through Reconfigure.
struct MonitoringNetwork : sc::state<MonitoringNetwork, Machine, NetworkDisconnected> {
    using reactions =
        mpl::list<sc::custom_reaction<EvSettingsChanged>, sc::custom_reaction<EvStopAccount>,
                  sc::custom_reaction<EvSuspend>, sc::custom_reaction<EvSignOut>,
                  sc::custom_reaction<EvMonitoringNetworkEntry>>;
    explicit MonitoringNetwork(my_context ctx) : my_base(ctx) {
        // A new sign-in starts the download back-off again.
        outermost_context().configurationFailures = 0;
        // Queued ahead of the event that NetworkDisconnected posts, because the outer state is
        // built first. The credentials are thus checked before the network, and if they are
        // missing, the later event finds NotSignedIn and is ignored.
        post_event(EvMonitoringNetworkEntry());
    }
    sc::result react(const EvSettingsChanged&) { return transit<Reconfigure>(); }
    sc::result react(const EvStopAccount&) { return transit<Stopped>(); }
    sc::result react(const EvSuspend&) { return transit<Suspended>(); }
    sc::result react(const EvSignOut& event) {
        outermost_context().RecordSignOut(event);
        // Serves sign-outs from states with no registration to undo; Registered and Unregistering
        // handle theirs themselves. Idle lies inside this state, yet a transition started here
        // leaves MonitoringNetwork and builds it again, so its entry check also runs again.
        if (event.reason == SignOutReason::kUserRequest) return transit<NotSignedIn>();
        return transit<Idle>();
    }
    // Without credentials or a device activation there is nothing to sign in with.
    sc::result react(const EvMonitoringNetworkEntry&) {
        ISettingsManager& settings = outermost_context().host.Settings();
        // All three values must be present: a user name and address without a password count as no
        // credentials, and then only a device activation lets the sign-in go on.
        const bool credentials = !settings.GetString(L"/server/user-name", L"").empty() &&
                                 !settings.GetString(L"/server/user-pwd", L"").empty() &&
                                 !settings.GetString(L"/server/address", L"").empty();
        if (credentials || settings.HasDeviceActivationTicket()) return discard_event();
        return transit<NotSignedIn>();
    }
};

struct NetworkDisconnected : sc::state<NetworkDisconnected, MonitoringNetwork> {
    using reactions = mpl::list<sc::custom_reaction<EvDisconnectedNetworkEntry>,
                                sc::custom_reaction<EvNetworkConnected>,
                                sc::custom_reaction<EvNetworkDisconnected>>;
    explicit NetworkDisconnected(my_context ctx) : my_base(ctx) {
        outermost_context().Entered("NetworkDisconnected");
        // The address lookup and connection check wait for this event, because either may lead to
        // another state.
        post_event(EvDisconnectedNetworkEntry());
    }
    sc::result react(const EvDisconnectedNetworkEntry&) {
        auto& m = outermost_context();
        std::wstring address;
        try {
            // Without a default argument a missing setting is thrown as SettingNotFound, which is
            // handled here so that it does not leave the machine as an exception.
            address = m.host.Settings().GetString(L"/server/address");
        } catch (const SettingNotFound&) {
            // A device activation without a server address: nowhere to sign in to.
            ORLISK_LOG(g_userAccountFsmChannel, orlisk::sev::error)
                << L"UserAccountFsm: no server address to watch, not signing in";
            return transit<NotSignedIn>();
        }
        m.host.RecheckNetwork(address + kUserInfoPath);
        // If the network is already up, the event is posted here and the account moves on without
        // waiting for the host to announce a change. Otherwise calls and connections are dropped,
        // and the state waits for EvNetworkConnected.
        if (m.host.GetConnectionState() == network::Connected) {
            post_event(EvNetworkConnected());
        } else {
            m.host.DropAllCalls();
            m.DoCleanupOnDisconnected();
        }
        return discard_event();
    }
    sc::result react(const EvNetworkConnected&) { return transit<NetworkConnected>(); }
    sc::result react(const EvNetworkDisconnected& event) {
        outermost_context().ReportNetworkLoss(event.kind);
        return discard_event();
    }
};

// Parent of every state that needs the network. It outlives the moves between them, which is why
// the stop reason is kept here and not in Registered.
struct NetworkConnected : sc::state<NetworkConnected, MonitoringNetwork, GettingConfiguration> {
    using reactions = mpl::list<sc::custom_reaction<EvNetworkDisconnected>,
                                sc::custom_reaction<EvFlowTerminated>>;
    explicit NetworkConnected(my_context ctx) : my_base(ctx) {
        auto& m = outermost_context();
        m.host.InitDnsResolver();
        // Goes through the host's SignOut and not straight to Deliver. The connection is held by
        // this state, so such requests are taken only while the network is up.
        signOutRequest = m.host.ConnectSignOutRequest(
            [&m](const SignOutReason& reason) { m.host.SignOut(reason); });
    }
    sc::result react(const EvNetworkDisconnected& event) {
        outermost_context().ReportNetworkLoss(event.kind);
        return transit<NetworkDisconnected>();
    }
    // A terminated flow matters only to Registered, which reacts to it before it gets this far. In
    // the other inner states it is dropped.
    sc::result react(const EvFlowTerminated&) { return discard_event(); }

    // Written by Registered::Stop and read in StoppingServices and Unregistering, which can be
    // reached only by way of Stop. It is cleared on each entry to Registered; reading it while
    // empty would be undefined.
    std::optional<StopReason> stopReason;
    Connection signOutRequest;
};

struct GettingConfiguration : sc::state<GettingConfiguration, NetworkConnected> {
    using reactions = mpl::list<
        sc::custom_reaction<EvConfigurationGetOk>, sc::custom_reaction<EvConfigurationGetFailed>,
        sc::custom_reaction<EvNetworkDisconnected>, sc::custom_reaction<EvFlowTerminated>>;
    explicit GettingConfiguration(my_context ctx) : my_base(ctx) {
        auto& m = outermost_context();
        m.Entered("GettingConfiguration");
        // Both signals are connected before the request goes out, so an answer given during the
        // call is not missed. Deliver queues it until this constructor has finished.
        updated = m.host.ConnectConfigurationUpdated([&m] { m.Deliver(EvConfigurationGetOk()); });
        failed = m.host.ConnectConfigurationFailed([&m] { m.Deliver(EvConfigurationGetFailed()); });
        m.host.RequestConfiguration();
        m.Fire(UserAccountEvent::kGettingConfiguration);
    }
    sc::result react(const EvConfigurationGetOk&) {
        auto& m = outermost_context();
        try {
            // Has to succeed before the failure count is cleared. If it throws, the count stays,
            // and repeated configurations without a password are retried at growing intervals.
            m.host.Configure();
        } catch (const SettingNotFound&) {
            // No password anywhere: nothing to register with; retried like a failed download.
            ORLISK_LOG(g_userAccountFsmChannel, orlisk::sev::error)
                << L"UserAccountFsm: the configuration gives no password";
            return transit<GetConfigurationFailedTimerRunning>();
        }
        m.configurationFailures = 0;
        m.Fire(UserAccountEvent::kConfigurationReceived);
        return transit<InRegister>();
    }
    sc::result react(const EvConfigurationGetFailed&) {
        return transit<GetConfigurationFailedTimerRunning>();
    }
    sc::result react(const EvNetworkDisconnected&) {
        // Stops the running download first, then forwards the event so that NetworkConnected
        // reports the loss and makes the transition.
        outermost_context().host.ForceStopRemoteSettings();
        return forward_event();
    }
    sc::result react(const EvFlowTerminated&) { return discard_event(); }

    Connection updated;
    Connection failed;
};

// Waits after a failed or unusable configuration. Whether a timer is created decides the
// behaviour: with one the download is retried, without one the state stays until a sign-in or an
// event that an outer state handles.
struct GetConfigurationFailedTimerRunning
    : sc::state<GetConfigurationFailedTimerRunning, NetworkConnected> {
    using reactions =
        mpl::list<sc::custom_reaction<EvConfigurationTimerElapsed>, sc::custom_reaction<EvSignIn>>;
    explicit GetConfigurationFailedTimerRunning(my_context ctx) : my_base(ctx) {
        auto& m = outermost_context();
        m.Entered("GetConfigurationFailedTimerRunning");
        auto details = std::make_shared<UserAccountEventInfo>();
        const RemoteSettingsFailure* failure = m.host.GetConfigurationFailure();
        if (failure && !failure->credentialsWithheldFrom.empty()) {
            // Only other settings or another configuration can help: no retry until a new
            // sign-in.
            details->configurationFailure = 4;
            details->reasonText =
                L"credentials withheld: " +
                orlisk::Utf8ToWideString(MaskUrlSecrets(failure->credentialsWithheldFrom)) +
                L" is not on the server's https origins";
            m.Fire(UserAccountEvent::kConfigurationFailed, details);
            return;
        }
        // A 401 or 403 alone gives failure 3 and is still retried. With warning code 701 or 702 it
        // becomes 1 or 2 and the constructor returns before the timer is made. A 403 with 702, for
        // example, reports 2 and then waits.
        if (failure && failure->hasHttpStatus &&
            (failure->httpStatus == 401 || failure->httpStatus == 403)) {
            details->configurationFailure = 3;
            for (const std::wstring& line : failure->headerLines) {
                std::wstring code, agent, text;
                // Header lines that do not parse, or that carry another code, are skipped; the
                // first line with 701 or 702 decides.
                if (!orlisk::ParseWarningHeader(line, code, agent, text)) continue;
                if (code != L"701" && code != L"702") continue;
                // The server refuses this user: no retry until a new sign-in.
                details->configurationFailure = code == L"701" ? 1 : 2;
                details->reasonCode = code;
                details->reasonAgent = agent;
                details->reasonText = text;
                m.Fire(UserAccountEvent::kConfigurationFailed, details);
                return;
            }
        }
        // Incremented before use, so the first failure passes 1 and gets the undoubled delay. The
        // cases that returned earlier do not count towards the back-off.
        timer = std::make_unique<AsyncExec>([&m] { m.Deliver(EvConfigurationTimerElapsed()); },
                                            NextDelayMs(++m.configurationFailures), true);
        m.Fire(UserAccountEvent::kConfigurationFailed, details);
    }
    // Moves between siblings inside NetworkConnected, so MonitoringNetwork is not built again and
    // the failure count goes on growing from one retry to the next.
    sc::result react(const EvConfigurationTimerElapsed&) { return transit<GettingConfiguration>(); }
    sc::result react(const EvSignIn&) { return transit<GettingConfiguration>(); }

    // Doubling from the first delay up to the cap, less up to a fifth at random, so that many
    // clients refused at once do not come back in step.
    static int NextDelayMs(int failures) {
        long long delay = UserAccountFsm::kConfigurationRetryMs;
        // With a first delay of 1000 and a cap of 5000, four failures give 2000, 4000 and 8000,
        // which the next step cuts to 5000; up to 1000 is then taken off at random. The loop ends
        // once the cap is reached, so a high failure count cannot overflow the delay.
        for (int i = 1; i < failures && delay < UserAccountFsm::kConfigurationRetryCapMs; ++i) {
            delay *= 2;
        }
        delay = std::min<long long>(delay, UserAccountFsm::kConfigurationRetryCapMs);
        return static_cast<int>(delay - orlisk::GetRandomNumber(static_cast<int>(delay / 5)));
    }

    // Null when no automatic retry is wanted.
    std::unique_ptr<AsyncExec> timer;
};

// Signed out for a reason other than the user's request, with the network still watched. Unlike
// NotSignedIn, it sends the sign-out reason along with the idle event.
struct Idle : sc::state<Idle, NetworkConnected> {
    using reactions = sc::custom_reaction<EvSignIn>;
    explicit Idle(my_context ctx) : my_base(ctx) {
        auto& m = outermost_context();
        m.Entered("Idle");
        m.host.ResetHttpConnections();
        m.Fire(UserAccountEvent::kIdle, m.SignOutDetails());
    }
    // Leaves the enclosing MonitoringNetwork and enters it anew, which clears the failure count
    // and repeats the credential and network checks.
    sc::result react(const EvSignIn&) { return transit<MonitoringNetwork>(); }
};

// Sign-out, sign-in and stop requests are deferred until the attempt has an outcome, and then
// handled by the state that follows. A sign-out during a successful attempt thus reaches
// Registered and is carried out in order from there; after a failed one it falls to
// MonitoringNetwork. A suspend does not wait.
struct InRegister : sc::state<InRegister, NetworkConnected> {
    using reactions =
        mpl::list<sc::custom_reaction<EvRegistrationOk>, sc::custom_reaction<EvRegistrationFailed>,
                  sc::custom_reaction<EvSuspend>, sc::deferral<EvSignOut>, sc::deferral<EvSignIn>,
                  sc::deferral<EvStopAccount>>;
    explicit InRegister(my_context ctx) : my_base(ctx) {
        auto& m = outermost_context();
        m.Entered("InRegister");
        // Old connections and the old flow are dropped before the registration starts, so the
        // attempt does not begin with either of them in place. Listeners are told before the
        // start, ahead of any result.
        m.host.CloseConnections();
        m.TerminateOutboundFlow();
        m.Fire(UserAccountEvent::kRegistering);
        m.host.StartRegistration();
    }
    sc::result react(const EvRegistrationOk&) { return transit<Registered>(); }
    sc::result react(const EvRegistrationFailed& event) {
        outermost_context().Fire(UserAccountEvent::kRegistrationFailed, event.details);
        return transit<RegisterFailedTimerRunning>();
    }
    sc::result react(const EvSuspend&) { return transit<Suspended>(); }
};

struct RegisterFailedTimerRunning : sc::state<RegisterFailedTimerRunning, NetworkConnected> {
    using reactions =
        mpl::list<sc::custom_reaction<EvRegistrationTimerElapsed>, sc::custom_reaction<EvSignIn>>;
    explicit RegisterFailedTimerRunning(my_context ctx) : my_base(ctx) {
        auto& m = outermost_context();
        m.Entered("RegisterFailedTimerRunning");
        // A fixed delay, in contrast to the growing one for downloads. A sign-in ends the wait
        // early and registers with the configuration already applied.
        timer = std::make_unique<AsyncExec>([&m] { m.Deliver(EvRegistrationTimerElapsed()); },
                                            UserAccountFsm::kRegistrationRetryMs, true);
    }
    sc::result react(const EvRegistrationTimerElapsed&) { return transit<InRegister>(); }
    sc::result react(const EvSignIn&) { return transit<InRegister>(); }
    std::unique_ptr<AsyncExec> timer;
};

// The account is registered and its services run. Nearly every reaction stores a reason through
// Stop and leaves by StoppingServices, so a new way of leaving needs a reason value and a case in
// the switches that read it.
struct Registered : sc::state<Registered, NetworkConnected, RegisteredStable> {
    using reactions = mpl::list<
        sc::custom_reaction<EvStopAccount>, sc::custom_reaction<EvSuspend>,
        sc::custom_reaction<EvResume>, sc::custom_reaction<EvSettingsChanged>,
        sc::custom_reaction<EvProxySettingsChanged>, sc::custom_reaction<EvRegistrationFailed>,
        sc::custom_reaction<EvNetworkDisconnected>, sc::custom_reaction<EvConfigurationGetFailed>,
        sc::custom_reaction<EvServiceNodeRestart>, sc::custom_reaction<EvFlowTerminated>,
        sc::custom_reaction<EvSignOut>>;
    explicit Registered(my_context ctx) : my_base(ctx) {
        auto& m = outermost_context();
        // Forgets the reason of the previous registration, which is still set after a service node
        // restart because NetworkConnected was not left.
        context<NetworkConnected>().stopReason.reset();
        updateFailed =
            m.host.ConnectConfigurationFailed([&m] { m.Deliver(EvConfigurationGetFailed()); });
        // Subscriptions that outlived the last registration still name its flow (RFC 5626
        // 4.2.1); the ones the services make on starting below need nothing.
        m.host.RefreshSubscriptions(UserAccountFsm::kSubscriptionRefreshSpreadMs);
        m.host.GetTopServiceManager().Start();
        m.host.GetAccountServiceManager().Start();
        m.Fire(UserAccountEvent::kRegistered);
    }
    // The exit action, run whichever way the state is left, termination of the machine included.
    // It runs during the transition, so the sign-out reason it reports must have been stored
    // beforehand.
    ~Registered() {
        auto& m = outermost_context();
        m.Fire(UserAccountEvent::kUnregistered, m.SignOutDetails());
        m.host.DropConfigurationWatch();
    }

    // The reason is stored before the transition because the StoppingServices constructor reads it
    // at once. After transit the current state is destroyed, so nothing may touch its members.
    sc::result Stop(StopReason reason) {
        context<NetworkConnected>().stopReason = reason;
        return transit<StoppingServices>();
    }
    sc::result react(const EvStopAccount&) {
        outermost_context().host.HangUpAllCalls();
        return Stop(ReasonStopAccount);
    }
    sc::result react(const EvSuspend&) {
        outermost_context().host.HangUpAllCalls();
        return Stop(ReasonSuspend);
    }
    // Handled here to end its search for a reaction: an account that is registered has nothing to
    // resume.
    sc::result react(const EvResume&) { return discard_event(); }
    sc::result react(const EvSettingsChanged&) { return Stop(ReasonSettingsChanged); }
    sc::result react(const EvProxySettingsChanged&) { return Stop(ReasonProxySettingsChanged); }
    sc::result react(const EvRegistrationFailed& event) {
        const bool flowFailed = event.details && event.details->sipResponseCode == kFlowFailed;
        return Stop(flowFailed ? ReasonFlowFailed : ReasonRegistrationFailed);
    }
    sc::result react(const EvNetworkDisconnected& event) {
        auto& m = outermost_context();
        // Without a real network loss only the sign-out reason changes, and listeners see it in
        // the unregistered event. Both branches then take the same way to NetworkDisconnected,
        // which moves on at once if the host still reports a connection.
        if (m.host.GetConnectionState() == network::Connected) {
            // The network is there but the connection went: the server's side.
            m.lastSignOut.reason = SignOutReason::kConnectionLost;
        } else {
            m.ReportNetworkLoss(event.kind);
        }
        return Stop(ReasonNetworkDisconnected);
    }
    sc::result react(const EvConfigurationGetFailed&) { return Stop(ReasonConfigurationGetFailed); }
    sc::result react(const EvServiceNodeRestart&) {
        outermost_context().lastSignOut.reason = SignOutReason::kConnectionLost;
        return Stop(ReasonServiceNodeRestart);
    }
    sc::result react(const EvFlowTerminated&) { return Stop(ReasonFlowFailed); }
    sc::result react(const EvSignOut& event) {
        auto& m = outermost_context();
        m.RecordSignOut(event);
        m.host.HangUpAllCalls();
        return Stop(ReasonSignOut);
    }

    Connection updateFailed;
};

// Innermost state of a registration. It is built after the Registered constructor has run, so the
// state name and flow key change only after the services were started and the registered event was
// fired.
struct RegisteredStable : sc::state<RegisteredStable, Registered> {
    explicit RegisteredStable(my_context ctx) : my_base(ctx) {
        auto& m = outermost_context();
        m.Entered("Registered");
        m.flowKey = m.host.GetOutboundFlow();
    }
};

// Winds down services according to the stop reason, then moves on when EvServicesStopped arrives.
// A resume that comes during a suspend is deferred, reaches Suspended and leads to Resuming. A
// deferred sign-out or registration failure is handled in Unregistering, if that comes next.
struct StoppingServices : sc::state<StoppingServices, NetworkConnected> {
    using reactions =
        mpl::list<sc::custom_reaction<EvServicesStopped>, sc::custom_reaction<EvStopAccount>,
                  sc::custom_reaction<EvNetworkDisconnected>, sc::custom_reaction<EvFlowTerminated>,
                  sc::deferral<EvSignOut>, sc::deferral<EvResume>,
                  sc::deferral<EvRegistrationFailed>>;
    explicit StoppingServices(my_context ctx) : my_base(ctx) {
        auto& m = outermost_context();
        m.Entered("StoppingServices");
        switch (Reason()) {
            case ReasonStopAccount:
            case ReasonSuspend:
            case ReasonSettingsChanged:
            case ReasonConfigurationGetFailed:
            case ReasonSignOut: StopAndWait(m.host.GetTopServiceManager()); break;
            case ReasonRegistrationFailed:
            // Only the account services are stopped for these two reasons; the top service manager
            // keeps running, because the account is about to register again.
            case ReasonProxySettingsChanged: StopAndWait(m.host.GetAccountServiceManager()); break;
            case ReasonNetworkDisconnected:
                // Posted to itself, to be handled by this state's own reaction below. That one
                // makes no report, so the loss already reported by Registered is not reported
                // again.
                post_event(EvNetworkDisconnected(m.host.GetConnectionState()));
                break;
            case ReasonServiceNodeRestart:
            case ReasonFlowFailed:
                // A forced stop is not waited for: the stopped event is posted directly.
                m.host.GetAccountServiceManager().ForceStop();
                post_event(EvServicesStopped());
                break;
        }
    }

    StopReason Reason() { return *context<NetworkConnected>().stopReason; }

    void StopAndWait(Network::IServiceManager& services) {
        if (!services.IsStarted()) {
            // A manager that is not running reports nothing: it has stopped already.
            post_event(EvServicesStopped());
            return;
        }
        auto& m = outermost_context();
        // Connected before Stop, so a manager that finishes within the call is still heard. The
        // connection ends with the state, so a later signal from the manager no longer reaches the
        // machine.
        stopped = services.ConnectOnStopped([&m] { m.Deliver(EvServicesStopped()); });
        services.Stop();
    }

    sc::result react(const EvServicesStopped&) {
        auto& m = outermost_context();
        switch (Reason()) {
            case ReasonSuspend: return transit<Suspended>();
            case ReasonRegistrationFailed: return transit<Reconfigure>();
            case ReasonServiceNodeRestart: return transit<Registered>();
            case ReasonFlowFailed:
                m.host.RemoveRegistration();
                m.TerminateOutboundFlow();
                return transit<Reconfigure>();
            case ReasonProxySettingsChanged: return transit<Unregistering>();
            default:
                // Needed when the reason changed on the way. A proxy change stops only the account
                // services; if a stop request then arrives, the reason becomes ReasonStopAccount
                // and the top manager is still running at this point. It is told to stop, and its
                // completion is not awaited.
                if (m.host.GetTopServiceManager().IsStarted()) {
                    m.host.GetTopServiceManager().Stop();
                }
                return transit<Unregistering>();
        }
    }
    // Replaces the earlier reason and keeps waiting for the stop already under way. An account
    // that was being suspended, for example, then goes through Unregistering to Stopped.
    sc::result react(const EvStopAccount&) {
        context<NetworkConnected>().stopReason = ReasonStopAccount;
        outermost_context().host.HangUpAllCalls();
        return discard_event();
    }
    // With the network gone there is no point in waiting for an orderly stop or un-registering, so
    // services are forced down and Unregistering is skipped.
    sc::result react(const EvNetworkDisconnected&) {
        if (networkLossHandled) return discard_event();
        networkLossHandled = true;
        auto& m = outermost_context();
        m.host.GetAccountServiceManager().ForceStop();
        m.DoCleanupOnDisconnected();
        return transit<NetworkDisconnected>();
    }
    sc::result react(const EvFlowTerminated&) { return discard_event(); }

    Connection stopped;
    bool networkLossHandled = false;
};

// Waits for the registration to be taken back. Success and failure both lead to Continue, which
// picks the next state from the stop reason.
struct Unregistering : sc::state<Unregistering, NetworkConnected> {
    using reactions =
        mpl::list<sc::custom_reaction<EvUnregistered>, sc::custom_reaction<EvRegistrationFailed>,
                  sc::custom_reaction<EvSignOut>, sc::deferral<EvResume>>;
    explicit Unregistering(my_context ctx) : my_base(ctx) {
        outermost_context().Entered("Unregistering");
        outermost_context().host.StopRegistration();
    }

    // Expects a stop reason to be set, which holds because this state is entered only from
    // StoppingServices. Settings changes take the default branch and start over through
    // Reconfigure.
    sc::result Continue() {
        auto& m = outermost_context();
        switch (*context<NetworkConnected>().stopReason) {
            case ReasonStopAccount: return transit<Stopped>();
            case ReasonConfigurationGetFailed: return transit<GetConfigurationFailedTimerRunning>();
            case ReasonSignOut:
                if (m.lastSignOut.reason == SignOutReason::kUserRequest) {
                    return transit<NotSignedIn>();
                }
                return transit<Idle>();
            // A proxy change applies the configuration again and registers without a new download.
            // If no password is found, the full path through Reconfigure is taken instead.
            case ReasonProxySettingsChanged: try { m.host.Configure();
                } catch (const SettingNotFound&) {
                    return transit<Reconfigure>();
                }
                return transit<InRegister>();
            default: return transit<Reconfigure>();
        }
    }
    sc::result react(const EvUnregistered&) { return Continue(); }
    // A failed un-REGISTER leaves nothing to wait for.
    sc::result react(const EvRegistrationFailed&) { return Continue(); }
    // The user's sign-out wins over the reason the account was already leaving for (a settings
    // change, a proxy change): it ends signed out rather than signing in again.
    sc::result react(const EvSignOut& event) {
        // A reference into NetworkConnected, so the assignment below changes what Continue will
        // read. A pending stop is stronger than a sign-out and stays; otherwise the state goes on
        // waiting for the un-registration, now with the new reason.
        auto& reason = context<NetworkConnected>().stopReason;
        if (*reason == ReasonStopAccount) return discard_event();
        outermost_context().RecordSignOut(event);
        reason = ReasonSignOut;
        return discard_event();
    }
};

}  // namespace

UserAccountFsm::UserAccountFsm(IUserAccountFsmHost& host)
    : machine_(std::make_unique<UserAccountMachine>(host)) {}

// Terminates explicitly while the machine object is still whole: exit actions such as that of
// Registered use its members and the host.
UserAccountFsm::~UserAccountFsm() { machine_->terminate(); }

// Must come before the other calls: until the initial state is entered, there is no state to react
// to an event.
void UserAccountFsm::Initiate() { machine_->Start(); }

void UserAccountFsm::SignIn() { machine_->Deliver(EvSignIn()); }

void UserAccountFsm::SignOut(SignOutReason reason, const std::wstring& warningCode,
                             const std::wstring& warningAgent, const std::wstring& warningText) {
    EvSignOut event;
    event.reason = reason;
    event.code = warningCode;
    event.agent = warningAgent;
    event.text = warningText;
    machine_->Deliver(event);
}

void UserAccountFsm::StopAccount() { machine_->Deliver(EvStopAccount()); }
void UserAccountFsm::SettingsChanged() { machine_->Deliver(EvSettingsChanged()); }
void UserAccountFsm::ProxySettingsChanged() { machine_->Deliver(EvProxySettingsChanged()); }
void UserAccountFsm::ServiceNodeRestart() { machine_->Deliver(EvServiceNodeRestart()); }
void UserAccountFsm::NetworkConnected() { machine_->Deliver(EvNetworkConnected()); }
void UserAccountFsm::NetworkDisconnected(int kind) {
    machine_->Deliver(EvNetworkDisconnected(kind));
}
void UserAccountFsm::Suspend() { machine_->Deliver(EvSuspend()); }
void UserAccountFsm::Resume() { machine_->Deliver(EvResume()); }
void UserAccountFsm::RegistrationOk() { machine_->Deliver(EvRegistrationOk()); }
void UserAccountFsm::RegistrationFailed(std::shared_ptr<UserAccountEventInfo> details) {
    machine_->Deliver(EvRegistrationFailed(std::move(details)));
}
void UserAccountFsm::Unregistered() { machine_->Deliver(EvUnregistered()); }
void UserAccountFsm::FlowTerminated() { machine_->Deliver(EvFlowTerminated()); }

std::uint64_t UserAccountFsm::GetFlowKey() const { return machine_->flowKey; }

// Refers to the machine's own string, which changes with the next transition. Copy it to keep a
// value.
const std::string& UserAccountFsm::GetStateName() const { return machine_->state; }

}  // namespace mdl
