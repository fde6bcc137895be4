#pragma once

#include <memory>

namespace mdl {
class Contact;
}

namespace gui {

// A list of contacts as the views ask it for the contact the user picked and have its rows
// follow a change they cannot see themselves. GUI thread only.
class IContactSelection {
public:
    virtual ~IContactSelection() = default;
    // The contact of the selected row; none without one.
    virtual std::shared_ptr<mdl::Contact> GetSelectedContact() const = 0;
    // The contact of the current (focused) row; none without one.
    virtual std::shared_ptr<mdl::Contact> GetCurrentContact() const = 0;
    // Every contact row updates itself.
    virtual void RefreshContactRows() = 0;
};

}  // namespace gui
