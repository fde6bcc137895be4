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
    return std::make_shared<PresenceListShare>([&account](const sip::Uri& uri) {
        return account.GetEngine()->GetUserAgent()->GetPresenceListUac().Subscribe(
            uri, account.GetUserProfile());
    });
}

std::shared_ptr<PresenceListHold> PresenceListShare::Join(const sip::Uri& uri) {
    if (shared_ && shared_->uri == uri) {
        ++shared_->holds;
    } else {
        shared_ = SubscribeAlone(uri);
        // An ended subscription may be one the server lost: whoever starts next makes it anew.
        sharedEnded_ = shared_->usage->ConnectOnTerminated([this](long, const std::wstring&) {
            sharedEnded_.disconnect();
            shared_.reset();
        });
    }
    return std::make_shared<PresenceListHold>(shared_from_this(), shared_);
}

std::shared_ptr<PresenceListShare::Copy> PresenceListShare::SubscribeAlone(const sip::Uri& uri) {
    auto copy = std::make_shared<Copy>();
    copy->uri = uri;
    copy->usage = subscribe_(uri);
    copy->holds = 1;
    return copy;
}

void PresenceListShare::Forget(const Copy& copy) {
    if (shared_.get() != &copy) return;
    sharedEnded_.disconnect();
    shared_.reset();
}

}  // namespace mdl
