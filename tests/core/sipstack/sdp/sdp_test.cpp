#include <gtest/gtest.h>

#include "sipstack/message/parseexception.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/sdp/sdpcontents.h"

namespace sip {
namespace {

const char kOffer[] =
    "v=0\r\n"
    "o=OrliskDialcraft+ 3960431890 3960431891 IN IP4 192.0.2.10\r\n"
    "s=Orlisk Dialcraft+\r\n"
    "c=IN IP4 192.0.2.10\r\n"
    "b=AS:84\r\n"
    "t=0 0\r\n"
    "m=audio 49170 RTP/SAVP 96 9 0 8 101\r\n"
    "a=rtpmap:96 opus/48000/2\r\n"
    "a=fmtp:96 useinbandfec=1\r\n"
    "a=rtpmap:9 G722/8000\r\n"
    "a=rtpmap:101 telephone-event/8000\r\n"
    "a=fmtp:101 0-15\r\n"
    "a=crypto:1 AES_CM_128_HMAC_SHA1_80 "
    "inline:d0RmdmcmVCspeEc3QGZiNWpVLFJhQX1cfHAwJSoj|2^31|1:1\r\n"
    "a=crypto:2 AES_CM_128_HMAC_SHA1_32 inline:NzB4d1BINUAvLEw6UzF3WSJ+PSdFcGdUJShpX1Zj|2^20|1:4 "
    "UNENCRYPTED_SRTCP\r\n"
    "a=ptime:20\r\n"
    "a=sendrecv\r\n";

// RFC 4566 5 example, with repeat, zone and bandwidth lines added.
const char kRfc4566[] =
    "v=0\r\n"
    "o=jdoe 2890844526 2890842807 IN IP4 10.47.16.5\r\n"
    "s=SDP Seminar\r\n"
    "i=A Seminar on the session description protocol\r\n"
    "u=http://www.example.com/seminars/sdp.pdf\r\n"
    "e=j.doe@example.com (Jane Doe)\r\n"
    "p=+1 617 555-6011\r\n"
    "c=IN IP4 224.2.17.12/127\r\n"
    "b=CT:128\r\n"
    "t=2873397496 2873404696\r\n"
    "r=7d 1h 0 25h\r\n"
    "z=2882844526 -1h 2898848070 0\r\n"
    "k=prompt\r\n"
    "a=recvonly\r\n"
    "m=audio 49170 RTP/AVP 0\r\n"
    "m=video 51372/2 RTP/AVP 99\r\n"
    "i=the video\r\n"
    "c=IN IP6 FF15::101/3\r\n"
    "b=AS:256\r\n"
    "a=rtpmap:99 h263-1998/90000\r\n";

const char kHold[] =
    "v=0\r\n"
    "o=- 1 2 IN IP6 2001:db8::5\r\n"
    "s=-\r\n"
    "t=0 0\r\n"
    "m=audio 0 RTP/AVP 0\r\n"
    "c=IN IP6 2001:db8::5\r\n"
    "a=sendonly\r\n";

SdpSession Parse(const char* text) {
    SdpSession session;
    session.parse(text);
    return session;
}

std::string Encode(const SdpSession& session) {
    std::string out;
    session.encode(out);
    return out;
}

TEST(SdpTest, WellFormedDescriptionsEncodeToTheirOwnText) {
    for (const char* text : {kOffer, kRfc4566, kHold}) {
        EXPECT_EQ(Encode(Parse(text)), text);
    }
}

TEST(SdpTest, ReadsSessionLevelValues) {
    const SdpSession session = Parse(kRfc4566);
    EXPECT_EQ(session.origin().getUser(), "jdoe");
    EXPECT_EQ(session.origin().getSessionId(), 2890844526u);
    EXPECT_EQ(session.origin().getVersion(), 2890842807u);
    EXPECT_EQ(session.name(), "SDP Seminar");
    ASSERT_TRUE(session.connection());
    EXPECT_EQ(session.connection()->getAddress(), "224.2.17.12");
    EXPECT_EQ(session.connection()->getTTL(), 127u);
    ASSERT_EQ(session.timings().size(), 1u);
    EXPECT_EQ(session.timings().front().repeats.front(), "7d 1h 0 25h");
    ASSERT_EQ(session.media().size(), 2u);
    const SdpMedium& video = session.media().back();
    EXPECT_EQ(video.name(), "video");
    EXPECT_EQ(video.multicast(), 2u);
    EXPECT_EQ(video.getMediumConnections().front().getCount(), 3u);
    EXPECT_EQ(session.getConnectionAddress(video), "FF15::101");
    EXPECT_EQ(session.getConnectionAddress(session.media().front()), "224.2.17.12");
    EXPECT_EQ(session.getDirection(video), SdpDirection::RecvOnly);
}

TEST(SdpTest, ReadsCodecsFromFormatsRtpmapAndFmtp) {
    const SdpSession session = Parse(kOffer);
    const std::list<SdpCodec> codecs = session.media().front().codecs();
    ASSERT_EQ(codecs.size(), 5u);
    auto it = codecs.begin();
    EXPECT_EQ(it->getName(), "opus");
    EXPECT_EQ(it->getRate(), 48000);
    EXPECT_EQ(it->payloadType(), 96);
    EXPECT_EQ(it->parameters(), "useinbandfec=1");
    EXPECT_EQ(it->encodingParameters(), "2");
    ++it;
    EXPECT_EQ(it->getName(), "G722");
    ++it;
    EXPECT_EQ(it->getName(), "PCMU");  // static payload type without rtpmap
    EXPECT_EQ(it->getRate(), 8000);
    ++it;
    EXPECT_EQ(it->getName(), "PCMA");
    ++it;
    EXPECT_EQ(it->getName(), "telephone-event");
    EXPECT_EQ(it->parameters(), "0-15");
}

TEST(SdpTest, ComparesCodecsByNameRateAndChannels) {
    EXPECT_EQ(SdpCodec("PCMU", 8000, 0), SdpCodec("pcmu", 8000, 97, "x=1"));
    EXPECT_EQ(SdpCodec("opus", 48000, 96, {}, "1"), SdpCodec("OPUS", 48000, 111));
    EXPECT_FALSE(SdpCodec("opus", 48000, 96, {}, "2") == SdpCodec("opus", 48000, 96));
    EXPECT_FALSE(SdpCodec("G722", 8000) == SdpCodec("G722", 16000));
}

TEST(SdpTest, ReadsCryptoAttributes) {
    const std::vector<SdpCrypto> cryptos = Parse(kOffer).media().front().cryptos();
    ASSERT_EQ(cryptos.size(), 2u);
    EXPECT_EQ(cryptos[0].tag(), 1u);
    EXPECT_EQ(cryptos[0].suite(), "AES_CM_128_HMAC_SHA1_80");
    EXPECT_EQ(cryptos[0].inlineKey(), "d0RmdmcmVCspeEc3QGZiNWpVLFJhQX1cfHAwJSoj");
    EXPECT_EQ(cryptos[1].sessionParams(), std::vector<std::string>{"UNENCRYPTED_SRTCP"});
    EXPECT_EQ(cryptos[1].encode(),
              "2 AES_CM_128_HMAC_SHA1_32 inline:NzB4d1BINUAvLEw6UzF3WSJ+PSdFcGdUJShpX1Zj|2^20|1:4 "
              "UNENCRYPTED_SRTCP");
    EXPECT_THROW(SdpCrypto("x AES_CM_128_HMAC_SHA1_80 inline:abc"), ParseException);
    EXPECT_THROW(SdpCrypto("1 AES_CM_128_HMAC_SHA1_80 nokeymethod"), ParseException);
}

TEST(SdpTest, BuildsAnAnswer) {
    SdpSession session;
    session.origin().user = "OrliskDialcraft+";
    session.origin().sessionId = 7;
    session.origin().version = 8;
    session.origin().address = "192.0.2.20";
    session.name() = "Orlisk Dialcraft+";
    session.connection() = SdpConnection("IP4", "192.0.2.20");
    SdpMedium audio("audio", 40000, 1, "RTP/AVP");
    audio.addCodec(SdpCodec("PCMA", 8000, 8));
    audio.addCodec(SdpCodec("telephone-event", 8000, 101, "0-15"));
    audio.setDirection(SdpDirection::SendOnly);
    audio.setDirection(SdpDirection::Inactive);
    session.addMedium(audio);
    EXPECT_EQ(Encode(session),
              "v=0\r\n"
              "o=OrliskDialcraft+ 7 8 IN IP4 192.0.2.20\r\n"
              "s=Orlisk Dialcraft+\r\n"
              "c=IN IP4 192.0.2.20\r\n"
              "t=0 0\r\n"
              "m=audio 40000 RTP/AVP 8 101\r\n"
              "a=rtpmap:8 PCMA/8000\r\n"
              "a=rtpmap:101 telephone-event/8000\r\n"
              "a=fmtp:101 0-15\r\n"
              "a=inactive\r\n");
    SdpMedium& medium = session.media().front();
    medium.clearCodecs();
    EXPECT_TRUE(medium.codecs().empty());
    EXPECT_TRUE(medium.exists("inactive"));
}

TEST(SdpTest, RejectsMalformedDescriptions) {
    const char* const bad[] = {
        "",
        "o=- 1 1 IN IP4 h\r\nv=0\r\n",
        "v=1\r\n",
        "v=0\r\no=- 1 1 IN IP4 h\r\ns=-\r\nt=0 0\r\nm =video 3227 RTP/AVP 31\r\n",
        "v=0\r\no=- 1 1 IN IP4 h\r\ns=-\r\nx=unknown\r\n",
        "v=0\r\no=- one 1 IN IP4 h\r\n",
        "v=0\r\no=- 1 1 IN IP4\r\n",
        "v=0\r\no=- 1 1 IN IP4 h\r\ns=-\r\nr=1d 1h 0\r\n",
        "v=0\r\no=- 1 1 IN IP4 h\r\ns=-\r\nt=0 0\r\nm=audio 70000 RTP/AVP 0\r\n",
        "v=0\r\no=- 1 1 IN IP4 h\r\ns=-\r\nt=0 0\r\nm=audio 4000 RTP/AVP 0 \r\n",
        "v=0\r\no=- 1 1 IN IP4 h\r\ns=-\r\nc=IN IP4\r\n",
        "v=0\r\no=- 99999999999999999999 1 IN IP4 h\r\n",
    };
    for (const char* text : bad) {
        SdpSession session;
        EXPECT_THROW(session.parse(text), ParseException) << text;
    }
}

TEST(SdpContentsTest, IsBuiltForApplicationSdpAndReadLazily) {
    std::string invite =
        "INVITE sip:bob@biloxi.com SIP/2.0\r\nContent-Type: application/sdp\r\nContent-Length: " +
        std::to_string(sizeof kOffer - 1) + "\r\n\r\n" + kOffer;
    auto msg = SipMessage::make(invite);
    auto* sdp = dynamic_cast<SdpContents*>(msg->getContents());
    ASSERT_NE(sdp, nullptr);
    EXPECT_FALSE(sdp->isParsed());
    EXPECT_EQ(std::as_const(*sdp).session().media().front().port(), 49170u);
    EXPECT_EQ(msg->encode(), invite);
    sdp->session().media().front().setPort(50000);
    EXPECT_NE(msg->encode().find("m=audio 50000 RTP/SAVP 96 9 0 8 101\r\n"), std::string::npos);
}

TEST(SdpContentsTest, AMalformedBodyFailsOnlyWhenRead) {
    auto body = Contents::createContents(SdpContents::getStaticType(), "v=0\r\nm =video\r\n");
    const auto& sdp = dynamic_cast<const SdpContents&>(*body);
    EXPECT_THROW(sdp.session(), ParseException);
    EXPECT_FALSE(sdp.isWellFormed());
    EXPECT_EQ(body->getBodyData(), "v=0\r\nm =video\r\n");
}

}  // namespace
}  // namespace sip
