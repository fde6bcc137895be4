// The SDP channel of a call on the real usage manager under virtual time, the peer played with
// raw SIP text: offers and answers both ways, early media, hold and resume from either side,
// re-offers, refused and malformed peer SDP, SRTP levels, DTMF method choice, and media that
// fail to start. The voice engine is real, on a device that only moves when the test says so.
#include "engine/media/sdpchannel.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/icontact.h"
#include "engine/media/voicechannel.h"
#include "engine/media/voiceengine.h"
#include "engine/remotesettings/remotesettings.h"
#include "invitesessionfixture.h"
#include "mediacalldriver.h"
#include "sipstack/dum/clientinvitesession.h"
#include "sipstack/sdp/sdpcontents.h"
#include "support/loopbackaddress.h"
#include "support/loopbackudpsocket.h"
#include "support/memorysettingsmanager.h"
#include "voiceengine/clockedaudiodevice.h"
#include "voiceengine/manualaudioclock.h"
#include "voiceengine/voecodec.h"
#include "voiceengine/voertprtcp.h"

namespace mdl {
namespace {

using namespace std::chrono_literals;
using sipstacktest::PeerRequest;
using sipstacktest::ResponseTo;
using Events = std::vector<std::string>;

// Silence in, nothing out; playout can be made to fail to start.
class TestDevice final : public voe::ClockedAudioDevice {
public:
    explicit TestDevice(voe::IAudioClock& clock) : ClockedAudioDevice(clock, "test") {}
    int Init() override {
        SetRates(8000, 8000);
        return 0;
    }
    int StartPlayout() override { return failPlayout ? -1 : ClockedAudioDevice::StartPlayout(); }

    bool failPlayout = false;

private:
    void FillCapture(std::int16_t* samples, std::size_t count) override {
        std::fill(samples, samples + count, 0);
    }
    void ConsumePlayout(const std::int16_t*, std::size_t) override {}
};

// A UDP socket on loopback standing for the peer's RTP port; reads the payload types of what
// arrived.
class RtpSink {
public:
    std::uint16_t Port() const { return socket_.Port(); }

    std::vector<int> PayloadTypes() {
        std::vector<int> types;
        std::uint8_t packet[1500];
        ssize_t n;
        while ((n = recv(socket_.Fd(), packet, sizeof packet, MSG_DONTWAIT)) > 0) {
            if (n >= 12 && (packet[0] & 0xC0) == 0x80) {
                types.push_back(packet[1] & 0x7F);
            }
        }
        return types;
    }

    // An RTP packet of `payloadType` with `payload` to `to` on loopback.
    void SendRtp(std::uint16_t to, int payloadType, std::uint16_t sequence,
                 const std::vector<std::uint8_t>& payload) {
        std::vector<std::uint8_t> packet = {0x80,
                                            static_cast<std::uint8_t>(payloadType),
                                            static_cast<std::uint8_t>(sequence >> 8),
                                            static_cast<std::uint8_t>(sequence),
                                            0,
                                            0,
                                            static_cast<std::uint8_t>(sequence >> 8),
                                            static_cast<std::uint8_t>(sequence),
                                            0x12,
                                            0x34,
                                            0x56,
                                            0x78};
        packet.insert(packet.end(), payload.begin(), payload.end());
        sockaddr_in address = testsupport::LoopbackAddress(to);
        sendto(socket_.Fd(), packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&address),
               sizeof address);
    }

private:
    testsupport::LoopbackUdpSocket socket_;
};

// The peer's SDP: one audio medium `media` (m= line and attributes) at `address`.
std::string PeerSdp(const std::string& media, int version = 1,
                    const std::string& address = "127.0.0.1") {
    return "v=0\r\no=peer 42 " + std::to_string(version) + " IN IP4 " + address +
           "\r\ns=-\r\nc=IN IP4 " + address + "\r\nt=0 0\r\n" + media;
}

std::string Pcmu(std::uint16_t port, const std::string& direction = "sendrecv",
                 bool telephoneEvent = true) {
    return "m=audio " + std::to_string(port) + " RTP/AVP 0" + (telephoneEvent ? " 101" : "") +
           "\r\na=rtpmap:0 PCMU/8000\r\n" +
           (telephoneEvent ? "a=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-15\r\n" : "") +
           "a=" + direction + "\r\n";
}

std::unique_ptr<sip::SdpContents> SdpOf(const sip::SipMessage& message) {
    auto* sdp = dynamic_cast<const sip::SdpContents*>(message.getContents());
    return sdp ? std::make_unique<sip::SdpContents>(*sdp) : nullptr;
}

std::string AudioDirection(const sip::SipMessage& message) {
    const auto sdp = SdpOf(message);
    if (!sdp || sdp->session().media().empty()) {
        return "none";
    }
    const auto& audio = sdp->session().media().front();
    for (const char* name : {"sendrecv", "sendonly", "recvonly", "inactive"}) {
        if (audio.exists(name)) return name;
    }
    return "none";
}

class SdpChannelTest : public sipstacktest::InviteSessionFixture {
protected:
    SdpChannelTest() {
        settings.Seed(L"/general/test-mode-gips-minimum-cpu", L"1");
        engine = std::make_shared<VoiceEngine>(&settings, remote.get(), &device);
        makeDriver(kSrtpNone);
    }

