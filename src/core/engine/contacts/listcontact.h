#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/core/contact.h"
#include "sip_manager/ua/ipresentityfollower.h"

namespace mdl {

// An entry of the user's contact lists. Its record comes at two levels: the basic one from the
// presence document's contact card, the full one from the card address the document names
// (filed in the account's cache under the entry's id). One that watches a presentity follows
// it without a connection (a long list has one per member). The contact list manager owns list
// contacts, attaches watched dialogs and ends entries. GUI thread only.
class ListContact : public Contact, private IPresentityFollower {
public:
    // 0 nothing known, 1 the presence card's record, 2 the card's; never goes back.
    enum RecordState { kNothingKnown = 0, kBasicKnown = 1, kCardKnown = 2 };

    ~ListContact() override;
    ListContact(const ListContact&) = delete;
    ListContact& operator=(const ListContact&) = delete;

    std::shared_ptr<Presentity> GetPresentity() override;
    // Level 1: the basic record (filled first when no card is known); level 2: the card's
    // record, or none while it is fetched; other levels: none. Throws the reader's exceptions
    // for a cached card that does not read.
    ContactInfo* GetContactInfo(ContactInfoLevel level) override;
    std::weak_ptr<Dialogs> GetDialogs() override;

    // Fetches the card the presence document names, unless a fetch runs.
    virtual void RequestVcard();
    // The presence card's record becomes the record.
    virtual void RequestBasicInfo();
    // The identity the list shows for the entry.
    virtual const RemoteId& GetEntryRemoteId() const;
    // The presentity's subscription ended, or the list ended the entry.
    virtual void OnSubscriptionSignal(long code, const std::wstring& detail);

    // The entry's id: the list's URI of a server entry, the source's id of a local one.
    virtual std::wstring GetId() const = 0;
    RecordState GetRecordState() const { return recordState_; }
    // Follows these dialogs (none when expired) and announces the change.
    void SetDialogs(std::weak_ptr<Dialogs> dialogs);
    Connection ConnectEntryEnded(std::function<void()> slot);

protected:
    // An entry watched through `presentity` (may be null); the card address is its document's.
    ListContact(IContactServices* services, const RemoteId& remoteId,
                std::shared_ptr<Presentity> presentity);
    // An entry with a fixed record, kept packed until first asked for.
    ListContact(IContactServices* services, const RemoteId& remoteId, const ContactInfo& record);

    // Stops following the presentity and drops it.
    void ReleasePresentity();
    // Null once released or for an entry that watches none.
    Presentity* WatchedPresentity() const { return presentity_.get(); }
    // The presentity has a new document; nothing here.
    void OnPresentityDocument() override {}

private:
    struct Signals;
    struct DialogsWatch;

    void OnPresentitySubscriptionSignal(long code, const std::wstring& detail) override {
        OnSubscriptionSignal(code, detail);
    }
    // The entry id without its first "sip:", as the cache files list entries.
    std::wstring CacheId() const;
    ContactInfo* CachedCard();
    void DropDialogs();

    // Made when the first listener connects.
    std::unique_ptr<Signals> signals_;
    std::shared_ptr<Presentity> presentity_;
    // Only entries with calls watch dialogs: most of a long list have none.
    std::unique_ptr<DialogsWatch> dialogsWatch_;
    RecordState recordState_ = kNothingKnown;
};

}  // namespace mdl
