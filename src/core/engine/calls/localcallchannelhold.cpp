// The call channel's side of hold, resume and music on hold: what the hold states ask of it.

#include <boost/signals2/signal.hpp>

#include "engine/calls/isdpchannel.h"
#include "engine/calls/localcallchannel.h"
#include "engine/calls/localcallchannelevents.h"
#include "engine/calls/musiconholdleg.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/core/iuseraccount.h"
#include "sip_manager/ua/session.h"
#include "sipstack/dum/serversubscription.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/sdp/sdpcontents.h"

namespace mdl {

namespace {

std::shared_ptr<const sip::SdpContents> CopyOf(const sip::SdpContents& sdp) {
    return std::make_shared<const sip::SdpContents>(sdp);
}

}  // namespace

void LocalCallChannel::OnMohOffer(const sip::SdpContents& offer) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    Handle(EvOnMohOffer(CopyOf(offer)));
}

void LocalCallChannel::OnMohAnswer(const sip::SdpContents& answer) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    Handle(EvOnMohAnswer(CopyOf(answer)));
}

void LocalCallChannel::OnMohOfferRequired() { Handle(EvOnMohOfferRequired()); }

void LocalCallChannel::OnMohOfferRejected(const sip::SipMessage* response) {
    ORLISK_DCHECK_RUN_ON(threadChecker_);
    Handle(EvOnMohOfferRejected(response ? std::make_shared<const sip::SipMessage>(*response)
                                         : nullptr));
}

void LocalCallChannel::OnMohTerminated() { Handle(EvOnMohTerminated()); }

unsigned int LocalCallChannel::GetNonHoldedCallsCount() {
    return manager_ != nullptr ? manager_->GetNonHoldedCallsCount() : 0;
}

void LocalCallChannel::HoldOtherCalls() {
    if (manager_ == nullptr) {
        // No manager, no other calls: they are all on hold.
        OnHoldOthersResult(true);
        return;
    }
    holdResult_ = manager_->ConnectHoldResult([this](bool held) { OnHoldOthersResult(held); });
    manager_->HoldCalls(name_);
}

bool LocalCallChannel::CreateMusicOnHoldLeg() {
    if (manager_ == nullptr || !musicOnHoldAddress_ || !sdp_) return false;
    auto leg = std::make_unique<MusicOnHoldLeg>(
        manager_->GetSessionFactory(), account_.GetUserProfile(), *musicOnHoldAddress_, *this);
    // The earlier leg ends only now that the new INVITE is out.
    musicOnHoldLeg_.swap(leg);
    leg.reset();
    savedLocalSdp_ = std::make_unique<sip::SdpContents>(sdp_->GetLocalSdp());
    return true;
}

void LocalCallChannel::DestroyMusicOnHoldLeg(bool dropSavedSdp) {
    musicOnHoldLeg_.reset();
    if (dropSavedSdp) savedLocalSdp_.reset();
}

std::unique_ptr<sip::SdpContents> LocalCallChannel::TakeSavedLocalSdp() {
    return std::move(savedLocalSdp_);
}

void LocalCallChannel::RejectReplacement(int statusCode) {
    if (replacement_ && replacement_->session) replacement_->session->Reject(statusCode, nullptr);
    replacement_.reset();
}

void LocalCallChannel::RejectIncomingRefer(int statusCode) {
    if (referSubscription_.isValid() && referSubscription_->hasPendingRequest())
        referSubscription_->send(referSubscription_->reject(statusCode));
    receivedRefer_.reset();
    referSubscription_ = sip::ServerSubscriptionHandle();
}

}  // namespace mdl
