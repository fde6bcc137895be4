// A transfer asked for by the far end: a REFER received in the call's dialog (RFC 3515) makes
// the call place a new INVITE to the REFER's target inside the same channel.
#include "engine/calls/defaultreferredsessionhandler.h"
#include "engine/calls/isdpchannel.h"
#include "engine/calls/localcallchannel.h"
#include "engine/core/icontact.h"
#include "engine/core/individualcontact.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "sipstack/dum/serversubscription.h"
#include "sipstack/message/sipmessage.h"

namespace mdl {

namespace {
orlisk::LogChannel g_callChannelReferChannel(L"localcallchannel");
}  // namespace

bool LocalCallChannel::HandleRefer() {
    // The stack answers a REFER without Refer-To with 400 before the call hears of it.
    if (!receivedRefer_ || !receivedRefer_->exists(sip::h_ReferTo) || !sdp_) return true;
    const sip::NameAddr target = receivedRefer_->header(sip::h_ReferTo);
    const RemoteId current(sdp_->GetRemoteNameAddr(), false);
    referredBy_ = receivedRefer_->exists(sip::h_ReferredBy)
                      ? RemoteId(receivedRefer_->header(sip::h_ReferredBy), current.IsAnonymous())
                      : current;
    const sip::ServerSubscriptionHandle subscription = referSubscription_;
    if (subscription.isValid()) subscription->send(subscription->accept(202));
    // The old dialog stays up, silent, until the new call is settled.
    sdp_->SetRtpDirection(kRtpInactive);
    std::unique_ptr<ISdpChannel> next = sdp_->CreateReferredChannel(target);
    referredSessionEnded_.disconnect();
    referredSessionHandler_ =
        std::make_unique<DefaultReferredSessionHandler>(std::move(sdp_), subscription);
    sdp_ = std::move(next);
    FollowRemoteContact();
    // The target known by its address alone shows who sent the call its way.
    remoteContact_->GetContact()->SetReferredBy(*referredBy_);
    referredSessionEnded_ = referredSessionHandler_->ConnectTerminated(
        [this](sip::TerminatedReason, const sip::SipMessage*) { referredSessionHandler_.reset(); });
    try {
        sdp_->CreateReferredSession(*receivedRefer_, subscription);
    } catch (const std::exception& e) {
        // No INVITE went out: the referrer hears of the failure and the call stays where it was.
        ORLISK_LOG_UC(g_callChannelReferChannel, orlisk::sev::error, GetCallId().c_str())
            << L"LocalCallChannel::HandleRefer, the INVITE could not be sent: "
            << orlisk::Utf8ToWideString(e.what());
        referredSessionHandler_->ReportReferResult(503);
        referredSessionEnded_.disconnect();
        sdp_ = referredSessionHandler_->TakeSdpChannel();
        referredSessionHandler_.reset();
        sdp_->SetRtpDirection(kRtpSendRecv);
        FollowRemoteContact();
        referredBy_.reset();
        receivedRefer_.reset();
        return false;
    }
    ConnectSession();
    receivedRefer_.reset();
    return true;
}

}  // namespace mdl
