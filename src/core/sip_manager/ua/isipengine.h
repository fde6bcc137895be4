#pragma once

#include <memory>

namespace sip {
class SipMessage;
class UserProfile;
}  // namespace sip

namespace mdl {

// The engine as the SIP user-agent layer sees it: what the dialog sets and usages below the
// engine need to find the account a request belongs to. The engine implements it; lives for the
// whole process, on the GUI thread.
class ISipEngine {
public:
    virtual ~ISipEngine() = default;

    // The user profile of the live account whose instance id is the "tinstance" parameter of the
    // request URI of `request`; null when the URI has none or no such account lives.
    virtual std::shared_ptr<sip::UserProfile> FindUserProfile(const sip::SipMessage& request) = 0;
};

}  // namespace mdl
