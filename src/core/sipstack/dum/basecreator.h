#pragma once

#include <memory>

#include "sipstack/message/methodtypes.h"

namespace sip {

class MasterProfile;
class NameAddr;
class SipMessage;
class UserProfile;

// Builds the first request of a new dialog set (RFC 3261 8.1.1): Request-URI and To from the
// target, From from the profile with a new tag, a new Call-ID, CSeq 1, Max-Forwards, a Via for
// the transport to complete, a Contact (the profile's public GRUU when it has one and GRUU is
// on, otherwise the From user at an address the transport fills in), User-Agent, Supported and
// Allow. The usage factories of the usage manager start from it. Stateless.
class BaseCreator {
public:
    static std::unique_ptr<SipMessage> makeInitialRequest(const NameAddr& target,
                                                          MethodTypes method,
                                                          const UserProfile& profile,
                                                          const MasterProfile& master);

    // This agent's Contact as the profile gives it; also used for the 1xx-2xx an invite
    // session sends.
    static void addContact(SipMessage& request, const UserProfile& profile);

private:
    static void addCapabilities(SipMessage& request, const UserProfile& profile,
                                const MasterProfile& master);
};

}  // namespace sip
