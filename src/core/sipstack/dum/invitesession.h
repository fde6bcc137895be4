#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sipstack/dum/baseusage.h"
#include "sipstack/dum/dialogid.h"
#include "sipstack/dum/invitesessiontypes.h"
#include "sipstack/message/methodtypes.h"
#include "sipstack/message/nameaddr.h"
#include "sipstack/message/token.h"
#include "sipstack/message/warningcategory.h"
#include "sipstack/transport/flowkey.h"

namespace sip {

class Contents;
class Dialog;
class InviteSessionHandler;
class SdpContents;
class SipMessage;

// One INVITE dialog and the offer/answer exchange on it (RFC 3261 13-15, RFC 3264, RFC 6337):
// what both sides agreed on, what is proposed, re-INVITEs both ways with 491 glare handling,
// BYE both ways, and the ACK of every 2xx. ClientInviteSession and ServerInviteSession add what
// is particular to the caller's and the callee's side of the initial INVITE.
//
// Operations the current state does not allow throw UsageUseException at once and change
// nothing. Everything that happens is told to the InviteSessionHandler. Owned by its dialog
// set; the application holds handles. Used on the usage manager's thread, whose event loop runs
// its timers.
class InviteSession : public BaseUsage {
public:
    using OfferAnswerType = sip::OfferAnswerType;
    using EndReason = sip::EndReason;

    enum class State {
        UacEarly,                   // an early dialog of an INVITE this agent sent
        UacAnsweredWithOffer,       // its 2xx carried an offer; the ACK waits for the answer
        UasOffer,                   // the INVITE carried an offer, not answered yet
        UasOfferAnswered,           // the answer is given; it goes in a 1xx or the 2xx
        UasNoOffer,                 // the INVITE carried no offer; one is asked for
        UasOfferProvided,           // the offer is given; it goes in the 2xx
        UasAccepted,                // the 2xx is sent; the ACK is awaited
        UasAcceptedWaitingAnswer,   // the 2xx carried the offer; the ACK must bring the answer
        Connected,                  // confirmed, no offer under way
        SentReinvite,               // a re-INVITE with an offer is under way
        SentReinviteNoOffer,        // a re-INVITE without offer is under way
        SentReinviteAnswered,       // its 2xx carried an offer; the ACK waits for the answer
        ReceivedReinvite,           // a re-INVITE brought an offer, not answered yet
        ReceivedReinviteNoOffer,    // a re-INVITE asks for an offer
        ReceivedReinviteSentOffer,  // its 2xx carried the offer; the ACK must bring the answer
        Terminated
    };

    ~InviteSession() override;

    InviteSessionHandle getSessionHandle();
    State getState() const { return mState; }
    static const char* stateName(State state);
    // Before the dialog is confirmed (no 2xx yet).
    bool isEarly() const;
    // A 2xx was sent or received and the session has not ended.
    bool isAccepted() const;
    // Confirmed and not ended, with or without a re-INVITE under way.
    bool isConnected() const;
    bool isTerminated() const { return mState == State::Terminated; }

    const DialogId& getDialogId() const;
    // Where requests in the dialog go (the peer's Contact).
    const NameAddr& remoteTarget() const;
    // The option tags the peer listed in Supported in its last INVITE or 2xx.
    const std::vector<Token>& getPeerSupportedOptionTags() const { return mPeerSupported; }
    // The SDP both sides agreed on last; throw UsageUseException before the first exchange is
    // complete.
    bool hasLocalSdp() const { return mCurrentLocalSdp != nullptr; }
    bool hasRemoteSdp() const { return mCurrentRemoteSdp != nullptr; }
    const SdpContents& getLocalSdp() const;
    const SdpContents& getRemoteSdp() const;

