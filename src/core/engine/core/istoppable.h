#pragma once

#include <functional>
#include <memory>

#include <boost/signals2/connection.hpp>

namespace mdl {

// A service the account stops at sign-out. Used on the GUI thread.
class IStoppable {
public:
    using Connection = std::shared_ptr<boost::signals2::scoped_connection>;

    virtual ~IStoppable() = default;

    // Ends the service's work in an orderly way.
    virtual void Stop() = 0;
    // Drops whatever is under way at once, reporting nothing. An object that cannot do so throws
    // ForceException.
    virtual void ForceStop() = 0;
    // `slot` hears when a stop that had to wait for something has finished. A service that
    // always stops at once returns an empty handle and never calls it.
    virtual Connection ConnectOnStopped(std::function<void()> slot) = 0;
};

}  // namespace mdl
