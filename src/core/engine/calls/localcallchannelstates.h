#pragma once

// The states of the call state machine, declared together so that every state's reactions can
// name any other state; each group of states defines its work in its own source. Private to the
// machine's sources: it pulls in boost.statechart.

#include <memory>
#include <string>
#include <vector>

#include <boost/mpl/list.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/deferral.hpp>
#include <boost/statechart/state.hpp>
#include <boost/statechart/transition.hpp>

#include "engine/core/safesessionmodification.h"

#include "engine/calls/ilocalcallchannelactivitystate.h"
#include "engine/calls/ilocalcallchannelstate.h"
#include "engine/calls/localcallchannel.h"
#include "engine/calls/localcallchannelevents.h"
#include "engine/calls/localcallchannelfsm.h"
#include "engine/core/safesessionmodification.h"
#include "platform/asyncexec.h"
#include "sipstack/sdp/sdpcontents.h"

namespace mdl {

namespace mpl = boost::mpl;

namespace fsm {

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
inline constexpr Answers kInitial{L"Initial", L"", true, false, true, false, false, false, false, false, false, 0, 0, 1, false, false};
inline constexpr Answers kReplacedInitial{L"ReplacedInitial", L"Unknown", false, false, false, false, false, false, false, false, false, 1, 0, 1, false, false};
inline constexpr Answers kInCall{L"InCall", L"Unknown", false, false, false, false, false, false, false, false, false, 1, 0, 1, false, false};
inline constexpr Answers kCalling{L"Calling", L"Calling", false, false, true, false, false, false, false, false, false, 2, 0, 1, false, false};
inline constexpr Answers kProceeding{L"Proceeding", L"Calling", false, false, true, false, false, false, false, false, false, 2, 0, 1, false, false};
inline constexpr Answers kRinging{L"Ringing", L"Ringing", false, true, true, false, false, false, false, false, true, 2, 0, 1, true, false};
inline constexpr Answers kWaitForSdpAnswer{L"WaitForSdpAnswer", L"Ringing", false, false, true, false, false, false, false, false, false, 1, 0, 1, true, false};
inline constexpr Answers kIncomingHoldingOthers{L"IncomingHoldingOthers", L"Ringing", false, false, true, false, false, false, false, false, false, 1, 0, 1, true, false};
inline constexpr Answers kRejecting{L"Rejecting", L"Declining call", false, false, true, false, false, false, false, false, false, 1, 0, 1, false, false};
inline constexpr Answers kFailed{L"Failed", L"Failed", false, false, true, false, false, false, false, false, false, 0, 0, 1, false, false};
inline constexpr Answers kDisconnectingOutgoing{L"DisconnectingOutgoing", L"Disconnecting", false, false, true, false, false, false, false, false, false, 1, 0, 1, false, false};
inline constexpr Answers kDisconnectingIncoming{L"DisconnectingIncoming", L"Disconnected", false, false, true, false, false, false, false, false, false, 1, 0, 1, false, false};
inline constexpr Answers kConnected{L"Connected", L"Unknown", false, false, false, false, false, false, false, false, false, 1, 0, 1, false, false};
inline constexpr Answers kActive{L"Active", L"Connected", false, false, true, true, false, false, true, false, false, 1, 0, 1, false, false};
inline constexpr Answers kHolding{L"Holding", L"Holding", false, false, true, false, false, false, false, false, false, 1, 0, 1, false, false};
inline constexpr Answers kUnholding{L"Unholding", L"Resuming", false, false, true, false, false, false, false, false, false, 1, 2, 1, false, false};
inline constexpr Answers kUnholdingHoldingOthers{L"UnholdingHoldingOthers", L"Resuming", false, false, true, false, false, false, false, false, false, 1, 0, 1, false, false};
inline constexpr Answers kOnHold{L"B2BUATx", L"On Hold", false, false, true, false, true, false, true, false, false, 0, 1, 1, false, true};
inline constexpr Answers kUserInitiatedTransfer{L"UserInitiatedTransfer", L"Transfer Started", false, false, true, false, false, true, false, false, false, 1, 0, 1, false, false};
inline constexpr Answers kTransferring{L"Transferring", L"Unknown", false, false, false, false, false, true, false, false, false, 1, 0, 1, false, false};
inline constexpr Answers kPrepareTransferHolding{L"PrepareTransferHolding", L"Transfer started", false, false, false, false, false, true, false, false, false, 1, 0, 1, false, false};
inline constexpr Answers kPrepareTransferLocalHold{L"PrepareTransferLocalHold", L"On Hold", false, false, true, false, true, true, false, true, false, 0, 2, 1, false, true};
inline constexpr Answers kBlindTransferring{L"BlindTransferring", L"Transfer requested", false, false, false, false, false, true, false, false, false, 1, 0, 1, false, true};
inline constexpr Answers kBlindTransferringNotifyWaiting{L"BlindTransferringNotifyWaiting", L"Transferring", false, false, true, false, false, true, false, false, false, 1, 0, 1, false, true};
inline constexpr Answers kAttendedTransferring{L"AttendedTransferring", L"Unknown", false, false, false, false, false, true, false, false, false, 1, 0, 1, false, false};
inline constexpr Answers kHoldingOther{L"HoldingOther", L"Unknown", false, false, false, false, false, true, false, false, false, 1, 0, 1, false, false};
inline constexpr Answers kAttendedTransferringReplaces{L"AttendedTransferringReplaces", L"Unknown", false, false, false, false, false, true, false, false, false, 1, 0, 1, false, false};
inline constexpr Answers kAttendedTransferringNotifyWaiting{L"AttendedTransferringNotifyWaiting", L"Transferring", false, false, true, false, false, true, false, false, false, 1, 0, 1, false, true};
// clang-format on

// Both faces of a state, answered from its row; logs the state's entry and exit.
class TableState : public ILocalCallChannelActivityState, public ILocalCallChannelState {
public:
    explicit TableState(const Answers& answers);
    ~TableState() override;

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

}  // namespace fsm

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

// The set-up states (localcallchannelsetupstates.cpp).

struct Initial : fsm::CallState<Initial, LocalCallChannelFsm, EvInitialEntry> {
    using reactions =
        mpl::list<sc::custom_reaction<EvHangupCalled>, sc::custom_reaction<EvInitOutgoing>,
                  sc::custom_reaction<EvAnswerClicked>, sc::custom_reaction<EvOnRemoteOffer>,
                  sc::custom_reaction<EvInitialEntry>, sc::custom_reaction<EvOnOfferRequired>>;
    explicit Initial(my_context ctx) : Base(ctx, fsm::kInitial) {}

