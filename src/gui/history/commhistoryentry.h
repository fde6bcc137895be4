#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>

#include "engine/history/historyitem.h"
#include "toolkit/listentry.h"
#include "toolkit/textlayout.h"

namespace mdl {
class AsyncExec;
class Presentity;
class SubscribingIndividualContact;
}  // namespace mdl

namespace mdl::contact {
class ContactDocument;
class IContactStatusRequest;
}  // namespace mdl::contact

namespace gui {

// One item of the history list: the service's item, the contact that watches the party's
// presence, and the row's own state that outlives the row windows showing it (the local lookup
// it waits for, whether its media plays once downloaded, the party's contact state and the
// requests and questions about it). The list's selection is the entry's selected state: a
// selected row is shown expanded. Owned by the list's model; GUI thread only.
class CommHistoryEntry : public ListEntry {
public:
    using ItemPtr = std::shared_ptr<mdl::commhist::HistoryItem>;
    using ContactPtr = std::shared_ptr<mdl::SubscribingIndividualContact>;

    CommHistoryEntry(ItemPtr item, ContactPtr contact);
    ~CommHistoryEntry() override;

    const ItemPtr& GetItem() const { return item_; }
    const ContactPtr& GetContact() const { return contact_; }
    // The party's presence entity; none without a contact.
    std::shared_ptr<mdl::Presentity> GetPresentity() const;

    // Whether the entry asked for the local lookup of its number; it asks once.
    bool AskedForLookup() const { return askedForLookup_; }
    // The lookup's result goes to the entry while the connection lasts (as long as the entry).
    void SetLookup(boost::signals2::connection lookup) {
        lookup_ = lookup;
        askedForLookup_ = true;
    }

    // Whether the party's contact was asked for; it is asked once, when the entry first shows.
    bool AskedForContact() const { return askedForContact_; }
    // The party's presence-watching contact (may be none); its documents change the state.
    void SetContact(ContactPtr contact);
    // The party was removed from the user's contacts: the entry stops watching it.
    void DropContact();

    // The party's contact state as far as the entry knows it: "FAVORITE", "CONTACT", "VIP",
    // "BLOCKED", "NOT_AVAILABLE" (the personal contact could not be read) or the server's text.
    bool HasContactState() const { return hasContactState_; }
    const std::wstring& GetContactState() const { return contactState_; }
    void SetContactState(const std::wstring& state);

    // The sources of the contact state.
    void OnPersonalContactFetched(long status, const mdl::contact::ContactDocument* document);
    // A contact was created for `number`; an entry with that number takes its id, state and name.
    bool OnContactDocument(const mdl::contact::ContactDocument& document,
                           const std::wstring& number);
    // Another row changed the state of the contact with `contactId`.
    bool OnContactStateChanged(const std::wstring& contactId, const std::wstring& state,
                               bool favourite);
    // The party's presence document changed.
    void OnPresenceChanged();

    // The state from a presence entity: known once the entity has a presence document; then its
    // contact status, else "FAVORITE" for a member of the user's list and "CONTACT" otherwise.
    static bool ReadPresenceContactState(const mdl::Presentity& entity, std::wstring& state);

    // The name the row put into its title last (used in cards and questions).
    std::wstring shownName;
    // The user asked to play media that was not downloaded yet.
    bool playAfterDownload = false;
    // The fax document is being downloaded (the fax panel throbs).
    bool faxDownloading = false;
    // The row's title and date line as laid out last: a row window handed the entry again, or
    // painting it again, lays nothing out. The list keeps them for the entries shown last.
    TextLayout titleText;
    TextLayout dateText;

    // Requests and questions of the row's actions: each replaces the one before and is dropped
    // with the entry, so an answer that comes after the entry is gone reaches nobody.
    boost::signals2::scoped_connection personalContactReply;
    std::shared_ptr<mdl::contact::IContactStatusRequest> statusRequest;
    boost::signals2::scoped_connection statusReply;
    boost::signals2::scoped_connection buddyListReply;
    boost::signals2::scoped_connection question;
    boost::signals2::scoped_connection moreLink;
    boost::signals2::scoped_connection faxDownload;

    // Something the rows show changed; the list shows the entry anew.
    void SetChangedHandler(std::function<void()> handler) { changed_ = std::move(handler); }
    void NotifyChanged() const;

    // [ms] from a contact document to the next reading of the party's presence.
    static constexpr int kStateRefreshMs = 2000;

private:
    ItemPtr item_;
    ContactPtr contact_;
    boost::signals2::scoped_connection lookup_;
    boost::signals2::scoped_connection presence_;
    std::unique_ptr<mdl::AsyncExec> stateRefreshTimer_;
    std::function<void()> changed_;
    bool askedForLookup_ = false;
    bool askedForContact_ = false;
    bool hasContactState_ = false;
    std::wstring contactState_;
};

}  // namespace gui
