/*
 * Merges the dialogs that share one call id into a single view of a call. Adding, changing or
 * removing a dialog leads to Update(), which copies the dialog that matters into current_, reads
 * both sides from it and derives the status, the flags and the pick-up record; removing the last
 * one leads to Terminate() instead. The getters answer from current_ and those derived fields, so
 * they still work once no dialog is left. PickUp() turns the stored record into an outgoing call
 * that replaces one leg.
 */
#include "engine/remotecalls/remotecallchannel.h"

#include <charconv>

#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/iuseraccount.h"
#include "engine/media/replacecallinfo.h"
#include "engine/media/rtpdirection.h"
#include "engine/remotecalls/useraddress.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "sipstack/dum/userprofile.h"

namespace mdl {
namespace {

orlisk::LogChannel g_channel(L"engine");

// Only for the log: how many remote calls are alive.
int g_liveChannels = 0;

// Target parameter whose value "queued" or "parked" marks a side; GetMediaService() passes on the
// remote side's value unchanged.
const std::wstring kMediaService = L"orlisk-media-service";

std::wstring Param(const DialogInfo::Params& params, const std::wstring& name) {
    auto it = params.find(name);
    return it == params.end() ? std::wstring() : it->second;
}

// The getter's bool is dropped, so callers test the text itself for being empty, as RecordPickup()
// does.
std::wstring Text(bool (DialogInfo::*get)(std::wstring&) const, const DialogInfo& dialog) {
    std::wstring text;
    (dialog.*get)(text);
    return text;
}

// Early forks first, then confirmed ones (a dialog without a state counts as confirmed), else
// the first dialog; ties go to the smaller id.
const DialogInfo& ChooseCurrent(const std::map<std::wstring, DialogInfo>& dialogs) {
    // Two passes, so that an early dialog wins whatever its id: with "a" confirmed and "b" early,
    // "b" is returned.
    for (const auto& [id, dialog] : dialogs) {
        DialogInfo::State state{};
        if (dialog.GetState(state) && state == DialogInfo::early) return dialog;
    }
    for (const auto& [id, dialog] : dialogs) {
        DialogInfo::State state{};
        if (!dialog.GetState(state) || state == DialogInfo::confirmed) return dialog;
    }
    // Needs at least one dialog; Update() returns early on an empty map and so never gets here
    // with one.
    return dialogs.begin()->second;
}

// Queued wins over parked, and both count only once the dialog is confirmed: an early dialog on a
// queued side still reads "Ringing".
std::wstring StatusText(const DialogInfo& dialog, bool queued, bool parked) {
    DialogInfo::State state{};
    if (!dialog.GetState(state)) return L"Disconnected";
    switch (state) {
        case DialogInfo::trying:
        case DialogInfo::proceeding:
        case DialogInfo::early: return L"Ringing";
        case DialogInfo::confirmed: return queued ? L"Queued" : parked ? L"Parked" : L"Connected";
        case DialogInfo::terminated: break;
    }
    return L"Disconnected";
}

}  // namespace

RemoteCallChannel::RemoteCallChannel(IUserAccount& account, const DialogInfo& first)
    : account_(account), current_(first), lastUpdate_(std::chrono::steady_clock::now()) {
    ++g_liveChannels;
    ORLISK_LOG(g_channel, orlisk::sev::info)
        << L"Created remote call " << Text(&DialogInfo::GetCallId, first)
        << L" Nb remoteCallChannel: " << g_liveChannels;
    // Runs Update(), so the derived fields are filled before anyone can hold the object or connect
    // to its signals.
    AddDialog(first);
    if (ILocalCallManager* local = account_.GetLocalCallManager()) {
        // The local call that changed does not matter: either event just repeats the whole update,
        // which asks TestLocalCall() again.
        auto rerun = [this](const ILocalCallManager::ChannelPtr&) { Update(); };
        localCreated_ = local->ConnectCallCreated(rerun);
        localTerminated_ = local->ConnectCallTerminated(rerun);
    }
    lastUpdate_ = std::chrono::steady_clock::now();
}

RemoteCallChannel::~RemoteCallChannel() {
    --g_liveChannels;
    ORLISK_LOG(g_channel, orlisk::sev::info)
        << L"Delete remote call " << GetCallId() << L" Nb remoteCallChannel: " << g_liveChannels;
}

void RemoteCallChannel::AddDialog(const DialogInfo& dialog) {
    dialogs_.emplace(dialog.GetId(), dialog);
    Update();
}

void RemoteCallChannel::UpdateDialog(const DialogInfo& dialog) {
    auto it = dialogs_.find(dialog.GetId());
    // An unknown id is not stored, yet the update below still runs and signals.
    if (it != dialogs_.end()) it->second = dialog;
    Update();
}

void RemoteCallChannel::RemoveDialog(const DialogInfo& dialog) {
    // With two dialogs stored, the first removal re-derives the call from the one that remains,
    // and the second ends it.
    dialogs_.erase(dialog.GetId());
    if (dialogs_.empty()) {
        Terminate();
    } else {
        Update();
    }
}

// Only signals. The manager's slot erases its table entry during the emission, so a caller must
// hold its own shared pointer or the object could go away while still signalling.
void RemoteCallChannel::Terminate() {
    ORLISK_LOG(g_channel, orlisk::sev::trace) << L"RemoteCallChannel::Terminate: " << GetCallId();
    terminated_();
}

void RemoteCallChannel::Update() {
    // A local call event can still arrive after the last dialog went; the last values must then
    // stay as they are.
    if (dialogs_.empty()) return;
    current_ = ChooseCurrent(dialogs_);
    DialogInfo::Direction direction{};
    // For a receiver the local side is the called one, so it fills to_ and the remote side fills
    // from_. A dialog without a direction is read as outgoing.
    const bool localIsFrom = !current_.GetDirection(direction) || direction != DialogInfo::receiver;
    ReadSide(localIsFrom ? from_ : to_, true);
    ReadSide(localIsFrom ? to_ : from_, false);
    // Must precede RecordPickup(), which copies from_.target: the conference id has to be in the
    // URI by then.
    if (localIsFrom && from_.hasTarget) {
        const auto& params = current_.GetLocalTargetParams();
        auto conference = params.find(L"ad-hoc-conf-id");
        if (conference != params.end()) {
            from_.target.param(sip::ExtensionParameter("ad-hoc-conf-id")) =
                orlisk::ToNarrowString(conference->second);
        }
    }
    statusText_ = StatusText(current_, from_.queued || to_.queued, from_.parked || to_.parked);
    // The order of these three matters: ChooseReplacedSide() reads ownDevice_, and RecordPickup()
    // reads the fromReplaced_ it sets.
    ownDevice_ = TestOwnDevice();
    ChooseReplacedSide();
    RecordPickup();
    lastUpdate_ = std::chrono::steady_clock::now();
    localCall_ = TestLocalCall();
    ORLISK_LOG(g_channel, orlisk::sev::trace) << L"RemoteCallChannel::Update: " << GetCallId();
    // Comes last, so that listeners calling the getters see one consistent state.
    updated_();
}

// Without an identity, id is cleared but identity keeps its old URI, so hasIdentity must be tested
// before identity is used; the same goes for hasTarget and target.
void RemoteCallChannel::ReadSide(Party& party, bool local) {
    sip::Uri identity;
    std::wstring name;
    const bool hasIdentity =
        local ? current_.GetLocalIdentity(identity) : current_.GetRemoteIdentity(identity);
    if (hasIdentity) {
        if (local) {
            current_.GetLocalDisplayName(name);
        } else {
            current_.GetRemoteDisplayName(name);
        }
        party.id.emplace(identity, name);
        party.identity = identity;
    } else {
        party.id.reset();
    }
    party.hasIdentity = hasIdentity;
    const auto& params = local ? current_.GetLocalTargetParams() : current_.GetRemoteTargetParams();
    party.internal = Param(params, L"orlisk-user-type") == L"internal";
    party.queued = Param(params, kMediaService) == L"queued";
    party.parked = Param(params, kMediaService) == L"parked";
    party.answerPlace = Param(params, L"aptype");
    party.hasTarget =
        local ? current_.GetLocalTarget(party.target) : current_.GetRemoteTarget(party.target);
    if (local) {
        current_.GetLocalTag(party.tag);
    } else {
        current_.GetRemoteTag(party.tag);
    }
}

sip::Uri RemoteCallChannel::UserUri() const {
    auto profile = account_.GetUserProfile();
    return profile ? profile->getDefaultFrom().uri() : sip::Uri();
}

bool RemoteCallChannel::TestOwnDevice() const {
    Params params;
    if (!GetTargetParamsFor(UserUri(), params)) return false;
    auto type = params.find(L"aptype");
    if (type == params.end()) return false;
    // Decided before the settings are fetched, so it holds even when there are none; other types
    // must match a provisioned answer place.
    if (type->second == L"mobile_voip") return true;
    const auto settings = account_.GetRemoteSettingsManager()->GetRemoteSettings();
    if (!settings) return false;
    for (const AnswerPlaceInfo& place : settings->GetAnswerPlaces()) {
        if (place.type == type->second) return true;
    }
    return false;
}

bool RemoteCallChannel::TestLocalCall() const {
    ILocalCallManager* local = account_.GetLocalCallManager();
    if (local == nullptr) return false;
    // Either side's initial-call-id is tried before the dialog's own call id; one id owned by the
    // local call manager is enough.
    for (const Params* params :
         {&current_.GetLocalTargetParams(), &current_.GetRemoteTargetParams()}) {
        auto initial = params->find(L"initial-call-id");
        if (initial != params->end() && local->OwnsCallId(initial->second)) return true;
    }
    std::wstring callId;
    return current_.GetCallId(callId) && local->OwnsCallId(callId);
}

// Sets fromReplaced_ to 1 when a pick-up replaces the From leg and to 0 for the To leg. On an own
// device it is the user's leg: if the user is From, the result is 1 and the pick-up calls To.
// Otherwise it is the parked leg, then the queued one, with To tested before From each time; if
// nothing matches it stays 0.
void RemoteCallChannel::ChooseReplacedSide() {
    fromReplaced_ = 0;
    if (ownDevice_) {
        const sip::Uri user = UserUri();
        if (from_.hasIdentity) {
            fromReplaced_ = from_.identity == user ? 1 : 0;
        } else if (to_.hasIdentity) {
            fromReplaced_ = to_.identity == user ? 0 : 1;
        }
    } else if (to_.parked) {
        fromReplaced_ = 0;
    } else if (from_.parked) {
        fromReplaced_ = 1;
    } else if (to_.queued) {
        fromReplaced_ = 0;
    } else if (from_.queued) {
        fromReplaced_ = 1;
    }
}

void RemoteCallChannel::RecordPickup() {
    pickup_.reset();
    const std::wstring callId = GetCallId();
    // A leg is named by its call id and both tags. If one is missing, the record stays empty,
    // CanPickUp() is false and PickUp() does nothing.
    if (callId.empty() || from_.tag.empty() || to_.tag.empty()) return;
    DialogInfo::State state{};
    const bool early = current_.GetState(state) && state == DialogInfo::early;
    // The party to call sits opposite the replaced leg: with fromReplaced_ at 0, From is called,
    // its tag becomes targetTag and To's tag becomes otherTag.
    if (fromReplaced_ == 0 && from_.hasTarget && from_.id) {
        pickup_ = PickupInfo{callId, from_.tag, to_.tag, from_.target, *from_.id, early};
    } else if (to_.hasTarget && to_.id) {
        pickup_ = PickupInfo{callId, to_.tag, from_.tag, to_.target, *to_.id, early};
    }
}

std::wstring RemoteCallChannel::GetQueuedTimestamp() const {
    return Param(current_.GetRemoteTargetParams(), L"orlisk-queued-timestamp");
}

std::wstring RemoteCallChannel::GetMediaService() const {
    return Param(current_.GetRemoteTargetParams(), kMediaService);
}

std::wstring RemoteCallChannel::GetCallId() const { return Text(&DialogInfo::GetCallId, current_); }

// The id is set only while the current dialog names that side; otherwise this getter and the three
// after it return empty text.
std::wstring RemoteCallChannel::GetFromDisplayName() const {
    return from_.id ? from_.id->GetDisplayName() : std::wstring();
}

std::wstring RemoteCallChannel::GetFromNumber() const {
    return from_.id ? from_.id->GetNumberOrAddress() : std::wstring();
}

std::wstring RemoteCallChannel::GetToDisplayName() const {
    return to_.id ? to_.id->GetDisplayName() : std::wstring();
}

std::wstring RemoteCallChannel::GetToNumber() const {
    return to_.id ? to_.id->GetNumberOrAddress() : std::wstring();
}

bool RemoteCallChannel::GetHistoryKind(DialogHistoryEntry::Kind& kind) const {
    DialogHistory history;
    if (!current_.GetHistory(history) || history.entries.empty()) return false;
    kind = history.entries.front().kind;
    return true;
}

bool RemoteCallChannel::GetHistoryParty(RemoteId& party) const {
    DialogHistory history;
    if (!current_.GetHistory(history) || history.entries.empty()) return false;
    const auto& entry = history.entries.front();
    if (!entry.party) return false;
    try {
        // If the constructor throws, the assignment never happens and the caller's party keeps its
        // value.
        party = RemoteId(*entry.party, false);
    } catch (const std::invalid_argument&) {
        // A history party the server names by neither number nor address is no party.
        return false;
    }
    return true;
}

bool RemoteCallChannel::GetTo(RemoteId& party) const {
    if (!to_.id) return false;
    party = *to_.id;
    return true;
}

bool RemoteCallChannel::GetFrom(RemoteId& party) const {
    if (!from_.id) return false;
    party = *from_.id;
    return true;
}

// The local side is compared first, so its parameters win when both sides carry the same URI.
// Without a match, params is left untouched.
bool RemoteCallChannel::GetTargetParamsFor(const sip::Uri& identity, Params& params) const {
    sip::Uri uri;
    if (current_.GetLocalIdentity(uri) && uri == identity) {
        params = current_.GetLocalTargetParams();
        return true;
    }
    if (current_.GetRemoteIdentity(uri) && uri == identity) {
        params = current_.GetRemoteTargetParams();
        return true;
    }
    return false;
}

// Looks the parameters up by identity, so unlike GetRemoteTargetParams() it fails when the dialog
// names no remote identity.
bool RemoteCallChannel::GetRemoteIdentityTargetParams(Params& params) const {
    sip::Uri uri;
    return current_.GetRemoteIdentity(uri) && GetTargetParamsFor(uri, params);
}

bool RemoteCallChannel::IsFromUser() const {
    return from_.id &&
           IsUserAddress(from_.id->GetAddress(),
                         account_.GetRemoteSettingsManager()->GetRemoteSettings().get());
}

void RemoteCallChannel::GetLocalTargetParams(Params& params) const {
    params = current_.GetLocalTargetParams();
}

void RemoteCallChannel::GetRemoteTargetParams(Params& params) const {
    params = current_.GetRemoteTargetParams();
}

void RemoteCallChannel::PickUp() {
    ILocalCallManager* local = account_.GetLocalCallManager();
    if (!pickup_ || local == nullptr) return;
    const Party& replaced = fromReplaced_ == 1 ? from_ : to_;
    ReplaceCallInfo replace;
    replace.callId = orlisk::ToNarrowString(pickup_->callId);
    // In a SIP Replaces header the to-tag is the tag of the party receiving the request, hence the
    // called side's tag here and the replaced side's as from-tag.
    replace.toTag = orlisk::ToNarrowString(pickup_->targetTag);
    replace.fromTag = orlisk::ToNarrowString(pickup_->otherTag);
    replace.earlyOnly = pickup_->early;
    if (replaced.id) {
        replace.remoteId = replaced.id->GetNameAddr();
        GetTargetParamsFor(replaced.id->GetNameAddr().uri(), replace.parameters);
    }
    // This works on the copy in replace, so the parameters held in current_ keep the value the
    // server sent.
    auto received = replace.parameters.find(L"x-initial-received");
    if (received != replace.parameters.end()) {
        const std::string text = orlisk::ToNarrowString(received->second);
        long long seconds = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
        // The whole text must be a number: "12" passes, "12s" stops before the end and empty text
        // gives an error; both of those are only logged and sent on unchanged.
        if (error == std::errc() && end == text.data() + text.size()) {
            // The far end's ring time goes on counting while the call moves here.
            const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
                std::chrono::steady_clock::now() - lastUpdate_);
            // A value of 12 read five seconds ago goes out as 17.
            received->second = std::to_wstring(seconds + elapsed.count());
        } else {
            ORLISK_LOG(g_channel, orlisk::sev::warning)
                << L"RemoteCallChannel::PickUp: x-initial-received is no number: "
                << received->second;
        }
    }
    local->CreateOutgoing(sip::NameAddr(pickup_->target), &replace, true,
                          static_cast<int>(kRtpSendRecv), AnswerMode::Normal, true);
}

// A plain connection does not disconnect when it is destroyed; a listener that may die first
// should hold it in a scoped_connection, as the manager does for ConnectTerminated().
boost::signals2::connection RemoteCallChannel::ConnectUpdated(std::function<void()> slot) {
    return updated_.connect(std::move(slot));
}

boost::signals2::connection RemoteCallChannel::ConnectTerminated(std::function<void()> slot) {
    return terminated_.connect(std::move(slot));
}

}  // namespace mdl
