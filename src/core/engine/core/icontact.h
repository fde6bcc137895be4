#pragma once

#include <memory>

#include "engine/core/contact.h"

namespace mdl {

// The handle the user interface reads a call's remote party through: a shared pointer to the
// contact, never empty. GUI thread only.
class IContact {
public:
    explicit IContact(std::shared_ptr<Contact> contact);

    // False when the contact has no identity to call back: withheld (anonymous) or no address.
    bool GetRemoteId(RemoteId& out) const;
    // The identity as it stands, anonymous or not.
    const RemoteId& RemoteIdRef() const { return contact_->GetRemoteIdRef(); }
    const std::shared_ptr<Contact>& GetContact() const { return contact_; }

private:
    std::shared_ptr<Contact> contact_;
};

}  // namespace mdl
