/*
 * Holds the account's current provisioned configuration and runs the requests that replace it,
 * each in a fresh state machine. Every request ends in StartMachine, which retires the old machine
 * and hands a new one the address and credentials kept here. The machine calls back with a
 * finished configuration, which is installed, announced and given a refresh timer, or with a
 * failure, which is stored and then announced. The timer, or a lookup that misses, leads back to
 * StartMachine with the same address and credentials.
 */
#include "engine/remotesettings/remotesettingsmanager.h"

#include <algorithm>
#include <boost/signals2/signal.hpp>
#include <chrono>

#include "engine/core/iengine.h"
#include "engine/core/isettingsmanager.h"
#include "engine/core/iuseraccount.h"
#include "engine/core/storedactivationinfo.h"
#include "engine/http/httpmanager.h"
#include "engine/http/serverorigins.h"
#include "engine/remotesettings/configrequest.h"
#include "engine/remotesettings/configurationcachewriter.h"
#include "engine/remotesettings/remotesettings.h"
#include "engine/remotesettings/remotesettingsmanagerfsm.h"
#include "engine/remotesettings/rsmdata.h"
#include "engine/rest/iuserticketmanager.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/randomnumber.h"
#include "orliskutils/textconversion.h"
#include "orliskutils/urlescape.h"
#include "orliskutils/urlquery.h"
#include "platform/asyncexec.h"
#include "platform/asyncexec1.h"
#include "platform/isecurity.h"