    sc::result react(const EvHangupCalled&);
    sc::result react(const EvInitOutgoing&);
    sc::result react(const EvAnswerClicked&);
    sc::result react(const EvOnRemoteOffer& ev);
    sc::result react(const EvInitialEntry&);
    sc::result react(const EvOnOfferRequired&);
};

struct ReplacedInitial
    : fsm::CallState<ReplacedInitial, LocalCallChannelFsm, EvReplacedInitialEntry> {
    using reactions =
        mpl::list<sc::custom_reaction<EvHangupCalled>, sc::custom_reaction<EvHeadsetTerminateCall>,
                  sc::custom_reaction<EvOnRemoteOffer>, sc::custom_reaction<EvOnOfferRequired>,
                  sc::custom_reaction<EvReplacedInitialEntry>>;
    explicit ReplacedInitial(my_context ctx) : Base(ctx, fsm::kReplacedInitial) {}

    sc::result react(const EvReplacedInitialEntry&);
    sc::result react(const EvHangupCalled&);
    sc::result react(const EvHeadsetTerminateCall&);
    sc::result react(const EvOnRemoteOffer& ev);
    sc::result react(const EvOnOfferRequired&);

private:
    sc::result RemoveSoon();
};

// Every state of a running call; an event no inner state consumes is dropped here.
struct InCall : fsm::PlainState<InCall, LocalCallChannelFsm, Calling> {
    explicit InCall(my_context ctx) : Base(ctx, fsm::kInCall) {}
    ~InCall() override;
};

struct Calling : fsm::CallState<Calling, InCall, EvCallingEntry> {
    using reactions =
        mpl::list<sc::transition<EvOnConnectedUac, Connected>,
                  sc::transition<EvOnProvisional, Proceeding>,
                  sc::transition<EvHangupCalled, DisconnectingOutgoing>,
                  sc::transition<EvHeadsetTerminateCall, DisconnectingOutgoing>,
                  sc::custom_reaction<EvOnFinalFailure>, sc::custom_reaction<EvOnRemoteAnswer>,
                  sc::custom_reaction<EvCallingEntry>>;
    explicit Calling(my_context ctx) : Base(ctx, fsm::kCalling) {}

