#pragma once

#include <boost/signals2/connection.hpp>
#include <functional>
#include <memory>

namespace mdl {

// A component the owner stops before it goes away: Stop tells listeners when it has stopped,
// ForceStop tears down at once and silently. Used on the owner's thread (the GUI thread).
class IStoppable {
public:
    using Connection = std::shared_ptr<boost::signals2::scoped_connection>;

    virtual ~IStoppable() = default;
    virtual void Stop() = 0;
    virtual void ForceStop() = 0;
    virtual Connection ConnectStopped(std::function<void(IStoppable&)> slot) = 0;
};

}  // namespace mdl
