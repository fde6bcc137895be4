#pragma once

#include <memory>

namespace sip {
class Uri;
class UserProfile;
}  // namespace sip

namespace mdl {

class IQueueSubscription;

// The engine's entry point for subscribing to the ACD queues' statistics. GUI thread.
class IQueueUac {
public:
    virtual ~IQueueUac() = default;

    // Sends the first SUBSCRIBE for `resource` and returns its usage, which the caller owns.
    virtual std::shared_ptr<IQueueSubscription> Subscribe(
        const sip::Uri& resource, std::shared_ptr<sip::UserProfile> profile) = 0;
};

}  // namespace mdl
