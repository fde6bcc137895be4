#include "sipstack/dum/clientsubscription.h"

#include <algorithm>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "sipstack/dum/clientsubscriptionhandler.h"
#include "sipstack/dum/dialog.h"
#include "sipstack/dum/dialogset.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/usageuseexception.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/message/helper.h"
#include "sipstack/message/parseexception.h"
#include "sipstack/message/sipmessage.h"

namespace sip {
namespace {

orlisk::LogChannel channel(L"sipdum");

}  // namespace

ClientSubscription::ClientSubscription(DialogUsageManager& dum, DialogSet& dialogSet,
                                       Dialog& dialog, ClientSubscriptionHandler& handler,
                                       std::string eventType, std::string id)
    : BaseUsage(dum, dialogSet),
      mHandler(handler),
      mDialog(dialog),
      mEventType(std::move(eventType)),
      mId(std::move(id)) {}

ClientSubscription::~ClientSubscription() = default;

ClientSubscriptionHandle ClientSubscription::getHandle() {
    return ClientSubscriptionHandle(mHandleManager, getHandledId());
}

void ClientSubscription::acceptUpdate(int statusCode) {
    if (statusCode < 200 || statusCode >= 300) {
        throw UsageUseException("acceptUpdate: " + std::to_string(statusCode) + " is no 2xx");
    }
    answer(statusCode);
}

void ClientSubscription::rejectUpdate(int statusCode) {
    if (statusCode < 300 || statusCode > 699) {
        throw UsageUseException("rejectUpdate: " + std::to_string(statusCode) + " is no failure");
    }
    answer(statusCode);
}

void ClientSubscription::answer(int statusCode) {
    if (!mPendingNotify) {
        throw UsageUseException("ClientSubscription: no NOTIFY to answer");
    }
    std::unique_ptr<SipMessage> notify = std::move(mPendingNotify);
    auto response = Helper::makeResponse(*notify, statusCode);
    response->header(h_To).param(p_tag) = mDialog.getId().getLocalTag();
    mHandler.onReadyToSend(getHandle(), *response);
    mDum.sendResponse(*response);
}

void ClientSubscription::end(bool immediate) {
    if (mTerminated) {
        return;
    }
    if (!immediate) {
        auto unsubscribe = mDialog.makeRequest(SUBSCRIBE);
        Token& event = unsubscribe->header(h_Event);
        event.value() = mEventType;
        if (!mId.empty()) {
            event.param(p_id) = mId;
        }
        unsubscribe->header(h_Expires).value() = 0;
        mHandler.onReadyToSend(getHandle(), *unsubscribe);
        mDum.sendRequest(*unsubscribe, *mDialogSet.getUserProfile());
    }
    terminate(nullptr);
}

bool ClientSubscription::matches(const SipMessage& notify) const {
    if (!notify.exists(h_Event)) {
        return false;
    }
    const Token& event = notify.header(h_Event);
    return event.value() == mEventType && event.param(p_id) == mId;
}

void ClientSubscription::dispatchNotify(const SipMessage& notify) {
    if (mTerminated) {
        auto gone = Helper::makeResponse(notify, 481);
        gone->header(h_To).param(p_tag) = mDialog.getId().getLocalTag();
        mDum.sendResponse(*gone);
        return;
    }
    std::string state;
    try {
        state = notify.exists(h_SubscriptionState) ? notify.header(h_SubscriptionState).value()
                                                   : std::string();
    } catch (const ParseException&) {
        state.clear();
    }
    mPendingNotify = std::make_unique<SipMessage>(notify);
    if (state.empty()) {
        // RFC 6665 8.2.3: Subscription-State is mandatory in a NOTIFY.
        ORLISK_LOG(channel, orlisk::sev::info)
            << L"NOTIFY without Subscription-State, answered 400";
        answer(400);
        return;
    }
    const std::uint32_t cseq = notify.header(h_CSeq).sequence();
    const bool outOfOrder = mLastNotifyCSeq != 0 && cseq <= mLastNotifyCSeq;
    mLastNotifyCSeq = std::max(mLastNotifyCSeq, cseq);
    const ClientSubscriptionHandle handle = getHandle();
    if (state == "active") {
        mHandler.onUpdateActive(handle, notify, outOfOrder);
    } else if (state == "pending") {
        mHandler.onUpdatePending(handle, notify, outOfOrder);
    } else if (state != "terminated") {
        mHandler.onUpdateExtension(handle, notify, outOfOrder);
    }
    if (mPendingNotify) {
        answer(200);
    }
    if (state == "terminated" && !mTerminated) {
        terminate(&notify);
    }
}

void ClientSubscription::dialogGone() { terminate(nullptr); }

void ClientSubscription::terminate(const SipMessage* message) {
    if (mTerminated) {
        return;
    }
    mTerminated = true;
    // A NOTIFY whose callback ended the subscription is still answered.
    if (mPendingNotify) {
        answer(200);
    }
    mHandler.onTerminated(getHandle(), message);
    mDialogSet.usageEnded(*this);
}

}  // namespace sip
