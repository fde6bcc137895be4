#include "engine/calls/localcallchannelfsm.h"

#include <stdexcept>

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/deferral.hpp>
#include <boost/statechart/state.hpp>
#include <boost/statechart/transition.hpp>

#include "engine/calls/ialerthandler.h"
#include "engine/calls/ilocalcallchannelactivitystate.h"
#include "engine/calls/ilocalcallchannelstate.h"
#include "engine/calls/isdpchannel.h"
#include "engine/calls/localcallchannel.h"
#include "engine/calls/localcallchannelevents.h"
#include "orliskutils/logstatement.h"
#include "sipstack/message/sipmessage.h"

namespace mdl {

namespace mpl = boost::mpl;

namespace {

orlisk::LogChannel g_channel(L"localcallchannel");

using State = ILocalCallChannel::State;

// One row of the table of answers: what a state shows and allows.
struct Answers {
    const wchar_t* name;
    const wchar_t* text;
    bool idle, answer, hangup, hold, resume, transferring, transfer, complete, silence;
    int holdResult, unholdResult, transferResult;
    bool incomingUnanswered, heldLocally;
};

// clang-format off
//                                             text                  idle   answer hangup hold   resume xfering xfer   complete silence hold unhold xfer  incoming held
constexpr Answers kInitial{L"Initial", L"", true, false, true, false, false, false, false, false, false, 0, 0, 1, false, false};
constexpr Answers kReplacedInitial{L"ReplacedInitial", L"Unknown", false, false, false, false, false, false, false, false, false, 1, 0, 1, false, false};
constexpr Answers kInCall{L"InCall", L"Unknown", false, false, false, false, false, false, false, false, false, 1, 0, 1, false, false};
constexpr Answers kCalling{L"Calling", L"Calling", false, false, true, false, false, false, false, false, false, 2, 0, 1, false, false};
constexpr Answers kProceeding{L"Proceeding", L"Calling", false, false, true, false, false, false, false, false, false, 2, 0, 1, false, false};
constexpr Answers kRinging{L"Ringing", L"Ringing", false, true, true, false, false, false, false, false, true, 2, 0, 1, true, false};
constexpr Answers kWaitForSdpAnswer{L"WaitForSdpAnswer", L"Ringing", false, false, true, false, false, false, false, false, false, 1, 0, 1, true, false};
constexpr Answers kIncomingHoldingOthers{L"IncomingHoldingOthers", L"Ringing", false, false, true, false, false, false, false, false, false, 1, 0, 1, true, false};
constexpr Answers kRejecting{L"Rejecting", L"Declining call", false, false, true, false, false, false, false, false, false, 1, 0, 1, false, false};
constexpr Answers kFailed{L"Failed", L"Failed", false, false, true, false, false, false, false, false, false, 0, 0, 1, false, false};
constexpr Answers kDisconnectingOutgoing{L"DisconnectingOutgoing", L"Disconnecting", false, false, true, false, false, false, false, false, false, 1, 0, 1, false, false};
constexpr Answers kDisconnectingIncoming{L"DisconnectingIncoming", L"Disconnected", false, false, true, false, false, false, false, false, false, 1, 0, 1, false, false};
constexpr Answers kConnected{L"Connected", L"Unknown", false, false, false, false, false, false, false, false, false, 1, 0, 1, false, false};
constexpr Answers kActive{L"Active", L"Connected", false, false, true, true, false, false, true, false, false, 1, 0, 1, false, false};
constexpr Answers kHolding{L"Holding", L"Holding", false, false, true, false, false, false, false, false, false, 1, 0, 1, false, false};
constexpr Answers kUnholding{L"Unholding", L"Resuming", false, false, true, false, false, false, false, false, false, 1, 2, 1, false, false};
constexpr Answers kUnholdingHoldingOthers{L"UnholdingHoldingOthers", L"Resuming", false, false, true, false, false, false, false, false, false, 1, 0, 1, false, false};
constexpr Answers kOnHold{L"B2BUATx", L"On Hold", false, false, true, false, true, false, true, false, false, 0, 1, 1, false, true};
constexpr Answers kUserInitiatedTransfer{L"UserInitiatedTransfer", L"Transfer Started", false, false, true, false, false, true, false, false, false, 1, 0, 1, false, false};
constexpr Answers kTransferring{L"Transferring", L"Unknown", false, false, false, false, false, true, false, false, false, 1, 0, 1, false, false};
constexpr Answers kPrepareTransferHolding{L"PrepareTransferHolding", L"Transfer started", false, false, false, false, false, true, false, false, false, 1, 0, 1, false, false};
constexpr Answers kPrepareTransferLocalHold{L"PrepareTransferLocalHold", L"On Hold", false, false, true, false, true, true, false, true, false, 0, 2, 1, false, true};
constexpr Answers kBlindTransferring{L"BlindTransferring", L"Transfer requested", false, false, false, false, false, true, false, false, false, 1, 0, 1, false, true};
constexpr Answers kBlindTransferringNotifyWaiting{L"BlindTransferringNotifyWaiting", L"Transferring", false, false, true, false, false, true, false, false, false, 1, 0, 1, false, true};
constexpr Answers kAttendedTransferring{L"AttendedTransferring", L"Unknown", false, false, false, false, false, true, false, false, false, 1, 0, 1, false, false};
constexpr Answers kHoldingOther{L"HoldingOther", L"Unknown", false, false, false, false, false, true, false, false, false, 1, 0, 1, false, false};
constexpr Answers kAttendedTransferringReplaces{L"AttendedTransferringReplaces", L"Unknown", false, false, false, false, false, true, false, false, false, 1, 0, 1, false, false};
constexpr Answers kAttendedTransferringNotifyWaiting{L"AttendedTransferringNotifyWaiting", L"Transferring", false, false, true, false, false, true, false, false, false, 1, 0, 1, false, true};
// clang-format on

// Both faces of a state, answered from its row; logs the state's entry and exit.
class TableState : public ILocalCallChannelActivityState, public ILocalCallChannelState {
public:
    explicit TableState(const Answers& answers) : answers_(answers) {
        ORLISK_LOG(g_channel, orlisk::sev::debug)
            << L"LocalCallChannelFsm::" << answers_.name << L"::OnEntry";
    }
    ~TableState() override {
        ORLISK_LOG(g_channel, orlisk::sev::debug)
            << L"LocalCallChannelFsm::" << answers_.name << L"::OnExit";
    }

