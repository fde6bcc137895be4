// Codec and SRTP suite negotiation as tables of offers and answers: generated offers for
// provisioned codec sets, answers to real peers' offers (baresip, SIPp), AMR format parameters,
// crypto suites, telephone-event and comfort noise.
#include "engine/media/codecnegotiator.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "sipstack/message/contents.h"

namespace mdl {
namespace {

using Codecs = CodecNegotiator::SdpCodecs;

// The voice engine's codec list, in its order.
std::vector<EngineCodec> EngineCodecs() {
    const auto codec = [](int pt, const char* name, int rate, std::size_t channels = 1) {
        EngineCodec c;
        c.pltype = pt;
        c.plname = name;
        c.plfreq = rate;
        c.channels = channels;
        return c;
    };
    return {codec(103, "ISAC", 16000),
            codec(104, "ISAC", 32000),
            codec(107, "L16", 8000),
            codec(108, "L16", 16000),
            codec(0, "PCMU", 8000),
            codec(8, "PCMA", 8000),
            codec(110, "PCMU", 8000, 2),
            codec(102, "ILBC", 8000),
            codec(9, "G722", 16000),
            codec(119, "G722", 16000, 2),
            codec(120, "opus", 48000, 2),
            codec(13, "CN", 8000),
            codec(98, "CN", 16000),
            codec(99, "CN", 32000),
            codec(106, "telephone-event", 8000),
            codec(127, "red", 8000)};
}

SRTPCrypto Suite80() { return {"AES_CM_128_HMAC_SHA1_80", {3, 20, 10, 1, 30, 3}}; }

const std::set<std::wstring> kEverything = {L"opus", L"isac", L"ilbc", L"g722", L"amr-wb",
                                            L"amr",  L"pcmu", L"pcma", L"cn",   L"telephone-event",
                                            L"l16",  L"red"};

CodecNegotiator Negotiator(std::set<std::wstring> provisioned = kEverything) {
    return CodecNegotiator(EngineCodecs(), std::move(provisioned), {Suite80()});
}

std::string Describe(const Codecs& codecs) {
    std::string text;
    for (const auto& c : codecs) {
        text += (text.empty() ? "" : " ") + std::to_string(c.payloadType()) + ":" + c.getName() +
                "/" + std::to_string(c.getRate());
        if (!c.encodingParameters().empty()) {
            text += "/" + c.encodingParameters();
        }
    }
    return text;
}

std::unique_ptr<sip::SdpContents> Sdp(std::string text) {
    std::string crlf;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        crlf += line + "\r\n";
    }
    auto body = sip::Contents::createContents(sip::SdpContents::getStaticType(), crlf);
    return std::unique_ptr<sip::SdpContents>(dynamic_cast<sip::SdpContents*>(body.release()));
}

std::unique_ptr<sip::SdpContents> Fixture(const std::string& name) {
    std::ifstream in(std::string(MEDIA_TESTDATA_DIR) + "/" + name);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << name;
    return Sdp(text.str());
}

Codecs AudioCodecs(const sip::SdpContents& body) {
    for (const auto& medium : body.session().media()) {
        if (medium.name() == "audio") {
            return medium.codecs();
        }
    }
    return {};
}

std::string Encode(const sip::SdpContents& body) {
    std::ostringstream out;
    body.encode(out);
    return out.str();
}

TEST(CodecNegotiatorTest, OffersProvisionedCodecsInPreferenceOrder) {
    struct Case {
        std::set<std::wstring> provisioned;
        const char* offer;
    };
    const Case cases[] = {
        {kEverything,
         "120:opus/48000/2 104:ISAC/32000 103:ISAC/16000 102:ILBC/8000 9:G722/8000 "
         "115:AMR-WB/16000 114:AMR/8000 0:PCMU/8000 8:PCMA/8000 13:CN/8000 98:CN/16000 "
         "99:CN/32000 106:telephone-event/8000"},
        {{}, ""},
        {{L"pcmu", L"amr"}, "114:AMR/8000 0:PCMU/8000"},
        {{L"l16", L"red"}, ""},
        {{L"telephone-event", L"pcma", L"g722"},
         "9:G722/8000 8:PCMA/8000 106:telephone-event/8000"},
        {{L"PCMU"}, ""},  // the set holds lower-case names
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Describe(Negotiator(c.provisioned).GetSupportedCodecs()), c.offer) << c.offer;
    }
    const Codecs codecs = Negotiator({L"amr", L"amr-wb"}).GetSupportedCodecs();
    for (const auto& codec : codecs) {
        EXPECT_EQ(codec.parameters(), "mode-change-capability=2; max-red=0");
    }
    EXPECT_EQ(Describe(Negotiator().GetSupportedVoiceCodecs()),
              "120:opus/48000/2 104:ISAC/32000 103:ISAC/16000 102:ILBC/8000 9:G722/8000 "
              "115:AMR-WB/16000 114:AMR/8000 0:PCMU/8000 8:PCMA/8000");
}

