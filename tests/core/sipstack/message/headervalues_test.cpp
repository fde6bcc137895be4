// Header value types: what they read from text, what they write, and what they refuse.
#include <gtest/gtest.h>

#include "sipstack/message/sipmessage.h"

namespace sip {
namespace {

template <class T>
std::string Encode(const T& value) {
    std::string out;
    value.encode(out);
    return out;
}

TEST(NameAddrTest, ReadsDisplayNameUriAndParameters) {
    struct Case {
        const char* text;
        const char* displayName;
        const char* uri;
        const char* tag;
    };
    const Case cases[] = {
        {"\"Alice Liddell\" <sip:alice@atlanta.com>;tag=1928301774", "Alice Liddell",
         "sip:alice@atlanta.com", "1928301774"},
        {"Bob <sip:bob@biloxi.com;transport=tcp>", "Bob", "sip:bob@biloxi.com;transport=tcp", ""},
        {"<sip:carol@chicago.com>", "", "sip:carol@chicago.com", ""},
        {"sip:carol@chicago.com;tag=x", "", "sip:carol@chicago.com", "x"},
        {"  sip:vivek@example.com ;   tag    = 1918181833n", "", "sip:vivek@example.com",
         "1918181833n"},
        {"\"J Rosenberg \\\\\\\"\"  <sip:jdrosen@example.com> ; tag = 98asjd8", "J Rosenberg \\\"",
         "sip:jdrosen@example.com", "98asjd8"},
        {"caller<sip:caller@example.com>;tag=323", "caller", "sip:caller@example.com", "323"},
        {"<tel:+15551234>", "", "tel:+15551234", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const NameAddr na(c.text);
        EXPECT_EQ(na.displayName(), c.displayName);
        EXPECT_EQ(na.uri().toString(), c.uri);
        EXPECT_EQ(na.param(p_tag), c.tag);
    }
}

TEST(NameAddrTest, AddrSpecParametersBelongToTheHeader) {
    const NameAddr na("sip:alice@atlanta.com;expires=60");
    EXPECT_EQ(na.param(p_expires), "60");
    EXPECT_FALSE(na.uri().exists(p_expires));
}

TEST(NameAddrTest, WritesAngleBracketsAndQuotesTheName) {
    NameAddr na(Uri("sip:alice@atlanta.com;lr"));
    na.displayName() = "A \"quoted\" name";
    na.param(p_tag) = "abc";
    EXPECT_EQ(Encode(na), "\"A \\\"quoted\\\" name\" <sip:alice@atlanta.com;lr>;tag=abc");
    EXPECT_EQ(NameAddr(Encode(na)).displayName(), "A \"quoted\" name");
}

TEST(NameAddrTest, ReadsTheAllContactsForm) {
    EXPECT_TRUE(NameAddr("*").isAllContacts());
    EXPECT_EQ(Encode(NameAddr("*")), "*");
}

TEST(NameAddrTest, RejectsMalformedValues) {
    const char* const bad[] = {"\"unterminated <sip:a@b>",
                               "Bell, Alexander <sip:a@b>",
                               "< sip:a@b >",
                               "sip:a@b?Route=x",
                               "<sip:a@b",
                               "<sip:a@b>;;",
                               "<sip:a@b> trailing",
                               ""};
    for (const char* text : bad) {
        EXPECT_THROW(NameAddr{text}, ParseException) << text;
    }
}

TEST(ViaTest, ReadsSentProtocolSentByAndParameters) {
    const Via via("SIP  /   2.0  /UDP    192.0.2.2:5070;branch=z9hG4bK776;rport;received=10.0.0.1");
    EXPECT_EQ(via.protocolName(), "SIP");
    EXPECT_EQ(via.protocolVersion(), "2.0");
    EXPECT_EQ(via.transport(), "UDP");
    EXPECT_EQ(via.sentHost(), "192.0.2.2");
    EXPECT_EQ(via.sentPort(), 5070);
    EXPECT_EQ(via.param(p_branch), "z9hG4bK776");
    EXPECT_TRUE(via.exists(p_rport));
    EXPECT_EQ(Encode(via), "SIP/2.0/UDP 192.0.2.2:5070;branch=z9hG4bK776;rport;received=10.0.0.1");
    EXPECT_EQ(Via("SIP/2.0/TLS [2001:db8::9]:5061").sentHost(), "[2001:db8::9]");
    EXPECT_THROW(Via("SIP/2.0 host"), ParseException);
    EXPECT_THROW(Via("SIP/2.0/TCP"), ParseException);
}

// A value parsed again holds the new text only, nothing of what it held before.
TEST(HeaderValueTest, AValueParsedAgainKeepsNothingOfItsOldText) {
    struct Case {
        const char* before;
        const char* after;
    };
    const Case uris[] = {
        {"sips:bob:secret@biloxi.com:5061;transport=tls;lr?Replaces=a%40b",
         "sip:carol@chicago.com"},
        {"tel:+1555;phone-context=x", "sip:h"},
        {"urn:uuid:f81d4fae", "sip:a@h;lr"},
    };
    for (const Case& c : uris) {
        Uri used(c.before);
        used.parse(c.after);
        EXPECT_EQ(Encode(used), Encode(Uri(c.after))) << c.before;
        EXPECT_EQ(used.port(), 0) << c.before;
        EXPECT_FALSE(used.hasEmbedded()) << c.before;
    }
    const Case nameAddrs[] = {
        {"\"Alice\" <sip:alice@atlanta.com:5070;lr>;tag=1;expires=60", "*"},
        {"*", "<sip:bob@biloxi.com>"},
        {"\"Alice\" <sip:alice@atlanta.com>;tag=1", "sip:bob@biloxi.com"},
    };
    for (const Case& c : nameAddrs) {
        NameAddr used(c.before);
        used.parse(c.after);
        const NameAddr fresh(c.after);
        EXPECT_EQ(Encode(used), Encode(fresh)) << c.before;
        EXPECT_EQ(used.isAllContacts(), fresh.isAllContacts()) << c.before;
        EXPECT_EQ(used.uri().toString(), fresh.uri().toString()) << c.before;
    }
    const Case vias[] = {
        {"SIP/2.0/TLS pc.atlanta.com:5061;branch=z9hG4bKa;rport=5061;received=192.0.2.1",
         "SIP/2.0/UDP h2"},
    };
    for (const Case& c : vias) {
        Via used(c.before);
        used.parse(c.after);
        EXPECT_EQ(Encode(used), Encode(Via(c.after))) << c.before;
    }
}

TEST(CSeqTest, ReadsSequenceAndMethod) {
    const CSeqCategory cseq("0009\t INVITE");
    EXPECT_EQ(cseq.sequence(), 9u);
    EXPECT_EQ(cseq.method(), INVITE);
    const CSeqCategory odd("4294967295 NEWMETHOD");
    EXPECT_EQ(odd.sequence(), 4294967295u);
    EXPECT_EQ(odd.method(), UNKNOWN);
    EXPECT_EQ(odd.unknownMethodName(), "NEWMETHOD");
    EXPECT_THROW(CSeqCategory("4294967296 INVITE"), ParseException);
    EXPECT_THROW(CSeqCategory("1"), ParseException);
    EXPECT_THROW(CSeqCategory("-1 INVITE"), ParseException);
}

TEST(MimeTest, ComparesTypeWithoutCaseAndKeepsParameters) {
    const Mime mime("Multipart/Related ; type=\"application/rlmi+xml\";boundary=abc");
    EXPECT_EQ(mime, Mime("multipart", "related"));
    EXPECT_EQ(mime.param(p_type), "application/rlmi+xml");
    EXPECT_EQ(mime.param(p_boundary), "abc");
    EXPECT_EQ(mime.toString(), "Multipart/Related;type=\"application/rlmi+xml\";boundary=abc");
    EXPECT_THROW(Mime("application"), ParseException);
    EXPECT_THROW(Mime("application/sdp extra"), ParseException);
}

TEST(TokenTest, ReadsValueAndParameters) {
    const Token state("active;expires=3599;reason=timeout");
    EXPECT_EQ(state.value(), "active");
    EXPECT_EQ(state.param(p_expires), "3599");
    EXPECT_EQ(state.param(p_reason), "timeout");
    EXPECT_THROW(Token("two words"), ParseException);
}

TEST(AuthTest, ReadsChallengesAndCredentials) {
    const Auth challenge(
        "Digest realm=\"atlanta.com\", domain=\"sip:boxesbybob.com\", qop=\"auth\","
        " nonce=\"f84f1cec41e6cbe5aea9c8e88d359\", opaque=\"\", stale=FALSE, algorithm=MD5");
    EXPECT_EQ(challenge.scheme(), "Digest");
    EXPECT_EQ(challenge.param(p_realm), "atlanta.com");
    EXPECT_EQ(challenge.param(p_nonce), "f84f1cec41e6cbe5aea9c8e88d359");
    EXPECT_TRUE(challenge.exists(p_opaque));
    EXPECT_EQ(challenge.param(p_algorithm), "MD5");

    Auth credentials;
    credentials.scheme() = "Digest";
    credentials.setQuoted(p_username, "bob");
    credentials.setQuoted(p_realm, "biloxi.com");
    credentials.param(p_nc) = "00000001";
    EXPECT_EQ(Encode(credentials), "Digest username=\"bob\",realm=\"biloxi.com\",nc=00000001");
    EXPECT_EQ(
        Auth("NoOneKnowsThisScheme opaque-data=here").param(ExtensionParameter("opaque-data")),
        "here");
}

TEST(WarningTest, ReadsCodeAgentAndText) {
    const WarningCategory warning("399 proxy.example.com \"Call \\\"held\\\"\"");
    EXPECT_EQ(warning.code(), 399);
    EXPECT_EQ(warning.hostname(), "proxy.example.com");
    EXPECT_EQ(warning.text(), "Call \"held\"");
    EXPECT_THROW(WarningCategory("1812 overture \"In Progress\""), ParseException);
    EXPECT_THROW(WarningCategory("399 host unquoted"), ParseException);
}

TEST(DateTest, ReadsOnlyGmtDates) {
    const DateCategory date("Sat, 15 Oct 2005 04:44:56 GMT");
    EXPECT_EQ(date.dayOfWeek(), 6);
    EXPECT_EQ(date.month(), 9);
    EXPECT_EQ(date.year(), 2005);
    EXPECT_EQ(date.second(), 56);
    EXPECT_EQ(Encode(date), "Sat, 15 Oct 2005 04:44:56 GMT");
    EXPECT_THROW(DateCategory("Fri, 01 Jan 2010 16:00:00 EST"), ParseException);
    EXPECT_THROW(DateCategory("Fri, 1 Jan 2010 16:00:00 GMT"), ParseException);
}

TEST(UInt32CategoryTest, ReadsNumberCommentAndParameters) {
    const UInt32Category retry("120 (I'm in a meeting);duration=3600");
    EXPECT_EQ(retry.value(), 120u);
    EXPECT_EQ(retry.comment(), "I'm in a meeting");
    EXPECT_EQ(retry.param(ExtensionParameter("duration")), "3600");
    EXPECT_EQ(ExpiresCategory("1800;refresher=uac").param(p_refresher), "uac");
    EXPECT_THROW(UInt32Category("949302838503028349304023988"), ParseException);
    EXPECT_THROW(UInt32Category("-999"), ParseException);
}

TEST(GenericUriTest, KeepsNonSipUrisWithParameters) {
    const GenericUri alert("<http://www.example.com/sounds/moo.wav>;info=alert-autoanswer;delay=0");
    EXPECT_EQ(alert.uri(), "http://www.example.com/sounds/moo.wav");
    EXPECT_EQ(alert.param(ExtensionParameter("info")), "alert-autoanswer");
    EXPECT_EQ(Encode(alert),
              "<http://www.example.com/sounds/moo.wav>;info=alert-autoanswer;delay=0");
    EXPECT_THROW(GenericUri("http://no-brackets"), ParseException);
}

TEST(RequestLineTest, IsStrictAboutSpacing) {
    const RequestLine line("INVITE sip:bob@biloxi.com SIP/2.0");
    EXPECT_EQ(line.method(), INVITE);
    EXPECT_EQ(line.uri().user(), "bob");
    const char* const bad[] = {"INVITE  sip:bob@biloxi.com SIP/2.0",
                               "INVITE sip:bob@biloxi.com SIP/2.0 ",
                               "INVITE sip:bob@biloxi.com SIP/3.0", "INVITE sip:bob@biloxi.com",
                               " INVITE sip:bob@biloxi.com SIP/2.0"};
    for (const char* text : bad) {
        EXPECT_THROW(RequestLine{text}, ParseException) << text;
    }
}

TEST(StatusLineTest, ReadsCodeAndReason) {
    EXPECT_EQ(StatusLine("SIP/2.0 180 Ringing").statusCode(), 180);
    EXPECT_EQ(StatusLine("SIP/2.0 100 ").reason(), "");
    EXPECT_EQ(StatusLine("SIP/2.0 200 = 2**3 * 5**2").reason(), "= 2**3 * 5**2");
    EXPECT_THROW(StatusLine("SIP/2.0 4294967301 better not"), ParseException);
    EXPECT_THROW(StatusLine("SIP/2.0 099 Low"), ParseException);
    EXPECT_THROW(StatusLine("SIP/2.0 20 Short"), ParseException);
}

TEST(HeaderTypesTest, CanonicalAndCompactNamesMapToTheSameType) {
    for (int i = 0; i < static_cast<int>(HeaderType::Unknown); ++i) {
        const auto type = static_cast<HeaderType>(i);
        EXPECT_EQ(headers::TypeOf(headers::CanonicalName(type)), type) << i;
    }
    EXPECT_EQ(headers::TypeOf("v"), HeaderType::Via);
    EXPECT_EQ(headers::TypeOf("mAx-FoRwArDs"), HeaderType::MaxForwards);
    EXPECT_EQ(headers::TypeOf("C%6Fntact"), HeaderType::Unknown);
}

}  // namespace
}  // namespace sip
