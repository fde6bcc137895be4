#pragma once

#include <memory>
#include <string>
#include <utility>

#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/userprofile.h"
#include "support/kamailiopresenceserver.h"

namespace uatest {

// The profile of the lab's `user` at `server`: its address of record as From, the server as
// outbound proxy, and RFC 5626 outbound with an instance id of the user's own.
inline std::shared_ptr<sip::UserProfile> PresenceUserProfile(
    const testsupport::KamailioPresenceServer& server, const std::string& user) {
    auto profile = std::make_shared<sip::UserProfile>();
    profile->setDefaultFrom(sip::NameAddr(server.Aor(user)));
    profile->setOutboundProxy(sip::Uri(server.Proxy()));
    profile->setClientOutboundEnabled(true);
    profile->setInstanceId("<urn:uuid:00000000-0000-4000-8000-0000000" + user + ">");
    profile->setRegId(1);
    return profile;
}

// Sends the REGISTER that binds `profile`'s address of record.
inline void SendRegistration(sip::DialogUsageManager& dum,
                             const std::shared_ptr<sip::UserProfile>& profile) {
    sip::DialogUsageManager::RegistrationOptions registration;
    registration.target = profile->getDefaultFrom();
    registration.userProfile = profile;
    dum.send(dum.makeRegistration(std::move(registration)));
}

}  // namespace uatest
