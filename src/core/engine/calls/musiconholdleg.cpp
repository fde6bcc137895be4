#include "engine/calls/musiconholdleg.h"

#include "engine/calls/localcallchannel.h"
#include "engine/calls/musiconholdfsm.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/sdp/sdpcontents.h"

namespace mdl {

MusicOnHoldLeg::MusicOnHoldLeg(ISessionFactory& factory, std::shared_ptr<sip::UserProfile> profile,
                               const sip::NameAddr& server, LocalCallChannel& owner)
    : fsm_(std::make_unique<moh::MusicOnHoldFsm>(factory, std::move(profile), server)) {
    LocalCallChannel* c = &owner;
    connections_.emplace_back(fsm_->OfferReceived.connect(
        [c](const sip::SipMessage&, const sip::SdpContents& sdp) { c->OnMohOffer(sdp); }));
    connections_.emplace_back(fsm_->AnswerReceived.connect(
        [c](const sip::SipMessage&, const sip::SdpContents& sdp) { c->OnMohAnswer(sdp); }));
    connections_.emplace_back(
        fsm_->OfferRequired.connect([c](const sip::SipMessage&) { c->OnMohOfferRequired(); }));
    connections_.emplace_back(fsm_->ConnectTerminated([c] { c->OnMohTerminated(); }));
    connections_.emplace_back(fsm_->OfferRejected.connect(
        [c](const sip::SipMessage* response) { c->OnMohOfferRejected(response); }));
}

MusicOnHoldLeg::~MusicOnHoldLeg() {
    connections_.clear();
    fsm_.reset();
}

}  // namespace mdl