    std::wstring GetStateText() const override { return answers_.text; }
    bool IsIdle() const override { return answers_.idle; }
    bool CanAnswer() const override { return answers_.answer; }
    bool CanHangup() const override { return answers_.hangup; }
    bool CanHold() const override { return answers_.hold; }
    bool CanResume() const override { return answers_.resume; }
    bool IsTransferring() const override { return answers_.transferring; }
    bool CanTransfer() const override { return answers_.transfer; }
    bool CanCompleteTransfer() const override { return answers_.complete; }
    bool CanSilenceRinger() const override { return answers_.silence; }
    int GetHoldResult() const override { return answers_.holdResult; }
    int GetUnholdResult() const override { return answers_.unholdResult; }
    int GetTransferResult() const override { return answers_.transferResult; }
    bool IsIncomingUnanswered() const override { return answers_.incomingUnanswered; }
    bool IsHeldLocally() const override { return answers_.heldLocally; }

private:
    const Answers& answers_;
};

}  // namespace

// The states, in the order of the tree. A state's constructor is its entry work and posts its
// entry event; the reaction to that event runs once the whole new configuration exists.

struct ReplacedInitial;
struct InCall;
struct Calling;
struct Proceeding;
struct Ringing;
struct WaitForSdpAnswer;
struct IncomingHoldingOthers;
struct Rejecting;
struct Failed;
struct DisconnectingOutgoing;
struct DisconnectingIncoming;
struct Connected;
struct Active;
struct Holding;
struct Unholding;
struct UnholdingHoldingOthers;
struct LocalHold;
struct B2BUATxIdle;
struct B2BUATxWaitMohAnswer;
struct B2BUATxWaitRemoteAnswer;
struct UserInitiatedTransfer;
struct Transferring;
struct PrepareTransferHolding;
struct PrepareTransferLocalHold;
struct BlindTransferring;
struct BlindTransferringNotifyWaiting;
struct AttendedTransferring;
struct HoldingOther;
struct AttendedTransferringReplaces;
struct AttendedTransferringNotifyWaiting;

namespace {

// A state of the machine with its row of answers and the entry event it posts.
template <class Derived, class Context, class Entry, class InnerInitial = mpl::list<>>
struct CallState : TableState, sc::state<Derived, Context, InnerInitial> {
    using Base = CallState;
    using my_context = typename sc::state<Derived, Context, InnerInitial>::my_context;

    CallState(my_context ctx, const Answers& answers)
        : TableState(answers),
          sc::state<Derived, Context, InnerInitial>(ctx),
          channel_(this->outermost_context().Channel()) {
        this->post_event(Entry());
    }

    LocalCallChannel& Channel() const { return channel_; }

private:
    LocalCallChannel& channel_;
};

// A state without an entry event of its own.
template <class Derived, class Context, class InnerInitial = mpl::list<>>
struct PlainState : TableState, sc::state<Derived, Context, InnerInitial> {
    using Base = PlainState;
    using my_context = typename sc::state<Derived, Context, InnerInitial>::my_context;

    PlainState(my_context ctx, const Answers& answers)
        : TableState(answers),
          sc::state<Derived, Context, InnerInitial>(ctx),
          channel_(this->outermost_context().Channel()) {}

    LocalCallChannel& Channel() const { return channel_; }

private:
    LocalCallChannel& channel_;
};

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

struct Initial : CallState<Initial, LocalCallChannelFsm, EvInitialEntry> {
    using reactions =
        mpl::list<sc::custom_reaction<EvHangupCalled>, sc::custom_reaction<EvInitOutgoing>,
                  sc::custom_reaction<EvAnswerClicked>, sc::custom_reaction<EvOnRemoteOffer>,
                  sc::custom_reaction<EvInitialEntry>, sc::custom_reaction<EvOnOfferRequired>>;
    explicit Initial(my_context ctx) : Base(ctx, kInitial) {}

    sc::result react(const EvHangupCalled&) {
        Channel().ScheduleDelayedRemoval(1);
        return discard_event();
    }
    sc::result react(const EvInitOutgoing&) {
        Channel().DoInitOutgoing();
        return transit<Calling>();
    }
    // Answering a channel that was never started starts it.
    sc::result react(const EvAnswerClicked&) {
        Channel().DoInitOutgoing();
        return transit<Calling>();
    }
    sc::result react(const EvOnRemoteOffer& ev) { return TakeFirstOffer(*this, ev); }
    sc::result react(const EvInitialEntry&) {
        Channel().DoInitialEntry();
        return discard_event();
    }
    sc::result react(const EvOnOfferRequired&) { return transit<Ringing>(); }
};

struct ReplacedInitial : CallState<ReplacedInitial, LocalCallChannelFsm, EvReplacedInitialEntry> {
    using reactions =
        mpl::list<sc::custom_reaction<EvHangupCalled>, sc::custom_reaction<EvHeadsetTerminateCall>,
                  sc::custom_reaction<EvOnRemoteOffer>, sc::custom_reaction<EvOnOfferRequired>>;
    explicit ReplacedInitial(my_context ctx) : Base(ctx, kReplacedInitial) {}

