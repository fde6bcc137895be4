#pragma once

#include <memory>

namespace sip {
class SipMessage;
class UserProfile;
}  // namespace sip

namespace mdl {

class HttpManager;

// The engine as its accounts and services see it. Lives for the whole process, on the GUI
// thread.
class IEngine {
public:
    virtual ~IEngine() = default;

    // The engine's HTTP manager, kept for the life of the process; callers keep a copy or a weak
    // reference.
    virtual std::shared_ptr<HttpManager> GetHttpManager() = 0;

    // The user profile of the live account whose instance id is the "tinstance" parameter of the
    // request URI of `request`; null when the URI has none or no such account lives.
    virtual std::shared_ptr<sip::UserProfile> FindUserProfile(const sip::SipMessage& request) = 0;
};

}  // namespace mdl
