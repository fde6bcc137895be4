#include "lumbrix/outlooklookup.h"

#include <new>
#include <vector>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "lumbrix/contactrecord.h"
#include "lumbrix/outlookcontactbatch.h"
#include "orliskutils/textconversion.h"
#include "platform/com/comerror.h"
#include "platform/com/ioutlookcontactitem.h"
#include "platform/com/itemnamemap.h"
#include "platform/com/taskallocator.h"

namespace lumbrix {

namespace {

std::wstring NewRequestId() {
    return orlisk::Utf8ToWideString(boost::uuids::to_string(boost::uuids::random_generator()()));
}

std::wstring TakeString(wchar_t* text) {
    std::wstring copy = text ? text : L"";
    com::CoTaskMemFree(text);
    return copy;
}

}  // namespace

void OutlookLookup::SetApplication(com::IOutlookApplication* application) {
    application_ = com::ComPtr<com::IOutlookApplication>(application);
}

void OutlookLookup::Register(com::IObjectTable& table) {
    if (!application_) throw com::_com_error(com::E_POINTER);
    // Checked first, so a second registration cannot leave an extra publication behind.
    if (sinkConnected_ || registration_ != 0) throw com::_com_error(com::E_FAIL);
    com::ThrowIfFailed(table.Register(com::kOutlookLookupItemName,
                                      static_cast<com::IOutlookLookup*>(this), &registration_));
    table_ = &table;
    com::ThrowIfFailed(
        application_->Advise(static_cast<com::IOutlookApplicationEvents*>(this), &sinkCookie_));
    sinkConnected_ = true;
}

void OutlookLookup::Unregister() {
    if (sinkConnected_ && application_) application_->Unadvise(sinkCookie_);
    sinkConnected_ = false;
    if (registration_ != 0 && table_) {
        const std::uint32_t cookie = std::exchange(registration_, 0);
        com::ThrowIfFailed(table_->Revoke(cookie));
    }
}

std::wstring OutlookLookup::StartSearch(const wchar_t* query) {
    if (!application_) throw com::_com_error(com::E_POINTER);
    const std::wstring id = NewRequestId();
    com::IOutlookNameSpace* space = nullptr;
    com::ThrowIfFailed(application_->GetNamespace(L"MAPI", &space));
    const auto spaceRef = com::ComPtr<com::IOutlookNameSpace>::Attach(space);
    com::IOutlookFolder* folder = nullptr;
    com::ThrowIfFailed(
        spaceRef->GetDefaultFolder(com::IOutlookNameSpace::kContactsFolder, &folder));
    const auto folderRef = com::ComPtr<com::IOutlookFolder>::Attach(folder);
    wchar_t* path = nullptr;
    com::ThrowIfFailed(folderRef->FolderPath(&path));
    const std::wstring scope = L"'" + TakeString(path) + L"'";
    com::IOutlookSearch* search = nullptr;
    com::ThrowIfFailed(
        application_->AdvancedSearch(scope.c_str(), query, false, id.c_str(), &search));
    if (search) search->Release();
    return id;
}

com::HRESULT OutlookLookup::LookupContact(const wchar_t* query, std::uint32_t max_len,
                                          com::IOutlookLookupCallback* callback, wchar_t** guid) {
    if (!query || !callback || !guid) return com::E_POINTER;
    return com::HResultOf([&] {
        const std::wstring id = StartSearch(query);
        wchar_t* out = com::AllocCoTaskMemString(id);
        if (!out) return com::E_OUTOFMEMORY;
        pending_[id] = {com::ComPtr<com::IOutlookLookupCallback>(callback), max_len};
        *guid = out;
        return com::S_OK;
    });
}

com::HRESULT OutlookLookup::CancelLookup(const wchar_t* guid) {
    if (!guid) return com::E_POINTER;
    pending_.erase(guid);
    return com::S_OK;
}

bool OutlookLookup::TakePending(com::IOutlookSearch* search, std::wstring& tag,
                                PendingLookup& pending) {
    if (!search) return false;
    wchar_t* raw = nullptr;
    if (com::Failed(search->Tag(&raw))) return false;
    tag = TakeString(raw);
    const auto found = pending_.find(tag);
    if (found == pending_.end()) return false;
    pending = std::move(found->second);
    pending_.erase(found);
    return true;
}

com::HRESULT OutlookLookup::AdvancedSearchComplete(com::IOutlookSearch* search) {
    const com::ComPtr<com::IOutlookSearch> held(search);
    std::wstring tag;
    PendingLookup pending;
    if (!TakePending(search, tag, pending)) return com::S_OK;
    const com::HRESULT hr = com::HResultOf([&] {
        com::IOutlookResults* raw = nullptr;
        com::ThrowIfFailed(search->Results(&raw));
        const auto results = com::ComPtr<com::IOutlookResults>::Attach(raw);
        std::vector<ContactRecord> records;
        std::uint32_t total = 0;
        com::IUnknown* item = nullptr;
        for (com::ThrowIfFailed(results->GetFirst(&item)); item;
             com::ThrowIfFailed(results->GetNext(&item))) {
            const auto itemRef = com::ComPtr<com::IUnknown>::Attach(item);
            item = nullptr;
            com::ComPtr<com::IOutlookContactItem> contact;
            const com::HRESULT asContact = itemRef.As(&contact);
            if (asContact == com::E_NOINTERFACE) continue;
            com::ThrowIfFailed(asContact);
            if (pending.maxLen == 0 || records.size() < pending.maxLen)
                records.push_back(ReadContactItem(itemRef.Get()));
            ++total;
        }
        const OutlookContactBatch batch(records);
        pending.callback->LookupSuccess(tag.c_str(), static_cast<std::uint32_t>(records.size()),
                                        total, batch.Data());
        return com::S_OK;
    });
    // Every request is answered once: a completion that could not be handled says so.
    if (com::Failed(hr)) pending.callback->LookupFailure(tag.c_str(), hr);
    return hr;
}

com::HRESULT OutlookLookup::AdvancedSearchStopped(com::IOutlookSearch* search) {
    const com::ComPtr<com::IOutlookSearch> held(search);
    std::wstring tag;
    PendingLookup pending;
    if (TakePending(search, tag, pending))
        pending.callback->LookupFailure(tag.c_str(), com::E_ABORT);
    return com::S_OK;
}

}  // namespace lumbrix
