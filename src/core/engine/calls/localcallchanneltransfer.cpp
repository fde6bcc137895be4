// The transfer operations of a local call (REFER, RFC 3515; Replaces, RFC 3891) and what the
// transfer states ask of the channel.
#include <stdexcept>
#include <string>

#include "engine/account/iappstatemanager.h"
#include "engine/calls/isdpchannel.h"
#include "engine/calls/localcallchannel.h"
#include "engine/calls/localcallchannelevents.h"
#include "engine/calls/localcallchannelfsm.h"
#include "engine/calls/localcallchannelsignals.h"
#include "engine/core/icontactservices.h"
#include "engine/core/iuseraccount.h"
#include "engine/core/transfertarget.h"
#include "orliskutils/catchall.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/stringutils.h"
#include "orliskutils/textconversion.h"
#include "platform/asyncexec.h"
#include "sip_manager/bodies/customsipheaders.h"
#include "sipstack/dum/serversubscription.h"
#include "sipstack/message/parseexception.h"
#include "sipstack/message/sipfrag.h"
#include "sipstack/message/sipmessage.h"

namespace mdl {

namespace {

orlisk::LogChannel g_callChannelTransferChannel(L"localcallchannel");

}  // namespace

// The marked target takes the path shared with the camp-on transfer, with holdFirst fixed to true,
// so the far end is put on hold before the REFER goes out.
ICallControl::OperationResult LocalCallChannel::TransferTo(const RemoteId& target,
                                                           bool diversionBypass, bool toVoicemail,
                                                           bool waitForNotify) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    return static_cast<OperationResult>(TransferToNameAddrWithOptions(
        MarkTransferTarget(target, diversionBypass, toVoicemail), true, waitForNotify));
}

int LocalCallChannel::TransferToNameAddrWithOptions(const RemoteId& target, bool holdFirst,
                                                    bool waitForNotify) {
    if (!sdp_) return NotAllowed;
    // Asked before the event is handled, because the event moves the state machine on. The caller
    // gets Done or Pending as it stood when the transfer was requested.
    const int result = fsm_->GetTransferResult();
    if (result != Done && result != Pending) return NotAllowed;
    if (!HandleRequest(EvTransferToNameAddr(target, holdFirst, waitForNotify))) return NotAllowed;
    // Cleared only once the request is accepted; a request turned down above leaves the mark of
    // the previous transfer as it was.
    transferFailed_ = false;
    return result;
}

ICallControl::OperationResult LocalCallChannel::TransferToNameAddr(const RemoteId& target) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    if (!sdp_) return NotAllowed;
    sip::NameAddr campOn = target.GetNameAddr();
    // The parameters go on a copy of the address, so the comparison with the origin below still
    // uses the target as given.
    campOn.uri().param(p_xCampOn) = "true";
    sip::NameAddr origin;
    std::map<std::wstring, std::wstring> parameters;
    if (sdp_->GetCallOrigin(origin, parameters)) {
        // Back to the queue or group the call came from: a requeue.
        if (origin == target.GetNameAddr()) {
            RequeueClick();
            return Done;
        }
        const auto group = parameters.find(orlisk::ToWideString(p_xAttendantGroup.getName()));
        // The parameter is written even when the origin names no group; its value is then empty.
        campOn.uri().param(p_xAttendantGroup) =
            group != parameters.end() ? orlisk::ToNarrowString(group->second) : std::string();
    } else {
        // Without a known origin the user part of the remote address stands in for the group: a
        // call with sip:200@host gives 200.
        campOn.uri().param(p_xAttendantGroup) = GetRemoteNameAddr().uri().user();
    }
    return static_cast<OperationResult>(
        TransferToNameAddrWithOptions(RemoteId(campOn, false), true, true));
}

