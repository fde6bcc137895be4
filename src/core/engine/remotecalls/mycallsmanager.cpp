/*
 * Keeps a list of HTTP call channels in step with the remote calls the base manager reports.
 * Channels enter the list through Add, whether asked for by a create function or made by Adopt.
 * They leave it when their placement is refused, when their remote call ends, or in DoStop. A
 * reported call is first matched by id to a listed channel, else parked in held_ while a placed
 * call is unnamed, else passed to Adopt, which filters it. A channel being named or refused runs
 * ReleaseHeld, which takes the parked calls through the same steps again.
 */
#include "engine/remotecalls/mycallsmanager.h"

#include <algorithm>
#include <exception>

#include "engine/core/contact.h"
#include "engine/core/iremotecallchannel.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/isettingsmanager.h"
#include "engine/core/iuseraccount.h"
#include "engine/core/remoteid.h"
#include "engine/remotecalls/callcontrolmanager.h"
#include "engine/remotecalls/useraddress.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "sipstack/message/nameaddr.h"

namespace mdl {
namespace {

orlisk::LogChannel g_channel(L"engine");

// Key, among the parameters of a remote call's local target, of the call id that the CTI call
// started with.
const wchar_t* const kInitialCallId = L"orlisk-cti-initial-callid";

// Wraps the connection in a shared scoped_connection: the slot stays connected until the last copy
// of the returned handle is dropped, so a caller that ignores the result is disconnected at once.
template <class Signal>
IMyCallManager::Connection Keep(Signal& signal, typename Signal::slot_type slot) {
    return std::make_shared<boost::signals2::scoped_connection>(signal.connect(std::move(slot)));
}

RemoteId FromOf(const IRemoteCallChannel& call) {
    RemoteId party;
    call.GetFrom(party);
    return party;
}

RemoteId ToOf(const IRemoteCallChannel& call) {
    RemoteId party;
    call.GetTo(party);
    return party;
}

}  // namespace

MyCallsManager::MyCallsManager(IUserAccount& account, IHttpAccount& http,
                               Network::IServiceManager& group,
                               const HttpCallChannel::Services& channelServices,
                               std::shared_ptr<callcontrol::CallControlManager> accountControl)
    : RemoteCallManager(account, http, group),
      account_(account),
      channelServices_(channelServices),
      accountControl_(std::move(accountControl)) {
    // The handlers capture `this` without owning it, which holds because the connections are
    // members and end with the manager.
    remoteCreated_ = RemoteCallManager::ConnectOnRemoteCallCreated(
        [this](const CallPtr& call) { OnRemoteCallCreated(call); });
    remoteTerminated_ = RemoteCallManager::ConnectOnRemoteCallTerminated(
        [this](const CallPtr& call) { OnRemoteCallTerminated(call); });
}

MyCallsManager::~MyCallsManager() = default;

// Reads the setting on each call, so a change applies from the next remote call on. An unset value
// counts as off.
bool MyCallsManager::IsCallControlEnabled() const {
    return account_.GetSettingsManager()->GetInt(L"/general/enable-call-control", 0) != 0;
}

std::shared_ptr<ILocalCallChannel> MyCallsManager::CreateHttpChannel(
    const std::wstring& destination, std::shared_ptr<Contact> contact,
    const std::wstring& deviceType, const std::wstring& answerPlaceType) {
    // The CTI call id starts empty, so BindToPlacedChannel passes this channel over until the
    // server names the call.
    auto channel = HttpCallChannel::Create(channelServices_, destination, contact.get(), deviceType,
                                           answerPlaceType, L"");
    Add(channel, L"MyCallsManager::CreateHttpChannel: Number of calls: ");
    return channel;
}

// Returns null, with a warning logged, when no contact can be built from the address; no channel
// is then listed or announced.
std::shared_ptr<ILocalCallChannel> MyCallsManager::CreateHttpChannelForAddress(
    const sip::NameAddr& target, const std::wstring& deviceType,
    const std::wstring& answerPlaceType) {
    std::shared_ptr<Contact> contact;
    try {
        contact = std::make_shared<Contact>(account_.GetContactServices(), RemoteId(target, false));
    } catch (const std::exception& e) {
        ORLISK_LOG(g_channel, orlisk::sev::warning)
            << L"MyCallsManager::CreateHttpChannelForAddress: no party: " << e.what();
        return nullptr;
    }
    // Read before the call below, because function arguments have no fixed order of evaluation and
    // `contact` might already be moved from.
    const std::wstring address = contact->GetRemoteId().GetAddress();
    return CreateHttpChannel(address, std::move(contact), deviceType, answerPlaceType);
}

// Takes the caller as the far party and uses the remote call only as a source of data. The channel
// is not bound here; with a non-empty `ctiCallId` a later matching dialog can still bind to it.
MyCallsManager::ChannelPtr MyCallsManager::CreateHttpChannel(
    const std::shared_ptr<IRemoteCallChannel>& remoteCall, const std::wstring& ctiCallId) {
    const RemoteId from = FromOf(*remoteCall);
    const Contact contact(account_.GetContactServices(), from);
    const std::wstring device =
        accountControl_ ? accountControl_->GetSelectedDeviceType() : std::wstring(L"none");
    auto channel = HttpCallChannel::Create(channelServices_, from.GetAddress(), &contact, device,
                                           remoteCall->GetFromAnswerPlace(), ctiCallId);
    Add(channel, L"MyCallsManager::CreateHttpChannel: Number of calls: ");
    return channel;
}

void MyCallsManager::Add(const std::shared_ptr<HttpCallChannel>& channel, const wchar_t* where,
                         const CallPtr& remoteCall) {
    // The slot holds a raw pointer because a shared one, stored in the channel's own signal, would
    // keep the channel alive for ever. The pointer stays valid since the entry owns both the
    // channel and the connection.
    HttpCallChannel* raw = channel.get();
    channels_.push_back(
        {channel, channel->ConnectStateChanged([this, raw](const ILocalCallChannel::ChannelPtr&) {
             OnChannelStateChanged(raw);
         }),
         channel->ConnectCallIdNamed([this] { ReleaseHeld(); })});
    ORLISK_LOG(g_channel, orlisk::sev::trace) << where << channels_.size();
    // Binding comes after listing, so state changes it raises already reach the manager, and
    // before the announcement, so observers receive a channel that has its remote call.
    if (remoteCall) channel->SetRemoteCallChannel(remoteCall);
    channelCreated_(channel);
}

void MyCallsManager::OnChannelStateChanged(HttpCallChannel* channel) {
    // Other states leave the list alone; the normal end of a call arrives through
    // OnRemoteCallTerminated.
    if (channel->GetCallState() != IHttpCallChannel::kMakeCallRefused) return;
    for (auto it = channels_.begin(); it != channels_.end(); ++it) {
        if (it->channel.get() != channel) continue;
        // The entry holds the connection that runs this: keep both until the signal is out.
        Entry gone = std::move(*it);
        channels_.erase(it);
        channelTerminated_(gone.channel);
        ReleaseHeld();
        return;
    }
}

void MyCallsManager::OnRemoteCallCreated(const CallPtr& remoteCall) {
    ORLISK_LOG(g_channel, orlisk::sev::trace)
        << L"MyCallsManager::OnRemoteCallCreated: callId=" << remoteCall->GetCallId();
    if (!IsCallControlEnabled()) {
        ORLISK_LOG(g_channel, orlisk::sev::trace)
            << L"MyCallsManager::OnRemoteCallCreated: CTI not enabled";
        return;
    }
    // Tried before the wait check, so a dialog that matches a named channel binds at once even if
    // another placed call is still unnamed.
    if (BindToPlacedChannel(remoteCall)) return;
    if (AnyAwaitsCallId()) {
        ORLISK_LOG(g_channel, orlisk::sev::trace)
            << L"MyCallsManager::OnRemoteCallCreated: held until the placed calls are named: "
            << remoteCall->GetCallId();
        held_.push_back(remoteCall);
        return;
    }
    Adopt(remoteCall);
}

// Matches on the dialog's own call id or on its initial one. For example, a channel named "A7"
// takes a dialog with call id "B2" whose initial id is "A7". A channel that already has a remote
// call is skipped, so a second dialog never replaces the first.
bool MyCallsManager::BindToPlacedChannel(const CallPtr& remoteCall) {
    IRemoteCallChannel::Params params;
    remoteCall->GetLocalTargetParams(params);
    const auto initial = params.find(kInitialCallId);
    const std::wstring initialCallId = initial == params.end() ? L"" : initial->second;
    for (const Entry& entry : channels_) {
        const std::wstring cti = entry.channel->GetCtiCallId();
        // Only a call id the server named binds: an empty one would take any call.
        if (cti.empty() || entry.channel->GetRemoteCallChannel()) continue;
        if (cti == remoteCall->GetCallId() || cti == initialCallId) {
            entry.channel->SetRemoteCallChannel(remoteCall);
            return true;
        }
    }
    return false;
}

bool MyCallsManager::AnyAwaitsCallId() const {
    return std::any_of(channels_.begin(), channels_.end(),
                       [](const Entry& entry) { return entry.channel->AwaitsCallId(); });
}

void MyCallsManager::ReleaseHeld() {
    if (held_.empty()) return;
    // Works on a moved-out copy, because the loop refills held_ and Adopt raises signals whose
    // observers may come back here.
    const std::vector<CallPtr> held = std::move(held_);
    held_.clear();
    for (const CallPtr& remoteCall : held) {
        if (BindToPlacedChannel(remoteCall)) continue;
        // Asked again for each call. With X and Y held and two placed calls P and Q, naming P
        // after X binds X, while Y goes back to wait for Q.
        if (AnyAwaitsCallId()) {
            held_.push_back(remoteCall);
        } else {
            Adopt(remoteCall);
        }
    }
}

void MyCallsManager::Adopt(const CallPtr& remoteCall) {
    const RemoteId from = FromOf(*remoteCall);
    const RemoteId to = ToOf(*remoteCall);
    const auto settings = account_.GetRemoteSettingsManager()->GetRemoteSettings();
    const bool fromUser = IsUserAddress(from.GetAddress(), settings.get());
    if (!fromUser && !IsUserAddress(to.GetAddress(), settings.get())) {
        ORLISK_LOG(g_channel, orlisk::sev::trace)
            << L"MyCallsManager::Adopt: not my call, to:" << to.GetAddress() << L", from: "
            << from.GetAddress();
        return;
    }
    const std::wstring fromPlace = remoteCall->GetFromAnswerPlace();
    const std::wstring toPlace = remoteCall->GetToAnswerPlace();
    // One controllable end is enough, whichever side the user is on.
    const bool controllable = accountControl_ && (accountControl_->SupportsCallControl(fromPlace) ||
                                                  accountControl_->SupportsCallControl(toPlace));
    if (!controllable) {
        ORLISK_LOG(g_channel, orlisk::sev::trace)
            << L"MyCallsManager::Adopt: Cannot control any of these answer places: " << fromPlace
            << L", " << toPlace;
        return;
    }
    DialogInfo::State state{};
    // A call that has already ended gets no channel, since no later termination report would
    // remove it. If the state cannot be read, the call is adopted.
    if (remoteCall->GetState(state) && state == DialogInfo::terminated) return;
    // When both ends are the user's own addresses, the called side counts as the far party.
    RemoteId far = fromUser ? to : from;
    if (!far.IsAnonymous()) far.SetAsserted(true);
    const Contact contact(account_.GetContactServices(), far);
    auto channel = HttpCallChannel::CreateForRemoteCall(channelServices_, far.GetAddress(), contact,
                                                        remoteCall);
    Add(channel, L"MyCallsManager::OnRemoteCallCreated: Number of calls: ", remoteCall);
}

void MyCallsManager::OnRemoteCallTerminated(const CallPtr& remoteCall) {
    const std::wstring callId = remoteCall->GetCallId();
    ORLISK_LOG(g_channel, orlisk::sev::trace)
        << L"MyCallsManager::OnRemoteCallTerminated: callId=" << callId;
    // A call that ends while waiting must leave the queue, or ReleaseHeld would still offer it for
    // binding or adoption.
    std::erase(held_, remoteCall);
    if (auto channel = TakeHttpChannel(callId)) channelTerminated_(channel);
    ORLISK_LOG(g_channel, orlisk::sev::trace)
        << L"MyCallsManager::OnRemoteCallTerminated: Number of calls: " << channels_.size();
}

std::shared_ptr<HttpCallChannel> MyCallsManager::TakeHttpChannel(const std::wstring& callId) {
    if (!IsCallControlEnabled()) return nullptr;
    for (auto it = channels_.begin(); it != channels_.end(); ++it) {
        if (it->channel->GetCallId() != callId) continue;
        // Copied before the erase, which destroys the entry and its connections; the caller can
        // still announce the channel.
        auto channel = it->channel;
        channels_.erase(it);
        return channel;
    }
    return nullptr;
}

void MyCallsManager::DoStop() {
    ORLISK_LOG(g_channel, orlisk::sev::trace)
        << L"MyCallsManager::DoStop: Number of calls: " << channels_.size();
    RemoteCallManager::DoStop();
    held_.clear();
    // Emptying the list first means a state change raised by Stop finds no entry in
    // OnChannelStateChanged, so the loop is not disturbed and no termination is announced from
    // there.
    const std::vector<Entry> held = std::move(channels_);
    channels_.clear();
    for (const Entry& entry : held) entry.channel->Stop();
}

IMyCallManager::Connection MyCallsManager::ConnectHttpChannelCreated(ChannelSlot slot) {
    return Keep(channelCreated_, std::move(slot));
}

IMyCallManager::Connection MyCallsManager::ConnectHttpChannelTerminated(ChannelSlot slot) {
    return Keep(channelTerminated_, std::move(slot));
}

// Returns a copy, so callers can iterate over it while channels come and go.
std::vector<MyCallsManager::ChannelPtr> MyCallsManager::GetHttpChannels() const {
    std::vector<ChannelPtr> channels;
    channels.reserve(channels_.size());
    for (const Entry& entry : channels_) channels.push_back(entry.channel);
    return channels;
}

}  // namespace mdl
