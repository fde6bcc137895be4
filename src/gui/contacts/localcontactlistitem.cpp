#include "contacts/localcontactlistitem.h"

namespace gui {

LocalContactListItem::LocalContactListItem(std::shared_ptr<mdl::Contact> contact,
                                           const std::function<void(ContactEntry&)>& changed)
    : ContactEntry(kLocal, std::move(contact), false, changed) {}

}  // namespace gui
