#include "lumbrix/outlookcontactbatch.h"

#include <new>

#include "platform/com/taskallocator.h"

namespace lumbrix {

namespace {

// Never freed: the fields the add-in leaves empty all point here.
wchar_t g_empty[] = L"";

std::wstring FirstNumber(const std::vector<PhoneEntry>& list) {
    return list.empty() ? std::wstring() : list.front().number;
}

}  // namespace

OutlookContactBatch::OutlookContactBatch(const std::vector<ContactRecord>& records) {
    constexpr std::size_t kAllocatedPerContact = com::kOutlookContactFields - 2;
    try {
        strings_.reserve(records.size() * kAllocatedPerContact);
        if (!records.empty()) {
            array_ = static_cast<com::OutlookContact*>(
                com::CoTaskMemAlloc(records.size() * sizeof(com::OutlookContact)));
            if (!array_) throw std::bad_alloc();
        }
        const auto copy = [this](const std::wstring& text) {
            wchar_t* allocated = com::AllocCoTaskMemString(text);
            if (!allocated) throw std::bad_alloc();
            strings_.push_back(allocated);
            return allocated;
        };
        for (std::size_t i = 0; i < records.size(); ++i) {
            const ContactRecord& r = records[i];
            com::OutlookContact& c = array_[i];
            c.EntryId = copy(r.EntryId);
            c.FullName = copy(r.FullName);
            c.FileAs = copy(r.FileAs);
            c.FirstName = copy(r.FirstName);
            c.LastName = copy(r.LastName);
            c.BusinessTelephoneNumber = copy(FirstNumber(r.business));
            c.Business2TelephoneNumber = g_empty;
            c.HomeTelephoneNumber = copy(FirstNumber(r.home));
            c.Home2TelephoneNumber = g_empty;
            c.MobileTelephoneNumber = copy(FirstNumber(r.mobile));
            c.IMAddress = copy(r.IMAddress);
            c.BusinessFaxNumber = copy(FirstNumber(r.businessFax));
            c.OtherFaxNumber = copy(FirstNumber(r.otherFax));
            c.OtherTelephoneNumber = copy(FirstNumber(r.other));
            c.PrimaryTelephoneNumber = copy(r.PrimaryTelephoneNumber);
            c.CompanyName = copy(r.CompanyName);
            c.Department = copy(r.Department);
            c.Title = copy(r.Title);
            c.MailingAddressStreet = copy(r.MailingAddressStreet);
            c.MailingAddressState = copy(r.MailingAddressState);
            c.MailingAddressCity = copy(r.MailingAddressCity);
            c.MailingAddressPostalCode = copy(r.MailingAddressPostalCode);
            c.MailingAddressPostOfficeBox = copy(r.MailingAddressPostOfficeBox);
            c.MailingAddressCountry = copy(r.MailingAddressCountry);
            c.Email1Address = copy(r.Email1Address);
            c.Email2Address = copy(r.Email2Address);
            c.Email3Address = copy(r.Email3Address);
        }
    } catch (...) {
        FreeAll();
        throw;
    }
}

OutlookContactBatch::~OutlookContactBatch() { FreeAll(); }

void OutlookContactBatch::FreeAll() {
    for (wchar_t* text : strings_) com::CoTaskMemFree(text);
    strings_.clear();
    com::CoTaskMemFree(array_);
    array_ = nullptr;
}

}  // namespace lumbrix
