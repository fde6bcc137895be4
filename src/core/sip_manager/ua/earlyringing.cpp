#include "sip_manager/ua/earlyringing.h"

#include <string>

#include "sip_manager/bodies/customsipheaders.h"
#include "sip_manager/ua/isipengine.h"
#include "sip_manager/ua/session.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/message/sipmessage.h"

namespace mdl {

EarlyRinging::EarlyRinging(ISipEngine& engine) : engine_(engine) {}

std::shared_ptr<const sip::UserProfile> EarlyRinging::ringingProfile(
    const sip::SipMessage& invite) {
    if (!armed_ || invite.exists(sip::h_Replaces) || invite.exists(sip::h_Join)) {
        return nullptr;
    }
    return engine_.RingingProfile(invite);
}

void EarlyRinging::decorate(const sip::SipMessage& invite, sip::SipMessage& provisional) {
    // The incoming session takes its id from the INVITE as well.
    const std::string sessionId =
        invite.exists(h_XOrliskSessionId) ? invite.header(h_XOrliskSessionId).front().value() : "";
    Session::AddSessionHeaders(provisional, sessionId);
}

}  // namespace mdl
