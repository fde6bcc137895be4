// Re-INVITE handling of InviteSession, both ways (RFC 3261 14, RFC 3264 8, RFC 6337 3.1):
// offers and offer requests this agent sends, those the peer sends, and glare (491) with the
// retry timer of RFC 3261 14.1.
#include <random>
#include <utility>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "platform/ieventloop.h"
#include "sipstack/dum/dialog.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/invitesession.h"
#include "sipstack/dum/invitesessionhandler.h"
#include "sipstack/message/parseexception.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/sdp/sdpcontents.h"

namespace sip {
namespace {

orlisk::LogChannel g_inviteSessionReinviteChannel(L"sipdum");

// A random whole number of 10 ms units in [low, high] milliseconds.
std::chrono::milliseconds RandomTensOfMs(unsigned low, unsigned high) {
    static std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<unsigned> units(low / 10, high / 10);
    return std::chrono::milliseconds(units(generator) * 10);
}

bool IsReinviteUnderWay(InviteSession::State state) {
    return state == InviteSession::State::SentReinvite ||
           state == InviteSession::State::SentReinviteNoOffer;
}

}  // namespace

void InviteSession::sendReinvite(const SdpContents* offer) {
    if (mGlareTimer != 0) {
        // A new offer of the application takes the place of the one waiting to be retried.
        mDum.getLoop().StopTimer(mGlareTimer);
        mGlareTimer = 0;
    }
    mGlareOffer.reset();
    auto reinvite = makeRequest(INVITE);
    addSessionExpires(*reinvite);
    if (offer != nullptr) {
        setSdp(*reinvite, *offer);
        mProposedLocalSdp = std::make_unique<SdpContents>(*offer);
        transition(State::SentReinvite);
    } else {
        transition(State::SentReinviteNoOffer);
    }
    mLocalReinvite = std::make_unique<SipMessage>(*reinvite);
    send(*reinvite);
}

void InviteSession::onReinvite(const SipMessage& reinvite) {
    if (IsReinviteUnderWay(mState)) {
        // RFC 3261 14.2: an INVITE of this agent is pending on the dialog.
        respond(reinvite, 491);
        return;
    }
    if (mState != State::Connected) {
        // RFC 3261 14.2: an earlier INVITE is not done yet.
        auto busy = makeResponse(reinvite, 500);
        busy->header(h_RetryAfter).value() =
            static_cast<std::uint32_t>(RandomTensOfMs(0, 10000).count() / 1000);
        send(*busy);
        return;
    }
    std::unique_ptr<SdpContents> offer;
    try {
        offer = sdpOf(reinvite);
    } catch (const ParseException& e) {
        ORLISK_LOG(g_inviteSessionReinviteChannel, orlisk::sev::info)
            << L"re-INVITE with malformed SDP: " << e.what();
        respond(reinvite, 400);
        return;
    }
    rememberPeerSupported(reinvite);
    mRemoteReinvite = std::make_unique<SipMessage>(reinvite);
    if (offer && mCurrentRemoteSdp && mCurrentLocalSdp &&
        offer->getBodyData() == mCurrentRemoteSdp->getBodyData()) {
        // An unchanged offer (a session refresh, RFC 4028 10) gets the unchanged answer
        // (RFC 3264 8) without troubling the application.
        mProposedRemoteSdp = std::move(offer);
        transition(State::ReceivedReinvite);
        const SdpContents answer(*mCurrentLocalSdp);
        answerReinvite(answer);
        return;
    }
    if (offer) {
        mProposedRemoteSdp = std::move(offer);
        transition(State::ReceivedReinvite);
        mHandler.onOffer(getSessionHandle(), reinvite, *mProposedRemoteSdp);
    } else {
        transition(State::ReceivedReinviteNoOffer);
        mHandler.onOfferRequired(getSessionHandle(), reinvite);
    }
}

void InviteSession::answerReinvite(const SdpContents& answer) {
    auto ok = makeResponse(*mRemoteReinvite, 200);
    setSdp(*ok, answer);
    answerSessionTimer(*mRemoteReinvite, *ok);
    agree(std::make_unique<SdpContents>(answer), std::move(mProposedRemoteSdp));
    transition(State::Connected);
    mRemoteReinvite.reset();
    sendOk(std::move(ok));
}

void InviteSession::offerInReinviteAnswer(const SdpContents& offer) {
    auto ok = makeResponse(*mRemoteReinvite, 200);
    setSdp(*ok, offer);
    answerSessionTimer(*mRemoteReinvite, *ok);
    mProposedLocalSdp = std::make_unique<SdpContents>(offer);
    transition(State::ReceivedReinviteSentOffer);
    mRemoteReinvite.reset();
    sendOk(std::move(ok));
}

void InviteSession::rejectReinvite(int statusCode, const std::optional<WarningCategory>& warning) {
    auto failure = makeResponse(*mRemoteReinvite, statusCode);
    if (warning) {
        failure->header(h_Warnings).push_back(*warning);
    }
    mProposedRemoteSdp.reset();
    transition(State::Connected);
    mRemoteReinvite.reset();
    send(*failure);
}

void InviteSession::onReinviteResponse(const SipMessage& response) {
    const int code = response.header(h_StatusLine).statusCode();
    const bool ours = mLocalReinvite && mLocalReinvite->header(h_CSeq).sequence() ==
                                            response.header(h_CSeq).sequence();
    if (code >= 200 && code < 300 && ours && isTerminated()) {
        // The session ended while its re-INVITE was out; the 2xx still gets its ACK.
        mLocalReinvite.reset();
        sendAck(response.header(h_CSeq).sequence(), nullptr);
    } else if (code >= 200 && code < 300 && !(ours && IsReinviteUnderWay(mState))) {
        resendAck(response);
    } else if (code >= 200 && ours && IsReinviteUnderWay(mState)) {
        if (code < 300) {
            onReinviteSuccess(response);
        } else {
            onReinviteFailure(response);
        }
    }
}

void InviteSession::onReinviteSuccess(const SipMessage& response) {
    const std::uint32_t cseq = response.header(h_CSeq).sequence();
    mDialog.onTargetRefreshResponse(response);
    rememberPeerSupported(response);
    mLocalReinvite.reset();
    const bool refresh = std::exchange(mRefreshing, false);
    takeSessionTimer(response);
    std::unique_ptr<SdpContents> sdp;
    try {
        sdp = sdpOf(response);
    } catch (const ParseException& e) {
        ORLISK_LOG(g_inviteSessionReinviteChannel, orlisk::sev::info)
            << L"2xx with malformed SDP: " << e.what();
    }
    if (!sdp) {
        // RFC 3264: the 2xx must carry the answer, or the offer asked for.
        sendAck(cseq, nullptr);
        sendBye(EndReason::IllegalNegotiation);
        terminate(TerminatedReason::Error, &response);
        return;
    }
    if (mState == State::SentReinvite) {
        sendAck(cseq, nullptr);
        const bool changed =
            !mCurrentRemoteSdp || sdp->getBodyData() != mCurrentRemoteSdp->getBodyData();
        agree(std::move(mProposedLocalSdp), std::move(sdp));
        transition(State::Connected);
        if (!refresh) {
            mHandler.onAnswer(getSessionHandle(), response, *mCurrentRemoteSdp);
        } else if (changed) {
            mHandler.onRemoteSdpChanged(getSessionHandle(), response, *mCurrentRemoteSdp);
        }
        return;
    }
    mProposedRemoteSdp = std::move(sdp);
    mAckCSeq = cseq;
    transition(State::SentReinviteAnswered);
    mHandler.onOffer(getSessionHandle(), response, *mProposedRemoteSdp);
}

void InviteSession::onReinviteFailure(const SipMessage& response) {
    const int code = response.header(h_StatusLine).statusCode();
    mLocalReinvite.reset();
    const bool refresh = mRefreshing;
    if (code != 491) {
        // A refresh that met glare is still a refresh when it goes again.
        mRefreshing = false;
    }
    if (refresh && code != 491 && code != 408 && code != 481) {
        // A refused refresh leaves the session as it was; the timer runs on from here.
        mProposedLocalSdp.reset();
        transition(State::Connected);
        startSessionTimer();
        return;
    }
    if (code == 491) {
        // Glare: both sides sent a re-INVITE. Ours goes again after the timer of RFC 3261 14.1.
        mGlareOffer = std::move(mProposedLocalSdp);
        transition(State::Connected);
        startGlareTimer();
        return;
    }
    mProposedLocalSdp.reset();
    transition(State::Connected);
    if (code == 481 || code == 408) {
        // RFC 3261 12.2.1.2: the dialog is gone at the peer, or the peer is unreachable.
        if (code == 408) {
            sendBye(EndReason::NotSpecified);
        }
        terminate(code == 408 ? TerminatedReason::Timeout : TerminatedReason::Error, &response);
        return;
    }
    mHandler.onOfferRejected(getSessionHandle(), &response);
}

void InviteSession::startGlareTimer() {
    // RFC 3261 14.1: 2.1-4 s for the owner of the Call-ID (the caller), 0-2 s otherwise.
    const auto delay = isCaller() ? RandomTensOfMs(2100, 4000) : RandomTensOfMs(0, 2000);
    mGlareTimer = mDum.getLoop().StartTimer(delay, false, [this] { onGlareTimer(); });
}

void InviteSession::onGlareTimer() {
    mGlareTimer = 0;
    if (isTerminated()) {
        return;
    }
    if (mState != State::Connected) {
        // The peer's re-INVITE is still being handled; ours waits for another round.
        startGlareTimer();
        return;
    }
    std::unique_ptr<SdpContents> offer = std::move(mGlareOffer);
    sendReinvite(offer.get());
}

}  // namespace sip
