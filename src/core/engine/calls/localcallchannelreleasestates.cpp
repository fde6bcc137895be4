// The release states: a call declined, failed or hung up by either side.

#include "engine/calls/ialerthandler.h"
#include "engine/calls/localcallchannelstates.h"

namespace mdl {

namespace {
using State = ILocalCallChannel::State;
}  // namespace

sc::result Rejecting::react(const EvRejectingEntry&) {
    Channel().DoRejectingEntry();
    return discard_event();
}

Failed::~Failed() { Channel().DoFailedExit(); }

sc::result Failed::react(const EvHangupCalled&) { return RemoveSoon(); }
sc::result Failed::react(const EvHeadsetTerminateCall&) { return RemoveSoon(); }
sc::result Failed::react(const EvFailedEntry&) {
    Channel().DoFailedEntry();
    return discard_event();
}

sc::result Failed::RemoveSoon() {
    Channel().ScheduleDelayedRemoval(1);
    return discard_event();
}

sc::result DisconnectingOutgoing::react(const EvDisconnectingOutgoingEntry&) {
    LocalCallChannel& channel = Channel();
    channel.DoDisconnectingOutgoingEntry();
    channel.GetAlertHandler().PlayHangupSound();
    channel.SetStatus(State::kTerminated);
    return discard_event();
}

sc::result DisconnectingIncoming::react(const EvDisconnectingIncomingEntry&) {
    LocalCallChannel& channel = Channel();
    channel.DoDisconnectingIncomingEntry();
    if (channel.WasConnected()) channel.GetAlertHandler().PlayHangupSound();
    channel.SetStatus(State::kTerminated);
    return discard_event();
}

}  // namespace mdl
