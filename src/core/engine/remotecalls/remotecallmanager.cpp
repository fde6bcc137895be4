/*
 * Keeps a table of calls by call id, fed by the signals of one dialog subscription. Starting
 * chooses the resource and subscribes; dialogs then create, change or shrink channels. An entry
 * leaves the table on one path only: the channel signals its end, and OnRemoteCallTerminated()
 * erases it and tells the listeners. A stop and the end of the subscription both use that path
 * through TerminateAll(). Click-to-call is independent of the subscription and has one request
 * under way at a time.
 */
#include "engine/remotecalls/remotecallmanager.h"

#include "engine/contacts/guardedrequest.h"
#include "engine/core/addressutils.h"
#include "engine/core/iengine.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/iuaservices.h"
#include "engine/core/iuseraccount.h"
#include "engine/core/stoppablesubscription.h"
#include "engine/remotecalls/remotecallchannel.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "orliskutils/urlescape.h"
#include "orliskutils/urlquery.h"
#include "platform/asyncexec.h"
#include "sip_manager/ua/idialogsubscription.h"
#include "sip_manager/ua/idialoguac.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/message/parseexception.h"

namespace mdl {
namespace {

orlisk::LogChannel g_channel(L"engine");

// Empty when the dialog has no call id, which the handlers never use as a table key.
std::wstring CallIdOf(const DialogInfo& dialog) {
    std::wstring callId;
    dialog.GetCallId(callId);
    return callId;
}

// The slot stays connected as long as a copy of the returned handle exists; a caller that drops
// the result is disconnected at once.
template <class Signal>
IRemoteCallManager::Connection Keep(Signal& signal, typename Signal::slot_type slot) {
    return std::make_shared<boost::signals2::scoped_connection>(signal.connect(std::move(slot)));
}

}  // namespace

RemoteCallManager::RemoteCallManager(IUserAccount& account, IHttpAccount& http,
                                     Network::IServiceManager& group)
    : account_(account), http_(http), group_(group) {}

// Defined here because the header only forward-declares the types behind its unique_ptr members,
// and destroying those needs the complete types.
RemoteCallManager::~RemoteCallManager() = default;

void RemoteCallManager::DoStart() {
    auto profile = account_.GetUserProfile();
    resource_ = profile->getDefaultFrom().uri();
    resource_.user() = "myCalls";
    const auto settings = account_.GetRemoteSettingsManager()->GetRemoteSettings();
    const std::wstring provisioned = settings ? settings->GetCallListUri() : std::wstring();
    if (!provisioned.empty()) {
        try {
            // If parsing throws, nothing is assigned and resource_ keeps the "myCalls" address set
            // above, so the service still subscribes.
            resource_ = sip::Uri(orlisk::ToNarrowString(provisioned));
        } catch (const sip::ParseException&) {
            ORLISK_LOG(g_channel, orlisk::sev::warning)
                << L"RemoteCallManager::DoStart: the call-list URI does not parse: " << provisioned;
        }
    }
    settingsUpdated_ = account_.GetRemoteSettingsManager()->ConnectUpdated(
        [this](const IRemoteSettings& newSettings, const IRemoteSettings& oldSettings,
               RemoteSettingsAction*) { OnSettingsUpdated(newSettings, oldSettings); });
    ORLISK_LOG(g_channel, orlisk::sev::trace) << L"RemoteCallManager::DoStart, using uri "
                                              << orlisk::Utf8ToWideString(resource_.toString());
    StartSubscription(resource_);
}

void RemoteCallManager::StartSubscription(const sip::Uri& resource) {
    // Cuts off the previous subscription's dialog signals first, so that they cannot mix with
    // those of the new one.
    added_.disconnect();
    updated_.disconnect();
    removed_.disconnect();
    subscription_ = account_.GetEngine()->GetUserAgent()->GetDialogUac().Subscribe(
        resource, account_.GetUserProfile());
    added_ = subscription_->ConnectDialogAdded([this](const DialogInfo& d) { OnDialogAdded(d); });
    updated_ =
        subscription_->ConnectDialogUpdated([this](const DialogInfo& d) { OnDialogUpdated(d); });
    removed_ =
        subscription_->ConnectDialogRemoved([this](const DialogInfo& d) { OnDialogRemoved(d); });
    // Assigning to the scoped connection also drops the one to the previous subscription, whose
    // late end would otherwise terminate the new one's calls.
    ended_ = subscription_->ConnectOnTerminated(
        [this](long code, const std::wstring&) { OnSubscriptionTerminated(code); });
    AddStoppable(std::make_shared<StoppableSubscription>(subscription_));
}

void RemoteCallManager::DoStop() {
    // A stopped service must not ask the group for a restart when the settings change.
    settingsUpdated_.reset();
    added_.disconnect();
    updated_.disconnect();
    removed_.disconnect();
    // The null pointer also tells OnSubscriptionTerminated() that this end was asked for, so it
    // does not restart the service.
    subscription_.reset();
    // With the dialog signals disconnected, no removal would end the remaining calls, so they are
    // ended here.
    TerminateAll();
}

void RemoteCallManager::OnSettingsUpdated(const IRemoteSettings& newSettings,
                                          const IRemoteSettings& oldSettings) {
    if (newSettings.GetCallListUri() != oldSettings.GetCallListUri()) group_.RestartService(*this);
}

void RemoteCallManager::OnDialogAdded(const DialogInfo& dialog) {
    const std::wstring callId = CallIdOf(dialog);
    if (callId.empty()) {
        ORLISK_LOG(g_channel, orlisk::sev::warning)
            << L"RemoteCallManager::OnDialogAdded, no CallID";
        return;
    }
    auto known = calls_.find(callId);
    if (known != calls_.end()) {
        ORLISK_LOG(g_channel, orlisk::sev::debug)
            << L"RemoteCallManager::OnDialogAdded, fork of a known call, dialog: " << dialog;
        known->second.channel->AddDialog(dialog);
        return;
    }
    ORLISK_LOG(g_channel, orlisk::sev::debug)
        << L"RemoteCallManager::OnDialogAdded, New remote call, dialog: " << dialog;
    auto channel = std::make_shared<RemoteCallChannel>(account_, dialog);
    // The entry and its end connection are in place before created_ fires, so a listener that
    // calls GetRemoteCalls() finds the new call.
    Item& item = calls_[callId];
    item.channel = channel;
    item.terminated =
        channel->ConnectTerminated([this, callId] { OnRemoteCallTerminated(callId); });
    created_(channel);
}

void RemoteCallManager::OnDialogUpdated(const DialogInfo& dialog) {
    const std::wstring callId = CallIdOf(dialog);
    if (callId.empty()) {
        ORLISK_LOG(g_channel, orlisk::sev::warning)
            << L"RemoteCallManager::OnDialogUpdated, No CallID";
        return;
    }
    // An update for a call never added creates nothing.
    auto known = calls_.find(callId);
    if (known == calls_.end()) return;
    ORLISK_LOG(g_channel, orlisk::sev::debug)
        << L"RemoteCallManager::OnDialogUpdated, dialog: " << dialog;
    known->second.channel->UpdateDialog(dialog);
}

void RemoteCallManager::OnDialogRemoved(const DialogInfo& dialog) {
    // Needs no test for an empty call id: OnDialogAdded() stores no such key, so the lookup just
    // fails.
    auto known = calls_.find(CallIdOf(dialog));
    if (known == calls_.end()) return;
    ORLISK_LOG(g_channel, orlisk::sev::trace)
        << L"RemoteCallManager::OnDialogRemoved: dialog: " << dialog;
    // Copied: the removal may end the call, and with it its entry.
    std::shared_ptr<RemoteCallChannel> channel = known->second.channel;
    channel->RemoveDialog(dialog);
}

void RemoteCallManager::OnSubscriptionTerminated(long code) {
    ORLISK_LOG(g_channel, orlisk::sev::info)
        << L"RemoteCallManager::OnSubscriptionTerminated, Reason " << code;
    // Calls end whatever the code is; after a restart, the dialogs reported by the new
    // subscription create new channels.
    TerminateAll();
    // The server lost the subscription (481), did not answer (504) or could not be reached
    // (0): without a new one the calls on the user's other devices would stay out of view until
    // the next sign-in. Restarted from the loop, as the ending subscription is still signalling.
    if ((code == 0 || code == 481 || code == 504) && subscription_) {
        // Reached only while subscription_ is set, which means the subscription ended without a
        // DoStop().
        restart_ = std::make_unique<AsyncExec>([this] { group_.RestartService(*this); }, 0, true);
    }
}

void RemoteCallManager::TerminateAll() {
    // Each Terminate() erases its entry from calls_, which would invalidate an iterator over the
    // map. The copied pointers avoid that and keep each channel alive until its signal has
    // returned.
    std::vector<std::shared_ptr<RemoteCallChannel>> channels;
    for (const auto& [callId, item] : calls_) channels.push_back(item.channel);
    for (const auto& channel : channels) channel->Terminate();
}

// The id is taken by value because erasing the entry disconnects the very slot whose lambda holds
// the captured one.
void RemoteCallManager::OnRemoteCallTerminated(std::wstring callId) {
    ORLISK_LOG(g_channel, orlisk::sev::trace)
        << L"RemoteCallManager::OnRemoteCallTerminated" << callId;
    auto known = calls_.find(callId);
    if (known == calls_.end()) return;
    // Copied before the erase, so listeners receive a live call, while GetRemoteCalls() no longer
    // lists it when they are told.
    CallPtr channel = known->second.channel;
    calls_.erase(known);
    terminated_(channel);
}

std::vector<IRemoteCallManager::CallPtr> RemoteCallManager::GetRemoteCalls() const {
    // A snapshot in call id order: calls may end while the caller walks it, and its pointers keep
    // them alive.
    std::vector<CallPtr> calls;
    for (const auto& [callId, item] : calls_) calls.push_back(item.channel);
    return calls;
}

IRemoteCallManager::Connection RemoteCallManager::ConnectOnRemoteCallCreated(CallSlot slot) {
    return Keep(created_, std::move(slot));
}

IRemoteCallManager::Connection RemoteCallManager::ConnectOnRemoteCallTerminated(CallSlot slot) {
    return Keep(terminated_, std::move(slot));
}

IRemoteCallManager::Connection RemoteCallManager::ConnectClickToCallResult(
    std::function<void(int)> slot) {
    return Keep(clickToCallResult_, std::move(slot));
}

// True means only that the request was sent; the outcome comes through ConnectClickToCallResult().
// False means that no click-to-call URL is provisioned, and then no result follows.
bool RemoteCallManager::RequestClickToCall(const sip::NameAddr& answerPlace,
                                           const sip::NameAddr& target) {
    const auto settings = account_.GetRemoteSettingsManager()->GetRemoteSettings();
    const std::wstring address = settings ? settings->GetClickToCallUrl() : std::wstring();
    if (address.empty()) return false;
    orlisk::UrlQuery query(address);
    // The addresses' URIs: a name-address's brackets and header parameters are no part of them.
    query.AddParameter(L"phonenum", orlisk::UrlEscape(NameAddrToString(answerPlace.uri()), true));
    query.AddParameter(L"called", orlisk::UrlEscape(NameAddrToString(target.uri()), true));
    // Disconnected before the old request is replaced, so that its cancellation cannot be reported
    // as the result of the new one.
    clickSucceeded_.disconnect();
    clickFailed_.disconnect();
    // A second request cancels the first: its answer never arrives.
    clickToCall_ = MakeGuardedRequest(http_, query.ToString());
    // Both slots are connected before Get(), so even an immediate answer is reported. Success is
    // always 0.
    clickSucceeded_ = clickToCall_->ConnectOnSuccess([this](long) { clickToCallResult_(0); });
    // A transfer code takes precedence over the HTTP status: code 0 with status 403 reports 403,
    // code 7 with status 403 reports 7.
    clickFailed_ = clickToCall_->ConnectOnFailure([this](int transferCode, long status) {
        clickToCallResult_(transferCode != 0 ? transferCode : static_cast<int>(status));
    });
    clickToCall_->Get();
    return true;
}

}  // namespace mdl