    // A new call driver; the call of the one before is hung up and forgotten.
    void makeDriver(PreferedRTPEncryptionLevel level) {
        auto next = std::make_unique<mediatest::MediaCallDriver>(dum, engine,
                                                                 dum.getMasterUserProfile(), level);
        driver.swap(next);
        next.reset();
        pump();
        while (!transport.sent.empty()) {
            take();
        }
    }

    SdpChannel& channel() { return *driver->Channel(); }
    VoiceChannel& voice() { return *channel().GetVoiceChannel(); }
    std::string media() {
        return std::string(voice().IsListening() ? "listen" : "-") + "/" +
               (voice().IsPlaying() ? "play" : "-") + "/" + (voice().IsSending() ? "send" : "-");
    }
    int sendPayloadType() {
        voe::CodecInst codec;
        engine->GetCodecInterface()->GetSendCodec(voice().NetworkChannel(), codec);
        return codec.pltype;
    }
    void countLevels() {
        levelConnection = channel().ConnectOnEncryptionLevelChanged(
            [this](const RTPEncryptionLevel& level) { levels.push_back(level); });
    }

    // Calls out and has the peer answer `answer` with 200; returns the INVITE.
    std::unique_ptr<sip::SipMessage> connectOut(const std::string& answer,
                                                const std::string& extra = "") {
        driver->Call(sip::NameAddr("<sip:peer@example.com>"));
        countLevels();
        auto invite = take();
        receive(ResponseTo(*invite, 200, "b1", answer, extra));
        EXPECT_EQ(take()->methodStr(), "ACK");
        return invite;
    }

    // The peer calls with `offer`; returns the 200 that answered it, after the peer's ACK.
    std::unique_ptr<sip::SipMessage> connectIn(const std::string& offer,
                                               const std::string& extra = "") {
        PeerRequest invite;
        invite.body = offer;
        invite.extra = extra;
        receive(Text(invite));
        auto ok = take();
        EXPECT_EQ(sipstacktest::CodeOf(*ok), 200) << ok->encode();
        receive(inDialog(*ok, "ACK", 1));
        countLevels();
        return ok;
    }

    // A re-INVITE of the peer in the incoming call `ok` answered; returns this side's response,
    // acknowledged when it is a 2xx.
    std::unique_ptr<sip::SipMessage> reofferIn(const sip::SipMessage& ok, unsigned cseq,
                                               const std::string& offer) {
        receive(inDialog(ok, "INVITE", cseq, offer));
        auto response = take();
        if (sipstacktest::CodeOf(*response) == 200) {
            receive(inDialog(ok, "ACK", cseq));
        }
        return response;
    }

