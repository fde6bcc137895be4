#pragma once

#include <string>

namespace mdl {

// One contact as the mail client's add-in hands it over: every field a string, empty where the
// mail client has no value.
struct OutlookContact {
    std::wstring EntryId;
    std::wstring FullName;
    std::wstring FileAs;
    std::wstring FirstName;
    std::wstring LastName;
    std::wstring BusinessTelephoneNumber;
    std::wstring Business2TelephoneNumber;
    std::wstring HomeTelephoneNumber;
    std::wstring Home2TelephoneNumber;
    std::wstring MobileTelephoneNumber;
    std::wstring IMAddress;
    std::wstring BusinessFaxNumber;
    std::wstring OtherFaxNumber;
    std::wstring OtherTelephoneNumber;
    std::wstring PrimaryTelephoneNumber;
    std::wstring CompanyName;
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

}  // namespace mdl