    sc::result react(const EvOnFinalFailure&);
    sc::result react(const EvOnRemoteAnswer& ev);
    sc::result react(const EvCallingEntry&);
};

struct Proceeding : fsm::CallState<Proceeding, InCall, EvProceedingEntry> {
    using reactions =
        mpl::list<sc::transition<EvOnConnectedUac, Connected>,
                  sc::transition<EvHangupCalled, DisconnectingOutgoing>,
                  sc::transition<EvHeadsetTerminateCall, DisconnectingOutgoing>,
                  sc::transition<EvOnReplaced, ReplacedInitial>,
                  sc::custom_reaction<EvOnFinalFailure>, sc::custom_reaction<EvOnAlerting>,
                  sc::custom_reaction<EvOnEarlyMedia>, sc::custom_reaction<EvOnRemoteAnswer>,
                  sc::custom_reaction<EvProceedingEntry>>;
    explicit Proceeding(my_context ctx) : Base(ctx, fsm::kProceeding) {}
    ~Proceeding() override;

    sc::result react(const EvOnFinalFailure&);
    sc::result react(const EvOnAlerting&);
    sc::result react(const EvOnEarlyMedia& ev);
    sc::result react(const EvOnRemoteAnswer& ev);
    sc::result react(const EvProceedingEntry&);

    // The first RTP packet of the far end's early media.
    void OnRTPPacket();

private:
    bool ringbackPlaying_ = false;
    bool earlyMediaPlaying_ = false;
    boost::signals2::scoped_connection rtpPacket_;
};

struct Ringing : fsm::CallState<Ringing, InCall, EvRingingEntry> {
    using reactions = mpl::list<
        sc::transition<EvHangupCalled, Rejecting>,
        sc::transition<EvHeadsetTerminateCall, Rejecting>,
        sc::transition<EvOnTerminated, DisconnectingIncoming>, sc::custom_reaction<EvAnswerClicked>,
        sc::custom_reaction<EvHeadsetAcceptCall>, sc::custom_reaction<EvSilenceRingerClicked>,
        sc::custom_reaction<EvUnsilenceRingerClicked>, sc::custom_reaction<EvRingingEntry>>;
    explicit Ringing(my_context ctx) : Base(ctx, fsm::kRinging) {}
    ~Ringing() override;

    sc::result react(const EvAnswerClicked&);
    sc::result react(const EvHeadsetAcceptCall&);
    sc::result react(const EvSilenceRingerClicked&);
    sc::result react(const EvUnsilenceRingerClicked&);
    sc::result react(const EvRingingEntry&);

    // The user's (or the headset's) answer: the other calls are held first.
    sc::result DoAnswerClick();

private:
    void StartAutoAnswer(int delayMs);
    void OnAutoAnswer();

    std::unique_ptr<AsyncExec> autoAnswer_;
};

// A hang-up waits here for the ACK (or the 2xx's time-out): RFC 3261 15 lets the callee send
// BYE only once the dialog is confirmed.
struct WaitForSdpAnswer : fsm::PlainState<WaitForSdpAnswer, InCall> {
    using reactions =
        mpl::list<sc::transition<EvOnTerminated, DisconnectingIncoming>,
                  sc::transition<EvOnConnectedUas, Connected>,
                  sc::custom_reaction<EvOnRemoteAnswer>, sc::deferral<EvHangupCalled>,
                  sc::deferral<EvHeadsetTerminateCall>, sc::custom_reaction<EvOnRefer>>;
    explicit WaitForSdpAnswer(my_context ctx) : Base(ctx, fsm::kWaitForSdpAnswer) {}

