/*
 * Builds the search filters sent to the mail client, and converts and narrows the contacts that
 * come back. Name searches compare the start of several name properties. Number searches use a
 * loose pattern over the last dial characters, so FilterContactsByNumber checks the returned
 * contacts again with NumberMatches. ToContact turns a copied record into the store's contact type
 * before that check. The functions share constants but no changing state.
 */
#include "engine/contacts/outlookfilters.h"

#include <array>
#include <sstream>

#include "orliskutils/validators.h"

namespace mdl::outlook {
namespace {

constexpr std::array<const wchar_t*, 7> kNameProperties = {
    L"urn:schemas:contacts:givenName", L"urn:schemas:contacts:cn",       L"urn:schemas:contacts:sn",
    L"urn:schemas:contacts:fullname",  L"urn:schemas:contacts:nickname", L"urn:schemas:contacts:o",
    L"urn:schemas:contacts:fileasid"};

// The first one stands unquoted, as the mail client's own filters write it.
constexpr std::array<const wchar_t*, 10> kNumberProperties = {
    L"urn:schemas:contacts:officetelephonenumber",
    L"urn:schemas:contacts:office2telephonenumber",
    L"http://schemas.microsoft.com/mapi/proptag/0x3a1a001f",
    L"http://schemas.microsoft.com/mapi/proptag/0x3a1c001f",
    L"urn:schemas:contacts:homePhone",
    L"urn:schemas:contacts:homephone2",
    L"urn:schemas:contacts:othermobile",
    L"urn:schemas:contacts:callbackphone",
    L"urn:schemas:contacts:otherTelephone",
    L"urn:schemas:contacts:organizationmainphone"};

// For the number 1234567890 the filter uses the last 7 characters, 4567890, and NumberMatches
// compares the last 5, 67890. Numbers of fewer than 6 characters must be equal as a whole.
constexpr std::size_t kNumberSuffix = 7;
constexpr std::size_t kShortNumber = 6;
constexpr std::size_t kMatchedSuffix = 5;

// Turns O'Neil_1% into O''Neil[_]1[%]. Only the text that was passed in may go through here; the
// wildcards the builders add themselves must stay unescaped. A closing bracket needs no treatment,
// as it has a meaning in LIKE only after an opening one.
std::wstring Literal(const std::wstring& text) {
    std::wstring out;
    for (const wchar_t c : text) {
        switch (c) {
            case L'\'': out += L"''"; break;
            case L'%':
            case L'_':
            case L'[':
                out += L'[';
                out += c;
                out += L']';
                break;
            default: out += c;
        }
    }
    return out;
}

// Splits at spaces only and drops the empty pieces that leading or repeated spaces leave, so
// rejoining the words puts one space between them.
std::vector<std::wstring> Words(const std::wstring& text) {
    std::vector<std::wstring> words;
    std::wistringstream in(text);
    std::wstring word;
    while (std::getline(in, word, L' ')) {
        if (!word.empty()) words.push_back(word);
    }
    return words;
}

std::wstring Suffix(const std::wstring& text, std::size_t length) {
    return text.size() > length ? text.substr(text.size() - length) : text;
}

}  // namespace

// For "Ann Lee Roe", `first` is "Ann" and `rest` is "Lee Roe", each escaped separately. Each
// property then gives one alternative: it starts with "Ann" and some other property starts with
// "Lee Roe". With a single word the AND part is left out.
std::wstring BuildNameFilter(const std::wstring& text) {
    const std::vector<std::wstring> words = Words(text);
    std::wstring first = Literal(text);
    std::wstring rest;
    if (words.size() > 1) {
        first = Literal(words[0]);
        for (std::size_t i = 1; i < words.size(); ++i) rest += (i > 1 ? L" " : L"") + words[i];
        rest = Literal(rest);
    }
    std::wstring filter = L"(";
    for (std::size_t p = 0; p < kNameProperties.size(); ++p) {
        if (p > 0) filter += L" OR ";
        filter += L"(" + std::wstring(kNameProperties[p]) + L" LIKE '" + first + L"%'";
        if (!rest.empty()) {
            filter += L" AND (";
            bool firstOther = true;
            for (std::size_t q = 0; q < kNameProperties.size(); ++q) {
                // The property that matched the first word is not tried for the rest, so a match
                // needs two different properties, such as a given name and a surname.
                if (q == p) continue;
                // A flag is needed instead of q > 0, because for p = 0 the first property written
                // is number 1 and must not have an OR before it.
                if (!firstOther) filter += L" OR ";
                firstOther = false;
                filter += std::wstring(kNameProperties[q]) + L" LIKE '" + rest + L"%'";
            }
            filter += L")";
        }
        filter += L")";
    }
    return filter + L")";
}

std::wstring BuildNumberFilter(const std::wstring& number) {
    const std::wstring dialed = orlisk::StripNonDialCharacters(number);
    if (dialed.empty()) return L"";
    // The store holds numbers as people write them ("+46 8 555 010 07"): the suffix's dial
    // characters may stand apart, and NumberMatches keeps only the contacts whose dial
    // characters end alike.
    std::wstring pattern;
    // 1234567 becomes %1%2%3%4%5%6%7, which finds "123-45 67". There is no trailing wildcard, so
    // the stored text must end in the last character. Other digits may stand in between, which is
    // why the results are checked again.
    for (const wchar_t c : Suffix(dialed, kNumberSuffix)) pattern += L"%" + Literal({c});
    std::wstring filter = L"(";
    for (std::size_t p = 0; p < kNumberProperties.size(); ++p) {
        if (p == 0) {
            filter += kNumberProperties[p];
        } else {
            filter += L" OR \"" + std::wstring(kNumberProperties[p]) + L"\"";
        }
        filter += L" LIKE '" + pattern + L"'";
    }
    return filter + L")";
}

bool NumberMatches(const std::wstring& number, const std::wstring& stored) {
    // Both sides by their dial characters, as the filter that found the contact.
    const std::wstring looked = orlisk::StripNonDialCharacters(number);
    const std::wstring dialed = orlisk::StripNonDialCharacters(stored);
    // The stored number must have at least as many dial characters as the one looked up. Looking
    // up 123456 matches a stored 0046123456, as both end in 23456; the other way round gives
    // false. An empty side never matches.
    if (looked.empty() || dialed.empty() || dialed.size() < looked.size()) return false;
    if (looked.size() < kShortNumber) return dialed == looked;
    return Suffix(looked, kMatchedSuffix) == Suffix(dialed, kMatchedSuffix);
}

std::vector<store::Contact> FilterContactsByNumber(const std::wstring& number,
                                                   const std::vector<store::Contact>& contacts) {
    std::vector<store::Contact> kept;
    for (const store::Contact& contact : contacts) {
        // The preferred number is a single string outside the lists, so it is checked first. One
        // match anywhere is enough, and a contact is kept once however many of its numbers match.
        bool matches = NumberMatches(number, contact.preferredNumber);
        for (const auto* list :
             {&contact.workNumbers, &contact.homeNumbers, &contact.mobileNumbers,
              &contact.workFaxNumbers, &contact.otherFaxNumbers, &contact.otherNumbers}) {
            for (const auto& [stored, label] : list->Entries()) {
                matches = matches || NumberMatches(number, stored);
            }
        }
        if (matches) kept.push_back(contact);
    }
    return kept;
}

store::Contact ToContact(const OutlookContact& in) {
    store::Contact out;
    out.id = in.EntryId;
    out.fullName = in.FullName;
    out.fileAs = in.FileAs;
    out.givenName = in.FirstName;
    out.familyName = in.LastName;
    // The numbers are added with empty labels; the list each one goes into tells its kind.
    out.workNumbers.Add(in.BusinessTelephoneNumber, L"");
    out.homeNumbers.Add(in.HomeTelephoneNumber, L"");
    out.mobileNumbers.Add(in.MobileTelephoneNumber, L"");
    out.sipAddress = in.IMAddress;
    out.workFaxNumbers.Add(in.BusinessFaxNumber, L"");
    out.otherFaxNumbers.Add(in.OtherFaxNumber, L"");
    out.otherNumbers.Add(in.OtherTelephoneNumber, L"");
    // This is the number FilterContactsByNumber checks apart from the lists.
    out.preferredNumber = in.PrimaryTelephoneNumber;
    out.company = in.CompanyName;
    out.department = in.Department;
    out.title = in.Title;
    out.street = in.MailingAddressStreet;
    out.region = in.MailingAddressState;
    out.locality = in.MailingAddressCity;
    out.postalCode = in.MailingAddressPostalCode;
    out.postOfficeBox = in.MailingAddressPostOfficeBox;
    out.country = in.MailingAddressCountry;
    out.email = in.Email1Address;
    out.email2 = in.Email2Address;
    out.email3 = in.Email3Address;
    return out;
}

}  // namespace mdl::outlook
