#pragma once

#include <memory>
#include <string>

#include "engine/media/imediaaccount.h"

namespace mdl {

class Engine;
class IUserAccount;

// An account as the media of its calls see it: the engine's local address and new outgoing
// sessions from the user agent's session factory with the account's SIP identity. The engine
// and the account outlive it; GUI thread only.
class AccountMedia final : public IMediaAccount {
public:
    AccountMedia(Engine& engine, IUserAccount& account);

    std::string GetLocalIp() override;
    std::shared_ptr<Session> CreateOutgoingSession(const sip::NameAddr& target) override;
    IContactServices* GetContactServices() override;

private:
    Engine& engine_;
    IUserAccount& account_;
};

}  // namespace mdl
