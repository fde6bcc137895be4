#pragma once

#include <string>
#include <vector>

namespace mdl {

namespace store {
struct Contact;
}

// The plain record of one contact's details, as the vCard reader, the local contact search and
// the presence card fill it; empty texts and lists where the source gives none. The contact
// objects own one each and lend it to the user interface. Plain value.
struct ContactInfo {
    // One telephone number as the source writes it, with the phone-label id of the vCard's
    // "orlisk:phoneLabel" (empty for entries of the local contact source).
    struct PhoneEntry {
        std::wstring number;
        std::wstring label;
    };
    // A free-form field ("orlisk:field" of a vCard or of a presence card).
    struct CustomField {
        std::wstring id;
        std::wstring name;
        std::wstring value;
    };

    std::wstring fullName;
    std::wstring fileAs;
    std::wstring givenName;   // "vCard:Given"
    std::wstring familyName;  // "vCard:Family"
    std::vector<PhoneEntry> workNumbers;
    std::vector<PhoneEntry> homeNumbers;
    std::vector<PhoneEntry> mobileNumbers;
    std::vector<PhoneEntry> otherNumbers;
    std::vector<PhoneEntry> workFaxNumbers;
    std::vector<PhoneEntry> homeFaxNumbers;
    std::vector<PhoneEntry> otherFaxNumbers;
    std::wstring sipAddress;
    std::wstring preferredNumber;
    std::wstring company;  // "vCard:Orgname"
    std::wstring id;       // the entry's id in its contact source
    std::wstring department;
    std::wstring title;
    std::wstring street;
    std::wstring region;
    std::wstring locality;
    std::wstring postalCode;
    std::wstring postOfficeBox;
    std::wstring country;
    std::wstring email;
    std::wstring email2;
    std::wstring email3;
    std::wstring photoAddress;
    std::wstring photoType;
    std::string photoData;  // the picture's bytes
    std::vector<CustomField> fields;
    std::wstring lastText;  // carried with the record; no source fills it yet

    ContactInfo() = default;
    // The local contact source's record: everything it knows; no picture address or custom
    // fields.
    explicit ContactInfo(const store::Contact& record);

    // The number to store for the contact: `preferredNumber`, else the first entry of the work,
    // mobile, home and other lists in that order (a first entry with no number passes its list
    // over), else `sipAddress`; empty when none has one. Faxes never count.
    std::wstring GetPreferredNumber() const;
};

}  // namespace mdl
