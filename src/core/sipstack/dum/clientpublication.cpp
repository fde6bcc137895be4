#include "sipstack/dum/clientpublication.h"

#include <algorithm>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "platform/ieventloop.h"
#include "sipstack/dum/clientauthmanager.h"
#include "sipstack/dum/clientpublicationhandler.h"
#include "sipstack/dum/dialogset.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/usageuseexception.h"
#include "sipstack/message/contents.h"
#include "sipstack/message/helper.h"
#include "sipstack/message/sipmessage.h"

namespace sip {
namespace {

orlisk::LogChannel g_clientPublicationChannel(L"sipdum");

}  // namespace

ClientPublication::ClientPublication(DialogUsageManager& dum, DialogSet& dialogSet,
                                     std::shared_ptr<SipMessage> request,
                                     ClientPublicationHandler& handler)
    : BaseUsage(dum, dialogSet),
      mRequest(std::move(request)),
      mHandler(handler),
      mRequestedExpires(mRequest->exists(h_Expires) ? mRequest->header(h_Expires).value() : 0) {}

ClientPublication::~ClientPublication() { stopTimer(); }

ClientPublicationHandle ClientPublication::getHandle() {
    return ClientPublicationHandle(mHandleManager, getHandledId());
}

const std::string& ClientPublication::getEventType() const {
    return mRequest->header(h_Event).value();
}

void ClientPublication::send() { sendNow(); }

void ClientPublication::sendNow() {
    stopTimer();
    mPending = true;
    mHandler.onReadyToSend(getHandle(), *mRequest);
    mDum.sendRequest(*mRequest, *mDialogSet.getUserProfile());
}

// Every PUBLISH after the first is a new transaction: next CSeq, fresh branch.
void ClientPublication::update(const Contents* body) {
    if (mEnded || mRemoving) {
        throw UsageUseException("update: the publication is ending");
    }
    if (body == nullptr) {
        throw UsageUseException("update: new state needs a body");
    }
    mNextBody = body->clone();
    mNext = Next::Update;
    if (!mPending) {
        sendNext();
    }
}

void ClientPublication::refresh(unsigned expires) {
    if (mEnded || mRemoving) {
        return;
    }
    if (expires != 0) {
        mRequestedExpires = expires;
    }
    if (mNext == Next::None) {
        mNext = Next::Refresh;
    }
    if (!mPending) {
        sendNext();
    }
}

void ClientPublication::end(bool immediate) {
    if (mEnded) {
        return;
    }
    if (immediate || !mRequest->exists(h_SIPIfMatch)) {
        // Nothing published yet (or nothing to name it by): nothing to remove.
        if (!immediate && mPending) {
            mNext = Next::Remove;
            mRemoving = true;
            return;
        }
        mEnded = true;
        stopTimer();
        mDialogSet.usageEnded(*this);
        return;
    }
    mRemoving = true;
    mNext = Next::Remove;
    if (!mPending) {
        sendNext();
    }
}

void ClientPublication::sendNext() {
    const Next next = mNext;
    mNext = Next::None;
    if (next == Next::None) {
        return;
    }
    if (next == Next::Remove && !mRequest->exists(h_SIPIfMatch)) {
        // The first PUBLISH failed or was never answered with an entity tag: nothing to remove.
        mEnded = true;
        stopTimer();
        mDialogSet.usageEnded(*this);
        return;
    }
    ++mRequest->header(h_CSeq).sequence();
    mRequest->header(h_Vias).front().param(p_branch) = Helper::computeBranch();
    if (next == Next::Update) {
        // RFC 3903 4.4: new state under the entity tag of the old.
        mRequest->setContents(*mNextBody);
        mNextBody.reset();
        mRequest->header(h_Expires).value() = mRequestedExpires;
    } else {
        // RFC 3903 4.3 and 4.5: a refresh or removal carries no body.
        mRequest->setContents(nullptr);
        mRequest->header(h_Expires).value() = next == Next::Remove ? 0 : mRequestedExpires;
    }
    mDum.getClientAuthManager().addAuthentication(*mRequest);
    sendNow();
}

void ClientPublication::dispatch(const SipMessage& response) {
    const int code = response.header(h_StatusLine).statusCode();
    if (code < 200 || mEnded) {
        return;
    }
    mPending = false;
    if (code < 300) {
        onSuccessResponse(response);
        return;
    }
    if (mRemoving) {
        // A failed removal, or a failure of what went before it: nothing is retried, the state
        // lapses on its own when its time is up.
        mEnded = true;
        stopTimer();
        mHandler.onRemove(getHandle(), response);
        mDialogSet.usageEnded(*this);
        return;
    }
    if (code == 412 && !mRetried412 && mRequest->exists(h_SIPIfMatch)) {
        // RFC 3903 4.4: the server has lost the state; publish it whole again, once.
        mRetried412 = true;
        mRequest->remove(h_SIPIfMatch);
        if (!mRequest->getContents() && !mNextBody) {
            ORLISK_LOG(g_clientPublicationChannel, orlisk::sev::info)
                << L"412 with no state to publish again";
            fail(response);
            return;
        }
        if (mNext != Next::Update) {
            mNextBody = mRequest->getContents()->clone();
            mNext = Next::Update;
        }
        sendNext();
        return;
    }
    if (code == 423 && !mRetriedMinExpires && response.exists(h_MinExpires) &&
        response.header(h_MinExpires).value() > mRequestedExpires) {
        // RFC 3903 4.1 (RFC 3261 10.2.8): once more with at least the server's minimum.
        mRetriedMinExpires = true;
        mRequestedExpires = response.header(h_MinExpires).value();
        if (mRequest->getContents() && mNext == Next::None) {
            mNextBody = mRequest->getContents()->clone();
            mNext = Next::Update;
        } else if (mNext == Next::None) {
            mNext = Next::Refresh;
        }
        sendNext();
        return;
    }
    if (retry(response)) {
        return;
    }
    fail(response);
}

void ClientPublication::onSuccessResponse(const SipMessage& response) {
    mBackoff = 0;
    mRetried412 = false;
    if (mRemoving && mNext == Next::None) {
        mEnded = true;
        stopTimer();
        mHandler.onRemove(getHandle(), response);
        mDialogSet.usageEnded(*this);
        return;
    }
    // RFC 3903 4.1: the entity tag names the state in every later PUBLISH.
    if (response.exists(h_SIPETag)) {
        mRequest->header(h_SIPIfMatch).value() = response.header(h_SIPETag).value();
    }
    const unsigned granted =
        response.exists(h_Expires) ? response.header(h_Expires).value() : mRequestedExpires;
    stopTimer();
    if (granted != 0) {
        startTimer(static_cast<unsigned>(std::uint64_t{granted} * kRefreshPercent / 100));
        mRetryIsRefresh = true;
    }
    mHandler.onSuccess(getHandle(), response);
    if (!mEnded && mNext != Next::None) {
        sendNext();
    }
}

bool ClientPublication::retry(const SipMessage& response) {
    const int code = response.header(h_StatusLine).statusCode();
    // 403 and 489 (RFC 6665 8.3.2: unknown event) and every other failure that will not pass
    // on its own are permanent.
    const bool mayPass =
        code == 408 || code == 500 || code == 503 || code == 504 || response.exists(h_RetryAfter);
    if (!mayPass || code == 403 || code == 489) {
        return false;
    }
    const int peer =
        response.exists(h_RetryAfter) ? static_cast<int>(response.header(h_RetryAfter).value()) : 0;
    const int answer = mHandler.onRequestRetry(getHandle(), peer, response);
    if (answer < 0 || mEnded) {
        return false;
    }
    // Back off: never sooner than the peer asked, nor than twice the previous wait.
    mBackoff = mBackoff == 0 ? kFirstBackoffSeconds : std::min(mBackoff * 2, kMaxBackoffSeconds);
    const unsigned delay = std::max({static_cast<unsigned>(answer), static_cast<unsigned>(peer),
                                     std::min(mBackoff, kMaxBackoffSeconds)});
    ORLISK_LOG(g_clientPublicationChannel, orlisk::sev::info)
        << L"PUBLISH failed with " << code << L"; again in " << delay << L" s";
    // The same state again: the body of the failed request, if it carried one.
    if (mNext == Next::None) {
        if (mRequest->getContents()) {
            mNextBody = mRequest->getContents()->clone();
            mNext = Next::Update;
        } else {
            mNext = Next::Refresh;
        }
    }
    startTimer(delay);
    mRetryIsRefresh = false;
    return true;
}

void ClientPublication::fail(const SipMessage& response) {
    ORLISK_LOG(g_clientPublicationChannel, orlisk::sev::info)
        << L"publication failed: " << response.header(h_StatusLine).statusCode();
    mEnded = true;
    stopTimer();
    mHandler.onFailure(getHandle(), response);
    mDialogSet.usageEnded(*this);
}

void ClientPublication::startTimer(unsigned seconds) {
    stopTimer();
    mTimer = mDum.getLoop().StartTimer(std::chrono::seconds(seconds), false, [this] {
        mTimer = 0;
        if (mRetryIsRefresh) {
            refresh();
        } else if (!mPending) {
            sendNext();
        }
    });
}

void ClientPublication::stopTimer() {
    if (mTimer != 0) {
        mDum.getLoop().StopTimer(mTimer);
        mTimer = 0;
    }
}

}  // namespace sip