    sc::result react(const EvHangupCalled&) { return RemoveSoon(); }
    sc::result react(const EvHeadsetTerminateCall&) { return RemoveSoon(); }
    sc::result react(const EvOnRemoteOffer& ev) { return TakeFirstOffer(*this, ev); }
    sc::result react(const EvOnOfferRequired&) { return transit<Ringing>(); }

private:
    sc::result RemoveSoon() {
        Channel().ScheduleDelayedRemoval(1);
        return discard_event();
    }
};

// Every state of a running call; an event no inner state consumes is dropped here.
struct InCall : PlainState<InCall, LocalCallChannelFsm, Calling> {
    explicit InCall(my_context ctx) : Base(ctx, kInCall) {}
    ~InCall() override { Channel().StopDurationTimer(); }
};

struct Calling : CallState<Calling, InCall, EvCallingEntry> {
    using reactions =
        mpl::list<sc::transition<EvOnConnectedUac, Connected>,
                  sc::transition<EvOnProvisional, Proceeding>,
                  sc::transition<EvHangupCalled, DisconnectingOutgoing>,
                  sc::transition<EvOnFinalFailure, Failed>, sc::custom_reaction<EvOnRemoteAnswer>,
                  sc::custom_reaction<EvCallingEntry>>;
    explicit Calling(my_context ctx) : Base(ctx, kCalling) {}

    sc::result react(const EvOnRemoteAnswer& ev) {
        ISdpChannel* sdp = Channel().GetSdpChannel();
        if (sdp != nullptr && sdp->ExecuteAnswer(ev.session)) return discard_event();
        Channel().FireCallFailure(L"Call failed because of incompatible media");
        return transit<DisconnectingOutgoing>();
    }
    sc::result react(const EvCallingEntry&) {
        Channel().DoCallingEntry();
        return discard_event();
    }
};

struct Proceeding : CallState<Proceeding, InCall, EvProceedingEntry> {
    using reactions =
        mpl::list<sc::transition<EvOnConnectedUac, Connected>,
                  sc::transition<EvHangupCalled, DisconnectingOutgoing>,
                  sc::transition<EvHeadsetTerminateCall, DisconnectingOutgoing>,
                  sc::transition<EvOnReplaced, ReplacedInitial>,
                  sc::transition<EvOnFinalFailure, Failed>, sc::custom_reaction<EvOnAlerting>,
                  sc::custom_reaction<EvOnEarlyMedia>, sc::custom_reaction<EvOnRemoteAnswer>,
                  sc::custom_reaction<EvProceedingEntry>>;
    explicit Proceeding(my_context ctx) : Base(ctx, kProceeding) {}

    // Ringback is played here unless the far end's early media already plays.
    sc::result react(const EvOnAlerting&) {
        LocalCallChannel& channel = Channel();
        if (channel.HasEarlyMedia()) {
            channel.SetStatus(State::kEarlyMedia);
        } else {
            channel.PlayRingback();
            channel.SetStatus(State::kAlerting);
        }
        return discard_event();
    }
    sc::result react(const EvOnEarlyMedia& ev) {
        Channel().StartEarlyMedia(ev.session, *ev.sdp);
        return discard_event();
    }
    sc::result react(const EvOnRemoteAnswer& ev) {
        ISdpChannel* sdp = Channel().GetSdpChannel();
        if (sdp != nullptr) {
            sdp->SetInputMute(false);
            if (sdp->ExecuteAnswer(ev.session)) return discard_event();
        }
        Channel().FireCallFailure(L"Call failed. Reason: Incompatible media or encryption");
        return transit<DisconnectingOutgoing>();
    }
    sc::result react(const EvProceedingEntry&) { return discard_event(); }
};

struct Ringing : CallState<Ringing, InCall, EvRingingEntry> {
    using reactions = mpl::list<
        sc::transition<EvHangupCalled, Rejecting>,
        sc::transition<EvHeadsetTerminateCall, Rejecting>,
        sc::transition<EvOnTerminated, DisconnectingIncoming>, sc::custom_reaction<EvAnswerClicked>,
        sc::custom_reaction<EvHeadsetAcceptCall>, sc::custom_reaction<EvSilenceRingerClicked>,
        sc::custom_reaction<EvUnsilenceRingerClicked>, sc::custom_reaction<EvRingingEntry>>;
    explicit Ringing(my_context ctx) : Base(ctx, kRinging) {}
    // The ring stops however the call leaves Ringing.
    ~Ringing() override { Channel().GetAlertHandler().StopAlerts(); }

