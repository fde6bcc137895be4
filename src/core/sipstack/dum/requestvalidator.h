#pragma once

#include <memory>

namespace sip {

class MasterProfile;
class SipMessage;

// The checks a user agent server makes before a request reaches any usage (RFC 3261 8.2):
// the method (405 with Allow), the Request-URI scheme (416), required extensions (420 with
// Unsupported) and the body type (415 with Accept). Stateless.
class RequestValidator {
public:
    // The rejection for `request`, or null when it passes.
    static std::unique_ptr<SipMessage> check(const SipMessage& request,
                                             const MasterProfile& profile);
    // 405 with the profile's Allow list.
    static std::unique_ptr<SipMessage> makeMethodNotAllowed(const SipMessage& request,
                                                            const MasterProfile& profile);

private:
    static std::unique_ptr<SipMessage> checkMethod(const SipMessage& request,
                                                   const MasterProfile& profile);
    static std::unique_ptr<SipMessage> checkScheme(const SipMessage& request);
    static std::unique_ptr<SipMessage> checkRequire(const SipMessage& request,
                                                    const MasterProfile& profile);
    static std::unique_ptr<SipMessage> checkBody(const SipMessage& request,
                                                 const MasterProfile& profile);
};

}  // namespace sip
