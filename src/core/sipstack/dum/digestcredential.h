#pragma once

#include <string>

namespace sip {

// One digest credential a user profile holds for a realm (RFC 2617, RFC 7616): the user name and
// either the plain password or, when `isA1Hash` is set, the MD5 hash of "user:realm:password"
// (HA1). An HA1 credential can only answer MD5 challenges. A value type.
class DigestCredential {
public:
    DigestCredential() = default;
    DigestCredential(std::string realm, std::string user, std::string secret, bool isA1Hash)
        : mRealm(std::move(realm)),
          mUser(std::move(user)),
          mSecret(std::move(secret)),
          mIsA1Hash(isA1Hash) {}

    const std::string& realm() const { return mRealm; }
    const std::string& user() const { return mUser; }
    // The password, or the HA1 in lower-case hex when isA1Hash().
    const std::string& secret() const { return mSecret; }
    bool isA1Hash() const { return mIsA1Hash; }

private:
    std::string mRealm;
    std::string mUser;
    std::string mSecret;
    bool mIsA1Hash = false;
};

}  // namespace sip
