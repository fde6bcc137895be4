/*
 * Carries one configuration request through a Boost.Statechart machine. StateGetConfig takes the
 * document from the cache or downloads it; Next then goes to a ticket fetch, if one is needed, or
 * straight to StateGetNonCriticals, which hands the result to the manager. Settings, document text
 * and expiry pass between states through fields of the machine, because a state's own members die
 * on transition. Results that arrive later enter through Process, while an outcome found inside a
 * state's constructor is posted and handled after the entry. Failures are reported to the manager
 * and end in states of their own.
 */
#include "engine/remotesettings/remotesettingsmanagerfsm.h"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/state.hpp>
#include <boost/statechart/transition.hpp>

#include "engine/core/iphonelabelmanager.h"
#include "engine/core/isettingsmanager.h"
#include "engine/http/httprequest.h"
#include "engine/http/urlmasking.h"
#include "engine/http/urlorigin.h"
#include "engine/remotesettings/remotesettings.h"
#include "engine/remotesettings/remotesettingsmanager.h"
#include "engine/remotesettings/rsmdata.h"
#include "engine/remotesettings/settingsexception.h"
#include "engine/rest/iuserticketmanager.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/stringutils.h"
#include "orliskutils/textconversion.h"
#include "platform/asyncexec.h"
#include "platform/localmachine.h"

namespace mdl::rsmfsm {

namespace sc = boost::statechart;

namespace {

orlisk::LogChannel g_remoteSettingsManagerFsmChannel(L"remotesettingsmanager");

constexpr int kContactArea = 3;
constexpr long kConfigurationTimeoutSeconds = 10;
// One day, handed over as the default when the expiry is read from the settings.
constexpr int kDefaultExpiresSeconds = 86400;

// The features this client supports, as the server learns them from the configuration request.
std::wstring SupportedFeaturesHeader() {
    std::vector<std::wstring> features = {L"scheduledPresence",   L"presenceUntilNextWorkingDay",
                                          L"calendarIntegration", L"availabilityOverride",
                                          L"diversion",           L"activityDiversion",
                                          L"contactStatus",       L"federatedQueues",
                                          L"directoryFields",     L"transferDiversionBypass",
                                          L"transferToVoicemail", L"cti",
                                          L"outboundCallerId",    L"groupsCallLog"};
    if (localmachine::IsWindows7OrNewer()) {
        features.insert(features.end(),
                        {L"collaboration", L"kolvexCollaboration", L"groupsCallLog"});
    }
    return L"X-Orlisk-Supported: " + orlisk::JoinStrings(features, L", ");
}

bool IsSuccess(long status) { return status >= 200 && status <= 299; }

// Logs a state's entry at construction and its exit at destruction.
class StateLog {
public:
    // Meant as a member of a state, so that it lives as long as the state is active. The name is
    // kept as a pointer, not copied: pass a string literal.
    StateLog(const wchar_t* entry, const wchar_t* name) : name_(name) {
        ORLISK_LOG(g_remoteSettingsManagerFsmChannel, orlisk::sev::trace) << entry;
    }
    ~StateLog() {
        ORLISK_LOG(g_remoteSettingsManagerFsmChannel, orlisk::sev::trace) << L"~" << name_;
    }

private:
    const wchar_t* name_;
};

}  // namespace

struct StateGetConfig;
struct StateGetConfigFailed;
struct StateGetTickets;
struct StateGetTicketsFailed;
struct StateGetNonCriticals;

struct StateIdle : sc::state<StateIdle, RemoteSettingsManagerFsm> {
    using reactions = sc::transition<EvGetConfig, StateGetConfig>;
    explicit StateIdle(my_context context) : my_base(context) {}
    StateLog log{L"StateIdle", L"StateIdle"};
};

// Chooses between the ticket fetch and the end of the request for new settings `n` and the
// manager's current settings `o`.
bool NeedsTickets(RemoteSettingsManagerFsm& fsm, const RemoteSettings& n,
                  const IRemoteSettings& o) {
    // No fetch when the store has a device activation ticket or the document names no ticket API.
    // Otherwise a changed user, domain or API address calls for new tickets, and so does having
    // none. A refresh with the same three values and a ticket at hand skips the fetch. The first
    // request compares with the manager's empty settings, so a user id in the document counts as a
    // change.
    if (fsm.settingsStore.HasDeviceActivationTicket()) return false;
    const std::wstring ticketApiUrl = n.GetTicketApiUrl();
    if (ticketApiUrl.empty()) return false;
    return n.GetUserId(L"") != o.GetUserId(L"") || n.GetDomain(L"") != o.GetDomain(L"") ||
           ticketApiUrl != o.GetTicketApiUrl() || fsm.tickets.GetTicket(kContactArea).empty();
}

struct StateGetConfig : sc::state<StateGetConfig, RemoteSettingsManagerFsm> {
    using reactions = boost::mpl::list<sc::custom_reaction<EvGetConfigDone>,
                                       sc::custom_reaction<EvConfigReadFromCache>>;