    // Makes an offer: sends a re-INVITE when connected; answers a peer that asked for an offer.
    virtual void provideOffer(const SdpContents& offer);
    // Answers the peer's pending offer.
    virtual void provideAnswer(const SdpContents& answer);
    // Asks the peer for an offer with a re-INVITE without SDP (RFC 3261 14.1).
    void requestOffer();
    // Refuses the peer's pending re-INVITE with a final failure `statusCode` (300-699); the
    // session stays as it was.
    virtual void reject(int statusCode, const std::optional<WarningCategory>& warning = {});
    // Sends `contents` in an INFO (RFC 6086) once the session is connected. An INFO still
    // unanswered makes it wait in a queue (one non-INVITE request at a time); otherwise it goes
    // at once, onReadyToSend included, before this returns.
    void info(const Contents& contents);
    // Asks the peer, once connected, to send a request to `target` (REFER, RFC 3515), with
    // Referred-By naming this agent (RFC 3892). With `subscribe` the outcome comes in NOTIFYs
    // of the implicit "refer" subscription; without, "Refer-Sub: false" asks for none (RFC
    // 4488). The answer goes to onReferAccepted or onReferRejected.
    void refer(const NameAddr& target, bool subscribe = true);
    // Attended transfer (RFC 3891 7.1): as refer, with a Replaces header embedded in the
    // Refer-To naming the dialog of `sessionToReplace`, so that the INVITE the peer sends to
    // `target` takes that call's place at its far end. Throws UsageUseException when
    // `sessionToReplace` is gone or ended.
    void refer(const NameAddr& target, InviteSessionHandle sessionToReplace, bool subscribe = true);
    // Answers the peer's REFER without subscription (Refer-Sub: false, RFC 4488) being reported
    // by onReferNoSub: a 2xx that says no NOTIFY will follow, or a failure.
    void acceptReferNoSub(int statusCode = 202);
    void rejectReferNoSub(int statusCode = 603);
    // A NOTIFY in the dialog that no subscription took: the first of a sent REFER's implicit
    // subscription makes it. False when it names no REFER of this session.
    bool dispatchReferNotify(const SipMessage& notify);
    // Answers the peer's INFO being reported by onInfo.
    void acceptNIT(int statusCode = 200);
    void rejectNIT(int statusCode = 488);

    // Ends the session: BYE when confirmed, CANCEL or a final failure while early.
    void end() override { end(EndReason::NotSpecified); }
    virtual void end(EndReason reason);

    // The session interval (RFC 4028) in seconds agreed in the last 2xx; 0 when none runs.
    unsigned getSessionInterval() const { return mSessionInterval; }
    // Whether this agent sends the refreshes.
    bool isSessionRefresher() const { return mWeRefresh; }
    // The lowest session interval this agent accepts (RFC 4028 4, Min-SE's default).
    static constexpr unsigned kMinSessionInterval = 90;

    // The connection the session uses; 0 while unknown.
    FlowKey getFlow() const { return mFlow; }
    // A message of the session came over `flow`.
    void noteFlow(FlowKey flow);
    // The connection `flow` closed; the handler is told when the session used it.
    void flowTerminated(FlowKey flow);

    // A request in the dialog, after the dialog checked its CSeq.
    void dispatchRequest(const SipMessage& request);
    // A response to a request this session sent in the dialog.
    void dispatchResponse(const SipMessage& response);

protected:
    InviteSession(DialogUsageManager& dum, DialogSet& dialogSet, Dialog& dialog,
                  InviteSessionHandler& handler, State initial);

    // Every state change goes through here, so a log shows the path each call took.
    void transition(State next);
    // The SDP of a message, parsed; null when it has none. Throws ParseException when the SDP
    // is malformed.
    static std::unique_ptr<SdpContents> sdpOf(const SipMessage& message);
    static void setSdp(SipMessage& message, const SdpContents& sdp);

    // onReadyToSend, then out.
    void send(SipMessage& message);
    // A response in the dialog: the dialog's local tag, plus Contact on 1xx-2xx to INVITE.
    std::unique_ptr<SipMessage> makeResponse(const SipMessage& request, int code) const;
    std::unique_ptr<SipMessage> makeRequest(MethodTypes method);
    void addContact(SipMessage& message) const;
    void respond(const SipMessage& request, int code);
    // Sends a 2xx to an INVITE and keeps sending it until the ACK comes (RFC 3261 13.3.1.4).
    void sendOk(std::unique_ptr<SipMessage> ok);
    void stopOkRetransmission();
    // The ACK of the 2xx to the INVITE with sequence number `cseq`, kept for retransmitted 2xx.
    void sendAck(std::uint32_t cseq, const SdpContents* answer);
    void resendAck(const SipMessage& ok);
    void sendBye(EndReason reason);
    // The session is over: onTerminated, then it goes once nothing is awaited any more.
    void terminate(TerminatedReason reason, const SipMessage* message);
    // Hands the dialog and this session to the dialog set for deletion after the callback.
    void retire();
    void rememberPeerSupported(const SipMessage& message);
    void agree(std::unique_ptr<SdpContents> local, std::unique_ptr<SdpContents> remote);
    [[noreturn]] void refuse(const char* operation) const;

