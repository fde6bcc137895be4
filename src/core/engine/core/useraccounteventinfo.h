#pragma once

#include <string>

#include "sipstack/transport/tlsfailure.h"

namespace mdl {

// Details of an account event that reports a failure or a sign-out. Filled by the account state
// machine, then shared read-only by every listener (also on other threads).
class UserAccountEventInfo {
public:
    virtual ~UserAccountEventInfo() = default;

    // Why the account left the registered state (2 user disabled, 3 password expired).
    int leaveReason = 0;
    // Why getting the configuration failed: 0 unspecified, 3 credentials refused (401 or 403),
    // 1 and 2 the server's reason codes "701" and "702", 4 credentials withheld: going on would
    // send them in the clear or outside the server's https origins (reasonText names where).
    int configurationFailure = 0;
    // Why registration failed (1 user disabled, 2 password expired).
    int registrationFailure = 0;
    // The SIP status of a failed registration.
    int sipResponseCode = 0;
    // The reason phrase of a failed registration's response (empty for other failures).
    std::wstring reasonPhrase;
    // The server's Warning (RFC 3261 20.43), when the failure carried one: code, agent, text.
    std::wstring reasonCode;
    std::wstring reasonAgent;
    std::wstring reasonText;
    // Why a registration found no registrar to answer it over TLS (a certificate refused, a
    // failed handshake); kNone when one answered or the connection failed otherwise (a server
    // that is down).
    sip::TlsFailure::Kind tlsFailure = sip::TlsFailure::Kind::kNone;
    // No registrar answered the registration: the SIP stack answered it itself, as it does for
    // a connection it could not open or that went, or for a request nobody answered in time.
    bool registrarUnreachable = false;
};

}  // namespace mdl