    testsupport::MemorySettingsManager settings;
    voe::ManualAudioClock clock;
    TestDevice device{clock};
    std::unique_ptr<RemoteSettings> remote = std::make_unique<RemoteSettings>(
        "<user-info><configuration-settings><codecs><codec name=\"PCMU\"/>"
        "<codec name=\"PCMA\"/><codec name=\"G722\"/><codec name=\"opus\"/>"
        "<codec name=\"AMR\"/><codec name=\"telephone-event\"/>"
        "</codecs></configuration-settings></user-info>");
    std::shared_ptr<VoiceEngine> engine;
    std::unique_ptr<mediatest::MediaCallDriver> driver;
    RtpSink peer;
    std::vector<RTPEncryptionLevel> levels;
    boost::signals2::scoped_connection levelConnection;
};

TEST_F(SdpChannelTest, OutgoingOfferIsAnsweredAndExecuted) {
    auto invite = connectOut(PeerSdp(Pcmu(peer.Port())));
    const auto offer = SdpOf(*invite);
    ASSERT_TRUE(offer);
    const auto& session = offer->session();
    EXPECT_EQ(session.name(), "Orlisk Dialcraft+");
    EXPECT_EQ(session.origin().user, "OrliskDialcraft+");
    EXPECT_EQ(session.origin().sessionId, static_cast<std::uint64_t>(voice().SessionId()));
    ASSERT_EQ(session.media().size(), 1u);
    const auto& audio = session.media().front();
    EXPECT_EQ(audio.port(), voice().ReceivePort());
    EXPECT_EQ(audio.protocol(), "RTP/AVP");
    EXPECT_TRUE(audio.exists("sendrecv"));
    EXPECT_FALSE(audio.exists("crypto")) << "no SRTP at this level";
    EXPECT_FALSE(audio.codecs().empty());

    EXPECT_EQ(driver->TakeEvents(), (Events{"answer executed", "connected"}));
    EXPECT_EQ(media(), "listen/play/send");
    EXPECT_EQ(sendPayloadType(), 0);
    EXPECT_EQ(channel().GetRtpEncryptionLevel(), kMediaPlainRtp);
    EXPECT_EQ(levels, (std::vector<RTPEncryptionLevel>{kMediaPlainRtp}));
}

TEST_F(SdpChannelTest, TheRemoteContactOfAnOutgoingCallIsItsTarget) {
    driver->Call(sip::NameAddr("\"Carol\" <sip:carol@example.com>"));
    take();
    const IContact contact(channel().GetRemoteContact());
    RemoteId id;
    ASSERT_TRUE(contact.GetRemoteId(id));
    EXPECT_FALSE(id.IsAnonymous());
    EXPECT_EQ(id.GetDisplayString(), L"Carol");
    EXPECT_EQ(id.GetNameAddr().uri().toString(), "sip:carol@example.com");
}

struct CallerCase {
    const char* from;
    const wchar_t* display;
    bool anonymous;
};

class RemoteContactOfCallerTest : public SdpChannelTest,
                                  public ::testing::WithParamInterface<CallerCase> {};

// The caller as the INVITE's From names it; a withheld identity (RFC 3323 4.1.1.3) gives a
// contact that cannot be called back.
TEST_P(RemoteContactOfCallerTest, IsTheInvitesIdentity) {
    PeerRequest invite;
    invite.from = GetParam().from;
    invite.body = PeerSdp(Pcmu(peer.Port()));
    receive(Text(invite));
    ASSERT_NE(driver->Channel(), nullptr);
    const IContact contact(channel().GetRemoteContact());
    EXPECT_EQ(contact.RemoteIdRef().IsAnonymous(), GetParam().anonymous);
    EXPECT_EQ(contact.RemoteIdRef().GetDisplayString(), GetParam().display);
    RemoteId id;
    EXPECT_EQ(contact.GetRemoteId(id), !GetParam().anonymous);
}

INSTANTIATE_TEST_SUITE_P(
    Callers, RemoteContactOfCallerTest,
    ::testing::Values(
        CallerCase{"\"Peer One\" <sip:peer@example.com>;tag=pt", L"Peer One", false},
        CallerCase{"<sip:+15551234@example.com>;tag=pt", L"+15551234@example.com", false},
        CallerCase{"\"Anonymous\" <sip:anonymous@anonymous.invalid>;tag=pt", L"Anonymous", true},
        CallerCase{"<sip:anonymous@example.com>;tag=pt", L"anonymous@example.com", true},
        CallerCase{"<sip:peer@anonymous.invalid>;tag=pt", L"peer@anonymous.invalid", true}));

TEST_F(SdpChannelTest, IncomingOfferIsAnsweredWithTheFirstCommonCodecInThePeersOrder) {
    auto ok = connectIn(PeerSdp("m=audio " + std::to_string(peer.Port()) +
                                " RTP/AVP 96 8 0 101\r\na=rtpmap:96 unknown/8000\r\n"
                                "a=rtpmap:8 PCMA/8000\r\na=rtpmap:0 PCMU/8000\r\n"
                                "a=rtpmap:101 telephone-event/8000\r\na=sendrecv\r\n"));
    const auto answer = SdpOf(*ok);
    ASSERT_TRUE(answer);
    const auto codecs = answer->session().media().front().codecs();
    ASSERT_FALSE(codecs.empty());
    EXPECT_EQ(codecs.front().getName(), "PCMA");
    EXPECT_EQ(AudioDirection(*ok), "sendrecv");
    EXPECT_EQ(driver->TakeEvents(), (Events{"incoming", "answered", "connected"}));
    EXPECT_EQ(media(), "listen/play/send");
    EXPECT_EQ(sendPayloadType(), 8);
}

TEST_F(SdpChannelTest, AnIncomingInviteWithoutOfferGetsOursInThe200AndTheAckIsExecuted) {
    PeerRequest invite;
    receive(Text(invite));
    auto ok = take();
    ASSERT_EQ(sipstacktest::CodeOf(*ok), 200);
    ASSERT_TRUE(SdpOf(*ok));
    EXPECT_EQ(AudioDirection(*ok), "sendrecv");
    EXPECT_EQ(media(), "-/-/-");
    receive(inDialog(*ok, "ACK", 1, PeerSdp(Pcmu(peer.Port()))));
    EXPECT_EQ(driver->TakeEvents(),
              (Events{"incoming", "offered in 200", "answer executed", "connected"}));
    EXPECT_EQ(media(), "listen/play/send");
}

TEST_F(SdpChannelTest, EarlyMediaPlaysAndTheSameAnswerIsNotExecutedAgain) {
    driver->Call(sip::NameAddr("<sip:peer@example.com>"));
    countLevels();
    auto invite = take();
    receive(ResponseTo(*invite, 183, "b1", PeerSdp(Pcmu(peer.Port()))));
    EXPECT_EQ(driver->TakeEvents(), (Events{"early media executed"}));
    EXPECT_EQ(media(), "listen/play/send");
    receive(ResponseTo(*invite, 200, "b1", PeerSdp(Pcmu(peer.Port()))));
    EXPECT_EQ(take()->methodStr(), "ACK");
    EXPECT_EQ(driver->TakeEvents(), (Events{"answer executed", "connected"}));
    EXPECT_EQ(levels.size(), 1u) << "the answer equals the early SDP: nothing restarted";
}

TEST_F(SdpChannelTest, HoldAndResumeAreReoffersWithRaisedVersions) {
    auto invite = connectOut(PeerSdp(Pcmu(peer.Port())));
    driver->TakeEvents();
    const std::uint64_t first = SdpOf(*invite)->session().origin().version;

    channel().DoHold();
    auto hold = take();
    EXPECT_EQ(hold->methodStr(), "INVITE");
    EXPECT_EQ(AudioDirection(*hold), "inactive");
    EXPECT_EQ(SdpOf(*hold)->session().origin().version, first + 1);
    EXPECT_EQ(channel().GetDirection(), kRtpInactive);
    EXPECT_EQ(media(), "listen/play/send") << "media change with the answer";
    receive(ResponseTo(*hold, 200, "b1", PeerSdp(Pcmu(peer.Port(), "inactive"), 2)));
    EXPECT_EQ(take()->methodStr(), "ACK");
    EXPECT_EQ(driver->TakeEvents(), (Events{"answer executed"}));
    EXPECT_EQ(media(), "listen/-/-");
    EXPECT_TRUE(channel().IsLocalSdpOnHold());

    channel().DoUnhold();
    auto resume = take();
    EXPECT_EQ(AudioDirection(*resume), "sendrecv");
    EXPECT_EQ(SdpOf(*resume)->session().origin().version, first + 2);
    receive(ResponseTo(*resume, 200, "b1", PeerSdp(Pcmu(peer.Port()), 3)));
    EXPECT_EQ(take()->methodStr(), "ACK");
    EXPECT_EQ(driver->TakeEvents(), (Events{"answer executed"}));
    EXPECT_EQ(media(), "listen/play/send");
    EXPECT_FALSE(channel().IsLocalSdpOnHold());
}

struct RemoteHoldCase {
    const char* offered;
    const char* answered;
    const char* media;
};

TEST_F(SdpChannelTest, TheRemoteHoldsAndResumes) {
    auto ok = connectIn(PeerSdp(Pcmu(peer.Port())));
    const RemoteHoldCase cases[] = {
        {"sendonly", "recvonly", "listen/play/-"},
        {"inactive", "inactive", "listen/-/-"},
        {"recvonly", "sendonly", "listen/-/send"},
        {"sendrecv", "sendrecv", "listen/play/send"},
    };
    unsigned cseq = 2;
    for (const auto& c : cases) {
        auto response = reofferIn(*ok, cseq, PeerSdp(Pcmu(peer.Port(), c.offered), cseq));
        ++cseq;
        ASSERT_EQ(sipstacktest::CodeOf(*response), 200) << c.offered;
        EXPECT_EQ(AudioDirection(*response), c.answered) << c.offered;
        EXPECT_EQ(media(), c.media) << c.offered;
    }
    EXPECT_EQ(channel().GetDirection(), kRtpSendRecv) << "the peer's hold changes ours not";
}

TEST_F(SdpChannelTest, NothingIsSentToAPeerWithoutAnAddress) {
    auto ok = connectIn(PeerSdp(Pcmu(peer.Port())));
    // The old form of hold (RFC 2543): the unspecified address.
    auto response = reofferIn(*ok, 2, PeerSdp(Pcmu(peer.Port()), 2, "0.0.0.0"));
    ASSERT_EQ(sipstacktest::CodeOf(*response), 200);
    EXPECT_EQ(media(), "listen/play/-");
    response = reofferIn(*ok, 3, PeerSdp(Pcmu(peer.Port()), 3));
    EXPECT_EQ(media(), "listen/play/send");
    // No connection line at all.
    response = reofferIn(
        *ok, 4, "v=0\r\no=peer 42 4 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n" + Pcmu(peer.Port()));
    ASSERT_EQ(sipstacktest::CodeOf(*response), 200);
    EXPECT_EQ(media(), "listen/play/-");
}

TEST_F(SdpChannelTest, AnUnchangedReofferIsAnsweredWithoutRestartingMedia) {
    auto ok = connectIn(PeerSdp(Pcmu(peer.Port())));
    const auto answer = SdpOf(*ok);
    // Only the origin's version differs: the same media.
    auto same = reofferIn(*ok, 2, PeerSdp(Pcmu(peer.Port()), 2));
    ASSERT_EQ(sipstacktest::CodeOf(*same), 200);
    EXPECT_EQ(SdpOf(*same)->session().origin().version, answer->session().origin().version + 1);
    EXPECT_TRUE(levels.empty()) << "not executed again";
    // Another codec order is another pair.
    auto reordered = reofferIn(*ok, 3,
                               PeerSdp("m=audio " + std::to_string(peer.Port()) +
                                           " RTP/AVP 8 0 101\r\na=rtpmap:101 telephone-event/"
                                           "8000\r\na=sendrecv\r\n",
                                       3));
    ASSERT_EQ(sipstacktest::CodeOf(*reordered), 200);
    EXPECT_EQ(levels.size(), 1u);
    EXPECT_EQ(sendPayloadType(), 8);
}

struct RefusedOfferCase {
    const char* name;
    PreferedRTPEncryptionLevel level;
    std::string media;
    std::string address;
};

class RefusedReofferTest : public SdpChannelTest,
                           public ::testing::WithParamInterface<RefusedOfferCase> {};

// The running media stay as they were, and the call stays up.
TEST_P(RefusedReofferTest, IsAnswered488) {
    const auto& c = GetParam();
    makeDriver(c.level);
    const std::string crypto =
        "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz\r\n";
    auto ok = connectIn(PeerSdp(Pcmu(peer.Port()) + crypto));
    ASSERT_EQ(media(), "listen/play/send");
    auto response = reofferIn(*ok, 2, PeerSdp(c.media, 2, c.address));
    EXPECT_EQ(sipstacktest::CodeOf(*response), 488);
    EXPECT_EQ(media(), "listen/play/send");
    EXPECT_TRUE(levels.empty());
    EXPECT_EQ(driver->TakeEvents().back(), "reoffer refused");
}

INSTANTIATE_TEST_SUITE_P(
    Offers, RefusedReofferTest,
    ::testing::Values(
        RefusedOfferCase{"OnlyUnknownCodecs", kSrtpNone,
                         "m=audio 40000 RTP/AVP 97\r\na=rtpmap:97 speex/8000\r\n", "127.0.0.1"},
        RefusedOfferCase{"NoCryptoWhenRequired", kSrtpRequired, Pcmu(40000), "127.0.0.1"},
        RefusedOfferCase{"HostNameAddress", kSrtpNone, Pcmu(40000), "media.example.com"},
        RefusedOfferCase{"OtherAddressFamily", kSrtpNone, Pcmu(40000), "::1"},
        RefusedOfferCase{"NoRoomForRtcp", kSrtpNone, Pcmu(65535), "127.0.0.1"},
        RefusedOfferCase{"PayloadTypeOutOfRange", kSrtpNone,
                         "m=audio 40000 RTP/AVP 0 300\r\na=rtpmap:300 PCMA/8000\r\n", "127.0.0.1"},
        RefusedOfferCase{"MulticastAddress", kSrtpNone, Pcmu(40000), "224.0.0.1"},
        RefusedOfferCase{"BroadcastAddress", kSrtpNone, Pcmu(40000), "255.255.255.255"},
        // The call runs SRTP: keys it cannot use would silence it.
        RefusedOfferCase{"UnusableKeysOnAnSrtpCall", kSrtpOffered,
                         Pcmu(40000) + "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:c2hvcnQ=\r\n",
                         "127.0.0.1"},
        RefusedOfferCase{"EmptyKeyOnAnSrtpCall", kSrtpOffered,
                         Pcmu(40000) + "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:\r\n",
                         "127.0.0.1"},
        RefusedOfferCase{"SecureTransportWithoutKeys", kSrtpOffered,
                         "m=audio 40000 RTP/SAVP 0\r\na=rtpmap:0 PCMU/8000\r\n", "127.0.0.1"}),
    [](const auto& info) { return info.param.name; });

// RFC 3264 6: a disabled stream is answered disabled; enabled again, it gets our port back.
TEST_F(SdpChannelTest, ADisabledAudioStreamIsAnsweredDisabledAndStartsNoMedia) {
    PeerRequest invite;
    invite.body = PeerSdp(Pcmu(0));
    receive(Text(invite));
    auto ok = take();
    ASSERT_EQ(sipstacktest::CodeOf(*ok), 200) << ok->encode();
    receive(inDialog(*ok, "ACK", 1));
    EXPECT_EQ(SdpOf(*ok)->session().media().front().port(), 0);
    EXPECT_EQ(media(), "-/-/-");

    auto enabled = reofferIn(*ok, 2, PeerSdp(Pcmu(peer.Port()), 2));
    ASSERT_EQ(sipstacktest::CodeOf(*enabled), 200);
    EXPECT_EQ(SdpOf(*enabled)->session().media().front().port(), voice().ReceivePort());
    EXPECT_EQ(media(), "listen/play/send");

    auto disabled = reofferIn(*ok, 3, PeerSdp(Pcmu(0), 3));
    ASSERT_EQ(sipstacktest::CodeOf(*disabled), 200);
    EXPECT_EQ(SdpOf(*disabled)->session().media().front().port(), 0);
    EXPECT_EQ(media(), "-/-/-");

    // Nothing of ours matches: the answer names the offer's format, as "m=" needs one.
    auto unknown =
        reofferIn(*ok, 4, PeerSdp("m=audio 0 RTP/AVP 97\r\na=rtpmap:97 speex/8000\r\n", 4));
    ASSERT_EQ(sipstacktest::CodeOf(*unknown), 200);
    EXPECT_EQ(SdpOf(*unknown)->session().media().front().getFormats(),
              std::vector<std::string>{"97"});
}

// Re-offers keep our keys while the peer keeps its suite and tag, take fresh ones for a new
// tag, and drop them (plain RTP, as SRTP was only offered) for a peer that stops keying.
TEST_F(SdpChannelTest, AReoffersKeysDecideTheAnswersKeys) {
    makeDriver(kSrtpOffered);
    const std::string key = "WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz";
    auto ok = connectIn(
        PeerSdp(Pcmu(peer.Port()) + "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" + key + "\r\n"));
    const auto first = SdpOf(*ok)->session().media().front().getValues("crypto");
    ASSERT_EQ(first.size(), 1u);

    auto same = reofferIn(*ok, 2,
                          PeerSdp(Pcmu(peer.Port(), "sendonly") +
                                      "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" + key + "\r\n",
                                  2));
    ASSERT_EQ(sipstacktest::CodeOf(*same), 200);
    EXPECT_EQ(SdpOf(*same)->session().media().front().getValues("crypto"), first);

    auto retagged = reofferIn(
        *ok, 3,
        PeerSdp(Pcmu(peer.Port()) + "a=crypto:4 AES_CM_128_HMAC_SHA1_80 inline:" + key + "\r\n",
                3));
    ASSERT_EQ(sipstacktest::CodeOf(*retagged), 200);
    const auto fresh = SdpOf(*retagged)->session().media().front().getValues("crypto");
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh.front().rfind("4 AES_CM_128_HMAC_SHA1_80 inline:", 0), 0u) << fresh.front();
    EXPECT_NE(fresh, first);
    EXPECT_EQ(levels.back(), kMediaSrtp);