    sc::result react(const EvOnRemoteAnswer& ev);
    sc::result react(const EvOnRefer&);
};

struct IncomingHoldingOthers
    : fsm::CallState<IncomingHoldingOthers, InCall, EvIncomingHoldingOthersEntry> {
    using reactions = mpl::list<sc::transition<EvHangupCalled, Rejecting>,
                                sc::transition<EvHeadsetTerminateCall, Rejecting>,
                                sc::transition<EvHoldOtherFailed, Ringing>,
                                sc::custom_reaction<EvHoldOtherSuccess>,
                                sc::transition<EvOnTerminated, DisconnectingIncoming>,
                                sc::custom_reaction<EvIncomingHoldingOthersEntry>>;
    explicit IncomingHoldingOthers(my_context ctx) : Base(ctx, fsm::kIncomingHoldingOthers) {}

    sc::result react(const EvHoldOtherSuccess&);
    sc::result react(const EvIncomingHoldingOthersEntry&);

private:
    // The manager drops a request while it is busy with another batch and then never answers:
    // the wait ends as a failure after this long.
    std::unique_ptr<AsyncExec> giveUp_;
};

// The release states (localcallchannelreleasestates.cpp).

struct Rejecting : fsm::CallState<Rejecting, InCall, EvRejectingEntry> {
    using reactions = mpl::list<sc::custom_reaction<EvRejectingEntry>>;
    explicit Rejecting(my_context ctx) : Base(ctx, fsm::kRejecting) {}

    sc::result react(const EvRejectingEntry&);
};

struct Failed : fsm::CallState<Failed, InCall, EvFailedEntry> {
    using reactions =
        mpl::list<sc::custom_reaction<EvHangupCalled>, sc::custom_reaction<EvHeadsetTerminateCall>,
                  sc::custom_reaction<EvFailedEntry>>;
    explicit Failed(my_context ctx) : Base(ctx, fsm::kFailed) {}
    ~Failed() override;

    sc::result react(const EvHangupCalled&);
    sc::result react(const EvHeadsetTerminateCall&);
    sc::result react(const EvFailedEntry&);

private:
    sc::result RemoveSoon();
};

struct DisconnectingOutgoing
    : fsm::CallState<DisconnectingOutgoing, InCall, EvDisconnectingOutgoingEntry> {
    using reactions = mpl::list<sc::custom_reaction<EvDisconnectingOutgoingEntry>>;
    explicit DisconnectingOutgoing(my_context ctx) : Base(ctx, fsm::kDisconnectingOutgoing) {}

    sc::result react(const EvDisconnectingOutgoingEntry&);
};

struct DisconnectingIncoming
    : fsm::CallState<DisconnectingIncoming, InCall, EvDisconnectingIncomingEntry> {
    using reactions = mpl::list<sc::custom_reaction<EvDisconnectingIncomingEntry>>;
    explicit DisconnectingIncoming(my_context ctx);

    // "Disconnected", or what the Reason header of the far end's BYE or CANCEL tells.
    std::wstring GetStateText() const override { return text_; }

    sc::result react(const EvDisconnectingIncomingEntry&);

private:
    std::wstring text_;
};

// The connected and hold states (localcallchannelconnectedstates.cpp).

struct Connected : fsm::CallState<Connected, InCall, EvConnectedEntry, Active> {
    using reactions =
        mpl::list<sc::transition<EvOnTerminated, DisconnectingIncoming>,
                  sc::transition<EvHangupCalled, DisconnectingOutgoing>,
                  sc::transition<EvHeadsetTerminateCall, DisconnectingOutgoing>,
                  sc::custom_reaction<EvOnReplaced>, sc::custom_reaction<EvOnRemoteOffer>,
                  sc::custom_reaction<EvOnRemoteAnswer>, sc::custom_reaction<EvOnRemoteSdpChanged>,
                  sc::custom_reaction<EvOnOfferRequired>, sc::custom_reaction<EvOnRefer>,
                  sc::custom_reaction<EvConnectedEntry>>;
    explicit Connected(my_context ctx) : Base(ctx, fsm::kConnected) {}
    ~Connected() override;

