#pragma once

#include <string>
#include <vector>

#include "engine/contacts/documentobject.h"
#include "engine/contacts/phonenumber.h"

namespace mdl::contact {

// One contact of the user's personal address book as the server stores it. `ownerType` is
// only ever read: the server decides it.
class ContactDocument : public DocumentObject {
public:
    std::wstring cid;
    std::wstring city;
    std::wstring company;
    std::wstring country;
    std::wstring department;
    std::wstring email;
    std::wstring firstname;
    std::wstring lastname;
    std::wstring ownerType;
    std::vector<PhoneNumber> phoneNumbers;
    std::wstring postalcode;
    bool showInDefaultContactList = false;
    std::wstring contactStatus;
    std::wstring speeddial;
    std::wstring street;

    bool operator==(const ContactDocument&) const = default;
};

}  // namespace mdl::contact