    auto clear = reofferIn(*ok, 4, PeerSdp(Pcmu(peer.Port()), 4));
    ASSERT_EQ(sipstacktest::CodeOf(*clear), 200);
    EXPECT_FALSE(SdpOf(*clear)->session().media().front().exists("crypto"));
    EXPECT_EQ(levels.back(), kMediaPlainRtp);
    EXPECT_EQ(media(), "listen/play/send");
}

TEST_F(SdpChannelTest, AnAnswerThatRefusesTheAudioStopsTheMedia) {
    auto invite = connectOut(PeerSdp(Pcmu(peer.Port())));
    driver->TakeEvents();
    channel().DoUnhold();
    auto reinvite = take();
    receive(ResponseTo(*reinvite, 200, "b1", PeerSdp(Pcmu(0), 2)));
    EXPECT_EQ(take()->methodStr(), "ACK");
    EXPECT_EQ(driver->TakeEvents(), (Events{"answer executed"}))
        << "a refused medium is no failure of the pair";
    EXPECT_EQ(media(), "-/-/-");
}

TEST_F(SdpChannelTest, SrtpIsUsedWhenBothSidesHaveKeysAndRequiredSrtpIsNeverDroppedToRtp) {
    makeDriver(kSrtpOffered);
    auto invite = connectOut(PeerSdp(
        Pcmu(peer.Port()) +
        "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz\r\n"));
    const auto offer = SdpOf(*invite);
    EXPECT_EQ(offer->session().media().front().protocol(), "RTP/AVP");
    EXPECT_TRUE(offer->session().media().front().exists("crypto"));
    EXPECT_EQ(levels, (std::vector<RTPEncryptionLevel>{kMediaSrtp}));
    EXPECT_EQ(media(), "listen/play/send");

    // The same peer without keys: plain RTP when SRTP was only offered.
    makeDriver(kSrtpOffered);
    levels.clear();
    connectOut(PeerSdp(Pcmu(peer.Port())));
    EXPECT_EQ(levels, (std::vector<RTPEncryptionLevel>{kMediaPlainRtp}));

    // Required: "RTP/SAVP", and an answer without keys starts nothing.
    makeDriver(kSrtpRequired);
    levels.clear();
    invite = connectOut(PeerSdp(Pcmu(peer.Port())));
    EXPECT_EQ(SdpOf(*invite)->session().media().front().protocol(), "RTP/SAVP");
    EXPECT_EQ(driver->TakeEvents(), (Events{"answer failed", "connected"}));
    EXPECT_EQ(media(), "-/-/-");
}