    sc::result react(const EvOnReplaced&);
    sc::result react(const EvOnRemoteOffer& ev);
    sc::result react(const EvOnRemoteAnswer&);
    sc::result react(const EvOnRemoteSdpChanged&);
    sc::result react(const EvOnOfferRequired&);
    sc::result react(const EvOnRefer&);
    sc::result react(const EvConnectedEntry&);

    // RemoteHold (13) while the peer holds the call, else Connected (5).
    void ReportMediaState();
};

struct Active : fsm::CallState<Active, Connected, EvActiveEntry> {
    using reactions =
        mpl::list<sc::transition<EvHoldClicked, Holding>, sc::transition<EvHoldCalled, Holding>,
                  sc::transition<EvTransferClicked, UserInitiatedTransfer>,
                  sc::transition<EvOnReplaced, ReplacedInitial>,
                  sc::transition<EvHeadsetHoldCall, Holding>,
                  sc::custom_reaction<EvTransferToNameAddr>, sc::custom_reaction<EvOnRefer>,
                  sc::custom_reaction<EvTransferToChannel>, sc::custom_reaction<EvActiveEntry>>;
    explicit Active(my_context ctx) : Base(ctx, fsm::kActive) {}

    sc::result react(const EvTransferToNameAddr& ev);
    sc::result react(const EvOnRefer&);

    std::wstring GetStateText() const override;
    bool CanHold() const override;
    bool CanTransfer() const override;

    sc::result react(const EvTransferToChannel& ev);
    sc::result react(const EvActiveEntry&);

private:
    bool HeldByRemote() const;
};

// The hold offer is under way: a re-INVITE with inactive audio, or the music-on-hold server's
// offer once its leg has made one.
struct Holding : fsm::CallState<Holding, Connected, EvHoldingEntry> {
    using reactions =
        mpl::list<sc::custom_reaction<EvOnRemoteAnswer>,
                  sc::custom_reaction<EvOnRemoteOfferRejected>, sc::custom_reaction<EvHoldingEntry>,
                  sc::custom_reaction<EvOnMohOffer>, sc::custom_reaction<EvOnMohTerminated>,
                  sc::deferral<EvHoldClicked>>;
    explicit Holding(my_context ctx) : Base(ctx, fsm::kHolding) {}
    ~Holding() override;

    sc::result react(const EvOnRemoteAnswer& ev);
    sc::result react(const EvOnRemoteOfferRejected&);
    sc::result react(const EvHoldingEntry&);
    sc::result react(const EvOnMohOffer& ev);
    sc::result react(const EvOnMohTerminated&);

    // The hold offer without music, and with the music-on-hold server's SDP.
    void DoSafeHold();
    void DoSafeHold(const sip::SdpContents& serverOffer);

private:
    std::unique_ptr<SafeSessionModification> pending_;
};

// The resume offer (audio "sendrecv") is under way.
struct Unholding : fsm::CallState<Unholding, Connected, EvUnholdingEntry> {
    using reactions = mpl::list<sc::custom_reaction<EvOnRemoteAnswer>,
                                sc::custom_reaction<EvOnRemoteOfferRejected>,
                                sc::custom_reaction<EvUnholdingEntry>>;
    explicit Unholding(my_context ctx) : Base(ctx, fsm::kUnholding) {}
    ~Unholding() override;

