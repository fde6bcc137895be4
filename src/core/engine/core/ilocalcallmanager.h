#pragma once

#include <functional>
#include <memory>

#include <boost/signals2/connection.hpp>

namespace mdl {

class ILocalCallChannel;

// The account's calls on this computer. Its signals run on the GUI thread.
class ILocalCallManager {
public:
    using CallSlot = std::function<void(const std::shared_ptr<ILocalCallChannel>&)>;

    virtual ~ILocalCallManager() = default;

    // After a call was added.
    virtual boost::signals2::connection ConnectCallCreated(CallSlot slot) = 0;
    // When a call has ended and is being removed.
    virtual boost::signals2::connection ConnectCallTerminated(CallSlot slot) = 0;
};

}  // namespace mdl
