#include "engine/accountmedia.h"

#include <stdexcept>

#include "engine/core/iuaservices.h"
#include "engine/core/iuseraccount.h"
#include "engine/engine.h"
#include "sip_manager/ua/isessionfactory.h"

namespace mdl {

AccountMedia::AccountMedia(Engine& engine, IUserAccount& account)
    : engine_(engine), account_(account) {}

std::string AccountMedia::GetLocalIp() { return engine_.GetLocalIp(); }

std::shared_ptr<Session> AccountMedia::CreateOutgoingSession(const sip::NameAddr& target) {
    IUAServices* userAgent = engine_.GetUserAgent();
    if (userAgent == nullptr) throw std::logic_error("AccountMedia: the engine is not started");
    return userAgent->GetSessionFactory().CreateOutgoing(target, account_.GetUserProfile());
}

IContactServices* AccountMedia::GetContactServices() { return account_.GetContactServices(); }

}  // namespace mdl
