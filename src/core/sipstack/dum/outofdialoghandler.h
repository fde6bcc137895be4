#pragma once

#include "sipstack/dum/handle.h"

namespace sip {

class SipMessage;

// The application's handler for requests outside any dialog of one method (OPTIONS, for
// example), registered with DialogUsageManager::addOutOfDialogHandler. Called on the usage
// manager's thread.
class OutOfDialogHandler {
public:
    virtual ~OutOfDialogHandler() = default;

    // A request this agent sent (makeOutOfDialogRequest) got a 2xx; the usage then ends.
    virtual void onSuccess(ClientOutOfDialogReqHandle handle, const SipMessage& response) = 0;
    // It got a final failure, also one made by the stack (408 on timeout, 503 when it could not
    // be sent); challenges are answered before this is called. The usage then ends.
    virtual void onFailure(ClientOutOfDialogReqHandle handle, const SipMessage& response) = 0;
    // A request arrived. Answer it through the handle (accept, reject or answerOptions, then
    // send), now or later; the usage ends with the final response.
    virtual void onReceivedRequest(ServerOutOfDialogReqHandle handle,
                                   const SipMessage& request) = 0;
};

}  // namespace sip