TEST_F(SdpChannelTest, KeysThatCannotBeUsedStopTheMediaInsteadOfFallingBackToRtp) {
    makeDriver(kSrtpOffered);
    connectOut(
        PeerSdp(Pcmu(peer.Port()) + "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:c2hvcnQ=\r\n"));
    EXPECT_EQ(driver->TakeEvents(), (Events{"answer failed", "connected"}));
    EXPECT_EQ(media(), "-/-/-");
    EXPECT_TRUE(levels.empty()) << "no level is reported for media that do not run";
}

TEST_F(SdpChannelTest, AFailedPlayoutStartFailsTheExecutionAndStopsEverything) {
    device.failPlayout = true;
    connectOut(PeerSdp(Pcmu(peer.Port())));
    EXPECT_EQ(driver->TakeEvents(), (Events{"answer failed", "connected"}));
    EXPECT_EQ(media(), "-/-/-");

    // An incoming call answered by the user hears of it too.
    makeDriver(kSrtpNone);
    PeerRequest invite;
    invite.callId = "call-in-2";
    invite.body = PeerSdp(Pcmu(peer.Port()));
    receive(Text(invite));
    const auto events = driver->TakeEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], "answer failed: Can't start media");
}

struct DtmfCase {
    const char* name;
    const char* header;  // X-Orlisk-DTMF of the peer's 200; "" for none
    bool telephoneEvent;
    bool info;
    bool rtpEvents;
};

