#pragma once

#include <memory>
#include <vector>

#include "engine/core/ilocalcallchannel.h"

namespace mdl {

class ILocalChannelEventsHandler;

// Connects every signal of one inner channel to a state of the proxy's machine while it lives;
// destroying it disconnects them all. It keeps the channel alive. GUI thread only.
class ChannelConnectionHandler {
public:
    ChannelConnectionHandler(ILocalChannelEventsHandler& target,
                             std::shared_ptr<ILocalCallChannel> channel);
    ChannelConnectionHandler(const ChannelConnectionHandler&) = delete;
    ChannelConnectionHandler& operator=(const ChannelConnectionHandler&) = delete;
    ~ChannelConnectionHandler();

    const std::shared_ptr<ILocalCallChannel>& Channel() const { return channel_; }

private:
    ILocalChannelEventsHandler& target_;
    std::shared_ptr<ILocalCallChannel> channel_;
    std::vector<ICallControl::Connection> connections_;
};

}  // namespace mdl
