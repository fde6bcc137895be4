// Hold with music on hold through the whole call: the call channel on the real SDP channel and
// voice engine, its dialog with the far end and the music-on-hold leg both played by the test
// with raw SIP over the loopback transport, under virtual time.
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
#include "engine/media/voiceengine.h"
#include "engine/remotesettings/remotesettings.h"
#include "holdsipfixture.h"
#include "orliskutils/textconversion.h"
#include "quietcallkit.h"
#include "sip_manager/ua/answermode.h"
#include "sipstack/sdp/sdpcontents.h"
#include "support/fakeuseraccount.h"
#include "support/memorysettingsmanager.h"
#include "support/wrongthread.h"
#include "voiceengine/clockedaudiodevice.h"
#include "voiceengine/manualaudioclock.h"

namespace {

using callstest::SilentDevice;

using namespace std::chrono_literals;
using holdtest::BodyOf;
using holdtest::FromPeer;
using holdtest::Has;
using holdtest::Lines;
using sipstacktest::CodeOf;
using sipstacktest::ResponseTo;
using sipstacktest::SdpHostOf;
using sipstacktest::SdpText;

// The origin line of a message's SDP body.
std::string OriginOf(const sip::SipMessage& message) {
    const std::string body = BodyOf(message);
    const auto at = body.find("o=");
    return at == std::string::npos ? "" : body.substr(at, body.find('\r', at) - at);
}

// The origin line with its version replaced, for comparing two bodies of one session.
std::string OriginWithoutVersion(const std::string& origin) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t space; (space = origin.find(' ', start)) != std::string::npos;
         start = space + 1)
        parts.push_back(origin.substr(start, space - start));
    parts.push_back(origin.substr(start));
    if (parts.size() > 2) parts[2] = "*";
    std::string out;
    for (const auto& part : parts) out += part + " ";
    return out;
}

unsigned long OriginVersion(const std::string& origin) {
    std::size_t start = 0;
    for (int i = 0; i < 2; ++i) start = origin.find(' ', start) + 1;
    return std::stoul(origin.substr(start, origin.find(' ', start) - start));
}

class MusicOnHoldCallTest : public holdtest::HoldSipFixture, public mdl::IMediaAccount {
protected:
    MusicOnHoldCallTest() {
        settings.Seed(L"/general/test-mode-gips-minimum-cpu", L"1");
        engine = std::make_shared<mdl::VoiceEngine>(&settings, remote.get(), &device);
        account.SetRemoteSettings(remote);
        account.SetIdentity(L"test", profile);
    }

    std::string GetLocalIp() override { return "127.0.0.1"; }
    std::shared_ptr<mdl::Session> CreateOutgoingSession(const sip::NameAddr& target) override {
        return factory.CreateOutgoing(target, profile);
    }

    // A call the far end has answered; leaves the SIP sent so far taken.
    void Connect() {
        auto sdp = std::make_unique<mdl::SdpChannel>(
            *this, engine, sip::NameAddr("<sip:peer@example.com>"), nullptr, mdl::kRtpSendRecv,
            mdl::AnswerMode::Normal, mdl::kSrtpNone);
        call = std::make_shared<mdl::LocalCallChannel>(
            L"1", account, std::make_shared<mdl::SilentAlertHandler>(),
            std::make_unique<mdl::CallSdpChannel>(std::move(sdp), engine), false);
        call->SetLocalCallManager(&manager);
        outcomes = {call->ConnectStateChanged([this](const mdl::ILocalCallChannel::ChannelPtr& c) {
                        heard.push_back("status " + std::to_string(c->GetState()));
                    }),
                    call->ConnectHoldSucceeded(
                        [this](mdl::ICallControl&) { heard.push_back("hold succeeded"); }),
                    call->ConnectHoldFailed(
                        [this](mdl::ICallControl&) { heard.push_back("hold failed"); })};
        call->InitOutgoing();
        invite = take();
        const std::string ok = ResponseTo(*invite, 200, "far", SdpText("127.0.0.1"));
        receive(ok);
        farOk = sip::SipMessage::make(ok);
        ASSERT_EQ(sentSummary(), (Lines{"ACK"}));
        heard.clear();
    }
    // The user holds; the leg's INVITE reaches the server, which answers with its offer; returns
    // the re-INVITE that forwards that offer to the far end.
    std::unique_ptr<sip::SipMessage> HoldWithMusic() {
        callOrigin = OriginOf(*invite);
        call->HoldClick();
        mohInvite = take();
        const std::string ok = ResponseTo(*mohInvite, 200, "moh", MohSdp(1));
        receive(ok);
        mohOk = sip::SipMessage::make(ok);
        return take();
    }
    // The far end answers the forwarded offer; returns the ACK the server gets.
    std::unique_ptr<sip::SipMessage> FarEndAnswers(const sip::SipMessage& reinvite) {
        receive(ResponseTo(reinvite, 200, "", SdpText("127.0.0.1", 2)));
        auto ack = take();
        EXPECT_EQ(ack->methodStr(), "ACK");
        EXPECT_EQ(ack->header(sip::h_CSeq).sequence(), reinvite.header(sip::h_CSeq).sequence());
        return take();
    }
    // The music server's SDP: its own address and port.
    static std::string MohSdp(int version) {
        return "v=0\r\no=moh 77 " + std::to_string(version) +
               " IN IP4 127.0.0.2\r\ns=music\r\nc=IN IP4 127.0.0.2\r\nt=0 0\r\n"
               "m=audio 6000 RTP/AVP 0\r\na=sendrecv\r\n";
    }

