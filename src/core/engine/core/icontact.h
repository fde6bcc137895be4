#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>

#include "engine/core/contact.h"

namespace mdl {

class AsyncExec;

// The handle call channels and the user interface hold a remote party by. The contact behind it
// may be replaced (a call that learns who it is really with); the handle's own signals follow
// whichever contact it holds, and a replacement is announced on both shortly after. GUI thread
// only.
class IContact {
public:
    // Throws std::invalid_argument for null.
    explicit IContact(std::shared_ptr<Contact> contact);
    virtual ~IContact();
    IContact(const IContact&) = delete;
    IContact& operator=(const IContact&) = delete;

    // Throws std::invalid_argument for null.
    void SetContact(std::shared_ptr<Contact> contact);
    const std::shared_ptr<Contact>& GetContact() const { return contact_; }

    // The full record (see Contact::GetContactInfo); none while it is fetched.
    ContactInfo* GetContactInfo();
    std::wstring GetDisplayName() const { return contact_->GetDisplayName(); }
    std::wstring GetNumberOrAddress() const { return contact_->GetNumberOrAddress(); }
    std::wstring GetPhoneNumber() const { return contact_->GetPhoneNumber(); }
    const RemoteId& RemoteIdRef() const { return contact_->GetRemoteId(); }
    // False when the contact has no identity to call back: withheld (anonymous) or no address.
    bool GetRemoteId(RemoteId& out) const;
    bool GetReferredBy(RemoteId& out) const { return contact_->GetReferredBy(out); }
    std::wstring GetVcardUrl() const { return contact_->GetVcardUrl(); }
    bool IsAsserted() const { return contact_->GetRemoteId().IsAsserted(); }

    Contact::Connection ConnectChanged(std::function<void()> slot);
    Contact::Connection ConnectDialogsChanged(std::function<void()> slot);

private:
    struct Signals;

    std::shared_ptr<Contact> contact_;
    std::unique_ptr<Signals> signals_;
    std::shared_ptr<boost::signals2::scoped_connection> changedConnection_;
    std::shared_ptr<boost::signals2::scoped_connection> dialogsConnection_;
    std::unique_ptr<AsyncExec> reraise_;
};

}  // namespace mdl
