#pragma once

#include <memory>

#include "engine/calls/isdpchannel.h"
#include "orliskutils/threadchecker.h"

namespace mdl {

class SdpChannel;
class VoiceEngine;

// The SDP channel of the media subsystem as a call channel drives it: the call's session, offers
// and answers, media execution, and the levels the duration timer reads from the voice engine
// and the call's voice channel. Owned by the call channel; GUI thread only.
class CallSdpChannel final : public ISdpChannel {
public:
    CallSdpChannel(std::unique_ptr<SdpChannel> sdp, std::shared_ptr<VoiceEngine> engine);
    ~CallSdpChannel() override;
    CallSdpChannel(const CallSdpChannel&) = delete;
    CallSdpChannel& operator=(const CallSdpChannel&) = delete;

    SdpChannel& Get() { return *sdp_; }

    std::shared_ptr<Session> GetSession() override;
    std::shared_ptr<Session> CreateSession() override;
    std::wstring GetCallId() override;
    sip::NameAddr GetRemoteNameAddr() override;
    std::shared_ptr<Contact> GetRemoteContact() override;
    std::wstring GetSubject() override;
    bool IsCampOn() override;
    void ReadPeerHeaders(const sip::SipMessage& message) override;
    bool IsMediaPossible(const sip::SdpContents& offer) override;
    void SetRemoteOffer(const sip::SdpContents& offer) override;
    bool AnswerOffer(const sip::SdpContents& offer) override;
    bool DoRingingAnswer() override;
    void DoOfferRequired() override;
    bool ExecuteAnswer(sip::InviteSessionHandle session) override;
    bool ExecuteCurrentSdps() override;
    void ExecuteEarlyMedia(sip::ClientInviteSessionHandle session,
                           const sip::SdpContents& earlySdp) override;
    bool IsHeldByRemote() override;
    void DoHold() override;
    void DoUnhold() override;
    void DoUnholdFromSdp(const sip::SdpContents& saved) override;
    void ForwardOffer(const sip::SdpContents& offer) override;
    void ProvideAnswer(const sip::SdpContents& answer) override;
    void RequestOffer() override;
    sip::SdpContents GetLocalSdp() override;
    void StartPlayout() override;
    void StartSend() override;
    void StopSend() override;
    void SetRtpDirection(RtpDirection direction) override;
    void SendProvisional(int code) override;
    void Reject(int code) override;
    void ReleaseMedia() override;
    void ReferWithReplaces(const std::shared_ptr<Session>& other) override;
    VoiceChannel* GetVoiceChannel() override;
    bool HasVoiceChannel() override;
    void SetInputMute(bool mute) override;
    bool IsInputMuted() override;
    bool IsSending() override;
    int GetSpeechInputLevel() override;
    int GetSpeechOutputLevel() override;
    int GetPerceivedQuality() override;
    void PlayAlertSound(const std::wstring& path) override;
    void StopPlayingFile() override;
    boost::signals2::connection ConnectOnRTPPacket(std::function<void()> callback) override;
    void Refer(const sip::NameAddr& target) override;
    bool GetCallOrigin(sip::NameAddr& origin,
                       std::map<std::wstring, std::wstring>& parameters) override;
    bool SendDtmf(int tone) override;
    void StopSendAndPlayout() override;
    void RestoreSendAndPlayout() override;
    void StopPlayout() override;
    std::unique_ptr<ISdpChannel> CreateReferredChannel(const sip::NameAddr& target) override;
    std::shared_ptr<Session> CreateReferredSession(
        const sip::SipMessage& refer, sip::ServerSubscriptionHandle subscription) override;
    std::unique_ptr<ISdpChannel> CreateReplacingChannel(std::shared_ptr<Session> session,
                                                        const sip::NameAddr& remote) override;

private:
    // Its home thread; the public entry points check it in debug builds.
    orlisk::ThreadChecker threadChecker_;
    std::unique_ptr<SdpChannel> sdp_;
    std::shared_ptr<VoiceEngine> engine_;
};

}  // namespace mdl