namespace mdl {

namespace {

orlisk::LogChannel g_remoteSettingsManagerChannel(L"remotesettingsmanager");

constexpr int kMinimumExpirySeconds = 60;
constexpr int kLongExpirySeconds = 3600;
// A short-lived configuration is fetched again at half its life, but never sooner than this.
constexpr int kMinimumShortRefreshSeconds = 300;
constexpr int kRefreshSpreadSeconds = 29;
constexpr int kMissedLookupRefreshMs = 5000;

std::int64_t SystemSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The returned handle owns the connection: the slot is disconnected when its last copy goes.
template <typename Signal, typename Slot>
IStoppable::Connection Connect(Signal& signal, Slot slot) {
    return std::make_shared<boost::signals2::scoped_connection>(signal.connect(std::move(slot)));
}

}  // namespace

// One reaction of the state machine under way, a scope guard: it keeps the manager alive (a
// listener of the signals the reaction raises may let it go; it goes when the reaction is over)
// and counts the reaction, so that a machine replaced meanwhile is retired rather than destroyed
// under its own reaction, also when a listener throws.
class RemoteSettingsManager::MachineCall {
public:
    explicit MachineCall(std::shared_ptr<RemoteSettingsManager> manager)
        : manager_(std::move(manager)) {
        ++manager_->callsFromMachine_;
    }
    // Runs before manager_ is released, so the count is changed on a live manager even if this
    // guard holds the last reference.
    ~MachineCall() { --manager_->callsFromMachine_; }
    MachineCall(const MachineCall&) = delete;
    MachineCall& operator=(const MachineCall&) = delete;

private:
    std::shared_ptr<RemoteSettingsManager> manager_;
};

struct RemoteSettingsManager::Signals {
    boost::signals2::signal<void()> stopped;
    boost::signals2::signal<void(const IRemoteSettings&, const IRemoteSettings&,
                                 RemoteSettingsAction*)>
        updated;
    boost::signals2::signal<void()> updateFailed;
    boost::signals2::signal<void(const SignOutReason&)> signOut;
};

std::shared_ptr<RemoteSettingsManager> RemoteSettingsManager::Create(
    IUserAccount& account, IUserTicketManager& tickets, labels::IPhoneLabelManager& phoneLabels,
    ServerOrigins& origins, Options options) {
    // std::make_shared cannot reach the private constructor, hence the plain new. Shared ownership
    // is required: Stop and EnterFromMachine call shared_from_this, which throws on an object that
    // no shared_ptr owns.
    return std::shared_ptr<RemoteSettingsManager>(
        new RemoteSettingsManager(account, tickets, phoneLabels, origins, std::move(options)));
}

RemoteSettingsManager::RemoteSettingsManager(IUserAccount& account, IUserTicketManager& tickets,
                                             labels::IPhoneLabelManager& phoneLabels,
                                             ServerOrigins& origins, Options options)
    : account_(account),
      tickets_(tickets),
      phoneLabels_(phoneLabels),
      origins_(origins),
      security_(options.security ? std::move(options.security) : ISecurity::Instance()),
      clock_(options.clock ? std::move(options.clock) : SystemSeconds),
      signals_(std::make_unique<Signals>()),
      cacheWriter_(std::make_unique<ConfigurationCacheWriter>(security_)) {
    // Starts with an empty configuration, so current_ is not null before the first download and
    // the first update has old settings to compare with.
    Install(std::make_shared<RemoteSettings>());
}

RemoteSettingsManager::~RemoteSettingsManager() {
    // The machines go first, while the members and references they use still exist; then the
    // timers, whose callbacks capture this object.
    fsm_.reset();
    retired_.clear();
    retiredCleanup_.reset();
    refreshTimer_.reset();
    failure_.reset();
    pendingSignOut_.reset();
}

std::shared_ptr<void> RemoteSettingsManager::EnterFromMachine() {
    return std::make_shared<MachineCall>(shared_from_this());
}

// Tickets, timers and the machine are stopped before the signal, so listeners find no request
// running. IsStarted still returns true for them, because the flag is cleared last.
void RemoteSettingsManager::Stop() {
    if (!started_) return;
    // A listener of the stopped signal may let this manager go.
    const auto keep = shared_from_this();
    tickets_.ForceStop();
    pendingSignOut_.reset();
    refreshTimer_.reset();
    RetireMachine();
    signals_->stopped();
    started_ = false;
}

// Unlike Stop, works whether started or not and does not raise the stopped signal.
void RemoteSettingsManager::ForceStop() {
    pendingSignOut_.reset();
    refreshTimer_.reset();
    tickets_.ForceStop();
    RetireMachine();
    started_ = false;
}

IStoppable::Connection RemoteSettingsManager::ConnectOnStopped(std::function<void()> slot) {
    return Connect(signals_->stopped, std::move(slot));
}

void RemoteSettingsManager::Start() { started_ = true; }
bool RemoteSettingsManager::IsStarted() const { return started_; }

void RemoteSettingsManager::RequestConfiguration(const std::wstring& url, const std::wstring& user,
                                                 const std::wstring& password) {
    Request(url, user, password, true);
}

void RemoteSettingsManager::RequestCachedConfiguration(const std::wstring& url,
                                                       const std::wstring& user,
                                                       const std::wstring& password) {
    Request(url, user, password, false);
}

void RemoteSettingsManager::Request(const std::wstring& url, const std::wstring& user,
                                    const std::wstring& password, bool force) {
    ISettingsManager& settings = *account_.GetSettingsManager();
    // A server address without a scheme means TLS, as it does for the server's origin.
    const std::wstring address = url.find(L"://") == std::wstring::npos ? L"https://" + url : url;
    orlisk::UrlQuery query(address);
    query.AddParameter(L"version", orlisk::UrlEscape(settings.GetApplicationVersion(), true));
    // The activation ticket goes only to an address among the server's own origins, and a
    // parameter the caller already put in the address is left as it is.
    if (!query.HasParameter(L"t") && origins_.Contains(address)) {
        // An unreadable activation record counts as none (StoredActivationInfo logs it).
        if (const auto activation = StoredActivationInfo(settings)) {
            query.AddParameter(L"t", orlisk::UrlEscape(activation->ticket, true));
        }
    }
    configurationUrl_ = query.ToString();
    user_ = user;
    password_ = password;
    StartMachine(force);
}

void RemoteSettingsManager::StartMachine(bool force) {
    auto fsm = std::make_unique<rsmfsm::RemoteSettingsManagerFsm>(
        *this, *account_.GetSettingsManager(), tickets_, phoneLabels_);
    RetireMachine();
    fsm_ = std::move(fsm);
    // Start enters the initial state that Deliver needs. Deliver can get as far as the failure
    // signal before it returns, for instance with a plain http address, so listeners may run
    // inside the request call.
    fsm_->Start();
    rsmfsm::ConfigRequest request{user_, password_, configurationUrl_,
                                  account_.GetEngine()->GetHttpManager()};
    fsm_->Deliver(rsmfsm::EvGetConfig(std::move(request), force));
}

// A machine is destroyed at once unless one of its reactions is calling into this manager (a
// listener asked for a new request from inside a signal); then it goes when the loop next runs.
void RemoteSettingsManager::RetireMachine() {
    if (!fsm_) return;
    if (callsFromMachine_ == 0) {
        fsm_.reset();
        return;
    }
    // If two machines are replaced before the loop runs, both are parked here; the second cleanup
    // timer takes the place of the first and clears both.
    retired_.push_back(std::move(fsm_));
    retiredCleanup_ = std::make_unique<AsyncExec>([this] { retired_.clear(); }, 0, true);
}

std::shared_ptr<IRemoteSettings> RemoteSettingsManager::GetRemoteSettings() const {
    return current_;
}
void RemoteSettingsManager::GetConfigurationText(std::string& text) const {
    text = configurationText_;
}
bool RemoteSettingsManager::HasFailure() const { return failure_ != nullptr; }
// The pointer is good until the next failure replaces the object or the next successful update
// clears it, so callers must not keep it.
const RemoteSettingsFailure* RemoteSettingsManager::GetFailure() const { return failure_.get(); }

IStoppable::Connection RemoteSettingsManager::ConnectUpdated(UpdatedSlot slot) {
    return Connect(signals_->updated, std::move(slot));
}
IStoppable::Connection RemoteSettingsManager::ConnectUpdateFailed(std::function<void()> slot) {
    return Connect(signals_->updateFailed, std::move(slot));
}
IStoppable::Connection RemoteSettingsManager::ConnectSignOut(
    std::function<void(const SignOutReason&)> slot) {
    return Connect(signals_->signOut, std::move(slot));
}

void RemoteSettingsManager::Install(std::shared_ptr<RemoteSettings> settings) {
    current_ = std::move(settings);
    // The connection lasts as long as the settings object, which readers may keep after this
    // manager is gone: then a miss is no longer heard.
    current_->ConnectSettingNotFound([this, alive = std::weak_ptr<bool>(alive_)](
                                         const std::wstring& kind, const std::wstring& id) {
        if (alive.lock()) OnSettingNotFound(kind, id);
    });
}

void RemoteSettingsManager::GetConfigStateFetchCompleted(std::shared_ptr<RSMData> cache,
                                                         const std::string& documentText,
                                                         std::shared_ptr<RemoteSettings> settings) {
    ORLISK_LOG(g_remoteSettingsManagerChannel, orlisk::sev::debug)
        << L"RemoteSettingsManager::GetConfigStateFetchCompleted: done";
    // Listeners get the old settings to compare with. The new ones are installed first, so a
    // listener that calls GetRemoteSettings or GetConfigurationText already sees the new
    // configuration.
    const std::shared_ptr<RemoteSettings> old = current_;
    Install(std::move(settings));
    configurationText_ = documentText;
    RemoteSettingsAction action;
    signals_->updated(*current_, *old, &action);
    // Cleared after the signal: while the listeners run, HasFailure still reports a failure from
    // before this update.
    failure_.reset();
    // The listeners share one action object, so a later one can overwrite the reason of an earlier
    // one. Signing out here would run inside a reaction of the machine; the timer moves it to the
    // loop.
    if (action.signOut) {
        pendingSignOut_.reset();
        pendingSignOut_ = std::make_unique<AsyncExec1<SignOutReason>>(
            [this](const SignOutReason& reason) {
                // Signing out may let this manager go, and with it this timer.
                const auto keep = shared_from_this();
                account_.SignOut(reason);
            },
            action.reason, 0, true);
    }
    ScheduleRefresh(cache->ExpiresIn(Now()));
}

void RemoteSettingsManager::CacheConfiguration(const rsmfsm::ConfigRequest& request,
                                               const std::string& documentText,
                                               int expiresSeconds) {
    cacheWriter_->Write(*account_.GetSettingsManager(), request, documentText, expiresSeconds,
                        Now());
}

// Derives the delay to the next download from the remaining life, raised to 60 seconds if lower.
// From 3600 up the delay is the whole value plus a random part, which spreads the requests of many
// clients. Below that it is half, but at least 300: 2000 gives 1000, 400 gives 300, and an expired
// -5 becomes 60 and also gives 300.
void RemoteSettingsManager::ScheduleRefresh(int expiresIn) {
    refreshSeconds_ = std::max(expiresIn, kMinimumExpirySeconds);
    if (refreshSeconds_ >= kLongExpirySeconds) {
        ScheduleGet(refreshSeconds_ + orlisk::GetRandomNumber(kRefreshSpreadSeconds));
    } else {
        ScheduleGet(std::max(refreshSeconds_ / 2, kMinimumShortRefreshSeconds));
    }
}

void RemoteSettingsManager::ScheduleGet(int seconds) {
    ORLISK_LOG(g_remoteSettingsManagerChannel, orlisk::sev::debug)
        << L"RemoteSettingsManager::ScheduleGet: " << refreshSeconds_;
    // There is one refresh timer: arming it drops a pending one, also the short one set after a
    // missed lookup.
    refreshTimer_.reset();
    refreshTimer_ = std::make_unique<AsyncExec>([this] { OnExpires(); }, seconds * 1000, true);
}

void RemoteSettingsManager::OnExpires() {
    ORLISK_LOG(g_remoteSettingsManagerChannel, orlisk::sev::debug)
        << L"RemoteSettingsManager::OnExpires: Config has expired. Starting new download";
    // Forced, so the cache is not consulted: the point is to get a newer document.
    StartMachine(true);
}

void RemoteSettingsManager::OnSettingNotFound(const std::wstring& kind, const std::wstring& id) {
    ORLISK_LOG(g_remoteSettingsManagerChannel, orlisk::sev::warning)
        << L"RemoteSettingsManager::OnSettingNotFound: " << kind << L": " << id
        << L". Scheduling new config download";
    // Takes the place of the regular refresh and starts over at each miss, so a burst gives one
    // download: misses at 0 and 3 seconds lead to a download at 8 seconds. The regular refresh is
    // armed again once a configuration arrives.
    refreshTimer_.reset();
    refreshTimer_ =
        std::make_unique<AsyncExec>([this] { OnExpires(); }, kMissedLookupRefreshMs, true);
}

// Builds a new failure, so nothing of an earlier one remains, and stores it before the signal, so
// listeners can read it through GetFailure. A status takes precedence over the transfer code: 401
// with a nonzero code records 401 and the header lines. An unreadable reply with status 200
// records both the 200 and the error.
void RemoteSettingsManager::OnConfigurationFailed(int transferCode, long status,
                                                  const std::list<std::wstring>& headerLines,
                                                  bool unreadable) {
    failure_ = std::make_unique<RemoteSettingsFailure>();
    if (status != 0) {
        failure_->hasHttpStatus = 1;
        failure_->httpStatus = static_cast<int>(status);
        failure_->headerLines = headerLines;
    } else if (transferCode != 0) {
        failure_->hasTransferCode = 1;
        failure_->transferCode = transferCode;
    }
    if (unreadable) failure_->error = SettingsException();
    signals_->updateFailed();
}

void RemoteSettingsManager::OnCredentialsWithheld(const std::wstring& address) {
    failure_ = std::make_unique<RemoteSettingsFailure>();
    failure_->credentialsWithheldFrom = address;
    signals_->updateFailed();
}

void RemoteSettingsManager::OnConfigurationRead(const RemoteSettings& settings,
                                                const rsmfsm::ConfigRequest& request) {
    // Without an HTTP manager the certificates count as not checked.
    origins_.Provision(request.url,
                       request.httpManager && request.httpManager->ChecksCertificates(),
                       settings.GetServiceAddresses());
}

// Status 0 arrives here when the ticket fetch could not start.
void RemoteSettingsManager::OnTicketsFailed(long status) {
    failure_ = std::make_unique<RemoteSettingsFailure>();
    failure_->hasHttpStatus = 1;
    failure_->httpStatus = static_cast<int>(status);
    signals_->updateFailed();
}

}  // namespace mdl
