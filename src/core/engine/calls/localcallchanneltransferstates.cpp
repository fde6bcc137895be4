// The transfer states: blind and attended transfers of a connected call (RFC 3515, RFC 3891).

#include <stdexcept>

#include "engine/calls/localcallchannelstates.h"
#include "orliskutils/logstatement.h"

namespace mdl {

namespace {

orlisk::LogChannel g_channel(L"localcallchannel");

using State = ILocalCallChannel::State;

// Where a failed attended transfer returns: the user's transfer choice, or plain local hold.
template <class S>
sc::result LeaveAttendedTransfer(S& state) {
    if (state.Channel().IsUserStartedTransfer())
        return state.template transit<PrepareTransferLocalHold>();
    return state.template transit<LocalHold>();
}

// A NOTIFY of the REFER subscription (RFC 3515): a final failure takes the call back on hold, a
// success (or a body without a status) ends it.
template <class S>
sc::result ReactToReferNotify(S& state, int code, bool terminated) {
    if (code >= 400) return state.template transit<Holding>();
    if (terminated || code == 0 || (code >= 200 && code < 300))
        return state.template transit<DisconnectingOutgoing>();
    return state.discard_event();
}

}  // namespace

sc::result UserInitiatedTransfer::react(const EvUserInitiatedTransferEntry&) {
    Channel().DoUserInitiatedTransferEntry();
    return transit<Transferring>();
}

Transferring::~Transferring() { Channel().DoTransferringExit(); }

sc::result Transferring::react(const EvTransferringEntry&) {
    Channel().DoTransferringEntry();
    return discard_event();
}
sc::result Transferring::react(const EvOnRefer&) { return discard_event(); }

sc::result PrepareTransferHolding::react(const EvPrepareTransferHoldingEntry&) {
    return discard_event();
}
sc::result PrepareTransferHolding::react(const EvOnMohOffer&) { return discard_event(); }
sc::result PrepareTransferHolding::react(const EvOnMohTerminated&) { return discard_event(); }

sc::result PrepareTransferLocalHold::react(const EvTransferToChannel& ev) {
    Channel().WatchTransferTarget(ev.other);
    return transit<AttendedTransferring>();
}
// The user resumes instead of transferring.
sc::result PrepareTransferLocalHold::react(const EvHoldClicked&) {
    Channel().ClearTransferInProgress();
    return transit<Unholding>();
}
// Held for the transfer: an attended transfer whose other call is known goes on at once.
sc::result PrepareTransferLocalHold::react(const EvPrepareTransferLocalHoldEntry&) {
    if (Channel().HasTransferTarget()) return transit<AttendedTransferring>();
    Channel().SetStatus(State::kTransferring);
    return discard_event();
}

BlindTransferring::~BlindTransferring() { Channel().DoBlindTransferringExit(); }

sc::result BlindTransferring::react(const EvReferAccepted&) {
    if (Channel().WaitsForTransferNotify()) return transit<BlindTransferringNotifyWaiting>();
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

sc::result BlindTransferringNotifyWaiting::react(const EvOnReferNotifyTerminated& ev) {
    return ReactToReferNotify(*this, ev.code, true);
}
sc::result BlindTransferringNotifyWaiting::react(const EvBlindTransferringNotifyWaitingEntry&) {
    Channel().SetStatus(State::kBlindTransferring);
    return discard_event();
}
sc::result BlindTransferringNotifyWaiting::react(const EvOnReferNotifyActive& ev) {
    return ReactToReferNotify(*this, ev.code, false);
}

sc::result AttendedTransferring::react(const EvOtherTerminated&) {
    return LeaveAttendedTransfer(*this);
}
sc::result AttendedTransferring::react(const EvAttendedTransferringEntry&) {
    return discard_event();
}

HoldingOther::~HoldingOther() { Channel().DoHoldingOtherExit(); }

sc::result HoldingOther::react(const EvHoldingOtherEntry&) {
    try {
        Channel().DoHoldingOtherEntry();
    } catch (const std::runtime_error& e) {
        ORLISK_LOG(g_channel, orlisk::sev::error)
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
        ORLISK_LOG(g_channel, orlisk::sev::error)
            << "LocalCallChannelFsm::AttendedTransferringReplaces: " << e.what();
        return LeaveAttendedTransfer(*this);
    }
    return discard_event();
}
sc::result AttendedTransferringReplaces::react(const EvReferFailed&) {
    return LeaveAttendedTransfer(*this);
}

sc::result AttendedTransferringNotifyWaiting::react(const EvOnReferNotifyTerminated& ev) {
    return ReactToReferNotify(*this, ev.code, true);
}
sc::result AttendedTransferringNotifyWaiting::react(
    const EvAttendedTransferringNotifyWaitingEntry&) {
    return discard_event();
}
sc::result AttendedTransferringNotifyWaiting::react(const EvOnReferNotifyActive& ev) {
    return ReactToReferNotify(*this, ev.code, false);
}

}  // namespace mdl
