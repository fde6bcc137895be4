#include "engine/calls/musiconholdfsm.h"

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/event.hpp>
#include <boost/statechart/simple_state.hpp>
#include <boost/statechart/transition.hpp>

#include "engine/calls/runmachineevent.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "platform/asyncexec.h"
#include "platform/ieventloop.h"
#include "sip_manager/ua/isessionfactory.h"
#include "sip_manager/ua/session.h"
#include "sipstack/dum/invitesession.h"
#include "sipstack/dum/serversubscription.h"
#include "sipstack/message/nameaddr.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/sdp/sdpcontents.h"

namespace mdl::moh {

namespace sc = boost::statechart;
namespace mpl = boost::mpl;

namespace {

orlisk::LogChannel g_musicOnHoldFsmChannel(L"localcallchannel");

}  // namespace

// Reports of the leg's session.
struct EvOnProvisional : sc::event<EvOnProvisional> {};
struct EvOnConnectedUac : sc::event<EvOnConnectedUac> {};
struct EvOnFinalFailure : sc::event<EvOnFinalFailure> {};
struct EvOnTerminated : sc::event<EvOnTerminated> {};
template <class Derived>
struct SdpReport : sc::event<Derived> {
    SdpReport(const sip::SipMessage& m, const sip::SdpContents& s) : message(m), sdp(s) {}
    sip::SipMessage message;
    sip::SdpContents sdp;
};
struct EvOnRemoteOffer : SdpReport<EvOnRemoteOffer> {
    using SdpReport::SdpReport;
};
struct EvOnRemoteAnswer : SdpReport<EvOnRemoteAnswer> {
    using SdpReport::SdpReport;
};
struct EvOnOfferRequired : sc::event<EvOnOfferRequired> {
    explicit EvOnOfferRequired(const sip::SipMessage& m) : message(m) {}
    sip::SipMessage message;
};
struct EvOnOfferRejected : sc::event<EvOnOfferRejected> {
    explicit EvOnOfferRejected(const sip::SipMessage* m)
        : message(m ? std::make_shared<const sip::SipMessage>(*m) : nullptr) {}
    std::shared_ptr<const sip::SipMessage> message;
};

// Commands of the owner.
struct DoProvideOffer : sc::event<DoProvideOffer> {
    explicit DoProvideOffer(const sip::SdpContents& s) : sdp(s) {}
    sip::SdpContents sdp;
};
struct DoProvideAnswer : sc::event<DoProvideAnswer> {
    explicit DoProvideAnswer(const sip::SdpContents& s) : sdp(s) {}
    sip::SdpContents sdp;
};
struct DoRequestOffer : sc::event<DoRequestOffer> {};
struct DoRejectOffer : sc::event<DoRejectOffer> {
    explicit DoRejectOffer(int c) : code(c) {}
    int code;
};

struct Proceeding;
struct Connected;
struct Terminated;

// The server's offer is passed on in every state before the end: it normally comes in the 200,
// which connects the leg in the same breath.
template <class State>
sc::result RaiseOffer(State& state, const EvOnRemoteOffer& ev) {
    state.outermost_context().OfferReceived(ev.message, ev.sdp);
    return state.discard_event();
}

// The INVITE is sent.
struct Calling : sc::simple_state<Calling, MusicOnHoldFsm> {
    using reactions = mpl::list<
        sc::transition<EvOnConnectedUac, Connected>, sc::transition<EvOnFinalFailure, Terminated>,
        sc::transition<EvOnProvisional, Proceeding>, sc::custom_reaction<EvOnRemoteOffer>>;
    sc::result react(const EvOnRemoteOffer& ev) { return RaiseOffer(*this, ev); }
};

struct Proceeding : sc::simple_state<Proceeding, MusicOnHoldFsm> {
    using reactions = mpl::list<sc::transition<EvOnFinalFailure, Terminated>,
                                sc::transition<EvOnConnectedUac, Connected>,
                                sc::custom_reaction<EvOnRemoteOffer>>;
    sc::result react(const EvOnRemoteOffer& ev) { return RaiseOffer(*this, ev); }
};

struct Connected : sc::simple_state<Connected, MusicOnHoldFsm> {
    using reactions =
        mpl::list<sc::transition<EvOnTerminated, Terminated>, sc::custom_reaction<EvOnRemoteOffer>,
                  sc::custom_reaction<EvOnRemoteAnswer>, sc::custom_reaction<EvOnOfferRequired>,
                  sc::custom_reaction<EvOnOfferRejected>, sc::custom_reaction<DoProvideOffer>,
                  sc::custom_reaction<DoProvideAnswer>, sc::custom_reaction<DoRequestOffer>,
                  sc::custom_reaction<DoRejectOffer>>;

