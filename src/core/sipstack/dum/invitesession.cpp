#include "sipstack/dum/invitesession.h"

#include <algorithm>
#include <string>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "platform/ieventloop.h"
#include "sipstack/dum/basecreator.h"
#include "sipstack/dum/dialog.h"
#include "sipstack/dum/dialogset.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/dum/invitesessionhandler.h"
#include "sipstack/dum/usageuseexception.h"
#include "sipstack/dum/userprofile.h"
#include "sipstack/message/contents.h"
#include "sipstack/message/helper.h"
#include "sipstack/message/parseexception.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/message/timer.h"
#include "sipstack/sdp/sdpcontents.h"

namespace sip {
namespace {

orlisk::LogChannel g_inviteSessionChannel(L"sipdum");

// The Reason header (RFC 3326) a BYE carries for an end that is not a plain hang-up.
std::string ReasonText(EndReason reason) {
    switch (reason) {
        case EndReason::AppRejectedSdp:
            return "SIP;cause=488;text=\"Application rejected the SDP\"";
        case EndReason::IllegalNegotiation:
            return "SIP;cause=488;text=\"Illegal offer/answer negotiation\"";
        case EndReason::AckNotReceived: return "SIP;cause=408;text=\"No ACK received\"";
        case EndReason::SessionExpired: return "SIP;cause=408;text=\"Session timer expired\"";
        case EndReason::NotSpecified:
        case EndReason::UserHangup: break;
    }
    return {};
}

}  // namespace

InviteSession::InviteSession(DialogUsageManager& dum, DialogSet& dialogSet, Dialog& dialog,
                             InviteSessionHandler& handler, State initial)
    : BaseUsage(dum, dialogSet), mHandler(handler), mDialog(dialog), mState(initial) {
    // With client outbound every request of the session goes over the registered flow.
    const UserProfile& profile = *dialogSet.getUserProfile();
    if (profile.clientOutboundEnabled()) {
        mFlow = profile.getClientOutboundFlowTuple();
    }
}

InviteSession::~InviteSession() {
    for (std::uint64_t timer : {mOkTimer, mAckTimer, mGlareTimer, mSessionTimer}) {
        if (timer != 0) {
            mDum.getLoop().StopTimer(timer);
        }
    }
}

InviteSessionHandle InviteSession::getSessionHandle() {
    return InviteSessionHandle(mHandleManager, getHandledId());
}

const char* InviteSession::stateName(State state) {
    static const char* const kNames[] = {"UacEarly",
                                         "UacAnsweredWithOffer",
                                         "UasOffer",
                                         "UasOfferAnswered",
                                         "UasNoOffer",
                                         "UasOfferProvided",
                                         "UasAccepted",
                                         "UasAcceptedWaitingAnswer",
                                         "Connected",
                                         "SentReinvite",
                                         "SentReinviteNoOffer",
                                         "SentReinviteAnswered",
                                         "ReceivedReinvite",
                                         "ReceivedReinviteNoOffer",
                                         "ReceivedReinviteSentOffer",
                                         "Terminated"};
    return kNames[static_cast<int>(state)];
}

bool InviteSession::isEarly() const {
    switch (mState) {
        case State::UacEarly:
        case State::UasOffer:
        case State::UasOfferAnswered:
        case State::UasNoOffer:
        case State::UasOfferProvided: return true;
        default: return false;
    }
}

bool InviteSession::isAccepted() const { return !isEarly() && !isTerminated(); }

bool InviteSession::isConnected() const {
    switch (mState) {
        case State::Connected:
        case State::SentReinvite:
        case State::SentReinviteNoOffer:
        case State::SentReinviteAnswered:
        case State::ReceivedReinvite:
        case State::ReceivedReinviteNoOffer:
        case State::ReceivedReinviteSentOffer: return true;
        default: return false;
    }
}

const DialogId& InviteSession::getDialogId() const { return mDialog.getId(); }

const NameAddr& InviteSession::remoteTarget() const { return mDialog.getRemoteTarget(); }

const SdpContents& InviteSession::getLocalSdp() const {
    if (!mCurrentLocalSdp) {
        throw UsageUseException("no local SDP agreed yet");
    }
    return *mCurrentLocalSdp;
}

const SdpContents& InviteSession::getRemoteSdp() const {
    if (!mCurrentRemoteSdp) {
        throw UsageUseException("no remote SDP agreed yet");
    }
    return *mCurrentRemoteSdp;
}

void InviteSession::provideOffer(const SdpContents& offer) {
    switch (mState) {
        case State::Connected: sendReinvite(&offer); break;
        case State::UasNoOffer:
            mProposedLocalSdp = std::make_unique<SdpContents>(offer);
            transition(State::UasOfferProvided);
            break;
        case State::ReceivedReinviteNoOffer: offerInReinviteAnswer(offer); break;
        default: refuse("provideOffer");
    }
}

void InviteSession::provideAnswer(const SdpContents& answer) {
    switch (mState) {
        case State::UasOffer:
            mProposedLocalSdp = std::make_unique<SdpContents>(answer);
            transition(State::UasOfferAnswered);
            break;
        case State::UacAnsweredWithOffer:
        case State::SentReinviteAnswered:
            // RFC 3261 13.2.2.4: the answer to an offer in a 2xx goes in the ACK.
            sendAck(mAckCSeq, &answer);
            agree(std::make_unique<SdpContents>(answer), std::move(mProposedRemoteSdp));
            transition(State::Connected);
            break;
        case State::ReceivedReinvite: answerReinvite(answer); break;
        default: refuse("provideAnswer");
    }
}

void InviteSession::requestOffer() {
    if (mState != State::Connected) {
        refuse("requestOffer");
    }
    sendReinvite(nullptr);
}

void InviteSession::reject(int statusCode, const std::optional<WarningCategory>& warning) {
    if (statusCode < 300 || statusCode > 699) {
        throw UsageUseException("reject: " + std::to_string(statusCode) + " is no failure");
    }
    if (mState != State::ReceivedReinvite && mState != State::ReceivedReinviteNoOffer) {
        refuse("reject");
    }
    rejectReinvite(statusCode, warning);
}

void InviteSession::end(EndReason reason) {
    switch (mState) {
        case State::Terminated:
            ORLISK_LOG(g_inviteSessionChannel, orlisk::sev::debug) << L"end: session already ended";
            return;
        case State::UasAccepted:
        case State::UasAcceptedWaitingAnswer:
            // RFC 3261 15: the callee sends no BYE before the ACK of its 2xx (or its time-out).
            mEndAfterAck = reason;
            return;
        case State::UacAnsweredWithOffer:
        case State::SentReinviteAnswered:
            // The 2xx still needs its ACK; without an answer the session cannot go on.
            sendAck(mAckCSeq, nullptr);
            break;
        case State::ReceivedReinvite:
        case State::ReceivedReinviteNoOffer: respond(*mRemoteReinvite, 487); break;
        default: break;
    }
    sendBye(reason);
    terminate(TerminatedReason::LocalBye, nullptr);
}

void InviteSession::noteFlow(FlowKey flow) {
    if (mFlow == 0) {
        mFlow = flow;
    }
}

void InviteSession::flowTerminated(FlowKey flow) {
    if (flow == 0 || flow != mFlow || isTerminated()) {
        return;
    }
    ORLISK_LOG(g_inviteSessionChannel, orlisk::sev::info)
        << L"the connection of " << mDialog.getId().getCallId() << L" closed";
    mFlow = 0;
    mHandler.onFlowTerminated(getSessionHandle());
}

void InviteSession::dispatchRequest(const SipMessage& request) {
    switch (request.method()) {
        case BYE: onBye(request); return;
        case ACK: onAck(request); return;
        default: break;
    }
    if (isTerminated()) {
        respond(request, 481);
    } else if (request.method() == INVITE) {
        onReinvite(request);
    } else if (request.method() == INFO) {
        onInfo(request);
    } else if (request.method() == REFER) {
        onRefer(request);
    } else {
        ORLISK_LOG(g_inviteSessionChannel, orlisk::sev::info)
            << L"invite session takes no " << request.methodStr() << L", answered 501";
        respond(request, 501);
    }
}

void InviteSession::dispatchResponse(const SipMessage& response) {
    if (response.method() == BYE) {
        onByeResponse(response);
    } else if (response.method() == INVITE) {
        onReinviteResponse(response);
    } else if (response.method() == INFO) {
        onInfoResponse(response);
    } else if (response.method() == REFER) {
        onReferResponse(response);
    }
}

void InviteSession::transition(State next) {
    ORLISK_LOG(g_inviteSessionChannel, orlisk::sev::debug)
        << L"invite session " << getHandledId() << L" (" << mDialog.getId().getCallId() << L"): "
        << stateName(mState) << L" -> " << stateName(next);
    mState = next;
}

std::unique_ptr<SdpContents> InviteSession::sdpOf(const SipMessage& message) {
    const auto* sdp = dynamic_cast<const SdpContents*>(message.getContents());
    if (sdp == nullptr) {
        return nullptr;
    }
    auto copy = std::make_unique<SdpContents>(*sdp);
    static_cast<const SdpContents&>(*copy).session();
    return copy;
}

void InviteSession::setSdp(SipMessage& message, const SdpContents& sdp) {
    message.setContents(sdp);
}

void InviteSession::send(SipMessage& message) {
    mHandler.onReadyToSend(getSessionHandle(), message);
    if (message.isRequest()) {
        mDum.sendRequest(message, *mDialogSet.getUserProfile());
    } else {
        mDum.sendResponse(message);
    }
}

std::unique_ptr<SipMessage> InviteSession::makeResponse(const SipMessage& request, int code) const {
    auto response = Helper::makeResponse(request, code);
    response->header(h_To).param(p_tag) = mDialog.getId().getLocalTag();
    if (request.method() == INVITE && code > 100 && code < 300) {
        addContact(*response);
    }
    return response;
}

std::unique_ptr<SipMessage> InviteSession::makeRequest(MethodTypes method) {
    auto request = mDialog.makeRequest(method);
    if (method == INVITE) {
        addContact(*request);
    }
    return request;
}

void InviteSession::addContact(SipMessage& message) const {
    message.remove(h_Contacts);
    BaseCreator::addContact(message, *mDialogSet.getUserProfile());
}

void InviteSession::respond(const SipMessage& request, int code) {
    send(*makeResponse(request, code));
}

void InviteSession::sendOk(std::unique_ptr<SipMessage> ok) {
    stopOkRetransmission();
    send(*ok);
    mLastOk = std::move(ok);
    mOkInterval = std::chrono::milliseconds(Timer::T1);
    mOkTimer = mDum.getLoop().StartTimer(mOkInterval, false, [this] { retransmitOk(); });
    mAckTimer = mDum.getLoop().StartTimer(std::chrono::milliseconds(64 * Timer::T1), false,
                                          [this] { onAckTimeout(); });
}

void InviteSession::retransmitOk() {
    mOkTimer = 0;
    mDum.sendResponse(*mLastOk);
    mOkInterval = std::min(mOkInterval * 2, std::chrono::milliseconds(Timer::T2));
    mOkTimer = mDum.getLoop().StartTimer(mOkInterval, false, [this] { retransmitOk(); });
}

void InviteSession::stopOkRetransmission() {
    for (std::uint64_t* timer : {&mOkTimer, &mAckTimer}) {
        if (*timer != 0) {
            mDum.getLoop().StopTimer(*timer);
            *timer = 0;
        }
    }
}

void InviteSession::onAckTimeout() {
    mAckTimer = 0;
    stopOkRetransmission();
    ORLISK_LOG(g_inviteSessionChannel, orlisk::sev::info)
        << L"no ACK for the 2xx of " << mDialog.getId().getCallId() << L", session ends";
    // RFC 3261 13.3.1.4: the dialog is confirmed, but the session ends with a BYE.
    sendBye(EndReason::AckNotReceived);
    terminate(TerminatedReason::Timeout, nullptr);
}

void InviteSession::sendAck(std::uint32_t cseq, const SdpContents* answer) {
    auto ack = mDialog.makeRequest(ACK);
    ack->header(h_CSeq).sequence() = cseq;
    if (answer != nullptr) {
        setSdp(*ack, *answer);
    }
    send(*ack);
    mLastAck = std::move(ack);
}

void InviteSession::resendAck(const SipMessage& ok) {
    if (mLastAck && mLastAck->header(h_CSeq).sequence() == ok.header(h_CSeq).sequence()) {
        // RFC 3261 13.2.2.4: a retransmitted 2xx gets the same ACK again.
        mDum.sendRequest(*mLastAck, *mDialogSet.getUserProfile());
    }
}

void InviteSession::sendBye(EndReason reason) {
    stopOkRetransmission();
    auto bye = makeRequest(BYE);
    const std::string text = ReasonText(reason);
    if (!text.empty()) {
        bye->addHeaderText("Reason", text);
    }
    mByeSent = true;
    send(*bye);
}

void InviteSession::terminate(TerminatedReason reason, const SipMessage* message) {
    if (isTerminated()) {
        return;
    }
    transition(State::Terminated);
    stopOkRetransmission();
    stopSessionTimer();
    if (mGlareTimer != 0) {
        mDum.getLoop().StopTimer(mGlareTimer);
        mGlareTimer = 0;
    }
    mHandler.onTerminated(getSessionHandle(), reason, message);
    if (!mByeSent) {
        retire();
    }
}

void InviteSession::retire() {
    if (mRetired) {
        return;
    }
    mRetired = true;
    mRetiredDialog = mDialogSet.releaseDialog(mDialog.getId().getRemoteTag());
    mDialogSet.usageEnded(*this);
}

void InviteSession::rememberPeerSupported(const SipMessage& message) {
    if (message.exists(h_Supporteds)) {
        const auto& tags = message.header(h_Supporteds);
        mPeerSupported.assign(tags.begin(), tags.end());
    }
}

void InviteSession::agree(std::unique_ptr<SdpContents> local, std::unique_ptr<SdpContents> remote) {
    mCurrentLocalSdp = std::move(local);
    mCurrentRemoteSdp = std::move(remote);
    mProposedLocalSdp.reset();
    mProposedRemoteSdp.reset();
}

void InviteSession::refuse(const char* operation) const {
    ORLISK_LOG(g_inviteSessionChannel, orlisk::sev::info)
        << operation << L": not allowed in state " << stateName(mState);
    throw UsageUseException(std::string(operation) + ": not allowed in state " + stateName(mState));
}

void InviteSession::onBye(const SipMessage& bye) {
    respond(bye, 200);
    if (isTerminated()) {
        return;
    }
    if (isEarly()) {
        onPeerEndedEarly();
    }
    terminate(TerminatedReason::RemoteBye, &bye);
}

void InviteSession::onByeResponse(const SipMessage& response) {
    if (mByeSent && response.header(h_StatusLine).statusCode() >= 200) {
        retire();
    }
}

void InviteSession::onAck(const SipMessage& ack) {
    if (!mLastOk || mLastOk->header(h_CSeq).sequence() != ack.header(h_CSeq).sequence()) {
        ORLISK_LOG(g_inviteSessionChannel, orlisk::sev::debug) << L"stray ACK ignored";
        return;
    }
    stopOkRetransmission();
    if (mState != State::ReceivedReinviteSentOffer) {
        return;
    }
    std::unique_ptr<SdpContents> answer;
    try {
        answer = sdpOf(ack);
    } catch (const ParseException& e) {
        ORLISK_LOG(g_inviteSessionChannel, orlisk::sev::info)
            << L"malformed SDP in ACK: " << e.what();
    }
    if (!answer) {
        // RFC 3261 14.2: the ACK of a 2xx that carried an offer must carry the answer.
        sendBye(EndReason::IllegalNegotiation);
        terminate(TerminatedReason::Error, &ack);
        return;
    }
    agree(std::move(mProposedLocalSdp), std::move(answer));
    transition(State::Connected);
    mHandler.onAnswer(getSessionHandle(), ack, *mCurrentRemoteSdp);
}

}  // namespace sip
