/*
 * Takes one contact search at a time through the add-in's lookup object and reports the outcome
 * through the success or failure callback. A new lookup first cancels the pending one; Lookup then
 * sends the filter, keeps the id it gets back and starts a timer. An answer is accepted only under
 * that id, and if none comes in time, OnTimeLimit reports an empty result. These steps share the
 * pending id, query, kind and timer without a lock, so they must all run on the worker loop.
 */
#include "engine/contacts/outlookcontactstoreimpl.h"

#include <exception>

#include "engine/contacts/outlookfilters.h"
#include "engine/contacts/outlooklookupcallback.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "platform/com/itemnamemap.h"
#include "platform/com/taskallocator.h"

namespace mdl {

namespace {

orlisk::LogChannel channel(L"engine");

}  // namespace

OutlookContactStoreImpl::OutlookContactStoreImpl(Success success, Failure failure,
                                                 TableFactory makeTable,
                                                 std::chrono::milliseconds timeLimit)
    : success_(std::move(success)),
      failure_(std::move(failure)),
      makeTable_(std::move(makeTable)),
      timeLimit_(timeLimit) {}

OutlookContactStoreImpl::~OutlookContactStoreImpl() = default;

void OutlookContactStoreImpl::LookupByName(const std::wstring& text) {
    if (shutDown_) return;
    CancelLookup();
    query_ = text;
    if (text.empty()) {
        success_({}, L"");
        return;
    }
    kind_ = Kind::Name;
    Lookup(outlook::BuildNameFilter(text), kNameResults);
}

void OutlookContactStoreImpl::LookupByNumber(const std::wstring& number) {
    if (shutDown_) return;
    CancelLookup();
    const std::wstring filter = outlook::BuildNumberFilter(number);
    // Text without dial characters gives no filter, so it is answered at once, with an empty query
    // instead of the text passed in.
    if (filter.empty()) {
        query_.clear();
        success_({}, L"");
        return;
    }
    query_ = number;
    kind_ = Kind::Number;
    Lookup(filter, kNumberResults);
}

void OutlookContactStoreImpl::Lookup(const std::wstring& filter, std::uint32_t maximum) {
    auto lookup = FindLookup();
    if (!lookup) {
        failure_(L"Can't GetObjectByDisplayName", com::E_POINTER, query_);
        return;
    }
    // The callback is made once and reused. It is made here and not in the constructor because
    // weak_from_this needs an owning shared_ptr, and because the current loop must be the
    // worker's.
    if (!callback_) {
        callback_ = com::ComPtr<OutlookLookupCallback>(new OutlookLookupCallback(
            weak_from_this(), orlisk::IEventLoop::CurrentFor("OutlookContactStore").GetHandle()));
    }
    wchar_t* id = nullptr;
    const com::HRESULT result =
        lookup->LookupContact(filter.c_str(), maximum, callback_.Get(), &id);
    // The id is allocated by the callee and freed here, so it is copied first.
    const std::wstring guid = id ? id : L"";
    com::CoTaskMemFree(id);
    // A success code without an id counts as a failure too, as no later answer could be matched to
    // it.
    if (com::Failed(result) || guid.empty()) {
        failure_(L"Can't LookupContact", com::Failed(result) ? result : com::E_POINTER, query_);
        return;
    }
    // The callback posts answers to this loop, so one that arrives from another thread during
    // LookupContact is queued and finds the id already set.
    pendingId_ = guid;
    lookup_ = std::move(lookup);
    // The timer holds a bare `this`, so it must be stopped before the object goes; Shutdown does
    // that.
    timer_ =
        orlisk::IEventLoop::CurrentFor("OutlookContactStore").StartTimer(timeLimit_, false, [this] {
            OnTimeLimit();
        });
}

com::ComPtr<com::IOutlookLookup> OutlookContactStoreImpl::FindLookup() {
    com::ComPtr<com::IOutlookLookup> lookup;
    try {
        if (!table_) table_ = makeTable_();
    } catch (const std::exception& error) {
        ORLISK_LOG(channel, orlisk::sev::warning)
            << L"Mail client lookup not reachable: " << orlisk::Utf8ToWideString(error.what());
        return lookup;
    }
    // The object is fetched again for each lookup while the table is kept, so an add-in that has
    // republished its object since is picked up.
    com::ComPtr<com::IUnknown> object;
    if (table_ && com::Succeeded(table_->GetObject(com::kOutlookLookupItemName, &object)))
        object.As(&lookup);
    return lookup;
}

bool OutlookContactStoreImpl::CancelLookup() {
    if (pendingId_.empty()) return false;
    StopTimeLimit();
    if (!lookup_ || com::Failed(lookup_->CancelLookup(pendingId_.c_str()))) return false;
    pendingId_.clear();
    return true;
}

void OutlookContactStoreImpl::StopTimeLimit() {
    if (timer_ == 0) return;
    orlisk::IEventLoop::CurrentFor("OutlookContactStore").StopTimer(timer_);
    timer_ = 0;
}

void OutlookContactStoreImpl::OnTimeLimit() {
    // The timer has fired and does not repeat, so its id is cleared before CancelLookup, which
    // would otherwise stop it again.
    timer_ = 0;
    CancelLookup();
    // Whatever the add-in says later for it is no longer awaited.
    pendingId_.clear();
    success_({}, query_);
}

void OutlookContactStoreImpl::OnLookupSuccess(const std::wstring& guid,
                                              const std::vector<store::Contact>& contacts) {
    // An answer to a lookup that was cancelled or superseded.
    if (shutDown_ || pendingId_.empty() || guid != pendingId_) return;
    // Finish runs before the callback, so a repeated answer with the same id finds nothing pending
    // and is ignored.
    Finish();
    success_(kind_ == Kind::Number ? outlook::FilterContactsByNumber(query_, contacts) : contacts,
             query_);
}

void OutlookContactStoreImpl::OnLookupFailure(const std::wstring& guid, com::HRESULT hr) {
    if (shutDown_ || pendingId_.empty() || guid != pendingId_) return;
    Finish();
    failure_(L"", hr, query_);
}

void OutlookContactStoreImpl::Finish() {
    StopTimeLimit();
    pendingId_.clear();
}

// Cancelling comes first because it needs both the lookup object and the pending id. Once
// shutDown_ is set, lookups and answers still queued on the loop return without calling back.
void OutlookContactStoreImpl::Shutdown() {
    CancelLookup();
    StopTimeLimit();
    lookup_.Reset();
    callback_.Reset();
    table_.reset();
    shutDown_ = true;
}

}  // namespace mdl