    sc::result react(const EvOnRemoteOffer& ev) { return RaiseOffer(*this, ev); }
    sc::result react(const EvOnRemoteAnswer& ev) {
        outermost_context().AnswerReceived(ev.message, ev.sdp);
        return discard_event();
    }
    sc::result react(const EvOnOfferRequired& ev) {
        outermost_context().OfferRequired(ev.message);
        return discard_event();
    }
    sc::result react(const EvOnOfferRejected& ev) {
        outermost_context().OfferRejected(ev.message.get());
        return discard_event();
    }
    sc::result react(const DoProvideOffer& ev) {
        if (Session* session = outermost_context().GetSession()) session->ProvideOffer(ev.sdp);
        return discard_event();
    }
    sc::result react(const DoProvideAnswer& ev) {
        if (Session* session = outermost_context().GetSession()) session->ProvideAnswer(ev.sdp);
        return discard_event();
    }
    sc::result react(const DoRequestOffer&) {
        if (Session* session = outermost_context().GetSession()) session->RequestOffer();
        return discard_event();
    }
    sc::result react(const DoRejectOffer& ev) {
        if (Session* session = outermost_context().GetSession()) session->Reject(ev.code, nullptr);
        return discard_event();
    }
};

// The leg has ended; the owner hears of it on the next tick, unless it destroys the leg first.
struct Terminated : sc::simple_state<Terminated, MusicOnHoldFsm> {
    Terminated()
        : timer_(std::make_unique<AsyncExec>([this] { outermost_context().FireTerminated(); }, 0,
                                             true)) {}

private:
    std::unique_ptr<AsyncExec> timer_;
};

MusicOnHoldFsm::MusicOnHoldFsm(ISessionFactory& factory, std::shared_ptr<sip::UserProfile> profile,
                               const sip::NameAddr& server)
    : session_(factory.CreateOutgoing(server, std::move(profile))) {
    Session& s = *session_;
    auto keep = [this](boost::signals2::connection c) { sessionConnections_.emplace_back(c); };
    keep(
        s.SignalProvisional.connect([this](const sip::SipMessage&) { Report(EvOnProvisional()); }));
    keep(s.SignalConnectedUac.connect(
        [this](const sip::SipMessage&) { Report(EvOnConnectedUac()); }));
    keep(s.SignalFailure.connect([this](const sip::SipMessage&) { Report(EvOnFinalFailure()); }));
    keep(s.SignalTerminated.connect([this](Session::TerminatedReason, const sip::SipMessage*) {
        // The dialog is gone: nothing is sent on it any more, not even on destruction. The
        // session lives on until its own report is over.
        if (auto* loop = orlisk::IEventLoop::Current())
            loop->Post([ended = std::move(session_)] {});
        session_.reset();
        Report(EvOnTerminated());
    }));
    keep(s.SignalOffer.connect([this](const sip::SipMessage& m, const sip::SdpContents& sdp) {
        Report(EvOnRemoteOffer(m, sdp));
    }));
    keep(s.SignalAnswer.connect(
        [this](sip::InviteSessionHandle, const sip::SipMessage& m, const sip::SdpContents& sdp) {
            Report(EvOnRemoteAnswer(m, sdp));
        }));
    keep(s.SignalOfferRequired.connect(
        [this](const sip::SipMessage& m) { Report(EvOnOfferRequired(m)); }));
    keep(s.SignalOfferRejected.connect(
        [this](const sip::SipMessage* m) { Report(EvOnOfferRejected(m)); }));
    // The leg is nobody's call: nothing may be transferred or replaced through it.
    keep(s.SignalRefer.connect([](sip::ServerSubscriptionHandle h, const sip::SipMessage&) {
        if (h.isValid()) h->send(h->reject(486));
    }));
    keep(s.SignalReplaced.connect([](std::shared_ptr<Session> replacing, const sip::SipMessage&,
                                     bool) { replacing->Reject(481, nullptr); }));
    s.SendOfferlessInvite(std::string());
    initiate();
}

MusicOnHoldFsm::~MusicOnHoldFsm() {
    if (session_) {
        // A 200 whose offer the held party never answered still needs its ACK before the BYE
        // (RFC 3261 13.2.2.4); the dialog does both, where the session would wait for an
        // established call.
        sip::InviteSession* dialog = session_->GetInviteSession();
        if (dialog != nullptr && !dialog->isConnected() && !dialog->isTerminated())
            dialog->end();
        else
            session_->End();
    }
    terminate();
    session_.reset();
}

void MusicOnHoldFsm::ProvideOffer(const sip::SdpContents& offer) { Run(DoProvideOffer(offer)); }

void MusicOnHoldFsm::ProvideAnswer(const sip::SdpContents& answer) { Run(DoProvideAnswer(answer)); }

void MusicOnHoldFsm::RequestOffer() { Run(DoRequestOffer()); }

void MusicOnHoldFsm::RejectOffer(int statusCode) { Run(DoRejectOffer(statusCode)); }

bool MusicOnHoldFsm::CanRelay() const { return session_ && !terminated(); }

sip::SdpContents MusicOnHoldFsm::GetLocalSdp() const {
    return session_ ? session_->GetLocalSdp() : sip::SdpContents();
}

bool MusicOnHoldFsm::IsCallId(const std::wstring& callId) const {
    return session_ && callId == orlisk::ToWideString(session_->GetDialogSetId().getCallId());
}

boost::signals2::connection MusicOnHoldFsm::ConnectTerminated(std::function<void()> slot) {
    return terminated_->connect(std::move(slot));
}

void MusicOnHoldFsm::FireTerminated() {
    const auto signal = terminated_;
    (*signal)();
}

void MusicOnHoldFsm::Run(const boost::statechart::event_base& event) {
    RunMachineEvent(*this, running_, event, [this](const auto& posted) { post_event(posted); });
}

void MusicOnHoldFsm::Report(const boost::statechart::event_base& event) {
    try {
        Run(event);
    } catch (const std::exception& e) {
        ORLISK_LOG(g_musicOnHoldFsmChannel, orlisk::sev::error)
            << "MusicOnHoldFsm: the leg stopped on an exception: " << e.what();
    }
}

}  // namespace mdl::moh
