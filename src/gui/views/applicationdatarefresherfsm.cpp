#include "views/applicationdatarefresherfsm.h"

#include <memory>
#include <string>
#include <vector>

#include <boost/mpl/list.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/simple_state.hpp>
#include <boost/statechart/state.hpp>
#include <boost/statechart/transition.hpp>

#include "engine/core/icallcontrolmanager.h"
#include "engine/core/icallroutingmanager.h"
#include "engine/core/idiversionmanager.h"
#include "engine/core/ipersonalpresencemanager.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/ishortcutmanager.h"
#include "engine/settings/iappsettingsmanager.h"
#include "orliskutils/logstatement.h"
#include "platform/asyncexec.h"
#include "presence/placeholderdomain.h"
#include "views/iviewservices.h"

namespace gui {

namespace sc = boost::statechart;

namespace {

orlisk::LogChannel g_refresherChannel(L"gui");

constexpr int kRefreshIntervalMs = 60000;
constexpr int kCallsTicketArea = 1;

// What every request of the refresh names: the server, the user and the calls ticket.
struct RequestValues {
    std::wstring server;
    std::wstring domain;
    std::wstring userId;
    std::wstring ticket;
};

RequestValues CollectRequestValues(IViewServices& services) {
    const auto remote = services.GetRemoteSettings();
    return {services.GetSettingsManager().GetString(L"/server/address", L""),
            remote->GetDomain(kPlaceholderDomain), remote->GetUserId(L"unknown"),
            services.GetApiTicket(kCallsTicketArea)};
}

void RequestLineStatus(IViewServices& services, const RequestValues& v) {
    if (auto* routing = services.GetCallRoutingManager())
        routing->FetchCurrentCallRouting(v.server, v.domain, v.userId, v.ticket);
}

}  // namespace

struct Active;
struct Disabled;

struct Inactive : sc::simple_state<Inactive, ApplicationDataRefresherFsm> {
    // A sign-in while inactive is noted by the next activation, which reads the account.
    using reactions =
        boost::mpl::list<sc::transition<EvActivated, Active>, sc::custom_reaction<EvSignedIn>,
                         sc::transition<EvDisable, Disabled>>;
    sc::result react(const EvSignedIn&) { return discard_event(); }
};

struct Disabled : sc::simple_state<Disabled, ApplicationDataRefresherFsm> {};

struct Active : sc::state<Active, ApplicationDataRefresherFsm> {
    using reactions =
        boost::mpl::list<sc::transition<EvDeactivated, Inactive>, sc::custom_reaction<EvSignedIn>,
                         sc::custom_reaction<EvSignedOut>,
                         sc::custom_reaction<EvRemoteSettingsUpdated>,
                         sc::transition<EvDisable, Disabled>>;

    explicit Active(my_context context) : my_base(context) {
        IViewServices& services = outermost_context().Services();
        if (services.IsRegistered()) RefreshAndRestartTimer();
        if (auto* routing = services.GetCallRoutingManager())
            routingConnection_ = routing->ConnectSetCurrentCallRoutingStatus(
                [this](mdl::callrouting::RequestStatus status,
                       const mdl::callrouting::OperationResult&) {
                    if (status == mdl::callrouting::REQUEST_COMPLETED) OnLineStatusSignal();
                });
        if (auto* presence = services.GetPersonalPresenceManager()) {
            connections_.emplace_back(
                presence->ConnectPublishResult([this] { RefreshAndRestartTimer(); }));
            connections_.emplace_back(
                presence->ConnectPresenceChanged([this] { RefreshAndRestartTimer(); }));
        }
    }

    sc::result react(const EvSignedIn&) {
        RefreshAndRestartTimer();
        return discard_event();
    }
    sc::result react(const EvSignedOut&) {
        timer_.reset();
        return discard_event();
    }
    sc::result react(const EvRemoteSettingsUpdated&) {
        RefreshAndRestartTimer();
        return discard_event();
    }

    void RefreshAndRestartTimer() {
        Refresh();
        RestartTimer();
    }

    void RestartTimer() {
        // The old timer goes first, so the next tick is a full interval after this one.
        timer_.reset();
        timer_ = std::make_unique<mdl::AsyncExec>([this] { Refresh(); }, kRefreshIntervalMs, false);
    }

    void Refresh() {
        IViewServices& services = outermost_context().Services();
        const RequestValues v = CollectRequestValues(services);
        const auto remote = services.GetRemoteSettings();
        ORLISK_LOG(g_refresherChannel, orlisk::sev::debug)
            << L"Active::Refresh: server data of " << v.userId << L"@" << v.domain;
        if (remote->IsFeatureEnabled(L"outboundCallerId")) {
            RequestLineStatus(services, v);
            if (auto* routing = services.GetCallRoutingManager())
                routing->FetchCallRoutingTargets(v.server, v.domain, v.userId, v.ticket);
        }
        if (remote->IsFeatureEnabled(L"diversion") ||
            remote->IsFeatureEnabled(L"activityDiversion")) {
            if (auto* diversion = services.GetDiversionManager())
                diversion->FetchDiversionNumber(v.server, v.domain, v.userId, v.ticket);
        }
        // The manager keeps the answer for whoever shows the shortcuts.
        if (auto* shortcuts = services.GetShortcutManager())
            shortcuts->GetShortcuts([](long, mdl::presence::IShortcutManager::ShortcutList) {});
        if (services.GetSettingsManager().IsCallControlEnabled()) {
            if (auto* control = services.GetCallControlManager())
                control->GetRegisteredDevices(v.server, v.domain, v.userId, v.ticket);
        }
    }

    void OnLineStatusSignal() {
        IViewServices& services = outermost_context().Services();
        RequestLineStatus(services, CollectRequestValues(services));
    }

    // The connections go before the timer, and both before the state is left.
    std::unique_ptr<mdl::AsyncExec> timer_;
    std::vector<boost::signals2::scoped_connection> connections_;
    mdl::callrouting::ICallRoutingManager::Connection routingConnection_;
};

ApplicationDataRefresherFsm::ApplicationDataRefresherFsm(IViewServices& services)
    : services_(services) {}

ApplicationDataRefresherFsm::~ApplicationDataRefresherFsm() { terminate(); }

void ApplicationDataRefresherFsm::Start() { initiate(); }

void ApplicationDataRefresherFsm::Post(const sc::event_base& event) { process_event(event); }

const char* ApplicationDataRefresherFsm::GetStateName() const {
    if (state_cast<const Active*>() != nullptr) return "Active";
    if (state_cast<const Disabled*>() != nullptr) return "Disabled";
    if (state_cast<const Inactive*>() != nullptr) return "Inactive";
    return "";
}

}  // namespace gui
