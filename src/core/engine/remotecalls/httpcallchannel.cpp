/*
 * Represents one call that is steered by HTTP requests while its progress is learned from a
 * separate dialog, the IRemoteCallChannel. Requests go out through the CallControlManager, whose
 * status callbacks settle placing and hanging up; dialog updates drive state_, the direction, the
 * device and the duration timer. ctiCallId_ names the call in the requests and is taken first from
 * the constructor or the make-call reply, then from the dialog once SetRemoteCallChannel binds it.
 * Changes are stored before they are announced, and the signals are raised through Guarded. The
 * channel must be owned by a shared_ptr, because several signals pass shared_from_this.
 */
#include "engine/remotecalls/httpcallchannel.h"

#include <exception>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "engine/account/iappstatemanager.h"
#include "engine/core/addressutils.h"
#include "engine/core/callfailureinfo.h"
#include "engine/core/contact.h"
#include "engine/core/forceexception.h"
#include "engine/core/icontact.h"
#include "engine/core/individualcontact.h"
#include "engine/core/iremotecallchannel.h"
#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/isettingsmanager.h"
#include "engine/core/iuseraccount.h"
#include "engine/core/remoteid.h"
#include "engine/remotecalls/callcontrolmanager.h"
#include "engine/remotecalls/useraddress.h"
#include "engine/rest/iuserticketmanager.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/uuid.h"
#include "platform/asyncexec.h"
#include "sipstack/message/nameaddr.h"

