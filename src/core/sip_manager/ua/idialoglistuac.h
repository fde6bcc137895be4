#pragma once

#include <memory>

namespace sip {
class Uri;
class UserProfile;
}  // namespace sip

namespace mdl {

class IDialogListSubscription;

// The engine's entry point for watching the calls of a server-side list's members (RFC 4662, RFC
// 4235). GUI thread.
class IDialogListUac {
public:
    virtual ~IDialogListUac() = default;

    // Sends the first SUBSCRIBE for the list `resource` and returns its usage, which the caller
    // owns.
    virtual std::shared_ptr<IDialogListSubscription> Subscribe(
        const sip::Uri& resource, std::shared_ptr<sip::UserProfile> profile) = 0;
};

}  // namespace mdl
