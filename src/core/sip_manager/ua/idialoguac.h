#pragma once

#include <memory>

namespace sip {
class Uri;
class UserProfile;
}  // namespace sip

namespace mdl {

class IDialogSubscription;

// The engine's entry point for watching one user's calls. GUI thread.
class IDialogUac {
public:
    virtual ~IDialogUac() = default;

    // Sends the first SUBSCRIBE for `resource` and returns its usage, which the caller owns.
    virtual std::shared_ptr<IDialogSubscription> Subscribe(
        const sip::Uri& resource, std::shared_ptr<sip::UserProfile> profile) = 0;
};

}  // namespace mdl