namespace mdl {
namespace {

orlisk::LogChannel g_channel(L"engine");

using callcontrol::CallControlManager;
using ControlResult = callcontrol::OperationResult;
using callcontrol::RequestStatus;

// Key of the local target parameter that carries the CTI call id in a dialog. SetRemoteCallChannel
// falls back to the dialog's own call id when it is absent.
const wchar_t* const kInitialCallId = L"orlisk-cti-initial-callid";
const wchar_t* const kMediaService = L"orlisk-media-service";

// The slot stays connected as long as some copy of the returned pointer lives. A caller that drops
// the result is disconnected at once.
template <class Signal, class SlotType>
ICallControl::Connection Keep(Signal& signal, const SlotType& slot) {
    return std::make_shared<boost::signals2::scoped_connection>(signal.connect(slot));
}

// An absent parameter and one with an empty value read the same here; use count() where the
// difference matters, as CanTransferOrPark does.
std::wstring ParamOf(const IRemoteCallChannel::Params& params, const wchar_t* name) {
    const auto found = params.find(name);
    return found == params.end() ? std::wstring() : found->second;
}

// Status 0, which the hang-up handler takes as no answer, is outside the range and so counts as a
// failure.
bool IsSuccess(std::int32_t status) { return status >= 200 && status < 300; }

boost::posix_time::ptime Now() { return boost::posix_time::microsec_clock::local_time(); }

// The far party of a call placed to `target` when the caller knows no contact for it.
std::shared_ptr<Contact> ContactOfTarget(IUserAccount& account, const std::wstring& target) {
    sip::NameAddr nameAddr;
    try {
        NormalizeContactUri(account, target, nameAddr);
        return std::make_shared<IndividualContact>(account.GetContactServices(), nameAddr,
                                                   RemoteId(nameAddr, false));
    } catch (const std::exception& e) {
        ORLISK_LOG(g_channel, orlisk::sev::warning)
            << L"HttpCallChannel: no party of the target " << target << L": " << e.what();
    }
    // Reached when the target cannot be normalized: a contact with an empty RemoteId still gives
    // the constructor something to wrap, so an unusable target does not stop the channel from
    // being built.
    return std::make_shared<Contact>(account.GetContactServices(), RemoteId());
}

}  // namespace

std::shared_ptr<HttpCallChannel> HttpCallChannel::Create(const Services& services,
                                                         const std::wstring& target,
                                                         const Contact* contact,
                                                         const std::wstring& deviceType,
                                                         const std::wstring& answerPlaceType,
                                                         const std::wstring& ctiCallId) {
    return std::make_shared<HttpCallChannel>(services, target, contact, deviceType, answerPlaceType,
                                             ctiCallId);
}

// Only reads the call id out of `remoteCall`; it does not bind the dialog. SetRemoteCallChannel
// must still be called before updates reach the new channel.
std::shared_ptr<HttpCallChannel> HttpCallChannel::CreateForRemoteCall(
    const Services& services, const std::wstring& target, const Contact& contact,
    const std::shared_ptr<IRemoteCallChannel>& remoteCall) {
    return Create(services, target, &contact, L"soft", L"", GetInitialCallId(*remoteCall));
}

// The callbacks capture a bare `this`, since shared_from_this cannot be used during construction,
// and their connections are kept in members. services.account must be set when `contact` is null,
// because the party is then built from the target.
HttpCallChannel::HttpCallChannel(const Services& services, const std::wstring& target,
                                 const Contact* contact, const std::wstring& deviceType,
                                 const std::wstring& answerPlaceType, const std::wstring& ctiCallId)
    : services_(services),
      target_(target),
      answerPlaceType_(answerPlaceType),
      id_(GenerateUuid()),
      manager_(std::make_shared<CallControlManager>(services.http)),
      ctiCallId_(ctiCallId) {
    if (contact != nullptr) {
        remoteContact_ = std::make_shared<IContact>(
            std::make_shared<IndividualContact>(contact->GetRemoteId().GetNameAddr(), *contact));
    } else {
        remoteContact_ = std::make_shared<IContact>(ContactOfTarget(*services_.account, target));
    }
    manager_->SetSelectedDeviceType(deviceType);
    makeCallStatus_ =
        manager_->ConnectStatus(CallControlManager::Operation::MakeCall,
                                [this](RequestStatus status, const ControlResult& result) {
                                    OnCallControlMakeCallStatusChanged(status, result);
                                });
    hangupStatus_ =
        manager_->ConnectStatus(CallControlManager::Operation::Hangup,
                                [this](RequestStatus status, const ControlResult& result) {
                                    OnCallControlHangupStatusChanged(status, result);
                                });
    callDetails_ =
        manager_->ConnectCallDetailsUpdated([this](const CallControlManager::CallDetails& details) {
            OnCallDetailsUpdated(details.first);
        });
}

// The comparison with `this` leaves the record alone when another channel is the one being
// transferred.
HttpCallChannel::~HttpCallChannel() {
    // A channel dropped while the user transfers it must not stay recorded as that call.
    if (services_.appState != nullptr && services_.appState->GetTransferCall() == this)
        services_.appState->ClearTransferCall();
}

// Gives an empty string when the dialog does not carry the parameter; callers decide on the
// fallback.
std::wstring HttpCallChannel::GetInitialCallId(const IRemoteCallChannel& remoteCall) {
    IRemoteCallChannel::Params params;
    remoteCall.GetLocalTargetParams(params);
    return ParamOf(params, kInitialCallId);
}

// Events without a case of their own, DialogInfo::error among them, end as Error. The early CTI
// terminations are folded into the ordinary local and remote bye.
sip::TerminatedReason HttpCallChannel::ToTerminatedReason(int event) {
    switch (event) {
        case DialogInfo::cancelled: return sip::TerminatedReason::RemoteCancel;
        case DialogInfo::rejected: return sip::TerminatedReason::Rejected;
        case DialogInfo::replaced: return sip::TerminatedReason::Replaced;
        case DialogInfo::local_bye:
        case DialogInfo::cti_local_early_terminate: return sip::TerminatedReason::LocalBye;
        case DialogInfo::remote_bye:
        case DialogInfo::cti_remote_early_terminate: return sip::TerminatedReason::RemoteBye;
        case DialogInfo::timeout: return sip::TerminatedReason::Timeout;
        default: return sip::TerminatedReason::Error;
    }
}

// An empty result means the place is unknown, and callers then keep the device already selected.
// Five names map to themselves and "mobile_voip" becomes "mobile"; the comparison is
// case-sensitive, so "Mobile" is unknown.
std::wstring HttpCallChannel::DeviceTypeOfAnswerPlace(const std::wstring& answerPlaceType) {
    if (answerPlaceType == L"mobile_voip") return L"mobile";
    for (const wchar_t* same : {L"soft", L"desktop", L"mobile", L"external_pbx", L"fxs"}) {
        if (answerPlaceType == same) return answerPlaceType;
    }
    return {};
}

// Called anew for each request, so a changed server address, user or ticket takes effect with the
// next one. Without remote settings the domain and user id stay empty, and without a ticket
// manager the ticket does; the caller sends the request all the same.
HttpCallChannel::RequestArguments HttpCallChannel::ReadArguments() const {
    RequestArguments arguments;
    arguments.base = services_.account->GetSettingsManager()->GetString(L"/server/address", L"");
    if (const auto settings = services_.account->GetRemoteSettingsManager()->GetRemoteSettings()) {
        arguments.domain = settings->GetDomain(L"");
        arguments.userId = settings->GetUserId(L"");
    }
    if (services_.tickets != nullptr) arguments.ticket = services_.tickets->GetTicket(kTicketArea);
    return arguments;
}

// The settings pointer may be null and is passed on as such; the local shared copy keeps the
// object alive during the check.
bool HttpCallChannel::IsUser(const RemoteId& party) const {
    const auto settings = services_.account->GetRemoteSettingsManager()->GetRemoteSettings();
    return IsUserAddress(party.GetAddress(), settings.get());
}

// Incoming means the user is the To party, even if the user is also the From party. If either
// party cannot be read the answer is false, the same as for an outgoing call.
bool HttpCallChannel::IsIncomingDialog() const {
    if (!remoteCall_) return false;
    RemoteId to;
    RemoteId from;
    return remoteCall_->GetTo(to) && remoteCall_->GetFrom(from) && IsUser(to);
}

// A started transfer has already moved state_ away from kConfirmed, so this is false until the
// transfer is cancelled. The mere presence of "fnr" rules the call out, whatever its value.
bool HttpCallChannel::CanTransferOrPark() const {
    if (!remoteCall_ || state_ != kConfirmed) return false;
    IRemoteCallChannel::Params params;
    remoteCall_->GetRemoteTargetParams(params);
    return params.count(L"fnr") == 0 && ParamOf(params, kMediaService) != L"voice_rec";
}

// Keeps an exception from a slot away from the state handling, so the caller goes on with its
// remaining steps. The slots of that signal which had not run yet are skipped.
template <class Raise>
void HttpCallChannel::Guarded(Raise&& raise) {
    try {
        raise();
    } catch (const std::exception& e) {
        ORLISK_LOG(g_channel, orlisk::sev::error)
            << L"A CATCH_ALL exception occurred: " << e.what();
    } catch (...) {
        ORLISK_LOG(g_channel, orlisk::sev::error)
            << L"A CATCH_ALL exception occurred: unknown exception";
    }
}

void HttpCallChannel::RaiseStateChanged() {
    // shared_from_this is called inside the guarded lambda, so its own bad_weak_ptr would be
    // logged as well instead of escaping.
    Guarded([this] { stateChanged_(shared_from_this()); });
}

void HttpCallChannel::RaiseTerminated(sip::TerminatedReason reason, int code) {
    Guarded([&] { terminated_(*this, reason, code); });
}

// The device is selected before the request goes out. The returned 1 is fixed and says nothing
// about the outcome.
int HttpCallChannel::ResumePark(const RegisteredDevice& device) {
    manager_->SetSelectedDeviceType(device.deviceType);
    const RequestArguments a = ReadArguments();
    manager_->ResumePark(a.base, a.domain, a.userId, a.ticket, device, ctiCallId_);
    return 1;
}

// Leaves the selected device type as it is, unlike ResumePark.
int HttpCallChannel::Move(const RegisteredDevice& device) {
    const RequestArguments a = ReadArguments();
    manager_->Move(a.base, a.domain, a.userId, a.ticket, ctiCallId_, device);
    return 1;
}

void HttpCallChannel::PickUp() {
    if (remoteCall_) remoteCall_->PickUp();
}

// These slots hear states that come from the dialog or from the delayed removal. Transfer steps
// and a refused make-call are announced through stateChanged_ alone.
ICallControl::Connection HttpCallChannel::ConnectCallState(const CallStateSlot& slot) {
    return Keep(callState_, slot);
}

// The slot gets no argument; while no dialog is bound it can read the new id through GetCallId.
ICallControl::Connection HttpCallChannel::ConnectCallIdNamed(std::function<void()> slot) {
    return Keep(callIdNamed_, slot);
}

std::shared_ptr<callcontrol::ICallControlManager> HttpCallChannel::GetCallControlManager() {
    return manager_;
}

std::wstring HttpCallChannel::GetSelectedDeviceType() { return manager_->GetSelectedDeviceType(); }

// The dialled text wins over the contact's address, so a contact with several numbers is called on
// the one chosen.
std::wstring HttpCallChannel::GetDestination() {
    return target_.empty() ? remoteContact_->RemoteIdRef().GetAddress() : target_;
}

void HttpCallChannel::InitOutgoing() {
    initiatedHere_ = true;
    incoming_ = false;
    const RequestArguments a = ReadArguments();
    manager_->MakeCall(a.base, a.domain, a.userId, a.ticket, GetDestination(), {});
    // A status still Idle after MakeCall means no request was started, so no later status callback
    // would report the failure; the call is refused here instead.
    if (manager_->GetStatus(CallControlManager::Operation::MakeCall) == RequestStatus::Idle) {
        RefuseMakeCall(L"no call control on the device " + manager_->GetSelectedDeviceType());
    }
}

void HttpCallChannel::OnCallControlMakeCallStatusChanged(RequestStatus status,
                                                         const ControlResult& result) {
    // Other statuses are passed over; the outcome is judged once the request has finished. A reply
    // of 503 without a description is refused as "HTTP status 503", while a description replaces
    // that text.
    if (status != RequestStatus::Finished) return;
    if (!IsSuccess(result.httpStatus)) {
        RefuseMakeCall(result.description.empty()
                           ? L"HTTP status " + std::to_wstring(result.httpStatus)
                           : result.description);
    } else if (manager_->GetCtiCallId().empty()) {
        // Nothing could tell this call's dialog from any other: it would bind to the next one.
        RefuseMakeCall(L"the server named no call id");
    }
}

// state_ is set before the signals, so a slot that asks GetState already gets kFailed (unless a
// hang-up is pending). The failure text follows as a separate signal.
void HttpCallChannel::RefuseMakeCall(const std::wstring& why) {
    ORLISK_LOG(g_channel, orlisk::sev::info) << L"HttpCallChannel::RefuseMakeCall: " << why;
    state_ = kMakeCallRefused;
    RaiseStateChanged();
    FireCallFailure(why);
}

void HttpCallChannel::OnCallDetailsUpdated(const std::wstring& ctiCallId) {
    ORLISK_LOG(g_channel, orlisk::sev::debug)
        << L"HttpCallChannel::OnCallDetailsUpdated: MakeCall responded with CTI Call ID: "
        << ctiCallId;
    // Stored before the signal so that slots and any request they make use the new id.
    ctiCallId_ = ctiCallId;
    Guarded([this] { callIdNamed_(); });
}

void HttpCallChannel::HangupClick() {
    const RequestArguments a = ReadArguments();
    // Set before the request, because AbandonHangup does nothing without it: a failure reported
    // from within Hangup would otherwise be lost. From here on GetState answers kDisconnecting.
    hangupPending_ = true;
    manager_->Hangup(a.base, a.domain, a.userId, a.ticket, ctiCallId_);
    // Raised at once, without waiting for the server's answer.
    Guarded([this] { stopped_(); });
}

void HttpCallChannel::OnCallControlHangupStatusChanged(RequestStatus status,
                                                       const ControlResult& result) {
    // The timer guards against a reply that never comes. The state signal is needed although
    // state_ is unchanged, because the pending flag alone turns GetState to kDisconnecting.
    if (status == RequestStatus::Pending) {
        hangupTimeout_ = std::make_unique<AsyncExec>(
            [this] { AbandonHangup(L"the server did not answer the hang-up"); }, kHangupAnswerMs,
            true);
        RaiseStateChanged();
        return;
    }
    // The server's consent does not end the call here: hangupPending_ stays set, and the call ends
    // with the dialog's own end or with the delayed removal, which covers a dialog that reports
    // nothing more.
    if (IsSuccess(result.httpStatus)) {
        hangupTimeout_.reset();
        ScheduleDelayedRemoval(kRemovalDelayMs);
        return;
    }
    // Status 0 is treated as no answer. Otherwise the code and any description are joined: 403
    // with "not allowed" gives "(403: not allowed)", and without a description "(403)".
    if (result.httpStatus == 0) {
        AbandonHangup(L"the server did not answer the hang-up");
    } else {
        AbandonHangup(L"the server refused the hang-up (" + std::to_wstring(result.httpStatus) +
                      (result.description.empty() ? L"" : L": " + result.description) + L")");
    }
}

// Shared by the timeout and the failed reply. The first one to arrive clears the flag, so a second
// one returns without reporting again.
void HttpCallChannel::AbandonHangup(const std::wstring& why) {
    hangupTimeout_.reset();
    if (!hangupPending_) return;
    // With the flag cleared GetState shows state_ again, so a confirmed call goes back from
    // kDisconnecting to kConnected.
    hangupPending_ = false;
    ORLISK_LOG(g_channel, orlisk::sev::warning)
        << L"HttpCallChannel::AbandonHangup: " << ctiCallId_ << L": " << why;
    RaiseStateChanged();
    FireCallFailure(why);
}

// The callback holds a strong pointer, so the channel lives until the timer has run even if its
// other owners let go. Channel and timer own each other meanwhile; clearing removals_ in the
// handler breaks that cycle.
void HttpCallChannel::ScheduleDelayedRemoval(int delayMs) {
    auto self = std::static_pointer_cast<HttpCallChannel>(shared_from_this());
    removals_.push_back(
        std::make_unique<AsyncExec>([self] { OnAsyncDelayedRemovalTimer(self); }, delayMs, true));
}

// Static, with the channel passed in, so that `self` rather than the timer's captured copy keeps
// the object alive while the timer is destroyed.
void HttpCallChannel::OnAsyncDelayedRemovalTimer(const std::shared_ptr<HttpCallChannel>& self) {
    self->state_ = kTerminated;
    self->hangupPending_ = false;
    // Disconnected before the signals go out, so dialog news no longer reaches a channel that is
    // announcing its end.
    self->remoteUpdated_.disconnect();
    self->remoteTerminated_.disconnect();
    self->StopDurationTimer();
    ORLISK_LOG(g_channel, orlisk::sev::debug)
        << L"HttpCallChannel::OnAsyncDelayedRemovalTimer: Call " << self->ctiCallId_
        << L" is being removed.";
    self->terminatedReason_ = sip::TerminatedReason::LocalBye;
    self->Guarded([&] { self->callState_(kTerminated); });
    self->RaiseTerminated(sip::TerminatedReason::LocalBye, 200);
    self->RaiseStateChanged();
    // The timer that runs this goes too; `self` keeps the channel.
    self->removals_.clear();
}

// `remoteCall` must not be null; it is used before any check. The first dialog bound stays for
// good, and a later one is logged and ignored.
void HttpCallChannel::SetRemoteCallChannel(const std::shared_ptr<IRemoteCallChannel>& remoteCall) {
    ORLISK_LOG(g_channel, orlisk::sev::debug)
        << L"HttpCallChannel::SetRemoteCallChannel: CallID " << remoteCall->GetCallId()
        << L", CTI CallID: " << ctiCallId_;
    if (remoteCall_) {
        ORLISK_LOG(g_channel, orlisk::sev::warning)
            << L"HttpCallChannel::SetRemoteCallChannel: Already have a channel with id "
            << remoteCall_->GetCallId();
        return;
    }
    remoteCall_ = remoteCall;
    remoteUpdated_ = remoteCall->ConnectUpdated([this] { OnDialogUpdated(); });
    // The callback is held by the dialog itself, so a strong pointer in it would keep the dialog
    // alive for ever. lock() holds the dialog for the length of the handler.
    std::weak_ptr<IRemoteCallChannel> weak = remoteCall;
    remoteTerminated_ = remoteCall->ConnectTerminated([this, weak] {
        if (auto call = weak.lock()) OnRemoteCallTerminated(call);
    });
    const std::wstring initial = GetInitialCallId(*remoteCall);
    // Replaces whatever id the channel had. With the parameter set to "abc" and a dialog call id
    // of "xyz" the channel uses "abc"; without the parameter it uses "xyz".
    ctiCallId_ = initial.empty() ? remoteCall->GetCallId() : initial;
    ORLISK_LOG(g_channel, orlisk::sev::debug) << L"CTI Call ID: " << ctiCallId_;
    RemoteId to;
    RemoteId from;
    std::wstring answerPlace;
    if (remoteCall->GetTo(to) && remoteCall->GetFrom(from)) {
        // To is tested first, matching IsIncomingDialog. If neither party is the user, the
        // direction and the selected device both stay as they were.
        if (IsUser(to)) {
            incoming_ = true;
            answerPlace = remoteCall->GetToAnswerPlace();
        } else if (IsUser(from)) {
            incoming_ = false;
            answerPlace = remoteCall->GetFromAnswerPlace();
        }
    }
    const std::wstring device = DeviceTypeOfAnswerPlace(answerPlace);
    if (!device.empty()) manager_->SetSelectedDeviceType(device);
    // The dialog may have reached a state before the connection was made, so its present state is
    // taken over at once.
    OnDialogUpdated();
}

// An unknown place is logged and the previous selection kept, so the manager is not given an empty
// device type.
void HttpCallChannel::SelectDeviceOfAnswerPlace(const std::wstring& answerPlaceType) {
    const std::wstring device = DeviceTypeOfAnswerPlace(answerPlaceType);
    if (device.empty()) {
        ORLISK_LOG(g_channel, orlisk::sev::warning)
            << L"HttpCallChannel::SelectDeviceOfAnswerPlace: Unknown AP received: "
            << answerPlaceType;
        return;
    }
    manager_->SetSelectedDeviceType(device);
}

// Carries the dialog's state over to the call. The switch stores the new state, the middle part
// settles direction and device, and the signals come last, only if state_ changed.
void HttpCallChannel::OnDialogUpdated() {
    ORLISK_LOG(g_channel, orlisk::sev::trace)
        << L"HttpCallChannel::OnDialogUpdated(): callID " << GetCallId();
    if (!remoteCall_) return;
    const CallState old = state_;
    // Termination is final: later updates cannot bring the call back to life.
    if (old == kTerminated) return;
    ORLISK_LOG(g_channel, orlisk::sev::debug)
        << L"HttpCallChannel::OnDialogUpdated: Old state: " << static_cast<int>(old);
    DialogInfo::State dialogState{};
    if (!remoteCall_->GetState(dialogState)) return;
    DialogInfo::Event event = DialogInfo::error;
    const bool hasEvent = remoteCall_->GetEvent(event);
    std::int32_t code = 0;
    remoteCall_->GetCode(code);
    bool placed = false;
    switch (dialogState) {
        case DialogInfo::trying:
            ORLISK_LOG(g_channel, orlisk::sev::debug)
                << L"HttpCallChannel::OnDialogUpdated: New state: Trying";
            state_ = kTrying;
            incoming_ = IsIncomingDialog();
            break;
        // Leaves state_ alone, so such an update refreshes the direction but raises no signal.
        case DialogInfo::proceeding:
            ORLISK_LOG(g_channel, orlisk::sev::debug)
                << L"HttpCallChannel::OnDialogUpdated: New state: ?";
            incoming_ = IsIncomingDialog();
            break;
        case DialogInfo::early:
            ORLISK_LOG(g_channel, orlisk::sev::debug)
                << L"HttpCallChannel::OnDialogUpdated: New state: Early";
            state_ = kEarly;
            incoming_ = IsIncomingDialog();
            placed = true;
            break;
        case DialogInfo::confirmed:
            ORLISK_LOG(g_channel, orlisk::sev::debug)
                << L"HttpCallChannel::OnDialogUpdated: New state: Confirmed";
            state_ = kConfirmed;
            placed = true;
            break;
        case DialogInfo::terminated:
            ORLISK_LOG(g_channel, orlisk::sev::debug)
                << L"HttpCallChannel::OnDialogUpdated: New state: Terminated";
            state_ = kTerminated;
            terminationCode_ = code;
            break;
    }
    if (placed) {
        const std::wstring answerPlace =
            incoming_ ? remoteCall_->GetToAnswerPlace() : remoteCall_->GetFromAnswerPlace();
        // The second test catches a call that moved to another device without changing state. The
        // place "mobile_voip" never equals the selected "mobile", so the block then runs on each
        // such update; selecting the same device and starting a running timer again change
        // nothing.
        if (state_ != old || answerPlace != manager_->GetSelectedDeviceType()) {
            incoming_ = IsIncomingDialog();
            SelectDeviceOfAnswerPlace(answerPlace);
            if (dialogState == DialogInfo::confirmed) StartDurationTimer();
        }
    }
    if (state_ == old) return;
    RaiseStateChanged();
    Guarded([this] { callState_(state_); });
    if (state_ != kTerminated) return;
    ORLISK_LOG(g_channel, orlisk::sev::debug) << L"Call " << ctiCallId_ << L" has been terminated";
    // The end of the dialog also settles a pending hang-up; resetting the timer keeps it from
    // reporting a failure for a call that is over.
    hangupPending_ = false;
    hangupTimeout_.reset();
    StopDurationTimer();
    // A dialog that ended without saying how counts as an error.
    terminatedReason_ = ToTerminatedReason(hasEvent ? event : DialogInfo::error);
    RaiseTerminated(terminatedReason_, terminationCode_);
    remoteUpdated_.disconnect();
    remoteTerminated_.disconnect();
}

// Handles the dialog's own terminated signal, as opposed to an update whose state is terminated.
// The event starts as error, so an end without a known cause is reported as Error.
void HttpCallChannel::OnRemoteCallTerminated(
    const std::shared_ptr<IRemoteCallChannel>& remoteCall) {
    DialogInfo::Event event = DialogInfo::error;
    remoteCall->GetEvent(event);
    std::int32_t code = 0;
    remoteCall->GetCode(code);
    ORLISK_LOG(g_channel, orlisk::sev::debug)
        << L"HttpCallChannel::OnRemoteCallTerminated: Call " << ctiCallId_
        << L" has been terminated. Code: " << code << L", event: " << static_cast<int>(event);
    hangupPending_ = false;
    hangupTimeout_.reset();
    StopDurationTimer();
    // A dialog that left the document without a last state has ended all the same: whoever
    // reads the state from now on must see the end.
    state_ = kTerminated;
    RaiseStateChanged();
    Guarded([this] { callState_(kTerminated); });
    RaiseTerminated(ToTerminatedReason(event), code);
}

// Sends nothing to the server; it only marks the call as the one being transferred. appState is
// handed a bare pointer, which is why the destructor must clear it.
void HttpCallChannel::TransferClick() {
    if (services_.appState != nullptr) services_.appState->SetTransferCall(this);
    userTransfer_ = true;
    state_ = kUserTransferStarted;
    RaiseStateChanged();
}

// Assumes the call was connected before the transfer began, since it goes back to kConfirmed
// without asking the dialog.
void HttpCallChannel::TransferCancelClick() {
    if (services_.appState != nullptr && services_.appState->GetTransferCall() == this)
        services_.appState->ClearTransferCall();
    userTransfer_ = false;
    state_ = kConfirmed;
    RaiseStateChanged();
}

// The state is announced before the request is sent, and the three flags are ignored. Pending is
// the answer in every case, so it does not mean that the server agreed.
ICallControl::OperationResult HttpCallChannel::TransferTo(const RemoteId& target, bool, bool,
                                                          bool) {
    state_ = kServerTransferring;
    RaiseStateChanged();
    const RequestArguments a = ReadArguments();
    manager_->Transfer(a.base, a.domain, a.userId, a.ticket, ctiCallId_, target.GetAddress());
    return Pending;
}

void HttpCallChannel::ParkClick() {
    const RequestArguments a = ReadArguments();
    manager_->Park(a.base, a.domain, a.userId, a.ticket, ctiCallId_);
}

// Tells the listeners only; unlike HangupClick it sends no request and leaves the state untouched.
void HttpCallChannel::Stop() {
    Guarded([this] { stopped_(); });
}

// Throws on every call, so callers must be ready to catch ForceException.
void HttpCallChannel::ForceStop() { throw ForceException(); }

ICallControl::Connection HttpCallChannel::ConnectOnStopped(std::function<void()> slot) {
    return Keep(stopped_, slot);
}

// A pending hang-up hides the stored state. Trying and early look alike to the caller, with the
// direction choosing between ringing and alerting; the qualified names are the interface's states,
// not the like-named values of state_.
ILocalCallChannel::State HttpCallChannel::GetState() {
    if (hangupPending_) return kDisconnecting;
    switch (state_) {
        case kTrying:
        case kEarly: return incoming_ ? kRinging : kAlerting;
        case kConfirmed: return kConnected;
        case kTerminated: return ILocalCallChannel::kTerminated;
        case kMakeCallRefused: return kFailed;
        case kUserTransferStarted: return ILocalCallChannel::kTransferring;
        case kServerTransferring: return kBlindTransferring;
        default: return ILocalCallChannel::kIdle;
    }
}

// Works from state_ alone, so the text stays "Connected" while a hang-up is pending.
std::wstring HttpCallChannel::GetStateText() {
    switch (state_) {
        case kEarly: return incoming_ ? L"Ringing" : L"Calling";
        case kConfirmed: return L"Connected";
        case kUserTransferStarted: return L"Transfer started";
        case kServerTransferring: return L"Transferring";
        default: return {};
    }
}

// Code 0 means that no terminating code is known; `out` is then left untouched.
bool HttpCallChannel::GetFailureInfo(CallFailureInfo& out) {
    if (terminationCode_ == 0) return false;
    out = CallFailureInfo{};
    out.code = terminationCode_;
    return true;
}

sip::NameAddr HttpCallChannel::GetRemoteNameAddr() { return {}; }

boost::posix_time::time_duration HttpCallChannel::GetDuration() {
    // The start time is unset until StartDurationTimer has run, so a call that was never confirmed
    // has lasted zero seconds.
    if (startTime_.is_not_a_date_time()) return boost::posix_time::seconds(0);
    return Now() - startTime_;
}

// Once a dialog is bound this is the dialog's id, which may differ from the ctiCallId_ used in
// requests. Before that it may be empty.
std::wstring HttpCallChannel::GetCallId() {
    return remoteCall_ ? remoteCall_->GetCallId() : ctiCallId_;
}

// Either side may carry the conference mark, so the remote parameters are read only when the local
// ones do not settle it.
bool HttpCallChannel::IsConferenceCall() {
    if (!remoteCall_) return false;
    IRemoteCallChannel::Params local;
    remoteCall_->GetLocalTargetParams(local);
    if (ParamOf(local, kMediaService) == L"conference") return true;
    IRemoteCallChannel::Params remote;
    remoteCall_->GetRemoteTargetParams(remote);
    return ParamOf(remote, kMediaService) == L"conference";
}

void HttpCallChannel::StartDurationTimer() {
    // Repeated confirmed updates must not move the start of a running count.
    if (durationTimer_) return;
    std::int32_t seconds = 0;
    if (remoteCall_ && (!remoteCall_->GetDuration(seconds) || seconds < 0)) seconds = 0;
    // Dates the start back by the time the dialog has already lasted: with 90 seconds reported,
    // the first reading is about 1:30. An unreadable or negative duration counts as 0.
    startTime_ = Now() - boost::posix_time::seconds(seconds);
    durationTimer_ = std::make_unique<AsyncExec>([this] { OnDurationTimer(); }, 1000, false);
}

void HttpCallChannel::StopDurationTimer() { durationTimer_.reset(); }

void HttpCallChannel::OnDurationTimer() {
    // The elapsed time is computed from the start rather than by counting ticks, so late ticks do
    // not add up to an error.
    Guarded([this] { duration_(shared_from_this(), Now() - startTime_); });
}

ICallControl::Connection HttpCallChannel::ConnectHoldSucceeded(const Slot& slot) {
    return Keep(holdSucceeded_, slot);
}
ICallControl::Connection HttpCallChannel::ConnectHoldFailed(const Slot& slot) {
    return Keep(holdFailed_, slot);
}
ICallControl::Connection HttpCallChannel::ConnectUnholdSucceeded(const Slot& slot) {
    return Keep(unholdSucceeded_, slot);
}
ICallControl::Connection HttpCallChannel::ConnectUnholdFailed(const Slot& slot) {
    return Keep(unholdFailed_, slot);
}
ICallControl::Connection HttpCallChannel::ConnectTransferSucceeded(const Slot& slot) {
    return Keep(transferSucceeded_, slot);
}
ICallControl::Connection HttpCallChannel::ConnectTransferFailed(const Slot& slot) {
    return Keep(transferFailed_, slot);
}
// The slot gets the channel by reference, not as a shared_ptr, together with the reason and the
// code.
ICallControl::Connection HttpCallChannel::ConnectTerminated(const TerminatedSlot& slot) {
    return Keep(terminated_, slot);
}
ICallControl::Connection HttpCallChannel::ConnectAnswerRequested(const ChannelSlot& slot) {
    return Keep(answerRequested_, slot);
}
// Also raised when only the pending hang-up flag changes, so a slot should ask GetState instead of
// assuming that state_ moved.
ICallControl::Connection HttpCallChannel::ConnectStateChanged(const ChannelSlot& slot) {
    return Keep(stateChanged_, slot);
}
ICallControl::Connection HttpCallChannel::ConnectLevelsChanged(const LevelsSlot& slot) {
    return Keep(levels_, slot);
}
// Slots run about once a second while the duration timer exists, which starts with a confirmed
// dialog.
ICallControl::Connection HttpCallChannel::ConnectDurationChanged(const DurationSlot& slot) {
    return Keep(duration_, slot);
}
ICallControl::Connection HttpCallChannel::ConnectTransferCompleted(
    const TransferCompletedSlot& slot) {
    return Keep(transferCompleted_, slot);
}
ICallControl::Connection HttpCallChannel::ConnectSilentMicrophone(const FlagSlot& slot) {
    return Keep(silentMicrophone_, slot);
}
ICallControl::Connection HttpCallChannel::ConnectHoldReminder(const ChannelSlot& slot) {
    return Keep(holdReminder_, slot);
}
ICallControl::Connection HttpCallChannel::ConnectCallFailure(const TextSlot& slot) {
    return Keep(callFailure_, slot);
}
// Its callers change the state and announce it first, so a slot showing the text finds the call
// already in its new state.
void HttpCallChannel::FireCallFailure(const std::wstring& text) {
    Guarded([&] { callFailure_(shared_from_this(), text); });
}
ICallControl::Connection HttpCallChannel::ConnectRecordingRequestDone(
    const RecordingRequestDoneSlot& slot) {
    return Keep(recordingDone_, slot);
}

}  // namespace mdl
