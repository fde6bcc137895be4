#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>

namespace mdl {
class Contact;
}

namespace mdl::contact {
class ContactDocument;
}

namespace gui {

// Opens the personal contact editor, at most one per contact: asked again for a contact whose
// editor is open, it brings that window to the front instead. The application creates one at
// start-up and keeps it for its whole life. GUI thread only.
class IPersonalContactFrameManager {
public:
    using SavedSlot = std::function<void(std::shared_ptr<mdl::contact::ContactDocument>)>;

    virtual ~IPersonalContactFrameManager() = default;

    // The editor for a contact of the server's list, "Add as:" preset from its standing there.
    virtual void EditContact(std::shared_ptr<mdl::Contact> contact) = 0;
    // The editor for a contact not yet stored, "Add as:" preset to contact.
    virtual void AddContact(std::shared_ptr<mdl::Contact> contact) = 0;
    // The editor for a number or SIP address (a number is completed with the account's
    // domain); `saved` gets the contact the server created. The connection is empty when no new
    // editor opened: an empty or unreadable address, or an editor already open for it.
    virtual boost::signals2::connection AddContactForAddress(const std::wstring& address,
                                                             int presetStatus, SavedSlot saved) = 0;
    // `AddContact` for a SIP address, with "sip:" put in front when it has none; nothing for an
    // empty address.
    virtual void AddSipContact(const std::wstring& address) = 0;
};

}  // namespace gui
