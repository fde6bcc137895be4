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

// Contacts read per idle turn: few enough that a waiting call is served within a moment.
constexpr int kSliceItems = 100;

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
    // No search reaches the add-in any more, and the results being read stop at their next slice.
    pending_.clear();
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
        PendingLookup& pending = pending_[id];
        pending.callback = com::ComPtr<com::IOutlookLookupCallback>(callback);
        pending.maxLen = max_len;
        *guid = out;
        return com::S_OK;
    });
}

com::HRESULT OutlookLookup::CancelLookup(const wchar_t* guid) {
    if (!guid) return com::E_POINTER;
    pending_.erase(guid);
    return com::S_OK;
}

struct OutlookLookup::Reading {
    com::ComPtr<OutlookLookup> self;
    std::wstring tag;
};

bool OutlookLookup::TagOf(com::IOutlookSearch* search, std::wstring& tag) {
    wchar_t* raw = nullptr;
    if (!search || com::Failed(search->Tag(&raw))) return false;
    tag = TakeString(raw);
    return true;
}

bool OutlookLookup::TakePending(const std::wstring& tag, PendingLookup& pending) {
    const auto found = pending_.find(tag);
    if (found == pending_.end()) return false;
    pending = std::move(found->second);
    pending_.erase(found);
    return true;
}

com::HRESULT OutlookLookup::AdvancedSearchComplete(com::IOutlookSearch* search) {
    const com::ComPtr<com::IOutlookSearch> held(search);
    std::wstring tag;
    if (!TagOf(search, tag)) return com::S_OK;
    const auto found = pending_.find(tag);
    if (found == pending_.end() || found->second.results) return com::S_OK;
    com::IOutlookResults* raw = nullptr;
    const com::HRESULT hr = search->Results(&raw);
    if (com::Failed(hr)) {
        // Every request is answered once: a completion that could not be handled says so.
        PendingLookup pending;
        TakePending(tag, pending);
        pending.callback->LookupFailure(tag.c_str(), hr);
        return hr;
    }
    found->second.results = com::ComPtr<com::IOutlookResults>::Attach(raw);
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &OutlookLookup::ReadSlice,
                    new Reading{com::ComPtr<OutlookLookup>(this), tag},
                    [](gpointer data) { delete static_cast<Reading*>(data); });
    return com::S_OK;
}

gboolean OutlookLookup::ReadSlice(gpointer data) {
    const auto* reading = static_cast<Reading*>(data);
    OutlookLookup& self = *reading->self.Get();
    const auto found = self.pending_.find(reading->tag);
    // Cancelled, or the add-in went, while the results were being read.
    if (found == self.pending_.end()) return G_SOURCE_REMOVE;
    bool done = false;
    const com::HRESULT hr = com::HResultOf([&] {
        done = ReadSome(found->second);
        return com::S_OK;
    });
    if (com::Succeeded(hr) && !done) return G_SOURCE_CONTINUE;
    PendingLookup pending;
    self.TakePending(reading->tag, pending);
    if (com::Failed(hr))
        pending.callback->LookupFailure(reading->tag.c_str(), hr);
    else
        self.Answer(reading->tag, pending);
    return G_SOURCE_REMOVE;
}

bool OutlookLookup::ReadSome(PendingLookup& pending) {
    // Each turn goes on from the item the last one stopped at.
    for (int i = 0; i < kSliceItems; ++i) {
        com::IUnknown* item = nullptr;
        com::ThrowIfFailed(pending.started ? pending.results->GetNext(&item)
                                           : pending.results->GetFirst(&item));
        pending.started = true;
        if (!item) return true;
        const auto itemRef = com::ComPtr<com::IUnknown>::Attach(item);
        com::ComPtr<com::IOutlookContactItem> contact;
        const com::HRESULT asContact = itemRef.As(&contact);
        if (asContact == com::E_NOINTERFACE) continue;
        com::ThrowIfFailed(asContact);
        if (pending.maxLen == 0 || pending.records.size() < pending.maxLen)
            pending.records.push_back(ReadContactItem(itemRef.Get()));
        ++pending.total;
    }
    return false;
}

void OutlookLookup::Answer(const std::wstring& tag, PendingLookup& pending) {
    const com::HRESULT hr = com::HResultOf([&] {
        const OutlookContactBatch batch(pending.records);
        pending.callback->LookupSuccess(tag.c_str(),
                                        static_cast<std::uint32_t>(pending.records.size()),
                                        pending.total, batch.Data());
        return com::S_OK;
    });
    if (com::Failed(hr)) pending.callback->LookupFailure(tag.c_str(), hr);
}

com::HRESULT OutlookLookup::AdvancedSearchStopped(com::IOutlookSearch* search) {
    const com::ComPtr<com::IOutlookSearch> held(search);
    std::wstring tag;
    PendingLookup pending;
    if (TagOf(search, tag) && TakePending(tag, pending))
        pending.callback->LookupFailure(tag.c_str(), com::E_ABORT);
    return com::S_OK;
}

}  // namespace lumbrix
