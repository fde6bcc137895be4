#include "sipstack/dum/userprofile.h"

namespace sip {

void UserProfile::setDigestCredential(const std::string& realm, const std::string& user,
                                      const std::string& password, bool isA1Hash) {
    mCredentials.insert_or_assign(realm, DigestCredential(realm, user, password, isA1Hash));
}

const DigestCredential* UserProfile::getDigestCredential(const std::string& realm) const {
    auto it = mCredentials.find(realm);
    return it == mCredentials.end() ? nullptr : &it->second;
}

}  // namespace sip
