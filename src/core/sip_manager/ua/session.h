#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/container/flat_map.hpp>

#include "orliskutils/lazysignal.h"
#include "sip_manager/ua/answermode.h"
#include "sipstack/dum/dialogsetid.h"
#include "sipstack/dum/handle.h"
#include "sipstack/dum/invitesessiontypes.h"
#include "sipstack/message/nameaddr.h"
#include "sipstack/message/token.h"

namespace sip {
class Contents;
class DialogUsageManager;
class InviteSession;
class SdpContents;
class SipMessage;
class UserProfile;
class WarningCategory;
}  // namespace sip

namespace mdl {

class InfoTransactionHandle;
class InviteAppDialogSet;
struct ReplaceDialogInfo;

// One SIP call: the INVITE dialog set of one outgoing or incoming call, seen by the rest of the
// engine as one object. It sends the initial INVITE, answers, rejects, ends and transfers the
// call, exchanges offers and answers, adds the program's session headers to every message of
// the call and reports every event of its dialogs as a signal.
//
// Made only by the session factory and owned through shared pointers by the engine objects of
// the call; its dialog set holds a weak pointer back, through which the invite-session and
// REFER handlers reach it. Dropping the last owner hangs up whatever is still up. Everything
// runs on the GUI thread, where the dialog usage manager is processed; listeners may call back
// into the session.
class Session {
public:
    using TerminatedReason = sip::TerminatedReason;
    using OfferAnswerType = sip::OfferAnswerType;

    // An outgoing call to `target`; nothing is sent until one of the Send... operations.
    Session(sip::DialogUsageManager* dum, std::shared_ptr<sip::UserProfile> profile,
            const sip::NameAddr& target);
    // An incoming call: takes the peer's identity and the program's headers from `invite`.
    Session(sip::DialogUsageManager* dum, std::shared_ptr<sip::UserProfile> profile,
            sip::ServerInviteSessionHandle server, const sip::SipMessage& invite);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The dialog set the session's messages go through. An outgoing session keeps the set
    // until its INVITE is sent, when the usage manager takes it over.
    void SetAppDialogSet(InviteAppDialogSet* dialogSet);
    void SetAppDialogSet(std::unique_ptr<InviteAppDialogSet> dialogSet);

    // The initial INVITE; each may be called once, on an outgoing session. `offer` may be null
    // (the offer then comes in the 2xx). AnswerMode::Auto asks the callee to answer at once; a
    // non-empty `requireTag` is put into Require.
    void SendInvite(const sip::SdpContents* offer, const AnswerMode* answerMode,
                    const std::string& requireTag);
    void SendOfferlessInvite(const std::string& requireTag);
    // An INVITE that takes the place of `dialog` at its peer (RFC 3891).
    void SendInviteWithReplaces(const sip::SdpContents* offer, const ReplaceDialogInfo* dialog,
                                bool earlyOnly);
    // The INVITE a received REFER asks for, to its Refer-To target, with the program's headers
    // the Refer-To carries; its progress goes to the referrer on `subscription`.
    void SendInviteFromRefer(const sip::SipMessage& refer, const sip::SdpContents* offer,
                             sip::ServerSubscriptionHandle subscription);

    // The program's headers of every message of a call whose session id is `sessionId` (none
    // when empty).
    static void AddSessionHeaders(sip::SipMessage& message, const std::string& sessionId);

    // Incoming calls only: the stack's handle exception reaches the caller otherwise.
    void Provisional(int statusCode);
    // Incoming calls only: the caller heard 180 before the session was made (the stack answered
    // it on its own thread); Provisional(180) then sends nothing new.
    bool RangEarly() const;
    void Accept();
    // Turns down the INVITE or a re-INVITE; nothing without a current invite session.
    void Reject(int statusCode, const sip::WarningCategory* warning);
    // Hangs up: BYE when connected, CANCEL while an outgoing call is unanswered. An incoming
    // call that is not accepted is left alone (Reject turns it down).
    void End();

    // Called only while a current invite session exists; the stack's UsageUseException reaches
    // the caller when its state does not allow the operation.
    void ProvideOffer(const sip::SdpContents& offer);
    void ProvideAnswer(const sip::SdpContents& answer);
    void RequestOffer();

