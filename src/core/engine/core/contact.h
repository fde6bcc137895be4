#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>

#include "engine/core/icontactservices.h"
#include "engine/core/remoteid.h"

namespace sip {
class SipMessage;
}

namespace mdl {

struct ContactInfo;
class Dialogs;
class PackedContactInfo;
class Presentity;

// One remote party as the engine knows them: identity, record, card address, presence, watched
// dialogs and calendar state. The kinds (individual, subscribing and list contacts) differ in
// how they learn the record. Owned through shared pointers; GUI thread only.
class Contact {
public:
    // How much of the record the caller needs: the presence card's basic record, or the vCard.
    enum ContactInfoLevel { kBasicInfo = 1, kFullInfo = 2 };
    using Connection = boost::signals2::connection;

    // `services` may be null (no cards are then fetched) and must outlive the contact.
    Contact(IContactServices* services, const RemoteId& remoteId);
    // Shares the other's record until one of them replaces it; signals are not copied.
    Contact(const Contact& other);
    Contact& operator=(const Contact&) = delete;
    virtual ~Contact();

    // Empty for contacts that watch no presence.
    virtual std::shared_ptr<Presentity> GetPresentity();
    // The record, owned by the contact and valid until the contact replaces it (which it
    // announces); none while it is not known yet (a fetch may then be under way).
    virtual ContactInfo* GetContactInfo(ContactInfoLevel level);
    virtual std::wstring GetVcardUrl() const;
    virtual void SetVcardUrl(const std::wstring& url);
    virtual std::weak_ptr<Dialogs> GetDialogs();

    const RemoteId& GetRemoteId() const { return remoteId_; }
    // "Anonymous" for a withheld party, else the asserted name, else the card's formatted
    // name, else the name the account's contact lists know the party by, else the identity's
    // name, number or address.
    std::wstring GetDisplayName() const;
    // The name the contact's own data gives (asserted, the card's, the identity's), without
    // asking the lists; empty when it has none.
    std::wstring GetOwnName() const;
    std::wstring GetPhoneNumber() const;
    std::wstring GetNumberOrAddress() const;

    // Follows a later message of the party's call. An asserted identity is only replaced by an
    // asserted one. Throws std::invalid_argument when the message names no usable party.
    void UpdateFromMessage(const sip::SipMessage& message);

    // The party that referred the call to this one (RFC 3892); announced.
    void SetReferredBy(const RemoteId& referrer);
    bool GetReferredBy(RemoteId& out) const;
    // Free/busy as the contact lists' calendar queries found it; announced when it changes.
    void SetCalendarState(int state);
    int GetCalendarState() const { return calendarState_; }

    // Identity, record, picture, calendar state or referrer changed.
    Connection ConnectChanged(std::function<void()> slot);
    // The watched dialogs changed or went away.
    Connection ConnectDialogsChanged(std::function<void()> slot);

protected:
    void FireChanged();
    void FireDialogsChanged();
    // A packed record is unpacked here, at the first asking, and kept unpacked.
    const std::shared_ptr<ContactInfo>& Record() const;
    void SetRecord(std::shared_ptr<ContactInfo> record);
    // For records that may never be asked for: kept packed until then.
    void SetPackedRecord(const ContactInfo& record);
    RemoteId& MutableRemoteId() { return remoteId_; }
    void ClearReferredBy() { referredBy_.reset(); }
    // The server's card address of an asserted identity with an address; empty otherwise.
    std::wstring DeriveVcardUrl() const;

    // Card and picture loading for the kinds that learn their record from a card; `cacheId` is
    // what the account's cache files the party under.
    //
    // The card the cache holds for the card address becomes the record; false (record
    // untouched) when there is none. Throws the reader's exceptions for one that does not read.
    bool TakeCachedCard(const std::wstring& cacheId);
    // The record's picture from the cache; else starts fetching it and answers false.
    bool TakeCachedPicture(const std::wstring& cacheId);
    bool IsFetchingCard() const { return cardFetch_ != nullptr; }
    // GETs the card address; `taken` runs once the card has become the record (and is cached),
    // before the picture is fetched or the change announced. A card that fails or does not read
    // changes nothing. Nothing without services.
    void FetchCard(const std::wstring& cacheId, std::function<void()> taken);

private:
    struct Signals;

    // The signals, made when the first listener connects: most contacts of a long list have none.
    Signals& Listeners();
    void OnCard(long status, const std::string& body, const std::wstring& cacheId,
                const std::function<void()>& taken);
    // Replaces a running picture fetch; announces the outcome either way.
    void FetchPicture(const std::wstring& cacheId);

    // The record's name without unpacking it.
    std::wstring RecordName() const;
    // The asserted identity's name, else the card's; empty when neither has one.
    std::wstring TrustedName() const;

    std::unique_ptr<Signals> signals_;
    // At most one of the two holds the record.
    mutable std::shared_ptr<ContactInfo> record_;
    mutable std::unique_ptr<const PackedContactInfo> packed_;
    RemoteId remoteId_;
    // Only calls that were referred name a referrer.
    std::unique_ptr<RemoteId> referredBy_;
    // None for no card address: most list entries have none.
    std::unique_ptr<const std::wstring> vcardUrl_;
    IContactServices* services_;
    int calendarState_ = 0;
    std::unique_ptr<IContactServices::IFetch> cardFetch_;
    std::unique_ptr<IContactServices::IFetch> pictureFetch_;
};

}  // namespace mdl