    // Session timers (invitesessiontimer.cpp).
    bool sessionTimersSupported() const;
    // The interval and refresher from a 2xx this agent received, and the timer started.
    void takeSessionTimer(const SipMessage& ok);
    // What a received INVITE asked for, written into this agent's 2xx, and the timer started.
    void answerSessionTimer(const SipMessage& invite, SipMessage& ok);
    void addSessionExpires(SipMessage& reinvite) const;
    void stopSessionTimer();

    // Whether this agent sent the initial INVITE (and so owns the Call-ID, RFC 3261 14.1).
    virtual bool isCaller() const = 0;
    // Particular to each side; the defaults handle a confirmed dialog.
    virtual void onAck(const SipMessage& ack);
    // The peer ended the session (BYE) before this agent's 2xx went out.
    virtual void onPeerEndedEarly() {}

    InviteSessionHandler& mHandler;
    Dialog& mDialog;
    State mState;
    std::unique_ptr<SdpContents> mCurrentLocalSdp;
    std::unique_ptr<SdpContents> mCurrentRemoteSdp;
    std::unique_ptr<SdpContents> mProposedLocalSdp;
    std::unique_ptr<SdpContents> mProposedRemoteSdp;
    std::vector<Token> mPeerSupported;
    // end() was asked for while a BYE may not be sent yet (2xx not acknowledged).
    std::optional<EndReason> mEndAfterAck;
    // The CSeq of the 2xx whose ACK waits for this agent's answer.
    std::uint32_t mAckCSeq = 0;

private:
    void onBye(const SipMessage& bye);
    void onByeResponse(const SipMessage& response);
    void retransmitOk();
    void onAckTimeout();

    // Re-INVITE, both ways (invitesessionreinvite.cpp).
    void sendReinvite(const SdpContents* offer);
    void onReinvite(const SipMessage& reinvite);
    void onReinviteResponse(const SipMessage& response);
    void onReinviteSuccess(const SipMessage& response);
    void onReinviteFailure(const SipMessage& response);
    void answerReinvite(const SdpContents& answer);
    void offerInReinviteAnswer(const SdpContents& offer);
    void rejectReinvite(int statusCode, const std::optional<WarningCategory>& warning);
    void startGlareTimer();
    void onGlareTimer();

    std::string chooseRefresher() const;
    void startSessionTimer();
    void onSessionTimer();

    // INFO, both ways (invitesessioninfo.cpp).
    void sendNextInfo();
    void onInfo(const SipMessage& info);
    void onInfoResponse(const SipMessage& response);
    void answerNit(int statusCode);

    // REFER received (invitesessionrefer.cpp).
    void onRefer(const SipMessage& refer);
    void onReferResponse(const SipMessage& response);
    void onReferNoSub(const SipMessage& refer);
    void answerReferNoSub(int statusCode);

    // A REFER this session sent, until its answer and its subscription's first NOTIFY came.
    struct SentRefer {
        std::uint32_t cseq;
        bool subscribe;
        bool answered;
    };
    std::vector<SentRefer> mSentRefers;

    std::deque<std::unique_ptr<Contents>> mInfoQueue;
    // The CSeq of this agent's INFO under way; 0 when none is.
    std::uint32_t mInfoCSeq = 0;
    // The peer's REFER without subscription while onReferNoSub runs, until it is answered.
    std::unique_ptr<SipMessage> mRemoteReferNoSub;
    // The peer's INFO while onInfo runs, until it is answered.
    std::unique_ptr<SipMessage> mRemoteInfo;
    std::unique_ptr<SipMessage> mLastOk;
    std::unique_ptr<SipMessage> mLastAck;
    std::unique_ptr<SipMessage> mLocalReinvite;
    std::unique_ptr<SipMessage> mRemoteReinvite;
    // The offer of a re-INVITE that got 491, sent again when the glare timer fires; null for a
    // re-INVITE without offer.
    std::unique_ptr<SdpContents> mGlareOffer;
    std::chrono::milliseconds mOkInterval{0};
    std::uint64_t mOkTimer = 0;
    std::uint64_t mAckTimer = 0;
    std::uint64_t mGlareTimer = 0;
    FlowKey mFlow = 0;
    unsigned mSessionInterval = 0;
    bool mWeRefresh = false;
    // The re-INVITE under way only refreshes the session timer.
    bool mRefreshing = false;
    std::uint64_t mSessionTimer = 0;
    bool mByeSent = false;
    bool mRetired = false;
    std::unique_ptr<Dialog> mRetiredDialog;
};

}  // namespace sip
