#pragma once

#include "engine/core/remoteid.h"

namespace mdl {

struct ContactInfo;

// One remote person as the engine knows them, as the user interface's pop-ups read it: the
// contact's record. The contacts subsystem derives its contacts (individual, subscribing, list
// contacts) from this base and adds identity, presence and dialogs. Owned through shared
// pointers; GUI thread only.
class Contact {
public:
    // How much of the record the caller needs: the presence card's basic record, or the vCard.
    enum ContactInfoLevel { kBasicInfo = 1, kFullInfo = 2 };

    Contact() = default;
    explicit Contact(const RemoteId& remoteId) : remoteId_(remoteId) {}
    virtual ~Contact() = default;

    // The party's identity; empty for a contact known by its record only.
    const RemoteId& GetRemoteIdRef() const { return remoteId_; }

    // The record, owned by the contact and valid until the contact replaces it (which it
    // announces); none while it is not known yet (a fetch may then be under way).
    virtual ContactInfo* GetContactInfo(ContactInfoLevel level) = 0;

private:
    RemoteId remoteId_;
};

}  // namespace mdl
