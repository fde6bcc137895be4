#include "sipstack/dum/clientpagermessage.h"

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "sipstack/dum/clientauthmanager.h"
#include "sipstack/dum/clientpagermessagehandler.h"
#include "sipstack/dum/dialogset.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/usageuseexception.h"
#include "sipstack/message/contents.h"
#include "sipstack/message/helper.h"
#include "sipstack/message/sipmessage.h"

namespace sip {
namespace {

orlisk::LogChannel g_clientPagerMessageChannel(L"sipdum");

}  // namespace

ClientPagerMessage::ClientPagerMessage(DialogUsageManager& dum, DialogSet& dialogSet,
                                       std::shared_ptr<SipMessage> request,
                                       ClientPagerMessageHandler* handler)
    : BaseUsage(dum, dialogSet), mRequest(std::move(request)), mHandler(handler) {}

ClientPagerMessage::~ClientPagerMessage() = default;

ClientPagerMessageHandle ClientPagerMessage::getHandle() {
    return ClientPagerMessageHandle(mHandleManager, getHandledId());
}

void ClientPagerMessage::page(std::unique_ptr<Contents> contents) {
    if (mEnded) {
        throw UsageUseException("page: the pager usage has ended");
    }
    if (!contents) {
        throw UsageUseException("page: a page needs a body");
    }
    mQueue.push_back(std::move(contents));
    if (!mPending) {
        sendFront();
    }
}

void ClientPagerMessage::sendFront() {
    // Each page is a new transaction of the usage's Call-ID (RFC 3428 4 leaves dialogs out):
    // the next CSeq and a fresh branch, credentials already learnt added.
    ++mRequest->header(h_CSeq).sequence();
    mPending = std::make_unique<SipMessage>(*mRequest);
    mPending->header(h_Vias).front().param(p_branch) = Helper::computeBranch();
    mPending->setContents(*mQueue.front());
    mDum.getClientAuthManager().addAuthentication(*mPending);
    mDum.sendRequest(*mPending, *mDialogSet.getUserProfile());
}

void ClientPagerMessage::dispatch(const SipMessage& response) {
    const int code = response.header(h_StatusLine).statusCode();
    if (code < 200 || !mPending) {
        return;
    }
    // The template follows the CSeq the page reached (challenged pages add to it).
    mRequest->header(h_CSeq).sequence() = mPending->header(h_CSeq).sequence();
    const ClientPagerMessageHandle handle = getHandle();
    if (code < 300) {
        mQueue.pop_front();
        mPending.reset();
        if (mHandler != nullptr) {
            mHandler->onSuccess(handle, response);
        }
        // The handler may have paged, and so sent, already.
        if (!mEnded && !mQueue.empty() && !mPending) {
            sendFront();
        }
        return;
    }
    ORLISK_LOG(g_clientPagerMessageChannel, orlisk::sev::info)
        << L"page failed with " << code << L"; " << mQueue.size() << L" page(s) reported failed";
    // The failed page and every one queued behind it, each with its own body.
    std::deque<std::unique_ptr<Contents>> failed;
    failed.swap(mQueue);
    mPending.reset();
    for (auto& contents : failed) {
        if (mHandler != nullptr && handle.isValid()) {
            mHandler->onFailure(handle, response, std::move(contents));
        }
    }
}

void ClientPagerMessage::end() {
    if (mEnded) {
        return;
    }
    mEnded = true;
    mQueue.clear();
    mPending.reset();
    mDialogSet.usageEnded(*this);
}

}  // namespace sip