    sc::result react(const EvOnRemoteAnswer& ev);
    sc::result react(const EvOnRemoteOfferRejected&);
    sc::result react(const EvUnholdingEntry&);

private:
    std::unique_ptr<SafeSessionModification> pending_;
};

// The user resumes while other calls have two-way media: they are held first.
struct UnholdingHoldingOthers
    : fsm::CallState<UnholdingHoldingOthers, Connected, EvUnholdingHoldingOthersEntry> {
    using reactions = mpl::list<sc::transition<EvHoldOtherSuccess, Unholding>,
                                sc::transition<EvHoldOtherFailed, LocalHold>,
                                sc::custom_reaction<EvUnholdingHoldingOthersEntry>>;
    explicit UnholdingHoldingOthers(my_context ctx) : Base(ctx, fsm::kUnholdingHoldingOthers) {}

    sc::result react(const EvUnholdingHoldingOthersEntry&);
};

// Held by this side. It answers no query itself: its B2BUATx state does.
struct LocalHold : sc::state<LocalHold, Connected, B2BUATxIdle> {
    using reactions =
        mpl::list<sc::transition<EvUnholdCalled, Unholding>,
                  sc::transition<EvOnReplaced, ReplacedInitial>,
                  sc::custom_reaction<EvTransferClicked>, sc::custom_reaction<EvTransferToChannel>,
                  sc::custom_reaction<EvHoldCalled>, sc::custom_reaction<EvHoldClicked>,
                  sc::custom_reaction<EvHeadsetResumeCall>, sc::custom_reaction<EvLocalHoldEntry>,
                  sc::custom_reaction<EvTransferToNameAddr>, sc::custom_reaction<EvOnRefer>>;
    explicit LocalHold(my_context ctx);
    ~LocalHold();

    sc::result react(const EvTransferToNameAddr& ev);
    sc::result react(const EvOnRefer&);

    sc::result react(const EvTransferClicked&);
    sc::result react(const EvTransferToChannel& ev);
    sc::result react(const EvHoldCalled&);
    sc::result react(const EvHoldClicked&);
    sc::result react(const EvHeadsetResumeCall&);
    sc::result react(const EvLocalHoldEntry&);

private:
    // The user resumes: the other calls are held first unless none has two-way media.
    sc::result Resume();

    LocalCallChannel& channel_;
    std::vector<std::unique_ptr<AsyncExec>> timers_;
};

// The relay of offers between the held party and the music-on-hold server, one exchange at a
// time: idle.
struct B2BUATxIdle : fsm::PlainState<B2BUATxIdle, LocalHold> {
    using reactions =
        mpl::list<sc::custom_reaction<EvOnRemoteOffer>, sc::custom_reaction<EvOnOfferRequired>,
                  sc::custom_reaction<EvOnMohOffer>, sc::custom_reaction<EvOnMohOfferRequired>>;
    explicit B2BUATxIdle(my_context ctx) : Base(ctx, fsm::kOnHold) {}

    sc::result react(const EvOnRemoteOffer& ev);
    sc::result react(const EvOnOfferRequired&);
    sc::result react(const EvOnMohOffer& ev);
    sc::result react(const EvOnMohOfferRequired&);
};

// The music-on-hold server's answer to the peer's offer is awaited; leaving the state sends
// the peer the pending answer (the call's previous local SDP unless the server answered).
struct B2BUATxWaitMohAnswer : fsm::PlainState<B2BUATxWaitMohAnswer, LocalHold> {
    using reactions =
        mpl::list<sc::custom_reaction<EvOnMohAnswer>, sc::custom_reaction<EvOnMohOfferRejected>,
                  sc::custom_reaction<EvOnTerminated>>;
    explicit B2BUATxWaitMohAnswer(my_context ctx);
    ~B2BUATxWaitMohAnswer() override;

    sc::result react(const EvOnMohAnswer& ev);
    sc::result react(const EvOnMohOfferRejected& ev);
    sc::result react(const EvOnTerminated&);

private:
    std::unique_ptr<sip::SdpContents> pendingAnswer_;
};

// The peer's answer to the music-on-hold server's offer is awaited; leaving the state sends
// the server the pending answer (the leg's previous local SDP unless the peer answered).
struct B2BUATxWaitRemoteAnswer : fsm::PlainState<B2BUATxWaitRemoteAnswer, LocalHold> {
    using reactions = mpl::list<sc::custom_reaction<EvOnRemoteAnswer>,
                                sc::custom_reaction<EvOnRemoteOfferRejected>,
                                sc::custom_reaction<EvOnMohTerminated>>;
    explicit B2BUATxWaitRemoteAnswer(my_context ctx);
    ~B2BUATxWaitRemoteAnswer() override;

