#pragma once

#include <memory>

#include "sipstack/dum/baseusage.h"

namespace sip {

class SipMessage;

// One request received outside any dialog and handed to an OutOfDialogHandler, until the
// application sends its final response. Owned by its dialog set; used on the usage manager's
// thread.
class ServerOutOfDialogReq : public BaseUsage {
public:
    ServerOutOfDialogReq(DialogUsageManager& dum, DialogSet& dialogSet, const SipMessage& request);
    ~ServerOutOfDialogReq() override;

    ServerOutOfDialogReqHandle getHandle();
    const SipMessage& getRequest() const { return *mRequest; }

    // Responses to the request, to be completed by the caller and given to send().
    std::shared_ptr<SipMessage> accept(int statusCode = 200);
    std::shared_ptr<SipMessage> reject(int statusCode);
    // The standard answer to OPTIONS (RFC 3261 11.2): 200 with the master profile's Allow,
    // Accept (the body types of INVITE), Accept-Encoding, Accept-Language, Allow-Events and
    // Supported.
    std::shared_ptr<SipMessage> answerOptions();
    // Sends a response; a final one ends the usage.
    void send(std::shared_ptr<SipMessage> response);
    // Ends the usage; a request not yet answered is answered 500 so the peer is not left waiting.
    void end() override;

private:
    std::unique_ptr<SipMessage> mRequest;
    bool mEnded = false;
};

}  // namespace sip