    sc::result react(const EvAnswerClicked&) { return AnswerRinging(*this); }
    sc::result react(const EvHeadsetAcceptCall&) { return AnswerRinging(*this); }
    sc::result react(const EvSilenceRingerClicked&) {
        Channel().GetAlertHandler().StopAlerts();
        return discard_event();
    }
    sc::result react(const EvUnsilenceRingerClicked&) {
        Channel().GetAlertHandler().StartAlertRing();
        return discard_event();
    }
    // RFC 3261 13.3.1.1: the user is alerted, so the caller hears 180 Ringing.
    sc::result react(const EvRingingEntry&) {
        LocalCallChannel& channel = Channel();
        if (ISdpChannel* sdp = channel.GetSdpChannel()) sdp->SendProvisional(180);
        channel.GetAlertHandler().StartAlertRing();
        channel.SetStatus(State::kRinging);
        return discard_event();
    }
};

struct WaitForSdpAnswer : PlainState<WaitForSdpAnswer, InCall> {
    using reactions = mpl::list<sc::transition<EvOnTerminated, DisconnectingIncoming>,
                                sc::transition<EvOnConnectedUas, Connected>,
                                sc::custom_reaction<EvOnRemoteAnswer>>;
    explicit WaitForSdpAnswer(my_context ctx) : Base(ctx, kWaitForSdpAnswer) {}

    sc::result react(const EvOnRemoteAnswer& ev) {
        ISdpChannel* sdp = Channel().GetSdpChannel();
        if (sdp != nullptr && sdp->ExecuteAnswer(ev.session)) return discard_event();
        return transit<DisconnectingOutgoing>();
    }
};

struct IncomingHoldingOthers
    : CallState<IncomingHoldingOthers, InCall, EvIncomingHoldingOthersEntry> {
    using reactions = mpl::list<sc::transition<EvHangupCalled, Rejecting>,
                                sc::transition<EvHeadsetTerminateCall, Rejecting>,
                                sc::transition<EvHoldOtherFailed, Ringing>,
                                sc::custom_reaction<EvHoldOtherSuccess>,
                                sc::transition<EvOnTerminated, DisconnectingIncoming>,
                                sc::custom_reaction<EvIncomingHoldingOthersEntry>>;
    explicit IncomingHoldingOthers(my_context ctx) : Base(ctx, kIncomingHoldingOthers) {}

    sc::result react(const EvHoldOtherSuccess&) { return AnswerRinging(*this); }
    sc::result react(const EvIncomingHoldingOthersEntry&) {
        Channel().SetStatus(State::kRinging);
        return discard_event();
    }
};

struct Rejecting : CallState<Rejecting, InCall, EvRejectingEntry> {
    using reactions = mpl::list<sc::custom_reaction<EvRejectingEntry>>;
    explicit Rejecting(my_context ctx) : Base(ctx, kRejecting) {}

    sc::result react(const EvRejectingEntry&) {
        Channel().DoRejectingEntry();
        return discard_event();
    }
};

struct Failed : CallState<Failed, InCall, EvFailedEntry> {
    using reactions =
        mpl::list<sc::custom_reaction<EvHangupCalled>, sc::custom_reaction<EvHeadsetTerminateCall>,
                  sc::custom_reaction<EvFailedEntry>>;
    explicit Failed(my_context ctx) : Base(ctx, kFailed) {}
    ~Failed() override { Channel().DoFailedExit(); }

    sc::result react(const EvHangupCalled&) { return RemoveSoon(); }
    sc::result react(const EvHeadsetTerminateCall&) { return RemoveSoon(); }
    sc::result react(const EvFailedEntry&) {
        Channel().DoFailedEntry();
        return discard_event();
    }

private:
    sc::result RemoveSoon() {
        Channel().ScheduleDelayedRemoval(1);
        return discard_event();
    }
};

struct DisconnectingOutgoing
    : CallState<DisconnectingOutgoing, InCall, EvDisconnectingOutgoingEntry> {
    using reactions = mpl::list<sc::custom_reaction<EvDisconnectingOutgoingEntry>>;
    explicit DisconnectingOutgoing(my_context ctx) : Base(ctx, kDisconnectingOutgoing) {}

    sc::result react(const EvDisconnectingOutgoingEntry&) {
        LocalCallChannel& channel = Channel();
        channel.DoDisconnectingOutgoingEntry();
        channel.GetAlertHandler().PlayHangupSound();
        channel.SetStatus(State::kTerminated);
        return discard_event();
    }
};

struct DisconnectingIncoming
    : CallState<DisconnectingIncoming, InCall, EvDisconnectingIncomingEntry> {
    using reactions = mpl::list<sc::custom_reaction<EvDisconnectingIncomingEntry>>;
    explicit DisconnectingIncoming(my_context ctx) : Base(ctx, kDisconnectingIncoming) {}

    sc::result react(const EvDisconnectingIncomingEntry&) {
        LocalCallChannel& channel = Channel();
        channel.DoDisconnectingIncomingEntry();
        if (channel.WasConnected()) channel.GetAlertHandler().PlayHangupSound();
        channel.SetStatus(State::kTerminated);
        return discard_event();
    }
};

struct Connected : CallState<Connected, InCall, EvConnectedEntry, Active> {
    using reactions =
        mpl::list<sc::transition<EvOnTerminated, DisconnectingIncoming>,
                  sc::transition<EvHangupCalled, DisconnectingOutgoing>,
                  sc::transition<EvHeadsetTerminateCall, DisconnectingOutgoing>,
                  sc::custom_reaction<EvOnReplaced>, sc::custom_reaction<EvOnRemoteOffer>,
                  sc::custom_reaction<EvOnRemoteAnswer>, sc::custom_reaction<EvOnRemoteSdpChanged>,
                  sc::custom_reaction<EvOnOfferRequired>, sc::custom_reaction<EvOnRefer>,
                  sc::custom_reaction<EvConnectedEntry>>;
    explicit Connected(my_context ctx) : Base(ctx, kConnected) {}

