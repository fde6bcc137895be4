#pragma once

#include <memory>

#include "engine/proxy/proxystate.h"

namespace mdl {

class ChannelConnectionHandler;

// The state of a call carried by one inner channel: every operation goes to it, it answers
// every query, and its signals are the proxy's, with the duration counted from the call's first
// connection.
class InNormalCall final : public ProxyState {
public:
    explicit InNormalCall(LocalCallChannelProxyFsm& machine);
    ~InNormalCall() override;

    void Entry() override;
    void Exit() override;
    void React(EvCallChannelAction& action) override;

    void OnChannelStopped(ILocalCallChannel& channel) override;
    void OnStateChanged(const ChannelPtr& channel) override;

private:
    ILocalCallChannel& Queried() override { return *channel_; }
    // Moves the call into a recorded conference on the server.
    void StartMove();

    std::shared_ptr<ILocalCallChannel> channel_;
    std::unique_ptr<ChannelConnectionHandler> connection_;
};

}  // namespace mdl