// The states call this before they enter the transfer, and its values steer what follows. With
// holdFirst false PrepareTransferHolding goes straight to BlindTransferring; with waitForNotify
// false an accepted REFER already counts as success.
void LocalCallChannel::SetBlindTransferTarget(const RemoteId& target, bool holdFirst,
                                              bool waitForNotify) {
    blindTransferTarget_ = target;
    // A typed address or number is named as the contact lists name its owner.
    IContactServices* contacts = account_.GetContactServices();
    const std::wstring known = contacts != nullptr ? contacts->KnownName(target) : std::wstring();
    transferTargetName_ =
        known.empty() ? target.GetDisplayString() : orlisk::NeutraliseBidiControls(known);
    holdFirst_ = holdFirst;
    waitForNotify_ = waitForNotify;
}

void LocalCallChannel::ClearBlindTransferTarget() {
    blindTransferTarget_.reset();
    holdFirst_ = waitForNotify_ = true;
}

// Leaves userStartedTransfer_ alone, since UserInitiatedTransfer may have set it just before
// Transferring was entered.
void LocalCallChannel::DoTransferringEntry() { transferInProgress_ = true; }

// A later transfer starts from nothing: no old target, fragment or refusal is left behind.
void LocalCallChannel::DoTransferringExit() {
    // Runs from the destructor of Transferring, so it covers success, failure and abandonment
    // alike. The user flag must last until then: the inner states read it to choose where a failed
    // transfer returns.
    transferInProgress_ = userStartedTransfer_ = false;
    notifyFragment_.reset();
    referFailure_.reset();
    ClearBlindTransferTarget();
    if (appStateManager_) {
        // The task captures the manager and not this, so it reads no member of the channel when it
        // runs. The manager must outlive that turn.
        IAppStateManager* manager = appStateManager_;
        AddNextTurn([manager] { manager->ClearTransferCall(); });
    }
}

void LocalCallChannel::DoUserInitiatedTransferEntry() { MarkUserStartedTransfer(); }

void LocalCallChannel::MarkUserStartedTransfer() {
    transferInProgress_ = userStartedTransfer_ = true;
}

void LocalCallChannel::RegisterTransferCall() {
    if (appStateManager_) appStateManager_->SetTransferCall(this);
}

// The REFER goes on the call's own dialog. When it cannot be sent the transfer has failed, as
// if the far end had refused it, and the call stays held.
void LocalCallChannel::DoBlindTransferringEntry() {
    if (!blindTransferTarget_) {
        ORLISK_LOG_UC(g_callChannelTransferChannel, orlisk::sev::info, GetCallId().c_str())
            << L"LocalCallChannel::DoBlindTransferringEntry, no remoteid available";
        return;
    }
    if (!sdp_) return;
    try {
        sdp_->Refer(blindTransferTarget_->GetNameAddr());
    } catch (const std::exception& e) {
        ORLISK_LOG_UC(g_callChannelTransferChannel, orlisk::sev::error, GetCallId().c_str())
            << L"LocalCallChannel::DoBlindTransferringEntry, the REFER could not be sent: "
            << orlisk::Utf8ToWideString(e.what());
        // BlindTransferring answers this event by going to LocalHold, after reporting its status
        // once if the user started the transfer.
        Handle(EvReferFailed());
    }
}

void LocalCallChannel::DoHoldingOtherEntry() {
    // HoldingOther catches std::runtime_error and leaves the attended transfer, so the exception
    // type matters here.
    if (!transferTarget_) throw std::runtime_error("No transfer channel set");
    // Connected before Hold() is called, so that a result signalled during that call is not
    // missed.
    stateConnections_ = {
        transferTarget_->ConnectHoldSucceeded(
            [this](ICallControl&) { Handle(EvHoldOtherSuccess()); }),
        transferTarget_->ConnectHoldFailed([this](ICallControl&) { Handle(EvHoldOtherFailed()); })};
    transferTarget_->Hold();
}

void LocalCallChannel::DoAttendedTransferringReplacesEntry() {
    if (!transferTarget_) throw std::runtime_error("No transfer channel set");
    if (!sdp_) return;
    // The REFER needs the other call's session, which is reached through ILocalCallChannel. The
    // local pointer also keeps that call alive after the member is reset below.
    const auto target = std::dynamic_pointer_cast<ILocalCallChannel>(transferTarget_);
    if (!target) throw std::runtime_error("The transfer channel is of incompatible type");
    // RFC 3891: the far end replaces the other call's dialog with a call to its party.
    sdp_->ReferWithReplaces(target->GetSession());
    transferTarget_.reset();
}

