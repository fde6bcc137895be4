// The call channel's side of call set-up: what the ringing and answering states ask of it.

#include <utility>

#include "engine/calls/defaultreferredsessionhandler.h"
#include "engine/calls/defaultsessionhandler.h"
#include "engine/calls/ialerthandler.h"
#include "engine/calls/isdpchannel.h"
#include "engine/calls/localcallchannel.h"
#include "engine/core/isettingsmanager.h"
#include "engine/core/iuseraccount.h"
#include "orliskutils/logstatement.h"
#include "platform/ieventloop.h"
#include "sip_manager/ua/session.h"
#include "sipstack/message/sipmessage.h"

namespace mdl {

namespace {
orlisk::LogChannel g_callChannelSetupChannel(L"localcallchannel");
}  // namespace

void LocalCallChannel::PlayRingSound() {
    if (GetNonHoldedCallsCount() <= 1) {
        alertHandler_->StartAlertRing();
        return;
    }
    const ISettingsManager* settings = account_.GetSettingsManager();
    if (settings->GetInt(L"/general/second-incoming-call-playsound", 1) == 1)
        alertHandler_->StartAlertRingInCall();
}

bool LocalCallChannel::ConsumeReplacement() {
    const bool had = replacement_.has_value();
    replacement_.reset();
    return had;
}

void LocalCallChannel::TakeReplacingSession() {
    ORLISK_LOG_UC(g_callChannelSetupChannel, orlisk::sev::debug, GetCallId().c_str())
        << L"LocalCallChannelFsm::ReplacedInitial::OnEntry";
    if (!replacement_ || !sdp_) {
        ORLISK_LOG_UC(g_callChannelSetupChannel, orlisk::sev::error, GetCallId().c_str())
            << L"LocalCallChannel::TakeReplacingSession: no replacing session";
        return;
    }
    // Made first: when it cannot be made, the call stays on its old session.
    auto next = sdp_->CreateReplacingChannel(replacement_->session, replacement_->caller);
    std::unique_ptr<ISdpChannel> old = std::exchange(sdp_, std::move(next));
    FollowRemoteContact();
    ConnectSession();
    if (replacement_->join) {
        old->SetRtpDirection(kRtpInactive);
        defaultHandler_ = std::make_unique<DefaultSessionHandler>(std::move(old));
        return;
    }
    // RFC 3515 2.4.5: the transferor hears that its transfer succeeded.
    if (referredSessionHandler_ && !referredSessionHandler_->ReportReferResult(200))
        referredSessionHandler_->ReleaseMedia();
    old->ReleaseMedia();
}

void LocalCallChannel::ReturnToReferringSession() {
    if (!referredSessionHandler_) return;
    // The failed call's session is reporting its failure right now: the last reference to it
    // goes on the next tick, not from inside its own report.
    if (auto* loop = orlisk::IEventLoop::Current(); loop != nullptr && sdp_)
        loop->Post([failed = sdp_->GetSession()] {});
    sdp_ = referredSessionHandler_->TakeSdpChannel();
    referredSessionHandler_.reset();
    // The target's refusal is not this call's failure, and the referrer is its party again.
    finalFailure_.reset();
    referredBy_.reset();
    if (sdp_) {
        sdp_->SetRtpDirection(kRtpSendRecv);
        FollowRemoteContact();
    }
    ConnectSession();
}

}  // namespace mdl
