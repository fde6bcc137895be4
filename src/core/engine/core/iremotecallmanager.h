#pragma once

#include <functional>
#include <memory>

#include <boost/signals2/connection.hpp>

namespace sip {
class NameAddr;
}

namespace mdl {

// The server's side of calls the user does not run on this computer; here, its click-to-call
// service, which rings an answer place and then connects it to a target. GUI thread only.
class IRemoteCallManager {
public:
    using Connection = std::shared_ptr<boost::signals2::scoped_connection>;

    virtual ~IRemoteCallManager() = default;

    // Asks the provisioned click-to-call address to connect `answerPlace` to `target`; false,
    // sending nothing, when no such address is provisioned.
    virtual bool RequestClickToCall(const sip::NameAddr& answerPlace,
                                    const sip::NameAddr& target) = 0;
    // The outcome of each request: 0 when the server accepted it, else the failure code or the
    // HTTP status.
    virtual Connection ConnectClickToCallResult(std::function<void(int)> slot) = 0;
};

}  // namespace mdl
