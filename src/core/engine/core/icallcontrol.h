#pragma once

#include <functional>
#include <memory>

#include <boost/signals2/connection.hpp>

namespace mdl {

// A call as the account's call-wide helpers and the call rows control it, whether its media runs
// here or it is controlled through the server. Owned by its call manager; used on the GUI
// thread.
class ICallControl {
public:
    using Connection = std::shared_ptr<boost::signals2::scoped_connection>;

    virtual ~ICallControl() = default;

    // `slot` hears when the call has ended; connected while a copy of the handle lives.
    virtual Connection ConnectOnTerminated(std::function<void()> slot) = 0;
};

}  // namespace mdl
