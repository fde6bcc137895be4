#pragma once

#include <mutex>
#include <set>
#include <string>

#include "httpmessage.h"
#include "seed.h"

namespace labserver {

// HTTP Digest authentication (RFC 7616, MD5 with qop "auth") of the seeded users, who may give
// their id with or without "@domain". Nonces are the lab's own: one not issued here is refused.
// Thread-safe.
class DigestAuth {
public:
    explicit DigestAuth(const Seed& seed) : seed_(seed) {}

    // A WWW-Authenticate value with a fresh nonce.
    std::string Challenge();
    // The user whose Authorization header answers a challenge of ours for this request; null
    // otherwise.
    const SeedUser* Authenticate(const HttpRequest& request) const;

private:
    const Seed& seed_;
    mutable std::mutex mutex_;
    std::set<std::string> nonces_;
};

}  // namespace labserver
