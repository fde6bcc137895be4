#pragma once

#include <memory>

namespace sip {
class Uri;
class UserProfile;
}  // namespace sip

namespace mdl {

class IMwiSubscription;

// The engine's entry point for subscribing to the user's own mailbox (RFC 3842). GUI thread.
class IMwiUac {
public:
    virtual ~IMwiUac() = default;

    // Sends the first SUBSCRIBE for `resource` and returns its usage, which the caller owns.
    virtual std::shared_ptr<IMwiSubscription> Subscribe(
        const sip::Uri& resource, std::shared_ptr<sip::UserProfile> profile) = 0;
};

}  // namespace mdl
