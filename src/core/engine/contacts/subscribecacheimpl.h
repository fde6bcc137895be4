#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <random>

#include "engine/contacts/isubscribingcontactscache.h"
#include "engine/core/remoteid.h"

namespace mdl {

// The subscribing contacts cache: a contact nobody uses any more is kept for another 60 to 70
// seconds, so that a party that comes back soon (a list rebuilt, a row scrolled away and back)
// sends no new SUBSCRIBE; then it goes, and its identity with it. The spread keeps contacts
// that were asked for together from all unsubscribing at once. GUI thread only; the timers run
// on the thread's event loop.
class SubscribeCacheImpl final : public ISubscribingContactsCache {
public:
    // `random` spreads the keep-alive delays.
    explicit SubscribeCacheImpl(std::mt19937 random = std::mt19937(std::random_device{}()));
    // Contacts still held by their users live on.
    ~SubscribeCacheImpl() override;
    SubscribeCacheImpl(const SubscribeCacheImpl&) = delete;
    SubscribeCacheImpl& operator=(const SubscribeCacheImpl&) = delete;

    // A known live contact's keep-alive starts again; `nameAddr` then goes unused.
    std::shared_ptr<SubscribingIndividualContact> GetContact(IUserAccount& account,
                                                             const sip::NameAddr& nameAddr,
                                                             const RemoteId& remoteId) override;

    // How many identities the cache knows.
    std::size_t GetSize() const { return contacts_.size(); }

    static constexpr int kKeepAliveMs = 60000;
    static constexpr int kLargestSpreadMs = 9999;

private:
    class CacheItem;

    void Keep(const RemoteId& remoteId, std::shared_ptr<SubscribingIndividualContact> contact);
    int NextDelayMs();
    void Forget(const RemoteId& remoteId);

    std::map<RemoteId, std::weak_ptr<SubscribingIndividualContact>> contacts_;
    std::map<RemoteId, std::shared_ptr<CacheItem>> items_;
    std::mt19937 random_;
};

}  // namespace mdl
