#include "sipstack/dum/serversubscription.h"

#include <algorithm>
#include <chrono>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "platform/ieventloop.h"
#include "sipstack/dum/basecreator.h"
#include "sipstack/dum/dialog.h"
#include "sipstack/dum/dialogset.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/serversubscriptionhandler.h"
#include "sipstack/dum/usageuseexception.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/message/contents.h"
#include "sipstack/message/helper.h"
#include "sipstack/message/sipmessage.h"

namespace sip {
namespace {

orlisk::LogChannel g_serverSubscriptionChannel(L"sipdum");

const char* ReasonText(ServerSubscription::TerminateReason reason) {
    switch (reason) {
        case ServerSubscription::TerminateReason::NoResource: return "noresource";
        case ServerSubscription::TerminateReason::Timeout: return "timeout";
        case ServerSubscription::TerminateReason::Rejected: return "rejected";
        case ServerSubscription::TerminateReason::Deactivated: return "deactivated";
        case ServerSubscription::TerminateReason::Probation: return "probation";
        case ServerSubscription::TerminateReason::GiveUp: return "giveup";
    }
    return "noresource";
}

}  // namespace

ServerSubscription::ServerSubscription(DialogUsageManager& dum, DialogSet& dialogSet,
                                       Dialog& dialog, ServerSubscriptionHandler& handler,
                                       const SipMessage& request, std::string eventType,
                                       std::string id, std::uint32_t expires)
    : BaseUsage(dum, dialogSet),
      mHandler(handler),
      mDialog(dialog),
      mEventType(std::move(eventType)),
      mId(std::move(id)),
      mExpires(expires),
      mPendingRequest(std::make_unique<SipMessage>(request)) {}

ServerSubscription::~ServerSubscription() { stopExpiryTimer(); }

ServerSubscriptionHandle ServerSubscription::getHandle() {
    return ServerSubscriptionHandle(mHandleManager, getHandledId());
}

SipMessage& ServerSubscription::accept(int statusCode) {
    if (!mPendingRequest || statusCode < 200 || statusCode >= 300) {
        throw UsageUseException("ServerSubscription::accept: no request to answer with " +
                                std::to_string(statusCode));
    }
    mLastMessage = Helper::makeResponse(*mPendingRequest, statusCode);
    mLastMessage->header(h_To).param(p_tag) = mDialog.getId().getLocalTag();
    mLastMessage->header(h_Expires).value() = mExpires;
    BaseCreator::addContact(*mLastMessage, *mDialogSet.getUserProfile());
    return *mLastMessage;
}

SipMessage& ServerSubscription::reject(int statusCode) {
    if (!mPendingRequest || statusCode < 300 || statusCode > 699) {
        throw UsageUseException("ServerSubscription::reject: no request to answer with " +
                                std::to_string(statusCode));
    }
    mLastMessage = Helper::makeResponse(*mPendingRequest, statusCode);
    mLastMessage->header(h_To).param(p_tag) = mDialog.getId().getLocalTag();
    return *mLastMessage;
}

SipMessage& ServerSubscription::update(const Contents* contents) {
    if (!mActive || mTerminated) {
        throw UsageUseException("ServerSubscription::update: the subscription is not active");
    }
    // `contents` may be the kept state itself (a refresh sends it again).
    std::unique_ptr<Contents> kept = contents == nullptr ? nullptr : contents->clone();
    mLastMessage = makeNotify("active;expires=" + std::to_string(mExpires), kept.get());
    mLastContents = std::move(kept);
    return *mLastMessage;
}

void ServerSubscription::end(TerminateReason reason, const Contents* contents) {
    if (mTerminated) {
        return;
    }
    if (!mActive) {
        if (mPendingRequest) {
            send(reject(603));
        }
        return;
    }
    // A refresh still waiting is answered first: its NOTIFY is this final one.
    if (mPendingRequest) {
        send(accept(200));
    }
    if (contents == nullptr) {
        contents = mLastContents.get();
    }
    auto notify = makeNotify(std::string("terminated;reason=") + ReasonText(reason), contents);
    mHandler.onReadyToSend(getHandle(), *notify);
    mDum.sendRequest(*notify, *mDialogSet.getUserProfile());
    terminate();
}

void ServerSubscription::send(SipMessage& message) {
    if (mTerminated) {
        throw UsageUseException("ServerSubscription::send: the subscription has ended");
    }
    mHandler.onReadyToSend(getHandle(), message);
    if (message.isRequest()) {
        mOpenNotifies.push_back(message.header(h_CSeq).sequence());
        mDum.sendRequest(message, *mDialogSet.getUserProfile());
        return;
    }
    if (!mPendingRequest) {
        throw UsageUseException("ServerSubscription::send: the request was answered already");
    }
    mPendingRequest.reset();
    const bool creating = mCreating;
    mCreating = false;
    mDum.sendResponse(message);
    const int code = message.header(h_StatusLine).statusCode();
    if (code >= 300) {
        // A refused refresh leaves the subscription as it was (RFC 6665 4.2.1.2).
        if (creating) {
            terminate();
        }
        return;
    }
    mActive = true;
    startExpiryTimer();
    if (creating && mEventType == "refer") {
        // RFC 3515 2.4.4: the first NOTIFY follows the 2xx to a REFER at once.
        auto trying =
            Contents::createContents(Mime("message", "sipfrag"), "SIP/2.0 100 Trying\r\n");
        send(update(trying.get()));
    }
}

bool ServerSubscription::matches(const SipMessage& subscribe) const {
    if (!subscribe.exists(h_Event)) {
        return false;
    }
    const Token& event = subscribe.header(h_Event);
    return event.value() == mEventType && event.param(p_id) == mId;
}

bool ServerSubscription::sentNotify(const SipMessage& response) const {
    return response.method() == NOTIFY &&
           std::find(mOpenNotifies.begin(), mOpenNotifies.end(),
                     response.header(h_CSeq).sequence()) != mOpenNotifies.end();
}

void ServerSubscription::dispatchRequest(const SipMessage& subscribe) {
    if (mTerminated || mPendingRequest) {
        // RFC 6665 4.2.1.2: one refresh at a time; the subscriber retries.
        auto busy = Helper::makeResponse(subscribe, mTerminated ? 481 : 500);
        busy->header(h_To).param(p_tag) = mDialog.getId().getLocalTag();
        mDum.sendResponse(*busy);
        return;
    }
    mPendingRequest = std::make_unique<SipMessage>(subscribe);
    if (subscribe.exists(h_Expires)) {
        mExpires = subscribe.header(h_Expires).value();
    }
    if (mExpires == 0) {
        // An unsubscribe: accepted, then the final NOTIFY (RFC 6665 4.2.1.4).
        end(TerminateReason::Timeout);
        return;
    }
    mHandler.onRefresh(getHandle(), subscribe);
    if (mPendingRequest && !mTerminated) {
        send(accept(200));
        send(update(mLastContents.get()));
    }
}

void ServerSubscription::dispatchResponse(const SipMessage& response) {
    const int code = response.header(h_StatusLine).statusCode();
    if (code < 200) {
        return;
    }
    mOpenNotifies.erase(
        std::remove(mOpenNotifies.begin(), mOpenNotifies.end(), response.header(h_CSeq).sequence()),
        mOpenNotifies.end());
    if (code >= 300 && !mTerminated) {
        // RFC 6665 4.2.2: a NOTIFY refused or timed out removes the subscription.
        ORLISK_LOG(g_serverSubscriptionChannel, orlisk::sev::info)
            << L"NOTIFY of " << mEventType.c_str() << L" subscription answered " << code
            << L", subscription ended";
        terminate();
    }
}

void ServerSubscription::dialogGone() {
    if (!mTerminated) {
        terminate();
    }
}

std::unique_ptr<SipMessage> ServerSubscription::makeNotify(const std::string& state,
                                                           const Contents* contents) {
    auto notify = mDialog.makeRequest(NOTIFY);
    Token& event = notify->header(h_Event);
    event.value() = mEventType;
    if (!mId.empty()) {
        event.param(p_id) = mId;
    }
    notify->header(h_SubscriptionState) = Token(state);
    // RFC 6665 4.1.3: NOTIFY is a target refresh request and carries a Contact.
    BaseCreator::addContact(*notify, *mDialogSet.getUserProfile());
    if (contents != nullptr) {
        notify->setContents(*contents);
    }
    return notify;
}

void ServerSubscription::startExpiryTimer() {
    stopExpiryTimer();
    mExpiryTimer = mDum.getLoop().StartTimer(std::chrono::seconds(mExpires), false, [this] {
        mExpiryTimer = 0;
        end(TerminateReason::Timeout);
    });
}

void ServerSubscription::stopExpiryTimer() {
    if (mExpiryTimer != 0) {
        mDum.getLoop().StopTimer(mExpiryTimer);
        mExpiryTimer = 0;
    }
}

void ServerSubscription::terminate() {
    mTerminated = true;
    mActive = false;
    mPendingRequest.reset();
    stopExpiryTimer();
    mHandler.onTerminated(getHandle());
    mDialogSet.usageEnded(*this);
}

}  // namespace sip
