#include "lumbrix/contactrecord.h"

#include <utility>

#include "platform/com/comerror.h"
#include "platform/com/comptr.h"
#include "platform/com/ioutlookcontactitem.h"
#include "platform/com/taskallocator.h"

namespace lumbrix {

namespace {

std::wstring Read(com::IOutlookContactItem& contact, const wchar_t* name) {
    wchar_t* value = nullptr;
    com::ThrowIfFailed(contact.GetProperty(name, &value), com::IOutlookContactItem::kIid);
    std::wstring text = value ? value : L"";
    com::CoTaskMemFree(value);
    return text;
}

}  // namespace

void AddPhone(std::vector<PhoneEntry>& list, const std::wstring& number) {
    for (const PhoneEntry& entry : list)
        if (entry.number == number) return;
    list.push_back({number, L""});
}

ContactRecord ReadContactItem(com::IUnknown* item) {
    if (!item) throw com::_com_error(com::E_POINTER);
    com::ComPtr<com::IOutlookContactItem> contact;
    com::ThrowIfFailed(com::ComPtr<com::IUnknown>(item).As(&contact));
    ContactRecord record;
    const std::pair<const wchar_t*, std::wstring ContactRecord::*> texts[] = {
        {L"FullName", &ContactRecord::FullName},
        {L"FileAs", &ContactRecord::FileAs},
        {L"FirstName", &ContactRecord::FirstName},
        {L"LastName", &ContactRecord::LastName},
    };
    const std::pair<const wchar_t*, std::vector<PhoneEntry> ContactRecord::*> numbers[] = {
        {L"BusinessTelephoneNumber", &ContactRecord::business},
        {L"HomeTelephoneNumber", &ContactRecord::home},
        {L"MobileTelephoneNumber", &ContactRecord::mobile},
        {L"OtherTelephoneNumber", &ContactRecord::other},
        {L"BusinessFaxNumber", &ContactRecord::businessFax},
        {L"OtherFaxNumber", &ContactRecord::otherFax},
    };
    const std::pair<const wchar_t*, std::wstring ContactRecord::*> details[] = {
        {L"IMAddress", &ContactRecord::IMAddress},
        {L"PrimaryTelephoneNumber", &ContactRecord::PrimaryTelephoneNumber},
        {L"CompanyName", &ContactRecord::CompanyName},
        {L"EntryID", &ContactRecord::EntryId},
        {L"Department", &ContactRecord::Department},
        {L"Title", &ContactRecord::Title},
        {L"MailingAddressStreet", &ContactRecord::MailingAddressStreet},
        {L"MailingAddressState", &ContactRecord::MailingAddressState},
        {L"MailingAddressCity", &ContactRecord::MailingAddressCity},
        {L"MailingAddressPostalCode", &ContactRecord::MailingAddressPostalCode},
        {L"MailingAddressPostOfficeBox", &ContactRecord::MailingAddressPostOfficeBox},
        {L"MailingAddressCountry", &ContactRecord::MailingAddressCountry},
        {L"Email1Address", &ContactRecord::Email1Address},
        {L"Email2Address", &ContactRecord::Email2Address},
        {L"Email3Address", &ContactRecord::Email3Address},
    };
    for (const auto& [name, field] : texts) record.*field = Read(*contact.Get(), name);
    for (const auto& [name, list] : numbers) {
        const std::wstring number = Read(*contact.Get(), name);
        if (!number.empty()) AddPhone(record.*list, number);
    }
    for (const auto& [name, field] : details) record.*field = Read(*contact.Get(), name);
    return record;
}

}  // namespace lumbrix
