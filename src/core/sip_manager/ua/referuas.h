#pragma once

#include <cstdint>

#include "sipstack/dum/serversubscriptionhandler.h"

namespace mdl {

// The server-subscription handler of "refer": the implicit subscriptions of the REFERs calls
// receive (RFC 3515 2.4.4). The call's session keeps the body of the last progress NOTIFY,
// which a refresh of the subscription gets again. Owned by the SIP user agent; run where the
// usage manager is processed (the GUI thread).
class ReferUas : public sip::ServerSubscriptionHandler {
public:
    // `defaultExpires`: seconds given to a REFER without Expires.
    explicit ReferUas(std::uint32_t defaultExpires);

    // Answered 202 with the kept progress NOTIFY sent again; 500 when the call or the body is
    // gone.
    void onRefresh(sip::ServerSubscriptionHandle handle, const sip::SipMessage& request) override;
    void onTerminated(sip::ServerSubscriptionHandle handle) override;
    // Keeps the body of every NOTIFY in the call's session.
    void onReadyToSend(sip::ServerSubscriptionHandle handle, sip::SipMessage& message) override;
    bool hasDefaultExpires() const override { return true; }
    std::uint32_t getDefaultExpires() const override { return defaultExpires_; }

private:
    std::uint32_t defaultExpires_;
};

}  // namespace mdl
