#include "sipstack/dum/clientsubscription.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "platform/ieventloop.h"
#include "sipstack/dum/basecreator.h"
#include "sipstack/dum/clientauthmanager.h"
#include "sipstack/dum/clientsubscriptionhandler.h"
#include "sipstack/dum/dialog.h"
#include "sipstack/dum/dialogset.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/usageuseexception.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/message/helper.h"
#include "sipstack/message/parseexception.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/message/timer.h"

namespace sip {
namespace {

orlisk::LogChannel g_clientSubscriptionChannel(L"sipdum");

// RFC 6665 4.1.2.4: how long a 2xx may go without its NOTIFY, and how long an unsubscribe may
// go without its final NOTIFY.
constexpr std::chrono::milliseconds kNotifyWait{64 * Timer::T1};

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A parameter of decimal digits; absent or malformed: nothing.
std::optional<unsigned> UnsignedParam(const Token& token, const ExtensionParameter& name) {
    const std::string& text = token.param(name);
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return static_cast<unsigned>(std::stoul(text));
}

// The NOTIFY's Subscription-State, or none when it lacks one or it does not parse.
std::optional<Token> SubscriptionState(const SipMessage& notify) {
    try {
        if (notify.exists(h_SubscriptionState) &&
            !notify.header(h_SubscriptionState).value().empty()) {
            return notify.header(h_SubscriptionState);
        }
    } catch (const ParseException&) {
    }
    return std::nullopt;
}

}  // namespace

ClientSubscription::ClientSubscription(DialogUsageManager& dum, DialogSet& dialogSet,
                                       Dialog& dialog, ClientSubscriptionHandler& handler,
                                       std::string eventType, std::string id)
    : BaseUsage(dum, dialogSet),
      mHandler(handler),
      mDialog(&dialog),
      mEventType(std::move(eventType)),
      mId(std::move(id)),
      mMadeBySubscribe(false),
      mGotNotify(true) {}

ClientSubscription::ClientSubscription(DialogUsageManager& dum, DialogSet& dialogSet,
                                       ClientSubscriptionHandler& handler,
                                       std::shared_ptr<SipMessage> subscribe, Dialog* dialog)
    : BaseUsage(dum, dialogSet),
      mHandler(handler),
      mDialog(dialog),
      mEventType(std::as_const(*subscribe).header(h_Event).value()),
      // Read only: asking a non-const parameter would add it to the SUBSCRIBE.
      mId(std::as_const(*subscribe).header(h_Event).param(p_id)),
      mSubscribe(std::move(subscribe)),
      mMadeBySubscribe(true),
      mRequestedExpires(mSubscribe->exists(h_Expires) ? mSubscribe->header(h_Expires).value() : 0) {
}

ClientSubscription::~ClientSubscription() {
    stopTimer(mTimer);
    stopTimer(mNotifyTimer);
}

ClientSubscriptionHandle ClientSubscription::getHandle() {
    return ClientSubscriptionHandle(mHandleManager, getHandledId());
}

bool ClientSubscription::sameEvent(const SipMessage& subscribe, const SipMessage& notify) {
    try {
        if (!subscribe.exists(h_Event) || !notify.exists(h_Event)) {
            return false;
        }
        const Token& asked = subscribe.header(h_Event);
        const Token& told = notify.header(h_Event);
        return asked.value() == told.value() && asked.param(p_id) == told.param(p_id);
    } catch (const ParseException&) {
        return false;
    }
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
    response->header(h_To).param(p_tag) = notify->header(h_To).param(p_tag);
    mHandler.onReadyToSend(getHandle(), *response);
    mDum.sendResponse(*response);
}

void ClientSubscription::requestRefresh(unsigned expires) {
    if (mTerminated || mEnding) {
        return;
    }
    if (expires != 0) {
        mRequestedExpires = expires;
    }
    if (mPending) {
        mNext = Next::Refresh;
        return;
    }
    stopTimer(mTimer);
    if (mDialog == nullptr) {
        // Waiting to subscribe again: do it now.
        resubscribe();
        return;
    }
    sendSubscribe(mRequestedExpires);
}

void ClientSubscription::end(bool immediate) {
    if (mTerminated) {
        return;
    }
    if (immediate) {
        terminate(nullptr);
        return;
    }
    if (mEnding) {
        return;
    }
    mEnding = true;
    stopTimer(mTimer);
    stopTimer(mNotifyTimer);
    if (mPending) {
        // The unsubscribe follows the answer to the SUBSCRIBE under way.
        mNext = Next::Unsubscribe;
    } else if (mDialog == nullptr) {
        // Nothing established to unsubscribe from.
        terminate(nullptr);
        return;
    } else {
        sendSubscribe(0);
        if (!mMadeBySubscribe) {
            // A REFER's subscription lives in the call's dialog, which goes on: its final
            // NOTIFY is not waited for.
            terminate(nullptr);
            return;
        }
    }
    startTimer(mTimer, kNotifyWait, &ClientSubscription::onEndTimer);
}

bool ClientSubscription::matches(const SipMessage& notify) const {
    try {
        if (!notify.exists(h_Event)) {
            return false;
        }
        const Token& event = notify.header(h_Event);
        return event.value() == mEventType && event.param(p_id) == mId;
    } catch (const ParseException&) {
        return false;
    }
}

bool ClientSubscription::answers(const SipMessage& response) const {
    if (!mPending || !mSubscribe ||
        response.header(h_CSeq).sequence() != mSubscribe->header(h_CSeq).sequence()) {
        return false;
    }
    // A SUBSCRIBE outside a dialog may be answered by any fork.
    return mDialog == nullptr || !mSubscribe->header(h_To).exists(p_tag) ||
           response.header(h_To).param(p_tag) == mDialog->getId().getRemoteTag();
}

void ClientSubscription::send() {
    mPending = true;
    mHandler.onReadyToSend(getHandle(), *mSubscribe);
    mDum.sendRequest(*mSubscribe, *mDialogSet.getUserProfile());
}

void ClientSubscription::bind(Dialog& dialog) { mDialog = &dialog; }

void ClientSubscription::sendSubscribe(unsigned expires) {
    auto request = std::shared_ptr<SipMessage>(mDialog->makeRequest(SUBSCRIBE));
    Token& event = request->header(h_Event);
    event.value() = mEventType;
    if (!mId.empty()) {
        event.param(p_id) = mId;
    }
    request->header(h_Expires).value() = expires;
    BaseCreator::addContact(*request, *mDialogSet.getUserProfile());
    if (mSubscribe) {
        // What the first SUBSCRIBE said it takes still holds (an RLS needs "eventlist" and
        // multipart/related on every refresh, RFC 4662 5).
        for (const Mime& accept : mSubscribe->header(h_Accepts)) {
            request->header(h_Accepts).push_back(accept);
        }
        for (const Token& supported : mSubscribe->header(h_Supporteds)) {
            request->header(h_Supporteds).push_back(supported);
        }
        if (mSubscribe->header(h_Accepts).empty()) {
            request->remove(h_Accepts);
        }
        if (mSubscribe->header(h_Supporteds).empty()) {
            request->remove(h_Supporteds);
        }
    }
    mDum.getClientAuthManager().addAuthentication(*request);
    mSubscribe = std::move(request);
    send();
}

void ClientSubscription::sendNext() {
    const Next next = mNext;
    mNext = Next::None;
    if (next == Next::Unsubscribe && mDialog != nullptr) {
        sendSubscribe(0);
    } else if (next == Next::Unsubscribe) {
        terminate(nullptr);
    } else if (next == Next::Refresh) {
        requestRefresh();
    }
}

void ClientSubscription::dispatchResponse(const SipMessage& response) {
    const int code = response.header(h_StatusLine).statusCode();
    if (code < 200 || mTerminated) {
        return;
    }
    mPending = false;
    if (mDum.receivedOn() != 0) {
        mFlow = mDum.receivedOn();
    }
    if (code < 300) {
        onSuccessResponse(response);
    } else {
        onFailureResponse(response);
    }
}

void ClientSubscription::onSuccessResponse(const SipMessage& response) {
    if (mEnding) {
        // An unsubscribe waits for the notifier's final NOTIFY (or the end timer).
        sendNext();
        return;
    }
    // RFC 6665 4.1.2.1: the 2xx says how long the notifier grants; a NOTIFY may say again.
    const unsigned asked = mSubscribe->header(h_Expires).value();
    mExpires = response.exists(h_Expires) ? response.header(h_Expires).value() : asked;
    scheduleRefresh(mExpires);
    if (!mGotNotify && mNotifyTimer == 0) {
        startTimer(mNotifyTimer, kNotifyWait, &ClientSubscription::onNotifyTimer);
    }
    sendNext();
}

void ClientSubscription::onFailureResponse(const SipMessage& response) {
    const int code = response.header(h_StatusLine).statusCode();
    const unsigned asked = mSubscribe->header(h_Expires).value();
    if ((code == 401 || code == 407) && mDialog != nullptr &&
        mDum.getClientAuthManager().handle(*mDialogSet.getUserProfile(), *mSubscribe, response,
                                           mDum.receivedOn())) {
        // In the dialog a new attempt is a new request with the dialog's next CSeq.
        sendSubscribe(asked);
        return;
    }
    if (mEnding) {
        terminate(&response);
        return;
    }
    // RFC 6665 4.1.2.1 (RFC 3261 10.2.8): ask once more with at least the notifier's minimum.
    if (code == 423 && !mRetriedMinExpires && response.exists(h_MinExpires) &&
        response.header(h_MinExpires).value() > asked) {
        mRetriedMinExpires = true;
        mRequestedExpires = response.header(h_MinExpires).value();
        if (mDialog == nullptr) {
            resubscribe();
        } else {
            sendSubscribe(mRequestedExpires);
        }
        return;
    }
    // 481 says that the subscription is gone (4.1.2.2): never retried. A failure that may pass
    // is offered to the handler.
    const bool mayPass =
        code == 408 || code == 500 || code == 503 || code == 504 || response.exists(h_RetryAfter);
    if (code != 481 && mayPass && mMadeBySubscribe) {
        const int peer = response.exists(h_RetryAfter)
                             ? static_cast<int>(response.header(h_RetryAfter).value())
                             : -1;
        if (mDialog != nullptr &&
            retry(peer, response, true, &ClientSubscription::onRefreshTimer)) {
            return;
        }
        if (mDialog == nullptr && retry(peer, response, true, &ClientSubscription::resubscribe)) {
            return;
        }
    }
    terminate(&response);
}

void ClientSubscription::dispatchNotify(const SipMessage& notify) {
    if (mTerminated) {
        auto gone = Helper::makeResponse(notify, 481);
        gone->header(h_To).param(p_tag) = notify.header(h_To).param(p_tag);
        mDum.sendResponse(*gone);
        return;
    }
    if (mDum.receivedOn() != 0) {
        mFlow = mDum.receivedOn();
    }
    const std::optional<Token> state = SubscriptionState(notify);
    mPendingNotify = std::make_unique<SipMessage>(notify);
    if (!state) {
        // RFC 6665 8.2.3: Subscription-State is mandatory in a NOTIFY.
        ORLISK_LOG(g_clientSubscriptionChannel, orlisk::sev::info)
            << L"NOTIFY without Subscription-State, answered 400";
        answer(400);
        return;
    }
    stopTimer(mNotifyTimer);
    const std::string value = Lower(state->value());
    const std::uint32_t cseq = notify.header(h_CSeq).sequence();
    const bool outOfOrder = mLastNotifyCSeq != 0 && cseq <= mLastNotifyCSeq;
    mLastNotifyCSeq = std::max(mLastNotifyCSeq, cseq);
    const ClientSubscriptionHandle handle = getHandle();
    if (!mGotNotify) {
        mGotNotify = true;
        mHandler.onNewSubscription(handle, notify);
        if (mTerminated) {
            return;
        }
    }
    if (value == "active" || value == "pending") {
        // A NOTIFY from the notifier: the back-off after "probation" or "giveup" starts over.
        mBackoff = 0;
        if (const auto expires = UnsignedParam(*state, p_expires); expires && !mEnding) {
            mExpires = *expires;
            scheduleRefresh(*expires);
        }
        if (value == "active") {
            mHandler.onUpdateActive(handle, notify, outOfOrder);
        } else {
            mHandler.onUpdatePending(handle, notify, outOfOrder);
        }
    } else if (value != "terminated") {
        mHandler.onUpdateExtension(handle, notify, outOfOrder);
    }
    if (mPendingNotify) {
        answer(200);
    }
    if (value == "terminated" && !mTerminated) {
        onTerminatingNotify(notify);
    }
}

void ClientSubscription::onTerminatingNotify(const SipMessage& notify) {
    if (mEnding || !mMadeBySubscribe) {
        terminate(&notify);
        return;
    }
    const Token& state = notify.header(h_SubscriptionState);
    const std::string reason = Lower(state.param(p_reason));
    const std::optional<unsigned> retryAfter = UnsignedParam(state, p_retryAfter);
    // RFC 6665 4.1.3: after "rejected", "noresource" and "invariant" subscribing again is
    // pointless; after "deactivated" and "timeout" it may be done at once; after "probation",
    // "giveup", no reason or an unknown one, not before retry-after (else a back-off here).
    bool scheduled = false;
    if (reason == "deactivated" || reason == "timeout") {
        scheduled = retry(retryAfter ? static_cast<int>(*retryAfter) : 0, notify, false,
                          &ClientSubscription::resubscribe);
    } else if (reason != "rejected" && reason != "noresource" && reason != "invariant") {
        scheduled = retry(retryAfter ? static_cast<int>(*retryAfter) : -1, notify, true,
                          &ClientSubscription::resubscribe);
    }
    if (scheduled) {
        // The dialog is over; the subscription starts again outside it.
        releaseDialog();
        return;
    }
    terminate(&notify);
}

bool ClientSubscription::retry(int peerSeconds, const SipMessage& message, bool backOff,
                               void (ClientSubscription::*action)()) {
    const int answer = mHandler.onRequestRetry(getHandle(), peerSeconds, message);
    if (answer < 0 || mTerminated || mEnding) {
        return false;
    }
    unsigned delay = static_cast<unsigned>(answer);
    if (peerSeconds > 0) {
        delay = std::max(delay, static_cast<unsigned>(peerSeconds));
    } else if (backOff) {
        mBackoff =
            mBackoff == 0 ? kFirstBackoffSeconds : std::min(mBackoff * 2, kMaxBackoffSeconds);
        delay = std::max(delay, mBackoff);
    }
    ORLISK_LOG(g_clientSubscriptionChannel, orlisk::sev::info)
        << L"subscription to " << mEventType.c_str() << L" retried in " << delay << L" s";
    stopTimer(mNotifyTimer);
    startTimer(mTimer, std::chrono::seconds(delay), action);
    return true;
}

void ClientSubscription::releaseDialog() {
    if (mDialog == nullptr) {
        return;
    }
    const std::string remoteTag = mDialog->getId().getRemoteTag();
    mDialog = nullptr;
    mReleasedDialog = mDialogSet.releaseDialog(remoteTag);
}

void ClientSubscription::resubscribe() {
    releaseDialog();
    std::shared_ptr<SipMessage> initial = mDialogSet.initialSubscribe();
    // A new request outside any dialog: the set's Call-ID and tag, a CSeq above every one used,
    // so that the notifier does not take it for a merged request.
    initial->header(h_CSeq).sequence() =
        std::max(initial->header(h_CSeq).sequence(), mSubscribe->header(h_CSeq).sequence()) + 1;
    initial->header(h_Vias).front().param(p_branch) = Helper::computeBranch();
    initial->header(h_Expires).value() = mRequestedExpires;
    mDum.getClientAuthManager().addAuthentication(*initial);
    mSubscribe = std::move(initial);
    mGotNotify = false;
    mLastNotifyCSeq = 0;
    send();
}

void ClientSubscription::scheduleRefresh(unsigned seconds) {
    stopTimer(mTimer);
    if (seconds != 0) {
        startTimer(mTimer,
                   std::chrono::milliseconds(std::uint64_t{seconds} * 1000 * kRefreshPercent / 100),
                   &ClientSubscription::onRefreshTimer);
    }
}

void ClientSubscription::startTimer(std::uint64_t& timer, std::chrono::milliseconds delay,
                                    void (ClientSubscription::*action)()) {
    stopTimer(timer);
    timer = mDum.getLoop().StartTimer(delay, false, [this, &timer, action] {
        timer = 0;
        (this->*action)();
    });
}

void ClientSubscription::stopTimer(std::uint64_t& timer) {
    if (timer != 0) {
        mDum.getLoop().StopTimer(timer);
        timer = 0;
    }
}

void ClientSubscription::onRefreshTimer() { requestRefresh(); }

void ClientSubscription::onNotifyTimer() {
    ORLISK_LOG(g_clientSubscriptionChannel, orlisk::sev::info)
        << L"no NOTIFY for the " << mEventType.c_str() << L" subscription";
    mHandler.onNotifyNotReceived(getHandle());
}

void ClientSubscription::onEndTimer() { terminate(nullptr); }

void ClientSubscription::dialogGone() { terminate(nullptr); }

void ClientSubscription::flowTerminated(FlowKey flow) {
    if (mTerminated || flow == 0 || flow != mFlow) {
        return;
    }
    mFlow = 0;
    mHandler.onFlowTerminated(getHandle());
}

void ClientSubscription::terminate(const SipMessage* message) {
    if (mTerminated) {
        return;
    }
    mTerminated = true;
    stopTimer(mTimer);
    stopTimer(mNotifyTimer);
    // A NOTIFY whose callback ended the subscription is still answered.
    if (mPendingNotify) {
        answer(200);
    }
    if (mMadeBySubscribe) {
        releaseDialog();
    }
    mHandler.onTerminated(getHandle(), message);
    mDialogSet.usageEnded(*this);
}

}  // namespace sip
