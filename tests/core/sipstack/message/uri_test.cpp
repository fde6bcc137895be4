#include "sipstack/message/uri.h"

#include <gtest/gtest.h>

#include <map>

#include "sipstack/message/parseexception.h"
#include "sipstack/message/sipmessage.h"

namespace sip {
namespace {

struct UriCase {
    const char* text;
    const char* scheme;
    const char* user;
    const char* host;
    int port;
    const char* aor;
};

TEST(UriTest, ParsesTheFormsSipCarries) {
    const UriCase cases[] = {
        {"sip:alice@atlanta.com", "sip", "alice", "atlanta.com", 0, "alice@atlanta.com"},
        {"sips:alice:secret@atlanta.com:5061;transport=tcp;lr", "sips", "alice", "atlanta.com",
         5061, "alice@atlanta.com:5061"},
        {"sip:[2001:db8::1]:5060;transport=tls", "sip", "", "[2001:db8::1]", 5060,
         "[2001:db8::1]:5060"},
        {"sip:atlanta.com", "sip", "", "atlanta.com", 0, "atlanta.com"},
        {"sip:user;par=u%40example.net@example.com", "sip", "user;par=u%40example.net",
         "example.com", 0, "user;par=u%40example.net@example.com"},
        {"tel:+1-201-555-0123;phone-context=example.com", "tel", "+1-201-555-0123", "", 0,
         "+1-201-555-0123"},
    };
    for (const UriCase& c : cases) {
        SCOPED_TRACE(c.text);
        const Uri uri(c.text);
        EXPECT_EQ(uri.scheme(), c.scheme);
        EXPECT_EQ(uri.user(), c.user);
        EXPECT_EQ(uri.host(), c.host);
        EXPECT_EQ(uri.port(), c.port);
        EXPECT_EQ(uri.getAor(), c.aor);
        EXPECT_EQ(uri.toString(), c.text);
    }
}

TEST(UriTest, KeepsOtherSchemesOpaque) {
    const Uri uri("urn:service:sos");
    EXPECT_FALSE(uri.isSip());
    EXPECT_EQ(uri.opaque(), "service:sos");
    EXPECT_EQ(uri.toString(), "urn:service:sos");
}

TEST(UriTest, ReadsParametersWithoutCase) {
    const Uri uri("sip:alice@atlanta.com;Transport=TCP;lr;intercom=true");
    EXPECT_EQ(uri.param(p_transport), "TCP");
    EXPECT_TRUE(uri.exists(p_lr));
    EXPECT_EQ(uri.param(p_lr), "");
    EXPECT_EQ(uri.param(ExtensionParameter("intercom")), "true");
    EXPECT_FALSE(uri.exists(p_maddr));
}

TEST(UriTest, RejectsMalformedText) {
    const char* const bad[] = {"sip:",
                               "sip:alice@",
                               "sip:alice@host:99999",
                               "sip:alice@host:0",
                               "sip:al ice@host",
                               "sip:alice@host;",
                               "sip:%zz@host",
                               ":foo",
                               "sip:alice@[::1",
                               "tel:",
                               "<sip:alice@host>",
                               "sip:alice@host>"};
    for (const char* text : bad) {
        EXPECT_THROW(Uri{text}, ParseException) << text;
    }
}

TEST(UriTest, ParseErrorsSayWhere) {
    try {
        Uri("sip:alice@host:99999");
        FAIL();
    } catch (const ParseException& e) {
        EXPECT_EQ(e.context(), "Uri");
        EXPECT_EQ(e.position(), 15u);
    }
}

// The examples of RFC 3261 19.1.4.
TEST(UriTest, ComparesAsRfc3261Says) {
    const std::pair<const char*, const char*> equal[] = {
        {"sip:%61lice@atlanta.com;transport=TCP", "sip:alice@AtLanTa.CoM;Transport=tcp"},
        {"sip:carol@chicago.com", "sip:carol@chicago.com;newparam=5"},
        {"sip:carol@chicago.com;security=on", "sip:carol@chicago.com;newparam=5"},
        {"sip:biloxi.com;transport=tcp;method=REGISTER?to=sip:bob%40biloxi.com",
         "sip:biloxi.com;method=REGISTER;transport=tcp?to=sip:bob%40biloxi.com"},
        {"sip:alice@atlanta.com?subject=project%20x&priority=urgent",
         "sip:alice@atlanta.com?priority=urgent&subject=project%20x"},
    };
    const std::pair<const char*, const char*> different[] = {
        {"SIP:ALICE@AtLanTa.CoM;Transport=udp", "sip:alice@AtLanTa.CoM;Transport=UDP"},
        {"sip:bob@biloxi.com", "sip:bob@biloxi.com:5060"},
        {"sip:bob@biloxi.com", "sip:bob@biloxi.com;transport=udp"},
        {"sip:bob@biloxi.com", "sip:bob@biloxi.com:6000;transport=tcp"},
        {"sip:carol@chicago.com", "sip:carol@chicago.com?Subject=next%20meeting"},
        {"sip:bob@phone21.boxesbybob.com", "sip:bob@192.0.2.4"},
        {"sip:carol@chicago.com;security=on", "sip:carol@chicago.com;security=off"},
    };
    for (const auto& [a, b] : equal) {
        EXPECT_EQ(Uri(a), Uri(b)) << a << " vs " << b;
        EXPECT_EQ(Uri(b), Uri(a)) << b << " vs " << a;
    }
    for (const auto& [a, b] : different) {
        EXPECT_NE(Uri(a), Uri(b)) << a << " vs " << b;
        EXPECT_NE(Uri(b), Uri(a)) << b << " vs " << a;
    }
}

TEST(UriTest, OrdersStrictlyForMaps) {
    std::map<Uri, int> byUri;
    byUri[Uri("sip:bob@biloxi.com")] = 1;
    byUri[Uri("sip:alice@atlanta.com")] = 2;
    byUri[Uri("sip:bob@biloxi.com")] = 3;
    EXPECT_EQ(byUri.size(), 2u);
    EXPECT_EQ(byUri[Uri("sip:bob@biloxi.com")], 3);
}

TEST(UriTest, ReadsEmbeddedReplaces) {
    const Uri uri(
        "sip:bob@biloxi.com?Replaces=12345%40192.168.118.3%3Bto-tag%3D12345%3Bfrom-tag%3D5FFE-"
        "3994");
    ASSERT_TRUE(uri.hasEmbedded());
    const CallID& replaces = uri.embedded().header(h_Replaces);
    EXPECT_EQ(replaces.value(), "12345@192.168.118.3");
    EXPECT_EQ(replaces.param(p_toTag), "12345");
    EXPECT_EQ(replaces.param(p_fromTag), "5FFE-3994");
}

TEST(UriTest, WritesEmbeddedHeadersEscaped) {
    Uri uri("sip:carol@chicago.com");
    CallID& replaces = uri.embedded().header(h_Replaces);
    replaces.value() = "abc@10.0.0.1";
    replaces.param(p_toTag) = "t1";
    replaces.param(p_earlyOnly);
    uri.embedded().header(ExtensionHeader("X-Orlisk-Service")).emplace_back("camp-on");
    EXPECT_EQ(uri.toString(),
              "sip:carol@chicago.com?Replaces=abc%4010.0.0.1%3Bto-tag%3Dt1%3Bearly-only"
              "&X-Orlisk-Service=camp-on");
    const Uri reparsed(uri.toString());
    EXPECT_EQ(reparsed.embedded().header(h_Replaces).param(p_toTag), "t1");
    EXPECT_TRUE(reparsed.embedded().header(h_Replaces).exists(p_earlyOnly));
}

TEST(UriTest, CopiesAreIndependent) {
    Uri original("sip:carol@chicago.com?Replaces=a%3Bto-tag%3D1");
    Uri copy = original;
    copy.embedded().header(h_Replaces).param(p_toTag) = "2";
    copy.user() = "dave";
    EXPECT_EQ(original.embedded().header(h_Replaces).param(p_toTag), "1");
    EXPECT_EQ(original.user(), "carol");
}

}  // namespace
}  // namespace sip
