#pragma once

#include <memory>

#include "engine/calls/defaultsessionhandler.h"
#include "sipstack/dum/handle.h"

namespace mdl {

// The dialog whose REFER the call follows (RFC 3515), kept like any left dialog while the call
// tries the REFER's target; also holds the REFER's implicit subscription, on which it reports
// the outcome to the party that sent the REFER. GUI thread only.
class DefaultReferredSessionHandler : public DefaultSessionHandler {
public:
    DefaultReferredSessionHandler(std::unique_ptr<ISdpChannel> sdp,
                                  sip::ServerSubscriptionHandle subscription);

    // Sends the status line of `statusCode` as a message/sipfrag NOTIFY (RFC 3420); a final
    // code ends the subscription. False, and nothing sent, when the subscription is gone.
    bool ReportReferResult(int statusCode);

private:
    sip::ServerSubscriptionHandle subscription_;
};

}  // namespace mdl