    sc::result react(const EvOnReplaced&) { return discard_event(); }
    sc::result react(const EvOnRemoteOffer& ev) {
        if (ISdpChannel* sdp = Channel().GetSdpChannel()) sdp->AnswerOffer(*ev.sdp);
        ReportMediaState();
        return discard_event();
    }
    sc::result react(const EvOnRemoteAnswer&) {
        if (ISdpChannel* sdp = Channel().GetSdpChannel()) sdp->ExecuteCurrentSdps();
        ReportMediaState();
        return discard_event();
    }
    sc::result react(const EvOnRemoteSdpChanged&) {
        LocalCallChannel& channel = Channel();
        if (ISdpChannel* sdp = channel.GetSdpChannel()) sdp->ExecuteCurrentSdps();
        channel.SetStatus(channel.GetState());
        return discard_event();
    }
    sc::result react(const EvOnOfferRequired&) {
        if (ISdpChannel* sdp = Channel().GetSdpChannel()) sdp->DoOfferRequired();
        return discard_event();
    }
    sc::result react(const EvOnRefer&) { return discard_event(); }
    sc::result react(const EvConnectedEntry&) {
        Channel().StartDurationTimer();
        return discard_event();
    }

    // RemoteHold (13) while the peer holds the call, else Connected (5).
    void ReportMediaState() {
        LocalCallChannel& channel = Channel();
        ISdpChannel* sdp = channel.GetSdpChannel();
        channel.SetStatus(sdp != nullptr && sdp->IsHeldByRemote() ? State::kRemoteHold
                                                                  : State::kConnected);
    }
};

struct Active : CallState<Active, Connected, EvActiveEntry> {
    using reactions =
        mpl::list<sc::transition<EvHoldClicked, Holding>, sc::transition<EvHoldCalled, Holding>,
                  sc::transition<EvTransferClicked, UserInitiatedTransfer>,
                  sc::transition<EvOnReplaced, ReplacedInitial>,
                  sc::transition<EvHeadsetHoldCall, Holding>,
                  sc::custom_reaction<EvTransferToChannel>, sc::custom_reaction<EvActiveEntry>>;
    explicit Active(my_context ctx) : Base(ctx, kActive) {}

    std::wstring GetStateText() const override {
        return HeldByRemote() ? L"Remote hold" : L"Connected";
    }
    bool CanHold() const override { return !HeldByRemote(); }
    bool CanTransfer() const override { return !HeldByRemote(); }

    sc::result react(const EvTransferToChannel& ev) {
        Channel().WatchTransferTarget(ev.other);
        return transit<Transferring>();
    }
    sc::result react(const EvActiveEntry&) {
        context<Connected>().ReportMediaState();
        return discard_event();
    }

private:
    bool HeldByRemote() const {
        ISdpChannel* sdp = Channel().GetSdpChannel();
        return sdp != nullptr && sdp->IsHeldByRemote();
    }
};

struct Holding : CallState<Holding, Connected, EvHoldingEntry> {
    using reactions =
        mpl::list<sc::transition<EvOnRemoteAnswer, LocalHold>,
                  sc::transition<EvOnRemoteOfferRejected, Active>,
                  sc::custom_reaction<EvHoldingEntry>, sc::custom_reaction<EvOnMohOffer>,
                  sc::custom_reaction<EvOnMohTerminated>, sc::deferral<EvHoldClicked>>;
    explicit Holding(my_context ctx) : Base(ctx, kHolding) {}

    sc::result react(const EvHoldingEntry&) {
        Channel().SetStatus(State::kHolding);
        return discard_event();
    }
    sc::result react(const EvOnMohOffer&) { return discard_event(); }
    sc::result react(const EvOnMohTerminated&) { return discard_event(); }
};

struct Unholding : CallState<Unholding, Connected, EvUnholdingEntry> {
    using reactions = mpl::list<sc::transition<EvOnRemoteAnswer, Active>,
                                sc::transition<EvOnRemoteOfferRejected, LocalHold>,
                                sc::custom_reaction<EvUnholdingEntry>>;
    explicit Unholding(my_context ctx) : Base(ctx, kUnholding) {}

    sc::result react(const EvUnholdingEntry&) {
        Channel().SetStatus(State::kResuming);
        return discard_event();
    }
};

struct UnholdingHoldingOthers
    : CallState<UnholdingHoldingOthers, Connected, EvUnholdingHoldingOthersEntry> {
    using reactions = mpl::list<sc::transition<EvHoldOtherSuccess, Unholding>,
                                sc::transition<EvHoldOtherFailed, LocalHold>,
                                sc::custom_reaction<EvUnholdingHoldingOthersEntry>>;
    explicit UnholdingHoldingOthers(my_context ctx) : Base(ctx, kUnholdingHoldingOthers) {}

    sc::result react(const EvUnholdingHoldingOthersEntry&) {
        Channel().SetStatus(State::kResuming);
        return discard_event();
    }
};

// Held by this side. It answers no query itself: its B2BUATx state does.
struct LocalHold : sc::state<LocalHold, Connected, B2BUATxIdle> {
    using reactions = mpl::list<
        sc::transition<EvUnholdCalled, Unholding>, sc::transition<EvOnReplaced, ReplacedInitial>,
        sc::custom_reaction<EvTransferClicked>, sc::custom_reaction<EvTransferToChannel>,
        sc::custom_reaction<EvHoldCalled>, sc::transition<EvHoldClicked, Unholding>,
        sc::transition<EvHeadsetResumeCall, Unholding>, sc::custom_reaction<EvLocalHoldEntry>>;
    explicit LocalHold(my_context ctx) : my_base(ctx), channel_(outermost_context().Channel()) {
        ORLISK_LOG(g_channel, orlisk::sev::debug) << L"LocalCallChannelFsm::LocalHold::OnEntry";
        post_event(EvLocalHoldEntry());
    }
    ~LocalHold() {
        ORLISK_LOG(g_channel, orlisk::sev::debug) << L"LocalCallChannelFsm::LocalHold::OnExit";
    }