    testsupport::MemorySettingsManager settings;
    voe::ManualAudioClock clock;
    SilentDevice device{clock};
    std::shared_ptr<mdl::RemoteSettings> remote = std::make_shared<mdl::RemoteSettings>(
        "<user-info><configuration-settings><codecs><codec name=\"PCMU\"/></codecs>"
        "<music-on-hold-uri>sip:moh@example.com</music-on-hold-uri>"
        "</configuration-settings></user-info>");
    std::shared_ptr<mdl::VoiceEngine> engine;
    testsupport::FakeUserAccount account{nullptr, settings};
    std::shared_ptr<mdl::LocalCallChannel> call;
    std::unique_ptr<sip::SipMessage> invite, farOk, mohInvite, mohOk;
    std::string callOrigin;
    Lines heard;
    std::vector<mdl::ICallControl::Connection> outcomes;
};

// The call's media adapter lives on the call's thread; it forwards to objects without locks.
using CallSdpChannelDeathTest = MusicOnHoldCallTest;
TEST_F(CallSdpChannelDeathTest, AnotherThreadIsStoppedAtTheEntryPoint) {
    mdl::CallSdpChannel channel(std::make_unique<mdl::SdpChannel>(
                                    *this, engine, sip::NameAddr("<sip:peer@example.com>"), nullptr,
                                    mdl::kRtpSendRecv, mdl::AnswerMode::Normal, mdl::kSrtpNone),
                                engine);
    EXPECT_WRONG_THREAD_DEATH(channel.GetCallId(), "CallSdpChannel::GetCallId");
    EXPECT_WRONG_THREAD_DEATH(channel.DoHold(), "CallSdpChannel::DoHold");
}

TEST_F(MusicOnHoldCallTest,
       TheServersOfferReachesTheFarEndUnderTheCallsOriginAndItsAnswerTheServer) {
    Connect();
    auto forwarded = HoldWithMusic();
    EXPECT_EQ(mohInvite->header(sip::h_RequestLine).uri().toString(), "sip:moh@example.com");
    EXPECT_EQ(mohInvite->getContents(), nullptr) << "the server makes the first offer";
    EXPECT_EQ(heard, (Lines{"status 7"}));

    ASSERT_EQ(forwarded->methodStr(), "INVITE");
    EXPECT_EQ(forwarded->header(sip::h_CallId), invite->header(sip::h_CallId));
    EXPECT_EQ(SdpHostOf(*forwarded), "127.0.0.2") << "the far end sends to the server";
    EXPECT_TRUE(Has(BodyOf(*forwarded), "m=audio 6000 "));
    EXPECT_TRUE(Has(BodyOf(*forwarded), "a=sendrecv"));
    EXPECT_EQ(OriginWithoutVersion(OriginOf(*forwarded)), OriginWithoutVersion(callOrigin));
    EXPECT_EQ(OriginVersion(OriginOf(*forwarded)), OriginVersion(callOrigin) + 1);
    EXPECT_FALSE(Has(BodyOf(*forwarded), "s=music"));

    auto mohAck = FarEndAnswers(*forwarded);
    EXPECT_EQ(mohAck->methodStr(), "ACK");
    EXPECT_EQ(mohAck->header(sip::h_CallId), mohInvite->header(sip::h_CallId));
    EXPECT_EQ(BodyOf(*mohAck), SdpText("127.0.0.1", 2)) << "the far end's answer, unchanged";
    EXPECT_EQ(heard, (Lines{"status 7", "hold succeeded", "status 6"}));
    EXPECT_EQ(call->GetStateText(), L"On Hold");
    EXPECT_TRUE(call->OwnsCallId(orlisk::ToWideString(mohInvite->header(sip::h_CallId).value())));
}

