#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "engine/calls/isdpchannel.h"
#include "engine/calls/localcallchannel.h"
#include "engine/calls/silentalerthandler.h"
#include "engine/core/ilocalcallmanager.h"
#include "engine/core/individualcontact.h"
#include "engine/media/gipsexception.h"
#include "sipstack/dum/usageuseexception.h"
#include "sipstack/message/nameaddr.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/sdp/sdpcontents.h"
#include "support/fakelocalcallmanager.h"
#include "support/fakeuseraccount.h"
#include "support/memorysettingsmanager.h"
#include "support/virtualeventloop.h"

namespace callstest {

// The SIP and media side of a call, recording what the channel has it send ("create session",
// "180", "603", "release") and answering as the test sets.
class RecordingSdpChannel final : public mdl::ISdpChannel {
public:
    explicit RecordingSdpChannel(std::vector<std::string>& sent) : sent_(sent) {}

    bool mediaPossible = true;
    bool ringingAnswered = true;
    bool executes = true;
    bool heldByRemote = false;
    bool hasVoiceChannel = true;
    bool sending = true;
    int inputLevel = 0;
    bool provisionalFails = false;
    bool ringbackFails = false;
    // The answer went out but its media could not start (a voice-engine failure).
    bool ringingAnswerFails = false;
    std::function<void()> rtpPacket;
    // The first-RTP-packet signal; a connection made on it ends when its holder drops it.
    boost::signals2::signal<void()> rtpPackets;

    // The call's SIP session; an outgoing call gets `nextSession` when it sends its INVITE.
    std::shared_ptr<mdl::Session> session;
    std::shared_ptr<mdl::Session> nextSession;
    // The far end as the channel reads it when it is made.
    std::shared_ptr<mdl::Contact> remoteContact = std::make_shared<mdl::IndividualContact>(
        nullptr, sip::NameAddr("\"Bob\" <sip:bob@192.0.2.2>"),
        mdl::RemoteId(sip::NameAddr("\"Bob\" <sip:bob@192.0.2.2>"), false));

    std::shared_ptr<mdl::Session> GetSession() override { return session; }
    std::shared_ptr<mdl::Session> CreateSession() override {
        sent_.push_back("invite");
        session = nextSession;
        return session;
    }
    std::wstring GetCallId() override { return L"call-1@192.0.2.1"; }
    sip::NameAddr GetRemoteNameAddr() override {
        return sip::NameAddr("\"Bob\" <sip:bob@192.0.2.2>");
    }
    std::shared_ptr<mdl::Contact> GetRemoteContact() override { return remoteContact; }
    std::wstring GetSubject() override { return L"origin subject"; }
    bool IsCampOn() override { return false; }
    void ReadPeerHeaders(const sip::SipMessage&) override { sent_.push_back("read headers"); }
    bool IsMediaPossible(const sip::SdpContents&) override { return mediaPossible; }
    void SetRemoteOffer(const sip::SdpContents&) override {}
    bool AnswerOffer(const sip::SdpContents&) override {
        sent_.push_back(mediaPossible ? "answer" : "488");
        return mediaPossible;
    }
    bool DoRingingAnswer() override {
        if (ringingAnswerFails) throw mdl::GipsException("Can't start media", 0);
        sent_.push_back(ringingAnswered ? "200 with answer" : "200 with offer");
        return ringingAnswered;
    }
    void DoOfferRequired() override { sent_.push_back("offer"); }
    bool ExecuteAnswer(sip::InviteSessionHandle) override { return executes; }
    bool ExecuteCurrentSdps() override { return executes; }
    void ExecuteEarlyMedia(sip::ClientInviteSessionHandle, const sip::SdpContents&) override {}
    bool IsHeldByRemote() override { return heldByRemote; }
    // Offers that the session refuses while another exchange is open (sip::UsageUseException).
    int offersRefused = 0;
    void DoHold() override { Offer("hold"); }
    void DoUnhold() override { Offer("resume"); }
    void DoUnholdFromSdp(const sip::SdpContents&) override { Offer("resume from saved"); }
    void ForwardOffer(const sip::SdpContents&) override { Offer("forward offer"); }
    void ProvideAnswer(const sip::SdpContents&) override { sent_.push_back("provide answer"); }
    void RequestOffer() override { Offer("request offer"); }
    sip::SdpContents GetLocalSdp() override { return sip::SdpContents(); }
    void StartPlayout() override { sent_.push_back("start playout"); }
    void StartSend() override { sent_.push_back("start send"); }
    void StopSend() override { sent_.push_back("stop send"); }
    void SetRtpDirection(mdl::RtpDirection direction) override {
        static const char* const kNames[] = {"sendonly", "recvonly", "sendrecv", "inactive"};
        sent_.push_back(std::string("direction ") + kNames[direction]);
    }
    void SendProvisional(int code) override {
        if (provisionalFails) throw std::runtime_error("provisional refused");
        sent_.push_back(std::to_string(code));
    }
    void Reject(int code) override { sent_.push_back(std::to_string(code)); }
    void ReleaseMedia() override { sent_.push_back("release"); }
    void ReferWithReplaces(const std::shared_ptr<mdl::Session>&) override {
        sent_.push_back("refer replaces");
    }
    mdl::VoiceChannel* GetVoiceChannel() override { return nullptr; }
    bool HasVoiceChannel() override { return hasVoiceChannel; }
    bool muteFails = false;
    void SetInputMute(bool mute) override {
        if (muteFails) throw mdl::GipsException("Can't SetInputMute", 8088);
        muted_ = mute;
    }
    bool IsInputMuted() override { return muted_; }
    bool IsSending() override { return sending; }
    int GetSpeechInputLevel() override { return inputLevel; }
    int GetSpeechOutputLevel() override { return 7; }
    int GetPerceivedQuality() override { return 4; }
    void PlayAlertSound(const std::wstring&) override {
        if (ringbackFails) throw std::runtime_error("no sound device");
        sent_.push_back("play ringback");
    }
    void StopPlayingFile() override { sent_.push_back("stop file"); }
    boost::signals2::connection ConnectOnRTPPacket(std::function<void()> callback) override {
        rtpPacket = callback;
        return rtpPackets.connect(std::move(callback));
    }

