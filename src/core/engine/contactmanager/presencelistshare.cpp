/*
 * Hands out holds on one current subscription and creates a new one when that does not fit. Join
 * counts holds on shared_, while SubscribeAlone makes a copy that never enters shared_ by itself.
 * Holds own their copies, so clearing shared_ affects later joins but not present readers.
 */
#include "engine/contactmanager/presencelistshare.h"

#include <string>

#include "engine/account/useraccount.h"
#include "engine/contactmanager/presencelisthold.h"
#include "engine/core/iengine.h"
#include "engine/core/iuaservices.h"
#include "sip_manager/ua/ipresencelistsubscription.h"
#include "sip_manager/ua/ipresencelistuac.h"

namespace mdl {

PresenceListShare::PresenceListShare(Subscribe subscribe) : subscribe_(std::move(subscribe)) {}

PresenceListShare::~PresenceListShare() = default;

std::shared_ptr<PresenceListShare> PresenceListShare::ForAccount(UserAccount& account) {
    // The account is captured by reference and must outlive every subscribe call.
    return std::make_shared<PresenceListShare>(
        [&account](const sip::Uri& uri, const std::wstring& query, bool highlight) {
            IPresenceListUac& uac = account.GetEngine()->GetUserAgent()->GetPresenceListUac();
            return query.empty()
                       ? uac.Subscribe(uri, account.GetUserProfile())
                       : uac.SubscribeFiltered(uri, account.GetUserProfile(), query, highlight);
        });
}

std::shared_ptr<PresenceListHold> PresenceListShare::Join(const sip::Uri& uri) {
    if (shared_ && shared_->uri == uri) {
        ++shared_->holds;
    } else {
        // Joining list A twice gives one copy with two holds. Joining B then replaces shared_, and
        // a third join of A subscribes anew while the first two keep their copy.
        shared_ = SubscribeAlone(uri, {}, false);
        // An ended subscription may be one the server lost: whoever starts next makes it anew.
        sharedEnded_ = shared_->usage->ConnectOnTerminated([this](long, const std::wstring&) {
            sharedEnded_.disconnect();
            shared_.reset();
        });
    }
    return std::make_shared<PresenceListHold>(shared_from_this(), shared_);
}

std::shared_ptr<PresenceListShare::Copy> PresenceListShare::SubscribeAlone(
    const sip::Uri& uri, const std::wstring& query, bool highlight) {
    auto copy = std::make_shared<Copy>();
    copy->uri = uri;
    copy->usage = subscribe_(uri, query, highlight);
    copy->holds = 1;
    return copy;
}

// Compares identity, not URI, so a filtered copy of the same list does not count as shared.
bool PresenceListShare::Shares(const Copy& copy) const { return shared_.get() == &copy; }

void PresenceListShare::Forget(const Copy& copy) {
    if (shared_.get() != &copy) return;
    sharedEnded_.disconnect();
    shared_.reset();
}

}  // namespace mdl
