#include "sipstack/dum/clientregistration.h"

#include <chrono>
#include <optional>
#include <utility>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "platform/ieventloop.h"
#include "sipstack/dum/clientauthmanager.h"
#include "sipstack/dum/clientregistrationhandler.h"
#include "sipstack/dum/dialogset.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/keepalivemanager.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/message/extensionparameter.h"
#include "sipstack/message/headertypes.h"
#include "sipstack/message/parseexception.h"
#include "sipstack/message/sipchars.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/message/via.h"

namespace sip {
namespace {

orlisk::LogChannel g_clientRegistrationChannel(L"sipdum");

// RFC 5626 11.5: the registrar no longer has the flow this REGISTER named.
constexpr int kFlowFailed = 430;

// RFC 5626 5.2: a registrar that supports outbound says so in the Require of its 2xx; only then
// does it answer our pings with pongs.
bool RegistrarSupportsOutbound(const SipMessage& response) {
    if (!response.exists(h_Requires)) {
        return false;
    }
    for (const Token& tag : response.header(h_Requires)) {
        if (tag.value() == "outbound") {
            return true;
        }
    }
    return false;
}

}  // namespace

ClientRegistration::ClientRegistration(DialogUsageManager& dum, DialogSet& dialogSet,
                                       std::shared_ptr<SipMessage> request,
                                       std::shared_ptr<UserProfile> profile,
                                       ClientRegistrationHandler* handler)
    : BaseUsage(dum, dialogSet),
      mRequest(std::move(request)),
      mProfile(std::move(profile)),
      mHandler(handler) {
    mRequestedExpires = mRequest->header(h_Expires).value();
    for (const NameAddr& contact : mRequest->header(h_Contacts)) {
        mMyContacts.push_back(contact);
    }
}

ClientRegistration::~ClientRegistration() {
    stopTimer();
    keepAlive(0, false);
}

ClientRegistrationHandle ClientRegistration::getHandle() {
    return ClientRegistrationHandle(mHandleManager, getHandledId());
}

void ClientRegistration::send() {
    mPending = true;
    mDum.getClientAuthManager().addAuthentication(*mRequest);
    mDum.sendRequest(*mRequest, *mProfile);
}

void ClientRegistration::resend() {
    stopTimer();
    // A new attempt is a new transaction: next CSeq, fresh branch (RFC 3261 10.2.4).
    ++mRequest->header(h_CSeq).sequence();
    mRequest->header(h_Vias).front().remove(p_branch);
    send();
}

void ClientRegistration::requestRefresh(unsigned expires) {
    if (expires != 0) {
        mRequestedExpires = expires;
    }
    if (mPending) {
        mDeferred = Deferred::Refresh;
    } else {
        sendRefresh();
    }
}

void ClientRegistration::sendRefresh() {
    mRemoving = false;
    mRequest->header(h_Expires).value() = mRequestedExpires;
    resend();
}

void ClientRegistration::removeMyBindings(bool stopRegisteringWhenDone) {
    mStopWhenRemoved = stopRegisteringWhenDone;
    if (mPending) {
        mDeferred = Deferred::Remove;
    } else {
        sendRemoval();
    }
}

void ClientRegistration::sendRemoval() {
    mRemoving = true;
    mRequest->header(h_Expires).value() = 0;
    resend();
}

void ClientRegistration::runDeferred() {
    if (mEnded) {
        mDeferred = Deferred::None;
    }
    // A retry (after 423, say) went out meanwhile: the deferred request waits for its answer.
    if (mPending) {
        return;
    }
    switch (std::exchange(mDeferred, Deferred::None)) {
        case Deferred::Refresh: sendRefresh(); break;
        case Deferred::Remove: sendRemoval(); break;
        case Deferred::None: break;
    }
}

void ClientRegistration::end() {
    if (!mEnded) {
        mEnded = true;
        stopTimer();
        keepAlive(0, false);
        mDialogSet.usageEnded(*this);
    }
}

void ClientRegistration::dispatch(const SipMessage& response, FlowKey receivedOn) {
    const int code = response.header(h_StatusLine).statusCode();
    if (mEnded || code < 200) {
        return;
    }
    mPending = false;
    handleFinal(response, receivedOn);
    runDeferred();
}

void ClientRegistration::handleFinal(const SipMessage& response, FlowKey receivedOn) {
    const int code = response.header(h_StatusLine).statusCode();
    if (code < 300) {
        onSuccessResponse(response, receivedOn);
    } else if (code == 423 && retryWithMinExpires(response)) {
        return;
    } else if (retryAfterNoAnswer(response, receivedOn)) {
        return;
    } else {
        if (code == kFlowFailed && mProfile->getClientOutboundFlowTuple() == mFlow) {
            mProfile->clearClientOutboundFlowTuple();
        }
        fail(response);
    }
}

void ClientRegistration::onSuccessResponse(const SipMessage& response, FlowKey receivedOn) {
    if (mRemoving) {
        mRemoving = false;
        if (mHandler != nullptr) {
            mHandler->onRemoved(getHandle(), response);
        }
        if (mStopWhenRemoved) {
            end();
        }
        return;
    }
    mExpires = grantedExpires(response);
    if (receivedOn != 0) {
        mFlow = receivedOn;
        if (mProfile->clientOutboundEnabled()) {
            mProfile->setClientOutboundFlowTuple(receivedOn);
        }
        keepAlive(receivedOn, RegistrarSupportsOutbound(response));
    }
    scheduleRefresh(mExpires);
    if (mHandler != nullptr) {
        mHandler->onSuccess(getHandle(), response);
    }
}

void ClientRegistration::keepAlive(FlowKey flow, bool supportsOutbound) {
    KeepAliveManager* manager = mDum.getKeepAliveManager();
    if (flow == mKeepAliveFlow || manager == nullptr) {
        return;
    }
    if (mKeepAliveFlow != 0) {
        manager->remove(mKeepAliveFlow);
    }
    mKeepAliveFlow = flow;
    if (flow != 0) {
        manager->add(flow, mProfile->getKeepAliveTimeForStream(), supportsOutbound);
    }
}

unsigned ClientRegistration::grantedExpires(const SipMessage& response) {
    try {
        if (const auto own = ownContactExpires(response)) {
            return *own;
        }
    } catch (const ParseException& e) {
        // A 2xx still registers us; its unreadable Contact list only loses the granted expiry.
        ORLISK_LOG(g_clientRegistrationChannel, orlisk::sev::warning)
            << L"unreadable Contact in a REGISTER 2xx: " << e.what();
    }
    return response.exists(h_Expires) ? response.header(h_Expires).value() : mRequestedExpires;
}

std::optional<unsigned> ClientRegistration::ownContactExpires(const SipMessage& response) {
    if (response.exists(h_Contacts)) {
        for (const NameAddr& contact : response.header(h_Contacts)) {
            if (!isOwnContact(contact, response)) {
                continue;
            }
            mMyContacts.assign(1, contact);
            if (mProfile->gruuEnabled() && contact.exists(p_pubGruu)) {
                mProfile->setPublicGruu(Uri(contact.param(p_pubGruu)));
            }
            if (mProfile->gruuEnabled() && contact.exists(p_tempGruu)) {
                mProfile->setTempGruu(Uri(contact.param(p_tempGruu)));
            }
            const std::string& expires = contact.param(p_expires);
            if (!expires.empty() && expires.size() <= 9 &&
                expires.find_first_not_of("0123456789") == std::string::npos) {
                return static_cast<unsigned>(std::stoul(expires));
            }
            return std::nullopt;
        }
    }
    // Other bindings of the user say nothing about ours: the caller falls back to the Expires
    // header or the expiry asked.
    ORLISK_LOG(g_clientRegistrationChannel, orlisk::sev::warning)
        << L"REGISTER 2xx does not list our contact "
        << mRequest->header(h_Contacts).front().uri().toString() << L"; its expiry is assumed";
    return std::nullopt;
}

bool ClientRegistration::isOwnContact(const NameAddr& contact, const SipMessage& response) const {
    const NameAddr& sent = mRequest->header(h_Contacts).front();
    // RFC 5626 4.2 and 6: a binding of this instance is named by its instance id and reg-id.
    if (sent.exists(p_instance) && contact.exists(p_instance)) {
        return chars::IEquals(sent.param(p_instance), contact.param(p_instance)) &&
               sent.param(p_regid) == contact.param(p_regid);
    }
    // Else the whole URI (RFC 3261 19.1.4). The transport gave a Contact sent without a host the
    // connection's local address, the same it put in our Via's sent-by, which the 2xx echoes,
    // and may have named its transport.
    Uri expected = sent.uri();
    if (expected.host().empty()) {
        if (response.header(h_Vias).empty()) {
            return false;
        }
        const Via& via = response.header(h_Vias).front();
        expected.host() = via.sentHost();
        expected.port() = via.sentPort();
        if (contact.uri().exists(p_transport)) {
            expected.param(p_transport) = contact.uri().param(p_transport);
        }
    }
    return expected == contact.uri();
}

bool ClientRegistration::retryWithMinExpires(const SipMessage& response) {
    // RFC 3261 10.2.8: ask again once with at least the registrar's minimum.
    if (mRetriedMinExpires || !response.exists(h_MinExpires) ||
        response.header(h_MinExpires).value() <= mRequestedExpires) {
        return false;
    }
    mRetriedMinExpires = true;
    mRequestedExpires = response.header(h_MinExpires).value();
    mRequest->header(h_Expires).value() = mRequestedExpires;
    resend();
    return true;
}

bool ClientRegistration::retryAfterNoAnswer(const SipMessage& response, FlowKey receivedOn) {
    const int code = response.header(h_StatusLine).statusCode();
    // 408 and a 503 the stack made itself (flow 0) mean that no registrar answered.
    if (mHandler == nullptr || !(code == 408 || (code == 503 && receivedOn == 0))) {
        return false;
    }
    const int retry = mHandler->onRequestRetry(getHandle(), -1, response);
    if (retry < 0) {
        return false;
    }
    startTimer(std::chrono::seconds(retry));
    return true;
}

void ClientRegistration::fail(const SipMessage& response) {
    ORLISK_LOG(g_clientRegistrationChannel, orlisk::sev::info)
        << L"registration failed: " << response.header(h_StatusLine).statusCode();
    stopTimer();
    if (mHandler != nullptr) {
        mHandler->onFailure(getHandle(), response);
    }
    end();
}

void ClientRegistration::flowTerminated(FlowKey flow) {
    if (mEnded || flow == 0 || flow != mFlow) {
        return;
    }
    if (mProfile->getClientOutboundFlowTuple() == flow) {
        mProfile->clearClientOutboundFlowTuple();
    }
    mFlow = 0;
    keepAlive(0, false);
    if (mHandler != nullptr) {
        mHandler->onFlowTerminated(getHandle());
    }
}

void ClientRegistration::scheduleRefresh(unsigned seconds) {
    stopTimer();
    if (seconds != 0) {
        startTimer(
            std::chrono::milliseconds(std::uint64_t{seconds} * 1000 * kRefreshPercent / 100));
    }
}

void ClientRegistration::startTimer(std::chrono::milliseconds delay) {
    stopTimer();
    mTimer = mDum.getLoop().StartTimer(delay, false, [this] {
        mTimer = 0;
        requestRefresh();
    });
}

void ClientRegistration::stopTimer() {
    if (mTimer != 0) {
        mDum.getLoop().StopTimer(mTimer);
        mTimer = 0;
    }
}

}  // namespace sip
