#pragma once

#include <memory>
#include <string>

#include "engine/core/contact.h"
#include "sipstack/message/nameaddr.h"

namespace mdl {

// One person known by a SIP name-address: the party of a call, of a history item or of a
// message. Its record is the server's card of an asserted identity, taken from the account's
// cache or fetched on the first request, with the picture the card names. GUI thread only.
class IndividualContact : public Contact {
public:
    // The name-address refines the identity; the card address stays the one the identity
    // itself gives.
    IndividualContact(IContactServices* services, const sip::NameAddr& nameAddr,
                      const RemoteId& remoteId);
    IndividualContact(const sip::NameAddr& nameAddr, const Contact& other);
    ~IndividualContact() override;
    IndividualContact(const IndividualContact&) = delete;
    IndividualContact& operator=(const IndividualContact&) = delete;

    std::shared_ptr<Presentity> GetPresentity() override;
    // The cached card when there is one (a fresh record on every call), else the record held,
    // else none while the card is fetched; the level does not matter. Throws the reader's
    // exceptions for a cached card that does not read.
    ContactInfo* GetContactInfo(ContactInfoLevel level) override;

    const sip::NameAddr& GetNameAddr() const { return nameAddr_; }

protected:
    void SetPresentity(std::shared_ptr<Presentity> presentity);

private:
    std::shared_ptr<Presentity> presentity_;
    sip::NameAddr nameAddr_;
};

}  // namespace mdl