class DtmfMethodTest : public SdpChannelTest, public ::testing::WithParamInterface<DtmfCase> {};

TEST_P(DtmfMethodTest, FollowsThePeersHeadersAndTheNegotiation) {
    const auto& c = GetParam();
    connectOut(PeerSdp(Pcmu(peer.Port(), "sendrecv", c.telephoneEvent)),
               *c.header ? std::string("X-Orlisk-DTMF: ") + c.header + "\r\n" : "");
    ASSERT_EQ(media(), "listen/play/send");
    peer.PayloadTypes();  // what went before the digit
    ASSERT_TRUE(channel().SendDtmf(5));
    std::vector<int> types;
    for (int i = 0; i < 30; ++i) {
        clock.Advance(20ms);
        const auto more = peer.PayloadTypes();
        types.insert(types.end(), more.begin(), more.end());
    }
    bool info = false;
    while (!transport.sent.empty()) {
        auto message = take();
        if (message->isRequest() && message->methodStr() == "INFO") {
            info = true;
            EXPECT_EQ(message->getBody(), "Signal= 5\r\nDuration= 100\r\n");
        }
    }
    EXPECT_EQ(info, c.info);
    EXPECT_EQ(std::count(types.begin(), types.end(), 101) > 0, c.rtpEvents);
}