    // Sends a DTMF digit (0-9, 10 "*", 11 "#") in an INFO (application/dtmf-relay); nothing
    // when the dialog's state allows no INFO.
    void SendDtmf(int digit);
    // Blind transfer: REFER to `target` with the implicit subscription; only when connected.
    void Refer(const sip::NameAddr& target);
    // Attended transfer: REFER to `other`'s peer, with Replaces naming `other`'s dialog; only
    // when both calls have a dialog and this one is connected.
    void ReferWithReplaces(const std::shared_ptr<Session>& other);

    // Recording by the server: sends "Record: on" or "Record: off" in an INFO. The handle
    // reports the answer; null when no INFO could go out at once.
    std::shared_ptr<InfoTransactionHandle> StartRecording(bool on);
    // 2: the peer refused recording (Unsupported); 1: it supports it; 0: unknown.
    int GetRecordingSupport() const;

    // The current invite session: the incoming one, else the answered outgoing dialog, else
    // the first early dialog; null when there is none.
    sip::InviteSession* GetInviteSession() const;
    // The agreed SDP; an empty one before the first exchange completed.
    const sip::SdpContents& GetLocalSdp() const;
    const sip::SdpContents& GetRemoteSdp() const;
    sip::DialogSetId GetDialogSetId() const;
    sip::AppDialogSetHandle GetAppDialogSetHandle() const { return dialogSet_; }
    const sip::NameAddr& GetRemoteTarget() const { return remoteTarget_; }
    const sip::NameAddr& GetRemoteParty() const { return remoteParty_; }
    std::string GetOriginalTargetUser() const { return originalTargetUser_; }
    const std::string& GetSessionId() const { return sessionId_; }
    bool RemoteSupportsOption(const std::string& optionTag) const;
    // The body of the last NOTIFY sent on the subscription of a REFER this call received.
    void SetReferBody(const sip::Contents* body);
    sip::Contents* GetReferBody() const { return referBody_.get(); }

    // Callbacks of the invite-session and REFER handlers, once they found this session.
    void OnNewSession(sip::ClientInviteSessionHandle handle, OfferAnswerType type,
                      const sip::SipMessage& message);
    void OnProvisional(sip::ClientInviteSessionHandle handle, const sip::SipMessage& message);
    void OnEarlyMedia(sip::ClientInviteSessionHandle handle, const sip::SipMessage& message,
                      const sip::SdpContents& sdp);
    void OnOutgoingConnected(sip::ClientInviteSessionHandle handle, const sip::SipMessage& message);
    void OnIncomingConnected(sip::InviteSessionHandle handle, const sip::SipMessage& message);
    void OnFailure(sip::ClientInviteSessionHandle handle, const sip::SipMessage& message);
    void OnTerminated(sip::InviteSessionHandle handle, TerminatedReason reason,
                      const sip::SipMessage* message);
    void onRedirected(sip::ClientInviteSessionHandle handle, const sip::SipMessage& message);
    void OnAnswer(sip::InviteSessionHandle handle, const sip::SipMessage& message,
                  const sip::SdpContents& sdp);
    void OnOffer(sip::InviteSessionHandle handle, const sip::SipMessage& message,
                 const sip::SdpContents& sdp);
    void OnOfferRequired(sip::InviteSessionHandle handle, const sip::SipMessage& message);
    void OnOfferRejected(sip::InviteSessionHandle handle, const sip::SipMessage* message);
    void OnRemoteSdpChanged(sip::InviteSessionHandle handle, const sip::SipMessage& message,
                            const sip::SdpContents& sdp);
    void OnInfo(sip::InviteSessionHandle handle, const sip::SipMessage& message);
    void OnInfoSuccess(sip::InviteSessionHandle handle, const sip::SipMessage& message);
    void OnInfoFailure(sip::InviteSessionHandle handle, const sip::SipMessage& message);
    void OnRefer(sip::InviteSessionHandle handle, sip::ServerSubscriptionHandle subscription,
                 const sip::SipMessage& message);
    void OnReferAccepted(sip::InviteSessionHandle handle,
                         sip::ClientSubscriptionHandle subscription,
                         const sip::SipMessage& message);
    void OnReferRejected(sip::InviteSessionHandle handle, const sip::SipMessage& message);
    void OnReferNewSubscription(sip::ClientSubscriptionHandle handle,
                                const sip::SipMessage& message);
    void OnReferUpdateActive(sip::ClientSubscriptionHandle handle, const sip::SipMessage& message,
                             bool outOfOrder);
    void OnReferSubscriptionTerminated(sip::ClientSubscriptionHandle handle,
                                       const sip::SipMessage* message);
    void OnReplaced(const std::shared_ptr<Session>& replacement, const sip::SipMessage& invite,
                    bool join);
    void OnReadyToSend(sip::InviteSessionHandle handle, sip::SipMessage& message);