void LocalCallChannel::WatchTransferTarget(const std::shared_ptr<ICallControl>& other) {
    transferTarget_ = other;
    transferTargetTerminated_ =
        other->ConnectTerminated([this](ICallControl&, sip::TerminatedReason, int) {
            transferTargetTerminated_.reset();
            transferTarget_.reset();
            // The target is dropped before the event is handled: PrepareTransferLocalHold, a
            // possible next state, would go straight back to AttendedTransferring if it still
            // found one.
            Handle(EvOtherTerminated());
        });
}

// RFC 3515 2.4.5: each NOTIFY of the REFER's subscription carries the status line of the
// transfer target's answer as message/sipfrag.
int LocalCallChannel::SetBlindTransferStatusResponse(const sip::SipMessage* notify) {
    const sip::SipFrag* fragment = nullptr;
    try {
        // Reading the body and its inner message can both throw a ParseException, so both stay
        // inside the try. A null notify, a missing body or another content type ends as a null
        // fragment.
        fragment = notify ? dynamic_cast<const sip::SipFrag*>(notify->getContents()) : nullptr;
        if (fragment != nullptr && !fragment->message().isResponse()) fragment = nullptr;
    } catch (const sip::ParseException& e) {
        // The far end's text: unreadable is no status, and the outcome stays unknown.
        ORLISK_LOG_UC(g_callChannelTransferChannel, orlisk::sev::warning, GetCallId().c_str())
            << L"LocalCallChannel, the refer notify's sipfrag cannot be read: "
            << orlisk::Utf8ToWideString(e.what());
        fragment = nullptr;
    }
    if (fragment == nullptr) {
        ORLISK_LOG_UC(g_callChannelTransferChannel, orlisk::sev::info, GetCallId().c_str())
            << L"LocalCallChannel, GetSipFragResponseCode: Didn't get a SipFrag content with "
               L"refer notify";
        // Zero is no SIP status code; ReactToReferNotify takes it as an unknown outcome and ends
        // the call.
        return 0;
    }
    // Copied because the fragment belongs to the notify, while the status is needed until the
    // transfer ends. A fragment reading "SIP/2.0 180 Ringing" returns 180.
    notifyFragment_ = std::make_unique<sip::SipMessage>(fragment->message());
    return notifyFragment_->header(sip::h_StatusLine).statusCode();
}

void LocalCallChannel::OnReferNotify(const sip::SipMessage* notify, bool terminated) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    // Stored before the event, as the reactions report the status. Of the codes, 180 on an active
    // subscription is progress, 200 completes the transfer and 486 takes the call back on hold;
    // 302 does so only when the subscription has ended.
    const int code = SetBlindTransferStatusResponse(notify);
    if (terminated)
        Handle(EvOnReferNotifyTerminated(code));
    else
        Handle(EvOnReferNotifyActive(code));
}

// PrepareTransferHolding asks this before it creates a music leg. Either parameter in the remote
// URI is enough, whatever its value.
bool LocalCallChannel::IsRemoteConference() {
    if (!sdp_) return false;
    const sip::Uri remote = sdp_->GetRemoteNameAddr().uri();
    return remote.exists(sip::ExtensionParameter("conf-id")) ||
           remote.exists(sip::ExtensionParameter("ad-hoc-conf-id"));
}

// Called through the AsyncExec armed as Transferring is destroyed, after DoTransferringExit has
// cleared the transfer data, so listeners can't read the target or fragment here. The channel must
// still exist at that point.
void LocalCallChannel::NotifyTransferResult(bool succeeded) {
    if (succeeded)
        signals_->transferSucceeded(*this);
    else
        signals_->transferFailed(*this);
}

}  // namespace mdl
