#pragma once

#include "sipstack/dum/handle.h"

namespace sip {

class SipMessage;

// The application's handler for MESSAGE requests received outside any dialog (RFC 3428), set
// with DialogUsageManager::setServerPagerMessageHandler. Called on the usage manager's thread.
class ServerPagerMessageHandler {
public:
    virtual ~ServerPagerMessageHandler() = default;

    // A MESSAGE arrived. Answer it through the handle (accept or reject, then send), now or
    // later; the usage ends with the final response.
    virtual void onMessageArrived(ServerPagerMessageHandle handle, const SipMessage& message) = 0;
};

}  // namespace sip
