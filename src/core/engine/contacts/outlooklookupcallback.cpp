/*
 * Receives the add-in's answers and passes them to the worker that asked. A successful answer is
 * copied and converted to store contacts on the calling thread; then either kind is posted to the
 * worker's loop, where the worker matches it to its pending lookup. The callback holds the worker
 * weakly while the worker holds the callback, so the two do not keep each other alive.
 */
#include "engine/contacts/outlooklookupcallback.h"

#include <string>
#include <vector>

#include "engine/contacts/outlookcontact.h"
#include "engine/contacts/outlookcontactstoreimpl.h"
#include "engine/contacts/outlookfilters.h"

namespace mdl {

namespace {

// Building a std::wstring from a null pointer is undefined, so a null field becomes an empty
// string.
std::wstring Text(const wchar_t* field) { return field ? field : L""; }

// The contract's record, whose fields may be null and belong to the caller, as our own copy.
OutlookContact Copy(const com::OutlookContact& in) {
    OutlookContact out;
    out.EntryId = Text(in.EntryId);
    out.FullName = Text(in.FullName);
    out.FileAs = Text(in.FileAs);
    out.FirstName = Text(in.FirstName);
    out.LastName = Text(in.LastName);
    out.BusinessTelephoneNumber = Text(in.BusinessTelephoneNumber);
    out.Business2TelephoneNumber = Text(in.Business2TelephoneNumber);
    out.HomeTelephoneNumber = Text(in.HomeTelephoneNumber);
    out.Home2TelephoneNumber = Text(in.Home2TelephoneNumber);
    out.MobileTelephoneNumber = Text(in.MobileTelephoneNumber);
    out.IMAddress = Text(in.IMAddress);
    out.BusinessFaxNumber = Text(in.BusinessFaxNumber);
    out.OtherFaxNumber = Text(in.OtherFaxNumber);
    out.OtherTelephoneNumber = Text(in.OtherTelephoneNumber);
    out.PrimaryTelephoneNumber = Text(in.PrimaryTelephoneNumber);
    out.CompanyName = Text(in.CompanyName);
    out.Department = Text(in.Department);
    out.Title = Text(in.Title);
    out.MailingAddressStreet = Text(in.MailingAddressStreet);
    out.MailingAddressState = Text(in.MailingAddressState);
    out.MailingAddressCity = Text(in.MailingAddressCity);
    out.MailingAddressPostalCode = Text(in.MailingAddressPostalCode);
    out.MailingAddressPostOfficeBox = Text(in.MailingAddressPostOfficeBox);
    out.MailingAddressCountry = Text(in.MailingAddressCountry);
    out.Email1Address = Text(in.Email1Address);
    out.Email2Address = Text(in.Email2Address);
    out.Email3Address = Text(in.Email3Address);
    return out;
}

}  // namespace

OutlookLookupCallback::OutlookLookupCallback(std::weak_ptr<OutlookContactStoreImpl> worker,
                                             std::shared_ptr<orlisk::IEventLoop::Handle> workerLoop)
    : worker_(std::move(worker)), workerLoop_(std::move(workerLoop)) {}

com::HRESULT OutlookLookupCallback::LookupSuccess(const wchar_t* guid, std::uint32_t res_len,
                                                  std::uint32_t, const com::OutlookContact* res) {
    // A null array is accepted when the count is 0, which is an answer with no contacts. The third
    // argument, the total count, is not used.
    if (!guid || (res_len > 0 && !res)) return com::E_POINTER;
    std::vector<store::Contact> contacts;
    contacts.reserve(res_len);
    for (std::uint32_t i = 0; i < res_len; ++i)
        contacts.push_back(outlook::ToContact(Copy(res[i])));
    // The task owns the id and the converted contacts, because the caller's memory need not
    // outlast this call. The worker is locked only when the task runs, which keeps it alive during
    // OnLookupSuccess.
    workerLoop_->Post([worker = worker_, id = std::wstring(guid), contacts = std::move(contacts)] {
        if (auto live = worker.lock()) live->OnLookupSuccess(id, contacts);
    });
    // S_OK says that the answer was queued; whether it still belongs to a pending lookup is
    // decided later on the worker loop.
    return com::S_OK;
}

com::HRESULT OutlookLookupCallback::LookupFailure(const wchar_t* guid, com::HRESULT hr) {
    if (!guid) return com::E_POINTER;
    // The add-in's code is passed on unchanged, and the worker reports it if the id is still
    // pending.
    workerLoop_->Post([worker = worker_, id = std::wstring(guid), hr] {
        if (auto live = worker.lock()) live->OnLookupFailure(id, hr);
    });
    return com::S_OK;
}

}  // namespace mdl
