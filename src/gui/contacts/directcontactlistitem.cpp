#include "contacts/directcontactlistitem.h"

#include "engine/core/contact.h"
#include "engine/core/remoteid.h"

namespace gui {

DirectContactListItem::DirectContactListItem(std::shared_ptr<mdl::Contact> contact,
                                             const std::function<void(ContactEntry&)>& changed)
    : ContactEntry(kDirectEntry, std::move(contact), false, changed) {}

bool DirectContactListItem::OffersSms() const {
    return GetContact() && !GetContact()->GetRemoteId().GetPhoneNumber().empty();
}

}  // namespace gui