    explicit StateGetConfig(my_context context) : my_base(context) {
        ORLISK_LOG(g_remoteSettingsManagerFsmChannel, orlisk::sev::trace)
            << L"StateGetConfig::StateGetConfig:";
        // The cast holds because the transitions into this state, from StateIdle and
        // StateGetConfigFailed, fire on EvGetConfig.
        const auto& event = static_cast<const EvGetConfig&>(*triggering_event());
        request_ = event.request;
        // A forced request does not look at the cache. When StartFromCache returns true, its timer
        // brings the result and no request is sent.
        const bool fetch = event.force || !StartFromCache();
        ORLISK_LOG(g_remoteSettingsManagerFsmChannel, orlisk::sev::debug)
            << L"StateGetConfig::StateGetConfig: force_=" << (event.force ? 1 : 0)
            << L", fetchConfig=" << (fetch ? 1 : 0);
        if (!fetch) return;
        // The request carries the user's password, so it goes out over https only. A state cannot
        // transit from its constructor, so the outcome is posted; having no settings, it makes
        // react go to StateGetConfigFailed, which recognises it by withheldFrom.
        if (UrlOrigin::Scheme(request_.url) != "https") {
            ORLISK_LOG(g_remoteSettingsManagerFsmChannel, orlisk::sev::error)
                << L"StateGetConfig: no credentials over plain http: "
                << MaskUrlSecrets(request_.url);
            EvGetConfigDone withheld;
            withheld.withheldFrom = request_.url;
            post_event(withheld);
            return;
        }
        SendRequest();
    }

    ~StateGetConfig() {
        ORLISK_LOG(g_remoteSettingsManagerFsmChannel, orlisk::sev::trace) << L"~StateGetConfig";
        // The timer and the connections go before the request, so that nothing calls back into a
        // state that is being destroyed.
        timer_.reset();
        success_.disconnect();
        failure_.disconnect();
        http_.reset();
    }

    sc::result react(const EvGetConfigDone& event) {
        ORLISK_LOG(g_remoteSettingsManagerFsmChannel, orlisk::sev::trace)
            << L"StateGetConfig::react(EvGetConfigDone): response: " << event.status << L", "
            << event.transferCode;
        // A reply without readable settings is a failed download, whatever its status.
        if (!IsSuccess(event.status) || event.transferCode != 0 || !event.settings) {
            return transit<StateGetConfigFailed>();
        }
        auto& fsm = outermost_context();
        fsm.documentText = orlisk::ToNarrowString(event.body);
        fsm.settings = event.settings;
        // Cached on the side: protecting it may wait for the key, the sign-in does not.
        const int expires = fsm.settings->GetConfigurationExpires(kDefaultExpiresSeconds);
        fsm.manager.CacheConfiguration(request_, fsm.documentText, expires);
        fsm.cache = RSMData::Timing(expires, fsm.manager.Now());
        // Next ends in a transit, which destroys this state: its members must not be used
        // afterwards.
        return Next();
    }

    sc::result react(const EvConfigReadFromCache& event) {
        auto& fsm = outermost_context();
        // The document text is already in the machine, put there by StartFromCache.
        fsm.settings = event.settings;
        fsm.cache = event.cache;
        return Next();
    }

private:
    sc::result Next();

    // True when a cached configuration will be delivered instead of a download.
    bool StartFromCache() {
        auto& fsm = outermost_context();
        std::shared_ptr<RSMData> cache;
        // Load throws when nothing is stored for this request or the entry has expired. That is an
        // ordinary reason to download, hence the info level.
        try {
            cache = RSMData::Load(fsm.settingsStore, fsm.manager.Security(), request_,
                                  fsm.manager.Now());
        } catch (const std::exception&) {
            ORLISK_LOG(g_remoteSettingsManagerFsmChannel, orlisk::sev::info)
                << L"StateGetConfig::StartFromCache: Couldnt read cached settings "
                   L"or non matching cached settings or they have expired";
            return false;
        }
        ORLISK_LOG(g_remoteSettingsManagerFsmChannel, orlisk::sev::debug)
            << L"StateGetConfig::StartFromCache: found cached config data, expires in "
            << cache->ExpiresIn(fsm.manager.Now());
        std::shared_ptr<RemoteSettings> settings;
        try {
            fsm.documentText = cache->Configuration(fsm.manager.Security());
            settings = std::make_shared<RemoteSettings>(fsm.documentText);
        } catch (const std::exception&) {
            ORLISK_LOG(g_remoteSettingsManagerFsmChannel, orlisk::sev::error)
                << L"StateGetConfig::StartFromCache: Cached config is corrupt";
            // The text may have been read before parsing failed; it must not stay behind as the
            // document of settings that were not accepted.
            fsm.documentText.clear();
            return false;
        }
        // Delivered from the loop, because this state is still being entered and cannot react yet.
        // The state owns the timer and drops it on exit, so the callback's reference to the
        // machine does not outlive the machine.
        timer_ = std::make_unique<AsyncExec>(
            [&fsm, cache, settings] { fsm.Process(EvConfigReadFromCache(cache, settings)); }, 0,
            true);
        return true;
    }

