/*
 * Runs one outgoing session from invitation to end as a Boost.Statechart machine. The owner's
 * commands and the session's reports of progress, answer, offer and end become events that enter
 * through Run, and the states act by calling back the RecordingChannel, which holds the media. The
 * usual path is Initial, Calling, perhaps Proceeding, Connected and Terminated, with Disconnecting
 * before the last when the owner hangs up. Init must come first, because it creates the session
 * and attaches its signals through ConnectSession.
 */
#include "engine/proxy/recordingfsm.h"

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/event.hpp>
#include <boost/statechart/state.hpp>
#include <boost/statechart/transition.hpp>

#include "engine/calls/runmachineevent.h"
#include "engine/media/sdpchannel.h"
#include "engine/proxy/recordingchannel.h"
#include "orliskutils/logstatement.h"
#include "platform/asyncexec.h"
#include "platform/ieventloop.h"
#include "sip_manager/ua/session.h"
#include "sipstack/dum/serversubscription.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/sdp/sdpcontents.h"

namespace mdl::rec {

namespace sc = boost::statechart;
namespace mpl = boost::mpl;

namespace {

orlisk::LogChannel g_recordingFsmChannel(L"recording");

}  // namespace

// Commands of the owner.
struct EvInit : sc::event<EvInit> {};
struct EvHangupCalled : sc::event<EvHangupCalled> {};
// Reports of the leg's session.
struct EvOnProvisional : sc::event<EvOnProvisional> {};
struct EvOnConnectedUac : sc::event<EvOnConnectedUac> {};
struct EvOnFinalFailure : sc::event<EvOnFinalFailure> {};
struct EvOnTerminated : sc::event<EvOnTerminated> {};
// Holds copies, so the event stays valid if it is queued and handled after the signal that brought
// the SDP has returned.
struct EvOnRemoteAnswer : sc::event<EvOnRemoteAnswer> {
    EvOnRemoteAnswer(sip::InviteSessionHandle h, const sip::SdpContents& s) : handle(h), sdp(s) {}
    sip::InviteSessionHandle handle;
    sip::SdpContents sdp;
};
struct EvOnRemoteOffer : sc::event<EvOnRemoteOffer> {
    explicit EvOnRemoteOffer(const sip::SdpContents& s) : sdp(s) {}
    sip::SdpContents sdp;
};
// Entry work runs once the machine has settled in its state.
struct EvEntry : sc::event<EvEntry> {};

struct Calling;
struct Proceeding;
struct Connected;
struct Disconnecting;
struct Terminated;

// A state that logs its entry and exit and posts its entry event.
template <class Derived>
struct LoggedState : sc::state<Derived, RecordingFsm> {
    using Base = sc::state<Derived, RecordingFsm>;
    LoggedState(typename Base::my_context context, const wchar_t* name)
        : Base(context), name_(name) {
        ORLISK_LOG(g_recordingFsmChannel, orlisk::sev::info)
            << L"RecordingFsm::" << name_ << L"::OnEntry";
        // Posting queues the event until the transition under way is complete, so the reaction to
        // it may transit again, which a constructor cannot do. States with no reaction to EvEntry
        // let it drop.
        this->post_event(EvEntry());
    }
    ~LoggedState() {
        ORLISK_LOG(g_recordingFsmChannel, orlisk::sev::info)
            << L"RecordingFsm::" << name_ << L"::OnExit";
    }
    RecordingChannel& Leg() { return this->outermost_context().Owner(); }

private:
    const wchar_t* name_;
};

// The answer to the INVITE's offer starts the media.
template <class State>
sc::result ExecuteAnswer(State& state, const EvOnRemoteAnswer& ev) {
    // Once the media are gone the answer is ignored. Connected has no reaction to an answer, so it
    // has to arrive before EvOnConnectedUac to start the media.
    if (SdpChannel* sdp = state.Leg().GetSdpChannel()) sdp->ExecuteSessionSdps(ev.handle);
    return state.discard_event();
}

// A hang-up in this state finds no reaction and is dropped, as there is no session to end yet.
struct Initial : LoggedState<Initial> {
    using reactions = mpl::list<sc::custom_reaction<EvInit>>;
    explicit Initial(my_context context) : LoggedState(context, L"Initial") {}
    sc::result react(const EvInit&) {
        Leg().StartSession();
        return transit<Calling>();
    }
};

struct Calling : LoggedState<Calling> {
    using reactions = mpl::list<
        sc::transition<EvOnConnectedUac, Connected>, sc::transition<EvOnFinalFailure, Terminated>,
        sc::transition<EvOnProvisional, Proceeding>, sc::transition<EvHangupCalled, Disconnecting>,
        sc::custom_reaction<EvOnRemoteAnswer>>;
    explicit Calling(my_context context) : LoggedState(context, L"Calling") {}
    sc::result react(const EvOnRemoteAnswer& ev) { return ExecuteAnswer(*this, ev); }
};

// Unlike Calling, this has no reaction to EvOnProvisional: the first provisional response moves
// the machine here, and a second one is dropped instead of entering the state again.
struct Proceeding : LoggedState<Proceeding> {
    using reactions = mpl::list<
        sc::transition<EvOnFinalFailure, Terminated>, sc::transition<EvOnConnectedUac, Connected>,
        sc::transition<EvHangupCalled, Disconnecting>, sc::custom_reaction<EvOnRemoteAnswer>>;
    explicit Proceeding(my_context context) : LoggedState(context, L"Proceeding") {}
    sc::result react(const EvOnRemoteAnswer& ev) { return ExecuteAnswer(*this, ev); }
};

// EvOnTerminated has a reaction in this state alone. Before the connection, EvOnFinalFailure leads
// to Terminated, and a report of the session's end that follows it is dropped, so the owner is
// told once.
struct Connected : LoggedState<Connected> {
    using reactions = mpl::list<sc::transition<EvHangupCalled, Disconnecting>,
                                sc::transition<EvOnTerminated, Terminated>,
                                sc::custom_reaction<EvOnRemoteOffer>, sc::custom_reaction<EvEntry>>;
    explicit Connected(my_context context) : LoggedState(context, L"Connected::Active") {}
    sc::result react(const EvOnRemoteOffer& ev) {
        if (SdpChannel* sdp = Leg().GetSdpChannel()) sdp->DoRemoteOffer(ev.sdp);
        return discard_event();
    }
    sc::result react(const EvEntry&) {
        Leg().RaiseConnected();
        return discard_event();
    }
};

// The leg ends its session itself, so the session's own report of the end is not awaited.
struct Disconnecting : LoggedState<Disconnecting> {
    using reactions = mpl::list<sc::custom_reaction<EvEntry>>;
    explicit Disconnecting(my_context context) : LoggedState(context, L"DisconnectingOutgoing") {}
    sc::result react(const EvEntry&) {
        // This must precede ReleaseMedia: ending the session could otherwise run the terminated
        // slot, which drops the owner's SdpChannel while ReleaseMedia is still at work. With an
        // idle machine, one Hangup in Connected passes through here and into Terminated before it
        // returns.
        outermost_context().DisconnectTerminated();
        Leg().ReleaseMedia();
        return transit<Terminated>();
    }
};

// The owner hears of the end on the next tick, outside the machine, so that it may drop the
// leg; leaving the state first cancels that.
struct Terminated : LoggedState<Terminated> {
    using reactions = mpl::list<sc::custom_reaction<EvEntry>>;
    explicit Terminated(my_context context) : LoggedState(context, L"Terminated") {}
    sc::result react(const EvEntry&) {
        timer_ = std::make_unique<AsyncExec>([this] { Leg().RaiseTerminated(); }, 0, true);
        return discard_event();
    }

private:
    std::unique_ptr<AsyncExec> timer_;
};

// The owner is still being built and its pointer to this machine is not yet set, so entering
// Initial must not call back into the machine through it.
RecordingFsm::RecordingFsm(RecordingChannel& owner) : owner_(owner) { initiate(); }

// The slots capture this, so the connections go before the machine is taken down. Calling
// terminate here lets the last state exit while the machine's own members still exist.
RecordingFsm::~RecordingFsm() {
    terminatedConnection_.disconnect();
    sessionConnections_.clear();
    terminate();
}

void RecordingFsm::Init() { Run(EvInit()); }

void RecordingFsm::Hangup() { Run(EvHangupCalled()); }

void RecordingFsm::ConnectSession(const std::shared_ptr<Session>& session) {
    if (!session) return;
    Session& s = *session;
    sessionConnections_.clear();
    auto keep = [this](boost::signals2::connection c) { sessionConnections_.emplace_back(c); };
    keep(
        s.SignalProvisional.connect([this](const sip::SipMessage&) { Report(EvOnProvisional()); }));
    keep(s.SignalAnswer.connect(
        [this](sip::InviteSessionHandle h, const sip::SipMessage&, const sip::SdpContents& sdp) {
            Report(EvOnRemoteAnswer(h, sdp));
        }));
    keep(s.SignalConnectedUac.connect(
        [this](const sip::SipMessage&) { Report(EvOnConnectedUac()); }));
    // Kept apart from the other connections so that Disconnecting can cut this one alone.
    terminatedConnection_ =
        s.SignalTerminated.connect([this](Session::TerminatedReason, const sip::SipMessage*) {
            // The session lives on until its own report is over.
            if (SdpChannel* sdp = owner_.GetSdpChannel(); sdp && orlisk::IEventLoop::Current())
                orlisk::IEventLoop::Current()->Post([ended = sdp->GetSession()] {});
            // The SdpChannel goes before the event is raised, so a ReleaseMedia after this, such
            // as the destructor's, finds nothing to end.
            owner_.DropSdpChannel();
            Report(EvOnTerminated());
        });
    keep(s.SignalFailure.connect([this](const sip::SipMessage&) { Report(EvOnFinalFailure()); }));
    keep(s.SignalOffer.connect([this](const sip::SipMessage&, const sip::SdpContents& sdp) {
        Report(EvOnRemoteOffer(sdp));
    }));
    keep(s.SignalOfferRequired.connect([this](const sip::SipMessage&) {
        if (SdpChannel* sdp = owner_.GetSdpChannel()) sdp->DoOfferRequired();
    }));
    // The leg belongs to no conversation: nobody may take its place or move it elsewhere.
    keep(s.SignalReplaced.connect([](std::shared_ptr<Session> replacing, const sip::SipMessage&,
                                     bool) { replacing->Reject(603, nullptr); }));
    keep(s.SignalRefer.connect([](sip::ServerSubscriptionHandle h, const sip::SipMessage&) {
        if (h.isValid()) h->send(h->reject(486));
    }));
}

void RecordingFsm::DisconnectTerminated() { terminatedConnection_.disconnect(); }

void RecordingFsm::Run(const boost::statechart::event_base& event) {
    // An event can come up while a reaction is still running, for instance when a connected slot
    // calls Hangup; running_ and the lambda give the helper what it needs to queue such an event.
    RunMachineEvent(*this, running_, event, [this](const auto& posted) { post_event(posted); });
}

void RecordingFsm::Report(const boost::statechart::event_base& event) {
    // The caller is the session's signal, and a failed reaction must not unwind through it, so a
    // std::exception is logged and ends here. Init and Hangup use Run directly and let theirs
    // reach the owner.
    try {
        Run(event);
    } catch (const std::exception& e) {
        ORLISK_LOG(g_recordingFsmChannel, orlisk::sev::error)
            << "RecordingFsm: the session's report failed: " << e.what();
    }
}

}  // namespace mdl::rec