    // Transfers and in-call services.
    bool hasOrigin = false;
    sip::NameAddr origin{"<sip:queue@192.0.2.5>"};
    std::map<std::wstring, std::wstring> originParameters;
    void Refer(const sip::NameAddr& target) override {
        sent_.push_back("refer " + target.uri().toString());
    }
    bool GetCallOrigin(sip::NameAddr& out,
                       std::map<std::wstring, std::wstring>& parameters) override {
        if (!hasOrigin) return false;
        out = origin;
        parameters = originParameters;
        return true;
    }
    bool SendDtmf(int tone) override {
        sent_.push_back("dtmf " + std::to_string(tone));
        return true;
    }
    void StopSendAndPlayout() override { sent_.push_back("stop send and playout"); }
    void RestoreSendAndPlayout() override { sent_.push_back("restore send and playout"); }
    void StopPlayout() override { sent_.push_back("stop playout"); }
    std::unique_ptr<mdl::ISdpChannel> CreateReferredChannel(const sip::NameAddr& target) override {
        sent_.push_back("channel to " + target.uri().toString());
        auto next = std::make_unique<RecordingSdpChannel>(sent_);
        next->nextSession = nextSession;
        next->remoteContact =
            std::make_shared<mdl::IndividualContact>(nullptr, target, mdl::RemoteId(target, false));
        return next;
    }
    std::shared_ptr<mdl::Session> CreateReferredSession(const sip::SipMessage&,
                                                        sip::ServerSubscriptionHandle) override {
        sent_.push_back("invite from refer");
        session = nextSession;
        return session;
    }
    // The channel made for a replacing INVITE's session, the last one kept for the test.
    RecordingSdpChannel* replacing = nullptr;
    std::unique_ptr<mdl::ISdpChannel> CreateReplacingChannel(std::shared_ptr<mdl::Session> s,
                                                             const sip::NameAddr&) override {
        sent_.push_back("channel on replacing session");
        auto next = std::make_unique<RecordingSdpChannel>(sent_);
        next->session = std::move(s);
        replacing = next.get();
        return next;
    }

private:
    void Offer(const std::string& what) {
        if (offersRefused > 0) {
            --offersRefused;
            sent_.push_back(what + " refused");
            throw sip::UsageUseException("an offer/answer exchange is open");
        }
        sent_.push_back(what);
    }

    std::vector<std::string>& sent_;
    bool muted_ = false;
};

// The account's other calls as a call sees them: how many are not on hold, and the requests
// to hold them (counted, never completed).
using OtherCalls = testsupport::FakeLocalCallManager;

// Records the sound requests of the channel.
class RecordingAlertHandler final : public mdl::SilentAlertHandler {
public:
    std::vector<std::string> heard;

