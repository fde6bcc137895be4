// A call channel on the media subsystem's real SDP channel and voice engine: raw SIP in and out
// through the usage manager and the call session, media executed on a test audio device, all
// under virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/calls/callsdpchannel.h"
#include "engine/calls/ialerthandler.h"
#include "engine/calls/localcallchannel.h"
#include "engine/calls/silentalerthandler.h"
#include "engine/media/imediaaccount.h"
#include "engine/media/sdpchannel.h"
#include "engine/media/voicechannel.h"
#include "engine/media/voiceengine.h"
#include "engine/remotesettings/remotesettings.h"
#include "invitesessionfixture.h"
#include "quietcallkit.h"
#include "sip_manager/ua/answermode.h"
#include "sip_manager/ua/appdialogsetfactory.h"
#include "sip_manager/ua/invitesessionhandler.h"
#include "sip_manager/ua/isipengine.h"
#include "sip_manager/ua/session.h"
#include "sip_manager/ua/sessionfactory.h"
#include "support/fakeuseraccount.h"
#include "support/memorysettingsmanager.h"
#include "voiceengine/clockedaudiodevice.h"
#include "voiceengine/manualaudioclock.h"

namespace {

using callstest::SilentDevice;

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

class MediaCallTest : public sipstacktest::InviteSessionFixture,
                      public mdl::ISipEngine,
                      public mdl::IMediaAccount {
protected:
    MediaCallTest() {
        settings.Seed(L"/general/test-mode-gips-minimum-cpu", L"1");
        engine = std::make_shared<mdl::VoiceEngine>(&settings, remote.get(), &device);
        dum.setAppDialogSetFactory(std::make_unique<mdl::AppDialogSetFactory>(*this));
        dum.setInviteSessionHandler(&callHandler);
        newSession = factory.ConnectNewSession(
            [this](const sip::SipMessage& invite, std::shared_ptr<mdl::Session> session) {
                auto sdp =
                    std::make_unique<mdl::SdpChannel>(*this, engine, invite.header(sip::h_From),
                                                      session, mdl::kRtpSendRecv, mdl::kSrtpNone);
                call = std::make_shared<mdl::LocalCallChannel>(
                    L"0", account, std::make_shared<mdl::SilentAlertHandler>(),
                    std::make_unique<mdl::CallSdpChannel>(std::move(sdp), engine), L"", -1);
                Observe();
            });
    }
    void Observe() {
        states = call->ConnectStateChanged([this](const mdl::ILocalCallChannel::ChannelPtr& c) {
            heard.push_back("status " + std::to_string(c->GetState()));
        });
        levels = call->ConnectLevelsChanged(
            [this](const mdl::ILocalCallChannel::ChannelPtr&, int, int, int) { ++levelReports; });
    }
    ~MediaCallTest() override { newSession.disconnect(); }

    std::shared_ptr<sip::UserProfile> FindUserProfile(const sip::SipMessage&) override {
        return profile;
    }
    std::string GetLocalIp() override { return "127.0.0.1"; }
    std::shared_ptr<mdl::Session> CreateOutgoingSession(const sip::NameAddr& target) override {
        return factory.CreateOutgoing(target, profile);
    }

    testsupport::MemorySettingsManager settings;
    voe::ManualAudioClock clock;
    SilentDevice device{clock};
    std::unique_ptr<mdl::RemoteSettings> remote = std::make_unique<mdl::RemoteSettings>(
        "<user-info><configuration-settings><codecs><codec name=\"PCMU\"/>"
        "<codec name=\"telephone-event\"/></codecs></configuration-settings></user-info>");
    std::shared_ptr<mdl::VoiceEngine> engine;
    mdl::SessionFactory factory{*this, &dum};
    mdl::InviteSessionHandler callHandler{factory, &dum};
    testsupport::FakeUserAccount account{nullptr, settings};
    std::shared_ptr<mdl::LocalCallChannel> call;
    Lines heard;
    int levelReports = 0;
    boost::signals2::connection newSession;
    mdl::ICallControl::Connection states, levels;
};

TEST_F(MediaCallTest, AnAnsweredOutgoingCallRunsMediaAndReportsLevelsUntilHungUp) {
    auto sdp = std::make_unique<mdl::SdpChannel>(
        *this, engine, sip::NameAddr("<sip:peer@example.com>"), nullptr, mdl::kRtpSendRecv,
        mdl::AnswerMode::Normal, mdl::kSrtpNone);
    call = std::make_shared<mdl::LocalCallChannel>(
        L"1", account, std::make_shared<mdl::SilentAlertHandler>(),
        std::make_unique<mdl::CallSdpChannel>(std::move(sdp), engine), false);
    Observe();
    call->InitOutgoing();
    auto invite = take();
    ASSERT_EQ(invite->methodStr(), "INVITE");
    EXPECT_EQ(sipstacktest::SdpHostOf(*invite), "127.0.0.1");
    receive(sipstacktest::ResponseTo(*invite, 180, "callee"));
    receive(sipstacktest::ResponseTo(*invite, 200, "callee", sipstacktest::SdpText("127.0.0.1")));
    EXPECT_EQ(sentSummary(), (Lines{"ACK"}));
    EXPECT_EQ(call->GetStateText(), L"Connected");
    ASSERT_NE(call->GetVoiceChannel(), nullptr);
    EXPECT_TRUE(call->GetVoiceChannel()->IsSending());
    EXPECT_FALSE(call->IsMicrophoneMuted());
    advance(3000ms);
    EXPECT_EQ(levelReports, 3);
    call->HangupClick();
    advance(10ms);
    EXPECT_EQ(sentSummary(), (Lines{"BYE"}));
    EXPECT_EQ(call->GetVoiceChannel(), nullptr);  // released with the session
    EXPECT_EQ(heard, (Lines{"status 0", "status 1", "status 5", "status 10", "status 16"}));
    advance(3000ms);
    EXPECT_EQ(levelReports, 4);  // the duration timer stopped; the end cleared the levels
}

TEST_F(MediaCallTest, AnAnsweredIncomingCallRunsMediaUntilTheCallerHangsUp) {
    sipstacktest::PeerRequest invite;
    invite.body = sipstacktest::SdpText("127.0.0.1");
    receive(Text(invite));
    ASSERT_TRUE(call);
    EXPECT_EQ(sentSummary(), (Lines{"180 INVITE"}));
    call->Answer();
    auto ok = take();
    ASSERT_EQ(sipstacktest::CodeOf(*ok), 200);
    EXPECT_EQ(sipstacktest::SdpHostOf(*ok), "127.0.0.1");
    receive(inDialog(*ok, "ACK", 1));
    EXPECT_EQ(call->GetStateText(), L"Connected");
    ASSERT_NE(call->GetVoiceChannel(), nullptr);
    EXPECT_TRUE(call->GetVoiceChannel()->IsSending());
    advance(2000ms);
    EXPECT_EQ(levelReports, 2);
    receive(inDialog(*ok, "BYE", 2));
    EXPECT_EQ(sentSummary(), (Lines{"200 BYE"}));
    EXPECT_EQ(heard, (Lines{"status 3", "status 5", "status 11", "status 16"}));
    advance(2000ms);
    EXPECT_EQ(levelReports, 3);  // two ticks, and the levels cleared at the end
}

TEST_F(MediaCallTest, AnOfferWithoutACommonCodecIsRefusedWith488) {
    sipstacktest::PeerRequest invite;
    invite.body =
        "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
        "m=audio 4000 RTP/AVP 98\r\na=rtpmap:98 unknown/8000\r\n";
    receive(Text(invite));
    ASSERT_TRUE(call);
    EXPECT_EQ(sentSummary(), (Lines{"488 INVITE"}));
    EXPECT_EQ(heard, (Lines{"status 10", "status 16"}));
}

}  // namespace
