#include "sipstack/dum/serverrequestusage.h"

#include <string>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "sipstack/dum/dialogset.h"
#include "sipstack/dum/usageuseexception.h"
#include "sipstack/message/helper.h"
#include "sipstack/message/sipmessage.h"

namespace sip {
namespace {

orlisk::LogChannel g_serverRequestUsageChannel(L"sipdum");

}  // namespace

ServerRequestUsage::ServerRequestUsage(DialogUsageManager& dum, DialogSet& dialogSet,
                                       const SipMessage& request)
    : BaseUsage(dum, dialogSet), mRequest(std::make_unique<SipMessage>(request)) {}

ServerRequestUsage::~ServerRequestUsage() = default;

std::shared_ptr<SipMessage> ServerRequestUsage::accept(int statusCode) {
    if (statusCode < 200 || statusCode >= 300) {
        throw UsageUseException("accept: " + std::to_string(statusCode) + " is no 2xx");
    }
    return makeResponse(statusCode);
}

std::shared_ptr<SipMessage> ServerRequestUsage::reject(int statusCode) {
    if (statusCode < 300 || statusCode > 699) {
        throw UsageUseException("reject: " + std::to_string(statusCode) + " is no failure");
    }
    return makeResponse(statusCode);
}

std::shared_ptr<SipMessage> ServerRequestUsage::makeResponse(int statusCode) {
    if (mEnded) {
        throw UsageUseException("the request is answered already");
    }
    return std::shared_ptr<SipMessage>(Helper::makeResponse(*mRequest, statusCode));
}

void ServerRequestUsage::send(std::shared_ptr<SipMessage> response) {
    if (mEnded) {
        ORLISK_LOG(g_serverRequestUsageChannel, orlisk::sev::warning)
            << L"response after the final one, dropped";
        return;
    }
    mDialogSet.sendResponse(*response);
    if (response->header(h_StatusLine).statusCode() >= 200) {
        mEnded = true;
        mDialogSet.usageEnded(*this);
    }
}

void ServerRequestUsage::end() {
    if (!mEnded) {
        send(reject(500));
    }
}

}  // namespace sip
