#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "contacts/contactlistentry.h"

namespace mdl {
class AsyncExec;
class Contact;
class Presentity;
}  // namespace mdl
namespace mdl::presence {
class PresenceSetter;
}  // namespace mdl::presence

namespace gui {

// A contact of the contacts list for as long as the list shows it: the contact, its watched
// presence entity (taken once, may be none), whether its name shows the search's matches, and
// the connections to the contact's and the entity's changes. Those connections are scoped to
// the entry, so that no change reaches it once the list dropped it, whatever row window shows
// it meanwhile. The entry, not the row window, is the row's lasting half: the server requests
// its actions start live here, so a row scrolled away still reports. The kinds of row (typed
// number, server contact, local result) derive from it; this base kind keeps its contact's
// standing as it is. GUI thread only.
class ContactEntry : public ContactListEntry {
public:
    // `changed` runs on each change of the contact's details or presence.
    ContactEntry(Group group, std::shared_ptr<mdl::Contact> contact, bool highlightMatches,
                 const std::function<void(ContactEntry&)>& changed);
    ~ContactEntry() override;

    int GetSortGroup() const override { return group_; }
    // The contact's display name.
    std::wstring GetSortText() const override;

    const std::shared_ptr<mdl::Contact>& GetContact() const { return contact_; }
    const std::shared_ptr<mdl::Presentity>& GetPresentity() const { return presentity_; }
    bool HighlightsMatches() const { return highlightMatches_; }
    void SetHighlightMatches(bool on) { highlightMatches_ = on; }
    // The request that sets the contact's presence: one at a time, a newer one replacing the
    // older; it lives as long as the entry, so scrolling loses no answer.
    mdl::presence::PresenceSetter* GetPresenceSetter() const { return presenceSetter_.get(); }
    void SetPresenceSetter(std::unique_ptr<mdl::presence::PresenceSetter> setter,
                           boost::signals2::connection result);
    // The open custom-activity dialog's OK, for this entry; a newer dialog replaces it.
    void SetDialogConnection(boost::signals2::connection dialog) { dialog_ = dialog; }

    // Reports the entry changed once `after` has passed, so that its calendar indicator follows
    // an approaching appointment; a newer call replaces the older, none stops it. The timer is
    // the entry's bookkeeping, not what it shows, hence const.
    void WatchCalendar(std::optional<std::chrono::milliseconds> after) const;

    // The contact's standing in the user's lists and the contact itself on the server, as the
    // row's state menu, edit and delete buttons ask for them; nothing for this kind.
    virtual void AddToFavorites() {}
    virtual void RemoveFromFavorites() {}
    virtual void MakeVip() {}
    virtual void BlockContact() {}
    virtual void DeleteContact() {}
    virtual void EditContact() {}
    // Whether the row shows its chat button area.
    virtual bool ShowsChatArea() const { return true; }
    // Whether the expanded row shows the contact's full record under it.
    virtual bool ShowsDetails() const { return false; }
    // Whether the row offers SMS while the SMS service runs: without a presence entity always,
    // with one when its document says the contact takes SMS.
    virtual bool OffersSms() const;

private:
    Group group_;
    std::shared_ptr<mdl::Contact> contact_;
    std::shared_ptr<mdl::Presentity> presentity_;
    bool highlightMatches_;
    std::vector<boost::signals2::scoped_connection> connections_;
    std::unique_ptr<mdl::presence::PresenceSetter> presenceSetter_;
    boost::signals2::scoped_connection dialog_;
    boost::signals2::scoped_connection presenceResult_;
    std::function<void()> notify_;
    mutable std::unique_ptr<mdl::AsyncExec> calendarTimer_;
};

}  // namespace gui
