/*
 * Passes lookups to the store and turns each answer into records keyed by entry id, raised through
 * result_. Name and number lookups share one store connection, so starting either drops the answer
 * still awaited from the other.
 */
#include "engine/contacts/contactsearch.h"

namespace mdl {

ContactSearch::ContactSearch(std::unique_ptr<IContactStore> store) : store_(std::move(store)) {}

ContactSearch::~ContactSearch() {
    // Disconnected first, so no answer can reach OnStoreResult while the store is being destroyed.
    storeConnection_.disconnect();
    store_.reset();
}

void ContactSearch::LookupByName(const std::wstring& text) {
    if (!store_) return;
    // Assigning to the scoped connection disconnects the previous lookup, whose late answer is
    // then not heard.
    storeConnection_ = store_->LookupByName(
        text, [this](const auto& results, const auto& query) { OnStoreResult(results, query); });
}

void ContactSearch::LookupByNumber(const std::wstring& number) {
    if (!store_) return;
    storeConnection_ = store_->LookupByNumber(
        number, [this](const auto& results, const auto& query) { OnStoreResult(results, query); });
}

boost::signals2::connection ContactSearch::ConnectLookupResult(ResultSlot slot) {
    return result_.connect(std::move(slot));
}

boost::signals2::connection ContactSearch::ConnectLookupFailure(FailureSlot slot) {
    return failure_.connect(std::move(slot));
}

bool ContactSearch::IsSourceAvailable() const { return store_ && store_->IsAvailable(); }

std::wstring ContactSearch::GetSourceName() const {
    return store_ ? store_->GetName() : std::wstring();
}

bool ContactSearch::IsSourceEnabled() const { return store_ && store_->IsEnabled(); }

bool ContactSearch::SetSourceEnabled(bool enabled) { return store_ && store_->SetEnabled(enabled); }

// Records without an entry id cannot be told apart and are left out; a repeated id keeps its
// first record but still counts.
void ContactSearch::OnStoreResult(const std::vector<store::Contact>& results,
                                  const std::wstring& query) {
    Results found;
    std::uint32_t count = 0;
    for (const store::Contact& contact : results) {
        if (contact.id.empty()) continue;
        found.try_emplace(contact.id, contact);
        ++count;
    }
    // Raised for an empty answer as well. Records with the ids A, A and none give a count of 2 but
    // one entry in `found`.
    result_(query, count, found);
}

}  // namespace mdl
