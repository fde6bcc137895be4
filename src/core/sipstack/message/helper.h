#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace sip {

class SipMessage;
class Uri;
class Via;

// Small message-building rules of RFC 3261 shared by the transaction and dialog layers. Stateless.
class Helper {
public:
    // A response to `request` (RFC 3261 8.2.6): Via, From, To, Call-ID and CSeq copied; the reason
    // phrase is the standard one when `reason` is empty. No To tag is added: the dialog layer
    // gives its own.
    static std::unique_ptr<SipMessage> makeResponse(const SipMessage& request, int code,
                                                    const std::string& reason = {});
    static const char* getResponseCodeReason(int code);
    // The 503 to a request refused for want of capacity (RFC 3261 21.5.4): with a To tag of its
    // own and a Retry-After of kOverloadRetryAfterSeconds, so the peer waits before trying again.
    static std::unique_ptr<SipMessage> makeOverloadResponse(const SipMessage& request);
    static constexpr unsigned kOverloadRetryAfterSeconds = 5;

    // Random tokens, hex of operating-system random bytes: a tag (RFC 3261 19.3), a Call-ID and a
    // Via branch carrying the RFC 3261 magic cookie.
    static std::string randomHex(std::size_t bytes);
    static std::string computeTag();
    static std::string computeCallId();
    static std::string computeBranch();
    static bool isRfc3261Branch(const std::string& branch);

    // Where a response to a request with this top Via goes (RFC 3261 18.2.2, RFC 3581): received
    // and rport when present, else sent-by.
    static Uri responseDestination(const Via& via);
};

}  // namespace sip
