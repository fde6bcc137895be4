#pragma once

#include <memory>

#include <boost/signals2/connection.hpp>

#include "engine/history/historyitem.h"
#include "toolkit/listentry.h"

namespace mdl {
class SubscribingIndividualContact;
}

namespace gui {

// One item of the history list: the service's item, the contact that watches the party's
// presence, and the row's own state that outlives the row windows showing it (the local lookup
// it waits for, whether its media plays once downloaded). The list's selection is the entry's
// selected state: a selected row is shown expanded. Owned by the list's model; GUI thread only.
class CommHistoryEntry : public ListEntry {
public:
    using ItemPtr = std::shared_ptr<mdl::commhist::HistoryItem>;
    using ContactPtr = std::shared_ptr<mdl::SubscribingIndividualContact>;

    CommHistoryEntry(ItemPtr item, ContactPtr contact);
    ~CommHistoryEntry() override;

    const ItemPtr& GetItem() const { return item_; }
    const ContactPtr& GetContact() const { return contact_; }

    // Whether the entry asked for the local lookup of its number; it asks once.
    bool AskedForLookup() const { return askedForLookup_; }
    // The lookup's result goes to the entry while the connection lasts (as long as the entry).
    void SetLookup(boost::signals2::connection lookup) {
        lookup_ = lookup;
        askedForLookup_ = true;
    }

    // The user asked to play media that was not downloaded yet.
    bool playAfterDownload = false;

private:
    ItemPtr item_;
    ContactPtr contact_;
    boost::signals2::scoped_connection lookup_;
    bool askedForLookup_ = false;
};

}  // namespace gui
