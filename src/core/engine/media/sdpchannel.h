#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <boost/signals2/connection.hpp>

#include "engine/media/codecnegotiator.h"
#include "engine/media/preferedrtpencryptionlevel.h"
#include "engine/media/replacecallinfo.h"
#include "engine/media/rtpdirection.h"
#include "engine/media/rtpencryptionlevel.h"
#include "sip_manager/ua/answermode.h"
#include "sipstack/dum/handle.h"
#include "sipstack/message/nameaddr.h"

namespace sip {
class InviteSession;
class SdpContents;
class SdpMedium;
class SipMessage;
}  // namespace sip

namespace mdl {

class Codec;
class Contact;
class IMediaAccount;
class IndividualContact;
class RemoteId;
class Session;
class VoiceChannel;
class VoiceEngine;

// The media half of one SIP call: owns the call's session and voice channel, builds the SDP
// offers and answers of the call (RFC 3264), sends them through the session and applies every
// negotiated pair of bodies to the voice channel (media execution). The call channels drive it
// from their state machines. SDP from the peer is checked before it is used: a body with
// unusable ports, payload types or addresses is refused like one without a common codec.
// Engine (GUI) thread only; no lock.
class SdpChannel {
public:
    using EncryptionLevelSlot = std::function<void(const RTPEncryptionLevel&)>;
    // Makes (or shares) the voice engine for the call's media; null or GipsException when none
    // can be had.
    using VoiceEngineMaker = std::function<std::shared_ptr<VoiceEngine>()>;

    // An outgoing call to `target`, replacing `replace`'s dialog when given; the session comes
    // with CreateSession.
    SdpChannel(IMediaAccount& account, std::shared_ptr<VoiceEngine> voiceEngine,
               const sip::NameAddr& target, const ReplaceCallInfo* replace,
               const RtpDirection& direction, const AnswerMode& answerMode,
               const PreferedRTPEncryptionLevel& encryptionLevel);
    // An incoming call from `caller` on its already created session.
    SdpChannel(IMediaAccount& account, std::shared_ptr<VoiceEngine> voiceEngine,
               const sip::NameAddr& caller, std::shared_ptr<Session> session,
               const RtpDirection& direction, const PreferedRTPEncryptionLevel& encryptionLevel);
    // As above, with no media until the call needs them (its answer, a local offer, media to
    // execute): a ringing call checks offers with `negotiator`, the one the engine will have,
    // and `makeEngine` gives the engine when the media are first needed.
    SdpChannel(IMediaAccount& account, VoiceEngineMaker makeEngine, CodecNegotiator negotiator,
               const sip::NameAddr& caller, std::shared_ptr<Session> session,
               const RtpDirection& direction, const PreferedRTPEncryptionLevel& encryptionLevel);
    // The call to `target` that a REFER of the peer on `referring`'s call asks for; the session
    // comes with CreateReferredSession.
    SdpChannel(IMediaAccount& account, const SdpChannel& referring, const sip::NameAddr& target,
               const RtpDirection& direction);
    // An incoming INVITE that replaces `replaced`'s call, on its `session`, from `remote`.
    SdpChannel(IMediaAccount& account, const SdpChannel& replaced, std::shared_ptr<Session> session,
               const sip::NameAddr& remote, const RtpDirection& direction);
    // The recording leg of a recorded call; the session comes with CreateSession.
    SdpChannel(IMediaAccount& account, std::shared_ptr<VoiceEngine> voiceEngine,
               const sip::NameAddr& target, const RtpDirection& direction,
               const PreferedRTPEncryptionLevel& encryptionLevel);
    // Stops the media; the SIP session is not ended (ReleaseMedia does that).
    virtual ~SdpChannel();
    SdpChannel(const SdpChannel&) = delete;
    SdpChannel& operator=(const SdpChannel&) = delete;

    // The first local offer; also keeps a send-and-receive copy for early media.
    sip::SdpContents CreateInitialLocalSdp(const PreferedRTPEncryptionLevel& level,
                                           const RtpDirection& direction);
    // Creates the outgoing session and sends the INVITE with the first offer.
    std::shared_ptr<Session> CreateSession();
    std::shared_ptr<Session> CreateReferredSession(const sip::SipMessage& refer,
                                                   sip::ServerSubscriptionHandle subscription);

