#pragma once

#include "contacts/contactentry.h"

namespace gui {

// The row of a contact found in a local contact store: it calls and takes SMS like any row,
// but a local contact has no chat; expanded, it shows the contact's record, whose numbers call.
// GUI thread only.
class LocalContactListItem final : public ContactEntry {
public:
    LocalContactListItem(std::shared_ptr<mdl::Contact> contact,
                         const std::function<void(ContactEntry&)>& changed);

    bool ShowsChatArea() const override { return false; }
    bool ShowsDetails() const override { return true; }
};

}  // namespace gui
