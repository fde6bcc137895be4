#include "engine/contacts/subscribecacheimpl.h"

#include <utility>

#include "engine/core/subscribingindividualcontact.h"
#include "platform/asyncexec.h"

namespace mdl {

// What keeps a contact alive while no user holds it: while users do, its timer only re-arms.
class SubscribeCacheImpl::CacheItem final : public std::enable_shared_from_this<CacheItem> {
public:
    CacheItem(SubscribeCacheImpl& cache, const RemoteId& remoteId,
              std::shared_ptr<SubscribingIndividualContact> contact)
        : cache_(cache), remoteId_(remoteId), contact_(std::move(contact)) {
        Arm();
    }

private:
    void Arm() {
        timer_ = std::make_shared<AsyncExec>([this] { OnTimer(); }, cache_.NextDelayMs(), true);
    }

    // Runs inside the timer it replaces or destroys; AsyncExec allows both.
    void OnTimer() {
        if (contact_.use_count() > 1) {
            Arm();
            return;
        }
        const std::shared_ptr<CacheItem> self = shared_from_this();
        contact_.reset();
        cache_.Forget(remoteId_);
    }

    SubscribeCacheImpl& cache_;
    const RemoteId remoteId_;
    std::shared_ptr<AsyncExec> timer_;
    std::shared_ptr<SubscribingIndividualContact> contact_;
};

SubscribeCacheImpl::SubscribeCacheImpl(std::mt19937 random) : random_(std::move(random)) {}

SubscribeCacheImpl::~SubscribeCacheImpl() {
    items_.clear();
    contacts_.clear();
}

std::shared_ptr<SubscribingIndividualContact> SubscribeCacheImpl::GetContact(
    IUserAccount& account, const sip::NameAddr& nameAddr, const RemoteId& remoteId) {
    const auto known = contacts_.find(remoteId);
    std::shared_ptr<SubscribingIndividualContact> contact =
        known == contacts_.end() ? nullptr : known->second.lock();
    if (!contact) {
        contact = std::make_shared<SubscribingIndividualContact>(account, nameAddr, remoteId);
        contacts_[remoteId] = contact;
    }
    Keep(remoteId, contact);
    return contact;
}

void SubscribeCacheImpl::Keep(const RemoteId& remoteId,
                              std::shared_ptr<SubscribingIndividualContact> contact) {
    // Build the new item before the old one goes, so the contact is never left without holder.
    auto item = std::make_shared<CacheItem>(*this, remoteId, std::move(contact));
    items_[remoteId] = std::move(item);
}

int SubscribeCacheImpl::NextDelayMs() {
    return kKeepAliveMs + std::uniform_int_distribution<int>(0, kLargestSpreadMs)(random_);
}

void SubscribeCacheImpl::Forget(const RemoteId& remoteId) {
    items_.erase(remoteId);
    contacts_.erase(remoteId);
}

}  // namespace mdl
