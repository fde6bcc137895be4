#include "engine/calls/defaultreferredsessionhandler.h"

#include <string>

#include "engine/calls/isdpchannel.h"
#include "sipstack/dum/serversubscription.h"
#include "sipstack/message/contents.h"
#include "sipstack/message/helper.h"
#include "sipstack/message/mime.h"

namespace mdl {

DefaultReferredSessionHandler::DefaultReferredSessionHandler(
    std::unique_ptr<ISdpChannel> sdp, sip::ServerSubscriptionHandle subscription)
    : DefaultSessionHandler(std::move(sdp)), subscription_(std::move(subscription)) {}

bool DefaultReferredSessionHandler::ReportReferResult(int statusCode) {
    if (!subscription_.isValid()) return false;
    const auto fragment =
        sip::Contents::createContents(sip::Mime("message", "sipfrag"),
                                      "SIP/2.0 " + std::to_string(statusCode) + " " +
                                          sip::Helper::getResponseCodeReason(statusCode) + "\r\n");
    if (statusCode > 199) {
        subscription_->end(sip::ServerSubscription::TerminateReason::NoResource, fragment.get());
    } else {
        subscription_->send(subscription_->update(fragment.get()));
    }
    return true;
}

}  // namespace mdl
