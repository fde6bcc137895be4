#include "engine/core/remoteid.h"

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orliskutils/textconversion.h"

#include "sipstack/message/sipmessage.h"
#include "sipstack/message/uri.h"

namespace {

// A request (or, with `response`, a 200) with From alice and To bob plus the given header lines.
std::unique_ptr<sip::SipMessage> Message(const std::string& from, const std::string& extra,
                                         bool response = false) {
    const std::string startLine =
        response ? "SIP/2.0 200 OK\r\n" : "INVITE sip:me@example.com SIP/2.0\r\n";
    return sip::SipMessage::make(
        startLine + "Via: SIP/2.0/UDP 192.0.2.1;branch=z9hG4bK1\r\n" + "From: " + from +
        ";tag=1\r\n" + "To: \"Bob\" <sip:bob@Example.COM>\r\n" +
        "Call-ID: c1\r\nCSeq: 1 INVITE\r\n" + extra + "Content-Length: 0\r\n\r\n");
}

struct Derivation {
    const char* name;
    std::string from;
    std::string extra;
    bool response;
    std::wstring number, address, displayName;
    bool asserted, anonymous;
};

class RemoteIdDerivation : public testing::TestWithParam<Derivation> {};

TEST_P(RemoteIdDerivation, FromMessage) {
    const Derivation& c = GetParam();
    const mdl::RemoteId id(*Message(c.from, c.extra, c.response));
    EXPECT_EQ(id.GetPhoneNumber(), c.number);
    EXPECT_EQ(id.GetAddress(), c.address);
    EXPECT_EQ(id.GetDisplayName(), c.displayName);
    EXPECT_EQ(id.IsAsserted(), c.asserted);
    EXPECT_EQ(id.IsAnonymous(), c.anonymous);
    EXPECT_TRUE(id.GetNameAddr().getParameters().empty()) << "the From tag is not kept";
}

INSTANTIATE_TEST_SUITE_P(
    Table, RemoteIdDerivation,
    testing::Values(
        Derivation{"SipFrom", "\"Alice\" <sip:alice@host>", "", false, L"", L"alice@host", L"Alice",
                   false, false},
        Derivation{"TelFrom", "\"Bob\" <tel:+123>", "", false, L"+123", L"", L"Bob", false, false},
        Derivation{"UserPhone", "<sip:+123@host;user=phone>", "", false, L"+123", L"+123@host", L"",
                   false, false},
        Derivation{"UserPhoneIsExact", "<sip:+123@host;user=Phone>", "", false, L"", L"+123@host",
                   L"", false, false},
        Derivation{"HostCanonicalNoPort", "<sip:alice@HOST:5061;transport=tls>", "", false, L"",
                   L"alice@host", L"", false, false},
        Derivation{"Ipv6Canonical", "<sip:alice@[2001:DB8:0:0::1]>", "", false, L"",
                   L"alice@[2001:db8::1]", L"", false, false},
        Derivation{"NoUserPart", "<sip:host>", "", false, L"", L"host", L"", false, false},
        Derivation{"Utf8Name", "\"J\xC3\xB6rg\" <sip:jorg@host>", "", false, L"", L"jorg@host",
                   L"J\u00f6rg", false, false},
        Derivation{"ResponseTakesTo", "<sip:alice@host>", "", true, L"", L"bob@example.com", L"Bob",
                   false, false},
        Derivation{"TwoAssertedIdentities", "\"Mallory\" <sip:mallory@host>",
                   "P-Asserted-Identity: \"Carol\" <sip:carol@host>\r\n"
                   "P-Asserted-Identity: <tel:+456>\r\n",
                   false, L"+456", L"carol@host", L"Carol", true, false},
        Derivation{"OneAssertedIdentityInList", "<sip:mallory@host>",
                   "P-Asserted-Identity: <tel:+456>, \"Carol\" <sip:carol@host>\r\n", false,
                   L"+456", L"carol@host", L"Carol", true, false},
        Derivation{"PrivacyNone", "<sip:alice@host>", "Privacy: none\r\n", false, L"",
                   L"alice@host", L"", false, false},
        Derivation{"PrivacyId", "<sip:alice@host>", "Privacy: id\r\n", false, L"", L"alice@host",
                   L"", false, true},
        Derivation{"PrivacyUserAndId", "<sip:alice@host>", "Privacy: user;id\r\n", false, L"",
                   L"alice@host", L"", false, true},
        Derivation{"PrivacyNoneThenHeader", "<sip:alice@host>",
                   "Privacy: none\r\nPrivacy: header\r\n", false, L"", L"alice@host", L"", false,
                   true}),
    [](const testing::TestParamInfo<Derivation>& info) { return info.param.name; });

TEST(RemoteId, ThrowsWhenNeitherNumberNorAddress) {
    // A URI with neither a host nor a telephone number names nobody.
    EXPECT_THROW(mdl::RemoteId(*Message("<urn:service:sos>", "")), std::invalid_argument);
    EXPECT_THROW(mdl::RemoteId(sip::NameAddr("<urn:service:sos>"), false), std::invalid_argument);
    // An update keeps what the message does not supply, unless asserted identities clear it.
    mdl::RemoteId id(sip::NameAddr("\"Alice\" <sip:alice@host>"), false);
    id.UpdateFromMessage(*Message("<urn:service:sos>", ""));
    EXPECT_EQ(id.GetAddress(), L"alice@host");
    EXPECT_THROW(id.UpdateFromMessage(*Message("<sip:x@h>", "P-Asserted-Identity: <urn:x>\r\n")),
                 std::invalid_argument);
    EXPECT_EQ(id.GetAddress(), L"");
    EXPECT_EQ(id.GetDisplayName(), L"");
}

TEST(RemoteId, CopiesNeverThrowEvenWhenEmpty) {
    const mdl::RemoteId empty;
    mdl::RemoteId copy(empty);
    EXPECT_EQ(copy.GetDisplayString(), L"<error>");
    std::vector<mdl::RemoteId> many(3, empty);  // server data copies identities freely
    copy = mdl::RemoteId(sip::Uri("sip:alice@host"), L"Alice");
    EXPECT_EQ(copy.GetDisplayString(), L"Alice");
    const mdl::RemoteId unchecked(sip::Uri("urn:service:sos"), L"");
    EXPECT_EQ(mdl::RemoteId(unchecked).GetDisplayString(), L"<error>");
}

TEST(RemoteId, AssertedIdentityIgnoresLaterMessages) {
    mdl::RemoteId id(
        *Message("<sip:x@host>", "P-Asserted-Identity: \"Carol\" <sip:carol@host>\r\n"));
    const mdl::RemoteId before = id;
    id.UpdateFromMessage(*Message("\"Dave\" <sip:dave@host>", "Privacy: id\r\n"));
    EXPECT_TRUE(id.IsIdentical(before));
    EXPECT_FALSE(id.IsAnonymous());
}

TEST(RemoteId, NameAddrKeepsWhatItDoesNotSupply) {
    mdl::RemoteId id(sip::NameAddr("\"Bob\" <tel:+123>"), false);
    id.SetFromNameAddr(sip::NameAddr("<sip:bob@host>"));
    EXPECT_EQ(id.GetPhoneNumber(), L"+123");
    EXPECT_EQ(id.GetAddress(), L"bob@host");
    EXPECT_EQ(id.GetDisplayName(), L"Bob");
    EXPECT_EQ(id.GetNameAddr().uri().toString(), "sip:bob@host");
}

TEST(RemoteId, DisplayStringAndNumberOrAddress) {
    const mdl::RemoteId addressOnly(sip::NameAddr("<sip:alice@host>"), false);
    EXPECT_EQ(addressOnly.GetDisplayString(), L"alice@host");
    EXPECT_EQ(addressOnly.GetNumberOrAddress(), L"alice@host");
    const mdl::RemoteId both(sip::NameAddr("<sip:+1@host;user=phone>"), false);
    EXPECT_EQ(both.GetDisplayString(), L"+1");
    EXPECT_EQ(both.GetNumberOrAddress(), L"+1");
    EXPECT_EQ(mdl::RemoteId().GetDisplayString(), L"<error>");
}

TEST(RemoteId, EqualityFallsBackToAddressAndIsOneSided) {
    const mdl::RemoteId a(sip::NameAddr("<sip:1@h;user=phone>"), false);  // 1, 1@h
    const mdl::RemoteId b(sip::NameAddr("<tel:1>"), false);               // 1, -
    const mdl::RemoteId c(sip::NameAddr("<sip:2@h;user=phone>"), false);  // 2, 2@h
    mdl::RemoteId d(sip::NameAddr("<tel:2>"), false);
    d.SetFromNameAddr(sip::NameAddr("<sip:1@h>"));  // 2, 1@h
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(b == a);
    EXPECT_FALSE(a == c);
    EXPECT_TRUE(d == a) << "the addresses match after the numbers differ";
    const mdl::RemoteId empty;
    EXPECT_FALSE(empty == empty);
    EXPECT_TRUE(empty != a);
}

TEST(RemoteId, IsIdenticalIgnoresOnlyTheAnonymousFlag) {
    const mdl::RemoteId a(sip::NameAddr("\"A\" <sip:a@h>"), false);
    EXPECT_TRUE(a.IsIdentical(mdl::RemoteId(sip::NameAddr("\"A\" <sip:a@h>"), true)));
    EXPECT_FALSE(a.IsIdentical(mdl::RemoteId(sip::NameAddr("\"B\" <sip:a@h>"), false)));
    EXPECT_FALSE(
        a.IsIdentical(mdl::RemoteId(sip::NameAddr("\"A\" <sip:a@h;transport=tcp>"), false)));
    mdl::RemoteId asserted = a;
    asserted.SetAsserted(true);
    EXPECT_FALSE(a.IsIdentical(asserted));
}

// Name-addresses as parsed and as made by hand, some of whose texts the parser refuses or reads
// otherwise: each is given back with the parts it had, by copies too, and flagged.
struct KeptNameAddr {
    const char* name;
    std::function<sip::NameAddr()> make;
};

void PrintTo(const KeptNameAddr& kept, std::ostream* out) { *out << kept.name; }

sip::NameAddr ByHand(const std::string& user, const std::string& host, const std::string& name) {
    sip::Uri uri;
    uri.scheme() = "sip";
    uri.user() = user;
    uri.host() = host;
    sip::NameAddr nameAddr(uri);
    nameAddr.displayName() = name;
    return nameAddr;
}

class RemoteIdNameAddr : public testing::TestWithParam<KeptNameAddr> {};

TEST_P(RemoteIdNameAddr, IsGivenBackWithItsParts) {
    const sip::NameAddr given = GetParam().make();
    mdl::RemoteId id;
    id.SetFromNameAddr(given);
    const auto expectParts = [&](const sip::NameAddr& kept, const char* which) {
        EXPECT_EQ(kept.toString(), given.toString()) << which;
        EXPECT_EQ(kept.displayName(), given.displayName()) << which;
        EXPECT_EQ(kept.uri().scheme(), given.uri().scheme()) << which;
        EXPECT_EQ(kept.uri().user(), given.uri().user()) << which;
        EXPECT_EQ(kept.uri().host(), given.uri().host()) << which;
        EXPECT_EQ(kept.uri().port(), given.uri().port()) << which;
        EXPECT_EQ(kept.uri().getParameters().size(), given.uri().getParameters().size()) << which;
    };
    expectParts(id.GetNameAddr(), "kept");
    const mdl::RemoteId copy = id;
    expectParts(copy.GetNameAddr(), "copied");
    EXPECT_TRUE(copy.IsIdentical(id));

    mdl::RemoteId flagged = id;
    flagged.AddAddressFlag(sip::ExtensionParameter("isfocus"));
    const sip::NameAddr focus = flagged.GetNameAddr();
    EXPECT_TRUE(focus.exists(sip::ExtensionParameter("isfocus")));
    EXPECT_EQ(focus.toString(), given.toString() + ";isfocus");
    EXPECT_TRUE(flagged.IsIdentical(id)) << "header parameters are not the party's";
    expectParts(id.GetNameAddr(), "the original after its copy was flagged");
}

INSTANTIATE_TEST_SUITE_P(
    Table, RemoteIdNameAddr,
    testing::Values(
        KeptNameAddr{"QuotedName",
                     [] {
                         return sip::NameAddr(
                             R"("Anna \"A\" Smith" <sip:anna@lab.example;transport=tcp>)");
                     }},
        KeptNameAddr{"Utf8Name",
                     [] { return sip::NameAddr("\"J\xC3\xB6rg\" <sip:jorg@host:5061>"); }},
        KeptNameAddr{"Tel",
                     [] { return sip::NameAddr("<tel:+4930123;phone-context=example.com>"); }},
        KeptNameAddr{"UserPhone", [] { return sip::NameAddr("<sip:+4930123@host;user=phone>"); }},
        KeptNameAddr{"Ipv6", [] { return sip::NameAddr("<sip:alice@[2001:db8::1]:5061>"); }},
        KeptNameAddr{"EmbeddedHeader",
                     [] { return sip::NameAddr("<sip:bob@host?Replaces=a%40b%3Bto-tag%3D1>"); }},
        KeptNameAddr{"Opaque", [] { return sip::NameAddr("<urn:service:sos>"); }},
        KeptNameAddr{"UserWithSpaceByHand", [] { return ByHand("john smith", "host", "John"); }},
        KeptNameAddr{"UserWithAtByHand", [] { return ByHand("a@b", "c", ""); }},
        KeptNameAddr{"NoSchemeByHand",
                     [] {
                         sip::NameAddr nameless{sip::Uri()};
                         nameless.displayName() = "Nobody";
                         return nameless;
                     }}),
    [](const testing::TestParamInfo<KeptNameAddr>& info) { return info.param.name; });

TEST(RemoteId, IsIdenticalComparesNameAddressesAsSipDoesNotAsWritten) {
    const mdl::RemoteId lower(sip::NameAddr("\"A\" <sip:a@host;transport=tcp>"), false);
    EXPECT_TRUE(lower.IsIdentical(
        mdl::RemoteId(sip::NameAddr("\"A\" <sip:a@HOST;Transport=TCP;x=1>"), false)))
        << "host and parameter case do not count, nor a parameter only one side has";
    EXPECT_TRUE(lower.IsIdentical(
        mdl::RemoteId(sip::NameAddr("\"A\"<sip:a@host;transport=tcp>;tag=9"), false)));
    EXPECT_FALSE(
        lower.IsIdentical(mdl::RemoteId(sip::NameAddr("\"A\" <sip:a@host;transport=udp>"), false)));
    EXPECT_FALSE(lower.IsIdentical(
        mdl::RemoteId(sip::NameAddr("A <sip:a@host;transport=tcp;maddr=h>"), false)))
        << "maddr counts when one side has it";
    EXPECT_FALSE(
        lower.IsIdentical(mdl::RemoteId(sip::NameAddr("<sip:a@host;transport=tcp>"), false)))
        << "the display name counts";
}

// Strict weak ordering over random identities drawn from few values, so that ties and
// partially empty fields are frequent.
TEST(RemoteId, LessThanIsAStrictWeakOrdering) {
    const std::vector<std::string> numbers{"", "1", "2"};
    const std::vector<std::string> hosts{"", "a@h", "b@h"};
    const std::vector<std::wstring> names{L"", L"A", L"B"};
    std::mt19937 random(7);
    std::vector<mdl::RemoteId> ids;
    for (int i = 0; i < 60; ++i) {
        const std::string& number = numbers[random() % 3];
        const std::string& address = hosts[random() % 3];
        mdl::RemoteId id(sip::Uri("urn:x"), names[random() % 3]);
        if (!number.empty()) id.SetFromNameAddr(sip::NameAddr("<tel:" + number + ">"));
        if (!address.empty()) id.SetFromNameAddr(sip::NameAddr("<sip:" + address + ">"));
        ids.push_back(id);
    }
    const auto equivalent = [](const mdl::RemoteId& x, const mdl::RemoteId& y) {
        return !(x < y) && !(y < x);
    };
    for (const auto& x : ids) {
        EXPECT_FALSE(x < x);
        for (const auto& y : ids) {
            EXPECT_FALSE(x < y && y < x);
            for (const auto& z : ids) {
                EXPECT_TRUE(!(x < y && y < z) || x < z);
                EXPECT_TRUE(!(equivalent(x, y) && equivalent(y, z)) || equivalent(x, z));
            }
        }
    }
    // Copies are the same key: a map finds an identity by value, not by object.
    std::map<mdl::RemoteId, int> byId;
    for (const auto& id : ids) byId[id] = 1;
    for (const auto& id : ids) EXPECT_EQ(byId.count(mdl::RemoteId(id)), 1u);
    EXPECT_LE(byId.size(), 27u);
}

// Display names as the name-address writes them (UTF-8) and as the identity gives them back:
// bytes that start no valid sequence are left out, and a name of nothing else is no name.
struct KeptNameText {
    const char* name;
    std::string written;
    std::wstring given;
    std::wstring displayString;
};

class RemoteIdNameText : public testing::TestWithParam<KeptNameText> {};

TEST_P(RemoteIdNameText, IsGivenBackAsWideText) {
    const KeptNameText& c = GetParam();
    sip::NameAddr nameAddr(sip::Uri("sip:anna@lab.example"));
    nameAddr.displayName() = c.written;
    const mdl::RemoteId id(nameAddr, false);
    EXPECT_EQ(id.GetDisplayName(), c.given);
    EXPECT_EQ(id.GetDisplayString(), c.displayString);
    EXPECT_EQ(id.GetAddress(), L"anna@lab.example");
    EXPECT_EQ(id.GetNumberOrAddress(), L"anna@lab.example");
    EXPECT_EQ(id.GetPhoneNumber(), L"");
    const mdl::RemoteId copy = id;
    EXPECT_TRUE(copy.IsIdentical(id));
    EXPECT_EQ(copy.GetDisplayName(), c.given);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RemoteIdNameText,
    testing::Values(KeptNameText{"Ascii", "Anna Smith", L"Anna Smith", L"Anna Smith"},
                    KeptNameText{"TwoBytes", "J\xC3\xB6rg", L"J\u00f6rg", L"J\u00f6rg"},
                    KeptNameText{"FourBytes", "\xF0\x9F\x98\x80 Smile", L"\U0001F600 Smile",
                                 L"\U0001F600 Smile"},
                    KeptNameText{"StrayBytesLeftOut", "Bad\xFF\x80Name", L"BadName", L"BadName"},
                    KeptNameText{"OnlyStrayBytesIsNoName", "\xFF\xFE", L"", L"anna@lab.example"},
                    KeptNameText{"LongerThanAShortString", "Annabelle Lindqvist-\xC3\x85kesson",
                                 L"Annabelle Lindqvist-\u00c5kesson",
                                 L"Annabelle Lindqvist-\u00c5kesson"}),
    [](const testing::TestParamInfo<KeptNameText>& info) { return info.param.name; });

// Identities that differ only by name order as their wide names do, whatever the characters.
TEST(RemoteId, NamesOrderAsTheirWideTexts) {
    const std::vector<std::wstring> names{L"Zoe",      L"\u00c4da", L"Ada", L"\U0001F600",
                                          L"\u00e4da", L"ada",      L"Ad",  L"\uFB01x",
                                          L"\u0100b",  L""};
    for (const std::wstring& a : names) {
        for (const std::wstring& b : names) {
            const mdl::RemoteId x(sip::Uri("sip:anna@lab.example"), a);
            const mdl::RemoteId y(sip::Uri("sip:anna@lab.example"), b);
            EXPECT_EQ(x < y, a < b)
                << orlisk::ToNarrowString(a) << " | " << orlisk::ToNarrowString(b);
            EXPECT_EQ(x.IsIdentical(y), a == b);
            EXPECT_TRUE(x == y) << "the same address is the same party";
        }
    }
}

}  // namespace
