#include "sip_manager/ua/orliskoutofdialoghandler.h"

#include "sipstack/dum/serveroutofdialogreq.h"

void OrliskOutOfDialogHandler::onSuccess(sip::ClientOutOfDialogReqHandle, const sip::SipMessage&) {}

void OrliskOutOfDialogHandler::onFailure(sip::ClientOutOfDialogReqHandle, const sip::SipMessage&) {}

void OrliskOutOfDialogHandler::onReceivedRequest(sip::ServerOutOfDialogReqHandle handle,
                                                 const sip::SipMessage&) {
    handle->send(handle->answerOptions());
}
