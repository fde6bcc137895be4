#pragma once

#include <functional>
#include <string>

#include <boost/signals2/connection.hpp>

namespace mdl {

// A call whose media runs on this computer, as the user interface sees it. Owned by the local
// call manager; its signals run on the GUI thread.
class ILocalCallChannel {
public:
    // The state GetState reports while the call is connected.
    static constexpr int kConnected = 5;

    virtual ~ILocalCallChannel() = default;

    // The call's id text, fixed for the life of the call.
    virtual std::wstring GetChannelId() const = 0;
    virtual int GetState() const = 0;
    // `slot` runs after every state change of the call.
    virtual boost::signals2::connection ConnectStateChanged(std::function<void()> slot) = 0;
};

}  // namespace mdl
