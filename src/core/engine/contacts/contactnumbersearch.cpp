/*
 * Adapts a ContactSearch to the interface the calls use, passing lookups on and connecting their
 * slots directly to the search's own signals.
 */
#include "engine/contacts/contactnumbersearch.h"

#include "engine/contacts/contactsearch.h"

namespace mdl {

ContactNumberSearch::ContactNumberSearch(std::unique_ptr<ContactSearch> search)
    : search_(std::move(search)) {}

ContactNumberSearch::~ContactNumberSearch() = default;

void ContactNumberSearch::LookupNumber(const std::wstring& number) {
    // Asked anew for each number; while the source is unavailable neither slot is called.
    if (search_->IsSourceAvailable()) search_->LookupByNumber(number);
}

boost::signals2::connection ContactNumberSearch::ConnectLookupSuccess(const SuccessSlot& slot) {
    return search_->ConnectLookupResult(slot);
}

boost::signals2::connection ContactNumberSearch::ConnectLookupFailure(const FailureSlot& slot) {
    return search_->ConnectLookupFailure(slot);
}

}  // namespace mdl