class HeldWithMusicTest : public MusicOnHoldCallTest {
protected:
    void SetUp() override {
        Connect();
        forwarded = HoldWithMusic();
        FarEndAnswers(*forwarded);
        heard.clear();
    }
    // A request of the server in the leg's dialog.
    std::string FromServer(const std::string& method, unsigned cseq, const std::string& body = "") {
        return FromPeer(*mohInvite, *mohOk, method, cseq, body);
    }
    std::string FromFarEnd(const std::string& method, unsigned cseq, const std::string& body = "") {
        return FromPeer(*invite, *farOk, method, cseq, body);
    }

    std::unique_ptr<sip::SipMessage> forwarded;
};

TEST_F(HeldWithMusicTest, TheFarEndsReofferGoesToTheServerAndTheServersAnswerBack) {
    const std::string offer = SdpText("127.0.0.1", 3);
    receive(FromFarEnd("INVITE", 2, offer));
    auto relayed = take();
    ASSERT_EQ(relayed->methodStr(), "INVITE");
    EXPECT_EQ(relayed->header(sip::h_CallId), mohInvite->header(sip::h_CallId));
    EXPECT_EQ(BodyOf(*relayed), offer) << "exactly the far end's SDP";
    EXPECT_TRUE(transport.sent.empty()) << "the far end waits for the server";

    receive(ResponseTo(*relayed, 200, "", MohSdp(2)));
    EXPECT_EQ(take()->methodStr(), "ACK");
    auto answered = take();
    EXPECT_EQ(CodeOf(*answered), 200);
    EXPECT_EQ(answered->header(sip::h_CSeq).method(), sip::INVITE);
    EXPECT_EQ(BodyOf(*answered), MohSdp(2)) << "the server's answer, unchanged";
    EXPECT_EQ(call->GetStateText(), L"On Hold");
}

TEST_F(HeldWithMusicTest, TheServersRefusalOfARelayedOfferReachesTheFarEnd) {
    receive(FromFarEnd("INVITE", 2, SdpText("127.0.0.1", 3)));
    auto relayed = take();
    receive(ResponseTo(*relayed, 488, ""));
    EXPECT_EQ(sentSummary(), (Lines{"ACK", "488 INVITE"}));
}

TEST_F(HeldWithMusicTest, TheServersReofferReachesTheFarEndAdjustedAndARefusalGoesBack) {
    const std::string before = OriginOf(*forwarded);
    receive(FromServer("INVITE", 2,
                       "v=0\r\no=moh 77 2 IN IP4 127.0.0.2\r\ns=music\r\nc=IN IP4 127.0.0.2\r\n"
                       "t=0 0\r\nm=audio 6002 RTP/AVP 0\r\na=sendonly\r\n"
                       "m=video 7000 RTP/AVP 31\r\n"));
    auto relayed = take();
    ASSERT_EQ(relayed->methodStr(), "INVITE");
    EXPECT_EQ(relayed->header(sip::h_CallId), invite->header(sip::h_CallId));
    EXPECT_EQ(OriginWithoutVersion(OriginOf(*relayed)), OriginWithoutVersion(before));
    EXPECT_EQ(OriginVersion(OriginOf(*relayed)), OriginVersion(before) + 1);
    const std::string body = BodyOf(*relayed);
    EXPECT_TRUE(Has(body, "m=audio 6002 ")) << body;
    EXPECT_TRUE(Has(body, "a=sendrecv")) << body;
    EXPECT_TRUE(Has(body, "m=video 0 ")) << "every other stream is refused: " << body;

    receive(ResponseTo(*relayed, 606, ""));
    EXPECT_EQ(sentSummary(), (Lines{"ACK", "606 INVITE"}));
}

TEST_F(HeldWithMusicTest, AResumeEndsTheLegAndOffersTheSavedSdpUnderANewerVersion) {
    call->ResumeClick();
    auto bye = take();
    EXPECT_EQ(bye->methodStr(), "BYE");
    EXPECT_EQ(bye->header(sip::h_CallId), mohInvite->header(sip::h_CallId));
    auto resume = take();
    ASSERT_EQ(resume->methodStr(), "INVITE");
    EXPECT_EQ(resume->header(sip::h_CallId), invite->header(sip::h_CallId));
    EXPECT_EQ(SdpHostOf(*resume), "127.0.0.1") << "this side's media again";
    EXPECT_TRUE(Has(BodyOf(*resume), "a=sendrecv"));
    EXPECT_GT(OriginVersion(OriginOf(*resume)), OriginVersion(OriginOf(*forwarded)))
        << "RFC 3264 8: a changed session gets a higher version";
    receive(ResponseTo(*resume, 200, "", SdpText("127.0.0.1", 4)));
    EXPECT_EQ(sentSummary(), (Lines{"ACK"}));
    EXPECT_EQ(heard, (Lines{"status 8", "status 5"}));
    EXPECT_FALSE(call->OwnsCallId(orlisk::ToWideString(mohInvite->header(sip::h_CallId).value())));
}

