#include "engine/account/orliskclientauthmanager.h"

#include "sipstack/dum/userprofile.h"
#include "sipstack/message/sipmessage.h"

namespace mdl {

bool OrliskClientAuthManager::handle(sip::UserProfile& profile, sip::SipMessage& origRequest,
                                     const sip::SipMessage& response, sip::FlowKey receivedOn) {
    const bool resend = sip::ClientAuthManager::handle(profile, origRequest, response, receivedOn);
    // A response the stack made itself (receivedOn 0) came over no connection to stay on.
    if (resend && receivedOn != 0 && origRequest.method() == sip::REGISTER) {
        profile.setClientOutboundFlowTuple(receivedOn);
    }
    return resend;
}

}  // namespace mdl
