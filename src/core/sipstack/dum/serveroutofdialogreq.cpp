#include "sipstack/dum/serveroutofdialogreq.h"

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "sipstack/dum/dialogset.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/masterprofile.h"
#include "sipstack/message/helper.h"
#include "sipstack/message/sipmessage.h"

namespace sip {
namespace {

orlisk::LogChannel channel(L"sipdum");

}  // namespace

ServerOutOfDialogReq::ServerOutOfDialogReq(DialogUsageManager& dum, DialogSet& dialogSet,
                                           const SipMessage& request)
    : BaseUsage(dum, dialogSet), mRequest(std::make_unique<SipMessage>(request)) {}

ServerOutOfDialogReq::~ServerOutOfDialogReq() = default;

ServerOutOfDialogReqHandle ServerOutOfDialogReq::getHandle() {
    return ServerOutOfDialogReqHandle(mHandleManager, getHandledId());
}

std::shared_ptr<SipMessage> ServerOutOfDialogReq::accept(int statusCode) {
    return std::shared_ptr<SipMessage>(Helper::makeResponse(*mRequest, statusCode));
}

std::shared_ptr<SipMessage> ServerOutOfDialogReq::reject(int statusCode) {
    return std::shared_ptr<SipMessage>(Helper::makeResponse(*mRequest, statusCode));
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

void ServerOutOfDialogReq::send(std::shared_ptr<SipMessage> response) {
    if (mEnded) {
        ORLISK_LOG(channel, orlisk::sev::warning) << L"response after the final one, dropped";
        return;
    }
    mDialogSet.sendResponse(*response);
    if (response->header(h_StatusLine).statusCode() >= 200) {
        mEnded = true;
        mDialogSet.usageEnded(*this);
    }
}

void ServerOutOfDialogReq::end() {
    if (!mEnded) {
        send(reject(500));
    }
}

}  // namespace sip
