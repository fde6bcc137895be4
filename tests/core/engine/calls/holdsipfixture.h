#pragma once

// The SIP side of held calls in process: one usage manager under virtual time, whose loopback
// transport carries the dialogs with the far end and with the music-on-hold server alike; the
// test plays both with raw SIP.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "engine/calls/isdpchannel.h"
#include "fakecallmanager.h"
#include "invitesessionfixture.h"
#include "sip_manager/ua/appdialogsetfactory.h"
#include "sip_manager/ua/invitesessionhandler.h"
#include "sip_manager/ua/isipengine.h"
#include "sip_manager/ua/session.h"
#include "sip_manager/ua/sessionfactory.h"
#include "sipstack/dum/userprofile.h"

namespace holdtest {

using Lines = std::vector<std::string>;

// Every request belongs to the one test account.
class OneAccountEngine final : public mdl::ISipEngine {
public:
    explicit OneAccountEngine(std::shared_ptr<sip::UserProfile> profile)
        : profile_(std::move(profile)) {}
    std::shared_ptr<sip::UserProfile> FindUserProfile(const sip::SipMessage&) override {
        return profile_;
    }

private:
    std::shared_ptr<sip::UserProfile> profile_;
};

// A request of the peer in the dialog that `invite` (sent by this agent) opened and `ok`
// confirmed.
inline std::string FromPeer(const sip::SipMessage& invite, const sip::SipMessage& ok,
                            const std::string& method, unsigned cseq, const std::string& body = "",
                            const std::string& extra = "") {
    sipstacktest::PeerRequest request;
    request.method = method;
    request.branch =
        "z9hG4bK-" + ok.header(sip::h_To).param(sip::p_tag) + "-" + method + std::to_string(cseq);
    request.uri = invite.header(sip::h_Contacts).front().uri().toString();
    request.from = ok.header(sip::h_To).toString();
    request.to = invite.header(sip::h_From).toString();
    request.callId = invite.header(sip::h_CallId).value();
    request.cseq = cseq;
    request.body = body;
    request.extra = extra;
    return sipstacktest::Text(request);
}

inline std::string BodyOf(const sip::SipMessage& message) {
    return message.getContents() ? message.getContents()->getBodyData() : std::string();
}

inline bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class HoldSipFixture : public sipstacktest::InviteSessionFixture {
protected:
    HoldSipFixture() {
        dum.setAppDialogSetFactory(std::make_unique<mdl::AppDialogSetFactory>(engine));
        dum.setInviteSessionHandler(&callHandler);
        profile->addAllowedMethod(sip::REFER);
    }

    OneAccountEngine engine{profile};
    mdl::SessionFactory factory{engine, &dum};
    mdl::InviteSessionHandler callHandler{factory, &dum};
    FakeCallManager manager{factory};
};

}  // namespace holdtest

namespace holdtest {

// The SDP channel of a kept dialog without media: it answers offers with an "inactive" body and
// offers "sendrecv" when asked, both on its real session, and records what it was asked.
class SessionSdpChannel final : public mdl::ISdpChannel {
public:
    SessionSdpChannel(std::shared_ptr<mdl::Session> session, std::vector<std::string>& asked)
        : session_(std::move(session)), asked_(asked) {}

    static std::string Body(const char* direction) {
        return sipstacktest::SdpText("192.0.2.1", 7) + "a=" + direction + "\r\n";
    }
    static std::shared_ptr<sip::SdpContents> Sdp(const char* direction) {
        auto contents =
            sip::Contents::createContents(sip::Mime("application", "sdp"), Body(direction));
        return std::shared_ptr<sip::SdpContents>(
            dynamic_cast<sip::SdpContents*>(contents.release()));
    }

    std::shared_ptr<mdl::Session> GetSession() override { return session_; }
    std::shared_ptr<mdl::Session> CreateSession() override { return session_; }
    std::wstring GetCallId() override { return {}; }
    sip::NameAddr GetRemoteNameAddr() override { return session_->GetRemoteParty(); }
    std::wstring GetSubject() override { return {}; }
    bool IsCampOn() override { return false; }
    void ReadPeerHeaders(const sip::SipMessage&) override {}
    bool IsMediaPossible(const sip::SdpContents&) override { return true; }
    void SetRemoteOffer(const sip::SdpContents&) override {}
    bool AnswerOffer(const sip::SdpContents&) override {
        asked_.push_back("answer");
        session_->ProvideAnswer(*Sdp("inactive"));
        return true;
    }
    bool DoRingingAnswer() override { return false; }
    void DoOfferRequired() override {
        asked_.push_back("offer");
        session_->ProvideOffer(*Sdp("sendrecv"));
    }
    bool ExecuteAnswer(sip::InviteSessionHandle) override { return true; }
    bool ExecuteCurrentSdps() override { return true; }
    void ExecuteEarlyMedia(sip::ClientInviteSessionHandle, const sip::SdpContents&) override {}
    bool IsHeldByRemote() override { return false; }
    void DoHold() override { session_->ProvideOffer(*Sdp("inactive")); }
    void DoUnhold() override { session_->ProvideOffer(*Sdp("sendrecv")); }
    void DoUnholdFromSdp(const sip::SdpContents& saved) override { session_->ProvideOffer(saved); }
    void ForwardOffer(const sip::SdpContents& offer) override { session_->ProvideOffer(offer); }
    void ProvideAnswer(const sip::SdpContents& answer) override { session_->ProvideAnswer(answer); }
    void RequestOffer() override { session_->RequestOffer(); }
    sip::SdpContents GetLocalSdp() override { return session_->GetLocalSdp(); }
    void StartPlayout() override {}
    void StartSend() override {}
    void StopSend() override {}
    void SetRtpDirection(mdl::RtpDirection) override {}
    void SendProvisional(int code) override { session_->Provisional(code); }
    void Reject(int code) override { session_->Reject(code, nullptr); }
    void ReleaseMedia() override {
        asked_.push_back("release");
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
    bool SendDtmf(int) override { return false; }
    void StopSendAndPlayout() override {}
    void RestoreSendAndPlayout() override {}
    void StopPlayout() override {}
    // A kept dialog starts no calls of its own.
    std::unique_ptr<mdl::ISdpChannel> CreateReferredChannel(const sip::NameAddr&) override {
        throw std::logic_error("a kept dialog follows no REFER");
    }
    std::shared_ptr<mdl::Session> CreateReferredSession(const sip::SipMessage&,
                                                        sip::ServerSubscriptionHandle) override {
        throw std::logic_error("a kept dialog follows no REFER");
    }
    std::unique_ptr<mdl::ISdpChannel> CreateReplacingChannel(std::shared_ptr<mdl::Session>,
                                                             const sip::NameAddr&) override {
        throw std::logic_error("a kept dialog is replaced by no one");
    }

private:
    std::shared_ptr<mdl::Session> session_;
    std::vector<std::string>& asked_;
};

}  // namespace holdtest
