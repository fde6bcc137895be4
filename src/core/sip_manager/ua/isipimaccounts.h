#pragma once

#include <functional>
#include <memory>

namespace sip {
class Contents;
class NameAddr;
class SipMessage;
class UserProfile;
}  // namespace sip

namespace mdl {

// The instant-message service of one account as the SIP layer sees it; the engine's
// instant-message service implements it. GUI thread.
class ISipImManager {
public:
    // Answers an incoming MESSAGE with a status code; called exactly once.
    using Responder = std::function<void(int)>;

    virtual ~ISipImManager() = default;

    virtual void OnMessageDelivered(const sip::NameAddr& to, const sip::SipMessage& response) = 0;
    // One call per failed page, with its body, which the service then owns.
    virtual void OnMessageFailed(const sip::NameAddr& to, const sip::SipMessage& response,
                                 std::unique_ptr<sip::Contents> body) = 0;
    // Calls `respond` before returning: 200 when a conversation took the message, 302 when none.
    virtual void OnIncomingMessage(Responder respond, const sip::SipMessage& request) = 0;
};

// Finds the instant-message service of the live account that acts with a user profile (the
// same profile object, not an equal one); the engine implements it. GUI thread.
class ISipImAccounts {
public:
    virtual ~ISipImAccounts() = default;

    // Null when no live account uses `profile`.
    virtual std::shared_ptr<ISipImManager> FindImManager(
        const std::shared_ptr<sip::UserProfile>& profile) = 0;
};

}  // namespace mdl