    sc::result react(const EvOnRemoteAnswer& ev);
    sc::result react(const EvOnRemoteOfferRejected& ev);
    sc::result react(const EvOnMohTerminated&);

private:
    std::unique_ptr<sip::SdpContents> pendingAnswer_;
};

// The transfer states (localcallchanneltransferstates.cpp).

struct UserInitiatedTransfer
    : fsm::CallState<UserInitiatedTransfer, Connected, EvUserInitiatedTransferEntry> {
    using reactions = mpl::list<sc::custom_reaction<EvUserInitiatedTransferEntry>>;
    explicit UserInitiatedTransfer(my_context ctx) : Base(ctx, fsm::kUserInitiatedTransfer) {}

    sc::result react(const EvUserInitiatedTransferEntry&);
};

struct Transferring
    : fsm::CallState<Transferring, Connected, EvTransferringEntry, PrepareTransferHolding> {
    using reactions =
        mpl::list<sc::transition<EvHangupCalled, DisconnectingOutgoing>,
                  sc::transition<EvHeadsetTerminateCall, DisconnectingOutgoing>,
                  sc::custom_reaction<EvTransferringEntry>, sc::custom_reaction<EvOnRefer>>;
    explicit Transferring(my_context ctx) : Base(ctx, fsm::kTransferring) {}
    ~Transferring() override;

    sc::result react(const EvTransferringEntry&);
    sc::result react(const EvOnRefer&);

    // The transfer went through: a 2xx NOTIFY, or the REFER's 2xx when no NOTIFY is awaited.
    bool succeeded = false;
};

struct PrepareTransferHolding
    : fsm::CallState<PrepareTransferHolding, Transferring, EvPrepareTransferHoldingEntry> {
    using reactions =
        mpl::list<sc::deferral<EvTransferCancelClicked>, sc::custom_reaction<EvOnRemoteAnswer>,
                  sc::custom_reaction<EvOnRemoteOfferRejected>,
                  sc::custom_reaction<EvPrepareTransferHoldingEntry>,
                  sc::custom_reaction<EvOnMohOffer>, sc::custom_reaction<EvOnMohTerminated>>;
    explicit PrepareTransferHolding(my_context ctx) : Base(ctx, fsm::kPrepareTransferHolding) {}

    sc::result react(const EvOnRemoteAnswer& ev);
    sc::result react(const EvOnRemoteOfferRejected&);
    sc::result react(const EvPrepareTransferHoldingEntry&);
    sc::result react(const EvOnMohOffer&);
    sc::result react(const EvOnMohTerminated&);

private:
    // Holds the call, retried while the session refuses a new offer: with the music-on-hold
    // server's `offer` when given, else with the SDP saved for an earlier music on hold, else
    // with an "inactive" offer.
    void DoSafeHold(const sip::SdpContents* offer);

    std::unique_ptr<SafeSessionModification> modification_;
};

struct PrepareTransferLocalHold
    : fsm::CallState<PrepareTransferLocalHold, Transferring, EvPrepareTransferLocalHoldEntry> {
    using reactions = mpl::list<
        sc::transition<EvHoldCalled, LocalHold>, sc::transition<EvTransferCancelClicked, LocalHold>,
        sc::custom_reaction<EvTransferToChannel>, sc::custom_reaction<EvTransferToNameAddr>,
        sc::custom_reaction<EvHoldClicked>, sc::custom_reaction<EvPrepareTransferLocalHoldEntry>>;
    explicit PrepareTransferLocalHold(my_context ctx) : Base(ctx, fsm::kPrepareTransferLocalHold) {}
    ~PrepareTransferLocalHold() override;

    sc::result react(const EvTransferToChannel& ev);
    sc::result react(const EvTransferToNameAddr& ev);
    sc::result react(const EvHoldClicked&);
    sc::result react(const EvPrepareTransferLocalHoldEntry&);
};

struct BlindTransferring
    : fsm::CallState<BlindTransferring, Transferring, EvBlindTransferringEntry> {
    using reactions = mpl::list<sc::custom_reaction<EvReferAccepted>,
                                sc::custom_reaction<EvBlindTransferringEntry>,
                                sc::custom_reaction<EvReferFailed>>;
    explicit BlindTransferring(my_context ctx) : Base(ctx, fsm::kBlindTransferring) {}
    ~BlindTransferring() override;

    sc::result react(const EvReferAccepted&);
    sc::result react(const EvBlindTransferringEntry&);
    sc::result react(const EvReferFailed&);
};

struct BlindTransferringNotifyWaiting : fsm::CallState<BlindTransferringNotifyWaiting, Transferring,
                                                       EvBlindTransferringNotifyWaitingEntry> {
    using reactions = mpl::list<sc::transition<EvHangupCalled, DisconnectingOutgoing>,
                                sc::transition<EvHeadsetTerminateCall, DisconnectingOutgoing>,
                                sc::custom_reaction<EvOnReferNotifyTerminated>,
                                sc::custom_reaction<EvBlindTransferringNotifyWaitingEntry>,
                                sc::custom_reaction<EvOnReferNotifyActive>>;
    explicit BlindTransferringNotifyWaiting(my_context ctx)
        : Base(ctx, fsm::kBlindTransferringNotifyWaiting) {}

    sc::result react(const EvOnReferNotifyTerminated& ev);
    sc::result react(const EvBlindTransferringNotifyWaitingEntry&);
    sc::result react(const EvOnReferNotifyActive& ev);
};

struct AttendedTransferring : fsm::CallState<AttendedTransferring, Transferring,
                                             EvAttendedTransferringEntry, HoldingOther> {
    using reactions = mpl::list<sc::custom_reaction<EvOtherTerminated>,
                                sc::custom_reaction<EvAttendedTransferringEntry>>;
    explicit AttendedTransferring(my_context ctx) : Base(ctx, fsm::kAttendedTransferring) {}

    sc::result react(const EvOtherTerminated&);
    sc::result react(const EvAttendedTransferringEntry&);
};

struct HoldingOther : fsm::CallState<HoldingOther, AttendedTransferring, EvHoldingOtherEntry> {
    using reactions =
        mpl::list<sc::transition<EvHoldOtherSuccess, AttendedTransferringReplaces>,
                  sc::custom_reaction<EvHoldingOtherEntry>, sc::custom_reaction<EvHoldOtherFailed>>;
    explicit HoldingOther(my_context ctx) : Base(ctx, fsm::kHoldingOther) {}
    ~HoldingOther() override;