INSTANTIATE_TEST_SUITE_P(
    Peers, DtmfMethodTest,
    ::testing::Values(DtmfCase{"Rfc4733WhateverTheHeader", "OOB-Required", true, false, true},
                      DtmfCase{"Rfc4733WithoutHeader", "", true, false, true},
                      DtmfCase{"InfoWhenRequired", "OOB-Required", false, true, false},
                      DtmfCase{"InfoWhenSupported", "OOB-Supported", false, true, false},
                      DtmfCase{"InBandWithoutHeader", "", false, false, false},
                      DtmfCase{"InBandForAnUnknownValue", "bogus", false, false, false}),
    [](const auto& info) { return info.param.name; });

TEST_F(SdpChannelTest, ADigitWhileThePreviousStillGoesOutIsRefused) {
    connectOut(PeerSdp(Pcmu(peer.Port(), "sendrecv", true)));
    ASSERT_EQ(media(), "listen/play/send");
    ASSERT_TRUE(channel().SendDtmf(5));
    EXPECT_FALSE(channel().SendDtmf(6));
    for (int i = 0; i < 40; ++i) {
        clock.Advance(20ms);
        peer.PayloadTypes();
    }
    EXPECT_TRUE(channel().SendDtmf(7));  // the first has ended
}

TEST_F(SdpChannelTest, ReleasingTheMediaEndsTheCall) {
    connectOut(PeerSdp(Pcmu(peer.Port())));
    EXPECT_FALSE(channel().GetCallId().empty());
    channel().ReleaseMedia();
    EXPECT_EQ(channel().GetVoiceChannel(), nullptr);
    EXPECT_EQ(take()->methodStr(), "BYE");
    EXPECT_FALSE(channel().SendDtmf(1));
    channel().StartSend();  // nothing without a voice channel
}

std::string Amr(std::uint16_t port, int payloadType, const std::string& name = "AMR") {
    const std::string type = std::to_string(payloadType);
    return "m=audio " + std::to_string(port) + " RTP/AVP " + type + "\r\na=rtpmap:" + type + " " +
           name + "/8000\r\na=fmtp:" + type + " octet-align=1\r\na=sendrecv\r\n";
}

TEST_F(SdpChannelTest, AmrRunsOnOurCodersAndANewPayloadTypeReplacesThem) {
    auto ok = connectIn(PeerSdp(Amr(peer.Port(), 114, "amr")));
    ASSERT_EQ(media(), "listen/play/send");
    EXPECT_EQ(sendPayloadType(), 114);
    auto response = reofferIn(*ok, 2, PeerSdp(Amr(peer.Port(), 115), 2));
    ASSERT_EQ(sipstacktest::CodeOf(*response), 200);
    EXPECT_EQ(media(), "listen/play/send");
    EXPECT_EQ(sendPayloadType(), 115);
    // Packets the peer still sends with the old number meet no coder that is gone: an
    // octet-aligned 12.2 kbit/s frame (RFC 4867 4.4) under 114, then under 115.
    std::vector<std::uint8_t> frame = {0xF0, 0x3C};
    frame.resize(2 + 31, 0x55);
    for (std::uint16_t sequence = 1; sequence <= 20; ++sequence) {
        peer.SendRtp(voice().ReceivePort(), sequence <= 10 ? 114 : 115, sequence, frame);
    }
    voe::CallStatistics statistics;
    ASSERT_TRUE(loop.RunUntil(
        [&] {
            engine->GetRtpRtcpInterface()->GetRTCPStatistics(voice().NetworkChannel(), statistics);
            return statistics.extendedMax % 65536 >= 20;
        },
        10s));
    EXPECT_EQ(statistics.packetsReceived, 10) << "the old payload type is no longer taken";
    for (int i = 0; i < 50; ++i) {
        clock.Advance(20ms);
    }
    EXPECT_EQ(media(), "listen/play/send");
}

