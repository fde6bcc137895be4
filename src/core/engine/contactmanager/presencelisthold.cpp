/*
 * Counts a contact list in and out of a presence-list subscription and gives it a copy of its own
 * when it searches while others read. left_ makes a hold give up its count once per copy, and only
 * the hold that brings the count to zero may stop the subscription.
 */
#include "engine/contactmanager/presencelisthold.h"

#include "sip_manager/ua/ipresencelistsubscription.h"

namespace mdl {

PresenceListHold::PresenceListHold(std::shared_ptr<PresenceListShare> share,
                                   std::shared_ptr<PresenceListShare::Copy> copy)
    : share_(std::move(share)), copy_(std::move(copy)) {}

PresenceListHold::~PresenceListHold() { Leave(); }

IPresenceListSubscription& PresenceListHold::Subscription() const { return *copy_->usage; }

bool PresenceListHold::IsShared() const { return !left_ && share_->Shares(*copy_); }

bool PresenceListHold::Filter(const std::wstring& query, bool highlight) {
    if (IsShared() && copy_->holds > 1) {
        // With two holds, the old copy drops to 1 and stays with the other list. References taken
        // earlier from Subscription() still mean that old copy.
        Leave();
        copy_ = share_->SubscribeAlone(copy_->uri, query, highlight);
        left_ = false;
        return true;
    }
    share_->Forget(*copy_);
    copy_->usage->SetFilter(query, highlight);
    return false;
}

bool PresenceListHold::Leave() {
    if (left_) return false;
    left_ = true;
    if (--copy_->holds > 0) return false;
    share_->Forget(*copy_);
    return true;
}

void PresenceListHold::Stop() {
    if (!Leave()) {
        stopped_();
        return;
    }
    // Connected before Stop, so a usage that stops immediately is still heard.
    usageStopped_ = copy_->usage->ConnectOnStopped([this](IStoppableUsage&) { stopped_(); });
    copy_->usage->Stop();
}

void PresenceListHold::ForceStop() {
    if (Leave()) copy_->usage->ForceStop();
}

IStoppable::Connection PresenceListHold::ConnectOnStopped(std::function<void()> slot) {
    return std::make_shared<boost::signals2::scoped_connection>(stopped_.connect(std::move(slot)));
}

}  // namespace mdl