    sc::result react(const EvTransferClicked&) {
        channel_.MarkUserStartedTransfer();
        return transit<Transferring>();
    }
    sc::result react(const EvTransferToChannel& ev) {
        channel_.WatchTransferTarget(ev.other);
        return transit<Transferring>();
    }
    sc::result react(const EvHoldCalled&) { return discard_event(); }
    sc::result react(const EvLocalHoldEntry&) {
        channel_.SetStatus(State::kOnHold);
        return discard_event();
    }

private:
    LocalCallChannel& channel_;
};

struct B2BUATxIdle : PlainState<B2BUATxIdle, LocalHold> {
    explicit B2BUATxIdle(my_context ctx) : Base(ctx, kOnHold) {}
};

// The music-on-hold server's answer to the peer's offer is awaited.
struct B2BUATxWaitMohAnswer : PlainState<B2BUATxWaitMohAnswer, LocalHold> {
    using reactions = mpl::list<sc::transition<EvOnMohAnswer, B2BUATxIdle>,
                                sc::custom_reaction<EvOnMohOfferRejected>>;
    explicit B2BUATxWaitMohAnswer(my_context ctx) : Base(ctx, kOnHold) {}

    sc::result react(const EvOnMohOfferRejected& ev) {
        if (ISdpChannel* sdp = Channel().GetSdpChannel()) sdp->Reject(RejectionCode(ev.message));
        return transit<B2BUATxIdle>();
    }

    // The code the relay passes on: the server's, or 491 when it gave none (RFC 3261 14.2).
    static int RejectionCode(const std::shared_ptr<const sip::SipMessage>& response);
};

// The peer's answer to the music-on-hold server's offer is awaited.
struct B2BUATxWaitRemoteAnswer : PlainState<B2BUATxWaitRemoteAnswer, LocalHold> {
    using reactions = mpl::list<sc::transition<EvOnRemoteAnswer, B2BUATxIdle>,
                                sc::transition<EvOnRemoteOfferRejected, B2BUATxIdle>>;
    explicit B2BUATxWaitRemoteAnswer(my_context ctx) : Base(ctx, kOnHold) {}
};

struct UserInitiatedTransfer
    : CallState<UserInitiatedTransfer, Connected, EvUserInitiatedTransferEntry> {
    using reactions = mpl::list<sc::custom_reaction<EvUserInitiatedTransferEntry>>;
    explicit UserInitiatedTransfer(my_context ctx) : Base(ctx, kUserInitiatedTransfer) {}

    sc::result react(const EvUserInitiatedTransferEntry&) {
        Channel().DoUserInitiatedTransferEntry();
        return transit<Transferring>();
    }
};

struct Transferring
    : CallState<Transferring, Connected, EvTransferringEntry, PrepareTransferHolding> {
    using reactions =
        mpl::list<sc::transition<EvHangupCalled, DisconnectingOutgoing>,
                  sc::transition<EvHeadsetTerminateCall, DisconnectingOutgoing>,
                  sc::custom_reaction<EvTransferringEntry>, sc::custom_reaction<EvOnRefer>>;
    explicit Transferring(my_context ctx) : Base(ctx, kTransferring) {}
    ~Transferring() override { Channel().DoTransferringExit(); }

    sc::result react(const EvTransferringEntry&) {
        Channel().DoTransferringEntry();
        return discard_event();
    }
    sc::result react(const EvOnRefer&) { return discard_event(); }
};

struct PrepareTransferHolding
    : CallState<PrepareTransferHolding, Transferring, EvPrepareTransferHoldingEntry> {
    using reactions =
        mpl::list<sc::deferral<EvTransferCancelClicked>,
                  sc::transition<EvOnRemoteAnswer, PrepareTransferLocalHold>,
                  sc::transition<EvOnRemoteOfferRejected, Active>,
                  sc::custom_reaction<EvPrepareTransferHoldingEntry>,
                  sc::custom_reaction<EvOnMohOffer>, sc::custom_reaction<EvOnMohTerminated>>;
    explicit PrepareTransferHolding(my_context ctx) : Base(ctx, kPrepareTransferHolding) {}

    sc::result react(const EvPrepareTransferHoldingEntry&) { return discard_event(); }
    sc::result react(const EvOnMohOffer&) { return discard_event(); }
    sc::result react(const EvOnMohTerminated&) { return discard_event(); }
};

struct PrepareTransferLocalHold
    : CallState<PrepareTransferLocalHold, Transferring, EvPrepareTransferLocalHoldEntry> {
    using reactions =
        mpl::list<sc::transition<EvHoldCalled, LocalHold>,
                  sc::transition<EvTransferCancelClicked, LocalHold>,
                  sc::custom_reaction<EvTransferToChannel>, sc::custom_reaction<EvHoldClicked>,
                  sc::custom_reaction<EvPrepareTransferLocalHoldEntry>>;
    explicit PrepareTransferLocalHold(my_context ctx) : Base(ctx, kPrepareTransferLocalHold) {}

    sc::result react(const EvTransferToChannel& ev) {
        Channel().WatchTransferTarget(ev.other);
        return transit<AttendedTransferring>();
    }
    // The user resumes instead of transferring.
    sc::result react(const EvHoldClicked&) {
        Channel().ClearTransferInProgress();
        return transit<Unholding>();
    }
    // Held for the transfer: an attended transfer whose other call is known goes on at once.
    sc::result react(const EvPrepareTransferLocalHoldEntry&) {
        if (Channel().HasTransferTarget()) return transit<AttendedTransferring>();
        Channel().SetStatus(State::kTransferring);
        return discard_event();
    }
};

struct BlindTransferring : CallState<BlindTransferring, Transferring, EvBlindTransferringEntry> {
    using reactions = mpl::list<sc::custom_reaction<EvReferAccepted>,
                                sc::custom_reaction<EvBlindTransferringEntry>,
                                sc::custom_reaction<EvReferFailed>>;
    explicit BlindTransferring(my_context ctx) : Base(ctx, kBlindTransferring) {}
    ~BlindTransferring() override { Channel().DoBlindTransferringExit(); }

