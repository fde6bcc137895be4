#pragma once

#include <functional>
#include <string>

#include <boost/signals2/connection.hpp>

namespace mdl::callrouting {

// The user's outbound call routing: which line calls go out on and its status. The requests go
// through the account's REST queue; replies and failures are the manager's own. GUI thread.
class ICallRoutingManager {
public:
    virtual ~ICallRoutingManager() = default;

    // Fired when the line status should be asked for again (the user changed it).
    virtual boost::signals2::connection ConnectSetLineStatus(std::function<void()> slot) = 0;
    virtual void RequestLine(const std::wstring& server, const std::wstring& domain,
                             const std::wstring& userId, const std::wstring& ticket) = 0;
    virtual void RequestLineStatus(const std::wstring& server, const std::wstring& domain,
                                   const std::wstring& userId, const std::wstring& ticket) = 0;
};

}  // namespace mdl::callrouting
