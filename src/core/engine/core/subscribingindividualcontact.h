#pragma once

#include <boost/signals2/connection.hpp>

#include "engine/core/individualcontact.h"

namespace mdl {

class IUserAccount;

// An individual contact that watches the person's presence from its creation to its end, with
// the account's SIP identity, and takes the card address its presence documents name (a party
// known by a name-address alone has no other). An account without SIP (no user agent or
// profile) watches nothing. GUI thread only.
class SubscribingIndividualContact final : public IndividualContact {
public:
    SubscribingIndividualContact(IUserAccount& account, const sip::NameAddr& nameAddr,
                                 const RemoteId& remoteId);
    SubscribingIndividualContact(IUserAccount& account, const sip::NameAddr& nameAddr,
                                 const Contact& other);
    ~SubscribingIndividualContact() override;

private:
    void Subscribe(IUserAccount& account);
    void OnDocument();

    boost::signals2::scoped_connection documentConnection_;
};

}  // namespace mdl
