#include "sipstack/dum/serverinvitesession.h"

#include <chrono>
#include <string>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "platform/ieventloop.h"
#include "sipstack/dum/dialog.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/invitesessionhandler.h"
#include "sipstack/dum/masterprofile.h"
#include "sipstack/dum/usageuseexception.h"
#include "sipstack/message/parseexception.h"
#include "sipstack/sdp/sdpcontents.h"

namespace sip {
namespace {

orlisk::LogChannel g_serverInviteSessionChannel(L"sipdum");

// RFC 3261 13.3.1.1: a provisional response every minute keeps proxies' timer C (3 minutes or
// more) from cancelling a call that rings long.
constexpr std::chrono::minutes kProvisionalRepeat{1};

}  // namespace

ServerInviteSession::ServerInviteSession(DialogUsageManager& dum, DialogSet& dialogSet,
                                         Dialog& dialog, InviteSessionHandler& handler,
                                         const SipMessage& invite)
    : InviteSession(dum, dialogSet, dialog, handler, State::UasNoOffer),
      mInvite(dum.keepReceived(invite)) {}

ServerInviteSession::~ServerInviteSession() {
    if (mProvisionalTimer != 0) {
        mDum.getLoop().StopTimer(mProvisionalTimer);
    }
}

ServerInviteSessionHandle ServerInviteSession::getHandle() {
    return ServerInviteSessionHandle(mHandleManager, getHandledId());
}

int ServerInviteSession::refusal(const SipMessage& invite, const MasterProfile& master) {
    try {
        sdpOf(invite);
    } catch (const ParseException&) {
        return 400;
    }
    if (master.isOptionTagSupported("timer") && invite.exists(h_SessionExpires) &&
        invite.header(h_SessionExpires).value() < kMinSessionInterval) {
        return 422;
    }
    return 0;
}

void ServerInviteSession::adoptProvisional(const SipMessage& provisional) {
    mLastProvisional = mDum.keepReceived(provisional);
    mRangEarly = true;
    mAdoptedPending = true;
    mProvisionalTimer =
        mDum.getLoop().StartTimer(kProvisionalRepeat, true, [this] { repeatProvisional(); });
}

void ServerInviteSession::start() {
    if (const int refused = refusal(*mInvite, *mDum.getMasterProfile())) {
        ORLISK_LOG(g_serverInviteSessionChannel, orlisk::sev::info)
            << L"INVITE refused with " << refused;
        auto response = makeResponse(*mInvite, refused);
        if (refused == 422) {
            // RFC 4028 8.1: too brief an interval is refused, naming the least this agent takes.
            response->header(h_MinSE).value() = kMinSessionInterval;
        }
        send(*response);
        transition(State::Terminated);
        retire();
        return;
    }
    std::unique_ptr<SdpContents> offer = sdpOf(*mInvite);
    rememberPeerSupported(*mInvite);
    const OfferAnswerType type = offer ? OfferAnswerType::Offer : OfferAnswerType::None;
    if (offer) {
        mProposedRemoteSdp = std::move(offer);
        transition(State::UasOffer);
    }
    mHandler.onNewSession(getHandle(), type, *mInvite);
    if (mState == State::UasOffer) {
        mHandler.onOffer(getSessionHandle(), *mInvite, *mProposedRemoteSdp);
    } else if (mState == State::UasNoOffer) {
        mHandler.onOfferRequired(getSessionHandle(), *mInvite);
    }
}

void ServerInviteSession::provisional(int statusCode, bool earlyMedia) {
    if (statusCode <= 100 || statusCode >= 200) {
        throw UsageUseException("provisional: " + std::to_string(statusCode) + " is no 1xx");
    }
    if (!isEarly()) {
        refuse("provisional");
    }
    if (earlyMedia && mState != State::UasOfferAnswered) {
        refuse("provisional with early media");
    }
    const bool adopted = mAdoptedPending;
    mAdoptedPending = false;
    if (adopted && !earlyMedia &&
        statusCode == mLastProvisional->header(h_StatusLine).statusCode()) {
        // The caller has this one already.
        return;
    }
    auto response = makeDialogResponse(statusCode);
    if (earlyMedia) {
        setSdp(*response, *mProposedLocalSdp);
    }
    send(*response);
    mLastProvisional = std::move(response);
    if (mProvisionalTimer == 0) {
        mProvisionalTimer =
            mDum.getLoop().StartTimer(kProvisionalRepeat, true, [this] { repeatProvisional(); });
    }
}

void ServerInviteSession::repeatProvisional() {
    if (!isEarly()) {
        mDum.getLoop().StopTimer(mProvisionalTimer);
        mProvisionalTimer = 0;
        return;
    }
    mDum.sendResponse(*mLastProvisional);
}

void ServerInviteSession::accept(int statusCode) {
    if (statusCode < 200 || statusCode >= 300) {
        throw UsageUseException("accept: " + std::to_string(statusCode) + " is no 2xx");
    }
    auto ok = makeDialogResponse(statusCode);
    if (mState == State::UasOfferAnswered) {
        setSdp(*ok, *mProposedLocalSdp);
        agree(std::move(mProposedLocalSdp), std::move(mProposedRemoteSdp));
        transition(State::UasAccepted);
    } else if (mState == State::UasOfferProvided) {
        setSdp(*ok, *mProposedLocalSdp);
        transition(State::UasAcceptedWaitingAnswer);
    } else {
        refuse("accept");
    }
    // RFC 3261 13.3.1.4: the 2xx says what this agent allows and supports.
    const MasterProfile& master = *mDum.getMasterProfile();
    for (const Token& method : master.getAllowedMethods()) {
        ok->header(h_Allows).push_back(method);
    }
    for (const Token& tag : master.getSupportedOptionTags()) {
        ok->header(h_Supporteds).push_back(tag);
    }
    answerSessionTimer(*mInvite, *ok);
    sendOk(std::move(ok));
}

void ServerInviteSession::reject(int statusCode, const std::optional<WarningCategory>& warning) {
    if (!isEarly()) {
        InviteSession::reject(statusCode, warning);
        return;
    }
    if (statusCode < 300 || statusCode > 699) {
        throw UsageUseException("reject: " + std::to_string(statusCode) + " is no failure");
    }
    auto failure = makeResponse(*mInvite, statusCode);
    if (warning) {
        failure->header(h_Warnings).push_back(*warning);
    }
    send(*failure);
    terminate(TerminatedReason::Rejected, nullptr);
}

void ServerInviteSession::end(EndReason reason) {
    if (isEarly()) {
        reject(480);
    } else {
        InviteSession::end(reason);
    }
}

bool ServerInviteSession::matchesCancel(const SipMessage& cancel) const {
    return cancel.header(h_CallId).value() == mInvite->header(h_CallId).value() &&
           cancel.header(h_From).param(p_tag) == mInvite->header(h_From).param(p_tag) &&
           cancel.header(h_Vias).front().param(p_branch) ==
               mInvite->header(h_Vias).front().param(p_branch);
}

void ServerInviteSession::dispatchCancel(const SipMessage& cancel) {
    // The transaction layer answers a rung INVITE's CANCEL itself; a 2xx this session sent after
    // that never left, so the call ends cancelled as well.
    const bool answered = mDum.inviteAnsweredFor(cancel);
    if (!isEarly() && !answered) {
        ORLISK_LOG(g_serverInviteSessionChannel, orlisk::sev::info)
            << L"CANCEL after the 2xx ignored";
        return;
    }
    // RFC 3261 9.2: the INVITE itself is answered 487.
    if (!answered) {
        send(*makeResponse(*mInvite, 487));
    }
    terminate(TerminatedReason::RemoteCancel, &cancel);
}

void ServerInviteSession::onAck(const SipMessage& ack) {
    if (mState == State::UasAccepted || mState == State::UasAcceptedWaitingAnswer) {
        onAckOfOk(ack);
    } else {
        InviteSession::onAck(ack);
    }
}

void ServerInviteSession::onAckOfOk(const SipMessage& ack) {
    stopOkRetransmission();
    if (mEndAfterAck) {
        transition(State::Connected);
        sendBye(*mEndAfterAck);
        terminate(TerminatedReason::LocalBye, nullptr);
        return;
    }
    if (mState == State::UasAcceptedWaitingAnswer) {
        std::unique_ptr<SdpContents> answer;
        try {
            answer = sdpOf(ack);
        } catch (const ParseException& e) {
            ORLISK_LOG(g_serverInviteSessionChannel, orlisk::sev::info)
                << L"malformed SDP in ACK: " << e.what();
        }
        transition(State::Connected);
        if (!answer) {
            // RFC 3261 13.2.1: an offer in the 2xx is answered in the ACK, or the call fails.
            sendBye(EndReason::IllegalNegotiation);
            terminate(TerminatedReason::Error, &ack);
            return;
        }
        agree(std::move(mProposedLocalSdp), std::move(answer));
        mHandler.onAnswer(getSessionHandle(), ack, *mCurrentRemoteSdp);
        if (isTerminated()) {
            return;
        }
    } else {
        transition(State::Connected);
    }
    mHandler.onConnected(getSessionHandle(), ack);
}

void ServerInviteSession::onPeerEndedEarly() {
    // RFC 3261 15.1.2: a BYE on an early dialog ends the INVITE with 487.
    send(*makeResponse(*mInvite, 487));
}

std::unique_ptr<SipMessage> ServerInviteSession::makeDialogResponse(int statusCode) const {
    auto response = makeResponse(*mInvite, statusCode);
    if (mInvite->exists(h_RecordRoutes)) {
        response->header(h_RecordRoutes) = mInvite->header(h_RecordRoutes);
    }
    return response;
}

}  // namespace sip