    sc::result react(const EvReferAccepted&) {
        if (Channel().WaitsForTransferNotify()) return transit<BlindTransferringNotifyWaiting>();
        return transit<DisconnectingOutgoing>();
    }
    sc::result react(const EvBlindTransferringEntry&) {
        Channel().DoBlindTransferringEntry();
        return discard_event();
    }
    // A refused REFER of the user's own transfer is reported once, to carry the refusal.
    sc::result react(const EvReferFailed&) {
        LocalCallChannel& channel = Channel();
        if (channel.IsUserStartedTransfer()) channel.SetStatus(State::kBlindTransferring);
        return transit<LocalHold>();
    }
};

struct BlindTransferringNotifyWaiting : CallState<BlindTransferringNotifyWaiting, Transferring,
                                                  EvBlindTransferringNotifyWaitingEntry> {
    using reactions = mpl::list<sc::transition<EvHangupCalled, DisconnectingOutgoing>,
                                sc::transition<EvHeadsetTerminateCall, DisconnectingOutgoing>,
                                sc::custom_reaction<EvOnReferNotifyTerminated>,
                                sc::custom_reaction<EvBlindTransferringNotifyWaitingEntry>,
                                sc::custom_reaction<EvOnReferNotifyActive>>;
    explicit BlindTransferringNotifyWaiting(my_context ctx)
        : Base(ctx, kBlindTransferringNotifyWaiting) {}

    sc::result react(const EvOnReferNotifyTerminated& ev) {
        return ReactToReferNotify(*this, ev.code, true);
    }
    sc::result react(const EvBlindTransferringNotifyWaitingEntry&) {
        Channel().SetStatus(State::kBlindTransferring);
        return discard_event();
    }
    sc::result react(const EvOnReferNotifyActive& ev) {
        return ReactToReferNotify(*this, ev.code, false);
    }
};

struct AttendedTransferring
    : CallState<AttendedTransferring, Transferring, EvAttendedTransferringEntry, HoldingOther> {
    using reactions = mpl::list<sc::custom_reaction<EvOtherTerminated>,
                                sc::custom_reaction<EvAttendedTransferringEntry>>;
    explicit AttendedTransferring(my_context ctx) : Base(ctx, kAttendedTransferring) {}

    sc::result react(const EvOtherTerminated&) { return LeaveAttendedTransfer(*this); }
    sc::result react(const EvAttendedTransferringEntry&) { return discard_event(); }
};

struct HoldingOther : CallState<HoldingOther, AttendedTransferring, EvHoldingOtherEntry> {
    using reactions =
        mpl::list<sc::transition<EvHoldOtherSuccess, AttendedTransferringReplaces>,
                  sc::custom_reaction<EvHoldingOtherEntry>, sc::custom_reaction<EvHoldOtherFailed>>;
    explicit HoldingOther(my_context ctx) : Base(ctx, kHoldingOther) {}
    ~HoldingOther() override { Channel().DoHoldingOtherExit(); }

