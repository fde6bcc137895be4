#pragma once

#include <memory>
#include <string>

#include "engine/media/answermode.h"
#include "sipstack/dum/dialogsetid.h"
#include "sipstack/dum/handle.h"

namespace sip {
class InviteSession;
class NameAddr;
class SdpContents;
class SipMessage;
}  // namespace sip

namespace mdl {

struct ReplaceDialogInfo;

// The SIP side of one call as its media sees it: the INVITE dialog set of the call, through
// which offers and answers go. The call-session layer implements it; the SDP channel of the
// call holds it. Operations the INVITE usage cannot take in its state throw the stack's
// exception at once. GUI (engine) thread.
class ICallSession {
public:
    virtual ~ICallSession() = default;

    // The initial INVITE with `offer`; auto-answer asks the callee to answer at once, a
    // non-empty `requireTag` goes in Require.
    virtual void SendInvite(const sip::SdpContents& offer, AnswerMode answerMode,
                            const std::string& requireTag) = 0;
    // The initial INVITE with a Replaces header naming `dialog` (RFC 3891).
    virtual void SendInviteWithReplaces(const sip::SdpContents& offer,
                                        const ReplaceDialogInfo& dialog, bool earlyOnly) = 0;
    // The INVITE a received REFER asks for, reported on the REFER's `subscription` (RFC 3515).
    virtual void SendInviteFromRefer(const sip::SipMessage& refer, const sip::SdpContents& offer,
                                     sip::ServerSubscriptionHandle subscription) = 0;

    virtual void ProvideOffer(const sip::SdpContents& offer) = 0;
    virtual void ProvideAnswer(const sip::SdpContents& answer) = 0;
    // A re-INVITE without SDP (RFC 3261 14.1).
    virtual void RequestOffer() = 0;
    // Refuses the pending INVITE or offer; nothing without an INVITE usage.
    virtual void Reject(int statusCode) = 0;
    // 200 to the incoming INVITE.
    virtual void Accept() = 0;
    // A provisional response with early media to the incoming INVITE.
    virtual void Provisional(int statusCode) = 0;
    // Blind and attended transfer (RFC 3515, RFC 3891); nothing unless connected.
    virtual void Refer(const sip::NameAddr& target) = 0;
    virtual void ReferWithReplaces(const std::shared_ptr<ICallSession>& other) = 0;
    // A digit (10 "*", 11 "#") as an INFO with an application/dtmf-relay body.
    virtual void SendDtmf(int tone) = 0;
    // BYE, CANCEL or whatever ends the dialog set in its state.
    virtual void End() = 0;

    // The current INVITE usage (server, connected client or early dialog); null when none.
    virtual sip::InviteSession* GetInviteSession() = 0;
    // The usage's current local and remote SDP; an empty body when it holds none.
    virtual const sip::SdpContents& GetLocalSdp() = 0;
    virtual const sip::SdpContents& GetRemoteSdp() = 0;
    // Empty before the dialog set exists.
    virtual sip::DialogSetId GetDialogSetId() const = 0;
};

}  // namespace mdl
