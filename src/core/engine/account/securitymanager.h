#pragma once

#include "engine/core/isecuritymanager.h"

namespace mdl {

class IUserAccount;

// The account's media encryption level, from the provisioned "SRTP support" text: "off" 0,
// "prefer" 1, "mandatory" 2 (exact, case-sensitive); any other text, or no configuration yet,
// gives the default level.
// Owned by the user account, which it reads and which outlives it; GUI thread only.
class SecurityManager final : public ISecurityManager {
public:
    SecurityManager(IUserAccount& account, int defaultLevel);
    SecurityManager(const SecurityManager&) = delete;
    SecurityManager& operator=(const SecurityManager&) = delete;

    int GetPreferedRTPEncryptionLevel() const override;

private:
    IUserAccount& account_;
    const int defaultLevel_;
};

}  // namespace mdl
