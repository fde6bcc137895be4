#pragma once

#include <memory>

namespace sip {
class Uri;
class UserProfile;
}  // namespace sip

namespace mdl {

class AdHocConfSubscription;

// The engine's entry point for subscribing to one conference (RFC 4575). GUI thread.
class IAdHocConferenceUac {
public:
    virtual ~IAdHocConferenceUac() = default;

    // Sends the first SUBSCRIBE for `resource` and returns its usage, which the caller owns.
    virtual std::shared_ptr<AdHocConfSubscription> Subscribe(
        const sip::Uri& resource, std::shared_ptr<sip::UserProfile> profile) = 0;
};

}  // namespace mdl
