#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <wx/string.h>
#include <boost/signals2/connection.hpp>

#include "contacts/ipersonalcontactframemanager.h"
#include "engine/core/remoteid.h"

namespace mdl {
class IContactLookup;
class UserAccount;
}  // namespace mdl

namespace gui {

class PersonalContactFrame;

// Keeps one personal contact editor per contact, keyed by the contact's identity; an entry goes
// when its window is destroyed. Editors talk to the account signed in when they open. Created
// by the application at start-up and kept for its life; GUI thread only.
class PersonalContactFrameManager final : public IPersonalContactFrameManager {
public:
    struct Services {
        // The account signed in; null while none is: then no editor opens.
        std::function<mdl::UserAccount*()> account{};
        std::function<std::unique_ptr<mdl::IContactLookup>()> makeLookup{};
    };

    explicit PersonalContactFrameManager(Services services);
    ~PersonalContactFrameManager() override;
    PersonalContactFrameManager(const PersonalContactFrameManager&) = delete;
    PersonalContactFrameManager& operator=(const PersonalContactFrameManager&) = delete;

    void EditContact(std::shared_ptr<mdl::Contact> contact) override;
    void AddContact(std::shared_ptr<mdl::Contact> contact) override;
    boost::signals2::connection AddContactForAddress(const std::wstring& address, int presetStatus,
                                                     SavedSlot saved) override;
    void AddSipContact(const std::wstring& address) override;

    // The open editor of a contact with this identity; null when none is open.
    PersonalContactFrame* FindFrame(const mdl::RemoteId& id) const;

private:
    struct Entry {
        PersonalContactFrame* frame = nullptr;
        boost::signals2::scoped_connection closed;
    };
    using Frames = std::map<mdl::RemoteId, Entry>;

    // The new editor, or null when one for the contact was raised instead (or no account is
    // signed in).
    PersonalContactFrame* ShowFrame(std::shared_ptr<mdl::Contact> contact, int presetStatus,
                                    const wxString& title);
    void OnFrameClosed(PersonalContactFrame* frame);

    Services services_;
    Frames frames_;
};

}  // namespace gui
