#pragma once

#include <memory>

#include "engine/calls/icallchannelfactory.h"

namespace mdl {

class IUserAccount;

// The account's call channels as the rest of the system holds them: each call the inner factory
// builds is handed out wrapped in a LocalCallChannelProxy, which builds the further channels a
// recorded call needs through the same inner factory. The account outlives the factory; GUI
// thread only.
class ProxyCallChannelFactory final : public ICallChannelFactory {
public:
    ProxyCallChannelFactory(IUserAccount& account, std::shared_ptr<ICallChannelFactory> inner);

    std::shared_ptr<ILocalCallChannel> CreateOutgoing(const OutgoingCallRequest& request) override;
    std::shared_ptr<ILocalCallChannel> CreateIncoming(const IncomingCallRequest& request) override;

private:
    IUserAccount& account_;
    // Shared with the proxies, which may outlive this factory.
    std::shared_ptr<ICallChannelFactory> inner_;
};

}  // namespace mdl