TEST_F(HeldWithMusicTest, AResumeWhileTheServerAnswersAnswersTheFarEndWithThePreviousSdp) {
    receive(FromFarEnd("INVITE", 2, SdpText("127.0.0.1", 3)));
    auto relayed = take();
    call->ResumeClick();
    auto answered = take();
    EXPECT_EQ(CodeOf(*answered), 200);
    EXPECT_EQ(OriginOf(*answered), OriginOf(*forwarded)) << "the call's previous local SDP";
}

TEST_F(HeldWithMusicTest, AFarEndHangupWhileTheServerAnswersIsAFarEndHangup) {
    receive(FromFarEnd("INVITE", 2, SdpText("127.0.0.1", 3)));
    take();
    receive(FromFarEnd("BYE", 3));
    const Lines sent = sentSummary();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "200 INVITE"), 0) << "nothing is answered";
    EXPECT_EQ(heard, (Lines{"status 11", "status 16"}));
}

// An ended leg relays nothing: the far end's offer is answered at once by the held call.
TEST_F(HeldWithMusicTest, AfterTheServerHungUpTheFarEndsOfferIsAnsweredAtOnce) {
    receive(FromServer("BYE", 2));
    EXPECT_EQ(sentSummary(), (Lines{"200 BYE"}));
    advance(10ms);
    receive(FromFarEnd("INVITE", 2, SdpText("127.0.0.1", 3)));
    auto answered = take();
    EXPECT_EQ(CodeOf(*answered), 200);
    EXPECT_EQ(answered->header(sip::h_CallId), invite->header(sip::h_CallId));
    EXPECT_EQ(call->GetStateText(), L"On Hold");
}

class MusicOnHoldFailureTest : public MusicOnHoldCallTest {};

// A hold with music that the far end refuses ends the leg: the next hold offers again instead
// of showing "On Hold" while the far end was never held.
TEST_F(MusicOnHoldFailureTest, ARefusedHoldWithMusicEndsTheLegAndTheNextHoldStartsAfresh) {
    Connect();
    auto forwarded = HoldWithMusic();
    receive(ResponseTo(*forwarded, 488, ""));
    EXPECT_EQ(take()->methodStr(), "ACK");
    // The server's 200 is acknowledged before its dialog ends.
    auto mohAck = take();
    EXPECT_EQ(mohAck->methodStr(), "ACK");
    EXPECT_EQ(mohAck->header(sip::h_CallId), mohInvite->header(sip::h_CallId));
    auto bye = take();
    EXPECT_EQ(bye->methodStr(), "BYE");
    EXPECT_EQ(bye->header(sip::h_CallId), mohInvite->header(sip::h_CallId));
    EXPECT_EQ(heard, (Lines{"status 7", "hold failed", "status 5"}));

    heard.clear();
    auto again = HoldWithMusic();
    EXPECT_EQ(mohInvite->methodStr(), "INVITE");
    EXPECT_EQ(again->methodStr(), "INVITE");
    EXPECT_EQ(heard, (Lines{"status 7"})) << "not on hold before the far end answers";
    FarEndAnswers(*again);
    EXPECT_EQ(heard, (Lines{"status 7", "hold succeeded", "status 6"}));
}

TEST_F(MusicOnHoldFailureTest, ABusyServerLeavesAHoldWithoutMusic) {
    Connect();
    call->HoldClick();
    mohInvite = take();
    receive(ResponseTo(*mohInvite, 486, "moh"));
    EXPECT_EQ(sentSummary(), (Lines{"ACK"}));
    advance(10ms);
    auto hold = take();
    ASSERT_EQ(hold->methodStr(), "INVITE");
    EXPECT_EQ(hold->header(sip::h_CallId), invite->header(sip::h_CallId));
    EXPECT_TRUE(Has(BodyOf(*hold), "a=inactive"));
    receive(ResponseTo(*hold, 200, "", SdpText("127.0.0.1", 2)));
    EXPECT_EQ(sentSummary(), (Lines{"ACK"}));
    EXPECT_EQ(heard, (Lines{"status 7", "hold succeeded", "status 6"}));
}

}  // namespace
