#include "calls/localcontactlookup.h"

#include <algorithm>

#include "orliskutils/logstatement.h"
#include "platform/asyncexec.h"

namespace gui {

namespace {

orlisk::LogChannel g_lookupChannel(L"gui");

// The store keeps only these of a number; a number without any would come back empty.
bool HasDialCharacter(const std::wstring& number) {
    return std::any_of(number.begin(), number.end(), [](wchar_t c) {
        return (c >= L'0' && c <= L'9') || c == L'*' || c == L'#';
    });
}

}  // namespace

LocalContactLookup::LocalContactLookup(std::unique_ptr<mdl::IContactSearch> search)
    : contactSearch_(std::move(search)) {
    lookupSuccessConnection_ = contactSearch_->ConnectLookupSuccess(
        [this](const std::wstring& number, unsigned totalLength, const Results& results) {
            OnLocalLookupSuccess(number, totalLength, results);
        });
    lookupFailureConnection_ =
        contactSearch_->ConnectLookupFailure([this](const std::wstring& number, const std::wstring&,
                                                    int) { OnLocalLookupFailure(number); });
}

LocalContactLookup::~LocalContactLookup() = default;

LocalContactLookup::Results LocalContactLookup::FindCachedContact(
    const std::wstring& number) const {
    const auto found = contactCache_.find(number);
    if (found == contactCache_.end()) return {};
    return {{found->second.fullName, found->second}};
}

boost::signals2::connection LocalContactLookup::RequestLocalLookup(const std::wstring& number,
                                                                   const ResultSlot& slot) {
    if (!HasDialCharacter(number)) {
        ORLISK_LOG(g_lookupChannel, orlisk::sev::info)
            << L"LocalContactLookup::RequestLocalLookup: no dial character in " << number;
        return {};
    }
    auto signal = std::make_shared<ResultSignal>();
    lookupRequesters_[number] = signal;
    if (std::find(pendingLookups_.begin(), pendingLookups_.end(), number) == pendingLookups_.end())
        pendingLookups_.push_back(number);
    if (pendingLookups_.size() == 1) ScheduleNextLookup();
    return signal->connect(slot);
}

void LocalContactLookup::ScheduleNextLookup() {
    if (pendingLookups_.empty()) return;
    lookupTimer_ = std::make_unique<mdl::AsyncExec>([this] { DoLocalContactSearch(); }, 0, true);
}

void LocalContactLookup::DoLocalContactSearch() {
    // A second run for the number under way would get a second answer that the queue could no
    // longer place.
    if (pendingLookups_.empty() || lookupUnderWay_) return;
    ORLISK_LOG(g_lookupChannel, orlisk::sev::info)
        << L"LocalContactLookup::DoLocalContactSearch: Begin searchf for: "
        << pendingLookups_.front();
    lookupUnderWay_ = true;
    lookupDeadline_ =
        std::make_unique<mdl::AsyncExec>([this] { OnLookupTimeout(); }, kLookupTimeoutMs, true);
    contactSearch_->LookupNumber(pendingLookups_.front());
}

void LocalContactLookup::OnLocalLookupSuccess(const std::wstring& number, unsigned totalLength,
                                              const Results& results) {
    ORLISK_LOG(g_lookupChannel, orlisk::sev::info)
        << L"LocalContactLookup::OnLocalLookupSuccess: Done searching for: " << number
        << L" , total_len = " << totalLength;
    // The store echoes its normalised form of the number; the answer is the queue's first.
    if (!lookupUnderWay_) return;
    const std::wstring asked = TakeLookupUnderWay();
    std::shared_ptr<ResultSignal> signal;
    if (const auto found = lookupRequesters_.find(asked); found != lookupRequesters_.end()) {
        signal = found->second;
        lookupRequesters_.erase(found);
    }
    if (!results.empty()) {
        contactCache_[asked] = results.begin()->second;
        if (signal) (*signal)(asked, totalLength, results);
    }
    ScheduleNextLookup();
}

void LocalContactLookup::OnLocalLookupFailure(const std::wstring& number) {
    ORLISK_LOG(g_lookupChannel, orlisk::sev::info)
        << L"LocalContactLookup::OnLocalLookupFailure: Done searching for: " << number;
    if (!lookupUnderWay_) return;
    lookupRequesters_.erase(TakeLookupUnderWay());
    ScheduleNextLookup();
}

void LocalContactLookup::OnLookupTimeout() {
    ORLISK_LOG(g_lookupChannel, orlisk::sev::warning)
        << L"LocalContactLookup::OnLookupTimeout: no answer for " << pendingLookups_.front();
    lookupRequesters_.erase(TakeLookupUnderWay());
    ScheduleNextLookup();
}

std::wstring LocalContactLookup::TakeLookupUnderWay() {
    lookupUnderWay_ = false;
    lookupDeadline_.reset();
    std::wstring number = pendingLookups_.front();
    pendingLookups_.erase(pendingLookups_.begin());
    return number;
}

}  // namespace gui
