#pragma once

#include <string>
#include <utility>
#include <vector>

namespace mdl::store {

// One contact as a local contact source delivers it: a plain value, copied by value, with
// empty texts and lists where the source has nothing.
struct Contact {
    // Numbers as the source writes them, each with a label; no number twice.
    class NumberList {
    public:
        using Entry = std::pair<std::wstring, std::wstring>;  // number, label

        // Nothing when the list holds the number already (compared exactly).
        void Add(const std::wstring& number, const std::wstring& label);
        const std::vector<Entry>& Entries() const { return entries_; }

    private:
        std::vector<Entry> entries_;
    };

    std::wstring fullName;
    std::wstring fileAs;
    std::wstring givenName;
    std::wstring familyName;
    NumberList workNumbers;
    NumberList homeNumbers;
    NumberList mobileNumbers;
    NumberList otherNumbers;
    NumberList workFaxNumbers;
    NumberList homeFaxNumbers;
    NumberList otherFaxNumbers;
    std::wstring sipAddress;
    std::wstring preferredNumber;
    std::wstring company;
    std::wstring id;  // the source's entry id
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
    std::wstring photoType;
    std::string photoData;
};

}  // namespace mdl::store
