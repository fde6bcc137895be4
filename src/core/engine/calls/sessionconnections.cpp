#include "engine/calls/sessionconnections.h"

#include "engine/calls/localcallchannel.h"
#include "sip_manager/ua/session.h"

namespace mdl {

SessionConnections::SessionConnections(Session& session, LocalCallChannel& channel) {
    LocalCallChannel* c = &channel;
    auto keep = [this](boost::signals2::connection connection) {
        connections_.emplace_back(std::move(connection));
    };
    keep(session.SignalProvisional.connect(
        [c](const sip::SipMessage& response) { c->OnProvisional(response); }));
    keep(session.SignalEarlyMedia.connect(
        [c](sip::ClientInviteSessionHandle h, const sip::SipMessage& m,
            const sip::SdpContents& sdp) { c->OnEarlyMedia(h, m, sdp); }));
    keep(
        session.SignalAnswer.connect([c](sip::InviteSessionHandle h, const sip::SipMessage& m,
                                         const sip::SdpContents& sdp) { c->OnAnswer(h, m, sdp); }));
    keep(session.SignalRemoteSdpChanged.connect(
        [c](sip::InviteSessionHandle h, const sip::SipMessage& m, const sip::SdpContents& sdp) {
            c->OnRemoteSdpChanged(h, m, sdp);
        }));
    keep(session.SignalConnectedUac.connect(
        [c](const sip::SipMessage& response) { c->OnOutgoingConnected(response); }));
    keep(session.SignalConnectedUas.connect(
        [c](const sip::SipMessage&) { c->OnIncomingConnected(); }));
    keep(session.SignalTerminated.connect(
        [c](sip::TerminatedReason reason, const sip::SipMessage* related) {
            c->OnTerminated(reason, related);
        }));
    keep(session.SignalFailure.connect(
        [c](const sip::SipMessage& response) { c->OnFailure(response); }));
    keep(session.SignalOffer.connect(
        [c](const sip::SipMessage& m, const sip::SdpContents& sdp) { c->OnOffer(m, sdp); }));
    keep(session.SignalOfferRequired.connect(
        [c](const sip::SipMessage& m) { c->OnOfferRequired(m); }));
    keep(session.SignalOfferRejected.connect(
        [c](const sip::SipMessage* response) { c->OnOfferRejected(response); }));
    keep(
        session.SignalReferAccepted.connect([c](const sip::SipMessage&) { c->OnReferAccepted(); }));
    keep(session.SignalReferRejected.connect(
        [c](const sip::SipMessage& response) { c->OnReferRejected(response); }));
    keep(session.SignalRefer.connect([c](sip::ServerSubscriptionHandle h,
                                         const sip::SipMessage& refer) { c->OnRefer(h, refer); }));
    keep(session.SignalReplaced.connect(
        [c](std::shared_ptr<Session> replacement, const sip::SipMessage& invite, bool join) {
            c->OnReplaced(std::move(replacement), invite, join);
        }));
    keep(session.SignalReferSubscriptionTerminated.connect(
        [c](sip::ClientSubscriptionHandle, const sip::SipMessage* notify) {
            c->OnReferNotify(notify, true);
        }));
    keep(session.SignalReferUpdateActive.connect([c](sip::ClientSubscriptionHandle,
                                                     const sip::SipMessage& notify,
                                                     bool) { c->OnReferNotify(&notify, false); }));
}

}  // namespace mdl
