#include "sipstack/dum/clientinvitesession.h"

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "sipstack/dum/dialog.h"
#include "sipstack/dum/dialogset.h"
#include "sipstack/dum/invitesessionhandler.h"
#include "sipstack/message/parseexception.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/sdp/sdpcontents.h"

namespace sip {
namespace {

orlisk::LogChannel g_clientInviteSessionChannel(L"sipdum");

}  // namespace

ClientInviteSession::ClientInviteSession(DialogUsageManager& dum, DialogSet& dialogSet,
                                         Dialog& dialog, InviteSessionHandler& handler,
                                         const SipMessage& invite)
    : InviteSession(dum, dialogSet, dialog, handler, State::UacEarly) {
    // The INVITE's SDP was made here; a malformed one is this agent's own fault.
    mProposedLocalSdp = sdpOf(invite);
}

ClientInviteSession::~ClientInviteSession() = default;

ClientInviteSessionHandle ClientInviteSession::getHandle() {
    return ClientInviteSessionHandle(mHandleManager, getHandledId());
}

InviteSession::OfferAnswerType ClientInviteSession::offerAnswerTypeOf(
    const SipMessage& response) const {
    if (dynamic_cast<const SdpContents*>(response.getContents()) == nullptr) {
        return OfferAnswerType::None;
    }
    return mProposedLocalSdp ? OfferAnswerType::Answer : OfferAnswerType::Offer;
}

void ClientInviteSession::end(EndReason reason) {
    if (mState == State::UacEarly) {
        mDialogSet.cancelInvite();
    } else {
        InviteSession::end(reason);
    }
}

void ClientInviteSession::onProvisional(const SipMessage& response) {
    if (mState != State::UacEarly) {
        return;
    }
    mHandler.onProvisional(getHandle(), response);
    if (mState != State::UacEarly || !mProposedLocalSdp || mEarlySdp) {
        // An offer can only come in a reliable response (RFC 3261 13.2.1): without an own
        // offer, SDP in a 1xx means nothing.
        return;
    }
    try {
        mEarlySdp = sdpOf(response);
    } catch (const ParseException& e) {
        ORLISK_LOG(g_clientInviteSessionChannel, orlisk::sev::info)
            << L"1xx with malformed SDP: " << e.what();
    }
    if (mEarlySdp) {
        mHandler.onEarlyMedia(getHandle(), response, *mEarlySdp);
    }
}

std::unique_ptr<SdpContents> ClientInviteSession::answerSdpOf(const SipMessage& response) {
    try {
        return sdpOf(response);
    } catch (const ParseException& e) {
        ORLISK_LOG(g_clientInviteSessionChannel, orlisk::sev::info)
            << L"2xx with malformed SDP: " << e.what();
        return nullptr;
    }
}

void ClientInviteSession::onSuccess(const SipMessage& response) {
    if (mState != State::UacEarly) {
        resendAck(response);
        return;
    }
    mDialog.confirm(response);
    rememberPeerSupported(response);
    takeSessionTimer(response);
    const std::uint32_t cseq = response.header(h_CSeq).sequence();
    std::unique_ptr<SdpContents> sdp = answerSdpOf(response);
    if (mProposedLocalSdp) {
        // Without 100rel the answer is in the 2xx; a peer that left it out meant its 1xx SDP.
        completeOwnOffer(response, sdp ? std::move(sdp) : std::move(mEarlySdp));
        return;
    }
    if (!sdp) {
        // RFC 3261 13.2.1: the 2xx to an INVITE without offer must carry one.
        sendAck(cseq, nullptr);
        sendBye(EndReason::IllegalNegotiation);
        terminate(TerminatedReason::Error, &response);
        return;
    }
    mProposedRemoteSdp = std::move(sdp);
    mAckCSeq = cseq;
    transition(State::UacAnsweredWithOffer);
    mHandler.onOffer(getSessionHandle(), response, *mProposedRemoteSdp);
    if (!isTerminated()) {
        mHandler.onConnected(getHandle(), response);
    }
}

void ClientInviteSession::completeOwnOffer(const SipMessage& response,
                                           std::unique_ptr<SdpContents> answer) {
    sendAck(response.header(h_CSeq).sequence(), nullptr);
    if (!answer) {
        sendBye(EndReason::IllegalNegotiation);
        terminate(TerminatedReason::Error, &response);
        return;
    }
    agree(std::move(mProposedLocalSdp), std::move(answer));
    mEarlySdp.reset();
    transition(State::Connected);
    mHandler.onAnswer(getSessionHandle(), response, *mCurrentRemoteSdp);
    if (!isTerminated()) {
        mHandler.onConnected(getHandle(), response);
    }
}

void ClientInviteSession::onLateSuccess(const SipMessage& response) {
    if (mState != State::UacEarly) {
        resendAck(response);
        return;
    }
    mDialog.confirm(response);
    sendAck(response.header(h_CSeq).sequence(), nullptr);
    transition(State::Connected);
    mHandler.onConnected(getHandle(), response);
    if (!isTerminated()) {
        // RFC 3261 13.2.2.4: one fork is the call; the others are hung up.
        end(EndReason::NotSpecified);
    }
}

void ClientInviteSession::onInviteFailed(const SipMessage* response, TerminatedReason reason,
                                         bool reportFailure) {
    if (isTerminated()) {
        return;
    }
    if (reportFailure && response != nullptr) {
        mHandler.onFailure(getHandle(), *response);
    }
    terminate(reason, response);
}

void ClientInviteSession::discard() {
    if (!isTerminated()) {
        transition(State::Terminated);
        retire();
    }
}

void ClientInviteSession::onForkDestroyed() {
    if (isTerminated()) {
        return;
    }
    transition(State::Terminated);
    mHandler.onForkDestroyed(getHandle());
    retire();
}

}  // namespace sip
