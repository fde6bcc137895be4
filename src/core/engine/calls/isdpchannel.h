#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>

#include "engine/media/rtpdirection.h"
#include "sipstack/dum/handle.h"

namespace sip {
class NameAddr;
class SdpContents;
class SipMessage;
}  // namespace sip

namespace mdl {

class Contact;
class Session;
class VoiceChannel;

// The media and SIP side of one call as its call channel drives it: the SDP channel, which owns
// the call's SIP session and voice channel. The channel owns it; GUI thread only. Operations
// that send something throw the SIP stack's exceptions when the session's state forbids it.
class ISdpChannel {
public:
    virtual ~ISdpChannel() = default;

    // Empty before the call has a session.
    virtual std::shared_ptr<Session> GetSession() = 0;
    // Creates the outgoing call's session, builds the offer and sends the INVITE.
    virtual std::shared_ptr<Session> CreateSession() = 0;
    virtual std::wstring GetCallId() = 0;
    virtual sip::NameAddr GetRemoteNameAddr() = 0;
    // The far end as a contact: the target, or the caller's identity (anonymous when withheld).
    virtual std::shared_ptr<Contact> GetRemoteContact() = 0;
    // The "subject" parameter of the call's origin; empty when none.
    virtual std::wstring GetSubject() = 0;
    virtual bool IsCampOn() = 0;
    // Takes the peer's DTMF and service headers from a message of the call's dialog.
    virtual void ReadPeerHeaders(const sip::SipMessage& message) = 0;

    // Offer and answer.
    virtual bool IsMediaPossible(const sip::SdpContents& offer) = 0;
    // Keeps a copy of the peer's initial offer until the call is answered.
    virtual void SetRemoteOffer(const sip::SdpContents& offer) = 0;
    // Answers a re-offer and executes the media; false (offer rejected with 488) when the media
    // is not possible.
    virtual bool AnswerOffer(const sip::SdpContents& offer) = 0;
    // Answers the ringing INVITE: true when the kept offer was answered, false when an offer was
    // sent with the 200 instead.
    virtual bool DoRingingAnswer() = 0;
    // Gives an offer for an offerless re-INVITE.
    virtual void DoOfferRequired() = 0;
    // Executes the negotiated SDP of the answered session; false when the media cannot start.
    virtual bool ExecuteAnswer(sip::InviteSessionHandle session) = 0;
    virtual bool ExecuteCurrentSdps() = 0;
    // Early media of the outgoing call from the provisional response's SDP.
    virtual void ExecuteEarlyMedia(sip::ClientInviteSessionHandle session,
                                   const sip::SdpContents& earlySdp) = 0;
    // The peer holds the call: the local SDP's first medium is "recvonly" or "inactive".
    virtual bool IsHeldByRemote() = 0;

    // Hold and resume (RFC 3264 8.4) and the relay of music on hold. Each sends a re-offer:
    // the current local body with "inactive" / "sendrecv" audio;
    virtual void DoHold() = 0;
    virtual void DoUnhold() = 0;
    // `saved` (the local body from before a hold with music) with "sendrecv" audio;
    virtual void DoUnholdFromSdp(const sip::SdpContents& saved) = 0;
    // `offer` (the music-on-hold server's) under the call's origin, its version raised, with
    // "sendrecv" audio and every other medium refused.
    virtual void ForwardOffer(const sip::SdpContents& offer) = 0;
    virtual void ProvideAnswer(const sip::SdpContents& answer) = 0;
    // An offerless re-INVITE: the peer offers in its 2xx.
    virtual void RequestOffer() = 0;
    // The current local body of the call's dialog; empty without one.
    virtual sip::SdpContents GetLocalSdp() = 0;
    virtual void StartPlayout() = 0;
    virtual void StartSend() = 0;
    virtual void StopSend() = 0;
    // The direction later answers start from (RFC 3264 6.1), and the media run with now; for a
    // re-offer the far end refused, whose direction never took effect. Nothing is sent.
    virtual void SetRtpDirection(RtpDirection direction) = 0;

    // Responses and the end of the session.
    virtual void SendProvisional(int code) = 0;
    virtual void Reject(int code) = 0;
    // Deletes the voice channel and ends the session (BYE or CANCEL).
    virtual void ReleaseMedia() = 0;
    // Sends REFER with a Refer-To naming `other`'s dialog to replace (RFC 3891).
    virtual void ReferWithReplaces(const std::shared_ptr<Session>& other) = 0;

    // Media of the call.
    virtual VoiceChannel* GetVoiceChannel() = 0;
    virtual bool HasVoiceChannel() = 0;
    virtual void SetInputMute(bool mute) = 0;
    virtual bool IsInputMuted() = 0;
    virtual bool IsSending() = 0;
    virtual int GetSpeechInputLevel() = 0;
    virtual int GetSpeechOutputLevel() = 0;
    virtual int GetPerceivedQuality() = 0;
    // Plays a WAV file locally, looped, unless one is playing already.
    virtual void PlayAlertSound(const std::wstring& path) = 0;
    virtual void StopPlayingFile() = 0;
    // `callback` runs on the first RTP packet the voice channel receives.
    virtual boost::signals2::connection ConnectOnRTPPacket(std::function<void()> callback) = 0;

    // Transfers and in-call services.
    // Sends REFER to `target` with the implicit subscription (RFC 3515).
    virtual void Refer(const sip::NameAddr& target) = 0;
    // The queue or attendant group the call came from, with its named parameters
    // ("x-attendant-group", "x-queue-index", ...); false when the call has no origin.
    virtual bool GetCallOrigin(sip::NameAddr& origin,
                               std::map<std::wstring, std::wstring>& parameters) = 0;
    // RFC 4733 events, a SIP INFO or in-band tones, as the peer allows; false without media.
    virtual bool SendDtmf(int tone) = 0;
    virtual void StopSendAndPlayout() = 0;
    virtual void RestoreSendAndPlayout() = 0;
    virtual void StopPlayout() = 0;
    // The SDP channel of the call to `target` that a REFER from the peer of this call asks for.
    virtual std::unique_ptr<ISdpChannel> CreateReferredChannel(const sip::NameAddr& target) = 0;
    // Sends the INVITE that `refer` asks for; its progress goes to the referrer on
    // `subscription`.
    virtual std::shared_ptr<Session> CreateReferredSession(
        const sip::SipMessage& refer, sip::ServerSubscriptionHandle subscription) = 0;

    // Call set-up.
    // The SDP channel of `session`, an INVITE from `remote` that replaces or joins this call's
    // dialog (RFC 3891, RFC 3911), with send-and-receive audio.
    virtual std::unique_ptr<ISdpChannel> CreateReplacingChannel(std::shared_ptr<Session> session,
                                                                const sip::NameAddr& remote) = 0;
};

}  // namespace mdl