    void SendRequest() {
        auto http = std::make_shared<HttpRequest<StoreMemPolicy>>(
            request_.httpManager, request_.user, request_.password, request_.url, nullptr, nullptr);
        http->AddHeader(SupportedFeaturesHeader());
        success_ = http->ConnectOnSuccess([this](long status) { OnHttpSuccess(status); });
        failure_ =
            http->ConnectOnFailure([this](int code, long status) { OnHttpFailure(code, status); });
        http->SetTimeout(kConfigurationTimeoutSeconds);
        // Set before Get, because the handlers read the reply through http_.
        http_ = http;
        http->Get();
    }

    void OnHttpSuccess(long status) {
        const std::string body = http_->GetResponseBody();
        EvGetConfigDone done;
        done.status = status;
        done.headerLines = http_->GetHeaders();
        done.body = orlisk::Utf8ToWideString(body);
        // A parse failure leaves the settings null instead of ending the request here: a 200 reply
        // with a broken document goes on to react, which treats it as failed, and
        // StateGetConfigFailed reports it as unreadable.
        try {
            done.settings = std::make_shared<RemoteSettings>(body);
        } catch (const SettingsException& e) {
            ORLISK_LOG(g_remoteSettingsManagerFsmChannel, orlisk::sev::warning)
                << L"StateGetConfig::OnHttpSuccess: Could not parse response: "
                << boost::diagnostic_information(e);
        }
        // Comes last, since the transition it causes destroys this state.
        outermost_context().Process(done);
    }

    // The response's header lines go with the failure: a refusal's Warning names the server's
    // reason.
    void OnHttpFailure(int code, long status) {
        EvGetConfigDone done;
        done.transferCode = code;
        done.status = status;
        // With status 0 there was no HTTP reply to take header lines from.
        if (status != 0) done.headerLines = http_->GetHeaders();
        outermost_context().Process(done);
    }

    ConfigRequest request_;
    std::shared_ptr<IHttpRequest> http_;
    boost::signals2::scoped_connection success_;
    boost::signals2::scoped_connection failure_;
    std::unique_ptr<AsyncExec> timer_;
};

struct StateGetConfigFailed : sc::state<StateGetConfigFailed, RemoteSettingsManagerFsm> {
    using reactions = sc::transition<EvGetConfig, StateGetConfig>;
    explicit StateGetConfigFailed(my_context context) : my_base(context) {
        // This state is entered from the reaction to EvGetConfigDone, so the cast holds. A
        // withheld request is told apart first: nothing was sent, so there is no status or
        // transfer code to report.
        const auto& done = static_cast<const EvGetConfigDone&>(*triggering_event());
        if (!done.withheldFrom.empty()) {
            outermost_context().manager.OnCredentialsWithheld(done.withheldFrom);
            return;
        }
        // True for status 200 with code 0 and no settings; false for a 503 or a broken transfer,
        // where the status or the code already gives the reason.
        const bool unreadable = done.transferCode == 0 && IsSuccess(done.status) && !done.settings;
        outermost_context().manager.OnConfigurationFailed(
            static_cast<int>(done.transferCode), done.status, done.headerLines, unreadable);
    }
    StateLog log{L"StateGetConfigFailed", L"StateGetConfigFailed"};
};

struct StateGetTickets : sc::state<StateGetTickets, RemoteSettingsManagerFsm> {
    using reactions = sc::custom_reaction<EvGetTicketsDone>;

    explicit StateGetTickets(my_context context) : my_base(context) {
        auto& fsm = outermost_context();
        const auto& settings = *fsm.settings;
        // Connected before Fetch, so that a result reported during that call is heard.
        connection_ = fsm.tickets.ConnectOnTicketsFetched(
            [this](long status, long) { OnTicketsFetched(status); });
        fsm.tickets.SetAccount(settings.GetUserId(L""), settings.GetDomain(L""),
                               settings.GetTicketApiUrl());
        // If the result came during this call, OnTicketsFetched has already dropped connection_,
        // and the check below does not report a second time. The 0 it reports otherwise is no
        // success and leads to StateGetTicketsFailed.
        fsm.tickets.Fetch();
        // A fetch that could not start will never report: the tickets cannot be had.
        if (!fsm.tickets.IsFetching() && connection_) OnTicketsFetched(0);
        entered_ = true;
    }
    ~StateGetTickets() { connection_.reset(); }

