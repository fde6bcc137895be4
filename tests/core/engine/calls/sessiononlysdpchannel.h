#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "engine/calls/isdpchannel.h"
#include "engine/core/individualcontact.h"
#include "invitesessionfixture.h"
#include "sip_manager/ua/session.h"
#include "sipstack/message/nameaddr.h"

namespace callstest {

// The SDP channel of a call without media: its SIP work goes to the call's real session, and
// its offers and answers are fixed SDP bodies. The channel of a kept dialog (Kept) answers offers
// "inactive" and records what it was asked.
class SessionOnlySdpChannel final : public mdl::ISdpChannel {
public:
    // An incoming call's session.
    explicit SessionOnlySdpChannel(std::shared_ptr<mdl::Session> session)
        : session_(std::move(session)) {}
    // An outgoing call, whose session `create` makes when the call starts.
    explicit SessionOnlySdpChannel(std::function<std::shared_ptr<mdl::Session>()> create)
        : create_(std::move(create)) {}

    // The channel of a dialog kept after its call let it go (no media): it answers offers with
    // an "inactive" body and offers "sendrecv" when asked; "answer", "offer" and "release" go to
    // `asked` as it is asked for them.
    static std::unique_ptr<SessionOnlySdpChannel> Kept(std::shared_ptr<mdl::Session> session,
                                                       std::vector<std::string>& asked) {
        auto kept = std::make_unique<SessionOnlySdpChannel>(std::move(session));
        kept->answerDirection_ = "inactive";
        kept->asked_ = &asked;
        return kept;
    }

    // This side's SDP body with audio `direction`, its origin's `version`.
    static std::shared_ptr<sip::SdpContents> Sdp(const std::string& direction, int version = 1) {
        auto contents = sip::Contents::createContents(
            sip::Mime("application", "sdp"),
            sipstacktest::SdpText("192.0.2.1", version) + "a=" + direction + "\r\n");
        return std::shared_ptr<sip::SdpContents>(
            dynamic_cast<sip::SdpContents*>(contents.release()));
    }

    std::shared_ptr<mdl::Session> GetSession() override { return session_; }
    std::shared_ptr<mdl::Session> CreateSession() override {
        session_ = create_();
        session_->SendInvite(Sdp("sendrecv").get(), nullptr, "");
        return session_;
    }
    std::wstring GetCallId() override { return L"call-in-1"; }
    sip::NameAddr GetRemoteNameAddr() override { return session_->GetRemoteParty(); }
    std::shared_ptr<mdl::Contact> GetRemoteContact() override { return remoteContact; }
    std::wstring GetSubject() override { return {}; }
    bool IsCampOn() override { return false; }
    void ReadPeerHeaders(const sip::SipMessage&) override {}
    bool IsMediaPossible(const sip::SdpContents&) override { return true; }
    void SetRemoteOffer(const sip::SdpContents&) override {}
    bool AnswerOffer(const sip::SdpContents&) override {
        Record("answer");
        session_->ProvideAnswer(*Sdp(answerDirection_));
        return true;
    }
    bool DoRingingAnswer() override {
        session_->ProvideAnswer(*Sdp(answerDirection_));
        session_->Accept();
        return true;
    }
    void DoOfferRequired() override {
        Record("offer");
        session_->ProvideOffer(*Sdp("sendrecv"));
    }
    bool ExecuteAnswer(sip::InviteSessionHandle) override { return true; }
    bool ExecuteCurrentSdps() override { return true; }
    void ExecuteEarlyMedia(sip::ClientInviteSessionHandle, const sip::SdpContents&) override {}
    bool IsHeldByRemote() override { return false; }
    void SendProvisional(int code) override { session_->Provisional(code); }
    void Reject(int code) override { session_->Reject(code, nullptr); }
    void ReleaseMedia() override {
        Record("release");
        session_->End();
    }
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
    // Re-offers with the body's next version: "inactive" audio, then "sendrecv" again.
    void DoHold() override { session_->ProvideOffer(*Sdp("inactive", 2)); }
    void DoUnhold() override { session_->ProvideOffer(*Sdp("sendrecv", 3)); }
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
    // The call a REFER asks for gets its session from `makeReferred`, which the test sets; a
    // channel without it follows no REFER (std::bad_function_call).
    std::unique_ptr<mdl::ISdpChannel> CreateReferredChannel(const sip::NameAddr& target) override {
        auto next = std::make_unique<SessionOnlySdpChannel>(
            [make = makeReferred, target] { return make(target); });
        next->makeReferred = makeReferred;
        next->remoteContact =
            std::make_shared<mdl::IndividualContact>(nullptr, target, mdl::RemoteId(target, false));
        return next;
    }
    std::shared_ptr<mdl::Session> CreateReferredSession(
        const sip::SipMessage& refer, sip::ServerSubscriptionHandle subscription) override {
        session_ = create_();
        session_->SendInviteFromRefer(refer, Sdp("sendrecv").get(), subscription);
        return session_;
    }
    std::unique_ptr<mdl::ISdpChannel> CreateReplacingChannel(std::shared_ptr<mdl::Session> session,
                                                             const sip::NameAddr&) override {
        return std::make_unique<SessionOnlySdpChannel>(std::move(session));
    }

    std::function<std::shared_ptr<mdl::Session>(const sip::NameAddr&)> makeReferred;
    std::shared_ptr<mdl::Contact> remoteContact =
        std::make_shared<mdl::IndividualContact>(nullptr, sip::NameAddr(), mdl::RemoteId());

private:
    void Record(const char* what) {
        if (asked_) asked_->push_back(what);
    }

    std::function<std::shared_ptr<mdl::Session>()> create_;
    std::shared_ptr<mdl::Session> session_;
    std::string answerDirection_ = "sendrecv";
    std::vector<std::string>* asked_ = nullptr;
};

}  // namespace callstest
