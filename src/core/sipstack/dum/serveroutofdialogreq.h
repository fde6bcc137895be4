#pragma once

#include <memory>

#include "sipstack/dum/serverrequestusage.h"

namespace sip {

// One request received outside any dialog and handed to an OutOfDialogHandler, until the
// application sends its final response.
class ServerOutOfDialogReq : public ServerRequestUsage {
public:
    ServerOutOfDialogReq(DialogUsageManager& dum, DialogSet& dialogSet, const SipMessage& request);
    ~ServerOutOfDialogReq() override;

    ServerOutOfDialogReqHandle getHandle();

    // The standard answer to OPTIONS (RFC 3261 11.2): 200 with the master profile's Allow,
    // Accept (the body types of INVITE), Accept-Encoding, Accept-Language, Allow-Events and
    // Supported.
    std::shared_ptr<SipMessage> answerOptions();
};

}  // namespace sip
