#pragma once

#include "contacts/contactentry.h"

namespace gui {

// The row of the number or address typed into the search field: no chat, and SMS only to a
// number. GUI thread only.
class DirectContactListItem final : public ContactEntry {
public:
    DirectContactListItem(std::shared_ptr<mdl::Contact> contact,
                          const std::function<void(ContactEntry&)>& changed);

    bool ShowsChatArea() const override { return false; }
    bool OffersSms() const override;
};

}  // namespace gui
