#pragma once

#include <memory>

#include "sipstack/dum/handle.h"

namespace sip {

class Contents;
class SipMessage;

// The application's handler for the outcome of the pages it sends (ClientPagerMessage), set
// with DialogUsageManager::setClientPagerMessageHandler. Called on the usage manager's thread.
class ClientPagerMessageHandler {
public:
    virtual ~ClientPagerMessageHandler() = default;

    // The page sent first in the queue got a 2xx.
    virtual void onSuccess(ClientPagerMessageHandle handle, const SipMessage& response) = 0;
    // A page failed (challenges answered first). Each page still queued behind it fails too
    // and is reported by its own call with the same status code; `contents` is the body of the
    // page that failed, whose ownership passes to the handler.
    virtual void onFailure(ClientPagerMessageHandle handle, const SipMessage& response,
                           std::unique_ptr<Contents> contents) = 0;
};

}  // namespace sip
