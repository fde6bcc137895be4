#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <boost/signals2/connection.hpp>

namespace sip {
class NameAddr;
}

namespace mdl {

class IRemoteCallChannel;

// The calls the user does not run on this computer, as the server reports them in the account's
// dialog-info subscription, and the server's click-to-call service, which rings an answer place
// and then connects it to a target. GUI thread only.
class IRemoteCallManager {
public:
    using Connection = std::shared_ptr<boost::signals2::scoped_connection>;
    using CallPtr = std::shared_ptr<IRemoteCallChannel>;
    using CallSlot = std::function<void(const CallPtr&)>;

    virtual ~IRemoteCallManager() = default;

    // Asks the provisioned click-to-call address to connect `answerPlace` to `target`; false,
    // sending nothing, when no such address is provisioned.
    virtual bool RequestClickToCall(const sip::NameAddr& answerPlace,
                                    const sip::NameAddr& target) = 0;
    // The outcome of each request: 0 when the server accepted it, else the failure code or the
    // HTTP status.
    virtual Connection ConnectClickToCallResult(std::function<void(int)> slot) = 0;

    // Every current remote call, in call-id order.
    virtual std::vector<CallPtr> GetRemoteCalls() const = 0;
    virtual Connection ConnectOnRemoteCallCreated(CallSlot slot) = 0;
    virtual Connection ConnectOnRemoteCallTerminated(CallSlot slot) = 0;
};

}  // namespace mdl
