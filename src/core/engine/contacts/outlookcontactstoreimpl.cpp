#include "engine/contacts/outlookcontactstoreimpl.h"

#include "engine/contacts/ioutlooklookup.h"
#include "engine/contacts/outlookcontactstore.h"
#include "engine/contacts/outlookfilters.h"
#include "engine/contacts/outlooklookupcallback.h"
#include "engine/contacts/runningobjecttable.h"
#include "orliskutils/validators.h"

namespace mdl {

OutlookContactStoreImpl::OutlookContactStoreImpl(Success success, Failure failure,
                                                 std::chrono::milliseconds timeLimit)
    : success_(std::move(success)), failure_(std::move(failure)), timeLimit_(timeLimit) {}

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
    auto lookup =
        RunningObjectTable::Instance().GetObjectByDisplayName(OutlookContactStore::kDisplayName);
    if (!lookup) {
        failure_(L"Can't GetObjectByDisplayName", IOutlookLookup::kPointer, query_);
        return;
    }
    if (!callback_) {
        callback_ = std::make_shared<OutlookLookupCallback>(
            weak_from_this(), orlisk::IEventLoop::CurrentFor("OutlookContactStore").GetHandle());
    }
    std::wstring id;
    const std::int32_t result = lookup->LookupContact(filter, maximum, callback_, id);
    if (result < 0) {
        failure_(L"Can't LookupContact", result, query_);
        return;
    }
    pendingId_ = id;
    timer_ =
        orlisk::IEventLoop::CurrentFor("OutlookContactStore").StartTimer(timeLimit_, false, [this] {
            OnTimeLimit();
        });
}

bool OutlookContactStoreImpl::CancelLookup() {
    if (pendingId_.empty()) return false;
    StopTimeLimit();
    auto lookup =
        RunningObjectTable::Instance().GetObjectByDisplayName(OutlookContactStore::kDisplayName);
    if (!lookup || lookup->CancelLookup(pendingId_) < 0) return false;
    pendingId_.clear();
    return true;
}

void OutlookContactStoreImpl::StopTimeLimit() {
    if (timer_ == 0) return;
    orlisk::IEventLoop::CurrentFor("OutlookContactStore").StopTimer(timer_);
    timer_ = 0;
}

void OutlookContactStoreImpl::OnTimeLimit() {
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
    Finish();
    success_(kind_ == Kind::Number ? outlook::FilterContactsByNumber(query_, contacts) : contacts,
             query_);
}

void OutlookContactStoreImpl::OnLookupFailure(const std::wstring& guid, std::int32_t hr) {
    if (shutDown_ || pendingId_.empty() || guid != pendingId_) return;
    Finish();
    failure_(L"", hr, query_);
}

void OutlookContactStoreImpl::Finish() {
    StopTimeLimit();
    pendingId_.clear();
}

void OutlookContactStoreImpl::Shutdown() {
    CancelLookup();
    StopTimeLimit();
    callback_.reset();
    shutDown_ = true;
}

}  // namespace mdl
