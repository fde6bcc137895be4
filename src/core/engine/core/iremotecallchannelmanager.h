#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <boost/signals2/connection.hpp>

namespace mdl {

class IRemoteCallChannel;

// The account's calls on the user's other devices, in the order the server reported them. GUI
// thread only; slots are called there.
class IRemoteCallChannelManager {
public:
    using Connection = std::shared_ptr<boost::signals2::scoped_connection>;
    using CallSlot = std::function<void(const std::shared_ptr<IRemoteCallChannel>&)>;

    virtual ~IRemoteCallChannelManager() = default;

    virtual std::vector<std::shared_ptr<IRemoteCallChannel>> GetCalls() const = 0;
    virtual Connection ConnectCallCreated(CallSlot slot) = 0;
    virtual Connection ConnectCallTerminated(CallSlot slot) = 0;
};

}  // namespace mdl