    // Made when first connected: most calls hear a few of them.
    orlisk::LazySignal<void(TerminatedReason, const sip::SipMessage*)> SignalTerminated;
    orlisk::LazySignal<void(sip::InviteSessionHandle, const sip::SipMessage&,
                            const sip::SdpContents&)>
        SignalAnswer;
    orlisk::LazySignal<void(sip::InviteSessionHandle, const sip::SipMessage&,
                            const sip::SdpContents&)>
        SignalRemoteSdpChanged;
    orlisk::LazySignal<void(const sip::SipMessage&, const sip::SdpContents&)> SignalOffer;
    orlisk::LazySignal<void(OfferAnswerType, const sip::SipMessage&)> SignalNewSession;
    orlisk::LazySignal<void(const sip::SipMessage&)> SignalConnectedUac;
    orlisk::LazySignal<void(const sip::SipMessage&)> SignalConnectedUas;
    // The message is null when the offer got no response.
    orlisk::LazySignal<void(const sip::SipMessage*)> SignalOfferRejected;
    orlisk::LazySignal<void(const sip::SipMessage&)> SignalInfo;
    orlisk::LazySignal<void(const sip::SipMessage&)> SignalFailure;
    orlisk::LazySignal<void(const sip::SipMessage&)> SignalProvisional;
    orlisk::LazySignal<void(sip::ClientInviteSessionHandle, const sip::SipMessage&,
                            const sip::SdpContents&)>
        SignalEarlyMedia;
    orlisk::LazySignal<void(const sip::SipMessage&)> SignalReferAccepted;
    orlisk::LazySignal<void(const sip::SipMessage&)> SignalReferRejected;
    // The new session, its INVITE, and true for Join (false for Replaces).
    orlisk::LazySignal<void(std::shared_ptr<Session>, const sip::SipMessage&, bool)> SignalReplaced;
    orlisk::LazySignal<void(const sip::SipMessage&)> SignalOfferRequired;
    // Listeners may add headers to the message about to leave.
    orlisk::LazySignal<void(sip::SipMessage&)> SignalReadyToSend;
    orlisk::LazySignal<void(sip::ServerSubscriptionHandle, const sip::SipMessage&)> SignalRefer;
    orlisk::LazySignal<void(sip::ClientSubscriptionHandle, const sip::SipMessage&)>
        SignalReferNewSubscription;
    // The message is null when the subscription ended without a NOTIFY (ended here, or its
    // dialog went).
    orlisk::LazySignal<void(sip::ClientSubscriptionHandle, const sip::SipMessage*)>
        SignalReferSubscriptionTerminated;
    orlisk::LazySignal<void(sip::ClientSubscriptionHandle, const sip::SipMessage&, bool)>
        SignalReferUpdateActive;

private:
    void SendInitialInvite(const sip::SdpContents* offer,
                           const std::function<void(sip::SipMessage&)>& decorate);
    void SetSessionTimerRefresher(sip::SipMessage& invite) const;
    void TakeUnsupported(const sip::SipMessage& message);
    void NoteRecordingRequest(sip::SipMessage& info);
    void ReportRecordingOutcome(const sip::SipMessage& message, bool success);

    // Flat maps: they hold a few entries at most, and keep a session under the kilobyte above
    // which glibc merges its fast bins before it allocates.
    boost::container::flat_map<std::uint64_t, sip::ClientInviteSessionHandle> earlyDialogs_;
    boost::container::flat_map<std::uint32_t, std::weak_ptr<InfoTransactionHandle>>
        recordingTransactions_;
    std::shared_ptr<InfoTransactionHandle> pendingRecording_;
    sip::ServerInviteSessionHandle server_;
    sip::ClientInviteSessionHandle connected_;
    sip::AppDialogSetHandle dialogSet_;
    // An outgoing session's dialog set until its INVITE hands it to the usage manager.
    std::unique_ptr<InviteAppDialogSet> unsentDialogSet_;
    sip::NameAddr remoteTarget_;
    sip::NameAddr remoteParty_;
    sip::DialogUsageManager* dum_;
    std::shared_ptr<sip::UserProfile> profile_;
    bool endRequested_ = false;
    std::unique_ptr<sip::Contents> referBody_;
    std::vector<sip::Token> peerUnsupported_;
    std::string originalTargetUser_;
    std::string sessionId_;
};

}  // namespace mdl
