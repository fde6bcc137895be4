#pragma once

#include <memory>

#include "sipstack/dum/baseusage.h"

namespace sip {

class SipMessage;

// One request received outside any dialog, held until the application sends its final
// response: the common part of the server usages that answer a single request (OPTIONS and
// other out-of-dialog requests, MESSAGE). Owned by its dialog set; used on the usage manager's
// thread.
class ServerRequestUsage : public BaseUsage {
public:
    ~ServerRequestUsage() override;

    const SipMessage& getRequest() const { return *mRequest; }

    // Responses to the request, to be completed by the caller and given to send(). Throw
    // UsageUseException for a code of the wrong class or once the final response went.
    std::shared_ptr<SipMessage> accept(int statusCode = 200);
    std::shared_ptr<SipMessage> reject(int statusCode);
    // Sends a response; a final one ends the usage.
    void send(std::shared_ptr<SipMessage> response);
    // Ends the usage; a request not yet answered is answered 500 so the peer is not left waiting.
    void end() override;

protected:
    ServerRequestUsage(DialogUsageManager& dum, DialogSet& dialogSet, const SipMessage& request);

private:
    std::shared_ptr<SipMessage> makeResponse(int statusCode);

    std::unique_ptr<SipMessage> mRequest;
    bool mEnded = false;
};

}  // namespace sip
