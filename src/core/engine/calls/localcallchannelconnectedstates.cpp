// The connected states: the call up, held by either side, resumed, and the local hold's
// music-on-hold relay states.

#include "engine/calls/isdpchannel.h"
#include "engine/calls/localcallchannelstates.h"
#include "orliskutils/logstatement.h"
#include "sipstack/message/sipmessage.h"

namespace mdl {

namespace {

orlisk::LogChannel g_channel(L"localcallchannel");

using State = ILocalCallChannel::State;

}  // namespace

sc::result Connected::react(const EvOnReplaced&) { return discard_event(); }
sc::result Connected::react(const EvOnRemoteOffer& ev) {
    if (ISdpChannel* sdp = Channel().GetSdpChannel()) sdp->AnswerOffer(*ev.sdp);
    ReportMediaState();
    return discard_event();
}
sc::result Connected::react(const EvOnRemoteAnswer&) {
    if (ISdpChannel* sdp = Channel().GetSdpChannel()) sdp->ExecuteCurrentSdps();
    ReportMediaState();
    return discard_event();
}
sc::result Connected::react(const EvOnRemoteSdpChanged&) {
    LocalCallChannel& channel = Channel();
    if (ISdpChannel* sdp = channel.GetSdpChannel()) sdp->ExecuteCurrentSdps();
    channel.SetStatus(channel.GetState());
    return discard_event();
}
sc::result Connected::react(const EvOnOfferRequired&) {
    if (ISdpChannel* sdp = Channel().GetSdpChannel()) sdp->DoOfferRequired();
    return discard_event();
}
sc::result Connected::react(const EvOnRefer&) { return discard_event(); }
sc::result Connected::react(const EvConnectedEntry&) {
    Channel().StartDurationTimer();
    return discard_event();
}

void Connected::ReportMediaState() {
    LocalCallChannel& channel = Channel();
    ISdpChannel* sdp = channel.GetSdpChannel();
    channel.SetStatus(sdp != nullptr && sdp->IsHeldByRemote() ? State::kRemoteHold
                                                              : State::kConnected);
}

std::wstring Active::GetStateText() const { return HeldByRemote() ? L"Remote hold" : L"Connected"; }
bool Active::CanHold() const { return !HeldByRemote(); }
bool Active::CanTransfer() const { return !HeldByRemote(); }

sc::result Active::react(const EvTransferToChannel& ev) {
    Channel().WatchTransferTarget(ev.other);
    return transit<Transferring>();
}
sc::result Active::react(const EvActiveEntry&) {
    context<Connected>().ReportMediaState();
    return discard_event();
}

bool Active::HeldByRemote() const {
    ISdpChannel* sdp = Channel().GetSdpChannel();
    return sdp != nullptr && sdp->IsHeldByRemote();
}

sc::result Holding::react(const EvHoldingEntry&) {
    Channel().SetStatus(State::kHolding);
    return discard_event();
}
sc::result Holding::react(const EvOnMohOffer&) { return discard_event(); }
sc::result Holding::react(const EvOnMohTerminated&) { return discard_event(); }

sc::result Unholding::react(const EvUnholdingEntry&) {
    Channel().SetStatus(State::kResuming);
    return discard_event();
}

sc::result UnholdingHoldingOthers::react(const EvUnholdingHoldingOthersEntry&) {
    Channel().SetStatus(State::kResuming);
    return discard_event();
}

LocalHold::LocalHold(my_context ctx) : my_base(ctx), channel_(outermost_context().Channel()) {
    ORLISK_LOG(g_channel, orlisk::sev::debug) << L"LocalCallChannelFsm::LocalHold::OnEntry";
    post_event(EvLocalHoldEntry());
}
LocalHold::~LocalHold() {
    ORLISK_LOG(g_channel, orlisk::sev::debug) << L"LocalCallChannelFsm::LocalHold::OnExit";
}

sc::result LocalHold::react(const EvTransferClicked&) {
    channel_.MarkUserStartedTransfer();
    return transit<Transferring>();
}
sc::result LocalHold::react(const EvTransferToChannel& ev) {
    channel_.WatchTransferTarget(ev.other);
    return transit<Transferring>();
}
sc::result LocalHold::react(const EvHoldCalled&) { return discard_event(); }
sc::result LocalHold::react(const EvLocalHoldEntry&) {
    channel_.SetStatus(State::kOnHold);
    return discard_event();
}

sc::result B2BUATxWaitMohAnswer::react(const EvOnMohOfferRejected& ev) {
    if (ISdpChannel* sdp = Channel().GetSdpChannel()) sdp->Reject(RejectionCode(ev.message));
    return transit<B2BUATxIdle>();
}

int B2BUATxWaitMohAnswer::RejectionCode(const std::shared_ptr<const sip::SipMessage>& response) {
    if (response && response->isResponse()) return response->header(sip::h_StatusLine).statusCode();
    return 491;
}

}  // namespace mdl
