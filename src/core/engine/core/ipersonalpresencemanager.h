#pragma once

#include <functional>

#include <boost/signals2/connection.hpp>

namespace mdl::presence {

// The user's own presence as this program publishes it. GUI thread.
class IPersonalPresenceManager {
public:
    using Connection = boost::signals2::connection;

    virtual ~IPersonalPresenceManager() = default;

    // After each publication of the own presence, accepted by the server or not.
    virtual Connection ConnectPublishResult(std::function<void()> slot) = 0;
    // The own presence record changed or its expiry time passed.
    virtual Connection ConnectPresenceChanged(std::function<void()> slot) = 0;
};

}  // namespace mdl::presence
