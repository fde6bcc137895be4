#pragma once

#include <memory>

namespace sip {
class NameAddr;
}

namespace mdl {

class IUserAccount;
class RemoteId;
class SubscribingIndividualContact;

// Hands out presence-watching contacts and shares them: whoever asks for the same party while
// its contact lives gets the same object, and so the same subscription. GUI thread only.
class ISubscribingContactsCache {
public:
    // The contact of `remoteId`; a new one, subscribing to `nameAddr`, unless one is alive.
    virtual std::shared_ptr<SubscribingIndividualContact> GetContact(IUserAccount& account,
                                                                     const sip::NameAddr& nameAddr,
                                                                     const RemoteId& remoteId) = 0;
    virtual ~ISubscribingContactsCache() = default;
};

}  // namespace mdl