TEST_F(SdpChannelTest, ANewDirectionIsExecutedLocallyWithoutAWord) {
    connectIn(PeerSdp(Pcmu(peer.Port())));
    ASSERT_EQ(media(), "listen/play/send");
    EXPECT_TRUE(channel().ExecuteWithDirection(kRtpInactive));
    EXPECT_EQ(media(), "listen/-/-");
    EXPECT_EQ(channel().GetDirection(), kRtpInactive);
    EXPECT_TRUE(transport.sent.empty());
    EXPECT_TRUE(channel().ExecuteWithDirection(kRtpSendRecv));
    EXPECT_EQ(media(), "listen/play/send");
}

TEST_F(SdpChannelTest, AnOfferlessReinviteGetsTheRunningSessionsOfferOneVersionUp) {
    makeDriver(kSrtpOffered);
    const std::string crypto =
        "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz\r\n";
    auto ok = connectIn(PeerSdp(Pcmu(peer.Port()) + crypto));
    ASSERT_EQ(levels.size(), 0u);
    const auto answer = SdpOf(*ok);
    receive(inDialog(*ok, "INVITE", 2));
    auto offerOk = take();
    ASSERT_EQ(sipstacktest::CodeOf(*offerOk), 200);
    const auto offer = SdpOf(*offerOk);
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->session().origin().sessionId, answer->session().origin().sessionId);
    EXPECT_EQ(offer->session().origin().version, answer->session().origin().version + 1);
    EXPECT_EQ(offer->session().media().front().getValues("crypto"),
              answer->session().media().front().getValues("crypto"))
        << "the keys stay";
    EXPECT_EQ(AudioDirection(*offerOk), "sendrecv");
    receive(inDialog(*ok, "ACK", 2, PeerSdp(Pcmu(peer.Port()) + crypto, 2)));
    EXPECT_EQ(driver->TakeEvents().back(), "answer executed");
    // Our offer lists every codec again, so the pair is executed anew, on the same keys.
    EXPECT_EQ(levels, (std::vector<RTPEncryptionLevel>{kMediaSrtp}));
    EXPECT_EQ(media(), "listen/play/send");
}

TEST_F(SdpChannelTest, CampOnAndSubjectComeFromTheReplacedDialogBeforeThePeersHeaders) {
    ReplaceCallInfo replace;
    replace.callId = "replaced-call";
    replace.remoteId = sip::NameAddr("<sip:queue@example.com>");
    replace.parameters = {{L"subject", L"Invoice 42"}, {L"x-camp-on-duration", L"30"}};
    SdpChannel outgoing(*driver, engine, sip::NameAddr("<sip:peer@example.com>"), &replace,
                        kRtpSendRecv, AnswerMode::Normal, kSrtpNone);
    auto response = sip::SipMessage::make(
        "SIP/2.0 180 Ringing\r\nVia: SIP/2.0/TCP client.invalid;branch=z9hG4bK1\r\n"
        "From: <sip:me@example.com>;tag=a\r\nTo: <sip:peer@example.com>;tag=b\r\n"
        "Call-ID: c\r\nCSeq: 1 INVITE\r\nX-Orlisk-Service: other\r\n"
        "X-Orlisk-DTMF:  OOB-Required\r\nContent-Length: 0\r\n\r\n");
    outgoing.ReadPeerHeaders(*response);
    EXPECT_TRUE(outgoing.IsCampOn());
    EXPECT_EQ(outgoing.GetSubject(), L"Invoice 42");
    sip::NameAddr remoteId;
    std::map<std::wstring, std::wstring> parameters;
    ASSERT_TRUE(outgoing.GetReplaceRemoteId(remoteId, parameters));
    EXPECT_EQ(remoteId.uri().user(), "queue");
    EXPECT_EQ(parameters.size(), 2u);

    // An incoming call has no replaced dialog: the peer's header decides.
    connectIn(PeerSdp(Pcmu(peer.Port())), "X-Orlisk-Service: camp-on\r\n");
    EXPECT_TRUE(channel().IsCampOn());
    EXPECT_EQ(channel().GetSubject(), L"");
    EXPECT_FALSE(channel().GetReplaceRemoteId(remoteId, parameters));
}

}  // namespace
}  // namespace mdl
