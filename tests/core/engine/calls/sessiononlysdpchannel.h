#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/calls/isdpchannel.h"
#include "invitesessionfixture.h"
#include "sip_manager/ua/session.h"
#include "sipstack/message/nameaddr.h"

namespace callstest {

// The SDP channel of a call without media: its SIP work goes to the call's real session, and
// its offers and answers are one fixed SDP body.
class SessionOnlySdpChannel final : public mdl::ISdpChannel {
public:
    // An incoming call's session.
    explicit SessionOnlySdpChannel(std::shared_ptr<mdl::Session> session)
        : session_(std::move(session)) {}
    // An outgoing call, whose session `create` makes when the call starts.
    explicit SessionOnlySdpChannel(std::function<std::shared_ptr<mdl::Session>()> create)
        : create_(std::move(create)) {}

    std::shared_ptr<mdl::Session> GetSession() override { return session_; }
    std::shared_ptr<mdl::Session> CreateSession() override {
        session_ = create_();
        session_->SendInvite(sipstacktest::MakeSdp("192.0.2.1").get(), nullptr, "");
        return session_;
    }
    std::wstring GetCallId() override { return L"call-in-1"; }
    sip::NameAddr GetRemoteNameAddr() override { return session_->GetRemoteParty(); }
    std::wstring GetSubject() override { return {}; }
    bool IsCampOn() override { return false; }
    void ReadPeerHeaders(const sip::SipMessage&) override {}
    bool IsMediaPossible(const sip::SdpContents&) override { return true; }
    void SetRemoteOffer(const sip::SdpContents&) override {}
    bool AnswerOffer(const sip::SdpContents&) override {
        session_->ProvideAnswer(*sipstacktest::MakeSdp("192.0.2.1"));
        return true;
    }
    bool DoRingingAnswer() override {
        session_->ProvideAnswer(*sipstacktest::MakeSdp("192.0.2.1"));
        session_->Accept();
        return true;
    }
    void DoOfferRequired() override { session_->ProvideOffer(*sipstacktest::MakeSdp("192.0.2.1")); }
    bool ExecuteAnswer(sip::InviteSessionHandle) override { return true; }
    bool ExecuteCurrentSdps() override { return true; }
    void ExecuteEarlyMedia(sip::ClientInviteSessionHandle, const sip::SdpContents&) override {}
    bool IsHeldByRemote() override { return false; }
    void SendProvisional(int code) override { session_->Provisional(code); }
    void Reject(int code) override { session_->Reject(code, nullptr); }
    void ReleaseMedia() override { session_->End(); }
    void ReferWithReplaces(const std::shared_ptr<mdl::Session>& other) override {
        session_->ReferWithReplaces(other);
    }
    mdl::VoiceChannel* GetVoiceChannel() override { return nullptr; }
    bool HasVoiceChannel() override { return false; }
    void SetInputMute(bool) override {}
    bool IsInputMuted() override { return false; }
    bool IsSending() override { return false; }
    int GetSpeechInputLevel() override { return 0; }
    int GetSpeechOutputLevel() override { return 0; }
    int GetPerceivedQuality() override { return 0; }
    void PlayAlertSound(const std::wstring&) override {}
    void StopPlayingFile() override {}
    boost::signals2::connection ConnectOnRTPPacket(std::function<void()>) override { return {}; }
    void Refer(const sip::NameAddr& target) override { session_->Refer(target); }
    bool GetCallOrigin(sip::NameAddr&, std::map<std::wstring, std::wstring>&) override {
        return false;
    }
    // DTMF goes out as SIP INFO: a call without media has no RTP to carry it.
    bool SendDtmf(int tone) override {
        session_->SendDtmf(tone);
        return true;
    }
    void StopSendAndPlayout() override {}
    void RestoreSendAndPlayout() override {}
    // A re-offer with the body's next version and "inactive" audio.
    void DoHold() override {
        const std::string text = sipstacktest::SdpText("192.0.2.1", 2) + "a=inactive\r\n";
        auto body = sip::Contents::createContents(sip::Mime("application", "sdp"), text);
        session_->ProvideOffer(dynamic_cast<sip::SdpContents&>(*body));
    }
    void DoUnhold() override { session_->ProvideOffer(*sipstacktest::MakeSdp("192.0.2.1", 3)); }
    void DoUnholdFromSdp(const sip::SdpContents& saved) override { session_->ProvideOffer(saved); }
    void ForwardOffer(const sip::SdpContents& offer) override { session_->ProvideOffer(offer); }
    void ProvideAnswer(const sip::SdpContents& answer) override { session_->ProvideAnswer(answer); }
    void RequestOffer() override { session_->RequestOffer(); }
    sip::SdpContents GetLocalSdp() override { return session_->GetLocalSdp(); }
    void StartPlayout() override {}
    void StopPlayout() override {}
    void StartSend() override {}
    void StopSend() override {}
    void SetRtpDirection(mdl::RtpDirection) override {}
    // The call a REFER asks for gets its session from `makeReferred`, which the test sets.
    std::unique_ptr<mdl::ISdpChannel> CreateReferredChannel(const sip::NameAddr& target) override {
        auto next = std::make_unique<SessionOnlySdpChannel>(
            [make = makeReferred, target] { return make(target); });
        next->makeReferred = makeReferred;
        return next;
    }
    std::shared_ptr<mdl::Session> CreateReferredSession(
        const sip::SipMessage& refer, sip::ServerSubscriptionHandle subscription) override {
        session_ = create_();
        session_->SendInviteFromRefer(refer, sipstacktest::MakeSdp("192.0.2.1").get(),
                                      subscription);
        return session_;
    }

    std::function<std::shared_ptr<mdl::Session>(const sip::NameAddr&)> makeReferred;

private:
    std::function<std::shared_ptr<mdl::Session>()> create_;
    std::shared_ptr<mdl::Session> session_;
};

}  // namespace callstest
