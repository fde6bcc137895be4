// The set-up states: from the first INVITE (or the first offer of an incoming one) to Connected.

#include <exception>

#include "engine/calls/ialerthandler.h"
#include "engine/calls/isdpchannel.h"
#include "engine/calls/localcallchannelstates.h"
#include "engine/media/gipsexception.h"
#include "orliskutils/logstatement.h"

namespace mdl {

namespace {

orlisk::LogChannel g_callChannelSetupStatesChannel(L"localcallchannel");

using State = ILocalCallChannel::State;

// Longer than a hold re-INVITE may take to fail (RFC 3261 timer B, 32 s).
constexpr int kHoldOthersTimeoutMs = 40000;

// The answer of a ringing incoming call: Connected when the kept offer was answered, otherwise
// the answer comes with the ACK. A call whose media cannot start is ended (the INVITE was
// refused, or the answered call gets a BYE) rather than left connected and silent.
template <class S>
sc::result AnswerRinging(S& state) {
    ISdpChannel* sdp = state.Channel().GetSdpChannel();
    try {
        if (sdp != nullptr && sdp->DoRingingAnswer()) return state.template transit<Connected>();
    } catch (const GipsException& e) {
        ORLISK_LOG(g_callChannelSetupStatesChannel, orlisk::sev::error)
            << L"LocalCallChannelFsm::AnswerRinging: " << e.what() << L", " << e.Code();
        return state.template transit<DisconnectingOutgoing>();
    }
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

// A final failure of the call placed on the far end's REFER takes the call back to the
// referring dialog; any other failed call is Failed.
template <class S>
sc::result FailOrReturn(S& state) {
    LocalCallChannel& channel = state.Channel();
    if (!channel.HasReferringSession()) return state.template transit<Failed>();
    channel.ReturnToReferringSession();
    return state.template transit<Connected>();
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

sc::result ReplacedInitial::react(const EvReplacedInitialEntry&) {
    Channel().TakeReplacingSession();
    return discard_event();
}
sc::result ReplacedInitial::react(const EvHangupCalled&) { return RemoveSoon(); }
sc::result ReplacedInitial::react(const EvHeadsetTerminateCall&) { return RemoveSoon(); }
sc::result ReplacedInitial::react(const EvOnRemoteOffer& ev) { return TakeFirstOffer(*this, ev); }
sc::result ReplacedInitial::react(const EvOnOfferRequired&) { return transit<Ringing>(); }

sc::result ReplacedInitial::RemoveSoon() {
    Channel().ScheduleDelayedRemoval(1);
    return discard_event();
}

InCall::~InCall() { Channel().StopDurationTimer(); }

sc::result Calling::react(const EvOnFinalFailure&) { return FailOrReturn(*this); }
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

// RFC 3960 3: the local ringback plays unless the far end already sends early media.
sc::result Proceeding::react(const EvOnAlerting&) {
    LocalCallChannel& channel = Channel();
    ISdpChannel* sdp = channel.GetSdpChannel();
    if (!earlyMediaPlaying_ && sdp != nullptr) {
        try {
            sdp->PlayAlertSound(channel.GetAlertHandler().GetAlertingSoundPath());
            ringbackPlaying_ = true;
        } catch (const std::exception& e) {
            ORLISK_LOG(g_callChannelSetupStatesChannel, orlisk::sev::error)
                << "LocalCallChannelFsm::Proceeding::EvOnAlerting, Caught GipsException: "
                << e.what();
        }
    }
    channel.SetStatus(earlyMediaPlaying_ ? State::kEarlyMedia : State::kAlerting);
    return discard_event();
}
// The far end's announcement is heard; nothing is sent to it before the answer.
sc::result Proceeding::react(const EvOnEarlyMedia& ev) {
    ORLISK_LOG(g_callChannelSetupStatesChannel, orlisk::sev::debug)
        << L"LocalCallChannelFsm::Proceeding::EvOnEarlyMedia";
    ISdpChannel* sdp = Channel().GetSdpChannel();
    if (sdp == nullptr) return discard_event();
    sdp->SetInputMute(true);
    rtpPacket_ = sdp->ConnectOnRTPPacket([this] { OnRTPPacket(); });
    sdp->ExecuteEarlyMedia(ev.session, *ev.sdp);
    return discard_event();
}
void Proceeding::OnRTPPacket() {
    ORLISK_LOG(g_callChannelSetupStatesChannel, orlisk::sev::debug)
        << L"LocalCallChannelFsm::Proceeding:: OnRTPPacket";
    LocalCallChannel& channel = Channel();
    if (!earlyMediaPlaying_) {
        earlyMediaPlaying_ = true;
        channel.SetStatus(State::kEarlyMedia);
    }
    if (ringbackPlaying_) {
        ringbackPlaying_ = false;
        if (ISdpChannel* sdp = channel.GetSdpChannel()) sdp->StopPlayingFile();
    }
    rtpPacket_.disconnect();
}
sc::result Proceeding::react(const EvOnFinalFailure&) { return FailOrReturn(*this); }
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

// Whatever played (the ringback, or nothing) stops with the call's set-up.
Proceeding::~Proceeding() {
    try {
        if (ISdpChannel* sdp = Channel().GetSdpChannel()) sdp->StopPlayingFile();
    } catch (const std::exception& e) {
        ORLISK_LOG(g_callChannelSetupStatesChannel, orlisk::sev::error)
            << "LocalCallChannelFsm::Proceeding::OnExit, StopPlayingFile: " << e.what();
    }
}

// The ring stops however the call leaves Ringing; a pending automatic answer goes with it.
Ringing::~Ringing() { Channel().GetAlertHandler().StopAlerts(); }

sc::result Ringing::react(const EvAnswerClicked&) { return DoAnswerClick(); }
sc::result Ringing::react(const EvHeadsetAcceptCall&) { return DoAnswerClick(); }
sc::result Ringing::react(const EvSilenceRingerClicked&) {
    Channel().GetAlertHandler().StopAlerts();
    return discard_event();
}
sc::result Ringing::react(const EvUnsilenceRingerClicked&) {
    Channel().PlayRingSound();
    return discard_event();
}
// RFC 3261 13.3.1.1: the user is alerted, so the caller hears 180 Ringing. A call that replaced
// another one's dialog (RFC 3891) was already accepted by its user: it is answered at once.
sc::result Ringing::react(const EvRingingEntry&) {
    LocalCallChannel& channel = Channel();
    const int delay = channel.GetAutoAnswerDelay();
    ORLISK_LOG(g_callChannelSetupStatesChannel, orlisk::sev::debug)
        << L"LocalCallChannelFsm::Ringing: autoanswer delay is " << delay;
    if (channel.ConsumeReplacement()) {
        StartAutoAnswer(0);
        return discard_event();
    }
    if (delay < 0)
        channel.PlayRingSound();
    else if (delay > 0)
        channel.GetAlertHandler().PlayAutoAnswerSound();
    if (ISdpChannel* sdp = channel.GetSdpChannel()) sdp->SendProvisional(180);
    channel.SetStatus(State::kRinging);
    if (delay >= 0) StartAutoAnswer(delay);
    return discard_event();
}

sc::result Ringing::DoAnswerClick() {
    const unsigned int others = Channel().GetNonHoldedCallsCount();
    const int active = static_cast<int>(others) - 1;
    ORLISK_LOG(g_callChannelSetupStatesChannel, orlisk::sev::debug)
        << L"LocalCallChannelFsm::Ringing:DoAnswerClick: Number of active calls: " << active;
    if (active > 0) return transit<IncomingHoldingOthers>();
    return AnswerRinging(*this);
}

void Ringing::StartAutoAnswer(int delayMs) {
    autoAnswer_ = std::make_unique<AsyncExec>([this] { OnAutoAnswer(); }, delayMs, true);
}

// An automatic answer never puts a call the user is talking in on hold: with another call up
// the caller is told again that the user is alerted, and the answer is left to the user.
void Ringing::OnAutoAnswer() {
    LocalCallChannel& channel = Channel();
    if (channel.GetNonHoldedCallsCount() <= 1) {
        channel.Answer();
        return;
    }
    if (ISdpChannel* sdp = channel.GetSdpChannel()) sdp->SendProvisional(180);
    channel.SetStatus(State::kRinging);
}

// The answer in the ACK to the offer of the 200 (RFC 3264 5).
sc::result WaitForSdpAnswer::react(const EvOnRemoteAnswer& ev) {
    ORLISK_LOG(g_callChannelSetupStatesChannel, orlisk::sev::debug)
        << L"LocalCallChannelFsm::WaitForSdpAnswer::EvOnRemoteAnswer";
    ISdpChannel* sdp = Channel().GetSdpChannel();
    if (sdp != nullptr && sdp->IsMediaPossible(*ev.sdp) && sdp->ExecuteAnswer(ev.session))
        return discard_event();
    return transit<DisconnectingOutgoing>();
}

sc::result IncomingHoldingOthers::react(const EvHoldOtherSuccess&) { return AnswerRinging(*this); }
sc::result IncomingHoldingOthers::react(const EvIncomingHoldingOthersEntry&) {
    LocalCallChannel& channel = Channel();
    channel.SetStatus(State::kRinging);
    giveUp_ = std::make_unique<AsyncExec>([&channel] { channel.OnHoldOthersResult(false); },
                                          kHoldOthersTimeoutMs, true);
    channel.HoldOtherCalls();
    return discard_event();
}

}  // namespace mdl
