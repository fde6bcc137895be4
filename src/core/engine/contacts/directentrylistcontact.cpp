/*
 * Keeps a typed entry's record in step with the latest number lookup. LookupNumber notes the
 * number in pending_ and clears the record; OnResult and OnFailure accept only an answer whose
 * query equals pending_, then clear it and announce the change.
 */
#include "engine/contacts/directentrylistcontact.h"

#include <stdexcept>
#include <utility>

namespace mdl {

DirectEntryListContact::DirectEntryListContact(IContactServices* services, const RemoteId& remoteId,
                                               std::unique_ptr<IContactLookup> lookup)
    : ListContact(services, remoteId, nullptr),
      lookup_(std::move(lookup)),
      target_(remoteId.GetNameAddr()) {
    if (!lookup_) throw std::invalid_argument("DirectEntryListContact needs a lookup");
    resultConnection_ = lookup_->ConnectLookupResult(
        [this](const std::wstring& query, std::uint32_t, const IContactLookup::Results& results) {
            OnResult(query, results);
        });
    failureConnection_ = lookup_->ConnectLookupFailure(
        [this](const std::wstring& query, const std::wstring&, std::int32_t) { OnFailure(query); });
}

DirectEntryListContact::~DirectEntryListContact() {
    // The handlers capture `this`, so they go before the lookup that could still call them.
    resultConnection_.disconnect();
    failureConnection_.disconnect();
    lookup_.reset();
}

void DirectEntryListContact::LookupNumber(const std::wstring& number) {
    if (number.size() < kShortestLookup) return;
    // Replacing the pending number makes answers to earlier ones fail the comparison in OnResult
    // and OnFailure.
    pending_ = number;
    lookup_->LookupByNumber(number);
    SetRecord(nullptr);
    FireChanged();
}

void DirectEntryListContact::OnResult(const std::wstring& query,
                                      const IContactLookup::Results& results) {
    // An empty answer leaves the lookup pending: a later one may still name the number.
    if (query != pending_ || results.empty()) return;
    // From here on a repeated answer to the same number no longer matches and changes nothing.
    pending_.clear();
    SetRecord(std::make_shared<ContactInfo>(results.begin()->second));
    FireChanged();
}

void DirectEntryListContact::OnFailure(const std::wstring& query) {
    if (query != pending_) return;
    pending_.clear();
    SetRecord(nullptr);
    FireChanged();
}

void DirectEntryListContact::SetNameAddr(const sip::NameAddr& nameAddr) {
    // The RemoteId is built before anything is assigned, so if it throws, both the id and target_
    // stay as they were.
    MutableRemoteId() = RemoteId(nameAddr, false);
    target_ = nameAddr;
    FireChanged();
}

}  // namespace mdl
