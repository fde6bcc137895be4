// The transfer states: blind and attended transfers of a connected call (RFC 3515, RFC 3891).

#include <stdexcept>

#include "engine/calls/isdpchannel.h"
#include "engine/calls/localcallchannelstates.h"
#include "engine/calls/musiconholdfsm.h"
#include "engine/calls/musiconholdleg.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "platform/asyncexec.h"

namespace mdl {

namespace {

orlisk::LogChannel g_callChannelTransferStatesChannel(L"localcallchannel");

using State = ILocalCallChannel::State;

// Where a failed attended transfer returns: the user's transfer choice, or plain local hold.
template <class S>
sc::result LeaveAttendedTransfer(S& state) {
    if (state.Channel().IsUserStartedTransfer())
        return state.template transit<PrepareTransferLocalHold>();
    return state.template transit<LocalHold>();
}

// A NOTIFY of the REFER subscription (RFC 3515 2.4.5) with the status of the transfer target's
// answer. A 2xx ends the call, transferred. A failure takes the call back on hold, and so does a
// redirection once the subscription ends: the target was not reached. A NOTIFY without a
// readable status ends the call, the outcome unknown (reported as a failure). Anything else is
// progress.
template <class S>
sc::result ReactToReferNotify(S& state, const wchar_t* name, int code, bool terminated) {
    if (code == 0) {
        ORLISK_LOG(g_callChannelTransferStatesChannel, orlisk::sev::warning)
            << L"LocalCallChannelFsm::Connected::" << name
            << L"::EvOnReferNotifyActive. Can't get notify response code.";
        return state.template transit<DisconnectingOutgoing>();
    }
    if (code >= 200 && code < 300) {
        state.template context<Transferring>().succeeded = true;
        return state.template transit<DisconnectingOutgoing>();
    }
    if (code >= 400 || (terminated && code >= 300)) return state.template transit<Holding>();
    if (terminated) return state.template transit<DisconnectingOutgoing>();
    return state.discard_event();
}

}  // namespace

void LocalCallChannelFsm::ArmTransferResult(bool succeeded) {
    LocalCallChannel* channel = &channel_;
    transferResultTimer_ = std::make_unique<AsyncExec>(
        [channel, succeeded] { channel->NotifyTransferResult(succeeded); }, 0, true);
}

sc::result Active::react(const EvTransferToNameAddr& ev) {
    Channel().SetBlindTransferTarget(ev.target, ev.holdFirst, ev.waitForNotify);
    return transit<Transferring>();
}

sc::result LocalHold::react(const EvTransferToNameAddr& ev) {
    channel_.SetBlindTransferTarget(ev.target, ev.holdFirst, ev.waitForNotify);
    return transit<Transferring>();
}

// The far end transfers this side (RFC 3515): the call follows the REFER with a new INVITE.
template <class S>
sc::result FollowRefer(S& state, LocalCallChannel& channel) {
    if (!channel.HandleRefer()) return state.discard_event();
    return state.template transit<Calling>();
}

sc::result Active::react(const EvOnRefer&) { return FollowRefer(*this, Channel()); }
sc::result LocalHold::react(const EvOnRefer&) { return FollowRefer(*this, channel_); }
sc::result WaitForSdpAnswer::react(const EvOnRefer&) { return FollowRefer(*this, Channel()); }

sc::result UserInitiatedTransfer::react(const EvUserInitiatedTransferEntry&) {
    Channel().DoUserInitiatedTransferEntry();
    return transit<Transferring>();
}

Transferring::~Transferring() {
    Channel().DoTransferringExit();
    outermost_context().ArmTransferResult(succeeded);
}

sc::result Transferring::react(const EvTransferringEntry&) {
    Channel().DoTransferringEntry();
    return discard_event();
}
// One transfer at a time: the far end's own transfer request is turned down meanwhile.
sc::result Transferring::react(const EvOnRefer&) {
    Channel().RejectIncomingRefer(486);
    return discard_event();
}

// The transferred party waits on hold: with music when a server is provisioned (not for a
// conference, which has its own), and not again when it already hears the music.
sc::result PrepareTransferHolding::react(const EvPrepareTransferHoldingEntry&) {
    LocalCallChannel& channel = Channel();
    if (channel.HasBlindTransferTarget() && !channel.HoldsFirstForTransfer())
        return transit<BlindTransferring>();
    if (channel.HasSavedLocalSdp()) return transit<PrepareTransferLocalHold>();
    if (channel.GetMusicOnHoldAddress() && !channel.IsRemoteConference() &&
        channel.CreateMusicOnHoldLeg())
        return discard_event();
    if (ISdpChannel* sdp = channel.GetSdpChannel()) {
        sdp->StopPlayout();
        sdp->StopSend();
    }
    DoSafeHold(nullptr);
    return discard_event();
}

void PrepareTransferHolding::DoSafeHold(const sip::SdpContents* offer) {
    LocalCallChannel* channel = &Channel();
    std::shared_ptr<const sip::SdpContents> body;
    if (offer != nullptr) {
        ORLISK_LOG(g_callChannelTransferStatesChannel, orlisk::sev::trace)
            << L"LocalCallChannelFsm::Connected::PrepareTransferHolding:: Doing safe local safe "
               L"hold - with sdp, moh";
        body = std::make_shared<const sip::SdpContents>(*offer);
    } else {
        body = channel->TakeSavedLocalSdp();
    }
    modification_ = std::make_unique<SafeSessionModification>(
        [channel, body] {
            ISdpChannel* sdp = channel->GetSdpChannel();
            if (sdp == nullptr) return;
            if (body)
                sdp->ForwardOffer(*body);
            else
                sdp->DoHold();
        },
        [channel] { channel->OnOfferRejected(nullptr); });
}

sc::result PrepareTransferHolding::react(const EvOnMohOffer& ev) {
    DoSafeHold(ev.sdp.get());
    return discard_event();
}

// The music-on-hold server went away first: the call is held without music.
sc::result PrepareTransferHolding::react(const EvOnMohTerminated&) {
    DoSafeHold(nullptr);
    Channel().DestroyMusicOnHoldLeg();
    return discard_event();
}

// The hold is reported as any hold is: a hold asked meanwhile (a new call holding the others)
// answers Pending and waits for this one.
sc::result PrepareTransferHolding::react(const EvOnRemoteAnswer& ev) {
    ORLISK_LOG(g_callChannelTransferStatesChannel, orlisk::sev::trace)
        << L"LocalCallChannelFsm::Connected::PrepareTransferHolding: Handling EvOnRemoteAnswer";
    LocalCallChannel& channel = Channel();
    if (MusicOnHoldLeg* leg = channel.GetMusicOnHoldLeg()) leg->Fsm().ProvideAnswer(*ev.sdp);
    if (ISdpChannel* sdp = channel.GetSdpChannel()) {
        sdp->ExecuteAnswer(ev.session);
        sdp->StopSend();
    }
    channel.FireHoldSucceeded();
    return transit<PrepareTransferLocalHold>();
}

// The hold was refused: the transfer is abandoned and the call goes on.
sc::result PrepareTransferHolding::react(const EvOnRemoteOfferRejected&) {
    ORLISK_LOG(g_callChannelTransferStatesChannel, orlisk::sev::trace)
        << L"LocalCallChannelFsm::Connected::PrepareTransferHolding: Handling "
           L"EvOnRemoteOfferRejected";
    LocalCallChannel& channel = Channel();
    channel.FireHoldFailed();
    if (ISdpChannel* sdp = channel.GetSdpChannel()) {
        sdp->StartPlayout();
        sdp->StartSend();
    }
    return transit<Active>();
}

// The microphone opens again however the call leaves the wait for a target.
PrepareTransferLocalHold::~PrepareTransferLocalHold() {
    try {
        Channel().SetMicrophoneMute(false);
    } catch (const std::exception&) {
        // The call is no longer waiting; its next state sets the media as it needs them.
    }
}

sc::result PrepareTransferLocalHold::react(const EvTransferToChannel& ev) {
    Channel().WatchTransferTarget(ev.other);
    return transit<AttendedTransferring>();
}
sc::result PrepareTransferLocalHold::react(const EvTransferToNameAddr& ev) {
    Channel().SetBlindTransferTarget(ev.target, ev.holdFirst, ev.waitForNotify);
    return transit<BlindTransferring>();
}
// The user resumes instead of transferring; with more than one other call running, those are
// held first.
sc::result PrepareTransferLocalHold::react(const EvHoldClicked&) {
    LocalCallChannel& channel = Channel();
    channel.ClearTransferInProgress();
    if (channel.GetNonHoldedCallsCount() <= 1) return transit<Unholding>();
    return transit<UnholdingHoldingOthers>();
}
// Held for the transfer: a target already known is transferred to at once; otherwise the call
// waits for the user to pick one.
sc::result PrepareTransferLocalHold::react(const EvPrepareTransferLocalHoldEntry&) {
    LocalCallChannel& channel = Channel();
    try {
        channel.SetMicrophoneMute(true);
    } catch (const std::exception& e) {
        ORLISK_LOG(g_callChannelTransferStatesChannel, orlisk::sev::error)
            << L"PrepareTransferLocalHold::EvPrepareTransferLocalHoldEntry, Unable to mute mic: "
            << orlisk::Utf8ToWideString(e.what());
    }
    if (channel.HasTransferTarget()) return transit<AttendedTransferring>();
    if (channel.HasBlindTransferTarget()) return transit<BlindTransferring>();
    channel.RegisterTransferCall();
    channel.SetStatus(State::kTransferring);
    return discard_event();
}

BlindTransferring::~BlindTransferring() { Channel().DoBlindTransferringExit(); }

sc::result BlindTransferring::react(const EvReferAccepted&) {
    if (Channel().WaitsForTransferNotify()) return transit<BlindTransferringNotifyWaiting>();
    context<Transferring>().succeeded = true;
    return transit<DisconnectingOutgoing>();
}
sc::result BlindTransferring::react(const EvBlindTransferringEntry&) {
    Channel().DoBlindTransferringEntry();
    return discard_event();
}
// A refused REFER of the user's own transfer is reported once, to carry the refusal.
sc::result BlindTransferring::react(const EvReferFailed&) {
    LocalCallChannel& channel = Channel();
    if (channel.IsUserStartedTransfer()) channel.SetStatus(State::kBlindTransferring);
    return transit<LocalHold>();
}

// Every NOTIFY is shown: SetStatus reports its status through the transfer-completed signal.
sc::result BlindTransferringNotifyWaiting::react(const EvOnReferNotifyTerminated& ev) {
    Channel().SetStatus(State::kBlindTransferring);
    return ReactToReferNotify(*this, L"BlindTransferringNotifyWaiting", ev.code, true);
}
sc::result BlindTransferringNotifyWaiting::react(const EvBlindTransferringNotifyWaitingEntry&) {
    Channel().SetStatus(State::kBlindTransferring);
    return discard_event();
}
sc::result BlindTransferringNotifyWaiting::react(const EvOnReferNotifyActive& ev) {
    Channel().SetStatus(State::kBlindTransferring);
    return ReactToReferNotify(*this, L"BlindTransferringNotifyWaiting", ev.code, false);
}

sc::result AttendedTransferring::react(const EvOtherTerminated&) {
    return LeaveAttendedTransfer(*this);
}
sc::result AttendedTransferring::react(const EvAttendedTransferringEntry&) {
    return discard_event();
}

HoldingOther::~HoldingOther() { Channel().DoHoldingOtherExit(); }

sc::result HoldingOther::react(const EvHoldingOtherEntry&) {
    if (Channel().IsTransferTargetHeldLocally()) return transit<AttendedTransferringReplaces>();
    try {
        Channel().DoHoldingOtherEntry();
    } catch (const std::runtime_error& e) {
        ORLISK_LOG(g_callChannelTransferStatesChannel, orlisk::sev::error)
            << "LocalCallChannelFsm::HoldingOther: " << e.what();
        return LeaveAttendedTransfer(*this);
    }
    return discard_event();
}
sc::result HoldingOther::react(const EvHoldOtherFailed&) { return LeaveAttendedTransfer(*this); }

AttendedTransferringReplaces::~AttendedTransferringReplaces() {
    Channel().DoAttendedTransferringReplacesExit();
}

sc::result AttendedTransferringReplaces::react(const EvAttendedTransferringReplacesEntry&) {
    try {
        Channel().DoAttendedTransferringReplacesEntry();
    } catch (const std::runtime_error& e) {
        ORLISK_LOG(g_callChannelTransferStatesChannel, orlisk::sev::error)
            << "LocalCallChannelFsm::AttendedTransferringReplaces: " << e.what();
        return LeaveAttendedTransfer(*this);
    }
    return discard_event();
}
sc::result AttendedTransferringReplaces::react(const EvReferFailed&) {
    return LeaveAttendedTransfer(*this);
}

// Every NOTIFY is shown, as for a blind transfer.
sc::result AttendedTransferringNotifyWaiting::react(const EvOnReferNotifyTerminated& ev) {
    Channel().FireTransferCompleted();
    return ReactToReferNotify(*this, L"AttendedTransferringNotifyWaiting", ev.code, true);
}
sc::result AttendedTransferringNotifyWaiting::react(
    const EvAttendedTransferringNotifyWaitingEntry&) {
    return discard_event();
}
sc::result AttendedTransferringNotifyWaiting::react(const EvOnReferNotifyActive& ev) {
    Channel().FireTransferCompleted();
    return ReactToReferNotify(*this, L"AttendedTransferringNotifyWaiting", ev.code, false);
}

}  // namespace mdl