    // Re-offers of the current local body with "inactive" / "sendrecv" audio (a hold never
    // offers "sendonly"); the media change when the answer is executed.
    void DoHold();
    void DoUnhold();
    // A re-offer with `body`'s media and "sendrecv" audio.
    void ReofferFromSdp(const sip::SdpContents& body);
    // A re-offer of `body` under the origin and session name of the current local body, with
    // "inactive" audio when `hold`, else "sendrecv".
    void SendReofferWithCurrentOrigin(sip::SdpContents body, bool hold = false);
    // The peer sent an INVITE or re-INVITE without SDP: offers "sendrecv".
    void DoOfferRequired();
    // Answers the peer's re-offer and executes the result, or refuses it with 488 when the
    // engine cannot serve it; true when answered.
    bool DoRemoteOffer(const sip::SdpContents& offer);
    // Keeps the INVITE's offer until the user answers.
    void SetRemoteOffer(const sip::SdpContents& offer);
    // Whether `body` (or the kept offer; false without one) can be served at this call's
    // encryption level, its addresses, ports and payload types included.
    bool IsMediaPossible(const sip::SdpContents& body) const;
    bool IsMediaPossible() const;
    // The user answers the incoming call: with the kept offer, answers, accepts and executes
    // (true unless the media could not be started); without one, sends an offer in the 200 and
    // returns false (the answer comes with the ACK).
    bool DoRingingAnswer();
    // Early media of the outgoing call: while `usage` is early, the first offer against the
    // provisional response's `earlySdp`; otherwise stops the media. False when media that the
    // peer's body allows could not be started.
    bool DoEarlyMedia(sip::ClientInviteSessionHandle usage, const sip::SdpContents& earlySdp);
    // Re-executes the current bodies locally with a new direction; nothing is sent.
    bool ExecuteWithDirection(const RtpDirection& direction);
    // Executes the current local and remote body of the call's (or the given) INVITE usage.
    bool ExecuteSessionSdps();
    bool ExecuteSessionSdps(sip::InviteSessionHandle usage);
    // Applies a negotiated pair to the voice channel. False when the peer's body cannot be
    // served (nothing changes then) or when media it allows could not be started; an unchanged
    // pair is not applied again.
    bool ExecuteSdps(const sip::SdpContents& local, const sip::SdpContents* remote);
    // A fresh body from `body` with the engine's codecs (the matched ones against `remote`) and
    // `direction`, narrowed by `remote`.
    sip::SdpContents GenerateNewSdpFromLocalSdpWithDirection(sip::SdpContents body,
                                                             const RtpDirection& direction,
                                                             const sip::SdpContents* remote) const;
    // The peer holds the call: the current local audio is "recvonly" or "inactive".
    bool IsLocalSdpOnHold();

    // RFC 4733 events when both sides listed telephone-event, else a SIP INFO when the peer
    // asked for out-of-band DTMF ("X-Orlisk-DTMF"), else in-band tones. False without media or
    // a way to send.
    bool SendDtmf(int tone);
    // Remembers the peer's "X-Orlisk-DTMF" and "X-Orlisk-Service" headers.
    void ReadPeerHeaders(const sip::SipMessage& message);
    bool IsCampOn() const;
    // The "subject" parameter of the replaced dialog; empty without one.
    std::wstring GetSubject() const;
    // The far end and parameters of the dialog this call replaces; false when it replaces none.
    bool GetReplaceRemoteId(sip::NameAddr& remoteId,
                            std::map<std::wstring, std::wstring>& parameters) const;
    // The Call-ID of the call's dialog set; empty without a session.
    std::wstring GetCallId() const;

    std::shared_ptr<Session> GetSession() const { return session_; }
    IMediaAccount& GetAccount() const { return account_; }
    // The far end: the target of an outgoing call, the caller of an incoming one.
    const sip::NameAddr& GetRemote() const { return remote_; }
    // The far end as a contact: the target, or the caller's identity (anonymous when withheld).
    std::shared_ptr<Contact> GetRemoteContact() const;
    const sip::SdpContents& GetLocalSdp();
    bool GetInputMute() const { return inputMuted_; }
    // Null after ReleaseMedia, and before a call made without media needs them.
    VoiceChannel* GetVoiceChannel() const { return voiceChannel_.get(); }
    // Null likewise.
    const std::shared_ptr<VoiceEngine>& GetVoiceEngine() const { return voiceEngine_; }
    // The protection of the running media; kMediaNotNegotiated until media were executed.
    RTPEncryptionLevel GetRtpEncryptionLevel() const { return mediaEncryption_; }
    PreferedRTPEncryptionLevel GetEncryptionLevel() const { return encryptionLevel_; }
    RtpDirection GetDirection() const { return direction_; }

    // `slot` runs on the engine thread when the first RTP of the peer arrives.
    boost::signals2::connection ConnectOnRTPPacket(std::function<void()> slot);
    // `slot` runs with the level of every execution that reached the encryption step; it must
    // not start another execution of this channel.
    boost::signals2::connection ConnectOnEncryptionLevelChanged(EncryptionLevelSlot slot);