    sc::result react(const EvGetTicketsDone& event) {
        ORLISK_LOG(g_remoteSettingsManagerFsmChannel, orlisk::sev::trace)
            << L"StateGetTickets::react(EvGetTicketsDone)";
        // The new settings become current in StateGetNonCriticals, so after a failed fetch the
        // manager keeps its old configuration.
        if (IsSuccess(event.status)) return transit<StateGetNonCriticals>();
        auto& fsm = outermost_context();
        // Either call raises the failure signal, and a listener may answer with a new request.
        // This machine is then parked rather than destroyed, because Process has counted the
        // reaction, so the transit below still has a machine to work on.
        if (const auto refused = fsm.tickets.GetRefusedAddress(); !refused.empty()) {
            fsm.manager.OnCredentialsWithheld(refused);
        } else {
            fsm.manager.OnTicketsFailed(event.status);
        }
        return transit<StateGetTicketsFailed>();
    }

private:
    void OnTicketsFetched(long status) {
        connection_.reset();
        // Never processed inside this state's own entry.
        if (entered_) {
            outermost_context().Process(EvGetTicketsDone(status));
        } else {
            // Queued, and handed to react once the entry is over.
            post_event(EvGetTicketsDone(status));
        }
    }

    StateLog log_{L"StateGetTickets", L"StateGetTickets"};
    IUserTicketManager::Connection connection_;
    bool entered_ = false;
};

// Has no reactions: the machine rests here until the manager replaces or drops it.
struct StateGetTicketsFailed : sc::state<StateGetTicketsFailed, RemoteSettingsManagerFsm> {
    explicit StateGetTicketsFailed(my_context context) : my_base(context) {}
    StateLog log{L"StateGetTicketsFailed", L"StateGetTicketsFailed"};
};

struct StateGetNonCriticals : sc::state<StateGetNonCriticals, RemoteSettingsManagerFsm> {
    explicit StateGetNonCriticals(my_context context) : my_base(context) {
        auto& fsm = outermost_context();
        const auto settings = fsm.settings;
        // Installs the settings and tells the listeners before the labels are requested, so the
        // sign-in does not wait for them. The outcome of the label fetch is just logged.
        fsm.manager.GetConfigStateFetchCompleted(fsm.cache, fsm.documentText, settings);
        labels_ = fsm.phoneLabels.FetchLabels(
            settings->GetLanguage(), [](long, labels::IPhoneLabelManager::Labels&) {
                ORLISK_LOG(g_remoteSettingsManagerFsmChannel, orlisk::sev::trace)
                    << L"OnFetchPhoneLabelsDone: Done fetching";
            });
    }
    ~StateGetNonCriticals() { labels_.reset(); }

    StateLog log{L"StateGetNonCriticals", L"StateGetNonCriticals"};
    labels::IPhoneLabelManager::Connection labels_;
};

sc::result StateGetConfig::Next() {
    auto& fsm = outermost_context();
    // Before the tickets: their API may live on another of the server's hosts.
    fsm.manager.OnConfigurationRead(*fsm.settings, request_);
    // Still the previous configuration, since the new one is installed later; NeedsTickets depends
    // on that to see a change.
    const auto old = fsm.manager.GetRemoteSettings();
    if (NeedsTickets(fsm, *fsm.settings, *old)) return transit<StateGetTickets>();
    return transit<StateGetNonCriticals>();
}

RemoteSettingsManagerFsm::RemoteSettingsManagerFsm(RemoteSettingsManager& manager,
                                                   ISettingsManager& settingsStore,
                                                   IUserTicketManager& tickets,
                                                   labels::IPhoneLabelManager& phoneLabels)
    : manager(manager), settingsStore(settingsStore), tickets(tickets), phoneLabels(phoneLabels) {}

// Leaves the active state while the machine's own fields still exist; the base class destructor
// would do it after they are gone.
RemoteSettingsManagerFsm::~RemoteSettingsManagerFsm() { terminate(); }

// Must come before Deliver: until the initial state is entered, there is no state to react to an
// event.
void RemoteSettingsManagerFsm::Start() { initiate(); }

void RemoteSettingsManagerFsm::Deliver(const EvGetConfig& event) { Process(event); }

// The guard lasts until process_event has also worked through the posted events, and is released
// when a listener throws too. It may hold the last reference to the manager, whose end also
// destroys this machine, so nothing that uses this object may follow.
void RemoteSettingsManagerFsm::Process(const sc::event_base& event) {
    const auto call = manager.EnterFromMachine();
    process_event(event);
}

}  // namespace mdl::rsmfsm
