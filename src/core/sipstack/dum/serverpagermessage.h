#pragma once

#include "sipstack/dum/handle.h"
#include "sipstack/dum/serverrequestusage.h"

namespace sip {

// One MESSAGE received outside any dialog (RFC 3428) and handed to the
// ServerPagerMessageHandler, until the application sends its final response.
class ServerPagerMessage : public ServerRequestUsage {
public:
    ServerPagerMessage(DialogUsageManager& dum, DialogSet& dialogSet, const SipMessage& request);
    ~ServerPagerMessage() override;

    ServerPagerMessageHandle getHandle();
};

}  // namespace sip
