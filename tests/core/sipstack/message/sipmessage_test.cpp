#include "sipstack/message/sipmessage.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sipstack/message/multipartrelatedcontents.h"
#include "sipstack/message/plaincontents.h"

namespace sip {
namespace {

const char kRegister[] =
    "REGISTER sip:registrar.biloxi.com SIP/2.0\r\n"
    "Via: SIP/2.0/TLS bobspc.biloxi.com:5061;branch=z9hG4bKnashds7;rport\r\n"
    "Max-Forwards: 70\r\n"
    "To: Bob <sip:bob@biloxi.com>\r\n"
    "From: Bob <sip:bob@biloxi.com>;tag=456248\r\n"
    "Call-ID: 843817637684230@998sdasdh09\r\n"
    "CSeq: 1826 REGISTER\r\n"
    "Contact: "
    "<sip:bob@192.0.2.4;transport=tls;tinstance=f81d4fae>;+sip.instance=\"<urn:uuid:f81d4fae-7dec-"
    "11d0-a765-00a0c91e6bf6>\";reg-id=1;expires=7200\r\n"
    "Supported: path, outbound, gruu\r\n"
    "Authorization: Digest "
    "username=\"bob\",realm=\"biloxi.com\",nonce=\"dcd98b\",uri=\"sip:biloxi.com\",response="
    "\"6629fae49393a05397450978507c4ef1\"\r\n"
    "X-Orlisk-Session-Id: 6a4f0c1e-1f54-4b2c-9a3e-0c5d8b6f2e11\r\n"
    "Content-Length: 0\r\n"
    "\r\n";

const char kInvite[] =
    "INVITE sip:bob@biloxi.com SIP/2.0\r\n"
    "Via: SIP/2.0/TCP pc33.atlanta.com;branch=z9hG4bK776asdhds\r\n"
    "Max-Forwards: 70\r\n"
    "To: Bob <sip:bob@biloxi.com>\r\n"
    "From: Alice <sip:alice@atlanta.com>;tag=1928301774\r\n"
    "Call-ID: a84b4c76e66710@pc33.atlanta.com\r\n"
    "CSeq: 314159 INVITE\r\n"
    "Contact: <sip:alice@pc33.atlanta.com;transport=tcp>\r\n"
    "Allow: INVITE, ACK, CANCEL, BYE, REFER, NOTIFY, INFO\r\n"
    "Supported: timer, replaces\r\n"
    "Session-Expires: 1800;refresher=uac\r\n"
    "Min-SE: 90\r\n"
    "Alert-Info: <http://www.example.com/alert>;info=alert-autoanswer;delay=0\r\n"
    "Diversion: <sip:carol@chicago.com>;reason=unconditional;counter=2;privacy=off\r\n"
    "P-Asserted-Identity: \"Alice\" <sip:alice@atlanta.com>, <tel:+15551234>\r\n"
    "Content-Type: application/sdp\r\n"
    "Content-Length: 141\r\n"
    "\r\n"
    "v=0\r\n"
    "o=alice 2890844526 2890844526 IN IP4 pc33.atlanta.com\r\n"
    "s=-\r\n"
    "c=IN IP4 192.0.2.101\r\n"
    "t=0 0\r\n"
    "m=audio 49172 RTP/AVP 0\r\n"
    "a=rtpmap:0 PCMU/8000\r\n";

const char kNotify[] =
    "NOTIFY sip:bob@192.0.2.4;transport=tls SIP/2.0\r\n"
    "Via: SIP/2.0/TLS rls.example.com;branch=z9hG4bK4cd42a\r\n"
    "Max-Forwards: 70\r\n"
    "To: <sip:bob@biloxi.com>;tag=xfg9\r\n"
    "From: <sip:friends@example.com>;tag=zpNctbZq\r\n"
    "Call-ID: 7a9cbec02ceef655\r\n"
    "CSeq: 997935769 NOTIFY\r\n"
    "Contact: <sip:rls.example.com>\r\n"
    "Event: presence\r\n"
    "Subscription-State: active;expires=7200\r\n"
    "Require: eventlist\r\n"
    "Content-Type: "
    "multipart/related;type=\"application/"
    "rlmi+xml\";start=\"<nXYxAE@example.com>\";boundary=50UBfW7LSCVLtggUPe5z\r\n"
    "Content-Length: 395\r\n"
    "\r\n"
    "--50UBfW7LSCVLtggUPe5z\r\n"
    "Content-Transfer-Encoding: binary\r\n"
    "Content-ID: <nXYxAE@example.com>\r\n"
    "Content-Type: application/rlmi+xml;charset=\"UTF-8\"\r\n"
    "\r\n"
    "<list uri=\"sip:friends@example.com\" version=\"1\" fullState=\"true\"/>\r\n"
    "--50UBfW7LSCVLtggUPe5z\r\n"
    "Content-ID: <bUZBsM@example.com>\r\n"
    "Content-Type: application/pidf+xml;charset=\"UTF-8\"\r\n"
    "\r\n"
    "<presence entity=\"sip:bob@example.com\"/>\r\n"
    "--50UBfW7LSCVLtggUPe5z--\r\n";

const char kMessage[] =
    "MESSAGE sip:user2@domain.com SIP/2.0\r\n"
    "Via: SIP/2.0/TCP user1pc.domain.com;branch=z9hG4bK776sgdkse\r\n"
    "Max-Forwards: 70\r\n"
    "From: sip:user1@domain.com;tag=49583\r\n"
    "To: sip:user2@domain.com;conversation-party-tag=p1\r\n"
    "Call-ID: asd88asd77a@1.2.3.4\r\n"
    "CSeq: 1 MESSAGE\r\n"
    "Reply-To: <sip:group@domain.com>\r\n"
    "Content-Type: text/plain;charset=UTF-8\r\n"
    "Content-Length: 18\r\n"
    "\r\n"
    "Watson, come here.";

const char kRefer[] =
    "REFER sip:b@atlanta.example.com SIP/2.0\r\n"
    "Via: SIP/2.0/TCP agenta.atlanta.example.com;branch=z9hG4bK2293940223\r\n"
    "To: <sip:b@atlanta.example.com>;tag=a6c85cf\r\n"
    "From: <sip:a@atlanta.example.com>;tag=193402342\r\n"
    "Call-ID: 898234234@agenta.atlanta.example.com\r\n"
    "CSeq: 93809823 REFER\r\n"
    "Max-Forwards: 70\r\n"
    "Refer-To: "
    "<sip:c@atlanta.example.com?Replaces=12345%40192.168.118.3%3Bto-tag%3D12345%3Bfrom-tag%3D5FFE-"
    "3994&Orlisk-ACD-Support=sip%3Aacd%40example.com>\r\n"
    "Referred-By: <sip:a@atlanta.example.com>\r\n"
    "Contact: sip:a@atlanta.example.com\r\n"
    "Content-Length: 0\r\n"
    "\r\n";

class RoundTripTest : public ::testing::TestWithParam<const char*> {};

// An unchanged message written in the usual form encodes to exactly its own bytes, and so does
// one whose headers were all read.
TEST_P(RoundTripTest, EncodesAsReceived) {
    auto msg = SipMessage::make(GetParam());
    EXPECT_EQ(msg->encode(), GetParam());
    msg->validate();
    EXPECT_EQ(msg->encode(), GetParam());
    ASSERT_NE(msg->getContents() == nullptr, msg->getBody().size() > 0);
    EXPECT_EQ(msg->encode(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Typical, RoundTripTest,
                         ::testing::Values(kRegister, kInvite, kNotify, kMessage, kRefer));

TEST(SipMessageTest, ReadsRegisterValues) {
    auto msg = SipMessage::make(kRegister);
    ASSERT_TRUE(msg->isRequest());
    EXPECT_EQ(msg->method(), REGISTER);
    EXPECT_EQ(msg->header(h_RequestLine).uri().host(), "registrar.biloxi.com");
    const NameAddr& contact = msg->header(h_Contacts).front();
    EXPECT_EQ(contact.param(p_instance), "<urn:uuid:f81d4fae-7dec-11d0-a765-00a0c91e6bf6>");
    EXPECT_EQ(contact.param(p_regid), "1");
    EXPECT_EQ(contact.uri().param(ExtensionParameter("tinstance")), "f81d4fae");
    ASSERT_EQ(msg->header(h_Supporteds).size(), 3u);
    EXPECT_EQ(msg->header(h_Supporteds)[1].value(), "outbound");
    EXPECT_EQ(msg->header(h_Authorizations).front().param(p_response),
              "6629fae49393a05397450978507c4ef1");
    EXPECT_EQ(msg->header(ExtensionHeader("x-orlisk-session-id")).front().value(),
              "6a4f0c1e-1f54-4b2c-9a3e-0c5d8b6f2e11");
}

TEST(SipMessageTest, ReadsInviteValues) {
    const auto msg = SipMessage::make(kInvite);
    const SipMessage& m = *msg;
    EXPECT_EQ(m.header(h_SessionExpires).value(), 1800u);
    EXPECT_EQ(m.header(h_SessionExpires).param(p_refresher), "uac");
    EXPECT_EQ(m.header(h_MinSE).value(), 90u);
    EXPECT_EQ(m.header(h_Allows).size(), 7u);
    EXPECT_EQ(m.header(h_AlertInfos).front().param(ExtensionParameter("info")), "alert-autoanswer");
    EXPECT_EQ(m.header(h_Diversions).front().param(ExtensionParameter("counter")), "2");
    ASSERT_EQ(m.header(h_PAssertedIdentities).size(), 2u);
    EXPECT_EQ(m.header(h_PAssertedIdentities)[1].uri().scheme(), "tel");
    EXPECT_EQ(m.header(h_ContentType), Mime("application", "sdp"));
    EXPECT_FALSE(m.exists(h_Expires));
    EXPECT_THROW(std::ignore = m.header(h_Expires), BaseException);
}

TEST(SipMessageTest, ReadsReferWithEmbeddedHeaders) {
    const auto msg = SipMessage::make(kRefer);
    const Uri& target = msg->header(h_ReferTo).uri();
    EXPECT_EQ(target.user(), "c");
    const CallID& replaces = target.embedded().header(h_Replaces);
    EXPECT_EQ(replaces.value(), "12345@192.168.118.3");
    EXPECT_EQ(replaces.param(p_fromTag), "5FFE-3994");
    EXPECT_EQ(target.embedded().header(ExtensionHeader("Orlisk-ACD-Support")).front().value(),
              "sip:acd@example.com");
}

TEST(SipMessageTest, MergesTheHeadersEmbeddedInAReferTarget) {
    const auto refer = SipMessage::make(kRefer);
    SipMessage invite;
    invite.header(h_RequestLine) =
        RequestLine(INVITE, refer->header(h_ReferTo).uri().getAorAsUri());
    invite.header(h_Replaces).value() = "stale";
    invite.mergeUri(refer->header(h_ReferTo).uri());
    EXPECT_EQ(invite.header(h_Replaces).value(), "12345@192.168.118.3");
    EXPECT_EQ(invite.header(h_Replaces).param(p_toTag), "12345");
    EXPECT_EQ(invite.header(ExtensionHeader("Orlisk-ACD-Support")).front().value(),
              "sip:acd@example.com");
    EXPECT_EQ(invite.header(h_RequestLine).uri().toString(), "sip:c@atlanta.example.com");
}

TEST(SipMessageTest, ReadsPlainAndMultipartBodies) {
    const auto message = SipMessage::make(kMessage);
    auto* plain = dynamic_cast<PlainContents*>(message->getContents());
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(std::as_const(*plain).text(), "Watson, come here.");

    const auto notify = SipMessage::make(kNotify);
    auto* related = dynamic_cast<MultipartRelatedContents*>(notify->getContents());
    ASSERT_NE(related, nullptr);
    const auto& parts = std::as_const(*related).parts();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0]->getType(), Mime("application", "rlmi+xml"));
    EXPECT_EQ(parts[0]->getPartHeader("content-id"), "<nXYxAE@example.com>");
    EXPECT_EQ(parts[1]->getBodyData(), "<presence entity=\"sip:bob@example.com\"/>");
}

TEST(SipMessageTest, KeepsUnknownHeadersAsTheyCame) {
    auto msg = SipMessage::make(
        "OPTIONS sip:a@b SIP/2.0\r\nVia: SIP/2.0/TCP h;branch=z9hG4bK1\r\n"
        "UnknownHeaderWithUnusualValue: ;;,,;;,;\r\nNewFangled:   a\r\n  b\r\nl: 0\r\n\r\n");
    std::ignore = msg->header(h_Vias);
    EXPECT_EQ(
        msg->encode(),
        "OPTIONS sip:a@b SIP/2.0\r\nVia: SIP/2.0/TCP h;branch=z9hG4bK1\r\n"
        "UnknownHeaderWithUnusualValue: ;;,,;;,;\r\nNewFangled: a b\r\nContent-Length: 0\r\n\r\n");
}

TEST(SipMessageTest, ParsesHeadersOnlyWhenRead) {
    auto msg = SipMessage::make(
        "OPTIONS sip:a@b SIP/2.0\r\nTo: \"unterminated <sip:a@b>\r\nContent-Length: 0\r\n\r\n");
    EXPECT_THROW(msg->header(h_To), ParseException);
    EXPECT_THROW(msg->header(h_To), ParseException);
    // Reading it as text is still possible, and the message still encodes as it came.
    EXPECT_EQ(msg->header(ExtensionHeader("To")).front().value(), "\"unterminated <sip:a@b>");
    EXPECT_NE(msg->encode().find("To: \"unterminated <sip:a@b>\r\n"), std::string::npos);
}

TEST(SipMessageTest, AHeaderReadAsAnotherTypeKeepsItsChanges) {
    auto msg = SipMessage::make(kMessage);
    msg->header(h_To).param(p_tag) = "t9";
    EXPECT_EQ(std::as_const(*msg).header(ExtensionHeader("To")).front().value(),
              "<sip:user2@domain.com>;conversation-party-tag=p1;tag=t9");
    msg->header(ExtensionHeader("To")).front().value() = "\"broken <sip:a@b>";
    EXPECT_THROW(msg->header(h_To), ParseException);
    EXPECT_NE(msg->encode().find("To: \"broken <sip:a@b>\r\n"), std::string::npos);
}

TEST(SipMessageTest, AnAbsentHeaderStaysAbsentUntilGivenAValue) {
    auto msg = SipMessage::make(kRefer);
    EXPECT_TRUE(msg->header(h_Supporteds).empty());
    EXPECT_FALSE(msg->exists(h_Supporteds));
    EXPECT_EQ(msg->encode(), kRefer);
    msg->header(h_Supporteds).push_back(MakeToken("replaces"));
    EXPECT_TRUE(msg->exists(h_Supporteds));
    EXPECT_NE(msg->encode().find("Supported: replaces\r\n"), std::string::npos);
    msg->remove(h_Supporteds);
    EXPECT_EQ(msg->encode(), kRefer);
}

// Taking a header out moves the fields after it: each must still be found, with its own value,
// whichever field went.
TEST(SipMessageTest, RemovingAHeaderLeavesEveryOtherOneReadable) {
    const auto read = [](const SipMessage& msg) {
        std::vector<std::string> seen;
        if (msg.exists(h_Vias)) seen.push_back(msg.header(h_Vias).front().param(p_branch));
        if (msg.exists(h_To)) seen.push_back(msg.header(h_To).uri().user());
        if (msg.exists(h_From)) seen.push_back(msg.header(h_From).param(p_tag));
        if (msg.exists(h_CallId)) seen.push_back(msg.header(h_CallId).value());
        if (msg.exists(h_CSeq)) seen.push_back(std::to_string(msg.header(h_CSeq).sequence()));
        if (msg.exists(h_Allows)) seen.push_back(msg.header(h_Allows).back().value());
        if (msg.exists(h_MinSE)) seen.push_back(std::to_string(msg.header(h_MinSE).value()));
        if (msg.exists(h_ContentType)) seen.push_back(msg.header(h_ContentType).subType());
        return seen;
    };
    struct Case {
        std::function<void(SipMessage&)> remove;
        const char* removedText;
    };
    const Case cases[] = {
        {[](SipMessage& m) { m.remove(h_Vias); }, "z9hG4bK776asdhds"},
        {[](SipMessage& m) { m.remove(h_CallId); }, "a84b4c76e66710@pc33.atlanta.com"},
        {[](SipMessage& m) { m.remove(h_Allows); }, "INFO"},
        {[](SipMessage& m) { m.remove(ExtensionHeader("Session-Expires")); }, nullptr},
        {[](SipMessage& m) { m.remove(h_ContentType); }, "sdp"},
    };
    const std::vector<std::string> all = read(*SipMessage::make(kInvite));
    ASSERT_EQ(all.size(), 8u);
    for (const Case& c : cases) {
        auto msg = SipMessage::make(kInvite);
        c.remove(*msg);
        std::vector<std::string> expected = all;
        if (c.removedText != nullptr) {
            std::erase(expected, c.removedText);
        }
        EXPECT_EQ(read(*msg), expected) << (c.removedText ? c.removedText : "Session-Expires");
        // A header added afterwards is found too, and the copy finds the same.
        msg->header(h_Subject).value() = "later";
        const SipMessage copy = *msg;
        EXPECT_EQ(copy.header(h_Subject).value(), "later");
        EXPECT_EQ(read(copy), expected);
    }
}

TEST(SipMessageTest, BuildsARequestFromScratch) {
    SipMessage msg;
    msg.header(h_RequestLine) = RequestLine(MESSAGE, Uri("sip:bob@biloxi.com"));
    msg.header(h_Vias).emplace_back("SIP/2.0/TCP pc.atlanta.com;branch=z9hG4bKx");
    msg.header(h_To) = NameAddr("<sip:bob@biloxi.com>");
    msg.header(h_From) = NameAddr("<sip:alice@atlanta.com>;tag=1");
    msg.header(h_CallId).value() = "c1";
    msg.header(h_CSeq).sequence() = 1;
    msg.header(h_CSeq).setMethod(MESSAGE);
    msg.header(h_MaxForwards).value() = 70;
    msg.header(ExtensionHeader("X-Orlisk-DTMF")).emplace_back("OOB-Supported");
    msg.setContents(std::make_unique<PlainContents>("hi"));
    const std::string text = msg.encode();
    EXPECT_EQ(text,
              "MESSAGE sip:bob@biloxi.com SIP/2.0\r\n"
              "Via: SIP/2.0/TCP pc.atlanta.com;branch=z9hG4bKx\r\n"
              "To: <sip:bob@biloxi.com>\r\n"
              "From: <sip:alice@atlanta.com>;tag=1\r\n"
              "Call-ID: c1\r\n"
              "CSeq: 1 MESSAGE\r\n"
              "Max-Forwards: 70\r\n"
              "X-Orlisk-DTMF: OOB-Supported\r\n"
              "Content-Type: text/plain\r\n"
              "Content-Length: 2\r\n"
              "\r\n"
              "hi");
    auto reparsed = SipMessage::make(text);
    EXPECT_NO_THROW(reparsed->validate());
}

TEST(SipMessageTest, CopiesAreDeep) {
    auto original = SipMessage::make(kMessage);
    SipMessage copy = *original;
    copy.header(h_To).uri().user() = "someone";
    dynamic_cast<PlainContents*>(copy.getContents())->text() = "changed";
    EXPECT_EQ(original->header(h_To).uri().user(), "user2");
    EXPECT_EQ(original->getBody(), "Watson, come here.");
    EXPECT_NE(copy.encode().find("Content-Length: 7\r\n\r\nchanged"), std::string::npos);
}

TEST(SipMessageTest, EnforcesSizeLimits) {
    MessageLimits limits;
    limits.maxHeaderBytes = 100;
    EXPECT_THROW(SipMessage::make(kRegister, limits), ParseException);
    limits = MessageLimits();
    limits.maxBodyBytes = 10;
    EXPECT_THROW(SipMessage::make(kInvite, limits), ParseException);
    limits = MessageLimits();
    limits.maxHeaderFields = 5;
    EXPECT_THROW(SipMessage::make(kInvite, limits), ParseException);
}

TEST(SipMessageTest, ResponsesTakeTheirMethodFromCSeq) {
    auto msg = SipMessage::make(
        "SIP/2.0 180 Ringing\r\nVia: SIP/2.0/TCP h;branch=z9hG4bK1\r\nTo: <sip:a@b>;tag=2\r\n"
        "From: <sip:c@d>;tag=1\r\nCall-ID: x\r\nCSeq: 4 INVITE\r\nContent-Length: 0\r\n\r\n");
    EXPECT_TRUE(msg->isResponse());
    EXPECT_EQ(msg->header(h_StatusLine).statusCode(), 180);
    EXPECT_EQ(msg->method(), INVITE);
    EXPECT_NO_THROW(msg->validate());
}

}  // namespace
}  // namespace sip
