#include "sipstack/dum/serveroutofdialogreq.h"

#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/masterprofile.h"
#include "sipstack/message/sipmessage.h"

namespace sip {

ServerOutOfDialogReq::ServerOutOfDialogReq(DialogUsageManager& dum, DialogSet& dialogSet,
                                           const SipMessage& request)
    : ServerRequestUsage(dum, dialogSet, request) {}

ServerOutOfDialogReq::~ServerOutOfDialogReq() = default;

ServerOutOfDialogReqHandle ServerOutOfDialogReq::getHandle() {
    return ServerOutOfDialogReqHandle(mHandleManager, getHandledId());
}

std::shared_ptr<SipMessage> ServerOutOfDialogReq::answerOptions() {
    auto response = accept(200);
    const MasterProfile& profile = *mDum.getMasterProfile();
    for (const Token& method : profile.getAllowedMethods()) {
        response->header(h_Allows).push_back(method);
    }
    for (const Mime& mime : profile.getSupportedMimeTypes(INVITE)) {
        response->header(h_Accepts).push_back(mime);
    }
    response->header(h_AcceptEncodings).push_back(MakeToken("identity"));
    response->header(h_AcceptLanguages).push_back(MakeToken("en"));
    for (const Token& event : profile.getAllowedEvents()) {
        response->header(h_AllowEvents).push_back(event);
    }
    for (const Token& tag : profile.getSupportedOptionTags()) {
        response->header(h_Supporteds).push_back(tag);
    }
    return response;
}

}  // namespace sip
