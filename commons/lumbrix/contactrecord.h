#pragma once

#include <string>
#include <vector>

#include "platform/com/contracttypes.h"
#include "platform/com/iunknown.h"

namespace lumbrix {

struct PhoneEntry {
    std::wstring number;
    std::wstring label;
    bool operator==(const PhoneEntry&) const = default;
};

// One contact of the mail client as the add-in keeps it: names, numbers by kind and the
// fields the program's contact search shows. Copied by value.
struct ContactRecord {
    std::wstring FullName;
    std::wstring FileAs;
    std::wstring FirstName;
    std::wstring LastName;
    std::vector<PhoneEntry> business;
    std::vector<PhoneEntry> home;
    std::vector<PhoneEntry> mobile;
    std::vector<PhoneEntry> other;
    std::vector<PhoneEntry> businessFax;
    std::vector<PhoneEntry> otherFax;
    std::wstring IMAddress;
    std::wstring PrimaryTelephoneNumber;
    std::wstring CompanyName;
    std::wstring EntryId;
    std::wstring Department;
    std::wstring Title;
    std::wstring MailingAddressStreet;
    std::wstring MailingAddressState;
    std::wstring MailingAddressCity;
    std::wstring MailingAddressPostalCode;
    std::wstring MailingAddressPostOfficeBox;
    std::wstring MailingAddressCountry;
    std::wstring Email1Address;
    std::wstring Email2Address;
    std::wstring Email3Address;
};

// Adds the entry unless one with the same number is there already.
void AddPhone(std::vector<PhoneEntry>& list, const std::wstring& number);

// Reads a contact item's properties; each number list gets at most one entry. Raises
// com::_com_error: E_POINTER for no item, E_NOINTERFACE for an item that is no contact, the
// failing read's result otherwise.
ContactRecord ReadContactItem(com::IUnknown* item);

}  // namespace lumbrix
