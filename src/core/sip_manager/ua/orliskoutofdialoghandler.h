#pragma once

#include "sipstack/dum/outofdialoghandler.h"

// Answers OPTIONS requests that arrive outside any dialog with this agent's capabilities (the
// master profile's Allow, Accept, Accept-Encoding, Accept-Language and Supported), whatever
// their Request-URI or headers. The user agent owns one and registers it with the dialog usage
// manager for OPTIONS only; it runs where the usage manager is processed (the GUI thread).
class OrliskOutOfDialogHandler : public sip::OutOfDialogHandler {
public:
    // OPTIONS this agent sends are not looked at.
    void onSuccess(sip::ClientOutOfDialogReqHandle handle,
                   const sip::SipMessage& response) override;
    void onFailure(sip::ClientOutOfDialogReqHandle handle,
                   const sip::SipMessage& response) override;
    void onReceivedRequest(sip::ServerOutOfDialogReqHandle handle,
                           const sip::SipMessage& request) override;
};