    sc::result react(const EvHoldingOtherEntry&) {
        try {
            Channel().DoHoldingOtherEntry();
        } catch (const std::runtime_error& e) {
            ORLISK_LOG(g_channel, orlisk::sev::error)
                << "LocalCallChannelFsm::HoldingOther: " << e.what();
            return LeaveAttendedTransfer(*this);
        }
        return discard_event();
    }
    sc::result react(const EvHoldOtherFailed&) { return LeaveAttendedTransfer(*this); }
};

struct AttendedTransferringReplaces : CallState<AttendedTransferringReplaces, AttendedTransferring,
                                                EvAttendedTransferringReplacesEntry> {
    using reactions = mpl::list<sc::custom_reaction<EvAttendedTransferringReplacesEntry>,
                                sc::transition<EvReferAccepted, AttendedTransferringNotifyWaiting>,
                                sc::custom_reaction<EvReferFailed>>;
    explicit AttendedTransferringReplaces(my_context ctx)
        : Base(ctx, kAttendedTransferringReplaces) {}
    ~AttendedTransferringReplaces() override { Channel().DoAttendedTransferringReplacesExit(); }

    sc::result react(const EvAttendedTransferringReplacesEntry&) {
        try {
            Channel().DoAttendedTransferringReplacesEntry();
        } catch (const std::runtime_error& e) {
            ORLISK_LOG(g_channel, orlisk::sev::error)
                << "LocalCallChannelFsm::AttendedTransferringReplaces: " << e.what();
            return LeaveAttendedTransfer(*this);
        }
        return discard_event();
    }
    sc::result react(const EvReferFailed&) { return LeaveAttendedTransfer(*this); }
};

struct AttendedTransferringNotifyWaiting
    : CallState<AttendedTransferringNotifyWaiting, AttendedTransferring,
                EvAttendedTransferringNotifyWaitingEntry> {
    using reactions = mpl::list<sc::transition<EvHangupCalled, DisconnectingOutgoing>,
                                sc::transition<EvHeadsetTerminateCall, DisconnectingOutgoing>,
                                sc::custom_reaction<EvOnReferNotifyTerminated>,
                                sc::custom_reaction<EvAttendedTransferringNotifyWaitingEntry>,
                                sc::custom_reaction<EvOnReferNotifyActive>>;
    explicit AttendedTransferringNotifyWaiting(my_context ctx)
        : Base(ctx, kAttendedTransferringNotifyWaiting) {}

    sc::result react(const EvOnReferNotifyTerminated& ev) {
        return ReactToReferNotify(*this, ev.code, true);
    }
    sc::result react(const EvAttendedTransferringNotifyWaitingEntry&) { return discard_event(); }
    sc::result react(const EvOnReferNotifyActive& ev) {
        return ReactToReferNotify(*this, ev.code, false);
    }
};

int B2BUATxWaitMohAnswer::RejectionCode(const std::shared_ptr<const sip::SipMessage>& response) {
    if (response && response->isResponse()) return response->header(sip::h_StatusLine).statusCode();
    return 491;
}

LocalCallChannelFsm::LocalCallChannelFsm(LocalCallChannel& channel) : channel_(channel) {}

// The exit work of every active state runs while the channel still exists.
LocalCallChannelFsm::~LocalCallChannelFsm() { terminate(); }

void LocalCallChannelFsm::Start() { initiate(); }

void LocalCallChannelFsm::Deliver(const boost::statechart::event_base& event) {
    process_event(event);
}

void LocalCallChannelFsm::Stop() { terminate(); }

bool LocalCallChannelFsm::IsRunning() const { return !terminated(); }

const ILocalCallChannelActivityState* LocalCallChannelFsm::ActivityState() const {
    for (auto leaf = state_begin(); leaf != state_end(); ++leaf) {
        for (const state_base_type* state = &*leaf; state != nullptr;
             state = state->outer_state_ptr()) {
            if (auto* answering = dynamic_cast<const ILocalCallChannelActivityState*>(state))
                return answering;
        }
    }
    return nullptr;
}

const ILocalCallChannelState* LocalCallChannelFsm::ChannelState() const {
    for (auto leaf = state_begin(); leaf != state_end(); ++leaf) {
        for (const state_base_type* state = &*leaf; state != nullptr;
             state = state->outer_state_ptr()) {
            if (auto* answering = dynamic_cast<const ILocalCallChannelState*>(state))
                return answering;
        }
    }
    return nullptr;
}

std::wstring LocalCallChannelFsm::GetStateText() const {
    const auto* state = ActivityState();
    return state ? state->GetStateText() : L"Unknown";
}

namespace {
template <class Result>
Result Ask(const ILocalCallChannelActivityState* state,
           Result (ILocalCallChannelActivityState::*query)() const, Result fallback) {
    return state != nullptr ? (state->*query)() : fallback;
}
}  // namespace

bool LocalCallChannelFsm::IsIdle() const {
    return Ask(ActivityState(), &ILocalCallChannelActivityState::IsIdle, false);
}
bool LocalCallChannelFsm::CanAnswer() const {
    return Ask(ActivityState(), &ILocalCallChannelActivityState::CanAnswer, false);
}
bool LocalCallChannelFsm::CanHangup() const {
    return Ask(ActivityState(), &ILocalCallChannelActivityState::CanHangup, false);
}
bool LocalCallChannelFsm::CanHold() const {
    return Ask(ActivityState(), &ILocalCallChannelActivityState::CanHold, false);
}
bool LocalCallChannelFsm::CanResume() const {
    return Ask(ActivityState(), &ILocalCallChannelActivityState::CanResume, false);
}
bool LocalCallChannelFsm::IsTransferring() const {
    return Ask(ActivityState(), &ILocalCallChannelActivityState::IsTransferring, false);
}
bool LocalCallChannelFsm::CanTransfer() const {
    return Ask(ActivityState(), &ILocalCallChannelActivityState::CanTransfer, false);
}
bool LocalCallChannelFsm::CanCompleteTransfer() const {
    return Ask(ActivityState(), &ILocalCallChannelActivityState::CanCompleteTransfer, false);
}
bool LocalCallChannelFsm::CanSilenceRinger() const {
    return Ask(ActivityState(), &ILocalCallChannelActivityState::CanSilenceRinger, false);
}
bool LocalCallChannelFsm::IsPresent() const {
    return Ask(ActivityState(), &ILocalCallChannelActivityState::IsPresent, false);
}
int LocalCallChannelFsm::GetHoldResult() const {
    return Ask(ActivityState(), &ILocalCallChannelActivityState::GetHoldResult, 2);
}
int LocalCallChannelFsm::GetUnholdResult() const {
    return Ask(ActivityState(), &ILocalCallChannelActivityState::GetUnholdResult, 2);
}
int LocalCallChannelFsm::GetTransferResult() const {
    return Ask(ActivityState(), &ILocalCallChannelActivityState::GetTransferResult, 2);
}

bool LocalCallChannelFsm::IsIncomingUnanswered() const {
    const auto* state = ChannelState();
    return state != nullptr && state->IsIncomingUnanswered();
}

bool LocalCallChannelFsm::IsHeldLocally() const {
    const auto* state = ChannelState();
    return state != nullptr && state->IsHeldLocally();
}

}  // namespace mdl
