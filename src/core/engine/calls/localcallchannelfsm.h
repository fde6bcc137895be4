#pragma once

// The call state machine of a local call channel. Included only by the channel's and the
// machine's own sources: it pulls in boost.statechart.

#include <memory>
#include <string>

#include <boost/statechart/state_machine.hpp>

namespace mdl {

class AsyncExec;
class ILocalCallChannelActivityState;
class ILocalCallChannelState;
class LocalCallChannel;
struct Initial;

// The hierarchical state machine of one call whose media runs on this computer, from the first
// INVITE (or the first offer of an incoming INVITE) through connect, hold and transfer to
// release. Owned by its LocalCallChannel and used on the GUI thread. The channel hands it one
// event at a time: process_event must not be entered again from inside a reaction, so the
// channel queues what its observers request meanwhile (LocalCallChannel::Handle).
//
//   Initial, ReplacedInitial
//   InCall
//   +- Calling, Proceeding, Ringing, WaitForSdpAnswer, IncomingHoldingOthers
//   +- Rejecting, Failed, DisconnectingOutgoing, DisconnectingIncoming (final)
//   +- Connected
//      +- Active, Holding, Unholding, UnholdingHoldingOthers, UserInitiatedTransfer
//      +- LocalHold: B2BUATxIdle, B2BUATxWaitMohAnswer, B2BUATxWaitRemoteAnswer
//      +- Transferring: PrepareTransferHolding, PrepareTransferLocalHold, BlindTransferring,
//         BlindTransferringNotifyWaiting,
//         AttendedTransferring: HoldingOther, AttendedTransferringReplaces,
//                               AttendedTransferringNotifyWaiting
class LocalCallChannelFsm : public boost::statechart::state_machine<LocalCallChannelFsm, Initial> {
public:
    explicit LocalCallChannelFsm(LocalCallChannel& channel);
    ~LocalCallChannelFsm();

    LocalCallChannel& Channel() const { return channel_; }

    // Reports a transfer's outcome on the next tick, once the state that ended it is in place;
    // a result still pending is dropped for the new one.
    void ArmTransferResult(bool succeeded);

    // The machine's own operations, compiled where the states are complete.
    void Start();
    void Deliver(const boost::statechart::event_base& event);
    void Stop();
    bool IsRunning() const;

    // The answers of the innermost active state that implements the interface asked; "Unknown",
    // false or 2 (NotAllowed) while no state answers (before initiation, after termination).
    std::wstring GetStateText() const;
    bool IsIdle() const;
    bool CanAnswer() const;
    bool CanHangup() const;
    bool CanHold() const;
    bool CanResume() const;
    bool IsTransferring() const;
    bool CanTransfer() const;
    bool CanCompleteTransfer() const;
    bool CanSilenceRinger() const;
    bool IsPresent() const;
    int GetHoldResult() const;
    int GetUnholdResult() const;
    int GetTransferResult() const;
    bool IsIncomingUnanswered() const;
    bool IsHeldLocally() const;

private:
    const ILocalCallChannelActivityState* ActivityState() const;
    const ILocalCallChannelState* ChannelState() const;

    LocalCallChannel& channel_;
    std::unique_ptr<AsyncExec> transferResultTimer_;
};

}  // namespace mdl
