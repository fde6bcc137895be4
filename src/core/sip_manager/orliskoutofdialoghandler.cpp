#include "sip_manager/orliskoutofdialoghandler.h"

#include "sipstack/serveroutofdialogreq.h"

void OrliskOutOfDialogHandler::onSuccess(sip::ClientOutOfDialogReqHandle, const sip::SipMessage&) {}

void OrliskOutOfDialogHandler::onFailure(sip::ClientOutOfDialogReqHandle, const sip::SipMessage&) {}

void OrliskOutOfDialogHandler::onReceivedRequest(sip::ServerOutOfDialogReqHandle handle,
                                                 const sip::SipMessage&) {
    handle->send(handle->answerOptions());
}