    // Deletes the voice channel (its port and keys go with it), lets the engine go and ends the
    // SIP session. Afterwards only the session operations and the getters may be used.
    void ReleaseMedia();

    // Forwarders to the session; its exceptions reach the caller.
    void ProvideAnswer(const sip::SdpContents& answer);
    void RequestOffer();
    void Reject(int statusCode);
    void Provisional(int statusCode);
    void Refer(const sip::NameAddr& target);
    void ReferWithReplaces(const std::shared_ptr<Session>& other);

    // Forwarders to the voice channel: nothing after ReleaseMedia; GipsException reaches the
    // caller. A mute set before the media exist is applied when they are made.
    void SetInputMute(bool mute);
    // Plays a WAV file locally in a loop, unless one already plays.
    void StartPlayingFile(const std::wstring& path);
    void StopPlayingFile();
    void StartPlayout();
    void StopPlayout();
    void StartSend();
    void StopSend();
    void StopSendAndPlayout();
    void RestartSendAndPlayout();

private:
    // A digit as RFC 4733 event or in-band tone; false when the voice engine refuses it.
    bool SendDtmfMedia(int tone, bool outOfBand);
    struct Signals;

    // `remoteId` names the peer: a caller's identity is read differently from a dialled target's.
    // With a null `voiceEngine`, the media wait for `makeEngine`.
    SdpChannel(IMediaAccount& account, std::shared_ptr<VoiceEngine> voiceEngine,
               VoiceEngineMaker makeEngine, std::optional<CodecNegotiator> negotiator,
               const sip::NameAddr& remote, const RemoteId& remoteId,
               PreferedRTPEncryptionLevel encryptionLevel, RtpDirection direction,
               AnswerMode answerMode);

    // One local audio medium against the peer's chosen audio medium (none when the peer has
    // none or refused it); false when the media cannot run.
    bool ExecuteMediaAudio(const sip::SdpContents& local, const sip::SdpMedium& localMedium,
                           const sip::SdpContents* remote, const sip::SdpMedium* remoteMedium);
    bool IsUnchanged(const sip::SdpContents& local, const sip::SdpMedium& localMedium,
                     const sip::SdpContents* remote, const sip::SdpMedium* remoteMedium) const;
    void SendReoffer(sip::SdpContents body, bool hold);
    // Makes `answer`, built from the current local body, answer `offer`'s audio (RFC 3264 6):
    // the offer's transport, port 0 for a disabled stream, keys for the peer's usable suite
    // (ours kept while the suite and tag stay) and none without one. False when an "RTP/SAVP"
    // offer cannot be answered with keys.
    bool FitAnswerToOffer(sip::SdpContents& answer, const sip::SdpContents& offer) const;
    // The engine's negotiator, or the stand-in one while the media wait.
    const CodecNegotiator& Negotiator() const;
    // Makes the waiting media; GipsException when no engine can be had.
    void MakeMedia();
    // As MakeMedia, false (logged) instead of the exception.
    bool TryMakeMedia();
    void RequireVoiceChannel() const;
    void RequireVoiceEngine() const;
    void RequireSession() const;
    void RaiseEncryptionLevel(RTPEncryptionLevel level);
    // Unregisters the coders of the current AMR or AMR-WB description and deletes it.
    void RetireCodec();

    IMediaAccount& account_;
    PreferedRTPEncryptionLevel encryptionLevel_;
    RtpDirection direction_;
    AnswerMode answerMode_;
    std::shared_ptr<Session> session_;
    std::unique_ptr<Codec> codec_;
    std::shared_ptr<VoiceEngine> voiceEngine_;
    // Set while the media wait to be made; cleared by ReleaseMedia.
    VoiceEngineMaker makeEngine_;
    std::optional<CodecNegotiator> negotiator_;
    std::unique_ptr<VoiceChannel> voiceChannel_;
    sip::NameAddr remote_;
    std::shared_ptr<IndividualContact> remoteContact_;
    std::optional<ReplaceCallInfo> replaceInfo_;
    std::unique_ptr<sip::SdpContents> pendingOffer_;
    RTPEncryptionLevel mediaEncryption_ = kMediaNotNegotiated;
    std::unique_ptr<sip::SdpContents> executedLocal_;
    std::unique_ptr<sip::SdpContents> executedRemote_;
    // What the execution of that pair gave; an unchanged pair gives it again.
    bool executedOk_ = false;
    std::unique_ptr<Signals> signals_;
    std::unique_ptr<sip::SdpContents> initialOffer_;
    bool mediaExecuted_ = false;
    bool telephoneEventNegotiated_ = false;
    // 0 "OOB-Supported", 1 "OOB-Required".
    std::optional<int> dtmfPreference_;
    std::optional<bool> campOnService_;
    bool inputMuted_ = false;
};

}  // namespace mdl
