#pragma once

#include "sipstack/transport/security.h"

namespace mdl {

class ICertStore;

// The SIP stack's TLS security as the engine sets it up: servers are checked against the
// certificate store's CA folders, or not at all when the store says validation is off; the
// stack's default cipher list (no RC4 or other weak suites); no client certificate. A refused
// chain is logged to the engine's log with its depth and subject. Made by the user agent and
// owned by the SIP stack; the check runs on the stack thread.
class CertSecurity final : public sip::Security {
public:
    // `store` is read here only.
    explicit CertSecurity(const ICertStore& store);

protected:
    bool verifyPeer(bool preverified, X509_STORE_CTX* store) override;
};

}  // namespace mdl