    sc::result react(const EvHoldingOtherEntry&);
    sc::result react(const EvHoldOtherFailed&);
};

struct AttendedTransferringReplaces
    : fsm::CallState<AttendedTransferringReplaces, AttendedTransferring,
                     EvAttendedTransferringReplacesEntry> {
    using reactions = mpl::list<sc::custom_reaction<EvAttendedTransferringReplacesEntry>,
                                sc::transition<EvReferAccepted, AttendedTransferringNotifyWaiting>,
                                sc::custom_reaction<EvReferFailed>>;
    explicit AttendedTransferringReplaces(my_context ctx)
        : Base(ctx, fsm::kAttendedTransferringReplaces) {}
    ~AttendedTransferringReplaces() override;

    sc::result react(const EvAttendedTransferringReplacesEntry&);
    sc::result react(const EvReferFailed&);
};

struct AttendedTransferringNotifyWaiting
    : fsm::CallState<AttendedTransferringNotifyWaiting, AttendedTransferring,
                     EvAttendedTransferringNotifyWaitingEntry> {
    using reactions = mpl::list<sc::transition<EvHangupCalled, DisconnectingOutgoing>,
                                sc::transition<EvHeadsetTerminateCall, DisconnectingOutgoing>,
                                sc::custom_reaction<EvOnReferNotifyTerminated>,
                                sc::custom_reaction<EvAttendedTransferringNotifyWaitingEntry>,
                                sc::custom_reaction<EvOnReferNotifyActive>>;
    explicit AttendedTransferringNotifyWaiting(my_context ctx)
        : Base(ctx, fsm::kAttendedTransferringNotifyWaiting) {}

    sc::result react(const EvOnReferNotifyTerminated& ev);
    sc::result react(const EvAttendedTransferringNotifyWaitingEntry&);
    sc::result react(const EvOnReferNotifyActive& ev);
};

}  // namespace mdl
