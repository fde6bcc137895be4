#pragma once

#include <cstdint>

// The value types of the program/add-in contract. Every string is zero-terminated wide text
// allocated with the task allocator whenever it crosses the contract inside a structure or as
// an [out] value.
namespace com {

enum tagStatus : std::int16_t { SignedIn = 0, SignedOut = 1 };

struct OutlookAnswerPlace {
    wchar_t* type;
    wchar_t* label;
    wchar_t* uri;
};

struct OutlookStringResource {
    std::int32_t id;
    wchar_t* text;
};

// Any field may be null on the wire; the fields keep the contact property names.
struct OutlookContact {
    wchar_t* EntryId;
    wchar_t* FullName;
    wchar_t* FileAs;
    wchar_t* FirstName;
    wchar_t* LastName;
    wchar_t* BusinessTelephoneNumber;
    wchar_t* Business2TelephoneNumber;
    wchar_t* HomeTelephoneNumber;
    wchar_t* Home2TelephoneNumber;
    wchar_t* MobileTelephoneNumber;
    wchar_t* IMAddress;
    wchar_t* BusinessFaxNumber;
    wchar_t* OtherFaxNumber;
    wchar_t* OtherTelephoneNumber;
    wchar_t* PrimaryTelephoneNumber;
    wchar_t* CompanyName;
    wchar_t* Department;
    wchar_t* Title;
    wchar_t* MailingAddressStreet;
    wchar_t* MailingAddressState;
    wchar_t* MailingAddressCity;
    wchar_t* MailingAddressPostalCode;
    wchar_t* MailingAddressPostOfficeBox;
    wchar_t* MailingAddressCountry;
    wchar_t* Email1Address;
    wchar_t* Email2Address;
    wchar_t* Email3Address;
};

inline constexpr int kOutlookContactFields = 27;
static_assert(sizeof(OutlookContact) == kOutlookContactFields * sizeof(wchar_t*));

}  // namespace com
