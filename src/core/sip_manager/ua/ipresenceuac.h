#pragma once

#include <memory>

namespace sip {
class Uri;
class UserProfile;
}  // namespace sip

namespace mdl {

class PresentitySubscription;

// The engine's entry point for watching one user's presence. GUI thread.
class IPresenceUac {
public:
    virtual ~IPresenceUac() = default;

    // Sends the first SUBSCRIBE for `resource` and returns its usage, which the caller owns.
    virtual std::shared_ptr<PresentitySubscription> Subscribe(
        const sip::Uri& resource, std::shared_ptr<sip::UserProfile> profile) = 0;
};

}  // namespace mdl
