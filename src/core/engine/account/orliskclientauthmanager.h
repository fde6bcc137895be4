#pragma once

#include "sipstack/dum/clientauthmanager.h"

namespace mdl {

// The dialog usage manager's client authentication: answers digest challenges as the stack's
// own manager does and, for a REGISTER, pins the profile's outbound flow (RFC 5626) to the
// connection the challenge came over, so the authenticated REGISTER follows the challenged one
// on the same connection rather than opening another. Installed by the user agent, owned by
// the usage manager; used where the usage manager is processed (the GUI thread).
class OrliskClientAuthManager final : public sip::ClientAuthManager {
public:
    bool handle(sip::UserProfile& profile, sip::SipMessage& origRequest,
                const sip::SipMessage& response, sip::FlowKey receivedOn) override;
};

}  // namespace mdl
