#include "sipstack/dum/clientoutofdialogreq.h"

#include "sipstack/dum/dialogset.h"
#include "sipstack/dum/outofdialoghandler.h"
#include "sipstack/message/sipmessage.h"

namespace sip {

ClientOutOfDialogReq::ClientOutOfDialogReq(DialogUsageManager& dum, DialogSet& dialogSet,
                                           std::shared_ptr<SipMessage> request,
                                           OutOfDialogHandler* handler)
    : BaseUsage(dum, dialogSet), mRequest(std::move(request)), mHandler(handler) {}

ClientOutOfDialogReq::~ClientOutOfDialogReq() = default;

ClientOutOfDialogReqHandle ClientOutOfDialogReq::getHandle() {
    return ClientOutOfDialogReqHandle(mHandleManager, getHandledId());
}

void ClientOutOfDialogReq::dispatch(const SipMessage& response) {
    const int code = response.header(h_StatusLine).statusCode();
    if (mEnded || code < 200) {
        return;
    }
    end();
    if (mHandler == nullptr) {
        return;
    }
    if (code < 300) {
        mHandler->onSuccess(getHandle(), response);
    } else {
        mHandler->onFailure(getHandle(), response);
    }
}

void ClientOutOfDialogReq::end() {
    if (!mEnded) {
        mEnded = true;
        mDialogSet.usageEnded(*this);
    }
}

}  // namespace sip