TEST(CodecNegotiatorTest, SortKeepsTheOrderOfEqualsAndDropsUnknownPayloadTypes) {
    Codecs codecs = {{"PCMA", 8000, 8},
                     {"red", 8000, 127},
                     {"x", 8000, 0},
                     {"PCMU", 8000, 0},
                     {"opus", 48000, 120, "", "2"}};
    CodecNegotiator::SortCodecsByPreference(codecs);
    EXPECT_EQ(Describe(codecs), "120:opus/48000/2 0:x/8000 0:PCMU/8000 8:PCMA/8000");
}

// Answers follow the remote's order and payload types (RFC 3264 6.1).
TEST(CodecNegotiatorTest, AnswersFollowTheRemoteOffer) {
    struct Case {
        const char* name;
        Codecs remote;
        const char* answer;
    };
    const Case cases[] = {
        {"static types and telephone-event",
         {{"PCMA", 8000, 8}, {"PCMU", 8000, 0}, {"telephone-event", 8000, 101}},
         "8:PCMA/8000 0:PCMU/8000 101:telephone-event/8000"},
        {"opus needs its channel count",
         {{"opus", 48000, 111}, {"opus", 48000, 96, "", "2"}},
         "96:opus/48000/2"},
        {"rates must agree", {{"PCMU", 16000, 0}, {"CN", 16000, 13}}, "13:CN/16000"},
        {"AMR octet-aligned",
         {{"AMR", 8000, 96, "octet-align=1; mode-set=0,2,5,7"}},
         "96:AMR/8000"},
        {"AMR with redundancy or CRC is refused",
         {{"AMR", 8000, 96, "max-red=20"},
          {"AMR-WB", 16000, 97, "crc=1"},
          {"AMR-WB", 16000, 98, "interleaving=4"},
          {"AMR", 8000, 99, "channels=2"}},
         ""},
        {"names ignore case", {{"pcmu", 8000, 0}, {"G722", 8000, 9}}, "0:pcmu/8000 9:G722/8000"},
    };
    const Codecs ours = Negotiator().GetSupportedCodecs();
    for (const Case& c : cases) {
        EXPECT_EQ(Describe(CodecNegotiator::MatchCodecs(ours, c.remote)), c.answer) << c.name;
    }
}

TEST(CodecNegotiatorTest, FirstMatchingCodecReportsBothSides) {
    const Codecs ours = Negotiator().GetSupportedVoiceCodecs();
    sip::SdpCodec mine;
    const auto theirs = CodecNegotiator::FindFirstMatchingCodec(
        {{"telephone-event", 8000, 101}, {"AMR", 8000, 96, "max-red=1"}, {"amr", 8000, 97}}, ours,
        &mine);
    EXPECT_EQ(theirs.payloadType(), 97);
    EXPECT_EQ(mine.payloadType(), 114);
    EXPECT_EQ(mine.parameters(), "mode-change-capability=2; max-red=0");

    const auto none = CodecNegotiator::FindFirstMatchingCodec({{"GSM", 8000, 3}}, ours);
    EXPECT_EQ(none.payloadType(), -1);
    EXPECT_EQ(none.getName(), "");
    EXPECT_EQ(none.getRate(), 0);
}

TEST(CodecNegotiatorTest, EngineCodecServesTheNegotiatedCodec) {
    struct Case {
        sip::SdpCodec codec;
        bool found;
        int enginePlfreq;
    };
    const Case cases[] = {
        {{"G722", 8000, 9}, true, 16000}, {{"G722", 16000, 96}, true, 16000},
        {{"PCMU", 16000, 0}, false, 0},   {{"OPUS", 48000, 111, "", "2"}, true, 48000},
        {{"AMR", 8000, 114}, false, 0},   {{"isac", 32000, 100}, true, 32000},
    };
    const CodecNegotiator negotiator = Negotiator();
    for (const Case& c : cases) {
        EngineCodec engine;
        EXPECT_EQ(negotiator.FindEngineCodec(c.codec, engine), c.found) << c.codec.getName();
        if (c.found) {
            EXPECT_EQ(engine.pltype, c.codec.payloadType());
            EXPECT_EQ(engine.plfreq, c.enginePlfreq);
        }
    }
}

const char kLocal[] =
    "v=0\n"
    "o=OrliskDialcraft+ 1 1 IN IP4 127.0.0.1\n"
    "s=Orlisk Dialcraft+\n"
    "c=IN IP4 127.0.0.1\n"
    "t=0 0\n"
    "m=audio 49152 RTP/AVP 0\n"
    "a=rtpmap:0 PCMU/8000\n"
    "a=sendrecv\n"
    "m=video 49154 RTP/AVP 31\n";

