// The set-up states: from the first INVITE (or the first offer of an incoming one) to Connected.

#include "engine/calls/ialerthandler.h"
#include "engine/calls/isdpchannel.h"
#include "engine/calls/localcallchannelstates.h"

namespace mdl {

namespace {

using State = ILocalCallChannel::State;

// The answer of a ringing incoming call: Connected when the kept offer was answered, otherwise
// the answer comes with the ACK.
template <class S>
sc::result AnswerRinging(S& state) {
    ISdpChannel* sdp = state.Channel().GetSdpChannel();
    if (sdp != nullptr && sdp->DoRingingAnswer()) return state.template transit<Connected>();
    return state.template transit<WaitForSdpAnswer>();
}

// The first offer of an incoming INVITE: ring when its media can be served, else 488.
template <class S>
sc::result TakeFirstOffer(S& state, const EvOnRemoteOffer& ev) {
    ISdpChannel* sdp = state.Channel().GetSdpChannel();
    if (sdp == nullptr) return state.template transit<DisconnectingOutgoing>();
    sdp->SetRemoteOffer(*ev.sdp);
    if (sdp->IsMediaPossible(*ev.sdp)) return state.template transit<Ringing>();
    sdp->Reject(488);
    return state.template transit<DisconnectingOutgoing>();
}

}  // namespace

sc::result Initial::react(const EvHangupCalled&) {
    Channel().ScheduleDelayedRemoval(1);
    return discard_event();
}
sc::result Initial::react(const EvInitOutgoing&) {
    Channel().DoInitOutgoing();
    return transit<Calling>();
}
// Answering a channel that was never started starts it.
sc::result Initial::react(const EvAnswerClicked&) {
    Channel().DoInitOutgoing();
    return transit<Calling>();
}
sc::result Initial::react(const EvOnRemoteOffer& ev) { return TakeFirstOffer(*this, ev); }
sc::result Initial::react(const EvInitialEntry&) {
    Channel().DoInitialEntry();
    return discard_event();
}
sc::result Initial::react(const EvOnOfferRequired&) { return transit<Ringing>(); }

sc::result ReplacedInitial::react(const EvHangupCalled&) { return RemoveSoon(); }
sc::result ReplacedInitial::react(const EvHeadsetTerminateCall&) { return RemoveSoon(); }
sc::result ReplacedInitial::react(const EvOnRemoteOffer& ev) { return TakeFirstOffer(*this, ev); }
sc::result ReplacedInitial::react(const EvOnOfferRequired&) { return transit<Ringing>(); }

sc::result ReplacedInitial::RemoveSoon() {
    Channel().ScheduleDelayedRemoval(1);
    return discard_event();
}

InCall::~InCall() { Channel().StopDurationTimer(); }

sc::result Calling::react(const EvOnRemoteAnswer& ev) {
    ISdpChannel* sdp = Channel().GetSdpChannel();
    if (sdp != nullptr && sdp->ExecuteAnswer(ev.session)) return discard_event();
    Channel().FireCallFailure(L"Call failed because of incompatible media");
    return transit<DisconnectingOutgoing>();
}
sc::result Calling::react(const EvCallingEntry&) {
    Channel().DoCallingEntry();
    return discard_event();
}

// Ringback is played here unless the far end's early media already plays.
sc::result Proceeding::react(const EvOnAlerting&) {
    LocalCallChannel& channel = Channel();
    if (channel.HasEarlyMedia()) {
        channel.SetStatus(State::kEarlyMedia);
    } else {
        channel.PlayRingback();
        channel.SetStatus(State::kAlerting);
    }
    return discard_event();
}
sc::result Proceeding::react(const EvOnEarlyMedia& ev) {
    Channel().StartEarlyMedia(ev.session, *ev.sdp);
    return discard_event();
}
sc::result Proceeding::react(const EvOnRemoteAnswer& ev) {
    ISdpChannel* sdp = Channel().GetSdpChannel();
    if (sdp != nullptr) {
        sdp->SetInputMute(false);
        if (sdp->ExecuteAnswer(ev.session)) return discard_event();
    }
    Channel().FireCallFailure(L"Call failed. Reason: Incompatible media or encryption");
    return transit<DisconnectingOutgoing>();
}
sc::result Proceeding::react(const EvProceedingEntry&) { return discard_event(); }

// The ring stops however the call leaves Ringing.
Ringing::~Ringing() { Channel().GetAlertHandler().StopAlerts(); }

sc::result Ringing::react(const EvAnswerClicked&) { return AnswerRinging(*this); }
sc::result Ringing::react(const EvHeadsetAcceptCall&) { return AnswerRinging(*this); }
sc::result Ringing::react(const EvSilenceRingerClicked&) {
    Channel().GetAlertHandler().StopAlerts();
    return discard_event();
}
sc::result Ringing::react(const EvUnsilenceRingerClicked&) {
    Channel().GetAlertHandler().StartAlertRing();
    return discard_event();
}
// RFC 3261 13.3.1.1: the user is alerted, so the caller hears 180 Ringing.
sc::result Ringing::react(const EvRingingEntry&) {
    LocalCallChannel& channel = Channel();
    if (ISdpChannel* sdp = channel.GetSdpChannel()) sdp->SendProvisional(180);
    channel.GetAlertHandler().StartAlertRing();
    channel.SetStatus(State::kRinging);
    return discard_event();
}

sc::result WaitForSdpAnswer::react(const EvOnRemoteAnswer& ev) {
    ISdpChannel* sdp = Channel().GetSdpChannel();
    if (sdp != nullptr && sdp->ExecuteAnswer(ev.session)) return discard_event();
    return transit<DisconnectingOutgoing>();
}

sc::result IncomingHoldingOthers::react(const EvHoldOtherSuccess&) { return AnswerRinging(*this); }
sc::result IncomingHoldingOthers::react(const EvIncomingHoldingOthersEntry&) {
    Channel().SetStatus(State::kRinging);
    return discard_event();
}

}  // namespace mdl
