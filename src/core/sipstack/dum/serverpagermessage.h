#pragma once

#include <memory>

#include "sipstack/dum/baseusage.h"
#include "sipstack/dum/handle.h"

namespace sip {

class SipMessage;

// One MESSAGE received outside any dialog (RFC 3428) and handed to the
// ServerPagerMessageHandler, until the application sends its final response. Owned by its
// dialog set; used on the usage manager's thread.
class ServerPagerMessage : public BaseUsage {
public:
    ServerPagerMessage(DialogUsageManager& dum, DialogSet& dialogSet, const SipMessage& request);
    ~ServerPagerMessage() override;

    ServerPagerMessageHandle getHandle();
    const SipMessage& getRequest() const { return *mRequest; }

    // Responses to the MESSAGE, to be completed by the caller and given to send(). Throw
    // UsageUseException for a code of the wrong class or once the final response went.
    std::shared_ptr<SipMessage> accept(int statusCode = 200);
    std::shared_ptr<SipMessage> reject(int statusCode);
    // Sends a response; a final one ends the usage.
    void send(std::shared_ptr<SipMessage> response);
    // Ends the usage; a MESSAGE not yet answered is answered 500 so the sender is not left
    // waiting.
    void end() override;

private:
    std::shared_ptr<SipMessage> makeResponse(int statusCode);

    std::unique_ptr<SipMessage> mRequest;
    bool mEnded = false;
};

}  // namespace sip
