#pragma once

#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "engine/contacts/icontactlookup.h"
#include "engine/contacts/icontactstore.h"

namespace mdl {

// One user's window on the local contact source: lookups by name or number whose answers come
// as contact records keyed by the source's entry id, and the source's name and on/off switch.
// Every user owns its own search and store, so one user's lookup never supersedes another's.
// Without a store (no source on this computer) lookups are never answered and the source reads
// as unavailable, nameless and off. GUI thread; the store answers on it.
class ContactSearch final : public IContactLookup {
public:
    explicit ContactSearch(std::unique_ptr<IContactStore> store);
    // The store goes first: it stops its worker before the signals go.
    ~ContactSearch() override;
    ContactSearch(const ContactSearch&) = delete;
    ContactSearch& operator=(const ContactSearch&) = delete;

    void LookupByName(const std::wstring& text);
    void LookupByNumber(const std::wstring& number) override;
    boost::signals2::connection ConnectLookupResult(ResultSlot slot) override;
    // Nothing raises it: a failed lookup is answered with no results.
    boost::signals2::connection ConnectLookupFailure(FailureSlot slot) override;

    bool IsSourceAvailable() const;
    std::wstring GetSourceName() const;
    bool IsSourceEnabled() const;
    bool SetSourceEnabled(bool enabled);

private:
    void OnStoreResult(const std::vector<store::Contact>& results, const std::wstring& query);

    boost::signals2::signal<void(const std::wstring&, std::uint32_t, const Results&)> result_;
    boost::signals2::signal<void(const std::wstring&, const std::wstring&, std::int32_t)> failure_;
    std::unique_ptr<IContactStore> store_;
    // Only the latest lookup is listened to.
    boost::signals2::scoped_connection storeConnection_;
};

}  // namespace mdl