    std::wstring GetAlertingSoundPath() override { return L"ringback.wav"; }
    void PlayAutoAnswerSound() override { heard.push_back("auto answer"); }
    void PlayHangupSound() override { heard.push_back("hangup"); }
    void RequestAttention() override { heard.push_back("attention"); }
    void ShowMainWindow(bool) override { heard.push_back("show"); }
    void StartAlertRing() override { heard.push_back("ring"); }
    void StartAlertRingInCall() override { heard.push_back("ring in call"); }
    void StopAlerts() override { heard.push_back("stop"); }
};

inline std::unique_ptr<sip::SipMessage> Message(const std::string& text) {
    return sip::SipMessage::make(text);
}

inline std::unique_ptr<sip::SipMessage> Response(int code, const std::string& reason,
                                                 const std::string& extra = "") {
    return Message("SIP/2.0 " + std::to_string(code) + " " + reason +
                   "\r\nVia: SIP/2.0/TCP 192.0.2.1;branch=z9hG4bK1\r\nFrom: <sip:a@192.0.2.1>;tag=1"
                   "\r\nTo: <sip:bob@192.0.2.2>;tag=2\r\nCall-ID: call-1@192.0.2.1\r\n"
                   "CSeq: 1 INVITE\r\n" +
                   extra + "Content-Length: 0\r\n\r\n");
}

inline std::unique_ptr<sip::SipMessage> Request(const std::string& method,
                                                const std::string& extra = "") {
    return Message(method +
                   " sip:a@192.0.2.1 SIP/2.0\r\nVia: SIP/2.0/TCP 192.0.2.2;branch=z9hG4bK2"
                   "\r\nFrom: <sip:bob@192.0.2.2>;tag=2\r\nTo: <sip:a@192.0.2.1>;tag=1\r\n"
                   "Call-ID: call-1@192.0.2.1\r\nCSeq: 2 " +
                   method + "\r\nMax-Forwards: 70\r\n" + extra + "Content-Length: 0\r\n\r\n");
}

inline std::unique_ptr<sip::SdpContents> Sdp() {
    auto contents = sip::Contents::createContents(
        sip::Mime("application", "sdp"),
        "v=0\r\no=- 1 1 IN IP4 192.0.2.2\r\ns=-\r\nc=IN IP4 192.0.2.2\r\nt=0 0\r\n"
        "m=audio 4000 RTP/AVP 0\r\n");
    return std::unique_ptr<sip::SdpContents>(dynamic_cast<sip::SdpContents*>(contents.release()));
}

// One call under virtual time, with everything it reports recorded in order: "status 5",
// "terminated", "stopped", "duration", "failure <text>".
class CallChannelTest : public testing::Test {
protected:
    std::shared_ptr<mdl::LocalCallChannel> MakeOutgoing() {
        auto sdp = std::make_unique<RecordingSdpChannel>(sent);
        media = sdp.get();
        return Observe(
            std::make_shared<mdl::LocalCallChannel>(L"1", account, alerts, std::move(sdp), false));
    }
    std::shared_ptr<mdl::LocalCallChannel> MakeIncoming(
        std::shared_ptr<mdl::Session> session = nullptr) {
        auto sdp = std::make_unique<RecordingSdpChannel>(sent);
        sdp->session = std::move(session);
        media = sdp.get();
        return Observe(std::make_shared<mdl::LocalCallChannel>(L"2", account, alerts,
                                                               std::move(sdp), L"", -1));
    }
    std::shared_ptr<mdl::LocalCallChannel> Observe(std::shared_ptr<mdl::LocalCallChannel> call) {
        connections = {
            call->ConnectStateChanged([this](const mdl::ILocalCallChannel::ChannelPtr& c) {
                heard.push_back("status " + std::to_string(c->GetState()));
            }),
            call->ConnectTerminated([this](mdl::ICallControl&, sip::TerminatedReason, int code) {
                heard.push_back("terminated " + std::to_string(code));
            }),
            call->ConnectOnStopped([this] { heard.push_back("stopped"); }),
            call->ConnectDurationChanged(
                // Durations are wall-clock time; virtual time moves only the ticks.
                [this](const mdl::ILocalCallChannel::ChannelPtr&,
                       const boost::posix_time::time_duration&) { heard.push_back("duration"); }),
            call->ConnectCallFailure([this](const mdl::ILocalCallChannel::ChannelPtr&,
                                            const std::wstring&) { heard.push_back("failure"); })};
        return call;
    }
    // An incoming call ringing with an offer that can be served.
    std::shared_ptr<mdl::LocalCallChannel> Ringing() {
        auto call = MakeIncoming();
        call->OnOffer(*Request("INVITE"), *Sdp());
        return call;
    }
    // An outgoing call the far end has answered.
    std::shared_ptr<mdl::LocalCallChannel> Connected() {
        auto call = MakeOutgoing();
        call->InitOutgoing();
        call->OnOutgoingConnected(*Response(200, "OK"));
        return call;
    }
    void Forget() {
        heard.clear();
        sent.clear();
        alerts->heard.clear();
    }
    void Advance(int ms) { loop.AdvanceBy(std::chrono::milliseconds(ms)); }

    testsupport::VirtualEventLoop loop;
    testsupport::MemorySettingsManager settings;
    testsupport::FakeUserAccount account{nullptr, settings};
    std::shared_ptr<RecordingAlertHandler> alerts = std::make_shared<RecordingAlertHandler>();
    std::vector<std::string> sent;
    std::vector<std::string> heard;
    RecordingSdpChannel* media = nullptr;
    std::vector<mdl::ICallControl::Connection> connections;
};

using Lines = std::vector<std::string>;

}  // namespace callstest