TEST(CodecNegotiatorTest, OfferCarriesTheSupportedCodecsAndRefusesOtherMedia) {
    const auto local = Sdp(kLocal);
    const sip::SdpContents offer =
        Negotiator({L"pcmu", L"amr"}).GenerateNewSdpFromLocalSdp(*local, nullptr);
    const std::string text = Encode(offer);
    EXPECT_NE(text.find("m=audio 49152 RTP/AVP 114 0\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("a=rtpmap:114 AMR/8000\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("a=fmtp:114 mode-change-capability=2; max-red=0\r\n"), std::string::npos);
    EXPECT_NE(text.find("a=sendrecv\r\n"), std::string::npos);
    EXPECT_NE(text.find("m=video 0 RTP/AVP 31\r\n"), std::string::npos) << text;

    // Nothing provisioned: an audio medium without codecs.
    const sip::SdpContents empty = Negotiator({}).GenerateNewSdpFromLocalSdp(*local, nullptr);
    EXPECT_TRUE(AudioCodecs(empty).empty());
}

struct PeerCase {
    const char* fixture;
    const char* answer;
    bool possibleWithSrtpOff;
    bool possibleWithSrtpOffered;
    bool possibleWithSrtpRequired;
};

// Real peers' offers answered with every codec provisioned.
TEST(CodecNegotiatorTest, AnswersToCapturedOffers) {
    const PeerCase cases[] = {
        {"baresip-offer.sdp",
         "96:opus/48000/2 9:G722/8000 97:AMR-WB/16000 98:AMR/8000 0:PCMU/8000 8:PCMA/8000 "
         "101:telephone-event/8000",
         true, true, false},
        // "RTP/SAVP": served with SRTP only, as the answer keeps the offer's transport.
        {"baresip-offer-srtp.sdp",
         "96:opus/48000/2 9:G722/8000 97:AMR-WB/16000 98:AMR/8000 0:PCMU/8000 8:PCMA/8000 "
         "101:telephone-event/8000",
         false, true, true},
        {"sipp-uac-offer.sdp", "0:PCMU/8000", true, true, false},
    };
    const CodecNegotiator negotiator = Negotiator();
    const auto local = Sdp(kLocal);
    for (const PeerCase& c : cases) {
        const auto remote = Fixture(c.fixture);
        const sip::SdpContents answer = negotiator.GenerateNewSdpFromLocalSdp(*local, remote.get());
        EXPECT_EQ(Describe(AudioCodecs(answer)), c.answer) << c.fixture;
        EXPECT_EQ(negotiator.IsMediaPossible(*remote, kSrtpNone), c.possibleWithSrtpOff)
            << c.fixture;
        EXPECT_EQ(negotiator.IsMediaPossible(*remote, kSrtpOffered), c.possibleWithSrtpOffered)
            << c.fixture;
        EXPECT_EQ(negotiator.IsMediaPossible(*remote, kSrtpRequired), c.possibleWithSrtpRequired)
            << c.fixture;
    }
}

// baresip answering our full offer: its amr module speaks octet-aligned only, so it answered
// without AMR; the first codec it kept is opus.
TEST(CodecNegotiatorTest, CapturedAnswerToOurOffer) {
    const CodecNegotiator negotiator = Negotiator();
    const auto answer = Fixture("baresip-answer-to-full-offer.sdp");
    sip::SdpCodec mine;
    const auto chosen = CodecNegotiator::FindFirstMatchingCodec(
        AudioCodecs(*answer), negotiator.GetSupportedVoiceCodecs(), &mine);
    EXPECT_EQ(chosen.payloadType(), 120);
    EXPECT_EQ(mine.encodingParameters(), "2");
    EngineCodec engine;
    ASSERT_TRUE(negotiator.FindEngineCodec(chosen, engine));
    EXPECT_EQ(engine.plname, "opus");
    EXPECT_TRUE(negotiator.IsMediaPossible(*answer, kSrtpOffered));
}

TEST(CodecNegotiatorTest, MediaPossibilityAndCryptoSuites) {
    const std::string key = "NzB4d1BINUAvLEw6UzF3WSJ+PSdFcGdUJShpX1Zj";
    const std::string savp = "m=audio 5000 RTP/SAVP 0\na=crypto:1 AES_CM_128_HMAC_SHA1_80 ";
    const std::string avp = "m=audio 5000 RTP/AVP 0\na=crypto:1 AES_CM_128_HMAC_SHA1_80 ";
    struct Case {
        const char* name;
        std::string media;
        PreferedRTPEncryptionLevel level;
        bool possible;
        bool suiteFound;
    };
    const Case cases[] = {
        {"no audio", "m=video 5000 RTP/AVP 31\n", kSrtpNone, false, false},
        {"only events and noise",
         "m=audio 5000 RTP/AVP 101 13\na=rtpmap:101 telephone-event/8000\n", kSrtpNone, false,
         false},
        {"plain PCMU", "m=audio 5000 RTP/AVP 0\n", kSrtpOffered, true, false},
        {"SRTP required without crypto", "m=audio 5000 RTP/AVP 0\n", kSrtpRequired, false, false},
        {"only the 32-bit tag suite, required",
         "m=audio 5000 RTP/SAVP 0\na=crypto:1 AES_CM_128_HMAC_SHA1_32 "
         "inline:NzB4d1BINUAvLEw6UzF3WSJ+PSdFcGdUJShpX1Zj\n",
         kSrtpRequired, false, false},
        // An answer keeps the offer's transport: "RTP/SAVP" without a suite we know is refused
        // even when SRTP is only offered, while "RTP/AVP" falls back to plain RTP.
        {"only the 32-bit tag suite, SAVP offered",
         "m=audio 5000 RTP/SAVP 0\na=crypto:1 AES_CM_128_HMAC_SHA1_32 inline:" + key + "\n",
         kSrtpOffered, false, false},
        {"only the 32-bit tag suite, AVP offered",
         "m=audio 5000 RTP/AVP 0\na=crypto:1 AES_CM_128_HMAC_SHA1_32 inline:" + key + "\n",
         kSrtpOffered, true, false},
        {"SAVP without crypto, offered", "m=audio 5000 RTP/SAVP 0\n", kSrtpOffered, false, false},
        {"SAVP with a good key, SRTP off", savp + "inline:" + key + "\n", kSrtpNone, false, true},
        {"SAVP with a good key, offered", savp + "inline:" + key + "\n", kSrtpOffered, true, true},
        {"second crypto line is ours",
         "m=audio 5000 RTP/SAVP 0\na=crypto:1 AES_CM_128_HMAC_SHA1_32 inline:abc\n"
         "a=crypto:2 AES_CM_128_HMAC_SHA1_80 inline:" +
             key + "|2^31\n",
         kSrtpRequired, true, true},
        {"suite name inside another name",
         "m=audio 5000 RTP/SAVP 0\na=crypto:1 XAES_CM_128_HMAC_SHA1_80 inline:" + key + "\n",
         kSrtpRequired, false, false},
        {"audio without a usable codec but SRTP fine",
         "m=audio 5000 RTP/SAVP 3\na=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" + key + "\n",
         kSrtpRequired, false, true},
        // Keys that cannot start SRTP count as no suite at all.
        {"key not base64", savp + "inline:" + std::string(39, '*') + "A\n", kSrtpOffered, false,
         false},
        {"key too short", savp + "inline:c2hvcnQ=\n", kSrtpRequired, false, false},
        {"key too long", savp + "inline:" + key + "QUFB\n", kSrtpRequired, false, false},
        {"empty inline", savp + "inline:\n", kSrtpRequired, false, false},
        {"no inline at all", savp + "\n", kSrtpRequired, false, false},
        {"bad key over AVP, offered", avp + "inline:c2hvcnQ=\n", kSrtpOffered, true, false},
        {"bad key over AVP, required", avp + "inline:c2hvcnQ=\n", kSrtpRequired, false, false},
        // A disabled stream is answered disabled, whatever it lists.
        {"only audio disabled", "m=audio 0 RTP/SAVP 97\n", kSrtpRequired, true, false},
        {"disabled audio before a live one", "m=audio 0 RTP/AVP 0\nm=audio 5002 RTP/AVP 97\n",
         kSrtpNone, false, false},
        {"decided by the first audio medium", "m=audio 5000 RTP/AVP 3\nm=audio 5002 RTP/AVP 0\n",
         kSrtpNone, false, false},
    };
    const CodecNegotiator negotiator = Negotiator();
    for (const Case& c : cases) {
        const auto body =
            Sdp(std::string("v=0\no=- 1 1 IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n") +
                c.media);
        EXPECT_EQ(negotiator.IsMediaPossible(*body, c.level), c.possible) << c.name;
        SRTPCrypto suite;
        EXPECT_EQ(negotiator.FindCryptoSuite(body->session().media().back(), suite), c.suiteFound)
            << c.name;
        if (c.suiteFound) {
            EXPECT_EQ(suite.suite, "AES_CM_128_HMAC_SHA1_80");
            EXPECT_EQ(suite.values[4], 30);
        }
    }
}

}  // namespace
}  // namespace mdl
