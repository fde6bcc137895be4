#pragma once

#include <memory>
#include <string>

namespace sip {
class Uri;
class UserProfile;
}  // namespace sip

namespace mdl {

class IPresenceListSubscription;

// The engine's entry point for watching a server-side contact list's presence (RFC 4662). GUI
// thread.
class IPresenceListUac {
public:
    virtual ~IPresenceListUac() = default;

    // Sends the first SUBSCRIBE for the list `resource` and returns its usage, which the caller
    // owns.
    virtual std::shared_ptr<IPresenceListSubscription> Subscribe(
        const sip::Uri& resource, std::shared_ptr<sip::UserProfile> profile) = 0;
    // The same with the search filter `query` (not empty) in the first SUBSCRIBE already, so that
    // the list's first document answers the search (see IPresenceListSubscription::SetFilter).
    virtual std::shared_ptr<IPresenceListSubscription> SubscribeFiltered(
        const sip::Uri& resource, std::shared_ptr<sip::UserProfile> profile,
        const std::wstring& query, bool highlight) = 0;
};

}  // namespace mdl
